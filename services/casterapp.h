// The caster program, assembled in one place: it refuses to run beside
// another copy, makes the data folder, builds the console, the settings, the
// stores, the server, the client factory and every service, loads the
// settings, reopens the saved stream slots, starts the listeners whose
// auto-start is set and, when the program ends, runs the saving shut-down.
// It reads settings, never widgets, and runs the same with or without a
// window: a window observes it (CasterAppObserver) and drives it through
// its public members.
//
// Adding a service: make it in open() after the objects it needs (the
// console, the server, the settings), hold it in a std::unique_ptr member
// declared after those, end it in ~CasterApp() before them, and connect it
// to the server or the tick here. A service nothing installs here does not
// run in the program.
#pragma once

#include "foundation/folderlock.h"
#include "services/casterappobserver.h"
#include "services/casterlistensettings.h"
#include "services/runtimerecords.h"
#include "services/shellsettings.h"
#include "services/writeprobe.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <memory>

class AClientFactory;
class AvlServer;
class Reports;
class MapSettings;
class BackUpServices;
class CasterControl;
class CasterTableReader;
class MasterPushInKeeper;
class Certificates;
class Clock;
class DdnsUpdate;
class ListenerIdentity;
class Console;
class DesktopActions;
class IPlist;
class StartupLog;
class StationReportLinks;
class IpReports;
class StreamSlotFactory;
class ServerProtection;
class TheServer;
class UpdateCheck;
class StreamSlotFactory;
class MailClient;
class AlertEngine;
class SystemReports;
class BaseTracker;

struct ShellOptions
{
    QString dataDir;                            // empty: the default data folder
    bool headless = false;                      // no operator: never ask, say it on stderr
    Clock *clock = nullptr;                     // null: the process-wide clock
    // Test-only (--test-startup-phase-ms): the listeners' start-up window in
    // milliseconds instead of a minute; below 0 the minute holds.
    qint64 testStartupPhaseMs = -1;
};

class CasterApp : public QObject
{
    Q_OBJECT
public:
    explicit CasterApp(const ShellOptions &options, QObject *parent = nullptr);
    ~CasterApp() override;

    // Both are set before open() by the window, and cleared (null) when it
    // goes; the desktop reaches the server.
    void setObserver(CasterAppObserver *observer) { m_observer = observer; }
    void setDesktopActions(DesktopActions *desktop);

    // Everything up to the start: false when the program must end now
    // (another copy runs, or the data folder cannot be used).
    bool open();
    // The start-up sequence: reopens the saved slots and starts the casters
    // whose auto-start is set.
    void start();
    // The 5-second tick: the run-time record and the connection records.
    void manageStreams();

    // A termination signal: the program ends through the saving shut-down
    // without asking; during start-up it acts once start-up is over, during
    // shut-down it is ignored.
    void requestTermination();
    // Ends the program through the saving shut-down (through the window
    // when there is one), then leaves the event loop.
    void closeProgram();
    // The saving master shut-down; the window runs it as it closes.
    void shutDown();
    // The application's last moment before its event loop ends.
    void aboutToQuit();

    void saveSettings();
    // Starts caster `index` (listener record 0 to 7) when it does not
    // listen, else stops it, with the weekly-log lines of either. A stop
    // with `confirmStop` is asked of the window first (no window: it goes
    // ahead). Missing address or port: an error entry and nothing else.
    void startStopCaster(int index, bool confirmStop);
    // Writes the listeners' settings (auto-start switches included) now.
    void saveListenerSettings();
    // The push-in slots re-sorted by the saved order: at once and every
    // minute while on (off at start whatever was saved).
    void setPushInAutoResort(bool on);
    bool isPushInAutoResortOn() const { return m_pushInResortTimer.isActive(); }
    void doPushInAutoResort();
    void setQuitting(bool on);
    void checkForUpdates();

