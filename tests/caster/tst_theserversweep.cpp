// The sweep that closes connections and the scheduler of the periodic tasks,
// driven by a manual clock: the removal rules, slow readers, replies that
// must arrive whole, task order and a wall clock that jumps.
#include "support/servertestkit.h"

#include "caster/sources/nearestview.h"

#include <QDeadlineTimer>

#include <functional>
#include <mutex>

#include <poll.h>

using namespace kit;

namespace {
// Puts a connection straight into the client list, without a listener or a request. It is a child
// of the server, so the caller does not delete it, and the pointer may only be followed until the
// sweep has taken the connection and its deferred deletion has run.
CasterConnection *addBareConnection(TheServer *server, const QString &name)
{
    auto *c = new TestConnection(server);
    c->mountPt()->setName(name);
    server->clients().AddNewClient(c);
    return c;
}

class NamedNear : public NearestView
{
public:
    explicit NamedNear(const QString &name) { record.setName(name); }
    // The server gets a pointer to this record, so the view has to live as long as the server may
    // ask for it.
    MountPt record;
    const MountPt *nearMountPt() const override { return &record; }
    bool isActive() const override { return true; }
    bool isInUsedPool(const QString &) const override { return false; }
    bool isInNotUsedPool(const QString &) const override { return false; }
    void addToUsedPool(const QString &) override {}
    void addToNotUsedPool(const QString &) override {}
    void removeFromUsedPool(const QString &) override {}
    int getUsedPoolCount() const override { return 0; }
    int getNotUsedPoolCount() const override { return 0; }
    bool getUseParse() const override { return false; }
    bool getVerboseReports() const override { return false; }
    bool isSuitableBase(const QString &, QString *) override { return true; }
    double getStationWeight(const QString &) const override { return 1; }
    double getStationOffset(const QString &) const override { return 0; }
    double getHysteresis() const override { return 1000; }
    double getMaxBaseLine() const override { return 250000; }
    bool getUseRegion() const override { return false; }
    double getRegionRadius() const override { return 0; }
    void pickNearestBase(const MountPt *, double *, int *, const NearBaseFilter &) override {}
};

// Compares addresses only and never follows c, so it may be asked about a connection that has
// already been deleted.
bool stillListed(TheServer *server, CasterConnection *c)
{
    for (int i = 0; i < server->clients().entryCount(); ++i) {
        if (server->clients().clientAt(i) == c)
            return true;
    }
    return false;
}

// Waits for a condition without running the event loop, so that the test's
// readers read nothing meanwhile.
bool waitWithoutEvents(const std::function<bool()> &condition, int ms = 30000)
{
    // The condition is tested before the deadline, so one that already holds passes even when no
    // time is left.
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Sleeping blocks this thread and its event loop but lets the writer threads work.
        QThread::msleep(5);
    }
    return true;
}

// Whether a writer's output to a reader that reads nothing has stopped: the
// writer has carried out every hand-over and holds bytes the socket did not
// take, and the socket has no room (when it gets room the writer is woken).
bool writerStalled(const CasterConnection *c)
{
    // A client served by the event loop has no rover, and a closed socket has no descriptor.
    // Neither counts as stalled.
    const FanOutWriters::RoverRef &rover = c->writerRover();
    if (!rover || c->peerDescriptor() < 0)
        return false;
    std::lock_guard<std::mutex> lock(rover->gate); // the writer is not within a send
    // If done lags behind posted, a hand-over is still to be carried out; if pending is 0, the
    // socket took everything. In both cases the output may still move or has nothing left to move.
    if (rover->done.load() != rover->posted || rover->pending.load() == 0)
        return false;
    // A poll with timeout 0 only looks. It returns 0 when the socket has no room and no error. A
    // socket with room or in error gives a positive result and a failed poll gives -1, so both
    // count as not stalled.
    pollfd p {int(c->peerDescriptor()), POLLOUT, 0};
    return ::poll(&p, 1, 0) == 0;
}

