/*
 * Collects the parameters of a web command from a GET's query or a POST's body, adds the peer's
 * address, agent, command and verb, and hands the connection to the web command interface, which
 * writes the reply. Both paths work on the shared connection state, setting its parameters, its
 * role and its refused flag. The order matters: the peer's text is parsed first, the caster's own
 * keys are inserted next, and the handler runs last. A POST can be tried again as more bytes
 * arrive, so its buffer is left untouched until the body is complete.
 */
#include "caster/connection/webcommandrequest.h"

#include "caster/connection/aclient.h"
#include "caster/connection/clientintake.h"
#include "caster/connection/clientreplies.h"
#include "caster/connection/connectionstate.h"
#include "caster/connection/ntriprequest.h"
#include "caster/connection/tablereply.h"
#include "caster/connection/webcommandhandler.h"
#include "foundation/credentialmask.h"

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
        // The name is trimmed as well, so "Content-Length : 12" gives "12". The first matching
        // line wins; a later duplicate is not looked at.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
            *found = true;
            return line.mid(colon + 1).trimmed();
        }
    }
    return QByteArray();
}

} // namespace

inline aClient &WebCommandRequest::conn() const
{
    return *m_state.connection;
}

WebCommandRequest::WebCommandRequest(ConnectionState &state)
    : m_state(state)
{
}

bool WebCommandRequest::handleGet(const QString &name, const QString &text, int slash, int blank, const QString &ip)
{
    if (m_state.verbose)
        conn().log(QStringLiteral("Got Web API CLIENT VESK CMD:: [%1]").arg(name.toHtmlEscaped()), 6);
    // Without an interface the refused flag stays as it came, and the closing that follows in the
    // caller decides the answer.
    if (!m_state.web)
        return true;
    m_state.role = ConnectionRole::Web;
    const int q = text.indexOf(QLatin1Char('?'), slash);
    // A question mark counts only inside the path. In "GET /VESK::Status HTTP/1.1" followed by a
    // header holding "?", q lies beyond blank and no parameters are taken.
    if (q >= 0 && (blank < 0 || q < blank)) {
        const int end = text.indexOf(QLatin1Char(' '), q);
        QByteArray params = text.mid(q + 1, end < 0 ? -1 : end - q - 1).toLatin1();
        params.replace("VESK::", "VESK=");
        m_state.params.setText(params);
    }
    // The peer's own keys never override what the caster sets.
    m_state.params.reparse();
    // The 6 is the length of "VESK::", so the name "VESK::Status?x=1" gives the command "Status".
    const QString command = name.mid(name.indexOf(QLatin1String("VESK::")) + 6).section(QLatin1Char('?'), 0, 0);
    m_state.params.insert(QStringLiteral("sourceIP"), ip);
    m_state.params.insert(QStringLiteral("agent"), conn().getAgent(60));
    m_state.params.insert(QStringLiteral("VESK"), command);
    m_state.params.insert(QStringLiteral("verb"), QStringLiteral("GET"));
    if (command.contains(QLatin1String("Login"), Qt::CaseInsensitive)) {
        if (m_state.web->sendLoginPage(&conn())) {
            conn().setDisconnect(true, QStringLiteral("admin login attempt"));
            conn().closeExchange();
            return false;
        }
        return true;
    }
    conn().addBytesOut(m_state.web->clientRequest(&conn()));
    // The handler has already replied; clearing the flag keeps the closing that follows from
    // treating the request as a refusal and sending the table.
    m_state.refused = false;
    return true;
}

