// Splitting RTCM 3 streams into frames, decoding and counting them: chunk
// boundaries anywhere, garbage and false preambles, intact frames the
// library cannot decode, and when the decoder state comes to exist.
#include "foundation/console.h"
#include "streams/rtcm3decoder.h"
#include "support/decoderun.h"
#include "support/rtcm3testencoder.h"

#include <QtTest>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

class TestRtcm3Framing : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyChunkSizeGivesTheSameFrames();
    void garbageAndFalsePreamblesLoseNoFrame();
    void undecodableFrameGoesOnUncounted();
    void stateCreatedByFirstChunkKeepsSettings();
    void countersAndTables();
    void stateTakesOnlyThePagesItFills();
    void ephemeridesStayWithTheirStream();
    void withoutMemoryFramesStillGoOn();

private:
    QList<QByteArray> m_frames;
    QList<int> m_types;
    QByteArray m_stream;
};

static QByteArray mt1230Frame(int mask, const QList<int> &biases)
{
    BitWriter w;
    w.put(12, 1230);
    w.put(12, 1234);
    w.put(1, 1);
    w.put(3, 0);
    w.put(4, quint64(mask));
    for (int b : biases)
        w.putSigned(16, b);
    return rtcm3Frame(w.bytes());
}

void TestRtcm3Framing::initTestCase()
{
    // Decoder states always get pages of their own and give them back when
    // freed, so a capped address space really leaves no room for one.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    Rtcm3TestEncoder enc;
    enc.setDescriptors("TRM59800.00     SCIS", "5000118431", "TRIMBLE NETR9", "4.85", "5036K69715", 3);
    enc.setEpoch(0);
    m_frames << enc.frame(1004, 1) << enc.frame(1012, 0) << enc.frame(1005);
    enc.setStation(4331297.3480, 567555.6390, 4633133.7280, 1.5);
    m_frames << enc.frame(1006) << enc.frame(1033) << mt1230Frame(15, {1, -2, 3, -4});
    enc.setEpoch(1);
    m_frames << enc.frame(1074, 0) << enc.frame(1077, 0);
    // 63 is the BeiDou ephemeris draft number; 4085 a proprietary one; 2065 unmapped.
    BitWriter eph;
    eph.put(12, 63);
    eph.put(6, 1);
    while (eph.size() < 12 + 499)
        eph.put(1, 0);
    m_frames << rtcm3Frame(eph.bytes()) << rtcm3NumberedFrame(4085, 4) << rtcm3NumberedFrame(2065, 4);
    m_types = {1004, 1012, 1005, 1006, 1033, 1230, 1074, 1077, 63, 4085, 2065};
    for (const QByteArray &f : qAsConst(m_frames)) {
        QVERIFY(!f.isEmpty());
        m_stream += f;
    }
}

void TestRtcm3Framing::everyChunkSizeGivesTheSameFrames()
{
    for (int size = 1; size <= m_stream.size(); ++size) {
        Rtcm3Decoder decoder;
        const DecodeRun run = decodeInChunks(decoder, m_stream, size);
        QCOMPARE(run.frames, m_frames);
        QCOMPARE(run.types, m_types);
        QCOMPARE(run.count, m_frames.size());
        for (int type : m_types)
            QCOMPARE(decoder.getMsgCount(type), 1);
        // 1005 at index 5, 63 at 363, 4085 at 485, 2065 with the others at 0.
        QCOMPARE(decoder.state().nmsg3[5], 1u);
        QCOMPARE(decoder.state().nmsg3[363], 1u);
        QCOMPARE(decoder.state().nmsg3[485], 1u);
        QCOMPARE(decoder.state().nmsg3[0], 1u);
        if (size == 1) {
            QCOMPARE(run.texts.at(2).left(17), QStringLiteral("RTCM 1005 (  22):"));
            QVERIFY2(run.texts.at(5).contains("mask=0xF"), qPrintable(run.texts.at(5)));
        }
    }
}

