// Rovers, browsers and table requests on a real listener on 127.0.0.1: the
// stream after the login, the exact reply bytes, requests split over many
// segments, header spellings, repeated requests, device lines and secrets
// kept out of every log.
#include "support/inboundrig.h"

#include "foundation/credentialmask.h"
#include "caster/connection/webcommandhandler.h"
#include "web/websessiontable.h"

#include <QLocale>

using namespace inbound;

class TestClientRequests : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }

    void roverReceivesItsStream();
    void plainRoverBypassesQtWriteBuffer_data();
    void plainRoverBypassesQtWriteBuffer();
    void replyBytes_data();
    void replyBytes();
    void bannedPeerGetsOneReplyAndEof();
    void startupPhaseAnswers406();
    void startupPhaseRefusesOnlyGet();
    void sandboxHoldsAllButBrowsersAndPushes_data();
    void sandboxHoldsAllButBrowsersAndPushes();
    void splitRequest_data();
    void splitRequest();
    void headerSpellings_data();
    void headerSpellings();
    void secondRequestIsRefused_data();
    void secondRequestIsRefused();
    void deviceLineBecomesRequest();
    void unknownMountGetsTableAndHint();
    void noSecretInLogs();
    void noCookieInLogsWhateverTheShape_data();
    void noCookieInLogsWhateverTheShape();
    void maskCovers_data();
    void maskCovers();
    void maskAgreesWithSecretNames();
    void maskHidesLiveSessionTokens();
    void maskOfHtmlKeepsItsMarkup_data();
    void maskOfHtmlKeepsItsMarkup();
    void maskOfAPartReadsTheWhole_data();
    void maskOfAPartReadsTheWhole();
    void keptRequestTrimsAsText_data();
    void keptRequestTrimsAsText();
    void tlsHelloOnPlainPortIsDropped();
    void headerBound_data();
    void headerBound();
    void unfinishedRequestIsHeldAMinute_data();
    void unfinishedRequestIsHeldAMinute();
    void agentComesOnlyFromItsHeader_data();
    void agentComesOnlyFromItsHeader();
    void webCommandParametersAreTheCasters();
    void acceptanceLinesCountEachRover();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestClientRequests::roverReceivesItsStream()
{
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QCOMPARE(Rig::exchange(s, getRequest("MNT", authHeader("user", "pw")), 12), QByteArray("ICY 200 OK\r\n"));
    aClient *c = rig.lastClient();
    QVERIFY(c && c->isRegisteredUser());
    QCOMPARE(c->role(), aClient::Role::Rover);
    QVERIFY(!c->isPushInSource() && !c->isWebCommand());
    QCOMPARE(rig.store->activeCountAt(rig.store->findUserIndex(QStringLiteral("user"))), 1);

    const QByteArray chunk("\xD3\x00\x04\x4C\xE0\x00\x80\xED\xED\xD6", 10);
    QVERIFY(rig.server->clients().fanOutData(chunk, &rig.stream) >= 0);
    QVERIFY(QTest::qWaitFor([&]() { return s->bytesAvailable() >= chunk.size(); }, 3000));
    QCOMPARE(s->readAll(), chunk);
}

void TestClientRequests::plainRoverBypassesQtWriteBuffer_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("replyStart");
    QTest::newRow("NTRIP 1") << getRequest("MNT", authHeader("user", "pw")) << QByteArray("ICY 200 OK\r\n");
    QTest::newRow("NTRIP 2") << getRequest("MNT", authHeader("user", "pw") + "Ntrip-Version: Ntrip/2.0\r\n")
                             << QByteArray("HTTP/1.1 200 OK\r\n");
}

// A rover on a plain listener gets its reply and its stream by send() on the
// descriptor: nothing passes through the socket's Qt write buffer, which
// would announce every write with bytesWritten; nor does it keep the read
// block its request came in.
void TestClientRequests::plainRoverBypassesQtWriteBuffer()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, replyStart);
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    aClient *c = rig.lastClient();
    // Until the peer sends, the connection holds its descriptor, no socket.
    QVERIFY(c && !c->socket() && c->isAwaitingFirstBytes());
    QCOMPARE(c->peerState(), QAbstractSocket::ConnectedState);
    // The first byte makes it take one; the rest of the request follows.
    s->write(request.left(1));
    QVERIFY(QTest::qWaitFor([&]() { return c->socket() != nullptr; }, 3000));
    QVERIFY(!c->isAwaitingFirstBytes());
    QVERIFY(c->isPlainSocket());
    int qtWrites = 0;
    QObject::connect(c->socket(), &QIODevice::bytesWritten, [&qtWrites]() { ++qtWrites; });
    s->write(request.mid(1));
    QVERIFY(QTest::qWaitFor([&]() { return c->role() == aClient::Role::Rover; }, 3000));
    // What the rover sent is kept in buffers of its own size, not in the
    // socket's read block (tens of KiB for every rover connected).
    QVERIFY2(c->request().text().capacity() < 1024, qPrintable(QString::number(c->request().text().capacity())));
    QVERIFY2(c->inputBuffer().capacity() < 1024, qPrintable(QString::number(c->inputBuffer().capacity())));
    QByteArray got;
    QByteArray chunks;
    for (int i = 0; i < 3; ++i) {
        const QByteArray chunk = QByteArray("\xD3\x00\x04", 3) + QByteArray::number(i) + "chunk";
        chunks += chunk;
        QCOMPARE(rig.server->clients().fanOutData(chunk, &rig.stream), 1);
    }
    QVERIFY(QTest::qWaitFor(
        [&]() {
            got += s->readAll();
            return got.endsWith(chunks);
        },
        3000));
    QVERIFY(got.startsWith(replyStart));
    QCOMPARE(qtWrites, 0);
    // A writer thread's bytes are booked once sent (next pass or sweep).
    rig.server->clients().bookWriterBytes(c);
    QCOMPARE(c->getBytesOut(), qint64(got.size()));
}

void TestClientRequests::replyBytes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray date = "Date: Tue, 05 Mar 2024 14:04:10 GMT\r\n";
    const QByteArray server = "Server: Tarvane Systems Corp VESK veskNTRIP_Caster_R3.19.00\r\n";
    QTest::newRow("ICY") << getRequest("MNT", authHeader("user", "pw")) << false << QByteArray("ICY 200 OK\r\n");
    QTest::newRow("NTRIP 2 OK") << getRequest("MNT", "Ntrip-Version: Ntrip/2.0\r\n" + authHeader("user", "pw")) << false
                                << QByteArray("HTTP/1.1 200 OK\r\n" + date + server
                                              + "Ntrip-Version: Ntrip/2.0\r\nCache-Control: no-store, no-cache, "
                                                "max-age=0\r\nPragma: no-cache\r\nConnection: close\r\nContent-Type: "
                                                "gnss/data\r\n\r\n");
    QTest::newRow("open caster, no credentials") << getRequest("MNT") << true << QByteArray("ICY 200 OK\r\n");
    // A query is no part of the name the rover asks for.
    QTest::newRow("query after the name") << getRequest("MNT?foo=1", authHeader("user", "pw")) << false
                                          << QByteArray("ICY 200 OK\r\n");
    QTest::newRow("too many slashes")
        << QByteArray("GET /a/b/c HTTP/1.0\r\n\r\n") << false
        << QByteArray("HTTP/1.1 400 Bad Request\r\n" + date + "Content-Type: text/html\r\nConnection: close\r\n\r\n<html> "
                      "<head><title>Rejected, not Processed</title></head> <body><h2>Rejected, not Processed</h2>The "
                      "GET request is ill-formed by NTRIP rules.<br></body> </html>\r\n");
    QTest::newRow("browser asking for the site icon")
        << QByteArray("GET /favicon.ico HTTP/1.1\r\nUser-Agent: Mozilla/5.0\r\n\r\n") << false
        << [&date]() {
               const QByteArray icon = StatusReports::faviconReply();
               return "HTTP/1.1 200 OK\r\n" + date + icon.mid(icon.indexOf("Content-Length"));
           }();
    QTest::newRow("robots.txt") << getRequest("robots.txt") << false
                                << QByteArray("HTTP/1.1 200 OK\r\n" + date + "Content-Type: text/plain\r\nContent-Length: 32\r\n"
                                              "Connection: close\r\n\r\nUser-Agent: * \r\nDisallow: / \r\n\r\n");
}

