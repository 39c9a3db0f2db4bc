#include "ui/mainwindow.h"

#include "ui_mainwindow.h"

#include "caster/pushedinreservations.h"
#include "caster/avlserver.h"
#include "caster/certificates.h"
#include "caster/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/fileutils.h"
#include "foundation/netaddress.h"
#include "foundation/timetexts.h"
#include "mail/mailclient.h"
#include "mail/smtpserver.h"
#include "protection/iplist.h"
#include "services/backupservices.h"
#include "services/castercontrol.h"
#include "ui/avltablewidget.h"
#include "ui/certdecisiondialogs.h"
#include "ui/certexceptionsdialog.h"
#include "ui/casterfilteringdialog.h"
#include "ui/consolecastertable.h"
#include "ui/customerlistdialog.h"
#include "ui/consoleview.h"
#include "ui/editpushinsettings.h"
#include "ui/rawtcpsettingsdialog.h"
#include "ui/reservationlistview.h"
#include "ui/displaycurrentnemagga.h"
#include "ui/ipmappingdialog.h"
#include "ui/nearesttable.h"
#include "ui/serverconsolehost.h"
#include "ui/userseditdialog.h"

#include <QAction>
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

namespace {
const char kVersion[] = VESK_RELEASE;
}

MainWindow::MainWindow(CasterApp *app, QWidget *parent) : QMainWindow(parent), m_app(app), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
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
    QMenu *tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->addAction(QStringLiteral("Caster Table Filtering..."), this, &MainWindow::openCasterFiltering)
        ->setObjectName(QStringLiteral("actionCasterFiltering"));
    tools->addAction(QStringLiteral("New Raw TCP/IP Stream..."), this, &MainWindow::openNewRawTcpSlot)
        ->setObjectName(QStringLiteral("actionNewRawTcp"));
    tools->addAction(QStringLiteral("PUSH-In Settings..."), this, &MainWindow::openPushInSettings)
        ->setObjectName(QStringLiteral("actionPushInSettings"));
    QMenu *misc = menuBar()->addMenu(QStringLiteral("&Misc."));
    misc->addAction(QStringLiteral("View CERT Exceptions..."), this, &MainWindow::showCertExceptions)
        ->setObjectName(QStringLiteral("actionCertExceptions"));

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
}

MainWindow::~MainWindow()
{
    releaseViews();
    // The program goes on without the window (and goes after it).
    if (m_app && m_app->server() && m_app->server()->reservations())
        m_app->server()->reservations()->setConfirmer(nullptr);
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
    loadWindowSettings(firstRun);
    // The customer windows: the accounts window's Owner button opens the
    // customer editor through the store from now on.
    if (m_app->server() && m_app->server()->stores().customers())
        m_customerWindows.reset(new CustomerWindows(m_app->server()->stores().customers(), m_app->server(), this));
    m_app->setConsoleWordWrap(ui->chWrapLog->isChecked());
    fillCasterTableSelector();
    showReservations();
    connectNearMenu();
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
    // The store asks the operator before it removes a reservation.
    store->setConfirmer([this](const QString &title, const QString &text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
            == QMessageBox::Yes;
    });
    // The list's own actions on the selected reservation.
    QListWidget *list = ui->lstWidget_Reservations;
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto selectedText = [list]() { return list->currentItem() ? list->currentItem()->text() : QString(); };
    auto *summary = new QAction(QStringLiteral("Summary of Use"), list);
    summary->setObjectName(QStringLiteral("actionReservationSummary"));
    connect(summary, &QAction::triggered, this, [store, selectedText]() { store->logReservationSummary(selectedText()); });
    auto *remove = new QAction(QStringLiteral("Remove Reservation..."), list);
    remove->setObjectName(QStringLiteral("actionRemoveReservation"));
    connect(remove, &QAction::triggered, this, [store, selectedText]() { store->confirmAndRemove(selectedText()); });
    list->addAction(summary);
    list->addAction(remove);
}

void MainWindow::setupIPmapping(int i)
{
    if (!m_app || i < 0 || i >= CasterListenSettings::kCount)
        return;
    IPmappingDialog dialog(this);
    dialog.setCaster(&m_app->listeners(), m_app->server(), m_app->listenerIdentity(), i, m_app->certFolder());
    if (dialog.exec() == QDialog::Accepted)
        dialog.applyChanges();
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
        // form's with some room added.
        const QSize formSize = size();
        resize(formSize.width() + 250, formSize.height() + 200);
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
    // SERVER-WIRING: the server's show-push-out-connections switch, which
    // its constructor loads from this key.
    ui->ckbxShowPushOutConnection->setChecked(
        s->getPushedOut(QStringLiteral("showPushedOutConnections"), true).toBool());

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
}

