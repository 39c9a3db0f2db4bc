#include "services/casterapp.h"
#include "caster/slots/registrystatusslots.h"
#include "web/reports.h"
#include "web/mapsettings.h"
#include "web/mappages.h"
#include "web/maptemplates.h"

#include "caster/connection/aclientfactory.h"
#include "caster/avl/avlserver.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sourcetable/castertablereader.h"
#include "caster/slots/masterpushinkeeper.h"
#include "caster/server/certificates.h"
#include "caster/network/listeneridentity.h"
#include "caster/server/desktopactions.h"
#include "accounts/useraccountstore.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/slots/streamslotfactory.h"
#include "caster/slots/streamslotregistry.h"
#include "datafiles/runcounts.h"
#include "caster/server/serverstreamhost.h"
#include "caster/server/theserver.h"
#include "streams/processstream.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/connection/clientregistry.h"
#include "caster/network/casterlisteners.h"
#include "foundation/admissionvalues.h"
#include "foundation/appsettings.h"
#include "caster/server/castersettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "foundation/eventloopwaits.h"
#include "foundation/iptextpadding.h"
#include "foundation/lastwholecopy.h"
#include "foundation/settingssync.h"
#include "foundation/storedfiles.h"
#include "foundation/rtklibapi.h"
#include "foundation/timetexts.h"
#include "services/backupservices.h"
#include "services/ddnsupdate.h"
#include "alerts/alertengine.h"
#include "alerts/basetracker.h"
#include "alerts/reportsources.h"
#include "alerts/systemreports.h"
#include "mail/mailclient.h"
#include "streams/geoidmodel.h"
#include "protection/iplist.h"
#include "protection/ipreports.h"
#include "services/instancecheck.h"
#include "services/serverprotection.h"
#include "services/startuplog.h"
#include "services/theservercontrol.h"
#include "services/updatecheck.h"
#include "web/stationreportlinks.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>
#include <QNetworkInterface>
#include <QTextStream>

namespace {
// The system report reads the caster's minute samples of the run counters:
// how many the run-count store took this run, and the newest values.
class ServerRunCounts : public RunCountSource
{
public:
    explicit ServerRunCounts(TheServer &server) : m_server(server) {}
    int runCountSamples() const override { return m_server.runCounts() ? m_server.runCounts()->sampleCount() : 0; }
    double runCountValue(int counter) const override { return m_server.memory().systemSample(counter); }

private:
    TheServer &m_server;
};
// Every stream that has received data notes its state in its connection
// records (connected, or stale), to be written with the next records. A
// push-out's records tell its connection to the remote caster: its stream
// takes the source's data also while it waits to be accepted, and that
// wait is no connected time of its own.
void addPeriodicConnectionRecords(TheServer *server)
{
    StreamSlotRegistry *registry = server ? server->slotKeeper().existingSlotRegistry() : nullptr;
    if (!registry)
        return;
    for (int kind = 0; kind < StreamSlotRegistry::KindCount; ++kind) {
        for (StreamSlot *slot : registry->list(StreamSlotRegistry::Kind(kind))) {
            if (kind == StreamSlotRegistry::PushOut && slot && slot->connectionState() != StreamSlot::ConnectedWithData)
                continue;
            if (auto *stream = dynamic_cast<ProcessStream *>(slot ? slot->processStream() : nullptr))
                stream->health().addPeriodicRecord();
        }
    }
}

const char kVersion[] = VESK_RELEASE;
}

using Stage = CasterAppObserver::StartupStage;

CasterApp::CasterApp(const ShellOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_console(new Console)
{
    m_startTimeUtc = (options.clock ? options.clock : Clock::instance())->nowUtc();
    m_startupLog.reset(new StartupLog(*m_console, m_ownerTag, m_entryTag));
}

CasterApp::~CasterApp()
{
    closeNavTrace();
    // Only a copy that took its data folder removes anything from it.
    if (!m_startFolder.isEmpty())
        removePostedPageFiles();
    if (m_console)
        m_console->suspendLogging(true);
    // The reverse order of making. The server's destructor still logs (the
    // push-in streams it ends) and writes through the settings store, so it
    // runs while the console is whole; the factory goes after the server,
    // the console last.
    m_updateCheck.reset();
    m_ddns.reset();
    if (m_clientFactory)
        m_clientFactory->setAvlSink(nullptr);
    m_avlServer.reset();
    if (m_server)
        m_server->setBackupStatus(nullptr);
    m_backups.reset();
    if (m_server && m_server->casterTable())
        m_server->casterTable()->setRemoteTables(nullptr);
    m_tableReader.reset();
    if (m_server)
        m_server->setCertificates(nullptr);
    if (m_slotFactory)
        m_slotFactory->tlsExceptions().setStore(nullptr);
    m_certificates.reset();
    // The server's hooks point at the mail service: they go first.
    if (m_server) {
        m_server->setMailer(nullptr);
        m_server->setFileMailer(nullptr);
        m_server->stations().setRegistrationMailer(nullptr);
        m_server->setConnectionAlerts(nullptr);
    }
    m_systemReports.reset();
    // The monitored list and threshold as last edited.
    if (m_baseTracker)
        m_baseTracker->saveSettings();
    m_baseTracker.reset();
    if (m_ipList)
        m_ipList->setBanAlerts(nullptr);
    m_alerts.reset();
    m_mailClient.reset();
    m_control.reset();
    if (m_server) {
        m_server->setSlotFactory(nullptr);
        m_server->setWebSessions(nullptr);
        m_server->setMapSetupDialog(nullptr);
        m_server->streamHost().setReportHost(nullptr);
    }
    m_listenerIdentity = nullptr; // a child of the server
    // The server's end closes the push-in streams: their end times are
    // written down before the keeper goes.
    m_server.reset();
    m_masterKeeper.reset();
    m_stationReportLinks.reset();
    m_webReports.reset();
    m_slotFactory.reset();
    m_ipReports.reset();
    m_protection.reset();
    m_ipList.reset();
    m_clientFactory.reset();
    m_startupLog.reset();
    m_console.reset();
}

void CasterApp::setDesktopActions(DesktopActions *desktop)
{
    m_desktop = desktop;
    if (m_server)
        m_server->setDesktopActions(desktop);
}

void CasterApp::log(const QString &text, int level, int type)
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_entryTag, text, false, level, type);
}

void CasterApp::stage(Stage s)
{
    if (m_observer)
        m_observer->startupStage(s);
}

void CasterApp::status(const QString &text, int timeoutMs)
{
    if (m_observer)
        m_observer->showStatus(text, timeoutMs);
}

void CasterApp::setQuitting(bool on)
{
    m_quitting = on;
    if (m_control)
        m_control->setQuitting(on);
}

void CasterApp::checkForUpdates()
{
    if (m_updateCheck)
        m_updateCheck->check();
}

bool CasterApp::checkDuplicateInstance(const QString &dataDir)
{
    // One copy per data folder: a lock file in it, held while the copy runs.
    // Copies on other folders, of other users or in other process spaces
    // do not count; the lock of a copy that was killed is let go of by the
    // system, so the next copy takes it.
    const QString lockPath = QDir(dataDir).filePath(InstanceCheck::lockFileName());
    m_folderLock.reset(new FolderLock);
    const FolderLock::Result taken = m_folderLock->tryLock(lockPath);
    if (taken != FolderLock::Result::HeldElsewhere) {
        // No lock can be made (a folder that cannot be written): the start
        // goes on and reports the folder as it does.
        if (taken == FolderLock::Result::Failed)
            m_folderLock.reset();
        return false;
    }
    m_folderLock.reset();
    m_duplicate = true;
    const QString name = InstanceCheck::programName();
    if (m_options.headless || !m_observer)
        QTextStream(stderr) << "veskNTRIP: another copy of " << name << " is already running on the data folder "
                            << QDir(dataDir).absolutePath() << "; this copy ends without starting.\n";
    else
        m_observer->anotherCopyRuns(name);
    setQuitting(true);
    return true;
}

