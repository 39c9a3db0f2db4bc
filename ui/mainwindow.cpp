#include "ui/mapsettingsdialog.h"
#include "ui/mainwindow.h"
#include "ui/dialogenterguard.h"

#include "ui_mainwindow.h"

#include "datafiles/runcounts.h"
#include "ui/cntsviewer.h"
#include "ui/chartdialog.h"
#include "caster/casterlisteners.h"
#include "ui/eventviewer.h"
#include "ui/listenerchart.h"
#include "ui/logviewer.h"
#include <QDir>
#include <QScreen>

#include "caster/pushedinreservations.h"
#include "caster/serverpushinhost.h"
#include "caster/stationupkeep.h"
#include "caster/avlserver.h"
#include "caster/certificates.h"
#include "caster/theserver.h"
#include "caster/udpsender.h"
#include "foundation/appsettings.h"
#include "foundation/listsetting.h"
#include "foundation/console.h"
#include "foundation/eventloopwaits.h"
#include "foundation/netaddress.h"
#include "foundation/timetexts.h"
#include "mail/mailclient.h"
#include "mail/server.h"
#include "protection/iplist.h"
#include "services/awss3.h"
#include "services/backupservices.h"
#include "services/castercontrol.h"
#include "streams/rtksolver.h"
#include "alerts/alertengine.h"
#include "ui/avltablewidget.h"
#include "ui/backuprestoreprompt.h"
#include "ui/backupsettings.h"
#include "ui/emailsetupdialog.h"
#include "ui/logfilesdialog.h"
#include "ui/emailsysreportsdialog.h"
#include "ui/certdecisiondialogs.h"
#include "ui/certexceptionsdialog.h"
#include "ui/casterfilteringdialog.h"
#include "ui/consolecastertable.h"
#include "ui/customerlistdialog.h"
#include "ui/consoleview.h"
#include "ui/editpushinsettings.h"
#include "ui/rawtcpsettingsdialog.h"
#include "ui/reservationlistview.h"
#include "ui/reservationsettingsdialog.h"
#include "ui/displaycurrentnemagga.h"
#include "ui/ipmappingdialog.h"
#include "ui/nearesttable.h"
#include "ui/serverconsolehost.h"
#include "ui/streamtables.h"
#include "ui/connectedusers.h"
#include "ui/userseditdialog.h"
#include "protection/iplist.h"
#include "protection/ipreports.h"
#include "ui/ipbansettingsdialog.h"
#include "ui/ipbanusersdialog.h"
#include "ui/ipentrydialog.h"
#include "accounts/useraccountstore.h"
#include "caster/aclient.h"
#include "caster/asn1handler.h"
#include "caster/castertablereader.h"
#include "caster/pushedoutbounddata.h"
#include "caster/rinexrunner.h"
#include "caster/serverstores.h"
#include "caster/statusreports.h"
#include "caster/streamslotregistry.h"
#include "foundation/clock.h"
#include "model/mountpt.h"
#include "ui/consolefiltermenus.h"
#include "ui/logsettingsdialog.h"
#include "ui/verboseswitches.h"
#include "ui/aboutdialog.h"
#include "ui/anonymousaccesssync.h"
#include "ui/usersreport.h"
#include "caster/periodictasks.h"
#include "services/updatefeed.h"

#include <QFileDialog>
#include <limits>
#include "ui/docviewerhost.h"
#include "web/reports.h"
#include "ui/editoneuseraccount.h"
#include "web/mappages.h"
#include "web/reportshtml.h"
#include "web/userlocationpages.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QOperatingSystemVersion>
#include <QSplitter>
#include <QSysInfo>
#include <QHostAddress>
#include <QSpinBox>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QCheckBox>
#include <QApplication>
#include <QCloseEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSplashScreen>
#include <QTimer>
#include <QToolButton>

#include "caster/theserver.h"
#include "streams/tooltips.h"
#include "streams/processstream.h"
#include "ui/rtcmviewer.h"
#include "ui/outputconnectiondialog.h"
#include "ui/relaytabledialog.h"
#include "ui/wizardrelayed.h"
#include "ui/wizardserial.h"

namespace {
const char kVersion[] = VESK_RELEASE;
}

MainWindow::MainWindow(CasterApp *app, QWidget *parent) : QMainWindow(parent), m_app(app), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    // Enter in any dialog's field presses only its accept or marked default button.
    qApp->installEventFilter(new DialogEnterGuard(this));
    m_app->setObserver(this);
    m_app->setDesktopActions(&m_desktop);

    ui->lbPause->hide();
    ui->chHideCMDs->setChecked(true);
    ui->chHightlightClient->setChecked(false);
    ui->chHightlightBase->setChecked(false);
    ui->chHightlightClient->hide();
    ui->chHightlightBase->hide();
    ui->chShowIPuses->show();
    connect(ui->btSetUpClientList, &QPushButton::clicked, this, &MainWindow::showAccountsWindow);
    m_filterMenus = new ConsoleFilterMenus(ui->chkFilter, ui->cb_DisableStreamMenuLoads, app->options().clock, this);
    buildMenuBar();
    connectConsoleControls();
    connectVerboseSwitches();
    connectDebugButtons();
    connectSolverPanel();
    connectCasterPanels();
    QFrame *chartFrames[] = {ui->frame_C1, ui->frame_C2, ui->frame_C3, ui->frame_C4};
    for (int i = 0; i < 4; ++i) {
        auto *box = new QVBoxLayout(chartFrames[i]);
        box->setContentsMargins(2, 2, 2, 2);
        m_listenerCharts[i] = new ListenerChart(chartFrames[i]);
        m_listenerCharts[i]->setObjectName(QStringLiteral("listenerChart_%1").arg(i + 1));
        box->addWidget(m_listenerCharts[i]);
        // The form's frame may shrink to 25 px, below what the chart needs
        // for its lines (on a 1280x800 screen it showed its headings only):
        // the frame keeps the chart's least height.
        const QMargins m = box->contentsMargins();
        chartFrames[i]->setMinimumHeight(m_listenerCharts[i]->minimumSizeHint().height() + m.top() + m.bottom());
    }
    fitCasterClientsTab();
    m_updateFeed = new UpdateFeed(m_app->console(), this);
    connect(this, &MainWindow::windowShown, m_updateFeed, &UpdateFeed::init,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));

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
    setInitialStatusTexts();
    connectUdpSender();
    connectRelayPushOutDialogs();

    // The account editor's geo-fence map is the caster's map template,
    // centred on the fence, with libraries from the first listener.
    EditOneUser_Account::setGeoFenceMapBuilder([app = m_app](const UserAccount *account, QString *refusal) {
        TheServer *server = app->server();
        ReportsHtml own(server);
        ReportsHtml &frame = app->webReports() ? *app->webReports()->reportsHtml() : own;
        MapPages pages(server, &frame);
        QString error;
        QString page = pages.baseUsersTemplate(&error);
        if (page.isEmpty()) {
            *refusal = QStringLiteral("%1 <br>Unable to open and load map file. <br>Possible config err?<br><br>")
                           .arg(frame.pageHead(QStringLiteral("Bad Map Load"), true, true));
            return QString();
        }
        if (!pages.geoFenceMap(&page, account)) {
            *refusal = QStringLiteral("%1 <br>Unable to plot the Geo-Fence. <br>Are any regions setups?<br><br>")
                           .arg(frame.pageHead(QStringLiteral("Bad GeoFence Load"), true, true));
            return QString();
        }
        return frame.fillCasterAddress(page, 0);
    });
}

// ---- relay and PUSH-Out dialogs ------------------------------------------

void MainWindow::connectRelayPushOutDialogs()
{
    connect(ui->pEditRelayTableButton, &QPushButton::clicked, this, &MainWindow::openNewRelayStream);
    connect(ui->btOutboundConnect, &QPushButton::clicked, this, [this] { openNewPushOutStream(false); });
}

void MainWindow::openNewRelayStream()
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    RelayTableDialog dialog(true, 0, QString(), this);
    dialog.initNewEntry(server, m_app->console(), server->isVerbose(), m_app->tableReader());
    dialog.exec();
}

void MainWindow::openRelayedConfigurationWizard()
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    showTabByTitle(QStringLiteral("Relay \nStreams"));
    RelayedConfigWizard wizard(this);
    wizard.setUpPages(server, m_app->console(), server->isVerbose(), m_app->tableReader());
    if (wizard.exec() == QDialog::Accepted)
        showTabByTitle(QStringLiteral("Relay \nStreams"));
}

void MainWindow::openSerialConfigurationWizard()
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    showTabByTitle(QStringLiteral("Serial \nStreams"));
    SerialConfigWizard wizard(this);
    wizard.setUpPages(server, m_app->console(), server->isVerbose());
    if (wizard.exec() == QDialog::Accepted)
        showTabByTitle(QStringLiteral("Serial \nStreams"));
}

void MainWindow::openNewPushOutStream(bool dsrc)
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    showTabByTitle(QStringLiteral("Pushed-Out\nStreams"));
    OutputConnectionDialog dialog(this, nullptr, dsrc);
    dialog.setUpSlot(server, m_app->console(), server->isVerbose());
    dialog.exec();
}

MainWindow::~MainWindow()
{
    EditOneUser_Account::setGeoFenceMapBuilder(nullptr);
    if (m_app && m_app->server() && m_app->server()->rtcmViewer() == static_cast<RtcmViewerSink *>(m_rtcmViewer))
        m_app->server()->setRtcmViewer(nullptr);
    m_updateFeed->cleanup();
    releaseViews();
    // The program goes on without the window (and goes after it).
    if (m_app && m_app->server() && m_app->server()->reservations())
        m_app->server()->reservations()->setConfirmer(nullptr);
    if (m_app && m_app->server()) {
        if (m_app->server()->display() == this)
            m_app->server()->setDisplay(nullptr);
        m_app->server()->setCasterChoices(nullptr);
    }
    if (m_app) {
        m_app->setObserver(nullptr);
        m_app->setDesktopActions(nullptr);
    }
    delete ui;
    ui = nullptr;
}

void MainWindow::log(const QString &text, int level, int type)
{
    if (m_app && m_app->console())
        m_app->console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), text, false, level, type);
}

// ---- what the program tells the window ------------------------------

void MainWindow::anotherCopyRuns(const QString &programName)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("VESK, Cannot run a duplicate copy"),
                    QStringLiteral("The <font color=blue><b>%1</b></font> application is already running!<br><br><br>"
                                   "A duplicate copy is not allowed, and will not be started.\n<br><br>"
                                   "This copy will auto close in ~15 seconds.\n<br>"
                                   "Your current NTRIP Caster connections will not be disrupted. ")
                        .arg(programName),
                    QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    QTimer::singleShot(15000, &box, &QMessageBox::accept);
    box.exec();
}

void MainWindow::casterOpened(bool firstRun)
{
    // With an operator the console shows in the window's log view.
    if (!m_app->options().headless)
        createConsoleView(AppSettings::instance()->getLog(QStringLiteral("logDisplayThreshold"), 10).toInt());
    // The filter menus act on the log view and the caster table from now
    // on, starting from the default filters.
    m_filterMenus->setView(m_consoleView);
    m_filterMenus->setServer(m_app->server());
    m_filterMenus->buildLogTypeMenu(m_typesMenu);
    m_filterMenus->buildLogLevelMenu(m_verbosityMenu);
    loadWindowSettings(firstRun);
    connectRtcmViewer();
    finishFormSetup();
    // The customer windows: the accounts window's Owner button opens the
    // customer editor through the store from now on.
    if (m_app->server() && m_app->server()->stores().customers())
        m_customerWindows.reset(new CustomerWindows(m_app->server()->stores().customers(), m_app->server(), this));
    m_app->setConsoleWordWrap(ui->chWrapLog->isChecked());
    fillCasterTableSelector();
    showReservations();
    connectNearMenu();
    connectStreamTables();
    connectRunCountButton();
    connectNavCharts();
    connectAvlUdpPanels();
    connectRelayPushOut();
    connectPushIn();
    connectNearRaw();
    connectLaunchers();
    // With an operator, failed certificates are asked about and serial
    // receivers may show their GGA window.
    if (!m_app->options().headless) {
        m_certAsker.reset(new CertDecisionDialogs(this));
        if (m_app->certificates())
            m_app->certificates()->setAsker(m_certAsker.get());
        if (m_app->server())
            m_app->server()->streamHost().setGgaDisplayFactory([]() -> GgaDisplaySink * {
                return new DisplayCurrentNEMA_GGA(nullptr);
            });
    }
}

