#include "ui/docviewerhost.h"

#include "caster/casterlisteners.h"
#include "caster/clientregistry.h"
#include "caster/serveraccountshost.h"
#include "caster/servertablehost.h"
#include "caster/statusreports.h"
#include "caster/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "mail/mailclient.h"
#include "protection/ipreports.h"
#include "services/casterapp.h"
#include "web/mapsettings.h"
#include "web/reports.h"

#include <QDir>
#include <QWidget>

// ---- reports -------------------------------------------------------------------

ViewerReportBuilder::ViewerReportBuilder(CasterApp *app) : m_app(app) {}

QStringList ViewerReportBuilder::knownReports()
{
    return {QStringLiteral("clients"),       QStringLiteral("clients-by-nmea_state"), QStringLiteral("clients-by-agent"),
            QStringLiteral("near"),          QStringLiteral("offline_rpt"),           QStringLiteral("process_report"),
            QStringLiteral("ip_ban_report"), QStringLiteral("ip usage report"),       QStringLiteral("ip_list"),
            QStringLiteral("ip_entry"),      QStringLiteral("offline")};
}

QString ViewerReportBuilder::pagesPath() const
{
    TheServer *server = m_app ? m_app->server() : nullptr;
    return server ? server->accountsHost().reportPagesPath()
                  : QDir::cleanPath(DataFolder::filePath(QStringLiteral("VESKpages")));
}

QString ViewerReportBuilder::wrapPage(const QString &title, const QString &body) const
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head><body>"
                          "<h2>%1</h2>%2</body></html>")
        .arg(title.toHtmlEscaped(), body);
}

QString ViewerReportBuilder::reportBody(const QString &name, QString *title) const
{
    TheServer *server = m_app ? m_app->server() : nullptr;
    IpReports *ip = m_app ? m_app->ipReports() : nullptr;
    const QString key = name.toLower();
    *title = name;
    if (key == QLatin1String("offline")) {
        *title = QStringLiteral("Offline");
        return QStringLiteral("<p>The Caster is currently offline, no web pages can be served.</p>");
    }
    if (!server)
        return QString();
    StatusReports::LinkContext link;
    if (key == QLatin1String("clients"))
        return server->reports().connectionSummaryHtml(link, QString());
    if (key == QLatin1String("clients-by-nmea_state"))
        return server->reports().nmeaUsersSummaryHtml(link);
    if (key == QLatin1String("clients-by-agent"))
        return server->reports().agentsSummaryHtml();
    if (key == QLatin1String("near"))
        return server->reports().nearUsersSummaryHtml();
    if (key == QLatin1String("offline_rpt"))
        return server->reports().offlineStreamsReportHtml();
    if (key == QLatin1String("process_report") && m_app->webReports())
        return m_app->webReports()->processPage(true);
    if (!ip)
        return QString();
    if (key == QLatin1String("ip_ban_report"))
        return ip->bannedListReport(true, true, true, true, false, false, QString());
    if (key == QLatin1String("ip usage report") || key == QLatin1String("ip_list"))
        return ip->ipUseReport(false, QString(), true, false, QString(), false);
    if (key == QLatin1String("ip_entry")) {
        *title = m_item.isEmpty() ? name : m_item;
        return ip->ipUseReport(true, m_item, true, true, QString(), false);
    }
    return QString();
}

