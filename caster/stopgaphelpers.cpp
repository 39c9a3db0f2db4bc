// TEMPORARY: see stopgaphelpers.h. Delete once the foundation helpers land.
#include "caster/stopgaphelpers.h"

#include "foundation/clock.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

#include <cmath>

// The largest nonzero unit picks the layout: 90061000 ms is a day, an hour, a minute and a second,
// so it reads "1 Day 01:01:01". showMs matters just for durations below one hour.
QString durationText(qint64 ms, bool showMs, bool longUnits)
{
    if (ms < 0)
        return QStringLiteral("None");
    if (ms == 0)
        return QStringLiteral("~1 mSec");
    const qint64 s = ms / 1000;
    const qint64 msPart = ms - s * 1000;
    const qint64 days = s / 86400;
    // Years are flat blocks of 365 days, and from one year on the time of day is dropped: 400 days
    // reads "1 Year 35 Days".
    const qint64 years = days / 365;
    qint64 rest = s - days * 86400;
    const qint64 h = rest / 3600;
    rest -= h * 3600;
    const qint64 m = rest / 60;
    const qint64 sec = rest - m * 60;
    auto two = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    if (years >= 1)
        return QStringLiteral("%1 %2 %3 Days").arg(years).arg(years == 1 ? "Year" : "Years").arg(days % 365);
    if (days == 0) {
        if (h > 0)
            return QStringLiteral("%1:%2:%3 %4").arg(two(h), two(m), two(sec), longUnits ? "(H:M:S)" : "");
        if (m > 0)
            return showMs ? QStringLiteral("%1:%2.%3 %4").arg(two(m), two(sec), QString::number(msPart).rightJustified(3, '0'), longUnits ? "MIN:SEC" : "M:S")
                          : QStringLiteral("%1:%2 %3").arg(two(m), two(sec), longUnits ? "MIN:SEC" : "M:S");
        if (sec > 0)
            return showMs ? QStringLiteral("%1.%2 %3").arg(two(sec), QString::number(msPart).rightJustified(3, '0'), longUnits ? "seconds" : "s")
                          : QStringLiteral("%1 %2").arg(two(sec), longUnits ? "seconds" : "s");
        if (showMs)
            return QStringLiteral("%1 mSec").arg(QString::number(msPart).rightJustified(3, '0'));
        return longUnits ? QStringLiteral("0 seconds") : QStringLiteral("0 s");
    }
    return QStringLiteral("%1 %2 %3:%4:%5 %6").arg(QLocale().toString(days), days == 1 ? "Day" : "Days",
                                                     two(h), two(m), two(sec), longUnits ? "(HH:MM)" : "");
}

QString bytesText(quint64 n)
{
    QLocale l;
    if (n < 1023)
        return QStringLiteral("%1 Bytes").arg(l.toString(n));
    // The limits and divisors don't share one base: the KB limit is 999 * 1024, while an MB counts
    // as 1,024,000 bytes, so 1022976 bytes shows as 0.999 MB.
    if (n < 1022976ULL)
        return QStringLiteral("%1 KB").arg(l.toString(double(n) / 1024, 'f', 2));
    if (n < 1073741824ULL)
        return QStringLiteral("%1 MB").arg(l.toString(double(n) / 1024000, 'f', 3));
    if (n < 2199023255552ULL)
        return QStringLiteral("%1 GB").arg(l.toString(double(n) / 1.024e9, 'f', 3));
    return QStringLiteral("%1 TB").arg(l.toString(double(n) / 1.024e12, 'f', 4));
}

QString ordinalText(int n)
{
    const int d = n % 10;
    const int h = n % 100;
    const QString num = QLocale().toString(n);
    // The last two digits are checked as well, because 11, 12 and 13 take "th": 111 gives "111th",
    // but 121 gives "121st".
    if (d == 1 && h != 11)
        return num + QStringLiteral("st");
    if (d == 2 && h != 12)
        return num + QStringLiteral("nd");
    if (d == 3 && h != 13)
        return num + QStringLiteral("rd");
    return num + QStringLiteral("th");
}

