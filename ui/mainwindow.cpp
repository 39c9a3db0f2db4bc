#include "ui/mainwindow.h"

#include "caster/aclientfactory.h"
#include "caster/castertablemanagement.h"
#include "ui_mainwindow.h"

#include "caster/pushedinreservations.h"
#include "caster/streamslotregistry.h"
#include "caster/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "foundation/fileutils.h"
#include "foundation/rtklibapi.h"
#include "foundation/timetexts.h"
#include "services/instancecheck.h"
#include "services/theservercontrol.h"
#include "services/updatecheck.h"
#include "ui/consolecastertable.h"
#include "ui/consoleview.h"
#include "ui/guidesktop.h"
#include "ui/serverconsolehost.h"
#include "ui/userseditdialog.h"

#include <QCloseEvent>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLocale>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPixmap>
#include <QPushButton>
#include <QSplashScreen>
#include <QSslSocket>
#include <QSysInfo>
#include <QTextStream>

namespace {
const char kVersion[] = VESK_RELEASE;
}

MainWindow::MainWindow(const ShellOptions &options, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), m_options(options)
{
    console.reset(new Console);
    startTimeUtc = (options.clock ? options.clock : Clock::instance())->nowUtc();
    ui->setupUi(this);

    quitting = false;
    askBeforeClose = true;
    verbose = false;

    if (checkDuplicateInstance()) {
        manageTimer.stop();
        pushInResortTimer.stop();
        updateTimer.stop();
        return;
    }

    // The data folder is the working folder and the start folder: every
    // relative path of the program lies in it.
    QString dir = options.dataDir.isEmpty() ? DataFolder::defaultPath() : options.dataDir;
    QString error;
    if (!DataFolder::establish(dir, &error)) {
        QTextStream(stderr) << "veskNTRIP: " << error << '\n';
        m_startFailed = true;
        quitting = true;
        return;
    }
    startFolder = QDir::currentPath();

    // Write test: the content is read back later in the construction.
    const QString bump = startFolder + QStringLiteral("/bump.txt");
    m_writeTestContent = (QStringLiteral("Trivial file write, confirms VESK has file write privileges. \r\n")
                          + QStringLiteral("Rnd# %1, \r\n").arg(randomNumber(1000000000))
                          + QStringLiteral("Written at %1 (local time).")
                                .arg(QLocale::c().toString(QDateTime::currentDateTime(),
                                                           QStringLiteral("dddd MMMM dd yyyy 'at' hh:mm:ss.zzz t"))))
                             .toUtf8();
    {
        QFile::remove(bump);
        QFile f(bump);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(m_writeTestContent);
            f.close();
        }
    }

    cpuLoadInit();

    AppSettings *settings = AppSettings::instance();
    dataFilePath = ShellSettings::dataFilePath(DataFolder::path(),
                                               settings->getLog(QStringLiteral("dataFilePath")).toString());

    // The factory is made before the server and outlives it, as the server
    // may reach it until its last connection is gone.
    m_clientFactory.reset(new AClientFactory);
    server.reset(new TheServer(nullptr, verbose, console.get()));
    server->setDesktopActions(&m_desktop);
    server->takeStartupMemorySample();
    m_control.reset(new TheServerControl(server.get(), options.clock));
    // The server's stores: the push-in reservations, then the user accounts,
    // whose store lets the listeners take connections.
    server->stores().openReservations();
    server->setStreams(server->slotRegistry());
    // The sourcetable: the registry of every listed mount point; the server
    // answers its questions on settings, listeners and streams.
    auto *casterTable = new CasterTableManagement(server.get());
    casterTable->init(verbose, console.get(), &server->tableHost());
    server->setCasterTable(casterTable);
    server->stores().openUserAccounts();
    // The store's anonymous-access switches decide the tables' access marks
    // and the closed-caster note of the browser page.
    casterTable->setAccountSwitches(&server->streamHost());
    // Inbound connections are made by the client factory; with no store of its
    // own, each connection logs in against the server's user accounts.
    server->setConnectionFactory(m_clientFactory.get());
    m_control->setDataFilePath(dataFilePath);
    if (!settings->openingError().isEmpty()) {
        QTextStream(stderr) << "veskNTRIP: " << settings->openingError() << '\n';
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + settings->openingError().toHtmlEscaped(), 2);
    }

    console->setUp(server.get());
    ui->chHideCMDs->setChecked(true);
    ui->chHightlightClient->setChecked(false);
    ui->chHightlightBase->setChecked(false);
    ui->chHightlightClient->hide();
    ui->chHightlightBase->hide();
    ui->chShowIPuses->show();
    // With a display the console shows in the window's log view; without
    // one nothing depends on it.
    if (!m_options.headless)
        createConsoleView(settings->getLog(QStringLiteral("logDisplayThreshold"), 10).toInt());
    connect(ui->btSetUpClientList, &QPushButton::clicked, this, &MainWindow::showAccountsWindow);

    // The own update check: once now, then every 48 hours. It contacts
    // nothing while no update page is set.
    m_updateCheck.reset(new UpdateCheck(console.get()));
    CheckForVESKUpdates();
    updateTimer.setInterval(172800000);
    connect(&updateTimer, &QTimer::timeout, this, &MainWindow::CheckForVESKUpdates, Qt::UniqueConnection);
    updateTimer.start();

    // Read back the write test.
    {
        QFile f(bump);
        const bool same = f.open(QIODevice::ReadOnly) && f.readAll() == m_writeTestContent;
        if (!same)
            log(QStringLiteral("<b>ERROR:</b> Please fix the below issue and restart.<br><br><font color=blue><b>ERROR:</b></font>"
                               "&nbsp; Unable to write to local folder! &nbsp;&nbsp; Cannot save settings!<br>&nbsp;&nbsp;"
                               "Need to write permissions for:  %1<br><br>")
                        .arg(startFolder.toHtmlEscaped())
                    + QStringLiteral("<b>ERROR:</b> Please fix the above issue and restart.<br>"),
                2, 6);
    }

    loadSettings();

    setInitialStatusTexts();
    logStartupHeader();

    ui->ckbxAutoStart_UART->setChecked(m_prefs.autoStartSerial);
    ui->ckbxAutoStart_Remotes->setChecked(m_prefs.autoStartRelay);
    ui->ckbxAutoStartPushedOut->setChecked(m_prefs.autoStartPushOut);
    ui->chAutoSave->setChecked(console->autoSave());
    ui->ckbxAutoStartPushedIn->setChecked(settings->getPushed(QStringLiteral("allowPUSHinConnections"), true).toBool());
    // SERVER-WIRING: the server's show-push-out-connections switch, which
    // its constructor loads from this key.
    ui->ckbxShowPushOutConnection->setChecked(
        settings->getPushedOut(QStringLiteral("showPushedOutConnections"), true).toBool());

    createDataFolders(dataFilePath);
    pluginFolder = QDir::currentPath() + QStringLiteral("/plugins/");
    certFolder = startFolder + QStringLiteral("/certs/");
    createFolder(pluginFolder, QStringLiteral("Created folder: %1 to hold VESK Plug-In modules."));
    createFolder(certFolder, QStringLiteral("Created folder: %1 to hold VESK CERT files."));
    createFolder(QDir::currentPath() + QStringLiteral("/serialPortSetups/"), QString());
    checkPluginFolder(pluginFolder);

    // The position solver's read-outs stay hidden until it runs.
    for (QWidget *wdg : {static_cast<QWidget *>(ui->lblSol), static_cast<QWidget *>(ui->lblSolVal),
                         static_cast<QWidget *>(ui->lblSolInd), static_cast<QWidget *>(ui->lblPosLon),
                         static_cast<QWidget *>(ui->lblPosLonVal), static_cast<QWidget *>(ui->lblPosLonDir),
                         static_cast<QWidget *>(ui->lblPosLat), static_cast<QWidget *>(ui->lblPosLatVal),
                         static_cast<QWidget *>(ui->lblPosLatDir), static_cast<QWidget *>(ui->lblPosHeight),
                         static_cast<QWidget *>(ui->lblPosHeightVal), static_cast<QWidget *>(ui->lblPosHeightDir),
                         static_cast<QWidget *>(ui->lblStdVal), static_cast<QWidget *>(ui->lblNSatVal),
                         static_cast<QWidget *>(ui->pshBttnPlot)})
        wdg->hide();

    if (m_prefs.navTraceLevel > 0) {
        traceopen(m_prefs.navTraceLogFile.toLocal8Bit().constData());
        tracelevel(m_prefs.navTraceLevel);
        rtkopenstat(m_prefs.navTraceOutFile.toLocal8Bit().constData(), m_prefs.navTraceLevel);
        m_navTraceOpen = true;
    }

    // Reopening many slots must not rebuild each table cell's tooltip: they
    // stay off until the start-up is over.
    server->setSkipTableToolTips(true);

    fillCasterTableSelector();

    if (!opengeoid(0, ""))
        log(QStringLiteral("Note: Unable to setup the Geoid Model (%1)").arg(0), 4);
}

