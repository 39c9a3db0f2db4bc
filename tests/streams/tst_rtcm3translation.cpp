// The translate stage on live streams: every frame that goes on is decoded
// again by a fresh RTKLIB state and checked.
#include "foundation/clock.h"
#include "foundation/console.h"
#include "streams/rtcm3codec.h"
#include "streams/rtcm3decoder.h"
#include "streams/rtcm3framer.h"
#include "support/decoderun.h"
#include "support/rtcm3testencoder.h"

#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// The target antenna position in ECEF metres that bind() installs. It differs from the position
// the test encoder sends: X there is 4331297.3480, so a translated X is 2.752 m away and the 1e-3
// checks tell the two apart.
const double kTx = 4331300.1000, kTy = 567550.2000, kTz = 4633130.3000;

// What a fresh library state makes of a frame.
struct Check
{
    // The tests read three library results here: 5 for a station message, 1 for observations that
    // complete an epoch, and 0 for observations with more of the epoch to follow.
    int result = 0;
    int type = 0;
    // Owns the library state, so what rtcm() returns stays valid as long as the Check does. A
    // temporary Check lives to the end of its full expression, which is enough for the one-line
    // checks on redecode(...).lib.
    std::unique_ptr<LibraryRtcm3> lib;
};

// Each call starts from an empty library state, so nothing an earlier frame left behind can hide
// an error in this one. The type is read from the frame itself and not from the library. A check
// that spans two frames of one epoch needs a shared LibraryRtcm3 instead, as in legacyToMsm().
Check redecode(const QByteArray &frame)
{
    Check c;
    c.lib = std::make_unique<LibraryRtcm3>();
    c.result = c.lib->input(frame);
    c.type = Rtcm3Framer::messageNumber(frame);
    return c;
}

// The position counts from the first bit of the frame, so the 24 header bits come before the
// message body: position 56 is bit 32 of the body.
int bit(const QByteArray &frame, int pos)
{
    return int(getbitu(reinterpret_cast<const uint8_t *>(frame.constData()), pos, 1));
}

// Joins the entries with line breaks, so a test can look for a phrase without knowing which entry
// holds it or how many were logged before it.
QString entriesText(const Console &console)
{
    QStringList texts;
    for (const ConsoleEntry &e : console.snapshot())
        texts << e.text;
    return texts.join('\n');
}

} // namespace

// Each test takes received frames from m_enc, passes them through a decoder set up by bind(), and
// checks the frames, types, texts and counters that come out. The clock, console, encoder and host
// are shared members but are renewed before each test, so no test depends on the order in which
// they run.
class TestRtcm3Translation : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void translateFlagOffPassesAllUnchanged();
    void ecefTranslatesStationPosition();
    void ecefRateLimitFollowsTheClock();
    void stationGeneratesAndRefillsBuffers();
    void stationTranslatesDescriptors();
    void longMt1033IsBufferedWhole();
    void legacyToMsm_data();
    void legacyToMsm();
    void legacyToMsmAndBack();
    void msmToLegacy();
    void glonassToLegacyNeedsChannels();
    void removeLegacyL2();
    void lastObs_data();
    void lastObs();
    void numbersWithoutObservationsGoOnUnchanged();
    void encoderFailureLeavesReceivedFrame();

private:
    void bind(Rtcm3Decoder &decoder);
    QByteArray stationStream(int count);

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<Console> m_console;
    std::unique_ptr<Rtcm3TestEncoder> m_enc;
    TestStreamHost m_host;
};

// Qt Test calls this before each test function and before each data row. The descriptors given to
// the encoder differ from those bind() writes for the target station, which lets a test see whose
// descriptor a frame carries. Assigning a new host also drops the filter list that
// removeLegacyL2() sets.
void TestRtcm3Translation::init()
{
    m_clock = std::make_unique<ManualClock>();
    Clock::setInstance(m_clock.get());
    m_console = std::make_unique<Console>();
    m_enc = std::make_unique<Rtcm3TestEncoder>();
    m_enc->setDescriptors("ADVNULLANTENNA  NONE", "123", "SEPT POLARX5", "5.4.0", "3001234", 0);
    m_enc->setEpoch(0);
    m_host = TestStreamHost();
}

