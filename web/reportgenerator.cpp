/*
 * Builds the caster's HTML report pages from live state: client connections, stream rankings, IP
 * use, slot logs and the mail log. A static table ties each report name to its title, file name,
 * access level and builder function; buildReport looks the name up, checks access, runs the
 * builder and either returns the wrapped page or writes it to the pages folder. Builders read what
 * the generator holds, so m_reportItem has to be set before a per-item report is asked for, and
 * the IP records and mail client may be absent. An empty owner filter stands for the operator
 * throughout, a filled one for a customer. The public NEAR page bypasses the table and is wrapped
 * directly for one listener.
 */
#include "web/reportgenerator.h"
#include "web/reportnames.h"
#include "web/userlocationpages.h"

#include "accounts/useraccount.h"
#include "accounts/useraccountaccounting.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/casterconnection.h"
#include "caster/connection/clientregistry.h"
#include "caster/sources/nearest.h"
#include "caster/server/serverconnectionlogs.h"
#include "caster/sourcetable/sourcetabletexts.h"
#include "caster/server/servercounters.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/serversettings.h"
#include "caster/upkeep/statusreports.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/filewriting.h"
#include "foundation/timetexts.h"
#include "mail/mailclient.h"
#include "model/mountpt.h"
#include "model/mountptposition.h"
#include "protection/ipreports.h"
#include "streams/processstream.h"
#include "web/reportshtml.h"
#include "web/reports.h"

#include <QDir>

#include <algorithm>

