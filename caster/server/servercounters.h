// The run's counters: connection numbers, refused and ill-formed attempts,
// the numbers handed to new bases and stream slots, protocol revision counts,
// the last user counts of streams that went away, the totals of earlier runs
// and the bytes the stream sources received.
#pragma once

#include <QHash>
#include <QMap>
#include <QString>

class TheServer;

class ServerCounters
{
public:
    explicit ServerCounters(TheServer &server) : m_server(server) {}

    // Takes the last base number handed out by an earlier run.
    void readSettings();

    // One more connection on listener i; returns the new server-wide count.
    int nextConnectionNumber(int i);
    int connectionCount() const { return m_connectionCount; }
    int illFormedTlsAttemptCount() const { return m_illFormedTls; }
    int nextIllFormedTlsAttempt() { return ++m_illFormedTls; }
    int badConnectionCount() const { return m_badConnections; }
    void countBadConnection() { ++m_badConnections; }
    // One more secure (TLS) connection attempt seen; the count so far.
    int countSecureAttempt() { return ++m_secureAttempts; }
    int secureAttemptCount() const { return m_secureAttempts; }
    // Connections whose TLS handshake on a TLS listener completed this run.
    void countTlsConnection() { ++m_tlsConnections; }
    int tlsConnectionCount() const { return m_tlsConnections; }

    // Base numbers: kept under Misc "lastBaseNum" so they stay unique over runs.
    int lastBaseNumber() const { return m_lastBaseNum; }
    int nextBaseNumber() { return ++m_lastBaseNum; }
    void setLastBaseNumber(int number) { m_lastBaseNum = number; }
    QString nextBaseNumberText();

    // Slot numbers of each kind.
    int nextNearPoolNumber() { return m_nextNearPool++; }
    int nextPushInSlotNumber() { return m_nextPushInSlot++; }
    int nextRawTcpSlotNumber() { return m_nextRawTcpSlot++; }
    int relaySlotCounter() const { return m_relaySlotCounter; }
    int serialSlotCounter() const { return m_serialSlotCounter; }
    int pushOutSlotCounter() const { return m_pushOutSlotCounter; }
    int rawTcpSlotCounter() const { return m_nextRawTcpSlot; }
    int nearPoolCounter() const { return m_nextNearPool; }
    // The counter of a slot kind (MountPtType), for loading a saved group.
    int *slotCounter(int kind);
    // The kind's next slot index; the counter moves on.
    int nextSlotIndex(int kind) { return (*slotCounter(kind))++; }
    int pushInConnectionCount() const { return m_pushInConnectionCounter; }
    int nextPushInNumber() { return m_pushInConnectionCounter++; }

    void countRev1ClientRequest() { ++m_rev1ClientRequests; }
    void countRev1ServerConnection() { ++m_rev1ServerConnections; }
    void countRev2ClientRequest() { ++m_rev2ClientRequests; }
    void countRev2ServerConnection() { ++m_rev2ServerConnections; }
    int rev1ClientRequests() const { return m_rev1ClientRequests; }
    int rev1ServerConnections() const { return m_rev1ServerConnections; }
    int rev2ClientRequests() const { return m_rev2ClientRequests; }
    int rev2ServerConnections() const { return m_rev2ServerConnections; }

    void setLastStreamUserCount(const QString &name, int count);
    // 0 for every name while the server shuts down.
    int getLastStreamUserCount(const QString &name) const;

    void setLifetimeTotals(qint64 connections, qint64 bytesIn, qint64 bytesOut);
    qint64 lifetimeConnections() const { return m_lifetimeConnections; }
    qint64 lifetimeBytesIn() const { return m_lifetimeBytesIn; }
    qint64 lifetimeBytesOut() const { return m_lifetimeBytesOut; }
    // The totals as the five-minute task stores them: earlier runs plus this one.
    qint64 lifetimeConnectionsTotal() const;
    qint64 lifetimeBytesInTotal();
    qint64 lifetimeBytesOutTotal() const;

    // Bytes received by the stream sources (of one listener with l >= 0).
    quint64 bytesReceived(int listener);
    // Bytes received over the whole run: it never decreases when a source's
    // count restarts on reconnection.
    quint64 bytesReceivedRunTotal();
    // The total of the last count, without counting again.
    quint64 lastBytesReceivedTotal() const { return m_bytesReceivedTotal; }

private:
    TheServer &m_server;

    int m_connectionCount = 0;
    int m_illFormedTls = 0;
    int m_badConnections = 0;
    int m_secureAttempts = 0;
    int m_tlsConnections = 0;
    int m_lastBaseNum = 100;
    int m_nextNearPool = 0;
    int m_nextPushInSlot = 0;
    int m_nextRawTcpSlot = 0;
    int m_relaySlotCounter = 0;
    int m_serialSlotCounter = 0;
    int m_pushOutSlotCounter = 0;
    int m_pushInConnectionCounter = 0;
    int m_rev1ClientRequests = 0;
    int m_rev1ServerConnections = 0;
    int m_rev2ClientRequests = 0;
    int m_rev2ServerConnections = 0;
    QMap<QString, int> m_lastStreamUserCounts;
    qint64 m_lifetimeConnections = 0;
    qint64 m_lifetimeBytesIn = 0;
    qint64 m_lifetimeBytesOut = 0;

    quint64 m_bytesReceivedTotal = 0;
    qint64 m_bytesReceivedMarkMs = -1;
    quint64 m_bytesReceivedRun = 0;
    QHash<quintptr, quint64> m_sourceLast; // last count per source
};
