// The AVL port as one more door of the program as it is assembled: the
// caster's bans, sandboxes and exempt addresses hold there as on the
// caster's listener, and its wrong passwords count toward the caster's rule
// of 30 quick ends in five minutes, on both ports. Subscribers come from
// loop-back addresses of their own.
#include "common/testkit.h"
#include "caster/avl/avlserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "protection/iplist.h"
#include "services/casterapp.h"

#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QByteArray kPassword = QByteArrayLiteral("Av1-Secret");

// Sends the bytes from the address and reads until the peer closes (or, for
// a connection the caster keeps, until `until` has come); a connection that
// leaves on its own closes once it has written.
QByteArray exchange(const QString &from, quint16 port, const QByteArray &bytes, bool leave = false,
                    const QByteArray &until = QByteArray())
{
    QTcpSocket s;
    if (!s.bind(QHostAddress(from)))
        return QByteArrayLiteral("<no bind>");
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return QByteArrayLiteral("<no connect>");
    s.write(bytes);
    s.flush();
    if (leave) {
        s.disconnectFromHost();
        return QByteArray();
    }
    QByteArray got;
    QTest::qWaitFor(
        [&]() {
            got += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState || (!until.isEmpty() && got.contains(until));
        },
        10000);
    return got + s.readAll();
}
} // namespace

class TestAvlProtection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyDoorKeepsOut_data();
    void everyDoorKeepsOut();

private:
    int consoleLines(const QString &text) const;

    QTemporaryDir m_tmp;
    std::unique_ptr<CasterApp> m_app;
    quint16 m_casterPort = 0;
    quint16 m_avlPort = 0;
};

void TestAvlProtection::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    const QString dir = m_tmp.filePath(QStringLiteral("data"));
    QVERIFY(DataFolder::establish(dir));
    m_casterPort = freePort();
    m_avlPort = freePort();
    QVERIFY(m_casterPort && m_avlPort && m_casterPort != m_avlPort);
    {
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.clear();
        for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
            s.setValue(QLatin1String(key), false);
        s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(m_casterPort));
        s.setValue(QStringLiteral("Caster-Client/0/AutoStart"), true);
        s.setValue(QStringLiteral("Misc/autoStartCaster"), true);
        s.setValue(QStringLiteral("AVLsettings/Port"), m_avlPort);
        s.setValue(QStringLiteral("AVLsettings/Password"), QString::fromLatin1(kPassword));
        s.setValue(QStringLiteral("AVLsettings/AvlMasterOnOff"), true);
        s.setValue(QStringLiteral("AVLsettings/AvlAutoStartSvr"), true);
        s.setValue(QStringLiteral("AVLsettings/AccessStyle"), QStringLiteral("Password in Html Header"));
        s.setValue(QStringLiteral("IPbanSettings/permBannedIPs"), QStringLiteral("127.0.0.5"));
        s.setValue(QStringLiteral("IPbanSettings/exemptIPs"), QStringLiteral("127.0.0.9"));
        s.sync();
        AppSettings::instance()->sync();
    }
    ShellOptions o;
    o.dataDir = dir;
    o.testStartupPhaseMs = 0; // rovers are served from the start
    m_app = std::make_unique<CasterApp>(o);
    QVERIFY(m_app->open());
    m_app->start();
    AvlServer *avl = m_app->avlServer();
    QVERIFY(avl && avl->isListening());
    QCOMPARE(avl->serverPort(), m_avlPort);
    // The program hands its own IP lists to the AVL server.
    QCOMPARE(avl->ipGuard(), static_cast<IpGuard *>(m_app->ipList()));
    QVERIFY(waitFor([&]() { return canConnect(m_casterPort); }, 10000));
}

void TestAvlProtection::cleanupTestCase()
{
    if (m_app)
        m_app->setQuitting(true);
    m_app.reset();
}

int TestAvlProtection::consoleLines(const QString &text) const
{
    int n = 0;
    for (const ConsoleEntry &e : m_app->console()->snapshot())
        n += e.text.contains(text) ? 1 : 0;
    return n;
}

void TestAvlProtection::everyDoorKeepsOut_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("sandbox");   // put in the sandbox by the operator first
    QTest::addColumn<int>("wrongTries"); // wrong passwords before the right one
    QTest::addColumn<bool>("unended");   // each guess left without a line end
    QTest::addColumn<QByteArray>("avlReply");
    QTest::addColumn<QByteArray>("casterReply");
    const QByteArray served("200 OK\r\n");
    const QByteArray refused("403 Forbidden\r\n");
    const QByteArray table("SOURCETABLE 200 OK");
    const QByteArray forbidden("403 Forbidden");
    const QByteArray sandboxed("sandbox time");
    QTest::newRow("operator's subscriber") << "127.0.0.11" << false << 0 << false << served << table;
    QTest::newRow("permanently banned") << "127.0.0.5" << false << 0 << false << refused << forbidden;
    QTest::newRow("sandboxed") << "127.0.0.6" << true << 0 << false << refused << sandboxed;
    QTest::newRow("29 wrong, then right") << "127.0.0.12" << false << 29 << false << served << table;
    QTest::newRow("30 wrong, then right") << "127.0.0.7" << false << 30 << false << refused << sandboxed;
    QTest::newRow("30 guesses left open") << "127.0.0.8" << false << 30 << true << refused << sandboxed;
    QTest::newRow("exempt, 30 wrong, then right") << "127.0.0.9" << false << 30 << false << served << table;
}

void TestAvlProtection::everyDoorKeepsOut()
{
    QFETCH(QString, from);
    QFETCH(bool, sandbox);
    QFETCH(int, wrongTries);
    QFETCH(bool, unended);
    QFETCH(QByteArray, avlReply);
    QFETCH(QByteArray, casterReply);

    if (sandbox)
        m_app->ipList()->banIP(from, QStringLiteral("by hand"), QStringLiteral("AVL"), QString(), false, true);
    const QString wrongLine = QStringLiteral("without correct password, from IP %1:").arg(from);
    const int before = consoleLines(wrongLine);
    for (int i = 0; i < wrongTries; ++i) {
        const QByteArray got = exchange(from, m_avlPort, unended ? QByteArray("guess") : QByteArray("guess\r\n\r\n"), unended);
        if (!unended)
            QVERIFY2(got.startsWith("401 Unauthorized\r\n"), got.constData());
        // Each wrong password is said (and counted) before the next try.
        QVERIFY(waitFor([&]() { return consoleLines(wrongLine) == before + i + 1; }, 10000));
    }
    const QByteArray got =
        exchange(from, m_avlPort, "GET / HTTP/1.1\r\nX-Key: " + kPassword + "\r\n\r\n", false, "## \n\r\n\r");
    QVERIFY2(got.startsWith(avlReply), got.constData());
    const bool admitted = avlReply.startsWith("200");
    QCOMPARE(got.contains("## AVL data streaming will follow next."), admitted);
    if (!admitted) {
        bool said = false;
        for (const ConsoleEntry &e : m_app->console()->snapshot())
            said = said || (e.text.contains(QStringLiteral("request from: %1:").arg(from)) && e.text.contains("(refused"));
        QVERIFY(said);
    }
    // The caster's own port says the same of the address.
    const QByteArray reply = exchange(from, m_casterPort, "GET / HTTP/1.0\r\nUser-Agent: NTRIP probe\r\n\r\n", false,
                                      casterReply);
    QVERIFY2(reply.contains(casterReply), reply.constData());
    // No password reaches the console.
    QCOMPARE(consoleLines(QString::fromLatin1(kPassword)), 0);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestAvlProtection)
#include "tst_avlprotection.moc"
