// A NEAR mount point end to end: the caster core on 127.0.0.1 with a manual
// clock, a closed caster with the account u:p, NEAR stream NEARMP with the
// defaults. Bases A and B push RTCM 3 streams (station positions 10 km
// apart); str2str rovers send their positions and get the nearest base's
// bytes; a rover far from both is sent away. A rover whose base leaves is
// moved to the other one, and ended when none is left. Bases that send mixed GPS and
// GLONASS epochs (legacy or MSM, with ephemeris in chunks of their own) join
// once and stay for ten simulated minutes.
#include "inbound/support/inboundrig.h"

#include "caster/connection/clientregistry.h"
#include "caster/sources/nearest.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/upkeep/taskscheduler.h"
#include "foundation/nmeatime.h"
#include "foundation/rtklibapi.h"
#include "streams/processstreamview.h"
#include "support/stationfeed.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <functional>

namespace {

const double kLatA = 47.0, kLonA = 8.0;

double northOfA(double metres)
{
    return kLatA + metres / 111195.0;
}

// A base pushing over NTRIP 1 from a raw socket, one second of frames per call.
struct Base
{
    QTcpSocket *socket = nullptr;
    StationFeed feed;
    int second = 0;
    Base(int staid, double lat, int gpsSatellites = 6) : feed(staid, lat, kLonA, gpsSatellites) {}

    bool connect(inbound::Rig &rig, const QByteArray &name)
    {
        socket = rig.connect();
        return socket
            && inbound::Rig::exchange(socket, "SOURCE PW /" + name + "\r\nSource-Agent: NTRIP test\r\n\r\n", 12)
            == QByteArray("ICY 200 OK\r\n");
    }
    void push()
    {
        socket->write(feed.second(second++));
        socket->flush();
    }
};

// The caster core with the account u:p and NEAR stream NEARMP (defaults,
// detailed reports), started.
Nearest *startNearCaster(inbound::Rig &rig, const QString &dataPath)
{
    rig.addAccount(QStringLiteral("u"), QStringLiteral("p"), 5);
    // The real server answers the caster table's questions on streams and NEAR points.
    rig.table->init(false, &rig.console, &rig.server->tableHost());
    rig.server->setDataFilePath(dataPath + QLatin1Char('/'));
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    auto *near = new Nearest(rig.server.data());
    near->setUp(false, &rig.console, 0, 0, rig.server.data(), NearRtcm3, QStringLiteral("NEARMP"), 2000);
    near->setActive(true);
    near->setVerboseRpts(true);
    rig.server->slotKeeper().slotRegistry()->append(near);
    rig.server->setStreams(rig.server->slotKeeper().slotRegistry());
    return rig.start() ? near : nullptr;
}

// The mount point's line in the sourcetable a rover fetches (NTRIP 1 or 2).
QString tableLine(inbound::Rig &rig, const QString &name, bool rev2)
{
    QTcpSocket *s = rig.connect();
    if (!s)
        return QString();
    const QByteArray reply = inbound::Rig::exchange(
        s, inbound::getRequest("", (rev2 ? "Ntrip-Version: Ntrip/2.0\r\n" : "") + inbound::authHeader("u", "p")), -1, 3000);
    for (const QByteArray &line : reply.split('\n')) {
        if (line.startsWith("STR;" + name.toLatin1() + ";"))
            return QString::fromLatin1(line.trimmed());
    }
    return QString();
}

int roversOn(inbound::Rig &rig, const QString &base)
{
    int n = 0;
    for (const QPointer<CasterConnection> &c : rig.server->clients().list())
        if (c && c->mountPt()->name() == QLatin1String("NEARMP") && c->mountPt()->displayName() == base)
            ++n;
    return n;
}

// The bases that are up send for `seconds` of the rig's clock, the sweep
// running after each second.
void sendFor(inbound::Rig &rig, std::initializer_list<std::pair<Base *, bool>> bases, int seconds)
{
    for (int i = 0; i < seconds; ++i) {
        rig.clock.advanceMs(1000);
        for (const auto &b : bases)
            if (b.second)
                b.first->push();
        QTest::qWait(5);
        rig.server->scheduler().manageDeadClients();
    }
}

// A and B both in the used pool and the NEAR mount point listed, sending
// as `run` does while waiting.
bool bothInThePool(inbound::Rig &rig, Nearest *near, const std::function<void(int)> &run)
{
    return QTest::qWaitFor([&]() {
        run(5);
        return near->isInUsedPool(QStringLiteral("A")) && near->isInUsedPool(QStringLiteral("B"))
            && rig.table->indexOfMountPt(QStringLiteral("NEARMP"), false, false) >= 0;
    }, 90000);
}

} // namespace