void TestClientRequests::replyBytes()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, open);
    QFETCH(QByteArray, expected);
    // The replies never follow the machine's locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Rig rig(open);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QCOMPARE(Rig::exchange(s, request, expected.size()), expected);
    QLocale::setDefault(before);
}

void TestClientRequests::bannedPeerGetsOneReplyAndEof()
{
    Rig rig;
    rig.server->settings().setSendHTMLonBans(false);
    rig.guard.banned << QStringLiteral("127.000.000.001");
    QVERIFY(rig.start());
    auto *s = new QTcpSocket;
    rig.sockets << s;
    s->connectToHost(QHostAddress::LocalHost, rig.port());
    QVERIFY(s->waitForConnected(3000));
    // Answered at once, before it sends anything.
    const QByteArray got = Rig::exchange(s, QByteArray(), -1, 3000);
    QCOMPARE(got, QByteArray("HTTP/1.1 403 Forbidden\r\nDate: Tue, 05 Mar 2024 14:04:10 GMT\r\nServer: Tarvane Systems "
                             "Corp VESK veskNTRIP_Caster_R3.19.00\r\nConnection: close\r\n\r\nThis IP or mountPt has "
                             "been banned from connecting.\r\n\r\n"));
    QVERIFY(QTest::qWaitFor([&]() { return s->state() != QAbstractSocket::ConnectedState; }, 3000));
    QCOMPARE(rig.guard.bannedAttempts, 1);

    // Banned and sandboxed: the one sandbox line, and the connection stays.
    rig.guard.sandboxed << QStringLiteral("127.000.000.001");
    QTcpSocket *box = rig.connect();
    QVERIFY(box);
    // (the server's sandbox feed may follow it)
    const QByteArray line("200 Ok, now it is sandbox time.\r\n\r\n");
    QCOMPARE(Rig::exchange(box, getRequest("MNT", authHeader("user", "pw")), -1, 1000).left(line.size()), line);
    QCOMPARE(box->state(), QAbstractSocket::ConnectedState);
    QVERIFY(rig.lastClient()->isSandboxed());
    QVERIFY(!rig.lastClient()->isDisconnectRequested());

    // The three refusal texts share the frame.
    aClient c(rig.server.data());
    const QByteArray frame = "HTTP/1.1 403 Forbidden\r\nDate: Tue, 05 Mar 2024 14:04:10 GMT\r\nServer: Tarvane Systems "
                             "Corp VESK veskNTRIP_Caster_R3.19.00\r\nConnection: close\r\n\r\n";
    QCOMPARE(c.replies().nonsenseReplyText(), frame + "You have just sent nonsense to the NTRIP Caster.\r\nWhat is expected is a "
                                            "proper (well-formed) NTRIP Request.\r\nConnection dropped and marked a bad.\r\n\r\n");
    QCOMPARE(c.replies().nmeaReplyText(), frame + "You have just sent NMEA-183 data to the NTRIP Caster.\r\nWhat is expected is a "
                                        "proper (well-formed) NTRIP Request.\r\nConnection dropped and marked a bad.\r\n\r\n");
}

void TestClientRequests::startupPhaseAnswers406()
{
    Rig rig;
    QVERIFY(rig.start(0, false));
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray expected = ClientReplies::startupReplyText();
    QVERIFY(expected.startsWith("HTTP/1.1 406 Not Acceptable\r\nDate: Tue, 05 Mar 2024 14:03:09 GMT\r\nContent-Type: "
                                "text/html\r\nConnection: close\r\n\r\n"));
    QVERIFY(expected.contains("<h2>In Start Up Phase, Client Request Not Processed</h2>"));
    QPointer<aClient> c = rig.lastClient();
    // The caster closes the connection itself right after the page: its
    // sweep does not run in its first seconds.
    QCOMPARE(Rig::exchange(s, getRequest("MNT", authHeader("user", "pw")), -1), expected);
    QCOMPARE(s->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(c && c->isDisconnectRequested());
    QCOMPARE(c->disconnectReason(), QStringLiteral("Caster Just Started"));
    // Its end is neither a bad nor a good one for the IP lists: a good one
    // would clear the bad connections in a row others of the address made.
    QVERIFY(QTest::qWaitFor([&]() { return !c || c->isEndReported(); }, 3000));
    QCOMPARE(rig.guard.ends, 0);
}

// The first minute turns away every GET (the login page among them) and no
// POST: a login form posted opens its way as at any time. The clock walks
// across the minute's end a second at a time.
void TestClientRequests::startupPhaseRefusesOnlyGet()
{
    Rig rig;
    QVERIFY(rig.start(0, false));
    const QByteArray form = "email=ops%40example.org&pw=x";
    const QByteArray login = "POST /VESK::CMDreq HTTP/1.1\r\nHost: h\r\nUser-Agent: Mozilla/5.0\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\nContent-Length: "
        + QByteArray::number(form.size()) + "\r\n\r\n" + form;
    const QByteArray refused = "HTTP/1.1 406 Not Acceptable\r\n";
    rig.clock.advanceMs(57000);
    for (int second = 57; second <= 62; ++second) {
        QTcpSocket *page = rig.connect();
        QVERIFY(page);
        const QByteArray got = Rig::exchange(page, "GET /VESK::Login HTTP/1.1\r\nHost: h\r\nUser-Agent: Mozilla/5.0\r\n\r\n");
        QVERIFY2(got.startsWith(refused) == (second < 60), qPrintable(QString::number(second) + QLatin1Char(' ') + got.left(40)));
        QTcpSocket *post = rig.connect();
        QVERIFY(post);
        const QByteArray answer = Rig::exchange(post, login);
        QVERIFY2(answer.startsWith("HTTP/1.1 ") && !answer.startsWith(refused), qPrintable(QString::number(second) + QLatin1Char(' ') + answer.left(40)));
        rig.clock.advanceMs(1000);
    }
}

void TestClientRequests::sandboxHoldsAllButBrowsersAndPushes_data()
{
    QTest::addColumn<QByteArray>("request");
    // "GREETING": held and fed; "REFUSED": the banned reply and the close.
    QTest::addColumn<QByteArray>("reply");
    const QByteArray refused("REFUSED");
    QTest::newRow("NTRIP rover") << getRequest("MNT", authHeader("user", "pw")) << QByteArray("GREETING");
    // Refused, such a receiver would reconnect at once and be banned.
    QTest::newRow("agent without NTRIP") << QByteArray("GET /MNT HTTP/1.0\r\nUser-Agent: u-blox ZED-F9P\r\n\r\n")
                                         << QByteArray("GREETING");
    QTest::newRow("no agent") << QByteArray("GET /MNT HTTP/1.0\r\n\r\n") << QByteArray("GREETING");
    QTest::newRow("browser") << QByteArray("GET / HTTP/1.1\r\nUser-Agent: Mozilla/5.0 (X11) Chrome/120.0\r\n\r\n")
                             << refused;
    QTest::newRow("web login") << QByteArray("POST /VESK::CMDreq HTTP/1.1\r\nUser-Agent: curl/7.88\r\n"
                                             "Content-Length: 3\r\n\r\nx=1")
                               << refused;
    QTest::newRow("push") << QByteArray("SOURCE pw /MP\r\nSource-Agent: NTRIP x\r\n\r\n")
                          << QByteArray("ICY 403 Forbidden\r\n\r\n");
}

void TestClientRequests::sandboxHoldsAllButBrowsersAndPushes()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    Rig rig;
    rig.server->settings().setSendHTMLonBans(false);
    rig.guard.banned << QStringLiteral("127.000.000.001");
    rig.guard.sandboxed << QStringLiteral("127.000.000.001");
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QPointer<aClient> c = rig.lastClient();
    if (reply == "GREETING") {
        const QByteArray greeting = ClientReplies::sandboxGreetingText();
        QCOMPARE(Rig::exchange(s, request, greeting.size(), 3000).left(greeting.size()), greeting);
        QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
        QVERIFY(c && c->isSandboxed() && !c->isDisconnectRequested());
    } else {
        if (reply == "REFUSED")
            reply = ClientReplies::bannedReplyText(); // dated by the rig's clock
        QCOMPARE(Rig::exchange(s, request, -1, 3000), reply);
        QCOMPARE(s->state(), QAbstractSocket::UnconnectedState);
    }
}

