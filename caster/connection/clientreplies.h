// The fixed reply texts an inbound connection writes to its peer: the
// acceptance of a stream (NTRIP 1 "ICY" or NTRIP 2 HTTP), the refusals of
// banned, nonsense and NMEA-only peers, the start-up delay, ill-formed
// requests, a refused e-mail user name, the sandbox greeting and the robots
// text. Most texts
// depend on nothing but the clock; the few that read the connection's state
// (the server's device policy, the socket) do so through the connection
// that owns this object.
#pragma once

#include <QByteArray>

class aClient;
struct ConnectionState;

class ClientReplies
{
public:
    // The identification text of the HTTP replies.
    static const char *const kServerText;

    explicit ClientReplies(ConnectionState &state);

    // Writes the acceptance reply for the request; returns the bytes written.
    qint64 sendOkReply(const QByteArray &request);
    // Adds the device policy line when only NTRIP devices may connect.
    QByteArray nonsenseReplyText() const;

    static QByteArray okReplyText(const QByteArray &request);
    static QByteArray ntrip2OkReplyText();
    static QByteArray bannedReplyText();
    static QByteArray nmeaReplyText();
    static QByteArray startupReplyText();
    static QByteArray illFormedGetReplyText();
    static QByteArray illFormedPostReplyText();
    // Bytes that are no request the caster takes: no known verb, a GET
    // without its HTTP version, lines ended by a bare line feed.
    static QByteArray malformedRequestReplyText();
    // What a sandboxed rover is told before its feed of filler; one text
    // whatever put the address in the sandbox.
    static QByteArray sandboxGreetingText();
    static QByteArray badRequestReplyText();
    // A request header block past its bound, in every protocol form: there
    // is no NTRIP 1 status for it, and the request may not even be parsed.
    static QByteArray headerTooLargeReplyText();
    static QByteArray badEmailReplyText(bool blocked);
    static QByteArray robotsReplyText();
    static bool requestedNtrip2(const QByteArray &request);

private:
    // The connection this part belongs to (the state knows it: one
    // reference less in each part of every connection).
    inline aClient &conn() const;
    ConnectionState &m_state;
};