namespace {

// The text goes in as HTML without escaping; callers pass fixed headings, and a name or other
// input would need escaping first.
QString heading3(const QString &text)
{
    return QStringLiteral("<h3>%1</h3>").arg(text);
}

// One ranked stream: its figures and its name.
struct Ranked
{
    QString name;
    // first and second are the sort keys, in that order. Their unit depends on the ranking: bytes,
    // clients, milliseconds or a count of outages. A ranking that sets only first leaves second at
    // 0, so its ties go straight to the name.
    quint64 first = 0;
    quint64 second = 0;
    // clients and total are read for every stream, but serve as display columns in the data-served
    // ranking and as the source of both sort keys in the clients-served one.
    quint64 clients = 0;
    quint64 total = 0;
};

// A stream ranking's page texts; the table form (`table`) is optional.
struct RankingKind
{
    // Decides whether push-out slots are ranked too. The two rankings about connections include
    // them; the three about data and clients do not.
    bool includePushOut;
    const char *heading;
    // rankingBody fills the markers in this order: %1 ranked streams, %2 connected clients, %3
    // connections so far, %4 an empty string. A new intro needs all four, or the arg calls no
    // longer match.
    const char *intro;
    // Its single %1 takes the joined rows. With nullptr the ranking comes as plain lines even if
    // table reports are switched on, as the re-connection ranking does.
    const char *table;
    // The figures change from moment to moment: the page says how to see
    // them anew.
    bool refreshHint;
};

// The L in %L2 and %L3 asks for the default locale's digit grouping, so 12345 reads as 12,345 in
// an English one.
const char *const kIntroData = "There are <b>%1</b> active streams serving <b>%L2</b> connected clients (%L3 client "
                               "connections so far) %4<br>[This report does not consider data for any PUSH-Out streams "
                               "(NTRIP Servers).]<br>";

// In the order of ReportGenerator::Ranking.
const RankingKind kRankings[] = {
    {false, "Data Streams, Sorted by amount of Received Data", kIntroData,
     "<table id=btbl><tr><th style=min-width:150px>&nbsp;Data&nbsp;Received&nbsp;</th>    <th "
     "style=min-width:150px>&nbsp;Stream&nbsp;MountPt&nbsp;</th></tr> %1 </table>",
     false},
    {false, "Data Streams, Sorted by amount of Data Served to NTRIP Clients", kIntroData,
     "<table id=btbl><tr><th style=min-width:150px>&nbsp;Data<br>Served&nbsp;Out&nbsp;</th>    <th "
     "style=min-width:150px>&nbsp;Stream&nbsp;MountPt&nbsp;</th>    <th style=min-width:50px>&nbsp;Current&nbsp;<br>"
     "Clients&nbsp;</th>    <th style=min-width:50px>&nbsp;Total<br>Clients&nbsp;Ever&nbsp;</th></tr> %1 </table>",
     true},
    {false, "Data Streams, Sorted by number of NTRIP Clients Connected and Served",
     "There are <b>%1</b> active streams serving <b>%L2</b> connected clients (%L3 client connections so far) <br>The "
     "first value is the number currently connected clients, the second is the count of all client connections. %4<br>",
     "<table id=btbl><tr><th style=min-width:50px>&nbsp;Current&nbsp;<br>Clients&nbsp;</th>    <th "
     "style=min-width:50px>&nbsp;Total<br>Clients&nbsp;Ever&nbsp;</th>    <th "
     "style=min-width:150px>&nbsp;Stream&nbsp;MountPt&nbsp;</th></tr> %1 </table>",
     false},
    {true, "Data Streams, Sorted by amount of Longest Connection Time",
     "There are <b>%1</b> active streams serving <b>%L2</b> connected clients (%L3 client connections so far) %4<br>"
     "Please keep in mind that only the last connection is shown. <br>Reseting the statistics ('stats') will affect "
     "this data. <br>Even a very reliable connection may have re-connected only a short while ago.<br>",
     "<table id=btbl><tr><th style=min-width:50px>&nbsp;Current&nbsp;<br>Connection&nbsp;</th>    <th "
     "style=min-width:50px>&nbsp;Total<br>Connection&nbsp;Time&nbsp;</th>    <th "
     "style=min-width:150px>&nbsp;Stream&nbsp;MountPt&nbsp;</th></tr> %1 </table>",
     true},
    {true, "Data Streams, Sorted by the Most Re-Connection Events",
     "There are <b>%1</b> active streams serving <b>%L2</b> connected clients (%L3 client connections so far) <br>This "
     "is a count of the actual connections, not the connection <i>attempts</i>.<br>PUSH_In connections always show at "
     "least '1' connection event.%4<br>",
     nullptr, true},
};

// A connection log page: its heading, the slot kind's logs and the two
// texts shown when the kind has no slot.
struct LogKind
{
    const char *heading;
    // Hands the log text back through its argument and returns the number of slots. logPageBody
    // decides on that number, not on whether the text is empty.
    int (ServerConnectionLogs::*logs)(QString *) const;
    const char *none;
    const char *about;
};

// The values index kLogKinds directly and unchecked, so a new page needs its entry at the same
// position in both lists.
enum LogPage { RelayLogs, PushInLogs, PushOutLogs, SerialLogs, RawTcpLogs };
// In the order of LogPage.
const LogKind kLogKinds[] = {
    {"Remote-Relay Connection Logs; Detailed Report",
     &ServerConnectionLogs::relayConnectionLogs, "<br>There are no Remote-Relay caster connections active at this time. ",
     "<br>&nbsp; Remotes-Relay caster connections allow you to create your own network using data streams from other "
     "NTRIP Casters. "},
    {"PUSH-In Connection Logs; Detailed Report",
     &ServerConnectionLogs::pushInConnectionLogs, "<br>There are no PUSH-In connections active at this time. ",
     "<br>&nbsp; PUSH-In Connections allow NTRIP Servers (Base Stations) to send data streams to your Caster. "},
    {"PUSH-Out Connection Logs; Detailed Report",
     &ServerConnectionLogs::pushOutConnectionLogs, "<br>There are no PUSH-Out connections active at this time. ",
     "<br>&nbsp;  PUSH-Out Connections are how your Caster sends data streams to other Casters. "},
    {"Serial Connection Logs; Detailed Report",
     &ServerConnectionLogs::serialConnectionLogs, "<br>There are no Serial connections active at this time. ",
     "<br>&nbsp;  Serial Connections are how local Base Sations can connect with RS232 or USB."},
    {"RAW TCP/IP Connection Logs; Detailed Report",
     &ServerConnectionLogs::rawTcpConnectionLogs, "<br>There are no RAW TCP/IP connections active at this time. ",
     "<br>&nbsp;  RAW TCP/IP Connections are used to connect pre-NTRIP Base Stations to your Caster."},
};

// With at least one slot the page shows the logs; with none it says so and explains what this kind
// of connection is for.
QString logPageBody(TheServer *server, LogPage page)
{
    const LogKind &kind = kLogKinds[page];
    QString logs;
    // The call goes through the member pointer stored in the table, on a temporary that lives just
    // for this statement. The parentheses are required, because a function call binds tighter than
    // ".*".
    const int slotCount = (ServerConnectionLogs(server).*kind.logs)(&logs);
    return QStringLiteral("<h1>%1</h1>").arg(QLatin1String(kind.heading))
        + (slotCount > 0 ? logs : QString::fromLatin1(kind.none) + QLatin1String(kind.about))
        + ReportsHtml::refreshHintButton();
}

} // namespace

// A null reports is allowed and leaves m_server null as well, which is why many of the methods
// below test m_server before using it.
ReportGenerator::ReportGenerator(Reports *reports) : m_reports(reports), m_server(reports ? reports->server() : nullptr)
{
}

// Until a client is set, the mail log report has an empty body.
void ReportGenerator::setMailClient(MailClient *mail)
{
    m_mailClient = mail;
}

// Without a Reports object the message is dropped silently.
void ReportGenerator::log(const QString &text, int level) const
{
    if (m_reports)
        m_reports->log(text, level);
}

// Makes an item usable as part of a file name: everything but ASCII letters, digits, "_" and "-"
// becomes "_", so "BASE.1/a" gives "BASE_1_a". Dots and slashes cannot survive, so the name cannot
// point out of the pages folder. The length is kept, and different items can end up with the same
// name, as "A.1" and "A_1" do.
QString ReportGenerator::safeItemName(const QString &item)
{
    QString out = item;
    for (QChar &c : out) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok)
            c = QLatin1Char('_');
    }
    return out;
}

