// A push-out slot against a remote caster on 127.0.0.1: the exact SOURCE
// and POST requests without secrets in the console, acceptance and the
// refusals that must never count as connected, skip-OK, PENDING entries,
// failed attempts and lost connections retried on the schedule, a new
// target on a live slot, and the "Pushed-Out" keys loaded and saved back.
#include "support/pushoutrig.h"

#include "caster/sources/connectionoutage.h"
#include "caster/sources/pushoutmark.h"

#include "caster/connection/aclientfactory.h"
#include "caster/network/casterlisteners.h"
#include "caster/server/namechecks.h"
#include "caster/slots/slotloader.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/ressettings.h"
#include "caster/server/serverpushinhost.h"
#include "caster/slots/streamslotregistry.h"
#include "common/casterdoubles.h"
#include "common/testkit.h"
#include "foundation/connectionslist.h"
#include "foundation/encoding.h"
#include "foundation/timetexts.h"

#include <QFile>
#include <QHostInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <QUdpSocket>

using namespace pushouttest;

namespace {
// Starts the slot as the program does, hands it source data and lets the
// retry timer make the attempt.
void startWithData(Rig &rig, PushedOutBoundData *out)
{
    out->establishConnection(false, 9, false, 1);
    QCOMPARE(out->connectionState(), int(StreamSlot::Reconnecting)); // no data yet
    QVERIFY(out->isRetryTimerActive());
    rig.feed("warm-up");
    out->onRetryTimerTimeout();
    QCOMPARE(out->connectionState(), int(StreamSlot::Connecting));
}

// A remote caster over TLS that records the decrypted request and accepts.
class TlsRemote : public QTcpServer
{
public:
    QSslCertificate cert;
    QSslKey key;
    QByteArray received;

protected:
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        s->setLocalCertificate(cert);
        s->setPrivateKey(key);
        QObject::connect(s, &QIODevice::readyRead, this, [this, s] {
            const bool had = received.contains("\r\n\r\n");
            received += s->readAll();
            if (!had && received.contains("\r\n\r\n"))
                s->write("ICY 200 OK\r\n");
        });
        s->startServerEncryption();
    }
};

// The slot's own events ("state comment"), as the weekly log gets them.
QStringList events(PushedOutBoundData *out)
{
    QStringList all;
    const ConnectionsList *list = out->getProcessStream()->getConnectionsList();
    for (int i = 0; list && i < list->count(); ++i)
        all.append(QLatin1String(list->at(i).connected ? "up " : "down ") + list->at(i).comment);
    return all;
}

// A name of this machine's hosts file that resolves to a loopback address
// yet is no spelling of this machine the host text alone gives away (an
// alias); empty when the file has none.
QString loopbackAlias()
{
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (!hosts.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &raw : hosts.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(raw.left(raw.indexOf('#') < 0 ? raw.size() : raw.indexOf('#')))
                                       .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.size() < 2 || !QHostAddress(fields.first()).isLoopback()
            || QHostAddress(fields.first()).protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        for (const QString &name : fields.mid(1)) {
            if (!CasterListeners::isThisMachine(name))
                return name;
        }
    }
    return QString();
}

// A port forward, as a router's: each connection it takes is joined to one
// of its own to the target port, so the caster sees the forward as the peer.
class PortForward : public QTcpServer
{
public:
    explicit PortForward(quint16 target)
        : m_target(target)
    {
        listen(QHostAddress::LocalHost, 0);
    }
    // The first bytes its peers sent through it.
    QByteArray sent;

protected:
    void incomingConnection(qintptr fd) override
    {
        auto *in = new QTcpSocket(this);
        in->setSocketDescriptor(fd);
        auto *out = new QTcpSocket(this);
        QObject::connect(in, &QIODevice::readyRead, out, [this, in, out] {
            const QByteArray bytes = in->readAll();
            if (sent.size() < 4096)
                sent += bytes;
            out->write(bytes);
        });
        QObject::connect(out, &QIODevice::readyRead, in, [in, out] { in->write(out->readAll()); });
        QObject::connect(in, &QAbstractSocket::disconnected, out, &QAbstractSocket::disconnectFromHost);
        QObject::connect(out, &QAbstractSocket::disconnected, in, &QAbstractSocket::disconnectFromHost);
        out->connectToHost(QHostAddress::LocalHost, m_target);
    }

private:
    quint16 m_target;
};

// Starts the rig's caster listening on 127.0.0.1, on a port the system picks.
quint16 listenOnLoopback(Rig &rig)
{
    rig.server->listeners().listenerEntry(0).localIP = QStringLiteral("127.0.0.1");
    rig.server->listeners().listenerEntry(0).localPort = QStringLiteral("0");
    if (!rig.server->listeners().ServerStartUp(0))
        return 0;
    return rig.server->listeners().listeningPort(0);
}

QString entryBody(Rig &rig)
{
    const QString line = rig.source->slotMountPt()->strLine(true, false).trimmed();
    return line.mid(line.indexOf(QLatin1Char(';'), 4) + 1);
}
} // namespace

class TestPushOut : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        setUpProgram(m_home, m_data);
        QProcess openssl;
        openssl.setWorkingDirectory(m_certs.path());
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days",
                       "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
    }
    void init() { AppSettings::instance()->remove(QStringLiteral("Pushed-Out")); }

    void exactRequestThenData_data();
    void exactRequestThenData();
    void refusalsNeverConnect_data();
    void refusalsNeverConnect();
    void skipOkFlowsAtOnce();
    void pendingEntryDelays();
    void noEntryEndsTheAttempt();
    void failedAttemptsRetry_data();
    void failedAttemptsRetry();
    void silentServerRetried();
    void remoteCloseReconnects();
    void dropAfterRefusalsRetriedAtOnce();
    void acceptAndDropKeepsThePace_data();
    void acceptAndDropKeepsThePace();
    void missingSourceIsSaid();
    void reconnectAfterAPauseIsNotStale();
    void newTargetOnLiveSlot();
    void settingsRoundTrip();
    void tlsPostAfterAcceptedCertificate();
    void controlCharactersGiveNoAttempt();
    void refusedCertificateStopsTheSlot();
    void aliasBackIntoThisCaster_data();
    void aliasBackIntoThisCaster();
    void markTellsOwnPushOuts();
    void forwardBackIntoThisCaster_data();
    void forwardBackIntoThisCaster();
    void replayedHeadIsNoKey();
    void dsrcBackIntoThisCaster_data();
    void dsrcBackIntoThisCaster();
    void dsrcCopyMakesWayForOwners_data();
    void dsrcCopyMakesWayForOwners();
    void boundAddressDecidesTheReach_data();
    void boundAddressDecidesTheReach();
    void otherCasterAtTheSamePort();

private:
    QTemporaryDir m_home, m_data, m_certs;
};

void TestPushOut::exactRequestThenData_data()
{
    QTest::addColumn<bool>("rev2");
    QTest::newRow("NTRIP 1 SOURCE") << false;
    QTest::newRow("NTRIP 2 POST") << true;
}

