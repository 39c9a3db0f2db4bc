#include "web/reportgenerator.h"
#include "web/userlocationpages.h"

#include "accounts/useraccount.h"
#include "accounts/useraccountaccounting.h"
#include "accounts/useraccountstore.h"
#include "caster/casterconnection.h"
#include "caster/clientregistry.h"
#include "caster/nearest.h"
#include "caster/serverconnectionlogs.h"
#include "caster/sourcetabletexts.h"
#include "caster/servercounters.h"
#include "caster/slotkeeper.h"
#include "caster/streamslot.h"
#include "caster/streamslotregistry.h"
#include "caster/serversettings.h"
#include "caster/statusreports.h"
#include "caster/theserver.h"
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

QString heading3(const QString &text)
{
    return QStringLiteral("<h3>%1</h3>").arg(text);
}

// One ranked stream: its figures and its name.
struct Ranked
{
    QString name;
    quint64 first = 0;
    quint64 second = 0;
    quint64 clients = 0;
    quint64 total = 0;
};

struct RankingKind
{
    const char *name;
    const char *title;
    const char *file;
    bool includePushOut;
    const char *heading;
    const char *intro;
    const char *table;
};

const char *const kIntroData = "There are <b>%1</b> active streams serving <b>%L2</b> connected clients (%L3 client "
                               "connections so far) %4<br>[This report does not consider data for any PUSH-Out streams "
                               "(NTRIP Servers).]<br>";

const RankingKind kRankings[] = {
    {"STREAMS_ByDataReceived", "Streams, Sorted By Data Received", "Streams_ByDataIn.html", false,
     "Data Streams, Sorted by amount of Received Data", kIntroData,
     "<table id=btbl><tr><th style=min-width:150px>&nbsp;Data&nbsp;Received&nbsp;</th>    <th "
     "style=min-width:150px>&nbsp;Stream&nbsp;MountPt&nbsp;</th></tr> %1 </table>"},
    {"STREAMS_ByDataServed", "Streams, Sorted By Data Served", "Streams_ByDataOut.html", false,
     "Data Streams, Sorted by amount of Data Served to NTRIP Clients", kIntroData,
     "<table id=btbl><tr><th style=min-width:150px>&nbsp;Data<br>Served&nbsp;Out&nbsp;</th>    <th "
     "style=min-width:150px>&nbsp;Stream&nbsp;MountPt&nbsp;</th>    <th style=min-width:50px>&nbsp;Current&nbsp;<br>"
     "Clients&nbsp;</th>    <th style=min-width:50px>&nbsp;Total<br>Clients&nbsp;Ever&nbsp;</th></tr> %1 </table>"},
    {"STREAMS_ByClientsServed", "Streams, Sorted By Clients Served", "Streams_ByClientCnts.html", false,
     "Data Streams, Sorted by number of NTRIP Clients Connected and Served",
     "There are <b>%1</b> active streams serving <b>%L2</b> connected clients (%L3 client connections so far) <br>The "
     "first value is the number currently connected clients, the second is the count of all client connections. %4<br>",
     "<table id=btbl><tr><th style=min-width:50px>&nbsp;Current&nbsp;<br>Clients&nbsp;</th>    <th "
     "style=min-width:50px>&nbsp;Total<br>Clients&nbsp;Ever&nbsp;</th>    <th "
     "style=min-width:150px>&nbsp;Stream&nbsp;MountPt&nbsp;</th></tr> %1 </table>"},
    {"STREAMS_ByConnectionTime", "Streams, Sorted By Connection Time", "Streams_ByContTime.html", true,
     "Data Streams, Sorted by amount of Longest Connection Time",
     "There are <b>%1</b> active streams serving <b>%L2</b> connected clients (%L3 client connections so far) %4<br>"
     "Please keep in mind that only the last connection is shown. <br>Reseting the statistics ('stats') will affect "
     "this data. <br>Even a very reliable connection may have re-connected only a short while ago.<br>",
     "<table id=btbl><tr><th style=min-width:50px>&nbsp;Current&nbsp;<br>Connection&nbsp;</th>    <th "
     "style=min-width:50px>&nbsp;Total<br>Connection&nbsp;Time&nbsp;</th>    <th "
     "style=min-width:150px>&nbsp;Stream&nbsp;MountPt&nbsp;</th></tr> %1 </table>"},
    {"STREAMS_ByMostConnections", "Streams, Sorted By Re-Connections", "Streams_ByReCont.html", true,
     "Data Streams, Sorted by the Most Re-Connection Events",
     "There are <b>%1</b> active streams serving <b>%L2</b> connected clients (%L3 client connections so far) <br>This "
     "is a count of the actual connections, not the connection <i>attempts</i>.<br>PUSH_In connections always show at "
     "least '1' connection event.%4<br>",
     nullptr},
};

