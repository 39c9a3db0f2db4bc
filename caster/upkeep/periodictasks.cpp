/*
 * Carries out the caster's recurring upkeep at five intervals, along with the base number,
 * reconnect, new-user and account-expiry jobs that go with it. Each timed method works through the
 * server's own parts and records its run with the scheduler, and the four longer ones first pause
 * the accepting of connections. The minute run reads the time of the last five-minute run to
 * decide when the first caster tables are built, and the five-minute run drives the check of
 * time-restricted clients and the forced parsing. Little is kept between runs: a tables-built
 * flag, the prompt state and two counters.
 */
#include "caster/upkeep/periodictasks.h"

#include "accounts/websessions.h"

#include "caster/server/theserver.h"
#include "datafiles/runcounts.h"

#include "accounts/accountmailer.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountstore.h"
#include "accounts/accountreview.h"
#include "caster/connection/casterconnection.h"
#include "caster/server/castersettings.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/connectionprotection.h"
#include "caster/server/helppageviewer.h"
#include "model/mountpt.h"
#include "caster/sources/nearestview.h"
#include "streams/processstreamview.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/sources/rinexrunner.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serverdisplay.h"
#include "caster/server/backupstatus.h"
#include "foundation/datafilelist.h"
#include "caster/slots/slotfactory.h"
#include "caster/slots/streamsink.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "streams/processstream.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>

namespace {
// The five-minute task closes a client that has had nothing for longer.
constexpr qint64 kIdleClientMs = 200000;

// Months, days and hours of a number of hours, for the reminder texts.
QString hoursText(int hours)
{
    // A month counts as 30 days, which is 720 hours, and the hours left over after whole days are
    // dropped. For 800 hours this gives 1 month and 3 days: 800 / 720 is 1, and the remaining 80
    // hours hold 3 whole days.
    if (hours >= 720)
        return QStringLiteral("<b>%L1</b> months <b>%L2</b> days").arg(hours / 720).arg((hours % 720) / 24);
    // From one day up to just under 30 days the text is exact to the hour: 50 hours become 2 days
    // 2 hours.
    if (hours >= 24)
        return QStringLiteral("<b>%L1</b> days <b>%L2</b> hours").arg(hours / 24).arg(hours % 24);
    // Below 24 hours the number is shown as it came in, so zero or a negative value also ends up
    // here unchanged.
    return QStringLiteral("<b>%L1</b> hours").arg(hours);
}
} // namespace

// With a display, the pause goes through it and carries the reason; without one the listeners are
// paused directly and the reason is not used.
void PeriodicTasks::pauseForTask(const QString &reason)
{
    if (ServerDisplay *display = m_server.display())
        display->pauseAccepting(true, reason);
    else
        m_server.listeners().pauseAcceptingAll();
}

