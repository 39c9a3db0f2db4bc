// The fan-out of stream chunks: which clients match, PUSH-Out states, dead
// sockets, ZIDE addition chains, the per-stream cost and the client index.
#include "support/servertestkit.h"

#include <QRandomGenerator>

using namespace kit;

namespace {
// Reads what a client socket has received within the wait.
QByteArray receive(QTcpSocket *s, int expected, int waitMs = 2000)
{
    QByteArray got;
    QTest::qWaitFor(
        [&]() {
            got += s->readAll();
            return got.size() >= expected;
        },
        waitMs);
    return got;
}

// A connection filed without a socket, as the request parser hands them in.
CasterConnection *addBare(TheServer *server, const QString &name, int type = MountPtType::Client)
{
    auto *c = new TestConnection(server);
    c->mountPt()->setName(name);
    c->mountPt()->setType(type);
    server->clients().AddNewClient(c);
    return c;
}

// What the index must hold: every live, non-PUSH-In client filed under its
// display name, in list order.
QVector<CasterConnection *> scan(TheServer *server, const QString &name)
{
    QVector<CasterConnection *> out;
    for (int i = 0; i < server->clients().entryCount(); ++i) {
        CasterConnection *c = server->clients().clientAt(i);
        if (c && c->mountPt()->type() != MountPtType::PushIn && c->mountPt()->displayName(false) == name)
            out.append(c);
    }
    return out;
}
} // namespace

class TestFanOut : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }

    void matchRule_data();
    void matchRule();
    void pushOutStates_data();
    void pushOutStates();
    void deadSocketDoesNotStopOthers();
    void partlyTakenChunkIsQueuedInOrder();
    void nothingListeningSendsNothing();
    void zideChainsEnd();
    void chunkCostsOnlyItsOwnClients();
    void indexMatchesFullScan();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestFanOut::matchRule_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("samePort");
    QTest::addColumn<bool>("receives");
    QTest::newRow("same name") << "SRC" << int(MountPtType::Client) << false << true;
    QTest::newRow("case differs") << "src" << int(MountPtType::Client) << false << false;
    QTest::newRow("other name") << "SRC2" << int(MountPtType::Client) << false << false;
    QTest::newRow("PUSH-In") << "SRC" << int(MountPtType::PushIn) << false << false;
    QTest::newRow("port of the source") << "SRC" << int(MountPtType::Client) << true << false;
}

void TestFanOut::matchRule()
{
    QFETCH(QString, asked);
    QFETCH(int, type);
    QFETCH(bool, samePort);
    QFETCH(bool, receives);
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connectClient(asked);
    QVERIFY(s);
    CasterConnection *c = rig.server->clients().clientAt(0);
    if (type != MountPtType::Client) {
        c->mountPt()->setType(type);
        rig.server->clients().reindexClient(c);
    }
    MountPt source;
    source.setName(QStringLiteral("SRC"));
    source.setPort(samePort ? c->mountPt()->port() : 2101);
    static const char kChunk[] = "\xd3\x00\x13 chunk of data";
    const QByteArray chunk(kChunk, sizeof kChunk - 1);
    QCOMPARE(rig.server->clients().fanOutData(chunk, &source), receives ? 1 : 0);
    if (receives) {
        QCOMPARE(receive(s, chunk.size()), chunk);
        // A writer thread's bytes are booked once sent: by the next pass or
        // sweep, here asked at once.
        rig.server->clients().bookWriterBytes(c);
        QCOMPARE(c->bytesOut(), qint64(chunk.size()));
        QCOMPARE(rig.server->clients().bytesSent(-1), quint64(chunk.size()));
        QCOMPARE(rig.server->clients().bytesSent(0), quint64(chunk.size()));
    } else {
        QVERIFY(receive(s, 1, 200).isEmpty());
        QCOMPARE(rig.server->clients().bytesSent(-1), quint64(0));
    }
    QCOMPARE(rig.server->clients().fanOutData(chunk, nullptr), -1);

    // The list dump never shows a password.
    c->mountPt()->setUserName(QStringLiteral("rover"));
    c->mountPt()->setPassword(QStringLiteral("s3cret"));
    const QString dump = rig.server->clients().clientListText();
    QVERIFY(dump.contains(QStringLiteral("rover:****@")));
    QVERIFY(!dump.contains(QStringLiteral("s3cret")));
}