// A reader with a small receive window, so the server's output backs up.
QTcpSocket *slowReader(Rig &rig, const QString &name)
{
    // The reader belongs to the server and goes with it, so the tests need not delete it.
    auto *s = new QTcpSocket(rig.server.data());
    s->setReadBufferSize(4096); // Qt stops reading from the kernel when it holds this much
    s->connectToHost(QHostAddress::LocalHost, rig.server->listeners().listeningPort(0));
    if (!s->waitForConnected(5000))
        return nullptr;
    // Only a connected socket takes the option; a fixed size also keeps the
    // kernel from growing the buffer while data waits in it.
    s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8192);
    // Taken before the wait below runs events, so it is this reader's arrival that raises the
    // count.
    const int before = rig.server->clients().entryCount();
    if (!QTest::qWaitFor([&]() { return rig.server->clients().entryCount() > before; }, 5000))
        return nullptr;
    // New clients are added at the end of the list, so the last one is this reader's connection.
    CasterConnection *c = rig.server->clients().clientAt(rig.server->clients().entryCount() - 1);
    // The server's side gets a small buffer as well. Otherwise the kernel could take in much of
    // the data and little would be left waiting in the program.
    c->socket()->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 8192);
    s->write(QStringLiteral("GET /%1 HTTP/1.0\r\n\r\n").arg(name).toLatin1());
    // The name is set once the request has been read. Before that, data sent out for this name
    // would not find the client.
    if (!QTest::qWaitFor([&]() { return c->mountPt()->name() == name; }, 5000))
        return nullptr;
    return s;
}
} // namespace

// Time here is the manual clock: rig.tick(ms) moves it on and gives the scheduler one tick. Nobody
// is closed in the first 10 s and the first full tick only catches up, so many tests start with a
// tick of 20000 ms. Waits on sockets and writer threads use real time and leave this clock alone.
class TestServerSweep : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }

    void removalRules_data();
    void removalRules();
    void busyAccountStoreDefersRemoval();
    void quickTickTakesOnlyFinishedClients();
    void tableRequestEndsAfter15s();
    void slowReaderStaysUntilStallOrMegabyte_data();
    void slowReaderStaysUntilStallOrMegabyte();
    void replyToSlowReaderArrivesWhole();
    void firstFullTickCatchesUp();
    void twelveHourTaskGoesFirst();
    void minuteTaskIgnoresWallClock();
    void tickIntervalFollowsSlotLoad_data();
    void tickIntervalFollowsSlotLoad();
    void refreshIntervalFollowsLoad_data();
    void refreshIntervalFollowsLoad();
    void removalHelpers();
    void closingInBulk();
    void closingServerEndsConnectionsFirst();
    void periodicHelpers();
    void memorySampleByMinute_data();
    void memorySampleByMinute();
    void sandboxIsFedAndTrimmed();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestServerSweep::removalRules_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("removed");
    // Most rules have a pair of rows 1 ms to either side of the limit. The limit itself is not
    // tested, so the rows do not say to which side it belongs.
    QTest::newRow("silent 10 s") << "silent" << qint64(10001) << true;
    QTest::newRow("silent under 10 s") << "silent" << qint64(9999) << false;
    QTest::newRow("no output 60 s") << "no output" << qint64(60001) << true;
    QTest::newRow("no output under 60 s") << "no output" << qint64(59999) << false;
    QTest::newRow("NEAR without NMEA 180 s") << "near" << qint64(180001) << true;
    QTest::newRow("NEAR without NMEA under 180 s") << "near" << qint64(179999) << false;
    QTest::newRow("bad 350 ms") << "bad" << qint64(351) << true;
    QTest::newRow("bad under 350 ms") << "bad" << qint64(349) << false;
    // 5000 ms is far beyond the 350 ms for a bad connection, so it is the sandbox flag alone that
    // keeps this one.
    QTest::newRow("bad but sandboxed") << "bad sandboxed" << qint64(5000) << false;
    QTest::newRow("reported 450 ms") << "reported" << qint64(451) << true;
    QTest::newRow("reported under 450 ms") << "reported" << qint64(449) << false;
    QTest::newRow("marked") << "marked" << qint64(1) << true;
    // Older than every limit above, which shows that age alone removes nobody.
    QTest::newRow("healthy") << "none" << qint64(500000) << false;
}

