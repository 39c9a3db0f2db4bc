// The HTML reports of the IP lists: the IP use report (all addresses or one),
// its most-common-sources section, the ban list with its summary, and the
// user agent reports. They only read the lists (the ban list report lets
// expired bans go first, the use report refreshes the distinct-address
// count).
//
// Everything that came from outside (agents, user and mount point names,
// notes, requested addresses) is escaped before it enters markup. Pages seen
// by the public mask their addresses: the ban list through its caller's
// flag, the agent reports unless the caller states an admin view. No report
// shows a password. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

class Clock;
class IPlist;
class IpReportHost;

class IpReports
{
public:
    // `clock` defaults to the process-wide one; the host may be null.
    explicit IpReports(IPlist *list, IpReportHost *host = nullptr, Clock *clock = nullptr);

    void setHost(IpReportHost *host) { m_host = host; }
    IPlist *list() const { return m_list; }

    // Most common connection sources: the entries that connected at least
    // the threshold below, as table rows (fullPage) or lines. `fraction` only
    // shows in the verbose trace.
    QString reportMajorUses(double fraction, bool fullPage, bool secureLinks, const QString &token) const;
    // int(mean) - int(deviation); below 2 it is h3 / 8; 0 becomes 1 and
    // anything above 1000 becomes 500.
    static int majorUseThreshold(double mean, double deviation, int h3);

    // The ban list: summary, temporary and permanent entries, recent events.
    QString bannedListReport(bool showEntries, bool includePermanent, bool includeTemporary, bool includeRecentBans,
                             bool maskAddresses, bool secureLinks, const QString &token);
    // Ban entry i as a table row or a console line.
    QString getBannedReportAt(int i, bool maskAddresses, bool tableRow, bool secureLinks, const QString &token) const;
    QString banSummaryText() const;

    // The IP use report of every address (empty address) or of one (dots or
    // underscores); with includeBans the ban list follows.
    QString ipUseReport(bool includeBans, const QString &address, bool majorUsesFullPage, bool singleSection,
                        const QString &token, bool secureLinks);
    // One usage entry's part of the use report; adds its connections to
    // *total. Its station link carries the token as baseReportLink's does.
    QString portEntryReport(int i, qint64 *total, const QString &token = QString()) const;

    // The single-address report's row of the nearest known addresses.
    QString nearestIpsHtml(const QString &address) const;
    // NMEA sentences of entry i's live client (0 when none is connected).
    qint64 currentNmeaCount(int i) const;
    // The connection table of one address (the IPREPORT page): one row per
    // usage entry, links carrying the caller's scheme and token.
    QString ipReportTable(const QString &address, const QString &token, bool secureLinks) const;
    // Where an address connects from, as its geolocation record says.
    QString ipDetailsHtml(const QString &address) const;
    // The idle users of a mount point, one line each, joined by separator.
    QString mountPointUsersText(const QString &mountName, const QString &separator) const;
    // For each address, the mount points its entries used.
    QStringList mountPointsOfIps(const QStringList &addresses) const;
    QString userReportLink(const QString &user, const QString &ip, int port, const QString &mountName,
                           const QString &token, bool secure) const;
    // A link to an outside map's search page at a position.
    static QString outsideMapLink(double lat, double lon, const QString &text);

    // The whole usage list for the verbose console (no password: "****").
    QString usageArrayDump() const;
    QString usageEntryLine(int i, const QString &timeText, const QString &nmeaText) const;

    // The distinct agents of the usage entries by kind, with their counts
    // and (withIPs) the addresses that used them, masked unless adminView.
    QString userAgentsReport(bool withIPs, bool adminView) const;
    QString ntripAgentsReport(bool withIPs, int maxListed, bool adminView) const;
    QString ownAgentsReport(bool withIPs, int maxListed, bool adminView) const;
    QString browserAgentsReport(bool withIPs, int maxListed, bool adminView) const;

    // Links into the caster's web reports and the local viewer.
    QString casterBaseUrl(bool secure) const;
    static QString ipReportLink(const QString &baseUrl, const QString &ip, const QString &token, bool showGeo,
                                bool showUsers, bool secure, const QString &text);
    // A page a session asked for gets a posted form that carries its token
    // to the path alone, so the station's page opens as the session's own
    // (counted toward no ban or sandbox of the address) on that page's
    // listener and scheme; without a token, the full address for a report
    // read elsewhere.
    QString baseReportLink(const QString &mountName, const QString &token = QString()) const;
    static QString ipEntryLink(const QString &ip);

private:
    enum class AgentKind { All, Ntrip, Own, Browser };
    static bool isAgentOfKind(const QString &agent, AgentKind kind);
    QStringList agentLines(AgentKind kind, bool withIPs, bool adminView, int *count) const;
    bool useTables() const;
    qint64 nowMs() const;
    void trace(const QString &text) const;
    // In verbose mode the reports first dump the usage list to the console.
    void traceUsage() const;

    IPlist *m_list;
    IpReportHost *m_host;
    Clock *m_clock;
};
