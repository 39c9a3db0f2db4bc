/*
 * Builds the HTML answer about one mount point by going from its name to the table entry, from
 * there to the running stream, and from the stream to its report and figures. mountPtReply first
 * settles what the viewer may see, then adds the sections in page order and ends with
 * uptimeFigures. Without a running stream it returns a short message instead. The server, session
 * table and IP list are borrowed pointers that may be null, and nothing is stored between calls.
 */
#include "web/mountptpage.h"

#include "accounts/customerdirectory.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/iptextpadding.h"
#include "foundation/netaddress.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "web/reportlinks.h"
#include "streams/processstream.h"
#include "web/websessiontable.h"
#include "caster/server/serverstreamhost.h"

#include <QLocale>

QString MountPtPage::mountPtReply(const QString &name, bool detail, bool admin, bool htmlTables, const QString &token) const
{
    // The token can only raise the view: a caller that passes admin keeps it whatever the session
    // table says.
    bool adminView = admin;
    if (!token.isEmpty() && m_sessions
        && (m_sessions->isAdminSession(token) || m_sessions->isBuiltInAdminSession(token)))
        adminView = true;
    CasterTableManagement *table = m_server ? m_server->casterTable() : nullptr;
    MountPt *mp = (table && !name.isEmpty()) ? table->findMountPt(name, false) : nullptr;
    StreamSlotRegistry *slots_ = m_server ? m_server->slotKeeper().slotRegistry() : nullptr;
    // A null registry, an unknown name or a slot that is not a ProcessStream all end as a null ps,
    // so the one test below covers them. Past that test m_server is known to be non-null, which
    // the later unguarded uses rely on.
    ProcessStream *ps = (mp && slots_) ? dynamic_cast<ProcessStream *>(slots_->findProcessStream(mp)) : nullptr;
    if (!ps) {
        // Names the table remembers get their own message; the empty name is tested apart because
        // it was never looked up.
        if (table && !name.isEmpty() && table->isPriorMountPt(name))
            return QStringLiteral("The Base Station Mount Point <b>%1</b> was present at one time. <br>But it is no "
                                  "longer active at this time. <br>No further information is available.")
                .arg(name.toHtmlEscaped());
        if (name.isEmpty())
            return QStringLiteral("<br><br>No such Mount Point ever present or revealed (the passed value was empty).");
        return QStringLiteral("<br><br>No such Mount Point ever present or revealed. It may be off-line.");
    }
    // The stream's own mount point is preferred to the table entry, which serves only when the
    // stream has none. The details below must come from streamMp, while the heading shows the name
    // that was asked for.
    MountPt *streamMp = ps->getMountPt() ? ps->getMountPt() : mp;
    // The owner of the stream sees its details too.
    const QString owner = streamMp->accountName();
    // The test for an empty owner matters: without it a stream with no account would match a
    // session whose realm is empty.
    const bool ownerSession = !token.isEmpty() && m_sessions && !owner.isEmpty()
        && m_sessions->realmOf(token) == owner;
    // Detail alone opens the source and owner block, but it does not make the viewer an operator;
    // adminView goes to the station report separately.
    const bool fullView = adminView || detail || ownerSession;

    QString out = QStringLiteral("<h3>Base Station Mount Point Details: <big><b>%1</b></big></h3>").arg(name.toHtmlEscaped());
    if (fullView) {
        if (streamMp->type() == MountPtType::Serial) {
            out += QStringLiteral("<p>Coming from the Serial Port: <b>%1</b> </p>").arg(streamMp->serialPortName().toHtmlEscaped());
        } else {
            // The source address leads to its IP report on the caster's own
            // address, in the scheme the stream's connection uses.
            const QString ip = unpadIpText(streamMp->ipAddress());
            ReportLinks links;
            links.init(m_server, false);
            const QString hostPort = links.casterBaseUrl(streamMp->isSecure(), 0, -1).section(QStringLiteral("://"), 1);
            out += QStringLiteral("<p>Coming from IP Source: <b>%1</b> on Port: <b>%2</b> %3 %4")
                       .arg(ReportLinks::createIpRptLink(hostPort, ip, token, true, true, streamMp->isSecure(), true, ip))
                       .arg(streamMp->port())
                       .arg(streamMp->isRev2() ? QStringLiteral("(Rev2)") : QStringLiteral("(Rev1)"),
                            streamMp->isSecure() ? QStringLiteral("[Secure socket]") : QString());
            // For a pushed-in stream with an alias the paragraph also gives the stream's own name,
            // which may differ from the one in the heading. Both branches close the paragraph
            // opened above.
            if (streamMp->type() == MountPtType::PushIn && streamMp->hasAlias())
                out += QStringLiteral(" as <b>%1</b></p>").arg(streamMp->name().toHtmlEscaped());
            else
                out += QStringLiteral("</p>");
        }
        // The location needs detail itself, not just the full view: an owner or operator session
        // without it sees the address but no place. The lookup takes the padded form of the
        // address, the link above the unpadded one.
        if (streamMp->type() != MountPtType::Serial && detail && m_ipList && streamMp->isStrCountrySet(true)) {
            const QString where = m_ipList->getIPLocationText(padIpText(streamMp->ipAddress()));
            if (!where.isEmpty() && where != QLatin1String("none"))
                out += QStringLiteral("<p>This IP is located near: %1 </p>").arg(where.toHtmlEscaped());
        }
        // Streams without an account, or with the account CA000000, get no owner line; neither
        // does an account the directory cannot find.
        if (!owner.isEmpty() && owner != QLatin1String("CA000000")) {
            CustomerContact contact;
            CustomerDirectory *customers = m_server->customerDirectory();
            if (customers && customers->findCustomer(owner, &contact))
                out += QStringLiteral("Assigned Owner [%1] is: <b>%2</b> eMail: &lt;%3&gt; <p>")
                           .arg(owner.toHtmlEscaped(), contact.fullName.toHtmlEscaped(), contact.primaryEmail.toHtmlEscaped());
        }
    }
    // From here on the sections go to every viewer. The report receives the view flags and the
    // token, so a change to how fullView or adminView is worked out also changes what it is told.
    out += ps->report().buildStationReport(nullptr, adminView, !detail, htmlTables, fullView, token, !fullView, true, true);
    out += QStringLiteral("<h4>Current Caster Table Entry</h4>&nbsp;&nbsp;&nbsp;%1 ")
               .arg(streamMp->strLine(true, false).toHtmlEscaped());

    out += QStringLiteral("<h4>Recent Uptime Stats</h4>");
    out += uptimeFigures(ps, htmlTables);
    return out;
}

