/*
 * Turns positions into distances, areas and display texts, and converts angles to and from NMEA
 * fields. The functions share no state; apart from the UTC time field, which reads the clock, each
 * result depends on its arguments alone. Vincenty distances also supply the metre scales for the
 * box area. The degree texts share one path: replace a non-finite angle, bring it back by one
 * turn, take the sign, split the magnitude into units, then round and carry upwards. The NMEA
 * angle fields fold or wrap first and then cut the surplus digits.
 */
#include "foundation/positions.h"

#include "foundation/clock.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace {

const QChar kDegreeSign(0x00B0);

// Integer conversions of NaN or infinity are undefined; such input shows as 0.
double finiteOr0(double x)
{
    return std::isfinite(x) ? x : 0.0;
}

QString positionTwoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// fieldWidth is a minimum: shorter numbers are padded with spaces on the left, longer ones are
// never cut.
QString positionFixed(double x, int fieldWidth, int decimals)
{
    return QStringLiteral("%1").arg(x, fieldWidth, 'f', decimals);
}

// Negative numbers bring their own minus sign, so only values above 0 need one here; 0 stays
// unsigned.
QString plus(double x)
{
    return x > 0 ? QStringLiteral("+") : QString();
}

// An angle for the degree texts: 0..360 longitudes come back to -180..180.
double angleForText(double angle)
{
    angle = finiteOr0(angle);
    // Only one turn is taken off or added: 350 becomes -10, but 900 becomes 540. Exactly 180 and
    // -180 stay as they are.
    if (angle > 180)
        angle -= 360;
    else if (angle < -180)
        angle += 360;
    return angle;
}

// The rounded fraction of the last unit as digits, or -1 when no digits are
// shown. `carry` is set when rounding reached the next whole unit.
qint64 roundedFraction(double rest, int decimals, bool *carry)
{
    *carry = false;
    // Without decimals nothing is rounded and carry stays false, so the caller's last unit is
    // simply cut: 59.9 shows as 59.
    if (decimals <= 0)
        return -1;
    const qint64 scale = qint64(std::pow(10.0, decimals));
    // Adding half of the last digit before the floor rounds to nearest. With 2 decimals, 0.994
    // gives floor(99.9) = 99, while 0.996 gives floor(100.1) = 100, which becomes digits 0 and a
    // carry.
    qint64 digits = qint64(std::floor((rest + 0.5 / double(scale)) * double(scale)));
    if (digits >= scale) {
        digits -= scale;
        *carry = true;
    }
    return digits;
}

QString fractionText(qint64 digits, int decimals)
{
    if (digits < 0)
        return QString();
    // Zero padding keeps the place value: digits 5 with 3 decimals must read .005, not .5.
    return QStringLiteral(".%1").arg(digits, decimals, 10, QLatin1Char('0'));
}

} // namespace