// The clock instance is a plain pointer to the object m_clock owns. It is detached here because
// the next init() destroys that object when it assigns a new one.
void TestRtcm3Translation::cleanup()
{
    Clock::setInstance(nullptr);
}

// Connects the decoder to the fixture's console and host and fills in the target station. No
// translation option is set here, so each test switches on just what it checks. The height is left
// alone too; tests that want an MT1006 set tsta.hgt themselves.
void TestRtcm3Translation::bind(Rtcm3Decoder &decoder)
{
    decoder.init(m_console.get(), true, QStringLiteral("127.0.0.1"), &m_host);
    decoder.setNames(QStringLiteral("R01"), QStringLiteral("MOUNT1"));
    RtcmState &st = decoder.state();
    st.tsta.pos[0] = kTx;
    st.tsta.pos[1] = kTy;
    st.tsta.pos[2] = kTz;
    std::strcpy(st.tsta.antdes, "TRM59800.00     SCIS");
    std::strcpy(st.tsta.antsno, "AS-99");
    std::strcpy(st.tsta.rectype, "VESK RX");
    std::strcpy(st.tsta.recver, "1.0");
    std::strcpy(st.tsta.recsno, "42");
    st.tsta.antsetup = 7;
}

// Repeats one encoded MT1005, so the frames are byte for byte the same and any difference in the
// result comes from the decoder's settings or the clock.
QByteArray TestRtcm3Translation::stationStream(int count)
{
    QByteArray out;
    const QByteArray mt1005 = m_enc->frame(1005);
    for (int i = 0; i < count; ++i)
        out += mt1005;
    return out;
}

// Each of the three frames has an option switched on that would change it: 1004 and 1012 would
// become MSM, and 1005 would become 1006. The false passed as the last argument must override them
// all, and must also keep the station message from filling the 1008 buffer.
void TestRtcm3Translation::translateFlagOffPassesAllUnchanged()
{
    Rtcm3Decoder decoder;
    bind(decoder);
    RtcmState &st = decoder.state();
    st.ecef_active = st.station_active = 1;
    st.tsta.hgt = 1.5;
    decoder.setCreate1008(true);
    decoder.setLegacyToMsm(true);
    decoder.setRemoveL2(true);
    decoder.setLastObsGps(true);
    const QList<QByteArray> in = {m_enc->frame(1004, 1), m_enc->frame(1012), m_enc->frame(1005)};
    const DecodeRun run = decodeInChunks(decoder, in[0] + in[1] + in[2], 0, false);
    QCOMPARE(run.frames, in);
    QCOMPARE(run.types, (QList<int>{1004, 1012, 1005}));
    QCOMPARE(decoder.getMsg1008Len(), 0);
}

void TestRtcm3Translation::ecefTranslatesStationPosition()
{
    Rtcm3Decoder decoder;
    bind(decoder);
    decoder.state().ecef_active = 1;
    decoder.state().tsta.hgt = 1.5;
    const DecodeRun run = decodeInChunks(decoder, m_enc->frame(1005));
    QCOMPARE(run.types, (QList<int>{1006}));
    // The length in the text counts the header but not the checksum: an MT1006 has 168 bits, or 21
    // bytes, and the 3 header bytes make 24.
    QVERIFY2(run.texts.at(0).startsWith("RTCM 1006 (  24):"), qPrintable(run.texts.at(0)));
    const Check c = redecode(run.frames.at(0));
    QCOMPARE(c.result, 5);
    QVERIFY(qAbs(c.lib->rtcm()->sta.pos[0] - kTx) < 1e-3);
    QVERIFY(qAbs(c.lib->rtcm()->sta.pos[2] - kTz) < 1e-3);
    QVERIFY(qAbs(c.lib->rtcm()->sta.hgt - 1.5) < 1e-4);
    QCOMPARE(c.lib->rtcm()->staid, 1234);
    // A translated message is counted under the number that goes out, not the one that came in.
    QCOMPARE(decoder.getMsgCount(1005), 0);
    QCOMPARE(decoder.getMsgCount(1006), 1);
    // The decoded station itself is unchanged by the translation.
    QVERIFY(qAbs(decoder.state().sta()->pos[0] - 4331297.3480) < 1e-3);

    // Without a height the translated message stays an MT1005.
    decoder.state().tsta.hgt = 0.0;
    const DecodeRun plain = decodeInChunks(decoder, m_enc->frame(1005));
    QCOMPARE(plain.types, (QList<int>{1005}));
    QCOMPARE(bit(plain.frames.at(0), 56), 1);
    QVERIFY(qAbs(redecode(plain.frames.at(0)).lib->rtcm()->sta.pos[1] - kTy) < 1e-3);
}