// The order of the steps matters. Failing members leave the used pools first, then the running
// streams are checked, and only then are the not-used pools looked at, so a member is tested for
// readmission after that minute's position and bandwidth checks. The stream count and the log line
// come last and describe the state after all of this.
void PeriodicTasks::do1MinuteTasks(const QDateTime &now)
{
    m_server.memory().refreshMemoryRecord(&m_server.memory().samples().minute);
    m_server.scheduler().recordTaskRun(TaskScheduler::Task1Minute);

    // The first tables are built here once, when the five-minute task last ran more than two
    // minutes ago. Without a table object the flag stays false, so the test is repeated the next
    // minute.
    if (!m_initialTablesBuilt && m_server.scheduler().msSinceLastRun(TaskScheduler::Task5Minute) > 120000 && m_server.casterTable()) {
        m_server.casterTable()->setPendingEntries(true);
        m_server.log(QStringLiteral("Initial Caster Tables being created (%1 sets).").arg(1), 4);
        m_server.casterTable()->buildRev1Table(0);
        m_server.casterTable()->buildRev2Table(0);
        m_initialTablesBuilt = true;
    }

    m_server.memory().takeSystemSample(now, false, 0);

    StreamSlotRegistry *reg = m_server.slotKeeper().slotRegistry();
    // USED pools: a member that no longer passes leaves every pool and its
    // rovers choose again.
    for (NearestView *near : reg->nearStreams()) {
        // An inactive view or one with an empty used pool is skipped before beginPoolPass, so no
        // pass is opened for it.
        if (!near->isActive() || near->getUsedPoolCount() <= 0)
            continue;
        // This is a copy of the pool, so removing members inside the loop does not disturb the
        // iteration.
        const QStringList members = near->usedPool();
        // The pool's centre is worked out once, after the removals.
        near->beginPoolPass();
        for (const QString &member : members) {
            QString reason;
            if (near->isSuitableBase(member, &reason))
                continue;
            // The member is taken out of both lists of this view before its clients are
            // reassigned, so the view no longer holds it when they choose again. Taking it off the
            // not-used list too keeps a base that has just failed from waiting there.
            near->removeFromUsedPool(member);
            near->removeFromNotUsedPool(member);
            m_server.clients().reassignNearClients(member);
            if (near->getVerboseReports())
                m_server.log(QStringLiteral("Base %1 in NEAR: %2, rejected from pool,<br>&nbsp;&nbsp;Err: %3")
                        .arg(member.toHtmlEscaped(), near->nearMountPt()->name().toHtmlEscaped(), reason.toHtmlEscaped()),
                    4);
        }
        // Pairs with beginPoolPass and has to be reached for each view that began a pass. The
        // continue in the member loop does not skip it, and an early exit added to that loop must
        // not either.
        near->endPoolPass();
    }

    // Running streams: position and bandwidth checks.
    for (StreamSlotRegistry::Kind kind : {StreamSlotRegistry::Relay, StreamSlotRegistry::PushIn,
                                           StreamSlotRegistry::RawTcp, StreamSlotRegistry::Serial}) {
        // The loop walks a copy, because the checks below can make a slot leave the registry's own
        // list.
        const QVector<StreamSlot *> current = reg->list(kind);
        for (StreamSlot *s : current) {
            // The pointer is only compared with the live list here and not followed, so a slot
            // that has gone is skipped before it is used.
            if (!reg->list(kind).contains(s))
                continue; // left during an earlier check
            // A relay counts as running only when it is connected with data and has a process
            // stream. For the other kinds an existing sink decides through isActive, and without a
            // sink the process stream alone is enough: a serial slot with a stream and no sink is
            // running.
            const bool running = kind == StreamSlotRegistry::Relay
                ? s->connectionState() == StreamSlot::ConnectedWithData && s->processStream()
                : s->processStream() && s->streamSink() ? s->streamSink()->isActive() : s->processStream() != nullptr;
            if (running) {
                m_server.stations().checkTranslatedPosition(s->slotMountPt(), s->processStream());
                s->runMinuteChecks();
            }
        }
    }

    // Not-USED pools: members that pass again may be admitted again.
    for (NearestView *near : reg->nearStreams()) {
        // Second pool pass, over the members set aside earlier. It removes names from the not-used
        // list but adds none to the used pool.
        if (!near->isActive() || near->getNotUsedPoolCount() <= 0)
            continue;
        // Copied for the same reason as the used pool above, since passing members are removed
        // while looping.
        const QStringList members = near->notUsedPool();
        for (const QString &member : members) {
            QString reason;
            // Passing the test only lifts the exclusion. The base is then free to be picked again,
            // but no client is moved to it here.
            if (near->isSuitableBase(member, &reason)) {
                near->removeFromNotUsedPool(member);
                if (near->getVerboseReports())
                    m_server.log(QStringLiteral("Base %1 will ReEvalute for use in NEAR: %2")
                            .arg(member.toHtmlEscaped(), near->nearMountPt()->name().toHtmlEscaped()),
                        4);
            } else if (near->getVerboseReports()
                       && !reason.startsWith(QLatin1String("Cannot use a NEAR Stream inside"))) {
                // A reason that begins with the text about a NEAR stream inside another is left
                // out of the log. The match is on the wording, so changing that message where it
                // is produced would make it appear here each minute for a verbose view.
                m_server.log(QStringLiteral("Base <b>%1</b> in NEAR: <font color=blue><b>%2</b></font>, is not suitable for use "
                                   "in a NEAR pool,<br>&nbsp;&nbsp;Issue: %3")
                        .arg(member.toHtmlEscaped(), near->nearMountPt()->name().toHtmlEscaped(), reason.toHtmlEscaped()),
                    4);
            }
        }
    }

    // PUSH-In auto-sort: with the saved switch on, the slots are re-sorted by
    // the saved order once a minute, so newcomers take their place.
    if (m_server.settings().autosortPUSHinConnections())
        m_server.slotGroups().sortPushInSlots(m_server.settings().autosortPUSHinOrder());

    if (m_server.protection()) {
        m_server.protection()->removeDanglingSockets(10);
        m_server.protection()->trimRecentDisconnections(300);
        m_server.protection()->expireQuickEntries();
    }
    if (m_server.casterTable())
        m_server.casterTable()->invalidateTables();
    m_server.stores().runMinuteTasks(); // the reservations marked changed, once 60 s have passed

    // Push-out slots are not part of this sum, so the figure in the log line can be lower than the
    // number of slots in the registry.
    const int streams = reg->count(StreamSlotRegistry::Relay) + reg->count(StreamSlotRegistry::Serial)
        + reg->count(StreamSlotRegistry::PushIn) + reg->count(StreamSlotRegistry::RawTcp)
        + reg->count(StreamSlotRegistry::Near);
    const QString line = QStringLiteral("### One-Minute Tasks have been run, Up: %1, Clients: %L2 / %L3, Streams: %L4 \r\n")
                             .arg(durationText(m_server.listeners().casterUpTime(0), true, true))
                             .arg(m_server.clients().list().size())
                             .arg(m_server.counters().connectionCount())
                             .arg(streams);
    // The flush needs an open log, while the write below is attempted either way and reports
    // failure as -1, which then goes to the server's own log.
    if (m_server.connectionsLog()->isOpen())
        m_server.connectionsLog()->flush();
    if (m_server.connectionsLog()->writeToLog(line.toUtf8(), true) == -1)
        m_server.log(QStringLiteral("<b>Error updating weekly log file at 1-miniute tasks [%1 (local)]</b>")
                .arg(now.toLocalTime().toString(QStringLiteral("ddd MMMM dd 'at' h:m:s ap"))),
            2);
}

