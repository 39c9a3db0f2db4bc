// ZIDE on a stream: the translation setting strings and what they give the
// decoder and the filter lists, generated messages over time, and additions
// from other streams (including mutual ones).
#include "support/streamfixture.h"

#include "foundation/encoding.h"
#include "streams/rtcm3framer.h"

#include <QtTest>

namespace {

QList<int> sentTypes(const QByteArray &bytes)
{
    Rtcm3Framer framer;
    QVector<QByteArray> frames;
    framer.feed(bytes, &frames);
    QList<int> types;
    for (const QByteArray &f : frames)
        types << Rtcm3Framer::messageNumber(f);
    return types;
}

QString listText(const QList<int> &list)
{
    QStringList parts;
    for (int v : list)
        parts << QString::number(v);
    return parts.join(QLatin1Char(','));
}

// The decoder and filter state a translation load leaves, in one line.
QString stateText(ProcessStream &s)
{
    Rtcm3Decoder &d = s.rtcm3Decoder();
    const RtcmState &st = d.state();
    auto sw = [](bool f, bool t, bool c) {
        return QString(f ? "F" : "") + (t ? "T" : "") + (c ? "C" : "");
    };
    return QStringLiteral("filter=[%1]%2 keep=[%3] 1007:%4 1008:%5 1033:%6 int=%7 ecef=%8 x=%9 ant=%10 msm=%11 leg=%12")
        .arg(listText(s.zide().getZideFilterList()), s.zide().isZideFilterActive() ? "on" : "off", listText(s.zide().getMsgSetKeep()))
        .arg(sw(d.getFilter1007(), d.getTrans1007(), d.getCreate1007()), sw(d.getFilter1008(), d.getTrans1008(), d.getCreate1008()),
             sw(d.getFilter1033(), d.getTrans1033(), d.getCreate1033()))
        .arg(d.getCreateSendInterval())
        .arg(int(st.ecef_active))
        .arg(st.tsta.pos[0])
        .arg(QString::fromLatin1(st.tsta.antdes), d.getMsmKind())
        .arg(d.getLegacyType());
}

QString b64(const QString &text)
{
    return toBase64Text(text);
}

} // namespace

class TestProcessStreamZide : public QObject
{
    Q_OBJECT

private slots:
    void settingStrings_data();
    void settingStrings();
    void stationTextsFitTheRecord();
    void filterListAndMessageSet();
    void descriptorsFollowTheCreateInterval_data();
    void descriptorsFollowTheCreateInterval();
    void settersMarkTheEntryQuietlyAtStartUp();
    void stationStoreIsBounded();
    void mutualAdditionsEndAfterOnePass();
    void addedFrameLeavesAHalfReadFrameWhole();
};

