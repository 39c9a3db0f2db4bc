// The store of navigation fixes: reference point, offsets, averaging, the
// drop when full, rounding of fix times and the texts for web pages.
#include "model/mountpt.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/consoleentry.h"
#include "foundation/datafolder.h"
#include "foundation/rtklibapi.h"
#include "streams/charttime.h"
#include "streams/solutionset.h"

#include <QtTest>

namespace {

// Feeds synthetic fixes around one place into a SolutionSet and checks what the store gives back.
// A fix is built in degrees and metres, turned into an ECEF solution record and added; the
// reference, the centimetre offsets, the extents and the texts are then read from the set. Each
// test makes its own set, but the console, the mountpoint and the application settings are shared,
// so the small-memory setting is put back before every test. Many tests pass the loop index as the
// observation count, which lets them tell which fixes survived a drop.
const double kLat = 45.0, kLon = -75.0, kHt = 100.0;

// A fix at (lat, lon, ht) degrees/metres, `seconds` (plus a fraction) after 2026-12-12 14:00:00 GPST.
sol_t fixAt(double lat, double lon, double ht, double seconds = 0.0)
{
    // Cleared as a whole because only some fields are filled below; the covariances in particular
    // must be 0 for the deviations to come out as expected.
    sol_t sol;
    memset(&sol, 0, sizeof(sol));
    const double pos[3] = {lat * D2R, lon * D2R, ht};
    pos2ecef(pos, sol.rr);
    const double ep[6] = {2026, 12, 12, 14, 0, 0};
    // The offset goes through timeadd so that a fraction such as 7.6 s stays apart from the whole
    // seconds.
    sol.time = timeadd(epoch2time(ep), seconds);
    // These are variances in square metres. Equal values on all three axes without covariances
    // stay equal when turned into north, east and up, so each deviation is sqrt(4) = 2 m.
    sol.qr[0] = sol.qr[1] = sol.qr[2] = 4.0f;
    sol.stat = SOLQ_SINGLE;
    sol.ns = 7;
    return sol;
}

} // namespace

// Qt Test runs the slots in the order declared here, with init() before each test. The console
// keeps its entries from one test to the next, and the mountpoint keeps the position that earlier
// fixes gave it.
class TestSolutionStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void sizing_data();
    void sizing();
    void firstFixIsTheReference();
    void timeRoundsToNearestSecond();
    void averagingAtIndex30();
    void fullStoreDropsTheOldestFifth();
    void smallCapacityNeverWritesPastTheColumns();
    void zeroPositionAndBadPositions();
    void texts();
    void clearKeepsColumns();

private:
    QTemporaryDir m_home;
    Console m_console;
    MountPt m_mountPt;
};

void TestSolutionStore::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The home and XDG folders are moved into the temporary directory before the data folder is
    // established, so that paths derived from them end up there and not in the home of whoever
    // runs the tests.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_home.filePath(QStringLiteral("data"))));
    m_mountPt.setIdentity(MountPtType::RawTcp, 0, 1, 0, QStringLiteral("127.0.0.1"), 2101, QString(),
                          QStringLiteral("BASE1"), QString(), QString(), QString(), QString(), QString(), false);
}

void TestSolutionStore::init()
{
    // Two tests turn this setting on, and a set sized while it is on would hold a tenth of what
    // the other tests expect.
    AppSettings::instance()->setMisc(QStringLiteral("smMemory"), false);
}

void TestSolutionStore::sizing_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<bool>("small");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("drop");
    // A full store drops a fifth of its capacity: 900 / 5 = 180.
    QTest::newRow("stream default") << 900 << false << 900 << 180;
    // Small memory divides the request by ten, 900 to 90, and the drop follows the reduced
    // capacity: 90 / 5 = 18.
    QTest::newRow("small memory") << 900 << true << 90 << 18;
    QTest::newRow("below 2 means the limit") << 1 << false << 900 << 180;
    QTest::newRow("above the limit") << 5000 << false << 900 << 180;
    QTest::newRow("2 clamps to 5") << 2 << false << 5 << 1;
    QTest::newRow("4 clamps to 5") << 4 << false << 5 << 1;
    // The division comes before the lower clamp: 30 / 10 = 3, which is then raised to 5. A request
    // of 3 is not taken as too small and replaced by the limit.
    QTest::newRow("small memory 30 clamps to 5") << 30 << true << 5 << 1;
}

