// The settings store on real files in a temporary data folder: seeding of the
// demonstration entries, owner-only files, dated backups, unreadable files
// and snapshots for worker threads.
#include "caster/pushin/ressettings.h"
#include "foundation/appsettings.h"
#include "foundation/settingssync.h"
#include "foundation/clock.h"
#include "foundation/datafolder.h"
#include "foundation/timetexts.h"

#include "common/blockedcopies.h"
#include "common/testkit.h"
#include <QtTest>

#include <atomic>

namespace {
const QString kHost = QStringLiteral("demo.example.net");
const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void seedsFreshFile();
    void seedingLeavesExistingEntries_data();
    void seedingLeavesExistingEntries();
    void emptyHostSeedsNothing();
    void filesAreOwnerOnly();
    void unreadableFileIsKeptBeforeWriting();
    void cutFileIsKeptAndNamed();
    void cutFileWithoutItsCopyIsLeftAsItIs_data();
    void cutFileWithoutItsCopyIsLeftAsItIs();
    void lastLineWithoutItsEnd_data();
    void lastLineWithoutItsEnd();
    void dateTimesAreText_data();
    void dateTimesAreText();
    void backupNameAndSecondCallInSameMinute();
    void getAndSetKeepCallersGroup();
    void instanceUsesDataFolder();
    void workerReadsSnapshotWhileGuiWrites();
    void filesAreUtf8_data();
    void filesAreUtf8();
    void handEditOutlivesTheRunsRewrites();
    void keyAddedByHandTwice_data();
    void keyAddedByHandTwice();

private:
    QString iniPath() const { return m_dir->filePath(QStringLiteral("veskNTRIP.ini")); }

    QTemporaryDir m_home;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<ManualClock> m_clock;
};

void TestSettings::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (m_home.path() + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (m_home.path() + "/runtime").toUtf8());
}

void TestSettings::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_clock.reset(new ManualClock(QDateTime(QDate(2021, 3, 3), QTime(14, 5, 7), Qt::UTC)));
    Clock::setInstance(m_clock.data());
}

void TestSettings::cleanup()
{
    Clock::setInstance(nullptr);
}

void TestSettings::seedsFreshFile()
{
    {
        AppSettings s(iniPath(), kHost);
        QVERIFY(s.openingError().isEmpty());
    }
    // Read back from the file the way a later start would.
    QSettings ini(iniPath(), QSettings::IniFormat);
    const QString orbital = ini.value("RelayCasterConfig/Orbital_Ephemeris/mountPtDetail").toString();
    const QRegularExpression form(QStringLiteral("^Eval(\\d{4})-(\\d{3}):\\[([A-Za-z0-9+/=]+)\\]@")
                                  + QRegularExpression::escape(kHost) + QStringLiteral(":2101/RTCM3EPH$"));
    const QRegularExpressionMatch m = form.match(orbital);
    QVERIFY2(m.hasMatch(), qPrintable(orbital));
    QCOMPARE(m.captured(1).toLongLong(), daysSinceReferenceDate());
    QVERIFY(m.captured(2).toInt() >= 1 && m.captured(2).toInt() <= 999);
    QCOMPARE(QByteArray::fromBase64(m.captured(3).toLatin1()).size(), 10);
    QCOMPARE(ini.value("RelayCasterConfig/Orbital_Ephemeris/parsing").toBool(), true);
    QCOMPARE(ini.value("RelayCasterConfig/Orbital_Ephemeris/contact").toString(), QStringLiteral("CA000000"));

    const QString account = orbital.section('@', 0, 0);
    const QStringList mounts = {"Demo1", "TRVA", "RTCM3EPH", "Demo2", "Demo3"};
    ini.beginGroup("Relay");
    QCOMPARE(ini.childGroups(), QStringList({"0", "1", "2", "3", "4"}));
    for (int n = 0; n < 5; ++n) {
        const QString p = QString::number(n) + '/';
        QCOMPARE(ini.value(p + "mountPtDetail").toString(),
                 account + '@' + kHost + ":2101/" + mounts.at(n));
        QCOMPARE(ini.value(p + "parsing").toBool(), true);
        QCOMPARE(ini.value(p + "logging").toBool(), false);
        QCOMPARE(ini.value(p + "sendNMEA").toBool(), false);
        QVERIFY(ini.value(p + "description").toString().startsWith("This "));
    }
    ini.endGroup();

    // Opening again changes nothing that is there.
    const QByteArray before = readAll(iniPath());
    { AppSettings again(iniPath(), kHost); }
    QCOMPARE(readAll(iniPath()), before);
}