QString buildDateText()
{
    const QStringList parts = QString::fromLatin1(__DATE__).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return QString::fromLatin1(__DATE__);
    // __DATE__ has English month names, so a fixed English locale reads and prints them whatever
    // the user's locale is. Its space-padded one-digit day comes out with a leading zero.
    QLocale us(QLocale::English, QLocale::UnitedStates);
    const QDate d = us.toDate(parts[2] + QLatin1Char(' ') + parts[0] + QLatin1Char(' ') + parts[1], QStringLiteral("yyyy MMM d"));
    return us.toString(d, QStringLiteral("MMM dd yyyy"));
}

// The letters are the RINEX satellite system codes. Matching is case-sensitive, and an unlisted
// name gives "#", so the result is never empty.
QString gnssSystemLetter(const QString &name)
{
    if (name == QLatin1String("GPS"))
        return QStringLiteral("G");
    if (name == QLatin1String("GLO"))
        return QStringLiteral("R");
    if (name == QLatin1String("GAL"))
        return QStringLiteral("E");
    if (name == QLatin1String("BeiDou") || name == QLatin1String("Compass"))
        return QStringLiteral("C");
    if (name == QLatin1String("NavIC"))
        return QStringLiteral("I");
    if (name == QLatin1String("QZSS"))
        return QStringLiteral("J");
    if (name == QLatin1String("SBAS"))
        return QStringLiteral("S");
    return QStringLiteral("#");
}

// Vincenty's inverse formula on the WGS84 ellipsoid, degrees in and metres out. The loop refines
// lambda, the longitude difference on an auxiliary sphere, and the series after it turns the angle
// sigma into a length. Callers must be ready for NaN.
double vincentyDistance(double lat1, double lon1, double lat2, double lon2)
{
    const double a = 6378137.0, b = 6356752.314245, f = 1 / 298.257223563;
    const double d2r = M_PI / 180.0;
    const double L = (lon2 - lon1) * d2r;
    const double U1 = std::atan((1 - f) * std::tan(lat1 * d2r));
    const double U2 = std::atan((1 - f) * std::tan(lat2 * d2r));
    const double sinU1 = std::sin(U1), cosU1 = std::cos(U1), sinU2 = std::sin(U2), cosU2 = std::cos(U2);
    double lambda = L, lambdaP;
    double sinSigma, cosSigma, sigma, cosSqAlpha, cos2SigmaM;
    int iter = 100;
    do {
        const double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
        sinSigma = std::sqrt((cosU2 * sinLambda) * (cosU2 * sinLambda)
                             + (cosU1 * sinU2 - sinU1 * cosU2 * cosLambda) * (cosU1 * sinU2 - sinU1 * cosU2 * cosLambda));
        // Coincident points end here; going on would divide zero by zero in sinAlpha.
        if (sinSigma == 0)
            return 0;
        cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
        sigma = std::atan2(sinSigma, cosSigma);
        const double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
        cosSqAlpha = 1 - sinAlpha * sinAlpha;
        cos2SigmaM = cosSigma - 2 * sinU1 * sinU2 / cosSqAlpha;
        // For a line along the equator cosSqAlpha is 0 and the division above is 0 / 0. C is 0 as
        // well, so the term has no weight and 0 can replace the NaN.
        if (std::isnan(cos2SigmaM))
            cos2SigmaM = 0;
        const double C = f / 16 * cosSqAlpha * (4 + f * (4 - 3 * cosSqAlpha));
        lambdaP = lambda;
        lambda = L + (1 - C) * f * sinAlpha * (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
    } while (std::fabs(lambda - lambdaP) > 1e-12 && --iter > 0);
    // iter drops only while the change is still too large, so 0 means 100 rounds did not settle
    // it, as can happen with nearly antipodal points.
    if (iter == 0)
        return std::nan("");
    const double uSq = cosSqAlpha * (a * a - b * b) / (b * b);
    const double A = 1 + uSq / 16384 * (4096 + uSq * (-768 + uSq * (320 - 175 * uSq)));
    const double B = uSq / 1024 * (256 + uSq * (-128 + uSq * (74 - 47 * uSq)));
    const double deltaSigma = B * sinSigma * (cos2SigmaM + B / 4 * (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) - B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * cos2SigmaM * cos2SigmaM)));
    return b * A * (sigma - deltaSigma);
}

