/*
 * Gathers stations, clients, IP addresses and NEAR circles from the running caster into plain
 * value records, then turns them into lists of script calls for a map page. collectMapData does
 * the reading and leaves unknown places at 0, 0; fullMapCalls and refreshMapCalls work only on the
 * records it returns and spread those unknown places out, so that their markers do not cover each
 * other. MapIpRecords keeps its result between calls, so the same object has to be passed in again
 * for its reuse of records to work.
 */
#include "ui/docviewermap.h"

#include "caster/connection/aclient.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/clientregistry.h"
#include "caster/sources/nearest.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/encoding.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "protection/iprecords.h"
#include "streams/processstream.h"
#include "services/casterapp.h"
#include "ui/docviewerpages.h"

#include <QHash>
#include <QtMath>

namespace DocViewer {

namespace {
// Adds one call for each station whose solution has a non-zero coordinate. collectMapData sets
// hasSolution for a stream that has a mount point even when the solution is still all zeros, hence
// the second test. The added asterisk keeps the solution's name apart from the one the station
// gets in addCaster.
void appendSolutions(const MapData &data, QStringList *calls)
{
    for (const MapStation &s : data.stations) {
        if (!s.hasSolution || (s.solLatitude == 0 && s.solLongitude == 0 && s.solHeight == 0))
            continue;
        *calls << scriptCall(QStringLiteral("addSolution"),
                             {ScriptArg::text(s.name + QLatin1Char('*')), ScriptArg::number(s.solLatitude, 9),
                              ScriptArg::number(s.solLongitude, 9), ScriptArg::number(s.solHeight, 3)});
    }
}

// Clients without a place are numbered in list order: the first goes to -0.5, 0, the second to
// -0.5, -0.5, and the 101st starts the next row at -1.0, 0. The numbering starts again on each
// call, so such a client can move when another one before it comes, goes or gets a position.
void appendClients(const MapData &data, QStringList *calls)
{
    int without = 0;
    for (const MapClient &c : data.clients) {
        double lat = c.latitude, lon = c.longitude;
        if (lat == 0 && lon == 0 && c.height == 0) {
            // A grid south-west of 0, 0: rows of 100, half a degree apart.
            lat = -(without / 100 + 1) * 0.5;
            // Column 0 is written as 0.0 because negating a zero product would give a negative
            // zero.
            lon = without % 100 == 0 ? 0.0 : -(without % 100) * 0.5;
            ++without;
        }
        *calls << scriptCall(QStringLiteral("addClient"),
                             {ScriptArg::text(c.name), ScriptArg::text(c.mountName), ScriptArg::text(c.ip),
                              ScriptArg::number(lat, 9), ScriptArg::number(lon, 9), ScriptArg::number(c.height, 4),
                              ScriptArg::integer(c.fixQuality), ScriptArg::text(c.hdop), ScriptArg::text(c.satellites),
                              ScriptArg::text(c.ageOfCorrections), ScriptArg::integer(c.ggaCount)});
    }
}
} // namespace

// Returns a reference to the member list, which the next rebuild changes, so a caller that keeps
// the records must copy them. While the kept list is reused, `list` is not looked at.
const QVector<MapIp> &MapIpRecords::records(IPlist *list)
{
    const qint64 now = Clock::instance()->monotonicMs();
    // With 11 records built at 1000 ms, a call at 15999 ms gets the kept list and one at 16000 ms
    // rebuilds it. Ten records or fewer are rebuilt on every call.
    if (m_built && m_records.size() > kFewRecords && now - m_builtMs < kRebuildMs)
        return m_records;
    m_records.clear();
    // The build state is set before the null test, so a call without a list also counts as a
    // rebuild. It leaves no records, and the next call therefore tries again at once.
    m_built = true;
    m_builtMs = now;
    ++m_rebuilds;
    if (!list)
        return m_records;
    // Maps an address to its index in m_records. An index stays valid when the vector grows and
    // moves its elements, which a pointer would not.
    QHash<QString, int> seen;
    for (const IpUsageEntry &e : list->usageEntries()) {
        if (e.ipText.isEmpty())
            continue;
        // A repeated address only raises the count: three entries for one address give one record
        // with usageCount 3, and its place is looked up once.
        auto it = seen.find(e.ipText);
        if (it != seen.end()) {
            ++m_records[it.value()].usageCount;
            continue;
        }
        MapIp ip;
        ip.ip = e.ipText;
        ip.usageCount = 1;
        QString state;
        if (!list->getIPLocation(e.ipText, &ip.city, &state, &ip.country))
            ip.city = QStringLiteral("Internal IP range");
        MountPtPosition pos;
        list->setPositionFromIP(e.ipText, &pos);
        ip.latitude = pos.position.latitude;
        ip.longitude = pos.position.longitude;
        seen.insert(e.ipText, m_records.size());
        m_records << ip;
    }
    return m_records;
}

// The clearing call must stay first, or it would remove the markers added before it. The calls
// that sort and build the list come last, once all markers have been handed over.
QStringList fullMapCalls(const MapData &data)
{
    QStringList calls{QStringLiteral("clearMarkers();")};
    int unplaced = 0;
    for (const MapStation &s : data.stations) {
        if (s.latitude == 0 && s.longitude == 0)
            ++unplaced;
    }
    // The circle is divided by the number of unplaced stations: with four of them they stand at 0,
    // 90, 180 and 270 degrees. Above 100 the step stays at 3.6 degrees, so the 101st station falls
    // on the first one's place.
    const int d = qBound(1, unplaced, 100);
    int k = 0;
    for (const MapStation &s : data.stations) {
        double lat = s.latitude, lon = s.longitude;
        if (lat == 0 && lon == 0) {
            // On a circle of 0.1 degree around 0, 0.
            const double angle = k * 360.0 / d / 57.29574;
            lat = 0.1 * qCos(angle);
            lon = 0.1 * qSin(angle);
            ++k;
        }
        calls << scriptCall(QStringLiteral("addCaster"),
                            {ScriptArg::text(s.name), ScriptArg::number(lat, 9), ScriptArg::number(lon, 9),
                             ScriptArg::number(s.height, 4), ScriptArg::integer(s.isNear ? 1 : 0)});
    }
    appendSolutions(data, &calls);
    appendClients(data, &calls);
    int noPlace = 0;
    for (const MapIp &ip : data.ips) {
        double lat = ip.latitude, lon = ip.longitude;
        if (lat == 0 && lon == 0) {
            // The same grid as for clients but with a step of 0.6 degrees; the second address
            // without a place goes to -0.6, -0.6.
            lat = -(noPlace / 100 + 1) * 0.6;
            lon = noPlace % 100 == 0 ? 0.0 : -(noPlace % 100) * 0.6;
            ++noPlace;
        } else {
            // Addresses of one town share its place: a small random shift
            // keeps their markers from covering each other.
            lat -= randomNumber(1000) * 0.000001;
            // The shift is made anew for each full update, so an address may land on a slightly
            // different spot each time. Seven decimals in the call are enough to keep the shift's
            // six.
            lon -= randomNumber(1000) * 0.000001;
        }
        calls << scriptCall(QStringLiteral("addIP"),
                            {ScriptArg::text(ip.city), ScriptArg::text(ip.country), ScriptArg::text(ip.ip),
                             ScriptArg::number(lat, 7), ScriptArg::number(lon, 7), ScriptArg::integer(ip.usageCount),
                             ScriptArg::integer(0)});
    }
    for (const MapNearCircle &n : data.nearCircles) {
        calls << scriptCall(QStringLiteral("addNearCircle"),
                            {ScriptArg::text(n.region), ScriptArg::number(n.latitude, 9),
                             ScriptArg::number(n.longitude, 9), ScriptArg::number(n.radiusMetres, 6)});
    }
    if (data.stations.size() <= 400) {
        calls << QStringLiteral("sortMarkers();") << QStringLiteral("buildCombo();");
    }
    return calls;
}

// Nothing is cleared here, so stations, addresses and circles get no call and only solutions and
// clients are sent again.
QStringList refreshMapCalls(const MapData &data)
{
    QStringList calls;
    appendSolutions(data, &calls);
    appendClients(data, &calls);
    return calls;
}

// Without an application or a server the result is empty, which is no error for the callers that
// build calls from it. Past that test `app` is known to be set.
MapData collectMapData(CasterApp *app, bool withIps, MapIpRecords *ipRecords)
{
    MapData data;
    TheServer *server = app ? app->server() : nullptr;
    if (!server)
        return data;
    if (CasterTableManagement *table = server->casterTable()) {
        for (MountPt *mp : table->mountPtList()) {
            if (!mp)
                continue;
            MapStation s;
            s.name = mp->displayName();
            s.latitude = mp->latitude(true);
            s.longitude = mp->longitude(true);
            s.height = mp->height(true);
            s.isNear = mp->isNear();
            // The stream is found by the station's display name. The table's mount point gives the
            // station's own place, while the solution is read from the stream's mount point.
            ProcessStream *stream = server->findProcessStreamByName(mp->displayName());
            if (const MountPt *own = stream ? stream->getMountPt() : nullptr) {
                // The second position block holds the stream's navigation solution.
                s.hasSolution = true;
                s.solLatitude = own->latitude(false);
                s.solLongitude = own->longitude(false);
                s.solHeight = own->height(false);
            }
            data.stations << s;
        }
    }
    IPlist *ips = app->ipList();
    for (const QPointer<CasterConnection> &conn : server->clients().list()) {
        if (!conn || conn->isPushInSource())
            continue;
        const MountPt *mp = conn->mountPt();
        MapClient c;
        c.name = mp->userName().isEmpty() ? mp->slotLabel() : mp->userName();
        c.mountName = mp->displayName();
        c.ip = mp->ipAddress();
        MountPtPosition pos = mp->positionRecord(true);
        // The IP's place is used only when latitude, longitude and height are all zero. If that
        // gives nothing either, appendClients puts the client on its grid.
        if (pos.position.latitude == 0 && pos.position.longitude == 0 && pos.position.height == 0 && ips)
            ips->setPositionFromIP(c.ip, &pos);
        c.latitude = pos.position.latitude;
        c.longitude = pos.position.longitude;
        c.height = pos.position.height;
        c.fixQuality = conn->ggaFixField().toInt();
        c.satellites = conn->ggaSatCount();
        c.ageOfCorrections = conn->ggaAgeOfCorrections();
        if (auto *client = dynamic_cast<aClient *>(conn.data())) {
            // An empty value is not copied, so the record keeps its "-" default, as it does for a
            // connection that is not an aClient.
            const QString hdop = client->tracking().track().hdop();
            if (!hdop.isEmpty())
                c.hdop = hdop;
        }
        c.ggaCount = conn->nmeaCount();
        data.clients << c;
    }
    if (withIps && ips && ipRecords)
        data.ips = ipRecords->records(ips);
    for (NearestView *view : server->slotKeeper().slotRegistry()->nearStreams()) {
        // Only Nearest streams that use a region have a centre and radius to draw.
        auto *near = dynamic_cast<Nearest *>(view);
        if (!near || !near->getUseRegion())
            continue;
        MapNearCircle n;
        n.region = near->getRegionStr();
        n.latitude = near->regionCentre().position.latitude;
        n.longitude = near->regionCentre().position.longitude;
        n.radiusMetres = near->getRegionRadius();
        data.nearCircles << n;
    }
    return data;
}

} // namespace DocViewer
