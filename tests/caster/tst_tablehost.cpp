// The real caster server as the host of its caster table: the NET line and
// the browser page carry the operator's settings and the advertised address
// of the listener that serves the table, STR entries take their position
// from the stream's processor, and the server finds processors and NEAR
// mount points in its slot lists by the rules the table relies on.
#include "support/castertestdoubles.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A stream slot of one kind with its own record and, optionally, a processor.
class Slot : public QObject, public StreamSlot
{
public:
    Slot(int kind, const QString &name, bool withStream = true) : m_kind(kind), m_withStream(withStream)
    {
        own.setType(kind);
        own.setName(name);
        // The stream reads the slot's own record, so a position or name set on own is what the
        // table sees through the stream. The nearest view has a separate record with the same
        // name.
        stream.mountPt = &own;
        nearest.record.setType(MountPtType::Near);
        nearest.record.setName(name);
    }
    // Declared before the stream that points at it, and so destroyed after it.
    MountPt own;
    TestStream stream;
    TestNearest nearest {nullptr};
    QObject *slotObject() override { return this; }
    int slotKind() const override { return m_kind; }
    MountPt *slotMountPt() override { return &own; }
    ProcessStreamView *processStream() const override
    {
        // The interface asks for a changeable view from a const method, hence the cast. Null
        // stands for a slot that exists but has no source running.
        return m_withStream ? const_cast<TestStream *>(&stream) : nullptr;
    }
    NearestView *nearView() override { return m_kind == MountPtType::Near ? &nearest : nullptr; }

private:
    int m_kind;
    bool m_withStream;
};

// A server on a manual clock with listener 0 on 127.0.0.1 and its caster
// table, whose host is the server itself.
struct ServerTable
{
    ManualClock clock {QDateTime(QDate(2026, 12, 10), QTime(3, 0, 37), Qt::UTC)};
    Console console;
    TestSwitches switches;
    TestRemoteTables remote;
    std::unique_ptr<TheServer> server;
    std::unique_ptr<CasterTableManagement> table;
    QObject owner;

    ServerTable()
    {
        // The clock must be in place before the server is built, so that the server's start time
        // is taken from it. The running times checked later are exact for that reason.
        Clock::setInstance(&clock);
        server.reset(new TheServer(nullptr, false, &console));
        table.reset(new CasterTableManagement);
        // Table and server refer to each other: the table asks the server's host object for
        // settings, addresses and streams, and setCasterTable below hands the server the table.
        table->init(false, &console, &server->tableHost());
        table->setAccountSwitches(&switches);
        table->setRemoteTables(&remote);
        server->setCasterTable(table.get());
        server->setStreams(server->slotKeeper().slotRegistry());
        server->listeners().listenerEntry(0).localIP = QStringLiteral("127.0.0.1");
        // With port 0 the system picks the port at start-up, so the real number can be read only
        // after ServerStartUp.
        server->listeners().listenerEntry(0).localPort = QStringLiteral("0");
        server->settings().setOperator(QStringLiteral("Survey Op"), QStringLiteral("https://op.example"),
                            QStringLiteral("ops@op.example"), QStringLiteral("+1 555 0100"));
    }
    ~ServerTable()
    {
        // The table goes first because its host belongs to the server. The clock is taken out of
        // global use last, before the clock member itself is destroyed.
        table.reset();
        server.reset();
        Clock::setInstance(nullptr);
    }

    Slot *addSlot(int kind, const QString &name, bool withStream = true)
    {
        auto *s = new Slot(kind, name, withStream);
        // The owner is a member and is destroyed after the destructor's body has reset table and
        // server, so the slots outlive the registry entries that point at them.
        s->setParent(&owner);
        server->slotKeeper().slotRegistry()->append(s);
        return s;
    }

