/*
 * Checks how a caster picks a base for a roving client from a pool of nearby streams, and how
 * streams enter or leave that pool. Each test builds a NearSetup, adds bases with a chosen
 * effective distance, adjusts their streams, and then calls the table. chooseNearBase refreshes
 * the pool, compares the rover's present base with the best other one and writes the choice into
 * the rover's vName. Distance lookups and reports use -1 for "not measured", which must stay apart
 * from a true 0 m.
 */
#include "caster/sourcetable/castertablemanagement.h"
#include "foundation/console.h"
#include "foundation/rtklibapi.h"
#include "support/castertestdoubles.h"
#include "common/fetchvalue.h"

#include <QtTest>

namespace {

// The same coordinates stand as 47.00;8.00 in the STR record that base() builds, so the listed
// text and the set position agree.
const double kLat = 47.0;
const double kLon = 8.0;

// Bases at the rover's own position are 0 m away, so a base's effective
// distance is set exactly through its offset: (0 - offset) / weight.
struct NearSetup
{
    // Must be declared before near, which is constructed from f.table; members are initialised in
    // the order of declaration.
    CasterTableFixture f;
    TestNearest near{f.table};
    MountPt rover;

    // The host keeps a pointer to the member near, so a copied NearSetup would still refer to the
    // near of the original.
    NearSetup()
    {
        f.host.nears.append(&near);
        rover.setType(MountPtType::Client);
        rover.setName(QStringLiteral("NEAR"));
        rover.setPosition(true, kLat, kLon, 400, 0);
    }

    // With the default weight of 1, an effective distance of 5000 becomes the offset -5000, and (0
    // + 5000) / 1 gives 5000 back. Returns null if the table refuses the entry; in that case no
    // stream is attached and no offset is stored.
    MountPt *base(const QString &name, double effective)
    {
        MountPt *mp = makeMountPt(&f.owner, MountPtType::Relay, f.table->mountPtCount() + 1, name,
                                  QStringLiteral("STR;%1;;RTCM 3;;2;GPS;VESK;CHE;47.00;8.00;0;0;g;none;B;N;0;none").arg(name));
        mp->setPosition(true, kLat, kLon, 400, 0);
        if (!f.table->AddUniqueMountPt(mp))
            return nullptr;
        f.attachStream(mp);
        near.offsets.insert(name, -effective);
        return mp;
    }

    TestStream *stream(MountPt *mp) { return f.host.streams.value(mp); }
};

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data supplies the rows for
// the slot of the same name without that ending.
class TestNearPool : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots. The expected report text "1,111.7" depends on the
    // comma as group separator.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void hysteresis_data();
    void hysteresis();
    void firstChoiceNeedsNoHysteresis();
    void stoppedBaseIsDropped();
    void noCandidateBeyondMaxBaseLine();
    void roverWithoutPosition();
    void unconvergedDistanceIsNotMeasured();
    void admission_data();
    void admission();
    void decodedStationPositionIsUsed();
    void summaryAndReport();
};

// The current base is at 10,000 m and the hysteresis is 1,000 m. A gain of 500 m is too small,
// while a gain of exactly 1,000 m already moves the rover, so the comparison includes the limit.
void TestNearPool::hysteresis_data()
{
    QTest::addColumn<double>("candidate");
    QTest::addColumn<bool>("changes");
    QTest::newRow("9,500 m: within the hysteresis") << 9500.0 << false;
    QTest::newRow("9,000 m: exactly the hysteresis") << 9000.0 << true;
    QTest::newRow("8,000 m") << 8000.0 << true;
}

void TestNearPool::hysteresis()
{
    QFETCH(bool, changes);
    NearSetup s;
    s.near.hysteresis = 1000;
    s.base("CUR", 10000);
    MountPt *cand = s.base("CAND", FETCH(double, candidate));
    // Both names are put into the pool by hand, so the outcome does not depend on the admission
    // rules.
    s.near.used = {"CUR", "CAND"};
    s.rover.setVName(QStringLiteral("CUR"));
    double current = 0, best = 0, weight = 0, offset = 0;
    QCOMPARE(s.f.table->chooseNearBase(&s.rover, &current, &best, &weight, &offset), changes);
    QCOMPARE(current, 10000.0);
    // The best candidate's distance and offset are reported even when the rover stays where it is.
    QCOMPARE(best, FETCH(double, candidate));
    QCOMPARE(offset, -FETCH(double, candidate));
    QCOMPARE(weight, 1.0);
    QCOMPARE(s.rover.vName(), changes ? QStringLiteral("CAND") : QStringLiteral("CUR"));
    // A change subscribes the rover to the new base's stream; a refused change must leave the
    // count at 0.
    QCOMPARE(s.stream(cand)->subscribers, changes ? 1 : 0);
}

