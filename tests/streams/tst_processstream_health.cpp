// Stream health over the clock: status texts, the stale tests, availability
// and the bandwidth check with its actions on a push-in base.
#include "support/streamfixture.h"

#include <QtTest>

// Drives a stream on the fixture's clock and checks how its health judgements change with silence,
// uptime and data rate. Each test feeds chunks or epochs through processData, moves time with
// advance, then asks the stream, its health object or its report for the result. Side effects are
// read back from the log counts and from the bans and mails the test server records. Limits are
// probed on both sides, so the order and exact size of the clock steps matter.
class TestProcessStreamHealth : public QObject
{
    Q_OBJECT

private slots:
    void statusAndStaleness_data();
    void statusAndStaleness();
    void upTimePercent_data();
    void upTimePercent();
    void observationSilence();
    void bandwidthCheck_data();
    void bandwidthCheck();
};

// The up time runs from the first chunk, 40 s before the silence: 40 s + 12.499 s shows as 52 s.
// Once stale, the text counts the silence alone, so 12.5 s shows as 12 s. The relay rows add their
// extra 30 s to the 12.5 s limit, and the push-in rows pin the step from stale to dead at 90 s.
void TestProcessStreamHealth::statusAndStaleness_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("extraMs");
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<bool>("veryStale");
    const int raw = MountPtType::RawTcp, relay = MountPtType::Relay, push = MountPtType::PushIn;
    QTest::newRow("raw, flowing") << raw << 0 << 1000 << "41 s Up" << false << false;
    QTest::newRow("raw, 12,499 ms") << raw << 0 << 12499 << "52 s Up" << false << false;
    QTest::newRow("raw, 12,500 ms") << raw << 0 << 12500 << "12 s Dwn" << true << false;
    QTest::newRow("relay +30 s, 42,499 ms") << relay << 30000 << 42499 << "01:22 M:S Up" << false << false;
    QTest::newRow("relay +30 s, 42,500 ms") << relay << 30000 << 42500 << "42 s Dwn" << true << false;
    QTest::newRow("push-in, 89,999 ms") << push << 0 << 89999 << "01:29 M:S Dwn" << true << false;
    QTest::newRow("push-in, 90,000 ms") << push << 0 << 90000 << "Dead" << true << true;
}

void TestProcessStreamHealth::statusAndStaleness()
{
    QFETCH(int, kind);
    QFETCH(int, extraMs);
    QFETCH(int, silenceMs);
    QFETCH(QString, status);
    QFETCH(bool, stale);
    QFETCH(bool, veryStale);
    // Declared before the fixture, so it is destroyed after the stream that was given its address.
    TestRelay relay;
    relay.extraMs = extraMs;
    StreamFixture f(kind);
    f.stream->setRelaySource(&relay);
    f.stream->init(false, &f.console, f.server, &f.mountPt);
    // With parsing off, the filler bytes need not form messages of any format.
    f.stream->setParsing(false, false, false, true);
    // 41 chunks span 40 s. The clock does not move after the last one, so silenceMs counts exactly
    // from the latest data.
    for (int s = 0; s <= 40; ++s) {
        f.stream->processData(QByteArray(200, 'x'));
        if (s < 40)
            f.advance(1000);
    }
    f.advance(silenceMs);
    QCOMPARE(f.stream->isStale(), stale);
    QCOMPARE(f.stream->health().isVeryStale(), veryStale);
    QVERIFY2(f.stream->getStatusText().contains(status), qPrintable(f.stream->getStatusText()));
    // One caution per silence, however often the test runs.
    f.stream->isStale();
    QCOMPARE(f.logCount(QStringLiteral("has not sent any data")), stale ? 1 : 0);
    // A declared-dead push-in stays dead when data come back.
    if (veryStale) {
        f.stream->processData(QByteArray(10, 'x'));
        QCOMPARE(f.stream->getStatusText(), QStringLiteral("Dead"));
    }
    // The outage (the silence plus 20 s) shows in the label.
    if (!stale) {
        // Even the shortest silence, 1 s, becomes 21 s here and passes the raw limit of 12.5 s;
        // the relay row reaches 62.499 s against 42.5 s. The next chunk therefore ends an outage,
        // which the label counts as one.
        f.advance(20000);
        f.stream->processData(QByteArray(10, 'x'));
        f.advance(1000);
        f.stream->processData(QByteArray(10, 'x'));
        QVERIFY2(f.stream->getStatusText().endsWith(QStringLiteral("Up(1)")),
                 qPrintable(f.stream->getStatusText()));
    }
}

