// The end of an inbound connection: what it was (a good client, a bad one, a
// table request, a pushing server, a peer that never spoke NTRIP), the
// hand-off of that verdict to the IP lists and of the accounting to the user
// account store, the record of the weekly connections log, the console lines,
// the connection-issue alert and the close of the data log; and the report
// of a socket error. The connection owns one and forwards its socket's end
// and errors to it.
#pragma once

#include <QAbstractSocket>
#include <QString>

class aClient;
class CasterTableManagement;
class PushedInBoundData;
struct ConnectionState;

class ClientEnd
{
public:
    explicit ClientEnd(ConnectionState &state);

    // Runs once per connection; the server's sweep deletes the connection later.
    void disconnected();
    void errorHandler(QAbstractSocket::SocketError error);

private:
    // What the end found out about the connection, read by the reports of
    // its end.
    struct EndVerdict
    {
        qint64 elapsed = 0;
        bool quitting = false;
        QString ip;
        QString user;
        bool bad = false;
        bool suspicious = false;
        // The requested stream is an active NEAR stream: it needs GGA.
        bool needsGga = false;
        // The push-in stream this connection carried, if any, and whether
        // its data flowed.
        PushedInBoundData *source = nullptr;
        bool flowing = false;
        CasterTableManagement *table = nullptr;
        // The IP lists banned the address at this end; its entry there.
        bool wasBanned = false;
        int entryIndex = -1;
    };

    // Classification: bad or suspicious, by role.
    EndVerdict classify();
    void judgePushInEnd(EndVerdict &v);
    void judgeClientEnd(EndVerdict &v);
    // The verdict goes to the IP lists, the caster table and the alerts.
    void handOff(EndVerdict &v);
    // The end report of each role: a pushing server's, and a client's (a
    // rover, a web command, a table request), with the quoted bytes of a
    // peer that received almost nothing.
    void endPushIn(const EndVerdict &v);
    QString endClient(EndVerdict &v);
    void logClientDisconnecting(const EndVerdict &v);
    QString clientEndText(const EndVerdict &v);
    void reportQuietPeer(const EndVerdict &v, const QString &endText);
    QString silentPeerText(const QString &ip);
    QString nonNtripText(const QByteArray &data, const QString &endText);
    void logAs(const QString &owner, const QString &tag, const QString &text, int level) const;

    // The connection this part belongs to (the state knows it: one
    // reference less in each part of every connection).
    inline aClient &conn() const;
    ConnectionState &m_state;
    bool m_endHandled = false;
};
