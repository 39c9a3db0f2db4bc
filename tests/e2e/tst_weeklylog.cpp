// The weekly connections log and the console through the real program: a
// PUSH-In base (str2str), a raw TCP source and a relay whose upstream (a TCP
// server of this test) goes away all end during the run, and the log read
// back after a normal shut-down tells each end: the raw source's end line and
// console line, the push-in's last client record, the relay's end after its
// upstream died, one "Set Up" per relay slot, closing totals that
// equal what the stream lines add up to, and the header with the real
// listening address. A second start of the same data folder is no new
// install. Every wait is bounded.
#include "support/casterrun.h"

#include "foundation/datafilelist.h"
#include "foundation/timelogfile.h"
#include "foundation/timetexts.h"
#include "ui/logviewerdata.h"

#include <QDirIterator>
#include <QHash>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// One connection event line of a stream: "<source>, <slot>, state,date,time,
// read,sent,retries,#current/all,comment".
struct StreamLine
{
    QString stream; // the source text and the slot, which name the stream
    bool connected = false;
    quint64 read = 0;
    quint64 sent = 0;
    QString comment;
};

QVector<StreamLine> streamLines(const QByteArray &log)
{
    static const QRegularExpression re(QStringLiteral(
        "^(.*, \\S+), ([01]),\\d{4}-\\d\\d-\\d\\d,[\\d:.]+,(\\d+),(\\d+),-?\\d+,#\\d+/\\d+,(.*)$"));
    QVector<StreamLine> out;
    for (const QByteArray &raw : log.split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QRegularExpressionMatch m = re.match(line);
        if (!m.hasMatch())
            continue;
        StreamLine s;
        s.stream = m.captured(1);
        s.connected = m.captured(2) == QLatin1String("1");
        s.read = m.captured(3).toULongLong();
        s.sent = m.captured(4).toULongLong();
        s.comment = m.captured(5);
        out.append(s);
    }
    return out;
}

QVector<StreamLine> linesOf(const QVector<StreamLine> &all, const QString &name)
{
    QVector<StreamLine> out;
    for (const StreamLine &s : all) {
        if (s.stream.contains(name))
            out.append(s);
    }
    return out;
}

// What the stream lines add up to: each stream's counts grow until a reset,
// so every session adds the last counts it reached.
void lineTotals(const QVector<StreamLine> &all, quint64 *in, quint64 *out)
{
    QHash<QString, StreamLine> last;
    *in = *out = 0;
    for (const StreamLine &s : all) {
        auto it = last.find(s.stream);
        if (it != last.end() && (s.read < it->read || s.sent < it->sent)) {
            *in += it->read;
            *out += it->sent;
        }
        last[s.stream] = s;
    }
    for (const StreamLine &s : qAsConst(last)) {
        *in += s.read;
        *out += s.sent;
    }
}

// The "# C:" client records of the connections of one mount point.
QStringList clientRecords(const QByteArray &log, const QString &mountPt)
{
    QStringList out;
    for (const QByteArray &raw : log.split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith(QLatin1String("# C:")) && !line.startsWith(QLatin1String("# C:Counts"))
            && line.section(QLatin1Char(','), 5, 5) == mountPt)
            out << line;
    }
    return out;
}

// A remote NTRIP caster that answers every request with "ICY 200 OK" and
// sends what the test gives it, until the test ends it.
class Upstream : public QTcpServer
{
public:
    QList<QPointer<QTcpSocket>> peers;
    void send(const QByteArray &bytes)
    {
        for (const QPointer<QTcpSocket> &p : qAsConst(peers)) {
            if (p && p->property("answered").toBool()) {
                p->write(bytes);
                p->flush();
            }
        }
    }
    // The upstream dies: its connections close and it stops listening.
    void die()
    {
        close();
        for (const QPointer<QTcpSocket> &p : qAsConst(peers)) {
            if (p)
                p->abort();
        }
    }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QTcpSocket(this);
        s->setSocketDescriptor(fd);
        peers << s;
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            s->setProperty("request", s->property("request").toByteArray() + s->readAll());
            if (!s->property("answered").toBool() && s->property("request").toByteArray().contains("\r\n\r\n")) {
                s->setProperty("answered", true);
                s->write("ICY 200 OK\r\n");
            }
        });
    }
};

} // namespace

class TestWeeklyLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyEndIsTold();
    void aSecondStartIsNoNewInstall();
    void aStopTellsTheBaseAndRoverItFinds();
    void whatAClientSendsIsData();

private:
    CasterRun m_run;
    quint16 m_raw = 0;
    QByteArray m_warm, m_file;
    Upstream m_upstream;
    // Keeps the relay fed while the program starts, so it never starves.
    QTimer m_feed;
};

void TestWeeklyLog::initTestCase()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("str2str")).isEmpty());
    stationStream(&m_warm, &m_file);
    QVERIFY(!QTest::currentTestFailed());
    m_run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    for (const char *name : {"veskNTRIP.ini", "NtripUserAccounts.ini", "reservations"}) {
        m_run.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    QVERIFY(m_upstream.listen(QHostAddress::LocalHost, 0));
    connect(&m_feed, &QTimer::timeout, this, [this] { m_upstream.send(m_warm); });
    m_feed.start(200);
    m_raw = freePort();
    QVERIFY(m_raw);

    QSettings ini(m_run.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.setValue(QStringLiteral("Misc/autoStartRemotes"), true);
    ini.setValue(QStringLiteral("Misc/autoSaveConsole"), true);
    ini.setValue(QStringLiteral("Relay/0/mountPtDetail"), QStringLiteral(":[]@127.0.0.1:%1/UP").arg(m_upstream.serverPort()));
    ini.setValue(QStringLiteral("Relay/0/vanityName"), QStringLiteral("RELAY1"));
    ini.setValue(QStringLiteral("Relay/0/parsing"), false);
    ini.setValue(QStringLiteral("RawTcp/0/name"), QStringLiteral("RAW1"));
    ini.setValue(QStringLiteral("RawTcp/0/port"), m_raw);
    ini.setValue(QStringLiteral("RawTcp/0/parsing"), false);
    ini.setValue(QStringLiteral("RawTcp/0/started"), true);
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
    m_run.start();
}

void TestWeeklyLog::everyEndIsTold()
{
    const quint16 port = m_run.port();
    Peer base(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:pw1@127.0.0.1:%1/MP1").arg(port)});
    QVERIFY(base.started());
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, m_raw);
    QVERIFY(raw.waitForConnected(5000));
    auto warmUpUntil = [&](const std::function<bool()> &done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            base.write(m_warm);
            raw.write(m_warm);
            raw.flush();
            m_upstream.send(m_warm);
            QTest::qWait(200);
        }
        return done();
    };
    QVERIFY2(warmUpUntil([&] {
                 const QByteArray table = rev1Table(port);
                 return listed(table, "MP1") && listed(table, "RAW1") && listed(table, "RELAY1");
             }, 90000),
             (rev1Table(port) + base.err()).constData());

    // A rover on each, so the streams send as well as read.
    std::vector<std::unique_ptr<Peer>> rovers;
    for (const char *name : {"MP1", "RAW1", "RELAY1"})
        rovers.emplace_back(new Peer(QStringLiteral("str2str"),
                                     {"-in", QStringLiteral("ntrip://%1@127.0.0.1:%2/%3").arg(kRover).arg(port).arg(name)}));
    for (auto &r : rovers)
        QVERIFY(r->started());
    QVERIFY(warmUpUntil([&] {
        for (auto &r : rovers) {
            if (!r->out().endsWith(m_warm))
                return false;
        }
        return true;
    }, 30000));
    m_feed.stop();
    base.write(m_file);
    raw.write(m_file);
    raw.flush();
    m_upstream.send(m_file);
    QVERIFY(waitFor([&] {
        for (auto &r : rovers) {
            if (!r->out().endsWith(m_file))
                return false;
        }
        return true;
    }, 20000));
    rovers.clear();

    // All three sources end: the base stops, the raw source closes, the
    // relay's upstream dies (the relay keeps retrying a closed port).
    base.stop();
    raw.disconnectFromHost();
    QVERIFY(raw.state() == QAbstractSocket::UnconnectedState || raw.waitForDisconnected(5000));
    m_upstream.die();
    QVERIFY2(waitFor([&] {
                 const QByteArray table = rev1Table(port);
                 return !listed(table, "MP1") && !listed(table, "RAW1") && !listed(table, "RELAY1");
             }, 60000),
             rev1Table(port).constData());
    m_run.terminate();
    QVERIFY(!QTest::currentTestFailed());

    const QByteArray log = weeklyLogText(m_run.dataDir());
    const QVector<StreamLine> lines = streamLines(log);

    // The raw source's end: its line and a console line.
    const QVector<StreamLine> rawLines = linesOf(lines, QStringLiteral("RAW1"));
    QVERIFY2(std::any_of(rawLines.cbegin(), rawLines.cend(), [&](const StreamLine &s) {
                 return !s.connected && s.comment.startsWith(QLatin1String("Disconnected; after"))
                     && s.read >= quint64(m_file.size());
             }),
             log.constData());
    QVERIFY2(consoleFileText(m_run.dataDir()).contains("closed its connection"), "no console line of the raw end");

    // The base's own client record ends as it did.
    const QStringList records = clientRecords(log, QStringLiteral("MP1"));
    QStringList pushRecords = records.filter(QStringLiteral(",Push_In - "));
    QVERIFY2(!pushRecords.isEmpty(), qPrintable(records.join('\n')));
    QCOMPARE(pushRecords.last().section(QLatin1Char(','), 2, 2), QStringLiteral("Disconnected"));
    const QVector<StreamLine> pushLines = linesOf(lines, QStringLiteral("MP1"));
    QVERIFY(std::any_of(pushLines.cbegin(), pushLines.cend(), [&](const StreamLine &s) {
        return s.comment == QLatin1String("Disconnected") && s.read >= quint64(m_file.size());
    }));

    // The relay: set up once, its upstream's end told, and its last line is
    // its end at the shut-down, not a periodic note.
    const QVector<StreamLine> relayLines = linesOf(lines, QStringLiteral("RELAY1"));
    QVERIFY2(!relayLines.isEmpty(), log.constData());
    // Its first line says it is set up; nothing claims a connection before
    // its remote caster sent data.
    QCOMPARE(std::count_if(relayLines.cbegin(), relayLines.cend(),
                           [](const StreamLine &s) { return s.comment == QLatin1String("Set Up"); }),
             1L);
    QCOMPARE(relayLines.first().comment, QStringLiteral("Set Up"));
    QVERIFY(!relayLines.first().connected);
    QVERIFY(std::none_of(relayLines.cbegin(), relayLines.cend(),
                         [](const StreamLine &s) { return s.comment == QLatin1String("Established"); }));
    QVERIFY(std::any_of(relayLines.cbegin(), relayLines.cend(), [&](const StreamLine &s) {
        return s.comment.startsWith(QLatin1String("Disconnected")) && s.read >= quint64(m_file.size());
    }));
    // "Disabled", then "Forced Disconnect - no data obtained." when its last
    // attempt got nothing.
    const int disabled = relayLines.size() - 1
        - int(std::find_if(relayLines.crbegin(), relayLines.crend(),
                           [](const StreamLine &s) { return s.comment == QLatin1String("Disabled"); })
              - relayLines.crbegin());
    QVERIFY2(disabled >= 0, log.constData());
    for (int i = disabled; i < relayLines.size(); ++i)
        QVERIFY2(!relayLines.at(i).connected && !relayLines.at(i).comment.startsWith(QLatin1String("Periodic")),
                 qPrintable(relayLines.at(i).comment));

    // The closing totals are what the stream lines add up to.
    quint64 in = 0, out = 0;
    lineTotals(lines, &in, &out);
    QVERIFY(in >= 3 * quint64(m_file.size()));
    QVERIFY(out >= 3 * quint64(m_file.size()));
    const int served = log.indexOf(" Caster: Served, ");
    QVERIFY2(served >= 0, log.right(3000).constData());
    const int at = log.lastIndexOf('\n', served) + 1;
    const QString totals = QString::fromLatin1(log.mid(at, log.indexOf('\n', at) - at)).trimmed();
    QCOMPARE(totals.section(QLatin1Char(','), 3, 3).trimmed(), bytesText(out));
    QCOMPARE(totals.section(QLatin1Char(','), 5, 5).trimmed(), bytesText(in));

    // The header names the address the caster listens at.
    const QString listens = QStringLiteral("127.0.0.1:%1").arg(port);
    QVERIFY2(log.contains(QStringLiteral("### Local IP: %1 ").arg(listens).toLatin1()), log.left(1200).constData());
    QVERIFY2(log.contains(QStringLiteral("Public IP: %1 ").arg(listens).toLatin1()), log.left(1200).constData());
    QCOMPARE(log.count("### New User/Install is detected."), 1);
}