// Disconnects and disables users whose account end has passed, then applies the use-time limit to
// those that have one. It is called from the five-minute task, so a client can stay on for some
// minutes after its end. Nothing is checked when there is no account review object or when
// anonymous access is allowed.
void PeriodicTasks::checkTimeRestrictedClients(const QDateTime &now)
{
    if (!m_server.accountReview() || m_server.accountReview()->isAnonymousAllowed())
        return;
    QStringList disconnected;
    // The list is a copy of guarded pointers: a client destroyed while the loop runs turns into
    // null and is passed over by the test below.
    const QVector<QPointer<CasterConnection>> clients = m_server.clients().list();
    for (const QPointer<CasterConnection> &c : clients) {
        if (!c || c->isTableRequest() || c->isPushInSource())
            continue;
        const int index = m_server.accountReview()->findUserIndexByLabel(c->mountPt()->userName());
        // A negative index means that the label belongs to no account, so there is no restriction
        // to apply.
        if (index < 0)
            continue;
        const QDateTime end = m_server.accountReview()->restrictionEndAt(index);
        // An invalid end date stands for an account without one; such a user skips the expiry
        // branch but still reaches the use-time check below.
        if (end.isValid()) {
            const qint64 secs = now.secsTo(end);
            const QString user = m_server.accountReview()->userNameAt(index);
            if (m_server.isVerbose())
                m_server.log(QStringLiteral("### Time Testing user %1, with %L2 sec (%3 hrs)<br><br>")
                        .arg(user.toHtmlEscaped())
                        .arg(secs)
                        .arg(double(secs) / 3600.0),
                    4);
            // The difference turns negative only after the end: one second past it gives -1 and
            // the user is removed, while exactly at the end it is 0 and the user stays.
            if (secs < 0) {
                // The reason is set before the socket is closed, because closing a Qt socket can
                // signal the disconnection at once and handlers should find the reason in place.
                c->setDisconnect(QStringLiteral("Removed, expired time resctiction"), true);
                if (QTcpSocket *s = c->socket()) {
                    s->close();
                    s->disconnectFromHost();
                } else {
                    // A client without a socket of its own cannot be closed through Qt here, so
                    // the connection object is told to drop its peer.
                    c->disconnectPeer();
                }
                m_server.accountReview()->disableUserAt(index);
                const QString mount = c->mountPt()->displayName(false).toHtmlEscaped();
                m_server.log(QStringLiteral("<font color=red><b>NOTE:</b></font> The user <b>%1</b>, was connected to <b>%2</b> "
                                   "and has been disconnected.<br>&nbsp;&nbsp;And is <b>disabled</b>, the user's account "
                                   "connect time is now past for this user.<br>")
                        .arg(user.toHtmlEscaped(), mount),
                    4);
                disconnected.append(QStringLiteral("User: %1, connected to %2").arg(user.toHtmlEscaped(), mount));
            }
        }
        // The pointer is tested again because the disconnection above may have ended the client.
        // This check does not depend on the end date, so an account can be subject to both limits.
        if (c && m_server.accountReview()->hasUseTimeRestriction(index))
            m_server.accountReview()->checkUseTime(index, c);
    }
    // A single disconnection has already been logged in the loop; the summary is added only from
    // two upwards.
    if (disconnected.size() > 1)
        m_server.log(QStringLiteral("<font color=red><b>NOTE:</b></font> Multiple Connect Time Disconnects Just Occurred:<br>"
                           "&nbsp;&nbsp;%1<br>")
                .arg(disconnected.join(QStringLiteral("<br>&nbsp;&nbsp;"))),
            4);
}

