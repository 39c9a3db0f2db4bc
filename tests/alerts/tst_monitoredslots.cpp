// Monitored bases of every kind, in the program as it is assembled, from a
// settings file that lists them the way the README shows (comma-separated,
// no quotes) to the mail a local SMTP server receives: a serial slot on a
// socat pseudo-terminal, a relay from Debian's str2str, a raw TCP slot, a
// push-out to a remote caster on a local socket, and two push-ins sent by
// str2str, one to its reservation and one by the master password. Each is
// healthy while it sends; once its source goes quiet or away, the tracker
// the program installed lists it as off line with its kind, and mails it
// once per outage (a raw TCP slot or a push-in only after a whole threshold
// away). The SMTP server (TLS from the first byte, its certificate from a
// throw-away authority) is down at the first alerts: they fail, and go out
// at the next check once it is up. A relay that comes back is mailed as
// resumed. Time runs on a manual clock, so no test waits for the one-minute
// check.
#include "alerts/basetracker.h"
#include "caster/server/castersettings.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/serial/serialportkey.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "serial/support/fakereceiver.h"
#include "services/casterapp.h"
#include "mail/support/localsmtp.h"
#include "mail/support/testcerts.h"
#include "support/reportconsole.h"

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
    bool startSmtp();
    void startPushIn(QProcess &p, quint16 in, const QString &password, const QString &mount);

    QTemporaryDir m_tmp;
    QString m_dir;
    ManualClock m_clock;
    quint16 m_port = 0, m_in = 0, m_remote = 0, m_raw = 0;
    PtyPair m_pty;
    std::unique_ptr<FakeReceiver> m_receiver;
    QProcess m_relaySource;
    QProcess m_pushRes, m_pushMaster;
    quint16 m_resIn = 0, m_masterIn = 0, m_smtpPort = 0;
    TestCerts m_certs;
    QProcess m_smtpd;
    QString m_mails;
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
    QVERIFY(m_relaySource.waitForStarted());
    m_resIn = freePort();
    m_masterIn = freePort();
    m_smtpPort = freePort(); // nobody listens there yet
    QVERIFY(m_resIn && m_masterIn && m_smtpPort);
    QVERIFY2(m_certs.make(), qPrintable(m_certs.error()));
    m_certs.trustOnly(); // the program trusts the throw-away authority only
    m_mails = m_tmp.filePath(QStringLiteral("mails"));
    QVERIFY(QDir().mkpath(m_mails));
    writeFile(m_dir + QStringLiteral("/reservations"),
              "[PushedInReservations]\n0\\mountPt=RESB\n0\\baseNum=000000101\n0\\password=res-pw\n"
              "0\\oneIp=false\n0\\contact=Res Owner <owner@example.org>\n");

    CasterSettings::registerType();
    QSettings ini(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    writeSmtpSettings(ini, m_port, m_smtpPort);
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
    ini.setValue(QStringLiteral("Pushed/allowPUSHinConnections"), true);
    ini.setValue(QStringLiteral("Pushed/password"), QStringLiteral("master-pw"));
    ini.setValue(QStringLiteral("IPbanSettings/enableBanLogic"), false);
    ini.setValue(QStringLiteral("Email_Service/defaultCCAddr"), QStringLiteral("admin@example.org"));
    ini.setValue(QStringLiteral("Misc/operatorEmail"), QStringLiteral("op@example.org"));
    ini.setValue(QStringLiteral("AutoReports/basesTimeOffLine"), 60);
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
    // As the README shows it: names separated by commas, without quotes.
    QByteArray text = readAll(m_dir + QStringLiteral("/veskNTRIP.ini"));
    text.replace("[AutoReports]\n", "[AutoReports]\nmonitoredBases=WIRED,REL,RAWB,FAR,RESB,MASTER\n");
    writeFile(m_dir + QStringLiteral("/veskNTRIP.ini"), text);
    QSettings check(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    QCOMPARE(check.value(QStringLiteral("AutoReports/monitoredBases")).type(), QVariant::StringList);
}

bool TestMonitoredSlots::startSmtp()
{
    // The caster names this port from its start, before the server runs.
    return startLocalSmtpd(m_smtpd, m_certs.path(QStringLiteral("leaf.crt")), m_certs.path(QStringLiteral("leaf.key")),
                           m_mails, m_smtpPort)
        != 0;
}

void TestMonitoredSlots::startPushIn(QProcess &p, quint16 in, const QString &password, const QString &mount)
{
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("str2str"), {QStringLiteral("-in"), QStringLiteral("tcpsvr://:%1").arg(in), QStringLiteral("-out"),
                                        QStringLiteral("ntrips://:%1@127.0.0.1:%2/%3").arg(password).arg(m_port).arg(mount)});
    QVERIFY(p.waitForStarted());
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
    m_app.reset(new CasterApp(headlessOptions(m_dir, &m_clock)));
    QVERIFY(m_app->open());
    m_clock.advanceMs(10000); // past the caster's first 10 s, when no relay tries
    m_app->start();
    BaseTracker *tracker = m_app->baseTracker();
    QVERIFY(tracker);
    QCOMPARE(tracker->monitored(), QStringList({"WIRED", "REL", "RAWB", "FAR", "RESB", "MASTER"}));
    startPushIn(m_pushRes, m_resIn, QStringLiteral("res-pw"), QStringLiteral("RESB"));
    startPushIn(m_pushMaster, m_masterIn, QStringLiteral("master-pw"), QStringLiteral("MASTER"));

    QTcpSocket relayInput, rawBase, resInput, masterInput;
    auto connectTo = [](QTcpSocket &s, quint16 port) {
        return waitFor([&] {
            if (s.state() != QAbstractSocket::ConnectedState)
                s.connectToHost(QHostAddress::LocalHost, port);
            return s.waitForConnected(500);
        }, 20000);
    };
    QVERIFY(connectTo(relayInput, m_in));
    QVERIFY(connectTo(resInput, m_resIn));
    QVERIFY(connectTo(masterInput, m_masterIn));
    rawBase.connectToHost(QHostAddress::LocalHost, m_raw);
    QVERIFY(rawBase.waitForConnected(5000));
    const QByteArray chunk(400, 'D');
    auto feed = [&] {
        m_receiver->write(chunk);
        for (QTcpSocket *s : {&relayInput, &rawBase, &resInput, &masterInput})
            if (s->state() == QAbstractSocket::ConnectedState)
                s->write(chunk);
    };
    CasterTableManagement *table = m_app->server()->casterTable();
    auto published = [&](const char *name) { return table->findMountPt(QLatin1String(name), false) != nullptr; };
    QVERIFY2(waitFor([&] {
        feed();
        QTest::qWait(100);
        return published("WIRED") && published("REL") && published("RAWB") && published("RESB")
            && published("MASTER") && m_far.received.size() > 2000;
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
    for (QProcess *p : {&m_relaySource, &m_pushRes, &m_pushMaster}) {
        p->kill();
        QVERIFY(p->waitForFinished(5000));
    }
    const QDateTime relayDown = m_clock.nowUtc();
    rawBase.disconnectFromHost();
    QVERIFY(waitFor([&] { return !published("RAWB") && !published("REL") && !published("RESB") && !published("MASTER"); },
                    30000));
    m_clock.advanceMs(61000);
    tracker->detectOffLineEvents();
    const QList<QPair<QString, int>> kinds = {{"WIRED", MountPtType::Serial}, {"REL", MountPtType::Relay},
                                              {"RAWB", MountPtType::RawTcp},  {"FAR", MountPtType::PushOut},
                                              {"RESB", MountPtType::PushIn},  {"MASTER", MountPtType::PushIn}};
    for (const auto &k : kinds) {
        const BaseTracker::StaleBase *e = stale(k.first);
        QVERIFY2(e, qPrintable(k.first));
        QCOMPARE(e->type, k.second);
    }
    QVERIFY(tracker->offlineReport().contains(QStringLiteral("<td><b>RAWB</b></td><td>RAW Tcp/IP</td>")));
    // The first alerts are queued, not sent: the SMTP server is down, so
    // they fail, and the bases stay due.
    QVERIFY2(waitFor([&] { return reportConsoleText(*m_app).count(QStringLiteral("eMail Failed!")) >= 3; }, 60000),
             qPrintable(reportConsoleText(*m_app)));
    const QString first = reportConsoleText(*m_app);
    QCOMPARE(first.count(QStringLiteral("was queued for")), 3);
    QCOMPARE(first.count(QStringLiteral("eMail Failed!")), 3);
    QVERIFY2(!first.contains(QStringLiteral("</b> was sent to")), qPrintable(first));
    QVERIFY(receivedMails(m_mails).isEmpty());

    // The server is up at the next check: every base is mailed, the
    // failed ones again and the others a whole threshold after they went.
    QVERIFY(startSmtp());
    m_clock.advanceMs(61000);
    tracker->detectOffLineEvents();
    QVERIFY2(waitFor([&] { return receivedMails(m_mails).size() >= 6; }, 60000), qPrintable(reportConsoleText(*m_app)));
    QMap<QString, QStringList> to;
    for (const ReceivedMail &m : receivedMails(m_mails))
        for (const auto &k : kinds)
            if (m.subject.contains(QStringLiteral("'%1' is offline").arg(k.first)))
                to[k.first] += m.to;
    for (const auto &k : kinds) {
        QVERIFY2(to.contains(k.first), qPrintable(QStringList(to.keys()).join(',')));
        QCOMPARE(stale(k.first)->emailCnt, 1);
    }
    // The reservation's owner hears of its base, with the copy to the admin;
    // the operator of the others.
    QVERIFY2(to.value("RESB").contains("owner@example.org") && to.value("RESB").contains("admin@example.org"),
             qPrintable(to.value("RESB").join(',')));
    for (const char *name : {"WIRED", "REL", "RAWB", "FAR", "MASTER"})
        QVERIFY2(to.value(name).contains("op@example.org"), name);
    QVERIFY2(waitFor([&] { return reportConsoleText(*m_app).count(QStringLiteral("</b> was sent to")) >= 6; }, 30000),
             qPrintable(reportConsoleText(*m_app)));

    // Still off line a minute later: no second mail for the same outage.
    const int queued = reportConsoleText(*m_app).count(QStringLiteral("queued for"));
    m_clock.advanceMs(61000);
    tracker->detectOffLineEvents();
    QCOMPARE(reportConsoleText(*m_app).count(QStringLiteral("queued for")), queued);

    // The relay's remote comes back: two healthy checks, and the operator
    // hears that it resumed.
    m_relaySource.start(QStringLiteral("str2str"), {"-in", QStringLiteral("tcpsvr://:%1").arg(m_in), "-out",
                                                   QStringLiteral("ntripc://:%1/MNT").arg(m_remote)});
    QVERIFY(m_relaySource.waitForStarted());
    relayInput.abort();
    QVERIFY(connectTo(relayInput, m_in));
    QVERIFY2(waitFor([&] {
        m_clock.advanceMs(5000);
        feed();
        QTest::qWait(100);
        return published("REL");
    }, 90000), "the relay never came back");
    const qint64 outageSecs = relayDown.secsTo(m_clock.nowUtc());
    // Healthy checks (the first marks it PENDING, the next drops it) once
    // its data has flowed for half a minute.
    bool pendingSeen = false;
    QVERIFY2(waitFor([&] {
        m_clock.advanceMs(11000);
        for (int i = 0; i < 3; ++i) {
            feed();
            QTest::qWait(100);
        }
        tracker->detectOffLineEvents();
        pendingSeen = pendingSeen || (stale(QStringLiteral("REL")) && stale(QStringLiteral("REL"))->pending);
        return !stale(QStringLiteral("REL"));
    }, 60000), qPrintable(tracker->offlineReport()));
    QVERIFY(pendingSeen);
    QString notice;
    QVERIFY2(waitFor([&] {
        for (const ReceivedMail &m : receivedMails(m_mails))
            if (m.subject.contains(QStringLiteral("'REL' has resumed sending")) && m.to.contains("op@example.org"))
                notice = m.text;
        return !notice.isEmpty();
    }, 30000), qPrintable(reportConsoleText(*m_app)));
    // The notice gives the outage from the loss of the remote to the return
    // of its data (the clock walked 5 s at a time while it came back), not
    // up to the second healthy check.
    const QRegularExpressionMatch lasted =
        QRegularExpression(QStringLiteral("The outage lasted for about: <b>(\\d+):(\\d\\d) MIN:SEC</b>")).match(notice);
    QVERIFY2(lasted.hasMatch(), qPrintable(notice));
    const qint64 shownSecs = lasted.captured(1).toLongLong() * 60 + lasted.captured(2).toLongLong();
    QVERIFY2(qAbs(shownSecs - outageSecs) <= 6, qPrintable(QStringLiteral("%1 s shown for %2 s").arg(shownSecs).arg(outageSecs)));
    m_app->shutDown();
}

void TestMonitoredSlots::cleanupTestCase()
{
    m_app.reset();
    for (QProcess *p : {&m_relaySource, &m_pushRes, &m_pushMaster}) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    stopLocalSmtpd(m_smtpd);
    Clock::setInstance(nullptr); // back to the system clock
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMonitoredSlots)
#include "tst_monitoredslots.moc"
