// The long-term run-count store: averages, the cascade of sets, run records,
// its file (exact format, reload, cut lines, failed writes), on a manual clock
// in a temporary data folder.
#include "common/testkit.h"

#include "datafiles/runcounts.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"

#include <QRegularExpression>

namespace {
// Fixed in UTC, so record times and the golden file don't depend on the machine's time zone.
const QDateTime kStart(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

// A ramp: count i is base + i, so neighbouring counts differ and a value stored under the wrong
// index shows up.
std::array<quint32, 100> values(quint32 base)
{
    std::array<quint32, 100> v {};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = base + quint32(i);
    return v;
}

// The sets hold unused slots too. A period of zero marks a slot as empty, so records are counted
// by period and not by the vector's size.
int nonEmpty(const RunCounts &rc, int type)
{
    int n = 0;
    for (const RunCountRecord &r : *rc.dataSet(type))
        n += r.periodSecs != 0 ? 1 : 0;
    return n;
}

// The newest position is derived from the oldest one, so the two index calls go together. An empty
// slot there gives nullptr. Otherwise the result points into the store's own set, so read it
// before adding more samples.
const RunCountRecord *newest(const RunCounts &rc, int type)
{
    const QVector<RunCountRecord> *set = rc.dataSet(type);
    const int i = RunCounts::newestIndex(set, RunCounts::oldestIndex(set));
    return set->at(i).periodSecs ? &set->at(i) : nullptr;
}

bool consoleHas(Console &console, const QString &text, int level)
{
    for (const ConsoleEntry &e : console.snapshot())
        if (e.text.contains(text) && e.level == level)
            return true;
    return false;
}
} // namespace

// The tests share one data folder, one file path and one clock, but each builds its own store.
// What one test could pass to the next is the file, which is removed before each test function and
// data row.
class TestRunCounts : public QObject
{
    Q_OBJECT
    QTemporaryDir m_data;
    QString m_file;
    // Not reset between tests. The one test that advances it compares against a file write made
    // just before, so the starting value doesn't matter.
    ManualClock m_clock;

    void reset() { QFile::remove(m_file); }

private slots:
    // The folder must be established before the file path is asked for. If a check fails here, Qt
    // Test runs none of the test functions.
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        QVERIFY(DataFolder::establish(m_data.path()));
        m_file = DataFolder::filePath(QStringLiteral("RunCounts.dat"));
    }
    // Without this, init() of the next store would reload the records left by the previous test
    // and upset its counts.
    void init() { reset(); }

    void fifthSampleMakesFiveMinuteMean()
    {
        Console console;
        RunCounts rc(nullptr, &m_clock);
        const auto v = values(1);
        QVERIFY(!rc.Add(v.data(), 100, 60, kStart, false, 0)); // before init
        rc.init(false, &console, true);
        QCOMPARE(rc.reloadedCount(), 0);
        // Index 1: 10..14 (mean 12); index 2 near 2^32 so a 32-bit sum would wrap;
        // index 3: 1,1,1,0,0 (0.6 rounds up).
        const quint32 big = 0xFFFFFFF0u;
        for (int k = 0; k < 5; ++k) {
            auto s = values(0);
            s[1] = 10 + quint32(k);
            // The means are taken over five samples: here five times big plus 0+1+2+3+4 = 10,
            // divided by 5, gives big + 2, although the sum needs more than 32 bits.
            s[2] = big + quint32(k);
            s[3] = k < 3 ? 1 : 0;
            // The mean of 7000..7004 would be 7002, so the 7004 expected below shows that count 0
            // is copied and not averaged.
            s[0] = 7000 + quint32(k);
            QVERIFY(rc.Add(s.data(), 100, 60, kStart.addSecs(60 * k), false, 0));
            // Samples k = 0 to 3 build no five-minute record; k = 4 does so within the same Add
            // call.
            QCOMPARE(nonEmpty(rc, RunCounts::FiveMin), k == 4 ? 1 : 0);
        }
        // The first sample after a start goes to position 1.
        QCOMPARE(rc.dataSet(RunCounts::OneMin)->at(0).periodSecs, 0u);
        QCOMPARE(rc.dataSet(RunCounts::OneMin)->at(1).time, kStart.toSecsSinceEpoch());
        QCOMPARE(RunCounts::oldestIndex(rc.dataSet(RunCounts::OneMin)), 0);
        const RunCountRecord &r = rc.dataSet(RunCounts::FiveMin)->at(1);
        QCOMPARE(r.periodSecs, 300u);
        // A mean record carries the time of its last sample, 240 s after the start, not the start
        // of its period.
        QCOMPARE(r.time, kStart.addSecs(240).toSecsSinceEpoch());
        QCOMPARE(r.counts[1], 12u);
        QCOMPARE(r.counts[2], big + 2);
        QCOMPARE(r.counts[3], 1u);
        QCOMPARE(r.counts[0], 7004u); // counts 0 and 99 are the newest sample's
        // The samples pass 99 at this index, but the store puts its own sample number there,
        // counted from 0, so the fifth sample gives 4.
        QCOMPARE(r.counts[99], 4u);
    }

