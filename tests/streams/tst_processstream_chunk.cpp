// The per-chunk path of a stream processor: outages, the format analysis and
// its end, what reaches the fan-out (and when), the station position, the
// measured rates and 64-bit counters.
#include "support/streamfixture.h"

#include "foundation/timetexts.h"
#include "streams/rtcm3framer.h"

#include <QtTest>

namespace {

// Feeds one epoch a second until the analysis has ended, giving up after
// 200 seconds.
int finishAnalysisWithin200s(StreamFixture &f, const QList<int> &types, int second = 0)
{
    // Both states are asked, since a new stream has not started its analysis and so is not in it
    // either. The return value is the next unused second, from which callers go on without
    // repeating an epoch.
    while (f.stream->isInAnalysis() || !f.stream->isAnalysisStarted()) {
        f.stream->processData(f.epoch(second++, types));
        f.advance(1000);
        if (second > 200)
            break;
    }
    return second;
}

QList<QByteArray> splitFrames(const QByteArray &bytes)
{
    // A new framer for each call, so nothing is carried over. A frame cut off at the end is simply
    // missing from the result, which the caller can notice by joining the frames and comparing
    // them with the input.
    Rtcm3Framer framer;
    QVector<QByteArray> frames;
    framer.feed(bytes, &frames);
    return frames.toList();
}

QList<int> typesOf(const QList<QByteArray> &frames)
{
    QList<int> types;
    for (const QByteArray &f : frames)
        types << Rtcm3Framer::messageNumber(f);
    return types;
}

} // namespace

// Has no members: each test builds its own fixture, so counters, log and server records start
// afresh. Time passes only when a test advances the fixture's clock, which lets limits be met to
// the millisecond.
class TestProcessStreamChunk : public QObject
{
    Q_OBJECT

private slots:
    void outagesCountStrictlyAboveTheAllowance_data();
    void outagesCountStrictlyAboveTheAllowance();
    void analysisEndsOnBytesOrSlowTime_data();
    void analysisEndsOnBytesOrSlowTime();
    void formatsDecideParsing_data();
    void formatsDecideParsing();
    void sendingOffSendsNothing();
    void rawChunksDuringAnalysisOnlyWithoutZide_data();
    void rawChunksDuringAnalysisOnlyWithoutZide();
    void oneFanOutCallPerChunkWithGeneratedMessages();
    void stationPositionWaits90sAndCautions_data();
    void stationPositionWaits90sAndCautions();
    void rateAfter900sIgnoresOutages();
    void entryShowsCarrierAndSystemsAt90s_data();
    void entryShowsCarrierAndSystemsAt90s();
    void countersPast32BitsKeepTestsAndRates();
    void serialGgaEcho();
};

void TestProcessStreamChunk::outagesCountStrictlyAboveTheAllowance_data()
{
    QTest::addColumn<int>("extraMs");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("outages");
    // The allowance is 12,500 ms and a relay's extra time is added to it: 12,500 + 30,000 =
    // 42,500. A gap of exactly that length is not an outage, one millisecond more is.
    QTest::newRow("12,500 ms") << 0 << 12500 << 0;
    QTest::newRow("12,501 ms") << 0 << 12501 << 1;
    QTest::newRow("relay +30 s, 42,500 ms") << 30000 << 42500 << 0;
    QTest::newRow("relay +30 s, 42,501 ms") << 30000 << 42501 << 1;
}

void TestProcessStreamChunk::outagesCountStrictlyAboveTheAllowance()
{
    QFETCH(int, extraMs);
    QFETCH(int, gapMs);
    QFETCH(int, outages);
    TestRelay relay;
    relay.extraMs = extraMs;
    // A plain TCP stream stands for the rows without extra time, so the base allowance is tested
    // apart from relays.
    StreamFixture f(extraMs ? MountPtType::Relay : MountPtType::RawTcp);
    f.stream->setRelaySource(&relay);
    f.stream->init(false, &f.console, f.server, &f.mountPt);
    // Parsing is off, so the filler bytes are not held up by a format analysis.
    f.stream->setParsing(false, false, false, true);
    f.stream->processData(QByteArray(100, 'x'));
    f.advance(5000);
    f.stream->processData(QByteArray(100, 'x'));
    // Nothing arrives during the gap; the outage is noticed when the third chunk comes in.
    f.advance(gapMs);
    f.stream->processData(QByteArray(100, 'x'));
    QCOMPARE(f.stream->counters().getDataOutages(), outages);
    // The closed session (5 s up to its last chunk) is kept only after an outage.
    QCOMPARE(f.stream->counters().getClosedUpTimeMs(), outages ? qint64(5000) : qint64(0));
}