// Accepting is paused before anything else, so the table build and the client checks run with the
// listeners held. The run is recorded ahead of the backup and the RINEX conversion, so those two
// do not shift the recorded time.
void PeriodicTasks::do5MinuteTasks(const QDateTime &now)
{
    pauseForTask(QStringLiteral("5m tasks"));
    m_server.memory().refreshMemoryRecord(&m_server.memory().samples().minute);
    if (m_server.casterTable()) {
        m_server.casterTable()->setPendingEntries(true);
        m_server.casterTable()->buildRev1Table(0);
        m_server.casterTable()->buildRev2Table(0);
    }

    // Idle clients: the last activity is the last request handled or data
    // written, on the monotonic clock, so a step of the wall clock idles no one.
    const qint64 nowMonotonic = m_server.nowMs();
    const QVector<QPointer<CasterConnection>> clients = m_server.clients().list();
    for (const QPointer<CasterConnection> &c : clients) {
        if (!c || c->isPushInSource())
            continue;
        const qint64 last = c->lastActivityMs();
        // A negative time means no activity has been recorded, and such a client is left alone.
        // Otherwise the limit must be exceeded: last activity at 100000 and a clock of 300000
        // leave the client on, 300001 removes it. The test happens only when this task runs, so
        // the actual idle time can be several minutes longer than the limit.
        if (last >= 0 && nowMonotonic - last > kIdleClientMs)
            c->setDisconnect(QStringLiteral("removed at 5min tasks"), true);
    }

    checkTimeRestrictedClients(now);
    if (WebSessions *sessions = m_server.webSessions())
        sessions->purge();
    m_server.stores().saveChangedCustomers();
    if (m_server.accountReview())
        m_server.accountReview()->updateUserDetails();

    StreamSlotRegistry *reg = m_server.slotKeeper().slotRegistry();
    bool cleared = false, anyVerbose = false;
    for (NearestView *near : reg->nearStreams()) {
        anyVerbose = anyVerbose || near->getVerboseReports();
        // The threshold lies 300 ms above five minutes, so a pool in use for just one task
        // interval is normally left until the next run. Emptying the not-used list gives all bases
        // on it a new chance at once, whatever they failed on.
        if (near->isActive() && near->poolUseTimeMs() > 300300 && near->getNotUsedPoolCount() > 0) {
            near->clearNotUsedPool();
            cleared = true;
        }
    }
    // One message covers all views. It needs one view that was cleared and one that is verbose,
    // and these need not be the same view.
    if (cleared && anyVerbose)
        m_server.log(QStringLiteral("NEAR Management; Any Non-used Near Stream Pool members will now be reevaluated for possible "
                           "use."),
            6);

    m_server.restartStalledParsing();
    // A shown viewer's map tab gets fresh markers; a hidden one stays hidden.
    if (m_server.helpViewer())
        m_server.helpViewer()->refreshMapTab(QStringLiteral("Caster Map"));
    for (const QString &name : m_server.settings().autoReParsingList())
        forceParseOverride(name);

    AppSettings *settings = AppSettings::instance();
    settings->setMisc(QStringLiteral("ltimeClnt"), m_server.counters().lifetimeConnectionsTotal());
    settings->setMisc(QStringLiteral("ltimeIn"), m_server.counters().lifetimeBytesInTotal());
    settings->setMisc(QStringLiteral("ltimeOut"), m_server.counters().lifetimeBytesOutTotal());

    // New run-count lines are appended; after four hours the whole file is
    // rewritten, which also sorts the appended lines in.
    if (RunCounts *counts = m_server.runCounts(); counts && counts->isInitialised()) {
        if (counts->secsSinceFileWrite() > 14400)
            counts->writeFile();
        else
            counts->appendData();
    }

    // The minute task measures from this record when it decides whether the first caster tables
    // are due.
    m_server.scheduler().recordTaskRun(TaskScheduler::Task5Minute);
    if (m_server.backupStatus())
        m_server.backupStatus()->runIfDue(now);

    // The timed RINEX conversion: the paths come from the settings only.
    const bool runRinex = settings->getSwitch(QStringLiteral("Log"), QStringLiteral("runRINEX"), false);
    // The rate is in seconds and is four hours unless the settings say otherwise.
    const int rinexRate = settings->getLog(QStringLiteral("RINEXrunRate"), 14400).toInt();
    if (runRinex) {
        RinexRunner *rinex = m_server.rinexRunner();
        const qint64 since = rinex->secondsSinceLastRun();
        // A negative age means there has been no run yet, so the conversion starts at once. A run
        // still in progress is never doubled. With a rate of 14400, an age of 14399 waits for the
        // next five-minute task, so runs start on that task's rhythm and not to the second.
        if (!rinex->isRunning() && (since < 0 || since >= rinexRate))
            rinex->runNow(settings->getLog(QStringLiteral("RINEXinputPath"), QString()).toString(),
                          settings->getLog(QStringLiteral("RINEXoutputPath"), QString()).toString(),
                          settings->getLog(QStringLiteral("RINEXsctriptPath"), QString()).toString(), false, rinexRate);
    }
}

void PeriodicTasks::do15MinuteTasks(const QDateTime &now)
{
    Q_UNUSED(now);
    pauseForTask(QStringLiteral("15m tasks"));
    // The scheduler hands out its stored record by reference, so taking the address refreshes that
    // record and not a temporary copy.
    m_server.memory().refreshMemoryRecord(&m_server.scheduler().memorySample(15));
    m_server.scheduler().recordTaskRun(TaskScheduler::Task15Minute);
}

void PeriodicTasks::do4HourTasks(const QDateTime &now)
{
    m_server.log(QStringLiteral("in do4HourTasks()"), 2);
    pauseForTask(QStringLiteral("4h tasks"));
    if (m_server.console())
        m_server.console()->trimEntries();
    m_server.memory().dataFolderSize(false);
    // Counted up before the message is built, so the ordinal in the log names the pass that is
    // about to start.
    ++m_timeReviewCount;
    m_server.log(QStringLiteral("Reviewing  <font color=blue><b>%L1</b></font> User Accounts for any with expiring time "
                       "restrictions. [%2 run at %3 (local time)]")
            .arg(m_server.accountStore() ? m_server.accountStore()->getUserCount() : 0)
            .arg(ordinalText(m_timeReviewCount), now.toLocalTime().toString(QStringLiteral("ddd 'at' hh:mm ap"))),
        4);
    m_server.reports().reviewTimeRestrictedUsers(nullptr); // sends the reminders; the report is not kept
    m_server.scheduler().recordTaskRun(TaskScheduler::Task4Hour);
    // Emitted after the run has been recorded, so a directly connected receiver already sees this
    // run as done. Such receivers also finish before this method returns.
    emit m_server.fourHourTasksRan();
}

