// A pushed-in stream as the server's core reaches it through its slot, on a
// running caster over 127.0.0.1 with the clock stepped: rovers count towards
// the stream's total of subscribers (and the total outlasts a reconnect, and
// a relay whose remote mount point has the stream's name takes none), the
// PUSH-In auto-sort reads the stream's own keys, ZIDE additions from another
// stream reach its rovers without counting as its data, a stream that should
// parse but flows unparsed gets parsing back at the five-minute task, and
// forced parse overrides count as the push-in's connections.
#include "inbound/support/inboundrig.h"

#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotfactory.h"
#include "caster/slots/streamslotregistry.h"
#include "streams/processstream.h"
#include "streams/processstreampushin.h"
#include "streams/streamanalyser.h"

using namespace inbound;

namespace {

// The caster's stream views come from its slot registry, as the program
// installs them.
void useSlotRegistry(Rig &rig)
{
    rig.server->setStreams(rig.server->slotKeeper().slotRegistry());
}

PushedInBoundData *liveSourceNamed(Rig &rig, const QString &name)
{
    for (PushedInBoundData *p : rig.server->pushInHost().pushInSources()) {
        if (p->mountPt()->displayName() == name && !p->isReplaced())
            return p;
    }
    return nullptr;
}

ProcessStream *streamOf(PushedInBoundData *source)
{
    auto *p = source ? dynamic_cast<ProcessStreamPushIn *>(source->getProcessStream()) : nullptr;
    return p ? p->processStream() : nullptr;
}

QString pushInOrder(Rig &rig)
{
    QStringList names;
    for (StreamSlot *s : rig.server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::PushIn))
        names << s->slotMountPt()->displayName();
    return names.join(QLatin1Char(','));
}

// One sweep tick of the server (above its tick interval, below the catch-up
// threshold).
void sweepAndSettle(Rig &rig, qint64 ms = 1500)
{
    rig.clock.advanceMs(ms);
    rig.server->scheduler().manageDeadClients();
    QTest::qWait(1);
}

// An NTRIP 1 server pushing the name under the caster's push-in password.
QTcpSocket *push(Rig &rig, const QByteArray &name)
{
    QTcpSocket *s = rig.connect();
    if (!s || Rig::exchange(s, "SOURCE PW /" + name + "\r\nSource-Agent: NTRIP test\r\n\r\n", 12) != "ICY 200 OK\r\n")
        return nullptr;
    return s;
}

// An NTRIP 2 server pushing the reserved name with the reservation's login.
QTcpSocket *pushReserved(Rig &rig, const QByteArray &name)
{
    QTcpSocket *s = rig.connect();
    if (!s)
        return nullptr;
    const QByteArray request = "POST /" + name
        + " HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic "
        + Rig::basic(QStringLiteral("ru"), QStringLiteral("rpw")) + "\r\n\r\n";
    const QByteArray reply = Rig::exchange(s, request, 17);
    return reply.startsWith("HTTP/1.1 200 OK\r\n") ? s : nullptr;
}

PushInReservation slotReservation(const QString &name)
{
    PushInReservation r;
    r.mountPt = name;
    r.userName = QStringLiteral("ru");
    r.password = QStringLiteral("rpw");
    r.oneIp = false;
    return r;
}

QTcpSocket *rover(Rig &rig, const QByteArray &name)
{
    QTcpSocket *s = rig.connect();
    if (!s || Rig::exchange(s, "GET /" + name + " HTTP/1.0\r\nUser-Agent: NTRIP test\r\n\r\n", 12) != "ICY 200 OK\r\n")
        return nullptr;
    return s;
}

// Bytes the stream has taken in, counted by its analyser while it analyses.
qint64 takenIn(ProcessStream *p)
{
    if (!p)
        return -1;
    const qint64 analysed = p->isInAnalysis() && p->analyser() ? p->analyser()->getBytesSeen() : 0;
    return qint64(p->getBytesIn()) + analysed;
}

// Writes the bytes from the pushing server and waits until its stream took
// them in.
bool feed(QTcpSocket *pusher, PushedInBoundData *source, const QByteArray &bytes)
{
    ProcessStream *p = streamOf(source);
    const qint64 before = takenIn(p);
    pusher->write(bytes);
    pusher->flush();
    return QTest::qWaitFor([&]() { return takenIn(streamOf(source)) == before + bytes.size(); }, 5000);
}

QByteArray readUntil(QTcpSocket *s, int size)
{
    QByteArray got;
    const bool complete = QTest::qWaitFor(
        [&]() {
            got += s->readAll();
            return got.size() >= size;
        },
        3000);
    Q_UNUSED(complete); // the caller compares what came
    return got;
}

// A chunk no format analysis recognises.
const QByteArray kJunk = QByteArray(200, '.');

} // namespace

