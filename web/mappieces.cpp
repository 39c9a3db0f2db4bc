/*
 * Builds the HTML and script pieces of Leaflet map pages and fills their placeholders. A page
 * starts as the frame from osmPage, receives a body from stationsMapBody or testMapBody, and then
 * goes through fillMapTemplate, which puts in the key, style, language, start view and constants.
 * The pieces depend on each other by script names: the skeleton declares the map and the cluster
 * groups, the constants declare ring sizes and icons, and the marker code uses both. Values come
 * from the settings, with built-in defaults when there are none.
 */
#include "web/mappieces.h"

#include "caster/server/mapassets.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "web/mapscript.h"
#include "web/mapsettings.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// The asset address is itself made of placeholders, which nothing in this file fills. Whoever
// finishes the page must replace them after the last piece is in, since icons, styles and the
// switcher all bring new copies along.
const char *const kAssetHost = "http://$$IP$$:$$PORT$$";

// The key is written raw between quotes in the page's script, so only letters, digits, underscore
// and hyphen pass. One other character, such as a quote or an inner space, turns the whole key
// into an empty one, which the page treats as having no key.
QString keyText(const QString &key)
{
    static const QRegularExpression keyChars(QStringLiteral("^[A-Za-z0-9_-]*$"));
    const QString k = key.trimmed();
    return keyChars.match(k).hasMatch() ? k : QString();
}

QString numberText(const QString &text, const QString &fallback)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? QString::number(v, 'g', 12) : fallback;
}

} // namespace

// The settings are not owned and may be null; each use in this class then falls back to a default.
// A non-null object must outlive this one.
MapPieces::MapPieces(const MapSettings *settings) : m_settings(settings) {}

// The order matters: a name's position is the index the switcher script starts with, and the tips
// in styleSwitcherScript are matched by the same position. A new style needs its tip at the same
// place.
const QStringList &MapPieces::styleNames()
{
    static const QStringList names = {QStringLiteral("STREETS"), QStringLiteral("HYBRID"), QStringLiteral("BASIC"),
                                      QStringLiteral("SATELLITE"), QStringLiteral("WINTER"), QStringLiteral("BRIGHT"),
                                      QStringLiteral("TOPO"), QStringLiteral("OPENSTREETMAP"), QStringLiteral("OCEAN")};
    return names;
}

QString MapPieces::mapStyleIndex(const QString &style)
{
    // indexOf gives -1 for an unknown name and qMax lifts that to 0, the first style. "SATELLITE"
    // gives "3", but "satellite" gives "0" because the comparison is case-sensitive.
    return QString::number(qMax(0, styleNames().indexOf(style)));
}

bool MapPieces::clusters() const
{
    return m_settings && m_settings->values().osmClusters;
}

// The line that puts the current marker on the map. It expects the script variables marker, map
// and, with clustering, the group markers; a marker in that group appears once the body adds the
// group to the map.
QString MapPieces::markerLine() const
{
    return clusters() ? QStringLiteral("markers.addLayer(marker);") : QStringLiteral("map.addLayer(marker);");
}

// Declares the icon classes and one constant per colour, such as grnPt and grnPin. As these are
// const, the block may stand only once in a script scope. The anchor is the pixel of the image
// that sits on the position: [32, 63] is the bottom middle of the 64 by 64 point icon.
QString MapPieces::iconsBlock()
{
    QString s = QStringLiteral("const ptIcon = L.Icon.extend({ options: { iconSize: [64, 64], iconAnchor: [32, 63], "
                               "popupAnchor: [0, -42] } }); \r\n    const pinIcon = L.Icon.extend({ options: { iconSize: [32, "
                               "32], iconAnchor: [10, 31], popupAnchor: [10, -28] } }); \r\n");
    for (const char *c : {"blu", "grn", "ltblu", "pink", "red"})
        s += QStringLiteral("    const %1Pt = new ptIcon({ iconUrl: '%2/maps/%1-point.png' }); \r\n").arg(QLatin1String(c), QLatin1String(kAssetHost));
    // White exists only as a pin, so there is no whtPt to refer to.
    for (const char *c : {"blu", "grn", "ltblu", "pink", "red", "wht"})
        s += QStringLiteral("    const %1Pin = new pinIcon({ iconUrl: '%2/maps/%1-pushpin.png' }); \r\n").arg(QLatin1String(c), QLatin1String(kAssetHost));
    return s;
}

