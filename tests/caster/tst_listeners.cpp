// The caster's listening ports on 127.0.0.1: starting and stopping, the
// accept path of listener 0 and the extra ports, refusals, the start-up phase
// and a burst of simultaneous connections.
#include "support/servertestkit.h"

#include "caster/network/smserver.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

using namespace kit;

// Each test builds its own Rig, starts listeners by index on it and connects real sockets from the
// same process, so one test's ports, clients and counts do not reach the next. Results are read
// back from the listener entries, the client list, the counters and the console text. Accepting
// and closing need the event loop, so a check that depends on them comes after a wait that runs
// it. Time-based checks move the rig's clock by hand instead of sleeping. Indices count from 0
// while the names in messages count from 1: listener 3 reports as Caster-4.
class TestListeners : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }

    void listenersZeroAndThreeAcceptIntoOneList();
    void anyAddressAcceptsOnLoopback();
    void busyPortIsNotStarted();
    void stopReturnsTwoLogLines();
    void quittingServerClosesAtOnce();
    void startupPhaseIsPerListener();
    void burstOfConnectionsIsAccepted();
    void refusesWithoutAccountStore();

private:
    // Looks through a snapshot for one entry that contains the fragment, case included. It does
    // not wait, so the message must have been written before the call, and it tells nothing about
    // order or repetition.
    bool consoleHas(Console &console, const QString &fragment) const
    {
        for (const ConsoleEntry &e : console.snapshot()) {
            if (e.text.contains(fragment))
                return true;
        }
        return false;
    }

    // Both directories last as long as the test object and are shared by its tests; QTemporaryDir
    // removes them at the end.
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestListeners::listenersZeroAndThreeAcceptIntoOneList()
{
    Rig rig;
    QVERIFY(rig.start(0));
    QVERIFY(rig.start(3));
    QVERIFY(rig.server->isCasterListening(0));
    QVERIFY(rig.server->isCasterListening(3));
    QVERIFY(!rig.server->isCasterListening(2));
    // Listener 0 is the server object itself, while an extra port has an smServer of its own in
    // its entry; the index lookup has to work for both.
    QCOMPARE(rig.server->listeners().listenerIndexOf(rig.server.data()), 0);
    QCOMPARE(rig.server->listeners().listenerIndexOf(rig.server->listeners().listenerEntry(3).server), 3);
    QVERIFY(qobject_cast<smServer *>(rig.server->listeners().listenerEntry(3).server.data()));

    QVERIFY(rig.connectClient(QString(), 0));
    QVERIFY(rig.connectClient(QString(), 3));
    QVERIFY(rig.connectClient(QString(), 3));

    // Each accept raises its listener's count and the server-wide count; the
    // client's instance number is the new server-wide count.
    QCOMPARE(rig.server->listeners().listenerEntry(0).acceptedConnections, 1);
    QCOMPARE(rig.server->listeners().listenerEntry(3).acceptedConnections, 2);
    QCOMPARE(rig.server->counters().connectionCount(), 3);
    QCOMPARE(rig.server->clients().clientCount(-1), 3);
    // The clients connected one after another, so list order is accept order: instance 1 came in
    // on listener 0, instances 2 and 3 on listener 3.
    for (int i = 0; i < 3; ++i) {
        CasterConnection *c = rig.server->clients().clientAt(i);
        QVERIFY(c);
        QCOMPARE(c->mountPt()->instance(), i + 1);
        QCOMPARE(c->listenerIndex(), i == 0 ? 0 : 3);
    }
    QCOMPARE(rig.server->clients().clientCount(3), 2);
    QCOMPARE(rig.server->clients().clientCount(0), 1);
    QCOMPARE(rig.server->clients().clientCount(1), 0);
    // A client that left is no current connection, of its listener or of
    // the caster, also before the sweep takes it out of the list: the total
    // stays the sum of the listeners' counts.
    QTcpSocket *leaving = rig.connectClient(QStringLiteral("LEAVING"), 3);
    QVERIFY(leaving);
    QCOMPARE(rig.server->clients().clientCount(3), 3);
    QCOMPARE(rig.server->clients().clientCount(-1), 4);
    leaving->disconnectFromHost();
    // The retry runs the event loop until the caster notices the disconnect. The total is then
    // compared without a further wait, so both counts must drop together, 3 to 2 and 4 to 3.
    QTRY_COMPARE(rig.server->clients().clientCount(3), 2);
    QCOMPARE(rig.server->clients().clientCount(-1), 3);
    QCOMPARE(rig.server->clients().clientCount(-1),
             rig.server->clients().clientCount(0) + rig.server->clients().clientCount(3));
    QVERIFY(consoleHas(rig.console, QStringLiteral("VESK Prime Caster is now On-Line")));
    QVERIFY(consoleHas(rig.console, QStringLiteral("Caster <b><i>Caster-4</i></b>")));
    // One note per started listener, in the order of the starts.
    QCOMPARE(rig.protection.notes, (QStringList{"This is a Machine IP of your Caster-1 VESK Caster",
                                                "This is a Machine IP of your Caster-4 VESK Caster"}));

    // The user details of a mount point, one entry per client in each list.
    rig.connectClient(QStringLiteral("DETAIL"), 0)->write("more");
    QStringList users, ips, ports, durations, counts, fixes, ages, sats, baselines;
    QCOMPARE(rig.server->clients().connectedUserDetails("DETAIL", &users, &ips, &ports, &durations, &counts, &fixes, &ages,
                                              &sats, &baselines),
             1);
    QCOMPARE(ips, QStringList{"127.000.000.001"});
    QCOMPARE(fixes, QStringList{"-"});
    QCOMPARE(baselines.size(), 1);
    // Without a list for the users the call reports 0 entries, although the same client was found
    // just before.
    QCOMPARE(rig.server->clients().connectedUserDetails("DETAIL", nullptr, &ips, &ports, &durations, &counts, &fixes, &ages,
                                              &sats, &baselines),
             0);
}