    void gapLeavesOlderSamplesOut()
    {
        Console console;
        RunCounts rc(nullptr, &m_clock);
        rc.init(false, &console, true);
        // A stopped program: two samples ten minutes before the last three.
        const int offsets[] = {0, 60, 600, 660, 720};
        for (int k = 0; k < 5; ++k) {
            auto s = values(0);
            s[5] = k < 2 ? 1000 : 10;
            rc.Add(s.data(), 100, 60, kStart.addSecs(offsets[k]), false, 0);
        }
        const RunCountRecord *r = newest(rc, RunCounts::FiveMin);
        QVERIFY(r);
        QCOMPARE(r->periodSecs, 180u);
        QCOMPARE(r->counts[5], 10u);
    }

    void aWeekOfSamplesCascades()
    {
        Console console;
        RunCounts rc(nullptr, &m_clock);
        rc.init(false, &console, true);
        // 10080 one-minute samples. Each level divides the count of the one below: 10080 / 5 =
        // 2016, / 3 = 672, / 4 = 168, / 4 = 42, / 3 = 14, / 2 = 7, / 7 = 1.
        const int week = 7 * 24 * 60;
        for (int k = 0; k < week; ++k) {
            const auto s = values(quint32(k % 7));
            QVERIFY(rc.Add(s.data(), 100, 60, kStart.addSecs(60LL * k), false, 0));
        }
        struct
        {
            // The field lines counts the records built, as seen in the pending text; capped counts
            // those still held in the set. They differ where a set overflows: 2016 five-minute
            // records are built and the newest 288 stay.
            int type, lines, capped;
            quint32 period;
        } expect[] = {{RunCounts::OneMin, week, 240, 60},         {RunCounts::FiveMin, 2016, 288, 300},
                      {RunCounts::FifteenMin, 672, 288, 900},    {RunCounts::OneHour, 168, 168, 3600},
                      {RunCounts::FourHour, 42, 42, 14400},      {RunCounts::TwelveHour, 14, 14, 43200},
                      {RunCounts::OneDay, 7, 7, 86400},          {RunCounts::OneWeek, 1, 1, 604800}};
        // Nothing is written to disk in this test, so the pending text still holds a line for each
        // record built, including those the sets have dropped.
        const QString pending = rc.pendingText();
        for (const auto &e : expect) {
            const QString name = RunCounts::setName(e.type);
            // A set name counts only at the start of a line, which is after a CR or at the very
            // start of the text. The comma keeps a name from matching a longer one.
            QCOMPARE(pending.count(QLatin1Char('\r') + name + QLatin1Char(',')) + (pending.startsWith(name + ',') ? 1 : 0),
                     e.lines);
            QCOMPARE(nonEmpty(rc, e.type), e.capped);
            QCOMPARE(newest(rc, e.type)->periodSecs, e.period);
        }
        // The last sample completed all seven levels at once: its lines end the text.
        const QStringList lines = pending.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
        // One line for the sample itself and seven for the means, in the order of the set types 0
        // to 7.
        const QStringList last = lines.mid(lines.size() - 8);
        for (int t = 0; t < 8; ++t)
            QVERIFY2(last.at(t).startsWith(RunCounts::setName(t) + ','), qPrintable(last.at(t).left(20)));
        QCOMPARE(nonEmpty(rc, RunCounts::OnOff), 0);
    }

