/*
 * Starts an outside program as a child process and follows it through signals: runNow checks the
 * conditions, starts the process and returns without waiting, while output, end and errors arrive
 * in the connected handlers. A non-null m_process marks a run under way; the end and error
 * handlers both clear it before they emit finished, so a listener may call runNow again from
 * there. m_lastRunMs serves both the interval between runs and the elapsed times shown on the
 * console.
 */
#include "caster/sources/rinexrunner.h"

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
    // Disconnected first, so that killing the program cannot call the handlers or emit finished
    // while this object is being destroyed. The wait gives the killed program up to 2 seconds to
    // end before the child QProcess is deleted.
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

// The program's first output can be read in the same pass as the notice
// that it started, and before it: the start is announced once, first.
void RinexRunner::announceStart()
{
    if (m_startAnnounced)
        return;
    m_startAnnounced = true;
    // Moves the time set by runNow to the moment the program is seen running, so elapsed times and
    // the interval count from here.
    m_lastRunMs = m_clock->monotonicMs();
    log(QStringLiteral("The external process has started (<b>%1</b> elsapsed).").arg(elapsedText()), 6, 0, true);
}

void RinexRunner::log(const QString &text, int level, int type, bool fromProgram)
{
    // What the program itself reports is marked as its own.
    const QString owner = fromProgram ? QStringLiteral("RINEX") : QStringLiteral("SYS");
    if (m_console)
        m_console->addEntry(owner, owner, text, false, level, type);
}

QString RinexRunner::outputText(const QByteArray &bytes)
{
    // Escaping comes first, or it would turn the inserted breaks into visible text. The
    // two-character line end is replaced before the single one, or its carriage return would stay
    // behind.
    QString text = QString::fromLocal8Bit(bytes).toHtmlEscaped();
    text.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return text;
}

qint64 RinexRunner::secondsSinceLastRun() const
{
    // Whole seconds, rounded down: 1999 ms gives 1.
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
    // The checked file itself runs: a bare name is never looked up in PATH.
    const QString program = QFileInfo(scriptPath).absoluteFilePath();
    if (scriptPath.isEmpty() || !QFileInfo(scriptPath).isFile()) {
        log(QStringLiteral("   ...Aborting RINEX; no batch script or prgram was found to run."), 4);
        return false;
    }
    // force lifts only this interval, not the path checks above or the rule of one run at a time.
    // With rateSeconds 3600, a call after 3599 s is turned down and one after 3600 s goes on.
    if (!force && m_lastRunMs >= 0 && secondsSinceLastRun() < rateSeconds)
        return false;
    if (m_process && m_process->state() != QProcess::NotRunning)
        return false; // one run at a time
    if (!m_process) {
        m_process = new QProcess(this);
        connect(m_process, &QProcess::started, this, &RinexRunner::announceStart);
        connect(m_process, &QProcess::readyReadStandardOutput, this, [this]() {
            if (!m_process)
                return;
            announceStart();
            const QString text = outputText(m_process->readAllStandardOutput());
            // Both values go in with a single arg call, so a "%1" or "%2" in the program's output
            // stays plain text.
            log(QStringLiteral("Batch jpb processing update...(<b>%1</b> elsapsed)<br>%2").arg(elapsedText(), text), 4, 0,
                true);
        });
        connect(m_process, &QProcess::readyReadStandardError, this, [this]() {
            if (!m_process)
                return;
            announceStart();
            const QString text = outputText(m_process->readAllStandardError());
            if (!text.isEmpty())
                log(QStringLiteral("Batch jpb processing ERROR...(<b>%1</b> elsapsed)<br>%2").arg(elapsedText(), text),
                    2, 3, true);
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
                    // This runs inside a signal of the process object, so the object is only
                    // marked for deletion and goes once control is back in the event loop.
                    QProcess *done = m_process;
                    m_process = nullptr;
                    done->disconnect(this);
                    done->deleteLater();
                    emit finished(code, crashed);
                });
        // A program that cannot be started, or fails before it finishes,
        // ends the run, so the scheduled runs go on.
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (!m_process || error == QProcess::Crashed)
                return; // a crash still finishes, and says so
            const QString why = m_process->errorString().toHtmlEscaped();
            QProcess *failed = m_process;
            m_process = nullptr;
            // Cut off before the kill, so that the finished signal it causes cannot end the same
            // run a second time through the handler above.
            failed->disconnect(this);
            if (failed->state() != QProcess::NotRunning)
                failed->kill();
            failed->deleteLater();
            log(QStringLiteral("   ...RINEX batch program error: %1").arg(why), 2, 0, true);
            emit finished(-1, false);
        });
        // A script that reads its input must see its end.
        connect(m_process, &QProcess::started, this, [this]() {
            if (m_process)
                m_process->closeWriteChannel();
        });
    }
    // Set before start, so a program that cannot be started uses up the interval too, and the flag
    // is clear before the first signal can arrive.
    m_lastRunMs = m_clock->monotonicMs();
    m_startAnnounced = false;
    m_process->start(program, {inputPath, outputPath}, QIODevice::ReadWrite);
    log(QStringLiteral("End RINEX batch processing..."), 4);
    return true;
}