// The path is worked out on the first call and kept, so a data folder that changes later is not
// picked up. The folder itself is created on each call, which costs nothing if it exists and
// restores it if it was removed meanwhile. On failure the path is still returned; the write in
// writePage then reports its own error.
QString ReportGenerator::getPagesPath()
{
    if (m_pagesFolder.isEmpty()) {
        const QString data = m_server ? m_server->dataFilePath() : QString();
        const QString root = data.isEmpty() ? DataFolder::path() : data;
        // cleanPath drops a trailing slash, so one is added back: writePage appends the file name
        // directly.
        m_pagesFolder = QDir::cleanPath(QDir(root).filePath(QStringLiteral("VESKpages"))) + QLatin1Char('/');
    }
    if (!QDir().mkpath(m_pagesFolder))
        log(QStringLiteral("<b>Error:</b> The report pages folder %1 could not be created.").arg(m_pagesFolder.toHtmlEscaped()),
            2);
    return m_pagesFolder;
}

// Returns the full path of the written file, or an empty string on failure, so the caller has to
// test for empty before it uses the path.
QString ReportGenerator::writePage(const QString &fileName, const QString &page)
{
    const QString path = getPagesPath() + fileName;
    if (writeTextFile(path, page + QStringLiteral("\n\n")) < 0) {
        // Never an older file's path: the caller would show stale figures.
        log(QStringLiteral("<b>Error:</b> The report file %1 could not be written.").arg(path.toHtmlEscaped()), 2);
        return QString();
    }
    return path;
}

// Collects the running streams slot by slot as pairs of display name and stream. Slots without a
// ProcessStream, or without any mount point to name them by, are left out. NEAR slots are not
// among the kinds asked for. The pointers are not owned by the list; rankingBody copies the
// figures out straight away.
QList<QPair<QString, ProcessStream *>> ReportGenerator::activeStreams(bool includePushOut) const
{
    QList<QPair<QString, ProcessStream *>> out;
    StreamSlotRegistry *registry = m_server ? m_server->slotKeeper().slotRegistry() : nullptr;
    if (!registry)
        return out;
    // The order of the kinds is the order of the result, and the stable sort in rankingBody keeps
    // it for streams that tie on everything.
    QList<StreamSlotRegistry::Kind> kinds {StreamSlotRegistry::Serial, StreamSlotRegistry::Relay,
                                           StreamSlotRegistry::PushIn};
    if (includePushOut)
        kinds << StreamSlotRegistry::PushOut;
    kinds << StreamSlotRegistry::RawTcp;
    for (StreamSlotRegistry::Kind kind : kinds) {
        for (StreamSlot *slot : registry->list(kind)) {
            // The cast gives null both for a slot with no stream and for a stream of another type,
            // so the one test below covers both.
            auto *ps = slot ? dynamic_cast<ProcessStream *>(slot->processStream()) : nullptr;
            if (!ps)
                continue;
            // A push-out is known by where it sends; the others by their own name.
            const MountPt *mp = kind == StreamSlotRegistry::PushOut ? slot->targetMountPt()
                                                                     : (ps->getMountPt() ? ps->getMountPt() : slot->slotMountPt());
            if (mp)
                out << qMakePair(mp->displayName(), ps);
        }
    }
    return out;
}

// Lists user connections of client type, one formatted line each. An empty ownerFilter means the
// operator and shows all owners, so a customer's request must arrive here with its filter filled.
// With nmeaOnly set, only clients that have sent NMEA sentences are listed.
QString ReportGenerator::connectionLines(const QString &token, bool secureLinks, const QString &ownerFilter,
                                         bool nmeaOnly) const
{
    Q_UNUSED(secureLinks)
    if (!m_server)
        return QString();
    const bool admin = ownerFilter.isEmpty();
    const UserAccountStore *accounts = m_server->accountStore();
    QStringList lines;
    // The list holds QPointers, which turn null when their connection object is destroyed, hence
    // the test before anything else is read.
    for (const QPointer<CasterConnection> &c : m_server->clients().list()) {
        if (!c || !c->mountPt()->isClient() || !c->isUserConnection())
            continue;
        if (nmeaOnly && c->nmeaCount() <= 0)
            continue;
        if (!ownerFilter.isEmpty()) {
            // A customer sees the connections of the accounts it owns.
            const int i = accounts ? accounts->findUserIndex(c->mountPt()->userName()) : -1;
            const UserAccount *a = i >= 0 ? accounts->getUserAt(i) : nullptr;
            if (!a || a->owner != ownerFilter)
                continue;
        }
        lines << c->describeConnection(true, QString(), nmeaOnly, admin, token, 0);
    }
    // The finished HTML lines are compared as text, so the order follows whatever
    // describeConnection puts first in a line.
    std::sort(lines.begin(), lines.end());
    if (lines.isEmpty())
        return QStringLiteral("&nbsp;&nbsp;&nbsp;none");
    // arg works on the fixed text alone and the lines are appended afterwards, so a percent sign
    // inside a connection line is not mistaken for a marker.
    return QStringLiteral("There are <font color=green><b>currently</b></font> <b>%1</b> NTRIP client connections. "
                          "<font color=blue><b>VESK</b></font> is feeding data to these remote points:")
               .arg(lines.size())
        + lines.join(QString());
}

