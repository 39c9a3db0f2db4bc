// NTRIP servers pushing a stream into a running caster: Debian's str2str
// over NTRIP 1 (SOURCE), curl and raw sockets over NTRIP 2 (POST, chunked or
// plain). The stream is listed in the sourcetable and a rover on it gets
// exactly the bytes the server sent.
#include "support/inboundrig.h"

#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "foundation/rtklibapi.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstdlib>

using namespace inbound;

namespace {

const QString kPassword = QStringLiteral("PW");

// A rover on PUSH1: connected, asked, answered.
QTcpSocket *roverOn(Rig &rig, const QString &name)
{
    QTcpSocket *s = rig.connect();
    if (!s)
        return nullptr;
    const QByteArray reply =
        Rig::exchange(s, QStringLiteral("GET /%1 HTTP/1.0\r\nUser-Agent: NTRIP test\r\n\r\n").arg(name).toLatin1(), 12);
    if (reply != "ICY 200 OK\r\n")
        return nullptr;
    return s;
}

QByteArray readAtLeast(QTcpSocket *s, int want, int ms = 10000)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (got.size() < want && t.elapsed() < ms) {
        QTest::qWait(10);
        got += s->readAll();
    }
    return got;
}

PushedInBoundData *sourceNamed(Rig &rig, const QString &name)
{
    for (PushedInBoundData *p : rig.server->pushInHost().pushInSources()) {
        if (p->mountPt()->displayName() == name)
            return p;
    }
    return nullptr;
}

// The reservations outlast a case (the file is process-wide), so the
// reserved name is used by no other case.
// A reservation of RSVD for user "ru" with password "rpw", from any address.
void reserve(Rig &rig)
{
    PushInReservation r;
    r.mountPt = QStringLiteral("RSVD");
    r.userName = QStringLiteral("ru");
    r.password = QStringLiteral("rpw");
    r.oneIp = false;
    // The reservation's own switch: its stream passes unparsed too.
    r.parsing = false;
    rig.server->reservations()->addReservation(r);
}

// Ends a peer program while the caster keeps serving.
void stopPeer(QProcess &peer)
{
    peer.closeWriteChannel();
    peer.terminate();
    if (!QTest::qWaitFor([&]() { return peer.state() == QProcess::NotRunning; }, 5000)) {
        peer.kill();
        peer.waitForFinished(5000);
    }
}

void openPushIn(Rig &rig)
{
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(kPassword, true);
}

QByteArray postHeader(bool chunked, const QString &user = QStringLiteral("srv"), const QString &pw = kPassword,
                      const QByteArray &name = "PUSH1")
{
    return "POST /" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nNtrip-Version: Ntrip/2.0\r\nUser-Agent: NTRIP test\r\n"
           "Authorization: Basic "
        + Rig::basic(user, pw) + "\r\n" + (chunked ? "Transfer-Encoding: chunked\r\n" : "") + "\r\n";
}

} // namespace

class TestPushInE2e : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void str2strSourceIsListed();
    void str2strSourceBytesReachRover();
    void str2strSourceEndIsReported();
    void curlChunkedPostBytesReachRover();
    void rawPushSplits_data();
    void rawPushSplits();
    void refusals_data();
    void refusals();
    void pushEndingInItsFirstReadIsAnswered_data();
    void pushEndingInItsFirstReadIsAnswered();
    void masterPasswordNewcomers();
    void sourcePasswordOfSeveralWords();
    void reservedNameTakesItsServer();
    void reservationMadeForAMasterPasswordStream();
    void headerEntryIsListed_data();
    void headerEntryIsListed();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
    QTemporaryDir m_files;
    QByteArray m_sample;
    QString m_samplePath;
};