// The age is in seconds and sets how old entries must be to be purged; zero or less selects the
// default. The flag is handed on unchanged to both purges.
void PeriodicTasks::do12HourTasks(const QDateTime &now, long age, bool flag)
{
    Q_UNUSED(now);
    m_server.log(QStringLiteral("in do12HourTasks()"), 2);
    pauseForTask(QStringLiteral("12h tasks"));
    // Called once before and once after the clean-up, so the two log entries show what the purge
    // did to the table.
    auto tableReport = [this]() {
        if (!m_server.casterTable())
            return;
        QString text;
        m_server.casterTable()->memoryReport(&text, true);
        m_server.log(QStringLiteral("Current Entries in Caster Table pMntPts=%L1, in streamNames=%L2")
                .arg(m_server.casterTable()->mountPtCount())
                .arg(m_server.casterTable()->mountPtNames(0, false).size()),
            2);
    };
    tableReport();
    m_server.memory().refreshMemoryRecord(&m_server.memory().samples().twelveHour);
    // The default of 259200 seconds is three days. Widening to 64 bits here matters for the
    // multiplication below, where 30 days in milliseconds, 2592000000, no longer fit a signed
    // 32-bit number.
    const qint64 purgeAge = age > 0 ? qint64(age) : 259200;
    m_server.purgeIPlists(purgeAge, false, flag);
    // This purge takes milliseconds, while purgeIPlists above takes the age as it is: 259200
    // becomes 259200000.
    if (m_server.casterTable())
        m_server.casterTable()->purgeStalePriorMountPts(purgeAge * 1000, flag);
    // A full write, not an append, so the file is also rewritten in order at this point.
    if (RunCounts *counts = m_server.runCounts(); counts && counts->isInitialised())
        counts->writeFile();
    m_server.scheduler().recordTaskRun(TaskScheduler::Task12Hour);
    m_server.log(QStringLiteral("Bi-daily clean up completed (%1 local time).")
            .arg(m_server.clock()->nowUtc().toLocalTime().toString(QStringLiteral("ddd HH:mm:ss"))),
        6);
    // Old data files expire here too, so a server without an operator who
    // opens the data file dialog does not fill its disk.
    DataFileList(DataFileList::listFileIn(m_server.dataFilePath()), m_server.console(), QStringLiteral("LOG"),
                 QStringLiteral("LOG"), false)
        .expireFiles(AppSettings::instance()->groupSnapshot(QStringLiteral("Log")), now.toUTC().date());
    tableReport();
}

StreamSlot *PeriodicTasks::relayByStreamName(const QString &name) const
{
    // The registry may not exist yet, in which case there is no relay to find and the result is
    // null.
    return m_server.slotKeeper().existingSlotRegistry() ? m_server.slotKeeper().existingSlotRegistry()->relayByStreamName(name) : nullptr;
}

// Tries a relay of this name first and then a push-in slot, and resets the first that has been up
// for more than three minutes. A younger stream is left alone, so one that has just connected
// keeps its own parse state. False means that nothing was reset; the five-minute task ignores this
// and tries again at its next run.
bool PeriodicTasks::forceParseOverride(const QString &name)
{
    // Both callers have tested processStream before using this, and it relies on that.
    auto reset = [this](StreamSlot *s, const char *format) {
        ProcessStreamView *p = s->processStream();
        // Read before the reset, because resetConnectionStats comes before the count is written
        // back. The old value plus one is then stored, so a slot at 4 continues at 5 while the log
        // shows 4.
        const int count = s->connectionCount();
        m_server.log(QString::fromLatin1(format)
                .arg(p->getMountPt() ? p->getMountPt()->displayName(false).toHtmlEscaped() : QString(),
                     p->isParsing() ? QStringLiteral("ACTIVE") : QStringLiteral("Off"))
                .arg(count),
            4);
        s->forceParsing();
        s->resetConnectionStats();
        s->setConnectionCount(count + 1);
        return true;
    };
    StreamSlot *relay = relayByStreamName(name);
    if (relay && relay->processStream() && relay->processStream()->getUpTimeMs() > 180000)
        return reset(relay, "Forced ON override, reset parse state for <b>%1</b> was: <b>%2</b>, %3");
    StreamSlot *push = m_server.slotKeeper().existingSlotRegistry() ? m_server.slotKeeper().existingSlotRegistry()->byName(StreamSlotRegistry::PushIn, name) : nullptr;
    // Also reached when a relay of this name exists but is too young, so a push-in slot with the
    // same name can still be reset.
    if (push && push->processStream() && push->processStream()->getUpTimeMs() > 180000)
        return reset(push, "Forced ON override, Parse state for %1 was: <b>%2</b>, %3");
    return false;
}

// Makes relays that are waiting to reconnect try at once. Relays in other states are not touched,
// so a working connection is not disturbed.
void PeriodicTasks::forceEarlyReconnect()
{
    int forced = 0;
    // Taken as a copy, so the loop does not depend on the registry's list staying the same while
    // connections are retried.
    const QVector<StreamSlot *> relays = m_server.slotKeeper().slotRegistry()->list(StreamSlotRegistry::Relay);
    for (StreamSlot *s : relays) {
        if (s->connectionState() != StreamSlot::Reconnecting)
            continue;
        m_server.log(QStringLiteral("Stream [#%1] <b>%2</b>, forced early reconnect.")
                .arg(s->slotMountPt()->slotLabel().toHtmlEscaped(), s->slotMountPt()->displayName(false).toHtmlEscaped()),
            2);
        s->retryConnectLogic();
        ++forced;
    }
    // A single relay has its own line already, so the total appears only from two upwards.
    if (forced > 1)
        m_server.log(QStringLiteral("&nbsp;&nbsp;&nbsp; %1 Pending streams were forced to early reconnect.").arg(forced), 2);
}

