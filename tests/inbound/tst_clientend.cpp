// The end of inbound connections over real sockets on 127.0.0.1, on the
// injected clock: the verdict the IP lists receive for silent peers, table
// requests, short and normal rovers; the one release of a counted account;
// the "# C:" record, one end record a session; the cause a refused rover's
// end line names; the MAC of a silent peer from an address table file;
// no secret in what is logged; and a streaming rover whose Qt socket was let
// go still ends as any other.
#include "support/inboundrig.h"

#include "accounts/accountmailer.h"
#include "caster/connection/connectionalerts.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/upkeep/connectionslog.h"
#include "foundation/timetexts.h"

#include <QDirIterator>

using namespace inbound;

namespace {

struct EndGuard : Guard
{
    struct End
    {
        bool bad = false;
        QString analysis;
        qint64 elapsedMs = 0;
    };
    QList<End> ends;
    bool shortChecks = false;
    bool countRequests = false;
    bool addDisconnect(const MountPt *, const QString &, const QString &analysis, bool, bool bad, int, qint64 elapsedMs,
                       int *entryIndex) override
    {
        ends.append({bad, analysis, elapsedMs});
        *entryIndex = 0;
        return false;
    }
    bool doShortChecks() const override { return shortChecks; }
    bool countCasterRequests() const override { return countRequests; }
};

QByteArray readLogs(TheServer *server, const QString &folder)
{
    server->connectionsLog()->flush();
    QByteArray all;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

struct Mailer : AccountMailer
{
    QStringList subjects, bodies;
    bool sendMail(const QString &, const QString &, const QString &subject, const QString &body, bool, bool) override
    {
        subjects << subject;
        bodies << body;
        return true;
    }
};

} // namespace

class TestClientEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        setUpProgram(m_home, m_data);
        QVERIFY(QDir().mkpath(m_data.path() + QStringLiteral("/VESKlogs")));
    }
    void init()
    {
        // Every case starts with an empty weekly log.
        QDir logs(m_data.path() + QStringLiteral("/VESKlogs"));
        for (const QString &f : logs.entryList(QDir::Files))
            logs.remove(f);
    }

    void verdicts_data();
    void verdicts();
    void uncountedEndIsNotCalledBad();
    void pushInEnds_data();
    void pushInEnds();
    void registeredRoverReleasesOnce();
    void recordIsExact_data();
    void recordIsExact();
    void silentPeerMacFromAddressTable();
    void refusalEndNamesItsCause_data();
    void refusalEndNamesItsCause();
    void tableRequestEndNamesNoMountPoint();
    void badEndAlertsOnceListenerSettled();
    void streamingRoverLetsItsSocketGo();
    void silentPeerIsSweptWithoutSocket();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestClientEnd::verdicts_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<qint64>("openMs");
    QTest::addColumn<bool>("shortChecks");
    QTest::addColumn<bool>("countRequests");
    QTest::addColumn<bool>("bad");
    QTest::addColumn<QString>("analysis");
    QTest::addColumn<QString>("state");
    const QByteArray rover = "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic "
        + Rig::basic("user", "pw") + "\r\n\r\n";
    const QByteArray table = "GET / HTTP/1.0\r\nUser-Agent: NTRIP test\r\n\r\n";
    QTest::newRow("silent for 5 s") << QByteArray() << qint64(5000) << false << false << true
                                    << "never sent ANY data (including NTRIP setup)" << "Disconnected";
    QTest::newRow("silent for 1 s") << QByteArray() << qint64(1000) << false << false << true
                                    << "No agent found" << "Disconnected";
    QTest::newRow("table request") << table << qint64(1000) << false << false << false << "" << "TableReturned";
    QTest::newRow("table request, counted") << table << qint64(1000) << false << true << true << "" << "TableReturned";
    QTest::newRow("rover for 5 s") << rover << qint64(5000) << false << false << true
                                   << "disconnected (very <b>short</b> time)" << "Disconnected";
    QTest::newRow("rover for 20 s") << rover << qint64(20000) << false << false << false << "" << "Disconnected";
    QTest::newRow("rover for 20 s, short checks") << rover << qint64(20000) << true << false << true
                                                  << "disconnected (connection <b>shorter</b> than normal)"
                                                  << "Disconnected";
    QTest::newRow("rover for 40 s, short checks") << rover << qint64(40000) << true << false << false << ""
                                                  << "Disconnected";
}

