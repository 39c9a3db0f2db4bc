/*
 * Turns the records of the IP lists into HTML: usage by address, agent and mount point, the ban
 * list, and details of one address. Reports read m_list when called and ask the optional m_host
 * for totals, live counts, positions and the base address of links; without a host they use zeros
 * and a local address. Larger reports are assembled from row builders that take an index into the
 * list, so the list must not change between picking an index and using it. Client names and agents
 * are escaped as they go in, and fillReport inserts values in one pass.
 */
#include "protection/ipreports.h"
#include "foundation/htmlform.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "protection/ipkey.h"
#include "protection/iplist.h"
#include "protection/ipreporthost.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>
#include "foundation/texthelpers.h"

namespace {

// Agents the lists record for their own bookkeeping, never a client's.
bool isBannedRecordAgent(const QString &agent)
{
    // Both spellings count as bookkeeping, so records carrying either are kept out of the agent
    // totals and lists.
    return agent == QLatin1String("PERMANENTLY BANNED IP") || agent == QLatin1String("PERM_BANNED_IP");
}

// Uses the C locale, so day and month names come out in English whatever the system's language,
// while the time itself is converted to the machine's local zone.
QString reportLocalTimeText(qint64 utcSecs, const QString &format)
{
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(utcSecs).toLocalTime(), format);
}

// An address shown on a public page.
QString maskedShown(const QString &key)
{
    return escHtml(maskedIpText(key));
}

QString browserLabel()
{
    return QStringLiteral("is a <font color=blue><b>Browser</b></font>");
}

// The pattern with every "%N" or "%LN" replaced in one pass, so that a value
// holding "%2" stays as it is. Numbers come in already formatted.
QString fillReport(const QString &pattern, const QStringList &values)
{
    QString out;
    out.reserve(pattern.size() + 64);
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // j looks for the digit after the percent sign, stepping over an optional L. The L has no
        // effect here, as numbers arrive as finished text.
        int j = i + 1;
        if (c == QLatin1Char('%') && j < pattern.size() && pattern.at(j) == QLatin1Char('L'))
            ++j;
        // A percent sign without a digit behind it is plain text, so "width:100%>" in a pattern
        // needs no escaping.
        if (c != QLatin1Char('%') || j >= pattern.size() || !pattern.at(j).isDigit()) {
            out += c;
            continue;
        }
        int n = pattern.at(j).digitValue();
        int end = j + 1;
        // A second digit belongs to the number only if there are that many values. With 11 values
        // "%10" is the tenth; with 9 values it is the first value followed by the character 0.
        if (end < pattern.size() && pattern.at(end).isDigit()) {
            const int two = n * 10 + pattern.at(end).digitValue();
            if (two <= values.size()) {
                n = two;
                ++end;
            }
        }
        // A number without a value leaves the percent sign in place, and the characters after it
        // are then copied as ordinary text.
        if (n < 1 || n > values.size()) {
            out += c;
            continue;
        }
        out += values.at(n - 1);
        // The loop adds one itself, so i is set to the last character of the placeholder. The
        // inserted value is never scanned.
        i = end - 1;
    }
    return out;
}

// Groups digits by the program's default locale, so the result is for display only and must not be
// parsed or sorted as a number.
QString num(qint64 n)
{
    return QLocale().toString(n);
}

} // namespace

// list is used without a test throughout and must not be null. host may be null, and a null clock
// is replaced by the shared one. The pointers are only stored, so the objects have to outlive the
// reports.
IpReports::IpReports(IPlist *list, IpReportHost *host, Clock *clock)
    : m_list(list), m_host(host), m_clock(clock ? clock : Clock::instance())
{
}

qint64 IpReports::nowMs() const
{
    return m_clock->monotonicMs();
}

// Without a host the tables are the default form.
bool IpReports::useTables() const
{
    return !m_host || m_host->useHtmlTableReports();
}

void IpReports::trace(const QString &text) const
{
    if (m_list->isVerbose() && m_list->console())
        m_list->console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), text, false, 6, 0);
}

// Tests for verbose mode before building the dump, since that text walks the whole usage list and
// would otherwise be made for nothing at each report.
void IpReports::traceUsage() const
{
    if (m_list->isVerbose())
        trace(usageArrayDump());
}

// Describes one usage record for the trace. The caller supplies the time and NMEA texts, as these
// depend on whether the connection is live. An index outside the list gives an empty text.
QString IpReports::usageEntryLine(int i, const QString &timeText, const QString &nmeaText) const
{
    const QVector<IpUsageEntry> &usage = m_list->usageEntries();
    if (i < 0 || i >= usage.size())
        return QString();
    const IpUsageEntry &e = usage.at(i);
    const QString format = QStringLiteral("ddd, d MMMM yyyy hh:mm:ss");
    // The pattern has 17 placeholders, so the order of the values below is binding. The password
    // place gets fixed asterisks, because a record holds no password, and the agent is cut to 35
    // characters before it is escaped, so that no entity is split.
    return fillReport(QStringLiteral("<br>&nbsp;&nbsp;Index %1: IP:<b>%2</b>, Port:%3, PushIn:%4, MountPt:<b>%5</b>, "
                               "User:<font color=blue><b>%6</b></font>, PW:%7, Agent:%8, <br>&nbsp;&nbsp;&nbsp;&nbsp;"
                               "&nbsp;&nbsp;Connection Count:<b>%9</b> times, (Bad:<b>%10</b>/%11), NMEA:<b>%12</b>, "
                               "First:%13, %14:%15, %16, IsConnected:<b>%17</b>"),
                {QString::number(i), escHtml(e.ipText), m_list->portRangeText(i),
                 e.isPush ? QStringLiteral("True") : QStringLiteral("False"), escHtml(e.mountName), escHtml(e.userName),
                 QStringLiteral("****"), escHtml(e.agent.left(35)), QString::number(e.connectionCount),
                 QString::number(e.badCount), QString::number(m_list->badInARowAt(i)), nmeaText,
                 reportLocalTimeText(e.firstSeenUtc, format), ordinalText(int(qMin<qint64>(e.connectionCount, INT_MAX))),
                 reportLocalTimeText(e.lastSeenUtc, format), timeText,
                 e.activeCount > 0 ? QStringLiteral("<font color=blue>YES</font>") : QStringLiteral("NO")});
}

QString IpReports::usageArrayDump() const
{
    const QVector<IpUsageEntry> &usage = m_list->usageEntries();
    QString out = QStringLiteral("<br><font color=green>The Current <b>IPlist usage array</b> has <b>%1</b> "
                                 "entries</font>, consisting of:")
                      .arg(usage.size());
    // Returns here so that an empty list shows a note instead of a bare heading.
    if (usage.isEmpty())
        return out + QStringLiteral("<b>&nbsp;&nbsp;List is empty.");
    const qint64 now = nowMs();
    for (int i = 0; i < usage.size(); ++i) {
        const IpUsageEntry &e = usage.at(i);
        QString time;
        // A duration other than 0 means the last connection has ended, and its length is shown
        // with the total. With 0 the time since lastSeenMs is taken as the running time and added
        // to the total: 30 s running and 600 s before show as 30 s and 630 s.
        if (e.lastDurationSec != 0) {
            time = QStringLiteral("Lasted:<b>%1</b> (%2)")
                       .arg(durationText(e.lastDurationSec * 1000, false, true),
                            durationText(e.connectedSec * 1000, false, false));
        } else {
            // Never below zero, even if the record was stamped after now was read.
            const qint64 up = qMax<qint64>(0, now - e.lastSeenMs);
            time = QStringLiteral("Up For:<b>%1</b> (%2)")
                       .arg(durationText(up, false, true), durationText(up + e.connectedSec * 1000, false, false));
        }
        // Keeps the count saved in the record apart from the live one, which currentNmeaCount gets
        // from the host.
        out += usageEntryLine(i, time, QStringLiteral("Old:%1/Active:%2").arg(e.nmeaCount).arg(currentNmeaCount(i)));
    }
    return out;
}

// ---- links ---------------------------------------------------------------------------

QString IpReports::casterBaseUrl(bool secure) const
{
    if (m_host)
        return m_host->casterBaseUrl(secure);
    return QStringLiteral("%1://127.0.0.1:2101").arg(secure ? QStringLiteral("https") : QStringLiteral("http"));
}

