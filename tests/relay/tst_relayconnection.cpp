// A relay slot against peers on 127.0.0.1: the request it sends, the retry
// schedule and states (on the manual clock, the test calling the retry
// slot), and what of a remote caster's reply reaches the local stream.
#include "support/relayrig.h"

#include "caster/server/certdecisionasker.h"
#include "caster/server/certificates.h"
#include "caster/sourcetable/castertablereader.h"
#include "foundation/appsettings.h"
#include "common/testkit.h"
#include "foundation/connectionslist.h"
#include "foundation/encoding.h"
#include "foundation/rtklibapi.h"
#include "foundation/timetexts.h"

#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstring>

using namespace relaytest;

namespace {
QByteArray fill(char c, int n)
{
    return QByteArray(n, c);
}

// A station's RTCM 3 text message (type 1029) holding an ASCII text, framed
// with the library's CRC.
QByteArray textMessage(const QByteArray &text)
{
    const int head = 9; // type, station, MJD, second of day, two counts
    QByteArray frame(3 + head + text.size() + 3, '\0');
    auto *b = reinterpret_cast<uint8_t *>(frame.data());
    setbitu(b, 0, 8, 0xD3);
    setbitu(b, 14, 10, uint32_t(head + text.size()));
    int i = 24;
    for (const auto &[bits, value] : {std::pair<int, int>{12, 1029}, {12, 7}, {16, 60310}, {17, 3600},
                                      {7, int(text.size())}, {8, int(text.size())}}) {
        setbitu(b, i, bits, uint32_t(value));
        i += bits;
    }
    std::memcpy(b + 3 + head, text.constData(), size_t(text.size()));
    setbitu(b, (3 + head + text.size()) * 8, 24, rtk_crc24q(b, 3 + head + text.size()));
    return frame;
}

// What the library reads from a text message, empty when it reads none.
QByteArray decodedText(const QByteArray &frame)
{
    QScopedPointer<rtcm_t> rtcm(new rtcm_t());
    if (!init_rtcm(rtcm.data()))
        return QByteArray();
    for (char c : frame)
        input_rtcm3(rtcm.data(), uint8_t(c));
    const QByteArray text(rtcm->msg);
    free_rtcm(rtcm.data());
    return text;
}

// Accepts the relay's connection and returns it with its request read.
QTcpSocket *acceptRequest(QTcpServer &srv, QByteArray *request)
{
    if (!waitFor([&] { return srv.hasPendingConnections(); }, 5000))
        return nullptr;
    QTcpSocket *peer = srv.nextPendingConnection();
    waitFor([&] {
        *request += peer->readAll();
        return request->contains("\r\n\r\n");
    }, 5000);
    return peer;
}

// Starts a relay without credentials to MNT on srv and accepts its
// connection, its request read; null when none came.
QTcpSocket *startRelayTo(Rig &rig, QTcpServer &srv, relayBaseStation **slot)
{
    *slot = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:%1/MNT").arg(srv.serverPort()));
    (*slot)->retryConnectLogic();
    QByteArray request;
    return acceptRequest(srv, &request);
}
} // namespace

class TestRelayConnection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void request_data();
    void request();
    void schedule_data();
    void schedule();
    void slowSetting();
    void noTryInTheFirstTenSeconds();
    void retryLinesTellTheWaitsKept();
    void percentages();
    void statusTexts();
    void replies_data();
    void replies();
    void streamBytesAreData_data();
    void streamBytesAreData();
    void floodLimit();
    void answeringRemoteBecomesKnown();
    void starvation();
    void outageLinesTellWhatHappened();
    void outageCountsOnlyItsOwnTries();
    void acceptAndDropKeepsThePace_data();
    void acceptAndDropKeepsThePace();
    void closeKeepsTheWaitUnderWay();
    void disabledRelayTellsWhetherItHadData_data();
    void disabledRelayTellsWhetherItHadData();
    void tlsDecisions();

private:
    QTemporaryDir m_home, m_data, m_certs;
};

void TestRelayConnection::initTestCase()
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

void TestRelayConnection::request_data()
{
    QTest::addColumn<QString>("credentials");
    QTest::addColumn<QVariantMap>("extra");
    QTest::addColumn<QString>("expected"); // %1 port, %2 agent, %3 token

    const QString head = "GET /MNT HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n";
    const QString agent = "User-Agent: NTRIP veskNTRIP/3.19.00\r\nVESK-Agent: %2\r\nAccept: */*\r\n";
    QTest::newRow("NTRIP 1, no credentials") << ":[]" << QVariantMap() << head + agent + "Connection: close\r\n\r\n";
    QTest::newRow("credentials") << "usr:[" + QString::fromLatin1(QByteArray("pw:x").toBase64()) + "]" << QVariantMap()
                                 << head + agent + "Authorization: Basic %3\r\n\r\n";
    QTest::newRow("Rev2") << ":[]" << QVariantMap{{"useRev2", true}}
                          << head + "Ntrip-Version: Ntrip/2.0\r\n" + agent + "Connection: close\r\n\r\n";
    QTest::newRow("GGA") << ":[]" << QVariantMap{{"sendNMEA", true}, {"latitude", 45.5}, {"longitude", -75.25}}
                         << head + agent + "Connection: close\r\nNtrip-GGA: $GPGGA,";
}

void TestRelayConnection::request()
{
    QFETCH(QString, credentials);
    QFETCH(QVariantMap, extra);
    QFETCH(QString, expected);
    Rig rig;
    QTcpServer srv;
    QVERIFY(srv.listen(QHostAddress::LocalHost, 0));
    relayBaseStation *slot =
        rig.makeRelay(credentials + QStringLiteral("@127.0.0.1:%1/MNT").arg(srv.serverPort()), extra);
    slot->setVerbose(true);
    slot->setShowConnectionDetails(true);
    slot->retryConnectLogic();
    QByteArray request;
    QScopedPointer<QTcpSocket> peer(acceptRequest(srv, &request));
    QVERIFY(peer);
    const QByteArray token = basicAuthToken(QStringLiteral("usr"), QStringLiteral("pw:x"));
    const QString want = QString(expected)
                             .replace(QStringLiteral("%1"), QString::number(srv.serverPort()))
                             .replace(QStringLiteral("%2"), rig.server->agentText(nullptr))
                             .replace(QStringLiteral("%3"), QString::fromLatin1(token));
    if (want.endsWith(QLatin1String("\r\n\r\n")))
        QCOMPARE(QString::fromUtf8(request), want);
    else
        QVERIFY2(request.startsWith(want.toUtf8()), request.constData());
    // Neither the password nor its token reaches the console.
    const QString all = consoleText(&rig.console);
    QVERIFY(all.contains(QStringLiteral("Connection string for")));
    QVERIFY(!all.contains(QStringLiteral("pw:x")));
    QVERIFY(!all.contains(QString::fromLatin1(token)));
    QVERIFY(all.contains(QStringLiteral("pw: [****]")));
    // A verbose relay names its socket's states.
    QVERIFY(all.contains(QStringLiteral("is: (3) <b>Socket connection is established</b>")));
}