// The five connection log pages: name, file, heading, the slot kind's logs
// and the two texts shown when the kind has no slot.
struct LogKind
{
    const char *name;
    const char *file;
    const char *heading;
    int (ServerConnectionLogs::*logs)(QString *) const;
    const char *none;
    const char *about;
};

const LogKind kLogKinds[] = {
    {"Recent RR Connections", "Recent_RR_Connections.html", "Remote-Relay Connection Logs; Detailed Report",
     &ServerConnectionLogs::relayConnectionLogs, "<br>There are no Remote-Relay caster connections active at this time. ",
     "<br>&nbsp; Remotes-Relay caster connections allow you to create your own network using data streams from other "
     "NTRIP Casters. "},
    {"Recent Push-In Connections", "Recent_PI_Connections.html", "PUSH-In Connection Logs; Detailed Report",
     &ServerConnectionLogs::pushInConnectionLogs, "<br>There are no PUSH-In connections active at this time. ",
     "<br>&nbsp; PUSH-In Connections allow NTRIP Servers (Base Stations) to send data streams to your Caster. "},
    {"Recent Push-Out Connections", "Recent_PO_Connections.html", "PUSH-Out Connection Logs; Detailed Report",
     &ServerConnectionLogs::pushOutConnectionLogs, "<br>There are no PUSH-Out connections active at this time. ",
     "<br>&nbsp;  PUSH-Out Connections are how your Caster sends data streams to other Casters. "},
    {"Recent Serial Connections", "Recent_SER_Connections.html", "Serial Connection Logs; Detailed Report",
     &ServerConnectionLogs::serialConnectionLogs, "<br>There are no Serial connections active at this time. ",
     "<br>&nbsp;  Serial Connections are how local Base Sations can connect with RS232 or USB."},
    {"Recent RAW TCP/IP Connections", "Recent_RAW_Connections.html", "RAW TCP/IP Connection Logs; Detailed Report",
     &ServerConnectionLogs::rawTcpConnectionLogs, "<br>There are no RAW TCP/IP connections active at this time. ",
     "<br>&nbsp;  RAW TCP/IP Connections are used to connect pre-NTRIP Base Stations to your Caster."},
};

const RankingKind *rankingKind(const QString &name)
{
    for (const RankingKind &k : kRankings) {
        if (name == QLatin1String(k.name))
            return &k;
    }
    return nullptr;
}

} // namespace

ReportGenerator::ReportGenerator(Reports *reports) : m_reports(reports), m_server(reports ? reports->server() : nullptr)
{
}

void ReportGenerator::setMailClient(MailClient *mail)
{
    m_mailClient = mail;
}

void ReportGenerator::log(const QString &text, int level) const
{
    if (m_reports)
        m_reports->log(text, level);
}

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

QString ReportGenerator::getPagesPath()
{
    if (m_pagesFolder.isEmpty()) {
        const QString data = m_server ? m_server->dataFilePath() : QString();
        const QString root = data.isEmpty() ? DataFolder::path() : data;
        m_pagesFolder = QDir::cleanPath(QDir(root).filePath(QStringLiteral("VESKpages"))) + QLatin1Char('/');
    }
    if (!QDir().mkpath(m_pagesFolder))
        log(QStringLiteral("<b>Error:</b> The report pages folder %1 could not be created.").arg(m_pagesFolder.toHtmlEscaped()),
            2);
    return m_pagesFolder;
}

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