void TestClientEnd::verdicts()
{
    QFETCH(QByteArray, request);
    QFETCH(qint64, openMs);
    QFETCH(bool, shortChecks);
    QFETCH(bool, countRequests);
    QFETCH(bool, bad);
    QFETCH(QString, analysis);
    QFETCH(QString, state);
    EndGuard guard; // outlives the rig's connections
    Rig rig;
    guard.shortChecks = shortChecks;
    guard.countRequests = countRequests;
    rig.factory.setIpGuard(&guard);
    rig.server->setDataFilePath(m_data.path() + QLatin1Char('/'));
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    if (!request.isEmpty())
        QVERIFY(!Rig::exchange(s, request, 1).isEmpty());
    rig.clock.advanceMs(openMs);
    s->disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&]() { return !guard.ends.isEmpty(); }, 3000));
    QCOMPARE(guard.ends.size(), 1);
    QCOMPARE(guard.ends.first().bad, bad);
    // The caster closes a table request itself, right after the table.
    QCOMPARE(guard.ends.first().elapsedMs, request.startsWith("GET / ") ? 0 : openMs);
    if (!analysis.isEmpty())
        QVERIFY2(guard.ends.first().analysis.contains(analysis), qPrintable(guard.ends.first().analysis));
    if (request.isEmpty())
        QVERIFY(guard.connects.contains(QString())); // a silent peer is still registered
    const QByteArray log = readLogs(rig.server.data(), m_data.path() + QStringLiteral("/VESKlogs"));
    // One end record; an accepted rover also has its record of acceptance.
    QCOMPARE(log.count("# C:") - log.count(",Connecting,"), 1);
    QVERIFY2(log.contains("," + state.toLatin1() + ",2024-03-05,"), log.constData());
    // No secret in the record, the analysis or the console.
    QVERIFY(!log.contains(Rig::basic("user", "pw")));
    QVERIFY(!rig.transcript().contains(QString::fromLatin1(Rig::basic("user", "pw"))));
}

// A rover turned away while the caster starts counts toward no ban, and
// the console does not call its end a bad connection either.
void TestClientEnd::uncountedEndIsNotCalledBad()
{
    EndGuard guard;
    guard.shortChecks = true;
    Rig rig;
    rig.factory.setIpGuard(&guard);
    rig.server->setDataFilePath(m_data.path() + QLatin1Char('/'));
    QVERIFY(rig.start(0, false));
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray rover = "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic "
        + Rig::basic("user", "pw") + "\r\n\r\n";
    QPointer<aClient> c = rig.lastClient();
    QVERIFY(Rig::exchange(s, rover, -1).startsWith("HTTP/1.1 406"));
    QVERIFY(QTest::qWaitFor([&]() { return !c || c->isEndReported(); }, 3000));
    QVERIFY(guard.ends.isEmpty());
    QVERIFY2(!rig.transcript().contains(QStringLiteral("marked as bad connection")), qPrintable(rig.transcript()));
}

void TestClientEnd::pushInEnds_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<qint64>("openMs");
    QTest::addColumn<bool>("shortChecks");
    QTest::addColumn<bool>("bad");
    QTest::addColumn<QString>("analysis");
    QTest::newRow("no data after the reply") << 0 << qint64(60000) << false << true
                                             << "never sent ANY data AFTER the NTRIP setup string";
    QTest::newRow("4 KB in 40 s, short checks") << 4096 << qint64(40000) << true << true
                                                << "Did not sent enough data for long enough";
    QTest::newRow("6 KB in 20 s, short checks") << 6144 << qint64(20000) << true << true
                                                << "Did not sent enough data for long enough";
    QTest::newRow("6 KB in 40 s, short checks") << 6144 << qint64(40000) << true << false << "";
}