class TestNearE2e : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void roversGetTheNearestBase();
    void roversFollowDepartingBases();
    void accountBaseListsHoldForNear();
    void joinTimesRefusalsAndReasons();
    void mixedBasesStayAdmitted_data();
    void mixedBasesStayAdmitted();

private:
    QTemporaryDir m_home, m_data, m_files;
};

void TestNearE2e::initTestCase()
{
    inbound::setUpProgram(m_home, m_data);
    QVERIFY(QDir().mkpath(m_data.path() + QStringLiteral("/VESKlogs")));
    // Not skipped: the test needs the outside peer.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("str2str")).isEmpty(), "str2str (package rtklib)");
    AppSettings::instance()->setPushed(QStringLiteral("parsePUSHinConnections"), true);
}

void TestNearE2e::roversGetTheNearestBase()
{
    inbound::Rig rig(false);
    Nearest *near = startNearCaster(rig, m_data.path());
    QVERIFY(near);

    Base a(101, kLatA), b(202, northOfA(10000));
    QVERIFY(a.connect(rig, "A"));
    auto run = [&](int seconds, bool withB) {
        for (int i = 0; i < seconds; ++i) {
            rig.clock.advanceMs(1000);
            a.push();
            if (withB)
                b.push();
            QTest::qWait(5);
            rig.server->scheduler().manageDeadClients();
        }
    };
    auto state = [&](const QString &name) {
        const MountPt *mp = rig.table->findMountPt(name, false);
        const ProcessStreamView *ps = mp ? rig.server->tableHost().findProcessStream(mp) : nullptr;
        QString reasons;
        for (const QString &line : rig.transcript().split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("rejected from NEAR pool")))
                reasons = line;
        return QStringLiteral("%1: listed %2, stream %3, up %4, msgs %5, stale %6, parsing %7, position %8, STR %9; %10; %11")
            .arg(name)
            .arg(mp != nullptr)
            .arg(ps != nullptr)
            .arg(ps ? ps->getUpTimeMs() : -1)
            .arg(ps ? ps->getMsgsDecoded() : -1)
            .arg(ps && ps->isStale())
            .arg(ps && ps->isParsing())
            .arg(mp && mp->hasPosition(true))
            .arg(mp ? mp->publishedStrLine() : QString(), near->poolContentsText(false), reasons);
    };
    // A flows long enough to join the pool; the caster has run past 126 s.
    bool joined = QTest::qWaitFor([&]() {
        run(5, false);
        return near->isInUsedPool(QStringLiteral("A"));
    }, 60000);
    QVERIFY2(joined, qPrintable(state(QStringLiteral("A"))));
    QVERIFY2(near->getUsedPoolCount() == 1, qPrintable(near->poolContentsText(false)));
    QVERIFY(QTest::qWaitFor([&]() {
        run(1, false);
        return rig.table->indexOfMountPt(QStringLiteral("NEARMP"), false, false) >= 0;
    }, 20000));
    // Its line tells rovers to send their position (nmea 1), in both tables.
    auto nmeaField = [&](bool rev2) {
        const QString line = tableLine(rig, QStringLiteral("NEARMP"), rev2);
        return line.split(QLatin1Char(';')).value(11) + QStringLiteral(" in ") + line;
    };
    for (bool rev2 : {false, true})
        QVERIFY2(nmeaField(rev2).startsWith(QLatin1String("1 in STR;NEARMP;")), qPrintable(nmeaField(rev2)));

    // Rover 1 is 1 km nearer to B than to A, rover 2 6 km nearer.
    const QString r1 = m_files.filePath(QStringLiteral("r1.bin")), r2 = m_files.filePath(QStringLiteral("r2.bin"));
    QList<QProcess *> rovers;
    for (const auto &r : {qMakePair(r1, northOfA(5500)), qMakePair(r2, northOfA(8000))}) {
        auto *p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral("str2str"),
                 {QStringLiteral("-in"), QStringLiteral("ntrip://u:p@127.0.0.1:%1/NEARMP").arg(rig.port()),
                  QStringLiteral("-p"), QString::number(r.second, 'f', 7), QString::number(kLonA, 'f', 7),
                  QStringLiteral("400"), QStringLiteral("-n"), QStringLiteral("1000"), QStringLiteral("-out"),
                  QStringLiteral("file://") + r.first});
        QVERIFY(p->waitForStarted());
        rovers << p;
    }
    auto roverOn = [&](const QString &base) { return roversOn(rig, base); };
    QVERIFY(QTest::qWaitFor([&]() {
        run(1, false);
        return roverOn(QStringLiteral("A")) == 2;
    }, 20000));
    run(3, false);

    // The report lists both rovers on A.
    const QString report = near->reportHtml(true, true);
    QVERIFY2(report.contains(QLatin1String("There are <b>2</b> connected clients at this time.")), qPrintable(report));
    QCOMPARE(report.count(QLatin1String("<tr><td><b>u</b></td>")), 2);

    // B starts; once admitted, rover 2's next position moves it there.
    QVERIFY(b.connect(rig, "B"));
    QVERIFY(QTest::qWaitFor([&]() {
        run(5, true);
        return near->isInUsedPool(QStringLiteral("B"));
    }, 60000));
    QVERIFY(QTest::qWaitFor([&]() {
        run(1, true);
        return roverOn(QStringLiteral("B")) == 1;
    }, 20000));
    run(4, true);
    QCOMPARE(roverOn(QStringLiteral("A")), 1);
    // The pool changed and the table was built again: still nmea 1.
    for (bool rev2 : {false, true})
        QVERIFY2(nmeaField(rev2).startsWith(QLatin1String("1 in STR;NEARMP;")), qPrintable(nmeaField(rev2)));

    // A rover 70 km from both is sent away.
    QTcpSocket *far = rig.connect();
    QVERIFY(far);
    QCOMPARE(inbound::Rig::exchange(far,
                                    "GET /NEARMP HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic "
                                        + inbound::Rig::basic("u", "p") + "\r\n\r\n",
                                    12),
             QByteArray("ICY 200 OK\r\n"));
    QCOMPARE(inbound::Rig::exchange(far, ggaSentence(northOfA(-70000), kLonA, 420).toLatin1(), -1, 3000),
             QByteArray("ICY 410 Gone\r\n"));
    QVERIFY(QTest::qWaitFor([&]() { return far->state() != QAbstractSocket::ConnectedState; }, 3000));

    for (QProcess *p : rovers) {
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
    }
    // Rover 1 got A's frames only; rover 2 A's, then B's only.
    auto ids = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? stationIdsIn(f.readAll()) : QList<int>();
    };
    const QList<int> one = ids(r1), two = ids(r2);
    QVERIFY(!one.isEmpty());
    QVERIFY(!one.contains(202));
    QVERIFY(one.contains(101));
    const int firstB = two.indexOf(202);
    QVERIFY2(firstB > 0, qPrintable(QString::number(two.size())));
    QVERIFY(!two.mid(0, firstB).contains(202));
    QVERIFY(!two.mid(firstB).contains(101));

    rig.server->connectionsLog()->flush();
    QFile log(rig.server->connectionsLog()->fileName());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(text.contains("Changed Streams, moving the connection from: A --> to: B at "), text.constData());
    QVERIFY(text.contains("### Added A to USED pool for Nearest Stream: NEARMP ("));
}