// ---- open --------------------------------------------------------------

bool CasterApp::open()
{
    // The data folder is the working folder and the start folder: every
    // relative path of the program lies in it.
    const QString dir = m_options.dataDir.isEmpty() ? DataFolder::defaultPath() : m_options.dataDir;
    // A second copy on a folder that exists ends before it enters it.
    if (QFileInfo(dir).isDir() && checkDuplicateInstance(dir))
        return false;
    QString error;
    if (!DataFolder::establish(dir, &error)) {
        QTextStream(stderr) << "veskNTRIP: " << error << '\n';
        m_startFailed = true;
        m_quitting = true;
        return false;
    }
    if (!(m_folderLock && m_folderLock->isHeld()) && checkDuplicateInstance(dir))
        return false;
    m_startFolder = QDir::currentPath();
    // Read back at the end of the opening.
    m_writeProbe.write(m_startFolder);
    // Left by a run that ended (or was killed) before their minute was over.
    removePostedPageFiles();
    if (m_options.testStartupPhaseMs >= 0)
        CasterListeners::setStartupPhaseMs(m_options.testStartupPhaseMs);

    cpuLoadInit();

    // The program's own stored value types are known before the settings
    // file is read, so a caster without a display keeps them.
    CasterSettings::registerType();
    // A settings file from an earlier run gets a dated copy beside it first.
    const bool hadSettings = QFileInfo(DataFolder::settingsFile()).size() > 0;
    AppSettings *settings = AppSettings::instance();
    if (hadSettings && !settings->backupIniFile())
        log(QStringLiteral("Note: no dated copy of the settings file was made (%1).")
                .arg(settings->fileName().toHtmlEscaped()),
            4);
    m_dataFilePath = ShellSettings::dataFilePath(DataFolder::path(),
                                                 settings->getLog(QStringLiteral("dataFilePath")).toString());

    // The factory is made before the server and outlives it, as the server
    // may reach it until its last connection is gone.
    m_clientFactory.reset(new AClientFactory);
    m_server.reset(new TheServer(nullptr, m_verbose, m_console.get()));
    m_server->setDesktopActions(m_desktop);
    m_slotFactory.reset(new StreamSlotFactory(*m_server));
    m_server->setSlotFactory(m_slotFactory.get());
    m_server->memory().takeStartupMemorySample();
    m_control.reset(new TheServerControl(m_server.get(), m_options.clock));
    // The server's stores: the push-in reservations, then the user accounts,
    // whose store lets the listeners take connections.
    m_server->stores().openReservations();
    m_server->setStreams(m_server->slotKeeper().slotRegistry());
    // The status lines, reports and pick lists read the live slots.
    m_statusSlots.reset(new RegistryStatusSlots(m_server->slotKeeper().slotRegistry()));
    m_server->setStatusSlots(m_statusSlots.get());
    // The sourcetable: the registry of every listed mount point; the server
    // answers its questions on settings, listeners and streams.
    auto *casterTable = new CasterTableManagement(m_server.get());
    casterTable->init(m_verbose, m_console.get(), &m_server->tableHost());
    m_server->setCasterTable(casterTable);
    // The names bases let in by the master password carried stay the
    // operator's across a restart or a crash, for as long as in a run.
    m_masterKeeper.reset(new MasterPushInKeeper(settings, &casterTable->priorMountPts()));
    {
        int kept = 0;
        const QStringList unreadable = m_masterKeeper->restore(CasterTableManagement::kDefaultPriorStaleSecs, &kept);
        if (kept > 0)
            log(QStringLiteral("%1 stream name(s) that bases pushed in by the master password carried are kept as set "
                               "up: %2")
                    .arg(kept)
                    .arg(casterTable->priorMountPts().masterPushInRecords().join(QStringLiteral(", ")).toHtmlEscaped()),
                4);
        for (const QString &record : unreadable)
            log(QStringLiteral("Pushed/%1 holds \"%2\", which names no stream; it is left out.")
                    .arg(QLatin1String(MasterPushInKeeper::kKey), record.toHtmlEscaped()),
                2);
    }
    // Relayed entries published as PENDING take their remote caster's entry
    // from that caster's own sourcetable, fetched and kept by the reader.
    m_tableReader.reset(new CasterTableReader(settings, m_options.clock));
    m_tableReader->init(m_verbose, m_console.get());
    // The accepted TLS certificates: outbound connections whose peer does
    // not verify pass with them, or ask the operator without waiting.
    m_certificates.reset(new Certificates);
    m_certificates->init(settings, m_console.get(), false);
    m_server->setCertificates(m_certificates.get());
    // Relays ask the same store as the table reader.
    m_slotFactory->tlsExceptions().setStore(m_certificates.get());
    m_listenerIdentity = new ListenerIdentity(m_server.get());
    m_tableReader->setCertificates(m_certificates.get());
    casterTable->setRemoteTables(m_tableReader.get());
    // The customers first: the user accounts name them as their owners.
    m_server->stores().openCustomers();
    m_server->stores().openUserAccounts();
    // The store's anonymous-access switches decide the tables' access marks
    // and the closed-caster note of the browser page.
    casterTable->setAccountSwitches(&m_server->streamHost());
    // Inbound connections are made by the client factory; with no store of its
    // own, each connection logs in against the server's user accounts.
    m_server->setConnectionFactory(m_clientFactory.get());
    // The web command interface answers the "/VESK::" requests of every
    // connection; its session table is the server's.
    m_webReports.reset(new Reports(m_server.get()));
    m_server->setWebSessions(&m_webReports->sessions());
    m_clientFactory->setWebCommands(m_webReports.get());
    // The reservation store's web buttons and form page use its links,
    // form page and sessions.
    if (m_server->reservations())
        m_server->reservations()->setWebHost(m_webReports->reservationWebHost());
    {
        QString why;
        if (!Reports::installLoginTemplate(&why))
            log(QStringLiteral("The web login page could not be installed: %1").arg(why.toHtmlEscaped()), 2);
    }
    // The map settings every map page reads; the use windows restart with
    // the server's four-hour tasks. The operator's own page templates stay.
    m_mapSettings.reset(new MapSettings);
    m_mapSettings->setConsole(m_console.get());
    m_mapSettings->loadSettings(AppSettings::instance());
    m_server->setMapSetupDialog(m_mapSettings.get());
    connect(m_server.get(), &TheServer::fourHourTasksRan, this, [this]() {
        if (m_mapSettings)
            m_mapSettings->clearRecentUses();
        if (m_webReports)
            m_webReports->resetMapApiCount();
    });
    {
        QString why;
        if (!installMapTemplates(&why))
            log(QStringLiteral("The page templates could not be installed: %1").arg(why.toHtmlEscaped()), 2);
    }
    // The IP lists: every connection the factory makes asks them, the server
    // reports to them and reads its bans and bandwidth limit from them, and
    // the sourcetable reads the addresses' locations.
    m_ipList.reset(new IPlist(m_options.clock));
    m_protection.reset(new ServerProtection(m_server.get(), m_ipList.get()));
    m_ipList->init(m_verbose, m_console.get(), m_protection.get());
    m_ipReports.reset(new IpReports(m_ipList.get(), m_protection.get(), m_options.clock));
    // The web pages of IP use, bans and agents read the same reports.
    m_webReports->setIpReports(m_ipReports.get());
    // The stations' own reports (web pages and tooltips) take their links
    // and sessions from the web interface, their users and locations from
    // the lists.
    m_stationReportLinks.reset(new StationReportLinks(m_server.get(), m_webReports.get()));
    m_stationReportLinks->setIpList(m_ipList.get());
    m_server->streamHost().setReportHost(m_stationReportLinks.get());
    m_clientFactory->setIpGuard(m_ipList.get());
    m_server->setProtection(m_protection.get());
    // Saved raw TCP slots record their peers in the IP lists.
    m_slotFactory->setIpGuard(m_ipList.get());
    casterTable->setIpLocations(m_protection.get());
    m_control->setDataFilePath(m_dataFilePath);
    if (!settings->openingError().isEmpty()) {
        QTextStream(stderr) << "veskNTRIP: " << settings->openingError() << '\n';
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + settings->openingError().toHtmlEscaped(), 2);
    }
    // What the settings store finds later (an edit made while the caster
    // runs) goes to the console too; the store writes it on stderr itself.
    connect(settings, &AppSettings::noteForOperator, this, [this](const QString &text) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + text.toHtmlEscaped(), 2);
    });
    m_console->setUp(m_server.get());

    // The services. Each is made here, after the console, the server and
    // the settings it uses, held in a member that ~CasterApp() ends before
    // those, and connected to the server or the tick here.

    // The own update check: once now, then every 48 hours. It contacts
    // nothing while no update page is set.
    m_updateCheck.reset(new UpdateCheck(m_console.get()));
    connect(m_updateCheck.get(), &UpdateCheck::finished, this, [this]() { m_updateAnswered = true; });
    checkForUpdates();
    m_updateTimer.setInterval(172800000);
    connect(&m_updateTimer, &QTimer::timeout, this, &CasterApp::checkForUpdates, Qt::UniqueConnection);
    m_updateTimer.start();

    // The backups: runs from the menu, "Back-Up First" and the five-minute
    // task; the runtime report reads their state.
    m_backups.reset(new BackUpServices);
    m_backups->init(m_server.get(), m_verbose);
    // The run goes on: its record stays live (not filed) for the next start.
    m_backups->setSettingsSaver([this]() { writeSettings(false); });
    m_server->setBackupStatus(m_backups.get());

    if (!m_writeProbe.readsBack())
        log(m_writeProbe.failureText(), 2, 6);
    loadSettings();
    m_startupLog->header(m_options.testStartupPhaseMs);

    // The dynamic-DNS update: nothing is contacted until group "DDNS" names
    // a service and its account.
    m_ddns.reset(new DdnsUpdate(m_console.get(), m_verbose, m_server->settings().installId()));
    {
        DdnsUpdate::Settings ddns;
        ddns.load(settings);
        m_ddns->setSettings(ddns);
    }

    createDataFolders(m_dataFilePath);
    openMailService();
    m_pluginFolder = QDir::currentPath() + QStringLiteral("/plugins/");
    m_certFolder = m_startFolder + QStringLiteral("/certs/");
    createFolder(m_pluginFolder, QStringLiteral("Created folder: %1 to hold VESK Plug-In modules."));
    createFolder(m_certFolder, QStringLiteral("Created folder: %1 to hold VESK CERT files."));
    createFolder(QDir::currentPath() + QStringLiteral("/serialPortSetups/"), QString());
    checkPluginFolder(m_pluginFolder);

    if (m_prefs.navTraceLevel > 0) {
        traceopen(m_prefs.navTraceLogFile.toLocal8Bit().constData());
        tracelevel(m_prefs.navTraceLevel);
        rtkopenstat(m_prefs.navTraceOutFile.toLocal8Bit().constData(), m_prefs.navTraceLevel);
        m_navTraceOpen = true;
    }

    // Reopening many slots must not rebuild each table cell's tooltip: they
    // stay off until the start-up is over.
    m_server->settings().setSkipTableToolTips(true);

    if (!GeoidModel::open(0, QString()))
        log(QStringLiteral("Note: Unable to setup the Geoid Model (%1)").arg(0), 4);

    if (m_observer)
        m_observer->casterOpened(m_firstRun);
    return !m_quitting;
}

