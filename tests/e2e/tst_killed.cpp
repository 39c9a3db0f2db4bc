// A program that is killed leaves its records: with the console saved to its
// file, what the console says reaches the file within seconds while the
// program runs, so SIGKILL loses at most the last moments; the start was
// counted on disk when it began, so the next start is the next number; and
// the next start says in the weekly connections log that the previous run
// ended without its shut-down.
#include "support/casterrun.h"

#include <QSettings>

#include <csignal>

class TestKilled : public QObject
{
    Q_OBJECT
private slots:
    void killedRunLeavesItsRecords();
};

void TestKilled::killedRunLeavesItsRecords()
{
    CasterRun run;
    run.prepare();
    run.writeFixture("veskNTRIP.ini");
    {
        QSettings s(run.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        s.setValue(QStringLiteral("Misc/autoSaveConsole"), true);
    }
    run.start();
    // The start was counted on disk while the program runs.
    QCOMPARE(QSettings(run.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat)
                 .value(QStringLiteral("Misc/veskStartCount"))
                 .toInt(),
             1);
    // A request the console notes; its entry reaches the file within seconds.
    exchange(run.port(), "GET /KILLMARKER HTTP/1.0\r\nUser-Agent: NTRIP e2e\r\n\r\n");
    QVERIFY2(waitFor([&] { return consoleFileText(run.dataDir()).contains("KILLMARKER"); }, 20000),
             consoleFileText(run.dataDir()).right(2000).constData());

    ::kill(pid_t(run.process().processId()), SIGKILL);
    QVERIFY(run.process().waitForFinished(20000));
    QVERIFY(consoleFileText(run.dataDir()).contains("KILLMARKER"));
    QVERIFY(!weeklyLogText(run.dataDir()).contains("previous run ended without its shut-down"));

    run.start();
    const QByteArray weekly = weeklyLogText(run.dataDir());
    QVERIFY2(weekly.contains("## Start number 2 of this installation"), weekly.right(2000).constData());
    QVERIFY2(weekly.contains("## The previous run ended without its shut-down (killed or crashed)"),
             weekly.right(2000).constData());
    run.terminate();
    // A clean end leaves nothing for the next start to report.
    QSettings s(run.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    QCOMPARE(s.value(QStringLiteral("Misc/lastRunTimeData")).toString(), QString());
    QCOMPARE(s.value(QStringLiteral("Misc/veskStartCount")).toInt(), 2);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestKilled)
#include "tst_killed.moc"