class TestPushInSlot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void subscribersCountTowardsThePushedStream();
    void relayOfTheSameRemoteNameTakesNoneOfItsTotals();
    void autoSortReadsThePushedStreams_data();
    void autoSortReadsThePushedStreams();
    void zideAdditionsReachThePushedStreamsRovers();
    void stalledParsingRestartsAtTheFiveMinuteTask();
    void parseOverridesCountAsConnections();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestPushInSlot::initTestCase()
{
    setUpProgram(m_home, m_data);
    // Unreserved pushes pass unparsed.
    AppSettings::instance()->setPushed(QStringLiteral("parsePUSHinConnections"), false);
}

void TestPushInSlot::cleanup()
{
    AppSettings *s = AppSettings::instance();
    s->setPushed(QStringLiteral("autosortPUSHinConnections"), false);
    s->setPushed(QStringLiteral("autosortPUSHinOrder"), 1);
}

void TestPushInSlot::subscribersCountTowardsThePushedStream()
{
    Rig rig(true);
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    useSlotRegistry(rig);
    QVERIFY(rig.start());

    QTcpSocket *pusher = push(rig, "SUBS");
    QVERIFY(pusher);
    QPointer<PushedInBoundData> source = liveSourceNamed(rig, QStringLiteral("SUBS"));
    QVERIFY(source);
    StreamSlot *slot = rig.server->slotKeeper().slotRegistry()->byName(StreamSlotRegistry::PushIn, QStringLiteral("SUBS"));
    QVERIFY(slot);
    QCOMPARE(slot->totalClients(), qint64(0));

    // Two rovers, one of which leaves again: both count over the lifetime.
    QTcpSocket *first = rover(rig, "SUBS");
    QTcpSocket *second = rover(rig, "SUBS");
    QVERIFY(first && second);
    second->disconnectFromHost();
    sweepAndSettle(rig);
    QCOMPARE(slot->totalClients(), qint64(2));
    QVERIFY2(streamOf(source)->report().getClientsText().endsWith(QLatin1String(" / 2 [U]")),
             qPrintable(streamOf(source)->report().getClientsText()));

    // The server goes and comes back: the stream's total carries on.
    pusher->disconnectFromHost();
    QVERIFY(QTest::qWaitFor(
        [&]() {
            sweepAndSettle(rig);
            return !liveSourceNamed(rig, QStringLiteral("SUBS"));
        },
        5000));
    pusher = push(rig, "SUBS");
    QVERIFY(pusher);
    source = liveSourceNamed(rig, QStringLiteral("SUBS"));
    QVERIFY(source);
    slot = rig.server->slotKeeper().slotRegistry()->byName(StreamSlotRegistry::PushIn, QStringLiteral("SUBS"));
    QVERIFY(slot);
    QCOMPARE(slot->totalClients(), qint64(2));
    QVERIFY(rover(rig, "SUBS"));
    QCOMPARE(slot->totalClients(), qint64(3));
}

// A relay served here as RELAY1 from a remote mount point SUBS: the rovers
// of the pushed stream SUBS are that stream's, not the relay's.
void TestPushInSlot::relayOfTheSameRemoteNameTakesNoneOfItsTotals()
{
    AppSettings *s = AppSettings::instance();
    s->setValue(QStringLiteral("Relay/0/mountPtDetail"), QStringLiteral(":[]@127.0.0.1:9/SUBS"));
    s->setValue(QStringLiteral("Relay/0/vanityName"), QStringLiteral("RELAY1"));
    Rig rig(true);
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    useSlotRegistry(rig);
    // The relay as the program makes it (left idle: it is never started).
    StreamSlotFactory factory(*rig.server);
    rig.server->setSlotFactory(&factory);
    rig.server->slotLoader().loadRelaySettings();
    rig.server->setSlotFactory(nullptr);
    s->remove(QStringLiteral("Relay"));
    StreamSlotRegistry *registry = rig.server->slotKeeper().slotRegistry();
    StreamSlot *relay = registry->byName(StreamSlotRegistry::Relay, QStringLiteral("RELAY1"));
    QVERIFY(relay && relay->processStream());
    QScopedPointer<QObject> relayObject(relay->slotObject());
    QVERIFY(rig.start());

    QTcpSocket *pusher = push(rig, "SUBS");
    QVERIFY(pusher);
    PushedInBoundData *source = liveSourceNamed(rig, QStringLiteral("SUBS"));
    StreamSlot *pushed = registry->byName(StreamSlotRegistry::PushIn, QStringLiteral("SUBS"));
    QVERIFY(source && pushed);
    QVERIFY(rover(rig, "SUBS") && rover(rig, "SUBS"));
    QVERIFY(feed(pusher, source, kJunk));
    QCOMPARE(pushed->totalClients(), qint64(2));
    QCOMPARE(relay->totalClients(), qint64(0));
    QCOMPARE(streamOf(source)->report().getClientsText(), QStringLiteral("2 / 2 [U]"));
}

