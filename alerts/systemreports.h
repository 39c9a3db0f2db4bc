// The periodic system report: checks the host and the caster against their
// thresholds, summarises connection alerts, bans and off-line base stations,
// grades the result (Routine, Warning:, URGENT:) and mails it to the
// operator within the sending window. A routine report can stay unsent.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class AlertEngine;
class BanLines;
class MonitoredBases;
class RunCountSource;

class SystemReports : public QObject
{
    Q_OBJECT
public:
    static constexpr int kKinds = 14;

    explicit SystemReports(AlertEngine &engine, QObject *parent = nullptr);

    void setRunCounts(RunCountSource *source) { m_runCounts = source; }
    void setBans(BanLines *bans) { m_bans = bans; }
    void setMonitoredBases(MonitoredBases *bases) { m_bases = bases; }
    // Starts the five-minute check; the first report comes once the caster
    // has run an hour and the run rate has passed since the last one.
    void start();

    // One kind's check (1 to 13); byButton also logs its result.
    void runCheck(int kind, bool byButton);
    // One complete run; the returned text is the report.
    QString runReports(bool byButton);
    bool isRunDue() const;
    // The five-minute task.
    void tick();

    bool triggered(int kind) const { return m_triggered[kind]; }
    QString statusText(int kind) const { return m_status[kind]; }
    QString kindName(int kind) const;
    int reportCount() const { return m_reportCount; }
    QString lastSubject() const { return m_lastSubject; }

private:
    void hostCheck(int kind, bool byButton);
    void logCheckResult(int kind);
    bool enabled(int kind) const;
    void log(int level, const QString &html);

    AlertEngine &m_engine;
    RunCountSource *m_runCounts = nullptr;
    BanLines *m_bans = nullptr;
    MonitoredBases *m_bases = nullptr;
    bool m_triggered[kKinds + 1] = {};
    QString m_status[kKinds + 1];
    int m_reportCount = 0;
    qint64 m_startMs = 0;
    QTimer m_timer;
    QString m_lastSubject;
};