    void runRecords_data()
    {
        // The number of samples added ahead of the one that carries the run record, so a row
        // covers before + 1 minutes.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("onOffRecords");
        QTest::addColumn<quint32>("fiveMinPeriod"); // 0: none built
        QTest::newRow("first sample of a run") << 0 << 0 << 0u;
        QTest::newRow("two minutes") << 1 << 1 << 0u;
        QTest::newRow("three minutes, early build") << 2 << 1 << 180u;
        QTest::newRow("four minutes, early build") << 3 << 1 << 240u;
        QTest::newRow("five minutes, regular build") << 4 << 1 << 300u;
    }
    void runRecords()
    {
        QFETCH(int, before);
        QFETCH(int, onOffRecords);
        QFETCH(quint32, fiveMinPeriod);
        Console console;
        RunCounts rc(nullptr, &m_clock);
        rc.init(false, &console, true);
        const auto s = values(3);
        for (int k = 0; k < before; ++k)
            rc.Add(s.data(), 100, 60, kStart.addSecs(60 * k), false, 0);
        // The final sample carries the run flag and the run's length, 4321 s. That length becomes
        // the record's period, whatever time the samples span.
        rc.Add(s.data(), 100, 60, kStart.addSecs(60 * before), true, 4321);
        QCOMPARE(nonEmpty(rc, RunCounts::OnOff), onOffRecords);
        // In the first row no run record exists and newest() returns nullptr, so the checks on it
        // must be skipped.
        if (onOffRecords) {
            const RunCountRecord *run = newest(rc, RunCounts::OnOff);
            QCOMPARE(run->periodSecs, 4321u);
            QCOMPARE(run->time, kStart.addSecs(60 * before).toSecsSinceEpoch());
            QCOMPARE(run->counts[99], quint32(before)); // the sample number
        }
        // A run record closes the five-minute mean early if there are at least three samples:
        // before = 2 gives 3 x 60 = 180 s, while before = 1 builds none.
        const RunCountRecord *five = newest(rc, RunCounts::FiveMin);
        QCOMPARE(five ? five->periodSecs : 0u, fiveMinPeriod);
    }

    void namesAndBounds()
    {
        RunCounts rc;
        QCOMPARE(rc.capacity(9), 0);
        QCOMPARE(rc.capacity(RunCounts::OnOff), 600);
        // An unknown type yields the same set as type 0 and not a null pointer, so callers can't
        // detect a bad type from the result; capacity() gives 0 for it.
        QCOMPARE(rc.dataSet(9), rc.dataSet(0));
        QCOMPARE(RunCounts::periodName(8), QString());
        QCOMPARE(RunCounts::periodLongName(8), QStringLiteral("s"));
        QCOMPARE(RunCounts::periodLongName(RunCounts::FourHour), QStringLiteral("4 hours"));
        QCOMPARE(RunCounts::periodLongName(RunCounts::OneDay), QStringLiteral("one day"));
        // 200 and -1 lie outside the 100 counts; the others are valid indexes that have no name.
        for (int i : {25, 43, 84, 99, 200, -1})
            QCOMPARE(RunCounts::counterName(i), QStringLiteral("Unknown Item"));
        // The trailing space belongs to the expected name.
        QCOMPARE(RunCounts::counterName(69), QStringLiteral("Push_Out, Inactive Stations "));
        QCOMPARE(RunCounts::counterName(93), QStringLiteral("Ave New Clients Per Minute"));
        QVERIFY(RunCounts::hasIntervalUnit(99));
        QVERIFY(RunCounts::hasIntervalUnit(3));
        QVERIFY(!RunCounts::hasIntervalUnit(93));
    }

