// The watchdog with the real caster: a copy of the watchdog beside a link to
// the built veskNTRIP starts it (no display, temporary data folder and home)
// and then finds exactly that one copy at every check.
#include "support/watchdogrun.h"

#include <QtTest>

class TestWatchdogRealCaster : public QObject
{
    Q_OBJECT
private slots:
    void keepsTheOneCasterItStarted();
};

void TestWatchdogRealCaster::keepsTheOneCasterItStarted()
{
    WatchdogRun run;
    QVERIFY(run.linkRealCaster());
    // A port of its own, so it never meets another listener on the default one.
    QVERIFY(QDir().mkpath(run.data));
    writeFile(run.data + QStringLiteral("/veskNTRIP.ini"),
              QStringLiteral("[Caster-Client]\nPort=%1\n").arg(freePort()).toUtf8());
    // Checks every second; the settings file is not judged within the test.
    run.start(QStringLiteral("1000,600000,600000,70000,2000,30000"));
    QVERIFY(run.waitForLog(QStringLiteral("VESK application process was restarted... (1)"), 15000));
    QVector<InstanceCheck::RunningCopy> copies;
    QVERIFY(waitFor(
        [&]() {
            copies = run.copies();
            return copies.size() == 1;
        },
        10000));
    const qint64 caster = copies.first().pid;

    const int checksBefore = run.log().count(QStringLiteral("State: "));
    QVERIFY(waitFor([&]() { return run.log().count(QStringLiteral("State: ")) >= checksBefore + 6; }, 20000));
    const QString log = run.log();
    QCOMPARE(log.count(QStringLiteral("VESK application process was restarted...")), 1);
    QVERIFY(!log.contains(QStringLiteral("Detected VESK is no longer running")));
    QVERIFY(!log.contains(QStringLiteral("Detected Multiple copies")));
    QVERIFY(WatchdogRun::runs(caster));

    QCOMPARE(::kill(pid_t(run.watchdog.processId()), SIGTERM), 0);
    QVERIFY(run.watchdog.waitForFinished(10000));
    QCOMPARE(run.watchdog.exitCode(), 0);
    QVERIFY(WatchdogRun::runs(caster));
    // The caster's own saving shut-down ends it.
    QCOMPARE(::kill(pid_t(caster), SIGTERM), 0);
    QVERIFY(waitFor([&]() { return !WatchdogRun::runs(caster); }, 30000));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestWatchdogRealCaster)
#include "tst_realcaster.moc"