    QStringList lines(const QByteArray &body) const
    {
        return QString::fromUtf8(body).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // Asking for the raw text is what builds the table when needed. A null string means there is
    // no NET line, which the suppression check relies on.
    QString netLine()
    {
        for (const QString &l : lines(table->texts().rev1TableRawText(0))) {
            if (l.startsWith(QLatin1String("NET;")))
                return l;
        }
        return QString();
    }
    QString strLine(const QString &name)
    {
        for (const QString &l : lines(table->texts().rev1TableRawText(0))) {
            // The semicolon after the name keeps MNT from matching a longer name such as MNT2.
            if (l.startsWith(QStringLiteral("STR;%1;").arg(name)))
                return l;
        }
        return QString();
    }
};

} // namespace

class TestTableHost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void netLineAndPage_data();
    void netLineAndPage();
    void settingsShapeTheTable();
    void strPositionFromStream_data();
    void strPositionFromStream();
    void findProcessStream();
    void nearByNameNotAlias();
    void kindConflictCaution();

private:
    // Members of the test object, so both folders exist until the last test function has run.
    QTemporaryDir m_home, m_data;
};

void TestTableHost::initTestCase()
{
    QVERIFY(m_home.isValid() && m_data.isValid());
    // The home and XDG paths are redirected before the settings are first asked for, so that the
    // test neither reads nor changes those of the user who runs it.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
    QVERIFY(AppSettings::instance());
}

void TestTableHost::netLineAndPage_data()
{
    QTest::addColumn<bool>("mapping");
    // As the rows show, 1 selects the public IP, 2 the public DNS name and 0 neither. The mode
    // counts only with mapping on: the first row has mode 1 and still expects the local address.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("publicIp");
    QTest::addColumn<QString>("publicDns");
    QTest::addColumn<QString>("hostPort"); // "$port": the port listener 0 got
    QTest::addColumn<QString>("pageAddress");

    QTest::newRow("local") << false << 1 << "203.0.113.9" << "caster.example.net" << "127.0.0.1:$port"
                           << "127.0.0.1:$port";
    QTest::newRow("public ip") << true << 1 << "203.0.113.9" << "caster.example.net" << "203.0.113.9:2101"
                               << "203.0.113.9:2101";
    QTest::newRow("public dns") << true << 2 << "203.0.113.9" << "caster.example.net"
                                << "caster.example.net:2101" << "caster.example.net:2101";
    // A public choice without its text advertises the local address.
    QTest::newRow("dns not set") << true << 2 << "203.0.113.9" << "" << "127.0.0.1:$port" << ":2101";
    QTest::newRow("mode none") << true << 0 << "203.0.113.9" << "caster.example.net" << "127.0.0.1:$port"
                               << "127.0.0.1:$port";
}

void TestTableHost::netLineAndPage()
{
    QFETCH(bool, mapping);
    QFETCH(int, mode);
    QFETCH(QString, publicIp);
    QFETCH(QString, publicDns);
    QFETCH(QString, hostPort);
    QFETCH(QString, pageAddress);

    ServerTable t;
    // A reference to the server's own entry, so the assignments below change the listener itself.
    // They are made before it starts.
    CasterListenEntry &l = t.server->listeners().listenerEntry(0);
    l.useIPmapping = mapping;
    l.ipMapMode = mode;
    l.publicIP = publicIp;
    l.publicDNS = publicDns;
    l.publicPort = QStringLiteral("2101");
    QVERIFY(t.server->listeners().ServerStartUp(0));
    const QString port = QString::number(t.server->listeners().listeningPort(0));
    QVERIFY(port != QLatin1String("0"));
    hostPort.replace(QLatin1String("$port"), port);
    pageAddress.replace(QLatin1String("$port"), port);
    t.table->AddUniqueMountPt(makeMountPt(&t.owner, MountPtType::Relay, 1, QStringLiteral("MNT")));

    QCOMPARE(t.netLine(), QStringLiteral("NET;VESK;Survey Op;B;N;https://op.example;%1;ops@op.example;;").arg(hostPort));
    const QString page = QString::fromUtf8(t.table->htmlTablePage(0));
    QVERIFY2(page.contains(QStringLiteral("NTRIP Caster Table Contents, at %1</h1>").arg(pageAddress)), qPrintable(page.left(300)));
    // The JSON form names the operator's contacts and the listener too.
    const QString json = QString::fromUtf8(t.table->json().jsonTable(0));
    QVERIFY2(json.contains(QStringLiteral("+1 555 0100")), qPrintable(json.left(400)));
    // The JSON link is expected with the same host and port as the NET line, so both must derive
    // the advertised address alike.
    QVERIFY(json.contains(QStringLiteral("http://%1/VESK::STATUS").arg(hostPort)));
}

