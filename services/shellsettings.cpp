#include "services/shellsettings.h"

#include "foundation/appsettings.h"
#include "foundation/settingssync.h"

#include <QDir>
#include <QFile>
#include <QSettings>

void AvlPanelSettings::load(QSettings *s)
{
    s->beginGroup(QStringLiteral("AVLsettings"));
    port = s->value(QStringLiteral("Port"), 5012).toInt();
    password = s->value(QStringLiteral("Password")).toString();
    enabled = AppSettings::switchOf(s, QStringLiteral("AvlMasterOnOff"), false);
    autoStartServer = AppSettings::switchOf(s, QStringLiteral("AvlAutoStartSvr"), false);
    logData = AppSettings::switchOf(s, QStringLiteral("LogData"), false);
    showNumber = AppSettings::switchOf(s, QStringLiteral("ShowNumber"), false);
    showNames = AppSettings::switchOf(s, QStringLiteral("ShowNames"), true);
    showIPs = AppSettings::switchOf(s, QStringLiteral("ShowIPs"), true);
    showMountPts = AppSettings::switchOf(s, QStringLiteral("ShowMountPts"), true);
    showAsLLH = AppSettings::switchOf(s, QStringLiteral("ShowAsLLH"), false);
    accessStyle = s->value(QStringLiteral("AccessStyle")).toString();
    outputStyle = s->value(QStringLiteral("OutputStyle")).toString();
    s->endGroup();
}

void AvlPanelSettings::save(QSettings *s) const
{
    s->beginGroup(QStringLiteral("AVLsettings"));
    s->setValue(QStringLiteral("Port"), port);
    s->setValue(QStringLiteral("Password"), password);
    s->setValue(QStringLiteral("AvlMasterOnOff"), enabled);
    s->setValue(QStringLiteral("AvlAutoStartSvr"), autoStartServer);
    s->setValue(QStringLiteral("LogData"), logData);
    s->setValue(QStringLiteral("ShowNumber"), showNumber);
    s->setValue(QStringLiteral("ShowNames"), showNames);
    s->setValue(QStringLiteral("ShowIPs"), showIPs);
    s->setValue(QStringLiteral("ShowMountPts"), showMountPts);
    s->setValue(QStringLiteral("ShowAsLLH"), showAsLLH);
    s->setValue(QStringLiteral("AccessStyle"), accessStyle);
    s->setValue(QStringLiteral("OutputStyle"), outputStyle);
    s->endGroup();
}

void ShellSettings::load(QSettings *s)
{
    s->beginGroup(QStringLiteral("Misc"));
    auto b = [s](const char *key, bool def) { return AppSettings::switchOf(s, QLatin1String(key), def); };
    auto t = [s](const char *key, const QString &def) { return s->value(QLatin1String(key), def).toString(); };
    autoStartSerial = b("autoStartUARTs", true);
    autoStartRelay = b("autoStartRemotes", true);
    autoStartPushOut = b("autoStartPushedOut", true);
    homeCityState = t("homeCityState", QString());
    homeCountry = t("homeCountry", QString()).toUpper();
    homeLat = t("homeLat", QStringLiteral("0.0"));
    homeLon = t("homeLon", QStringLiteral("0.0"));
    acceptAllNMEA = b("acceptAllNMEA", false);
    vesk2vesk = b("vesk2vesk", false);
    dropNonNTRIP = b("dropNonNTRIP", false);
    allowBrowserCasterTblRequests = b("allowBrowserCasterTblRequests", true);
    warnOnSlotDelete = b("warnOnSlotDelete", true);
    autoEmailAnUsers = b("autoEmailAnUsers", false);
    supressNET = b("supressNET", false);
    slowRetryConnectRate = s->value(QStringLiteral("slowRetryConnectRate"), 3600000).toInt();
    operatorName = t("operatorName", QString());
    operatorWebPage = t("operatorWebPage", QString());
    operatorEmail = t("operatorEmail", QString());
    operatorPhone = t("operatorPhone", QString());
    casterRepliesGroup = b("casterRepliesGroup", true);
    useBrowserFriendlyTables = b("useBrowserFriendlyTables", true);
    sendHTMLonBans = b("sendHTMLonBans", true);
    decorateCasterTable = b("decorateCasterTable", false);
    webSupportGroup = b("webSupportGroup", true);
    webShowStats = b("webShowStats", true);
    webShowStreamStats = b("webShowStreamStats", true);
    webShowProcessStats = b("webShowProcessStats", true);
    webMapPublicIPtoPrivateIP = b("webMapPublicIPtoPrivateIP", false);
    useTableFormats = b("useTableFormats", true);
    useTruncateTables = b("useTruncateTables", false);
    emailServicesGroup = b("emailServicesGroup", false);
    eMailNewUsers = b("eMailNewUsers", false);
    eMailWeeklyReports = b("eMailWeeklyReports", false);
    navTraceLevel = s->value(QStringLiteral("navTraceLevel"), 0).toInt();
    if (navTraceLevel < 0 || navTraceLevel > 10)
        navTraceLevel = 0;
    navTraceLogFile = t("navTraceLogFile", QStringLiteral("veskDB_%Y-%m-%d_%h_%M.trace"));
    navTraceOutFile = t("navTraceOutFile", QStringLiteral("veskDB_%Y-%m-%d_%h_%M.out"));
    logAllClientData = b("logAllClientData", false);
    logNamedClientData = b("logNamedClientData", false);
    logClientDataInterval = s->value(QStringLiteral("logClientDataInterval"), 7).toInt();
    autoSaveConsole = b("autoSaveConsole", false);
    showSideSummary = b("showSideSummary", true);
    s->endGroup();
    logDisplayThreshold = s->value(QStringLiteral("Log/logDisplayThreshold"), 10).toInt();
}

