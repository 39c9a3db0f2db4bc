// The IP lists wired into a closed caster as the program wires them, against
// curl and raw sockets on loop-back addresses: repeated bad logins ban the
// address, a banned address gets the banned reply, others still get through,
// and bans survive a restart as stored.

#include "accounts/useraccountstore.h"
#include "caster/server/accountswitches.h"
#include "caster/connection/aclient.h"
#include "caster/connection/aclientfactory.h"
#include "caster/sourcetable/castertablehost.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/clientreplies.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serverstores.h"
#include "caster/connection/connectionaccounts.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "model/mountpt.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/upkeep/taskscheduler.h"
#include "protection/iplist.h"
#include "services/serverprotection.h"

#include "common/casterdoubles.h"
#include "common/testkit.h"

#include <QPointer>
#include <QProcess>
#include <QScopedPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

using SocketsHost = testdoubles::TableHost;
using Switches = testdoubles::Switches;
using Accounts = testdoubles::Accounts;

// A stream slot whose source is down: set up, but nothing listed.
class DownSlot : public QObject, public StreamSlot
{
public:
    DownSlot(int kind, const QString &name) : m_kind(kind)
    {
        own.setType(kind);
        own.setName(name);
    }
    MountPt own;
    QObject *slotObject() override { return this; }
    int slotKind() const override { return m_kind; }
    MountPt *slotMountPt() override { return &own; }
    ProcessStreamView *processStream() const override { return nullptr; }

private:
    int m_kind;
};

// An end-time restriction ending at `end`.
void setEndTime(UserAccount *a, const QDateTime &end)
{
    a->byTime = {1, {}, {}, QStringLiteral("EndTimeMsec=%1").arg(end.toMSecsSinceEpoch())};
    a->endTime = end;
}

// A closed caster with one stream MNT and the IP lists on the settings file.
struct Caster
{
    ManualClock &clock;
    Console console;
    SocketsHost host;
    Switches switches;
    Accounts accounts;
    QTemporaryDir dir;
    QScopedPointer<AppSettings> settings;
    QScopedPointer<UserAccountStore> store;
    QScopedPointer<CasterTableManagement> table;
    QScopedPointer<TheServer> server;
    QScopedPointer<IPlist> list;
    QScopedPointer<ServerProtection> protection;
    AClientFactory factory;
    MountPt stream;
    StreamSlotRegistry streamSlots;

    Caster(ManualClock &c, const QString &iniPath, const QString &listenIp) : clock(c)
    {
        settings.reset(new AppSettings(iniPath, QString()));
        store.reset(new UserAccountStore);
        store->init(nullptr, &console, dir.path(), QString(), QString());
        UserAccountOptions o = store->options();
        o.anonymousUser = false;
        o.specialUser = false;
        store->setOptions(o);
        auto *a = new UserAccount;
        store->resetAccount(a, true);
        a->name = QStringLiteral("user");
        a->password = QStringLiteral("pw");
        a->storedPassword = toBase64Text(a->password);
        a->connectionLimit = 10;
        store->addUserAccount(a);
        // Accounts a stream that comes back would still refuse: disabled,
        // at its limit, past its end time, without use time left, kept off
        // the down mount points; and one whose end a test walks across.
        for (const char *name : {"off", "full", "ended", "spent", "kept", "until"}) {
            auto *b = new UserAccount;
            store->resetAccount(b, true);
            b->name = QLatin1String(name);
            b->password = QStringLiteral("pw");
            b->storedPassword = toBase64Text(b->password);
            b->disabled = b->name == QLatin1String("off");
            b->connectionLimit = b->name == QLatin1String("full") ? 0 : 3;
            if (b->name == QLatin1String("ended") || b->name == QLatin1String("until"))
                setEndTime(b, clock.nowUtc().addSecs(b->name == QLatin1String("ended") ? -60 : 3600));
            if (b->name == QLatin1String("spent")) {
                b->byUse = {1, {}, {}, QStringLiteral("timeP=100,timeU=100,autoRandE=0")};
                b->connectedSecRemaining = 0;
            }
            if (b->name == QLatin1String("kept"))
                b->byBase = {5, {}, QStringLiteral("DOWNRELAY,MASTER,RESV"), {}};
            store->addUserAccount(b);
        }
        switches.store = store.data();
        table.reset(new CasterTableManagement);
        table->init(false, &console, &host);
        table->setAccountSwitches(&switches);
        stream.setName(QStringLiteral("MNT"));
        stream.setType(MountPtType::Relay);
        table->AddUniqueMountPt(&stream);
        server.reset(new TheServer(nullptr, false, &console));
        server->setStreams(&streamSlots);
        server->setCasterTable(table.data());
        server->setAccounts(&accounts);
        server->settings().setSendHTMLonBans(false);
        factory.setAccounts(store.data());
        server->setConnectionFactory(&factory);
        // As the program does it.
        list.reset(new IPlist(&clock, settings.data()));
        protection.reset(new ServerProtection(server.data(), list.data()));
        list->init(false, &console, protection.data());
        factory.setIpGuard(list.data());
        server->setProtection(protection.data());
        table->setIpLocations(protection.data());
        for (int i = 0; i < TheServer::kListenerCount; ++i) {
            server->listeners().listenerEntry(i).localIP = listenIp;
            server->listeners().listenerEntry(i).localPort = QStringLiteral("0");
        }
    }
    ~Caster()
    {
        server.reset();
        protection.reset();
        list.reset();
        table.reset();
        store.reset();
    }
    bool start()
    {
        if (!server->listeners().ServerStartUp(0))
            return false;
        clock.advanceMs(61000);
        return true;
    }
    quint16 port() const { return server->listeners().listeningPort(0); }
};

