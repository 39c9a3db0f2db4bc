// Rovers with user accounts on a real listener on 127.0.0.1, with the clock
// stepped through the server's sweep and its periodic tasks: use time and end
// times of the accounts, wrong passwords, the account totals of repeated
// requests, and a half hour of a pushed-in stream to an account rover and an
// anonymous one. Where the five-minute task is involved the server opens its
// own account store, as the program does.
#include "support/inboundrig.h"

#include "accounts/useraccountaccounting.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"

#include <QFile>

using namespace inbound;

namespace {

const QString kPushPassword = QStringLiteral("PW");

QByteArray roverGet(const QByteArray &mount, const QString &user = QString(), const QString &pw = QString())
{
    QByteArray r = "GET /" + mount + " HTTP/1.0\r\nUser-Agent: NTRIP test\r\n";
    if (!user.isEmpty())
        r += "Authorization: Basic " + Rig::basic(user, pw) + "\r\n";
    return r + "\r\n";
}

// The server opens its own account store in the data folder (a fresh file)
// and every connection logs in against it, as in the program.
UserAccountStore *useServerStore(Rig &rig, bool open)
{
    QFile::remove(DataFolder::path() + QStringLiteral("NtripUserAccounts.ini"));
    rig.server->stores().openUserAccounts();
    rig.factory.setAccounts(nullptr);
    UserAccountStore *store = rig.server->stores().userAccounts();
    UserAccountOptions o = store->options();
    o.anonymousUser = open;
    o.specialUser = false;
    store->setOptions(o);
    return store;
}

UserAccount *addAccount(UserAccountStore *store, const QString &name, const QString &password)
{
    auto *a = new UserAccount;
    store->resetAccount(a, true);
    a->name = name;
    a->password = password;
    a->storedPassword = toBase64Text(password);
    a->connectionLimit = 3;
    store->addUserAccount(a);
    return a;
}

// A rover that asked for the mount point and was answered "ICY 200 OK";
// null otherwise.
QTcpSocket *rover(Rig &rig, const QByteArray &request)
{
    QTcpSocket *s = rig.connect();
    if (!s || Rig::exchange(s, request, 12) != "ICY 200 OK\r\n")
        return nullptr;
    return s;
}

qint64 usedSeconds(const UserAccount *a)
{
    qint64 purchased = 0, used = 0;
    AccountDetails::parseUseTimes(&a->byUse, &purchased, &used);
    return used;
}

bool closedByCaster(QTcpSocket *s)
{
    return QTest::qWaitFor([s]() { return s->state() == QAbstractSocket::UnconnectedState; }, 3000);
}

// Steps the clock in sweep ticks of 2 s (a later tick only catches up and
// runs no task) until `untilMs` of uptime, and writes a chunk every 10 s:
// to the stream MNT through the fan-out, or to the pushing source socket.
struct Timeline
{
    Rig &rig;
    QTcpSocket *source = nullptr;
    QByteArray sent;
    int step = 0;

    void runUntil(qint64 untilMs)
    {
        while (rig.server->serverUptimeMs() < untilMs) {
            rig.clock.advanceMs(2000);
            if (++step % 5 == 0) {
                const QByteArray chunk = QByteArray("chunk ") + QByteArray::number(step) + QByteArray(40, '.') + "\r\n";
                sent += chunk;
                if (source) {
                    source->write(chunk);
                    source->flush();
                } else {
                    rig.server->clients().fanOutData(chunk, &rig.stream);
                }
            }
            rig.server->scheduler().manageDeadClients();
            QTest::qWait(source ? 5 : 0);
        }
    }
};

QByteArray readUntil(QTcpSocket *s, int size)
{
    QByteArray got;
    QTest::qWaitFor(
        [&]() {
            got += s->readAll();
            return got.size() >= size;
        },
        5000);
    return got;
}

} // namespace

class TestRoverAccounts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void timeRestrictionsAtFiveMinuteTasks();
    void wrongPasswordNeverStandsForTheAccount_data();
    void wrongPasswordNeverStandsForTheAccount();
    void repeatedRequestsBookEachByteOnce_data();
    void repeatedRequestsBookEachByteOnce();
    void halfHourOfPushedStreamReachesEveryRover();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestRoverAccounts::initTestCase()
{
    setUpProgram(m_home, m_data);
    // Pushed streams pass unparsed, so rovers see the very bytes sent.
    AppSettings::instance()->setPushed(QStringLiteral("parsePUSHinConnections"), false);
}