void TestSettings::seedingLeavesExistingEntries_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("orbitalSeeded");
    QTest::addColumn<QStringList>("relaySlots");
    QTest::addColumn<QString>("slot0Detail");

    QTest::newRow("one relay slot of the operator")
        << QByteArray("[Relay]\n7\\mountPtDetail=me:[cHc=]@mine.example:2101/OWN\n")
        << true << QStringList({"7"}) << QString();
    QTest::newRow("slot 0 taken")
        << QByteArray("[Relay]\n0\\mountPtDetail=me:[cHc=]@mine.example:2101/OWN\n")
        << true << QStringList({"0"}) << QStringLiteral("me:[cHc=]@mine.example:2101/OWN");
    QTest::newRow("known casters listed")
        << QByteArray("[KnownCasters]\ncaster1=x.example:2101\n")
        << true << QStringList() << QString();
    QTest::newRow("saved relay configuration")
        << QByteArray("[RelayCasterConfig]\nMine\\mountPtDetail=me:[cHc=]@mine.example:2101/OWN\n")
        << false << QStringList({"0", "1", "2", "3", "4"}) << QString();
}

void TestSettings::seedingLeavesExistingEntries()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, orbitalSeeded);
    QFETCH(QStringList, relaySlots);
    QFETCH(QString, slot0Detail);

    writeFile(iniPath(), ini);
    { AppSettings s(iniPath(), kHost); }
    QSettings file(iniPath(), QSettings::IniFormat);
    QCOMPARE(file.contains("RelayCasterConfig/Orbital_Ephemeris/mountPtDetail"), orbitalSeeded);
    file.beginGroup("Relay");
    QCOMPARE(file.childGroups(), relaySlots);
    file.endGroup();
    if (!slot0Detail.isEmpty()) {
        QCOMPARE(file.value("Relay/0/mountPtDetail").toString(), slot0Detail);
        QVERIFY(!file.contains("Relay/0/parsing"));
    }
}

void TestSettings::emptyHostSeedsNothing()
{
    { AppSettings s(iniPath(), QString()); }
    QSettings file(iniPath(), QSettings::IniFormat);
    QVERIFY(file.allKeys().isEmpty());
}

void TestSettings::filesAreOwnerOnly()
{
    {
        AppSettings s(iniPath(), kHost);
        QCOMPARE(modeOf(iniPath()), kOwnerOnly);
        s.setMisc("adminRWPassword", "c2VjcmV0");
        s.sync();
        QCOMPARE(s.status(), QSettings::NoError);
        QCOMPARE(modeOf(iniPath()), kOwnerOnly);
        QVERIFY(s.backupIniFile());
    }
    const QDir dir(m_dir->path());
    const QStringList backups = dir.entryList({"veskNTRIP_BkUp_*.ini"}, QDir::Files);
    QCOMPARE(backups.size(), 1);
    QCOMPARE(modeOf(dir.filePath(backups.first())), kOwnerOnly);

    // A file left readable by others from elsewhere is tightened at opening.
    const QString other = m_dir->filePath(QStringLiteral("other.ini"));
    writeFile(other, "[Misc]\nx=1\n");
    QFile::setPermissions(other, kOwnerOnly | QFile::ReadGroup | QFile::ReadOther);
    { AppSettings s(other, QString()); }
    QCOMPARE(modeOf(other), kOwnerOnly);
}

