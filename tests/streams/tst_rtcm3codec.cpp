// Single-frame decoding and encoding on the caster's record: the MT1005 and
// MT1006 indicator bits, MT1230 in both directions, MT1005's Galileo bit.
#include "streams/rtcm3codec.h"
#include "streams/rtcm3framer.h"
#include "streams/rtcmstate.h"
#include "support/rtcm3testencoder.h"

#include <QtTest>

#include <memory>

// Checks Rtcm3Codec one frame at a time, against bits set or read at fixed positions and against
// RTKLIB's own decoder. Decoding cases take a frame from the test encoder or from mt1230(), pass
// it with a fresh RtcmState to decode(), and look at the return code, the fields stored and the
// message count. Encoding cases fill a state, call generate() or encode1230(), and read the frame
// back bit by bit. Bit positions count from the start of the frame, so the payload begins at bit
// 24, after the 3-byte header.
class TestRtcm3Codec : public QObject
{
    Q_OBJECT
private slots:
    // A slot ending in _data is not a test: Qt Test calls it to fill the table, then runs the slot
    // of the same name once for each row.
    void stationIndicators_data();
    void stationIndicators();
    void mt1230Decoding_data();
    void mt1230Decoding();
    void mt1230DoesNotTouchStationId();
    void mt1230Encoding();
    void generatedStationMessages();

private:
    static std::unique_ptr<RtcmState> newState();
};

// Gives each caller a state of its own, so counts and indicators do not carry over between rows.
// With -EPHALL RTKLIB reports every ephemeris, not just changed ones.
std::unique_ptr<RtcmState> TestRtcm3Codec::newState()
{
    auto state = std::make_unique<RtcmState>();
    // QVERIFY cannot be used here, because it returns without a value; qFatal ends the program
    // instead.
    if (!state->createRtcm("-EPHALL"))
        qFatal("no memory");
    return state;
}