// Needs a non-null ps, which mountPtReply has made sure of. The values are worked out once at the
// top and then set into one of two layouts.
QString MountPtPage::uptimeFigures(ProcessStream *ps, bool htmlTables)
{
    // The console display items that cost processing time while they run.
    QStringList running;
    // Each entry brings its own spaces, which is why the list is later joined with an empty
    // string.
    if (ps->navFilter().isNavFilterOn())
        running << QStringLiteral(" -Nav Filter ");
    if (ps->zide().isZideActive())
        running << QStringLiteral(" -ZIDE Active ");
    if (ps->dataLog().isShowingInRtcmViewer())
        running << QStringLiteral(" -RTCM Viewer ");
    if (ps->dataLog().isShowingHex())
        running << QStringLiteral(" -Hex Viewer ");
    if (ps->dataLog().isShowingAscii())
        running << QStringLiteral(" -ASCII Viewer ");
    const QString runningText = running.isEmpty()
        ? QString()
        : QStringLiteral(" &nbsp;&nbsp;&nbsp;<font color=green><b>RUNNING:</b></font>") + running.join(QString());
    const double zideMs = ps->getZideTimeMs();
    // One decimal with a point: 12.34 gives "12.3".
    const QString zideText = QStringLiteral("%1").arg(zideMs, 2, 'f', 1, QLatin1Char('0'));
    // The hint needs both conditions: 20 ms with no display item running gives none, and neither
    // does exactly 15.0 ms with one running.
    const bool note = !running.isEmpty() && zideMs > 15.0;
    const bool logging = ps->dataLog().isLogging();
    // The C locale keeps the day and month names English whatever the system language is.
    const QString firstSeen = QLocale::c().toString(ps->firstSeen(), QStringLiteral("ddd MMMM dd yyyy hh:mm:ss (t)"));
    // 180000 ms are three minutes; a stream up for 179999 ms still counts as starting, one at
    // 180000 ms no longer does.
    const bool startup = ps->getUpTimeMs() < 180000;
    const QString restart = ps->report().getUpTimePercentText(true);
    const QString ordinal = ps->report().getConnectionOrdinalText();

    QString out;
    // The table and the plain lines below carry the same figures in the same order, so a figure
    // added to one belongs in the other too.
    if (htmlTables) {
        out += QStringLiteral("<table id=twoColTbl><tr><th>Item</th>    <th>Value</th></tr>");
        // Passing both texts to one arg call fills them in a single pass, so a percent sign in the
        // first is not taken for a marker.
        out += QStringLiteral("<tr><td>Last&nbsp;Restart&nbsp;</td><td>%1&nbsp;%2</td></tr>").arg(restart, ordinal);
        out += QStringLiteral("<tr><td>ZIDE&nbsp;time&nbsp;</td><td>%1 mSec (30 sec ave.) %2</td></tr>").arg(zideText, runningText);
        if (note)
            out += QStringLiteral("<tr><td>&nbsp;&nbsp;<font color=orange><b>Note:&nbsp;&nbsp;</b></font></td><td>Turning off the "
                                  "above console display items will reduce and save MIPS use.</td></tr>");
        out += QStringLiteral("<tr><td>Data&nbsp;In&nbsp;</td><td>%1&nbsp;(raw&nbsp;reads)</td></tr>").arg(ps->report().getInputText());
        out += QStringLiteral("<tr><td>Data&nbsp;Used&nbsp;</td><td>%1&nbsp;(post&nbsp;ZIDE)</td></tr>").arg(ps->report().getUsedText());
        out += QStringLiteral("<tr><td>Data&nbsp;Out&nbsp;</td><td>%1&nbsp;(to&nbsp;clients)</td></tr>").arg(ps->report().getOutputText());
        // The logged amount and the file period appear only while logging is on.
        if (logging)
            out += QStringLiteral("<tr><td>Data&nbsp;Logged&nbsp;</td><td>%1&nbsp;(new&nbsp;file&nbsp;every %2)</td></tr>")
                       .arg(ps->report().getLoggedText(), ps->logPeriodText());
        out += QStringLiteral("<tr><td>First&nbsp;Seen&nbsp;</td><td>%1</td></tr>").arg(firstSeen);
        if (startup)
            out += QStringLiteral("<tr><td>&nbsp;&nbsp;<font color=orange><b>NOTE</b></font>&nbsp;&nbsp;&nbsp;</td><td><font "
                                  "color=orange> Still in startup phase, this stream may not be stable yet.</font><br></td></tr>");
        out += QStringLiteral("</table>");
        return out;
    }
    // The first line has no leading break because it follows the heading directly; each later one
    // starts with its own.
    out += QStringLiteral("&nbsp;&nbsp;&nbsp;Last Restart: %1 %2").arg(restart, ordinal);
    out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;ZIDE time: %1 mSec (30 sec ave.) %2").arg(zideText, runningText);
    if (note)
        out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<font color=orange><b>Note:</b></font> Turning off the above "
                              "console display items will reduce and save MIPS use.");
    out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;Data In: %1 (raw reads)").arg(ps->report().getInputText());
    out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;Data Used: %1 (post ZIDE)").arg(ps->report().getUsedText());
    out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;Data Out: %1 (to clients)").arg(ps->report().getOutputText());
    if (logging)
        out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;Data Logged: %1 (new file every %2)")
                   .arg(ps->report().getLoggedText(), ps->logPeriodText());
    out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;First Seen: %1 ").arg(firstSeen);
    if (startup)
        out += QStringLiteral("<br><font color=orange>&nbsp;&nbsp;&nbsp;Note: Still in startup phase, this stream may "
                              "not be stable yet. </font>");
    return out;
}
