// The dynamic-DNS update against a loopback HTTP fake: nothing is sent by
// default, one GET per run with Basic credentials and the User-Agent, plain
// http refused for any host but this machine, failures reported.
#include "foundation/console.h"
#include "services/ddnsupdate.h"

#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Answers every request with one fixed reply and keeps the requests.
struct FakeService
{
    QTcpServer server;
    // One element per connection, added when it arrives, so a client that connects twice is
    // noticed even if it sends nothing.
    QList<QByteArray> requests;
    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Length: 13\r\nConnection: close\r\n\r\ngood 1.2.3.4\n";

    bool start()
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this]() {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                requests << QByteArray();
                // The handler keeps an index and not a reference, because later connections append
                // to the list and may move its elements.
                const int index = requests.size() - 1;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, index]() {
                    requests[index] += s->readAll();
                    // A GET has no body, so the blank line ends the request. The text is collected
                    // first, as it can arrive in pieces.
                    if (requests[index].contains("\r\n\r\n")) {
                        s->write(reply);
                        // disconnectFromHost() sends the pending reply before it closes.
                        s->disconnectFromHost();
                    }
                });
            }
        });
        // Without a port argument the system picks a free one, so url() is usable only after
        // start() has succeeded.
        return server.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
};

// A negative level takes the entries of all levels; the tests below pass 4 to get the warnings.
QString transcript(const Console &console, int level = -1)
{
    QString t;
    for (const ConsoleEntry &e : console.snapshot())
        if (level < 0 || e.level == level)
            t += e.text + QLatin1Char('\n');
    return t;
}
} // namespace

class TestDdns : public QObject
{
    Q_OBJECT
private slots:
    void defaultsSendNothing();
    void oneRequestPerRun();
    void plainHttpOnlyToLoopback();
    void failureIsReported();
};

void TestDdns::defaultsSendNothing()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    DdnsUpdate::Settings s;
    s.load(&settings);
    QCOMPARE(s.hostLabel, QStringLiteral("testA"));
    QVERIFY(s.serviceUrl.isEmpty() && s.user.isEmpty() && s.domain.isEmpty() && s.ipAddress.isEmpty());
    Console console;
    // The flag is true here and false in oneRequestPerRun(); the console has to stay empty in
    // both.
    DdnsUpdate ddns(&console, true, QStringLiteral("ID1"));
    ddns.setSettings(s);
    QVERIFY(!ddns.startOnce());
    QVERIFY(console.snapshot().isEmpty());
}

void TestDdns::oneRequestPerRun()
{
    FakeService fake;
    QVERIFY(fake.start());
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("DDNS/ServiceUrl"), fake.url());
    settings.setValue(QStringLiteral("DDNS/User"), QStringLiteral("me@example.org"));
    // The "&" and the space would be altered by URL encoding, so they show that the password
    // reaches the header unchanged.
    settings.setValue(QStringLiteral("DDNS/Password"), QStringLiteral("p&ss word"));
    settings.setValue(QStringLiteral("DDNS/Domain"), QStringLiteral("example.org"));
    settings.setValue(QStringLiteral("DDNS/IP"), QStringLiteral("192.0.2.7"));
    DdnsUpdate::Settings s;
    s.load(&settings);
    Console console;
    DdnsUpdate ddns(&console, false, QStringLiteral("ID1"));
    ddns.setSettings(s);
    QSignalSpy finished(&ddns, &DdnsUpdate::finished);
    QVERIFY(ddns.startOnce());
    // The second call is refused while the request is running and the third after it has finished:
    // one object sends at most one update.
    QVERIFY(!ddns.startOnce());
    QVERIFY(finished.wait(10000));
    QVERIFY(!ddns.startOnce());
    // Leaves time for a stray second connection to arrive before the requests are counted.
    QTest::qWait(100);
    QCOMPARE(fake.requests.size(), 1);
    const QByteArray request = fake.requests.first();
    // The host name is the default label joined to the domain, "testA" and "example.org", and the
    // path is added to the service address.
    QVERIFY2(request.startsWith("GET /nic/update?hostname=testA.example.org&myip=192.0.2.7 HTTP/1.1\r\n"),
             request.constData());
    QVERIFY(request.contains("\r\nAuthorization: Basic " + QByteArray("me@example.org:p&ss word").toBase64() + "\r\n"));
    QVERIFY(request.contains("\r\nUser-Agent: vesk_ID1_" + QSysInfo::productType().toUtf8() + "/"));
    // Quiet: a good answer leaves nothing on the console.
    QVERIFY(console.snapshot().isEmpty());
}

void TestDdns::plainHttpOnlyToLoopback()
{
    Console console;
    DdnsUpdate ddns(&console, false, QStringLiteral("ID1"));
    DdnsUpdate::Settings s;
    s.serviceUrl = QStringLiteral("http://ddns.example.org");
    s.user = QStringLiteral("me");
    ddns.setSettings(s);
    // The refusal comes from startOnce() itself, so the warning can be read without running the
    // event loop.
    QVERIFY(!ddns.startOnce());
    QVERIFY(transcript(console, 4).contains(QStringLiteral("not an https address")));
}

void TestDdns::failureIsReported()
{
    FakeService fake;
    fake.reply = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 7\r\nConnection: close\r\n\r\nbadauth";
    QVERIFY(fake.start());
    Console console;
    DdnsUpdate ddns(&console, true, QStringLiteral("ID1"));
    DdnsUpdate::Settings s;
    s.serviceUrl = fake.url();
    s.user = QStringLiteral("me");
    ddns.setSettings(s);
    QSignalSpy finished(&ddns, &DdnsUpdate::finished);
    QVERIFY(ddns.startOnce());
    // finished is emitted for a rejected update too, so the wait ends on failure as well as on
    // success.
    QVERIFY(finished.wait(10000));
    const QString warnings = transcript(console, 4);
    QCOMPARE(warnings.count(QStringLiteral("DDNS update failed")), 1);
    // The service's own answer is quoted in the warning, while the query that was sent must not
    // appear in it.
    QVERIFY(warnings.contains(QStringLiteral("<pre>badauth</pre>")));
    QVERIFY(!warnings.contains(QStringLiteral("myip")));
}

#include "common/testmain.h"
// Nothing in these tests needs a widget, so the variant without a GUI application is enough.
VESK_TEST_GUILESS_MAIN(TestDdns)
#include "tst_ddns.moc"