void TestPushInE2e::initTestCase()
{
    setUpProgram(m_home, m_data);
    for (const char *program : {"str2str", "curl"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
    // Streams pass unparsed, so rovers see the very bytes the server sent.
    AppSettings::instance()->setPushed(QStringLiteral("parsePUSHinConnections"), false);

    // sample.rtcm3: station records encoded by RTKLIB, among them frames
    // whose CRC ends in CR LF.
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    QVERIFY(rtcm && init_rtcm(rtcm));
    QByteArrayList plain, crlf;
    for (int k = 0; k < 4000000 && (crlf.size() < 3 || plain.size() < 150); ++k) {
        rtcm->staid = k % 4096;
        rtcm->sta.pos[0] = -2700000.0 + (k / 4096) * 0.0001;
        rtcm->sta.pos[1] = -4300000.0;
        rtcm->sta.pos[2] = 3850000.0;
        QVERIFY(gen_rtcm3(rtcm, 1005, 0, 0));
        const QByteArray f(reinterpret_cast<const char *>(rtcm->buff), rtcm->nbyte);
        if (f.endsWith("\r\n"))
            crlf << f;
        else if (plain.size() < 150)
            plain << f;
    }
    free_rtcm(rtcm);
    std::free(rtcm);
    QVERIFY(crlf.size() >= 3);
    for (int i = 0; i < plain.size(); ++i) {
        m_sample += plain.at(i);
        if (i % 50 == 10)
            m_sample += crlf.at(i / 50);
    }
    m_samplePath = m_files.filePath(QStringLiteral("sample.rtcm3"));
    QFile f(m_samplePath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(m_sample);
}

void TestPushInE2e::str2strSourceIsListed()
{
    Rig rig(true);
    openPushIn(rig);
    QVERIFY(rig.start());
    QProcess pusher;
    pusher.start(QStringLiteral("str2str"), {"-in", "file://" + m_samplePath, "-out",
                                             QStringLiteral("ntrips://:%1@127.0.0.1:%2/PUSH1").arg(kPassword).arg(rig.port())});
    QVERIFY(pusher.waitForStarted());
    QVERIFY(QTest::qWaitFor([&]() { return sourceNamed(rig, "PUSH1") != nullptr; }, 15000));
    QProcess curl;
    curl.start(QStringLiteral("curl"), {"-sS", "-A", "NTRIP test", "-H", "Ntrip-Version: Ntrip/2.0", QStringLiteral("http://127.0.0.1:%1/").arg(rig.port())});
    QVERIFY(QTest::qWaitFor([&]() { return curl.state() == QProcess::NotRunning; }, 15000));
    const QByteArray table = curl.readAllStandardOutput();
    QVERIFY2(table.contains("STR;PUSH1;"), table.constData() + curl.readAllStandardError());
    stopPeer(pusher);
}

void TestPushInE2e::str2strSourceBytesReachRover()
{
    Rig rig(true);
    openPushIn(rig);
    QVERIFY(rig.start());
    QProcess pusher;
    pusher.start(QStringLiteral("str2str"),
                 {"-out", QStringLiteral("ntrips://:%1@127.0.0.1:%2/PUSH1").arg(kPassword).arg(rig.port())});
    QVERIFY(pusher.waitForStarted());
    QVERIFY(QTest::qWaitFor([&]() { return sourceNamed(rig, "PUSH1") != nullptr; }, 15000));
    QTcpSocket *rover = roverOn(rig, "PUSH1");
    QVERIFY(rover);
    pusher.write(m_sample);
    QCOMPARE(readAtLeast(rover, m_sample.size()), m_sample);
    stopPeer(pusher);
}

// When the server goes, the removal names who pushed what, though the
// stream's own record is cleared as it stops.
void TestPushInE2e::str2strSourceEndIsReported()
{
    Rig rig(true);
    openPushIn(rig);
    QVERIFY(rig.start());
    QVERIFY(rig.port() != 2101);
    QProcess pusher;
    pusher.start(QStringLiteral("str2str"),
                 {"-out", QStringLiteral("ntrips://:%1@127.0.0.1:%2/GOING1").arg(kPassword).arg(rig.port())});
    QVERIFY(pusher.waitForStarted());
    QVERIFY(QTest::qWaitFor([&]() { return sourceNamed(rig, "GOING1") != nullptr; }, 15000));
    const int serverPort = sourceNamed(rig, "GOING1")->mountPt()->port();
    pusher.write(m_sample);
    stopPeer(pusher);
    const QString removed = QStringLiteral("was <font color=blue><b>Removed</b></font>");
    QVERIFY2(QTest::qWaitFor(
                 [&]() {
                     rig.clock.advanceMs(300);
                     return rig.transcript().contains(removed);
                 },
                 15000),
             qPrintable(rig.transcript()));
    const QString line = rig.transcript().split(QLatin1Char('\n')).filter(removed).value(0);
    QVERIFY2(line.contains(QStringLiteral("PUSH-In Server stream <b>GOING1</b>")), qPrintable(line));
    QVERIFY2(QRegularExpression(QStringLiteral("127\\.0*\\.0*\\.0*1:%1/GOING1 ").arg(serverPort)).match(line).hasMatch(),
             qPrintable(line));
    QVERIFY(rig.transcript().contains(QStringLiteral("Removed PUSH-In stream <b>GOING1</b>")));
}

void TestPushInE2e::curlChunkedPostBytesReachRover()
{
    Rig rig(true);
    openPushIn(rig);
    QVERIFY(rig.start());
    const QString headers = m_files.filePath(QStringLiteral("hdr.txt"));
    QProcess pusher;
    pusher.start(QStringLiteral("curl"),
                 {"-sS", "--http1.1", "-X", "POST", "-T", "-", "-u", "user:" + kPassword, "-A", "NTRIP test", "-H",
                  "Ntrip-Version: Ntrip/2.0", "-H", "Transfer-Encoding: chunked", "-H", "Expect:", "-D", headers,
                  QStringLiteral("http://127.0.0.1:%1/PUSH1").arg(rig.port())});
    QVERIFY(pusher.waitForStarted());
    // curl sends its request once it has the first data to send.
    pusher.write(m_sample.left(700));
    QVERIFY2(QTest::qWaitFor([&]() { return sourceNamed(rig, "PUSH1") != nullptr; }, 15000),
             qPrintable(rig.transcript()));
    PushedInBoundData *source = sourceNamed(rig, "PUSH1");
    QVERIFY(rig.table->indexOfMountPt(QStringLiteral("PUSH1"), true, false) >= 0);
    QVERIFY(QTest::qWaitFor([&]() { return source->getBytesIn() >= 700; }, 10000));
    QTcpSocket *rover = roverOn(rig, "PUSH1");
    QVERIFY(rover);
    const QByteArray rest = m_sample.mid(700);
    for (int at = 0; at < rest.size(); at += 600) {
        pusher.write(rest.mid(at, 600));
        QTest::qWait(30);
    }
    QCOMPARE(readAtLeast(rover, rest.size()), rest);
    // Closing the input ends the chunked body, and with it the stream.
    pusher.closeWriteChannel();
    QVERIFY(QTest::qWaitFor([&]() { return pusher.state() == QProcess::NotRunning; }, 10000));
    QVERIFY(QTest::qWaitFor([&]() { return rig.table->indexOfMountPt(QStringLiteral("PUSH1"), true, false) < 0; }, 5000));
    QFile h(headers);
    QVERIFY(h.open(QIODevice::ReadOnly));
    QVERIFY(h.readAll().startsWith("HTTP/1.1 200 OK\r\n"));
}

void TestPushInE2e::rawPushSplits_data()
{
    QTest::addColumn<QByteArrayList>("before");
    QTest::addColumn<QByteArrayList>("after");
    QTest::addColumn<QByteArray>("roverGets");
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("closes");

    const QByteArray big(0x10000, '\r');
    QTest::newRow("header and first chunk in one write")
        << QByteArrayList {postHeader(true) + "5\r\nhello\r\n"} << QByteArrayList {"6\r\n world\r\n"} << QByteArray(" world")
        << 11 << false;
    QTest::newRow("size line split") << QByteArrayList {postHeader(true)}
                                     << QByteArrayList {"1", "0\r\n0123456789abcdef\r\n"} << QByteArray("0123456789abcdef")
                                     << 16 << false;
    QTest::newRow("CR and LF split") << QByteArrayList {postHeader(true)}
                                     << QByteArrayList {"4\r", "\nab\r\n\r", "\n3\r\n", "xyz\r", "\n"}
                                     << QByteArray("ab\r\nxyz") << 7 << false;
    QTest::newRow("data split") << QByteArrayList {postHeader(true)} << QByteArrayList {"a\r\n01234", "56789\r\n"}
                                << QByteArray("0123456789") << 10 << false;
    QTest::newRow("several chunks per write") << QByteArrayList {postHeader(true)}
                                              << QByteArrayList {"3\r\nabc\r\n2\r\nde\r\n1\r\nf\r\n"} << QByteArray("abcdef")
                                              << 6 << false;
    QTest::newRow("5-digit size") << QByteArrayList {postHeader(true)} << QByteArrayList {"10000\r\n" + big + "\r\n"} << big
                                  << 0x10000 << false;
    QTest::newRow("extension") << QByteArrayList {postHeader(true)} << QByteArrayList {"5;name=v\r\nhello\r\n"}
                               << QByteArray("hello") << 5 << false;
    QTest::newRow("zero chunk ends") << QByteArrayList {postHeader(true)} << QByteArrayList {"2\r\nok\r\n0\r\n\r\n"}
                                     << QByteArray("ok") << 2 << true;
    QTest::newRow("malformed size closes") << QByteArrayList {postHeader(true)} << QByteArrayList {"2\r\nok\r\nzz\r\nab\r\n"}
                                           << QByteArray("ok") << 2 << true;
    QTest::newRow("plain POST passes unchanged")
        << QByteArrayList {postHeader(false) + "5\r\nabc"} << QByteArrayList {"1\r\nX\r\n"} << QByteArray("1\r\nX\r\n") << 12
        << false;
    QTest::newRow("SOURCE data behind header")
        << QByteArrayList {"SOURCE PW /PUSH1\r\nSource-Agent: NTRIP test\r\nSTR: \r\n\r\nabc\r\n"}
        << QByteArrayList {QByteArray("\r\n\xD3\x00\r\n", 6)} << QByteArray("\r\n\xD3\x00\r\n", 6) << 11 << false;
}

void TestPushInE2e::rawPushSplits()
{
    QFETCH(QByteArrayList, before);
    QFETCH(QByteArrayList, after);
    QFETCH(QByteArray, roverGets);
    QFETCH(int, total);
    QFETCH(bool, closes);
    Rig rig(true);
    openPushIn(rig);
    QVERIFY(rig.start());
    QTcpSocket *pusher = rig.connect();
    QVERIFY(pusher);
    for (const QByteArray &b : before) {
        pusher->write(b);
        pusher->flush();
        QTest::qWait(30);
    }
    QVERIFY2(QTest::qWaitFor([&]() { return sourceNamed(rig, "PUSH1") != nullptr; }, 5000), qPrintable(rig.transcript()));
    const QByteArray reply = readAtLeast(pusher, 12, 2000);
    QVERIFY(reply.startsWith(before.first().startsWith("SOURCE") ? "ICY 200 OK\r\n" : "HTTP/1.1 200 OK\r\n"));
    QPointer<PushedInBoundData> source = sourceNamed(rig, "PUSH1");
    QTcpSocket *rover = roverOn(rig, "PUSH1");
    QVERIFY(rover);
    for (const QByteArray &b : after) {
        pusher->write(b);
        pusher->flush();
        QTest::qWait(30);
    }
    QCOMPARE(readAtLeast(rover, roverGets.size(), 5000), roverGets);
    if (!closes)
        QCOMPARE(source->getBytesIn(), qint64(total));
    if (closes)
        QVERIFY(QTest::qWaitFor([&]() { return pusher->state() == QAbstractSocket::UnconnectedState; }, 5000));
    else
        QCOMPARE(pusher->state(), QAbstractSocket::ConnectedState);
}

void TestPushInE2e::refusals_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    const QByteArray date = "Date: Tue, 05 Mar 2024 14:04:10 GMT\r\n";
    QTest::newRow("SOURCE wrong password") << QByteArray("SOURCE bad /PUSH1\r\nSource-Agent: NTRIP test\r\n\r\n")
                                           << QByteArray("ICY 401 Unauthorized\r\n");
    QTest::newRow("SOURCE ill-formed") << QByteArray("SOURCE /PUSH1\r\nSource-Agent: NTRIP test\r\nSTR: \r\n\r\n")
                                       << QByteArray("ICY 406 Not Acceptable\r\n");
    QTest::newRow("SOURCE empty password") << QByteArray("SOURCE  /PUSH1\r\nSource-Agent: NTRIP test\r\nSTR: \r\n\r\n")
                                           << QByteArray("ICY 401 Unauthorized\r\n");
    QTest::newRow("reserved name, master password") << postHeader(false, "srv", kPassword, "RSVD")
                                                    << QByteArray("HTTP/1.1 401 Unauthorized\r\n" + date + "\r\n");
    QTest::newRow("reserved name, wrong user") << postHeader(false, "other", "rpw", "RSVD")
                                               << QByteArray("HTTP/1.1 401 Unauthorized\r\n" + date + "\r\n");
    QTest::newRow("POST wrong password") << postHeader(true, "srv", "bad") << QByteArray("HTTP/1.1 401 Unauthorized\r\n" + date + "\r\n");
    // A name that would carry markup into the tables is never admitted.
    for (const QByteArray &name : {QByteArray("P<b>"), QByteArray("P%22x"), QByteArray("P'x"), QByteArray("P%01x")}) {
        QTest::newRow(("SOURCE name " + name).constData()) << QByteArray("SOURCE PW /" + QByteArray::fromPercentEncoding(name)
                                                           + "\r\nSource-Agent: NTRIP test\r\nSTR: \r\n\r\n")
                                             << QByteArray("ICY 406 Not Acceptable\r\n");
        QTest::newRow(("POST name " + name).constData()) << postHeader(false, "srv", kPassword, QByteArray::fromPercentEncoding(name))
                                           << QByteArray("HTTP/1.1 406 Not Acceptable\r\n" + date + "\r\n");
    }
    QTest::newRow("POST without credentials")
        << QByteArray("POST /PUSH1 HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\nUser-Agent: NTRIP test\r\n\r\n")
        << QByteArray("HTTP/1.1 406 Not Acceptable\r\n" + date + "\r\n");
}

void TestPushInE2e::refusals()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    Rig rig(true);
    openPushIn(rig);
    if (QByteArray(QTest::currentDataTag()).startsWith("reserved"))
        reserve(rig);
    QVERIFY(rig.start());
    QTcpSocket *pusher = rig.connect();
    QVERIFY(pusher);
    QCOMPARE(Rig::exchange(pusher, request + "data"), reply);
    QVERIFY(rig.server->pushInHost().pushInSources().isEmpty());
    // No console line shows the password sent.
    QVERIFY(!rig.transcript().contains(QStringLiteral("bad")));
}

// A SOURCE password is every word before the mount point, a tab among
// them: the whole of it pushes, its first word alone does not, and a word
// of it is never taken as the name; the console shows none of it.
void TestPushInE2e::sourcePasswordOfSeveralWords()
{
    Rig rig(true);
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("Push Blank\tSEC4"), true);
    QVERIFY(rig.start());
    const QByteArray agent = "\r\nSource-Agent: NTRIP test\r\nSTR: \r\n\r\n";
    for (const QByteArray &line : {QByteArray("SOURCE Push /PUSH1"), QByteArray("SOURCE Push Blank /PUSH1")}) {
        QTcpSocket *refused = rig.connect();
        QVERIFY(refused);
        QCOMPARE(Rig::exchange(refused, line + agent), QByteArray("ICY 401 Unauthorized\r\n"));
    }
    QVERIFY(rig.server->pushInHost().pushInSources().isEmpty());
    QTcpSocket *pusher = rig.connect();
    QVERIFY(pusher);
    QCOMPARE(Rig::exchange(pusher, "SOURCE Push Blank\tSEC4 /PUSH1" + agent, 12), QByteArray("ICY 200 OK\r\n"));
    QVERIFY(sourceNamed(rig, "PUSH1"));
    for (const char *word : {"Blank", "SEC4"})
        QVERIFY2(!rig.transcript().contains(QLatin1String(word)), word);
}

