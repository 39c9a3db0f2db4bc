// The watchdog program with real processes: a copy of it beside the
// stand-in caster in a temporary folder, on short intervals. What it starts,
// ends and leaves running is read from the process table and from the lines
// the stand-in records at each start.
#include "support/watchdogrun.h"

#include <QtTest>

class TestWatchdogProcesses : public QObject
{
    Q_OBJECT
private slots:
    void startsTheCasterWhenNoneRuns();
    void restartsAKilledCasterAfterTheSpacing();
    void endsTwoCopiesAndStartsOne();
    void restartsAHungCaster_data();
    void restartsAHungCaster();
    void sigtermEndsTheWatchdogButNotTheCaster();
    void secondWatchdogOnTheFolderExits();
    void casterOfAnotherFolderIsLeftAlone();
};

void TestWatchdogProcesses::startsTheCasterWhenNoneRuns()
{
    WatchdogRun run;
    QVERIFY(run.addFakeCaster());
    run.start();
    QVERIFY(waitFor([&]() { return run.starts().size() == 1; }, 10000));
    const QStringList start = run.starts().first();
    const QString data = QFileInfo(run.data).canonicalFilePath();
    // Both sides are made canonical, so a symbolic link in the temporary path cannot fail the
    // comparison. The next check compares plain text: the folder argument must be spelled exactly
    // as field 1.
    QCOMPARE(QFileInfo(start.value(1)).canonicalFilePath(), data);
    QCOMPARE(start.mid(2), QStringList({QStringLiteral("--data-dir"), start.value(1)}));
    QVERIFY(run.waitForLog(QStringLiteral("At startup, Detected VESK not running, restarted at "), 5000));
    QVERIFY(run.waitForLog(QStringLiteral("VESK application process was restarted... (1)"), 5000));
    // Later checks find the one copy and leave it alone.
    QTest::qWait(2000);
    // The start count would also show a copy that was started and ended again in between; the
    // count of running copies alone would miss that.
    QCOMPARE(run.starts().size(), 1);
    QCOMPARE(run.copies().size(), 1);
    QVERIFY(run.log().contains(QStringLiteral("State: The INI file is ")));
    // The console echoes the log.
    QVERIFY(readAll(run.tmp.filePath(QStringLiteral("watchdog.out")))
                .contains("Log: VESK application process was restarted... (1)\r\n"));
}

void TestWatchdogProcesses::restartsAKilledCasterAfterTheSpacing()
{
    WatchdogRun run;
    QVERIFY(run.addFakeCaster());
    run.start();
    QVERIFY(waitFor([&]() { return run.starts().size() == 1; }, 10000));
    const qint64 first = run.starts().first().value(0).toLongLong();
    QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
    // The number in the log counts the starts already made: the start at startup was 1, so the
    // loss is logged with (1), the wait names restart number 1, and the new start is logged as
    // (2).
    QVERIFY(run.waitForLog(QStringLiteral("Detected VESK is no longer running, (1) restarted at "), 5000));
    QVERIFY(run.waitForLog(QStringLiteral("  Delayed, restart number 1 still too recent..."), 5000));
    QVERIFY(waitFor([&]() { return run.starts().size() == 2; }, 10000));
    QVERIFY(run.waitForLog(QStringLiteral("VESK application process was restarted... (2)"), 5000));
    QVERIFY(WatchdogRun::runs(run.starts().at(1).value(0).toLongLong()));
    // The program file removed while watched: the log names the file it
    // could not start.
    const QString program = run.bin + QStringLiteral("/veskNTRIP");
    // The file goes before the kill. A running process outlives the removal of its program file,
    // whereas killing first would let the watchdog start a new copy before the file was gone.
    QVERIFY(QFile::remove(program));
    QCOMPARE(::kill(pid_t(run.starts().at(1).value(0).toLongLong()), SIGKILL), 0);
    QVERIFY2(run.waitForLog(QStringLiteral("The VESK application could not be started: %1 is missing").arg(program),
                            15000),
             qPrintable(run.log()));
    QVERIFY(!run.log().contains(QStringLiteral("Unknown error")));
}