void MainWindow::showReservations()
{
    PushedInReservations *store = m_app->server() ? m_app->server()->reservations() : nullptr;
    if (!store || m_reservationView)
        return;
    m_reservationView = new ReservationListView(store, ui->lstWidget_Reservations, this);
    m_reservationView->updateListItem(QString());
    // The store asks the operator (through the window's prompt) before it
    // removes a reservation.
    store->setConfirmer(
        [this](const QString &title, const QString &text) { return confirmCasterStop(title, text); });
    // The list's context menu: its four actions on the selected reservation.
    QListWidget *list = ui->lstWidget_Reservations;
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *add = new QAction(QStringLiteral("Add..."), this);
    auto *edit = new QAction(QStringLiteral("Edit..."), this);
    auto *remove = new QAction(QStringLiteral("Remove"), this);
    remove->setObjectName(QStringLiteral("actionRemoveReservation"));
    connect(remove, &QAction::triggered, this, &MainWindow::onRemoveReservation);
    auto *report = new QAction(QStringLiteral("Report"), this);
    report->setObjectName(QStringLiteral("actionReservationSummary"));
    connect(report, &QAction::triggered, this, &MainWindow::onReservationReport);
    add->setObjectName(QStringLiteral("actionAddReservation"));
    connect(add, &QAction::triggered, this, &MainWindow::onAddReservation);
    edit->setObjectName(QStringLiteral("actionEditReservation"));
    connect(edit, &QAction::triggered, this, &MainWindow::onEditReservation);
    // A double click makes its line current first.
    connect(list, &QListWidget::itemDoubleClicked, this, &MainWindow::onEditReservation);
    for (QAction *a : {add, edit, remove, report})
        list->addAction(a);
}

void MainWindow::setupIPmapping(int i)
{
    if (!m_app || i < 0 || i >= CasterListenSettings::kCount)
        return;
    IPmappingDialog dialog(this);
    dialog.setCaster(&m_app->listeners(), m_app->server(), m_app->listenerIdentity(), i, m_app->certFolder());
    if (dialog.exec() == QDialog::Accepted) {
        dialog.applyChanges();
        const ListenerSettings &l = m_app->listeners()[size_t(i)];
        setCasterGroupTitle(i, l.name);
        setCasterSecureLabelVisible(i, l.secure);
    }
    m_app->saveSettings();
}

void MainWindow::showCertExceptions()
{
    Certificates *certs = m_app ? m_app->certificates() : nullptr;
    if (!certs)
        return;
    certExceptionsDialog dialog(this);
    const QStringList shown = certs->exceptionTexts();
    dialog.setList(shown);
    if (dialog.exec() != 1)
        return;
    const QStringList kept = dialog.list();
    if (kept.size() < shown.size())
        certs->keepOnly(kept);
}

void MainWindow::loadWindowSettings(bool firstRun)
{
    AppSettings *s = AppSettings::instance();
    if (firstRun) {
        // The program seeded the window keys empty; the first size is the
        // form's with some room added (widened for the tabs when shown).
        const QSize formSize = size();
        resize(formSize.width() + 250, formSize.height() + 200);
        m_widenWhenShown = true;
        s->beginGroup(QStringLiteral("Mainwindow"));
        s->setValue(QStringLiteral("geometry"), saveGeometry());
        s->setValue(QStringLiteral("windowState"), saveState(0));
        s->setValue(QStringLiteral("sideViewSplitter"), ui->splitterLogAndSideView->saveState());
        s->endGroup();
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

    const ShellSettings &p = m_app->preferences();
    ui->chShowSums->setChecked(p.showSideSummary);
    on_chShowSums_clicked(p.showSideSummary);
    ui->ckbxAutoStart_UART->setChecked(p.autoStartSerial);
    ui->ckbxAutoStart_Remotes->setChecked(p.autoStartRelay);
    ui->ckbxAutoStartPushedOut->setChecked(p.autoStartPushOut);
    ui->chAutoSave->setChecked(m_app->console()->autoSave());
    ui->ckbxAutoStartPushedIn->setChecked(s->getPushed(QStringLiteral("allowPUSHinConnections"), true).toBool());

    const CasterListenSettings::Listeners &listeners = m_app->listeners();
    QCheckBox *autoStart[4] = {ui->chBxAutoStartCaster_1, ui->chBxAutoStartCaster_2,
                               ui->chBxAutoStartCaster_3, ui->chBxAutoStartCaster_4};
    for (int i = 0; i < 4; ++i)
        autoStart[i]->setChecked(listeners[size_t(i)].autoStart);

    const AvlPanelSettings &avl = m_app->avlSettings();
    ui->avlPort->setValue(avl.port);
    ui->txtAVLpassword->setText(avl.password);
    ui->chBx_AVLenable->setChecked(avl.enabled);
    ui->chBxAutoStartAVLsvr->setChecked(avl.autoStartServer);
    ui->chBxFileSaveAVL->setChecked(avl.logData);
    ui->chkShowAVLnumber->setChecked(avl.showNumber);
    ui->chkShowAVLname->setChecked(avl.showNames);
    ui->chkShowAVLremoteIP->setChecked(avl.showIPs);
    ui->chkShowAVLmountPt->setChecked(avl.showMountPts);
    ui->chkShowAVLasLLH->setChecked(avl.showAsLLH);
    const int access = ui->cBox_AVLaccessStyle->findText(avl.accessStyle);
    if (access >= 0)
        ui->cBox_AVLaccessStyle->setCurrentIndex(access);
    const int output = ui->cBox_AVLoutputStyle->findText(avl.outputStyle);
    if (output >= 0)
        ui->cBox_AVLoutputStyle->setCurrentIndex(output);
}

void MainWindow::saveWindowSettings(QSettings *s)
{
    s->beginGroup(QStringLiteral("Mainwindow"));
    s->setValue(QStringLiteral("geometry"), saveGeometry());
    s->setValue(QStringLiteral("sideViewSplitter"), ui->splitterLogAndSideView->saveState());
    s->setValue(QStringLiteral("logViewerGeometry"), logViewerGeometry);
    s->setValue(QStringLiteral("eventViewerGeometry"), eventViewerGeometry);
    s->setValue(QStringLiteral("cntsViewerGeometry"), cntsViewerGeometry);
    s->setValue(QStringLiteral("rtcm3ViewerGeometry"), rtcm3ViewerGeometry);
    s->setValue(QStringLiteral("prefsViewerGeometry"), prefsViewerGeometry);
    s->endGroup();

    ShellSettings &p = m_app->preferences();
    p.autoStartSerial = ui->ckbxAutoStart_UART->isChecked();
    p.autoStartRelay = ui->ckbxAutoStart_Remotes->isChecked();
    p.autoStartPushOut = ui->ckbxAutoStartPushedOut->isChecked();
    p.showSideSummary = ui->chShowSums->isChecked();
    if (m_consoleView)
        p.logDisplayThreshold = m_consoleView->logThreshold();

    CasterListenSettings::Listeners &listeners = m_app->listeners();
    QCheckBox *autoStart[4] = {ui->chBxAutoStartCaster_1, ui->chBxAutoStartCaster_2,
                               ui->chBxAutoStartCaster_3, ui->chBxAutoStartCaster_4};
    for (int i = 0; i < 4; ++i)
        listeners[size_t(i)].autoStart = autoStart[i]->isChecked();

    AvlPanelSettings &avl = m_app->avlSettings();
    avl.port = ui->avlPort->value();
    avl.password = ui->txtAVLpassword->text();
    avl.enabled = ui->chBx_AVLenable->isChecked();
    avl.autoStartServer = ui->chBxAutoStartAVLsvr->isChecked();
    avl.logData = ui->chBxFileSaveAVL->isChecked();
    avl.showNumber = ui->chkShowAVLnumber->isChecked();
    avl.showNames = ui->chkShowAVLname->isChecked();
    avl.showIPs = ui->chkShowAVLremoteIP->isChecked();
    avl.showMountPts = ui->chkShowAVLmountPt->isChecked();
    avl.showAsLLH = ui->chkShowAVLasLLH->isChecked();
    avl.accessStyle = ui->cBox_AVLaccessStyle->currentText();
    avl.outputStyle = ui->cBox_AVLoutputStyle->currentText();
}

void MainWindow::startupStage(StartupStage stage)
{
    switch (stage) {
    case StartupStage::Preferences:
        showTabByTitle(QStringLiteral("Status"));
        // Word wrap of the console display follows its check box.
        if (m_consoleView)
            m_consoleView->setWordWrap(ui->chWrapLog->isChecked());
        ui->btStartPushOutStreams->setText(QStringLiteral("Start/Stop All Streams"));
        break;
    case StartupStage::Serial:
        showTabByTitle(QStringLiteral("Serial \nStreams"));
        break;
    case StartupStage::Relay:
        showTabByTitle(QStringLiteral("Relay \nStreams"));
        ui->btStartRelayStreams->setText(m_app->preferences().autoStartRelay ? QStringLiteral("Stop All Streams")
                                                                             : QStringLiteral("Start All Streams"));
        break;
    case StartupStage::PushIn:
        showTabByTitle(QStringLiteral("Pushed-In\nStreams"));
        ui->btFilter->setDefault(false);
        ui->btFilter->setAutoDefault(false);
        break;
    case StartupStage::PushOut:
        showTabByTitle(QStringLiteral("Pushed-Out\nStreams"));
        break;
    case StartupStage::Near:
        showTabByTitle(QStringLiteral("Nearest"));
        break;
    case StartupStage::RawTcp:
        showTabByTitle(QStringLiteral("Raw \nTCP/IP"));
        ui->buttonAdd_TcpIp->setEnabled(true);
        break;
    case StartupStage::BaseNumbers:
        showTabByTitle(QStringLiteral("Status"));
        break;
    case StartupStage::Casters:
        showTabByTitle(QStringLiteral("Caster\nand Clients"));
        break;
    case StartupStage::Done:
        bindAvlPanel();
        if (m_app->casterControl() && m_app->casterControl()->usage().relaySlots > 0 && m_app->server())
            ui->remoteCastersStatus->setText(m_app->server()->reports().relayStatusSummaryHtml(true));
        showTabByTitle(QStringLiteral("Status"));
        break;
    }
}

void MainWindow::showStatus(const QString &text, int timeoutMs)
{
    statusBar()->showMessage(text, timeoutMs);
}

bool MainWindow::answerOpenQuestion()
{
    if (!m_confirmBox)
        return false;
    m_confirmBox->reject();
    return true;
}

bool MainWindow::closeWithoutAsking()
{
    m_askBeforeClose = false;
    return close();
}

// ---- views ----------------------------------------------------------

void MainWindow::createConsoleView(int threshold)
{
    Console *console = m_app->console();
    TheServer *server = m_app->server();
    if (m_consoleView || !console || !server)
        return;
    m_consoleHost.reset(new ServerConsoleHost(server, m_app->startTimeUtc()));
    m_consoleStreams.reset(new ConsoleCasterTable(server->casterTable()));
    m_consoleView = new ConsoleView(console, this);
    m_consoleView->setUp(m_consoleHost.get(), m_consoleStreams.get(), ui->textLog, ui->statusBar, ui->tbtPause,
                         ui->txtClientSummary, ui->txtDataSourceSummary, ui->lb_BanEventSummary, threshold);
    m_consoleView->setHideCommands(ui->chHideCMDs->isChecked());
    connectDocViewer();
}

void MainWindow::releaseViews()
{
    if (m_app && m_app->certificates())
        m_app->certificates()->setAsker(nullptr);
    m_certAsker.reset();
    if (m_app && m_app->server())
        m_app->server()->streamHost().setGgaDisplayFactory(nullptr);
    NavChart::displayFactory() = nullptr;
    if (m_app && m_app->avlServer())
        m_app->avlServer()->setTable(nullptr);
    m_avlTable.reset();
    m_customerWindows.reset();
    delete m_usersDialog.data();
    // The view detaches itself from the console; its adapters go after it.
    delete m_consoleView.data();
    if (m_consoleHost)
        m_consoleHost->setViewer(nullptr, nullptr);
    m_docViewer.reset();
    m_consoleStreams.reset();
    m_consoleHost.reset();
}

ConsoleView *MainWindow::consoleView() const
{
    return m_consoleView.data();
}

UsersEditDialog *MainWindow::accountsWindow() const
{
    return m_usersDialog.data();
}

void MainWindow::showAccountsWindow()
{
    TheServer *server = m_app->server();
    if (m_app->isQuitting() || !server || !server->stores().userAccounts())
        return;
    if (!m_usersDialog)
        m_usersDialog = new UsersEditDialog(server->stores().userAccounts(), m_app->console(), this);
    m_usersDialog->show();
    m_usersDialog->raise();
    m_usersDialog->activateWindow();
}

void MainWindow::openCasterFiltering()
{
    if (m_app->isQuitting() || !m_app->server())
        return;
    CasterFilteringDialog dialog(this, m_app->server());
    dialog.exec();
}

void MainWindow::openNewRawTcpSlot()
{
    TheServer *server = m_app->server();
    if (m_app->isQuitting() || !server)
        return;
    RawTcpSettingsDialog dialog(unpadIpText(server->casterAddress(0, -1).trimmed()), this);
    dialog.initNewSlot(server, m_app->console(), server->isVerbose());
    dialog.setIpGuard(m_app->ipList());
    dialog.exec();
}

// ---- the form -------------------------------------------------------

void MainWindow::fillCasterTableSelector()
{
    for (QPushButton *b : {ui->btShowCaster2Table, ui->btShowCaster3Table, ui->btShowCaster4Table})
        b->setText(QStringLiteral("Table Set"));
    ui->btShowCasterTableAll->hide();
    ui->lb_ShowTable->show();
    ui->cbShowCasterTables->show();
    ui->cbShowCasterTables->setEnabled(true);
    QStringList entries;
    int longest = 0;
    for (int i = 0; i < managedCasterCount(); ++i) {
        const QString name = m_app->listeners()[size_t(i)].name;
        entries << QStringLiteral(" %1").arg(name);
        longest = qMax(longest, name.size());
    }
    setChoices(entries, QStringLiteral("QComboBox QAbstractItemView {min-width: %1px;}").arg(qMax(40, 8 * longest)));
    ui->cbShowCasterTables->setCurrentIndex(0);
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

void MainWindow::on_chShowSums_clicked(bool checked)
{
    // Not while the settings are being loaded at start.
    if (m_app->casterControl() && m_app->casterControl()->runClockMs() > 50000)
        log(checked ? QStringLiteral("A summary of connection events will be shown at right.")
                    : QStringLiteral("The summary of connections will no longer be shown."),
            6);
    if (m_consoleView)
        m_consoleView->setShowSummaries(checked);
    QWidget *side = ui->splitterLogAndSideView->widget(1);
    if (side)
        side->setVisible(checked);
}

// ---- start-up -------------------------------------------------------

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

// ---- closing --------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_app->isShuttingDown()) {
        event->ignore();
        return;
    }
    if (!m_app->isQuitting() && m_askBeforeClose && !m_app->options().headless) {
        QString text = QStringLiteral("Would you like to close the <font color=blue><b>VESK</b></font> application?<br><br>Currently,<br>");
        if (CasterControl *control = m_app->casterControl()) {
            const UsageCounters c = control->usage();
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
        if (m_app->terminationPending()) {
            m_askBeforeClose = false;
        } else if (box.clickedButton() == backUp) {
            if (backUpThenClose()) {
                event->ignore();
                return;
            }
        } else if (box.clickedButton() != box.button(QMessageBox::Yes)) {
            event->ignore();
            return;
        }
    }
    m_app->shutDown();
    event->accept();
}

// "Back-Up First": the close waits for the run's end and for the mail
// service to deliver what it holds, the backup's off-site mail among it (at
// most two minutes in all), then goes on without asking again. False when no
// run started.
bool MainWindow::backUpThenClose()
{
    BackUpServices *backups = m_app->backups();
    log(QStringLiteral("<font size =3 color=green><b>One Moment, copying key files for Back-Up...</b></font>"), 2);
    if (!backups || !backups->createBackup()) {
        log(QStringLiteral("<font color=red><b>No backup was made:</b></font> closing without a backup."), 2);
        return false;
    }
    m_backupBeforeClose = true;
    m_backupRunEnded = false;
    m_backupWaitOver = false;
    connect(backups, &BackUpServices::runFinished, this, [this]() {
        m_backupRunEnded = true;
        closeAfterBackup();
    });
    QTimer::singleShot(120000, this, [this]() {
        m_backupWaitOver = true;
        closeAfterBackup();
    });
    return true;
}

void MainWindow::closeAfterBackup()
{
    if (!m_backupBeforeClose || !(m_backupRunEnded || m_backupWaitOver))
        return;
    const MailClient *mail = m_app->mailClient();
    if (!m_backupWaitOver && mail && mail->sender() && mail->sender()->queueLength() > 0) {
        QTimer::singleShot(200, this, &MainWindow::closeAfterBackup);
        return;
    }
    m_backupBeforeClose = false;
    m_askBeforeClose = false;
    close();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_widenWhenShown) {
        // A first start: as large as the tabs would like, so every caption
        // shows whole also when the live texts grow, and within the screen
        // (less room for the window manager's frame). Only now are the fonts
        // and the layouts settled.
        m_widenWhenShown = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QSize first = size().expandedTo(sizeHint()).expandedTo(minimumSizeHint());
        if (const QScreen *shownOn = screen())
            first = first.boundedTo(shownOn->availableGeometry().size() - QSize(16, 48));
        if (first != size())
            resize(first);
    }
    emit windowShown();
}

