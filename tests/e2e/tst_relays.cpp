// Relays in the real program, started through the run script with a fixture
// "Relay" group, against Debian's str2str as the remote caster and as a
// client, curl as an NTRIP 2 client, and a chunked HTTP/1.1 fixture server:
// the clients of the relayed names get the remote stream byte for byte, and
// the data log holds no header or chunk-size line. A wrong password and a
// wrong mount point never publish anything. Every wait is bounded.
#include "support/casterrun.h"

#include <QDirIterator>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace {

// Every file under the folder whose name holds the part.
QByteArray filesTextNamed(const QString &dir, const QString &namePart)
{
    // The name part is matched against the file name alone, not the folders above it. An empty
    // part is contained in every name, so a null QString joins all files under the folder, as the
    // console checks do. QDirIterator gives no fixed order, so the order of the joined texts means
    // nothing when several files match.
    QByteArray all;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().contains(namePart))
            all += readAll(path);
    }
    return all;
}

// Answers every request with an HTTP/1.1 200 chunked reply and sends what
// the test gives it as chunks of uneven sizes.
class ChunkedServer : public QTcpServer
{
public:
    // The sockets are children of the server, which deletes them. Entries stay in the list after a
    // peer disconnects, so send() has to check the state of each.
    QList<QTcpSocket *> peers;
    void send(const QByteArray &bytes)
    {
        static const int sizes[] = {1, 700, 13, 2900, 64};
        for (QTcpSocket *p : qAsConst(peers)) {
            // A chunk written ahead of the status line would spoil the reply, so a peer gets
            // nothing until its request has been answered. What is sent before that is lost to it,
            // which is why the tests repeat the warm-up.
            if (p->state() != QAbstractSocket::ConnectedState || !p->property("answered").toBool())
                continue;
            int k = 0;
            // The step uses the same k as the body and only then moves on, so the chunks join
            // without gap or overlap. 1000 bytes go out as 1, 700, 13 and the remaining 286. Empty
            // input writes nothing, which matters because a chunk of size zero would end the body.
            for (int at = 0; at < bytes.size(); at += sizes[k++ % 5]) {
                const QByteArray part = bytes.mid(at, sizes[k % 5]);
                // The size line is hexadecimal and counts the real part, so the last 286 bytes
                // above are announced as 11e. The ";x=1" is a chunk extension, which a client must
                // drop along with the size.
                p->write(QByteArray::number(part.size(), 16) + ";x=1\r\n" + part + "\r\n");
            }
            p->flush();
        }
    }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QTcpSocket(this);
        s->setSocketDescriptor(fd);
        peers << s;
        // A request may arrive in pieces, so they are gathered in a property of the socket until
        // the blank line that ends the header. The path is not looked at: whatever mount point is
        // asked for gets the same stream.
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            s->setProperty("request", s->property("request").toByteArray() + s->readAll());
            if (!s->property("answered").toBool() && s->property("request").toByteArray().contains("\r\n\r\n")) {
                s->setProperty("answered", true);
                s->write("HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nContent-Type: gnss/data\r\n"
                         "Transfer-Encoding: chunked\r\n\r\n");
            }
        });
    }
};

} // namespace

// Qt Test runs the slots in the order declared here, and they depend on it: initTestCase starts
// one caster and the remote peers for all the tests, and cleanupTestCase reads what the earlier
// tests left in the console files.
class TestRelays : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void relayedStreamsReachClients();
    void refusedRelaysPublishNothing();
    void relayFromARestartedCasterOfThisKind();
    void cleanupTestCase();

private:
    void makeInput();

    CasterRun m_run;
    CasterRun m_upstream; // a second copy of the program, relaying MNT as UPS
    QString m_dir;
    quint16 m_port = 0;
    // The test writes a stream into m_in and str2str serves it as a caster on m_remote. m_badIn
    // and m_badRemote are the same pair for the caster with a password.
    quint16 m_in = 0, m_remote = 0, m_badIn = 0, m_badRemote = 0;
    // m_warm is sent over and over until everything is connected. m_file is then sent once, so its
    // bytes can be looked for at the end of each output.
    QByteArray m_file, m_warm;
    std::unique_ptr<Peer> m_remoteCaster, m_badCaster;
    ChunkedServer m_chunked;
};

void TestRelays::makeInput()
{
    stationStream(&m_warm, &m_file);
}

