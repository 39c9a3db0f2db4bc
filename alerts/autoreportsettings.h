// The settings of the automatic e-mail reports and connection alerts
// (settings group "AutoReports"): the thresholds of every report kind, the
// connection-failure and ban mail rules, the report groups and kinds that
// are switched on, the run rate and the daily and weekly sending window.
#pragma once

#include <QDateTime>
#include <QTime>

class AppSettings;

struct AutoReportSettings
{
    static constexpr int kKinds = 14;

    int freeMemTrigger = 65;
    int freeDDiskTrigger = 4000;
    int freeADiskTrigger = 2000;
    int logFileCntTrigger = 1000;
    int veskMemSize = 400;
    double veskCpuUse = 65.0;
    double hostCpuUse = 85.0;
    int piEntriesThreshold = 50;
    int piSecondsThreshold = 10800;
    bool piCCadmin = true;
    bool piBanCCadmin = true;
    int usersEntriesThreshold = 100;
    int usersSecondsThreshold = 10800;
    bool usersCCadmin = true;
    bool userBanCCadmin = true;
    int nearEntriesThreshold = 15;
    int nearSecondsThreshold = 10800;
    bool nearCCadmin = true;
    bool nearBanCCadmin = true;
    bool groupVESK = true;
    bool groupClients = true;
    bool groupServers = true;
    bool showDocs = false;
    bool noSendIfRoutine = true;
    int runRate = 6;
    QDateTime lastRun; // invalid: never run
    bool sendOn[7] = {true, true, true, true, true, true, true}; // Sunday first
    QTime startTime = QTime(0, 0);
    QTime endTime = QTime(23, 59, 59, 999);
    bool chk[kKinds + 1] = {true, true, true, true, true, true, true, true, true, true, true, true, true, true, true};

    // Every key with its default; missing keys take the defaults. A last
    // run a century or more before `never` (a time long ago) is never.
    void load(AppSettings *settings, const QDateTime &never);
    // Writes all 49 keys (48 and no lastRun when never run); false when the
    // store could not be written.
    bool save(AppSettings *settings) const;
};

// The mail periods the threshold dialogs offer.
QStringList alertPeriodNames();
// 7200 for a name that is not a period.
int secondsForPeriod(const QString &name);
// The index of the first period of these seconds; 3 ("Two Hours") when none.
int periodIndexForSeconds(int seconds);
