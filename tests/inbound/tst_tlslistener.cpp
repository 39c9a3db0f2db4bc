// The protocol floor of a TLS listener. This program runs under a lax OpenSSL
// policy, as some systems have (old protocol versions and weak ciphers
// allowed), so only the caster's own setting can refuse a client that offers
// nothing newer than TLS 1.1.
#include "support/inboundrig.h"

#include "caster/upkeep/memoryreports.h"
#include "caster/server/servercounters.h"

#include <QProcess>
#include <QSslSocket>

using namespace inbound;

namespace {

// A client that trusts any certificate, through its handshake with a
// listener on this machine: false when the listener closed it instead.
bool handshakeWith(QSslSocket &client, quint16 port)
{
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    bool encrypted = false;
    const auto done = QObject::connect(&client, &QSslSocket::encrypted, [&]() { encrypted = true; });
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    (void)QTest::qWaitFor([&]() { return encrypted || client.state() == QAbstractSocket::UnconnectedState; }, 5000);
    QObject::disconnect(done);
    return encrypted;
}

// Everything the caster sends until it closes the connection.
bool readUntilClosed(QSslSocket &client, QByteArray *got, int timeoutMs = 5000)
{
    const bool closed = QTest::qWaitFor([&]() {
        *got += client.readAll();
        return client.state() == QAbstractSocket::UnconnectedState;
    }, timeoutMs);
    *got += client.readAll();
    return closed;
}

} // namespace

class TestTlsListener : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void protocolFloor_data();
    void protocolFloor();
    void plainPortNamesSecureListener();
    void illFormedHandshakesAreCounted();
    void bannedAddressReadsItsPageOverTls();
    void oneRefusalPerConnection_data();
    void oneRefusalPerConnection();
    void sandboxedAddressOverTls();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
    QTemporaryDir m_certs;
};

void TestTlsListener::initTestCase()
{
    setUpProgram(m_home, m_data);
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty());
    QProcess openssl;
    openssl.setWorkingDirectory(m_certs.path());
    openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                                              "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1"});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
    // Read by OpenSSL when this process first uses it, which is below.
    const QString lax = m_certs.filePath(QStringLiteral("lax.cnf"));
    QFile f(lax);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = defaults\n[defaults]\n"
            "MinProtocol = TLSv1\nCipherString = DEFAULT:@SECLEVEL=0\n");
    f.close();
    qputenv("OPENSSL_CONF", lax.toLocal8Bit());
}

void TestTlsListener::protocolFloor_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("served");
    QTest::newRow("TLS 1.0") << int(QSsl::TlsV1_0) << false;
    QTest::newRow("TLS 1.1") << int(QSsl::TlsV1_1) << false;
    QTest::newRow("TLS 1.2") << int(QSsl::TlsV1_2) << true;
    QTest::newRow("TLS 1.3") << int(QSsl::TlsV1_3) << true;
}

void TestTlsListener::protocolFloor()
{
    QFETCH(int, protocol);
    QFETCH(bool, served);
    Rig rig;
    QVERIFY(rig.useTls(m_certs.path()));
    rig.server->settings().setShowClientConnectionDetails(true);
    QVERIFY(rig.start());

    QSslSocket client;
    client.setProtocol(QSsl::SslProtocol(protocol));
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    bool encrypted = false, failed = false;
    connect(&client, &QSslSocket::encrypted, [&]() { encrypted = true; });
    connect(&client, &QAbstractSocket::errorOccurred, [&]() { failed = true; });
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), rig.port());
    QVERIFY(QTest::qWaitFor([&]() { return encrypted || failed; }, 5000));
    QCOMPARE(encrypted, served);
    if (!served)
        return;
    QCOMPARE(int(client.sessionProtocol()), protocol);
    // And the connection is served: a rover gets its reply over it.
    client.write("GET /MNT HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic "
                 + Rig::basic(QStringLiteral("user"), QStringLiteral("pw")) + "\r\n\r\n");
    QVERIFY(QTest::qWaitFor([&]() { return client.bytesAvailable() >= 17; }, 5000));
    QVERIFY(client.readAll().startsWith("HTTP/1.1 200 OK\r\n"));
    // The request's console entry names the protocol in use.
    const QString used = protocol == int(QSsl::TlsV1_2) ? QStringLiteral("TLSv1.2") : QStringLiteral("TLSv1.3");
    bool named = false;
    for (const ConsoleEntry &e : rig.console.snapshot())
        named = named || e.text.contains(QStringLiteral("Using SSL: <b>%1</b>").arg(used));
    QVERIFY(named);
}