void MainWindow::fillCasterTableSelector()
{
    for (QPushButton *b : {ui->btShowCaster2Table, ui->btShowCaster3Table, ui->btShowCaster4Table})
        b->setText(QStringLiteral("Table Set"));
    ui->btShowCasterTableAll->hide();
    ui->lb_ShowTable->show();
    ui->cbShowCasterTables->show();
    ui->cbShowCasterTables->setEnabled(true);
    ui->cbShowCasterTables->clear();
    int longest = 0;
    for (int i = 0; i < 4; ++i) {
        const QString name = m_listeners[size_t(i)].name;
        ui->cbShowCasterTables->addItem(QStringLiteral(" %1").arg(name));
        longest = qMax(longest, name.size());
    }
    ui->cbShowCasterTables->setStyleSheet(
        QStringLiteral("QComboBox QAbstractItemView {min-width: %1px;}").arg(qMax(40, 8 * longest)));
    ui->cbShowCasterTables->setCurrentIndex(0);
}

MainWindow::~MainWindow()
{
    releaseViews();
    closeNavTrace();
    if (console)
        console->suspendLogging(true);
    delete ui;
    ui = nullptr;
    // The reverse order of making. The server's destructor still logs (the
    // push-in streams it ends) and writes through the settings store, so it
    // runs while the console is whole; the console goes last.
    m_updateCheck.reset();
    m_control.reset();
    server.reset();
    m_clientFactory.reset();
    console.reset();
}

void MainWindow::log(const QString &text, int level, int type)
{
    if (console)
        console->addEntry(ownerTag, entryTag, text, false, level, type);
}

void MainWindow::CheckForVESKUpdates()
{
    if (m_updateCheck)
        m_updateCheck->check();
}

void MainWindow::setQuitting(bool on)
{
    quitting = on;
    if (m_control)
        m_control->setQuitting(on);
}

bool MainWindow::checkDuplicateInstance()
{
    if (!InstanceCheck::anotherCopyRuns(m_options.procRoot))
        return quitting;
    m_duplicate = true;
    const QString name = InstanceCheck::programName();
    if (m_options.headless) {
        QTextStream(stderr) << "veskNTRIP: another copy of " << name
                            << " is already running; this copy ends without starting.\n";
    } else {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("VESK, Cannot run a duplicate copy"),
                        QStringLiteral("The <font color=blue><b>%1</b></font> application is already running!<br><br><br>"
                                       "A duplicate copy is not allowed, and will not be started.\n<br><br>"
                                       "This copy will auto close in ~15 seconds.\n<br>"
                                       "Your current NTRIP Caster connections will not be disrupted. ")
                            .arg(name),
                        QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        QTimer::singleShot(15000, &box, &QMessageBox::accept);
        box.exec();
    }
    setQuitting(true);
    close();
    return true;
}

// ---- settings ----------------------------------------------------------