// Builds the link that opens the report of one address. The scheme comes from baseUrl when it
// names one, and secure decides only for a bare host. With a token the link is made by
// sessionPostLink, otherwise it is a plain anchor in a new tab.
QString IpReports::ipReportLink(const QString &baseUrl, const QString &ip, const QString &token, bool showGeo,
                                bool showUsers, bool secure, const QString &text)
{
    // A base address keeps its own scheme: it names the listener's.
    QString host = baseUrl;
    QString scheme = secure ? QStringLiteral("https") : QStringLiteral("http");
    const int at = host.indexOf(QLatin1String("://"));
    if (at >= 0) {
        scheme = host.left(at);
        host = host.mid(at + 3);
    }
    // All five values go in with a single arg call, which replaces them in one pass. An IPv6
    // address is encoded with "%3A" for its colons, and chained calls could take that for a
    // placeholder.
    QString url = QStringLiteral("%1://%2/VESK::IPREPORT?IP=%3&showGeo=%4&showUsers=%5")
                      .arg(scheme, host,
                           QString::fromLatin1(QUrl::toPercentEncoding(ip)),
                           showGeo ? QStringLiteral("yes") : QStringLiteral("no"),
                           showUsers ? QStringLiteral("yes") : QStringLiteral("no"));
    // The label is escaped here in both branches, while the address is escaped only for the
    // anchor, where it stands inside a quoted attribute.
    if (!token.isEmpty())
        return sessionPostLink(url, escHtml(text), token, QStringLiteral("_blank"));
    return QStringLiteral("<a href=\"%1\" target=_blank rel=noopener>%2</a>").arg(escHtml(url), escHtml(text));
}

// With a token only the path is handed on, so the link stays on the server the reader is using.
// Without one the full address is built on the plain http base.
QString IpReports::baseReportLink(const QString &mountName, const QString &token) const
{
    const QString path = QStringLiteral("/VESK::MOUNTPT?baseName=") + QString::fromLatin1(QUrl::toPercentEncoding(mountName));
    if (!token.isEmpty())
        return sessionPostLink(path, escHtml(mountName), token, QStringLiteral("_blank"));
    const QString url = casterBaseUrl(false) + path;
    return QStringLiteral("<a href=\"%1\" target=_blank rel=noopener>%2</a>").arg(escHtml(url), escHtml(mountName));
}

// The leading colons select the free function of the same name; without them this method would
// call itself without end. The address is brought into its display form first.
QString IpReports::ipEntryLink(const QString &ip)
{
    return ::ipEntryLink(ipKeyDisplay(ipKeyOf(ip)));
}

// ---- most common connection sources ------------------------------------------------------

int IpReports::majorUseThreshold(double mean, double deviation, int h3)
{
    // Infinite values and those that are no number cannot be converted to an integer, so the
    // threshold is then 1 and lists each entry with a connection.
    if (!std::isfinite(mean) || !std::isfinite(deviation))
        return 1;
    // The bounds keep the conversion to a 64-bit integer defined and the subtraction below free of
    // overflow.
    const qint64 m = qint64(qBound(-1e15, mean, 1e15));
    const qint64 d = qint64(qBound(-1e15, deviation, 1e15));
    qint64 threshold = m - d;
    // With widely spread counts the difference drops below 2 and h3 is used instead: mean 5 and
    // deviation 9 give -4, and with h3 at 40 the threshold is 5. If h3 is below 8 the division
    // gives 0, which the next test raises to 1.
    if (threshold < 2)
        threshold = h3 / 8;
    if (threshold <= 0)
        threshold = 1;
    // A result above 1000 is replaced by 500, so 1000 itself stays but 2500 becomes 500.
    if (threshold > 1000)
        threshold = 500;
    return int(threshold);
}

