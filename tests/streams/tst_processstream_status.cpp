// The stream record's simple operations, status queries and clocks, and the
// per-chunk message summaries and content texts.
#include "support/streamfixture.h"

#include "foundation/connectionslist.h"
#include "foundation/datafolder.h"
#include "foundation/consoleentry.h"
#include "streams/processstreampushin.h"

#include <QtTest>

namespace {

} // namespace

class TestProcessStreamStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newStreamAndSimpleOperations();
    void loggingStage_data();
    void loggingStage();
    void resetsKeepOrClear();
    void clocksAndQueries();
    void reparseIsQuietWhileYoung();
    void rtcm3SummaryCountsThisChunk();
    void contentTextWithRates();
    void contentPredicatesFollowTheFilter();
    void destroyedWithItsServer();
    void pushInAdapterDrivesTheProcessor();
    void removeFirstItem_data();
    void removeFirstItem();

private:
    QTemporaryDir m_home;
};

// Resetting a mount point reads the settings: they live in a folder of the test's own.
void TestProcessStreamStatus::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_home.filePath(QStringLiteral("data"))));
}

void TestProcessStreamStatus::newStreamAndSimpleOperations()
{
    StreamTestServer server;
    server.lastUserCounts.insert(QStringLiteral("PUSH1"), 5);
    StreamFixture f(MountPtType::PushIn, QStringLiteral("PUSH1"), &server);
    QVERIFY(f.stream->isParsing());
    QVERIFY(f.stream->getSendToClients());
    QVERIFY(f.stream->getSendDuringUDecode());
    QVERIFY(!f.stream->dataLog().isLogging());
    QCOMPARE(f.stream->dataLog().getLoggingPt(), 6);
    QCOMPARE(f.stream->getTotalSubscribers(), quint64(5));
    f.stream->addSubscriber();
    QCOMPARE(f.stream->getTotalSubscribers(), quint64(6));
    QVERIFY(f.stream->report().getClientsText().endsWith(QLatin1String(" [?]"))); // no push-in connection
    TestPushIn push;
    push.reserved = true;
    f.stream->setPushInSource(&push);
    QCOMPARE(f.stream->report().getClientsText(), QStringLiteral("0 / 6 [R]"));
    // While analysing, the input shows the analyser's count.
    f.stream->processData(QByteArray(700, 'z'));
    QCOMPARE(f.stream->report().getInputText(), QStringLiteral("Analysis... \r700 Bytes"));
    QCOMPARE(f.stream->getBytesIn(), quint64(0));
    QCOMPARE(f.stream->content().getStationId(), -1);
    QCOMPARE(f.stream->content().getFormatName(), QStringLiteral("No Msgs Decoded"));
    QVERIFY(f.stream->getMemoryUse() > qint64(sizeof(ProcessStream)));
}

void TestProcessStreamStatus::loggingStage_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("notes");
    QTest::newRow("1") << 1 << 1 << 0;
    QTest::newRow("3") << 3 << 6 << 1;
    QTest::newRow("6") << 6 << 6 << 0;
    QTest::newRow("9 is repaired on reading") << 9 << 6 << 0;
}

void TestProcessStreamStatus::loggingStage()
{
    QFETCH(int, stage);
    QFETCH(int, kept);
    QFETCH(int, notes);
    StreamFixture f;
    f.stream->dataLog().setLoggingPt(stage);
    QCOMPARE(f.stream->dataLog().getLoggingPt(), kept);
    QCOMPARE(f.logCount(QStringLiteral("selection moved to output")), notes);
}

void TestProcessStreamStatus::resetsKeepOrClear()
{
    StreamFixture f;
    int second = finishAnalysis(f, {1004, 1005});
    f.advance(20000); // an outage
    f.feedEpochs(second, 3, {1004, 1005});
    QVERIFY(f.stream->counters().getClosedUpTimeMs() > 0);
    f.stream->resetStats(false);
    QVERIFY(f.stream->counters().getClosedUpTimeMs() > 0);
    QVERIFY(f.stream->isRtcm3());
    QVERIFY(f.stream->isParsing());
    QCOMPARE(f.stream->getBytesIn(), quint64(0));
    QCOMPARE(f.stream->counters().getDataOutages(), 0);
    QCOMPARE(f.stream->getConnectionsList()->count(), 1);
    f.stream->resetStats(true);
    QCOMPARE(f.stream->counters().getClosedUpTimeMs(), qint64(0));
    QVERIFY(!f.stream->isRtcm3());
    QVERIFY(!f.stream->isParsing());
    QVERIFY(!f.stream->isActive());
    QCOMPARE(f.mountPt.type(), int(MountPtType::RawTcp));
}

