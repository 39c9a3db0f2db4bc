// A rover on a NEAR mount point over a real socket on 127.0.0.1: its GGA
// sentence near base A moves it to A, primes it with A's latest messages and
// files it under A for the fan-out; a sentence far from every base gets
// "ICY 410 Gone" and a close; a NEAR rover that never sends $GGA ends bad.
#include "support/inboundrig.h"

#include "caster/sources/nearestview.h"
#include "streams/processstreamview.h"
#include "foundation/nmeatime.h"

#include <QRegularExpression>

using namespace inbound;

namespace {

class BaseStream : public ProcessStreamView
{
public:
    MountPt *mp = nullptr;
    QByteArray cached;
    MountPt *getMountPt() const override { return mp; }
    bool isFlowing() const override { return true; }
    bool isStale() const override { return false; }
    qint64 getUpTimeMs() const override { return 600000; }
    bool isParsing() const override { return true; }
    qint64 getMsgsDecoded() const override { return 5000; }
    bool isRtcm3() const override { return false; }
    bool isStationLocated() const override { return true; }
    bool isFiltering() const override { return false; }
    void addSubscriber() override {}
    bool stationEcef(double[3]) const override { return false; }
    QByteArray cachedMessages() const override { return cached; }
    int cachedMessageCount() const override { return 2; }
    QList<int> cachedMessageTypes() const override { return {1005, 1077}; }
};

// A pool of named bases; the nearest below the maximum baseline wins.
class Pool : public NearestView
{
public:
    MountPt record;
    CasterTableManagement *table = nullptr;
    QStringList used;
    double maxBaseLine = 15000;
    const MountPt *nearMountPt() const override { return &record; }
    bool isActive() const override { return true; }
    bool isInUsedPool(const QString &name) const override { return used.contains(name); }
    bool isInNotUsedPool(const QString &name) const override { return !used.contains(name); }
    void addToUsedPool(const QString &) override {}
    void addToNotUsedPool(const QString &) override {}
    void removeFromUsedPool(const QString &) override {}
    int getUsedPoolCount() const override { return used.size(); }
    int getNotUsedPoolCount() const override { return 0; }
    bool getUseParse() const override { return false; }
    bool getVerboseReports() const override { return false; }
    bool isSuitableBase(const QString &, QString *) override { return true; }
    double getStationWeight(const QString &) const override { return 1.0; }
    double getStationOffset(const QString &) const override { return 0.0; }
    double getHysteresis() const override { return 100; }
    double getMaxBaseLine() const override { return maxBaseLine; }
    bool getUseRegion() const override { return false; }
    double getRegionRadius() const override { return 0; }
    bool isSpinUpOn() const override { return true; }
    void pickNearestBase(const MountPt *rover, double *best, int *bestIndex, const NearBaseFilter &mayServe) override
    {
        *best = -1;
        for (const QString &name : qAsConst(used)) {
            if (name == rover->vName() || (mayServe && !mayServe(name)))
                continue;
            const double d = table->distanceToMountPt(rover->llh(true), name);
            if (d >= 0 && d < maxBaseLine && (*best < 0 || d < *best)) {
                *best = d;
                *bestIndex = table->indexOfMountPt(name, false, false);
            }
        }
    }
};

class NearHost : public Host
{
public:
    QHash<const MountPt *, ProcessStreamView *> streams;
    Pool *pool = nullptr;
    ProcessStreamView *findProcessStream(const MountPt *mp) const override { return streams.value(mp); }
    NearestView *nearStreamByName(const QString &name) const override
    {
        return pool && name == pool->record.name() ? pool : nullptr;
    }
    QList<NearestView *> nearStreams() const override { return {pool}; }
};

// The rig's table served by the NEAR host: bases A (47.0, 8.0) and B (47.5,
// 8.5) and the NEAR mount point NEAR of both.
struct NearRig
{
    Rig rig;
    NearHost host;
    Pool pool;
    MountPt a, b, near;
    BaseStream streamA, streamB;

