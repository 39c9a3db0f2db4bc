// Counting connections against their accounts: limits, release, double and
// lost releases, open-caster clients with a foreign password, auto-created
// accounts, 64-bit totals, the periodic save and the connected-users report.
#include "support/accountsfixture.h"

#include "foundation/clock.h"
#include "foundation/encoding.h"

#include <QtTest>

namespace {
// Shared by both accounts that init() adds. releaseAddsCountersOnceAndNeverTwice() also searches
// the connections log for it, to check that no password is written there.
const QString kAccountingPw = QStringLiteral("Zq7!Count-Secret");
}

// Each test, and each data row, gets a fresh store, folder, console and clock from init(); the
// data folder and m_server last for the whole program. The tests address accounts by index: 0 is
// bob with a limit of 1, 1 is eve with a limit of 5. Adding accounts in another order in init()
// would break them.
class TestAccountAccounting : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { establishTestDataFolder(&m_home); }
    void init();
    void cleanup();

    void countingAgainstTheLimit();
    void addResults_data();
    void addResults();
    void releaseAddsCountersOnceAndNeverTwice();
    void releaseFindsTheConnectionWhereItWasCounted();
    void goneConnectionsHoldNoPlace();
    void destroyedConnectionIsReleased();
    void foreignPasswordCountsNothing();
    void autoCreate_data();
    void autoCreate();
    void totalsPassTwoToThe31();
    void periodicSaveWritesChangedAccounts();
    void connectedUsersReport();

private:
    UserAccount *add(const QString &name, const QString &password, int limit);

    QTemporaryDir m_home;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<Console> m_console;
    QScopedPointer<UserAccountStore> m_store;
    QScopedPointer<ManualClock> m_clock;
    // Outlives the stores of the single tests, so what it records carries over unless init()
    // clears it, as it does for connectionsLog.
    TestServer m_server;
};

UserAccount *TestAccountAccounting::add(const QString &name, const QString &password, int limit)
{
    auto *a = new UserAccount;
    // The reset comes first, so that it cannot overwrite the fields set below.
    m_store->resetAccount(a, true);
    a->name = name;
    a->password = password;
    // Must encode the same password as the line above; the settings file holds passwords in this
    // form, as autoCreate() checks by decoding one.
    a->storedPassword = toBase64Text(password);
    a->connectionLimit = limit;
    m_store->addUserAccount(a);
    return a;
}

void TestAccountAccounting::init()
{
    // The clock is installed before the store is made, so that the store sees the fixed time from
    // the start. periodicSaveWritesChangedAccounts() expects exactly this moment in the file.
    m_clock.reset(new ManualClock(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC)));
    Clock::setInstance(m_clock.data());
    m_dir.reset(new QTemporaryDir);
    m_console.reset(new Console);
    m_server.connectionsLog.clear();
    m_store.reset(new UserAccountStore);
    m_store->init(&m_server, m_console.data(), m_dir->path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    add(QStringLiteral("bob"), kAccountingPw, 1);
    add(QStringLiteral("eve"), kAccountingPw, 5);
}

void TestAccountAccounting::cleanup()
{
    // The store goes before the console it was given. The clock is uninstalled last, because the
    // next init() deletes the ManualClock, and the global pointer must not still refer to it then.
    m_store.reset();
    m_console.reset();
    Clock::setInstance(nullptr);
}