void TestPushOut::exactRequestThenData()
{
    QFETCH(bool, rev2);
    Rig rig;
    RemoteCaster remote;
    remote.replyPieces = {rev2 ? QByteArray("HTTP/1.1 200 Fine\r\nConnection: close\r\n\r\n") : QByteArray("ICY 200 OK\r\n")};
    PushedOutBoundData *out = rig.makePushOut(remote.port(), {{QStringLiteral("useRev2"), rev2}});
    startWithData(rig, out);
    // Set up, not yet connected: nothing says "Established" before the
    // remote caster accepts.
    QCOMPARE(events(out), QStringList{QStringLiteral("down Set Up")});
    rig.feed("before acceptance");
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    QVERIFY(out->isAccepted());
    QVERIFY2(events(out).endsWith(QStringLiteral("up Established")), qPrintable(events(out).join(QLatin1Char('\n'))));

    const QString agent = rig.server->agentText(nullptr);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(remote.port());
    // The attempt's mark: 128 bits drawn for it.
    const QRegularExpressionMatch markLine = QRegularExpression(QStringLiteral("VESK-PushOut-Mark: [0-9a-f]{32}\r\n"))
                                                 .match(QString::fromUtf8(remote.received(0)));
    QVERIFY(markLine.hasMatch());
    const QString mark = markLine.captured(0);
    QString expected;
    if (rev2)
        expected = QStringLiteral("POST /TGT HTTP/1.1\r\nHost: %1\r\nNtrip-Version: Ntrip/2.0\r\nAuthorization: Basic %2\r\n"
                                  "User-Agent: NTRIP veskNTRIP/3.19.00\r\nVESK-Agent: %3\r\nVESK-AccountId: OPEN\r\n"
                                  "%5Ntrip-STR: %4\r\nAccept: */*\r\nCache-Control: no-store, no-cache, max-age=0\r\n"
                                  "Connection: close\r\n\r\n")
                       .arg(host, QString::fromLatin1(QByteArray("pusher:s3cret").toBase64()), agent, entryBody(rig), mark);
    else
        expected = QStringLiteral("SOURCE s3cret /TGT\r\nHost: %1\r\nSource-Agent: NTRIP veskNTRIP/3.19.00\r\nVESK-Agent: %2\r\n"
                                  "VESK-AccountId: OPEN\r\n%4STR: %3\r\nAccept: */*\r\nConnection: close\r\n\r\n")
                       .arg(host, agent, entryBody(rig), mark);
    QVERIFY(entryBody(rig).startsWith(QLatin1String("Berlin;RTCM 3.2;")));
    QCOMPARE(QString::fromUtf8(remote.received(0)), expected);

    // Only data after the acceptance reaches the remote caster.
    rig.feed("DATA-1");
    rig.feed("DATA-2");
    QVERIFY(waitFor([&] { return remote.dataAfterHeader(0) == "DATA-1DATA-2"; }, 3000));

    const QString text = consoleText(&rig.console);
    QVERIFY(text.contains(QLatin1String("connection established")));
    QVERIFY(!text.contains(QLatin1String("s3cret")));
    // The console's copy of the request shows the mark masked.
    QVERIFY(text.contains(QLatin1String("VESK-PushOut-Mark: ****")));
    QVERIFY(!text.contains(mark.mid(19, 32)));
    QVERIFY(!text.contains(QString::fromLatin1(basicAuthToken("pusher", "s3cret"))));
}

void TestPushOut::refusalsNeverConnect_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::newRow("ICY 401") << QList<QByteArray>{"ICY 401 Unauthorized\r\n"};
    QTest::newRow("HTTP/1.1 401") << QList<QByteArray>{"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"};
    QTest::newRow("HTTP/1.0 401") << QList<QByteArray>{"HTTP/1.0 401 Unauthorized\r\n\r\n"};
    QTest::newRow("ERROR - Bad Password") << QList<QByteArray>{"ERROR - Bad Password\r\n"};
    QTest::newRow("remote error text") << QList<QByteArray>{"VESK::ERROR <b>mount taken</b>\r\n", "more VESK::END\r\n"};
    QTest::newRow("status split over reads") << QList<QByteArray>{"HTTP/1.1 40", "3 Forbidden\r\n\r\n"};
    QTest::newRow("200 not at the start") << QList<QByteArray>{"XHTTP/1.1 200 OK\r\n\r\n"};
}

void TestPushOut::refusalsNeverConnect()
{
    QFETCH(QList<QByteArray>, pieces);
    Rig rig;
    RemoteCaster remote;
    remote.replyPieces = pieces;
    QUdpSocket rsu;
    QVERIFY(rsu.bind(QHostAddress(QHostAddress::LocalHost), 0));
    PushedOutBoundData *out = rig.makePushOut(
        remote.port(), {{QStringLiteral("isDSRCtype"), true},
                        {QStringLiteral("udpActive"), true},
                        {QStringLiteral("testMsgsOnly"), true},
                        {QStringLiteral("udpList"), QStringLiteral("127.0.0.1:%1").arg(rsu.localPort())}});
    startWithData(rig, out);
    bool everConnected = false;
    QVERIFY(waitFor(
        [&] {
            everConnected = everConnected || out->connectionState() == StreamSlot::ConnectedWithData;
            return out->connectionState() == StreamSlot::Reconnecting;
        },
        5000));
    QTest::qWait(100);
    rig.feed("must not pass");
    rig.server->streamHost().sendDsrcMessages(rig.source->getProcessStream());
    QTest::qWait(100);
    QVERIFY(!everConnected);
    QCOMPARE(out->connectionState(), int(StreamSlot::Reconnecting));
    QVERIFY(!out->isAccepted());
    QVERIFY(out->isRetryTimerActive());
    QVERIFY2(remote.dataAfterHeader(0).isEmpty(), remote.received(0).constData());
    QVERIFY(!rsu.hasPendingDatagrams());
    QVERIFY2(events(out).filter(QStringLiteral("Established")).isEmpty(), qPrintable(events(out).join('\n')));
    QCOMPARE(events(out).value(0), QStringLiteral("down Set Up"));
    QVERIFY(consoleText(&rig.console).contains(QLatin1String("was refused by")));
    QVERIFY(!consoleText(&rig.console).contains(QLatin1String("<b>mount taken</b>")));
    if (QByteArray(QTest::currentDataTag()) == "remote error text") {
        // The remote caster's explanation is shown without its start marker.
        QVERIFY(waitFor(
            [&] {
                return consoleText(&rig.console)
                    .contains(QLatin1String("these details: <br> &lt;b&gt;mount taken&lt;/b&gt;\r\nmore "));
            },
            5000));
    }

    // The retry ends the refused socket and makes a new attempt.
    out->onRetryTimerTimeout();
    QVERIFY(waitFor([&] { return remote.connections() == 2 && remote.received(1).contains("\r\n\r\n"); }, 5000));
}

void TestPushOut::skipOkFlowsAtOnce()
{
    Rig rig;
    RemoteCaster remote;
    remote.replyPieces = {};
    PushedOutBoundData *out = rig.makePushOut(remote.port(), {{QStringLiteral("skipOk"), true}});
    startWithData(rig, out);
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    rig.feed("RAW-DATA");
    QVERIFY(waitFor([&] { return remote.dataAfterHeader(0) == "RAW-DATA"; }, 3000));
}

void TestPushOut::pendingEntryDelays()
{
    Rig rig;
    QString pending = kSourceEntry;
    pending.replace(QLatin1String("1004(1),1006(10)"), QLatin1String("PENDING"));
    rig.source->slotMountPt()->setStrLine(pending, true);
    PushedOutBoundData *out = rig.makePushOut(1);
    int delays = 0;
    while (!out->SetCasterString() && delays < 40)
        ++delays;
    // setUpPushOut made the first check.
    QCOMPARE(delays + 1, 25);
    const QString text = consoleText(&rig.console);
    QVERIFY(text.contains(QLatin1String("Start up delayed for 1st time")));
    QVERIFY(text.contains(QLatin1String("Start up delayed for 25th time")));
    QVERIFY(!text.contains(QLatin1String("26th")));
}