void TestSolutionStore::sizing()
{
    QFETCH(int, requested);
    QFETCH(bool, small);
    QFETCH(int, capacity);
    QFETCH(int, drop);
    // Has to be set before setup(), where the capacity is worked out.
    AppSettings::instance()->setMisc(QStringLiteral("smMemory"), small);
    SolutionSet set;
    QVERIFY(set.setup(&m_console, &m_mountPt, false, requested));
    QCOMPARE(set.capacity(), capacity);
    QCOMPARE(set.dropCount(), drop);
    // The figure grows with the capacity and not with the fixes held: an empty set for 900 fixes
    // already reports 900 * 152 + 264 = 137064.
    QCOMPARE(set.getMemoryUse(), capacity * 152 + 264);
}

void TestSolutionStore::firstFixIsTheReference()
{
    SolutionSet set;
    set.setup(&m_console, &m_mountPt, false, 900);
    QVERIFY(set.isEmpty());
    set.addSolution(fixAt(kLat, kLon, kHt), 9);
    QVERIFY(!set.isEmpty());
    QCOMPARE(set.count(), 1);
    double n, e, u;
    // The first fix is itself the reference, so its offsets are exactly 0 and need no tolerance.
    set.getLastOffsets(&n, &e, &u);
    QCOMPARE(n, 0.0);
    QCOMPARE(e, 0.0);
    QCOMPARE(u, 0.0);
    double ext[6];
    // The six values are minimum and maximum of latitude, then longitude, then height. With one
    // fix each pair must be equal, which also shows that no start value is left in the extents.
    set.getPositionExtents(&ext[0], &ext[1], &ext[2], &ext[3], &ext[4], &ext[5]);
    QVERIFY(qAbs(ext[0] - kLat) < 1e-9 && ext[0] == ext[1]);
    QVERIFY(qAbs(ext[2] - kLon) < 1e-9 && ext[2] == ext[3]);
    QVERIFY(qAbs(ext[4] - kHt) < 1e-6 && ext[4] == ext[5]);
    set.getOffsetExtents(&ext[0], &ext[1], &ext[2], &ext[3], &ext[4], &ext[5]);
    for (double v : ext)
        QCOMPARE(v, 0.0);
    QCOMPARE(set.observationsAt(0), 9.0);
    QCOMPARE(set.satellitesAt(0), 7.0);
    QCOMPARE(set.statusAt(0), double(SOLQ_SINGLE));
    // The store returns deviations, not the variances it was given: sqrt(4) = 2.
    QVERIFY(qAbs(set.sdNorthAt(0) - 2.0) < 1e-6 && qAbs(set.sdUpAt(0) - 2.0) < 1e-6);
    // The stream's second position block follows the fix, the first stays.
    QVERIFY(qAbs(m_mountPt.latitude(false) - kLat) < 1e-9);
    QVERIFY(qAbs(m_mountPt.height(false) - kHt) < 1e-6);

    // A second fix 1 cm north and 2 cm up: offsets in centimetres, extents widened.
    set.addSolution(fixAt(kLat + 1.0 / 11113200.0 * 1.0, kLon, kHt + 0.02, 1), 9);
    set.getLastOffsets(&n, &e, &u);
    // A degree of latitude near 45 degrees is about 111132 m, or 11113200 cm, so the added
    // fraction is 1 cm. That length is rounded, hence the wider tolerance here than for the
    // height.
    QVERIFY2(qAbs(n - 1.0) < 0.01, qPrintable(QString::number(n)));
    QVERIFY(qAbs(e) < 1e-6);
    QVERIFY(qAbs(u - 2.0) < 1e-4);
    set.getOffsetExtents(&ext[0], &ext[1], &ext[2], &ext[3], &ext[4], &ext[5]);
    // The first fix stays the lower bound at 0, while the second one sets the upper bounds for
    // north and up.
    QCOMPARE(ext[0], 0.0);
    QCOMPARE(ext[1], n);
    QCOMPARE(ext[5], u);
}