// Script for one user: a dashed line from the base to the user and a marker with a popup at the
// user's end. The marker uses redPt, so the result has to run where the icon constants are
// visible, as userLinesScript arranges.
QString MapPieces::userLineScript(const QString &markerId, const QString &userName, const QString &popup,
                                  const QString &userLatitude, const QString &userLongitude,
                                  const QString &baseLatitude, const QString &baseLongitude, bool markerOnly) const
{
    // The id is appended to the variable names mkr_ and poly_, so it is reduced to identifier
    // text. Title and popup become script literals, which is why the templates below put no quotes
    // around them.
    const QString id = MapScript::identifierText(markerId);
    const QString title = MapScript::jsString(QStringLiteral("User: ") + userName);
    const QString tip = MapScript::jsString(popup);
    const QString lat = numberText(userLatitude, QStringLiteral("0"));
    const QString lon = numberText(userLongitude, QStringLiteral("0"));
    // Without a line the base position is not used at all.
    if (markerOnly)
        return QStringLiteral("   var mkr_%5 = L.marker([%1, %2], \r\n       {   title: %3, \r\n           icon: redPt }) \r\n"
                              "       .addTo(map) \r\n       .bindPopup(L.popup({maxWidth:900}).setContent(%4)); \r\n")
            .arg(lat, lon, title, tip, id);
    const QString colour = MapScript::jsString(m_settings ? m_settings->baseToRoverColor() : QStringLiteral("#0000ff"));
    const QString width = numberText(m_settings ? m_settings->baseToRoverWidth() : QStringLiteral("3"), QStringLiteral("3"));
    // Nine values are the most one arg call takes. Filling them together matters, because with
    // chained calls a "%1" inside a user name or popup would be taken for a place to fill.
    return QStringLiteral("   var poly_%9 = L.polyline([[%1, %2], [%3, %4]], \r\n       { color: %5, weight: %6, opacity: .7, "
                          "dashArray: '20,10', lineJoin: 'round' }).addTo(map); \r\n"
                          "   var mkr_%9 = L.marker([%3, %4], \r\n       {   title: %7, \r\n           icon: redPt }) \r\n"
                          "       .addTo(map) \r\n       .bindPopup(L.popup({maxWidth:900}).setContent(%8)); \r\n")
        .arg(numberText(baseLatitude, QStringLiteral("0")), numberText(baseLongitude, QStringLiteral("0")), lat, lon, colour,
             width, title, tip, id);
}

// The braces give the icon constants a scope of their own, so they do not clash with those that
// mapConstants already put on the page. The lines and markers are declared with var and remain
// visible outside the block. The lines are joined by concatenation, so percent signs in them are
// left alone.
QString MapPieces::userLinesScript(const QString &lines)
{
    return QStringLiteral("{ \r\n    ") + iconsBlock() + lines + QStringLiteral("} \r\n");
}

