// Time-rolled log files: names per rate code, opening on the first write,
// roll-over only at a write that asks for it, and failures reported as -1.
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafilelist.h"
#include "foundation/datafolder.h"
#include "foundation/timelogfile.h"

#include "common/testkit.h"
#include <QtTest>

#include <sys/stat.h>

namespace {
// Looks for one entry that has both the wanted level and the wanted beginning. Matching the start
// is enough because some messages run on past the part the tests give.
bool hasEntry(const Console &c, const QString &start, int level)
{
    // The snapshot is held in a local so that both iterators below come from the same list.
    const QVector<ConsoleEntry> all = c.snapshot();
    return std::any_of(all.cbegin(), all.cend(), [&](const ConsoleEntry &e) {
        return e.text.startsWith(start) && e.level == level;
    });
}
} // namespace

// Qt Test calls initTestCase once, and init and cleanup around each test function and each row of
// its table. Every row therefore starts with an empty folder and the clock back at the same
// moment, while the home folder and the settings are shared by the whole run.
class TestTimeLogFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void namesFilesByRate_data();
    void namesFilesByRate();
    void rateNames();
    void opensOnFirstWriteAndReopens();
    void rollsOverOnlyWhenAsked();
    void masksSecretsFieldByField();
    void filesAreOwnerOnly_data();
    void filesAreOwnerOnly();
    void reportsFailedWrites();
    void writesDebugTimeStamps();
    void copiesRawFilesForRinex_data();
    void copiesRawFilesForRinex();

private:
    // A path with the start of a file name, not a folder: naming appends the time part and the
    // extension, as in Log_250307_12.csv.
    QString prefix() const { return m_dir->filePath(QStringLiteral("Log")); }

    QTemporaryDir m_home;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<ManualClock> m_clock;
};

void TestTimeLogFile::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The environment must point into the temporary home before the data folder and the settings
    // are first used, so that paths looked up through these variables land there and not in the
    // real home of whoever runs the tests.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_home.path() + "/vesk"));
    // The later tests use this pointer without checking it, so a null one has to stop the run
    // here.
    QVERIFY(AppSettings::instance());
}

void TestTimeLogFile::init()
{
    // Replacing the pointer deletes the previous QTemporaryDir, which removes its folder with all
    // files left by the last row.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Friday 7 March 2025, 14:37:52 UTC. The file names and time stamps expected below are worked
    // out from this moment.
    m_clock.reset(new ManualClock(QDateTime(QDate(2025, 3, 7), QTime(14, 37, 52), Qt::UTC)));
    Clock::setInstance(m_clock.data());
}

void TestTimeLogFile::cleanup()
{
    // Clock would otherwise keep pointing at the manual clock, which the next init or the end of
    // the test object deletes.
    Clock::setInstance(nullptr);
    // The settings object outlives each test, so a stamp switch left on would add lines to the
    // files of later tests.
    AppSettings::instance()->setLog("addDebugTimeStamps", false);
}

