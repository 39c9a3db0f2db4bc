/*
 * Answers a request with the caster table, or with the robots or icon reply when one of those
 * names was asked for, and then ends the connection. The reply is chosen and written first; only
 * afterwards is it worked out why the peer got a table instead of a stream. That explanation goes
 * to a peer caster as an error note, and for a name that is not present it also becomes the report
 * text in the shared connection state. Every path ends in the same closing steps, so a connection
 * gets one reply here.
 */
#include "caster/connection/tablereply.h"

#include "accounts/useraccountstore.h"
#include "caster/connection/aclient.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/clientintake.h"
#include "caster/connection/clientreplies.h"
#include "caster/connection/connectionstate.h"
#include "caster/sources/nearestview.h"
#include "caster/connection/ntriprequest.h"
#include "caster/connection/roveradmission.h"
#include "caster/connection/webcommandhandler.h"
#include "caster/server/serverstreams.h"
#include "caster/upkeep/statusreports.h"
#include "caster/server/theserver.h"
#include "foundation/validators.h"

// Dereferences the state's pointer unchecked, so the connection must be set in the state before
// send() runs.
inline aClient &TableReply::conn() const
{
    return *m_state.connection;
}

// Keeps a reference, so the state must outlive this object. The connection is not touched here and
// may be set later.
TableReply::TableReply(ConnectionState &state)
    : m_state(state)
{
}