void TestProcessStreamHealth::upTimePercent_data()
{
    QTest::addColumn<int>("dataSeconds");
    QTest::addColumn<int>("boundSeconds");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("colour");
    QTest::newRow("bound just now") << 0 << 0 << "0.0%" << "blue";
    QTest::newRow("9.5 of 10 hours") << 34200 << 36000 << "95.0%" << "YellowGreen";
    QTest::newRow("0.4 %") << 144 << 36000 << "0.4%" << "blue";
    QTest::newRow("all of it") << 36000 << 36000 << "100.0%" << "green";
}

// Builds a session with dataSeconds of flowing data followed by silence up to boundSeconds, then
// compares the percentage and its colour. For example, 34200 s of data in 36000 s gives 95.0%.
void TestProcessStreamHealth::upTimePercent()
{
    QFETCH(int, dataSeconds);
    QFETCH(int, boundSeconds);
    QFETCH(QString, percent);
    QFETCH(QString, colour);
    StreamFixture f;
    f.stream->setParsing(false, false, false, true);
    int t = 0;
    if (dataSeconds > 0) {
        // Steps of 8 s stay under the 12.5 s stale limit, so the data count as unbroken.
        // dataSeconds has to be a multiple of 8 for the last chunk to fall exactly on it.
        for (; t <= dataSeconds; t += 8) {
            f.stream->processData(QByteArray(10, 'x'));
            f.advance(8000);
        }
        // Takes back the step made after the last chunk, so that clock and t both stand at that
        // chunk: for 144 s the loop leaves t at 152.
        f.advance(-8000);
        t -= 8;
    }
    f.advance(qint64(boundSeconds - t) * 1000);
    if (boundSeconds > t)
        f.stream->processData(QByteArray(10, 'x')); // closes the session after the silence
    const QString text = f.stream->report().getUpTimePercentText(true);
    QVERIFY2(text.contains(QStringLiteral("<font color=%1><b>%2</b></font>").arg(colour, percent)), qPrintable(text));
    // The row with 0 of 0 seconds would show a division by zero here.
    QVERIFY(!text.contains(QLatin1String("nan")));
}

void TestProcessStreamHealth::observationSilence()
{
    StreamFixture f;
    int second = 0;
    // Runs until the analysis has both started and ended; testing isInAnalysis alone could stop
    // before the first chunk.
    while (f.stream->isInAnalysis() || !f.stream->isAnalysisStarted()) {
        f.stream->processData(f.epoch(second++, {1004, 1005}));
        f.advance(1000);
    }
    QVERIFY(!f.stream->health().isObsStale());
    f.feedEpochs(second, 30, {1004, 1005});
    second += 30;
    QVERIFY(f.stream->getBytesIn() > 5000);
    // The last observation. The 1005 frames that follow keep bytes flowing, yet must not restart
    // the observation timer, which reaches 5,000 ms after the loop.
    f.stream->processData(f.epoch(second, {1004}));
    for (int i = 1; i <= 5; ++i) {
        f.advance(1000);
        f.stream->processData(f.epoch(second + i, {1005}));
    }
    f.advance(499);
    QVERIFY(!f.stream->health().isObsStale()); // 5,499 ms
    f.advance(1);
    QVERIFY(f.stream->health().isObsStale());
    QVERIFY(f.stream->health().isObsStale());
    QCOMPARE(f.logCount(QStringLiteral("has not sent any <b>OBS</b> data")), 1);
    // More than a minute after the first warning a repeat is due. Asking again 1 s later must not
    // log another, hence the count of one.
    f.advance(60001);
    f.stream->processData(f.epoch(second + 70, {1005}));
    QVERIFY(f.stream->health().isObsStale());
    f.advance(1000);
    QVERIFY(f.stream->health().isObsStale());
    QCOMPARE(f.logCount(QStringLiteral("Repeat Warning!")), 1);
    // Position messages alone never made it stale: a stream that has sent no
    // observation is not judged.
    StreamFixture g(MountPtType::RawTcp, QStringLiteral("BASE2"));
    for (int s = 0; s < 40; ++s) {
        g.stream->processData(g.epoch(s, {1005, 1006, 1033}));
        g.advance(1000);
    }
    QVERIFY(!g.stream->health().isObsStale());
}

