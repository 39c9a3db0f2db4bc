// The reader of remote casters' sourcetables against real sockets on
// 127.0.0.1: scripted peers, a TLS peer with certificates made by openssl,
// Debian's str2str and this caster's own table replies.
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sourcetable/castertablereader.h"
#include "caster/server/certificates.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "foundation/settingssync.h"
#include "model/mountpt.h"
#include "support/castertestdoubles.h"
#include "common/testkit.h"

#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The two names are chosen so that "ABC" is the start of "ABCD", which entryLookups() relies on.
// Each record carries its own CR LF, so records can be joined directly.
const QByteArray kStrA = "STR;ABC;Town;RTCM 3.2;1005(10);2;GPS;NET;DEU;50.00;8.00;0;0;gen;none;B;N;9600;none\r\n";
const QByteArray kStrB = "STR;ABCD;Other;RTCM 3.2;1077(1);2;GPS;NET;DEU;51.00;9.00;0;0;gen;none;B;N;9600;none\r\n";

// The body must end in CR LF or be empty; otherwise ENDSOURCETABLE would not start a line of its
// own.
QByteArray ntrip1Table(const QByteArray &body)
{
    return "SOURCETABLE 200 OK\r\nServer: peer/1.0\r\nContent-Type: text/plain\r\n\r\n" + body + "ENDSOURCETABLE\r\n";
}

// A peer that records each request and, once its header is complete, writes
// the reply parts apart in time (so they arrive as separate reads), then
// closes unless told to keep the connection open.
class ScriptedPeer : public QObject
{
public:
    ScriptedPeer()
    {
        // Port 0 lets the system pick a free port, so several peers can run side by side; port()
        // tells which one it became.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                ++connections;
                requests.append(QByteArray());
                // The handler keeps the index and not a reference, because a later append to
                // requests may move the entries.
                const int n = requests.size() - 1;
                connect(s, &QTcpSocket::readyRead, this, [this, s, n] {
                    requests[n] += s->readAll();
                    // A header may arrive in several reads, so the collected text is searched. The
                    // property on the socket makes sure that more data after the header does not
                    // start the reply again.
                    if (requests[n].contains("\r\n\r\n") && !s->property("answered").toBool()) {
                        s->setProperty("answered", true);
                        sendPart(s, 0);
                    }
                });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

    QTcpServer server;
    // Must be filled before the event loop gets to answer a request. Left empty, the peer sends
    // nothing: it then closes at once, or stalls for good if closeAfter is false.
    QList<QByteArray> parts;
    bool closeAfter = true;
    int connections = 0;
    QList<QByteArray> requests;

private:
    void sendPart(QTcpSocket *s, int i)
    {
        // Reached one step after the last part, so the connection is closed 40 ms after that part
        // was written.
        if (i >= parts.size()) {
            if (closeAfter)
                s->disconnectFromHost();
            return;
        }
        s->write(parts.at(i));
        // Hands the part to the system now, so it is not merged in Qt's buffer with the part that
        // follows.
        s->flush();
        // The socket is the context of the timer, so a part still due is dropped if the socket has
        // been deleted by then.
        QTimer::singleShot(40, s, [this, s, i] { sendPart(s, i + 1); });
    }
};

// Builds the record of a relay on 127.0.0.1. The owner deletes it; with m_owner that is at the end
// of the whole test program, not of one test. The name matters to entry lookups, while whole-table
// requests can keep the default.
MountPt *request(QObject *owner, quint16 port, const QString &name = QStringLiteral("ABC"))
{
    auto *mp = new MountPt(owner);
    mp->setType(MountPtType::Relay);
    mp->setIpAddress(QStringLiteral("127.0.0.1"));
    mp->setPort(port);
    mp->setName(name);
    return mp;
}

bool runOpenssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    // Also false if openssl cannot be started or takes over 30 s. The exit code is looked at last
    // because it means something only after a normal exit.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A TLS peer with a given certificate; counts the request bytes it receives
// once the handshake is through.
class TlsPeer : public QTcpServer
{
public:
    TlsPeer(const QSslCertificate &cert, const QSslKey &key)
        : m_cert(cert), m_key(key)
    {
        // Listens from the constructor on, but the reply can be set afterwards: it is read when a
        // complete request has come in.
        listen(QHostAddress::LocalHost, 0);
    }
    // Joined over all connections of this peer, unlike the answered mark, which belongs to one
    // socket. An empty value therefore proves that no connection so far has carried request data.
    QByteArray received;
    QByteArray reply;

protected:
    // Overridden so that the descriptor goes into a QSslSocket. The socket is not added to the
    // pending connections; it is handled here and belongs to the server.
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        // Certificate and key have to be in place before startServerEncryption(), which begins the
        // handshake with them.
        s->setLocalCertificate(m_cert);
        s->setPrivateKey(m_key);
        s->setProtocol(QSsl::TlsV1_2OrLater);
        // On an encrypted socket readyRead announces decrypted data, so a handshake that the
        // reader breaks off leaves received empty.
        connect(s, &QSslSocket::readyRead, this, [this, s] {
            received += s->readAll();
            if (received.contains("\r\n\r\n") && !s->property("answered").toBool()) {
                s->setProperty("answered", true);
                s->write(reply);
                // Closes after the reply has been written out, so the reader still gets all of it.
                s->disconnectFromHost();
            }
        });
        // The peer ignores certificate errors on its own side, which leaves the judgement about
        // certificates to the reader under test.
        connect(s, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), s,
                [s](const QList<QSslError> &) { s->ignoreSslErrors(); });
        s->startServerEncryption();
    }

