// NAVSOLUTION: a station's own navigation fixes on a map, against the
// position it publishes, with the distance between them spelt out.
#include "web/mappages.h"

#include "caster/connection/aclient.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/positions.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "streams/solutionset.h"
#include "streams/streamnavfilter.h"
#include "streams/streamreport.h"
#include "web/baseusersmap.h"
#include "web/mappieces.h"
#include "web/mapscript.h"
#include "web/mapsettings.h"
#include "web/maptemplates.h"
#include "web/reportshtml.h"
#include "web/webcommandaccess.h"

#include <QFile>
#include <QLocale>

#include <cmath>

namespace {

// The two placeholders stay in the page while it is built; navSolutionPage passes the finished
// page through fillCasterAddress as its last step.
const char *const kNavAssetHost = "http://$$IP$$:$$PORT$$";

// Words for MapDrawSettings::positionSource as printed in the comparison text. Codes without a
// case, among them the struct's default of 1, read as unknown.
QString positionSourceText(int source)
{
    switch (source) {
    case 100: return QStringLiteral("RTCM ECEF msg");
    case 101: return QStringLiteral("Caster Table");
    case 103: return QStringLiteral("Reverse Geo IP Match");
    default: return QStringLiteral("Unknown:");
    }
}

// Emits one circle whose JavaScript constant is name followed by id, so that pair must be unique
// within a page. The script takes its centre from startPoint_ plus the id, which has to be
// declared earlier in the same script. The radius is in metres, the weight in pixels.
QString googleCircle(const QString &name, const QString &id, int weight, int radius)
{
    // The first arg call fills %1 to %3 together; each later call fills the lowest number still
    // left, so weight must come before radius.
    return QStringLiteral("const %1%2 = new google.maps.Circle({ \n\r  strokeColor: \"%3\", \n\r  strokeOpacity: 0.8, \n\r"
                          "  strokeWeight: %4, \n\r  fillColor: \"#0000ff\", \n\r  fillOpacity: 0.01, \n\r  map, \n\r"
                          "  center: startPoint_%2, \n\r  radius: %5, \n\r}); \n\r")
        .arg(name, id, MapScript::colour(QStringLiteral("GREEN"), QStringLiteral("green")))
        .arg(weight)
        .arg(radius);
}

// The station's tip: its report while the stream exists, else its name.
QString stationTip(TheServer *server, const QString &name, bool trusted)
{
    // The stream is looked up by name for each page, so a station that has gone away still gets a
    // marker, with a plain tip.
    ProcessStream *ps = server ? server->findProcessStreamByName(name) : nullptr;
    if (ps)
        return ps->report().getStationReport(nullptr, trusted, true, true);
    // The tip is shown as HTML in the popup, hence the escaping here on top of the script quoting
    // that baseStationScript adds.
    return QStringLiteral("Base Station: %1").arg(name.toHtmlEscaped());
}

// The built-in OpenStreetMap page. The vendor's SDK draws it with a key and
// WebGL; without either the local library draws the same track, fixes and
// rings without tiles.
QString osmNavTemplate()
{
    // Goes into each %1 of the template below. The $$ placeholders are left for navSolutionOsmMap
    // to replace.
    const QString h = QLatin1String(kNavAssetHost);
    // The page decides in the browser which library draws. The SDK needs a key, its script and
    // WebGL, and may only be given sources and layers after its load event; Leaflet can draw at
    // once. navPath is held as longitude, latitude, the order GeoJSON wants, so the Leaflet branch
    // swaps each pair. $$BaseStation$$ sits inside drawNavSolution so that its script runs when
    // map is ready too.
    return QStringLiteral(
               "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"utf-8\" />\r\n"
               "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\" />\r\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />\r\n"
               "<meta http-equiv=\"refresh\" content=\"30\" />\r\n<title>$$TitleHere$$</title>\r\n"
               "<link href=\"%1/leaflet/1.9.4/dist/leaflet.css\" rel=\"stylesheet\" />\r\n"
               "<script src=\"%1/leaflet/1.9.4/dist/leaflet.js\"></script>\r\n"
               "<script src=\"%1/maptiler-sdk-js/v1.2.0/maptiler-sdk.umd.js\"></script>\r\n"
               "<link href=\"%1/maptiler-sdk-js/v1.2.0/maptiler-sdk.css\" rel=\"stylesheet\" />\r\n"
               "<style>\r\n  body {margin: 0; padding: 0;}\r\n  #map {height: 700px;  width: 95%;}\r\n</style>\r\n"
               "</head>\r\n<body>\r\n<div id=\"map\"></div>\r\n<script>\r\n"
               "  const mapKey = $$OSMKEY$$;\r\n"
               "  const latBase = $$centerLat$$;\r\n  const lonBase = $$centerLon$$;\r\n"
               "  const navPath = [\r\n$$pathSet$$\r\n  ];\r\n"
               "  const lastTip = $$lastPtTip$$;\r\n"
               "  function hasWebGl() {\r\n"
               "    try { const c = document.createElement('canvas'); return !!(c.getContext('webgl') || "
               "c.getContext('experimental-webgl')); } catch (e) { return false; }\r\n  }\r\n"
               "  let map;\r\n"
               "  function drawNavSolution() {\r\n"
               "    if (typeof map.addSource === 'function') {\r\n"
               "      map.addSource('navPath', { type: 'geojson', data: { type: 'Feature', properties: {}, geometry: "
               "{ type: 'LineString', coordinates: navPath } } });\r\n"
               "      map.addLayer({ id: 'navPath', type: 'line', source: 'navPath', paint: { 'line-color': 'blue', "
               "'line-opacity': 0.7, 'line-width': 3 } });\r\n"
               "      new maptilersdk.Marker({ color: 'red' }).setLngLat([$$lastLon$$, $$lastLat$$])"
               ".setPopup(new maptilersdk.Popup({ maxWidth: '500px' }).setHTML(lastTip)).addTo(map);\r\n"
               "    } else {\r\n"
               "      L.polyline(navPath.map(function (p) { return [p[1], p[0]]; }), { color: 'blue', opacity: 0.7, "
               "weight: 3 }).addTo(map);\r\n"
               "      L.circleMarker([$$lastLat$$, $$lastLon$$], { color: 'red', fillColor: 'red', fillOpacity: 0.9, "
               "radius: 8 }).bindPopup(L.popup({ maxWidth: 500 }).setContent(lastTip)).addTo(map);\r\n"
               "    }\r\n$$BaseStation$$\r\n  }\r\n"
               "  if (mapKey && typeof maptilersdk !== 'undefined' && hasWebGl()) {\r\n"
               "    maptilersdk.config.apiKey = mapKey;\r\n"
               "    map = new maptilersdk.Map({ container: 'map', zoom: $$zoom$$, center: [lonBase, latBase], "
               "fullscreenControl: 'top-right', language: maptilersdk.Language[$$MAPLANG$$] || maptilersdk.Language.AUTO, "
               "style: maptilersdk.MapStyle[$$MAPSTYLE$$] || maptilersdk.MapStyle.STREETS });\r\n"
               "    map.on('load', drawNavSolution);\r\n"
               "  } else {\r\n"
               "    map = L.map('map', { maxZoom: 22 }).setView([latBase, lonBase], Math.min($$zoom$$, 22));\r\n"
               "    drawNavSolution();\r\n  }\r\n"
               "</script>\r\n$$BODY$$\r\n</body>\r\n</html>\r\n")
        .arg(h);
}

// Passes a key through whole or not at all: "ab-1_" comes back unchanged, while "ab'1" gives an
// empty string. An empty key is false in the page's script, which then draws with Leaflet instead
// of the SDK.
QString keyCharsOnly(const QString &key)
{
    for (const QChar c : key) {
        // isLetterOrNumber also accepts letters such as é, so the limit of 128 narrows it to
        // ASCII.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return QString();
    }
    return key;
}

// The newest fix of the store, and the tip of its marker.
QString lastPointTip(SolutionSet *store, const QString &name, double *lastLat, double *lastLon)
{
    // Both pointers must be valid: the store writes the newest position through them, and the
    // callers use the same two values to place the last-point marker, so tip and marker agree.
    double t = 0, lastHt = 0;
    store->getLastSolution(&t, lastLat, lastLon, &lastHt);
    // %L1 groups the count by the default locale, so 1234 reads 1,234 in English. The remaining
    // values go in with a single arg call, so a percent sequence within a station name is not
    // taken for a placeholder.
    return QStringLiteral("<nobr>The <b>%L1</b> prior results of an L1/L2 Autonomous</nobr><br><nobr>Navigation "
                          "Solution for <font color=blue><b>%2</b></font>, last point was:</nobr><br><nobr>"
                          "Lat: %3, Long: %4, Ht: %5</nobr>")
        .arg(store->count())
        .arg(name.toHtmlEscaped(), MapScript::number(*lastLat, 9), MapScript::number(*lastLon, 9),
             MapScript::number(lastHt, 3));
}

} // namespace

