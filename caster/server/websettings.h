// What the web side of the caster may do and show: the web API and its
// logins, the operator's admin account, the caster table page as browsers
// see it, the maps and the statistics pages.
#pragma once

#include <QString>

class AppSettings;

class WebSettings
{
public:
    // Reads the values kept in the settings file (`settings`, else the
    // program's own store).
    void readSettings(AppSettings *settings = nullptr);

    // Read at construction (group Misc) ---------------------------------------
    bool webApiState() const { return m_webApiState; }
    bool requireSecure() const { return m_requireSecure; }
    bool allowCustUse() const { return m_allowCustUse; }
    bool allowAdminStaffUse() const { return m_allowAdminStaffUse; }
    bool allowBetterMaps() const { return m_allowBetterMaps; }
    // Stored as Base64, kept decoded.
    QString adminEmail() const { return m_adminEmail; }
    QString adminRWPassword() const { return m_adminRWPassword; }
    QString adminROPassword() const { return m_adminROPassword; }
    // The passwords of the built-in web identities the operator's own
    // windows use (Base64; empty matches nothing).
    QString builtInWebAdminPassword() const { return m_builtInWebAdminPassword; }
    QString builtInWebUserPassword() const { return m_builtInWebUserPassword; }
    // The product's help site; links show as plain text while it is empty.
    QString helpSiteUrl() const { return m_helpSiteUrl; }
    QString userProvidedCasterHtml() const { return m_userCasterHtml; }
    bool useSatViewForMaps() const { return m_useSatViewForMaps; }
    QString mapViewName() const { return m_useSatViewForMaps ? QStringLiteral("hybrid") : QStringLiteral("roadmap"); }
    bool useLargerViewForMaps() const { return m_useLargerViewForMaps; }
    bool userPathsInLine() const { return m_userPathsInLine; }
    bool usersWnmeaOnTop() const { return m_usersWnmeaOnTop; }

    // Handed in by the preferences (the values above, as the operator saved them).
    void setWebApiState(bool on) { m_webApiState = on; }
    void setRequireSecure(bool on) { m_requireSecure = on; }
    void setAllowCustUse(bool on) { m_allowCustUse = on; }
    void setAllowAdminStaffUse(bool on) { m_allowAdminStaffUse = on; }
    void setAllowBetterMaps(bool on) { m_allowBetterMaps = on; }
    void setAdminLogin(const QString &email, const QString &rwPassword, const QString &roPassword)
    {
        m_adminEmail = email;
        m_adminRWPassword = rwPassword;
        m_adminROPassword = roPassword;
    }
    void setUseSatViewForMaps(bool on) { m_useSatViewForMaps = on; }
    void setUseLargerViewForMaps(bool on) { m_useLargerViewForMaps = on; }
    void setUserPathsInLine(bool on) { m_userPathsInLine = on; }
    void setUsersWnmeaOnTop(bool on) { m_usersWnmeaOnTop = on; }

    // Handed in by the main window ----------------------------------------------
    void setAllowBrowserCasterTblRequests(bool on) { m_allowBrowserTables = on; }
    bool allowBrowserCasterTblRequests() const { return m_allowBrowserTables; }
    void setUseBrowserFriendlyTables(bool on) { m_browserFriendlyTables = on; }
    bool useBrowserFriendlyTables() const { return m_browserFriendlyTables; }
    void setDecorateCasterTable(bool on) { m_decorateCasterTable = on; }
    bool decorateCasterTable() const { return m_decorateCasterTable; }
    void setWebSupportGroup(bool on) { m_webSupportGroup = on; }
    bool webSupportGroup() const { return m_webSupportGroup; }
    void setWebShowStats(bool on) { m_webShowStats = on; }
    bool webShowStats() const { return m_webShowStats; }
    void setWebShowStreamStats(bool on) { m_webShowStreamStats = on; }
    bool webShowStreamStats() const { return m_webShowStreamStats; }
    void setWebShowProcessStats(bool on) { m_webShowProcessStats = on; }
    bool webShowProcessStats() const { return m_webShowProcessStats; }
    void setWebMapPublicIPtoPrivateIP(bool on) { m_webMapPublicToPrivate = on; }
    bool webMapPublicIPtoPrivateIP() const { return m_webMapPublicToPrivate; }

private:
    bool m_webApiState = false;
    bool m_requireSecure = true;
    bool m_allowCustUse = false;
    bool m_allowAdminStaffUse = false;
    bool m_allowBetterMaps = false;
    QString m_adminEmail;
    QString m_adminRWPassword;
    QString m_adminROPassword;
    QString m_userCasterHtml;
    QString m_builtInWebAdminPassword;
    QString m_builtInWebUserPassword;
    QString m_helpSiteUrl;
    bool m_useSatViewForMaps = false;
    bool m_useLargerViewForMaps = false;
    bool m_userPathsInLine = true;
    bool m_usersWnmeaOnTop = true;
    bool m_allowBrowserTables = true;
    bool m_browserFriendlyTables = true;
    bool m_decorateCasterTable = false;
    bool m_webSupportGroup = true;
    bool m_webShowStats = true;
    bool m_webShowStreamStats = true;
    bool m_webShowProcessStats = true;
    bool m_webMapPublicToPrivate = false;
};
