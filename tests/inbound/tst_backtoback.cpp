// Connections back to back against the caster on the program's own epoll
// event dispatcher: each closes before the next opens, so the kernel hands
// the caster the same descriptor numbers again and again. Every request must
// be answered at once, never left until some later sweep.
#include "support/inboundrig.h"

#include "caster/network/epolleventdispatcher.h"

#include <QThread>

#include <atomic>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace inbound;

namespace {

// A plain blocking peer in a thread of its own, so only the caster runs on
// the dispatcher under test.
class Peer
{
public:
    explicit Peer(quint16 port) : m_port(port) {}

    // One request on a fresh connection; the reply must begin within `ms`.
    // With `toEnd` the caster's whole reply up to its close is read,
    // otherwise the reply header, and then the peer closes.
    bool cycle(const QByteArray &request, bool toEnd, int ms, QByteArray *reply)
    {
        reply->clear();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
            && ::write(fd, request.constData(), size_t(request.size())) == request.size();
        QElapsedTimer t;
        t.start();
        bool done = false;
        while (ok && !done && t.elapsed() < ms) {
            pollfd p {fd, POLLIN, 0};
            if (::poll(&p, 1, int(qMax<qint64>(1, ms - t.elapsed()))) <= 0)
                continue;
            char buf[16384];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                done = toEnd;
                break;
            }
            reply->append(buf, int(n));
            done = !toEnd && reply->contains("\r\n\r\n");
        }
        ::close(fd);
        return ok && done;
    }

private:
    quint16 m_port;
};

} // namespace

class TestBackToBack : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(qobject_cast<EpollEventDispatcher *>(QAbstractEventDispatcher::instance()));
        setUpProgram(m_home, m_data);
    }

    void everyCycleIsAnswered();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

// Rovers on NTRIP 2 that hang up once the reply header came, alternating
// with sourcetable requests that the caster answers and closes.
void TestBackToBack::everyCycleIsAnswered()
{
    Rig rig(true);
    QVERIFY(rig.start());
    const quint16 port = rig.port();
    const QByteArray mount = "GET /MNT HTTP/1.1\r\nHost: 127.0.0.1\r\nNtrip-Version: Ntrip/2.0\r\n"
                             "User-Agent: NTRIP test\r\n\r\n";
    const QByteArray table = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nNtrip-Version: Ntrip/2.0\r\n"
                             "User-Agent: NTRIP test\r\n\r\n";
    constexpr int kCycles = 2000;
    std::atomic<int> done {0};
    std::atomic<bool> finished {false};
    QString failure;
    QThread *peer = QThread::create([&]() {
        Peer p(port);
        for (int i = 0; i < kCycles; ++i) {
            const bool rover = i % 2 == 0;
            QByteArray reply;
            const bool answered = p.cycle(rover ? mount : table, !rover, 1000, &reply);
            if (!answered || !reply.startsWith("HTTP/1.1 200 OK\r\n")
                || (!rover && !reply.endsWith("ENDSOURCETABLE\r\n"))) {
                failure = QStringLiteral("cycle %1 (%2): %3")
                              .arg(i)
                              .arg(rover ? QStringLiteral("rover") : QStringLiteral("table"),
                                   answered ? QString::fromLatin1(reply.left(80)) : QStringLiteral("no answer within 1 s"));
                break;
            }
            ++done;
        }
        finished = true;
    });
    peer->start();
    // The caster runs here, on this thread's loop, which sleeps in the
    // dispatcher between events as the program's does.
    QEventLoop loop;
    QTimer check;
    connect(&check, &QTimer::timeout, &loop, [&]() {
        if (finished.load())
            loop.quit();
    });
    check.start(50);
    loop.exec();
    peer->wait();
    delete peer;
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(done.load(), kCycles);
}

int main(int argc, char **argv)
{
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    TestBackToBack test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_backtoback.moc"