// The clock moves only when the test advances it, so each call happens at an exact second. The
// message at 0 s is held back; at 9 s the elapsed 9000 ms is still below 9750, and at 10 s the
// message passes and the wait starts again, which gives 10, 20 and 30.
void TestRtcm3Translation::ecefRateLimitFollowsTheClock()
{
    Rtcm3Decoder decoder;
    bind(decoder);
    decoder.state().ecef_active = 1;
    decoder.state().ecef_maxrate = 10000;
    const QByteArray mt1005 = m_enc->frame(1005);
    QList<int> passedAt;
    for (int second = 0; second <= 30; ++second) {
        QList<QByteArray> frames;
        QList<int> types;
        QList<QString> texts;
        const int n = decoder.decode(mt1005, &frames, &types, &texts, true);
        if (n == 1)
            passedAt << second;
        else
            QCOMPARE(n, 0);
        m_clock->advanceMs(1000);
    }
    // The first is held back; then the first at least 9750 ms after the last passed.
    QCOMPARE(passedAt, (QList<int>{10, 20, 30}));
    // Held-back messages are counted as well: the loop runs from 0 to 30 inclusive, which makes 31
    // calls although three frames passed.
    QCOMPARE(decoder.getMsgCount(1005), 31);

    // Messages at 9.8 s intervals fall within the margin and all pass.
    Rtcm3Decoder fast;
    // A second decoder is used because the first one already has a running wait. Its frames arrive
    // at 0, 9.8, 19.6, 29.4 and 39.2 s; the first is held back, so four of the five pass.
    bind(fast);
    fast.state().ecef_active = 1;
    fast.state().ecef_maxrate = 10000;
    int passed = 0;
    for (int i = 0; i < 5; ++i) {
        passed += decodeInChunks(fast, mt1005).count;
        m_clock->advanceMs(9800);
    }
    QCOMPARE(passed, 4);
}

// Follows one buffer through its life: empty while the station is inactive, built by the first
// station message after activation, kept by later ones, and emptied by setting the create flag
// again. The target's setup number changes from 7 to 9 on the way, which shows whether a buffer is
// old or rebuilt.
void TestRtcm3Translation::stationGeneratesAndRefillsBuffers()
{
    Rtcm3Decoder decoder;
    bind(decoder);
    decoder.setCreate1008(true);
    decoder.setCreate1230(true);

    // STATION off: nothing is generated.
    decodeInChunks(decoder, stationStream(1));
    QCOMPARE(decoder.getMsg1008Len(), 0);

    decoder.state().station_active = 1;
    const DecodeRun run = decodeInChunks(decoder, stationStream(1));
    QCOMPARE(run.types, (QList<int>{1005})); // the station message itself goes on
    const QByteArray first = decoder.getMsg1008();
    QVERIFY(Rtcm3Framer::isValidFrame(first));
    QVERIFY2(decoder.getMsg1008Text().startsWith("RTCM 1008"), qPrintable(decoder.getMsg1008Text()));
    const Check c = redecode(first);
    QCOMPARE(c.result, 5);
    QCOMPARE(QString(c.lib->rtcm()->sta.antdes), QStringLiteral("TRM59800.00     SCIS"));
    QCOMPARE(QString(c.lib->rtcm()->sta.antsno), QStringLiteral("AS-99"));
    QCOMPARE(c.lib->rtcm()->sta.antsetup, 7);
    // Each message number has its own create flag and buffer. The flag for 1007 was not set, so
    // its buffer stays empty while 1008 and 1230 are filled.
    QCOMPARE(decoder.getMsg1007Len(), 0);
    // The length is that of the whole frame: 3 header bytes, 12 bytes of message and 3 checksum
    // bytes.
    QCOMPARE(decoder.getMsg1230Len(), 18);
    QVERIFY(decoder.getMsg1230Text().isEmpty());
    QVERIFY(entriesText(*m_console).contains("Create the new MT1230 here.."));
    QCOMPARE(decoder.elapsed1008(), qint64(0));

    // Later station messages leave the buffer alone and its timer runs on.
    m_clock->advanceMs(3000);
    decoder.state().tsta.antsetup = 9;
    // The target now has setup number 9, so a rebuild would change the bytes. Getting the first
    // frame back shows that two more station messages did not touch the buffer or restart its
    // timer.
    decodeInChunks(decoder, stationStream(2));
    QCOMPARE(decoder.getMsg1008(), first);
    QCOMPARE(decoder.elapsed1008(), qint64(3000));
    decoder.restart1008Timer();
    QCOMPARE(decoder.elapsed1008(), qint64(0));

    // Setting the create flag again empties the buffer; the next station
    // message builds it anew.
    decoder.setCreate1008(true);
    QCOMPARE(decoder.getMsg1008Len(), 0);
    decodeInChunks(decoder, stationStream(1));
    QCOMPARE(redecode(decoder.getMsg1008()).lib->rtcm()->sta.antsetup, 9);
}

