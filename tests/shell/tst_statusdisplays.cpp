// The Status tab's labels follow the running caster: the server's tick
// writes the caster label, the connections label and each caster panel's
// label of the real main window once a client has connected; each panel's
// chart draws the rate sent and the clients served while a rover is fed.
#include "support/windowrig.h"

#include "caster/network/casterlisteners.h"
#include "caster/connection/clientregistry.h"
#include "caster/pushin/ressettings.h"
#include "caster/server/theserver.h"
#include "foundation/datafolder.h"
#include "ui/listenerchart.h"

#include <QImage>
#include <QLabel>
#include <QTcpSocket>

using windowrig::WindowRig;

class TestStatusDisplays : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { CasterListeners::setStartupPhaseMs(0); }
    void labelsFollowTheCaster();
    void chartsFollowAServedRover();
    void configuredListenerShowsItsAddress();
};

void TestStatusDisplays::labelsFollowTheCaster()
{
    WindowRig rig;
    const quint16 port = windowrig::freePort();
    QVERIFY(rig.open({{QStringLiteral("Misc/autoStartCaster"), true},
                      {QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1")},
                      {QStringLiteral("Caster-Client/Port"), QString::number(port)},
                      {QStringLiteral("Caster-Client/0/AutoStart"), true}},
                     false));
    rig.app->start();
    QVERIFY(QTest::qWaitFor([&] { return rig.server()->isCasterListening(0); }, 30000));

    auto *caster = rig.find<QLabel>(QStringLiteral("casterStatus"));
    auto *connections = rig.find<QLabel>(QStringLiteral("clientStatus"));
    auto *first = rig.find<QLabel>(QStringLiteral("lbcasterStatus_1"));
    auto *second = rig.find<QLabel>(QStringLiteral("lbcasterStatus_2"));
    QVERIFY(caster && connections && first && second);

    // A client connects (the caster ends it: it never finishes its request).
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(10000));
    client.write("GET / HTTP/1.0\r\nUser-Agent: NTRIP test\r\n");
    client.flush();
    QVERIFY(QTest::qWaitFor([&] { return rig.server()->clients().entryCount() >= 1; }, 20000));

    // Time passes on the caster's clock at about the pace of its tick (a
    // faster clock would make each tick a catch-up, which skips the labels).
    QElapsedTimer deadline;
    deadline.start();
    auto refreshed = [&] {
        return caster->text().contains(QLatin1String("Listening"))
            && connections->text().contains(QLatin1String("<b>1</b> Connections from StartUp"));
    };
    while (!refreshed() && deadline.elapsed() < 60000) {
        rig.clock.advanceMs(300);
        QTest::qWait(250);
    }
    QVERIFY2(refreshed(), qPrintable(caster->text() + QLatin1Char('\n') + connections->text()));
    // Clients now / connections since the start.
    QVERIFY2(caster->text().contains(QRegularExpression(QStringLiteral("Clients: <b>[01] / 1</b>"))), qPrintable(caster->text()));
    QVERIFY2(first->text().contains(QLatin1String("Listening")) && first->text().contains(QLatin1String("127.0.0.1")),
             qPrintable(first->text()));
    QVERIFY2(second->text().contains(QLatin1String("Offline")), qPrintable(second->text()));
}