void TestPushInSlot::autoSortReadsThePushedStreams_data()
{
    QTest::addColumn<int>("order");
    // FIRST has two rovers and a data outage, SECOND neither, but a ZIDE
    // filter: each key puts SECOND first.
    QTest::newRow("total clients, fewest first") << 9;
    QTest::newRow("data outages, fewest first") << 3;
    QTest::newRow("ZIDE in use first") << 11;
}

void TestPushInSlot::autoSortReadsThePushedStreams()
{
    QFETCH(int, order);
    AppSettings *s = AppSettings::instance();
    s->setPushed(QStringLiteral("autosortPUSHinConnections"), true);
    s->setPushed(QStringLiteral("autosortPUSHinOrder"), order);
    Rig rig(true);
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    useSlotRegistry(rig);
    PushInReservation r = slotReservation(QStringLiteral("SECOND"));
    r.parsing = false;
    r.zideFilterActive = true;
    r.zideFilter = {1004};
    rig.server->reservations()->addReservation(r);
    QVERIFY(rig.start());

    // Pushed in this order, they are listed in this order.
    QTcpSocket *firstPusher = push(rig, "FIRST");
    QTcpSocket *secondPusher = pushReserved(rig, "SECOND");
    QVERIFY(firstPusher && secondPusher);
    PushedInBoundData *first = liveSourceNamed(rig, QStringLiteral("FIRST"));
    PushedInBoundData *second = liveSourceNamed(rig, QStringLiteral("SECOND"));
    QVERIFY(first && second);
    QVERIFY(rover(rig, "FIRST") && rover(rig, "FIRST"));
    QVERIFY(feed(firstPusher, first, kJunk));
    // FIRST goes quiet for longer than an outage while SECOND sends on.
    for (int i = 0; i < 10; ++i) {
        QVERIFY(feed(secondPusher, second, kJunk));
        sweepAndSettle(rig);
    }
    QVERIFY(feed(firstPusher, first, kJunk));
    QVERIFY(streamOf(first)->counters().getDataOutages() > streamOf(second)->counters().getDataOutages());

    const int runs = rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute);
    for (int i = 0; i < 60 && rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute) == runs; ++i) {
        QVERIFY(feed(firstPusher, first, kJunk));
        QVERIFY(feed(secondPusher, second, kJunk));
        sweepAndSettle(rig);
    }
    QVERIFY(rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute) > runs);
    QCOMPARE(pushInOrder(rig), QStringLiteral("SECOND,FIRST"));
}

void TestPushInSlot::zideAdditionsReachThePushedStreamsRovers()
{
    Rig rig(true);
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    useSlotRegistry(rig);
    PushInReservation r = slotReservation(QStringLiteral("TGT"));
    r.zideAddActive = true;
    r.zideAdd = QStringList{QStringLiteral("SRC")};
    rig.server->reservations()->addReservation(r);
    QVERIFY(rig.start());

    QTcpSocket *targetPusher = pushReserved(rig, "TGT");
    QTcpSocket *sourcePusher = push(rig, "SRC");
    QVERIFY(targetPusher && sourcePusher);
    PushedInBoundData *target = liveSourceNamed(rig, QStringLiteral("TGT"));
    PushedInBoundData *source = liveSourceNamed(rig, QStringLiteral("SRC"));
    QVERIFY(target && source);
    ProcessStream *tgt = streamOf(target);
    // The target analyses its own bytes first; an unknown format leaves it
    // unparsed, and active.
    for (int i = 0; i < 16; ++i)
        QVERIFY(feed(targetPusher, target, kJunk));
    QVERIFY(!tgt->isInAnalysis());
    const quint64 ownBefore = tgt->getBytesIn();
    QTcpSocket *onTarget = rover(rig, "TGT");
    QTcpSocket *onSource = rover(rig, "SRC");
    QVERIFY(onTarget && onSource);
    sweepAndSettle(rig);

    const QByteArray added = "added by SRC\r\n";
    QVERIFY(feed(sourcePusher, source, added));
    const QByteArray own = "own of TGT\r\n";
    QVERIFY(feed(targetPusher, target, own));
    // Each byte once, in order; the additions never count as the target's.
    QCOMPARE(readUntil(onTarget, added.size() + own.size()), added + own);
    QCOMPARE(readUntil(onSource, added.size()), added);
    QCOMPARE(tgt->getBytesIn(), ownBefore + quint64(own.size()));
    QCOMPARE(tgt->counters().getBytesAdded(), quint64(added.size()));
    QCOMPARE(tgt->health().getMsSinceLastAdd(), qint64(0));
}

