// Reading what an inbound connection's peer sends until the connection has
// a role: the checks only the first bytes can trigger (connect rate, bans,
// a TLS hello on a plain port, NMEA or "$JROX," lines, devices that do not
// speak NTRIP, forbidden mount point names), the collection of the request
// until its header block is complete, the translation of "VESK#" device
// lines, and the dispatch of the verb. A rover's GET goes on to
// RoverAdmission, a pushing server's SOURCE or POST to SourceAdmission (a
// web command POST from there to WebCommandRequest); HEAD and the other HTTP
// verbs are answered here. readyRead picks the handling once, by the
// connection's role: a source's bytes go to its push-in stream, a rover's to
// the later-data handling (a further request is refused), an undecided
// connection's to the collection of its request.
//
// The connection owns one and forwards its socket's readyRead to it; the
// socket stays with the connection, the role and the request state are in
// the ConnectionState it shares.
#pragma once

#include <QByteArray>
#include <QString>

class aClient;
struct ConnectionState;
class NtripRequest;
class ConnectionAlerts;
class QTcpSocket;

class ClientIntake
{
public:
    explicit ClientIntake(ConnectionState &state);

    // New bytes on the socket (a line end appended when asked).
    void readyRead(bool addLineEnd);

    // Writes the caster's error note frame to the peer (nothing for an empty
    // note) and counts the bytes.
    void sendPeerErrorNote(const QString &note, bool pushIn);
    // Reports a refused connection for the e-mail alerts when those are on.
    void tellAlerts(const QString &report);
    // Where refused connections are reported; the server's (may be absent).
    ConnectionAlerts *connectionAlerts() const;
    // Bans the peer's address for a while when quick bans are on.
    void quickBan(const QString &reason);
    // What the peer sent so far, credentials masked, HTML-escaped.
    QString maskedBuffer() const;
    // The local time in the format, for the log lines.
    QString localTimeText(const QString &format) const;

    // The agent text of the request (notes on the connection that a
    // "User-Agent:" line was seen), the caster's own "VESK-Agent:" header and
    // the Basic credential token of the "Authorization:" line.
    QString parseAgent(const QByteArray &request, bool *ntripAgent, bool strip);
    static QString parseVeskAgent(const QByteArray &request);
    static bool basicAuthToken(const QByteArray *request, QByteArray *token);
    // True when the request starts with one of the HTTP verbs NTRIP does not
    // use; the verb is appended to verbOut.
    static bool isOtherHttpVerb(const QByteArray *request, QString *verbOut);

private:
    // One turn of readyRead: what has arrived, by the connection's role.
    void takeReadyRead(bool addLineEnd);
    // What the socket (or, after the hand-over of the writes, the descriptor)
    // holds now.
    QByteArray takeArrivals();
    // The verbose trace and the peer's address on the mount point record.
    void notePeer(QTcpSocket *s);
    // The connect-rate rule, on the first bytes.
    void countConnect();
    // A sandboxed peer: greeted once, its bytes dropped; a push or a
    // browser refused.
    void answerSandboxed(bool firstData);
    // A banned peer's first bytes: the banned reply and the close.
    void refuseBanned();
    // The 403 a banned or sandboxed address gets: the page naming the rule
    // and the ban's end with sendHTMLonBans, else the plain line.
    QByteArray bannedAnswer() const;
    // Counts and logs the block and adds it to the input buffer; false when
    // there is nothing to take or the block was a TLS hello on a plain port
    // (dropped, the connection closed).
    bool takeBlock(QByteArray *block, bool addLineEnd, bool firstData);
    void dropTlsHello(const QByteArray &block);
    // Empty lines before a request are skipped.
    void dropLeadingEmptyLines();
    // Bytes that cannot become a request: a 400 and the close.
    void refuseMalformedRequest(const QString &why);
    // A rover's later bytes: a further request is refused, data goes on to
    // the later-data handling.
    void takeRoverBlock(const QByteArray &block);
    // The undecided connection's bytes: collected until the request's header
    // block is complete, then dispatched by its verb.
    void collectRequest();
    bool refusesNmeaOnlyPeer();
    void refuseOversizeHeader();
    // The refusals a request meets before its header block need be complete:
    // the start-up delay, a map page's file (served), an ill-formed GET.
    bool refusesEarlyRequest(const NtripRequest &request);
    void translateDeviceLine();
    void normaliseGetLine();
    void dispatchRequest();
    void refuseSecondRequest();
    void dropUnknownLines();
    void refuseBlockedName(const QString &name);
    // A push (SOURCE or POST) or a browser's request from a sandboxed
    // address: refused and closed. False for an NTRIP client's request.
    bool refuseSandboxedRequest(const QByteArray &block);
    // A GET of one of the map pages' own files (libraries, pins, icons):
    // answered and closed here. False for any other request.
    bool serveMapAsset(const NtripRequest &request);
    // Peers that start with NMEA sentences, "$JROX," lines or that are not
    // NTRIP devices at all.
    void refuseNonNtrip(const QString &label, const QString &logText, const QString &banReason, bool nmea);
    bool refusesNonNtripDevice();
    void handleHeadVerb();
    void handleOtherVerb(const QString &verb);

    // The connection this part belongs to (the state knows it: one
    // reference less in each part of every connection).
    inline aClient &conn() const;
    ConnectionState &m_state;
    // Inside readyRead; and more arrived meanwhile (taken after it).
    bool m_reading = false;
    bool m_readAgain = false;
};
