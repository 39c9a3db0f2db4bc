/*
 * Builds two HTML pages from the parameters of the current request: a search over the known
 * addresses and a detail page for one address. Both compare against the zero-padded spelling of
 * the IP list, so the typed text is adjusted before it is looked up. The detail page needs its
 * steps in order: the address is checked, the look-up fills a position, and the map is drawn from
 * that position. Without an IpReports object the search runs over an empty list and the detail
 * page answers that the address has not been seen.
 */
#include "web/ippages.h"
#include "web/userlocationpages.h"

#include "caster/connection/aclient.h"
#include "foundation/iptextpadding.h"
#include "foundation/htmlform.h"
#include "model/mountptposition.h"
#include "protection/iplist.h"
#include "protection/ipreports.h"
#include "web/reportlinks.h"
#include "web/reports.h"
#include "web/reportshtml.h"

IpPages::IpPages(Reports *reports, IpReports *ipReports, aClient *client, const QString &token)
    : m_reports(reports), m_ipReports(ipReports), m_client(client), m_token(token)
{
}

// Without a client the result is an empty string, so callers treat it like a parameter that was
// left empty.
QString IpPages::param(const char *key) const
{
    return m_client ? m_client->requestParams().getRequestParam(QLatin1String(key)) : QString();
}

QString IpPages::ipReportSetPage()
{
    // An empty search text is allowed and matches every known address.
    QString search = param("theIPfrag").trimmed();
    const bool loose = param("loose").toUpper().startsWith(QLatin1Char('Y'));
    // The IP lists keep addresses zero-padded: "10.20.3" is read as
    // "10.020.3".
    const int first = search.indexOf(QLatin1Char('.'));
    // With no first dot the second is set to -1 as well, which skips the padding below.
    const int second = first < 0 ? -1 : search.indexOf(QLatin1Char('.'), first + 1);
    // For "10.20.3" the dots are at 2 and 5, so 5 - 2 - 1 = 2 digits lie between them and the zero
    // goes in at index 3.
    if (second >= 0 && second - first - 1 == 2)
        search.insert(first + 1, QLatin1Char('0'));
    const QStringList known = m_ipReports ? m_ipReports->list()->getKnownIPs() : QStringList();
    const bool https = m_reports->isRequestSecure(m_client);
    const QString base = m_reports->requestBaseUrl(m_client);
    const QString hostPort = base.mid(base.indexOf(QLatin1String("://")) + 3);
    QStringList entries;
    for (const QString &ip : known) {
        // A loose search accepts the text anywhere in the address; otherwise the whole padded
        // address must be equal.
        const bool match = search.isEmpty() || (loose ? ip.contains(search, Qt::CaseInsensitive) : ip == search);
        if (match)
            entries << QStringLiteral("&nbsp;&nbsp;")
                    + ReportLinks::createIpRptLink(hostPort, ip, m_token, true, true, https, true, ip);
    }
    QString page = m_reports->reportsHtml()->pageHead(QStringLiteral("Matching IP Entries"), true, true) + QStringLiteral("<h2>IP Report</h2>")
        + QStringLiteral("All matching IPs seen by the Caster follow (%L1 matches)<br><br>").arg(entries.size());
    if (!search.isEmpty())
        page += QStringLiteral("Matching on the text ['%1'] <br><br><br>").arg(search.toHtmlEscaped());
    if (entries.isEmpty())
        return page
            + QStringLiteral("The IP string [<b>%1</b>] does not match any of the %L2 IP addresses seen by this NTRIP "
                             "Caster.<br><br>")
                  .arg(search.toHtmlEscaped())
                  .arg(known.size());
    // The sort compares the finished entries, link markup included, not bare addresses.
    entries.sort(Qt::CaseInsensitive);
    const int n = entries.size();
    // Longer lists get more links per line: 16 entries give 3, 17 give 4, 51 give 5 and 201 give
    // 6.
    const int perLine = n > 200 ? 6 : n > 50 ? 5 : n > 16 ? 4 : 3;
    return page + joinWithBreaks(entries, perLine, QStringLiteral(",&nbsp;&nbsp;  "), QStringLiteral("&nbsp;&nbsp;&nbsp;"));
}

QString IpPages::ipReportPage()
{
    QString ip = param("IP").trimmed();
    if (ip.endsWith(QLatin1Char('/')))
        ip.chop(1);
    // Validity is tested before padding, so text that is not an address stays as typed and is
    // shown escaped in the refusal.
    const bool valid = IPlist::isGoodIPstr(ip);
    // Zero-padded, as the IP lists keep it.
    if (valid)
        ip = padIpText(ip);
    const QString key = ip;
    const QString head = m_reports->reportsHtml()->pageHead(QStringLiteral("IP Source Report"), true, true);
    const QString heading = QStringLiteral("<h3>IP Source Report: <font color=blue>%1</font></h3>").arg(ip.toHtmlEscaped());
    IPlist *list = m_ipReports ? m_ipReports->list() : nullptr;
    // An address the caster has records of: a location, or connections.
    if (!valid || !list || (!list->hasIPLocation(key) && !list->getKnownIPs().contains(key)))
        return QStringLiteral("%1 %2 <br>The IP [<b>%3</b>] has not been seen by this NTRIP Caster.<br><br><font "
                              "color=red><b>Caution:</b></font> Do not try and probe the Caster with links you create by "
                              "hand.</tiny><br><br>")
            .arg(head, heading, ip.toHtmlEscaped());
    m_reports->setReportItem(ip);
    // The look-up fills the position from the address's geolocation.
    MountPtPosition position;
    // Must run before the showGeo block, which reads the position filled here.
    const QString details = m_reports->ipLookupPage(key, &position);
    QString location;
    if (param("showGeo").contains(QLatin1String("yes"), Qt::CaseInsensitive)) {
        const LLH &p = position.position;
        // All three values at exactly zero mean that the look-up supplied no location.
        if (p.latitude == 0.0 && p.longitude == 0.0 && p.height == 0.0)
            location = QStringLiteral("<h4>No Lat-Lon location data is available for this IP</h4>");
        else
            location = UserLocationPages(m_reports, m_client)
                           .staticMapImages(&p.latitude, &p.longitude, 10, QStringLiteral("X"), QString(), false,
                                            QStringLiteral("4M"), nullptr, m_token);
    }
    QString users;
    // m_ipReports needs no null test here: a null one leaves list null, and the page has already
    // returned.
    if (param("showUsers").contains(QLatin1String("yes"), Qt::CaseInsensitive)) {
        // The dispatcher served this page to a verified operator session only.
        users = QStringLiteral("<hr style=width:50%;text-align:left;margin-left:0> ")
            + QStringLiteral("<h3>Caster Connections associated with the IP: %1</h3>").arg(ip.toHtmlEscaped())
            + QStringLiteral("The following connections have occurred (click for further details) <br>")
            + m_ipReports->ipReportTable(key, m_token, m_reports->isRequestSecure(m_client));
    }
    // One arg() call with all five texts substitutes in a single pass, so a "%1" inside the
    // details or the user table is not taken for a placeholder.
    return QStringLiteral("%1 %2 <table id=plainTbl style=width:100% padding: 0px; border: none; border-collapse: collapse; "
                          "><tr><th>IP Source Details</th><th>Approximate Lat-Long</th></tr><tr><td>%3</td><td>%4</td></tr>"
                          "</table> %5")
        .arg(head, heading, details, location, users);
}
