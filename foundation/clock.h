// Time as the caster decides with it: a monotonic millisecond count for every
// timer and elapsed-time decision, and the UTC wall clock only for what is
// shown or written. Code that decides on elapsed time takes a Clock so tests
// can advance time instead of sleeping.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>

class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale; only differences mean anything.
    virtual qint64 monotonicMs() const = 0;
    // The present time in UTC.
    virtual QDateTime nowUtc() const = 0;

    // The process-wide clock; the system clock unless a test installed another.
    static Clock *instance();
    // Installs a clock (not owned); nullptr restores the system clock.
    static void setInstance(Clock *clock);
};

class SystemClock : public Clock
{
public:
    SystemClock();
    qint64 monotonicMs() const override;
    QDateTime nowUtc() const override;

private:
    QElapsedTimer m_timer;
};

// A clock that moves only when told to; thread-safe so worker threads may read it.
class ManualClock : public Clock
{
public:
    explicit ManualClock(const QDateTime &startUtc = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC),
                         qint64 startMs = 1000000);
    qint64 monotonicMs() const override;
    QDateTime nowUtc() const override;
    void advanceMs(qint64 ms);
    // Moves only the wall clock, as when the operator or NTP changes it.
    void setWallClock(const QDateTime &utc);

private:
    mutable QMutex m_mutex;
    QDateTime m_utc;
    qint64 m_ms;
};
