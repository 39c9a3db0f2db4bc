/*
 * Keeps the run's counts in memory and derives the lifetime figures by adding them to the totals
 * of earlier runs. Received bytes are not reported by the sources as they arrive: bytesReceived
 * polls the sources and adds their growth since the previous poll to the run total. readSettings
 * has to come before the first base number is taken, or numbering starts again after 100.
 */
#include "caster/server/servercounters.h"

#include "caster/server/serverstreams.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "model/mountpt.h"

void ServerCounters::readSettings()
{
    m_lastBaseNum = AppSettings::instance()->getMisc(QStringLiteral("lastBaseNum"), 100).toInt();
}

// The index selects just the listener's own count; with i out of range the connection still gets
// its server-wide number.
int ServerCounters::nextConnectionNumber(int i)
{
    if (i >= 0 && i < TheServer::kListenerCount)
        ++m_server.listeners().listenerEntry(i).acceptedConnections;
    return ++m_connectionCount;
}

// Pads with zeros to nine digits: after a last number of 100 the text is 000000101. Each call uses
// up a number, so the text must be kept, not asked for twice.
QString ServerCounters::nextBaseNumberText()
{
    return QStringLiteral("%1").arg(qint64(nextBaseNumber()), 9, 10, QLatin1Char('0'));
}

// The pointer leads into this object, which is how nextSlotIndex advances the counter. A kind
// without a case of its own shares the PUSH-In counter.
int *ServerCounters::slotCounter(int kind)
{
    switch (kind) {
    case MountPtType::Relay:
        return &m_relaySlotCounter;
    case MountPtType::Serial:
        return &m_serialSlotCounter;
    case MountPtType::PushOut:
        return &m_pushOutSlotCounter;
    case MountPtType::RawTcp:
        return &m_nextRawTcpSlot;
    case MountPtType::Near:
        return &m_nextNearPool;
    default:
        return &m_nextPushInSlot;
    }
}

void ServerCounters::setLastStreamUserCount(const QString &name, int count)
{
    if (m_server.isQuitting())
        return;
    if (m_server.isVerbose())
        m_server.log(
            QStringLiteral("In call TheServer::setLastStreamUserCount(%1,%L2)").arg(name.toHtmlEscaped()).arg(count), 6);
    if (name.isEmpty())
        return;
    m_lastStreamUserCounts.insert(name, count);
    // Checked after the insert, so the 5001st distinct name empties the map, its own count
    // included; lookups then give 0 until a count is set again.
    if (m_lastStreamUserCounts.size() > 5000) {
        m_lastStreamUserCounts.clear();
        m_server.log(
            QStringLiteral("<b>NOTE</b>: The list of prior PUSH-In connection counts has been restarted due to size."),
            6);
    }
}

int ServerCounters::getLastStreamUserCount(const QString &name) const
{
    return m_server.isQuitting() ? 0 : m_lastStreamUserCounts.value(name, 0);
}

// The values must leave out the current run, because the Total methods add it on top; passing
// their results back in would count this run twice.
void ServerCounters::setLifetimeTotals(qint64 connections, qint64 bytesIn, qint64 bytesOut)
{
    m_lifetimeConnections = connections;
    m_lifetimeBytesIn = bytesIn;
    m_lifetimeBytesOut = bytesOut;
}

qint64 ServerCounters::lifetimeConnectionsTotal() const
{
    return m_lifetimeConnections + m_connectionCount;
}

qint64 ServerCounters::lifetimeBytesInTotal()
{
    return m_lifetimeBytesIn + qint64(bytesReceivedRunTotal());
}

qint64 ServerCounters::lifetimeBytesOutTotal() const
{
    return m_lifetimeBytesOut + qint64(m_server.clients().bytesSent(-1));
}

quint64 ServerCounters::bytesReceived(int listenerIndex)
{
    const qint64 now = m_server.clock()->monotonicMs();
    // Counting again is costly with many sources: the server-wide figure is
    // reused for a second unless it is still small.
    const bool fresh = listenerIndex != -1 || m_bytesReceivedMarkMs < 0
        || (now - m_bytesReceivedMarkMs) / 1000 > 1 || m_bytesReceivedTotal <= 50000;
    // The age is compared in whole seconds: with a total above 50000, 1999 ms counts as 1 and
    // reuses the figure, while 2000 ms counts again. An index other than -1 counts on every call.
    if (!fresh)
        return m_bytesReceivedTotal;
    m_bytesReceivedMarkMs = now;
    quint64 total = 0, ofListener = 0;
    QHash<quintptr, quint64> seen;
    if (ServerStreams *streams = m_server.serverStreams()) {
        for (const ServerStreams::SourceBytes &s : streams->sourceByteCounts()) {
            total += s.bytes;
            if (s.listener == listenerIndex)
                ofListener += s.bytes;
            // The run total takes every source's growth; a count that went
            // down has restarted, and all of it is new.
            const auto last = m_sourceLast.constFind(s.id);
            // A source polled at 100, then 250, then 40 after a restart adds 100, 150 and 40, so
            // the run total grows by 290.
            if (last == m_sourceLast.constEnd())
                m_bytesReceivedRun += s.bytes;
            else
                m_bytesReceivedRun += s.bytes >= *last ? s.bytes - *last : s.bytes;
            seen.insert(s.id, s.bytes);
        }
    }
    // Replacing the map forgets sources that are gone. Their bytes stay in the run total, and an
    // id that turns up again is taken as new.
    m_sourceLast = seen;
    m_bytesReceivedTotal = total;
    if (listenerIndex >= 0 && listenerIndex < TheServer::kListenerCount) {
        m_server.listeners().listenerEntry(listenerIndex).bytesReceived = ofListener;
        return ofListener;
    }
    return total;
}

// Index 0 forces a count, where -1 could return the reused figure and leave the run total behind.
// It also refreshes the byte figure of listener 0.
quint64 ServerCounters::bytesReceivedRunTotal()
{
    bytesReceived(0);
    return m_bytesReceivedRun;
}
