// The requests of an inbound connection that are not a rover's GET: the
// refusals decided on the first bytes (a forbidden mount point name, NMEA or
// "$JROX," lines, devices that do not speak NTRIP), web command POSTs, HEAD
// and the other HTTP verbs, the error note to a peer caster of this kind and
// the e-mail alerts. A pushing server's SOURCE or POST goes to SourceAdmission.
#include "caster/aclient.h"
#include "caster/pushedinbounddata.h"

#include "caster/castertablemanagement.h"
#include "caster/connectionalerts.h"
#include "caster/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/nmeatime.h"
#include "protection/ipguard.h"
#include "caster/webcommandhandler.h"

#include <QLocale>
#include <QUrl>

namespace {

// The value of the "Content-Length:" line of the header block (any case of the
// name); absent is reported through `found`.
QByteArray contentLengthText(const QByteArray &header, bool *found)
{
    *found = false;
    const QList<QByteArray> lines = header.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
            *found = true;
            return line.mid(colon + 1).trimmed();
        }
    }
    return QByteArray();
}

} // namespace

ConnectionAlerts *aClient::connectionAlerts() const
{
    if (m_alerts)
        return m_alerts;
    return m_server ? m_server->connectionAlerts() : nullptr;
}

void aClient::tellAlerts(const QString &report)
{
    ConnectionAlerts *alerts = connectionAlerts();
    if (alerts && alerts->isPushInReportOn())
        alerts->onBadClientConnection(mountPt(), maskCredentials(report), -1);
}

QString aClient::localTimeText(const QString &format) const
{
    return QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(), format);
}

void aClient::sendPeerErrorNote(const QString &note, bool pushIn)
{
    if (note.isEmpty())
        return;
    const QString head =
        QStringLiteral("\r\n%1 An attempt to connect to the <b>%2</b> <font color=blue><b>VESK</b></font> NTRIP Server "
                       "operating at: %3:%4 (%5) has failed or has issues.<br>\r\n")
            .arg(QStringLiteral("VESK::ERROR"), m_server ? m_server->settings().operatorName() : QString(),
                 m_server ? m_server->casterAddress(0, 0) : QString())
            .arg(m_server ? m_server->casterPort(0, 0) : 0)
            .arg(pushIn ? QStringLiteral("Inbound PUSH-In data") : QStringLiteral("Inbound Remote-Relay data"));
    writeToPeer(head.toLatin1());
    writeToPeer(maskCredentials(note).toLatin1());
    writeToPeer(QStringLiteral("<br>%1\r\n").arg(QStringLiteral("VESK::END")).toLatin1());
    touchLastSend();
}

QByteArray aClient::illFormedPostReplyText()
{
    return QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\n") + dateHeaderLine()
        + QByteArrayLiteral(
               "Content-Type: text/html\r\nConnection: close\r\n\r\n"
               "<html> <head><title>Rejected, not Processed</title></head> <body><h2>Rejected, not Processed</h2>The "
               "POST request is ill-formed by NTRIP rules.<br>Caution: Continued use of this API can result in your IP "
               "being banned.<br></body> </html>\r\n");
}

QByteArray aClient::badRequestReplyText()
{
    return QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\n") + dateHeaderLine() + QByteArrayLiteral("\r\n");
}

// ---- Refusals on the first bytes ----------------------------------------------------

void aClient::refuseBlockedName(const QString &name)
{
    m_requestText = QString::fromLatin1(inputBuffer()).trimmed();
    mountPt().setName(mountPt().name() + QStringLiteral("-AutoBanned"));
    setPushInSource(false);
    setBadConnection(true);
    setDisconnect(true, QStringLiteral("autonamned name"));
    if (m_guard)
        m_guard->addConnect(&mountPt(), QStringLiteral("Blocked mountPt %1").arg(name), isPushInSource(), true);
    writeToPeer(bannedReplyText());
    if (m_server && m_server->settings().sendHTMLonBans()) {
        const QString alert = QStringLiteral("Your mountPt [%1] has been banned for connection abuse (%2 has been made a "
                                             "forbidden mountPt name). <br>Stop connecting. Correct your log-in details "
                                             "(change the name), and try again. <br>Continued abuse can result in a "
                                             "permanent IP ban. ")
                                  .arg(name.toHtmlEscaped(), name.toHtmlEscaped());
        if (m_server->isPeerCasterAgent(getAgent(0)))
            sendPeerErrorNote(alert, true);
        ConnectionAlerts *alerts = connectionAlerts();
        if (alerts && alerts->isPushInReportOn()) {
            mountPt().setName(name);
            alerts->onBadClientConnection(mountPt(), alert, -1);
        }
    }
    closeConnection();
    setInputBuffer(QByteArray());
    closeExchange();
    log(QStringLiteral("Auto-name-ban, the mountPt <font color=red><b>%1</b></font> a PUSH_In connection (from %2:%3), was "
                       "rejected, %4 (local).")
            .arg(name.toHtmlEscaped(), mountPt().ipReportLink())
            .arg(mountPt().port())
            .arg(localTimeText(QStringLiteral("ddd hh:mm:ss AP"))),
        4);
    quickBan(QStringLiteral("Quick Ban because Auto-Name ban"));
}