void TestRtcm3Framing::garbageAndFalsePreamblesLoseNoFrame()
{
    // A false preamble announcing 1023 bytes holds everything behind it until
    // its CRC fails; a second one with a short length fails at once.
    QByteArray garbage = QByteArray::fromHex("00 11 D3 03 FF 42 D3 00 02 12 34 56 78 9A D3");
    const QByteArray stream = garbage + m_stream + m_stream;
    for (int size : {1, 7, 64, stream.size()}) {
        Rtcm3Decoder decoder;
        const DecodeRun run = decodeInChunks(decoder, stream, size);
        QCOMPARE(run.frames, m_frames + m_frames);
    }
    // A frame with a broken CRC produces nothing; its neighbours go on.
    QByteArray broken = m_frames.at(2);
    broken[10] = char(broken[10] ^ 0x01);
    Rtcm3Decoder decoder;
    const DecodeRun run = decodeInChunks(decoder, m_frames.at(0) + broken + m_frames.at(3));
    QCOMPARE(run.types, (QList<int>{1004, 1006}));
    QCOMPARE(decoder.getMsgCount(1005), 0);
}

void TestRtcm3Framing::undecodableFrameGoesOnUncounted()
{
    Console console;
    TestStreamHost host;
    Rtcm3Decoder decoder;
    decoder.init(&console, false, QStringLiteral("127.0.0.1"), &host);
    decoder.setNames(QStringLiteral("R01"), QStringLiteral("MOUNT1"));
    const QByteArray shortStation = rtcm3NumberedFrame(1005, 10);
    const DecodeRun run = decodeInChunks(decoder, m_frames.at(0) + shortStation + m_frames.at(3));
    QCOMPARE(run.frames, (QList<QByteArray>{m_frames.at(0), shortStation, m_frames.at(3)}));
    QCOMPARE(run.types, (QList<int>{1004, 1005, 1006}));
    QCOMPARE(run.count, 3);
    QCOMPARE(decoder.getMsgCount(1005), 0);
    QCOMPARE(decoder.getMsgCount(1006), 1);
    const QVector<ConsoleEntry> entries = console.snapshot();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).text,
             QStringLiteral("<b>ERORR:</b> MOUNT1, RTCM3 Message Decode error, the message 1005 (len:15) "
                            "was ill-formed, passed on unchanged."));
    QCOMPARE(entries.at(0).level, 6);
    QCOMPARE(entries.at(0).owner, QStringLiteral("R01"));

    // Without the server's switch nothing is written.
    host.reportErrors = false;
    decodeInChunks(decoder, shortStation);
    QCOMPARE(console.entryCount(), 1);

    // Descriptor counts beyond 31 would overrun RTKLIB's station record:
    // refused before the library sees them, passed on unchanged.
    BitWriter w;
    w.put(12, 1007);
    w.put(12, 1234);
    w.put(8, 200);
    for (int i = 0; i < 201; ++i)
        w.put(8, 'A');
    const QByteArray overlong = rtcm3Frame(w.bytes());
    const DecodeRun refused = decodeInChunks(decoder, overlong);
    QCOMPARE(refused.frames, (QList<QByteArray>{overlong}));
    QCOMPARE(decoder.getMsgCount(1007), 0);
}