QString MainWindow::casterTableSelectorStyle() const
{
    return ui->cbShowCasterTables->styleSheet();
}

// ---- the form's set-up ------------------------------------------------

void MainWindow::finishFormSetup()
{
    TheServer *server = m_app->server();
    if (m_formSetUp || !server)
        return;
    m_formSetUp = true;
    m_settingUpForm = true;
    AppSettings *s = AppSettings::instance();
    m_verbose = server->isVerbose();

    // The four caster panels carry their listeners' names and states.
    const CasterListenSettings::Listeners &listeners = m_app->listeners();
    QGroupBox *panels[4] = {ui->gbCaster1, ui->gbCaster2, ui->gbCaster3, ui->gbCaster4};
    QCheckBox *autoStart[4] = {ui->chBxAutoStartCaster_1, ui->chBxAutoStartCaster_2, ui->chBxAutoStartCaster_3,
                               ui->chBxAutoStartCaster_4};
    QLabel *secure[4] = {ui->lbSecureCaster_1, ui->lbSecureCaster_2, ui->lbSecureCaster_3, ui->lbSecureCaster_4};
    for (int i = 0; i < 4; ++i) {
        const ListenerSettings &l = listeners[size_t(i)];
        autoStart[i]->setChecked(l.autoStart);
        secure[i]->setVisible(l.secure);
        panels[i]->setTitle(l.name);
        panels[i]->show();
    }
    server->setDisplay(this);
    server->setCasterChoices(this);

    ui->horizontalLayout_Serial->setStretchFactor(ui->serialStreamTableWidget, 2);

    // Extra height goes to the console panel; neither half can be closed.
    auto *grid = new QGridLayout(ui->centralWidget);
    auto *split = new QSplitter(Qt::Vertical, ui->centralWidget);
    split->setObjectName(QStringLiteral("splitterTabsAndLog"));
    split->addWidget(ui->tabWidget);
    split->addWidget(ui->logFrame);
    split->setChildrenCollapsible(false);
    split->setStretchFactor(1, 5);
    grid->addWidget(split, 0, 0);

    for (StreamTable *t : std::initializer_list<StreamTable *>{
             ui->pushedInStreamTableWidget, ui->relayStreamTableWidget, ui->serialStreamTableWidget,
             ui->pushedOutStreamTableWidget, ui->tppipTableWidget})
        t->init(server, m_app->console(), m_verbose);

    ui->ckbxAutoStartPushedIn->setChecked(server->settings().allowPUSHinConnections());
    ui->ckbxStartPushedInAsLog->setChecked(s->getPushed(QStringLiteral("startAsLogging"), false).toBool());
    ui->ckbxAutoSortPushInSlots->setChecked(server->settings().autosortPUSHinConnections());
    ui->ckbxStartPushedInAsParsed->setChecked(server->settings().parsePUSHinConnections());

    server->settings().setAutoReParsingList(listSettingItems(s->getMisc(QStringLiteral("autoReParsingList"), QString())));

    const bool connectionDetails = s->getMisc(QStringLiteral("showClientConnectionDetails"), false).toBool();
    ui->chkBx_ShowClientConnections->setChecked(connectionDetails);
    server->settings().setShowClientConnectionDetails(connectionDetails);
    ui->chkBx_ShowClientData->setChecked(false);
    ui->chkBx_LooseNMEAchecking->setChecked(s->getMisc(QStringLiteral("allowLooseNMEA_GGA"), false).toBool());
    const bool apiDetails = s->getMisc(QStringLiteral("showClientApiDetails"), false).toBool();
    ui->chkBx_ShowClientCommands->setChecked(apiDetails);
    server->settings().setShowClientApiDetails(apiDetails);

    ui->ckbxShowPushOutConnection->setChecked(s->getPushedOut(QStringLiteral("showPushedOutConnections"), true).toBool());

    ui->cbNearestVerbose->setChecked(false);
    ui->cbNearestAutoStart->setChecked(s->getNearest(QStringLiteral("autoStart"), true).toBool());
    ui->ckbxAutoStartTcpIp->setChecked(s->getRawTcp(QStringLiteral("autoStart"), true).toBool());

    // The public-caster advice is offered only where such a caster is set.
    ui->btKORVIDsetUp->setVisible(!s->getMisc(QStringLiteral("publicCasterHost"), QString()).toString().isEmpty());

    QString version = QLatin1String(kVersion);
    if (version.endsWith(QLatin1String(".00")))
        version.chop(3);
    setWindowTitle(QStringLiteral("veskNTRIP  (%1)").arg(version));
    removeTabByText(QStringLiteral("RTK Position\nSolver"));
    removeTabByText(QStringLiteral("Reverse \nRTK"));
    if (!s->getMisc(QStringLiteral("UDP_Allowed"), false).toBool())
        removeTabByText(QStringLiteral("UDP\nSender"));
    removeTabByText(QStringLiteral("DSRC \nStreams"));
    if (!s->getMisc(QStringLiteral("DEBUG"), false).toBool())
        removeTabByText(QStringLiteral("Debug"));

    fillSortCombo(ui->cbSortRelaySlots);
    fillSortCombo(ui->cbSortSerialSlots);
    fillSortCombo(ui->cbSortPushInSlots);
    fillSortCombo(ui->cbSortPushOutSlots);
    fillSortCombo(ui->cbSortRawTCPSlots);
    fillPushInReportCombo(ui->cbPushInReports);
    for (QComboBox *box : {ui->cbSortRelaySlots, ui->cbSortSerialSlots, ui->cbSortPushInSlots, ui->cbSortPushOutSlots})
        box->removeItem(12);
    // The serial list keeps the other lists' indexes for the entries it has.
    for (int i : {2, 3}) {
        ui->cbSortSerialSlots->removeItem(i);
        ui->cbSortSerialSlots->insertItem(i, QStringLiteral("  (not used)"));
    }

    // Each caster panel's IP map button edits that listener's identity.
    QPushButton *ipMaps[4] = {ui->btCasterIPmaps1, ui->btCasterIPmaps2, ui->btCasterIPmaps3, ui->btCasterIPmaps4};
    for (int i = 0; i < 4; ++i)
        connect(ipMaps[i], &QPushButton::clicked, this, [this, i]() { setupIPmapping(i); });
    syncBackupActions();

    applyPlatformStyle();
    m_settingUpForm = false;
}

