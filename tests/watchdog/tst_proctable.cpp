// Which processes the watchdog counts as copies of the caster, over a
// fixture process table: the caster's own single-instance rule, so both
// programs always agree: a copy is on the watchdog's folder when it holds
// the folder's lock, or works in the folder.
#include "common/testkit.h"
#include "services/instancecheck.h"
#include "watchdog/linuxprocesstools.h"

#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

class TestWatchdogProcTable : public QObject
{
    Q_OBJECT
private slots:
    void countsByTheCastersRule_data();
    void countsByTheCastersRule();
    void countsCopiesOnItsFolder_data();
    void countsCopiesOnItsFolder();
};

void TestWatchdogProcTable::countsByTheCastersRule_data()
{
    QTest::addColumn<QByteArray>("comm");
    QTest::addColumn<char>("state");
    QTest::addColumn<QByteArray>("uid");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<bool>("counted");
    QTest::newRow("the caster") << QByteArray("veskNTRIP") << 'S' << QByteArray("1000") << "/opt/a/veskNTRIP" << true;
    QTest::newRow("another user") << QByteArray("veskNTRIP") << 'R' << QByteArray("0") << "/opt/a/veskNTRIP" << true;
    QTest::newRow("another program path") << QByteArray("veskNTRIP") << 'D' << QByteArray("1000")
                                          << "/home/x/build/app/veskNTRIP" << true;
    QTest::newRow("test program") << QByteArray("tst_veskNTRIP") << 'S' << QByteArray("1000") << "/t/tst_veskNTRIP"
                                  << false;
    QTest::newRow("longer name") << QByteArray("veskNTRIPx") << 'S' << QByteArray("1000") << "/opt/a/veskNTRIPx" << false;
    QTest::newRow("other letter case") << QByteArray("VESKNTRIP") << 'S' << QByteArray("1000") << "/opt/a/VESKNTRIP"
                                       << false;
    QTest::newRow("zombie") << QByteArray("veskNTRIP") << 'Z' << QByteArray("1000") << QString() << false;
}

void TestWatchdogProcTable::countsByTheCastersRule()
{
    QFETCH(QByteArray, comm);
    QFETCH(char, state);
    QFETCH(QByteArray, uid);
    QFETCH(QString, exe);
    QFETCH(bool, counted);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // An unrelated process beside it, and the one under test with a
    // command that holds blanks and parentheses in its stat line.
    for (const QByteArray &pid : {QByteArray("1"), QByteArray("4242")}) {
        const QString dir = root.filePath(QString::fromLatin1(pid));
        QVERIFY(QDir().mkpath(dir));
        const bool subject = pid == "4242";
        const QByteArray name = subject ? comm : QByteArray("systemd");
        writeFile(dir + "/comm", name + '\n');
        writeFile(dir + "/status", "Name:\t" + name + "\nUid:\t" + uid + '\t' + uid + '\t' + uid + '\t' + uid + '\n');
        if (subject && !exe.isEmpty())
            QVERIFY(QFile::link(exe, dir + "/exe"));
        writeFile(dir + "/stat", pid + " (" + name + " (x) y) " + (subject ? state : 'S')
                                     + " 1 4242 4242 0 -1 4194560 1 0 0 0 2 3 0 0 20 0 1 0 987654 12345 67\n");
    }
    const QString name = QStringLiteral("veskNTRIP");
    LinuxProcessTools tools(root.path(), name);
    const QVector<ProcessTools::Process> copies = tools.listCopies();
    QCOMPARE(copies.size(), counted ? 1 : 0);
    QCOMPARE(InstanceCheck::listRunning(root.path(), name).size(), copies.size());
    if (counted) {
        QCOMPARE(copies.first().pid, qint64(4242));
        QCOMPARE(copies.first().startTime, quint64(987654));
        QVERIFY(tools.isRunning(copies.first()));
        // The same pid with another start time is another process.
        QVERIFY(!tools.isRunning({4242, 987653}));
    }
}

void TestWatchdogProcTable::countsCopiesOnItsFolder_data()
{
    // cwd: the copy's working folder, "DATA" for the watched folder, empty
    // when it cannot be read (another user's process).
    QTest::addColumn<QString>("cwd");
    QTest::addColumn<bool>("holdsLock");
    QTest::addColumn<bool>("counted");
    QTest::newRow("holds the folder's lock") << "DATA" << true << true;
    QTest::newRow("holds the lock, folder unreadable") << QString() << true << true;
    QTest::newRow("works in the folder without the lock") << "DATA/" << false << true;
    QTest::newRow("another folder") << "/srv/vesk/b" << false << false;
    QTest::newRow("another user's, elsewhere") << QString() << false << false;
}

void TestWatchdogProcTable::countsCopiesOnItsFolder()
{
    QFETCH(QString, cwd);
    QFETCH(bool, holdsLock);
    QFETCH(bool, counted);
    QTemporaryDir root;
    QTemporaryDir data;
    QVERIFY(root.isValid() && data.isValid());
    const QString dir = root.filePath(QStringLiteral("4242"));
    QVERIFY(QDir().mkpath(dir));
    writeFile(dir + "/comm", "veskNTRIP\n");
    writeFile(dir + "/stat", "4242 (veskNTRIP) S 1 4242 4242 0 -1 4194560 1 0 0 0 2 3 0 0 20 0 1 0 987654 12345 67\n");
    if (!cwd.isEmpty())
        QVERIFY(QFile::link(QString(cwd).replace(QStringLiteral("DATA"), data.path()), dir + "/cwd"));
    // The lock table names the folder's lock file; the holder is 4242 or
    // some other process.
    const QString lockPath = data.filePath(InstanceCheck::lockFileName());
    writeFile(lockPath, QByteArray());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(lockPath).constData(), &st), 0);
    writeFile(root.filePath(QStringLiteral("locks")),
              QString::asprintf("1: FLOCK  ADVISORY  WRITE %d %02x:%02x:%llu 0 EOF\n", holdsLock ? 4242 : 99,
                                major(st.st_dev), minor(st.st_dev), static_cast<unsigned long long>(st.st_ino))
                  .toLatin1());

    LinuxProcessTools tools(root.path(), QStringLiteral("veskNTRIP"));
    tools.setDataFolder(data.path());
    QCOMPARE(tools.listCopies().size(), counted ? 1 : 0);
    // Without a folder to watch, every copy counts.
    tools.setDataFolder(QString());
    QCOMPARE(tools.listCopies().size(), 1);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestWatchdogProcTable)
#include "tst_proctable.moc"