void TestListeners::anyAddressAcceptsOnLoopback()
{
    Rig rig;
    // The address has to be in the entry before the start, which binds to it.
    rig.server->listeners().listenerEntry(0).localIP = QStringLiteral("0.0.0.0");
    QVERIFY(rig.start(0));
    QTcpSocket *s = rig.connectClient();
    QVERIFY(s);
    QCOMPARE(rig.server->clients().clientAt(0)->mountPt()->ipv4Number(), quint32(0x7f000001));
}

void TestListeners::busyPortIsNotStarted()
{
    QTcpServer holder;
    // Port 0 lets the system pick a free port. The holder keeps it until the test ends, so
    // listener 1 is sure to find it taken.
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    Rig rig;
    rig.server->listeners().listenerEntry(1).localPort = QString::number(holder.serverPort());
    QVERIFY(!rig.start(1));
    QVERIFY(!rig.server->isCasterListening(1));
    QVERIFY(consoleHas(rig.console, QStringLiteral("Caster-2 Caster not started!")));
    QVERIFY(consoleHas(rig.console, QStringLiteral("Opening server socket failed.")));
    QVERIFY(consoleHas(rig.console, QStringLiteral("Unable to start Caster Service")));

    // An address that is not one fails before any listen.
    rig.server->listeners().listenerEntry(2).localIP = QStringLiteral("not-an-address");
    QVERIFY(!rig.start(2));
    QVERIFY(consoleHas(rig.console, QStringLiteral("Unable to set IP Address: [not-an-address]")));
}

void TestListeners::stopReturnsTwoLogLines()
{
    Rig rig;
    // These totals come back in the second log line: 2048 bytes in as "2.00 KB", 10 bytes out as
    // "10 Bytes".
    rig.streams.inTotal = 2048;
    rig.streams.outTotal = 10;
    QVERIFY(rig.start(0));
    QVERIFY(rig.connectClient());
    rig.clock.advanceMs(65000);
    // The line names the port the listener ran on (the settings say 0:
    // any), as plain text for the log file.
    const quint16 ranOn = rig.server->listeners().listeningPort(0);
    QVERIFY(ranOn != 0);
    const QString lines = rig.server->listeners().ConnectionEnd(0);
    QVERIFY(!rig.server->isCasterListening(0));
    const QStringList parts = lines.split(QStringLiteral("\r\n"));
    // Two lines make three parts, because the second also ends in a line break and leaves an empty
    // string after it.
    QCOMPARE(parts.size(), 3);
    QVERIFY(parts.at(2).isEmpty());
    QVERIFY2(parts.at(0).startsWith(QStringLiteral("# Caster-1 Caster: Disconnected, [127.0.0.1:%1], ran for, ").arg(ranOn)),
             qPrintable(parts.at(0)));
    QCOMPARE(parts.at(1), QStringLiteral("# Caster-1 Caster: Served, 1, clients, 10 Bytes, of data from, 2.00 KB, of "
                                         "input data"));
    // The running time moved into the total; the listener is down.
    QCOMPARE(rig.server->listeners().listenerEntry(0).totalRunMs, qint64(65000));
    QCOMPARE(rig.server->listeners().casterUpTime(0), qint64(0));

    // A restart keeps counting on the same total.
    QVERIFY(rig.start(0));
    rig.clock.advanceMs(1000);
    rig.server->listeners().ConnectionEnd(0);
    // 65000 ms from the first run plus 1000 ms from the second.
    QCOMPARE(rig.server->listeners().listenerEntry(0).totalRunMs, qint64(66000));
}

