#include "caster/upkeep/statusreports.h"
#include "foundation/texthelpers.h"

#include "caster/server/theserver.h"
#include "datafiles/runcounts.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/casterconnection.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/connectionprotection.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/pushinreservation.h"
#include "caster/server/desktopactions.h"
#include "caster/server/serverdisplay.h"
#include "caster/server/backupstatus.h"
#include "caster/server/statusslots.h"
#include "caster/server/serverstreams.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/labels.h"
#include "foundation/nmeatime.h"
#include "foundation/positions.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "foundation/tlsversion.h"
#include "foundation/validators.h"
#include "streams/processstream.h"

#include <QBuffer>
#include <QPointer>
#include <QCoreApplication>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSslSocket>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// The user text of a connection: its user, or "#label (unregistered)".
QString userText(const MountPt *mp)
{
    const QString user = mp->userOrLabel();
    if (user == mp->slotLabel())
        return QStringLiteral("#") + user + QStringLiteral(" (unregistered)");
    return user;
}

} // namespace

QString StatusReports::connectionSummaryHtml(const LinkContext &link, const QString &userFilter) const
{
    QStringList lines;
    for (const QPointer<CasterConnection> &c : m_server.clients().list()) {
        // The NTRIP clients only: no pushing base, no web request (the
        // page's own among them).
        if (!c || !c->isUserConnection())
            continue;
        if (!userFilter.isEmpty() && c->mountPt()->accountName() != userFilter)
            continue;
        lines << c->describeConnection(true, QString(), false, link.adminView, link.token, link.linkOption);
    }
    std::sort(lines.begin(), lines.end());
    if (lines.isEmpty())
        return QStringLiteral("&nbsp;&nbsp;&nbsp;none");
    return QStringLiteral("There are <font color=green><b>currently</b></font> <b>%1</b> NTRIP client connections. "
                          "<font color=blue><b>VESK</b></font> is feeding data to these remote points:")
               .arg(lines.size())
        + lines.join(QString())
        + QStringLiteral("<br><br>Regarding the counts shown for data sent to a connection, bear in mind that any "
                         "single user account may be connected more than once.<br>");
}

QString StatusReports::nmeaUsersSummaryHtml(const LinkContext &link) const
{
    QString out = QStringLiteral("<h2>Connection Summary, Users with NMEA</h2>");
    const int n = m_server.clients().list().size();
    if (n == 0)
        return out + QStringLiteral("<br>&nbsp;&nbsp;&nbsp;No Clients are connected.<br><br>");
    int pushIns = 0;
    for (const QPointer<CasterConnection> &c : m_server.clients().list()) {
        if (c && c->isPushInSource())
            ++pushIns;
    }
    if (n - pushIns < 1)
        return out + QStringLiteral("All %L1 current connections are from Push-In connections, there are no client "
                                    "connections present.")
                         .arg(n);
    QStringList lines;
    for (const QPointer<CasterConnection> &c : m_server.clients().list()) {
        if (!c || c->nmeaCount() <= 0 || c->mountPt()->type() != MountPtType::Client)
            continue;
        lines << c->describeConnection(true, QString(), true, link.adminView, link.token, link.linkOption);
    }
    if (lines.size() != n)
        out += QStringLiteral("Of the <b>%1</b> current connections, <b>%2</b> were NTRIP Clients with NMEA data.")
                   .arg(n)
                   .arg(lines.size());
    QStringList groups[3];
    for (const QString &line : qAsConst(lines)) {
        const int comma = line.indexOf(QLatin1Char(','));
        if (comma < 0)
            continue;
        const int fix = line.left(comma).toInt();
        groups[fix == 4 ? 0 : fix == 5 ? 1 : 2] << line.mid(comma + 1);
    }
    for (QStringList &g : groups)
        std::sort(g.begin(), g.end());
    if (!lines.isEmpty()) {
        int width = 2;
        for (const QStringList &g : groups) {
            if (g.size() > 100)
                width = 3;
        }
        out += QStringLiteral("<br>The <b>%L1</b> Users reporting NMEA content are sorted by their current RTK status "
                              "(into <i>Fixed</i>, <i>Float</i>, or <i>Anonymous</i>/Other).<br>&nbsp;&nbsp;There "
                              "are:<br>")
                   .arg(lines.size());
        out += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<b>%L1</b> <font color=green><b>FIXED RTK</b></font> "
                              "Users.</nobr><br>")
                   .arg(groups[0].size(), width, 10, QLatin1Char('0'));
        out += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<b>%L1</b> <font color=orange><b>FLOAT RTK</b></font> "
                              "Users.</nobr><br>")
                   .arg(groups[1].size(), width, 10, QLatin1Char('0'));
        out += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<b>%L1</b> <font color=blue><b>Anonymous</b></font> Users "
                              "(other types are placed here as well).</nobr><br>")
                   .arg(groups[2].size(), width, 10, QLatin1Char('0'));
    }
    static const char *const headings[3] = {
        "<br><hr><br>There %1 <b>%L2</b> Connected User%3 in <font color=green><b>FIXED RTK</b></font> mode as "
        "follows: <br>",
        "<br><hr><br>There %1 <b>%L2</b> Connected User%3 in <font color=orange><b>FLOAT RTK</b></font> mode as "
        "follows: <br>",
        "<br><hr><br>There %1 <b>%L2</b> Connected User%3 in <font color=blue><b>ANONYMOUS</b></font> (or "
        "<b>Other</b> modes) as follows: <br>"};
    for (int i = 0; i < 3; ++i) {
        if (groups[i].isEmpty())
            continue;
        const bool one = groups[i].size() == 1;
        out += QString::fromLatin1(headings[i])
                   .arg(one ? QStringLiteral("is") : QStringLiteral("are"))
                   .arg(groups[i].size())
                   .arg(one ? QString() : QStringLiteral("s"));
        out += groups[i].join(QString());
    }
    return out + QStringLiteral("<br><br>");
}