void CasterApp::openMailService()
{
    // The one mail service: every e-mail of the program goes out through it.
    m_mailClient.reset(new MailClient);
    m_mailClient->setClock(m_options.clock);
    m_mailClient->setUp(m_server.get(), QStringLiteral("mail"), QStringLiteral("mail"));
    m_mailClient->loadSettings();
    m_mailClient->setOperatorName(m_server->settings().operatorName());
    m_mailClient->setHtmlLinks([server = m_server.get()](const QString &html) {
        return ReportLinks::webIpLinks(html, server->listeners().casterHostPort(0));
    });
    m_server->setMailer(m_mailClient.get());
    m_server->setFileMailer(m_mailClient.get());
    m_server->stations().setRegistrationMailer(m_mailClient.get());
    if (m_webReports)
        m_webReports->setMailClient(m_mailClient.get());

    // The connection alerts: refused and failed connections, mailed to
    // their owners once they repeat.
    m_alerts.reset(new AlertEngine);
    m_alerts->setClock(m_options.clock);
    m_alerts->setServer(m_server.get());
    m_alerts->setMailClient(m_mailClient.get());
    m_alerts->init(QStringLiteral("eRpts"), QStringLiteral("eRpts"));
    m_server->setConnectionAlerts(m_alerts.get());
    m_ipList->setBanAlerts(m_alerts.get());
    // The periodic status report to the operator.
    m_systemReports.reset(new SystemReports(*m_alerts));
    m_runCountSource.reset(new ServerRunCounts(*m_server));
    m_systemReports->setRunCounts(m_runCountSource.get());
    // The listed base stations, watched for going quiet.
    m_baseTracker.reset(new BaseTracker(*m_alerts));
    m_baseTracker->loadSettings();
    m_baseTracker->start();
    m_systemReports->setMonitoredBases(m_baseTracker.get());
    m_systemReports->start();
}