void TestPushInE2e::pushEndingInItsFirstReadIsAnswered_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("the zero chunk") << postHeader(true) + "2\r\nok\r\n0\r\n\r\n";
    QTest::newRow("a malformed size line") << postHeader(true) + "zz\r\nab\r\n";
}

// The header and the whole chunked body in one segment: the server learns
// that it was admitted before the stream ends and the connection closes.
void TestPushInE2e::pushEndingInItsFirstReadIsAnswered()
{
    QFETCH(QByteArray, request);
    Rig rig(true);
    openPushIn(rig);
    QVERIFY(rig.start());
    QTcpSocket *pusher = rig.connect();
    QVERIFY(pusher);
    const QByteArray reply = Rig::exchange(pusher, request, -1, 3000);
    QVERIFY2(reply.startsWith("HTTP/1.1 200 OK\r\n") && reply.endsWith("\r\n\r\n"), reply.constData());
    QVERIFY(QTest::qWaitFor([&]() { return pusher->state() == QAbstractSocket::UnconnectedState; }, 3000));
    QVERIFY(QTest::qWaitFor([&]() { return rig.table->indexOfMountPt(QStringLiteral("PUSH1"), true, false) < 0; }, 3000));
}

void TestPushInE2e::masterPasswordNewcomers()
{
    Rig rig(true);
    openPushIn(rig);
    QVERIFY(rig.start());
    auto pusherFrom = [&](const char *ip) -> QTcpSocket * {
        auto *s = new QTcpSocket;
        rig.sockets << s;
        if (!s->bind(QHostAddress(QLatin1String(ip)), 0))
            return nullptr;
        s->connectToHost(QHostAddress::LocalHost, rig.port());
        if (!s->waitForConnected(5000))
            return nullptr;
        s->write("SOURCE PW /PUSH1\r\nSource-Agent: NTRIP test\r\nSTR: \r\n\r\n");
        const QByteArray reply = readAtLeast(s, 12, 5000);
        if (reply != "ICY 200 OK\r\n") {
            qWarning() << ip << reply;
            return nullptr;
        }
        return s;
    };
    QTcpSocket *first = pusherFrom("127.0.0.1");
    QVERIFY(first);
    PushedInBoundData *firstSource = sourceNamed(rig, "PUSH1");
    QVERIFY(firstSource);

    // From another address: listed under a name of its own, never beside
    // the first under the same name.
    QTcpSocket *other = pusherFrom("127.0.0.2");
    QVERIFY(other);
    QCOMPARE(rig.server->pushInHost().pushInSources().size(), 2);
    QCOMPARE(sourceNamed(rig, "PUSH1"), firstSource);
    QStringList names;
    for (PushedInBoundData *p : rig.server->pushInHost().pushInSources())
        names << p->mountPt()->displayName();
    QCOMPARE(names.count(QStringLiteral("PUSH1")), 1);
    QTcpSocket *rover = roverOn(rig, "PUSH1");
    QVERIFY(rover);
    other->write("second");
    other->flush();
    QTest::qWait(100);
    first->write("first");
    first->flush();
    QCOMPARE(readAtLeast(rover, 20, 1000), QByteArray("first"));

    // From the same address: the newcomer replaces the first.
    QTcpSocket *again = pusherFrom("127.0.0.1");
    QVERIFY(again);
    QVERIFY(QTest::qWaitFor([&]() { return first->state() == QAbstractSocket::UnconnectedState; }, 5000));
    names.clear();
    for (PushedInBoundData *p : rig.server->pushInHost().pushInSources())
        names << p->mountPt()->displayName();
    QCOMPARE(names.count(QStringLiteral("PUSH1")), 1);
    QVERIFY(sourceNamed(rig, "PUSH1") != firstSource);
}