void TestRelays::initTestCase()
{
    for (const char *program : {"str2str", "curl"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
    makeInput();
    m_run.prepare();
    // A failed QVERIFY returns only from the function it stands in, so after a helper the caller
    // has to ask whether the test has already failed.
    QVERIFY(!QTest::currentTestFailed());
    m_dir = m_run.dataDir();
    m_port = m_run.port();
    for (const char *name : {"veskNTRIP.ini", "NtripUserAccounts.ini"}) {
        m_run.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }

    // The remote casters: str2str taking its stream on a TCP port the test
    // writes into, one open and one with a password.
    m_in = freePort();
    m_remote = freePort();
    m_badIn = freePort();
    m_badRemote = freePort();
    QVERIFY(m_in && m_remote && m_badIn && m_badRemote);
    m_remoteCaster.reset(new Peer(QStringLiteral("str2str"),
                                  {"-in", QStringLiteral("tcpsvr://:%1").arg(m_in), "-out",
                                   QStringLiteral("ntripc://:%1/MNT").arg(m_remote)}));
    m_badCaster.reset(new Peer(QStringLiteral("str2str"),
                               {"-in", QStringLiteral("tcpsvr://:%1").arg(m_badIn), "-out",
                                QStringLiteral("ntripc://u:p@:%1/MNT").arg(m_badRemote)}));
    QVERIFY(m_remoteCaster->started());
    QVERIFY(m_badCaster->started());
    // Port 0 lets the system choose, so serverPort() is known only after this call and the RELC
    // entry below must come later.
    QVERIFY(m_chunked.listen(QHostAddress::LocalHost, 0));

    QSettings ini(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.setValue(QStringLiteral("Misc/autoStartRemotes"), true);
    ini.setValue(QStringLiteral("Misc/autoSaveConsole"), true);
    // The relay detail has the form user:[password in Base64]@host:port/mount point, so "wrong" is
    // stored as d3Jvbmc=. Empty brackets stand for no password.
    const QString wrong = QString::fromLatin1(QByteArray("wrong").toBase64());
    // REL1 and REL2 take the same remote stream with useRev2 off and on, RELC takes the chunked
    // one, and the last two must be refused. Logging is on just for the two names whose data logs
    // are checked later.
    const struct {
        QString detail;
        const char *name;
        bool rev2;
        bool logging;
    } relays[] = {
        {QStringLiteral(":[]@127.0.0.1:%1/MNT").arg(m_remote), "REL1", false, false},
        {QStringLiteral(":[]@127.0.0.1:%1/MNT").arg(m_remote), "REL2", true, true},
        {QStringLiteral(":[]@127.0.0.1:%1/CHUNKED").arg(m_chunked.serverPort()), "RELC", true, true},
        {QStringLiteral("u:[%1]@127.0.0.1:%2/MNT").arg(wrong).arg(m_badRemote), "BADPW", false, false},
        {QStringLiteral(":[]@127.0.0.1:%1/NOPE").arg(m_remote), "WRONGMNT", false, false},
    };
    // The bound has to match the rows above, and index 5 is taken by the DOWN relay below. A new
    // row means changing both.
    for (int i = 0; i < 5; ++i) {
        const QString g = QStringLiteral("Relay/%1/").arg(i);
        ini.setValue(g + "mountPtDetail", relays[i].detail);
        ini.setValue(g + "vanityName", QLatin1String(relays[i].name));
        ini.setValue(g + "useRev2", relays[i].rev2);
        ini.setValue(g + "logging", relays[i].logging);
        ini.setValue(g + "loggingPt", 1);
        ini.setValue(g + "parsing", false);
    }
    // The relay from the second copy, with the fixture's rover account.
    m_upstream.prepare();
    QVERIFY(!QTest::currentTestFailed());
    ini.setValue(QStringLiteral("Relay/5/mountPtDetail"), QStringLiteral("rover:[%1]@127.0.0.1:%2/UPS")
                                                             .arg(QString::fromLatin1(QByteArray("rpass").toBase64()))
                                                             .arg(m_upstream.port()));
    ini.setValue(QStringLiteral("Relay/5/vanityName"), QStringLiteral("DOWN"));
    ini.setValue(QStringLiteral("Relay/5/parsing"), false);
    // QSettings may hold changes back, so they are forced to disk before the program starts and
    // reads the file.
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
    m_run.start();
}

void TestRelays::relayedStreamsReachClients()
{
    QTcpSocket input;
    input.connectToHost(QHostAddress::LocalHost, m_in);
    QVERIFY(input.waitForConnected(5000));
    // Feeds both remote sources about every 200 ms until the condition holds or the time is up.
    // The condition is asked once more at the end, so success during the last wait still counts.
    auto warmUpUntil = [&](const std::function<bool()> &done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            input.write(m_warm);
            input.flush();
            m_chunked.send(m_warm);
            QTest::qWait(200);
        }
        return done();
    };
    QVERIFY2(warmUpUntil([&] {
                 const QByteArray table = rev1Table(m_port);
                 return listed(table, "REL1") && listed(table, "REL2") && listed(table, "RELC");
             }, 90000),
             rev1Table(m_port).constData());

    std::vector<std::unique_ptr<Peer>> clients;
    for (const char *name : {"REL1", "REL2", "RELC"}) {
        // Each name gets two clients, str2str first and curl second, so indexes 0 and 1 belong to
        // REL1 and 4 and 5 to RELC. The error text below relies on this order.
        clients.emplace_back(new Peer(QStringLiteral("str2str"),
                                      {"-in", QStringLiteral("ntrip://%1@127.0.0.1:%2/%3").arg(kRover).arg(m_port).arg(name)}));
        clients.emplace_back(new Peer(QStringLiteral("curl"), {"-sS", "-N", "-A", "NTRIP test", "-H", "Ntrip-Version: Ntrip/2.0",
                                                               "-u", kRover, m_run.url(QLatin1String(name))}));
    }
    for (auto &c : clients)
        QVERIFY(c->started());
    // Every client must have received something before the file is sent, or a late one would miss
    // its beginning.
    QVERIFY2(warmUpUntil([&] {
                 for (auto &c : clients) {
                     if (c->out().isEmpty())
                         return false;
                 }
                 return true;
             }, 30000),
             (clients[0]->err() + clients[1]->err() + clients[4]->err()).constData());

    input.write(m_file);
    input.flush();
    m_chunked.send(m_file);
    // The result is not used here, since the loop below judges each whole output and reports its
    // size and error text.
    waitFor([&] {
        for (auto &c : clients) {
            if (!c->out().endsWith(m_file))
                return false;
        }
        return true;
    }, 20000);
    for (auto &c : clients) {
        const QByteArray got = c->out();
        QVERIFY2(isWarmUpThenFile(got, m_warm, m_file),
                 qPrintable(QStringLiteral("%1 bytes of %2, error: %3").arg(got.size()).arg(m_file.size())
                                .arg(QString::fromLocal8Bit(c->err()))));
    }
    clients.clear();

    // The raw data logs hold the stream only: no status line, header or
    // chunk-size line.
    for (const char *name : {"REL2", "RELC"}) {
        const QByteArray logged = filesTextNamed(m_dir, QLatin1String(name));
        QVERIFY2(isWarmUpThenFile(logged, m_warm, m_file), name);
    }
}

void TestRelays::refusedRelaysPublishNothing()
{
    QTcpSocket badInput;
    badInput.connectToHost(QHostAddress::LocalHost, m_badIn);
    QVERIFY(badInput.waitForConnected(5000));
    for (int i = 0; i < 10; ++i) {
        badInput.write(m_warm);
        QTest::qWait(200);
    }
    const QByteArray table = rev1Table(m_port);
    // Without this check an empty or failed reply would pass the two tests below, as nothing is
    // listed in it.
    QVERIFY2(table.startsWith("SOURCETABLE 200 OK"), table.constData());
    QVERIFY(!listed(table, "BADPW"));
    QVERIFY(!listed(table, "WRONGMNT"));
    QByteArray client = exchange(m_port, "GET /BADPW HTTP/1.0\r\nUser-Agent: NTRIP e2e\r\nAuthorization: Basic "
                                             + kRover.toLatin1().toBase64() + "\r\n\r\n", 3000);
    QVERIFY(!client.contains(m_warm));
}

void TestRelays::relayFromARestartedCasterOfThisKind()
{
    for (const char *name : {"veskNTRIP.ini", "NtripUserAccounts.ini"}) {
        m_upstream.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    {
        QSettings ini(m_upstream.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        ini.setValue(QStringLiteral("Misc/autoStartRemotes"), true);
        ini.setValue(QStringLiteral("Relay/0/mountPtDetail"), QStringLiteral(":[]@127.0.0.1:%1/MNT").arg(m_remote));
        ini.setValue(QStringLiteral("Relay/0/vanityName"), QStringLiteral("UPS"));
        ini.setValue(QStringLiteral("Relay/0/parsing"), false);
        ini.sync();
        QCOMPARE(ini.status(), QSettings::NoError);
    }
    m_upstream.setOwnProcessSpace(true);
    QTcpSocket input;
    input.connectToHost(QHostAddress::LocalHost, m_in);
    QVERIFY(input.waitForConnected(5000));
    // The remote stream flows all the time, as a base's would.
    QTimer feed;
    // The timer fires only while an event loop runs, as in qWait. It is declared after the socket
    // and so destroyed first, which keeps the callback from using a dead socket.
    QObject::connect(&feed, &QTimer::timeout, &input, [&] {
        input.write(m_warm);
        input.flush();
    });
    feed.start(200);
    // A rover of the relayed name gets the remote stream, each try with a
    // new connection (the old one ends with its source).
    auto delivers = [&](int ms) {
        QElapsedTimer t;
        t.start();
        // The limit is checked only between tries, and a try without data lasts about 4 seconds,
        // so the call can overrun by that much.
        while (t.elapsed() < ms) {
            Peer rover(QStringLiteral("curl"), {"-sS", "-N", "-m", "4", "-A", "NTRIP test", "-H", "Ntrip-Version: Ntrip/2.0", "-u", kRover,
                                                m_run.url(QStringLiteral("DOWN"))});
            rover.started();
            QElapsedTimer r;
            r.start();
            while (r.elapsed() < 4000 && !rover.out().contains(m_warm))
                QTest::qWait(200);
            if (rover.out().contains(m_warm))
                return true;
        }
        return false;
    };
    // The downstream program keeps running throughout. The first pass has DOWN find a caster that
    // was absent so far, the second has it recover after that caster was killed.
    for (int run = 1; run <= 2; ++run) {
        QElapsedTimer sinceStart;
        sinceStart.start();
        m_upstream.start(); // returns once its start-up minute is over
        QVERIFY(!QTest::currentTestFailed());
        // The 75 seconds count from before the start. If starting took 61 seconds, 14 remain; if
        // it took 80, the minimum of one second still allows one try.
        const bool ok = delivers(qMax(1000, int(75000 - sinceStart.elapsed())));
        if (!ok) {
            // Asking the upstream copy directly shows on which side of the DOWN relay the stream
            // stopped. The reply is printed as hex because a zero byte would cut the text short.
            const QByteArray direct = exchange(m_upstream.port(), "GET /UPS HTTP/1.0\r\nUser-Agent: NTRIP e2e\r\nAuthorization: Basic "
                                                   + kRover.toLatin1().toBase64() + "\r\n\r\n", 3000);
            QByteArray lines;
            for (const QByteArray &line : filesTextNamed(m_dir, QString()).split('\n'))
                if (line.contains(QByteArray::number(m_upstream.port())) || line.contains("DOWN"))
                    lines += line.left(300) + '\n';
            qWarning("upstream /UPS: %s\nupstream table: %s\ndownstream console:\n%s", direct.left(200).toHex().constData(),
                     rev1Table(m_upstream.port()).constData(), lines.right(6000).constData());
        }
        QVERIFY2(ok, qPrintable(QStringLiteral("run %1: no data %2 s after the upstream started")
                                    .arg(run).arg(sinceStart.elapsed() / 1000)));
        m_upstream.kill();
    }
}

void TestRelays::cleanupTestCase()
{
    // Still running only if the last test returned early, since a failed check there skips its
    // kill.
    if (m_upstream.process().state() != QProcess::NotRunning)
        m_upstream.kill();
    if (m_run.process().state() != QProcess::NotRunning)
        m_run.terminate();
    // The console names both refusals.
    const QByteArray console = filesTextNamed(m_dir, QString());
    // Both peers are stopped before the checks, because a failing QVERIFY would leave the
    // function. They are null if initTestCase failed before creating them.
    if (m_badCaster)
        m_badCaster->stop();
    if (m_remoteCaster)
        m_remoteCaster->stop();
    // The 401 answers BADPW. WRONGMNT gets a table instead, since an NTRIP caster answers an
    // unknown mount point with its source table.
    QVERIFY2(console.contains("Replied with: <pre>HTTP/1.0 401"), console.right(3000).constData());
    QVERIFY(console.contains("replied with a <b>Caster Table</b>"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRelays)
#include "tst_relays.moc"