void CasterApp::removePostedPageFiles()
{
    // Each holds a live session token; the window removes each a minute
    // after the browser got it, and these go when the program starts and
    // stops, so none outlives the run whose session it carries. The last
    // user map's copy carries one too.
    QDir map(m_startFolder + QStringLiteral("/map"));
    const QStringList left = map.entryList({QStringLiteral("open-*.html")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : left)
        map.remove(name);
    QFile::remove(MapPages::userMapCopyPath());
}

// ---- settings ----------------------------------------------------------

void CasterApp::loadSettings()
{
    AppSettings *s = AppSettings::instance();

    // Settings written by hand before the first start may already name the
    // address and port; only a file without them needs the reminder.
    const bool addressGiven = !s->value(QStringLiteral("Caster-Client/IP")).toString().trimmed().isEmpty()
                              && !s->value(QStringLiteral("Caster-Client/Port")).toString().trimmed().isEmpty();
    // The window keys are seeded empty: a window sizes itself on a first run
    // and writes its own geometry when it saves.
    if (ShellSettings::seedFirstRun(s, QByteArray(), QByteArray(), QByteArray())) {
        m_firstRun = true;
        // Without a window there are no tabs, menus or help pages to point
        // at: a headless operator is told the settings file's keys instead,
        // and that the caster listens on their defaults meanwhile.
        const bool headless = m_options.headless;
        QString setAddress;
        if (!addressGiven)
            setAddress = headless ? QStringLiteral("A missing <i>Caster-Client/IP</i> or <i>Caster-Client/Port</i> in "
                                                   "veskNTRIP.ini takes its default, 127.0.0.1 (clients on this machine "
                                                   "only) and 2101 (the port casters use by convention); to listen "
                                                   "elsewhere, set them with the caster stopped. ")
                                  : QStringLiteral("Set the caster's IP address and port in the <i>Caster and Clients</i> "
                                                   "tab before auto-start can work; casters use port 2101 by convention. ");
        const QString rest =
            headless ? QStringLiteral("What starts at start-up is set by the settings file's auto-start keys "
                                      "(<i>Misc/autoStartCaster</i> and the like). "
                                      "The caster writes veskNTRIP.ini while it runs and when it stops: stop it "
                                      "before you edit the file by hand.")
                     : QStringLiteral("Each major tab has an 'Auto Start' check box. "
                                      "New connections are set up with the wizard on the SetUp menu. "
                                      "Settings are saved when the program closes. The first 25 runs show new-user help pages.");
        log(QStringLiteral("<font color=blue>This is the very first time <b>VESK</b> or <b>%1</b> has been run on this machine.<br>"
                           "%2%3</font>")
                .arg(InstanceCheck::programName(), setAddress, rest),
            2);
    }

    m_prefs.load(s);
    handSettingsToServer();
    m_console->setAutoSave(m_prefs.autoSaveConsole);
    if (m_prefs.navTraceLevel > 0)
        log(QStringLiteral("<font color=red><b><u>CAUTION:</u></b></font> &nbsp;&nbsp;Running with RTKLIB TRACE logging enabled "
                           "(at level <b>%1</b>), which is making an active log file (can become a large file).<br>"
                           "&nbsp;&nbsp;&nbsp;App dir path is: %2<br>&nbsp;&nbsp;&nbsp;Trace Log file pattern is: %3<br>"
                           "&nbsp;&nbsp;&nbsp;Trace Out file pattern is: %4")
                .arg(m_prefs.navTraceLevel)
                .arg(QDir::currentPath().toHtmlEscaped(), m_prefs.navTraceLogFile.toHtmlEscaped(),
                     m_prefs.navTraceOutFile.toHtmlEscaped()),
            2);

    m_records.load(s);
    m_startCount = m_records.startCount;
    m_control->setLifetimeTotals(m_records.lifetimeConnections, m_records.lifetimeBytesIn,
                                 m_records.lifetimeBytesOut);

    QStringList tlsErrors;
    CasterListenSettings::load(s, m_listeners, DataFolder::path() + QStringLiteral("certs/"), &tlsErrors);
    for (const QString &e : qAsConst(tlsErrors))
        log(e, 2);
    // A listener that does not start is named without a window as well.
    for (const QString &shut : CasterListenSettings::shutListeners(m_listeners, CasterListenSettings::kStartable))
        tellOnStderr(QStringLiteral("The listener %1.").arg(shut));
    // A listener that is configured but not started shows where it will
    // listen (its panel, its stop question); a start applies them again.
    for (int i = 1; m_server && i < TheServer::kListenerCount && i < CasterListenSettings::kCount; ++i) {
        if (!m_server->isCasterListening(i))
            m_listeners[size_t(i)].applyTo(m_server->listeners().listenerEntry(i));
    }

    m_avl.load(s);
    m_control->setStartCount(m_startCount);
    if (m_backups)
        m_backups->loadSettings();
}

void CasterApp::handSettingsToServer()
{
    if (!m_server)
        return;
    TheServer *server = m_server.get();
    const ShellSettings &p = m_prefs;
    server->settings().setHomeLocation(p.homeCityState, p.homeCountry, p.homeLat, p.homeLon);
    server->settings().setAcceptAllNMEA(p.acceptAllNMEA);
    server->settings().setVesk2vesk(p.vesk2vesk);
    server->settings().setDropNonNTRIP(p.dropNonNTRIP);
    server->webSettings().setAllowBrowserCasterTblRequests(p.allowBrowserCasterTblRequests);
    server->settings().setWarnOnSlotDelete(p.warnOnSlotDelete);
    server->settings().setAutoEmailAnUsers(p.autoEmailAnUsers);
    server->settings().setSupressNET(p.supressNET);
    server->settings().setSlowRetryConnectRate(p.slowRetryConnectRate);
    server->settings().setOperator(p.operatorName, p.operatorWebPage, p.operatorEmail, p.operatorPhone);
    server->settings().setCasterRepliesGroup(p.casterRepliesGroup);
    server->webSettings().setUseBrowserFriendlyTables(p.useBrowserFriendlyTables);
    server->settings().setSendHTMLonBans(p.sendHTMLonBans);
    server->webSettings().setDecorateCasterTable(p.decorateCasterTable);

    server->webSettings().setWebSupportGroup(p.webSupportGroup);
    server->webSettings().setWebShowStats(p.webShowStats);
    server->webSettings().setWebShowStreamStats(p.webShowStreamStats);
    server->webSettings().setWebShowProcessStats(p.webShowProcessStats);
    server->webSettings().setWebMapPublicIPtoPrivateIP(p.webMapPublicIPtoPrivateIP);
    server->settings().setUseHtmlTableReports(p.useTableFormats);
    server->settings().setTruncateCasterTables(p.useTruncateTables);
    server->settings().setEmailServicesGroup(p.emailServicesGroup);
    server->settings().setEMailNewUsers(p.eMailNewUsers);
    server->settings().setEMailWeeklyReports(p.eMailWeeklyReports);

    server->settings().setLogAllClientData(p.logAllClientData);
    server->settings().setLogNamedClientData(p.logNamedClientData);
    server->settings().setLogClientDataInterval(p.logClientDataInterval);
}

void CasterApp::takeSettingsBack()
{
    if (!m_server)
        return;
    const TheServer *server = m_server.get();
    ShellSettings &p = m_prefs;
    p.homeCityState = server->settings().homeCityState();
    p.homeCountry = server->settings().homeCountry();
    p.homeLat = server->settings().homeLat();
    p.homeLon = server->settings().homeLon();
    p.acceptAllNMEA = server->settings().acceptAllNMEA();
    p.vesk2vesk = server->settings().vesk2vesk();
    p.dropNonNTRIP = server->settings().dropNonNTRIP();
    p.allowBrowserCasterTblRequests = server->webSettings().allowBrowserCasterTblRequests();
    p.warnOnSlotDelete = server->settings().warnOnSlotDelete();
    p.autoEmailAnUsers = server->settings().autoEmailAnUsers();
    p.supressNET = server->settings().supressNET();
    p.slowRetryConnectRate = server->settings().slowRetryConnectRate();
    p.operatorName = server->settings().operatorName();
    p.operatorWebPage = server->settings().operatorWebPage();
    p.operatorEmail = server->settings().operatorEmail();
    p.operatorPhone = server->settings().operatorPhone();
    p.logAllClientData = server->settings().logAllClientData();
    p.logNamedClientData = server->settings().logNamedClientData();
    p.logClientDataInterval = server->settings().logClientDataInterval();
}

void CasterApp::saveCasterSettings()
{
    CasterListenSettings::save(AppSettings::instance(), m_listeners);
}

QString CasterApp::reportUsage() const
{
    UsageCounters c = m_control->usage();
    c.startCount = m_startCount;
    return RunTimeRecords::reportUsage(c);
}

void CasterApp::updateRunTimeSets()
{
    m_records.startCount = m_startCount;
    m_records.fileRecord(reportUsage());
}

void CasterApp::saveSettings()
{
    writeSettings(true);
}

void CasterApp::writeSettings(bool fileRunRecord)
{
    if (!m_control)
        return;
    AppSettings *s = AppSettings::instance();

    // What the operator changed in the window comes back first.
    if (m_observer)
        m_observer->saveWindowSettings(s);

    m_prefs.autoSaveConsole = m_console->autoSave();
    takeSettingsBack();
    m_prefs.save(s);

    if (fileRunRecord) {
        updateRunTimeSets();
        const UsageCounters c = m_control->usage();
        m_records.save(s, quint64(qMax<qint64>(0, c.connections)), c.bytesReceived, c.bytesSent);
    }

    saveCasterSettings();
    if (m_masterKeeper)
        m_masterKeeper->write();
    if (m_mailClient)
        m_mailClient->saveSettings();
    if (m_baseTracker)
        m_baseTracker->saveSettings();
    if (m_alerts)
        m_alerts->saveSettings();
    m_avl.save(s);
    saveServerSlots();
    if (m_backups)
        m_backups->saveSettings();
    if (m_ipList)
        m_ipList->saveBannedIPdetails();
    if (m_mapSettings)
        m_mapSettings->saveSettings(s);

    QString error;
    if (ShellSettings::syncChecked(s, &error)) {
        m_lastSaveError.clear();
    } else {
        m_lastSaveError = error;
        reportSaveFailure(error);
    }
}

void CasterApp::reopenSlots(SlotKind kind)
{
    if (!m_server || (m_triedSlotKinds & kind))
        return;
    m_triedSlotKinds |= kind;
    QString group;
    StreamSlotRegistry::Kind list = StreamSlotRegistry::Near;
    switch (kind) {
    case SlotSerial:
        group = QStringLiteral("UART");
        list = StreamSlotRegistry::Serial;
        break;
    case SlotRelay:
        group = QStringLiteral("Relay");
        list = StreamSlotRegistry::Relay;
        break;
    case SlotPushOut:
        group = QStringLiteral("Pushed-Out");
        list = StreamSlotRegistry::PushOut;
        break;
    case SlotNear:
        group = QStringLiteral("Nearest");
        list = StreamSlotRegistry::Near;
        break;
    case SlotRawTcp:
        group = QStringLiteral("RawTcp");
        list = StreamSlotRegistry::RawTcp;
        break;
    }
    const int saved = SlotSettingsGroups::numberedGroups(group).size();
    switch (kind) {
    case SlotSerial:
        m_server->slotLoader().establishSerialSlots(m_prefs.autoStartSerial);
        break;
    case SlotRelay:
        m_server->slotLoader().loadRelaySettings();
        break;
    case SlotPushOut:
        m_server->slotLoader().loadPushOutSettings();
        break;
    case SlotNear:
        m_server->slotGroups().loadNearSettings();
        break;
    case SlotRawTcp:
        m_server->slotGroups().loadRawTcpSettings();
        break;
    }
    // A kind is written back at shut-down only when its slots came back:
    // when saved slots could not be made, an empty list must not replace them.
    if (saved == 0 || m_server->slotKeeper().slotRegistry()->count(list) > 0) {
        m_reopenedSlotKinds |= kind;
    } else {
        log(QStringLiteral("Note: the %1 saved <b>%2</b> slot(s) could not be reopened; their settings are kept unchanged.")
                .arg(saved)
                .arg(group),
            4);
    }
}

void CasterApp::saveServerSlots()
{
    // The server's order: raw TCP, serial, relay, push-out, NEAR; a kind
    // only once it came back. SERVER-WIRING: the mail account settings after
    // them, once the server has a mail client.
    if (!m_server)
        return;
    if (m_reopenedSlotKinds & SlotRawTcp)
        m_server->slotGroups().saveRawTcpSettings();
    if (m_reopenedSlotKinds & SlotSerial)
        m_server->slotGroups().saveSerialCasterSettings();
    if (m_reopenedSlotKinds & SlotRelay)
        m_server->slotGroups().saveRelaySettings();
    if (m_reopenedSlotKinds & SlotPushOut)
        m_server->slotGroups().savePushOutSettings();
    if (m_reopenedSlotKinds & SlotNear)
        m_server->slotGroups().saveNearSettings();
}

void CasterApp::reportSaveFailure(const QString &error)
{
    // A held settings file says why nothing was written to it.
    const QString why = AppSettings::instance()->writeError();
    const QString text = why.isEmpty() ? error : error + QStringLiteral(": ") + why;
    log(QStringLiteral("<font color=red><b>ERROR:</b></font> %1").arg(text.toHtmlEscaped()), 2);
    // During shut-down the console no longer records anything.
    QTextStream(stderr) << "veskNTRIP: " << text << '\n';
}

// ---- folders and header ------------------------------------------------

void CasterApp::createFolder(const QString &folder, const QString &message)
{
    // Announced only when it is new and really made; a failure names it.
    if (QDir(folder).exists())
        return;
    if (QDir().mkpath(folder)) {
        if (!message.isEmpty())
            log(message.arg(folder.toHtmlEscaped()), 6);
    } else {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to create the folder %1")
                .arg(folder.toHtmlEscaped()),
            2);
    }
}

