// Restores write only into "restore/" of the backup folder: round trips of
// a plain and a protected archive, a wrong password (false, shown as
// "****"), crafted names that try to leave the folder, an entry past the
// size bound, and a file that is no archive.
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "services/backuprestore.h"
#include "services/backupservices.h"

#include "backup/support/backuprig.h"
#include "common/testkit.h"
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace {
// A ZIP with the given entries, names taken as they are.
bool writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto &e : entries) {
        QuaZipFile f(&zip);
        // QuaZipNewInfo stores the name without cleaning it, so "../x" reaches the archive as
        // written. A ZIP is written one entry at a time, hence the close() before the next round.
        if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(e.first)))
            return false;
        f.write(e.second);
        f.close();
    }
    zip.close();
    // close() writes the archive's central directory, so the error code is read after it; an
    // earlier check would miss a failure there.
    return zip.getZipError() == ZIP_OK;
}

// Lists files as paths relative to root. The iterator gives no fixed order, so the list is sorted
// to be comparable with a literal one; hidden files count too, while empty folders do not show.
QStringList filesUnder(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}
} // namespace

class TestRestore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void roundTrips_data();
    void roundTrips();
    void craftedNamesStayInside();
    void entryPastTheBoundIsSkipped();
    void corruptFileFails();

private:
    bool restore(const QString &path, const QString &password, bool *ok);

    // Declared before m_rig and so destroyed after it: the home folder is still there while the
    // rig is taken down.
    QTemporaryDir m_home;
    BackupRig m_rig;
};

void TestRestore::initTestCase()
{
    QVERIFY(BackupRig::setUpHome(m_home));
}

// Qt Test calls this before each test function and each data row, so every row of roundTrips()
// starts with its own setUp().
void TestRestore::init()
{
    QVERIFY(m_rig.setUp(false));
}

void TestRestore::cleanup()
{
    m_rig.tearDown();
}

// The return value tells whether a restore started and finished in time; its outcome goes to *ok,
// which stays untouched when false is returned. A refused start returns at once, without the 20
// second wait.
bool TestRestore::restore(const QString &path, const QString &password, bool *ok)
{
    // The spy must exist before the restore starts, or a signal sent early would be lost.
    QSignalSpy done(m_rig.backups.data(), &BackUpServices::restoreFinished);
    if (!m_rig.backups->restoreBackup(path, password) || !done.wait(20000))
        return false;
    *ok = done.first().first().toBool();
    return true;
}

void TestRestore::roundTrips_data()
{
    QTest::addColumn<QString>("zipPassword");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("expected");
    QTest::newRow("plain") << QString() << QString() << true;
    QTest::newRow("protected") << "Right123" << "Right123" << true;
    // Nothing is entered here, so the restore has to fall back on the password stored in the
    // service.
    QTest::newRow("protected, stored password") << "Right123" << QString() << true;
    // The stored password is the right one, so this row also proves that an entered password takes
    // precedence over it.
    QTest::newRow("wrong password") << "Right123" << "Wrong456" << false;
}

void TestRestore::roundTrips()
{
    QFETCH(QString, zipPassword);
    QFETCH(QString, entered);
    QFETCH(bool, expected);
    m_rig.backups->setUsePassword(!zipPassword.isEmpty());
    m_rig.backups->setPassword(zipPassword);
    QSignalSpy run(m_rig.backups.data(), &BackUpServices::runFinished);
    QVERIFY(m_rig.backups->createBackup());
    QVERIFY(run.wait(20000));
    const QString archive = m_rig.backups->archivePathAt(0);

    // Starts as the opposite of the expected outcome, so a value that was never written cannot
    // pass the comparison.
    bool ok = !expected;
    QVERIFY(restore(archive, entered, &ok));
    QCOMPARE(ok, expected);
    const QString restored = m_rig.backups->restoreFolder();
    const QString settingsCopy = restored + "BkUp_" + QFileInfo(AppSettings::instance()->fileName()).fileName();
    if (expected) {
        QVERIFY(QFile::exists(restored + "log.html"));
        QVERIFY(QFile::exists(settingsCopy));
        QVERIFY(m_rig.allText().contains("<b>Usage:</b>"));
        // The copies hold passwords: each restored file is owner-only.
        for (const QString &name : QDir(restored).entryList(QDir::Files))
            QVERIFY2(modeOf(restored + name) == (QFile::ReadOwner | QFile::WriteOwner), qPrintable(name));
        // The tip names the folder the restore used.
        QVERIFY(restored.endsWith(QStringLiteral("/VESKbackups/restore/")));
        QVERIFY(readAll(restored + "log.html").contains("VESKbackups/restore folder of its data folder"));
    } else {
        QVERIFY(!QFile::exists(settingsCopy));
        QVERIFY(m_rig.allText().contains("The password you provided [<b>****</b>] did not work"));
        QVERIFY(!m_rig.allText().contains("Wrong456"));
    }
    QVERIFY(!m_rig.allText().contains("Right123"));
}

