#include "caster/server/websettings.h"

#include "foundation/appsettings.h"
#include "foundation/encoding.h"

void WebSettings::readSettings()
{
    AppSettings *s = AppSettings::instance();
    m_userCasterHtml = fromBase64Text(s->getMisc(QStringLiteral("userProvidedCasterHtml"), QString()).toString());
    m_webApiState = s->getMisc(QStringLiteral("webApiState"), false).toBool();
    m_requireSecure = s->getMisc(QStringLiteral("requireSecure"), true).toBool();
    m_allowCustUse = s->getMisc(QStringLiteral("allowCustUse"), false).toBool();
    m_allowAdminStaffUse = s->getMisc(QStringLiteral("allowAdminStaffUse"), false).toBool();
    m_allowBetterMaps = s->getMisc(QStringLiteral("allowBetterMaps"), false).toBool();
    m_adminEmail = fromBase64Text(s->getMisc(QStringLiteral("adminEmail"), QString()).toString());
    m_adminRWPassword = fromBase64Text(s->getMisc(QStringLiteral("adminRWPassword"), QString()).toString());
    if (m_adminRWPassword.isEmpty())
        m_adminRWPassword = fromBase64Text(s->getMisc(QStringLiteral("adminPassword"), QString()).toString());
    m_adminROPassword = fromBase64Text(s->getMisc(QStringLiteral("adminROPassword"), QString()).toString());
    m_builtInWebAdminPassword = fromBase64Text(
        s->getMisc(QStringLiteral("builtInWebAdminPassword"), toBase64Text(QStringLiteral("qmvbplokanx7#!"))).toString());
    m_builtInWebUserPassword = fromBase64Text(
        s->getMisc(QStringLiteral("builtInWebUserPassword"), toBase64Text(QStringLiteral("QxplTK>WVC7#!"))).toString());
    m_helpSiteUrl = s->getMisc(QStringLiteral("helpSiteUrl"), QString()).toString().trimmed();
    m_useSatViewForMaps = s->getMisc(QStringLiteral("useSatViewForMaps"), false).toBool();
    m_useLargerViewForMaps = s->getMisc(QStringLiteral("useLargerViewForMaps"), false).toBool();
    m_userPathsInLine = s->getMisc(QStringLiteral("userPathsInLine"), true).toBool();
    m_usersWnmeaOnTop = s->getMisc(QStringLiteral("usersWnmeaOnTop"), true).toBool();
}
