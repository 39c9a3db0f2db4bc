// The map pages the web commands answer with. Each reads its page template
// (the viewer's copy, or the installed template while no viewer made one),
// draws its markers into it as script and returns the whole HTTP reply. The
// dispatcher has already checked the session and the caller's rights; a
// customer's map shows only what the customer owns.
#pragma once

#include "web/mapdrawsettings.h"

#include <QString>

class aClient;
class IPlist;
class ReportsHtml;
class ProcessStream;
class SolutionSet;
class TheServer;
struct UserAccount;
struct WebRequester;

class MapPages
{
public:
    MapPages(TheServer *server, ReportsHtml *frame);

    // The commands answered with a map page.
    static bool isMapCommand(const QString &command);
    // A token this connection may not use: the "Request Rejected" page (a
    // whole reply); the connection is marked bad.
    QString expiredSessionPage(aClient *client);

    // PUSH_IN_RESERVATIONS: the reservations (all with showAllBases=Y, else
    // the connected ones and, with showRecent=Y, those used in the last 7 days)
    // as markers. Always a whole reply; `handled` becomes true.
    QString pushInReservationsMap(aClient *client, const WebRequester &who, bool *handled);

    // One station marker (with its three circles, and the active circle of a
    // NEAR station) in front of the page's first "$$MAP_CONTENT$$". The name is
    // the marker's title (plain text), the tip its info window (HTML).
    static bool appendBaseMarker(QString *page, const MapDrawSettings &d, const QString &name, const QString &tip,
                                 double latitude, double longitude, bool near, bool connected);
    // The icon constants the marker scripts name.
    static QString iconConstants();

    // The base and users map template, with the key and script revision of
    // the map settings; empty with the reason when it cannot be read.
    QString baseUsersTemplate(QString *error) const;

    // --- Navigation solution, caster table and geo-fence maps ---
    // NAVSOLUTION: the station's recent navigation fixes against its published
    // position, as one whole reply (`handled` true). A station without fixes
    // gets its base-and-users map instead (auto-refreshed), where `ips` places
    // users by address. A customer's session sees only its own stations.
    QString navSolutionPage(aClient *client, const WebRequester &who, bool *handled, IPlist *ips = nullptr);
    // The stream of that name while its navigation filter runs and holds fixes.
    static ProcessStream *navSolutionStream(TheServer *server, const QString &name);
    // The fixes on the web map service's user map template, and on the built-in
    // OpenStreetMap page (the vendor's SDK with a key and WebGL, else the local
    // library without tiles). Empty without a store or map settings; a template
    // that cannot be read gives the "Bad Map Load" page. `trustedView` picks
    // the full station report as the marker's tip.
    QString navSolutionGoogleMap(SolutionSet *store, const MapDrawSettings &d, bool trustedView);
    QString navSolutionOsmMap(SolutionSet *store, const MapDrawSettings &d, bool trustedView);
    // The station's marker with its six small rings (1-5 m and 300 m), for
    // the web map service's script or for the OpenStreetMap page.
    static QString baseStationScript(const QString &name, const QString &tip, double latitude, double longitude,
                                     bool useOsm);
    // A sourcetable as a map: one marker per STR record with its fields in an
    // info window and up to four coverage circles, the CAS and NET records as
    // text below. False, with the page unchanged, without a page or a table.
    bool buildCasterTableMap(QString *page, const QString &table, const QString &casterName);
    // The sourcetable map the relay table dialog opens in the browser: the
    // filled page alone (no HTTP head), or a refusal page. Empty for an empty
    // table; `handled` becomes true otherwise.
    QString casterTableMapPage(const QString &table, const QString &casterName, bool *handled);
    // The user's geo fence on the map template: titles, map type, zoom and the
    // centre (the circle's centre, else the rectangle's middle). False for an
    // empty template, no account or a fence without any figure.
    bool geoFenceMap(QString *page, const UserAccount *account);

    // --- User path map (USERMAP) ---
    // One connected rover's recent path, coloured by the theme (0: the
    // request's `theme`), as one whole reply (`handled` true), also kept as
    // "mapFrag.html" in the data folder; a rover without $GGA is drawn at
    // its address position. A rover the caller may not see reads as not
    // connected. The refusals and explanations are bodies (`handled` false)
    // for the caller to frame. `ips` (may be null) places rovers by address.
    QString userMapPage(aClient *client, const WebRequester &who, bool *handled, int theme, IPlist *ips);
    // That copy: it carries the session's token, so the program removes it
    // when it starts and when it stops.
    static QString userMapCopyPath();
    // Whole replies for a map request from a search engine's crawler and
    // for one past the built-in map key's quota.
    QString botMapRefusalPage() const;
    QString mapQuotaPage(bool openStreetMap) const;
    // --- Base station point page (PLOTPNT) ---
    // PLOTPNT: the station `baseName` at `lat`, `lon` (numbers; `zm` a number
    // too, 15 when absent) on the OpenStreetMap point page, its station report
    // (name only for a station the caller may not see) as pop-up. A request
    // without a name or with a value that is no number gets the ill-formed
    // page and is marked bad; an exhausted map quota gets the quota page.
    // Empty without map settings; `handled` becomes true.
    QString plotPointPage(aClient *client, const WebRequester &who, bool *handled);

private:
    QString badMapLoad(const QString &text);
    QString userMapTemplate(QString *error) const;
    QString navSolutionBody(SolutionSet *store, const MapDrawSettings &d, double *offset);

    TheServer *m_server;
    ReportsHtml *m_frame;
};