void MainWindow::fillSortCombo(QComboBox *box)
{
    if (!box)
        return;
    static const char *const entries[] = {" Sort by...", "Sort by Name", "Sort by Connection State",
                                          "Sort by Connection Percent", "Sort by Connection UpTime",
                                          "Sort by Connection Cnt", "Sort by Input Data", "Sort by Output Data",
                                          "Sort by Current Client Cnt", "Sort by Total Client Cnt",
                                          "Sort by Logged Streams", "Sort by Active ZIDE uses", "Sort by Port Used"};
    box->clear();
    for (const char *e : entries)
        box->addItem(QLatin1String(e));
    box->setMaxVisibleItems(13);
    box->setToolTip(QStringLiteral("Sort the current slots by name, upTime, and other displayed labels"));
}

void MainWindow::fillPushInReportCombo(QComboBox *box)
{
    if (!box)
        return;
    static const char *const entries[] = {" Select a Report...", "---", "Status Report to Console", "Show Logs",
                                          "List MountPts", "---", "Plot Active Push-Ins", "Plot Active and Recent",
                                          "Plot All Push-Ins"};
    box->clear();
    for (const char *e : entries)
        box->addItem(QLatin1String(e));
    box->setMaxVisibleItems(9);
    box->setToolTip(QStringLiteral("<nobr>Select a Push&#8209;In report to view</nobr>"));
}

void MainWindow::applyPlatformStyle()
{
    if (QSysInfo::productType().contains(QLatin1String("windows"), Qt::CaseInsensitive)
        || !QSysInfo::prettyProductName().contains(QLatin1String("Ubuntu"), Qt::CaseInsensitive))
        return;
    ui->tabWidget->tabBar()->setStyleSheet(QStringLiteral(
        "background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0,  stop: 0 #666666, stop: 0.35 #bad0ef,  stop: 0.65 "
        "#bad0ef, stop: 1.0 #666666);border: 2px solid #C4C4C3;border-bottom-color: #435977;border-top-left-radius: "
        "4px;border-top-right-radius: 4px;padding: 2px;width: auto;font-size: 10px;"));
    const QIcon jpeg(QStringLiteral(":/icon/resources/icons/webInfo.jpg"));
    for (QToolButton *b : {ui->tbStatus_Web, ui->tbCasterClients_Web, ui->tbSerial_Web, ui->tbRelay_Web, ui->tbPushIn_Web,
                           ui->tbPushOut_Web_2, ui->tbTcpIP_Web, ui->tbNEAR_Web, ui->tbAVL_Web})
        b->setIcon(jpeg);
}

void MainWindow::removeTabByText(const QString &text)
{
    if (text.isEmpty())
        return;
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        if (ui->tabWidget->tabText(i) == text) {
            ui->tabWidget->removeTab(i);
            return;
        }
    }
}

QStringList MainWindow::tabTexts() const
{
    QStringList texts;
    for (int i = 0; i < ui->tabWidget->count(); ++i)
        texts << ui->tabWidget->tabText(i);
    return texts;
}

// ---- what the server shows through the window ---------------------------

void MainWindow::refreshStatusLine()
{
    if (!m_app->server())
        return;
    const QString text = m_app->server()->labels().updateStatusBarMessage();
    if (!text.isEmpty())
        statusBar()->showMessage(text);
}

void MainWindow::refreshStatusLabels()
{
    if (!m_app->server())
        return;
    QString label;
    QString logs;
    m_app->server()->labels().serialLabelTexts(&label, &logs);
    ui->baseStationStatus->setText(label);
    ui->baseStationLogStatus->setText(logs);
    refreshReservationSummary();
}

void MainWindow::showStatusTexts(const QString &casterLabel, const QStringList &listenerLabels,
                                 const QString &connectionsLabel)
{
    ui->casterStatus->setText(casterLabel);
    ui->clientStatus->setText(connectionsLabel);
    // The window has a panel for each of the first four listeners.
    QLabel *panels[] = {ui->lbcasterStatus_1, ui->lbcasterStatus_2, ui->lbcasterStatus_3, ui->lbcasterStatus_4};
    for (int i = 0; i < 4 && i < listenerLabels.size(); ++i)
        panels[i]->setText(listenerLabels.at(i));
}

void MainWindow::showListenerActivity(const QVector<ListenerActivity> &listeners)
{
    const qint64 now = m_app->options().clock ? m_app->options().clock->monotonicMs() : Clock::instance()->monotonicMs();
    for (int i = 0; i < 4 && i < listeners.size(); ++i)
        m_listenerCharts[i]->addReading(now, listeners.at(i).listening, quint64(listeners.at(i).bytesSent),
                                        listeners.at(i).clients);
}

void MainWindow::showBadConnectionCount(int count)
{
    if (count > 0)
        ui->chkHideBadConnections->setText(
            QStringLiteral("%1To date: %L2").arg(QStringLiteral("Hide Bad\nConnections\n")).arg(count));
}

int MainWindow::currentChoice() const
{
    return ui->cbShowCasterTables->currentIndex();
}

void MainWindow::setCurrentChoice(int index)
{
    ui->cbShowCasterTables->setCurrentIndex(index);
}

void MainWindow::setChoices(const QStringList &entries, const QString &styleSheet)
{
    ui->cbShowCasterTables->clear();
    ui->cbShowCasterTables->addItems(entries);
    ui->cbShowCasterTables->setStyleSheet(styleSheet);
}

// ---- menus ------------------------------------------------------------

void MainWindow::buildMenuBar()
{
    QMenuBar *bar = menuBar();
    bar->show();

    // Each title has its Alt+letter access key, as on any desktop.
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("menuFile"));
    file->setToolTipsVisible(true);
    connect(file->addAction(QStringLiteral("Exit")), &QAction::triggered, this, &QWidget::close);

    m_editMenu = bar->addMenu(QStringLiteral("&Edit"));
    m_editMenu->setObjectName(QStringLiteral("menuEdit"));
    connect(m_editMenu, &QMenu::aboutToShow, this, &MainWindow::onEditMenuTriggered);
    m_setupMenu = bar->addMenu(QStringLiteral("&SetUp"));
    m_setupMenu->setObjectName(QStringLiteral("menuSetUp"));
    connect(m_setupMenu, &QMenu::aboutToShow, this, &MainWindow::onSetupMenuTriggered);
    m_reportsMenu = bar->addMenu(QStringLiteral("&Reports"));
    m_reportsMenu->setObjectName(QStringLiteral("menuReports"));
    connect(m_reportsMenu, &QMenu::aboutToShow, this, &MainWindow::onReportsMenuTriggered);

    QMenu *misc = bar->addMenu(QStringLiteral("&Misc"));
    misc->setObjectName(QStringLiteral("menuMisc"));
    misc->setToolTipsVisible(true);
    misc->addAction(QStringLiteral("Data File Settings..."), this, &MainWindow::openDataFileSettings);
    misc->addAction(QStringLiteral("Data File Management..."), this, &MainWindow::openDataFileManagementDialog);
    misc->addSeparator();
    misc->addAction(QStringLiteral("Auto Report Settings..."), this, &MainWindow::openEmailReportsDialog)
        ->setToolTip(QStringLiteral("Manage Automatic eMail report settings."));
    misc->addAction(QStringLiteral("eMail Settings..."), this, &MainWindow::openEmailPrefsDialog)
        ->setToolTip(QStringLiteral("Edit key settings for eMail sending."));
    misc->addSeparator();
    misc->addSection(QStringLiteral("Back-Up"));
    QMenu *backup = misc->addMenu(QStringLiteral("Back-Up"));
    backup->setToolTipsVisible(true);
    QAction *now = backup->addAction(QStringLiteral("Back-Up Now"), this, &MainWindow::runBackup);
    now->setToolTip(QStringLiteral("Create an immediate Back-Up of critical settings into a ZIP archive"));
    backup->addSeparator();
    BackUpServices *service = m_app->backups();
    m_autoBackupAction = backup->addAction(
        QStringLiteral("Auto Back-Up, every %1").arg(service ? service->rateText() : QStringLiteral("24 hours")));
    m_autoBackupAction->setToolTip(QStringLiteral("Create an auto scheduled Back-Up of critical settings."));
    m_autoBackupAction->setCheckable(true);
    m_autoBackupAction->setChecked(true);
    connect(m_autoBackupAction, &QAction::triggered, this, &MainWindow::toggleAutoBackup);
    m_sendBackupAction = backup->addAction(QStringLiteral("Send Back-Ups off site"));
    m_sendBackupAction->setToolTip(
        QStringLiteral("<nobr>Each Back-Up will be transmitted to the remote site(s) you select.<nobr><br><nobr>"
                       "Depending on your settings, this may use eMail, FTP, or secure Cloud.<nobr>"));
    m_sendBackupAction->setCheckable(true);
    m_sendBackupAction->setChecked(true);
    connect(m_sendBackupAction, &QAction::triggered, this, &MainWindow::toggleSendBackup);
    m_recoverBackupAction = backup->addAction(QStringLiteral("Recover a prior Back-Up..."), this, [this]() {
        log(QStringLiteral("In call MainWindow::recoverBackup() - still tbd."), 2);
    });
    m_recoverBackupAction->setToolTip(QStringLiteral("Recover a prior Back-Up from your private cloud account."));
    m_restoreBackupAction = backup->addAction(QStringLiteral("Restore a prior Back-Up..."), this, &MainWindow::restoreBackup);
    m_restoreBackupAction->setToolTip(QStringLiteral("Unpack the selected Back-Up file to allow restoring settings."));
    backup->addSeparator();
    m_backupSettingsAction = backup->addAction(QStringLiteral("Back-Up Settings..."), this, &MainWindow::backupSettings);
    m_backupSettingsAction->setToolTip(QStringLiteral("A dialog to control Back-Up settings."));
    misc->addSeparator();
    QAction *dsrc = misc->addAction(QStringLiteral("DSRC Encodings..."), this, &MainWindow::openDsrcDialog);
    dsrc->setObjectName(QStringLiteral("actionDsrcEncodings"));
    dsrc->setToolTip(QStringLiteral("Manage SAE J2735 Message Streams."));
    QAction *certs = misc->addAction(QStringLiteral("View CERT Exceptions..."), this, &MainWindow::showCertExceptions);
    certs->setObjectName(QStringLiteral("actionCertExceptions"));
    certs->setToolTip(
        QStringLiteral("View and Manage any security certificate exceptions you have granted."));
    QAction *filtering = misc->addAction(QStringLiteral("Caster Table Filtering..."), this, &MainWindow::openCasterFiltering);
    filtering->setObjectName(QStringLiteral("actionCasterFiltering"));
    filtering->setToolTip(QStringLiteral("Compose a filtered caster table request."));
    misc->addSection(QStringLiteral("Log Filters"));
    QMenu *filters = misc->addMenu(QStringLiteral("Display Filtering"));
    filters->setToolTipsVisible(true);
    filters->addAction(QStringLiteral("Disable All Filters"), m_filterMenus, &ConsoleFilterMenus::removeAllLogFilters);
    filters->addSeparator();
    m_typesMenu = filters->addMenu(QStringLiteral("By Types"));
    m_typesMenu->setToolTipsVisible(true);
    // Stream names as tool tips would only repeat the entries.
    m_streamFilterMenu = filters->addMenu(QStringLiteral("By Stream"));
    m_verbosityMenu = misc->addMenu(QStringLiteral("Verbosity"));
    m_verbosityMenu->setToolTipsVisible(true);
    ui->tbtVerboseLevel->setMenu(m_verbosityMenu);
    ui->tbStreamTypes->setMenu(m_typesMenu);
    ui->tbStreams->setMenu(m_streamFilterMenu);

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("menuHelp"));
    help->setToolTipsVisible(true);
    help->addAction(QStringLiteral("About..."), this, &MainWindow::openAboutDialog)
        ->setToolTip(QStringLiteral("Display basic details about this copy of VESK"));
    QAction *update = help->addAction(QStringLiteral("Check for update..."), this, [this]() { m_updateFeed->checkWithUi(); });
    update->setToolTip(QStringLiteral("Check the configured update page or feed for a newer edition of VESK."));
    update->setEnabled(true);
    help->addAction(QStringLiteral("Online Help"), this, &MainWindow::openOnlineHelp)
        ->setToolTip(QStringLiteral("Open web based help pages"));
    help->addSeparator();
}

