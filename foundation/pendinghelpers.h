// TEMPORARY: private stand-ins for the size and duration texts that are
// being written in timetexts.h. Remove this header and include that one as
// soon as they are on main.
#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

// Picks the unit by size and formats the number with the default locale's separators.
inline QString bytesText(quint64 n)
{
    const QLocale loc;
    if (n < 1023)
        return QStringLiteral("%1 Bytes").arg(loc.toString(n));
    // The limit is 999 * 1024, so KB figures stay below 1000 and 1022976 itself shows as 0.999 MB.
    if (n < 1022976)
        return QStringLiteral("%1 KB").arg(loc.toString(double(n) / 1024.0, 'f', 2));
    // MB divides by 1024 * 1000, and the larger units add further factors of 1000: 2048000 bytes
    // show as 2.000 MB.
    if (n < 1073741824ULL)
        return QStringLiteral("%1 MB").arg(loc.toString(double(n) / 1024000.0, 'f', 3));
    if (n < 2199023255552ULL)
        return QStringLiteral("%1 GB").arg(loc.toString(double(n) / 1.024e9, 'f', 3));
    return QStringLiteral("%1 TB").arg(loc.toString(double(n) / 1.024e12, 'f', 4));
}

// Shows the largest non-zero unit and those below it. Milliseconds appear only for spans under an
// hour, and longUnits changes just the unit labels.
inline QString durationText(qint64 ms, bool showMilliseconds, bool longUnits)
{
    if (ms < 0)
        return QStringLiteral("None");
    if (ms == 0)
        return QStringLiteral("~1 mSec");
    const qint64 s = ms / 1000;
    const qint64 msPart = ms - s * 1000;
    const qint64 days = s / 86400;
    const qint64 rest = s - days * 86400;
    const qint64 hours = rest / 3600;
    const qint64 minutes = (rest % 3600) / 60;
    const qint64 seconds = rest % 60;
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // 365 days still show as days with a clock time; 366 become 1 Year 1 Days, without the time of
    // day.
    if (days > 365) {
        const qint64 years = days / 365;
        return QStringLiteral("%1 %2 %3 %4").arg(years).arg(years == 1 ? QStringLiteral("Year") : QStringLiteral("Years")).arg(days % 365).arg(QStringLiteral("Days"));
    }
    // Each test relies on the larger units being zero: 65250 ms has no hours, so it shows as
    // 01:05.250 with milliseconds on.
    if (days == 0) {
        if (hours > 0)
            return QStringLiteral("%1:%2:%3 %4").arg(two(hours), two(minutes), two(seconds),
                                                     longUnits ? QStringLiteral("(H:M:S)") : QString());
        if (minutes > 0) {
            const QString unit = longUnits ? QStringLiteral("MIN:SEC") : QStringLiteral("M:S");
            if (showMilliseconds)
                return QStringLiteral("%1:%2.%3 %4").arg(two(minutes), two(seconds)).arg(msPart, 3, 10, QLatin1Char('0')).arg(unit);
            return QStringLiteral("%1:%2 %3").arg(two(minutes), two(seconds), unit);
        }
        if (seconds > 0) {
            const QString unit = longUnits ? QStringLiteral("seconds") : QStringLiteral("s");
            if (showMilliseconds)
                return QStringLiteral("%1.%2 %3").arg(two(seconds)).arg(msPart, 3, 10, QLatin1Char('0')).arg(unit);
            return QStringLiteral("%1 %2").arg(two(seconds), unit);
        }
        // Only 1 to 999 ms get here, padded to three digits: 7 gives "007 mSec".
        if (showMilliseconds)
            return QStringLiteral("%1 mSec").arg(msPart, 3, 10, QLatin1Char('0'));
        return longUnits ? QStringLiteral("0 seconds") : QStringLiteral("0 s");
    }
    // This leaves 1 to 365 days: 90061000 ms gives 1 Day 01:01:01.
    return QStringLiteral("%L1 %2 %3:%4:%5 %6").arg(days).arg(days == 1 ? QStringLiteral("Day") : QStringLiteral("Days"))
        .arg(two(hours), two(minutes), two(seconds), longUnits ? QStringLiteral("(HH:MM)") : QString());
}