// Declares what the ring scripts refer to: size, opacity, width, line colour and fill colour for
// rings 1 to 4, then the line styles and the icons. All four rings are declared even when hidden,
// so ringScripts can decide alone which to draw.
QString MapPieces::mapConstants() const
{
    QString s;
    const MapSettingsValues v = m_settings ? m_settings->values() : MapSettingsValues();
    // Leaflet takes radii in metres. The first ring's setting is used unchanged, the others are
    // multiplied by 1000: a setting of 20 for the second ring gives r2_size = 20000. The script
    // names count from 1, the array from 0.
    for (int i = 0; i < 4; ++i)
        s += QStringLiteral("const r%1_size = %2; \r\n    ").arg(i + 1).arg(i == 0 ? v.rings[0].radius : v.rings[i].radius * 1000);
    // The ring getters of the settings count from 1, unlike the rings array, hence i + 1 here and
    // in the loops below.
    for (int i = 0; i < 4; ++i)
        s += QStringLiteral("const r%1_opc = %2; \r\n    ").arg(i + 1).arg(m_settings ? m_settings->ringFillOpacity(i + 1) : QStringLiteral("0.1"));
    for (int i = 0; i < 4; ++i)
        s += QStringLiteral("const r%1_width = %2; \r\n    ").arg(i + 1).arg(m_settings ? m_settings->ringLineWidth(i + 1) : QStringLiteral("1"));
    for (int i = 0; i < 4; ++i)
        s += QStringLiteral("const r%1_color = '%2'; \r\n    ").arg(i + 1).arg(m_settings ? m_settings->ringLineColor(i + 1) : QStringLiteral("#ff0000"));
    for (int i = 0; i < 4; ++i)
        s += QStringLiteral("const r%1_fill = '%2'; \r\n    ").arg(i + 1).arg(m_settings ? m_settings->ringFillColor(i + 1) : QStringLiteral("#ff0000"));
    s += QStringLiteral("const b2u_color = '%1'; \r\n    const rovPath_color = '%2'; \r\n    const b2u_width = '%3'; \r\n"
                        "    const rovPath_width = '%4'; \r\n    ")
             .arg(m_settings ? m_settings->baseToRoverColor() : QStringLiteral("#0000ff"),
                  m_settings ? m_settings->roverPathColor() : QStringLiteral("#ff0000"),
                  m_settings ? m_settings->baseToRoverWidth() : QStringLiteral("3"),
                  m_settings ? m_settings->roverPathWidth() : QStringLiteral("2"));
    // The icons come along with the constants, so a page that fills $$MAPCONSTANTS$$ must not add
    // iconsBlock again in the same scope.
    return s + iconsBlock();
}

// Script that draws the shown rings around one station. It is placed inside the loop over the
// features and relies on that loop's variable where for the centre, and on the constants from
// mapConstants for size and colours.
QString MapPieces::ringScripts(bool) const
{
    const MapSettingsValues v = m_settings ? m_settings->values() : MapSettingsValues();
    const bool c = clusters();
    QString s;
    // One row per ring, in the order of the settings' rings: the variable name, extra options and
    // the cluster group. The options end with a comma because more text may follow; script allows
    // one before the closing brace.
    const struct {
        const char *name;
        const char *zoom;
        const char *group;
    } rings[] = {{"circleA", "", nullptr},
                 {"circleB", "minzoom: 8, maxzoom: 22, ", "ringsB"},
                 {"circleC", "minzoom: 3, maxzoom: 13, ", "ringsC"},
                 {"circleD", "minzoom: 3, maxzoom: 11, ", "ringsD"}};
    for (int i = 0; i < 4; ++i) {
        if (!v.rings[i].shown)
            continue;
        const int n = i + 1;
        s += QStringLiteral("      const %1 = L.circle(where, { color: r%2_color, fillColor: r%2_fill, fillOpacity: "
                            "r%2_opc, radius: r%2_size, weight: r%2_width, %3}); \r\n")
                 .arg(QLatin1String(rings[i].name))
                 .arg(n)
                 .arg(QLatin1String(rings[i].zoom));
        // The first ring has no group and goes straight to the map in either mode. With clustering
        // the second ring gives "ringsB.addLayer(circleB);", without it "map.addLayer(circleB);".
        if (!rings[i].group || !c)
            s += QStringLiteral("      map.addLayer(%1); \r\n").arg(QLatin1String(rings[i].name));
        else
            s += QStringLiteral("      %1.addLayer(%2); \r\n").arg(QLatin1String(rings[i].group), QLatin1String(rings[i].name));
    }
    return s;
}

