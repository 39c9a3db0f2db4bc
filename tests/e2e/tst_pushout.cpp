// Push-outs in the real program, started through the run script: a relayed
// stream (Debian's str2str as the remote caster) is pushed into a second
// copy of the program, NTRIP 1 with its master password and NTRIP 2 into a
// reservation with its user; str2str and curl as clients of the pushed
// names there get the warm-up frames and then exactly the RTKLIB-made file.
// The NTRIP 1 push-out is also a DSRC slot: every datagram its UDP target
// gets decodes to frames RTKLIB accepts. A push-out with a wrong password
// never publishes anything and sends no datagram; one refused by a remote
// caster with an error note shows that note on the console; one back into
// its own caster is never started and listed nowhere. Every wait is bounded.
#include "support/casterrun.h"

#include "streams/j2735uper.h"

#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <cstdlib>
#include <memory>

namespace {

const QString kMaster = QStringLiteral("MasterPW7");

} // namespace

class TestPushOutE2e : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pushedStreamsReachClients();
    void cleanupTestCase();

private:
    void makeInput();
    QList<QByteArray> datagrams(QUdpSocket &s)
    {
        QList<QByteArray> out;
        while (s.hasPendingDatagrams()) {
            QByteArray d(int(s.pendingDatagramSize()), '\0');
            s.readDatagram(d.data(), d.size());
            out << d;
        }
        return out;
    }

    CasterRun m_run;
    // The caster the push-outs send to.
    CasterRun m_target;
    QString m_dir;
    quint16 m_port = 0;
    quint16 m_in = 0, m_remote = 0;
    QByteArray m_file, m_warm;
    std::unique_ptr<Peer> m_remoteCaster;
    QUdpSocket m_rsu, m_badRsu;
    // A remote caster that refuses every source with an error note.
    QTcpServer m_refuser;
};

void TestPushOutE2e::makeInput()
{
    stationStream(&m_warm, &m_file);
}

