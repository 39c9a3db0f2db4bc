/*
 * Fills an array of 100 whole numbers with the server's state at each takeSystemSample() call,
 * notes larger memory changes in the logs and passes the array to the long-term store. Some
 * figures are differences from the previous call, so their meaning depends on regular calls. The
 * size of the data folder comes from a worker thread started by startFolderScan(), and the getters
 * return the last finished result instead of waiting. Memory figures come from an injected source
 * if one is set, otherwise from the records' own sampling.
 */
#include "caster/upkeep/memoryreports.h"

#include "caster/network/casterlisteners.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/clientregistry.h"
#include "caster/slots/streamsink.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "datafiles/runcounts.h"
#include "foundation/clock.h"
#include "foundation/cpuload.h"
#include "foundation/labels.h"
#include "foundation/foldercontents.h"
#include "foundation/timetexts.h"
#include "streams/processstreamview.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QThread>

#include <climits>
#include <cmath>

namespace {
// Limits the value instead of letting it wrap: 3000000000 becomes 2147483647.
qint32 clamp32(qint64 v)
{
    return qint32(qBound<qint64>(INT_MIN, v, INT_MAX));
}
} // namespace

// An empty function brings back the records' own sampling. The source must accept a null second
// pointer, because refreshMemoryRecord() passes one.
void MemoryReports::setMemorySource(const std::function<void(ProcessMemoryRecord *, SystemMemoryRecord *)> &source)
{
    m_memorySource = source;
}

void MemoryReports::refreshMemoryRecord(ProcessMemoryRecord *record)
{
    if (!record)
        return;
    if (m_memorySource) {
        // Keeps the value from before this refresh as the baseline, capped at INT_MAX. If
        // privateBytes is still 0, firstValue stays 0 and the next refresh tries again.
        if (record->firstValue == 0)
            record->firstValue = qint32(qMin<quint64>(record->privateBytes, quint64(INT_MAX)));
        m_memorySource(record, nullptr);
    } else {
        record->sample();
    }
}

// An index outside 0 to 99 gives 0, the same as a slot that no sample fills.
int MemoryReports::systemSample(int index) const
{
    return index >= 0 && index < int(m_systemSamples.size()) ? m_systemSamples[size_t(index)] : 0;
}