bool CasterApp::changeDataFolder(const QString &setting)
{
    const QString path = ShellSettings::dataFilePath(DataFolder::path(), setting);
    if (path == m_dataFilePath)
        return false;
    m_dataFilePath = path;
    createDataFolders(path);
    return true;
}

void CasterApp::createDataFolders(const QString &path)
{
    if (path.isEmpty())
        log(QStringLiteral("<b>Error:</b> Passed empty application data path, app can not save data!"), 2);
    m_control->setDataFilePath(path);
    // An empty path goes on relative to the working folder, the data folder.
    createFolder(path, QStringLiteral("Created folder: %1 for program data use."));
    createFolder(path + QStringLiteral("VESKlogs/"), QStringLiteral("Created folder: %1 for weekly VESK log use."));
    m_console->setLogFilePrefix(path + QStringLiteral("VESKlogs/Console"));
    // SERVER-WIRING: the web reports' pages folder (Reports::setPagesFolder).
    createFolder(path + QStringLiteral("VESKpages/"), QStringLiteral("Created folder: %1 for temp VESK report use."));
    m_backupFolder = path + QStringLiteral("VESKbackups/");
    createFolder(m_backupFolder, QStringLiteral("Created folder: %1 to hold VESK Key File Backups."));
    // The archives hold every secret of the folder: the owner's from the start.
    QFile::setPermissions(m_backupFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (m_server)
        m_server->setDataAndBackupFolders(path, m_backupFolder);
    if (m_backups)
        m_backups->setBackupFolder(m_backupFolder);
    createFolder(path + QStringLiteral("RINEX_RawFiles/"), QStringLiteral("Created folder: %1 to support RINEX processing."));
    createFolder(path + QStringLiteral("RINEX_ProcessedFiles/"), QStringLiteral("Created folder: %1 to support RINEX processing."));
}

void CasterApp::checkPluginFolder(const QString &folder)
{
    if (!QDir(folder).exists())
        log(QStringLiteral("Error, Plug-In folder not found at: %1").arg(folder.toHtmlEscaped()), 2);
}

// ---- start-up ----------------------------------------------------------

void CasterApp::start()
{
    if (m_server)
        m_server->memory().takeInitialMemorySample();
    if (m_quitting || !m_control) {
        m_startUpDone = true;
        return;
    }
    const bool newUser = m_startCount < 25;
    // The long-term run counts reload before the first minute's sample.
    m_server->runCounts()->init(m_verbose, m_console.get(), true);

    log(QStringLiteral("Opening all prior streams and connections from saved settings... "
                       "(prior settings for each type are restored in turn)"),
        4);
    log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;All Logs and Data saved to: %1").arg(m_dataFilePath.toHtmlEscaped()), 6);
    // The weekly connections log starts before any caster listens: a new
    // week's file begins with its header.
    m_control->openConnectionsLog(QStringLiteral("## Start number %1 of this installation\r\n").arg(m_startCount));
    if (m_records.previousRunUnclean) {
        // The last run was killed or crashed: it never wrote its closing lines.
        m_control->writeConnectionsLog(
            QStringLiteral("## The previous run ended without its shut-down (killed or crashed); its last record: %1\r\n")
                .arg(m_records.previousRunRecord));
        log(QStringLiteral("<font color=orange><b>Note:</b></font> The previous run ended without its shut-down "
                           "(killed or crashed)."),
            2);
    }
    // This start is counted on disk now, and its live record marks the run
    // as open until the shut-down files it.
    if (!m_records.refresh(AppSettings::instance(), reportUsage()))
        reportSaveFailure(QStringLiteral("The run-time record could not be written to %1")
                              .arg(AppSettings::instance()->fileName()));

    connect(&m_manageTimer, &QTimer::timeout, this, &CasterApp::manageStreams, Qt::UniqueConnection);
    m_manageTimer.start(5000);
    m_pushInResortTimer.setInterval(60000);
    connect(&m_pushInResortTimer, &QTimer::timeout, this, &CasterApp::doPushInAutoResort, Qt::UniqueConnection);

    stage(Stage::Preferences);
    log(QStringLiteral("Restoring various user preferences details..."), 6);
    // The install is new at the first start of its data folder only; the
    // usage hints go on for the first starts.
    if (m_startCount <= 1)
        m_control->writeConnectionsLog(QStringLiteral("### New User/Install is detected.\r\n"));
    if (newUser) {
        log(QStringLiteral("<br><b>Note:</b> Because you have run <font color=blue><b>VESK</b></font> less than <b>%1</b> "
                           "times, some additional <font color=green><b>Usage Hints</b></font> will be shown in the "
                           "console log to aid your evaluation.<br>")
                .arg(25),
            4);
    }
    log(QStringLiteral("Setting console word wrap to: %1")
            .arg(m_consoleWordWrap ? QStringLiteral("On") : QStringLiteral("Off")),
        6);

    // Each kind's saved slots are reopened by the server in turn; the closing
    // lines give the server's true slot counts.
    const QString hint = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<font color=green><b>Hint: &nbsp;&nbsp;</b></font> "
                                        "Set the 'Auto Start' check box in the <i>%1</i> tab to enable this.");

    stage(Stage::Serial);
    log(QStringLiteral("Establishing <b>Serial UART</b> slots for local base stations... "), 2);
    reopenSlots(SlotSerial);
    if (!m_prefs.autoStartSerial) {
        log(QStringLiteral("Automatic re-connect to <u>Serial</u> ports <b>Disabled</b> at present."), 4);
        log(hint.arg(QStringLiteral("Serial Streams")), 6);
    }
    if (newUser)
        m_startupLog->newUserHint(StartupLog::Serial);
    m_startupLog->streamKindReady(QStringLiteral("UART Serial"), QStringLiteral("(Devices are now active)"),
                       m_control->usage().serialSlots);

    stage(Stage::Relay);
    log(QStringLiteral("Establishing <b>Remote-Relay Caster</b> slot connections... "), 2);
    reopenSlots(SlotRelay);
    // Each relay takes its saved details again, connecting when auto-start is on.
    if (m_reopenedSlotKinds & SlotRelay)
        m_server->slotLoader().reloadRelaySettings(m_prefs.autoStartRelay);
    manageStreams();
    if (!m_prefs.autoStartRelay) {
        log(QStringLiteral("Automatic re-connect to <u>Relay</u> casters <b>Disabled</b> at present."), 4);
        log(hint.arg(QStringLiteral("Relay Streams")), 6);
    }
    if (newUser)
        m_startupLog->newUserHint(StartupLog::Relay);
    m_startupLog->streamKindReady(QStringLiteral("Relay-Remote"), QStringLiteral("(Each will now come on-line at its own rate)"),
                       m_control->usage().relaySlots);

    stage(Stage::PushIn);
    AppSettings *settings = AppSettings::instance();
    // One master password for the server and the reservations store.
    m_server->settings().setPushInPassword(PushedInReservations::masterPasswordSetting(settings),
                                settings->getSwitch(QStringLiteral("Pushed"), QStringLiteral("warnOnFailed"), true));
    log(QStringLiteral("Establishing <b>PUSH-In NTRIP Servers</b> slot connections... "), 2);
    QString pushInNote = QStringLiteral("but autoconnect is turned off");
    if (m_server->settings().allowPUSHinConnections()) {
        log(QStringLiteral("New <b>PUSH-In NTRIP Servers</b> connections start when another machine connects to VESK."), 4);
        if (newUser)
            m_startupLog->newUserHint(StartupLog::PushIn);
        pushInNote = QStringLiteral("(Now awaiting inbound connections to occur)");
    }
    m_startupLog->streamKindReady(QStringLiteral("PUSH-In"), pushInNote, m_control->usage().pushInSlots);
    m_startupLog->whoGetsIn(*m_server, CasterListenSettings::shutListeners(m_listeners, CasterListenSettings::kStartable));

    stage(Stage::PushOut);
    log(QStringLiteral("Establishing <b>PUSH-Out NTRIP Servers</b> slot connections... "), 2);
    reopenSlots(SlotPushOut);
    QString pushOutNote = QStringLiteral("(Connections will start as source data arrives)");
    if (m_prefs.autoStartPushOut)
        StreamSlotFactory::startSavedPushOutSlots(m_server.get());
    if (!m_prefs.autoStartPushOut) {
        log(QStringLiteral("Automatic re-connect of <u>Pushed Out</u> Caster data sources") + QStringLiteral(" is <b>Disabled</b> at present."), 2);
        log(hint.arg(QStringLiteral("Output Data")), 6);
        pushOutNote = QStringLiteral("(but autoconnect is turned off)");
    }
    if (newUser)
        m_startupLog->newUserHint(StartupLog::PushOut);
    m_startupLog->streamKindReady(QStringLiteral("PUSH-Out"), pushOutNote, m_control->usage().pushOutSlots);

    log(QStringLiteral("<br>Establishing <b>Nearest &nbsp;&nbsp;</b> mountPt stream functions to use current streams... "
                       "(starts as streams become stable)"),
        2);
    stage(Stage::Near);
    reopenSlots(SlotNear);
    if (newUser)
        m_startupLog->newUserHint(StartupLog::Near);
    m_startupLog->streamKindReady(QStringLiteral("NEARest"), QStringLiteral("Awaiting streams to be stable."), m_control->usage().nearSlots);

    stage(Stage::RawTcp);
    log(QStringLiteral("Establishing <b>RAW TCP/IP &nbsp;&nbsp;</b> stream functions... (starts as connections occur)"), 2);
    reopenSlots(SlotRawTcp);
    StreamSlotFactory::startSavedRawTcpSlots(m_server.get());
    if (newUser)
        m_startupLog->newUserHint(StartupLog::RawTcp);
    m_startupLog->streamKindReady(QStringLiteral("RAW TCP/IP"), QStringLiteral("Awaiting connections to occur."),
                       m_control->usage().rawTcpSlots);

    // Base-station numbers: every slot and push-in reservation must have
    // its own; the server renumbers the later of two and says so.
    stage(Stage::BaseNumbers);
    const int assignments = m_control->usage().slotsInUse
                            + (m_server->reservations() ? m_server->reservations()->getCount() : 0);
    log(QStringLiteral("<br>Checking for any index conflicts in ~%L1 <b>Base Station</b> assignments (%L2 tests), one moment...")
            .arg(assignments)
            .arg(qint64(assignments) * assignments),
        2);
    status(assignments > 50
               ? QStringLiteral("Checking for any Base Station conflicts before start... (this can take many seconds)")
               : QStringLiteral("Checking for any Base Station conflicts before start..."),
           3000);
    {
        if (m_desktop)
            m_desktop->setBusy(true);
        const bool conflicts = m_server->tasks().checkBaseNumbers(true);
        if (m_desktop)
            m_desktop->setBusy(false);
        if (!conflicts)
            log(QStringLiteral("&nbsp;&nbsp;...Done. No conflicts were found."), 2);
    }

    // Caster start: casters 2 to 4 only when caster 1's auto-start is set.
    stage(Stage::Casters);
    QString addresses = QStringLiteral("Listing all the local address(es) for this machine <br>[<font color=green><b>Hint:</b></font> "
                                       "You MUST set the Machine IP Address to one of these for each Caster socket.]");
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && a != QHostAddress(QHostAddress::LocalHost))
            addresses += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;Found: &nbsp;&nbsp;&nbsp;") + padIpText(a.toString());
    }
    log(addresses + QStringLiteral("<br>"), 6);
    // The reopened slots change the sourcetables: each is built afresh.
    if (m_server->casterTable())
        m_server->casterTable()->invalidateTables();
    // Without a display no document viewer is created; with one it is
    // created when first shown, which the program's start does after this
    // sequence when showsViewerAtStart() holds.

    if (!m_quitting && !m_terminationPending) {
        // The auto-start switches as saved (the window saves its check
        // boxes into them).
        if (m_listeners[0].autoStart) {
            for (int i = 0; i < 4; ++i) {
                if (m_listeners[size_t(i)].autoStart)
                    startStopCaster(i, true);
            }
        } else {
            log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;The Caster Engine is now ready to be started. "), 4);
            log(hint.arg(QStringLiteral("Caster and Clients")) + QStringLiteral("<br>"), 6);
        }
    }

    // Per-cell tooltips come back unless the installation is very large.
    m_server->settings().setSkipTableToolTips(m_control->usage().slotsInUse > 500);

    // The AVL position server serves the rovers of caster 1: it is set up
    // only when caster 1 listens.
    if (m_server->isCasterListening(0))
        setupAvl();

    // The status totals of each kind, now that the slots are back.
    m_server->labels().updateSerialTotals();
    m_server->labels().updatePushInTotals();
    m_server->labels().updateRawTcpTotals();
    m_server->labels().updatePushOutTotals();
    m_server->labels().updateRelayTotals();
    // A backup whose FTP upload the last stop cut short.
    if (m_backups)
        m_backups->resumeUnfinishedUploads();
    // Data logs that the last stop closed, or whose zip a kill cut short.
    m_server->streamHost().handOnLeftDataFiles();
    stage(Stage::Done);
    status(QStringLiteral("Start up sequence completed..."), 800);
    m_server->memory().takePostLoadMemorySample();
    m_startUpDone = true;
    if (m_terminationPending)
        QTimer::singleShot(0, this, &CasterApp::closeProgram);
}

