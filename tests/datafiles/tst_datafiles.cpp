// The data file list and its jobs: closed logs are listed, ZIP names never
// collide, no delete removes a file a log holds open, old files expire, and
// jobs run on at most four threads with one finished() each. A stream's data
// log that rolls over reaches a real job through the server.
#include "caster/server/theserver.h"
#include "datafiles/datafilejobs.h"
#include "datafiles/ftpmanagement.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafilelist.h"
#include "foundation/datafolder.h"
#include "foundation/openfileregistry.h"
#include "foundation/timelogfile.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "streams/streamdatalog.h"

#include "common/testkit.h"
#include <QtTest>

#include <quazip/JlCompress.h>

namespace {
bool hasText(const Console &c, const QString &fragment, int level = -1)
{
    const QVector<ConsoleEntry> all = c.snapshot();
    return std::any_of(all.cbegin(), all.cend(), [&](const ConsoleEntry &e) {
        return e.text.contains(fragment) && (level < 0 || e.level == level);
    });
}

QVariantMap logSettings(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    QVariantMap m;
    for (const auto &v : values)
        m.insert(QString::fromLatin1(v.first), v.second);
    return m;
}
} // namespace

class TestDataFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void closedLogsAreListed();
    void zipNamesNeverCollide();
    void openFileIsNeverDeleted();
    void expiry();
    void diskSpaceLimit_data();
    void diskSpaceLimit();
    void hundredJobsRunFourAtATime();
    void rolledStreamLogIsZippedByAJob();
    void leftLogsAreHandedOnAtAStart();
    void twelveHourTaskExpiresFiles();

private:
    QString listFile() const { return DataFileList::listFileIn(m_dir->path() + "/"); }

    QTemporaryDir m_home;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<ManualClock> m_clock;
    Console m_console;
};

void TestDataFiles::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/xdg").toUtf8());
    QVERIFY(DataFolder::establish(m_home.path() + "/vesk"));
    QVERIFY(AppSettings::instance());
}

void TestDataFiles::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_clock.reset(new ManualClock(QDateTime(QDate(2025, 3, 7), QTime(23, 59, 0), Qt::UTC)));
    Clock::setInstance(m_clock.data());
}

void TestDataFiles::cleanup()
{
    Clock::setInstance(nullptr);
    for (const char *k : {"compressFile", "sendFile", "deleteOnCompress"})
        AppSettings::instance()->setLog(QString::fromLatin1(k), false);
}

// A roll-over lists the closed file as completed in FileList.ini of the data
// folder; the header goes only into the file that was created.
void TestDataFiles::closedLogsAreListed()
{
    const QString data = DataFolder::filePath("data/");
    QVERIFY(QDir().mkpath(data));
    TimeLogFile log;
    log.setOwner(&m_console, "LOG", "T", false);
    log.setNaming(data + "Daily", "csv", false, 9);
    log.setHeader("head\n");
    QVERIFY(log.writeToLog("a\n", true) > 0);
    const QString first = QFileInfo(log.currentFileName()).absoluteFilePath();
    QVERIFY(OpenFileRegistry::isOpen(first));
    m_clock->advanceMs(120000);
    bool rolled = false;
    QVERIFY(log.writeToLog("b\n", true, &rolled) > 0);
    QVERIFY(rolled);
    QCOMPARE(log.lastFileName(), QFileInfo(first).fileName());
    QVERIFY(!OpenFileRegistry::isOpen(first));
    QCOMPARE(readAll(first), QByteArray("head\na\n"));

    DataFileList list(DataFileList::listFileIn(data), nullptr, QString(), QString(), false);
    const QMap<QString, int> entries = list.entries();
    QCOMPARE(entries.value(first, -1), int(TimeLogFile::eCompleted));
    QVERIFY(!entries.contains(QFileInfo(log.currentFileName()).absoluteFilePath()));
}

