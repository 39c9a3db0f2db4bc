// Every interval the watchdog times itself by, in one record, so a test can
// shorten them all at once (the hidden --test-intervals option).
#pragma once

#include <QString>

class WatchdogIntervals
{
public:
    qint64 checkMs = 15000;      // between two checks
    qint64 graceMs = 240000;     // after a (re)start before the settings file is judged
    qint64 staleMs = 360000;     // settings file age, and time without a change, that means hung
    qint64 spacingMs = 70000;    // least time between two restarts
    qint64 settleMs = 10000;     // after a start before the next check; bound of the wait after SIGKILL
    qint64 killGraceMs = 30000;  // from SIGTERM to SIGKILL

    // "check,grace,stale,spacing,settle,killGrace" in milliseconds, each
    // above 0. False (and `out` untouched) when the text does not parse.
    static bool parse(const QString &text, WatchdogIntervals *out);
};