void MainWindow::loadSettings()
{
    AppSettings *s = AppSettings::instance();

    const QSize formSize = size();
    const QByteArray splitterState = ui->splitterLogAndSideView->saveState();
    if (!s->contains(QStringLiteral("Mainwindow/geometry"))) {
        resize(formSize.width() + 250, formSize.height() + 200);
        ShellSettings::seedFirstRun(s, saveGeometry(), saveState(0), splitterState);
        log(QStringLiteral("<font color=blue>This is the very first time <b>VESK</b> or <b>%1</b> has been run on this machine.<br>"
                           "Set the caster's IP address and port in the <i>Caster and Clients</i> tab before auto-start "
                           "can work; casters use port 2101 by convention. Each major tab has an 'Auto Start' check box. "
                           "New connections are set up with the wizard on the SetUp menu. "
                           "Settings are saved when the program closes. The first 25 runs show new-user help pages.</font>")
                .arg(InstanceCheck::programName()),
            2);
    }

    s->beginGroup(QStringLiteral("Mainwindow"));
    restoreState(s->value(QStringLiteral("windowState")).toByteArray(), 0);
    restoreGeometry(s->value(QStringLiteral("geometry")).toByteArray());
    logViewerGeometry = s->value(QStringLiteral("logViewerGeometry")).toByteArray();
    eventViewerGeometry = s->value(QStringLiteral("eventViewerGeometry")).toByteArray();
    cntsViewerGeometry = s->value(QStringLiteral("cntsViewerGeometry")).toByteArray();
    rtcm3ViewerGeometry = s->value(QStringLiteral("rtcm3ViewerGeometry")).toByteArray();
    prefsViewerGeometry = s->value(QStringLiteral("prefsViewerGeometry")).toByteArray();
    if (!ui->splitterLogAndSideView->restoreState(s->value(QStringLiteral("sideViewSplitter")).toByteArray()))
        ui->splitterLogAndSideView->setStretchFactor(0, 6);
    s->endGroup();

    m_prefs.load(s);
    handSettingsToServer();
    console->setAutoSave(m_prefs.autoSaveConsole);
    if (m_prefs.navTraceLevel > 0)
        log(QStringLiteral("<font color=red><b><u>CAUTION:</u></b></font> &nbsp;&nbsp;Running with RTKLIB TRACE logging enabled "
                           "(at level <b>%1</b>), which is making an active log file (can become a large file).<br>"
                           "&nbsp;&nbsp;&nbsp;App dir path is: %2<br>&nbsp;&nbsp;&nbsp;Trace Log file pattern is: %3<br>"
                           "&nbsp;&nbsp;&nbsp;Trace Out file pattern is: %4")
                .arg(m_prefs.navTraceLevel)
                .arg(QDir::currentPath().toHtmlEscaped(), m_prefs.navTraceLogFile.toHtmlEscaped(),
                     m_prefs.navTraceOutFile.toHtmlEscaped()),
            2);

    ui->chShowSums->setChecked(m_prefs.showSideSummary);
    on_chShowSums_clicked(m_prefs.showSideSummary);

    m_records.load(s);
    startCount = m_records.startCount;
    m_control->setLifetimeTotals(m_records.lifetimeConnections, m_records.lifetimeBytesIn,
                                 m_records.lifetimeBytesOut);

    QStringList tlsErrors;
    CasterListenSettings::load(s, m_listeners, DataFolder::path() + QStringLiteral("certs/"), &tlsErrors);
    for (const QString &e : qAsConst(tlsErrors))
        log(e, 2);
    QCheckBox *autoStart[4] = {ui->chBxAutoStartCaster_1, ui->chBxAutoStartCaster_2,
                               ui->chBxAutoStartCaster_3, ui->chBxAutoStartCaster_4};
    for (int i = 0; i < 4; ++i)
        autoStart[i]->setChecked(m_listeners[size_t(i)].autoStart);

    m_avl.load(s);
    ui->avlPort->setValue(m_avl.port);
    ui->txtAVLpassword->setText(m_avl.password);
    ui->chBx_AVLenable->setChecked(m_avl.enabled);
    ui->chBxAutoStartAVLsvr->setChecked(m_avl.autoStartServer);
    ui->chBxFileSaveAVL->setChecked(m_avl.logData);
    ui->chkShowAVLnumber->setChecked(m_avl.showNumber);
    ui->chkShowAVLname->setChecked(m_avl.showNames);
    ui->chkShowAVLremoteIP->setChecked(m_avl.showIPs);
    ui->chkShowAVLmountPt->setChecked(m_avl.showMountPts);
    ui->chkShowAVLasLLH->setChecked(m_avl.showAsLLH);
    const int access = ui->cBox_AVLaccessStyle->findText(m_avl.accessStyle);
    if (access >= 0)
        ui->cBox_AVLaccessStyle->setCurrentIndex(access);
    const int output = ui->cBox_AVLoutputStyle->findText(m_avl.outputStyle);
    if (output >= 0)
        ui->cBox_AVLoutputStyle->setCurrentIndex(output);

    m_control->setStartCount(startCount);
}

void MainWindow::saveCasterSettings()
{
    CasterListenSettings::save(AppSettings::instance(), m_listeners);
}

QString MainWindow::reportUsage() const
{
    UsageCounters c = m_control->usage();
    c.startCount = startCount;
    return RunTimeRecords::reportUsage(c);
}

void MainWindow::UpdateRunTimeSets()
{
    m_records.startCount = startCount;
    m_records.fileRecord(reportUsage());
}