// Translation is chosen per message number. Only 1008 is enabled, so the 1007 in the same stream
// must keep the encoder's descriptor while the 1008 takes the target's descriptor and serial
// number.
void TestRtcm3Translation::stationTranslatesDescriptors()
{
    Rtcm3Decoder decoder;
    bind(decoder);
    decoder.state().station_active = 1;
    decoder.setTrans1008(true);
    const DecodeRun run = decodeInChunks(decoder, m_enc->frame(1007) + m_enc->frame(1008));
    QCOMPARE(run.types, (QList<int>{1007, 1008}));
    QCOMPARE(QString(redecode(run.frames.at(0)).lib->rtcm()->sta.antdes), QStringLiteral("ADVNULLANTENNA  NONE"));
    const Check c = redecode(run.frames.at(1));
    QCOMPARE(QString(c.lib->rtcm()->sta.antdes), QStringLiteral("TRM59800.00     SCIS"));
    QCOMPARE(QString(c.lib->rtcm()->sta.antsno), QStringLiteral("AS-99"));
}

// Five texts of 31 characters make 155 bytes before any header or counter, so the frame must
// exceed 128 bytes. Reading all five back in full shows that the buffer, its reported length and
// the checksum cover the whole message.
void TestRtcm3Translation::longMt1033IsBufferedWhole()
{
    Rtcm3Decoder decoder;
    bind(decoder);
    RtcmState &st = decoder.state();
    st.station_active = 1;
    const QByteArray text31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
    for (char *field : {st.tsta.antdes, st.tsta.antsno, st.tsta.rectype, st.tsta.recver, st.tsta.recsno})
        std::strcpy(field, text31.constData());
    decoder.setCreate1033(true);
    decodeInChunks(decoder, stationStream(1));
    const QByteArray frame = decoder.getMsg1033();
    QVERIFY2(frame.size() > 128, qPrintable(QString::number(frame.size())));
    QCOMPARE(decoder.getMsg1033Len(), frame.size());
    QVERIFY(Rtcm3Framer::isValidFrame(frame));
    const Check c = redecode(frame);
    QCOMPARE(c.result, 5);
    for (const char *field : {c.lib->rtcm()->sta.antdes, c.lib->rtcm()->sta.antsno, c.lib->rtcm()->sta.rectype,
                              c.lib->rtcm()->sta.recver, c.lib->rtcm()->sta.recsno})
        QCOMPARE(QByteArray(field), text31);
}

// The kind is the last digit of the resulting number for both systems: kind 5 gives 1075 for GPS
// and 1085 for GLONASS.
void TestRtcm3Translation::legacyToMsm_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("gps");
    QTest::addColumn<int>("glo");
    QTest::newRow("kind 4") << "4" << 1074 << 1084;
    QTest::newRow("kind 5") << "5" << 1075 << 1085;
    QTest::newRow("kind 7") << "7" << 1077 << 1087;
}