void TestSettings::unreadableFileIsKeptBeforeWriting()
{
    const QByteArray broken("[Misc]\nlastBaseNum=120\nthis line is no setting\n[Relay]\n0\\mountPtDetail=keep\n");
    writeFile(iniPath(), broken);
    AppSettings s(iniPath(), kHost);
    QVERIFY(!s.openingError().isEmpty());
    const QStringList copies = QDir(m_dir->path()).entryList({"veskNTRIP_ReadError_*.ini"}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    QVERIFY(s.openingError().contains(copies.first()));
    const QString copy = m_dir->filePath(copies.first());
    QCOMPARE(readAll(copy), broken);
    QCOMPARE(modeOf(copy), kOwnerOnly);
    // What could be read is still used, and saves work for the rest of the
    // run: the store reads a clean file.
    QCOMPARE(s.getMisc("lastBaseNum", 100).toInt(), 120);
    QCOMPARE(s.status(), QSettings::NoError);
    s.setMisc("afterDamage", 7);
    QVERIFY(syncSettingsChecked(&s));
    QSettings reread(iniPath(), QSettings::IniFormat);
    QCOMPARE(reread.value("Misc/afterDamage").toInt(), 7);
    QCOMPARE(reread.value("Relay/0/mountPtDetail").toString(), QStringLiteral("keep"));
}

void TestSettings::cutFileIsKeptAndNamed()
{
    // Cut inside the last line: the values before it are used, the file as
    // it was is kept before the first save writes over it.
    const QByteArray cut("[Misc]\nlastBaseNum=120\n\n[Relay]\n0\\mountPtDetail=keep\n0\\descr");
    writeFile(iniPath(), cut);
    AppSettings s(iniPath(), kHost);
    const QStringList copies = QDir(m_dir->path()).entryList({"veskNTRIP.ini.cut-*"}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(readAll(m_dir->filePath(copies.first())), cut);
    QCOMPARE(modeOf(m_dir->filePath(copies.first())), kOwnerOnly);
    QVERIFY2(s.openingError().contains(QStringLiteral("ends part-way through a line")) && s.openingError().contains(copies.first()),
             qPrintable(s.openingError()));
    QCOMPARE(s.getMisc("lastBaseNum", 100).toInt(), 120);
    QCOMPARE(s.getRelay("0/mountPtDetail").toString(), QStringLiteral("keep"));
    s.setMisc("afterCut", 1);
    QVERIFY(syncSettingsChecked(&s));
    QCOMPARE(readAll(m_dir->filePath(copies.first())), cut);
}

void TestSettings::cutFileWithoutItsCopyIsLeftAsItIs_data()
{
    QTest::addColumn<QByteArray>("cut");
    QTest::addColumn<bool>("parses");
    QTest::newRow("in a quoted value") << QByteArray("[Misc]\nlastBaseNum=120\n\n[Relay]\n0\\descr=\"Bern, a") << true;
    QTest::newRow("in a key, held for the run") << QByteArray("[Misc]\nlastBaseNum=120\n\n[Relay]\n0\\descr") << false;
}

void TestSettings::cutFileWithoutItsCopyIsLeftAsItIs()
{
    QFETCH(QByteArray, cut);
    QFETCH(bool, parses);
    writeFile(iniPath(), cut);
    BlockedCopies blocked(iniPath(), {QStringLiteral("cut")});
    QCOMPARE(blocked.count(), 1);
    {
        AppSettings s(iniPath(), kHost);
        QVERIFY2(s.openingError().contains(QStringLiteral("so it is left as it is")), qPrintable(s.openingError()));
        QCOMPARE(s.status() == QSettings::NoError, parses);
        QCOMPARE(s.getMisc("lastBaseNum", 100).toInt(), 120);

        // Neither the store's own writes nor the checked or plain sync
        // touch the file while no copy of it can be made.
        s.setMisc("afterCut", 1);
        QCoreApplication::sendPostedEvents(&s);
        QVERIFY(!syncSettingsChecked(&s));
        QVERIFY(!syncSettings(&s));
        QVERIFY(!s.writeError().isEmpty());
        s.sync();
        QCOMPARE(readAll(iniPath()), cut);
        QVERIFY(QDir(m_dir->path()).entryList({"veskNTRIP_ReadError_*"}, QDir::Files).isEmpty());

        // Once a copy can be made, it is made first, then the file written;
        // a file that did not read as a settings file stays as it is until
        // the next start.
        blocked.release();
        QCOMPARE(syncSettingsChecked(&s), parses);
        const QStringList copies = QDir(m_dir->path()).entryList({"veskNTRIP.ini.cut-*"}, QDir::Files);
        QCOMPARE(copies.size(), parses ? 1 : 0);
        if (!parses) {
            QCOMPARE(readAll(iniPath()), cut);
            return;
        }
        QCOMPARE(readAll(m_dir->filePath(copies.first())), cut);
    }
    QSettings reread(iniPath(), QSettings::IniFormat);
    QCOMPARE(reread.value("Misc/afterCut").toInt(), 1);
    QCOMPARE(reread.value("Misc/lastBaseNum").toInt(), 120);
}

void TestSettings::lastLineWithoutItsEnd_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("cutKey");
    QTest::addColumn<QString>("value");
    // Whatever wrote the file stopped on its last line, or wrote it without
    // its line end (as printf and many editors do): the two cannot be told
    // apart, so a line that reads whole is used as read, and named, since
    // its value may have lost its end ("pushed by the ba" of "pushed by the
    // base"). A value that decides who gets in takes the one that lets in
    // least instead: no master password ("push-pw-t" of "push-pw-test").
    QTest::newRow("password") << QByteArray("[Misc]\nlastBaseNum=120\n[Pushed]\npassword=push-pw-t") << "Pushed/password"
                              << "";
    QTest::newRow("text") << QByteArray("[Misc]\nlastBaseNum=120\nnote=pushed by the ba") << "Misc/note"
                          << "pushed by the ba";
    QTest::newRow("switch that closes the caster")
        << QByteArray("[Pushed]\npassword=own\n[Misc]\nlastBaseNum=120\nanonymousUser=false") << "Misc/anonymousUser"
        << "false";
    QTest::newRow("value, blanks after it") << QByteArray("[Misc]\nlastBaseNum=120  ") << "Misc/lastBaseNum" << "120";
    QTest::newRow("quoted value") << QByteArray("[Misc]\nlastBaseNum=120\nnote=\"a;b\"") << "Misc/note" << "a;b";
    QTest::newRow("in a quoted value") << QByteArray("[Misc]\nlastBaseNum=120\nnote=\"a;b") << "Misc/note" << "a;b";
    QTest::newRow("continued line") << QByteArray("[Misc]\nlastBaseNum=120\nnote=a\\") << "Misc/note" << "a";
    QTest::newRow("group") << QByteArray("[Misc]\nlastBaseNum=120\n[Relay]") << QString() << QString();
    QTest::newRow("in a key") << QByteArray("[Misc]\nlastBaseNum=120\nlastBa") << QString() << QString();
    QTest::newRow("in a group name") << QByteArray("[Misc]\nlastBaseNum=120\n[Rel") << QString() << QString();
}

// A last line without its end: the file is kept in a copy before anything
// is written over it, the operator is told, and the value on that line is
// in force, never a default in its place, and is written back whole.
void TestSettings::lastLineWithoutItsEnd()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, cutKey);
    QFETCH(QString, value);
    writeFile(iniPath(), text);
    AppSettings s(iniPath(), QString());
    const QStringList copies = QDir(m_dir->path()).entryList({"veskNTRIP.ini.cut-*"}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(readAll(m_dir->filePath(copies.first())), text);
    const QString note = s.openingError();
    QVERIFY2(note.contains(QStringLiteral("ends part-way through a line")) && note.contains(copies.first()), qPrintable(note));
    QCOMPARE(note.contains(QStringLiteral("The value of %1 on that line may be cut short").arg(cutKey)), !cutKey.isEmpty());
    QCOMPARE(s.getMisc("lastBaseNum", 100).toInt(), 120);
    if (!cutKey.isEmpty())
        QCOMPARE(s.value(cutKey).toString(), value);
    // Written back at once, with its line end, before any other change
    // (read under another name: objects on one file name share their data).
    const QString disk = m_dir->filePath(QStringLiteral("disk.ini"));
    QVERIFY(QFile::copy(iniPath(), disk));
    QSettings reread(disk, QSettings::IniFormat);
    QCOMPARE(reread.value("Misc/lastBaseNum", 100).toInt(), 120);
    if (!cutKey.isEmpty()) {
        QCOMPARE(reread.value(cutKey).toString(), value);
        QVERIFY(readAll(disk).endsWith('\n'));
    }
    QCOMPARE(readAll(m_dir->filePath(copies.first())), text);
}