void TestWatchdogProcesses::endsTwoCopiesAndStartsOne()
{
    WatchdogRun run;
    QVERIFY(run.addFakeCaster());
    // The data folder must exist already, since it is the working directory given to the detached
    // starts below, and this happens before the watchdog runs.
    QVERIFY(QDir().mkpath(run.data));
    // A caster works in its data folder.
    for (int i = 0; i < 2; ++i)
        QVERIFY(QProcess::startDetached(run.bin + QStringLiteral("/veskNTRIP"), {QStringLiteral("--data-dir"), run.data},
                                        run.data));
    QVERIFY(waitFor([&]() { return run.starts().size() == 2; }, 5000));
    // Both pids are read before the watchdog starts, so neither can be that of the copy it starts
    // itself.
    const qint64 a = run.starts().at(0).value(0).toLongLong();
    const qint64 b = run.starts().at(1).value(0).toLongLong();
    run.start();
    // Three records are the two starts made here plus the watchdog's one.
    QVERIFY(waitFor([&]() { return run.starts().size() == 3; }, 15000));
    QVERIFY(run.log().contains(QStringLiteral("Detected Multiple copies of VESK running (")));
    // One result line for each ended copy; 0 is the result of a copy that went on SIGTERM, as the
    // hung caster test shows against 9 for SIGKILL.
    QCOMPARE(run.log().count(QStringLiteral("Process Kill/Restart returned 0")), 2);
    QVERIFY(!WatchdogRun::runs(a));
    QVERIFY(!WatchdogRun::runs(b));
    QTest::qWait(1500);
    QCOMPARE(run.starts().size(), 3);
    QCOMPARE(run.copies().size(), 1);
}

void TestWatchdogProcesses::restartsAHungCaster_data()
{
    QTest::addColumn<bool>("stubborn"); // ignores SIGTERM and has a child
    QTest::newRow("ends on SIGTERM") << false;
    QTest::newRow("ignores SIGTERM, has a child") << true;
}

void TestWatchdogProcesses::restartsAHungCaster()
{
    QFETCH(bool, stubborn);
    WatchdogRun run;
    QVERIFY(run.addFakeCaster());
    // Both marks are set before the start, so they are in place when the first caster comes up.
    run.mark("ignore-term", stubborn);
    run.mark("fork", stubborn);
    run.start();
    QVERIFY(waitFor([&]() { return run.starts().size() == 1; }, 10000));
    const qint64 first = run.starts().first().value(0).toLongLong();
    // The settings file has to be there before the hang begins, so that the test covers a file
    // that stops changing and not one that was never written.
    QVERIFY(waitFor([&]() { return QFileInfo::exists(run.data + QStringLiteral("/veskNTRIP.ini")); }, 5000));
    const qint64 child = run.childOf(first);
    // Confirms the setup: a child is found in the stubborn row and none in the other, so the later
    // check on the child has a real process behind it.
    QCOMPARE(child > 0, stubborn);
    // It stops rewriting its settings file: the grace, then the stale rule.
    run.mark("hang", true);
    QVERIFY(run.waitForLog(QStringLiteral("[INI settings]"), 20000));
    QVERIFY(waitFor([&]() { return run.starts().size() == 2; }, 10000));
    // Cleared only once the second start is recorded. Earlier, the first caster could resume its
    // rewriting and no longer look hung; left set, the replacement would be under the same mark.
    run.mark("hang", false);
    QVERIFY(!WatchdogRun::runs(first));
    QVERIFY(run.log().contains(QStringLiteral("VESK app appears LOCKED UP at: ")));
    QVERIFY(run.waitForLog(QStringLiteral("VESK application process was restarted... (2)"), 5000));
    // The stubborn caster gets SIGTERM, is still there 1 second later and is ended by SIGKILL,
    // hence result 9. Its child must be gone too, or it would be left behind without its parent.
    if (stubborn) {
        QVERIFY(run.log().contains(QStringLiteral("  Process %1 outlived SIGTERM by 1 sec; sending SIGKILL.").arg(first)));
        QVERIFY(run.log().contains(QStringLiteral("Process Kill/Restart returned 9")));
        QVERIFY(!WatchdogRun::runs(child));
    } else {
        QVERIFY(run.log().contains(QStringLiteral("Process Kill/Restart returned 0")));
    }
}

