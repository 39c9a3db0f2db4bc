/*
 * Builds the map reply to a web request. baseAndUsersMap loads a template or starts with an empty
 * page, and buildBaseUsersMap turns the request's switches into one MapDrawSettings that the
 * drawing steps share. addBaseMarkers has to run before the user markers: it sets the position in
 * those settings, fills `shown` with station names and, with OpenStreetMap as default, creates the
 * page itself. Titles, zoom and body text then replace their $$...$$ placeholders. stream()
 * applies the customer's realm, so a station of another owner looks the same as one that is not
 * streaming.
 */
#include "web/baseusersmap.h"

#include "caster/connection/aclient.h"
#include "caster/network/casterlisteners.h"
#include "caster/connection/clientregistry.h"
#include "caster/server/namechecks.h"
#include "caster/sources/nearest.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "foundation/console.h"
#include "foundation/positions.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "web/mappages.h"
#include "web/mappieces.h"
#include "web/mapscript.h"
#include "web/mapsettings.h"
#include "web/usermarkers.h"
#include "web/reportshtml.h"
#include "web/webcommandaccess.h"

#include <algorithm>

namespace {

// This and kNoBases take the place of a station name in MapDrawSettings and in the `shown` list.
// Code that walks such a list has to allow for them, since no marker belongs to them.
const QString kShowAll = QStringLiteral("ShOwAlL");
const QString kNoBases = QStringLiteral("ShOwNoBaSes");
// Larger than any distance on Earth (about 20000 km at most), so a range search with it leaves no
// station out for distance. It is also compared with rangeKm as the sign of a world view, so a
// real range must not use this value.
constexpr int kWorldKm = 90000;

// Exact zero in all three values stands for an unknown position; a point on the equator and the
// zero meridian with a height other than 0 still counts as known.
bool isZero(const LLH &p)
{
    return p.latitude == 0 && p.longitude == 0 && p.height == 0;
}

// `letter` must be upper case, because only the value is converted: " yes" matches 'Y'. A missing
// parameter gives an empty string and so false, which leaves the caller's default in place.
bool firstLetterIs(const QString &value, QChar letter)
{
    return value.trimmed().toUpper().startsWith(letter);
}

// Takes the list by value, so sorting does not disturb the caller's order.
QString notShownText(QStringList lines)
{
    std::sort(lines.begin(), lines.end());
    return lines.join(QStringLiteral(",<br>"));
}

// Accepts 0 to 1 and writes it with up to four significant digits; other input falls back to 0.05.
// So "0.25" stays "0.25", while "1.5", "abc" and an empty text give "0.05". The result goes
// unquoted into the script, so it has to be a number in every case.
QString opacity(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && v >= 0 && v <= 1 ? QString::number(v, 'g', 4) : QStringLiteral("0.05");
}

// Allows 1 to 99; "3" gives 3, while "0", "100" and "2.5" (not an integer) give 1.
int lineWidth(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok && v > 0 && v < 100 ? v : 1;
}

} // namespace

// The realm is kept just for customers. For other requesters it stays empty, which ownsStation
// takes as no restriction.
BaseUsersMap::BaseUsersMap(TheServer *server, ReportsHtml *frame, IPlist *ips, const WebRequester &who)
    : m_server(server), m_frame(frame), m_ips(ips), m_realm(who.isCustomer() ? who.realm : QString())
{
}

// For a customer the station must have a reservation under the customer's realm. With no server,
// no reservation store or no entry for the name the answer is no, so an unknown station is hidden
// rather than shown.
bool BaseUsersMap::ownsStation(const QString &name) const
{
    if (m_realm.isEmpty())
        return true;
    PushedInReservations *store = m_server ? m_server->reservations() : nullptr;
    const int i = store ? store->indexOfMountPt(name) : -1;
    return i >= 0 && store->ownerRealmAt(i) == m_realm;
}

