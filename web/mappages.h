// The map pages the web commands answer with. Each reads its page template
// (the viewer's copy, or the installed template while no viewer made one),
// draws its markers into it as script and returns the whole HTTP reply. The
// dispatcher has already checked the session and the caller's rights; a
// customer's map shows only what the customer owns.
#pragma once

#include "web/mapdrawsettings.h"

#include <QString>

class aClient;
class PageFrame;
class TheServer;
struct WebRequester;

class MapPages
{
public:
    MapPages(TheServer *server, PageFrame *frame);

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

private:
    QString badMapLoad(const QString &text);

    TheServer *m_server;
    PageFrame *m_frame;
};
