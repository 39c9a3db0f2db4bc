// Real rovers and a real subscriber: curl and str2str clients of a caster in
// this process send their GGA sentences; the AVL server, handed to the
// connection factory as its AVL sink, passes them to a socat subscriber
// that sent the password.
#include "caster/avl/avlserver.h"
#include "inbound/support/inboundrig.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace inbound;

class TestAvlRovers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void roversReachSubscriber_data();
    void roversReachSubscriber();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestAvlRovers::initTestCase()
{
    setUpProgram(m_home, m_data);
    for (const char *program : {"str2str", "curl", "socat"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
}

void TestAvlRovers::roversReachSubscriber_data()
{
    QTest::addColumn<QString>("peer");
    QTest::newRow("curl") << QStringLiteral("curl");
    QTest::newRow("str2str") << QStringLiteral("str2str");
}

void TestAvlRovers::roversReachSubscriber()
{
    QFETCH(QString, peer);
    Rig rig;
    AvlServer avl(nullptr, &rig.clock);
    avl.setUp(rig.server.data(), &rig.console, false);
    avl.setEnabled(true);
    avl.setOutputFormat(1);
    avl.setAccess(true, QStringLiteral("s3cret"));
    rig.factory.setAvlSink(&avl);
    QVERIFY(rig.start());
    avl.setPort(freePort());
    QVERIFY(avl.startServer());

    QProcess subscriber;
    subscriber.start(QStringLiteral("socat"),
                     {QStringLiteral("-t5"), QStringLiteral("-"), QStringLiteral("TCP:127.0.0.1:%1").arg(avl.serverPort())});
    QVERIFY(subscriber.waitForStarted());
    subscriber.write("password: s3cret\n\n");
    QByteArray got;
    QVERIFY(QTest::qWaitFor(
        [&]() {
            got += subscriber.readAllStandardOutput();
            return got.contains("## \n\r\n\r");
        },
        10000));
    QVERIFY(got.startsWith("200 OK\r\n"));

    QProcess rover;
    if (peer == QLatin1String("curl")) {
        rover.start(QStringLiteral("curl"),
                    {"-sN", "-A", "NTRIP test", "-H", "Ntrip-Version: Ntrip/2.0", "-H",
                     "Ntrip-GGA: $GPGGA,120000.00,4807.0380,N,01131.0000,E,4,10,0.9,545.4,M,46.9,M,1.0,0000*47", "-u",
                     "user:pw", "--max-time", "20", QStringLiteral("http://127.0.0.1:%1/MNT").arg(rig.port()), "-o",
                     "/dev/null"});
    } else {
        // str2str reports its position as GGA once a second.
        rover.start(QStringLiteral("str2str"),
                    {QStringLiteral("-in"), QStringLiteral("ntrip://user:pw@127.0.0.1:%1/MNT").arg(rig.port()),
                     QStringLiteral("-p"), QStringLiteral("-33.5"), QStringLiteral("-70.25"), QStringLiteral("500"),
                     QStringLiteral("-n"), QStringLiteral("1000"), QStringLiteral("-out"),
                     QStringLiteral("file:///dev/null")});
    }
    QVERIFY(rover.waitForStarted());
    const QByteArray expected = peer == QLatin1String("curl") ? QByteArray(",48.117300000,11.516666667,592.300\r\n")
                                                              : QByteArray(",-33.500000000,-70.250000000,");
    const bool arrived = QTest::qWaitFor(
        [&]() {
            got += subscriber.readAllStandardOutput();
            return got.contains(expected);
        },
        20000);
    rover.kill();
    rover.waitForFinished(5000);
    subscriber.kill();
    subscriber.waitForFinished(5000);
    QVERIFY2(arrived, got.constData());
    QVERIFY(got.contains("user:"));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestAvlRovers)
#include "tst_avlrovers.moc"