bool CasterApp::avlPasswordRequired(const QString &accessStyle)
{
    return !accessStyle.isEmpty() && accessStyle != QLatin1String("Open Access (no Password)");
}

int CasterApp::avlFormatIndex(const QString &outputStyle)
{
    const QStringList items{QStringLiteral("NMEA-0183 $GGA"), QStringLiteral("Lat-Long"), QStringLiteral("KML style"),
                            QStringLiteral("GeoJSON style")};
    return qMax(0, items.indexOf(outputStyle));
}

void CasterApp::setupAvl()
{
    if (m_avlServer) {
        log(QStringLiteral(" AVL Setup called twice? - ignored."), 6);
        return;
    }
    m_avlServer.reset(new AvlServer(nullptr, m_options.clock));
    m_avlServer->setUp(m_server.get(), m_console.get(), m_verbose);
    // Its port is one more door: the caster's bans, sandboxes and quick-end
    // rule hold there too.
    m_avlServer->setIpGuard(m_ipList.get());
    m_avlServer->setLogData(m_avl.logData);
    m_avlServer->setPort(m_avl.port);
    m_avlServer->setShowNumber(m_avl.showNumber);
    m_avlServer->setShowName(m_avl.showNames);
    m_avlServer->setShowRemoteIP(m_avl.showIPs);
    m_avlServer->setShowMountPt(m_avl.showMountPts);
    m_avlServer->setShowAsLLH(m_avl.showAsLLH);
    m_avlServer->setOutputFormat(avlFormatIndex(m_avl.outputStyle));
    m_avlServer->setAccess(avlPasswordRequired(m_avl.accessStyle), m_avl.password);
    m_avlServer->setEnabled(m_avl.enabled);
    // Every GGA sentence of a rover goes to the server from now on.
    m_clientFactory->setAvlSink(m_avlServer.get());
    if (m_backups)
        m_backups->setAvlServer(m_avlServer.get());
    if (m_avlServer->setAutoStart(m_avl.autoStartServer))
        log(QStringLiteral(" AVL server has <font color=green><b>STARTED</b></font>, listening on port %1  ")
                .arg(m_avlServer->serverPort()),
            6);
    else
        log(QStringLiteral(" Done."), 6);
}