void TestRoverAccounts::timeRestrictionsAtFiveMinuteTasks()
{
    Rig rig;
    UserAccountStore *store = useServerStore(rig, false);
    QVERIFY(rig.start());
    const QDateTime start = rig.clock.nowUtc();
    UserAccount *plain = addAccount(store, QStringLiteral("plain"), QStringLiteral("pw1"));
    UserAccount *metered = addAccount(store, QStringLiteral("metered"), QStringLiteral("pw2"));
    metered->byUse.mode = 1;
    metered->byUse.details = QStringLiteral("timeP=600,timeU=0,autoRandE=0,emailOnAdd=0,emailOnPast=0,emailAt20=0,"
                                            "emailAt50=0,persistUntilD=0");
    store->stampUseRemaining(metered);
    UserAccount *ending = addAccount(store, QStringLiteral("ending"), QStringLiteral("pw3"));
    const QDateTime end = start.addSecs(400);
    ending->byTime.mode = 1;
    ending->byTime.details = QStringLiteral("EndTimeMsec=%1").arg(end.toMSecsSinceEpoch());
    ending->endTime = end;

    QTcpSocket *plainRover = rover(rig, roverGet("MNT", "plain", "pw1"));
    QTcpSocket *meteredRover = rover(rig, roverGet("MNT", "metered", "pw2"));
    QTcpSocket *endingRover = rover(rig, roverGet("MNT", "ending", "pw3"));
    QVERIFY(plainRover && meteredRover && endingRover);
    Timeline timeline{rig};

    // First five-minute task (at 300 s of running): everyone stays; only
    // the metered account is booked.
    timeline.runUntil(310000);
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task5Minute), 1);
    QCOMPARE(store->totalActiveConnections(), 3);
    QVERIFY(usedSeconds(metered) >= 200 && usedSeconds(metered) < 600);
    QVERIFY(plain->byUse.details.isEmpty());

    // Second task: the end time has passed.
    timeline.runUntil(610000);
    QVERIFY(closedByCaster(endingRover));
    QVERIFY(store->getUserAt(store->findUserIndex(QStringLiteral("ending")))->disabled);
    QVERIFY(rig.transcript().contains(QStringLiteral("The user <b>ending</b>, was connected to <b>MNT</b>")));
    QCOMPARE(meteredRover->state(), QAbstractSocket::ConnectedState);

    // Third task: the metered account's 600 s are used up.
    timeline.runUntil(910000);
    QVERIFY(closedByCaster(meteredRover));
    QCOMPARE(store->getUserAt(store->findUserIndex(QStringLiteral("metered")))->connectedSecRemaining, 0);
    QVERIFY(rig.transcript().contains(QStringLiteral("Client <font color=blue><b>metered</b></font> Has <font "
                                                     "color=red><b>NO TIME</b></font> in allowed connection time, "
                                                     "will disconnect.")));

    timeline.runUntil(1210000);
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task5Minute), 4);
    QCOMPARE(plainRover->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(readUntil(plainRover, timeline.sent.size()), timeline.sent);
    QVERIFY(plain->byUse.details.isEmpty());
    QVERIFY(!plain->disabled);
}

void TestRoverAccounts::wrongPasswordNeverStandsForTheAccount_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("served");
    QTest::addColumn<QString>("recordedAs");
    QTest::addColumn<int>("counted");
    QTest::newRow("open, right password") << true << "pw" << true << "user" << 1;
    QTest::newRow("open, wrong password") << true << "bad" << true << "" << 0;
    QTest::newRow("closed, right password") << false << "pw" << true << "user" << 1;
    QTest::newRow("closed, wrong password") << false << "bad" << false << "" << 0;
}

void TestRoverAccounts::wrongPasswordNeverStandsForTheAccount()
{
    QFETCH(bool, open);
    QFETCH(QString, password);
    QFETCH(bool, served);
    QFETCH(QString, recordedAs);
    QFETCH(int, counted);
    Rig rig(open);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray reply = Rig::exchange(s, roverGet("MNT", "user", password), served ? 12 : -1);
    QCOMPARE(reply.startsWith("ICY 200 OK\r\n"), served);
    const UserAccount *account = rig.store->getUserAt(rig.store->findUserIndex(QStringLiteral("user")));
    QCOMPARE(account->activeConnections.size(), counted);
    QCOMPARE(account->connectionsLifetime, qint64(counted));
    if (!served) {
        QVERIFY(reply.contains("SOURCETABLE 200 OK"));
        QVERIFY(account->lastErrMsg.contains(QLatin1String("good user, bad password")));
        return;
    }
    aClient *c = rig.lastClient();
    QVERIFY(c);
    QCOMPARE(c->mountPt().userName(), recordedAs);
    QCOMPARE(rig.transcript().contains(QStringLiteral("Client <font color=blue><b>'user' #")), !recordedAs.isEmpty());
    QCOMPARE(c->statusTexts().connectionText(false, QString(), false, true, QString(), 0).section(QLatin1Char(','), 1, 1)
                 .startsWith(QLatin1String("Anonymous")),
             recordedAs.isEmpty());
}

