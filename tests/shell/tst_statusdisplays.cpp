// The Status tab's labels follow the running caster: the server's tick
// writes the caster label, the connections label and each caster panel's
// label of the real main window once a client has connected.
#include "support/windowrig.h"

#include "caster/clientregistry.h"
#include "caster/theserver.h"

#include <QLabel>
#include <QTcpSocket>

using windowrig::WindowRig;

class TestStatusDisplays : public QObject
{
    Q_OBJECT
private slots:
    void labelsFollowTheCaster();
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
    QVERIFY(QTest::qWaitFor([&] { return rig.server()->clients().clientCount(-1) >= 1; }, 20000));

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

#include "common/testmain.h"
VESK_TEST_MAIN(TestStatusDisplays)
#include "tst_statusdisplays.moc"