void TestProcessStreamChunk::analysisEndsOnBytesOrSlowTime_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("ended");
    // The first limit is passed by the 3,001st byte, whatever the time.
    QTest::newRow("3,000 bytes") << 3000 << 0 << 0 << false;
    QTest::newRow("3,001 bytes") << 3000 << 0 << 1 << true;
    // The slow way out needs both more than 650 bytes and more than 60,000 ms. The three rows miss
    // the time, meet both, and miss the bytes: 649 + 1 = 650 is not enough.
    QTest::newRow("651 bytes at 60 s") << 650 << 60000 << 1 << false;
    QTest::newRow("651 bytes after 60 s") << 650 << 60001 << 1 << true;
    QTest::newRow("650 bytes after 60 s") << 649 << 60001 << 1 << false;
}

void TestProcessStreamChunk::analysisEndsOnBytesOrSlowTime()
{
    QFETCH(int, first);
    QFETCH(int, waitMs);
    QFETCH(int, second);
    QFETCH(bool, ended);
    StreamFixture f;
    f.stream->processData(QByteArray(first, 'A'));
    f.advance(waitMs);
    // Rows with 0 send no second chunk at all, so an empty chunk does not come into play.
    if (second)
        f.stream->processData(QByteArray(second, 'A'));
    QCOMPARE(!f.stream->isInAnalysis(), ended);
    // Bytes seen during the analysis count only once it ends.
    QCOMPARE(f.stream->getBytesIn(), ended ? quint64(first + second) : quint64(0));
    if (ended) {
        // The letter A repeated fits no known format, so the analysis ends with parsing off and
        // says so once.
        QVERIFY(!f.stream->isParsing());
        QCOMPARE(f.logCount(QStringLiteral("Unknown or unsupported format")), 1);
    }
}

void TestProcessStreamChunk::formatsDecideParsing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("parsing");
    // The decision and detected texts are looked up in the log letter for letter, so they have to
    // follow any change in the wording of the messages.
    QTest::addColumn<QString>("decision");
    QTest::addColumn<QString>("detected");
    QTest::newRow("NMEA only") << "nmea" << false << "Unknown or unsupported format" << "Detected <b>NMEA</b>";
    QTest::newRow("RTCM 3 and UBX") << "rtcm3+ubx" << false << "Mutiple supported formats"
                                    << "Detected <b>uBlox, RTCM3</b>";
    QTest::newRow("RTCM 3 only") << "rtcm3" << true << "Parsing is <b>Enabled</b> for one format."
                                 << "Decoded: <b>RTCM3</b>";
}

