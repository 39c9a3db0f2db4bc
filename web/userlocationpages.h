// Where a connected NTRIP client (a rover) is, for the user and IP reports:
// static map pictures of a position at several zoom levels (or, while no
// map key is usable, a link to the outside map search), the user report's
// table of account, connection and location details, and the saving of a
// page into the report pages folder.
//
// Links and buttons lead back to the listener that took the request being
// answered (none: listener 0), in its own scheme.
#pragma once

#include <QString>

class aClient;
class IPlist;
class Reports;

class UserLocationPages
{
public:
    // requester (may be null) is the connection whose request is answered;
    // ipList (may be null) gives an address's location.
    UserLocationPages(Reports *reports, aClient *requester, IPlist *ipList = nullptr);

    // Pictures of the position (none: empty). A zoom outside 6..26 becomes
    // 10, an empty marker label "X". Without a caption one picture; with a
    // caption and viewButtons (and a rover) the picture of the selected view
    // code ("1M".."5M" street, "1S".."5S" satellite, anything else the plain
    // zoom) above two rows of buttons asking the rover's user report again
    // with each view. While no key is usable: the search link instead.
    QString staticMapImages(const double *latitude, const double *longitude, int zoom, const QString &markerLabel,
                            const QString &caption, bool viewButtons, const QString &viewCode, aClient *rover,
                            const QString &token);
    // The rover's last $GGA position: a search link with the text (linkOnly,
    // or the map key's uses ran out), else its pictures with view buttons.
    // Empty without a rover.
    QString userLocationView(aClient *rover, const QString &linkText, bool linkOnly, const QString &viewCode,
                             const QString &token);
    // The user report's details table; "No Client Passed" without a rover,
    // "No Customers Present" without the customer store.
    QString userReportTable(aClient *rover, const QString &token) const;
    // Writes the page (owner-only, whole or not at all) into the report pages
    // folder under the name, its characters kept to [A-Za-z0-9_.@+-]; the
    // path written, or empty (with a console entry) when it failed.
    QString savePage(const QString &fileName, const QString &page) const;

    // The connected users window's User Report: the rover's user report as
    // the operator's own window sees it, saved as "User_<name>.html" in the
    // report pages folder; the path, or empty when it could not be made.
    static QString saveConnectedUserReport(Reports *reports, aClient *rover, IPlist *ipList);

    // The outside map search link of a position (9 decimals).
    static QString mapSearchLink(double latitude, double longitude, const QString &text);

private:
    bool secure() const;
    int listener() const;

    Reports *m_reports;
    aClient *m_requester;
    IPlist *m_ipList;
};
