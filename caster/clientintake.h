// Reading what an inbound connection's peer sends until the connection has
// a role: the checks only the first bytes can trigger (connect rate, bans,
// a TLS hello on a plain port, NMEA or "$JROX," lines, devices that do not
// speak NTRIP, forbidden mount point names), the collection of the request
// until its header block is complete, the translation of "VESK#" device
// lines, and the dispatch of the verb. A rover's GET goes on to
// RoverAdmission, a pushing server's SOURCE or POST to SourceAdmission; web
// command POSTs, HEAD and the other HTTP verbs are answered here. Once the
// connection receives a stream, its later data goes to the connection's
// later-data handling, and a further request is refused.
//
// The connection owns one and forwards its socket's readyRead to it; the
// socket, the role and the request state stay with the connection.
#pragma once

#include <QByteArray>
#include <QString>

class aClient;
struct ConnectionState;
class NtripRequest;
class ConnectionAlerts;

class ClientIntake
{
public:
    ClientIntake(aClient &client, ConnectionState &state);

    // New bytes on the socket (a line end appended when asked).
    void readyRead(bool addLineEnd);

    // Writes the caster's error note frame to the peer (nothing for an empty
    // note) and counts the bytes.
    void sendPeerErrorNote(const QString &note, bool pushIn);
    // A web command POST; false while the announced body has not fully
    // arrived.
    bool handleWebCommandPost();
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
    void translateDeviceLine();
    void normaliseGetLine();
    void dispatchRequest();
    void refuseSecondRequest();
    void dropUnknownLines();
    void refuseBlockedName(const QString &name);
    // A GET of one of the map pages' own files (libraries, pins, icons):
    // answered and closed here. False for any other request.
    // A push (SOURCE or POST) from a sandboxed address: refused and closed.
    bool refuseSandboxedPush(const QByteArray &block);
    bool serveMapAsset(const NtripRequest &request);
    // Peers that start with NMEA sentences, "$JROX," lines or that are not
    // NTRIP devices at all.
    void refuseNonNtrip(const QString &label, const QString &logText, const QString &banReason, bool nmea);
    bool refusesNonNtripDevice();
    void handleHeadVerb();
    void handleOtherVerb(const QString &verb);

    aClient &m_client;
    ConnectionState &m_state;
};
