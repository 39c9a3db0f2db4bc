// The processor load sampler on a fake proc folder and on the real one, and
// the small report helpers that live beside it.
#include "foundation/clock.h"
#include "foundation/cpuload.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// A proc folder of our own: "stat" with the machine's counters and
// "self/stat" with the process's.
class FakeProc
{
public:
    // The subfolder has to exist before setProcess() writes into it, since QFile creates files but
    // not folders.
    FakeProc()
    {
        QDir(m_dir.path()).mkdir(QStringLiteral("self"));
    }
    QString path() const { return m_dir.path(); }

    // user nice system idle iowait irq softirq steal guest guest_nice
    void setMachine(quint64 user, quint64 system, quint64 idle, quint64 iowait, quint64 guest = 0)
    {
        // The cpu0 line holds fixed numbers, so a sampler that read it instead of the total line
        // would see no ticks pass and miss the expected loads. A guest value must already be
        // contained in user, as the kernel counts it in both.
        write(QStringLiteral("stat"),
              QStringLiteral("cpu  %1 0 %2 %3 %4 0 0 0 %5 0\ncpu0 1 2 3 4 5 6 7 8 9 10\nintr 1\n")
                  .arg(user).arg(system).arg(idle).arg(iowait).arg(guest));
    }
    // utime and stime are fields 14 and 15 of the line. The name in field 2 holds two blanks, so
    // splitting at blanks from the start shifts the count by two, and its inner closing
    // parenthesis ends the name too early. Counted from the last closing parenthesis they are
    // fields 12 and 13.
    void setProcess(quint64 utime, quint64 stime)
    {
        // The command name may hold blanks and parentheses.
        write(QStringLiteral("self/stat"),
              QStringLiteral("4242 (vesk (test) x) S 1 4242 4242 0 -1 4194560 100 0 0 0 %1 %2 0 0 20 0 3 0 "
                             "12345 1000000 500 18446744073709551615\n")
                  .arg(utime).arg(stime));
    }
    void remove(const QString &name) { QFile::remove(m_dir.filePath(name)); }

private:
    // Replaces the whole file, so a call sets a new state of the counters. The QFile closes on
    // return, which flushes the text before a sampler reads it.
    void write(const QString &name, const QString &text)
    {
        QFile f(m_dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toLatin1());
    }
    // Removes the folder and its contents when the object goes, so a FakeProc has to outlive the
    // readings taken from its path.
    QTemporaryDir m_dir;
};

} // namespace

// A slot ending in _data fills the table for the slot of the same name. Three tests are named like
// the function they check, so their calls need the leading :: to get past the member.
class TestCpuLoad : public QObject
{
    Q_OBJECT

private slots:
    void systemLoadFromStatDeltas();
    void processShareOfMachine();
    void unreadableProcGivesZero();
    void realProcGivesPercentages();
    void percentColour_data();
    void percentColour();
    void sameRgbIgnoresAlpha();
    void mapZoomLevel_data();
    void mapZoomLevel();
    void spreadUnknownPosition();
};

void TestCpuLoad::systemLoadFromStatDeltas()
{
    FakeProc proc;
    proc.setMachine(100, 50, 800, 50);
    proc.setProcess(10, 5);
    // The counters must be written before the sampler is built, because the first reading is
    // expected to be the change since then. They start at 1000 ticks, 850 of them idle or waiting.
    CpuLoad load(proc.path());

    // 200 ticks more, 50 of them idle or waiting: 75 % busy.
    proc.setMachine(200, 100, 830, 70);
    QCOMPARE(load.systemLoad(), 75.0);
    // No tick passed: the last result again, not a division by zero.
    QCOMPARE(load.systemLoad(), 75.0);
    // Guest time is part of user time and must not count twice.
    proc.setMachine(300, 100, 930, 70, 100);
    // The total goes from 1200 to 1400 and idle plus iowait from 900 to 1000, so 100 of 200 ticks
    // were busy. Adding the guest column again would make it 200 of 300, about 66.7.
    QCOMPARE(load.systemLoad(), 50.0);
    proc.setMachine(300, 100, 1030, 70, 100);
    QCOMPARE(load.systemLoad(), 0.0);
}