// Makes a connection that breaks just the rule named by the row and is in order otherwise, so a
// removal can have one cause only. The sweep is called directly, which leaves the scheduler's
// timing out of it.
void TestServerSweep::removalRules()
{
    QFETCH(QString, rule);
    QFETCH(qint64, age);
    QFETCH(bool, removed);
    Rig rig;
    NamedNear near(QStringLiteral("NEAR"));
    // This list makes the name NEAR known as a NEAR stream. A connection to STREAM is not bound by
    // the NMEA rule.
    rig.streams.nears = {&near};
    CasterConnection *c = addBareConnection(rig.server.data(), rule == "near" ? "NEAR" : "STREAM");
    if (rule != "silent")
        c->addBytesIn(100);
    if (rule != "no output")
        c->addBytesOut(100);
    c->setNmeaCount(rule == "near" ? 0 : 3);
    // startsWith() covers both "bad" and "bad sandboxed"; the next line sets the two apart.
    c->setBadConnection(rule.startsWith("bad"));
    c->setSandboxed(rule.endsWith("sandboxed"));
    c->setEndReported(rule == "reported");
    c->setDisconnect(QStringLiteral("test"), rule == "marked");

    // During the first 10 s of uptime nobody is closed.
    rig.clock.advanceMs(9000);
    // The age is raised to at least 500000 ms, above every limit in the table, so only the short
    // uptime can be what keeps the connection.
    c->setConnectedAtMs(rig.clock.monotonicMs() - qMax<qint64>(age, 500000));
    rig.server->scheduler().manageDeadClients();
    QVERIFY(stillListed(rig.server.data(), c));

    rig.clock.advanceMs(20000);
    // The uptime is now 29 s and the row's own age is put back, measured from the clock as it
    // stands after the advance.
    c->setConnectedAtMs(rig.clock.monotonicMs() - age);
    rig.server->scheduler().manageDeadClients();
    QCOMPARE(!stillListed(rig.server.data(), c), removed);
    // Only a client that never sent anything is reported to the protection. Removal under another
    // rule must not count against its address.
    QCOMPARE(rig.protection.reasons.contains(QStringLiteral("Opened the Socket, but never sent in any data")),
             removed && rule == "silent");
}

void TestServerSweep::busyAccountStoreDefersRemoval()
{
    Rig rig;
    CasterConnection *a = addBareConnection(rig.server.data(), "S");
    CasterConnection *b = addBareConnection(rig.server.data(), "S");
    a->setDisconnect(QStringLiteral("first"), true);
    b->setDisconnect(QStringLiteral("second"), true);
    rig.accounts.busy = true;
    // With the account store busy, both connections stay listed although the sweep has handled
    // them and set its own reason in place of the first one.
    rig.tick(20000);
    QVERIFY(stillListed(rig.server.data(), a));
    QVERIFY(stillListed(rig.server.data(), b));
    QCOMPARE(a->disconnectReason(), QStringLiteral("removed during manage dead clients"));
    // Each connection was offered to the store once, in list order, so a refusal for the first
    // does not stop the sweep from going on to the second.
    QCOMPARE(rig.accounts.removed, (QList<CasterConnection *>{a, b}));
    rig.accounts.busy = false;
    // Nothing has to be marked again: the next full tick retries and empties the list.
    rig.tick(1500);
    QCOMPARE(rig.server->clients().entryCount(), 0);
}

void TestServerSweep::quickTickTakesOnlyFinishedClients()
{
    Rig rig;
    // Sets the time of the last full tick, so the tick 500 ms later counts as early.
    rig.tick(20000); // a full tick
    CasterConnection *finished = addBareConnection(rig.server.data(), "S");
    CasterConnection *marked = addBareConnection(rig.server.data(), "S");
    CasterConnection *silent = addBareConnection(rig.server.data(), "S");
    // The quick sweep wants both: the end already reported and the mark to disconnect. The next
    // client has only the mark and has to wait.
    finished->setEndReported(true);
    finished->setDisconnect(QStringLiteral("done"), true);
    marked->setDisconnect(QStringLiteral("later"), true);
    // Connected 60 s ago without sending a byte, so well over the 10 s limit, yet the quick sweep
    // does not apply that rule.
    silent->setConnectedAtMs(rig.clock.monotonicMs() - 60000);
    rig.tick(500); // early: the quick sweep only
    QVERIFY(!stillListed(rig.server.data(), finished));
    QVERIFY(stillListed(rig.server.data(), marked));
    QVERIFY(stillListed(rig.server.data(), silent));
    // Together 1100 ms since the last full tick, enough for the next one.
    rig.tick(600); // the next full tick takes the rest
    QCOMPARE(rig.server->clients().entryCount(), 0);
}

void TestServerSweep::tableRequestEndsAfter15s()
{
    Rig rig;
    CasterConnection *c = addBareConnection(rig.server.data(), QString());
    // Bytes in both directions keep the rules for silent clients and for missing output away, so
    // the table request is the only reason left.
    c->addBytesIn(10);
    c->addBytesOut(10);
    c->setTableRequest(true);
    rig.tick(14000);
    QVERIFY(!c->isEndReported());
    // The request is 14 s old at the first tick and 16 s at this one, to either side of the 15 s.
    rig.tick(2000);
    QVERIFY(c->isEndReported()); // its end-of-connection handling ran
}

