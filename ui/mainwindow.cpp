/*
 * Builds the main window on top of the generated form and keeps it in step with the running
 * caster. The constructor wires what needs no server; casterOpened then creates the views and
 * hands the server its callbacks, and startupStage walks through the tabs as the services come up.
 * Window settings are read once the caster is open and copied back by saveWindowSettings. Closing
 * passes through closeEvent, which may ask the operator or wait for a backup before the
 * application shuts down. The application, server and certificate store hold pointers into this
 * window, so the destructor and releaseViews withdraw them before the objects go.
 */
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "caster/avl/avlserver.h"
#include "caster/sourcetable/castertablereader.h"
#include "caster/server/certificates.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/eventloopwaits.h"
#include "foundation/listsetting.h"
#include "foundation/netaddress.h"
#include "foundation/timetexts.h"
#include "mail/mailclient.h"
#include "mail/server.h"
#include "protection/iplist.h"
#include "protection/ipreports.h"
#include "services/backupservices.h"
#include "services/castercontrol.h"
#include "services/updatefeed.h"
#include "streams/tooltips.h"
#include "streams/navchart.h"
#include "streams/processstream.h"
#include "streams/rtksolver.h"
#include "ui/anonymousaccesssync.h"
#include "ui/avltablewidget.h"
#include "ui/casterfilteringdialog.h"
#include "ui/certdecisiondialogs.h"
#include "ui/certexceptionsdialog.h"
#include "ui/consolecastertable.h"
#include "ui/consolefiltermenus.h"
#include "ui/consoleview.h"
#include "ui/customerlistdialog.h"
#include "ui/dialogenterguard.h"
#include "ui/displaycurrentnemagga.h"
#include "ui/docviewerhost.h"
#include "ui/editoneuseraccount.h"
#include "ui/emailaddrdialog.h"
#include "ui/emailsetupdialog.h"
#include "ui/emailsysreportsdialog.h"
#include "ui/ipbansettingsdialog.h"
#include "ui/ipmappingdialog.h"
#include "ui/listenerchart.h"
#include "ui/outputconnectiondialog.h"
#include "ui/rawtcpsettingsdialog.h"
#include "ui/relaytabledialog.h"
#include "ui/reservationlistview.h"
#include "ui/rtcmviewer.h"
#include "ui/screenfit.h"
#include "ui/serverconsolehost.h"
#include "ui/streamtables.h"
#include "ui/userseditdialog.h"
#include "ui/wizardrelayed.h"
#include "ui/wizardserial.h"
#include "web/mappages.h"
#include "web/reports.h"
#include "web/reportshtml.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplashScreen>
#include <QSplitter>
#include <QSysInfo>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>


namespace {
// Used as it stands on the splash screen; the window title drops a trailing ".00" from it.
const char kVersion[] = VESK_RELEASE;
}