// Runs curl while the caster in this process serves it; its output.
QByteArray runCurl(const QStringList &args)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("5")} + args);
    if (!curl.waitForStarted())
        return QByteArray();
    (void)QTest::qWaitFor([&]() { return curl.state() == QProcess::NotRunning; }, 10000);
    return curl.readAllStandardOutput() + curl.readAllStandardError();
}

// The bytes a raw connection from `from` receives until the caster closes
// it; `closed` tells whether it did.
QByteArray rawExchange(const QHostAddress &from, const QHostAddress &to, quint16 port, bool *closed)
{
    QTcpSocket s;
    if (!s.bind(from))
        return QByteArray("bind failed");
    s.connectToHost(to, port);
    if (!QTest::qWaitFor([&]() { return s.state() == QAbstractSocket::ConnectedState; }, 5000))
        return QByteArray("no connection");
    s.write("GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP probe\r\nAuthorization: Basic dXNlcjpwdw==\r\n\r\n");
    QByteArray got;
    *closed = QTest::qWaitFor(
        [&]() {
            got += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    got += s.readAll();
    return got;
}

// A rover's GET from `from`: the first `size` bytes of the answer, after
// which the rover hangs up itself, as a retrying client does.
QByteArray roverTry(const QString &from, quint16 port, int size, const QByteArray &mount = "MNT",
                    const QByteArray &login = "dXNlcjpwdw==")
{
    QTcpSocket s;
    if (!s.bind(QHostAddress(from)))
        return QByteArray("bind failed");
    s.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
    if (!QTest::qWaitFor([&]() { return s.state() == QAbstractSocket::ConnectedState; }, 5000))
        return QByteArray("no connection");
    s.write("GET /" + mount + " HTTP/1.0\r\nUser-Agent: NTRIP probe\r\nAuthorization: Basic " + login + "\r\n\r\n");
    QByteArray got;
    (void)QTest::qWaitFor([&]() {
        got += s.readAll();
        return got.size() >= size || s.state() == QAbstractSocket::UnconnectedState;
    }, 5000);
    s.abort();
    return got;
}

const QByteArray kGreeting("200 Ok, now it is sandbox time.\r\n\r\n");
const QByteArray kServed("ICY 200 OK\r\n");
const QByteArray kRoverGet("GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP probe\r\nAuthorization: Basic dXNlcjpwdw==\r\n\r\n");

// A rover from its own address as receivers are: it asks for MNT and dials
// again at once whenever the caster closes it; each session's bytes are kept.
class Redialer : public QObject
{
public:
    Redialer(const QString &from, quint16 port, QObject *parent) : QObject(parent), m_from(from), m_port(port) { dial(); }
    ~Redialer() override
    {
        if (m_socket)
            m_socket->disconnect(this);
    }
    QList<QByteArray> sessions;
    QByteArray current() const { return sessions.isEmpty() ? QByteArray() : sessions.last(); }
    bool isConnected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

private:
    void dial()
    {
        if (m_socket)
            m_socket->deleteLater();
        QTcpSocket *s = new QTcpSocket(this);
        m_socket = s;
        sessions.append(QByteArray());
        s->bind(QHostAddress(m_from));
        connect(s, &QTcpSocket::connected, this, [s]() { s->write(kRoverGet); });
        connect(s, &QTcpSocket::readyRead, this, [this, s]() {
            if (s == m_socket)
                sessions.last() += s->readAll();
        });
        connect(s, &QTcpSocket::disconnected, this, [this, s]() {
            if (s != m_socket)
                return;
            sessions.last() += s->readAll();
            QTimer::singleShot(0, this, [this]() { dial(); });
        });
        s->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), m_port);
    }
    QString m_from;
    quint16 m_port;
    QPointer<QTcpSocket> m_socket;
};

} // namespace

