/*
 * Drives the caster server's periodic upkeep from one repeating timer. Each timeout enters
 * manageDeadClients, which updates the status line and then picks a light pass, taking out ended
 * connections, or a full pass, which sweeps dead ones, refreshes NEAR states and labels and goes
 * on to runScheduler. That method compares each slot's run stamp with its period and calls the
 * server's task object for what is due. Full passes are spaced by server uptime, while labels,
 * NEAR states and slots use monotonic stamps, so the two kinds must not be mixed.
 */
#include "caster/upkeep/taskscheduler.h"
#include "foundation/pendingevents.h"

#include "accounts/accountreview.h"
#include "caster/network/casterlisteners.h"
#include "caster/connection/clientregistry.h"
#include "caster/connection/connectionaccounts.h"
#include "caster/connection/connectionprotection.h"
#include "caster/sources/nearest.h"
#include "caster/server/serverdisplay.h"
#include "caster/server/serverstreams.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/timetexts.h"

#include <QDateTime>


namespace {
// Indexed by TaskSlot, so the order must match the enum. The tests against these periods are
// strict: at exactly 60000 ms the one-minute slot still waits.
constexpr qint64 kTaskPeriodMs[TaskScheduler::TaskSlotCount] = {60000, 300300, 902700, 14400000, 43200000};

QString taskLocalTimeText(const char *format)
{
    return QDateTime::currentDateTime().toString(QLatin1String(format));
}

} // namespace

TaskScheduler::TaskScheduler(TheServer *server) : QObject(server), m_server(server)
{
    restart(server->clock()->monotonicMs());
    m_tickTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_tickTimer, &QTimer::timeout, this, &TaskScheduler::manageDeadClients);
}

TaskScheduler::~TaskScheduler() = default;

void TaskScheduler::start()
{
    m_tickTimer.start(m_tickInterval);
}

// The tick stamp goes to zero because it holds uptime, not monotonic time. The run counters are
// kept, and every slot then waits one whole period from startMs.
void TaskScheduler::restart(qint64 startMs)
{
    m_lastLabelUpdateMs = startMs;
    m_lastFullTick = 0;
    m_taskLastRunMs.fill(startMs);
}

void TaskScheduler::log(const QString &text, int level) const
{
    if (Console *console = m_server->console())
        console->addEntry(m_server->logSource(), m_server->logTagText(), text, false, level, 0);
}

// runScheduler does not stamp a slot itself, so a slot stays due on each pass until this is called
// for it.
void TaskScheduler::recordTaskRun(TaskSlot slot)
{
    m_taskLastRunMs[slot] = m_server->clock()->monotonicMs();
    ++m_taskRuns[slot];
}

void TaskScheduler::manageDeadClients()
{
    TheServer *s = m_server;
    ConnectionAccounts *accounts = s->accounts();
    if (!s->console() || !accounts)
        return;
    ServerDisplay *display = s->display();
    if (!s->isQuitting() && display) {
        display->refreshStatusLine();
        display->showBadConnectionCount(s->counters().badConnectionCount());
    }
    // No connection is swept and no task runs in the first ten seconds of uptime.
    const qint64 up = s->serverUptimeMs();
    if (up < 10000)
        return;
    const qint64 delta = up - m_lastFullTick;
    if (delta <= m_tickInterval) {
        s->clients().sweepEnded();
        return;
    }
    // With a 1000 ms interval, a gap of 2750 ms is still normal and 2751 ms is a catch-up. A
    // catch-up sweeps but skips the labels and the task slots, leaving them to the next normal
    // full tick. After a start the gap counts from zero, so at that interval the first full tick
    // is a catch-up too.
    const bool catchUp = double(delta) > 2.75 * m_tickInterval;
    if (catchUp)
        log(QStringLiteral("Running a <font color=green><b>Catch Up</b></font> call (last run %1 ago, (run rate %2) "
                           "time now %3, have %L4 pending events)")
                .arg(durationText(delta, true, false), durationText(m_tickInterval, true, false),
                     taskLocalTimeText("hh:mm:ss"))
                .arg(pendingEvents()),
            2);
    // Stamped before the work below, so the time a slow pass takes counts towards the next gap.
    m_lastFullTick = up;
    adjustTickInterval();
    if (s->isVerbose())
        log(s->isQuitting() ? QStringLiteral("In TheServer::manageDeadClients(), quitNow=TRUE")
                            : QStringLiteral("In TheServer::manageDeadClients(), quitNow=FALSE"),
            4);
    if (s->isQuitting())
        return;

    const qint64 now = s->clock()->monotonicMs();
    s->clients().sweepDead();
    if (now - m_lastNearPhaseMs >= 5000) {
        m_lastNearPhaseMs = now;
        refreshNearStates(*s);
    }
    if (ConnectionProtection *protection = s->protection())
        protection->removeOldBanned();

    if (!catchUp) {
        // The label refresh waits at least 2 s, longer when the load-based interval says so. With
        // 2000 ms, the delay message below needs a gap above 10 s.
        const int interval = qMax(2000, s->loadBasedIntervalMs());
        const qint64 since = now - m_lastLabelUpdateMs;
        if (since > interval) {
            // The labels, the cached sourcetables and the serial totals.
            s->labels().updateStatusDisplays();
            if (since > 5 * qint64(interval) && s->listeners().casterUpTime(0) > 300000)
                log(QStringLiteral("## Delayed Label update event during heavy loading (%1, %L2mSec, %L3 pending "
                                   "events)")
                        .arg(taskLocalTimeText("hh:mm:ss.zzz"))
                        .arg(since)
                        .arg(pendingEvents()),
                    2);
            m_lastLabelUpdateMs = now;
            ++m_labelRefreshCount;
        }
        runScheduler();
    }

    // Once per run, after ten minutes: the accounts whose end time comes
    // near get their reminders without waiting for the four-hour task.
    if (m_restrictionReviewCount == 0 && up > 600000) {
        log(QStringLiteral("Running initial checks for any Date/Time Restricted  User Accounts..."), 4);
        // Passing no report leaves just the reminders. This also runs on a catch-up tick, and the
        // counter keeps it from running again.
        s->reports().reviewTimeRestrictedUsers(nullptr);
        ++m_restrictionReviewCount;
    }
}