void TestClientRequests::splitRequest_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("cut");
    const QByteArray r = getRequest("MNT", authHeader("user", "pw"));
    QTest::newRow("inside the request line") << r << 6;
    QTest::newRow("inside the Base64 token") << r << r.indexOf("Basic ") + 9;
    QTest::newRow("between CR and LF") << r << r.indexOf("\r\n") + 1;
    QTest::newRow("before the last CR LF") << r << r.size() - 2;
}

void TestClientRequests::splitRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(int, cut);
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    aClient *c = rig.lastClient();
    s->write(request.left(cut));
    s->flush();
    QVERIFY(QTest::qWaitFor([&]() { return c->bytesIn() == cut; }, 3000));
    QCOMPARE(c->bytesOut(), Q_INT64_C(0));
    QCOMPARE(Rig::exchange(s, request.mid(cut), 12), QByteArray("ICY 200 OK\r\n"));
    QCOMPARE(c->role(), aClient::Role::Rover);
}

void TestClientRequests::headerSpellings_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("start");
    const QByteArray token = Rig::basic("user", "pw");
    QTest::newRow("user-agent:") << QByteArray("GET /MNT HTTP/1.0\r\nuser-agent:NTRIP x\r\nAuthorization: Basic " + token + "\r\n\r\n")
                                 << QByteArray("ICY 200 OK");
    QTest::newRow("AUTHORIZATION: basic") << QByteArray("GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP x\r\nAUTHORIZATION:   basic " + token + "\r\n\r\n")
                                          << QByteArray("ICY 200 OK");
    QTest::newRow("ntrip-version: ntrip/2.0")
        << QByteArray("GET /MNT HTTP/1.1\r\nntrip-version: ntrip/2.0\r\nUser-Agent: NTRIP x\r\nAuthorization: Basic " + token + "\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK");
}

void TestClientRequests::headerSpellings()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, start);
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QVERIFY(Rig::exchange(s, request, start.size()).startsWith(start));
    QVERIFY(rig.lastClient()->isNtripAgent());
}

void TestClientRequests::secondRequestIsRefused_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QByteArray>("second");
    const QByteArray post = "POST /PUSH9 HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\nUser-Agent: NTRIP test\r\n"
                            "Authorization: Basic "
        + Rig::basic("srv", "PW") + "\r\n\r\n";
    QTest::newRow("GET of the same mount") << false << getRequest("MNT", authHeader("user", "pw"));
    QTest::newRow("GET of another mount") << false << getRequest("MNT2", authHeader("user", "pw"));
    QTest::newRow("GET on an open caster") << true << getRequest("MNT");
    QTest::newRow("SOURCE") << true << QByteArray("SOURCE PW /PUSH9\r\nSource-Agent: NTRIP test\r\n\r\n");
    QTest::newRow("POST") << true << post;
    QTest::newRow("HEAD") << true << QByteArray("HEAD /MNT HTTP/1.1\r\n\r\n");
    QTest::newRow("another HTTP verb") << true << QByteArray("PATCH /MNT HTTP/1.1\r\n\r\n");
    QTest::newRow("device line") << false << QByteArray("VESK#MNT2^Basic^" + Rig::basic("user", "pw") + "\r\n");
}

// A connection that receives a stream keeps that role: whatever request
// follows, it gets no new stream, never becomes a source, and is closed.
void TestClientRequests::secondRequestIsRefused()
{
    QFETCH(bool, open);
    QFETCH(QByteArray, second);
    Rig rig(open);
    MountPt two;
    two.setName(QStringLiteral("MNT2"));
    two.setType(MountPtType::Relay);
    rig.table->AddUniqueMountPt(&two);
    // Pushing servers with the master password would be admitted.
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QCOMPARE(Rig::exchange(s, getRequest("MNT", authHeader("user", "pw")), 12), QByteArray("ICY 200 OK\r\n"));
    aClient *c = rig.lastClient();
    const int index = rig.store->findUserIndex(QStringLiteral("user"));
    QCOMPARE(c->role(), aClient::Role::Rover);

    QCOMPARE(Rig::exchange(s, second, -1, 2000), QByteArray());
    QVERIFY(QTest::qWaitFor([&]() { return s->state() == QAbstractSocket::UnconnectedState; }, 3000));
    QVERIFY(rig.server->pushInHost().pushInSources().isEmpty());
    QVERIFY(c->isDisconnectRequested());
    QVERIFY(c->isBadConnection());
    QCOMPARE(c->mountPt().name(), QStringLiteral("MNT"));
    QCOMPARE(rig.store->activeCountAt(index), 0);
    // Closed, and still known as the rover it was.
    QCOMPARE(c->role(), aClient::Role::Closed);
    QCOMPARE(c->closedRole(), aClient::Role::Rover);
    QVERIFY(!c->isPushInSource());
}

void TestClientRequests::deviceLineBecomesRequest()
{
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    aClient *c = rig.lastClient();
    const QByteArray line = "VESK#MNT^Basic^" + Rig::basic("user", "pw");
    s->write(line);
    s->flush();
    QVERIFY(QTest::qWaitFor([&]() { return c->bytesIn() == line.size(); }, 3000));
    QCOMPARE(c->bytesOut(), Q_INT64_C(0)); // waits for its line end
    QCOMPARE(Rig::exchange(s, "\r\n", 12), QByteArray("ICY 200 OK\r\n"));
    QVERIFY(c->isRegisteredUser());
    QCOMPARE(c->mountPt().userName(), QStringLiteral("user"));
    QVERIFY(!rig.transcript().contains(QString::fromLatin1(Rig::basic("user", "pw"))));
}

void TestClientRequests::unknownMountGetsTableAndHint()
{
    Rig rig(true);
    rig.server->settings().setShowClientConnectionDetails(true);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray got = Rig::exchange(s, getRequest("mnt"), -1, 3000);
    QVERIFY(got.startsWith("SOURCETABLE 200 OK\r\n"));
    QVERIFY(got.endsWith("ENDSOURCETABLE\r\n"));
    QVERIFY(rig.transcript().contains(QStringLiteral("almost matches a valid entry [ MNT ] but differs in <b>capitalization</b>")));
    QCOMPARE(rig.lastClient()->mountPt().name(), QStringLiteral("UNKNOWN_MT_PNT(mnt)"));
    QVERIFY(rig.lastClient()->isBadConnection());
    QCOMPARE(rig.lastClient()->role(), aClient::Role::Closed);
    QCOMPARE(rig.lastClient()->closedRole(), aClient::Role::Undecided);

    // A browser asking for the table gets the page; NTRIP 2 the NTRIP 2 table.
    QTcpSocket *b = rig.connect();
    QVERIFY(Rig::exchange(b, "GET / HTTP/1.1\r\nUser-Agent: Mozilla/5.0\r\n\r\n").contains("Content-Type: text/html"));
    QTcpSocket *n2 = rig.connect();
    QVERIFY(Rig::exchange(n2, getRequest("", "Ntrip-Version: Ntrip/2.0\r\n")).contains("Content-Type: gnss/sourcetable"));
}