void TestTimeLogFile::namesFilesByRate_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("name");
    const QDateTime friday(QDate(2025, 3, 7), QTime(14, 37, 52), Qt::UTC);
    const QDateTime newYear2027(QDate(2027, 1, 1), QTime(9, 0), Qt::UTC);
    QTest::newRow("0 minute") << 0 << friday << "P_250307_1437.dat";
    // The minute is rounded down to the start of its period: 37 gives 35 for five minutes and 30
    // for ten, fifteen and thirty.
    QTest::newRow("1 five minutes") << 1 << friday << "P_250307_1435.dat";
    QTest::newRow("2 ten minutes") << 2 << friday << "P_250307_1430.dat";
    QTest::newRow("3 quarter hour") << 3 << friday << "P_250307_1430.dat";
    QTest::newRow("4 half hour") << 4 << friday << "P_250307_1430.dat";
    QTest::newRow("5 hour") << 5 << friday << "P_250307_14.dat";
    QTest::newRow("6 two hours") << 6 << friday << "P_250307_14.dat";
    // Hours are rounded down in the same way, counted from midnight: 14 falls in the period
    // starting at 12 for both four and twelve hours, and 11:59:59 still belongs to 00.
    QTest::newRow("7 four hours") << 7 << friday << "P_250307_12.dat";
    QTest::newRow("8 twelve hours") << 8 << friday << "P_250307_12.dat";
    QTest::newRow("8 before noon") << 8 << QDateTime(QDate(2025, 3, 7), QTime(11, 59, 59), Qt::UTC) << "P_250307_00.dat";
    QTest::newRow("9 day") << 9 << friday << "P_250307.dat";
    // The week in the name is one less than the ISO week: 7 March 2025 lies in week 10 and gives
    // 09.
    QTest::newRow("10 week") << 10 << friday << "P_25_09.dat";
    // The year goes with the ISO week, not the calendar: 1 January 2027 is in week 53 of 2026,
    // hence 26_52. Likewise 30 December 2024 is in week 1 of 2025 and gives 25_00.
    QTest::newRow("10 week 53 of 2026") << 10 << newYear2027 << "P_26_52.dat";
    QTest::newRow("14 week 1 of 2025") << 14 << QDateTime(QDate(2024, 12, 30), QTime(0, 0), Qt::UTC) << "P_25_00.dat";
    QTest::newRow("11 month") << 11 << friday << "P_2503.dat";
    // January and February have 31 + 28 days in 2025, so 7 March is day 66, padded to three
    // digits.
    QTest::newRow("12 day of year") << 12 << friday << "P_25_066.dat";
    QTest::newRow("12 new year") << 12 << newYear2027 << "P_27_001.dat";
    // Here the ISO week is used without the subtraction, followed by the weekday with Monday as 1,
    // so Friday is 5. The year is the calendar one: 1 January 2027 gives 27 together with week 53.
    QTest::newRow("13 week and day") << 13 << friday << "P_25_10_5.dat";
    QTest::newRow("13 new year") << 13 << newYear2027 << "P_27_53_5.dat";
    // Rates outside 0 to 14 are named by the full date and time down to the second.
    QTest::newRow("above 14") << 15 << friday << "P_20250307_143752.dat";
    QTest::newRow("below 0") << -2 << friday << "P_20250307_143752.dat";
}

void TestTimeLogFile::namesFilesByRate()
{
    QFETCH(int, rate);
    QFETCH(QDateTime, at);
    QFETCH(QString, name);
    // The name is checked twice: from the static function with an explicit time, and from an
    // object that takes the time from the clock. Both must agree.
    QCOMPARE(TimeLogFile::fileNameFor("P", "dat", rate, true, at), name);
    m_clock->setWallClock(at);
    TimeLogFile f;
    f.setNaming("P", "dat", true, rate);
    QCOMPARE(f.fileNameForNow(), name);
    // Swapping the leading P in the expected name shows that another prefix leaves the time part
    // and the extension alone.
    QCOMPARE(f.fileNameForPrefix("Q"), QString(name).replace(0, 1, "Q"));
}

void TestTimeLogFile::rateNames()
{
    TimeLogFile f;
    f.setNaming("P", "csv", true, -1);
    // Rate -1 is turned into 9, one file a day. This is not so for every negative rate: -2 in the
    // naming table keeps its full time stamp.
    QCOMPARE(f.rate(), 9);
    QCOMPARE(f.rateName(), QStringLiteral("24 Hours"));
    f.setNaming("P", "csv", true, 8);
    QCOMPARE(f.rateName(), QStringLiteral("12 Hours"));
    f.setNaming("P", "csv", true, 10);
    QCOMPARE(f.rateName(), QStringLiteral("One Week"));
    f.setNaming("P", "csv", true, 20);
    // A rate without a name is kept and reported as not known, rather than raising an error.
    QCOMPARE(f.rateName(), QStringLiteral("NotKnown"));
}