void MainWindow::saveSettings()
{
    if (!m_control)
        return;
    AppSettings *s = AppSettings::instance();

    s->beginGroup(QStringLiteral("Mainwindow"));
    s->setValue(QStringLiteral("geometry"), saveGeometry());
    s->setValue(QStringLiteral("sideViewSplitter"), ui->splitterLogAndSideView->saveState());
    s->setValue(QStringLiteral("logViewerGeometry"), logViewerGeometry);
    s->setValue(QStringLiteral("eventViewerGeometry"), eventViewerGeometry);
    s->setValue(QStringLiteral("cntsViewerGeometry"), cntsViewerGeometry);
    s->setValue(QStringLiteral("rtcm3ViewerGeometry"), rtcm3ViewerGeometry);
    s->setValue(QStringLiteral("prefsViewerGeometry"), prefsViewerGeometry);
    s->endGroup();

    m_prefs.autoStartSerial = ui->ckbxAutoStart_UART->isChecked();
    m_prefs.autoStartRelay = ui->ckbxAutoStart_Remotes->isChecked();
    m_prefs.autoStartPushOut = ui->ckbxAutoStartPushedOut->isChecked();
    m_prefs.autoSaveConsole = console->autoSave();
    m_prefs.showSideSummary = ui->chShowSums->isChecked();
    takeSettingsBack();
    m_prefs.save(s);

    UpdateRunTimeSets();
    const UsageCounters c = m_control->usage();
    m_records.save(s, quint64(qMax<qint64>(0, c.connections)), c.bytesReceived, c.bytesSent);

    QCheckBox *autoStart[4] = {ui->chBxAutoStartCaster_1, ui->chBxAutoStartCaster_2,
                               ui->chBxAutoStartCaster_3, ui->chBxAutoStartCaster_4};
    for (int i = 0; i < 4; ++i)
        m_listeners[size_t(i)].autoStart = autoStart[i]->isChecked();
    saveCasterSettings();

    m_avl.port = ui->avlPort->value();
    m_avl.password = ui->txtAVLpassword->text();
    m_avl.enabled = ui->chBx_AVLenable->isChecked();
    m_avl.autoStartServer = ui->chBxAutoStartAVLsvr->isChecked();
    m_avl.logData = ui->chBxFileSaveAVL->isChecked();
    m_avl.showNumber = ui->chkShowAVLnumber->isChecked();
    m_avl.showNames = ui->chkShowAVLname->isChecked();
    m_avl.showIPs = ui->chkShowAVLremoteIP->isChecked();
    m_avl.showMountPts = ui->chkShowAVLmountPt->isChecked();
    m_avl.showAsLLH = ui->chkShowAVLasLLH->isChecked();
    m_avl.accessStyle = ui->cBox_AVLaccessStyle->currentText();
    m_avl.outputStyle = ui->cBox_AVLoutputStyle->currentText();
    m_avl.save(s);

    saveServerSlots();

    QString error;
    if (ShellSettings::syncChecked(s, &error)) {
        m_lastSaveError.clear();
    } else {
        m_lastSaveError = error;
        reportSaveFailure(error);
    }
}

void MainWindow::reopenSlots(SlotKind kind)
{
    if (!server || (m_triedSlotKinds & kind))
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
    const int saved = TheServer::numberedGroups(group).size();
    switch (kind) {
    case SlotSerial:
        server->slotLoader().establishSerialSlots(m_prefs.autoStartSerial);
        break;
    case SlotRelay:
        server->slotLoader().loadRelaySettings();
        break;
    case SlotPushOut:
        server->slotLoader().loadPushOutSettings();
        break;
    case SlotNear:
        server->loadNearSettings();
        break;
    case SlotRawTcp:
        server->loadRawTcpSettings();
        break;
    }
    // A kind is written back at shut-down only when its slots came back:
    // when saved slots could not be made, an empty list must not replace them.
    if (saved == 0 || server->slotRegistry()->count(list) > 0) {
        m_reopenedSlotKinds |= kind;
    } else {
        log(QStringLiteral("Note: the %1 saved <b>%2</b> slot(s) could not be reopened; their settings are kept unchanged.")
                .arg(saved)
                .arg(group),
            4);
    }
}

void MainWindow::saveServerSlots()
{
    // The server's order: raw TCP, serial, relay, push-out, NEAR; a kind
    // only once it came back. SERVER-WIRING: the mail account settings after
    // them, once the server has a mail client.
    if (!server)
        return;
    if (m_reopenedSlotKinds & SlotRawTcp)
        server->saveRawTcpSettings();
    if (m_reopenedSlotKinds & SlotSerial)
        server->saveSerialCasterSettings();
    if (m_reopenedSlotKinds & SlotRelay)
        server->saveRelaySettings();
    if (m_reopenedSlotKinds & SlotPushOut)
        server->savePushOutSettings();
    if (m_reopenedSlotKinds & SlotNear)
        server->saveNearSettings();
}

void MainWindow::reportSaveFailure(const QString &error)
{
    log(QStringLiteral("<font color=red><b>ERROR:</b></font> %1").arg(error.toHtmlEscaped()), 2);
    // During shut-down the console no longer records anything.
    QTextStream(stderr) << "veskNTRIP: " << error << '\n';
}

// ---- folders and header ------------------------------------------------

void MainWindow::createFolder(const QString &folder, const QString &message)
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

void MainWindow::createDataFolders(const QString &path)
{
    if (path.isEmpty())
        log(QStringLiteral("<b>Error:</b> Passed empty application data path, app can not save data!"), 2);
    m_control->setDataFilePath(path);
    // An empty path goes on relative to the working folder, the data folder.
    createFolder(path, QStringLiteral("Created folder: %1 for program data use."));
    createFolder(path + QStringLiteral("VESKlogs/"), QStringLiteral("Created folder: %1 for weekly VESK log use."));
    console->setLogFilePrefix(path + QStringLiteral("VESKlogs/Console"));
    // SERVER-WIRING: the web reports' pages folder (Reports::setPagesFolder).
    createFolder(path + QStringLiteral("VESKpages/"), QStringLiteral("Created folder: %1 for temp VESK report use."));
    backupFolder = path + QStringLiteral("VESKbackups/");
    createFolder(backupFolder, QStringLiteral("Created folder: %1 to hold VESK Key File Backups."));
    if (server)
        server->setDataAndBackupFolders(path, backupFolder);
    createFolder(path + QStringLiteral("RINEX_RawFiles/"), QStringLiteral("Created folder: %1 to support RINEX processing."));
    createFolder(path + QStringLiteral("RINEX_ProcessedFiles/"), QStringLiteral("Created folder: %1 to support RINEX processing."));
}

void MainWindow::checkPluginFolder(const QString &folder)
{
    if (!QDir(folder).exists())
        log(QStringLiteral("Error, Plug-In folder not found at: %1").arg(folder.toHtmlEscaped()), 2);
}

void MainWindow::setInitialStatusTexts()
{
    ui->casterStatus->setText(QStringLiteral("<p><font color=green><b>Offline</b>, startup mode</p>"));
    ui->baseStationStatus->setText(QStringLiteral("<p><font color=green><b>Disconnected</b>, unused</p>"));
    ui->remoteCastersStatus->setText(QStringLiteral("<p><font color=green><b>Disconnected</b>, unused</p>"));
    ui->pushInCastersStatus->setText(QStringLiteral("<p><font color=green><b>No Current Inputs</b>, unused</p>"));
    ui->pushOutCastersStatus->setText(QStringLiteral("<p><font color=green><b>No Current Outputs</b>, unused</p>"));
    for (QLabel *l : {ui->casterLogStatus, ui->baseStationLogStatus, ui->remoteCasterLogStatus,
                      ui->pushedInLogStatus, ui->pushedOutLogStatus})
        l->setText(QStringLiteral("No Logs"));
}