void TestProcessStreamZide::settingStrings_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QList<int>>("filterBefore");
    QTest::addColumn<QString>("expected");
    QTest::newRow("STATION create/filter, Active Y")
        << QStringList{"STATION, Active:Y, MT1007:C, MT1008:F, MT1033:P, RefStaId:, AntDec:, MinCreateSend:2 "}
        << QList<int>{1004, 1033}
        << "filter=[1004,1008,1007]on keep=[1007] 1007:FC 1008:F 1033: int=5000 ecef=0 x=0 ant= msm=4 leg=1004";
    QTest::newRow("STATION create/filter, Active N")
        << QStringList{"STATION, Active:N, MT1007:C, MT1008:F, MT1033:P, MinCreateSend:30 "}
        << QList<int>{1004, 1033}
        << "filter=[1004]off keep=[] 1007:FC 1008:F 1033: int=30000 ecef=0 x=0 ant= msm=4 leg=1004";
    QTest::newRow("STATION empties the list")
        << QStringList{"STATION, Active:Y, MT1007:P, MT1008:T, MT1033:P"} << QList<int>{1033}
        << "filter=[]off keep=[] 1007: 1008:T 1033: int=5000 ecef=0 x=0 ant= msm=4 leg=1004";
    QTest::newRow("STATION MinCreateSend inf and huge")
        << QStringList{"STATION, Active:Y, MinCreateSend:inf"} << QList<int>{}
        << "filter=[]off keep=[] 1007: 1008: 1033: int=5000 ecef=0 x=0 ant= msm=4 leg=1004";
    QTest::newRow("STATION blank mark")
        << QStringList{"STATION, Active:Y, AntDec:SETasBLANK_LINE$#@!, MinCreateSend:99999999999999999999"}
        << QList<int>{} << "filter=[]off keep=[] 1007: 1008: 1033: int=2000000000 ecef=0 x=0 ant= msm=4 leg=1004";
    QTest::newRow("STATION antenna text")
        << QStringList{QStringLiteral("STATION, Active:Y, AntDec:%1").arg(b64(QStringLiteral("LEIAR25.R4      LEIT")))}
        << QList<int>{} << "filter=[]off keep=[] 1007: 1008: 1033: int=5000 ecef=0 x=0 ant=LEIAR25.R4      LEIT msm=4 leg=1004";
    QTest::newRow("ECEF keyword alone") << QStringList{"ECEF"} << QList<int>{}
                                        << "filter=[]off keep=[] 1007: 1008: 1033: int=5000 ecef=0 x=0 ant= msm=4 leg=1004";
    QTest::newRow("ECEF Active N with X") << QStringList{"ECEF, Active:N, X:1"} << QList<int>{}
                                          << "filter=[]off keep=[] 1007: 1008: 1033: int=5000 ecef=0 x=1 ant= msm=4 leg=1004";
    QTest::newRow("ECEF Active Y, nan") << QStringList{"ECEF, Active:Y, X:nan, Y:2"} << QList<int>{}
                                        << "filter=[]off keep=[] 1007: 1008: 1033: int=5000 ecef=1 x=0 ant= msm=4 leg=1004";
    QTest::newRow("MSGtype 1000, MSMtype MSM7")
        << QStringList{"MSMtoLEGACY, Active:Y, MSGtype:1000, ", "LEGACYtoMSM, Active:Y, MSMtype:MSM7, "} << QList<int>{}
        << "filter=[]off keep=[] 1007: 1008: 1033: int=5000 ecef=0 x=0 ant= msm=4 leg=1004";
    QTest::newRow("MSGtype 1002, MSMtype 5")
        << QStringList{"MSMtoLEGACY, Active:Y, MSGtype:1002, ", "LEGACYtoMSM, Active:Y, MSMtype:5, "} << QList<int>{}
        << "filter=[]off keep=[] 1007: 1008: 1033: int=5000 ecef=0 x=0 ant= msm=5 leg=1002";
    QTest::newRow("MSGtype 1005") << QStringList{"MSMtoLEGACY, Active:Y, MSGtype:1005, "} << QList<int>{}
                                  << "filter=[]off keep=[] 1007: 1008: 1033: int=5000 ecef=0 x=0 ant= msm=4 leg=1004";
}

void TestProcessStreamZide::settingStrings()
{
    QFETCH(QStringList, settings);
    QFETCH(QList<int>, filterBefore);
    QFETCH(QString, expected);
    StreamFixture f;
    f.stream->zide().setZideFilterList(filterBefore);
    f.stream->zide().setZideTransList(settings);
    f.stream->zide().setZideTransActive(true);
    QCOMPARE(stateText(*f.stream), expected);
}

void TestProcessStreamZide::stationTextsFitTheRecord()
{
    StreamFixture f;
    // Received descriptors first, so an empty value has something to keep.
    Rtcm3TestEncoder enc;
    enc.setDescriptors("RECEIVED ANT", "77", "RECEIVED RX", "1.0", "S1", 2);
    QList<QByteArray> frames;
    QList<int> types;
    QList<QString> texts;
    f.stream->rtcm3Decoder().decode(enc.frame(1033), &frames, &types, &texts, false);
    const QString longText = QString(70, QChar(0x00E9)) + QChar(0x20AC);
    f.stream->zide().setZideTransList({QStringLiteral("STATION, Active:Y, AntDec:, RecDec:%1, RecSerN:%2")
                                    .arg(b64(longText), b64(QStringLiteral("A\u20ACB")))});
    f.stream->zide().setZideTransActive(true);
    const sta_t &t = f.stream->rtcm3Decoder().state().tsta;
    QCOMPARE(QByteArray(t.antdes), QByteArray("RECEIVED ANT"));
    QCOMPARE(QByteArray(t.rectype), QByteArray(63, char(0xE9)));
    QCOMPARE(QByteArray(t.recsno), QByteArray("A?B"));
}