// Runs before casterOpened, so nothing here may rely on the console view, the RTCM viewer or the
// loaded window settings. What depends on those is wired in casterOpened and the connect methods
// it calls.
MainWindow::MainWindow(CasterApp *app, QWidget *parent) : QMainWindow(parent), m_app(app), ui(new Ui::MainWindow)
{
    // Creates the form's widgets. The ui pointers are not valid before this call, so it comes
    // ahead of any use of them.
    ui->setupUi(this);
    // Enter in any dialog's field presses only its accept or marked default button.
    qApp->installEventFilter(new DialogEnterGuard(this));
    // From here on the application can call back into this window. Both registrations are raw
    // pointers and are taken back in the destructor.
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
        // The layout's margins come on top of the chart's own height: with the 2 px margins set
        // above, a chart asking for 90 px gives a frame of at least 94 px.
        chartFrames[i]->setMinimumHeight(m_listenerCharts[i]->minimumSizeHint().height() + m.top() + m.bottom());
    }
    // Comes after the charts have set the least height of their frames.
    fitCasterClientsTab();
    m_updateFeed = new UpdateFeed(m_app->console(), this);
    // The queued connection lets showEvent finish before the feed starts, so the start-up work
    // runs from the event loop and not inside the show. windowShown is emitted on each show event,
    // including when the window is shown again later, so init can be called more than once.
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
    // These three calls touch nothing but the form and this window's slots; the dialogs behind the
    // relay and push-out buttons look the server up when they are clicked.
    setInitialStatusTexts();
    connectUdpSender();
    connectRelayPushOutDialogs();

    // The account editor's geo-fence map is the caster's map template,
    // centred on the fence, with libraries from the first listener.
    EditOneUser_Account::setGeoFenceMapBuilder([app = m_app](const UserAccount *account, QString *refusal) {
        // Runs whenever an account editor wants its map, long after this constructor. It captures
        // the application and not the window, and the destructor clears the builder. On failure it
        // returns an empty string and leaves a complete HTML message in refusal, which must point
        // to a string.
        TheServer *server = app->server();
        ReportsHtml own(server);
        // The web service's page frame is used when there is one. Otherwise the local one stands
        // in, and since pages keeps a pointer to the chosen frame, both live until the lambda
        // returns.
        ReportsHtml &frame = app->webReports() ? *app->webReports()->reportsHtml() : own;
        MapPages pages(server, &frame);
        QString error;
        QString page = pages.baseUsersTemplate(&error);
        if (page.isEmpty()) {
            *refusal = QStringLiteral("%1 <br>Unable to open and load map file. <br>Possible config err?<br><br>")
                           .arg(frame.pageHead(QStringLiteral("Bad Map Load"), true, true));
            return QString();
        }
        // Fills the fence into the loaded template in place, so it has to follow the template
        // check and come before the caster address is filled in.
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

// The server is looked up at each click and not kept from construction, because the buttons exist
// before the caster is open. Without a server the click does nothing. The dialog lives on the
// stack and is modal, so it is gone when this returns.
void MainWindow::openNewRelayStream()
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    RelayTableDialog dialog(true, 0, QString(), this);
    dialog.initNewEntry(server, m_app->console(), server->isVerbose(), m_app->tableReader());
    dialog.exec();
}

// Shows the relay tab behind the wizard and again after it is accepted, since the current tab can
// change while the wizard's own event loop runs. A cancelled wizard leaves whichever tab is
// current by then.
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

// The dsrc flag goes straight to the dialog; the form's outbound button passes false. The tab is
// selected first so that the list of slots stands behind the modal dialog.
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

// Withdraws what others hold of this window before anything is destroyed. The order matters: the
// static map builder and the viewer go first, then the views, then the server's and application's
// callbacks, and the form last, because the views were given widgets of the form.
MainWindow::~MainWindow()
{
    EditOneUser_Account::setGeoFenceMapBuilder(nullptr);
    // The server's viewer is cleared only if it is still the one made here, so a viewer set by
    // someone else stays in place. The cast makes both sides of the comparison the same base type;
    // m_rtcmViewer may be null, in which case a null pointer is written over a null pointer.
    if (m_app && m_app->server() && m_app->server()->rtcmViewer() == static_cast<RtcmViewerSink *>(m_rtcmViewer))
        m_app->server()->setRtcmViewer(nullptr);
    m_updateFeed->cleanup();
    // Must run while ui is still valid, since the console view works on the form's text and status
    // widgets.
    releaseViews();
    // The program goes on without the window (and goes after it).
    if (m_app && m_app->server() && m_app->server()->reservations())
        m_app->server()->reservations()->setConfirmer(nullptr);
    // The display is cleared only while it is this window, whereas the caster choices are cleared
    // in either case. Both are raw pointers the server would otherwise go on calling.
    if (m_app && m_app->server()) {
        if (m_app->server()->display() == this)
            m_app->server()->setDisplay(nullptr);
        m_app->server()->setCasterChoices(nullptr);
    }
    if (m_app) {
        m_app->setObserver(nullptr);
        m_app->setDesktopActions(nullptr);
    }
    // Frees the structure of pointers, not the widgets: those are children of the window and go
    // with it in the base class destructor.
    delete ui;
    ui = nullptr;
}

// Writes to the shared console under the SYS name. Text is dropped when there is no application or
// console, so callers need not check first.
void MainWindow::log(const QString &text, int level, int type)
{
    if (m_app && m_app->console())
        m_app->console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), text, false, level, type);
}

// ---- what the program tells the window ------------------------------

void MainWindow::anotherCopyRuns(const QString &programName)
{
    // Blocks in the box's own event loop until the operator presses OK or the timer does it after
    // 15000 ms, the 15 seconds named in the text. The box is the timer's context object, so
    // closing it early also cancels the timer.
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

// Second half of the set-up, run once the server and console exist. The sequence is deliberate:
// the console view comes before the filter menus and settings that act on it, the settings before
// the RTCM viewer that restores its geometry from them, and the form set-up before the panels are
// connected. In headless mode no console view is made here, so the code after it has to cope with
// a null one.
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
    // Needs the console view already made, because the stored side summary switch is passed on to
    // it, and must precede connectRtcmViewer, which reads rtcm3ViewerGeometry.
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
        // The asker is owned here and lent to the certificate store. releaseViews takes it back
        // from the store before it deletes it.
        m_certAsker.reset(new CertDecisionDialogs(this));
        if (m_app->certificates())
            m_app->certificates()->setAsker(m_certAsker.get());
        // The factory makes each window without a parent, so this window does not delete it.
        // releaseViews removes the factory again.
        if (m_app->server())
            m_app->server()->streamHost().setGgaDisplayFactory([]() -> GgaDisplaySink * {
                return new DisplayCurrentNEMA_GGA(nullptr);
            });
    }
}