void MainWindow::logStartupHeader()
{
    log(QStringLiteral("<font color=blue size=6><b>VESK</b></font>, <font color=blue size=5><b>NTRIP Caster</b></font>"), 2);
    log(QStringLiteral("An NTRIP caster tool that connects GNSS reference stations to multiple NTRIP clients."), 6);
    log(QStringLiteral("It supports gathering RTCM data streams in serial, tcp/ip, and various relay connection modes."), 6);
    log(QStringLiteral("And then transmitting these corrections streams to multiple end users (the NTRIP Clients)."), 6);
    log(QStringLiteral("- - -"), 6);
    const QString guide = QStringLiteral(VESK_PRODUCT_URL);
    if (!guide.isEmpty())
        log(QStringLiteral("User's Guide and Knowledge Base is available at:      &nbsp; ")
                + QStringLiteral("<b><a href=\"%1\" target=\"_blank\">%1</a></b>").arg(guide.toHtmlEscaped()),
            4);
    log(QStringLiteral("Build:&nbsp;&nbsp;  %1 of %2")
            .arg(QStringLiteral("<b>%1</b> &nbsp;&nbsp;").arg(QLatin1String(kVersion)),
                 QStringLiteral("%1 at %2").arg(buildDateText(), QStringLiteral(__TIME__))),
        2);
    const QString missing = QStringLiteral("<font color=red><b>MISSING</b></font>");
    QString run = QSslSocket::sslLibraryVersionString();
    QString built = QSslSocket::sslLibraryBuildVersionString();
    log(QStringLiteral("SSL/TLS Used: &nbsp;&nbsp;Verison: %1 &nbsp;&nbsp; Build: %2")
            .arg(run.isEmpty() ? missing : run.toHtmlEscaped(), built.isEmpty() ? missing : built.toHtmlEscaped()),
        6);
    const QLocale sys = QLocale::system();
    log(QStringLiteral("Localization1: &nbsp;&nbsp; Country: %1 &nbsp;&nbsp; Language: %2 &nbsp;&nbsp; Short Name: %3")
            .arg(sys.nativeCountryName().toHtmlEscaped(), sys.nativeLanguageName().toHtmlEscaped(),
                 sys.name().toHtmlEscaped()),
        6);
    log(QStringLiteral("Localization2: &nbsp;&nbsp; Country: %1 &nbsp;&nbsp; Language: %2 &nbsp;&nbsp; OS: %3")
            .arg(QLocale::countryToString(sys.country()).toHtmlEscaped(),
                 QLocale::languageToString(sys.language()).toHtmlEscaped(),
                 QSysInfo::prettyProductName().toHtmlEscaped()),
        6);
    log(QString(), 4);
    log(QStringLiteral(" "), 2);
}

void MainWindow::on_chShowSums_clicked(bool checked)
{
    if (m_consoleView)
        m_consoleView->setShowSummaries(checked);
    QWidget *side = ui->splitterLogAndSideView->widget(1);
    if (side)
        side->setVisible(checked);
}

// ---- start-up ----------------------------------------------------------

void MainWindow::waitMsecs(int ms)
{
    // Monotonic, so a wait across midnight lasts its length.
    waitMilliseconds(ms, 50);
}

void MainWindow::showSplashSequence(QSplashScreen *splash, int centreX, int centreY)
{
    const QPixmap picture(QStringLiteral(":/pics/resources/pics/vesk3-splash-360x460.png"));
    if (!picture.isNull())
        splash->setPixmap(picture);
    splash->setWindowFlags(splash->windowFlags() | Qt::WindowStaysOnTopHint);
    if (centreX != 0)
        splash->move(centreX - splash->width() / 2, centreY - splash->height() / 2);
    splash->show();
    const struct {
        QString text;
        int wait;
    } steps[] = {
        {QStringLiteral("Loading Data ...\r\n\r\n "), 300},
        {QStringLiteral("Build %1 of %2 ...\r\n\r\n ").arg(QLatin1String(kVersion), buildDateText()), 350},
        {QStringLiteral("Building Network ...\r\n\r\n "), 750},
        {QStringLiteral("Establishing Various Connection Slots...\r\n\r\n "), 150},
        {QStringLiteral("Starting main GUI...\r\n\r\n "), 0},
    };
    for (const auto &step : steps) {
        splash->showMessage(step.text, Qt::AlignBottom | Qt::AlignHCenter, Qt::black);
        QCoreApplication::processEvents();
        if (step.wait > 0)
            waitMsecs(step.wait);
    }
}

int MainWindow::showTabByTitle(const QString &text)
{
    if (text.isEmpty())
        return -1;
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        if (ui->tabWidget->tabText(i) == text) {
            ui->tabWidget->setCurrentIndex(i);
            ui->tabWidget->update();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            return i;
        }
    }
    return -1;
}

void MainWindow::logStreamKindReady(const QString &kind, const QString &note, int slotCount)
{
    QString text;
    if (slotCount <= 0)
        text = QStringLiteral("&nbsp;&nbsp;&nbsp; %1 Setup.  ...Done. %2 &nbsp;&nbsp;[using <b>No</b> slots").arg(kind, note);
    else if (slotCount == 1)
        text = QStringLiteral("&nbsp;&nbsp;&nbsp; %1 ...Done. %2 &nbsp;&nbsp;[using <b>%3</b> slot").arg(kind, note).arg(1);
    else
        text = QStringLiteral("&nbsp;&nbsp;&nbsp; %1 ...Done. %2 &nbsp;&nbsp;[using <b>%3</b> slots").arg(kind, note).arg(slotCount);
    log(text + QStringLiteral("]"), 2);
}

