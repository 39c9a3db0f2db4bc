/*
 * Builds the caster's short replies as complete byte arrays, status line first and lines ended by
 * CR LF. The texts come from static functions that keep no state, so they can be built before a
 * request is understood; the date is read anew at each call. Two paths reach into the connection's
 * state: the acceptance reply, which is also written to the peer here, and the nonsense reply,
 * which asks the server's settings. Elsewhere the caller gets the bytes and has to send them and
 * close the connection itself.
 */
#include "caster/connection/clientreplies.h"

#include "caster/connection/aclient.h"
#include "caster/connection/ntriprequest.h"

#include "accounts/useraccountstore.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/nmeatime.h"
#include "foundation/timetexts.h"

#include <QLocale>

namespace {

// Gives one byte per character, so a text passed in has to stay within Latin-1; other characters
// would be lost.
QByteArray latin1(const QString &text)
{
    return text.toLatin1();
}

// Ends with the blank line that closes the header block, so whatever a caller appends is body
// text. A further header would have to go in before that blank line.
QString forbiddenFrame()
{
    return QStringLiteral("HTTP/1.1 403 Forbidden\r\nDate: %1\r\nServer: %2\r\nConnection: close\r\n\r\n")
        .arg(httpDateText(), QLatin1String(ClientReplies::kServerText));
}

} // namespace

// The release macro is joined to the text by literal concatenation, so it must expand to a quoted
// string.
const char *const ClientReplies::kServerText = "Tarvane Systems Corp VESK veskNTRIP_Caster_R" VESK_RELEASE;

// Dereferences without a check: the state's connection must be set before a reply is sent through
// this object.
inline aClient &ClientReplies::conn() const
{
    return *m_state.connection;
}

// Keeps a reference, not a copy, so the state must outlive this object.
ClientReplies::ClientReplies(ConnectionState &state)
    : m_state(state)
{
}

// Leaves the decision to the request parser's own rule, so the reply form cannot drift from what
// the parser takes as NTRIP 2.
bool ClientReplies::requestedNtrip2(const QByteArray &request)
{
    return NtripRequest::requestedNtrip2(request);
}

QByteArray ClientReplies::okReplyText(const QByteArray &request)
{
    // The NTRIP 1 form is a single status line with no date or headers.
    if (!requestedNtrip2(request))
        return QByteArrayLiteral("ICY 200 OK\r\n");
    return ntrip2OkReplyText();
}

QByteArray ClientReplies::ntrip2OkReplyText()
{
    // Carries no Content-Length because the stream that follows has no known size; it lasts until
    // the connection closes.
    return latin1(QStringLiteral("HTTP/1.1 200 OK\r\n"
                                 "Date: %1\r\n"
                                 "Server: %2\r\n"
                                 "Ntrip-Version: Ntrip/2.0\r\n"
                                 "Cache-Control: no-store, no-cache, max-age=0\r\n"
                                 "Pragma: no-cache\r\n"
                                 "Connection: close\r\n"
                                 "Content-Type: gnss/data\r\n\r\n")
                      .arg(httpDateText(), QLatin1String(kServerText)));
}

qint64 ClientReplies::sendOkReply(const QByteArray &request)
{
    const qint64 n = conn().writeToPeer(okReplyText(request));
    // Runs whatever the write returned, so a failed write also renews the last-send mark; the
    // caller must judge success by the returned count.
    conn().touchLastSend();
    return n;
}

QByteArray ClientReplies::nonsenseReplyText() const
{
    QString body = QStringLiteral("You have just sent nonsense to the NTRIP Caster.\r\n"
                                  "What is expected is a proper (well-formed) NTRIP Request.\r\n");
    // Without a server the policy line is simply left out. The body has three lines, or four when
    // the policy is on.
    if (m_state.server && m_state.server->settings().dropNonNTRIP())
        body += QStringLiteral("And only proper NTRIP devices are allowed to connect.\r\n");
    body += QStringLiteral("Connection dropped and marked a bad.\r\n\r\n");
    return latin1(forbiddenFrame() + body);
}

QByteArray ClientReplies::bannedReplyText()
{
    return latin1(forbiddenFrame() + QStringLiteral("This IP or mountPt has been banned from connecting.\r\n\r\n"));
}