// The ZIP is the complete base name + ".zip"; a second ZIP of the same file
// gets "_1", and no ZIP replaces another.
void TestDataFiles::zipNamesNeverCollide()
{
    const QString a = m_dir->filePath("my.station_250307.dat");
    const QString b = m_dir->filePath("my.x.dat");
    writeFile(a, QByteArray(5000, 'a'));
    writeFile(b, QByteArray(5000, 'b'));
    FtpManagement job({}, {}, listFile());
    job.setOwner(&m_console, "LOG", "T", false);
    QCOMPARE(FtpManagement::zipPathFor(a), m_dir->filePath("my.station_250307.zip"));
    QVERIFY(job.compressFile(a, FtpManagement::zipPathFor(a), false));
    QVERIFY(job.compressFile(b, FtpManagement::zipPathFor(b), false));
    QCOMPARE(FtpManagement::zipPathFor(a), m_dir->filePath("my.station_250307_1.zip"));
    QVERIFY(job.compressFile(a, FtpManagement::zipPathFor(a), false));
    QCOMPARE(JlCompress::getFileList(m_dir->filePath("my.x.zip")), QStringList{"my.x.dat"});
    QCOMPARE(JlCompress::getFileList(m_dir->filePath("my.station_250307_1.zip")), QStringList{"my.station_250307.dat"});
    QVERIFY(hasText(m_console, "File is compressed as: my.station_250307_1.zip", 6));

    DataFileList list(listFile(), nullptr, QString(), QString(), false);
    QCOMPARE(list.entries().value(QFileInfo(a).absoluteFilePath()), int(TimeLogFile::eCompressed));
    QCOMPARE(list.entries().value(m_dir->filePath("my.x.zip")), int(TimeLogFile::eCompressed));

    // A ZIP that cannot be written: an error entry, no partial ZIP, the
    // source keeps its state.
    const QString blocked = m_dir->filePath("blocked.zip");
    QVERIFY(QDir().mkpath(blocked + "/inside"));
    QVERIFY(!job.compressFile(b, blocked, true));
    QVERIFY(QFile::exists(b));
    QVERIFY(hasText(m_console, "Unable to compress file: <b>my.x.dat</b>", 2));
}

// deleteOnCompress, "Delete selected" (deleteDataFile) and expiry of an
// empty file all leave a file that a log holds open.
void TestDataFiles::openFileIsNeverDeleted()
{
    TimeLogFile log;
    log.setOwner(&m_console, "LOG", "T", false);
    log.setNaming(m_dir->filePath("Open"), "dat", false, 9);
    QCOMPARE(log.openFile(QString()), 0);
    const QString open = QFileInfo(log.currentFileName()).absoluteFilePath();

    DataFileList list(listFile(), &m_console, "LOG", "T", false);
    QVERIFY(list.writeToFileList(open, TimeLogFile::eCompleted));
    QVERIFY(!list.deleteDataFile(open));
    QVERIFY(hasText(m_console, "is open for logging and was not deleted"));
    QCOMPARE(list.expireFiles(logSettings({{"fileExpiration", true}, {"killTimer", 30}}), QDate(2025, 3, 7)), 0);
    QVERIFY(QFile::exists(open));

    log.writeToLog("data", false);
    FtpManagement job(logSettings({{"compressFile", true}, {"deleteOnCompress", true}}), {}, listFile());
    job.setOwner(&m_console, "LOG", "T", false);
    job.setFileName(open);
    QSignalSpy finished(&job, &FtpManagement::finished);
    job.handleFile();
    QCOMPARE(finished.size(), 1);
    QVERIFY(QFile::exists(open));
    QVERIFY(QFile::exists(m_dir->filePath(QFileInfo(open).completeBaseName() + ".zip")));
    QCOMPARE(list.entries().value(open), int(TimeLogFile::eCompressed));

    log.closeFile(true);
    QVERIFY(list.deleteDataFile(open));
    QVERIFY(!QFile::exists(open));
    QVERIFY(!list.entries().contains(open));
}

// With expiry on: 30 days old goes, 29 stays, an empty file goes at once; a
// vanished file leaves the list unless it is listed as logging.
void TestDataFiles::expiry()
{
    const QDate today(2025, 3, 7);
    struct Case { const char *name; int ageDays; QByteArray content; bool kept; };
    const Case cases[] = {{"old.dat", 30, "x", false}, {"young.dat", 29, "x", true}, {"empty.dat", 0, "", false}};
    DataFileList list(listFile(), &m_console, "LOG", "T", false);
    for (const Case &c : cases) {
        const QString p = m_dir->filePath(c.name);
        writeFile(p, c.content);
        QFile f(p);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(today.addDays(-c.ageDays), QTime(12, 0), Qt::UTC), QFileDevice::FileModificationTime));
        f.close();
        QVERIFY(list.writeToFileList(p, TimeLogFile::eCompleted));
    }
    QVERIFY(list.writeToFileList(m_dir->filePath("gone.dat"), TimeLogFile::eUploaded));
    QVERIFY(list.writeToFileList(m_dir->filePath("gonelogging.dat"), TimeLogFile::eLogging));

    QCOMPARE(list.expireFiles(logSettings({{"fileExpiration", false}}), today), 0);
    QVERIFY(!list.entries().contains(m_dir->filePath("gone.dat")));
    QVERIFY(list.entries().contains(m_dir->filePath("gonelogging.dat")));

    QCOMPARE(list.expireFiles(logSettings({{"fileExpiration", true}, {"killTimer", 30}}), today), 3);
    for (const Case &c : cases) {
        QCOMPARE(QFile::exists(m_dir->filePath(c.name)), c.kept);
        QCOMPARE(list.entries().contains(m_dir->filePath(c.name)), c.kept);
    }
}