bool WebCommandRequest::handlePost()
{
    const QByteArray buffer = conn().inputBuffer();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (m_state.verbose) {
        conn().log(QStringLiteral("First line: ") + maskCredentials(conn().firstLine()).toHtmlEscaped(), 4);
        conn().log(QStringLiteral("Request so far:<pre>") + conn().intake().maskedBuffer() + QStringLiteral("</pre> End"), 4);
    }
    bool found = false;
    const QByteArray lengthText = contentLengthText(buffer.left(headerEnd), &found);
    qint64 length = 0;
    if (found) {
        bool ok = false;
        length = lengthText.toLongLong(&ok);
        // An empty or non-numeric value fails the conversion and is rejected like a negative or
        // too large one. The upper bound also limits how much body the connection is made to wait
        // for.
        if (!ok || length < 0 || length > NtripRequest::kMaxHeaderBytes) {
            conn().log(QStringLiteral("Web command POST from %1 announced a body length of [%2], <b>rejected</b>.")
                    .arg(conn().mountPt().ipAddress(), QString::fromLatin1(lengthText.left(40)).toHtmlEscaped()),
                4);
            conn().writeToPeer(ClientReplies::badRequestReplyText());
            conn().closeConnection();
            conn().setInputBuffer(QByteArray());
            conn().setBadConnection(true);
            conn().setDisconnect(true, QStringLiteral("bad POST request"));
            conn().closeExchange();
            return true;
        }
    }
    // The 4 is the blank line's "\r\n\r\n". With headerEnd 120 and a length of 30, at least 154
    // bytes must be there. Without a length line the body counts as empty and the request is
    // handled at once.
    if (buffer.size() < headerEnd + 4 + length)
        return false; // the body is still on its way

    const QByteArray body = buffer.mid(headerEnd + 4, int(length));
    const QString line = conn().firstLine();
    // The 8 is the length of " /VESK::", so at points to the first character of the command.
    const int at = line.indexOf(QLatin1String(" /VESK::")) + 8;
    const int blank = line.indexOf(QLatin1Char(' '), at);
    const QString command = line.mid(at, blank < 0 ? -1 : blank - at).trimmed();
    m_state.requestText = aClient::trimmedRequest(buffer.left(headerEnd));
    const QString agent = conn().getAgent(50);
    const QString ip = conn().mountPt().ipAddress();
    m_state.params.setText(body);
    m_state.params.reparse();
    // The caster's own keys are set after the peer's text is parsed, so no
    // peer key of the same name (in the body or hidden in the agent) wins.
    m_state.params.appendText("&VESK=" + QUrl::toPercentEncoding(command) + "&sourceIP=" + QUrl::toPercentEncoding(ip)
        + "&agent=" + QUrl::toPercentEncoding(agent) + "&verb=POST");
    m_state.params.insert(QStringLiteral("VESK"), command);
    m_state.params.insert(QStringLiteral("sourceIP"), ip);
    m_state.params.insert(QStringLiteral("agent"), agent);
    m_state.params.insert(QStringLiteral("verb"), QStringLiteral("POST"));
    m_state.role = ConnectionRole::Web;
    if (m_state.showClientConnections) {
        const QString text = QStringLiteral("Client [#%1] appears to a <b>Web API Command</b>, connecting, %2 (local), "
                                            "from %3:%4 ")
                                 .arg(conn().mountPt().slotLabel(), conn().intake().localTimeText(QStringLiteral("ddd hh:mm:ss.zzz AP")),
                                      conn().mountPt().ipReportLink())
                                 .arg(conn().mountPt().port());
        conn().log(text, 4);
        m_state.reportText += QStringLiteral("<br>") + text;
    }
    // The request has been copied out by now. Emptying the buffer also drops whatever came after
    // the announced body.
    conn().setInputBuffer(QByteArray());
    if (!m_state.web) {
        // No web command interface runs: the peer gets the table.
        m_state.refused = true;
        TableReply(m_state).send();
        return true;
    }
    m_state.refused = false;
    conn().addBytesOut(m_state.web->processRequest(&conn()));
    conn().closeExchange();
    // The handler's own reason (a refused login, a bad token, an API
    // request) stays; only a request it left open gets the general one.
    if (!conn().isMarkedForDisconnect())
        conn().setDisconnect(true, QStringLiteral("end of report request"));
    return true;
}