void TestSettings::dateTimesAreText_data()
{
    const QDateTime utc(QDate(2024, 6, 1), QTime(12, 0, 5), Qt::UTC);
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QDateTime>("time");
    QTest::newRow("as written") << QVariant(QStringLiteral("2024-06-01T12:00:05Z")) << utc;
    QTest::newRow("with milliseconds") << QVariant(QStringLiteral("2024-06-01T12:00:05.250Z")) << utc.addMSecs(250);
    QTest::newRow("with an offset") << QVariant(QStringLiteral("2024-06-01T14:00:05+02:00")) << utc;
    QTest::newRow("local, by hand") << QVariant(QStringLiteral("2024-06-01 14:00:05"))
                                    << QDateTime(QDate(2024, 6, 1), QTime(14, 0, 5), Qt::LocalTime);
    QTest::newRow("binary, older builds") << QVariant(utc) << utc;
    QTest::newRow("empty") << QVariant(QString()) << QDateTime();
    QTest::newRow("absent") << QVariant() << QDateTime();
    QTest::newRow("not a time") << QVariant(QStringLiteral("yesterday")) << QDateTime();
}

// Dates the operator may write are kept as text; the binary form older
// builds wrote still loads.
void TestSettings::dateTimesAreText()
{
    QFETCH(QVariant, stored);
    QFETCH(QDateTime, time);
    {
        QSettings file(iniPath(), QSettings::IniFormat);
        if (stored.isValid())
            file.setValue(QStringLiteral("Misc/when"), stored);
    }
    AppSettings s(iniPath(), QString());
    const QDateTime read = AppSettings::dateTimeOf(s.getMisc(QStringLiteral("when")));
    QCOMPARE(read.isValid(), time.isValid());
    if (time.isValid())
        QCOMPARE(read.toUTC(), time.toUTC());
    QCOMPARE(AppSettings::dateTimeOf(AppSettings::dateTimeText(time)).toUTC(), time.toUTC());
}