void TestPushOut::noEntryEndsTheAttempt()
{
    Rig rig;
    RemoteCaster remote;
    PushedOutBoundData *out = rig.makePushOut(remote.port());
    startWithData(rig, out);
    // The entry goes before the connection is made: the attempt ends
    // without a request and its socket is closed.
    rig.table->removeMountPt2(rig.source->slotMountPt());
    out->establishConnection(false, 9, false, 1);
    QVERIFY(waitFor([&] { return remote.connections() == 1 && out->getSocketState() == QAbstractSocket::UnconnectedState; },
                    5000));
    QCOMPARE(out->connectionState(), int(StreamSlot::Reconnecting));
    QVERIFY(remote.received(0).isEmpty());
    // A later attempt is not stopped by a socket left open.
    rig.table->AddUniqueMountPt(rig.source->slotMountPt());
    out->onRetryTimerTimeout();
    QVERIFY(waitFor([&] { return remote.received(1).contains("\r\n\r\n"); }, 5000));
}

void TestPushOut::failedAttemptsRetry_data()
{
    QTest::addColumn<bool>("secure");
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

void TestPushOut::failedAttemptsRetry()
{
    QFETCH(bool, secure);
    Rig rig;
    const quint16 closed = freePort();
    PushedOutBoundData *out = rig.makePushOut(closed, {{QStringLiteral("useSSL"), secure}});
    startWithData(rig, out);
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::Reconnecting; }, 5000));
    QVERIFY(out->isRetryTimerActive());
    QCOMPARE(out->getRetryInterval(), ConnectionOutage::scheduleFor(out->getConnectionAttempts(), 3600012));
    QVERIFY(consoleText(&rig.console).contains(QLatin1String("did not connect to")));
    // The timer's next attempt fails the same way and is retried again.
    const int attempts = out->getConnectionAttempts();
    out->onRetryTimerTimeout();
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::Reconnecting; }, 5000));
    QVERIFY(out->getConnectionAttempts() > attempts);
    QVERIFY(out->isRetryTimerActive());
}

void TestPushOut::silentServerRetried()
{
    Rig rig;
    RemoteCaster remote;
    remote.replyPieces = {};
    PushedOutBoundData *out = rig.makePushOut(remote.port());
    startWithData(rig, out);
    QVERIFY(waitFor([&] { return remote.received(0).contains("\r\n\r\n"); }, 5000));
    QCOMPARE(out->connectionState(), int(StreamSlot::Connecting));
    QVERIFY(out->getRetryInterval() >= 10000);
    // The attempt's time is up: it has failed, the next one follows.
    out->onRetryTimerTimeout();
    QCOMPARE(out->connectionState(), int(StreamSlot::Reconnecting));
    QCOMPARE(out->getSocketState(), int(QAbstractSocket::UnconnectedState));
    out->onRetryTimerTimeout();
    QVERIFY(waitFor([&] { return remote.connections() == 2; }, 5000));
}

void TestPushOut::remoteCloseReconnects()
{
    Rig rig;
    RemoteCaster remote;
    PushedOutBoundData *out = rig.makePushOut(remote.port());
    startWithData(rig, out);
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    remote.closeAll();
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::Reconnecting; }, 5000));
    QVERIFY(out->isRetryTimerActive());
    rig.feed("lost");
    out->onRetryTimerTimeout();
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    QCOMPARE(remote.connections(), 2);
    rig.feed("again");
    QVERIFY(waitFor([&] { return remote.dataAfterHeader(1) == "again"; }, 3000));
}

// Each try counts once. A push-out taken by the remote caster after 20
// refusals starts its first outage from the first try of the schedule, even
// when it is dropped seconds later: the tries before its first connection
// belong to no outage. The drop is told and retried within seconds. Its
// stream's figures are its own: the bytes it wrote, the time it was taken.
void TestPushOut::dropAfterRefusalsRetriedAtOnce()
{
    Rig rig;
    RemoteCaster remote;
    remote.replyPieces = {"ICY 401 Unauthorized\r\n"};
    remote.closeAfterReply = true;
    PushedOutBoundData *out = rig.makePushOut(remote.port());
    startWithData(rig, out);
    while (remote.connections() < 20) {
        const int tries = remote.connections();
        QVERIFY(waitFor([&] { return remote.connections() > tries && out->connectionState() == StreamSlot::Reconnecting; },
                        5000));
        QCOMPARE(out->getConnectionAttempts(), remote.connections());
        QCOMPARE(out->getRetryInterval(), ConnectionOutage::scheduleFor(remote.connections(), 3600012));
        if (remote.connections() < 20)
            out->onRetryTimerTimeout();
    }
    remote.replyPieces = {"ICY 200 OK\r\n"};
    remote.closeAfterReply = false;
    out->onRetryTimerTimeout();
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    // The record of the acceptance tells the tries it took.
    const ConnectionsList *list = out->getProcessStream()->getConnectionsList();
    QCOMPARE(list->at(list->count() - 1).comment, QStringLiteral("Established"));
    QCOMPARE(list->at(list->count() - 1).retries, 21);
    rig.feed("DATA-1");
    QVERIFY(waitFor([&] { return remote.dataAfterHeader(20) == "DATA-1"; }, 3000));
    QCOMPARE(out->getConnectionAttempts(), 0);
    rig.clock.advanceMs(5000);
    rig.feed("DATA-2");
    QVERIFY(waitFor([&] { return remote.dataAfterHeader(20) == "DATA-1DATA-2"; }, 3000));
    QCOMPARE(out->getProcessStream()->getBytesOut(), quint64(out->getBytesOut()));
    QVERIFY2(out->percentConnected() >= 99, qPrintable(QString::number(out->percentConnected())));

    remote.closeAll();
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::Reconnecting; }, 5000));
    QCOMPARE(out->getRetryInterval(), 2000);
    const QString text = consoleText(&rig.console);
    QVERIFY2(text.contains(QStringLiteral("was disconnected by 127.0.0.1:%1 after %2")
                               .arg(remote.port())
                               .arg(durationText(5000, false, true))),
             qPrintable(text.right(800)));
    QVERIFY(text.contains(QStringLiteral("will retry in: %1").arg(relayBaseStation::waitText(2000))));
    rig.feed("DATA-4"); // the source flows on
    out->onRetryTimerTimeout();
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    QCOMPARE(remote.connections(), 22);
    QCOMPARE(out->getConnectionAttempts(), 1);
}

// A remote caster that takes the push-out and a write, then drops it: the
// tries of the outage (which starts at the first connection) count on until
// the stream has flowed for half a minute, so the push-out keeps the relay
// schedule (2 s, 3 s, 5 s, 15 s, 30 s, 60 s, then 5 minutes from its 51st
// try) instead of coming back every 2 s. The drop's line tells how long the
// remote caster had it, whatever records came in between.
void TestPushOut::acceptAndDropKeepsThePace_data()
{
    QTest::addColumn<bool>("skipOk");
    QTest::addColumn<int>("flowMs");
    QTest::addColumn<QList<int>>("waits");

    QList<int> schedule;
    for (int k = 0; k <= 51; ++k)
        schedule << ConnectionOutage::scheduleFor(k, 3600012);
    QTest::newRow("accepted, a write, dropped") << false << 0 << schedule;
    QTest::newRow("any listener with skipOk") << true << 0 << schedule;
    QTest::newRow("flows half a minute, dropped") << false << 30000 << QList<int>{2000, 2000, 2000};
}