void TestProcessStreamChunk::formatsDecideParsing()
{
    QFETCH(QString, kind);
    QFETCH(bool, parsing);
    QFETCH(QString, decision);
    QFETCH(QString, detected);
    StreamFixture f;
    const QByteArray gga("$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
    for (int s = 0; f.stream->isInAnalysis() || !f.stream->isAnalysisStarted(); ++s) {
        QByteArray chunk;
        if (kind == QLatin1String("nmea"))
            chunk = gga + gga + gga;
        else
            chunk = f.epoch(s, {1004, 1012, 1005});
        // Adding a UBX frame to each RTCM epoch gives the analysis two formats it could parse, and
        // it then parses neither.
        if (kind == QLatin1String("rtcm3+ubx"))
            chunk += ubxFrame();
        f.stream->processData(chunk);
        f.advance(1000);
        // Bounds the loop: an analysis that does not end fails the test instead of hanging it.
        QVERIFY(s < 100);
    }
    QCOMPARE(f.stream->isParsing(), parsing);
    QCOMPARE(f.stream->isRtcm3(), parsing); // an unparsed stream keeps no format
    QCOMPARE(f.logCount(decision), 1);
    QVERIFY2(f.logCount(detected) == 1, qPrintable(f.logText(QStringLiteral("Stream analysis completed"))));
    // Unparsed streams go on whole, chunk by chunk.
    const int before = f.server->calls.size();
    const QByteArray chunk = kind == QLatin1String("nmea") ? gga : f.epoch(99, {1004});
    f.stream->processData(chunk);
    // Holds for parsed and unparsed streams alike: one chunk in, one call out.
    QCOMPARE(f.server->calls.size(), before + 1);
    if (!parsing) {
        QCOMPARE(f.server->calls.last().data, chunk);
        // Switched on again by the operator, the stream is analysed anew and
        // its data keep flowing.
        f.stream->setParsing(true, false, false, true);
        // The chunk that starts the new analysis must still reach the clients unchanged, so
        // switching parsing on does not interrupt them.
        f.stream->processData(chunk);
        QVERIFY(f.stream->isInAnalysis());
        QCOMPARE(f.server->calls.last().data, chunk);
    }
}

void TestProcessStreamChunk::sendingOffSendsNothing()
{
    StreamFixture f;
    // Set before the first chunk, because raw bytes may go out while the analysis is still
    // running.
    f.stream->setSendToClients(false);
    const int second = finishAnalysisWithin200s(f, {1004, 1005});
    f.feedEpochs(second, 5, {1004, 1005});
    QVERIFY(f.server->calls.isEmpty());
    QCOMPARE(f.stream->getBytesOut(), quint64(0));
    QCOMPARE(f.stream->counters().getBytesUsed(), quint64(0));
    // Only the sending stops: bytes are still counted and messages decoded. Five epochs of two
    // messages make at least ten.
    QVERIFY(f.stream->getBytesIn() > 3000);
    QVERIFY(f.stream->getMsgsDecoded() >= 10);
}

void TestProcessStreamChunk::rawChunksDuringAnalysisOnlyWithoutZide_data()
{
    QTest::addColumn<QString>("zide");
    QTest::addColumn<bool>("duringAnalysis");
    QTest::addColumn<bool>("rawExpected");
    QTest::newRow("no ZIDE") << "" << true << true;
    QTest::newRow("send during analysis off") << "" << false << false;
    QTest::newRow("filter") << "filter" << true << false;
    QTest::newRow("translation") << "trans" << true << false;
}

void TestProcessStreamChunk::rawChunksDuringAnalysisOnlyWithoutZide()
{
    QFETCH(QString, zide);
    QFETCH(bool, duringAnalysis);
    QFETCH(bool, rawExpected);
    StreamFixture f;
    f.stream->setSendDuringUDecode(duringAnalysis);
    if (zide == QLatin1String("filter")) {
        // The list names the message types to remove, not those to keep.
        f.stream->zide().setZideFilterList({1012});
        f.stream->zide().setZideFilterActive(true);
    } else if (zide == QLatin1String("trans")) {
        f.stream->zide().setZideTransList({QStringLiteral("REMOVELEGL2, Active:Y,")});
        f.stream->zide().setZideTransActive(true);
    }
    // The first chunk falls within the analysis, where messages are not yet taken apart. Sent raw
    // it would get past the filter or the translation, so an active one holds it back, just as the
    // switched-off setting does.
    const QByteArray first = f.epoch(0, {1004, 1012});
    f.stream->processData(first);
    QCOMPARE(f.server->calls.isEmpty(), !rawExpected);
    if (rawExpected)
        QCOMPARE(f.server->calls.first().data, first);
    // Starts at second 1, as second 0 has been used above.
    const int second = finishAnalysisWithin200s(f, {1004, 1012}, 1);
    f.server->calls.clear();
    f.stream->processData(f.epoch(second, {1004, 1012}));
    QCOMPARE(f.server->calls.size(), 1);
    const QList<int> sent = typesOf(splitFrames(f.server->calls.first().data));
    // The filter takes out 1012. The translation reduces the GPS and GLONASS messages to their L1
    // forms, 1004 to 1002 and 1012 to 1010. Without either, both pass unchanged.
    const QList<int> expected = zide == QLatin1String("filter") ? QList<int>{1004}
        : zide == QLatin1String("trans")                         ? QList<int>{1002, 1010}
                                                                 : QList<int>{1004, 1012};
    QCOMPARE(sent, expected);
}

// The rovers' bytes: one call per chunk holding the unfiltered frames in
// order, the generated MT1008 and MT1033 right behind the first MT1005, every
// frame whole and readable by RTKLIB's own decoder.
void TestProcessStreamChunk::oneFanOutCallPerChunkWithGeneratedMessages()
{
    StreamFixture f;
    // Asks for MT1008 and MT1033 to be created from the given values. MinCreateSend keeps them
    // from going out with each chunk.
    f.stream->zide().setZideTransList({QStringLiteral("STATION, Active:Y, MT1007:P, MT1008:C, MT1033:C, RefStaId:, "
                                               "AntDec:, AntSetUp:, AntSerN:, RecDec:, RecFirm:, RecSerN:, MinCreateSend:5 ")});
    f.stream->zide().setZideTransActive(true);
    const QList<int> types{1005, 1004, 1012, 1033, 1005};
    int second = finishAnalysisWithin200s(f, types);
    // What was sent during the analysis is dropped, so call number i belongs to chunk number i.
    f.server->calls.clear();
    QList<QList<int>> expected;
    for (int i = 0; i < 8; ++i) {
        const QByteArray chunk = f.epoch(second++, types);
        f.stream->processData(chunk);
        f.advance(1000);
        QCOMPARE(f.server->calls.size(), i + 1);
    }
    int withInserts = 0;
    // One decoder for all calls, since it gathers the station data from message to message, and
    // the antenna name is read from it at the end.
    LibraryRtcm3 library;
    for (const StreamTestServer::Call &call : qAsConst(f.server->calls)) {
        const QList<QByteArray> frames = splitFrames(call.data);
        QByteArray joined;
        for (const QByteArray &fr : frames)
            joined += fr;
        QCOMPARE(joined, call.data); // nothing but whole frames
        const QList<int> sent = typesOf(frames);
        // The received MT1033 is replaced by the generated one.
        if (sent.size() == 4) {
            // Five messages came in and four go out: the received 1033 is left out even when no
            // generated one takes its place.
            QCOMPARE(sent, (QList<int>{1005, 1004, 1012, 1005}));
        } else {
            ++withInserts;
            QCOMPARE(sent, (QList<int>{1005, 1008, 1033, 1004, 1012, 1005}));
        }
        // RTKLIB returns -1 for a message it cannot decode; 0 and the positive values are fine.
        for (const QByteArray &fr : frames)
            QVERIFY(library.input(fr) >= 0);
    }
    // At least one chunk must carry the generated pair, and not more than two of the eight may.
    QVERIFY(withInserts >= 1 && withInserts <= 2);
    // Shows that the antenna text of the generated messages reached the decoder readable.
    QVERIFY(QByteArray(library.rtcm()->sta.antdes).startsWith("TRM59800.00"));
}

void TestProcessStreamChunk::stationPositionWaits90sAndCautions_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<bool>("zeroEcef");
    QTest::addColumn<QString>("caution");
    QTest::newRow("ordinary") << 46.9 << false << QString();
    QTest::newRow("89.9991") << 89.9991 << false << "The <b>North Pole</b> is not a valid location.";
    QTest::newRow("-89.9991") << -89.9991 << false << "The <b>South Pole</b> is not a valid location.";
    QTest::newRow("0/0/0") << 0.0 << true << "<b>This is not a valid location</b>.";
}