void aClient::refuseNonNtrip(const QString &label, const QString &logText, const QString &banReason, bool nmea)
{
    mountPt().setName(mountPt().name() + QLatin1Char('-') + label);
    setPushInSource(false);
    setBadConnection(true);
    setDisconnect(true, label);
    if (m_guard)
        m_guard->addConnect(&mountPt(), QStringLiteral("Blocked mountPt %1").arg(label), isPushInSource(), true);
    QByteArray reply;
    if (nmea) {
        reply = nmeaReplyText();
    } else {
        // The header block stays a valid reply; only the body's line ends
        // are made visible to a device that shows what it receives.
        reply = nonsenseReplyText();
        const int end = reply.indexOf("\r\n\r\n") + 4;
        QByteArray body = reply.mid(end);
        body.replace('\r', "<br>");
        reply = reply.left(end) + body;
    }
    writeToPeer(reply);
    closeConnection();
    setInputBuffer(QByteArray());
    closeExchange();
    log(logText.arg(mountPt().ipReportLink()).arg(mountPt().port()).arg(localTimeText(QStringLiteral("ddd hh:mm:ss AP"))),
        4);
    if (!banReason.isEmpty())
        quickBan(banReason);
}

bool aClient::refusesNonNtripDevice()
{
    if (!m_server || !m_server->settings().dropNonNTRIP())
        return false;
    const QByteArray b = inputBuffer();
    if (m_ntripAgent || b.startsWith("$G") || b.startsWith("SOURCE") || b.contains("VESK::")
        || (m_server->webSettings().allowBrowserCasterTblRequests() && b.startsWith("GET / ")))
        return false;
    refuseNonNtrip(QStringLiteral("Not_a_valid_NTRIP_device"),
                   QStringLiteral("A connection from a <font color=red><b>non-approved NTRIP device</b></font>, (from "
                                  "%1:%2), was rejected, %3 (local)."),
                   QString(), false);
    return true;
}

// ---- Web command POST ----------------------------------------------------------------------

bool aClient::handleWebCommandPost()
{
    const QByteArray buffer = inputBuffer();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (m_verbose) {
        log(QStringLiteral("First line: ") + maskCredentials(firstLine()).toHtmlEscaped(), 4);
        log(QStringLiteral("Request so far:<pre>") + maskedBuffer() + QStringLiteral("</pre> End"), 4);
    }
    bool found = false;
    const QByteArray lengthText = contentLengthText(buffer.left(headerEnd), &found);
    qint64 length = 0;
    if (found) {
        bool ok = false;
        length = lengthText.toLongLong(&ok);
        if (!ok || length < 0 || length > kMaxHeaderBytes) {
            log(QStringLiteral("Web command POST from %1 announced a body length of [%2], <b>rejected</b>.")
                    .arg(mountPt().ipAddress(), QString::fromLatin1(lengthText.left(40)).toHtmlEscaped()),
                4);
            writeToPeer(badRequestReplyText());
            closeConnection();
            setInputBuffer(QByteArray());
            setBadConnection(true);
            setDisconnect(true, QStringLiteral("bad POST request"));
            closeExchange();
            return true;
        }
    }
    if (buffer.size() < headerEnd + 4 + length)
        return false; // the body is still on its way

    const QByteArray body = buffer.mid(headerEnd + 4, int(length));
    const QString line = firstLine();
    const int at = line.indexOf(QLatin1String(" /VESK::")) + 8;
    const int blank = line.indexOf(QLatin1Char(' '), at);
    const QString command = line.mid(at, blank < 0 ? -1 : blank - at).trimmed();
    m_requestText = QString::fromLatin1(buffer.left(headerEnd)).trimmed();
    const QString agent = getAgent(50);
    const QString ip = mountPt().ipAddress();
    m_requestParamText = body;
    m_requestParams.clear();
    parseRequestParams();
    // The caster's own keys are set after the peer's text is parsed, so no
    // peer key of the same name (in the body or hidden in the agent) wins.
    m_requestParamText += "&VESK=" + QUrl::toPercentEncoding(command) + "&sourceIP=" + QUrl::toPercentEncoding(ip)
        + "&agent=" + QUrl::toPercentEncoding(agent) + "&verb=POST";
    m_requestParams.insert(QStringLiteral("VESK"), command);
    m_requestParams.insert(QStringLiteral("sourceIP"), ip);
    m_requestParams.insert(QStringLiteral("agent"), agent);
    m_requestParams.insert(QStringLiteral("verb"), QStringLiteral("POST"));
    m_role = Role::Web;
    if (m_showClientConnections) {
        const QString text = QStringLiteral("Client [#%1] appears to a <b>Web API Command</b>, connecting, %2 (local), "
                                            "from %3:%4 ")
                                 .arg(mountPt().slotLabel(), localTimeText(QStringLiteral("ddd hh:mm:ss.zzz AP")),
                                      mountPt().ipReportLink())
                                 .arg(mountPt().port());
        log(text, 4);
        m_reportText += QStringLiteral("<br>") + text;
    }
    setInputBuffer(QByteArray());
    if (!m_web) {
        // No web command interface runs: the peer gets the table.
        m_refused = true;
        m_rover.sendTableReply();
        return true;
    }
    m_refused = false;
    addBytesOut(m_web->processRequest(this));
    closeExchange();
    setDisconnect(true, QStringLiteral("end of report request"));
    return true;
}

