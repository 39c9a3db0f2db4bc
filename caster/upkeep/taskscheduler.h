// The caster server's clock work. The sweep tick runs every tick interval:
// between full ticks it only takes ended connections out; a full tick sweeps
// dead, silent and backlogged connections, refreshes the status labels and
// runs the periodic task slots that are due. The scheduler keeps each slot's
// run record and the aligned memory samples.
//
// Every age, tick and due time comes from the server's clock (Clock), so a
// wall clock that jumps moves nothing here.
#pragma once

#include "caster/upkeep/processmemory.h"

#include <QObject>
#include <QTimer>

#include <array>

class TheServer;

class TaskScheduler : public QObject
{
    Q_OBJECT
public:
    // The periodic task slots, in the order the tables list them.
    enum TaskSlot { Task1Minute = 0, Task5Minute, Task15Minute, Task4Hour, Task12Hour, TaskSlotCount };

    explicit TaskScheduler(TheServer *server);
    ~TaskScheduler() override;

    // Starts the tick timer at the present interval.
    void start();
    void stop() { m_tickTimer.stop(); }
    // Starts the run records over at a monotonic time (a new clock).
    void restart(qint64 startMs);

    void adjustTickInterval();
    // Re-arms the tick at the interval, keeping a stopped timer stopped.
    void setTickInterval(int ms);
    int tickInterval() const { return m_tickInterval; }
    QTimer *tickTimer() { return &m_tickTimer; }
    // Monotonic time of the last run of a task slot, and how often it ran.
    qint64 taskLastRunMs(TaskSlot slot) const { return m_taskLastRunMs[slot]; }
    int taskRunCount(TaskSlot slot) const { return m_taskRuns[slot]; }
    // The time since the slot's last run, as the last full tick found it.
    qint64 msSinceLastRun(TaskSlot slot) const { return m_msSinceLastRun[slot]; }
    // A task slot begins a run now.
    void recordTaskRun(TaskSlot slot);
    // Monotonic time of the last refresh of the status labels.
    qint64 lastLabelUpdateMs() const { return m_lastLabelUpdateMs; }
    // The aligned sample of 10, 15, 30 or (any other value) 60 minutes.
    const ProcessMemoryRecord &memorySample(int minutes) const;
    ProcessMemoryRecord &memorySample(int minutes)
    {
        return const_cast<ProcessMemoryRecord &>(static_cast<const TaskScheduler *>(this)->memorySample(minutes));
    }

public slots:
    // The sweep; runs on every tick of tickTimer.
    void manageDeadClients();

private:
    void runScheduler();
    void log(const QString &text, int level) const;

    TheServer *m_server;
    QTimer m_tickTimer;
    int m_tickInterval = 1000;
    qint64 m_lastFullTick = 0;
    qint64 m_lastLabelUpdateMs = 0;
    int m_labelRefreshCount = 0;
    int m_restrictionReviewCount = 0;
    // Monotonic time of the last NEAR state refresh (every 5 s).
    qint64 m_lastNearPhaseMs = 0;
    std::array<qint64, TaskSlotCount> m_taskLastRunMs {};
    std::array<qint64, TaskSlotCount> m_msSinceLastRun {};
    std::array<int, TaskSlotCount> m_taskRuns {};
    ProcessMemoryRecord m_memSample10, m_memSample15, m_memSample30, m_memSample60;
};