double vincentyDistance(double lat1, double lon1, double lat2, double lon2)
{
    const double a = 6378137.0;
    const double b = 6356752.314245;
    const double f = 1 / 298.257223563;

    // Only the sine and cosine of the longitude difference matter in the end, so points on both
    // sides of the 180 degree meridian need no wrapping first.
    const double L = degToRad(lon2 - lon1);
    // U1 and U2 are the reduced latitudes, which map the ellipsoid's points onto a sphere where
    // the spherical triangle below holds.
    const double U1 = std::atan((1 - f) * std::tan(degToRad(lat1)));
    const double U2 = std::atan((1 - f) * std::tan(degToRad(lat2)));
    const double sinU1 = std::sin(U1), cosU1 = std::cos(U1);
    const double sinU2 = std::sin(U2), cosU2 = std::cos(U2);

    double lambda = L;
    double sinSigma = 0, cosSigma = 0, sigma = 0, cosSqAlpha = 0, cos2SigmaM = 0;
    bool converged = false;
    // Each round takes the current lambda, the longitude difference on that sphere, derives the
    // arc and its azimuth, and corrects lambda from them. NaN input never meets the tolerance, so
    // it runs all 100 rounds and ends as NaN.
    for (int round = 0; round < 100; ++round) {
        const double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
        sinSigma = std::sqrt((cosU2 * sinLambda) * (cosU2 * sinLambda)
                             + (cosU1 * sinU2 - sinU1 * cosU2 * cosLambda)
                                   * (cosU1 * sinU2 - sinU1 * cosU2 * cosLambda));
        // With no arc between the points there is no azimuth either; going on would divide by zero
        // in sinAlpha.
        if (sinSigma == 0)
            return 0;
        cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
        sigma = std::atan2(sinSigma, cosSigma);
        const double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
        cosSqAlpha = 1 - sinAlpha * sinAlpha;
        cos2SigmaM = cosSigma - 2 * sinU1 * sinU2 / cosSqAlpha;
        if (std::isnan(cos2SigmaM)) // both points on the equator
            cos2SigmaM = 0;
        const double C = f / 16 * cosSqAlpha * (4 + f * (4 - 3 * cosSqAlpha));
        const double previous = lambda;
        lambda = L + (1 - C) * f * sinAlpha
                         * (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (2 * cos2SigmaM * cos2SigmaM - 1)));
        // The tolerance is in radians: 1e-12 is about 6 micrometres along the equator.
        if (std::fabs(lambda - previous) <= 1e-12) {
            converged = true;
            break;
        }
    }
    if (!converged)
        return std::numeric_limits<double>::quiet_NaN();

    // The series in uSq corrects the arc for the flattening. It uses the values of the last round,
    // so it is valid only after convergence.
    const double uSq = cosSqAlpha * (a * a - b * b) / (b * b);
    const double A = 1 + uSq / 16384 * (4096 + uSq * (-768 + uSq * (320 - 175 * uSq)));
    const double B = uSq / 1024 * (256 + uSq * (-128 + uSq * (74 - 47 * uSq)));
    const double deltaSigma =
        B * sinSigma
        * (cos2SigmaM
           + B / 4
                 * (cosSigma * (2 * cos2SigmaM * cos2SigmaM - 1)
                    - B / 6 * cos2SigmaM * (4 * sinSigma * sinSigma - 3) * (4 * cos2SigmaM * cos2SigmaM - 3)));
    return b * A * (sigma - deltaSigma);
}

double haversineDistance(double lat1, double lon1, double lat2, double lon2)
{
    const double dLat = degToRad(lat2 - lat1);
    const double dLon = degToRad(lon2 - lon1);
    // The half-angle sines are squared below, so the sign and a full turn drop out: a longitude
    // difference of 358 degrees gives the same distance as 2.
    const double sLat = std::sin(dLat / 2);
    const double sLon = std::sin(dLon / 2);
    const double a = sLat * sLat + std::cos(degToRad(lat1)) * std::cos(degToRad(lat2)) * sLon * sLon;
    return 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a)) * 6371000.0;
}

// The results are not divided by step, so they are metres per degree only for a step of 1. Both
// are distances and come out positive for a negative step too. Near antipodes do not arise for
// small steps.
void metresPerDegree(double lat, double lon, double step, double *north, double *east)
{
    if (!north || !east)
        return;
    *north = vincentyDistance(lat, lon, lat + step, lon);
    *east = vincentyDistance(lat, lon, lat, lon + step);
}

namespace {

// Every area goes through here, so the optional outputs always agree with the returned km2. 2 km2
// gives 200 hectares, 0.772204 square miles and about 494.2 acres.
double areaWithOutputs(double km2, double *hectares, double *squareMiles, double *acres)
{
    if (hectares)
        *hectares = km2 * 100;
    if (squareMiles)
        *squareMiles = km2 * 0.386102;
    if (acres)
        *acres = km2 * 247.10538146717;
    return km2;
}

} // namespace

double circleArea(double radius, double *hectares, double *squareMiles, double *acres)
{
    return areaWithOutputs(3.141592653589793 * radius * radius / 1000000.0, hectares, squareMiles, acres);
}

double boxArea(double north, double south, double west, double east, double *hectares, double *squareMiles,
               double *acres)
{
    // A box across the 180 degree meridian needs an east edge above 180: west 179 with east 181 is
    // 2 degrees wide, whereas east -179 counts as reversed and gives 0.
    if (east - west < 0 || north - south < 0)
        return areaWithOutputs(0, hectares, squareMiles, acres);
    const double centreLat = north - (north - south) / 2;
    const double centreLon = east - (east - west) / 2;
    // One degree is measured each way from the centre and scaled by the box's spans. This treats
    // the box as a flat rectangle, so the result is an approximation that gets coarser as the box
    // grows.
    const double mLat = vincentyDistance(centreLat, centreLon, centreLat + 1, centreLon);
    const double mLon = vincentyDistance(centreLat, centreLon, centreLat, centreLon + 1);
    const double km2 = (mLon * (east - west)) * (mLat * (north - south)) / 1000000.0;
    return areaWithOutputs(km2, hectares, squareMiles, acres);
}

