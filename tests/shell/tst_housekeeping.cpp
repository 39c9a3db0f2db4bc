// The window's housekeeping on an injected clock: the pause of new
// connections around the tick and the server's tasks (weekly-log lines, real
// sockets held back), the tick's records and stale push-in sweep, the caster
// panels starting and stopping listeners on 127.0.0.1 (curl as the outside
// client), and the Status tab's pushed-in and pushed-out lines read through
// the program's own view of the stream slots.
#include "caster/network/casterlisteners.h"
#include "caster/server/servercounters.h"
#include "caster/upkeep/periodictasks.h"
#include "caster/server/statusslots.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/timelogfile.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "services/casterapp.h"
#include "streams/processstream.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// A stream slot of any kind with a real processor (or none), for the sweep
// and the status lines.
class SweptSlot : public QObject, public StreamSlot
{
public:
    // The defaults describe a push-in without a stream; a test overwrites kind, state and in for
    // other slots before it registers them. The kind set on the record is separate and has to be
    // set to match.
    int kind = MountPtType::PushIn;
    int state = -1;
    quint64 in = 0;
    MountPt record;
    ProcessStream *stream = nullptr;
    QObject *slotObject() override { return this; }
    int slotKind() const override { return kind; }
    MountPt *slotMountPt() override { return &record; }
    ProcessStreamView *processStream() const override { return stream; }
    int connectionState() const override { return state; }
    quint64 bytesIn() const override { return in; }
};

// A raw TCP slot that listens and has no source.
class SweptRawSlot : public QTcpServer, public StreamSlot
{
public:
    MountPt record;
    QObject *slotObject() override { return this; }
    int slotKind() const override { return MountPtType::RawTcp; }
    MountPt *slotMountPt() override { return &record; }
    ProcessStreamView *processStream() const override { return nullptr; }
    // Gives 0 while the socket is closed, so a port number is only reported when something can
    // really connect to it.
    quint16 listenPort() const override { return isListening() ? serverPort() : 0; }
};

// One complete program per test: data folder, manual clock, app and, unless withWindow is cleared
// first, the main window. A test constructs it, calls open(), then moves time only through the
// clock. The stop question is answered from the answer field and noted in asked, so no dialog ever
// waits for a user.
struct HousekeepingProgram
{
    QTemporaryDir tmp;
    // Declared before app and window, which are handed its address or reach it through the global
    // instance, so it outlives both. Time stands still between advanceMs() calls, which makes
    // exact times and durations testable.
    ManualClock clock;
    std::unique_ptr<CasterApp> app;
    std::unique_ptr<MainWindow> window;
    QStringList asked;
    bool answer = false;
    // Read by open(), so it must be changed before that call. When false, window stays null and
    // find() can't be used.
    bool withWindow = true;