// Counts how often a number occurs over all slot kinds and the push-in reservations. The holder
// asking about its own number is included, so 1 means unique and anything above is a conflict. A
// missing registry or reservation list adds nothing.
int PeriodicTasks::countBaseNumberUses(int number) const
{
    int n = 0;
    if (m_server.slotKeeper().existingSlotRegistry()) {
        for (int k = 0; k < StreamSlotRegistry::KindCount; ++k) {
            for (StreamSlot *s : m_server.slotKeeper().existingSlotRegistry()->list(StreamSlotRegistry::Kind(k))) {
                if (s->slotMountPt()->baseNumber() == number)
                    ++n;
                // A slot can add two to the count, once for its own mount point and once for its
                // target, which may be null.
                if (s->targetMountPt() && s->targetMountPt()->baseNumber() == number)
                    ++n;
            }
        }
    }
    if (m_server.reservations()) {
        for (int i = 0; i < m_server.reservations()->getCount(); ++i) {
            if (m_server.reservations()->reservationAt(i).baseNum.toInt() == number)
                ++n;
        }
    }
    return n;
}

int PeriodicTasks::highestBaseNumber() const
{
    // The search starts at 100, so a caster without streams or with only lower numbers still
    // yields 100.
    int high = 100;
    if (m_server.slotKeeper().existingSlotRegistry()) {
        for (int k = 0; k < StreamSlotRegistry::KindCount; ++k) {
            for (StreamSlot *s : m_server.slotKeeper().existingSlotRegistry()->list(StreamSlotRegistry::Kind(k)))
                high = qMax(high, s->slotMountPt()->baseNumber());
        }
    }
    if (m_server.reservations()) {
        // Reservations keep the number as text; text that is not a number converts to 0 and cannot
        // raise the result.
        for (int i = 0; i < m_server.reservations()->getCount(); ++i)
            high = qMax(high, m_server.reservations()->reservationAt(i).baseNum.toInt());
    }
    return high;
}

// Removes duplicate base numbers in two stages: the counter is first lifted past the highest
// number in use, then each holder with a shared number gets a fresh one. The order is essential,
// because a counter lagging behind could hand out a number that is already taken. True means that
// at least one conflict was resolved.
bool PeriodicTasks::checkBaseNumbers(bool)
{
    bool changed = false;
    const int high = highestBaseNumber();
    // With a highest number of 150 and a counter at 120, the counter moves to 151. If the two are
    // equal nothing changes.
    if (high > m_server.counters().lastBaseNumber()) {
        const int old = m_server.counters().lastBaseNumber();
        m_server.counters().setLastBaseNumber(high + 1);
        m_server.log(QStringLiteral("<b><font color=blue>NOTE:</font></b> The last saved base index number <b>%1</b> has been "
                           "changed to <b>%2</b>")
                .arg(old)
                .arg(m_server.counters().lastBaseNumber()),
            2);
    }
    const char *const note = "<b><font color=blue>NOTE:</font></b> The %1 <b>%2</b> had an indexing conflict. Changed "
                             "from %3 to now be %4,<br>&nbsp;&nbsp; Any other stream that used this as an input for "
                             "ZIDE may need to be edited.";
    struct Pass
    {
        StreamSlotRegistry::Kind kind;
        const char *words;
    };
    // The order decides who keeps a shared number, as the one visited first gives it up. If a
    // serial and a NEAR stream both hold 105, the serial stream sees a count of 2 and is
    // renumbered; when the NEAR stream's turn comes the count is 1 and it keeps 105.
    const Pass passes[] = {{StreamSlotRegistry::Serial, "Serial stream"},
                           {StreamSlotRegistry::Relay, "Remote-Relay stream"},
                           {StreamSlotRegistry::PushIn, "PUSH_In stream"},
                           {StreamSlotRegistry::RawTcp, "RAW TCP/IP stream"},
                           {StreamSlotRegistry::PushOut, "PUSH_Out stream"},
                           {StreamSlotRegistry::Near, "NEAR stream"}};
    StreamSlotRegistry *reg = m_server.slotKeeper().slotRegistry();
    for (const Pass &pass : passes) {
        // Reservations are not slots and have no pass of their own; they are handled once, just
        // before the raw TCP slots and after the push-in slots.
        if (pass.kind == StreamSlotRegistry::RawTcp && m_server.reservations()) {
            for (int i = 0; i < m_server.reservations()->getCount(); ++i) {
                int number = m_server.reservations()->reservationAt(i).baseNum.toInt();
                // Empty or non-numeric text also reads as 0, so such a reservation gets a number
                // first and then goes through the same conflict test as the others.
                if (number == 0) {
                    number = m_server.counters().nextBaseNumber();
                    m_server.reservations()->setBaseNumAt(i, number);
                }
                if (countBaseNumberUses(number) > 1) {
                    // Here now is the replacement base number, not a time.
                    const int now = m_server.counters().nextBaseNumber();
                    m_server.reservations()->setBaseNumAt(i, now);
                    changed = true;
                    m_server.log(QString::fromLatin1(note)
                            .arg(QStringLiteral("PUSH_In reservation"),
                                 m_server.reservations()->reservationAt(i).mountPt.toHtmlEscaped())
                            .arg(number)
                            .arg(now),
                        2);
                }
            }
        }
        for (int i = 0; i < reg->count(pass.kind); ++i) {
            MountPt *mp = reg->at(pass.kind, i)->slotMountPt();
            const int old = mp->baseNumber();
            // A record without a number (a push-out's own) conflicts with nothing.
            if (old < 1 || countBaseNumberUses(old) <= 1)
                continue;
            mp->setBaseNumber(m_server.counters().nextBaseNumber());
            changed = true;
            // The new number is read back from the counter, so no other number may be drawn
            // between the assignment above and this message.
            m_server.log(QString::fromLatin1(note)
                    .arg(QString::fromLatin1(pass.words), mp->displayName(false).toHtmlEscaped())
                    .arg(old)
                    .arg(m_server.counters().lastBaseNumber()),
                2);
        }
    }
    // Stored on each call, with or without a conflict, because the counter may have been raised or
    // drawn from along the way.
    AppSettings::instance()->setMisc(QStringLiteral("lastBaseNum"), m_server.counters().lastBaseNumber());
    return changed;
}