// Readers fetch figures by index through systemSample(), so a figure has to keep its slot number.
// The previous values held in members are replaced on each call, which makes an extra call shorten
// the span of the next differences.
void MemoryReports::takeSystemSample(const QDateTime &at, bool stop, int seconds)
{
    std::array<qint32, 100> &e = m_systemSamples;
    // Clears the last sample, so a slot that is skipped below reads 0 and not an old figure.
    e.fill(0);
    StreamSlotRegistry *reg = m_server.slotKeeper().slotRegistry();
    e[1] = m_server.counters().connectionCount();
    e[2] = m_server.counters().illFormedTlsAttemptCount();
    // Byte totals are stored in whole units of 10240 bytes, so 1048576 bytes give 102. The 32-bit
    // limit is then reached only at about 22 TB.
    e[3] = clamp32(qint64(m_server.clients().bytesSent(-1) / 10240));
    e[4] = clamp32(qint64(m_server.counters().bytesReceived(-1) / 10240));
    // Without a caster table the slot keeps its 0.
    if (m_server.casterTable())
        e[5] = clamp32(m_server.casterTable()->tableRequestCount());
    e[9] = clamp32(m_server.counters().lifetimeConnections() / 10240);
    e[10] = clamp32(m_server.counters().lifetimeBytesIn() / 10240);
    e[11] = clamp32(m_server.counters().lifetimeBytesOut() / 10240);
    e[12] = m_server.counters().rev1ClientRequests();
    e[13] = m_server.counters().rev2ClientRequests();
    e[14] = m_server.counters().rev1ServerConnections();
    e[15] = m_server.counters().rev2ServerConnections();
    e[16] = m_server.settings().startCount();
    // bounded() excludes its upper limit, so these are random numbers from 1 to 100 and from 1 to
    // 200.
    e[18] = int(QRandomGenerator::global()->bounded(1, 101));
    e[19] = int(QRandomGenerator::global()->bounded(1, 201));
    e[25] = 9999;
    e[26] = m_server.clients().list().size();
    // Writes the bytes in to slot first and the bytes out to the next one. The sum is taken before
    // dividing, so small streams are not lost: two streams of 6000 bytes give 12000 / 10240 = 1,
    // where each alone would give 0. Only slots registered now are counted.
    auto kindTotals = [&](StreamSlotRegistry::Kind kind, int first) {
        quint64 in = 0, out = 0;
        for (StreamSlot *s : reg->list(kind)) {
            in += s->bytesIn();
            out += s->bytesOut();
        }
        e[size_t(first)] = clamp32(qint64(in / 10240));
        e[size_t(first + 1)] = clamp32(qint64(out / 10240));
    };
    e[27] = reg->count(StreamSlotRegistry::Relay);
    e[28] = m_server.counters().relaySlotCounter();
    kindTotals(StreamSlotRegistry::Relay, 29);
    e[32] = reg->count(StreamSlotRegistry::PushIn);
    e[33] = m_server.counters().pushInConnectionCount();
    kindTotals(StreamSlotRegistry::PushIn, 34);
    e[37] = reg->count(StreamSlotRegistry::PushOut);
    e[38] = m_server.counters().pushOutSlotCounter();
    kindTotals(StreamSlotRegistry::PushOut, 39);
    e[42] = reg->count(StreamSlotRegistry::RawTcp);
    int rawConnected = 0;
    // A raw TCP slot counts as connected while it has a process stream; e[42] holds all of them,
    // connected or not.
    for (StreamSlot *s : reg->list(StreamSlotRegistry::RawTcp))
        rawConnected += s->processStream() ? 1 : 0;
    e[43] = rawConnected;
    e[44] = m_server.counters().rawTcpSlotCounter();
    kindTotals(StreamSlotRegistry::RawTcp, 45);
    e[48] = reg->count(StreamSlotRegistry::Serial);
    e[49] = m_server.counters().serialSlotCounter();
    kindTotals(StreamSlotRegistry::Serial, 50);
    e[53] = reg->count(StreamSlotRegistry::Near);
    e[54] = m_server.counters().nearPoolCounter();
    e[59] = clamp32(m_server.counters().lifetimeConnections() + m_server.counters().connectionCount());

    // Station states per kind: inactive, stale, with clients.
    static const StreamSlotRegistry::Kind stateOrder[] = {StreamSlotRegistry::Relay, StreamSlotRegistry::PushIn,
                                                          StreamSlotRegistry::PushOut, StreamSlotRegistry::RawTcp,
                                                          StreamSlotRegistry::Serial, StreamSlotRegistry::Near};
    int totals[3] = {0, 0, 0};
    // Six is the length of stateOrder. A seventh kind would need this bound raised and would land
    // on slots 81 to 83, which are filled with other figures further down.
    for (int k = 0; k < 6; ++k) {
        int counts[3] = {0, 0, 0};
        for (StreamSlot *s : reg->list(stateOrder[k])) {
            ProcessStreamView *p = s->processStream();
            const int state = s->connectionState();
            // Idle or without a process stream counts as inactive, once even if both hold. PUSH-In
            // slots are never counted here.
            if (stateOrder[k] != StreamSlotRegistry::PushIn && ((state >= 0 && state == StreamSlot::Idle) || !p))
                ++counts[0];
            // Tested separately from the inactive state, so one slot can appear in both counts.
            if (p && p->isStale())
                ++counts[1];
            if (StreamSink *sink = s->streamSink())
                Q_UNUSED(sink);
        }
        for (int j = 0; j < 3; ++j) {
            // Each kind takes three slots in a row: PushIn, with k = 1, starts at 66, and Near,
            // with k = 5, ends at 80.
            e[size_t(63 + 3 * k + j)] = counts[j];
            totals[j] += counts[j];
        }
    }
    e[60] = totals[0];
    e[61] = totals[1];
    e[62] = totals[2];

    // New connections since the previous sample.
    const int previous = m_prevSampleConnections == 0 ? m_server.counters().connectionCount() : m_prevSampleConnections;
    // While no earlier count is held, previous equals the present count and the result is 0. After
    // that, 40 followed by 47 gives 7, and a count that fell gives 0.
    e[92] = qMax(0, m_server.counters().connectionCount() - previous);
    m_prevSampleConnections = m_server.counters().connectionCount();
    // Connections per minute of listener 0: none under a minute.
    const qint64 minutes = m_server.listeners().casterUpTime(0) / 60000;
    // The whole minutes only decide whether there is a rate; the division uses the exact time. 30
    // connections in 90 seconds give 30 / 1.5 = 20.
    e[93] = minutes > 0 ? clamp32(qint64(double(m_server.counters().connectionCount()) / (double(m_server.listeners().casterUpTime(0)) / 60000.0))) : 0;

    const double in = double(m_server.counters().lastBytesReceivedTotal()), out = double(m_server.clients().bytesSent(-1));
    // Starts the comparison at the present totals, so the first sample shows no traffic instead of
    // everything counted so far.
    if (m_firstSample) {
        m_prevBytesIn = in;
        m_prevBytesOut = out;
        m_firstSample = false;
    }
    // These differences are in units of 1024 bytes, unlike the totals above with 10240. A total
    // that dropped gives a negative figure.
    e[20] = clamp32(qint64((in - m_prevBytesIn) / 1024.0));
    e[21] = clamp32(qint64((out - m_prevBytesOut) / 1024.0));
    m_prevBytesIn = in;
    m_prevBytesOut = out;

    SystemMemoryRecord system;
    // The injected source fills both records in one call, so process and system figures belong to
    // the same moment.
    if (m_memorySource) {
        m_memorySource(&m_memReport, &system);
    } else {
        m_memReport.sample();
        system.sample();
    }
    // Shifting by 20 bits gives whole units of 1048576 bytes: 157286400 bytes become 150.
    e[22] = clamp32(qint64(m_memReport.privateBytes >> 20));
    e[23] = clamp32(qint64(m_memReport.workingSet >> 20));
    e[24] = clamp32(qint64(m_memReport.pageFaultCount / 10240));
    if (m_server.isVerbose())
        m_server.log(QStringLiteral("&nbsp;&nbsp;<font color=blue><b>VESK</b></font> Process Memory: Private:<b>%1</b>, Working "
                           "Set:<b>%2</b>, FaultCnt:<b>%L3</b><br>")
                .arg(bytesText(m_memReport.privateBytes), bytesText(m_memReport.workingSet))
                .arg(m_memReport.pageFaultCount),
            2);
    // Ten times the load keeps one decimal in a whole number: 12.5 is stored as 125.
    e[81] = clamp32(qint64(processCpuLoad() * 10));
    e[82] = clamp32(qint64(systemCpuLoad() * 10));
    e[83] = m_server.tasks().mailCount();
    if (m_server.isVerbose()) {
        m_server.log(QStringLiteral("Total <b>Physical</b> System Memory: <b>%1%</b> Used, %2 Avail, %3 Total")
                .arg(system.loadPercent)
                .arg(bytesText(system.availPhysical), bytesText(system.totalPhysical)),
            2);
        m_server.log(QStringLiteral("Total <b>Virtual</b> System Memory: <b>%1%</b> Used, %2 Avail, %3 Total and %4 "
                           "ExtendTotal<br>")
                .arg(system.loadPercent)
                .arg(bytesText(system.availVirtual), bytesText(system.totalVirtual),
                     bytesText(system.availExtendedVirtual)),
            2);
    }
    e[85] = system.loadPercent;
    e[86] = clamp32(qint64(system.availPhysical >> 20));
    e[87] = clamp32(qint64(system.availVirtual >> 20));
    // Gives -1 for a volume that cannot be read, which stays distinct from 0 for one with less
    // than a megabyte free.
    auto freeMb = [](const QString &path) {
        QStorageInfo info(path);
        return info.isValid() && info.isReady() ? clamp32(info.bytesAvailable() / 1048576) : -1;
    };
    e[88] = freeMb(QCoreApplication::applicationDirPath());
    // Neither call waits for a scan. Before the first result, the size request starts one and
    // returns 0, and the count request then finds it running and starts no other.
    e[89] = freeMb(m_server.dataFilePath());
    e[90] = clamp32(qint64(dataFolderSize(false) / 1048576));
    e[91] = clamp32(dataFolderFileCount(false));

    // No notes in the first 20 minutes (1200000 ms), so the memory growth of the start-up phase
    // stays out of the logs.
    if (m_server.serverUptimeMs() > 1200000) {
        const QString when = m_server.clock()->nowUtc().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        auto note = [&](double now, double before, const char *format) {
            const double d = now - before;
            // Only a move of more than 3 MB is noted: from 150 to 153 stays silent, from 150 to
            // 154 is logged as INCREASED by 4.00.
            if (std::fabs(d) <= 3.0)
                return;
            const QString text = QString::fromLatin1(format)
                                     .arg(d > 0 ? QStringLiteral("INCREASED") : QStringLiteral("DECREASED"))
                                     .arg(d, 0, 'f', 2)
                                     .arg(qint64(now))
                                     .arg(when);
            m_server.writeConnectionsLog(text);
            QString shown = text;
            shown.replace(QStringLiteral("# Note:"), QStringLiteral("<font color=blue><b>Note:</b></font>"));
            m_server.log(shown, 2);
        };
        note(e[22], m_prevPrivateMb,
             "## Note: Private memory use has <b>%1</b> by <b>%2 MB</b> in the last minute of use, now <b>%3 MB</b> "
             "(%4 UTC)\r\n");
        note(e[23], m_prevWorkingMb,
             "## Note: Working memory use has <b>%1</b> by <b>%2 MB</b> in the last minute of use, now <b>%3 MB</b> "
             "(%4 UTC)\r\n");
    }
    // Updated during the first 20 minutes as well, so the first note compares with the sample just
    // before it and not with zero.
    m_prevPrivateMb = e[22];
    m_prevWorkingMb = e[23];

    // The long-term store keeps the sample (an unset figure of -1 reads as
    // its unsigned pattern, as the counters are opaque to the store).
    if (RunCounts *counts = m_server.runCounts()) {
        std::array<quint32, 100> values;
        // Negative figures wrap on conversion: -1 is handed over as 4294967295.
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = quint32(e[i]);
        counts->Add(values.data(), 100, 60, at, stop, quint32(qMax(0, seconds)));
    }
}