void TestSettings::backupNameAndSecondCallInSameMinute()
{
    AppSettings s(iniPath(), QString());
    s.setMisc("a", 1);
    s.sync();
    const QByteArray first = readAll(iniPath());
    QVERIFY(s.backupIniFile());
    const QString backup = m_dir->filePath(QStringLiteral("veskNTRIP_BkUp_03_03_2021-14_05.ini"));
    QCOMPARE(readAll(backup), first);

    s.setMisc("a", 2);
    s.sync();
    m_clock->advanceMs(30000); // still 14:05
    QVERIFY(!s.backupIniFile());
    QCOMPARE(readAll(backup), first);

    m_clock->advanceMs(30000);
    QVERIFY(s.backupIniFile());
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("veskNTRIP_BkUp_03_03_2021-14_06.ini"))));
}

void TestSettings::getAndSetKeepCallersGroup()
{
    AppSettings s(iniPath(), QString());
    QCOMPARE(s.getLog("logInterval", 9).toInt(), 9);
    s.setLog("logInterval", 5);
    QCOMPARE(s.getLog("logInterval", 9).toInt(), 5);
    QCOMPARE(s.value("Log/logInterval").toInt(), 5);

    // Slot loaders open a group themselves and read its slots' fields.
    s.setRelay("3/mountPtDetail", "u:[]@h:2101/M");
    s.beginGroup("Relay");
    QCOMPARE(s.childGroups(), QStringList({"3"}));
    s.endGroup();
    QCOMPARE(s.group(), QString());

    s.setGroupValue("Caster-Client", "IP", "10.1.2.3");
    QCOMPARE(s.getGroupValue("Caster-Client", "IP", "127.0.0.1").toString(), QStringLiteral("10.1.2.3"));
    s.setPushedOut("showPushedOutConnections", true);
    QVERIFY(s.contains("Pushed-Out/showPushedOutConnections"));
    s.setEmailService("smtp/host", "mail.example");
    QCOMPARE(s.value("Email_Service/smtp/host").toString(), QStringLiteral("mail.example"));
}