// Both forms come down to connectionLines for a customer, so the owner filter is applied in one
// place. The summaries that take no filter are reached only when the filter is empty.
QString ReportGenerator::clientsBody(const QString &token, bool secureLinks, const QString &ownerFilter,
                                     bool byNmea) const
{
    if (byNmea) {
        const QString heading = heading3(QStringLiteral("Active Client Connections, Sorted by NMEA Connection State"));
        // The grouped summary names every connection: the operator's alone;
        // a customer gets the lines of its own accounts.
        if (!ownerFilter.isEmpty() || !m_server)
            return heading + connectionLines(token, secureLinks, ownerFilter, true);
        // The summary takes its session token in a link context, not as a plain argument like
        // connectionLines. m_server is known to be set here because the test above has returned
        // otherwise.
        StatusReports::LinkContext link;
        link.token = token;
        return heading + m_server->reports().nmeaUsersSummaryHtml(link);
    }
    QString body;
    // The account and anonymous summaries name every owner's users: the
    // operator's alone.
    if (ownerFilter.isEmpty()) {
        const UserAccountStore *accounts = m_server ? m_server->accountStore() : nullptr;
        body += heading3(QStringLiteral("Registered Users"))
            + (accounts ? accounts->accounting().connectedUsersReport(0) : QStringLiteral("&nbsp;&nbsp;&nbsp;none"));
        body += heading3(QStringLiteral("Anonymous Users"))
            + (m_server ? m_server->reports().anonymousUsersSummaryHtml() : QString());
    }
    return body + heading3(QStringLiteral("Active Connection Details, by MountPt"))
        + connectionLines(token, secureLinks, ownerFilter, false);
}

// Works on m_reportItem and puts the recorded use of the address above a two-column table with the
// look-up details and a map. Missing IP records only replace the first part with a notice, which
// is why this report is not marked as needing them.
QString ReportGenerator::ipEntryBody(const QString &token, bool secureLinks) const
{
    // Item links may write the address with "_" for ".".
    QString address = m_reportItem;
    // Undoes what safeItemName does to a dotted address, so "a_b_c_d" is looked up as "a.b.c.d".
    address.replace(QLatin1Char('_'), QLatin1Char('.'));
    const bool tables = htmlTables();
    // The use report names an address that gives no key "(invalid address)"
    // rather than echoing it.
    QString body = m_ipReports ? m_ipReports->ipUseReport(false, address, tables, false, token, secureLinks)
                               : QStringLiteral("<br>No IP use is recorded for this address.<br>");
    MountPtPosition position;
    // Has to run before the map cell is built, because the look-up hands back the position through
    // its second argument.
    const QString details = m_reports->ipLookupPage(address, &position);
    const LLH &p = position.position;
    // Only an exact zero in latitude, longitude and height together counts as "no location"; a
    // point on the equator with any other longitude still gets its map.
    const QString mapCell = p.latitude == 0.0 && p.longitude == 0.0 && p.height == 0.0
        ? QStringLiteral("<h4>No Lat-Lon location data is available for this IP</h4>")
        : UserLocationPages(m_reports, nullptr)
              .staticMapImages(&p.latitude, &p.longitude, 10, QStringLiteral("X"), QString(), false, QStringLiteral("4M"),
                               nullptr, token);
    // Both cells go in through one arg call with two strings. That replaces the markers in a
    // single pass, so a "%2" within the details would stay as it is; two chained calls would
    // overwrite it.
    return body + QStringLiteral("<br><h3>IP Reverse look-up details</h3>")
        + QStringLiteral("<table id=plainTbl style=width:100% padding: 0px; border: none; border-collapse: collapse; ><tr>"
                         "<th>IP Source Details</th><th>Approximate Lat-Long</th></tr><tr><td>%1</td><td>%2</td></tr></table>")
              .arg(details, mapCell);
}

// Opens both the operator's NEAR report and the public page. Without a server the uptime is 0 and
// the count 0, so the waiting note appears as well.
QString ReportGenerator::nearIntro() const
{
    StreamSlotRegistry *registry = m_server ? m_server->slotKeeper().slotRegistry() : nullptr;
    const qint64 upMs = m_server ? m_server->serverUptimeMs() : 0;
    QString out = QStringLiteral("<br><font color=blue><b>VESK</b></font> has been up for %1. There are <b>%2</b> NEAR "
                                 "streams.<br>")
                      .arg(durationText(upMs, false, false))
                      .arg(registry ? registry->count(StreamSlotRegistry::Near) : 0);
    // A NEAR stream first needs its pool members' data.
    if (upMs < 180000)
        out += QStringLiteral("<font color=green><b>NOTE:</b></font> &nbsp;&nbsp;&nbsp;&nbsp;The NEAR streams require 3 "
                              "minutes before they can start.<br>");
    return out;
}