class TestIpBanSockets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void badLoginsBanTheAddress_data();
    void badLoginsBanTheAddress();
    void bansSurviveRestartAsStored();
    void startupRefusalsCountTowardNoRule();
    void downMountPtCountsTowardNoSandbox_data();
    void downMountPtCountsTowardNoSandbox();
    void downMountPtFollowsTheAccountsEndTime();
    void sandboxEndsAtItsTime();
    void banEndStartsAfresh();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestIpBanSockets::initTestCase()
{
    QVERIFY(m_home.isValid() && m_data.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
    QVERIFY(AppSettings::instance());
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty());
}

void TestIpBanSockets::badLoginsBanTheAddress_data()
{
    QTest::addColumn<QString>("listenIp");
    QTest::addColumn<QString>("bad");    // the address that tries passwords
    QTest::addColumn<QString>("other");  // an address that still gets through
    QTest::newRow("IPv4") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.2") << QStringLiteral("127.0.0.3");
    QTest::newRow("IPv6") << QStringLiteral("::") << QStringLiteral("::1") << QString();
}

void TestIpBanSockets::badLoginsBanTheAddress()
{
    QFETCH(QString, listenIp);
    QFETCH(QString, bad);
    QFETCH(QString, other);
    ManualClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 3, 9), Qt::UTC));
    Clock::setInstance(&clock);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    writeFile(ini, "[IPbanSettings]\nfirstTripCnt=10\n");
    {
        Caster c(clock, ini, listenIp);
        QVERIFY(c.start());
        const bool v6 = bad.contains(QLatin1Char(':'));
        const QString url = v6 ? QStringLiteral("http://[::1]:%1/MNT").arg(c.port())
                               : QStringLiteral("http://127.0.0.1:%1/MNT").arg(c.port());
        for (int k = 1; k <= 11; ++k) {
            QVERIFY(!c.list->isBanned(bad));
            QStringList args{QStringLiteral("-A"), QStringLiteral("NTRIP curl"), QStringLiteral("-u"),
                             QStringLiteral("user:wrong%1").arg(k), url};
            if (v6)
                args.prepend(QStringLiteral("-g"));
            else
                args << QStringLiteral("--interface") << bad;
            runCurl(args);
            QVERIFY2(QTest::qWaitFor([&]() {
                         const IpBanCounters *n = c.list->countersOf(bad);
                         return c.list->isBanned(bad) || (n && n->badInRow >= k);
                     }, 5000),
                     qPrintable(QString::number(k)));
        }
        QVERIFY(c.list->isBanned(bad));
        bool closed = false;
        const QHostAddress to = v6 ? QHostAddress(QStringLiteral("::1")) : QHostAddress(QStringLiteral("127.0.0.1"));
        QCOMPARE(rawExchange(QHostAddress(bad), to, c.port(), &closed), ClientReplies::bannedReplyText());
        QVERIFY(closed);
        if (!v6) {
            // Another address still gets the table.
            const QByteArray table = runCurl({QStringLiteral("--http0.9"), QStringLiteral("--interface"), other,
                                              QStringLiteral("-A"), QStringLiteral("NTRIP curl"),
                                              QStringLiteral("http://127.0.0.1:%1/").arg(c.port())});
            QVERIFY2(table.contains("ENDSOURCETABLE"), table.constData());
        } else {
            // A "::" listener takes IPv6 only; an IPv4 peer that still arrives
            // mapped ("::ffff:127.0.0.2") falls under the ban of 127.0.0.2.
            c.list->banIP(QStringLiteral("127.0.0.2"), QStringLiteral("Test"), QStringLiteral("MNT"), QString(), false,
                          false);
            QVERIFY(c.list->isBanned(QStringLiteral("::ffff:127.0.0.2")));
        }
    }
    Clock::setInstance(nullptr);
}

