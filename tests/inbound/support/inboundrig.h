// A running caster for the inbound connection tests: a server on a manual
// clock with listener 0 on 127.0.0.1 (a port the system picks), the caster
// table with one stream MNT, a user account store with accounts, the real
// inbound connection factory, and small IP lists whose bans a test sets.
#pragma once

#include "accounts/useraccountstore.h"
#include "caster/server/accountswitches.h"
#include "caster/connection/aclient.h"
#include "caster/connection/aclientfactory.h"
#include "caster/sourcetable/castertablehost.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/connectionaccounts.h"
#include "model/mountpt.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "protection/ipguard.h"
#include "caster/avl/avlsink.h"
#include "common/casterdoubles.h"

#include <QScopedPointer>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace inbound {

using Host = testdoubles::TableHost;
using Switches = testdoubles::Switches;
using Accounts = testdoubles::Accounts;

// Answers the caster's questions about an IP from three sets a test fills, and records what the
// caster reports back. The remaining answers are constants, so a test's outcome does not depend on
// earlier connections or on further filters.
class Guard : public IpGuard
{
public:
    QSet<QString> banned, sandboxed, exempt;
    // Raised by countBannedAttempt() alone; noteBannedAttempt() leaves it as it is.
    int bannedAttempts = 0;
    // Connection ends reported to the lists, good or bad.
    int ends = 0;
    // User agents in the order addConnect() was called, repeats included.
    QStringList connects;
    bool isBanned(const QString &ip) const override { return banned.contains(ip); }
    bool isSandboxed(const QString &ip) const override { return sandboxed.contains(ip); }
    bool isExemptIP(const QString &ip) const override { return exempt.contains(ip); }
    void countBannedAttempt() override { ++bannedAttempts; }
    int countRecentDisconnects(const QString &) const override { return 0; }
    bool countConnect(const QString &) override { return false; }
    // A ban raised by the caster lands in the same set the test fills, so isBanned() reports it
    // from the next call on. Reason and flags are dropped, and nothing here lifts the ban.
    void banIP(const QString &ip, const QString &, const QString &, const QString &, bool, bool) override { banned << ip; }
    bool isQuickBanOn() const override { return false; }
    void quickBan(const QString &, const QString &, const QString &, const QString &, bool) override {}
    bool isBanLogicEnabled() const override { return true; }
    bool isBanByUserAgentOn() const override { return false; }
    // The switch reads as off even when `sandboxed` holds addresses; those show through
    // isSandboxed() alone.
    bool isSandboxOn() const override { return false; }
    bool isBlockedAgent(const QString &) const override { return false; }
    bool isBlockedEmail(const QString &) const override { return false; }
    bool isBlockedMountPt(const QString &) const override { return false; }
    bool showCasterRequests() const override { return true; }
    int getFirstTripCount(const QString &) const override { return 1; }
    void noteBannedAttempt(const QString &, const QString &, const QString &, qint64) override {}
    void addConnect(const MountPt *, const QString &agent, bool, bool) override { connects << agent; }
    // Writes through entryIndex without a null check, so the caller must pass a valid pointer. The
    // -1 names no entry.
    bool addDisconnect(const MountPt *, const QString &, const QString &, bool, bool, int, qint64, int *entryIndex) override
    {
        ++ends;
        *entryIndex = -1;
        return false;
    }
};

class Avl : public AvlSink
{
public:
    QStringList sentences;
    void addEntry(const MountPt *, const QString &gga) override { sentences << gga; }
};

// The two folders belong to the caller and must outlive the tests, since QTemporaryDir deletes its
// folder when destroyed.
inline void setUpProgram(QTemporaryDir &home, QTemporaryDir &data)
{
    // A failed QVERIFY returns from this helper only, not from its caller; code placed after the
    // call would still run.
    QVERIFY(home.isValid() && data.isValid());
    // The environment comes first, so that paths later derived from it point into the temporary
    // home and not into that of whoever runs the tests.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    QVERIFY(DataFolder::establish(data.path()));
    QVERIFY(AppSettings::instance());
}

