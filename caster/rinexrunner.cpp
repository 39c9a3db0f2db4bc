/*
 * Runs an external batch program on an input and an output folder and passes its output and its
 * end to the console. runNow checks the paths, the rate and a run still in progress, starts the
 * process and returns at once; the rest happens in the handlers connected there. A normal end and
 * a failed start both clear m_process, so the next run builds a fresh process with fresh
 * connections. m_lastRunMs serves both the rate check and the elapsed times in the messages.
 */
#include "caster/rinexrunner.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/timetexts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

RinexRunner::RinexRunner(Console *console, Clock *clock, QObject *parent)
    : QObject(parent), m_console(console), m_clock(clock ? clock : Clock::instance())
{
}

RinexRunner::~RinexRunner()
{
    if (m_process) {
        // Disconnected before the kill, so the end of the process does not call handlers on an
        // object being destroyed. The wait blocks for at most two seconds.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

void RinexRunner::log(const QString &text, int level, int type)
{
    if (m_console)
        m_console->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), text, false, level, type);
}

qint64 RinexRunner::secondsSinceLastRun() const
{
    // A negative m_lastRunMs means no run yet and gives -1. Milliseconds are cut to whole seconds:
    // 59999 ms gives 59.
    return m_lastRunMs < 0 ? -1 : (m_clock->monotonicMs() - m_lastRunMs) / 1000;
}

QString RinexRunner::elapsedText() const
{
    return shortDurationText(int(qMax<qint64>(0, secondsSinceLastRun())));
}

bool RinexRunner::runNow(const QString &inputPath, const QString &outputPath, const QString &scriptPath, bool force,
                         int rateSeconds)
{
    log(QStringLiteral("Start running RINEX batch processing..."), 4);
    if (inputPath.isEmpty() || !QFileInfo(inputPath).isDir()) {
        log(QStringLiteral("   ...Aborting RINEX; no valid input folder was found."), 4);
        return false;
    }
    if (outputPath.isEmpty() || !QFileInfo(outputPath).isDir()) {
        log(QStringLiteral("   ...Aborting RINEX; no valid output folder was found."), 4);
        return false;
    }
    if (scriptPath.isEmpty() || !QFileInfo(scriptPath).isFile()) {
        log(QStringLiteral("   ...Aborting RINEX; no batch script or prgram was found to run."), 4);
        return false;
    }
    // With a rate of 3600, a run 3599.9 s after the last counts as 3599 and is refused. The first
    // run is not held back, and force skips only this check, not the one below.
    if (!force && m_lastRunMs >= 0 && secondsSinceLastRun() < rateSeconds)
        return false;
    if (m_process && m_process->state() != QProcess::NotRunning)
        return false; // one run at a time
    if (!m_process) {
        m_process = new QProcess(this);
        connect(m_process, &QProcess::started, this, [this]() {
            log(QStringLiteral("The external process has started (<b>%1</b> elsapsed).").arg(elapsedText()), 6);
        });
        connect(m_process, &QProcess::readyReadStandardOutput, this, [this]() {
            if (!m_process)
                return;
            // Escaped before the line ends become <br>, so markup in the program's output shows as
            // text while the breaks still work. Both values go into one arg call, so a "%1" in the
            // output is not taken for a place marker.
            QString text = QString::fromLocal8Bit(m_process->readAllStandardOutput()).toHtmlEscaped();
            text.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
            log(QStringLiteral("Batch jpb processing update...(<b>%1</b> elsapsed)<br>%2").arg(elapsedText(), text), 4);
        });
        connect(m_process, &QProcess::readyReadStandardError, this, [this]() {
            if (!m_process)
                return;
            QString text = QString::fromLocal8Bit(m_process->readAllStandardError()).toHtmlEscaped();
            text.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
            if (!text.isEmpty())
                log(QStringLiteral("Batch jpb processing ERROR...(<b>%1</b> elsapsed)<br>%2").arg(elapsedText(), text),
                    2, 3);
        });
        connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [this](int code, QProcess::ExitStatus status) {
                    const bool crashed = status == QProcess::CrashExit;
                    log(QStringLiteral("The <font color=blue><b>RINEX batch process has finshed</b></font>, ExitCode: "
                                       "<b>%1</b>, Exit Status: <b>%2</b>  (run time: <b>%3</b>)")
                            .arg(code)
                            .arg(crashed ? QStringLiteral("Process Crashed") : QStringLiteral("Normal Exit"),
                                 elapsedText()),
                        2);
                    // The member is cleared before finished is emitted, so a slot may call runNow
                    // again at once. The object is deleted later because its own signal is still
                    // being delivered.
                    QProcess *done = m_process;
                    m_process = nullptr;
                    done->disconnect(this);
                    done->deleteLater();
                    emit finished(code, crashed);
                });
        // A program that cannot be started ends the run too.
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // Only a failed start is handled here, since QProcess emits no finished for it. A
            // crash also raises an error but arrives through finished, and would otherwise be
            // reported twice.
            if (error != QProcess::FailedToStart || !m_process)
                return;
            log(QStringLiteral("   ...RINEX batch program could not be started: %1")
                    .arg(m_process->errorString().toHtmlEscaped()),
                2);
            QProcess *failed = m_process;
            m_process = nullptr;
            failed->disconnect(this);
            failed->deleteLater();
            emit finished(-1, false);
        });
    }
    // Set before the start, so the handlers measure from this run; an attempt that fails to start
    // also counts towards the rate.
    m_lastRunMs = m_clock->monotonicMs();
    // The folders go as separate arguments, so blanks in their names need no quoting. True from
    // runNow means the start was requested; success or failure comes through the signals.
    m_process->start(scriptPath, {inputPath, outputPath}, QIODevice::ReadWrite);
    log(QStringLiteral("End RINEX batch processing..."), 4);
    return true;
}