void TestTimeLogFile::opensOnFirstWriteAndReopens()
{
    Console console;
    const QString name = prefix() + QStringLiteral("_250307_12.csv");
    {
        TimeLogFile f;
        f.setNaming(prefix(), "csv", true, 8);
        QCOMPARE(f.writeToLog("lost", false), qint64(-1)); // no console: inert
        QVERIFY(!QFile::exists(name));
        // From here on the object has a console, and the same write call that returned -1 above
        // opens the file.
        f.setOwner(&console, "LOG", "TAG", true);
        QCOMPARE(f.currentFileName(), QStringLiteral("None"));
        // The return value counts the bytes written, here three letters and the line end. The file
        // is opened as part of this first write.
        QCOMPARE(f.writeToLog("one\r\n", false), qint64(5));
        QCOMPARE(f.currentFileName(), name);
        QVERIFY(hasEntry(console, QStringLiteral("&nbsp;&nbsp;Log file: <b>%1</b> opened.").arg(name), 6));
        f.closeFile(false);
        QCOMPARE(f.currentFileName(), QStringLiteral("None"));
        QVERIFY(hasEntry(console, QStringLiteral("&nbsp;&nbsp;Log file: %1 closed, 5 Bytes").arg(name), 6));
        f.closeFile(false); // closing a closed file changes nothing
    }
    // A closed file is listed as complete; written again (a restart within
    // its period), it is not, until it is closed again.
    const QString path = QFileInfo(name).absoluteFilePath();
    // Reads the list file afresh on each call, since its content changes between the checks. The
    // list is keyed by absolute path, and -1 means that the file is not in it.
    auto listed = [&]() {
        return DataFileList(DataFileList::listFileIn(DataFolder::filePath(QStringLiteral("data/"))), nullptr, QString(),
                            QString(), false)
            .entries()
            .value(path, -1);
    };
    QCOMPARE(listed(), int(TimeLogFile::eCompleted));
    {
        TimeLogFile again;
        again.setOwner(&console, "LOG", "TAG", false);
        again.setNaming(prefix(), "csv", true, 8);
        QCOMPARE(again.writeToLog("two\r\n", true), qint64(5));
        // Reopening appends, so the earlier line is still there. The size in the message below is
        // 5 because it was taken before the second line was added.
        QCOMPARE(readAll(name), QByteArray("one\r\ntwo\r\n"));
        QVERIFY(hasEntry(console, QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;Re-Opening log file:&nbsp; <b>Log_250307_12.csv</b>, is 5 Bytes"), 6));
        QCOMPARE(listed(), -1);
    }
    // Nothing closed the second object explicitly: leaving the block destroyed it, and that alone
    // must close the file and list it again.
    QCOMPARE(listed(), int(TimeLogFile::eCompleted));
}

void TestTimeLogFile::rollsOverOnlyWhenAsked()
{
    Console console;
    TimeLogFile f;
    f.setOwner(&console, "LOG", "TAG", false);
    f.setNaming(prefix(), "csv", false, 8);
    // The flag starts with the opposite of the expected answer, so the test can tell a value that
    // was written from one that was left alone.
    bool rolled = true;
    QVERIFY(f.writeToLog("a", true, &rolled) == 1);
    QVERIFY(!rolled); // the first open is no roll-over

    // Twelve hours on it is 02:37:52 on 8 March, so the period for rate 8 is now the one starting
    // at 00.
    m_clock->advanceMs(12LL * 3600 * 1000); // next twelve-hour period
    rolled = true;
    // The second argument asks for the roll-over check. With false the line goes into the old file
    // although its period is over, and the flag is not touched.
    QVERIFY(f.writeToLog("b", false, &rolled) == 1);
    QVERIFY(rolled); // untouched without the check
    QCOMPARE(f.currentFileName(), prefix() + QStringLiteral("_250307_12.csv"));

    rolled = false;
    // The check comes before the write, so "c" is the first byte of the new file and the old one
    // ends with "ab".
    QVERIFY(f.writeToLog("c", true, &rolled) == 1);
    QVERIFY(rolled);
    QCOMPARE(f.currentFileName(), prefix() + QStringLiteral("_250308_00.csv"));
    f.closeFile(false);
    QCOMPARE(readAll(prefix() + QStringLiteral("_250307_12.csv")), QByteArray("ab"));
    QCOMPARE(readAll(prefix() + QStringLiteral("_250308_00.csv")), QByteArray("c"));
}

// A comma-separated text log hides secrets field by field: a hidden value
// never takes the fields after it.
void TestTimeLogFile::masksSecretsFieldByField()
{
    Console console;
    TimeLogFile f;
    f.setOwner(&console, "LOG", "TAG", false);
    f.setNaming(prefix(), "csv", false, 8);
    f.setMasksSecrets(true);
    const QByteArray line = "# C:C1,u - N a,TableReturned,2025-03-07,14:37:52.000,M?x=1&tk=AbC,127.000.000.001:5000,"
                            "277/74,~1 mSec,0\r\n";
    // The three characters AbC are replaced by four stars, so one byte more is written than was
    // passed in, and the return value counts the masked line.
    QCOMPARE(f.writeToLog(line, true), qint64(line.size() - 3 + 4));
    f.closeFile(false);
    QCOMPARE(readAll(prefix() + QStringLiteral("_250307_12.csv")),
             QByteArray("# C:C1,u - N a,TableReturned,2025-03-07,14:37:52.000,M?x=1&tk=****,127.000.000.001:5000,"
                        "277/74,~1 mSec,0\r\n"));
}

void TestTimeLogFile::filesAreOwnerOnly_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file yet
    QTest::newRow("new file") << QByteArray();
    QTest::newRow("file found open to others") << QByteArray("old\r\n");
}

// The logs name users and addresses: a new file is owner-only from its first
// byte, and one found open to others is closed to them, its lines kept.
void TestTimeLogFile::filesAreOwnerOnly()
{
    QFETCH(QByteArray, before);
    const QString name = prefix() + QStringLiteral("_250307_12.csv");
    // Null and empty differ on purpose: a null array means that the file must not exist
    // beforehand.
    if (!before.isNull()) {
        writeFile(name, before);
        QVERIFY(QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    // This mask would leave a new file readable by group and others, so the owner-only mode must
    // come from TimeLogFile itself. The old mask is put back because it applies to the whole
    // process.
    const mode_t oldMask = ::umask(022);
    Console console;
    TimeLogFile f;
    f.setOwner(&console, "LOG", "TAG", false);
    f.setNaming(prefix(), "csv", false, 8);
    f.setHeader("#head\r\n");
    // With an empty name the file is the one that setNaming describes. Zero reports success.
    QCOMPARE(f.openFile(QString()), 0);
    ::umask(oldMask);
    // Checked before the first log line is written, as the mode has to be right by the time the
    // file is open.
    QCOMPARE(modeOf(name), QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(f.writeToLog("new\r\n", true), qint64(5));
    f.closeFile(false);
    // The header goes into a new file only. One that already had lines keeps them and gets the new
    // line straight after, with no second header.
    QCOMPARE(readAll(name), before.isNull() ? QByteArray("#head\r\nnew\r\n") : before + "new\r\n");
}

void TestTimeLogFile::reportsFailedWrites()
{
    Console console;
    TimeLogFile full;
    full.setOwner(&console, "R001", "ABC", false);
    // A full disk; appending to a device cannot seek to its end.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot call seek on a sequential device"));
    // On Linux this device opens normally and refuses each write for lack of space, so the open
    // succeeds and the failure appears at the write.
    QCOMPARE(full.openFile(QStringLiteral("/dev/full")), 0);
    QCOMPARE(full.writeToLog("data", false), qint64(-1));
    // The message carries the two names given to setOwner, the slot first and the mount point
    // second, so that a reader can tell which log failed.
    QVERIFY(hasEntry(console, QStringLiteral("ERROR:&nbsp;&nbsp;Error in write to Log file: /dev/full (for mountPt ABC in slot R001)"), 4));

    TimeLogFile nowhere;
    nowhere.setOwner(&console, "LOG", "LOG", false);
    // The folder "missing" was never made, and it is not created on demand: the open fails, the
    // write returns -1, and two entries appear, at levels 2 and 4.
    nowhere.setNaming(m_dir->filePath(QStringLiteral("missing/Log")), "csv", true, 8);
    QCOMPARE(nowhere.writeToLog("data", true), qint64(-1));
    QVERIFY(hasEntry(console, QStringLiteral("<font color=red><b>ERROR: </b></font> Unable to open data file"), 2));
    QVERIFY(hasEntry(console, QStringLiteral("ERROR:&nbsp;&nbsp;Log file: "), 4));
}

void TestTimeLogFile::writesDebugTimeStamps()
{
    Console console;
    AppSettings::instance()->setLog("addDebugTimeStamps", true);
    TimeLogFile f;
    f.setOwner(&console, "LOG", "LOG", false);
    f.setNaming(prefix(), "csv", false, 9);
    // The stamp line goes in front of the data but is not counted: the file holds far more than
    // one byte, yet the result is 1.
    QCOMPARE(f.writeToLog("x", false), qint64(1));
    f.closeFile(false);
    QCOMPARE(readAll(prefix() + QStringLiteral("_250307.csv")),
             QByteArray("\r\n## At: 14:37:52.000 UTC on Fri March 7 2025 \r\nx"));
}

void TestTimeLogFile::copiesRawFilesForRinex_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("runRinex");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("copied");
    // A copy needs three things at once: runs switched on, a close that does not skip it, and the
    // extension "dat" in exactly this case. Each later row breaks one of them.
    QTest::newRow("dat") << "dat" << true << false << true;
    QTest::newRow("runs off") << "dat" << false << false << false;
    QTest::newRow("copy skipped") << "dat" << true << true << false;
    QTest::newRow("DAT") << "DAT" << true << false << false;
    QTest::newRow("rtcm") << "rtcm" << true << false << false;
}

// A closed raw data file goes into the RINEX input folder, joined with one
// "/" whether or not the stored folder ends in one.
void TestTimeLogFile::copiesRawFilesForRinex()
{
    QFETCH(QString, extension);
    QFETCH(bool, runRinex);
    QFETCH(bool, skip);
    QFETCH(bool, copied);
    const QString raw = m_dir->filePath(QStringLiteral("raw"));
    QVERIFY(QDir().mkpath(raw));
    // Set before the close below, which is the step that makes the copy.
    AppSettings::instance()->setLog("runRINEX", runRinex);
    AppSettings::instance()->setLog("RINEXinputPath", raw);
    Console console;
    TimeLogFile f;
    f.setOwner(&console, "LOG", "TAG", false);
    f.setNaming(prefix(), extension, false, 9);
    QVERIFY(f.writeToLog("raw bytes", false) > 0);
    // Taken while the file is open, because currentFileName gives "None" once it is closed.
    const QString leaf = QFileInfo(f.currentFileName()).fileName();
    f.closeFile(skip);
    // The cleanup does not reset this switch, so it is done here, ahead of the comparisons, where
    // a failed one would leave the function early.
    AppSettings::instance()->setLog("runRINEX", false);
    QCOMPARE(f.lastFileName(), leaf);
    QCOMPARE(f.state(), TimeLogFile::eCompleted);
    // The raw folder is new for each row, so a file found there can only come from this close.
    QCOMPARE(QFile::exists(raw + QStringLiteral("/") + leaf), copied);
    if (copied)
        QCOMPARE(readAll(raw + QStringLiteral("/") + leaf), QByteArray("raw bytes"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestTimeLogFile)
#include "tst_timelogfile.moc"