// Made for visitors of one listener: a NEAR stream is listed only if it is not hidden and belongs
// to that listener's source table. The page is returned directly and goes neither through
// buildReport nor into a file.
QString ReportGenerator::nearPublicPage(int listener) const
{
    QString body = nearIntro();
    StreamSlotRegistry *registry = m_server ? m_server->slotKeeper().slotRegistry() : nullptr;
    int shown = 0;
    if (registry) {
        for (StreamSlot *slot : registry->list(StreamSlotRegistry::Near)) {
            auto *near = slot ? qobject_cast<Nearest *>(slot->slotObject()) : nullptr;
            MountPt *mp = near ? near->slotMountPt() : nullptr;
            if (!mp || mp->isHidden() || !SourcetableTexts::isListedInTableSet(mp, listener))
                continue;
            // Counted after the filter, so a registry holding only hidden or unlisted streams
            // still gives the closing "no mountPts" sentence.
            ++shown;
            body += QStringLiteral("<br>The <b>%1</b> NEAR mountPt: state <b>%2</b> %3, format <b>%4</b>, pool "
                                   "centre %5")
                        .arg(mp->name().toHtmlEscaped(), near->stateText().toHtmlEscaped(),
                             near->upTimeText(), Nearest::strFormatName(near->getPoolType()).toHtmlEscaped(),
                             MountPt::llhHtml(near->poolCentre().position, false));
        }
    }
    if (shown == 0)
        body += QStringLiteral("There are no NEARest mountPts at this time.");
    return m_reports->wrapPage(QStringLiteral("NEARest Stream Summary"), body, listener);
}

