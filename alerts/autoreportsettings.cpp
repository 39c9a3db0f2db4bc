#include "alerts/autoreportsettings.h"

#include "foundation/appsettings.h"
#include "foundation/settingssync.h"

#include <QStringList>

namespace {
const char *const kDayKeys[7] = {"sendOnSun", "sendOnMon", "sendOnTue", "sendOnWed",
                                 "sendOnThu", "sendOnFri", "sendOnSat"};
const int kPeriodSeconds[] = {900, 1800, 3600, 7200, 10800, 14400, 18000, 21600, 43200, 86400, 129600, 172800, 259200};
} // namespace

QStringList alertPeriodNames()
{
    return {QStringLiteral("15 Minutes"), QStringLiteral("30 Minutes"), QStringLiteral("One Hour"),
            QStringLiteral("Two Hours"),  QStringLiteral("Three Hours"), QStringLiteral("Four Hours"),
            QStringLiteral("Five Hours"), QStringLiteral("Six Hours"),   QStringLiteral("12 Hours"),
            QStringLiteral("24 Hours"),   QStringLiteral("36 Hours"),    QStringLiteral("2 Days"),
            QStringLiteral("3 Days")};
}

int secondsForPeriod(const QString &name)
{
    const int i = alertPeriodNames().indexOf(name);
    return i < 0 ? 7200 : kPeriodSeconds[i];
}

int periodIndexForSeconds(int seconds)
{
    for (int i = 0; i < int(sizeof kPeriodSeconds / sizeof *kPeriodSeconds); ++i)
        if (kPeriodSeconds[i] == seconds)
            return i;
    return 3;
}

void AutoReportSettings::load(AppSettings *s, const QDateTime &never)
{
    auto i = [s](const char *key, int def) { return s->getAutoReports(QLatin1String(key), def).toInt(); };
    auto b = [s](const char *key, bool def) { return s->getSwitch(QStringLiteral("AutoReports"), QLatin1String(key), def); };
    auto d = [s](const char *key, double def) { return s->getAutoReports(QLatin1String(key), def).toDouble(); };
    freeMemTrigger = i("freeMemTrigger", 85);
    freeDDiskTrigger = i("freeDDiskTrigger", 4000);
    freeADiskTrigger = i("freeADiskTrigger", 2000);
    logFileCntTrigger = i("logFileCntTrigger", 1000);
    veskMemSize = i("veskMemSize", 850);
    veskCpuUse = d("veskCpuUse", 65.0);
    hostCpuUse = d("hostCpuUse", 85.0);
    piEntriesThreshold = i("piEntriesThreshold", 50);
    piSecondsThreshold = i("piSecondsThreshold", 10800);
    piCCadmin = b("piCCadmin", true);
    piBanCCadmin = b("piBanCCadmin", true);
    usersEntriesThreshold = i("usersEntriesThreshold", 100);
    usersSecondsThreshold = i("usersSecondsThreshold", 10800);
    usersCCadmin = b("usersCCadmin", true);
    userBanCCadmin = b("userBanCCadmin", true);
    nearEntriesThreshold = i("nearEntriesThreshold", 15);
    nearSecondsThreshold = i("nearSecondsThreshold", 10800);
    nearCCadmin = b("nearCCadmin", true);
    nearBanCCadmin = b("nearBanCCadmin", true);
    groupVESK = b("groupVESK", true);
    groupClients = b("groupClients", true);
    groupServers = b("groupServers", true);
    showDocs = b("showDocs", false);
    noSendIfRoutine = b("noSendIfRoutine", true);
    runRate = i("runRate", 6);
    // Never run: no key. Older files wrote "never" as a date two hundred
    // years back, which still reads as never.
    lastRun = AppSettings::dateTimeOf(s->getAutoReports(QStringLiteral("lastRun")));
    lastRun = lastRun.isValid() && lastRun >= never.addYears(100) ? lastRun.toLocalTime() : QDateTime();
    for (int day = 0; day < 7; ++day)
        sendOn[day] = b(kDayKeys[day], true);
    startTime = s->getAutoReports(QStringLiteral("startTime"), QTime(0, 0)).toTime();
    endTime = s->getAutoReports(QStringLiteral("endTime"), QTime(23, 59, 59, 999)).toTime();
    for (int k = 1; k <= kKinds; ++k)
        chk[k] = s->getSwitch(QStringLiteral("AutoReports"), QStringLiteral("chk%1").arg(k), true);
}

bool AutoReportSettings::save(AppSettings *s) const
{
    auto set = [s](const char *key, const QVariant &v) { s->setAutoReports(QLatin1String(key), v); };
    set("freeMemTrigger", freeMemTrigger);
    set("freeDDiskTrigger", freeDDiskTrigger);
    set("freeADiskTrigger", freeADiskTrigger);
    set("logFileCntTrigger", logFileCntTrigger);
    set("veskMemSize", veskMemSize);
    set("veskCpuUse", veskCpuUse);
    set("hostCpuUse", hostCpuUse);
    set("piEntriesThreshold", piEntriesThreshold);
    set("piSecondsThreshold", piSecondsThreshold);
    set("piCCadmin", piCCadmin);
    set("piBanCCadmin", piBanCCadmin);
    set("usersEntriesThreshold", usersEntriesThreshold);
    set("usersSecondsThreshold", usersSecondsThreshold);
    set("usersCCadmin", usersCCadmin);
    set("userBanCCadmin", userBanCCadmin);
    set("nearEntriesThreshold", nearEntriesThreshold);
    set("nearSecondsThreshold", nearSecondsThreshold);
    set("nearCCadmin", nearCCadmin);
    set("nearBanCCadmin", nearBanCCadmin);
    set("groupVESK", groupVESK);
    set("groupClients", groupClients);
    set("groupServers", groupServers);
    set("showDocs", showDocs);
    set("noSendIfRoutine", noSendIfRoutine);
    set("runRate", runRate);
    if (lastRun.isValid()) {
        set("lastRun", AppSettings::dateTimeText(lastRun));
    } else {
        s->beginGroup(QStringLiteral("AutoReports"));
        s->remove(QStringLiteral("lastRun"));
        s->endGroup();
    }
    for (int day = 0; day < 7; ++day)
        set(kDayKeys[day], sendOn[day]);
    set("startTime", startTime);
    set("endTime", endTime);
    for (int k = 1; k <= kKinds; ++k)
        s->setAutoReports(QStringLiteral("chk%1").arg(k), chk[k]);
    return syncSettingsChecked(s);
}
