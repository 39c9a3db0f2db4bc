/*
 * Turns GGA sentences into positions and back, and formats the Clock's time for HTTP headers,
 * pages and status texts. Both parsers trim the sentence, let readGga fill a local result and copy
 * it to the caller's outputs only after the whole sentence was accepted. The two writers build a
 * body without the leading "$" and hand it to nmeaSentence. Local texts share localText, while the
 * HTTP date goes through nmeaNowUtc, so both follow the same Clock instance.
 */
#include "foundation/nmeatime.h"

#include "foundation/clock.h"
#include "foundation/labels.h"
#include "foundation/positions.h"
#include "foundation/rtklibapi.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <QThread>

#include <cmath>

namespace {

// Latitude and longitude are signed decimal degrees; height already includes the geoid separation.
struct GgaFix
{
    double lat = 0;
    double lon = 0;
    double height = 0;
};

// The position of a usable GGA sentence; false leaves `fix` untouched.
bool readGga(const QString &trimmed, QStringList *fields, GgaFix *fix)
{
    if (!trimmed.startsWith(QLatin1String("$GPGGA,")) && !trimmed.startsWith(QLatin1String("$GNGGA,")))
        return false;
    *fields = trimmed.split(QLatin1Char(','));
    const int count = fields->size();
    // Fields 2 to 5 are read below without another check, so six must exist; later fields are
    // tested against count first.
    if (count < 6 || count > 30)
        return false;

    const double altitude = count > 9 ? fields->at(9).toDouble() : 0;
    // A written 0 counts as given; only a missing or empty field leads to the geoid model.
    const bool separationGiven = count > 11 && !fields->at(11).isEmpty();
    // Anything but S here or W below, an empty field included, counts as north or east.
    const bool south = fields->at(3) == QLatin1String("S") || fields->at(3) == QLatin1String("s");
    const bool west = fields->at(5) == QLatin1String("W") || fields->at(5) == QLatin1String("w");
    const double lat = nmeaDegMinToDegrees(fields->at(2), south);
    const double lon = nmeaDegMinToDegrees(fields->at(4), west);
    // Number fields also read "nan" and "inf": such a sentence holds no
    // position, and the geoid look-up must never see one (RTKLIB indexes its
    // grid with the angles unchecked).
    if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(altitude))
        return false;
    fix->lat = lat;
    fix->lon = lon;

    double separation = 0;
    if (separationGiven) {
        separation = fields->at(11).toDouble();
    } else {
        // RTKLIB keeps one geoid model for the process and reads model files
        // without a lock.
        Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
                   "parseGga", "geoid look-ups belong to the GUI thread");
        // geoidh takes radians, while fix holds degrees.
        const double pos[3] = {degToRad(fix->lat), degToRad(fix->lon), 0};
        separation = geoidh(pos);
    }
    // A separation read from the sentence can itself be "nan" or "inf", which the test above did
    // not cover.
    if (!std::isfinite(separation))
        return false;
    // An altitude of 545.4 with a separation of 46.9 gives 592.3.
    fix->height = separation + altitude;
    return true;
}

QDateTime nmeaNowUtc()
{
    return Clock::instance()->nowUtc().toUTC();
}

QString localText(const QString &format)
{
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return asciiFold(us.toString(Clock::instance()->nowUtc().toLocalTime(), format));
}

} // namespace

void parseGgaLLH(const QString &sentence, double *lat, double *lon, double *height)
{
    if (sentence.isEmpty() || !lat || !lon || !height)
        return;
    // readGga writes the field list without a null test, so it needs one even though this function
    // ignores it.
    QStringList fields;
    GgaFix fix;
    if (!readGga(sentence.trimmed(), &fields, &fix))
        return;
    *lat = fix.lat;
    *lon = fix.lon;
    *height = fix.height;
}

void parseGga(const QString &sentence, double *lat, double *lon, double *height, QString *timeText,
              int *satellites, int *quality)
{
    if (sentence.isEmpty() || !lat || !lon || !height || !timeText || !satellites || !quality)
        return;
    const QString trimmed = sentence.trimmed();
    QStringList fields;
    GgaFix fix;
    if (!readGga(trimmed, &fields, &fix))
        return;
    *lat = fix.lat;
    *lon = fix.lon;
    *height = fix.height;
    *timeText = nmeaTimeText(trimmed);
    *satellites = fields.size() > 7 ? fields.at(7).toInt() : 0;
    *quality = fields.size() > 6 ? fields.at(6).toInt() : 0;
}

