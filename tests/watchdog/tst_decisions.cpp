// The watchdog's decisions, one check at a time, over a fake process table
// and a manual clock: what it starts and ends, when, and the exact lines it
// writes. The settings file is a real file whose time stamp the tests set.
#include "common/testkit.h"
#include "foundation/clock.h"
#include "watchdog/settingsfilewatch.h"
#include "watchdog/timerhandler.h"
#include "watchdog/watchdoglog.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Copies come and go as the test says; a kill ends them unless they ignore
// SIGTERM, and SIGKILL always does.
class FakeProcessTools : public ProcessTools
{
public:
    QVector<Process> running;
    bool ignoreTerm = false;
    bool startFails = false;
    bool programThere = true;
    int terminateCalls = 0;
    int forceKills = 0;
    int starts = 0;
    qint64 nextPid = 1000;

    void addCopy() { running.append({nextPid++, 1}); }

    QVector<Process> listCopies() override { return running; }
    QVector<KillTarget> terminate(const QVector<Process> &copies) override
    {
        ++terminateCalls;
        QVector<KillTarget> out;
        for (const Process &p : copies)
            out.append({p, true, 0});
        if (!ignoreTerm)
            running.clear();
        return out;
    }
    void forceKill(const Process &p) override
    {
        ++forceKills;
        for (int i = running.size() - 1; i >= 0; --i) {
            if (running.at(i).pid == p.pid)
                running.remove(i);
        }
    }
    bool isRunning(const Process &p) override
    {
        for (const Process &r : qAsConst(running)) {
            if (r.pid == p.pid)
                return true;
        }
        return false;
    }
    qint64 startCaster(const QString &, const QString &, QString *error) override
    {
        ++starts;
        if (startFails) {
            *error = QStringLiteral("no such file");
            return -1;
        }
        addCopy();
        return running.last().pid;
    }
    bool programUsable(const QString &) override { return programThere; }
};

const QDateTime kStart(QDate(2024, 12, 11), QTime(12, 0, 0), Qt::UTC);

// One watchdog on a temporary data folder, its console captured.
struct Rig
{
    QTemporaryDir dir;
    ManualClock clock{kStart};
    FakeProcessTools tools;
    QBuffer console;
    std::unique_ptr<TimerHandler> handler;

    Rig() { console.open(QIODevice::WriteOnly); }

    QString ini() const { return dir.filePath(QStringLiteral("veskNTRIP.ini")); }
    QString logPath() const { return WatchdogLog::fileName(dir.path(), WatchdogLog::weekNumber(kStart.date())); }