// Runs in three passes: take a snapshot of each stream's figures, sort it, then format one row per
// stream. After the first pass the streams are not touched again, so sort order and printed
// numbers agree even while traffic goes on.
QString ReportGenerator::rankingBody(Ranking ranking) const
{
    // The ranking's number is the index into kRankings, unchecked. A new ranking needs its table
    // entry in the same position and a case in both switches below.
    const RankingKind *kind = &kRankings[int(ranking)];
    if (!m_server)
        return QString();
    QList<Ranked> ranked;
    for (const auto &stream : activeStreams(kind->includePushOut)) {
        Ranked r;
        r.name = stream.first;
        const ProcessStream *ps = stream.second;
        if (ps) {
            r.clients = ps->getCurrentClients();
            r.total = ps->getTotalSubscribers();
            switch (ranking) {
            case Ranking::DataReceived:
                r.first = ps->getBytesIn();
                break;
            case Ranking::DataServed:
                r.first = ps->getBytesOut();
                break;
            case Ranking::ClientsServed:
                r.first = r.clients;
                r.second = r.total;
                break;
            case Ranking::ConnectionTime:
                // Negative times are raised to 0 before the conversion, because -1 as an unsigned
                // 64-bit number would be 18446744073709551615 and lead the ranking. The total is
                // the current connection plus the closed ones: 60000 ms now and 120000 ms before
                // give 180000 ms.
                r.first = quint64(qMax<qint64>(0, ps->getUpTimeMs()));
                r.second = r.first + quint64(qMax<qint64>(0, ps->counters().getClosedUpTimeMs()));
                break;
            case Ranking::MostConnections:
                r.first = quint64(qMax(0, ps->counters().getDataOutages()));
                break;
            }
        }
        ranked << r;
    }
    // Highest first on the 64-bit figures; ties by name, ignoring case.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        if (a.first != b.first)
            return a.first > b.first;
        if (a.second != b.second)
            return a.second > b.second;
        // The comparison runs downwards for names too, so with equal figures "beta" stands before
        // "Alpha".
        return a.name.compare(b.name, Qt::CaseInsensitive) > 0;
    });
    // Both conditions count: the ranking must have a table form and the settings must ask for
    // tables. Each row below is built to match, since table rows and plain lines are joined
    // differently at the end.
    const bool tables = kind->table && htmlTables();
    const int accepted = m_server->counters().connectionCount();
    // Number of digits for the zero-padded plain lines, taken from the count of all connections so
    // that the columns line up. With 1234 connections the width is 4 and 7 clients print as 0007.
    // It is kept between 2 and 7, and a longer number is not cut, because arg treats the width as
    // a minimum.
    const int width = accepted > 999999 ? 7 : accepted > 99999 ? 6 : accepted > 9999 ? 5 : accepted > 999 ? 4
                                                                                         : accepted > 99 ? 3 : 2;
    const ReportLinks &links = m_reports->links();
    QStringList rows;
    for (const Ranked &r : ranked) {
        const QString link = links.createBaseRptLink(r.name, false, QString(), QString(), false, false);
        switch (ranking) {
        case Ranking::DataReceived:
            // Table row and plain line use the same marker numbers, so one arg call serves both
            // forms. The data-served and connection-time rows rely on this as well.
            rows << (tables ? QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                            : QStringLiteral("<b>%1</b>&nbsp;&nbsp;&nbsp;Received from Stream:&nbsp;<b>%2</b>"))
                        .arg(bytesText(r.first), link);
            break;
        case Ranking::DataServed:
            rows << (tables ? QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                            : QStringLiteral("<b>%1</b>&nbsp;&nbsp;&nbsp;Sent out from Stream:&nbsp;<b>%2</b> (%3/%4)"))
                        .arg(bytesText(r.first), link, QString::number(r.clients), QString::number(r.total));
            break;
        case Ranking::ClientsServed:
            // The two forms need separate arg chains here: the table groups digits by locale, the
            // plain line pads with zeros. The link goes in last, so nothing in a stream name can
            // be taken for a marker by a later arg.
            rows << (tables ? QStringLiteral("<tr><td>%L1</td><td>%L2</td><td>%3</td></tr>").arg(r.first).arg(r.second).arg(link)
                            : QStringLiteral("<b>%1</b>&nbsp;&nbsp;(%2)&nbsp;&nbsp;&nbsp;Clients connected to Stream:&nbsp;<b>%3</b>")
                                  .arg(r.first, width, 10, QLatin1Char('0'))
                                  .arg(r.second, width, 10, QLatin1Char('0'))
                                  .arg(link));
            break;
        case Ranking::ConnectionTime:
            // The keys go back to signed milliseconds for durationText; both were built from
            // values of at least 0.
            rows << (tables ? QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                            : QStringLiteral("Connected:&nbsp;<b>%1</b>&nbsp;&nbsp;&nbsp;Total:&nbsp;%2&nbsp;&nbsp;&nbsp;"
                                             "Stream:&nbsp;<b>%3</b>"))
                        .arg(durationText(qint64(r.first), false, false), durationText(qint64(r.second), false, false), link);
            break;
        case Ranking::MostConnections:
            // Padded to three digits, so 7 events print as 007, whatever width was worked out
            // above.
            rows << QStringLiteral("Reconnection Events:&nbsp;<b>%1</b>&nbsp;&nbsp;&nbsp;for&nbsp;Stream:&nbsp;<b>%2</b>")
                        .arg(r.first, 3, 10, QLatin1Char('0'))
                        .arg(link);
            break;
        }
    }
    const QString separator = QStringLiteral("<br>&nbsp;&nbsp;&nbsp;");
    // The stream count covers just the streams ranked here, with or without push-outs, while the
    // two client figures are for the whole caster. The empty string is there to remove the %4
    // marker.
    QString body = heading3(QLatin1String(kind->heading))
        + QString::fromLatin1(kind->intro)
              .arg(ranked.size())
              .arg(m_server->clients().clientCount(-1))
              .arg(accepted)
              .arg(QString())
        + separator;
    // With no streams the table keeps its header row alone, and the plain form ends after the
    // intro.
    body += tables ? QString::fromLatin1(kind->table).arg(rows.join(QLatin1Char(' '))) : rows.join(separator);
    if (kind->refreshHint)
        body += ReportsHtml::refreshHintMenu();
    return body;
}

// Without a server the answer is false, so reports fall back to plain lines.
bool ReportGenerator::htmlTables() const
{
    return m_server && m_server->settings().useHtmlTableReports();
}