// One station as a GeoJSON feature with its name and its station report as the tip. A missing
// stream or mount point gives an empty text, so the result can be appended to a list without a
// test.
QString MapPieces::stationFeature(ProcessStream *stream, bool trusted, bool usedFor) const
{
    if (!stream || !stream->getMountPt())
        return QString();
    const MountPt *mp = stream->getMountPt();
    const QString report = stream->report().buildStationReport(nullptr, trusted, true, true, false, QString(), false,
                                                               false, usedFor);
    // Flowing data is tested first: a station without it is named whtPin even when it is near.
    // Only flowing stations are told apart as near or not.
    const QString icon = !stream->isFlowing() ? QStringLiteral("whtPin")
                                              : (mp->isNear() ? QStringLiteral("bluPt") : QStringLiteral("grnPt"));
    // GeoJSON puts longitude before latitude, and the map body reads the pair back in that order.
    // The numbers after the values are field widths that pad with spaces, which script ignores.
    // The text ends with a comma so that features can be strung together; it is meant for a script
    // object literal, since strict JSON rejects a comma after the last one.
    return QStringLiteral("{ \"type\": \"Feature\", \"properties\": { \"mPt\": %1, \"tip\": %2, \"icon\": \"%3\"}, "
                          "\"geometry\": { \"type\": \"Point\", \"coordinates\": [ %4, %5, %6 ] } }, \r\n")
        .arg(MapScript::jsString(mp->displayName(false)), MapScript::jsString(report), icon)
        .arg(MapScript::number(mp->longitude(true), 8), 13)
        .arg(MapScript::number(mp->latitude(true), 8), 11)
        .arg(MapScript::number(mp->height(true), 3), 7);
}

// The order of the scripts counts: Leaflet loads first because the cluster and full-screen add-ons
// extend it. The libraries come from the asset address; only the layer plug-in comes from
// MapTiler, written in while the page is being parsed so that it is ready before the body's script
// runs. The backslash in its closing tag keeps the browser from ending the surrounding script
// block there.
QString MapPieces::osmPageHead(const QString &title) const
{
    const QString h = QLatin1String(kAssetHost);
    return QStringLiteral(
               "<meta charset=utf-8 />\r\n<title>%1</title>\r\n"
               "<meta name=viewport content=initial-scale=1,maximum-scale=1,user-scalable=no />\r\n"
               "<link href=\"%2/leaflet/1.9.4/dist/leaflet.css\" rel=\"stylesheet\" />\r\n"
               "<script src=\"%2/leaflet/1.9.4/dist/leaflet.js\"></script>\r\n"
               "<script src=\"%2/maptiler-sdk-js/v1.2.0/maptiler-sdk.umd.js\"></script>\r\n"
               "<link href=\"%2/maptiler-sdk-js/v1.2.0/maptiler-sdk.css\" rel=\"stylesheet\" />\r\n"
               "<script>/* The vendor's layer plug-in, only with a MapTiler key. */\r\n"
               "  if ($$MAPKEY_SET$$) document.write('<script src=\"https://cdn.maptiler.com/leaflet-maptilersdk/v1.0.0/"
               "leaflet-maptilersdk.js\"><\\/script>');\r\n</script>\r\n"
               "<!-- Leaflet.MarkerCluster -->\r\n"
               "<script src=\"%2/ajax/libs/leaflet.markercluster/1.5.3/leaflet.markercluster.js\"></script>\r\n"
               "<link rel=\"stylesheet\" href=\"%2/ajax/libs/leaflet.markercluster/1.5.3/MarkerCluster.css\" />\r\n"
               "<link rel=\"stylesheet\" href=\"%2/ajax/libs/leaflet.markercluster/1.5.3/MarkerCluster.Default.css\" />\r\n"
               "<link rel=\"stylesheet\" href=\"%2/osm/Control.FullScreen.css\" />\r\n"
               "<script src=\"%2/osm/Control.FullScreen.js\"></script>\r\n"
               "<style>\r\n  body { margin: 10; padding: 10; }\r\n"
               "  #map { position: absolute; top: 0; right: 0; bottom: 0; left: 0; width: 95%; background: #dfe8ef; }\r\n"
               "  #mapstyles { position: relative; top: 5px; left: 15px; z-index: 1000; }\r\n"
               "  #langstyles { position: relative; top: 5px; left: 20px; z-index: 1000; }\r\n"
               "  #buttons { width: auto; margin: 0 1em; padding: 0; position: relative; top: 0; right: 0; z-index: 100; }\r\n"
               "  .button { display: block; position: relative; cursor: pointer; width: auto; padding: 8px; border-radius: "
               "3px; margin: 10px 0 0 0; font-size: 12px; text-align: center; color: #fff; background: #3174ff; "
               "font-family: sans-serif; font-weight: bold; }\r\n$$MAPSTYLESWITCHSTYLES$$\r\n</style>")
        .arg(title.toHtmlEscaped(), h);
}