    bool isQuitting() const { return m_quitting; }
    bool startFailed() const { return m_startFailed; }
    // Whether this start shows the document viewer: every start of a new
    // installation (fewer than 25 starts) and every third start.
    bool showsViewerAtStart() const { return m_startCount < 25 || m_startCount % 3 == 0; }
    bool isDuplicate() const { return m_duplicate; }
    bool isShuttingDown() const { return m_shuttingDown; }
    bool terminationPending() const { return m_terminationPending; }
    bool masterShutDownRan() const { return m_masterShutDownRan; }
    QString lastSaveError() const { return m_lastSaveError; }
    const ShellOptions &options() const { return m_options; }
    QDateTime startTimeUtc() const { return m_startTimeUtc; }
    QString dataFolder() const { return m_dataFilePath; }
    // A new data-file folder setting: the folders are made under it and the
    // services told. False when it names the folder in use.
    bool changeDataFolder(const QString &setting);

    Console *console() const { return m_console.get(); }
    TheServer *server() const { return m_server.get(); }
    IPlist *ipList() const { return m_ipList.get(); }
    // The HTML reports of the IP lists (null before start-up made the lists).
    IpReports *ipReports() const { return m_ipReports.get(); }
    AClientFactory *clientFactory() const { return m_clientFactory.get(); }
    Reports *webReports() const { return m_webReports.get(); }
    MapSettings *mapSettings() const { return m_mapSettings.get(); }
    CasterControl *casterControl() const { return m_control.get(); }
    UpdateCheck *updateCheck() const { return m_updateCheck.get(); }
    BackUpServices *backups() const { return m_backups.get(); }
    // The reader of remote casters' sourcetables and the known casters.
    CasterTableReader *tableReader() const { return m_tableReader.get(); }
    // The accepted TLS certificates and the non-blocking question for new ones.
    Certificates *certificates() const { return m_certificates.get(); }
    // The dynamic-DNS update, sent once at the first listener start.
    DdnsUpdate *ddns() const { return m_ddns.get(); }
    // Reloads a listener's certificate and key and restarts it (a child of the server).
    ListenerIdentity *listenerIdentity() const { return m_listenerIdentity; }
    // Where the operator's certificate files are kept (ends in "/").
    QString certFolder() const { return m_certFolder; }
    MailClient *mailClient() const { return m_mailClient.get(); }
    AlertEngine *alertEngine() const { return m_alerts.get(); }
    SystemReports *systemReports() const { return m_systemReports.get(); }
    BaseTracker *baseTracker() const { return m_baseTracker.get(); }
    const RunTimeRecords &runTimeRecords() const { return m_records; }
    QString reportUsage() const;

    // The settings the window shows and may change; what it changes is
    // saved with the rest.
    ShellSettings &preferences() { return m_prefs; }
    AvlPanelSettings &avlSettings() { return m_avl; }
    // The AVL position server; made by the start-up once caster 1 listens.
    AvlServer *avlServer() const { return m_avlServer.get(); }
    // The panel's access and format selections as the server takes them.
    static bool avlPasswordRequired(const QString &accessStyle);
    static int avlFormatIndex(const QString &outputStyle);
    CasterListenSettings::Listeners &listeners() { return m_listeners; }
    // The console display's word wrap, named in the start-up log.
    void setConsoleWordWrap(bool on) { m_consoleWordWrap = on; }

private:
    void log(const QString &text, int level, int type = 0);
    void reportSaveFailure(const QString &error);
    // True when another copy holds the data folder's lock (and has been
    // told of); else this copy holds it from now on.
    bool checkDuplicateInstance(const QString &dataDir);
    // Removes the window's local pages that hand a session to the system
    // browser (map/open-*.html); see PostedPageFile.
    void removePostedPageFiles();
    void loadSettings();
    void openMailService();
    void handSettingsToServer();
    void takeSettingsBack();
    void saveCasterSettings();
    void updateRunTimeSets();
    void createFolder(const QString &folder, const QString &message);
    void createDataFolders(const QString &path);
    void checkPluginFolder(const QString &folder);
    void stage(CasterAppObserver::StartupStage s);
    void status(const QString &text, int timeoutMs);
    void masterShutDown();
    void closeNavTrace();
    void setupAvl();
    // The stream slot kinds the server keeps in the settings.
    enum SlotKind { SlotSerial = 1, SlotRelay = 2, SlotPushOut = 4, SlotNear = 8, SlotRawTcp = 16 };
    void reopenSlots(SlotKind kind);
    void saveServerSlots();
    // Writes the settings; `fileRunRecord` also files this run's record
    // into the history (a save that ends or marks a run), else it stays live.
    void writeSettings(bool fileRunRecord);

