// The station maps of the web command BASEandUSERMAP: one base station with
// the users connected to it (and the other stations in range with theirs),
// the world view of all active stations (baseName "ShOwAlL", with
// showUsers=Y their users too), or all users without stations
// (showBases=N, operator or local sessions). Web map service pages get
// marker script in their template; with OpenStreetMap as default provider
// the page is a Leaflet page made of the map pieces. A customer's page shows
// only its own stations and users.
#pragma once

#include "web/mapdrawsettings.h"

#include <QString>
#include <QStringList>

class aClient;
class IPlist;
class Nearest;
class ReportsHtml;
class ProcessStream;
class TheServer;
struct LLH;
struct WebRequester;

class BaseUsersMap
{
public:
    // ips may be null (no address look-ups).
    BaseUsersMap(TheServer *server, ReportsHtml *frame, IPlist *ips, const WebRequester &who);

    // The whole reply to BASEandUSERMAP (baseName, and the switches above);
    // `handled` becomes true once the request is well-formed. A missing
    // baseName gives the ill-formed page and marks the connection bad.
    QString baseAndUsersMap(aClient *client, bool localOrAdmin, bool localRequest, bool autoRefresh, bool *handled);
    // Fills the template (empty with OpenStreetMap: the page is made here)
    // for the station; false for a station that is not streaming (or not
    // the caller's), except "ShOwAlL".
    bool buildBaseUsersMap(QString *page, const QString &name, aClient *client, bool localOrAdmin, bool localRequest);
    // The station d.name and, with d.withBasesInRange, the others within
    // d.rangeKm. Names drawn are appended to `shown`. False when the
    // station has no position or no stream.
    bool addBaseMarkers(QString *page, QStringList *notShown, MapDrawSettings *d, QStringList *shown, bool trusted,
                        bool usedFor);
    // Names of the caller's stations (streaming or not) with a position
    // within rangeKm of the centre, without those in `except`.
    QStringList streamNamesInRange(const LLH &centre, int rangeKm, const QStringList &except) const;

private:
    bool ownsStation(const QString &name) const;
    Nearest *nearByName(const QString &name) const;
    ProcessStream *stream(const QString &name) const;

    TheServer *m_server;
    ReportsHtml *m_frame;
    IPlist *m_ips;
    QString m_realm; // empty: the operator's page, every owner
};