void TestClientRequests::noSecretInLogs()
{
    Rig rig;
    rig.server->settings().setShowClientConnectionDetails(true);
    rig.server->settings().setClientVerbose(true);
    QVERIFY(rig.start());
    const QList<QByteArray> requests = {getRequest("MNT", authHeader("user", "pw")), getRequest("MNT", authHeader("user", "Wr0ngPass")),
                                        "VESK#MNT^Basic^" + Rig::basic("other", "secret9") + "\r\n",
                                        getRequest("NOPE", authHeader("other", "secret9"))};
    for (const QByteArray &r : requests) {
        QTcpSocket *s = rig.connect();
        QVERIFY(s);
        Rig::exchange(s, r, -1, 1500);
    }
    // What a peer sends, shown in full once it has been connected a while.
    rig.server->settings().setShowClientData(true);
    QTcpSocket *shown = rig.connect();
    QVERIFY(shown);
    rig.clock.advanceMs(4000);
    Rig::exchange(shown, getRequest("MNT", authHeader("user", "Wr0ngPass")), -1, 1500);
    QVERIFY(rig.transcript().contains(QStringLiteral("has sent in")));
    // And a repeated request on an accepted connection.
    QTcpSocket *s = rig.connect();
    Rig::exchange(s, getRequest("MNT", authHeader("user", "pw")), 12);
    Rig::exchange(s, getRequest("MNT", authHeader("user", "pw")), 12);

    QString all = rig.transcript();
    for (int i = 0; i < rig.server->clients().entryCount(); ++i) {
        if (auto *c = qobject_cast<aClient *>(rig.server->clients().clientAt(i)))
            all += c->reportText() + c->requestText();
    }
    for (const QString &secret : {QStringLiteral("Wr0ngPass"), QStringLiteral("secret9")})
        QVERIFY2(!all.contains(secret), qPrintable(secret));
    for (const QByteArray &token : {Rig::basic("user", "pw"), Rig::basic("user", "Wr0ngPass"), Rig::basic("other", "secret9")})
        QVERIFY2(!rig.transcript().contains(QString::fromLatin1(token)), token.constData());
}

void TestClientRequests::noCookieInLogsWhateverTheShape_data()
{
    QTest::addColumn<QByteArrayList>("parts");
    // "sid" is no secret parameter name: only the header rules hide it.
    const QByteArray get = "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP x\r\n";
    const QByteArray page = "GET /VESK::STATUS HTTP/1.1\r\nUser-Agent: Mozilla/5.0 Chrome/120.0\r\n";
    QTest::newRow("malformed: bare line feeds") << QByteArrayList {"GET /MNT HTTP/1.0\nCookie: sid=Zq7Tok9\n\n"};
    QTest::newRow("malformed: no verb") << QByteArrayList {"HELLO\r\nCookie: sid=Zq7Tok9\r\n\r\n"};
    QTest::newRow("malformed: lower-case verb, Set-Cookie")
        << QByteArrayList {"get / HTTP/1.1\r\nSet-Cookie: sid=Zq7Tok9; Path=/\r\n\r\n"};
    QTest::newRow("malformed: authorization") << QByteArrayList {"HELLO\r\nAuthorization: Basic Zq7Tok9\r\n\r\n"};
    QTest::newRow("malformed: a lone CR ends the value")
        << QByteArrayList {"GET /MNT HTTP/1.0\r\nCookie: sid=Zq7Tok9\rX: 1\n\r\n"};
    QTest::newRow("malformed, folded") << QByteArrayList {"HELLO\r\nCookie: a=1;\r\n sid=Zq7Tok9\r\n\r\n"};
    QTest::newRow("folded cookie, browser") << QByteArrayList {page + "Cookie: theme=dark;\r\n sid=Zq7Tok9\r\n\r\n"};
    QTest::newRow("folded cookie, rover") << QByteArrayList {get + "Cookie:\r\n\tsid=Zq7Tok9\r\n\r\n"};
    QTest::newRow("folded authorization") << QByteArrayList {get + "Authorization: Basic\r\n Zq7Tok9\r\n\r\n"};
    QTest::newRow("blank before the colon") << QByteArrayList {get + "Cookie : sid=Zq7Tok9\r\n\r\n"};
    // Parts that came a while after the connection are shown as they come.
    QTest::newRow("split in the name") << QByteArrayList {get + "Coo", "kie: sid=Zq7Tok9\r\n\r\n"};
    QTest::newRow("split in the value") << QByteArrayList {get + "Cookie: sid=Zq7T", "ok9\r\n\r\n"};
    QTest::newRow("split at the fold") << QByteArrayList {get + "Cookie: a=1;\r\n", " sid=Zq7Tok9\r\n\r\n"};
    QTest::newRow("split in the scheme") << QByteArrayList {get + "Authorization: Bas", "ic Zq7Tok9\r\n\r\n"};
    // A refused request line: a password put after a slash or a blank.
    QTest::newRow("too many slashes, after a slash") << QByteArrayList {"GET /a/b/c/tk=Zq7Tok9 HTTP/1.0\r\nUser-Agent: NTRIP t\r\n\r\n"};
    QTest::newRow("no verb, after a blank") << QByteArrayList {"GARBAGE pw=Zq7Tok9 HTTP/1.0\r\n\r\n"};
}

// However a request carries a cookie or a credential (a malformed request
// shown with its line ends as text, a value folded onto a second line, a
// request that comes in parts), no console entry, report or kept request
// holds its value.
void TestClientRequests::noCookieInLogsWhateverTheShape()
{
    QFETCH(QByteArrayList, parts);
    Rig rig;
    rig.server->settings().setShowClientConnectionDetails(true);
    rig.server->settings().setClientVerbose(true);
    rig.server->settings().setShowClientData(true);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    rig.clock.advanceMs(4000);
    for (const QByteArray &part : parts)
        Rig::exchange(s, part, -1, 300);
    Rig::exchange(s, QByteArray(), -1, 1000);
    // Something of the request was shown.
    QVERIFY(rig.transcript().contains(QStringLiteral("****")));
    QString all = rig.transcript();
    for (int i = 0; i < rig.server->clients().entryCount(); ++i) {
        if (auto *c = qobject_cast<aClient *>(rig.server->clients().clientAt(i)))
            all += c->reportText() + c->requestText();
    }
    QVERIFY2(!all.contains(QStringLiteral("Zq7")) && !all.contains(QStringLiteral("ok9")), qPrintable(all));
}