void TestServerSweep::slowReaderStaysUntilStallOrMegabyte_data()
{
    QTest::addColumn<int>("writers");
    // Both ways of writing must follow the same rules: the event loop with the socket's own
    // buffer, and separate writer threads with their own queue.
    QTest::newRow("event loop") << 1;
    QTest::newRow("two writer threads") << 2;
}

void TestServerSweep::slowReaderStaysUntilStallOrMegabyte()
{
    QFETCH(int, writers);
    // Declared before the Rig, so the setting is in force when the server is built.
    WriterSetting setting(writers);
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *stalled = slowReader(rig, QStringLiteral("S"));
    QTcpSocket *flooded = slowReader(rig, QStringLiteral("F"));
    QVERIFY(stalled && flooded);
    // The list keeps the order of connecting: S is at 0 and F at 1.
    CasterConnection *cs = rig.server->clients().clientAt(0);
    CasterConnection *cf = rig.server->clients().clientAt(1);
    MountPt s, f;
    s.setName(QStringLiteral("S"));
    f.setName(QStringLiteral("F"));
    rig.tick(20000); // past the start and the catch-up tick
    // One byte for F. It will be more than 60 s old before its flood begins, and without output it
    // would fall to the rule for clients that were sent nothing.
    QCOMPARE(rig.server->clients().fanOutData(QByteArray("f"), &f), 1);

    // The stalled reader's output backs up well under 1 MiB. Its output has
    // to stop moving before the clock goes on, or a late move (a writer held
    // up on a busy machine) would count as progress. The event loop writes
    // only while it runs, at this clock time; a writer works on its own and
    // is waited for without the event loop, so the reader reads nothing.
    QCOMPARE(rig.server->clients().fanOutData(QByteArray(400000, 's'), &s), 1);
    // The two ways need different proof. A writer has to be found stalled; for the event loop it
    // is enough that it ran and passed on a part, so less than 400000 bytes wait.
    if (writers > 1)
        QVERIFY(waitWithoutEvents([cs]() { return writerStalled(cs); }));
    else
        QVERIFY(QTest::qWaitFor([cs]() { return waitingOutput(cs) < 400000; }, 30000));
    // Something must still be waiting, or there would be no stall to time, and it must stay below
    // the limit, or the size rule would remove this reader.
    QVERIFY(waitingOutput(cs) > 0);
    QVERIFY(waitingOutput(cs) < ClientRegistry::kMaxPendingOutput);
    // The first of these ticks lets the sweep see the writer's last move. After both, 58.5 s have
    // passed since the output stopped, still under 60 s.
    rig.tick(1500);
    rig.tick(57000);
    QVERIFY(stillListed(rig.server.data(), cs));

    // The flooded one passes 1 MiB and goes at the next full tick.
    for (int i = 0; i < 12; ++i)
        rig.server->clients().fanOutData(QByteArray(100000, 'f'), &f);
    // A writer queues no more once the limit is passed; the event loop's
    // buffer holds it all. The writer works on its own: wait for it without
    // running the event loop, which would let the stalled reader read.
    auto isFlooded = [cf]() {
        // Either sign will do. A writer that refuses more data raises its overflow flag while its
        // queue may stay within the limit; without writers the waiting bytes themselves pass it,
        // as twelve blocks make 1200000 bytes against 1048576.
        return (cf->writerRover() && cf->writerRover()->overflow.load())
            || waitingOutput(cf) > ClientRegistry::kMaxPendingOutput;
    };
    QVERIFY2(waitWithoutEvents(isFlooded), qPrintable(QString::number(waitingOutput(cf))));
    // For the stalled reader this makes 1500 + 57000 + 1500 = 60000 ms, and it stays: the stall
    // has to be longer than 60 s.
    rig.tick(1500);
    QVERIFY(!stillListed(rig.server.data(), cf));
    QVERIFY(stillListed(rig.server.data(), cs));

    // 60 s after its output last moved, the stalled reader goes too. A
    // writer's progress is seen by the sweep, so there it counts from the
    // first sweep after the move: one tick later.
    rig.tick(1500);
    // With writers the count began 1500 ms later, so this tick is at exactly 60000 ms and the
    // reader stays for one more. The event loop's count already stands at 61500 ms.
    if (writers > 1) {
        QVERIFY(stillListed(rig.server.data(), cs));
        rig.tick(1500);
    }
    QVERIFY(!stillListed(rig.server.data(), cs));
}