// Finds the stream for a navigation page, or returns null if there is nothing to plot.
// navSolutionPage takes null as its cue to show the base-and-users map instead.
ProcessStream *MapPages::navSolutionStream(TheServer *server, const QString &name)
{
    ProcessStream *ps = server ? server->findProcessStreamByName(name) : nullptr;
    if (!ps)
        return nullptr;
    StreamNavFilter &nav = ps->navFilter();
    // Either switch is enough; a stream is turned down only when both the filter and the chart are
    // off.
    if (!nav.isNavFilterOn() && !nav.getNavChart())
        return nullptr;
    // At least one stored fix is required, because the page builders ask the store for its newest
    // and its average position.
    return nav.getSolutionStore()->count() > 0 ? ps : nullptr;
}

// Writes the script for the station's marker, its popup and the rings around it, for one library
// or the other. The fragment relies on a variable named map in the page around it, and the Google
// form also on baseImage, so navSolutionGoogleMap puts iconConstants() ahead of it. The tip is
// HTML and is quoted here, so callers pass it unquoted.
QString MapPages::baseStationScript(const QString &name, const QString &tip, double latitude, double longitude, bool useOsm)
{
    const QString id = MapScript::markerId(name);
    const QString lat = MapScript::number(latitude, 9), lon = MapScript::number(longitude, 9);
    if (!useOsm) {
        // startPoint_ is declared first because the marker and the circles appended below refer to
        // it. The id is part of each variable name, which keeps several stations apart on one
        // page.
        QString s = QStringLiteral("/* start entry for Base: %5 */ \n\rvar startPoint_%1 = new google.maps.LatLng(%2, %3); \n\r"
                                   "var marker_%1 = new google.maps.Marker({ \n\r    position: startPoint_%1, \n\r    map, \n\r"
                                   "    title: %6, \n\r    icon: baseImage, \n\r}); \n\rconst contentString_%1 = %4; \n\r"
                                   "const infowindow_%1 = new google.maps.InfoWindow({ \n\r    content: contentString_%1, \n\r}); \r"
                                   "marker_%1.addListener(\"click\", () => { \n\r    infowindow_%1.open({ \n\r"
                                   "        anchor: marker_%1, \n\r        map, \n\r        shouldFocus: false, \n\r    }); \n\r}); \n\r")
                        .arg(id, lat, lon, MapScript::jsString(tip), MapScript::identifierText(name), MapScript::jsString(name));
        // Radius comes before weight in this table, but googleCircle takes the weight first, so
        // the call below names the fields. The last row, for example, is a ring of 300 metres
        // drawn 5 pixels wide.
        const struct {
            const char *name;
            int radius, weight;
        } rings[] = {{"circle1_", 1, 1}, {"circle2_", 2, 1}, {"circle3_", 3, 1},
                     {"circle4_", 4, 1}, {"circle5_", 5, 3}, {"circleBig_", 300, 5}};
        for (const auto &r : rings)
            s += googleCircle(QLatin1String(r.name), id, r.weight, r.radius);
        return s;
    }
    // The rings as polygons of 64 points (metres to degrees on the
    // ellipsoid's local scale), drawn as line layers by the SDK or as
    // polylines by the local library.
    const QString tail = id.right(4);
    // One degree is taken as 110.574 km north to south and 111.320 km times the cosine of the
    // latitude east to west. A 300 metre ring at latitude 60 thus reaches about 0.00271 degrees
    // north and 0.00539 degrees east. The first point is added again at the end, since a GeoJSON
    // ring must be closed. The outer braces keep the constants local to this block, and the tail
    // of the id makes the SDK's source and layer names differ by station.
    QString s = QStringLiteral(
                    "  {\r\n    const baseColor = 'green';\r\n    const bLat = %1, bLon = %2;\r\n"
                    "    const createGeoJSONCircle = function (center, radiusInM, points) {\r\n"
                    "      if (!points) points = 64;\r\n      const km = radiusInM / 1000;\r\n      const ret = [];\r\n"
                    "      const distanceX = km / (111.320 * Math.cos(center[1] * Math.PI / 180));\r\n"
                    "      const distanceY = km / 110.574;\r\n"
                    "      for (let i = 0; i < points; i++) {\r\n"
                    "        const theta = (i / points) * (2 * Math.PI);\r\n"
                    "        ret.push([center[0] + distanceX * Math.cos(theta), center[1] + distanceY * Math.sin(theta)]);\r\n"
                    "      }\r\n      ret.push(ret[0]);\r\n"
                    "      return { type: 'geojson', data: { type: 'FeatureCollection', features: [{ type: 'Feature', "
                    "geometry: { type: 'Polygon', coordinates: [ret] } }] } };\r\n    };\r\n"
                    "    const baseTip = %3;\r\n    const sdkMap = typeof map.addSource === 'function';\r\n"
                    "    if (sdkMap)\r\n"
                    "      new maptilersdk.Marker({ color: baseColor }).setLngLat([bLon, bLat]).setPopup(new "
                    "maptilersdk.Popup({ maxWidth: '750px' }).setHTML(baseTip)).addTo(map);\r\n"
                    "    else\r\n"
                    "      L.circleMarker([bLat, bLon], { color: baseColor, fillColor: baseColor, fillOpacity: 0.9, radius: 8 })"
                    ".bindPopup(L.popup({ maxWidth: 750 }).setContent(baseTip)).addTo(map);\r\n"
                    "    [['polygon1_', 5.0, 3], ['polygon2_', 4.0, 2], ['polygon3_', 3.0, 2], ['polygon4_', 2.0, 2], "
                    "['polygon5_', 1.0, 2], ['polygonBig_', 300.0, 6]].forEach(function (ring) {\r\n"
                    "      const source = createGeoJSONCircle([bLon, bLat], ring[1]);\r\n"
                    "      const layerId = ring[0] + %4;\r\n"
                    "      if (sdkMap) {\r\n        map.addSource(layerId, source);\r\n"
                    "        map.addLayer({ id: layerId, type: 'line', source: layerId, paint: { 'line-color': baseColor, "
                    "'line-opacity': 0.3, 'line-width': ring[2] } });\r\n"
                    "      } else {\r\n"
                    "        L.polyline(source.data.features[0].geometry.coordinates[0].map(function (p) { return [p[1], p[0]]; }), "
                    "{ color: baseColor, opacity: 0.3, weight: ring[2] }).addTo(map);\r\n"
                    "      }\r\n    });\r\n  }\r\n")
                    .arg(lat, lon, MapScript::jsString(tip), MapScript::jsString(tail));
    return s;
}