void TestProcessStreamZide::filterListAndMessageSet()
{
    StreamFixture f;
    int second = finishAnalysis(f, {1004, 1006, 1033});
    f.feedEpochs(second, 3, {1004, 1006, 1033});
    f.stream->zide().setZideFilterList({1033});
    QCOMPARE(f.stream->zide().getMsgSetText(), QStringLiteral("1004, 1006"));
    QVERIFY(f.stream->zide().isPassedByFilter(1033)); // the filter switch is off
    f.stream->zide().setZideFilterActive(true);
    QVERIFY(!f.stream->zide().isPassedByFilter(1033));
    f.server->calls.clear();
    f.stream->processData(f.epoch(second + 3, {1004, 1006, 1033}));
    QCOMPARE(sentTypes(f.server->bytesOf(QStringLiteral("BASE1"))), (QList<int>{1004, 1006}));
    // The table entry waits for a new measurement.
    QCOMPARE(f.mountPt.strFormatDetails(true), QStringLiteral("PENDING"));
    QCOMPARE(f.stream->zide().getTranslationsText({"LASTOBS, Active:N, Last:GPS", "ECEF, Active:Y, X:1"}, ", ", nullptr),
             QStringLiteral("ECEF Offset"));
}

void TestProcessStreamZide::descriptorsFollowTheCreateInterval_data()
{
    QTest::addColumn<bool>("emptyMt1230");
    QTest::newRow("MT1008 and MT1033") << false;
    QTest::newRow("with the empty MT1230") << true;
}

// MT1005 at 1 Hz with a 5 s interval: each generated kind every 6th second,
// the empty MT1230 too.
void TestProcessStreamZide::descriptorsFollowTheCreateInterval()
{
    QFETCH(bool, emptyMt1230);
    StreamFixture f;
    f.stream->zide().setZideTransList({QStringLiteral("STATION, Active:Y, MT1007:P, MT1008:C, MT1033:C, MinCreateSend:5 ")});
    f.stream->zide().setZideTransActive(true);
    f.stream->zide().setForceEmptyMT1230(emptyMt1230);
    int second = finishAnalysis(f, {1005, 1004});
    f.server->calls.clear();
    f.feedEpochs(second, 36, {1005, 1004});
    QList<int> seconds1008, seconds1230;
    for (int i = 0; i < f.server->calls.size(); ++i) {
        const QList<int> t = sentTypes(f.server->calls.at(i).data);
        if (t.contains(1008))
            seconds1008 << i;
        if (t.contains(1230))
            seconds1230 << i;
        if (t.contains(1008))
            QCOMPARE(t.mid(0, emptyMt1230 ? 4 : 3),
                     emptyMt1230 ? (QList<int>{1005, 1008, 1033, 1230}) : (QList<int>{1005, 1008, 1033}));
    }
    QVERIFY2(seconds1008.size() >= 5 && seconds1008.size() <= 7, qPrintable(listText(seconds1008)));
    for (int i = 1; i < seconds1008.size(); ++i)
        QCOMPARE(seconds1008.at(i) - seconds1008.at(i - 1), 6);
    if (emptyMt1230)
        QCOMPARE(seconds1230, seconds1008);
    else
        QVERIFY(seconds1230.isEmpty());
}

void TestProcessStreamZide::settersMarkTheEntryQuietlyAtStartUp()
{
    StreamFixture f;
    f.server->uptimeMs = 29000;
    f.mountPt.setStrFormat(QStringLiteral("RTCM 3.2"), true);
    f.stream->zide().setZideFilterList({1004});
    QCOMPARE(f.mountPt.strFormatDetails(true), QStringLiteral("PENDING"));
    QCOMPARE(f.logCount(QStringLiteral("Will re-compute")), 0);
    StreamFixture g(MountPtType::RawTcp, QStringLiteral("LATER"));
    g.stream->zide().setZideFilterList({1004});
    QCOMPARE(g.logCount(QStringLiteral("Will re-compute stream's message set after 90 seconds of data.")), 1);
    // With parsing off the add settings are only stored.
    g.stream->setParsing(false, false, false, true);
    const int notes = g.logCount(QStringLiteral("Will re-compute"));
    g.stream->zide().setZideAddList({QStringLiteral("OTHER")});
    g.stream->zide().setZideAddActive(true);
    QVERIFY(g.stream->zide().isAddingStreams());
    QCOMPARE(g.logCount(QStringLiteral("Will re-compute")), notes);
}