    // Builds everything in dependency order: clock, settings file, app, window, and only then the
    // app's own open(). Returns false if the app fails to open, so callers wrap it in QVERIFY.
    bool open()
    {
        // Installed before the app exists, so code that asks for the global clock during
        // construction already gets the manual one.
        Clock::setInstance(&clock);
        const QString data = tmp.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        {
            // The inner block matters: QSettings writes its pending values when it is destroyed,
            // so the file is complete before the app is built on this folder. The four switches
            // keep casters, UARTs, remotes and push-outs from starting by themselves and
            // disturbing the counts.
            QSettings s(data + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
            s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
            for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
                s.setValue(QLatin1String(key), false);
        }
        ShellOptions o;
        o.dataDir = data;
        o.clock = &clock;
        o.headless = !withWindow;
        app.reset(new CasterApp(o));
        if (withWindow)
            window.reset(new MainWindow(app.get()));
        // Replaces the question asked before a caster is stopped. Title and text are stored as one
        // string, joined by a bar, and the current value of answer is returned; it starts as
        // false, meaning No.
        if (window)
            window->setStopPrompt([this](QWidget *, const QString &title, const QString &html) {
            asked << title + QLatin1Char('|') + html;
            return answer;
        });
        if (!app->open())
            return false;
        // Done once the app is open, because weeklyLog() reads back whatever file this log
        // currently writes to.
        server()->weeklyLog().openConnectionsLog(QString());
        return true;
    }
    // The window holds a pointer to the app, so it goes first. The global clock pointer is cleared
    // last, while the clock member still exists: members are destroyed only after this body has
    // run.
    ~HousekeepingProgram()
    {
        window.reset();
        app.reset();
        Clock::setInstance(nullptr);
    }
    // Looks a widget up by object name and type below the main window. A wrong name or type gives
    // a null pointer, which the tests use without checking.
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    TheServer *server() const { return app->server(); }
    // Caster `i` on 127.0.0.1 and a free port.
    quint16 placeCaster(int i)
    {
        // The port is stored as text in the listener settings and nothing is started yet. The
        // index counts from 0 while captions and widget names count from 1, so index 1 is
        // Caster-2.
        const quint16 port = freePort();
        app->listeners()[size_t(i)].localIP = QStringLiteral("127.0.0.1");
        app->listeners()[size_t(i)].localPort = QString::number(port);
        return port;
    }
    QByteArray weeklyLog() const
    {
        // The log is read through a second file handle, so buffered lines must be flushed first.
        // Opening without text mode keeps the CR LF pairs that the expected texts contain.
        server()->connectionsLog()->flush();
        QFile f(server()->connectionsLog()->currentFileName());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Counts the console entries that contain the fragment. A negative level accepts any level;
    // otherwise the level must match exactly. The addition applies to the whole conditional, so
    // each entry adds 1 or 0.
    int count(const QString &fragment, int level = -1) const
    {
        int n = 0;
        for (const ConsoleEntry &e : app->console()->snapshot())
            n += e.text.contains(fragment) && (level < 0 || e.level == level) ? 1 : 0;
        return n;
    }
    QString localTime() const
    {
        // Same layout as the times in the pause and resume lines, so a moment taken from the clock
        // can be compared with the log text.
        return clock.nowUtc().toLocalTime().toString(QStringLiteral("hh:mm:ss.zzz"));
    }
    int accepted() const { return server()->counters().connectionCount(); }
};

// Turns an expected log text into a regular expression in which PENDING stands for any number,
// since the count of queued events differs between runs. Escaping comes first: plain letters pass
// through it unchanged, whereas a \d+ inserted earlier would itself be escaped and match
// literally.
QString pattern(const QString &text)
{
    return QRegularExpression::escape(text).replace(QStringLiteral("PENDING"), QStringLiteral("\\d+"));
}
} // namespace

// Each test creates its own HousekeepingProgram, so clock, data folder and listener settings start
// fresh and the tests don't depend on their order.
class TestHousekeeping : public QObject
{
    Q_OBJECT
private slots:
    void pauseHoldsNewConnectionsUntilResume();
    void pauseLinesAcrossMidnight();
    void serverTasksPauseThroughTheWindow();
    void pauseWithoutCaster1OnlyFlagsIt();
    void tickRecordsAndSweep();
    void headlessTickSweepsSilentPushIns();
    void badConnectionsLabel();
    void casterPanelStartsAndStops();
    void casterPanelRefusals();
    void statusLines();
};

void TestHousekeeping::pauseHoldsNewConnectionsUntilResume()
{
    HousekeepingProgram p;
    QVERIFY(p.open());
    const quint16 port = p.placeCaster(0);
    // The second argument false skips the question. The call toggles: it starts a stopped caster
    // and stops a running one.
    p.window->startStopCaster(0, false);
    QVERIFY(p.server()->isCasterListening(0));
    QLabel *label = p.find<QLabel>(QStringLiteral("lbPause"));

    // The server's first minute: not even a forced pause.
    p.clock.advanceMs(59000);
    QVERIFY(!p.window->pauseAccepting(true, true, QStringLiteral("5m tasks")));
    QVERIFY(label->isHidden());
    // Later, unforced with nobody waiting: nothing.
    p.clock.advanceMs(2000);
    // The clock now stands at 61 s, so the first-minute rule no longer explains the refusal; here
    // it is the two false flags.
    QVERIFY(!p.window->pauseAccepting(false, false, QStringLiteral("Manage Stream Labels")));
    QVERIFY(label->isHidden());
    QVERIFY(!p.weeklyLog().contains("### Paused"));
    // Resuming without a pause in force has to leave no trace, so a resume line in the log always
    // has a pause line before it.
    p.window->resumeAccepting();
    QVERIFY(!p.weeklyLog().contains("### Resume"));

    QVERIFY(p.window->pauseAccepting(true, true, QStringLiteral("5m tasks")));
    QVERIFY(!label->isHidden());
    const QString pausedAt = p.localTime();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The operating system completes the TCP handshake for a listening port by itself, so the
    // client connects even while the program holds it back. The proof is the program's own
    // counter, which must still be 0 after 300 ms of running event loop.
    QVERIFY(socket.waitForConnected(3000));
    QTest::qWait(300);
    QCOMPARE(p.accepted(), 0);

    // These 7 ms are what the resume line must report as "007 mSec".
    p.clock.advanceMs(7);
    p.window->resumeAccepting();
    // Nothing reconnects here: the socket that was waiting is picked up once the event loop runs
    // again.
    QTRY_COMPARE(p.accepted(), 1);
    QVERIFY(label->isHidden());
    QVERIFY(!p.window->isAcceptPaused());
    const QString log = QString::fromLatin1(p.weeklyLog());
    // Both lines are matched as one piece, so they must follow each other directly, the first with
    // the time of the pause and the second with the time 7 ms later.
    QVERIFY2(log.contains(QRegularExpression(
                 pattern(QStringLiteral("\r\n### Paused accepting new Connections (5m tasks at %1, PENDING pending "
                                        "events)\r\n### Resume accepting new connections  (%2, 007 mSec, PENDING "
                                        "pending events)\r\n")
                             .arg(pausedAt, p.localTime())))),
             qPrintable(log));
    // The switch off: the console does not show the lines.
    QCOMPARE(p.count(QStringLiteral("### Paused")), 0);
}

void TestHousekeeping::pauseLinesAcrossMidnight()
{
    HousekeepingProgram p;
    QVERIFY(p.open());
    // Run time has to be past the first minute before the pause, whatever the wall clock says.
    p.clock.advanceMs(61000);
    // Given as local time because the log prints local time, so the expected text holds in any
    // time zone. 23:59:59.995 plus 7 ms is 00:00:00.002 on the next day, while the duration must
    // still read 007 and not go negative.
    p.clock.setWallClock(QDateTime(QDate(2024, 3, 1), QTime(23, 59, 59, 995), Qt::LocalTime).toUTC());
    // With this box ticked the two lines also reach the console at level 2; the previous test
    // leaves it alone and finds none there.
    p.find<QCheckBox>(QStringLiteral("cbVB_ShowTaskRuns"))->setChecked(true);
    QVERIFY(p.window->pauseAccepting(true, false, QStringLiteral("Manage Stream Labels")));
    p.clock.advanceMs(7);
    p.window->resumeAccepting();
    const QString log = QString::fromLatin1(p.weeklyLog());
    QVERIFY2(log.contains(QRegularExpression(
                 pattern(QStringLiteral("\r\n### Paused accepting new Connections (Manage Stream Labels at "
                                        "23:59:59.995, PENDING pending events)\r\n### Resume accepting new "
                                        "connections  (00:00:00.002, 007 mSec, PENDING pending events)\r\n")))),
             qPrintable(log));
    QCOMPARE(p.count(QStringLiteral("### Paused accepting"), 2), 1);
    QCOMPARE(p.count(QStringLiteral("### Resume accepting"), 2), 1);
}

void TestHousekeeping::serverTasksPauseThroughTheWindow()
{
    HousekeepingProgram p;
    QVERIFY(p.open());
    p.placeCaster(0);
    p.window->startStopCaster(0, false);
    p.clock.advanceMs(61000);
    bool ran = false;
    // A marker in the event queue: it runs only when the event loop does, so ran shows whether the
    // calls below handled events on the way.
    QTimer::singleShot(0, [&ran]() { ran = true; });
    // Called directly rather than waiting for its schedule. The pause must come from the task
    // itself, as the test never calls pauseAccepting() here.
    p.server()->tasks().do5MinuteTasks(p.clock.nowUtc());
    QVERIFY(p.window->isAcceptPaused());
    QVERIFY(p.weeklyLog().contains("### Paused accepting new Connections (5m tasks at "));
    // The tick neither waits nor handles posted events; it lifts the pause.
    p.app->manageStreams();
    QVERIFY(!ran);
    QVERIFY(!p.window->isAcceptPaused());
    QVERIFY(p.weeklyLog().contains("### Resume accepting new connections "));
    // Only this waiting check spins the event loop, so the marker fires now and proves that it had
    // really been queued.
    QTRY_VERIFY(ran);
}

void TestHousekeeping::pauseWithoutCaster1OnlyFlagsIt()
{
    HousekeepingProgram p;
    QVERIFY(p.open());
    // Only index 1 listens, so the first caster has no listener to hold back.
    const quint16 port = p.placeCaster(1);
    p.window->startStopCaster(1, false);
    QVERIFY(p.server()->isCasterListening(1));
    p.clock.advanceMs(61000);
    QVERIFY(p.window->pauseAccepting(true, false, QString()));
    QVERIFY(!p.find<QLabel>(QStringLiteral("lbPause"))->isHidden());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(3000));
    // The window reports a pause and shows its label, yet this client is accepted: the pause
    // doesn't reach a caster other than the first.
    QTRY_COMPARE(p.accepted(), 1);
    // No reason: no line.
    QVERIFY(!p.weeklyLog().contains("### Paused"));
}