void TestPushOut::acceptAndDropKeepsThePace()
{
    QFETCH(bool, skipOk);
    QFETCH(int, flowMs);
    QFETCH(QList<int>, waits);
    Rig rig;
    RemoteCaster remote;
    if (skipOk)
        remote.replyPieces = {};
    PushedOutBoundData *out = rig.makePushOut(remote.port(), {{QStringLiteral("skipOk"), skipOk}});
    startWithData(rig, out);
    for (int k = 0; k < waits.size(); ++k) {
        const QString at = QStringLiteral("try %1").arg(k + 1);
        if (k > 0) {
            rig.clock.advanceMs(waits.at(k - 1));
            rig.feed("fresh"); // the source flows on while the push-out waits
            out->onRetryTimerTimeout(); // as its timer would
        }
        QVERIFY2(waitFor([&] { return remote.connections() == k + 1 && out->connectionState() == StreamSlot::ConnectedWithData; },
                         5000),
                 qPrintable(at));
        rig.feed("DATA");
        QVERIFY2(waitFor([&] { return remote.dataAfterHeader(k) == "DATA"; }, 5000), qPrintable(at));
        if (flowMs > 0) {
            // The counts block's periodic record comes in between.
            rig.clock.advanceMs(flowMs - 21000);
            out->getProcessStream()->health().addPeriodicRecord();
            rig.clock.advanceMs(21000);
            rig.feed("MORE");
            QVERIFY(waitFor([&] { return remote.dataAfterHeader(k) == "DATAMORE"; }, 5000));
        }
        const int drops = consoleText(&rig.console).count(QStringLiteral("was disconnected by"));
        remote.closeAll();
        QVERIFY2(waitFor([&] { return out->connectionState() == StreamSlot::Reconnecting; }, 5000), qPrintable(at));
        QVERIFY2(out->getRetryInterval() == waits.at(k),
                 qPrintable(QStringLiteral("%1 plans %2 ms").arg(at).arg(out->getRetryInterval())));
        const QString text = consoleText(&rig.console);
        QCOMPARE(text.count(QStringLiteral("was disconnected by")), drops + 1);
        const QString line = text.mid(text.lastIndexOf(QStringLiteral("was disconnected by"))).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(line.contains(QStringLiteral(" after %1 at ").arg(durationText(flowMs, false, true)))
                     && line.endsWith(QStringLiteral("will retry in: ") + relayBaseStation::waitText(waits.at(k))),
                 qPrintable(line));
    }
}

// A push-out whose source has gone from this caster says so at once, and
// again while it stays away, instead of waiting in silence.
void TestPushOut::missingSourceIsSaid()
{
    Rig rig;
    RemoteCaster remote;
    PushedOutBoundData *out = rig.makePushOut(remote.port());
    startWithData(rig, out);
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    const QString said = QStringLiteral("Is awaiting its source, which is not on this caster now");
    // The source's base goes: its slot and its entry leave the caster. The
    // push-out says so at once, while still connected.
    rig.table->removeMountPt2(rig.source->slotMountPt());
    QVERIFY(rig.server->slotKeeper().slotRegistry()->remove(rig.source));
    QCOMPARE(consoleText(&rig.console).count(said), 1);
    // The remote caster drops the silent push-out; tries a few seconds apart
    // do not repeat it; a minute later it is said again, with the time the
    // source has been away.
    remote.closeAll();
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::Reconnecting; }, 5000));
    out->onRetryTimerTimeout();
    QCOMPARE(consoleText(&rig.console).count(said), 1);
    rig.clock.advanceMs(30000);
    out->onRetryTimerTimeout();
    QCOMPARE(consoleText(&rig.console).count(said), 1);
    rig.clock.advanceMs(31000);
    out->onRetryTimerTimeout();
    QCOMPARE(consoleText(&rig.console).count(said), 2);
    QVERIFY(consoleText(&rig.console).contains(said + QStringLiteral(" (missing for %1)").arg(durationText(61000, false, true))));
    // Started again by the operator while the source is still away: said
    // at once.
    out->disconnectStream(nullptr);
    out->establishConnection(false, 9, false, 1);
    QCOMPARE(consoleText(&rig.console).count(said), 3);
    rig.clock.advanceMs(12000);
    out->onRetryTimerTimeout(); // no entry to announce: its source is not listed
    QCOMPARE(consoleText(&rig.console).count(said), 3);
    QCOMPARE(remote.connections(), 1);
    // Back: the next try connects, and nothing more is said.
    QVERIFY(rig.server->slotKeeper().slotRegistry()->append(rig.source));
    rig.table->AddUniqueMountPt(rig.source->slotMountPt());
    rig.feed("back");
    out->onRetryTimerTimeout();
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    QCOMPARE(remote.connections(), 2);
    QCOMPARE(consoleText(&rig.console).count(said), 3);
}

// Stopped for a while and started again, the push-out is taken by the
// remote caster before its source's next chunk: its stream's quiet time is
// not the pause, and no "has not sent any data" note is written for it.
void TestPushOut::reconnectAfterAPauseIsNotStale()
{
    Rig rig;
    RemoteCaster remote;
    PushedOutBoundData *out = rig.makePushOut(remote.port());
    startWithData(rig, out);
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    rig.feed(QByteArray(6000, 'A'));
    QVERIFY(waitFor([&] { return remote.dataAfterHeader(0).size() == 6000; }, 3000));
    out->disconnectStream(nullptr);
    rig.clock.advanceMs(13 * 60000 + 24000);
    rig.feed("source"); // the source flows; a stopped push-out takes nothing
    out->establishConnection(false, 9, false, 1);
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    out->getProcessStream()->isStale(); // as the stream tables and status pages ask
    QVERIFY2(!consoleText(&rig.console).contains(QLatin1String("has not sent any data")),
             qPrintable(consoleText(&rig.console).right(600)));
    rig.feed("more");
    QVERIFY(waitFor([&] { return remote.dataAfterHeader(1) == "more"; }, 3000));
    QVERIFY(!out->getProcessStream()->isStale());
}

void TestPushOut::newTargetOnLiveSlot()
{
    Rig rig;
    RemoteCaster first, second;
    PushedOutBoundData *out = rig.makePushOut(first.port());
    startWithData(rig, out);
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    out->setTarget(QStringLiteral("NEWMP"), QStringLiteral("127.0.0.1"), second.port(), QStringLiteral("pusher"),
                   QStringLiteral("other"), false, false, false);
    QCOMPARE(out->connectionState(), int(StreamSlot::Reconnecting));
    QVERIFY(out->isRetryTimerActive());
    out->onRetryTimerTimeout();
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    QVERIFY(second.received(0).startsWith("SOURCE other /NEWMP\r\n"));
    rig.feed("to the new one");
    QVERIFY(waitFor([&] { return second.dataAfterHeader(0) == "to the new one"; }, 3000));
    QVERIFY(first.dataAfterHeader(0).isEmpty());
}