// Lists the usage records whose connection count reaches the threshold, the highest count first.
// fullPage chooses a table with linked addresses; otherwise each entry is one line of text. The
// result is empty if no record reaches the threshold.
QString IpReports::reportMajorUses(double fraction, bool fullPage, bool secureLinks, const QString &token) const
{
    const QVector<IpUsageEntry> &usage = m_list->usageEntries();
    qint64 maxCnt = 0;
    for (const IpUsageEntry &e : usage)
        maxCnt = qMax(maxCnt, e.connectionCount);
    trace(QStringLiteral("In TheServer::reportMajorUses(%1), have %2 connections in table, max cnt is %3")
              .arg(fraction, 2, 'f', 2, QLatin1Char('0'))
              .arg(usage.size())
              .arg(maxCnt));
    const int uniqueIPs = m_list->getUniqueIPCount();
    const qint64 relays = m_host ? m_host->relayCount() : 0;
    const qint64 pushIns = m_host ? m_host->pushInCount() : 0;
    // Taken as no smaller than the number of records, so that the percentages do not divide by a
    // total below what the list itself shows, for example without a host.
    const qint64 total = qMax<qint64>((m_host ? m_host->connectionCount() : 0) + relays, usage.size());

    // The count decides first: the statistics of fewer than two entries
    // mean nothing (and of none are no number).
    if (usage.size() < 2) {
        const QString tooFew = QStringLiteral("<br>There are too few connections to prepare a summary of IP uses.<br>");
        return fullPage ? QStringLiteral("<h2>IP Usage Report</h2>") + tooFew : tooFew;
    }
    int h1 = 0, h2 = 0, h3 = 0;
    double mean = 0.0, deviation = 0.0, variance = 0.0;
    m_list->getConnectionStats(&h1, &h2, &h3, &mean, &deviation, &variance);
    const int threshold = majorUseThreshold(mean, deviation, h3);
    const QString base = casterBaseUrl(secureLinks);
    const qint64 now = nowMs();

    QStringList rows;
    qint64 shown = 0;
    for (const IpUsageEntry &e : usage) {
        if (e.connectionCount < threshold)
            continue;
        // Adds up the connections of the listed records; the share printed in the heading is
        // worked out from this sum.
        shown += e.connectionCount;
        // A last duration of 0 marks a connection still open. Otherwise the time since last seen
        // is shown, with its blanks made unbreakable to keep it on one line in the cell.
        const QString lastConnect = e.lastDurationSec == 0
            ? QStringLiteral("<font color=green>Online</font>")
            : durationText(qMax<qint64>(0, now - e.lastSeenMs), false, true).replace(QLatin1Char(' '),
                                                                                    QLatin1String("&nbsp;"));
        QString mountText = e.mountName;
        // A record without a mount point borrows the names used by other records of the same
        // address, each once. The numeric address is compared first, which is cheaper than the
        // text; the text then settles it.
        if (mountText.isEmpty()) {
            QStringList names;
            for (const IpUsageEntry &o : usage) {
                if (o.ipValue == e.ipValue && o.ipText == e.ipText && !o.mountName.isEmpty()
                    && !names.contains(o.mountName))
                    names << o.mountName;
            }
            mountText = names.join(QStringLiteral(", "));
        }
        // Several names joined by commas are no single mount point, so only a lone name becomes a
        // link.
        mountText = mountText.contains(QLatin1Char(',')) || mountText.isEmpty() ? escHtml(mountText)
                                                                                 : baseReportLink(mountText, token);
        QString userText;
        const QString userBold = QStringLiteral("<font color=green><b>%1</b></font>").arg(escHtml(e.userName));
        // A record without a user name is labelled as a browser if its agent looks like one, and
        // as "None" otherwise.
        if (e.userName.isEmpty())
            userText = IPlist::isBrowserAgent(e.agent) ? browserLabel() : QStringLiteral("None");
        else
            userText = userBold;
        if (!fullPage)
            userText = QStringLiteral("-[%1]").arg(userText);
        QString details = m_list->isBanned(e.ipText) ? QStringLiteral("Is <font color=red><b>Banned</b></font>")
                                                    : QString();
        // At most one kind is added, and push-in wins over relay and relay over raw TCP if several
        // flags are set.
        if (e.isPush)
            details += QStringLiteral(" - <font color=green><b>PUSH-In</b></font>");
        else if (e.isRelay)
            details += QStringLiteral(" - <font color=green><b>Remote-Relay</b></font>");
        else if (e.isRawTcp)
            details += QStringLiteral(" - <font color=green><b>RAW TCP/IP</b></font>");
        // The share of failed connections appears only above 35 percent: 4 of 10 gives 40.0 and is
        // marked, 3 of 10 is not. The test for a count above 0 avoids a division by zero.
        const double bad = e.connectionCount > 0 ? e.badCount * 100.0 / e.connectionCount : 0.0;
        const QString badShare = bad > 35.0
            ? QStringLiteral(" <font color=red><b>[%1%]</b></font>").arg(bad, 2, 'f', 1, QLatin1Char(' '))
            : QString();
        // Relay and raw TCP records show "na" in place of a share of the total.
        const QString share = e.isRelay || e.isRawTcp
            ? QStringLiteral("na")
            : QStringLiteral("%1%").arg(total > 0 ? qMax(0.0, e.connectionCount * 100.0 / total) : 0.0, 2, 'f', 1,
                                        QLatin1Char('0'));
        // Sort key padded with zeros to six digits, so that comparing texts orders the counts:
        // "000042" comes before "000107", whereas "42" would come after "107".
        const QString key = QStringLiteral("%1").arg(e.connectionCount, 6, 10, QLatin1Char('0'));
        const QString count = fullPage ? num(e.connectionCount)
                                       : QStringLiteral("%1").arg(e.connectionCount, 4, 10, QLatin1Char('0'));
        const QString where = fullPage ? ipReportLink(base, e.ipText, token, true, true, secureLinks, e.ipText)
                                       : escHtml(e.ipText);
        // Each row begins with its key and a "#", which are cut off again after sorting. Both
        // patterns take the same 11 values in the same order, so a change to the list affects
        // both.
        rows << fillReport(fullPage ? QStringLiteral("%1#<tr><td>%L2</td><td>%3</td><td>%4</td><td><b>%5</b></td><td>%6</td>"
                                               "<td>Bad:%L7%8 NEMAcnt:%9</td><td>%10</td><td>%11</td></tr>")
                              : QStringLiteral("%1#<br>&nbsp;&nbsp;&nbsp;&nbsp;%L2 Connections from: %3 %4 <b>%5</b> %6 "
                                               "[Bad:%L7%8 NEMAcnt:%9] (%10 of total connections) %11"),
                     {key, count, where, userText, mountText, lastConnect, num(e.badCount), badShare, num(e.nmeaCount),
                      share, details});
    }
    if (rows.isEmpty())
        return QString();
    std::sort(rows.begin(), rows.end());
    // The key consists of digits, so the first "#" is the separator, even if the row itself
    // contains more of them.
    for (QString &r : rows)
        r = r.mid(r.indexOf(QLatin1Char('#')) + 1);

    QString out = QStringLiteral("<h2>IP Usage Report, Most Common Connection Sources</h2>");
    out += QStringLiteral("<br>&nbsp;&nbsp;The IPs-User pairs which connected the <b>most</b> often out of %L1 "
                          "connections (%2 users) were the below %L3 entries. ")
               .arg(total)
               .arg(uniqueIPs)
               .arg(rows.size());
    if (relays > 0)
        out += QStringLiteral("<br>&nbsp;&nbsp;There have been %L1 Remote-Relay connections, [Number of RR streams "
                              "present: %L2]")
                   .arg(relays)
                   .arg(m_host ? m_host->relaySlotCount() : 0);
    if (pushIns > 0)
        out += QStringLiteral("<br>&nbsp;&nbsp;There have been %L1 Pushed-In connections, [Number Present: %L2]")
                   .arg(pushIns)
                   .arg(m_host ? m_host->pushInSlotCount() : 0);
    out += QStringLiteral("<br>&nbsp;&nbsp;The largest connection count was %L1 times, the next largest was %L2, "
                          "and then %L3 times.")
               .arg(h1)
               .arg(h2)
               .arg(h3);
    out += QStringLiteral("<br>&nbsp;&nbsp;The overall average connection count was <b>%L1</b> with a deviation of "
                          "<b>%L2</b> ")
               .arg(mean, 0, 'f', 2)
               .arg(deviation, 0, 'f', 2);
    // The share is capped at 100 percent, as the counts kept in the records can add up to more
    // than the total.
    out += QStringLiteral("<br>&nbsp;&nbsp;Showing all IPs wth <b>%L1</b> or more connections. &nbsp;&nbsp;[%L2 "
                          "connections, or %3% of all IPs]")
               .arg(threshold)
               .arg(shown)
               .arg(qMin(100.0, total > 0 ? shown * 100.0 / total : 0.0), 2, 'f', 1, QLatin1Char('0'));
    if (fullPage)
        out += QStringLiteral(
            "<table id=btbl><tr><th style=min-width:150px>&nbsp;Total<br>Connections&nbsp;</th>    <th "
            "style=min-width:150px>&nbsp;Connection&nbsp;IP&nbsp;</th>    <th "
            "style=min-width:50px>&nbsp;User&nbsp;Name&nbsp;</th>    <th "
            "style=min-width:50px>&nbsp;MountPt<br>Name&nbsp;</th>    <th "
            "style=min-width:50px>&nbsp;Last<br>Connect&nbsp;</th>    <th "
            "style=min-width:50px>&nbsp;Other<br>Percentages&nbsp;</th>    <th "
            "style=min-width:50px>&nbsp;Percentage&nbsp;<br>Total&nbsp;</th>    <th "
            "style=min-width:50px>&nbsp;Details&nbsp;</th></tr> ");
    // The sort is ascending, so the rows are added from the end to put the largest count on top.
    for (int i = rows.size() - 1; i >= 0; --i)
        out += rows.at(i);
    if (fullPage)
        out += QStringLiteral("</table>");
    return out + QStringLiteral("<br>");
}

// ---- ban list ----------------------------------------------------------------------------

QString IpReports::banSummaryText() const
{
    const qint64 b = m_list->getBanCount();
    if (b == 0)
        return QString();
    // 86400000 ms are one day. Without a host the time is 0, and so no rate is shown.
    const double days = (m_host ? m_host->casterUpTimeMs() : 0) / 86400000.0;
    QString rate;
    // A daily rate is given only after more than three events and more than three days, as it
    // would swing widely before: 10 events in 4 days show as 2.50/day.
    if (b > 3 && days > 3.0)
        rate = QStringLiteral(" (%1/day)").arg(b / days, 2, 'f', 2, QLatin1Char('0'));
    QString text = QStringLiteral("There are:<br><nobr>&nbsp;&nbsp;<b>%L1</b> IPs permanently banned from "
                                  "connecting.</nobr><br><nobr>&nbsp;&nbsp;<b>%L2</b> IPs temporarily banned from "
                                  "connecting due to recent abuse.</nobr><br><nobr>&nbsp;&nbsp;<b>%L3</b> IPs have "
                                  "been Sandboxed.</nobr><br><nobr>&nbsp;&nbsp;<b>%L4</b> Auto-Ban events have "
                                  "occurred%5.</nobr><br><br>")
                       .arg(m_list->getPermBanCount())
                       .arg(m_list->getTempBanCount())
                       .arg(m_list->getSandboxedCount())
                       .arg(b)
                       .arg(rate);
    if (!m_list->config().enableBanLogic)
        text.prepend(QStringLiteral("The IP Ban logic is <b>OFF</b> at the time.<br>"));
    return text;
}

