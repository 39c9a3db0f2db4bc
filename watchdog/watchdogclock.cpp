/*
 * Starts a monotonic timer when constructed and reads UTC from the system.
 */
#include "watchdog/watchdogclock.h"

WatchdogClock::WatchdogClock()
{
    m_timer.start();
}

qint64 WatchdogClock::monotonicMs() const
{
    return m_timer.elapsed();
}

QDateTime WatchdogClock::nowUtc() const
{
    return QDateTime::currentDateTimeUtc();
}