double foldLatitude(double latitude)
{
    // Past a pole the path comes back down the other side: a triangle wave
    // of period 360 that is the identity on -90..90.
    double x = std::fmod(latitude + 90, 360);
    // fmod keeps the sign of its first argument. For -100 it gives -10, which becomes 350 here and
    // then 270 - 350 = -80.
    if (x < 0)
        x += 360;
    return x <= 180 ? x - 90 : 270 - x;
}

// Any number of turns is removed, and both ends of the range survive: 540 gives 180, -540 gives
// -180, and 190 gives -170.
double wrapLongitude(double longitude)
{
    double x = std::fmod(longitude, 360);
    if (x > 180)
        x -= 360;
    else if (x < -180)
        x += 360;
    return x;
}

double degToRad(double degrees)
{
    return degrees / 180 * 3.141592653589793;
}

QString degMinText(double angle, int decimals)
{
    angle = angleForText(angle);
    const QString sign = angle < 0 ? QStringLiteral("-") : QStringLiteral("+");
    angle = std::fabs(angle);
    // Ten to the 15th still fits both qint64 and the exact whole numbers of a double, which
    // roundedFraction relies on.
    decimals = qMin(decimals, 15);

    qint64 degrees = qint64(angle);
    const double minutesReal = (angle - double(degrees)) * 60;
    qint64 minutes = qint64(minutesReal);
    bool carry = false;
    const qint64 digits = roundedFraction(minutesReal - double(minutes), decimals, &carry);
    // The carry has to climb unit by unit. 12.99995 with 2 decimals is 59.997 minutes, which
    // rounds to 60.00 and so shows as 13 degrees 00.00.
    if (carry && ++minutes == 60) {
        minutes = 0;
        ++degrees;
    }
    return QStringLiteral("%1%2%3&nbsp;%4%5&rsquo;")
        .arg(sign, QString::number(degrees), kDegreeSign, positionTwoDigits(minutes), fractionText(digits, decimals));
}

QString dmsText(double angle, int decimals)
{
    angle = angleForText(angle);
    // The sign is taken before the magnitude is split, so -0.5 keeps its minus although its whole
    // degrees are 0.
    const QString sign = angle < 0 ? QStringLiteral("-") : QStringLiteral("+");
    angle = std::fabs(angle);
    decimals = qMin(decimals, 15);

    qint64 degrees = qint64(angle);
    const double minutesReal = (angle - double(degrees)) * 60;
    qint64 minutes = qint64(minutesReal);
    const double secondsReal = (minutesReal - double(minutes)) * 60;
    qint64 seconds = qint64(secondsReal);
    bool carry = false;
    const qint64 digits = roundedFraction(secondsReal - double(seconds), decimals, &carry);
    // Here the carry can pass through two units: 59 minutes 59.9999999 seconds with 6 decimals
    // becomes the next whole degree.
    if (carry && ++seconds == 60) {
        seconds = 0;
        if (++minutes == 60) {
            minutes = 0;
            ++degrees;
        }
    }
    return QStringLiteral("%1%2%3&nbsp;%4&rsquo;&nbsp;%5%6&quot;")
        .arg(sign, QString::number(degrees), kDegreeSign, positionTwoDigits(minutes), positionTwoDigits(seconds),
             fractionText(digits, decimals));
}

QString llhPositionHtml(double lat, double lon, double height, const QString &prefix)
{
    // All arguments go in with one arg call, which fills the marks in a single pass; a percent
    // sign and digit inside prefix are therefore not taken for a mark.
    return QStringLiteral("<nobr>%1Pos&nbsp;in&nbsp;LLH:&nbsp;&nbsp;&nbsp;Lat:<b>%2%3%4</b>,&nbsp;&nbsp;"
                          "Long:<b>%5%6%7</b>,&nbsp;&nbsp;Ht:<b>%8%9m</b></nobr>")
        .arg(prefix, plus(lat), positionFixed(lat, 9, 8), kDegreeSign, plus(lon), positionFixed(lon, 9, 8), kDegreeSign,
             plus(height), positionFixed(height, 7, 3));
}