void TestProcessStreamHealth::bandwidthCheck_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("disconnected");
    QTest::addColumn<bool>("mailed");
    QTest::newRow("push-in with owner") << int(MountPtType::PushIn) << "#CA123 Jane Doe <jane@example.org> " << true << true;
    // An owner text without a mail address still gets the base disconnected, but leads to neither
    // a ban nor a mail.
    QTest::newRow("push-in, owner without mail") << int(MountPtType::PushIn) << "#CA123 Jane Doe" << true << false;
    QTest::newRow("relay") << int(MountPtType::Relay) << "" << false << false;
}

void TestProcessStreamHealth::bandwidthCheck()
{
    QFETCH(int, kind);
    QFETCH(QString, owner);
    QFETCH(bool, disconnected);
    QFETCH(bool, mailed);
    StreamFixture f(kind);
    TestPushIn push;
    push.reserved = true;
    // Set for the relay row too, which shows that a relay over the limit leaves the push-in source
    // untouched.
    f.stream->setPushInSource(&push);
    f.server->reservationOwner = owner;
    f.server->bandwidthLimitOn = true;
    f.server->bandwidthLimitBps = 9600;
    f.stream->setParsing(false, false, false, true);
    // 2400 bytes a second are 19200 bits a second, twice the limit of 9600.
    f.stream->processData(QByteArray(2400, 'x'));
    f.stream->health().checkBandwidth(); // the starting point only
    QCOMPARE(f.stream->health().getMeasuredBps(), quint64(0));
    for (int i = 0; i < 30; ++i) {
        f.advance(1000);
        f.stream->processData(QByteArray(2400, 'x'));
    }
    f.stream->health().checkBandwidth(); // 30 s later: too soon to measure
    QCOMPARE(f.stream->health().getMeasuredBps(), quint64(0));
    for (int i = 0; i < 61; ++i) {
        f.advance(1000);
        f.stream->processData(QByteArray(2400, 'x'));
    }
    f.stream->health().checkBandwidth();
    // The rate is the same whether counted over the 91 s since the first check or the 61 s since
    // the second: one 2400-byte chunk falls in each second.
    QCOMPARE(f.stream->health().getMeasuredBps(), quint64(19200));
    QCOMPARE(f.stream->report().getInputText().contains(QLatin1String("bps]")), true);
    QCOMPARE(!push.disconnectReason.isEmpty(), disconnected);
    QCOMPARE(push.bad, disconnected);
    QCOMPARE(push.refused, disconnected);
    QCOMPARE(f.server->bans.size(), mailed ? 1 : 0);
    QCOMPARE(f.server->mails.size(), mailed ? 1 : 0);
    if (mailed) {
        QCOMPARE(f.server->bans.first(), QStringLiteral("192.0.2.7|BASE1|Push-In|High Bandwidth|1800"));
        // The mail address and name are cut out of the owner text, without the leading # token and
        // the trailing blank.
        QVERIFY(f.server->mails.first().startsWith(QLatin1String("jane@example.org|Jane Doe|Excessive Bandwidth from your Base: BASE1|")));
    }
    if (kind == MountPtType::Relay)
        QCOMPARE(f.logCount(QStringLiteral("FYI Bandwidth Caution")), 1);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestProcessStreamHealth)
#include "tst_processstream_health.moc"
