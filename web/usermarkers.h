// The NTRIP clients (users, rovers) on the station maps: every connected
// user that has a position, or the users of one station with a line from
// each to its base. A user without a place on the map becomes a line of the
// caller's not-shown list instead. With an owner realm set (a customer's
// page) only the connections of that realm's accounts are drawn or listed.
#pragma once

#include "web/mapdrawsettings.h"

#include <QString>
#include <QStringList>

class aClient;
class CasterConnection;
class IPlist;
class TheServer;

class UserMarkers
{
public:
    // ips may be null (no address look-ups); an empty realm: every user.
    UserMarkers(TheServer *server, IPlist *ips, const QString &ownerRealm);

    // Every connected client of more than 10 s with a position, as single
    // markers. The number of clients considered; -1 without page or list, or
    // while the map shows stations; 0 when no client is connected.
    int addAllUserMarkers(QString *page, QStringList *notShown, const MapDrawSettings &d);
    // The users of the station d.name, each with its baseline. The number of
    // its users; -1 without page, list or name.
    int addBaseUserMarkers(QString *page, QStringList *notShown, const MapDrawSettings &d, bool mainStation);
    // One user: its marker script, or a not-shown line when its place is
    // unknown or too far. Base -1, -1 and noBase: no line to a base.
    bool appendUser2Map(QString *page, QStringList *notShown, aClient *client, double baseLatitude,
                        double baseLongitude, bool osm, bool noBase);

private:
    bool isShown(const CasterConnection *client) const;

    TheServer *m_server;
    IPlist *m_ips;
    QString m_realm;
};