// Follows bob's single place through being taken, refused and freed. addConnection() returns 1
// when it counts a client and -2 when the limit is reached.
void TestAccountAccounting::countingAgainstTheLimit()
{
    QScopedPointer<aClient> c1(makeClient(m_store.data(), QStringLiteral("bob"), kAccountingPw, QStringLiteral("BASE1"), 1));
    QScopedPointer<aClient> c2(makeClient(m_store.data(), QStringLiteral("bob"), kAccountingPw, QStringLiteral("BASE1"), 2));
    UserAccount *bob = m_store->getUserAt(0);
    QCOMPARE(m_store->addConnection(c1.data()), 1);
    QCOMPARE(bob->connectionsLifetime, Q_INT64_C(1));
    QCOMPARE(bob->lastMountPt, QStringLiteral("BASE1"));
    QCOMPARE(bob->lastUse, m_clock->nowUtc().toLocalTime());
    QVERIFY(bob->changed);
    QCOMPARE(m_store->addConnection(c2.data()), -2);
    // The refused client must leave the lifetime count alone, so it is still 1 and not 2.
    QCOMPARE(bob->connectionsLifetime, Q_INT64_C(1));
    QCOMPARE(m_store->removeConnection(c1.data()), 0);
    QCOMPARE(m_store->addConnection(c2.data()), 1);
    QCOMPARE(m_store->accounting().activeMountPointNames(0), QStringList{QStringLiteral("BASE1")});
    QCOMPARE(m_store->activeCountAt(0), 1);
    // There are two accounts, so index 7 is out of range and gives -1, which keeps it apart from
    // an account with 0 connections.
    QCOMPARE(m_store->activeCountAt(7), -1);
    // bob is in use again through c2, which leaves eve at index 1 as the one idle account.
    QCOMPARE(m_store->accounting().inactiveAccountIndexes(), QList<int>{1});
}

// The last two columns hold the expected return values of addConnection() and removeConnection().
// Adding gives -1 where no account matches and 0 where the client is accepted without being
// counted. The empty name is the one row whose two values differ: adding it fails, releasing it
// does not.
void TestAccountAccounting::addResults_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("autoCreate");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("removed");
    QTest::newRow("built-in name") << "BDFGsrv8709" << "quxlim8765" << false << 0 << 0;
    QTest::newRow("no account") << "nobody" << kAccountingPw << false << -1 << -1;
    QTest::newRow("no account, auto-create mode") << "nobody" << kAccountingPw << true << 0 << 0;
    QTest::newRow("empty name") << "" << "" << false << -1 << 0;
}

void TestAccountAccounting::addResults()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, autoCreate);
    QFETCH(int, added);
    QFETCH(int, removed);
    m_store->setAutoCreateUsers(autoCreate);
    QScopedPointer<aClient> c(makeClient(m_store.data(), user, password));
    QCOMPARE(m_store->addConnection(c.data()), added);
    QCOMPARE(m_store->removeConnection(c.data()), removed);
    // A null connection has its own result, -3, whatever the mode of auto-creation.
    QCOMPARE(m_store->addConnection(QPointer<aClient>()), -3);
    QCOMPARE(m_store->removeConnection(nullptr), -3);
    // None of the rows may leave a connection counted, including those where adding returned 0.
    QCOMPARE(m_store->totalActiveConnections(), 0);
}

void TestAccountAccounting::releaseAddsCountersOnceAndNeverTwice()
{
    QScopedPointer<aClient> c(makeClient(m_store.data(), QStringLiteral("eve"), kAccountingPw));
    // Marks the client as registered, as the lost client below is too; the two differ in that this
    // one was really counted.
    c->setRegisteredUser(true);
    UserAccount *eve = m_store->getUserAt(1);
    QCOMPARE(m_store->addConnection(c.data()), 1);
    c->addBytesIn(100);
    c->addBytesOut(2000);
    c->addNmea(3);
    // 65500 ms must count as 65 seconds: part seconds are cut off, not rounded up to 66.
    m_clock->advanceMs(65500);
    // The live figures already include the open connection, while the account's own totals are
    // checked only after the release below.
    QCOMPARE(m_store->accounting().liveBytesOut(eve), Q_INT64_C(2000));
    QCOMPARE(m_store->accounting().liveConnectedSeconds(eve), Q_INT64_C(65));
    QCOMPARE(m_store->removeConnection(c.data()), 0);
    QCOMPARE(eve->bytesIn, Q_INT64_C(100));
    QCOMPARE(eve->bytesOut, Q_INT64_C(2000));
    QCOMPARE(eve->nmeaCnt, Q_INT64_C(3));
    QCOMPARE(eve->connectedSec, Q_INT64_C(65));

    // A second release changes nothing and is no error.
    QCOMPARE(m_store->removeConnection(c.data()), 0);
    QCOMPARE(eve->bytesIn, Q_INT64_C(100));
    QCOMPARE(eve->connectedSec, Q_INT64_C(65));
    // The repeated release must also stay out of the connections log; the entry expected further
    // down belongs to the lost client alone.
    QVERIFY(m_server.connectionsLog.isEmpty());

    // A registered connection that was never counted is the odd case.
    QScopedPointer<aClient> lost(makeClient(m_store.data(), QStringLiteral("eve"), kAccountingPw, QStringLiteral("BASE1"), 2));
    lost->setRegisteredUser(true);
    QCOMPARE(m_store->removeConnection(lost.data()), 0);
    QCOMPARE(m_server.connectionsLog.size(), 1);
    QVERIFY(m_server.connectionsLog.first().contains(QStringLiteral("Odd Minor Error")));
    QVERIFY(!m_server.connectionsLog.first().contains(kAccountingPw));
}

