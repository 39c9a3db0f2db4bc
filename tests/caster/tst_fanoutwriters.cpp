// The fan-out on writer threads: every rover gets the same bytes in order
// whatever the writer count, while rovers join and leave; a stalled rover
// is dropped by the backlog rule and the others still get everything; the
// byte counters match what arrived.
#include "support/servertestkit.h"

#include "caster/network/fanoutwriters.h"

#include <QDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

using namespace kit;

namespace {
// Reads into `got` until it holds `size` bytes or the wait ends.
bool receiveInto(QTcpSocket *s, QByteArray &got, int size, int waitMs = 20000)
{
    return QTest::qWaitFor(
        [&]() {
            got += s->readAll();
            return got.size() >= size;
        },
        waitMs);
}

// Chunk i: its number, then bytes that differ from chunk to chunk, of a
// size that varies so that chunk borders fall anywhere.
QByteArray chunkNo(int i)
{
    QByteArray c = QByteArray::number(i).rightJustified(5, '0') + ':';
    c += QByteArray(100 + (i * 977) % 3000, char('A' + i % 23));
    return c;
}

// The chunks a rover that joined before chunk `from` is to receive.
QByteArray chunksFrom(int from, int chunks)
{
    QByteArray expected;
    for (int i = from; i < chunks; ++i)
        expected += chunkNo(i);
    return expected;
}

// Lowers the process's descriptor limit for its life, so that only `room`
// more descriptors can be opened, and puts the limit back.
struct DescriptorLimit
{
    explicit DescriptorLimit(int room)
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        rlimit lower = saved;
        lower.rlim_cur = rlim_t(lowestFree + room);
        setrlimit(RLIMIT_NOFILE, &lower);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
    rlimit saved {};
};

struct StreamRover
{
    QTcpSocket *socket;
    CasterConnection *connection;
    int from; // the first chunk it is to receive; -1 once it left
    QByteArray got;
};

// Connects a rover to the mount point SRC.
bool join(Rig &rig, std::vector<StreamRover> &rovers, int from)
{
    QTcpSocket *s = rig.connectClient(QStringLiteral("SRC"));
    if (!s)
        return false;
    rovers.push_back({s, rig.server->clients().clientAt(rig.server->clients().entryCount() - 1), from, {}});
    return true;
}
} // namespace

class TestFanOutWriters : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }

    void sameBytesInOrderWhileRoversComeAndGo_data();
    void sameBytesInOrderWhileRoversComeAndGo();
    void stalledRoverIsDroppedOthersGetAll_data();
    void stalledRoverIsDroppedOthersGetAll();
    void closedRoverEndsOthersGoOn();
    void oneDescriptorPerRoverNeverWrittenAfterItsEnd();
    void chunkSentHereWaitsForWhatItsWriterStillHas();
    void writersThatCannotStartRunNone_data();
    void writersThatCannotStartRunNone();
    void withoutWritersTheLoopSendsAndSaysSo();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestFanOutWriters::sameBytesInOrderWhileRoversComeAndGo_data()
{
    QTest::addColumn<int>("writers");
    QTest::addColumn<int>("roversAtStart");
    QTest::newRow("1") << 1 << 6;
    QTest::newRow("2") << 2 << 6;
    QTest::newRow("8") << 8 << 6;
    // Sent on the event loop's thread up to 64 rovers, by the writers
    // above: the two who join make 65, and the chunks then go through the
    // writers until the two who leave make 63 again. A rover still waiting
    // for its writer must get those chunks before any sent directly.
    QTest::newRow("2, across 64 rovers") << 2 << 63;
}