void TestProcessStreamChunk::stationPositionWaits90sAndCautions()
{
    QFETCH(double, latitude);
    QFETCH(bool, zeroEcef);
    QFETCH(QString, caution);
    StreamFixture f(MountPtType::PushIn);
    TestPushIn push;
    // Begins with the text that isPeerCasterAgent() looks for, so this source counts as a caster
    // that can be sent notes.
    push.agentText = QStringLiteral("NTRIP VESK/3.19");
    f.stream->setPushInSource(&push);
    double pos[3] = {latitude * D2R, 7.4 * D2R, 540.0};
    // The centre of the earth, which is what a station message full of zeros means. Converting
    // latitude 0, longitude 0 and height 0 would give a point on the equator instead, 6,378 km
    // away.
    double ecef[3] = {0, 0, 0};
    if (!zeroEcef)
        pos2ecef(pos, ecef);
    f.encoder.setStation(ecef[0], ecef[1], ecef[2]);
    int second = finishAnalysisWithin200s(f, {1004, 1005});
    // An epoch a second: after 85 the 90 seconds since the analysis are not over and the position
    // must still be missing. Ten more go past them.
    f.feedEpochs(second, 85, {1004, 1005});
    QVERIFY(!f.stream->isStationLocated());
    f.feedEpochs(second + 85, 10, {1004, 1005});
    QVERIFY(f.stream->isStationLocated());
    // A millionth of a degree is about 11 cm, far more than the rounding of the station message.
    QVERIFY(qAbs(f.mountPt.latitude(true) - (zeroEcef ? 0.0 : latitude)) < 1e-6);
    QCOMPARE(f.logCount(QStringLiteral("has been loaded from ECEF msg")), 1);
    if (caution.isEmpty()) {
        QCOMPARE(f.logCount(QStringLiteral("CAUTION:")), 0);
        QVERIFY(push.notes.isEmpty());
    } else {
        QCOMPARE(f.logCount(caution), 1);
        QCOMPARE(push.notes.size(), 1); // a pushing caster of this product is told
    }
}

