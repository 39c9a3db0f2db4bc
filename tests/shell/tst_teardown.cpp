// The program's teardown with a stream still pushed in: the closing leaves
// push-in servers connected, so the server ends them in its destructor and
// logs as it does; the console must still be whole then and go last.
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "services/castercontrol.h"
#include "services/casterapp.h"

#include "common/testkit.h"

#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestTeardown : public QObject
{
    Q_OBJECT
private slots:
    void serverWithPushedInStreamEndsBeforeConsole();
};

void TestTeardown::serverWithPushedInStreamEndsBeforeConsole()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The instance check sees only this copy.
    const QString proc = tmp.filePath(QStringLiteral("proc/10"));
    QVERIFY(QDir().mkpath(proc));
    writeFile(proc + QStringLiteral("/comm"), "veskNTRIP\n");
    writeFile(proc + QStringLiteral("/stat"), "10 (veskNTRIP) S 1 1 1\n");

    const QString dir = tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dir));
    const quint16 port = freePort();
    QVERIFY(port);
    {
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(port));
        s.setValue(QStringLiteral("Misc/autoStartCaster"), true);
        for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
            s.setValue(QLatin1String(key), false);
        s.setValue(QStringLiteral("Pushed/allowPUSHinConnections"), true);
        s.setValue(QStringLiteral("IPbanSettings/enableBanLogic"), false);
    }
    writeFile(dir + QStringLiteral("/reservations"),
              "[PushedInReservations]\n0\\mountPt=MP1\n0\\baseNum=000000101\n0\\password=pw1\n"
              "0\\oneIp=false\n");

    ShellOptions o;
    o.dataDir = dir;
    o.headless = true;
    auto *w = new CasterApp(o);
    QVERIFY(w->open());
    QVERIFY(!w->isQuitting());
    w->start();
    QVERIFY(w->casterControl()->isCasterListening(0));
    auto *server = dynamic_cast<TheServer *>(w->console()->server());
    QVERIFY(server);

    QTcpSocket base;
    base.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(base.waitForConnected(5000));
    base.write("SOURCE pw1 /MP1\r\nSource-Agent: NTRIP teardown\r\nSTR: \r\n\r\n");
    QByteArray reply;
    QVERIFY(waitFor([&]() {
        reply += base.readAll();
        return reply.contains("\r\n");
    }, 10000));
    QCOMPARE(reply, QByteArray("ICY 200 OK\r\n"));
    base.write(QByteArray(200, 'x'));
    QVERIFY(waitFor([&]() { return server->pushInHost().pushInSources().size() == 1; }, 10000));

    // The program goes while the stream is still there (as when it ends
    // without its saving shut-down having ended every stream).
    QCOMPARE(server->pushInHost().pushInSources().size(), 1);
    QPointer<TheServer> serverAlive(server);
    bool consoleGone = false;
    bool serverWentFirst = false;
    connect(w->console(), &QObject::destroyed, this, [&]() {
        consoleGone = true;
        serverWentFirst = serverAlive.isNull();
    });
    delete w;
    QVERIFY(consoleGone);
    QVERIFY(serverWentFirst);
    QVERIFY(waitFor([&]() { return base.state() == QAbstractSocket::UnconnectedState || !base.isValid(); }, 5000));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestTeardown)
#include "tst_teardown.moc"
