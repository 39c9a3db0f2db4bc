// What the console and its files need of the caster server: where the data
// folder is, the weekly connections log, and the listener texts that head a
// console file. The caster server implements it; the foundation reaches the
// server only through it.
#pragma once

#include <QString>
#include <QtGlobal>

class ConsoleServer
{
public:
    virtual ~ConsoleServer() = default;

    // The data folder, ending in "/"; the console's files go under its
    // "VESKlogs/".
    virtual QString dataFilePath() const = 0;
    // Appends `text`, Latin-1 encoded, to the weekly connections log.
    virtual void writeConnectionsLog(const QString &text) = 0;

    // Listener `i`'s host text for an address mode (0 local, 1 public IP,
    // 2 public DNS name, -1 as the listener advertises itself).
    virtual QString casterAddress(int i, int mode) const = 0;
    // Listener `i`'s port for an address mode.
    virtual quint16 casterPort(int i, int mode) const = 0;
    // The host and port that listener `i` advertises.
    virtual QString advertisedHost(int i) const = 0;
    virtual quint16 advertisedPort(int i) const = 0;
    // True while listener `i` listens.
    virtual bool isCasterListening(int i) const = 0;
};
