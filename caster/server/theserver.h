// The caster server object. It is listener 0 itself and owns the seven other
// listener records, the client registry (the one client list of every port
// and the fan-out of stream data to it), the sweep tick and the scheduler of
// the periodic tasks. Its settings, its counters and its stream slots are
// parts of their own that it hands out (settings(), counters(), slotKeeper()).
// Each part is given the server by reference and works through its public
// interface; what only one part keeps (a count, a last time) is that part's.
//
// Every age, tick and due time comes from the process clock (Clock), so a
// wall clock that jumps moves nothing here.
#pragma once

#include "caster/network/casterlistenentry.h"
#include "caster/network/casterlisteners.h"
#include "caster/sourcetable/castertablehost.h"
#include "caster/connection/clientregistry.h"
#include "caster/upkeep/connectionslog.h"
#include "caster/server/loginchecks.h"
#include "caster/upkeep/memoryreports.h"
#include "caster/server/namechecks.h"
#include "caster/upkeep/periodictasks.h"
#include "caster/upkeep/processmemory.h"
#include "caster/pushin/pushinhost.h"
#include "caster/server/serveraccountshost.h"
#include "caster/server/servercounters.h"
#include "caster/server/serverpushinhost.h"
#include "caster/server/serversettings.h"
#include "caster/server/serverstores.h"
#include "caster/server/serverstreamhost.h"
#include "caster/server/servertablehost.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/slotloader.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/upkeep/stationupkeep.h"
#include "caster/server/streamshutdown.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/upkeep/statusreports.h"
#include "caster/upkeep/taskscheduler.h"
#include "caster/server/websettings.h"
#include "foundation/consoleserver.h"
#include "foundation/timelogfile.h"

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
class Certificates;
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
class PushedInBoundData;
class StreamCasterTable;
class RinexRunner;
class asn1handler;
class DataFileJobs;
class RegistrationMailer;
class PushedInReservations;
class UserAccountStore;
class ServerDisplay;
class ServerStreams;
class AccountMailer;
class FileMailer;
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
class WebSessions;
struct LLH;