// The one place where a report is defined. The builders receive the generator as an argument and
// capture nothing, so a single table, built on first use, serves all generators.
const QVector<ReportGenerator::Report> &ReportGenerator::reports()
{
    using G = ReportGenerator;
    using Q = Request;
    // A "%1" in a title marks a per-item report, and its file name then needs one too. The
    // optional flags at the end say that IP records are required and that the body is a document
    // of its own. An entry with a null builder reserves a name that buildReport logs and answers
    // with an empty string.
    static const QVector<Report> table = {
        // The connected clients; a customer's list its own accounts only.
        {QLatin1String(ReportName::Clients), QStringLiteral("Active Users / Clients Connections Report"),
         QStringLiteral("CLIENTS.html"), Access::OwnAccounts,
         [](const G &g, const Q &q) { return g.clientsBody(q.token, q.secureLinks, q.ownerFilter, false); }},
        {QLatin1String(ReportName::ClientsByMountPt), QStringLiteral("Clients, by MountPt"), QStringLiteral("CLIENTS_BY_MptPt.html"),
         Access::OwnAccounts,
         [](const G &g, const Q &q) {
             // The owner filter is passed on, but the token is left empty, unlike in the general
             // clients report.
             return heading3(QStringLiteral("Active Client Connections, Sorted by MountPt"))
                 + g.connectionLines(QString(), false, q.ownerFilter, false);
         }},
        {QLatin1String(ReportName::ClientsByNmeaState), QStringLiteral("Clients, by NMEA Connection State"),
         QStringLiteral("CLIENTS_BY_NEMA_STATE.html"), Access::OwnAccounts,
         [](const G &g, const Q &q) { return g.clientsBody(q.token, q.secureLinks, q.ownerFilter, true); }},
        {QLatin1String(ReportName::ClientsByName), QStringLiteral("Clients, by Name"), QStringLiteral("CLIENTS_BY_Name.html"),
         Access::Operator,
         [](const G &g, const Q &) {
             return heading3(QStringLiteral("Active Clients, Sorted by Name"))
                 + (g.m_server ? g.m_server->reports().userAccountsSummaryHtml() : QString());
         }},
        {QLatin1String(ReportName::ClientsByAgent), QStringLiteral("Clients, by Agent"), QStringLiteral("CLIENTS_BY_Agent.html"),
         Access::Operator,
         [](const G &g, const Q &) {
             return heading3(QStringLiteral("Active Clients, Sorted by NTRIP Agent String"))
                 + (g.m_server ? g.m_server->reports().agentsSummaryHtml() : QString());
         }},
        {QLatin1String(ReportName::Near), QStringLiteral("NEARest Stream Summary and Connections Report"),
         QStringLiteral("NEAR.html"), Access::Operator,
         [](const G &g, const Q &) {
             return g.nearIntro() + (g.m_server ? g.m_server->reports().nearUsersSummaryHtml() : QString());
         }},

        // Addresses and stations.
        {QLatin1String(ReportName::IpList), QStringLiteral("All IPs Connections, Detailed Report"), QStringLiteral("IPlist.html"),
         Access::Operator,
         [](const G &g, const Q &q) {
             // m_ipReports is used without a test because the flag at the end of this entry makes
             // buildReport refuse the report when it is null. The other two entries that use it
             // directly carry the same flag; a new one must as well.
             return g.m_ipReports->ipUseReport(false, QString(), g.htmlTables(), false, q.token, q.secureLinks);
         },
         true},
        {QLatin1String(ReportName::IpUsage), QStringLiteral("IP Usage Report"), QStringLiteral("IPsummary.html"),
         Access::Operator,
         [](const G &g, const Q &q) { return g.m_ipReports->reportMajorUses(0.5, g.htmlTables(), q.secureLinks, q.token); },
         true},
        {QLatin1String(ReportName::BaseEntry), QStringLiteral("Base Station: %1, Detailed Report"), QStringLiteral("Base_%1.html"),
         Access::Operator,
         [](const G &g, const Q &) {
             // Takes m_reportItem as it was set; only the file name goes through safeItemName.
             return g.m_reports->mountPtReply(g.m_reportItem, true, true, g.htmlTables(), QString(), nullptr);
         }},
        {QLatin1String(ReportName::IpEntry), QStringLiteral("IPs Connection: %1, Detailed Report"),
         QStringLiteral("IPreport_%1.html"), Access::Operator,
         [](const G &g, const Q &q) { return g.ipEntryBody(q.token, q.secureLinks); }},
        {QLatin1String(ReportName::IpBans), QStringLiteral("IPs Ban Report"), QStringLiteral("IP_Bans.html"), Access::Operator,
         [](const G &g, const Q &q) {
             return g.m_ipReports->bannedListReport(true, true, true, true, false, q.secureLinks, q.token);
         },
         true},

        // The caster itself and its streams.
        {QLatin1String(ReportName::UpTime), QStringLiteral("Caster Stats, Uptime Report"), QStringLiteral("Stats.html"),
         Access::Operator, [](const G &g, const Q &) { return g.m_reports->casterStatsPage(0, true); }},
        {QLatin1String(ReportName::Process), QStringLiteral("Process_Report"), QStringLiteral("ProcessReport.html"),
         Access::Operator, [](const G &g, const Q &) { return g.m_reports->processPage(true); }},
        {QLatin1String(ReportName::Offline), QStringLiteral("Caster is Offline"), QStringLiteral("Offline.html"), Access::Operator,
         [](const G &g, const Q &) { return g.m_reports->offlinePage(); }},
        {QLatin1String(ReportName::OfflineStreams), QStringLiteral("Offline Streams"), QStringLiteral("OfflineStreams.html"),
         Access::Operator,
         [](const G &g, const Q &) { return g.m_server ? g.m_server->reports().offlineStreamsReportHtml() : QString(); }},
        {QLatin1String(ReportName::StreamsByDataReceived), QStringLiteral("Streams, Sorted By Data Received"),
         QStringLiteral("Streams_ByDataIn.html"), Access::Operator,
         [](const G &g, const Q &) { return g.rankingBody(Ranking::DataReceived); }},
        {QLatin1String(ReportName::StreamsByDataServed), QStringLiteral("Streams, Sorted By Data Served"),
         QStringLiteral("Streams_ByDataOut.html"), Access::Operator,
         [](const G &g, const Q &) { return g.rankingBody(Ranking::DataServed); }},
        {QLatin1String(ReportName::StreamsByClientsServed), QStringLiteral("Streams, Sorted By Clients Served"),
         QStringLiteral("Streams_ByClientCnts.html"), Access::Operator,
         [](const G &g, const Q &) { return g.rankingBody(Ranking::ClientsServed); }},
        {QLatin1String(ReportName::StreamsByConnectionTime), QStringLiteral("Streams, Sorted By Connection Time"),
         QStringLiteral("Streams_ByContTime.html"), Access::Operator,
         [](const G &g, const Q &) { return g.rankingBody(Ranking::ConnectionTime); }},
        {QLatin1String(ReportName::StreamsByMostConnections), QStringLiteral("Streams, Sorted By Re-Connections"),
         QStringLiteral("Streams_ByReCont.html"), Access::Operator,
         [](const G &g, const Q &) { return g.rankingBody(Ranking::MostConnections); }},

        // The recent connection logs of each slot kind, titled by their name.
        {QLatin1String(ReportName::RecentRelay), QStringLiteral("Recent RR Connections"),
         QStringLiteral("Recent_RR_Connections.html"), Access::Operator,
         [](const G &g, const Q &) { return logPageBody(g.m_server, RelayLogs); }},
        {QLatin1String(ReportName::RecentPushIn), QStringLiteral("Recent Push-In Connections"),
         QStringLiteral("Recent_PI_Connections.html"), Access::Operator,
         [](const G &g, const Q &) { return logPageBody(g.m_server, PushInLogs); }},
        {QLatin1String(ReportName::RecentPushOut), QStringLiteral("Recent Push-Out Connections"),
         QStringLiteral("Recent_PO_Connections.html"), Access::Operator,
         [](const G &g, const Q &) { return logPageBody(g.m_server, PushOutLogs); }},
        {QLatin1String(ReportName::RecentSerial), QStringLiteral("Recent Serial Connections"),
         QStringLiteral("Recent_SER_Connections.html"), Access::Operator,
         [](const G &g, const Q &) { return logPageBody(g.m_server, SerialLogs); }},
        {QLatin1String(ReportName::RecentRawTcp), QStringLiteral("Recent RAW TCP/IP Connections"),
         QStringLiteral("Recent_RAW_Connections.html"), Access::Operator,
         [](const G &g, const Q &) { return logPageBody(g.m_server, RawTcpLogs); }},

        // The mail log is a document of its own.
        {QLatin1String(ReportName::MailLog), QStringLiteral("VESK NTRIP eMail Logs"), QStringLiteral("eMailLogs.html"),
         Access::Operator, [](const G &g, const Q &) { return g.m_mailClient ? g.m_mailClient->mailLogHtml() : QString(); },
         false, true},

        // Known, not built yet.
        {QLatin1String(ReportName::UserEntry), QString(), QString(), Access::Operator, nullptr},
    };
    return table;
}

