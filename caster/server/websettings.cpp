#include "caster/server/websettings.h"

#include "foundation/admissionvalues.h"
#include "foundation/appsettings.h"
#include "foundation/encoding.h"

void WebSettings::readSettings(AppSettings *settings)
{
    AppSettings *s = settings ? settings : AppSettings::instance();
    m_userCasterHtml = fromBase64Text(s->getMisc(QStringLiteral("userProvidedCasterHtml"), QString()).toString());
    // The login switches never open on a text that is no switch.
    const auto login = [s](const char *key, bool absent) {
        const QString name = QStringLiteral("Misc/") + QLatin1String(key);
        return settingsSwitch(name, s->value(name), absent);
    };
    m_webApiState = login("webApiState", false);
    m_requireSecure = login("requireSecure", true);
    m_allowCustUse = login("allowCustUse", false);
    m_allowAdminStaffUse = login("allowAdminStaffUse", false);
    m_allowBetterMaps = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("allowBetterMaps"), false);
    m_adminEmail = fromBase64Text(s->getMisc(QStringLiteral("adminEmail"), QString()).toString());
    m_adminRWPassword = fromBase64Text(s->getMisc(QStringLiteral("adminRWPassword"), QString()).toString());
    // The older single password stands in only for a file that has no
    // read-write one at all: an empty one was cleared by the operator, or
    // put there because the file did not give it with certainty.
    if (!s->contains(QStringLiteral("Misc/adminRWPassword")))
        m_adminRWPassword = fromBase64Text(s->getMisc(QStringLiteral("adminPassword"), QString()).toString());
    m_adminROPassword = fromBase64Text(s->getMisc(QStringLiteral("adminROPassword"), QString()).toString());
    m_builtInWebAdminPassword = fromBase64Text(
        s->getMisc(QStringLiteral("builtInWebAdminPassword"), toBase64Text(QStringLiteral("qmvbplokanx7#!"))).toString());
    m_builtInWebUserPassword = fromBase64Text(
        s->getMisc(QStringLiteral("builtInWebUserPassword"), toBase64Text(QStringLiteral("QxplTK>WVC7#!"))).toString());
    m_helpSiteUrl = s->getMisc(QStringLiteral("helpSiteUrl"), QString()).toString().trimmed();
    m_useSatViewForMaps = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("useSatViewForMaps"), false);
    m_useLargerViewForMaps = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("useLargerViewForMaps"), false);
    m_userPathsInLine = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("userPathsInLine"), true);
    m_usersWnmeaOnTop = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("usersWnmeaOnTop"), true);
}
