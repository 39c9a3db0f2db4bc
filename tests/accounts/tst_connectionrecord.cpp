// The connection record's part that its account reads: numbering and labels,
// age on the injected clock, the agent text, the socket it takes, and what its
// destruction tells the user account store.
#include "support/accountsfixture.h"

#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/encoding.h"

#include <QTcpServer>
#include <QtTest>

#include <unistd.h>

class TestConnectionRecord : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { establishTestDataFolder(&m_home); }
    // The manual clock lives on a test's stack, so the instance is taken back after each test,
    // also after one that left early at a failed check.
    void cleanup() { Clock::setInstance(nullptr); }

    void labels_data();
    void labels();
    void ageAndBookingStartFollowTheClock();
    void agentIsCut_data();
    void agentIsCut();
    void socketFromDescriptor();
    void destructionReleasesTheAccountUnlessQuitting();

private:
    QTemporaryDir m_home;
};

void TestConnectionRecord::labels_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("listener");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("label");
    // The number is padded to three digits. The suffix is the listener plus one, and listener 0
    // has none: number 7 on listener 2 gives C007-3.
    QTest::newRow("listener 0") << 7 << 0 << false << "C007";
    QTest::newRow("listener 2") << 7 << 2 << false << "C007-3";
    QTest::newRow("TLS listener") << 12 << 1 << true << "C012-2";
}

void TestConnectionRecord::labels()
{
    QFETCH(int, number);
    QFETCH(int, listener);
    QFETCH(bool, secure);
    QFETCH(QString, label);
    aClient c(nullptr);
    QCOMPARE(c.consoleTag(), QStringLiteral("NEW-C"));
    QCOMPARE(c.mountPt().type(), int(MountPtType::Client));
    // The -1 stands for no socket descriptor, so the record can be set up without a network.
    // Before this call the tag is the placeholder NEW-C.
    c.setup(false, number, -1, listener, secure);
    QCOMPARE(c.mountPt().slotLabel(), label);
    QCOMPARE(c.consoleOwner(), label);
    QCOMPARE(c.consoleTag(), label);
    QCOMPARE(c.mountPt().instance(), listener);
    QCOMPARE(c.mountPt().isSecure(), secure);
    // In these rows a secure connection is also taken as revision 2, and a plain one is not.
    QCOMPARE(c.mountPt().isRev2(), secure);
}

void TestConnectionRecord::ageAndBookingStartFollowTheClock()
{
    ManualClock clock(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC));
    Clock::setInstance(&clock);
    aClient c(nullptr);
    // Before setup() there is no start time, and the age must be 0 and not the time since the
    // epoch.
    QCOMPARE(c.getConnectedMsecs(), Q_INT64_C(0));
    c.setup(false, 1, -1, 0);
    QCOMPARE(c.connectedAtMsecs(), clock.nowUtc().toMSecsSinceEpoch());
    clock.advanceMs(61000);
    QCOMPARE(c.getConnectedMsecs(), Q_INT64_C(61000));
    QCOMPARE(c.addBytesOut(5), Q_INT64_C(5));
    // The call returns the running total. 3,000,000,000 is beyond a signed 32-bit number, so a
    // narrower counter would fail here.
    QCOMPARE(c.addBytesOut(Q_INT64_C(3000000000)), Q_INT64_C(3000000005));
}

void TestConnectionRecord::agentIsCut_data()
{
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<int>("expected");
    // Limits of 0 and 4 are replaced by 200, while 50 is used as given. The agent has 300
    // characters, so each row has something to cut.
    QTest::newRow("0 means 200") << 0 << 200;
    QTest::newRow("4 means 200") << 4 << 200;
    QTest::newRow("50") << 50 << 50;
}

void TestConnectionRecord::agentIsCut()
{
    QFETCH(int, maxLength);
    QFETCH(int, expected);
    aClient c(nullptr);
    c.setAgent(QString(300, QLatin1Char('a')));
    const int size = c.getAgent(maxLength).size();
    // One character less than the limit is accepted too, so 199 or 200 pass for a limit of 200.
    QVERIFY2(size <= expected && size >= expected - 1, qPrintable(QString::number(size)));
}

void TestConnectionRecord::socketFromDescriptor()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    QVERIFY(peer.waitForConnected(5000));
    QVERIFY(listener.waitForNewConnection(5000));
    QTcpSocket *accepted = listener.nextPendingConnection();
    // The accepted socket still owns its descriptor and closes it when it is destroyed. The
    // duplicate gives the record one of its own for the same connection.
    const qintptr fd = ::dup(int(accepted->socketDescriptor()));
    aClient c(nullptr);
    c.setup(false, 3, fd, 0);
    // The peer's record is filled at once; the socket waits for its first bytes.
    QCOMPARE(c.mountPt().ipAddress(), QStringLiteral("127.000.000.001"));
    QCOMPARE(c.mountPt().port(), peer.localPort());
    // The socket is handed out once the peer has sent something. The single byte below is enough,
    // and qWaitFor() runs the event loop in which it arrives.
    QVERIFY(!c.socket() && c.isAwaitingFirstBytes());
    peer.write("G");
    QVERIFY(peer.waitForBytesWritten(5000));
    QVERIFY(QTest::qWaitFor([&]() { return c.socket() != nullptr; }, 5000));
    QCOMPARE(c.socket()->peerPort(), peer.localPort());
}

void TestConnectionRecord::destructionReleasesTheAccountUnlessQuitting()
{
    QTemporaryDir dir;
    Console console;
    TestServer host;
    UserAccountStore store;
    store.init(&host, &console, dir.path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    auto *a = new UserAccount;
    store.resetAccount(a, true);
    a->name = QStringLiteral("quinn");
    a->password = QStringLiteral("Zq7!Quinn");
    a->storedPassword = toBase64Text(a->password);
    store.addUserAccount(a);

    TheServer server(nullptr, false, &console);
    // Created on the heap so that the test can choose the moment of destruction; the server is its
    // parent and would otherwise delete it later.
    auto *c = new aClient(&server);
    QCOMPARE(c->parent(), &server);
    c->setup(false, 1, -1, 0);
    c->mountPt().setUserName(QStringLiteral("quinn"));
    c->mountPt().setPassword(QStringLiteral("Zq7!Quinn"));
    // Gives the record the store that its destructor has to tell. Adding it to the store comes
    // after the credentials, by which the account is found.
    c->setAccounts(&store);
    QCOMPARE(store.addConnection(c), 1);
    c->addBytesIn(40);
    delete c;
    // The 40 bytes are counted on the connection and reach the account when it is destroyed, which
    // also takes the active connections back to 0.
    QCOMPARE(a->bytesIn, Q_INT64_C(40));
    QCOMPARE(store.totalActiveConnections(), 0);

    // During shut-down the store is left alone.
    auto *late = new aClient(&server);
    late->mountPt().setUserName(QStringLiteral("quinn"));
    late->mountPt().setPassword(QStringLiteral("Zq7!Quinn"));
    late->setAccounts(&store);
    QCOMPARE(store.addConnection(late), 1);
    late->addBytesIn(1000);
    // Must come before the deletion, since the destructor looks at it. The 1000 bytes then stay
    // off the account: it keeps 40 and does not go to 1040.
    server.setQuitting(true);
    delete late;
    QCOMPARE(a->bytesIn, Q_INT64_C(40));
    server.setQuitting(false);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestConnectionRecord)
#include "tst_connectionrecord.moc"
