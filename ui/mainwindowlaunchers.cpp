// The main window's launchers that are not menu entries of their own: the
// buttons that open the users list, the IP ban settings, the recent IP
// reports and the document viewer; the "Caster SetUp" command; and the
// folder the chart viewers read.
#include "ui/mainwindow.h"

#include "ui_mainwindow.h"

#include "caster/server/serversettings.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/datafolder.h"
#include "protection/ipreports.h"
#include "services/shellsettings.h"
#include "ui/consoleview.h"
#include "ui/documentviewer.h"
#include "ui/docviewerhost.h"
#include "web/reports.h"

#include <QPushButton>

namespace {
// Below this many starts the operator is taken to the set-up help.
const int kNewInstallationStarts = 25;
} // namespace

QString MainWindow::chartDataFolder() const
{
    const QString setting = AppSettings::instance()->getLog(QStringLiteral("dataFilePath"), QString()).toString();
    QString folder = ShellSettings::dataFilePath(DataFolder::path(), setting);
    if (!folder.endsWith(QLatin1String("VESKlogs/")))
        folder += QStringLiteral("VESKlogs/");
    return folder;
}

void MainWindow::connectLaunchers()
{
    connect(ui->btViewConnectedClients, &QPushButton::clicked, this, &MainWindow::on_btViewConnectedClients_clicked,
            Qt::UniqueConnection);
    connect(ui->btListBannedIPs, &QPushButton::clicked, this, &MainWindow::on_btListBannedIPs_clicked,
            Qt::UniqueConnection);
    connect(ui->btListRecentIPs, &QPushButton::clicked, this, &MainWindow::on_btListRecentIPs_clicked,
            Qt::UniqueConnection);
    connect(ui->btShowDocViewer, &QPushButton::clicked, this, &MainWindow::on_btShowDocViewer_clicked,
            Qt::UniqueConnection);
    connectCasterTableViews();
    connectMapsAndHelp();
}

void MainWindow::on_btViewConnectedClients_clicked()
{
    openUsersListDialog();
}

void MainWindow::on_btListBannedIPs_clicked()
{
    // openBanSettings does nothing without the server's IP lists.
    openBanSettings(false, false);
}

void MainWindow::on_btListRecentIPs_clicked()
{
    IpReports *ipReports = m_app ? m_app->ipReports() : nullptr;
    if (ipReports)
        log(ipReports->ipUseReport(true, QString(), true, false, QString(), false), 4);
    // With no output text the page writes itself into the console.
    if (Reports *reports = m_app ? m_app->webReports() : nullptr)
        reports->userAgentsPage(true, true, nullptr);
    scrollConsoleToEnd();
}

void MainWindow::on_btShowDocViewer_clicked()
{
    showDocumentViewer();
}

void MainWindow::showDocumentViewer()
{
    connectDocViewer();
    if (!m_docViewer)
        return;
    if (DocumentViewer *viewer = m_docViewer->viewer(false)) {
        QWidget *w = viewer->viewerWindow();
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
        w->raise();
        return;
    }
    m_docViewer->showDocumentViewer(true);
}

void MainWindow::scrollConsoleToEnd()
{
    if (!m_consoleView)
        return;
    m_consoleView->scrollToNewest();
    m_consoleView->scrollSummariesToEnd();
}

void MainWindow::openCasterTab()
{
    showTabByTitle(QStringLiteral("Caster\nand Clients"));
    scrollConsoleToEnd();
    log(QStringLiteral("<b>Note:</b> Set the Caster IP and Port values on this tab; Press the <font "
                       "color=green><b>i</b></font> &nbsp; icon for additional help."),
        4);
    TheServer *server = m_app ? m_app->server() : nullptr;
    if (!server || server->settings().startCount() >= kNewInstallationStarts)
        return;
    // The viewer tab needs a display; the help page goes through the
    // server's one rule for help links (https site only, none when unset).
    if (!m_app->options().headless) {
        connectDocViewer();
        if (m_docViewer)
            m_docViewer->openHelpTab(QStringLiteral("Caster Setup"), QStringLiteral("/newusers/caster_setup.html"));
    }
    openHelpPage(QStringLiteral("/newusers/caster_setup.html"));
}