void TestPushOut::settingsRoundTrip()
{
    AppSettings *s = AppSettings::instance();
    const QMap<QString, QVariant> fixture{
        {"sourceMountPt", "SRC"}, {"sourceBaseNum", "000000031"}, {"targetMountPt", "FAR"},
        {"targetBaseNum", "000000032"}, {"host", "10.1.2.3"}, {"port", "2102"}, {"user", "u1"},
        {"password", "replayed"}, {"parsing", "true"}, {"logging", "false"}, {"useRev2", "true"},
        {"useSSL", "true"}, {"skipOk", "true"}, {"loggingPt", "6"}, {"zide_SendDuringUDecode", "false"},
        {"zide_FilterActive", "true"}, {"zide_Filter", "1230"}, {"zide_AddActive", "false"}, {"zide_Add", ""},
        {"zide_TransActive", "false"}, {"zide_Trans", ""}, {"zide_ForceEmptyMT1230", "false"},
        {"filterRTCM2", "true"}, {"filterLFCR", "true"}, {"testMsgsOnly", "false"}, {"stripRTCM2Msgs", "true"},
        {"padRTCM2Msgs", "true"}, {"udpActive", "true"}, {"isDSRCtype", "true"},
        {"udpList", "010.000.000.001:5000,10.0.0.2:5001"}};
    for (auto it = fixture.cbegin(); it != fixture.cend(); ++it)
        s->setValue(QStringLiteral("Pushed-Out/0/") + it.key(), it.value());
    s->sync();
    {
        Rig rig;
        rig.server->slotLoader().loadPushOutSettings();
        const auto list = rig.server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::PushOut);
        QCOMPARE(list.size(), 1);
        auto *out = dynamic_cast<PushedOutBoundData *>(list.first());
        QVERIFY(out);
        QCOMPARE(out->getTargetName(), QStringLiteral("FAR"));
        QVERIFY(out->getSkipOk() && out->isDsrcType() && out->isUdpActive());
        QCOMPARE(out->udpTargetCount(), 2);
        rig.server->slotGroups().savePushOutSettings();
    }
    for (auto it = fixture.cbegin(); it != fixture.cend(); ++it)
        QCOMPARE(s->value(QStringLiteral("Pushed-Out/0/") + it.key()).toString(), it.value().toString());
}

// The self-signed certificate is accepted once asked (later, as a dialog
// answers); the next attempt then sends its POST over TLS, request line
// "HTTP/1.1" as over plain TCP.
void TestPushOut::tlsPostAfterAcceptedCertificate()
{
    TlsRemote remote;
    remote.cert = QSslCertificate(readAll(m_certs.filePath("cert.pem")));
    remote.key = QSslKey(readAll(m_certs.filePath("key.pem")), QSsl::Rsa);
    QVERIFY(remote.listen(QHostAddress(QHostAddress::LocalHost), 0));
    Rig rig;
    int questions = 0;
    rig.factory->tlsExceptions().setAsker([&questions](const QString &, quint16, const QList<QSslError> &,
                                                       const QList<QSslCertificate> &, std::function<void(bool)> reply) {
        ++questions;
        QTimer::singleShot(0, [reply] { reply(true); });
    });
    PushedOutBoundData *out =
        rig.makePushOut(remote.serverPort(), {{QStringLiteral("useSSL"), true}, {QStringLiteral("useRev2"), true}});
    startWithData(rig, out);
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::Reconnecting && questions == 1; }, 5000));
    QVERIFY(remote.received.isEmpty());
    QTest::qWait(50);
    out->onRetryTimerTimeout();
    QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    QVERIFY(remote.received.startsWith(
        QStringLiteral("POST /TGT HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n").arg(remote.serverPort()).toUtf8()));
    QCOMPARE(questions, 1);
}

// A target whose password would split the request gives no attempt at
// all, and one level-2 entry.
void TestPushOut::controlCharactersGiveNoAttempt()
{
    Rig rig;
    RemoteCaster remote;
    PushedOutBoundData *out =
        rig.makePushOut(remote.port(), {{QStringLiteral("password"), QStringLiteral("pw\r\nX-Injected: 1")}});
    out->establishConnection(false, 9, false, 1);
    rig.feed("data");
    out->onRetryTimerTimeout();
    QCOMPARE(out->connectionState(), int(StreamSlot::Reconnecting));
    QVERIFY(out->isRetryTimerActive());
    QTest::qWait(200);
    QCOMPARE(remote.connections(), 0);
    int level2 = 0;
    for (const ConsoleEntry &e : rig.console.snapshot())
        level2 += e.level == 2 && e.text.contains(QLatin1String("control character")) ? 1 : 0;
    QCOMPARE(level2, 1);
}

void TestPushOut::refusedCertificateStopsTheSlot()
{
    // Refused by the operator later, and at once with nobody to ask: after
    // the refusal nothing says the slot will retry.
    for (bool asked : {true, false}) {
        TlsRemote remote;
        remote.cert = QSslCertificate(readAll(m_certs.filePath("cert.pem")));
        remote.key = QSslKey(readAll(m_certs.filePath("key.pem")), QSsl::Rsa);
        QVERIFY(remote.listen(QHostAddress(QHostAddress::LocalHost), 0));
        Rig rig;
        if (asked)
            rig.factory->tlsExceptions().setAsker([](const QString &, quint16, const QList<QSslError> &,
                                                     const QList<QSslCertificate> &, std::function<void(bool)> reply) {
                QTimer::singleShot(0, [reply] { reply(false); });
            });
        PushedOutBoundData *out = rig.makePushOut(remote.serverPort(), {{QStringLiteral("useSSL"), true}});
        startWithData(rig, out);
        QVERIFY(waitFor([&] { return out->connectionState() == StreamSlot::Idle; }, 5000));
        QVERIFY(!out->isRetryTimerActive());
        QVERIFY(remote.received.isEmpty());
        if (!asked)
            QVERIFY(waitFor([&] { return consoleText(&rig.console).contains(QLatin1String("the slot is stopped and does not retry")); },
                            5000));
        const QString text = consoleText(&rig.console);
        const int refused = text.indexOf(QLatin1String("was <b>refused</b>"));
        QVERIFY(refused >= 0);
        QVERIFY2(!text.mid(refused).contains(QLatin1String("retrying")) && !text.mid(refused).contains(QLatin1String("will retry")),
                 qPrintable(text.mid(refused)));
    }
}

// A PUSH-Out whose host is an alias of this machine: the host's text does
// not give it away, the connection's peer does. Under a name the caster
// serves or a free one, it is closed before a byte is sent and stays idle;
// the name stays free for a customer's reservation.
void TestPushOut::aliasBackIntoThisCaster_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("a served name") << QStringLiteral("SRC");
    QTest::newRow("a free name") << QStringLiteral("FREE1");
}

void TestPushOut::aliasBackIntoThisCaster()
{
    QFETCH(QString, target);
    const QString alias = loopbackAlias();
    if (alias.isEmpty())
        QSKIP("the hosts file names no loopback alias");
    Rig rig;
    const quint16 port = listenOnLoopback(rig);
    QVERIFY(port != 0);
    QVERIFY(!rig.server->listeners().reachesOwnListener(alias, port)); // the text alone says nothing
    PushedOutBoundData *out = rig.makePushOut(port, {{QStringLiteral("host"), alias},
                                                     {QStringLiteral("targetMountPt"), target}});
    startWithData(rig, out);
    QTRY_VERIFY_WITH_TIMEOUT(out->isHeldBack(), 10000);
    QCOMPARE(out->connectionState(), int(StreamSlot::Idle));
    QVERIFY(!out->isRetryTimerActive());
    QCOMPARE(out->getBytesOut(), qint64(0));
    QCOMPARE(consoleText(&rig.console).count(QLatin1String("was <b>not started</b>")), 1);
    QCOMPARE(out->getTargetHost(), alias); // kept as set up
    if (target == QLatin1String("FREE1"))
        QCOMPARE(rig.server->nameChecks().reservationRefusal(target, QStringLiteral("CA000123")), QString());
}

