/*
 * Works as a small state machine moved by two timers: performCheck() is the regular tick, and
 * m_poll calls continueWork() while a phase is pending. A check counts the caster's copies, judges
 * the settings file, then does nothing more, starts a caster or begins a kill. A kill goes through
 * Terminating and, if something survives, Forcing; finishKill() then starts a caster when the
 * check asked for one, which leads to Settling. Phases and spacing run on the monotonic clock; the
 * wall clock serves the log texts, the jump notes and the file's age.
 */
#include "watchdog/timerhandler.h"

#include "foundation/clock.h"

#include <QLocale>

#include <cstring>

namespace {

// Dates and times in the log keep their numeric form whatever the machine's
// language.
QString formatted(const QDateTime &t, const char *pattern)
{
    return QLocale::c().toString(t, QLatin1String(pattern));
}

} // namespace

TimerHandler::TimerHandler(const Setup &setup, ProcessTools *tools, Clock *clock, QIODevice *console,
                           QObject *parent)
    : QObject(parent)
    , m_setup(setup)
    , m_tools(tools)
    , m_clock(clock)
    , m_log(console)
{
    // Only configured here: enterPhase() starts and stops this timer, so an idle watchdog is not
    // woken every 200 ms.
    m_poll.setInterval(200);
    connect(&m_poll, &QTimer::timeout, this, &TimerHandler::continueWork);
    m_lastCheckMs = m_clock->monotonicMs();

    const QDateTime nowUtc = m_clock->nowUtc();
    const QDateTime local = nowUtc.toLocalTime();
    const QString logPath = WatchdogLog::fileName(m_setup.workingDir, WatchdogLog::weekNumber(nowUtc.date()));
    const WatchdogLog::Opened opened = m_log.open(logPath);
    // Without a log there is nothing to set up further: checks still run,
    // their lines reach the console only, and the settings file is not judged.
    if (opened == WatchdogLog::Opened::Failed)
        return;
    if (opened == WatchdogLog::Opened::Created) {
        writeLogLine(QStringLiteral("# VESK Monitoring log, event log file."));
        writeLogLine(QStringLiteral("# Instance Created %1 (all times local)").arg(formatted(local, "dd.MM.yyyy HH:mm:ss t")));
        writeLogLine(QStringLiteral("#  Used to record VESK NTRIP Caster service restart events."));
        writeLogLine(QStringLiteral("#  VESKserviceMon runs as an application (not a service) and it checks"));
        writeLogLine(QStringLiteral("#  to confirm that veskNTRIP is running on the machine."));
        writeLogLine(QStringLiteral("#  If not running, it will start/restart the program if required."));
        writeLogLine(QStringLiteral("#  This log file is appended to with events, with a new file once a week."));
        writeLogLine(QStringLiteral("#  Questions? - See the caster's README."));
        writeLogLine(QStringLiteral("#  --"));
    }
    writeLogLine(QStringLiteral("  "));
    writeLogLine(QStringLiteral("# "));
    writeLogLine(QStringLiteral("# VESK Monitoring Tool (Rev %1)").arg(revision()));
    writeLogLine(QStringLiteral("# Started at: %1 ")
                     .arg(formatted(local, "'Date:' dd.MM.yyyy '(D.M.Y) at Time:' HH:mm:ss '('t')'")));
    writeLogLine(QStringLiteral("# "));

    m_settings = SettingsFileWatch(m_setup.settingsFile);
    m_settingsKnown = !m_setup.settingsFile.isEmpty();

    // Tested once: a program file added later needs a new start of the watchdog.
    if (!m_tools->programUsable(m_setup.program)) {
        writeLogLine(QStringLiteral("###\r\n\r\n# FATAL ERROR: The VESK NTRIP Caster program was not found, \r\n"
                                    "#  Looking at: %1 \r\n")
                         .arg(m_setup.program));
        writeLogLine(QStringLiteral(" -- Monitoring process now disabled, unable to find VESK."));
        writeLogLine(QStringLiteral(" -- To configure, please place this tool in same folder as VESK."));
        // From here on performCheck() returns before it writes anything, so no further check lines
        // follow the ones above.
        m_monitoringDisabled = true;
    }
}

bool TimerHandler::isMonitoringDisabled() const
{
    return m_monitoringDisabled;
}

bool TimerHandler::isBusy() const
{
    return m_phase != Phase::Idle;
}

int TimerHandler::restartCount() const
{
    return m_restartCount;
}

QString TimerHandler::revision()
{
    return QStringLiteral("1.12 released December 11th, 2024");
}

