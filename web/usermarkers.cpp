/*
 * Writes the map script for connected users into a page by inserting it in front of a placeholder,
 * for all users at once or for those of one station. Both ways filter the connections, by owner
 * realm among other things, and hand each remaining client to appendUser2Map. That method settles
 * the client's baseline, taking an address estimate where there is none, and then either inserts a
 * marker or adds a line to the caller's not-shown list. Address estimates are stored in the
 * client's mount point, so drawing a map also changes the live connection's data.
 */
#include "web/usermarkers.h"

#include "accounts/useraccount.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/aclient.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/clientregistry.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/positions.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "streams/processstream.h"
#include "web/mappages.h"
#include "web/mappieces.h"
#include "web/mapscript.h"

namespace {

// A client is drawn only once it has stayed a while: a fresh connection has
// not sent its position yet.
constexpr qint64 kSettledMs = 10000;
// Farther than this from its base a user is listed, not drawn.
constexpr double kFarMetres = 90000000.0;

// A path without a host, so the browser asks for the pin from the host that served the map page.
const char *const kGeoIpIcon = "/mapfiles/kml/pushpin/grn-pushpin_maps.png";

// All zeros stands for "no position". The comparison is exact and needs all three values, so
// latitude 0, longitude 0 with a height of 5 still counts as a place.
bool isZeroMarker(const LLH &p)
{
    return p.latitude == 0 && p.longitude == 0 && p.height == 0;
}

// The placeholder stays in the page behind the new text, so repeated calls keep their order: A,
// then B gives A, B, placeholder. A page without the placeholder is left unchanged, with no sign
// to the caller.
void insertMarkersBefore(QString *page, const QString &placeholder, const QString &content)
{
    const int at = page->indexOf(placeholder);
    if (at >= 0)
        page->insert(at, content);
}

} // namespace

UserMarkers::UserMarkers(TheServer *server, IPlist *ips, const QString &ownerRealm)
    : m_server(server), m_ips(ips), m_realm(ownerRealm)
{
}

bool UserMarkers::isShown(const CasterConnection *client) const
{
    // With a realm set, each gap in the chain hides the client: no server, no account store, an
    // unknown user name or another owner. A customer's page thus leaves out connections whose
    // owner cannot be shown.
    if (m_realm.isEmpty())
        return true;
    const UserAccountStore *accounts = m_server ? m_server->accountStore() : nullptr;
    const int i = accounts ? accounts->findUserIndex(client->mountPt()->userName()) : -1;
    const UserAccount *a = i >= 0 ? accounts->getUserAt(i) : nullptr;
    return a && a->owner == m_realm;
}

int UserMarkers::addAllUserMarkers(QString *page, QStringList *notShown, const MapDrawSettings &d)
{
    if (!page || !notShown || d.showBases || !m_server)
        return -1;
    const QVector<QPointer<CasterConnection>> &list = m_server->clients().list();
    if (list.isEmpty())
        return 0;
    // The icon constants may go in only once, because declaring the same const twice is a script
    // error that would stop the whole block.
    if (!d.useOsm && !page->contains(QLatin1String("const geoIPImage")))
        insertMarkersBefore(page, QStringLiteral("$$MAP_CONTENT$$"), MapPages::iconConstants());
    int count = 0;
    // The list holds guarded pointers: a connection deleted meanwhile reads as null, fails the
    // cast and is skipped.
    for (const QPointer<CasterConnection> &conn : list) {
        auto *client = qobject_cast<aClient *>(conn.data());
        // The waiting time must be exceeded: at 10000 ms a client is still skipped, at 10001 ms it
        // is taken.
        if (!client || client->isBadConnection() || client->isMarkedForDisconnect()
            || client->getConnectedMsecs() <= kSettledMs || !client->mountPt().isClient() || !isShown(client))
            continue;
        // Counted before a position is known, so the result includes users that end up in the
        // not-shown list: five clients, two without a place, give 5.
        ++count;
        MountPt &mp = client->mountPt();
        MountPtPosition pos;
        // The sources are tried in order: the rover's own $GGA, then the two positions kept in its
        // mount point, then its address. The first that is not all zeros decides.
        if (client->nmeaCount() > 0) {
            pos.position.latitude = client->tracking().getLatitude();
            pos.position.longitude = client->tracking().getLongitude();
            pos.sourceCode = 106;
        } else if (!isZeroMarker(mp.llh(true))) {
            pos.position.latitude = mp.latitude(true);
            pos.position.longitude = mp.longitude(true);
        } else if (!isZeroMarker(mp.llh(false))) {
            pos.position.latitude = mp.latitude(false);
            pos.position.longitude = mp.longitude(false);
        }
        // This also catches a rover whose $GGA reported only zeros. The found place is stored in
        // the mount point, where the next drawing can pick it up without another look-up.
        if (isZeroMarker(pos.position) && m_ips) {
            m_ips->setPositionFromIP(mp.ipAddress(), &pos);
            if (!isZeroMarker(pos.position)) {
                mp.setPosition(false, pos.position.latitude, pos.position.longitude, pos.position.height, 0);
                mp.setPositionSource(pos.sourceCode, false);
            }
        }
        if (isZeroMarker(pos.position)) {
            const QString line = QStringLiteral("<br>Unable to determine a Lat-long for User <font color=green><b>%1</b></font>, "
                                                "Connected to: <font color=blue><b>%2</b></font>, from IP: <b>%3</b>")
                                     .arg(mp.userOrLabel().toHtmlEscaped(), mp.displayName().toHtmlEscaped(),
                                          mp.ipAddress().toHtmlEscaped());
            notShown->append(line);
            if (Console *console = m_server->console())
                console->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"), line, false, 4, 0);
            continue;
        }
        // Only the fact that a place exists is used from above; appendUser2Map works out the drawn
        // position itself. Since showBases was ruled out at the top, noBase is true here and the
        // -1 values draw no line.
        appendUser2Map(page, notShown, client, -1.0, -1.0, d.useOsm, !d.showBases);
    }
    return count;
}