// The frame around a body. The caller replaces $$OSM_BODY$$, and must do so before fillMapTemplate
// runs, because the bodies carry placeholders that are filled there.
QString MapPieces::osmPage(const QString &title) const
{
    return QStringLiteral("<!DOCTYPE html>\r\n<html>\r\n<head>%1\r\n</head>\r\n<body>\r\n$$OSM_BODY$$\r\n</body>\r\n</html>\r\n")
        .arg(osmPageHead(title));
}

// The common start of both bodies: the map, its tile layer, the logo and the cluster groups. The
// script element is left open on purpose; the caller appends its own script and closes it. The
// test form has a fixed start view, the other one takes the view from placeholders.
static QString mapSkeleton(bool test)
{
    const QString h = QLatin1String(kAssetHost);
    QString s = QStringLiteral("<div id=map></div>\r\n<script>\r\n"
                               "  if (typeof maptilersdk !== 'undefined') maptilersdk.config.apiKey = '$$MAPKEY$$';\r\n"
                               "  const key = '$$MAPKEY$$';\r\n");
    if (test)
        s += QStringLiteral("  const map = new L.Map('map', { maxZoom: 22, clusterMaxZoom: 14, fullscreenControl: true, "
                            "fullscreenControlOptions: { position: 'topright' } }).setView([0, 20], 1);\r\n");
    else
        s += QStringLiteral("  const map = new L.Map('map', { center: [$$MAPStartLat$$, $$MAPStartLon$$], zoom: $$MAPStartZoom$$, "
                            "maxZoom: 22, clusterMaxZoom: 14, fullscreenControl: true, fullscreenControlOptions: { position: "
                            "'topright' } });\r\n");
    // mtLayer is null without a key or when the plug-in did not load, and the style switcher
    // relies on that test. The groups are created even with clustering off, as the bodies add them
    // to the map in both modes. The constants come last, ahead of the marker script that needs
    // them.
    s += QStringLiteral(
             "  // The vendor's layer draws tiles only with a key and its plug-in; else the map has no tiles.\r\n"
             "  const mtLayer = key && typeof L.maptilerLayer === 'function' ? L.maptilerLayer({ apiKey: key, style: "
             "L.maptilerStyle.$$MAPSTYLE$$, language: L.MaptilerLanguage.$$MAPLANG$$, fullscreenControl: true, "
             "maptileLogo: false }).addTo(map) : null;\r\n"
             "  $$MAPSCALE$$\r\n"
             "  L.Control.Watermark = L.Control.extend({ onAdd: function (map) { const img = L.DomUtil.create('img'); "
             "img.src = '%1/maps/%2'; img.style.width = '120px'; return img; }, onRemove: function (map) {} });\r\n"
             "  L.control.watermark = function (opts) { return new L.Control.Watermark(opts); };\r\n"
             "  L.control.watermark({ position: 'bottomleft' }).addTo(map);\r\n"
             "  const markers = L.markerClusterGroup();\r\n  const ringsB = L.markerClusterGroup();\r\n"
             "  const ringsC = L.markerClusterGroup();\r\n  const ringsD = L.markerClusterGroup();\r\n"
             "  $$MAPCONSTANTS$$\r\n")
             .arg(h, test ? QStringLiteral("vesk-logo-plain.png") : QStringLiteral("vesk-logo.png"));
    return s;
}