void TestClientRequests::maskCovers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    QTest::newRow("basic") << "GET /M HTTP/1.0\r\nAuthorization: Basic dXNlcjpwdw==\r\n\r\n"
                           << "GET /M HTTP/1.0\r\nAuthorization: Basic ****\r\n\r\n";
    QTest::newRow("any case") << "authorization:basic   abc\r\n" << "authorization:basic   ****\r\n";
    QTest::newRow("no scheme") << "Authorization: abc\r\n" << "Authorization: ****\r\n";
    QTest::newRow("source") << "SOURCE letmein /M\r\nSource-Agent: x\r\n" << "SOURCE **** /M\r\nSource-Agent: x\r\n";
    // A malformed SOURCE is shown as it came: any case, after blanks; the
    // password is the whole word the caster would take.
    QTest::newRow("source, lower case") << "source letmein /M\r\n" << "source **** /M\r\n";
    QTest::newRow("source after a blank") << " \tSOURCE let/me /M\r\n" << " \tSOURCE **** /M\r\n";
    QTest::newRow("source without a mount point") << "Source letmein\r\n" << "Source ****\r\n";
    QTest::newRow("source names only its mount point") << "SOURCE /M\r\nSource-Agent: x\r\n"
                                                       << "SOURCE /M\r\nSource-Agent: x\r\n";
    QTest::newRow("password in the address") << "GET http://u:p@ss:w@host:2101/M HTTP/1.1\r\n"
                                             << "GET http://u:****@host:2101/M HTTP/1.1\r\n";
    // After any slash, and a target kept without its slash.
    QTest::newRow("password after the slash") << "GET /user:PW@MP HTTP/1.0\r\n" << "GET /user:****@MP HTTP/1.0\r\n";
    QTest::newRow("password after two slashes") << "GET //user:PW@MP HTTP/1.0\r\n" << "GET //user:****@MP HTTP/1.0\r\n";
    QTest::newRow("kept target") << "user:PW@MP" << "user:****@MP";
    QTest::newRow("source of several words, a tab inside") << "SOURCE Push Blank\tSEC4 /X\r\nSource-Agent: x\r\n"
                                                           << "SOURCE **** /X\r\nSource-Agent: x\r\n";
    // An address or a mail in an agent is no password.
    QTest::newRow("agent with a version and a mail") << "User-Agent: NTRIP x/1.0 (me@x.org; tel:1)\r\nFrom: a:b c@d\r\n"
                                                     << "User-Agent: NTRIP x/1.0 (me@x.org; tel:1)\r\nFrom: a:b c@d\r\n";
    QTest::newRow("device line") << "VESK#M^Basic^dXNlcjpwdw==\r\n" << "VESK#M^Basic^****\r\n";
    // A browser sends what it keeps for the host, a session token among it.
    QTest::newRow("cookie") << "GET /VESK::STATUS HTTP/1.1\r\nCookie: tk=AbC123; theme=dark\r\nHost: h\r\n"
                            << "GET /VESK::STATUS HTTP/1.1\r\nCookie: tk=****; theme=****\r\nHost: h\r\n";
    QTest::newRow("cookie, any case, bare value") << "cookie:AbC123\r\n" << "cookie:****\r\n";
    QTest::newRow("folded cookie") << "Cookie: a=1;\r\n b=2\r\nHost: h\r\n" << "Cookie: a=****;\r\n b=****\r\nHost: h\r\n";
    QTest::newRow("folded credentials") << "Authorization: Basic\r\n\tdXNlcjpwdw==\r\nHost: h\r\n"
                                        << "Authorization: Basic\r\n\t****\r\nHost: h\r\n";
    QTest::newRow("empty value, next line") << "Cookie:\r\nHost: h\r\n" << "Cookie:\r\nHost: h\r\n";
    QTest::newRow("Set-Cookie, blank before the colon") << "Set-Cookie : tk=1; Path=/\r\n" << "Set-Cookie : tk=****; Path=****\r\n";
    // Line ends already shown as text: the value runs to the end.
    QTest::newRow("shown line ends") << "GET / HTTP/1.0\\r\\nCookie: a=1\\r\\nHost: h"
                                     << "GET / HTTP/1.0\\r\\nCookie: a=****";
    QTest::newRow("query secrets") << "GET /VESK::USERS_ALL?tk=AbC123&x=1&pw=p%20w&newPassword=n HTTP/1.1\r\n"
                                   << "GET /VESK::USERS_ALL?tk=****&x=1&pw=****&newPassword=**** HTTP/1.1\r\n";
    // Names and values as the caster decodes them: "%XX", "+" a blank, a
    // value up to the next "&" or blank whatever it holds.
    QTest::newRow("encoded names") << "GET /M?t%6B=A1&%70w=B2&k%65y=C3&x=1&pass+word=D4&T%4B=E5 HTTP/1.1\r\n"
                                   << "GET /M?t%6B=****&%70w=****&k%65y=****&x=1&pass+word=****&T%4B=**** HTTP/1.1\r\n";
    QTest::newRow("value runs to the next pair") << "GET /M?tk=A1;b,c#d\"e'f<g>&x=1 HTTP/1.1\r\n"
                                                 << "GET /M?tk=****&x=1 HTTP/1.1\r\n";
    // The caster's own forms post a body that starts with the token.
    QTest::newRow("body starts with tk=") << "tk=AbC123&userName=U&pw=Walk-1" << "tk=****&userName=U&pw=****";
    QTest::newRow("body after the header") << "POST /VESK::CMDreq HTTP/1.1\r\nHost: h\r\n\r\ntk=AbC123&Md=2"
                                           << "POST /VESK::CMDreq HTTP/1.1\r\nHost: h\r\n\r\ntk=****&Md=2";
    QTest::newRow("line starts with pw=") << "first line\npw=p1&nonce=n2\nuserName=U"
                                          << "first line\npw=****&nonce=****\nuserName=U";
    QTest::newRow("every secret name of the one list") << "?apiKey=k&clientSecret=s&authCode=a&newPwd=p&Token=t&PASSWD=q"
                                                       << "?apiKey=****&clientSecret=****&authCode=****&newPwd=****&Token=****&PASSWD=****";
    QTest::newRow("others stay, also at a line start") << "userName=U&baseName=B\nMd=2 x=tk=1"
                                                       << "userName=U&baseName=B\nMd=2 x=tk=1";
    // A name decoded until it no longer changes; separators, "=", ':' and '@'
    // also percent-encoded, once or more.
    QTest::newRow("name encoded twice") << "GET /M?t%256B=A1 HTTP/1.1\r\n" << "GET /M?t%256B=**** HTTP/1.1\r\n";
    QTest::newRow("encoded plus before the name") << "GET /M?%2Btk=A2 HTTP/1.1\r\n" << "GET /M?%2Btk=**** HTTP/1.1\r\n";
    QTest::newRow("encoded '='") << "GET /M?Tk%3DA3 HTTP/1.1\r\n" << "GET /M?Tk%3D**** HTTP/1.1\r\n";
    QTest::newRow("encoded '&' in a value") << "GET /M?a=b%26pw=A4 HTTP/1.1\r\n" << "GET /M?a=b%26pw=**** HTTP/1.1\r\n";
    QTest::newRow("encoded '?' and '='") << "GET /GMSD7%3Fpw%3DA5 HTTP/1.1\r\n" << "GET /GMSD7%3Fpw%3D**** HTTP/1.1\r\n";
    QTest::newRow("encoded twice, ';'") << "GET /GMSD7%253Bkey%253DA6%2526x HTTP/1.1\r\n"
                                        << "GET /GMSD7%253Bkey%253D****%2526x HTTP/1.1\r\n";
    QTest::newRow("encoded pair ends where it was encoded") << "GMSD7%3Fpw%3DA7%26theme%3Ddark%2526b"
                                                            << "GMSD7%3Fpw%3D****%26theme%3Ddark%2526b";
    QTest::newRow("a plain pair runs over an encoded '&'") << "GET /M?pw=A8%26b&c=1" << "GET /M?pw=****&c=1";
    QTest::newRow("encoded user:password@") << "GET /rover1%3APW9%40GMSD7 HTTP/1.1\r\n"
                                            << "GET /rover1%3A****%40GMSD7 HTTP/1.1\r\n";
    QTest::newRow("encoded twice, kept target") << "rover1%253APW10%2540GMSD7" << "rover1%253A****%2540GMSD7";
    QTest::newRow("an encoded '@' in a query is a value's") << "GET /VESK::USERREPORT?userName=me%40x.org HTTP/1.1\r\n"
                                                           << "GET /VESK::USERREPORT?userName=me%40x.org HTTP/1.1\r\n";
    QTest::newRow("encoded names that are none") << "GET /GMSD7%3Ftheme%3Ddark%26x%3D1 HTTP/1.1\r\n"
                                                 << "GET /GMSD7%3Ftheme%3Ddark%26x%3D1 HTTP/1.1\r\n";
    // An agent's pairs wherever they stand; its other items stay.
    QTest::newRow("agent, after a comma") << "User-Agent: NTRIP a,pw=A11,b\r\nHost: h\r\n"
                                          << "User-Agent: NTRIP a,pw=****,b\r\nHost: h\r\n";
    QTest::newRow("agent, after a blank") << "User-Agent: NTRIP x pw=A12\r\n" << "User-Agent: NTRIP x pw=****\r\n";
    QTest::newRow("source agent, a token") << "source-agent:NTRIP x token=A13 y\r\n" << "source-agent:NTRIP x token=**** y\r\n";
    QTest::newRow("agent, ordinary pairs") << "User-Agent: NTRIP RTKLIB/2.4.3 mode=rtk, v=2 (me@x.org)\r\n"
                                           << "User-Agent: NTRIP RTKLIB/2.4.3 mode=rtk, v=2 (me@x.org)\r\n";
    QTest::newRow("pairs after a blank elsewhere stay") << "Host: h pw=1\r\n" << "Host: h pw=1\r\n";
    // In a request line a pair also starts after a slash or a blank; a
    // header's blanks stay as they are (above).
    QTest::newRow("request line, after a slash") << "GET /OPB3/pw=A17 HTTP/1.0\r\nHost: h pw=1\r\n"
                                                 << "GET /OPB3/pw=**** HTTP/1.0\r\nHost: h pw=1\r\n";
    QTest::newRow("request line, after a blank") << "GARBAGE pw=A18 HTTP/1.0\r\n\r\n" << "GARBAGE pw=**** HTTP/1.0\r\n\r\n";
    QTest::newRow("request line, ordinary words") << "GET /a/b=c/MP x=1 HTTP/1.0\r\n" << "GET /a/b=c/MP x=1 HTTP/1.0\r\n";
    QTest::newRow("agent, a name and ':'") << "User-Agent: NTRIP x tk:A19 y\r\n" << "User-Agent: NTRIP x tk:**** y\r\n";
    QTest::newRow("source of several words without a mount point") << "SOURCE Push Blank SEC4\r\nSource-Agent: x\r\n"
                                                                    << "SOURCE ****\r\nSource-Agent: x\r\n";
    // A '#' starts pairs as '?' does, also encoded.
    QTest::newRow("pair after '#'") << "GET /GMSD7#pw=A20 HTTP/1.0\r\n" << "GET /GMSD7#pw=**** HTTP/1.0\r\n";
    QTest::newRow("pair after an encoded '#'") << "GET /GMSD7%23tk=A21&x=1 HTTP/1.0\r\n"
                                               << "GET /GMSD7%23tk=****&x=1 HTTP/1.0\r\n";
    // A quoted value is hidden whole; an address's password in an agent too.
    QTest::newRow("agent, a quoted value") << "User-Agent: NTRIP x pw=\"two A22 words\" y\r\n"
                                           << "User-Agent: NTRIP x pw=\"****\" y\r\n";
    QTest::newRow("agent, an escaped quote") << "User-Agent: NTRIP x pw=\\\"A24 z\\\" y\r\n"
                                             << "User-Agent: NTRIP x pw=\\\"****\\\" y\r\n";
    QTest::newRow("agent, an unclosed quote") << "User-Agent: NTRIP x pw='A23 b\r\nHost: h\r\n"
                                              << "User-Agent: NTRIP x pw='****\r\nHost: h\r\n";
    QTest::newRow("agent, user:password@") << "User-Agent: NTRIP x rover1:A24@host (y)\r\n"
                                           << "User-Agent: NTRIP x rover1:****@host (y)\r\n";
    QTest::newRow("agent, encoded user:password@") << "User-Agent: NTRIP rover1%3AA25%40host\r\n"
                                                   << "User-Agent: NTRIP rover1%3A****%40host\r\n";
    QTest::newRow("agent, a mail address stays") << "User-Agent: NTRIP x (mailto:me@x.org, tel:1)\r\n"
                                                 << "User-Agent: NTRIP x (mailto:me@x.org, tel:1)\r\n";
    // A push-out's mark, in any case, folded too.
    QTest::newRow("push-out mark") << "SOURCE pw /M\r\nVESK-PushOut-Mark: 0a1b2c\r\nSTR: x\r\n"
                                   << "SOURCE **** /M\r\nVESK-PushOut-Mark: ****\r\nSTR: x\r\n";
    QTest::newRow("push-out mark, any case, folded") << "vesk-pushout-mark:0a1b\r\n 2c3d\r\nHost: h\r\n"
                                                     << "vesk-pushout-mark:****\r\nHost: h\r\n";
}