void TestRelayConnection::schedule_data()
{
    QTest::addColumn<int>("attempts");
    QTest::addColumn<bool>("starved");
    QTest::addColumn<bool>("notListed");
    QTest::addColumn<bool>("notReady");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("stateAfter");

    const int slow = 3600012;
    const int attempts[] = {2, 3, 6, 7, 10, 11, 20, 21, 30, 31, 50, 51, 194, 195};
    const int intervals[] = {2000, 3000, 3000, 5000, 5000, 15000, 15000, 30000, 30000, 60000, 60000, 300000, 300000, slow};
    for (int i = 0; i < 14; ++i)
        QTest::addRow("a=%d", attempts[i]) << attempts[i] << false << false << false << 0 << intervals[i] << 4;
    QTest::newRow("starved 20") << 20 << true << false << false << 3 << 10012 << 4;
    QTest::newRow("starved 21") << 21 << true << false << false << 3 << 300012 << 4;
    QTest::newRow("starved 400") << 400 << true << false << false << 3 << 300012 << 4;
    QTest::newRow("starved 401") << 401 << true << false << false << 3 << slow << 4;
    QTest::newRow("starved, not listed") << 20 << true << true << false << 3 << 25012 << 4;
    QTest::newRow("not listed") << 3 << false << true << false << 0 << 18000 << 4;
    QTest::newRow("server not ready beats not listed") << 3 << false << true << true << 0 << 300000 << 4;
    QTest::newRow("disabled") << 3 << false << false << false << 5 << 300012 << 5;
}

void TestRelayConnection::schedule()
{
    QFETCH(int, attempts);
    QFETCH(bool, starved);
    QFETCH(bool, notListed);
    QFETCH(bool, notReady);
    QFETCH(int, state);
    QFETCH(int, interval);
    QFETCH(int, stateAfter);
    Rig rig;
    relayBaseStation *slot = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:9/MNT"));
    slot->setConnectionAttempts(attempts);
    slot->setDataStarved(starved);
    slot->setNotListed(notListed);
    slot->setServerNotReady(notReady);
    slot->setConnectionState(state);
    QCOMPARE(slot->nextRetryInterval(), interval);
    QCOMPARE(slot->connectionState(), stateAfter);
}

void TestRelayConnection::slowSetting()
{
    Rig rig;
    QCOMPARE(rig.server->settings().slowRetryConnectRate(), 3600012);
    rig.server->settings().setSlowRetryConnectRate(3600050);
    relayBaseStation *slot = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:9/MNT"));
    slot->setConnectionAttempts(195);
    QCOMPARE(slot->nextRetryInterval(), 3600012);
    rig.server->settings().setSlowRetryConnectRate(7200000);
    QCOMPARE(slot->nextRetryInterval(), 7200012);
    QCOMPARE(consoleCount(&rig.console, QStringLiteral("SLOW RECONNECT")), 2);
}

// No try goes out in the server's first 10 s, the slot's first one
// included: started as the loader starts it, the relay waits for the 10 s
// mark, and a timer that runs out before it wakes it there.
void TestRelayConnection::noTryInTheFirstTenSeconds()
{
    Rig rig(2000); // the server started 2 s ago
    QTcpServer srv;
    QVERIFY(srv.listen(QHostAddress::LocalHost, 0));
    relayBaseStation *slot = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:%1/MNT").arg(srv.serverPort()));
    slot->retryConnectLogic(); // the loader's start
    QCOMPARE(slot->getConnectionAttempts(), 0);
    QCOMPARE(slot->socketState(), int(QAbstractSocket::UnconnectedState));
    QCOMPARE(slot->msToNextAttempt(), 8000);
    rig.clock.advanceMs(2000); // a timer that runs out at 4 s of up time
    slot->retryConnectLogic();
    QCOMPARE(slot->getConnectionAttempts(), 0);
    QCOMPARE(slot->getRetryInterval(), 6000); // woken again at the 10 s mark
    rig.clock.advanceMs(6000);
    slot->retryConnectLogic();
    QCOMPARE(slot->getConnectionAttempts(), 1);
    QByteArray request;
    QScopedPointer<QTcpSocket> peer(acceptRequest(srv, &request));
    QVERIFY(peer);
    QVERIFY(request.startsWith("GET /MNT "));
    QCOMPARE(srv.hasPendingConnections(), false);
}

// The console tells the waits the relay keeps: a retry line gives the time
// since the attempt before it, not the interval planned after it, and a
// refusal's "will delay for" the planned wait in whole seconds, read a
// moment after that wait began.
void TestRelayConnection::retryLinesTellTheWaitsKept()
{
    Rig rig;
    QTcpServer srv;
    QVERIFY(srv.listen(QHostAddress::LocalHost, 0));
    relayBaseStation *slot = nullptr;
    QScopedPointer<QTcpSocket> peer(startRelayTo(rig, srv, &slot));
    QVERIFY(peer);
    slot->setShowReconnects(true);
    // The remote caster served once, so later attempts are retries.
    peer->write("ICY 200 OK\r\n");
    QVERIFY(waitFor([&] { return slot->connectionCount() == 1; }, 5000));

    const auto lastLine = [&](const QString &fragment) {
        QString last;
        for (const ConsoleEntry &e : rig.console.snapshot()) {
            if (e.text.contains(fragment))
                last = e.text;
        }
        return last;
    };
    // One attempt after the given wait, refused with 401. After the first
    // refusal every planned interval is 300 s, whatever wait came before.
    const auto attemptRefused = [&](int waitedSeconds, int plannedSeconds) {
        rig.clock.advanceMs(waitedSeconds * 1000);
        QElapsedTimer took;
        took.start();
        slot->retryConnectLogic();
        QByteArray request;
        peer.reset(acceptRequest(srv, &request));
        if (!peer)
            return QStringLiteral("no attempt");
        const int said = consoleCount(&rig.console, QStringLiteral("(will delay for "));
        peer->write("HTTP/1.1 401 Unauthorized\r\n\r\n");
        if (!waitFor([&] { return consoleCount(&rig.console, QStringLiteral("(will delay for ")) == said + 1; }, 5000))
            return QStringLiteral("no refusal line");
        // The planned wait began as the connection did: read within 0.4 s
        // of that, it is told whole.
        const QString told = QStringLiteral("(will delay for %1)").arg(durationText(plannedSeconds * 1000, false, true));
        if (took.elapsed() < 400 && !lastLine(QStringLiteral("(will delay for ")).contains(told))
            return lastLine(QStringLiteral("(will delay for "));
        return QString();
    };
    QCOMPARE(attemptRefused(2, 2), QString());
    for (int waited : {45, 2, 300}) {
        QCOMPARE(attemptRefused(waited, 300), QString());
        const QString retry = lastLine(QStringLiteral("retry</b></font> after a "));
        QVERIFY2(retry.contains(QStringLiteral("after a <b>%1</b> delay").arg(durationText(waited * 1000, false, true))),
                 qPrintable(retry));
    }
}