// ---- tick --------------------------------------------------------------

void CasterApp::manageStreams()
{
    // The shut-down waits in nested event loops where this tick may still
    // fire; after its final save a refreshed run record would mark the clean
    // stop as a crash at the next start.
    if (!m_control || m_quitting || m_shutDownBegun)
        return;
    if (m_observer)
        m_observer->housekeepingBegins();
    // Run time: caster 1's listening time once it has listened, before that
    // the server's own run clock.
    const qint64 up = m_control->listenerUptimeMs(0);
    const qint64 r = up >= 0 ? up : m_control->runClockMs();
    if (m_schedule.takeDue(r)) {
        addPeriodicConnectionRecords(m_server.get());
        if (!m_records.refresh(AppSettings::instance(), reportUsage()))
            reportSaveFailure(QStringLiteral("The run-time record could not be written to %1")
                                  .arg(AppSettings::instance()->fileName()));
        m_control->writeCountsBlock();
    }
    if (r > 10000)
        m_control->writeConnectionRecords(false);
    // The console's file follows the console within a tick, so a killed
    // program leaves its log behind.
    if (m_console->autoSave())
        m_console->saveToFile(false);
    m_server->slotKeeper().sweepSilentPushIns(r);
    if (m_observer)
        m_observer->housekeepingTick(r);
}

// ---- shut-down ---------------------------------------------------------

void CasterApp::requestTermination()
{
    if (m_shuttingDown || m_masterShutDownRan)
        return;
    if (m_observer && m_observer->answerOpenQuestion()) {
        // The operator was being asked: the signal answered Yes for them.
        m_terminationPending = true;
        return;
    }
    if (!m_startUpDone) {
        m_terminationPending = true;
        return;
    }
    closeProgram();
}

void CasterApp::closeProgram()
{
    // SERVER-WIRING: the document viewer window closes here when one exists.
    if (m_observer) {
        if (m_observer->closeWithoutAsking())
            QCoreApplication::quit();
        return;
    }
    if (m_shuttingDown)
        return;
    shutDown();
    QCoreApplication::quit();
}

void CasterApp::shutDown()
{
    m_shuttingDown = true;
    masterShutDown();
    m_shuttingDown = false;
}

void CasterApp::masterShutDown()
{
    log(QStringLiteral("<br><font color=darkgreen size =5><b>Master Shutdown started </b></font>...  <br>"
                       "&nbsp;&nbsp;Various slots and streams being shut down..."),
        2);
    status(QStringLiteral("NOTE: Master Shutdown now in progress..."), 1500);
    if (m_control)
        m_control->setQuitting(true);
    m_shutDownBegun = true;
    m_manageTimer.stop();
    if (!m_quitting)
        saveSettings();
    if (m_quitting || !m_control) {
        closeNavTrace();
        return;
    }
    m_masterShutDownRan = true;
    status(QStringLiteral("NOTE: Master Shutdown now in progress (clients)..."), 500);
    m_control->closeAllClients();
    if (m_avlServer && m_avlServer->isListening())
        m_avlServer->stopServer();
    m_control->writeConnectionRecords(true);
    status(QStringLiteral("NOTE: Master Shutdown now in progress (streams)..."), 500);
    m_control->shutDownAllStreams();
    // The serial tear-down files go out before the ports close, 5 s at most in all.
    QElapsedTimer tearDown;
    tearDown.start();
    while (m_control->serialSendsPending() && tearDown.elapsed() < 5000)
        waitMilliseconds(50, 50);
    status(QStringLiteral("NOTE: Master Shutdown now in progress (server/logs)..."), 500);
    m_control->writeShutdownLog();
    if (m_mailClient)
        m_mailClient->shutDown();
    status(QStringLiteral("NOTE: Master Shutdown now in progress (console)..."), 500);
    if (m_console->autoSave())
        m_console->saveToFile(false);
    closeNavTrace();
    // The closed clients' sockets send what was queued to them (a reply, the
    // last stream bytes) before the program goes: until they have, 1 s at most.
    QElapsedTimer closing;
    closing.start();
    while (m_control->peersClosing() && closing.elapsed() < 1000)
        waitMilliseconds(10, 10);
    status(QStringLiteral("NOTE: Master Shutdown now in progress (goodbye)..."), 0);
}

void CasterApp::closeNavTrace()
{
    if (!m_navTraceOpen)
        return;
    traceclose();
    rtkclosestat();
    m_navTraceOpen = false;
}

void CasterApp::aboutToQuit()
{
    log(QStringLiteral("About to quit event was detected..."), 6);
    if (m_control)
        m_control->writeConnectionsLog(
            QStringLiteral("# VESK: AboutToQuit event processed, [Ver %1],at,%2 \r\n")
                .arg(QLatin1String(kVersion),
                     QLocale::c().toString((m_options.clock ? m_options.clock : Clock::instance())->nowUtc(),
                                           QStringLiteral("yyyy-MM-dd,HH:mm:ss.zzz"))));
    m_quitting = true;
    if (m_control) {
        m_control->setQuitting(true);
        // The master shut-down has already closed the streams.
        if (!m_masterShutDownRan)
            m_control->shutDownAllStreams();
    }
}