void TestClientRequests::maskCovers()
{
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QCOMPARE(maskCredentials(text), masked);
}

// A session token the caster issued is hidden wherever a client puts it
// while the session lives: a bare path, inside an agent's word, in a
// console entry's markup, split over two reads.
void TestClientRequests::maskHidesLiveSessionTokens()
{
    WebSessionTable sessions;
    QString token;
    QVERIFY(sessions.getAdminNonce(0, &token, true, true));
    QCOMPARE(maskCredentials(QStringLiteral("GET /%1 HTTP/1.0\r\nUser-Agent: NTRIP x %1\r\n").arg(token)),
             QStringLiteral("GET /**** HTTP/1.0\r\nUser-Agent: NTRIP x ****\r\n"));
    QCOMPARE(maskAgentSecrets(QStringLiteral("NTRIP x-%1-y").arg(token)), QStringLiteral("NTRIP x-****-y"));
    QCOMPARE(maskQuerySecrets(QStringLiteral("<b>%1</b>").arg(token), SecretText::Html), QStringLiteral("<b>****</b>"));
    QCOMPARE(maskCredentialsAfter(QStringLiteral("GET /") + token.left(7), token.mid(7) + QStringLiteral(" HTTP/1.0")),
             QStringLiteral("**** HTTP/1.0"));
    // Once the session is gone its token hides nothing more.
    sessions.clearAll();
    QVERIFY(maskCredentials(QStringLiteral("GET /") + token).endsWith(token));
}

// The masker hides a parameter's value exactly when the names' one rule calls
// it secret, wherever the pair stands.
void TestClientRequests::maskAgreesWithSecretNames()
{
    for (const char *name : {"tk", "TK", "pw", "nonce", "password", "newPassword", "passwd", "pwd", "token", "apikey",
                             "secret", "auth", "userName", "baseName", "Md", "email", "atk", "pwx", "x", "t%6B", "t%256B",
                             "%2Btk", "p%2577", "a%2Btk"}) {
        const QString n = QLatin1String(name);
        const bool secret = isSecretParameterName(n);
        for (const QString &text : {n + QStringLiteral("=v1"), QStringLiteral("?a=1&") + n + QStringLiteral("=v1"),
                                    QStringLiteral("l1\r\n") + n + QStringLiteral("=v1")}) {
            const QString masked = maskQuerySecrets(text);
            QVERIFY2(masked.endsWith(QStringLiteral("=****")) == secret && masked.endsWith(QStringLiteral("=v1")) == !secret,
                     qPrintable(text + QStringLiteral(" -> ") + masked));
        }
    }
}

