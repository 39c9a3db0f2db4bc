// The caster server object. It is listener 0 itself and owns the seven other
// listener records, the client registry (the one client list of every port
// and the fan-out of stream data to it), the sweep tick and the scheduler of
// the periodic tasks.
//
// Every age, tick and due time comes from the process clock (Clock), so a
// wall clock that jumps moves nothing here.
#pragma once

#include "accounts/accountsserver.h"
#include "accounts/accountsview.h"
#include "caster/accountswitches.h"
#include "caster/casterlistenentry.h"
#include "caster/casterlisteners.h"
#include "caster/clientregistry.h"
#include "caster/castertablehost.h"
#include "caster/processmemory.h"
#include "caster/taskscheduler.h"
#include "caster/pushinhost.h"
#include "foundation/consoleserver.h"
#include "foundation/timelogfile.h"
#include "streams/streamserver.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <QVector>

#include <array>
#include <functional>
#include <memory>

class CasterConnection;
class CasterTableManagement;
class Clock;
class Console;
class ConnectionAccounts;
class ConnectionAlerts;
class ConnectionFactory;
class ConnectionProtection;
class MountPt;
class ProcessStream;
class ProcessStreamPushIn;
class ProcessStreamView;
class RinexRunner;
class RegistrationMailer;
class PushedInReservations;
class UserAccountStore;
class ServerDisplay;
class ServerStreams;
class AccountMailer;
class AccountReview;
class CustomerDirectory;
class HelpPageViewer;
class DesktopActions;
class SlotFactory;
class StreamSlot;
class StreamSlotRegistry;
class QTcpSocket;
class CustomerDirectory;
class StatusSlots;
class UserAccountStore;
class WebLoginDirectory;
struct LLH;