private:
    QSslCertificate m_cert;
    QSslKey m_key;
};

} // namespace

class TestCasterTableReader : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each test function and each of its data rows, so no
    // table, remembered failure or known caster carries over.
    void init();
    void cleanup();

    void requestForms_data();
    void requestForms();
    void replies_data();
    void replies();
    void peerKeepingConnectionOpenIsNotHeld();
    void failuresAnswerMinusOneForThirtySeconds();
    void timeLimitLeavesNextRequestAlone();
    void replyOverTheLimitFails();
    void oneFetchServesLookupsForThirtySeconds();
    void entryLookups();
    void tlsCertificatesAreVerified();
    void acceptedCertificatePasses();
    void str2strTableIsStored();
    void ownCasterRepliesAreStored();
    void secretsStayOutOfConsoleAndLines();
    void knownCastersRoundTrip();
    void relayedPendingEntryResolves();
    void casterAskedOncePerThirtySeconds_data();
    void casterAskedOncePerThirtySeconds();

private:
    // Declared in the order in which they depend on each other; cleanup() resets them in the
    // reverse order.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<Console> m_console;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<CasterTableReader> m_reader;
    // Lives as long as the test object, so request records stay valid across the reader's whole
    // life in a test.
    QObject m_owner;

    // The limit is real time, unlike m_clock, which moves just when a test advances it. Idle means
    // that the queue is empty, which a failed request reaches too, so tests check the outcome
    // separately.
    bool waitIdle(int ms = 8000)
    {
        return waitFor([this] { return m_reader->queuedRequests() == 0; }, ms);
    }
    QString consoleText() const
    {
        QString all;
        for (const ConsoleEntry &e : m_console->snapshot())
            all += e.text + QLatin1Char('\n');
        return all;
    }
};

void TestCasterTableReader::init()
{
    m_dir.reset(new QTemporaryDir);
    m_clock.reset(new ManualClock);
    m_console.reset(new Console);
    // The settings file lies in this test's temporary folder, so stored casters neither come from
    // nor reach the user's own settings.
    m_settings.reset(new AppSettings(m_dir->filePath(QStringLiteral("test.ini")), QString()));
    m_reader.reset(new CasterTableReader(m_settings.get(), m_clock.get()));
    m_reader->init(0, m_console.get());
}

void TestCasterTableReader::cleanup()
{
    // The reader goes first because it was given pointers to the settings, the clock and the
    // console; the folder goes last, after the settings file in it is no longer in use.
    m_reader.reset();
    m_settings.reset();
    m_console.reset();
    m_clock.reset();
    m_dir.reset();
}

void TestCasterTableReader::requestForms_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("rev2");
    QTest::addColumn<QByteArray>("expected");
    // The port is known only once the peer listens, so the rows carry %PORT% and requestForms()
    // fills it in.
    const QByteArray head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\n";
    const QByteArray tail = "User-Agent: NTRIP veskNTRIP/3.19.00\r\nVESK-Agent: \r\nAccept: */*\r\nConnection: close\r\n";
    const QByteArray auth = "Authorization: Basic " + basicAuthToken(QStringLiteral("u1"), QStringLiteral("p1")) + "\r\n";
    // The requests are compared byte for byte, so the order of the header lines counts as well.
    QTest::newRow("credentials, NTRIP 2") << "u1" << "p1" << true << head + "Ntrip-Version: Ntrip/2.0\r\n" + tail + auth + "\r\n";
    QTest::newRow("credentials, NTRIP 1") << "u1" << "p1" << false << head + tail + auth + "\r\n";
    // The Ntrip-Version line is expected only with both NTRIP 2 and full credentials; this row
    // asks for NTRIP 2 and still gets the plain form.
    QTest::newRow("none, NTRIP 2 asked") << "" << "" << true << head + tail + "\r\n";
    // A user name without a password counts as no credentials: neither the Authorization line nor
    // the Ntrip-Version line is expected.
    QTest::newRow("user without password") << "u1" << "" << true << head + tail + "\r\n";
}

void TestCasterTableReader::requestForms()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, rev2);
    QFETCH(QByteArray, expected);
    ScriptedPeer peer;
    peer.parts << ntrip1Table(kStrA);
    MountPt *mp = request(&m_owner, peer.port());
    mp->setUserName(user);
    mp->setPassword(password);
    mp->setRev2(rev2);
    QString out;
    // The reader's answers throughout these tests are 0 for queued or still under way, 1 for
    // served from a stored table and -1 for failed or refused.
    QCOMPARE(m_reader->GetTable(&out, mp), 0);
    // While the table is on its way the output holds this marker and not a table, so callers must
    // go by the return value.
    QCOMPARE(out, QStringLiteral("PENDING_TABLE_REPLY"));
    // The caller's record is left as it was.
    QCOMPARE(mp->slotIndex(), -1);
    // GetTable() just queues the request; the exchange with the peer happens while this wait runs
    // the event loop.
    QVERIFY(waitIdle());
    QCOMPARE(peer.requests.size(), 1);
    // Changes the local copy that QFETCH made, not the stored row.
    QCOMPARE(peer.requests.at(0), expected.replace("%PORT%", QByteArray::number(peer.port())));
}

