// Counting running copies over a fixture process tree.
#include "services/instancecheck.h"
#include "common/testkit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
struct Proc
{
    const char *pid;
    const char *comm; // nullptr: no comm file (unreadable entry)
    char state;       // 0: no stat file
};

} // namespace

Q_DECLARE_METATYPE(QVector<Proc>)

class TestInstanceCheck : public QObject
{
    Q_OBJECT
private slots:
    void counting_data();
    void counting();
    void realProcessTable();
};

void TestInstanceCheck::counting_data()
{
    QTest::addColumn<QVector<Proc>>("procs");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("duplicate");

    const Proc self{"100", "veskNTRIP", 'S'};
    QTest::newRow("self only") << QVector<Proc>{self, {"1", "systemd", 'S'}} << 1 << false;
    QTest::newRow("another copy") << QVector<Proc>{self, {"200", "veskNTRIP", 'R'}} << 2 << true;
    QTest::newRow("two others") << QVector<Proc>{self, {"200", "veskNTRIP", 'S'}, {"300", "veskNTRIP", 'D'}} << 3 << true;
    QTest::newRow("zombie") << QVector<Proc>{self, {"200", "veskNTRIP", 'Z'}} << 1 << false;
    QTest::newRow("dead") << QVector<Proc>{self, {"200", "veskNTRIP", 'X'}} << 1 << false;
    QTest::newRow("test program") << QVector<Proc>{self, {"200", "tst_veskNTRIP", 'S'}} << 1 << false;
    QTest::newRow("longer name") << QVector<Proc>{self, {"200", "veskNTRIPx", 'S'}} << 1 << false;
    QTest::newRow("other case") << QVector<Proc>{self, {"200", "VESKNTRIP", 'S'}} << 1 << false;
    QTest::newRow("no comm file") << QVector<Proc>{self, {"200", nullptr, 'S'}} << 1 << false;
    QTest::newRow("no stat file") << QVector<Proc>{self, {"200", "veskNTRIP", 0}} << 1 << false;
    QTest::newRow("not a pid folder") << QVector<Proc>{self, {"self", "veskNTRIP", 'S'}} << 1 << false;
}

void TestInstanceCheck::counting()
{
    QFETCH(QVector<Proc>, procs);
    QFETCH(int, count);
    QFETCH(bool, duplicate);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const Proc &p : procs) {
        const QString dir = root.path() + QLatin1Char('/') + QLatin1String(p.pid);
        QVERIFY(QDir().mkpath(dir));
        if (p.comm)
            writeFile(dir + QStringLiteral("/comm"), QByteArray(p.comm) + '\n');
        if (p.state) {
            // The command in stat may hold blanks and parentheses itself.
            writeFile(dir + QStringLiteral("/stat"),
                      QByteArray(p.pid) + " (" + (p.comm ? p.comm : "x") + " (a) b) " + p.state + " 1 2 3\n");
        }
    }
    QCOMPARE(InstanceCheck::countRunning(root.path(), QStringLiteral("veskNTRIP")), count);
    QCOMPARE(InstanceCheck::anotherCopyRuns(root.path(), QStringLiteral("veskNTRIP")), duplicate);
}

void TestInstanceCheck::realProcessTable()
{
    // This test program's own name is in the real table exactly once.
    QFile comm(QStringLiteral("/proc/self/comm"));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    const QString name = QString::fromUtf8(comm.readAll()).trimmed();
    QVERIFY(InstanceCheck::countRunning(QStringLiteral("/proc"), name) >= 1);
    QVERIFY(!InstanceCheck::anotherCopyRuns(QStringLiteral("/proc"), name + QStringLiteral("-nobody")));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestInstanceCheck)
#include "tst_instancecheck.moc"
