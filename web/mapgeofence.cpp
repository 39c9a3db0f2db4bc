// The map page of one user's geo fence, for the user account editor.
#include "web/mappages.h"

#include "accounts/useraccount.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "foundation/console.h"
#include "web/mapscript.h"

// Fills in place a template that the caller has already loaded into page. A false return means
// that no placeholder was replaced; true means the title, view settings and coordinates are all
// in.
bool MapPages::geoFenceMap(QString *page, const UserAccount *account)
{
    if (!page || page->isEmpty() || !account)
        return false;
    // Without a server only the console notes are lost; the map is still made, with roadmap as its
    // type and zoom 10.
    Console *console = m_server ? m_server->console() : nullptr;
    const LLH &c = account->geoCircle;
    const LLH &nw = account->geoNorthWest;
    const LLH &se = account->geoSouthEast;
    const double figures[] = {c.latitude, c.longitude, c.height, nw.latitude, nw.longitude, nw.height,
                              se.latitude, se.longitude, se.height};
    // Zero doubles as "not set": the fence counts as set up once one of these figures differs from
    // zero.
    bool any = false;
    for (double v : figures)
        any = any || v != 0.0;
    if (!any) {
        if (console)
            console->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"),
                              QStringLiteral("NOTE: Unable to plot Geo-Fence for user <b>%1</b>; no details have been setup.")
                                  .arg(account->name.toHtmlEscaped()),
                              false, 4, 0);
        return false;
    }
    if (console)
        console->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"), QStringLiteral("Create Geo Fence map here..........."),
                          false, 4, 0);
    // The map opens on the fence: a circle's centre, else the rectangle's middle.
    const bool circle = !account->geoIsRect && (c.latitude != 0.0 || c.longitude != 0.0);
    // For a rectangle from latitude 52, longitude 4 to latitude 50, longitude 8 the map opens on
    // 51, 6; a circle at 51.5, 5 opens on exactly that point.
    const double lat = circle ? c.latitude : (nw.latitude + se.latitude) / 2;
    const double lon = circle ? c.longitude : (nw.longitude + se.longitude) / 2;
    const QString title = QStringLiteral("Geo-Fence for User: %1 ").arg(account->name.toHtmlEscaped());
    page->replace(QLatin1String("$$title$$"), title);
    page->replace(QLatin1String("$$MAP_TITLE$$"), title);
    page->replace(QLatin1String("$$MAPTYPE$$"), m_server ? m_server->webSettings().mapViewName() : QStringLiteral("roadmap"));
    page->replace(QLatin1String("$$MAP_CONTENT$$"), QString());
    const bool larger = m_server && m_server->webSettings().useLargerViewForMaps();
    // A lower zoom number shows more ground: each step halves the scale, so 8 covers four times
    // the width and height of 10.
    page->replace(QLatin1String("$$zoom$$"), larger ? QStringLiteral("8") : QStringLiteral("10"));
    page->replace(QLatin1String("$$centerLat$$"), MapScript::number(lat, 9));
    page->replace(QLatin1String("$$centerLon$$"), MapScript::number(lon, 9));
    // The template's last-point and path values, unused on this map.
    page->replace(QLatin1String("$$lastLat$$"), MapScript::number(lat, 9));
    page->replace(QLatin1String("$$lastLon$$"), MapScript::number(lon, 9));
    page->replace(QLatin1String("$$pathColor$$"), QStringLiteral("#FF0000"));
    return true;
}
