// The periodic tasks pause the listeners while they run; a server without a
// window (a headless run) must take them back itself.
#include "support/servertestkit.h"

using namespace kit;

class TestAcceptResume : public QObject
{
    Q_OBJECT
private slots:
    void listenersAcceptAfterTheTasks_data();
    void listenersAcceptAfterTheTasks();
};

void TestAcceptResume::listenersAcceptAfterTheTasks_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::newRow("one-minute task") << qint64(61000);
    QTest::newRow("five-minute task") << qint64(301000);
    QTest::newRow("fifteen-minute task") << qint64(901000);
}

void TestAcceptResume::listenersAcceptAfterTheTasks()
{
    QFETCH(qint64, elapsedMs);
    Rig rig;
    rig.server->setDisplay(nullptr);
    QVERIFY(rig.start());
    QVERIFY(rig.connectClient());
    rig.tick(elapsedMs);
    QVERIFY(rig.connectClient());
    rig.tick(elapsedMs);
    QVERIFY(rig.connectClient());
}

QTEST_GUILESS_MAIN(TestAcceptResume)
#include "tst_acceptresume.moc"