QString ViewerReportBuilder::buildReport(const QString &name, int flags)
{
    Q_UNUSED(flags)
    QString title;
    const QString body = reportBody(name, &title);
    Console *console = m_app ? m_app->console() : nullptr;
    if (body.isEmpty()) {
        if (console)
            console->addEntry(QStringLiteral("RPT"), QStringLiteral("RPT"),
                              QStringLiteral("The report <b>%1</b> is not available in this version.")
                                  .arg(name.toHtmlEscaped()),
                              false, 4, 0);
        return QString();
    }
    const QString path = DocViewer::pathInFolder(pagesPath(), DocViewer::safeFileNamePart(name) + QStringLiteral(".html"));
    QString error;
    if (!DocViewer::writeReportFile(path, wrapPage(title, body), &error)) {
        if (console)
            console->addEntry(QStringLiteral("RPT"), QStringLiteral("RPT"),
                              QStringLiteral("<font color=red><b>ERROR:</b></font> The report <b>%1</b> could not be "
                                             "written: %2")
                                  .arg(name.toHtmlEscaped(), error.toHtmlEscaped()),
                              false, 2, 0);
        return QString();
    }
    return path;
}

// ---- host -----------------------------------------------------------------------

DocViewerHost::DocViewerHost(CasterApp *app, QWidget *mainWindow)
    : m_app(app), m_mainWindow(mainWindow), m_reports(app)
{
    TheServer *server = app ? app->server() : nullptr;
    ReportRunner run;
    run.console = app ? app->console() : nullptr;
    run.reports = &m_reports;
    run.viewer = [this]() -> ReportViewer * { return viewer(true) ? this : nullptr; };
    run.writeConnectionsLog = [server](const QString &text) {
        if (server)
            server->writeConnectionsLog(text);
    };
    run.casterBaseUrl = [app]() {
        return app && app->webReports() ? app->webReports()->links().casterBaseUrl(false, -1, 0)
                                        : QStringLiteral("http://:0");
    };
    run.pagesPath = [this]() { return m_reports.pagesPath(); };
    run.wrapPage = [this](const QString &title, const QString &body) { return m_reports.wrapPage(title, body); };
    run.users = server ? server->stores().userAccounts() : nullptr;
    run.customers = server ? server->stores().customers() : nullptr;
    run.ipList = app ? app->ipList() : nullptr;
    run.dialogParent = mainWindow;
    m_menus.init(run);

    m_services.console = run.console;
    m_services.reports = &m_reports;
    m_services.reportMenus = &m_menus;
    m_services.isQuitting = [app]() { return !app || app->isQuitting() || (app->server() && app->server()->isQuitting()); };
    m_services.pagesPath = run.pagesPath;
    m_services.knownReports = ViewerReportBuilder::knownReports();
    m_services.casterOrigins = [server]() {
        QStringList origins;
        if (!server)
            return origins;
        for (int i = 0; i < CasterListeners::kCount; ++i) {
            if (!server->isCasterListening(i))
                continue;
            const QString port = server->listeners().boundPortText(i);
            origins << QStringLiteral("http://%1:%2").arg(server->casterAddress(i, 0), port)
                    << QStringLiteral("https://%1:%2").arg(server->casterAddress(i, 0), port);
        }
        return origins;
    };
    m_services.mapData = [app](bool withIps) { return DocViewer::collectMapData(app, withIps); };
    m_services.clientCount = [server]() { return server ? server->clients().clientCount(-1) : 0; };
    m_services.mapSettings = [server]() {
        DocViewer::MapPageSettings s;
        if (server)
            s.helpSiteUrl = server->webSettings().helpSiteUrl();
        if (const MapSettings *maps = server ? server->mapSetupDialog() : nullptr) {
            s.keyParam = maps->googleScriptKeyQuery();
            s.useFixedRevision = maps->useGoogleApiRev();
            s.revision = maps->getGoogleApiRev();
        }
        return s;
    };
    m_services.templateDir = DataFolder::filePath(QStringLiteral("map"));
    m_services.recordPageFiles = [server](const DocViewer::StartPageFiles &files) {
        if (!server)
            return;
        if (!files.baseMap.isEmpty())
            server->setBaseMapFile(files.baseMap);
        if (!files.userMap.isEmpty())
            server->setUserMapFile(files.userMap);
        if (!files.baseUsersMap.isEmpty())
            server->setBaseUsersMapFile(files.baseUsersMap);
        if (!files.loginPage.isEmpty())
            server->setLoginPageFile(files.loginPage);
    };
    m_services.sendMail = [app](const QString &address, const QString &name, const QString &subject,
                                const QString &html, bool cc) {
        MailClient *mail = app ? app->mailClient() : nullptr;
        return mail && mail->sendMail(address, name, subject, html, true, cc);
    };
    m_services.operatorFooter = [server]() {
        if (!server)
            return QString();
        const ServerTableHost &op = server->tableHost();
        return QStringLiteral("eMail sent by <b>%1</b> [&lt;%2&gt;] for the <font color=blue><b>VESK</b></font> NTRIP "
                              "Caster at: %3 <br>Contact the operator at, Web: <a href=%4>%4</a> Phone: <b>%5</b><br>")
            .arg(op.operatorName().toHtmlEscaped(), op.operatorEmail().toHtmlEscaped(),
                 server->listeners().listenerAddressText(0).toHtmlEscaped(), op.operatorWebPage().toHtmlEscaped(),
                 op.operatorPhone().toHtmlEscaped());
    };
    m_services.operatorRecipient = [server]() {
        if (!server)
            return QString();
        return QStringLiteral("%1 %2").arg(server->tableHost().operatorName(), server->tableHost().operatorEmail());
    };
    if (server)
        server->setHelpViewer(this);
    // Changed map settings (loaded, restored, another script revision) write
    // the viewer's map pages afresh, when a viewer exists.
    if (MapSettings *maps = server ? server->mapSetupDialog() : nullptr)
        maps->setPagesStaleHandler([this]() {
            if (BrowserWindow *w = viewer(false))
                w->buildStartPage();
        });
}

