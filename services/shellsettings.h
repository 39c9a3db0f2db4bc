// The application shell's own part of the settings file: the caster-wide
// switches and operator details of group "Misc", the trace and console keys,
// the AVL panel values, the seeding of a first run, the data folder rule and
// the checked write-through of the store.
#pragma once

#include <QString>
#include <QVariant>

class QSettings;

struct AvlPanelSettings
{
    int port = 5012;
    QString password;
    bool enabled = false;
    bool autoStartServer = false;
    bool logData = false;
    bool showNumber = false;
    bool showNames = true;
    bool showIPs = true;
    bool showMountPts = true;
    bool showAsLLH = false;
    // Combo texts; empty means the form's default entry.
    QString accessStyle;
    QString outputStyle;

    void load(QSettings *settings);
    void save(QSettings *settings) const;
};

struct ShellSettings
{
    // Stream kinds reopened at start.
    bool autoStartSerial = true;
    bool autoStartRelay = true;
    bool autoStartPushOut = true;
    // Caster behaviour and operator details.
    QString homeCityState;
    QString homeCountry; // upper case
    QString homeLat = QStringLiteral("0.0");
    QString homeLon = QStringLiteral("0.0");
    bool acceptAllNMEA = false;
    bool vesk2vesk = false;
    bool dropNonNTRIP = false;
    bool allowBrowserCasterTblRequests = true;
    bool warnOnSlotDelete = true;
    bool autoEmailAnUsers = false;
    bool supressNET = false;
    int slowRetryConnectRate = 3600000;
    QString operatorName;
    QString operatorWebPage;
    QString operatorEmail;
    QString operatorPhone;
    // Read here only: the save leaves these and the switches below as they
    // are in the file.
    bool casterRepliesGroup = true;
    bool useBrowserFriendlyTables = true;
    bool sendHTMLonBans = true;
    bool decorateCasterTable = false;
    // Web pages, reports and e-mail switches (the preferences dialog's).
    bool webSupportGroup = true;
    bool webShowStats = true;
    bool webShowStreamStats = true;
    bool webShowProcessStats = true;
    bool webMapPublicIPtoPrivateIP = false;
    bool useTableFormats = true;
    bool useTruncateTables = false;
    bool emailServicesGroup = false;
    bool eMailNewUsers = false;
    bool eMailWeeklyReports = false;
    // Trace, client data logging and console.
    int navTraceLevel = 0;
    QString navTraceLogFile = QStringLiteral("veskDB_%Y-%m-%d_%h_%M.trace");
    QString navTraceOutFile = QStringLiteral("veskDB_%Y-%m-%d_%h_%M.out");
    bool logAllClientData = false;
    bool logNamedClientData = false;
    int logClientDataInterval = 7;
    bool autoSaveConsole = false;
    bool showSideSummary = true;
    int logDisplayThreshold = 10;

    // Reads the keys with their defaults; a trace level outside 0..10 is 0.
    void load(QSettings *settings);
    // Writes the keys the shell owns ("acceptAllNMEA" as "1" or "0").
    void save(QSettings *settings) const;

    // First run (no Mainwindow/geometry): writes the window keys and every
    // listener 0 key of "Caster-Client" that is absent, so a provisioned
    // file keeps its values. True when this was a first run.
    static bool seedFirstRun(QSettings *settings, const QByteArray &geometry,
                             const QByteArray &windowState, const QByteArray &splitterState);

    // `path` with exactly one trailing "/" added when it lacks one.
    static QString withTrailingSlash(const QString &path);
    // The data folder from the "Log/dataFilePath" setting: empty means
    // `dataDir` + "data/", a relative value lies under `dataDir` (which ends
    // in "/"); always ends in "/".
    static QString dataFilePath(const QString &dataDir, const QString &setting);

    // Writes the store through to disk, keeps it owner-only and tells
    // whether that worked; `error` names the problem.
    static bool syncChecked(QSettings *settings, QString *error);
};