void TestRtcm3Codec::stationIndicators_data()
{
    QTest::addColumn<int>("msg");
    QTest::addColumn<QList<int>>("bits"); // gps glo gal ref osc res qc
    QTest::newRow("1005 none") << 1005 << QList<int>{0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("1005 gps+gal+osc, qc 2") << 1005 << QList<int>{1, 0, 1, 0, 1, 0, 2};
    QTest::newRow("1006 glo+ref+res, qc 3") << 1006 << QList<int>{0, 1, 0, 1, 0, 1, 3};
    QTest::newRow("1006 all, qc 1") << 1006 << QList<int>{1, 1, 1, 1, 1, 1, 1};
}

void TestRtcm3Codec::stationIndicators()
{
    QFETCH(int, msg);
    QFETCH(QList<int>, bits);
    Rtcm3TestEncoder enc;
    enc.setStation(4331297.3480, 567555.6390, 4633133.7280, 1.5);
    QByteArray frame = enc.frame(msg);
    auto *b = reinterpret_cast<uint8_t *>(frame.data());
    // Header 24 bits, message number 12, station 12 and ITRF year 6 put the first flag at 54. The
    // 38-bit X coordinate fills 58 to 95, which puts the next two flags at 96 and 97.
    const int positions[6] = {54, 55, 56, 57, 96, 97};
    for (int i = 0; i < 6; ++i)
        setbitu(b, positions[i], 1, uint32_t(bits[i]));
    // The 38-bit Y coordinate fills 98 to 135, so the two quarter cycle bits follow at 136.
    setbitu(b, 136, 2, uint32_t(bits[6]));
    // The bits were changed after the encoder had closed the frame, so its CRC no longer matches
    // until it is computed again.
    Rtcm3Framer::updateCrc(&frame);

    auto state = newState();
    QCOMPARE(Rtcm3Codec::decode(*state, frame), 5);
    const RtcmStationIndicators &ind = state->sta_ind;
    const QList<int> got = {ind.ind_gps, ind.ind_glo, ind.ind_gal, ind.ind_ref, ind.ind_osc, ind.ind_res,
                            ind.quarter_cycle};
    QCOMPARE(got, bits);
    // The position still decodes to the encoder's value, which shows that the edited bits lie
    // outside the coordinate.
    QVERIFY(qAbs(state->rtcm()->sta.pos[0] - 4331297.3480) < 1e-3);
    QCOMPARE(state->last_type, msg);
    QCOMPARE(state->msgCount(msg), 1u);
}

// Builds an MT1230 frame from raw bias values, without checking that their number fits the mask,
// so a row can announce more biases than it carries. The fixed part takes 12 + 12 + 1 + 3 + 4 = 32
// bits and each bias 16.
static QByteArray mt1230(int staid, int indicator, int mask, const QList<int> &biases, int payloadBits)
{
    BitWriter w;
    w.put(12, 1230);
    w.put(12, quint64(staid));
    w.put(1, quint64(indicator));
    w.put(3, 0);
    w.put(4, quint64(mask));
    for (int v : biases)
        w.putSigned(16, v);
    // Zero bits fill up to payloadBits. One bias gives 32 + 16 = 48, so 56 adds 8 bits, too few to
    // be read as a second bias.
    while (w.size() < payloadBits)
        w.put(1, 0);
    return rtcm3Frame(w.bytes());
}

void TestRtcm3Codec::mt1230Decoding_data()
{
    const double na = RtcmCodePhaseBias::kNotAvailable;
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("indicator");
    QTest::addColumn<QList<double>>("biases");
    // One unit is 0.02 m: 1 gives 0.02 and 50 gives 1.0. The raw value -32768 stands for "not
    // available".
    QTest::newRow("mask 1111") << mt1230(1, 1, 0xF, {1, -2, -32768, 50}, 96) << 1
                               << QList<double>{0.02, -0.04, na, 1.0};
    // The fields follow the set mask bits: with 0011 the two present are the L2 ones.
    QTest::newRow("mask 0011") << mt1230(1, 0, 0x3, {5, -5}, 64) << 0 << QList<double>{na, na, 0.10, -0.10};
    // The highest mask bit belongs to bias 0, so 0101 places 7 and 8 at indexes 1 and 3.
    QTest::newRow("mask 0101") << mt1230(1, 1, 0x5, {7, 8}, 64) << 1 << QList<double>{na, 0.14, na, 0.16};
    QTest::newRow("mask 0000") << mt1230(1, 0, 0x0, {}, 32) << 0 << QList<double>{na, na, na, na};
    // Frames of 80 and 88 bits before the CRC: one and two biases fit.
    QTest::newRow("80 bits") << mt1230(1, 1, 0xF, {10}, 56) << 1 << QList<double>{0.2, na, na, na};
    QTest::newRow("88 bits") << mt1230(1, 1, 0xF, {10, 20}, 64) << 1 << QList<double>{0.2, 0.4, na, na};
}

void TestRtcm3Codec::mt1230Decoding()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, indicator);
    QFETCH(QList<double>, biases);
    auto state = newState();
    // Starts from the opposite value, so the check below passes only if decode() really wrote the
    // indicator.
    state->cpb_in.indicator = quint8(1 - indicator);
    // MT1230 gives 0 here, while a station message such as 1005 gives 5.
    QCOMPARE(Rtcm3Codec::decode(*state, frame), 0);
    QCOMPARE(int(state->cpb_in.indicator), indicator);
    for (int j = 0; j < 4; ++j)
        QVERIFY2(qAbs(state->cpb_in.bias[j] - biases[j]) < 1e-9,
                 qPrintable(QStringLiteral("bias %1: %2").arg(j).arg(state->cpb_in.bias[j])));
    QCOMPARE(state->msgCount(1230), 1u);
    QCOMPARE(state->last_type, 1230);
}

void TestRtcm3Codec::mt1230DoesNotTouchStationId()
{
    auto state = newState();
    Rtcm3TestEncoder enc(1234);
    QCOMPARE(Rtcm3Codec::decode(*state, enc.frame(1005)), 5);
    // The frame names station 99; the number 1234 set by the 1005 has to survive it.
    QCOMPARE(Rtcm3Codec::decode(*state, mt1230(99, 1, 0xF, {1, 2, 3, 4}, 96)), 0);
    QCOMPARE(state->rtcm()->staid, 1234);
    // A frame too short to hold the mask is ill-formed and not counted.
    QCOMPARE(Rtcm3Codec::decode(*state, rtcm3NumberedFrame(1230, 1)), -1);
    QCOMPARE(state->msgCount(1230), 1u);
}