// The GPS frame is sent with sync flag 1 and the GLONASS frame with 0, and the re-encoded frames
// must keep these flags. A rover relies on them to know when the epoch is complete, so a lost flag
// would split the epoch or hold it open.
void TestRtcm3Translation::legacyToMsm()
{
    QFETCH(QString, kind);
    QFETCH(int, gps);
    QFETCH(int, glo);
    Rtcm3Decoder decoder;
    bind(decoder);
    decoder.setLegacyToMsm(true);
    decoder.setMsmKind(kind);
    const DecodeRun run = decodeInChunks(decoder, m_enc->frame(1004, 1) + m_enc->frame(1012, 0));
    QCOMPARE(run.types, (QList<int>{gps, glo}));
    QCOMPARE(decoder.getMsgCount(gps), 1);
    QCOMPARE(decoder.getMsgCount(glo), 1);
    QCOMPARE(decoder.getMsgCount(1004), 0);
    QCOMPARE(decoder.getMsgCount(1012), 0);
    QCOMPARE(Rtcm3Codec::syncFlag(run.frames.at(0)), 1);
    QCOMPARE(Rtcm3Codec::syncFlag(run.frames.at(1)), 0);

    const Check g = redecode(run.frames.at(0));
    QCOMPARE(g.result, 0); // more messages of the epoch follow
    QCOMPARE(g.lib->rtcm()->obs.n, Rtcm3TestEncoder::gpsPrns().size());
    const obsd_t &o = g.lib->rtcm()->obs.data[0];
    const obsd_t &in = m_enc->rtcm()->obs.data[0];
    QCOMPARE(int(o.sat), int(in.sat));
    QVERIFY2(qAbs(o.P[0] - in.P[0]) < 0.05, qPrintable(QString::number(o.P[0] - in.P[0])));
    // The MSM phase drops whole cycles of ambiguity; the fraction stays.
    for (int f = 0; f < 2; ++f) {
        // Rounding removes the whole cycles: a difference of 1234.004 leaves 0.004 and passes,
        // while a half-cycle shift leaves 0.5 and fails.
        const double d = o.L[f] - in.L[f];
        QVERIFY2(qAbs(d - std::round(d)) < 0.01, qPrintable(QString::number(d, 'f', 4)));
    }

    // Both frames go into one library state, as at a rover. The first leaves the epoch open, the
    // second completes it with result 1, and the satellites of both systems must then be present
    // together.
    LibraryRtcm3 both;
    both.input(run.frames.at(0));
    QCOMPARE(both.input(run.frames.at(1)), 1);
    QCOMPARE(both.rtcm()->obs.n, Rtcm3TestEncoder::gpsPrns().size() + Rtcm3TestEncoder::gloPrns().size());
}

// With both directions enabled a 1004 must come out as a 1004 again, counted once under that
// number and not under 1074.
void TestRtcm3Translation::legacyToMsmAndBack()
{
    Rtcm3Decoder decoder;
    bind(decoder);
    decoder.setLegacyToMsm(true);
    decoder.setMsmToLegacy(true);
    const QByteArray in = m_enc->frame(1004, 0);
    const DecodeRun run = decodeInChunks(decoder, in);
    QCOMPARE(run.types, (QList<int>{1004}));
    QCOMPARE(decoder.getMsgCount(1004), 1);
    QCOMPARE(decoder.getMsgCount(1074), 0);
    const Check c = redecode(run.frames.at(0));
    QCOMPARE(c.result, 1);
    QCOMPARE(c.lib->rtcm()->obs.n, Rtcm3TestEncoder::gpsPrns().size());
    // The comparison is with the received frame decoded again, not with the encoder's own
    // observations, so the rounding already present in that frame is not charged to the
    // translation. The phase is compared directly here, so whole cycles must match too.
    const Check received = redecode(in);
    for (int i = 0; i < c.lib->rtcm()->obs.n; ++i) {
        QVERIFY(qAbs(c.lib->rtcm()->obs.data[i].P[0] - received.lib->rtcm()->obs.data[i].P[0]) < 0.03);
        QVERIFY(qAbs(c.lib->rtcm()->obs.data[i].L[1] - received.lib->rtcm()->obs.data[i].L[1]) < 0.01);
    }
}