void ShellSettings::save(QSettings *s) const
{
    s->beginGroup(QStringLiteral("Misc"));
    s->setValue(QStringLiteral("autoStartUARTs"), autoStartSerial);
    s->setValue(QStringLiteral("autoStartRemotes"), autoStartRelay);
    s->setValue(QStringLiteral("autoStartPushedOut"), autoStartPushOut);
    s->setValue(QStringLiteral("homeCityState"), homeCityState);
    s->setValue(QStringLiteral("homeCountry"), homeCountry);
    s->setValue(QStringLiteral("homeLat"), homeLat);
    s->setValue(QStringLiteral("homeLon"), homeLon);
    s->setValue(QStringLiteral("acceptAllNMEA"), acceptAllNMEA ? QStringLiteral("1") : QStringLiteral("0"));
    s->setValue(QStringLiteral("vesk2vesk"), vesk2vesk);
    s->setValue(QStringLiteral("dropNonNTRIP"), dropNonNTRIP);
    s->setValue(QStringLiteral("allowBrowserCasterTblRequests"), allowBrowserCasterTblRequests);
    s->setValue(QStringLiteral("warnOnSlotDelete"), warnOnSlotDelete);
    s->setValue(QStringLiteral("autoEmailAnUsers"), autoEmailAnUsers);
    // The server keeps the retry interval in whole hundreds plus 12.
    s->setValue(QStringLiteral("slowRetryConnectRate"), uint((slowRetryConnectRate / 100) * 100 + 12));
    s->setValue(QStringLiteral("supressNET"), supressNET);
    s->setValue(QStringLiteral("operatorName"), operatorName);
    s->setValue(QStringLiteral("operatorWebPage"), operatorWebPage);
    s->setValue(QStringLiteral("operatorEmail"), operatorEmail);
    s->setValue(QStringLiteral("operatorPhone"), operatorPhone);
    s->setValue(QStringLiteral("navTraceLevel"), navTraceLevel);
    s->setValue(QStringLiteral("navTraceLogFile"), navTraceLogFile);
    s->setValue(QStringLiteral("navTraceOutFile"), navTraceOutFile);
    s->setValue(QStringLiteral("logAllClientData"), logAllClientData);
    s->setValue(QStringLiteral("logNamedClientData"), logNamedClientData);
    s->setValue(QStringLiteral("logClientDataInterval"), uint(qMax(0, logClientDataInterval)));
    s->setValue(QStringLiteral("autoSaveConsole"), autoSaveConsole);
    s->setValue(QStringLiteral("showSideSummary"), showSideSummary);
    s->endGroup();
    s->setValue(QStringLiteral("Log/logDisplayThreshold"), logDisplayThreshold);
}

bool ShellSettings::seedFirstRun(QSettings *s, const QByteArray &geometry,
                                 const QByteArray &windowState, const QByteArray &splitterState)
{
    if (s->contains(QStringLiteral("Mainwindow/geometry")))
        return false;
    s->beginGroup(QStringLiteral("Mainwindow"));
    s->setValue(QStringLiteral("geometry"), geometry);
    s->setValue(QStringLiteral("windowState"), windowState);
    s->setValue(QStringLiteral("sideViewSplitter"), splitterState);
    s->endGroup();

    s->beginGroup(QStringLiteral("Caster-Client"));
    const QList<QPair<QString, QVariant>> seeds = {
        {QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("Port"), 2101},
        {QStringLiteral("PublicIP"), QString()},
        {QStringLiteral("PublicDNS"), QString()},
        {QStringLiteral("PublicPort"), QString()},
        {QStringLiteral("UseIPmapping"), QStringLiteral("false")},
        {QStringLiteral("TheIPmapMode"), 0},
    };
    for (const auto &kv : seeds) {
        if (!s->contains(kv.first))
            s->setValue(kv.first, kv.second);
    }
    s->endGroup();
    return true;
}

QString ShellSettings::withTrailingSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString ShellSettings::dataFilePath(const QString &dataDir, const QString &setting)
{
    const QString dir = withTrailingSlash(dataDir);
    const QString value = setting.trimmed();
    if (value.isEmpty())
        return dir + QStringLiteral("data/");
    if (QDir::isRelativePath(value))
        return withTrailingSlash(QDir::cleanPath(dir + value));
    return withTrailingSlash(QDir::cleanPath(value));
}

bool ShellSettings::syncChecked(QSettings *s, QString *error)
{
    // Checked: a write cut short by a full disk puts the old file back.
    if (!syncSettingsChecked(s)) {
        if (error)
            *error = QStringLiteral("The settings could not be written to %1").arg(s->fileName());
        return false;
    }
    if (QFile::exists(s->fileName()))
        QFile::setPermissions(s->fileName(), QFile::ReadOwner | QFile::WriteOwner);
    return true;
}