void TestServerSweep::replyToSlowReaderArrivesWhole()
{
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *reader = slowReader(rig, QStringLiteral("PAGE"));
    QVERIFY(reader);
    CasterConnection *c = rig.server->clients().clientAt(0);
    // 200000 bytes are far more than the small buffers on both sides can hold. The repeating
    // alphabet makes lost or swapped parts show up in the final comparison.
    QByteArray reply(200000, '\0');
    for (int i = 0; i < reply.size(); ++i)
        reply[i] = char('a' + i % 26);
    c->socket()->write(reply);
    // The connection is ended and marked, so the sweep may take it, while this flag asks that the
    // reply goes out first.
    c->setClosesAfterReply(true);
    c->setEndReported(true);
    c->setDisconnect(QStringLiteral("reply sent"), true);
    QTest::qWait(50);
    // Without bytes still waiting at this point the reply would already be out, and the test would
    // prove nothing about the sweep.
    QVERIFY(c->socket()->bytesToWrite() > 0);
    rig.tick(20000);
    // The connection is off the list while its reply is still under way, so it has to live on
    // until the output is done.
    QVERIFY(!stillListed(rig.server.data(), c));

    QByteArray got;
    // The reading is done inside the condition: each readAll() empties the reader's 4096-byte
    // buffer and so lets more data in. It ends once the server has closed the connection and
    // nothing is left to read.
    QVERIFY(QTest::qWaitFor(
        [&]() {
            got += reader->readAll();
            return reader->state() == QAbstractSocket::UnconnectedState && reader->bytesAvailable() == 0;
        },
        10000));
    got += reader->readAll();
    QCOMPARE(got.size(), reply.size());
    QVERIFY(got == reply);
}

void TestServerSweep::firstFullTickCatchesUp()
{
    Rig rig;
    rig.tick(70000);
    // 70 s have passed and the minute task is due, but the first full tick after the start runs no
    // task; it only notes the catch-up.
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute), 0);
    bool noted = false;
    for (const ConsoleEntry &e : rig.console.snapshot())
        noted = noted || e.text.contains(QStringLiteral("Catch Up"));
    QVERIFY(noted);
    rig.tick(1500);
    // The task was put off, not dropped: the next full tick runs it.
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute), 1);
    QVERIFY(rig.display.resumes > 0);
    // An early tick only runs the quick sweep.
    rig.tick(500);
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute), 1);
}

// A full tick runs one of the due tasks, the one with the longest period first, so that a long gap
// does not put all the work into a single tick.
void TestServerSweep::twelveHourTaskGoesFirst()
{
    Rig rig;
    // 43200000 ms are twelve hours. One second more makes every period overdue at once.
    rig.tick(43200000 + 1000); // catch-up
    rig.tick(1500);
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task12Hour), 1);
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task4Hour), 0);
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task5Minute), 0);
    rig.tick(1500);
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task4Hour), 1);
    rig.tick(1500);
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task15Minute), 1);
    rig.tick(1500);
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task5Minute), 1);
    rig.tick(1500);
    // The fifth tick runs none of them again. The five-minute task missed 144 periods in twelve
    // hours and made them up with a single run.
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task12Hour), 1);
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task5Minute), 1);
}

void TestServerSweep::minuteTaskIgnoresWallClock()
{
    Rig rig;
    rig.tick(20000);
    rig.tick(1500);
    // The count so far is the base, as the start may already have run the task.
    int runs = rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute);
    const QDateTime wall = rig.clock.nowUtc();
    // Sets only the wall clock back, by an hour. If the scheduler worked from it, the task would
    // stop for that hour.
    rig.clock.setWallClock(wall.addSecs(-3600));
    for (int minute = 1; minute <= 5; ++minute) {
        // 40 ticks of 1500 ms make 60000 ms, so each pass of the outer loop must add exactly one
        // run.
        for (int t = 0; t < 40; ++t)
            rig.tick(1500);
        QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute), runs + minute);
    }
}

void TestServerSweep::tickIntervalFollowsSlotLoad_data()
{
    QTest::addColumn<int>("load");
    QTest::addColumn<int>("interval");
    // The rows fit 1000 ms plus 100 ms for every hundred begun beyond the first: 1250 and 1300
    // both begin twelve more and give 2200, while 1301 begins a thirteenth and gives 2300.
    QTest::newRow("100") << 100 << 1000;
    QTest::newRow("101") << 101 << 1100;
    QTest::newRow("1250") << 1250 << 2200;
    QTest::newRow("1300") << 1300 << 2200;
    QTest::newRow("1301") << 1301 << 2300;
}

