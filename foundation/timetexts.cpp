/*
 * Formats durations, byte counts, ordinals, dates, signed numbers and satellite terms as short
 * texts. The duration and size functions try their bands in order and return from the first that
 * fits, so the order of the tests is part of the result. Small helpers do the zero padding and the
 * sign, and secondsText and bytesHtml build on the fuller functions. Nothing is stored between
 * calls; the only outside inputs are the clock, the translations and the default locale.
 */
#include "foundation/timetexts.h"

#include "foundation/clock.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// These are free functions without a class to supply a translation context, so each text is looked
// up under the fixed context "TimeTexts".
QString tr(const char *text)
{
    return QCoreApplication::translate("TimeTexts", text);
}

QString twoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString threeDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

} // namespace

// The largest unit that is not zero picks the form, and smaller parts are cut off, not rounded.
// showMilliseconds matters only below one hour: 61005 ms gives "01:01.005 MIN:SEC" with it and
// "01:01 MIN:SEC" without, in long units.
QString durationText(qint64 milliseconds, bool showMilliseconds, bool longUnits)
{
    if (milliseconds < 0)
        return tr("None");
    if (milliseconds == 0)
        return tr("~1 mSec");

    const qint64 s = milliseconds / 1000;
    const qint64 msPart = milliseconds % 1000;
    const qint64 days = s / 86400;
    const qint64 hours = (s % 86400) / 3600;
    const qint64 minutes = (s % 3600) / 60;
    const qint64 seconds = s % 60;

    // Whole 365-day years; the rest is the days left over from them.
    if (days > 365) {
        // Exactly 365 days still falls to the day form below; 400 days gives 400 / 365 = 1 and 400
        // % 365 = 35, hence "1 Year 35 Days".
        const qint64 years = days / 365;
        return tr("%1 %2 %3 %4")
            .arg(years)
            .arg(years == 1 ? tr("Year") : tr("Years"))
            .arg(days % 365)
            .arg(tr("Days"));
    }

    if (days > 0) {
        return tr("%L1 %2 %3:%4:%5 %6")
            .arg(days)
            .arg(days == 1 ? tr("Day") : tr("Days"))
            .arg(twoDigits(hours), twoDigits(minutes), twoDigits(seconds),
                 longUnits ? tr("(HH:MM)") : QString());
    }

    if (hours > 0) {
        return tr("%1:%2:%3 %4")
            .arg(twoDigits(hours), twoDigits(minutes), twoDigits(seconds),
                 longUnits ? tr("(H:M:S)") : QString());
    }
    if (minutes > 0) {
        const QString unit = longUnits ? tr("MIN:SEC") : tr("M:S");
        if (showMilliseconds)
            return tr("%1:%2.%3 %4").arg(twoDigits(minutes), twoDigits(seconds), threeDigits(msPart), unit);
        return tr("%1:%2 %3").arg(twoDigits(minutes), twoDigits(seconds), unit);
    }
    if (seconds > 0) {
        const QString unit = longUnits ? tr("seconds") : tr("s");
        if (showMilliseconds)
            return tr("%1.%2 %3").arg(twoDigits(seconds), threeDigits(msPart), unit);
        return tr("%1 %2").arg(twoDigits(seconds), unit);
    }
    // Less than a second is left here: 500 ms reads "500 mSec", or zero seconds when milliseconds
    // are not wanted.
    if (showMilliseconds)
        return tr("%1 mSec").arg(threeDigits(msPart));
    return longUnits ? tr("0 seconds") : tr("0 s");
}

QString secondsText(int seconds)
{
    // Widened before the multiplication, because an int would overflow beyond 2147483 seconds,
    // which is less than 25 days.
    return durationText(qint64(seconds) * 1000, true, true);
}

QString shortDurationText(int seconds)
{
    if (seconds < 0)
        return tr("None");
    if (seconds == 0)
        return tr("00:00:00");
    const int days = seconds / 86400;
    const int hours = (seconds % 86400) / 3600;
    const int minutes = (seconds % 3600) / 60;
    const int secs = seconds % 60;
    // From one day on the seconds are dropped: 90000 s is 1 day and 3600 s and gives "1 D 01:00".
    if (days > 0)
        return tr("%1 D %2:%3").arg(QString::number(days), twoDigits(hours), twoDigits(minutes));
    if (hours > 0)
        return tr("%1:%2:%3").arg(twoDigits(hours), twoDigits(minutes), twoDigits(secs));
    if (minutes > 0)
        return tr("%1:%2 min").arg(twoDigits(minutes), twoDigits(secs));
    return tr("%1 sec").arg(twoDigits(secs));
}

