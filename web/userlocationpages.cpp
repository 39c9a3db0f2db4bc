#include "web/userlocationpages.h"

#include "accounts/customerstore.h"
#include "accounts/useraccount.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/aclient.h"
#include "caster/network/casterlisteners.h"
#include "caster/server/serverstores.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "foundation/console.h"
#include "foundation/iptextpadding.h"
#include "foundation/netaddress.h"
#include "foundation/positions.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "streams/streamreport.h"
#include "web/mapsettings.h"
#include "web/reports.h"
#include "web/reportshtml.h"
#include "web/userpages.h"

#include <QLocale>
#include <QSaveFile>
#include <QUrl>
#include "foundation/texthelpers.h"

namespace {

// The web map service's static map pictures; the path and query keys are the
// service's own.
const char *const kStaticMapAddress = "https://maps.googleapis.com/maps/api/staticmap";
const char *const kNoKey = "NEED_VALID_API_KEY";
constexpr int kMapApiUseLimit = 400;

QString timeText(const QDateTime &t)
{
    return t.isValid() ? QLocale::c().toString(t.toLocalTime(), QStringLiteral("hh:mm:ss'<br>'ddd'&nbsp;'MMM'&nbsp;'dd'&nbsp;'yyyy"))
                       : QStringLiteral("- -");
}

struct MapView
{
    const char *street;
    const char *satellite;
    int zoomChange;
};

// Views 1..5 of the static pictures: their button labels and zoom changes.
const MapView kViews[] = {{"Zoom&nbsp;Way&nbsp;Out", "Zoom&nbsp;Way&nbsp;Out", -9},
                          {"Zoom&nbsp&nbsp;Out", "Zoom&nbsp;Out", -4},
                          {"Slight&nbsp;Zoom&nbsp&nbsp;Out", "Slight&nbsp;Zoom&nbsp;Out", -2},
                          {"Std&nbsp;View", "Std&nbsp;View", 0},
                          {"Zoom&nbsp;In", "Zoom&nbsp;In", 6}};

} // namespace

// ---- the map key of the static pictures (members of Reports) ----------------

QString Reports::mapApiKey()
{
    const MapSettings *maps = m_server ? m_server->mapSetupDialog() : nullptr;
    const QString key = maps ? maps->googleApiKey() : QString();
    // Only the program's own key is counted and limited.
    if (key.isEmpty() || key != QLatin1String(MapSettings::kDefaultGoogleKey))
        return key;
    if (m_mapApiUses < kMapApiUseLimit)
        ++m_mapApiUses;
    return m_mapApiUses >= kMapApiUseLimit ? QLatin1String(kNoKey) : key;
}

bool Reports::mapApiQuotaLeft()
{
    const MapSettings *maps = m_server ? m_server->mapSetupDialog() : nullptr;
    if (!maps || maps->googleApiKey().isEmpty())
        return false;
    if (m_mapApiUses < kMapApiUseLimit)
        return true;
    log(QStringLiteral("You have exceeded the use of our free Goggle API, for the next few hours<br>Consider getting your "
                       "own Goggle API key, it is often free for moderate use."),
        4);
    return false;
}

// ---- UserLocationPages --------------------------------------------------------

UserLocationPages::UserLocationPages(Reports *reports, aClient *requester, IPlist *ipList)
    : m_reports(reports), m_requester(requester), m_ipList(ipList)
{
}

bool UserLocationPages::secure() const
{
    return m_reports && m_reports->isRequestSecure(m_requester);
}

int UserLocationPages::listener() const
{
    return m_requester ? qMax(0, m_requester->listenerIndex()) : 0;
}

QString UserLocationPages::mapSearchLink(double latitude, double longitude, const QString &text)
{
    const QString url = StreamReport::kMapSearchAddress
        + QStringLiteral("?api=1&query=%1,%2").arg(latitude, 2, 'f', 9, QLatin1Char('0')).arg(longitude, 2, 'f', 9, QLatin1Char('0'));
    return QStringLiteral("<a href=\"%1\" target=_blank rel=noopener>%2</a>").arg(escHtml(url), text);
}