void TestNearE2e::roversFollowDepartingBases()
{
    inbound::Rig rig(false);
    Nearest *near = startNearCaster(rig, m_data.path());
    QVERIFY(near);
    Base a(101, kLatA), b(202, northOfA(10000));
    QVERIFY(a.connect(rig, "A"));
    QVERIFY(b.connect(rig, "B"));
    bool bUp = true, aUp = true;
    auto run = [&](int seconds) { sendFor(rig, {{&a, aUp}, {&b, bUp}}, seconds); };
    QVERIFY2(bothInThePool(rig, near, run), qPrintable(near->poolContentsText(false)));

    // A rover that reports its position once, 2 km from B and 8 km from A.
    QTcpSocket *rover = rig.connect();
    QVERIFY(rover);
    QCOMPARE(inbound::Rig::exchange(rover,
                                    "GET /NEARMP HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic "
                                        + inbound::Rig::basic("u", "p") + "\r\n\r\n",
                                    12),
             QByteArray("ICY 200 OK\r\n"));
    rover->write(ggaSentence(northOfA(8000), kLonA, 420).toLatin1());
    QVERIFY(QTest::qWaitFor([&]() {
        run(1);
        return roversOn(rig, QStringLiteral("B")) == 1;
    }, 20000));

    // B leaves (it had also been put in the Not-USED pool): the rover is
    // moved to A at once, without another position and before the
    // one-minute pool pass, and B is in neither pool.
    near->addToNotUsedPool(QStringLiteral("B"));
    bUp = false;
    b.socket->disconnectFromHost();
    auto gone = [&](const QString &name) {
        return QTest::qWaitFor([&]() { return rig.table->indexOfMountPt(name, false, false) < 0; }, 10000);
    };
    QVERIFY(gone(QStringLiteral("B")));
    QVERIFY(!near->isInUsedPool(QStringLiteral("B")));
    QVERIFY(!near->isInNotUsedPool(QStringLiteral("B")));
    QCOMPARE(roversOn(rig, QStringLiteral("A")), 1);
    rover->readAll();
    QByteArray fromA;
    QVERIFY(QTest::qWaitFor([&]() {
        run(1);
        fromA += rover->readAll();
        return stationIdsIn(fromA).count(101) >= 3;
    }, 20000));
    // B's last frames may still have been on the way.
    const QList<int> ids = stationIdsIn(fromA);
    QVERIFY(!ids.mid(ids.indexOf(101)).contains(202));

    // A leaves too: no base is left, and the rover is ended with its note
    // at once.
    aUp = false;
    a.socket->disconnectFromHost();
    QVERIFY(gone(QStringLiteral("A")));
    QByteArray tail;
    QVERIFY2(QTest::qWaitFor([&]() {
                 tail += rover->readAll();
                 return rover->state() != QAbstractSocket::ConnectedState;
             }, 10000),
             qPrintable(rig.transcript().right(3000)));
    tail += rover->readAll();
    QVERIFY2(tail.endsWith("ICY 410 Gone\r\n"), tail.right(200).toHex().constData());
    QVERIFY(rig.transcript().contains(QLatin1String("<b>Forced Disconnect</b>; no suitable Base Station exists in the "
                                                    "<b>NEARMP</b> pool")));
    QCOMPARE(near->getUsedPoolCount(), 0);
}

