// The caster data streams summary, the body of the STATUS page: the NEAR and
// single-base streams a listener serves; on the first listener, for the
// operator, the former streams, the bans and the agents seen; then the
// up-time figures. The public form names no address, user, owner, agent,
// ban or token.
#include "web/reports.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/clientregistry.h"
#include "caster/sources/nearest.h"
#include "caster/server/servercounters.h"
#include "caster/server/serversettings.h"
#include "caster/slots/slotkeeper.h"
#include "caster/sourcetable/sourcetabletexts.h"
#include "caster/upkeep/statusreports.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "protection/ipreports.h"
#include "streams/processstream.h"
#include "web/reportshtml.h"

namespace {

// Holds the place of the scroll bar near the top of the page. Which buttons are needed is known
// only once the sections are written, so the mark is replaced at the very end. Every occurrence is
// replaced, so the text must not turn up elsewhere on the page.
const QString kScrollMark = QStringLiteral(" <!-- PLACEHOLDER$#@!4321 --> ");

// The anchor has to equal the one given to the section's heading, such as "near" or "banns". The
// label stands in an attribute without quotes, so its blanks must be written as &nbsp;, else the
// text would end at the first one.
QString scrollButton(const char *anchor, const char *label)
{
    return QStringLiteral("<a href=#%1> <input type=button value=%2 /></a> ")
        .arg(QLatin1String(anchor), QLatin1String(label));
}

} // namespace