    NearRig()
    {
        rig.table->init(false, &rig.console, &host);
        for (auto *mp : {&a, &b}) {
            mp->setType(MountPtType::Relay);
            mp->setPort(0);
        }
        a.setName(QStringLiteral("A"));
        a.setPosition(true, 47.0, 8.0, 400, 0);
        b.setName(QStringLiteral("B"));
        b.setPosition(true, 47.5, 8.5, 400, 0);
        near.setName(QStringLiteral("NEAR"));
        near.setType(MountPtType::Near);
        near.setPort(0);
        rig.table->AddUniqueMountPt(&a);
        rig.table->AddUniqueMountPt(&b);
        rig.table->AddUniqueMountPt(&near);
        streamA.mp = &a;
        streamA.cached = QByteArray("\xD3\x00\x02\x3E\xD0\x11\x22\x33", 8);
        streamB.mp = &b;
        host.streams.insert(&a, &streamA);
        host.streams.insert(&b, &streamB);
        pool.record.setName(QStringLiteral("NEAR"));
        pool.table = rig.table.data();
        pool.used = QStringList{QStringLiteral("A"), QStringLiteral("B")};
        host.pool = &pool;
    }
};

QByteArray nearRequest()
{
    return "GET /NEAR HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic " + Rig::basic("user", "pw") + "\r\n\r\n";
}

} // namespace

class TestNearReselect : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        setUpProgram(m_home, m_data);
        QVERIFY(QDir().mkpath(m_data.path() + QStringLiteral("/VESKlogs")));
    }
    void roverMovesToNearestBaseAndIsPrimed();
    void ggaWithTheRequestChoosesAtOnce();
    void roverFarFromEveryBaseIsGone();
    void peerCasterGetsTheGoneNote();
    void roverWithoutGgaEndsBad();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestNearReselect::roverMovesToNearestBaseAndIsPrimed()
{
    NearRig n;
    n.rig.server->setDataFilePath(m_data.path() + QLatin1Char('/'));
    QVERIFY(n.rig.start());
    QTcpSocket *s = n.rig.connect();
    QVERIFY(s);
    QCOMPARE(Rig::exchange(s, nearRequest(), 12), QByteArray("ICY 200 OK\r\n"));
    aClient *c = n.rig.lastClient();
    QVERIFY(c && c->tracking().isNearClient());

    const QByteArray gga = ggaSentence(47.001, 8.001, 420).toLatin1();
    QCOMPARE(Rig::exchange(s, gga, n.streamA.cached.size()), n.streamA.cached);
    QCOMPARE(c->mountPt().displayName(), QStringLiteral("A"));
    const QString t = n.rig.transcript();
    QCOMPARE(t.count(QStringLiteral("has just <font color=green><b>Changed Streams</b></font>, moving the connection from: "
                                    "<b>NEAR</b> --> to: <b>A</b>")),
             1);
    QVERIFY(t.contains(QStringLiteral("Spun up client: <font color=blue><b>user</b></font> with positional data, Sending 8 "
                                      "bytes (2 msgs, MT1005,MT1077,)")));
    QVERIFY(t.contains(QStringLiteral("[Weight: 100%, Offset: 0m]")));

    // From now on the fan-out sends A's data to the rover, and not B's.
    const QByteArray chunkB("\xD3\x00\x01\xBB\x00\x00\x00", 7);
    const QByteArray chunkA("\xD3\x00\x01\xAA\x00\x00\x00", 7);
    n.rig.server->clients().fanOutData(chunkB, &n.b);
    n.rig.server->clients().fanOutData(chunkA, &n.a);
    QCOMPARE(Rig::exchange(s, QByteArray(), chunkA.size()), chunkA);

    // The change is in the connections log as plain text.
    n.rig.server->connectionsLog()->flush();
    QFile log(n.rig.server->connectionsLog()->fileName());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(text.contains("Changed Streams, moving the connection from: NEAR --> to: A at "), text.constData());
    QVERIFY(c->computeBaseline() > 100 && c->computeBaseline() < 200);
}

void TestNearReselect::ggaWithTheRequestChoosesAtOnce()
{
    NearRig n;
    QVERIFY(n.rig.start());
    QTcpSocket *s = n.rig.connect();
    QVERIFY(s);
    const QByteArray request = nearRequest() + ggaSentence(47.499, 8.499, 420).toLatin1();
    n.streamB.cached = QByteArray("\xD3\x00\x02\x3E\xD0\xBB\xBB\xBB", 8);
    const QByteArray expected = "ICY 200 OK\r\n" + n.streamB.cached;
    QCOMPARE(Rig::exchange(s, request, expected.size()), expected);
    QCOMPARE(n.rig.lastClient()->mountPt().displayName(), QStringLiteral("B"));
}