// An account's base list holds for the base a NEAR mount point picks: a
// rover fenced to A is served A though B is nearer, and sent away when only
// B is in reach; with pass-through asked for it gets the nearest base; an
// account allowed the NEAR name alone gets no base at all.
void TestNearE2e::accountBaseListsHoldForNear()
{
    inbound::Rig rig(false);
    Nearest *near = startNearCaster(rig, m_data.path());
    QVERIFY(near);
    rig.addAccount(QStringLiteral("fenced"), QStringLiteral("pf"), 5)->byBase = {3, QStringLiteral("A,NEARMP"), {}, {}};
    rig.addAccount(QStringLiteral("through"), QStringLiteral("pt"), 5)->byBase =
        {3, QStringLiteral("A,NEARMP"), {}, QStringLiteral("NoNearPassThrough=0")};
    rig.addAccount(QStringLiteral("bare"), QStringLiteral("pb"), 5)->byBase = {3, QStringLiteral("NEARMP"), {}, {}};
    Base a(101, kLatA), b(202, northOfA(10000));
    QVERIFY(a.connect(rig, "A"));
    QVERIFY(b.connect(rig, "B"));
    auto run = [&](int seconds) { sendFor(rig, {{&a, true}, {&b, true}}, seconds); };
    QVERIFY2(bothInThePool(rig, near, run), qPrintable(near->poolContentsText(false)));

    // Asked for directly, B is refused to the fenced account.
    QTcpSocket *direct = rig.connect();
    QVERIFY(direct);
    const QByteArray refused = inbound::Rig::exchange(
        direct, "GET /B HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic " + inbound::Rig::basic("fenced", "pf")
                    + "\r\n\r\n",
        18);
    QVERIFY2(refused.startsWith("SOURCETABLE 200 OK"), refused.constData());

    struct Case
    {
        const char *user, *password;
        double north; // metres north of A (B is 10 km north)
        int station;  // the station served, 0 when the rover is sent away
    };
    const QList<Case> cases = {
        {"fenced", "pf", 8000, 101},   // 2 km from B, 8 km from A: A
        {"through", "pt", 8000, 202},  // pass-through: the nearest
        {"fenced", "pf", 65000, 0},    // A beyond the 60 km limit, B refused
        {"through", "pt", 65000, 202},
        {"bare", "pb", 8000, 0},       // the NEAR name alone: no base
    };
    for (const Case &c : cases) {
        const QString what = QStringLiteral("%1 at %2 m").arg(QLatin1String(c.user)).arg(c.north);
        QTcpSocket *rover = rig.connect();
        QVERIFY(rover);
        QCOMPARE(inbound::Rig::exchange(rover,
                                        "GET /NEARMP HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic "
                                            + inbound::Rig::basic(c.user, c.password) + "\r\n\r\n",
                                        12),
                 QByteArray("ICY 200 OK\r\n"));
        rover->write(ggaSentence(northOfA(c.north), kLonA, 420).toLatin1());
        QByteArray got;
        const bool ended = QTest::qWaitFor([&]() {
            run(1);
            got += rover->readAll();
            return got.contains("ICY 410 Gone") || (c.station && stationIdsIn(got).count(c.station) >= 3);
        }, 20000);
        QVERIFY2(ended, qPrintable(what));
        const QList<int> ids = stationIdsIn(got);
        if (c.station) {
            QVERIFY2(!got.contains("ICY 410 Gone"), qPrintable(what));
            QVERIFY2(ids.count(c.station) == ids.size(), qPrintable(what));
            rover->disconnectFromHost();
        } else {
            QVERIFY2(ids.isEmpty(), qPrintable(what));
            QVERIFY(rig.transcript().contains(QLatin1String("no base its user account may use is near enough.")));
        }
    }
}