void TestFanOut::pushOutStates_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("feed");
    QTest::addColumn<bool>("targetIsSource");
    QTest::addColumn<bool>("gets");
    QTest::newRow("idle") << 0 << "SRC" << false << false;
    QTest::newRow("connecting") << 2 << "SRC" << false << true;
    QTest::newRow("connected") << 3 << "SRC" << false << true;
    QTest::newRow("reconnecting") << 4 << "SRC" << false << true;
    QTest::newRow("disabled") << 5 << "SRC" << false << false;
    QTest::newRow("fed by another stream") << 3 << "OTHER" << false << false;
    QTest::newRow("target is the source") << 3 << "SRC" << true << false;
}

void TestFanOut::pushOutStates()
{
    QFETCH(int, state);
    QFETCH(QString, feed);
    QFETCH(bool, targetIsSource);
    QFETCH(bool, gets);
    Rig rig;
    QVERIFY(rig.start());
    MountPt source;
    source.setName(QStringLiteral("SRC"));
    source.setPort(2101);
    TestPushOut slot;
    slot.state = state;
    slot.source = feed;
    slot.target.setName(QStringLiteral("REMOTE"));
    if (targetIsSource)
        slot.target.copyFrom(&source);
    rig.streams.pushOuts.append(&slot);
    // No clients on the stream: the slot still gets the chunk; no client is written.
    QCOMPARE(rig.server->clients().fanOutData(QByteArray("abc"), &source), 0);
    QCOMPARE(slot.got.size(), gets ? 1 : 0);
    if (gets)
        QCOMPARE(slot.got.first(), QByteArray("abc"));
}

void TestFanOut::deadSocketDoesNotStopOthers()
{
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *first = rig.connectClient(QStringLiteral("SRC"));
    QTcpSocket *second = rig.connectClient(QStringLiteral("SRC"));
    QTcpSocket *third = rig.connectClient(QStringLiteral("SRC"));
    QVERIFY(first && second && third);
    CasterConnection *dead = rig.server->clients().clientAt(0);
    delete dead->socket();
    MountPt source;
    source.setName(QStringLiteral("SRC"));
    QCOMPARE(rig.server->clients().fanOutData(QByteArray("xyz"), &source), 2);
    QVERIFY(dead->isMarkedForDisconnect());
    QCOMPARE(dead->disconnectReason(), QStringLiteral("Dead socket"));
    QCOMPARE(receive(second, 3), QByteArray("xyz"));
    QCOMPARE(receive(third, 3), QByteArray("xyz"));
}

// A client that reads nothing for a while: the kernel takes only part of the
// chunks, the rest waits in the socket's buffer, and what arrives once it
// reads again is every chunk whole and in order, counted in full.
void TestFanOut::partlyTakenChunkIsQueuedInOrder()
{
    WriterSetting eventLoopOnly(1);
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *slow = rig.connectClient(QStringLiteral("SRC"));
    QTcpSocket *other = rig.connectClient(QStringLiteral("SRC"));
    QVERIFY(slow && other);
    CasterConnection *c = rig.server->clients().clientAt(0);
    QVERIFY(c->isPlainSocket());
    MountPt source;
    source.setName(QStringLiteral("SRC"));
    const quint64 sentBefore = rig.server->clients().bytesSent(-1);
    QByteArray expected;
    bool queued = false;
    // No event loop runs while the chunks go out, so neither peer reads.
    for (int i = 0; i < 200 && !queued; ++i) {
        QByteArray chunk(64 * 1024, char('a' + i % 26));
        chunk.replace(0, 4, QByteArray::number(i).rightJustified(4, '0'));
        expected += chunk;
        QCOMPARE(rig.server->clients().fanOutData(chunk, &source), 2);
        queued = c->socket()->bytesToWrite() > 0;
    }
    QVERIFY(queued);
    // A few more while the queue is not empty: they must follow it.
    for (int i = 0; i < 3; ++i) {
        const QByteArray chunk(1000, char('0' + i));
        expected += chunk;
        QCOMPARE(rig.server->clients().fanOutData(chunk, &source), 2);
    }
    QCOMPARE(c->bytesOut(), qint64(expected.size()));
    QCOMPARE(rig.server->clients().bytesSent(-1) - sentBefore, quint64(2 * expected.size()));
    const QByteArray got = receive(slow, expected.size(), 20000);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    QVERIFY(receive(other, expected.size(), 20000) == expected);
}

void TestFanOut::nothingListeningSendsNothing()
{
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connectClient(QStringLiteral("SRC"));
    QVERIFY(s);
    rig.server->listeners().ConnectionEnd(0);
    MountPt source;
    source.setName(QStringLiteral("SRC"));
    rig.clock.advanceMs(12000);
    const int linesBefore = rig.display.lines;
    QCOMPARE(rig.server->clients().fanOutData(QByteArray("abc"), &source), 0);
    QCOMPARE(rig.server->clients().fanOutBytes(), qint64(0));
    // The label refresh was overdue, so the fan-out ran a sweep.
    QVERIFY(rig.display.lines > linesBefore);
    bool noted = false;
    for (const ConsoleEntry &e : rig.console.snapshot())
        noted = noted || e.text.contains(QStringLiteral("## Force Label updates during heavy loading"));
    QVERIFY(noted);
}