// Sets up the reservation list once; m_reservationView marks it as done, and without that check a
// second call would add the four menu actions again. The confirmer captures this window, which is
// why the destructor clears it in the store.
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
    // With this policy Qt builds the context menu from the widget's own actions, so no menu code
    // is needed. The order of the loop at the end is the order shown: Add, Edit, Remove, Report.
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

// Takes a zero-based listener index from 0 to kCount - 1; anything else is ignored. The dialog
// edits a copy of nothing by itself here: changes reach the listeners through applyChanges, called
// after acceptance, and the panel's title and secure label are then read back from the updated
// entry. The settings are saved after a cancel too.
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

// The dialog can only shorten the list. The store is told when fewer entries come back than were
// shown: with five shown and three returned it keeps those three, while five returned leaves it
// untouched. The result 1 is QDialog::Accepted.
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

// Brings stored values into the window and the form's controls. The console and the server must
// both exist by now. Setting a check box from code does not emit clicked, so a setting whose
// handler has work to do needs an explicit call.
void MainWindow::loadWindowSettings(bool firstRun)
{
    AppSettings *s = AppSettings::instance();
    // The computed first size is written to the settings and read back right below, so a first run
    // and a later one share the same restore path.
    if (firstRun) {
        // The program seeded the window keys empty; the first size is the
        // form's with some room added (widened for the tabs when shown).
        const QSize formSize = size();
        // A form of 900 by 600, for instance, starts at 1150 by 800. The flag leaves the final
        // widening to showEvent, where the layouts are settled and the size hints can be relied
        // on.
        resize(formSize.width() + 250, formSize.height() + 200);
        m_widenWhenShown = true;
        s->beginGroup(QStringLiteral("Mainwindow"));
        s->setValue(QStringLiteral("geometry"), saveGeometry());
        s->setValue(QStringLiteral("windowState"), saveState(0));
        s->setValue(QStringLiteral("sideViewSplitter"), ui->splitterLogAndSideView->saveState());
        s->endGroup();
    }

    s->beginGroup(QStringLiteral("Mainwindow"));
    // Both restore calls refuse empty or foreign data and leave the window as it is. The screen
    // fit has to follow them, as it corrects the size and place they set.
    restoreState(s->value(QStringLiteral("windowState")).toByteArray(), 0);
    restoreGeometry(s->value(QStringLiteral("geometry")).toByteArray());
    // Saved on a larger screen, it would reach past this one.
    ScreenFit::fit(this);
    logViewerGeometry = s->value(QStringLiteral("logViewerGeometry")).toByteArray();
    eventViewerGeometry = s->value(QStringLiteral("eventViewerGeometry")).toByteArray();
    cntsViewerGeometry = s->value(QStringLiteral("cntsViewerGeometry")).toByteArray();
    rtcm3ViewerGeometry = s->value(QStringLiteral("rtcm3ViewerGeometry")).toByteArray();
    prefsViewerGeometry = s->value(QStringLiteral("prefsViewerGeometry")).toByteArray();
    // Without a usable stored state the log view takes the extra width through its stretch factor,
    // in place of a saved position.
    if (!ui->splitterLogAndSideView->restoreState(s->value(QStringLiteral("sideViewSplitter")).toByteArray()))
        ui->splitterLogAndSideView->setStretchFactor(0, 6);
    s->endGroup();

    const ShellSettings &p = m_app->preferences();
    ui->chShowSums->setChecked(p.showSideSummary);
    // Called by hand because setChecked does not raise clicked; this is what actually shows or
    // hides the side pane at start.
    on_chShowSums_clicked(p.showSideSummary);
    ui->ckbxAutoStart_UART->setChecked(p.autoStartSerial);
    ui->ckbxAutoStart_Remotes->setChecked(p.autoStartRelay);
    ui->ckbxAutoStartPushedOut->setChecked(p.autoStartPushOut);
    ui->chAutoSave->setChecked(m_app->console()->autoSave());
    ui->ckbxAutoStartPushedIn->setChecked(m_app->server()->settings().allowPUSHinConnections());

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
    // findText gives -1 when the stored text is not among the entries. The box then keeps the
    // form's own choice and is not set to an empty selection; the output style below is handled
    // the same way.
    const int access = ui->cBox_AVLaccessStyle->findText(avl.accessStyle);
    if (access >= 0)
        ui->cBox_AVLaccessStyle->setCurrentIndex(access);
    const int output = ui->cBox_AVLoutputStyle->findText(avl.outputStyle);
    if (output >= 0)
        ui->cBox_AVLoutputStyle->setCurrentIndex(output);
}

