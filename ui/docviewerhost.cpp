/*
 * Connects the document viewer window to the rest of the caster. The host's constructor packs the
 * caster's services into two sets of callbacks, one for the report menus and one for the viewer,
 * and registers the host with the server as its help viewer. Page requests then reach the host,
 * which gets the window through viewer(), building it on first need, and passes the call on.
 * Reports take a second path, through an adapter that checks the name, sets the item and runs the
 * generator. Many callbacks capture the host or the server pointer, so the destructor unhooks the
 * host before its members go.
 */
#include "ui/docviewerhost.h"

#include "ui/documentviewerloader.h"
#include "ui/mainwindow.h"

#include "caster/network/casterlisteners.h"
#include "caster/connection/clientregistry.h"
#include "caster/server/serveraccountshost.h"
#include "caster/server/servertablehost.h"
#include "caster/upkeep/statusreports.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/netaddress.h"
#include "foundation/validators.h"
#include "mail/mailclient.h"
#include "protection/ipreports.h"
#include "services/casterapp.h"
#include "web/mapsettings.h"
#include "web/reportgenerator.h"
#include "web/reportshtml.h"
#include "web/reports.h"
#include "ui/mainwindow.h"

#include <QDir>
#include <QFile>
#include <QWidget>

// ---- reports -------------------------------------------------------------------

ViewerReports::ViewerReports(std::function<Reports *()> reports, Console *console)
    : m_reports(std::move(reports)), m_console(console)
{
}

// Matches without regard to case but returns the generator's own spelling: if the table holds
// "Users", then "USERS" gives "Users". Entries without a build function are passed over, so an
// empty result means that the report can't be built, even if the table lists its name.
QString ViewerReports::reportName(const QString &name)
{
    for (const ReportGenerator::Report &r : ReportGenerator::reports()) {
        if (r.build && name.compare(r.name, Qt::CaseInsensitive) == 0)
            return r.name;
    }
    return QString();
}

// Lists the names in lower case, so a lookup in this list must lower its own name first. The
// filter is the same as in reportName(), so each name listed here also resolves there.
QStringList ViewerReports::knownReports()
{
    QStringList names;
    for (const ReportGenerator::Report &r : ReportGenerator::reports()) {
        if (r.build)
            names << r.name.toLower();
    }
    return names;
}

QString ViewerReports::pagesPath() const
{
    // The Reports object is asked for at each call and may be null; the fixed folder below the
    // data folder then stands in, so callers get a usable path either way.
    Reports *reports = m_reports ? m_reports() : nullptr;
    return reports ? reports->getPagesPath() : QDir::cleanPath(DataFolder::filePath(QStringLiteral("VESKpages")));
}

QString ViewerReports::wrapPage(const QString &title, const QString &body) const
{
    Reports *reports = m_reports ? m_reports() : nullptr;
    if (reports)
        return reports->wrapPage(title, body);
    // Only the title is escaped; the body goes in as HTML, so the caller must escape any plain
    // text in it. Passing both values in one arg() call matters: a "%1" or "%2" inside the title
    // or body is then left alone instead of being replaced in a second pass.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head><body>"
                          "<h2>%1</h2>%2</body></html>")
        .arg(title.toHtmlEscaped(), body);
}