class TheServer : public QTcpServer,
                  public ConsoleServer,
                  public AccountsServer,
                  public AccountsDialogHost,
                  public PushInHost,
                  public StreamServer,
                  public CasterTableHost,
                  public AccountSwitches
{
    Q_OBJECT
public:
    static constexpr int kListenerCount = CasterListeners::kCount;

    TheServer(QObject *parent, bool verbose, Console *console);
    ~TheServer() override;

    // Neighbours (borrowed; each may be absent) --------------------------------
    void setConnectionFactory(ConnectionFactory *factory) { m_factory = factory; }
    // The user account store; no socket is taken on and no sweep runs before it is known.
    void setAccounts(ConnectionAccounts *accounts) { m_accounts = accounts; }
    ConnectionAccounts *accounts() const { return m_accounts; }
    void setStreams(ServerStreams *streams) { m_streams = streams; }
    void setDisplay(ServerDisplay *display) { m_display = display; }
    // The desktop that opens files and pages and shows the busy cursor.
    void setDesktopActions(DesktopActions *desktop) { m_desktop = desktop; }
    void setProtection(ConnectionProtection *protection) { m_protection = protection; }
    // The caster table manager; it gets the operator's own table page HTML.
    void setCasterTable(CasterTableManagement *table);
    // The push-in reservations; the master password is passed on to them.
    void setReservations(PushedInReservations *reservations);
    PushedInReservations *reservations() const { return m_reservations; }
    // The reservation of that mount point exists and is in use.
    bool isReservationInUse(const QString &name) const;
    CasterTableManagement *casterTable() const { return m_casterTable; }
    StreamTable *streamTable() const override;

    Console *console() const { return m_console; }
    Clock *clock() const { return m_clock; }
    ServerDisplay *display() const { return m_display; }
    ConnectionProtection *protection() const { return m_protection; }
    bool isVerbose() const { return m_verbose; }
    void setVerbose(bool on) { m_verbose = on; }
    QString logSource() const { return m_logOwner; }
    QString logTagText() const { return m_logTag; }
    // Milliseconds since the server was made.
    qint64 serverUptimeMs() const;

    QString dataFilePath() const override { return m_dataFilePath; }
    // The weekly connections log: one file per week under "VESKlogs/".
    TimeLogFile *connectionsLog() { return &m_connectionsLog; }
    void writeConnectionsLog(const QString &text) override;

    // Listeners ----------------------------------------------------------------
    // The eight listening ports; listener 0 is this server.
    CasterListeners &listeners() { return *m_casterListeners; }
    const CasterListeners &listeners() const { return *m_casterListeners; }
    bool isCasterListening(int i) const override { return m_casterListeners->isCasterListening(i); }
    bool isCasterSecure(int i) const override { return m_casterListeners->isCasterSecure(i); }
    QString casterName(int i) const override { return m_casterListeners->casterName(i); }
    QString casterHostPort(int i) const override { return m_casterListeners->casterHostPort(i); }
    QString casterAddress(int i, int mode) const override { return m_casterListeners->casterAddress(i, mode); }
    quint16 casterPort(int i, int mode) const override { return m_casterListeners->casterPort(i, mode); }
    QString advertisedHost(int i) const override { return m_casterListeners->advertisedHost(i); }
    quint16 advertisedPort(int i) const override { return m_casterListeners->advertisedPort(i); }
    QString advertisedPortText(int i) const override { return m_casterListeners->advertisedPortText(i); }
    QString publicAddressText(int i) const override { return m_casterListeners->publicAddressText(i); }

    // Accepting and the client list -------------------------------------------
    // The accept path of every port: a socket of listener i becomes a client.
    void acceptSocket(qintptr descriptor, int listener);
    // One more connection on listener i; returns the new server-wide count.
    int nextConnectionNumber(int i);
    int connectionCount() const { return m_connectionCount; }
    // The client list, its index and the fan-out.
    ClientRegistry &clients() { return *m_clientRegistry; }
    const ClientRegistry &clients() const { return *m_clientRegistry; }
    int clientCountForMountPt(const QString &name) const override;
    // Bytes received by the stream sources (of one listener with l >= 0).
    quint64 bytesReceived(int listener);
    // Bytes received over the whole run: it never decreases when a source's
    // count restarts on reconnection.
    quint64 bytesReceivedRunTotal();
    int loadBasedIntervalMs() const;

    bool isPeerCasterAgent(const QString &agent) const override;
    QVector<ZideAddEntry> &zideAddList() { return m_clientRegistry->zideAddList(); }
    const QVector<ZideAddEntry> &zideAddList() const { return m_clientRegistry->zideAddList(); }

    // Sweep and scheduler -------------------------------------------------------
    // The sweep tick and the periodic task slots' run records.
    TaskScheduler &scheduler() { return *m_scheduler; }
    const TaskScheduler &scheduler() const { return *m_scheduler; }

    // Removal and periodic helpers ------------------------------------------------
    void reassignNearClients(const QString &baseName) override;
    // Switches parsing back on for streams that should parse but have been
    // flowing unparsed for three minutes; returns how many.
    int restartStalledParsing();
    // Purges the IP record tables of entries older than the age (or all) and
    // expired bans.
    void purgeIPlists(qint64 ageSeconds, bool clearAll, bool report);
    void resetSkippedUpdateVersion();

    // Settings and counters --------------------------------------------------------
    void setQuitting(bool quitting);
    bool isQuitting() const { return m_quitting; }
    // Stores the count; below 25 the new-user prompts are armed for 10 s later.
    void setStartCount(int count);
    QTimer *promptTimer() { return &m_promptTimer; }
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
    bool showPUSHinConnections() const { return m_showPushIn; }
    bool deleteExcessiveNMEA() const { return m_deleteExcessiveNMEA; }
    int excessiveNMEAlimit() const { return m_excessiveNMEAlimit; }
    int logInterval() const { return m_logInterval; }
    // The password of pushing sources without a reservation; empty means none.
    // It starts as PushedInReservations::masterPasswordSetting, the value the
    // reservations store holds too.
    void setPushInPassword(const QString &password, bool warnOnFailure);
    QString pushInMasterPassword() const { return m_pushInMasterPassword; }
    bool warnOnFailedPushIn() const { return m_warnOnFailedPushIn; }
    int lastBaseNumber() const { return m_lastBaseNum; }
    int nextBaseNumber() { return ++m_lastBaseNum; }
    QString nextBaseNumberText();
    int nextNearPoolNumber() { return m_nextNearPool++; }
    int nextPushInSlotNumber() { return m_nextPushInSlot++; }
    int nextRawTcpSlotNumber() { return m_nextRawTcpSlot++; }
    void setLastStreamUserCount(const QString &name, int count);
    // 0 for every name while the server shuts down.
    int getLastStreamUserCount(const QString &name) const
    {
        return m_quitting ? 0 : m_lastStreamUserCounts.value(name, 0);
    }
    int illFormedTlsAttemptCount() const { return m_illFormedTls; }
    int nextIllFormedTlsAttempt() { return ++m_illFormedTls; }
    int badConnectionCount() const { return m_badConnections; }
    void countBadConnection() { ++m_badConnections; }
    void setLifetimeTotals(qint64 connections, qint64 bytesIn, qint64 bytesOut);
    qint64 lifetimeConnections() const { return m_lifetimeConnections; }
    qint64 lifetimeBytesIn() const { return m_lifetimeBytesIn; }
    qint64 lifetimeBytesOut() const { return m_lifetimeBytesOut; }
    // The totals as the five-minute task stores them: earlier runs plus this one.
    qint64 lifetimeConnectionsTotal() const;
    qint64 lifetimeBytesInTotal();
    qint64 lifetimeBytesOutTotal() const;
    // Settings read at construction (group Misc unless said) ------------------
    bool autosortPUSHinConnections() const { return m_autosortPushIn; }
    int autosortPUSHinOrder() const { return m_autosortPushInOrder; }
    bool reportDecodeErrs() const { return m_reportDecodeErrs; }
    bool webApiState() const { return m_webApiState; }
    bool requireSecure() const { return m_requireSecure; }
    bool allowCustUse() const { return m_allowCustUse; }
    bool allowAdminStaffUse() const { return m_allowAdminStaffUse; }
    bool allowBetterMaps() const { return m_allowBetterMaps; }
    // Stored as Base64, kept decoded.
    QString adminEmail() const { return m_adminEmail; }
    QString adminRWPassword() const { return m_adminRWPassword; }
    QString adminROPassword() const { return m_adminROPassword; }
    QString userProvidedCasterHtml() const { return m_userCasterHtml; }
    bool allowFirstDigitUsers() const { return m_allowFirstDigitUsers; }
    bool allowFirstDigitBases() const { return m_allowFirstDigitBases; }
    bool useSatViewForMaps() const { return m_useSatViewForMaps; }
    QString mapViewName() const { return m_useSatViewForMaps ? QStringLiteral("hybrid") : QStringLiteral("roadmap"); }
    bool useLargerViewForMaps() const { return m_useLargerViewForMaps; }
    bool userPathsInLine() const { return m_userPathsInLine; }
    bool usersWnmeaOnTop() const { return m_usersWnmeaOnTop; }

    // Settings the main window hands in ------------------------------------------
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
    QString shortProductName() const { return QStringLiteral("kNTRIP"); }
    void setAllowBrowserCasterTblRequests(bool on) { m_allowBrowserTables = on; }
    bool allowBrowserCasterTblRequests() const { return m_allowBrowserTables; }
    void setWarnOnSlotDelete(bool on) { m_warnOnSlotDelete = on; }
    bool warnOnSlotDelete() const { return m_warnOnSlotDelete; }
    void setAutoEmailAnUsers(bool on) { m_autoEmailAnUsers = on; }
    bool autoEmailAnUsers() const { return m_autoEmailAnUsers; }
    void setSupressNET(bool on) { m_supressNET = on; }
    bool supressNET() const { return m_supressNET; }
    void setCasterRepliesGroup(bool on) { m_casterRepliesGroup = on; }
    bool casterRepliesGroup() const { return m_casterRepliesGroup; }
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
    // The one-off memory samples of the main window's start-up.
    void takeStartupMemorySample() { m_memStartup.sample(); }
    void takeInitialMemorySample() { m_memInitial.sample(); }
    void takePostLoadMemorySample() { m_memPostLoad.sample(); }
    // Sets a GUI refresh timer to the refresh interval, starting it when it
    // is stopped; many stream slots switch the table tooltips off.
    void restartRefreshTimer(QTimer *timer, int slotCapacity);

    // An id made once per installation and kept under Misc "installId".
    QString installId() const { return m_installId; }
    QString browserAgent();

    // Status texts, name checks, pick lists and login checks ------------------
    // (implemented in theserver_status.cpp)
    struct LinkContext
    {
        bool adminView = true;
        QString token;
        int linkOption = 0;
    };
    void setStatusSlots(StatusSlots *view) { m_statusSlots = view; }
    void setAccountStore(UserAccountStore *store) { m_accountStore = store; }
    void setWebLogins(WebLoginDirectory *logins) { m_webLogins = logins; }
    void setCustomerDirectory(CustomerDirectory *customers) { m_customers = customers; }

    QString connectionSummaryHtml(const LinkContext &link, const QString &userFilter) const;
    QString nmeaUsersSummaryHtml(const LinkContext &link) const;
    QString anonymousUsersSummaryHtml() const;
    QString userAccountsSummaryHtml() const;
    QString nearUsersSummaryHtml() const;
    QString agentsSummaryHtml() const;
    QString relayStatusSummaryHtml(bool shortForm) const;
    QString offlineStreamsReportHtml() const;
    // Re-arms the tick at 200 ms during the first 12 s after listener 0
    // starts, else at the interval adjustTickInterval() computes.
    void updateStatusDisplays();
    QStringList agentUsageList() const;
    static QStringList knownNtripAgents();

    // Kinds: 1 user account, 2 base station, 3 PUSH-In reservation.
    bool validateNewName(const QString &name, int kind, bool checkUsers, bool checkBases, bool checkReservations,
                         QString *title, QString *details) const;
    // The password section is built only for the operator or an admin web
    // session; no report ever holds a password text.
    QString crossCheckReport(int index, const QString &customerId, const QString &mountPt, const QString &user,
                             const QString &email, const QString &phone, const QString &password,
                             bool adminCaller) const;
    bool findCustomerByEmail(const QString &email, int *index) const;
    int realmIndex(const QString &realm) const;

    QStringList relayStreamNames(bool withArrow) const;
    QStringList serialStreamNames(bool withArrow) const;
    QStringList pushInStreamNames(bool withArrow) const;
    QStringList pushOutStreamNames(bool withArrow) const;
    QStringList rawTcpStreamNames(bool withArrow) const;
    QStringList nearStreamNames(bool withArrow) const;
    QStringList serialAccountNames() const;
    QStringList relayAccountNames() const;
    QStringList rawTcpAccountNames() const;
    QStringList nearAccountNames() const;
    // Entry i of the three lists always describes one stream.
    void collectMountPtNames(QStringList *picks, QStringList *details, QStringList *bases, bool withPushOut,
                             bool withReservations, bool withNear) const;

    bool findLoginIndex(const QString &email, int customerIndex, int *staffIndex) const;
    bool checkAdminWebLogin(const QString &email, const QString &password, int customerIndex, int *staffIndex,
                            bool *readOnly, bool *reports) const;
    bool checkCustomerWebLogin(const QString &email, const QString &password, int customerIndex, int staffIndex,
                               bool *readOnly, bool *reports) const;

    QStringList nearbyBaseNames(const LLH *position, int radiusKm, bool nearFlag, bool includeIdle,
                                const QStringList &names) const;
    static QStringList ownerLabels(const QStringList &accountNames);
    // The kernel's neighbour table; tests point it at a file.
    void setArpTablePath(const QString &path) { m_arpTablePath = path; }
    QStringList arpNeighbours(QStringList *ips) const;
    void arpDeviceLists(QStringList *macs, QStringList *ips) const;

    QString updateListenerLabel(int listener) const;
    int updatePFATaddDetails();
    QString dumpZideAddList() const;
    static QByteArray faviconReply();
    bool openLocalFile(const QString &path) const;
    bool openTempMapFile(const QString &html) const;

    // The review of the accounts with an end time: sorts them by how soon
    // they lapse, mails the owners' reminders (once per range) and writes the
    // HTML report (when `report` is given). True when a reminder went out.
    bool reviewTimeRestrictedUsers(QString *report);
    // The runtime details report appended to `text` (admin sessions only:
    // it names folders and versions); with log the report also goes to the
    // console. Returns the memory footprint estimate; -1 without a text
    // when logging.
    qint64 runtimeDetailsReport(QString *text, bool log);
    QList<MountPt *> allStreamMountPts() const;

    // One totals record per stream kind (StatusSlotInfo kinds). countA and
    // countB: relay not connected / counted, serial open / stopped, PUSH-In
    // fresh / stale, PUSH-Out connected / -, RAW TCP/IP listening with /
    // without clients.
    struct KindTotals
    {
        quint64 bytesIn = 0, bytesOut = 0, bytesLogged = 0;
        bool logging = false;
        int countA = 0, countB = 0;
    };
    const KindTotals &kindTotals(int kind) const { return m_kindTotals[kind]; }
    void updateKindTotals(int kind);
    void updateRelayTotals() { updateKindTotals(1); }
    void updateSerialTotals() { updateKindTotals(0); }
    void updatePushInTotals() { updateKindTotals(2); }
    void updatePushOutTotals() { updateKindTotals(3); }
    void updateRawTcpTotals() { updateKindTotals(4); }
    QString casterLabelText(const QString &colour, const QString &state, int clients) const;
    QString connectionsLabelText(int clients) const;
    // The serial label and the serial logs label from the stored totals.
    void serialLabelTexts(QString *label, QString *logs) const;
    QString relayLogBytesText() const;
    QString reservationsLabelText(const QString &filter) const;
    int listeningCasterCount() const;
    int connectedRawTcpCount() const;
    // The status bar message; empty when the last one is less than 0.3 s old.
    QString updateStatusBarMessage();
    QString mountPtSourceText(const MountPt *mp, bool spaced, bool markHidden, bool markSecure, bool markR) const;
    QString mountPtDebugText(const MountPt *mp) const;
    QStringList customerLabelsForUsers(const QStringList &labels, bool withName) const;
    // Logs the hint when a push-out goes to the public caster service
    // (Misc "publicCasterHost", empty: never) while the operator's contact is missing.
    bool publicCasterPushOutHint(const QString &host) const;
    // Opens the help site page of the topic (Misc "helpSiteUrl"); returns the note.
    QString openKnowledgeBasePage(const QString &topic) const;

public slots:
    // The periodic task slots; each records its start, then does its work.
    void do1MinuteTasks(const QDateTime &now);
    void do5MinuteTasks(const QDateTime &now);
    void do15MinuteTasks(const QDateTime &now);
    void do4HourTasks(const QDateTime &now);
    void do12HourTasks(const QDateTime &now, long age = 0, bool flag = false);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readSettings();
    void log(const QString &text, int level, int type = 0, bool html = true) const;
    qint64 nowMs() const;

    bool m_verbose = false;
    Console *m_console = nullptr;
    Clock *m_clock = nullptr;
    qint64 m_startMs = 0;
    QString m_dataFilePath;
    QString m_logOwner = QStringLiteral("SVR");
    QString m_logTag = QStringLiteral("SVR");
    TimeLogFile m_connectionsLog;
    CasterListeners *m_casterListeners = nullptr; // a child of the server
    bool m_quitting = false;

    ConnectionFactory *m_factory = nullptr;
    ConnectionAccounts *m_accounts = nullptr;
    ServerStreams *m_streams = nullptr;
    ServerDisplay *m_display = nullptr;
    DesktopActions *m_desktop = nullptr;
    ConnectionProtection *m_protection = nullptr;
    CasterTableManagement *m_casterTable = nullptr;
    PushedInReservations *m_reservations = nullptr;

    ClientRegistry *m_clientRegistry = nullptr; // a child of the server
    int m_connectionCount = 0;
    int m_illFormedTls = 0;
    int m_badConnections = 0;

    quint64 m_bytesReceivedTotal = 0;
    qint64 m_bytesReceivedMarkMs = -1;
    quint64 m_bytesReceivedRun = 0;
    QHash<quintptr, quint64> m_sourceLast; // last count per source

    TaskScheduler *m_scheduler = nullptr; // a child of the server
    QTimer m_promptTimer;

    // Settings
    int m_startCount = 0;
    int m_slowRetryConnectRate = 3600000;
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
    int m_logInterval = 9;
    QString m_pushInMasterPassword;
    bool m_warnOnFailedPushIn = true;
    int m_lastBaseNum = 100;
    int m_nextNearPool = 0;
    int m_nextPushInSlot = 0;
    int m_nextRawTcpSlot = 0;
    QMap<QString, int> m_lastStreamUserCounts;
    qint64 m_lifetimeConnections = 0;
    qint64 m_lifetimeBytesIn = 0;
    qint64 m_lifetimeBytesOut = 0;
    bool m_autosortPushIn = false;
    int m_autosortPushInOrder = 1;
    bool m_reportDecodeErrs = false;
    bool m_webApiState = false;
    bool m_requireSecure = true;
    bool m_allowCustUse = false;
    bool m_allowAdminStaffUse = false;
    bool m_allowBetterMaps = false;
    QString m_adminEmail;
    QString m_adminRWPassword;
    QString m_adminROPassword;
    QString m_userCasterHtml;
    bool m_allowFirstDigitUsers = false;
    bool m_allowFirstDigitBases = false;
    bool m_useSatViewForMaps = false;
    bool m_useLargerViewForMaps = false;
    bool m_userPathsInLine = true;
    bool m_usersWnmeaOnTop = true;
    QString m_homeCityState;
    QString m_homeCountry;
    QString m_homeLat = QStringLiteral("0.0");
    QString m_homeLon = QStringLiteral("0.0");
    QString m_operatorName;
    QString m_operatorWebPage;
    QString m_operatorEmail = QStringLiteral("none");
    QString m_operatorPhone;
    bool m_allowBrowserTables = true;
    bool m_warnOnSlotDelete = true;
    bool m_autoEmailAnUsers = false;
    bool m_supressNET = false;
    bool m_casterRepliesGroup = true;
    bool m_browserFriendlyTables = true;
    bool m_decorateCasterTable = false;
    bool m_webSupportGroup = true;
    bool m_webShowStats = true;
    bool m_webShowStreamStats = true;
    bool m_webShowProcessStats = true;
    bool m_webMapPublicToPrivate = false;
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
    ProcessMemoryRecord m_memStartup, m_memInitial, m_memPostLoad;
    QString m_installId;
    QString m_browserAgent;
    // Status texts, name checks, pick lists and login checks
    StatusSlots *m_statusSlots = nullptr;
    UserAccountStore *m_accountStore = nullptr;
    WebLoginDirectory *m_webLogins = nullptr;
    CustomerDirectory *m_customers = nullptr;
    QString m_arpTablePath = QStringLiteral("/proc/net/arp");
    qint64 m_lastPfatRebuildMs = -1;
    int m_timeReviewRuns = 0;
    KindTotals m_kindTotals[6];
    qint64 m_lastStatusBarMs = -1;
    qint64 m_memoryFootprint = 0;
    // The store given with setAccountStore(), else the server's own.
    UserAccountStore *statusAccountStore() const;

    // ==== Periodic tasks, connections log, memory reports, slot registry ====
public:
    // Neighbours of the tasks (borrowed; each may be absent).
    void setAccountReview(AccountReview *review) { m_accountReview = review; }
    void setMailer(AccountMailer *mailer) { m_mailer = mailer; }
    void setHelpViewer(HelpPageViewer *viewer) { m_helpViewer = viewer; }

    // The stream slots of every kind; made on first use, owned by the server.
    StreamSlotRegistry *slotRegistry();
    // Adding slots: each is numbered from its kind's counter (serial and
    // PUSH-Out slots also take a new base number) and becomes a child of the
    // server, except PUSH-In slots, which their connection owns.
    void addRelayStation(StreamSlot *slot);
    void addSerialStation(StreamSlot *slot);
    bool addPushOutStream(StreamSlot *slot);
    void addRawTcpServer(StreamSlot *slot);
    bool addPushInStream(StreamSlot *slot);
    // Unlists the PUSH-In stream with its log lines; true when the list became shorter.
    bool removePushInStream(StreamSlot *slot);
    // Unlists a slot of any kind, drops its ZIDE additions and releases it
    // (deleteLater) unless a connection owns it.
    bool removeSlot(StreamSlot *slot);
    int relaySlotCounter() const { return m_relaySlotCounter; }
    int serialSlotCounter() const { return m_serialSlotCounter; }
    int pushOutSlotCounter() const { return m_pushOutSlotCounter; }
    int pushInConnectionCount() const { return m_pushInConnectionCounter; }
    int nextPushInNumber() { return m_pushInConnectionCounter++; }
    void countRev1ClientRequest() { ++m_rev1ClientRequests; }
    void countRev1ServerConnection() { ++m_rev1ServerConnections; }
    void countRev2ClientRequest() { ++m_rev2ClientRequests; }
    void countRev2ServerConnection() { ++m_rev2ServerConnections; }
    // False for ports below 1 and for a port listener 0, another listening
    // listener, the AVL server (setAvlPort) or a raw TCP slot uses.
    bool isPortFree(int port) const;
    void setAvlPort(quint16 port) { m_avlPort = port; }
    // Bulk PUSH-Out slots to one remote caster from the local streams.
    bool addBulkPushOutStreams(int count, const QString &host, quint16 port, const QString &user,
                               const QString &password, const std::function<StreamSlot *(StreamSlot *source,
                                                                                         const QString &target)> &make);
    void clientsOfMountPt(const QString &name, QStringList *users, QStringList *ips, QStringList *ports) const;

    // Name checks and detail texts.
    bool isMountPtNameFree(const QString &name, bool skipPushOut, QString *kind, bool caseSensitive) const;
    bool nameUsageText(const QString &text, QString *out, bool skipPushOut, bool withReservations) const;
    bool reservationNameUsageText(const QString &name, QString *out, bool exact) const;

    // Periodic task helpers.
    bool checkBaseNumbers(bool ignored = false);
    int countBaseNumberUses(int number) const;
    int highestBaseNumber() const;
    void setLastBaseNumber(int number) { m_lastBaseNum = number; }
    bool forceParseOverride(const QString &name);
    StreamSlot *relayByStreamName(const QString &name) const;
    void forceEarlyReconnect();
    // Mails the owner of account `index` (of the account store the status
    // texts use) that it lapses in `hoursLeft` hours; true when a mail went.
    bool sendAccountExpiryNotice(int index, int hoursLeft, const QDateTime &end);
    QString siteLink(const QString &address, bool addSlash) const;
    bool initialTablesBuilt() const { return m_initialTablesBuilt; }
    int timeReviewCount() const { return m_timeReviewCount; }
    int promptState() const { return m_promptState; }

    // The weekly connections log: set up once at start (header, start line),
    // the counts block, the unwritten events of the streams' connection
    // lists (relay, serial, PUSH-In, raw TCP with a source), and the closing
    // lines, which stop the listeners that still listen.
    void openConnectionsLog(const QString &extraStartText);
    void writeCountsBlock(TimeLogFile *log);
    void writeStreamRecords(bool withCounts);
    void closeConnectionsLog();
    // Shuts every stream kind down (NEAR, relay, serial, PUSH-In, PUSH-Out,
    // raw TCP), then writes the stream records with the counts block.
    void shutDownStreams();
    void shutDownNearStreams();
    void shutDownRelayStreams();
    void shutDownSerialStreams();
    void shutDownPushInStreams();
    void shutDownPushOutStreams();
    void shutDownRawTcpStreams();
    // Bytes in and out of the serial, relay, PUSH-In and PUSH-Out streams
    // over the run: the live counts plus those of ended or reset streams.
    void streamByteTotals(quint64 *in, quint64 *out) const;

    // Memory and data-folder reports.
    void refreshMemoryRecord(ProcessMemoryRecord *record);
    void takeSystemSample(const QDateTime &at, bool stop, int seconds);
    int systemSample(int index) const;
    // The minute sample's sources, replaceable by tests.
    void setMemorySource(const std::function<void(ProcessMemoryRecord *, SystemMemoryRecord *)> &source);
    // Cached results of the background scan of the data folder: 0 until the
    // first scan has ended. force starts a new scan.
    quint64 dataFolderSize(bool force);
    qint64 dataFolderFileCount(bool force);
    bool isDataFolderScanRunning() const { return m_folderScanRunning; }
    const ProcessMemoryRecord &minuteMemRecord() const { return m_memMinute; }

    // Slot settings groups ("Nearest", "RawTcp"): one child group per slot,
    // named by its decimal list index.
    void setSlotFactory(SlotFactory *factory) { m_slotFactory = factory; }
    void loadNearSettings();
    void loadRawTcpSettings();
    void saveNearSettings();
    void saveRawTcpSettings();
    void saveRelaySettings();
    void savePushOutSettings();
    void saveSerialCasterSettings();
    // The child groups of a settings group whose names are decimal numbers,
    // in numeric order.
    static QStringList numberedGroups(const QString &group);

    // Relay, push-out and serial slots ("Relay", "Pushed-Out", "UART"). A
    // loaded slot remembers its child group; the relay re-read applies each
    // slot's own group and leaves slots added since the last save alone.
    void loadRelaySettings();
    bool reloadRelaySettings(bool startConnections);
    void loadPushOutSettings();
    void loadSerialCasterSettings();
    // The child group a slot was loaded from or last saved as; empty when none.
    QString slotSettingsGroup(StreamSlot *slot) const;

    // Removing slots of one kind; each saves its kind's group except the relay.
    bool removeNearStream(int index);
    bool removeRawTcpServer(int index);
    bool removeRelaySlot(int index);
    bool removeSerialSlot(int index);
    bool removePushOutSlot(StreamSlot *slot);
    void removeAllPushOutSlots();
    // Loads the serial slots and, with start, opens their ports.
    void establishSerialSlots(bool start);
    // A located, translating stream that has run for more than 100 s gets
    // the translated station position when its own is empty or more than
    // 5 m away; true when it changed something.
    bool checkTranslatedPosition(MountPt *station, ProcessStreamView *stream);
    // The registration e-mail of reservation `index` to its owner (else to
    // the operator); the owner's address, name and account code go into the
    // three texts. False for a bad index, a missing text or no mail client.
    void setRegistrationMailer(RegistrationMailer *mailer) { m_registrationMailer = mailer; }
    bool sendReservationRegistrationMail(int index, QString *email, QString *name, QString *third);
    // The timed RINEX conversion; made on first use, owned by the server.
    RinexRunner *rinexRunner();
    // Hands the named base stations to the customer; false for "CA000000".
    bool assignCustomerBases(const QString &customerId, const QString &shortName, const QStringList &baseNames);

    // Sorting the slot lists (orders 0 to 12 of the stream tables' sort lists).
    void sortPushInSlots(int order);
    void sortPushOutSlots(int order);
    void sortRawTCPSlots(int order);
    void sortRelaySlots(int order);
    void sortSerialSlots(int order);
    static QString sortOrderName(int order);

public slots:
    void doNewUserPrompts();

private:
    qint64 writeLogLatin1(const QString &text);
    // The five-minute task's pass over the clients of time-restricted
    // accounts (closed caster only): end times and use time.
    void checkTimeRestrictedClients(const QDateTime &now);
    void startFolderScan();
    QString connectionsLogHeader() const;
    void loadSlotGroup(const QString &group, int kind, int *counter);
    // The settings group each loaded or saved slot was written under.
    QHash<QObject *, QString> m_slotGroups;
    RinexRunner *m_rinexRunner = nullptr;
    RegistrationMailer *m_registrationMailer = nullptr;
    void saveSlotGroup(const QString &group, int kind, bool renumber);
    void sortSlots(int kind, int order, const char *label, bool saveAfterAnyOrder);

    SlotFactory *m_slotFactory = nullptr;

    StreamSlotRegistry *m_slotRegistry = nullptr;
    AccountReview *m_accountReview = nullptr;
    AccountMailer *m_mailer = nullptr;
    HelpPageViewer *m_helpViewer = nullptr;
    int m_relaySlotCounter = 0;
    int m_serialSlotCounter = 0;
    int m_pushOutSlotCounter = 0;
    int m_pushInConnectionCounter = 0;
    int m_rev1ClientRequests = 0;
    int m_rev1ServerConnections = 0;
    int m_rev2ClientRequests = 0;
    int m_rev2ServerConnections = 0;
    quint16 m_avlPort = 0;
    bool m_initialTablesBuilt = false;
    int m_timeReviewCount = 0;
    int m_promptState = 0;
    int m_mailCount = 0;
    ProcessMemoryRecord m_memMinute, m_memTwelveHour, m_memReport;
    std::array<qint32, 100> m_systemSamples {};
    std::function<void(ProcessMemoryRecord *, SystemMemoryRecord *)> m_memorySource;
    int m_prevSampleConnections = 0;
    bool m_firstSample = true;
    double m_prevBytesIn = 0, m_prevBytesOut = 0;
    double m_prevPrivateMb = 0, m_prevWorkingMb = 0;
    quint64 m_dataFolderBytes = 0;
    qint64 m_dataFolderEntries = 0;
    int m_dataFolderFiles = 0;
    bool m_folderScanRunning = false;
    bool m_folderScanAgain = false;
    // The counts of streams that ended or started their statistics again.
    quint64 m_endedStreamBytesIn = 0;
    quint64 m_endedStreamBytesOut = 0;
    // ==== end of the tasks block

    // ---- The server as host of the account store, the push-in sources and
    // the stream processors, and the stores it owns (theserver_services.cpp).
public:
    // Makes the user account store in the data folder ("NtripUserAccounts.ini",
    // an older "ClientTable.txt" converted once) and sets it as the accept
    // path's account store: sockets are taken from then on. Once only; the
    // result of the store's start-up (false: it runs without a file).
    bool openUserAccounts();
    UserAccountStore *userAccounts() const;
    // Makes the push-in reservations store (file "reservations" in the data
    // folder) with the server's master password. Once only.
    void openReservations();
    // Moves the server onto another clock; call right after construction.
    void setClock(Clock *clock);
    // The data tree (ends in "/"): stream logs, the weekly connections log.
    void setDataFilePath(const QString &path);
    void setDataAndBackupFolders(const QString &dataPath, const QString &backupPath);
    QString backupFolder() const;
    // The PUSH-In list: the live pushed-in sources, in the order of the
    // slot registry's PUSH-In list (the one list of them).
    QList<PushedInBoundData *> pushInSources() const;
    // The one-minute work of the stores.
    void runStoreMinuteTasks();

    // AccountsServer
    QString casterHost(int i) const override;
    QString casterAddressText(int i) const override;
    void abortClientsOfUser(const QString &userName) override;
    QString baseReportLink(const QString &mountName) const override;
    AccountMailer *mailer() override;
    CustomerDirectory *customers() override;
    WebSessions *sessions() override;

    // PushInHost
    QObject *hostObject() override;
    QString consoleOwnerTag() const override;
    QString consoleMountTag() const override;
    QString customerDisplayName(const QString &code) const override;
    PushInStream *findProcessStreamByName(const QString &name) const override;
    PushInStream *createPushInStream(QObject *owner) override;
    int nextPushInIndex() override;
    void addPushInStream(PushedInBoundData *source) override;
    void removePushInStream(PushedInBoundData *source) override;
    void setLastStreamUserCount(const QString &name, qint64 count) override;
    int dataLogRateCode() const override;
    bool pushInStartsLogging() const override;

    // StreamServer
    int fanOutData(MountPt *mountPt, const QByteArray &data, ProcessStream *source) override;
    StreamSharedState *sharedState() override;
    QString nearStreamStatusText(const QString &name) const override;
    bool hasNearStreams() const override;
    void setSerialFormatText(const QString &alias, const QString &format) override;
    void sendDsrcMessages(ProcessStream *source) override;
    QString mountPtSourceText(const MountPt *mountPt) const override;
    GgaDisplaySink *createGgaDisplay() override;
    void listZideAddEntries() override;
    void updateZideAddDetails() override;
    void scheduleZideAddRefresh() override;
    void dropZideAddEntries(ProcessStream *stream) override;
    bool hasPushInReservation(const QString &name) const override;
    int pushInReservationUseCount(const QString &name) const override;
    QString pushInReservationStrLine(const QString &name) const override;
    void updatePushInReservationStrLine(const QString &name, const QString &line) override;
    QString pushInReservationOwner(const QString &name) const override;
    // StreamServer and AccountSwitches: the user account store's switches
    // (closed while there is no store). The program installs the server as
    // its caster table's switches.
    bool isAnonymousAllowed() const override;
    bool isEmailRequiredForAnonymous() const override;
    bool isBaseBandwidthLimitOn() const override;
    quint64 baseBandwidthLimitBps() const override;
    bool banIp(const QString &ip, const QString &name, const QString &kind, const QString &reason,
               int seconds) override;
    bool sendMail(const QString &address, const QString &name, const QString &subject,
                  const QString &bodyHtml) override;
    void handOffDataFile(const QString &path, const QString &ownerTag, const QString &mountTag) override;
    void takeStreamRecords(ProcessStream *stream) override;

private:
    // Saves the reservations and the user accounts (first, while the stores
    // and the connections still run), then releases both stores; the
    // destructor calls them.
    void saveStoresAtExit();
    void releaseStores();
    // The processors the server made or was told of, live ones only.
    QList<ProcessStream *> knownStreams() const;

    QPointer<UserAccountStore> m_userAccounts;
    std::unique_ptr<ConnectionAccounts> m_accountsAdapter;
    std::unique_ptr<AccountReview> m_reviewAdapter;
    QPointer<PushedInReservations> m_ownReservations;
    QList<QPointer<ProcessStreamPushIn>> m_pushInProcessors;
    StreamSharedState *m_sharedState = nullptr; // made on first use, released with the stores
    QTimer m_zideRefreshTimer;
    QString m_backupFolder;
    // ---- end of the host block

    // ---- inbound session: ended connections ----
public:
    // One more secure (TLS) connection attempt seen; the count so far.
    int countSecureAttempt() { return ++m_secureAttempts; }

private:
    int m_secureAttempts = 0;
    // ---- inbound requests: NEAR streams and connection alerts ----
public:
    // The stream slots (NEAR streams among them); null where none are set.
    ServerStreams *serverStreams() const { return m_streams; }
    // Where refused inbound connections are reported for the e-mail alerts
    // (borrowed; may be absent).
    void setConnectionAlerts(ConnectionAlerts *alerts) { m_connectionAlerts = alerts; }
    ConnectionAlerts *connectionAlerts() const { return m_connectionAlerts; }

private:
    ConnectionAlerts *m_connectionAlerts = nullptr;
    // ---- end of the inbound requests block
    // ---- caster table host ----
    // What the caster table asks of the server (theserver_table.cpp). The
    // settings, listener addresses and the debug text the table also reads
    // are the members above of the same names.
public:
    // "VESK" unless changed.
    void setNetworkId(const QString &id) { m_networkId = id; }
    QString networkId() const override { return m_networkId; }
    bool useTableFormats() const override { return useHtmlTableReports(); }
    // 1 public IP, 2 public DNS name, 0 while the listener advertises no
    // public address; the texts as stored, without a fall-back.
    int listenerPublicMode(int index) const override;
    QString listenerPublicIp(int index) const override;
    QString listenerPublicDns(int index) const override;
    QString listenerPublicPort(int index) const override;
    qint64 casterUpTimeMs(int index) const override { return m_casterListeners->casterUpTime(index); }
    qint64 serverRunningMs() const override { return serverUptimeMs(); }
    // The processor of the stream that carries the record's display name,
    // searched in the list of the record's kind (every list for a client
    // record); the first slot of that name decides, also when it has no
    // processor. Null for a PUSH-Out record.
    ProcessStreamView *findProcessStream(const MountPt *mp) const override;
    // By the NEAR record's name, never its alias.
    NearestView *nearStreamByName(const QString &name) const override;
    QList<NearestView *> nearStreams() const override;
    void checkInactiveNameConflict(const MountPt *mp) override;

private:
    QString m_networkId = QStringLiteral("VESK");
    // ---- end of the caster table host block
    // ---- The server as host of the accounts dialog (theserver_accountsdialog.cpp) ----
public:
    // AccountsDialogHost (allowFirstDigitBases is the option's getter above;
    // openUserAccounts makes the server its store's dialog host)
    int clientCount() const override;
    QString reportPagesPath() const override;
    bool showPage(const QString &title, const QString &fileName) override;
    QByteArray usersDialogGeometry() const override;
    void setUsersDialogGeometry(const QByteArray &geometry) override;
    // ---- end of the accounts dialog block
    // ---- Server status: caster choices, NEAR and serial slots, backups, bans ----
public:
    void setCasterChoices(class CasterChoiceList *choices) { m_casterChoices = choices; }
    void setBackupStatus(class BackupStatus *backups) { m_backupStatus = backups; }
    // Makes the server the NEAR slot's parent, lists it and saves every NEAR
    // slot's settings; false for a slot that is not a NEAR one.
    bool addNearStream(StreamSlot *slot);
    // Gives every UART serial slot the caster's home location.
    void setSerialHomeLocation(const QString &country, const QString &cityState, const QString &latitude,
                               const QString &longitude);
    // Temporary bans of the IP lists; 0 without them.
    int tempBanCount() const;

public slots:
    void updateCasterCombos();
    void testSlot();

private:
    QString runtimeServicesText(qint64 *total) const;
    CasterChoiceList *m_casterChoices = nullptr;
    BackupStatus *m_backupStatus = nullptr;
    // ---- end of the server status block
};