void TestRtcm3Framing::stateCreatedByFirstChunkKeepsSettings()
{
    Rtcm3Decoder decoder;
    decoder.init(nullptr, false, QStringLiteral("127.0.0.1"), nullptr);
    QVERIFY(!decoder.state().hasRtcm());
    decoder.setMsmKind(QStringLiteral("7"));
    decoder.setLegacyType(1002);
    decoder.setLegacyToMsm(true);
    decoder.state().ecef_active = 1;
    decoder.state().ecef_maxrate = 10000;
    decoder.state().tsta.hgt = 1.25;
    QList<QByteArray> frames;
    QList<int> types;
    QList<QString> texts;
    QCOMPARE(decoder.decode(QByteArray(), &frames, &types, &texts, true), -1);
    QVERIFY(!decoder.state().hasRtcm());
    const int before = decoder.memoryUsed();

    QCOMPARE(decoder.decode(QByteArray("\x01\x02", 2), &frames, &types, &texts, true), 0);
    QVERIFY(decoder.state().hasRtcm());
    QCOMPARE(decoder.memoryUsed(), before + int(sizeof(rtcm_t)));
    QCOMPARE(decoder.getMsmKind(), QStringLiteral("7"));
    QCOMPARE(decoder.getLegacyType(), 1002);
    QVERIFY(decoder.getLegacyToMsm());
    QCOMPARE(int(decoder.state().ecef_active), 1);
    QCOMPARE(decoder.state().ecef_maxrate, 10000);
    QCOMPARE(decoder.state().tsta.hgt, 1.25);
    QCOMPARE(std::string(decoder.state().rtcm()->opt), std::string("-EPHALL"));
}

void TestRtcm3Framing::countersAndTables()
{
    Rtcm3Decoder decoder;
    const RtcmState &st = decoder.state();
    QCOMPARE(st.msm_kind, '4');
    QCOMPARE(st.leg_type, 1004);
    QCOMPARE(st.last_type, -1);
    QCOMPARE(int(st.cpb_in.indicator), 1);
    QCOMPARE(st.cpb_out.bias[3], 0.0);
    QVERIFY(decoder.getMsgTypes().isEmpty());

    decodeInChunks(decoder, m_frames.at(0));
    QCOMPARE(decoder.getMsgTypes(), (QList<int>{1004}));
    QCOMPARE(decoder.getMsgCount(1004), 1);

    decoder.minusMsgCount(1005);
    QCOMPARE(decoder.getMsgCount(1005), 0);
    decoder.addMsgCount(5000);
    QCOMPARE(decoder.state().nmsg3[0], 0u);
    decoder.state().nmsg3[5] = quint32(std::numeric_limits<int>::max());
    decoder.addMsgCount(1005);
    QCOMPARE(decoder.getMsgCount(1005), std::numeric_limits<int>::max());
    decoder.resetMsgCount(1005);
    QCOMPARE(decoder.getMsgCount(1005), 0);

    decoder.setLegacyType(1005);
    QCOMPARE(decoder.getLegacyType(), 1004);
    decoder.setLegacyType(1000);
    QCOMPARE(decoder.getLegacyType(), 1004);
    decoder.setLegacyType(1003);
    QCOMPARE(decoder.getLegacyTypeFor(1085), 1011);
    QCOMPARE(decoder.getLegacyTypeFor(1074), 1003);
    QCOMPARE(decoder.getLegacyTypeFor(1005), 1004);
    decoder.setMsmKind(QStringLiteral("8"));
    QCOMPARE(decoder.getMsmKind(), QStringLiteral("4"));
    decoder.setMsmKind(QStringLiteral("5"));
    QCOMPARE(decoder.getMsmTypeFor(1012), 1085);
    QCOMPARE(decoder.getMsmTypeFor(1230), 1085);
    QCOMPARE(decoder.getMsmTypeFor(1005), 1074);
    decoder.setMsmKind(QStringLiteral("6"));
    QCOMPARE(decoder.getMsmTypeFor(1004), 1076);

    decoder.clearCounts();
    QVERIFY(decoder.getMsgTypes().isEmpty());

    // 1004 came with "more to follow"; the 1012 after it closes the epoch.
    QVERIFY(decoder.hasL2Phase());
    QVERIFY(!decoder.getEpochComplete());
    decodeInChunks(decoder, m_frames.at(1));
    QVERIFY(decoder.getEpochComplete());
    decoder.setEpochComplete(false);
    QVERIFY(!decoder.getEpochComplete());
}