void TestCpuLoad::processShareOfMachine()
{
    FakeProc proc;
    proc.setMachine(100, 50, 800, 50);
    proc.setProcess(10, 5);
    CpuLoad load(proc.path());

    proc.setMachine(200, 100, 830, 70); // 200 ticks for the machine
    proc.setProcess(22, 13);            // 20 of them ours
    // The process went from 10 + 5 to 22 + 13 ticks, and 20 of the machine's 200 are 10 %.
    QCOMPARE(load.processLoad(), 10.0);
    QCOMPARE(load.processLoad(), 10.0); // zero interval
    // The system reading keeps its own last sample.
    QCOMPARE(load.systemLoad(), 75.0);
    proc.setMachine(300, 100, 930, 70);
    proc.setProcess(22, 13);
    // The machine moved on by 200 ticks while the process stood still, so this zero is measured,
    // unlike the repeated value of an empty interval.
    QCOMPARE(load.processLoad(), 0.0);
}

void TestCpuLoad::unreadableProcGivesZero()
{
    FakeProc proc;
    proc.setMachine(100, 50, 800, 50);
    proc.setProcess(10, 5);
    CpuLoad load(proc.path());
    proc.setMachine(200, 100, 830, 70);
    proc.setProcess(30, 5);
    QCOMPARE(load.processLoad(), 10.0);

    proc.remove(QStringLiteral("self/stat"));
    // A missing file gives zero, not the 10.0 of the reading before, which an interval without
    // ticks would repeat.
    QCOMPARE(load.processLoad(), 0.0);
    proc.remove(QStringLiteral("stat"));
    QCOMPARE(load.systemLoad(), 0.0);

    CpuLoad nowhere(proc.path() + QStringLiteral("/missing"));
    QCOMPARE(nowhere.systemLoad(), 0.0);
    QCOMPARE(nowhere.processLoad(), 0.0);

    // Garbage where the counters should be.
    FakeProc broken;
    QFile f(broken.path() + QStringLiteral("/stat"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("cpu  a b c d\n");
    f.close();
    CpuLoad garbled(broken.path());
    QCOMPARE(garbled.systemLoad(), 0.0);
}

void TestCpuLoad::realProcGivesPercentages()
{
    cpuLoadInit();
    // Burn some processor time so both readings have ticks to compare.
    volatile double sink = 0;
    QElapsedTimer busy;
    busy.start();
    // The counters advance in ticks, commonly 10 ms long, so 120 ms spans about a dozen. The
    // volatile store keeps the compiler from dropping the work.
    while (busy.elapsed() < 120)
        sink = sink + std::sqrt(double(busy.nsecsElapsed()));
    const double machine = systemCpuLoad();
    const double ours = processCpuLoad();
    QVERIFY2(std::isfinite(machine) && machine >= 0.0 && machine <= 100.0, qPrintable(QString::number(machine)));
    QVERIFY2(std::isfinite(ours) && ours >= 0.0 && ours <= 100.0, qPrintable(QString::number(ours)));
}

void TestCpuLoad::percentColour_data()
{
    QTest::addColumn<float>("percent");
    QTest::addColumn<QString>("colour");
    // The rows stand on both sides of the limits 1, 90 and 98, and a value equal to a limit
    // already takes the colour of the higher band.
    QTest::newRow("0.5") << 0.5f << "blue";
    QTest::newRow("1") << 1.0f << "red";
    QTest::newRow("89.9") << 89.9f << "red";
    QTest::newRow("90") << 90.0f << "orange";
    QTest::newRow("97.99") << 97.99f << "YellowGreen";
    QTest::newRow("98") << 98.0f << "green";
    QTest::newRow("100") << 100.0f << "green";
    // NaN compares false with every number, so its colour depends on how the limits are tested.
    // This row pins it to that of the top band.
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << "green";
}

void TestCpuLoad::percentColour()
{
    QFETCH(float, percent);
    QTEST(::percentColour(percent), "colour");
}

void TestCpuLoad::sameRgbIgnoresAlpha()
{
    QVERIFY(sameRgb(QColor(10, 20, 30, 255), QColor(10, 20, 30, 0)));
    QVERIFY(!sameRgb(QColor(10, 20, 30), QColor(10, 20, 31)));
}

void TestCpuLoad::mapZoomLevel_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("extent");
    QTest::addColumn<bool>("ladder");
    QTest::addColumn<int>("level");
    // Both coordinates at zero mean no position, which gives level 1 however small the extent. The
    // last row shows that a single zero coordinate still counts as a position.
    QTest::newRow("no position") << 0.0 << 0.0 << 0.001 << false << 1;
    QTest::newRow("zero extent") << 47.0 << 8.0 << 0.0 << false << 22;
    QTest::newRow("0.01 B") << 47.0 << 8.0 << 0.01 << false << 21;
    // 1.15 times this extent is just above 0.01, and the added 1e-9 keeps rounding from pushing it
    // below.
    QTest::newRow("0.01 A") << 47.0 << 8.0 << 0.01 / 1.15 + 1e-9 << true << 21;
    // The result is 19 and not the 22 of a zero extent, so a negative extent must not be clamped
    // to zero.
    QTest::newRow("negative") << 47.0 << 8.0 << -0.15 << false << 19;
    QTest::newRow("scaled 0.9") << 47.0 << 8.0 << 0.9 << true << 14;
    QTest::newRow("B has no 6") << 47.0 << 8.0 << 2200.0 << false << 5;
    QTest::newRow("A has 6") << 47.0 << 8.0 << 1000.0 << true << 6;
    QTest::newRow("beyond") << 47.0 << 8.0 << 10000.0 << false << 1;
    QTest::newRow("lon only") << 0.0 << 8.0 << 5.0 << false << 14;
}

void TestCpuLoad::mapZoomLevel()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, extent);
    QFETCH(bool, ladder);
    QTEST(::mapZoomLevel(lat, lon, extent, ladder), "level");
}