void TestPushInE2e::reservedNameTakesItsServer()
{
    Rig rig(true);
    openPushIn(rig);
    reserve(rig);
    QVERIFY(rig.start());
    QTcpSocket *pusher = rig.connect();
    QVERIFY(pusher);
    const QByteArray reply = Rig::exchange(pusher, postHeader(false, "ru", "rpw", "RSVD") + "abc", 17, 2000);
    QVERIFY(reply.startsWith("HTTP/1.1 200 OK\r\n"));
    PushedInBoundData *source = sourceNamed(rig, "RSVD");
    QVERIFY(source);
    QVERIFY(QTest::qWaitFor([&]() { return source->getBytesIn() == 3; }, 2000));
    QCOMPARE(rig.server->reservations()->getUseCount(QStringLiteral("RSVD")), 1);
    // Neither the reservation's nor the master password shows anywhere.
    QVERIFY(!rig.transcript().contains(QStringLiteral("rpw")));
}

// A reservation made (in the window or on the web) for a name a base pushes
// by the master password: that stream stays and is served; once it ends the
// master password no longer pushes to the name; the reservation's own
// password takes the name at once, ending the older stream.
void TestPushInE2e::reservationMadeForAMasterPasswordStream()
{
    Rig rig(true);
    openPushIn(rig);
    QVERIFY(rig.start());
    QTcpSocket *byMaster = rig.connect();
    QVERIFY(byMaster);
    QCOMPARE(Rig::exchange(byMaster, "SOURCE PW /LATE\r\nSource-Agent: NTRIP test\r\n\r\n", 12), QByteArray("ICY 200 OK\r\n"));
    QTcpSocket *rover = roverOn(rig, "LATE");
    QVERIFY(rover);

    PushInReservation r;
    r.mountPt = QStringLiteral("LATE");
    r.password = QStringLiteral("lpw");
    r.oneIp = false;
    r.parsing = false;
    rig.server->reservations()->addReservation(r);
    byMaster->write("still served");
    byMaster->flush();
    QCOMPARE(readAtLeast(rover, 12, 5000), QByteArray("still served"));

    QTcpSocket *secondByMaster = rig.connect();
    QVERIFY(secondByMaster);
    const QByteArray refused = Rig::exchange(secondByMaster, "SOURCE PW /LATE\r\nSource-Agent: NTRIP test\r\n\r\n", 12);
    QVERIFY2(!refused.startsWith("ICY 200"), refused.constData());
    QCOMPARE(byMaster->state(), QAbstractSocket::ConnectedState);

    QTcpSocket *byReservation = rig.connect();
    QVERIFY(byReservation);
    QCOMPARE(Rig::exchange(byReservation, "SOURCE lpw /LATE\r\nSource-Agent: NTRIP test\r\n\r\n", 12),
             QByteArray("ICY 200 OK\r\n"));
    QVERIFY(QTest::qWaitFor([&]() { return byMaster->state() == QAbstractSocket::UnconnectedState; }, 5000));
    QCOMPARE(rig.server->reservations()->getUseCount(QStringLiteral("LATE")), 1);
}