void TestNearPool::firstChoiceNeedsNoHysteresis()
{
    NearSetup s;
    s.base("FAR", 20000);
    s.base("CLOSE", 5000);
    s.near.weights.insert("FAR", 2.0); // 20,000 / 2 = 10,000
    double current = 0, best = 0, weight = 0, offset = 0;
    QVERIFY(s.f.table->chooseNearBase(&s.rover, &current, &best, &weight, &offset));
    // An empty vName means there is no current base, so its distance is reported as -1 and cannot
    // hold the choice back.
    QCOMPARE(current, -1.0);
    QCOMPARE(best, 5000.0);
    QCOMPARE(s.rover.vName(), QStringLiteral("CLOSE"));
    // New streams joined the pool before the choice.
    QVERIFY(s.near.used.contains("FAR") && s.near.used.contains("CLOSE"));
}

void TestNearPool::stoppedBaseIsDropped()
{
    NearSetup s;
    MountPt *cur = s.base("CUR", 100);
    s.base("CAND", 5000);
    s.near.used = {"CUR", "CAND"};
    s.rover.setVName(QStringLiteral("CUR"));
    // At 100 m the current base would beat CAND at 5,000 m. Once its stream is stale,
    // kStoppedBaseDistance is added to its distance, and the rover moves on.
    s.stream(cur)->stale = true;
    double current = 0, best = 0, weight = 0, offset = 0;
    QVERIFY(s.f.table->chooseNearBase(&s.rover, &current, &best, &weight, &offset));
    QVERIFY(!s.near.used.contains("CUR"));
    QCOMPARE(current, CasterTableManagement::kStoppedBaseDistance + 100);
    QCOMPARE(s.rover.vName(), QStringLiteral("CAND"));
}

void TestNearPool::noCandidateBeyondMaxBaseLine()
{
    NearSetup s;
    MountPt *cur = s.base("CUR", 100);
    s.near.used = {"CUR"};
    s.rover.setVName(QStringLiteral("CUR"));
    double current = 0, best = 0, weight = 0, offset = 0;
    // The current base still runs: no better one, the rover keeps it.
    QVERIFY(!s.f.table->chooseNearBase(&s.rover, &current, &best, &weight, &offset));
    // The rover's own base is not counted as a candidate, so a pool holding nothing else gives -1.
    QCOMPARE(best, -1.0);
    QCOMPARE(s.rover.vName(), QStringLiteral("CUR"));
    s.stream(cur)->stale = true;
    QVERIFY(!s.f.table->chooseNearBase(&s.rover, &current, &best, &weight, &offset));
    // The call returns false but still replaces vName: a false result does not mean that the rover
    // kept its base.
    QCOMPARE(s.rover.vName(), QStringLiteral("UNKNOWN_MT_PNT"));
}

void TestNearPool::roverWithoutPosition()
{
    NearSetup s;
    s.base("B1", 100);
    const LLH zero;
    QCOMPARE(s.f.table->distanceToMountPt(zero, "B1"), -1.0);
    // The base lies at height 400 and the query at 0, yet the distance is 0: height plays no part
    // here.
    QCOMPARE(s.f.table->distanceToMountPt(MountPt::makeLLH(kLat, kLon, 0), "B1"), 0.0);
    QCOMPARE(s.f.table->distanceToMountPt(MountPt::makeLLH(kLat, kLon, 0), "NONE"), -1.0);
    // Zero coordinates count as no position even with the first argument set to true.
    s.rover.setPosition(true, 0, 0, 0, 0);
    double current = 0, best = 0, weight = 0, offset = 0;
    QVERIFY(!s.f.table->chooseNearBase(&s.rover, &current, &best, &weight, &offset));
    QVERIFY(!s.f.table->chooseNearBase(nullptr, &current, &best, &weight, &offset));
    QCOMPARE(s.rover.vName(), QString());
}

void TestNearPool::unconvergedDistanceIsNotMeasured()
{
    NearSetup s;
    MountPt *far = s.base("ANTI", 0);
    far->setPosition(true, 0.5, 179.7, 0, 0); // nearly antipodal: the iteration does not converge
    // The height of 10 keeps this from being the empty position, for which the report gives
    // nothing but its "No LLH provided" text.
    const LLH origin = MountPt::makeLLH(0, 0, 10);
    QCOMPARE(s.f.table->distanceToMountPt(origin, "ANTI"), -1.0);
    const QString report = s.f.table->ReportDistances(origin);
    QVERIFY(report.contains("<b>-1.0000 km</b>"));
    // The -1 is printed in the stream's row but must not win as the least distance, though it is
    // the smallest number.
    QVERIFY(report.endsWith("No suitable streams where found to consider."));
}

// Both limits are strict: up time must exceed 90,000 ms and, where parsing is required, the
// messages must exceed 100. "none" leaves the stream undecided, in neither list, while "notUsed"
// is a rejection. A stream that is not parsed is rejected at 0 messages, without waiting for the
// count.
void TestNearPool::admission_data()
{
    QTest::addColumn<qint64>("upTimeMs");
    QTest::addColumn<bool>("useParse");
    QTest::addColumn<bool>("parsing");
    QTest::addColumn<qint64>("messages");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("suitable");
    QTest::addColumn<QString>("pool"); // used, notUsed or none
    QTest::newRow("exactly 90,000 ms") << qint64(90000) << false << true << qint64(0) << false << true << "none";
    QTest::newRow("90,001 ms") << qint64(90001) << false << true << qint64(0) << false << true << "used";
    QTest::newRow("100 messages, parse required") << qint64(90001) << true << true << qint64(100) << false << true << "none";
    QTest::newRow("101 messages") << qint64(90001) << true << true << qint64(101) << false << true << "used";
    QTest::newRow("not parsed") << qint64(90001) << true << false << qint64(0) << false << true << "notUsed";
    QTest::newRow("entry still pending") << qint64(90001) << false << true << qint64(0) << true << true << "none";
    QTest::newRow("admission test fails") << qint64(90001) << false << true << qint64(0) << false << false << "notUsed";
}