void TestAccountAccounting::releaseFindsTheConnectionWhereItWasCounted()
{
    QScopedPointer<aClient> c(makeClient(m_store.data(), QStringLiteral("eve"), kAccountingPw));
    QCOMPARE(m_store->addConnection(c.data()), 1);
    // The name changes after counting. A release that looked the account up by name would credit
    // bob with the 10 bytes and leave eve's place taken.
    c->mountPt().setUserName(QStringLiteral("bob"));
    c->addBytesIn(10);
    QCOMPARE(m_store->removeConnection(c.data()), 0);
    QCOMPARE(m_store->getUserAt(1)->bytesIn, Q_INT64_C(10));
    QCOMPARE(m_store->getUserAt(0)->bytesIn, Q_INT64_C(0));
    QCOMPARE(m_store->totalActiveConnections(), 0);
}

void TestAccountAccounting::goneConnectionsHoldNoPlace()
{
    // Held by a plain pointer because the test itself deletes the client halfway through.
    aClient *c = makeClient(m_store.data(), QStringLiteral("bob"), kAccountingPw);
    QCOMPARE(m_store->addConnection(c), 1);
    // Without its link to the store the client cannot release itself on deletion, unlike in
    // destroyedConnectionIsReleased().
    c->setAccounts(nullptr); // goes without telling the store
    delete c;
    QScopedPointer<aClient> next(makeClient(m_store.data(), QStringLiteral("bob"), kAccountingPw, QStringLiteral("BASE1"), 2));
    // bob's limit is 1, so a result of 1 shows that the deleted client no longer takes up his
    // place; -2 would mean that it still did.
    QCOMPARE(m_store->addConnection(next.data()), 1);
    QCOMPARE(m_store->getUserAt(0)->activeConnections.size(), 1);
}

// The client keeps its link to the store here, so deleting it must do the full release: its 500
// bytes reach eve's total and her place is freed, with no call to removeConnection() in the test.
void TestAccountAccounting::destroyedConnectionIsReleased()
{
    aClient *c = makeClient(m_store.data(), QStringLiteral("eve"), kAccountingPw);
    QCOMPARE(m_store->addConnection(c), 1);
    c->addBytesOut(500);
    delete c;
    QCOMPARE(m_store->getUserAt(1)->bytesOut, Q_INT64_C(500));
    QCOMPARE(m_store->totalActiveConnections(), 0);
}

// A client that uses bob's name with another password gets 0, which is no error, but it must not
// touch his account, neither when it is added nor when it is released.
void TestAccountAccounting::foreignPasswordCountsNothing()
{
    UserAccount *bob = m_store->getUserAt(0);
    const QDateTime lastUse = bob->lastUse;
    // Cleared by hand, since the checks below can notice a stray write only if the flag starts out
    // false.
    bob->changed = false;
    QScopedPointer<aClient> c(makeClient(m_store.data(), QStringLiteral("bob"), QStringLiteral("guessed")));
    c->addBytesIn(99);
    QCOMPARE(m_store->addConnection(c.data()), 0);
    QCOMPARE(bob->connectionsLifetime, Q_INT64_C(0));
    QCOMPARE(bob->lastUse, lastUse);
    QVERIFY(bob->activeConnections.isEmpty());
    QVERIFY(!bob->changed);
    // Lets 100 seconds pass, so that time credited by mistake would show up in connectedSec, just
    // as the 99 bytes would in bytesIn.
    m_clock->advanceMs(100000);
    QCOMPARE(m_store->removeConnection(c.data()), 0);
    QCOMPARE(bob->bytesIn, Q_INT64_C(0));
    QCOMPARE(bob->connectedSec, Q_INT64_C(0));
    QVERIFY(!bob->changed);
}