// The mark is drawn afresh for each attempt and read from the header block
// only; two values are one only when every byte is.
void TestPushOut::markTellsOwnPushOuts()
{
    const QByteArray mine = PushOutMark::draw();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(QString::fromLatin1(mine)).hasMatch());
    QVERIFY(mine != PushOutMark::draw());
    const QByteArray line = PushOutMark::headerLine(mine);
    QCOMPARE(line, "VESK-PushOut-Mark: " + mine + "\r\n");
    const auto request = [](const QByteArray &header) {
        return QByteArray("SOURCE pw /X\r\nSource-Agent: NTRIP t\r\n") + header + "STR: x\r\n\r\n";
    };
    QCOMPARE(PushOutMark::carriedValue(request(line)), mine);
    QCOMPARE(PushOutMark::carriedValue(request("vesk-pushout-mark:" + mine + "\r\n")), mine); // any case, no blank
    QCOMPARE(PushOutMark::carriedValue(request(QByteArray())), QByteArray());
    // After the header block it is stream data, not a header.
    QCOMPARE(PushOutMark::carriedValue(request(QByteArray()) + line), QByteArray());
    QVERIFY(PushOutMark::sameValue(mine, QByteArray(mine)));
    QByteArray last = mine;
    last[31] = last.at(31) == '0' ? '1' : '0';
    QVERIFY(!PushOutMark::sameValue(mine, last));
    QVERIFY(!PushOutMark::sameValue(mine, mine.left(30))); // a cut value
    QVERIFY(!PushOutMark::sameValue(QByteArray(), QByteArray()));
}

// The push-in streams that were not replaced (a replaced one stays listed
// until the server's sweep).
static QList<PushedInBoundData *> liveSources(Rig &rig)
{
    QList<PushedInBoundData *> out;
    for (PushedInBoundData *source : rig.server->pushInHost().pushInSources())
        if (source && !source->isReplaced())
            out << source;
    return out;
}

// This caster's own inbound side, with a master password and the
// reservations RES1 (alternative name ALT1) and LEFT1 (marked damaged, so
// left out), for a DSRC PUSH-Out sent back into it.
struct OwnCaster
{
    testdoubles::Accounts accounts;
    AClientFactory connections;
    QTemporaryDir dir;
    quint16 port = 0;

    explicit OwnCaster(Rig &rig, const QString &master = QStringLiteral("master-pw"))
    {
        rig.server->setAccounts(&accounts);
        rig.server->setConnectionFactory(&connections);
        rig.server->settings().setPushInPassword(master, false);
        QFile f(dir.filePath(QStringLiteral("reservations")));
        if (f.open(QIODevice::WriteOnly))
            f.write("[PushedInReservations]\n0\\mountPt=RES1\n0\\altMountPt=ALT1\n0\\password=res-pw\n0\\oneIp=false\n"
                    "1\\mountPt=LEFT1\n1\\password=left-pw\n1\\oneIp=false\n1\\damaged=by hand\n");
        f.close();
        // The store lives as long as the server; its file as long as it.
        auto *store = new PushedInReservations(rig.server.data());
        store->setFiles(new ResSettings(f.fileName(), store), AppSettings::instance());
        store->init(false, &rig.console, &rig.server->pushInHost(), master);
        rig.server->setReservations(store);
        port = listenOnLoopback(rig);
    }
};

// A PUSH-Out sent back into this caster through a port forward: neither its
// host's text nor the address it reached says so, the live mark of its
// attempt does, once its credentials are right for the name. Under a name
// the caster serves it is refused as any push there is; under a free one,
// with this caster's password, it is refused as this caster's own PUSH-Out
// and the attempt ends; with a password this caster does not take, it is a
// wrong password (the mark alone decides nothing, so a stranger's copy of
// it decides nothing either). Each next attempt, with a mark of its own, is
// refused the same way, and no stream of the name comes in.
void TestPushOut::forwardBackIntoThisCaster_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("rev2");
    QTest::addColumn<QString>("master");
    QTest::addColumn<bool>("own"); // refused as this caster's own PUSH-Out
    QTest::newRow("a served name, NTRIP 1") << QStringLiteral("SRC") << false << QStringLiteral("s3cret") << false;
    QTest::newRow("a served name, NTRIP 2") << QStringLiteral("SRC") << true << QStringLiteral("s3cret") << false;
    QTest::newRow("a free name") << QStringLiteral("FREE1") << false << QStringLiteral("s3cret") << true;
    QTest::newRow("a free name, NTRIP 2") << QStringLiteral("FREE1") << true << QStringLiteral("s3cret") << true;
    QTest::newRow("a free name, another password") << QStringLiteral("FREE1") << false << QStringLiteral("other-pw") << false;
}

void TestPushOut::forwardBackIntoThisCaster()
{
    QFETCH(QString, target);
    QFETCH(bool, rev2);
    QFETCH(QString, master);
    QFETCH(bool, own);
    Rig rig;
    OwnCaster caster(rig, master); // the PUSH-Out sends "s3cret"
    QVERIFY(caster.port != 0);
    PortForward forward(caster.port);
    QVERIFY(forward.isListening());
    QVERIFY(!rig.server->listeners().reachesOwnListener(QStringLiteral("127.0.0.1"), forward.serverPort()));
    PushedOutBoundData *out = rig.makePushOut(forward.serverPort(), {{QStringLiteral("targetMountPt"), target},
                                                                    {QStringLiteral("useRev2"), rev2}});
    startWithData(rig, out);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (own) {
            // The admission's line and the slot's.
            QTRY_COMPARE_WITH_TIMEOUT(consoleText(&rig.console).count(QLatin1String("came back into this caster")), attempt,
                                      10000);
            QCOMPARE(consoleText(&rig.console).count(QLatin1String("come back into this caster")), attempt);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(consoleText(&rig.console).count(QLatin1String("] was refused by ")), attempt, 10000);
            QVERIFY(!consoleText(&rig.console).contains(QLatin1String("came back into this caster")));
        }
        QCOMPARE(out->connectionState(), int(StreamSlot::Reconnecting));
        QVERIFY(out->isRetryTimerActive());
        QVERIFY(!out->isHeldBack());
        // No stream of the name came in: the relay slot still serves its own alone.
        QVERIFY(liveSources(rig).isEmpty());
        QCOMPARE(rig.table->findMountPt(QStringLiteral("SRC"), true), rig.source->slotMountPt());
        out->onRetryTimerTimeout();
    }
    const QString text = consoleText(&rig.console);
    if (own)
        QVERIFY(text.contains(QLatin1String("PUSH-Out [%1]").arg(out->getTargetMountPt().slotLabel().toHtmlEscaped())));
    QVERIFY(!text.contains(QLatin1String("was <b>not started</b>")));
    QVERIFY(!text.contains(QLatin1String("s3cret")));
    // The name is no PUSH-Out's: a customer may reserve a free one.
    if (target == QLatin1String("FREE1"))
        QCOMPARE(rig.server->nameChecks().reservationRefusal(target, QStringLiteral("CA000123")), QString());
}