// The times a base needs to join (after its first byte, and again after a
// restart), a push to the NEAR point's name, and the reason given for a
// base that never joins because its stream carries no station position.
void TestNearE2e::joinTimesRefusalsAndReasons()
{
    inbound::Rig rig(false);
    Nearest *near = startNearCaster(rig, m_data.path());
    QVERIFY(near);

    // The NEAR point's name is taken, listed or not, in both protocols.
    QVERIFY(rig.table->indexOfMountPt(QStringLiteral("NEARMP"), false, false) < 0);
    QTcpSocket *pusher = rig.connect();
    QVERIFY(pusher);
    QCOMPARE(inbound::Rig::exchange(pusher, "SOURCE PW /NEARMP\r\nSource-Agent: NTRIP test\r\n\r\n", -1, 2000),
             QByteArray("ICY 406 Not Acceptable\r\n"));
    pusher = rig.connect();
    QVERIFY(pusher);
    const QByteArray post = inbound::Rig::exchange(
        pusher, "POST /NEARMP HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic "
                    + inbound::Rig::basic("", "PW") + "\r\n\r\n",
        -1, 2000);
    QVERIFY2(post.startsWith("HTTP/1.1 406 Not Acceptable\r\n"), post.constData());
    QVERIFY(rig.transcript().contains(QLatin1String("<u>Rejected - the name is taken by a NEAR mount point</u>")));
    QVERIFY(rig.table->indexOfMountPt(QStringLiteral("NEARMP"), false, false) < 0);

    // A with its station position, N without one.
    Base a(101, kLatA), n(303, northOfA(3000));
    QVERIFY(a.connect(rig, "A"));
    QVERIFY(n.connect(rig, "N"));
    auto withoutStation = [](QByteArray bytes) {
        // The first frame of a second is its MT1005.
        const int length = ((quint8(bytes.at(1)) & 3) << 8 | quint8(bytes.at(2))) + 6;
        return bytes.mid(length);
    };
    bool aUp = true;
    int seconds = 0;
    // The second of the run at which A's stream was analysed (its first
    // 3,000 bytes seen, decoding begins).
    int analysed = -1;
    auto secondsUntil = [&](const std::function<bool()> &done, int limit) {
        const int start = seconds;
        while (!done() && seconds - start < limit) {
            rig.clock.advanceMs(1000);
            ++seconds;
            if (aUp)
                a.push();
            n.socket->write(withoutStation(n.feed.second(n.second++)));
            n.socket->flush();
            // The caster reads each second before the clock moves on.
            QTest::qWait(10);
            rig.server->scheduler().manageDeadClients();
            const MountPt *mp = rig.table->findMountPt(QStringLiteral("A"), false);
            const ProcessStreamView *ps = mp ? rig.server->tableHost().findProcessStream(mp) : nullptr;
            if (analysed < 0 && ps && ps->getMsgsDecoded() > 0)
                analysed = seconds - start;
        }
        return done() ? seconds - start : -1;
    };
    // A base joins once its station position is taken, 90 s after its
    // analysis (at its next MT1005, sent every second here), at the next
    // five-second pass.
    const int first = secondsUntil([&] { return near->isInUsedPool(QStringLiteral("A")); }, 300);
    QVERIFY2(analysed > 0 && first >= analysed + 90 && first <= analysed + 90 + 1 + 5,
             qPrintable(QStringLiteral("analysed at %1 s, joined at %2 s").arg(analysed).arg(first)));
    const QString reason = QStringLiteral("The stream <font color=blue><b>N</b></font> is not admitted to NEAR pool "
                                          "<b>NEARMP</b>, reason: No position known for the base");
    QVERIFY(secondsUntil([&] { return rig.transcript().contains(reason); }, 120) >= 0);
    secondsUntil([] { return false; }, 60);
    QCOMPARE(rig.transcript().count(reason), 1);
    QVERIFY(!near->isInUsedPool(QStringLiteral("N")));
    // A base that only waits for its position window is not reported.
    QVERIFY(!rig.transcript().contains(QLatin1String("<b>A</b></font> is not admitted")));

    // A restarts: it leaves the pool and joins again after the same time.
    aUp = false;
    a.socket->disconnectFromHost();
    QVERIFY(secondsUntil([&] { return !near->isInUsedPool(QStringLiteral("A"))
                                   && rig.table->indexOfMountPt(QStringLiteral("A"), false, false) < 0; }, 20) >= 0);
    secondsUntil([] { return false; }, 7);
    Base again(101, kLatA);
    QVERIFY(again.connect(rig, "A"));
    a.socket = again.socket;
    a.second = 0;
    aUp = true;
    analysed = -1;
    const int rejoin = secondsUntil([&] { return near->isInUsedPool(QStringLiteral("A")); }, 300);
    QVERIFY2(analysed > 0 && rejoin >= analysed + 90 && rejoin <= analysed + 90 + 1 + 5,
             qPrintable(QStringLiteral("analysed at %1 s, joined again at %2 s").arg(analysed).arg(rejoin)));
}

