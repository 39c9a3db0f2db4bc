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
#include "caster/server/serverstreams.h"
#include "caster/upkeep/statusreports.h"
#include "caster/server/theserver.h"
#include "foundation/validators.h"

TableReply::TableReply(aClient &client, ConnectionState &state)
    : m_client(client)
    , m_state(state)
{
}

void TableReply::send()
{
    CasterTableManagement *table = m_client.casterTable();
    const int l = qBound(0, m_client.listenerIndex(), TheServer::kListenerCount - 1);
    const QByteArray buffer = m_client.inputBuffer();
    QByteArray reply;
    if (m_client.mountPt().name() == QLatin1String("robots.txt")) {
        reply = m_client.replies().robotsReplyText();
        m_client.markPageServed();
    } else if (m_client.mountPt().name() == QLatin1String("favicon.ico") && m_state.iconRequest) {
        reply = StatusReports::faviconReply();
        m_client.markAssetServed();
    } else if (table && m_client.isBrowser() && m_state.server && m_state.server->webSettings().useBrowserFriendlyTables())
        reply = table->htmlTablePage(l);
    else if (table && NtripRequest::requestedNtrip2(buffer))
        reply = table->rev2TableText(l);
    else if (table)
        reply = table->rev1TableText(l);
    m_client.writeToPeer(reply);
    m_client.touchLastSend();

    const QString display = m_client.mountPt().displayName();
    QString note;
    const bool plainTable = m_client.mountPt().name() == QLatin1String("Table_Request") && m_client.mountPt().alias() == QLatin1String("Table_Request");
    if (plainTable) {
        // no note
    } else if (!(m_state.accounts && m_state.accounts->isAnonymousAllowed())) {
        note = QStringLiteral("This was not a good connection attempt... <br>&nbsp;&nbsp;Your logon on details for the mount "
                              "point that you requested [<font color=red><b>%1</b></font>] <br>&nbsp;&nbsp;were <b>NOT "
                              "CORRECT</b> for this Caster. <br>&nbsp;&nbsp;Look carefully at your settings before "
                              "connecting again.<br>&nbsp;&nbsp;After a period of time the Caster Operator may take offense "
                              "at these connections.")
                   .arg(display.toHtmlEscaped());
    } else if (m_state.accounts && m_state.accounts->isEmailRequiredForAnonymous() && !isValidEmail(m_client.mountPt().userName())) {
        note = QStringLiteral("This was not a good connection attempt... <br>&nbsp;&nbsp;Your logon on details for the mount "
                              "point that you requested [<font color=red><b>%1</b></font>] <br>&nbsp;&nbsp;were <b>NOT "
                              "CORRECT</b> for this Caster. <br>&nbsp;&nbsp;A valid email is <b>REQUIRED</b> for the user "
                              "name, but you sent: [<font color=red><b>%2</b></font>]<br>&nbsp;&nbsp;Correct your settings "
                              "before connecting again.<br>&nbsp;&nbsp;After a period of time the Caster Operator may take "
                              "offense at these connections.")
                   .arg(display.toHtmlEscaped(), m_client.mountPt().userName().toHtmlEscaped());
    } else {
        QString past = m_client.roverAdmission().priorStreamNote(m_client.mountPt().alias(), true);
        if (past.isEmpty() && m_state.server && m_state.server->serverStreams()) {
            for (NearestView *near : m_state.server->serverStreams()->nearStreams()) {
                if (near && near->nearMountPt() && near->nearMountPt()->name() == m_client.mountPt().name()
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
        m_state.reportText = note
            + QStringLiteral("<br>&nbsp;&nbsp;The NTRIP Client connection originated from: %1<br>&nbsp;&nbsp;The NTRIP "
                             "Client connection exchange was:<pre>%2</pre>")
                  .arg(m_client.mountPt().ipPortText(false), m_client.intake().maskedBuffer());
        note = QStringLiteral("Here are few suggestions on what may have gone wrong... <bt>") + note;
        note.replace(QLatin1String("---"),
                     QStringLiteral("<br>&nbsp;&nbsp;Look carefully to see what is wrong. Do the names differ in small ways?    "
                                    "&nbsp;&nbsp;You can see the full Caster Table as follows:  <br>&nbsp;&nbsp;&nbsp;&nbsp;a) "
                                    "Go to the <b>Relay Streams</b> tab and check the box marked 'Caster Tables'<br>&nbsp;"
                                    "&nbsp;&nbsp;&nbsp;b) Be sure that the Log Threshold is set to <i>minor</i>."));
    }
    // Another caster of this kind gets the reason with the table.
    if (!note.isEmpty() && m_state.server && m_state.server->isPeerCasterAgent(m_client.getAgent(0)))
        m_client.sendPeerErrorNote(note, false);
    m_client.closeExchange();
    m_client.setDisconnect(true, m_client.isTableRequest() ? QStringLiteral("table request") : QStringLiteral("sent caster table"));
    m_client.setClosesAfterReply(true);
    m_client.closeSocket();
}
