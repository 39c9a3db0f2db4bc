// Feeds one stream 100 MB in 1 kB chunks and prints the cost per chunk over
// the first and the last 10 MB, for a parsed RTCM 3 stream and for an
// unparsed one listed in report form. Flat figures mean nothing in the
// per-chunk path grows with the bytes seen.
//
// Build: cmake --build build --target bench_stream_chunk
// Run:   build/bench_stream_chunk
#include "model/mountpt.h"
#include "foundation/rtklibapi.h"
#include "streams/processstream.h"
#include "streams/streamserver.h"
#include "streams/streamsharedstate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdlib>
#include <cstring>

namespace {

// Stands in for the real server so that the timing covers the stream's own work. Its answers are
// constants, and its only state is the byte counter and the shared state object.
class NullServer : public StreamServer
{
public:
    // Counts the data and drops it, so no socket cost enters the figures.
    int fanOutData(MountPt *, const QByteArray &data, ProcessStream *) override
    {
        bytes += data.size();
        return 1;
    }
    bool isQuitting() const override { return false; }
    qint64 serverUptimeMs() const override { return 3600000; }
    bool reportDecodeErrs() const override { return false; }
    bool acceptAllNMEA() const override { return false; }
    // The stream gets a pointer into this object, so the server must outlive it.
    StreamSharedState *sharedState() override { return &shared; }
    StreamCasterTable *streamTable() const override { return nullptr; }
    int getLastStreamUserCount(const QString &) const override { return 0; }
    int clientCountForMountPt(const QString &) const override { return 1; }
    int userCountForMountPt(const QString &) const override { return 1; }
    QString nearStreamStatusText(const QString &) const override { return QString(); }
    bool hasNearStreams() const override { return false; }
    void reassignNearClients(const QString &) override {}
    void setSerialFormatText(const QString &, const QString &) override {}
    void sendDsrcMessages(ProcessStream *) override {}
    QString mountPtSourceText(const MountPt *) const override { return QString(); }
    GgaDisplaySink *createGgaDisplay() override { return nullptr; }
    void listZideAddEntries() override {}
    void updateZideAddDetails() override {}
    void scheduleZideAddRefresh() override {}
    void dropZideAddEntries(ProcessStream *) override {}
    bool isPeerCasterAgent(const QString &) const override { return false; }
    bool hasPushInReservation(const QString &) const override { return false; }
    int pushInReservationUseCount(const QString &) const override { return 0; }
    QString pushInReservationStrLine(const QString &) const override { return QString(); }
    void updatePushInReservationStrLine(const QString &, const QString &) override {}
    QString pushInReservationOwner(const QString &) const override { return QString(); }
    bool isAnonymousAllowed() const override { return true; }
    bool isEmailRequiredForAnonymous() const override { return false; }
    bool isBaseBandwidthLimitOn() const override { return false; }
    quint64 baseBandwidthLimitBps() const override { return 0; }
    bool banIp(const QString &, const QString &, const QString &, const QString &, int) override { return false; }
    bool sendMail(const QString &, const QString &, const QString &, const QString &) override { return false; }
    QString publicAddressText(int) const override { return QString(); }
    QString operatorName() const override { return QString(); }
    QString operatorEmail() const override { return QString(); }
    QString operatorPhone() const override { return QString(); }
    QString baseReportLink(const QString &name) const override { return name; }
    void handOffDataFile(const QString &, const QString &, const QString &) override {}

