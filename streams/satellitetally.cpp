/*
 * Turns each decoded observation message into a satellite count for its system and keeps the
 * highest count per time window, for tracked() to read.
 */
#include "streams/satellitetally.h"

#include <algorithm>

int SatelliteTally::systemOf(int msg)
{
    if ((msg >= 1001 && msg <= 1004) || (msg >= 1071 && msg <= 1077))
        return SYS_GPS;
    if ((msg >= 1009 && msg <= 1012) || (msg >= 1081 && msg <= 1087))
        return SYS_GLO;
    if (msg >= 1091 && msg <= 1097)
        return SYS_GAL;
    if (msg >= 1101 && msg <= 1107)
        return SYS_SBS;
    if (msg >= 1111 && msg <= 1117)
        return SYS_QZS;
    if (msg >= 1121 && msg <= 1127)
        return SYS_CMP;
    return 0;
}

int SatelliteTally::indexOf(int system)
{
    static const int systems[6] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_SBS, SYS_QZS, SYS_CMP};
    for (int i = 0; i < 6; ++i)
        if (systems[i] == system)
            return i;
    return -1;
}

void SatelliteTally::note(int msg, const rtcm_t *rtcm)
{
    const int system = systemOf(msg);
    // A message such as 1005 has system 0, which indexOf() maps to -1, so it leaves the windows
    // untouched.
    const int index = indexOf(system);
    if (!rtcm || index < 0)
        return;
    int n = 0;
    for (int i = 0; i < rtcm->obs.n; ++i)
        if (satsys(rtcm->obs.data[i].sat, nullptr) == system)
            ++n;
    // For a window begun at 100, an epoch at 165 carries its maximum into previous; one at 225 is
    // 125 seconds on and leaves previous at 0.
    Window &w = m_windows[index];
    const qint64 at = qint64(rtcm->time.time);
    // A stream whose time jumps back starts its windows anew.
    if (!w.started || at < w.start) {
        w = Window();
        w.started = true;
        w.start = at;
    } else if (at - w.start >= kWindowSeconds) {
        // A window passed: its figure stands for the next one, unless the
        // stream was silent for a whole window in between.
        w.previous = at - w.start >= 2 * kWindowSeconds ? 0 : w.most;
        w.most = 0;
        w.start = at;
    }
    w.most = std::max(w.most, n);
}

int SatelliteTally::tracked(int system) const
{
    const int index = indexOf(system);
    if (index < 0)
        return 0;
    // Just after a rollover most may be 4 while previous holds 9; taking the larger keeps the
    // figure from dipping.
    return std::max(m_windows[index].most, m_windows[index].previous);
}

void SatelliteTally::clear()
{
    for (Window &w : m_windows)
        w = Window();
}