int UserMarkers::addBaseUserMarkers(QString *page, QStringList *notShown, const MapDrawSettings &d, bool mainStation)
{
    if (!page || !notShown || d.name.isEmpty())
        return -1;
    // An unknown station and a missing server both end as 0 users, not as the -1 kept for unusable
    // arguments. From here on m_server is known to be set.
    ProcessStream *stream = m_server ? m_server->findProcessStreamByName(d.name) : nullptr;
    if (!stream)
        return 0;
    if (stream->getCurrentClients() == 0) {
        if (mainStation)
            notShown->append(QStringLiteral("<b>Note:</b> There are no NTRIP Clients subscribed to this base at present."));
        return 0;
    }
    // The stream's own count may include push-in sources and clients of other realms, so the list
    // can still be empty after this filter although the count was not 0.
    QList<aClient *> users;
    for (CasterConnection *c : m_server->clients().clientsForMountPt(d.name)) {
        auto *client = qobject_cast<aClient *>(c);
        if (client && !client->isPushInSource() && client->mountPt().isClient() && isShown(client))
            users << client;
    }
    if (users.isEmpty()) {
        notShown->append(QStringLiteral("<b>Note:</b> There no NTRIP Clients subscribed to this base at present."));
        return 0;
    }
    double lat = 0, lon = 0, height = 0;
    stream->report().getStationLLH(&lat, &lon, &height);
    for (aClient *client : qAsConst(users))
        appendUser2Map(page, notShown, client, lat, lon, d.useOsm, !d.showBases);
    // Counts the station's users, also those appendUser2Map only listed as not shown.
    return users.size();
}