void TestSolutionStore::timeRoundsToNearestSecond()
{
    SolutionSet set;
    set.setup(&m_console, &m_mountPt, false, 900);
    set.addSolution(fixAt(kLat, kLon, kHt, 3 * 60 + 7.6), 5); // 14:03:07.6
    const double ep[6] = {2026, 12, 12, 14, 3, 8};
    const qint64 whole = qint64(epoch2time(ep).time);
    // 7.6 s is stored as second 8 with a fraction of -0.4 s, so that second and fraction together
    // still give the time of the fix.
    QCOMPARE(set.getLastTime(), whole);
    QVERIFY(qAbs(set.fractionNsAt(0) + 4e8) < 1.0);
    QCOMPARE(set.chartTimeAt(0), chartTimeOf(whole));
    set.addSolution(fixAt(kLat, kLon, kHt, 3 * 60 + 9.5), 5); // .5 stays with its second
    QCOMPARE(set.getLastTime(), whole + 1);
    // Exactly half a second is not rounded up: 9.5 s stays at second 9 with +0.5 s.
    QVERIFY(qAbs(set.fractionNsAt(1) - 5e8) < 1.0);
    QCOMPARE(unixSecondsOfChartTime(chartTimeOf(whole)), whole);
}

void TestSolutionStore::averagingAtIndex30()
{
    SolutionSet set;
    set.setup(&m_console, &m_mountPt, true, 900);
    // 30 fixes alternating 0 and 10 cm up: the 31st moves the reference to 5 cm up.
    for (int i = 0; i < 30; ++i)
        set.addSolution(fixAt(kLat, kLon, kHt + (i % 2 ? 0.10 : 0.0), i), 5);
    double lat, lon, ht;
    set.getReference(&lat, &lon, &ht);
    // Until the 31st fix the reference is still the first one, so the odd entries lie 10 cm above
    // it.
    QVERIFY(qAbs(ht - kHt) < 1e-6);
    QVERIFY(qAbs(set.offsetUpAt(1) - 10.0) < 1e-4);
    set.addSolution(fixAt(kLat, kLon, kHt, 30), 5);
    set.getReference(&lat, &lon, &ht);
    // Fifteen fixes at 0 and fifteen at 10 cm average to 5 cm. The 31st fix is not part of that
    // average; with it the result would be 150 / 31 = 4.84 cm.
    QVERIFY(qAbs(ht - (kHt + 0.05)) < 1e-6);
    // Every stored offset now counts from the average.
    QVERIFY(qAbs(set.offsetUpAt(0) + 5.0) < 1e-4);
    QVERIFY(qAbs(set.offsetUpAt(1) - 5.0) < 1e-4);
    QVERIFY(qAbs(set.offsetUpAt(30) + 5.0) < 1e-4);
    double ext[6];
    set.getOffsetExtents(&ext[0], &ext[1], &ext[2], &ext[3], &ext[4], &ext[5]);
    // The offset extents move with the reference: 0 to 10 cm becomes -5 to +5 cm.
    QVERIFY(qAbs(ext[4] + 5.0) < 1e-4 && qAbs(ext[5] - 5.0) < 1e-4);
    bool moved = false;
    // The console is shared, but the tests declared before this one add at most two fixes to a
    // set, so the note can only come from here.
    for (const ConsoleEntry &entry : m_console.snapshot())
        moved = moved || entry.text.contains(QLatin1String("These 30 pts moved the last average by"));
    QVERIFY(moved);
}

