// The recent connection events of the server's streams, kind by kind: the
// connection log of every relay, PUSH-In, PUSH-Out, serial or raw TCP slot
// that has a processor, one after another in slot-list order. The report
// pages read them; nothing here is kept between calls.
#pragma once

#include <QString>

class TheServer;

class ServerConnectionLogs
{
public:
    explicit ServerConnectionLogs(TheServer *server) : m_server(server) {}

    // Each fills text with the logs of its kind (empty when no slot of the
    // kind has a processor). The return value is the number of slots of
    // that kind, with or without a processor.
    int relayConnectionLogs(QString *text) const;
    int pushInConnectionLogs(QString *text) const;
    int pushOutConnectionLogs(QString *text) const;
    int serialConnectionLogs(QString *text) const;
    int rawTcpConnectionLogs(QString *text) const;

private:
    int logsOfKind(int kind, QString *text) const;

    TheServer *m_server;
};