// A TLS client that reached a plain port is told where TLS is served: the
// secure listener's advertised host and port, not the plain one's.
void TestTlsListener::plainPortNamesSecureListener()
{
    Rig rig;
    QVERIFY(rig.useTls(m_certs.path()));
    QVERIFY(rig.start(0));
    QVERIFY(rig.start(1));
    const QString secure = rig.server->listeners().casterHostPort(0);
    QVERIFY(secure.endsWith(QLatin1Char(':') + QString::number(rig.port(0))));
    QSslSocket client;
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), rig.port(1));
    QVERIFY(QTest::qWaitFor([&]() { return rig.transcript().contains(QStringLiteral("SSL/TLS header")); }, 5000));
    const QString t = rig.transcript();
    QVERIFY2(t.contains(QStringLiteral("<br>&nbsp;&nbsp;Perhaps Client needs to connect to &nbsp;The Secure Caster found at: "
                                       "<font color=blue><b>%1</b></font>")
                            .arg(secure)),
             qPrintable(t));
    QVERIFY(!t.contains(QStringLiteral("<b>%1</b>").arg(rig.server->listeners().casterHostPort(1))));
}

// A handshake a TLS listener does not accept (a hello that is no hello, an
// old protocol) is an ill-formed TLS attempt: counted when the connection
// ends, quoted on the console and in the system sample. (Served TLS
// connections are shown by protocolFloor; they never reach this count.)
void TestTlsListener::illFormedHandshakesAreCounted()
{
    Rig rig;
    QVERIFY(rig.useTls(m_certs.path()));
    QVERIFY(rig.start());
    QCOMPARE(rig.server->counters().illFormedTlsAttemptCount(), 0);

    QTcpSocket junk;
    junk.connectToHost(QStringLiteral("127.0.0.1"), rig.port());
    QVERIFY(junk.waitForConnected(5000));
    junk.write(QByteArray("\x16\x03\x01\x00\x08", 5) + QByteArray(8, '\x7f'));
    QVERIFY(QTest::qWaitFor([&]() { return rig.server->counters().illFormedTlsAttemptCount() == 1; }, 10000));

    QSslSocket old;
    old.setProtocol(QSsl::TlsV1_0);
    old.setPeerVerifyMode(QSslSocket::VerifyNone);
    old.connectToHostEncrypted(QStringLiteral("127.0.0.1"), rig.port());
    QVERIFY(QTest::qWaitFor([&]() { return rig.server->counters().illFormedTlsAttemptCount() == 2; }, 10000));
    QVERIFY2(rig.transcript().contains(QStringLiteral("(<b>2</b> ill-formed TLS attempts so far)")), qPrintable(rig.transcript()));

    rig.server->memory().takeSystemSample(QDateTime::currentDateTimeUtc(), false, 60);
    QCOMPARE(rig.server->memory().systemSample(2), 2);
}

// A banned address is told why over TLS too: its page goes out once the
// handshake is done and its request came, then the caster closes. A peer
// that never gets through its handshake is closed after a short wait,
// without a byte.
void TestTlsListener::bannedAddressReadsItsPageOverTls()
{
    Rig rig;
    QVERIFY(rig.useTls(m_certs.path()));
    rig.server->settings().setSendHTMLonBans(true);
    rig.guard.banned << QStringLiteral("127.000.000.001");
    QVERIFY(rig.start());

    QSslSocket browser;
    QVERIFY2(handshakeWith(browser, rig.port()), qPrintable(browser.errorString()));
    browser.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0 Chrome/120.0\r\n\r\n");
    QByteArray page;
    QVERIFY(readUntilClosed(browser, &page));
    QVERIFY2(page.startsWith("HTTP/1.1 403 Forbidden\r\n"), page.left(200).constData());
    QVERIFY2(page.contains("more than 1 failed connections in a row"), page.constData());
    QCOMPARE(rig.guard.bannedAttempts, 1);

    QTcpSocket stalled;
    stalled.connectToHost(QStringLiteral("127.0.0.1"), rig.port());
    QVERIFY(stalled.waitForConnected(5000));
    // (The rig's clock stands still: no sweep rule for silent peers ends it.)
    QVERIFY(QTest::qWaitFor([&]() { return stalled.state() == QAbstractSocket::UnconnectedState; }, 15000));
    QCOMPARE(stalled.readAll(), QByteArray());
}