void TestCasterTableReader::replies_data()
{
    QTest::addColumn<QList<QByteArray>>("parts");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("table");

    const QByteArray t1 = ntrip1Table(kStrA + kStrB);
    // The cut after 30 bytes falls inside a header line: the status line takes 20, so the first
    // read ends with "Server: pe".
    QTest::newRow("NTRIP 1") << QList<QByteArray>{t1.left(30), t1.mid(30)} << true << QString::fromLatin1(t1);

    // Chunk borders inside an STR line and between CR and LF.
    const QByteArray body = kStrA + kStrB + "ENDSOURCETABLE\r\n";
    // kStrA has 84 bytes. c1 takes 20 and ends in "RTCM 3.", c2 takes the next 63 up to and
    // including the CR, and c3 starts with the LF.
    const QByteArray c1 = body.left(20), c2 = body.mid(20, kStrA.size() - 21), c3 = body.mid(kStrA.size() - 1);
    const QByteArray header = "HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nContent-Type: gnss/sourcetable\r\n"
                              "Transfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are hexadecimal: the 20 bytes of c1 are announced as "14" and the 63 of c2 as
    // "3f".
    auto chunk = [](const QByteArray &d) { return QByteArray::number(d.size(), 16) + "\r\n" + d + "\r\n"; };
    const QByteArray framed = chunk(c1) + chunk(c2) + chunk(c3) + "0\r\n\r\n";
    QTest::newRow("NTRIP 2 chunked")
        << QList<QByteArray>{header + framed.left(5), framed.mid(5, 40), framed.mid(45, 1), framed.mid(46)} << true
        << QString::fromLatin1(header + body);

    const QByteArray h10 = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + kStrA + "ENDSOURCETABLE\r\n";
    QTest::newRow("HTTP/1.0 200") << QList<QByteArray>{h10} << true << QString::fromLatin1(h10);

    QTest::newRow("401") << QList<QByteArray>{"HTTP/1.1 401 Unauthorized\r\n\r\n"} << false << QString();
    // The last 20 bytes are the 16 of the end line and 4 of kStrB's line, so the table stops at
    // ";no". Closing the connection must not make up for the missing ENDSOURCETABLE.
    QTest::newRow("truncated") << QList<QByteArray>{t1.left(t1.size() - 20)} << false << QString();

    // "ü" split between two reads.
    const QByteArray utf8 = ntrip1Table("STR;ABC;Z\xc3\xbcrich;RTCM 3.2;;2;GPS;NET;CHE;47.37;8.54;0;0;g;none;B;N;0;none\r\n");
    // The first part ends with the byte 0xC3 and the second starts with 0xBC. Decoding each read
    // on its own would spoil the letter; the text must be decoded as a whole.
    const int split = utf8.indexOf('\xc3') + 1;
    QTest::newRow("UTF-8 split") << QList<QByteArray>{utf8.left(split), utf8.mid(split)} << true
                                 << QString::fromUtf8(utf8);
    // A lone byte 0xFC is not valid UTF-8, so this table has to be read as Latin-1 for the name to
    // come out right.
    const QByteArray latin1 = ntrip1Table("STR;ABC;M\xfcnchen;RTCM 3.2;;2;GPS;NET;DEU;48.1;11.5;0;0;g;none;B;N;0;none\r\n");
    QTest::newRow("Latin-1") << QList<QByteArray>{latin1} << true << QString::fromLatin1(latin1);
}

void TestCasterTableReader::replies()
{
    QFETCH(QList<QByteArray>, parts);
    QFETCH(bool, stored);
    QFETCH(QString, table);
    ScriptedPeer peer;
    peer.parts = parts;
    QString out;
    QCOMPARE(m_reader->GetTable(&out, request(&m_owner, peer.port())), 0);
    QVERIFY(waitIdle());
    // The index is -1 when no table is stored for this host and port, so the comparison below
    // covers both kinds of row.
    const int at = m_reader->tableIndexFor(QStringLiteral("127.0.0.1"), peer.port());
    QCOMPARE(at >= 0, stored);
    if (stored) {
        QCOMPARE(m_reader->GetCasterTableByIndex(at), table);
        // Answer 1 comes from the store: the second lookup needs no further wait.
        QCOMPARE(m_reader->GetTable(&out, request(&m_owner, peer.port())), 1);
        QCOMPARE(out, table);
    } else {
        // A reply that is not accepted fails the request: it is not retried.
        QCOMPARE(m_reader->GetTable(&out, request(&m_owner, peer.port())), -1);
        // Gives an unwanted second connection real time to show up before the connections are
        // counted.
        QTest::qWait(100);
        QCOMPARE(peer.connections, 1);
    }
}

void TestCasterTableReader::peerKeepingConnectionOpenIsNotHeld()
{
    ScriptedPeer peer;
    peer.parts << ntrip1Table(kStrA);
    // With the connection left open, its closing cannot be what ends the request; only the text
    // received can.
    peer.closeAfter = false;
    QString out;
    m_reader->GetTable(&out, request(&m_owner, peer.port()));
    // Done at the ENDSOURCETABLE line, with the clock standing still.
    QVERIFY(waitIdle(3000));
    QVERIFY(m_reader->tableIndexFor(QStringLiteral("127.0.0.1"), peer.port()) >= 0);
}