void TestFanOutWriters::sameBytesInOrderWhileRoversComeAndGo()
{
    QFETCH(int, writers);
    QFETCH(int, roversAtStart);
    WriterSetting setting(writers);
    Rig rig;
    QVERIFY(rig.start());
    MountPt source;
    source.setName(QStringLiteral("SRC"));

    std::vector<StreamRover> rovers;
    for (int i = 0; i < roversAtStart; ++i)
        QVERIFY(join(rig, rovers, 0));
    QCOMPARE(rig.server->clients().writerCount(), writers);

    const int chunks = 300;
    for (int i = 0; i < chunks; ++i) {
        if (i == 100) {
            QVERIFY(join(rig, rovers, i));
            QVERIFY(join(rig, rovers, i));
        }
        if (i == 200) {
            // Two rovers leave; their sockets close on the caster's side
            // while the data goes on.
            rovers[1].socket->abort();
            rovers[4].socket->abort();
            QVERIFY(QTest::qWaitFor(
                [&]() {
                    return rovers[1].connection->peerState() != QAbstractSocket::ConnectedState
                        && rovers[4].connection->peerState() != QAbstractSocket::ConnectedState;
                },
                5000));
        }
        rig.server->clients().fanOutData(chunkNo(i), &source);
        if (i % 50 == 0)
            QTest::qWait(5); // the readers read now and then
    }
    for (size_t r = 0; r < rovers.size(); ++r) {
        if (r == 1 || r == 4)
            continue;
        StreamRover &rover = rovers[r];
        const QByteArray expected = chunksFrom(rover.from, chunks);
        QVERIFY2(receiveInto(rover.socket, rover.got, expected.size()), qPrintable(QString::number(r)));
        QVERIFY2(rover.got == expected, qPrintable(QStringLiteral("rover %1: %2 of %3 bytes").arg(r).arg(rover.got.size()).arg(expected.size())));
        // Booked once sent: by the next pass or sweep, here asked at once.
        rig.server->clients().bookWriterBytes(rover.connection);
        QCOMPARE(rover.connection->bytesOut(), qint64(expected.size()));
    }
}

void TestFanOutWriters::stalledRoverIsDroppedOthersGetAll_data()
{
    QTest::addColumn<int>("writers");
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
}

void TestFanOutWriters::stalledRoverIsDroppedOthersGetAll()
{
    QFETCH(int, writers);
    WriterSetting setting(writers);
    Rig rig;
    QVERIFY(rig.start());
    MountPt source;
    source.setName(QStringLiteral("SRC"));
    QTcpSocket *stalled = rig.connectClient(QStringLiteral("SRC"));
    QVERIFY(stalled);
    CasterConnection *stalledConnection = rig.server->clients().clientAt(0);
    // It reads nothing from here on, and takes little into its buffer.
    stalled->setReadBufferSize(1);
    std::vector<QTcpSocket *> readers;
    std::vector<QByteArray> got(3);
    for (int i = 0; i < 3; ++i) {
        readers.push_back(rig.connectClient(QStringLiteral("SRC")));
        QVERIFY(readers.back());
    }
    rig.tick(20000); // past the start and the catch-up tick

    QByteArray expected;
    const QByteArray block(64 * 1024, 'x');
    for (int i = 0; i < 160; ++i) {
        QByteArray chunk = block;
        chunk.replace(0, 6, QByteArray::number(i).rightJustified(6, '0'));
        expected += chunk;
        rig.server->clients().fanOutData(chunk, &source);
        for (size_t r = 0; r < readers.size(); ++r)
            QVERIFY(receiveInto(readers[r], got[r], expected.size()));
    }
    // A writer books what the kernel took, not what it was handed: the
    // stalled rover was handed every chunk and took far less.
    if (QPointer<CasterConnection> alive = stalledConnection; writers > 1 && alive && alive->writerRover()) {
        const FanOutWriters::RoverRef rover = alive->writerRover();
        const quint64 sentBefore = rover->sent.load();
        rig.server->clients().bookWriterBytes(alive);
        const quint64 booked = quint64(alive->bytesOut());
        QVERIFY(booked >= sentBefore && booked <= rover->sent.load());
        if (rover->overflow.load() || rover->pending.load() > 0)
            QVERIFY2(alive->bytesOut() < qint64(expected.size()), qPrintable(QString::number(alive->bytesOut())));
    }
    rig.tick(1500);
    bool listed = false;
    for (const QPointer<CasterConnection> &c : rig.server->clients().list())
        listed = listed || c == stalledConnection;
    QVERIFY(!listed);
    for (size_t r = 0; r < readers.size(); ++r) {
        QVERIFY(got[r] == expected);
        CasterConnection *c = rig.server->clients().clientAt(int(r));
        QCOMPARE(c->bytesOut(), qint64(expected.size()));
    }
}

// Near the descriptor limit a writer's epoll set, its wake-up descriptor
// or its thread cannot be had: then no writer runs (none that is never
// woken, no join that waits at the end), the reason names the call, and
// no rover is taken.
void TestFanOutWriters::writersThatCannotStartRunNone_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<QString>("failedCall");
    QTest::newRow("no epoll set") << 0 << "epoll_create1";
    QTest::newRow("no wake-up descriptor") << 1 << "eventfd";
    QTest::newRow("second writer") << 2 << "epoll_create1";
}