QString dmsPositionHtml(double lat, double lon, double height, const QString &prefix)
{
    return QStringLiteral("<nobr>%1Pos&nbsp;in&nbsp;DMS:&nbsp;&nbsp;&nbsp;Lat:<b>%2</b>,&nbsp;&nbsp;"
                          "Long:<b>%3</b>,&nbsp;&nbsp;Ht:<b>%4%5m</b></nobr>")
        .arg(prefix, dmsText(lat, 6), dmsText(lon, 6), plus(height), positionFixed(height, 7, 3));
}

QString positionSummaryText(double lat, double lon, double height, int style)
{
    // All three must be exactly 0 to count as absent; a point at 0, 0 with a height of 5 is still
    // shown.
    if (lat == 0 && lon == 0 && height == 0)
        return QStringLiteral("No Lat, Long, or Height is present.");
    switch (style) {
    case 1:
        return QStringLiteral("Lat: <b>%1%2</b>%3, &nbsp;Long: <b>%4%5</b>%6, &nbsp;Height: <b>%7</b>m")
            .arg(plus(lat), positionFixed(lat, 11, 8), kDegreeSign, plus(lon), positionFixed(lon, 13, 8), kDegreeSign,
                 positionFixed(height, 7, 3));
    case 2:
        return QStringLiteral("Lat: <b>%1</b>, &nbsp;Long: <b>%2</b>, &nbsp;Height: <b>%3</b>m")
            .arg(dmsText(lat, 6), dmsText(lon, 6), positionFixed(height, 7, 3));
    case 3:
        return QStringLiteral("Lat:%1%2, Lon:%3%4").arg(positionFixed(lat, 0, 4), kDegreeSign, positionFixed(lon, 0, 4), kDegreeSign);
    default:
        return QStringLiteral("Lat: <b>%1</b>%2, Long: <b>%3</b>%4, Height: <b>%5</b>m")
            .arg(positionFixed(lat, 0, 4), kDegreeSign, positionFixed(lon, 0, 4), kDegreeSign, positionFixed(height, 0, 2));
    }
}

QString distanceText(double metres, int decimals, bool preferCentimetres, bool compact)
{
    // Only exactly -1 means no distance. Other negative values are shown by their magnitude, so -3
    // reads as 3 m.
    if (metres == -1)
        return QStringLiteral("none");
    if (metres < 0)
        metres = -metres;
    decimals = qMax(decimals, 0);
    // %L1 formats in the default locale with its digit grouping, while plainText below always uses
    // the plain C form.
    const auto grouped = [&](double value, const char *unit) {
        return QStringLiteral("%L1%2%3")
            .arg(value, 2, 'f', decimals)
            .arg(compact ? QString() : QStringLiteral("&nbsp;"), QLatin1String(unit));
    };
    const auto plainText = [&](double value, int places, const char *unit) {
        return QStringLiteral("%1%2%3").arg(positionFixed(value, 2, places), compact ? QString() : QStringLiteral("&nbsp;"),
                                            QLatin1String(unit));
    };
    // The order of the tests forms the bands. With 2 decimals, 750 gives 0.75 Km and 0.75 gives
    // 0.75 m, or 75.0 cm when centimetres are preferred; 0.3 gives 30.00 cm and 0.04 gives 40.00
    // mm.
    if (metres > 500)
        return grouped(metres / 1000, "Km");
    if (metres > 5)
        return grouped(metres, "m");
    if (preferCentimetres && metres > 0.02 && metres < 1)
        return plainText(metres * 100, qMin(decimals, 1), "cm");
    if (metres > 0.5)
        return grouped(metres, "m");
    if (metres > 0.05)
        return plainText(metres * 100, decimals, "cm");
    return plainText(metres * 1000, decimals, "mm");
}

