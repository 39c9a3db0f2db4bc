// Rovers behind a translating stream must see the lock times the station
// reports, not the restart of RTKLIB's encoder. A station that has tracked
// for a minute before the caster connects sends rising lock times with one
// slip; after each translation the indicators must be the received ones on
// the target's scale, rise with them and fall only at the slip.
#include "streams/rtcm3decoder.h"
#include "streams/rtcmfieldformatter.h"
#include "support/decoderun.h"
#include "support/rtcm3testencoder.h"

#include <QtTest>

#include <functional>

namespace {

constexpr int kFirstEpoch = 60;  // the station was locked before the caster connected
constexpr int kEpochs = 50;
constexpr int kSlipEpoch = 90;
constexpr int kSlipPrn = 7;

using Convert = std::function<int(int)>;

} // namespace

class TestRtcm3LockContinuity : public QObject
{
    Q_OBJECT
private slots:
    void translatedLocksFollowReceived_data();
    void translatedLocksFollowReceived();
};

void TestRtcm3LockContinuity::translatedLocksFollowReceived_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("slotCount");
    QTest::newRow("1004 to 1077") << 1004 << 1077 << 2;
    QTest::newRow("1077 to 1004") << 1077 << 1004 << 2;
    QTest::newRow("1004 to 1002") << 1004 << 1002 << 1;
    QTest::newRow("1012 to 1087") << 1012 << 1087 << 2;
    QTest::newRow("1074 to 1004") << 1074 << 1004 << 2;
}

void TestRtcm3LockContinuity::translatedLocksFollowReceived()
{
    QFETCH(int, input);
    QFETCH(int, output);
    QFETCH(int, slotCount);
    using F = RtcmFieldFormatter;
    Convert convert = [](int v) { return v; };
    if (output == 1077 || output == 1087)
        convert = F::legacyToMsmExtLock;
    else if (input == 1077)
        convert = F::msmExtToLegacyLock;
    else if (input == 1074)
        convert = F::msmToLegacyLock;

    Rtcm3Decoder decoder;
    if (output > 1070) {
        decoder.setLegacyToMsm(true);
        decoder.setMsmKind(QString::number(output % 10));
    } else if (input > 1070) {
        decoder.setMsmToLegacy(true);
    } else {
        decoder.setRemoveL2(true);
    }
    const bool glonass = input == 1012;
    const QList<int> prns = glonass ? Rtcm3TestEncoder::gloPrns() : Rtcm3TestEncoder::gpsPrns();
    const int sys = glonass ? SYS_GLO : SYS_GPS;
    const int slipPrn = glonass ? 5 : kSlipPrn;

    Rtcm3TestEncoder station;
    LibraryRtcm3 received; // what the station sends, as a rover would read it
    LibraryRtcm3 rover;    // what the caster sends
    QHash<int, QVector<int>> lastOut;
    QHash<int, QVector<double>> lastPhase;
    QHash<int, QVector<double>> lastInPhase;
    for (int epoch = 0; epoch < kFirstEpoch + kEpochs; ++epoch) {
        const QList<int> slips = epoch == kSlipEpoch ? QList<int>{slipPrn} : QList<int>{};
        station.setEpoch(epoch, glonass ? QList<int>{} : slips, glonass ? slips : QList<int>{});
        const QByteArray frame = station.frame(input, 0);
        QVERIFY(!frame.isEmpty());
        if (epoch < kFirstEpoch)
            continue;
        received.input(frame);
        const DecodeRun run = decodeInChunks(decoder, frame);
        QCOMPARE(run.types, (QList<int>{output}));
        rover.input(run.frames.at(0));
        QCOMPARE(rover.rtcm()->obs.n, prns.size());

        for (int prn : prns) {
            const int sat = satno(sys, prn);
            QVector<int> outs;
            for (int slot = 0; slot < slotCount; ++slot) {
                const int in = received.lock(sat, slot);
                const int out = rover.lock(sat, slot);
                const QString where = QStringLiteral("epoch %1 prn %2 slot %3: in %4 out %5")
                                          .arg(epoch).arg(prn).arg(slot).arg(in).arg(out);
                QVERIFY2(out == convert(in), qPrintable(where));
                // A minute into the track: the encoder on its own would start from 0.
                if (epoch == kFirstEpoch)
                    QVERIFY2(in > 0 && out > 0, qPrintable(where));
                if (lastOut.contains(sat)) {
                    const int before = lastOut.value(sat).at(slot);
                    if (epoch == kSlipEpoch && prn == slipPrn)
                        QVERIFY2(out < before, qPrintable(where));
                    else
                        QVERIFY2(out >= before, qPrintable(where));
                }
                outs << out;
            }
            lastOut[sat] = outs;
            // Carrier phases stay continuous epoch to epoch (whole cycles of
            // ambiguity may only change where lock was lost).
            const obsd_t *o = nullptr;
            const obsd_t *r = nullptr;
            for (int i = 0; i < rover.rtcm()->obs.n; ++i) {
                if (rover.rtcm()->obs.data[i].sat == sat)
                    o = &rover.rtcm()->obs.data[i];
            }
            for (int i = 0; i < received.rtcm()->obs.n; ++i) {
                if (received.rtcm()->obs.data[i].sat == sat)
                    r = &received.rtcm()->obs.data[i];
            }
            QVERIFY(o && r);
            const QVector<double> phase = {o->L[0], o->L[1]};
            const QVector<double> inPhase = {r->L[0], r->L[1]};
            if (lastPhase.contains(sat) && !(epoch == kSlipEpoch && prn == slipPrn) && inPhase[0] != 0.0) {
                for (int f = 0; f < slotCount; ++f) {
                    const double step = (phase[f] - lastPhase[sat][f]) - (inPhase[f] - lastInPhase[sat][f]);
                    QVERIFY2(qAbs(step) < 0.01, qPrintable(QStringLiteral("epoch %1 prn %2 f %3 step %4")
                                                               .arg(epoch).arg(prn).arg(f).arg(step)));
                }
            }
            lastPhase[sat] = phase;
            lastInPhase[sat] = inPhase;
        }
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRtcm3LockContinuity)
#include "tst_rtcm3lockcontinuity.moc"