// Builds the page from top to bottom and fills in the scroll bar last. What the caller may see
// follows from adminSession and the token. Without a server or a caster table the result is empty.
QString Reports::streamsSummaryPage(int listener, bool internal, const QString &token, const QString &callerAddress) const
{
    CasterTableManagement *table = m_server ? m_server->casterTable() : nullptr;
    if (!table)
        return QString();
    // An internal call counts as the operator's even without a token; an empty token is not looked
    // up among the sessions.
    const bool adminSession = internal || (!token.isEmpty() && m_sessions.isAdminSession(token));
    const bool tables = m_server->settings().useHtmlTableReports();
    const bool secure = m_server->listeners().isCasterSecure(listener);

    QString out = ReportsHtml::heading2(listener > 0 ? QStringLiteral("%1 - Caster Data Streams Summary")
                                                         .arg(m_server->listeners().casterName(listener).toHtmlEscaped())
                                                   : QStringLiteral("Caster Data Streams Summary"),
                                      QStringLiteral("streams"));
    // This number is the same for everyone: hidden mount points and client records are left out
    // for the operator too, although the operator's rows below may include hidden streams.
    int listed = 0;
    for (const MountPt *mp : table->mountPtList()) {
        if (mp && !mp->isClient() && !mp->isHidden() && SourcetableTexts::isListedInTableSet(mp, listener))
            ++listed;
    }
    out += kScrollMark
        + QStringLiteral("<nobr>There are currently <b>%1</b> public mount points on this Caster,</nobr> <nobr>(hidden "
                         "entries are not shown in the Caster Table)</nobr> ")
              .arg(listed);

    // The streams this listener serves; hidden ones only on the operator's page.
    QStringList single, near;
    StreamSlotRegistry *registry = m_server->slotKeeper().slotRegistry();
    const auto served = [&](const MountPt *mp) {
        // The one test for both loops below, so base stations and NEAR streams follow the same
        // rule on listener and visibility. It accepts null and answers false.
        return mp && SourcetableTexts::isListedInTableSet(mp, listener) && (adminSession || !mp->isHidden());
    };
    for (StreamSlotRegistry::Kind kind : {StreamSlotRegistry::PushIn, StreamSlotRegistry::RawTcp, StreamSlotRegistry::Relay,
                                          StreamSlotRegistry::Serial}) {
        for (StreamSlot *slot : registry ? registry->list(kind) : QVector<StreamSlot *>()) {
            // Only a slot with a stream attached gives a row; a slot still waiting for its
            // connection is passed over.
            auto *ps = slot ? dynamic_cast<ProcessStream *>(slot->processStream()) : nullptr;
            if (!ps || !served(ps->getMountPt()))
                continue;
            const QString row = ps->report().getStreamsSummaryRow(tables, internal, adminSession, token, callerAddress);
            if (!row.isEmpty())
                single << row;
        }
    }
    for (StreamSlot *slot : registry ? registry->list(StreamSlotRegistry::Near) : QVector<StreamSlot *>()) {
        auto *nearest = slot ? dynamic_cast<Nearest *>(slot->slotObject()) : nullptr;
        const MountPt *mp = slot ? slot->slotMountPt() : nullptr;
        // NEAR slots are judged by the slot's own record, as the Nearest object, not a process
        // stream, supplies their entry.
        if (!nearest || !served(mp))
            continue;
        // The stream's own entry, linked to its report for this page's
        // listener and scheme (with the session, if any, in a form).
        const QString link = m_links.createBaseRptLink(mp->displayName(false), false, QString(), adminSession ? token : QString(),
                                                       secure, false, listener);
        QString entry;
        nearest->streamsSummaryEntry(&entry, tables, adminSession, link);
        if (!entry.isEmpty())
            near << entry;
    }

    // Tells that the NEAR streams got a section of their own. The total and the scroll bar further
    // down both depend on it.
    bool hasNear = false;
    if (!near.isEmpty()) {
        if (tables) {
            hasNear = true;
            near.sort();
            out += ReportsHtml::heading3(QStringLiteral("NEAR Network RTK Streams"), QStringLiteral("near"))
                + QStringLiteral("The following <b>%1</b> <font color=blue><b>NEAR (Network RTK)</b></font> <nobr>MountPts "
                                 "are present:</nobr>")
                      .arg(near.size())
                + QStringLiteral("<br><small><nobr>[To connect to these, NTRIP Clients must provide a $GPGGA location "
                                 "within the coverage area.]</nobr></small>")
                + QStringLiteral("<table id=btbl><tr><th>MountPt</th><th>Status</th><th>Current Up Time</th><th>Content</th>"
                                 "<th>Station Cnt</th><th>General Location</th></tr>%1</table>")
                      .arg(near.join(QLatin1Char(' ')));
        } else {
            // The plain form has no NEAR section: its entries join the base stations and are
            // sorted and counted with them. hasNear stays false, so they are not added twice and
            // no button points to a missing anchor.
            single << near;
        }
    }
    // With tables, 12 base stations and 3 NEAR streams give 12 + 3 = 15. In the plain form the 3
    // are already in single, which then holds 15, and nothing is added.
    const int total = single.size() + (hasNear ? near.size() : 0);
    single.sort();
    out += QStringLiteral("%1The following <b>%2</b> <font color=blue><b>Single Baseline</b></font> <nobr>MountPts are "
                          "present:</nobr>")
               .arg(ReportsHtml::heading3(QStringLiteral("Base Stations"), QStringLiteral("single")))
               .arg(single.size());
    if (tables)
        out += QStringLiteral("<table id=btbl><tr><th>MountPt</th><th>Status</th><th>Current Up Time</th><th>Content</th>"
                              "<th>Bytes Sent</th><th>Base Location</th></tr>%1</table>")
                   .arg(single.join(QLatin1Char(' ')));
    else
        out += single.join(QLatin1Char(' '));
    if (single.size() > 10)
        out += QStringLiteral("<br><br>There are <b>%1 streams</b> available at this time.").arg(total);

    // The connections only for a session that may see them: the operator
    // sees all, a customer those of its own accounts.
    if (!token.isEmpty()) {
        StatusReports::LinkContext link;
        link.token = token;
        link.adminView = adminSession;
        // The owner limits the connections a customer sees. A session without a usable realm must
        // not get as far as the summary, because an empty owner is what the operator's call passes
        // to see all.
        const QString owner = m_sessions.realmOf(token);
        if (adminSession)
            out += QStringLiteral("<h2>Current Connections</h2>") + m_server->reports().connectionSummaryHtml(link, QString());
        else if (owner != QLatin1String("na") && owner != QLatin1String("none") && !owner.isEmpty())
            out += QStringLiteral("<h2>Current Connections</h2>") + m_server->reports().connectionSummaryHtml(link, owner);
    }

    // Each flag is set where its section is written, so the scroll bar offers only anchors that
    // are on the page.
    bool hasFormer = false, hasBans = false, hasAgents = false;
    if (listener == 0) {
        // Former streams include names that were never listed and what
        // outsiders asked for: the operator's page only.
        QString former;
        if (adminSession && table->priorMountPts().priorStreamsHtml(&former, false) > 0) {
            hasFormer = true;
            out += ReportsHtml::heading2(QStringLiteral("Former Data Streams"), QStringLiteral("former")) + former;
        }
        // Without the IP reports both the bans and the agents are left out, and their flags stay
        // false.
        IPlist *ipList = m_ipReports ? m_ipReports->list() : nullptr;
        if (adminSession && ipList) {
            // Either sign is enough: a ban count above 0 or a ban list with entries. If the report
            // still comes back empty, the section says "None."
            if (ipList->getBanCount() > 0 || !ipList->banList().isEmpty()) {
                hasBans = true;
                const QString bans = m_ipReports->bannedListReport(true, true, true, false, false, secure, token);
                out += ReportsHtml::heading2(QStringLiteral("IPs banned from connecting at this time, due to prior abuse"),
                                           QStringLiteral("banns"))
                    + (bans.isEmpty() ? QStringLiteral("&nbsp;&nbsp;None.") : bans);
            }
            // Addresses stay masked on this page.
            hasAgents = true;
            out += ReportsHtml::heading2(QStringLiteral("User Agents Seen"), QStringLiteral("agents"));
            int entries = 0, agents = 0, ntrip = 0, own = 0, browsers = 0;
            // The call fills five figures, but only the number of agents is used, to choose
            // between the list and the note that none were seen.
            ipList->getAgentCounts(&entries, &agents, &ntrip, &own, &browsers);
            if (agents > 0)
                userAgentsPage(false, false, &out, token, secure);
            else
                out += QStringLiteral("<br>None seen (it seems no connections have occurred yet).<br>");
        }
    }
    // Written for every caller and listener, which is why its button needs no flag.
    out += ReportsHtml::heading2(QStringLiteral("UpTime Details"), QStringLiteral("uptime")) + casterStatsPage(listener, false);

    // Small casters need no scroll bar.
    const int streams = registry ? registry->slotsInUse() : 0;
    const qint64 bans = m_ipReports ? m_ipReports->list()->getBanCount() : 0;
    // All three limits must hold to drop the bar. With 3 slots in use, 1 ban and 10 connections
    // there is none; a fourth slot alone brings it back. The slots are those of the whole caster,
    // not just of this listener.
    if (streams <= 3 && bans <= 1 && m_server->counters().connectionCount() <= 10) {
        out.replace(kScrollMark, QString());
    } else {
        // The buttons follow the order of the sections on the page. "single" needs no flag, as
        // that section is written even with no streams.
        QStringList buttons;
        if (hasNear)
            buttons << scrollButton("near", "Network&nbsp;Streams");
        buttons << scrollButton("single", "Base&nbsp;Stations");
        if (hasFormer)
            buttons << scrollButton("former", "Former&nbsp;Stations");
        if (hasBans)
            buttons << scrollButton("banns", "Banned&nbsp;IPs");
        if (hasAgents)
            buttons << scrollButton("agents", "Agents&nbsp;Used");
        buttons << scrollButton("uptime", "Update&nbsp;Stats");
        out.replace(kScrollMark, QStringLiteral("Scroll to: ") + buttons.join(QStringLiteral("&nbsp; ")));
    }
    return out;
}