void TestClientRequests::maskOfHtmlKeepsItsMarkup_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("masked");
    QTest::newRow("query in a link") << "<a href=\"http://h/VESK::MOUNTPT?baseName=B&amp;tk=AbC\">B</a> wk=1 atk=2"
                                     << "<a href=\"http://h/VESK::MOUNTPT?baseName=B&amp;tk=****\">B</a> wk=1 atk=2";
    QTest::newRow("encoded name in bold") << "tried <b>MP?t%6B=AbC</b>; was" << "tried <b>MP?t%6B=****</b>; was";
    QTest::newRow("escaped characters are the value's") << "GET /M?pw=a&lt;b&quot;c&#39;d'e&amp;x=1 HTTP/1.1"
                                                        << "GET /M?pw=****&amp;x=1 HTTP/1.1";
    QTest::newRow("password of an address") << "<b>http://u:pw@h/M</b>" << "<b>http://u:****@h/M</b>";
}

// A console entry is HTML: its markup ends a value; the characters the
// caster escaped are still the value's.
void TestClientRequests::maskOfHtmlKeepsItsMarkup()
{
    QFETCH(QString, html);
    QFETCH(QString, masked);
    QCOMPARE(maskQuerySecrets(html, SecretText::Html), masked);
}

void TestClientRequests::maskOfAPartReadsTheWhole_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    QTest::newRow("split in the name") << "GET / HTTP/1.0\r\nCoo" << "kie: a=1; b=2\r\n" << "kie: a=****; b=****\r\n";
    QTest::newRow("split in the value") << "Cookie: a=12" << "34; b=5\r\nHost: h" << "****; b=****\r\nHost: h";
    QTest::newRow("split after the '='") << "Cookie: a=" << "1234\r\n" << "****\r\n";
    QTest::newRow("split at the line end, folded") << "Cookie: a=1;\r\n" << " b=2\r\n\r\n" << " b=****\r\n\r\n";
    QTest::newRow("split in a folded value") << "Authorization: Basic\r\n ab" << "cd\r\nHost: h" << "****\r\nHost: h";
    QTest::newRow("split between headers") << "Cookie: a=1\r\n" << "Host: h\r\n" << "Host: h\r\n";
    QTest::newRow("secret before, done") << "Cookie: a=1\r\nHost: h" << "\r\n\r\n" << "\r\n\r\n";
    QTest::newRow("split in a query value") << "GET /M?tk=Ab" << "C1 HTTP/1.1\r\n" << "**** HTTP/1.1\r\n";
    QTest::newRow("split in an address password") << "GET http://u:p" << "w@h/M HTTP/1.1\r\n" << "****@h/M HTTP/1.1\r\n";
    QTest::newRow("split in an encoded pair") << "GET /GMSD7%3Fpw%3DA" << "b HTTP/1.1\r\n" << "**** HTTP/1.1\r\n";
    QTest::newRow("split in an encoded '@'") << "GET /u%3Ap" << "w%40M HTTP/1.1\r\n" << "****%40M HTTP/1.1\r\n";
    QTest::newRow("split in an agent's pair") << "User-Agent: NTRIP x pw=ab" << "cd,e\r\nHost: h" << "****,e\r\nHost: h";
}

// A part of a request is masked as the whole request would be, and only the
// part is returned.
void TestClientRequests::maskOfAPartReadsTheWhole()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QCOMPARE(maskCredentialsAfter(before, text), masked);
}

// The request is kept as its bytes; it loses what a trim of its Latin-1
// text loses, no more and no less, and holds no more than it keeps.
void TestClientRequests::keptRequestTrimsAsText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("line ends") << QByteArray("GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP x\r\n\r\n");
    QTest::newRow("tabs and spaces") << QByteArray(" \t GET /MNT HTTP/1.0 \t\v\f");
    QTest::newRow("no-break space and next line") << QByteArray("\xA0GET /MNT\x85\xA0");
    QTest::newRow("other high bytes stay") << QByteArray("\xE9GET /M\xFF");
    QTest::newRow("only white space") << QByteArray(" \r\n\xA0");
    QTest::newRow("empty") << QByteArray();
}

void TestClientRequests::keptRequestTrimsAsText()
{
    QFETCH(QByteArray, bytes);
    QByteArray big = bytes;
    big.reserve(64 * 1024);
    const QByteArray kept = aClient::trimmedRequest(big);
    QCOMPARE(kept, QString::fromLatin1(bytes).trimmed().toLatin1());
    QVERIFY(kept.capacity() < 1024);
}

void TestClientRequests::tlsHelloOnPlainPortIsDropped()
{
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray hello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    QCOMPARE(Rig::exchange(s, hello, -1, 3000), QByteArray());
    QVERIFY(QTest::qWaitFor([&]() { return s->state() != QAbstractSocket::ConnectedState; }, 3000));
    aClient *c = rig.lastClient();
    QVERIFY(rig.transcript().contains(QStringLiteral("Unwanted/unsupported SSL/TLS header")));
    QCOMPARE(c->mountPt().name(), QStringLiteral("UnsupportedTLS-SSLreq(127.000.000.001)"));
}

void TestClientRequests::headerBound_data()
{
    QTest::addColumn<QByteArrayList>("parts");
    // 0: served; 1: refused with 431 before the close; 2: 431 when it
    // overtakes the reset that unread bytes of a huge block cause.
    QTest::addColumn<int>("outcome");
    const QByteArray head = "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP test\r\nX: ";
    auto padded = [&](int total) { return head + QByteArray(total - head.size() - 4, 'a') + "\r\n\r\n"; };
    const QByteArray atBound = padded(aClient::kMaxHeaderBytes);
    const QByteArray beyond = padded(aClient::kMaxHeaderBytes + 1);
    const QByteArray huge = padded(88 * 1024);
    QTest::newRow("complete, at the bound") << QByteArrayList {atBound} << 0;
    QTest::newRow("complete in one read, one byte beyond") << QByteArrayList {beyond} << 1;
    QTest::newRow("complete in one read, 88 KiB") << QByteArrayList {huge} << 2;
    QTest::newRow("complete, split") << QByteArrayList {beyond.left(1000), beyond.mid(1000)} << 1;
    QTest::newRow("never complete") << QByteArrayList {head + QByteArray(aClient::kMaxHeaderBytes, 'a')} << 1;
    QTest::newRow("POST, one byte beyond")
        << QByteArrayList {"POST /MNT HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\nX: "
                           + QByteArray(aClient::kMaxHeaderBytes, 'a') + "\r\n\r\n"}
        << 1;
}

// However the header block arrives, it is taken up to the bound and no
// further: beyond it the peer is told 431 and the connection is closed.
void TestClientRequests::headerBound()
{
    QFETCH(QByteArrayList, parts);
    QFETCH(int, outcome);
    Rig rig(true);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QByteArray got;
    for (const QByteArray &part : parts)
        got += Rig::exchange(s, part, -1, 300);
    got += Rig::exchange(s, QByteArray(), outcome == 0 ? 12 : -1, 2000);
    if (outcome == 0) {
        QCOMPARE(got, QByteArray("ICY 200 OK\r\n"));
        return;
    }
    const QByteArray status = "HTTP/1.1 431 Request Header Fields Too Large\r\n";
    if (outcome == 1 || !got.isEmpty()) {
        QVERIFY2(got.startsWith(status), got.left(200).constData());
        QVERIFY(got.contains("\r\nConnection: close\r\n"));
        QVERIFY(got.endsWith("\r\n\r\n"));
    }
    QVERIFY(QTest::qWaitFor([&]() { return s->state() == QAbstractSocket::UnconnectedState; }, 3000));
    QCOMPARE(rig.lastClient()->disconnectReason(), QStringLiteral("request header too large"));
}