void TestServerSweep::tickIntervalFollowsSlotLoad()
{
    QFETCH(int, load);
    QFETCH(int, interval);
    Rig rig;
    rig.streams.load = load;
    rig.server->scheduler().adjustTickInterval();
    QCOMPARE(rig.server->scheduler().tickInterval(), interval);
    // The running timer has to take over the new interval and stay active, or the sweep and the
    // tasks would come to a stop.
    QCOMPARE(rig.server->scheduler().tickTimer()->interval(), interval);
    QVERIFY(rig.server->scheduler().tickTimer()->isActive());
}

void TestServerSweep::refreshIntervalFollowsLoad_data()
{
    QTest::addColumn<int>("load");
    QTest::addColumn<int>("interval");
    // The rows sit on the edges of steps. The upper end belongs to the shorter interval: 20 still
    // gives 650 ms and 21 gives 800.
    QTest::newRow("20") << 20 << 650;
    QTest::newRow("21") << 21 << 800;
    QTest::newRow("50") << 50 << 800;
    QTest::newRow("51") << 51 << 1200;
    QTest::newRow("900") << 900 << 3500;
    QTest::newRow("901") << 901 << 4000;
}

void TestServerSweep::refreshIntervalFollowsLoad()
{
    QFETCH(int, load);
    QFETCH(int, interval);
    Rig rig;
    rig.streams.load = load;
    QCOMPARE(rig.server->loadBasedIntervalMs(), interval);
}

void TestServerSweep::removalHelpers()
{
    Rig rig;
    CasterConnection *a = addBareConnection(rig.server.data(), "NEAR");
    CasterConnection *b = addBareConnection(rig.server.data(), "NEAR");
    CasterConnection *c = addBareConnection(rig.server.data(), "OTHER");
    a->mountPt()->setIpAddress(QStringLiteral("10.0.0.1"));
    c->mountPt()->setIpAddress(QStringLiteral("10.0.0.2"));
    c->mountPt()->setUserName(QStringLiteral("bob"));

    // Adjacent clients of a cleared NEAR stream both go.
    QCOMPARE(rig.server->clients().removeNearClients(QStringLiteral("NEAR")), 2);
    QCOMPARE(rig.server->clients().entryCount(), 1);
    // Unusable arguments give -1, which callers can tell from 0 for nobody found. An empty user
    // name must not match clients that have no name, and the one remaining client stays.
    QCOMPARE(rig.server->clients().removeClientsByIP(0, QStringLiteral("x")), -1);
    QCOMPARE(rig.server->clients().removeClientsByUser(QString()), -1);
    QCOMPARE(rig.server->clients().removeClientsByUser(QStringLiteral("bob")), 1);
    QCOMPARE(rig.server->clients().entryCount(), 0);

    // A client no longer listed is marked, not deleted, without kill.
    rig.server->clients().RemoveClient(b, false);
    QCOMPARE(b->disconnectReason(), QStringLiteral("Not in client lists"));
    bool noted = false;
    for (const ConsoleEntry &e : rig.console.snapshot())
        noted = noted || e.text.contains(QStringLiteral("WAS NOT FOUND IN In RemoveClient(DELAY)"));
    QVERIFY(noted);
    QPointer<CasterConnection> ga(a), gc(c);
    // Deferred deletions do not run by themselves inside a test function, so they are delivered by
    // hand. The guarded pointers turn null when the objects are gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!ga && !gc);
}