QString PeriodicTasks::siteLink(const QString &address, bool addSlash) const
{
    if (addSlash && !address.endsWith(QLatin1Char('/')))
        return address + QLatin1Char('/');
    return address;
}

// Works as a two-step switch. A first call opens the pages that suit the present setup and starts
// the prompt timer for 30 seconds; a call while the state is above 0 only stops the timer and
// returns to the start. The state and timer are set even when no page could be opened.
void PeriodicTasks::doNewUserPrompts()
{
    if (m_promptState > 0) {
        m_promptState = 0;
        m_server.promptTimer()->stop();
        return;
    }
    // The help pages live on a site the operator names; only https opens.
    const QString site = AppSettings::instance()->getMisc(QStringLiteral("helpSiteUrl"), QString()).toString().trimmed();
    const QUrl base(site);
    const bool canOpen = m_server.helpViewer() && !site.isEmpty() && base.isValid() && base.scheme() == QLatin1String("https");
    // When the site or the viewer does not qualify, each request below is silently dropped. The
    // paths begin with a slash, which is why siteLink is asked not to add one.
    auto open = [&](const QString &title, const char *path) {
        if (canOpen)
            m_server.helpViewer()->openPage(title, QUrl(siteLink(site, false) + QLatin1String(path)));
    };
    // The first start shows the welcome page alone, starts 2 to 99 show pages for whatever still
    // looks unconfigured, and from 100 onwards nothing is opened.
    if (m_server.settings().startCount() < 2) {
        open(QStringLiteral("Welcome"), "/newusers/welcome.html");
    } else if (m_server.settings().startCount() < 100) {
        // A loopback address as the advertised one is taken as a sign that the caster has not been
        // set up for outside use.
        const bool casterSetup = m_server.listeners().advertisedAddress(0) == QLatin1String("127.0.0.1");
        const bool baseSetup = m_server.counters().relaySlotCounter() <= 4 && m_server.counters().pushInConnectionCount() == 0 && m_server.counters().serialSlotCounter() == 0
            && (!m_server.reservations() || m_server.reservations()->getCount() == 0);
        const bool welcome = casterSetup || baseSetup || m_server.counters().connectionCount() == 0;
        if (welcome)
            open(QStringLiteral("Welcome"), "/newusers/welcome.html");
        if (casterSetup)
            open(QStringLiteral("Caster Setup"), "/newusers/caster_setup.html");
        if (baseSetup)
            open(QStringLiteral("Base Station Setup"), "/newusers/base_setup.html");
        if (m_server.counters().connectionCount() == 0)
            open(QStringLiteral("User Setup"), "/newusers/user_setup.html");
        open(QStringLiteral("Other Topics"), "/newusers/other_topics.html");
        // Requested a second time so that the welcome page is the last one opened after the topic
        // pages.
        if (welcome)
            open(QStringLiteral("Welcome"), "/newusers/welcome.html");
    }
    m_promptState = 1;
    m_server.promptTimer()->start(30000);
}