// Null means either not owned by the caller or not found as a running stream. Callers cannot tell
// the two apart, and so the page does not reveal which it was.
ProcessStream *BaseUsersMap::stream(const QString &name) const
{
    if (!m_server || !ownsStation(name))
        return nullptr;
    return m_server->findProcessStreamByName(name);
}

// Goes through the Near slots one by one and compares display names exactly, case included. It
// does not look at the realm; buildBaseUsersMap has already been through stream() when it asks
// about a station.
Nearest *BaseUsersMap::nearByName(const QString &name) const
{
    const StreamSlotRegistry *registry = m_server ? m_server->slotKeeper().existingSlotRegistry() : nullptr;
    if (!registry || name.isEmpty())
        return nullptr;
    for (StreamSlot *slot : registry->list(StreamSlotRegistry::Near)) {
        auto *near = dynamic_cast<Nearest *>(slot);
        if (near && near->nearMountPt()->displayName() == name)
            return near;
    }
    return nullptr;
}

QStringList BaseUsersMap::streamNamesInRange(const LLH &centre, int rangeKm, const QStringList &except) const
{
    QStringList names;
    if (!m_server)
        return names;
    // Idle stations too: a map shows where a station is, not only that it
    // streams. A customer sees only its own.
    for (const QString &name : m_server->nameChecks().nearbyBaseNames(&centre, rangeKm, false, true, except)) {
        // The range search knows nothing of owners, so its result is filtered here, name by name.
        if (ownsStation(name))
            names << name;
    }
    return names;
}

// Tells its outcome in two ways: the returned text is the reply, and `handled` says whether the
// request carried a baseName. A failed template load or a station that cannot be shown still
// counts as handled. With a null client or `handled` the result is empty and nothing is written.
QString BaseUsersMap::baseAndUsersMap(aClient *client, bool localOrAdmin, bool localRequest, bool autoRefresh,
                                      bool *handled)
{
    if (!client || !handled)
        return QString();
    *handled = false;
    const QString baseName = client->requestParams().getRequestParam(QStringLiteral("baseName"));
    if (baseName.isEmpty()) {
        client->setBadConnection(true);
        return m_frame->httpReplyHead(m_frame->illFormedRequestPage() + ReportsHtml::pageEnd());
    }
    *handled = true;
    MapSettings *maps = m_server ? m_server->mapSetupDialog() : nullptr;
    if (maps)
        maps->checkMapQuota(0);

    QString page;
    // Only this provider starts from a template. Otherwise `page` stays empty here and
    // addBaseMarkers has to append a complete page to it.
    if (maps && maps->isGoogleDefault()) {
        QString error;
        page = MapPages(m_server, m_frame).baseUsersTemplate(&error);
        if (page.isEmpty())
            return m_frame->httpReplyHead(
                QStringLiteral("%1 <br>Unable to open or load Google map file template. <br>Possible config err?<br><br>")
                    .arg(m_frame->pageHead(QStringLiteral("Bad Map Load"), true, true))
                + ReportsHtml::pageEnd());
        // Has to happen before buildBaseUsersMap, which replaces $$title$$; after that the search
        // text would no longer be found and the refresh tag would be lost.
        if (autoRefresh) {
            const QString title = QStringLiteral("<title>$$title$$</title>");
            page.replace(title, title + QStringLiteral("\r\n") + m_frame->autoRefresh(client, 30));
        }
    }
    // buildBaseUsersMap does not pass on a failure of addBaseMarkers, so the test for an empty
    // page catches the case where no page was made, for example without map settings. A station
    // that is not streaming, or belongs to another owner, ends in the same reply.
    if (!buildBaseUsersMap(&page, baseName, client, localOrAdmin, localRequest) || page.isEmpty())
        return m_frame->httpReplyHead(QStringLiteral("<h2>Stream Map is not yet active, try again after a few more "
                                                     "seconds.</h2>\r\nStream is still in start-up phase.\r\n"));
    // Placeholders a drawing left open (no station drawn) still read as numbers.
    for (const char *p : {"$$centerLat$$", "$$centerLon$$", "$$lastLat$$", "$$lastLon$$"})
        page.replace(QLatin1String(p), QStringLiteral("0.00"));
    page.replace(QLatin1String("$$pathColor$$"), QStringLiteral("#FF0000"));
    return m_frame->httpReplyHead(m_frame->fillCasterAddress(page, client->listenerIndex()));
}