double nmeaDegMinToDegrees(const QString &field, bool negate)
{
    if (field.isEmpty())
        return 0;
    QString text = field;
    if (!text.contains(QLatin1Char('.')))
        text.append(QLatin1Char('.'));
    // A dd.mm.mmmm form becomes ddmm.mmmm.
    const int firstDot = text.indexOf(QLatin1Char('.'));
    if (text.count(QLatin1Char('.')) == 2 && firstDot <= 2)
        text.remove(firstDot, 1);

    // The last two digits before the point are whole minutes and the digits ahead of them degrees.
    // 4807.038 has p = 4, so 48 + (7 + 0.038) / 60 = 48.1173. With p of 2 or less there are only
    // minutes.
    const int p = text.lastIndexOf(QLatin1Char('.'));
    const double degrees = p > 2 ? text.left(p - 2).toDouble() : 0;
    QString minutesText;
    switch (p) {
    case 0:
        break;
    case 1:
        minutesText = text.mid(0, 1);
        break;
    case 2:
        minutesText = text.mid(0, 2);
        break;
    case 3:
        minutesText = text.mid(1, 2);
        break;
    case 4:
        minutesText = text.mid(2, 2);
        break;
    default:
        minutesText = text.mid(3, 2);
        break;
    }
    const double minutes = minutesText.toDouble();
    // This part starts at the point itself, so .038 reads as 0.038. A lone point does not parse
    // and counts as 0.
    const double fraction = text.mid(p).toDouble();
    const double result = degrees + (minutes + fraction) / 60;
    return negate ? -result : result;
}

namespace {

// The magnitude must be finite and not negative. 48.5 with 2 degree digits and 4 decimals gives
// 4830.0000, and 11.25 with 3 gives 01115.0000. With 0 decimals a single 0 still follows the
// point.
QString nmeaAngleField(double magnitude, int degreeDigits, int decimals)
{
    decimals = qBound(0, decimals, 15);
    const qint64 degrees = qint64(magnitude);
    const double minutesReal = (magnitude - double(degrees)) * 60;
    const qint64 minutes = qint64(minutesReal);
    // Cut, not rounded: a rounded 59.99999 would read as a wrong minute.
    const qint64 fraction = qint64(std::pow(10.0, decimals) * (minutesReal - double(minutes)));
    return QStringLiteral("%1%2.%3")
        .arg(degrees, degreeDigits, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(fraction, decimals, 10, QLatin1Char('0'));
}

} // namespace

QString nmeaLatField(double latitude, int decimals)
{
    // NaN and infinity must go before the folding, since fmod of infinity is NaN and the field
    // converts to integers.
    return nmeaAngleField(std::fabs(foldLatitude(finiteOr0(latitude))), 2, decimals);
}

QString nmeaLonField(double longitude, int decimals)
{
    // The sign is lost here, so a hemisphere letter has to come from the wrapped value: 190
    // becomes 17000.0000, which is west.
    return nmeaAngleField(std::fabs(wrapLongitude(finiteOr0(longitude))), 3, decimals);
}

QString nmeaUtcTimeField()
{
    // The fraction is a fixed .0; parts of a second are dropped, not rounded.
    return Clock::instance()->nowUtc().toUTC().time().toString(QStringLiteral("hhmmss")) + QStringLiteral(".0");
}

QString nmeaSentence(const QString &body)
{
    QString text = body;
    int start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char('$'))
        ++start;
    text.remove(0, start);
    const int star = text.indexOf(QLatin1Char('*'));
    if (star >= 0)
        text.truncate(star);
    // The checksum must cover exactly the characters that are sent.
    text = text.toUpper();
    quint8 checksum = 0;
    // The checksum is the XOR of all bytes between the dollar sign and the star: AB gives 0x41 ^
    // 0x42 = 0x03 and is sent as $AB*03.
    for (const char c : text.toLatin1())
        checksum ^= quint8(c);
    return QStringLiteral("$%1*%2\r\n")
        .arg(text, QStringLiteral("%1").arg(checksum, 2, 16, QLatin1Char('0')).toUpper());
}

QString nmeaTimeText(const QString &sentence)
{
    // The time is the second comma-separated part: 123519.00 becomes 12:35:19.00. A missing field
    // or one over 10 characters gives the zero time, and with fewer than six characters the
    // seconds stay empty.
    const QString field = sentence.section(QLatin1Char(','), 1, 1);
    if (field.isEmpty() || field.size() > 10)
        return QStringLiteral("00:00:00.00");
    return QStringLiteral("%1:%2:%3").arg(field.left(2), field.mid(2, 2), field.size() >= 6 ? field.mid(4) : QString());
}