void TestSettings::instanceUsesDataFolder()
{
    QVERIFY(DataFolder::establish(m_dir->path()));
    AppSettings *s = AppSettings::instance();
    QCOMPARE(s, AppSettings::instance());
    QCOMPARE(QFileInfo(s->fileName()).canonicalFilePath(),
             QFileInfo(DataFolder::settingsFile()).canonicalFilePath());
    QCOMPARE(modeOf(s->fileName()), kOwnerOnly);
    // The build names no demonstration caster by default: nothing is seeded.
    if (AppSettings::buildDemoCasterHost().isEmpty())
        QVERIFY(s->allKeys().isEmpty());
}

void TestSettings::workerReadsSnapshotWhileGuiWrites()
{
    AppSettings s(iniPath(), QString());
    s.setFTP("user", "ftpuser");
    s.setFTP("port", 21);
    s.setLog("compressFile", true);
    const QVariantMap ftp = s.groupSnapshot("FTP");
    QCOMPARE(ftp.value("user").toString(), QStringLiteral("ftpuser"));

    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::atomic<int> reads{0};
    QThread *worker = QThread::create([&]() {
        while (!stop.load()) {
            if (ftp.value("user").toString() != QLatin1String("ftpuser") || ftp.value("port").toInt() != 21)
                ++mismatches;
            ++reads;
        }
    });
    worker->start();
    int last = 0;
    for (int i = 1; i <= 2000 || reads.load() == 0; ++i) {
        s.setFTP("user", QStringLiteral("changed%1").arg(i));
        s.setFTP("port", i);
        s.setLog("compressFile", i % 2 == 0);
        last = i;
    }
    stop = true;
    worker->wait();
    delete worker;
    QCOMPARE(mismatches.load(), 0);
    QVERIFY(reads.load() > 0);
    QCOMPARE(s.getFTP("port").toInt(), last);
}

void TestSettings::filesAreUtf8_data()
{
    QTest::addColumn<bool>("reservations");
    QTest::newRow("settings") << false;
    QTest::newRow("reservations") << true;
}

