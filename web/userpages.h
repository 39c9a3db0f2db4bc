// The pages about one connected NTRIP client (a rover) that the web serves
// to the operator and to a customer for its own accounts' connections: the
// user report (connection details, last position, tracks and the kept
// $GGA sentences) and the NMEA export page (the kept sentences as text).
//
// The rover is found by user name, address and port; a rover the caller may
// not see reads as one that is not connected. Its position is shown as map
// pictures, or as a link to an outside map search while no map key is usable.
#pragma once

#include "web/webcommandaccess.h"

#include <QString>

class aClient;
class IPlist;
class Reports;
class TheServer;

class UserPages
{
public:
    // ipList (may be null) gives the rover's address location.
    UserPages(Reports *reports, aClient *client, const WebRequester &who, IPlist *ipList = nullptr);

    // USERREPORT and USERPASTNMEA: the page body (its own page head first),
    // framed by the caller. A request without the rover's name, address or
    // port gets the ill-formed request page and its connection is marked bad.
    QString userReportPage();
    QString userNmeaPage();

    // The summary of the rover's last $GGA sentence; empty without a rover.
    static QString nmeaDetailsText(aClient *rover);
    // The connected rover of that name, address and port that `who` may see
    // (a customer: only its own accounts' rovers); null otherwise.
    static aClient *findVisibleRover(TheServer *server, aClient *requester, const WebRequester &who,
                                     const QString &user, const QString &ip, const QString &port);

private:
    QString param(const char *key, bool trimmed = true) const;
    // The connected rover of that name, address and port that the caller
    // may see; null otherwise.
    aClient *findRover(const QString &user, const QString &ip, const QString &port) const;
    QString illFormed();
    QString notConnectedText(const QString &user, const QString &base, const QString &ip, const QString &port) const;
    QString baseUrl() const;

    Reports *m_reports;
    aClient *m_client;
    WebRequester m_who;
    IPlist *m_ipList;
};