// The features text must hold the members of an object, including a "features" list, because it is
// set between braces and the script walks jsonData.features. Blank text gives a short message in
// place of a map; an empty list still gives a map, without markers.
QString MapPieces::stationsMapBody(const QString &features) const
{
    if (features.trimmed().isEmpty())
        return QStringLiteral("<h3>No Data was provided</h3><p>Aboring.</p>");
    // The object is written as script and passed through stringify and parse, so trailing commas
    // from stationFeature do no harm. LatLng wants latitude first, hence coordinate 1 before
    // coordinate 0. The arg call applies to this second literal only, not to the skeleton.
    return mapSkeleton(false)
        + QStringLiteral("  (function () {\r\n    const rawData = JSON.stringify( { %1 } );\r\n"
                         "    const jsonData = JSON.parse(rawData);\r\n"
                         "    jsonData.features.forEach(function (feature) {\r\n"
                         "      const eventTime = new Date(feature.properties.time);\r\n"
                         "      const title = feature.properties.mPt;\r\n      const tip = feature.properties.tip;\r\n"
                         "      const where = new L.LatLng(feature.geometry.coordinates[1], feature.geometry.coordinates[0]);\r\n"
                         "      const marker = L.marker(where, { title: title, icon: grnPt }).bindPopup(L.popup({maxWidth:700})"
                         ".setContent(tip));\r\n      %2\r\n%3    });\r\n"
                         "    map.addLayer(markers); map.addLayer(ringsB); map.addLayer(ringsC); map.addLayer(ringsD);\r\n"
                         "  })();\r\n$$USERS_CONTENT$$\r\n$$MAPSTYLESWITCHBODY$$\r\n</script>\r\n")
              .arg(features, markerLine(), ringScripts(false));
}

// A trial page that draws a stored earthquake sample through the same marker and ring code as the
// station map, so clustering and ring settings show their effect. It has no places for user
// content or the style switcher.
QString MapPieces::testMapBody() const
{
    return mapSkeleton(true)
        // The sample travels inside the page: the page is opened as a local
        // file, and a browser lets a local file fetch nothing.
        + QStringLiteral("  (function (jsonData) {\r\n"
                         "    jsonData.features.forEach(function (feature) {\r\n"
                         "      const eventTime = new Date(feature.properties.time);\r\n"
                         "      const id = feature.properties.id;\r\n      const mag = feature.properties.mag;\r\n"
                         "      const title = id;\r\n"
                         "      const where = new L.LatLng(feature.geometry.coordinates[1], feature.geometry.coordinates[0]);\r\n"
                         "      const marker = L.marker(where, { title: title });\r\n"
                         "      marker.bindPopup('Quake Code: ' + id + '<br>' + 'Date: ' + eventTime.toUTCString() + '<br>' + "
                         "'Mag: <font color=red><b>' + mag + '</b></font><br>' + 'Lat: ' + feature.geometry.coordinates[1] + "
                         "'&nbsp;&nbsp;  Long: ' + feature.geometry.coordinates[0]);\r\n      %2\r\n%3    });\r\n"
                         "    map.addLayer(markers); map.addLayer(ringsB); map.addLayer(ringsC); map.addLayer(ringsD);\r\n"
                         "  })(JSON.parse(%1));\r\n</script>\r\n")
              .arg(MapScript::jsString(QString::fromUtf8(MapAssets::fileBytes(QStringLiteral("/sdk-js/assets/earthquakes.geojson")))),
                   markerLine(), ringScripts(true));
}

// These classes belong to the control built in styleSwitcherScript. While the box is closed, all
// pictures but the active one are hidden; the script removes the closed class when the mouse
// enters and sets it again when it leaves.
QString MapPieces::switcherStyles()
{
    return QStringLiteral(
        ".maplibregl-ctrl-basemaps { display: flex; flex-direction: row; pointer-events: auto; bottom: 15px; position: "
        "relative; }\r\n.maplibregl-ctrl-basemaps.reverse { flex-direction: row-reverse; }\r\n"
        ".maplibregl-ctrl-basemaps.column { flex-direction: column; }\r\n"
        ".maplibregl-ctrl-basemaps.column.reverse { flex-direction: column-reverse; }\r\n"
        ".maplibregl-ctrl-basemaps .basemap { width: 64px; height: 64px; margin: 2px; border: 2px solid #ccc; "
        "box-shadow: 0 1px 5px rgba(0, 0, 0, 0.65); cursor: pointer; }\r\n"
        ".maplibregl-ctrl-basemaps .basemap.active { border-color: orange; box-shadow: 2px 2px 4px #000; }\r\n"
        ".maplibregl-ctrl-basemaps.closed .basemap { display: none; }\r\n"
        ".maplibregl-ctrl-basemaps.closed .basemap.active { display: block; border: 2px solid #ccc; }\r\n");
}

