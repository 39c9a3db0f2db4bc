// The caster server with its real stores and stream processors: the user
// account store gates the accept path, the push-in reservations share the
// server's master password and are saved by its tasks and at its end, and a
// processor fed chunks reaches real socket clients through the server's
// fan-out, including the streams that add it.
#include "accounts/useraccountstore.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/support/servertestkit.h"
#include "streams/processstream.h"
#include "streams/processstreampushin.h"
#include "streams/streamsharedstate.h"

#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A server on the real clock (the stream processor's timers want one that
// moves), listener 0 on 127.0.0.1, the "GET /name" test connection, no
// account store until a test opens it.
struct Host
{
    // The server gets pointers to the console and the factory. Members are destroyed in reverse
    // order, so both must stay declared before it to outlive it.
    Console console;
    kit::TestFactory factory;
    QScopedPointer<TheServer> server;

    Host()
    {
        server.reset(new TheServer(nullptr, false, &console));
        server->setConnectionFactory(&factory);
        server->listeners().listenerEntry(0).localIP = QStringLiteral("127.0.0.1");
        // Port 0 lets the system pick a free port, so clients must ask listeningPort(0) for the
        // real one after the start.
        server->listeners().listenerEntry(0).localPort = QStringLiteral("0");
    }

    // A client that asked for the mount point; null when not filed.
    QTcpSocket *subscribe(const QString &name, QObject *parent)
    {
        // The parent owns the socket, also when null is returned. The tests pass themselves as
        // parent, so the sockets outlive the Host of a single test.
        auto *s = new QTcpSocket(parent);
        s->connectToHost(QHostAddress::LocalHost, server->listeners().listeningPort(0));
        if (!s->waitForConnected(3000))
            return nullptr;
        s->write(QStringLiteral("GET /%1 HTTP/1.0\r\n\r\n").arg(name).toLatin1());
        s->flush();
        // qWaitFor() keeps the event loop running, which the server made in this same thread needs
        // to accept the connection and read the request.
        const bool filed = QTest::qWaitFor([&]() { return server->clients().clientsForMountPt(name).size() >= 1; }, 5000);
        return filed ? s : nullptr;
    }
};

// Looks for the fragment anywhere in an entry's text. An empty fragment is contained in every
// text, so callers must not pass one when they want to prove absence.
bool consoleHas(Console &console, const QString &fragment)
{
    for (const ConsoleEntry &e : console.snapshot()) {
        if (e.text.contains(fragment))
            return true;
    }
    return false;
}

// Collects bytes while the event loop runs. On a timeout it returns what has come so far, and it
// may return more than asked for, so comparing the result with the expected bytes shows lost as
// well as surplus data.
QByteArray readUntil(QTcpSocket *s, int size, int ms = 5000)
{
    QByteArray got;
    (void)QTest::qWaitFor(
        [&]() {
            got += s->readAll();
            return got.size() >= size;
        },
        ms);
    return got;
}

// A push-in processor made by the server for a source object, not parsing,
// so every chunk goes to the clients as it came.
ProcessStream *makeStream(TheServer *server, QObject *owner, MountPt *mp, Console *console)
{
    // The owner decides how long the processor lives: deleting it removes the processor too. The
    // cast relies on the host creating a ProcessStreamPushIn.
    auto *in = static_cast<ProcessStreamPushIn *>(server->pushInHost().createPushInStream(owner));
    if (!in)
        return nullptr;
    in->init(false, console, mp);
    in->setParsing(false, false);
    in->setActive(true);
    return in->processStream();
}

} // namespace

// Each test builds its own Host, while the data folder and the application settings are shared by
// all of them. Qt Test runs the slots in the order declared, so a test may find files that an
// earlier one left and has to put back the settings it changes.
class TestServerHost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void accountStoreGatesTheAcceptPath();
    void chunksReachSubscribersThroughTheServer();
    void addedStreamsGetTheBytesOnce();
    void oneMasterPassword();
    void reservationsSavedByTaskAndAtTheEnd();
    void fiveMinuteTaskSyncsTheAccounts();
    void fiveMinuteTaskEndsExpiredAccounts();
    void absentServicesAnswerNone();