bool MainWindow::startCasterListener(int index)
{
    // SERVER-WIRING: MainWindow::startStopCaster(index, true) once the caster
    // listener control exists; it also writes the start lines.
    const ListenerSettings &l = m_listeners[size_t(index)];
    QString error;
    if (m_control->startListener(index, l, &error)) {
        m_schedule.restart();
        m_control->writeConnectionRecords(false);
        log(QStringLiteral("Caster <b>%1</b> is now listening on %2:%3")
                .arg(l.name.toHtmlEscaped(), l.localIP.toHtmlEscaped(), l.localPort.toHtmlEscaped()),
            2);
        return true;
    }
    log(QStringLiteral("<font color=red><b>ERROR:</b></font> Caster <b>%1</b> could not be started on %2:%3 (%4)")
            .arg(l.name.toHtmlEscaped(), l.localIP.toHtmlEscaped(), l.localPort.toHtmlEscaped(),
                 error.toHtmlEscaped()),
        2);
    if (m_options.headless)
        QTextStream(stderr) << "veskNTRIP: caster " << l.name << " could not listen on " << l.localIP << ':'
                            << l.localPort << " (" << error << ")\n";
    return false;
}

void MainWindow::startCaster()
{
    ui->lbPause->hide();
    if (server)
        server->takeInitialMemorySample();
    if (quitting || !m_control) {
        m_startUpDone = true;
        return;
    }
    const bool newUser = startCount < 25;

    log(QStringLiteral("Opening all prior streams and connections from saved settings... "
                       "(prior settings for each type are restored in turn)"),
        4);
    log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;All Logs and Data saved to: %1").arg(dataFilePath.toHtmlEscaped()), 6);
    // The weekly connections log starts before any caster listens: a new
    // week's file begins with its header.
    m_control->openConnectionsLog(QStringLiteral("## Start number %1 of this installation\r\n").arg(startCount));

    connect(&manageTimer, &QTimer::timeout, this, &MainWindow::manageStreams, Qt::UniqueConnection);
    manageTimer.start(5000);
    pushInResortTimer.setInterval(60000);

    showTabByTitle(QStringLiteral("Status"));
    log(QStringLiteral("Restoring various user preferences details..."), 6);
    if (newUser) {
        m_control->writeConnectionsLog(QStringLiteral("### New User/Install is detected.\n"));
        log(QStringLiteral("<br><b>Note:</b> Because you have run <font color=blue><b>VESK</b></font> less than <b>%1</b> "
                           "times, some additional <font color=green><b>Usage Hints</b></font> will be shown in the "
                           "console log to aid your evaluation.<br>")
                .arg(25),
            4);
    }

    // Word wrap of the console display follows its check box.
    if (m_consoleView)
        m_consoleView->setWordWrap(ui->chWrapLog->isChecked());
    log(QStringLiteral("Setting console word wrap to: %1")
            .arg(ui->chWrapLog->isChecked() ? QStringLiteral("On") : QStringLiteral("Off")),
        6);
    ui->btStartPushOutStreams->setText(QStringLiteral("Start/Stop All Streams"));

    // Each kind's saved slots are reopened by the server in turn; the closing
    // lines give the server's true slot counts.
    const QString hint = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<font color=green><b>Hint: &nbsp;&nbsp;</b></font> "
                                        "Set the 'Auto Start' check box in the <i>%1</i> tab to enable this.");
    const QString newUserHint = QStringLiteral("&nbsp;&nbsp;&nbsp; <font color=green><b>New User Hint:</b></font><br>&nbsp;&nbsp;&nbsp; ");

    showTabByTitle(QStringLiteral("Serial \nStreams"));
    log(QStringLiteral("Establishing <b>Serial UART</b> slots for local base stations... "), 2);
    reopenSlots(SlotSerial);
    if (!m_prefs.autoStartSerial) {
        log(QStringLiteral("Automatic re-connect to <u>Serial</u> ports <b>Disabled</b> at present."), 4);
        log(hint.arg(QStringLiteral("Serial Streams")), 6);
    }
    if (newUser)
        log(newUserHint + QStringLiteral("Use the <b>Serial Streams</b> tab to connect local GNSS devices directly to <b>VESK</b><br>"
                                         "&nbsp;&nbsp;&nbsp; In this mode, <b>VESK</b> provides a built-in <i>NTRIP Server</i> for the local devices."),
            6);
    logStreamKindReady(QStringLiteral("UART Serial"), QStringLiteral("(Devices are now active)"),
                       m_control->usage().serialSlots);

    showTabByTitle(QStringLiteral("Relay \nStreams"));
    log(QStringLiteral("Establishing <b>Remote-Relay Caster</b> slot connections... "), 2);
    reopenSlots(SlotRelay);
    ui->btStartRelayStreams->setText(QStringLiteral("Start All Streams"));
    // Each relay takes its saved details again, connecting when auto-start is on.
    if (m_reopenedSlotKinds & SlotRelay)
        server->slotLoader().reloadRelaySettings(m_prefs.autoStartRelay);
    manageStreams();
    if (m_prefs.autoStartRelay) {
        ui->btStartRelayStreams->setText(QStringLiteral("Stop All Streams"));
    } else {
        log(QStringLiteral("Automatic re-connect to <u>Relay</u> casters <b>Disabled</b> at present."), 4);
        log(hint.arg(QStringLiteral("Relay Streams")), 6);
    }
    if (newUser)
        log(newUserHint + QStringLiteral("Use the <b>Relay Streams</b> tab to connect to other <i>NTRIP Casters</i> to build up your network.<br>"
                                         "&nbsp;&nbsp;&nbsp; In this mode <b>VESK</b> acts as an <i>NTRIP Client</i> when it remotely connects to another Caster."),
            6);
    logStreamKindReady(QStringLiteral("Relay-Remote"), QStringLiteral("(Each will now come on-line at its own rate)"),
                       m_control->usage().relaySlots);

    showTabByTitle(QStringLiteral("Pushed-In\nStreams"));
    ui->btFilter->setDefault(false);
    ui->btFilter->setAutoDefault(false);
    // One master password for the server and the reservations store.
    server->setPushInPassword(PushedInReservations::masterPasswordSetting(AppSettings::instance()),
                              AppSettings::instance()->getPushed(QStringLiteral("warnOnFailed"), true).toBool());
    log(QStringLiteral("Establishing <b>PUSH-In NTRIP Servers</b> slot connections... "), 2);
    QString pushInNote = QStringLiteral("but autoconnect is turned off");
    if (ui->ckbxAutoStartPushedIn->isChecked()) {
        log(QStringLiteral("New <b>PUSH-In NTRIP Servers</b> connections start when another machine connects to VESK."), 4);
        if (newUser)
            log(newUserHint + QStringLiteral("Use the <b>PUSH-In</b> tab to control how other <i>NTRIP Servers</i> send data to <b>VESK</b>.<br>"
                                             "&nbsp;&nbsp;&nbsp; <b>VESK</b> can accept or reject such connections depending on your settings."),
                6);
        pushInNote = QStringLiteral("(Now awaiting inbound connections to occur)");
    }
    logStreamKindReady(QStringLiteral("PUSH-In"), pushInNote, m_control->usage().pushInSlots);

    showTabByTitle(QStringLiteral("Pushed-Out\nStreams"));
    log(QStringLiteral("Establishing <b>PUSH-Out NTRIP Servers</b> slot connections... "), 2);
    reopenSlots(SlotPushOut);
    QString pushOutNote = QStringLiteral("(Connections will start as source data arrives)");
    if (!m_prefs.autoStartPushOut) {
        log(QStringLiteral("Automatic re-connect of <u>Pushed Out</u> Caster data sources") + QStringLiteral(" is <b>Disabled</b> at present."), 2);
        log(hint.arg(QStringLiteral("Output Data")), 6);
        pushOutNote = QStringLiteral("(but autoconnect is turned off)");
    }
    if (newUser)
        log(newUserHint + QStringLiteral("Use the <b>PUSH-Out</b> tab to send any <b>VESK</b> data to other <i>NTRIP Casters</i>.<br>"
                                         "&nbsp;&nbsp;&nbsp; <b>VESK</b> acts as an <i>NTRIP Server</i> node when sending out such data"),
            6);
    logStreamKindReady(QStringLiteral("PUSH-Out"), pushOutNote, m_control->usage().pushOutSlots);

    log(QStringLiteral("<br>Establishing <b>Nearest &nbsp;&nbsp;</b> mountPt stream functions to use current streams... "
                       "(starts as streams become stable)"),
        2);
    showTabByTitle(QStringLiteral("Nearest"));
    reopenSlots(SlotNear);
    if (newUser)
        log(newUserHint + QStringLiteral("Use the <b>NEARest</b> tab to create automatic mountPts in defined regions.<br>"
                                         "&nbsp;&nbsp;&nbsp; <b>VESK</b> connects each NTRIP Client to the nearest Base Station with this method."),
            6);
    logStreamKindReady(QStringLiteral("NEARest"), QStringLiteral("Awaiting streams to be stable."), m_control->usage().nearSlots);

    showTabByTitle(QStringLiteral("Raw \nTCP/IP"));
    ui->buttonAdd_TcpIp->setEnabled(true);
    log(QStringLiteral("Establishing <b>RAW TCP/IP &nbsp;&nbsp;</b> stream functions... (starts as connections occur)"), 2);
    reopenSlots(SlotRawTcp);
    if (newUser)
        log(newUserHint + QStringLiteral("Use the <b>RAW TCP/IP</b> tab to support connections from older pre-NTRIP devices.<br>"
                                         "&nbsp;&nbsp;&nbsp; <b>VESK</b> can accept direct TCP/IP data using this method."),
            6);
    logStreamKindReady(QStringLiteral("RAW TCP/IP"), QStringLiteral("Awaiting connections to occur."),
                       m_control->usage().rawTcpSlots);

    // Base-station numbers: every slot and push-in reservation must have
    // its own; the server renumbers the later of two and says so.
    showTabByTitle(QStringLiteral("Status"));
    const int assignments = m_control->usage().slotsInUse
                            + (server->reservations() ? server->reservations()->getCount() : 0);
    log(QStringLiteral("<br>Checking for any index conflicts in ~%L1 <b>Base Station</b> assignments (%L2 tests), one moment...")
            .arg(assignments)
            .arg(qint64(assignments) * assignments),
        2);
    statusBar()->showMessage(assignments > 50
                                 ? QStringLiteral("Checking for any Base Station conflicts before start... (this can take many seconds)")
                                 : QStringLiteral("Checking for any Base Station conflicts before start..."),
                             3000);
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool conflicts = server->checkBaseNumbers(true);
        QApplication::restoreOverrideCursor();
        if (!conflicts)
            log(QStringLiteral("&nbsp;&nbsp;...Done. No conflicts were found."), 2);
    }

    // Caster start: casters 2 to 4 only when caster 1's auto-start is set.
    showTabByTitle(QStringLiteral("Caster\nand Clients"));
    QString addresses = QStringLiteral("Listing all the local address(es) for this machine <br>[<font color=green><b>Hint:</b></font> "
                                       "You MUST set the Machine IP Address to one of these for each Caster socket.]");
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && a != QHostAddress(QHostAddress::LocalHost))
            addresses += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;Found: &nbsp;&nbsp;&nbsp;") + padIpText(a.toString());
    }
    log(addresses + QStringLiteral("<br>"), 6);
    // The reopened slots change the sourcetables: each is built afresh.
    if (server->casterTable())
        server->casterTable()->invalidateTables();
    // Without a display no document viewer is created; with one it is
    // created when first shown. SERVER-WIRING: TheServer::showDocumentViewer.

    if (!quitting && !m_terminationPending) {
        QCheckBox *autoStart[4] = {ui->chBxAutoStartCaster_1, ui->chBxAutoStartCaster_2,
                                   ui->chBxAutoStartCaster_3, ui->chBxAutoStartCaster_4};
        if (autoStart[0]->isChecked()) {
            for (int i = 0; i < 4; ++i) {
                if (autoStart[i]->isChecked())
                    startCasterListener(i);
            }
        } else {
            log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;The Caster Engine is now ready to be started. "), 4);
            log(hint.arg(QStringLiteral("Caster and Clients")) + QStringLiteral("<br>"), 6);
        }
    }

    // Per-cell tooltips come back unless the installation is very large.
    server->setSkipTableToolTips(m_control->usage().slotsInUse > 500);

    // SERVER-WIRING: the AVL server set-up (when caster 1 listens).

    // The status totals of each kind, now that the slots are back.
    server->labels().updateSerialTotals();
    server->labels().updatePushInTotals();
    server->labels().updateRawTcpTotals();
    server->labels().updatePushOutTotals();
    server->labels().updateRelayTotals();
    if (m_control->usage().relaySlots > 0)
        ui->remoteCastersStatus->setText(server->reports().relayStatusSummaryHtml(true));
    statusBar()->showMessage(QStringLiteral("Start up sequence completed..."), 800);
    showTabByTitle(QStringLiteral("Status"));
    server->takePostLoadMemorySample();
    m_startUpDone = true;
    if (m_terminationPending)
        QTimer::singleShot(0, this, &MainWindow::closeFromUpdate);
}

