/*
 * Answers map requests with whole HTTP replies by writing Google Maps script into an HTML
 * template. The reservations map loads the template, copies the matching reservations while the
 * store is locked, then turns each copy into a marker and fills the remaining placeholders. Script
 * pieces go in just before $$MAP_CONTENT$$, so that placeholder must stay in the page until the
 * last marker is written. The icon constants have to precede the markers that name them. Refusals
 * and load errors are framed by the same ReportsHtml object.
 */
#include "web/mappages.h"

#include "caster/connection/aclient.h"
#include "caster/network/casterlisteners.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "foundation/clock.h"
#include "foundation/timetexts.h"
#include "web/mapscript.h"
#include "web/mapsettings.h"
#include "web/maptemplates.h"
#include "web/reportshtml.h"
#include "web/webcommandaccess.h"

#include <QFile>
#include <QLocale>

namespace {

// Reads a yes/no request value: "y", " Yes" and "YES" count as yes, an empty value counts as no.
bool startsWithY(const QString &value)
{
    return value.trimmed().toUpper().startsWith(QLatin1Char('Y'));
}

// Latitude and longitude of an STR line (fields 10 and 11); 0 for a line of
// fewer than 15 fields or a field that is no number.
void strPosition(const QString &line, double *lat, double *lon)
{
    // List indexes are one below the field numbers, so fields 10 and 11 are read at 9 and 10. The
    // caller takes a pair of zeros as "no position".
    const QStringList f = line.split(QLatin1Char(';'));
    *lat = *lon = 0;
    if (f.size() < 15)
        return;
    *lat = f.at(9).trimmed().toDouble();
    *lon = f.at(10).trimmed().toDouble();
}

// Script for one circle around a marker. Its centre is the variable startPoint_ plus the id, which
// must be declared earlier in the same script; the radius is in metres, as Google Maps expects.
// The name "circle1_" with the id "AB" declares circle1_AB.
QString circle(const QString &name, const QString &id, const QString &colour, int weight, int radius)
{
    // The first arg call fills %1 to %3 in one pass; each later call takes the lowest number left,
    // so the weight lands in %4 and the radius in %5.
    return QStringLiteral("const %1%2 = new google.maps.Circle({ \r  strokeColor: \"%3\", \r  strokeOpacity: 0.8, \r"
                          "  strokeWeight: %4, \r  fillColor: \"#0000ff\", \r  fillOpacity: 0.01, \r  map, \r"
                          "  center: startPoint_%2, \r  radius: %5, \r}); \r")
        .arg(name, id, colour)
        .arg(weight)
        .arg(radius);
}

// "007" with digit grouping for larger numbers.
QString padded(int n)
{
    const QString grouped = QLocale().toString(n);
    // 7 gives "007" and 99 gives "099"; from 100 up the locale decides, so 1234 reads "1,234" in
    // an English locale.
    return n < 100 ? QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')) : grouped;
}

} // namespace

// Both pointers are kept but not owned. The server may be null, which its users here check; the
// frame is used unchecked and must outlive this object.
MapPages::MapPages(TheServer *server, ReportsHtml *frame) : m_server(server), m_frame(frame) {}

bool MapPages::isMapCommand(const QString &command)
{
    return command == QLatin1String("PUSH_IN_RESERVATIONS") || command == QLatin1String("BASEandUSERMAP")
        || command == QLatin1String("NAVSOLUTION") || command == QLatin1String("USERMAP")
        || command == QLatin1String("USERPASTNMEA") || command == QLatin1String("PLOTPNT");
}

QString MapPages::expiredSessionPage(aClient *client)
{
    if (client)
        client->setBadConnection(true);
    const QString page = QStringLiteral("%1 %2 <br>Expired session, abort.<br><br><font color=red><b>Caution:</b></font> Do "
                                        "not try and probe the Caster with links you create by hand.<br><br>")
                             .arg(m_frame->pageHead(QStringLiteral("Request Rejected"), true, true),
                                  ReportsHtml::heading3(QStringLiteral("Request Rejected")));
    return m_frame->httpReplyHead(page + ReportsHtml::pageEnd());
}

// The text goes into the page as HTML, so callers pass finished markup.
QString MapPages::badMapLoad(const QString &text)
{
    return m_frame->httpReplyHead(QStringLiteral("%1 %2").arg(m_frame->pageHead(QStringLiteral("Bad Map Load"), true, true), text)
                                  + ReportsHtml::pageEnd());
}