QList<QPair<QString, ProcessStream *>> ReportGenerator::activeStreams(bool includePushOut) const
{
    QList<QPair<QString, ProcessStream *>> out;
    StreamSlotRegistry *registry = m_server ? m_server->slotKeeper().slotRegistry() : nullptr;
    if (!registry)
        return out;
    QList<StreamSlotRegistry::Kind> kinds {StreamSlotRegistry::Serial, StreamSlotRegistry::Relay,
                                           StreamSlotRegistry::PushIn};
    if (includePushOut)
        kinds << StreamSlotRegistry::PushOut;
    kinds << StreamSlotRegistry::RawTcp;
    for (StreamSlotRegistry::Kind kind : kinds) {
        for (StreamSlot *slot : registry->list(kind)) {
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

QString ReportGenerator::connectionLines(const QString &token, bool secureLinks, const QString &ownerFilter,
                                         bool nmeaOnly) const
{
    Q_UNUSED(secureLinks)
    if (!m_server)
        return QString();
    const bool admin = ownerFilter.isEmpty();
    const UserAccountStore *accounts = m_server->accountStore();
    QStringList lines;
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
    std::sort(lines.begin(), lines.end());
    if (lines.isEmpty())
        return QStringLiteral("&nbsp;&nbsp;&nbsp;none");
    return QStringLiteral("There are <font color=green><b>currently</b></font> <b>%1</b> NTRIP client connections. "
                          "<font color=blue><b>VESK</b></font> is feeding data to these remote points:")
               .arg(lines.size())
        + lines.join(QString());
}

QString ReportGenerator::clientsBody(const QString &token, bool secureLinks, const QString &ownerFilter,
                                     bool byNmea) const
{
    if (byNmea) {
        const QString heading = heading3(QStringLiteral("Active Client Connections, Sorted by NMEA Connection State"));
        // The grouped summary names every connection: the operator's alone;
        // a customer gets the lines of its own accounts.
        if (!ownerFilter.isEmpty() || !m_server)
            return heading + connectionLines(token, secureLinks, ownerFilter, true);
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

QString ReportGenerator::ipEntryBody(const QString &token, bool secureLinks) const
{
    // Item links may write the address with "_" for ".".
    QString address = m_reportItem;
    address.replace(QLatin1Char('_'), QLatin1Char('.'));
    const bool tables = m_server && m_server->settings().useHtmlTableReports();
    // The use report names an address that gives no key "(invalid address)"
    // rather than echoing it.
    QString body = m_ipReports ? m_ipReports->ipUseReport(false, address, tables, false, token, secureLinks)
                               : QStringLiteral("<br>No IP use is recorded for this address.<br>");
    MountPtPosition position;
    const QString details = m_reports->ipLookupPage(address, &position);
    const LLH &p = position.position;
    const QString mapCell = p.latitude == 0.0 && p.longitude == 0.0 && p.height == 0.0
        ? QStringLiteral("<h4>No Lat-Lon location data is available for this IP</h4>")
        : UserLocationPages(m_reports, nullptr)
              .staticMapImages(&p.latitude, &p.longitude, 10, QStringLiteral("X"), QString(), false, QStringLiteral("4M"),
                               nullptr, token);
    return body + QStringLiteral("<br><h3>IP Reverse look-up details</h3>")
        + QStringLiteral("<table id=plainTbl style=width:100% padding: 0px; border: none; border-collapse: collapse; ><tr>"
                         "<th>IP Source Details</th><th>Approximate Lat-Long</th></tr><tr><td>%1</td><td>%2</td></tr></table>")
              .arg(details, mapCell);
}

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

bool ReportGenerator::connectionLogsBody(const QString &reportName, QString *file, QString *body) const
{
    for (const LogKind &kind : kLogKinds) {
        if (reportName != QLatin1String(kind.name))
            continue;
        QString logs;
        const int slotCount = (ServerConnectionLogs(m_server).*kind.logs)(&logs);
        *file = QLatin1String(kind.file);
        *body = QStringLiteral("<h1>%1</h1>").arg(QLatin1String(kind.heading))
            + (slotCount > 0 ? logs : QString::fromLatin1(kind.none) + QLatin1String(kind.about))
            + ReportsHtml::refreshHintButton();
        return true;
    }
    return false;
}

QString ReportGenerator::rankingBody(const QString &reportName) const
{
    const RankingKind *kind = rankingKind(reportName);
    if (!kind || !m_server)
        return QString();
    QList<Ranked> ranked;
    for (const auto &stream : activeStreams(kind->includePushOut)) {
        Ranked r;
        r.name = stream.first;
        const ProcessStream *ps = stream.second;
        if (ps) {
            r.clients = ps->getCurrentClients();
            r.total = ps->getTotalSubscribers();
            if (reportName == QLatin1String("STREAMS_ByDataReceived")) {
                r.first = ps->getBytesIn();
            } else if (reportName == QLatin1String("STREAMS_ByDataServed")) {
                r.first = ps->getBytesOut();
            } else if (reportName == QLatin1String("STREAMS_ByClientsServed")) {
                r.first = r.clients;
                r.second = r.total;
            } else if (reportName == QLatin1String("STREAMS_ByConnectionTime")) {
                r.first = quint64(qMax<qint64>(0, ps->getUpTimeMs()));
                r.second = r.first + quint64(qMax<qint64>(0, ps->counters().getClosedUpTimeMs()));
            } else {
                r.first = quint64(qMax(0, ps->counters().getDataOutages()));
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
        return a.name.compare(b.name, Qt::CaseInsensitive) > 0;
    });
    const bool tables = kind->table && m_server->settings().useHtmlTableReports();
    const int accepted = m_server->counters().connectionCount();
    const int width = accepted > 999999 ? 7 : accepted > 99999 ? 6 : accepted > 9999 ? 5 : accepted > 999 ? 4
                                                                                         : accepted > 99 ? 3 : 2;
    const ReportLinks &links = m_reports->links();
    QStringList rows;
    for (const Ranked &r : ranked) {
        const QString link = links.createBaseRptLink(r.name, false, QString(), QString(), false, false);
        if (reportName == QLatin1String("STREAMS_ByDataReceived")) {
            rows << (tables ? QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                            : QStringLiteral("<b>%1</b>&nbsp;&nbsp;&nbsp;Received from Stream:&nbsp;<b>%2</b>"))
                        .arg(bytesText(r.first), link);
        } else if (reportName == QLatin1String("STREAMS_ByDataServed")) {
            rows << (tables ? QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                            : QStringLiteral("<b>%1</b>&nbsp;&nbsp;&nbsp;Sent out from Stream:&nbsp;<b>%2</b> (%3/%4)"))
                        .arg(bytesText(r.first), link, QString::number(r.clients), QString::number(r.total));
        } else if (reportName == QLatin1String("STREAMS_ByClientsServed")) {
            rows << (tables ? QStringLiteral("<tr><td>%L1</td><td>%L2</td><td>%3</td></tr>").arg(r.first).arg(r.second).arg(link)
                            : QStringLiteral("<b>%1</b>&nbsp;&nbsp;(%2)&nbsp;&nbsp;&nbsp;Clients connected to Stream:&nbsp;<b>%3</b>")
                                  .arg(r.first, width, 10, QLatin1Char('0'))
                                  .arg(r.second, width, 10, QLatin1Char('0'))
                                  .arg(link));
        } else if (reportName == QLatin1String("STREAMS_ByConnectionTime")) {
            rows << (tables ? QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                            : QStringLiteral("Connected:&nbsp;<b>%1</b>&nbsp;&nbsp;&nbsp;Total:&nbsp;%2&nbsp;&nbsp;&nbsp;"
                                             "Stream:&nbsp;<b>%3</b>"))
                        .arg(durationText(qint64(r.first), false, false), durationText(qint64(r.second), false, false), link);
        } else {
            rows << QStringLiteral("Reconnection Events:&nbsp;<b>%1</b>&nbsp;&nbsp;&nbsp;for&nbsp;Stream:&nbsp;<b>%2</b>")
                        .arg(r.first, 3, 10, QLatin1Char('0'))
                        .arg(link);
        }
    }
    const QString separator = QStringLiteral("<br>&nbsp;&nbsp;&nbsp;");
    QString body = heading3(QLatin1String(kind->heading))
        + QString::fromLatin1(kind->intro)
              .arg(ranked.size())
              .arg(m_server->clients().clientCount(-1))
              .arg(accepted)
              .arg(QString())
        + separator;
    body += tables ? QString::fromLatin1(kind->table).arg(rows.join(QLatin1Char(' '))) : rows.join(separator);
    // These three change from moment to moment: they say how to see them
    // anew.
    for (const char *name : {"STREAMS_ByDataServed", "STREAMS_ByConnectionTime", "STREAMS_ByMostConnections"}) {
        if (reportName == QLatin1String(name))
            body += ReportsHtml::refreshHintMenu();
    }
    return body;
}

QString ReportGenerator::buildReport(const QString &reportName, bool toFile, const QString &token, bool secureLinks,
                                     const QString &ownerFilter)
{
    const bool tables = m_server && m_server->settings().useHtmlTableReports();
    if (reportName == QLatin1String("user_entry")) {
        log(QStringLiteral("NOTE: The 'user_entry' report remains to be created still."), 4);
        return QString();
    }
    QString title, file, body;
    if (reportName == QLatin1String("CLIENTS")) {
        title = QStringLiteral("Active Users / Clients Connections Report");
        file = QStringLiteral("CLIENTS.html");
        body = clientsBody(token, secureLinks, ownerFilter, false);
    } else if (reportName == QLatin1String("CLIENTS-BY-MOUNTPT")) {
        title = QStringLiteral("Clients, by MountPt");
        file = QStringLiteral("CLIENTS_BY_MptPt.html");
        body = heading3(QStringLiteral("Active Client Connections, Sorted by MountPt"))
            + connectionLines(QString(), false, ownerFilter, false);
    } else if (reportName == QLatin1String("CLIENTS-BY-NMEA_STATE")) {
        title = QStringLiteral("Clients, by NMEA Connection State");
        file = QStringLiteral("CLIENTS_BY_NEMA_STATE.html");
        body = clientsBody(token, secureLinks, ownerFilter, true);
    } else if (reportName == QLatin1String("CLIENTS-BY-NAME") && ownerFilter.isEmpty()) {
        title = QStringLiteral("Clients, by Name");
        file = QStringLiteral("CLIENTS_BY_Name.html");
        body = heading3(QStringLiteral("Active Clients, Sorted by Name"))
            + (m_server ? m_server->reports().userAccountsSummaryHtml() : QString());
    } else if (reportName == QLatin1String("CLIENTS-BY-AGENT") && ownerFilter.isEmpty()) {
        title = QStringLiteral("Clients, by Agent");
        file = QStringLiteral("CLIENTS_BY_Agent.html");
        body = heading3(QStringLiteral("Active Clients, Sorted by NTRIP Agent String"))
            + (m_server ? m_server->reports().agentsSummaryHtml() : QString());
    } else if (reportName == QLatin1String("NEAR")) {
        title = QStringLiteral("NEARest Stream Summary and Connections Report");
        file = QStringLiteral("NEAR.html");
        body = nearIntro() + (m_server ? m_server->reports().nearUsersSummaryHtml() : QString());
    } else if (reportName == QLatin1String("IP_List") && m_ipReports) {
        title = QStringLiteral("All IPs Connections, Detailed Report");
        file = QStringLiteral("IPlist.html");
        body = m_ipReports->ipUseReport(false, QString(), tables, false, token, secureLinks);
    } else if (reportName == QLatin1String("IP Usage Report") && m_ipReports) {
        title = QStringLiteral("IP Usage Report");
        file = QStringLiteral("IPsummary.html");
        body = m_ipReports->reportMajorUses(0.5, tables, secureLinks, token);
    } else if (reportName == QLatin1String("base_entry")) {
        title = QStringLiteral("Base Station: %1, Detailed Report").arg(m_reportItem.toHtmlEscaped());
        file = QStringLiteral("Base_%1.html").arg(safeItemName(m_reportItem));
        body = m_reports->mountPtReply(m_reportItem, true, true, tables, QString(), nullptr);
    } else if (reportName == QLatin1String("ip_entry")) {
        title = QStringLiteral("IPs Connection: %1, Detailed Report").arg(m_reportItem.toHtmlEscaped());
        file = QStringLiteral("IPreport_%1.html").arg(safeItemName(m_reportItem));
        body = ipEntryBody(token, secureLinks);
    } else if (reportName == QLatin1String("IP_Ban_Report") && m_ipReports) {
        title = QStringLiteral("IPs Ban Report");
        file = QStringLiteral("IP_Bans.html");
        body = m_ipReports->bannedListReport(true, true, true, true, false, secureLinks, token);
    } else if (reportName == QLatin1String("UpTime")) {
        title = QStringLiteral("Caster Stats, Uptime Report");
        file = QStringLiteral("Stats.html");
        body = m_reports->casterStatsPage(0, true);
    } else if (reportName == QLatin1String("Process_Report")) {
        title = QStringLiteral("Process_Report");
        file = QStringLiteral("ProcessReport.html");
        body = m_reports->processPage(true);
    } else if (reportName == QLatin1String("Offline")) {
        title = QStringLiteral("Caster is Offline");
        file = QStringLiteral("Offline.html");
        body = m_reports->offlinePage();
    } else if (reportName == QLatin1String("OFFLINE_RPT")) {
        title = QStringLiteral("Offline Streams");
        file = QStringLiteral("OfflineStreams.html");
        body = m_server ? m_server->reports().offlineStreamsReportHtml() : QString();
    } else if (const RankingKind *kind = rankingKind(reportName)) {
        title = QLatin1String(kind->title);
        file = QLatin1String(kind->file);
        body = rankingBody(reportName);
    } else if (connectionLogsBody(reportName, &file, &body)) {
        title = reportName;
    } else if (reportName == QLatin1String("eMail_Logs")) {
        // The mail log is a document of its own: no page end after it.
        title = QStringLiteral("VESK NTRIP eMail Logs");
        const QString page = m_reports->reportsHtml()->pageHead(title, true, true)
            + (m_mailClient ? m_mailClient->mailLogHtml() : QString());
        return toFile ? writePage(QStringLiteral("eMailLogs.html"), page) : page;
    } else {
        log(QStringLiteral("Unknown document request, ignored."), 6);
        return QString();
    }
    const QString page = m_reports->wrapPage(title, body);
    return toFile ? writePage(file, page) : page;
}
