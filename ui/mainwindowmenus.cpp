// The menu bar: its menus and what the Edit, SetUp and Reports menus do,
// and the openers of the account, customer and e-mail dialogs.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "model/mountpt.h"
#include "protection/iplist.h"
#include "services/backupservices.h"
#include "services/updatefeed.h"
#include "streams/rtksolver.h"
#include "ui/consolefiltermenus.h"
#include "ui/consoleview.h"
#include "ui/customerlistdialog.h"
#include "ui/emailaddrdialog.h"
#include "ui/emailsetupdialog.h"
#include "ui/emailsysreportsdialog.h"
#include "ui/userseditdialog.h"
#include "web/reports.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

// ---- menus ------------------------------------------------------------

void MainWindow::buildMenuBar()
{
    // File, Misc and Help get their entries once, here. Edit, SetUp and Reports are only created,
    // and their handlers fill them again at each opening, so an entry added to those three here
    // would be lost at the first opening.
    QMenuBar *bar = menuBar();
    bar->show();

    // Each title has its Alt+letter access key, as on any desktop.
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("menuFile"));
    file->setToolTipsVisible(true);
    // Exit closes this window instead of quitting the application directly, so the window's close
    // event is handled first and can still refuse.
    connect(file->addAction(QStringLiteral("Exit")), &QAction::triggered, this, &QWidget::close);

    m_editMenu = bar->addMenu(QStringLiteral("&Edit"));
    m_editMenu->setObjectName(QStringLiteral("menuEdit"));
    // aboutToShow() comes before the menu is drawn, so what the handler fills in is seen in that
    // same opening. The SetUp and Reports menus work the same way.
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
    // addAction() returns the new entry, which is why the tool tip can be chained onto it. Tips in
    // a menu show only because setToolTipsVisible(true) was called on that menu.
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
    // The service may be missing; the title then says 24 hours. The text is put together once, so
    // a rate changed later shows only when m_autoBackupAction is given a new text.
    BackUpServices *service = m_app->backups();
    m_autoBackupAction = backup->addAction(
        QStringLiteral("Auto Back-Up, every %1").arg(service ? service->rateText() : QStringLiteral("24 hours")));
    m_autoBackupAction->setToolTip(QStringLiteral("Create an auto scheduled Back-Up of critical settings."));
    m_autoBackupAction->setCheckable(true);
    m_autoBackupAction->setChecked(true);
    // triggered() answers a user's choice, not setChecked(). Neither the initial check mark above
    // nor one set later by code runs toggleAutoBackup(), so code that changes the mark must also
    // change the setting itself.
    connect(m_autoBackupAction, &QAction::triggered, this, &MainWindow::toggleAutoBackup);
    m_sendBackupAction = backup->addAction(QStringLiteral("Send Back-Ups off site"));
    m_sendBackupAction->setToolTip(
        QStringLiteral("<nobr>Each Back-Up will be transmitted to the remote site(s) you select.<nobr><br><nobr>"
                       "Depending on your settings, this may use eMail, FTP, or secure Cloud.<nobr>"));
    m_sendBackupAction->setCheckable(true);
    m_sendBackupAction->setChecked(true);
    // As with the automatic back-up, only a user's choice reaches toggleSendBackup(); the initial
    // check mark does not.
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
    // The object name lets code find this entry, for example with findChild(), without depending
    // on its visible text.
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
    // m_filterMenus is the receiver here, so it must exist before the menu bar is built. With a
    // null receiver the entry would appear but do nothing.
    filters->addAction(QStringLiteral("Disable All Filters"), m_filterMenus, &ConsoleFilterMenus::removeAllLogFilters);
    filters->addSeparator();
    // The types, stream and verbosity menus are left empty here and kept in members, so that their
    // entries can be added separately.
    m_typesMenu = filters->addMenu(QStringLiteral("By Types"));
    m_typesMenu->setToolTipsVisible(true);
    // Stream names as tool tips would only repeat the entries.
    m_streamFilterMenu = filters->addMenu(QStringLiteral("By Stream"));
    m_verbosityMenu = misc->addMenu(QStringLiteral("Verbosity"));
    m_verbosityMenu->setToolTipsVisible(true);
    // The tool buttons show the very same menu objects as the Misc menu, so entries and check
    // marks agree in both places. setMenu() does not take ownership: the menus still belong to the
    // menu bar's tree, and deleting one would also empty its button. The three calls need the
    // menus created above and the widgets of the ui form.
    ui->tbtVerboseLevel->setMenu(m_verbosityMenu);
    ui->tbStreamTypes->setMenu(m_typesMenu);
    ui->tbStreams->setMenu(m_streamFilterMenu);

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("menuHelp"));
    help->setToolTipsVisible(true);
    help->addAction(QStringLiteral("About..."), this, &MainWindow::openAboutDialog)
        ->setToolTip(QStringLiteral("Display basic details about this copy of VESK"));
    // The lambda reads m_updateFeed at the click, not while the menu is built. The feed may
    // therefore be created after the menu bar, but it must exist before the entry can be chosen.
    QAction *update = help->addAction(QStringLiteral("Check for update..."), this, [this]() { m_updateFeed->checkWithUi(); });
    update->setToolTip(QStringLiteral("Check the configured update page or feed for a newer edition of VESK."));
    update->setEnabled(true);
    help->addAction(QStringLiteral("Online Help"), this, &MainWindow::openOnlineHelp)
        ->setToolTip(QStringLiteral("Open web based help pages"));
    help->addSeparator();
}