QString MapPages::baseUsersTemplate(QString *error) const
{
    const MapSettings *maps = m_server ? m_server->mapSetupDialog() : nullptr;
    const QString viewerCopy = m_server ? m_server->baseUsersMapFile() : QString();
    // A viewer's copy is returned as it stands; only the installed template gets the key and
    // script revision put in below.
    const QString path = viewerCopy.isEmpty() ? mapTemplatePath(QStringLiteral("BaseUsersView.html")) : viewerCopy;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return QString();
    }
    // An empty file also ends as an empty page, but without an error text, so the reservations map
    // tests the page and not the error.
    QString page = QString::fromUtf8(f.readAll());
    if (viewerCopy.isEmpty() && maps) {
        // The viewer's steps for this page, while it has made none.
        page = keyedMapTemplate(page, maps->googleScriptKeyQuery(), maps->getGoogleApiRev(), true);
        if (maps->useGoogleApiRev())
            m_frame->setGoogleScriptRevision(&page, maps->getGoogleApiRev());
    }
    return page;
}

// Insert this once per page and ahead of the markers: a const declared twice in one scope is a
// script error that stops the whole script.
QString MapPages::iconConstants()
{
    return QStringLiteral("const baseImage = \"/mapfiles/kml/paddle/grn-diamond.png\"; \n\r"
                          "const nearImage = \"/mapfiles/kml/paddle/blu-diamond.png\"; \n\r"
                          "const offlineImage = \"/mapfiles/kml/paddle/red-diamond.png\"; \n\r"
                          "const geoIPImage = \"/mapfiles/kml/pushpin/grn-pushpin_maps.png\"; \n\r"
                          "var iconBase = \"/mapfiles/ms/icons/\"; \n\r");
}

bool MapPages::appendBaseMarker(QString *page, const MapDrawSettings &d, const QString &name, const QString &tip,
                                double latitude, double longitude, bool near, bool connected)
{
    if (!page)
        return false;
    // The id becomes part of the script's variable names, so two stations on one page need
    // different ids. The name itself appears only as the title.
    const QString id = MapScript::markerId(name);
    // Near outranks connected: a near station gets the blue icon even while it is offline.
    const QString icon = near ? QStringLiteral("nearImage")
                              : (connected ? QStringLiteral("baseImage") : QStringLiteral("offlineImage"));
    // All six values go in with one arg call, which does not scan inserted text again; a "%2"
    // inside a tip therefore stays as it is.
    QString content = QStringLiteral("/* start entry for Base: %1 */ \rvar startPoint_%1 = new google.maps.LatLng(%2, %3); \r"
                                     "var marker_%1 = new google.maps.Marker({ \r    position: startPoint_%1, \r    map, \r"
                                     "    title: %4, \r    icon: %5, \r}); \rconst contentString_%1 = %6; \r"
                                     "const infowindow_%1 = new google.maps.InfoWindow({ \r    content: contentString_%1, \r}); \r"
                                     "marker_%1.addListener(\"click\", () => { \r    infowindow_%1.open({ \r"
                                     "      anchor: marker_%1, \r      map, \r      shouldFocus: false, \r    }); \r}); \r")
                          .arg(id, MapScript::number(latitude, 9), MapScript::number(longitude, 9),
                               MapScript::jsString(name), icon, MapScript::jsString(tip));
    content += circle(QStringLiteral("circle1_"), id, QStringLiteral("#ff0000"), 2, d.radius[0]);
    content += circle(QStringLiteral("circle2_"), id, QStringLiteral("#ff8800"), 2, d.radius[1]);
    content += circle(QStringLiteral("circle3_"), id, QStringLiteral("#ff8800"), 10, d.radius[2]);
    // A radius of 0 means the station has no active circle.
    if (near && d.activeRadius != 0)
        content += QStringLiteral("const circleR_%1 = new google.maps.Circle({ \r  strokeColor: \"#ff8800\", \r"
                                  "  strokeOpacity: 0.6, \r  strokeWeight: 5, \r  fillColor: \"#00ff00\", \r"
                                  "  fillOpacity: 0.02, \r  map, \r  center: startPoint_%1, \r  radius: %2, \r}); \r")
                       .arg(id)
                       .arg(d.activeRadius);
    content += QStringLiteral("/* end of entry for Base: %1 */ \r").arg(id);
    const int at = page->indexOf(QLatin1String("$$MAP_CONTENT$$"));
    // Inserting at the placeholder's index pushes the placeholder behind the new script. Markers
    // thus stand in call order and the next call finds the spot again. Without a placeholder the
    // page stays unchanged, yet the result is still true.
    if (at >= 0)
        page->insert(at, content);
    return true;
}