void TestFanOutWriters::writersThatCannotStartRunNone()
{
    QFETCH(int, room);
    QFETCH(QString, failedCall);
    int sockets[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    {
        std::unique_ptr<FanOutWriters> writers;
        {
            DescriptorLimit limit(room);
            writers = std::make_unique<FanOutWriters>(4, 1 << 20);
        }
        QVERIFY(!writers->started());
        QCOMPARE(writers->threadCount(), 0);
        QVERIFY2(QString::fromStdString(writers->startError()).startsWith(failedCall + QLatin1Char(':')),
                 writers->startError().c_str());
        QVERIFY(!writers->adopt(sockets[0]));
    } // ends at once: no thread to join
    ::close(sockets[0]);
    ::close(sockets[1]);
}

// The caster then sends on the event loop's thread, says so once on the
// console, and every rover still gets every byte, booked once.
void TestFanOutWriters::withoutWritersTheLoopSendsAndSaysSo()
{
    WriterSetting setting(4);
    Rig rig;
    QVERIFY(rig.start());
    {
        DescriptorLimit limit(0);
        QCOMPARE(rig.server->clients().writerCount(), 1);
    }
    QVERIFY(consoleHas(rig.console, QStringLiteral("stream data is sent on the event loop's thread")));
    MountPt source;
    source.setName(QStringLiteral("SRC"));
    std::vector<StreamRover> rovers;
    for (int i = 0; i < 3; ++i)
        QVERIFY(join(rig, rovers, 0));
    const int chunks = 50;
    for (int i = 0; i < chunks; ++i)
        rig.server->clients().fanOutData(chunkNo(i), &source);
    for (StreamRover &rover : rovers) {
        QVERIFY(!rover.connection->writerRover());
        const QByteArray expected = chunksFrom(0, chunks);
        QVERIFY(receiveInto(rover.socket, rover.got, expected.size()));
        QVERIFY(rover.got == expected);
        QCOMPARE(rover.connection->bytesOut(), qint64(expected.size()));
    }
}

#include "common/testmain.h"
// A rover whose socket the caster closes while its writer holds the write
// side sees its connection end after the data it was given; the others
// still get the stream.
void TestFanOutWriters::closedRoverEndsOthersGoOn()
{
    WriterSetting setting(2);
    Rig rig;
    QVERIFY(rig.start());
    MountPt source;
    source.setName(QStringLiteral("SRC"));
    std::vector<QTcpSocket *> peers;
    for (int i = 0; i < 6; ++i) {
        peers.push_back(rig.connectClient(QStringLiteral("SRC")));
        QVERIFY(peers.back());
    }
    QCOMPARE(rig.server->clients().writerCount(), 2);
    QByteArray got[6];
    rig.server->clients().fanOutData(chunkNo(0), &source);
    for (int i = 0; i < 6; ++i)
        QVERIFY(receiveInto(peers[size_t(i)], got[i], chunkNo(0).size()));

    CasterConnection *closed = rig.server->clients().clientAt(2);
    QVERIFY(closed && closed->writerRover());
    closed->disconnectPeer();
    QVERIFY(QTest::qWaitFor([&]() {
        peers[2]->waitForReadyRead(10);
        got[2] += peers[2]->readAll();
        return peers[2]->state() == QAbstractSocket::UnconnectedState;
    }, 5000));
    rig.server->clients().fanOutData(chunkNo(1), &source);
    for (int i = 0; i < 6; ++i) {
        if (i != 2)
            QVERIFY(receiveInto(peers[size_t(i)], got[i], chunkNo(0).size() + chunkNo(1).size()));
    }
    QCOMPARE(got[2], chunkNo(0));
}

// A rover on a writer takes one descriptor, the connection's own. When the
// peer goes, Qt would close that descriptor by itself; the writer must not
// write to the number afterwards, when a newcomer may have it: the newcomer
// gets exactly the chunks from its arrival on, nothing of the leaver's.
void TestFanOutWriters::oneDescriptorPerRoverNeverWrittenAfterItsEnd()
{
    WriterSetting setting(2);
    Rig rig;
    QVERIFY(rig.start());
    QCOMPARE(rig.server->clients().writerCount(), 2);
    MountPt source;
    source.setName(QStringLiteral("SRC"));
    auto openDescriptors = []() {
        return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    };
    std::vector<StreamRover> rovers;
    const int before = openDescriptors();
    for (int i = 0; i < 8; ++i)
        QVERIFY(join(rig, rovers, 0));
    rig.server->clients().fanOutData(chunkNo(0), &source);
    for (StreamRover &r : rovers)
        QVERIFY(r.connection->writerRover());
    // The Qt sockets go once the event loop runs, their descriptors with them.
    QVERIFY(QTest::qWaitFor([&]() {
        return std::all_of(rovers.begin(), rovers.end(), [](const StreamRover &r) { return r.connection->isSocketReleased(); });
    }, 5000));
    // Both ends are in this process: two descriptors a rover, no third.
    QVERIFY2(openDescriptors() - before < 8 * 3, qPrintable(QString::number(openDescriptors() - before)));

    const int chunks = 200;
    for (int i = 1; i < chunks; ++i) {
        if (i % 40 == 0) {
            // A rover leaves while the writers are busy with the stream, and
            // a newcomer arrives at once, most likely on the same number.
            StreamRover &leaver = rovers[size_t(i / 40)];
            leaver.socket->abort();
            QVERIFY(QTest::qWaitFor(
                [&]() { return leaver.connection->peerState() == QAbstractSocket::UnconnectedState; }, 5000));
            leaver.from = -1;
            QVERIFY(join(rig, rovers, i));
        }
        rig.server->clients().fanOutData(chunkNo(i), &source);
        if (i % 25 == 0)
            QTest::qWait(5);
    }
    for (size_t r = 0; r < rovers.size(); ++r) {
        StreamRover &rover = rovers[r];
        if (rover.from < 0)
            continue;
        const QByteArray expected = chunksFrom(rover.from, chunks);
        QVERIFY2(receiveInto(rover.socket, rover.got, expected.size()), qPrintable(QString::number(r)));
        // Nothing more than that arrives either.
        rover.socket->waitForReadyRead(100);
        rover.got += rover.socket->readAll();
        QVERIFY2(rover.got == expected,
                 qPrintable(QStringLiteral("rover %1: %2 of %3 bytes").arg(r).arg(rover.got.size()).arg(expected.size())));
    }
}

// A small fan-out is sent on the calling thread, but a rover whose writer
// still has an earlier chunk for it gets the new one after that one. The
// writer is held up on another rover's gate, so its chunk waits for sure.
void TestFanOutWriters::chunkSentHereWaitsForWhatItsWriterStillHas()
{
    FanOutWriters pool(1, 1024 * 1024);
    int pairs[3][2];
    FanOutWriters::RoverRef rovers[3];
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pairs[i]), 0);
        rovers[i] = pool.adopt(pairs[i][0]);
        QVERIFY(rovers[i]);
    }
    auto readAll = [&](int i) {
        QByteArray got;
        char buffer[256];
        ssize_t n;
        while ((n = recv(pairs[i][1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            got.append(buffer, int(n));
        return got;
    };
    auto waitFor = [&](int i, const QByteArray &expected) {
        QByteArray got;
        // The comparison that follows says what was missing.
        static_cast<void>(QTest::qWaitFor([&]() {
            got += readAll(i);
            return got.size() >= expected.size();
        }, 5000));
        return got;
    };

    std::unique_lock<std::mutex> holdWriter(rovers[0]->gate);
    pool.send(0, "first;", {rovers[0], rovers[1]});
    pool.sendHere(0, "second;", {rovers[1], rovers[2]});
    // The rover with nothing at its writer has it already.
    QCOMPARE(readAll(2), QByteArray("second;"));
    QCOMPARE(readAll(1), QByteArray());
    holdWriter.unlock();
    QCOMPARE(waitFor(1, "first;second;"), QByteArray("first;second;"));
    QCOMPARE(waitFor(0, "first;"), QByteArray("first;"));

    // Released, the descriptors are the caller's to close.
    for (int i = 0; i < 3; ++i) {
        pool.release(rovers[i], false);
        ::close(pairs[i][0]);
        ::close(pairs[i][1]);
    }
}

VESK_TEST_GUILESS_MAIN(TestFanOutWriters)
#include "tst_fanoutwriters.moc"
