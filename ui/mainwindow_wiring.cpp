// The main window's hand-over of the loaded settings to the server, and the
// views it makes when there is a display: the log view on the form's console
// widgets and the accounts window. Without a display neither exists and the
// caster runs the same.
#include "ui/mainwindow.h"

#include "caster/theserver.h"
#include "foundation/console.h"
#include "ui/consolecastertable.h"
#include "ui/consoleview.h"
#include "ui/serverconsolehost.h"
#include "ui/userseditdialog.h"
#include "ui_mainwindow.h"

// Copies the settings in m_prefs into the server one setter at a time, reads part of them back,
// and builds and tears down the console view, its two adapters and the accounts window. The two
// copying methods are mirror images over the fields they share, so a field the server can change
// has to appear in both. The views borrow raw pointers to the server, its caster table, the
// console and the account store, which must therefore outlive them; releaseViews takes the views
// down in the order this needs.
void MainWindow::handSettingsToServer()
{
    if (!server)
        return;
    const ShellSettings &p = m_prefs;
    server->setHomeLocation(p.homeCityState, p.homeCountry, p.homeLat, p.homeLon);
    server->setAcceptAllNMEA(p.acceptAllNMEA);
    server->setVesk2vesk(p.vesk2vesk);
    server->setDropNonNTRIP(p.dropNonNTRIP);
    server->setAllowBrowserCasterTblRequests(p.allowBrowserCasterTblRequests);
    server->setWarnOnSlotDelete(p.warnOnSlotDelete);
    server->setAutoEmailAnUsers(p.autoEmailAnUsers);
    server->setSupressNET(p.supressNET);
    server->setSlowRetryConnectRate(p.slowRetryConnectRate);
    server->setOperator(p.operatorName, p.operatorWebPage, p.operatorEmail, p.operatorPhone);
    server->setCasterRepliesGroup(p.casterRepliesGroup);
    server->setUseBrowserFriendlyTables(p.useBrowserFriendlyTables);
    server->setSendHTMLonBans(p.sendHTMLonBans);
    server->setDecorateCasterTable(p.decorateCasterTable);

    server->setWebSupportGroup(p.webSupportGroup);
    server->setWebShowStats(p.webShowStats);
    server->setWebShowStreamStats(p.webShowStreamStats);
    server->setWebShowProcessStats(p.webShowProcessStats);
    server->setWebMapPublicIPtoPrivateIP(p.webMapPublicIPtoPrivateIP);
    server->setUseHtmlTableReports(p.useTableFormats);
    server->setTruncateCasterTables(p.useTruncateTables);
    server->setEmailServicesGroup(p.emailServicesGroup);
    server->setEMailNewUsers(p.eMailNewUsers);
    server->setEMailWeeklyReports(p.eMailWeeklyReports);

    server->setLogAllClientData(p.logAllClientData);
    server->setLogNamedClientData(p.logNamedClientData);
    server->setLogClientDataInterval(p.logClientDataInterval);
}

// Settings missing from this list, such as the web support and email groups, keep the value
// m_prefs already holds.
void MainWindow::takeSettingsBack()
{
    // The threshold belongs to the view, not the server, so it is read before the server test and
    // is kept even with no server. This has to run before releaseViews, while the view still
    // exists.
    if (m_consoleView)
        m_prefs.logDisplayThreshold = m_consoleView->logThreshold();
    if (!server)
        return;
    ShellSettings &p = m_prefs;
    p.homeCityState = server->homeCityState();
    p.homeCountry = server->homeCountry();
    p.homeLat = server->homeLat();
    p.homeLon = server->homeLon();
    p.acceptAllNMEA = server->acceptAllNMEA();
    p.vesk2vesk = server->vesk2vesk();
    p.dropNonNTRIP = server->dropNonNTRIP();
    p.allowBrowserCasterTblRequests = server->allowBrowserCasterTblRequests();
    p.warnOnSlotDelete = server->warnOnSlotDelete();
    p.autoEmailAnUsers = server->autoEmailAnUsers();
    p.supressNET = server->supressNET();
    p.slowRetryConnectRate = server->slowRetryConnectRate();
    p.operatorName = server->operatorName();
    p.operatorWebPage = server->operatorWebPage();
    p.operatorEmail = server->operatorEmail();
    p.operatorPhone = server->operatorPhone();
    p.logAllClientData = server->logAllClientData();
    p.logNamedClientData = server->logNamedClientData();
    p.logClientDataInterval = server->logClientDataInterval();
}

void MainWindow::createConsoleView(int threshold)
{
    // A second call changes nothing: replacing the adapters under a living view would leave it
    // with dangling pointers.
    if (m_consoleView || !console || !server)
        return;
    m_consoleHost.reset(new ServerConsoleHost(server.get(), startTimeUtc));
    m_consoleStreams.reset(new ConsoleCasterTable(server->casterTable()));
    m_consoleView = new ConsoleView(console.get(), this);
    m_consoleView->setUp(m_consoleHost.get(), m_consoleStreams.get(), ui->textLog, ui->statusBar, ui->tbtPause,
                         ui->txtClientSummary, ui->txtDataSourceSummary, ui->lb_BanEventSummary, threshold);
    // The check box may already be ticked from the form, so its state is passed on once here.
    m_consoleView->setHideCommands(ui->chHideCMDs->isChecked());
}

// Both deletes accept a null pointer, so this also works when no view was ever made.
void MainWindow::releaseViews()
{
    delete m_usersDialog.data();
    // The view detaches itself from the console; its adapters go after it.
    delete m_consoleView.data();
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
    if (quitting || !server || !server->stores().userAccounts())
        return;
    // The window is made on first use and used again afterwards. The main window is passed as its
    // parent.
    if (!m_usersDialog)
        m_usersDialog = new UsersEditDialog(server->stores().userAccounts(), console.get(), this);
    m_usersDialog->show();
    // show() alone does not bring forward a window that is already open behind others; raise() and
    // activateWindow() do that.
    m_usersDialog->raise();
    m_usersDialog->activateWindow();
}
