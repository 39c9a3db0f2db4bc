// PLOTPNT: one base station's position on the OpenStreetMap point page, and
#include "foundation/htmlform.h"
// the link to it that the station reports carry.
#include "web/mappages.h"
#include "web/mappieces.h"

#include "caster/connection/aclient.h"
#include "caster/network/casterlisteners.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "foundation/nmeatime.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "streams/streamreport.h"
#include "web/mapsettings.h"
#include "web/reportlinks.h"
#include "web/reportshtml.h"
#include "web/webcommandaccess.h"

#include <QUrl>

#include <cmath>

namespace {

// Still a template after baseStationPageTemplate has inserted it: the two markers wait for
// fillCasterAddress, the last step of plotPointPage, so that the page fetches its scripts and
// styles from the caster listener that the request came in on.
const char *const kPlotAssetHost = "http://$$IP$$:$$PORT$$";

// A request value that must be a finite number; false for anything else
// (text, an empty value, "1;alert(1)", "nan").
bool numberParam(const QString &text, double *value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}


} // namespace

// Two kinds of placeholder meet here. %1 is the asset host and is filled at once; the $$ markers
// stay for plotPointPage to have filled. A percent sign as in "width: 100%;" passes through arg
// untouched because no digit follows it, so new styles or script must not put a digit straight
// after one. $$TOOLTIP$$ stands without quotes, so its filler has to supply a whole JavaScript
// literal, while $$MAPKEY$$ is already quoted.
QString MapPieces::baseStationPageTemplate() const
{
    // centerPt holds longitude first, as the MapTiler SDK expects. Leaflet wants latitude first,
    // which is why its branch swaps the two indexes; it also caps the zoom at its own limit of 22.
    const QString h = QLatin1String(kPlotAssetHost);
    return QStringLiteral(
               "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"utf-8\" />\r\n"
               "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\" />\r\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />\r\n"
               "<title>Location of Base Station: $$MOUNTPTNAME$$</title>\r\n"
               "<link href=\"%1/leaflet/1.9.4/dist/leaflet.css\" rel=\"stylesheet\" />\r\n"
               "<script src=\"%1/leaflet/1.9.4/dist/leaflet.js\"></script>\r\n"
               "<script src=\"%1/maptiler-sdk-js/v1.2.0/maptiler-sdk.umd.js\"></script>\r\n"
               "<link href=\"%1/maptiler-sdk-js/v1.2.0/maptiler-sdk.css\" rel=\"stylesheet\" />\r\n"
               "<style>\r\n  body { margin: 0; padding: 0; }\r\n"
               "  #map { position: absolute; top: 0; bottom: 0; width: 100%; background: #dfe8ef; }\r\n</style>\r\n"
               "</head>\r\n<body>\r\n<style>\r\n"
               "  #marker { width: 50px; height: 50px; border-radius: 50%; cursor: pointer; background: #ff0000; "
               "opacity: 0.7; }\r\n  .mapboxgl-popup { max-width: 200px; }\r\n$$MAPSTYLESWITCHSTYLES$$\r\n</style>\r\n"
               "<div id=\"map\"></div>\r\n<script>\r\n"
               "  const mapKey = '$$MAPKEY$$';\r\n"
               "  const centerPt = [$$LON$$, $$LAT$$];\r\n"
               "  const tip = $$TOOLTIP$$;\r\n"
               "  function hasWebGl() {\r\n"
               "    try { const c = document.createElement('canvas'); return !!(c.getContext('webgl') || "
               "c.getContext('experimental-webgl')); } catch (e) { return false; }\r\n  }\r\n"
               "  let map;\r\n"
               "  // The vendor's SDK draws tiles only with a key and WebGL; else the local library\r\n"
               "  // draws the marker and its pop-up without tiles.\r\n"
               "  if (mapKey && typeof maptilersdk !== 'undefined' && hasWebGl()) {\r\n"
               "    maptilersdk.config.apiKey = mapKey;\r\n"
               "    maptilersdk.config.primaryLanguage = maptilersdk.Language.$$MAPLANG$$;\r\n"
               "    map = new maptilersdk.Map({ container: 'map', center: centerPt, zoom: $$ZOOM$$, "
               "fullscreenControl: true, scaleControl: true, maptilerLogo: false });\r\n"
               "    map.addControl(new maptilersdk.ScaleControl({ maxWidth: 100, unit: 'metric' }), 'top-right');\r\n"
               "    map.addControl(new maptilersdk.MaptilerLogoControl({ logoURL: '%1/maps/vesk-logo.png', "
               "linkURL: 'http://$$IP$$:$$PORT$$/' }), 'bottom-left');\r\n"
               "    map.setStyle(maptilersdk.MapStyle.$$MAPSTYLE$$);\r\n"
               "    const popup = new maptilersdk.Popup({ offset: 25, maxWidth: 'none' }).setHTML(tip);\r\n"
               "    const el = document.createElement('div');\r\n    el.id = 'marker';\r\n"
               "    new maptilersdk.Marker({ element: el }).setLngLat(centerPt).setPopup(popup).addTo(map);\r\n"
               "  } else {\r\n"
               "    map = L.map('map', { maxZoom: 22 }).setView([centerPt[1], centerPt[0]], Math.min($$ZOOM$$, 22));\r\n"
               "    L.control.scale({ position: 'topright', imperial: false, maxWidth: 100 }).addTo(map);\r\n"
               "    L.marker([centerPt[1], centerPt[0]]).bindPopup(L.popup({ maxWidth: 700 }).setContent(tip)).addTo(map)"
               ".openPopup();\r\n"
               "  }\r\n"
               "$$USERS_CONTENT$$\r\n"
               "  {\r\n    // The style switcher works on the vendor's Leaflet layer, which this page does not use.\r\n"
               "    const mtLayer = null;\r\n$$MAPSTYLESWITCHBODY$$\r\n  }\r\n"
               "</script>\r\n</body>\r\n</html>\r\n")
        .arg(h);
}