void TestServerSweep::closingInBulk()
{
    Rig rig;
    QVERIFY(rig.start());
    TestSink sink(rig.server.data(), QStringLiteral("M"));
    // Makes M a stream with a subscriber count, so that connecting and closing its clients can be
    // followed there. X and P have no such stream.
    rig.streams.sinks = {&sink};
    QVERIFY(rig.connectClient(QStringLiteral("M")));
    QVERIFY(rig.connectClient(QStringLiteral("M")));
    QVERIFY(rig.connectClient(QStringLiteral("X")));
    QVERIFY(rig.connectClient(QStringLiteral("P")));
    CasterConnection *m1 = rig.server->clients().clientAt(0);
    CasterConnection *m2 = rig.server->clients().clientAt(1);
    CasterConnection *x = rig.server->clients().clientAt(2);
    CasterConnection *pushing = rig.server->clients().clientAt(3);
    // Marks the connection as one that sends a stream in. CloseAllClients() treats it differently
    // from a plain reader.
    pushing->setPushInSource(true);
    QCOMPARE(sink.subscribers, 2);

    rig.server->clients().CloseAllClients(nullptr, 2); // a listener index closes nobody
    for (int i = 0; i < 4; ++i)
        QVERIFY(!rig.server->clients().clientAt(i)->isMarkedForDisconnect());

    // Given a stream, only the clients of that stream are closed and its client count goes to 0. X
    // stays untouched.
    rig.server->clients().CloseAllClients(&sink.record, -1);
    QCOMPARE(m1->disconnectReason(), QStringLiteral("Close match"));
    QCOMPARE(m2->disconnectReason(), QStringLiteral("Close match"));
    QVERIFY(!x->isMarkedForDisconnect());
    QCOMPARE(sink.currentClients, 0);

    rig.server->clients().CloseAllClients(nullptr, -1);
    QCOMPARE(x->disconnectReason(), QStringLiteral("Close all"));
    QCOMPARE(pushing->disconnectReason(), QStringLiteral("Close all"));
    // The sending connection is only marked. Its socket stays open until the sweep, which is why
    // the console speaks of one client left active.
    QCOMPARE(pushing->socket()->state(), QAbstractSocket::ConnectedState); // left to the sweep
    bool noted = false;
    for (const ConsoleEntry &e : rig.console.snapshot())
        noted = noted || e.text.startsWith(QStringLiteral("Left active 1 <b>Ntrip Clients</b>"));
    QVERIFY(noted);
    rig.tick(20000);
    QCOMPARE(rig.server->clients().entryCount(), 0);
}

void TestServerSweep::periodicHelpers()
{
    Rig rig;
    // Four streams, of which one may be restarted: R179 is short of the limit, P is parsing
    // already, and N has parsing switched off in its settings despite its long flow.
    TestParsed unparsed179, unparsed180, parsing, notWanted;
    unparsed179.name = QStringLiteral("R179");
    unparsed179.flow = 179000;
    unparsed180.name = QStringLiteral("R180");
    unparsed180.flow = 180000;
    parsing.name = QStringLiteral("P");
    parsing.parsing = true;
    parsing.flow = 900000;
    notWanted.name = QStringLiteral("N");
    notWanted.setting = false;
    notWanted.flow = 900000;
    rig.streams.parsed = {&unparsed179, &unparsed180, &parsing, &notWanted};
    // 180000 ms is enough and 179000 is not, so the limit itself counts as stalled.
    QCOMPARE(rig.server->restartStalledParsing(), 1);
    QVERIFY(unparsed180.parsing && !unparsed179.parsing && !notWanted.parsing);
    bool noted = false;
    for (const ConsoleEntry &e : rig.console.snapshot())
        noted = noted || e.text == QStringLiteral("Parsing restarted on the following 1 streams [R180]");
    QVERIFY(noted);

    // The last argument asks for the sweep of the bans as well; the age goes on to the protection
    // unchanged.
    rig.server->purgeIPlists(3600, false, true);
    QCOMPARE(rig.protection.purgedAge, qint64(3600));
    QCOMPARE(rig.protection.banSweeps, 1);
    noted = false;
    // Sizes are shown in units of 1024 bytes with two decimals, so 5000 bytes read 4.88 KB and
    // 2000 read 1.95 KB.
    for (const ConsoleEntry &e : rig.console.snapshot())
        noted = noted || e.text.startsWith(QStringLiteral("The IP record tables have been purged, (Memory Reduction:, "
                                                          "Pre:4.88 KB, Post:1.95 KB)"));
    QVERIFY(noted);
    rig.server->purgeIPlists(0, true, false);
    QCOMPARE(rig.protection.memory, qint64(100));

    // Pausing and resuming reach every listening port.
    QVERIFY(rig.start(0));
    QVERIFY(rig.start(5));
    rig.server->listeners().pauseAcceptingAll();
    QTcpSocket waiting;
    waiting.connectToHost(QHostAddress::LocalHost, rig.server->listeners().listeningPort(5));
    QVERIFY(waiting.waitForConnected(2000)); // the kernel still completes the handshake
    // Gives the server real time to accept the connection by mistake before the count is checked.
    QTest::qWait(100);
    QCOMPARE(rig.server->clients().entryCount(), 0);
    rig.server->listeners().resumeAcceptingAll();
    // The connection that waited all along is taken in without a new attempt by the client.
    QVERIFY(QTest::qWaitFor([&]() { return rig.server->clients().entryCount() == 1; }, 2000));
}

