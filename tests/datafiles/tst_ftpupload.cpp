// Uploads to a real FTP server: a rolled data file is zipped and arrives
// byte-equal, its states going completed, compressed, uploading, uploaded; a
// wrong password ends in eError with both error entries; no console line
// ever shows the password.
#include "datafiles/datafilejobs.h"
#include "datafiles/ftpmanagement.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafilelist.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "foundation/timelogfile.h"

#include "support/ftpserver.h"
#include <QtTest>

// Each test builds log and FTP settings as maps, hands a file to runJob() and then judges the
// outcome from three sides: the server's folder, the state in the file list, and the console text
// joined by texts(). The temporary folder, its file list and the console are shared by the tests
// and not reset between them, so each test works with file names of its own. initTestCase() has to
// come first, as it sets up the data folder.
class TestFtpUpload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void zipArrivesWithEveryState();
    void wrongPasswordIsAnError();
    void unconfiguredUrl();

private:
    // Runs one job on its own thread and waits for its end.
    bool runJob(const QVariantMap &log, const QVariantMap &ftp, const QString &file, bool backup = false);
    QStringList texts() const;

    QTemporaryDir m_home;
    QTemporaryDir m_dir;
    Console m_console;
};

void TestFtpUpload::initTestCase()
{
    // The environment is redirected before the data folder is established, so paths looked up from
    // here on fall inside the temporary home and not in the real user's.
    QVERIFY(m_home.isValid() && m_dir.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    QVERIFY(DataFolder::establish(m_home.path() + "/vesk"));
}

QStringList TestFtpUpload::texts() const
{
    QStringList out;
    for (const ConsoleEntry &e : m_console.snapshot())
        out << e.text;
    return out;
}

// True only if the job ended within 20 seconds and finished() arrived exactly once; a failed
// upload still counts as a proper end, so callers check the outcome themselves.
bool TestFtpUpload::runJob(const QVariantMap &log, const QVariantMap &ftp, const QString &file, bool backup)
{
    DataFileJobs jobs;
    auto *job = new FtpManagement(log, ftp, DataFileList::listFileIn(m_dir.path()));
    job->setOwner(&m_console, "LOG", "T", true);
    job->setFileName(file);
    bool done = false;
    int count = 0;
    // The queued connection runs the lambda in the test's thread, so done and count need no lock.
    connect(job, &FtpManagement::finished, this, [&]() { done = true; ++count; }, Qt::QueuedConnection);
    jobs.start(job, backup ? &FtpManagement::handleBkUpFile : &FtpManagement::handleFile);
    // Waits for both signs, since finished() alone does not show that the job has left the running
    // count, and jobs is destroyed on return.
    const bool ended = waitFor([&]() { return done && jobs.runningCount() == 0; }, 20000);
    // Gives a surplus finished() time to be delivered, which would make count 2 and fail the run.
    QTest::qWait(20);
    return ended && count == 1;
}

void TestFtpUpload::zipArrivesWithEveryState()
{
    LocalFtpServer ftp("caster", "s3cret!pw");
    QVERIFY(ftp.isReady());
    const QString source = m_dir.filePath("BASE1_250307.dat");
    // The numbers 0 to 1999 with their commas make 8890 bytes (20 + 270 + 3600 + 5000).
    QByteArray content;
    for (int i = 0; i < 2000; ++i)
        content += QByteArray::number(i) + ",";
    writeFile(source, content);
    DataFileList list(DataFileList::listFileIn(m_dir.path()), nullptr, QString(), QString(), false);
    QVERIFY(list.writeToFileList(source, TimeLogFile::eCompleted));

    const QVariantMap log{{"compressFile", true}, {"sendFile", true}};
    // The job takes the password in Base64 text and the port as a string, while the server above
    // was given the plain password.
    const QVariantMap settings{{"url", ftp.url()}, {"user", "caster"}, {"password", toBase64Text("s3cret!pw")},
                               {"port", QString::number(ftp.port())}};
    QVERIFY(runJob(log, settings, source));
    const QString zip = m_dir.filePath("BASE1_250307.zip");
    QCOMPARE(readAll(ftp.root() + "/BASE1_250307.zip"), readAll(zip));
    // The mask leaves out the owner's bits: the ZIP must give group and others neither read nor
    // write access.
    QCOMPARE(QFile::permissions(zip) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    QCOMPARE(list.entries().value(zip), int(TimeLogFile::eUploaded));
    QCOMPARE(list.entries().value(source), int(TimeLogFile::eCompressed));
    // The traces name every state the ZIP went through, in order.
    const QString all = texts().join('\n');
    const int compressed = all.indexOf("BASE1_250307.zip</b> - State:eCompressed");
    const int uploading = all.indexOf("BASE1_250307.zip</b> - State:eUploadInProgress");
    const int uploaded = all.indexOf("BASE1_250307.zip</b> - State:eUploaded");
    // indexOf() gives -1 for a missing trace, so this chain also proves that all three are
    // present: without the uploading line, compressed < -1 fails.
    QVERIFY(compressed >= 0 && compressed < uploading && uploading < uploaded);
    QVERIFY(all.contains("FTP file: <b>BASE1_250307.zip</b> was uploaded to server."));
    QVERIFY(!all.contains("s3cret"));

    // A backup archive goes up through the same job, unzipped.
    const QString archive = m_dir.filePath("VESK_BkUp_2025-03-07-1200.zip");
    writeFile(archive, "archive bytes");
    // The log settings are empty, so a backup is sent without sendFile being set.
    QVERIFY(runJob({}, settings, archive, true));
    QCOMPARE(readAll(ftp.root() + "/VESK_BkUp_2025-03-07-1200.zip"), QByteArray("archive bytes"));
}

void TestFtpUpload::wrongPasswordIsAnError()
{
    LocalFtpServer ftp("caster", "right");
    QVERIFY(ftp.isReady());
    const QString source = m_dir.filePath("WRONG_250307.dat");
    writeFile(source, "data");
    const QVariantMap settings{{"url", ftp.url()}, {"user", "caster"}, {"password", toBase64Text("wrongPw99")},
                               {"port", QString::number(ftp.port())}};
    // Without compressFile the source itself is sent, so the error state lands on its own entry
    // and not on a ZIP's.
    QVERIFY(runJob({{"sendFile", true}}, settings, source));
    DataFileList list(DataFileList::listFileIn(m_dir.path()), nullptr, QString(), QString(), false);
    QCOMPARE(list.entries().value(source), int(TimeLogFile::eError));
    const QString all = texts().join('\n');
    QVERIFY(all.contains("Uploading file: <b>WRONG_250307.dat</b> to FTP server.  Please check your FTP settings."));
    QVERIFY(all.contains("FTP file: <font color=red><b>ERROR:</b></font> Reported: ["));
    QVERIFY(!all.contains("wrongPw99"));
}

void TestFtpUpload::unconfiguredUrl()
{
    const QString source = m_dir.filePath("NOURL_250307.dat");
    writeFile(source, "data");
    // This URL has a scheme but no host, so no server is needed; the job must still end with one
    // finished().
    QVERIFY(runJob({{"sendFile", true}},
                   {{"url", "ftp:///"}, {"user", "login-66"}, {"password", toBase64Text("hidden77")}}, source));
    const QString all = texts().join('\n');
    QVERIFY(all.contains("FTP service for data file upload is not configured properly."));
    QVERIFY(all.contains("User:****, Pw:****"));
    QVERIFY(!all.contains("hidden77"));
    QVERIFY(!all.contains("login-66"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestFtpUpload)
#include "tst_ftpupload.moc"
