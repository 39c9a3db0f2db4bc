// The windows the main window opens beside itself: About, the map settings,
// the stream tables and the reports and stream views they open, the
// Connected Users window, the charts, the log and event viewers and the
// document viewer with its report menus.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "caster/connection/aclient.h"
#include "caster/server/theserver.h"
#include "datafiles/runcounts.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "streams/processstream.h"
#include "ui/aboutdialog.h"
#include "ui/chartdialog.h"
#include "ui/cntsviewer.h"
#include "ui/docviewerhost.h"
#include "ui/eventviewer.h"
#include "ui/logviewer.h"
#include "ui/mapsetupdialog.h"
#include "ui/serverconsolehost.h"
#include "ui/streamtables.h"
#include "ui/userslistdialog.h"
#include "web/reports.h"
#include "web/userlocationpages.h"

#include <QMenu>
#include <QPushButton>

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