void TaskScheduler::runScheduler()
{
    Clock *clock = m_server->clock();
    const qint64 now = clock->monotonicMs();
    // The ages are fixed here, before any task runs, so a long one-minute task cannot change which
    // longer slot is picked below.
    for (int k = 0; k < TaskSlotCount; ++k)
        m_msSinceLastRun[size_t(k)] = now - m_taskLastRunMs[size_t(k)];

    const int minute = clock->nowUtc().toLocalTime().time().minute();
    // The first match wins, so the order matters: minute 0 or 30 goes to the 30-minute record, 15
    // or 45 to the 15-minute one, and 10, 20, 40 or 50 to the 10-minute one. Each pass within such
    // a minute samples again.
    ProcessMemoryRecord *record = minute == 59 ? &m_memSample60
        : minute % 30 == 0                     ? &m_memSample30
        : minute % 15 == 0                     ? &m_memSample15
        : minute % 10 == 0                     ? &m_memSample10
                                               : nullptr;
    if (record)
        record->sample();

    const QDateTime utc = clock->nowUtc();
    if (m_msSinceLastRun[Task1Minute] > kTaskPeriodMs[Task1Minute])
        m_server->tasks().do1MinuteTasks(utc);
    // At most one of the longer slots runs per pass, the longest due first. A shorter one that is
    // still due gets its turn on a later pass.
    if (m_msSinceLastRun[Task12Hour] > kTaskPeriodMs[Task12Hour])
        m_server->tasks().do12HourTasks(utc, 0, false);
    else if (m_msSinceLastRun[Task4Hour] > kTaskPeriodMs[Task4Hour])
        m_server->tasks().do4HourTasks(utc);
    else if (m_msSinceLastRun[Task15Minute] > kTaskPeriodMs[Task15Minute])
        m_server->tasks().do15MinuteTasks(utc);
    else if (m_msSinceLastRun[Task5Minute] > kTaskPeriodMs[Task5Minute])
        m_server->tasks().do5MinuteTasks(utc);
    if (AccountReview *review = m_server->accountReview())
        review->saveEndedBookings(now);
    // The tasks above pause the listeners; without a window to take them
    // back, the server does, or no connection would be accepted again.
    if (ServerDisplay *display = m_server->display())
        display->resumeAccepting();
    else
        m_server->listeners().resumeAcceptingAll();
}

// Stretches the tick as slot load grows, by 100 ms per started hundred above 100: a load of 100
// gives 1000 ms, 101 gives 1100, 1300 gives 2200, and anything higher stays at 2300.
void TaskScheduler::adjustTickInterval()
{
    ServerStreams *streams = m_server->serverStreams();
    const int load = streams ? streams->slotLoad() : 0;
    int interval = 1000;
    if (load > 1300)
        interval = 2300;
    else if (load > 100)
        interval = 1000 + 100 * ((load - 1) / 100);
    setTickInterval(interval);
}

void TaskScheduler::setTickInterval(int ms)
{
    m_tickInterval = ms;
    // Starting an active timer begins its countdown anew, so the next tick is counted from this
    // call.
    if (m_tickTimer.isActive())
        m_tickTimer.start(ms);
    else
        m_tickTimer.setInterval(ms);
}

const ProcessMemoryRecord &TaskScheduler::memorySample(int minutes) const
{
    switch (minutes) {
    case 10:
        return m_memSample10;
    case 15:
        return m_memSample15;
    case 30:
        return m_memSample30;
    default:
        return m_memSample60;
    }
}