// Rovers behind one address that retry through the caster's first minute
// get its 406 each time; none of those answers counts toward the sandbox
// for quick reconnects or the per-minute rate, so the rovers are served as
// soon as the minute is over. Ends after it count again.
void TestIpBanSockets::startupRefusalsCountTowardNoRule()
{
    ManualClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 3, 9), Qt::UTC));
    Clock::setInstance(&clock);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    writeFile(ini, "[IPbanSettings]\nConnectionPerMinuteRate=20\n");
    {
        Caster c(clock, ini, QStringLiteral("127.0.0.1"));
        QVERIFY(c.server->listeners().ServerStartUp(0));
        const QString from = QStringLiteral("127.0.0.4");
        const QByteArray refusal = ClientReplies::startupReplyText();
        // More than the per-minute rate and more than 30 quick ends.
        for (int k = 0; k < 35; ++k) {
            clock.advanceMs(1000);
            const QByteArray got = roverTry(from, c.port(), refusal.size());
            QVERIFY2(got.startsWith("HTTP/1.1 406 Not Acceptable\r\n") && got.size() == refusal.size(),
                     qPrintable(QString::number(k) + QLatin1Char(' ') + QString::fromLatin1(got.left(60))));
        }
        QTest::qWait(300); // the last ends are handled
        QCOMPARE(c.list->countRecentDisconnects(from), 0);
        QVERIFY(!c.list->isBanned(from) && !c.list->isSandboxed(from));

        clock.advanceMs(30000); // past the first minute
        const QByteArray ok("ICY 200 OK\r\n");
        QCOMPARE(roverTry(from, c.port(), ok.size()), ok);
        // An end after the first minute counts as before.
        QTRY_COMPARE_WITH_TIMEOUT(c.list->countRecentDisconnects(from), 1, 5000);
    }
    Clock::setInstance(nullptr);
}

namespace {

// Brings up the mount points of the down cases: a reservation RESV whose
// base never came, and MASTER, pushed with the master password from
// 127.0.0.8 and gone again.
void setUpDownMountPts(Caster &c)
{
    c.server->stores().openReservations();
    c.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    PushInReservation r;
    r.mountPt = QStringLiteral("RESV");
    r.password = QStringLiteral("rpw");
    r.oneIp = false;
    c.server->reservations()->addReservation(r);

    QTcpSocket base;
    QVERIFY(base.bind(QHostAddress(QStringLiteral("127.0.0.8"))));
    base.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), c.port());
    QVERIFY(base.waitForConnected(5000));
    base.write("SOURCE PW /MASTER\r\nSource-Agent: NTRIP probe\r\n\r\n");
    QByteArray reply;
    QVERIFY(QTest::qWaitFor([&]() {
        reply += base.readAll();
        return reply.contains("\r\n");
    }, 5000));
    QCOMPARE(reply, QByteArray("ICY 200 OK\r\n"));
    QVERIFY(c.table->indexOfMountPt(QStringLiteral("MASTER"), false, false) >= 0);
    QVERIFY(c.table->isMasterPushIn(QStringLiteral("MASTER")));
    base.abort();
    QVERIFY(QTest::qWaitFor([&]() {
        c.clock.advanceMs(300);
        return c.table->indexOfMountPt(QStringLiteral("MASTER"), false, false) < 0;
    }, 10000));
    QVERIFY(c.table->isMasterPushIn(QStringLiteral("MASTER")));
}

QByteArray basic(const char *userAndPassword)
{
    return QByteArray(userAndPassword).toBase64();
}

} // namespace

