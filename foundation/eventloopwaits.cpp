/*
 * Waits by running nested event loops in slices against one deadline fixed at the start, so time
 * spent in slots counts towards the wait.
 */
#include "foundation/eventloopwaits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <climits>

void waitSeconds(int seconds)
{
    if (seconds <= 0)
        return;
    // The product is taken in 64 bits: 3,000,000 seconds make 3,000,000,000 ms, which is cut to
    // INT_MAX.
    waitMilliseconds(int(qMin<qint64>(qint64(seconds) * 1000, INT_MAX)), 250);
}

void waitMilliseconds(int ms, int sliceMs)
{
    if (ms <= 0)
        return;
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    if (!QCoreApplication::instance()) {
        // No event loop to keep alive: a plain sleep waits as long.
        QThread::msleep(ulong(ms));
        return;
    }
    while (!deadline.hasExpired()) {
        qint64 step = deadline.remainingTime();
        if (sliceMs > 0)
            step = qMin<qint64>(step, sliceMs);
        QEventLoop loop;
        // The remaining time may have reached 0 since the loop check.
        QTimer::singleShot(int(qMax<qint64>(step, 1)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
