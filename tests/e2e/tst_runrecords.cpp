// The real program as an open and as a closed caster. Its tables show the
// access it grants (the STR and NET authentication fields, the browser page's
// closed-caster note). A run with a pushed stream and two rovers of one
// account leaves, after SIGTERM, the rovers' use in the accounts file and the
// run in the weekly connections log: the header, the stream's lines with the
// bytes that really went through, the counts and the closing lines.
#include "foundation/timetexts.h"
#include "support/casterrun.h"

#include <QSettings>

#include <cstdlib>

namespace {

const QByteArray kRoverRequest = "GET /MP1 HTTP/1.0\r\nUser-Agent: NTRIP e2e\r\nAuthorization: Basic "
    + QByteArray("rover:rpass").toBase64() + "\r\n\r\n";

// The fields of the first line of the text that starts with `prefix`.
QList<QByteArray> fieldsOf(const QByteArray &text, const QByteArray &prefix)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(prefix))
            return line.trimmed().split(';');
    }
    return {};
}

// What a browser gets for the caster's root.
QByteArray browserPage(quint16 port)
{
    return exchange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0\r\n\r\n");
}

// A raw NTRIP connection that stays open: a pushing server or a rover.
class Link
{
public:
    // Sends the request; true once the reply starts with `reply`.
    bool open(quint16 port, const QByteArray &request, const QByteArray &reply)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(5000))
            return false;
        m_socket.write(request);
        waitFor([&] { return received().size() >= reply.size(); }, 10000);
        m_headerSize = reply.size();
        return m_got.startsWith(reply);
    }
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_sent += bytes.size();
    }
    qint64 sent() const { return m_sent; }
    // The stream bytes after the reply line.
    QByteArray data() { return received().mid(m_headerSize); }
    // Everything the caster sent, the reply line included.
    QByteArray received()
    {
        m_got += m_socket.readAll();
        return m_got;
    }
    bool closedByPeer()
    {
        received();
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }
    void close()
    {
        received();
        m_socket.disconnectFromHost();
    }

private:
    QTcpSocket m_socket;
    QByteArray m_got;
    int m_headerSize = 0;
    qint64 m_sent = 0;
};

} // namespace

class TestRunRecords : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void openCasterRun();
    void closedCasterTables();

private:
    void startCaster(CasterRun &run, bool anonymousAllowed);
    // The authentication mark of the empty table's line and of the NET line,
    // and the browser page's note, as the access `mark` ("N" or "B") says.
    void checkAccessMarks(quint16 port, const QByteArray &mark);

    QByteArray m_warm;
    QByteArray m_file;
};

void TestRunRecords::initTestCase()
{
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    QVERIFY(rtcm && init_rtcm(rtcm));
    // The warm-up frame belongs to a station that the file never names.
    m_warm = stationFrame(rtcm, 1005, 4095, 0.0);
    for (int k = 0; m_file.size() < 10240; ++k)
        m_file += stationFrame(rtcm, k % 3 ? 1005 : 1006, k % 4000, k * 0.001);
    free_rtcm(rtcm);
    std::free(rtcm);
    QVERIFY(!m_warm.isEmpty());
    QVERIFY(!m_file.startsWith(m_warm));
}

