// Which processes the watchdog counts as copies of the caster, over a
// fixture process table: the caster's own single-instance rule, so both
// programs always agree.
#include "common/testkit.h"
#include "services/instancecheck.h"
#include "watchdog/linuxprocesstools.h"

#include <QtTest>

class TestWatchdogProcTable : public QObject
{
    Q_OBJECT
private slots:
    void countsByTheCastersRule_data();
    void countsByTheCastersRule();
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
    QCOMPARE(InstanceCheck::countRunning(root.path(), name), copies.size());

    // Watching one data folder, a copy working in another is not counted;
    // one whose working folder cannot be read still is.
    const QString subject = root.filePath(QStringLiteral("4242/cwd"));
    LinuxProcessTools folderTools(root.path(), name);
    folderTools.setDataFolder(QStringLiteral("/srv/vesk/a"));
    QCOMPARE(folderTools.listCopies().size(), copies.size());
    QVERIFY(QFile::link(QStringLiteral("/srv/vesk/b"), subject));
    QCOMPARE(folderTools.listCopies().size(), 0);
    QVERIFY(QFile::remove(subject));
    QVERIFY(QFile::link(QStringLiteral("/srv/vesk/a/"), subject));
    QCOMPARE(folderTools.listCopies().size(), copies.size());
    if (counted) {
        QCOMPARE(copies.first().pid, qint64(4242));
        QCOMPARE(copies.first().startTime, quint64(987654));
        QVERIFY(tools.isRunning(copies.first()));
        // The same pid with another start time is another process.
        QVERIFY(!tools.isRunning({4242, 987653}));
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestWatchdogProcTable)
#include "tst_proctable.moc"