// The result is HTML, with entities for the spaces and marks. Angles above 180 turn negative, so
// 350 shows as -10 degrees. Without decimals the seconds are cut, not rounded.
QString dmsText(double angle, int decimals)
{
    if (angle > 180)
        angle -= 360;
    // The sign is taken before fabs because the whole degrees can't carry it: -0.5 has 0 degrees
    // but still needs its minus.
    const QString sign = angle < 0 ? QStringLiteral("-") : QStringLiteral("+");
    angle = std::fabs(angle);
    int deg = int(angle);
    double frac = angle - deg;
    int min = int(frac * 60);
    double rest = frac * 60 - min;
    int sec = int(rest * 60);
    double secFrac = rest * 60 - sec;
    QString fracText;
    if (decimals > 0) {
        const double scale = std::pow(10.0, decimals);
        qint64 v = qint64((secFrac + 0.5 / scale) * scale);
        // Rounding can fill up the second, which then carries into minutes and degrees. With two
        // decimals 12.9999999 splits into 12, 59, 59 and 0.99964; v becomes 100, so the text shows
        // 13 degrees, 00 minutes and 00.00 seconds.
        if (v >= qint64(scale)) {
            v = 0;
            if (++sec == 60) {
                sec = 0;
                if (++min == 60) {
                    min = 0;
                    ++deg;
                }
            }
        }
        fracText = QStringLiteral(".") + QString::number(v).rightJustified(decimals, QLatin1Char('0'));
    }
    return QStringLiteral("%1%2%3&nbsp;%4&rsquo;&nbsp;%5%6&quot;")
        .arg(sign, QString::number(deg), QString(QChar(0x00B0)), QString::number(min).rightJustified(2, '0'),
             QString::number(sec).rightJustified(2, '0'), fracText);
}

// Mirrors a latitude that ran over a pole: 95 becomes 85. It mirrors once, so the input must lie
// within -270 to 270 to give a valid latitude.
double foldLatitude(double latitude)
{
    if (latitude > 90)
        return 180 - latitude;
    if (latitude < -90)
        return -180 - latitude;
    return latitude;
}

double wrapLongitude(double longitude)
{
    while (longitude > 180)
        longitude -= 360;
    while (longitude < -180)
        longitude += 360;
    return longitude;
}

// token is the base64 part alone, without the scheme word. Both outputs are cleared before
// decoding, so a token that is too short leaves them empty instead of holding old values.
void decodeBasicAuth(const QByteArray &token, QString *user, QString *password,
                     bool passwordWhenNoColon, bool trimUser)
{
    if (!user || !password)
        return;
    user->clear();
    password->clear();
    if (token.size() < 4)
        return;
    const QByteArray raw = QByteArray::fromBase64(token);
    // The first colon splits the text, so a password may contain colons but a user name can't:
    // "a:b:c" gives user "a" and password "b:c".
    const int colon = raw.indexOf(':');
    if (colon < 0) {
        if (passwordWhenNoColon)
            *password = QString::fromUtf8(raw);
        return;
    }
    *user = QString::fromUtf8(raw.left(colon));
    if (trimUser)
        *user = user->trimmed();
    *password = QString::fromUtf8(raw.mid(colon + 1));
}