void TableReply::send()
{
    CasterTableManagement *table = conn().casterTable();
    // Clamped so that the table builders get an index within the listener range: -1, for example,
    // becomes 0.
    const int l = qBound(0, conn().listenerIndex(), TheServer::kListenerCount - 1);
    const QByteArray buffer = conn().inputBuffer();
    QByteArray reply;
    // The two fixed names come first, so they are answered even without a table. An icon name
    // without the iconRequest mark falls through to the table. A browser gets the HTML page only
    // if the web settings allow it; otherwise the request text decides between revision 2 and
    // revision 1, as for other clients.
    if (conn().mountPt().name() == QLatin1String("robots.txt")) {
        reply = conn().replies().robotsReplyText();
        conn().markPageServed();
    } else if (conn().mountPt().name() == QLatin1String("favicon.ico") && m_state.iconRequest) {
        reply = StatusReports::faviconReply();
        conn().markAssetServed();
    } else if (table && conn().isBrowser() && m_state.server && m_state.server->webSettings().useBrowserFriendlyTables())
        reply = table->htmlTablePage(l);
    else if (table && NtripRequest::requestedNtrip2(buffer))
        reply = table->rev2TableText(l);
    else if (table)
        reply = table->rev1TableText(l);
    // With no table and neither fixed name the reply is still empty here, yet the note and the
    // closing steps follow all the same.
    conn().writeToPeer(reply);
    conn().touchLastSend();

    const QString display = conn().mountPt().displayName();
    QString note;
    // Both name and alias must match; a request that differs in either one gets a note below.
    const bool plainTable = conn().mountPt().name() == QLatin1String("Table_Request") && conn().mountPt().alias() == QLatin1String("Table_Request");
    // The table a browser opens from the pages (their "View Table") at the
    // address where the operator is logged in is one of his pages.
    if (plainTable && conn().isBrowser() && m_state.web && m_state.web->isOperatorAddress(conn().mountPt().ipAddress()))
        conn().markSessionPage();
    if (plainTable) {
        // no note
    } else if (!(m_state.accounts && m_state.accounts->isAnonymousAllowed())) {
        // Also reached when there is no account store: that counts as anonymous access not
        // allowed. The name is escaped because it came from the peer and goes into HTML.
        note = QStringLiteral("This was not a good connection attempt... <br>&nbsp;&nbsp;Your logon on details for the mount "
                              "point that you requested [<font color=red><b>%1</b></font>] <br>&nbsp;&nbsp;were <b>NOT "
                              "CORRECT</b> for this Caster. <br>&nbsp;&nbsp;Look carefully at your settings before "
                              "connecting again.<br>&nbsp;&nbsp;After a period of time the Caster Operator may take offense "
                              "at these connections.")
                   .arg(display.toHtmlEscaped());
    } else if (m_state.accounts && m_state.accounts->isEmailRequiredForAnonymous() && !isValidEmail(conn().mountPt().userName())) {
        // Both values go in with one arg() call, so a "%2" inside the requested name is not taken
        // for the second placeholder.
        note = QStringLiteral("This was not a good connection attempt... <br>&nbsp;&nbsp;Your logon on details for the mount "
                              "point that you requested [<font color=red><b>%1</b></font>] <br>&nbsp;&nbsp;were <b>NOT "
                              "CORRECT</b> for this Caster. <br>&nbsp;&nbsp;A valid email is <b>REQUIRED</b> for the user "
                              "name, but you sent: [<font color=red><b>%2</b></font>]<br>&nbsp;&nbsp;Correct your settings "
                              "before connecting again.<br>&nbsp;&nbsp;After a period of time the Caster Operator may take "
                              "offense at these connections.")
                   .arg(display.toHtmlEscaped(), conn().mountPt().userName().toHtmlEscaped());
    } else {
        // An earlier stream's note takes precedence; pending NEAR streams are searched only when
        // it is empty.
        QString past = conn().roverAdmission().priorStreamNote(conn().mountPt().alias(), true);
        if (past.isEmpty() && m_state.server && m_state.server->serverStreams()) {
            for (NearestView *near : m_state.server->serverStreams()->nearStreams()) {
                if (near && near->nearMountPt() && near->nearMountPt()->name() == conn().mountPt().name()
                    && near->getState() == NearestView::Pending)
                    past = QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;However, a <font color=blue>NEAR</font> stream by "
                                          "this name <b>is pending</b> to start, Please try again in a few minutes. ");
            }
        }
        note = QStringLiteral("<br>You were sent the Caster Table because the mount point that you requested [<font "
                              "color=red><b>%1</b></font>]<br> &nbsp;&nbsp;is <b>NOT PRESENT</b> on <i>this</i> Caster at "
                              "<i>this</i> moment in time. %2<br>---<br>&nbsp;&nbsp;Data streams often are off-line for few "
                              "moments every day, <br>&nbsp;&nbsp;But if this persists it is very likely that you are asking "
                              "for a stream that does not exist.<br>&nbsp;&nbsp;After a period of time the Caster Operator "
                              "may take offense at these connections.")
                   .arg(display.toHtmlEscaped(), past);
        // Copied before the rewording below, so the report keeps the "---" separator and has no
        // suggestions. The arg() call applies to the appended literal alone, leaving percent signs
        // in the note untouched. The exchange is added with its masked text.
        m_state.reportText = note
            + QStringLiteral("<br>&nbsp;&nbsp;The NTRIP Client connection originated from: %1<br>&nbsp;&nbsp;The NTRIP "
                             "Client connection exchange was:<pre>%2</pre>")
                  .arg(conn().mountPt().ipPortText(false), conn().intake().maskedBuffer());
        note = QStringLiteral("Here are few suggestions on what may have gone wrong... <bt>") + note;
        // The separator serves as the place where the hints are inserted.
        note.replace(QLatin1String("---"),
                     QStringLiteral("<br>&nbsp;&nbsp;Look carefully to see what is wrong. Do the names differ in small ways?    "
                                    "&nbsp;&nbsp;You can see the full Caster Table as follows:  <br>&nbsp;&nbsp;&nbsp;&nbsp;a) "
                                    "Go to the <b>Relay Streams</b> tab and check the box marked 'Caster Tables'<br>&nbsp;"
                                    "&nbsp;&nbsp;&nbsp;b) Be sure that the Log Threshold is set to <i>minor</i>."));
    }
    // Another caster of this kind gets the reason with the table.
    if (!note.isEmpty() && m_state.server && m_state.server->isPeerCasterAgent(conn().getAgent(0)))
        conn().sendPeerErrorNote(note, false);
    conn().closeExchange();
    // The reason tells a table that was asked for from one sent in place of a stream. It and the
    // close-after-reply mark are set by the time closeSocket() runs.
    conn().setDisconnect(true, conn().isTableRequest() ? QStringLiteral("table request") : QStringLiteral("sent caster table"));
    conn().setClosesAfterReply(true);
    conn().closeSocket();
}
