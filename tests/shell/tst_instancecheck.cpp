// Counting running copies over a fixture process tree, and the holders of
// a folder's lock file by the kernel's lock table.
#include "services/instancecheck.h"
#include "common/testkit.h"
#include "foundation/folderlock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
// Tests InstanceCheck's two questions: which processes carry a given name, and which process ids
// hold a lock file. The table-driven tests build a small imitation of /proc in a temporary folder
// and pass its path as the root, so each expected answer is fixed by the row. The two "real" tests
// put the same calls to the live /proc, using this test process as the known answer. Each Proc
// describes one process folder of the imitation tree, and its null or zero fields leave the
// matching file out.
struct Proc
{
    const char *pid;
    const char *comm; // nullptr: no comm file (unreadable entry)
    char state;       // 0: no stat file
};

} // namespace

// QTest columns carry their values in a QVariant, which needs this declaration for a vector of a
// custom struct. It has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QVector<Proc>)

class TestInstanceCheck : public QObject
{
    Q_OBJECT
private slots:
    void counting_data();
    void counting();
    void realProcessTable();
    void lockHolders_data();
    void lockHolders();
    void realLockTable();
};

void TestInstanceCheck::counting_data()
{
    QTest::addColumn<QVector<Proc>>("procs");
    QTest::addColumn<int>("count");

    // The copy with pid 100 is in each row and counts itself, so 1 means no other copy was found.
    const Proc self{"100", "veskNTRIP", 'S'};
    QTest::newRow("self only") << QVector<Proc>{self, {"1", "systemd", 'S'}} << 1;
    QTest::newRow("another copy") << QVector<Proc>{self, {"200", "veskNTRIP", 'R'}} << 2;
    QTest::newRow("two others") << QVector<Proc>{self, {"200", "veskNTRIP", 'S'}, {"300", "veskNTRIP", 'D'}} << 3;
    // A process that has ended but was not yet reaped still has its name in the table, so the
    // state must rule it out.
    QTest::newRow("zombie") << QVector<Proc>{self, {"200", "veskNTRIP", 'Z'}} << 1;
    QTest::newRow("dead") << QVector<Proc>{self, {"200", "veskNTRIP", 'X'}} << 1;
    QTest::newRow("test program") << QVector<Proc>{self, {"200", "tst_veskNTRIP", 'S'}} << 1;
    QTest::newRow("longer name") << QVector<Proc>{self, {"200", "veskNTRIPx", 'S'}} << 1;
    QTest::newRow("other case") << QVector<Proc>{self, {"200", "VESKNTRIP", 'S'}} << 1;
    QTest::newRow("no comm file") << QVector<Proc>{self, {"200", nullptr, 'S'}} << 1;
    QTest::newRow("no stat file") << QVector<Proc>{self, {"200", "veskNTRIP", 0}} << 1;
    // In the real /proc, "self" leads to the reading process's own entry; counting it would report
    // one process twice.
    QTest::newRow("not a pid folder") << QVector<Proc>{self, {"self", "veskNTRIP", 'S'}} << 1;
}

void TestInstanceCheck::counting()
{
    QFETCH(QVector<Proc>, procs);
    QFETCH(int, count);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const Proc &p : procs) {
        const QString dir = root.path() + QLatin1Char('/') + QLatin1String(p.pid);
        QVERIFY(QDir().mkpath(dir));
        if (p.comm)
            writeFile(dir + QStringLiteral("/comm"), QByteArray(p.comm) + '\n');
        // For pid 200 in state S this writes "200 (veskNTRIP (a) b) S 1 2 3". The state follows
        // the last closing parenthesis; cutting at the first one would read "b" instead.
        if (p.state) {
            // The command in stat may hold blanks and parentheses itself.
            writeFile(dir + QStringLiteral("/stat"),
                      QByteArray(p.pid) + " (" + (p.comm ? p.comm : "x") + " (a) b) " + p.state + " 1 2 3\n");
        }
    }
    QCOMPARE(InstanceCheck::listRunning(root.path(), QStringLiteral("veskNTRIP")).size(), count);
}