void TestPushInE2e::headerEntryIsListed_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QByteArray>("access");
    QTest::newRow("open caster") << true << QByteArray(";sNTRIP;none;N;N;0;");
    QTest::newRow("login required") << false << QByteArray(";sNTRIP;none;B;N;0;");
}

void TestPushInE2e::headerEntryIsListed()
{
    QFETCH(bool, open);
    QFETCH(QByteArray, access);
    Rig rig(open);
    openPushIn(rig);
    QVERIFY(rig.start());
    QTcpSocket *pusher = rig.connect();
    QVERIFY(pusher);
    QCOMPARE(Rig::exchange(pusher,
                           "SOURCE PW /PUSH1\r\nSource-Agent: NTRIP test\r\nSTR: Town;RTCM 3.2;1005(10);2;GPS;NET;USA;"
                           "40.00;-105.00;0;0;sNTRIP;none;N;N;0;none\r\n\r\n",
                           12),
             QByteArray("ICY 200 OK\r\n"));
    QTcpSocket *reader = rig.connect();
    QVERIFY(reader);
    const QByteArray table = Rig::exchange(reader, "GET / HTTP/1.0\r\nUser-Agent: NTRIP test\r\n\r\n");
    const int at = table.indexOf("STR;PUSH1;");
    QVERIFY2(at >= 0, table.constData());
    const QByteArray line = table.mid(at, table.indexOf("\r\n", at) - at);
    QVERIFY2(line.startsWith("STR;PUSH1;Town;RTCM 3.2;1005(10);2;GPS;NET;USA;40.00;-105.00;0;0;sNTRIP;none;"), line.constData());
    QVERIFY2(line.contains(access), line.constData());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestPushInE2e)
#include "tst_pushin_e2e.moc"