// ---- tick --------------------------------------------------------------

void MainWindow::manageStreams()
{
    if (!m_control || quitting)
        return;
    // Run time: caster 1's listening time once it has listened, before that
    // the server's own run clock.
    const qint64 up = m_control->listenerUptimeMs(0);
    const qint64 r = up >= 0 ? up : m_control->runClockMs();
    if (m_schedule.takeDue(r)) {
        if (!m_records.refresh(AppSettings::instance(), reportUsage()))
            reportSaveFailure(QStringLiteral("The run-time record could not be written to %1")
                                  .arg(AppSettings::instance()->fileName()));
        m_control->writeCountsBlock();
    }
    if (r > 10000)
        m_control->writeConnectionRecords(false);
}

// ---- shut-down ---------------------------------------------------------

void MainWindow::requestTermination()
{
    if (m_shuttingDown || m_masterShutDownRan)
        return;
    if (m_confirmBox) {
        // The operator is being asked: a signal answers Yes for them.
        m_terminationPending = true;
        m_confirmBox->reject();
        return;
    }
    if (!m_startUpDone) {
        m_terminationPending = true;
        return;
    }
    closeFromUpdate();
}

void MainWindow::closeFromUpdate()
{
    // SERVER-WIRING: the document viewer window closes here when one exists.
    askBeforeClose = false;
    if (close())
        QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_shuttingDown) {
        event->ignore();
        return;
    }
    if (!quitting && askBeforeClose && !m_options.headless) {
        QString text = QStringLiteral("Would you like to close the <font color=blue><b>VESK</b></font> application?<br><br>Currently,<br>");
        if (m_control) {
            const UsageCounters c = m_control->usage();
            text += QStringLiteral("&nbsp;&nbsp;there are <b>%L1</b> active Base Stations.<br>").arg(c.slotsInUse);
            text += QStringLiteral("&nbsp;&nbsp;there are <b>%L1</b> active Users.<br>").arg(c.clients);
        }
        QMessageBox box(QMessageBox::Question, QStringLiteral("Exit VESK Caster?"), text,
                        QMessageBox::Yes | QMessageBox::No);
        box.setTextFormat(Qt::RichText);
        box.setDefaultButton(QMessageBox::No);
        QPushButton *backUp = box.addButton(QStringLiteral("Back-Up First"), QMessageBox::AcceptRole);
        backUp->setToolTip(QStringLiteral("Create a backup of all key settings before quitting."));
        m_confirmBox = &box;
        box.exec();
        m_confirmBox = nullptr;
        if (m_terminationPending) {
            askBeforeClose = false;
        } else if (box.clickedButton() == backUp) {
            // SERVER-WIRING: "One Moment, copying key files for Back-Up...",
            // BackUpServices::createBackup through the server, then a bounded
            // wait until the backup run reports its end. Until the backup
            // service exists the close says plainly that no backup was made.
            log(QStringLiteral("<font color=red><b>No backup was made:</b></font> the backup service is not "
                               "available; closing without a backup."),
                2);
        } else if (box.clickedButton() != box.button(QMessageBox::Yes)) {
            event->ignore();
            return;
        }
    }
    m_shuttingDown = true;
    masterShutDown();
    m_shuttingDown = false;
    event->accept();
}