void TestProcessStreamStatus::clocksAndQueries()
{
    StreamFixture f;
    f.stream->setParsing(false, false, false, true);
    f.stream->processData(QByteArray(10, 'x'));
    QCOMPARE(f.stream->health().getDataWaitPercent(), 100.0);
    for (int i = 0; i < 2; ++i) {
        f.advance(10000);
        f.stream->processData(QByteArray(10, 'x'));
    }
    f.advance(9999);
    f.stream->processData(QByteArray(10, 'x'));
    QVERIFY(!f.stream->health().isSteadyUp()); // 29,999 ms
    f.advance(1);
    QVERIFY(f.stream->health().isSteadyUp());
    f.stream->setDeclaredStale(true);
    QVERIFY(!f.stream->health().isSteadyUp());
    f.advance(45000 - 1);
    QCOMPARE(f.stream->health().getDataWaitPercent(), 50.0);
    f.advance(50000);
    QCOMPARE(f.stream->health().getDataWaitPercent(), 0.0);
    f.stream->counters().stopClocks();
    QCOMPARE(f.stream->getUpTimeMs(), qint64(0));
    QCOMPARE(f.stream->health().getMsSinceLastData(), qint64(0));
    // Logging and analysis reset: the next parsed chunk analyses again.
    QTemporaryDir dir;
    f.stream->dataLog().setUpLogging(true, dir.filePath(QStringLiteral("LOG")), QStringLiteral("dat"), false, 9, 6);
    f.stream->setParsing(true, false, false, true);
    f.stream->processData(QByteArray(10, 'x'));
    QVERIFY(f.stream->isInAnalysis());
    f.stream->resetLoggingAndAnalysis();
    QVERIFY(!f.stream->dataLog().isLogging());
    QVERIFY(!f.stream->isAnalysisStarted());
}

void TestProcessStreamStatus::reparseIsQuietWhileYoung()
{
    StreamFixture f;
    int second = finishAnalysis(f, {1004, 1005});
    f.feedEpochs(second, 5, {1004, 1005});
    QVERIFY(f.stream->getMsgsDecoded() > 0);
    QVERIFY(f.stream->rtcm3Decoder().getMsgCount(1004) > 0);
    const int notes = f.logCount(QStringLiteral("Parsing for this stream is"));
    f.stream->resetStats(false); // a young session
    f.stream->setParsing(true, false, true, false);
    QCOMPARE(f.stream->rtcm3Decoder().getMsgCount(1004), 0);
    QCOMPARE(f.stream->report().getParseTimeText(), QStringLiteral("~1 mSec (P)"));
    QCOMPARE(f.logCount(QStringLiteral("Parsing for this stream is")), notes);
    f.advance(31000);
    f.stream->setParsing(false, false, false, true);
    QCOMPARE(f.logCount(QStringLiteral("Parsing for this stream is: <b>DISABLED</b>")), 1);
    QCOMPARE(f.server->reassigned.size(), 1);
    QCOMPARE(f.stream->content().getFormatName(), QStringLiteral("none"));
}

void TestProcessStreamStatus::rtcm3SummaryCountsThisChunk()
{
    StreamFixture f;
    int second = finishAnalysis(f, {1005});
    f.feedEpochs(second, 10, {1004});
    f.stream->dataLog().setShowMsgTypes(true);
    f.stream->processData(f.epoch(second + 10, {1004, 1004, 1005, 1004}));
    const QString text = f.logText(QStringLiteral("RTCM3 messages decoded"));
    QVERIFY(text.contains(QLatin1String("4 RTCM3 messages decoded")));
    QCOMPARE(text.count(QLatin1String("Type <b>1004</b>")), 3);
    const int i11 = text.indexOf(QLatin1String("the 11th")), i12 = text.indexOf(QLatin1String("the 12th")),
              i13 = text.indexOf(QLatin1String("the 13th"));
    QVERIFY(i11 > 0 && i12 > i11 && i13 > i12);
    f.stream->content().logCurrentMsgList(QStringLiteral("Running Nav filter with:"));
    QVERIFY(f.logText(QStringLiteral("Current msg list at point")).contains(QLatin1String("Filtered:No")));
    // A chunk that completes no message writes no summary.
    const int before = f.console.entryCount();
    f.stream->processData(QByteArray("\xD3\x00", 2));
    QCOMPARE(f.console.entryCount(), before);
}

void TestProcessStreamStatus::contentTextWithRates()
{
    StreamFixture f;
    int second = finishAnalysis(f, {1004, 1005});
    for (int s = 0; s < 120; ++s) {
        QList<int> types{1004, 1005};
        if (s % 5 == 0)
            types << 1006;
        f.stream->processData(f.epoch(second + s, types));
        f.advance(1000);
    }
    const QString text = f.stream->content().getMsgTypesAndRatesText();
    QVERIFY2(text.contains(QLatin1String("1004(1), 1005(1)")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("1006")), qPrintable(text)); // the slower station message is left out
    QCOMPARE(f.stream->content().rtcm3TypeList(true), (QList<int>{1004, 1005, 1006}));
    QCOMPARE(f.mountPt.strFormat(true), QStringLiteral("RTCM 3.0"));
    QVERIFY(f.mountPt.strFormatDetails(true).startsWith(QLatin1String("1004(1)")));
}