void TestRelayConnection::percentages()
{
    Rig rig;
    relayBaseStation *slot = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:9/MNT"));
    QCOMPARE(slot->getPercentConnectedText(), QStringLiteral("0.00%"));
    ConnectionsList *list = slot->getProcessStream()->getConnectionsList();
    rig.clock.advanceMs(50000);
    list->AddRecord(true, 0, QStringLiteral("Initial Data"));
    rig.clock.advanceMs(50000);
    QCOMPARE(slot->getPercentConnectedText(), QStringLiteral("50.45%"));

    relayBaseStation *full = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:9/OTHER"));
    rig.clock.advanceMs(400);
    full->getProcessStream()->getConnectionsList()->AddRecord(true, 0, QStringLiteral("Initial Data"));
    rig.clock.advanceMs(99600);
    QCOMPARE(full->getPercentConnectedText(), QStringLiteral("100.00%"));
}

void TestRelayConnection::statusTexts()
{
    Rig rig;
    relayBaseStation *slot = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:9/MNT"));
    QCOMPARE(slot->getShortStatusText(), QStringLiteral("Idle"));
    slot->setConnectionState(4);
    QCOMPARE(slot->getShortStatusText(), QStringLiteral("Retrying..."));
    slot->setServerNotReady(true);
    QCOMPARE(slot->getShortStatusText(), QStringLiteral("Svr Not Ready, Retrying..."));
    slot->setConnectionState(2);
    QCOMPARE(slot->getShortStatusText(), QStringLiteral("Connecting..."));
    QCOMPARE(slot->stateName(), QStringLiteral("Connecting to Caster"));
    QCOMPARE(relayBaseStation::stateNameOf(1), QStringLiteral("Unknown connection state"));
    QCOMPARE(relayBaseStation::httpStatusText("HTTP/1.1 600 X\r\n"), QStringLiteral("<br>Returned a <b>600</b> error."));
    QVERIFY(relayBaseStation::httpStatusText("HTTP/1.0 401 Unauthorized\r\n")
                .endsWith(QStringLiteral("<br>Your account is not allowed to request this resource (mountPt).")));
    QCOMPARE(relayBaseStation::httpStatusText("ICY 400 Bad\r\n"),
             QStringLiteral("<br>The 4xx class of codes indicates a client error of some sort. "));
}

void TestRelayConnection::replies_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    // What the local stream got, as its raw data log holds it: a connection's
    // bytes are held until it has brought more than 450, then all go on.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("state");    // the slot's state after the reply
    QTest::addColumn<int>("interval"); // the watchdog (state 3) or the next retry interval

    const QByteArray icy = "ICY 200 OK\r\n";
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray a300 = fill('A', 300), b300 = fill('B', 300);
    using L = QList<QByteArray>;
    QTest::newRow("ICY") << L{icy, a300, b300} << a300 + b300 << 3 << 10012;
    QTest::newRow("ICY with empty line") << L{icy + "\r\n", a300, b300} << a300 + b300 << 3 << 10012;
    // What comes in the same read as the acceptance is the stream's too.
    QTest::newRow("ICY and data in one read") << L{icy + a300 + b300} << a300 + b300 << 3 << 10012;
    QTest::newRow("ICY, data in one read, then more") << L{icy + a300, b300} << a300 + b300 << 3 << 10012;
    QTest::newRow("NTRIP 2 and data in one read")
        << L{"HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\n\r\n" + a300 + b300} << a300 + b300 << 3 << 10012;
    QTest::newRow("ICY, empty line in the next read") << L{icy, "\r\n" + fill('A', 449), "B"} << QByteArray() << 4 << 2000;
    // The last chunk ends the connection: the relay waits for its next try.
    QTest::newRow("chunked, split size line")
        << L{chunked, "12C\r\n" + a300 + "\r\n", "1", "2C\r\n" + b300 + "\r\n", "0\r\n\r\n"} << a300 + b300 << 4 << 2000;
    QTest::newRow("chunked, several per write, extension")
        << L{"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n",
             "64;ext=1\r\n" + fill('A', 100) + "\r\nC8\r\n" + fill('A', 200) + "\r\n", "1F4\r\n" + fill('B', 500) + "\r\n"}
        << fill('A', 300) + fill('B', 500) << 3 << 10012;
    QTest::newRow("chunked, split CR LF")
        << L{"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r", "\n\r\n", "1F4\r\n" + fill('A', 500) + "\r",
             "\n1F4\r\n" + fill('B', 500) + "\r\n"}
        << fill('A', 500) + fill('B', 500) << 3 << 10012;
    QTest::newRow("HTTP/1.0 401") << L{"HTTP/1.0 401 Unauthorized\r\n\r\n", fill('A', 600)} << QByteArray() << 4 << 300000;
    QTest::newRow("HTTP/1.1 404") << L{"HTTP/1.1 404 Not Found\r\n\r\n", fill('A', 600)} << QByteArray() << 4 << 300000;
    QTest::newRow("ICY 401") << L{"ICY 401 Unauthorized\r\n", fill('A', 600)} << QByteArray() << 4 << 300000;
    QTest::newRow("SOURCETABLE")
        << L{"SOURCETABLE 200 OK\r\nContent-Length: 40\r\n\r\nSTR;OTHER;x\r\n", "ENDSOURCETABLE\r\n", fill('A', 600)}
        << QByteArray() << 4 << 17000;
    QTest::newRow("NTRIP 2 table")
        << L{"HTTP/1.1 200 OK\r\nContent-Type: gnss/sourcetable\r\n\r\nSTR;OTHER;x\r\nENDSOURCETABLE\r\n"} << QByteArray() << 4
        << 17000;
    // What this program sends a peer caster for a mount point it lacks: its
    // table, then the reason; the status line says a table, the text is read.
    QTest::newRow("table with the remote error text")
        << L{"SOURCETABLE 200 OK\r\n\r\nSTR;OTHER;x\r\nENDSOURCETABLE\r\n\r\nVESK::ERROR no such account<br>VESK::END\r\n",
             fill('A', 600)}
        << QByteArray() << 4 << 17000;
    // Its NEAR refusal: an error status, then the reason.
    QTest::newRow("ICY 410 with the remote error text")
        << L{"ICY 410 Gone\r\n\r\nVESK::ERROR no base<br>VESK::END\r\n", fill('A', 600)} << QByteArray() << 4 << 300000;
    // After an acceptance the body is the stream from its first byte,
    // whatever it spells (more forms in streamBytesAreData).
    QTest::newRow("stream opening with SOURCETABLE")
        << L{icy, "SOURCETABLE 200 OK\r\n" + a300, b300} << "SOURCETABLE 200 OK\r\n" + a300 + b300 << 3 << 10012;
    QTest::newRow("NTRIP 2 stream opening with SOURCETABLE")
        << L{"HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\n\r\n", "SOURCETABLE 200 OK\r\n" + a300, b300}
        << "SOURCETABLE 200 OK\r\n" + a300 + b300 << 3 << 10012;
    QTest::newRow("400 bytes") << L{icy, fill('A', 400)} << QByteArray() << 4 << 2000;
    QTest::newRow("500 bytes") << L{icy, fill('A', 500)} << fill('A', 500) << 3 << 10012;
    QTest::newRow("lone CR LF") << L{icy, "\r\n", fill('A', 449), "BB"} << fill('A', 449) + "BB" << 3 << 10012;
    // Status lines split anywhere read as if they came whole.
    QTest::newRow("ICY, split status line") << L{"IC", "Y 200 O", "K\r\n", a300, b300} << a300 + b300 << 3 << 10012;
    QTest::newRow("NTRIP 2, split status line")
        << L{"HTT", "P/1.1 200 OK\r\n", "Content-Type: gnss/data\r\n\r\n", a300, b300} << a300 + b300 << 3 << 10012;
    // Refusals that are no error status: the sandbox greeting (whole or
    // split) and bytes with no status line at all. Nothing reaches the
    // stream, whatever follows on the connection.
    const QByteArray filler = QByteArray("\x00\x01ABCD\r\n51c3").repeated(60);
    QTest::newRow("sandbox greeting")
        << L{"200 Ok, its now sandbox time.\r\n\r\n", filler, filler} << QByteArray() << 4 << 300000;
    QTest::newRow("sandbox greeting, split")
        << L{"2", "00 Ok, now it is sandbox ti", "me.\r", "\n\r\n" + filler, filler} << QByteArray() << 4 << 300000;
    QTest::newRow("sandbox greeting and filler in one read")
        << L{"200 Ok, its now sandbox time.\r\n\r\n" + filler + filler} << QByteArray() << 4 << 300000;
    QTest::newRow("no status line") << L{fill('A', 600), b300} << QByteArray() << 4 << 300000;
    QTest::newRow("no status line, line end") << L{"hello\r\n" + fill('A', 600)} << QByteArray() << 4 << 300000;
}