void MainWindow::releaseViews()
{
    if (m_app && m_app->certificates())
        m_app->certificates()->setAsker(nullptr);
    m_certAsker.reset();
    if (m_app && m_app->server())
        m_app->server()->streamHost().setGgaDisplayFactory(nullptr);
    if (m_avlLabelTimer)
        m_avlLabelTimer->stop();
    if (m_app && m_app->avlServer())
        m_app->avlServer()->setTable(nullptr);
    m_avlTable.reset();
    m_customerWindows.reset();
    delete m_usersDialog.data();
    // The view detaches itself from the console; its adapters go after it.
    delete m_consoleView.data();
    m_consoleStreams.reset();
    m_consoleHost.reset();
}

void MainWindow::bindAvlPanel()
{
    AvlServer *avl = m_app->avlServer();
    if (!avl || m_avlTable)
        return;
    m_avlTable.reset(new AvlTableWidget(ui->tblAVL, ui->lbAVLcounts));
    avl->setTable(m_avlTable.get());
    // Every panel change reaches the server at once; the settings file gets
    // the panel's states with the other settings.
    auto access = [this, avl]() {
        avl->setAccess(CasterApp::avlPasswordRequired(ui->cBox_AVLaccessStyle->currentText()),
                       ui->txtAVLpassword->text());
    };
    connect(ui->txtAVLpassword, &QLineEdit::editingFinished, this, access);
    connect(ui->cBox_AVLaccessStyle, QOverload<int>::of(&QComboBox::currentIndexChanged), this, access);
    connect(ui->cBox_AVLoutputStyle, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, avl]() { avl->setOutputFormat(CasterApp::avlFormatIndex(ui->cBox_AVLoutputStyle->currentText())); });
    connect(ui->chBx_AVLenable, &QCheckBox::toggled, this, [avl](bool on) { avl->setEnabled(on); });
    connect(ui->chBxAutoStartAVLsvr, &QCheckBox::toggled, this, [avl](bool on) { avl->setAutoStart(on); });
    connect(ui->chBxFileSaveAVL, &QCheckBox::toggled, this, [avl](bool on) { avl->setLogData(on); });
    connect(ui->avlPort, QOverload<int>::of(&QSpinBox::valueChanged), this, [avl](int port) { avl->setPort(port); });
    connect(ui->chkShowAVLnumber, &QCheckBox::toggled, this, [avl](bool on) { avl->setShowNumber(on); });
    connect(ui->chkShowAVLname, &QCheckBox::toggled, this, [avl](bool on) { avl->setShowName(on); });
    connect(ui->chkShowAVLremoteIP, &QCheckBox::toggled, this, [avl](bool on) { avl->setShowRemoteIP(on); });
    connect(ui->chkShowAVLmountPt, &QCheckBox::toggled, this, [avl](bool on) { avl->setShowMountPt(on); });
    connect(ui->chkShowAVLasLLH, &QCheckBox::toggled, this, [avl](bool on) { avl->setShowAsLLH(on); });
    m_avlLabelTimer = new QTimer(this);
    connect(m_avlLabelTimer, &QTimer::timeout, this, &MainWindow::refreshAvlLabels);
    m_avlLabelTimer->start(5000);
    refreshAvlLabels();
}

void MainWindow::refreshAvlLabels()
{
    AvlServer *avl = m_app ? m_app->avlServer() : nullptr;
    if (!avl)
        return;
    ui->lbAVLstate->setText(avl->statusText());
    ui->lbAVLstate->setToolTip(avl->connectionsText());
    ui->lbAVLcounts->setText(avl->countsText());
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

void MainWindow::openPushInSettings()
{
    TheServer *server = m_app->server();
    if (m_app->isQuitting() || !server)
        return;
    EditPUSHinSettings dialog(server, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The entry names no password.
    log(QStringLiteral("PUSH-In settings changed: master password and console switches updated."), 4);
    if (!dialog.isSaved())
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> The PUSH-In settings could not be saved."), 2);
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
    ui->cbShowCasterTables->clear();
    int longest = 0;
    for (int i = 0; i < 4; ++i) {
        const QString name = m_app->listeners()[size_t(i)].name;
        ui->cbShowCasterTables->addItem(QStringLiteral(" %1").arg(name));
        longest = qMax(longest, name.size());
    }
    ui->cbShowCasterTables->setStyleSheet(
        QStringLiteral("QComboBox QAbstractItemView {min-width: %1px;}").arg(qMax(40, 8 * longest)));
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
    emit windowShown();
}

QString MainWindow::casterTableSelectorStyle() const
{
    return ui->cbShowCasterTables->styleSheet();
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
    m_nearTable = new NearestTable(ui->tabNearest);
    ui->tabNearestLayout->insertWidget(0, m_nearTable, 1);
    ui->tabNearestLayout->removeItem(ui->tabNearestSpacer);
    delete ui->tabNearestSpacer;
    ui->tabNearestSpacer = nullptr;
    m_nearTable->init(server, m_app->console(), server->isVerbose());
}