DocViewerHost::~DocViewerHost()
{
    if (m_app && m_app->server() && m_app->server()->helpViewer() == this)
        m_app->server()->setHelpViewer(nullptr);
    if (MapSettings *maps = m_app && m_app->server() ? m_app->server()->mapSetupDialog() : nullptr)
        maps->setPagesStaleHandler(nullptr);
    delete m_viewer.data();
}

BrowserWindow *DocViewerHost::viewer(bool create)
{
    if (!m_viewer && create && !(m_services.isQuitting && m_services.isQuitting())) {
        // Built hidden; the request that made it shows it.
        m_viewer = new BrowserWindow(m_mainWindow.data(), m_services, Qt::Window);
        m_viewer->openStartPage();
        m_viewer->hide();
    }
    return m_viewer.data();
}

void DocViewerHost::showDocumentViewer(bool show)
{
    BrowserWindow *w = viewer(true);
    if (!w)
        return;
    if (!show) {
        w->hide();
        return;
    }
    if (w->tabCount() == 0)
        w->showPage(QStringLiteral("START"), QString());
    w->showPage(QStringLiteral("C_MAP"), QString());
    w->showWindow();
}

void DocViewerHost::showPage(const QString &name, const QString &text)
{
    if (BrowserWindow *w = viewer(true))
        w->showPage(name, text);
}

bool DocViewerHost::findPageTab(const QString &name, bool reload, bool openNew)
{
    BrowserWindow *w = viewer(true);
    return w && w->findPageTab(name, reload, openNew);
}

void DocViewerHost::loadUrl(const QString &url)
{
    if (BrowserWindow *w = viewer(true))
        w->loadUrl(url);
}

void DocViewerHost::showReportFile(const QString &name, const QString &path)
{
    if (BrowserWindow *w = viewer(true))
        w->showReportFile(name, path);
}

void DocViewerHost::openPage(const QString &title, const QUrl &url)
{
    if (BrowserWindow *w = viewer(true))
        w->openPage(title, url);
}

void DocViewerHost::refreshMapTab(const QString &title)
{
    // Never makes or shows the window.
    if (m_viewer)
        m_viewer->refreshMapTab(title);
}
