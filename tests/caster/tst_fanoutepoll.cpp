// The caster core on the epoll event dispatcher: timers, posted and deferred
// events, and real sockets accepted, fanned out to and closed.
#include "support/servertestkit.h"

#include "caster/network/epolleventdispatcher.h"

#include <QDir>
#include <QSocketNotifier>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kit;

class TestFanOutEpoll : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(qobject_cast<EpollEventDispatcher *>(QAbstractEventDispatcher::instance()));
        setUpProgram(m_home, m_data);
    }

    void timersKeepTheirPeriods();
    void postedAndDeferredEventsRun();
    void heldBackDeletionDoesNotSpin();
    void reusedDescriptorNumberIsWatched_data();
    void reusedDescriptorNumberIsWatched();
    void descriptorShortageBacksOff();
    void acceptsFansOutAndCloses();
    void readWatchesActAsNotifiers();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestFanOutEpoll::timersKeepTheirPeriods()
{
    QTimer repeating;
    int ticks = 0;
    connect(&repeating, &QTimer::timeout, [&]() { ++ticks; });
    repeating.start(20);
    bool single = false;
    QTimer::singleShot(50, [&]() { single = true; });
    // A timer stopped from its own handler fires no more.
    QTimer selfStop;
    int stops = 0;
    connect(&selfStop, &QTimer::timeout, [&]() {
        ++stops;
        selfStop.stop();
    });
    selfStop.start(5);
    QElapsedTimer t;
    t.start();
    QTest::qWait(300);
    QVERIFY(single);
    QCOMPARE(stops, 1);
    const int expected = int(t.elapsed() / 20);
    // Never more often than the period; a busy machine may make it fewer.
    QVERIFY2(ticks >= 3 && ticks <= expected + 1, qPrintable(QString::number(ticks)));
    QVERIFY(repeating.remainingTime() >= 0 && repeating.remainingTime() <= 20);
}

void TestFanOutEpoll::postedAndDeferredEventsRun()
{
    bool queued = false;
    QMetaObject::invokeMethod(this, [&]() { queued = true; }, Qt::QueuedConnection);
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    QVERIFY(QTest::qWaitFor([&]() { return queued && !doomed; }, 1000));

    // A worker thread's post wakes a waiting loop.
    bool fromThread = false;
    QEventLoop loop;
    QThread *worker = QThread::create([&]() {
        QThread::msleep(50);
        QMetaObject::invokeMethod(&loop, [&]() {
            fromThread = true;
            loop.quit();
        }, Qt::QueuedConnection);
    });
    worker->start();
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    worker->wait();
    delete worker;
    QVERIFY(fromThread);
}

void TestFanOutEpoll::acceptsFansOutAndCloses()
{
    Rig rig;
    QVERIFY(rig.start());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 300; ++i) {
        clients.emplace_back(new QTcpSocket);
        clients.back()->connectToHost(QHostAddress::LocalHost, rig.server->listeners().listeningPort(0));
    }
    QVERIFY(QTest::qWaitFor([&]() { return rig.server->clients().entryCount() == 300; }, 20000));
    for (auto &c : clients)
        c->write("GET /EPOLL HTTP/1.0\r\n\r\n");
    QVERIFY(QTest::qWaitFor([&]() { return rig.server->clients().clientsForMountPt("EPOLL").size() == 300; }, 10000));

    MountPt source;
    source.setName(QStringLiteral("EPOLL"));
    const QByteArray chunk(5000, 'e');
    for (int i = 0; i < 20; ++i)
        QCOMPARE(rig.server->clients().fanOutData(chunk, &source), 300);
    QVERIFY(QTest::qWaitFor(
        [&]() {
            for (auto &c : clients) {
                if (c->bytesAvailable() < 20 * chunk.size())
                    return false;
            }
            return true;
        },
        20000));

    // Removed connections are closed gently and released.
    QPointer<CasterConnection> first = rig.server->clients().clientAt(0);
    rig.server->clients().CloseAllClients(nullptr, -1);
    rig.tick(20000);
    QCOMPARE(rig.server->clients().entryCount(), 0);
    QVERIFY(QTest::qWaitFor([&]() { return !first; }, 5000));
    QVERIFY(QTest::qWaitFor([&]() { return clients.front()->state() == QAbstractSocket::UnconnectedState; }, 5000));
}

