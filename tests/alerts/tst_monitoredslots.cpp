// Monitored bases of every slot kind, in the program as it is assembled: a
// serial slot on a socat pseudo-terminal, a relay from Debian's str2str, a
// raw TCP slot and a push-out to a remote caster on a local socket. Each is
// healthy while it sends; once its source goes quiet or away, the tracker
// the program installed lists it as off line with its kind and alerts (a
// raw TCP slot only after a whole threshold away). Time runs on a manual
// clock, so no test waits for the one-minute check.
#include "alerts/basetracker.h"
#include "caster/castersettings.h"
#include "caster/castertablemanagement.h"
#include "caster/serialportkey.h"
#include "caster/theserver.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "serial/support/fakereceiver.h"
#include "services/casterapp.h"

#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {
// A remote caster as a push-out meets it: it accepts the push and keeps
// every byte.
class RemoteCaster : public QTcpServer
{
public:
    QByteArray received;
    RemoteCaster()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray bytes = s->readAll();
                    if (received.isEmpty())
                        s->write("ICY 200 OK\r\n");
                    received += bytes;
                });
            }
        });
    }
};
} // namespace

class TestMonitoredSlots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everySlotKindGoesOffline();
    void cleanupTestCase();

private:
    const BaseTracker::StaleBase *stale(const QString &name) const;

    QTemporaryDir m_tmp;
    QString m_dir;
    ManualClock m_clock;
    quint16 m_port = 0, m_in = 0, m_remote = 0, m_raw = 0;
    PtyPair m_pty;
    std::unique_ptr<FakeReceiver> m_receiver;
    QProcess m_relaySource;
    RemoteCaster m_far;
    std::unique_ptr<CasterApp> m_app;
};

void TestMonitoredSlots::initTestCase()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("str2str")).isEmpty());
    QVERIFY(m_tmp.isValid());
    qputenv("HOME", m_tmp.filePath(QStringLiteral("home")).toUtf8());
    Clock::setInstance(&m_clock);
    m_dir = m_tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(m_dir));
    QVERIFY(m_pty.start());
    m_receiver.reset(new FakeReceiver(m_pty.b()));
    QVERIFY(m_receiver->open());
    QVERIFY(m_far.listen(QHostAddress::LocalHost, 0));
    m_port = freePort();
    m_in = freePort();
    m_remote = freePort();
    m_raw = freePort();
    QVERIFY(m_port && m_in && m_remote && m_raw);
    m_relaySource.start(QStringLiteral("str2str"), {"-in", QStringLiteral("tcpsvr://:%1").arg(m_in), "-out",
                                                   QStringLiteral("ntripc://:%1/MNT").arg(m_remote)});
    QVERIFY(m_relaySource.waitForStarted(5000));

    CasterSettings::registerType();
    QSettings ini(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
    ini.setValue(QStringLiteral("Caster-Client/Port"), m_port);
    for (const char *key : {"Misc/autoStartCaster", "Misc/autoStartUARTs", "Misc/autoStartRemotes",
                            "Misc/autoStartPushedOut"})
        ini.setValue(QLatin1String(key), true);
    ini.setValue(QStringLiteral("UART/") + serialPortKey(m_pty.a()), QStringLiteral("115200;8;None;1;None;False;50"));
    CasterSettings serial;
    serial.text1 = m_pty.a();
    serial.text2 = QStringLiteral("WIRED;Town;USA;False;RTCM 3.2;;;;;;;;");
    ini.setValue(QStringLiteral("UART/0/serialSettings"), QVariant::fromValue(serial));
    ini.setValue(QStringLiteral("UART/0/parsing"), false);
    ini.setValue(QStringLiteral("Relay/0/mountPtDetail"), QStringLiteral(":[]@127.0.0.1:%1/MNT").arg(m_remote));
    ini.setValue(QStringLiteral("Relay/0/vanityName"), QStringLiteral("REL"));
    ini.setValue(QStringLiteral("Relay/0/parsing"), false);
    ini.setValue(QStringLiteral("RawTcp/0/name"), QStringLiteral("RAWB"));
    ini.setValue(QStringLiteral("RawTcp/0/port"), m_raw);
    ini.setValue(QStringLiteral("RawTcp/0/parsing"), false);
    ini.setValue(QStringLiteral("RawTcp/0/started"), true);
    ini.setValue(QStringLiteral("Pushed-Out/0/sourceMountPt"), QStringLiteral("WIRED"));
    ini.setValue(QStringLiteral("Pushed-Out/0/targetMountPt"), QStringLiteral("FAR"));
    ini.setValue(QStringLiteral("Pushed-Out/0/host"), QStringLiteral("127.0.0.1"));
    ini.setValue(QStringLiteral("Pushed-Out/0/port"), m_far.serverPort());
    ini.setValue(QStringLiteral("Pushed-Out/0/password"), QStringLiteral("pw"));
    ini.setValue(QStringLiteral("AutoReports/monitoredBases"), QStringLiteral("WIRED,REL,RAWB,FAR"));
    ini.setValue(QStringLiteral("AutoReports/basesTimeOffLine"), 60);
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
}

