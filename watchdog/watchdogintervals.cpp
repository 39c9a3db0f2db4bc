/*
 * Turns a comma-separated text into the six intervals, rejecting it whole if one value is bad.
 */
#include "watchdog/watchdogintervals.h"

#include <QStringList>
#include <QVector>

bool WatchdogIntervals::parse(const QString &text, WatchdogIntervals *out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 6)
        return false;
    // Collected apart from `out` first, so a bad sixth value cannot leave five new intervals
    // behind.
    QVector<qint64> ms;
    for (const QString &p : parts) {
        bool ok = false;
        const qint64 v = p.trimmed().toLongLong(&ok);
        if (!ok || v <= 0)
            return false;
        ms.append(v);
    }
    out->checkMs = ms.at(0);
    out->graceMs = ms.at(1);
    out->staleMs = ms.at(2);
    out->spacingMs = ms.at(3);
    out->settleMs = ms.at(4);
    out->killGraceMs = ms.at(5);
    return true;
}