void TestRelayConnection::replies()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, bytes);
    QFETCH(int, state);
    QFETCH(int, interval);
    Rig rig;
    QTcpServer srv;
    QVERIFY(srv.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir logs;
    relayBaseStation *slot = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:%1/MNT").arg(srv.serverPort()),
                                           {{"logging", true}, {"loggingPt", 1}});
    slot->setDataPath(logs.path() + QLatin1Char('/'));
    const bool table = QByteArray(QTest::currentDataTag()) == "SOURCETABLE";
    if (table)
        slot->setShowReconnects(true);
    slot->retryConnectLogic();
    QByteArray request;
    QScopedPointer<QTcpSocket> peer(acceptRequest(srv, &request));
    QVERIFY(peer);
    for (const QByteArray &piece : pieces) {
        if (peer->state() != QAbstractSocket::ConnectedState)
            break; // the relay left a refused connection
        peer->write(piece);
        QVERIFY(peer->waitForBytesWritten(2000));
        QTest::qWait(60); // one read per piece on the relay's side
    }
    slot->getProcessStream()->dataLog().closeDataLog();
    QByteArray logged;
    for (const QFileInfo &f : QDir(logs.path()).entryInfoList(QDir::Files))
        logged += readAll(f.filePath());
    QCOMPARE(logged, bytes);
    if (state == 3) {
        QCOMPARE(slot->connectionState(), 3);
        QCOMPARE(slot->getRetryInterval(), interval);
    } else {
        QVERIFY(slot->connectionState() != 3);
        QCOMPARE(slot->nextRetryInterval(), interval);
    }
    // A refusal that is no error status is named on the console, and the
    // relay leaves the connection (a sandbox would keep it fed).
    const QByteArray tag(QTest::currentDataTag());
    if (tag.startsWith("sandbox") || tag.startsWith("no status")) {
        const QString why = tag.startsWith("sandbox") ? QStringLiteral("holds this address in its <b>sandbox</b>")
                                                      : QStringLiteral("The reply has no NTRIP status line");
        QCOMPARE(consoleCount(&rig.console, why), 1);
        QCOMPARE(consoleCount(&rig.console, QStringLiteral("Remote Caster <font color=red><b>ERROR</b></font>")), 1);
        QVERIFY(waitFor([&] { return peer->state() != QAbstractSocket::ConnectedState; }, 3000));
        QCOMPARE(slot->getShortStatusText(), QStringLiteral("Svr Not Ready, Retrying..."));
    }
    if (tag.startsWith("table with"))
        QCOMPARE(consoleCount(&rig.console, QStringLiteral("no such account")), 1);
    if (tag.startsWith("stream opening") || tag.startsWith("NTRIP 2 stream")) {
        QCOMPARE(consoleCount(&rig.console, QStringLiteral("Caster Table")), 0);
        QCOMPARE(consoleCount(&rig.console, QStringLiteral("FAILED")), 0);
        QCOMPARE(peer->state(), QAbstractSocket::ConnectedState); // the one connection goes on
    }
    // A table without the requested name: the note says so.
    if (table) {
        QVERIFY(slot->isNotListed());
        QCOMPARE(consoleCount(&rig.console, QStringLiteral("The requested mountPt [<font color=blue><b>MNT</b></font>] "
                                                           "<b>DOES NOT APPEAR</b> in the Caster table.")),
                 1);
    }
}

// After the remote caster's acceptance its reply words are the stream's
// bytes, from the body's first byte on (a raw stream that opens with them,
// a station's text message saying "SOURCETABLE 200 OK", a read that opens
// like an acceptance line or is a lone line end): all of them reach the
// stream as sent, on the one connection, with no table or error noted. The
// acceptance's one empty line, however split, is no stream byte.
void TestRelayConnection::streamBytesAreData_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");

    const QByteArray icy = "ICY 200 OK\r\n";
    const QByteArray a600 = fill('A', 600), b300 = fill('B', 300);
    const QByteArray table = textMessage("SOURCETABLE 200 OK"), tableEnd = textMessage("ENDSOURCETABLE");
    const QByteArray error = textMessage("VESK::ERROR no seat"), errorEnd = textMessage("VESK::END");
    using L = QList<QByteArray>;
    QTest::newRow("table head, the first stream read") << L{icy, table + a600, b300};
    QTest::newRow("table head with the acceptance") << L{icy + table + a600, b300};
    QTest::newRow("table end after the gate") << L{icy, a600, tableEnd + b300, b300};
    QTest::newRow("table head and end, one read") << L{icy, a600, table + b300 + tableEnd, b300};
    QTest::newRow("error text, before the gate") << L{icy, error + a600, b300};
    QTest::newRow("error text and its end, after the gate") << L{icy, a600, error, b300, errorEnd, b300};
    QTest::newRow("error text with the acceptance") << L{icy + a600 + error + errorEnd, b300};
    QTest::newRow("a read that opens like an acceptance") << L{icy, a600, icy + b300};
    QTest::newRow("a lone line end") << L{icy, a600, "\r\n", b300};
    QTest::newRow("first read opens like a table") << L{icy, "S", a600, b300};
    QTest::newRow("first read opens like an error text") << L{icy + "VESK", ":" + a600};
    // A raw stream whose first bytes are the words themselves.
    QTest::newRow("raw, opens with a table head") << L{icy, "SOURCETABLE 200 OK\r\n" + a600, b300};
    QTest::newRow("raw, a table head with the acceptance") << L{icy + "SOURCETABLE 200 OK\r\nSTR;X;\r\n" + a600};
    QTest::newRow("raw, opens with a table end") << L{icy, "ENDSOURCETABLE\r\n", a600};
    QTest::newRow("raw, opens with an error text") << L{icy, "VESK::ERROR no seat", " VESK::END\r\n" + a600, b300};
    QTest::newRow("raw, opens with an error end") << L{icy + "VESK::END\r\n" + a600};
    QTest::newRow("raw, a lone CR first") << L{icy, "\r", "SOURCETABLE 200 OK\r\n" + a600};
    // The acceptance's own empty line, split after its CR, is the head's:
    // none of it reaches the stream; a CR that no LF follows is the stream's.
    QTest::newRow("head's empty line split") << L{icy + "\r", "\n", a600, b300};
    QTest::newRow("head's empty line split, data after it") << L{icy + "\r", "\n" + a600, b300};
    QTest::newRow("a CR after the head, then a line end") << L{icy + "\r", "\r\n" + a600};
}