// Pads octets to three digits so that addresses sort as text in numeric order: "1.2.3.*" becomes
// "001.002.003.*". Text of 15 characters already has the full padded length and is only trimmed,
// as is text with fewer than three dots, even with force.
QString padIpText(const QString &text, bool force)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !t.at(0).isDigit() || t.size() == 15)
        return t;
    const int d1 = t.indexOf('.');
    const int d2 = d1 < 0 ? -1 : t.indexOf('.', d1 + 1);
    const int d3 = d2 < 0 ? -1 : t.indexOf('.', d2 + 1);
    if (!force && !(d1 >= 0 && d2 > 2 && d3 > 4))
        return t;
    if (d3 < 0)
        return t;
    QString out;
    int start = 0;
    for (int d : {d1, d2, d3}) {
        out += t.mid(start, d - start).rightJustified(3, '0') + '.';
        start = d + 1;
    }
    // The last part may be a wildcard or empty, and both stay as they are, so the prefix "1.2.3."
    // becomes "001.002.003.".
    QString last = t.mid(start);
    if (last.size() == 2)
        last.prepend('0');
    else if (last.size() == 1 && last != QLatin1String("*"))
        last.prepend(QStringLiteral("00"));
    return out + last;
}

// The first octet lands in the highest byte, so numeric order is address order: octets 1, 2, 3 and
// 4 give 16909060. Bad input gives 0, the same as four zero octets.
quint32 ipTextToInt(const QString &text)
{
    const QStringList parts = text.trimmed().split('.');
    if (parts.size() != 4)
        return 0;
    quint32 v = 0;
    for (const QString &p : parts) {
        bool ok = false;
        // toInt reads base 10, so the zero-padded octets from padIpText work: "010" is 10, not 8.
        const int o = p.toInt(&ok);
        if (!ok || o < 0 || o > 255)
            return 0;
        v = (v << 8) | quint32(o);
    }
    return v;
}

// Decides by the first two octets; the other two just have to be there. Besides the private
// ranges, loopback, link-local, multicast (224 to 239) and a first octet of 255 count as local.
bool isLocalIp(const QString &text)
{
    const QStringList parts = text.split('.');
    if (parts.size() != 4)
        return false;
    const int a = parts[0].toInt();
    const int b = parts[1].toInt();
    if (a == 10 || a == 127 || (a >= 224 && a <= 239) || a == 255)
        return true;
    if (a == 169)
        return b == 254;
    if (a == 172)
        return b >= 16 && b <= 31;
    if (a == 192)
        return b == 168;
    return false;
}