// A cheap test on the raw fields: it checks neither the sentence type nor the geoid, so it is not
// bound to the GUI thread. One non-zero field is enough, so a point on the equator still counts.
bool hasGgaPosition(const QString &sentence)
{
    if (sentence.isEmpty())
        return false;
    const QStringList fields = sentence.split(QLatin1Char(','));
    if (fields.size() < 6 || fields.size() > 30)
        return false;
    return fields.at(2).toDouble() != 0 || fields.at(4).toDouble() != 0;
}

QString ggaSentence(double lat, double lon, double height)
{
    // The hemispheres follow the folded and wrapped values the fields show.
    const double shownLat = foldLatitude(lat);
    const double shownLon = wrapLongitude(lon);
    // The separation is written as 0.0, so the altitude field carries the full height and parseGga
    // reads it back without a geoid look-up. A shown longitude of exactly 180 is marked W.
    const QString body = QStringLiteral("GPGGA,%1,%2,%3,%4,%5,4,10,1.0,%6,M,0.0,M,,")
                             .arg(nmeaUtcTimeField(), nmeaLatField(lat, 8),
                                  shownLat >= 0 ? QStringLiteral("N") : QStringLiteral("S"), nmeaLonField(lon, 8),
                                  shownLon >= 0 && shownLon < 180 ? QStringLiteral("E") : QStringLiteral("W"),
                                  QString::number(height, 'f', 3));
    return nmeaSentence(body);
}

QString ggaWithCurrentTime(const QString &sentence)
{
    QString identifier = QStringLiteral("GPGGA,");
    int at = sentence.indexOf(identifier);
    if (at < 0) {
        identifier = QStringLiteral("GNGGA,");
        at = sentence.indexOf(identifier);
    }
    if (at < 0)
        return sentence;
    // The search starts at the time field and finds the comma that ends it:
    // "$GPGGA,120000.00,4807.038,N" leaves "4807.038,N" as the rest. Text before the identifier,
    // its "$" included, is dropped.
    const int timeEnd = sentence.indexOf(QLatin1Char(','), at + identifier.size());
    // A stored sentence without a checksum may still carry its line end,
    // which must not end up inside the new body.
    const QString rest = (timeEnd >= 0 ? sentence.mid(timeEnd + 1) : sentence).trimmed();
    return nmeaSentence(identifier + nmeaUtcTimeField() + QLatin1Char(',') + rest);
}

QString httpDateText()
{
    // The quotes keep GMT literal; a bare M would be replaced by the month number.
    return QLocale::c().toString(nmeaNowUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

QByteArray dateHeaderLine()
{
    return QStringLiteral("Date: %1\r\n").arg(httpDateText()).toUtf8();
}

QByteArray serverHeaderLine()
{
    // The literals are joined at compile time, so VESK_RELEASE must be a string literal macro.
    return QByteArrayLiteral("Server: VESK veskNTRIP_Caster_[" VESK_RELEASE "]\r\n");
}

QString localDateTimeText()
{
    return localText(QStringLiteral("ddd, dd MMMM yyyy hh:mm:ss (t)"));
}

QString localTimeText()
{
    return localText(QStringLiteral("hh:mm:ss (t)"));
}

QString hoursSpanText(int hours)
{
    // Widening before qAbs keeps the lowest int valid; the sign is dropped.
    const qint64 h = qAbs(qint64(hours));
    const qint64 months = h / 720;
    const qint64 days = (h % 720) / 24;
    const qint64 restHours = h % 24;
    // Hours are left out from here up: 1500 gives 2 months and 2 days, and the remaining 12 hours
    // vanish.
    if (months >= 2)
        return QStringLiteral("<b>%L1</b> months <b>%L2</b> days").arg(months).arg(days);
    // Above 14 days, 800 hours gives 1 month, 3 days and 400 hours gives 16 days.
    if (h > 336) {
        if (months == 1)
            return QStringLiteral("<b>1</b> month, <b>%L1</b> days").arg(days);
        return QStringLiteral("<b>%L1</b> days").arg(days);
    }
    if (h <= 30)
        return QStringLiteral("<b>%L1</b> hours").arg(h);
    // Only 31 to 336 hours get here, so months is 0 and days is 1 to 14: 50 hours gives 2 days, 2
    // hours.
    return QStringLiteral("<b>%L1</b> %2, <b>%L3</b> %4")
        .arg(days)
        .arg(days == 1 ? QStringLiteral("day") : QStringLiteral("days"))
        .arg(restHours)
        .arg(restHours == 1 ? QStringLiteral("hour") : QStringLiteral("hours"));
}