void MainWindow::masterShutDown()
{
    log(QStringLiteral("<br><font color=darkgreen size =5><b>Master Shutdown started </b></font>...  <br>"
                       "&nbsp;&nbsp;Variouis slots and streams being shut down..."),
        2);
    statusBar()->showMessage(QStringLiteral("NOTE: Master Shutdown now in progress..."), 1500);
    if (m_control)
        m_control->setQuitting(true);
    if (!quitting)
        saveSettings();
    if (quitting || !m_control) {
        closeNavTrace();
        return;
    }
    m_masterShutDownRan = true;
    statusBar()->showMessage(QStringLiteral("NOTE: Master Shutdown now in progress (clients)..."), 500);
    m_control->closeAllClients();
    m_control->writeConnectionRecords(true);
    statusBar()->showMessage(QStringLiteral("NOTE: Master Shutdown now in progress (streams)..."), 500);
    m_control->shutDownAllStreams();
    statusBar()->showMessage(QStringLiteral("NOTE: Master Shutdown now in progress (server/logs)..."), 500);
    m_control->writeShutdownLog();
    statusBar()->showMessage(QStringLiteral("NOTE: Master Shutdown now in progress (console)..."), 500);
    if (console->autoSave())
        console->saveToFile(false);
    closeNavTrace();
    waitSeconds(1);
    statusBar()->showMessage(QStringLiteral("NOTE: Master Shutdown now in progress (goodbye)..."));
}

void MainWindow::closeNavTrace()
{
    if (!m_navTraceOpen)
        return;
    traceclose();
    rtkclosestat();
    m_navTraceOpen = false;
}

void MainWindow::on_aboutToQuit()
{
    log(QStringLiteral("About to quit event was detected..."), 6);
    if (m_control)
        m_control->writeConnectionsLog(
            QStringLiteral("# VESK: AboutToQuit event processed, [Ver %1],at,%2 \r\n")
                .arg(QLatin1String(kVersion),
                     QLocale::c().toString((m_options.clock ? m_options.clock : Clock::instance())->nowUtc(),
                                           QStringLiteral("yyyy-MM-dd,HH:mm:ss.zzz"))));
    quitting = true;
    askBeforeClose = false;
    if (m_control) {
        m_control->setQuitting(true);
        // The master shut-down has already closed the streams.
        if (!m_masterShutDownRan)
            m_control->shutDownAllStreams();
    }
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    emit windowShown();
}

QString MainWindow::casterTableSelectorStyle() const
{
    return ui->cbShowCasterTables->styleSheet();
}