void TestRunRecords::startCaster(CasterRun &run, bool anonymousAllowed)
{
    run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    // Caster 1 on the port, push-in on; MP1 reserved (password pw1); the
    // account rover:rpass with no use yet.
    for (const char *name : {"veskNTRIP.ini", "reservations", "NtripUserAccounts.ini"}) {
        run.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    {
        QSettings s(run.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        s.setValue(QStringLiteral("Misc/anonymousUser"), anonymousAllowed);
    }
    run.start();
}

void TestRunRecords::checkAccessMarks(quint16 port, const QByteArray &mark)
{
    const QByteArray table = rev1Table(port);
    const QList<QByteArray> empty = fieldsOf(table, "STR;NONE;");
    const QList<QByteArray> net = fieldsOf(table, "NET;");
    QVERIFY2(empty.size() > 15 && net.size() > 3, table.constData());
    QCOMPARE(empty.at(15), mark);
    QCOMPARE(net.at(3), mark);

    const QByteArray page = browserPage(port);
    QVERIFY2(page.contains("<html>"), page.constData());
    QCOMPARE(page.contains("This is a CLOSED NTRIP Caster"), mark == "B");
}

void TestRunRecords::openCasterRun()
{
    CasterRun run;
    startCaster(run, true);
    QVERIFY(!QTest::currentTestFailed());
    const quint16 port = run.port();
    checkAccessMarks(port, "N");
    QVERIFY(!QTest::currentTestFailed());

    Link source;
    QVERIFY(source.open(port, "SOURCE pw1 /MP1\r\nSource-Agent: NTRIP e2e\r\nSTR: \r\n\r\n", "ICY 200 OK\r\n"));
    auto warmUpUntil = [&](const std::function<bool()> &done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 20000) {
            source.send(m_warm);
            QTest::qWait(200);
        }
        return done();
    };
    QByteArray table;
    QVERIFY(warmUpUntil([&] {
        table = rev1Table(port);
        return listed(table, "MP1");
    }));
    const QList<QByteArray> entry = fieldsOf(table, "STR;MP1;");
    QVERIFY2(entry.size() > 15, table.constData());
    QCOMPARE(entry.at(15), QByteArray("N"));
    QCOMPARE(fieldsOf(rev2Table(port), "STR;MP1;").value(15), QByteArray("N"));

    // Two rovers of the account take the stream; one leaves before the
    // caster is stopped, the other is still connected then.
    Link leaving, staying;
    QVERIFY(leaving.open(port, kRoverRequest, "ICY 200 OK\r\n"));
    QVERIFY(staying.open(port, kRoverRequest, "ICY 200 OK\r\n"));
    QVERIFY(warmUpUntil([&] { return !leaving.data().isEmpty() && !staying.data().isEmpty(); }));
    source.send(m_file);
    QVERIFY(waitFor([&] { return leaving.data().endsWith(m_file) && staying.data().endsWith(m_file); }, 15000));
    const qint64 leavingData = leaving.data().size();
    const qint64 leavingAll = leaving.received().size();
    leaving.close();
    // The caster meets the rover's end before these bytes, and they reach
    // the other rover before the caster is stopped.
    source.send(m_file);
    QVERIFY(waitFor([&] { return staying.data().endsWith(m_file + m_file); }, 15000));

    run.terminate();
    QVERIFY(!QTest::currentTestFailed());
    // What the staying rover had not read yet is still in its socket.
    QVERIFY(waitFor([&] { return staying.closedByPeer(); }, 10000));
    const qint64 pushed = source.sent();
    const qint64 delivered = leavingData + staying.data().size();

    // Both rovers' use reached the accounts file.
    QSettings accounts(run.dataDir() + QStringLiteral("/NtripUserAccounts.ini"), QSettings::IniFormat);
    accounts.setIniCodec("UTF-8");
    QCOMPARE(accounts.status(), QSettings::NoError);
    accounts.beginGroup(QStringLiteral("UA001001"));
    QCOMPARE(accounts.value(QStringLiteral("name")).toString(), QStringLiteral("rover"));
    QCOMPARE(accounts.value(QStringLiteral("connectionsLifetime")).toLongLong(), 2);
    // The account counts every byte its connections were sent.
    QCOMPARE(accounts.value(QStringLiteral("bytesOut")).toLongLong(), leavingAll + staying.received().size());
    QCOMPARE(accounts.value(QStringLiteral("lastMountPt")).toString(), QStringLiteral("MP1"));
    accounts.endGroup();

    const QByteArray log = weeklyLogText(run.dataDir());
    QVERIFY2(log.startsWith("###\r\n### VESK, Vesk NTRIP Connections Log \r\n"), log.left(400).constData());
    QVERIFY(log.contains("# The Format for caster streams:\r\n"));
    const int started = log.indexOf("## VESK: Started, [Ver ");
    QVERIFY(started > 0);
    QVERIFY(log.indexOf("## Start number ") > started);

    // The stream's last line carries every byte it read and sent.
    QByteArray last;
    for (const QByteArray &line : log.split('\n')) {
        if (line.contains("/MP1, ") && line.trimmed().endsWith(",Disconnected"))
            last = line.trimmed();
    }
    const QList<QByteArray> f = last.split(',');
    QVERIFY2(f.size() == 10, log.constData());
    QCOMPARE(f.at(2).trimmed(), QByteArray("0"));
    QCOMPARE(f.at(5).toLongLong(), pushed);
    QCOMPARE(f.at(6).toLongLong(), delivered);

    QVERIFY(log.contains("#\r\n# C:Counts,"));
    // The caster's summary counts the stream although it has ended by then:
    // what went out, from what came in.
    const QByteArray served = QStringLiteral("clients, %1, of data from, %2, of input data")
                                  .arg(bytesText(quint64(delivered)), bytesText(quint64(pushed)))
                                  .toLatin1();
    QVERIFY2(log.contains(served), log.constData());
    const int down = log.indexOf("# VESK: Shutting Down, [Ver ");
    const int listener = log.indexOf("Caster: Disconnected, [");
    const int ended = log.indexOf("# VESK: Ended, [Ver ");
    QVERIFY(started < down && down < listener && listener < ended);
    QVERIFY(log.indexOf("### File closed.\r\n") > ended);
}

void TestRunRecords::closedCasterTables()
{
    CasterRun run;
    startCaster(run, false);
    QVERIFY(!QTest::currentTestFailed());
    checkAccessMarks(run.port(), "B");
    QVERIFY(!QTest::currentTestFailed());
    run.terminate();
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRunRecords)
#include "tst_runrecords.moc"