// Zero also stands for "not scanned yet", so a folder that really counts 0 is scanned again on
// later calls. The figure is the directory entries, while the log line after a scan shows the
// files counted by folderSize().
qint64 MemoryReports::dataFolderFileCount(bool force)
{
    if (force)
        startFolderScan();
    else if (m_dataFolderEntries == 0 && !m_folderScanRunning)
        startFolderScan();
    return m_dataFolderEntries;
}

// A forced call starts a new scan, or queues one if a scan is running, but still returns the
// previous size.
quint64 MemoryReports::dataFolderSize(bool force)
{
    if (force || (m_dataFolderBytes == 0 && !m_folderScanRunning))
        startFolderScan();
    return m_dataFolderBytes;
}

namespace {
// Holds plain values only, so the result can be copied from the worker into the call posted to the
// main thread.
struct FolderScan
{
    quint64 bytes = 0;
    int files = 0;
    qint64 entries = 0;
    qint64 elapsedMs = 0;
};

// Runs on the worker thread and works from the path alone, without touching the server or the
// report object.
FolderScan scanDataFolder(const QString &root)
{
    QElapsedTimer timer;
    timer.start();
    FolderScan r;
    const QDir base(root);
    // The first entry selects the root itself. The two log and page folders are named separately
    // and added to the same sums.
    for (const QString &sub : {QString(), QStringLiteral("VESKlogs"), QStringLiteral("VESKpages")}) {
        const QString folder = sub.isEmpty() ? root : base.filePath(sub);
        r.entries += countDirEntries(folder);
        r.bytes += quint64(folderSize(folder, &r.files, false));
    }
    r.elapsedMs = timer.elapsed();
    return r;
}
} // namespace