// Loads the Google page either from the file the server names or, when it names none, from the
// UserView.html template. An empty result means failure to the caller; error is set only when the
// file could not be opened.
QString MapPages::userMapTemplate(QString *error) const
{
    const MapSettings *maps = m_server ? m_server->mapSetupDialog() : nullptr;
    const QString viewerCopy = m_server ? m_server->userMapFile() : QString();
    const QString path = viewerCopy.isEmpty() ? mapTemplatePath(QStringLiteral("UserView.html")) : viewerCopy;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return QString();
    }
    QString page = QString::fromUtf8(f.readAll());
    // The script key goes only into the UserView.html template. A file named by the server keeps
    // whatever key it carries.
    if (viewerCopy.isEmpty() && maps)
        page = keyedMapTemplate(page, maps->googleScriptKeyQuery(), maps->getGoogleApiRev(), true);
    // Unlike the key, the API revision is applied to both kinds of template, provided the settings
    // ask for it.
    if (maps && maps->useGoogleApiRev())
        m_frame->setGoogleScriptRevision(&page, maps->getGoogleApiRev());
    return page;
}

// The comparison of the average fix with the published position, the
// warning for a large offset (also to the console) and the table of fixes.
QString MapPages::navSolutionBody(SolutionSet *store, const MapDrawSettings &d, double *offset)
{
    // getAverages fills all five values, but spare and t are not used afterwards; only the average
    // position goes into the text.
    int spare = 0;
    double t = 0, aLat = 0, aLon = 0, aHt = 0;
    store->getAverages(&spare, &t, &aLat, &aLon, &aHt);
    *offset = vincentyDistance(aLat, aLon, d.latitude, d.longitude);
    // The name goes into HTML several times below, so it is escaped once here.
    const QString name = d.name.toHtmlEscaped();
    QString body = QStringLiteral("<br>The overall average autonomous-navigation position is:<br>&nbsp;&nbsp;&nbsp;Lat: <b>%1 "
                                  "&deg;</b>, Long: <b>%2 &deg;</b>, Ht: <b>%3 m</b> (Using WGS84 datum)")
                       .arg(MapScript::number(aLat, 9), MapScript::number(aLon, 9), MapScript::number(aHt, 3));
    body += QStringLiteral("<br>The Base Station position for <b>%1</b> is:<br>&nbsp;&nbsp;&nbsp;Lat: <b>%2 &deg;</b>, Long: "
                           "<b>%3 &deg;</b>, Ht: <b>%4 m</b> (Location from: %5)")
                .arg(name, MapScript::number(d.latitude, 9), MapScript::number(d.longitude, 9),
                     MapScript::number(d.height, 3), positionSourceText(d.positionSource));
    // Vincenty's method may not converge for points almost opposite each other on the globe, so a
    // result that is not finite is shown as a word and not as a number.
    const QString distance = std::isfinite(*offset) ? distanceText(*offset, 3, false, false) : QStringLiteral("unknown");
    body += QStringLiteral("<br>The baseline between them is:<br>&nbsp;&nbsp;&nbsp;Baseline: <b>%1</b><br><br>").arg(distance);
    // The offset is in metres: 10 exactly gives no warning, 10.5 does. NaN fails the comparison,
    // so an unknown distance that is NaN raises none either.
    if (*offset > 10) {
        // Code 100 means the station itself sent the position, so its antenna coordinates are in
        // doubt. With other sources the published position is only provisional, and the text is
        // milder.
        const QString warning = d.positionSource == 100
            ? QStringLiteral("<br><font color=red><b>WARNING</b></font>: Check the Antenna Position, <b>%1</b> is a large "
                             "offset! <br>The location being sent out by the base station is likely to be "
                             "<b>incorrect</b>.<br><br>")
                  .arg(distance)
            : QStringLiteral("<br><font color=orange><b>Caution</b></font>: The distance <b>%1</b> is a large offset. <br>But "
                             "the final base station position (from MT1005/1006) has not yet been loaded.<br><br>")
                  .arg(distance);
        body += warning;
        // The console gets the same HTML as the page, one entry for each time the page is built
        // with a large offset.
        if (m_server && m_server->console())
            m_server->console()->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"), warning, false, 4, 0);
    }
    return body + store->toHtmlTable(true);
}