void TestRoverAccounts::repeatedRequestsBookEachByteOnce_data()
{
    QTest::addColumn<int>("requests");
    QTest::newRow("one request") << 1;
    QTest::newRow("two requests") << 2;
    QTest::newRow("three requests") << 3;
}

void TestRoverAccounts::repeatedRequestsBookEachByteOnce()
{
    QFETCH(int, requests);
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QByteArray sent, received;
    const QByteArray request = roverGet("MNT", "user", "pw");
    sent += request;
    const QByteArray reply = Rig::exchange(s, request, 12);
    QCOMPARE(reply, QByteArray("ICY 200 OK\r\n"));
    received += reply;
    const QByteArray chunk(100, 'a');
    QVERIFY(rig.server->clients().fanOutData(chunk, &rig.stream) == 1);
    received += readUntil(s, chunk.size());
    const int index = rig.store->findUserIndex(QStringLiteral("user"));
    // A live total counts what is not yet booked, once.
    QCOMPARE(rig.store->accounting().liveBytesOut(rig.store->getUserAt(index)), qint64(received.size()));

    // Further requests on a connection that already receives a stream are
    // refused and end it; what came before is still booked exactly once.
    for (int i = 1; i < requests; ++i) {
        if (s->state() != QAbstractSocket::ConnectedState)
            break;
        sent += request;
        s->write(request);
        s->flush();
        QVERIFY(QTest::qWaitFor([&]() { return s->state() == QAbstractSocket::UnconnectedState; }, 5000));
        received += s->readAll();
    }
    if (s->state() == QAbstractSocket::ConnectedState)
        s->disconnectFromHost();
    QVERIFY(QTest::qWaitFor(
        [&]() {
            rig.clock.advanceMs(2000); // the sweep releases the ended connection
            rig.server->scheduler().manageDeadClients();
            return rig.store->activeCountAt(index) == 0 && rig.server->findChildren<aClient *>().isEmpty();
        },
        5000));
    const UserAccount *a = rig.store->getUserAt(index);
    QCOMPARE(received.size(), 12 + 100);
    QCOMPARE(a->bytesOut, qint64(received.size()));
    QCOMPARE(a->bytesIn, qint64(sent.size()));
    QCOMPARE(a->connectionsLifetime, qint64(1));
}

void TestRoverAccounts::halfHourOfPushedStreamReachesEveryRover()
{
    Rig rig(true);
    UserAccountStore *store = useServerStore(rig, true);
    addAccount(store, QStringLiteral("member"), QStringLiteral("mpw"));
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(kPushPassword, true);
    QVERIFY(rig.start());

    QTcpSocket *source = rig.connect();
    QVERIFY(source);
    QCOMPARE(Rig::exchange(source, "SOURCE PW /PUSH1\r\nSource-Agent: NTRIP test\r\nSTR: \r\n\r\n", 12),
             QByteArray("ICY 200 OK\r\n"));
    QVERIFY(QTest::qWaitFor([&]() { return rig.table->indexOfMountPt(QStringLiteral("PUSH1"), true, false) >= 0; },
                            5000));
    QTcpSocket *member = rover(rig, roverGet("PUSH1", "member", "mpw"));
    QTcpSocket *anonymous = rover(rig, roverGet("PUSH1"));
    QVERIFY(member && anonymous);
    QCOMPARE(store->totalActiveConnections(), 1);

    Timeline timeline{rig, source};
    timeline.runUntil(31 * 60 * 1000);
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task5Minute), 6);
    QCOMPARE(readUntil(member, timeline.sent.size()), timeline.sent);
    QCOMPARE(readUntil(anonymous, timeline.sent.size()), timeline.sent);
    QCOMPARE(member->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(anonymous->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(store->totalActiveConnections(), 1);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestRoverAccounts)
#include "tst_roveraccounts.moc"