QString MapPages::pushInReservationsMap(aClient *client, const WebRequester &who, bool *handled)
{
    if (!client || !handled)
        return QString();
    *handled = true;
    RequestParams &params = client->requestParams();
    const bool showAll = startsWithY(params.getRequestParam(QStringLiteral("showAllBases")));
    const bool showRecent = startsWithY(params.getRequestParam(QStringLiteral("showRecent")));

    QString error;
    QString page = baseUsersTemplate(&error);
    if (page.isEmpty())
        return badMapLoad(QStringLiteral("<br>Unable to open and load map file. <br>Possible config err?<br><br>"));
    PushedInReservations *store = m_server ? m_server->reservations() : nullptr;
    if (!store)
        return m_frame->httpReplyHead(QStringLiteral("<h2>Unable to get Push-In Resevations system.</h2>\r\n"));

    // A copy of what a marker needs, so that the entries can be walked after the store is
    // unlocked.
    struct Entry {
        QString mountPt, casterEntry, lastUsedIp;
        int useCount = 0;
        QDateTime lastUsed;
        bool connected = false;
    };
    QList<Entry> entries;
    // total counts the reservations this caller may see, counted those that are connected or, with
    // showRecent, recently used. Entries added only by showAll raise total but not counted.
    int total = 0, counted = 0;
    const QDateTime now = Clock::instance()->nowUtc();
    store->lock();
    for (int i = 0; i < store->getCount(); ++i) {
        // A customer sees only its own reservations, and counts only those.
        if (who.isCustomer() && store->ownerRealmAt(i) != who.realm)
            continue;
        ++total;
        const PushInReservation r = store->reservationAt(i);
        bool qualifies = false;
        // The tests run from strongest to weakest, so a reservation is counted once at most. With
        // showAll, 10 reservations of which 3 are connected give total 10, counted 3 and 10
        // entries.
        if (r.connected) {
            qualifies = true;
            ++counted;
        } else if (showRecent && r.lastUsed.isValid() && r.lastUsed.secsTo(now) < 604800) {
            qualifies = true;
            ++counted;
        } else if (showAll) {
            qualifies = true;
        }
        // The store's sentinel stands for "never"; so does a time kept for a
        // reservation never used, which is when it was made.
        const bool used = r.useCount > 0 || r.sessionCount > 0;
        const QDateTime lastUsed = used && r.lastUsed != store->sentinelTime() ? r.lastUsed : QDateTime();
        if (qualifies)
            entries.append({r.mountPt, r.casterEntry, r.lastUsedIP, r.useCount, lastUsed, r.connected});
    }
    store->unlock();
    // This tests what exists for the caller, not what qualified: reservations that all fail the
    // filter still lead to a map page, only without markers.
    if (total == 0)
        return m_frame->httpReplyHead(QStringLiteral("<h2>No Push-In Reservations exist to plot.</h2>\r\n"));

    MapDrawSettings d;
    // The second circle gets 80 km here; the other radii keep the defaults of MapDrawSettings.
    d.radius[1] = 80000;
    int displayed = 0, noLocation = 0;
    bool first = true;
    for (const Entry &e : qAsConst(entries)) {
        if (first) {
            // Done before the first marker, and only when there is an entry, so the constants
            // stand once and ahead of their use.
            const int at = page.indexOf(QLatin1String("$$MAP_CONTENT$$"));
            if (at >= 0)
                page.insert(at, iconConstants());
            first = false;
        }
        double lat = 0, lon = 0;
        strPosition(e.casterEntry, &lat, &lon);
        // Only a pair of zeros counts as missing; a station on the equator at longitude 10 is
        // still drawn.
        if (lat == 0 && lon == 0) {
            ++noLocation;
            continue;
        }
        // When the base last pushed, as a date and how long ago.
        const QString lastText = e.lastUsed.isValid()
            ? QStringLiteral("%1 (UTC), %2 ago")
                  .arg(QLocale::c().toString(e.lastUsed.toUTC(), QStringLiteral("ddd MMMM d yyyy 'at' hh:mm:ss")),
                       durationText(qMax<qint64>(0, e.lastUsed.msecsTo(now)), false, false))
            : QStringLiteral("never");
        // This text is shown as HTML, hence the escaping. The L in %L2 prints the count with the
        // locale's digit grouping.
        const QString text = QStringLiteral("Base: <b>%1</b><br>Connected: %L2 times<br>Last at: %3<br>From: %4")
                                 .arg(e.mountPt.toHtmlEscaped())
                                 .arg(e.useCount)
                                 .arg(lastText, e.lastUsedIp.toHtmlEscaped());
        const QString tip = text + QStringLiteral("<hr>") + store->reservationToolTip(e.mountPt);
        // With near false, the icon tells only connected from offline and no active circle is
        // drawn.
        if (appendBaseMarker(&page, d, e.mountPt, tip, lat, lon, false, e.connected))
            ++displayed;
    }

    const int listener = client->listenerIndex();
    QString reply = m_frame->httpReplyHead(m_frame->fillCasterAddress(page, listener));
    const QString title = showAll ? QStringLiteral("Showing ALL Push-In Reservations (Active or not)")
                                  : QStringLiteral("Showing Active Push-In Reservations");
    reply.replace(QLatin1String("$$title$$"), title);
    reply.replace(QLatin1String("$$MAP_TITLE$$"), title);
    reply.replace(QLatin1String("$$zoom$$"), QStringLiteral("2"));
    // The start view is fixed at 0,0 with zoom 2; it is not derived from the markers.
    for (const char *p : {"$$centerLat$$", "$$centerLon$$", "$$lastLat$$", "$$lastLon$$"})
        reply.replace(QLatin1String(p), QStringLiteral("0.00"));
    reply.replace(QLatin1String("$$pathColor$$"), QStringLiteral("#FF0000"));
    reply.replace(QLatin1String("$$MAPTYPE$$"), m_server ? m_server->webSettings().mapViewName() : QStringLiteral("roadmap"));
    // The insertion point goes only now, after the loop; removed earlier, later markers would have
    // found no place.
    reply.replace(QLatin1String("$$MAP_CONTENT$$"), QString());

    QString body;
    if (displayed == 0) {
        const qint64 up = m_server ? m_server->listeners().casterUpTime(-1) : 0;
        body = up < 180000 ? QStringLiteral("<h2>No Push-In Stations were yet plotted</h2>The Caster has just started,<br>The "
                                            "Base Stations are still comming  on line.")
                           : QStringLiteral("<h2>No Push-In Stations were plotted</h2>");
    } else {
        // The limits are exclusive: 50 markers bring no caution, 51 the milder one and 301 the
        // stronger one.
        if (displayed > 300)
            body = QStringLiteral("<font color=Orange><b>CAUTION:</b></font> This is a <font color=Orange><b>VERY LARGE</b></font> "
                                  "Plot and will take <b>considerable time</b> to render, please wait... <font "
                                  "color=Orange><b>CAUTION</b></font><br><br>");
        else if (displayed > 50)
            body = QStringLiteral("<font color=Orange><b>CAUTION:</b></font> This is a <b>LARGE</b> Plot and will take some "
                                  "time to render, one moment please. <font color=Orange><b>CAUTION</b></font><br><br>");
        // Displayed and unlocated entries add up to the listed ones, so 5 connected bases of which
        // 1 lacks a position read "005 are", "004 were" and "001 has". The size is taken before
        // this text goes in and is therefore approximate.
        body += QStringLiteral("Plotting <b>%1</b> Push-In Base Station Reservations<br>&nbsp;&nbsp;&nbsp;<b>%2</b> %3 "
                               "currently connected or plotted,<br>&nbsp;&nbsp;&nbsp;<b>%4</b> %5 displayed,<br>&nbsp;&nbsp;"
                               "&nbsp;<b>%6</b> %7 not provided a Lat-Long location (and are therefore not shown).<br>&nbsp;"
                               "&nbsp;&nbsp;Overall file size is about <b> %8</b><br>")
                    .arg(padded(total), padded(counted), counted == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                         padded(displayed), displayed == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                         padded(noLocation), noLocation == 1 ? QStringLiteral("has") : QStringLiteral("have"),
                         bytesText(quint64(reply.size())));
    }
    reply.replace(QLatin1String("$$BODYTEXT$$"), body);
    return reply;
}