void TimerHandler::performCheck()
{
    if (m_monitoringDisabled)
        return;
    // A phase whose time is up is ended first, so this tick can still do its check instead of
    // being lost to a phase that m_poll has not moved on yet.
    continueWork();
    if (m_phase != Phase::Idle)
        return;
    checkMainProgram();
    emit lineWritten();
}

QString TimerHandler::checkTime(const QDateTime &local) const
{
    return formatted(local, "'Date:' dd.MM.yyyy 'Time:' HH:mm:ss");
}

// Collects its findings in flags and acts on them last, because beginKill() and startCaster()
// change the phase, the restart count and the restart time that the tests read. The result is true
// when exactly one copy was counted, whatever the settings file then shows; performCheck() does
// not use it.
bool TimerHandler::checkMainProgram()
{
    const WatchdogIntervals &iv = m_setup.intervals;
    const qint64 nowMs = m_clock->monotonicMs();
    const QDateTime nowUtc = m_clock->nowUtc();
    const QDateTime local = nowUtc.toLocalTime();

    // Skipped ticks do not update m_lastCheckMs, so with a 15000 ms interval one skipped tick
    // shows here as about 30000.
    writeLogLine(QStringLiteral("Re-run after %1 mSec, at %2.").arg(nowMs - m_lastCheckMs).arg(checkTime(local)));
    m_lastCheckMs = nowMs;

    // The list that is counted is also the one handed to beginKill(), so the processes judged are
    // the processes signalled.
    const QVector<ProcessTools::Process> copies = m_tools->listCopies();
    const int count = copies.size();
    bool result = false;
    bool restartDue = false;
    bool kill = false;
    // No copy is spared: the whole list is ended, and one new caster is started afterwards if the
    // spacing allows it.
    if (count >= 2) {
        writeLogLine(QStringLiteral("Detected Multiple copies of VESK running (%1)").arg(checkTime(local)));
        kill = true;
        restartDue = true;
    } else if (count == 1) {
        result = true;
        // A caster found already running gets the full grace period, as if it had just been
        // started. m_restartCount stays as it is, so before the first restart this does not make
        // restartTooRecent() hold one back.
        if (m_startupMode) {
            m_restarted = true;
            m_lastRestartMs = nowMs;
            writeLogLine(QStringLiteral("At startup/restart, Detected VESK running (%1)").arg(checkTime(local)));
        }
    } else {
        restartDue = true;
        // "restarted" only in the check that restarts it: a restart held
        // back by the spacing below is said to be delayed instead.
        const bool delayed = restartTooRecent(nowMs);
        if (m_startupMode)
            writeLogLine(QString::fromLatin1(delayed ? "At startup, Detected VESK not running (%1)"
                                                     : "At startup, Detected VESK not running, restarted at %1")
                             .arg(checkTime(local)));
        else
            writeLogLine(QString::fromLatin1(delayed ? "Detected VESK is no longer running, (%1) at %2 (%3 restarts)."
                                                     : "Detected VESK is no longer running, (%1) restarted at %2 (%3 restarts).")
                             .arg(m_restartCount)
                             .arg(checkTime(local))
                             .arg(m_restartCount));
    }

    // The wall clock is watched only to tell the operator; a backward step
    // makes the next check a fresh start.
    bool armStartup = false;
    if (!m_startupMode) {
        // With checks 15 s apart, a clock set back by 20 s gives 15 - 20 = -5 and is reported; set
        // back by 10 s it gives 5 and passes unnoticed. Forward, 600 is still silent and 601 is
        // reported.
        const qint64 diff = m_lastRunUtc.isValid() ? m_lastRunUtc.secsTo(nowUtc) : 0;
        const QString at = formatted(nowUtc, "hh:mm:ss.zzz");
        const QString last = formatted(m_lastRunUtc, "hh:mm:ss.zzz");
        if (diff >= 601) {
            const QString text = QStringLiteral("#  Time has jumped FORWARD (diff: %1 sec) at: %2  Last run: %3\r\n")
                                     .arg(diff)
                                     .arg(at, last);
            writeLogLine(text);
            m_log.writeConsole(text);
            m_log.writeConsole(QStringLiteral("#  Either a daylight saving time change occurred or user has "
                                              "changed the system clock.\r\n"));
        } else if (diff < 0) {
            // Kept in a local until the end of this check. In the next one, a single running copy
            // then has its grace period begun anew, and no jump is looked for.
            armStartup = true;
            const QString text = QStringLiteral("#  Time has moved BACKWARDS (diff: %1 sec) at: %2  Last run: %3\r\n")
                                     .arg(diff)
                                     .arg(at, last);
            writeLogLine(text);
            m_log.writeConsole(text);
            m_log.writeConsole(QStringLiteral("#NOTE: Either a daylight saving time change occurred or user has "
                                              "changed the system clock.\r\n"));
        }
    }
    // Stored in startup mode too, so the first check after it has a time to compare with.
    m_lastRunUtc = nowUtc;

    // The file is looked at on every check, so how long it has stood still
    // is known by the time it is judged.
    if (m_settingsKnown)
        m_settings.observe(nowMs);
    // The age is reported on every check, also while a restart's grace
    // period holds off the judgement.
    const qint64 age = m_settingsKnown && m_settings.exists() ? m_settings.ageSeconds(nowUtc) : 0;
    // With the default 240000 ms, a caster restarted at 100000 is judged only once the clock has
    // passed 340000.
    const bool graceOver = !m_restarted || nowMs - m_lastRestartMs > iv.graceMs;
    if (count == 1 && !restartDue && graceOver && m_settingsKnown && m_settings.exists()) {
        // Old by the wall clock and unchanged by the monotonic one: a forward
        // step of the wall clock alone never ends a working caster.
        const bool stale = age * 1000 > iv.staleMs && m_settings.unchangedForMs(nowMs) > iv.staleMs;
        const QString at = formatted(local, "dd.MM.yyyy HH:mm:ss");
        // With staleMs at 360000, an age of 360 s is just on the limit and not stale; 361 s is,
        // provided the file has also shown no change for more than 360000 ms.
        if (stale) {
            writeLogLine(QStringLiteral("VESK app appears LOCKED UP at: %1, (for %2 sec), restarting (%3) [INI settings]\r\n")
                             .arg(at)
                             .arg(age)
                             .arg(m_restartCount));
            restartDue = true;
            kill = true;
        }
        // The content test only adds its note: the kill above is the one of
        // this check.
        quint16 sum = 0;
        // Reads the file only when its age fell since the last judged check yet is still stale,
        // for example from 500 s to 450 s. A stored checksum of 0 stands for none taken yet, so
        // the first reading only fills m_previousIniChecksum.
        if (stale && m_previousIniAge > age && m_previousIniAge > 0 && m_settings.checksum(&sum)) {
            if (sum == m_previousIniChecksum && m_previousIniChecksum != 0)
                writeLogLine(QStringLiteral("VESK files appear LOCKED UP at: %1, (for %2 sec), restarting (%3).\r\n")
                                 .arg(at)
                                 .arg(age)
                                 .arg(m_restartCount));
            m_previousIniChecksum = sum;
        }
        m_previousIniAge = age;
    }
    writeLogLine(QStringLiteral("State: The INI file is %1 sec old (is stale at %2)").arg(age).arg(iv.staleMs / 1000));

    bool start = false;
    // A due restart may still be held back. Nothing is queued for it: a later check finds the
    // caster missing and decides again.
    if (restartDue) {
        if (restartTooRecent(nowMs))
            writeLogLine(QStringLiteral("  Delayed, restart number %1 still too recent...").arg(m_restartCount));
        else
            start = true;
    }
    // Startup mode lasts for one check unless a backward step arms it again. It is set this late
    // because the tests above still need the old value.
    m_startupMode = armStartup;

    // The kill goes ahead even when `start` is false; finishKill() then returns to Idle, and a
    // later check does the starting.
    if (kill) {
        m_startAfterKill = start;
        beginKill(copies);
    } else if (start) {
        startCaster();
    }
    return result;
}