// One row creates an account. The others must be turned down: a name that exists already, the pair
// that stands for no credentials, an empty password and an empty name.
void TestAccountAccounting::autoCreate_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("created");
    QTest::newRow("new name") << "newcomer" << "Zq7!New-Secret" << true;
    QTest::newRow("taken name") << "bob" << "other" << false;
    QTest::newRow("no credentials placeholder") << "Empty" << "none" << false;
    QTest::newRow("no password") << "lonely" << "" << false;
    QTest::newRow("no name") << "" << "x" << false;
}

void TestAccountAccounting::autoCreate()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, created);
    m_store->setAutoCreateUsers(true);
    // An edit not yet saved must not be written by the creation.
    m_store->getUserAt(1)->name = QStringLiteral("eve-unsaved");
    // Flagged as changed, so that a creation which saved all changed accounts would write the new
    // name and fail the file check below.
    m_store->getUserAt(1)->changed = true;
    MountPt client;
    client.setUserName(user);
    client.setPassword(password);
    // The count before the call is also the index of the new account, which is appended at the
    // end.
    const int before = m_store->getUserCount();
    QCOMPARE(m_store->autoCreateUserAccount(&client), created);
    QCOMPARE(m_store->getUserCount(), before + (created ? 1 : 0));
    if (!created)
        return;
    UserAccount *a = m_store->getUserAt(before);
    // The id is UA and the user number padded to six digits, so number 3 gives UA000003.
    QCOMPARE(a->id, QStringLiteral("UA%1").arg(m_store->lastUserNumber(), 6, 10, QLatin1Char('0')));
    QCOMPARE(a->connectionLimit, 5);
    QCOMPARE(a->password, password);
    // Reads the file itself rather than the store, to show that the creation was saved at once.
    QSettings file(m_dir->filePath(QStringLiteral("NtripUserAccounts.ini")), QSettings::IniFormat);
    QCOMPARE(file.value(a->id + QStringLiteral("/name")).toString(), user);
    QCOMPARE(fromBase64Text(file.value(a->id + QStringLiteral("/password")).toString()), password);
    // In memory the name is "eve-unsaved" by now; the file must still hold the old one.
    QCOMPARE(file.value(m_store->getUserAt(1)->id + QStringLiteral("/name")).toString(), QStringLiteral("eve"));
    QVERIFY(!consoleTranscript(*m_console).contains(password));
    // The created account counts the client from now on.
    QScopedPointer<aClient> c(makeClient(m_store.data(), user, password));
    QCOMPARE(m_store->addConnection(c.data()), 1);
}

