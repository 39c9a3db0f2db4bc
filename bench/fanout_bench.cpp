// Fan-out benchmark: the caster core runs in this process on 127.0.0.1; a
// second process (this program with --load) connects the NTRIP clients and
// reads their streams with epoll, so the caster's CPU time is measured apart
// from the load. Chunks carry a sequence number and their send time
// (CLOCK_MONOTONIC, shared by both processes), so the load measures the
// delivery latency.
//
//   bench_fanout_bench [--seconds 10] [--rate 1000] [--chunk 100]
//                      [--scenario all|1|2|3|4] [--dispatcher epoll|unix|glib]
//
// Scenarios: 1 (S=1, N=1000), 2 (S=100, N=1000), 3 (S=1000, N=10000),
// 4 (S=1, N=1000) with 9000 idle clients on another mount point.
// The event loop runs on the epoll dispatcher by default; "unix" is Qt's own
// UNIX dispatcher (QT_NO_GLIB=1) and "glib" Qt's GLib one, to compare.
#include "caster/casterconnection.h"
#include "caster/connectionaccounts.h"
#include "caster/connectionfactory.h"
#include "caster/epolleventdispatcher.h"
#include "caster/mountpt.h"
#include "caster/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint32 kMagic = 0x48434256; // "VBCH"

quint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint64(ts.tv_sec) * 1000000000ull + quint64(ts.tv_nsec);
}

double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for a while without spinning.
void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int argInt(const QStringList &args, const QString &name, int def)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : def;
}

QString argText(const QStringList &args, const QString &name, const QString &def)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : def;
}

// ---------------------------------------------------------------------------
// Load process: plain sockets and epoll.

struct LoadClient
{
    int fd = -1;
    std::string request;
    size_t requestSent = 0;
    bool connected = false;
    unsigned char partial[16];
    int partialLen = 0; // header bytes of the present record held so far
    int recordPos = 0;  // position within the present record
};