// Returns the path of the written page, or an empty string when the name is unknown, no Reports
// object exists or the generator returns no path. The item must be set before the build, since it
// travels as state on the Reports object and not as an argument.
QString ViewerReports::buildReport(const QString &name, int flags)
{
    Q_UNUSED(flags)
    const QString known = reportName(name);
    Reports *reports = m_reports ? m_reports() : nullptr;
    if (known.isEmpty() || !reports) {
        if (m_console)
            m_console->addEntry(QStringLiteral("RPT"), QStringLiteral("RPT"),
                                QStringLiteral("The report <b>%1</b> is not available in this version.")
                                    .arg(name.toHtmlEscaped()),
                                false, 4, 0);
        return QString();
    }
    // Addresses travel padded ("010.000.000.089"); the generator reads
    // them plain, where a leading 0 would not mean octal.
    reports->setReportItem(isValidIpv4(m_item) ? unpadIpText(m_item) : m_item);
    const QString path = reports->buildReport(known, true, QString(), false, QString());
    // Report pages name users and addresses: readable by the operator only.
    if (!path.isEmpty())
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

// ---- host -----------------------------------------------------------------------

DocViewerHost::DocViewerHost(CasterApp *app, QWidget *mainWindow)
    : m_app(app),
      m_mainWindow(mainWindow),
      m_reports([app]() { return app ? app->webReports() : nullptr; }, app ? app->console() : nullptr)
{
    // Read once and captured by value in the callbacks below, so the app must already have its
    // server when the host is made. With a null server the callbacks still work and give empty or
    // zero results.
    TheServer *server = app ? app->server() : nullptr;
    ReportRunner run;
    run.console = app ? app->console() : nullptr;
    run.reports = &m_reports;
    // Hands out the host and not the window: viewer(true) makes sure that a window exists, and
    // later calls still go through the host's own null checks.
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
    // The review fills the text through the pointer; without a server the report stays empty and
    // no review runs.
    run.timeRestrictionsReport = [server](bool sendMail) {
        QString report;
        if (server)
            server->reports().reviewTimeRestrictedUsers(&report, sendMail);
        return report;
    };
    run.ipToolTips = [app](const QStringList &addresses) {
        return app && app->ipReports() ? app->ipReports()->mountPointsOfIps(addresses) : QStringList();
    };
    run.dialogParent = mainWindow;
    // The callbacks and pointers in run are all in place before it is handed over. The viewer's
    // services below reuse some of them and point at m_menus itself.
    m_menus.init(run);

    m_services.console = run.console;
    m_services.reports = &m_reports;
    m_services.reportMenus = &m_menus;
    // A missing app counts as quitting, which also keeps viewer() from building a window without
    // one.
    m_services.isQuitting = [app]() { return !app || app->isQuitting() || (app->server() && app->server()->isQuitting()); };
    m_services.pagesPath = run.pagesPath;
    m_services.knownReports = ViewerReports::knownReports();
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
    m_services.mapData = [this](bool withIps) { return DocViewer::collectMapData(m_app, withIps, &m_ipRecords); };
    m_services.clientCount = [server]() { return server ? server->clients().clientCount(-1) : 0; };
    m_services.mapSettings = [server]() {
        DocViewer::MapPageSettings s;
        if (!server)
            return s;
        s.helpSiteUrl = server->webSettings().helpSiteUrl();
        if (const MapSettings *map = server->mapSetupDialog()) {
            s.keyParam = map->googleScriptKeyQuery();
            s.useFixedRevision = map->useGoogleApiRev();
            // A blank revision is not copied, so the default in MapPageSettings stays in force.
            if (!map->getGoogleApiRev().trimmed().isEmpty())
                s.revision = map->getGoogleApiRev().trimmed();
        }
        s.scriptRevision = [server](QString *page, const QString &revision) {
            ReportsHtml(server).setGoogleScriptRevision(page, revision);
        };
        return s;
    };
    m_services.templateDir = DataFolder::filePath(QStringLiteral("map"));
    // An empty field means no new file for that page: the path the server already holds is kept
    // and not cleared.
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
        // All five values go into one arg() call, so a "%" sequence in an operator's details isn't
        // taken for a placeholder. %4 appears twice and is filled in both places, as link target
        // and as link text.
        return QStringLiteral("eMail sent by <b>%1</b> [&lt;%2&gt;] for the <font color=blue><b>VESK</b></font> NTRIP "
                              "Caster at: %3 <br>Contact the operator at, Web: <a href=%4>%4</a> Phone: <b>%5</b><br>")
            .arg(op.operatorName().toHtmlEscaped(), op.operatorEmail().toHtmlEscaped(),
                 server->listeners().listenerAddressText(0), op.operatorWebPage().toHtmlEscaped(),
                 op.operatorPhone().toHtmlEscaped());
    };
    // The same map page as the main window's Bases and Users map, by the
    // same rule: no session in the link, nothing without the web interface.
    m_services.openAllStationsMap = [this]() {
        if (auto *window = qobject_cast<MainWindow *>(m_mainWindow.data()))
            window->openBasesAndUsersMap(false);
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
            if (DocumentViewer *w = viewer(false))
                w->buildStartPage();
        });
}