void TestSolutionStore::fullStoreDropsTheOldestFifth()
{
    SolutionSet set;
    set.setup(&m_console, &m_mountPt, false, 900);
    // One fix short of the capacity, so nothing is dropped yet. Index i is both the observation
    // count and the height in millimetres above the start.
    for (int i = 0; i < 899; ++i)
        set.addSolution(fixAt(kLat, kLon, kHt + i * 0.001, i), i);
    QCOMPARE(set.count(), 899);
    set.addSolution(fixAt(kLat, kLon, kHt + 0.899, 899), 899);
    // The 900th fix fills the store and the drop follows at once: 900 - 180 = 720.
    QCOMPARE(set.count(), 720);
    // The oldest 180 are gone, the rest keep their order.
    QCOMPARE(set.observationsAt(0), 180.0);
    QCOMPARE(set.observationsAt(719), 899.0);
    // Index 720 lies just past the last entry and reads as 0, not as a left-over value.
    QCOMPARE(set.observationsAt(720), 0.0);
    double ext[6];
    set.getPositionExtents(&ext[0], &ext[1], &ext[2], &ext[3], &ext[4], &ext[5]);
    // The lowest height is now that of old entry 180, so the extents are worked out anew from the
    // fixes that remain.
    QVERIFY(qAbs(ext[4] - (kHt + 0.180)) < 1e-6);
    // The next fix lands at 720 and first re-averages (720 is a multiple of 30).
    double lat, lon, htBefore, ht;
    set.getReference(&lat, &lon, &htBefore);
    set.addSolution(fixAt(kLat, kLon, kHt, 900), 900);
    QCOMPARE(set.count(), 721);
    QCOMPARE(set.observationsAt(720), 900.0);
    set.getReference(&lat, &lon, &ht);
    // The heights left rise evenly from 0.180 to 0.899 m, so their mean is half the sum of both
    // ends, 0.5395 m. The fix just added, at 0 m, is not in it.
    QVERIFY(qAbs(ht - (kHt + (0.180 + 0.899) / 2)) < 1e-6);
    QVERIFY(ht != htBefore);
}

void TestSolutionStore::smallCapacityNeverWritesPastTheColumns()
{
    AppSettings::instance()->setMisc(QStringLiteral("smMemory"), true);
    SolutionSet set;
    set.setup(&m_console, &m_mountPt, false, 900);
    for (int i = 0; i < 200; ++i) {
        set.addSolution(fixAt(kLat, kLon, kHt, i), i);
        // Reaching 90 drops 18 and leaves 72, so the count seen after an add stays below the
        // capacity.
        QVERIFY(set.count() < 90);
    }
    QCOMPARE(set.observationsAt(set.count() - 1), 199.0);

    SolutionSet tiny;
    AppSettings::instance()->setMisc(QStringLiteral("smMemory"), false);
    tiny.setup(&m_console, &m_mountPt, false, 3); // clamped to 5, drops 1
    for (int i = 0; i < 20; ++i)
        tiny.addSolution(fixAt(kLat, kLon, kHt, i), i);
    // The fifth fix fills the store and one is dropped, so from then on each add leaves the newest
    // four, here 16 to 19.
    QCOMPARE(tiny.count(), 4);
    QCOMPARE(tiny.observationsAt(0), 16.0);
    QCOMPARE(tiny.observationsAt(3), 19.0);
}