// What a stranger saw of a PUSH-Out's request (its whole head, the mark
// included) is no key: replayed to this caster with a wrong password, under
// the PUSH-Out's source, its target or a free name, it is refused as any
// push, and the PUSH-Out keeps sending, also after its next connection.
void TestPushOut::replayedHeadIsNoKey()
{
    Rig rig;
    testdoubles::Accounts accounts;
    AClientFactory connections;
    rig.server->setAccounts(&accounts);
    rig.server->setConnectionFactory(&connections);
    rig.server->settings().setPushInPassword(QStringLiteral("master-pw"), false);
    const quint16 port = listenOnLoopback(rig);
    QVERIFY(port != 0);
    RemoteCaster remote;
    PushedOutBoundData *out = rig.makePushOut(remote.port());
    startWithData(rig, out);
    QTRY_COMPARE_WITH_TIMEOUT(out->connectionState(), int(StreamSlot::ConnectedWithData), 10000);
    const QByteArray head = remote.received(0).left(remote.received(0).indexOf("\r\n\r\n") + 4);
    QVERIFY(head.contains("VESK-PushOut-Mark: "));
    const struct {
        const char *name;
        QByteArray reply;
    } cases[] = {{"SRC", "ICY 406"}, {"TGT", "ICY 401"}, {"FREE1", "ICY 401"}};
    auto replayAll = [&](int connection) {
        for (const auto &c : cases) {
            QByteArray replay = head;
            replay.replace("SOURCE s3cret /TGT", "SOURCE wrong-pw /" + QByteArray(c.name));
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(s.waitForConnected(5000));
            s.write(replay);
            QByteArray reply;
            QVERIFY(waitFor([&] { return (reply += s.readAll()).contains("\r\n"); }, 10000));
            QVERIFY2(reply.startsWith(c.reply), reply.constData());
            // The PUSH-Out sends on, on the same connection.
            const QByteArray chunk = "DATA-" + QByteArray(c.name) + '-' + QByteArray::number(connection);
            rig.feed(chunk);
            QTRY_VERIFY_WITH_TIMEOUT(remote.dataAfterHeader(connection).endsWith(chunk), 10000);
            QCOMPARE(out->connectionState(), int(StreamSlot::ConnectedWithData));
            QVERIFY(!out->isHeldBack());
        }
    };
    replayAll(0);
    if (QTest::currentTestFailed())
        return;
    // The remote caster ends the connection; the next one has a mark of its
    // own, and the old head, replayed again, still moves nothing.
    remote.closeAll();
    QTRY_COMPARE_WITH_TIMEOUT(out->connectionState(), int(StreamSlot::Reconnecting), 10000);
    out->onRetryTimerTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(out->connectionState(), int(StreamSlot::ConnectedWithData), 10000);
    QCOMPARE(remote.connections(), 2);
    QVERIFY(remote.received(1).contains("VESK-PushOut-Mark: "));
    QVERIFY(PushOutMark::carriedValue(remote.received(1)) != PushOutMark::carriedValue(head));
    replayAll(1);
    QVERIFY(rig.server->pushInHost().pushInSources().isEmpty());
    QVERIFY(!consoleText(&rig.console).contains(QLatin1String("come back into this caster")));
}


// The reply a push gets from this caster.
static QByteArray pushReply(quint16 port, const QByteArray &request)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return QByteArray();
    s.write(request);
    QByteArray reply;
    waitFor([&] { return (reply += s.readAll()).contains("\r\n"); }, 10000);
    return reply;
}

// A DSRC PUSH-Out's target is this caster by design (its records reach the
// road-side units only while it is connected): it comes in, judged by its
// password as any base is, under a name nobody owns, and holds no name
// there. Under an owned name it is refused with the reason and tries again
// on its schedule; a plain PUSH-Out stays held back whatever the name.
void TestPushOut::dsrcBackIntoThisCaster_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("dsrc");
    QTest::addColumn<QString>("refusal"); // empty: admitted
    QTest::newRow("a free name") << "SRC-dsrc" << "master-pw" << true << QString();
    QTest::newRow("a wrong password") << "SRC-dsrc" << "wrong-pw" << true << "401 Unauthorized";
    QTest::newRow("a relay's name") << "SRC" << "master-pw" << true << "the name of a relay";
    QTest::newRow("a live base's name") << "LIVE1" << "master-pw" << true << "a stream is live under the name";
    QTest::newRow("a reservation's name") << "RES1" << "res-pw" << true << "PUSH-In reservation";
    QTest::newRow("a reservation's alternative name") << "ALT1" << "master-pw" << true << "PUSH-In reservation";
    QTest::newRow("a left-out reservation's name") << "LEFT1" << "master-pw" << true << "left out";
    QTest::newRow("a name the master password keeps") << "KEPT1" << "master-pw" << true << "master password keeps it";
    QTest::newRow("a plain PUSH-Out, a free name") << "SRC-dsrc" << "master-pw" << false << "not started";
}