// The pages of a state that are resident (-1 when it has none mapped).
static int residentPages(const RtcmState &state)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in(RtcmState::mappedSize() / page);
    if (!state.rtcm() || mincore(state.rtcm(), RtcmState::mappedSize(), in.data()) != 0)
        return -1;
    int n = 0;
    for (unsigned char c : in)
        n += c & 1;
    return n;
}

// A state is about 1.2 MB of the library's tables; a stream takes only the
// pages its messages fill, and a state given back leaves nothing mapped.
// Ephemeris issues start as "none" only where the RTCM 3 decoder compares
// them (without -EPHALL); marking them takes every page of the table.
void TestRtcm3Framing::stateTakesOnlyThePagesItFills()
{
    const int mapped = int(RtcmState::mappedSize() / size_t(sysconf(_SC_PAGESIZE)));
    Rtcm3Decoder decoder;
    decoder.init(nullptr, false, QStringLiteral("127.0.0.1"), nullptr);
    QCOMPARE(decodeInChunks(decoder, m_stream).frames, m_frames);
    const rtcm_t *rtcm = decoder.state().rtcm();
    QVERIFY(rtcm);
    QCOMPARE(rtcm->nav.ng, MAXPRNGLO);
    QVERIFY(QByteArray(rtcm->opt).contains("-EPHALL"));
    // No "none yet" marks: the one ephemeris of the stream (the BeiDou
    // draft message) is all there is.
    QVERIFY(!decoder.state().ephemeris(1));
    QCOMPARE(decoder.state().ephemerides().size(), 1);
    QCOMPARE(rtcm->nav.n, 1);
    const int used = residentPages(decoder.state());
    QVERIFY2(used > 0 && used <= 24, qPrintable(QStringLiteral("%1 of %2 pages").arg(used).arg(mapped)));

    RtcmState rtcm2;
    QVERIFY(rtcm2.createRtcm("", RtcmState::Decodes::Rtcm2));
    QVERIFY(residentPages(rtcm2) <= 2);
    QVERIFY(!rtcm2.ephemeris(1, 1));
    QCOMPARE(rtcm2.ephemerides().size(), 0);

    RtcmState plain;
    QVERIFY(plain.createRtcm());
    QCOMPARE(plain.rtcm()->nav.eph[MAXSAT * 2 - 1].iode, -1);
    QCOMPARE(plain.rtcm()->nav.eph[0].iodc, -1);
    QCOMPARE(plain.rtcm()->nav.geph[MAXPRNGLO - 1].iode, -1);
    QVERIFY(residentPages(plain) > 32);

    const rtcm_t *gone = plain.rtcm();
    plain.releaseRtcm();
    QVERIFY(!plain.hasRtcm());
    std::vector<unsigned char> in(static_cast<size_t>(mapped), 0);
    QCOMPARE(mincore(const_cast<rtcm_t *>(gone), RtcmState::mappedSize(), in.data()), -1);
    QCOMPARE(errno, ENOMEM);
    QCOMPARE(int(plain.lockind[0][0].value), 0);
}