void TestListeners::quittingServerClosesAtOnce()
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        QSKIP("curl is not installed");
    Rig rig;
    QVERIFY(rig.start(0));
    // Set only after the start, so the port is still open and the refusal has to come from the
    // accept path.
    rig.server->setQuitting(true);
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(curl, {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10"),
                   QStringLiteral("http://127.0.0.1:%1/").arg(rig.server->listeners().listeningPort(0))});
    QVERIFY(p.waitForStarted());
    // Waits by running the event loop rather than blocking on the process, since the caster has to
    // take and close curl's connection meanwhile.
    QVERIFY(QTest::qWaitFor([&]() { return p.state() == QProcess::NotRunning; }, 15000));
    QCOMPARE(p.exitCode(), 52); // empty reply from server
    // Well under curl's own limit of 10 seconds, so the caster ended the connection and not curl's
    // timeout.
    QVERIFY(t.elapsed() < 5000);
    QCOMPARE(rig.server->clients().clientCount(-1), 0);

    // The extra ports refuse the same way.
    rig.server->setQuitting(false);
    QVERIFY(rig.start(3));
    rig.server->setQuitting(true);
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, rig.server->listeners().listeningPort(3));
    // The connect succeeds even though the caster refuses: the kernel completes the handshake for
    // a listening port. The refusal shows only as the close that follows.
    QVERIFY(s.waitForConnected(5000));
    QVERIFY(QTest::qWaitFor([&]() { return s.state() == QAbstractSocket::UnconnectedState; }, 5000));
    QCOMPARE(rig.server->clients().clientCount(-1), 0);
    QCOMPARE(rig.server->listeners().listenerEntry(3).acceptedConnections, 0);
    rig.server->setQuitting(false);
}

void TestListeners::startupPhaseIsPerListener()
{
    Rig rig;
    QVERIFY(!rig.server->listeners().inStartupPhase(0));
    QVERIFY(rig.start(0));
    QVERIFY(rig.server->listeners().inStartupPhase(0));
    QVERIFY(!rig.server->listeners().inStartupPhase(1));
    // Listener 1 starts 59000 ms after listener 0. Another 1001 ms makes their ages 60001 and 1001
    // ms, so the first is past its phase while the second is still in it.
    rig.clock.advanceMs(59000);
    QVERIFY(rig.start(1));
    rig.clock.advanceMs(1001);
    QVERIFY(!rig.server->listeners().inStartupPhase(0));
    QVERIFY(rig.server->listeners().inStartupPhase(1));
    // Stopping ends the phase at once, however young the listener is.
    rig.server->listeners().ConnectionEnd(1);
    QVERIFY(!rig.server->listeners().inStartupPhase(1));
}

void TestListeners::burstOfConnectionsIsAccepted()
{
    Rig rig;
    QVERIFY(rig.start(0));
    const int n = 500;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // No event loop runs between these connects, so the connections pile up until the wait below.
    // Both ends are in this process: 500 connections need about 1000 descriptors, which its limit
    // must allow.
    for (int i = 0; i < n; ++i) {
        sockets.emplace_back(new QTcpSocket);
        sockets.back()->connectToHost(QHostAddress::LocalHost, rig.server->listeners().listeningPort(0));
    }
    QVERIFY(QTest::qWaitFor([&]() { return rig.server->clients().clientCount(-1) == n; }, 20000));
    // Equal to n, so no connection was counted twice.
    QCOMPARE(rig.server->counters().connectionCount(), n);
    for (auto &s : sockets)
        QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
}

void TestListeners::refusesWithoutAccountStore()
{
    // Before the account store is known, a socket is closed without a client.
    Rig rig;
    rig.server->setAccounts(nullptr);
    // The listener starts even without accounts; only the connections are turned away.
    QVERIFY(rig.start(0));
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, rig.server->listeners().listeningPort(0));
    QVERIFY(s.waitForConnected(5000));
    QVERIFY(QTest::qWaitFor([&]() { return s.state() == QAbstractSocket::UnconnectedState; }, 5000));
    QCOMPARE(rig.server->clients().clientCount(-1), 0);
    // A refused socket leaves the server-wide count alone too, so it uses up no instance number.
    QCOMPARE(rig.server->counters().connectionCount(), 0);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestListeners)
#include "tst_listeners.moc"