// Restarts are counted from the last one, so with 70000 ms of spacing a restart at 100000 blocks
// the next until 170000, when the difference is no longer below the limit. While the count is 0
// the first restart is never held back.
bool TimerHandler::restartTooRecent(qint64 nowMs) const
{
    return m_restartCount > 0 && m_restarted && nowMs - m_lastRestartMs < m_setup.intervals.spacingMs;
}

void TimerHandler::beginKill(const QVector<ProcessTools::Process> &copies)
{
    // Targets that could not be signalled stay in the list with their error, because finishKill()
    // reports them as -1.
    m_targets = m_tools->terminate(copies);
    m_forced.clear();
    for (const ProcessTools::KillTarget &t : m_targets) {
        if (t.error != 0)
            writeLogLine(QStringLiteral("  Process %1 cannot be ended by this user (%2); it is left running.")
                             .arg(t.process.pid)
                             .arg(QString::fromLocal8Bit(std::strerror(t.error))));
    }
    // The phase must be set before continueWork(), which acts by it. Calling that at once finishes
    // the kill without waiting for a poll when no signalled target is left running.
    enterPhase(Phase::Terminating, m_clock->monotonicMs() + m_setup.intervals.killGraceMs);
    continueWork();
}

// Does at most one step and returns, so it can be called at any time: by m_poll, by a check, or
// straight from beginKill().
void TimerHandler::continueWork()
{
    const qint64 nowMs = m_clock->monotonicMs();
    const auto survivors = [this]() {
        QVector<ProcessTools::Process> out;
        for (const ProcessTools::KillTarget &t : qAsConst(m_targets)) {
            // A target that refused the signal is left out, since waiting for it would only use up
            // the whole grace.
            if (t.error == 0 && m_tools->isRunning(t.process))
                out.append(t.process);
        }
        return out;
    };
    switch (m_phase) {
    case Phase::Idle:
        break;
    case Phase::Terminating: {
        const QVector<ProcessTools::Process> left = survivors();
        if (left.isEmpty()) {
            finishKill();
            break;
        }
        if (nowMs < m_phaseUntilMs)
            break;
        for (const ProcessTools::Process &p : left) {
            writeLogLine(QStringLiteral("  Process %1 outlived SIGTERM by %2 sec; sending SIGKILL.")
                             .arg(p.pid)
                             .arg(m_setup.intervals.killGraceMs / 1000));
            m_tools->forceKill(p);
            m_forced.append(p.pid);
        }
        // A new caster started beside a copy that is still going would see
        // it and end at once: wait (bounded) until the killed ones are gone.
        enterPhase(Phase::Forcing, nowMs + m_setup.intervals.settleMs);
        // Asked again at once, so a kill that took effect immediately needs no further poll.
        if (survivors().isEmpty())
            finishKill();
        break;
    }
    case Phase::Forcing:
        // The wait ends at the deadline even if a process is still there, so one that will not go
        // cannot block the checks for good.
        if (survivors().isEmpty() || nowMs >= m_phaseUntilMs)
            finishKill();
        break;
    case Phase::Settling:
        if (nowMs >= m_phaseUntilMs)
            enterPhase(Phase::Idle, 0);
        break;
    }
}