// Exact, case-sensitive match, or null for an unknown name. The pointer stays valid because the
// table is static and constant.
const ReportGenerator::Report *ReportGenerator::findReport(const QString &name)
{
    for (const Report &r : reports()) {
        if (r.name == name)
            return &r;
    }
    return nullptr;
}

// Returns the page itself, or with toFile the path of the written file. An empty string means that
// the report was refused or, with toFile, could not be written.
QString ReportGenerator::buildReport(const QString &reportName, bool toFile, const QString &token, bool secureLinks,
                                     const QString &ownerFilter)
{
    const Report *report = findReport(reportName);
    // Tested ahead of access, so a reserved name gets its own note in the log whoever asks.
    if (report && !report->build) {
        log(QStringLiteral("NOTE: The '%1' report remains to be created still.").arg(report->name), 4);
        return QString();
    }
    // Three cases share one answer: an unknown name, an operator's report asked for with an owner
    // filter, and a report whose IP records are absent. Past this point report is non-null and has
    // a builder.
    if (!report || (report->access == Access::Operator && !ownerFilter.isEmpty())
        || (report->needsIpRecords && !m_ipReports)) {
        log(QStringLiteral("Unknown document request, ignored."), 6);
        return QString();
    }
    // The item is treated differently in the two places: for the station report "A/1" gives the
    // title "Base Station: A/1, Detailed Report" with HTML escaping, and the file "Base_A_1.html".
    const bool perItem = report->title.contains(QLatin1String("%1"));
    const QString title = perItem ? report->title.arg(m_reportItem.toHtmlEscaped()) : report->title;
    const QString file = perItem ? report->file.arg(safeItemName(m_reportItem)) : report->file;
    // The request is filled by position, so token, secureLinks and ownerFilter must keep the order
    // in which Request declares them. A builder that returns nothing still leads to a page, with
    // the title and an empty body.
    const QString body = report->build(*this, Request {token, secureLinks, ownerFilter});
    // A report that is its own document gets only a page head in front; the others are framed by
    // wrapPage.
    const QString page = report->ownDocument ? m_reports->reportsHtml()->pageHead(title, true, true) + body
                                             : m_reports->wrapPage(title, body);
    return toFile ? writePage(file, page) : page;
}