// The 900 s rate is measured since the analysis ended; an outage restarts the
// session clock and must not inflate it.
void TestProcessStreamChunk::rateAfter900sIgnoresOutages()
{
    StreamFixture f;
    const QList<int> types{1004, 1005};
    int second = finishAnalysisWithin200s(f, types);
    // Bytes and clock are noted as the analysis ends, so the expected rate covers the same stretch
    // as the measured one.
    const quint64 mark = f.stream->getBytesIn();
    const qint64 startMs = f.clock().monotonicMs();
    f.feedEpochs(second, 400, types);
    second += 400;
    // Moves only the clock; the epoch numbers go on without a gap. 400 s, the outage and 600 s
    // make 1,060 s, so the 900 s mark falls in the second run.
    f.advance(60000); // an outage of a minute
    f.feedEpochs(second, 600, types);
    QCOMPARE(f.stream->counters().getDataOutages(), 1);
    const qint64 seconds = (f.clock().monotonicMs() - startMs - 1000) / 1000;
    const qint64 truth = qint64(roundToStep(double(qint64(f.stream->getBytesIn() - mark) * 8 + 40) / double(seconds), 20));
    // Some 840 epochs arrive in the first 900 s. Divided by the 440 s since the outage instead,
    // they would show about twice the true rate. The tolerance is one rounding step of 20.
    const qint64 shown = f.mountPt.strBitrate(true).toLongLong();
    QVERIFY2(qAbs(shown - truth) <= 20, qPrintable(QStringLiteral("%1 vs %2").arg(shown).arg(truth)));
    QVERIFY(f.logCount(QStringLiteral("Stream Rate Updated")) == 1);
}

void TestProcessStreamChunk::entryShowsCarrierAndSystemsAt90s_data()
{
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<QString>("systems");
    // The systems come out in a fixed order and not in that of the messages: QZSS is sent before
    // BeiDou but listed after it.
    QTest::newRow("MSM7 GPS, GLONASS, QZSS, BeiDou") << QList<int>{1005, 1077, 1087, 1117, 1127} << "2"
                                                    << "GPS+GLO+BDS+QZS";
    QTest::newRow("legacy GPS and GLONASS") << QList<int>{1004, 1005, 1012} << "2" << "GPS+GLO";
    // Station messages hold no observations, so nothing is known about carrier or systems and both
    // fields stay empty.
    QTest::newRow("station only") << QList<int>{1005, 1006} << "" << "";
}

// A pushed-in stream is listed with carrier and systems empty; the
// measurement at 90 s fills them from what was decoded, in both entries.
void TestProcessStreamChunk::entryShowsCarrierAndSystemsAt90s()
{
    QFETCH(QList<int>, types);
    QFETCH(QString, carrier);
    QFETCH(QString, systems);
    StreamFixture f(MountPtType::PushIn);
    // Gives the encoder satellites for messages 1117 and 1127 of the MSM7 row.
    f.encoder.addQzssAndBeiDou();
    // The two empty fields after "Unknown" are carrier and systems. Starting out empty, they can
    // only have been filled by the measurement.
    const QString listed = QStringLiteral("STR;BASE1;;RAW;Unknown;;;VESK;USA;;;0;0;kNTRIP;none;B;N;0;none");
    f.mountPt.setStrLine(listed, true);
    f.mountPt.setStrLine(listed, false);
    const int second = finishAnalysisWithin200s(f, types);
    QVERIFY(f.stream->isParsing());
    // 95 seconds, just past the measurement at 90.
    f.feedEpochs(second, 95, types);
    QVERIFY2(f.logCount(QStringLiteral("Initial Message Stream Content")) == 1, qPrintable(f.mountPt.strLine(true, false)));
    for (bool published : {true, false}) {
        QCOMPARE(f.mountPt.strCarrier(published), carrier);
        QCOMPARE(f.mountPt.strNavSystem(published), systems);
    }
}