void TestClientEnd::pushInEnds()
{
    QFETCH(int, bytes);
    QFETCH(qint64, openMs);
    QFETCH(bool, shortChecks);
    QFETCH(bool, bad);
    QFETCH(QString, analysis);
    EndGuard guard; // outlives the rig's connections
    Rig rig(true);
    guard.shortChecks = shortChecks;
    rig.factory.setIpGuard(&guard);
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray header = "SOURCE PW /PUSH1\r\nSource-Agent: NTRIP test\r\nSTR: \r\n\r\n";
    QCOMPARE(Rig::exchange(s, header, 12), QByteArray("ICY 200 OK\r\n"));
    QVERIFY(rig.table->findMountPt(QStringLiteral("PUSH1"), false));
    aClient *c = rig.lastClient();
    if (bytes > 0) {
        s->write(QByteArray(bytes - header.size(), 'r'));
        s->flush();
        QVERIFY(QTest::qWaitFor([&]() { return c->bytesIn() >= bytes; }, 3000));
    }
    // The pushing connection is the stream's PUSH-In user, with what it sent.
    const QString line = c->statusTexts().streamUserLine(c->pushInData()->mountPt(), false);
    QVERIFY2(line.startsWith(QStringLiteral("<font color=orange><b>PUSH-In</b></font>:")), qPrintable(line));
    QVERIFY(line.contains(QStringLiteral("have Sent:")));
    rig.clock.advanceMs(openMs);
    s->disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&]() { return !guard.ends.isEmpty(); }, 3000));
    QCOMPARE(guard.ends.first().bad, bad);
    if (!analysis.isEmpty())
        QVERIFY2(guard.ends.first().analysis.contains(analysis), qPrintable(guard.ends.first().analysis));
    // The stream is gone from the caster table.
    QVERIFY(!rig.table->findMountPt(QStringLiteral("PUSH1"), false));
    QVERIFY(rig.transcript().contains(QStringLiteral("<font color=blue><b>NTRIP PUSH-In Server </b></font> [#")));
}

void TestClientEnd::registeredRoverReleasesOnce()
{
    EndGuard guard; // outlives the rig's connections
    Rig rig;
    rig.factory.setIpGuard(&guard);
    rig.server->setDataFilePath(m_data.path() + QLatin1Char('/'));
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QCOMPARE(Rig::exchange(s,
                           "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic " + Rig::basic("user", "pw")
                               + "\r\n\r\n",
                           12),
             QByteArray("ICY 200 OK\r\n"));
    const int at = rig.store->findUserIndex(QStringLiteral("user"));
    QCOMPARE(rig.store->activeCountAt(at), 1);
    QPointer<aClient> c = rig.lastClient();
    rig.clock.advanceMs(60000);
    s->disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&]() { return !guard.ends.isEmpty(); }, 3000));
    QCOMPARE(rig.store->activeCountAt(at), 0);
    QVERIFY(c && c->isAccountReleased());
    // The server's removal releases again; that changes nothing and is no error.
    delete c.data();
    QCOMPARE(rig.store->activeCountAt(at), 0);
    const QByteArray log = readLogs(rig.server.data(), m_data.path() + QStringLiteral("/VESKlogs"));
    QVERIFY(!log.contains("Odd Minor Error"));
    QVERIFY(!rig.transcript().contains(QStringLiteral("Odd Minor Error")));
    QVERIFY(!guard.ends.first().bad);
    QVERIFY(rig.transcript().contains(QStringLiteral("Client <font color=blue><b>'user' #")));
}

void TestClientEnd::recordIsExact_data()
{
    QTest::addColumn<bool>("atStop");
    QTest::addColumn<bool>("countsAfterEnd");
    QTest::newRow("the rover hangs up") << false << false;
    // The five-minute counts block comes while the ended rover still waits
    // in the list for the sweep: its end record stays the only one.
    QTest::newRow("counts block right after the end") << false << true;
    // The stop closes the rover: its end record tells what it carried, once;
    // the stop's counts block then lists only who is still connected.
    QTest::newRow("the stop closes it") << true << false;
}