    // Total passed to fanOutData. run() creates a new server each time, so the count starts at
    // zero for each measurement.
    qint64 bytes = 0;
    StreamSharedState shared;
};

// About 100 MB of RTCM 3: one MT1004 epoch of eight GPS satellites a second
// and an MT1005 every tenth second, encoded by RTKLIB.
QByteArray rtcm3Stream(qint64 size)
{
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    init_rtcm(rtcm);
    rtcm->staid = 1234;
    rtcm->sta.pos[0] = 4331297.348;
    rtcm->sta.pos[1] = 567555.639;
    rtcm->sta.pos[2] = 4633133.728;
    gtime_t start = utc2gpst(timeget());
    start.sec = 0;
    QByteArray out;
    // The last epoch may run past the requested size, and the extra 4096 bytes leave room for it
    // without reallocating a buffer of 100 MB.
    out.reserve(int(size + 4096));
    for (int s = 0; out.size() < size; ++s) {
        const gtime_t t = timeadd(start, s);
        rtcm->time = t;
        // Restarting the count reuses the same eight observation slots for every epoch.
        rtcm->obs.n = 0;
        for (int prn = 1; prn <= 8; ++prn) {
            obsd_t &o = rtcm->obs.data[rtcm->obs.n++];
            std::memset(&o, 0, sizeof o);
            o.time = t;
            o.sat = uint8_t(satno(SYS_GPS, prn));
            const double range = 2.0e7 + prn * 1.1e5 + s * 120.0;
            o.P[0] = range;
            o.P[1] = range + 2.5;
            o.L[0] = range * FREQ1 / CLIGHT;
            o.L[1] = range * FREQ2 / CLIGHT;
            o.SNR[0] = o.SNR[1] = uint16_t(45.0 / SNR_UNIT);
            o.code[0] = CODE_L1C;
            o.code[1] = CODE_L2W;
        }
        // With sync 0 each 1004 is a complete epoch of its own. Its bytes are appended before the
        // 1005 is encoded, because both use the same buffer.
        if (gen_rtcm3(rtcm, 1004, 0, 0))
            out.append(reinterpret_cast<const char *>(rtcm->buff), rtcm->nbyte);
        if (s % 10 == 0 && gen_rtcm3(rtcm, 1005, 0, 0))
            out.append(reinterpret_cast<const char *>(rtcm->buff), rtcm->nbyte);
    }
    // The arrays inside go first, then the structure that points to them.
    free_rtcm(rtcm);
    std::free(rtcm);
    return out;
}

// Times one pass over the data with a new server, mount point and stream, so the second run
// inherits nothing from the first. The data must hold at least 20 MB, or the first and last
// windows would overlap and the timer would restart before the first reading.
void run(const char *label, const QByteArray &data, bool parsed)
{
    NullServer server;
    MountPt mp;
    mp.setIdentity(MountPtType::RawTcp, 1, 100, 0, QStringLiteral("127.0.0.1"), 2101, QString(),
                   QStringLiteral("BENCH"), QString(), QString(), QString(), QString(), QString(), false);
    // Declared after the server and mount point it is given, so it is destroyed before them.
    ProcessStream stream(nullptr, MountPtType::RawTcp);
    stream.init(false, nullptr, &server, &mp);
    // The parsed run keeps the settings that init() leaves; the other turns to the report form
    // here, before any data arrives.
    if (!parsed) {
        stream.setParsing(false, false, false, true);
        stream.dataLog().setShowMsgTypes(true);
    }
    constexpr int kChunk = 1024;
    const qint64 tenMb = 10LL * 1024 * 1024;
    // Rounds down to whole chunks and ignores the tail. Because 10 MB is exactly 10,240 chunks, p
    // meets both window boundaries exactly; a chunk size that does not divide 10 MB would miss the
    // comparisons below.
    const qint64 total = data.size() / kChunk * kChunk;
    QElapsedTimer timer;
    qint64 firstNs = 0, lastNs = 0;
    timer.start();
    for (qint64 p = 0; p < total; p += kChunk) {
        // Checked before the chunk at p is processed, so the reading covers exactly the first
        // 10,240 chunks. It also has to come before the restart below, as both fall on the same p
        // when the data is 20 MB long.
        if (p == tenMb) {
            firstNs = timer.nsecsElapsed();
        }
        if (p == total - tenMb)
            timer.restart();
        // fromRawData wraps the bytes without copying, which keeps a copy out of the timing but
        // requires data to stay alive and unchanged. Chunks are cut without regard to frames, so a
        // message can begin in one and end in the next.
        stream.processData(QByteArray::fromRawData(data.constData() + p, kChunk));
    }
    lastNs = timer.nsecsElapsed();
    const qint64 chunks = tenMb / kChunk;
    // Nanoseconds divided by chunks and by 1000 give microseconds: 102,400,000 ns over 10,240
    // chunks prints as 10.
    QTextStream(stdout) << label << ": first 10 MB " << double(firstNs) / chunks / 1000.0 << " us/chunk, last 10 MB "
                        << double(lastNs) / chunks / 1000.0 << " us/chunk (" << stream.getMsgsDecoded()
                        << " messages, " << server.bytes << " bytes out)\n";
}

} // namespace

int main(int argc, char **argv)
{
    // Created before the streams, since Qt's event and timer facilities expect an application
    // object.
    QCoreApplication app(argc, argv);
    // Encoded once, outside the timed loop, and shared by both runs so that their figures compare
    // the same bytes.
    const QByteArray data = rtcm3Stream(100LL * 1024 * 1024);
    run("parsed RTCM 3", data, true);
    run("unparsed, report form", data, false);
    return 0;
}