bool UserMarkers::appendUser2Map(QString *page, QStringList *notShown, aClient *client, double baseLatitude,
                                 double baseLongitude, bool osm, bool noBase)
{
    // False comes back only for a missing argument here or, with osm, missing map settings. A user
    // who is merely listed as not shown still gives true.
    if (!page || !notShown || !client)
        return false;
    MountPt &mp = client->mountPt();
    double baseline = client->computeBaseline();
    // Exactly -1 means the client could not compute a baseline. The address's location is then
    // measured against the station, and the mount point is marked with source 103, which the code
    // below reads as "estimated from the address".
    if (baseline == -1.0 && m_ips) {
        LLH here;
        if (m_ips->getIPPosition(mp.ipAddress(), &here) && !isZeroMarker(here)) {
            CasterTableManagement *table = m_server ? m_server->casterTable() : nullptr;
            if (table)
                baseline = table->distanceToMountPt(here, mp.displayName(false));
            mp.setPosition(true, here.latitude, here.longitude, here.height, 0);
            mp.setPositionSource(103, true);
        }
    }
    const QString name = mp.userOrLabel();
    const bool ipEstimate = mp.positionSource(true) == 103;
    if (baseline > kFarMetres) {
        QString where;
        QString city, state, country;
        if (m_ips && m_ips->getIPLocation(mp.ipAddress(), &city, &state, &country) && !city.isEmpty())
            where = QStringLiteral(" %1, %2").arg(city.toHtmlEscaped(), country.toHtmlEscaped());
        notShown->append(QStringLiteral("<br>The user <b>%1</b> [%2, %3%4] has a baseline of <b>%5</b> and is <b>Not</b> "
                                        "shown on the above map (is too far to %6)")
                             .arg(name.toHtmlEscaped(), mp.slotLabel().toHtmlEscaped(), mp.positionText(true, 1),
                                  ipEstimate ? QStringLiteral(" (IP est.)") : QString(),
                                  distanceText(baseline, 2, false, false), where));
        return true;
    }
    // Still negative when the address gave no place, or when no caster table was there to measure
    // with. The user is listed, since a marker would need a position nobody has.
    if (baseline < 0) {
        notShown->append(QStringLiteral("<br>The user <b>%1</b> connecting to %2 [%3, frm:%4] has a <b>unknown</b> location "
                                        "and baseline and is <b>Not</b> shown on the above map")
                             .arg(name.toHtmlEscaped(), mp.displayName().toHtmlEscaped(), mp.slotLabel().toHtmlEscaped(),
                                  mp.ipAddress().toHtmlEscaped()));
        return true;
    }

    double lat, lon;
    LLH ipPlace;
    // The estimate must come from the mount point, because the tracking holds only what the rover
    // reported. Its copy also goes to the tooltip, which gets null for a reported position.
    if (ipEstimate) {
        lat = mp.latitude(true);
        lon = mp.longitude(true);
        ipPlace = mp.llh(true);
    } else {
        lat = client->tracking().getLatitude();
        lon = client->tracking().getLongitude();
    }
    // Nine decimals keep the marker exact: one step of the last digit is about 0.1 mm of latitude.
    const QString latText = MapScript::number(lat, 9);
    const QString lonText = MapScript::number(lon, 9);
    const QString baseLatText = MapScript::number(baseLatitude, 9);
    const QString baseLonText = MapScript::number(baseLongitude, 9);
    // The id becomes part of script variable names such as LastPoint_ plus id, where the raw user
    // name could hold characters a script name may not have.
    const QString id = MapScript::markerId(name);
    const QString tip = client->statusTexts().getTooltip(ipEstimate ? &ipPlace : nullptr, baseline, false);

    QString content;
    QString target = QStringLiteral("$$MAP_CONTENT$$");
    if (osm) {
        const MapSettings *maps = m_server ? m_server->mapSetupDialog() : nullptr;
        if (!maps)
            return false;
        const MapPieces pieces(maps);
        content = pieces.userLinesScript(pieces.userLineScript(id, name, tip, latText, lonText, baseLatText, baseLonText,
                                                               noBase));
        target = QStringLiteral("$$USERS_CONTENT$$");
    } else {
        // The address estimate is marked with its own pin; a reported
        // position keeps the map's default marker.
        const QString iconLine = ipEstimate ? QStringLiteral("    icon: %1, \r").arg(MapScript::jsString(QLatin1String(kGeoIpIcon)))
                                            : QString();
        content = QStringLiteral("/* start entry for User: %1 */ \r").arg(id);
        content += QStringLiteral("var LastPoint_%1 = new google.maps.LatLng(%2, %3); \r").arg(id, latText, lonText);
        // The line runs from the base to the user, and is left out with noBase, when the base
        // coordinates are only the -1 fillers.
        if (!noBase)
            content += QStringLiteral("const pathCoordinates_%1 = [ \r    { lat: %2, lng: %3 }, \r    { lat: %4, lng: %5 }, \r]; \r"
                                      "const path_%1 = new google.maps.Polyline({ \r    path: pathCoordinates_%1, \r"
                                      "    geodesic: true, \r    strokeColor: \"#0000ff\", \r    strokeOpacity: 1.0, \r"
                                      "    strokeWeight: 3, \r}); \rpath_%1.setMap(map); \r")
                           .arg(id, baseLatText, baseLonText, latText, lonText);
        // The template puts no quotes round title and content, so jsString has to deliver complete
        // string literals. All four values go in with one arg call, so a percent sign in the name
        // or tip is not taken for a place marker.
        content += QStringLiteral("var marker_%1 = new google.maps.Marker({ \r    position: LastPoint_%1, \r    map, \r"
                                  "    title: %2, \r%3}); \rconst contentString_%1 = %4; \r"
                                  "const infowindow_%1 = new google.maps.InfoWindow({ \r    content: contentString_%1, \r}); \r"
                                  "marker_%1.addListener(\"click\", () => { \r    infowindow_%1.open({ \r"
                                  "      anchor: marker_%1, \r      map, \r      shouldFocus: false, \r    }); \r}); \r")
                       .arg(id, MapScript::jsString(name), iconLine, MapScript::jsString(tip));
        content += QStringLiteral("/* end entry for User: %1 */ \r").arg(id);
    }
    insertMarkersBefore(page, target, content);
    return true;
}