// Counterpart of loadWindowSettings. The window keys go to the given settings object, while the
// preferences, listener switches and AVL values are only copied into the application's structures
// through references; writing those out is not done here. It reads the widgets, so it must run
// before the form is deleted.
void MainWindow::saveWindowSettings(QSettings *s)
{
    s->beginGroup(QStringLiteral("Mainwindow"));
    s->setValue(QStringLiteral("geometry"), saveGeometry());
    s->setValue(QStringLiteral("sideViewSplitter"), ui->splitterLogAndSideView->saveState());
    // A viewer still open at exit keeps where it stands now; a hidden one
    // keeps where it stood when it was closed.
    if (m_rtcmViewer && m_rtcmViewer->isVisible())
        rtcm3ViewerGeometry = m_rtcmViewer->saveGeometry();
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
    // Without a console view, as in headless mode, the threshold already in the preferences is
    // kept.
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

// Brings each service's tab to the front as that service starts. The titles must equal the form's
// tab captions exactly, including the line breaks and the blank before some of them; otherwise
// showTabByTitle finds nothing and the current tab stays.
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
        // The caption names what the next click will do: with auto start on, the streams are being
        // started, so the button offers to stop them.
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
        // The relay summary replaces the label's text only if relay slots are in use; with none,
        // the label is left as it is.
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

// Lets code close a question that is waiting for the operator. Rejecting counts as neither Yes nor
// the backup button, so closeEvent ignores the close, unless a termination is pending, in which
// case it goes on. Returns false when no question is open.
bool MainWindow::answerOpenQuestion()
{
    if (!m_confirmBox)
        return false;
    m_confirmBox->reject();
    return true;
}

// Clears the flag first because close runs closeEvent before it returns. The result is false if
// the event was ignored, which happens while a shutdown is already under way.
bool MainWindow::closeWithoutAsking()
{
    m_askBeforeClose = false;
    return close();
}

// ---- views ----------------------------------------------------------

void MainWindow::createConsoleView(int threshold)
{
    // Builds the view at most once, and not without a console and a server. The two adapters are
    // made first because the view is given plain pointers to them; they are owned here and must
    // outlive it, an order releaseViews keeps when it takes things down.
    Console *console = m_app->console();
    TheServer *server = m_app->server();
    if (m_consoleView || !console || !server)
        return;
    m_consoleHost.reset(new ServerConsoleHost(server, m_app->ipList(), m_app->startTimeUtc()));
    m_consoleStreams.reset(new ConsoleCasterTable(server->casterTable()));
    m_consoleView = new ConsoleView(console, this);
    m_consoleView->setUp(m_consoleHost.get(), m_consoleStreams.get(), ui->textLog, ui->statusBar, ui->tbtPause,
                         ui->txtClientSummary, ui->txtDataSourceSummary, ui->lb_BanEventSummary, threshold);
    m_consoleView->setHideCommands(ui->chHideCMDs->isChecked());
    connectDocViewer();
}

// Takes everything down in the order of dependence: first the callbacks others hold are cleared,
// then the objects behind them are deleted, and the console view goes before the adapters it uses.
// Each step tolerates an object that was never made or is already gone, so a second call does no
// harm.
void MainWindow::releaseViews()
{
    if (m_app && m_app->certificates())
        m_app->certificates()->setAsker(nullptr);
    m_certAsker.reset();
    if (m_app && m_app->server())
        m_app->server()->streamHost().setGgaDisplayFactory(nullptr);
    NavChart::displayFactory() = nullptr;
    // The AVL server has to let go of the table before the table is deleted on the next step.
    if (m_app && m_app->avlServer())
        m_app->avlServer()->setTable(nullptr);
    m_avlTable.reset();
    m_customerWindows.reset();
    delete m_usersDialog.data();
    // The view detaches itself from the console; its adapters go after it.
    delete m_consoleView.data();
    // The host outlives the document viewer by two steps, so it must forget the viewer first.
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

// The accounts window is made on first use and reused after that, so its state survives being
// closed. Raising and activating it brings it forward when it is already open behind another
// window. Nothing opens while the program is quitting, since the stores are about to go.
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

// The first listener's address is offered to the dialog as text without padding. The IP guard is
// handed over after the slot's set-up and before the dialog runs, so it is in place while the
// operator works in it.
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
    // The selector box takes over from the separate table buttons, so the button for all tables is
    // hidden and the box shown in its place.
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
    // The drop-down list is given about 8 px per character of the longest name, and at least 40
    // px: a 12-character name gives 96 px, a 4-character one would give 32 and so gets 40.
    setChoices(entries, QStringLiteral("QComboBox QAbstractItemView {min-width: %1px;}").arg(qMax(40, 8 * longest)));
    ui->cbShowCasterTables->setCurrentIndex(0);
}

// Texts for the time before any service reports; refreshStatusLabels, showStatusTexts and the
// final start-up stage overwrite several of them later.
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

// Reached from the check box and also directly from loadWindowSettings. The name follows Qt's
// on_object_signal pattern, by which setupUi connects slots, so it has to stay in step with the
// check box's object name. During the first 50 seconds of the caster's run, or without a caster
// control, the change is made without a console message.
void MainWindow::on_chShowSums_clicked(bool checked)
{
    // Not while the settings are being loaded at start.
    if (m_app->casterControl() && m_app->casterControl()->runClockMs() > 50000)
        log(checked ? QStringLiteral("A summary of connection events will be shown at right.")
                    : QStringLiteral("The summary of connections will no longer be shown."),
            6);
    if (m_consoleView)
        m_consoleView->setShowSummaries(checked);
    // The splitter's second widget is the side view; the check covers a splitter with fewer
    // children.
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

// Plays the start-up messages on the splash screen and blocks for 300 + 350 + 750 + 150 = 1550 ms
// in total. The last message has no wait of its own and stays up until the caller removes the
// splash. A centreX of 0 leaves the splash where it is; otherwise the given point becomes its
// centre.
void MainWindow::showSplashSequence(QSplashScreen *splash, int centreX, int centreY)
{
    const QPixmap picture(QStringLiteral(":/pics/resources/pics/vesk3-splash-360x460.png"));
    if (!picture.isNull())
        splash->setPixmap(picture);
    // Changing window flags hides a window that is already visible, so this has to come before
    // show.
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
        // Paints the new message at once, as the caller is still busy starting up and may not
        // return to the event loop for a while.
        QCoreApplication::processEvents();
        if (step.wait > 0)
            waitMsecs(step.wait);
    }
}

// Selects the first tab whose caption equals the text exactly and returns its index, or -1 for an
// empty text or no match, leaving the current tab alone. Tabs removed by finishFormSetup are
// therefore not found.
int MainWindow::showTabByTitle(const QString &text)
{
    if (text.isEmpty())
        return -1;
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        if (ui->tabWidget->tabText(i) == text) {
            ui->tabWidget->setCurrentIndex(i);
            ui->tabWidget->update();
            // Lets the new page paint during a long start. It can also deliver other pending
            // events for up to 50 ms, so callers must expect slots to run inside this call.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            return i;
        }
    }
    return -1;
}