// Counts above 2^32: a 32-bit count would read 1,000 bytes here, stop the
// stale caution and measure a nonsense rate.
void TestProcessStreamChunk::countersPast32BitsKeepTestsAndRates()
{
    StreamFixture f;
    f.stream->setParsing(false, false, false, true);
    // 2^26 bytes, sent 64 = 2^6 times, add up to exactly 2^32, the point where a 32-bit counter is
    // back at zero. The 1,000 bytes that follow take it past that.
    const QByteArray big(64 << 20, 'A');
    f.stream->health().checkBandwidth(); // first check: the starting point
    for (int i = 0; i < 64; ++i)
        f.stream->processData(big);
    f.stream->processData(QByteArray(1000, 'A'));
    QCOMPARE(f.stream->getBytesIn(), (quint64(1) << 32) + 1000);
    QCOMPARE(f.stream->getBytesOut(), (quint64(1) << 32) + 1000);
    f.advance(61000);
    f.stream->processData(QByteArray(1000, 'A'));
    f.stream->health().checkBandwidth();
    QCOMPARE(f.stream->health().getMeasuredBps(), quint64(0)); // the first mark was 0: no rate yet
    // 61 chunks of 2,400 bytes, one a second, are 146,400 bytes in 61 s, and 2,400 * 8 = 19,200
    // bits a second. The bytes from before the second check must not enter into it.
    for (int i = 0; i < 61; ++i) {
        f.advance(1000);
        f.stream->processData(QByteArray(2400, 'A'));
    }
    f.stream->health().checkBandwidth();
    QCOMPARE(f.stream->health().getMeasuredBps(), quint64(19200));
    // Half a second more than the 12,500 ms of silence a stream is allowed, so it now counts as
    // stale.
    f.advance(13000);
    QVERIFY(f.stream->isStale());
    QCOMPARE(f.logCount(QStringLiteral("has not sent any data to the Caster")), 1);
}

// A serial receiver's GGA sentences, split over chunks: the first opens the
// window, the later ones are shown whole; a sentence left unfinished for
// more than 200 bytes is dropped.
void TestProcessStreamChunk::serialGgaEcho()
{
    StreamFixture f(MountPtType::Serial);
    f.stream->setParsing(false, false, false, true);
    f.stream->dataLog().setShowGga(true);
    const QByteArray gga("$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
    // Text before the dollar sign is skipped. This first sentence only opens the window and does
    // not appear in the list itself.
    f.stream->processData(QByteArray("junk") + gga);
    f.stream->processData(gga.left(20));
    // Completes the sentence begun in the chunk before. It is shown joined and without the tail
    // that follows its line end.
    f.stream->processData(gga.mid(20) + "tail");
    f.stream->processData(gga.left(30));
    // 30 + 250 = 280 bytes without a line end, over the limit of 200, so the unfinished sentence
    // is given up. The next one must then be shown alone.
    f.stream->processData(QByteArray(250, 'x'));
    // Shown as it came although its check value should read 4B: the echo does not test checksums.
    f.stream->processData(QByteArray("$GPGGA,1*00\r\n"));
    QCOMPARE(f.server->ggaShown,
             (QStringList{QStringLiteral("start:BASE1"), QString::fromLatin1(gga), QStringLiteral("$GPGGA,1*00\r\n")}));
    // Parsed chunks feed the DSRC outputs once each.
    StreamFixture g;
    const int second = finishAnalysisWithin200s(g, {1004});
    // The analysis may have fed the outputs already, so the difference is compared: three chunks,
    // three feeds.
    const int before = g.server->dsrcFeeds;
    g.feedEpochs(second, 3, {1004});
    QCOMPARE(g.server->dsrcFeeds - before, 3);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestProcessStreamChunk)
#include "tst_processstream_chunk.moc"