void MemoryReports::startFolderScan()
{
    // One scan runs at a time. Requests made meanwhile merge into a single repeat: three calls
    // during a scan lead to one more scan, not three.
    if (m_folderScanRunning) {
        m_folderScanAgain = true;
        return;
    }
    m_folderScanRunning = true;
    m_server.log(QStringLiteral("Computing current size of the data folder (%1)").arg(m_server.dataFilePath().toHtmlEscaped()), 4);
    // The lambda gets its own copy of the path, so the worker does not read it from the server.
    const QString root = m_server.dataFilePath();
    // The worker only carries this guarded pointer along. It is tested and used in the posted
    // call, which runs on the thread of qApp.
    QPointer<TheServer> self(&m_server);
    QThread *worker = QThread::create([root, self]() {
        const FolderScan r = scanDataFolder(root);
        // Hand the result to the GUI thread; dropped when the server is gone.
        QMetaObject::invokeMethod(qApp, [r, self]() {
            if (!self)
                return;
            MemoryReports &m = self->memory();
            m.m_dataFolderBytes = r.bytes;
            m.m_dataFolderFiles = r.files;
            m.m_dataFolderEntries = r.entries;
            // Has to be cleared before the repeat below, as startFolderScan() would otherwise just
            // set the repeat flag again and start nothing.
            m.m_folderScanRunning = false;
            const double secs = double(r.elapsedMs) / 1000.0;
            self->log(QStringLiteral("Current size of data storage folder: %1 in %L2 files (took ~%3 seconds)<br>")
                          .arg(bytesText(r.bytes))
                          .arg(r.files)
                          .arg(secs, 2, 'f', 2, QLatin1Char('0')),
                      4);
            // Both limits are exclusive: 4.0 seconds still gives the suggestion, and 2.0 seconds
            // gives no message.
            if (secs > 4.0)
                self->log(QStringLiteral("<font color=red><b>WARNING</b>:</font> You should reduce the number of files "
                                         "kept in this folder."),
                          4);
            else if (secs > 2.0)
                self->log(QStringLiteral("<b>Suggestion</b>: Consider reducing the number of files kept in this "
                                         "folder."),
                          4);
            if (m.m_folderScanAgain) {
                // Reset before the restart, so only requests made during the new scan cause
                // another one.
                m.m_folderScanAgain = false;
                m.startFolderScan();
            }
        });
    });
    // Connected before start(), so even a very short scan finds its cleanup in place and the
    // thread object is released after each run.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}