// Builds the whole Google page by replacing placeholders in the user-movement template, which is
// why some of its texts are swapped for navigation ones. Returns an empty string without a store
// or map settings.
QString MapPages::navSolutionGoogleMap(SolutionSet *store, const MapDrawSettings &d, bool trustedView)
{
    if (!store || !m_server || !m_server->mapSetupDialog())
        return QString();
    QString error;
    QString page = userMapTemplate(&error);
    // A template that cannot be read yields a complete error page, not an empty string, so
    // navSolutionPage can send it like a map.
    if (page.isEmpty())
        return QStringLiteral("%1 <br>Unable to open and load map file. <br>Possible config err?<br><br>")
                   .arg(m_frame->pageHead(QStringLiteral("Bad Map Load"), true, true))
            + ReportsHtml::pageEnd();
    const QString tip = stationTip(m_server, d.name, trustedView);
    double lastLat = 0, lastLon = 0;
    // Has to run before the replacements below, because it also fills lastLat and lastLon.
    const QString pointTip = lastPointTip(store, d.name, &lastLat, &lastLon);
    double offset = 0;
    // Has to run before the zoom is chosen, because it also fills offset.
    const QString body = navSolutionBody(store, d, &offset);
    int zoom = 32;
    // mapZoomLevel is given kilometres, so an offset of 250 metres goes in as 0.25. Offsets of
    // 3000 metres or more, and NaN, keep the preset value.
    if (offset < 3000)
        zoom = mapZoomLevel(d.latitude, d.longitude, offset / 1000.0, false);
    const QString name = d.name.toHtmlEscaped();
    // The search text must match the template exactly, or nothing is replaced. The refresh tag
    // added here is in turn looked for by navSolutionPage, so its spelling must stay the same in
    // both places.
    page.replace(QLatin1String("<title>$$title$$</title>"),
                 QStringLiteral("<title>Autonomous Navigation Solution for: %1</title>\n\r<meta http-equiv='refresh' content='30' />\n\r")
                     .arg(name));
    // Must come before $$USER_NAME$$ is replaced on its own further down; after that this heading
    // would no longer be found.
    page.replace(QLatin1String("<h3>Recent Movement for user: $$USER_NAME$$</h3>"),
                 QStringLiteral("<h3>Prior Navigation Solution for <font color=blue><b>%1</b></font></h3>").arg(name));
    page.replace(QLatin1String("$$zoom$$"), QString::number(zoom));
    page.replace(QLatin1String("$$centerLat$$"), MapScript::number(d.latitude, 9));
    page.replace(QLatin1String("$$centerLon$$"), MapScript::number(d.longitude, 9));
    page.replace(QLatin1String("$$pathColor$$"), QStringLiteral("#FF0000"));
    page.replace(QLatin1String("$$pathSet$$"), store->toMapPoints(false));
    // The icon constants go first, since the station's script uses them as it runs.
    page.replace(QLatin1String("$$polySets$$"), iconConstants() + baseStationScript(d.name, tip, d.latitude, d.longitude, false));
    page.replace(QLatin1String("$$NMEA_CNT$$"), QLocale().toString(store->count()));
    page.replace(QLatin1String("$$USER_NAME$$"), name);
    page.replace(QLatin1String("$$lastLat$$"), MapScript::number(lastLat, 9));
    page.replace(QLatin1String("$$lastLon$$"), MapScript::number(lastLon, 9));
    // jsString supplies the quotes along with the escaping, so the template must not put its own
    // around these placeholders.
    page.replace(QLatin1String("$$lastPtText$$"), MapScript::jsString(QStringLiteral("Position")));
    page.replace(QLatin1String("$$lastPtTip$$"), MapScript::jsString(pointTip));
    page.replace(QLatin1String("$$MAPTYPE$$"), m_server->webSettings().mapViewName());
    // The body goes in last, so none of the replacements above touches text inside it.
    page.replace(QLatin1String("$$BODYTEXT$$"), body);
    return page;
}