// Starts both totals just below 2147483647, the largest signed 32-bit value, and pushes them past
// it, once in the live figures, once on release and once through the file.
void TestAccountAccounting::totalsPassTwoToThe31()
{
    UserAccount *eve = m_store->getUserAt(1);
    eve->bytesOut = Q_INT64_C(2147483640);
    eve->connectedSec = Q_INT64_C(2147483000);
    QScopedPointer<aClient> c(makeClient(m_store.data(), QStringLiteral("eve"), kAccountingPw));
    QCOMPARE(m_store->addConnection(c.data()), 1);
    c->addBytesOut(Q_INT64_C(3000000000));
    m_clock->advanceMs(Q_INT64_C(1000) * 1000);
    // 2147483640 + 3000000000 = 5147483640 bytes, and 2147483000 + 1000 = 2147484000 seconds.
    QCOMPARE(m_store->accounting().liveBytesOut(eve), Q_INT64_C(5147483640));
    QCOMPARE(m_store->accounting().liveConnectedSeconds(eve), Q_INT64_C(2147484000));
    // Counts the open connection alone, without the stored total, hence 1000.
    QCOMPARE(m_store->activeConnectedSeconds64(eve), Q_INT64_C(1000));
    m_store->removeConnection(c.data());
    QCOMPARE(eve->bytesOut, Q_INT64_C(5147483640));
    QCOMPARE(eve->connectedSec, Q_INT64_C(2147484000));
    QVERIFY(m_store->saveUserFile(true));
    Console console2;
    // A second store on the same folder shows that the totals survive writing and reading. It is
    // declared after its console and so is destroyed before it.
    UserAccountStore reread;
    reread.init(&m_server, &console2, m_dir->path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    QCOMPARE(reread.getUserAt(1)->bytesOut, Q_INT64_C(5147483640));
    QCOMPARE(reread.getUserAt(1)->connectedSec, Q_INT64_C(2147484000));
}

// Runs the periodic save twice, first while the store is busy, when it must write nothing, and
// then when it is free.
void TestAccountAccounting::periodicSaveWritesChangedAccounts()
{
    QScopedPointer<aClient> c(makeClient(m_store.data(), QStringLiteral("eve"), kAccountingPw));
    m_store->addConnection(c.data());
    m_store->setBusy(true);
    m_store->updateUserDetails();
    QSettings before(m_dir->filePath(QStringLiteral("NtripUserAccounts.ini")), QSettings::IniFormat);
    QVERIFY(!before.contains(QStringLiteral("Misc/lastSyncUtc")));
    // The connection is counted in memory, but the file must not show it yet.
    QCOMPARE(before.value(m_store->getUserIdAt(1) + QStringLiteral("/connectionsLifetime")).toLongLong(), Q_INT64_C(0));

    m_store->setBusy(false);
    m_store->updateUserDetails();
    QSettings after(m_dir->filePath(QStringLiteral("NtripUserAccounts.ini")), QSettings::IniFormat);
    // The fixed clock makes the time of the save predictable to the second.
    QCOMPARE(after.value(QStringLiteral("Misc/lastSyncUtc")).toString(), QStringLiteral("2024-06-01T12:00:00Z"));
    QCOMPARE(after.value(m_store->getUserIdAt(1) + QStringLiteral("/connectionsLifetime")).toLongLong(), Q_INT64_C(1));
    // A saved account loses its flag, so the next periodic save does not take it for changed.
    QVERIFY(!m_store->getUserAt(1)->changed);
}

void TestAccountAccounting::connectedUsersReport()
{
    UserAccountOptions o = m_store->options();
    o.anonymousUser = false;
    m_store->setOptions(o);
    const QString empty = m_store->accounting().connectedUsersReport(4);
    QVERIFY(empty.startsWith(QStringLiteral("<p><br>The following <b>Registered</b> users (there are 0 registered users with 0 active connections)")));
    QVERIFY(m_store->accounting().connectedUsersReport(6).startsWith(QStringLiteral("<br>There are <font color=blue><b>ZERO</b></font>")));

    QScopedPointer<aClient> c1(makeClient(m_store.data(), QStringLiteral("eve"), kAccountingPw, QStringLiteral("BASE1"), 1));
    QScopedPointer<aClient> c2(makeClient(m_store.data(), QStringLiteral("eve"), kAccountingPw, QStringLiteral("BASE2"), 2));
    QScopedPointer<aClient> c3(makeClient(m_store.data(), QStringLiteral("eve"), kAccountingPw, QStringLiteral("BASE3"), 3));
    m_store->addConnection(c1.data());
    m_store->addConnection(c2.data());
    m_store->addConnection(c3.data());
    const QString report = m_store->accounting().connectedUsersReport(6);
    // This figure covers users with open connections, which is eve alone; the 2 checked below is
    // the size of the whole table, bob included.
    QVERIFY(report.contains(QStringLiteral("(there are 1 registered users with 3 active connections)")));
    QVERIFY(report.contains(QStringLiteral("User: <font color=blue><b>eve</b></font> &nbsp;&nbsp; with 3 connections.")));
    QVERIFY(report.contains(QStringLiteral("There are <b>2</b> users in the Table of Registered Users (comprising 3 active connections).")));
    // Three mount points exceed the limit of 2, so the text shrinks to a count. With a limit of 5,
    // as in the next call, they are listed one by one.
    QCOMPARE(m_store->activeMountPointsText(m_store->getUserAt(1), QStringLiteral(", "), 2), QStringLiteral("3 Bases"));
    const QString listed = m_store->activeMountPointsText(m_store->getUserAt(1), QStringLiteral(", "), 5);
    QVERIFY(listed.startsWith(QStringLiteral("<nobr>BASE1&nbsp;[i=0&nbsp;#C001&nbsp;frm:&nbsp;192.168.001.005:40001]</nobr>, ")));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestAccountAccounting)
#include "tst_accountaccounting.moc"