namespace {
// A read watch that drains its descriptor and gives up an object on each
// call, as a connection does when its peer ends.
struct DrainingWatch : EpollEventDispatcher::ReadWatcher
{
    EpollEventDispatcher *loop = nullptr;
    int fd = -1;
    int calls = 0;
    bool stopInside = false;
    QPointer<QObject> doomed;
    void descriptorReadable() override
    {
        ++calls;
        char buffer[64];
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        if (doomed)
            doomed->deleteLater();
        if (stopInside)
            loop->unwatchRead(fd, this);
    }
};
} // namespace

void TestFanOutEpoll::readWatchesActAsNotifiers()
{
    auto *loop = qobject_cast<EpollEventDispatcher *>(QAbstractEventDispatcher::instance());
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    DrainingWatch watch;
    watch.loop = loop;
    watch.fd = pair[0];
    watch.doomed = new QObject;
    loop->watchRead(pair[0], &watch);
    QTest::qWait(50);
    QCOMPARE(watch.calls, 0);

    // Readable: called; a deletion asked for in the call happens in this
    // loop, as it would in a notifier's handler.
    QCOMPARE(::write(pair[1], "x", 1), ssize_t(1));
    QVERIFY(QTest::qWaitFor([&]() { return watch.calls == 1 && !watch.doomed; }, 2000));

    // Unwatched: no more calls.
    loop->unwatchRead(pair[0], &watch);
    QCOMPARE(::write(pair[1], "y", 1), ssize_t(1));
    QTest::qWait(100);
    QCOMPARE(watch.calls, 1);

    // A watch that ends itself inside its call is not called again, and a
    // notifier then taking the descriptor gets its events.
    watch.stopInside = true;
    loop->watchRead(pair[0], &watch);
    QVERIFY(QTest::qWaitFor([&]() { return watch.calls == 2; }, 2000));
    QSocketNotifier notifier(pair[0], QSocketNotifier::Read);
    int notified = 0;
    connect(&notifier, &QSocketNotifier::activated, [&]() {
        ++notified;
        char c;
        while (::recv(pair[0], &c, 1, MSG_DONTWAIT) > 0) {
        }
    });
    QCOMPARE(::write(pair[1], "z", 1), ssize_t(1));
    QVERIFY(QTest::qWaitFor([&]() { return notified == 1; }, 2000));
    QCOMPARE(watch.calls, 2);
    notifier.setEnabled(false);
    ::close(pair[0]);
    ::close(pair[1]);
}

// An object given up in a handler and then a nested loop (a modal wait): Qt
// keeps its deletion for the outer loop, so one posted event stays queued all
// along. The nested loop must still sleep, not run pass after pass.
void TestFanOutEpoll::heldBackDeletionDoesNotSpin()
{
    QPointer<QObject> doomed = new QObject;
    int passes = -1;
    bool deletedInside = true;
    QTimer::singleShot(0, [&]() {
        doomed->deleteLater();
        QEventLoop nested;
        int awake = 0;
        auto counter = connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                               [&]() { ++awake; });
        QTimer::singleShot(300, &nested, &QEventLoop::quit);
        nested.exec();
        disconnect(counter);
        passes = awake;
        deletedInside = doomed.isNull();
    });
    QVERIFY(QTest::qWaitFor([&]() { return passes >= 0; }, 5000));
    QVERIFY(!deletedInside);
    // A sleeping loop wakes for the quit timer and little else; a spinning
    // one makes hundreds of thousands of passes in this time.
    QVERIFY2(passes < 100, qPrintable(QString::number(passes)));
    QVERIFY(QTest::qWaitFor([&]() { return doomed.isNull(); }, 5000));
}

