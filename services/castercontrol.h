// What the application shell asks of the caster server: its clocks and
// listeners, the counters of the run-time record and the steps of start-up
// and shut-down. The window talks to the server only through this, so the
// shell can be tested with the real server or a small stand-in.
#pragma once

#include "services/casterlistensettings.h"
#include "services/runtimerecords.h"

#include <QString>

class CasterControl
{
public:
    virtual ~CasterControl() = default;

    // Milliseconds since the server was constructed (monotonic).
    virtual qint64 runClockMs() const = 0;
    // Milliseconds since listener `i` last started listening; -1 when it
    // never listened in this run.
    virtual qint64 listenerUptimeMs(int i) const = 0;
    virtual bool isCasterListening(int i) const = 0;
    // Starts listener `i` on the record's local address and port; false with
    // a reason when it cannot listen.
    virtual bool startListener(int i, const ListenerSettings &settings, QString *error) = 0;
    virtual void stopListener(int i) = 0;

    // The counters of the run-time record (the start count is the shell's).
    virtual UsageCounters usage() const = 0;
    virtual void setLifetimeTotals(quint64 connections, quint64 bytesIn, quint64 bytesOut) = 0;
    virtual void setStartCount(quint32 count) = 0;
    virtual void setDataFilePath(const QString &path) = 0;

    // The weekly connections log: set up once at start, before any caster
    // listens (header and start line, then the extra text); the counts
    // block of the connected clients.
    virtual void openConnectionsLog(const QString &extraStartText) = 0;
    virtual void writeCountsBlock() = 0;

    // Shut-down steps, in the order the shell calls them.
    virtual void setQuitting(bool quitting) = 0;
    // Closes every client; what account holders used is booked and saved first.
    virtual void closeAllClients() = 0;
    // The streams' unwritten connection events; with counts, the counts block after them.
    virtual void writeConnectionRecords(bool withCounts) = 0;
    // Every stream kind is shut down, then its records are written.
    virtual void shutDownAllStreams() = 0;
    // A serial stream still sends its tear-down commands before its port closes.
    virtual bool serialSendsPending() const { return false; }
    // A client connection the stop closed still sends what was queued to it.
    virtual bool peersClosing() const { return false; }
    // The closing lines of the weekly log; the listeners stop there.
    virtual void writeShutdownLog() = 0;
    // Appends Latin-1 text to the weekly connections log.
    virtual void writeConnectionsLog(const QString &text) = 0;
};