void TestRelayConnection::streamBytesAreData()
{
    QFETCH(QList<QByteArray>, reads);
    QCOMPARE(decodedText(textMessage("SOURCETABLE 200 OK")), QByteArray("SOURCETABLE 200 OK")); // the fixture
    Rig rig;
    QTemporaryDir logs;
    relayBaseStation *slot = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:9/MNT"), {{"logging", true}, {"loggingPt", 1}});
    slot->setDataPath(logs.path() + QLatin1Char('/'));
    slot->setShowReconnects(true);
    QByteArray sent;
    for (const QByteArray &read : reads) {
        slot->handleReply(read);
        sent += read;
    }
    sent.remove(0, int(qstrlen("ICY 200 OK\r\n")));
    if (sent.startsWith("\r\n"))
        sent.remove(0, 2); // the head's empty line
    slot->getProcessStream()->dataLog().closeDataLog();
    QByteArray logged;
    for (const QFileInfo &f : QDir(logs.path()).entryInfoList(QDir::Files))
        logged += readAll(f.filePath());
    QCOMPARE(logged.toHex(), sent.toHex());
    QCOMPARE(slot->connectionState(), 3);
    QCOMPARE(slot->getRetryInterval(), 10012); // the data watchdog, no table's or refusal's wait
    QCOMPARE(consoleCount(&rig.console, QStringLiteral("Caster Table")), 0);
    QCOMPARE(consoleCount(&rig.console, QStringLiteral("FAILED")), 0);
    QVERIFY(!slot->isNotListed());
}

void TestRelayConnection::answeringRemoteBecomesKnown()
{
    // A relay that connects without any table fetch still puts its remote
    // caster into the known casters once that caster answered.
    Rig rig;
    CasterTableReader reader(AppSettings::instance(), &rig.clock);
    reader.init(0, &rig.console);
    rig.table->setRemoteTables(&reader);
    QTcpServer srv;
    QVERIFY(srv.listen(QHostAddress::LocalHost, 0));
    const QString line = QStringLiteral("127.0.0.1   Port:%1").arg(srv.serverPort());
    auto known = [&] {
        QStringList lines;
        reader.knownCasterLines(&lines);
        return lines.filter(line);
    };
    QVERIFY(known().isEmpty());
    relayBaseStation *slot = rig.makeRelay(QStringLiteral("u:[%1]@127.0.0.1:%2/MNT").arg(toBase64Text("pw")).arg(srv.serverPort()));
    slot->retryConnectLogic();
    QByteArray request;
    QScopedPointer<QTcpSocket> peer(acceptRequest(srv, &request));
    QVERIFY(peer);
    QVERIFY(known().isEmpty());
    peer->write("ICY 200 OK\r\n" + QByteArray(600, 'x'));
    QVERIFY(peer->waitForBytesWritten(2000));
    QVERIFY2(waitFor([&] { return !known().isEmpty(); }, 5000), qPrintable(QStringList(known()).join('|')));
    rig.table->setRemoteTables(nullptr);
}

void TestRelayConnection::floodLimit()
{
    Rig rig;
    relayBaseStation *slot = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:9/MNT"));
    slot->handleReply("ICY 200 OK\r\n");
    slot->handleReply(fill('A', 250000));
    QCOMPARE(slot->connectionState(), 3);
    QCOMPARE(int(slot->getProcessStream()->getBytesIn()), 250000);
    slot->handleReply(fill('B', 250001));
    QCOMPARE(int(slot->getProcessStream()->getBytesIn()), 250000);
    QCOMPARE(consoleCount(&rig.console, QStringLiteral("is Data flooding")), 1);
    slot->handleReply(fill('C', 600)); // nothing more on this connection
    QCOMPARE(int(slot->getProcessStream()->getBytesIn()), 250000);
}

void TestRelayConnection::starvation()
{
    // The watchdog runs out while the connection stands: the slot is data
    // starved, reconnects at once and is retried on the starved schedule.
    Rig rig;
    QTcpServer srv;
    QVERIFY(srv.listen(QHostAddress::LocalHost, 0));
    relayBaseStation *slot = nullptr;
    QScopedPointer<QTcpSocket> peer(startRelayTo(rig, srv, &slot));
    QVERIFY(peer);
    peer->write("ICY 200 OK\r\n");
    QVERIFY(peer->waitForBytesWritten(2000));
    QTest::qWait(60);
    peer->write(fill('A', 600));
    QVERIFY(peer->waitForBytesWritten(2000));
    QTRY_COMPARE(slot->connectionState(), 3);
    slot->setConnectionAttempts(2);
    slot->retryConnectLogic(); // the expiry
    QVERIFY(slot->isDataStarved());
    QCOMPARE(slot->getConnectionAttempts(), 3);
    QCOMPARE(slot->getRetryInterval(), 10012);
    QVERIFY(waitFor([&] { return srv.hasPendingConnections(); }, 5000)); // reconnected at once
}