// Script for the control that changes the tile style. An empty style means the one from the
// settings, and a name that is not in the list starts with the first entry.
QString MapPieces::styleSwitcherScript(const QString &style) const
{
    const QString initial = style.isEmpty() ? (m_settings ? m_settings->osmMapStyle() : QStringLiteral("STREETS")) : style;
    // Matched to styleNames by position, so both lists must keep the same order and length.
    static const char *const tips[] = {
        "Displays a STREETS style map", "Displays a HYBRID (Streets + Satellites) style map", "Displays a BASIC style map",
        "Displays a SATELLITE style map", "Displays a WINTER style map", "Displays a BRIGHT (high contrast) style map",
        "Displays a Topographic style map", "Displays an OPEN STREET MAP style map", "Displays an OCEAN and Coasts style map"};
    QString s = QStringLiteral("const baseMapStyles = {\r\n");
    // Each style becomes a key with its picture named in lower case, for example TOPO with
    // osm/topo.png. Script keeps such keys in the order they were added, so Object.keys gives the
    // same order as styleNames.
    for (int i = 0; i < styleNames().size(); ++i)
        s += QStringLiteral("    %1: { img: '%2/osm/%3.png', tip: '%4' },\r\n")
                 .arg(styleNames().at(i), QLatin1String(kAssetHost), styleNames().at(i).toLower(), QLatin1String(tips[i]));
    // A click moves the active mark to the chosen picture and calls setStyle on mtLayer. That
    // needs no null test there, because the control is only added when the layer exists.
    s += QStringLiteral(
        "  };\r\n  const initialStyle = Object.keys(baseMapStyles)[$$FIRST_MAP_STYLE_INDEX$$];\r\n"
        "  // A Leaflet control: it switches the vendor layer's style, so it comes only with that layer.\r\n"
        "  const layerSwitcherControl = L.Control.extend({\r\n"
        "    onAdd: function (map) {\r\n"
        "      const box = L.DomUtil.create('div', 'leaflet-control maplibregl-ctrl maplibregl-ctrl-basemaps closed');\r\n"
        "      const dir = this.options.expandDirection || 'right';\r\n"
        "      if (dir === 'top') box.classList.add('reverse', 'column');\r\n"
        "      else if (dir === 'down') box.classList.add('column');\r\n"
        "      else if (dir === 'left') box.classList.add('reverse', 'row');\r\n      else box.classList.add('row');\r\n"
        "      box.addEventListener('mouseenter', function () { box.classList.remove('closed'); });\r\n"
        "      box.addEventListener('mouseleave', function () { box.classList.add('closed'); });\r\n"
        "      const maps = this.options.basemaps;\r\n"
        "      Object.keys(maps).forEach(function (id) {\r\n"
        "        const img = document.createElement('img');\r\n        img.src = maps[id].img;\r\n"
        "        img.title = maps[id].tip;\r\n        img.classList.add('basemap');\r\n        img.dataset.id = id;\r\n"
        "        img.addEventListener('click', function () {\r\n"
        "          const active = box.querySelector('.active');\r\n          if (active) active.classList.remove('active');\r\n"
        "          img.classList.add('active');\r\n          mtLayer.setStyle(L.maptilerStyle[id]);\r\n        });\r\n"
        "        if (id === initialStyle) img.classList.add('active');\r\n        box.appendChild(img);\r\n      });\r\n"
        "      L.DomEvent.disableClickPropagation(box);\r\n      return box;\r\n    },\r\n"
        "    onRemove: function (map) {}\r\n  });\r\n"
        "  if (mtLayer)\r\n"
        "    map.addControl(new layerSwitcherControl({ position: 'bottomleft', basemaps: baseMapStyles }));\r\n");
    // Filled here and not in fillMapTemplate, so the returned script has its start index already.
    s.replace(QLatin1String("$$FIRST_MAP_STYLE_INDEX$$"), mapStyleIndex(initial));
    return s;
}