void TestCasterTableReader::failuresAnswerMinusOneForThirtySeconds()
{
    // A refused port.
    const quint16 closed = freePort();
    QString out;
    // The first lookup is merely queued, so even a port that refuses answers 0; the failure shows
    // from the next lookup on.
    QCOMPARE(m_reader->GetMountPtEntry(&out, request(&m_owner, closed)), 0);
    QVERIFY(waitIdle());
    QCOMPARE(m_reader->GetMountPtEntry(&out, request(&m_owner, closed)), -1);
    QVERIFY(out.isEmpty());
    // The -1 came from memory, and no new attempt was queued for it.
    QCOMPARE(m_reader->queuedRequests(), 0);

    // An error status: remembered 30 s without a new connection, asked again after.
    ScriptedPeer peer;
    peer.parts << "HTTP/1.1 401 Unauthorized\r\n\r\n";
    QCOMPARE(m_reader->GetMountPtEntry(&out, request(&m_owner, peer.port())), 0);
    QVERIFY(waitIdle());
    // Exactly 30 s is still inside the remembered time; the further second below makes it 31 s and
    // the lookup is queued again.
    m_clock->advanceMs(30000);
    QCOMPARE(m_reader->GetMountPtEntry(&out, request(&m_owner, peer.port())), -1);
    QTest::qWait(100);
    QCOMPARE(peer.connections, 1);
    m_clock->advanceMs(1000);
    QCOMPARE(m_reader->GetMountPtEntry(&out, request(&m_owner, peer.port())), 0);
    QTRY_COMPARE(peer.connections, 2);
    QVERIFY(consoleText().contains(QStringLiteral("failed")));
}

void TestCasterTableReader::timeLimitLeavesNextRequestAlone()
{
    ScriptedPeer stalling; // never answers
    stalling.closeAfter = false;
    ScriptedPeer good;
    good.parts << ntrip1Table(kStrA);
    QString out;
    m_reader->GetTable(&out, request(&m_owner, stalling.port()));
    // Waits in the queue behind the stalled request. It must be served once that one is given up,
    // and not share its fate.
    m_reader->GetTable(&out, request(&m_owner, good.port()));
    // The request has to have reached the peer before the clock moves, so that the 15 s are
    // counted against an exchange that is under way.
    QTRY_VERIFY(!stalling.requests.isEmpty() && stalling.requests.at(0).contains("\r\n\r\n"));
    // The count includes the request in progress, not just the one waiting.
    QCOMPARE(m_reader->queuedRequests(), 2);
    m_clock->advanceMs(15000);
    // Real time for the reader's own timers to look at the manual clock; without it the check
    // below would pass untested.
    QTest::qWait(400);
    QCOMPARE(m_reader->queuedRequests(), 2); // not before the limit
    // The limit is passed at 15001 ms, not at 15000 ms.
    m_clock->advanceMs(1);
    QVERIFY(waitIdle());
    QCOMPARE(m_reader->tableIndexFor(QStringLiteral("127.0.0.1"), stalling.port()), -1);
    // The waiting request was queued just as long ago, so its own limit cannot have been counted
    // from the queueing.
    QVERIFY(m_reader->tableIndexFor(QStringLiteral("127.0.0.1"), good.port()) >= 0);
    // Running out of time is remembered as a failure, like a refusal.
    QCOMPARE(m_reader->GetTable(&out, request(&m_owner, stalling.port())), -1);
}

void TestCasterTableReader::replyOverTheLimitFails()
{
    ScriptedPeer peer;
    QByteArray big = "SOURCETABLE 200 OK\r\n\r\n";
    // The filler alone is as long as the limit, so with the 22 bytes before it the reply is over
    // it. A proper end line follows, so the missing table is due to the size and not to a cut-off
    // reply.
    big += QByteArray(CasterTableReader::kMaxSourcetableBytes, 'x');
    peer.parts << big << "\r\nENDSOURCETABLE\r\n";
    QString out;
    m_reader->GetTable(&out, request(&m_owner, peer.port()));
    // Longer than the usual 8 s because of the amount of data.
    QVERIFY(waitIdle(15000));
    QCOMPARE(m_reader->tableIndexFor(QStringLiteral("127.0.0.1"), peer.port()), -1);
    QVERIFY(consoleText().contains(QStringLiteral("larger than")));
}

void TestCasterTableReader::oneFetchServesLookupsForThirtySeconds()
{
    ScriptedPeer peer;
    peer.parts << ntrip1Table(kStrA);
    QString out;
    QStringList names;
    QCOMPARE(m_reader->GetMountPtEntry(&out, request(&m_owner, peer.port())), 0);
    // A different kind of lookup for the same host and port joins the request already queued, so
    // the count below stays at 1.
    QCOMPARE(m_reader->getMountPtNames(&names, QStringLiteral("127.0.0.1"), peer.port(), QString(), QString(), false), 0);
    QCOMPARE(m_reader->queuedRequests(), 1);
    QVERIFY(waitIdle());
    QCOMPARE(peer.connections, 1);
    // Another port of the same host is another table.
    QCOMPARE(m_reader->tableIndexFor(QStringLiteral("127.0.0.1"), peer.port() + 1), -1);

    // At exactly 30 s the table still serves; at 31 s the next lookup queues a new fetch.
    m_clock->advanceMs(30000);
    QCOMPARE(m_reader->getMountPtNames(&names, QStringLiteral("127.0.0.1"), peer.port(), QString(), QString(), false), 1);
    QCOMPARE(names, QStringList{QStringLiteral("ABC")});
    // The age is in whole seconds, and index 0 is the single table held.
    QCOMPARE(m_reader->tableAge(0), 30);
    m_clock->advanceMs(1000);
    QCOMPARE(m_reader->GetMountPtEntry(&out, request(&m_owner, peer.port())), 0);
    // The outdated table is gone as soon as the new fetch is queued, so until the reply arrives
    // lookups are answered as pending and not with old data.
    QCOMPARE(m_reader->tableIndexFor(QStringLiteral("127.0.0.1"), peer.port()), -1);
    QTRY_COMPARE(peer.connections, 2);
}