void TestProcessStreamZide::stationStoreIsBounded()
{
    StreamFixture f;
    for (int t = 1; t <= 12; ++t)
        f.stream->zide().storeStationMessage(t, QByteArray(1, char(t)));
    f.stream->zide().storeStationMessage(5, QByteArray("new"));
    QCOMPARE(f.stream->zide().getStationMsgCount(), 12);
    f.stream->zide().storeStationMessage(13, QByteArray(1, 13));
    QCOMPARE(f.stream->zide().getStationMsgCount(), 0);
    QCOMPARE(f.stream->zide().getStationMsgTypesText(), QStringLiteral("None"));
    QCOMPARE(f.logCount(QStringLiteral("ECEFmsgStore for BASE1 was just purged")), 1);
}

// A adds B and B adds A: A's frame reaches B's clients once, comes back no
// further, and leaves B's own measures alone.
void TestProcessStreamZide::mutualAdditionsEndAfterOnePass()
{
    StreamTestServer server;
    StreamFixture a(MountPtType::RawTcp, QStringLiteral("A"), &server);
    StreamFixture b(MountPtType::PushIn, QStringLiteral("B"), &server);
    a.encoder.setStation(1, 2, 3);
    int sa = 0, sb = 0;
    while (a.stream->isInAnalysis() || !a.stream->isAnalysisStarted() || b.stream->isInAnalysis()
           || !b.stream->isAnalysisStarted()) {
        a.stream->processData(a.epoch(sa++, {1004, 1005}));
        b.stream->processData(b.epoch(sb++, {1004, 1012}));
        a.advance(1000);
    }
    server.addZide(QStringLiteral("A"), b.stream.get());
    server.addZide(QStringLiteral("B"), a.stream.get());
    b.stream->setActive(false);
    a.advance(20000);
    const quint64 bytesIn = b.stream->getBytesIn();
    const qint64 quiet = b.stream->counters().getMsSinceLastRead();
    b.stream->health().checkBandwidth();
    server.calls.clear();
    const QByteArray chunk = a.epoch(sa, {1005});
    a.stream->processData(chunk);
    QCOMPARE(server.callsOf(QStringLiteral("A")), 1);
    QCOMPARE(server.callsOf(QStringLiteral("B")), 1);
    QCOMPARE(server.bytesOf(QStringLiteral("B")), chunk);
    QCOMPARE(b.stream->getBytesIn(), bytesIn);
    QCOMPARE(b.stream->counters().getBytesAdded(), quint64(chunk.size()));
    QVERIFY(!b.stream->isActive());
    QVERIFY(b.stream->isStale());
    QCOMPARE(b.stream->counters().getMsSinceLastRead(), quiet);
    QVERIFY(b.stream->health().getMsSinceLastAdd() == 0);
    QVERIFY(!b.stream->isStationLocated());
    b.stream->health().checkBandwidth();
    QCOMPARE(b.stream->health().getMeasuredBps(), quint64(0));
    // A stream going away takes its add entries with it.
    b.stream.reset();
    QCOMPARE(server.dropped.size(), 1);
    server.calls.clear();
    a.stream->processData(a.epoch(sa + 1, {1005}));
    QCOMPARE(server.calls.size(), 1);
}

void TestProcessStreamZide::addedFrameLeavesAHalfReadFrameWhole()
{
    StreamTestServer server;
    StreamFixture a(MountPtType::RawTcp, QStringLiteral("A"), &server);
    StreamFixture b(MountPtType::RawTcp, QStringLiteral("B"), &server);
    int s = 0;
    while (a.stream->isInAnalysis() || !a.stream->isAnalysisStarted() || b.stream->isInAnalysis()
           || !b.stream->isAnalysisStarted()) {
        a.stream->processData(a.epoch(s, {1004, 1005}));
        b.stream->processData(b.epoch(s, {1004, 1005}));
        ++s;
        a.advance(1000);
    }
    server.addZide(QStringLiteral("A"), b.stream.get());
    server.calls.clear();
    const QByteArray own = b.epoch(s, {1012});
    const QByteArray added = a.epoch(s, {1005});
    b.stream->processData(own.left(own.size() / 2));
    a.stream->processData(added);
    b.stream->processData(own.mid(own.size() / 2));
    QCOMPARE(server.callsOf(QStringLiteral("B")), 2);
    QCOMPARE(server.calls.at(1).data, added); // B passes A's frame on
    QCOMPARE(server.calls.at(2).data, own);   // and then its own, whole
    // Bytes that are not whole frames are dropped.
    server.calls.clear();
    a.stream->processData(added.left(10));
    QCOMPARE(server.callsOf(QStringLiteral("B")), 0);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestProcessStreamZide)
#include "tst_processstream_zide.moc"