QString StatusReports::anonymousUsersSummaryHtml() const
{
    // The rovers: neither the page's own request (nor any other web
    // request) nor a base pushing in is a user.
    const int n = m_server.clients().userCount();
    const int r = m_server.accountStore() ? m_server.accountStore()->totalActiveConnections() : 0;
    const bool anonymous = m_server.accountStore() ? m_server.accountStore()->isAnonymousAllowed() : true;
    if (anonymous) {
        const int a = n - r;
        QString out;
        if (a == 0)
            out = QStringLiteral("There are <font color=blue><b>NO</b></font> anonymous users/clients connected at "
                                 "this time.");
        else if (a == 1)
            out = QStringLiteral("There is <font color=blue><b>ONE</b></font> anonymous users/client connected at "
                                 "this time.");
        else
            out = QStringLiteral("There are <font color=blue><b>%1</b></font> anonymous users/clients connected at "
                                 "this time.")
                      .arg(a);
        const int p = m_server.serverStreams() ? m_server.serverStreams()->pushInSlotCount() : 0;
        if (p > 1)
            out += QStringLiteral(" <b>%1</b> are PUSH-In streams.").arg(p);
        else if (p == 1)
            out += QStringLiteral(" <b>%1</b> is a PUSH-In stream.").arg(p);
        return out;
    }
    if (n == r)
        return QStringLiteral("&nbsp;&nbsp;&nbsp;none");
    const int d = n - r;
    if (d == 1)
        return QStringLiteral("There are <font color=blue><b>%1</b></font> users/clients conected at this time, "
                              "<font color=blue><b><u>One</u></b></font> is an anonymous user.")
            .arg(n);
    if (d > 1)
        return QStringLiteral("There are <font color=blue><b>%1</b></font> users/clients conected at this time, "
                              "<font color=blue><b><u>%2</u></b></font> are anonymous users.")
            .arg(n)
            .arg(d);
    return QStringLiteral("Logic Error Counting Connections?: %1 users,  %2 registered user connections, and %3 "
                          "anonymous users ")
        .arg(n)
        .arg(r)
        .arg(d);
}

QString StatusReports::userAccountsSummaryHtml() const
{
    // The NTRIP clients only, as in the connection summary: a pushing base
    // has no user account, and a web request (the page's own among them)
    // is no client of the caster's streams.
    QStringList entries;
    int connections = 0;
    for (const QPointer<CasterConnection> &c : m_server.clients().list()) {
        if (!c || !c->isUserConnection())
            continue;
        ++connections;
        const QString entry = userText(c->mountPt());
        if (!entries.contains(entry))
            entries << entry;
    }
    if (connections == 0)
        return QStringLiteral("&nbsp;&nbsp;&nbsp;none");
    std::sort(entries.begin(), entries.end());
    QString out = QStringLiteral("There are <font color=green><b>currently</b></font> <b>%1</b> active NTRIP client "
                                 "connections from <b>%2</b></font> client accounts.<br><br>The Connected Users are: ")
                      .arg(connections)
                      .arg(entries.size());
    for (const QString &e : qAsConst(entries))
        out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;<font color=blue><b>%1</b></font>, ").arg(escHtml(e));
    return out + QStringLiteral("<br><br>Bear in mind that any single user account may be connected more than "
                                "once.<br>");
}

QStringList StatusReports::agentUsageList() const
{
    QStringList list;
    for (const QPointer<CasterConnection> &c : m_server.clients().list()) {
        if (!c)
            continue;
        QString agent = c->getAgent(200);
        if (agent.size() > 60)
            agent = agent.left(60);
        if (agent.isEmpty())
            agent = QStringLiteral("No Agent String Was Used");
        const QString line = QStringLiteral("%1, Is used by: %2").arg(agent, userText(c->mountPt()));
        if (!list.contains(line))
            list << line;
    }
    std::sort(list.begin(), list.end());
    return list;
}

QString StatusReports::agentsSummaryHtml() const
{
    if (m_server.clients().list().isEmpty())
        return QStringLiteral("&nbsp;&nbsp;&nbsp;none");
    const QStringList list = agentUsageList();
    QString out = QStringLiteral("There are <font color=green><b>currently</b></font> <b>%1</b> active NTRIP client "
                                 "connections using <b>%2</b></font> different NTRIP Agents.<br><br>The Connected "
                                 "Users are: ")
                      .arg(m_server.clients().list().size())
                      .arg(list.size());
    // Each entry from its two escaped parts, so that an agent or user text
    // that holds the separator cannot change the markup.
    const QString separator = QStringLiteral(", Is used by: ");
    for (const QString &line : list) {
        const int at = line.indexOf(separator);
        const QString agent = line.left(at);
        const QString user = line.mid(at + separator.size());
        out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;<font color=blue><b>%1, </b></font> Is used by: <font "
                              "color=blue><b> %2</b></font>, ")
                   .arg(escHtml(agent), escHtml(user));
    }
    return out + QStringLiteral("<br><br>Bear in mind that any single user account may be connected more than "
                                "once.<br>Agents used by web browsers will only be connected for a few milliseconds.");
}