class TheServer : public QTcpServer, public ConsoleServer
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
    DesktopActions *desktopActions() const { return m_desktop; }
    void setProtection(ConnectionProtection *protection) { m_protection = protection; }
    // The operator's accepted TLS certificates (borrowed; null: none are).
    void setCertificates(Certificates *certificates) { m_certificates = certificates; }
    Certificates *certificates() const { return m_certificates; }
    // The caster table manager; it gets the operator's own table page HTML.
    void setCasterTable(CasterTableManagement *table);
    // The push-in reservations; the master password is passed on to them.
    void setReservations(PushedInReservations *reservations);
    PushedInReservations *reservations() const { return m_reservations; }
    CasterTableManagement *casterTable() const { return m_casterTable; }
    StreamCasterTable *streamTable() const;

    Console *console() const { return m_console; }
    Clock *clock() const { return m_clock; }
    ServerDisplay *display() const { return m_display; }
    ConnectionProtection *protection() const { return m_protection; }
    bool isVerbose() const { return m_verbose; }
    void setVerbose(bool on) { m_verbose = on; }
    QString logSource() const { return m_logOwner; }
    QString logTagText() const { return m_logTag; }
    // A console line under the server's own source and tag; the server's
    // parts write theirs through it.
    void log(const QString &text, int level, int type = 0, bool html = true) const;
    // The process clock's milliseconds (monotonic).
    qint64 nowMs() const;
    // Milliseconds since the server was made.
    qint64 serverUptimeMs() const;
    // The "VESK-Agent" value this caster sends when it asks a remote caster
    // for the mount point's stream.
    QString agentText(const MountPt *mountPt) const;

    QString dataFilePath() const override { return m_dataFilePath; }
    // The weekly connections log: one file per week under "VESKlogs/".
    TimeLogFile *connectionsLog() { return &m_connectionsLog; }
    void writeConnectionsLog(const QString &text) override;

    // Listeners ----------------------------------------------------------------
    // The eight listening ports; listener 0 is this server.
    CasterListeners &listeners() { return *m_casterListeners; }
    const CasterListeners &listeners() const { return *m_casterListeners; }
    bool isCasterListening(int i) const override { return m_casterListeners->isCasterListening(i); }
    QString casterAddress(int i, int mode) const override { return m_casterListeners->casterAddress(i, mode); }
    quint16 casterPort(int i, int mode) const override { return m_casterListeners->casterPort(i, mode); }
    QString advertisedHost(int i) const override { return m_casterListeners->advertisedHost(i); }
    quint16 advertisedPort(int i) const override { return m_casterListeners->advertisedPort(i); }

    // Accepting and the client list -------------------------------------------
    // The accept path of every port: a socket of listener i becomes a client.
    void acceptSocket(qintptr descriptor, int listener);
    // The client list, its index and the fan-out.
    ClientRegistry &clients() { return *m_clientRegistry; }
    const ClientRegistry &clients() const { return *m_clientRegistry; }
    int loadBasedIntervalMs() const;

    bool isPeerCasterAgent(const QString &agent) const;

    // Sweep and scheduler -------------------------------------------------------
    // The sweep tick and the periodic task slots' run records.
    TaskScheduler &scheduler() { return *m_scheduler; }
    const TaskScheduler &scheduler() const { return *m_scheduler; }

    // Removal and periodic helpers ------------------------------------------------
    // Switches parsing back on for streams that should parse but have been
    // flowing unparsed for three minutes; returns how many.
    int restartStalledParsing();
    // Purges the IP record tables of entries older than the age (or all) and
    // expired bans.
    void purgeIPlists(qint64 ageSeconds, bool clearAll, bool report);

    // Settings and counters --------------------------------------------------------
    // The values read from the settings file and handed in by the main window.
    ServerSettings &settings() { return m_settings; }
    const ServerSettings &settings() const { return m_settings; }
    // What the web side may do and show.
    WebSettings &webSettings() { return m_webSettings; }
    const WebSettings &webSettings() const { return m_webSettings; }
    // The run's counters and the numbers handed to new bases and slots.
    ServerCounters &counters() { return m_counters; }
    const ServerCounters &counters() const { return m_counters; }
    void setQuitting(bool quitting);
    bool isQuitting() const { return m_quitting; }
    // The new-user prompts' timer; a low start count arms it.
    QTimer *promptTimer() { return &m_promptTimer; }
    // Sets a GUI refresh timer to the refresh interval, starting it when it
    // is stopped; many stream slots switch the table tooltips off.
    void restartRefreshTimer(QTimer *timer, int slotCapacity);

    // Status texts, name checks, pick lists and login checks: what they
    // read is held here, the texts are made by the objects below.
    using LinkContext = StatusReports::LinkContext;
    void setStatusSlots(StatusSlots *view) { m_statusSlots = view; }
    void setAccountStore(UserAccountStore *store) { m_accountStore = store; }
    // The user accounts the server works on (the one given above, else its own).
    UserAccountStore *accountStore() const { return m_accountStore ? m_accountStore : m_stores->userAccounts(); }
    void setWebLogins(WebLoginDirectory *logins) { m_webLogins = logins; }
    WebLoginDirectory *webLogins() const { return m_webLogins; }
    // The web session table (owned by the web command interface).
    void setWebSessions(WebSessions *sessions) { m_webSessions = sessions; }
    WebSessions *webSessions() const { return m_webSessions; }
    void setCustomerDirectory(CustomerDirectory *customers) { m_customers = customers; }
    CustomerDirectory *customerDirectory() const { return m_customers; }
    // The kernel's neighbour table; tests point it at a file.
    void setArpTablePath(const QString &path) { m_nameChecks->setArpTablePath(path); }
    StatusReports &reports() { return *m_reports; }
    const StatusReports &reports() const { return *m_reports; }
    StatusLabels &labels() { return *m_labels; }
    const StatusLabels &labels() const { return *m_labels; }
    NameChecks &nameChecks() { return *m_nameChecks; }
    const NameChecks &nameChecks() const { return *m_nameChecks; }
    LoginChecks &loginChecks() { return *m_loginChecks; }
    const LoginChecks &loginChecks() const { return *m_loginChecks; }

    // The totals record of one stream kind, as the status labels last
    // counted it.
    using KindTotals = StatusLabels::KindTotals;
    const KindTotals &kindTotals(int kind) const { return m_labels->kindTotals(kind); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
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
    Certificates *m_certificates = nullptr;
    CasterTableManagement *m_casterTable = nullptr;
    PushedInReservations *m_reservations = nullptr;

    ClientRegistry *m_clientRegistry = nullptr; // a child of the server


    TaskScheduler *m_scheduler = nullptr; // a child of the server
    QTimer m_promptTimer;

    // Status texts, name checks, pick lists and login checks
    StatusSlots *m_statusSlots = nullptr;
    UserAccountStore *m_accountStore = nullptr;
    WebLoginDirectory *m_webLogins = nullptr;
    WebSessions *m_webSessions = nullptr;
    CustomerDirectory *m_customers = nullptr;

    // ==== Periodic tasks, connections log, memory reports, slot registry ====
public:
    // Neighbours of the tasks (borrowed; each may be absent).
    void setAccountReview(AccountReview *review) { m_accountReview = review; }
    // The mail service (borrowed; null when there is none).
    void setMailer(AccountMailer *mailer) { m_mailer = mailer; }
    AccountMailer *mailer() const { return m_mailer; }
    // The mail service's file mailing (borrowed; null when there is none).
    void setFileMailer(FileMailer *mailer) { m_fileMailer = mailer; }
    FileMailer *fileMailer() const { return m_fileMailer; }
    void setHelpViewer(HelpPageViewer *viewer) { m_helpViewer = viewer; }

    // The stream slots of every kind: the registry, adding and removing.
    SlotKeeper &slotKeeper() { return m_slotKeeper; }
    const SlotKeeper &slotKeeper() const { return m_slotKeeper; }

    // The timed housekeeping, base numbers, new-user prompts and expiry mails.
    PeriodicTasks &tasks() { return *m_periodicTasks; }
    const PeriodicTasks &tasks() const { return *m_periodicTasks; }

    // The weekly connections log and the run's stream byte totals.
    ConnectionsLog &weeklyLog() { return *m_weeklyLog; }
    const ConnectionsLog &weeklyLog() const { return *m_weeklyLog; }
    // Stopping every kind of stream at the caster's end.
    StreamShutdown &streamShutdown() { return *m_streamShutdown; }

    // Memory and data-folder reports.
    MemoryReports &memory() { return *m_memoryReports; }
    const MemoryReports &memory() const { return *m_memoryReports; }

    void setSlotFactory(SlotFactory *factory) { m_slotFactory = factory; }
    SlotFactory *slotFactory() const { return m_slotFactory; }
    // The slot lists' settings groups and their sorting.
    SlotSettingsGroups &slotGroups() { return *m_slotSettingsGroups; }

    // The timed RINEX conversion; made on first use, owned by the server.
    RinexRunner *rinexRunner();
    // The zip and upload jobs of data files and backups; made on first use,
    // owned by the server.
    DataFileJobs *dataFileJobs();
    // The builder of the road-side unit records the DSRC push-outs share;
    // made on first use, owned by the server.
    asn1handler *asn1Handler();


private:
    RinexRunner *m_rinexRunner = nullptr;
    DataFileJobs *m_dataFileJobs = nullptr;
    asn1handler *m_asn1Handler = nullptr;

    SlotFactory *m_slotFactory = nullptr;

    AccountReview *m_accountReview = nullptr;
    AccountMailer *m_mailer = nullptr;
    FileMailer *m_fileMailer = nullptr;
    HelpPageViewer *m_helpViewer = nullptr;
    QString m_baseMapFile, m_userMapFile, m_baseUsersMapFile, m_loginPageFile;
    // ==== end of the tasks block

    // ---- The server as host: what the account store, the pushed-in sources,
    // the stream processors and the caster table ask of it, and the stores
    // it owns. Each is one object the server owns and hands out.
public:
    ServerStores &stores() { return *m_stores; }
    const ServerStores &stores() const { return *m_stores; }
    ServerAccountsHost &accountsHost() { return *m_accountsHost; }
    ServerPushInHost &pushInHost() { return *m_pushInHost; }
    const ServerPushInHost &pushInHost() const { return *m_pushInHost; }
    ServerStreamHost &streamHost() { return *m_streamHost; }
    ServerTableHost &tableHost() { return *m_tableHost; }
    const ServerTableHost &tableHost() const { return *m_tableHost; }
    // Loading and removing the configured stream slots.
    SlotLoader &slotLoader() { return *m_slotLoader; }
    const SlotLoader &slotLoader() const { return *m_slotLoader; }
    StationUpkeep &stations() { return *m_stations; }
    // Moves the server onto another clock; call right after construction.
    void setClock(Clock *clock);
    // The data tree (ends in "/"): stream logs, the weekly connections log.
    void setDataFilePath(const QString &path);
    void setDataAndBackupFolders(const QString &dataPath, const QString &backupPath);
    // A new data-file folder for the relay, serial and push-in streams'
    // data logs; push-out, raw TCP and NEAR streams keep theirs.
    void moveStreamDataFiles(const QString &path);
    // The data logs' file change rate code; with apply, the relay, serial
    // and push-in streams present take it at once.
    void setDataFileRate(int code, bool apply);
    QString backupFolder() const { return m_backupFolder; }
    AccountReview *accountReview() const { return m_accountReview; }
    HelpPageViewer *helpViewer() const { return m_helpViewer; }

    // The page files the document viewer last wrote from the installed
    // templates; the web interface serves them.
    void setBaseMapFile(const QString &path) { m_baseMapFile = path; }
    void setUserMapFile(const QString &path) { m_userMapFile = path; }
    void setBaseUsersMapFile(const QString &path) { m_baseUsersMapFile = path; }
    void setLoginPageFile(const QString &path) { m_loginPageFile = path; }
    QString baseMapFile() const { return m_baseMapFile; }
    QString userMapFile() const { return m_userMapFile; }
    QString baseUsersMapFile() const { return m_baseUsersMapFile; }
    QString loginPageFile() const { return m_loginPageFile; }
    StatusSlots *statusSlots() const { return m_statusSlots; }

private:
    // Held by value: slots and connections that go with the server's
    // children may still read settings and counters on their way out.
    ServerSettings m_settings{*this};
    WebSettings m_webSettings;
    ServerCounters m_counters{*this};
    SlotKeeper m_slotKeeper{*this};
    std::unique_ptr<ServerStores> m_stores = std::make_unique<ServerStores>(*this);
    std::unique_ptr<ServerAccountsHost> m_accountsHost = std::make_unique<ServerAccountsHost>(*this);
    std::unique_ptr<ServerPushInHost> m_pushInHost = std::make_unique<ServerPushInHost>(*this);
    std::unique_ptr<ServerStreamHost> m_streamHost = std::make_unique<ServerStreamHost>(*this);
    std::unique_ptr<ServerTableHost> m_tableHost = std::make_unique<ServerTableHost>(*this);
    std::unique_ptr<SlotLoader> m_slotLoader = std::make_unique<SlotLoader>(*this);
    std::unique_ptr<MemoryReports> m_memoryReports = std::make_unique<MemoryReports>(*this);
    std::unique_ptr<SlotSettingsGroups> m_slotSettingsGroups = std::make_unique<SlotSettingsGroups>(*this);
    std::unique_ptr<PeriodicTasks> m_periodicTasks = std::make_unique<PeriodicTasks>(*this);
    std::unique_ptr<ConnectionsLog> m_weeklyLog = std::make_unique<ConnectionsLog>(*this);
    std::unique_ptr<StreamShutdown> m_streamShutdown = std::make_unique<StreamShutdown>(*this);
    std::unique_ptr<StationUpkeep> m_stations = std::make_unique<StationUpkeep>(*this);
    std::unique_ptr<StatusReports> m_reports = std::make_unique<StatusReports>(*this);
    std::unique_ptr<StatusLabels> m_labels = std::make_unique<StatusLabels>(*this);
    std::unique_ptr<NameChecks> m_nameChecks = std::make_unique<NameChecks>(*this);
    std::unique_ptr<LoginChecks> m_loginChecks = std::make_unique<LoginChecks>(*this);
    QString m_backupFolder;
    // ---- end of the host block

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
    // ---- Server status: caster choices and backups ----
public:
    void setCasterChoices(class CasterChoiceList *choices) { m_casterChoices = choices; }
    CasterChoiceList *casterChoices() const { return m_casterChoices; }
    void setBackupStatus(class BackupStatus *backups) { m_backupStatus = backups; }
    BackupStatus *backupStatus() const { return m_backupStatus; }

private:
    CasterChoiceList *m_casterChoices = nullptr;
    BackupStatus *m_backupStatus = nullptr;
    // ---- end of the server status block
    // ---- RTCM viewer ----
public:
    // The window that shows the RTCM 3 messages of the streams the operator
    // watches (borrowed; null without a display). Every stream processor
    // made after this call is given it.
    void setRtcmViewer(class RtcmViewerSink *viewer) { m_rtcmViewer = viewer; }
    RtcmViewerSink *rtcmViewer() const { return m_rtcmViewer; }
    // The stream processor of a listed slot whose stream has that display
    // name; null when none.
    ProcessStream *findProcessStreamByName(const QString &name) const;

private:
    RtcmViewerSink *m_rtcmViewer = nullptr;
    // ---- end of the RTCM viewer block
    // ---- Map settings ----
public:
    // The map settings every map page reads (borrowed; null: no maps). The
    // four-hour reset of their use windows follows fourHourTasksRan.
    void setMapSetupDialog(class MapSettings *settings) { m_mapSetup = settings; }
    MapSettings *mapSetupDialog() const { return m_mapSetup; }
Q_SIGNALS:
    void fourHourTasksRan();

private:
    MapSettings *m_mapSetup = nullptr;
    // ---- end of the map settings block
    // ---- Run counts ----
public:
    // The long-term run-count store (RunCounts.dat), fed by the minute
    // sample and saved by the periodic tasks and the shut-down.
    class RunCounts *runCounts() const { return m_runCounts.get(); }
    // The last sample of a run, with the run's length: the store keeps it as
    // the run's on/off record.
    void takeFinalRunSample();

private:
    std::unique_ptr<RunCounts> m_runCounts;
    // ---- end of the run counts block
};