// Rovers behind one address retry a mount point whose source is down (a
// relay waiting out a refusal, a raw TCP slot without its source, a
// reservation whose base is away, a name a base pushed in by the master
// password carried): while they would be served once it is back, their
// table answers count toward no sandbox and no ban (no quick end, no bad
// connection, nor do they clear the bad connections in a row). A name the
// caster does not know, or a login the account's own check refuses,
// counts as before; the per-minute rate counts them all.
void TestIpBanSockets::downMountPtCountsTowardNoSandbox_data()
{
    QTest::addColumn<QByteArray>("mount");
    QTest::addColumn<QByteArray>("login");  // user:password
    QTest::addColumn<bool>("counted");
    QTest::newRow("relay waiting") << QByteArray("DOWNRELAY") << QByteArray("user:pw") << false;
    QTest::newRow("raw TCP without source") << QByteArray("DOWNRAW") << QByteArray("user:pw") << false;
    QTest::newRow("reservation, base away") << QByteArray("RESV") << QByteArray("user:pw") << false;
    QTest::newRow("master-password base gone") << QByteArray("MASTER") << QByteArray("user:pw") << false;
    QTest::newRow("unknown name") << QByteArray("NOSUCH") << QByteArray("user:pw") << true;
    QTest::newRow("wrong password") << QByteArray("DOWNRELAY") << QByteArray("user:xx") << true;
    QTest::newRow("master-password base gone, wrong password") << QByteArray("MASTER") << QByteArray("user:xx") << true;
    QTest::newRow("disabled account") << QByteArray("DOWNRELAY") << QByteArray("off:pw") << true;
    QTest::newRow("account over its limit") << QByteArray("DOWNRELAY") << QByteArray("full:pw") << true;
    QTest::newRow("account past its end time") << QByteArray("DOWNRELAY") << QByteArray("ended:pw") << true;
    QTest::newRow("account without use time left") << QByteArray("RESV") << QByteArray("spent:pw") << true;
    QTest::newRow("account kept off the mount point") << QByteArray("DOWNRELAY") << QByteArray("kept:pw") << true;
    QTest::newRow("master-password base gone, account kept off it") << QByteArray("MASTER") << QByteArray("kept:pw") << true;
}

void TestIpBanSockets::downMountPtCountsTowardNoSandbox()
{
    QFETCH(QByteArray, mount);
    QFETCH(QByteArray, login);
    QFETCH(bool, counted);
    ManualClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 3, 9), Qt::UTC));
    Clock::setInstance(&clock);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    writeFile(ini, "[IPbanSettings]\nConnectionPerMinuteRate=34\n");
    {
        Caster c(clock, ini, QStringLiteral("127.0.0.1"));
        DownSlot relay(MountPtType::Relay, QStringLiteral("DOWNRELAY"));
        DownSlot raw(MountPtType::RawTcp, QStringLiteral("DOWNRAW"));
        QVERIFY(c.streamSlots.append(&relay) && c.streamSlots.append(&raw));
        QVERIFY(c.start());
        setUpDownMountPts(c);
        if (QTest::currentTestFailed())
            return;
        const QString from = QStringLiteral("127.0.0.7");
        const auto badInRow = [&]() {
            const IpBanCounters *n = c.list->countersOf(from);
            return n ? n->badInRow : 0;
        };
        for (int k = 0; k < 30; ++k) {
            const QByteArray got = roverTry(from, c.port(), 11, mount, basic(login));
            QVERIFY2(got.startsWith("SOURCETABLE"), qPrintable(QString::number(k) + QLatin1Char(' ') + QString::fromLatin1(got.left(60))));
        }
        QTRY_COMPARE_WITH_TIMEOUT(c.list->countRecentDisconnects(from), counted ? 30 : 0, 5000);
        QCOMPARE(badInRow(), counted ? 30 : 0);
        // The 31st: sandboxed when the ends counted, else the table again.
        const QByteArray next = roverTry(from, c.port(), 11, mount, basic(login));
        QCOMPARE(next.startsWith("200 Ok, now it is sandbox time."), counted);
        QCOMPARE(c.list->isSandboxed(from), counted);
        if (counted)
            return;
        QVERIFY2(next.startsWith("SOURCETABLE"), next.left(60).constData());
        // A wrong password still counts; a retry between two of them neither
        // adds to the bad connections in a row nor clears them.
        QVERIFY(roverTry(from, c.port(), 11, "MNT", basic("user:xx")).startsWith("SOURCETABLE"));
        QTRY_COMPARE_WITH_TIMEOUT(badInRow(), 1, 5000);
        QVERIFY(roverTry(from, c.port(), 11, mount, basic(login)).startsWith("SOURCETABLE"));
        QVERIFY(roverTry(from, c.port(), 11, "MNT", basic("user:xx")).startsWith("SOURCETABLE"));
        QTRY_COMPARE_WITH_TIMEOUT(badInRow(), 2, 5000);
        QCOMPARE(c.list->countRecentDisconnects(from), 2);
        QVERIFY(!c.list->isBanned(from));
        // Still counted per minute: the 35th connection within the minute is
        // over the rate of 34.
        for (int k = 0; k < 2; ++k)
            roverTry(from, c.port(), 11, mount, basic(login));
        QTRY_VERIFY_WITH_TIMEOUT(c.list->isBanned(from), 5000);
        QVERIFY(!c.list->isSandboxed(from));
    }
    Clock::setInstance(nullptr);
}