void TestWeeklyLog::aSecondStartIsNoNewInstall()
{
    // The week's log is listed as complete when the program stops; written
    // again after the next start, it leaves the list until that run stops.
    const QString logs = m_run.dataDir() + QStringLiteral("/data/VESKlogs");
    const QStringList before = QDir(logs).entryList({QStringLiteral("WklyConnections_*.csv")}, QDir::Files, QDir::Name);
    QVERIFY(!before.isEmpty());
    auto listedState = [&](const QString &leaf) {
        DataFileList list(DataFileList::listFileIn(m_run.dataDir() + QStringLiteral("/data/")), nullptr, QString(),
                          QString(), false);
        const QMap<QString, int> entries = list.entries();
        for (auto i = entries.cbegin(); i != entries.cend(); ++i) {
            if (i.key().endsWith(QLatin1Char('/') + leaf))
                return i.value();
        }
        return -1;
    };
    QCOMPARE(listedState(before.last()), int(TimeLogFile::eCompleted));
    m_run.start();
    QVERIFY(!QTest::currentTestFailed());
    // (Unless a new week began meanwhile: then the old file stays complete.)
    if (QDir(logs).entryList({QStringLiteral("WklyConnections_*.csv")}, QDir::Files).size() == before.size())
        QCOMPARE(listedState(before.last()), -1);
    m_run.terminate();
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(listedState(before.last()), int(TimeLogFile::eCompleted));
    const QByteArray log = weeklyLogText(m_run.dataDir());
    QCOMPARE(log.count("## VESK: Started,"), 2);
    QCOMPARE(log.count("### New User/Install is detected."), 1);
}