void TestRtcm3Translation::msmToLegacy()
{
    Rtcm3Decoder decoder;
    bind(decoder);
    decoder.setMsmToLegacy(true);
    // The type is given as a GPS number, but it also decides the GLONASS result: with 1002 chosen,
    // 1087 becomes 1010 and not 1012.
    decoder.setLegacyType(1002);
    const DecodeRun run = decodeInChunks(decoder, m_enc->frame(1077, 1) + m_enc->frame(1087, 0));
    QCOMPARE(run.types, (QList<int>{1002, 1010}));
    QCOMPARE(decoder.getMsgCount(1077), 0);
    QCOMPARE(decoder.getMsgCount(1002), 1);
    const Check g = redecode(run.frames.at(0));
    QCOMPARE(g.lib->rtcm()->obs.n, Rtcm3TestEncoder::gpsPrns().size());
    QVERIFY(qAbs(g.lib->rtcm()->obs.data[1].P[0] - m_enc->rtcm()->obs.data[1].P[0]) < 0.05);
    const Check r = redecode(run.frames.at(1));
    QCOMPARE(r.result, 1);
    QCOMPARE(r.lib->rtcm()->obs.n, Rtcm3TestEncoder::gloPrns().size());
}

// The legacy GLONASS messages have a channel number for each satellite, so an MSM4 cannot be
// turned into one until the decoder has learned the channels elsewhere. The output of the 1087
// call is ignored; it is made for the channels it leaves in the decoder's state.
void TestRtcm3Translation::glonassToLegacyNeedsChannels()
{
    Rtcm3Decoder decoder;
    bind(decoder);
    decoder.setMsmToLegacy(true);
    // MSM4 carries no channel numbers: without them the frame goes on as received.
    const QByteArray msm4 = m_enc->frame(1084, 0);
    DecodeRun run = decodeInChunks(decoder, msm4);
    QCOMPARE(run.frames, (QList<QByteArray>{msm4}));
    QCOMPARE(decoder.getMsgCount(1084), 1);
    // Once an MSM7 has told them, MSM4 is translated too.
    decodeInChunks(decoder, m_enc->frame(1087, 0));
    m_enc->setEpoch(1);
    run = decodeInChunks(decoder, m_enc->frame(1084, 0));
    // No legacy type was chosen in this test, and the result is then 1012.
    QCOMPARE(run.types, (QList<int>{1012}));
}

void TestRtcm3Translation::removeLegacyL2()
{
    Rtcm3Decoder decoder;
    bind(decoder);
    decoder.setRemoveL2(true);
    DecodeRun run = decodeInChunks(decoder, m_enc->frame(1004, 1) + m_enc->frame(1012, 0));
    QCOMPARE(run.types, (QList<int>{1002, 1010}));
    QCOMPARE(Rtcm3Codec::syncFlag(run.frames.at(0)), 1);
    QCOMPARE(Rtcm3Codec::syncFlag(run.frames.at(1)), 0);
    const Check g = redecode(run.frames.at(0));
    QCOMPARE(g.lib->rtcm()->obs.n, Rtcm3TestEncoder::gpsPrns().size());
    // A 1002 has no L2 fields, so a fresh library state must show an L2 phase of exactly zero.
    QCOMPARE(g.lib->rtcm()->obs.data[0].L[1], 0.0);
    QCOMPARE(redecode(run.frames.at(1)).result, 1);

    // A message the stream's filter removes is left as it is.
    m_host.filtered = {1004};
    const QByteArray in = m_enc->frame(1004, 0);
    run = decodeInChunks(decoder, in);
    QCOMPARE(run.frames, (QList<QByteArray>{in}));
}

void TestRtcm3Translation::lastObs_data()
{
    QTest::addColumn<bool>("gpsLast");
    QTest::addColumn<int>("gpsSync");
    QTest::addColumn<int>("gloSync");
    QTest::newRow("GPS last") << true << 0 << 1;
    QTest::newRow("GLONASS last") << false << 1 << 0;
}