int runLoad(const QStringList &args)
{
    const int port = argInt(args, "--port", 0);
    const int clients = argInt(args, "--clients", 1000);
    const int mounts = argInt(args, "--mounts", 1);
    const int idle = argInt(args, "--idle", 0);
    const int chunk = argInt(args, "--chunk", 100);
    const int total = clients + idle;
    const int ep = epoll_create1(0);
    std::vector<LoadClient> all(static_cast<size_t>(total));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < total; ++i) {
        LoadClient &c = all[size_t(i)];
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (c.fd < 0) {
            fprintf(stderr, "socket: %s\n", strerror(errno));
            return 1;
        }
        const QString name = i < clients ? QStringLiteral("M%1").arg(i % mounts) : QStringLiteral("IDLE");
        c.request = QStringLiteral("GET /%1 HTTP/1.0\r\n\r\n").arg(name).toStdString();
        connect(c.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        epoll_event ev {};
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.u32 = quint32(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
        if (i % 500 == 499)
            usleep(20000); // let the caster accept in steps
    }

    std::vector<quint32> latencyUs;
    latencyUs.reserve(4000000);
    quint64 bytes = 0, records = 0, badRecords = 0;
    bool measuring = false;
    std::vector<epoll_event> events(1024);
    std::vector<unsigned char> buffer(256 * 1024);
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    {
        epoll_event ev {};
        ev.events = EPOLLIN;
        ev.data.u32 = 0xffffffffu;
        epoll_ctl(ep, EPOLL_CTL_ADD, 0, &ev);
    }
    for (;;) {
        const int n = epoll_wait(ep, events.data(), int(events.size()), 1000);
        for (int k = 0; k < n; ++k) {
            const quint32 id = events[size_t(k)].data.u32;
            if (id == 0xffffffffu) {
                char cmd[64];
                const ssize_t r = read(0, cmd, sizeof cmd);
                if (r <= 0 || memchr(cmd, 'S', size_t(r))) {
                    std::vector<quint32> sorted = latencyUs;
                    std::sort(sorted.begin(), sorted.end());
                    auto pct = [&](double p) {
                        return sorted.empty() ? 0u : sorted[std::min(sorted.size() - 1, size_t(p * sorted.size()))];
                    };
                    printf("RESULT %llu %llu %u %u %llu\n", static_cast<unsigned long long>(bytes),
                           static_cast<unsigned long long>(records), pct(0.5), pct(0.99),
                           static_cast<unsigned long long>(badRecords));
                    fflush(stdout);
                    return 0;
                }
                if (memchr(cmd, 'G', size_t(r))) {
                    measuring = true;
                    bytes = records = badRecords = 0;
                    latencyUs.clear();
                }
                continue;
            }
            LoadClient &c = all[id];
            if (events[size_t(k)].events & EPOLLOUT) {
                while (c.requestSent < c.request.size()) {
                    const ssize_t w = write(c.fd, c.request.data() + c.requestSent, c.request.size() - c.requestSent);
                    if (w <= 0)
                        break;
                    c.requestSent += size_t(w);
                }
                if (c.requestSent == c.request.size()) {
                    epoll_event ev {};
                    ev.events = EPOLLIN;
                    ev.data.u32 = id;
                    epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
                    if (!c.connected) {
                        c.connected = true;
                    }
                }
            }
            if (!(events[size_t(k)].events & EPOLLIN))
                continue;
            for (;;) {
                const ssize_t r = read(c.fd, buffer.data(), buffer.size());
                if (r <= 0)
                    break;
                const quint64 now = monotonicNs();
                if (measuring)
                    bytes += quint64(r);
                for (ssize_t at = 0; at < r; ++at) {
                    if (c.partialLen < 16)
                        c.partial[c.partialLen++] = buffer[size_t(at)];
                    if (c.partialLen == 16 && c.recordPos == 15) {
                        quint32 magic;
                        quint64 sent;
                        memcpy(&magic, c.partial, 4);
                        memcpy(&sent, c.partial + 8, 8);
                        if (measuring) {
                            if (magic == kMagic && sent <= now) {
                                latencyUs.push_back(quint32(std::min<quint64>((now - sent) / 1000, 0xffffffffu)));
                                ++records;
                            } else {
                                ++badRecords;
                            }
                        }
                    }
                    if (++c.recordPos == chunk) {
                        c.recordPos = 0;
                        c.partialLen = 0;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Caster side.

class BenchConnection : public CasterConnection
{
public:
    explicit BenchConnection(TheServer *server) : CasterConnection(server), m_server(server) {}
    void setup(bool verbose, int instance, qintptr descriptor, int listener, bool flag) override
    {
        CasterConnection::setup(verbose, instance, descriptor, listener, flag);
        if (QTcpSocket *s = socket())
            QObject::connect(s, &QIODevice::readyRead, this, [this]() { readyRead(false); });
    }
    void readyRead(bool) override
    {
        const QByteArray bytes = socket()->readAll();
        addBytesIn(bytes.size());
        if (!firstLine().isEmpty())
            return;
        m_request += bytes;
        const int end = m_request.indexOf("\r\n");
        if (end < 0)
            return;
        setFirstLine(QString::fromLatin1(m_request.left(end)));
        const QList<QByteArray> parts = m_request.left(end).split(' ');
        if (parts.size() >= 2 && parts.at(1).size() > 1) {
            mountPt()->setName(QString::fromLatin1(parts.at(1).mid(1)));
            m_server->reindexClient(this);
        }
    }

private:
    TheServer *m_server;
    QByteArray m_request;
};

class BenchFactory : public ConnectionFactory
{
public:
    CasterConnection *createConnection(TheServer *server) override { return new BenchConnection(server); }
};

class OpenAccounts : public ConnectionAccounts
{
public:
    bool isBusy() const override { return false; }
    void removeConnection(CasterConnection *) override {}
};

struct Scenario
{
    const char *name;
    int mounts;
    int clients;
    int idle;
};

bool runScenario(const Scenario &sc, const QStringList &args, TheServer &server)
{
    const int seconds = argInt(args, "--seconds", 10);
    const int rate = argInt(args, "--rate", 1000);
    const int chunk = std::max(16, argInt(args, "--chunk", 100));

    QProcess load;
    load.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    load.start(QCoreApplication::applicationFilePath(),
               {"--load", "--port", QString::number(server.listeningPort(0)), "--clients",
                QString::number(sc.clients), "--mounts", QString::number(sc.mounts), "--idle",
                QString::number(sc.idle), "--chunk", QString::number(chunk)});
    if (!load.waitForStarted(10000))
        return false;

    // Wait until every client has connected and asked for its mount point.
    const int total = sc.clients + sc.idle;
    QElapsedTimer wait;
    wait.start();
    auto filed = [&]() {
        int n = 0;
        for (int m = 0; m < sc.mounts; ++m)
            n += server.clientsForMountPt(QStringLiteral("M%1").arg(m)).size();
        return n + server.clientsForMountPt(QStringLiteral("IDLE")).size();
    };
    while (filed() < total && wait.elapsed() < 120000)
        runEvents(100);
    if (filed() < total) {
        fprintf(stderr, "%s: only %d of %d clients connected\n", sc.name, filed(), total);
        load.kill();
        load.waitForFinished();
        return false;
    }

    std::vector<std::unique_ptr<MountPt>> sources;
    for (int m = 0; m < sc.mounts; ++m) {
        sources.emplace_back(new MountPt);
        sources.back()->setName(QStringLiteral("M%1").arg(m));
        sources.back()->setType(MountPtType::PushIn);
        sources.back()->setPort(0);
    }
    const double chunksPerSecond = double(rate) / chunk;
    std::vector<double> due(size_t(sc.mounts), 0.0);
    quint32 seq = 0;
    QByteArray data(chunk, '\0');
    load.write("G\n");
    load.waitForBytesWritten();
    const double cpuStart = cpuSeconds();
    const quint64 sentStart = server.bytesSent(-1);
    QElapsedTimer run;
    run.start();
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&]() {
        const double t = run.nsecsElapsed() / 1e9;
        for (int m = 0; m < sc.mounts; ++m) {
            while (due[size_t(m)] <= t * chunksPerSecond) {
                due[size_t(m)] += 1.0;
                ++seq;
                const quint64 now = monotonicNs();
                memcpy(data.data(), &kMagic, 4);
                memcpy(data.data() + 4, &seq, 4);
                memcpy(data.data() + 8, &now, 8);
                server.fanOutData(QByteArray(data.constData(), data.size()), sources[size_t(m)].get());
            }
        }
    });
    // Spread the streams' chunks over the first second.
    for (int m = 0; m < sc.mounts; ++m)
        due[size_t(m)] = double(m) / sc.mounts;
    feed.start(5);
    runEvents(seconds * 1000);
    feed.stop();
    const double cpu = cpuSeconds() - cpuStart;
    const double elapsed = run.nsecsElapsed() / 1e9;
    const quint64 sent = server.bytesSent(-1) - sentStart;
    // Let the last chunks arrive, then ask the load for its figures.
    runEvents(500);
    load.write("S\n");
    QByteArray out;
    while (!out.contains('\n') && load.state() != QProcess::NotRunning) {
        load.waitForReadyRead(100);
        out += load.readAllStandardOutput();
    }
    load.waitForFinished(10000);
    const QList<QByteArray> f = out.trimmed().split(' ');
    if (f.size() < 6) {
        fprintf(stderr, "%s: no result from the load\n", sc.name);
        return false;
    }
    const double mb = f.at(1).toDouble() / 1e6;
    printf("%-34s clients %5d  streams %4d  idle %4d | delivered %8.2f MB/s  sent %8.2f MB/s | latency p50 %6.2f ms "
           "p99 %7.2f ms | caster CPU %5.1f %%  %7.3f s/MB\n",
           sc.name, sc.clients, sc.mounts, sc.idle, mb / elapsed, sent / 1e6 / elapsed, f.at(3).toDouble() / 1000.0,
           f.at(4).toDouble() / 1000.0, 100.0 * cpu / elapsed, mb > 0 ? cpu / mb : 0.0);
    fflush(stdout);

    server.CloseAllClients(nullptr, -1);
    runEvents(1000);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.contains("--load"))
        return runLoad(args);
    const QString dispatcher = argText(args, "--dispatcher", "epoll");
    if (dispatcher != "glib")
        qputenv("QT_NO_GLIB", "1");
    if (dispatcher == "epoll")
        QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication app(argc, argv);

    QTemporaryDir home, data;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    if (!DataFolder::establish(data.path()) || !AppSettings::instance())
        return 1;

    Console console;
    TheServer server(nullptr, false, &console);
    BenchFactory factory;
    OpenAccounts accounts;
    server.setConnectionFactory(&factory);
    server.setAccounts(&accounts);
    server.listenerEntry(0).localIP = QStringLiteral("127.0.0.1");
    server.listenerEntry(0).localPort = QStringLiteral("0");
    if (!server.ServerStartUp(0)) {
        fprintf(stderr, "The caster did not start\n");
        return 1;
    }
    printf("Event dispatcher: %s; %d s per scenario, %d B/s per client, %d-byte chunks\n",
           dispatcher == "glib" ? "GLib" : dispatcher == "epoll" ? "epoll" : "Qt UNIX (QT_NO_GLIB=1)", argInt(args, "--seconds", 10), argInt(args, "--rate", 1000),
           argInt(args, "--chunk", 100));

    const Scenario scenarios[] = {{"1: S=1, N=1000", 1, 1000, 0},
                                  {"2: S=100, N=1000", 100, 1000, 0},
                                  {"3: S=1000, N=10000", 1000, 10000, 0},
                                  {"4: S=1, N=1000 + 9000 idle", 1, 1000, 9000}};
    const QString which = argText(args, "--scenario", "all");
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        if (which == "all" || which.toInt() == i + 1)
            ok = runScenario(scenarios[i], args, server) && ok;
    }
    server.setQuitting(true);
    return ok ? 0 : 1;
}