QByteArray ClientReplies::nmeaReplyText()
{
    return latin1(forbiddenFrame()
                  + QStringLiteral("You have just sent NMEA-183 data to the NTRIP Caster.\r\n"
                                   "What is expected is a proper (well-formed) NTRIP Request.\r\n"
                                   "Connection dropped and marked a bad.\r\n\r\n"));
}

QByteArray ClientReplies::startupReplyText()
{
    // The date line brings its own line end, so the next header can follow directly.
    return QByteArrayLiteral("HTTP/1.1 406 Not Acceptable\r\n") + dateHeaderLine()
        + QByteArrayLiteral(
               "Content-Type: text/html\r\nConnection: close\r\n\r\n"
               "<html> <head><title>Not Acceptable</title></head> <body><h2>In Start Up Phase, Client Request Not "
               "Processed</h2>The NTRIP Caster has just started, please try again in about one minute.<br>Allowing the "
               "Base Stations (NTRIP Servers) to start up now.<br></body> </html>\r\n");
}

QByteArray ClientReplies::illFormedGetReplyText()
{
    return QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\n") + dateHeaderLine()
        + QByteArrayLiteral("Content-Type: text/html\r\nConnection: close\r\n\r\n"
                            "<html> <head><title>Rejected, not Processed</title></head> <body><h2>Rejected, not "
                            "Processed</h2>The GET request is ill-formed by NTRIP rules.<br></body> </html>\r\n");
}

QByteArray ClientReplies::malformedRequestReplyText()
{
    return QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\n") + dateHeaderLine()
        + QByteArrayLiteral("Content-Type: text/html\r\nConnection: close\r\n\r\n"
                            "<html> <head><title>Rejected, not Processed</title></head> <body><h2>Rejected, not "
                            "Processed</h2>The request is not a well-formed NTRIP request.<br></body> </html>\r\n");
}

QByteArray ClientReplies::sandboxGreetingText()
{
    return QByteArrayLiteral("200 Ok, now it is sandbox time.\r\n\r\n");
}

QByteArray ClientReplies::badEmailReplyText(bool blocked)
{
    const QByteArray head = QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\n") + dateHeaderLine()
        + QByteArrayLiteral("Content-Type: text/html\r\nConnection: close\r\n\r\n"
                            "<html> <head><title>Rejected, not Processed</title></head> <body><h2>Bad Request, not "
                            "Processed</h2>");
    const QByteArray tail = QByteArrayLiteral("<br></body> </html>\r\n");
    // Only this sentence differs between the two cases; status and headers stay the same, so a
    // client can tell them apart by the body alone.
    return head
        + (blocked ? QByteArrayLiteral("This eMail is not allowed.")
                   : QByteArrayLiteral("This Caster requires a well formed eMail as the user name to connect."))
        + tail;
}

QByteArray ClientReplies::robotsReplyText()
{
    const QByteArray body = QByteArrayLiteral("User-Agent: * \r\nDisallow: / \r\n\r\n");
    // The length is taken from the body itself, 32 bytes as it stands (16 + 14 + 2), so editing
    // the text keeps the header right.
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\n") + dateHeaderLine()
        + QByteArrayLiteral("Content-Type: text/plain\r\nContent-Length: ") + QByteArray::number(body.size())
        + QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + body;
}

QByteArray ClientReplies::illFormedPostReplyText()
{
    return QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\n") + dateHeaderLine()
        + QByteArrayLiteral(
               "Content-Type: text/html\r\nConnection: close\r\n\r\n"
               "<html> <head><title>Rejected, not Processed</title></head> <body><h2>Rejected, not Processed</h2>The "
               "POST request is ill-formed by NTRIP rules.<br>Caution: Continued use of this API can result in your IP "
               "being banned.<br></body> </html>\r\n");
}

QByteArray ClientReplies::headerTooLargeReplyText()
{
    return latin1(QStringLiteral("HTTP/1.1 431 Request Header Fields Too Large\r\nDate: %1\r\nServer: %2\r\n"
                                 "Connection: close\r\n\r\n")
                      .arg(httpDateText(), QLatin1String(kServerText)));
}

QByteArray ClientReplies::badRequestReplyText()
{
    // The last CR LF is the blank line that ends the headers; this reply has no body.
    return QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\n") + dateHeaderLine() + QByteArrayLiteral("\r\n");
}