void TestClientEnd::recordIsExact()
{
    QFETCH(bool, atStop);
    QFETCH(bool, countsAfterEnd);
    EndGuard guard; // outlives the rig's connections
    Rig rig;
    rig.factory.setIpGuard(&guard);
    rig.server->setDataFilePath(m_data.path() + QLatin1Char('/'));
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray request = "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP RTKLIB/2.4.3 extra long agent text\r\n"
                               "Authorization: Basic "
        + Rig::basic("user", "pw") + "\r\n\r\n";
    QCOMPARE(Rig::exchange(s, request, 12), QByteArray("ICY 200 OK\r\n"));
    aClient *c = rig.lastClient();
    const QString slot = c->mountPt().slotLabel();
    const int port = c->mountPt().port();
    rig.clock.advanceMs(65000);
    if (atStop) {
        rig.server->setQuitting(true);
        rig.server->clients().CloseAllClients(nullptr, -1);
        rig.server->weeklyLog().writeCountsBlock(rig.server->connectionsLog());
    } else {
        s->disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&]() { return !guard.ends.isEmpty(); }, 3000));
        if (countsAfterEnd) {
            QCOMPARE(rig.server->clients().list().size(), 1);
            rig.server->weeklyLog().writeCountsBlock(rig.server->connectionsLog());
        }
    }
    const QByteArray expected = QStringLiteral("# C:%1,user - N RTKLIB/2.4.3 extra long,Disconnected,2024-03-05,"
                                               "14:05:15.000,MNT,127.000.000.001:%2,12/%3,%4,0, 0.00000000, 0.00000000\r\n")
                                    .arg(slot)
                                    .arg(port)
                                    .arg(request.size())
                                    .arg(durationText(65000, false, true))
                                    .toLatin1();
    const QByteArray written = readLogs(rig.server.data(), m_data.path() + QStringLiteral("/VESKlogs"));
    rig.server->setQuitting(false);
    // The record of the rover's acceptance comes first.
    const int connecting = written.indexOf(",Connecting,");
    QVERIFY2(written.startsWith("# C:" + slot.toLatin1() + ",") && connecting > 0, written.constData());
    const QByteArray log = written.mid(written.indexOf("\r\n", connecting) + 2);
    if (!atStop && !countsAfterEnd) {
        QCOMPARE(log, expected);
        return;
    }
    QVERIFY2(log.startsWith(expected), log.constData());
    QCOMPARE(log.count("# C:" + slot.toLatin1() + ','), 1);
    QVERIFY2(log.contains(atStop ? "# C:Counts,0," : "# C:Counts,1,"), log.constData());
}

void TestClientEnd::silentPeerMacFromAddressTable()
{
    QTemporaryDir dir;
    const QString arp = dir.filePath(QStringLiteral("arp"));
    QFile f(arp);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("IP address       HW type     Flags       HW address            Mask     Device\n"
            "127.0.0.1        0x1         0x2         aa:bb:cc:dd:ee:0f     *        lo\n");
    f.close();
    EndGuard guard; // outlives the rig's connections
    Rig rig;
    rig.factory.setIpGuard(&guard);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    rig.server->setArpTablePath(arp);
    rig.clock.advanceMs(5000);
    s->disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&]() { return !guard.ends.isEmpty(); }, 3000));
    // Read from the table file, by the address the record keeps padded.
    QVERIFY2(rig.transcript().contains(QStringLiteral("Device at <b>127.000.000.001</b> made an unsecured TCP/IP "
                                                      "connection on <b>")),
             qPrintable(rig.transcript()));
    QVERIFY(rig.transcript().contains(QStringLiteral("never sent <b>any</b> data. [MAC: <b>AA:BB:CC:DD:EE:0F</b>]")));
}