// Ends a kill on each path. The codes are written before the lists are cleared, because m_forced
// decides between 0 and 9; descendants get no line of their own.
void TimerHandler::finishKill()
{
    for (const ProcessTools::KillTarget &t : qAsConst(m_targets)) {
        if (!t.isCopy)
            continue;
        // 0: ended on SIGTERM; 9: needed SIGKILL; -1: could not be signalled.
        const int code = t.error != 0 ? -1 : (m_forced.contains(t.process.pid) ? 9 : 0);
        writeLogLine(QStringLiteral("Process Kill/Restart returned %1").arg(code));
    }
    m_targets.clear();
    m_forced.clear();
    if (m_startAfterKill) {
        // Cleared before the start, so the request is used up once.
        m_startAfterKill = false;
        startCaster();
    } else {
        enterPhase(Phase::Idle, 0);
    }
}

void TimerHandler::startCaster()
{
    // Counts attempts, not successes: a failed start also raises the count, sets the restart time
    // and enters Settling, so a program that will not start is retried at the spacing and not on
    // each check.
    ++m_restartCount;
    const qint64 nowMs = m_clock->monotonicMs();
    m_restarted = true;
    m_lastRestartMs = nowMs;
    QString error;
    if (m_tools->startCaster(m_setup.program, m_setup.workingDir, &error) > 0)
        veskStarted();
    else
        writeLogLine(QStringLiteral("  The VESK application could not be started: %1").arg(error));
    enterPhase(Phase::Settling, nowMs + m_setup.intervals.settleMs);
}

void TimerHandler::veskStarted()
{
    writeLogLine(QStringLiteral("VESK application process was restarted... (%1)").arg(m_restartCount));
}

// Must come last, as lines written after the close reach the console only. A pending kill is not
// carried on here.
void TimerHandler::lastGasp()
{
    writeLogLine(QStringLiteral("# Monitoring service was stopped at: %1")
                     .arg(formatted(m_clock->nowUtc().toLocalTime(), "dd.MM.yyyy 'at' HH:mm:ss")));
    writeLogLine(QStringLiteral("# "));
    m_log.close();
}

// The one place that changes m_phase, which keeps m_poll running exactly while a phase other than
// Idle is set. The deadline is a monotonic time; Idle has none and passes 0.
void TimerHandler::enterPhase(Phase phase, qint64 untilMs)
{
    m_phase = phase;
    m_phaseUntilMs = untilMs;
    if (phase == Phase::Idle)
        m_poll.stop();
    else if (!m_poll.isActive())
        m_poll.start();
}

bool TimerHandler::writeLogLine(const QString &text)
{
    return m_log.writeLine(text);
}