void MainWindow::onEditMenuTriggered()
{
    QMenu *m = m_editMenu;
    m->clear();
    m->setToolTipsVisible(true);
    m->addAction(QStringLiteral("Cut"))->setEnabled(false);
    // The console display's selection, as rich text, plain text or HTML.
    const char *const copies[] = {"Copy", "Copy, as Plain Text", "Copy, as HTML"};
    for (int mode = 0; mode < 3; ++mode)
        m->addAction(QLatin1String(copies[mode]), this, [this, mode]() {
            if (m_consoleView)
                m_consoleView->copySelection(mode);
        });
    m->addAction(QStringLiteral("Paste"))->setEnabled(false);
    m->addSeparator();
    if (m->actions().isEmpty())
        log(QStringLiteral("## Error! Unable to update Edit Menu items... Low Memory Issue?"), 2);
    QAction *prefs = m->addAction(QStringLiteral("Preferences..."), this, &MainWindow::openEditPreferenceDialog);
    prefs->setToolTip(QStringLiteral("Edit a variety of key settings for the Caster."));
    prefs->setStatusTip(QStringLiteral("Edit Basic VESK setup details"));
    m->addSeparator();
}

void MainWindow::onSetupMenuTriggered()
{
    QMenu *m = m_setupMenu;
    // The old IP Ban submenu goes with its entries, so refills never pile up.
    m->clear();
    delete m_ipBanMenu;
    m->setToolTipsVisible(true);
    m->addAction(QStringLiteral("Add a Serial Stream"), this, &MainWindow::openSerialConfigurationWizard)
        ->setObjectName(QStringLiteral("actionNewSerialWizard"));
    m->addAction(QStringLiteral("Add a Relayed Stream"), this, &MainWindow::openRelayedConfigurationWizard)
        ->setObjectName(QStringLiteral("actionNewRelayWizard"));
    m->addAction(QStringLiteral("Add a PUSH-In Stream"), this, &MainWindow::openPushInConfigurationWizard)
        ->setObjectName(QStringLiteral("actionNewPushIn"));
    m->addAction(QStringLiteral("Add a PUSH-Out Stream"), this, [this] { openNewPushOutStream(false); })
        ->setObjectName(QStringLiteral("actionNewPushOut"));
    m->addAction(QStringLiteral("Add a NEARest Stream"), this, &MainWindow::openNearConfigurationWizard)
        ->setObjectName(QStringLiteral("actionNewNearest"));
    QAction *raw = m->addAction(QStringLiteral("Add a Raw TCP/IP Stream"), this, [this]() {
        showTabByTitle(QStringLiteral("Raw \nTCP/IP"));
        openNewRawTcpSlot();
    });
    raw->setObjectName(QStringLiteral("actionNewRawTcp"));
    m->addSeparator();
    QAction *users = m->addAction(QStringLiteral("Display Current Users..."), this, &MainWindow::openUsersListDialog);
    users->setObjectName(QStringLiteral("actionConnectedUsers"));
    users->setToolTip(QStringLiteral("<nobr>Display current connected users (NTRIP Client devices)</nobr> <nobr>in a "
                                     "sortable table view</nobr>"));
    m->addSeparator();
    m->addAction(QStringLiteral("Add a User..."), this, &MainWindow::openNewUser)
        ->setToolTip(QStringLiteral(
            "<nobr>Creates a new <b>user account</b>.</nobr><br><nobr>Users accounts are the NTRIP Client access "
            "accounts you issue.</nobr><br><nobr>One or more users are 'owned' by each <b>customer</b> entry.</nobr>"));
    m->addAction(QStringLiteral("Add a Customer..."), this, &MainWindow::openNewCustomer)
        ->setToolTip(QStringLiteral(
            "<nobr>Creates a new <b>customer account</b>.</nobr><br><nobr>Customers contain the administrative "
            "details for one or more <b>user accounts</b>,</nobr><br><nobr>or for one or more <b>Base Station</b> "
            "reservations (PUSH_In).</nobr>"));
    m->addSeparator();
    m->addAction(QStringLiteral("Manage User Accounts..."), this, &MainWindow::showAccountsWindow)
        ->setToolTip(QStringLiteral(
            "<nobr>Manage the <b>user accounts</b> to add/remove/change log&#8209;ins.</nobr><br><nobr>Users accounts "
            "are the NTRIP access accounts you issue.</nobr><br><nobr>One or more users are 'owned' by each "
            "<b>customer</b> entry.</nobr>"));
    m->addAction(QStringLiteral("Manage Customer Accounts..."), this, &MainWindow::openCustomerList)
        ->setToolTip(QStringLiteral(
            "<nobr>Manage the <b>customers</b> database to add/remove/change people.</nobr><br><nobr>Customers "
            "contain the administrative details for one or more <b>user accounts</b>.</nobr>"));
    m->addSeparator();
    m_ipBanMenu = m->addMenu(QStringLiteral("IP Ban/Block Settings"));
    m_ipBanMenu->setToolTipsVisible(true);
    m_ipBanMenu->menuAction()->setToolTip(
        QStringLiteral("Display IP Ban dialog to set control values that trigger blocking an IP for abuse."));
    const auto ban = [this](const QString &text, const QString &tip, const char *name, auto slot) {
        QAction *a = m_ipBanMenu->addAction(text, this, slot);
        a->setToolTip(tip);
        a->setObjectName(QLatin1String(name));
    };
    ban(QStringLiteral("General Setup Values..."), QStringLiteral("Display IP Ban dialog to set control values"),
        "actionIpBanSettings", [this]() { openBanSettings(false, false); });
    ban(QStringLiteral("Show Blocked IP entries..."), QStringLiteral("Edit existing blocked IP entries"),
        "actionBannedIpList", [this]() { showIPedit(); });
    ban(QStringLiteral("Block an IP..."), QStringLiteral("Add a new IP to the blocked list"), "actionAddIpToBlock",
        [this]() { showIPaddIP(); });
    m_ipBanMenu->addSeparator();
    ban(QStringLiteral("Block a MountPt..."), QStringLiteral("Prevent a given MountPt from connecting"),
        "actionBlockedMountPtNames", [this]() { openBanSettings(true, false); });
    ban(QStringLiteral("Block a User Email..."), QStringLiteral("Prevent a given User Account eMail from connecting"),
        "actionBlockedEmails", [this]() { openBanSettings(false, true); });
    m_ipBanMenu->addSeparator();
    ban(QStringLiteral("Blocked IPs Report"), QStringLiteral("Generate a report of all Blocked IPs"),
        "actionBlockedIpsReport", [this]() { showBlockedIpsReport(); });
    // Until the report menus come, the use and agent reports go to the console from here.
    ban(QStringLiteral("IP Use Report"), QStringLiteral("Write the IP use report to the console"), "actionIpUseReport",
        [this]() { showIpUseReport(); });
    ban(QStringLiteral("User Agents Report"), QStringLiteral("Write the user agents reports to the console"),
        "actionUserAgentsReport", [this]() { showUserAgentsReport(); });
    m->addSeparator();
    m->addAction(QStringLiteral("Map Display Settings..."), this, [this]() { showMapSettings(); })
        ->setToolTip(QStringLiteral("<nobr>Manage default map display settings.</nobr><br><nobr>The map provider and "
                                    "style of map to display</nobr><br><nobr>are all set in this dialog.</nobr>"));
    m->addAction(QStringLiteral("Caster SetUp"), this, &MainWindow::openCasterTab)
        ->setToolTip(QStringLiteral("Setup key values, such as the IP and Port, for your Caster"));
    if (m->actions().isEmpty())
        log(QStringLiteral("## Error! Unable to update SetUp Menu items... Low Memory Issue?"), 2);
}

void MainWindow::onReportsMenuTriggered()
{
    QMenu *m = m_reportsMenu;
    // QMenu::clear() leaves submenus made with addMenu(title) alive; they go
    // here, so any number of openings keeps one set.
    const QList<QMenu *> old = m->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    m->clear();
    qDeleteAll(old);
    m->setToolTipsVisible(true);
    auto submenu = [m](const QString &title, const QString &toolTip) {
        QMenu *sub = m->addMenu(title);
        sub->setToolTipsVisible(true);
        if (!toolTip.isEmpty())
            sub->menuAction()->setToolTip(toolTip);
        return sub;
    };
    QMenu *users = submenu(QStringLiteral("Active Users"), QString());
    QMenu *streams = submenu(QStringLiteral("All Streams"), QString());
    m->addSeparator();
    QMenu *accounts = submenu(QStringLiteral("Accounts"), QString());
    m->addSeparator();
    QMenu *network = submenu(QStringLiteral("Network Traffic"), QStringLiteral("Various network usage reports"));
    fillReportSubmenus(users, streams, accounts, network);
    QAction *monitoring = m->addAction(QStringLiteral("Monitoring..."), this, &MainWindow::dummyAction);
    monitoring->setToolTip(QStringLiteral("Control various local and remote service monitoring tools"));
    monitoring->setEnabled(false);
    m->addAction(QStringLiteral("System Logs..."), this, &MainWindow::openCntsViewerDialog)
        ->setToolTip(QStringLiteral("Charts/Plots of weekly system wide run time values"));
    m->addAction(QStringLiteral("Base Station Logs..."), this, &MainWindow::openLogViewerDialog)
        ->setToolTip(QStringLiteral("Charts/Plots of weekly Base Station Operation"));
    m->addAction(QStringLiteral("Base Station Events..."), this, &MainWindow::openEventViewerDialog)
        ->setToolTip(QStringLiteral("Review prior user and base station connection events"));
    m->addSeparator();
    const struct {
        const char *title;
        const char *tip;
        const char *staticTip;
        const char *autoTip;
        void (MainWindow::*staticMap)();
        void (MainWindow::*autoMap)();
    } maps[] = {
        {"Map View of Bases", "<nobr>Display a global map of current Base Stations.</nobr>",
         "<nobr>Display a static map of Bases.</nobr>", "<nobr>Display a map of Bases, with periodic updates.</nobr>",
         &MainWindow::openMapView3a, &MainWindow::openMapView3b},
        {"Map View, Bases+Users", "<nobr>Display a global map of current Base Stations and Connected Users.</nobr>",
         "<nobr>Display a static map of Bases and Users.</nobr>",
         "<nobr>Display a map of Bases and Users, with periodic updates.</nobr>", &MainWindow::openMapView4a,
         &MainWindow::openMapView4b},
        {"Map View, Users", "<nobr>Display a global map of current Connected Users.</nobr>>",
         "<nobr>Display a static map of Users.</nobr>", "<nobr>Display a map of Users, with periodic updates.</nobr>",
         &MainWindow::openMapView5a, &MainWindow::openMapView5b},
    };
    for (const auto &map : maps) {
        QMenu *sub = submenu(QLatin1String(map.title), QLatin1String(map.tip));
        sub->addAction(QStringLiteral("Static Map"), this, map.staticMap)->setToolTip(QLatin1String(map.staticTip));
        sub->addAction(QStringLiteral("Auto Refresh Map"), this, map.autoMap)->setToolTip(QLatin1String(map.autoTip));
    }
    if (m->actions().isEmpty())
        log(QStringLiteral("## Error! Unable to update Reports Menu items...(1) Low Memory Issue?"), 2);
}

void MainWindow::dummyAction()
{
    log(QStringLiteral("Pending new feature to be implmented in VESK release 2.x"), 4);
}

// ---- openers ----------------------------------------------------------

void MainWindow::openNewUser()
{
    showAccountsWindow();
    if (m_usersDialog)
        m_usersDialog->showNew();
}

void MainWindow::openCustomerList()
{
    if (m_customerWindows && !m_app->isQuitting())
        m_customerWindows->show();
}

void MainWindow::openNewCustomer()
{
    if (!m_customerWindows || m_app->isQuitting())
        return;
    m_customerWindows->show();
    if (CustomerListDialog *list = m_customerWindows->window())
        list->showNew();
}

void MainWindow::openEmailPrefsDialog()
{
    if (!m_app->isQuitting() && m_app->mailClient())
        openEmailSetupDialog(m_app->mailClient(), this, m_app->webReports());
}

void MainWindow::openEmailReportsDialog()
{
    if (m_app->isQuitting() || !m_app->alertEngine())
        return;
    emailSysReportsDialog dialog(m_app->alertEngine(), m_app->systemReports(), this);
    dialog.setBaseTracker(m_app->baseTracker());
    if (m_app->ipList())
        dialog.setFirstTripCount(m_app->ipList()->getFirstTripCount(QString()));
    dialog.exec();
}

// ---- backups ------------------------------------------------------------