// Two rovers of one address retry a reserved name whose base is away, once
// a second, as the clock walks across their account's end time: up to the
// end their retries count toward nothing, from the first second past it
// each one counts (the login would refuse them now).
void TestIpBanSockets::downMountPtFollowsTheAccountsEndTime()
{
    ManualClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 3, 9), Qt::UTC));
    Clock::setInstance(&clock);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    writeFile(ini, "[IPbanSettings]\nConnectionPerMinuteRate=500\n");
    {
        Caster c(clock, ini, QStringLiteral("127.0.0.1"));
        QVERIFY(c.start());
        setUpDownMountPts(c);
        if (QTest::currentTestFailed())
            return;
        UserAccount *until = c.store->getUserAt(c.store->findUserIndexByLabel(QStringLiteral("until")));
        QVERIFY(until);
        const QDateTime end = clock.nowUtc().addSecs(4);
        setEndTime(until, end);
        const QString from = QStringLiteral("127.0.0.10");
        int expected = 0;
        for (int step = 0; step < 8; ++step) {
            const bool past = clock.nowUtc() > end;
            for (int rover = 0; rover < 2; ++rover) {
                const QByteArray got = roverTry(from, c.port(), 11, "RESV", basic("until:pw"));
                QVERIFY2(got.startsWith("SOURCETABLE"), got.left(60).constData());
            }
            if (past)
                expected += 2;
            QTRY_VERIFY2_WITH_TIMEOUT(c.list->countRecentDisconnects(from) == expected,
                     qPrintable(QStringLiteral("%1 s from the end: %2 counted, %3 expected")
                                    .arg(end.secsTo(clock.nowUtc()))
                                    .arg(c.list->countRecentDisconnects(from))
                                    .arg(expected)), 5000);
            clock.advanceMs(1000);
        }
        QVERIFY(expected > 0 && expected < 8 * 2);
        QVERIFY(!c.list->isSandboxed(from) && !c.list->isBanned(from));
    }
    Clock::setInstance(nullptr);
}

