// The system's clocks for the watchdog: a monotonic count for every decision
// on elapsed time, the wall clock only for texts, week numbers and the notes
// on clock jumps. Tests hand the watchdog a ManualClock instead.
#pragma once

#include "foundation/clock.h"

class WatchdogClock : public Clock
{
public:
    WatchdogClock();
    qint64 monotonicMs() const override;
    QDateTime nowUtc() const override;

private:
    QElapsedTimer m_timer;
};
