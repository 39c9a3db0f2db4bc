// The caster server's status texts, name checks, pick lists, web login
// checks, nearby-station and LAN-device lists, server reports and the
// review of time-restricted user accounts.
//
// Every outside text (agents, user and account names, mount point names,
// e-mails, phones) is escaped before it becomes part of HTML.
#include "caster/theserver.h"

#include "accounts/customerdirectory.h"
#include "accounts/useraccountstore.h"
#include "caster/casterconnection.h"
#include "caster/castertablemanagement.h"
#include "caster/connectionprotection.h"
#include "caster/pushedinreservations.h"
#include "caster/pushinreservation.h"
#include "caster/desktopactions.h"
#include "caster/serverdisplay.h"
#include "caster/serverstatusviews.h"
#include "caster/serverstreams.h"
#include "caster/streamslot.h"
#include "caster/streamslotregistry.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/fileutils.h"
#include "foundation/labels.h"
#include "foundation/nmeatime.h"
#include "foundation/positions.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "streams/processstream.h"

#include <QBuffer>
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

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// The user text of a connection: its user, or "#label (unregistered)".
QString userText(const MountPt *mp)
{
    // userOrLabel() falls back to the slot label when there is no user, so equality with the label
    // marks an unregistered connection. Label 17 without a user becomes "#17 (unregistered)".
    const QString user = mp->userOrLabel();
    if (user == mp->slotLabel())
        return QStringLiteral("#") + user + QStringLiteral(" (unregistered)");
    return user;
}

QString withArrow(const MountPt *mp, bool arrow)
{
    QString name = mp->displayName(false);
    if (arrow)
        name += QLatin1Char(' ') + mp->directionArrow();
    return name;
}

// Three exact zeros stand for "not set". A place on the equator still counts as a position as long
// as its longitude or height is not zero.
bool isNoPosition(const LLH &p)
{
    return p.latitude == 0.0 && p.longitude == 0.0 && p.height == 0.0;
}

} // namespace

// A store set on the server directly goes before the shared one. The result may be null, so the
// callers below test it and use a default, such as 0 users or anonymous use allowed.
UserAccountStore *TheServer::statusAccountStore() const
{
    return m_accountStore ? m_accountStore : userAccounts();
}

// Summaries ---------------------------------------------------------------------

QString TheServer::connectionSummaryHtml(const LinkContext &link, const QString &userFilter) const
{
    QStringList lines;
    for (const QPointer<CasterConnection> &c : m_clientRegistry->list()) {
        // A QPointer turns null when its connection is deleted, and such an entry can still be in
        // the list. The loops over this list therefore test it before use.
        if (!c)
            continue;
        // The filter is compared with the account name on the mount point; an empty filter lets
        // every connection through.
        if (!userFilter.isEmpty() && c->mountPt()->accountName() != userFilter)
            continue;
        lines << c->describeConnection(true, QString(), false, link.adminView, link.token, link.linkOption);
    }
    // Sorting the finished lines makes the order independent of the order in which the clients
    // connected.
    std::sort(lines.begin(), lines.end());
    if (lines.isEmpty())
        return QStringLiteral("&nbsp;&nbsp;&nbsp;none");
    return QStringLiteral("There are <font color=green><b>currently</b></font> <b>%1</b> NTRIP client connections. "
                          "<font color=blue><b>VESK</b></font> is feeding data to these remote points:")
               .arg(m_clientRegistry->list().size())
        + lines.join(QString())
        + QStringLiteral("<br><br>Regarding the counts shown for data sent to a connection, bear in mind that any "
                         "single user account may be connected more than once.<br>");
}

QString TheServer::nmeaUsersSummaryHtml(const LinkContext &link) const
{
    QString out = QStringLiteral("<h2>Connection Summary, Users with NMEA</h2>");
    // Counts the entries of the whole registry, push-in sources included. They are subtracted
    // below to find out whether any client is left.
    const int n = m_clientRegistry->list().size();
    if (n == 0)
        return out + QStringLiteral("<br>&nbsp;&nbsp;&nbsp;No Clients are connected.<br><br>");
    int pushIns = 0;
    for (const QPointer<CasterConnection> &c : m_clientRegistry->list()) {
        if (c && c->isPushInSource())
            ++pushIns;
    }
    // With 4 entries of which 4 are push-ins the difference is 0, and the report ends with the
    // sentence about push-ins instead of empty tables.
    if (n - pushIns < 1)
        return out + QStringLiteral("All %L1 current connections are from Push-In connections, there are no client "
                                    "connections present.")
                         .arg(n);
    QStringList lines;
    for (const QPointer<CasterConnection> &c : m_clientRegistry->list()) {
        // Kept are live connections of the client type that have sent at least one NMEA sentence.
        if (!c || c->nmeaCount() <= 0 || c->mountPt()->type() != MountPtType::Client)
            continue;
        // The third argument differs from the plain summary: the lines are expected to start with
        // the fix number and a comma, which the grouping below takes off again.
        lines << c->describeConnection(true, QString(), true, link.adminView, link.token, link.linkOption);
    }
    // Left out when every connection qualified, since the two numbers would be the same.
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
        // Fix 4 goes to the fixed group, 5 to the float group, and anything else to the third. A
        // start that is not a number reads as 0 and lands in the third group as well. The prefix
        // up to the comma is cut off so that it does not show in the report.
        groups[fix == 4 ? 0 : fix == 5 ? 1 : 2] << line.mid(comma + 1);
    }
    for (QStringList &g : groups)
        std::sort(g.begin(), g.end());
    if (!lines.isEmpty()) {
        // The three counts share one width so that they line up: 7 shows as 07, or as 007 once a
        // group has more than 100 entries.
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
    // Same order as the groups array: fixed, float, other. The three texts share their place
    // marks, which are filled with is or are, the count, and the plural s.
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

// The number of anonymous users is not counted directly. It is the number of registry entries less
// the active connections the account store knows: 12 entries and 9 registered connections give 3.
// Without a store no connection is registered and anonymous use counts as allowed.
QString TheServer::anonymousUsersSummaryHtml() const
{
    const int n = m_clientRegistry->list().size();
    const int r = statusAccountStore() ? statusAccountStore()->totalActiveConnections() : 0;
    const bool anonymous = statusAccountStore() ? statusAccountStore()->isAnonymousAllowed() : true;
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
        // Push-in streams are in the same registry and so are part of the difference above; this
        // sentence tells the reader how many slots are of that sort.
        const int p = m_streams ? m_streams->pushInSlotCount() : 0;
        if (p > 1)
            out += QStringLiteral(" <b>%1</b> are PUSH-In streams.").arg(p);
        else if (p == 1)
            out += QStringLiteral(" <b>%1</b> is a PUSH-In stream.").arg(p);
        return out;
    }
    if (n == r)
        return QStringLiteral("&nbsp;&nbsp;&nbsp;none");
    // Reached when anonymous use is off and the two counts differ. A positive difference is
    // reported as anonymous users; a negative one, with more registered connections than entries,
    // falls through to the text with the three raw numbers.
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

QString TheServer::userAccountsSummaryHtml() const
{
    if (m_clientRegistry->list().isEmpty())
        return QStringLiteral("&nbsp;&nbsp;&nbsp;none");
    QStringList entries;
    for (const QPointer<CasterConnection> &c : m_clientRegistry->list()) {
        if (!c)
            continue;
        const QString entry = userText(c->mountPt());
        // One line per account however often it is connected. Unregistered connections differ by
        // their label, so they are listed one by one.
        if (!entries.contains(entry))
            entries << entry;
    }
    std::sort(entries.begin(), entries.end());
    QString out = QStringLiteral("There are <font color=green><b>currently</b></font> <b>%1</b> active NTRIP client "
                                 "connections from <b>%2</b></font> client accounts.<br><br>The Connected Users are: ")
                      .arg(m_clientRegistry->list().size())
                      .arg(entries.size());
    for (const QString &e : qAsConst(entries))
        out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;<font color=blue><b>%1</b></font>, ").arg(esc(e));
    return out + QStringLiteral("<br><br>Bear in mind that any single user account may be connected more than "
                                "once.<br>");
}

// Gives one line per pair of agent and user. A user with two programs appears twice, and two
// connections with the same program and user appear once. The texts are plain here;
// agentsSummaryHtml() escapes the parts.
QStringList TheServer::agentUsageList() const
{
    QStringList list;
    for (const QPointer<CasterConnection> &c : m_clientRegistry->list()) {
        if (!c)
            continue;
        QString agent = c->getAgent(200);
        // The cut comes before the comparison, so two agents that agree in their first 60
        // characters count as one for the same user.
        if (agent.size() > 60)
            agent = agent.left(60);
        if (agent.isEmpty())
            agent = QStringLiteral("No Agent String Was Used");
        // agentsSummaryHtml() splits the line at exactly this separator text. Changing the wording
        // here means changing it there too, otherwise the split finds nothing.
        const QString line = QStringLiteral("%1, Is used by: %2").arg(agent, userText(c->mountPt()));
        if (!list.contains(line))
            list << line;
    }
    std::sort(list.begin(), list.end());
    return list;
}

// The first number counts registry entries, the second the distinct pairs of agent and user from
// agentUsageList().
QString TheServer::agentsSummaryHtml() const
{
    if (m_clientRegistry->list().isEmpty())
        return QStringLiteral("&nbsp;&nbsp;&nbsp;none");
    const QStringList list = agentUsageList();
    QString out = QStringLiteral("There are <font color=green><b>currently</b></font> <b>%1</b> active NTRIP client "
                                 "connections using <b>%2</b></font> different NTRIP Agents.<br><br>The Connected "
                                 "Users are: ")
                      .arg(m_clientRegistry->list().size())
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
                   .arg(esc(agent), esc(user));
    }
    return out + QStringLiteral("<br><br>Bear in mind that any single user account may be connected more than "
                                "once.<br>Agents used by web browsers will only be connected for a few milliseconds.");
}