namespace {

// An ephemeris of `sat` near the present, distinguished by its issue.
void fillEphemeris(eph_t *e, int sat, int iode)
{
    std::memset(static_cast<void *>(e), 0, sizeof *e);
    const int sys = satsys(sat, nullptr);
    int week = 0;
    const double tow = time2gpst(utc2gpst(timeget()), &week);
    const gtime_t toe = gpst2time(week, std::floor(tow / 3600.0) * 3600.0);
    e->sat = sat;
    e->iode = e->iodc = iode;
    e->toes = time2gpst(toe, &week);
    e->week = sys == SYS_GAL ? week + 1024 : sys == SYS_CMP ? week - 1356 : week;
    if (sys == SYS_CMP)
        e->toes -= 14.0;
    e->toe = e->toc = toe;
    e->A = 26559700.0 + sat * 100.0;
    e->e = 0.01;
    e->i0 = 0.96;
    e->M0 = 0.01 * iode;
    e->f0 = 1e-5;
}

// The frame of one ephemeris message for `sat` (set 1: Galileo F/NAV).
QByteArray ephemerisFrame(Rtcm3TestEncoder &enc, int type, int sat, int iode)
{
    rtcm_t *rtcm = enc.rtcm();
    const int set = type == 1045 ? 1 : 0;
    if (type == 1020) {
        int prn = 0;
        satsys(sat, &prn);
        geph_t &g = rtcm->nav.geph[prn - 1];
        std::memset(static_cast<void *>(&g), 0, sizeof g);
        g.sat = sat;
        g.iode = iode;
        g.frq = Rtcm3TestEncoder::gloChannel(prn);
        g.toe = g.tof = utc2gpst(timeget());
        g.pos[0] = 1.2e7 + prn * 1e5;
        g.pos[1] = -1.5e7;
        g.pos[2] = 1.7e7;
    } else {
        fillEphemeris(&rtcm->nav.eph[sat - 1 + set * MAXSAT], sat, iode);
    }
    rtcm->ephsat = sat;
    rtcm->ephset = set;
    return enc.frame(type);
}

} // namespace

// Each stream keeps the ephemerides it received, of every system and both
// Galileo sets, although all streams decode through one table: another
// stream's records never show, what the library's positioning code finds
// in the state's nav_t is what it finds after decoding the ordinary way,
// and the library's table pages in the state are never written.
void TestRtcm3Framing::ephemeridesStayWithTheirStream()
{
    struct Case
    {
        int type;
        int sys;
        int prn;
    };
    const QList<Case> first = {{1019, SYS_GPS, 3}, {1020, SYS_GLO, 5}, {1046, SYS_GAL, 5}, {1045, SYS_GAL, 5},
                               {1042, SYS_CMP, 14}, {1044, SYS_QZS, 193}};
    // Further satellites, in other pages of the library's table.
    const QList<Case> second = {{1019, SYS_GPS, 30}, {1020, SYS_GLO, 20}, {1046, SYS_GAL, 33},
                                {1042, SYS_CMP, 40}, {1044, SYS_QZS, 199}};
    Rtcm3TestEncoder enc;
    LibraryRtcm3 library;
    Rtcm3Decoder stream;
    Rtcm3Decoder other;
    stream.init(nullptr, false, QStringLiteral("127.0.0.1"), nullptr);
    other.init(nullptr, false, QStringLiteral("127.0.0.2"), nullptr);
    const int gps3 = satno(SYS_GPS, 3);

    auto feed = [&](const QList<Case> &cases) {
        for (const Case &c : cases) {
            const int sat = satno(c.sys, c.prn);
            const QByteArray frame = ephemerisFrame(enc, c.type, sat, 40 + c.type % 10);
            QVERIFY2(!frame.isEmpty(), qPrintable(QString::number(c.type)));
            QCOMPARE(decodeInChunks(stream, frame).types, QList<int>{c.type});
            QCOMPARE(library.input(frame), 2);
            // Another stream decodes GPS 3 between them, with its own issue.
            decodeInChunks(other, ephemerisFrame(enc, 1019, gps3, 7));
        }
    };
    feed(first);
    if (QTest::currentTestFailed())
        return;
    const int pages = residentPages(stream.state());
    feed(second);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(residentPages(stream.state()), pages);

    const RtcmState &state = stream.state();
    const rtcm_t *ours = state.rtcm();
    const rtcm_t *theirs = library.rtcm();
    for (const Case &c : first + second) {
        const int sat = satno(c.sys, c.prn);
        const QString what = QStringLiteral("%1 sat %2").arg(c.type).arg(sat);
        if (c.sys == SYS_GLO) {
            QCOMPARE(ours->nav.geph[c.prn - 1].sat, sat);
            QCOMPARE(ours->nav.geph[c.prn - 1].iode, theirs->nav.geph[c.prn - 1].iode);
            continue;
        }
        const int set = c.type == 1045 ? 1 : 0;
        const eph_t *kept = state.ephemeris(sat, set);
        QVERIFY2(kept, qPrintable(what));
        eph_t expected = theirs->nav.eph[sat - 1 + set * MAXSAT];
        expected.ttr = kept->ttr; // the time each decoder received it
        QVERIFY2(std::memcmp(kept, &expected, sizeof expected) == 0, qPrintable(what));
        QVERIFY2(!state.ephemeris(sat, 1 - set) || c.sys == SYS_GAL, qPrintable(what));

        // The library's broadcast orbit from the stream's nav_t, as the
        // navigation filter uses it, against the ordinary table's.
        const gtime_t t = timeadd(expected.toe, 300.0);
        double rs[6] = {}, dts[2] = {}, var = 0.0, rsLib[6] = {}, dtsLib[2] = {}, varLib = 0.0;
        int svh = 0, svhLib = 0;
        const int found = satpos(t, t, sat, EPHOPT_BRDC, &ours->nav, rs, dts, &var, &svh);
        QVERIFY2(found, qPrintable(what));
        QCOMPARE(found, satpos(t, t, sat, EPHOPT_BRDC, &theirs->nav, rsLib, dtsLib, &varLib, &svhLib));
        QVERIFY2(std::memcmp(rs, rsLib, sizeof rs) == 0 && dts[0] == dtsLib[0], qPrintable(what));
    }
    QCOMPARE(state.ephemerides().size(), 9);
    QCOMPARE(state.ephemeris(gps3)->iode, 49); // 40 + 1019 % 10
    QCOMPARE(other.state().ephemeris(gps3)->iode, 7);
    QCOMPARE(other.state().ephemerides().size(), 1);
}