void TestHousekeeping::tickRecordsAndSweep()
{
    HousekeepingProgram p;
    QVERIFY(p.open());
    AppSettings *s = AppSettings::instance();
    // Reads the setting anew on each call, so the values before and after a tick can be compared.
    auto record = [s]() { return s->getMisc(QStringLiteral("lastRunTimeData")).toString(); };
    StreamSlotRegistry *registry = p.server()->slotKeeper().slotRegistry();

    // A fed push-in that falls silent, and one that never received a byte:
    // both are very stale after 90 s without data.
    auto addPushIn = [&](const QString &name, bool feed) {
        auto *slot = new SweptSlot;
        // The server becomes the owner, so a slot the sweep leaves behind is deleted along with
        // the program.
        slot->setParent(p.server());
        slot->record.setType(MountPtType::PushIn);
        slot->record.setName(name);
        slot->stream = new ProcessStream(slot, MountPtType::PushIn);
        slot->stream->init(false, p.app->console(), &p.server()->streamHost(), &slot->record);
        slot->stream->setParsing(false, false, false, false);
        if (feed)
            slot->stream->processData(QByteArray(2000, 'x'));
        // Registered last, once name, type and stream are in place, so a tick can't meet a
        // half-built slot.
        registry->append(slot);
        return slot;
    };
    addPushIn(QStringLiteral("FED"), true);
    addPushIn(QStringLiteral("NEVER"), false);

    // Caster 1 never listens: the run clock drives the record.
    p.clock.advanceMs(10000);
    p.app->manageStreams();
    const QString first = record();
    QVERIFY(!first.isEmpty());
    // The record counts the run time in tens of seconds.
    p.clock.advanceMs(10000);
    p.app->manageStreams();
    // At 20 s the record is still the one from 10 s: a tick on its own doesn't rewrite it this
    // soon, so the changes below come from the start and the stop.
    QCOMPARE(record(), first);
    // A start, and later a stop, make the next tick write the record.
    p.placeCaster(1);
    p.window->startStopCaster(1, false);
    p.clock.advanceMs(10000);
    p.app->manageStreams();
    const QString second = record();
    QVERIFY(second != first);
    // The same call as above now stops the caster, because it is running.
    p.window->startStopCaster(1, false);
    p.clock.advanceMs(10000);
    p.app->manageStreams();
    QVERIFY(record() != second);

    // Very stale long before, but the sweep waits for 240 s of run time.
    p.clock.advanceMs(240000 - 40000);
    p.app->manageStreams();
    QCOMPARE(registry->count(StreamSlotRegistry::PushIn), 2);
    // The one that never sent a byte goes too: a listed name without data.
    p.clock.advanceMs(5000);
    p.app->manageStreams();
    QCOMPARE(registry->count(StreamSlotRegistry::PushIn), 0);
}