void TestTableHost::settingsShapeTheTable()
{
    ServerTable t;
    QVERIFY(t.server->listeners().ServerStartUp(0));
    t.table->AddUniqueMountPt(makeMountPt(&t.owner, MountPtType::Relay, 1, QStringLiteral("MNT"),
                                          QStringLiteral("STR;MNT;Town;RTCM 3.2;1005(1);2;GPS;VESK;CHE;47.00;8.00;0;0;"
                                                         "kNTRIP;none;B;N;0;extra;more\r\n")));
    // The remote caster gives the same line as the entry, so taking it over changes nothing and
    // the differences checked below come from the settings alone. It must be there before the
    // first build, which strLine triggers.
    t.remote.lines.insert(QStringLiteral("MNT"), QStringLiteral("STR;MNT;Town;RTCM 3.2;1005(1);2;GPS;VESK;CHE;47.00;"
                                                                "8.00;0;0;kNTRIP;none;B;N;0;extra;more"));
    QVERIFY2(t.strLine("MNT").contains(QLatin1String(";47.00;8.00;0;")), qPrintable(t.strLine("MNT")));

    // Accepting NMEA for all turns the field after the coordinates from 0 to 1: ";47.00;8.00;0;"
    // becomes ";47.00;8.00;1;".
    t.server->settings().setAcceptAllNMEA(true);
    t.server->tableHost().setNetworkId(QStringLiteral("OWNNET"));
    // The settings enter the text while it is built, so each group of changes in this test is
    // followed by an invalidation before the lines are read again.
    t.table->invalidateTables();
    QVERIFY2(t.strLine("MNT").contains(QLatin1String(";47.00;8.00;1;")), qPrintable(t.strLine("MNT")));
    QVERIFY(t.netLine().startsWith(QLatin1String("NET;OWNNET;Survey Op;")));

    t.server->settings().setTruncateCasterTables(true);
    t.table->invalidateTables();
    // The misc text is "extra;more", so finding no "more" shows that the cut also covers what
    // follows a semicolon inside it.
    QVERIFY2(!t.strLine("MNT").contains(QLatin1String("more")), qPrintable(t.strLine("MNT")));

    t.server->settings().setSupressNET(true);
    t.table->invalidateTables();
    QCOMPARE(t.netLine(), QString());

    // The table's clocks are the server's: a listener up for an hour.
    t.clock.advanceMs(3600000);
    // Listener 0 was started before the clock moved, so its up time equals the whole advance.
    // Listener 3 was not started and reports 0 instead of the server's running time.
    QCOMPARE(t.server->tableHost().casterUpTimeMs(0), qint64(3600000));
    QCOMPARE(t.server->tableHost().casterUpTimeMs(3), qint64(0));
    QCOMPARE(t.server->tableHost().serverRunningMs(), qint64(3600000));
    t.server->settings().setUseHtmlTableReports(false);
    QVERIFY(!t.server->tableHost().useTableFormats());
}

void TestTableHost::strPositionFromStream_data()
{
    QTest::addColumn<bool>("located");
    QTest::addColumn<QString>("position");
    // The position is published with two decimals: 46.9481 becomes 46.95 and 7.4474 becomes 7.45.
    QTest::newRow("station located") << true << ";46.95;7.45;";
    // Without a located station the entry keeps the line's own values.
    QTest::newRow("not located") << false << ";VESK;XXX;0.0;0.0;";
}

