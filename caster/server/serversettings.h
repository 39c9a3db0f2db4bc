// The server's settings: what it reads from the settings file when it is
// made, and what the main window and the program hand in later. Setters
// whose value live connections or the caster table already use pass the new
// value on at once, so a change needs no restart.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

class AppSettings;
class TheServer;

class ServerSettings
{
public:
    explicit ServerSettings(TheServer &server) : m_server(server) {}

    // Reads the values kept in the settings file (group Misc unless said),
    // and makes the install id on the first run: from the settings store
    // given, else the process-wide one.
    void readSettings(AppSettings *settings = nullptr);

    // Handed in while running ------------------------------------------------
    // Stores the count; below 25 the new-user prompts are armed for 10 s later.
    void setStartCount(int count);
    int startCount() const { return m_startCount; }
    void setSlowRetryConnectRate(int ms);
    int slowRetryConnectRate() const { return m_slowRetryConnectRate; }
    void setUseHtmlTableReports(bool on);
    bool useHtmlTableReports() const { return m_useHtmlTableReports; }
    void setTruncateCasterTables(bool on);
    bool truncateCasterTables() const { return m_truncateCasterTables; }
    void setAcceptAllNMEA(bool on);
    bool acceptAllNMEA() const { return m_acceptAllNMEA; }
    QString acceptAllNMEAText() const { return m_acceptAllNMEA ? QStringLiteral("1") : QStringLiteral("0"); }
    void setAllowLooseNMEA_GGA(bool on);
    bool allowLooseNMEA_GGA() const { return m_allowLooseNMEA; }
    void setShowClientData(bool on);
    bool showClientData() const { return m_showClientData; }
    void setShowCasterTableRequests(bool on);
    bool showCasterTableRequests() const { return m_showTableRequests; }
    void setVesk2vesk(bool on) { m_vesk2vesk = on; }
    bool vesk2vesk() const { return m_vesk2vesk; }
    void setClientVerbose(bool on) { m_clientVerbose = on; }
    bool clientVerbose() const { return m_clientVerbose; }
    void setDropNonNTRIP(bool on) { m_dropNonNTRIP = on; }
    bool dropNonNTRIP() const { return m_dropNonNTRIP; }
    void setSendHTMLonBans(bool on) { m_sendHTMLonBans = on; }
    bool sendHTMLonBans() const { return m_sendHTMLonBans; }
    bool allowPUSHinConnections() const { return m_allowPushIn; }
    bool parsePUSHinConnections() const { return m_parsePushIn; }
    // The push-in master switch and the start-as-parsed switch of new
    // push-in connections without a reservation, as the operator sets them.
    void setAllowPUSHinConnections(bool on) { m_allowPushIn = on; }
    void setParsePUSHinConnections(bool on) { m_parsePushIn = on; }
    bool showPUSHinConnections() const { return m_showPushIn; }
    void setShowPushInConnections(bool on) { m_showPushIn = on; }
    bool deleteExcessiveNMEA() const { return m_deleteExcessiveNMEA; }
    int excessiveNMEAlimit() const { return m_excessiveNMEAlimit; }
    // Threads that write stream data to plain-TCP rovers (Misc/fanOutWriters):
    // 0 for the number of cores, at most 8; 1 writes on the event loop.
    int fanOutWriters() const { return m_fanOutWriters; }
    int logInterval() const { return m_logInterval; }
    void setLogInterval(int code) { m_logInterval = code; }
    // The password of pushing sources without a reservation; empty means none.
    // It starts as PushedInReservations::masterPasswordSetting, the value the
    // reservations store holds too.
    void setPushInPassword(const QString &password, bool warnOnFailure);
    QString pushInMasterPassword() const { return m_pushInMasterPassword; }
    bool warnOnFailedPushIn() const { return m_warnOnFailedPushIn; }

    // Read at construction ----------------------------------------------------
    bool autosortPUSHinConnections() const { return m_autosortPushIn; }
    int autosortPUSHinOrder() const { return m_autosortPushInOrder; }
    // The sort key the minute-by-minute push-in re-sort uses from now on.
    void setAutosortPUSHinOrder(int order) { m_autosortPushInOrder = order; }
    bool reportDecodeErrs() const { return m_reportDecodeErrs; }
    bool allowFirstDigitUsers() const { return m_allowFirstDigitUsers; }
    bool allowFirstDigitBases() const { return m_allowFirstDigitBases; }
    // Handed in by the preferences (the values above, as the operator saved them).
    void setDeleteExcessiveNMEA(bool on) { m_deleteExcessiveNMEA = on; }
    void setExcessiveNMEAlimit(int limit) { m_excessiveNMEAlimit = limit; }
    void setReportDecodeErrs(bool on) { m_reportDecodeErrs = on; }
    void setAllowFirstDigitUsers(bool on) { m_allowFirstDigitUsers = on; }
    void setAllowFirstDigitBases(bool on) { m_allowFirstDigitBases = on; }