void TestHousekeeping::headlessTickSweepsSilentPushIns()
{
    HousekeepingProgram p;
    // Must precede open(), which decides there whether to build a window.
    p.withWindow = false;
    QVERIFY(p.open());
    StreamSlotRegistry *registry = p.server()->slotKeeper().slotRegistry();
    auto *slot = new SweptSlot;
    slot->setParent(p.server());
    slot->record.setType(MountPtType::PushIn);
    slot->record.setName(QStringLiteral("SILENT"));
    slot->stream = new ProcessStream(slot, MountPtType::PushIn);
    slot->stream->init(false, p.app->console(), &p.server()->streamHost(), &slot->record);
    slot->stream->setParsing(false, false, false, false);
    slot->stream->processData(QByteArray(2000, 'x'));
    registry->append(slot);
    // 200 s of silence is well past the 90 s that make a stream very stale, yet the slot stays
    // because the run time is below 240 s. The next step reaches 245 s and removes it, so the
    // sweep doesn't depend on the window.
    p.clock.advanceMs(200000);
    p.app->manageStreams();
    QCOMPARE(registry->count(StreamSlotRegistry::PushIn), 1);
    p.clock.advanceMs(45000);
    p.app->manageStreams();
    QCOMPARE(registry->count(StreamSlotRegistry::PushIn), 0);
}