void TestTableHost::strPositionFromStream()
{
    QFETCH(bool, located);
    QFETCH(QString, position);
    ServerTable t;
    // A relayed entry whose line the remote caster gives without a position.
    t.remote.lines.insert(QStringLiteral("REL"), QStringLiteral("STR;REMOTE;Town;RTCM 3.2;1005(1);2;GPS;NET;DEU;0.00;"
                                                                "0.00;0;0;other;none;N;N;0;none"));
    // The table's record and the slot's record are two objects that share just kind and name. The
    // table has to find the stream by these to get at the position.
    MountPt *entry = makeMountPt(&t.owner, MountPtType::Relay, 1, QStringLiteral("REL"));
    QVERIFY(t.table->AddUniqueMountPt(entry));
    Slot *relay = t.addSlot(MountPtType::Relay, QStringLiteral("REL"));
    // Both rows set this position and differ only in the stream's located flag, so the flag and
    // not the coordinates decides whether the position is published.
    relay->own.setPosition(true, 46.9481, 7.4474, 540.0, 0);
    relay->stream.located = located;
    // Reading the line builds the table, and the remote line is taken in during that build. The
    // check of the working line below therefore has to come after it.
    const QString line = t.strLine("REL");
    // The remote caster's line was taken in; the published entry carries the
    // station's position.
    QVERIFY2(entry->workingStrLine().startsWith(QLatin1String("STR;REL;Town;RTCM 3.2;")),
             qPrintable(entry->workingStrLine()));
    QVERIFY2(line.contains(position), qPrintable(line));
}

void TestTableHost::findProcessStream()
{
    ServerTable t;
    Slot *relay = t.addSlot(MountPtType::Relay, QStringLiteral("R1"));
    Slot *serial = t.addSlot(MountPtType::Serial, QStringLiteral("S1"));
    // Two slots share the name DUP but differ in kind, and this one has no stream. A lookup that
    // ignored the kind, or went on to another list after a match without a source, would give the
    // wrong answer for the raw TCP case.
    Slot *rawGone = t.addSlot(MountPtType::RawTcp, QStringLiteral("DUP"), false);
    Slot *serialDup = t.addSlot(MountPtType::Serial, QStringLiteral("DUP"));
    Slot *near = t.addSlot(MountPtType::Near, QStringLiteral("NR"));
    near->own.setAlias(QStringLiteral("NRALIAS"));
    Q_UNUSED(rawGone);

    struct Case
    {
        const char *what;
        int type;
        QString name;
        ProcessStreamView *expected;
    };
    // Kinds must match for a lookup, with the client kind as the exception that searches the other
    // lists. A relay name asked for as serial finds nothing, and push-out finds nothing even for
    // an existing name.
    const Case cases[] = {
        {"relay by its own kind", MountPtType::Relay, "R1", &relay->stream},
        {"relay asked as serial", MountPtType::Serial, "R1", nullptr},
        {"client finds every kind", MountPtType::Client, "S1", &serial->stream},
        {"serial of its kind", MountPtType::Serial, "DUP", &serialDup->stream},
        // The client search meets the serial slot first (serial before raw TCP).
        {"client, first list decides", MountPtType::Client, "DUP", &serialDup->stream},
        {"raw slot without a source", MountPtType::RawTcp, "DUP", nullptr},
        {"push-out never", MountPtType::PushOut, "R1", nullptr},
        {"near by name", MountPtType::Near, "NR", &near->stream},
        {"unknown name", MountPtType::Client, "NONE", nullptr},
    };
    for (const Case &c : cases) {
        // A fresh record with type and name alone, so the match cannot rest on a slot number or on
        // being the same object as the slot's record.
        MountPt mp;
        mp.setType(c.type);
        mp.setName(c.name);
        // Compares addresses: the very stream object of the expected slot has to come back, not
        // just one with the same name.
        QVERIFY2(t.server->tableHost().findProcessStream(&mp) == c.expected, c.what);
    }
    QVERIFY(!t.server->tableHost().findProcessStream(nullptr));
}