void TestSolutionStore::zeroPositionAndBadPositions()
{
    SolutionSet set;
    set.setup(&m_console, &m_mountPt, false, 900);
    sol_t none = fixAt(kLat, kLon, kHt);
    none.rr[0] = none.rr[1] = none.rr[2] = 0.0;
    none.stat = SOLQ_NONE;
    set.addSolution(none, 0);
    // A fix without a position still takes an entry. Its latitude, height and deviation read 0,
    // although the variances in the record are still 4.
    QVERIFY(!set.isEmpty());
    QCOMPARE(set.latitudeAt(0), 0.0);
    QCOMPARE(set.heightAt(0), 0.0);
    QCOMPARE(set.sdNorthAt(0), 0.0);
    // An empty store answers zeros and empty texts.
    SolutionSet empty;
    empty.setup(&m_console, &m_mountPt, false, 900);
    // Preset to 1, so that the zeros below prove the call wrote them.
    double t = 1, lat = 1, lon = 1, ht = 1;
    empty.getLastSolution(&t, &lat, &lon, &ht);
    QCOMPARE(t + lat + lon + ht, 0.0);
    int spare = 1;
    empty.getAverages(&spare, &t, &lat, &lon, &ht);
    QCOMPARE(spare, 0);
    QCOMPARE(lat, 0.0);
    QCOMPARE(empty.toMapPoints(false), QString());
    QCOMPARE(empty.toHtmlTable(true), QStringLiteral("The SolutionSet queue is empty. "));
    QCOMPARE(empty.toHtmlTable(false), QStringLiteral("The SolutionSet queue is empty. "));
}

void TestSolutionStore::texts()
{
    SolutionSet set;
    set.setup(&m_console, &m_mountPt, false, 900);
    set.addSolution(fixAt(kLat, kLon, kHt), 5);
    set.addSolution(fixAt(kLat, kLon, kHt + 0.01, 1), 5);
    // This form puts longitude first and has no comma after the last point; the other form puts
    // latitude first and ends every point with a comma.
    QCOMPARE(set.toMapPoints(true), QStringLiteral("          [ -75.00000000, 45.00000000], \n"
                                                   "          [ -75.00000000, 45.00000000]"));
    QCOMPARE(set.toMapPoints(false), QStringLiteral("          { lat: 45.00000000, lng:  -75.00000000 }, \n"
                                                    "          { lat: 45.00000000, lng:  -75.00000000 }, \n"));
    const QString lines = set.toHtmlTable(false);
    QCOMPARE(lines, QString(QStringLiteral("The SolutionSet has 2 entries.<pre>[ 0] 45.00000000") + QChar(0xB0)
                            + QStringLiteral(",  -75.00000000") + QChar(0xB0) + QStringLiteral(", 100.000m \n\r[ 1] 45.00000000")
                            + QChar(0xB0) + QStringLiteral(",  -75.00000000") + QChar(0xB0)
                            + QStringLiteral(", 100.010m \n\r</pre>")));
    const QString table = set.toHtmlTable(true);
    QVERIFY(table.startsWith(QLatin1String("The SolutionSet has 2 entries.\n\r<table id=btbl><tr><th")));
    QVERIFY(table.contains(QLatin1String("<tr><td align='center' valign='center'>&nbsp; 1&nbsp;</td><td "
                                         "align='center' valign='center'>45.00000000 &deg;</td>")));
    QVERIFY(table.contains(QLatin1String("100.010 m;</td>")));
    // The second fix is 0.01 m higher than the first, which shows as 1.000 cm in the last column.
    QVERIFY(table.contains(QLatin1String(">1.000 cm</td></tr>\n\r")));
    QVERIFY(table.endsWith(QLatin1String("</table>\n\r")));
}

void TestSolutionStore::clearKeepsColumns()
{
    SolutionSet set;
    set.setup(&m_console, &m_mountPt, false, 900);
    set.addSolution(fixAt(kLat, kLon, kHt), 5);
    set.clear();
    QVERIFY(set.isEmpty());
    QCOMPARE(set.count(), 0);
    // The next fix is a new reference.
    set.addSolution(fixAt(kLat + 1, kLon, kHt), 5);
    double n, e, u;
    set.getLastOffsets(&n, &e, &u);
    // With the old reference still in place this would be about 111 km, since the fix lies a whole
    // degree further north.
    QCOMPARE(n, 0.0);
    double lat, lon, ht;
    set.getReference(&lat, &lon, &ht);
    QVERIFY(qAbs(lat - (kLat + 1)) < 1e-9);
}

#include "common/testmain.h"
// The class with Q_OBJECT is defined in a .cpp file, so its generated .moc has to be included
// after it.
VESK_TEST_GUILESS_MAIN(TestSolutionStore)
#include "tst_solution_store.moc"