// Formats the ban at one index as a table row or a line of text. maskAddresses is meant for public
// pages: it masks the addresses, leaves out the links and withholds the reason. An index outside
// the list gives an empty text.
QString IpReports::getBannedReportAt(int i, bool maskAddresses, bool tableRow, bool secureLinks,
                                     const QString &token) const
{
    const QVector<BannedIpEntry> &bans = m_list->banList();
    if (i < 0 || i >= bans.size())
        return QString();
    const BannedIpEntry &b = bans.at(i);
    // In a table the two ends of a range are broken over two lines; in running text they stay on
    // one.
    const QString gap = tableRow ? QStringLiteral("<br>") : QString();
    QString address;
    if (maskAddresses) {
        address = maskedShown(b.ipText);
        if (b.lastIp != 0)
            address = QStringLiteral("%1 to%2%3").arg(address, gap, maskedShown(ipIntToText(b.lastIp)));
    } else {
        // For a range the first address is rebuilt from its number, so that both ends are written
        // in the same way. Only the first one is a link.
        const QString shown = b.lastIp != 0 && b.firstIp != 0 ? ipIntToText(b.firstIp) : b.ipText;
        address = ipReportLink(casterBaseUrl(secureLinks), shown, token, true, false, secureLinks, shown);
        if (b.lastIp != 0)
            address = QStringLiteral("%1 to%2%3").arg(address, gap, escHtml(ipIntToText(b.lastIp)));
    }
    QString expiry;
    if (b.permanent) {
        expiry = QStringLiteral("<b>PERMANENTLY</b> (<font color=blue><b>P</b></font>)");
    } else {
        const QString when = reportLocalTimeText(b.untilUtc, QStringLiteral("ddd, MMM, dd, hh:mm:ss AP"));
        expiry = tableRow ? QStringLiteral("<font color=green><b>%1</b></font>").arg(when)
                          : QStringLiteral("Until: <font color=green><b>%1</b></font> (local time)").arg(when);
    }
    QString mount;
    QString reason;
    if (maskAddresses) {
        mount = escHtml(b.mountName);
    } else {
        // "perm" in the mount point field marks no real mount point and is not shown.
        if (!b.mountName.isEmpty() && b.mountName != QLatin1String("perm"))
            mount = tableRow ? escHtml(b.mountName) : QStringLiteral("[BS: <b>%1</b>]").arg(escHtml(b.mountName));
        reason = escHtml(b.note);
    }
    if (tableRow)
        return fillReport(QStringLiteral("<tr><td padding: 15px><b>%1</b></td> <td>%2</td> <td>%3</td> <td>%4</td></tr>"),
                    {address, expiry, mount, reason});
    return fillReport(QStringLiteral("the IP: <b>%1</b> new connections are banned &nbsp;&nbsp;&nbsp; %2 &nbsp;&nbsp;&nbsp; "
                               "%3 &nbsp;&nbsp; %4<br>"),
                {address, expiry, mount, reason});
}

// Builds the ban report in the order summary, temporary bans, recent ban events, permanent bans.
// The flags switch the sections, and showEntries false gives the counts with a hint in place of
// the rows.
QString IpReports::bannedListReport(bool showEntries, bool includePermanent, bool includeTemporary,
                                    bool includeRecentBans, bool maskAddresses, bool secureLinks, const QString &token)
{
    // Must come first: it drops ended bans, so that the counts, the rows and the indexes used
    // below refer to the same list.
    m_list->removeOldBanned(false);
    QString out = banSummaryText();
    const QVector<BannedIpEntry> &bans = m_list->banList();
    if (bans.isEmpty()) {
        out += m_list->config().enableBanLogic
            ? QStringLiteral("<br>The Current Banned IP list has <font color=green><b>NO</b></font> entries at this "
                             "time.<br>")
            : QStringLiteral("<br>The Current Banned IP list has <font color=green><b>NO</b></font> entries at this "
                             "time. <br><b>Note:</b> the IP ban logic is <b>NOT active</b> at this time.<br>");
        // With no ban in force the report ends here, so earlier ban events are not listed either.
        return out;
    }
    const bool asTable = useTables();
    // Shared by the temporary and permanent sections. tableHead is a whole table with "%1" where
    // the rows go; the plain form ignores it and numbers the entries instead.
    const auto appendRows = [&](QStringList rows, const QString &tableHead) {
        // Rows of one section share the markup in front of the address, so sorting the finished
        // texts sorts them by address.
        std::sort(rows.begin(), rows.end());
        if (asTable) {
            // Links in the rows may contain percent signs from encoded addresses; fillReport does
            // not scan what it inserts, so they come through unchanged.
            out += fillReport(tableHead, {rows.join(QLatin1Char(' '))});
        } else {
            // Breaks inside a row become blanks, so each numbered entry takes one line. The
            // numbering follows the sorted order.
            for (int k = 0; k < rows.size(); ++k)
                out += fillReport(QStringLiteral("<br>&nbsp;&nbsp; %1 entry, %2"),
                            {ordinalText(k + 1), QString(rows.at(k)).replace(QLatin1String("<br>"),
                                                                             QLatin1String("&nbsp;"))});
        }
        out += QStringLiteral("<br>");
    };
    if (includeTemporary) {
        const int t = m_list->getTempBanCount();
        out += QStringLiteral("<br>The Current <font color=red><b>Banned IP list</b></font> has <b>%1</b> "
                              "<b>TEMP</b> entries (sorted by IP).<br>")
                   .arg(t);
        if (showEntries && t > 0) {
            QStringList rows;
            for (int i = 0; i < bans.size(); ++i) {
                if (!bans.at(i).permanent)
                    rows << getBannedReportAt(i, maskAddresses, asTable, secureLinks, token);
            }
            appendRows(rows, QStringLiteral("<table id=btbl><tr><th style=width:150px>&nbsp;Source&nbsp;IP&nbsp;</th>"
                                            "    <th style=width:250px>&nbsp;Banned&nbsp;Until&nbsp;<br>(in&nbsp;local"
                                            "&nbsp;time)</th>    <th>&nbsp;MountPt<br>Involved&nbsp;</th>    "
                                            "<th>&nbsp;Reason&nbsp;</th></tr>%1</table>"));
        }
    }
    // The button name is built from the number of bans with at least two digits: 7 bans give
    // "B07".
    if (!showEntries)
        out += QStringLiteral("<br>&nbsp;&nbsp; <font color=green><b>Hint:</b></font> Press the <b>%1</b> button (to "
                              "the left) to see the active ban list.")
                   .arg(QStringLiteral("B%1").arg(bans.size(), 2, 10, QLatin1Char('0')));
    const QStringList &events = m_list->banEventLines();
    if (includeRecentBans && !events.isEmpty()) {
        if (asTable) {
            QStringList rows;
            for (const QString &line : events) {
                const int open = line.indexOf(QLatin1String("[<b>"));
                const int close = line.indexOf(QLatin1String("</b>]"), qMax(open, 0));
                // Without the opening mark the whole line goes into the address column and the
                // mount point stays empty.
                QString who = open >= 0 ? line.left(open) : line;
                // The longer prefix has 13 characters and the shorter one 7, each counted with its
                // trailing blank.
                if (who.startsWith(QLatin1String("Quick Banned ")))
                    who = who.mid(13);
                else if (who.startsWith(QLatin1String("Banned ")))
                    who = who.mid(7);
                // The opening mark is 4 characters long, so the name starts at open + 4 and its
                // length is the distance to the closing mark less 4.
                const QString mount = open >= 0 && close > open ? line.mid(open + 4, close - open - 4).trimmed()
                                                                : QString();
                // The time is what follows the 5 characters of the closing mark, freed of blanks,
                // the local time note and a leading "at".
                QString when = close >= 0 ? line.mid(close + 5) : QString();
                when.remove(QLatin1String("&nbsp;")).remove(QLatin1String("(localtime)"));
                when = when.trimmed();
                if (when.startsWith(QLatin1String("at ")))
                    when = when.mid(3);
                rows << fillReport(QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>"),
                             {who.trimmed(), when.trimmed(), mount});
            }
            out += QStringLiteral("Most recent %1 prior ban events (listed from most recent to oldest) were on these "
                                  "IPs.<br>")
                       .arg(events.size());
            out += fillReport(QStringLiteral("<table id=btbl><tr><th style=width:150px>&nbsp;Source IP&nbsp;</th>    <th "
                                       "style=width:250px>&nbsp;Banned At&nbsp;<br>(in local time)</th>    "
                                       "<th>&nbsp;MountPt<br>Involved&nbsp;</th></tr>%1</table> <br><br>"),
                        {rows.join(QLatin1Char(' '))});
        } else {
            out += fillReport(QStringLiteral("Most recent %1 prior ban events (listed from most recent to oldest) were on "
                                       "these IPs, <br>&nbsp;&nbsp;&nbsp;&nbsp;%2 <br><br>"),
                        {QString::number(events.size()), events.join(QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;"))});
        }
    }
    if (includePermanent) {
        const int p = m_list->getPermBanCount();
        out += QStringLiteral("<br>The Current <font color=red><b>Banned IP list</b></font> has <b>%1</b> "
                              "<b>PERMANENT</b> entries (sorted by IP).<br>")
                   .arg(p);
        if (showEntries && p > 0) {
            QStringList rows;
            for (int i = 0; i < bans.size(); ++i) {
                if (bans.at(i).permanent)
                    rows << getBannedReportAt(i, maskAddresses, asTable, secureLinks, token);
            }
            appendRows(rows, QStringLiteral("<table id=btbl><tr><th style=width:150px>&nbsp;Source IP&nbsp;</th>    "
                                            "<th style=width:250px>&nbsp;Ban Type</th>    <th>&nbsp;MountPt<br>"
                                            "Involved&nbsp;</th>    <th>&nbsp;Reason&nbsp;</th></tr>%1</table>"));
        }
    }
    return out;
}

// ---- IP use ------------------------------------------------------------------------------

QString IpReports::portEntryReport(int i, qint64 *total, const QString &token) const
{
    const QVector<IpUsageEntry> &usage = m_list->usageEntries();
    if (i < 0)
        return QStringLiteral("Port Report, bad index, what the heck??");
    if (i >= usage.size())
        return QString();
    const IpUsageEntry &e = usage.at(i);
    const QString kind = e.isPush ? QStringLiteral("<font color=orange><b>PUSH_In:</b></font>")
                                  : QStringLiteral("MountPt:");
    QString status;
    QString mountName = e.mountName;
    // Failed credentials are marked by kind: a push-in gets the password note and a client the
    // "not valid" note. Relay and raw TCP records get none, nor do command and table requests.
    if (!e.credentialsOk) {
        if (e.isPush) {
            status = QStringLiteral(" is <font color=red><b>BAD PASSWORD!</b></font>");
        } else if (!e.isRelay && !e.isRawTcp) {
            if (e.mountName != QLatin1String("VESKcmd") && e.mountName != QLatin1String("Table_Request"))
                status = QStringLiteral(" is <font color=red><b>NOT VALID</b></font>");
        }
    }
    // Only a record without a mount point that is no push-in can count as a browser.
    const bool browser = mountName.isEmpty() && !e.isPush && IPlist::isBrowserAgent(e.agent);
    // The record holds the sentences of earlier connections and the live client those of the
    // present one, so the two are added.
    const qint64 nmea = currentNmeaCount(i) + e.nmeaCount;
    // Marked above 35 percent, but only from the fifth connection on: 2 failures of 5 show as
    // 40.0, while 2 of 4 show nothing.
    const double share = e.connectionCount > 0 ? e.badCount * 100.0 / e.connectionCount : 0.0;
    const QString failed = share > 35.0 && e.connectionCount > 4
        ? QStringLiteral(" <font color=red><b>[%1%]</b></font>").arg(share, 2, 'f', 1, QLatin1Char(' '))
        : QString();
    QString when;
    qint64 up = 0;
    // up stays 0 for a record without an active connection, so the overall time below is then the
    // stored total alone.
    if (e.activeCount > 0) {
        when = QStringLiteral("Now.");
        up = qMax<qint64>(0, nowMs() - e.lastSeenMs);
    } else {
        when = reportLocalTimeText(e.lastSeenUtc, QStringLiteral("ddd, d MMMM HH:mm:ss"));
    }
    // Stored seconds are turned into milliseconds before the running time is added: 60 s stored
    // and 5000 ms running give 65000 ms.
    const QString overall = durationText(e.connectedSec * 1000 + up, false, true);
    when = up < 2000 ? QStringLiteral("(then disconnected)") : QStringLiteral("to <b>") + when + QStringLiteral("</b>");
    const QString user = e.userName.isEmpty() ? QStringLiteral("Anon") : escHtml(e.userName);
    QString mount;
    if (browser)
        mount = browserLabel();
    else if (mountName == QLatin1String("Table_Request"))
        mount = QStringLiteral("<font color=green>Table Only</font>");
    else if (mountName.isEmpty())
        mount = QString();
    else
        mount = baseReportLink(mountName, token);
    // Takes 12 values by position; an empty status, failed or mount text simply leaves its place
    // blank.
    QString text = fillReport(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;Port: %1, Connections spanning from <b>%2</b> %3 "
                                       "<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;User: <font color=blue><b>%4</b></font>"
                                       "%5 %6 <b>%7</b> Connections: <font color=green><b>%L8</b></font>, Failed: <font "
                                       "color=red><b>%L9</b> %10</font>, NMEA Sent: <b>%L11</b> (Connected %12 Overall)"),
                        {m_list->portRangeText(i), reportLocalTimeText(e.firstSeenUtc, QStringLiteral("ddd, d MMMM HH:mm:ss")),
                         when, user, status, kind, mount, num(e.connectionCount), num(e.badCount), failed, num(nmea),
                         overall});
    // A live connection shows its running time. An ended one shows its length only if it lasted
    // longer than one second.
    if (e.activeCount > 0)
        text += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<font color=green><b>Connected</b></font> for: "
                               "<font color=green><b>%1</b></font> ")
                    .arg(durationText(up, false, true));
    else if (e.lastDurationSec > 1)
        text += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;The prior connection lasted: %1")
                    .arg(durationText(e.lastDurationSec * 1000, false, true));
    if (m_list->isBanned(e.ipText))
        text += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;And new connections are <font "
                               "color=red><b><u>BANNED</u></b></font>");
    if (total)
        *total += e.connectionCount;
    return text;
}