// Fills a map page in place; a null page is accepted and changes nothing. Empty or unknown
// arguments fall back to the settings and then to fixed defaults. Content for the user placeholder
// must be in the page before this call, and the asset address must be filled after it, as the
// constants and the switcher bring that address in.
bool MapPieces::fillMapTemplate(QString *page, const QString &latitude, const QString &longitude, const QString &zoom,
                                const QString &key, const QString &title, const QString &mountPtName,
                                const QString &tooltip, const QString &style, const QString &language,
                                const QString &switcherStyleText, const QString &switcherBody) const
{
    if (!page)
        return true;
    // The fallback depends on the argument being empty, not on it being usable: a given key with a
    // forbidden character ends as no key, even if the settings hold a good one.
    const QString k = keyText(key.isEmpty() ? (m_settings ? m_settings->mapTilerKey() : QString()) : key);
    QString st = styleNames().contains(style) ? style : QString();
    if (st.isEmpty())
        st = m_settings ? m_settings->osmMapStyle() : QStringLiteral("STREETS");
    QString lang;
    // A language counts only when it equals the second value of a known pair; otherwise lang stays
    // empty and the setting applies.
    for (const auto &l : MapSettings::osmLanguages())
        lang = l.second == language ? language : lang;
    if (lang.isEmpty())
        lang = m_settings ? m_settings->osmMapLanguage() : QStringLiteral("AUTO");
    // Written as a bare true or false, since the page head uses it as a script condition. The
    // closing dollar signs keep $$MAPKEY$$ from matching inside this longer name.
    page->replace(QLatin1String("$$MAPKEY_SET$$"), k.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
    page->replace(QLatin1String("$$MAPKEY$$"), k);
    page->replace(QLatin1String("$$MAPLANG$$"), lang);
    page->replace(QLatin1String("$$MAPSTYLE$$"), st);
    // An empty argument selects the built-in switcher, so a caller cannot switch it off by passing
    // empty text.
    page->replace(QLatin1String("$$MAPSTYLESWITCHSTYLES$$"), switcherStyleText.isEmpty() ? switcherStyles() : switcherStyleText);
    page->replace(QLatin1String("$$MAPSTYLESWITCHBODY$$"), switcherBody.isEmpty() ? styleSwitcherScript(QString()) : switcherBody);
    page->replace(QLatin1String("$$MAPCONSTANTS$$"), mapConstants());
    // Bad coordinates become 0 and a bad zoom 2, so the map script stays valid. The same three
    // values are offered under two sets of names, for the skeleton and for other templates.
    const QString lat = numberText(latitude, QStringLiteral("0"));
    const QString lon = numberText(longitude, QStringLiteral("0"));
    const QString z = numberText(zoom, QStringLiteral("2"));
    page->replace(QLatin1String("$$MAPStartLat$$"), lat);
    page->replace(QLatin1String("$$MAPStartLon$$"), lon);
    page->replace(QLatin1String("$$MAPStartZoom$$"), z);
    page->replace(QLatin1String("$$LAT$$"), lat);
    page->replace(QLatin1String("$$LON$$"), lon);
    page->replace(QLatin1String("$$ZOOM$$"), z);
    page->replace(QLatin1String("$$MAPSCALE$$"), m_settings && m_settings->values().osmScale
                                                     ? QStringLiteral("L.control.scale({  \r\n\t   position: 'topright' \r\n\t }).addTo(map);\r\n")
                                                     : QString());
    // Title and mount point are escaped as HTML text, whereas the tooltip becomes a script literal
    // and belongs where the script expects a value.
    page->replace(QLatin1String("$$TITLE$$"), title.toHtmlEscaped());
    page->replace(QLatin1String("$$MOUNTPTNAME$$"), mountPtName.toHtmlEscaped());
    page->replace(QLatin1String("$$TOOLTIP$$"), MapScript::jsString(tooltip));
    // Clears the place when nobody filled it; user script offered after this call finds no
    // placeholder any more.
    page->replace(QLatin1String("$$USERS_CONTENT$$"), QString());
    return true;
}