void TestClientRequests::unfinishedRequestIsHeldAMinute_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<qint64>("heldMs"); // the age past which the sweep ends it
    QTest::newRow("silent") << QByteArray() << qint64(10000);
    QTest::newRow("the start of a verb") << QByteArray("HE") << qint64(60000);
    QTest::newRow("a header block without its blank line")
        << QByteArray("GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP x\r\n") << qint64(60000);
}

// A peer that never sends goes after ten seconds; one whose request never
// completes is waited for, without a reply, until nothing has been written
// to it for a minute. The clock walks across each edge a second at a time.
void TestClientRequests::unfinishedRequestIsHeldAMinute()
{
    QFETCH(QByteArray, sent);
    QFETCH(qint64, heldMs);
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QPointer<aClient> c = rig.lastClient();
    QVERIFY(c);
    if (!sent.isEmpty()) {
        s->write(sent);
        QVERIFY(QTest::qWaitFor([&]() { return c->bytesIn() == sent.size(); }, 3000));
    }
    const qint64 connectedAt = c->connectedAtMs();
    QByteArray got;
    // 1001 ms a step: each call of the sweep is a full tick.
    while (c && rig.clock.monotonicMs() - connectedAt <= heldMs + 1001) {
        rig.clock.advanceMs(1001);
        rig.server->scheduler().manageDeadClients();
        const qint64 age = rig.clock.monotonicMs() - connectedAt;
        QTest::qWait(5);
        got += s->readAll();
        if (age <= heldMs)
            QVERIFY2(c && s->state() == QAbstractSocket::ConnectedState, qPrintable(QString::number(age)));
    }
    QVERIFY(QTest::qWaitFor([&]() { return s->state() == QAbstractSocket::UnconnectedState; }, 3000));
    got += s->readAll();
    QCOMPARE(got, QByteArray());
}

void TestClientRequests::agentComesOnlyFromItsHeader_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("agent");
    const QByteArray credentials = authHeader("user", "pw");
    QTest::newRow("User-Agent") << QByteArray("GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP x/1\r\n" + credentials + "\r\n")
                                << QStringLiteral("NTRIP x/1");
    QTest::newRow("no agent, credentials last")
        << QByteArray("GET /MNT HTTP/1.0\r\nHost: 127.0.0.1\r\n" + credentials + "\r\n") << QStringLiteral("NONE");
    QTest::newRow("Source-Agent") << QByteArray("GET /MNT HTTP/1.0\r\nSource-Agent: NTRIP y/2\r\n" + credentials + "\r\n")
                                  << QStringLiteral("NTRIP y/2");
}

// The agent shown in the weekly log and matched against blocked agents is
// what the agent header says, never another line of the request.
void TestClientRequests::agentComesOnlyFromItsHeader()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, agent);
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QCOMPARE(Rig::exchange(s, request, 12), QByteArray("ICY 200 OK\r\n"));
    aClient *c = rig.lastClient();
    QCOMPARE(c->getAgent(0), agent);
    const QString record = c->recordLine();
    QString shown = agent;
    shown.replace(QStringLiteral("NTRIP"), QStringLiteral("N"));
    QVERIFY2(record.contains(QStringLiteral(",user - %1,").arg(shown)), qPrintable(record));
    QVERIFY(!record.contains(QStringLiteral("Basic")));
    QCOMPARE(rig.guard.connects.last(), agent);
}

namespace {
class Web : public WebCommandHandler
{
public:
    QMap<QString, QString> params;
    qint64 clientRequest(aClient *client) override
    {
        params = client->requestParams().getRequestParams();
        const QByteArray page("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nreport");
        client->socket()->write(page);
        client->closeSocket();
        return page.size();
    }
    bool sendLoginPage(aClient *) override { return false; }
};
} // namespace

void TestClientRequests::webCommandParametersAreTheCasters()
{
    Rig rig;
    Web web;
    rig.factory.setWebCommands(&web);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray got = Rig::exchange(s, "GET /VESK::Report?sourceIP=6.6.6.6&VESK=Login&verb=POST&foo=1 HTTP/1.0\r\n"
                                            "User-Agent: Mozilla/5.0\r\n\r\n");
    QVERIFY(got.endsWith("report"));
    QCOMPARE(web.params.value("sourceIP"), QStringLiteral("127.000.000.001"));
    QCOMPARE(web.params.value("VESK"), QStringLiteral("Report"));
    QCOMPARE(web.params.value("verb"), QStringLiteral("GET"));
    QCOMPARE(web.params.value("foo"), QStringLiteral("1"));
    QVERIFY(rig.lastClient()->isWebCommand());
    QVERIFY(rig.lastClient()->hadRole(aClient::Role::Web));
}

// Each rover's acceptance line counts the rovers admitted before it and
// itself: rovers whose connections were all taken before any of them asked
// get 1st, 2nd, 3rd; one that has left no longer counts, at once (the clock
// stands still here); a pushed-in base and a web request are no rovers.
void TestClientRequests::acceptanceLinesCountEachRover()
{
    Rig rig;
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    QVERIFY(rig.start());
    QTcpSocket *base = rig.connect();
    QVERIFY(base);
    QCOMPARE(Rig::exchange(base, "SOURCE PW /BASE\r\nSource-Agent: NTRIP s\r\n\r\n", 12), QByteArray("ICY 200 OK\r\n"));
    // (The account "user" takes three connections at most.)
    const auto admit = [&](QTcpSocket *s, const QString &ordinal, const QString &user = QStringLiteral("user"),
                           const QString &pw = QStringLiteral("pw")) {
        QCOMPARE(Rig::exchange(s, getRequest("MNT", authHeader(user, pw)), 12), QByteArray("ICY 200 OK\r\n"));
        const QString line = rig.transcript().split(QLatin1Char('\n')).filter(QStringLiteral("Connected to <b>MNT</b>")).last();
        QVERIFY2(line.contains(QStringLiteral("(%1 active client on Caster)").arg(ordinal)), qPrintable(line));
    };
    QList<QTcpSocket *> rovers;
    for (int i = 0; i < 3; ++i) {
        rovers << rig.connect();
        QVERIFY(rovers.last());
    }
    admit(rovers.at(0), QStringLiteral("1st"));
    admit(rovers.at(1), QStringLiteral("2nd"));
    admit(rovers.at(2), QStringLiteral("3rd"));

    rovers.at(1)->disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&]() { return rig.server->clients().activeClientCount() == 2; }, 5000));
    QTcpSocket *late = rig.connect();
    QVERIFY(late);
    admit(late, QStringLiteral("3rd"), QStringLiteral("other"), QStringLiteral("secret9"));

    // A web request is no rover: its line claims no place among them.
    Web web;
    rig.factory.setWebCommands(&web);
    QTcpSocket *page = rig.connect();
    QVERIFY(page);
    QVERIFY(Rig::exchange(page, "GET /VESK::STREAMS HTTP/1.0\r\nUser-Agent: Mozilla/5.0\r\n\r\n").endsWith("report"));
    const QStringList reports = rig.transcript().split(QLatin1Char('\n')).filter(QStringLiteral("Making a <font color=green><b>Report</b></font> request"));
    QCOMPARE(reports.size(), 1);
    QVERIFY2(!reports.first().contains(QStringLiteral("active client")), qPrintable(reports.first()));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestClientRequests)
#include "tst_clientrequests.moc"