private:
    // Members rather than locals, so that both folders exist until the last test is done.
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestServerHost::initTestCase()
{
    kit::setUpProgram(m_home, m_data);
}

void TestServerHost::accountStoreGatesTheAcceptPath()
{
    Host h;
    // The listener starts before the account store is opened, which is what the first connection
    // below depends on.
    QVERIFY(h.server->listeners().ServerStartUp(0));
    QVERIFY(h.server->isCasterListening(0));

    // No account store yet: the socket is closed at once.
    QTcpSocket early;
    early.connectToHost(QHostAddress::LocalHost, h.server->listeners().listeningPort(0));
    // The connect itself succeeds, as the system completes it for a listening port; the close
    // follows once the event loop lets the server handle the new connection.
    QVERIFY(early.waitForConnected(3000));
    QVERIFY(QTest::qWaitFor([&]() { return early.state() == QAbstractSocket::UnconnectedState; }, 5000));
    QCOMPARE(h.server->clients().entryCount(), 0);

    QVERIFY(h.server->stores().openUserAccounts());
    QVERIFY(h.server->stores().userAccounts());
    QCOMPARE(h.server->stores().userAccounts()->server(), static_cast<AccountsServer *>(&h.server->accountsHost()));
    // The file name is appended directly, so the path has to end with a separator.
    QVERIFY(QFile::exists(DataFolder::path() + QStringLiteral("NtripUserAccounts.ini")));
    QVERIFY(h.server->accounts());
    QVERIFY(h.server->stores().openUserAccounts()); // once only: the same store
    // The same kind of connection that was dropped above is now filed, with the open store as the
    // only difference.
    QVERIFY(h.subscribe(QStringLiteral("GATE"), this));
    QCOMPARE(h.server->clients().entryCount(), 1);

    // The account store's busy switch reaches the sweep through the adapter.
    h.server->stores().userAccounts()->setBusy(true);
    QVERIFY(h.server->accounts()->isBusy());
    h.server->stores().userAccounts()->setBusy(false);

    // Stopping the listener gives the two lines of the weekly log.
    const QString lines = h.server->listeners().ConnectionEnd(0);
    QVERIFY(lines.contains(QStringLiteral("Caster: Disconnected")));
    QVERIFY(lines.contains(QStringLiteral("Caster: Served")));
    QVERIFY(!h.server->isCasterListening(0));
}

void TestServerHost::chunksReachSubscribersThroughTheServer()
{
    Host h;
    // Opened before the first subscribe(), because the server drops connections as long as there
    // is no account store.
    h.server->stores().openUserAccounts();
    QVERIFY(h.server->listeners().ServerStartUp(0));
    QTcpSocket *a = h.subscribe(QStringLiteral("BASE1"), this);
    QTcpSocket *b = h.subscribe(QStringLiteral("BASE1"), this);
    // A client of another mount point, to show that the bytes go only to those who asked for
    // BASE1.
    QTcpSocket *other = h.subscribe(QStringLiteral("BASE2"), this);
    QVERIFY(a && b && other);

    // Declared after the Host and so destroyed before it: the processor leaves with its source
    // while the server still exists.
    QObject source;
    MountPt mp;
    mp.setName(QStringLiteral("BASE1"));
    mp.setType(MountPtType::PushIn);
    ProcessStream *stream = makeStream(h.server.data(), &source, &mp, &h.console);
    QVERIFY(stream);
    QCOMPARE(stream->getServer(), static_cast<StreamServer *>(&h.server->streamHost()));
    PushInStream *found = h.server->pushInHost().findProcessStreamByName(QStringLiteral("BASE1"));
    QVERIFY(found);
    // Finding by name leads to the very processor made above, not to a second one.
    QCOMPARE(found->streamObject(), static_cast<QObject *>(stream));
    QVERIFY(!h.server->pushInHost().findProcessStreamByName(QStringLiteral("BASE2")));

    QByteArray sent;
    for (int i = 0; i < 20; ++i) {
        // The chunks are 97 to 116 bytes long and filled with 'a' to 't', 2130 bytes in all. As
        // each differs in length and letter, a lost, doubled or swapped chunk shows in the
        // comparison.
        const QByteArray chunk = QByteArray(97 + i, char('a' + i % 26));
        QVERIFY(stream->processData(chunk));
        sent += chunk;
    }
    QCOMPARE(readUntil(a, sent.size()), sent);
    QCOMPARE(readUntil(b, sent.size()), sent);
    // Leaves time for stray bytes to arrive; without the wait an empty read would prove little.
    QTest::qWait(100);
    QCOMPARE(other->readAll(), QByteArray());
    // The result is the number of clients reached, here a and b. Without a processor the call
    // answers -1, which keeps that case apart from a mount point with 0 clients.
    QCOMPARE(h.server->streamHost().fanOutData(&mp, QByteArrayLiteral("xyz"), stream), 2);
    QCOMPARE(h.server->streamHost().fanOutData(&mp, QByteArrayLiteral("xyz"), nullptr), -1);

    // The processor goes with its source; the server forgets it.
    QObject *owner = new QObject;
    MountPt gone;
    gone.setName(QStringLiteral("GONE"));
    QVERIFY(makeStream(h.server.data(), owner, &gone, &h.console));
    QVERIFY(h.server->pushInHost().findProcessStreamByName(QStringLiteral("GONE")));
    // Deleting the owner is enough; the test does not tell the server about it.
    delete owner;
    QVERIFY(!h.server->pushInHost().findProcessStreamByName(QStringLiteral("GONE")));
}

