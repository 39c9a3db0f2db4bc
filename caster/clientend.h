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
struct ConnectionState;

class ClientEnd
{
public:
    ClientEnd(aClient &client, ConnectionState &state);

    // Runs once per connection; the server's sweep deletes the connection later.
    void disconnected();
    void errorHandler(QAbstractSocket::SocketError error);

    // The kernel's address resolution table read for a silent peer's MAC.
    void setArpTablePath(const QString &path) { m_arpTablePath = path; }

private:
    void logAs(const QString &owner, const QString &tag, const QString &text, int level) const;

    aClient &m_client;
    ConnectionState &m_state;
    bool m_endHandled = false;
    QString m_arpTablePath = QStringLiteral("/proc/net/arp");
};