// With the address space capped below what one more decoder state needs,
// the state cannot be created: one entry says so, and the frames go on as
// received so the stream keeps flowing.
void TestRtcm3Framing::withoutMemoryFramesStillGoOn()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves the address space this test caps");
#endif
    Console console;
    Rtcm3Decoder decoder;
    decoder.init(&console, false, QStringLiteral("127.0.0.1"), nullptr);
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    QVERIFY(statm.open(QIODevice::ReadOnly));
    const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
    QVERIFY(pages > 0);
    rlimit saved {};
    QVERIFY(getrlimit(RLIMIT_AS, &saved) == 0);
    rlimit capped = saved;
    capped.rlim_cur = rlim_t(pages * sysconf(_SC_PAGESIZE) + 256 * 1024);
    QVERIFY(setrlimit(RLIMIT_AS, &capped) == 0);
    DecodeRun first = decodeInChunks(decoder, m_stream);
    DecodeRun second = decodeInChunks(decoder, m_frames.at(2));
    const bool created = decoder.state().hasRtcm();
    QVERIFY(setrlimit(RLIMIT_AS, &saved) == 0);

    QVERIFY(!created);
    QCOMPARE(first.frames, m_frames);
    QCOMPARE(first.types, m_types);
    QCOMPARE(first.count, m_frames.size());
    QCOMPARE(second.types, (QList<int>{1005}));
    QVERIFY(second.texts.at(0).startsWith("RTCM 1005 (  22):"));
    const QVector<ConsoleEntry> entries = console.snapshot();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).level, 2);
    QCOMPARE(entries.at(0).type, 6);
    QVERIFY(entries.at(0).text.contains("Unable to allocate memory for this stream"));

    // Memory back: the next chunk creates the state and decodes.
    decodeInChunks(decoder, m_frames.at(2));
    QVERIFY(decoder.state().hasRtcm());
    QCOMPARE(decoder.getMsgCount(1005), 1);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRtcm3Framing)
#include "tst_rtcm3framing.moc"