// Rebuilds the Edit menu from nothing at each opening, so its entries match the state of that
// moment.
void MainWindow::onEditMenuTriggered()
{
    QMenu *m = m_editMenu;
    // clear() has to come before the first addAction(), or each opening would add another full set
    // below the last. It also deletes the menu's own actions, so no pointer to an entry may be
    // kept from one opening to the next.
    m->clear();
    m->setToolTipsVisible(true);
    // Cut here and Paste below are disabled and have no slot connected, so enabling them alone
    // would not make them work.
    m->addAction(QStringLiteral("Cut"))->setEnabled(false);
    // The console display's selection, as rich text, plain text or HTML.
    const char *const copies[] = {"Copy", "Copy, as Plain Text", "Copy, as HTML"};
    // The position in copies is also the mode given to copySelection(): 0 for rich text, 1 for
    // plain text, 2 for HTML. Reordering the titles would change what each entry copies. The
    // lambda takes mode by value, since the loop variable is gone by the time of a click.
    for (int mode = 0; mode < 3; ++mode)
        m->addAction(QLatin1String(copies[mode]), this, [this, mode]() {
            // The view is tested at the click, so without a console view the entry does nothing.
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
    // QMenu hides a separator that ends a menu, so this one shows only if an entry is added after
    // it.
    m->addSeparator();
}

// Rebuilds the SetUp menu at each opening: wizards for new streams first, then users and
// customers, the IP Ban submenu, and the map and caster settings.
void MainWindow::onSetupMenuTriggered()
{
    QMenu *m = m_setupMenu;
    // The old IP Ban submenu goes with its entries, so refills never pile up.
    m->clear();
    // Deleting a null pointer is harmless, so the first opening works as long as m_ipBanMenu
    // starts as null. From here until the new submenu is made below, the member must not be used.
    delete m_ipBanMenu;
    m->setToolTipsVisible(true);
    m->addAction(QStringLiteral("Add a Serial Stream"), this, &MainWindow::openSerialConfigurationWizard)
        ->setObjectName(QStringLiteral("actionNewSerialWizard"));
    m->addAction(QStringLiteral("Add a Relayed Stream"), this, &MainWindow::openRelayedConfigurationWizard)
        ->setObjectName(QStringLiteral("actionNewRelayWizard"));
    m->addAction(QStringLiteral("Add a PUSH-In Stream"), this, &MainWindow::openPushInConfigurationWizard)
        ->setObjectName(QStringLiteral("actionNewPushIn"));
    // The lambda fixes the argument to false. Connected directly, the method could be handed the
    // checked flag that triggered() carries.
    m->addAction(QStringLiteral("Add a PUSH-Out Stream"), this, [this] { openNewPushOutStream(false); })
        ->setObjectName(QStringLiteral("actionNewPushOut"));
    m->addAction(QStringLiteral("Add a NEARest Stream"), this, &MainWindow::openNearConfigurationWizard)
        ->setObjectName(QStringLiteral("actionNewNearest"));
    // The raw TCP/IP page is brought up first and the new slot is opened after it. The title is
    // passed with its line break inside, so a change of the tab's label has to be followed here.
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
    // These tips are rich text: the nobr tags keep a line from wrapping, and the br tags set the
    // breaks by hand.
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
    // Character 8209 in this tip is a non-breaking hyphen, which keeps the two halves of the word
    // on one line.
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
    // Made anew at each opening and kept in the member, so that the next opening can delete it.
    m_ipBanMenu = m->addMenu(QStringLiteral("IP Ban/Block Settings"));
    m_ipBanMenu->setToolTipsVisible(true);
    // A submenu appears in its parent through its menuAction(), so the tip for the entry goes
    // there and not on the menu itself.
    m_ipBanMenu->menuAction()->setToolTip(
        QStringLiteral("Display IP Ban dialog to set control values that trigger blocking an IP for abuse."));
    // Adds one entry to the IP Ban submenu with its text, tip and object name. It uses m_ipBanMenu
    // at the time of the call, so it may be called only after the submenu is made. The slot is a
    // generic parameter because each lambda has a type of its own.
    const auto ban = [this](const QString &text, const QString &tip, const char *name, auto slot) {
        // The lambdas passed in take no parameter, so the checked flag of triggered() is dropped
        // and the called methods get just the arguments written below.
        QAction *a = m_ipBanMenu->addAction(text, this, slot);
        a->setToolTip(tip);
        a->setObjectName(QLatin1String(name));
    };
    // Three entries share openBanSettings() and differ only in its two flags: false and false for
    // the general values, true and false for mount points, false and true for user e-mails.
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

// Rebuilds the Reports menu at each opening. Submenus are created here in the order they are
// shown; the first four are then filled by fillReportSubmenus(), the map ones from the table
// below.
void MainWindow::onReportsMenuTriggered()
{
    QMenu *m = m_reportsMenu;
    // QMenu::clear() leaves submenus made with addMenu(title) alive; they go
    // here, so any number of openings keeps one set.
    const QList<QMenu *> old = m->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    // The list of old submenus must be taken before submenu() makes new ones, since new ones are
    // children of this menu too and would be deleted with the old.
    m->clear();
    // Only direct children are in the list: a deleted submenu takes its own nested menus with it,
    // so listing those as well would delete them twice.
    qDeleteAll(old);
    m->setToolTipsVisible(true);
    // Makes a submenu as a child of the Reports menu, which is how the next opening finds and
    // removes it. Submenus created some other way would have to be its direct children too.
    auto submenu = [m](const QString &title, const QString &toolTip) {
        QMenu *sub = m->addMenu(title);
        sub->setToolTipsVisible(true);
        // With an empty tip the entry keeps QAction's default, which is its own title.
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
    // All four submenus are already in place, so their order and the separators between them do
    // not depend on how they are filled. The pointers are good only until the next opening deletes
    // the menus.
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
    // One row for each map submenu: title and tip, the tips of its two entries, and the two
    // methods they call. The member pointers take no arguments, so a row needs the openMapView
    // methods and cannot name openBasesMap(), which expects a flag. The texts are read as Latin-1,
    // so other characters would come out wrong.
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
        // The second row, for example, gives Map View, Bases+Users: its Static Map calls
        // openMapView4a(), which passes false for refresh, and its Auto Refresh Map calls
        // openMapView4b(), which passes true.
        QMenu *sub = submenu(QLatin1String(map.title), QLatin1String(map.tip));
        // The connection copies the member pointer, so the entries go on working after the local
        // table is gone.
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
    // The accounts window is brought up first and the dialog is tested afterwards, because the
    // dialog may not exist before that call, or even after it. The form for a new user then opens
    // in that window.
    showAccountsWindow();
    if (m_usersDialog)
        m_usersDialog->showNew();
}

void MainWindow::openCustomerList()
{
    // Does nothing while the program is quitting, so that no window comes up during the shutdown.
    if (m_customerWindows && !m_app->isQuitting())
        m_customerWindows->show();
}

void MainWindow::openNewCustomer()
{
    // The same conditions as in openCustomerList(), tested here because show() is called directly.
    if (!m_customerWindows || m_app->isQuitting())
        return;
    // show() comes before window(), so the list is asked for only once it should be up. If there
    // is still no window, no form for a new customer opens.
    m_customerWindows->show();
    if (CustomerListDialog *list = m_customerWindows->window())
        list->showNew();
}

void MainWindow::openEmailPrefsDialog()
{
    // The dialog works on the application's mail client; without one, or while quitting, the menu
    // entry does nothing and writes no message.
    if (!m_app->isQuitting() && m_app->mailClient())
        openEmailSetupDialog(m_app->mailClient(), this, m_app->webReports());
}

void MainWindow::openEmailReportsDialog()
{
    // The alert engine is required, as the dialog is built on it. The tracker and the trip count
    // are added afterwards through setters.
    if (m_app->isQuitting() || !m_app->alertEngine())
        return;
    // The dialog lives on the stack and is gone when this method returns, so nothing may keep a
    // pointer to it.
    emailSysReportsDialog dialog(m_app->alertEngine(), m_app->systemReports(), this);
    dialog.setBaseTracker(m_app->baseTracker());
    // The IP list is optional: without it the dialog keeps the trip count it started with.
    if (m_app->ipList())
        dialog.setFirstTripCount(m_app->ipList()->getFirstTripCount(QString()));
    // exec() returns only after the dialog is closed, so everything it shows has to be set before
    // this call.
    dialog.exec();
}
