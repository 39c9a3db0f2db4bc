// The run-time record, its history and the cadence of its rewrites.
#include "services/runtimerecords.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Turns usage counters into one line of text, files such lines in a bounded history, and checks
// what is loaded from and saved to a settings file, as well as when the next rewrite is due. A
// record passes through these steps in order: reportUsage() builds it, refresh() stores it during
// the run, and fileRecord() with save() moves it into the history at the end. A record still
// stored at the next load() means that the run never got that far. load() comes before refresh()
// and save(), since the start count and lifetime totals it reads are what save() builds on. The
// schedule is handed its times as numbers, so no test waits.
class TestRunTimeRecords : public QObject
{
    Q_OBJECT
private slots:
    void record_data();
    void record();
    void historyBound_data();
    void historyBound();
    void loadFilesUnsavedRecord_data();
    void loadFilesUnsavedRecord();
    void saveAndRefresh();
    void schedule();
};

void TestRunTimeRecords::record_data()
{
    QTest::addColumn<UsageCounters>("c");
    QTest::addColumn<QString>("expected");

    UsageCounters idle;
    // With all counters at their defaults every field is still written, so the number of fields
    // does not depend on the values. The D near the end stands where a running listener 0 gives U.
    QTest::newRow("idle") << idle << QStringLiteral("2#0^0^0/0^0/0^0^0^0^ND000000");

    UsageCounters busy;
    busy.runClockMs = 1234567; // 123 units of 10 s
    busy.startCount = 42;
    busy.clients = 3;
    // Above the 32-bit range, so a counter narrowed to 32 bits would show a wrong number.
    busy.connections = 9000000000LL;
    busy.bannedListSize = 5;
    busy.banCount = 6;
    busy.slotsInUse = 25;
    busy.bytesReceived = 10ULL * 1024 * 1024 * 1024 * 1024 + 1023; // kB rounded down
    busy.bytesSent = 2047;
    busy.listener0Up = true;
    // The last six characters are one per slot kind: 0, 7, 12, 9, 10 and 1 become "07+9+1". A
    // count above 9 becomes "+", which keeps the field at a fixed width.
    busy.serialSlots = 0;
    busy.relaySlots = 7;
    busy.pushInSlots = 12;
    busy.pushOutSlots = 9;
    busy.nearSlots = 10;
    busy.rawTcpSlots = 1;
    QTest::newRow("busy") << busy
                          << QStringLiteral("2#123^42^3/9000000000^5/6^25^10737418240^1^NU07+9+1");
}

void TestRunTimeRecords::record()
{
    QFETCH(UsageCounters, c);
    QFETCH(QString, expected);
    QCOMPARE(RunTimeRecords::reportUsage(c), expected);
}

void TestRunTimeRecords::historyBound_data()
{
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("expected");

    // A full history: r1 to r13. Adding r14 must drop r1 and leave r2 to r14, again 13 records.
    QStringList thirteen;
    for (int i = 1; i <= 13; ++i)
        thirteen << QStringLiteral("r%1").arg(i);
    QTest::newRow("empty history") << QString() << QStringLiteral("A") << QStringLiteral("A");
    QTest::newRow("appends with comma") << QStringLiteral("x,y") << QStringLiteral("z") << QStringLiteral("x,y,z");
    QTest::newRow("13 records, oldest dropped")
        << thirteen.join(QLatin1Char(',')) << QStringLiteral("r14")
        << QStringList(thirteen.mid(1) << QStringLiteral("r14")).join(QLatin1Char(','));

    // 700 characters after appending: the last 466 remain, a partial record
    // at the front included, before the comma rule.
    const QString longRecord(99, QLatin1Char('a'));
    QStringList six;
    for (int i = 0; i < 6; ++i)
        six << longRecord;
    const QString before = six.join(QLatin1Char(',')); // 599 characters
    const QString record(100, QLatin1Char('b'));       // 599 + 1 + 100 = 700
    // What remains is 65 characters of a cut record, three whole old ones and the new one with
    // their commas: 65 + 1 + 3 * 100 + 100 = 466. That is five pieces, so the limit of 13 removes
    // nothing more.
    const QString after = (before + QLatin1Char(',') + record).right(466);
    QTest::newRow("700 cut to 466") << before << record << after;
}

void TestRunTimeRecords::historyBound()
{
    QFETCH(QString, history);
    QFETCH(QString, record);
    QFETCH(QString, expected);
    RunTimeRecords r;
    r.runTimeHistory = history;
    // A leftover value, to show that filing a record also clears the current one.
    r.runTimeRecord = QStringLiteral("stale");
    r.fileRecord(record);
    QCOMPARE(r.runTimeHistory, expected);
    QVERIFY(r.runTimeRecord.isEmpty());
    // 12 commas separate 13 records, the most the history may hold.
    QVERIFY(r.runTimeHistory.count(QLatin1Char(',')) <= 12);
    if (QByteArray(QTest::currentDataTag()) == "700 cut to 466")
        QCOMPARE(r.runTimeHistory.size(), 466);
}