// Two addresses sandboxed for 30 quick ends, the second five seconds after
// the first (a new ban runs the expiry upkeep), each with rovers that dial
// again at once whenever the caster closes them, as receivers do. The clock
// walks across both ends a second at a time. Up to its last second every
// connection of an address is held, its greeting before any filler (a feed
// runs before the first rover's request comes); at the first tick after it
// the un-ban line is written, the ends that earned the sandbox are forgotten
// and every connection it held is closed: one that came in at its last
// second too, and one that still sends its position, which bans nothing
// anew. At the next tick the rovers that dialled again are served.
void TestIpBanSockets::sandboxEndsAtItsTime()
{
    ManualClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 3, 9), Qt::UTC));
    Clock::setInstance(&clock);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    writeFile(ini, "[IPbanSettings]\nbanPeriod=20\n");
    {
        Caster c(clock, ini, QStringLiteral("127.0.0.1"));
        QVERIFY(c.start());
        const auto tick = [&]() {
            clock.advanceMs(1001);
            c.server->scheduler().manageDeadClients();
        };
        const auto nowSec = [&]() { return clock.nowUtc().toSecsSinceEpoch(); };
        const QStringList from{QStringLiteral("127.0.0.6"), QStringLiteral("127.0.0.8")};
        const QStringList padded{QStringLiteral("127.000.000.006"), QStringLiteral("127.000.000.008")};
        QObject owner;
        QList<Redialer *> rovers[2];
        qint64 ends[2] = {0, 0};
        QTcpSocket first;
        QTcpSocket late;
        for (int n = 0; n < 2; ++n) {
            for (int k = 0; k < 30; ++k)
                QVERIFY(roverTry(from[n], c.port(), 11, "NOSUCH").startsWith("SOURCETABLE"));
            QTRY_COMPARE_WITH_TIMEOUT(c.list->countRecentDisconnects(from[n]), 30, 5000);
            if (n == 0) {
                QVERIFY(first.bind(QHostAddress(from[0])));
                first.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), c.port());
                QVERIFY(first.waitForConnected(5000));
                QVERIFY(QTest::qWaitFor([&]() { return c.list->isSandboxed(from[0]); }, 5000));
                tick();
                first.write(kRoverGet);
                QByteArray got;
                QVERIFY(QTest::qWaitFor([&]() {
                    got += first.readAll();
                    return got.size() >= kGreeting.size();
                }, 5000));
                QVERIFY2(got.startsWith(kGreeting), got.toHex().constData());
            }
            for (int k = 0; k < 2; ++k)
                rovers[n] << new Redialer(from[n], c.port(), &owner);
            QVERIFY(QTest::qWaitFor([&]() { return c.list->isSandboxed(from[n]); }, 5000));
            const int i = c.list->findBanIndex(from[n]);
            ends[n] = c.list->banList().at(i).untilUtc;
            for (int k = 0; n == 0 && k < 5; ++k)
                tick();
        }
        QVERIFY(ends[1] >= ends[0] + 5);

        const auto count = [&](const QString &text) {
            int k = 0;
            for (const ConsoleEntry &e : c.console.snapshot())
                k += e.text.contains(text) ? 1 : 0;
            return k;
        };
        while (nowSec() <= ends[1] + 2) {
            tick();
            const qint64 now = nowSec();
            if (now == ends[0]) {
                // One comes in at the sandbox's last second and asks only
                // after it: it has never seen the sandbox hold.
                const int before = c.server->clients().entryCount();
                QVERIFY(late.bind(QHostAddress(from[0])));
                late.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), c.port());
                QVERIFY(QTest::qWaitFor([&]() { return c.server->clients().entryCount() > before; }, 5000));
            }
            for (int n = 0; n < 2; ++n) {
                // One comes in at the sandbox's last second.
                if (now == ends[n])
                    rovers[n] << new Redialer(from[n], c.port(), &owner);
            }
            const QString at = QStringLiteral("at %1 s").arg(now - ends[0]);
            const auto settled = [&]() {
                for (int n = 0; n < 2; ++n) {
                    for (Redialer *r : rovers[n]) {
                        const bool answered = r->current().size() >= kGreeting.size() || r->current().startsWith(kServed);
                        if (!r->isConnected() || !answered || (now > ends[n] + 1 && r->sessions.size() < 2))
                            return false;
                    }
                }
                return true;
            };
            QVERIFY2(QTest::qWaitFor(settled, 5000), qPrintable(at));
            QCOMPARE(count(QStringLiteral("UN-BANNED")), int(now > ends[0]) + int(now > ends[1]));
            for (int n = 0; n < 2; ++n) {
                const bool held = now <= ends[n];
                QVERIFY2(c.list->isSandboxed(from[n]) == held, qPrintable(at));
                QVERIFY2(held ? c.list->countRecentDisconnects(from[n]) >= 30 : c.list->countRecentDisconnects(from[n]) == 0,
                         qPrintable(at));
                const int closed = count(QStringLiteral("The sandbox of IP %1 is over").arg(padded[n]));
                QVERIFY2(closed == (held ? 0 : rovers[n].size() + (n == 0 ? 2 : 0)), qPrintable(at));
                for (Redialer *r : rovers[n]) {
                    if (now <= ends[n] + 1) {
                        QVERIFY2(r->sessions.size() == 1 && r->current().startsWith(kGreeting),
                                 qPrintable(at + QLatin1Char(' ') + QString::fromLatin1(r->current().left(40).toHex())));
                    } else {
                        QVERIFY2(r->sessions.size() == 2 && r->sessions.first().startsWith(kGreeting)
                                     && r->current() == kServed,
                                 qPrintable(at + QLatin1Char(' ') + QString::fromLatin1(r->current().left(40).toHex())));
                    }
                }
            }
            if (now == ends[0] + 1) {
                // Their connections are being let go: what they still send
                // bans nothing anew.
                first.write("$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
                late.write(kRoverGet);
            } else if (now == ends[0] + 2) {
                for (QTcpSocket *s : {&first, &late}) {
                    QVERIFY(QTest::qWaitFor([&]() {
                        s->readAll();
                        return s->state() == QAbstractSocket::UnconnectedState;
                    }, 5000));
                }
                QVERIFY(!c.list->isBanned(from[0]));
            }
        }
    }
    Clock::setInstance(nullptr);
}