void TestFanOut::zideChainsEnd()
{
    Rig rig;
    QVERIFY(rig.start());
    TestSink a(rig.server.data(), QStringLiteral("A"));
    TestSink b(rig.server.data(), QStringLiteral("B"));
    TestSink c(rig.server.data(), QStringLiteral("C"));
    TestSink gone(rig.server.data(), QStringLiteral("GONE"));
    rig.streams.sinks = {&a, &b, &c, &gone};
    QTcpSocket *onC = rig.connectClient(QStringLiteral("C"));
    QTcpSocket *onA = rig.connectClient(QStringLiteral("A"));
    QVERIFY(onC && onA);
    auto entry = [](const QString &from, TestSink &to) {
        ZideAddEntry e;
        e.sourceName = from;
        e.targetName = to.record.name();
        e.target = &to.record;
        return e;
    };
    MountPt *removedTarget = new MountPt;
    ZideAddEntry orphan;
    orphan.sourceName = QStringLiteral("A");
    orphan.target = removedTarget;
    delete removedTarget; // the slot went away: its entry is passed over
    rig.server->clients().zideAddList() = {entry("A", b), entry("B", a), entry("B", c), entry("A", a), orphan};

    // A feeds B, B feeds A back (stopped: A is on the chain) and C (delivered).
    rig.server->clients().fanOutData(QByteArray("chunk"), &a.record);
    QCOMPARE(b.received, 1);
    QCOMPARE(c.received, 1);
    QCOMPARE(a.received, 0);
    QCOMPARE(b.zideRestarts, 1);
    QCOMPARE(receive(onC, 5), QByteArray("chunk"));
    QCOMPARE(receive(onA, 5), QByteArray("chunk"));

    // An inactive target gets nothing.
    b.active = false;
    rig.server->clients().fanOutData(QByteArray("more"), &a.record);
    QCOMPARE(b.received, 1);
    QCOMPARE(c.received, 1);
}

void TestFanOut::chunkCostsOnlyItsOwnClients()
{
    Rig rig;
    QVERIFY(rig.start());
    for (int i = 0; i < 1000; ++i)
        addBare(rig.server.data(), QStringLiteral("ELSEWHERE%1").arg(i % 10));
    QTcpSocket *mine = rig.connectClient(QStringLiteral("MINE"));
    QVERIFY(mine);
    MountPt source;
    source.setName(QStringLiteral("MINE"));
    const quint64 before = rig.server->clients().fanOutExamined();
    for (int i = 0; i < 10; ++i)
        QCOMPARE(rig.server->clients().fanOutData(QByteArray("x"), &source), 1);
    QCOMPARE(rig.server->clients().fanOutExamined() - before, quint64(10));
    QCOMPARE(receive(mine, 10), QByteArray(10, 'x'));
}

void TestFanOut::indexMatchesFullScan()
{
    Rig rig;
    const QStringList names = {"A", "B", "C", "D"};
    QRandomGenerator rng(7);
    QList<QPointer<CasterConnection>> live;
    for (int i = 0; i < 200; ++i)
        live.append(addBare(rig.server.data(), names.at(int(rng.bounded(names.size())))));
    for (int step = 0; step < 400; ++step) {
        CasterConnection *c = live.at(int(rng.bounded(live.size())));
        if (!c)
            continue;
        switch (rng.bounded(5)) {
        case 0: // asks for another mount point
            c->mountPt()->setName(names.at(int(rng.bounded(names.size()))));
            rig.server->clients().reindexClient(c);
            break;
        case 1: // NEAR re-selection shows under an alias
            c->mountPt()->setAlias(rng.bounded(2) ? names.at(int(rng.bounded(names.size()))) : QString());
            rig.server->clients().reindexClient(c);
            break;
        case 2: // becomes a pushed-in source
            c->mountPt()->setType(rng.bounded(2) ? MountPtType::PushIn : MountPtType::Client);
            rig.server->clients().reindexClient(c);
            break;
        case 3:
            rig.server->clients().RemoveClient(c, true);
            break;
        default:
            delete c; // gone without a removal: the list keeps a null entry
            break;
        }
        if (step % 50 == 0)
            live.append(addBare(rig.server.data(), names.at(int(rng.bounded(names.size())))));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QString &name : names)
        QCOMPARE(rig.server->clients().clientsForMountPt(name), scan(rig.server.data(), name));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestFanOut)
#include "tst_fanout.moc"
