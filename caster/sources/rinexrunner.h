// The timed conversion of the raw data files to RINEX: an outside batch
// program started with the input and output folders as its two arguments
// (never through a shell), one run at a time, its output reported on the
// console. The five-minute task starts it when the Log settings ask for it.
#pragma once

#include <QObject>
#include <QPointer>

class Clock;
class Console;
class QProcess;

class RinexRunner : public QObject
{
    Q_OBJECT
public:
    RinexRunner(Console *console, Clock *clock, QObject *parent = nullptr);
    ~RinexRunner() override;

    // A run is under way (from its start until the program has finished).
    bool isRunning() const { return m_process != nullptr; }
    // Seconds since the last run began; -1 before the first.
    qint64 secondsSinceLastRun() const;
    // One run: checks the folders and the program, and without force that
    // rateSeconds have passed since the last run; false when nothing started.
    bool runNow(const QString &inputPath, const QString &outputPath, const QString &scriptPath, bool force,
                int rateSeconds);

signals:
    void finished(int exitCode, bool crashed);

private:
    void log(const QString &text, int level, int type = 0, bool fromProgram = false);
    void announceStart();
    // Output of the program as console text: escaped, line ends as breaks.
    static QString outputText(const QByteArray &bytes);
    QString elapsedText() const;

    QPointer<Console> m_console;
    Clock *m_clock;
    QProcess *m_process = nullptr;
    qint64 m_lastRunMs = -1;
    bool m_startAnnounced = false;
};
