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
    QTest::addColumn<int>("task");
    QTest::newRow("five-minute task") << int(TaskScheduler::Task5Minute);
    QTest::newRow("fifteen-minute task") << int(TaskScheduler::Task15Minute);
}

void TestAcceptResume::listenersAcceptAfterTheTasks()
{
    QFETCH(int, task);
    const auto slot = TaskScheduler::TaskSlot(task);
    Rig rig;
    rig.server->setDisplay(nullptr);
    QVERIFY(rig.start());
    QVERIFY(rig.connectClient());
    // The sweep runs the tasks only on its regular pace, not after a jump.
    for (int i = 0; i < 1000 && rig.server->scheduler().taskRunCount(slot) == 0; ++i)
        rig.tick(2000);
    QCOMPARE(rig.server->scheduler().taskRunCount(slot), 1);
    QVERIFY(rig.connectClient());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestAcceptResume)
#include "tst_acceptresume.moc"