void TestRestore::craftedNamesStayInside()
{
    const QString zip = m_rig.dir->filePath("crafted.zip");
    // Seen from restore/, "../x" and "a/../../x2" both end one level up: the latter enters a,
    // returns, then leaves. "sub/" is a bare folder entry and adds no file to the list below. Of
    // the eight entries just two may become files.
    QVERIFY(writeZip(zip, {{"../x", "up"}, {"/abs", "abs"}, {"a/../../x2", "sneak"}, {"C:\\x3", "drive"},
                           {"a\\b", "backslash"}, {"sub/", QByteArray()}, {"sub/BkUp_ok.txt", "fine"}, {"log.html", "log"}}));
    BackupRestore::Job job;
    job.console = m_rig.console.data();
    job.path = zip;
    job.restoreFolder = m_rig.backups->restoreFolder();
    // The refused names are not backup entries: the backup entries all came.
    QVERIFY(BackupRestore::run(job));
    // The whole temporary folder is listed, not just restore/, so a file that landed beside or
    // above restore/ would show up as an extra name.
    QCOMPARE(filesUnder(m_rig.dir->path()), (QStringList{"crafted.zip", "data/VESKbackups/restore/log.html",
                                                     "data/VESKbackups/restore/sub/BkUp_ok.txt"}));
    // An absolute path lies outside the temporary folder, where the listing above cannot see it.
    QVERIFY(!QFile::exists("/abs"));
    QVERIFY(m_rig.allText().contains("Refused <b>../x</b>"));
    QVERIFY(m_rig.allText().contains("Refused <b>C:\\x3</b>"));
}

void TestRestore::entryPastTheBoundIsSkipped()
{
    const QString zip = m_rig.dir->filePath("big.zip");
    // The first entry expands to 50000 bytes, past the limit of 10000 set below; the second has 5
    // and fits.
    QVERIFY(writeZip(zip, {{"BkUp_big.dat", QByteArray(50000, 'z')}, {"BkUp_small.dat", "small"}}));
    BackupRestore::Job job;
    job.console = m_rig.console.data();
    job.path = zip;
    job.restoreFolder = m_rig.backups->restoreFolder();
    job.entryLimit = 10000;
    // A skipped backup entry makes the whole run report false, but the run goes on: the small
    // entry after it is still written.
    QVERIFY(!BackupRestore::run(job));
    QVERIFY(!QFile::exists(job.restoreFolder + "BkUp_big.dat"));
    QCOMPARE(readAll(job.restoreFolder + "BkUp_small.dat"), QByteArray("small"));
    QVERIFY(m_rig.allText().contains("too large"));
    // The compressed-size bound: at the limit skipped, below it expanded.
    job.entryLimit = 256LL << 20;
    // The entry limit was just raised to 268435456 bytes, so 50000 fits and the compressed size is
    // the one reason left to skip the entry.
    job.compressedLimit = 1;
    QVERIFY(!BackupRestore::run(job));
    QVERIFY(!QFile::exists(job.restoreFolder + "BkUp_big.dat"));
}

void TestRestore::corruptFileFails()
{
    const QString bad = m_rig.dir->filePath("VESK_BkUp_bad.zip");
    writeFile(bad, "this is not a zip archive at all");
    // Starts true, so the false checked below must have come from the finished signal.
    bool ok = true;
    QVERIFY(restore(bad, QString(), &ok));
    QVERIFY(!ok);
    const QString badProtected = m_rig.dir->filePath("VESK_BkUp_badP.zip");
    writeFile(badProtected, "neither is this");
    QVERIFY(restore(badProtected, "Pw12345", &ok));
    QVERIFY(!ok);
    QVERIFY(!m_rig.allText().contains("Pw12345"));
    // A missing file is refused by restoreBackup() itself, whereas the unreadable archives above
    // were accepted and failed later through restoreFinished.
    QVERIFY(!m_rig.backups->restoreBackup(m_rig.dir->filePath("missing.zip"), QString()));
    QVERIFY(m_rig.allText().contains("could not be found"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRestore)
#include "tst_restore.moc"