void TestDataFiles::diskSpaceLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("unit");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("MB") << 5 << 1 << qint64(5242880);
    QTest::newRow("KB") << 5 << 0 << qint64(5120);
    QTest::newRow("bytes") << 5 << 3 << qint64(5);
    QTest::newRow("GB") << 10 << 2 << qint64(10737418240LL);
}

void TestDataFiles::diskSpaceLimit()
{
    QFETCH(int, limit);
    QFETCH(int, unit);
    QFETCH(qint64, bytes);
    const QVariantMap log = logSettings({{"diskSpaceLimit", limit}, {"diskSpaceUnit", unit},
                                         {"diskSpaceAlert", true}, {"dataFilePath", m_dir->path()}});
    QCOMPARE(DataFileList::diskSpaceLimitBytes(log), bytes);
    DataFileList list(listFile(), nullptr, QString(), QString(), false);
    const qint64 free = QStorageInfo(m_dir->path()).bytesAvailable();
    QCOMPARE(list.diskSpaceLow(log), free < bytes);
    QVariantMap off = log;
    off.insert("diskSpaceLimit", 1023);
    off.insert("diskSpaceUnit", 2);
    QVERIFY(list.diskSpaceLow(off) == (free < 1023LL * 1073741824LL));
    off.insert("diskSpaceAlert", false);
    QVERIFY(!list.diskSpaceLow(off));
}

// A hundred jobs at once: never more than four threads, every job ends once.
void TestDataFiles::hundredJobsRunFourAtATime()
{
    DataFileJobs jobs;
    int finishedCount = 0;
    int peak = 0;
    for (int i = 0; i < 100; ++i) {
        auto *job = new FtpManagement({}, {}, listFile());
        job->setFileName(m_dir->filePath(QString("f%1.dat").arg(i)));
        connect(job, &FtpManagement::finished, this, [&]() {
            ++finishedCount;
            peak = qMax(peak, jobs.runningCount());
        }, Qt::QueuedConnection);
        jobs.start(job, &FtpManagement::handleFile);
        peak = qMax(peak, jobs.runningCount());
    }
    QCOMPARE(jobs.runningCount(), DataFileJobs::kMaxRunning);
    QCOMPARE(jobs.queuedCount(), 100 - DataFileJobs::kMaxRunning);
    QVERIFY(waitFor([&]() { return jobs.runningCount() == 0 && jobs.queuedCount() == 0; }, 20000));
    QTest::qWait(50);
    QCOMPARE(finishedCount, 100);
    QVERIFY(peak <= DataFileJobs::kMaxRunning);
}

// A real stream's data log rolls over at midnight; the server hands the
// closed file to a job that zips it beside the log.
void TestDataFiles::rolledStreamLogIsZippedByAJob()
{
    AppSettings::instance()->setLog("compressFile", true);
    QVERIFY(QDir().mkpath(DataFolder::filePath("data/")));
    TheServer server(nullptr, false, &m_console);
    server.setDataAndBackupFolders(DataFolder::filePath("data/"), DataFolder::filePath("data/VESKbackups/"));
    MountPt mountPt;
    mountPt.setIdentity(MountPtType::RawTcp, 1, 100, 0, "127.0.0.1", 2101, QString(), "BASE1", QString(), QString(),
                        QString(), QString(), QString(), false);
    ProcessStream stream(nullptr, MountPtType::RawTcp);
    stream.init(false, &m_console, &server.streamHost(), &mountPt);
    stream.setParsing(false, false, false, true);
    stream.dataLog().setUpLogging(true, m_dir->filePath("BASE1"), "dat", false, 9, 6);
    stream.processData(QByteArray(3000, 'x'));
    const QString first = m_dir->filePath("BASE1_250307.dat");
    QVERIFY(QFile::exists(first));
    m_clock->advanceMs(120000);
    stream.processData(QByteArray(100, 'y'));
    QVERIFY(QFile::exists(m_dir->filePath("BASE1_250308.dat")));
    const QString zip = m_dir->filePath("BASE1_250307.zip");
    QVERIFY(waitFor([&]() { return server.dataFileJobs()->runningCount() == 0 && QFile::exists(zip); }, 10000));
    QCOMPARE(JlCompress::getFileList(zip), QStringList{"BASE1_250307.dat"});
    DataFileList list(DataFileList::listFileIn(server.dataFilePath()), nullptr, QString(), QString(), false);
    QCOMPARE(list.entries().value(zip), int(TimeLogFile::eCompressed));
    stream.dataLog().closeDataLog();
}