// The OpenStreetMap counterpart of navSolutionGoogleMap. Its template is built in, so there is no
// file to fail on, and the same helpers supply the tips, the body and the offset.
QString MapPages::navSolutionOsmMap(SolutionSet *store, const MapDrawSettings &d, bool trustedView)
{
    const MapSettings *maps = m_server ? m_server->mapSetupDialog() : nullptr;
    if (!store || !maps)
        return QString();
    // Each call starts from a fresh copy of the template, so replacing its placeholders does not
    // affect later pages.
    QString page = osmNavTemplate();
    const QString tip = stationTip(m_server, d.name, trustedView);
    double lastLat = 0, lastLon = 0;
    const QString pointTip = lastPointTip(store, d.name, &lastLat, &lastLon);
    double offset = 0;
    // As in the Google version, this fills offset and must precede the zoom choice.
    const QString body = navSolutionBody(store, d, &offset);
    // Equals the maxZoom of the Leaflet map in the template, which also caps the zoom at 22 on its
    // own side.
    int zoom = 22;
    if (offset < 3000)
        zoom = mapZoomLevel(d.latitude, d.longitude, offset / 1000.0, true);
    const QString name = d.name.toHtmlEscaped();
    // Only a style listed in styleNames() gets through. The page uses it to index
    // maptilersdk.MapStyle and has the same STREETS fallback if the SDK lacks the name.
    const QString style = MapPieces::styleNames().contains(maps->osmMapStyle()) ? maps->osmMapStyle() : QStringLiteral("STREETS");
    page.replace(QLatin1String("<title>$$title$$</title>"),
                 QStringLiteral("<title>Autonomous Navigation Solution for: %1</title>\n\r<meta http-equiv='refresh' content='30' />\n\r")
                     .arg(name));
    page.replace(QLatin1String("<h3>Recent Movement for user: $$USER_NAME$$</h3>"),
                 QStringLiteral("<h3>Prior Navigation Solution for <font color=blue><b>%1</b></font></h3>").arg(name));
    page.replace(QLatin1String("$$TitleHere$$"), QStringLiteral("%1 Nav Sol").arg(name));
    // A key with an unexpected character arrives as an empty string, which sends the page down its
    // Leaflet branch.
    page.replace(QLatin1String("$$OSMKEY$$"), MapScript::jsString(keyCharsOnly(maps->mapTilerKey())));
    page.replace(QLatin1String("$$zoom$$"), QString::number(zoom));
    page.replace(QLatin1String("$$centerLat$$"), MapScript::number(d.latitude, 9));
    page.replace(QLatin1String("$$centerLon$$"), MapScript::number(d.longitude, 9));
    page.replace(QLatin1String("$$MAPSTYLE$$"), MapScript::jsString(style));
    // Used as an index into maptilersdk.Language; a name the SDK does not have falls back to AUTO.
    page.replace(QLatin1String("$$MAPLANG$$"), MapScript::jsString(maps->osmMapLanguage()));
    page.replace(QLatin1String("$$BaseStation$$"), baseStationScript(d.name, tip, d.latitude, d.longitude, true));
    page.replace(QLatin1String("$$pathColor$$"), QStringLiteral("#FF0000"));
    // The argument true asks for the form this page needs, longitude first, where the Google page
    // passes false.
    page.replace(QLatin1String("$$pathSet$$"), store->toMapPoints(true));
    page.replace(QLatin1String("$$lastLat$$"), MapScript::number(lastLat, 9));
    page.replace(QLatin1String("$$lastLon$$"), MapScript::number(lastLon, 9));
    page.replace(QLatin1String("$$lastPtText$$"), MapScript::jsString(QStringLiteral("Position")));
    page.replace(QLatin1String("$$lastPtTip$$"), MapScript::jsString(pointTip));
    page.replace(QLatin1String("$$MAPTYPE$$"), m_server->webSettings().mapViewName());
    page.replace(QLatin1String("$$BODY$$"), body);
    return page;
}