// The first carried type of a constellation decides whether it passes.
void TestProcessStreamStatus::contentPredicatesFollowTheFilter()
{
    StreamFixture f;
    int second = finishAnalysis(f, {1004, 1012, 1005});
    f.feedEpochs(second, 2, {1004, 1012, 1005});
    f.stream->zide().setZideFilterList({1004});
    f.stream->zide().setZideFilterActive(true);
    QVERIFY(f.stream->content().carriesGps());
    QVERIFY(f.stream->content().carriesGlonass());
    QVERIFY(f.stream->content().carriesLegacyObs());
    QVERIFY(f.stream->content().carriesDualFreqObs());
    QVERIFY(!f.stream->content().carriesMsm());
    QVERIFY(!f.stream->content().carriesGpsFiltered());
    QVERIFY(f.stream->content().carriesGlonassFiltered());
    QVERIFY(!f.stream->content().carriesObsFiltered());
    QVERIFY(!f.stream->content().carriesGalileoFiltered());
    QVERIFY(f.stream->content().hasGpsObs() && f.stream->content().hasGlonassObs() && !f.stream->content().hasGalileoObs());
    QVERIFY(f.stream->content().filtersGpsObs() && !f.stream->content().filtersGlonassObs());
    // Each message closes its epoch, yet both systems keep their count.
    QCOMPARE(f.stream->content().getGpsSatCount(), Rtcm3TestEncoder::gpsPrns().size());
    QCOMPARE(f.stream->content().getGlonassSatCount(), Rtcm3TestEncoder::gloPrns().size());
}

namespace {
class ObjectServer : public QObject, public StreamTestServer
{
public:
    ~ObjectServer() override { destroyed = true; }
    bool destroyed = false;
};
} // namespace

// A stream owned (through its source) by the server object goes away with
// it without calling into the half-destroyed server; one destroyed alone
// asks the server to drop its add entries.
void TestProcessStreamStatus::destroyedWithItsServer()
{
    MountPt mp;
    mp.setName(QStringLiteral("OWNED"));
    auto *server = new ObjectServer;
    auto *source = new QObject(server);
    auto *stream = new ProcessStream(source, MountPtType::RawTcp);
    stream->init(false, nullptr, server, &mp);
    auto *alone = new ProcessStream(nullptr, MountPtType::RawTcp);
    alone->init(false, nullptr, server, &mp);
    delete alone;
    QCOMPARE(server->dropped.size(), 1);
    delete server;
}

namespace {
class PushSourceObject : public QObject, public TestPushIn
{
};
} // namespace

void TestProcessStreamStatus::pushInAdapterDrivesTheProcessor()
{
    StreamTestServer server;
    MountPt mp;
    mp.setIdentity(MountPtType::PushIn, 1, 100, 0, QStringLiteral("127.0.0.1"), 2101, QString(), QStringLiteral("P1"),
                   QString(), QString(), QString(), QString(), QString(), false);
    auto *source = new PushSourceObject;
    source->reserved = true;
    QPointer<ProcessStreamPushIn> adapter = ProcessStreamPushIn::create(source, &server);
    PushInStream *s = adapter.data();
    QCOMPARE(s->streamObject()->parent(), source);
    s->setParsing(false, true);
    s->init(false, nullptr, &mp);
    s->addConnectionEvent(true, QStringLiteral("Established"));
    QVERIFY(s->processData(QByteArray(100, 'x'), false));
    QCOMPARE(s->getBytesIn(), qint64(100));
    QCOMPARE(server.bytesOf(QStringLiteral("P1")), QByteArray(100, 'x'));
    QCOMPARE(adapter->processStream()->getConnectionsList()->count(), 1);
    QVERIFY(adapter->processStream()->report().getClientsText().endsWith(QLatin1String("[R]"))); // the source was found
    delete source;
    QVERIFY(adapter.isNull());
}

void TestProcessStreamStatus::removeFirstItem_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("result");
    QTest::newRow("first of two") << "1004(1), 1005(10), 1005(5)" << "1005" << "1004(1), 1005(5)";
    QTest::newRow("empty prefix") << "1004, 1005" << "" << "1004, 1005";
    QTest::newRow("none") << "1004, 1005" << "1006" << "1004, 1005";
}

void TestProcessStreamStatus::removeFirstItem()
{
    QFETCH(QString, list);
    QFETCH(QString, prefix);
    QFETCH(QString, result);
    QCOMPARE(StreamContent::removeFirstItemStartingWith(list, prefix), result);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestProcessStreamStatus)
#include "tst_processstream_status.moc"