void TestInstanceCheck::realProcessTable()
{
    // This test program's own name is in the real table exactly once.
    QFile comm(QStringLiteral("/proc/self/comm"));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    // The kernel keeps at most 15 characters of a name here and ends it with a newline, so the
    // name is read back and trimmed, not spelled out.
    const QString name = QString::fromUtf8(comm.readAll()).trimmed();
    bool self = false;
    // Looks for this process's pid instead of a count, so a second run of the same test beside it
    // does no harm.
    for (const InstanceCheck::RunningCopy &c : InstanceCheck::listRunning(QStringLiteral("/proc"), name))
        self = self || c.pid == qint64(::getpid());
    QVERIFY(self);
    QVERIFY(InstanceCheck::listRunning(QStringLiteral("/proc"), name + QStringLiteral("-nobody")).isEmpty());
}

void TestInstanceCheck::lockHolders_data()
{
    // %1 stands for the locked file as the table names it.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QVector<qint64>>("holders");
    // The fifth field is the pid, the sixth the file as major:minor:inode.
    QTest::newRow("holder") << "1: FLOCK  ADVISORY  WRITE 4242 %1 0 EOF\n" << QVector<qint64>{4242};
    QTest::newRow("holder among others")
        << "1: POSIX  ADVISORY  WRITE 7 fe:00:1 0 EOF\n2: FLOCK  ADVISORY  WRITE 4242 %1 0 EOF\n"
           "3: FLOCK  ADVISORY  WRITE 8 ff:00:99 0 EOF\n"
        << QVector<qint64>{4242};
    // The "->" of a waiting entry pushes its later fields one place along; 5151 only waits and
    // must not be listed.
    QTest::newRow("waiter") << "1: FLOCK  ADVISORY  WRITE 4242 %1 0 EOF\n1: -> FLOCK  ADVISORY  WRITE 5151 %1 0 EOF\n"
                            << QVector<qint64>{4242};
    QTest::newRow("other file") << "1: FLOCK  ADVISORY  WRITE 4242 fe:00:1 0 EOF\n" << QVector<qint64>();
    QTest::newRow("holder without a pid") << "1: FLOCK  ADVISORY  WRITE 0 %1 0 EOF\n" << QVector<qint64>();
    QTest::newRow("empty table") << QString() << QVector<qint64>();
}

void TestInstanceCheck::lockHolders()
{
    QFETCH(QString, table);
    QFETCH(QVector<qint64>, holders);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString lockPath = root.filePath(InstanceCheck::lockFileName());
    writeFile(lockPath, QByteArray());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(lockPath).constData(), &st), 0);
    // Device numbers are in hex with at least two digits, the inode in decimal: device 254:0 with
    // inode 1234 gives "fe:00:1234". The file must exist before this, as its inode is part of the
    // name.
    const QString file = QString::asprintf("%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                                           static_cast<unsigned long long>(st.st_ino));
    writeFile(root.filePath(QStringLiteral("locks")), QString(table).replace(QStringLiteral("%1"), file).toLatin1());
    QCOMPARE(InstanceCheck::lockHolders(root.path(), lockPath), holders);
    // No lock file: nobody holds it.
    QVERIFY(QFile::remove(lockPath));
    // The table written above is unchanged and may still list 4242, so the empty answer comes from
    // the lock file being gone.
    QVERIFY(InstanceCheck::lockHolders(root.path(), lockPath).isEmpty());
}

void TestInstanceCheck::realLockTable()
{
    // The caster's own lock, seen in the kernel's table while it is held and
    // gone once it is let go of.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString lockPath = dir.filePath(InstanceCheck::lockFileName());
    {
        // The inner block ends the lock's life before the second look at the table.
        FolderLock lock;
        QCOMPARE(lock.tryLock(lockPath), FolderLock::Result::Taken);
        QCOMPARE(InstanceCheck::lockHolders(QStringLiteral("/proc"), lockPath), QVector<qint64>{qint64(::getpid())});
    }
    // Makes sure the file exists, so that the empty result below speaks for the kernel's table and
    // not for an absent file, the case lockHolders() covers.
    writeFile(lockPath, QByteArray());
    QVERIFY(InstanceCheck::lockHolders(QStringLiteral("/proc"), lockPath).isEmpty());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestInstanceCheck)
#include "tst_instancecheck.moc"