// The console's lines of an outage: the restoration tells the gap the
// rovers saw (from the last data before it), and a starved relay's wait is
// told once per try, however many reads its connection brings.
void TestRelayConnection::outageLinesTellWhatHappened()
{
    Rig rig;
    QTcpServer srv;
    QVERIFY(srv.listen(QHostAddress::LocalHost, 0));
    // Unparsed: the stream counts its bytes at once (a parsed one only after
    // its analysis), and a restoration needs a stream that had bytes.
    relayBaseStation *slot = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:%1/MNT").arg(srv.serverPort()), {{"parsing", false}});
    slot->retryConnectLogic();
    QByteArray request;
    QScopedPointer<QTcpSocket> peer(acceptRequest(srv, &request));
    QVERIFY(peer);
    peer->write("ICY 200 OK\r\n" + fill('A', 600));
    QVERIFY(waitFor([&] { return slot->connectionState() == 3; }, 5000));
    peer->disconnectFromHost(); // the last data came now
    QVERIFY(waitFor([&] { return slot->connectionState() != 3; }, 5000));
    // Tries the remote caster closes unanswered, 16 s in all.
    for (const int wait : {2000, 2000, 3000, 3000, 3000}) {
        rig.clock.advanceMs(wait);
        slot->retryConnectLogic();
        request.clear();
        peer.reset(acceptRequest(srv, &request));
        QVERIFY(peer);
        peer->disconnectFromHost();
        QVERIFY(waitFor([&] { return slot->socketState() == QAbstractSocket::UnconnectedState; }, 5000));
    }
    rig.clock.advanceMs(3000);
    slot->retryConnectLogic();
    request.clear();
    peer.reset(acceptRequest(srv, &request));
    QVERIFY(peer);
    peer->write("ICY 200 OK\r\n" + fill('B', 600));
    QVERIFY(waitFor([&] { return slot->connectionState() == 3; }, 5000));
    const QString restored = QStringLiteral("connection <u>RESTORED</u> after a <b>%1</b>").arg(durationText(16000, false, true));
    QVERIFY2(consoleCount(&rig.console, restored) == 1, qPrintable(consoleText(&rig.console).right(800)));

    // A starved relay at its 22nd try: the acceptance and two small reads.
    slot->setConnectionAttempts(21);
    slot->setDataStarved(true);
    rig.clock.advanceMs(11000);
    slot->retryConnectLogic();
    request.clear();
    peer.reset(acceptRequest(srv, &request));
    QVERIFY(peer);
    // One read each: a piece is written once the relay has taken the one before.
    const QString starvedNote = QStringLiteral("Stream is Data starved, 22nd try");
    peer->write("ICY 200 OK\r\n");
    QVERIFY(waitFor([&] { return consoleCount(&rig.console, starvedNote) > 0; }, 5000));
    for (const qint64 taken : {100, 200}) {
        peer->write(fill('C', 100));
        QVERIFY(waitFor([&] { return slot->getPreConnectBytes() == taken; }, 5000));
    }
    QCOMPARE(slot->getRetryInterval(), 300012);
    QCOMPARE(consoleCount(&rig.console, starvedNote), 1);
}

// A relay that tried through the remote caster's first minute and was then
// served starts its first outage from the first try of the schedule, even
// when the remote's base goes away at once; a later outage does too once
// the stream has flowed 20 s. The remote's base away for a moment
// costs its rovers seconds, not the 5 minutes of a relay that has tried more
// than 20 times.
void TestRelayConnection::outageCountsOnlyItsOwnTries()
{
    Rig rig;
    QTcpServer srv;
    QVERIFY(srv.listen(QHostAddress::LocalHost, 0));
    relayBaseStation *slot = nullptr;
    QScopedPointer<QTcpSocket> peer(startRelayTo(rig, srv, &slot));
    QVERIFY(peer);
    const QByteArray startingUp = "HTTP/1.1 406 Not Acceptable\r\nConnection: close\r\n\r\n<html>The NTRIP Caster has "
                                  "just started, please try again in about one minute.</html>\r\n";
    const auto nextTry = [&](int waitMs) {
        rig.clock.advanceMs(waitMs);
        slot->retryConnectLogic();
        QByteArray request;
        peer.reset(acceptRequest(srv, &request));
        return !peer.isNull();
    };
    // The remote caster's first minute: 26 tries refused, 2 s apart.
    for (int i = 0; i < 26; ++i) {
        if (i > 0)
            QVERIFY(nextTry(2000));
        peer->write(startingUp);
        peer->disconnectFromHost();
        QVERIFY(waitFor([&] { return slot->isServerNotReady(); }, 5000));
        QCOMPARE(slot->nextRetryInterval(), 2000);
    }
    QCOMPARE(slot->getConnectionAttempts(), 26);
    const auto serve = [&] {
        peer->write("ICY 200 OK\r\n");
        QVERIFY(peer->waitForBytesWritten(2000));
        QTest::qWait(60);
        peer->write(fill('A', 600));
        QVERIFY(peer->waitForBytesWritten(2000));
        QVERIFY(waitFor([&] { return slot->connectionState() == 3; }, 5000));
    };
    // The stream flows on for half a minute: the outage is over.
    const auto flowHalfAMinute = [&] {
        rig.clock.advanceMs(30000);
        peer->write(fill('B', 600));
        QVERIFY(waitFor([&] { return slot->getProcessStream()->counters().getMsSinceLastRead() == 0; }, 5000));
    };
    QVERIFY(nextTry(2000));
    serve();
    // The weekly log's record of the return still says what it took.
    const ConnectionsList *events = slot->getProcessStream()->getConnectionsList();
    QCOMPARE(events->at(events->count() - 1).retries, 27);
    // The tries before the first connection belong to no outage.
    QCOMPARE(slot->getConnectionAttempts(), 0);

    // Two outages of the remote's base, each taken up by the data watchdog
    // while the connection stands; the remote then answers with its table.
    for (int outage = 1; outage <= 2; ++outage) {
        QTcpSocket *old = peer.take();
        rig.clock.advanceMs(10012);
        slot->retryConnectLogic();
        QByteArray request;
        peer.reset(acceptRequest(srv, &request)); // at once, without a wait
        QVERIFY(peer);
        delete old;
        QCOMPARE(slot->getConnectionAttempts(), 1);
        QCOMPARE(slot->getRetryInterval(), 2000);
        const int errors = consoleCount(&rig.console, QStringLiteral("will retry in: "));
        peer->write("SOURCETABLE 200 OK\r\n\r\nSTR;OTHER;x\r\nENDSOURCETABLE\r\n");
        peer->disconnectFromHost();
        QVERIFY(waitFor([&] { return consoleCount(&rig.console, QStringLiteral("will retry in: ")) > errors; }, 5000));
        QVERIFY2(consoleText(&rig.console).contains(QStringLiteral("the <font color=blue><b>1st</b></font> attempt")),
                 qPrintable(consoleText(&rig.console).right(600)));
        QVERIFY(slot->msToNextAttempt() <= 2000);
        // The base is back at the next try.
        QVERIFY(nextTry(2000));
        serve();
        QCOMPARE(slot->getConnectionAttempts(), 2);
        flowHalfAMinute();
        QCOMPARE(slot->getConnectionAttempts(), 0);
    }
}