void MainWindow::syncBackupActions()
{
    BackUpServices *service = m_app->backups();
    if (!service || !m_autoBackupAction)
        return;
    m_autoBackupAction->setText(QStringLiteral("Auto Back-Up, every %1").arg(service->rateText()));
    // A schedule of "Never auto run" is never ticked.
    m_autoBackupAction->setChecked(service->autoRun() && service->rate() > 0);
    m_sendBackupAction->setChecked(service->sendOffsite());
}

void MainWindow::runBackup()
{
    log(QStringLiteral("<font size =3 color=green><b>One Moment, copying key files for Back-Up...</b></font>"), 2);
    if (m_app->backups())
        m_app->backups()->createBackup();
}

void MainWindow::toggleAutoBackup()
{
    BackUpServices *service = m_app->backups();
    if (!service)
        return;
    const bool on = m_autoBackupAction->isChecked();
    service->setAutoRun(on);
    if (on)
        log(QStringLiteral("Auto Back-Up process enabled. <br>A Back-Up all key systems settings will be made every %1.")
                .arg(service->rateText()),
            6);
    else
        log(QStringLiteral("Auto Back-Up process <font color=red><b>Disabled</b></font>. <br>Back-Up will no longer be "
                           "made every %1.<br><font color=red><b>CAUTION</b></font>:  Are you sure you wish to do "
                           "this?<br>")
                .arg(service->rateText()),
            6);
}

void MainWindow::toggleSendBackup()
{
    BackUpServices *service = m_app->backups();
    if (!service)
        return;
    const bool on = m_sendBackupAction->isChecked();
    service->setSendOffsite(on);
    if (on)
        log(QStringLiteral("Sending each Back-Ups zip to FTP, eMail, or secure cloud storage enabled. <br>"), 6);
    else
        log(QStringLiteral("Sending Back-Up zips to FTP, eMail, or secure cloud storage <font color=red><b>Disabled</b>"
                           "</font>. <br>No Back-Up will send offsite. Local copies will be maintained.<br><font "
                           "color=red><b>CAUTION</b></font>:  Are you sure you wish to do this?<br>"),
            6);
}

void MainWindow::restoreBackup()
{
    BackUpServices *service = m_app->backups();
    if (!service || m_app->isQuitting())
        return;
    const QString caption = QStringLiteral("Select the Back-Up file to restore");
    const QString filter = QStringLiteral("ZIP Files (*.zip)");
    const QString path = m_restoreChooser ? m_restoreChooser(this, caption, service->backupFolder(), filter)
                                          : QFileDialog::getOpenFileName(this, caption, service->backupFolder(), filter);
    if (path.isEmpty()) {
        log(QStringLiteral("Back-Up file not selected, dialog cancelled. "), 4);
        return;
    }
    // The prompt says when the file is missing and asks for the password
    // of a protected copy.
    BackupRestorePrompt::restore(service, path, this);
}

void MainWindow::backupSettings()
{
    if (!m_app->backups() || m_app->isQuitting())
        return;
    if (BackupSettings::runFor(m_app->backups(), this) == QDialog::Accepted)
        syncBackupActions();
}

void MainWindow::openDataFileManagementDialog()
{
    TheServer *server = m_app->server();
    if (m_app->isQuitting() || !server)
        return;
    LogFilesDialog dialog(m_app->console(), m_verbose, server->dataFilePath(), server->dataFileJobs(), this);
    dialog.exec();
}

// ---- connection protection ------------------------------------------------------------

void MainWindow::showBlockedIpsReport()
{
    // The "Banned IPs" report, in the document viewer.
    runReport(43);
}

void MainWindow::openBanSettings(bool mountNames, bool emails)
{
    if (!m_app || !m_app->ipList())
        return;
    IPbanSettingsDialog::editBanSettings(this, m_app->ipList(), m_app->ipReports(),
                                         m_app->server() ? &m_app->server()->settings() : nullptr, mountNames, emails,
                                         [this]() { runReport(43); });
}

void MainWindow::showIpUseReport()
{
    if (m_app && m_app->ipReports())
        log(m_app->ipReports()->ipUseReport(true, QString(), true, false, QString(), false), 1);
}

void MainWindow::showUserAgentsReport()
{
    IpReports *reports = m_app ? m_app->ipReports() : nullptr;
    if (!reports)
        return;
    // The operator's own console: full addresses.
    log(reports->userAgentsReport(true, true) + reports->ntripAgentsReport(true, 25, true)
            + reports->ownAgentsReport(true, 10, true) + reports->browserAgentsReport(true, 10, true),
        1);
}

// ---- RTCM viewer ---------------------------------------------------------------

void MainWindow::connectRtcmViewer()
{
    TheServer *server = m_app->server();
    if (!server || m_rtcmViewer)
        return;
    toolTips::instance()->init(server->isVerbose(), m_app->console(), server);
    if (m_app->options().headless)
        return;
    m_rtcmViewer = new Rtcm3Viewer(this);
    m_rtcmViewer->init(server, m_app->console(), server->isVerbose());
    if (!rtcm3ViewerGeometry.isEmpty())
        m_rtcmViewer->restoreGeometry(rtcm3ViewerGeometry);
    m_rtcmViewer->hide();
    server->setRtcmViewer(m_rtcmViewer);
    // A closed or paused tab ends its stream's forwarding.
    const auto stopForwarding = [this](const QString &name) {
        TheServer *s = m_app->server();
        if (ProcessStream *stream = s ? s->findProcessStreamByName(name) : nullptr)
            stream->dataLog().setShowInRtcmViewer(false);
    };
    connect(m_rtcmViewer, &Rtcm3Viewer::tabClosed, this, stopForwarding);
    connect(m_rtcmViewer, &Rtcm3Viewer::tabPaused, this, stopForwarding);
    connect(m_rtcmViewer, &Rtcm3Viewer::viewerClosed, this,
            [this](int) { rtcm3ViewerGeometry = m_rtcmViewer->saveGeometry(); });
}

// ---- NEAR streams -------------------------------------------------------

// The Nearest tab shows the NEAR streams table; its menu opens the settings
// dialog, the station list and the weight dialogs.
void MainWindow::connectNearMenu()
{
    TheServer *server = m_app->server();
    // Like the log view, only with an operator.
    if (m_nearTable || !server || m_app->options().headless)
        return;
    m_nearTable = ui->nearestTableWidget;
    m_nearTable->init(server, m_app->console(), server->isVerbose());
    // A station's map opens in the document viewer, made on first use.
    m_nearTable->setStationMapShower([this](const QString &name, double latitude, double longitude, int zoom) {
        connectDocViewer();
        if (m_docViewer)
            m_docViewer->showStationMap(name, latitude, longitude, zoom);
    });
}

// ---- console controls, verbose switches, data files, RINEX, Debug tab ----

namespace {
QString trueFalse(bool on)
{
    return on ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}
} // namespace

void MainWindow::connectConsoleControls()
{
    m_filterMenus->setStreamMenu(m_streamFilterMenu);
    m_filterMenus->buildLogTypeMenu(m_typesMenu);
    m_filterMenus->buildLogLevelMenu(m_verbosityMenu);
    connect(ui->chkFilter, &QCheckBox::clicked, m_filterMenus, &ConsoleFilterMenus::filterBoxClicked);
    connect(ui->cb_DisableStreamMenuLoads, &QCheckBox::clicked, this,
            [this]() { m_filterMenus->buildStreamFilterMenu(m_streamFilterMenu); });

    // The tool row: each acts on the log view (absent without an operator).
    const auto onView = [this](QToolButton *button, void (*act)(ConsoleView *, Console *)) {
        connect(button, &QToolButton::clicked, this, [this, act]() {
            if (m_consoleView && m_app->console())
                act(m_consoleView.data(), m_app->console());
        });
    };
    onView(ui->tbtClear, [](ConsoleView *v, Console *) { v->clearDisplay(true); });
    onView(ui->tbtCopy, [](ConsoleView *, Console *c) { c->copyRecentToClipboard(); });
    onView(ui->tbtPause, [](ConsoleView *v, Console *) { v->togglePause(); });
    onView(ui->tbtRefresh, [](ConsoleView *v, Console *) { v->refresh(true); });
    onView(ui->tbtRefreshAll, [](ConsoleView *v, Console *) { v->refreshAll(true); });
    onView(ui->tbtSave, [](ConsoleView *, Console *c) { c->saveToFile(true); });
    onView(ui->tbtScrollDown, [](ConsoleView *v, Console *) {
        v->scrollToNewest();
        v->scrollSummariesToEnd();
    });
    onView(ui->tbtScrollUp, [](ConsoleView *v, Console *) { v->pauseAtTop(); });

    // Display options.
    connect(ui->chWrapLog, &QCheckBox::clicked, this, [this](bool on) {
        if (m_consoleView)
            m_consoleView->setWordWrap(on);
        m_app->setConsoleWordWrap(on);
        log(QStringLiteral("Setting console word wrap to: %1").arg(on ? QStringLiteral("On") : QStringLiteral("Off")),
            6);
    });
    connect(ui->chAutoSave, &QCheckBox::clicked, this, [this](bool on) {
        Console *console = m_app->console();
        if (!console)
            return;
        console->setAutoSave(on);
        if (on)
            log(QStringLiteral("Periodic transcripts of the complete Console Display will be auto-saved into a log. "
                               "With a new file created every <b>%1</b>")
                    .arg(console->logFileRateName()),
                6);
        else
            log(QStringLiteral("No Periodic transcripts of the Console Display will be auto-saved.<br>&nbsp;&nbsp;"
                               "<font color=green><b>HINT: </b></font>But a transcript log will be created whenever "
                               "you press the <b>Save</b> icon to the right."),
                6);
    });
    connect(ui->chHideCMDs, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_consoleView || !m_app->server())
            return;
        m_consoleView->setHideCommands(on);
        log(QStringLiteral("Clients submitting VESK CMD requests will %1 be shown in the event log.")
                .arg(on ? QStringLiteral("<b>NOT</b>") : QString()),
            6);
    });
    connect(ui->chHightlightClient, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_consoleView || !m_app->server())
            return;
        m_consoleView->setHighlightClient(on);
        if (on)
            log(QStringLiteral("Click on a Clients entry line to see occurrences highlighted in the console log."), 6);
    });
    connect(ui->chHightlightBase, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_consoleView || !m_app->server())
            return;
        m_consoleView->setHighlightBase(on);
        if (on)
            log(QStringLiteral("Click on a Base Station entry line to see occurrences highlighted in the console log."),
                6);
    });
    connect(ui->chShowIPuses, &QCheckBox::clicked, this, [this](bool on) {
        if (TheServer *server = m_app->server())
            server->settings().setShowIPuses(on);
        log(QStringLiteral("The IPs used by connecting Push-In Bases and Clients <b>%1</b> be shown.")
                .arg(on ? QStringLiteral("WILL") : QStringLiteral("WILL NOT")),
            2);
    });
    connect(ui->chkHideBadConnections, &QCheckBox::clicked, this, [this](bool on) {
        if (TheServer *server = m_app->server())
            server->settings().setHideBadConnections(on);
    });
    connect(ui->chkBx_StopToolTips, &QCheckBox::clicked, this, [this](bool on) {
        TheServer *server = m_app->server();
        if (!server || server->settings().skipTableToolTips() == on)
            return;
        server->settings().setSkipTableToolTips(on);
        // The tables' menus offer the tool tip switch as it now stands.
        for (StreamTable *table : {static_cast<StreamTable *>(ui->serialStreamTableWidget),
                                   static_cast<StreamTable *>(ui->relayStreamTableWidget),
                                   static_cast<StreamTable *>(ui->pushedInStreamTableWidget),
                                   static_cast<StreamTable *>(ui->pushedOutStreamTableWidget),
                                   static_cast<StreamTable *>(ui->tppipTableWidget)})
            table->constructContextMenu();
        if (m_nearTable)
            static_cast<StreamTable *>(m_nearTable.data())->constructContextMenu();
    });
}

void MainWindow::updateLogDisplayWidgets()
{
    m_filterMenus->updateLogDisplayWidgets();
}

void MainWindow::housekeepingTick(qint64 runMs)
{
    housekeepingAfterRecords(runMs);
}

void MainWindow::consoleTick(qint64 runMs)
{
    m_filterMenus->tick(runMs);
}