// Owns everything a running caster needs and wires it together by raw pointers. The clock is
// registered process-wide and unregistered by the destructor, so two rigs must not be alive at
// once.
struct Rig
{
    ManualClock clock {QDateTime(QDate(2024, 3, 5), QTime(14, 3, 9), Qt::UTC)};
    Console console;
    Host host;
    Switches switches;
    Accounts connectionAccounts;
    Guard guard;
    Avl avl;
    QTemporaryDir dir;
    // The factory and `switches` hold plain pointers to this store. A test that replaces it must
    // hand the new one to both, as admittedBy() does.
    QScopedPointer<UserAccountStore> store;
    QScopedPointer<CasterTableManagement> table;
    QScopedPointer<TheServer> server;
    AClientFactory factory;
    MountPt stream;
    // Sockets made by connect(). They have no parent and are deleted by the destructor, so a test
    // must not delete them.
    QList<QTcpSocket *> sockets;

    // `open` decides whether rovers without an account are let in.
    explicit Rig(bool open = false)
    {
        // Registered before the store, table and server are created, so that they find the manual
        // time from the start.
        Clock::setInstance(&clock);
        store.reset(new UserAccountStore);
        store->init(nullptr, &console, dir.path(), QString(), QString());
        // This is a copy; the changes take effect through setOptions().
        UserAccountOptions o = store->options();
        o.anonymousUser = open;
        o.specialUser = false;
        store->setOptions(o);
        addAccount(QStringLiteral("user"), QStringLiteral("pw"), 3);
        addAccount(QStringLiteral("other"), QStringLiteral("secret9"), 3);
        switches.store = store.data();
        table.reset(new CasterTableManagement);
        table->init(false, &console, &host);
        table->setAccountSwitches(&switches);
        stream.setName(QStringLiteral("MNT"));
        stream.setType(MountPtType::Relay);
        stream.setPort(0);
        table->AddUniqueMountPt(&stream);
        server.reset(new TheServer(nullptr, false, &console));
        server->setCasterTable(table.data());
        server->setAccounts(&connectionAccounts);
        factory.setAccounts(store.data());
        factory.setIpGuard(&guard);
        factory.setAvlSink(&avl);
        server->setConnectionFactory(&factory);
        // Every listener gets loopback and port 0, so start() works for any index and parallel
        // runs do not compete for a port.
        for (int i = 0; i < TheServer::kListenerCount; ++i) {
            server->listeners().listenerEntry(i).localIP = QStringLiteral("127.0.0.1");
            server->listeners().listenerEntry(i).localPort = QStringLiteral("0");
        }
    }
    ~Rig()
    {
        // The peers go first, while the server they are connected to still exists.
        for (QTcpSocket *s : sockets)
            delete s;
        // Explicit resets are needed: members are destroyed in reverse order, which would take the
        // factory and `stream`, declared after the server, away before it.
        server.reset();
        table.reset();
        store.reset();
        // Comes last, so that the objects above can still read the time while they shut down.
        Clock::setInstance(nullptr);
    }

    UserAccount *addAccount(const QString &name, const QString &password, int limit)
    {
        auto *a = new UserAccount;
        // Defaults go in before the fields below, which would otherwise be overwritten.
        store->resetAccount(a, true);
        a->name = name;
        a->password = password;
        // The password is kept in two forms, plain and encoded; a test that changes one must
        // change the other to keep them in step.
        a->storedPassword = toBase64Text(password);
        a->connectionLimit = limit;
        store->addUserAccount(a);
        return a;
    }

    // Starts listener 0 and lets its start-up minute pass.
    // Listener 0 serves TLS with the PEM certificate and RSA key of the folder
    // ("cert.pem", "key.pem").
    bool useTls(const QString &certFolder)
    {
        // A reference into the server's list, so the changes apply to the listener itself. Call
        // this before start().
        CasterListenEntry &e = server->listeners().listenerEntry(0);
        QString error;
        const QString cert = certFolder + QStringLiteral("/cert.pem");
        const QString key = certFolder + QStringLiteral("/key.pem");
        // The key is tried only after the certificate has loaded. On failure the function leaves
        // before `secure` is set here.
        if (!e.installCertificate(&error, cert, QSsl::Pem)
            || !e.installKey(&error, key, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, QByteArray()))
            return false;
        e.certPath = cert;
        e.keyPath = key;
        e.secure = true;
        return true;
    }