// A remote caster that accepts the relay and drops it: each row gives what
// follows the acceptance, how long each connection's stream then flows (on
// the manual clock, data coming again at its end) and the wait the relay
// plans after each end. The count of an outage ends once its stream has
// flowed for 20 s (the first connection ever forgets the tries
// before it); until then the relay waits as for a remote caster that accepts
// without data (10 s, then 5 minutes from its 21st try), and each end has its
// weekly-log line with the bytes the connection brought.
void TestRelayConnection::acceptAndDropKeepsThePace_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<int>>("flowsMs");
    QTest::addColumn<QList<int>>("waits");

    const QList<int> outage = QList<int>{2000} + QVector<int>(19, 10012).toList() + QList<int>{300012, 300012};
    QTest::newRow("7 bytes and closed") << QByteArray("1234567") << QVector<int>(22, 0).toList() << outage;
    // Served at the first connection: the outage starts there. A flow just
    // short of 20 s goes on with the count; 20 s ends it.
    QTest::newRow("a block of data and closed, later a 20 s flow")
        << fill('A', 1200) << QVector<int>(22, 0).toList() + QList<int>{19000, 20000}
        << QList<int>{2000, 2000} + QVector<int>(19, 10012).toList() + QList<int>{300012, 300012, 2000};
    // A drop after a good flow is retried within seconds, every time: a
    // peer that serves 25 s per connection is no failed try.
    QTest::newRow("flows 25 s, then closed") << fill('A', 1200) << QVector<int>(24, 25000).toList()
                                             << QVector<int>(24, 2000).toList();
}

void TestRelayConnection::acceptAndDropKeepsThePace()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<int>, flowsMs);
    QFETCH(QList<int>, waits);
    Rig rig;
    QTcpServer srv;
    QVERIFY(srv.listen(QHostAddress::LocalHost, 0));
    relayBaseStation *slot = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:%1/MNT").arg(srv.serverPort()));
    slot->setShowConnectionDetails(true); // "Raw reply" names the acceptance as it is read
    const ConnectionsList *events = slot->getProcessStream()->getConnectionsList();
    for (int k = 0; k < waits.size(); ++k) {
        if (k > 0)
            rig.clock.advanceMs(waits.at(k - 1));
        slot->retryConnectLogic(); // as its timer would
        QByteArray request;
        QScopedPointer<QTcpSocket> peer(acceptRequest(srv, &request));
        QVERIFY2(peer, qPrintable(QStringLiteral("try %1").arg(k + 1)));
        const int read = consoleCount(&rig.console, QStringLiteral("Raw reply ("));
        peer->write("ICY 200 OK\r\n");
        QVERIFY(waitFor([&] { return consoleCount(&rig.console, QStringLiteral("Raw reply (")) > read; }, 5000));
        peer->write(data);
        if (flowsMs.at(k) > 0) {
            QVERIFY(waitFor([&] { return slot->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
            rig.clock.advanceMs(flowsMs.at(k));
            peer->write(data);
            // Handed to the stream now: its time since the last read starts
            // again (its byte count waits for the end of its analysis).
            QVERIFY(waitFor([&] { return slot->getProcessStream()->counters().getMsSinceLastRead() == 0; }, 5000));
        }
        const int before = events->eventCount();
        peer->disconnectFromHost();
        QVERIFY2(waitFor([&] { return slot->connectionState() == StreamSlot::Reconnecting && events->eventCount() > before; },
                         5000),
                 qPrintable(QStringLiteral("try %1").arg(k + 1)));
        // One line for this end, the last one.
        int ends = 0;
        for (int i = events->count() - (events->eventCount() - before); i < events->count(); ++i)
            ends += events->at(i).comment.startsWith(QLatin1String("Disconnected; after ")) ? 1 : 0;
        QCOMPARE(ends, 1);
        const qint64 brought = data.size() * (flowsMs.at(k) > 0 ? 2 : 1);
        QCOMPARE(events->at(events->count() - 1).comment,
                 QStringLiteral("Disconnected; after ") + bytesText(quint64(brought)));
        QVERIFY2(slot->getRetryInterval() == waits.at(k),
                 qPrintable(QStringLiteral("try %1 plans %2 ms").arg(k + 1).arg(slot->getRetryInterval())));
        QVERIFY(slot->msToNextAttempt() > waits.at(k) - 2000);
        // Its mount point is not listed while it waits.
        QVERIFY(!rig.table->findMountPt(QStringLiteral("MNT"), false));
    }
}

// A starved relay's wait is under way while the remote caster holds the
// accepted connection without data; its close does not start the wait
// again: the next try comes when the wait under way ends. The 5-minute wait
// of a long outage: no stall of a busy machine between two steps outlasts it.
void TestRelayConnection::closeKeepsTheWaitUnderWay()
{
    Rig rig;
    QTcpServer srv;
    QVERIFY(srv.listen(QHostAddress::LocalHost, 0));
    relayBaseStation *slot = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:%1/MNT").arg(srv.serverPort()));
    slot->setShowConnectionDetails(true); // "Raw reply" names the acceptance as it is read
    slot->setConnectionState(StreamSlot::Reconnecting);
    slot->setConnectionAttempts(25);
    slot->setDataStarved(true);
    slot->retryConnectLogic();
    QByteArray request;
    QScopedPointer<QTcpSocket> peer(acceptRequest(srv, &request));
    QVERIFY(peer);
    peer->write("ICY 200 OK\r\n");
    QVERIFY(waitFor([&] { return consoleCount(&rig.console, QStringLiteral("Raw reply (")) > 0; }, 30000));
    QCOMPARE(slot->getRetryInterval(), 300012); // the starved wait, from the acceptance
    // Held a while: the wait runs down.
    QVERIFY(waitFor([&] { return slot->getRetryRemaining() < 300012 - 50; }, 30000));
    const int held = slot->getRetryRemaining();
    const ConnectionsList *events = slot->getProcessStream()->getConnectionsList();
    const int before = events->eventCount();
    peer->disconnectFromHost();
    QVERIFY(waitFor([&] { return events->eventCount() > before; }, 30000));
    QCOMPARE(events->at(events->count() - 1).comment, QStringLiteral("Disconnected; after 0 Bytes"));
    QVERIFY(slot->isRetryTimerActive());
    QCOMPARE(slot->getRetryInterval(), 300012);
    QVERIFY2(slot->getRetryRemaining() <= held, qPrintable(QStringLiteral("%1 > %2").arg(slot->getRetryRemaining()).arg(held)));
    QCOMPARE(slot->getConnectionAttempts(), 26);
    QVERIFY(slot->isDataStarved());
}

// "Forced Disconnect - no data obtained." follows "Disabled" only for a
// relay that never had data, not for one that carried its stream and
// waits between tries.
void TestRelayConnection::disabledRelayTellsWhetherItHadData_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<bool>("noData");
    using L = QList<QByteArray>;
    QTest::newRow("never answered") << L{} << true;
    QTest::newRow("accepted, nothing after") << L{"ICY 200 OK\r\n"} << true;
    QTest::newRow("carried its stream, waits between tries") << L{"ICY 200 OK\r\n", fill('A', 3000)} << false;
    QTest::newRow("brought bytes short of the gate") << L{"ICY 200 OK\r\n", fill('A', 300)} << false;
}

void TestRelayConnection::disabledRelayTellsWhetherItHadData()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(bool, noData);
    Rig rig;
    // Unparsed: the stream counts its bytes at once.
    relayBaseStation *slot = rig.makeRelay(QStringLiteral(":[]@127.0.0.1:9/MNT"), {{"parsing", false}});
    for (const QByteArray &read : reads)
        slot->handleReply(read);
    if (QByteArray(QTest::currentDataTag()).contains("waits"))
        QCOMPARE(slot->nextRetryInterval(), 2000); // the connection ended: the slot waits for its next try
    slot->disableConnection();
    QStringList comments;
    const ConnectionsList *events = slot->getProcessStream()->getConnectionsList();
    for (int i = 0; i < events->count(); ++i)
        comments << events->at(i).comment;
    QVERIFY2(comments.contains(QStringLiteral("Disabled")), qPrintable(comments.join('|')));
    QCOMPARE(comments.contains(QStringLiteral("Forced Disconnect - no data obtained.")), noData);
}