// Rovers behind one address redial through an outage faster than the
// per-minute rate allows and are banned for it; they keep dialling while
// the ban refuses them, more than 30 times in the minute before its end. At
// the first second past its end the address starts afresh: the refused
// ends sandbox nothing and count toward no rate, and its rovers are served.
void TestIpBanSockets::banEndStartsAfresh()
{
    ManualClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 3, 9), Qt::UTC));
    Clock::setInstance(&clock);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    writeFile(ini, "[IPbanSettings]\nConnectionPerMinuteRate=5\nbanPeriod=20\n");
    {
        Caster c(clock, ini, QStringLiteral("127.0.0.1"));
        QVERIFY(c.start());
        const QString from = QStringLiteral("127.0.0.14");
        for (int k = 0; k < 6; ++k)
            roverTry(from, c.port(), kServed.size());
        QTRY_VERIFY_WITH_TIMEOUT(c.list->isBanned(from), 5000);
        QVERIFY(!c.list->isSandboxed(from));
        const qint64 end = c.list->banList().at(c.list->findBanIndex(from)).untilUtc;
        QCOMPARE(end - clock.nowUtc().toSecsSinceEpoch(), qint64(80)); // 20 s x 4
        const QByteArray refused = ClientReplies::bannedReplyText();
        while (clock.nowUtc().toSecsSinceEpoch() < end) {
            clock.advanceMs(1000);
            if (end - clock.nowUtc().toSecsSinceEpoch() > 40)
                continue;
            for (int rover = 0; rover < 2; ++rover) {
                const QByteArray got = roverTry(from, c.port(), refused.size());
                QVERIFY2(got.startsWith("HTTP/1.1 403 Forbidden\r\n"), got.left(60).constData());
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(c.list->countRecentDisconnects(from) >= 30, 5000);
        clock.advanceMs(1000);
        for (int rover = 0; rover < 3; ++rover) {
            const QByteArray got = roverTry(from, c.port(), kServed.size());
            QVERIFY2(got == kServed, qPrintable(QStringLiteral("rover %1: %2").arg(rover).arg(QString::fromLatin1(got.left(60)))));
        }
        QVERIFY(!c.list->isBanned(from) && !c.list->isSandboxed(from));
    }
    Clock::setInstance(nullptr);
}

void TestIpBanSockets::bansSurviveRestartAsStored()
{
    ManualClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 3, 9), Qt::UTC));
    Clock::setInstance(&clock);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    {
        Caster c(clock, ini, QStringLiteral("127.0.0.1"));
        QVERIFY(!c.list->banIP(QStringLiteral("127.0.0.4"), QString(), QStringLiteral("MNT"), QString(),
                               QStringLiteral("hand-made"), false, false, true, false, false, 0));
        QVERIFY(!c.list->banIP(QStringLiteral("127.0.0.5"), QString(), QStringLiteral("MNT"), QString(),
                               QStringLiteral("short"), false, false, false, false, false, 60));
        QVERIFY(!c.list->banIP(QStringLiteral("127.0.0.6"), QString(), QStringLiteral("MNT"), QString(),
                               QStringLiteral("Too many quick reconnects"), false, true, false, false, false, 600));
        QVERIFY(c.list->saveBannedIPdetails());
    }
    clock.advanceMs(61 * 1000);
    clock.setWallClock(clock.nowUtc().addSecs(61));
    {
        Caster c(clock, ini, QStringLiteral("127.0.0.1"));
        QVERIFY(c.start());
        bool closed = false;
        QCOMPARE(rawExchange(QHostAddress(QStringLiteral("127.0.0.4")), QHostAddress(QStringLiteral("127.0.0.1")),
                             c.port(), &closed),
                 ClientReplies::bannedReplyText());
        QVERIFY(closed);
        QVERIFY(!c.list->isBanned(QStringLiteral("127.0.0.5")));
        // A sandbox stays a sandbox: its rovers are held with the greeting,
        // not refused as from a banned address.
        QVERIFY(c.list->isSandboxed(QStringLiteral("127.0.0.6")));
        QCOMPARE(roverTry(QStringLiteral("127.0.0.6"), c.port(), kGreeting.size()), kGreeting);
        QCOMPARE(c.list->getBannedListSize(), 2);
    }
    Clock::setInstance(nullptr);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestIpBanSockets)
#include "tst_ipbansockets.moc"