QString bytesText(quint64 bytes)
{
    // The limit is 1023, not 1024, so 1023 bytes already reads as 1.00 KB.
    if (bytes < 1023)
        return tr("%L1 Bytes").arg(bytes);
    // 1022976 is 999 * 1024, so KB figures end at 999.00 and the next size reads 0.976 MB.
    if (bytes < 1022976ULL)
        return tr("%L1 KB").arg(double(bytes) / 1024.0, 0, 'f', 2);
    // Each unit is 1024 of the one below it, as KB is 1024 bytes: a size
    // in MB is never a mix of binary and decimal multiples.
    if (bytes < 1073741824ULL)
        return tr("%L1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 3);
    // GB runs on to 2 * 1024 GB, so the first figure shown in TB is 2.0000.
    if (bytes < 2199023255552ULL)
        return tr("%L1 GB").arg(double(bytes) / 1073741824.0, 0, 'f', 3);
    return tr("%L1 TB").arg(double(bytes) / 1099511627776.0, 0, 'f', 4);
}

QString bytesHtml(quint64 bytes)
{
    return bytesText(bytes).replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
}

QString ordinalText(int n)
{
    // The last two digits single out 11, 12 and 13, which take "th": 111 ends in 11 and gives
    // "111th", while 121 ends in 21 and gives "121st".
    const int lastDigit = n % 10;
    const int lastTwo = n % 100;
    if (lastDigit == 1 && lastTwo != 11)
        return tr("%L1st").arg(n);
    if (lastDigit == 2 && lastTwo != 12)
        return tr("%L1nd").arg(n);
    if (lastDigit == 3 && lastTwo != 13)
        return tr("%L1rd").arg(n);
    return tr("%L1th").arg(n);
}

// The date is the day this source file was compiled, so a build that does not recompile it keeps
// the earlier date.
QString buildDateText()
{
    // The compiler's date reads "Dec 19 2025", or "Dec  9 2025" with two blanks.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QStringList parts = QString::fromLatin1(__DATE__)
                                  .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return QString();
    // Reordered to year, month, day to match the format, and read in US English because the month
    // name is English whatever the default locale. "Dec  9 2025" comes out as "Dec 09 2025".
    const QDate date = us.toDate(parts.at(2) + QLatin1Char(' ') + parts.at(0) + QLatin1Char(' ') + parts.at(1),
                                 QStringLiteral("yyyy MMM d"));
    return us.toString(date, QStringLiteral("MMM dd yyyy"));
}

qint64 daysSinceReferenceDate()
{
    // Steps at local midnight, not at UTC midnight; 2 December 2018 gives 1.
    return QDate(2018, 12, 1).daysTo(Clock::instance()->nowUtc().toLocalTime().date());
}

QString plusSignText(double x)
{
    // Zero gets no sign, and a negative number brings its own minus from the number formatting.
    return x > 0 ? QStringLiteral("+") : QString();
}

QString signedNumberText(double x)
{
    // The "g" format switches to an exponent for large values: 1234567 gives "+1.23457e+06".
    return plusSignText(x) + QString::number(x, 'g', 6);
}

QString signedFixedText(double x, int fieldWidth, int decimals)
{
    // The width covers the number alone, so a positive value comes out one character longer: with
    // width 6 and 2 decimals, 1.5 gives "+  1.50" and -1.5 gives " -1.50".
    return plusSignText(x) + QStringLiteral("%1").arg(x, fieldWidth, 'f', decimals);
}

double roundToStep(double value, double step)
{
    // Written as a negation so that a step that is not a number is turned away along with zero and
    // negative ones, before the division below.
    if (!(step > 0))
        return value;
    // Halves go towards plus infinity: with step 0.5, 1.25 becomes floor(1.5 * 2) * 0.5 = 1.5 and
    // -1.25 becomes floor(-1.0 * 2) * 0.5 = -1.0.
    return std::floor((value + step / 2) * (1 / step)) * step;
}

// Qualities 2 and 3 and the default case look the same with or without colour.
QString ggaQualityText(int quality, bool coloured)
{
    switch (quality) {
    case 0:
        return coloured ? QStringLiteral("<font color=red>(0)&nbsp;Invalid</font>")
                        : QStringLiteral("(0)&nbsp;Invalid");
    case 1:
        return coloured ? QStringLiteral("<font color=Blue>(1)&nbsp;Anon&nbsp;GPS</font>")
                        : QStringLiteral("(1)&nbsp;Anon&nbsp;GPS ");
    case 2:
        return QStringLiteral("(2)&nbsp;DGPS");
    case 3:
        return QStringLiteral("(3)&nbsp;PPP");
    case 4:
        return coloured ? QStringLiteral("<font color=green>(4)&nbsp;RTK&nbsp;Fixed</font>")
                        : QStringLiteral("(4)&nbsp;RTK&nbsp;Fixed");
    case 5:
        return coloured ? QStringLiteral("<font color=orange>(5)&nbsp;RTK&nbsp;Float</font>")
                        : QStringLiteral("(5)&nbsp;RTK&nbsp;Float");
    default:
        return tr("(%1)&nbsp;MixedUse").arg(quality);
    }
}

// The match is exact and case-sensitive. BeiDou and its older name Compass share the letter C.
QString gnssSystemLetter(const QString &systemName)
{
    static const struct {
        const char *name;
        const char *letter;
    } table[] = {
        {"GPS", "G"}, {"GLO", "R"}, {"GAL", "E"}, {"BeiDou", "C"},
        {"Compass", "C"}, {"NavIC", "I"}, {"QZSS", "J"}, {"SBAS", "S"},
    };
    for (const auto &entry : table) {
        if (systemName == QLatin1String(entry.name))
            return QLatin1String(entry.letter);
    }
    return QStringLiteral("#");
}