void TestStatusDisplays::chartsFollowAServedRover()
{
    const QString data = windowrig::store().dir.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    for (const auto &[name, text] :
         {std::pair{"reservations", "[PushedInReservations]\n0\\mountPt=MP1\n0\\baseNum=000000101\n"
                                    "0\\password=pw1\n0\\oneIp=false\n"},
          std::pair{"NtripUserAccounts.ini", "[UA001001]\norgKey=UA001001\nname=rover\npassword=cnBhc3M=\n"
                                             "disabled=false\nconnectionLimit=8\n"}}) {
        QFile f(data + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) > 0);
    }
    // The reservations store is one per process: when an earlier program
    // here opened it, it reads the file again.
    if (!DataFolder::path().isEmpty())
        ResSettings::instance()->sync();
    WindowRig rig;
    const quint16 port = windowrig::freePort();
    QVERIFY(rig.open({{QStringLiteral("Misc/autoStartCaster"), true},
                      {QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1")},
                      {QStringLiteral("Caster-Client/Port"), QString::number(port)},
                      {QStringLiteral("Caster-Client/0/AutoStart"), true},
                      {QStringLiteral("Pushed/allowPUSHinConnections"), true},
                      {QStringLiteral("IPbanSettings/enableBanLogic"), false}},
                     false));
    rig.app->start();
    QVERIFY(QTest::qWaitFor([&] { return rig.server()->isCasterListening(0); }, 30000));
    auto *first = rig.find<ListenerChart>(QStringLiteral("listenerChart_1"));
    auto *second = rig.find<ListenerChart>(QStringLiteral("listenerChart_2"));
    QVERIFY(first && second);

    QTcpSocket base;
    base.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(base.waitForConnected(10000));
    base.write("SOURCE pw1 /MP1\r\nSource-Agent: NTRIP chart test\r\nSTR: \r\n\r\n");
    QByteArray reply;
    QVERIFY(QTest::qWaitFor([&] { return (reply += base.readAll()).contains("\r\n"); }, 20000));
    QCOMPARE(reply, QByteArray("ICY 200 OK\r\n"));
    const QByteArray chunk(400, 'x');
    base.write(chunk);

    QTcpSocket rover;
    rover.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(rover.waitForConnected(10000));
    rover.write("GET /MP1 HTTP/1.0\r\nUser-Agent: NTRIP chart test\r\nAuthorization: Basic "
                + QByteArray("rover:rpass").toBase64() + "\r\n\r\n");
    QByteArray received;
    const auto fed = [&] {
        for (const ListenerChart::Sample &s : first->samples()) {
            if (s.clients >= 1 && s.sentPerSec > 0)
                return received.size() > 400;
        }
        return false;
    };
    QElapsedTimer deadline;
    deadline.start();
    while (!fed() && deadline.elapsed() < 90000) {
        rig.clock.advanceMs(300);
        base.write(chunk);
        QTest::qWait(250);
        received += rover.readAll();
    }
    QVERIFY2(fed(), qPrintable(QStringLiteral("%1 samples, %2 bytes at the rover").arg(first->samples().size()).arg(received.size())));
    QVERIFY(first->isListening());
    // The second listener is off: its chart has readings, all without traffic.
    QVERIFY(!second->isListening());
    QVERIFY(!second->samples().isEmpty());
    for (const ListenerChart::Sample &s : second->samples())
        QVERIFY(s.sentPerSec == 0 && s.clients == 0);

    // The rate line is drawn in the panel (dark blue pixels in the plot).
    const QImage picture = first->grab().toImage();
    int blue = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            blue += c.blue() > 150 && c.red() < 80 && c.green() < 80;
        }
    }
    QVERIFY2(blue > 20, qPrintable(QString::number(blue)));
}

// A second listener configured but not started says where it will listen,
// not "is Not Set", in its panel's address text.
void TestStatusDisplays::configuredListenerShowsItsAddress()
{
    WindowRig rig;
    QVERIFY(rig.open({{QStringLiteral("Caster-Client/1/PrivateIP"), QStringLiteral("127.0.0.1")},
                      {QStringLiteral("Caster-Client/1/PrivatePort"), QStringLiteral("2999")},
                      {QStringLiteral("Caster-Client/1/Nickname"), QStringLiteral("Second")}},
                     false));
    QVERIFY(!rig.server()->isCasterListening(1));
    QCOMPARE(rig.server()->listeners().listenerAddressText(1), QStringLiteral("127.0.0.1:2999"));
    QCOMPARE(rig.server()->listeners().listenerEntry(1).name, QStringLiteral("Second"));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestStatusDisplays)
#include "tst_statusdisplays.moc"