// Builds the usage page, for all addresses if address is empty and for one address otherwise. The
// order is totals, a section per address with its agents and ports, then the major uses for the
// full page and the bans if asked for.
QString IpReports::ipUseReport(bool includeBans, const QString &address, bool majorUsesFullPage, bool singleSection,
                               const QString &token, bool secureLinks)
{
    if (m_list->isVerbose() && m_host)
        trace(m_host->clientListHtml());
    traceUsage();
    const QVector<IpUsageEntry> &usage = m_list->usageEntries();
    const QStringList addresses = m_list->getKnownIPs();
    m_list->getUniqueIPCount();
    QSet<QString> agents;
    QSet<QString> users;
    // Sets are used because many records share an agent or user; each is counted once. Agents that
    // only mark banned addresses are left out.
    for (const IpUsageEntry &e : usage) {
        if (!isBannedRecordAgent(e.agent))
            agents.insert(e.agent);
        users.insert(e.userName);
    }
    const QString title = address.isEmpty() ? QStringLiteral("All IPs Used Summary")
                                            : QStringLiteral("Single IP Use Report");
    QString out = QStringLiteral("<br>The <font color=blue><b>VESK</b></font> Application has been up for %1. "
                                 "<br>During that time there have been <b>%L2</b> connections creating <b>%L3</b> "
                                 "different IP list entries.<br>[The IP lists have been purged of older entries %L4 "
                                 "times (removing %L5 items)] <br><br>Consisting of <b>%L6</b> different IP "
                                 "addresses, <b>%L7</b> different Agents, and <b>%L8</b> different Named "
                                 "Users.<br><h2>%9</h2>")
                      .arg(durationText(m_host ? m_host->serverUpTimeMs() : 0, false, true))
                      .arg(m_host ? m_host->connectionCount() : 0)
                      .arg(usage.size())
                      .arg(m_list->purgeRuns())
                      .arg(m_list->purgedRecords())
                      .arg(addresses.size())
                      .arg(agents.size())
                      .arg(users.size())
                      .arg(title);
    if (address.isEmpty())
        out += QStringLiteral("<br>Here is an IP summary, sorted by the IPs and Agents used, all times in local time "
                              "zone: <br>");
    else
        out += nearestIpsHtml(address);
    if (usage.isEmpty())
        out += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;There have been <b>no</b> connections to report.<br>");

    QStringList range;
    bool neverConnected = false;
    if (address.isEmpty()) {
        range = addresses;
    } else {
        // Underscores are accepted for dots, so "10_0_0_1" is read as 10.0.0.1. The lists store
        // the key form, so the comparison has to use key.text and not the text as given.
        const IpKey key = ipKeyOf(QString(address).replace(QLatin1Char('_'), QLatin1Char('.')).trimmed());
        if (key.isValid() && addresses.contains(key.text)) {
            range << key.text;
        } else {
            // A text that gives no address is not echoed.
            out += QStringLiteral("<h3>Note: The IP %1 Has never connected. </h3>")
                       .arg(key.isValid() ? escHtml(ipKeyDisplay(key)) : QStringLiteral("(invalid address)"));
            neverConnected = true;
        }
    }
    // The heading is written with a $$CNT$$ mark because the number of connections is known only
    // once the records of the address have been walked.
    for (const QString &a : range) {
        if (address.isEmpty())
            out += QStringLiteral("<h3>%1 connects with... $$CNT$$</h3>").arg(ipEntryLink(a));
        else
            out += QStringLiteral("<h3>The IP %1 connects with... $$CNT$$</h3>").arg(escHtml(a));
        // This assigns rather than appends: everything built so far is dropped, including the
        // totals, the nearest addresses and the heading with its mark.
        if (singleSection)
            out = QStringLiteral("<br>The IP %1 has connected with... <br>").arg(escHtml(a));
        // The agents are gathered first and sorted, then each one's records follow, so the ports
        // of one agent stand together wherever they are in the list.
        QStringList entryAgents;
        for (const IpUsageEntry &e : usage) {
            if (e.ipText == a && !entryAgents.contains(e.agent))
                entryAgents << e.agent;
        }
        entryAgents.sort();
        qint64 total = 0;
        for (const QString &agent : entryAgents) {
            out += QStringLiteral("&nbsp;&nbsp;Agent: <i>") + escHtml(agent) + QStringLiteral("</i><br>");
            QStringList texts;
            for (int i = 0; i < usage.size(); ++i) {
                // total grows with each record across all agents of the address, since
                // portEntryReport adds to it.
                if (usage.at(i).ipText == a && usage.at(i).agent == agent)
                    texts << portEntryReport(i, &total, token);
            }
            texts.sort();
            out += texts.join(QStringLiteral("<br>")) + QStringLiteral("<br>");
        }
        // Done before the next address adds its heading, so the mark replaced is that of this
        // address. In a single section there is no mark left, and the call changes nothing.
        out.replace(QLatin1String("$$CNT$$"), QStringLiteral("(%1 times)").arg(num(total)));
    }
    if (!neverConnected && out.endsWith(QLatin1String("<br>")))
        out.chop(4);
    // Comparing uses makes sense only for the full page and with more than one address.
    if (addresses.size() > 1 && address.isEmpty())
        out += reportMajorUses(0.75, majorUsesFullPage, secureLinks, token);
    // Passes the addresses unmasked, so a page with this section is not meant for the public.
    if (includeBans)
        out += QStringLiteral("<br><h2>Banned IP Summary</h2>")
            + bannedListReport(includeBans, true, true, true, false, secureLinks, token);
    return out;
}

