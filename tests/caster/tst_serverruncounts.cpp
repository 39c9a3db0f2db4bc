// The server feeds the run-count store: the one-minute task adds its sample,
// the five-minute task appends it to RunCounts.dat, and the server's end
// records the run and rewrites the file; all on the manual clock.
#include "common/testkit.h"
#include "support/servertestkit.h"

#include "datafiles/runcounts.h"

using namespace kit;

class TestServerRunCounts : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }

    void minuteSampleReachesTheFileAndTheRunIsRecorded()
    {
        const QString file = DataFolder::filePath(QStringLiteral("RunCounts.dat"));
        QFile::remove(file);
        {
            Rig rig;
            RunCounts *rc = rig.server->runCounts();
            QVERIFY(rc);
            rc->init(false, &rig.console, true);
            QVERIFY(rig.start());
            QTcpSocket *client = rig.connectClient();
            QVERIFY(client);
            // The scheduler's first full tick runs the one-minute task.
            rig.tick(70000);
            rig.tick(1500);
            QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute), 1);
            const QVector<RunCountRecord> *minutes = rc->dataSet(RunCounts::OneMin);
            const RunCountRecord &r = minutes->at(RunCounts::newestIndex(minutes, 0));
            QCOMPARE(r.periodSecs, 60u);
            QCOMPARE(r.counts[1], 1u); // the connection taken since the start
            QVERIFY(r.time > 0);
            QVERIFY(rc->pendingText().startsWith(QStringLiteral("oneMin,%1,60,").arg(r.time)));

            rig.server->tasks().do5MinuteTasks(rig.clock.nowUtc());
            QVERIFY(rc->pendingText().isEmpty());
            QVERIFY(readAll(file).contains(QStringLiteral("\roneMin,%1,60,").arg(r.time).toLatin1()));
            rig.clock.advanceMs(600 * 1000);
        }
        // The server's end took a last sample with the run's length.
        Console console;
        RunCounts again;
        again.init(false, &console, true);
        const QVector<RunCountRecord> *runs = again.dataSet(RunCounts::OnOff);
        const RunCountRecord &run = runs->at(RunCounts::newestIndex(runs, 0));
        QVERIFY2(run.periodSecs >= 671 && run.periodSecs <= 672, qPrintable(QString::number(run.periodSecs)));
        QCOMPARE(again.reloadedCount(), 3); // two minute samples and the run
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestServerRunCounts)
#include "tst_serverruncounts.moc"