void TestWatchdogProcesses::sigtermEndsTheWatchdogButNotTheCaster()
{
    WatchdogRun run;
    QVERIFY(run.addFakeCaster());
    run.start();
    QVERIFY(waitFor([&]() { return run.starts().size() == 1; }, 10000));
    const qint64 caster = run.starts().first().value(0).toLongLong();
    // A State line shows that the watchdog is already watching, so the signal does not hit it
    // during its start.
    QVERIFY(run.waitForLog(QStringLiteral("State: "), 5000));
    QCOMPARE(::kill(pid_t(run.watchdog.processId()), SIGTERM), 0);
    QVERIFY(run.watchdog.waitForFinished(10000));
    // A process killed by the signal itself would be reported as CrashExit; a normal exit with
    // code 0 means the watchdog handled SIGTERM and shut down.
    QCOMPARE(run.watchdog.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.watchdog.exitCode(), 0);
    const QStringList lines = run.log().split(QStringLiteral("\r\n"));
    // The log is read from its end. Text ending in "stopped...", CR LF, "# ", CR LF splits into
    // those two lines and a last empty piece, which puts them at size - 3 and size - 2. The size
    // check keeps the indexes in range.
    QVERIFY(lines.size() > 3);
    QVERIFY(lines.at(lines.size() - 3).startsWith(QStringLiteral("# Monitoring service was stopped at: ")));
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("# "));
    QTest::qWait(1000);
    QVERIFY(WatchdogRun::runs(caster));
    // The name is compared as well, since a running pid alone could belong to another program that
    // was given the same number.
    QCOMPARE(WatchdogRun::commOf(caster), QByteArray("veskNTRIP"));
}

void TestWatchdogProcesses::secondWatchdogOnTheFolderExits()
{
    WatchdogRun run;
    QVERIFY(run.addFakeCaster());
    run.start();
    // The first watchdog must be up before the second starts, otherwise either of them could be
    // the one that exits.
    QVERIFY(run.waitForLog(QStringLiteral("# Started at: "), 5000));
    QProcess second;
    second.setProcessEnvironment(programEnvironment(run.tmp));
    second.start(run.bin + QStringLiteral("/VESKserviceMon"), {QStringLiteral("--data-dir"), run.data});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardOutput().contains(
        QStringLiteral("Log: # Another monitoring service (pid %1) already watches ").arg(run.watchdog.processId()).toLatin1()));
    QCOMPARE(run.watchdog.state(), QProcess::Running);
}

void TestWatchdogProcesses::casterOfAnotherFolderIsLeftAlone()
{
    // One caster per data folder: a caster working in another folder is
    // neither this watchdog's copy nor a second one to end.
    WatchdogRun other;
    QVERIFY(other.addFakeCaster());
    QVERIFY(QDir().mkpath(other.data));
    QVERIFY(QProcess::startDetached(other.bin + QStringLiteral("/veskNTRIP"), {QStringLiteral("--data-dir"), other.data},
                                    other.data));
    // The other caster is running before the watchdog starts, so the "not running" message below
    // shows that it was seen and not counted, or at least not taken for this folder's copy.
    QVERIFY(waitFor([&]() { return other.starts().size() == 1; }, 5000));

    WatchdogRun run;
    QVERIFY(run.addFakeCaster());
    run.start();
    QVERIFY(run.waitForLog(QStringLiteral("At startup, Detected VESK not running, restarted at "), 5000));
    // Six State lines leave time for repeated checks, any of which could wrongly end the other
    // caster or report multiple copies.
    QVERIFY(waitFor([&]() { return run.log().count(QStringLiteral("State: ")) >= 6; }, 10000));
    QCOMPARE(run.starts().size(), 1);
    QVERIFY(!run.log().contains(QStringLiteral("Detected Multiple copies")));
    QVERIFY(WatchdogRun::runs(other.starts().first().value(0).toLongLong()));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestWatchdogProcesses)
#include "tst_processes.moc"