// ---- user agents -------------------------------------------------------------------------

bool IpReports::isAgentOfKind(const QString &agent, AgentKind kind)
{
    // The caster's own addresses carry a note, not an agent: no kind counts
    // them (the note names the product, and a listener may be named "NTRIP").
    if (IPlist::isMachineIpNote(agent))
        return false;
    // Empty agents, the caster's own connection notes and the marks of banned addresses are no
    // real agents; All and Browser leave them out.
    const bool special = agent.isEmpty() || IPlist::isOwnConnectionNote(agent) || isBannedRecordAgent(agent);
    switch (kind) {
    case AgentKind::All:
        return !special;
    case AgentKind::Ntrip:
        return agent.contains(QLatin1String("NTRIP"), Qt::CaseInsensitive);
    case AgentKind::Own:
        // The same test as the agent counts, so count and list agree.
        return agent.contains(QLatin1String("VESK"), Qt::CaseInsensitive);
    case AgentKind::Browser:
        // Anything real that does not contain "NTRIP" counts as a browser, so this kind is the
        // remainder and not a positive match.
        return !special && !agent.contains(QLatin1String("NTRIP"), Qt::CaseInsensitive);
    }
    return false;
}

// Shared by the four agent reports: gathers the distinct agents of a kind and makes one line for
// each. count must not be null; it receives the number of agents, which callers need for their
// headings.
QStringList IpReports::agentLines(AgentKind kind, bool withIPs, bool adminView, int *count) const
{
    if (m_list->isVerbose() && m_host)
        trace(m_host->clientListHtml());
    traceUsage();
    QStringList agents;
    for (const IpUsageEntry &e : m_list->usageEntries()) {
        if (isAgentOfKind(e.agent, kind) && !agents.contains(e.agent))
            agents << e.agent;
    }
    *count = agents.size();
    QStringList lines;
    for (const QString &agent : agents) {
        const int n = m_list->countAgentUses(agent);
        QString ips;
        if (withIPs) {
            QStringList shown;
            // Only the admin view shows full addresses; the others get them masked.
            for (const QString &ip : m_list->ipsUsingAgent(agent))
                shown << (adminView ? escHtml(ip) : maskedShown(ip));
            ips = QStringLiteral("[") + shown.join(QStringLiteral(",&nbsp;&nbsp;")) + QStringLiteral("]");
        }
        lines << fillReport(QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=green><b>%1</b></font>&nbsp;&nbsp;&nbsp;&nbsp;"
                                     "(<b>%L2</b>&nbsp;%3) %4<br>"),
                      {escHtml(agent), num(n), n < 2 ? QStringLiteral("entry") : QStringLiteral("entries"), ips});
    }
    // The lines share the markup before the agent, so sorting them sorts by agent name.
    std::sort(lines.begin(), lines.end());
    noBreakHtmlList(lines);
    return lines;
}

QString IpReports::userAgentsReport(bool withIPs, bool adminView) const
{
    int k = 0;
    // Has to run before the text is put together, because it fills in k.
    const QStringList lines = agentLines(AgentKind::All, withIPs, adminView, &k);
    return QStringLiteral("<br><nobr>There have been <font color=green><b>%L1</b></font> different <b>User "
                          "Agents</b>,</nobr> <nobr>connecting from <font color=green><b>%L2</b></font> different "
                          "IPs/Ports pairs (includes banned).</nobr><br>Here is a summary of all the Agents used: "
                          "<br><br>%3<br>")
        .arg(k)
        .arg(m_list->getUsageEntryCount())
        .arg(lines.join(QString()));
}

// The heading with the count is always given, but the list only for 1 to maxListed agents; with
// more, the page would grow too long. A maxListed of 0 gives the count alone.
QString IpReports::ntripAgentsReport(bool withIPs, int maxListed, bool adminView) const
{
    int k = 0;
    const QStringList lines = agentLines(AgentKind::Ntrip, withIPs, adminView, &k);
    QString out = QStringLiteral("<br>There have been <font color=green><b>%L1</b></font> different <b>NTRIP User "
                                 "Agents</b>,<br>")
                      .arg(k);
    if (k >= 1 && k <= maxListed)
        out += QStringLiteral("Here is a summary of the <font color=blue><b>NTRIP Agents</b></font> used:<br>%1")
                   .arg(lines.join(QString()));
    return out;
}

QString IpReports::ownAgentsReport(bool withIPs, int maxListed, bool adminView) const
{
    // Own agents are those containing "VESK" in any case, found with the same helper and limits as
    // the NTRIP report.
    int k = 0;
    const QStringList lines = agentLines(AgentKind::Own, withIPs, adminView, &k);
    QString out = QStringLiteral("<br>There have been <font color=green><b>%L1</b></font> different <font "
                                 "color=blue><b>VESK</b></font> <b>User Agents</b>, <br>")
                      .arg(k);
    if (k >= 1 && k <= maxListed)
        out += QStringLiteral("Here is a summary of the <font color=blue><b>VESK</b></font> Agents used:<br>")
            + QStringLiteral("%1<br>").arg(lines.join(QString()));
    return out;
}

// Reports the remainder kind, that is, agents without "NTRIP" in them, which is why the text calls
// them only likely to be browsers.
QString IpReports::browserAgentsReport(bool withIPs, int maxListed, bool adminView) const
{
    int k = 0;
    const QStringList lines = agentLines(AgentKind::Browser, withIPs, adminView, &k);
    QString out = QStringLiteral("<br>There have been <font color=green><b>%L1</b></font> different <b>NON-NTRIP User "
                                 "Agents</b> (likely to be <b>Browsers</b>), <br>")
                      .arg(k);
    if (k >= 1 && k <= maxListed)
        out += QStringLiteral("Here is a summary of the Non-NTRIP Agents (<font color=blue><b>Browsers</b></font>) "
                              "used:<br>%1<br>")
                   .arg(lines.join(QString()));
    return out;
}

