// Backup runs through the real server: the archive holds the key files once
// under "BkUp_" names with log.html; a protected copy opens only with its
// password (QuaZip and Debian's unzip); failures say so and keep nothing;
// names never collide; rotation keeps the newest; folder and archives are
// owner-only; the five-minute task starts a due run; the FTP off-site step
// reaches a real FTP server; no password shows anywhere.
#include "caster/server/filemailer.h"
#include "caster/server/theserver.h"
#include "datafiles/datafilejobs.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafilelist.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "foundation/timelogfile.h"
#include "services/backupservices.h"

#include "backup/support/backuprig.h"
#include "common/testkit.h"
#include "datafiles/support/ftpserver.h"
#include <QtTest>

#include <quazip/JlCompress.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {
class RecordingMailer : public FileMailer
{
public:
    bool sendFileMail(const QString &to, const QString &name, const QString &subject, bool, const QString &body,
                      const QString &file) override
    {
        mails << QStringList{to, name, subject, body, file};
        return accept;
    }
    int mailCount() const override { return mails.size(); }
    QList<QStringList> mails;
    bool accept = true;
};
} // namespace

class TestBackups : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void archiveHoldsKeyFilesOnce();
    void protectedCopyNeedsItsPassword();
    void blockedArchiveFailsAndKeepsNothing();
    void namesNeverCollideAndRotationKeepsNewest();
    void fiveMinuteTaskStartsDueRun();
    void offsiteByMailAndFtp();
    void archiveCarriesItsOwnRunTime();
    void uploadCutShortIsSentAgain_data();
    void uploadCutShortIsSentAgain();

private:
    bool runOnce(bool *ok = nullptr);

    QTemporaryDir m_home;
    BackupRig m_rig;
};

void TestBackups::initTestCase()
{
    QVERIFY(BackupRig::setUpHome(m_home));
}

void TestBackups::init()
{
    QVERIFY(m_rig.setUp(true));
    m_rig.backups->setSendOffsite(true);
}

void TestBackups::cleanup()
{
    m_rig.tearDown();
}

bool TestBackups::runOnce(bool *ok)
{
    QSignalSpy done(m_rig.backups.data(), &BackUpServices::runFinished);
    if (!m_rig.backups->createBackup())
        return false;
    if (!done.wait(20000))
        return false;
    if (ok)
        *ok = done.first().first().toBool();
    return true;
}