void TestSettings::filesAreUtf8()
{
    QFETCH(bool, reservations);
    auto open = [reservations](const QString &f) -> QSettings * {
        if (reservations)
            return new ResSettings(f);
        return new AppSettings(f, QString());
    };
    // Each step starts afresh: the file and its last whole copy removed.
    const auto startAfresh = [this] {
        QFile::remove(iniPath());
        QFile::remove(iniPath() + QStringLiteral(".whole"));
    };
    const QString typed = QStringLiteral("Zo\u00eb \u00d8rsted \u2713");
    // A value typed into the file as UTF-8 reads as typed and stays raw UTF-8.
    writeFile(iniPath(), "[Misc]\noperatorName=" + typed.toUtf8() + "\n");
    {
        QScopedPointer<QSettings> store(open(iniPath()));
        QCOMPARE(store->value(QStringLiteral("Misc/operatorName")).toString(), typed);
        store->setValue(QStringLiteral("Misc/other"), QStringLiteral("\u00dcn\u00efcode"));
        store->sync();
    }
    const QByteArray bytes = readAll(iniPath());
    QVERIFY2(bytes.contains("operatorName=" + typed.toUtf8()), bytes.constData());
    QVERIFY2(bytes.contains("other=" + QStringLiteral("\u00dcn\u00efcode").toUtf8()), bytes.constData());
    // A file of an earlier run (non-ASCII escaped) reads the same.
    startAfresh();
    {
        QSettings old(iniPath(), QSettings::IniFormat);
        old.setValue(QStringLiteral("Misc/operatorName"), typed);
    }
    {
        QScopedPointer<QSettings> store(open(iniPath()));
        QCOMPARE(store->value(QStringLiteral("Misc/operatorName")).toString(), typed);
    }
    // An ASCII file is written back byte for byte.
    startAfresh();
    {
        QSettings old(iniPath(), QSettings::IniFormat);
        old.setValue(QStringLiteral("Misc/operatorName"), QStringLiteral("Jo Ops"));
        old.setValue(QStringLiteral("Misc/list"), QStringList{QStringLiteral("a b"), QStringLiteral("c;d")});
        old.setValue(QStringLiteral("PushedInReservations/0/mountPt"), QStringLiteral("MP1"));
    }
    const QByteArray ascii = readAll(iniPath());
    {
        QScopedPointer<QSettings> store(open(iniPath()));
        for (const QString &key : store->allKeys())
            store->setValue(key, store->value(key));
        store->sync();
    }
    QCOMPARE(readAll(iniPath()), ascii);

    // A byte-order mark at the start, and one a joined file brought to the
    // start of a later line: every value reads, under its own group, and
    // the file is no damaged one.
    startAfresh();
    writeFile(iniPath(), "\xef\xbb\xbf[Pushed]\npassword=own\n\n\xef\xbb\xbf[Misc]\noperatorName=Jo Ops\n");
    {
        QScopedPointer<QSettings> store(open(iniPath()));
        QCOMPARE(store->value(QStringLiteral("Pushed/password")).toString(), QStringLiteral("own"));
        QCOMPARE(store->value(QStringLiteral("Misc/operatorName")).toString(), QStringLiteral("Jo Ops"));
        QCOMPARE(store->status(), QSettings::NoError);
        const QString note = reservations ? static_cast<ResSettings *>(store.data())->openingNote()
                                          : static_cast<AppSettings *>(store.data())->openingError();
        QVERIFY2(note.isEmpty(), qPrintable(note));
    }
    QVERIFY(!readAll(iniPath()).contains("\xef\xbb\xbf"));
    QCOMPARE(QDir(m_dir->path()).entryList({"veskNTRIP_ReadError_*", "*.bad-*"}, QDir::Files), QStringList());
}

// The run's save sets every key again from what it holds: a key another
// hand changed on disk meanwhile keeps that value until the run changes it.
void TestSettings::handEditOutlivesTheRunsRewrites()
{
    writeFile(iniPath(), "[Log]\nlogInterval=5\nlogPath=a\n\n[Misc]\nautoSaveConsole=false\n");
    AppSettings s(iniPath(), QString());
    QVERIFY(syncSettingsChecked(&s));
    QByteArray text = readAll(iniPath());
    text.replace("autoSaveConsole=false", "autoSaveConsole=true").replace("logPath=a", "logPath=b");
    writeFile(iniPath(), text);
    const auto save = [&s](const QString &path, int interval) {
        s.setValue(QStringLiteral("Misc/autoSaveConsole"), false);
        s.setValue(QStringLiteral("Log/logPath"), path);
        s.setValue(QStringLiteral("Log/logInterval"), interval);
        QVERIFY(syncSettingsChecked(&s));
    };
    save(QStringLiteral("a"), 9);
    for (const char *line : {"autoSaveConsole=true\n", "logPath=b\n", "logInterval=9\n"})
        QVERIFY2(readAll(iniPath()).contains(line), line);
    // Again: the run still holds its old values, the edit stays.
    save(QStringLiteral("a"), 9);
    QVERIFY(readAll(iniPath()).contains("autoSaveConsole=true\n"));
    QVERIFY(readAll(iniPath()).contains("logPath=b\n"));
    // A change of the run's own is in force.
    save(QStringLiteral("c"), 9);
    QVERIFY(readAll(iniPath()).contains("logPath=c\n"));
    QVERIFY(readAll(iniPath()).contains("autoSaveConsole=true\n"));
}