// The sync flag is set by constellation, whatever was received. With GPS last, the received flags
// 1, 0, 1, 1 become 0, 1, 1, 0. The 1003 is not re-encoded by the L2 removal, yet its flag must
// still be rewritten.
void TestRtcm3Translation::lastObs()
{
    QFETCH(bool, gpsLast);
    QFETCH(int, gpsSync);
    QFETCH(int, gloSync);
    Rtcm3Decoder decoder;
    bind(decoder);
    decoder.setLastObsGps(gpsLast);
    decoder.setLastObsGlo(!gpsLast);
    decoder.setRemoveL2(true); // its re-encoding must not undo the flag
    const QByteArray stream = m_enc->frame(1004, 1) + m_enc->frame(1012, 0) + m_enc->frame(1012, 1)
        + m_enc->frame(1003, 1);
    const DecodeRun run = decodeInChunks(decoder, stream);
    QCOMPARE(run.types, (QList<int>{1002, 1010, 1010, 1003}));
    const QList<int> expected = {gpsSync, gloSync, gloSync, gpsSync};
    for (int i = 0; i < run.frames.size(); ++i) {
        // Changing the flag changes the frame's checksum, so each frame must still be valid as a
        // whole and decode without an error result.
        QVERIFY(Rtcm3Framer::isValidFrame(run.frames.at(i)));
        QCOMPARE(Rtcm3Codec::syncFlag(run.frames.at(i)), expected.at(i));
        QVERIFY(redecode(run.frames.at(i)).result >= 0);
    }
}

void TestRtcm3Translation::numbersWithoutObservationsGoOnUnchanged()
{
    // RTKLIB decodes these as headers only; there is nothing to re-encode.
    Rtcm3Decoder decoder;
    bind(decoder);
    decoder.setLegacyToMsm(true);
    decoder.setMsmToLegacy(true);
    decoder.setRemoveL2(true);
    const QList<QByteArray> in = {m_enc->frame(1001, 1), m_enc->frame(1003, 1), m_enc->frame(1071, 1),
                                  m_enc->frame(1009, 1), m_enc->frame(1081, 0)};
    QByteArray stream;
    for (const QByteArray &f : in)
        stream += f;
    const DecodeRun run = decodeInChunks(decoder, stream);
    QCOMPARE(run.frames, in);
    QCOMPARE(run.types, (QList<int>{1001, 1003, 1071, 1009, 1081}));
}

// The injected encoder fails on each call, which exercises three paths at once: observation
// translation, station translation and buffer creation. The received frames must go on and be
// counted under their own numbers, the 1008 buffer must stay empty, and each failure must be
// logged. The observation error names the intended 1077, not the received 1004.
void TestRtcm3Translation::encoderFailureLeavesReceivedFrame()
{
    Rtcm3Decoder decoder;
    bind(decoder);
    decoder.setLegacyToMsm(true);
    decoder.setMsmKind(QStringLiteral("7"));
    decoder.state().ecef_active = 1;
    decoder.state().station_active = 1;
    decoder.setCreate1008(true);
    decoder.setEncoder([](RtcmState &, int, int, QByteArray *) { return false; });
    const QByteArray obs = m_enc->frame(1004, 0);
    const QByteArray station = m_enc->frame(1005);
    const DecodeRun run = decodeInChunks(decoder, obs + station);
    QCOMPARE(run.frames, (QList<QByteArray>{obs, station}));
    QCOMPARE(run.types, (QList<int>{1004, 1005}));
    QCOMPARE(decoder.getMsgCount(1004), 1);
    QCOMPARE(decoder.getMsgCount(1077), 0);
    QCOMPARE(decoder.getMsgCount(1005), 1);
    QCOMPARE(decoder.getMsg1008Len(), 0);
    const QString log = entriesText(*m_console);
    QVERIFY2(log.contains("Error when creating RTCM3 MT1077 GPS translated msg"), qPrintable(log));
    QVERIFY(log.contains("Error when creating RTCM3 MT1005 translated msg"));
    QVERIFY(log.contains("Error when creating new RTCM3 1008 msg"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRtcm3Translation)
#include "tst_rtcm3translation.moc"