// ---- single-address details -----------------------------------------------------------------

QString IpReports::nearestIpsHtml(const QString &address) const
{
    if (address.isEmpty())
        return QString();
    const IpKey key = ipKeyOf(QString(address).replace(QLatin1Char('_'), QLatin1Char('.')).trimmed());
    // An address that cannot be read gets -1 without a search and ends in the same notes as an
    // unknown one.
    const int i = key.isValid() ? m_list->findUsageIndex(0, key.text) : -1;
    const QVector<IpUsageEntry> &usage = m_list->usageEntries();
    QString out = QStringLiteral("<p>Other IPs which have connected and are the nearest to this IP are:</p>");
    if (i < 0)
        return out + (usage.isEmpty() ? QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;No other IPs yet used.")
                                      : QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;This IP is not present."));
    if (usage.size() < 2)
        return out + QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;No other IPs are yet present.");
    // Returns an empty text for a missing neighbour, so the row simply has fewer buttons near
    // either end of the list.
    auto button = [](const QString &ip) {
        if (ip.isEmpty())
            return QString();
        const QString shown = unpadIpText(ip);
        return ::ipEntryLink(shown, QStringLiteral(" <input type=button value=\"%1\" />").arg(escHtml(shown)))
            + QLatin1Char(' ');
    };
    QString lower[3], higher[3];
    QString at = key.text;
    // Each step starts from the address found before, so lower[0] is the nearest and lower[2] the
    // farthest. Once no lower address is found the rest stay empty.
    for (QString &l : lower)
        at = l = at.isEmpty() ? QString() : m_list->nextLowerIP(at);
    // Back to the given address before walking upwards; otherwise the search would start from the
    // lowest neighbour.
    at = key.text;
    for (QString &h : higher)
        at = h = at.isEmpty() ? QString() : m_list->nextHigherIP(at);
    // Lower neighbours go in from far to near and higher ones from near to far, which makes the
    // row ascend from left to right.
    return out + fillReport(QStringLiteral("%1&nbsp; %2&nbsp; %3&nbsp; <b>%4</b>&nbsp; %5&nbsp; %6&nbsp; %7<br>"),
                      {button(lower[2]), button(lower[1]), button(lower[0]), escHtml(unpadIpText(key.text)),
                       button(higher[0]), button(higher[1]), button(higher[2])});
}

// Gives the live sentences only, not those saved in the record; callers add e.nmeaCount where they
// want the sum. The result is 0 for a bad index, without a host or without an active connection.
qint64 IpReports::currentNmeaCount(int i) const
{
    const QVector<IpUsageEntry> &usage = m_list->usageEntries();
    if (i < 0 || i >= usage.size() || !m_host)
        return 0;
    const IpUsageEntry &e = usage.at(i);
    if (e.activeCount <= 0)
        return 0;
    const qint64 live = m_host->liveNmeaCount(e.ipText, e.port, e.mountName);
    trace(QStringLiteral("### The %1:%2 %3 Current NMEA Cnt of %4 from ACTIVE client, with %5 saved.")
              .arg(escHtml(e.ipText), QString::number(e.port), escHtml(e.mountName), QString::number(live),
                   QString::number(e.nmeaCount)));
    return live;
}

// text is inserted as it is, because callers pass markup such as unbreakable blanks; a plain text
// from outside would have to be escaped first. The coordinates are written with nine decimals and
// a dot.
QString IpReports::outsideMapLink(double lat, double lon, const QString &text)
{
    const QString url = QStringLiteral("https://www.google.com/maps/search/?api=1&query=%1,%2")
                            .arg(lat, 0, 'f', 9)
                            .arg(lon, 0, 'f', 9);
    return QStringLiteral("<a href=\"%1\" target=_blank rel=noopener>%2</a>").arg(escHtml(url), text);
}

// Encodes each value before it enters the query, so an "&" or a blank in a user name cannot split
// it.
QString IpReports::userReportLink(const QString &user, const QString &ip, int port, const QString &mountName,
                                  const QString &token, bool secure) const
{
    auto q = [](const QString &v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    QString url = casterBaseUrl(secure)
        + QStringLiteral("/VESK::USERREPORT?userName=%1&ip=%2&port=%3&baseName=%4&sm=")
              .arg(q(user), q(ip), QString::number(port), q(mountName));
    if (!token.isEmpty())
        return sessionPostLink(url, escHtml(user), token, QStringLiteral("_blank"));
    return QStringLiteral("<a href=\"%1\" target=_blank rel=noopener>%2</a>").arg(escHtml(url), escHtml(user));
}

// Builds the table of one address with a row for each usage record. Clients show their user link
// and position reports; push-in, relay and raw TCP records are treated as base stations and show a
// map link instead.
QString IpReports::ipReportTable(const QString &address, const QString &token, bool secureLinks) const
{
    const IpKey key = ipKeyOf(QString(address).replace(QLatin1Char('_'), QLatin1Char('.')).trimmed());
    const QVector<IpUsageEntry> &usage = m_list->usageEntries();
    const qint64 now = nowMs();
    QStringList rows;
    // An address that cannot be read makes no pass through the loop, so it ends in the "no IP
    // entries" text like an unknown one.
    for (int i = 0; key.isValid() && i < usage.size(); ++i) {
        const IpUsageEntry &e = usage.at(i);
        if (e.ipText != key.text)
            continue;
        const QString agent = escHtml(e.agent.left(40));
        const QString up = durationText(qMax<qint64>(0, now - e.lastSeenMs), false, false);
        const QString count = QStringLiteral("%1").arg(e.connectionCount, 2, 10, QLatin1Char('0'));
        QString displayName;
        bool hasPosition = false;
        double lat = 0, lon = 0;
        // The host is asked once per record; name and position are used below only if a running
        // stream was found.
        const bool streamFound =
            m_host && m_host->streamOfMount(e.mountName, &displayName, &hasPosition, &lat, &lon);
        if (!e.isPush && !e.isRelay && !e.isRawTcp) {
            // A client without a user name is listed under its slot label, so the link still has
            // something to click.
            const QString userName = QStringLiteral("<b>%1</b>")
                                         .arg(userReportLink(e.userName.isEmpty() ? e.slotLabel : e.userName,
                                                             ipKeyDisplay(key), e.port, e.mountName, token, secureLinks));
            QString row;
            if (e.activeCount > 0) {
                // The link to the mount point is given only while a stream runs under it;
                // otherwise the name is plain escaped text.
                const QString mount = QStringLiteral("<nobr><font color=blue><b>%1</b></font></nobr>")
                                          .arg(streamFound ? baseReportLink(displayName, token) : escHtml(e.mountName));
                row = fillReport(QStringLiteral("<tr><td>Client</td><td>%1</td><td><b>%2</b></td><td><b>%3</b></td>"
                                          "<td>Active<br>%4</td><td>%L5</td>"),
                           {userName, mount, agent, up, count});
                // Sentences of the present connection plus those saved from earlier ones. Only a
                // sum of 0 shows "None".
                const qint64 nmea = currentNmeaCount(i) + e.nmeaCount;
                if (nmea == 0) {
                    row += QStringLiteral("<td>None</td>");
                } else {
                    double rLat = 0, rLon = 0;
                    // "Now" becomes a map link if the live client has reported a position, and
                    // stays plain text otherwise.
                    const QString now = m_host && m_host->liveClientPosition(e.ipText, e.port, e.mountName, &rLat, &rLon)
                        ? outsideMapLink(rLat, rLon, QStringLiteral("Now"))
                        : QStringLiteral("Now");
                    row += QStringLiteral("<td><b>%1</b><br>%2&nbsp;&nbsp;Past</td>")
                               .arg(QStringLiteral("%1").arg(nmea, 2, 10, QLatin1Char('0')), now);
                }
            } else {
                row = fillReport(QStringLiteral("<tr><td>Ex-Client</td><td>%1</td><td><b>%2</b></td><td>%3</td>"
                                          "<td><b>Offline</b>&nbsp;for<br>%4</td><td>%L5</td>"),
                           {userName, escHtml(e.mountName), agent, up, count});
                row += e.nmeaCount == 0 ? QStringLiteral("<td>None</td>")
                                        : QStringLiteral("<td><b>%1</b><br>Past&nbsp;Track</td>").arg(num(e.nmeaCount));
            }
            rows << row + QStringLiteral("</tr>");
            continue;
        }
        // Tested in the same order as in the other reports: push-in first, then relay, and raw TCP
        // as what is left.
        const QString prefix = e.isPush    ? QStringLiteral("<tr><td>Push-In<br><b>Base</b></td>")
                               : e.isRelay ? QStringLiteral("<tr><td>Remote-Relay<br><b>Base</b></td>")
                                           : QStringLiteral("<tr><td>Raw TCP/IP<br><b>Base</b></td>");
        const QString user = e.userName.isEmpty() ? QStringLiteral("none") : escHtml(e.userName);
        QString cells;
        if (e.activeCount > 0 && e.lastDurationSec == 0) {
            QString mount = escHtml(e.mountName);
            QString map = QStringLiteral(" ");
            // The map cell has a link only for a running stream with a known position.
            if (streamFound) {
                mount = baseReportLink(displayName, token);
                map = hasPosition ? outsideMapLink(lat, lon, htmlNoBreak(QStringLiteral("Map It"), false)) : QString();
            }
            cells = fillReport(QStringLiteral("<td>%1</td><td><b>%2</b></td><td><b>%3</b></td><td>Active<br>%4</td><td>%5</td>"
                                        "<td>%6</td>"),
                         {user, mount, agent, up, count, map});
        } else {
            cells = fillReport(QStringLiteral("<td>%1</td><td><b>%2</b></td><td><b>%3</b></td><td>Active<br>%4</td><td>%5</td>"
                                        "<td> </td>"),
                         {user, escHtml(e.mountName), agent, up, count});
        }
        rows << prefix + cells + QStringLiteral("</tr>");
    }
    if (rows.isEmpty())
        return QStringLiteral("&nbsp;&nbsp;There are no IP entries with this IP.");
    // Each row starts with its type, so the sort groups them: Client, Ex-Client, Push-In, Raw
    // TCP/IP, Remote-Relay.
    rows.sort();
    return QStringLiteral("<table id=btbl><tr><th>Connection<br>Type</th>    <th>User<br>Name</th>    "
                          "<th>Connection<br>is to</th>    <th>User<br>Agent</th>    <th>Up&nbsp;Time</th>    "
                          "<th>Conection<br>Count</th>    <th>Position<br>Reports</th></tr>%1</table><br><br>")
        .arg(rows.join(QLatin1Char(' ')));
}

// Shows the location stored with the usage record that findUsageIndex gives for the address. A
// missing record and a record without location data lead to the same short note.
QString IpReports::ipDetailsHtml(const QString &address) const
{
    const IpKey key = ipKeyOf(QString(address).replace(QLatin1Char('_'), QLatin1Char('.')).trimmed());
    const int i = key.isValid() ? m_list->findUsageIndex(0, key.text) : -1;
    // A plain pointer into data the record owns; it is good only while the usage list stays
    // unchanged, which holds within this method.
    const IpGeoRecord *geo = i >= 0 ? m_list->usageEntries().at(i).geo.get() : nullptr;
    if (!geo)
        return QStringLiteral("<h4>No details about this IP are available</h4>");
    // A message means the lookup gave no location, so the fields are not shown; the message is.
    if (!geo->message.isEmpty())
        return QStringLiteral("<font color=green><b>Note</b></font>:<br>Unable to determine details.<br><br>")
            + escHtml(geo->message);
    // The flag is fetched by the reader's browser: only over https, and
    // only as an attribute value it cannot leave.
    const QString flag = geo->countryFlag.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
        ? QStringLiteral("<img src=\"%1\" alt=\"Flag\">").arg(escHtml(geo->countryFlag))
        : QString();
    // Writes the fewest digits that still give back the same value: 51.5 stays "51.5" rather than
    // gaining trailing zeros.
    auto shortest = [](double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); };
    // With 11 values "%10" and "%11" are read as two-digit places.
    return fillReport(QStringLiteral("This connection originates from:<br><br><table id=plain style=width:100%><tr><td>City:"
                               "</td><td><b>%1</b></td></tr><tr><td>State/Province:</td><td><b>%2</b>, %3</td></tr>"
                               "<tr><td>County:</td><td><b>%4</b>, (%5)</td></tr><tr><td>Continent:</td><td><b>%6"
                               "</b></td></tr><tr><td> </td><td> </td></tr><tr><td> </td><td> </td></tr><tr><td>ISP:"
                               "</td><td><b>%7</b></td></tr><tr><td>Organization:</td><td><b>%8</b></td></tr><tr><td>"
                               "Geographical Location</td></tr><tr><td>&nbsp;&nbsp Latitude:</td><td><b>%9</b></td>"
                               "</tr><tr><td>&nbsp;&nbsp Longitude:</td><td><b>%10</b></td></tr><tr><td>Flag:</td>"
                               "<td>%11</td></tr></table>"),
                {escHtml(geo->city), escHtml(geo->stateProv),
                 geo->district.isEmpty() ? QString() : QStringLiteral(", District:%1").arg(escHtml(geo->district)),
                 escHtml(geo->countryName), escHtml(geo->countryCode3), escHtml(geo->continentName), escHtml(geo->isp),
                 escHtml(geo->organization), shortest(geo->latitude), shortest(geo->longitude), flag});
}

// Lists past users of a mount point, one line per usage record, joined by separator. Records with
// an active connection are left out. The name has to match exactly, and an empty one gives an
// empty text rather than all records without a mount point.
QString IpReports::mountPointUsersText(const QString &mountName, const QString &separator) const
{
    if (mountName.isEmpty())
        return QString();
    QStringList lines;
    for (const IpUsageEntry &e : m_list->usageEntries()) {
        if (e.mountName != mountName || e.activeCount > 0)
            continue;
        // The ban count belongs to the address, so it appears alike on each line from that
        // address. The pointer is null if the address has no counters.
        const IpBanCounters *c = m_list->countersOf(e.ipText);
        const QString banned = c && c->banCount >= 1
            ? QStringLiteral(", <font color=red><b>Banned %1 times</b></font>").arg(c->banCount)
            : QString();
        lines << fillReport(QStringLiteral("<b>%1</b> &nbsp;&nbsp;&nbsp;&nbsp;&nbsp; [From: <b>%2</b>] Connected %L3 times "
                                     "over <font color=green><b>%4</b></font>, Using Agent: %5 %6"),
                      {e.userName.isEmpty() ? QStringLiteral("none") : escHtml(e.userName), ipEntryLink(e.ipText),
                       num(e.connectionCount), shortDurationText(int(qMin<qint64>(e.connectedSec, INT_MAX))),
                       escHtml(elideMiddle(e.agent, 40)), banned});
    }
    lines.sort();
    return lines.join(separator);
}

// Returns exactly one text per given address, in the given order, so a caller can pair the results
// with its own list by index.
QStringList IpReports::mountPointsOfIps(const QStringList &addresses) const
{
    QStringList out;
    for (const QString &address : addresses) {
        const IpKey key = ipKeyOf(address.trimmed());
        QStringList names;
        bool any = false;
        for (const IpUsageEntry &e : m_list->usageEntries()) {
            if (!key.isValid() || e.ipText != key.text)
                continue;
            any = true;
            const QString name = e.mountName.trimmed();
            if (!names.contains(name))
                names << name;
        }
        // An empty text stands for an address with no record, while "(none)" below means it has
        // connected but never named a mount point.
        if (!any) {
            out << QString();
            continue;
        }
        names.sort();
        // Compared before the names are escaped and joined. A single empty name is what remains
        // when no record of the address names a mount point.
        if (names == QStringList{QString()}) {
            out << QStringLiteral("(none)");
            continue;
        }
        // Escaped one by one, because the line breaks put between the names are markup and must
        // stay so.
        for (QString &n : names)
            n = escHtml(n);
        out << names.join(QStringLiteral(",<br> "));
    }
    return out;
}