const BaseTracker::StaleBase *TestMonitoredSlots::stale(const QString &name) const
{
    for (const BaseTracker::StaleBase &e : m_app->baseTracker()->staleBases())
        if (e.mountPt == name)
            return &e;
    return nullptr;
}

void TestMonitoredSlots::everySlotKindGoesOffline()
{
    ShellOptions o;
    o.dataDir = m_dir;
    o.procRoot = m_tmp.filePath(QStringLiteral("proc")); // no other copy runs
    o.headless = true;
    o.clock = &m_clock;
    m_app.reset(new CasterApp(o));
    QVERIFY(m_app->open());
    m_app->start();
    BaseTracker *tracker = m_app->baseTracker();
    QVERIFY(tracker);
    QCOMPARE(tracker->monitored(), QStringList({"WIRED", "REL", "RAWB", "FAR"}));

    QTcpSocket relayInput, rawBase;
    QVERIFY(waitFor([&] {
        if (relayInput.state() != QAbstractSocket::ConnectedState)
            relayInput.connectToHost(QHostAddress::LocalHost, m_in);
        return relayInput.waitForConnected(500);
    }, 20000));
    rawBase.connectToHost(QHostAddress::LocalHost, m_raw);
    QVERIFY(rawBase.waitForConnected(5000));
    const QByteArray chunk(400, 'D');
    auto feed = [&] {
        m_receiver->write(chunk);
        relayInput.write(chunk);
        rawBase.write(chunk);
    };
    CasterTableManagement *table = m_app->server()->casterTable();
    auto published = [&](const char *name) { return table->findMountPt(QLatin1String(name), false) != nullptr; };
    QVERIFY2(waitFor([&] {
        feed();
        QTest::qWait(100);
        return published("WIRED") && published("REL") && published("RAWB") && m_far.received.size() > 2000;
    }, 60000), qPrintable(QStringLiteral("pushed %1 bytes").arg(m_far.received.size())));

    // Half a minute of data later every base flows and none is off line.
    m_clock.advanceMs(31000);
    for (int i = 0; i < 5; ++i) {
        feed();
        QTest::qWait(100);
    }
    tracker->detectOffLineEvents();
    QCOMPARE(tracker->offlineCount(), 0);

    // Every source goes quiet or away.
    m_relaySource.kill();
    QVERIFY(m_relaySource.waitForFinished(5000));
    rawBase.disconnectFromHost();
    QVERIFY(waitFor([&] { return !published("RAWB") && !published("REL"); }, 20000));
    m_clock.advanceMs(61000);
    tracker->detectOffLineEvents();
    const QList<QPair<QString, int>> kinds = {{"WIRED", MountPtType::Serial},
                                              {"REL", MountPtType::Relay},
                                              {"RAWB", MountPtType::RawTcp},
                                              {"FAR", MountPtType::PushOut}};
    for (const auto &k : kinds) {
        const BaseTracker::StaleBase *e = stale(k.first);
        QVERIFY2(e, qPrintable(k.first));
        QCOMPARE(e->type, k.second);
    }
    // Alerted at once, but the raw TCP slot only after a whole threshold away.
    QCOMPARE(stale(QStringLiteral("WIRED"))->emailCnt, 1);
    QCOMPARE(stale(QStringLiteral("REL"))->emailCnt, 1);
    QCOMPARE(stale(QStringLiteral("FAR"))->emailCnt, 1);
    QCOMPARE(stale(QStringLiteral("RAWB"))->emailCnt, 0);
    QVERIFY(tracker->offlineReport().contains(QStringLiteral("<td><b>RAWB</b></td><td>RAW Tcp/IP</td>")));
    m_clock.advanceMs(61000);
    tracker->detectOffLineEvents();
    QCOMPARE(stale(QStringLiteral("RAWB"))->emailCnt, 1);
    // Each alert is in the console.
    int alerts = 0;
    for (const ConsoleEntry &e : m_app->console()->entriesFrom(0))
        if (e.tag == QLatin1String("ARpts") && e.text.contains(QLatin1String("offline report"), Qt::CaseInsensitive))
            ++alerts;
    QCOMPARE(alerts, 4);
    m_app->shutDown();
}

void TestMonitoredSlots::cleanupTestCase()
{
    m_app.reset();
    if (m_relaySource.state() != QProcess::NotRunning) {
        m_relaySource.kill();
        m_relaySource.waitForFinished(5000);
    }
    Clock::setInstance(nullptr); // back to the system clock
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMonitoredSlots)
#include "tst_monitoredslots.moc"