void TestPushOut::dsrcBackIntoThisCaster()
{
    QFETCH(QString, target);
    QFETCH(QString, password);
    QFETCH(bool, dsrc);
    QFETCH(QString, refusal);
    Rig rig;
    OwnCaster own(rig);
    QVERIFY(own.port != 0);
    QVERIFY(rig.server->reservations()->leftOutHolds(QStringLiteral("LEFT1")).contains(QLatin1String("left out")));
    rig.table->recordMasterPushIn(QStringLiteral("KEPT1"));
    QTcpSocket base; // LIVE1, pushed by the master password
    base.connectToHost(QHostAddress::LocalHost, own.port);
    QVERIFY(base.waitForConnected(5000));
    base.write("SOURCE master-pw /LIVE1\r\nSource-Agent: NTRIP base\r\n\r\n");
    QByteArray baseReply;
    QVERIFY(waitFor([&] { return (baseReply += base.readAll()).contains("\r\n"); }, 10000));
    QVERIFY2(baseReply.startsWith("ICY 200 OK"), baseReply.constData());
    PushedOutBoundData *out = rig.makePushOut(own.port, {{QStringLiteral("targetMountPt"), target},
                                                         {QStringLiteral("password"), password},
                                                         {QStringLiteral("isDSRCtype"), dsrc}});
    QCOMPARE(out->isDsrcType(), dsrc);
    if (!dsrc) {
        out->establishConnection(false, 9, false, 1);
        QVERIFY(out->isHeldBack());
        QVERIFY(consoleText(&rig.console).contains(QLatin1String("was <b>not started</b>")));
        return;
    }
    startWithData(rig, out);
    if (refusal.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(out->connectionState(), int(StreamSlot::ConnectedWithData), 10000);
        const QList<PushedInBoundData *> sources = liveSources(rig);
        QCOMPARE(sources.size(), 2);
        PushedInBoundData *copy = sources.first()->isOwnDsrcCopy() ? sources.first() : sources.last();
        QVERIFY(copy->isOwnDsrcCopy());
        QCOMPARE(copy->mountPt()->displayName(), target);
        rig.feed("RECORDS");
        QTRY_VERIFY_WITH_TIMEOUT(copy->bytesReceived() >= 7, 10000);
        // It holds no name: the master password keeps none for it, and a
        // customer may reserve the name.
        QVERIFY(!rig.table->isMasterPushIn(target));
        QCOMPARE(rig.server->nameChecks().reservationRefusal(target, QStringLiteral("CA000123")), QString());
        QVERIFY(!consoleText(&rig.console).contains(QLatin1String("Rejected")));
        return;
    }
    // Refused with the reason; the attempt ends and the next follows on the
    // schedule. No stream of the name came in.
    QTRY_COMPARE_WITH_TIMEOUT(out->connectionState(), int(StreamSlot::Reconnecting), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(consoleText(&rig.console).contains(refusal), 10000);
    QVERIFY(out->isRetryTimerActive());
    QVERIFY(!out->isHeldBack());
    QCOMPARE(liveSources(rig).size(), 1); // LIVE1 alone
    QVERIFY(!consoleText(&rig.console).contains(password == QLatin1String("wrong-pw") ? QStringLiteral("wrong-pw")
                                                                                       : QStringLiteral("master-pw")));
}

// The DSRC copy makes way for every owner's base that pushes to its name
// (a master-password base, a reservation made while the copy is live); its
// PUSH-Out sees the end and is refused at its next attempt while the base
// pushes. What a stranger saw of its head, replayed with a wrong password,
// moves nothing.
void TestPushOut::dsrcCopyMakesWayForOwners_data()
{
    QTest::addColumn<bool>("reservation");
    QTest::newRow("a master-password base") << false;
    QTest::newRow("a reservation's base") << true;
}

void TestPushOut::dsrcCopyMakesWayForOwners()
{
    QFETCH(bool, reservation);
    Rig rig;
    OwnCaster own(rig);
    QVERIFY(own.port != 0);
    PortForward forward(own.port);
    QVERIFY(forward.isListening());
    PushedOutBoundData *out = rig.makePushOut(forward.serverPort(), {{QStringLiteral("targetMountPt"), QStringLiteral("SRC-dsrc")},
                                                                     {QStringLiteral("password"), QStringLiteral("master-pw")},
                                                                     {QStringLiteral("isDSRCtype"), true}});
    startWithData(rig, out);
    QTRY_COMPARE_WITH_TIMEOUT(out->connectionState(), int(StreamSlot::ConnectedWithData), 10000);
    const QByteArray head = forward.sent.left(forward.sent.indexOf("\r\n\r\n") + 4);
    QVERIFY(head.contains("VESK-PushOut-Mark: "));
    QByteArray replay = head;
    replay.replace("SOURCE master-pw /", "SOURCE wrong-pw /");
    QVERIFY2(pushReply(own.port, replay).startsWith("ICY 401"), replay.constData());
    QCOMPARE(out->connectionState(), int(StreamSlot::ConnectedWithData));
    QCOMPARE(liveSources(rig).size(), 1);

    QByteArray password = "master-pw";
    if (reservation) {
        PushInReservation r;
        r.mountPt = QStringLiteral("SRC-dsrc");
        r.password = QStringLiteral("base-pw");
        r.oneIp = false;
        rig.server->reservations()->addReservation(r);
        password = "base-pw";
    }
    QTcpSocket base;
    base.connectToHost(QHostAddress::LocalHost, own.port);
    QVERIFY(base.waitForConnected(5000));
    base.write("SOURCE " + password + " /SRC-dsrc\r\nSource-Agent: NTRIP base\r\n\r\n");
    QByteArray reply;
    QVERIFY(waitFor([&] { return (reply += base.readAll()).contains("\r\n"); }, 10000));
    QVERIFY2(reply.startsWith("ICY 200 OK"), reply.constData());
    QTRY_COMPARE_WITH_TIMEOUT(out->connectionState(), int(StreamSlot::Reconnecting), 10000);
    QVERIFY(out->isRetryTimerActive());
    QCOMPARE(liveSources(rig).size(), 1);
    QVERIFY(!liveSources(rig).first()->isOwnDsrcCopy());
    QVERIFY(consoleText(&rig.console).contains(QLatin1String("makes way for a base station of the name's owner")));
    // Its next attempt finds the name taken.
    out->onRetryTimerTimeout();
    QTRY_VERIFY_WITH_TIMEOUT(consoleText(&rig.console).contains(QLatin1String("a stream is live under the name")), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(out->connectionState(), int(StreamSlot::Reconnecting), 10000);
    QCOMPARE(liveSources(rig).size(), 1);
    QVERIFY(!liveSources(rig).first()->isOwnDsrcCopy());
    QCOMPARE(base.state(), QAbstractSocket::ConnectedState);
}

// The text check is certain only where the listener's bound address is
// reached by the host: every local address reaches 0.0.0.0 or ::, none but
// its own a listener bound to one address.
void TestPushOut::boundAddressDecidesTheReach_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("bound");
    QTest::addColumn<bool>("reaches");
    QTest::newRow("its own address") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("another loopback address") << QStringLiteral("127.0.0.2") << QStringLiteral("127.0.0.1") << false;
    QTest::newRow("any IPv4 address") << QStringLiteral("127.0.0.2") << QStringLiteral("0.0.0.0") << true;
    QTest::newRow("any IPv6 address") << QStringLiteral("::1") << QStringLiteral("::") << true;
    QTest::newRow("unset") << QStringLiteral("127.0.0.9") << QString() << true;
    QTest::newRow("IPv4 as mapped IPv6") << QStringLiteral("::ffff:127.0.0.1") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("0.0.0.0 goes to loopback") << QStringLiteral("0.0.0.0") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("localhost") << QStringLiteral("LocalHost.") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("localhost, other address") << QStringLiteral("localhost") << QStringLiteral("127.0.0.2") << false;
    QTest::newRow("host name, one address") << QHostInfo::localHostName() << QStringLiteral("127.0.0.1") << false;
    QTest::newRow("host name, any address") << QHostInfo::localHostName() << QStringLiteral("0.0.0.0") << true;
}

void TestPushOut::boundAddressDecidesTheReach()
{
    QFETCH(QString, host);
    QFETCH(QString, bound);
    QFETCH(bool, reaches);
    QCOMPARE(CasterListeners::reachesBoundAddress(host, bound), reaches);
}

// Another caster on this machine at another address and this caster's port
// is not this caster: a PUSH-Out to it under a name this caster serves is
// started and delivers.
void TestPushOut::otherCasterAtTheSamePort()
{
    Rig rig;
    QScopedPointer<RemoteCaster> other;
    // Should the system's pick be taken at 127.0.0.2, another pick is tried.
    for (int i = 0; i < 5 && !other; ++i) {
        const quint16 port = listenOnLoopback(rig);
        QVERIFY(port != 0);
        other.reset(new RemoteCaster(QHostAddress(QStringLiteral("127.0.0.2")), port));
        if (!other->listening()) {
            other.reset();
            rig.server->listeners().stopListener(0);
        }
    }
    QVERIFY(other);
    const quint16 port = other->port();
    QCOMPARE(rig.server->listeners().listeningPort(0), port);
    QVERIFY(rig.server->listeners().reachesOwnListener(QStringLiteral("127.0.0.1"), port));
    QVERIFY(!rig.server->listeners().reachesOwnListener(QStringLiteral("127.0.0.2"), port));
    PushedOutBoundData *out = rig.makePushOut(port, {{QStringLiteral("host"), QStringLiteral("127.0.0.2")},
                                                     {QStringLiteral("targetMountPt"), QStringLiteral("SRC")}});
    startWithData(rig, out);
    QTRY_VERIFY_WITH_TIMEOUT(out->connectionState() == StreamSlot::ConnectedWithData, 10000);
    rig.feed("DATA-1");
    QTRY_COMPARE_WITH_TIMEOUT(other->dataAfterHeader(0), QByteArray("DATA-1"), 10000);
    QVERIFY(!out->isHeldBack());
    QVERIFY(other->received(0).startsWith("SOURCE s3cret /SRC\r\n"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestPushOut)
#include "tst_pushout.moc"
