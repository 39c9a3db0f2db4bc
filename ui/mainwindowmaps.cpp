// The caster's map pages and the help site's pages in the desktop browser.
//
// A map link handed to the system browser carries no session: the browser
// and other programs keep such links in their history. It addresses this
// machine's own address of listener 0, so the browser logs in through the
// web interface like any user; without the web interface nothing opens.
#include "ui/mainwindow.h"

#include "ui_mainwindow.h"

#include "caster/network/casterlisteners.h"
#include "caster/server/desktopactions.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "foundation/netaddress.h"
#include "model/mountpt.h"

#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Spells a flag the way the map link's query carries it: true becomes Yes and false becomes No.
QString yesNo(bool on)
{
    return on ? QStringLiteral("Yes") : QStringLiteral("No");
}

// The bases-and-users map page of listener 0, on its local address.
QUrl baseAndUsersMapUrl(TheServer *server, const QString &baseName, bool showBases, bool showUsers,
                        bool autoRefresh)
{
    const CasterListeners &listeners = server->listeners();
    // Entry 0 supplies the address, the scheme and the fallback port, so the link has to follow
    // any change to that listener's settings.
    const CasterListenEntry &l0 = listeners.listenerEntry(0);
    QString host = unpadIpText(l0.localIP.trimmed());
    if (host.isEmpty() || host == QLatin1String("0.0.0.0") || host == QLatin1String("*") || host == QLatin1String("::"))
        host = QStringLiteral("127.0.0.1");
    int port = listeners.listeningPort(0);
    // The port the listener reports comes first; the configured text is read only when that is
    // zero or negative.
    if (port <= 0)
        port = l0.localPort.trimmed().toInt();
    QUrl url;
    // The scheme must match the listener: a plain http request to a TLS port, or the reverse, gets
    // no page.
    url.setScheme(l0.secure ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    // toInt() gives 0 for empty or non-numeric text. The link then names no port, and the browser
    // takes the scheme's default, 80 or 443.
    if (port > 0)
        url.setPort(port);
    url.setPath(QStringLiteral("/VESK::BASEandUSERMAP"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("baseName"), baseName);
    // Sent as Yes for all three maps, whatever showBases says, so the users map asks for it too.
    query.addQueryItem(QStringLiteral("showWorldBases"), yesNo(true));
    query.addQueryItem(QStringLiteral("showBases"), yesNo(showBases));
    query.addQueryItem(QStringLiteral("showUsers"), yesNo(showUsers));
    // A static map leaves AUTOREFRESH out altogether; it is not sent as No.
    if (autoRefresh)
        query.addQueryItem(QStringLiteral("AUTOREFRESH"), yesNo(true));
    // For the self-refreshing bases map the flags after baseName read showWorldBases=Yes,
    // showBases=Yes, showUsers=No, AUTOREFRESH=Yes.
    url.setQuery(query);
    return url;
}

} // namespace

void MainWindow::connectMapsAndHelp()
{
    // With Qt::UniqueConnection, calling this method again does not add these same connections a
    // second time.
    connect(ui->btViewNMEAClients, &QPushButton::clicked, this, &MainWindow::on_btViewNMEAClients_clicked,
            Qt::UniqueConnection);
    connect(ui->tbStatus_Web, &QToolButton::clicked, this, &MainWindow::on_tbStatus_Web_clicked, Qt::UniqueConnection);
    connect(ui->tbCasterClients_Web, &QToolButton::clicked, this, &MainWindow::on_tbCasterClients_Web_clicked, Qt::UniqueConnection);
    connect(ui->tbSerial_Web, &QToolButton::clicked, this, &MainWindow::on_tbSerial_Web_clicked, Qt::UniqueConnection);
    connect(ui->tbRelay_Web, &QToolButton::clicked, this, &MainWindow::on_tbRelay_Web_clicked, Qt::UniqueConnection);
    connect(ui->tbPushIn_Web, &QToolButton::clicked, this, &MainWindow::on_tbPushIn_Web_clicked, Qt::UniqueConnection);
    connect(ui->tbPushOut_Web_2, &QToolButton::clicked, this, &MainWindow::on_tbPushOut_Web_2_clicked, Qt::UniqueConnection);
    connect(ui->tbTcpIP_Web, &QToolButton::clicked, this, &MainWindow::on_tbTcpIP_Web_clicked, Qt::UniqueConnection);
    connect(ui->tbNEAR_Web, &QToolButton::clicked, this, &MainWindow::on_tbNEAR_Web_clicked, Qt::UniqueConnection);
    connect(ui->tbAVL_Web, &QToolButton::clicked, this, &MainWindow::on_tbAVL_Web_clicked, Qt::UniqueConnection);
}

// The common end of all the map openers: it checks that a page can be served, builds the link and
// hands it to the desktop. The two show flags choose both the page's content and the name used in
// the messages.
void MainWindow::openMapPage(bool showBases, bool showUsers, bool autoRefresh)
{
    // Without a server there is no listener to take an address from, so the call ends without a
    // message.
    TheServer *server = m_app ? m_app->server() : nullptr;
    if (!server)
        return;
    // True and true give the bases and users map, true and false the bases map. Whatever is left
    // is called the users map, so a caller should set at least one flag.
    const QString page = showBases && showUsers ? QStringLiteral("Bases and Users map")
                                                : (showBases ? QStringLiteral("Bases map") : QStringLiteral("Users map"));
    // Checked before the link is built: with the web interface off, the browser would only show an
    // error, so the console gives the reason instead.
    if (!server->webSettings().webApiState()) {
        log(QStringLiteral("The <b>%1</b> is a page of the web interface, which is turned off; nothing was opened.")
                .arg(page),
            4);
        return;
    }
    // This MountPt is a scratch object: its display name becomes the link's baseName and it is
    // dropped on return. reset() comes before the setters so that it cannot undo them.
    MountPt request;
    request.reset(false);
    request.setUserName(QStringLiteral("Admin"));
    request.setName(QStringLiteral("ShOwAlL"));
    const QUrl url = baseAndUsersMapUrl(server, request.displayName(false), showBases, showUsers, autoRefresh);
    DesktopActions *desktop = server->desktopActions();
    // A missing desktop helper and a failed opening end in the same message; success writes
    // nothing here.
    if (!desktop || !desktop->openUrl(url))
        log(QStringLiteral("The <b>%1</b> could not be opened in the desktop's web browser.").arg(page), 4);
}

void MainWindow::openBasesMap(bool autoRefresh)
{
    openMapPage(true, false, autoRefresh);
}

void MainWindow::openBasesAndUsersMap(bool autoRefresh)
{
    openMapPage(true, true, autoRefresh);
}

void MainWindow::openUsersMap(bool autoRefresh)
{
    openMapPage(false, true, autoRefresh);
}

// The six openMapView methods take no arguments, so the Reports menu can keep them in a table of
// member pointers. 3 shows bases, 4 bases and users, 5 users; a is static and b refreshes itself.
void MainWindow::openMapView3a()
{
    openBasesMap(false);
}

void MainWindow::openMapView3b()
{
    openBasesMap(true);
}

void MainWindow::openMapView4a()
{
    openBasesAndUsersMap(false);
}

void MainWindow::openMapView4b()
{
    openBasesAndUsersMap(true);
}

void MainWindow::openMapView5a()
{
    openUsersMap(false);
}

void MainWindow::openMapView5b()
{
    openUsersMap(true);
}

// Opens the same page as Auto Refresh Map under the Reports menu's Map View, Bases+Users.
void MainWindow::on_btViewNMEAClients_clicked()
{
    openMapView4b();
}

// Callers pass only the path, with its leading slash; the site itself is not known here. Without a
// server the click does nothing.
void MainWindow::openHelpPage(const QString &path)
{
    // The server opens only an https help site, and nothing when none is set.
    if (TheServer *server = m_app ? m_app->server() : nullptr)
        server->labels().openKnowledgeBasePage(path);
}

void MainWindow::openOnlineHelp()
{
    openHelpPage(QStringLiteral("/kb/"));
}

void MainWindow::on_tbStatus_Web_clicked()
{
    openHelpPage(QStringLiteral("/kb/knowledge-base/the-status-tab/"));
}

void MainWindow::on_tbCasterClients_Web_clicked()
{
    openHelpPage(QStringLiteral("/kb/knowledge-base/the-caster-and-clients-tab/"));
}

void MainWindow::on_tbSerial_Web_clicked()
{
    openHelpPage(QStringLiteral("/kb/knowledge-base/the-serial-streams-tab/"));
}

void MainWindow::on_tbRelay_Web_clicked()
{
    openHelpPage(QStringLiteral("/kb/knowledge-base/the-relay-streams-tab/"));
}

void MainWindow::on_tbPushIn_Web_clicked()
{
    openHelpPage(QStringLiteral("/kb/knowledge-base/the-pushed-streams-tab/"));
}

void MainWindow::on_tbPushOut_Web_2_clicked()
{
    openHelpPage(QStringLiteral("/kb/knowledge-base/the-pushed-out-streams-tab-output-data/"));
}

void MainWindow::on_tbTcpIP_Web_clicked()
{
    openHelpPage(QStringLiteral("/kb/knowledge-base/raw-tcpip-connections/"));
}

// Unlike the other page buttons, this one leads to an article category, not to a single
// knowledge-base article.
void MainWindow::on_tbNEAR_Web_clicked()
{
    openHelpPage(QStringLiteral("/kb/article-categories/nearest-caster/"));
}

void MainWindow::on_tbAVL_Web_clicked()
{
    openHelpPage(QStringLiteral("/kb/knowledge-base/the-avl-tab/"));
}