// A connection asks the server on its way out, so every connection ends
// while the server is whole: those still listed, one the sweep took (its
// deleteLater() not run yet) and one that never joined the list.
void TestServerSweep::closingServerEndsConnectionsFirst()
{
    Rig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.connectClient(QStringLiteral("S")));
    // The second kind: taken off the list by the sweep below, but still a child of the server
    // until its deferred deletion runs.
    CasterConnection *taken = addBareConnection(rig.server.data(), QStringLiteral("T"));
    taken->setDisconnect(QStringLiteral("test"), true);
    rig.tick(20000);
    QVERIFY(!stillListed(rig.server.data(), taken));
    // The third kind: only its parent, the server, knows it. It is never added to the list, and no
    // pointer to it is kept here.
    new TestConnection(rig.server.data());

    bool serverGone = false;
    int endedBefore = 0, endedAfter = 0;
    // QObject emits destroyed after the server's own destructor has run but before it deletes the
    // remaining children. A connection left to that last step would therefore be counted in
    // endedAfter.
    connect(rig.server.data(), &QObject::destroyed, [&]() { serverGone = true; });
    // Collected before the server goes, by parentage and not from the client list, as two of the
    // three are not in that list.
    const QList<CasterConnection *> all =
        rig.server->findChildren<CasterConnection *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(all.size(), 3);
    for (CasterConnection *c : all)
        connect(c, &QObject::destroyed, [&]() { ++(serverGone ? endedAfter : endedBefore); });
    // Destroys the server within this function, while the counters that the lambdas refer to still
    // exist.
    rig.server.reset();
    QCOMPARE(endedBefore, 3);
    QCOMPARE(endedAfter, 0);
}

void TestServerSweep::memorySampleByMinute_data()
{
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("record"); // 0 for none
    // Minute 59 belongs to the hour before, hence 20:59. Each of the listed minutes fills one
    // record, and 21:37 fills none.
    QTest::newRow("20:59") << 59 << 60;
    QTest::newRow("21:30") << 30 << 30;
    QTest::newRow("21:45") << 45 << 15;
    QTest::newRow("21:50") << 50 << 10;
    QTest::newRow("21:37") << 37 << 0;
}

void TestServerSweep::memorySampleByMinute()
{
    QFETCH(int, minute);
    QFETCH(int, record);
    Rig rig; // the tests run with TZ=UTC, so local time is UTC
    rig.tick(20000);
    // The wall clock is set after the first tick, so the next full tick is the one that finds the
    // chosen minute.
    rig.clock.setWallClock(QDateTime(QDate(2024, 5, 1), QTime(minute == 59 ? 20 : 21, minute), Qt::UTC));
    rig.tick(1500);
    // All four records are checked, so a sample that went into a wrong or an additional record
    // fails too.
    for (int m : {10, 15, 30, 60})
        QCOMPARE(rig.server->scheduler().memorySample(m).workingSet > 0, m == record);
}

void TestServerSweep::sandboxIsFedAndTrimmed()
{
    Rig rig;
    QVERIFY(rig.start());
    for (int i = 0; i < 160; ++i) {
        QVERIFY(rig.connectClient());
        // The alias is what makes a client count as sandboxed here; the connections themselves are
        // ordinary ones.
        rig.server->clients().clientAt(i)->mountPt()->setAlias(QStringLiteral("DUMMY_SANDBOX"));
    }
    QCOMPARE(rig.server->clients().feedSandbox(), 160);
    int marked = 0;
    for (int i = 0; i < 160; ++i) {
        CasterConnection *c = rig.server->clients().clientAt(i);
        // Every client got the filler exactly once, including those marked for removal in the same
        // call.
        QCOMPARE(c->bytesOut(), qint64(rig.server->clients().sandboxFiller().size()));
        if (c->isMarkedForDisconnect()) {
            QCOMPARE(c->disconnectReason(), QStringLiteral("sandbox trim / delete"));
            // The list runs from oldest to newest, so the 51 marked ones have to be the indexes 0
            // to 50.
            QVERIFY(i < 51); // the oldest go first
            ++marked;
        }
    }
    QCOMPARE(marked, 51);
    QCOMPARE(rig.server->clients().sandboxFiller().size(), 21);
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end: 11 bytes from 0x00 to 0x0a and 6 of text make 17. The literal is split before
    // ABCD because those letters are hex digits and would be read as part of the last escape.
    QCOMPARE(rig.server->clients().sandboxFiller().left(17), QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a" "ABCD\r\n", 17));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestServerSweep)
#include "tst_theserversweep.moc"