// ---- caster listener control -------------------------------------------

void CasterApp::saveListenerSettings()
{
    saveCasterSettings();
    if (!syncSettingsChecked(AppSettings::instance()))
        reportSaveFailure(QStringLiteral("The caster settings could not be written to %1")
                              .arg(AppSettings::instance()->fileName()));
}

void CasterApp::startStopCaster(int index, bool confirmStop)
{
    if (!m_server || !m_control || index >= CasterListenSettings::kCount)
        return;
    const int i = qMax(0, index);
    ListenerSettings &l = m_listeners[size_t(i)];
    const QString name = l.name.isEmpty() ? m_server->listeners().casterName(i) : l.name;
    if (index >= 1)
        log(QStringLiteral("Note: Start/Stop a <font color=blue>Virtual Caster</b></font> now... (Index: %1 "
                           "&nbsp;&nbsp; Nickname: %2%3)")
                .arg(index)
                .arg(name.toHtmlEscaped(),
                     l.secure ? QStringLiteral(" [<font color=blue>Secure</font>]") : QString()),
            4);
    if (l.localIP.isEmpty()) {
        log(QStringLiteral("Unable to start, no IP given for %1.").arg(name.toHtmlEscaped()), 2, 5);
        return;
    }
    if (l.localPort.isEmpty()) {
        log(QStringLiteral("Unable to start, no PORT given for %1.").arg(name.toHtmlEscaped()), 2, 5);
        return;
    }
    const bool listening = m_server->isCasterListening(i);
    if (confirmStop && listening && m_observer) {
        QString text = QStringLiteral("Are you sure you wish to take the Caster<br><br><b>%1</b> <br><br>offline at "
                                      "this time?<br>")
                           .arg(QStringLiteral("<font color=blue>%1</font> at %2")
                                    .arg(name.toHtmlEscaped(),
                                         m_server->listeners().listenerAddressText(i)));
        if (m_server->clients().clientCount(i) > 0)
            text += QStringLiteral("<br>Currently, you have <b>%1</b> active users connected.")
                        .arg(m_server->clients().clientCount(-1));
        if (!m_observer->confirmCasterStop(QStringLiteral("Take Caster Offline ??"), text))
            return;
    }
    // Sent once per run, and only when the operator configured it.
    if (m_ddns)
        m_ddns->startOnce();

    const Clock *clock = m_options.clock ? m_options.clock : Clock::instance();
    const auto utcText = [clock]() {
        return QLocale::c().toString(clock->nowUtc(), QStringLiteral("yyyy-MM-dd,HH:mm:ss.zzz"));
    };
    if (listening) {
        addPeriodicConnectionRecords(m_server.get());
        m_control->writeConnectionRecords(true);
        // The run being ended, and the earlier runs only: the listener adds
        // this run to its total as it stops.
        const qint64 ran = m_server->listeners().casterUpTime(i);
        const qint64 active = m_server->listeners().listenerEntry(i).totalRunMs;
        m_control->stopListener(i);
        m_schedule.restart();
        m_control->writeConnectionsLog(QStringLiteral("# Caster: %1 Stopped, [%2:%3],at,%4 \r\n# \r\n")
                                           .arg(name, l.localIP, l.localPort, utcText()));
        const qint64 serverUp = m_server->serverUptimeMs();
        const double percent = serverUp > 0 ? double(active) * 100.0 / double(serverUp) : 0.0;
        m_control->writeConnectionsLog(
            QStringLiteral("# \r\n# Caster: %1 Ran for:, %2, Stopped:, %3, Active, %4, of, %5, %6%\r\n")
                .arg(name, durationText(ran, false, true), utcText(), durationText(active, false, true),
                     durationText(serverUp, false, true))
                .arg(percent, 2, 'f', 2, QLatin1Char('0')));
    } else {
        QString error;
        const bool started = m_control->startListener(i, l, &error);
        if (started) {
            m_schedule.restart();
            m_control->writeConnectionsLog(QStringLiteral("# \r\n# Caster: %1 Started, [%2:%3],at,%4 \r\n")
                                               .arg(name, l.localIP, l.localPort, utcText()));
        } else {
            m_control->writeConnectionsLog(
                QStringLiteral("# \r\n# Caster: %1 Failed to Start! [%2:%3],at,%4 \r\n# \r\n")
                    .arg(name, l.localIP, l.localPort, utcText()));
            log(QStringLiteral("<font color=red><b>ERROR:</b></font> Caster <b>%1</b> could not be started on %2:%3 (%4)")
                    .arg(name.toHtmlEscaped(), l.localIP.toHtmlEscaped(), l.localPort.toHtmlEscaped(),
                         error.toHtmlEscaped()),
                2);
            if (m_options.headless)
                QTextStream(stderr) << "veskNTRIP: caster " << name << " could not listen on " << l.localIP << ':'
                                    << l.localPort << " (" << error << ")\n";
        }
        m_control->writeConnectionsLog(
            QStringLiteral("# IP-sets: %1 Private:%2:%3, Public:%4:%5, URL:%6:%7, Use:%8, Mode:%9\r\n")
                .arg(name, l.localIP, l.localPort, l.publicIP, l.publicPort, l.publicDNS, l.publicPort,
                     l.useIPmapping ? QStringLiteral("Yes") : QStringLiteral("No"), QString::number(l.ipMapMode)));
        if (started) {
            // Without a window there is no banner to point at: the hint names
            // the console's own list of the machine's addresses and the key.
            if (m_startCount < 25 && l.localIP == QLatin1String("127.0.0.1"))
                log(m_options.headless
                        ? QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=green><b>New User Hint:</b></font> <br> "
                                         "&nbsp;&nbsp;&nbsp;We recommend that you change the current IP address from "
                                         "<b>127.0.0.1</b> to be one of this machine's addresses that the console listed "
                                         "above (\"Found:\"), or 0.0.0.0 for all of them: <i>Caster-Client/IP</i> in "
                                         "veskNTRIP.ini, with the caster stopped. "
                                         "<br>&nbsp;&nbsp;&nbsp;As a general guideline, one of those IPs is accessible by "
                                         "others to reach your Caster")
                        : QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=green><b>New User Hint:</b></font> <br> "
                                         "&nbsp;&nbsp;&nbsp;We recommend that you change the current IP address from "
                                         "<b>127.0.0.1</b> to be one of the values shown above the green banner. "
                                         "<br>&nbsp;&nbsp;&nbsp;As a general guideline, one of those IPs is accessible by "
                                         "others to reach your Caster"),
                    4);
            m_control->writeConnectionsLog(
                QStringLiteral("# The Format for caster streams:\r\n# user:pw@casterURL:PORT/MountPt, slotID, state, "
                               "Date, Time, Bytes Read, Bytes Sent,  Retries,  CurrentUsers/AllUsers, Comment\r\n# The "
                               "Format for client connection records: \r\n# # C: iStr, user, state, Date, Time, "
                               "mountPt, ip:port, out/in, connect time, NMEAcnt, whereLat, whereLon \r\n\r\n"));
            // A start always makes the record due.
            addPeriodicConnectionRecords(m_server.get());
            m_control->writeConnectionRecords(false);
        }
        if (!m_updateAnswered)
            checkForUpdates();
    }
    const bool nowListening = m_server->isCasterListening(i);
    if (m_observer)
        m_observer->casterListenStateChanged(i, nowListening);
    m_server->labels().updateCasterCombos();
}

void CasterApp::setPushInAutoResort(bool on)
{
    if (on) {
        doPushInAutoResort();
        m_pushInResortTimer.start();
    } else {
        m_pushInResortTimer.stop();
    }
}

void CasterApp::doPushInAutoResort()
{
    if (m_server)
        m_server->slotGroups().sortPushInSlots(m_server->settings().autosortPUSHinOrder());
}