void TestTlsListener::oneRefusalPerConnection_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    const QByteArray head = "GET /MNT HTTP/1.1\r\nUser-Agent: NTRIP test\r\nX: ";
    // Many TLS records: the caster decrypts them while its reply goes out.
    QTest::newRow("oversize header") << head + QByteArray(88 * 1024, 'a') + "\r\n\r\n"
                                     << QByteArray("HTTP/1.1 431 Request Header Fields Too Large\r\n");
    QTest::newRow("malformed, long") << "HELLO " + QByteArray(15 * 1024, 'a') + "\r\n" + QByteArray(64 * 1024, 'b')
                                     << QByteArray("HTTP/1.1 400 Bad Request\r\n");
}

// A refused request over TLS gets its one reply and the close, however many
// records it came in.
void TestTlsListener::oneRefusalPerConnection()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    Rig rig;
    QVERIFY(rig.useTls(m_certs.path()));
    QVERIFY(rig.start());
    QSslSocket client;
    QVERIFY2(handshakeWith(client, rig.port()), qPrintable(client.errorString()));
    client.write(request);
    QByteArray got;
    QVERIFY(readUntilClosed(client, &got, 10000));
    QVERIFY2(got.startsWith(status), got.left(200).constData());
    QCOMPARE(got.count(status), 1);
}

// A sandboxed address over TLS, with the sandbox feed running a second at a
// time: a browser whose request comes after a feed reads its page first (no
// filler before it), and a peer that never gets through its handshake is
// counted among the clients until it is closed as any silent peer is, at
// 10 s, and then let go at once (nothing waits to be sent to it).
void TestTlsListener::sandboxedAddressOverTls()
{
    Rig rig;
    QVERIFY(rig.useTls(m_certs.path()));
    rig.server->settings().setSendHTMLonBans(true);
    rig.guard.banned << QStringLiteral("127.000.000.001");
    rig.guard.sandboxed << QStringLiteral("127.000.000.001");
    QVERIFY(rig.start());
    const auto tick = [&rig]() {
        rig.clock.advanceMs(1001);
        rig.server->scheduler().manageDeadClients();
    };

    QSslSocket browser;
    QVERIFY2(handshakeWith(browser, rig.port()), qPrintable(browser.errorString()));
    QVERIFY(QTest::qWaitFor([&]() { return rig.server->clients().entryCount() == 1; }, 5000));
    tick();
    tick();
    browser.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0 Chrome/120.0\r\n\r\n");
    QByteArray page;
    QVERIFY(readUntilClosed(browser, &page));
    QVERIFY2(page.startsWith("HTTP/1.1 403 Forbidden\r\n"), page.left(200).toHex().constData());
    QVERIFY(QTest::qWaitFor([&]() {
        tick();
        return rig.server->clients().entryCount() == 0;
    }, 5000));

    QTcpSocket stalled;
    stalled.connectToHost(QStringLiteral("127.0.0.1"), rig.port());
    QVERIFY(stalled.waitForConnected(5000));
    QVERIFY(QTest::qWaitFor([&]() { return rig.server->clients().entryCount() == 1; }, 5000));
    int second = 0;
    while (rig.server->clients().entryCount() == 1) {
        QVERIFY2(second < 12, "still held after 12 s");
        QCOMPARE(stalled.state(), QAbstractSocket::ConnectedState);
        tick();
        ++second;
    }
    QVERIFY2(second >= 10, qPrintable(QString::number(second)));
    // Let go at once, not after the release time-out of a close that waits
    // for output.
    QVERIFY(QTest::qWaitFor([&]() { return stalled.state() == QAbstractSocket::UnconnectedState; }, 5000));
    QCOMPARE(stalled.readAll(), QByteArray());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestTlsListener)
#include "tst_tlslistener.moc"