// Works in a fixed order: settings from the request, station markers, user markers, titles and
// zoom, then the body text. `name` stays the requested name throughout, while d.name may become
// kNoBases; the texts below use `name`.
bool BaseUsersMap::buildBaseUsersMap(QString *page, const QString &name, aClient *client, bool localOrAdmin,
                                     bool localRequest)
{
    if (!page || name.isEmpty() || !client || !m_server)
        return false;
    ProcessStream *found = stream(name);
    // The world view has no stream of its own, so a null `found` is accepted for that name alone.
    // Later code uses `found` to choose between the station texts and the world texts.
    if (!found && name != kShowAll)
        return false;

    // Configured drawing values are loaded first, so that the switches of the request can override
    // them below.
    MapDrawSettings d;
    m_frame->loadMapDrawSettings(&d);
    d.name = name;
    RequestParams &params = client->requestParams();
    if (firstLetterIs(params.getRequestParam(QStringLiteral("showUsers")), QLatin1Char('Y')))
        d.showUsers = true;
    // With the name replaced, addBaseMarkers looks up no station and centres at zero. The name it
    // reports in `shown` is kNoBases, which gets no marker.
    if (firstLetterIs(params.getRequestParam(QStringLiteral("showBases")), QLatin1Char('N'))) {
        d.name = kNoBases;
        d.showBases = false;
    }
    // Widens the range but keeps the station's name, so the map is still centred on that station
    // while the others are added around it.
    if (firstLetterIs(params.getRequestParam(QStringLiteral("showWorldBases")), QLatin1Char('Y'))) {
        d.rangeKm = kWorldKm;
        d.withBasesInRange = true;
        d.zoom = 1;
    }
    if (name == kShowAll) {
        d.rangeKm = kWorldKm;
        d.withBasesInRange = true;
    }
    // addBaseMarkers relies on isNear to look for a Nearest slot instead of a plain stream. It
    // also replaces this zoom, unless the stations are switched off.
    if (nearByName(name)) {
        d.isNear = true;
        d.zoom = 7;
    }

    QStringList notShown, otherNotShown, shown;
    // Must come before the user markers: it fills `shown`, from which the users of the other
    // stations are found, and it makes the page when there is no template.
    addBaseMarkers(page, &notShown, &d, &shown, localRequest, localOrAdmin);

    UserMarkers users(m_server, m_ips, m_realm);
    int userCount = 0, otherUsers = 0;
    // Without stations an operator or local session gets all users in one pass. In the other
    // branch users are collected station by station. qMax turns a negative result into 0, so that
    // it cannot lower the totals.
    if (!d.showBases && localOrAdmin) {
        userCount = qMax(0, users.addAllUserMarkers(page, &notShown, d));
    } else if (d.showUsers || localRequest) {
        userCount = qMax(0, users.addBaseUserMarkers(page, &notShown, d, true));
        // A copy, so that d keeps describing the requested view for the titles and zoom below
        // while the name changes for each other station.
        MapDrawSettings other = d;
        for (const QString &s : qAsConst(shown)) {
            // `shown` starts with the requested name, whose users were counted just above; without
            // this test they would be counted and drawn twice.
            if (s == name)
                continue;
            other.name = s;
            otherUsers += qMax(0, users.addBaseUserMarkers(page, &otherNotShown, other, false));
        }
    }

    int zoom = 2;
    // The range decides the kind of title, not the name: showWorldBases=Y on a single station also
    // comes here, as does a NEAR stream without a known position.
    if (d.rangeKm == kWorldKm) {
        QString title = QStringLiteral("All Active Base Stations"), tab = QStringLiteral("World_view, Bases");
        if (d.showBases && d.showUsers) {
            title = QStringLiteral("Active Base Stations and Users with a position estimate");
            tab = QStringLiteral("World_view, Bases+Users");
        } else if (!d.showBases && d.showUsers) {
            title = QStringLiteral("Active Users with a position estimates (no Bases shown)");
            tab = QStringLiteral("World_view, Users");
        }
        page->replace(QLatin1String("$$MAP_TITLE$$"), title);
        page->replace(QLatin1String("$$title$$"), tab);
    } else {
        page->replace(QLatin1String("$$MAP_TITLE$$"),
                      QStringLiteral("Base station: <font color=blue><b>%1</b></font>").arg(name.toHtmlEscaped()));
        page->replace(QLatin1String("$$title$$"), QStringLiteral("Plot_%1").arg(name.toHtmlEscaped()));
        // activeRadius is in metres. A region of 150 km with radius[1] at 20000 gives 170000, so
        // zoom 8; from 200000 on the map starts further out at 6. This zoom is for $$zoom$$; the
        // OpenStreetMap page takes its own from d.zoom in addBaseMarkers.
        if (d.isNear)
            zoom = d.activeRadius < 200000 ? 8 : 6;
        else
            zoom = m_server->webSettings().useLargerViewForMaps() ? 10 : 12;
    }
    page->replace(QLatin1String("$$zoom$$"), QString::number(zoom));
    page->replace(QLatin1String("$$MAPTYPE$$"), m_server->webSettings().mapViewName());
    // Marker script is inserted in front of this placeholder, so it may be removed only after the
    // last marker has been added.
    page->replace(QLatin1String("$$MAP_CONTENT$$"), QString());

    QString body;
    // The up time comes in milliseconds: 150000 gives 150 seconds and the caution, 200000 no
    // longer does.
    const qint64 upSeconds = m_server->listeners().casterUpTime(-1) / 1000;
    if (upSeconds < 200)
        body += QStringLiteral("<br> <font color=red><b>Caution:</b></font> Just Started...<br><nobr>&nbsp;&nbsp;&nbsp;The "
                               "Caster is still starting up (up for %L1 seconds).</nobr><br><nobr>&nbsp;&nbsp;&nbsp;Some "
                               "Base Stations are not yet fully stable.</nobr><br><nobr>&nbsp;&nbsp;&nbsp;<b>Refresh the "
                               "Page</b> after another minute has elapsed.</nobr><br>")
                    .arg(upSeconds);
    // Skipped for the world view, where a centre of zero is normal.
    if (d.rangeKm != kWorldKm && d.latitude == 0 && d.longitude == 0 && d.height == 0)
        body += QStringLiteral("<br> <font color=red><b>Note:</b></font> Location appears to be at zero-zero, so no map "
                               "location to display.<br>");
    if (!localOrAdmin) {
        const QString refresh = m_frame->createRefreshButton(client);
        if (!refresh.isEmpty())
            body += QStringLiteral("<br>%1<br>").arg(refresh);
    }
    body += QStringLiteral(" <font color=green><b>Hint:</b></font> Click on any push-pin icon in the above to see more "
                           "details about that Base or User.<br>");
    const QString esc = name.toHtmlEscaped();
    if (found) {
        const MountPt *mp = found->getMountPt();
        // The users of a NEAR stream are reported under the individual stations, so this text
        // gives the number of connected clients and leaves out the lists of users not shown.
        if (mp && mp->isNear()) {
            body += QStringLiteral("<br>The %L1 Connected Users for this NEAR mountPt are shown in the summaries for each "
                                   "individual Base Station.<br>")
                        .arg(m_server->clients().clientCountForMountPt(name));
        } else {
            body += userCount == 1 ? QStringLiteral("<br>There is <b>One</b> user connected to <b>%1</b><br>").arg(esc)
                                   : QStringLiteral("<br>There are <b>%1</b> users connected to <b>%2</b><br>").arg(userCount).arg(esc);
            if (otherUsers > 0)
                body += QStringLiteral("<br>There are <b>%1</b> other users which are connected to other Bases shown on "
                                       "this map.<br>")
                            .arg(otherUsers);
            // Two separate lists are kept: notShown for the requested station, otherNotShown for
            // the users of the other stations drawn. Each has its own wording for one and for
            // several users.
            if (!notShown.isEmpty() && userCount > 0) {
                body += notShown.size() == 1
                    ? QStringLiteral("<h3>The following user is connected to <b>%1</b> but is not shown on the map</h3>%2<br>")
                          .arg(esc, notShownText(notShown))
                    : QStringLiteral("<h3>The following <b>%L1</b> users connected to <b>%2</b> are not shown on the "
                                     "map</h3>%3<br>")
                          .arg(notShown.size())
                          .arg(esc, notShownText(notShown));
            }
            if (!otherNotShown.isEmpty()) {
                body += otherNotShown.size() == 1
                    ? QStringLiteral("<h3>The following user is connected to another Base and is not shown on the "
                                     "map</h3>%1<br><br>")
                          .arg(notShownText(otherNotShown))
                    : QStringLiteral("<h3>The following <b>%L1</b> users are connected to other Bases are not shown on "
                                     "the map</h3>%2<br><br>")
                          .arg(otherNotShown.size())
                          .arg(notShownText(otherNotShown));
            }
        }
        QString city, country, code;
        found->report().getLocationTexts(mp, &city, &country, &code);
        // The country name comes from the program's own table, as HTML.
        body += QStringLiteral("<br>The Base Station <b>%1</b> is located near %2, %3.")
                    .arg(esc, city.toHtmlEscaped(), country);
        // A NEAR stream is made of other stations, so it lists its pool in place of data amounts.
        // The names are escaped one by one before joining, because the separators are added by
        // this code.
        if (Nearest *near = nearByName(name)) {
            const QStringList pool = near->getUsedPoolNames();
            QStringList escaped;
            for (const QString &n : pool)
                escaped << n.toHtmlEscaped();
            body += QStringLiteral("<br>The Network RTK NEAR Stream <b>%1</b> has been connected for: %2 <br>And consists "
                                   "of %L3 Base Stations.<br>Named: %4 ")
                        .arg(esc, found->getStatusText())
                        .arg(pool.size())
                        .arg(escaped.join(QStringLiteral(", ")));
        } else {
            body += QStringLiteral("<br>The Base <b>%1</b> has been connected for: %2 <br>Inbound data: %3, Outbound data: "
                                   "%4, Total Connections to this Base: %L5")
                        .arg(esc, found->getStatusText(), found->report().getInputText(), found->report().getOutputText())
                        .arg(found->getTotalSubscribers());
        }
    } else if (d.showBases) {
        // The world view's own name heads the list; it is no station. Its
        // users are all counted under the stations they are connected to.
        const int bases = int(std::count_if(shown.cbegin(), shown.cend(),
                                            [](const QString &s) { return s != kShowAll && s != kNoBases; }));
        // With `shown` holding ShOwAlL and two stations the count is 2. The users' line is left
        // out when there are none.
        body += QStringLiteral("<br>Showing <b>%1</b> Active Bases.<br>").arg(bases);
        if (userCount + otherUsers > 0)
            body += QStringLiteral("<br>Showing <b>%1</b> Active Users (NTRIP Clients) with positions.<br>")
                        .arg(userCount + otherUsers);
    } else {
        // Reached when there is no station stream and the stations are switched off, so notShown
        // here can hold users of many stations.
        body += QStringLiteral("<br>Showing <b>%1</b> Active Users (NTRIP Clients) on map.<br>").arg(userCount);
        body += QStringLiteral("Not showing these %L1 Active Users:<br>%2<br>")
                    .arg(notShown.size())
                    .arg(notShown.join(QStringLiteral(",<br>")));
    }
    page->replace(QLatin1String("$$BODYTEXT$$"), body);

    MapSettings *maps = m_server->mapSetupDialog();
    // Comes last on purpose: the position and zoom placeholders that addBaseMarkers replaced are
    // gone by now, so the zeros and stand-by names passed here cannot displace real values.
    if (maps && d.useOsm)
        MapPieces(maps).fillMapTemplate(page, QStringLiteral("0.000000"), QStringLiteral("0.000000"), QStringLiteral("0"),
                                        QString(), QStringLiteral("Map"), QStringLiteral("TheMountPt"),
                                        QStringLiteral("TheMountPt"), QString(), QString(), QString(), QString());
    return true;
}