QString httpDateText()
{
    // The C locale keeps day and month names English, as HTTP requires. " GMT" is added after
    // formatting, since an M inside the pattern would be replaced by the month.
    return QLocale::c().toString(Clock::instance()->nowUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
        + QStringLiteral(" GMT");
}

// The outputs are written together at the end, so a rejected sentence leaves them untouched and
// callers must set them beforehand.
void parseGgaLLH(const QString &sentence, double *latitude, double *longitude, double *height)
{
    if (sentence.isEmpty() || !latitude || !longitude || !height)
        return;
    const QString s = sentence.trimmed();
    if (!s.startsWith(QLatin1String("$GPGGA,")) && !s.startsWith(QLatin1String("$GNGGA,")))
        return;
    const QStringList f = s.split(',');
    if (f.size() < 6 || f.size() > 30)
        return;
    // NMEA packs degrees and minutes into one number: 4807.038 is 48 degrees and 7.038 minutes,
    // which gives 48.1173. An empty field reads as 0.
    auto degMin = [](const QString &t) {
        const double v = t.toDouble();
        const int deg = int(v / 100);
        return deg + (v - deg * 100) / 60.0;
    };
    double lat = degMin(f[2]);
    double lon = degMin(f[4]);
    if (f[3].compare(QLatin1String("S"), Qt::CaseInsensitive) == 0)
        lat = -lat;
    if (f[5].compare(QLatin1String("W"), Qt::CaseInsensitive) == 0)
        lon = -lon;
    // Field 9 is the height above mean sea level and field 11 the geoid separation, so their sum
    // is the height above the ellipsoid. Absent fields count as 0.
    const double alt = f.size() > 9 ? f[9].toDouble() : 0;
    const double sep = f.size() > 11 ? f[11].toDouble() : 0;
    *latitude = lat;
    *longitude = lon;
    *height = alt + sep;
}

// A leading space means an empty first word; it is not skipped. Trimming drops a line break left
// at the word's end.
QString firstWord(const QString &text)
{
    if (text.startsWith(QLatin1Char(' ')))
        return QString();
    const int b = text.indexOf(QLatin1Char(' '));
    return (b < 0 ? text : text.left(b)).trimmed();
}

// Covers letters that Unicode decomposition leaves whole, such as those with a stroke. An unlisted
// character gives an empty string, which makes asciiFold drop it.
static QString foldLatinLetter(QChar c)
{
    switch (c.unicode()) {
    case 0x00C6: return QStringLiteral("AE");
    case 0x00D0: case 0x0110: return QStringLiteral("D");
    case 0x00D7: return QStringLiteral("x");
    case 0x00D8: return QStringLiteral("O");
    case 0x00DE: return QStringLiteral("TH");
    case 0x00DF: return QStringLiteral("ss");
    case 0x00E6: return QStringLiteral("ae");
    case 0x00F0: case 0x00F8: return QStringLiteral("o");
    case 0x00F7: return QStringLiteral("/");
    case 0x00FE: return QStringLiteral("th");
    case 0x0111: return QStringLiteral("d");
    case 0x0126: return QStringLiteral("H");
    case 0x0127: return QStringLiteral("h");
    case 0x0131: return QStringLiteral("i");
    case 0x0138: return QStringLiteral("k");
    case 0x0141: return QStringLiteral("L");
    case 0x0142: return QStringLiteral("l");
    case 0x014A: return QStringLiteral("N");
    case 0x014B: return QStringLiteral("n");
    case 0x0152: return QStringLiteral("OE");
    case 0x0153: return QStringLiteral("oe");
    case 0x0166: return QStringLiteral("T");
    case 0x0167: return QStringLiteral("t");
    case 0x0192: return QStringLiteral("f");
    case 0x01B5: return QStringLiteral("Z");
    case 0x0237: return QStringLiteral("j");
    default: return QString();
    }
}

QString asciiFold(const QString &text)
{
    // Decomposition splits an accented letter into its base letter, which passes as ASCII, and a
    // combining mark, which foldLatinLetter turns into nothing. Scripts without Latin equivalents
    // vanish the same way.
    const QString kd = text.normalized(QString::NormalizationForm_KD);
    QString out;
    for (QChar c : kd) {
        if (c.unicode() >= 1 && c.unicode() <= 127)
            out += c;
        else if (c.isPrint())
            out += foldLatinLetter(c);
    }
    return out;
}

// Breaks inside the text are removed, but a closing CR LF is put back once so that a protocol line
// stays terminated. A lone final LF is not restored.
QString stripLineBreaks(const QString &text)
{
    const bool crlf = text.endsWith(QLatin1String("\r\n"));
    QString t = text;
    t.remove(QLatin1Char('\r'));
    t.remove(QLatin1Char('\n'));
    if (crlf)
        t += QLatin1String("\r\n");
    return t;
}

// Ampersands are left alone, so entities already in the text survive. Angle brackets can be
// replaced last because the entities inserted before contain none.
QString htmlNoBreak(const QString &text, bool escapeAngles)
{
    QString t = text;
    t.replace(QLatin1Char(' '), QLatin1String("&nbsp;"));
    t.replace(QLatin1Char('-'), QLatin1String("&#8209;"));
    if (escapeAngles) {
        t.replace(QLatin1Char('>'), QLatin1String("&gt;"));
        t.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    }
    return t;
}

// An unknown code comes back unchanged, even with noBreak set, so the caller still has something
// to show.
QString countryName(const QString &code, bool noBreak)
{
    static const struct { const char *code; const char *name; } table[] = {
        {"XXX", "No Country Set"}, {"DEU", "Germany"}, {"CHE", "Switzerland"},
        {"USA", "United States of America"}, {"CAN", "Canada"}, {"FRA", "France"},
    };
    for (const auto &e : table) {
        if (code == QLatin1String(e.code)) {
            const QString n = QString::fromLatin1(e.name);
            return noBreak ? htmlNoBreak(n, false) : n;
        }
    }
    return code;
}