void TestHousekeeping::badConnectionsLabel()
{
    HousekeepingProgram p;
    QVERIFY(p.open());
    auto *box = p.find<QCheckBox>(QStringLiteral("chkHideBadConnections"));
    const QString before = box->text();
    // A count of zero leaves the caption as it was; any text with "To date" appears only from the
    // first bad connection on.
    p.window->showBadConnectionCount(0);
    QCOMPARE(box->text(), before);
    p.window->showBadConnectionCount(5);
    QCOMPARE(box->text(), QStringLiteral("Hide Bad\nConnections\nTo date: 5"));
}

void TestHousekeeping::casterPanelStartsAndStops()
{
    HousekeepingProgram p;
    QVERIFY(p.open());
    const quint16 port = p.placeCaster(1);
    auto *button = p.find<QPushButton>(QStringLiteral("btCasterConnectionState2"));
    button->click();
    QVERIFY(p.server()->isCasterListening(1));
    QCOMPARE(button->text(), QStringLiteral("Disconnect"));
    // Starting never asks; only taking a caster offline does.
    QVERIFY(p.asked.isEmpty());
    const QString ip = QStringLiteral("[127.0.0.1:%1]").arg(port);
    QByteArray log = p.weeklyLog();
    QVERIFY(log.contains(QStringLiteral("# \r\n# Caster: Caster-2 Started, %1,at,").arg(ip).toLatin1()));
    // The first arg() fills the private port and the second fills both places marked %2. Public
    // and URL have no address set here, hence the bare colons before the port.
    QVERIFY(log.contains(QStringLiteral("# IP-sets: Caster-2 Private:127.0.0.1:%1, Public::%2, URL::%2, Use:No, "
                                        "Mode:0\r\n# The Format for caster streams:\r\n")
                             .arg(port)
                             .arg(p.app->listeners()[1].publicPort)
                             .toLatin1()));
    QVERIFY(log.contains("# # C: iStr, user, state, Date, Time, mountPt, ip:port, out/in, connect time, NMEAcnt, "
                         "whereLat, whereLon \r\n\r\n"));

    // Past the start-up phase an outside client gets the sourcetable.
    p.clock.advanceMs(61000);
    // The server runs in this same thread, so the wait must keep the event loop going for it to
    // answer. Blocking on the process instead would stall both sides until the timeout.
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, 15000);
    QVERIFY2(curl.readAllStandardOutput().contains("ENDSOURCETABLE"), "no sourcetable");

    // No keeps it; Yes takes it offline.
    button->click();
    QCOMPARE(p.asked.size(), 1);
    QVERIFY(p.asked.first().startsWith(QStringLiteral("Take Caster Offline ??|Are you sure you wish to take the "
                                                      "Caster<br><br><b><font color=blue>Caster-2</font> at ")));
    QVERIFY(p.server()->isCasterListening(1));
    p.answer = true;
    button->click();
    QVERIFY(!p.server()->isCasterListening(1));
    QCOMPARE(button->text(), QStringLiteral("Connect"));
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, 15000);
    // Exit code 7 is curl's "failed to connect", so the port is really closed and not merely
    // silent.
    QCOMPARE(curl.exitCode(), 7);
    log = p.weeklyLog();
    QVERIFY(log.contains(QStringLiteral("# Caster: Caster-2 Stopped, %1,at,").arg(ip).toLatin1()));
    // The two groups capture the run time and the active time, which are compared below through
    // durationText() so that its layout isn't repeated here.
    const QRegularExpression ran(QStringLiteral("# \r\n# Caster: Caster-2 Ran for:, ([^,]+), Stopped:, [-0-9]+,"
                                                "[:.0-9]+, Active, ([^,]+), of, [^,]+, 0\\.00%\r\n"));
    const QRegularExpressionMatch m = ran.match(QString::fromLatin1(log));
    QVERIFY2(m.hasMatch(), log.constData());
    QCOMPARE(m.captured(2), durationText(0, false, true));
    // The clock moved only once between start and stop, by 61000 ms. However long curl took in
    // real time doesn't count.
    QCOMPARE(m.captured(1), durationText(61000, false, true));

    // Two calls without the question restart it: stop lines, then start lines.
    p.window->startStopCaster(1, false);
    // The caster was stopped, so the call above started it and this count includes that start. The
    // next two calls stop and start it, adding one of each: with the stop by button, that makes
    // two stops in all.
    const int starts = p.weeklyLog().count("Caster: Caster-2 Started");
    p.window->startStopCaster(1, false);
    p.window->startStopCaster(1, false);
    QVERIFY(p.server()->isCasterListening(1));
    QCOMPARE(p.weeklyLog().count("Caster: Caster-2 Started"), starts + 1);
    QCOMPARE(p.weeklyLog().count("Caster: Caster-2 Stopped"), 2);
    // The two entries are the No and the Yes from the button; the calls with false added none.
    QCOMPARE(p.asked.size(), 2);
}