// First settles the centre and range in `d`, then collects the names, then draws them in one of
// two ways: as GeoJSON features in a new page, or as script inserted into the given template. `d`
// is changed on the way, and the caller reads the new range, radius and position afterwards.
bool BaseUsersMap::addBaseMarkers(QString *page, QStringList *notShown, MapDrawSettings *d, QStringList *shown,
                                  bool trusted, bool usedFor)
{
    MapSettings *maps = m_server ? m_server->mapSetupDialog() : nullptr;
    if (!page || !notShown || !d || d->name.isEmpty() || !maps)
        return false;

    bool unplaced = false;
    // Neither name is a station, so there is no position to look up; the view is centred on zero.
    if (d->name == kShowAll || d->name == kNoBases) {
        d->latitude = d->longitude = d->height = 0;
        d->positionSource = 1;
    } else if (d->isNear) {
        Nearest *near = nearByName(d->name);
        if (!near) {
            if (Console *console = m_server->console())
                console->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"),
                                  QStringLiteral("Odd error; unable to resolve a NEAR stream from it's name, abort."), false,
                                  4, 0);
            return false;
        }
        d->zoom = 5;
        // The region radius is in metres and is cut to whole kilometres: 55900 becomes 55. The
        // outer ring is then 55 * 1000 plus radius[1], so 75000 with a radius[1] of 20000.
        d->rangeKm = int(near->getRegionRadius() / 1000);
        d->radius[3] = d->rangeKm * 1000 + d->radius[1];
        d->activeRadius = d->radius[3];
        LLH where;
        // A configured region has its own centre. Without one the position of the mount point is
        // used, and the view stays one step wider at zoom 5 than the region's 7 would give.
        if (near->getUseRegion()) {
            where = near->regionCentre().position;
            d->zoom = 7;
        } else {
            where = near->nearMountPt()->llh(true);
            // With no position there is no sensible centre for a limited range, so the view
            // becomes a world view, which also changes the titles and zoom chosen by the caller.
            if (isZero(where))
                d->rangeKm = kWorldKm;
        }
        d->latitude = where.latitude;
        d->longitude = where.longitude;
        d->height = where.height;
    } else {
        ProcessStream *s = stream(d->name);
        if (!s)
            return false;
        s->report().getStationLLH(&d->latitude, &d->longitude, &d->height);
        // A station that has not told where it is gets no marker. The
        // template of the other map service still makes the page; this one
        // is built here, so it is built all the same, with nothing placed
        // at zero-zero.
        unplaced = d->latitude == 0 && d->longitude == 0 && d->height == 0;
        if (unplaced && !maps->isOsmDefault())
            return false;
    }
    // Fixed as text now, because the marker loop below overwrites the position in `d` with that of
    // each streaming station. Taken later, the map would be centred on the last one drawn.
    const QString centreLat = MapScript::number(d->latitude, 9);
    const QString centreLon = MapScript::number(d->longitude, 9);

    QStringList names;
    if (!unplaced)
        names << d->name;
    // An unplaced station has no centre to search around, so its neighbours are not looked up
    // either. The names already held are passed as the exceptions, which keeps the station itself
    // from being listed twice.
    if (d->showBases && d->withBasesInRange && !unplaced) {
        LLH centre;
        centre.latitude = d->latitude;
        centre.longitude = d->longitude;
        centre.height = d->height;
        names += streamNamesInRange(centre, d->rangeKm, names);
    }

    if (maps->isOsmDefault()) {
        const MapPieces pieces(maps);
        QStringList features;
        for (const QString &n : qAsConst(names)) {
            const QString f = pieces.stationFeature(stream(n), trusted, usedFor);
            // A name that yields no feature adds nothing to the collection, though it still stays
            // in `names` and so in `shown`.
            if (!f.isEmpty())
                features << f;
        }
        // The features are JSON already (their texts as JSON strings), so
        // the wrapper is written with JSON quotes rather than swapped into them.
        const QString collection = QStringLiteral(" \"type\": \"FeatureCollection\", \r\n \"crs\": { \"type\": \"name\", "
                                                  "\"properties\": { \"name\": \"urn:ogc:def:crs:OGC:1.3:CRS84\" } }, \r\n "
                                                  "\"features\": [ \r\n%1 ]  \r\n")
                                       .arg(features.join(QLatin1Char(' ')));
        QString title;
        if (d->name == kShowAll)
            title = d->showUsers ? QStringLiteral("Active Base Stations and Users with a position estimate")
                                 : QStringLiteral("All Active Base Stations");
        else
            title = QStringLiteral("Base: %1").arg(d->name)
                + (d->showUsers ? QStringLiteral(" and Users with a position estimate") : QString());
        QString osm = pieces.osmPage(title);
        osm.replace(QLatin1String("$$OSM_BODY$$"), pieces.stationsMapBody(collection));
        QString zoom = QString::number(d->zoom);
        // A zoom below 2 counts as not set: one name gives a close 16, several give 12. The next
        // test comes after it and wins, so the world view and an unplaced station end at 1 in any
        // case.
        if (d->zoom < 2)
            zoom = names.size() == 1 ? QStringLiteral("16") : QStringLiteral("12");
        if (d->rangeKm == kWorldKm || unplaced)
            zoom = QStringLiteral("1");
        if (shown)
            *shown += names;
        osm.replace(QLatin1String("$$MAPStartLat$$"), centreLat);
        osm.replace(QLatin1String("$$LAT$$"), centreLat);
        osm.replace(QLatin1String("$$MAPStartLon$$"), centreLon);
        osm.replace(QLatin1String("$$LON$$"), centreLon);
        osm.replace(QLatin1String("$$MAPStartZoom$$"), zoom);
        osm.replace(QLatin1String("$$ZOOM$$"), zoom);
        // Appends a whole page, so `page` is expected to be empty on this path.
        page->append(osm);
        return true;
    }

    // The rings are the same for each station apart from the name, so their script is made once
    // with $$BASENAME$$ left open and filled in per marker. A radius of 0 or less switches a ring
    // off.
    QString circles;
    for (int i = 0; i < 4; ++i) {
        if (d->radius[size_t(i)] <= 0)
            continue;
        circles += QStringLiteral("const circle%1_$$BASENAME$$ = new google.maps.Circle({ \r  strokeColor: \"%2\", \r"
                                  "  strokeOpacity: 0.8, \r  strokeWeight: %3, \r  fillColor: \"%4\", \r  fillOpacity: %5, \r"
                                  "  map, \r  center: startPoint_$$BASENAME$$, \r  radius: %6, \r}); \r")
                       .arg(i + 1)
                       .arg(MapScript::colour(d->lineColor[size_t(i)], QStringLiteral("red")))
                       .arg(lineWidth(d->lineWidth[size_t(i)]))
                       .arg(MapScript::colour(d->fillColor[size_t(i)], QStringLiteral("red")),
                            opacity(d->fillOpacity[size_t(i)]))
                       .arg(d->radius[size_t(i)]);
    }
    QString content;
    for (const QString &n : qAsConst(names)) {
        ProcessStream *s = stream(n);
        QString markerName, tip;
        bool connected = false;
        // Starts from the position in `d`, so a station without a stream takes over the last one
        // stored there.
        double lat = d->latitude, lon = d->longitude;
        if (s) {
            markerName = s->getMountPt() ? s->getMountPt()->displayName() : n;
            tip = s->report().buildStationReport(nullptr, trusted, true, true, false, QString(), false, false, usedFor);
            double h = 0;
            s->report().getStationLLH(&lat, &lon, &h);
            d->latitude = lat;
            d->longitude = lon;
            d->height = h;
            connected = true;
        } else if (n != kShowAll && n != kNoBases) {
            // Gone while the page is built: drawn where the builder last was.
            markerName = n;
            tip = QStringLiteral("The MountPt <b>%1</b> is offline at present.").arg(n.toHtmlEscaped());
        } else {
            continue;
        }
        // The entries refer to icon names such as baseImage, so the constants go in front of the
        // first entry, and just once. With no marker to draw, `content` stays empty.
        if (content.isEmpty())
            content = MapPages::iconConstants();
        // The id becomes part of script variable names such as marker_ and infowindow_, which a
        // raw station name might not fit. The visible texts go through jsString instead.
        const QString id = MapScript::markerId(markerName);
        const QString icon = d->isNear && n == d->name ? QStringLiteral("nearImage")
                                                        : (connected ? QStringLiteral("baseImage") : QStringLiteral("offlineImage"));
        // All values go into one arg() call, which replaces them in a single pass. Chained calls
        // would also replace a "%1" or "%2" that happens to stand in a name or in the report text.
        QString entry = QStringLiteral("/* start entry for Base: %1 */ \rvar startPoint_%1 = new google.maps.LatLng(%2, %3); \r"
                                       "var marker_%1 = new google.maps.Marker({ \r    position: startPoint_%1, \r    map, \r"
                                       "    title: %4, \r    icon: %5, \r}); \rconst contentString_%1 = %6; \r"
                                       "const infowindow_%1 = new google.maps.InfoWindow({ \r    content: contentString_%1, \r}); \r"
                                       "marker_%1.addListener(\"click\", () => { \r    infowindow_%1.open({ \r"
                                       "      anchor: marker_%1, \r      map, \r      shouldFocus: false, \r    }); \r}); \r")
                            .arg(id, MapScript::number(lat, 9), MapScript::number(lon, 9), MapScript::jsString(markerName),
                                 icon, MapScript::jsString(tip));
        QString rings = circles;
        rings.replace(QLatin1String("$$BASENAME$$"), id);
        entry += rings;
        // Just the NEAR stream's own marker gets this extra circle. It has the same radius as the
        // fourth ring, since activeRadius was copied from radius[3].
        if (d->isNear && n == d->name && d->activeRadius != 0)
            entry += QStringLiteral("const circleR_%1 = new google.maps.Circle({ \r  strokeColor: \"#ff8800\", \r"
                                    "  strokeOpacity: 0.6, \r  strokeWeight: 5, \r  fillColor: \"#00ff00\", \r"
                                    "  fillOpacity: 0.02, \r  map, \r  center: startPoint_%1, \r  radius: %2, \r}); \r")
                         .arg(id)
                         .arg(d->activeRadius);
        entry += QStringLiteral("/* end of entry for Base: %1 */ \n\r").arg(id);
        content += entry;
    }
    page->replace(QLatin1String("$$centerLat$$"), centreLat);
    page->replace(QLatin1String("$$centerLon$$"), centreLon);
    // Inserts in front of the placeholder and leaves it in place, so that more script can still be
    // added at the same spot. A template without it gets no markers, yet the names are still
    // reported in `shown`.
    const int at = page->indexOf(QLatin1String("$$MAP_CONTENT$$"));
    if (at >= 0)
        page->insert(at, content);
    if (shown)
        *shown += names;
    return true;
}