    // The file as written after two samples and a run record, against a
    // fixture (the build line differs per build and is compared by its form).
    void fileFormatIsExact()
    {
        Console console;
        RunCounts rc(nullptr, &m_clock);
        rc.init(false, &console, true);
        std::array<quint32, 100> s {};
        s[1] = 5;
        s[26] = 2;
        rc.Add(s.data(), 100, 60, kStart, false, 0);
        s[1] = 6;
        // This gives two one-minute records and one run record of 125 s; two samples are too few
        // for an early five-minute mean.
        rc.Add(s.data(), 100, 60, kStart.addSecs(60), true, 125);
        QVERIFY(rc.writeFile());
        QVERIFY(rc.pendingText().isEmpty());
        QByteArray bytes = readAll(m_file);
        QVERIFY(!bytes.contains('\n'));
        const QRegularExpression build(QStringLiteral("## VESK: 3\\.19\\.00 released [A-Z][a-z]{2} \\d\\d \\d{4} at \\d\\d:\\d\\d:\\d\\d\r"));
        QString text = QString::fromLatin1(bytes);
        QVERIFY(build.match(text).hasMatch());
        // Done after the match is checked, since replacing a pattern that isn't found would
        // silently change nothing.
        text.replace(build, QStringLiteral("## VESK: BUILD\r"));
        const QByteArray golden = readAll(QStringLiteral(VESK_TEST_DATA "/runcounts-golden.dat"));
        QVERIFY(!golden.isEmpty());
        QCOMPARE(text.toLatin1(), golden);
        // Each record line holds the name, time, period and 100 counts.
        for (const QString &line : text.split(QLatin1Char('\r')))
            if (!line.startsWith(QLatin1String("##")) && !line.isEmpty())
                QCOMPARE(line.count(QLatin1Char(',')), 103);
    }

    void reload_data()
    {
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("CR") << QByteArray("\r");
        QTest::newRow("CR LF") << QByteArray("\r\n");
    }
    void reload()
    {
        QFETCH(QByteArray, eol);
        // The rows vary the line end: with CR LF, a reader that splits at CR meets a line feed
        // ahead of the next name.
        QByteArray file = "## Data Set: onOff, 600 entries may follow" + eol;
        // 700 run records, written out of order: the newest 600 stay.
        for (int k = 699; k >= 0; --k)
            file += "onOff," + QByteArray::number(kStart.toSecsSinceEpoch() + 1000LL * k) + ",100,"
                + QByteArray::number(k) + "," + eol;
        file += "oneMin,1700000000" + eol;                 // under three fields
        file += "unknown,1700000000,60,1," + eol;           // not a set
        file += "## oneMin,1700000000,60,1," + eol;         // a remark
        file += "oneMin,1700000060,60,1,2,3," + eol;        // three counts given
        file += "oneMin,1700000120,60,9,9,9,";              // cut short: no CR
        writeFile(m_file, file);
        Console console;
        RunCounts rc(nullptr, &m_clock);
        rc.init(false, &console, true);
        // 600 run records kept out of 700, plus the single valid one-minute line. Records dropped
        // for lack of room are not counted.
        QCOMPARE(rc.reloadedCount(), 601);
        QVERIFY(consoleHas(console, QStringLiteral("has reloaded <b>601</b> prior log records"), 6));
        QCOMPARE(nonEmpty(rc, RunCounts::OnOff), 600);
        // Counts 0 hold k, so the kept records run from 100 to 699, sorted by time with the oldest
        // at position 0.
        QCOMPARE(rc.dataSet(RunCounts::OnOff)->at(0).counts[0], 100u);
        QCOMPARE(newest(rc, RunCounts::OnOff)->counts[0], 699u);
        QCOMPARE(nonEmpty(rc, RunCounts::OneMin), 1);
        const RunCountRecord *m = newest(rc, RunCounts::OneMin);
        QCOMPARE(m->time, 1700000060LL);
        QCOMPARE(m->counts[2], 3u);
        QCOMPARE(m->counts[3], 0u);
        // The next sample goes after the newest reloaded one.
        const auto s = values(0);
        // Uses the time of the cut line. Had that line been loaded, it would already hold position
        // 1.
        rc.Add(s.data(), 100, 60, QDateTime::fromSecsSinceEpoch(1700000120, Qt::UTC), false, 0);
        QCOMPARE(rc.dataSet(RunCounts::OneMin)->at(1).time, 1700000120LL);
    }