void TestFanOutEpoll::reusedDescriptorNumberIsWatched_data()
{
    QTest::addColumn<bool>("oldWrite");
    QTest::addColumn<int>("newType");
    QTest::newRow("read, then read") << false << int(QSocketNotifier::Read);
    QTest::newRow("read and write, then read") << true << int(QSocketNotifier::Read);
    QTest::newRow("read, then write") << false << int(QSocketNotifier::Write);
}

// A descriptor watched in one pass is closed, and before the next pass the
// same number is opened again and watched: the kernel forgot the old one, so
// the new one must be told to it afresh.
void TestFanOutEpoll::reusedDescriptorNumberIsWatched()
{
    QFETCH(bool, oldWrite);
    QFETCH(int, newType);
    int first[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, first), 0);
    const int number = first[0];
    {
        QSocketNotifier read(number, QSocketNotifier::Read);
        QScopedPointer<QSocketNotifier> write(oldWrite ? new QSocketNotifier(number, QSocketNotifier::Write) : nullptr);
        QCoreApplication::processEvents();
    }
    ::close(first[0]);
    ::close(first[1]);

    int second[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, second), 0);
    if (second[0] != number) {
        QVERIFY(second[1] != number);
        QCOMPARE(::dup2(second[0], number), number);
        ::close(second[0]);
        second[0] = number;
    }
    QSocketNotifier again(number, QSocketNotifier::Type(newType));
    bool fired = false;
    connect(&again, &QSocketNotifier::activated, [&]() {
        fired = true;
        again.setEnabled(false);
    });
    if (newType == QSocketNotifier::Read)
        QCOMPARE(::write(second[1], "x", 1), ssize_t(1));
    QVERIFY(QTest::qWaitFor([&]() { return fired; }, 1000));
    again.setEnabled(false);
    ::close(second[0]);
    ::close(second[1]);
}

// Out of descriptors, connections wait in the listener's queue: the caster
// neither retries the accept on every pass nor logs each failure, and takes
// the waiting connections once descriptors are free again.
void TestFanOutEpoll::descriptorShortageBacksOff()
{
    Rig rig;
    QVERIFY(rig.start());
    // A connection taken earlier, as on any running caster: its accept round
    // ended on an empty queue.
    QVERIFY(rig.connectClient());
    constexpr int kPeers = 20;
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.emplace_back(new QTcpSocket);
        peers.back()->connectToHost(QHostAddress::LocalHost, rig.server->listeners().listeningPort(0));
    }
    // Room for three more descriptors: the limit lies just above the third
    // free number.
    QSet<int> open;
    for (const QString &fd :
         QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        open.insert(fd.toInt());
    int limit = 0;
    for (int free = 0; free < 3; ++limit)
        free += open.contains(limit) ? 0 : 1;
    rlimit before {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit tight = before;
    tight.rlim_cur = rlim_t(limit);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);

    int passes = 0;
    auto counter =
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&]() { ++passes; });
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    disconnect(counter);
    const int taken = rig.server->clients().entryCount();
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &before), 0);

    QVERIFY2(taken > 1 && taken < 1 + kPeers, qPrintable(QString::number(taken)));
    // A loop that retries on every pass makes tens of thousands in this time.
    QVERIFY2(passes < 100, qPrintable(QString::number(passes)));
    auto entries = [&](const QString &fragment) {
        int n = 0;
        for (const ConsoleEntry &e : rig.console.snapshot())
            n += e.text.contains(fragment) ? 1 : 0;
        return n;
    };
    QCOMPARE(entries(QStringLiteral("Out of file descriptors")), 1);
    QVERIFY(QTest::qWaitFor([&]() { return rig.server->clients().entryCount() == 1 + kPeers; }, 5000));
    QCOMPARE(entries(QStringLiteral("accepts connections again")), 1);
    QCOMPARE(entries(QStringLiteral("Out of file descriptors")), 1);
}

int main(int argc, char **argv)
{
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    TestFanOutEpoll test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fanoutepoll.moc"