// ---- closing --------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A close that arrives while the shutdown is running is dropped, so that shutDown is not
    // entered a second time.
    if (m_app->isShuttingDown()) {
        event->ignore();
        return;
    }
    // The question is skipped when the program is already quitting, when closing without asking
    // was requested, and in headless mode, where nobody could answer it.
    if (!m_app->isQuitting() && m_askBeforeClose && !m_app->options().headless) {
        QString text = QStringLiteral("Would you like to close the <font color=blue><b>VESK</b></font> application?<br><br>Currently,<br>");
        if (CasterControl *control = m_app->casterControl()) {
            const UsageCounters c = control->usage();
            // As the status page counts them: the streams served, and the
            // rovers without the bases that push in.
            text += QStringLiteral("&nbsp;&nbsp;there are <b>%L1</b> active Base Stations.<br>").arg(c.servedStreams);
            text += QStringLiteral("&nbsp;&nbsp;there are <b>%L1</b> active Users.<br>").arg(c.users);
        }
        QMessageBox box(QMessageBox::Question, QStringLiteral("Exit VESK Caster?"), text,
                        QMessageBox::Yes | QMessageBox::No);
        box.setTextFormat(Qt::RichText);
        box.setDefaultButton(QMessageBox::No);
        QPushButton *backUp = box.addButton(QStringLiteral("Back-Up First"), QMessageBox::AcceptRole);
        backUp->setToolTip(QStringLiteral("Create a backup of all key settings before quitting."));
        // Makes the box reachable for answerOpenQuestion while exec blocks. It lives on the stack,
        // so the pointer must be cleared as soon as exec returns.
        m_confirmBox = &box;
        box.exec();
        m_confirmBox = nullptr;
        // A termination request that came in while the question was open outranks the answer: the
        // close goes ahead whatever was pressed, and it will not be asked about again.
        if (m_app->terminationPending()) {
            m_askBeforeClose = false;
        } else if (box.clickedButton() == backUp) {
            // With a backup started, this close is refused and closeAfterBackup issues a new one
            // later. If none could be started, control falls through to the shutdown below, so the
            // choice still ends the program.
            if (backUpThenClose()) {
                event->ignore();
                return;
            }
        } else if (box.clickedButton() != box.button(QMessageBox::Yes)) {
            event->ignore();
            return;
        }
    }
    // Reached after a Yes, a failed backup, a pending termination or when no question was due. The
    // shutdown is called while the window still exists.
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
    // The three flags form the state closeAfterBackup checks. They are reset before the signal and
    // the timer are connected, so neither can meet values left from an earlier attempt.
    m_backupBeforeClose = true;
    m_backupRunEnded = false;
    m_backupWaitOver = false;
    connect(backups, &BackUpServices::runFinished, this, [this]() {
        m_backupRunEnded = true;
        closeAfterBackup();
    });
    // Upper limit of 120000 ms, the two minutes, counted from the start of the backup. It also
    // covers a run whose end is never reported. If the window has gone by then, the timer is
    // dropped along with its context object.
    QTimer::singleShot(120000, this, [this]() {
        m_backupWaitOver = true;
        closeAfterBackup();
    });
    return true;
}