void TestBackups::archiveHoldsKeyFilesOnce()
{
    // The weekly log rolls over once, so its open and its previous file go in.
    TimeLogFile *weekly = m_rig.server->connectionsLog();
    weekly->setOwner(m_rig.console.data(), "SVR", "LOG", false);
    weekly->setNaming(m_rig.data + "VESKlogs/WklyConnections", "csv", false, 9);
    QVERIFY(weekly->writeToLog("first day\n", true) > 0);
    m_rig.clock->advanceMs(24 * 3600 * 1000);
    QVERIFY(weekly->writeToLog("second day\n", true) > 0);
    const QString previous = weekly->lastFileName();
    QVERIFY(!previous.isEmpty());
    // The console's transcript: open file and the name for now are one file.
    m_rig.console->setLogFilePrefix(m_rig.data + "VESKlogs/Console");
    m_rig.console->setAutoSave(true);
    m_rig.console->addEntry("T", "T", "a line", false, 2, 0);
    m_rig.console->saveToFile(false);
    QVERIFY(QFile::exists(m_rig.console->logFileName()));

    bool ok = false;
    QVERIFY(runOnce(&ok));
    QVERIFY(ok);
    QCOMPARE(m_rig.backups->archiveCount(), 1);
    const QString archive = m_rig.backups->archivePathAt(0);
    QCOMPARE(archive, m_rig.data + "VESKbackups/VESK_BkUp_2025-03-08-1200.zip");
    const QStringList entries = JlCompress::getFileList(archive);
    QVERIFY(entries.contains("log.html"));
    QVERIFY(entries.contains("BkUp_" + QFileInfo(AppSettings::instance()->fileName()).fileName()));
    QVERIFY(entries.contains("BkUp_" + previous));
    QVERIFY(entries.contains("BkUp_" + QFileInfo(weekly->currentFileName()).fileName()));
    QCOMPARE(entries.filter(QFileInfo(m_rig.console->logFileName()).fileName()).size(), 1);
    for (const QString &e : entries)
        QVERIFY2(e == "log.html" || e.startsWith("BkUp_"), qPrintable(e));
    // Owner-only: the folder and the archive.
    QCOMPARE(modeOf(m_rig.data + "VESKbackups"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(modeOf(archive), QFile::ReadOwner | QFile::WriteOwner);
    // The temporary folder is gone; the settings hold the list.
    QCOMPARE(QDir(m_rig.data + "VESKbackups").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(AppSettings::instance()->getMisc("bkupPaths").toString(), archive);
    QVERIFY(m_rig.allText().contains("Back-Up process Completed."));
    QVERIFY(m_rig.allText().contains("This is the first backup ever made on this machine."));
    // The logs still being written say to come back under another name; a
    // closed one goes back under its own.
    QVERIFY(JlCompress::extractFile(archive, "log.html", m_rig.dir->filePath("first.html")).size() > 0);
    const QString firstLog = readAll(m_rig.dir->filePath("first.html"));
    QCOMPARE(firstLog.count("Note: VESK was still writing this log."), 2);
    QVERIFY(firstLog.contains("restored_" + QFileInfo(weekly->currentFileName()).fileName()));
    QVERIFY(firstLog.contains("restored_" + QFileInfo(m_rig.console->logFileName()).fileName()));
    QVERIFY(!firstLog.contains("restored_" + previous));
    // The head's restore steps agree with those notes instead of sending
    // every file back to where it came from.
    const QString head = firstLog.left(firstLog.indexOf("The file ["));
    QVERIFY(head.contains("a log marked below as still being written goes back under the other name its note gives."));
    QVERIFY(head.contains("Restart VESK."));
    QVERIFY(!head.contains("orginal"));

    // A missing source still gives a backup, with its note in log.html.
    QVERIFY(QFile::remove(m_rig.data + "VESKlogs/" + previous));
    m_rig.clock->advanceMs(60000);
    QVERIFY(runOnce(&ok));
    QVERIFY(ok);
    const QString second = m_rig.backups->archivePathAt(1);
    QVERIFY(JlCompress::extractFile(second, "log.html", m_rig.dir->filePath("log.html")).size() > 0);
    QVERIFY(readAll(m_rig.dir->filePath("log.html")).contains("does not exist, and was skipped."));
    QVERIFY(!JlCompress::getFileList(second).contains("BkUp_" + previous));
    QVERIFY(m_rig.allText().contains("Last backup (the 1st) was:"));
}

void TestBackups::protectedCopyNeedsItsPassword()
{
    m_rig.backups->setUsePassword(true);
    m_rig.backups->setPassword("Zip4Secret");
    bool ok = false;
    QVERIFY(runOnce(&ok));
    QVERIFY(ok);
    const QString archive = m_rig.backups->archivePathAt(0);
    QVERIFY(archive.endsWith("-1200P.zip"));
    QVERIFY(!QFile::exists(QString(archive).replace("P.zip", ".zip")));
    QCOMPARE(modeOf(archive), QFile::ReadOwner | QFile::WriteOwner);
    const QString inner = QFileInfo(QString(archive).replace("P.zip", ".zip")).fileName();
    QCOMPARE(JlCompress::getFileList(archive), QStringList{inner});

    // Debian's unzip opens it with the password, and not without.
    QProcess unzip;
    unzip.start("unzip", {"-P", "Zip4Secret", "-o", archive, "-d", m_rig.dir->filePath("plain")});
    QVERIFY(unzip.waitForFinished(10000));
    QCOMPARE(unzip.exitCode(), 0);
    QVERIFY(JlCompress::getFileList(m_rig.dir->filePath("plain/" + inner)).contains("log.html"));
    unzip.start("unzip", {"-P", "wrongpass", "-o", archive, "-d", m_rig.dir->filePath("wrong")});
    QVERIFY(unzip.waitForFinished(10000));
    QVERIFY(unzip.exitCode() != 0);

    // QuaZip reads it with the password too.
    QuaZip zip(archive);
    QVERIFY(zip.open(QuaZip::mdUnzip));
    QVERIFY(zip.goToFirstFile());
    QuaZipFile entry(&zip);
    QVERIFY(entry.open(QIODevice::ReadOnly, "Zip4Secret"));
    QCOMPARE(entry.readAll(), readAll(m_rig.dir->filePath("plain/" + inner)));
    entry.close();
    QCOMPARE(entry.getZipError(), UNZ_OK);

    QVERIFY(!m_rig.allText().contains("Zip4Secret"));
    QVERIFY(!readAll(m_rig.dir->filePath("plain/" + inner)).contains("Zip4Secret"));
}

// The archive's name is taken by a folder: the run fails, says so, sends
// nothing, lists nothing and leaves no temporary folder.
void TestBackups::blockedArchiveFailsAndKeepsNothing()
{
    RecordingMailer mailer;
    m_rig.server->setFileMailer(&mailer);
    m_rig.backups->setSendByEMail(true);
    const QString blocked = m_rig.data + "VESKbackups/VESK_BkUp_2025-03-07-1200.zip";
    QVERIFY(QDir().mkpath(blocked + "/x"));
    bool ok = true;
    QVERIFY(runOnce(&ok));
    QVERIFY(!ok);
    QVERIFY(m_rig.allText().contains("Back-Up process FAILED"));
    QCOMPARE(m_rig.backups->archiveCount(), 0);
    QVERIFY(mailer.mails.isEmpty());
    QCOMPARE(QDir(m_rig.data + "VESKbackups").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{"VESK_BkUp_2025-03-07-1200.zip"});
    QVERIFY(!m_rig.backups->isBusy());
    m_rig.server->setFileMailer(nullptr);
}

void TestBackups::namesNeverCollideAndRotationKeepsNewest()
{
    m_rig.backups->setKeepCount(3);
    QVERIFY(runOnce());
    QVERIFY(runOnce());
    QCOMPARE(m_rig.backups->archivePaths(), (QStringList{m_rig.data + "VESKbackups/VESK_BkUp_2025-03-07-1200.zip",
                                                     m_rig.data + "VESKbackups/VESK_BkUp_2025-03-07-1200-2.zip"}));
    m_rig.clock->advanceMs(3600 * 1000);
    QVERIFY(runOnce());
    m_rig.clock->advanceMs(3600 * 1000);
    QVERIFY(runOnce());
    const QStringList kept = m_rig.backups->archivePaths();
    QCOMPARE(kept.size(), 3);
    QVERIFY(!kept.contains(m_rig.data + "VESKbackups/VESK_BkUp_2025-03-07-1200.zip"));
    QVERIFY(!QFile::exists(m_rig.data + "VESKbackups/VESK_BkUp_2025-03-07-1200.zip"));
    QVERIFY(kept.contains(m_rig.data + "VESKbackups/VESK_BkUp_2025-03-07-1400.zip"));
    for (const QString &p : kept)
        QVERIFY(QFile::exists(p));
    // A keep count of 0 from the file is clamped: the new archive stays.
    m_rig.backups->setKeepCount(0);
    m_rig.clock->advanceMs(3600 * 1000);
    QVERIFY(runOnce());
    QCOMPARE(m_rig.backups->archivePaths(), QStringList{m_rig.data + "VESKbackups/VESK_BkUp_2025-03-07-1500.zip"});
    QVERIFY(QFile::exists(m_rig.backups->archivePathAt(0)));
}

// No run made yet: the settings record none, and the first is due one rate
// period after the start.
void TestBackups::fiveMinuteTaskStartsDueRun()
{
    m_rig.server->setBackupStatus(m_rig.backups.data());
    AppSettings *settings = AppSettings::instance();
    for (const char *key : {"Misc/bkupLastRun", "Misc/bkupPaths", "Misc/bkupCnt"})
        settings->remove(QLatin1String(key));
    settings->setMisc(QStringLiteral("bkupRate"), 24);
    m_rig.backups->loadSettings();
    QVERIFY(!m_rig.backups->lastRunTime().isValid());
    QString report;
    m_rig.server->reports().runtimeDetailsReport(&report, false);
    QVERIFY2(report.contains(QLatin1String("Last BackUp: Never, -")), qPrintable(report));
    m_rig.backups->saveSettings();
    settings->sync();
    QVERIFY(!readAll(settings->fileName()).contains("bkupLastRun"));
    // No backup yet: the first five-minute task makes one.
    QSignalSpy done(m_rig.backups.data(), &BackUpServices::runFinished);
    m_rig.clock->advanceMs(300 * 1000);
    m_rig.server->tasks().do5MinuteTasks(m_rig.clock->nowUtc());
    QVERIFY(m_rig.backups->isBusy());
    QVERIFY(done.wait(20000));
    QCOMPARE(m_rig.backups->archiveCount(), 1);
    QCOMPARE(m_rig.backups->lastRunTime(), m_rig.clock->nowUtc().toLocalTime());
    // The file holds the run's time as the run ends, as text, so a kill
    // right after it does not bring the next start to run again.
    QFile file(AppSettings::instance()->fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = "bkupLastRun=" + AppSettings::dateTimeText(m_rig.clock->nowUtc()).toUtf8() + "\n";
    QVERIFY2(file.readAll().contains(stored), stored.constData());
    m_rig.backups->setLastRunTime(QDateTime());
    m_rig.backups->loadSettings();
    QCOMPARE(m_rig.backups->lastRunTime(), m_rig.clock->nowUtc().toLocalTime());
    // Not again until a full period has passed; never with auto-run off.
    m_rig.clock->advanceMs((24 * 3600 - 60) * 1000LL);
    m_rig.server->tasks().do5MinuteTasks(m_rig.clock->nowUtc());
    QVERIFY(!m_rig.backups->isBusy());
    m_rig.clock->advanceMs(60 * 1000);
    m_rig.server->tasks().do5MinuteTasks(m_rig.clock->nowUtc());
    QVERIFY(m_rig.backups->isBusy());
    QVERIFY(done.wait(20000));
    QVERIFY(done.last().first().toBool());
    QCOMPARE(m_rig.backups->lastRunTime(), m_rig.clock->nowUtc().toLocalTime());
    m_rig.backups->setAutoRun(false);
    m_rig.clock->advanceMs(48LL * 3600 * 1000);
    m_rig.server->tasks().do5MinuteTasks(m_rig.clock->nowUtc());
    QVERIFY(!m_rig.backups->isBusy());
    m_rig.server->setBackupStatus(nullptr);
}

void TestBackups::offsiteByMailAndFtp()
{
    LocalFtpServer ftp("bk", "FtpPw77x");
    QVERIFY(ftp.isReady());
    AppSettings *s = AppSettings::instance();
    s->setFTP("url", ftp.url());
    s->setFTP("user", "bk");
    s->setFTP("password", toBase64Text("FtpPw77x"));
    s->setFTP("port", QString::number(ftp.port()));
    m_rig.backups->setSendByFTP(true);
    m_rig.backups->setSendByEMail(true);
    m_rig.backups->setEmailTarget("Backup Keeper <keeper@example.org>");
    m_rig.backups->setUsePassword(true);
    m_rig.backups->setPassword("MailPw55");

    // Without a mail service the e-mail step says so.
    QVERIFY(runOnce());
    QVERIFY(m_rig.allText().contains("there is no mail service"));
    const QString first = m_rig.backups->archivePathAt(0);
    QVERIFY(waitFor([&]() { return QFile::exists(ftp.root() + "/" + QFileInfo(first).fileName())
                                   && m_rig.server->dataFileJobs()->runningCount() == 0; }, 20000));
    QCOMPARE(readAll(ftp.root() + "/" + QFileInfo(first).fileName()), readAll(first));

    RecordingMailer mailer;
    m_rig.server->setFileMailer(&mailer);
    QVERIFY(runOnce());
    QCOMPARE(mailer.mails.size(), 1);
    QCOMPARE(mailer.mails.first().at(0), QString("keeper@example.org"));
    QCOMPARE(mailer.mails.first().at(4), m_rig.backups->archivePathAt(1));
    QVERIFY(!mailer.mails.first().join(' ').contains("MailPw55"));
    QVERIFY(m_rig.allText().contains("Back-Up zip was sent by eMail to"));
    // A mail the service refuses is an error, not a sent line.
    mailer.accept = false;
    QVERIFY(runOnce());
    QVERIFY(m_rig.allText().contains("could not be sent by eMail"));
    QVERIFY(waitFor([&]() { return m_rig.server->dataFileJobs()->runningCount() == 0; }, 20000));
    QVERIFY(!m_rig.allText().contains("MailPw55"));
    QVERIFY(!m_rig.allText().contains("FtpPw77x"));
    m_rig.server->setFileMailer(nullptr);
    for (const char *k : {"url", "user", "password", "port"})
        s->setFTP(QString::fromLatin1(k), QString());
}

// The settings file in the archive says when that run was made: a caster
// restored from it waits the whole rate before its next run.
void TestBackups::archiveCarriesItsOwnRunTime()
{
    m_rig.server->setBackupStatus(m_rig.backups.data());
    m_rig.backups->setRate(24);
    m_rig.backups->setLastRunTime(m_rig.clock->nowUtc().addDays(-2));
    m_rig.backups->setBackupCount(3);
    const QDateTime runAt = m_rig.clock->nowUtc();
    QVERIFY(runOnce());
    const QString archive = m_rig.backups->archivePathAt(0);
    const QString inner = "BkUp_" + QFileInfo(AppSettings::instance()->fileName()).fileName();
    const QString restored = m_rig.dir->filePath("restored.ini");
    QVERIFY(!JlCompress::extractFile(archive, inner, restored).isEmpty());
    {
        QSettings file(restored, QSettings::IniFormat);
        QCOMPARE(file.value("Misc/bkupLastRun").toString(), AppSettings::dateTimeText(runAt));
        QCOMPARE(file.value("Misc/bkupCnt").toInt(), 4);
    }

    // The restored file is the caster's settings file at its next start.
    m_rig.clock->advanceMs(10 * 60 * 1000);
    QFile::remove(AppSettings::instance()->fileName());
    QVERIFY(QFile::copy(restored, AppSettings::instance()->fileName()));
    AppSettings::instance()->sync();
    m_rig.backups->setLastRunTime(QDateTime());
    m_rig.backups->loadSettings();
    QCOMPARE(m_rig.backups->lastRunTime(), runAt.toLocalTime());
    // The five-minute task, a second at a time across the rate's end.
    QSignalSpy done(m_rig.backups.data(), &BackUpServices::runFinished);
    const QDateTime due = runAt.addSecs(24 * 3600);
    for (QDateTime t = due.addSecs(-3); t <= due.addSecs(1); t = t.addSecs(1)) {
        m_rig.server->tasks().do5MinuteTasks(t);
        QCOMPARE(m_rig.backups->isBusy(), t >= due);
        if (m_rig.backups->isBusy())
            break;
    }
    QVERIFY(done.wait(20000));
    m_rig.server->setBackupStatus(nullptr);
}

void TestBackups::uploadCutShortIsSentAgain_data()
{
    QTest::addColumn<int>("state"); // of the archive in the data file list
    QTest::addColumn<bool>("ftpOn");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("note");
    QTest::newRow("cut short, FTP on") << int(TimeLogFile::eUploadInProgress) << true << true
                                       << int(TimeLogFile::eUploaded) << "it is sent again.";
    QTest::newRow("cut short, FTP now off") << int(TimeLogFile::eUploadInProgress) << false << false
                                            << int(TimeLogFile::eError) << "sending by FTP is now off";
    QTest::newRow("uploaded") << int(TimeLogFile::eUploaded) << true << false << int(TimeLogFile::eUploaded) << "";
    QTest::newRow("failed, already said") << int(TimeLogFile::eError) << true << false << int(TimeLogFile::eError)
                                          << "";
}

// An upload that a kill cut short (its archive still marked in progress)
// is sent again at the next start, or the console says why not; a data
// file marked the same way is no backup and is left to its own job.
void TestBackups::uploadCutShortIsSentAgain()
{
    QFETCH(int, state);
    QFETCH(bool, ftpOn);
    QFETCH(bool, sent);
    QFETCH(int, after);
    QFETCH(QString, note);
    LocalFtpServer ftp("bk", "FtpPw77x");
    QVERIFY(ftp.isReady());
    QVERIFY(runOnce());
    const QString archive = QFileInfo(m_rig.backups->archivePathAt(0)).absoluteFilePath();
    const QString partial = ftp.root() + "/" + QFileInfo(archive).fileName();
    const QByteArray cut = readAll(archive).left(readAll(archive).size() / 2);
    writeFile(partial, cut);
    const QString dataFile = m_rig.data + "BASE1_250307.zip";
    writeFile(dataFile, "data");
    DataFileList list(DataFileList::listFileIn(m_rig.data), nullptr, QString(), QString(), false);
    QVERIFY(list.writeToFileList(archive, state));
    QVERIFY(list.writeToFileList(dataFile, TimeLogFile::eUploadInProgress));

    AppSettings *s = AppSettings::instance();
    s->setFTP("url", ftp.url());
    s->setFTP("user", "bk");
    s->setFTP("password", toBase64Text("FtpPw77x"));
    s->setFTP("port", QString::number(ftp.port()));
    m_rig.backups->setSendByFTP(ftpOn);
    const int before = m_rig.console->snapshot().size();
    m_rig.backups->resumeUnfinishedUploads();
    if (sent)
        QVERIFY(waitFor([&]() { return readAll(partial) == readAll(archive); }, 20000));
    QVERIFY(waitFor([&]() { return m_rig.server->dataFileJobs()->runningCount() == 0; }, 20000));
    QCOMPARE(readAll(partial), sent ? readAll(archive) : cut);
    DataFileList again(DataFileList::listFileIn(m_rig.data), nullptr, QString(), QString(), false);
    QCOMPARE(again.entries().value(archive), after);
    QCOMPARE(again.entries().value(dataFile), int(TimeLogFile::eUploadInProgress));
    QStringList added;
    const auto entries = m_rig.console->snapshot();
    for (int i = before; i < entries.size(); ++i)
        added << entries.at(i).text;
    if (note.isEmpty())
        QCOMPARE(added, QStringList());
    else
        QVERIFY2(added.join('\n').contains(QFileInfo(archive).fileName()) && added.join('\n').contains(note),
                 qPrintable(added.join('\n')));
    QVERIFY(!added.join('\n').contains("FtpPw77x"));
    for (const char *k : {"url", "user", "password", "port"})
        s->setFTP(QString::fromLatin1(k), QString());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestBackups)
#include "tst_backups.moc"