// A start hands on the stream logs the last run closed without a job (a
// stop) or whose job a kill ended before its zip: the data folder's own
// "dat" files still listed as completed, but none that is held open, gone,
// past that state, of another folder or kind, or of a period still running.
void TestDataFiles::leftLogsAreHandedOnAtAStart()
{
    const QString data = m_dir->path() + "/data/";
    QVERIFY(QDir().mkpath(data + "VESKlogs"));
    QVERIFY(QDir().mkpath(data + "OUT_DBG"));
    TheServer server(nullptr, false, &m_console);
    server.setDataAndBackupFolders(data, data + "VESKbackups/");
    DataFileList list(DataFileList::listFileIn(data), nullptr, QString(), QString(), false);
    struct Case { const char *name; int state; bool exists; bool handedOn; };
    // The clock stands at 23:59 on 7 March 2025; the logs roll every 15 minutes.
    server.settings().setLogInterval(3);
    const QList<Case> cases{
        {"BASE1_250306.dat", TimeLogFile::eCompleted, true, true},
        {"BASE2_250307_2330.dat", TimeLogFile::eCompleted, true, true},
        {"BASE3_250307_2345.dat", TimeLogFile::eCompleted, true, false}, // its quarter still runs
        {"BASE4_250307_2359.dat", TimeLogFile::eCompleted, true, true},  // of another rate: not a running quarter
        {"BASE5_250306.dat", TimeLogFile::eUploaded, true, false},
        {"BASE6_250306.dat", TimeLogFile::eCompleted, false, false},
        {"BASE7_250306.dat", TimeLogFile::eCompleted, true, false},      // held open below
        {"VESKlogs/Console_250306_12.csv", TimeLogFile::eCompleted, true, false},
        {"OUT_DBG/DSRCPayloads__250306_12.dat", TimeLogFile::eCompleted, true, false},
    };
    for (const Case &c : cases) {
        if (c.exists)
            writeFile(data + c.name, QByteArray(500, 'r'));
        QVERIFY(list.writeToFileList(QFileInfo(data + c.name).absoluteFilePath(), c.state));
    }
    const QString held = QFileInfo(data + "BASE7_250306.dat").absoluteFilePath();
    OpenFileRegistry::add(held);
    QCOMPARE(server.streamHost().handOnLeftDataFiles(), 0); // zipping and sending off
    AppSettings::instance()->setLog("compressFile", true);
    QCOMPARE(server.streamHost().handOnLeftDataFiles(), 3);
    OpenFileRegistry::remove(held);
    QVERIFY(waitFor([&]() { return server.dataFileJobs()->runningCount() == 0 && server.dataFileJobs()->queuedCount() == 0; },
                    20000));
    for (const Case &c : cases) {
        const QFileInfo source(data + c.name);
        const QString zip = source.absolutePath() + "/" + source.completeBaseName() + ".zip";
        QVERIFY2(QFile::exists(zip) == c.handedOn, c.name);
        if (c.handedOn) {
            QCOMPARE(list.entries().value(source.absoluteFilePath()), int(TimeLogFile::eCompressed));
            QVERIFY(m_console.recentEntriesReport(200, source.fileName(), false)
                        .contains(QStringLiteral("Log file: <b>%1</b> was closed by the last run").arg(source.fileName())));
        }
    }
}

// Without an operator opening the data file dialog, the twelve-hour task
// expires old files and prunes the list.
void TestDataFiles::twelveHourTaskExpiresFiles()
{
    const QString data = m_dir->path() + "/data/";
    QVERIFY(QDir().mkpath(data));
    TheServer server(nullptr, false, &m_console);
    server.setDataAndBackupFolders(data, data + "VESKbackups/");
    DataFileList list(DataFileList::listFileIn(data), nullptr, QString(), QString(), false);
    writeFile(data + "empty.dat", QByteArray());
    writeFile(data + "kept.dat", "x");
    QVERIFY(list.writeToFileList(data + "empty.dat", TimeLogFile::eCompleted));
    QVERIFY(list.writeToFileList(data + "kept.dat", TimeLogFile::eCompleted));
    QVERIFY(list.writeToFileList(data + "gone.dat", TimeLogFile::eCompressed));
    AppSettings::instance()->setLog("fileExpiration", true);
    server.tasks().do12HourTasks(m_clock->nowUtc());
    AppSettings::instance()->setLog("fileExpiration", false);
    QVERIFY(!QFile::exists(data + "empty.dat"));
    QVERIFY(QFile::exists(data + "kept.dat"));
    QCOMPARE(list.entries().keys(), QStringList{QFileInfo(data + "kept.dat").absoluteFilePath()});
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestDataFiles)
#include "tst_datafiles.moc"