void TestNearReselect::roverFarFromEveryBaseIsGone()
{
    NearRig n;
    QVERIFY(n.rig.start());
    QTcpSocket *s = n.rig.connect();
    QVERIFY(s);
    QCOMPARE(Rig::exchange(s, nearRequest(), 12), QByteArray("ICY 200 OK\r\n"));
    QPointer<aClient> c = n.rig.lastClient();
    QVERIFY(c);
    const QByteArray gga = ggaSentence(45.0, 6.0, 420).toLatin1();
    QCOMPARE(Rig::exchange(s, gga, -1, 3000), QByteArray("ICY 410 Gone\r\n"));
    QVERIFY(QTest::qWaitFor([&]() { return s->state() != QAbstractSocket::ConnectedState; }, 3000));
    QVERIFY(c && c->tracking().isNearForcedOff());
    QVERIFY(c->reportText().contains(QStringLiteral("within 15.00 km of any Base")));
    QVERIFY(c->reportText().contains(QStringLiteral("You have sent 1 NMEA $GGA sentences")));
    // The time shows milliseconds, not the seconds twice.
    static const QRegularExpression forced(QStringLiteral(
        "## Client user <b>Forced Disconnect</b>; no suitable Base Station exists in the <b>NEAR</b> pool, shortest "
        "baseline too long. \\(14:04:10\\.\\d{3}\\)\r\n"));
    QVERIFY2(forced.match(n.rig.transcript()).hasMatch(), qPrintable(n.rig.transcript()));
}

// Another caster of this kind relaying the NEAR stream is told why in a note.
void TestNearReselect::peerCasterGetsTheGoneNote()
{
    NearRig n;
    n.rig.server->settings().setVesk2vesk(true);
    QVERIFY(n.rig.start());
    QTcpSocket *s = n.rig.connect();
    QVERIFY(s);
    const QByteArray request = "GET /NEAR HTTP/1.0\r\nUser-Agent: NTRIP veskNTRIP/3\r\nAuthorization: Basic "
        + Rig::basic("user", "pw") + "\r\n\r\n";
    QCOMPARE(Rig::exchange(s, request, 12), QByteArray("ICY 200 OK\r\n"));
    const QByteArray gga = ggaSentence(45.0, 6.0, 420).toLatin1();
    s->write(gga);
    QByteArray got;
    QVERIFY(QTest::qWaitFor([&]() {
        got += s->readAll();
        return got.endsWith("VESK::END\r\n") || s->state() != QAbstractSocket::ConnectedState;
    }, 3000));
    got += s->readAll();
    QVERIFY2(got.startsWith("ICY 410 Gone\r\n\r\nVESK::ERROR "), got.constData());
    QVERIFY(got.contains("(Inbound Remote-Relay data)"));
    QVERIFY(got.contains("within 15.00 km of any Base"));
    QVERIFY(got.endsWith("<br>VESK::END\r\n"));
    QVERIFY(!got.contains(Rig::basic("user", "pw")));
}

void TestNearReselect::roverWithoutGgaEndsBad()
{
    NearRig n;
    QVERIFY(n.rig.start());
    QTcpSocket *s = n.rig.connect();
    QVERIFY(s);
    QCOMPARE(Rig::exchange(s, nearRequest(), 12), QByteArray("ICY 200 OK\r\n"));
    QPointer<aClient> c = n.rig.lastClient();
    n.rig.clock.advanceMs(120000);
    s->disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&]() { return !c || c->isEndReported(); }, 3000));
    QVERIFY(c);
    QVERIFY(c->reportText().contains(QStringLiteral("<br>Error: The stream <b>NEAR</b> requires that a valid NMEA $GGA "
                                                    "sentence be sent, <font color=red>none was ever sent.</font>")));
    QVERIFY(c->reportText().contains(QStringLiteral("The last NTRIP Client Connection was:<pre>GET /NEAR HTTP/1.0")));
    QVERIFY(!c->reportText().contains(QString::fromLatin1(Rig::basic("user", "pw"))));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestNearReselect)
#include "tst_nearreselect.moc"