void TestServerHost::addedStreamsGetTheBytesOnce()
{
    Host h;
    h.server->stores().openUserAccounts();
    QVERIFY(h.server->listeners().ServerStartUp(0));
    QTcpSocket *ofA = h.subscribe(QStringLiteral("A"), this);
    QTcpSocket *ofB = h.subscribe(QStringLiteral("B"), this);
    QVERIFY(ofA && ofB);

    // Sources and mount points are declared after the Host, so they and their processors go before
    // the server does.
    QObject sourceA, sourceB;
    MountPt mpA, mpB;
    mpA.setName(QStringLiteral("A"));
    mpB.setName(QStringLiteral("B"));
    ProcessStream *a = makeStream(h.server.data(), &sourceA, &mpA, &h.console);
    ProcessStream *b = makeStream(h.server.data(), &sourceB, &mpB, &h.console);
    QVERIFY(a && b);
    // Each adds the other: one pass each way, no loop.
    a->zide().setZideAddActive(true);
    a->zide().setZideAddList({QStringLiteral("B")});
    b->zide().setZideAddActive(true);
    b->zide().setZideAddList({QStringLiteral("A")});
    // Comes after both processors have their lists, so that the count below covers one entry for
    // each direction.
    h.server->streamHost().listZideAddEntries();
    QCOMPARE(h.server->clients().zideAddList().size(), 2);

    QVERIFY(a->processData(QByteArrayLiteral("from-A;")));
    QVERIFY(b->processData(QByteArrayLiteral("from-B;")));
    // Each text is 7 bytes, so 14 bytes hold both: a client of A gets A's own bytes and then those
    // added from B.
    QCOMPARE(readUntil(ofA, 14), QByteArrayLiteral("from-A;from-B;"));
    QCOMPARE(readUntil(ofB, 14), QByteArrayLiteral("from-A;from-B;"));
    QTest::qWait(100);
    // If added bytes were passed on again, A's text would come back to A by way of B and turn up
    // here as surplus.
    QCOMPARE(ofA->readAll() + ofB->readAll(), QByteArray());

    // A stream going away takes its entries with it.
    h.server->streamHost().dropZideAddEntries(b);
    // The list is empty although only b was given: the entry in which A adds B goes as well, not
    // just the one that b itself made.
    QVERIFY(h.server->clients().zideAddList().isEmpty());
    QVERIFY(a->processData(QByteArrayLiteral("alone")));
    QCOMPARE(readUntil(ofA, 5), QByteArrayLiteral("alone"));
    QTest::qWait(100);
    // A's bytes no longer reach the client of B, since the entry that carried them there is gone.
    QCOMPARE(ofB->readAll(), QByteArray());
}