void TestNearPool::admission()
{
    NearSetup s;
    MountPt *b = s.base("B1", 0);
    TestStream *stream = s.stream(b);
    stream->upTimeMs = FETCH(qint64, upTimeMs);
    stream->parsing = FETCH(bool, parsing);
    stream->msgsDecoded = FETCH(qint64, messages);
    s.near.useParse = FETCH(bool, useParse);
    if (FETCH(bool, pending))
        b->setStrFormatDetails(QStringLiteral("PENDING"), true);
    if (!FETCH(bool, suitable))
        s.near.unsuitable.insert("B1");
    s.f.table->nearPool().refreshNearPool(&s.near);
    QFETCH(QString, pool);
    QCOMPARE(s.near.used.contains("B1"), pool == "used");
    QCOMPARE(s.near.notUsed.contains("B1"), pool == "notUsed");
    if (pool == "notUsed") {
        // A rejection must be the latest console text, naming both the stream and the pool.
        const QString last = s.f.consoleTexts().last();
        QVERIFY(last.startsWith("The stream <font color=blue><b>B1</b></font> rejected from NEAR pool <b>NEAR</b>"));
    }
}

void TestNearPool::decodedStationPositionIsUsed()
{
    NearSetup s;
    MountPt *b = s.base("B1", 0);
    TestStream *stream = s.stream(b);
    stream->rtcm3 = true;
    // The decoder's station lies 0.01 degrees north of the listed position.
    double pos[3] = {(kLat + 0.01) * D2R, kLon * D2R, 400};
    // RTKLIB's pos2ecef takes latitude and longitude in radians and the height in metres, hence
    // the D2R factors above.
    pos2ecef(pos, stream->ecef);
    const double d = s.f.table->distanceToMountPt(MountPt::makeLLH(kLat, kLon, 400), "B1");
    // One degree of latitude is about 111.17 km at 47 degrees north, so 0.01 degrees is about
    // 1,111.7 m.
    QVERIFY2(qAbs(d - 1111.7) < 1.0, qPrintable(QString::number(d)));
    stream->hasDecoder = false;
    // Without a decoder this RTCM 3 stream gives no distance at all; it does not fall back to the
    // listed position as the all-zero station below does.
    QCOMPARE(s.f.table->distanceToMountPt(MountPt::makeLLH(kLat, kLon, 400), "B1"), -1.0);
    stream->hasDecoder = true;
    stream->ecef[0] = stream->ecef[1] = stream->ecef[2] = 0; // nothing decoded yet: the listed position
    QCOMPARE(s.f.table->distanceToMountPt(MountPt::makeLLH(kLat, kLon, 400), "B1"), 0.0);
}

void TestNearPool::summaryAndReport()
{
    NearSetup s;
    MountPt *young = s.base("YOUNG", 0);
    // 1,000 ms is below the 90,000 ms needed for admission, and with no older stream the summary
    // ends in the "too young" text.
    s.stream(young)->upTimeMs = 1000;
    QVERIFY(s.f.table->nearPoolSummary().endsWith(" - is <b>Still Too Young </b>to use."));
    s.base("OLD", 0);
    s.near.used = {"OLD"};
    QCOMPARE(s.f.table->nearPoolSummary(),
             QStringLiteral("Pool Summary: Of 2 active streams, classed: Young:1/Old:1  NEAR: <b>NEAR</b>, G1/B0/P1"));

    // Without any NEAR mount point the report uses weight 1 and offset 0.
    s.f.host.nears.clear();
    const QString report = s.f.table->ReportDistances(MountPt::makeLLH(kLat + 0.01, kLon, 0));
    QVERIFY(report.contains("Weight:100%&nbsp;&nbsp;Offset:0m"));
    QVERIFY(report.contains("The Least Distance is <font color=blue><b>1,111.7"));
    QCOMPARE(s.f.table->ReportDistances(LLH()), QStringLiteral("No LLH provided in CasterTableManagement::ReportDistances()"));

    QVERIFY(!s.f.table->isActiveNearMountPt("OLD"));
    s.f.host.nears.append(&s.near);
    // The pool's own record has to be in the table as well as the pool in the host's list before
    // NEAR is looked up; OLD is listed too, but is an ordinary relay.
    QVERIFY(s.f.table->AddUniqueMountPt(&s.near.record));
    QVERIFY(s.f.table->isActiveNearMountPt("NEAR"));
    s.near.active = false;
    QVERIFY(!s.f.table->isActiveNearMountPt("NEAR"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestNearPool)
#include "tst_nearpool.moc"