// Queues a reminder to the owner of an account about to expire. The return value tells only
// whether the mail was queued; whether it was accepted arrives later through the callback. The
// early exits return false without calling it, so a caller must not wait for the callback after
// those.
bool PeriodicTasks::sendAccountExpiryNotice(int index, int hoursLeft, const QDateTime &end,
                                            std::function<void(bool accepted)> accepted)
{
    // The server's own customer directory is preferred, with the one of the accounts host as the
    // fallback; the test below covers the case that both are null.
    CustomerDirectory *directory = m_server.customerDirectory() ? m_server.customerDirectory() : m_server.accountsHost().customers();
    UserAccountStore *store = m_server.accountStore();
    if (!store || index < 0 || index >= store->getUserCount() || !directory)
        return false;
    const QString user = store->getUserNameAt(index);
    const QString hours = hoursText(hoursLeft);
    CustomerContact customer;
    if (!directory->findCustomer(store->getOwnerAt(index), &customer)) {
        m_server.log(QStringLiteral("<font color=red><b>WARNING:</b></font> The user account <b>%1</b>, will not be able to "
                           "connect in another <b>%2</b> due to a Time restriction.<br>&nbsp;&nbsp;ERROR: But there is "
                           "no owner data assigned to it. &nbsp;&nbsp;Unable to send a warning email to the owner.<br>")
                .arg(user.toHtmlEscaped(), hours),
            4);
        return false;
    }
    if (!isValidEmail(customer.primaryEmail)) {
        m_server.log(QStringLiteral("<font color=red><b>WARNING:</b></font> The user account <b>%1</b>, will not be able to "
                           "connect in another <b>%2</b> due to a Time restriction.<br>&nbsp;&nbsp;Unable to send a "
                           "warning email to the user %3 because of a <b>invalid email</b> [%4].<br>")
                .arg(user.toHtmlEscaped(), hours, customer.fullName.toHtmlEscaped(), customer.primaryEmail.toHtmlEscaped()),
            4);
        return false;
    }
    if (!m_server.mailer()) {
        m_server.log(QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to create eMail handler."), 4);
        return false;
    }
    // A first listener named Prime is treated as having no name of its own, so the mail shows an
    // empty name instead.
    const QString casterName = m_server.listeners().listenerEntry(0).name == QLatin1String("Prime") ? QString() : m_server.listeners().listenerEntry(0).name;
    // The reference at the end uses the mail count as it stood before this mail, since the count
    // goes up only after queuing.
    const QString lead =
        QStringLiteral("<font color=blue><b>Note:</b></font> Your User Account registration on the NTRIP Caster "
                       "<b>%1</b> <br>located at %2 will expire in about <b>%3</b>.<br>Caster access will lapse at: "
                       "<b>%4</b> <br>Please contact us to renew your license and avoid any service interruption.<br>"
                       "<small>[Ref#-%5-%6]</small>")
            .arg(casterName.toHtmlEscaped(), m_server.listeners().publicAddressText(0).toHtmlEscaped(), hours,
                 end.toString(QStringLiteral("dddd MMMM dd yyyy 'at' hh:mm A t")),
                 m_server.settings().installId() + QLatin1Char('/') + QSysInfo::machineHostName().toHtmlEscaped())
            .arg(m_mailCount);
    const QString tail = QStringLiteral("<br>You can reach us at:<br>&nbsp;&nbsp;&nbsp;<b>%1</b> &nbsp;&nbsp;&nbsp; %2<br>"
                                        "&nbsp;&nbsp;&nbsp;email:&nbsp; %3<br>&nbsp;&nbsp;&nbsp;Phone:&nbsp; %4<br>"
                                        "&nbsp;&nbsp;&nbsp;Please contact us soon to renew your license.<br>")
                             .arg(m_server.settings().operatorName().toHtmlEscaped(), m_server.settings().operatorWebPage().toHtmlEscaped(),
                                  m_server.settings().operatorEmail().toHtmlEscaped(), m_server.settings().operatorPhone().toHtmlEscaped());
    // The summary never shows the password.
    const QString body =
        lead + store->getUserSummaryHtml(index, nullptr, true, true, false, true, false, nullptr) + tail;
    // One template serves two log entries, the queue result below and the delivery result in the
    // callback; only the third placeholder differs in wording.
    const QString what = QStringLiteral("<font color=blue><b>NOTE:</b></font> The user account <b>%1</b>, will not be "
                                        "able to connect in another <font color=red><b>%2</b></font> due to a Time "
                                        "restriction.<br>&nbsp;&nbsp;A reminder email %3 the owner <font color=blue><b>%4"
                                        "</b></font> at <font color=green><b>&lt;%5&gt;</b></font> to renew the account.<br>");
    const QString userText = user.toHtmlEscaped();
    const QString owner = customer.fullName.toHtmlEscaped();
    const QString address = customer.primaryEmail.toHtmlEscaped();
    // The delivery result can arrive after this method has returned, so the callback holds its own
    // copies of the texts and a guarded pointer that becomes null if the server is destroyed.
    QPointer<TheServer> server(&m_server);
    const bool sent = m_server.mailer()->sendMailReported(
        customer.primaryEmail, customer.fullName, QStringLiteral("NTRIP User Account: %1 Expiring").arg(user), body, true,
        store->emCCadmin(), [server, what, userText, hours, owner, address, accepted](bool ok, const QString &why) {
            if (server)
                server->log(what.arg(userText, hours,
                                     ok ? QStringLiteral("has been sent to")
                                        : QStringLiteral("could not be sent (%1; it is tried again at the next "
                                                         "review) to")
                                              .arg(why.toHtmlEscaped()),
                                     owner, address),
                            4);
            // Runs even when the server is gone. The test is needed because calling an empty
            // std::function throws.
            if (accepted)
                accepted(ok);
        });
    // Only queued mails count, so a failed attempt leaves the reference number free for the next
    // one.
    if (sent)
        ++m_mailCount;
    m_server.log(what.arg(userText, hours,
                          sent ? QStringLiteral("has been queued for") : QStringLiteral("could not be queued for"),
                          owner, address),
                 4);
    return sent;
}