    // Handed in by the main window ----------------------------------------------
    void setHomeLocation(const QString &cityState, const QString &country, const QString &lat, const QString &lon);
    QString homeCityState() const { return m_homeCityState; }
    QString homeCountry() const { return m_homeCountry; }
    QString homeLat() const { return m_homeLat; }
    QString homeLon() const { return m_homeLon; }
    void setOperator(const QString &name, const QString &webPage, const QString &email, const QString &phone);
    QString operatorName() const { return m_operatorName; }
    QString operatorWebPage() const { return m_operatorWebPage; }
    QString operatorEmail() const { return m_operatorEmail; }
    QString operatorPhone() const { return m_operatorPhone; }
    QString productName() const { return QStringLiteral("VESK"); }
    QString shortProductName() const { return QStringLiteral("veskNTRIP"); }
    void setWarnOnSlotDelete(bool on) { m_warnOnSlotDelete = on; }
    bool warnOnSlotDelete() const { return m_warnOnSlotDelete; }
    void setAutoEmailAnUsers(bool on) { m_autoEmailAnUsers = on; }
    bool autoEmailAnUsers() const { return m_autoEmailAnUsers; }
    void setSupressNET(bool on) { m_supressNET = on; }
    bool supressNET() const { return m_supressNET; }
    void setCasterRepliesGroup(bool on) { m_casterRepliesGroup = on; }
    bool casterRepliesGroup() const { return m_casterRepliesGroup; }
    void setEmailServicesGroup(bool on) { m_emailServicesGroup = on; }
    bool emailServicesGroup() const { return m_emailServicesGroup; }
    void setEMailNewUsers(bool on) { m_eMailNewUsers = on; }
    bool eMailNewUsers() const { return m_eMailNewUsers; }
    void setEMailWeeklyReports(bool on) { m_eMailWeeklyReports = on; }
    bool eMailWeeklyReports() const { return m_eMailWeeklyReports; }
    void setLogAllClientData(bool on) { m_logAllClientData = on; }
    bool logAllClientData() const { return m_logAllClientData; }
    void setLogNamedClientData(bool on) { m_logNamedClientData = on; }
    bool logNamedClientData() const { return m_logNamedClientData; }
    void setLogClientDataInterval(int interval) { m_logClientDataInterval = interval; }
    int logClientDataInterval() const { return m_logClientDataInterval; }
    void setShowClientConnectionDetails(bool on) { m_showClientConnectionDetails = on; }
    bool showClientConnectionDetails() const { return m_showClientConnectionDetails; }
    void setShowRelayConnections(bool on) { m_showRelayConnections = on; }
    bool showRelayConnections() const { return m_showRelayConnections; }
    void setShowIPuses(bool on) { m_showIPuses = on; }
    bool showIPuses() const { return m_showIPuses; }
    void setShowClientApiDetails(bool on) { m_showClientApiDetails = on; }
    bool showClientApiDetails() const { return m_showClientApiDetails; }
    void setHideBadConnections(bool on) { m_hideBadConnections = on; }
    bool hideBadConnections() const { return m_hideBadConnections; }
    void setSkipTableToolTips(bool on) { m_skipTableToolTips = on; }
    bool skipTableToolTips() const { return m_skipTableToolTips; }
    void setAutoReParsingList(const QStringList &names) { m_autoReParsingList = names; }
    QStringList autoReParsingList() const { return m_autoReParsingList; }
    // A saved dialog geometry by its settings key under "Mainwindow".
    void setGeometry(const QString &key, const QByteArray &geometry) { m_geometries.insert(key, geometry); }
    QByteArray geometry(const QString &key) const { return m_geometries.value(key); }
    // Writes the saved geometries back to group "Mainwindow".
    void saveGeometries();

    // An id made once per installation and kept under Misc "installId".
    QString installId() const { return m_installId; }
    QString browserAgent();

private:
    TheServer &m_server;

    int m_startCount = 0;
    int m_slowRetryConnectRate = 3600012;
    bool m_useHtmlTableReports = true;
    bool m_truncateCasterTables = false;
    bool m_acceptAllNMEA = false;
    bool m_allowLooseNMEA = false;
    bool m_showClientData = false;
    bool m_showTableRequests = false;
    bool m_vesk2vesk = false;
    bool m_clientVerbose = false;
    bool m_dropNonNTRIP = false;
    bool m_sendHTMLonBans = true;
    bool m_allowPushIn = true;
    bool m_parsePushIn = true;
    bool m_showPushIn = true;
    bool m_deleteExcessiveNMEA = true;
    int m_excessiveNMEAlimit = 50;
    int m_fanOutWriters = 0;
    int m_logInterval = 9;
    QString m_pushInMasterPassword;
    bool m_warnOnFailedPushIn = true;
    bool m_autosortPushIn = false;
    int m_autosortPushInOrder = 1;
    bool m_reportDecodeErrs = false;
    bool m_allowFirstDigitUsers = false;
    bool m_allowFirstDigitBases = false;
    QString m_homeCityState;
    QString m_homeCountry;
    QString m_homeLat = QStringLiteral("0.0");
    QString m_homeLon = QStringLiteral("0.0");
    QString m_operatorName;
    QString m_operatorWebPage;
    QString m_operatorEmail = QStringLiteral("none");
    QString m_operatorPhone;
    bool m_warnOnSlotDelete = true;
    bool m_autoEmailAnUsers = false;
    bool m_supressNET = false;
    bool m_casterRepliesGroup = true;
    bool m_emailServicesGroup = false;
    bool m_eMailNewUsers = false;
    bool m_eMailWeeklyReports = false;
    bool m_logAllClientData = false;
    bool m_logNamedClientData = false;
    int m_logClientDataInterval = 7;
    bool m_showClientConnectionDetails = false;
    bool m_showRelayConnections = false;
    bool m_showIPuses = false;
    bool m_showClientApiDetails = false;
    bool m_hideBadConnections = false;
    bool m_skipTableToolTips = false;
    QStringList m_autoReParsingList;
    QMap<QString, QByteArray> m_geometries;
    QString m_installId;
    QString m_browserAgent;
};