void TestHousekeeping::casterPanelRefusals()
{
    HousekeepingProgram p;
    QVERIFY(p.open());
    // Kept to show that a refused start writes to the console only and leaves the weekly log byte
    // for byte the same.
    const QByteArray before = p.weeklyLog();
    // Caster 3 has a port but no address.
    p.app->listeners()[2].localIP.clear();
    p.find<QPushButton>(QStringLiteral("btCasterConnectionState3"))->click();
    QCOMPARE(p.count(QStringLiteral("Unable to start, no IP given for Caster-3."), 2), 1);
    // The address is restored before the port is cleared, so each refusal has exactly one cause.
    p.app->listeners()[2].localIP = QStringLiteral("127.0.0.1");
    p.app->listeners()[2].localPort.clear();
    p.find<QPushButton>(QStringLiteral("btCasterConnectionState3"))->click();
    QCOMPARE(p.count(QStringLiteral("Unable to start, no PORT given for Caster-3."), 2), 1);
    QCOMPARE(p.weeklyLog(), before);
    QCOMPARE(p.find<QPushButton>(QStringLiteral("btCasterConnectionState3"))->text(), QStringLiteral("Connect"));

    // An auto-start click saves at once.
    const QString ini = AppSettings::instance()->fileName();
    // A missing key reads as false, so the first check holds on a settings file that has never
    // stored this switch.
    auto stored = [ini]() {
        QSettings s(ini, QSettings::IniFormat);
        return s.value(QStringLiteral("Caster-Client/3/AutoStart"), false).toBool();
    };
    QVERIFY(!stored());
    // The box for the 4th caster is stored under index 3: the settings key counts from 0, the
    // widget name and the message from 1.
    p.find<QCheckBox>(QStringLiteral("chBxAutoStartCaster_4"))->click();
    QVERIFY(stored());
    QCOMPARE(p.count(QStringLiteral("The 4th Caster will <b>now be automatically started</b> on application start."), 4),
             1);
}