void TestServerHost::oneMasterPassword()
{
    // A missing key and an empty one mean different things. Missing selects the built-in password,
    // while present but empty means that there is no master password at all.
    const struct
    {
        const char *label;
        bool present;
        QString value;
    } cases[] = {
        {"absent: built-in", false, QString()},
        {"set", true, QStringLiteral("Pa55;word")},
        {"present but empty: none", true, QString()},
    };
    for (const auto &c : cases) {
        if (c.present)
            AppSettings::instance()->setPushed(QStringLiteral("password"), c.value);
        else
            AppSettings::instance()->remove(QStringLiteral("Pushed/password"));
        // Made afresh for each case and only after the setting is in place, so no state is carried
        // over from the case before.
        Host h;
        h.server->stores().openReservations();
        const QString expected = c.present ? c.value : PushedInReservations::kBuiltInMasterPassword;
        QVERIFY2(h.server->reservations(), c.label);
        // Server settings and reservation store are both asked, since the two must agree on one
        // password.
        QCOMPARE(h.server->settings().pushInMasterPassword(), expected);
        QCOMPARE(h.server->reservations()->masterPassword(), expected);
        PushInMatch match;
        // The user name is empty and no reservation is made for FREE1 here, so the master password
        // alone has to decide.
        const bool admitted = h.server->reservations()->matchPushIn(QString(), expected, QStringLiteral("FREE1"),
                                                                     QStringLiteral("192.168.001.002"), false, 0, &match);
        // In the empty case the offered password equals the stored one, as both are empty, and the
        // push-in must still be refused.
        QCOMPARE(admitted, !expected.isEmpty());
        // Skipped for an empty password, because every console text contains the empty string.
        // Otherwise the password must not appear on the console.
        if (!expected.isEmpty())
            QVERIFY2(!consoleHas(h.console, expected), c.label);
    }
    // Later tests share these settings and should find the key absent again.
    AppSettings::instance()->remove(QStringLiteral("Pushed/password"));
}

void TestServerHost::reservationsSavedByTaskAndAtTheEnd()
{
    const QString file = DataFolder::path() + QStringLiteral("reservations");
    {
        // The inner scope ends the server before the file is read for the second time, which is
        // what makes the save at its end visible.
        Host h;
        h.server->stores().openReservations();
        {
            PushInReservation r;
            r.mountPt = QStringLiteral("TASKED");
            r.password = QStringLiteral("pw1");
            h.server->reservations()->addReservation(r);
            h.server->reservations()->setDirty(QStringLiteral("TASKED"), true);
        }
        // Called directly with a time, so the test does not have to wait for the server's own
        // timer.
        h.server->tasks().do1MinuteTasks(QDateTime::currentDateTimeUtc());
        QVERIFY(QSettings(file, QSettings::IniFormat).allKeys().join(',').contains(QStringLiteral("PushedInReservations/")));
        QVERIFY(h.server->streamHost().hasPushInReservation(QStringLiteral("TASKED")));

        PushInReservation late;
        late.mountPt = QStringLiteral("ATEXIT");
        late.password = QStringLiteral("pw2");
        // This one is not marked dirty and no task runs after it, so its name in the file shows
        // the save at the server's end.
        h.server->reservations()->addReservation(late);
    }
    // The server's end saved the whole list.
    QStringList names;
    QSettings s(file, QSettings::IniFormat);
    // Collects the values under the group whatever their keys are called, so the test does not
    // depend on how the entries are numbered or named.
    for (const QString &key : s.allKeys()) {
        if (key.startsWith(QLatin1String("PushedInReservations/")))
            names << s.value(key).toString();
    }
    QVERIFY2(names.contains(QStringLiteral("TASKED")), qPrintable(names.join(',')));
    QVERIFY2(names.contains(QStringLiteral("ATEXIT")), qPrintable(names.join(',')));
}

void TestServerHost::fiveMinuteTaskSyncsTheAccounts()
{
    Host h;
    QVERIFY(h.server->stores().openUserAccounts());
    const QString file = DataFolder::path() + QStringLiteral("NtripUserAccounts.ini");
    QSettings before(file, QSettings::IniFormat);
    // May be empty or a stamp left by an earlier test; both work, as only a change is asked for.
    const QString earlier = before.value(QStringLiteral("Misc/lastSyncUtc")).toString();
    // Two stamps within the same second would be equal, and 1100 ms is sure to cross into the next
    // one.
    QTest::qWait(1100); // the stamp has seconds
    h.server->tasks().do5MinuteTasks(QDateTime::currentDateTimeUtc());
    QSettings after(file, QSettings::IniFormat);
    const QString stamp = after.value(QStringLiteral("Misc/lastSyncUtc")).toString();
    QVERIFY(!stamp.isEmpty());
    QVERIFY(stamp != earlier);
}