// Once a writer thread owns a streaming rover's output, the connection lets
// its Qt socket object go and keeps only the descriptor: the stream and the
// rover's positions still flow, its report line still names its address and
// the bytes it was sent, and its end is judged and recorded as any other;
// once its end is reported it is released at once, without the sweep.
void TestClientEnd::streamingRoverLetsItsSocketGo()
{
    AppSettings::instance()->setMisc(QStringLiteral("fanOutWriters"), 2);
    EndGuard guard; // outlives the rig's connections
    Rig rig;
    rig.factory.setIpGuard(&guard);
    rig.server->setDataFilePath(m_data.path() + QLatin1Char('/'));
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray request =
        "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic " + Rig::basic("user", "pw") + "\r\n\r\n";
    QCOMPARE(Rig::exchange(s, request, 12), QByteArray("ICY 200 OK\r\n"));
    QPointer<aClient> c = rig.lastClient();
    QVERIFY(c);
    QVERIFY(QTest::qWaitFor([&]() { return c && c->isSocketReleased(); }, 3000));
    QVERIFY(!c->socket());
    QVERIFY(c->findChildren<QTcpSocket *>().isEmpty());

    const QByteArray chunk("\xD3\x00\x01\xAA\x00\x00\x00", 7);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(rig.server->clients().fanOutData(chunk, &rig.stream), 1);
        QCOMPARE(Rig::exchange(s, QByteArray(), chunk.size()), chunk);
    }
    const QString gga = QStringLiteral("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
    s->write(gga.toLatin1() + "\r\n");
    QVERIFY(QTest::qWaitFor([&]() { return c->nmeaCount() == 1; }, 3000));
    QCOMPARE(c->tracking().getLastGGA(), gga);

    const QString line = c->statusTexts().connectionText(true, QString(), false, true);
    QVERIFY2(line.contains(QStringLiteral("</b></font>' &nbsp; 127.0.0.1 VESK sent: ")), qPrintable(line));
    QVERIFY(c->bytesOut() >= 12 + 2 * chunk.size());
    QVERIFY2(line.contains(QStringLiteral("VESK sent: %1").arg(bytesText(quint64(c->bytesOut())))), qPrintable(line));

    rig.clock.advanceMs(20000);
    // No sweep runs from here on: the connection that ended must go by itself.
    rig.server->scheduler().stop();
    s->disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&]() { return !guard.ends.isEmpty(); }, 3000));
    QVERIFY(QTest::qWaitFor([&]() { return !c; }, 3000));
    QCOMPARE(rig.server->clients().entryCount(), 0);
    QCOMPARE(guard.ends.size(), 1);
    QVERIFY2(!guard.ends.first().bad, qPrintable(guard.ends.first().analysis));
    QCOMPARE(guard.ends.first().elapsedMs, qint64(20000));
    QVERIFY2(rig.transcript().contains(QStringLiteral("The remote host closed the connection")), qPrintable(rig.transcript()));
    const QByteArray log = readLogs(rig.server.data(), m_data.path() + QStringLiteral("/VESKlogs"));
    QVERIFY2(log.count("# C:") >= 1 && log.contains(",Disconnected,2024-03-05,"), log.constData());
    AppSettings::instance()->setMisc(QStringLiteral("fanOutWriters"), 0);
}

// A peer that connects and never speaks holds no Qt socket: the sweep still
// ends it after ten seconds, closes its descriptor and reports its end.
void TestClientEnd::silentPeerIsSweptWithoutSocket()
{
    EndGuard guard; // outlives the rig's connections
    Rig rig;
    rig.factory.setIpGuard(&guard);
    rig.server->setDataFilePath(m_data.path() + QLatin1Char('/'));
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QPointer<aClient> c = rig.lastClient();
    QVERIFY(c && c->isAwaitingFirstBytes() && !c->socket());
    QCOMPARE(c->peerAddressText(), QStringLiteral("127.0.0.1"));
    rig.clock.advanceMs(11000);
    rig.server->scheduler().manageDeadClients();
    // The peer sees the end.
    QVERIFY(QTest::qWaitFor([&]() { return s->state() == QAbstractSocket::UnconnectedState; }, 3000));
    QVERIFY(QTest::qWaitFor([&]() { return !c; }, 3000));
    QCOMPARE(guard.ends.size(), 1);
    QVERIFY(guard.ends.first().bad);
    QCOMPARE(guard.ends.first().elapsedMs, qint64(11000));
    QVERIFY2(guard.ends.first().analysis.contains(QStringLiteral("never sent ANY data")), qPrintable(guard.ends.first().analysis));
    QCOMPARE(rig.server->clients().entryCount(), 0);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestClientEnd)

// On a closed caster the end line of a refused rover says why: the
// credentials, or a full account whose credentials were good.
void TestClientEnd::refusalEndNamesItsCause_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("cause");
    QTest::newRow("wrong password") << "user" << "nope" << "using <b>bad credentials</b>";
    QTest::newRow("unknown user") << "nobody" << "pw" << "using <b>bad credentials</b>";
    QTest::newRow("account full") << "user" << "pw" << "<b> - but too many connection for account</b>";
    // Good credentials that a rule of the account turns away are no bad ones.
    QTest::newRow("base list") << "fenced" << "pwf" << "refused by its account's <b>base list</b>";
    QTest::newRow("disabled") << "off" << "pwo" << "its account is <b>disabled</b>";
}

