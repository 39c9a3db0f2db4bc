// One of the caster's eight listening ports: where it listens and what it
// advertises to the outside.
#pragma once

#include <QPointer>
#include <QString>
#include <QTcpServer>

struct CasterListenEntry
{
    QPointer<QTcpServer> server; // null for listener 0, which the caster server is itself
    QString localIP;
    QString localPort;
    QString publicIP;
    QString publicPort;
    QString publicDNS;
    bool useIPmapping = false; // advertise a public address instead of the local one
    int ipMapMode = 0;         // 1 public IP, 2 public DNS name, else the local address
};
