/*
 * Hands out the process-wide time source from one atomic pointer, with a built-in system clock as
 * the fallback, and guards the manual clock's two time values with a mutex.
 */
#include "foundation/clock.h"

#include <atomic>

namespace {
std::atomic<Clock *> g_installed{nullptr};
}

Clock *Clock::instance()
{
    static SystemClock systemClock;
    Clock *c = g_installed.load(std::memory_order_acquire);
    return c ? c : &systemClock;
}

void Clock::setInstance(Clock *clock)
{
    // The release store pairs with the acquire load in instance(), so a thread that sees the new
    // pointer also sees the clock as it was set up before this call.
    g_installed.store(clock, std::memory_order_release);
}

SystemClock::SystemClock()
{
    m_timer.start();
}

qint64 SystemClock::monotonicMs() const
{
    return m_timer.elapsed();
}

QDateTime SystemClock::nowUtc() const
{
    return QDateTime::currentDateTimeUtc();
}

ManualClock::ManualClock(const QDateTime &startUtc, qint64 startMs)
    : m_utc(startUtc.toUTC()), m_ms(startMs)
{
}

qint64 ManualClock::monotonicMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_ms;
}

QDateTime ManualClock::nowUtc() const
{
    QMutexLocker lock(&m_mutex);
    return m_utc;
}

void ManualClock::advanceMs(qint64 ms)
{
    QMutexLocker lock(&m_mutex);
    m_ms += ms;
    m_utc = m_utc.addMSecs(ms);
}

void ManualClock::setWallClock(const QDateTime &utc)
{
    QMutexLocker lock(&m_mutex);
    m_utc = utc.toUTC();
}