void TestTableHost::nearByNameNotAlias()
{
    ServerTable t;
    Slot *first = t.addSlot(MountPtType::Near, QStringLiteral("NEAR1"));
    // The alias is set on the record that the near view exposes, so the failed lookup below shows
    // that aliases are left out and not that none was there.
    first->nearest.record.setAlias(QStringLiteral("ALIAS1"));
    Slot *second = t.addSlot(MountPtType::Near, QStringLiteral("NEAR2"));
    // The list holds the views in the order in which the slots were appended to the registry.
    QCOMPARE(t.server->tableHost().nearStreams(), (QList<NearestView *>() << &first->nearest << &second->nearest));
    QCOMPARE(t.server->tableHost().nearStreamByName(QStringLiteral("NEAR2")), &second->nearest);
    QCOMPARE(t.server->tableHost().nearStreamByName(QStringLiteral("NEAR1")), &first->nearest);
    QVERIFY(!t.server->tableHost().nearStreamByName(QStringLiteral("ALIAS1")));
    // An empty name must find nothing rather than the first near stream.
    QVERIFY(!t.server->tableHost().nearStreamByName(QString()));
}

void TestTableHost::kindConflictCaution()
{
    ServerTable t;
    // The reservation store has to be opened before reservations() is used below.
    t.server->stores().openReservations();
    PushInReservation r;
    r.mountPt = QStringLiteral("RESV");
    r.userName = QStringLiteral("u");
    r.password = QStringLiteral("p");
    t.server->reservations()->addReservation(r);
    t.addSlot(MountPtType::Serial, QStringLiteral("SER"));
    t.addSlot(MountPtType::Near, QStringLiteral("NEARX"));

    // Reads the console's entries afresh on each call and keeps those with the caution text, so
    // other messages do not disturb the counts.
    auto cautions = [&]() {
        QStringList out;
        for (const ConsoleEntry &e : t.console.snapshot()) {
            if (e.text.contains(QLatin1String("may cause conflicts")))
                out << e.text;
        }
        return out;
    };
    struct Case
    {
        int type;
        const char *name;
        const char *other; // null: no caution
    };
    // A name held by another kind brings a caution that names that kind. The same kind is no
    // conflict, nor is a push-in entry that uses its own reservation, nor a client, which merely
    // asks for an existing name.
    const Case cases[] = {
        {MountPtType::Relay, "SER", "Serial"},
        {MountPtType::Serial, "SER", nullptr},
        {MountPtType::Relay, "NEARX", "NEAR"},
        {MountPtType::Relay, "RESV", "Reservation for PUSH-In"},
        {MountPtType::PushIn, "RESV", nullptr},
        {MountPtType::Client, "SER", nullptr},
        {MountPtType::Relay, "FREE", nullptr},
    };
    // Raised before each use, so the entries get the slot numbers 11, 12 and so on, and no two
    // share one.
    int slot = 10;
    for (const Case &c : cases) {
        // Cautions from earlier cases stay in the console, so a case is judged by the growth of
        // the list and not by whether it is empty.
        const int before = cautions().size();
        MountPt *mp = makeMountPt(&t.owner, c.type, ++slot, QLatin1String(c.name));
        t.server->tableHost().checkInactiveNameConflict(mp);
        const QStringList now = cautions();
        if (!c.other) {
            QVERIFY2(now.size() == before, c.name);
            continue;
        }
        // More than one new caution is accepted; the last is the one whose text is checked. This
        // check comes first because last() needs a list that is not empty.
        QVERIFY2(now.size() > before, c.name);
        QVERIFY2(now.last().contains(QStringLiteral("<font color=BLUE><b>%1</b></font> Stream type entry").arg(c.other)),
                 qPrintable(now.last()));
        // Both texts go in with one arg call, which fills the two places in a single pass, so a
        // percent sign in a name could not be taken for a place mark. The first part of the
        // message names the new entry, the part checked above the one it collides with.
        QVERIFY(now.last().contains(QStringLiteral("The mountPt name <b>%1</b> (a <font color=BLUE><b>%2</b></font> Stream)")
                                        .arg(c.name, mp->typeName())));
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestTableHost)
#include "tst_tablehost.moc"