void TestClientEnd::refusalEndNamesItsCause()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, cause);
    EndGuard guard; // outlives the rig's connections
    Rig rig;
    rig.factory.setIpGuard(&guard);
    rig.store->getUserAt(rig.store->findUserIndexByLabel(QStringLiteral("user")))->connectionLimit = 1;
    rig.addAccount(QStringLiteral("fenced"), QStringLiteral("pwf"), 3)->byBase = {3, QStringLiteral("ELSE"), {}, {}};
    rig.addAccount(QStringLiteral("off"), QStringLiteral("pwo"), 3)->disabled = true;
    QVERIFY(rig.start());
    // The account's one connection is taken.
    QTcpSocket *first = rig.connect();
    QVERIFY(first);
    QCOMPARE(Rig::exchange(first, getRequest("MNT", authHeader(QStringLiteral("user"), QStringLiteral("pw"))), 12),
             QByteArray("ICY 200 OK\r\n"));
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray reply = Rig::exchange(s, getRequest("MNT", authHeader(user, password)));
    QVERIFY2(reply.startsWith("SOURCETABLE 200 OK"), reply.constData());
    QVERIFY(QTest::qWaitFor([&]() { return !guard.ends.isEmpty(); }, 3000));
    const QString end = QStringLiteral("Disconnect (tried to mount <b>MNT</b>, ") + cause + QLatin1Char(')');
    QVERIFY2(rig.transcript().contains(end), qPrintable(rig.transcript().right(1500)));
}

// "GET /" asks for the sourcetable: its end line says so, with or without
// credentials, and names no empty mount point.
void TestClientEnd::tableRequestEndNamesNoMountPoint()
{
    for (const QByteArray &credentials : {QByteArray(), authHeader(QStringLiteral("user"), QStringLiteral("pw"))}) {
        EndGuard guard;
        Rig rig;
        rig.factory.setIpGuard(&guard);
        rig.server->settings().setShowCasterTableRequests(true);
        QVERIFY(rig.start());
        QTcpSocket *s = rig.connect();
        QVERIFY(s);
        const QByteArray reply = Rig::exchange(s, getRequest("", credentials));
        QVERIFY2(reply.startsWith("SOURCETABLE 200 OK"), reply.constData());
        QVERIFY(QTest::qWaitFor([&]() { return !guard.ends.isEmpty(); }, 3000));
        QVERIFY2(rig.transcript().contains(QLatin1String("Disconnect (Caster Table Request)")),
                 qPrintable(rig.transcript().right(1500)));
        QVERIFY2(!rig.transcript().contains(QLatin1String("<b></b>")), qPrintable(rig.transcript().right(1500)));
    }
}

// A rover that ends badly is reported to the operator's alerts, but only once
// the listener has run three minutes (a restart's reconnect storm is no issue).
void TestClientEnd::badEndAlertsOnceListenerSettled()
{
    EndGuard guard;
    Mailer mailer;
    MailedConnectionAlerts alerts(&mailer, QStringLiteral("op@example.org"), QStringLiteral("Op"));
    Rig rig;
    rig.factory.setIpGuard(&guard);
    rig.server->setDataFilePath(m_data.path() + QLatin1Char('/'));
    rig.server->setConnectionAlerts(&alerts);
    QVERIFY(rig.start());
    const QByteArray rover = "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic "
        + Rig::basic("user", "pw") + "\r\n\r\n";
    for (const qint64 settleMs : {qint64(0), qint64(200000)}) {
        rig.clock.advanceMs(settleMs);
        const int before = guard.ends.size();
        QTcpSocket *s = rig.connect();
        QVERIFY(s);
        QVERIFY(!Rig::exchange(s, rover, 1).isEmpty());
        rig.clock.advanceMs(5000);
        s->disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&]() { return guard.ends.size() > before; }, 3000));
        QVERIFY(guard.ends.last().bad);
        QCOMPARE(mailer.subjects.size(), settleMs ? 1 : 0);
    }
    QVERIFY2(mailer.subjects.first().contains(QLatin1String("MNT")), qPrintable(mailer.subjects.first()));
    QVERIFY(mailer.bodies.first().contains(QLatin1String("short")));
    QVERIFY(!mailer.bodies.first().contains(QString::fromLatin1(Rig::basic("user", "pw"))));
}

#include "tst_clientend.moc"