    void create(const WatchdogIntervals &intervals = WatchdogIntervals())
    {
        TimerHandler::Setup setup;
        setup.workingDir = dir.path();
        setup.settingsFile = ini();
        setup.program = dir.filePath(QStringLiteral("bin/veskNTRIP"));
        setup.intervals = intervals;
        handler.reset(new TimerHandler(setup, &tools, &clock, &console));
    }
    // Writes the settings file with a modification time `ageSec` before now.
    void writeIni(const QByteArray &content, qint64 ageSec)
    {
        writeFile(ini(), content);
        QFile f(ini());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(clock.nowUtc().addSecs(-ageSec), QFileDevice::FileModificationTime));
    }
    // Moves both clocks on and runs one tick; returns the log lines it added.
    QStringList tick(qint64 seconds)
    {
        const qint64 before = readAll(logPath()).size();
        clock.advanceMs(seconds * 1000);
        handler->performCheck();
        return QString::fromUtf8(readAll(logPath()).mid(before)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};

bool anyStartsWith(const QStringList &lines, const QString &prefix)
{
    for (const QString &l : lines) {
        if (l.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

class TestWatchdogDecisions : public QObject
{
    Q_OBJECT
private slots:
    void copiesAtFirstCheck_data();
    void copiesAtFirstCheck();
    void restartsAreSpaced();
    void staleSettingsFile_data();
    void staleSettingsFile();
    void repeatedChecksumKillsOnce();
    void survivorOfSigtermGetsSigkillAndChecksWait();
    void clockSteps_data();
    void clockSteps();
    void missingProgramDisablesMonitoring();
    void unopenableLogLeavesTheConsole();
    void weekNumbers_data();
    void weekNumbers();
    void checksumIsX25();
    void logLinesExactly();
};

void TestWatchdogDecisions::copiesAtFirstCheck_data()
{
    QTest::addColumn<int>("copies");
    QTest::addColumn<int>("terminates");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QString>("line");
    QTest::newRow("none: started at once") << 0 << 0 << 1 << "At startup, Detected VESK not running, restarted at ";
    QTest::newRow("one: left alone") << 1 << 0 << 0 << "At startup/restart, Detected VESK running (";
    QTest::newRow("two: both ended, one started") << 2 << 1 << 1 << "Detected Multiple copies of VESK running (";
}

void TestWatchdogDecisions::copiesAtFirstCheck()
{
    QFETCH(int, copies);
    QFETCH(int, terminates);
    QFETCH(int, starts);
    QFETCH(QString, line);
    Rig rig;
    for (int i = 0; i < copies; ++i)
        rig.tools.addCopy();
    rig.create();
    QSignalSpy written(rig.handler.get(), &TimerHandler::lineWritten);
    const QStringList lines = rig.tick(15);
    QCOMPARE(written.count(), 1);
    QVERIFY2(anyStartsWith(lines, line), qPrintable(lines.join('\n')));
    QCOMPARE(rig.tools.terminateCalls, terminates);
    QCOMPARE(rig.tools.starts, starts);
    QCOMPARE(rig.tools.running.size(), 1);
    QCOMPARE(lines.contains(QStringLiteral("VESK application process was restarted... (1)")), starts == 1);
}

void TestWatchdogDecisions::restartsAreSpaced()
{
    Rig rig;
    rig.create();
    rig.tick(15); // start number 1, then 10 s of quiet
    QCOMPARE(rig.tools.starts, 1);
    rig.tools.running.clear();
    // A check inside the quiet time does not run at all.
    QVERIFY(rig.tick(5).isEmpty());
    QStringList lines = rig.tick(25); // 30 s after start 1
    // Not restarted yet: the log does not say so.
    QVERIFY(lines.contains(QStringLiteral("Detected VESK is no longer running, (1) at Date: 11.12.2024 "
                                          "Time: 12:00:45 (1 restarts).")));
    QVERIFY(lines.contains(QStringLiteral("  Delayed, restart number 1 still too recent...")));
    QVERIFY(!lines.join('\n').contains(QStringLiteral("restarted")));
    QCOMPARE(rig.tools.starts, 1);
    lines = rig.tick(39); // 69 s
    QVERIFY(lines.contains(QStringLiteral("  Delayed, restart number 1 still too recent...")));
    QVERIFY(!lines.join('\n').contains(QStringLiteral("restarted")));
    lines = rig.tick(1); // 70 s
    QCOMPARE(rig.tools.starts, 2);
    QVERIFY(lines.contains(QStringLiteral("Detected VESK is no longer running, (1) restarted at Date: 11.12.2024 "
                                          "Time: 12:01:25 (1 restarts).")));
    QVERIFY(lines.contains(QStringLiteral("VESK application process was restarted... (2)")));

    // A caster that does not start moves the count and the time all the same.
    rig.tools.running.clear();
    rig.tools.startFails = true;
    lines = rig.tick(70);
    QCOMPARE(rig.tools.starts, 3);
    QCOMPARE(rig.handler->restartCount(), 3);
    QVERIFY(!anyStartsWith(lines, QStringLiteral("VESK application process was restarted")));
    QVERIFY(rig.tick(20).contains(QStringLiteral("  Delayed, restart number 3 still too recent...")));
}

void TestWatchdogDecisions::staleSettingsFile_data()
{
    // One copy runs from the first check on (which starts the grace); the
    // file is written before it and again only at the check `touchAt`.
    QTest::addColumn<qint64>("initialAge"); // file age at the first check
    QTest::addColumn<qint64>("touchAt");    // a check that sees a rewrite (s after the first); -1: none
    QTest::addColumn<qint64>("touchAge");   // the age the rewrite's time stamp gives the file
    QTest::addColumn<qint64>("judgedAt");   // the check that is judged (s after the first)
    QTest::addColumn<qint64>("wallStep");   // wall clock step before it
    QTest::addColumn<qint64>("stateAge");   // age in its "State" line
    QTest::addColumn<bool>("killed");
    // Inside the grace the file is not judged, but its real age is reported.
    QTest::newRow("inside the grace") << qint64(1000) << qint64(-1) << qint64(0) << qint64(240) << qint64(0)
                                      << qint64(1240) << false;
    QTest::newRow("grace over, unchanged only 241 s") << qint64(1000) << qint64(-1) << qint64(0) << qint64(241)
                                                       << qint64(0) << qint64(1241) << false;
    QTest::newRow("360 s old") << qint64(-1) << qint64(-1) << qint64(0) << qint64(361) << qint64(0) << qint64(360)
                               << false;
    QTest::newRow("361 s old") << qint64(0) << qint64(-1) << qint64(0) << qint64(361) << qint64(0) << qint64(361)
                               << true;
    QTest::newRow("old time stamp, but rewritten lately") << qint64(1000) << qint64(300) << qint64(1300)
                                                          << qint64(361) << qint64(0) << qint64(1361) << false;
    QTest::newRow("wall clock 10 days forward") << qint64(0) << qint64(300) << qint64(0) << qint64(361)
                                                << qint64(864000) << qint64(864061) << false;
    QTest::newRow("wall clock 10 days forward, file long unchanged")
        << qint64(0) << qint64(-1) << qint64(0) << qint64(361) << qint64(864000) << qint64(864361) << true;
}

void TestWatchdogDecisions::staleSettingsFile()
{
    QFETCH(qint64, initialAge);
    QFETCH(qint64, touchAt);
    QFETCH(qint64, touchAge);
    QFETCH(qint64, judgedAt);
    QFETCH(qint64, wallStep);
    QFETCH(qint64, stateAge);
    QFETCH(bool, killed);
    Rig rig;
    rig.tools.addCopy();
    rig.create();
    rig.clock.advanceMs(15000);
    rig.writeIni("[Misc]\nlastRunTimeData=1\n", initialAge);
    rig.tick(0);
    qint64 at = 0;
    if (touchAt >= 0) {
        rig.clock.advanceMs(touchAt * 1000);
        at = touchAt;
        rig.writeIni("[Misc]\nlastRunTimeData=22\n", touchAge);
        rig.tick(0);
    }
    rig.clock.advanceMs((judgedAt - at) * 1000);
    rig.clock.setWallClock(rig.clock.nowUtc().addSecs(wallStep));
    const QStringList lines = rig.tick(0);
    QVERIFY2(lines.contains(QStringLiteral("State: The INI file is %1 sec old (is stale at 360)").arg(stateAge)),
             qPrintable(lines.join('\n')));
    QCOMPARE(anyStartsWith(lines, QStringLiteral("VESK app appears LOCKED UP at: ")), killed);
    QCOMPARE(rig.tools.terminateCalls, killed ? 1 : 0);
    // A lock-up restart is never held back by the spacing.
    QCOMPARE(rig.tools.starts, killed ? 1 : 0);
    QCOMPARE(lines.contains(QStringLiteral("VESK application process was restarted... (1)")), killed);
}

void TestWatchdogDecisions::repeatedChecksumKillsOnce()
{
    // A hung caster (every restarted copy hangs too) while the wall clock
    // is set back: the file's age drops between checks, its content stays.
    Rig rig;
    rig.tools.addCopy();
    rig.create();
    rig.clock.advanceMs(15000);
    rig.writeIni("[Misc]\nlastRunTimeData=1\n", 0);
    const QDateTime written = rig.clock.nowUtc();
    rig.tick(0);
    const auto checkAtAge = [&](qint64 age) {
        rig.clock.advanceMs(400 * 1000);
        rig.clock.setWallClock(written.addSecs(age));
        return rig.tick(0);
    };
    QStringList lines = checkAtAge(400);
    QVERIFY(anyStartsWith(lines, QStringLiteral("VESK app appears LOCKED UP at: ")));
    QCOMPARE(rig.tools.terminateCalls, 1);
    lines = checkAtAge(390); // the first checksum is only kept
    QVERIFY(anyStartsWith(lines, QStringLiteral("VESK app appears LOCKED UP at: ")));
    QVERIFY(!anyStartsWith(lines, QStringLiteral("VESK files appear LOCKED UP")));
    QCOMPARE(rig.tools.terminateCalls, 2);
    lines = checkAtAge(790); // after the backward step: a fresh start and grace
    QVERIFY(anyStartsWith(lines, QStringLiteral("At startup/restart, Detected VESK running")));
    QCOMPARE(rig.tools.terminateCalls, 2);
    lines = checkAtAge(380);
    // The same content again: its note joins the one kill of this check.
    QVERIFY2(lines.contains(QStringLiteral("VESK files appear LOCKED UP at: 11.12.2024 12:06:35, (for 380 sec), "
                                           "restarting (2).")),
             qPrintable(lines.join('\n')));
    QVERIFY(anyStartsWith(lines, QStringLiteral("VESK app appears LOCKED UP at: ")));
    QCOMPARE(rig.tools.terminateCalls, 3);
    QCOMPARE(rig.tools.starts, 3);
}

void TestWatchdogDecisions::survivorOfSigtermGetsSigkillAndChecksWait()
{
    Rig rig;
    rig.tools.addCopy();
    rig.tools.addCopy();
    rig.tools.ignoreTerm = true;
    rig.create();
    QStringList lines = rig.tick(15);
    QCOMPARE(rig.tools.terminateCalls, 1);
    QCOMPARE(rig.tools.forceKills, 0);
    QVERIFY(rig.handler->isBusy());
    // Checks that fall due during the grace are skipped, not stacked.
    QVERIFY(rig.tick(15).isEmpty());
    QCOMPARE(rig.tools.terminateCalls, 1);
    lines = rig.tick(15); // 30 s after SIGTERM
    QCOMPARE(rig.tools.forceKills, 2);
    QCOMPARE(lines.count(QStringLiteral("Process Kill/Restart returned 9")), 2);
    QCOMPARE(rig.tools.starts, 1);
    QCOMPARE(rig.tools.running.size(), 1);
}

void TestWatchdogDecisions::clockSteps_data()
{
    QTest::addColumn<qint64>("step"); // the wall clock's move between two checks 15 s apart
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("note");
    QTest::newRow("600 s forward") << qint64(600) << QString() << QString();
    QTest::newRow("601 s forward") << qint64(601)
                                   << "#  Time has jumped FORWARD (diff: 601 sec) at: 12:10:31.000  Last run: 12:00:30.000"
                                   << "#  Either a daylight saving time change occurred or user has changed the system clock.\r\n";
    QTest::newRow("1 s back") << qint64(-1)
                              << "#  Time has moved BACKWARDS (diff: -1 sec) at: 12:00:29.000  Last run: 12:00:30.000"
                              << "#NOTE: Either a daylight saving time change occurred or user has changed the system clock.\r\n";
}

void TestWatchdogDecisions::clockSteps()
{
    QFETCH(qint64, step);
    QFETCH(QString, line);
    QFETCH(QString, note);
    Rig rig;
    rig.tools.addCopy();
    rig.create();
    rig.tick(15);
    rig.tick(15);
    rig.clock.advanceMs(15000);
    rig.clock.setWallClock(rig.clock.nowUtc().addSecs(step - 15));
    const qint64 consoleBefore = rig.console.data().size();
    const QStringList lines = rig.tick(0);
    QCOMPARE(anyStartsWith(lines, QStringLiteral("#  Time has")), !line.isEmpty());
    if (!line.isEmpty()) {
        QVERIFY2(lines.contains(line), qPrintable(lines.join('\n')));
        // The line, as logged and then once more as it stands, and the note.
        const QByteArray console = rig.console.data().mid(consoleBefore);
        QVERIFY(console.contains("Log: " + line.toLatin1() + "\r\n\r\n"));
        QVERIFY(console.contains("\r\n" + line.toLatin1() + "\r\n" + note.toLatin1()));
        QVERIFY(!readAll(rig.logPath()).contains(note.toUtf8()));
    }
    // Only a backward step makes the next check a fresh start.
    const QStringList next = rig.tick(15);
    QCOMPARE(anyStartsWith(next, QStringLiteral("At startup/restart, Detected VESK running")), step < 0);
}

void TestWatchdogDecisions::missingProgramDisablesMonitoring()
{
    Rig rig;
    rig.tools.programThere = false;
    rig.create();
    const QString log = QString::fromUtf8(readAll(rig.logPath()));
    QVERIFY(log.endsWith(QStringLiteral("###\r\n\r\n# FATAL ERROR: The VESK NTRIP Caster program was not found, \r\n"
                                        "#  Looking at: %1 \r\n\r\n"
                                        " -- Monitoring process now disabled, unable to find VESK.\r\n"
                                        " -- To configure, please place this tool in same folder as VESK.\r\n")
                             .arg(rig.dir.filePath(QStringLiteral("bin/veskNTRIP")))));
    QVERIFY(rig.handler->isMonitoringDisabled());
    QSignalSpy written(rig.handler.get(), &TimerHandler::lineWritten);
    QVERIFY(rig.tick(15).isEmpty());
    QCOMPARE(written.count(), 0);
    QCOMPARE(rig.tools.starts, 0);
}

void TestWatchdogDecisions::unopenableLogLeavesTheConsole()
{
    Rig rig;
    QVERIFY(QDir().mkpath(rig.logPath())); // a folder where the log should be
    rig.tools.addCopy();
    rig.tools.programThere = false; // never tested: set-up ends at the log
    rig.create();
    QVERIFY(rig.console.data().isEmpty());
    QVERIFY(!rig.handler->isMonitoringDisabled());
    rig.writeIni("[Misc]\n", 5000);
    for (int i = 0; i < 40; ++i)
        rig.clock.advanceMs(15000), rig.handler->performCheck();
    // The settings file is never judged without a log.
    const QByteArray console = rig.console.data();
    QVERIFY(console.contains("Log: At startup/restart, Detected VESK running (Date: 11.12.2024 Time: 12:00:15)\r\n"));
    QVERIFY(console.endsWith("Log: State: The INI file is 0 sec old (is stale at 360)\r\n"));
    QCOMPARE(rig.tools.terminateCalls, 0);
}

void TestWatchdogDecisions::weekNumbers_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<qint64>("week");
    QTest::newRow("2019-01-07") << QDate(2019, 1, 7) << qint64(0);
    QTest::newRow("2019-01-08") << QDate(2019, 1, 8) << qint64(1);
    QTest::newRow("2024-12-11") << QDate(2024, 12, 11) << qint64(310);
}

void TestWatchdogDecisions::weekNumbers()
{
    QFETCH(QDate, date);
    QFETCH(qint64, week);
    QCOMPARE(WatchdogLog::weekNumber(date), week);
    QCOMPARE(WatchdogLog::fileName(QStringLiteral("/d"), week), QStringLiteral("/d/VESKmon_log_%1.txt").arg(week));
}

void TestWatchdogDecisions::checksumIsX25()
{
    QCOMPARE(SettingsFileWatch::crc16x25("123456789"), quint16(0x906E));
}

void TestWatchdogDecisions::logLinesExactly()
{
    Rig rig;
    rig.create();
    rig.tick(15);
    rig.clock.advanceMs(15000);
    rig.handler->lastGasp();
    const QString dir = rig.dir.path();
    QCOMPARE(rig.logPath(), dir + QStringLiteral("/VESKmon_log_310.txt"));
    QCOMPARE(QFile::permissions(rig.logPath()) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    const QByteArray expected =
        "# VESK Monitoring log, event log file.\r\n"
        "# Instance Created 11.12.2024 12:00:00 UTC (all times local)\r\n"
        "#  Used to record VESK NTRIP Caster service restart events.\r\n"
        "#  VESKserviceMon runs as an application (not a service) and it checks\r\n"
        "#  to confirm that veskNTRIP is running on the machine.\r\n"
        "#  If not running, it will start/restart the program if required.\r\n"
        "#  This log file is appended to with events, with a new file once a week.\r\n"
        "#  Questions? - See the caster's README.\r\n"
        "#  --\r\n"
        "  \r\n"
        "# \r\n"
        "# VESK Monitoring Tool (Rev 1.12 released December 11th, 2024)\r\n"
        "# Started at: Date: 11.12.2024 (D.M.Y) at Time: 12:00:00 (UTC) \r\n"
        "# \r\n"
        "Re-run after 15000 mSec, at Date: 11.12.2024 Time: 12:00:15.\r\n"
        "At startup, Detected VESK not running, restarted at Date: 11.12.2024 Time: 12:00:15\r\n"
        "State: The INI file is 0 sec old (is stale at 360)\r\n"
        "VESK application process was restarted... (1)\r\n"
        "# Monitoring service was stopped at: 11.12.2024 at 12:00:30\r\n"
        "# \r\n";
    QCOMPARE(readAll(rig.logPath()), expected);
    // The console echoes each entry.
    QVERIFY(rig.console.data().startsWith("Log: # VESK Monitoring log, event log file.\r\nLog: # Instance Created "));

    // A second start appends: no second header.
    Rig again;
    writeFile(again.logPath(), "old\r\n");
    again.create();
    QVERIFY(readAll(again.logPath()).startsWith("old\r\n  \r\n# \r\n# VESK Monitoring Tool (Rev "));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestWatchdogDecisions)
#include "tst_decisions.moc"