void TestPushOutE2e::initTestCase()
{
    for (const char *program : {"str2str", "curl"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
    makeInput();
    m_run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    m_dir = m_run.dataDir();
    m_port = m_run.port();
    m_target.prepare();
    QVERIFY(!QTest::currentTestFailed());
    for (const char *name : {"veskNTRIP.ini", "reservations", "NtripUserAccounts.ini"}) {
        m_run.writeFixture(name);
        m_target.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    {
        QSettings target(m_target.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        target.setIniCodec("UTF-8");
        target.setValue(QStringLiteral("Pushed/password"), kMaster);
        target.sync();
        QCOMPARE(target.status(), QSettings::NoError);
    }
    m_in = freePort();
    m_remote = freePort();
    QVERIFY(m_in && m_remote);
    m_remoteCaster.reset(new Peer(QStringLiteral("str2str"), {"-in", QStringLiteral("tcpsvr://:%1").arg(m_in), "-out",
                                                              QStringLiteral("ntripc://:%1/MNT").arg(m_remote)}));
    QVERIFY(m_remoteCaster->started());
    QVERIFY(m_rsu.bind(QHostAddress(QHostAddress::LocalHost), 0));
    QVERIFY(m_badRsu.bind(QHostAddress(QHostAddress::LocalHost), 0));
    QVERIFY(m_refuser.listen(QHostAddress::LocalHost, 0));
    connect(&m_refuser, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_refuser.nextPendingConnection()) {
            s->setParent(this);
            s->write("ICY 401 Unauthorized\r\n\r\nVESK::ERROR No seat for <b>REFUSED</b> here VESK::END\r\n");
        }
    });

    QSettings ini(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.setValue(QStringLiteral("Misc/autoStartRemotes"), true);
    ini.setValue(QStringLiteral("Misc/autoStartPushedOut"), true);
    ini.setValue(QStringLiteral("Misc/autoSaveConsole"), true);
    ini.setValue(QStringLiteral("Pushed/password"), kMaster);
    // The local stream: a relay with an entry of its own (no pending fields).
    ini.setValue(QStringLiteral("Relay/0/mountPtDetail"), QStringLiteral(":[]@127.0.0.1:%1/MNT").arg(m_remote));
    ini.setValue(QStringLiteral("Relay/0/vanityName"), QStringLiteral("SRC"));
    ini.setValue(QStringLiteral("Relay/0/parsing"), true);
    ini.setValue(QStringLiteral("Relay/0/useManCasterEntry"), true);
    ini.setValue(QStringLiteral("Relay/0/manCasterEntry"),
                 QStringLiteral("STR;SRC;Source;RTCM 3.2;1005(1),1006(1);0;GPS;TEST;DEU;52.50;13.40;0;0;sNTRIP;none;B;N;2400;e2e"));
    const struct {
        const char *target;
        bool rev2;
        const char *user;
        QString password;
        quint16 udp;
        quint16 port;
    } outs[] = {
        {"OUT1", false, "", kMaster, m_rsu.localPort(), m_target.port()},
        {"MP2", true, "s2", QStringLiteral("pw2"), 0, m_target.port()},
        {"BADOUT", false, "", QStringLiteral("wrong"), m_badRsu.localPort(), m_target.port()},
        {"REFUSED", false, "", QStringLiteral("any"), 0, m_refuser.serverPort()},
        // Back into its own caster, under a free name, with its password.
        {"SELF", false, "", kMaster, 0, m_port},
    };
    for (int i = 0; i < 5; ++i) {
        const QString g = QStringLiteral("Pushed-Out/%1/").arg(i);
        ini.setValue(g + "sourceMountPt", QStringLiteral("SRC"));
        ini.setValue(g + "targetMountPt", QLatin1String(outs[i].target));
        ini.setValue(g + "host", QStringLiteral("127.0.0.1"));
        ini.setValue(g + "port", outs[i].port);
        ini.setValue(g + "user", QLatin1String(outs[i].user));
        ini.setValue(g + "password", outs[i].password);
        ini.setValue(g + "useRev2", outs[i].rev2);
        if (outs[i].udp) {
            ini.setValue(g + "isDSRCtype", true);
            ini.setValue(g + "udpActive", true);
            ini.setValue(g + "udpList", QStringLiteral("127.0.0.1:%1").arg(outs[i].udp));
        }
    }
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
    m_target.setOwnProcessSpace(true);
    m_target.start();
    QVERIFY(!QTest::currentTestFailed());
    m_run.start();
}

void TestPushOutE2e::pushedStreamsReachClients()
{
    QTcpSocket input;
    input.connectToHost(QHostAddress::LocalHost, m_in);
    QVERIFY(input.waitForConnected(5000));
    auto warmUpUntil = [&](const std::function<bool()> &done, int ms) {
        QElapsedTimer t;
        t.start();
        // Four frames a round: the source's analysis (3000 bytes) ends in
        // seconds, and its parsed messages reach the DSRC output.
        while (!done() && t.elapsed() < ms) {
            input.write(m_warm.repeated(4));
            input.flush();
            QTest::qWait(200);
        }
        return done();
    };
    QVERIFY2(warmUpUntil([&] {
                 const QByteArray table = rev1Table(m_target.port());
                 return listed(rev1Table(m_port), "SRC") && listed(table, "OUT1") && listed(table, "MP2");
             }, 150000),
             (rev1Table(m_port) + rev1Table(m_target.port())).constData());

    std::vector<std::unique_ptr<Peer>> clients;
    for (const char *name : {"OUT1", "MP2"}) {
        clients.emplace_back(new Peer(QStringLiteral("str2str"),
                                      {"-in", QStringLiteral("ntrip://%1@127.0.0.1:%2/%3").arg(kRover).arg(m_target.port()).arg(name)}));
        clients.emplace_back(new Peer(QStringLiteral("curl"), {"-sS", "-N", "-A", "NTRIP test", "-H", "Ntrip-Version: Ntrip/2.0",
                                                               "-u", kRover, m_target.url(QLatin1String(name))}));
    }
    for (auto &c : clients)
        QVERIFY(c->started());
    QVERIFY2(warmUpUntil([&] {
                 for (auto &c : clients) {
                     if (c->out().isEmpty())
                         return false;
                 }
                 return true;
             }, 30000),
             (clients[0]->err() + clients[1]->err() + clients[2]->err()).constData());
    // Each datagram decodes to whole source frames that RTKLIB accepts.
    QList<QByteArray> got;
    if (!warmUpUntil([&] { return !(got += datagrams(m_rsu)).isEmpty(); }, 60000)) {
        // What the program said about its push-outs.
        m_run.terminate();
        QByteArray lines;
        for (const QByteArray &l : allFiles(m_dir).split('\n'))
            if (l.contains("DSRC") || l.contains("OUT1") || l.contains("Analysis") || l.contains("asn") || l.contains("Out"))
                lines += l.left(300) + '\n';
        QFAIL(lines.right(6000).constData());
    }
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    QVERIFY(rtcm && init_rtcm(rtcm));
    for (const QByteArray &d : got) {
        const int at = d.indexOf("Payload=");
        QVERIFY(at > 0 && d.endsWith("\r\n"));
        J2735Uper::Corrections c;
        QCOMPARE(J2735Uper::decode(QByteArray::fromHex(d.mid(at + 8, d.size() - at - 10)), &c), 0);
        QCOMPARE(c.rev, int(J2735Uper::RevRtcm3));
        for (const QByteArray &item : c.items) {
            int last = -2;
            for (char ch : item)
                last = input_rtcm3(rtcm, uint8_t(ch));
            QVERIFY(last >= 0);
        }
    }
    free_rtcm(rtcm);
    std::free(rtcm);

    input.write(m_file);
    input.flush();
    waitFor([&] {
        for (auto &c : clients) {
            if (!c->out().endsWith(m_file))
                return false;
        }
        return true;
    }, 20000);
    for (auto &c : clients) {
        const QByteArray out = c->out();
        QVERIFY2(isWarmUpThenFile(out, m_warm, m_file),
                 qPrintable(QStringLiteral("%1 bytes of %2, error: %3").arg(out.size()).arg(m_file.size())
                                .arg(QString::fromLocal8Bit(c->err()))));
    }
    clients.clear();

    // The wrong password: never listed, no data, no datagram.
    const QByteArray table = rev1Table(m_target.port());
    QVERIFY(!listed(table, "BADOUT"));
    QVERIFY(datagrams(m_badRsu).isEmpty());
    // The push-out into its own caster: listed on neither.
    QVERIFY(!listed(table, "SELF"));
    QVERIFY(!listed(rev1Table(m_port), "SELF"));
}

void TestPushOutE2e::cleanupTestCase()
{
    if (m_run.process().state() != QProcess::NotRunning)
        m_run.terminate();
    if (m_target.process().state() != QProcess::NotRunning)
        m_target.kill();
    if (m_remoteCaster)
        m_remoteCaster->stop();
    // The refusal is on the console, the master password never is.
    const QByteArray console = allFiles(m_dir);
    QVERIFY(console.contains("was refused by"));
    QVERIFY(console.contains("that is this caster"));
    QVERIFY(!console.contains("SOURCE " + kMaster.toLatin1()));
    // The remote caster's note is shown as it stands between its markers.
    QVERIFY(console.contains("The Remote Caster has provided you with these details: <br> No seat for "
                             "&lt;b&gt;REFUSED&lt;/b&gt; here "));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestPushOutE2e)
#include "tst_pushout.moc"