// Answers the request for a station's navigation map. The stream is found first, then the
// session's right to it is checked, and only then are settings, position and fixes gathered and
// one of the two page builders called. Without a client or handled pointer it returns an empty
// string and leaves the request unmarked.
QString MapPages::navSolutionPage(aClient *client, const WebRequester &who, bool *handled, IPlist *ips)
{
    if (!client || !handled)
        return QString();
    *handled = true;
    const QString name = client->requestParams().getRequestParam(QStringLiteral("baseName")).trimmed();
    if (name.isEmpty()) {
        // A request without a station name, or with blanks only, is marked as a bad connection as
        // well as being answered with an error page.
        client->setBadConnection(true);
        return m_frame->httpReplyHead(m_frame->illFormedRequestPage() + ReportsHtml::pageEnd());
    }
    ProcessStream *ps = navSolutionStream(m_server, name);
    if (!ps) {
        // No fixes to draw: the station's base-and-users map, which runs its
        // own session and owner checks. Its wider view goes to the operator
        // only, whatever the request says.
        BaseUsersMap map(m_server, m_frame, ips, who);
        return map.baseAndUsersMap(client, who.operatorSession, false, true, handled);
    }
    MountPt *mp = ps->getMountPt();
    // A customer's session is answered for its own stations only; any other
    // gets the same reply as a station without fixes, which tells nothing.
    const QString owner = mp && !mp->accountName().isEmpty() ? mp->accountName() : QStringLiteral("CA000000");
    // A station without an account name is checked against CA000000. A stream that has no mount
    // point yet ends here too, and the reply reloads itself every 30 seconds until the map can be
    // shown.
    if (!mp || !WebCommandAccess::mayTouch(who, owner, false)) {
        return m_frame->httpReplyHead(
            QStringLiteral("<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><meta http-equiv=refresh content=30 />"
                           "<title>%1</title></head><body>\r\n<h2>Stream Map is not yet active, try again after a few more "
                           "seconds.</h2>\r\nStream is still in start-up phase.\r\n</body></html>\r\n")
                .arg(name.toHtmlEscaped()));
    }
    MapDrawSettings d;
    // The stored settings are loaded before the name and position are set, so the load cannot
    // overwrite those.
    m_frame->loadMapDrawSettings(&d);
    d.name = name;
    // Coordinates and source code are taken from a single record, so the wording of the offset
    // warning fits the position that was compared.
    const MountPtPosition where = mp->positionRecord(true);
    d.latitude = where.position.latitude;
    d.longitude = where.position.longitude;
    d.height = where.position.height;
    d.positionSource = where.sourceCode;
    SolutionSet *store = ps->navFilter().getSolutionStore();
    // Operator sessions get the trusted form of the station report in the marker's tip; other
    // sessions get the restricted one.
    QString page = d.useOsm ? navSolutionOsmMap(store, d, who.operatorSession)
                            : navSolutionGoogleMap(store, d, who.operatorSession);
    const QString refresh = m_frame->autoRefresh(client, 30);
    // The single-quoted tag is the one navSolutionGoogleMap writes, the double-quoted one below
    // belongs to osmNavTemplate. Both are tried, and a form that is not in the page changes
    // nothing.
    page.replace(QLatin1String("<meta http-equiv='refresh' content='30' />"), refresh);
    page.replace(QLatin1String("<meta http-equiv=\"refresh\" content=\"30\" />"), refresh);
    // Filling in the caster address comes after the page is complete, because the script and style
    // links of the OpenStreetMap page still hold $$IP$$ and $$PORT$$. The listener's index tells
    // which of the caster's listeners the client came in on.
    return m_frame->httpReplyHead(m_frame->fillCasterAddress(page, client->listenerIndex()));
}