void TestRunTimeRecords::loadFilesUnsavedRecord_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("sets");
    QTest::addColumn<quint32>("startCount");
    QTest::addColumn<QString>("history");

    QTest::newRow("first start") << QString() << QString() << QString() << 1u << QString();
    QTest::newRow("closed normally") << QStringLiteral("4") << QString() << QStringLiteral("a,b") << 5u
                                     << QStringLiteral("a,b");
    // A record still present at load gets a "c" in front and joins the history. With an empty
    // history, as in the next row, no comma is put before it.
    QTest::newRow("killed after refresh") << QStringLiteral("4") << QStringLiteral("2#9^4")
                                          << QStringLiteral("a,b") << 5u << QStringLiteral("a,b,c2#9^4");
    QTest::newRow("killed, empty history") << QStringLiteral("0") << QStringLiteral("2#1^1") << QString() << 1u
                                           << QStringLiteral("c2#1^1");
}

void TestRunTimeRecords::loadFilesUnsavedRecord()
{
    QFETCH(QString, count);
    QFETCH(QString, data);
    QFETCH(QString, sets);
    QFETCH(quint32, startCount);
    QFETCH(QString, history);

    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("t.ini")), QSettings::IniFormat);
    // An empty column leaves the key out of the file, so load() meets a missing key as on a first
    // start; the start count then goes from 0 to 1.
    if (!count.isEmpty())
        s.setValue(QStringLiteral("Misc/veskStartCount"), count);
    if (!data.isEmpty())
        s.setValue(QStringLiteral("Misc/lastRunTimeData"), data);
    if (!sets.isEmpty())
        s.setValue(QStringLiteral("Misc/lastRunTimeSets"), sets);
    RunTimeRecords r;
    r.load(&s);
    QCOMPARE(r.startCount, startCount);
    QCOMPARE(r.runTimeHistory, history);
    QCOMPARE(r.lifetimeConnections, quint64(0));
}

void TestRunTimeRecords::saveAndRefresh()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.ini"));
    {
        QSettings s(file, QSettings::IniFormat);
        // Stored as text close to the top of the unsigned 64-bit range, where a signed number
        // would fail.
        s.setValue(QStringLiteral("Misc/ltimeIn"), QStringLiteral("18446744073709551000"));
        s.setValue(QStringLiteral("Misc/ltimeClnt"), 5);
    }
    QSettings s(file, QSettings::IniFormat);
    RunTimeRecords r;
    r.load(&s);
    QCOMPARE(r.lifetimeBytesIn, Q_UINT64_C(18446744073709551000));

    QVERIFY(r.refresh(&s, QStringLiteral("2#1^1^0/0^0/0^0^0^0^ND000000")));
    QSettings disk(file, QSettings::IniFormat);
    QCOMPARE(disk.value(QStringLiteral("Misc/lastRunTimeData")).toString(),
             QStringLiteral("2#1^1^0/0^0/0^0^0^0^ND000000"));

    // Two saves in a row: two records filed, the record stored empty.
    for (int i = 0; i < 2; ++i) {
        r.fileRecord(QStringLiteral("rec%1").arg(i));
        // Each save writes the loaded total plus this run's figures, so saving twice does not
        // count them twice: 5 + 7 stays 12, and the bytes received grow by 500 once, not by 1000.
        r.save(&s, 7, 500, 9);
    }
    s.sync();
    QSettings after(file, QSettings::IniFormat);
    // Empty after a normal save, so the next load() does not take the run for a killed one. The
    // refreshed record is not in the history either; only the two filed ones are.
    QCOMPARE(after.value(QStringLiteral("Misc/lastRunTimeData")).toString(), QString());
    QCOMPARE(after.value(QStringLiteral("Misc/lastRunTimeSets")).toString(), QStringLiteral("rec0,rec1"));
    QCOMPARE(after.value(QStringLiteral("Misc/veskStartCount")).toString(), QStringLiteral("1"));
    QCOMPARE(after.value(QStringLiteral("Misc/ltimeClnt")).toULongLong(), quint64(12));
    QCOMPARE(after.value(QStringLiteral("Misc/ltimeIn")).toULongLong(), Q_UINT64_C(18446744073709551500));
    QCOMPARE(after.value(QStringLiteral("Misc/ltimeOut")).toULongLong(), quint64(9));
}

void TestRunTimeRecords::schedule()
{
    // Ticks every 5 s for 20 minutes: a record at the first tick, then every
    // 100 s below 300 s of run time, then every 300 s; a restart makes the
    // next tick due at once.
    RunTimeSchedule s;
    QList<qint64> due;
    for (qint64 t = 5000; t <= 1200000; t += 5000) {
        if (s.takeDue(t))
            due << t;
    }
    // A tick must be later than the due time, not equal to it. After 5000 the next due time is
    // 105000, so the tick at 110000 takes it. At 320000 the run is past 300 s, the step becomes
    // 300000, and 620000 is taken at 625000.
    QCOMPARE(due, (QList<qint64>{5000, 110000, 215000, 320000, 625000, 930000}));
    s.restart();
    // Without the restart the next due time would be 1230000, and this tick would be refused. It
    // is taken, and the next due time is 1205000 + 300000.
    QVERIFY(s.takeDue(1205000));
    QCOMPARE(s.nextDueMs(), qint64(1505000));
    QVERIFY(!s.takeDue(1210000));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRunTimeRecords)
#include "tst_runtimerecords.moc"