QString StatusReports::relayStatusSummaryHtml(bool shortForm) const
{
    const QList<StatusSlotInfo> all = m_server.statusSlots() ? m_server.statusSlots()->statusSlots() : QList<StatusSlotInfo>();
    QList<StatusSlotInfo> relays;
    for (const StatusSlotInfo &s : all) {
        if (s.kind == StatusSlotInfo::Relay)
            relays << s;
    }
    QString out;
    if (!shortForm)
        out = QStringLiteral("<p><br><b>Relay Caster Status Summary</b>, [ Have %1 current casters, at %2 (UTC) ]")
                  .arg(relays.size())
                  .arg(m_server.clock()->nowUtc().toString(QStringLiteral("ddd hh:mm:ss")));
    quint64 totalIn = 0, totalOut = 0;
    int connected = 0, notConnected = 0;
    QStringList lines;
    for (const StatusSlotInfo &s : qAsConst(relays)) {
        if (!s.mountPt || s.mountPt->displayName(false).isEmpty())
            continue;
        totalIn += s.bytesIn;
        totalOut += s.bytesOut;
        QString stateColour = QStringLiteral("red");
        if (s.stateText.contains(QLatin1String("Connected"))) {
            stateColour = QStringLiteral("green");
            ++connected;
        } else {
            ++notConnected;
        }
        double percent;
        if (std::llabs(s.s3 - s.s2) < 3)
            percent = 100.0;
        else if (s.s2 < 20 || s.s3 == 0) // no connected time yet: nothing to divide by
            percent = 0.0;
        else
            percent = double(s.s2) * 100.0 / double(s.s3);
        const QString percentCol = s.s3 > 60 ? percentColour(float(percent)) : QStringLiteral("black");
        if (!shortForm)
            lines << QStringLiteral("<br>&nbsp;&nbsp;<b>%1</b>,&nbsp; <font color=%2><b>%3</b></font> for past %4. "
                                    "&nbsp;&nbsp; Connected <font color=%5><b>%6%</b></font> of the %7 runtime, I/O: "
                                    "%8/%9")
                         .arg(escHtml(s.mountPt->displayName(false)), stateColour, escHtml(s.stateText),
                              durationText(s.s1 * 1000, false, false), percentCol,
                              QString::number(percent, 'f', 1), durationText(s.s3 * 1000, false, false),
                              bytesText(s.bytesIn), bytesText(s.bytesOut));
    }
    if (!shortForm) {
        std::sort(lines.begin(), lines.end(),
                  [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        out += lines.join(QString());
        out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp; Summary: &nbsp; Connected:  <font color=green size "
                              "=4><b>%1</b></font>, Not Connected   <font color=red size =4><b>%2</b></font>&nbsp;&nbsp; "
                              "Input Total: <b>%3</b> Output Total: <b>%4</b> (for all streams)")
                   .arg(connected)
                   .arg(notConnected)
                   .arg(bytesText(totalIn), bytesText(totalOut));
        return out + QStringLiteral("<br></p>");
    }
    if (relays.isEmpty())
        return QStringLiteral("<p><font color=green><b>No Active Relay Connections.</b></font></p>");
    const QString offline = notConnected > 0
        ? QStringLiteral(" <font color=red><b>[%1 Offline]</b></font>, ").arg(notConnected)
        : QStringLiteral(",");
    return QStringLiteral("<p><font color=blue><b>%1</b>,  %2 Connections%3 In/Out <b>[%4 / %5]</b>")
               .arg(QStringLiteral("Active"))
               .arg(connected)
               .arg(offline, bytesText(totalIn), bytesText(totalOut))
        + QStringLiteral("</p>");
}

QString StatusReports::offlineStreamsReportHtml() const
{
    const QList<StatusSlotInfo> all = m_server.statusSlots() ? m_server.statusSlots()->statusSlots() : QList<StatusSlotInfo>();
    int counts[6] = {0, 0, 0, 0, 0, 0};
    bool pending = false;
    for (const StatusSlotInfo &s : all) {
        ++counts[s.kind];
        if (s.kind == StatusSlotInfo::Relay && s.state == 4)
            pending = true;
    }
    QString out = QStringLiteral("<h2>Offline Streams Summary Report</h2>");
    out += QStringLiteral("There are <b>%1</b> stream slots in use.")
               .arg(m_server.statusSlots() ? m_server.statusSlots()->slotsInUse() : 0);
    out += QStringLiteral("<br>Of these, there are <b>%4</b> slots that are not on-line. Furter details follow.")
               .replace(QLatin1String("%4"), QLatin1String("$$TOTAL_OFF$$"));
    if (m_server.isCasterListening(0) && m_server.listeners().casterUpTime(0) < 60000)
        out += QStringLiteral("<h3>CAUTION: <font color=blue>VESK</font> has just started</h3>"
                              "The values below represent the state during a start up phase."
                              "Suggest that you request this report again after a few moments.");
    auto offlineText = [](int k, bool withAnd) {
        if (k == 0)
            return QStringLiteral("<font color=green><b>None</b></font>");
        return withAnd ? QStringLiteral("<font color=red>and <b>%1</b></font>").arg(k)
                       : QStringLiteral("<font color=red><b>%1</b></font>").arg(k);
    };
    auto lineList = [](int k, const QStringList &lines) {
        if (k < 1)
            return QString();
        return QStringLiteral("The off-line slots are: <br>&nbsp;&nbsp;%1<br>")
            .arg(lines.join(QStringLiteral("<br>&nbsp;&nbsp;")));
    };
    int total = 0;
    QStringList lines;
    out += QStringLiteral("<h3><i>UART Serial</i> Port Offline Summary</h3>");
    int k = m_server.statusSlots() ? m_server.statusSlots()->offlineLines(StatusSlotInfo::Serial, &lines) : 0;
    out += QStringLiteral("There are <b>%1</b> Serial Slots, %2 are offline<br>")
               .arg(counts[StatusSlotInfo::Serial])
               .arg(offlineText(k, false));
    out += lineList(k, lines);
    total += k;

    out += QStringLiteral("<h3><i>Remote-Relay</i> Offline Summary</h3>");
    if (pending)
        out += QStringLiteral("There are Remote-Relay Slots pending to start.<br>");
    lines.clear();
    k = m_server.statusSlots() ? m_server.statusSlots()->offlineLines(StatusSlotInfo::Relay, &lines) : 0;
    out += QStringLiteral("There are <b>%1</b> Remote-Relay Slots, %2 are offline. ")
               .arg(counts[StatusSlotInfo::Relay])
               .arg(offlineText(k, true));
    out += lineList(k, lines);
    total += k;

    out += QStringLiteral("<h3><i>PUSH-In</i> Offline Summary</h3>"
                          "By definition, PUSH-In slots are never offline when they are present.");
    out += QStringLiteral("<br><br>You have <b>%1</b> PUSH-In slot connections, and <b>%2</b> PUSH-In reservations.")
               .arg(counts[StatusSlotInfo::PushIn])
               .arg(m_server.reservations() ? m_server.reservations()->getCount() : 0);

    out += QStringLiteral("<h3><i>PUSH-Out</i> Offline Summary</h3>");
    lines.clear();
    k = m_server.statusSlots() ? m_server.statusSlots()->offlineLines(StatusSlotInfo::PushOut, &lines) : 0;
    out += QStringLiteral("There are <b>%1</b> PUSH-Out Slots, %2 are offline. ")
               .arg(counts[StatusSlotInfo::PushOut])
               .arg(offlineText(k, true));
    out += lineList(k, lines);
    total += k;

    out += QStringLiteral("<h3><i>RAW TCP/IP</i> Offline Summary</h3>");
    lines.clear();
    k = m_server.statusSlots() ? m_server.statusSlots()->offlineLines(StatusSlotInfo::RawTcp, &lines) : 0;
    out += QStringLiteral("There are <b>%1</b> RAW TCP/IP Slots, %2 are offline or waiting for a connection. ")
               .arg(counts[StatusSlotInfo::RawTcp])
               .arg(offlineText(k, true));
    out += lineList(k, lines);
    total += k;

    out.replace(QLatin1String("$$TOTAL_OFF$$"), QString::number(total));
    return out;
}

QStringList StatusReports::knownNtripAgents()
{
    static const char *const rows[] = {
        "NTRIP AgLeader/1", "NTRIP AgcoNtripClient/", "NTRIP Ares Client", "NTRIP AsteRx SB Client/1",
        "NTRIP AsteRx-U Client/1", "NTRIP AsteRx4/1", "NTRIP AsteRx5", "NTRIP BKG Caster/2", "NTRIP BNC/2",
        "NTRIP Bluetooth-GNSS-Android-App-1", "NTRIP CHC/", "NTRIP Carlson", "NTRIP CereaClient/",
        "NTRIP Client iCON", "NTRIP Comnav CDCNET/2", "NTRIP DG-PRO1RWS/", "NTRIP DJI_Android__NTRIP_Client/",
        "NTRIP Drogger-GPS/2", "NTRIP ESP32_XBee_Ntrip_Client/1", "NTRIP ESP32_XBee_Ntrip_Server/1",
        "NTRIP ESPrtk-Client/3", "NTRIP GCS900 Client", "NTRIP GNSMART", "NTRIP GNSSInternetRadio/1",
        "NTRIP GeneralSurvey/2", "NTRIP GeneralSurvey/3", "NTRIP GnssSurferV1", "NTRIP Hemisphere",
        "NTRIP HemisphereGPSS320/", "NTRIP LefebureAndroidExtNTRIPClient/", "NTRIP LefebureAndroidIntNTRIPClient/",
        "NTRIP LefebureAndroidManNTRIPClient/", "NTRIP Leica System 1200/", "NTRIP Leica Viva",
        "NTRIP LinuxClient/", "NTRIP MicroSurvey", "NTRIP MissionPlanner/", "NTRIP NTRIP RTK",
        "NTRIP NTRIPServer for Arduino v1", "NTRIP NavComNtripClient/", "NTRIP NavComNtripServer/",
        "NTRIP NtripClientPOSIX/", "NTRIP NtripClientiOS/Version: 1", "NTRIP NtripServerPOSIX/", "NTRIP PROXIMUS",
        "NTRIP PX-NTRIPClient/", "NTRIP Pilablu-Core", "NTRIP PointOneNav/", "NTRIP PolaRx4/", "NTRIP PolaRx5/",
        "NTRIP PolaRx5e/", "NTRIP Polyexplore", "NTRIP RTKLIB/2.4", "NTRIP RTKLIB/2.4.3", "NTRIP RTKLIB/2.4.3 Emlid",
        "NTRIP RTKLIB/2.4.3 demo5", "NTRIP RTKLIB/demo5", "NTRIP RTN Friend/", "NTRIP SWMAPS", "NTRIP Septentrio/",
        "NTRIP Server AgriBus", "NTRIP Server PM500/", "NTRIP Server SPECTRA/", "NTRIP TerraSync",
        "NTRIP TnlAgClient/", "NTRIP Topcon Client/", "NTRIP TopconNtrip/", "NTRIP Trimble NtripClient/",
        "NTRIP Trimble\xC2\xAE Siteworks/", "NTRIP Viking/", "NTRIP goGPS", "NTRIP iCG60|V", "NTRIP kNTRIP/1",
        "NTRIP kNTRIP/2", "NTRIP kNTRIP/3", "NTRIP vARIZErez/", "NTRIP swift-ntrip-client/", "NTRIP trimble 1",
        "NTRIP trimble 2", "NTRIP u-blox", "Ntrip NovAtelClient/", "Ntrip NovAtelServer/"};
    QStringList list;
    for (const char *row : rows)
        list << QString::fromUtf8(row);
    std::sort(list.begin(), list.end());
    return list;
}

QString StatusReports::updateListenerLabel(int a) const
{
    int sources = 0;
    const QList<StatusSlotInfo> all = m_server.statusSlots() ? m_server.statusSlots()->statusSlots() : QList<StatusSlotInfo>();
    for (const StatusSlotInfo &s : all) {
        if (s.kind == StatusSlotInfo::PushIn && s.mountPt && s.mountPt->instance() == a)
            ++sources;
        if (a == 0 && s.kind == StatusSlotInfo::RawTcp && s.sourceConnected && s.flowing)
            ++sources;
    }
    const QString sourcesPart = sources >= 1 ? QStringLiteral(" (%1)").arg(sources) : QString();
    const int clients = m_server.clients().clientCount(a);
    const QString clientsPart = clients >= 1 ? QStringLiteral(" (%1)").arg(clients) : QString();
    const bool listening = m_server.isCasterListening(a);
    const qint64 entries = m_server.casterTable() ? m_server.casterTable()->listedEntryCount(a) : 0;
    const QString requests = m_server.casterTable() ? m_server.casterTable()->listenerConnectionsText(a) : QStringLiteral("0");
    return QStringLiteral("<font color=%1 size=5><b>%2</b></font>, <br><nobr>At: <b>%3</b></nobr><br><nobr>Inbound: "
                          "<b>%4</b>%5</nobr><br><nobr>Sent Out: <b>%6</b>%7</nobr><br><nobr>Serving: <b>%L8</b> "
                          "mountPts</nobr><br><nobr>Connections: <b>%L9</b></nobr><br>")
        .arg(listening ? QStringLiteral("blue") : QStringLiteral("red"),
             listening ? QStringLiteral("Listening") : QStringLiteral("Offline"), m_server.listeners().listenerAddressText(a),
             bytesText(m_server.counters().bytesReceived(a)), sourcesPart, bytesText(m_server.clients().bytesSent(a)),
             clientsPart)
        .arg(entries)
        .arg(requests);
}

QByteArray StatusReports::faviconReply()
{
    static const QByteArray reply = []() {
        Q_INIT_RESOURCE(servericons);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage image(QStringLiteral(":/icon/resources/rev2_icons/VESK_wLtrs4.ico"));
        if (!image.isNull())
            image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG");
        return png;
    }();
    // The date is the moment of the reply, so only the icon is kept.
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\n") + dateHeaderLine() + QByteArrayLiteral("Content-Length: ")
        + QByteArray::number(reply.size()) + QByteArrayLiteral("\r\nContent-Type: image/png\r\n\r\n") + reply;
}

bool StatusReports::reviewTimeRestrictedUsers(QString *report, bool sendMail)
{
    ++m_timeReviewRuns;
    const QDateTime now = m_server.clock()->nowUtc();
    const int count = m_server.accountStore() ? m_server.accountStore()->getUserCount() : 0;
    QString out = QStringLiteral("Reviewing  %L1 User Accounts for any with expiring time restrictions. [%2 run at %3 "
                                 "(local)]")
                      .arg(count)
                      .arg(ordinalText(m_timeReviewRuns), now.toLocalTime().toString(QStringLiteral("ddd 'at' hh:mm ap")));
    struct Row
    {
        QString name;
        int hours = 0;
        bool reminded = false;
    };
    QList<Row> past, day, week, month, future, noOwner;
    QStringList noRestriction;
    int sentDay = 0, sentWeek = 0, sentMonth = 0;
    for (int i = 0; i < count; ++i) {
        const QString name = m_server.accountStore()->getUserNameAt(i);
        if (!m_server.accountStore()->hasEndTimeRestriction(i)) {
            noRestriction << name;
            continue;
        }
        const QDateTime end = m_server.accountStore()->endTimeAt(i);
        const qint64 seconds = now.secsTo(end);
        const int hours = int(seconds / 3600);
        const QString owner = m_server.accountStore()->getOwnerAt(i);
        // An owner that names no customer record cannot be mailed either:
        // the account is listed with those that have no owner.
        CustomerDirectory *directory = m_server.customerDirectory() ? m_server.customerDirectory() : m_server.accountsHost().customers();
        if (owner == QLatin1String("CA000000") || !directory || !directory->findCustomer(owner, nullptr)) {
            noOwner << Row{name, hours, false};
            continue;
        }
        if (m_server.isVerbose())
            m_server.log(QStringLiteral("### Index: %1 User Account: <b>%2</b>, Time to go: %3 %L4 sec, %5 hours, %6, Last "
                               "Connect Time: %7")
                    .arg(i)
                    .arg(escHtml(name),
                         seconds < 0 ? QStringLiteral("<font color=red><b>Minus</b></font>") : QString())
                    .arg(seconds)
                    .arg(hours)
                    .arg(end.toString(QStringLiteral("dddd MMMM dd yyyy 'at' hh:mm A t")),
                         shortDurationText(int(qBound<qint64>(INT_MIN, seconds, INT_MAX)))),
                4);
        // A reminder is marked sent only once the SMTP server accepted its
        // mail, so a failed one is tried again by the next run.
        auto mail = [&](bool option, bool (UserAccountStore::*sent)(int) const, bool (UserAccountStore::*mark)(int),
                        int *counter) {
            UserAccountStore *store = m_server.accountStore();
            const UserAccount *account = store ? store->getUserAt(i) : nullptr;
            if (!sendMail || !option || !account || (store->*sent)(i))
                return;
            const QString id = account->id;
            const int days = counter == &sentDay ? 1 : counter == &sentWeek ? 7 : 30;
            const QString key = id + QLatin1Char('/') + QString::number(days);
            if (m_remindersInFlight->contains(key))
                return;
            QPointer<TheServer> server(&m_server);
            std::shared_ptr<QSet<QString>> inFlight = m_remindersInFlight;
            auto answered = [server, inFlight, key, id, mark](bool accepted) {
                inFlight->remove(key);
                UserAccountStore *s = server ? server->accountStore() : nullptr;
                if (!accepted || !s)
                    return;
                const int index = s->findUserIndexById(id);
                if (index >= 0)
                    (s->*mark)(index);
            };
            // In flight before the call: a sender may answer at once.
            inFlight->insert(key);
            if (m_server.tasks().sendAccountExpiryNotice(i, hours, end, answered))
                ++*counter;
            else
                inFlight->remove(key);
        };
        if (seconds < 0) {
            past << Row{name, hours, m_server.accountStore()->remindsAny(i)};
        } else if (hours < 30) {
            day << Row{name, hours, m_server.accountStore()->remindsOneDay(i)};
            mail(m_server.accountStore()->em1day(), &UserAccountStore::remindsOneDay, &UserAccountStore::markOneDaySent, &sentDay);
        } else if (hours >= 73 && hours <= 167) {
            week << Row{name, hours, m_server.accountStore()->remindsOneWeek(i)};
            mail(m_server.accountStore()->em1week(), &UserAccountStore::remindsOneWeek, &UserAccountStore::markOneWeekSent, &sentWeek);
        } else if (hours >= 481 && hours <= 719) {
            month << Row{name, hours, m_server.accountStore()->remindsOneMonth(i)};
            mail(m_server.accountStore()->em1month(), &UserAccountStore::remindsOneMonth, &UserAccountStore::markOneMonthSent, &sentMonth);
        } else {
            future << Row{name, hours, m_server.accountStore()->remindsAny(i)};
        }
    }
    out += QStringLiteral("<h2>Summary of Time Restrictions Run</h2>");
    out += QStringLiteral("This is the <b>%L1</b> run, performed %3 <br>")
               .arg(ordinalText(m_timeReviewRuns))
               .replace(QLatin1String("%3"),
                        now.toLocalTime().toString(QStringLiteral("dddd, MMMM dd  yyyy 'at' hh:mm ap t")));
    const QString countLine = QStringLiteral("There are <b>%L1</b> User Accounts in this category<br>");
    const QString tableThree = QStringLiteral(
        "<table id=btbl><tr><th style=min-width:150px>&nbsp;User&nbsp;Account&nbsp;Name&nbsp;</th>    <th "
        "style=min-width:150px>&nbsp;%2&nbsp;</th>    <th style=min-width:50px>&nbsp;eMail&nbsp;Sent&nbsp</th></tr> %1 "
        "</table>");
    auto section = [&](const QString &heading, const QString &before, const QList<Row> &rows, bool past) {
        out += heading + before + countLine.arg(rows.size());
        if (rows.isEmpty()) {
            out += QStringLiteral("&nbsp;&nbsp;None.<br>");
            return;
        }
        QStringList cells;
        for (const Row &r : rows)
            cells << QStringLiteral("<tr><td><font color=blue><b>%1</b></font></td><td>%2</td><td>%3</td></tr>")
                         .arg(escHtml(r.name), hoursSpanText(r.hours), r.reminded ? QStringLiteral("Yes") : QString());
        QString table = tableThree;
        table.replace(QLatin1String("%2"), past ? QStringLiteral("Expired&nbsp;Time") : QStringLiteral("Expires&nbsp;In"));
        out += table.replace(QLatin1String("%1"), cells.join(QLatin1Char(' ')));
    };
    section(QStringLiteral("<h3>Expired Users with <font color=blue><b>Past</b></font> Time Restrictions</h3>"),
            QString(), past, true);
    section(QStringLiteral("<h3>Users which will Expire in the next <font color=blue>Day</b></font></h3>"), QString(),
            day, false);
    section(QStringLiteral("<h3>Users which will Expire in the next <font color=blue><b>Week</b></font></h3>"),
            QString(), week, false);
    section(QStringLiteral("<h3>Users which will Expire in the next <font color=blue><b>Month</b></font></h3>"),
            QString(), month, false);
    section(QStringLiteral("<h3>Users which will Expire in the furture</h3>"),
            QStringLiteral("These users do not fall into one of the above categories<br>")
                + (m_server.accountStore() && m_server.accountStore()->emReminders()
                       ? QStringLiteral("When each entry reaches one of the above ranges, an eMail will be sent to "
                                        "the owner<br>")
                       : QString()),
            future, false);
    out += QStringLiteral("<h3>Users which do not use a time restriction</h3>") + countLine.arg(noRestriction.size());
    if (noRestriction.isEmpty()) {
        out += QStringLiteral("&nbsp;&nbsp;None.<br>");
    } else {
        QStringList cells;
        for (const QString &n : qAsConst(noRestriction))
            cells << QStringLiteral("<tr><td><font color=blue><b>%1</b></font></td></tr>").arg(escHtml(n));
        out += QStringLiteral("<table id=btbl><tr><th style=min-width:150px>&nbsp;User&nbsp;Account&nbsp;Name&nbsp;"
                              "</th></tr> %1 </table>")
                   .replace(QLatin1String("%1"), cells.join(QLatin1Char(' ')));
    }
    out += QStringLiteral("<h3>Users which do not have an assigned owner</h3>") + countLine.arg(noOwner.size());
    if (noOwner.isEmpty()) {
        out += QStringLiteral("&nbsp;&nbsp;None.<br>");
    } else {
        out += QStringLiteral("<font color=orange><b>CAUTION:</b></font> You should assign a Customer Account to each "
                              "of these users.<br><font color=orange><b>CAUTION:</b></font> Without a Customer Account, "
                              "eMail alerts cannot be sent to these users.<br><br>");
        QStringList cells;
        for (const Row &r : qAsConst(noOwner))
            cells << QStringLiteral("<tr><td><font color=blue><b>%1</b></font></td><td>%2</td></tr>")
                         .arg(escHtml(r.name), hoursSpanText(r.hours));
        out += QStringLiteral("<table id=btbl><tr><th style=min-width:150px>&nbsp;User&nbsp;Account&nbsp;Name&nbsp;"
                              "</th>    <th style=min-width:150px>&nbsp;Expires&nbsp;In&nbsp;</th></tr> %1 </table>")
                   .replace(QLatin1String("%1"), cells.join(QLatin1Char(' ')));
    }
    if (report)
        *report = out;
    return sentDay + sentWeek + sentMonth > 0;
}

QString StatusReports::mountPtSourceText(const MountPt *mp, bool spaced, bool markHidden, bool markSecure,
                                     bool markR) const
{
    if (!mp)
        return QString();
    const QString h = markHidden && mp->isHidden() ? QStringLiteral("<font color=orange>[H]</font>&nbsp;") : QString();
    const QString sTag =
        markSecure && mp->isSecure() ? QStringLiteral("<font color=orange>[S]</font>&nbsp;") : QString();
    const QString r = markR ? QStringLiteral("<font color=green>[R]</font>&nbsp;") : QString();
    const QString link = escHtml(mp->displayName(false));
    const QString port = QString::number(mp->port());
    auto pick = [spaced](const char *wide, const char *narrow) {
        return QString::fromLatin1(spaced ? wide : narrow);
    };
    QString out;
    switch (mp->type()) {
    case 0:
        out = QStringLiteral("NO TYPE WAS SET");
        break;
    case MountPtType::Relay:
    case MountPtType::PushOut:
    case MountPtType::Client:
        out = pick("%1%2%3%4 : %5 / %6", "%1%2%3%4:%5/%6").arg(h, sTag, r, mp->ipReportLink(), port, link);
        break;
    case MountPtType::PushIn:
    case MountPtType::RawTcp:
        out = pick("%1%2%3 : %4 / %5", "%1%2%3:%4/%5").arg(h, r, mp->ipReportLink(), port, link);
        break;
    case MountPtType::Serial:
        out = pick("%1%2%3 / %4", "%1%2%3/%4").arg(h, r, escHtml(mp->serialPortName()), link);
        break;
    case MountPtType::Near:
        out = pick("%1%2%3 : NEAREST / %4", "%1%2%3:NEAREST/%4").arg(h, r, escHtml(mp->ipAddress()), escHtml(mp->name()));
        break;
    default:
        if (mp->type() == 7)
            out = pick("%1%2%3 : %4 / %5", "%1%2%3:%4/%5").arg(h, r, escHtml(mp->ipAddress()), port, escHtml(mp->name()));
        break;
    }
    return out.isEmpty() ? QStringLiteral("NO TYPE, is default") : out;
}

QString StatusReports::mountPtDebugText(const MountPt *mp) const
{
    if (!mp)
        return QString();
    return QStringLiteral("<font color=red>###</b></font>&nbsp;&nbsp;<font color=blue><b>MountPt</b></font> is: #%1, "
                          "<b>Names</b>:[%2], <b>Source:</b>[%3], at:[%4]")
        .arg(escHtml(mp->slotLabel()), escHtml(mp->namesText()), mountPtSourceText(mp, true, true, true, false),
             mp->positionText(true, 1));
}

QList<MountPt *> StatusReports::allStreamMountPts() const
{
    QList<MountPt *> out;
    const int order[] = {StatusSlotInfo::Serial, StatusSlotInfo::Relay, StatusSlotInfo::PushIn,
                         StatusSlotInfo::RawTcp, StatusSlotInfo::Near};
    const QList<StatusSlotInfo> all = m_server.statusSlots() ? m_server.statusSlots()->statusSlots() : QList<StatusSlotInfo>();
    for (int kind : order) {
        for (const StatusSlotInfo &s : all) {
            if (s.kind == kind && s.mountPt)
                out << s.mountPt.data();
        }
    }
    return out;
}

qint64 StatusReports::runtimeDetailsReport(QString *text, bool logIt)
{
    if (!text && logIt)
        return -1;
    const QLocale c = QLocale::c();
    QString out = QStringLiteral("<br><font color=blue><b>VESK</b></font> Runtime details %1<br>").arg(QString());
    for (int i = 0; i < TheServer::kListenerCount; ++i) {
        const CasterListenEntry &l = m_server.listeners().listenerEntry(i);
        if (i > 0 && !l.server)
            continue;
        out += QStringLiteral("&nbsp;&nbsp;Local IP: <b>%1:%2</b> Caster: <b>%3</b>")
                   .arg(escHtml(l.localIP), escHtml(l.localPort), escHtml(l.name));
        out += QStringLiteral("&nbsp;&nbsp;(%5:%6)&nbsp;Public IP: %1:%2 &nbsp;&nbsp; Public DNS: %3:%4<br>")
                   .arg(escHtml(l.publicIP), escHtml(l.publicPort), escHtml(l.publicDNS), escHtml(l.publicPort),
                        l.useIPmapping ? QStringLiteral("T") : QStringLiteral("F"), QString::number(l.ipMapMode));
    }
    out += QStringLiteral("&nbsp;&nbsp;App path: %1<br>").arg(escHtml(QCoreApplication::applicationDirPath()));
    out += QStringLiteral("&nbsp;&nbsp;Data path: %1<br>").arg(escHtml(m_server.dataFilePath()));
    out += QStringLiteral("&nbsp;&nbsp;BackUp path: %1<br>").arg(escHtml(m_server.backupFolder()));
    if (m_server.backupStatus()) {
        // No backup yet: the time and age read "Never" and "-".
        const QDateTime last = m_server.backupStatus()->lastRunTime();
        const QDateTime now = m_server.clock()->nowUtc();
        const int rate = m_server.backupStatus()->rateHours();
        out += QStringLiteral("&nbsp;&nbsp;Last BackUp: %1, %2 [Every: <b>%3</b>, Encrypted: %4, Set/Cnt: %5/%6]<br>")
                   .arg(last.isValid() ? c.toString(last.toLocalTime(), QStringLiteral("ddd MMMM dd yyyy 'at' hh:mm a t"))
                                       : QStringLiteral("Never"),
                        last.isValid() ? durationText(qMax<qint64>(0, last.msecsTo(now)), false, false)
                                       : QStringLiteral("-"),
                        rate > 0 ? QStringLiteral("%1 hrs").arg(rate) : QStringLiteral("Off"),
                        m_server.backupStatus()->isEncrypted() ? QStringLiteral("Yes") : QStringLiteral("No"))
                   .arg(m_server.backupStatus()->setNumber())
                   .arg(m_server.backupStatus()->setCount());
    }
    const QString logName = m_server.connectionsLog()->fileName();
    out += QStringLiteral("&nbsp;&nbsp;Current Log: %1 (<b>%2</b>)<br>")
               .arg(logName.isEmpty() ? QStringLiteral("none") : escHtml(logName),
                    bytesText(logName.isEmpty() ? 0 : quint64(qMax<qint64>(0, QFileInfo(logName).size()))));
    const QStorageInfo storage(m_server.dataFilePath());
    out += QStringLiteral("&nbsp;&nbsp;Data Files: ~<b>%L1</b> files, consuming ~<b>%2</b> with ~%3 spare space "
                          "remaining<br>")
               .arg(m_server.memory().dataFolderFileCount(false))
               .arg(bytesText(m_server.memory().dataFolderSize(false)),
                    bytesText(storage.isValid() ? quint64(qMax<qint64>(0, storage.bytesAvailable())) : 0));
    out += QStringLiteral("&nbsp;&nbsp;sAgent: %1<br>").arg(escHtml(m_server.settings().browserAgent()));
    auto orMissing = [](const QString &v) {
        return v.isEmpty() ? QStringLiteral("<font color=red><b>MISSING</b></font>") : v.toHtmlEscaped();
    };
    out += QStringLiteral("SSL/TLS Used: &nbsp;&nbsp;Verison: %1 &nbsp;&nbsp; Build: %2<br>")
               .arg(orMissing(tlsLibraryVersionText()),
                    orMissing(QSslSocket::sslLibraryBuildVersionString()));
    const QLocale app;
    const QLocale sys = QLocale::system();
    out += QStringLiteral("&nbsp;&nbsp;Localization1: Country: %1 &nbsp;&nbsp; Language: %2 &nbsp;&nbsp; Short Name: "
                          "%3<br>")
               .arg(QLocale::countryToString(app.country()), QLocale::languageToString(app.language()), app.name());
    out += QStringLiteral("&nbsp;&nbsp;Localization2: Country: %1 &nbsp;&nbsp; Language: %2 &nbsp;&nbsp; OS: %3<br>")
               .arg(QLocale::countryToString(sys.country()), QLocale::languageToString(sys.language()),
                    escHtml(QSysInfo::prettyProductName()));
    int clients = 0;
    quint64 clientBytes = 0;
    for (const QPointer<CasterConnection> &c : m_server.clients().list()) {
        if (c && !c->isPushInSource()) {
            ++clients;
            clientBytes += quint64(c->inputBuffer().size() + sizeof(CasterConnection))
                + quint64(qMax<qint64>(0, c->mountPt()->memoryUsed()));
        }
    }
    if (logIt) {
        m_server.log(QStringLiteral("Per Client sums..."), 2);
        if (clients == 0)
            m_server.log(QStringLiteral("&nbsp;&nbsp;No connected Clients present."), 2);
    }
    out += QStringLiteral("Connections Summary<br>");
    out += QStringLiteral("&nbsp;&nbsp;There are <b>%1</b> (%L2) Client connections, consuming <b>%L3</b> bytes "
                          "[~%L4 per]<br>")
               .arg(clients)
               .arg(m_server.counters().connectionCount())
               .arg(clientBytes)
               .arg(bytesText(clients ? clientBytes / quint64(clients) : 0));

    // Each kind of slot: the slots, the running count, those logging with
    // their logged bytes, and the memory their records hold.
    struct KindSums
    {
        int count = 0, logging = 0, active = 0;
        quint64 logged = 0, bytes = 0;
    };
    auto sums = [this](StreamSlotRegistry::Kind kind) {
        KindSums k;
        for (StreamSlot *slot : m_server.slotKeeper().slotRegistry()->list(kind)) {
            ++k.count;
            if (slot->isLogging())
                ++k.logging;
            if (slot->processStream())
                ++k.active;
            if (const MountPt *mp = slot->slotMountPt())
                k.bytes += quint64(qMax<qint64>(0, mp->memoryUsed()));
        }
        return k;
    };
    auto per = [](const KindSums &k) { return bytesText(k.count ? k.bytes / quint64(k.count) : 0); };
    auto loggedText = [this](int kind) { return bytesText(m_server.kindTotals(kind).bytesLogged); };
    const KindSums pushIn = sums(StreamSlotRegistry::PushIn);
    const KindSums relay = sums(StreamSlotRegistry::Relay);
    const KindSums pushOut = sums(StreamSlotRegistry::PushOut);
    const KindSums raw = sums(StreamSlotRegistry::RawTcp);
    const KindSums nears = sums(StreamSlotRegistry::Near);
    out += QStringLiteral("&nbsp;&nbsp;There are <b>%1</b> (%L2) PUSH_In connections, (%L3 are logging, %4), "
                          "consuming <b>%L5</b> bytes [~%L6 per]<br>")
               .arg(pushIn.count)
               .arg(m_server.counters().pushInConnectionCount())
               .arg(pushIn.logging)
               .arg(loggedText(StatusSlotInfo::PushIn))
               .arg(pushIn.bytes)
               .arg(per(pushIn));
    out += QStringLiteral("&nbsp;&nbsp;There are <b>%1</b> (%L2) Remote-Relay connections, (%L3 are logging, %4), "
                          "consuming <b>%L5</b> bytes [~%L6 per]<br>")
               .arg(relay.count)
               .arg(m_server.counters().relaySlotCounter())
               .arg(relay.logging)
               .arg(loggedText(StatusSlotInfo::Relay))
               .arg(relay.bytes)
               .arg(per(relay));
    out += QStringLiteral("&nbsp;&nbsp;There are <b>%1</b> (%L2) PUSH_Out connections, (%L3 are logging, %4), "
                          "consuming <b>%L5</b> bytes  [~%L6 per]<br>")
               .arg(pushOut.count)
               .arg(m_server.counters().pushOutSlotCounter())
               .arg(pushOut.logging)
               .arg(loggedText(StatusSlotInfo::PushOut))
               .arg(pushOut.bytes)
               .arg(per(pushOut));
    out += QStringLiteral("&nbsp;&nbsp;There are <b>%1</b> (%L2) RAW TCP/IP connections (%3 active), (%L4 are "
                          "logging, %5), consuming <b>%L6</b> byte [%7 per]<br>")
               .arg(raw.count)
               .arg(m_server.counters().rawTcpSlotCounter())
               .arg(raw.active)
               .arg(raw.logging)
               .arg(loggedText(StatusSlotInfo::RawTcp))
               .arg(raw.bytes)
               .arg(per(raw));
    out += QStringLiteral("&nbsp;&nbsp;There are <b>%1</b> (%L2) NEAR connections, consuming <b>%L3</b> bytes  "
                          "[%4 per]<br>")
               .arg(nears.count)
               .arg(m_server.counters().nearPoolCounter())
               .arg(nears.bytes)
               .arg(per(nears));

    qint64 services = 0;
    out += runtimeServicesText(&services);
    const qint64 footprint = services + 5496;
    out += QStringLiteral("<br>&nbsp;&nbsp;Total memory footprint estimate: <b>%L1</b> bytes<br>").arg(footprint);

    SystemMemoryRecord system;
    ProcessMemoryRecord now;
    const bool haveSystem = system.sample();
    now.sample();
    if (haveSystem) {
        out += QStringLiteral("&nbsp;&nbsp;Total Virtual System Memory: %1 Used, %L2 Avail<br>")
                   .arg(bytesText(system.totalVirtual - qMin(system.totalVirtual, system.availVirtual)))
                   .arg(system.availVirtual);
        out += QStringLiteral("&nbsp;&nbsp;Total Physical System Memory: <b>%1%</b> Used, %L2 Avail, %L3 Total<br>")
                   .arg(system.loadPercent)
                   .arg(system.availPhysical)
                   .arg(system.totalPhysical);
    }
    const qint64 growth = qint64(now.privateBytes) - qint64(qMax(0, m_server.memory().samples().startup.firstValue));
    out += QStringLiteral("&nbsp;&nbsp;VESK Process Memory: Private <b>%1</b> (growth %2), Working Set %3, Page "
                          "Faults %L4<br>")
               .arg(bytesText(now.privateBytes),
                    (growth < 0 ? QStringLiteral("-") : QString()) + bytesText(quint64(qAbs(growth))),
                    bytesText(now.workingSet))
               .arg(now.pageFaultCount);
    out += QStringLiteral("<br>&nbsp;&nbsp;Host Machine:&nbsp;<b>%1</b>% current overall CPU usage (all processes)<br>")
               .arg(QString::number(systemCpuLoad(), 'f', 1));
    out += QStringLiteral("&nbsp;&nbsp;VESK Process:&nbsp;<b>%1</b>% Caster CPU usage (%2% of actual load)<br>")
               .arg(QString::number(processCpuLoad(), 'f', 1), QString::number(processCpuLoad(), 'f', 1));
    out += QStringLiteral("&nbsp;&nbsp;VESK up for:&nbsp;<b>%1</b>, Clients: <b>%L2</b> / <b>%L3</b>, In/Out: <b>%4</b> "
                          "/ <b>%5</b>  <br>")
               .arg(durationText(m_server.serverUptimeMs(), false, false))
               .arg(m_server.clients().clientCount(-1))
               .arg(m_server.counters().connectionCount())
               .arg(bytesText(m_server.counters().bytesReceivedRunTotal()), bytesText(m_server.clients().bytesSent(-1)));
    out += QStringLiteral("<br> Tracking memory use and growth details...<br>");
    const struct
    {
        const char *name;
        const ProcessMemoryRecord *record;
    } samples[] = {{"Start Up Size", &m_server.memory().samples().startup},
                   {"Initial Working Size", &m_server.memory().samples().initial},
                   {"Post Load Working Size", &m_server.memory().samples().postLoad},
                   {"Aligned 10min Working Size", &m_server.scheduler().memorySample(10)},
                   {"Aligned 15min Working Size", &m_server.scheduler().memorySample(15)},
                   {"Aligned 30min Working Size", &m_server.scheduler().memorySample(30)},
                   {"Aligned 60min Working Size", &m_server.scheduler().memorySample(60)},
                   {"Prior 12hr  Working Size", &m_server.memory().samples().twelveHour}};
    for (const auto &sample : samples)
        out += QStringLiteral("&nbsp;&nbsp;%1: %2 (first %3)<br>")
                   .arg(QString::fromLatin1(sample.name), bytesText(sample.record->workingSet),
                        bytesText(quint64(qMax(0, sample.record->firstValue))));
    out += QStringLiteral("&nbsp;&nbsp;Current Private Size: %1, up for %2<br>")
               .arg(bytesText(now.privateBytes), durationText(m_server.serverUptimeMs(), false, false));
    if (text)
        text->append(out);
    if (logIt)
        m_server.log(out, 2);
    return footprint;
}

// The memory the server's services hold, one line each, and their total.
QString StatusReports::runtimeServicesText(qint64 *total) const
{
    qint64 sum = 0;
    QString out = QStringLiteral("<br>Memory use for this <b>%1</b> instance").arg(QStringLiteral("VESK Server()"));
    auto line = [&out, &sum](const QString &name, qint64 self, qint64 lists, qint64 members, qint64 items) {
        out += QStringLiteral("<br>&nbsp;&nbsp;%1:").arg(name)
            + QStringLiteral("&nbsp; This %L1, Lists %L2, Members %L3 items of %L4 ")
                  .arg(self)
                  .arg(lists)
                  .arg(members)
                  .arg(items);
        sum += self + lists + items;
    };
    if (m_server.casterTable()) {
        QString table;
        sum += m_server.casterTable()->memoryReport(&table, false);
        out += table;
    }
    if (RunCounts *counts = m_server.runCounts())
        sum += counts->memoryReport(&out, false);
    if (m_server.protection())
        line(QStringLiteral("IP lists"), 0, 0, 0, m_server.protection()->memoryUsed());
    if (m_server.console()) {
        const qint64 entries = m_server.console()->entryCount();
        const qint64 size = m_server.console()->entryTextSize();
        line(QStringLiteral("Console"), qint64(sizeof(Console)), 0, entries, size);
    }
    // The reservations' own estimate, in its own words.
    if (m_server.reservations())
        sum += m_server.reservations()->reportMemoryUse(&out, false);
    out += QStringLiteral("<br>&nbsp;&nbsp; Total: <b>%L1</b> bytes").arg(sum);
    if (m_server.console())
        out += QStringLiteral("<br>&nbsp;&nbsp;Console Document details: Entries in Array: %L1 items (%L2 bytes), Doc "
                              "size: %L3 bytes")
                   .arg(m_server.console()->entryCount())
                   .arg(m_server.console()->entryTextSize())
                   .arg(m_server.console()->entryTextSize());
    if (total)
        *total = sum;
    return out;
}

QString StatusReports::nearUsersSummaryHtml() const
{
    const QList<StatusSlotInfo> nears = slotsOfKind(m_server.statusSlots(), StatusSlotInfo::Near);
    if (nears.isEmpty())
        return QStringLiteral("There are no NEARest mountPts at this time, hence no users.");
    QString out;
    for (const StatusSlotInfo &s : nears)
        out += (m_server.settings().useHtmlTableReports() ? s.nearTableReport : s.nearReport)
            + QStringLiteral("<br><br><hr style=border: 2px solid blue; /><br>");
    return out;
}