void MainWindow::connectVerboseSwitches()
{
    struct Switch
    {
        QCheckBox *box;
        const char *text;
        std::function<void(bool)> apply;
    };
    const auto server = [this]() { return m_app->server(); };
    const QList<Switch> switches = {
        {ui->cbVB_Caster, "Verbose logging mode for the Caster class set to: <b>%1</b>",
         [server](bool on) {
             if (server())
                 server()->setVerbose(on);
         }},
        {ui->cbVB_RemoteStreams, "Verbose logging mode for remote NTRIP casters set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setStreamsVerbose(server(), StreamSlotRegistry::Relay, on); }},
        {ui->cbVB_UARTStreams, "Verbose logging mode for UART Data Streams set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setStreamsVerbose(server(), StreamSlotRegistry::Serial, on); }},
        {ui->cbVB_PushOutStreams, "Verbose logging mode for PUSH-Out Data Streams set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setStreamsVerbose(server(), StreamSlotRegistry::PushOut, on); }},
        {ui->cbVB_PushInStreams, "Verbose logging mode for PUSH-In Data Streams set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setStreamsVerbose(server(), StreamSlotRegistry::PushIn, on); }},
        {ui->cbVB_RawStations, "Verbose logging mode for Raw TCP/IP Streams set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setStreamsVerbose(server(), StreamSlotRegistry::RawTcp, on); }},
        {ui->cbVB_Clients, "Verbose logging mode for <b>new</b> NTRIP clients set to: <b>%1</b>",
         [server](bool on) {
             TheServer *s = server();
             if (!s)
                 return;
             s->settings().setClientVerbose(on);
             if (on)
                 return; // connected clients keep their flags
             for (int i = 0; i < s->clients().clientCount(-1); ++i) {
                 if (auto *client = qobject_cast<aClient *>(s->clients().clientAt(i)))
                     client->setVerbose(false);
             }
         }},
        {ui->cbVB_Near, "Verbose logging mode for NEARest Streams set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setStreamsVerbose(server(), StreamSlotRegistry::Near, on); }},
        {ui->cbVB_CTM, "Verbose logging mode for Caster Table Management (CTM) set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setCasterTableVerbose(server(), on); }},
        {ui->cbVB_IPlists, "Verbose logging mode for IP List Management set to: <b>%1</b>",
         [this](bool on) {
             if (m_app->ipList())
                 m_app->ipList()->setVerbose(on);
         }},
        {ui->cbVB_CreateNewUsers, "The Auto-Create New User Accounts mode has been set to: <b>%1</b>",
         [server](bool on) {
             if (UserAccountStore *store = server() ? server()->stores().userAccounts() : nullptr)
                 store->setAutoCreateUsers(on);
         }},
        // The run counters' traces on the console.
        {ui->cbVB_ReportCounts, "The Counter Reports and Viewer DEBUG mode has been set to: <b>%1</b>",
         [server](bool on) {
             if (server() && server()->runCounts())
                 server()->runCounts()->setDebug(on);
         }},
        {ui->cbVB_ASN1, "The ASN1 and DSRC class DEBUG mode has been set to: <b>%1</b>",
         [server](bool on) {
             if (server())
                 server()->asn1Handler()->setVerbose(on);
         }},
    };
    for (const Switch &s : switches) {
        const QString text = QLatin1String(s.text);
        const auto apply = s.apply;
        QCheckBox *box = s.box;
        connect(box, &QCheckBox::clicked, this, [this, box, text, apply]() {
            const bool on = box->isChecked();
            log(text.arg(trueFalse(on)), 3);
            apply(on);
        });
    }
    connect(ui->cbVB_AVL, &QCheckBox::clicked, this, [this]() {
        const bool on = ui->cbVB_AVL->isChecked();
        AvlServer *avl = m_app->avlServer();
        if (!avl) {
            log(QStringLiteral("The AVL Server Management clas is not in use on this machine"), 3);
            return;
        }
        log(QStringLiteral("Verbose logging mode for AVL Server Management set to: <b>%1</b>").arg(trueFalse(on)), 3);
        avl->setVerbose(on);
    });
    connect(ui->chBx_beVB, &QCheckBox::clicked, this, [this]() {
        if (m_app->tableReader())
            m_app->tableReader()->setVerbose(ui->chBx_beVB->isChecked());
    });
}

void MainWindow::connectDebugButtons()
{
    connect(ui->pshBt_PurgeIPlist, &QPushButton::clicked, this, [this]() {
        if (m_app->server())
            m_app->server()->purgeIPlists(0, true, true);
    });
    connect(ui->pshBt_ReportMemoryUse, &QPushButton::clicked, this, [this]() {
        TheServer *server = m_app->server();
        if (!server || !m_app->console())
            return;
        log(QStringLiteral("<br><b> ===  Global module memory use report follows === </b>"), 2, 4);
        QString text;
        server->reports().runtimeDetailsReport(&text, true);
    });
    connect(ui->pshBt_PurgeNMEA, &QPushButton::clicked, this, [this]() {
        if (m_app->server())
            m_app->server()->clients().purgeNmeaHistories();
    });
    // The reset button appends the pending run-count lines (connectRunCountButton).
    const QString noLeakReports = QStringLiteral("VLD leak reporting is disabled in this build.");
    connect(ui->pshBtnVLDcnt, &QPushButton::clicked, this, [this, noLeakReports]() { log(noLeakReports, 2); });
    connect(ui->pshBtnVLDtoStdOut, &QPushButton::clicked, this, [this, noLeakReports]() {
        log(noLeakReports, 2);
        convertCloudKeyText();
    });
    connect(ui->btTestA, &QPushButton::clicked, this, [this]() { log(QStringLiteral("on_btTestA_clicked"), 2); });
    connect(ui->btTestB, &QPushButton::clicked, this, [this]() { log(QStringLiteral("on_btTestB_clicked()"), 2); });
    connect(ui->btOutboundConnectDSRC, &QPushButton::clicked, this, &MainWindow::addDsrcStream);
    connect(ui->btListActiveClients, &QPushButton::clicked, this, [this]() {
        UsersReport::logReport(m_app->server(), m_consoleView ? m_consoleView->logThreshold() : 10);
    });

    // The periodic tasks, run at once.
    const Clock *clock = m_app->options().clock ? m_app->options().clock : Clock::instance();
    const struct {
        QToolButton *button;
        const char *text;
        void (*run)(PeriodicTasks &, const QDateTime &);
    } tasks[] = {
        {ui->toolButton_1m, "Run 1 minute routine clean up tasks...",
         [](PeriodicTasks &t, const QDateTime &now) { t.do1MinuteTasks(now); }},
        {ui->toolButton_5min, "Run 5 minute routine clean up tasks...",
         [](PeriodicTasks &t, const QDateTime &now) { t.do5MinuteTasks(now); }},
        {ui->toolButton_15m, "Run 15 minute routine clean up tasks...",
         [](PeriodicTasks &t, const QDateTime &now) { t.do15MinuteTasks(now); }},
        {ui->toolButton_1hr, "Run 1 hour routine clean up tasks... There are no such tasks at present.", nullptr},
        {ui->toolButton_4hr, "Run 4 Hour routine clean up tasks...",
         [](PeriodicTasks &t, const QDateTime &now) { t.do4HourTasks(now); }},
        // IP records and stale prior mount points older than 300 s, reported.
        {ui->toolButton_12hr, "Run 12 Hour routine clean up tasks...",
         [](PeriodicTasks &t, const QDateTime &now) { t.do12HourTasks(now, 300, true); }},
    };
    for (const auto &task : tasks) {
        const QString text = QLatin1String(task.text);
        const auto run = task.run;
        connect(task.button, &QToolButton::clicked, this, [this, text, run, clock]() {
            log(text, 2);
            if (run && m_app->server())
                run(m_app->server()->tasks(), clock->nowUtc());
        });
    }
}

// Support's conversion of cloud credentials typed as "#a:b:c:d#" into the
// pasted key form. The result holds the keys, so it goes back into the line
// edit for copying, never into the console.
void MainWindow::convertCloudKeyText()
{
    BackUpServices *backups = m_app->backups();
    awss3 *cloud = backups ? backups->cloudStorage() : nullptr;
    if (!cloud)
        return;
    const QString text = ui->editMountPt->text().trimmed();
    QString plain;
    if (text.size() >= 2 && text.startsWith(QLatin1Char('#')) && text.endsWith(QLatin1Char('#')))
        plain = text.mid(1, text.size() - 2);
    QString pasted;
    if (cloud->makeKeyString(plain, &pasted)) {
        ui->editMountPt->setText(pasted);
        ui->editMountPt->selectAll();
    }
}

// The plot button of the solver panel only flips its text.
void MainWindow::startOrStopPlot()
{
    const bool start = ui->pshBttnPlot->text() == QLatin1String("Start Plot");
    ui->pshBttnPlot->setText(start ? QStringLiteral("Stop Plot") : QStringLiteral("Start Plot"));
}

void MainWindow::unclickPlot()
{
    if (ui->pshBttnPlot->text() == QLatin1String("Stop Plot"))
        ui->pshBttnPlot->setText(QStringLiteral("Start Plot"));
}

// Misc > "DSRC Encodings...": the Pushed-Out tab, then the "Add DSRC..." command.
void MainWindow::openDsrcDialog()
{
    showTabByTitle(QStringLiteral("Pushed-Out\nStreams"));
    addDsrcStream();
}

// A hook reached only through the meta-object system: toggles the console
// filter of the stream "TRVA" (else of the first listed one).
void MainWindow::ToggleAStreamFilterFake()
{
    log(QStringLiteral("In call to fake stream filter test... toggling TRVA entry"), 3);
    m_filterMenus->toggleStreamFilterFake(QStringLiteral("TRVA"));
}

void MainWindow::addDsrcStream()
{
    TheServer *server = m_app->server();
    StreamSlotRegistry *registry = server ? server->slotKeeper().existingSlotRegistry() : nullptr;
    QStringList names;
    if (registry) {
        for (StreamSlot *slot : registry->list(StreamSlotRegistry::PushOut)) {
            auto *out = slot ? qobject_cast<PushedOutBoundData *>(slot->slotObject()) : nullptr;
            if (out && out->isDsrcType() && slot->slotMountPt())
                names << slot->slotMountPt()->name().toHtmlEscaped();
        }
    }
    // At most three road-side unit streams at a time.
    if (names.size() >= 3)
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> No further DSRC streams can be created. <br>Please "
                           "remove or edit one of the <b>%1</b> existing ones: <br><b>&nbsp;&nbsp;&nbsp;%2</b>")
                .arg(names.size())
                .arg(names.join(QStringLiteral(", &nbsp;&nbsp;"))),
            4);
    else
        openNewPushOutStream(true);
}

void MainWindow::connectSolverPanel()
{
    connect(ui->pshBttnSolve, &QPushButton::clicked, this, [this]() {
        const bool start = ui->pshBttnSolve->text() == QLatin1String("Start Solver");
        if (!start && m_rtkSolver)
            m_rtkSolver->stop();
        ui->pshBttnSolve->setText(start ? QStringLiteral("Stop Solver") : QStringLiteral("Start Solver"));
        for (QWidget *w : {static_cast<QWidget *>(ui->lblSol), static_cast<QWidget *>(ui->lblSolVal),
                           static_cast<QWidget *>(ui->lblPosLon), static_cast<QWidget *>(ui->lblPosLonVal),
                           static_cast<QWidget *>(ui->lblPosLonDir), static_cast<QWidget *>(ui->lblPosLat),
                           static_cast<QWidget *>(ui->lblPosLatVal), static_cast<QWidget *>(ui->lblPosLatDir),
                           static_cast<QWidget *>(ui->lblPosHeight), static_cast<QWidget *>(ui->lblPosHeightVal),
                           static_cast<QWidget *>(ui->lblPosHeightDir), static_cast<QWidget *>(ui->lblStdVal),
                           static_cast<QWidget *>(ui->lblNSatVal)})
            w->setVisible(start);
        for (QWidget *w : {static_cast<QWidget *>(ui->cmbBxRover), static_cast<QWidget *>(ui->rdBttnSingle),
                           static_cast<QWidget *>(ui->rdBttnPppStatic), static_cast<QWidget *>(ui->cmbBxElevMask)})
            w->setEnabled(!start);
        if (start) {
            if (!m_rtkSolver)
                m_rtkSolver.reset(new RtkSolver(m_app->console()));
            m_rtkSolver->start();
        }
    });
    // The UDP tab's output options, each click reported.
    connect(ui->radBtn_UseDSRC, &QRadioButton::clicked, this, [this]() {
        if (!ui->radBtn_UseDSRC->isChecked() || !m_udpSender)
            return;
        m_udpSender->setDsrcFormat(true);
        log(QStringLiteral("UDP Socket data will be sent in the <b>SAE J2735 DSRC</b> format"), 2);
    });
    connect(ui->radBtn_UseRTCM, &QRadioButton::clicked, this, [this]() {
        if (!ui->radBtn_UseRTCM->isChecked() || !m_udpSender)
            return;
        m_udpSender->setDsrcFormat(false);
        log(QStringLiteral("UDP Socket data will be sent in the <b>RTCM SC-104</b> format"), 2);
    });
    connect(ui->chkBx_StripComments, &QCheckBox::clicked, this, [this]() {
        if (!m_udpSender)
            return;
        const bool strip = ui->chkBx_StripComments->isChecked();
        m_udpSender->setStripComments(strip);
        log(strip ? QStringLiteral("Comments will be <b>stripped</b> from UDP Socket payloads")
                  : QStringLiteral("Comments will <b>not be stripped</b> from UDP Socket payloads"),
            4);
    });
}

// ---- data files and RINEX ----

void MainWindow::openDataFileSettings()
{
    if (m_app->isQuitting())
        return;
    LogSettingsDialog dialog(this);
    connect(&dialog, &LogSettingsDialog::dataFilePathChanged, this, &MainWindow::onDataFilePathChanged);
    connect(&dialog, &LogSettingsDialog::dataFileRateChanged, this, [this](int rate) { onDataFileRateChanged(rate); });
    connect(&dialog, &LogSettingsDialog::RINEX_RunNow_Request, this, &MainWindow::onRinexRunNowClicked);
    dialog.exec();
}

void MainWindow::onDataFilePathChanged(const QString &path)
{
    const QString old = m_app->dataFolder();
    if (!m_app->changeDataFolder(path))
        return;
    const QString now = m_app->dataFolder();
    if (TheServer *server = m_app->server())
        server->moveStreamDataFiles(now);
    if (m_docViewer) {
        if (DocumentViewer *viewer = m_docViewer->viewer(false))
            viewer->buildStartPage();
    }
    log(QStringLiteral("&nbsp;&nbsp;&nbsp; Path for all stored data files has been changed."), 4);
    log(QStringLiteral("&nbsp;&nbsp;&nbsp; From: <b>%1</b>").arg(old.toHtmlEscaped()), 4);
    log(QStringLiteral("&nbsp;&nbsp;&nbsp; To be: <b>%1</b>").arg(now.toHtmlEscaped()), 4);
}

void MainWindow::onDataFileRateChanged(int rate)
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    int code = server->settings().logInterval();
    if (rate != -1 && rate != code) {
        server->setDataFileRate(rate, true);
        code = rate;
    }
    static const char *const names[] = {"One minute", "5 minutes", "10 minutes", "15 minutes", "30 minutes",
                                        "1 hour",     "2 hours",   "4 hours",    "12 hours",   "24 hours"};
    if (code >= 0 && code <= 9)
        log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;File change rate for data log files is set to <b>every %1</b>.")
                .arg(QLatin1String(names[code])),
            6);
}

void MainWindow::onRinexRunNowClicked(const QString &inputPath, const QString &outputPath, const QString &scriptPath,
                                      bool force)
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    const int rate = AppSettings::instance()->getLog(QStringLiteral("RINEXrunRate"), 14400).toInt();
    server->rinexRunner()->runNow(inputPath, outputPath, scriptPath, force, rate);
}
// ---- end of the console controls block

// ---- about ----

void MainWindow::openAboutDialog()
{
    if (m_app->isQuitting())
        return;
    AboutDialog dialog(this, m_app->server());
    dialog.exec();
}

// ---- Map settings ----
// One dialog, made on first use and shown non-modal; it edits the program's
// map settings in place.
void MainWindow::showMapSettings()
{
    MapSettings *settings = m_app ? m_app->mapSettings() : nullptr;
    if (!settings)
        return;
    auto *dialog = findChild<MapSetupDialog *>();
    if (!dialog)
        dialog = new MapSetupDialog(settings, m_app->server(), this);
    else
        dialog->loadFromSettings();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// ---- stream tables -------------------------------------------------------

QList<StreamTable *> MainWindow::streamTables() const
{
    return {ui->pushedInStreamTableWidget, ui->pushedOutStreamTableWidget, ui->relayStreamTableWidget,
            ui->serialStreamTableWidget, ui->tppipTableWidget};
}

// The tables are bound in the form set-up; the viewer they open streams in
// (and whose closed or paused tabs end a stream's feed) comes with the caster.
void MainWindow::connectStreamTables()
{
    // Reports show in the document viewer, which exists only with a display.
    const bool viewer = !m_app->options().headless;
    for (StreamTable *t : streamTables()) {
        t->setViewer(m_rtcmViewer);
        t->setTableReader(m_app->tableReader());
        t->setIpGuard(m_app->ipList());
        t->setIpReports(m_app->ipReports());
        if (viewer) {
            t->setReportOpener([this](const QString &name, const QString &item) { openReportInViewer(name, item); });
            t->setStationMapShower([this](const QString &name, double latitude, double longitude, int zoom) {
                connectDocViewer();
                if (m_docViewer)
                    m_docViewer->showStationMap(name, latitude, longitude, zoom);
            });
        }
    }
}

QString MainWindow::buildReportFile(const QString &name, const QString &item)
{
    Reports *reports = m_app ? m_app->webReports() : nullptr;
    if (!reports)
        return QString();
    reports->setReportItem(item);
    const QString path = reports->buildReport(name, true, QString(), false, QString());
    if (path.isEmpty())
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> The report <b>%1</b> could not be built.")
                .arg((item.isEmpty() ? name : item).toHtmlEscaped()),
            2);
    return path;
}

void MainWindow::openReportInViewer(const QString &name, const QString &item)
{
    const QString path = buildReportFile(name, item);
    if (path.isEmpty())
        return;
    connectDocViewer();
    if (m_docViewer)
        m_docViewer->showReportFile(item.isEmpty() ? name : item, path);
}

// The Connected Users window: made on first use, hidden (not closed) by
// Close, and shown again with the rows of its last refresh.
void MainWindow::openUsersListDialog()
{
    TheServer *server = m_app ? m_app->server() : nullptr;
    if (!server)
        return;
    if (!m_usersListDialog) {
        m_usersListDialog = new UsersListDialog(this);
        m_usersListDialog->setAccountsOpener([this]() { showAccountsWindow(); });
        m_usersListDialog->setBanSettingsOpener([this]() { openBanSettings(false, false); });
        m_usersListDialog->setUp(server, m_app->console(), m_app->ipList());
        if (!m_app->options().headless) {
            UsersListDialog::ReportHooks hooks;
            hooks.openReport = [this](const QString &name, const QString &item) { openReportInViewer(name, item); };
            hooks.wrapPage = [this](const QString &title, const QString &body) {
                return m_app->webReports() ? m_app->webReports()->wrapPage(title, body) : QString();
            };
            hooks.showFile = [this](const QString &tab, const QString &path) {
                connectDocViewer();
                if (m_docViewer)
                    m_docViewer->showReportFile(tab, path);
            };
            hooks.saveUserReport = [this](aClient *rover) {
                return m_app->webReports()
                    ? UserLocationPages::saveConnectedUserReport(m_app->webReports(), rover, m_app->ipList())
                    : QString();
            };
            m_usersListDialog->setReportHooks(hooks);
        }
        m_usersListDialog->restoreStoredGeometry();
    }
    m_usersListDialog->show();
    m_usersListDialog->raise();
    m_usersListDialog->populateTable();
}

// ---- Charts ----

void MainWindow::openCntsViewerDialog()
{
    const QString folder = chartDataFolder();
    log(QStringLiteral("Loading current system run counts for chart/plot use..."), 6);
    TheServer *server = m_app ? m_app->server() : nullptr;
    if (!server)
        return;
    RunCounts *counts = server->runCounts();
    auto *dialog = new CntsViewer(m_app->console(), counts && counts->isVerbose(), folder, cntsViewerGeometry, server,
                                  counts, m_app->mailClient(), this);
    dialog->exec();
    cntsViewerGeometry = dialog->saveGeometry();
    dialog->close();
    delete dialog;
}

LogViewerContext MainWindow::logViewerContext(const QByteArray &geometry) const
{
    LogViewerContext c;
    TheServer *server = m_app ? m_app->server() : nullptr;
    c.console = m_app ? m_app->console() : nullptr;
    c.server = server;
    c.mail = m_app ? m_app->mailClient() : nullptr;
    c.verbose = m_verbose;
    c.logFolder = chartDataFolder();
    if (server) {
        c.ownAddress = server->listeners().listenerEntry(0).localIP;
        c.ownPort = server->listeners().listenerEntry(0).localPort.toInt();
    }
    c.geometry = geometry;
    return c;
}

void MainWindow::openLogViewerDialog()
{
    const LogViewerContext c = logViewerContext(logViewerGeometry);
    log(QStringLiteral("Loading weekly log files from: %1").arg(c.logFolder), 6);
    auto *dialog = new LogViewer(c, this);
    dialog->exec();
    logViewerGeometry = dialog->saveGeometry();
    dialog->close();
    delete dialog;
}

void MainWindow::openEventViewerDialog()
{
    const LogViewerContext c = logViewerContext(eventViewerGeometry);
    log(QStringLiteral("Loading weekly log files from: %1 in order to revew prior events").arg(c.logFolder), 6);
    auto *dialog = new EventViewer(c, this);
    dialog->exec();
    eventViewerGeometry = dialog->saveGeometry();
    dialog->close();
    delete dialog;
}

void MainWindow::connectNavCharts()
{
    // Position charts need a display; headless, the filters run without one.
    NavChart::displayFactory() = nullptr;
    if (!m_app || !m_app->server() || m_app->options().headless)
        return;
    NavChart::displayFactory() = [this](ProcessStream *stream, SolutionSet *store) -> NavChart * {
        MountPt *mp = stream ? stream->getMountPt() : nullptr;
        if (!mp || !m_app)
            return nullptr;
        auto *dialog = new ChartDialog(this, m_app->server(), m_app->console(), m_verbose, mp,
                                       m_app->server()->dataFilePath(), store, consoleView());
        dialog->setMailClient(m_app->mailClient());
        return new NavChartWindow(dialog);
    };
}

void MainWindow::connectRunCountButton()
{
    connect(ui->pshBtnVLDreset, &QPushButton::clicked, this, &MainWindow::appendRunCounts, Qt::UniqueConnection);
}

void MainWindow::appendRunCounts()
{
    // Shows the run-count lines not yet in the file, then appends them.
    RunCounts *counts = m_app && m_app->server() ? m_app->server()->runCounts() : nullptr;
    if (!counts)
        return;
    log(QStringLiteral("Runcount new entries: <pre>%1</pre>").arg(counts->pendingText().toHtmlEscaped()), 2);
    counts->appendData();
}

// ---- document viewer and report menus ------------------------------------

void MainWindow::connectDocViewer()
{
    if (m_docViewer || !m_app || !m_app->server())
        return;
    // The viewer window itself is made on the first request to show a page.
    m_docViewer.reset(new DocViewerHost(m_app, this));
    if (m_consoleHost)
        m_consoleHost->setViewer(m_docViewer->reports(), m_docViewer.get());
}

void MainWindow::fillReportSubmenus(QMenu *users, QMenu *streams, QMenu *accounts, QMenu *network)
{
    ReportMenus *menus = m_docViewer ? m_docViewer->reportMenus() : nullptr;
    for (QMenu *sub : {users, streams, accounts, network})
        sub->setEnabled(menus != nullptr);
    if (!menus)
        return;
    menus->buildUsersMenu(users);
    menus->buildStreamsMenu(streams);
    menus->buildAccountsMenu(accounts);
    menus->buildNetworkMenu(network);
}