void TestPushInSlot::stalledParsingRestartsAtTheFiveMinuteTask()
{
    Rig rig(true);
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    useSlotRegistry(rig);
    // EARLY and LATE should parse; OFF should not, nor FREE, pushed without a
    // reservation while the caster passes such pushes unparsed.
    rig.server->reservations()->addReservation(slotReservation(QStringLiteral("EARLY")));
    rig.server->reservations()->addReservation(slotReservation(QStringLiteral("LATE")));
    PushInReservation off = slotReservation(QStringLiteral("OFF"));
    off.parsing = false;
    rig.server->reservations()->addReservation(off);
    QVERIFY(rig.start());

    struct Pushed
    {
        QTcpSocket *socket = nullptr;
        PushedInBoundData *source = nullptr;
    };
    QVector<Pushed> pushed;
    auto join = [&](const QByteArray &name) {
        Pushed p;
        p.socket = name == "FREE" ? push(rig, name) : pushReserved(rig, name);
        p.source = liveSourceNamed(rig, QString::fromLatin1(name));
        pushed.append(p);
        return p.socket && p.source;
    };
    QVERIFY(join("EARLY"));
    QVERIFY(join("OFF"));
    QVERIFY(join("FREE"));

    // Every stream sends a chunk every 2 s and ends each analysis unparsed
    // after 16 chunks; LATE comes 150 s after the others.
    int step = 0;
    auto runUntilFiveMinuteTask = [&](int run) {
        while (rig.server->scheduler().taskRunCount(TaskScheduler::Task5Minute) < run) {
            if (++step == 75 && !join("LATE"))
                return false;
            for (const Pushed &p : qAsConst(pushed)) {
                if (!feed(p.socket, p.source, kJunk))
                    return false;
            }
            sweepAndSettle(rig, 2000);
            if (step > 1000)
                return false;
        }
        return true;
    };
    auto isParsing = [&](int i) { return streamOf(pushed.at(i).source)->isParsing(); };
    const QString line = QStringLiteral("Parsing restarted on the following %1 streams [%2]");
    const int runs = rig.server->scheduler().taskRunCount(TaskScheduler::Task5Minute);

    // At the first task LATE has flowed for less than three minutes.
    QVERIFY(runUntilFiveMinuteTask(runs + 1));
    QVERIFY2(rig.transcript().contains(line.arg(1).arg(QStringLiteral("EARLY"))), qPrintable(rig.transcript()));
    QVERIFY(isParsing(0));
    QVERIFY(streamOf(pushed.at(0).source)->getParseSetting());
    QVERIFY(!isParsing(1));
    QVERIFY(!isParsing(2));
    QVERIFY(!isParsing(3));

    // EARLY's new analysis has ended unparsed again by the next task.
    QVERIFY(runUntilFiveMinuteTask(runs + 2));
    QVERIFY(rig.transcript().contains(line.arg(2).arg(QStringLiteral("EARLY ,LATE"))));
    QVERIFY(isParsing(0) && isParsing(3));
    QVERIFY(!isParsing(1) && !isParsing(2));
}

// A forced parse override counts as a new connection of the push-in: the
// override reports the count so far, and the slot's connection count (a sort
// key of the PUSH-In list) follows it.
void TestPushInSlot::parseOverridesCountAsConnections()
{
    Rig rig(true);
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    useSlotRegistry(rig);
    QVERIFY(rig.start());
    QTcpSocket *pusher = push(rig, "OVR");
    QVERIFY(pusher);
    PushedInBoundData *source = liveSourceNamed(rig, QStringLiteral("OVR"));
    QVERIFY(source);
    StreamSlot *slot = rig.server->slotKeeper().slotRegistry()->byName(StreamSlotRegistry::PushIn, QStringLiteral("OVR"));
    QVERIFY(slot);
    // An override needs three minutes of data since the last reset.
    auto flowThreeMinutes = [&]() {
        for (int i = 0; i < 122; ++i) {
            if (!feed(pusher, source, kJunk))
                return false;
            sweepAndSettle(rig);
        }
        return true;
    };
    const QString line = QStringLiteral("Forced ON override, Parse state for OVR was: <b>Off</b>, %1");
    for (int count = 0; count < 2; ++count) {
        QVERIFY(flowThreeMinutes());
        QVERIFY(rig.server->tasks().forceParseOverride(QStringLiteral("OVR")));
        QVERIFY2(rig.transcript().contains(line.arg(count)), qPrintable(line.arg(count)));
        QCOMPARE(slot->connectionCount(), count + 1);
        QVERIFY(streamOf(source)->isParsing());
        // Back to passing unparsed, as the caster's switch has it.
        streamOf(source)->setParsing(false, false, true, false);
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestPushInSlot)
#include "tst_pushinslot.moc"