// ---- HEAD and the other verbs ------------------------------------------------------------

void aClient::handleHeadVerb()
{
    if (m_showClientConnections) {
        const QString text = QStringLiteral("Client [#%1] is an html device making a HEAD request, %2 (local), from %3:%4 "
                                            "<pre>%5</pre>Sent Caster Table header back and connection closed.")
                                 .arg(mountPt().slotLabel(), localTimeText(QStringLiteral("ddd hh:mm:ss.zzz AP")),
                                      mountPt().ipReportLink())
                                 .arg(mountPt().port())
                                 .arg(maskedBuffer());
        log(text, 4);
        m_reportText += QStringLiteral("<br>") + text;
    }
    m_tableRequestLine = false;
    m_refused = false;
    setBadConnection(false);
    mountPt().setName(QStringLiteral("htmlHEAD"));
    mountPt().setAlias(QStringLiteral("htmlHEAD"));
    m_requestText = QString::fromLatin1(inputBuffer()).trimmed();
    CasterTableManagement *table = casterTable();
    if (table)
        writeToPeer(table->headReplyText(qBound(0, listenerIndex(), TheServer::kListenerCount - 1)));
    closeConnection();
    setInputBuffer(QByteArray());
    setDisconnect(true, QStringLiteral("HEAD request"));
    closeExchange();
    if (m_console)
        m_console->noteClientUp(&mountPt(), false, isSandboxed());
}

void aClient::handleOtherVerb(const QString &verb)
{
    const QByteArray buffer = inputBuffer();
    m_requestText = QString::fromLatin1(buffer).trimmed();
    if (m_showClientConnections) {
        log(QStringLiteral("An New Connection sent: ====================== (%L1 chars)<pre>%2</pre><p>&nbsp;&nbsp;=<b>END</b>=")
                .arg(buffer.size())
                .arg(maskedBuffer()),
            6);
        log(QStringLiteral("Client [#%1] appears to asking for html <b>%2</b> operation, connecting from %3:%4% (this verb "
                           "is not supported in NTRIP, returning table)")
                .arg(mountPt().slotLabel(), verb, mountPt().ipReportLink())
                .arg(mountPt().port()),
            4);
    }
    m_tableRequestLine = false;
    m_refused = true;
    setBadConnection(true);
    mountPt().setName(mountPt().name() + QStringLiteral("-UNKNOWN_MT_PNT"));
    mountPt().setAlias(QStringLiteral("htmlBadVerb"));
    CasterTableManagement *table = casterTable();
    if (table)
        writeToPeer(table->rev1TableText(qBound(0, listenerIndex(), TheServer::kListenerCount - 1)));
    touchLastSend();
    closeConnection();
    setInputBuffer(QByteArray());
    setDisconnect(true, QStringLiteral("bad VERB used"));
    closeExchange();
}

void aClient::closePushInSource()
{
    if (PushedInBoundData *source = pushInData()) {
        QString text;
        source->disconnectStream(&text);
    }
    CasterConnection::closePushInSource();
}