void TestCasterTableReader::entryLookups()
{
    ScriptedPeer peer;
    peer.parts << ntrip1Table(kStrB + kStrA);
    QString out;
    m_reader->GetTable(&out, request(&m_owner, peer.port()));
    QVERIFY(waitIdle());

    // "ABC" is a prefix of "ABCD", which comes first: only the exact entry is taken.
    QCOMPARE(m_reader->GetMountPtEntry(&out, request(&m_owner, peer.port(), QStringLiteral("ABC"))), 1);
    QCOMPARE(out, QString::fromLatin1(kStrA));
    QCOMPARE(m_reader->GetMountPtEntry(&out, request(&m_owner, peer.port(), QStringLiteral("ABCD"))), 1);
    QCOMPARE(out, QString::fromLatin1(kStrB));

    struct Case { const char *what; MountPt *mp; };
    MountPt *serial = request(&m_owner, peer.port());
    serial->setSerialPortName(QStringLiteral("/dev/ttyS0"));
    MountPt *noHost = request(&m_owner, peer.port());
    noHost->setIpAddress(QString());
    // Each of these must be refused from what is already known: "AB" begins both names but equals
    // neither, and the other records name no mount point or no caster that could be asked.
    const Case cases[] = {
        {"name not in the table", request(&m_owner, peer.port(), QStringLiteral("AB"))},
        {"empty name", request(&m_owner, peer.port(), QString())},
        {"serial", serial},
        {"no host", noHost},
        {"port 0", request(&m_owner, 0)},
    };
    for (const Case &c : cases) {
        // Filled with old text to show that a failing lookup also clears the output.
        out = QStringLiteral("old");
        QVERIFY2(m_reader->GetMountPtEntry(&out, c.mp) == -1, c.what);
        QVERIFY2(out.isEmpty(), c.what);
    }
    // A null output is accepted for a refused record.
    QCOMPARE(m_reader->GetMountPtEntry(nullptr, serial), -1);
    // Together with the connection count this shows that none of the refused lookups reached the
    // network.
    QCOMPARE(m_reader->queuedRequests(), 0);
    QCOMPARE(peer.connections, 1);

    QStringList details;
    QCOMPARE(m_reader->getMountPtDetails(&details, QStringLiteral("127.0.0.1"), peer.port(), false), 1);
    QCOMPARE(details.size(), 2);
    // "Town" belongs to kStrA, which the peer sent second, so the details keep the order of the
    // table.
    QVERIFY(details.at(1).contains(QStringLiteral("<b>Town</b>,")));
    // Starts at -2, a value that is neither an index nor the reader's -1, so the 0 below must have
    // been written by the call.
    int index = -2;
    QCOMPARE(m_reader->strEntryCount(QStringLiteral("127.0.0.1"), peer.port(), &index), 2);
    QCOMPARE(index, 0);
}

