// The push-in bandwidth limit through a running caster: an NTRIP server
// pushes a steady stream over 127.0.0.1 while the clock is stepped through
// the server's minute tasks; a base over the limit is cut and unlisted, one
// below it (or with the limit switched off) keeps streaming.
#include "inbound/support/inboundrig.h"

#include "caster/pushin/pushedinbounddata.h"

using namespace inbound;

namespace {

PushedInBoundData *pushInSourceNamed(Rig &rig, const QString &name)
{
    for (PushedInBoundData *p : rig.server->pushInHost().pushInSources()) {
        if (p->mountPt()->displayName() == name)
            return p;
    }
    return nullptr;
}

// Steps the clock in ticks the scheduler runs on (above the tick interval,
// below the catch-up threshold).
void sweepTick(Rig &rig)
{
    rig.clock.advanceMs(1500);
    rig.server->scheduler().manageDeadClients();
}

} // namespace

class TestBandwidthLimit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void baseOverTheLimitIsCut_data();
    void baseOverTheLimitIsCut();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestBandwidthLimit::initTestCase()
{
    setUpProgram(m_home, m_data);
    // Unparsed, every byte counts at once.
    AppSettings::instance()->setPushed(QStringLiteral("parsePUSHinConnections"), false);
}

void TestBandwidthLimit::baseOverTheLimitIsCut_data()
{
    QTest::addColumn<bool>("banLogic");
    QTest::addColumn<bool>("limitOn");
    QTest::addColumn<int>("chunk"); // bytes every 1.5 s
    QTest::addColumn<bool>("cut");
    // 2,000 bytes every 1.5 s is about 10,700 bit/s; 1,000 about 5,300.
    QTest::newRow("over the limit") << true << true << 2000 << true;
    QTest::newRow("below the limit") << true << true << 1000 << false;
    QTest::newRow("limit switched off") << true << false << 2000 << false;
    QTest::newRow("ban logic off") << false << true << 2000 << false;
}

void TestBandwidthLimit::baseOverTheLimitIsCut()
{
    QFETCH(bool, banLogic);
    QFETCH(bool, limitOn);
    QFETCH(int, chunk);
    QFETCH(bool, cut);
    AppSettings *s = AppSettings::instance();
    s->setIPbanSettings(QStringLiteral("enableBanLogic"), banLogic);
    s->setIPbanSettings(QStringLiteral("enableBaseBandwidthLimit"), limitOn);
    s->setIPbanSettings(QStringLiteral("BaseBandwidthLimitRate"), 8000);

    Rig rig(true);
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    QVERIFY(rig.start());
    // The minute task that follows the start runs before the base connects.
    const int startRuns = rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute);
    for (int i = 0; i < 5 && rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute) == startRuns; ++i)
        sweepTick(rig);

    QTcpSocket *pusher = rig.connect();
    QVERIFY(pusher);
    QCOMPARE(Rig::exchange(pusher, "SOURCE PW /PUSH1\r\nSource-Agent: NTRIP test\r\n\r\n", 12), QByteArray("ICY 200 OK\r\n"));
    QPointer<PushedInBoundData> source = pushInSourceNamed(rig, QStringLiteral("PUSH1"));
    QVERIFY(source);

    // Three minutes of steady data: the first check after the base came only
    // marks the start, the second measures a full minute.
    const int runs = rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute);
    qint64 sent = 0;
    for (int i = 0; i < 120 && pusher->state() == QAbstractSocket::ConnectedState; ++i) {
        if (source) {
            pusher->write(QByteArray(chunk, 'x'));
            pusher->flush();
            sent += chunk;
            QVERIFY(QTest::qWaitFor([&]() { return !source || source->getBytesIn() == sent; }, 5000));
        }
        sweepTick(rig);
        QTest::qWait(1);
    }
    QVERIFY(rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute) >= runs + 2);

    const bool removedLine = rig.transcript().contains(
        QStringLiteral("Push_In Base Station <b>PUSH1</b> removed for excessive bandwidth use"));
    QCOMPARE(removedLine, cut);
    if (cut) {
        QVERIFY(QTest::qWaitFor([&]() { return pusher->state() == QAbstractSocket::UnconnectedState; }, 5000));
        QVERIFY(QTest::qWaitFor([&]() { return !pushInSourceNamed(rig, QStringLiteral("PUSH1")); }, 5000));
        QVERIFY(rig.table->indexOfMountPt(QStringLiteral("PUSH1"), true, false) < 0);
        // It was cut in its second measured minute, not at once.
        QVERIFY(sent > 60 * chunk);
    } else {
        QCOMPARE(pusher->state(), QAbstractSocket::ConnectedState);
        QVERIFY(source);
        QCOMPARE(source->getBytesIn(), sent);
        QVERIFY(rig.table->indexOfMountPt(QStringLiteral("PUSH1"), true, false) >= 0);
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestBandwidthLimit)
#include "tst_bandwidthlimit.moc"