// Builds either a full list with one line per relay or a single summary line. Both come from the
// same pass over the relays, so their counts and byte totals agree. The slots come as records from
// m_statusSlots; without that view the report is built from an empty list.
QString TheServer::relayStatusSummaryHtml(bool shortForm) const
{
    const QList<StatusSlotInfo> all = m_statusSlots ? m_statusSlots->statusSlots() : QList<StatusSlotInfo>();
    QList<StatusSlotInfo> relays;
    for (const StatusSlotInfo &s : all) {
        if (s.kind == StatusSlotInfo::Relay)
            relays << s;
    }
    QString out;
    if (!shortForm)
        out = QStringLiteral("<p><br><b>Relay Caster Status Summary</b>, [ Have %1 current casters, at %2 (UTC) ]")
                  .arg(relays.size())
                  .arg(m_clock->nowUtc().toString(QStringLiteral("ddd hh:mm:ss")));
    quint64 totalIn = 0, totalOut = 0;
    int connected = 0, notConnected = 0;
    QStringList lines;
    for (const StatusSlotInfo &s : qAsConst(relays)) {
        // A relay without a mount point or a display name is left out of the counts and totals,
        // though the heading counts it among the current casters.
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
        // The near-equality test goes first, so 1 and 2 give 100 percent and two zeros do as well.
        // After that a small s2 gives 0, and otherwise the ratio is used: 50 and 200 give 25.0.
        if (std::llabs(s.s3 - s.s2) < 3)
            percent = 100.0;
        else if (s.s2 < 20 || s.s3 == 0) // no connected time yet: nothing to divide by
            percent = 0.0;
        else
            percent = double(s.s2) * 100.0 / double(s.s3);
        // The percentage gets a colour once s3 is above 60; until then it stays black, because a
        // short run says little.
        const QString percentCol = s.s3 > 60 ? percentColour(float(percent)) : QStringLiteral("black");
        // The short form needs just the counts and totals gathered above, so it skips the line
        // texts.
        if (!shortForm)
            lines << QStringLiteral("<br>&nbsp;&nbsp;<b>%1</b>,&nbsp; <font color=%2><b>%3</b></font> for past %4. "
                                    "&nbsp;&nbsp; Connected <font color=%5><b>%6%</b></font> of the %7 runtime, I/O: "
                                    "%8/%9")
                         .arg(esc(s.mountPt->displayName(false)), stateColour, esc(s.stateText),
                              durationText(s.s1 * 1000, false, false), percentCol,
                              QString::number(percent, 'f', 1), durationText(s.s3 * 1000, false, false),
                              bytesText(s.bytesIn), bytesText(s.bytesOut));
    }
    if (!shortForm) {
        // Compares the finished markup, whose first varying part is the station name, so the order
        // is by name without regard to case.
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

// Goes through the slot kinds section by section: the status view supplies the number of offline
// slots and their lines, and each number is added to a running total. Push-ins add nothing to it,
// as they exist just while they are connected.
QString TheServer::offlineStreamsReportHtml() const
{
    const QList<StatusSlotInfo> all = m_statusSlots ? m_statusSlots->statusSlots() : QList<StatusSlotInfo>();
    // Indexed by slot kind, so a kind must be in the range 0 to 5. A new kind needs a larger array
    // here.
    int counts[6] = {0, 0, 0, 0, 0, 0};
    bool pending = false;
    for (const StatusSlotInfo &s : all) {
        ++counts[s.kind];
        if (s.kind == StatusSlotInfo::Relay && s.state == 4)
            pending = true;
    }
    QString out = QStringLiteral("<h2>Offline Streams Summary Report</h2>");
    out += QStringLiteral("There are <b>%1</b> stream slots in use.")
               .arg(m_statusSlots ? m_statusSlots->slotsInUse() : 0);
    // The total is known after the last section, but it belongs near the top. A marker holds its
    // place and is replaced just before the return.
    out += QStringLiteral("<br>Of these, there are <b>%4</b> slots that are not on-line. Furter details follow.")
               .replace(QLatin1String("%4"), QLatin1String("$$TOTAL_OFF$$"));
    // During the first minute after the listener starts many slots may still be connecting, so the
    // reader is warned that the numbers can look worse than they are.
    if (isCasterListening(0) && m_casterListeners->casterUpTime(0) < 60000)
        out += QStringLiteral("<h3>CAUTION: <font color=blue>VESK</font> has just started</h3>"
                              "The values below represent the state during a start up phase."
                              "Suggest that you request this report again after a few moments.");
    // Zero reads "None" in green whatever the second argument says; the word "and" is added to
    // numbers above zero when it is asked for.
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
    int k = m_statusSlots ? m_statusSlots->offlineLines(StatusSlotInfo::Serial, &lines) : 0;
    out += QStringLiteral("There are <b>%1</b> Serial Slots, %2 are offline<br>")
               .arg(counts[StatusSlotInfo::Serial])
               .arg(offlineText(k, false));
    out += lineList(k, lines);
    total += k;

    out += QStringLiteral("<h3><i>Remote-Relay</i> Offline Summary</h3>");
    if (pending)
        out += QStringLiteral("There are Remote-Relay Slots pending to start.<br>");
    // One list serves the sections in turn. It is emptied in between so that the offline slots of
    // one kind cannot show up under the next.
    lines.clear();
    k = m_statusSlots ? m_statusSlots->offlineLines(StatusSlotInfo::Relay, &lines) : 0;
    out += QStringLiteral("There are <b>%1</b> Remote-Relay Slots, %2 are offline. ")
               .arg(counts[StatusSlotInfo::Relay])
               .arg(offlineText(k, true));
    out += lineList(k, lines);
    total += k;

    out += QStringLiteral("<h3><i>PUSH-In</i> Offline Summary</h3>"
                          "By definition, PUSH-In slots are never offline when they are present.");
    out += QStringLiteral("<br><br>You have <b>%1</b> PUSH-In slot connections, and <b>%2</b> PUSH-In reservations.")
               .arg(counts[StatusSlotInfo::PushIn])
               .arg(m_reservations ? m_reservations->getCount() : 0);

    out += QStringLiteral("<h3><i>PUSH-Out</i> Offline Summary</h3>");
    lines.clear();
    k = m_statusSlots ? m_statusSlots->offlineLines(StatusSlotInfo::PushOut, &lines) : 0;
    out += QStringLiteral("There are <b>%1</b> PUSH-Out Slots, %2 are offline. ")
               .arg(counts[StatusSlotInfo::PushOut])
               .arg(offlineText(k, true));
    out += lineList(k, lines);
    total += k;

    out += QStringLiteral("<h3><i>RAW TCP/IP</i> Offline Summary</h3>");
    lines.clear();
    k = m_statusSlots ? m_statusSlots->offlineLines(StatusSlotInfo::RawTcp, &lines) : 0;
    out += QStringLiteral("There are <b>%1</b> RAW TCP/IP Slots, %2 are offline or waiting for a connection. ")
               .arg(counts[StatusSlotInfo::RawTcp])
               .arg(offlineText(k, true));
    out += lineList(k, lines);
    total += k;

    // The running total goes in as plain text now that the sections are complete.
    out.replace(QLatin1String("$$TOTAL_OFF$$"), QString::number(total));
    return out;
}

// The periodic refresh: first stale caster tables, then the labels, then the serial totals, then
// the speed of the next tick. It does nothing once shutdown has begun.
void TheServer::updateStatusDisplays()
{
    if (m_quitting)
        return;
    // Cached sourcetables that have gone stale are rebuilt at most every 15 s.
    for (int i = 0; m_casterTable && i < kListenerCount; ++i) {
        // A listener is left alone for its first 30 seconds and while its table lists no entry, so
        // the start-up phase does not cause repeated rebuilds.
        if (m_casterListeners->casterUpTime(i) <= 30000 || m_casterTable->listedEntryCount(i) < 1)
            continue;
        // The two table revisions have their own build time and stale flag, so one can be rebuilt
        // without the other.
        if (m_casterTable->msecsSinceRev1Build(i) > 15000 && m_casterTable->isRev1Stale(i))
            m_casterTable->buildRev1Table(i);
        if (m_casterTable->msecsSinceRev2Build(i) > 15000 && m_casterTable->isRev2Stale(i))
            m_casterTable->buildRev2Table(i);
    }
    if (m_display)
        m_display->refreshStatusLabels();
    // The serial labels show the totals of the previous refresh.
    updateKindTotals(StatusSlotInfo::Serial);
    // The first seconds after start refresh quickly; after that the tick
    // runs at the interval that suits the slot load.
    const qint64 up = m_casterListeners->casterUpTime(0);
    if (isCasterListening(0) && up <= 12000) {
        m_scheduler->setTickInterval(200);
    } else {
        m_scheduler->adjustTickInterval();
    }
}

QStringList TheServer::knownNtripAgents()
{
    // One row holds a registered sign written as two UTF-8 bytes, which is why the conversion
    // below is fromUtf8(); as Latin-1 it would show two characters.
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
    // Sorted by character code, so capitals come before small letters: "NTRIP u-blox" follows
    // "NTRIP Viking/", and the rows that start with "Ntrip" come last.
    std::sort(list.begin(), list.end());
    return list;
}

// Name checks ---------------------------------------------------------------------

bool TheServer::validateNewName(const QString &name, int kind, bool checkUsers, bool checkBases,
                                bool checkReservations, QString *title, QString *details) const
{
    // The checks run in a fixed order: form of the name, users, base stations, reservations. The
    // first failing check ends the call with false and fills both texts. The user section can also
    // leave a note while the call goes on, so a true result may come with a title and details that
    // are worth showing.
    if (!title || !details)
        return false;
    if (name.isEmpty()) {
        *title = QStringLiteral("No name entered, enter a valid name");
        *details = QStringLiteral("A valid name is required to proceed");
        return false;
    }
    // The outputs may hold text from an earlier call, and the parts below append to the details.
    title->clear();
    details->clear();
    // Kind 1 is a user name, 2 a base station and 3 a push-in reservation. Other kinds skip the
    // test of the form and go straight to the comparisons.
    if (kind >= 1 && kind <= 3) {
        QString reason;
        // User names have their own switch for a leading digit; base stations and reservations
        // share the other one.
        const bool digitOk = kind == 1 ? m_allowFirstDigitUsers : m_allowFirstDigitBases;
        if (!checkMountPtName(name, &reason, digitOk)) {
            *title = kind == 1 ? QStringLiteral("ERROR:  This User name is not well formed")
                : kind == 2    ? QStringLiteral("ERROR:  This Base Station name is not well formed")
                               : QStringLiteral("ERROR:  This Push-In Reservation name is not well formed");
            *details = esc(reason);
            return false;
        }
    }
    const QString safeJoin = QStringLiteral(",&nbsp;&nbsp;&nbsp;");
    auto escList = [](const QStringList &l) {
        QStringList out;
        for (const QString &s : l)
            out << s.toHtmlEscaped();
        return out;
    };
    if (checkUsers && statusAccountStore()) {
        // An exact match is an error, while names that differ in capitals or that contain the new
        // one just give a note below.
        if (statusAccountStore()->userNameExists(name)) {
            *title = QStringLiteral("ERROR:  This User name is already in use");
            *details += QStringLiteral("Please select another name and press <b>Submit</b> again.");
            return false;
        }
        QStringList equal;
        // Fills the list with accounts that differ in capitals alone. The details name the single
        // match or list them with their number.
        statusAccountStore()->namesEqualIgnoringCase(name, &equal);
        if (!equal.isEmpty()) {
            *title = QStringLiteral("NOTE:  A nearly identical User name is already in use");
            if (equal.size() == 1)
                *details += QStringLiteral("The proposed name differs ONLY in capitalization with this existing User "
                                           "Account name: <b>%1</b><br><br>It is recommended that you do not use "
                                           "this as a name.")
                                .arg(esc(equal.first()));
            else
                *details += QStringLiteral("The proposed name differs ONLY in capitalization with these %1 existing "
                                           "User Account names: <b>%2</b><br><br>It is recommended that you do not "
                                           "use this as a name.")
                                .arg(equal.size())
                                .arg(escList(equal).join(safeJoin));
        }
        // If this list is not empty it replaces the title set above, and the details of both notes
        // are kept with a gap between them.
        QStringList containing;
        statusAccountStore()->namesContaining(name, &containing);
        if (!containing.isEmpty()) {
            *title = QStringLiteral("NOTE:  A nearly identical User name is already in use");
            if (details->size() > 1)
                *details += QStringLiteral("<br><br>");
            if (containing.size() == 1)
                *details += QStringLiteral("The proposed name differs in capitalization and/or is a sub-string with "
                                           "this existing User Account name:<br>&nbsp;<font color=red><b>%1</b></font>"
                                           "<br><br>It is recommended that you <b>do not use this</b> as a name.")
                                .arg(esc(containing.first()));
            else
                *details += QStringLiteral("The proposed name differs in capitalization and/or is a sub-string with "
                                           "these %1 existing User Account names:<br><font color=red><b>%2</b></font>"
                                           "<br><br>It is recommended that you <b>do not use this</b> as a name.")
                                .arg(containing.size())
                                .arg(escList(containing).join(QStringLiteral(", ")));
        }
    }
    const QList<StatusSlotInfo> all = m_statusSlots ? m_statusSlots->statusSlots() : QList<StatusSlotInfo>();
    // Indexed by slot kind, so the order of the texts has to follow the kind numbers of
    // StatusSlotInfo.
    static const char *const kindNames[6] = {"Serial Stream", "Remote-Relay Stream", "PUSH-In Stream",
                                             "PUSH-Out Stream", "RAW TCP/IP Stream", "NEAR Stream"};
    // A slot can be known by its name, its alias or its vName, and a new name must not collide
    // with any of the three.
    auto slotNames = [](const MountPt *mp) { return QStringList{mp->name(), mp->alias(), mp->vName()}; };
    if (checkBases) {
        if (details->size() > 1)
            *details += QStringLiteral("<br><br>");
        // Three passes over the slots, from strict to loose: equal, equal apart from capitals,
        // then containing the new name. Each pass finishes over every slot before the next begins,
        // so an exact match is reported as such even if a loose match comes earlier in the list.
        for (const StatusSlotInfo &s : all) {
            if (s.mountPt && slotNames(s.mountPt).contains(name)) {
                *title = QStringLiteral("ERROR:  This Base Station name is already in use");
                *details += QStringLiteral("Please select another name and press <b>Submit</b> again.");
                return false;
            }
        }
        for (const StatusSlotInfo &s : all) {
            if (s.mountPt && slotNames(s.mountPt).contains(name, Qt::CaseInsensitive)) {
                *title = QStringLiteral("NOTE:  A very similar Base Station name is already in use");
                *details += QStringLiteral("Please select another name and press <b>Submit</b> again.<br>The near "
                                           "match is with: %1")
                                .arg(QString::fromLatin1(kindNames[s.kind]));
                return false;
            }
        }
        // Runs in one direction: an existing "NORTH12" is found for the new name "north", but an
        // existing "NORTH" is not found for the new name "NORTH12".
        QStringList near;
        for (const StatusSlotInfo &s : all) {
            if (!s.mountPt)
                continue;
            for (const QString &n : slotNames(s.mountPt)) {
                if (!n.isEmpty() && n.contains(name, Qt::CaseInsensitive)) {
                    near << QStringLiteral("&nbsp;&nbsp;<b>%1</b> (%2)")
                                .arg(esc(s.mountPt->displayName(false)), QString::fromLatin1(kindNames[s.kind]));
                    // One matching name is enough; going on would list the same slot again for its
                    // alias or vName.
                    break;
                }
            }
        }
        if (!near.isEmpty()) {
            *title = QStringLiteral("NOTE:  This name is very similar to other existing Base Station names");
            *details += QStringLiteral("Please select another name and press <b>Submit</b> again.<br>The nearly "
                                       "matching names are:<br>%1")
                            .arg(near.join(QStringLiteral("<br>")));
            return false;
        }
    }
    if (checkReservations && m_reservations) {
        if (details->size() > 1)
            *details += QStringLiteral("<br><br>");
        // Each reservation falls into at most one list, the strictest that fits. The lists are
        // judged after the loop, so an exact match further down still goes before a similar one.
        QStringList exact, similar, containing;
        for (int i = 0; i < m_reservations->getCount(); ++i) {
            const QString r = m_reservations->reservationAt(i).mountPt;
            if (r == name)
                exact << r;
            else if (r.compare(name, Qt::CaseInsensitive) == 0)
                similar << QStringLiteral("&nbsp;&nbsp;<b>%1</b>").arg(esc(r));
            else if (r.contains(name, Qt::CaseInsensitive))
                containing << QStringLiteral("&nbsp;&nbsp;<b>%1</b>").arg(esc(r));
        }
        if (!exact.isEmpty()) {
            *title = QStringLiteral("ERROR:  This Push-In reservation name is already in use");
            *details += QStringLiteral("Please select another name and press <b>Submit</b> again.");
            return false;
        }
        if (!similar.isEmpty()) {
            *title = QStringLiteral("NOTE:  A very similar Push-In reservation name is already in use");
            *details += QStringLiteral("Please select another name and press <b>Submit</b> again.<br>The near match "
                                       "is with: %1")
                            .arg(similar.join(QStringLiteral("<br>")));
            return false;
        }
        // Display names of live slots are added here, so a caller that checks reservations without
        // checkBases still hears of running stations that contain the name.
        for (const StatusSlotInfo &s : all) {
            if (s.mountPt && s.mountPt->displayName(false).contains(name, Qt::CaseInsensitive))
                containing << QStringLiteral("&nbsp;&nbsp;<b>%1</b>").arg(esc(s.mountPt->displayName(false)));
        }
        if (!containing.isEmpty()) {
            *title = QStringLiteral("NOTE:  This name is very similar to other existing Base Station names");
            *details += QStringLiteral("Please select another name and press <b>Submit</b> again.<br>The nearly "
                                       "matching Reservation names are:<br>%1")
                            .arg(containing.join(QStringLiteral("<br>")));
            return false;
        }
    }
    // Also the result when the name was just noted in the user section, so the caller has to look
    // at the title as well.
    return true;
}

QString TheServer::crossCheckReport(int index, const QString &customerId, const QString &mountPtName,
                                    const QString &user, const QString &email, const QString &phone,
                                    const QString &password, bool adminCaller) const
{
    // The inputs are trimmed once here and used in this form both for the searches and for the
    // heading.
    const QString mp = mountPtName.trimmed();
    const QString u = user.trimmed();
    const QString ph = phone.trimmed();
    const QString pw = password.trimmed();
    QString em = email;
    // An address may come in the form <user@host>; the brackets would keep it from matching the
    // stored contacts.
    em.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    em = em.trimmed();
    QString out = QStringLiteral("Cross check results for <font color=blue><b>%1</b></font> [User:<b>%2</b>, "
                                 "eMail:<b>%3</b>, Ph:<b>%4</b>, CA#:%5]<br>")
                      .arg(esc(mp), esc(u), esc(em), esc(ph), esc(customerId));
    // Without reservations there is nothing to compare with, so the report consists of the
    // heading.
    if (!m_reservations)
        return out;
    // Takes its list by value because it escapes and sorts the entries, while the caller still
    // needs the original for the count.
    auto listText = [](QStringList l) {
        // The realm line comes marked up and escaped from the reservations.
        for (QString &s : l) {
            if (!s.startsWith(QLatin1String("-- The Owning Customer Realm is: ")))
                s = s.toHtmlEscaped();
        }
        std::sort(l.begin(), l.end());
        QString joined = l.join(QStringLiteral(", "));
        // A long list is broken into several lines. Ten plain names have nine commas and get
        // breaks; nine names have eight and stay on one line.
        if (joined.count(QLatin1Char(',')) > 8)
            joined = insertEveryNth(joined, QStringLiteral(","), QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;"), 8);
        return joined;
    };
    const QStringList similar = m_reservations->namesSharingNameParts(mp, index);
    out += similar.isEmpty() ? QStringLiteral("&nbsp;&nbsp;No similar <b>mountPt</b> names were found.<br>")
                             : QStringLiteral("&nbsp;&nbsp;The following <b>%L1</b> similar <b>mountPt Names</b> were "
                                              "found:<br>&nbsp;&nbsp;&nbsp;&nbsp;%2<br>")
                                   .arg(similar.size())
                                   .arg(listText(similar));
    const QStringList owners = m_reservations->ownerRealmLines(u, customerId, index);
    out += owners.isEmpty() ? QStringLiteral("&nbsp;&nbsp;No similar <b>Owner / User Names</b> were found.<br>")
                            : QStringLiteral("&nbsp;&nbsp;The following <b>%L1</b> entries with similar <b>Owner / "
                                             "User Names</b>:<br>&nbsp;&nbsp;&nbsp;&nbsp;%2<br>")
                                  .arg(owners.size())
                                  .arg(listText(owners));
    // An empty id and "CA000000" stand for no owner. Searching for them would list every unowned
    // reservation as if one customer had them.
    const QStringList owned = (customerId.isEmpty() || customerId == QLatin1String("CA000000"))
        ? QStringList()
        : m_reservations->namesWithOwnerPrefix(customerId, index);
    if (!owned.isEmpty())
        out += QStringLiteral("&nbsp;&nbsp;The following <b>%L1</b> entries are also <b>Owned</b> by this customer "
                              "account:<br>&nbsp;&nbsp;&nbsp;&nbsp;%2<br>")
                   .arg(owned.size())
                   .arg(listText(owned));
    // Filled by the next call along with the list: the names with the same address are returned,
    // and the number that share the domain comes back through the pointer.
    int domainCount = 0;
    QStringList mails = m_reservations->namesWithContact(em, index, &domainCount);
    if (mails.isEmpty()) {
        out += QStringLiteral("&nbsp;&nbsp;No similar <b>User eMails</b> were found.<br>");
    } else {
        QString text = listText(mails);
        // The joined text is taken apart again because the marks can be turned into bold markup
        // after escaping; markup added earlier would have been escaped with the rest.
        QStringList parts = text.split(QStringLiteral(", "));
        for (QString &p : parts) {
            // Entries whose owner text holds the address with the same
            // capitalisation come marked with "##".
            if (p.endsWith(QLatin1String("##")))
                p = QStringLiteral("<b>") + p.left(p.size() - 2) + QStringLiteral("</b>");
        }
        out += QStringLiteral("&nbsp;&nbsp;The following <b>%L1</b> entries using the same <b>User eMail</b> were "
                              "found:<br>&nbsp;&nbsp;&nbsp;&nbsp;%2<br>")
                   .arg(mails.size())
                   .arg(parts.join(QStringLiteral(", ")));
    }
    if (domainCount > 0)
        out += QStringLiteral("&nbsp;&nbsp;There are <b>%L1</b> other entries with the same email domain.<br>")
                   .arg(domainCount);
    // The search is for a part of the contact text, so it is skipped for an empty phone, which
    // would be contained in every contact.
    const QStringList phones = ph.isEmpty() ? QStringList() : m_reservations->namesWithContactContaining(ph, index);
    out += phones.isEmpty() ? QStringLiteral("&nbsp;&nbsp;No similar <b>User Phone</b> numbers were found.<br>")
                            : QStringLiteral("&nbsp;&nbsp;The following <b>%L1</b> entries with similar <b>User "
                                             "Phone</b> numbers:<br>&nbsp;&nbsp;&nbsp;&nbsp;%2<br>")
                                  .arg(phones.size())
                                  .arg(listText(phones));
    // Probing other owners' passwords by substring is for the operator and
    // admin sessions only; the section names reservations, never passwords.
    if (adminCaller) {
        const QStringList pws = pw.isEmpty() ? QStringList() : m_reservations->namesWithPasswordLike(pw, mp, index);
        out += pws.isEmpty() ? QStringLiteral("&nbsp;&nbsp;No similar <b>Reservation Passwords</b> were found.<br>")
                             : QStringLiteral("&nbsp;&nbsp;The following <b>%L1</b> entries had somewhat similar "
                                              "<b>Passwords</b>:<br>&nbsp;&nbsp;&nbsp;&nbsp;%2<br>")
                                   .arg(pws.size())
                                   .arg(listText(pws));
    }
    return out;
}

// On success the index is -1 for the administrator and otherwise the position in the customer
// list, the same numbering that findLoginIndex() and the login checks take. On failure the index
// is left untouched, so it must not be read then.
bool TheServer::findCustomerByEmail(const QString &email, int *index) const
{
    if (email.isEmpty() || !index)
        return false;
    if (email.compare(m_adminEmail, Qt::CaseInsensitive) == 0) {
        *index = -1;
        return true;
    }
    if (!m_webLogins)
        return false;
    for (int i = 0; i < m_webLogins->customerCount(); ++i) {
        WebCustomerLogin c;
        // customerAt() may refuse a position, and such a record is passed over. The first customer
        // with the address wins.
        if (m_webLogins->customerAt(i, &c) && c.primaryEmail.compare(email, Qt::CaseInsensitive) == 0) {
            *index = i;
            return true;
        }
    }
    return false;
}

// Translates a realm text into the customer index of the login checks: -1 for the administrator,
// which an empty realm also means, 0 and up for a customer, and -2 for unknown. findLoginIndex()
// turns -2 away, so it must stay apart from -1.
int TheServer::realmIndex(const QString &realm) const
{
    if (realm.isEmpty())
        return -1;
    if (m_webLogins) {
        // Customers are searched before the reserved words, so a customer whose display name is
        // one of those words is found as a customer.
        for (int i = 0; i < m_webLogins->customerCount(); ++i) {
            WebCustomerLogin c;
            if (m_webLogins->customerAt(i, &c) && c.displayName.compare(realm, Qt::CaseInsensitive) == 0)
                return i;
        }
    }
    for (const char *reserved : {"admin", "administrator", "caster admin"}) {
        if (realm.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
            return -1;
    }
    return -2;
}

// Pick lists ------------------------------------------------------------------------

namespace {
// The common filter of the pick lists. Records without a mount point are dropped, so callers can
// use it without a test. Raw TCP slots need a connected source as well, so the raw TCP lists and
// connectedRawTcpCount() show just those.
QList<StatusSlotInfo> slotsOfKind(const StatusSlots *view, int kind)
{
    QList<StatusSlotInfo> out;
    if (!view)
        return out;
    for (const StatusSlotInfo &s : view->statusSlots()) {
        if (s.kind == kind && s.mountPt && (kind != StatusSlotInfo::RawTcp || s.sourceConnected))
            out << s;
    }
    return out;
}

// A push-in with a second name shows both: name NORTH and alias N1 give "NORTH [as N1]".
// collectMountPtNames() compares this text with the reservation entries, so the two formats have
// to agree.
QString pushInEntry(const StatusSlotInfo &s, bool arrow)
{
    QString entry = s.hasAltName ? QStringLiteral("%1 [as %2]").arg(s.mountPt->name(), s.mountPt->alias())
                                 : s.mountPt->displayName(false);
    if (arrow)
        entry += QLatin1Char(' ') + s.mountPt->directionArrow();
    return entry;
}
} // namespace

QStringList TheServer::relayStreamNames(bool arrow) const
{
    QStringList out;
    for (const StatusSlotInfo &s : slotsOfKind(m_statusSlots, StatusSlotInfo::Relay))
        out << withArrow(s.mountPt, arrow);
    return out;
}

QStringList TheServer::serialStreamNames(bool arrow) const
{
    QStringList out;
    for (const StatusSlotInfo &s : slotsOfKind(m_statusSlots, StatusSlotInfo::Serial))
        out << withArrow(s.mountPt, arrow);
    return out;
}

QStringList TheServer::pushInStreamNames(bool arrow) const
{
    QStringList out;
    for (const StatusSlotInfo &s : slotsOfKind(m_statusSlots, StatusSlotInfo::PushIn))
        out << pushInEntry(s, arrow);
    return out;
}

// A push-out is listed under its target name, since that is what it is called on the receiving
// caster; the arrow still comes from its mount point.
QStringList TheServer::pushOutStreamNames(bool arrow) const
{
    QStringList out;
    for (const StatusSlotInfo &s : slotsOfKind(m_statusSlots, StatusSlotInfo::PushOut))
        out << (arrow ? s.targetName + QLatin1Char(' ') + s.mountPt->directionArrow() : s.targetName);
    return out;
}

QStringList TheServer::rawTcpStreamNames(bool arrow) const
{
    QStringList out;
    for (const StatusSlotInfo &s : slotsOfKind(m_statusSlots, StatusSlotInfo::RawTcp))
        out << withArrow(s.mountPt, arrow);
    return out;
}

QStringList TheServer::nearStreamNames(bool arrow) const
{
    QStringList out;
    for (const StatusSlotInfo &s : slotsOfKind(m_statusSlots, StatusSlotInfo::Near))
        out << withArrow(s.mountPt, arrow);
    return out;
}

// Uses the same filter and order as serialStreamNames(), so entry i of both lists belongs to the
// same slot as long as the slots do not change between the two calls. The other account lists pair
// with their name lists in the same way.
QStringList TheServer::serialAccountNames() const
{
    QStringList out;
    for (const StatusSlotInfo &s : slotsOfKind(m_statusSlots, StatusSlotInfo::Serial))
        out << s.mountPt->accountName();
    return out;
}

QStringList TheServer::relayAccountNames() const
{
    QStringList out;
    for (const StatusSlotInfo &s : slotsOfKind(m_statusSlots, StatusSlotInfo::Relay))
        out << s.mountPt->accountName();
    return out;
}

QStringList TheServer::rawTcpAccountNames() const
{
    QStringList out;
    for (const StatusSlotInfo &s : slotsOfKind(m_statusSlots, StatusSlotInfo::RawTcp))
        out << s.mountPt->accountName();
    return out;
}

QStringList TheServer::nearAccountNames() const
{
    QStringList out;
    for (const StatusSlotInfo &s : slotsOfKind(m_statusSlots, StatusSlotInfo::Near))
        out << s.mountPt->accountName();
    return out;
}

// Produces three parallel lists for a picker: the shown text, a description and a base number.
// Slots and reservations are first gathered as triples, sorted once, and then split into the three
// outputs. The results are appended, so the caller passes empty lists unless it wants to add to
// them.
void TheServer::collectMountPtNames(QStringList *picks, QStringList *details, QStringList *bases, bool withPushOut,
                                    bool withReservations, bool withNear) const
{
    if (!picks || !details || !bases)
        return;
    // Paired with the setBusy(false) at the end. A return added in between would leave the desktop
    // busy.
    if (m_desktop)
        m_desktop->setBusy(true);
    struct Triple
    {
        QString pick, detail, base;
    };
    QVector<Triple> streams;
    // Name and base number joined by a colon. The name part is cut off again at the end; the part
    // after the colon also decides between equal picks in the sort.
    auto baseOf = [](const MountPt *mp) {
        return QStringLiteral("%1:%2").arg(mp->displayName(false), mp->baseNumberText());
    };
    const int order[] = {StatusSlotInfo::Serial, StatusSlotInfo::Relay, StatusSlotInfo::PushIn,
                         StatusSlotInfo::PushOut, StatusSlotInfo::RawTcp, StatusSlotInfo::Near};
    // Remembers the texts of the live push-ins so that their reservations can be taken out below.
    QStringList pushInPicks;
    for (int kind : order) {
        if ((kind == StatusSlotInfo::PushOut && !withPushOut) || (kind == StatusSlotInfo::Near && !withNear))
            continue;
        for (const StatusSlotInfo &s : slotsOfKind(m_statusSlots, kind)) {
            Triple t;
            if (kind == StatusSlotInfo::PushIn) {
                t.pick = pushInEntry(s, true);
                pushInPicks << t.pick;
            } else if (kind == StatusSlotInfo::PushOut) {
                t.pick = s.targetName + QLatin1Char(' ') + s.mountPt->directionArrow();
            } else {
                t.pick = withArrow(s.mountPt, true);
            }
            t.detail = s.summaryLine;
            // A push-out shows the base number of its target, matching the target name in its pick
            // text.
            t.base = kind == StatusSlotInfo::PushOut ? QStringLiteral("%1:%2").arg(s.targetName, s.targetBaseText)
                                                     : baseOf(s.mountPt);
            streams << t;
        }
    }
    if (withReservations && m_reservations) {
        const QStringList names = m_reservations->nameList(true, true, true);
        QVector<Triple> reserved;
        // Bounded by both sizes, since the names come from one call and the records from another,
        // and index i has to exist in each.
        for (int i = 0; i < names.size() && i < m_reservations->getCount(); ++i) {
            const QString name = m_reservations->reservationAt(i).mountPt;
            Triple t;
            t.pick = names.at(i);
            t.detail = QStringLiteral("%1:<nobr><b>%2</b>, is an </nobr><br><nobr>Inactive Push&#8209;In "
                                      "Reservation</nobr>")
                           .arg(esc(name), htmlNoBreak(esc(name), false));
            t.base = QStringLiteral("%1:%2").arg(name, m_reservations->baseNumberTextAt(i));
            reserved << t;
        }
        // A reservation whose station is connected is already listed as a live push-in. One
        // reservation is taken out per live entry, matched by the exact pick text, arrow included.
        for (const QString &pick : qAsConst(pushInPicks)) {
            for (int i = 0; i < reserved.size(); ++i) {
                if (reserved.at(i).pick == pick) {
                    reserved.remove(i);
                    break;
                }
            }
        }
        streams += reserved;
    }
    // One list of triples sorted together, so that entry i of the three
    // results always describes the same stream.
    std::stable_sort(streams.begin(), streams.end(), [](const Triple &a, const Triple &b) {
        // Picks are compared without regard to case. Equal picks are ordered by the base number as
        // text, so "10" comes before "9".
        const int c = a.pick.compare(b.pick, Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
        return a.base.mid(a.base.indexOf(QLatin1Char(':')) + 1) < b.base.mid(b.base.indexOf(QLatin1Char(':')) + 1);
    });
    for (const Triple &t : qAsConst(streams)) {
        picks->append(t.pick);
        QString detail = t.detail;
        // The detail has the form "NAME:<nobr>...". The first colon becomes a blank, and then
        // everything before the first <nobr> is cut, so the name is not repeated beside the pick
        // text. A detail without that tag is kept whole.
        const int colon = detail.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            detail.replace(colon, 1, QLatin1Char(' '));
        const int nobr = detail.indexOf(QLatin1String("<nobr>"));
        if (nobr >= 0)
            detail = detail.mid(nobr).trimmed();
        details->append(detail);
        const int baseColon = t.base.indexOf(QLatin1Char(':'));
        // "NORTH:12" gives "12".
        bases->append(baseColon >= 0 ? t.base.mid(baseColon + 1) : t.base);
    }
    if (m_desktop)
        m_desktop->setBusy(false);
}

// Web login checks ---------------------------------------------------------------------
//
// Every check is refused while the web interface is off; customers need the
// customer switch and their access switch, staff their active flag and access
// switch (admin staff also the admin staff switch); an empty stored password
// never opens an account.

bool TheServer::findLoginIndex(const QString &email, int customerIndex, int *staffIndex) const
{
    // Finds who an address belongs to within one realm. The customer index comes from realmIndex()
    // or findCustomerByEmail(). The result goes into staffIndex: -1 for the main account, 0 and up
    // for a staff member, -2 for nobody. A customer index of -2 is refused before staffIndex is
    // written.
    if (customerIndex == -2 || !staffIndex)
        return false;
    if (customerIndex == -1) {
        // The test for an empty administrator address keeps an empty input from matching an
        // address that was not set.
        if (email.compare(m_adminEmail, Qt::CaseInsensitive) == 0 && !m_adminEmail.isEmpty()) {
            *staffIndex = -1;
            return true;
        }
        const QList<WebStaffLogin> staff = m_webLogins ? m_webLogins->adminStaffList() : QList<WebStaffLogin>();
        // Empty staff records are skipped but keep their place, so the index found here is valid
        // for the same list in checkAdminWebLogin().
        for (int i = 0; i < staff.size(); ++i) {
            if (!staff.at(i).isEmpty() && staff.at(i).loginEmail.compare(email, Qt::CaseInsensitive) == 0) {
                *staffIndex = i;
                return true;
            }
        }
        *staffIndex = -2;
        return false;
    }
    WebCustomerLogin c;
    if (!m_webLogins || !m_webLogins->customerAt(customerIndex, &c)) {
        *staffIndex = -2;
        return false;
    }
    if (c.primaryEmail.compare(email, Qt::CaseInsensitive) == 0) {
        *staffIndex = -1;
        return true;
    }
    for (int i = 0; i < c.staff.size(); ++i) {
        if (!c.staff.at(i).isEmpty() && c.staff.at(i).loginEmail.compare(email, Qt::CaseInsensitive) == 0) {
            *staffIndex = i;
            return true;
        }
    }
    *staffIndex = -2;
    return false;
}

namespace {
bool passwordMatches(const QString &stored, const QString &given)
{
    // Compared exactly, capitals included.
    return !stored.isEmpty() && stored == given;
}
} // namespace

bool TheServer::checkAdminWebLogin(const QString &email, const QString &password, int customerIndex,
                                   int *staffIndex, bool *readOnly, bool *reports) const
{
    // Works in three steps: find the account, collect its two passwords with their switches, then
    // compare. Both flags start as false and are set again on a match. The output staffIndex tells
    // the caller which account was found, and it can be filled even when the password does not
    // fit.
    if (email.isEmpty() || password.isEmpty() || !staffIndex || !readOnly || !reports)
        return false;
    *readOnly = false;
    *reports = false;
    if (!m_webApiState)
        return false;
    if (!findLoginIndex(email, customerIndex, staffIndex))
        return false;
    QString rw, ro;
    // The switches and the reports flag start as true because the administrator account has none
    // of its own; the other accounts overwrite what applies to them.
    bool rwAllowed = true, roAllowed = true, customerReports = true;
    if (customerIndex == -1) {
        if (*staffIndex == -1) {
            rw = m_adminRWPassword;
            ro = m_adminROPassword;
        } else {
            const QList<WebStaffLogin> staff = m_webLogins ? m_webLogins->adminStaffList() : QList<WebStaffLogin>();
            // The staff list is fetched again after findLoginIndex(), so the index is checked
            // against this copy before use.
            if (*staffIndex >= staff.size() || !m_allowAdminStaffUse)
                return false;
            const WebStaffLogin &s = staff.at(*staffIndex);
            if (s.isEmpty() || !s.active)
                return false;
            rw = s.rwPassword;
            ro = s.roPassword;
            rwAllowed = s.rwOn;
            roAllowed = s.roOn;
        }
    } else {
        WebCustomerLogin c;
        // The customer switch closes the customer and all of the customer's staff at once.
        if (!m_allowCustUse || !m_webLogins || !m_webLogins->customerAt(customerIndex, &c))
            return false;
        customerReports = c.reports;
        if (*staffIndex == -1) {
            rw = c.rwPassword;
            ro = c.roPassword;
            rwAllowed = c.rwOn;
            roAllowed = c.roOn;
        } else {
            if (*staffIndex >= c.staff.size())
                return false;
            const WebStaffLogin &s = c.staff.at(*staffIndex);
            if (s.isEmpty() || !s.active)
                return false;
            rw = s.rwPassword;
            ro = s.roPassword;
            // A staff member has a kind of access when both the member's and the customer's switch
            // are on. Turning it off for the customer takes it from the staff too, without
            // changing their records.
            rwAllowed = c.rwOn && s.rwOn;
            roAllowed = c.roOn && s.roOn;
        }
    }
    // The read-write password is tried first, so if both are the same text the login gets write
    // access. checkCustomerWebLogin() tries them the other way round.
    if (rwAllowed && passwordMatches(rw, password)) {
        *readOnly = false;
        *reports = customerReports;
        return true;
    }
    if (roAllowed && passwordMatches(ro, password)) {
        *readOnly = true;
        *reports = customerReports;
        return true;
    }
    return false;
}

// Checks a login whose account is already known by index, where checkAdminWebLogin() has to search
// for it. The address must still belong to that account, so an index from an older list does not
// open someone else's. There is no administrator case: a negative customer index is refused.
bool TheServer::checkCustomerWebLogin(const QString &email, const QString &password, int customerIndex,
                                      int staffIndex, bool *readOnly, bool *reports) const
{
    if (email.isEmpty() || password.isEmpty() || !readOnly || !reports)
        return false;
    *readOnly = true;
    *reports = false;
    if (!m_webApiState || !m_allowCustUse)
        return false;
    WebCustomerLogin c;
    if (customerIndex < 0 || !m_webLogins || !m_webLogins->customerAt(customerIndex, &c))
        return false;
    // Here -1 is the customer's main account; 0 and up count the staff.
    if (staffIndex == -1) {
        if (c.primaryEmail.compare(email, Qt::CaseInsensitive) != 0)
            return false;
        *reports = c.reports;
        // Read-only is tried first, so a text stored for both kinds of access gives the lesser
        // one.
        if (c.roOn && passwordMatches(c.roPassword, password)) {
            *readOnly = true;
            return true;
        }
        if (c.rwOn && passwordMatches(c.rwPassword, password)) {
            *readOnly = false;
            return true;
        }
        return false;
    }
    // Covers -2, the "nobody" result of findLoginIndex(), as well as an index past the end of the
    // staff list.
    if (c.staff.isEmpty() || staffIndex < 0 || staffIndex >= c.staff.size())
        return false;
    const WebStaffLogin &s = c.staff.at(staffIndex);
    if (s.loginEmail.compare(email, Qt::CaseInsensitive) != 0 || !s.active)
        return false;
    *reports = c.reports;
    if (c.roOn && s.roOn && passwordMatches(s.roPassword, password)) {
        *readOnly = true;
        return true;
    }
    if (c.rwOn && s.rwOn && passwordMatches(s.rwPassword, password)) {
        *readOnly = false;
        return true;
    }
    return false;
}

// Nearby stations, owner labels, LAN devices ------------------------------------------

QStringList TheServer::nearbyBaseNames(const LLH *position, int radiusKm, bool nearFlag, bool includeIdle,
                                       const QStringList &names) const
{
    // Has two modes. With nearFlag the result is the station pool of the one named NEAR slot.
    // Without it the slots are searched by distance, and names is then a list of stations to leave
    // out. The position must be given in both modes.
    QStringList out;
    if (!position)
        return out;
    // An unset position cannot give a distance, so every station that passes the other tests is
    // returned.
    const bool noPosition = isNoPosition(*position);
    const QList<StatusSlotInfo> all = m_statusSlots ? m_statusSlots->statusSlots() : QList<StatusSlotInfo>();
    if (nearFlag) {
        if (names.size() != 1)
            return out;
        for (const StatusSlotInfo &s : all) {
            if (s.kind == StatusSlotInfo::Near && s.mountPt && s.mountPt->name() == names.first()
                && s.mountPt->type() == MountPtType::Near)
                out += s.usedPoolNames;
        }
        return out;
    }
    for (const StatusSlotInfo &s : all) {
        if (s.kind == StatusSlotInfo::PushOut || !s.mountPt)
            continue;
        const QString display = s.mountPt->displayName(false);
        if (display.isEmpty())
            continue;
        // The station has to be in the caster table in one of its two forms; the second lookup is
        // made when the first finds nothing. Without a table this test is skipped.
        if (m_casterTable) {
            MountPt *entry = m_casterTable->findMountPt(display, true);
            if (!entry)
                entry = m_casterTable->findMountPt(display, false);
            if (!entry)
                continue;
        }
        if (!s.flowing && !includeIdle)
            continue;
        if (isNoPosition(s.station))
            continue;
        // Testing the result as well keeps a name from being listed twice when two slots share it.
        if (names.contains(display) || out.contains(display))
            continue;
        if (noPosition) {
            out << display;
            continue;
        }
        const double metres = vincentyDistance(position->latitude, position->longitude, s.station.latitude,
                                               s.station.longitude);
        // Converting a NaN to an integer is undefined in C++, so the station is dropped before the
        // cast below.
        if (std::isnan(metres))
            continue;
        // The fraction of a kilometre is cut off, so with a radius of 50 a station at 50,999 m is
        // still in and one at 51,000 m is out.
        if (qint64(metres / 1000.0) <= radiusKm)
            out << display;
    }
    return out;
}

// Returns exactly one label per entry, with an empty one for an entry without a blank, so the
// caller can pair both lists by index.
QStringList TheServer::ownerLabels(const QStringList &accountNames)
{
    QStringList out;
    for (const QString &entry : accountNames) {
        const int blank = entry.indexOf(QLatin1Char(' '));
        if (blank < 0) {
            out << QString();
            continue;
        }
        const QString id = entry.left(blank).trimmed();
        const QString name = entry.mid(blank + 1).trimmed();
        // An owner id is "CA" plus six more characters. "CA000012 North Farm" gives "Owner: North
        // Farm [CA000012]", while any other first word gives "UNASSIGNED" with the rest in
        // brackets.
        if (id.startsWith(QLatin1String("CA")) && id.size() == 8)
            out << QStringLiteral("Owner: %1 [%2]").arg(name, id);
        else if (!name.isEmpty())
            out << QStringLiteral("UNASSIGNED [%1]").arg(name);
        else
            out << QStringLiteral("UNASSIGNED");
    }
    return out;
}

// The kernel's neighbour table instead of a child process: no wait, and the
// permanent and incomplete entries are left out.
QStringList TheServer::arpNeighbours(QStringList *ips) const
{
    // Returns the hardware addresses and, if asked, appends the matching IP addresses in the same
    // order. A table that cannot be opened gives an empty list and no message.
    QFile file(m_arpTablePath);
    QStringList kept;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
        for (const QString &raw : lines) {
            const QString line = raw.simplified();
            // The heading line of the table starts with a letter and is skipped here, as are blank
            // lines.
            if (line.isEmpty() || !line.at(0).isDigit())
                continue;
            // IP address, HW type, flags, HW address, mask, device
            const QStringList f = line.split(QLatin1Char(' '));
            if (f.size() < 4)
                continue;
            bool ok = false;
            // The flags are hexadecimal, such as 0x2 for a complete entry, and base 16 accepts the
            // 0x in front. A value of 0x6 has the permanent bit set and is left out.
            const uint flags = f.at(2).toUInt(&ok, 16);
            if (!ok || flags == 0 || (flags & 0x04) != 0) // incomplete or ATF_PERM
                continue;
            const QString mac = f.at(3).toUpper().replace(QLatin1Char('-'), QLatin1Char(':'));
            if (mac == QLatin1String("00:00:00:00:00:00"))
                continue;
            kept << f.at(0) + QLatin1Char(' ') + mac;
        }
    }
    std::sort(kept.begin(), kept.end());
    QStringList macs;
    for (const QString &k : qAsConst(kept)) {
        const int blank = k.indexOf(QLatin1Char(' '));
        if (ips)
            ips->append(k.left(blank));
        macs << k.mid(blank + 1);
    }
    return macs;
}

// Replaces macs but appends to ips, and then dresses up every text in ips. The caller therefore
// has to pass an empty ips, or older entries would be wrapped too and the lists would no longer
// match by index.
void TheServer::arpDeviceLists(QStringList *macs, QStringList *ips) const
{
    if (!macs || !ips)
        return;
    *macs = arpNeighbours(ips);
    for (QString &ip : *ips)
        ip = QStringLiteral("From IP: <b>") + padIpText(ip) + QStringLiteral("</b>");
}

// Server reports ---------------------------------------------------------------------------

QString TheServer::updateListenerLabel(int a) const
{
    // The label for one listener. Its inbound number counts the push-ins that arrived through this
    // listener. Connected raw TCP sources with data flowing are counted for listener 0, because
    // they do not belong to a caster listener.
    int sources = 0;
    const QList<StatusSlotInfo> all = m_statusSlots ? m_statusSlots->statusSlots() : QList<StatusSlotInfo>();
    for (const StatusSlotInfo &s : all) {
        if (s.kind == StatusSlotInfo::PushIn && s.mountPt && s.mountPt->instance() == a)
            ++sources;
        if (a == 0 && s.kind == StatusSlotInfo::RawTcp && s.sourceConnected && s.flowing)
            ++sources;
    }
    // The number in brackets is shown from 1 upwards; an idle listener shows the byte count alone.
    const QString sourcesPart = sources >= 1 ? QStringLiteral(" (%1)").arg(sources) : QString();
    const int clients = m_clientRegistry->clientCount(a);
    const QString clientsPart = clients >= 1 ? QStringLiteral(" (%1)").arg(clients) : QString();
    const bool listening = isCasterListening(a);
    const qint64 entries = m_casterTable ? m_casterTable->listedEntryCount(a) : 0;
    const QString requests = m_casterTable ? m_casterTable->listenerConnectionsText(a) : QStringLiteral("0");
    return QStringLiteral("<font color=%1 size=5><b>%2</b></font>, <br><nobr>At: <b>%3</b></nobr><br><nobr>Inbound: "
                          "<b>%4</b>%5</nobr><br><nobr>Sent Out: <b>%6</b>%7</nobr><br><nobr>Serving: <b>%L8</b> "
                          "mountPts</nobr><br><nobr>Connections: <b>%L9</b></nobr><br>")
        .arg(listening ? QStringLiteral("blue") : QStringLiteral("red"),
             listening ? QStringLiteral("Listening") : QStringLiteral("Offline"), esc(m_casterListeners->listenerAddressText(a)),
             bytesText(const_cast<TheServer *>(this)->bytesReceived(a)), sourcesPart, bytesText(m_clientRegistry->bytesSent(a)),
             clientsPart)
        .arg(entries)
        .arg(requests);
}

// Rebuilds the add list at most every 5 seconds and returns its size. A call in between, or during
// shutdown, reports the size of the list as it stands. A rebuild at 10,000 ms makes a call at
// 14,999 ms reuse the list and one at 15,000 ms build it again.
int TheServer::updatePFATaddDetails()
{
    if (m_quitting)
        return zideAddList().size();
    if (m_verbose)
        log(QStringLiteral("In TheServer::updatePFATaddDetails()"), 6);
    const qint64 now = nowMs();
    if (m_lastPfatRebuildMs >= 0 && now - m_lastPfatRebuildMs < 5000)
        return zideAddList().size();
    // Set before the rebuild; a negative value means that none has been done yet, so the first
    // call always builds.
    m_lastPfatRebuildMs = now;
    listZideAddEntries();
    if (m_verbose)
        log(dumpZideAddList(), 6);
    return zideAddList().size();
}

// The one builder of the ZIDE add list: the relay, PUSH-In, serial and raw TCP
// slots (raw TCP only with a connected source), in that order, then the
// processors the server made itself whose record no slot listed.
void TheServer::listZideAddEntries()
{
    // Emptied first, so the entries always reflect the present slots and are not added to those of
    // the last run.
    zideAddList().resize(0);
    // Makes one entry per source name. Blank names are skipped, so a stray separator in a stored
    // list does no harm.
    auto add = [this](MountPt *target, const QString &targetName, const QStringList &names) {
        for (const QString &name : names) {
            const QString source = name.trimmed();
            if (source.isEmpty())
                continue;
            ZideAddEntry e;
            e.sourceName = source;
            e.targetName = targetName;
            e.target = target;
            zideAddList().append(e);
        }
    };
    const struct
    {
        int kind;
        const char *tag;
    } order[] = {{StatusSlotInfo::Relay, "rr"},
                 {StatusSlotInfo::PushIn, "pi"},
                 {StatusSlotInfo::Serial, "ss"},
                 {StatusSlotInfo::RawTcp, "raw"}};
    QList<const MountPt *> listed;
    for (const auto &k : order) {
        const QList<StatusSlotInfo> kindSlots = slotsOfKind(m_statusSlots, k.kind);
        for (int i = 0; i < kindSlots.size(); ++i) {
            const StatusSlotInfo &s = kindSlots.at(i);
            if (!s.mountPt || (k.kind == StatusSlotInfo::RawTcp && !s.sourceConnected))
                continue;
            // Noted before the test of zideAddActive, so a slot with the function turned off is
            // also kept out of the second pass over the processors.
            listed << s.mountPt.data();
            if (m_verbose)
                log(QStringLiteral("In updatePFATaddDetails(%1), %2 [#%3] %4 %5")
                        .arg(QLatin1String(k.tag))
                        .arg(i)
                        .arg(esc(s.mountPt->alias()), esc(s.mountPt->name()), esc(s.mountPt->slotLabel())),
                    6);
            if (s.zideAddActive)
                add(s.mountPt.data(), s.mountPt->displayName(false), s.zideAddNames);
        }
    }
    // Takes the processors that have no slot of their own. A processor whose mount point a slot
    // already supplied would otherwise be entered twice.
    for (ProcessStream *stream : knownStreams()) {
        MountPt *mp = stream->getMountPt();
        if (!mp || listed.contains(mp) || !stream->isZideAddActive())
            continue;
        add(mp, stream->getMountPtName(), stream->getZideAddList());
    }
}

QString TheServer::dumpZideAddList() const
{
    if (zideAddList().isEmpty())
        return QStringLiteral("The zideAddList() is empty.");
    QString out = QStringLiteral("######################<br>The zideAddList() for all slots contains %1 entries:<br>")
                      .arg(zideAddList().size());
    for (int i = 0; i < zideAddList().size(); ++i)
        out += QStringLiteral("&nbsp;&nbsp;&nbsp;Index%1,&nbsp;Slot:<b>%2</b> will get <b>%3</b> added to it.<br>")
                   .arg(i)
                   .arg(esc(zideAddList().at(i).targetName), esc(zideAddList().at(i).sourceName));
    return out + QStringLiteral("######################");
}

QByteArray TheServer::faviconReply()
{
    // The lambda runs once, at the first request, and later replies reuse the bytes. The resource
    // has to be registered before the image is read from it. An image that cannot be loaded leaves
    // the data empty, and the reply then carries a length of 0.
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

// Without a desktop object nothing can be opened; that case is logged in the same way as a failed
// attempt and returns false.
bool TheServer::openLocalFile(const QString &path) const
{
    bool opened = false;
    if (m_desktop)
        opened = m_desktop->openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        log(QStringLiteral("<font color=red><b>Error Note:</b></font> Very odd. Failed to open the file at:<br>"
                           "&nbsp;&nbsp;%1 <br>Is there an application registered to open this file type?")
                .arg(esc(path)),
            4);
    return opened;
}

bool TheServer::openTempMapFile(const QString &html) const
{
    QTemporaryFile file(m_dataFilePath + QStringLiteral("/TempMapFile_XXXXXXXX.html"));
    // The file must outlive this function, because the viewer reads it after the return; with
    // automatic removal it would be deleted as soon as the object goes out of scope. Nothing here
    // deletes it later.
    file.setAutoRemove(false);
    if (!file.open())
        return false;
    file.write(html.toUtf8());
    // Closing writes out the buffered text before the viewer is started on the file.
    file.close();
    return openLocalFile(file.fileName());
}

// Time restriction review --------------------------------------------------------------------

bool TheServer::reviewTimeRestrictedUsers(QString *report)
{
    // Sorts the accounts by the time they have left, mails the owners of those that are about to
    // expire, and builds the report. The run number grows with each call and is shown in the text.
    ++m_timeReviewRuns;
    const QDateTime now = m_clock->nowUtc();
    // Without a store the count is 0 and the loop below does not run, which is why its body can
    // use the store without a test.
    const int count = statusAccountStore() ? statusAccountStore()->getUserCount() : 0;
    QString out = QStringLiteral("Reviewing  %L1 User Accounts for any with expiring time restrictions. [%2 run at %3 "
                                 "(local)]")
                      .arg(count)
                      .arg(ordinalText(m_timeReviewRuns), now.toLocalTime().toString(QStringLiteral("ddd 'at' hh:mm ap")));
    // What a table line needs, kept as values, so the report can be put together after the loop
    // without asking the store again.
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
        const QString name = statusAccountStore()->getUserNameAt(i);
        if (!statusAccountStore()->hasEndTimeRestriction(i)) {
            noRestriction << name;
            continue;
        }
        const QDateTime end = statusAccountStore()->endTimeAt(i);
        // Negative once the end time has passed.
        const qint64 seconds = now.secsTo(end);
        // The division drops the fraction: 29 hours and 59 minutes count as 29 and still fall into
        // the day group.
        const int hours = int(seconds / 3600);
        const QString owner = statusAccountStore()->getOwnerAt(i);
        // An owner that names no customer record cannot be mailed either:
        // the account is listed with those that have no owner.
        CustomerDirectory *directory = m_customers ? m_customers : customers();
        if (owner == QLatin1String("CA000000") || !directory || !directory->findCustomer(owner, nullptr)) {
            noOwner << Row{name, hours, false};
            continue;
        }
        if (m_verbose)
            log(QStringLiteral("### Index: %1 User Account: <b>%2</b>, Time to go: %3 %L4 sec, %5 hours, %6, Last "
                               "Connect Time: %7")
                    .arg(i)
                    .arg(esc(name),
                         seconds < 0 ? QStringLiteral("<font color=red><b>Minus<b></font>") : QString())
                    .arg(seconds)
                    .arg(hours)
                    .arg(end.toString(QStringLiteral("dddd MMMM dd yyyy 'at' hh:mm A t")),
                         shortDurationText(int(qBound<qint64>(INT_MIN, seconds, INT_MAX)))),
                4);
        // Sends at most one notice per account and run. The conditions go from left to right: the
        // option must be on, then the store marks the account, and the mail goes out when that
        // mark succeeds. A mail that fails is not counted, and its mark is not taken back here.
        auto mail = [&](bool option, bool (UserAccountStore::*mark)(int), int *counter) {
            if (option && (statusAccountStore()->*mark)(i) && sendAccountExpiryNotice(i, hours, end))
                ++*counter;
        };
        // Past accounts come first, because their hours are zero or negative and would otherwise
        // pass the day test. The ranges below leave gaps: 50 hours or 200 hours fit none of them
        // and go to the future list, with no mail.
        if (seconds < 0) {
            past << Row{name, hours, statusAccountStore()->remindsAny(i)};
        } else if (hours < 30) {
            day << Row{name, hours, statusAccountStore()->remindsOneDay(i)};
            mail(statusAccountStore()->em1day(), &UserAccountStore::markOneDaySent, &sentDay);
        } else if (hours >= 73 && hours <= 167) {
            week << Row{name, hours, statusAccountStore()->remindsOneWeek(i)};
            mail(statusAccountStore()->em1week(), &UserAccountStore::markOneWeekSent, &sentWeek);
        } else if (hours >= 481 && hours <= 719) {
            month << Row{name, hours, statusAccountStore()->remindsOneMonth(i)};
            mail(statusAccountStore()->em1month(), &UserAccountStore::markOneMonthSent, &sentMonth);
        } else {
            future << Row{name, hours, statusAccountStore()->remindsAny(i)};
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
    // Adds one block to the report: heading, optional remark, count and table. The parameter past
    // hides the list of the same name and just chooses the column title.
    auto section = [&](const QString &heading, const QString &before, const QList<Row> &rows, bool past) {
        out += heading + before + countLine.arg(rows.size());
        if (rows.isEmpty()) {
            out += QStringLiteral("&nbsp;&nbsp;None.<br>");
            return;
        }
        QStringList cells;
        for (const Row &r : rows)
            cells << QStringLiteral("<tr><td><font color=blue><b>%1</b></font></td><td>%2</td><td>%3</td></tr>")
                         .arg(esc(r.name), hoursSpanText(r.hours), r.reminded ? QStringLiteral("Yes") : QString());
        QString table = tableThree;
        // The column title goes in before the rows. The rows hold account names, and a name that
        // contains "%2" would be changed if the order were reversed.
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
                + (statusAccountStore() && statusAccountStore()->emReminders()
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
            cells << QStringLiteral("<tr><td><font color=blue><b>%1</b></font></td></tr>").arg(esc(n));
        out += QStringLiteral("<table id=btbl><tr><th style=min-width:150px>&nbsp;User&nbsp;Account&nbsp;Name&nbsp;"
                              "</th></tr> %1 </table>")
                   .replace(QLatin1String("%1"), cells.join(QLatin1Char(' ')));
    }
    out += QStringLiteral("<h3>Users which do not have an assigned owner</h3>") + countLine.arg(noOwner.size());
    // These accounts were set aside in the loop before any mail could be sent, so the table shows
    // no mail column.
    if (noOwner.isEmpty()) {
        out += QStringLiteral("&nbsp;&nbsp;None.<br>");
    } else {
        out += QStringLiteral("<font color=orange><b>CAUTION:</b></font> You should assign a Customer Account to each "
                              "of these users.<br><font color=orange><b>CAUTION:</b></font> Without a Customer Account, "
                              "eMail alerts cannot be sent to these users.<br><br>");
        QStringList cells;
        for (const Row &r : qAsConst(noOwner))
            cells << QStringLiteral("<tr><td><font color=blue><b>%1</b></font></td><td>%2</td></tr>")
                         .arg(esc(r.name), hoursSpanText(r.hours));
        out += QStringLiteral("<table id=btbl><tr><th style=min-width:150px>&nbsp;User&nbsp;Account&nbsp;Name&nbsp;"
                              "</th>    <th style=min-width:150px>&nbsp;Expires&nbsp;In&nbsp;</th></tr> %1 </table>")
                   .replace(QLatin1String("%1"), cells.join(QLatin1Char(' ')));
    }
    // The report is optional, but the review and its mails have been done in any case.
    if (report)
        *report = out;
    // Tells the caller whether at least one mail went out.
    return sentDay + sentWeek + sentMonth > 0;
}

// Status labels and totals ----------------------------------------------------------------------

void TheServer::updateKindTotals(int kind)
{
    // The kind is used as an index into m_kindTotals, which is why values outside 0 to 5 are
    // refused.
    if (kind < 0 || kind > 5)
        return;
    // Starts from zero and replaces the stored record at the end, so the sums cover the present
    // slots and a removed slot no longer counts.
    KindTotals t;
    const QList<StatusSlotInfo> all = m_statusSlots ? m_statusSlots->statusSlots() : QList<StatusSlotInfo>();
    for (const StatusSlotInfo &s : all) {
        if (s.kind != kind)
            continue;
        // Shared by the cases below, which decide for themselves whether a slot takes part. One
        // logging slot is enough to set the logging flag.
        auto addBytes = [&]() {
            t.bytesIn += s.bytesIn;
            t.bytesOut += s.bytesOut;
            t.bytesLogged += s.bytesLogged;
            if (s.logging)
                t.logging = true;
        };
        // What the two counters mean depends on the kind. For serial slots they are open and
        // closed ports, for push-ins fresh and stale ones, and for raw TCP the listening servers
        // with and without clients. Readers of m_kindTotals have to know this.
        switch (kind) {
        case StatusSlotInfo::Relay:
            if (!s.mountPt || s.mountPt->ipAddress().isEmpty())
                break;
            addBytes();
            if (s.state != 3)
                ++t.countA;
            ++t.countB;
            break;
        case StatusSlotInfo::Serial:
            if (s.portOpen) {
                addBytes();
                ++t.countA;
            } else {
                ++t.countB;
            }
            break;
        case StatusSlotInfo::PushIn:
            addBytes();
            ++(s.stale ? t.countB : t.countA);
            break;
        case StatusSlotInfo::PushOut:
            addBytes();
            if (s.state == 3)
                ++t.countA;
            break;
        case StatusSlotInfo::RawTcp:
            if (!s.mountPt || s.mountPt->ipAddress().isEmpty())
                break;
            addBytes();
            // A server that is not listening adds its bytes but neither count.
            if (s.serverListening)
                ++(s.currentClients > 0 ? t.countA : t.countB);
            break;
        default:
            break;
        }
    }
    m_kindTotals[kind] = t;
}

// Push-out streams are shown apart from the listed ones: 12 entries and 3 push-outs read "12+3".
// That second number comes from the last updateKindTotals() for push-outs and is not counted here.
QString TheServer::casterLabelText(const QString &colour, const QString &state, int clients) const
{
    const qint64 entries = m_casterTable ? m_casterTable->listedEntryCount(0) : 0;
    const int pushOuts = m_kindTotals[StatusSlotInfo::PushOut].countA;
    const QString streams = pushOuts > 0 ? QStringLiteral("%1+%2").arg(entries).arg(pushOuts)
                                         : QStringLiteral("%1").arg(entries);
    return QStringLiteral("<font color=%1><b>%2 [%3 streams]</b></font>, Sent <b>%4</b>, Clients: <b>%L5 / %L6</b> %7")
        .arg(colour, state, streams, bytesText(m_clientRegistry->bytesSent(-1)))
        .arg(clients)
        .arg(m_connectionCount)
        .arg(tempBanCount() > 0 ? QStringLiteral("[<font color=red><b>%L1</b></font> Temp Bans]").arg(tempBanCount())
                                : QString());
}

// Puts the label together line by line: present connections, connections since start with bans,
// push-ins, registered users and the access rule. With anonymous use off, the first line counts
// how many users share the connections.
QString TheServer::connectionsLabelText(int clients) const
{
    const bool anonymous = statusAccountStore() ? statusAccountStore()->isAnonymousAllowed() : true;
    QString out;
    if (anonymous) {
        out = clients > 0 ? QStringLiteral("<font color=blue size=5><b>%L1 %2</b></font>,<br>")
                                .arg(clients)
                                .arg(QStringLiteral("Active Connection") + (clients > 1 ? QStringLiteral("s") : QString()))
                          : QStringLiteral("<font color=green size=5><b><u>No</u> Users Currently Connected</b></font>,"
                                           "<br> ");
    } else if (clients > 0) {
        // Several connections can belong to one account, so 5 connections may be "all to One
        // User".
        const int users = statusAccountStore() ? statusAccountStore()->connectedUserCount() : 0;
        out = users == 1 ? QStringLiteral("<font color=blue size=5><b>%L1 Connections all to One User</b></font>,<br>")
                               .arg(clients)
                         : QStringLiteral("<font color=blue size=5><b>%L1 Connections over %L2 Users</b></font>,<br>")
                               .arg(clients)
                               .arg(users);
    } else {
        out = QStringLiteral("<font color=green size=5><b><u>No</u> Registered Users Currently Connected</b></font>,<br>");
    }
    const int bans = tempBanCount();
    out += QStringLiteral("<b>%L1</b> Connections from StartUp %2<br>")
               .arg(m_connectionCount)
               .arg(bans > 0 ? QStringLiteral("[<font color=red>%L1 Bans</font>]").arg(bans) : QString());
    const int p = m_streams ? m_streams->pushInSlotCount() : 0;
    if (p == 1)
        out += clients == 1 ? QStringLiteral("And that connection is a PUSH-In Stream<br>")
                            : QStringLiteral("And <b>One</b> is a PUSH-In Stream<br>");
    else
        out += QStringLiteral("And <b>%L1</b> are PUSH-In Streams<br>").arg(p);
    const int users = statusAccountStore() ? statusAccountStore()->getUserCount() : 0;
    out += users == 0 ? QStringLiteral("There are NO registered users<br>")
                      : QStringLiteral("There are %1 registered users<br>").arg(users);
    // The rule for e-mail addresses is mentioned when anonymous use is allowed, since it concerns
    // those users alone.
    if (!anonymous)
        out += QStringLiteral("<b><font color=blue size=4>Only Registered Users are allowed.</font></b><br>");
    else if (statusAccountStore() && statusAccountStore()->isEmailRequiredForAnonymous())
        out += QStringLiteral("<b><font color=green size=4>Anonymous use is allowed, w/eMail.</font></b><br>");
    else
        out += QStringLiteral("<b><font color=green size=4>Anonymous use is allowed.</font></b><br>");
    return out + QStringLiteral(" ");
}

// Reads the totals left by the last updateKindTotals() for serial slots and counts nothing itself.
// Either output may be null if the caller needs just the other one.
void TheServer::serialLabelTexts(QString *label, QString *logs) const
{
    const KindTotals &t = m_kindTotals[StatusSlotInfo::Serial];
    const bool active = t.countA > 0;
    const QString count = QStringLiteral("%1 %2%3")
                              .arg(t.countA)
                              .arg(QStringLiteral("Connection") + (t.countA == 1 ? QString() : QStringLiteral("s")))
                              .arg(t.countB > 0 ? QStringLiteral("<font color=red><b> [%1 Stopped]</b></font>").arg(t.countB)
                                                : QString());
    if (label)
        *label = QStringLiteral("<font color=%1><b>%2</b>, %3, In/Out <b>[%4 / %5]</b> </font>")
                     .arg(active ? QStringLiteral("blue") : QStringLiteral("green"),
                          active ? QStringLiteral("Active") : QStringLiteral("Offline"), count, bytesText(t.bytesIn),
                          bytesText(t.bytesOut));
    if (logs)
        *logs = t.logging ? bytesText(t.bytesLogged) : QStringLiteral("No Logs");
}

QString TheServer::relayLogBytesText() const
{
    const quint64 logged = m_kindTotals[StatusSlotInfo::Relay].bytesLogged;
    return logged == 0 ? QStringLiteral("No Logs") : bytesText(logged);
}

// Counts over all the reservations; the filter is merely named in the text and does not change the
// two numbers.
QString TheServer::reservationsLabelText(const QString &filter) const
{
    int active = 0;
    const int all = m_reservations ? m_reservations->getCount() : 0;
    for (int i = 0; i < all; ++i) {
        if (m_reservations->reservationAt(i).connected)
            ++active;
    }
    QString out = QStringLiteral("Reserved MountPts (%L1/%L2)").arg(active).arg(all);
    if (!filter.isEmpty())
        out += QStringLiteral("<br><font color=blue><b>Filtered<b></font>, only matches for <b>'%1'</b> are shown")
                   .arg(esc(filter));
    return out;
}

int TheServer::listeningCasterCount() const
{
    int n = 0;
    for (int i = 0; i < kListenerCount; ++i) {
        if (isCasterListening(i))
            ++n;
    }
    return n;
}

// Relies on slotsOfKind(), which drops raw TCP slots without a connected source.
int TheServer::connectedRawTcpCount() const
{
    return slotsOfKind(m_statusSlots, StatusSlotInfo::RawTcp).size();
}

// Called often, but gives a new text at most every 300 ms. An empty result means that the shown
// message should stay, so the caller must not put it on the bar.
QString TheServer::updateStatusBarMessage()
{
    const qint64 now = nowMs();
    if (m_lastStatusBarMs >= 0 && now - m_lastStatusBarMs < 300)
        return QString();
    // Set ahead of the shutdown test, so that message is limited in the same way.
    m_lastStatusBarMs = now;
    if (m_quitting)
        return QStringLiteral("Shutdown sequence started... Closing connections.");
    const int listening = listeningCasterCount();
    const QString state = listening == 0 ? QStringLiteral("Offline")
        : listening == 1                 ? QStringLiteral("Listening")
                                         : QStringLiteral("[%1 Casters] Listening").arg(listening);
    const QString time = m_clock->nowUtc().toLocalTime().toString(QStringLiteral("hh:mm:ss AP"));
    const int clients = m_clientRegistry->clientCount(-1);
    // Judged by the first listener alone, so this text can appear while another one is listening.
    if (!isCasterListening(0))
        return QStringLiteral("Server is Offline, No Inbound Client Connections can occur,     Local Time: %1,  App "
                              "UpTime: %2")
            .arg(time, durationText(serverUptimeMs(), false, false));
    if (clients > 0)
        return QStringLiteral("%1, with %2 Client Connections, have no Base Station data to send,     Local Time: %3,  "
                              "App UpTime: %4")
            .arg(state)
            .arg(clients)
            .arg(time, durationText(serverUptimeMs(), false, false));
    return QStringLiteral("%1, No Client Connections present,     Local Time: %2,  UpTime: %3")
        .arg(state, time, durationText(m_casterListeners->casterUpTime(0), false, false));
}

QString TheServer::mountPtSourceText(const MountPt *mp, bool spaced, bool markHidden, bool markSecure,
                                     bool markR) const
{
    if (!mp)
        return QString();
    // The marks for hidden and secure appear when the caller asks for them and the mount point has
    // the property; the third mark depends on the caller alone.
    const QString h = markHidden && mp->isHidden() ? QStringLiteral("<font color=orange>[H]</font>&nbsp;") : QString();
    const QString sTag =
        markSecure && mp->isSecure() ? QStringLiteral("<font color=orange>[S]</font>&nbsp;") : QString();
    const QString r = markR ? QStringLiteral("<font color=green>[R]</font>&nbsp;") : QString();
    const QString link = esc(mp->displayName(false));
    // Turned into text so that it can go into the same arg() call as the names. Filling all marks
    // in one call keeps a "%1" inside a name from being taken as a place for the next value.
    const QString port = QString::number(mp->port());
    // Chooses between the form with blanks around the separators and the tight one. Both must use
    // the same numbers for their place marks, because one argument list serves them.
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
        // These kinds do not show the secure mark, so their numbering is one lower than in the
        // case above.
        out = pick("%1%2%3 : %4 / %5", "%1%2%3:%4/%5").arg(h, r, mp->ipReportLink(), port, link);
        break;
    case MountPtType::Serial:
        out = pick("%1%2%3 / %4", "%1%2%3/%4").arg(h, r, esc(mp->serialPortName()), link);
        break;
    case MountPtType::Near:
        out = pick("%1%2%3 : NEAREST / %4", "%1%2%3:NEAREST/%4").arg(h, r, esc(mp->ipAddress()), esc(mp->name()));
        break;
    default:
        if (mp->type() == 7)
            out = pick("%1%2%3 : %4 / %5", "%1%2%3:%4/%5").arg(h, r, esc(mp->ipAddress()), port, esc(mp->name()));
        break;
    }
    return out.isEmpty() ? QStringLiteral("NO TYPE, is default") : out;
}

QString TheServer::mountPtDebugText(const MountPt *mp) const
{
    if (!mp)
        return QString();
    return QStringLiteral("<font color=red>###</b></font>&nbsp;&nbsp;<font color=blue><b>MountPt</b></font> is: #%1, "
                          "<b>Names</b>:[%2], <b>Source:</b>[%3], at:[%4]")
        .arg(esc(mp->slotLabel()), esc(mp->namesText()), mountPtSourceText(mp, true, true, true, false),
             mp->positionText(true, 1));
}

// Gives one result per label, in the same order. An unknown label, or a missing store, gives
// "UA000000" and not a gap, so the lists can be paired by index.
QStringList TheServer::customerLabelsForUsers(const QStringList &labels, bool withName) const
{
    QStringList out;
    for (const QString &label : labels) {
        const int index = statusAccountStore() ? statusAccountStore()->findUserIndexByLabel(label) : -1;
        if (index < 0) {
            out << QStringLiteral("UA000000");
            continue;
        }
        const QString id = statusAccountStore()->getUserIdAt(index);
        out << (withName ? QStringLiteral("%1 (%2)").arg(label, id) : id);
    }
    return out;
}

bool TheServer::publicCasterPushOutHint(const QString &host) const
{
    // Without this setting there is no host to compare with, and the hint is never given.
    const QString publicHost = AppSettings::instance()->getMisc(QStringLiteral("publicCasterHost"), QString()).toString();
    if (publicHost.isEmpty() || !host.contains(publicHost, Qt::CaseInsensitive))
        return false;
    // The text "none" counts as no address. The hint is left out when both an address and a phone
    // number are set.
    const bool noEmail = m_operatorEmail.isEmpty() || m_operatorEmail == QLatin1String("none");
    if (!noEmail && !m_operatorPhone.isEmpty())
        return false;
    log(QStringLiteral("<b>Note:</b> The push-out target <b>%1</b> is also a caster of this product. No operator "
                       "contact eMail and/or phone number is set; these are needed to receive automated reports "
                       "about the stream and are not used otherwise. Set them in the Preferences dialog, section "
                       "\"Public Caster Details\". They also tell users of the caster table how to reach you.")
            .arg(esc(host)),
        4);
    return true;
}

QString TheServer::openKnowledgeBasePage(const QString &topic) const
{
    const QString site = AppSettings::instance()->getMisc(QStringLiteral("helpSiteUrl"), QString()).toString();
    if (site.isEmpty())
        return QStringLiteral("No knowledge base address is set, nothing was opened.");
    // The topic becomes a further part of the path, with a slash added if there is none:
    // ".../help" and "start" give ".../help/start". An empty topic opens the configured page
    // itself.
    QUrl url(site);
    if (!topic.isEmpty())
        url.setPath(url.path() + (url.path().endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + topic);
    if (m_desktop)
        m_desktop->openUrl(url);
    // The same message comes back when there is no desktop object to open the page.
    return QStringLiteral("Opening specific VESK knowledge base page in browser window... (%1)")
        .arg(esc(url.toString()));
}

// Grouped in this fixed order, whatever the order in the status view. Push-outs are not in it, so
// the result is no full list of slots.
QList<MountPt *> TheServer::allStreamMountPts() const
{
    QList<MountPt *> out;
    const int order[] = {StatusSlotInfo::Serial, StatusSlotInfo::Relay, StatusSlotInfo::PushIn,
                         StatusSlotInfo::RawTcp, StatusSlotInfo::Near};
    const QList<StatusSlotInfo> all = m_statusSlots ? m_statusSlots->statusSlots() : QList<StatusSlotInfo>();
    for (int kind : order) {
        for (const StatusSlotInfo &s : all) {
            if (s.kind == kind && s.mountPt)
                out << s.mountPt.data();
        }
    }
    return out;
}

qint64 TheServer::runtimeDetailsReport(QString *text, bool logIt)
{
    if (!text && logIt)
        return -1;
    const QLocale c = QLocale::c();
    QString out = QStringLiteral("<br><font color=blue><b>VESK</b></font> Runtime details %1<br>").arg(QString());
    for (int i = 0; i < kListenerCount; ++i) {
        // The first listener is described even when it is not running; the others appear when they
        // have a server.
        const CasterListenEntry &l = m_casterListeners->listenerEntry(i);
        if (i > 0 && !l.server)
            continue;
        out += QStringLiteral("&nbsp;&nbsp;Local IP: <b>%1:%2</b> Caster: <b>%3</b>")
                   .arg(esc(l.localIP), esc(l.localPort), esc(l.name));
        out += QStringLiteral("&nbsp;&nbsp;(%5:%6)&nbsp;Public IP: %1:%2 &nbsp;&nbsp; Public DNS: %3:%4<br>")
                   .arg(esc(l.publicIP), esc(l.publicPort), esc(l.publicDNS), esc(l.publicPort),
                        l.useIPmapping ? QStringLiteral("T") : QStringLiteral("F"), QString::number(l.ipMapMode));
    }
    out += QStringLiteral("&nbsp;&nbsp;App path: %1<br>").arg(esc(QCoreApplication::applicationDirPath()));
    out += QStringLiteral("&nbsp;&nbsp;Data path: %1<br>").arg(esc(m_dataFilePath));
    out += QStringLiteral("&nbsp;&nbsp;BackUp path: %1<br>").arg(esc(backupFolder()));
    if (m_backupStatus) {
        // No backup yet: the time and age read "Never" and "-".
        const QDateTime last = m_backupStatus->lastRunTime();
        // Paired with qMax() below, so a clock set back since the last backup shows an age of zero
        // and not a negative one.
        const QDateTime now = m_clock->nowUtc();
        const int rate = m_backupStatus->rateHours();
        out += QStringLiteral("&nbsp;&nbsp;Last BackUp: %1, %2 [Every: <b>%3</b>, Encrypted: %4, Set/Cnt: %5/%6]<br>")
                   .arg(last.isValid() ? c.toString(last.toLocalTime(), QStringLiteral("ddd MMMM dd yyyy 'at' hh:mm a t"))
                                       : QStringLiteral("Never"),
                        last.isValid() ? durationText(qMax<qint64>(0, last.msecsTo(now)), false, false)
                                       : QStringLiteral("-"),
                        rate > 0 ? QStringLiteral("%1 hrs").arg(rate) : QStringLiteral("Off"),
                        m_backupStatus->isEncrypted() ? QStringLiteral("Yes") : QStringLiteral("No"))
                   .arg(m_backupStatus->setNumber())
                   .arg(m_backupStatus->setCount());
    }
    // An empty name means that no log is open. The size is then given as 0 without asking the file
    // system.
    const QString logName = m_connectionsLog.fileName();
    out += QStringLiteral("&nbsp;&nbsp;Current Log: %1 (<b>%2</b>)<br>")
               .arg(logName.isEmpty() ? QStringLiteral("none") : esc(logName),
                    bytesText(logName.isEmpty() ? 0 : quint64(qMax<qint64>(0, QFileInfo(logName).size()))));
    const QStorageInfo storage(m_dataFilePath);
    out += QStringLiteral("&nbsp;&nbsp;Data Files: ~<b>%L1</b> files, consuming ~<b>%2</b> with ~%3 spare space "
                          "remaining<br>")
               .arg(dataFolderFileCount(false))
               .arg(bytesText(dataFolderSize(false)),
                    bytesText(storage.isValid() ? quint64(qMax<qint64>(0, storage.bytesAvailable())) : 0));
    out += QStringLiteral("&nbsp;&nbsp;sAgent: %1<br>").arg(esc(const_cast<TheServer *>(this)->browserAgent()));
    auto orMissing = [](const QString &v) {
        return v.isEmpty() ? QStringLiteral("<font color=red><b>MISSING</b></font>") : v.toHtmlEscaped();
    };
    out += QStringLiteral("SSL/TLS Used: &nbsp;&nbsp;Verison: %1 &nbsp;&nbsp; Build: %2<br>")
               .arg(orMissing(QSslSocket::sslLibraryVersionString()),
                    orMissing(QSslSocket::sslLibraryBuildVersionString()));
    // The first is the locale the program uses by default, the second that of the system, so a
    // difference between them can be seen in the report.
    const QLocale app;
    const QLocale sys = QLocale::system();
    out += QStringLiteral("&nbsp;&nbsp;Localization1: Country: %1 &nbsp;&nbsp; Language: %2 &nbsp;&nbsp; Short Name: "
                          "%3<br>")
               .arg(QLocale::countryToString(app.country()), QLocale::languageToString(app.language()), app.name());
    out += QStringLiteral("&nbsp;&nbsp;Localization2: Country: %1 &nbsp;&nbsp; Language: %2 &nbsp;&nbsp; OS: %3<br>")
               .arg(QLocale::countryToString(sys.country()), QLocale::languageToString(sys.language()),
                    esc(QSysInfo::prettyProductName()));
    int clients = 0;
    quint64 clientBytes = 0;
    for (const QPointer<CasterConnection> &c : m_clientRegistry->list()) {
        if (c && !c->isPushInSource()) {
            ++clients;
            // An estimate per client: the buffered input, the size of the object and what the
            // mount point reports. Negative reports are raised to 0, because the sum is unsigned
            // and would become huge.
            clientBytes += quint64(c->inputBuffer().size() + sizeof(CasterConnection))
                + quint64(qMax<qint64>(0, c->mountPt()->memoryUsed()));
        }
    }
    if (logIt) {
        log(QStringLiteral("Per Client sums..."), 2);
        if (clients == 0)
            log(QStringLiteral("&nbsp;&nbsp;No connected Clients present."), 2);
    }
    out += QStringLiteral("Connections Summary<br>");
    out += QStringLiteral("&nbsp;&nbsp;There are <b>%1</b> (%L2) Client connections, consuming <b>%L3</b> bytes "
                          "[~%L4 per]<br>")
               .arg(clients)
               .arg(m_connectionCount)
               .arg(clientBytes)
               .arg(bytesText(clients ? clientBytes / quint64(clients) : 0));

    // Each kind of slot: the slots, the running count, those logging with
    // their logged bytes, and the memory their records hold.
    struct KindSums
    {
        int count = 0, logging = 0, active = 0;
        quint64 logged = 0, bytes = 0;
    };
    // Walks the registry at the time of the report. The logged bytes shown beside these numbers
    // come from m_kindTotals, so they are as old as the last refresh of that kind.
    auto sums = [this](StreamSlotRegistry::Kind kind) {
        KindSums k;
        for (StreamSlot *slot : slotRegistry()->list(kind)) {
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
    // Both this average and the one for clients test for zero first, as the division would fail
    // with no slots.
    auto per = [](const KindSums &k) { return bytesText(k.count ? k.bytes / quint64(k.count) : 0); };
    auto loggedText = [this](int kind) { return bytesText(m_kindTotals[kind].bytesLogged); };
    const KindSums pushIn = sums(StreamSlotRegistry::PushIn);
    const KindSums relay = sums(StreamSlotRegistry::Relay);
    const KindSums pushOut = sums(StreamSlotRegistry::PushOut);
    const KindSums raw = sums(StreamSlotRegistry::RawTcp);
    const KindSums nears = sums(StreamSlotRegistry::Near);
    out += QStringLiteral("&nbsp;&nbsp;There are <b>%1</b> (%L2) PUSH_In connections, (%L3 are logging, %4), "
                          "consuming <b>%L5</b> bytes [~%L6 per]<br>")
               .arg(pushIn.count)
               .arg(m_pushInConnectionCounter)
               .arg(pushIn.logging)
               .arg(loggedText(StatusSlotInfo::PushIn))
               .arg(pushIn.bytes)
               .arg(per(pushIn));
    out += QStringLiteral("&nbsp;&nbsp;There are <b>%1</b> (%L2) Remote-Relay connections, (%L3 are logging, %4), "
                          "consuming <b>%L5</b> bytes [~%L6 per]<br>")
               .arg(relay.count)
               .arg(m_relaySlotCounter)
               .arg(relay.logging)
               .arg(loggedText(StatusSlotInfo::Relay))
               .arg(relay.bytes)
               .arg(per(relay));
    out += QStringLiteral("&nbsp;&nbsp;There are <b>%1</b> (%L2) PUSH_Out connections, (%L3 are logging, %4), "
                          "consuming <b>%L5</b> bytes  [~%L6 per]<br>")
               .arg(pushOut.count)
               .arg(m_pushOutSlotCounter)
               .arg(pushOut.logging)
               .arg(loggedText(StatusSlotInfo::PushOut))
               .arg(pushOut.bytes)
               .arg(per(pushOut));
    out += QStringLiteral("&nbsp;&nbsp;There are <b>%1</b> (%L2) RAW TCP/IP connections (%3 active), (%L4 are "
                          "logging, %5), consuming <b>%L6</b> byte [%7 per]<br>")
               .arg(raw.count)
               .arg(m_nextRawTcpSlot)
               .arg(raw.active)
               .arg(raw.logging)
               .arg(loggedText(StatusSlotInfo::RawTcp))
               .arg(raw.bytes)
               .arg(per(raw));
    out += QStringLiteral("&nbsp;&nbsp;There are <b>%1</b> (%L2) NEAR connections, consuming <b>%L3</b> bytes  "
                          "[%4 per]<br>")
               .arg(nears.count)
               .arg(m_nextNearPool)
               .arg(nears.bytes)
               .arg(per(nears));

    // Filled by the next call, which returns the text and gives the total through the pointer.
    qint64 services = 0;
    out += runtimeServicesText(&services);
    const qint64 footprint = services + 5496;
    out += QStringLiteral("<br>&nbsp;&nbsp;Total memory footprint estimate: <b>%L1</b> bytes<br>").arg(footprint);

    SystemMemoryRecord system;
    ProcessMemoryRecord now;
    // The system figures are left out if they cannot be read, while the process figures are used
    // whatever sample() returns.
    const bool haveSystem = system.sample();
    now.sample();
    if (haveSystem) {
        // Taking the smaller of the two values keeps the unsigned difference from wrapping round
        // if more is reported free than there is in total.
        out += QStringLiteral("&nbsp;&nbsp;Total Virtual System Memory: %1 Used, %L2 Avail<br>")
                   .arg(bytesText(system.totalVirtual - qMin(system.totalVirtual, system.availVirtual)))
                   .arg(system.availVirtual);
        out += QStringLiteral("&nbsp;&nbsp;Total Physical System Memory: <b>%1%</b> Used, %L2 Avail, %L3 Total<br>")
                   .arg(system.loadPercent)
                   .arg(system.availPhysical)
                   .arg(system.totalPhysical);
    }
    // Signed, because the process can be smaller now than at start. bytesText() gets the size
    // without its sign, so the minus is put in front by hand.
    const qint64 growth = qint64(now.privateBytes) - qint64(qMax(0, m_memStartup.firstValue));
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
               .arg(durationText(serverUptimeMs(), false, false))
               .arg(m_clientRegistry->clientCount(-1))
               .arg(m_connectionCount)
               .arg(bytesText(bytesReceivedRunTotal()), bytesText(m_clientRegistry->bytesSent(-1)));
    out += QStringLiteral("<br> Tracking memory use and growth details...<br>");
    // Pairs a caption with a stored sample. The pointers refer to records of the server and its
    // scheduler, so the loop shows what they hold at this moment.
    const struct
    {
        const char *name;
        const ProcessMemoryRecord *record;
    } samples[] = {{"Start Up Size", &m_memStartup},
                   {"Initial Working Size", &m_memInitial},
                   {"Post Load Working Size", &m_memPostLoad},
                   {"Aligned 10min Working Size", &m_scheduler->memorySample(10)},
                   {"Aligned 15min Working Size", &m_scheduler->memorySample(15)},
                   {"Aligned 30min Working Size", &m_scheduler->memorySample(30)},
                   {"Aligned 60min Working Size", &m_scheduler->memorySample(60)},
                   {"Prior 12hr  Working Size", &m_memTwelveHour}};
    for (const auto &sample : samples)
        out += QStringLiteral("&nbsp;&nbsp;%1: %2 (first %3)<br>")
                   .arg(QString::fromLatin1(sample.name), bytesText(sample.record->workingSet),
                        bytesText(quint64(qMax(0, sample.record->firstValue))));
    out += QStringLiteral("&nbsp;&nbsp;Current Private Size: %1, up for %2<br>")
               .arg(bytesText(now.privateBytes), durationText(serverUptimeMs(), false, false));
    m_memoryFootprint = footprint;
    // Appended, so a caller can collect several reports in one text.
    if (text)
        text->append(out);
    if (logIt)
        log(out, 2);
    return m_memoryFootprint;
}

// The memory the server's services hold, one line each, and their total.
QString TheServer::runtimeServicesText(qint64 *total) const
{
    qint64 sum = 0;
    QString out = QStringLiteral("<br>Memory use for this <b>%1</b> instance").arg(QStringLiteral("VESK Server()"));
    // Writes one line and adds it to the total. Members is a number of objects and not of bytes,
    // so it is shown but not added: 100 own bytes with 5 members of 400 bytes together add 500.
    auto line = [&out, &sum](const QString &name, qint64 self, qint64 lists, qint64 members, qint64 items) {
        out += QStringLiteral("<br>&nbsp;&nbsp;%1:").arg(name)
            + QStringLiteral("&nbsp; This %L1, Lists %L2, Members %L3 items of %L4 ")
                  .arg(self)
                  .arg(lists)
                  .arg(members)
                  .arg(items);
        sum += self + lists + items;
    };
    if (m_casterTable) {
        QString table;
        // The table adds its own text and returns its bytes, so it does not go through the line
        // helper.
        sum += m_casterTable->memoryReport(&table, false);
        out += table;
    }
    if (m_protection)
        line(QStringLiteral("IP lists"), 0, 0, 0, m_protection->memoryUsed());
    if (m_console) {
        const qint64 entries = m_console->entryCount();
        const qint64 size = m_console->entryTextSize();
        line(QStringLiteral("Console"), qint64(sizeof(Console)), 0, entries, size);
    }
    if (m_reservations) {
        const int count = m_reservations->getCount();
        qint64 bytes = 0;
        for (int i = 0; i < count; ++i) {
            const PushInReservation r = m_reservations->reservationAt(i);
            // QString keeps two bytes per character, hence the factor: texts of 60 characters in
            // total add 120 bytes to the size of the record.
            bytes += qint64(sizeof(PushInReservation))
                + 2 * (r.mountPt.size() + r.altMountPt.size() + r.userName.size() + r.password.size()
                       + r.casterEntry.size() + r.note.size());
        }
        line(QStringLiteral("Reservations"), qint64(sizeof(PushedInReservations)), 0, count, bytes);
    }
    out += QStringLiteral("<br>&nbsp;&nbsp; Total: <b>%L1</b> bytes").arg(sum);
    if (m_console)
        out += QStringLiteral("<br>&nbsp;&nbsp;Console Document details: Entries in Array: %L1 items (%L2 bytes), Doc "
                              "size: %L3 bytes")
                   .arg(m_console->entryCount())
                   .arg(m_console->entryTextSize())
                   .arg(m_console->entryTextSize());
    if (total)
        *total = sum;
    return out;
}

QString TheServer::nearUsersSummaryHtml() const
{
    const QList<StatusSlotInfo> nears = slotsOfKind(m_statusSlots, StatusSlotInfo::Near);
    if (nears.isEmpty())
        return QStringLiteral("There are no NEARest mountPts at this time, hence no users.");
    QString out;
    // The two forms are already prepared in the slot record; the setting just chooses one.
    for (const StatusSlotInfo &s : nears)
        out += (m_useHtmlTableReports ? s.nearTableReport : s.nearReport)
            + QStringLiteral("<br><br><hr style=border: 2px solid blue; /><br>");
    return out;
}

// Caster choices, NEAR and serial slots, bans --------------------------------------------------

void TheServer::updateCasterCombos()
{
    if (!m_casterChoices)
        return;
    // Read before the list is replaced and set again afterwards, so the user's choice survives the
    // refill.
    const int selected = m_casterChoices->currentChoice();
    // Limited to the listeners that exist, so listenerEntry() is not asked for one beyond the
    // last.
    const int count = qBound(0, m_casterChoices->managedCasterCount(), int(kListenerCount));
    QStringList entries;
    int longest = 0;
    for (int i = 0; i < count; ++i) {
        const QString name = m_casterListeners->listenerEntry(i).name;
        entries << QStringLiteral(" %1").arg(name);
        longest = qMax(longest, name.size());
    }
    // The popup gets about 8 pixels per character and at least 40: a longest name of 12 characters
    // gives 96, one of 3 characters gives 40.
    m_casterChoices->setChoices(entries, QStringLiteral("QComboBox QAbstractItemView {min-width: %1px;}")
                                             .arg(qMax(40, 8 * longest)));
    m_casterChoices->setCurrentChoice(selected);
    m_casterChoices->refreshConnectedUsersCasterNames();
}

void TheServer::testSlot()
{
    log(QStringLiteral("The method TheServer::testSlot() was called."), 6);
}

// Takes slots of the NEAR kind and no others. The server becomes the parent before the registry is
// asked, so it owns the slot even if the registry refuses it. The settings are written when the
// slot is really in the list.
bool TheServer::addNearStream(StreamSlot *slot)
{
    if (!slot || slot->slotKind() != MountPtType::Near)
        return false;
    slot->slotObject()->setParent(this);
    if (!slotRegistry()->append(slot))
        return false;
    saveNearSettings();
    return true;
}

void TheServer::setSerialHomeLocation(const QString &country, const QString &cityState, const QString &latitude,
                                      const QString &longitude)
{
    for (StreamSlot *slot : slotRegistry()->list(StreamSlotRegistry::Serial)) {
        // Serial slots that do not offer this interface are passed over.
        if (auto *home = dynamic_cast<SerialHomeLocation *>(slot))
            home->setHomeLocation(country, cityState, latitude, longitude);
    }
}

// The labels above use this for their ban notes; without the protection service there are no bans
// to count.
int TheServer::tempBanCount() const
{
    return m_protection ? m_protection->getTempBanCount() : 0;
}