// The two early exits differ: without a mount point the caller gets its text back unlinked,
// without a token it gets nothing at all, not even the text. A link comes in round brackets with a
// blank at each end, ready to be set into a running report line.
QString MapPieces::clientLinkToPlotMapOSM(TheServer *server, const ReportLinks &links, const MountPt *mountPt,
                                          double latitude, double longitude, int zoom, const QString &token,
                                          const QString &text)
{
    if (!mountPt)
        return text;
    // The point page answers sessions only: a public page offers no link
    // that would meet a refusal.
    if (token.isEmpty())
        return QString();
    // The point page of the listener the station's record came in on (while
    // a request is answered, of that request's listener and scheme).
    const int listener = qMax(0, mountPt->instance());
    // A negative instance has become listener 0 by now. Without a server the scheme falls back to
    // plain http.
    const bool https = server && server->listeners().isCasterSecure(listener);
    auto q = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    const QString url = links.casterBaseUrl(https, listener, -1)
        + QStringLiteral("/VESK::PLOTPNT?baseName=%1&zm=%2&lat=%3&lon=%4")
              .arg(q(mountPt->displayName(false)))
              .arg(zoom)
              .arg(latitude, 2, 'f', 9, QLatin1Char('0'))
              .arg(longitude, 2, 'f', 9, QLatin1Char('0'));
    if (!token.isEmpty())
        return QStringLiteral(" ( %1 ) ").arg(sessionPostLink(url, text, token, QString()));
    return QStringLiteral(" ( <a href=\"%1\" rel=noopener>%2</a> ) ").arg(url.toHtmlEscaped(), text);
}

// Works from the cheapest refusal to the full page: missing arguments, map quota, malformed
// parameters, then the viewer's rights, which decide only how much the pop-up tells and not
// whether the map is shown.
QString MapPages::plotPointPage(aClient *client, const WebRequester &who, bool *handled)
{
    if (!client || !handled)
        return QString();
    *handled = true;
    // maps can be non-null only if m_server is, so the uses of m_server further down need no test
    // of their own. The request already counts as handled, even when the reply is empty.
    MapSettings *maps = m_server ? m_server->mapSetupDialog() : nullptr;
    if (!maps)
        return QString();
    // Tested before the parameters are read, so a request over the quota gets the quota page
    // whatever it carries.
    if (!maps->checkMapQuota(0))
        return mapQuotaPage(maps->isOsmDefault());
    RequestParams &params = client->requestParams();
    const QString name = params.getRequestParam(QStringLiteral("baseName")).trimmed();
    const QString zoomText = params.getRequestParam(QStringLiteral("zm")).trimmed();
    // zoom keeps 15 when zm is missing or blank, but a zm that is given must be a number. The
    // coordinates have no such default: their zeros are placeholders, and a missing one refuses
    // the request.
    double latitude = 0, longitude = 0, zoom = 15;
    // Only numbers reach the page: anything else is a request made by hand.
    if (name.isEmpty() || !numberParam(params.getRequestParam(QStringLiteral("lat")), &latitude)
        || !numberParam(params.getRequestParam(QStringLiteral("lon")), &longitude)
        || (!zoomText.isEmpty() && !numberParam(zoomText, &zoom))) {
        client->setBadConnection(true);
        return m_frame->httpReplyHead(m_frame->illFormedRequestPage() + ReportsHtml::pageEnd());
    }
    // The station's report for whoever may see the station; anyone else gets
    // its name alone, as for a station that is not streaming.
    QString tip = QStringLiteral("Base Station: <b>%1</b>").arg(name.toHtmlEscaped());
    ProcessStream *ps = m_server->findProcessStreamByName(name);
    MountPt *mp = ps ? ps->getMountPt() : nullptr;
    if (mp) {
        // A station without an account name is judged as if CA000000 owned it, so the rights check
        // has an owner to work with. If the check fails, tip keeps the name-only text set above.
        const QString owner = mp->accountName().isEmpty() ? QStringLiteral("CA000000") : mp->accountName();
        if (WebCommandAccess::mayTouch(who, owner, false))
            tip = ps->report().getStationReport(nullptr, who.operatorSession, true, true);
    }
    const MapPieces pieces(maps);
    QString page = pieces.baseStationPageTemplate();
    // Nine decimals hold the position to about 0.1 mm, since a billionth of a degree of latitude
    // is some 0.11 mm. The zoom goes out in 'g' form, so 15 stays "15" and 15.5 stays "15.5", both
    // valid numbers in the script.
    pieces.fillMapTemplate(&page, QString::number(latitude, 'f', 9), QString::number(longitude, 'f', 9),
                           QString::number(zoom, 'g', 6), maps->mapTilerKey(), name, name, tip, QString(), QString(),
                           QString(), QString());
    return m_frame->httpReplyHead(m_frame->fillCasterAddress(page, client->listenerIndex()));
}