void TestServerHost::fiveMinuteTaskEndsExpiredAccounts()
{
    Host h;
    QVERIFY(h.server->listeners().ServerStartUp(0));
    QVERIFY(h.server->stores().openUserAccounts());
    UserAccountStore *store = h.server->stores().userAccounts();
    UserAccountOptions o = store->options();
    o.anonymousUser = false;
    store->setOptions(o);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto *a = new UserAccount;
    store->resetAccount(a, true);
    a->name = QStringLiteral("lapsing");
    // The time limit is set on the account by its mode together with the end time, here 60 seconds
    // ahead.
    a->byTime.mode = 1;
    a->endTime = now.addSecs(60);
    store->addUserAccount(a);
    QVERIFY(h.subscribe(QStringLiteral("ENDS"), this));
    CasterConnection *c = h.server->clients().clientAt(0);
    // The test connection's request names only a mount point, so the user name that ties it to the
    // account is put in by hand.
    c->mountPt()->setUserName(QStringLiteral("lapsing"));

    // The passed time decides, not the clock. At now the end is still 60 seconds away and the
    // client stays; at now plus 61 seconds it is one second past and the client is marked.
    h.server->tasks().do5MinuteTasks(now);
    QVERIFY(!c->isMarkedForDisconnect());
    h.server->tasks().do5MinuteTasks(now.addSecs(61));
    QVERIFY(c->isMarkedForDisconnect());
    QCOMPARE(c->disconnectReason(), QStringLiteral("Removed, expired time resctiction"));
    // The expired account stays in the store and can still be found by name, but is disabled.
    QVERIFY(store->getUserAt(store->findUserIndex(QStringLiteral("lapsing")))->disabled);
}

void TestServerHost::absentServicesAnswerNone()
{
    Host h;
    TheServer *s = h.server.data();
    AccountsServer *accounts = &s->accountsHost();
    // Absent services answer with null, so code that uses them has to check the pointer first.
    QVERIFY(!accounts->mailer());
    QVERIFY(!accounts->customers());
    QVERIFY(!accounts->sessions());
    // With no report link to give, the name itself comes back, escaped for HTML: '<' becomes
    // "&lt;".
    QCOMPARE(accounts->baseReportLink(QStringLiteral("A<B")), QStringLiteral("A&lt;B"));
    StreamServer *streams = &s->streamHost();
    QVERIFY(!streams->createGgaDisplay());
    // Mail and ban requests report false, so a caller can tell that nothing was done.
    QVERIFY(!streams->sendMail(QStringLiteral("a@b.c"), QStringLiteral("n"), QStringLiteral("s"), QStringLiteral("b")));
    QVERIFY(!streams->banIp(QStringLiteral("192.0.2.1"), QStringLiteral("X"), QStringLiteral("Push-In"),
                            QStringLiteral("r"), 60));
    // The push-in bandwidth limit is a ban setting with a built-in rate.
    QVERIFY(streams->isBaseBandwidthLimitOn());
    QCOMPARE(streams->baseBandwidthLimitBps(), quint64(40000));
    QVERIFY(!streams->hasPushInReservation(QStringLiteral("X"))); // no store yet
    QVERIFY(!streams->isAnonymousAllowed());                      // no account store yet
    QVERIFY(streams->sharedState());
    // Repeated calls must give the same object, or the processors would not share their state.
    QCOMPARE(streams->sharedState(), streams->sharedState());
    PushInHost *host = &s->pushInHost();
    QCOMPARE(host->hostObject(), static_cast<QObject *>(s));
    // Without customer data the ID itself serves as the display name.
    QCOMPARE(host->customerDisplayName(QStringLiteral("CA000123")), QStringLiteral("CA000123"));
    // A processor needs an owner that ends its life, so a null owner gets none.
    QVERIFY(!host->createPushInStream(nullptr));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestServerHost)
#include "tst_serverhost.moc"
