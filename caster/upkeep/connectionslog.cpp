/*
 * Collects the events of streams and clients into one comma separated log owned by the server's
 * run. openConnectionsLog() has to come first, since it sets the header and file name that later
 * writes rely on, and closeConnectionsLog() ends the run with its totals. In between,
 * writeStreamRecords() drains the live streams' event lists, while takeStreamRecords() has to
 * catch a stream before its counters are lost. Both cover the same stream kinds, which keeps
 * streamByteTotals() in step with the logged lines.
 */
#include "caster/upkeep/connectionslog.h"

#include "caster/connection/casterconnection.h"
#include "caster/network/casterlisteners.h"
#include "caster/connection/clientregistry.h"
#include "caster/server/serverstreams.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "streams/processstream.h"

#include <QDir>
#include <QSysInfo>

namespace {
const char *const kLogVersion = VESK_RELEASE;
// The comma makes one stamp fill two columns, the Date and Time that the header text describes.
const char *const kUtcStamp = "yyyy-MM-dd,HH:mm:ss.zzz";

QString utcStamp()
{
    return Clock::instance()->nowUtc().toString(QLatin1String(kUtcStamp));
}
} // namespace

// The counters are read when the text is built. openConnectionsLog() does this once, so the header
// keeps the figures from the start of the run.
QString ConnectionsLog::connectionsLogHeader() const
{
    QString t = QStringLiteral("###\r\n### VESK, Vesk NTRIP Connections Log \r\n### %1/%2/%3   %4/%5/%6/%7 \r\n"
                               "### The Caster IPs values are:\r\n")
                    .arg(m_server.settings().installId(), QSysInfo::machineHostName(), QLatin1String(kLogVersion))
                    .arg(quint64(m_server.counters().lifetimeBytesOut()))
                    .arg(quint64(m_server.counters().lifetimeBytesIn()))
                    .arg(quint64(m_server.counters().lifetimeConnections()))
                    .arg(m_server.counters().connectionCount());
    t += m_server.listeners().listenersDescription(QStringLiteral("### "), QStringLiteral("\r\n"));
    t += QStringLiteral(
        "###\r\n"
        "# A Weekly log listing all VESK status and caster stream connections\r\n"
        "# In a comma separated format for each records type\r\n"
        "# Some start with '#' and some do not.  \r\n"
        "# The Format for caster streams:\r\n"
        "# user:pw@casterURL:PORT/MountPt, slotID, state, Date, Time, Bytes Read, Bytes Sent,  Retries,  "
        "CurrentUsers/AllUsers, Comment\r\n"
        "# The Format for client connection records: \r\n"
        "# # C: iStr, user, state, Date, Time, mountPt, ip:port, out/in, connect time, NMEAcnt, whereLat, whereLon \r\n"
        "# Some start with '<' which are html comments, generally can ignore\r\n"
        "\r\n");
    return t;
}

// Owner, header and naming are set before the first write, so the start line already goes to the
// right file under the right header.
void ConnectionsLog::openConnectionsLog(const QString &extraStartText)
{
    m_server.connectionsLog()->setOwner(m_server.console(), m_server.logSource(), m_server.logTagText(), m_server.isVerbose());
    m_server.connectionsLog()->setHeader(connectionsLogHeader().toUtf8());
    // Creates the folder the log is named in; an existing folder is no error.
    QDir(m_server.dataFilePath()).mkpath(QStringLiteral("VESKlogs"));
    m_server.connectionsLog()->setNaming(QDir(m_server.dataFilePath()).filePath(QStringLiteral("VESKlogs/WklyConnections")),
                               QStringLiteral("csv"), true, 10);
    m_server.writeConnectionsLog(QStringLiteral("\r\n\r\n##\r\n## VESK: Started, [Ver %1 of %2],at,%3 \r\n")
                       .arg(QLatin1String(kLogVersion), buildDateText(), utcStamp()));
    m_server.writeConnectionsLog(extraStartText);
    // Pushes the start lines out now instead of leaving them buffered until later records arrive.
    m_server.connectionsLog()->flush();
}

// Writes a snapshot: a counts line with the clients listed now, the connections counted so far,
// the time and the up time of listener 0, then one line per client.
void ConnectionsLog::writeCountsBlock(TimeLogFile *file)
{
    if (!file)
        return;
    file->writeToLog(QStringLiteral("#\r\n# C:Counts,%1,%2,%3,%4\r\n")
                         .arg(m_server.clients().list().size())
                         .arg(m_server.counters().connectionCount())
                         .arg(utcStamp(), durationText(m_server.listeners().casterUpTime(0), true, true))
                         .toLatin1(),
                     true);
    for (const QPointer<CasterConnection> &c : m_server.clients().list()) {
        // Destroyed connections and clients with an empty record line are skipped, so fewer lines
        // can follow than the first count announces.
        const QString line = c ? c->recordLine() : QString();
        if (!line.isEmpty())
            file->writeToLog(line.toLatin1(), true);
    }
}