void TestRtcm3Codec::mt1230Encoding()
{
    auto state = newState();
    state->rtcm()->staid = 2047;
    QByteArray frame;
    QVERIFY(Rtcm3Codec::generate(*state, 1230, 0, &frame));
    // 3 header bytes, 12 payload bytes (32 bits plus four biases of 16) and 3 CRC bytes; the
    // length field at bit 14 holds the 12.
    QCOMPARE(frame.size(), 18);
    QVERIFY(Rtcm3Framer::isValidFrame(frame));
    const auto *b = reinterpret_cast<const uint8_t *>(frame.constData());
    QCOMPARE(getbitu(b, 14, 10), 12u);
    QCOMPARE(getbitu(b, 24, 12), 1230u);
    QCOMPARE(getbitu(b, 36, 12), 2047u);
    // A fresh state sends indicator 1 and a full mask with four zero biases, so the receiver sees
    // them as present, not as missing.
    QCOMPARE(getbitu(b, 48, 1), 1u);
    QCOMPARE(getbitu(b, 49, 3), 0u);
    QCOMPARE(getbitu(b, 52, 4), 15u);
    for (int j = 0; j < 4; ++j)
        QCOMPARE(getbitu(b, 56 + 16 * j, 16), 0u);

    RtcmCodePhaseBias bias;
    bias.bias[0] = -0.05; // -2.5 units, truncated towards zero
    bias.bias[1] = 0.059;
    bias.bias[2] = 1.0;
    bias.bias[3] = -655.36;
    const QByteArray set = Rtcm3Codec::encode1230(7, bias);
    const auto *s = reinterpret_cast<const uint8_t *>(set.constData());
    // -2 as a 16-bit two's complement number. The value 0.059 is 2.95 units and is cut to 2, not
    // rounded to 3.
    QCOMPARE(getbitu(s, 56, 16), 0xFFFEu);
    QCOMPARE(getbits(s, 72, 16), 2);
    QCOMPARE(getbits(s, 88, 16), 50);
    QCOMPARE(getbits(s, 104, 16), -32768);

    // RTKLIB's own decoder reads the same values.
    LibraryRtcm3 lib;
    // The library returns 5 for MT1230, unlike Rtcm3Codec::decode() with its 0.
    QCOMPARE(lib.input(set), 5);
    QCOMPARE(lib.rtcm()->sta.glo_cp_bias[0], -0.04);
    QCOMPARE(lib.rtcm()->sta.glo_cp_bias[2], 1.0);
}

void TestRtcm3Codec::generatedStationMessages()
{
    auto state = newState();
    rtcm_t *rtcm = state->rtcm();
    rtcm->staid = 321;
    rtcm->sta.pos[0] = 4331297.3480;
    rtcm->sta.pos[1] = 567555.6390;
    rtcm->sta.pos[2] = 4633133.7280;
    // Cleared on purpose: the MT1005 below must carry the Galileo bit all the same, while the
    // MT1006 sends it as 0.
    state->sta_ind.ind_gal = 0;

    QByteArray mt1005;
    QVERIFY(Rtcm3Codec::generate(*state, 1005, 0, &mt1005));
    QVERIFY(Rtcm3Framer::isValidFrame(mt1005));
    const auto *b = reinterpret_cast<const uint8_t *>(mt1005.constData());
    QCOMPARE(getbitu(b, 48, 6), 0u);  // ITRF year
    QCOMPARE(getbitu(b, 54, 1), 1u);  // GPS
    QCOMPARE(getbitu(b, 55, 1), 1u);  // GLONASS
    QCOMPARE(getbitu(b, 56, 1), 1u);  // Galileo, set by the caster
    QCOMPARE(getbitu(b, 57, 1), 0u);  // reference station
    QCOMPARE(getbitu(b, 96, 1), 1u);  // oscillator
    QCOMPARE(getbitu(b, 136, 2), 0u); // quarter cycle
    LibraryRtcm3 lib;
    QCOMPARE(lib.input(mt1005), 5);
    QCOMPARE(lib.rtcm()->staid, 321);
    QVERIFY(qAbs(lib.rtcm()->sta.pos[1] - 567555.6390) < 1e-3);

    QByteArray mt1006;
    // The height counts in 0.0001 m, so 16 bits reach 6.5535 m; 7.0 m would need 70000.
    rtcm->sta.hgt = 7.0; // beyond the 16-bit field: sent as 0
    QVERIFY(Rtcm3Codec::generate(*state, 1006, 0, &mt1006));
    QCOMPARE(getbitu(reinterpret_cast<const uint8_t *>(mt1006.constData()), 56, 1), 0u);
    // The 38-bit Z coordinate fills 138 to 175, and the height follows at 176.
    QCOMPARE(getbitu(reinterpret_cast<const uint8_t *>(mt1006.constData()), 176, 16), 0u);

    QByteArray none;
    // A type that cannot be encoded gives false and leaves the output array empty.
    QVERIFY(!Rtcm3Codec::generate(*state, 1013, 0, &none)); // RTKLIB has no encoder for it
    QVERIFY(none.isEmpty());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRtcm3Codec)
#include "tst_rtcm3codec.moc"