namespace {
class TlsServer : public QTcpServer
{
public:
    QSslCertificate cert;
    QSslKey key;
    QList<QSslSocket *> peers;

protected:
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        s->setLocalCertificate(cert);
        s->setPrivateKey(key);
        s->startServerEncryption();
        peers << s;
    }
};

class Decider : public RelayTlsDecider
{
public:
    RelayTlsExceptions store;
    int questions = 0;
    bool answer = true;
    bool hasException(const QString &host, quint16 port, const QSslCertificate &cert) const override
    {
        return store.hasException(host, port, cert);
    }
    void requestDecision(const QString &host, quint16 port, const QList<QSslError> &errors,
                         const QList<QSslCertificate> &chain, std::function<void(bool)> decided) override
    {
        ++questions;
        const bool a = answer;
        store.setAsker([a](const QString &, quint16, const QList<QSslError> &, const QList<QSslCertificate> &,
                           std::function<void(bool)> reply) {
            // Answered later, from the event loop, as a dialog would.
            QTimer::singleShot(0, [reply, a] { reply(a); });
        });
        store.requestDecision(host, port, errors, chain, decided);
    }
};
// The window's side of the program's store: answers every question later,
// from the event loop, as the dialog does.
class StoreAsker : public CertDecisionAsker
{
public:
    int questions = 0;
    void askToAccept(Certificates *store, const QString &host, quint16 port, const QByteArray &digest,
                     const QList<QSslCertificate> &, const QList<QSslError> &) override
    {
        ++questions;
        QTimer::singleShot(0, store, [=] { store->answer(host, port, digest, true); });
    }
};
} // namespace

void TestRelayConnection::tlsDecisions()
{
    TlsServer srv;
    {
        QFile c(m_certs.path() + "/cert.pem"), k(m_certs.path() + "/key.pem");
        QVERIFY(c.open(QIODevice::ReadOnly) && k.open(QIODevice::ReadOnly));
        srv.cert = QSslCertificate(c.readAll());
        srv.key = QSslKey(k.readAll(), QSsl::Rsa);
    }
    QVERIFY(srv.listen(QHostAddress::LocalHost, 0));
    const QString detail = QStringLiteral(":[]@127.0.0.1:%1/MNT").arg(srv.serverPort());

    // Accepted: the exception is stored and the next attempt asks nothing.
    {
        Rig rig;
        Decider decider;
        relayBaseStation *slot = rig.makeRelay(detail, {{"useSSL", true}});
        slot->setTlsDecider(&decider);
        slot->retryConnectLogic();
        QTRY_COMPARE_WITH_TIMEOUT(decider.questions, 1, 5000);
        QTRY_VERIFY(!slot->hasPendingTlsQuestion());
        QVERIFY(decider.store.hasException(QStringLiteral("127.0.0.1"), srv.serverPort(), srv.cert));
        slot->retryConnectLogic();
        QTRY_VERIFY_WITH_TIMEOUT(!srv.peers.isEmpty() && srv.peers.last()->isEncrypted(), 5000);
        QCOMPARE(decider.questions, 1);
        // Over TLS the request carries the NTRIP 2 version line.
        QByteArray request;
        QTRY_VERIFY_WITH_TIMEOUT((request += srv.peers.last()->readAll()).contains("\r\n\r\n"), 5000);
        QVERIFY2(request.startsWith(QStringLiteral("GET /MNT HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nNtrip-Version: Ntrip/2.0\r\n")
                                        .arg(srv.serverPort())
                                        .toUtf8()),
                 request.constData());
    }
    // Through the program's store: two relays of one caster wait on one
    // question, the answer is kept in the settings, and both then connect.
    {
        Rig rig;
        QSettings settings(m_data.path() + "/certs.ini", QSettings::IniFormat);
        Certificates certs;
        certs.init(&settings, &rig.console, false);
        StoreAsker asker;
        certs.setAsker(&asker);
        RelayTlsExceptions relayTls;
        relayTls.setStore(&certs);
        relayBaseStation *a = rig.makeRelay(detail, {{"useSSL", true}});
        relayBaseStation *b = rig.makeRelay(detail, {{"useSSL", true}, {"vanityName", "OTHER"}});
        a->setTlsDecider(&relayTls);
        b->setTlsDecider(&relayTls);
        a->retryConnectLogic();
        b->retryConnectLogic();
        QTRY_VERIFY_WITH_TIMEOUT(!a->hasPendingTlsQuestion() && !b->hasPendingTlsQuestion() && asker.questions > 0, 5000);
        QCOMPARE(asker.questions, 1);
        QVERIFY(certs.hasException(QStringLiteral("127.0.0.1"), srv.serverPort(), srv.cert));
        const int before = srv.peers.size();
        a->retryConnectLogic();
        b->retryConnectLogic();
        QTRY_VERIFY_WITH_TIMEOUT(srv.peers.size() >= before + 2 && srv.peers.at(before)->isEncrypted()
                                     && srv.peers.at(before + 1)->isEncrypted(), 5000);
        QCOMPARE(asker.questions, 1);
    }
    // Refused, and with nobody to ask: disabled, attempts 0, one entry.
    for (bool withDecider : {true, false}) {
        Rig rig;
        Decider decider;
        decider.answer = false;
        relayBaseStation *slot = rig.makeRelay(detail, {{"useSSL", true}});
        slot->setTlsDecider(withDecider ? static_cast<RelayTlsDecider *>(&decider) : nullptr);
        slot->retryConnectLogic();
        QTRY_COMPARE_WITH_TIMEOUT(slot->connectionState(), 5, 5000);
        QCOMPARE(slot->getConnectionAttempts(), 0);
        QVERIFY(!slot->hasPendingTlsQuestion());
        QVERIFY(!slot->isRetryTimerActive());
        QCOMPARE(consoleCount(&rig.console, QStringLiteral("was <b>refused</b>")), 1);
        QVERIFY(consoleText(&rig.console).contains(
            QString::fromLatin1(srv.cert.digest(QCryptographicHash::Sha256).toHex(':').toUpper())));
        // Nothing after the refusal says the slot will retry.
        const QString text = consoleText(&rig.console);
        QVERIFY2(!text.mid(text.indexOf(QLatin1String("was <b>refused</b>"))).contains(QLatin1String("will retry")),
                 qPrintable(text));
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRelayConnection)
#include "tst_relayconnection.moc"