void TestCasterTableReader::tlsCertificatesAreVerified()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS support");
    const QString d = m_dir->path();
    // The -nodes option leaves the key file without a pass phrase, so load() can read it directly.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The address is in the certificate, so the host matches and missing trust is the one reason
    // left to refuse it.
    QVERIFY(runOpenssl(d, QStringList{"req", "-x509"} + ec
                              + QStringList{"-keyout", "self.key", "-out", "self.pem", "-days", "2", "-subj",
                                            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}));
    QVERIFY(runOpenssl(d, QStringList{"req", "-x509"} + ec
                              + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Test CA"}));
    QVERIFY(runOpenssl(d, QStringList{"req"} + ec
                              + QStringList{"-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=127.0.0.1"}));
    // The address has to come from an extension file here, as the certificate is made from the
    // request in a separate step.
    writeFile(m_dir->filePath("ext.cnf"), "subjectAltName=IP:127.0.0.1\n");
    QVERIFY(runOpenssl(d, {"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                           "-out", "srv.pem", "-days", "2", "-extfile", "ext.cnf"}));
    auto load = [this](const char *cert, const char *key) {
        return std::make_unique<TlsPeer>(QSslCertificate(readAll(m_dir->filePath(cert)), QSsl::Pem),
                                         QSslKey(readAll(m_dir->filePath(key)), QSsl::Ec, QSsl::Pem));
    };

    // A self-signed certificate: no request (and so no credentials) is sent.
    auto self = load("self.pem", "self.key");
    self->reply = ntrip1Table(kStrA);
    MountPt *mp = request(&m_owner, self->serverPort());
    mp->setSecure(true);
    // Credentials are set so that the empty received buffer below also proves that they were not
    // sent.
    mp->setUserName(QStringLiteral("u1"));
    mp->setPassword(QStringLiteral("secret"));
    QString out;
    m_reader->GetTable(&out, mp);
    QVERIFY(waitIdle());
    QCOMPARE(m_reader->tableIndexFor(QStringLiteral("127.0.0.1"), self->serverPort()), -1);
    // Leaves time for bytes that might still be on their way before the buffer is found empty.
    QTest::qWait(100);
    QCOMPARE(self->received.size(), 0);
    QVERIFY(consoleText().contains(QStringLiteral("TLS certificate of caster")));

    // Signed by a certificate authority that the reader trusts: stored.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.addCaCertificates(QSslCertificate::fromPath(m_dir->filePath("ca.pem")));
    // The default configuration is process-wide and is taken over by sockets made from now on, so
    // it must be set before the request opens its socket.
    QSslConfiguration::setDefaultConfiguration(trusting);
    auto signedPeer = load("srv.pem", "srv.key");
    signedPeer->reply = ntrip1Table(kStrA);
    mp = request(&m_owner, signedPeer->serverPort());
    mp->setSecure(true);
    m_reader->GetTable(&out, mp);
    // The result is kept and checked after the old configuration is back. A failing QVERIFY
    // returns at once and would leave the test authority trusted for the tests that follow.
    const bool idle = waitIdle();
    QSslConfiguration::setDefaultConfiguration(saved);
    QVERIFY(idle);
    QVERIFY(m_reader->tableIndexFor(QStringLiteral("127.0.0.1"), signedPeer->serverPort()) >= 0);
    QVERIFY(signedPeer->received.startsWith("GET / HTTP/1.1\r\n"));
}

void TestCasterTableReader::acceptedCertificatePasses()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS support");
    const QString d = m_dir->path();
    QVERIFY(runOpenssl(d, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", "self.key", "-out", "self.pem", "-days", "2", "-subj", "/CN=self.test"}));
    const QSslCertificate cert(readAll(m_dir->filePath("self.pem")), QSsl::Pem);
    TlsPeer peer(cert, QSslKey(readAll(m_dir->filePath("self.key")), QSsl::Ec, QSsl::Pem));
    peer.reply = ntrip1Table(kStrA);
    // No operator: the unknown certificate is refused and named.
    Certificates certs;
    certs.init(m_settings.get(), m_console.get(), false);
    m_reader->setCertificates(&certs);
    // Makes a new record for each fetch, with the port and TLS set alike, so both fetches concern
    // the same caster.
    auto secureRequest = [&]() {
        MountPt *mp = request(&m_owner, peer.serverPort());
        mp->setSecure(true);
        return mp;
    };
    QString out;
    m_reader->GetTable(&out, secureRequest());
    QVERIFY(waitIdle());
    QCOMPARE(m_reader->tableIndexFor(QStringLiteral("127.0.0.1"), peer.serverPort()), -1);
    // The console must show the digest as upper-case hex pairs joined by colons, so the refused
    // certificate can be identified from the message.
    QVERIFY(consoleText().contains(QString::fromLatin1(Certificates::digestOf(cert).toHex(':').toUpper())));
    QCOMPARE(peer.received.size(), 0);

    // Accepted for this caster: the next fetch passes.
    certs.addException(QStringLiteral("127.0.0.1"), peer.serverPort(), Certificates::digestOf(cert));
    // The refusal is remembered for 30 s; without this step GetTable() would answer -1 and open no
    // connection.
    m_clock->advanceMs(31000);
    m_reader->GetTable(&out, secureRequest());
    QVERIFY(waitIdle());
    QVERIFY(m_reader->tableIndexFor(QStringLiteral("127.0.0.1"), peer.serverPort()) >= 0);
    QVERIFY(peer.received.startsWith("GET / HTTP/1.1\r\n"));
    // certs is local to this test while the reader lives on until cleanup(), so its pointer is
    // taken back here.
    m_reader->setCertificates(nullptr);
}

void TestCasterTableReader::str2strTableIsStored()
{
    if (QStandardPaths::findExecutable(QStringLiteral("str2str")).isEmpty())
        QSKIP("str2str is not installed");
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.bin"));
    // str2str needs an input to run with; the content does not matter, as just its table is read.
    writeFile(input, QByteArray(64, '\0'));
    const quint16 port = freePort();
    QProcess str2str;
    str2str.start(QStringLiteral("str2str"),
                  {QStringLiteral("-in"), QStringLiteral("file://") + input + QStringLiteral("::x=1"),
                   QStringLiteral("-out"), QStringLiteral("ntripc://:%1/MNT:RTCM3;Here;RTCM 3;;2;GPS;NET;DEU;50;8").arg(port)});
    QVERIFY(str2str.waitForStarted());
    // waitForStarted() tells that the process runs, not that it listens yet. Each try uses a new
    // socket until one connects.
    QVERIFY(waitFor([port] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(200);
    }, 5000));
    QString out;
    m_reader->GetTable(&out, request(&m_owner, port, QStringLiteral("MNT")));
    QVERIFY(waitIdle());
    // The program can go now: the lookup below is answered from the stored table.
    str2str.kill();
    str2str.waitForFinished();
    QVERIFY2(m_reader->tableIndexFor(QStringLiteral("127.0.0.1"), port) >= 0, qPrintable(consoleText()));
    QCOMPARE(m_reader->GetMountPtEntry(&out, request(&m_owner, port, QStringLiteral("MNT"))), 1);
    QVERIFY2(out.startsWith(QStringLiteral("STR;MNT;")), qPrintable(out));
}

void TestCasterTableReader::ownCasterRepliesAreStored()
{
    // This caster's own NTRIP 1 and NTRIP 2 sourcetable replies.
    CasterTableFixture f;
    f.add(MountPtType::Relay, 1, QStringLiteral("OWN"),
          QStringLiteral("STR;OWN;Home;RTCM 3.2;1005(10);2;GPS;NET;DEU;50.00;8.00;0;0;kNTRIP;none;N;N;9600;none"));
    ScriptedPeer rev1, rev2;
    // The replies come straight from the table code of this caster, so a change in its format that
    // the reader cannot follow shows up here.
    rev1.parts << f.table->rev1TableText(0);
    rev2.parts << f.table->rev2TableText(0);
    // A reader of its own, so waitIdle(), which watches m_reader, does not serve here and the
    // queue is waited for directly.
    CasterTableReader reader(m_settings.get(), m_clock.get());
    reader.init(0, m_console.get());
    QString out;
    MountPt *mp1 = request(&m_owner, rev1.port(), QStringLiteral("OWN"));
    MountPt *mp2 = request(&m_owner, rev2.port(), QStringLiteral("OWN"));
    reader.GetTable(&out, mp1);
    reader.GetTable(&out, mp2);
    QVERIFY(waitFor([&reader] { return reader.queuedRequests() == 0; }, 8000));
    for (MountPt *mp : {mp1, mp2}) {
        QCOMPARE(reader.GetMountPtEntry(&out, mp), 1);
        QVERIFY2(out.startsWith(QStringLiteral("STR;OWN;Home;")), qPrintable(out));
    }
}

void TestCasterTableReader::secretsStayOutOfConsoleAndLines()
{
    // Makes the reader log the request. Otherwise the checks that the secrets are absent would
    // pass on a console that shows nothing of it.
    m_reader->setVerbose(true);
    ScriptedPeer peer;
    peer.parts << ntrip1Table(kStrA);
    MountPt *mp = request(&m_owner, peer.port());
    mp->setUserName(QStringLiteral("alice"));
    mp->setPassword(QStringLiteral("Sesame42"));
    QString out;
    m_reader->GetTable(&out, mp);
    QVERIFY(waitIdle());
    // The peer still gets the real header; the masking concerns the console alone.
    QVERIFY(peer.requests.at(0).contains("Authorization: Basic "));
    const QString all = consoleText();
    QVERIFY(all.contains(QStringLiteral("Authorization: Basic ****")));
    QVERIFY(!all.contains(QStringLiteral("Sesame42")));
    // The token is Base64 and can be turned back into the password, so it has to stay out just as
    // the password does.
    QVERIFY(!all.contains(QString::fromLatin1(basicAuthToken(QStringLiteral("alice"), QStringLiteral("Sesame42")))));
    QStringList lines;
    // The test adds no caster by hand: the fetch with credentials has put it on the list.
    QVERIFY(m_reader->knownCasterLines(&lines));
    const QString line = QStringLiteral("127.0.0.1   Port:%1    alice").arg(peer.port());
    QCOMPARE(lines, QStringList{line});
    // The line shows no password, yet it leads back to the full record that holds it.
    QCOMPARE(m_reader->knownCasterFromLine(line)->password(), QStringLiteral("Sesame42"));
}

void TestCasterTableReader::knownCastersRoundTrip()
{
    // Nothing is seeded while the build names no known caster hosts.
    QStringList none;
    // The answer is false for an empty list, so it is true exactly when the build names hosts.
    QCOMPARE(m_reader->knownCasterLines(&none), !CasterTableReader::buildKnownCasterHosts().isEmpty());
    MountPt a, b;
    a.setIpAddress(QStringLiteral("caster.example"));
    a.setPort(2101);
    a.setUserName(QStringLiteral("bob"));
    // Contains "@" and ":", the two characters that separate the parts of a stored entry.
    a.setPassword(QStringLiteral("p@ss:word"));
    b.setIpAddress(QStringLiteral("10.0.0.5"));
    b.setPort(2102);
    QVERIFY(m_reader->addKnownCaster(&a));
    QVERIFY(m_reader->addKnownCaster(&b));
    QVERIFY(!m_reader->addKnownCaster(&a)); // the same caster again
    a.setPassword(QStringLiteral("new"));
    QVERIFY(m_reader->addKnownCaster(&a)); // a new password updates, it adds nothing
    // Stored as a relay's password is: Base64 in brackets, never in clear.
    QCOMPARE(m_settings->getGroupValue(QStringLiteral("KnownCasters"), QStringLiteral("caster.example")).toString(),
             QStringLiteral("bob:[bmV3]@caster.example:2101/"));
    // An older file's clear password still reads, and is written back coded.
    m_settings->setGroupValue(QStringLiteral("KnownCasters"), QStringLiteral("old.example"),
                              QStringLiteral("amy:o@ld:pw@old.example:2103/"));
    // Written to disk here because the next reader works on a second settings object that loads
    // the same file.
    QVERIFY(syncSettingsChecked(m_settings.get()));

    AppSettings again(m_settings->fileName(), QString());
    CasterTableReader other(&again, m_clock.get());
    QStringList lines;
    QVERIFY(other.knownCasterLines(&lines));
    // Sorted so that the test does not depend on the list order; afterwards index 1 is
    // caster.example and index 2 is old.example.
    lines.sort();
    // A caster without a user name has a line that ends with the port.
    QCOMPARE(lines, (QStringList{QStringLiteral("10.0.0.5   Port:2102"), QStringLiteral("caster.example   Port:2101    bob"),
                                 QStringLiteral("old.example   Port:2103    amy")}));
    MountPt *found = other.knownCasterFromLine(lines.at(1));
    QVERIFY(found);
    QCOMPARE(found->password(), QStringLiteral("new"));
    QCOMPARE(other.knownCasterFromLine(lines.at(2))->password(), QStringLiteral("o@ld:pw"));
    // A third settings object reads the file anew, so the coded password is checked as it stands
    // on disk.
    AppSettings written(m_settings->fileName(), QString());
    QCOMPARE(written.getGroupValue(QStringLiteral("KnownCasters"), QStringLiteral("old.example")).toString(),
             QStringLiteral("amy:[%1]@old.example:2103/").arg(QString::fromLatin1(QByteArray("o@ld:pw").toBase64())));
    // Lines that do not have the list's exact shape give nullptr: here the port number is missing,
    // and below the host and port are joined by a colon.
    QVERIFY(other.knownCasterFromLine(QStringLiteral("caster.example   Port:    bob")) == nullptr);
    QVERIFY(other.knownCasterFromLine(QStringLiteral("caster.example:2101")) == nullptr);
}

void TestCasterTableReader::relayedPendingEntryResolves()
{
    CasterTableFixture f;
    ScriptedPeer peer;
    peer.parts << ntrip1Table("STR;REMOTE;Remote Town;RTCM 3.2;1005(1);2;GPS;NET;DEU;50.00;8.00;0;0;other;none;N;N;0;none\r\n");
    // Uses the fixture's clock and console, so the table and the reader go by the same time.
    CasterTableReader reader(m_settings.get(), f.clock);
    reader.init(0, f.console);
    f.table->setRemoteTables(&reader);
    MountPt *relay = f.add(MountPtType::Relay, 1, QStringLiteral("REMOTE"));
    relay->setIpAddress(QStringLiteral("127.0.0.1"));
    relay->setPort(peer.port());
    QVERIFY(f.table->hasPendingEntries());
    // No lookup is made by hand in this test: the table side asks the reader itself and shows a
    // placeholder entry meanwhile.
    QVERIFY(f.table->rev1TableText(0).contains(";PENDING;"));
    QVERIFY(waitFor([&reader] { return reader.queuedRequests() == 0; }, 8000));
    QVERIFY2(reader.tableIndexFor(QStringLiteral("127.0.0.1"), peer.port()) >= 0, qPrintable(f.consoleTexts().join('\n')));
    // The reader already has the answer, but the table tries its pending entries again only after
    // this interval.
    f.clock->advanceMs(CasterTableManagement::kPendingRebuildMs);
    // Called for the rebuild it sets off; the text itself is not needed.
    f.table->rev1TableText(0);
    QVERIFY2(relay->workingStrLine().startsWith(QStringLiteral("STR;REMOTE;Remote Town;RTCM 3.2;1005(1);")),
             qPrintable(relay->workingStrLine()));
    QVERIFY(!f.table->hasPendingEntries());
}

void TestCasterTableReader::casterAskedOncePerThirtySeconds_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("table kept 30 s")
        << ntrip1Table("STR;REMOTE;Remote Town;RTCM 3.2;1005(1);2;GPS;NET;DEU;50.00;8.00;0;0;other;none;N;N;0;none\r\n");
    // A refusal has to hold back new requests just as long as a stored table does, so both rows
    // share the same expectations.
    QTest::newRow("refusal remembered 30 s") << QByteArray("HTTP/1.1 401 Unauthorized\r\n\r\n");
}

void TestCasterTableReader::casterAskedOncePerThirtySeconds()
{
    // A relayed entry that stays pending (its stream filters) is looked up at
    // every table build, and a caster serves many tables; the remote caster
    // is still asked once per 30 s. The relay slot keeps the address as it
    // was written ("127.0.0.1"), not zero-padded.
    QFETCH(QByteArray, reply);
    CasterTableFixture f;
    ScriptedPeer peer;
    peer.parts << reply;
    CasterTableReader reader(m_settings.get(), f.clock);
    reader.init(0, f.console);
    f.table->setRemoteTables(&reader);
    MountPt *relay = f.add(MountPtType::Relay, 1, QStringLiteral("REMOTE"));
    QVERIFY(relay);
    relay->setIdentity(MountPtType::Relay, 1, -1, 0, QStringLiteral("127.0.0.1"), peer.port(), QString(),
                       QStringLiteral("REMOTE"), QString(), QString(), QString(), QString(), QString(), false);
    // Keeps the entry pending even after the remote table has arrived, so each build goes on
    // asking the reader.
    f.attachStream(relay)->filtering = true;

    QList<int> asked;
    // Runs from 0 to 63 so that a third fetch at second 62 still falls inside the loop.
    for (int second = 0; second <= 63; ++second) {
        for (int served = 0; served < 3; ++served) {
            f.table->rev1TableText(0);
            f.table->rev2TableText(0);
        }
        QString line;
        reader.GetMountPtEntry(&line, relay); // as the next build would, at every second
        if (reader.queuedRequests() > 0) {
            asked.append(second);
            // The reply is awaited while the clock stands still, so it is dated with the second in
            // which it was asked for.
            QVERIFY(waitFor([&reader] { return reader.queuedRequests() == 0; }, 8000));
        }
        f.clock->advanceMs(1000);
    }
    // The fetch at second 0 serves up to an age of 30 s. At second 31 it is too old and is
    // renewed, and 31 + 31 gives 62.
    QCOMPARE(asked, (QList<int>{0, 31, 62}));
    // As many connections as seconds noted: the builds and the direct lookup within one second
    // share a single fetch.
    QCOMPARE(peer.connections, 3);
}

#include "common/testmain.h"
// The moc file included below is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
VESK_TEST_GUILESS_MAIN(TestCasterTableReader)
#include "tst_castertablereader.moc"