DocViewerHost::~DocViewerHost()
{
    // Unregisters only if the server still points at this host, so a viewer registered later by
    // someone else is left in place.
    if (m_app && m_app->server() && m_app->server()->helpViewer() == this)
        m_app->server()->setHelpViewer(nullptr);
    // The handler captures this host; left set, the next change of map settings would call into a
    // destroyed object.
    if (MapSettings *maps = m_app && m_app->server() ? m_app->server()->mapSetupDialog() : nullptr)
        maps->setPagesStaleHandler(nullptr);
    // Done here in the body, while m_reports and m_menus still exist, because the window's
    // services hold pointers to them. Deleting a null pointer does nothing, so a viewer that was
    // never made needs no check.
    delete m_viewerWindow.data();
}

// The one place where the window is made. Returns null when there is none and create is false,
// when the program is quitting, or when loading fails. A window that already exists is still
// returned during quitting.
DocumentViewer *DocViewerHost::viewer(bool create)
{
    if (!m_viewerWindow && create && !(m_services.isQuitting && m_services.isQuitting())) {
        QString error;
        // Built hidden; the request that made it shows it.
        DocumentViewer *made = DocumentViewerLoader::create(m_mainWindow.data(), m_services, &error);
        if (!made) {
            // A failed load is tried again at each later request, but the console gets the message
            // once.
            if (!m_loadFailureShown && m_services.console)
                m_services.console->addEntry(QStringLiteral("DOCS"), QStringLiteral("DOCS"),
                                             QStringLiteral("The document viewer could not be loaded: %1")
                                                 .arg(error.toHtmlEscaped()),
                                             false, 2, 0);
            m_loadFailureShown = true;
            return nullptr;
        }
        // Both members are set before the start page opens, so a call that comes back to viewer()
        // meanwhile finds this window instead of making a second one.
        m_viewer = made;
        m_viewerWindow = made->viewerWindow();
        m_viewer->openStartPage();
        m_viewerWindow->hide();
    }
    return m_viewerWindow ? m_viewer : nullptr;
}

void DocViewerHost::showDocumentViewer(bool show)
{
    DocumentViewer *w = viewer(true);
    if (!w)
        return;
    if (!show) {
        w->viewerWindow()->hide();
        return;
    }
    // With no tabs left, the START page is put back first. C_MAP is requested after it in either
    // case, and the window is shown last, once its pages have been asked for.
    if (w->tabCount() == 0)
        w->showPage(QStringLiteral("START"), QString());
    w->showPage(QStringLiteral("C_MAP"), QString());
    w->showWindow();
}

// Like the other forwarding calls that use viewer(true), this builds the window if needed and
// quietly drops the request when none can be had.
void DocViewerHost::showPage(const QString &name, const QString &text)
{
    if (DocumentViewer *w = viewer(true))
        w->showPage(name, text);
}

void DocViewerHost::showStationMap(const QString &name, double latitude, double longitude, int zoom)
{
    if (DocumentViewer *w = viewer(true))
        w->showStationMap(name, latitude, longitude, zoom);
}

// Also returns false when there is no viewer, so false doesn't always mean that the tab was
// missing.
bool DocViewerHost::findPageTab(const QString &name, bool reload, bool openNew)
{
    DocumentViewer *w = viewer(true);
    return w && w->findPageTab(name, reload, openNew);
}

void DocViewerHost::openHelpTab(const QString &title, const QString &path)
{
    if (DocumentViewer *w = viewer(true))
        w->openHelpTab(title, path);
}

void DocViewerHost::loadUrl(const QString &url)
{
    if (DocumentViewer *w = viewer(true))
        w->loadUrl(url);
}

void DocViewerHost::showReportFile(const QString &name, const QString &path)
{
    if (DocumentViewer *w = viewer(true))
        w->showReportFile(name, path);
}

void DocViewerHost::openPage(const QString &title, const QUrl &url)
{
    if (DocumentViewer *w = viewer(true))
        w->openPage(title, url);
}

void DocViewerHost::refreshMapTab(const QString &title)
{
    // Never makes or shows the window.
    if (DocumentViewer *w = viewer(false))
        w->refreshMapTab(title);
}