void TestHousekeeping::statusLines()
{
    HousekeepingProgram p;
    QVERIFY(p.open());
    auto *pushIn = p.find<QLabel>(QStringLiteral("pushInCastersStatus"));
    auto *pushOut = p.find<QLabel>(QStringLiteral("pushOutCastersStatus"));
    // The program's own view of the slots is installed.
    QVERIFY(p.server()->statusSlots());
    // The labels are filled by the tick, so each comparison of their text follows a
    // manageStreams() call.
    p.app->manageStreams();
    QCOMPARE(pushIn->text(), QStringLiteral("<font color=green><b>Offline</b>, 0 Connections, In/Out <b>[0 / 0]</b> "));
    QCOMPARE(pushOut->text(), QStringLiteral("<font color=green><b>Offline</b>, 0 Connections, In/Out <b>[0 / 0]</b> "));
    QCOMPARE(p.find<QLabel>(QStringLiteral("pushedInLogStatus"))->text(), QStringLiteral("No Logs"));

    StreamSlotRegistry *registry = p.server()->slotKeeper().slotRegistry();
    for (int i = 0; i < 3; ++i) {
        auto *raw = new SweptRawSlot;
        raw->setParent(p.server());
        raw->record.setName(QStringLiteral("RAW%1").arg(i));
        // Port 0 lets the system choose a free port for each slot, so the three can't collide.
        QVERIFY(raw->listen(QHostAddress::LocalHost, 0));
        registry->append(raw);
    }
    // A push-out connected with data whose stream has gone quiet.
    auto *out = new SweptSlot;
    out->setParent(p.server());
    out->kind = MountPtType::PushOut;
    out->state = StreamSlot::ConnectedWithData;
    // Deliberately different from the 100 bytes fed to the stream below: the expected line shows
    // 12345, so the figure comes from the slot's bytesIn().
    out->in = 12345;
    out->record.setType(MountPtType::PushOut);
    out->record.setName(QStringLiteral("OUT"));
    out->stream = new ProcessStream(out, MountPtType::Relay);
    out->stream->init(false, p.app->console(), &p.server()->streamHost(), &out->record);
    out->stream->setParsing(false, false, false, false);
    out->stream->processData(QByteArray(100, 'x'));
    registry->append(out);
    // After 20 s without data the push-out counts as offline although its connection state still
    // says connected, so the line shows it both as 1 connection and as 1 offline. The raw slots
    // listen without a source and give 0 of 3.
    p.clock.advanceMs(20000);
    p.app->manageStreams();
    QCOMPARE(pushIn->text(),
             QStringLiteral("<font color=blue><b>Active</b>, 3 Connections, [0/3 Raw], In/Out <b>[0 / 0]</b> "));
    // The L in %L1 formats the number with the default locale's digit grouping, so the expected
    // text follows the machine's settings.
    QCOMPARE(pushOut->text(), QStringLiteral("<font color=blue><b>Active</b>, 1 Connections, <font color=red><b>[1 "
                                             "Offline]</b></font> In/Out <b>[%L1 / 0]</b> ")
                                  .arg(12345));
}

#include "common/testmain.h"
// The moc file has to be included below because the test class with Q_OBJECT is defined in this
// source file and not in a header.
VESK_TEST_MAIN(TestHousekeeping)
#include "tst_housekeeping.moc"