// Safe to call repeatedly only because each event list writes what is still unwritten; the counts
// block, by contrast, is a new snapshot on each call.
void ConnectionsLog::writeStreamRecords(bool withCounts)
{
    // Push-out and NEAR streams keep no lines of their own in this log.
    const StreamSlotRegistry *reg = m_server.slotKeeper().slotRegistry();
    for (StreamSlotRegistry::Kind kind :
         {StreamSlotRegistry::Relay, StreamSlotRegistry::Serial, StreamSlotRegistry::PushIn, StreamSlotRegistry::RawTcp}) {
        const QVector<StreamSlot *> kindSlots = reg->list(kind);
        for (StreamSlot *slot : kindSlots) {
            // The slot hands out a view, and only a ProcessStream has a connection list. A null
            // view stays null through the cast, so a raw TCP slot without a source is passed over.
            auto *stream = dynamic_cast<ProcessStream *>(slot ? slot->processStream() : nullptr);
            if (stream && stream->getConnectionsList())
                stream->getConnectionsList()->writeLogEntries(m_server.connectionsLog());
        }
    }
    if (withCounts)
        writeCountsBlock(m_server.connectionsLog());
}

// Call it once for each end or reset, while the counters still hold their final values. A second
// call with the same counters would add those bytes again.
void ConnectionsLog::takeStreamRecords(ProcessStream *stream)
{
    if (!stream)
        return;
    // Only the kinds whose events this log holds: the run's totals are what
    // their lines add up to.
    const MountPt *mp = stream->getMountPt();
    // Without a mount point the kind is unknown, so neither events nor bytes are taken.
    if (!mp || !hasStreamLines(mp->type()))
        return;
    // Its last events carry the counts it ends with: they are written before
    // the stream forgets them.
    if (ConnectionsList *events = stream->getConnectionsList())
        events->writeLogEntries(m_server.connectionsLog());
    // If a stream ends with 700 bytes in and its successor has read 300 so far, streamByteTotals()
    // gives 1000.
    m_endedStreamBytesIn += stream->getBytesIn();
    m_endedStreamBytesOut += stream->getBytesOut();
}

// Has to name the same kinds as the loop in writeStreamRecords(). Otherwise the totals would
// include bytes of streams without lines, or miss bytes of streams with them. It takes MountPtType
// values, not registry kinds.
bool ConnectionsLog::hasStreamLines(int kind)
{
    return kind == MountPtType::Relay || kind == MountPtType::Serial || kind == MountPtType::PushIn
        || kind == MountPtType::RawTcp;
}

// Either pointer may be null if the caller needs one figure only. Without stream data from the
// server, the live part is zero and the ended streams still count.
void ConnectionsLog::streamByteTotals(quint64 *in, quint64 *out) const
{
    quint64 liveIn = 0, liveOut = 0;
    if (m_server.serverStreams())
        m_server.serverStreams()->kindByteTotals(&liveIn, &liveOut);
    if (in)
        *in = liveIn + m_endedStreamBytesIn;
    if (out)
        *out = liveOut + m_endedStreamBytesOut;
}

// Stops the listeners first and writes the summary afterwards, so their end texts come before the
// totals.
void ConnectionsLog::closeConnectionsLog()
{
    m_server.writeConnectionsLog(QStringLiteral("# VESK: Shutting Down, [Ver %1],at,%2 \r\n").arg(QLatin1String(kLogVersion), utcStamp()));
    for (int i = 0; i < TheServer::kListenerCount; ++i) {
        if (m_server.isCasterListening(i)) {
            const QString text = m_server.listeners().ConnectionEnd(i);
            if (!text.isEmpty())
                m_server.writeConnectionsLog(text);
        }
    }
    if (m_server.connectionsLog()->isOpen()) {
        // At least 1 ms, so the percentage below cannot divide by zero.
        const qint64 up = qMax<qint64>(1, m_server.serverUptimeMs());
        for (int i = 0; i < TheServer::kListenerCount; ++i) {
            const CasterListenEntry &e = m_server.listeners().listenerEntry(i);
            // Earlier runs of a listener count along with what its up time still reports. 45
            // minutes of listening in a 60 minute run are written as 75.00%.
            const qint64 listened = e.totalRunMs + m_server.listeners().casterUpTime(i);
            // Listener 0 gets its line even if it never listened; the others only if they did.
            if (i > 0 && listened == 0)
                continue;
            m_server.writeConnectionsLog(QStringLiteral("# Caster: %1:%2 Active overall for:, %3, which is, %4%, percent of entire App "
                                          "time\r\n")
                               .arg(i)
                               .arg(e.name, durationText(listened, false, true))
                               .arg(double(listened) * 100.0 / double(up), 2, 'f', 2, QLatin1Char('0')));
        }
        m_server.writeConnectionsLog(QStringLiteral("# VESK: Ran for:, %1, stopping:, %2 \r\n")
                           .arg(durationText(m_server.serverUptimeMs(), false, true), utcStamp()));
        m_server.writeConnectionsLog(QStringLiteral("# VESK: Ended, [Ver %1 of %2],at,%3 \r\n")
                           .arg(QLatin1String(kLogVersion), buildDateText(), utcStamp()));
        m_server.writeConnectionsLog(QStringLiteral("### File closed.\r\n#\r\n#\r\n#\r\n\r\n\r\n\r\n"));
        m_server.log(QStringLiteral("<font color=blue><b>Connections Log file</b></font> [") + m_server.connectionsLog()->currentFileName()
                + QStringLiteral("] has been closed."),
            2);
    }
    // Outside the test for an open log, so the console is saved even when there was no log to
    // close.
    if (m_server.console() && m_server.console()->autoSave())
        m_server.console()->saveToFile(false);
}