// A key the operator adds to a group the caster wrote, while the caster's
// own line of it is still there: his value is in force (the copy tells which
// line is his), or, without a copy, the last line's; either way it is said,
// a secret not shown, and the key is written once.
void TestSettings::keyAddedByHandTwice_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("above"); // the added line above the caster's own
    QTest::addColumn<bool>("withCopy");
    QTest::addColumn<bool>("running"); // added while the store is open
    QTest::addColumn<QString>("inForce");
    QTest::newRow("above, at a start") << "operatorEmail" << true << true << false << "op@example.org";
    QTest::newRow("below, at a start") << "operatorEmail" << false << true << false << "op@example.org";
    QTest::newRow("above, while running") << "operatorEmail" << true << true << true << "op@example.org";
    QTest::newRow("above, no copy: the last line") << "operatorEmail" << true << false << false << "caster@example.org";
    QTest::newRow("a secret") << "smtpPassword" << true << true << false << "op@example.org";
}

void TestSettings::keyAddedByHandTwice()
{
    QFETCH(QString, key);
    QFETCH(bool, above);
    QFETCH(bool, withCopy);
    QFETCH(bool, running);
    QFETCH(QString, inForce);
    const QString full = QStringLiteral("Misc/") + key;
    {
        AppSettings s(iniPath(), QString());
        s.setValue(full, QStringLiteral("caster@example.org"));
        s.sync();
    }
    QVERIFY(QFile::exists(iniPath() + QStringLiteral(".whole")));
    if (!withCopy)
        QVERIFY(QFile::remove(iniPath() + QStringLiteral(".whole")));
    const auto edit = [&] {
        QByteArray bytes = readAll(iniPath());
        const QByteArray own = key.toLatin1() + "=caster@example.org\n";
        const QByteArray added = key.toLatin1() + "=op@example.org\n";
        QVERIFY(bytes.contains(own));
        if (above)
            bytes.replace("[Misc]\n", "[Misc]\n" + added);
        else
            bytes.replace(own, own + added);
        writeFile(iniPath(), bytes);
    };
    QString said;
    if (running) {
        AppSettings s(iniPath(), QString());
        connect(&s, &AppSettings::noteForOperator, this, [&said](const QString &t) { said += t; });
        edit();
        s.setValue(QStringLiteral("Misc/other"), 1);
        s.sync();
        QCOMPARE(s.value(full).toString(), inForce);
    } else {
        edit();
        AppSettings s(iniPath(), QString());
        said = s.openingError();
        QCOMPARE(s.value(full).toString(), inForce);
    }
    QVERIFY2(said.contains(full + QStringLiteral(" is set 2 times with different values")), qPrintable(said));
    if (key.contains(QLatin1String("Password")))
        QVERIFY2(!said.contains(QLatin1String("example.org")), qPrintable(said));
    else
        QVERIFY2(said.contains(QStringLiteral("\"%1\" ").arg(inForce)), qPrintable(said));
    // Written once, as in force, and so read at the next start.
    const QByteArray bytes = readAll(iniPath());
    QCOMPARE(bytes.count(QByteArray("\n") + key.toLatin1() + "="), 1);
    QSettings again(iniPath(), QSettings::IniFormat);
    QCOMPARE(again.value(full).toString(), inForce);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
