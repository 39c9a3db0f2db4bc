// The settings window of the automatic e-mail reports and connection
// alerts: report kinds and groups on and off, run rate, sending window,
// the thresholds of every kind, single checks and a whole report run.
// The settings live in the alert engine (group "AutoReports").
#pragma once

#include "ui/mountptstracker.h"

#include <QDialog>
#include <QPointer>

class AlertEngine;
class BaseTracker;
class SystemReports;
class UserDataDialog;

namespace Ui {
class emailSysReportsDialog;
}

class emailSysReportsDialog : public QDialog
{
    Q_OBJECT
public:
    emailSysReportsDialog(AlertEngine *engine, SystemReports *reports, QWidget *parent = nullptr);
    ~emailSysReportsDialog() override;

    // The bad connections in a row that ban an IP: the connection
    // thresholds stay below it.
    void setFirstTripCount(int count) { m_firstTripCount = count; }
    // The monitored base stations that kind 11 sets up (borrowed).
    void setBaseTracker(BaseTracker *tracker) { m_tracker = tracker; }

    // Widgets from the engine's settings, and back (then stored).
    void loadSettings();
    void saveSettings();

    // The threshold question of the kind last set up; null when closed.
    UserDataDialog *thresholdDialog() const { return m_sub; }
    // The monitored base stations list; null until kind 11 is first set up.
    MountPtsTracker *trackerDialog() const { return m_trackerDialog; }

public slots:
    void on_pshBtn_RunAll_clicked();
    void on_pbReset_clicked();
    void on_pbClose_clicked();
    void on_tb_ResetRunTimes_clicked();
    void setUpKind(int kind);
    void runKind(int kind);
    void kindClicked(int kind, bool checked);

private:
    void openThreshold(int kind);
    void openConnectionThreshold(int kind);
    void openBanCopy(int kind);
    void openMonitoredBases();
    void showStatus(int kind);

    Ui::emailSysReportsDialog *m_ui;
    AlertEngine *m_engine;
    SystemReports *m_reports;
    int m_firstTripCount = 100;
    BaseTracker *m_tracker = nullptr;
    QPointer<UserDataDialog> m_sub;
    QPointer<MountPtsTracker> m_trackerDialog;
};
