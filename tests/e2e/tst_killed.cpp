// A program that is killed leaves its records: with the console saved to its
// file, what the console says reaches the file within seconds while the
// program runs, so SIGKILL loses at most the last moments; the start was
// counted on disk when it began, so the next start is the next number; and
// the next start says in the weekly connections log that the previous run
// ended without its shut-down; and a rover's session the kill cut has its
// record in the weekly log, written when the rover was accepted.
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
    for (const char *name : {"veskNTRIP.ini", "NtripUserAccounts.ini", "reservations"})
        run.writeFixture(name);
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

    // A base pushes and a rover takes its stream when the kill comes.
    QByteArray warm, file;
    stationStream(&warm, &file);
    Peer base(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:pw1@127.0.0.1:%1/MP1").arg(run.port())});
    QVERIFY(base.started());
    QVERIFY(pushUntilListed(base, run.port(), "MP1", warm, 60000));
    Peer rover(QStringLiteral("str2str"), {"-in", QStringLiteral("ntrip://%1@127.0.0.1:%2/MP1").arg(kRover).arg(run.port())});
    QVERIFY(rover.started());
    QVERIFY(waitFor([&] {
        base.write(warm);
        return rover.out().contains(warm);
    }, 30000));

    ::kill(pid_t(run.process().processId()), SIGKILL);
    QVERIFY(run.process().waitForFinished(20000));
    QVERIFY(consoleFileText(run.dataDir()).contains("KILLMARKER"));
    bool connecting = false;
    for (const QByteArray &line : weeklyLogText(run.dataDir()).split('\n'))
        connecting = connecting
            || (line.startsWith("# C:") && line.split(',').value(1).startsWith("rover - ")
                && line.split(',').value(2) == "Connecting" && line.split(',').value(5) == "MP1");
    QVERIFY2(connecting, weeklyLogText(run.dataDir()).right(3000).constData());
    rover.stop();
    base.stop();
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