    bool start(int i = 0, bool pastStartup = true)
    {
        if (!server->listeners().ServerStartUp(i))
            return false;
        // The clock stands still unless moved, so waiting would not end the start-up minute.
        // 61,000 ms take it from 14:03:09 to 14:04:10; pass false to test within that minute.
        if (pastStartup)
            clock.advanceMs(61000);
        return true;
    }
    // Ask after start(): the configured port is "0", and the real one exists once the listener is
    // bound.
    quint16 port(int i = 0) const { return server->listeners().listeningPort(i); }

    aClient *lastClient() const
    {
        const int n = server->clients().entryCount();
        // Null when there are no clients, and also when the last entry is not an aClient.
        return n > 0 ? qobject_cast<aClient *>(server->clients().clientAt(n - 1)) : nullptr;
    }

    // A raw peer connected and taken on by the server.
    QTcpSocket *connect(int i = 0)
    {
        auto *s = new QTcpSocket;
        // Stored before the first early return, so a socket that fails to connect is freed as
        // well.
        sockets << s;
        // Read before connecting, so the rise awaited below cannot be missed.
        const int before = server->counters().connectionCount();
        s->connectToHost(QHostAddress::LocalHost, port(i));
        if (!s->waitForConnected(5000))
            return nullptr;
        // The system can complete the connection before the server has handled it. qWaitFor runs
        // the event loop, which lets the server in this thread take the peer on.
        if (!QTest::qWaitFor([&]() { return server->counters().connectionCount() > before; }, 5000))
            return nullptr;
        return s;
    }

    // Sends the bytes and reads until the caster closes or `want` bytes came.
    static QByteArray exchange(QTcpSocket *s, const QByteArray &request, int want = -1, int ms = 3000)
    {
        s->write(request);
        s->flush();
        QByteArray got;
        QElapsedTimer t;
        t.start();
        // Measured in real time, not by the manual clock. On timeout the bytes received so far are
        // returned, with no sign that more was expected.
        while (t.elapsed() < ms) {
            // A minimum, not a limit: readAll() may bring more. admittedBy() passes 12, the length
            // of "ICY 200 OK\r\n".
            if (want >= 0 && got.size() >= want)
                break;
            // A closed socket may still hold unread bytes, so the loop ends only once these are
            // gone too.
            if (s->state() != QAbstractSocket::ConnectedState && s->bytesAvailable() == 0)
                break;
            // The caster runs in this thread: its events must run too.
            QTest::qWait(10);
            got += s->readAll();
        }
        return got;
    }

    // Every console entry's text.
    QString transcript() const
    {
        QString t;
        // The line end keeps a search from matching across two entries.
        for (const ConsoleEntry &e : console.snapshot())
            t += e.text + QLatin1Char('\n');
        return t;
    }

    static QByteArray basic(const QString &user, const QString &pw) { return basicAuthToken(user, pw); }
};

// A rover's GET request for the mount point, with extra header lines.
inline QByteArray getRequest(const QByteArray &mount, const QByteArray &extra = QByteArray())
{
    // Each line in `extra` must bring its own "\r\n"; the last one here is the blank line that
    // ends the header.
    return "GET /" + mount + " HTTP/1.0\r\nUser-Agent: NTRIP test\r\n" + extra + "\r\n";
}

// The Basic authorization header line for the user.
inline QByteArray authHeader(const QString &user, const QString &pw)
{
    // Ends with "\r\n", so the result can be passed as `extra` to getRequest().
    return "Authorization: Basic " + Rig::basic(user, pw) + "\r\n";
}

} // namespace inbound