// Marker 0 stays put. Markers 1 and 2 go to the angle n * 1.2566, about a fifth of a turn in
// radians, at the distance n * 0.05. From 0, 0 marker 1 lands near latitude 0.0476 and longitude
// 0.0155.
void TestCpuLoad::spreadUnknownPosition()
{
    double lat = 0.0;
    double lon = 0.0;
    ::spreadUnknownPosition(&lat, &lon, 0);
    QCOMPARE(lat, 0.0);
    QCOMPARE(lon, 0.0);
    ::spreadUnknownPosition(&lat, &lon, 1);
    QVERIFY(qAbs(lat - std::sin(1.2566) * 0.05) < 1e-12);
    QVERIFY(qAbs(lon - std::cos(1.2566) * 0.05) < 1e-12);
    // Without this reset marker 2 would start from where marker 1 was moved to, and the offsets
    // below are measured from 0, 0.
    lat = lon = 0.0;
    ::spreadUnknownPosition(&lat, &lon, 2);
    QVERIFY(qAbs(lat - std::sin(2 * 1.2566) * 0.1) < 1e-12);
    QVERIFY(qAbs(std::hypot(lat, lon) - 0.1) < 1e-12);

    // A new round starts over at marker 0.
    lat = lon = 0.0;
    ::spreadUnknownPosition(&lat, &lon, 0);
    ::spreadUnknownPosition(&lat, &lon, 1);
    // The distance is 0.05 again, so nothing of the earlier marker 2 may carry over. The call
    // after this has no check of its own and passes by returning.
    QVERIFY(qAbs(lat - std::sin(1.2566) * 0.05) < 1e-12);
    ::spreadUnknownPosition(nullptr, &lon, 3); // nothing to move
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestCpuLoad)
#include "tst_cpuload.moc"
