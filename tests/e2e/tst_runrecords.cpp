// The real program as an open and as a closed caster. Its tables show the
// access it grants (the STR and NET authentication fields, the browser page's
// closed-caster note). A run with a pushed stream and two rovers of one
// account leaves, after SIGTERM, the rovers' use in the accounts file and the
// run in the weekly connections log: the header, the stream's lines with the
// bytes that really went through, the counts and the closing lines.
#include "foundation/timetexts.h"
#include "support/casterrun.h"

#include <QSettings>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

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
    void manyRoversStopWithExactSums();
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

void TestRunRecords::manyRoversStopWithExactSums()
{
    CasterRun run;
    run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    for (const char *name : {"veskNTRIP.ini", "reservations", "NtripUserAccounts.ini"}) {
        run.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    // More rovers on the stream than the event loop serves itself, so the
    // writer threads send it (two of them, whatever the machine's cores).
    const int roverCount = 80;
    {
        QSettings s(run.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Misc/anonymousUser"), false);
        s.setValue(QStringLiteral("Misc/fanOutWriters"), 2);
        QSettings a(run.dataDir() + QStringLiteral("/NtripUserAccounts.ini"), QSettings::IniFormat);
        a.setValue(QStringLiteral("UA001001/connectionLimit"), roverCount);
    }
    run.start();
    QVERIFY(!QTest::currentTestFailed());
    const quint16 port = run.port();

    Link source;
    QVERIFY(source.open(port, "SOURCE pw1 /MP1\r\nSource-Agent: NTRIP e2e\r\nSTR: \r\n\r\n", "ICY 200 OK\r\n"));
    const auto warmUpUntil = [&](const std::function<bool()> &done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 30000) {
            source.send(m_warm);
            QTest::qWait(200);
        }
        return done();
    };
    QVERIFY(warmUpUntil([&] { return listed(rev1Table(port), "MP1"); }));

    // A push with the rover account's credentials, refused: MP1 is another's.
    const QByteArray refused = exchange(port, "POST /MP1 HTTP/1.1\r\nHost: 127.0.0.1\r\nNtrip-Version: Ntrip/2.0\r\n"
                                              "User-Agent: NTRIP e2e\r\nAuthorization: Basic "
                                                  + QByteArray("rover:rpass").toBase64() + "\r\n\r\n");
    QVERIFY2(!refused.contains(" 200 OK"), refused.constData());

    std::vector<std::unique_ptr<Link>> rovers;
    for (int i = 0; i < roverCount; ++i) {
        rovers.push_back(std::make_unique<Link>());
        QVERIFY2(rovers.back()->open(port, kRoverRequest, "ICY 200 OK\r\n"), qPrintable(QString::number(i)));
    }
    const auto allHave = [&](const std::function<bool(Link &)> &has) {
        return std::all_of(rovers.begin(), rovers.end(), [&](const std::unique_ptr<Link> &r) { return has(*r); });
    };
    QVERIFY(warmUpUntil([&] { return allHave([](Link &r) { return !r.data().isEmpty(); }); }));
    source.send(m_file);
    QVERIFY(waitFor([&] { return allHave([&](Link &r) { return r.data().endsWith(m_file); }); }, 30000));

    // Stopped at once, while what the writers sent last may not yet be counted.
    run.terminate();
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(waitFor([&] { return allHave([](Link &r) { return r.closedByPeer(); }); }, 15000));
    qint64 received = 0;
    for (const std::unique_ptr<Link> &r : rovers)
        received += r->received().size();

    QSettings accounts(run.dataDir() + QStringLiteral("/NtripUserAccounts.ini"), QSettings::IniFormat);
    QCOMPARE(accounts.status(), QSettings::NoError);
    QCOMPARE(accounts.value(QStringLiteral("UA001001/connectionsLifetime")).toLongLong(), qint64(roverCount));
    const qint64 booked = accounts.value(QStringLiteral("UA001001/bytesOut")).toLongLong();

    // The account's end records: one per rover, each after its start record,
    // none for the refused push; their bytes out add up to the account's.
    int starts = 0, ends = 0;
    qint64 recorded = 0;
    for (const QByteArray &line : weeklyLogText(run.dataDir()).split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (!line.startsWith("# C:") || f.size() < 8 || !f.at(1).startsWith("rover - "))
            continue;
        if (f.at(2) == "Connecting")
            ++starts;
        if (f.at(2) == "Disconnected") {
            ++ends;
            recorded += f.at(7).split('/').value(0).toLongLong();
        }
    }
    QCOMPARE(starts, roverCount);
    QCOMPARE(ends, roverCount);
    QCOMPARE(recorded, booked);
    QCOMPARE(booked, received);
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
