// The satellites a stream's RTCM 3 observations carry, per system and epoch.
// The library's observation buffer holds only the epoch being decoded (the
// next message of another epoch or system empties it), so the count is taken
// right after each observation message, for that message's system, and the
// most seen in one epoch is kept over a window of epoch time: the verdict of
// a steady stream never depends on which message came last.
#pragma once

#include "foundation/rtklibapi.h"

#include <QtGlobal>

class SatelliteTally
{
public:
    // After the library decoded message `msg` into `rtcm`.
    void note(int msg, const rtcm_t *rtcm);
    // The most satellites of `system` (SYS_GPS, SYS_GLO, ...) seen in one
    // epoch during the current or the previous window.
    int tracked(int system) const;
    void clear();

    static constexpr int kWindowSeconds = 60;

private:
    // The system a legacy or MSM observation message carries; 0 for others.
    static int systemOf(int msg);
    static int indexOf(int system);

    struct Window
    {
        bool started = false;
        qint64 start = 0;
        int most = 0;
        int previous = 0;
    };
    Window m_windows[6];
};