    ShellOptions m_options;
    CasterAppObserver *m_observer = nullptr;
    DesktopActions *m_desktop = nullptr;
    QString m_ownerTag = QStringLiteral("SYS");
    QString m_entryTag = QStringLiteral("SYS");
    bool m_verbose = false;

    // The data folder's lock: made first, so it is let go of last.
    std::unique_ptr<FolderLock> m_folderLock;

    // The long-lived objects, none of them a Qt child: the destructor ends
    // them in the reverse order of making, explicitly. The factory outlives
    // the server (the server may reach it until its last connection is
    // gone); everything that logs goes before the console.
    std::unique_ptr<Console> m_console;
    // The start's own texts in the console.
    std::unique_ptr<StartupLog> m_startupLog;
    std::unique_ptr<AClientFactory> m_clientFactory;
    // Makes the stored stream slots; it outlives the server, whose relay
    // slots use its accepted certificates.
    std::unique_ptr<StreamSlotFactory> m_slotFactory;
    // The IP lists and their link to the server outlive the server, which
    // reports to them until it is gone.
    std::unique_ptr<IPlist> m_ipList;
    std::unique_ptr<ServerProtection> m_protection;
    std::unique_ptr<IpReports> m_ipReports;
    // The map settings; the server reads them until it is gone.
    std::unique_ptr<MapSettings> m_mapSettings;
    // The server's view of its stream slots; it outlives the server.
    std::unique_ptr<class RegistryStatusSlots> m_statusSlots;
    std::unique_ptr<TheServer> m_server;
    // Writes the master password's names while the server's table lives.
    std::unique_ptr<MasterPushInKeeper> m_masterKeeper;
    // The web command interface and its session table; outlives the server's connections.
    std::unique_ptr<Reports> m_webReports;
    // What the stations' own reports ask of the web interface and the lists.
    std::unique_ptr<StationReportLinks> m_stationReportLinks;
    std::unique_ptr<CasterControl> m_control;
    std::unique_ptr<UpdateCheck> m_updateCheck;
    std::unique_ptr<BackUpServices> m_backups;
    std::unique_ptr<Certificates> m_certificates;
    std::unique_ptr<CasterTableReader> m_tableReader;
    std::unique_ptr<MailClient> m_mailClient;
    std::unique_ptr<AlertEngine> m_alerts;
    std::unique_ptr<class RunCountSource> m_runCountSource; // the system report's run counters
    std::unique_ptr<SystemReports> m_systemReports;
    std::unique_ptr<BaseTracker> m_baseTracker;
    std::unique_ptr<AvlServer> m_avlServer;
    std::unique_ptr<DdnsUpdate> m_ddns;
    ListenerIdentity *m_listenerIdentity = nullptr;

    ShellSettings m_prefs;
    AvlPanelSettings m_avl;
    CasterListenSettings::Listeners m_listeners;
    RunTimeRecords m_records;
    RunTimeSchedule m_schedule;
    quint32 m_startCount = 0;
    QTimer m_manageTimer;
    QTimer m_updateTimer;
    QTimer m_pushInResortTimer;
    QDateTime m_startTimeUtc;
    QString m_dataFilePath;
    QString m_startFolder;
    QString m_pluginFolder;
    QString m_backupFolder;
    QString m_certFolder;
    WriteProbe m_writeProbe;
    QString m_lastSaveError;
    bool m_consoleWordWrap = false;
    bool m_quitting = false;
    bool m_startFailed = false;
    bool m_duplicate = false;
    bool m_firstRun = false;
    bool m_startUpDone = false;
    bool m_terminationPending = false;
    bool m_shuttingDown = false;
    bool m_masterShutDownRan = false;
    bool m_shutDownBegun = false;
    bool m_navTraceOpen = false;
    // The update check has handled an answer in this run.
    bool m_updateAnswered = false;
    int m_triedSlotKinds = 0;
    int m_reopenedSlotKinds = 0;
};