// Called by the end of the run, by the time limit and by its own short timer; it acts when a
// backup close is pending and one of the first two has happened.
void MainWindow::closeAfterBackup()
{
    if (!m_backupBeforeClose || !(m_backupRunEnded || m_backupWaitOver))
        return;
    const MailClient *mail = m_app->mailClient();
    // While mail is still queued and time remains, it looks again in 200 ms. If the run ends after
    // 30 seconds with two mails waiting, it polls until the queue is empty or the 120 seconds are
    // over, and then closes in either case.
    if (!m_backupWaitOver && mail && mail->sender() && mail->sender()->queueLength() > 0) {
        QTimer::singleShot(200, this, &MainWindow::closeAfterBackup);
        return;
    }
    // Clearing this first turns any later timer call into a no-op. The question is switched off
    // too, so the close below goes straight to the shutdown.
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
        // Delivers the pending layout requests now; otherwise sizeHint could still report sizes
        // from before the live texts were set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Takes the larger of each dimension. For a window of 1150 by 800 and a hint of 1300 by
        // 760 this gives 1300 by 800; an available screen area of 1280 by 752 then limits it to
        // 1264 by 704.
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
    // Runs once and only with a server. The splitter, the layout and the button connections below
    // must not be made twice: a second pass would connect each IP map button again and open its
    // dialog twice.
    if (m_formSetUp || !server)
        return;
    m_formSetUp = true;
    // Stays set while the controls below are being filled and is cleared at the very end, so that
    // code reacting to them can tell set-up from an operator's change.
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
    // From here the server may call this window for its display and table choices. Both
    // registrations are withdrawn in the destructor.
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

    // The five stream tables share one set-up call through their base class, with the verbose
    // state read from the server above.
    for (StreamTable *t : std::initializer_list<StreamTable *>{
             ui->pushedInStreamTableWidget, ui->relayStreamTableWidget, ui->serialStreamTableWidget,
             ui->pushedOutStreamTableWidget, ui->tppipTableWidget})
        t->init(server, m_app->console(), m_verbose);

    ui->ckbxAutoStartPushedIn->setChecked(server->settings().allowPUSHinConnections());
    ui->ckbxStartPushedInAsLog->setChecked(s->getSwitch(QStringLiteral("Pushed"), QStringLiteral("startAsLogging"), false));
    ui->ckbxAutoSortPushInSlots->setChecked(server->settings().autosortPUSHinConnections());
    ui->ckbxStartPushedInAsParsed->setChecked(server->settings().parsePUSHinConnections());

    server->settings().setAutoReParsingList(listSettingItems(s->getMisc(QStringLiteral("autoReParsingList"), QString())));

    // A remembered switch goes to two places, the check box and the server's settings, because
    // setting the box from code does not run a click handler. The client data and nearest verbose
    // boxes are instead started unchecked each time.
    const bool connectionDetails = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("showClientConnectionDetails"), false);
    ui->chkBx_ShowClientConnections->setChecked(connectionDetails);
    server->settings().setShowClientConnectionDetails(connectionDetails);
    ui->chkBx_ShowClientData->setChecked(false);
    ui->chkBx_LooseNMEAchecking->setChecked(s->getSwitch(QStringLiteral("Misc"), QStringLiteral("allowLooseNMEA_GGA"), false));
    const bool apiDetails = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("showClientApiDetails"), false);
    ui->chkBx_ShowClientCommands->setChecked(apiDetails);
    server->settings().setShowClientApiDetails(apiDetails);

    ui->ckbxShowPushOutConnection->setChecked(s->getSwitch(QStringLiteral("Pushed-Out"), QStringLiteral("showPushedOutConnections"), true));

    ui->cbNearestVerbose->setChecked(false);
    ui->cbNearestAutoStart->setChecked(s->getSwitch(QStringLiteral("Nearest"), QStringLiteral("autoStart"), true));
    ui->ckbxAutoStartTcpIp->setChecked(s->getSwitch(QStringLiteral("RawTcp"), QStringLiteral("autoStart"), true));

    // The public-caster advice is offered only where such a caster is set.
    ui->btKORVIDsetUp->setVisible(!s->getMisc(QStringLiteral("publicCasterHost"), QString()).toString().isEmpty());

    QString version = QLatin1String(kVersion);
    // A version such as 5.20.00 is shown as 5.20, while 5.20.03 stays whole.
    if (version.endsWith(QLatin1String(".00")))
        version.chop(3);
    setWindowTitle(QStringLiteral("veskNTRIP  (%1)").arg(version));
    // Removing a tab takes its page out of the strip without deleting it, so the form's pointers
    // to widgets on that page stay valid. Some tabs go in any case; the UDP and debug ones stay
    // when their switch is on.
    removeTabByText(QStringLiteral("RTK Position\nSolver"));
    removeTabByText(QStringLiteral("Reverse \nRTK"));
    if (!s->getSwitch(QStringLiteral("Misc"), QStringLiteral("UDP_Allowed"), false))
        removeTabByText(QStringLiteral("UDP\nSender"));
    removeTabByText(QStringLiteral("DSRC \nStreams"));
    if (!s->getSwitch(QStringLiteral("Misc"), QStringLiteral("DEBUG"), false))
        removeTabByText(QStringLiteral("Debug"));

    fillSortCombo(ui->cbSortRelaySlots);
    fillSortCombo(ui->cbSortSerialSlots);
    fillSortCombo(ui->cbSortPushInSlots);
    fillSortCombo(ui->cbSortPushOutSlots);
    fillSortCombo(ui->cbSortRawTCPSlots);
    fillPushInReportCombo(ui->cbPushInReports);
    // Entry 12 is "Sort by Port Used", the last of the thirteen. It is left in place for the raw
    // TCP list alone.
    for (QComboBox *box : {ui->cbSortRelaySlots, ui->cbSortSerialSlots, ui->cbSortPushInSlots, ui->cbSortPushOutSlots})
        box->removeItem(12);
    // The serial list keeps the other lists' indexes for the entries it has.
    for (int i : {2, 3}) {
        // Replaces the connection state and connection percent entries with a placeholder at the
        // same position, so that index 4, for example, still means sorting by up time in this list
        // as in the others.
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

// The position of an entry is its meaning: finishFormSetup removes and replaces entries by index,
// so a new one inserted in the middle would shift those that follow. The box is cleared first, so
// filling it again does not duplicate anything. A null box is ignored.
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

// The "---" lines at 1 and 5 are ordinary entries, not separators, so they can be selected and
// they count in the indexes. Changing the list's order changes what an index stands for.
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
    // The styling below applies when the system's readable name contains Ubuntu; on Windows and
    // other systems the method returns here and the native look stays.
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

// Removes the first tab with exactly this caption and stops there, since the indexes after it
// shift by one. An unknown caption changes nothing.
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
    // An empty text means there is nothing new to say, so the message already showing is kept.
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

// Shows the texts prepared by the server. The tab strip's least height follows its pages' needs
// but never drops below 240 px: a need of 310 gives 310, one of 180 gives 240. It is worked out
// after the first labels are set, so their new size counts. With fewer than four listener labels
// the remaining panels keep their text, and labels beyond the fourth are not shown.
void MainWindow::showStatusTexts(const QString &casterLabel, const QStringList &listenerLabels,
                                 const QString &connectionsLabel)
{
    ui->casterStatus->setText(casterLabel);
    ui->clientStatus->setText(connectionsLabel);
    // The tab strip keeps the height its pages need for texts like these
    // (the console below gives it up), so no line of them is cut.
    ui->tabWidget->setMinimumHeight(qMax(240, ui->tabWidget->minimumSizeHint().height()));
    // The window has a panel for each of the first four listeners.
    QLabel *panels[] = {ui->lbcasterStatus_1, ui->lbcasterStatus_2, ui->lbcasterStatus_3, ui->lbcasterStatus_4};
    for (int i = 0; i < 4 && i < listenerLabels.size(); ++i)
        panels[i]->setText(listenerLabels.at(i));
}

void MainWindow::showListenerActivity(const QVector<ListenerActivity> &listeners)
{
    // The readings are stamped from a monotonic clock, so a change of the system time cannot make
    // the chart jump. A clock given in the options takes precedence over the shared one.
    const qint64 now = m_app->options().clock ? m_app->options().clock->monotonicMs() : Clock::instance()->monotonicMs();
    for (int i = 0; i < 4 && i < listeners.size(); ++i)
        m_listenerCharts[i]->addReading(now, listeners.at(i).listening, quint64(listeners.at(i).bytesSent),
                                        listeners.at(i).clients);
}

// A count of 0 or less leaves the caption alone. For 1234 the third line reads "To date: 1,234" in
// an English locale, since the L in the placeholder groups the digits.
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

// Clearing the box loses the selection, and Qt selects the first entry again when the new ones are
// added. A caller that wants another entry has to set it afterwards, as fillCasterTableSelector
// does explicitly for the first.
void MainWindow::setChoices(const QStringList &entries, const QString &styleSheet)
{
    ui->cbShowCasterTables->clear();
    ui->cbShowCasterTables->addItems(entries);
    ui->cbShowCasterTables->setStyleSheet(styleSheet);
}

// ---- connection protection ------------------------------------------------------------

void MainWindow::showBlockedIpsReport()
{
    // The "Banned IPs" report, in the document viewer.
    runReport(43);
}

// Needs the IP list, while the server settings may be missing and are then passed as null. The
// callback lets the dialog open the same banned addresses report as showBlockedIpsReport, through
// the same report number.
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

// Joins four reports into one console entry, so they stay together and cannot be mixed with other
// log lines.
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
    // Stands before the headless check on purpose, so the tool tips are initialised with or
    // without an operator; the viewer itself is made only with one.
    toolTips::instance()->init(server->isVerbose(), m_app->console(), server);
    if (m_app->options().headless)
        return;
    // Made once and kept hidden. Its geometry is restored from the bytes loadWindowSettings read,
    // or left at the default when nothing was stored.
    m_rtcmViewer = new Rtcm3Viewer(this);
    m_rtcmViewer->init(server, m_app->console(), server->isVerbose());
    if (!rtcm3ViewerGeometry.isEmpty())
        m_rtcmViewer->restoreGeometry(rtcm3ViewerGeometry);
    m_rtcmViewer->hide();
    server->setRtcmViewer(m_rtcmViewer);
    // A closed or paused tab ends its stream's forwarding.
    const auto stopForwarding = [this](const QString &name) {
        // The server and the stream are looked up by name at the time of the signal, because a
        // stream may have been removed while its tab was still open. An unknown name is ignored.
        TheServer *s = m_app->server();
        if (ProcessStream *stream = s ? s->findProcessStreamByName(name) : nullptr)
            stream->dataLog().setShowInRtcmViewer(false);
    };
    connect(m_rtcmViewer, &Rtcm3Viewer::tabClosed, this, stopForwarding);
    connect(m_rtcmViewer, &Rtcm3Viewer::tabPaused, this, stopForwarding);
    // Records the place the viewer had when it was closed, which saveWindowSettings writes for a
    // viewer that is hidden at exit.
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
    // The table belongs to the form and is only borrowed here. The pointer being set also marks
    // this method as done, so a second call returns early.
    m_nearTable = ui->nearestTableWidget;
    m_nearTable->init(server, m_app->console(), server->isVerbose());
    // A station's map opens in the document viewer, made on first use.
    m_nearTable->setStationMapShower([this](const QString &name, double latitude, double longitude, int zoom) {
        // Makes sure a document viewer exists before the map is requested; the check that follows
        // covers the case in which none could be made.
        connectDocViewer();
        if (m_docViewer)
            m_docViewer->showStationMap(name, latitude, longitude, zoom);
    });
}