    // Appended lines and a full rewrite reload as the same records.
    void appendThenReload()
    {
        Console console;
        {
            RunCounts rc(nullptr, &m_clock);
            rc.init(false, &console, true);
            const auto s = values(1);
            rc.Add(s.data(), 100, 60, kStart, false, 0);
            QVERIFY(rc.appendData()); // no file yet: written whole
            QVERIFY(QFile::exists(m_file));
            for (int k = 1; k < 5; ++k)
                rc.Add(s.data(), 100, 60, kStart.addSecs(60 * k), false, 0);
            QVERIFY(rc.appendData());
            QVERIFY(rc.pendingText().isEmpty());
            // So a false result can mean an idle call as well as a failed write.
            QVERIFY(!rc.appendData()); // nothing pending
        }
        RunCounts again(nullptr, &m_clock);
        again.init(false, &console, true);
        // Five samples and the five-minute mean that the fifth one completed. A line written twice
        // or lost would change the sum.
        QCOMPARE(again.reloadedCount(), 6);
        QCOMPARE(nonEmpty(again, RunCounts::OneMin), 5);
        QCOMPARE(nonEmpty(again, RunCounts::FiveMin), 1);
    }

    // A disk that fills up part-way: the old file stays whole, the failure
    // is reported and the records wait for the next write.
    void failedWritesKeepTheOldFile()
    {
        Console console;
        RunCounts rc(nullptr, &m_clock);
        rc.init(false, &console, true);
        const auto s = values(1);
        rc.Add(s.data(), 100, 60, kStart, false, 0);
        QVERIFY(rc.writeFile());
        const QByteArray before = readAll(m_file);
        m_clock.advanceMs(7200 * 1000);
        QCOMPARE(rc.secsSinceFileWrite(), 7200);
        for (int k = 1; k < 30; ++k)
            rc.Add(s.data(), 100, 60, kStart.addSecs(60 * k), false, 0);
        const QString pending = rc.pendingText();
        {
            // A record line has 103 commas alone, so 100 spare bytes can't take even one more
            // record and both kinds of write fail part-way.
            FileSizeCap cap(rlim_t(before.size() + 100));
            QVERIFY(!rc.writeFile());
            QCOMPARE(readAll(m_file), before);
            QVERIFY(!rc.appendData());
            QCOMPARE(readAll(m_file), before); // the cut append is taken back
        }
        // Compared after both failures: neither may drop or duplicate pending lines.
        QCOMPARE(rc.pendingText(), pending);
        QVERIFY(consoleHas(console, QStringLiteral("Unable to write the run count file"), 2));
        QVERIFY(consoleHas(console, QStringLiteral("Unable to write to run count file to append new data!"), 2));
        // A failed write must not restart the file's age; the clock hasn't moved since the check
        // above.
        QCOMPARE(rc.secsSinceFileWrite(), 7200);
        QVERIFY(rc.appendData());
        RunCounts again(nullptr, &m_clock);
        again.init(false, &console, true);
        // One record from the first write and 29 from the append made once the size cap is gone.
        QCOMPARE(nonEmpty(again, RunCounts::OneMin), 30);
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRunCounts)
#include "tst_runcounts.moc"