// A base and a rover still connected when SIGTERM comes: the rover's
// record from its acceptance and its end, and the base's end as the push-in
// it was, with what it delivered.
void TestWeeklyLog::aStopTellsTheBaseAndRoverItFinds()
{
    m_run.start();
    QVERIFY(!QTest::currentTestFailed());
    const quint16 port = m_run.port();
    Peer base(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:pw1@127.0.0.1:%1/MP1").arg(port)});
    QVERIFY(base.started());
    QVERIFY(pushUntilListed(base, port, "MP1", m_warm, 60000));
    Peer rover(QStringLiteral("str2str"), {"-in", QStringLiteral("ntrip://%1@127.0.0.1:%2/MP1").arg(kRover).arg(port)});
    QVERIFY(rover.started());
    QVERIFY(waitFor([&] {
        base.write(m_warm);
        return rover.out().contains(m_warm);
    }, 30000));
    base.write(m_file);
    QVERIFY(waitFor([&] { return rover.out().endsWith(m_file); }, 20000));
    m_run.terminate();
    QVERIFY(!QTest::currentTestFailed());
    rover.stop();
    base.stop();

    QByteArray log = weeklyLogText(m_run.dataDir());
    log = log.mid(log.lastIndexOf("## VESK: Started,"));
    const QStringList records = clientRecords(log, QStringLiteral("MP1"));
    const QStringList roverRecords = records.filter(QStringLiteral(",rover - "));
    QVERIFY2(roverRecords.size() >= 2, qPrintable(records.join('\n')));
    QCOMPARE(roverRecords.first().section(QLatin1Char(','), 2, 2), QStringLiteral("Connecting"));
    QCOMPARE(roverRecords.last().section(QLatin1Char(','), 2, 2), QStringLiteral("Disconnected"));
    const QStringList baseRecords = records.filter(QStringLiteral(",Push_In - "));
    QVERIFY2(!baseRecords.isEmpty(), qPrintable(records.join('\n')));
    QVERIFY2(records.filter(QStringLiteral(",Anonymous - ")).isEmpty(), qPrintable(records.join('\n')));
    // The base's end names the bytes it delivered.
    const int removed = log.indexOf("Removed PUSH-In stream MP1 ");
    QVERIFY2(removed >= 0, log.right(3000).constData());
    const QByteArray line = log.mid(removed, log.indexOf('\n', removed) - removed);
    QVERIFY2(line.contains(" Read ") && !line.contains("NoPostOkData"), line.constData());
}

// Whatever shape a client's request takes (names and values the caster
// decodes from "%XX", "%1" in the path or the agent, commas and line ends
// written as text, a password in the address, a SOURCE in lower case or
// after a blank, a bare carriage return, separators, "=", ':' and '@'
// percent-encoded, a secret pair anywhere in the agent, a SOURCE password
// of several words without a mount point, a pair after '#', a quoted value,
// an agent's "user:password@"), no secret it sent reaches a file of
// the data folder, in clear, percent-encoded or in base64, and its record
// keeps its fields as the event viewer reads them.
void TestWeeklyLog::whatAClientSendsIsData()
{
    m_run.start();
    QVERIFY(!QTest::currentTestFailed());
    const QByteArray login = "ro%1ver:Sec1Basic";
    const QByteArray basic = "Authorization: Basic " + login.toBase64() + "\r\n";
    struct Shape
    {
        QString from;
        QByteArray request;
        QString detail; // the agent as the record gives it, or empty
        quint16 port = 0;
        QByteArray reply;
    };
    QVector<Shape> shapes = {
        {"127.0.0.41", "GET /MP1?t%6B=Sec2Tk HTTP/1.1\r\nUser-Agent: NTRIP agent%1x\r\n" + basic + "\r\n", "agent%1x"},
        {"127.0.0.42",
         "GET /NOPE?%70w=Sec3Pw&k%65y=Sec4Key&pass+word=Sec5Pw HTTP/1.1\r\nUser-Agent: NTRIP %2,%3\r\n"
         "Cookie: sid=Sec6Cookie\r\n\r\n",
         "%2;%3"},
        {"127.0.0.43", "GET /NO%2C1,2?tk=Sec7Tk,a;b HTTP/1.1\r\nUser-Agent: NTRIP x\\r\\n# C:%1\r\n\r\n", "x\\r\\n# C:%1"},
        {"127.0.0.44", "GET http://rover:Sec8Addr@h/MP1 HTTP/1.1\r\nUser-Agent: NTRIP y\r\n\r\n", QString()},
        {"127.0.0.45", "source Sec9Src /MP9\r\nSource-Agent: NTRIP z\r\n\r\n", QString()},
        {"127.0.0.46", " SOURCE Sec10Src /MP9\r\nSource-Agent: NTRIP z\r\n\r\n", QString()},
        {"127.0.0.47", "GET /MP1?pw=Sec11Pw HTTP/1.1\r\nUser-Agent: NTRIP a\rb\r\n\r\n", QString()},
        // A name encoded twice or after an encoded separator, an encoded
        // "=", ':' or '@', and pairs an agent carries wherever they stand.
        {"127.0.0.48", "GET /GMSD7?t%256B=Sec12Tk HTTP/1.1\r\nUser-Agent: NTRIP a,pw=Sec13Pw,b\r\n\r\n", QString()},
        {"127.0.0.49", "GET /GMSD7?%2Btk=Sec14Tk HTTP/1.1\r\nUser-Agent: NTRIP x pw=Sec15Pw\r\n\r\n", "x pw=****"},
        {"127.0.0.50", "GET /GMSD7?Tk%3DSec16Tk HTTP/1.1\r\nUser-Agent: NTRIP x token=Sec17Tk\r\n\r\n", "x token=****"},
        {"127.0.0.51", "GET /GMSD7?a=b%26pw=Sec18Pw HTTP/1.1\r\nUser-Agent: NTRIP c\r\n\r\n", QString()},
        {"127.0.0.52", "GET /GMSD7%3Fpw%3DSec19Pw HTTP/1.1\r\nUser-Agent: NTRIP c\r\n\r\n", QString()},
        {"127.0.0.53", "GET /rover1%3ASec20Pw%40GMSD7 HTTP/1.1\r\nUser-Agent: NTRIP c\r\n\r\n", QString()},
        {"127.0.0.54", "SOURCE Sec21a Sec21b Sec21c\r\nSource-Agent: NTRIP z\r\n\r\n", QString()},
        // Pairs after a '#', a quoted value with a blank, an address's
        // password in an agent.
        {"127.0.0.55", "GET /GMSD7#pw=Sec22Pw HTTP/1.1\r\nUser-Agent: NTRIP x pw=\"Sec23a Sec23b\" y\r\n\r\n",
         "x pw=**** y"},
        {"127.0.0.56", "GET /GMSD7 HTTP/1.1\r\nUser-Agent: NTRIP x rover1:Sec24Pw@host\r\n\r\n", "x rover1:****@host"},
    };
    for (Shape &shape : shapes) {
        QTcpSocket s;
        QVERIFY(s.bind(QHostAddress(shape.from)));
        s.connectToHost(QHostAddress::LocalHost, m_run.port());
        QVERIFY(s.waitForConnected(5000));
        shape.port = s.localPort();
        s.write(shape.request);
        // Every shape is refused: the caster answers and closes.
        QElapsedTimer t;
        t.start();
        while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 10000) {
            s.waitForReadyRead(100);
            shape.reply += s.readAll();
        }
        shape.reply += s.readAll();
        QVERIFY2(s.state() != QAbstractSocket::ConnectedState && !shape.reply.isEmpty(), qPrintable(shape.from));
    }
    m_run.terminate();
    QVERIFY(!QTest::currentTestFailed());

    for (const QByteArray &secret : {QByteArray("Sec1Basic"), login.toBase64(), QByteArray("Sec2Tk"), QByteArray("Sec3Pw"),
                                     QByteArray("Sec4Key"), QByteArray("Sec5Pw"), QByteArray("Sec6Cookie"),
                                     QByteArray("Sec7Tk"), QByteArray("Sec8Addr"), QByteArray("Sec9Src"),
                                     QByteArray("Sec10Src"), QByteArray("Sec11Pw"), QByteArray("Sec12Tk"),
                                     QByteArray("Sec13Pw"), QByteArray("Sec14Tk"), QByteArray("Sec15Pw"),
                                     QByteArray("Sec16Tk"), QByteArray("Sec17Tk"), QByteArray("Sec18Pw"),
                                     QByteArray("Sec19Pw"), QByteArray("Sec20Pw"), QByteArray("Sec21"),
                                     QByteArray("Sec22Pw"), QByteArray("Sec23"), QByteArray("Sec24Pw")})
        QVERIFY2(!allFiles(m_run.dataDir()).contains(secret), whereIs(m_run.dataDir(), secret).constData());
    // The console names the user as sent, and fills no field with another.
    const QByteArray console = consoleFileText(m_run.dataDir());
    QVERIFY2(console.contains("<b>'ro%1ver' #"), console.right(3000).constData());

    // Each client's last record, as the event viewer reads it: its address,
    // port and byte counts, the agent it sent.
    LogLoadOptions options;
    options.mode = LogLoadOptions::Events;
    options.skipAnonymous = false;
    LogLoadResult result;
    QDirIterator it(m_run.dataDir(), {QStringLiteral("WklyConnections*")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        QVERIFY(LogViewerData::loadFile(it.next(), options, result));
    for (const Shape &shape : shapes) {
        const QString padded = QStringLiteral("127.000.000.0") + shape.from.section(QLatin1Char('.'), 3);
        const UserConnection *last = nullptr;
        for (const UserConnections &user : qAsConst(result.users)) {
            for (const UserConnection &c : user.records) {
                if (c.ip == padded && c.port == shape.port)
                    last = &c;
            }
        }
        QVERIFY2(last, qPrintable(shape.from + QLatin1Char(' ') + QString::fromLatin1(weeklyLogText(m_run.dataDir()).right(3000))));
        QCOMPARE(last->bytesIn, qint64(shape.request.size()));
        QCOMPARE(last->bytesOut, qint64(shape.reply.size()));
        QVERIFY2(last->state == QLatin1String("TableReturned") || last->state == QLatin1String("Disconnected"),
                 qPrintable(last->state));
        QCOMPARE(last->nmeaCount, 0);
        if (!shape.detail.isEmpty())
            QCOMPARE(last->detail, shape.detail);
    }
    // Every client record has its twelve fields.
    for (const QByteArray &line : weeklyLogText(m_run.dataDir()).split('\n')) {
        if (line.startsWith("# C:") && !line.startsWith("# C:Counts"))
            QVERIFY2(line.count(',') == 11, line.constData());
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestWeeklyLog)
#include "tst_weeklylog.moc"
