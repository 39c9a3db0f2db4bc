// The watchdog's one working object. Each check counts the running copies of
// the caster and, by what it finds, starts one, ends extra copies, or ends
// and restarts a caster whose settings file went stale (a hung event loop).
// It writes what it finds and does to the weekly log.
//
// No check waits inside itself: a kill (SIGTERM, then SIGKILL to what
// outlives the grace) and the quiet time after a start are phases that
// continueWork() moves on by the clock, and a check that falls due while one
// runs is skipped, so checks never overlap.
#pragma once

#include "watchdog/settingsfilewatch.h"
#include "watchdog/processtools.h"
#include "watchdog/watchdogintervals.h"
#include "watchdog/watchdoglog.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

class Clock;
class QIODevice;

class TimerHandler : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QString workingDir;   // the data folder, absolute, without a final "/"
        QString settingsFile; // the caster's settings file in it
        QString program;      // the caster's program file
        WatchdogIntervals intervals;
    };

    // Writes the log's header (new file) and start lines, and tests the
    // program file once. `tools`, `clock` and `console` are not owned.
    TimerHandler(const Setup &setup, ProcessTools *tools, Clock *clock, QIODevice *console,
                 QObject *parent = nullptr);

    bool isMonitoringDisabled() const;
    // A kill or the quiet time after a start is under way.
    bool isBusy() const;
    int restartCount() const;

    // "1.12 released December 11th, 2024"
    static QString revision();

signals:
    void lineWritten();

public slots:
    // One timer tick: moves a pending phase on, then checks unless busy.
    void performCheck();
    void veskStarted();
    void lastGasp();
    // Moves a kill or the quiet time after a start on, by the clock.
    void continueWork();

private:
    enum class Phase {
        Idle,        // waiting for the next check
        Terminating, // SIGTERM sent; waiting for the copies to end
        Forcing,     // SIGKILL sent to what outlived the grace; waiting for it to go
        Settling,    // a caster was started; the next check waits
    };

    bool checkMainProgram();
    // A restart now would come too soon after the last one.
    bool restartTooRecent(qint64 nowMs) const;
    void beginKill(const QVector<ProcessTools::Process> &copies);
    void finishKill();
    void startCaster();
    void enterPhase(Phase phase, qint64 untilMs);
    bool writeLogLine(const QString &text);
    QString checkTime(const QDateTime &local) const;

    Setup m_setup;
    ProcessTools *m_tools = nullptr;
    Clock *m_clock = nullptr;
    WatchdogLog m_log;
    SettingsFileWatch m_settings;

    bool m_startupMode = true;
    bool m_monitoringDisabled = false;
    int m_restartCount = 0;
    bool m_restarted = false;   // m_lastRestartMs holds a time
    qint64 m_lastRestartMs = 0; // monotonic
    qint64 m_lastCheckMs = 0;   // monotonic, set-up or previous check
    bool m_settingsKnown = false;

    QDateTime m_lastRunUtc;
    qint64 m_previousIniAge = 0;
    quint16 m_previousIniChecksum = 0;

    Phase m_phase = Phase::Idle;
    qint64 m_phaseUntilMs = 0;
    bool m_startAfterKill = false;
    QVector<ProcessTools::KillTarget> m_targets;
    QVector<qint64> m_forced; // pids that were sent SIGKILL
    QTimer m_poll;
};