void TestNearE2e::mixedBasesStayAdmitted_data()
{
    QTest::addColumn<int>("style");
    QTest::newRow("legacy, each message an epoch") << int(StationFeed::LegacySeparate);
    QTest::newRow("legacy, one epoch") << int(StationFeed::LegacyJoined);
    QTest::newRow("MSM4") << int(StationFeed::Msm);
}

void TestNearE2e::mixedBasesStayAdmitted()
{
    QFETCH(int, style);
    inbound::Rig rig(false);
    rig.addAccount(QStringLiteral("u"), QStringLiteral("p"), 5);
    rig.table->init(false, &rig.console, &rig.server->tableHost());
    rig.server->setDataFilePath(m_data.path() + QLatin1Char('/'));
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    auto *near = new Nearest(rig.server.data());
    near->setUp(false, &rig.console, 0, 0, rig.server.data(), NearRtcm3, QStringLiteral("NEARMP"), 2000);
    // GPS and GLONASS with observables; 11 GPS satellites against a minimum of 8.
    near->setContentTypes(NearGps | NearGlonass | NearObservables);
    near->setMinGPS(8);
    near->setActive(true);
    near->setVerboseRpts(true);
    rig.server->slotKeeper().slotRegistry()->append(near);
    QVERIFY(rig.start());

    Base a(101, kLatA, 11), b(202, northOfA(10000), 11);
    for (Base *base : {&a, &b})
        base->feed.setStyle(StationFeed::Style(style));
    QVERIFY(a.connect(rig, "A"));
    QVERIFY(b.connect(rig, "B"));
    int second = 0;
    auto run = [&]() {
        rig.clock.advanceMs(1000);
        for (Base *base : {&a, &b}) {
            base->push();
            // Ephemeris in chunks of their own, as receivers send them.
            if (second % 10 == 5) {
                QTest::qWait(2);
                base->socket->write(base->feed.ephemeris());
                base->socket->flush();
            }
        }
        ++second;
        QTest::qWait(5);
        rig.server->scheduler().manageDeadClients();
    };
    auto bothUsed = [&]() { return near->isInUsedPool(QStringLiteral("A")) && near->isInUsedPool(QStringLiteral("B")); };
    QVERIFY2(QTest::qWaitFor([&]() {
                 run();
                 return bothUsed();
             }, 120000),
             qPrintable(near->poolContentsText(false) + rig.transcript().right(3000)));
    const int admitted = second;
    while (second < admitted + 600) {
        run();
        QVERIFY2(bothUsed(), qPrintable(QStringLiteral("second %1: %2").arg(second).arg(near->poolContentsText(false))));
        QVERIFY2(rig.table->indexOfMountPt(QStringLiteral("NEARMP"), false, false) >= 0 || second < admitted + 20,
                 qPrintable(QStringLiteral("NEARMP not listed at second %1").arg(second)));
    }
    const QString transcript = rig.transcript();
    QVERIFY2(!transcript.contains(QLatin1String("rejected from pool")) && !transcript.contains(QLatin1String("Dropped")),
             qPrintable(transcript.right(3000)));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestNearE2e)
#include "tst_e2e.moc"