QString UserLocationPages::staticMapImages(const double *latitude, const double *longitude, int zoom,
                                           const QString &markerLabel, const QString &caption, bool viewButtons,
                                           const QString &viewCode, aClient *rover, const QString &token)
{
    if (!latitude || !longitude || !m_reports)
        return QString();
    if (zoom < 6 || zoom > 26)
        zoom = 10;
    const QString label = markerLabel.isEmpty() ? QStringLiteral("X") : markerLabel;
    const QString key = m_reports->mapApiKey();
    // A picture without a usable key is a broken image: the search link says
    // as much and still leads to the place.
    if (key.isEmpty() || key == QLatin1String(kNoKey))
        return mapSearchLink(*latitude, *longitude, caption.isEmpty() || viewButtons ? QStringLiteral("Show on a map") : caption);
    auto q = [](const QString &v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    const QString query = QStringLiteral("zoom=$$Z$$&size=400x400&markers=color:blue%7Clabel:%1%7C%2,%3&key=%4")
                              .arg(q(label))
                              .arg(*latitude, 0, 'f', 8, QLatin1Char('0'))
                              .arg(*longitude, 0, 'f', 8, QLatin1Char('0'))
                              .arg(q(key));
    const QString address = QLatin1String(kStaticMapAddress) + QLatin1Char('?') + query;
    auto picture = [&](int z, bool satellite) {
        QString a = address;
        a.replace(QLatin1String("$$Z$$"), QString::number(z));
        if (satellite)
            a += QStringLiteral("&maptype=hybrid");
        return QStringLiteral("<img src=\"%1\"></img>").arg(escHtml(a));
    };
    if (caption.isEmpty())
        return picture(zoom, false);
    if (!viewButtons || !rover)
        return caption + QStringLiteral("<br>") + picture(zoom, false);

    // The selected view: a digit 1..5 and "S" for satellite, else the plain zoom.
    QString shown = picture(zoom, false);
    if (viewCode.size() == 2 && viewCode.at(0) >= QLatin1Char('1') && viewCode.at(0) <= QLatin1Char('5')) {
        const MapView &v = kViews[viewCode.at(0).unicode() - '1'];
        shown = picture(zoom + v.zoomChange, viewCode.at(1).toUpper() == QLatin1Char('S'));
    }
    const MountPt &mp = rover->mountPt();
    const QString user = mp.userOrLabel();
    const QString ip = unpadIpText(mp.ipAddress());
    auto buttons = [&](bool satellite) {
        QString cells[5];
        for (int i = 0; i < 5; ++i)
            cells[i] = m_reports->links().createUserRptPostButton(
                user, mp.displayName(), QLatin1String(satellite ? kViews[i].satellite : kViews[i].street), ip, mp.port(),
                QStringLiteral("%1%2").arg(i + 1).arg(satellite ? QLatin1Char('S') : QLatin1Char('M')), token, secure(),
                false, listener(), -1);
        return QStringLiteral("<table><tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr></table>")
            .arg(cells[0], cells[1], cells[2], cells[3], cells[4]);
    };
    return shown + QStringLiteral("<br>") + QStringLiteral("<b>Street Level</b> Map Views:<br>") + buttons(false)
        + QStringLiteral("<b>Satellite</b> Views:<br>") + buttons(true);
}

QString UserLocationPages::userLocationView(aClient *rover, const QString &linkText, bool linkOnly,
                                            const QString &viewCode, const QString &token)
{
    if (!rover || !m_reports)
        return QString();
    const RoverTracking &t = rover->tracking();
    const double latitude = t.getLatitude(), longitude = t.getLongitude();
    if (linkOnly || !m_reports->mapApiQuotaLeft())
        return mapSearchLink(latitude, longitude, linkText);
    TheServer *server = m_reports->server();
    const bool larger = server && server->webSettings().useLargerViewForMaps();
    const QString name = rover->mountPt().userOrLabel();
    return staticMapImages(&latitude, &longitude, larger ? 18 : 21, name.left(1).toUpper(), QStringLiteral("dummmy"), true,
                           viewCode, rover, token);
}

QString UserLocationPages::userReportTable(aClient *rover, const QString &token) const
{
    if (!rover)
        return QStringLiteral("No Client Passed");
    TheServer *server = m_reports ? m_reports->server() : nullptr;
    CustomerStore *customers = server ? server->stores().customers() : nullptr;
    if (!customers)
        return QStringLiteral("No Customers Present");
    MountPt &mp = rover->mountPt();
    UserAccountStore *accounts = server->accountStore();
    const UserAccount *account = accounts ? accounts->getUserAt(accounts->findUserIndexByLabel(mp.userOrLabel())) : nullptr;
    const QString ip = unpadIpText(mp.ipAddress());
    const QString hostPort = m_reports->requestBaseUrl(m_requester).section(QStringLiteral("://"), 1);
    const QString ipLink = ReportLinks::createIpRptLink(hostPort, ip, token, true, true, secure(), true, ip);
    QString lastPoint;
    if (rover->nmeaCount() > 0)
        lastPoint = QStringLiteral(" ( %1 ) ")
                        .arg(mapSearchLink(rover->tracking().getLatitude(), rover->tracking().getLongitude(),
                                           QStringLiteral("Show Last Point On Google")));
    const ClientPositions &track = rover->tracking().track();
    const double moved = track.positions().isEmpty() ? 0.0 : track.positions().first().distance;
    auto row = [](const QString &label, const QString &value) {
        return QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(label, value);
    };
    auto section = [](const QString &title) { return QStringLiteral("<tr><th colspan=2>%1</th></tr>").arg(title); };
    QString t = QStringLiteral("<table id=btbl2>");
    t += section(QStringLiteral("Connection Details"));
    t += row(QStringLiteral("User Account:"), QStringLiteral("<font color=blue><b>%1</b></font>").arg(escHtml(mp.userOrLabel())));
    // The account's password never reaches a page.
    t += row(QStringLiteral("Password:"), QStringLiteral("****"));
    t += row(QStringLiteral("Owning Cust:"), escHtml(customers->getOwnerName(mp.accountName())));
    t += row(QStringLiteral("Created:"), account ? timeText(account->createTime) : QStringLiteral("- -"));
    t += row(QStringLiteral("Last Edit:"), account ? timeText(account->lastEditTime) : QStringLiteral("- -"));
    t += row(QStringLiteral("MountPt:"),
             QStringLiteral("<b>%1</b>")
                 .arg(m_reports->links().createBaseRptLink(mp.displayName(), false, QString(), token, secure(), false,
                                                           listener())));
    t += row(QStringLiteral("Connected for:"), escHtml(rover->connectedTimeText()));
    t += row(QStringLiteral("Agent:"), escHtml(rover->getAgent(200)));
    t += section(QStringLiteral("Connecting From"));
    t += row(QStringLiteral("IP used:"), QStringLiteral("%1 : %2").arg(ipLink).arg(mp.port()));
    t += row(QStringLiteral("Coming from:"), escHtml(m_ipList ? m_ipList->getIPLocationText(padIpText(mp.ipAddress())) : QString()));
    t += section(QStringLiteral("Data Details"));
    t += row(QStringLiteral("Data In:"), bytesText(quint64(qMax<qint64>(0, rover->getBytesIn()))));
    t += row(QStringLiteral("Data Out:"), bytesText(quint64(qMax<qint64>(0, rover->getBytesOut()))));
    t += row(QStringLiteral("NMEA:"), QStringLiteral("%L1 $GGA sentences").arg(rover->nmeaCount()));
    t += section(QStringLiteral("Location&nbsp;Details"));
    t += row(QStringLiteral("Last&nbsp;Movement:"), distanceText(moved, 3, true, false));
    t += row(QStringLiteral("Baseline:"), distanceText(rover->computeBaseline(), 3, false, false));
    t += row(QString(), lastPoint);
    return t + QStringLiteral("</table>");
}

QString UserLocationPages::savePage(const QString &fileName, const QString &page) const
{
    if (!m_reports)
        return QString();
    // The name stays a plain file name inside the folder, whatever it held.
    QString name = fileName;
    for (QChar &c : name) {
        const ushort u = c.unicode();
        const bool kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
            || u == '.' || u == '@' || u == '+' || u == '-';
        if (!kept)
            c = QLatin1Char('_');
    }
    const QString path = m_reports->getPagesPath() + name;
    bool written = false;
    if (!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")) {
        // Replaces the file whole, and only the owner may read the new one.
        QSaveFile file(path);
        const QByteArray bytes = (page + QStringLiteral("\n\n")).toUtf8();
        written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
            && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.commit();
    }
    if (!written) {
        m_reports->log(QStringLiteral("<b>Error:</b> The page %1 could not be written.").arg(escHtml(path)), 2);
        return QString();
    }
    return path;
}

QString UserLocationPages::saveConnectedUserReport(Reports *reports, aClient *rover, IPlist *ipList)
{
    TheServer *server = reports ? reports->server() : nullptr;
    if (!server || !rover)
        return QString();
    // The request of the caster's own window, made on listener 0 with a
    // read-only session of its built-in identity.
    QString token;
    if (!reports->sessions().getAdminNonce(0, &token, true, true) || token.isEmpty())
        return QString();
    const MountPt &mp = rover->mountPt();
    aClient context(server);
    context.mountPt().setName(mp.displayName());
    context.mountPt().setIpAddress(server->listeners().casterAddress(0, -1));
    context.mountPt().setPort(server->listeners().casterPort(0, -1));
    RequestParams &params = context.requestParams();
    // The saved page's refresh button asks for the same report.
    params.setRequestParam(QStringLiteral("VESK"), QStringLiteral("USERREPORT"));
    params.setRequestParam(QStringLiteral("userName"), mp.userOrLabel());
    params.setRequestParam(QStringLiteral("ip"), unpadIpText(mp.ipAddress()));
    params.setRequestParam(QStringLiteral("port"), QString::number(mp.port()));
    params.setRequestParam(QStringLiteral("baseName"), mp.displayName());
    params.setRequestParam(QStringLiteral("tk"), token);
    const QString body = UserPages(reports, &context, reports->requesterOf(token), ipList).userReportPage();
    return UserLocationPages(reports, &context, ipList)
        .savePage(QStringLiteral("User_%1.html").arg(mp.userOrLabel()), body + ReportsHtml::pageEnd());
}
