// Fan-out benchmark: the caster runs in this process on 127.0.0.1 with its
// real inbound connections (the client factory of the program, the user
// account store with anonymous access, the push-in reservations with a
// master password). A second process (this program with --load) pushes S
// sources into the caster with NTRIP 1 SOURCE requests and connects N NTRIP
// clients with GET requests, all on plain sockets read and written with
// epoll, so the caster's CPU time is measured apart from the load. Every
// chunk a source sends carries a sequence number and its send time, from
// which the load measures the delivery latency.
//
//   bench_fanout_bench [--seconds 10] [--rate 1000] [--chunk 100]
//                      [--scenario all|1|2|3|4] [--dispatcher epoll|unix|glib]
//                      [--clients N --streams S --idle I --stalled K] [--writers W]
//                      [--caster-cpus 5-6 --load-cpus 7 --load-threads T] [--rounds R]
//
// Each scenario runs in a fresh caster process.
// Scenarios: 1 (S=1, N=1000), 2 (S=100, N=1000), 3 (S=1000, N=10000),
// 4 (S=1, N=1000) with 9000 idle clients on a mount point whose source sends
// nothing. --clients/--streams/--idle run one scenario of that size instead.
// The event loop runs on the caster's epoll dispatcher by default; "unix" is
// Qt's own UNIX dispatcher (QT_NO_GLIB=1) and "glib" Qt's GLib one.
// The load reads its clients on T threads (default: one per CPU it may run
// on), each with an epoll of its own. --stalled K adds K clients on the
// first mount point that stop reading once answered (their latency is not
// counted). --rounds R runs the scenario R times in the same caster and
// gives its resident memory after each round's connections are gone.
#include "caster/castertablemanagement.h"
#include "caster/aclientfactory.h"
#include "caster/epolleventdispatcher.h"
#include "caster/pushedinbounddata.h"
#include "caster/streamslotregistry.h"
#include "caster/theserver.h"
#include "benchcaster.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint32 kMagic = 0x48434256; // "VBCH"
const char kPassword[] = "benchpw";

quint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint64(ts.tv_sec) * 1000000000ull + quint64(ts.tv_nsec);
}

// The caster's resident memory now, in MB.
double residentMb()
{
    FILE *f = fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Ten thousand clients need more descriptors than a shell usually grants
// (twice as many in the caster with writer threads, which hold a duplicate
// of each rover's descriptor); a privileged run may raise the hard limit.
void raiseDescriptorLimit()
{
    rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) != 0)
        return;
    rlimit wanted {65536, 65536};
    if (r.rlim_max < wanted.rlim_max && setrlimit(RLIMIT_NOFILE, &wanted) == 0)
        return;
    if (r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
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

struct Peer
{
    int fd = -1;
    bool source = false;
    std::string request;
    size_t requestSent = 0;
    std::string replyLine; // the caster's first reply line, until complete
    bool answered = false; // "ICY 200 OK" came
    bool refused = false;
    bool stalled = false;  // reads nothing once answered (the slow-rover case)
    // Stream records as they arrive at a client.
    unsigned char header[16];
    int headerLen = 0;
    int recordPos = 0;
    // A source's schedule: seconds of the run at which its next chunk is due.
    double due = 0;
};

// The CPUs of a list such as "5-7" or "0,2,4-5"; empty when none is given.
std::vector<int> cpuList(const QString &text)
{
    std::vector<int> cpus;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList range = part.split(QLatin1Char('-'));
        const int from = range.value(0).toInt(), to = range.size() > 1 ? range.at(1).toInt() : from;
        for (int c = from; c <= to; ++c)
            cpus.push_back(c);
    }
    return cpus;
}

// Pins this process (and the threads it starts later) to the CPUs.
void pinTo(const std::vector<int> &cpus)
{
    if (cpus.empty())
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus)
        CPU_SET(c, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        fprintf(stderr, "sched_setaffinity: %s\n", strerror(errno));
}

int allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The state the load's threads share: what the main thread asks them to do
// and the counts they report.
struct LoadShared
{
    sockaddr_in addr {};
    int chunk = 100;
    std::atomic<bool> connect {false};
    std::atomic<bool> measuring {false};
    std::atomic<bool> stop {false};
    std::atomic<quint64> startNs {0};
    std::atomic<int> clientsReady {0};
    std::atomic<int> closed {0};
};

// Opens a non-blocking connection with its request waiting to go out.
Peer openPeer(const sockaddr_in &addr, bool source, const QString &name)
{
    Peer p;
    p.source = source;
    p.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (p.fd < 0) {
        fprintf(stderr, "socket: %s\n", strerror(errno));
        exit(1);
    }
    p.request = source ? QStringLiteral("SOURCE %1 /%2\r\nSource-Agent: NTRIP fanout_bench\r\nSTR: \r\n\r\n")
                             .arg(QLatin1String(kPassword), name)
                             .toStdString()
                       : QStringLiteral("GET /%1 HTTP/1.0\r\nUser-Agent: NTRIP fanout_bench\r\n\r\n").arg(name).toStdString();
    connect(p.fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    return p;
}

// Sends what is left of a peer's request; true once all of it is out.
bool sendRequest(Peer &p)
{
    while (p.requestSent < p.request.size()) {
        const ssize_t w = write(p.fd, p.request.data() + p.requestSent, p.request.size() - p.requestSent);
        if (w <= 0)
            break;
        p.requestSent += size_t(w);
    }
    return p.requestSent == p.request.size();
}

// Takes the caster's first reply line from the front of the bytes read;
// false while it is incomplete or when it is a refusal.
bool takeReply(Peer &p, const unsigned char *data, ssize_t size, ssize_t *at)
{
    while (*at < size && p.replyLine.size() < 512) {
        p.replyLine += char(data[(*at)++]);
        if (p.replyLine.size() >= 2 && p.replyLine.compare(p.replyLine.size() - 2, 2, "\r\n") == 0)
            break;
    }
    if (p.replyLine.size() < 2 || p.replyLine.compare(p.replyLine.size() - 2, 2, "\r\n") != 0)
        return false;
    if (p.replyLine.rfind("ICY 200", 0) != 0) {
        fprintf(stderr, "refused: %s", p.replyLine.c_str());
        p.refused = true;
        return false;
    }
    p.answered = true;
    return true;
}

// One reader thread: its share of the clients on an epoll of its own, so
// the load reads the clients of a chunk in parallel and the latency it
// measures is the caster's, not the time of one pass over every socket.
class Reader
{
public:
    Reader(LoadShared &shared, std::vector<std::pair<QString, bool>> clients)
        : m_shared(shared), m_names(std::move(clients))
    {
        m_buffer.resize(64 * 1024);
        m_latencyUs.reserve(1 << 20);
    }

    void start() { m_thread = std::thread([this]() { run(); }); }
    void join() { m_thread.join(); }
    std::vector<quint32> &latencies() { return m_latencyUs; }
    quint64 bytes() const { return m_bytes; }
    quint64 records() const { return m_records; }
    quint64 bad() const { return m_bad; }

private:
    void run()
    {
        m_ep = epoll_create1(0);
        std::vector<epoll_event> events(1024);
        bool opened = false;
        bool wasMeasuring = false;
        while (!m_shared.stop.load()) {
            if (!opened && m_shared.connect.load()) {
                opened = true;
                m_peers.reserve(m_names.size());
                for (size_t i = 0; i < m_names.size(); ++i) {
                    Peer p = openPeer(m_shared.addr, false, m_names[i].first);
                    p.stalled = m_names[i].second;
                    epoll_event ev {};
                    ev.events = EPOLLIN | EPOLLOUT;
                    ev.data.u32 = quint32(m_peers.size());
                    epoll_ctl(m_ep, EPOLL_CTL_ADD, p.fd, &ev);
                    m_peers.push_back(std::move(p));
                    if (i % 100 == 99)
                        usleep(5000); // let the caster accept in steps
                }
            }
            const bool measuring = m_shared.measuring.load();
            if (measuring && !wasMeasuring) {
                m_bytes = m_records = m_bad = 0;
                m_latencyUs.clear();
            }
            wasMeasuring = measuring;
            const int n = epoll_wait(m_ep, events.data(), int(events.size()), 50);
            for (int k = 0; k < n; ++k)
                serve(events[size_t(k)].data.u32, events[size_t(k)].events, measuring);
        }
        for (Peer &p : m_peers)
            close(p.fd);
        close(m_ep);
    }

    void serve(quint32 id, quint32 events, bool measuring)
    {
        Peer &p = m_peers[id];
        if ((events & EPOLLOUT) && sendRequest(p)) {
            epoll_event ev {};
            ev.events = EPOLLIN;
            ev.data.u32 = id;
            epoll_ctl(m_ep, EPOLL_CTL_MOD, p.fd, &ev);
        }
        if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
            return;
        for (;;) {
            if (p.stalled && p.answered)
                return; // a stalled rover leaves its data in the socket
            const ssize_t r = read(p.fd, m_buffer.data(), m_buffer.size());
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
                // The caster closed the connection.
                epoll_ctl(m_ep, EPOLL_CTL_DEL, p.fd, nullptr);
                if (!p.refused) {
                    p.refused = true;
                    ++m_shared.closed;
                }
            }
            if (r <= 0)
                break;
            ssize_t at = 0;
            if (!p.answered) {
                const bool wasRefused = p.refused;
                if (!takeReply(p, m_buffer.data(), r, &at)) {
                    if (p.refused && !wasRefused)
                        ++m_shared.closed;
                    continue;
                }
                ++m_shared.clientsReady;
                if (p.stalled) {
                    // Reads nothing more: stop being woken for it.
                    epoll_ctl(m_ep, EPOLL_CTL_DEL, p.fd, nullptr);
                    return;
                }
            }
            const quint64 now = monotonicNs();
            const quint64 startNs = m_shared.startNs.load();
            if (measuring)
                m_bytes += quint64(r - at);
            for (; at < r; ++at) {
                if (p.headerLen < 16)
                    p.header[p.headerLen++] = m_buffer[size_t(at)];
                if (p.headerLen == 16 && p.recordPos == 15 && measuring) {
                    quint32 magic;
                    quint64 sent;
                    memcpy(&magic, p.header, 4);
                    memcpy(&sent, p.header + 8, 8);
                    if (magic == kMagic && sent >= startNs && sent <= now) {
                        m_latencyUs.push_back(quint32(std::min<quint64>((now - sent) / 1000, 0xffffffffu)));
                        ++m_records;
                    } else if (magic != kMagic) {
                        ++m_bad;
                    }
                }
                if (++p.recordPos == m_shared.chunk) {
                    p.recordPos = 0;
                    p.headerLen = 0;
                }
            }
        }
    }

    LoadShared &m_shared;
    std::vector<std::pair<QString, bool>> m_names; // mount point, stalled
    std::vector<Peer> m_peers;
    std::vector<unsigned char> m_buffer;
    std::vector<quint32> m_latencyUs;
    quint64 m_bytes = 0, m_records = 0, m_bad = 0;
    int m_ep = -1;
    std::thread m_thread;
};

class Load
{
public:
    explicit Load(const QStringList &args)
        : m_port(argInt(args, "--port", 0)), m_clients(argInt(args, "--clients", 1000)),
          m_streams(argInt(args, "--streams", 1)), m_idle(argInt(args, "--idle", 0)),
          m_stalled(argInt(args, "--stalled", 0)), m_chunk(std::max(16, argInt(args, "--chunk", 100))),
          m_rate(argInt(args, "--rate", 1000))
    {
        m_shared.addr.sin_family = AF_INET;
        m_shared.addr.sin_port = htons(quint16(m_port));
        m_shared.addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_shared.chunk = m_chunk;
        pinTo(cpuList(argText(args, "--load-cpus", QString())));
        int threads = argInt(args, "--load-threads", 0);
        if (threads <= 0)
            threads = allowedCpus();
        // The clients in turn over the threads: the measured ones first,
        // then the stalled ones (on the first mount point), then the idle.
        std::vector<std::vector<std::pair<QString, bool>>> shares(static_cast<size_t>(threads));
        const int total = m_clients + m_stalled + m_idle;
        for (int i = 0; i < total; ++i) {
            QString name = i < m_clients ? QStringLiteral("M%1").arg(i % m_streams)
                : i < m_clients + m_stalled ? QStringLiteral("M0")
                                            : QStringLiteral("IDLE");
            shares[size_t(i % threads)].emplace_back(name, i >= m_clients && i < m_clients + m_stalled);
        }
        for (auto &share : shares)
            m_readers.push_back(std::make_unique<Reader>(m_shared, std::move(share)));
    }

    int run()
    {
        m_ep = epoll_create1(0);
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
        epoll_event in {};
        in.events = EPOLLIN;
        in.data.u32 = kStdin;
        epoll_ctl(m_ep, EPOLL_CTL_ADD, 0, &in);
        for (auto &r : m_readers)
            r->start();

        // The sources first (and one silent source for idle clients), so
        // every mount point exists before a client asks for it.
        for (int s = 0; s < m_streams; ++s)
            open(QStringLiteral("M%1").arg(s));
        if (m_idle > 0)
            open(QStringLiteral("IDLE"));
        for (;;) {
            int timeout = 200;
            if (m_sending) {
                const double next = m_nextDue - elapsed();
                timeout = next <= 0 ? 0 : std::max(1, int(next * 1000));
            }
            const int n = epoll_wait(m_ep, m_events.data(), int(m_events.size()), timeout);
            for (int k = 0; k < n; ++k) {
                const quint32 id = m_events[size_t(k)].data.u32;
                if (id == kStdin) {
                    if (!command())
                        return 0;
                    continue;
                }
                serve(id, m_events[size_t(k)].events);
            }
            if (m_sending && elapsed() >= m_nextDue)
                sendDue();
            if (!m_sending)
                report();
        }
    }

private:
    static constexpr quint32 kStdin = 0xffffffffu;

    double elapsed() const { return double(monotonicNs() - m_shared.startNs.load()) / 1e9; }

    void open(const QString &name)
    {
        Peer p = openPeer(m_shared.addr, true, name);
        epoll_event ev {};
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.u32 = quint32(m_peers.size());
        epoll_ctl(m_ep, EPOLL_CTL_ADD, p.fd, &ev);
        m_peers.push_back(std::move(p));
    }

    // A source's socket: its request, its reply, and what the caster may say.
    void serve(quint32 id, quint32 events)
    {
        Peer &p = m_peers[id];
        if ((events & EPOLLOUT) && sendRequest(p)) {
            epoll_event ev {};
            ev.events = EPOLLIN;
            ev.data.u32 = id;
            epoll_ctl(m_ep, EPOLL_CTL_MOD, p.fd, &ev);
        }
        if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
            return;
        unsigned char buffer[4096];
        for (;;) {
            const ssize_t r = read(p.fd, buffer, sizeof buffer);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
                epoll_ctl(m_ep, EPOLL_CTL_DEL, p.fd, nullptr);
                if (!p.refused) {
                    p.refused = true;
                    ++m_shared.closed;
                }
            }
            if (r <= 0)
                break;
            ssize_t at = 0;
            if (!p.answered && takeReply(p, buffer, r, &at))
                ++m_sourcesReady;
        }
    }

    // Commands from the caster: C connect the clients, G start sending and
    // measuring, S stop and print the figures.
    bool command()
    {
        char cmd[64];
        const ssize_t r = read(0, cmd, sizeof cmd);
        if (r == 0 || (r > 0 && memchr(cmd, 'S', size_t(r)))) {
            finish();
            return false;
        }
        if (r < 0)
            return true;
        if (memchr(cmd, 'C', size_t(r)))
            m_shared.connect = true;
        if (memchr(cmd, 'G', size_t(r))) {
            m_sending = true;
            m_shared.startNs = monotonicNs();
            m_shared.measuring = true;
            m_seq = 0;
            // Spread the streams' chunks over the first chunk period.
            const double period = double(m_chunk) / m_rate;
            for (int s = 0; s < m_streams; ++s)
                m_peers[size_t(s)].due = period * s / m_streams;
            m_cursor = 0;
            m_nextDue = 0;
            m_cpuStart = cpuSeconds();
        }
        return true;
    }

    // The sources share one period and start spread in their order, so they
    // fall due in turn: a cursor walks them.
    void sendDue()
    {
        const double period = double(m_chunk) / m_rate;
        const double t = elapsed();
        m_record.resize(size_t(m_chunk), 0);
        for (;;) {
            Peer &p = m_peers[size_t(m_cursor)];
            if (p.due > t) {
                m_nextDue = p.due;
                return;
            }
            p.due += period;
            ++m_seq;
            const quint64 now = monotonicNs();
            memcpy(m_record.data(), &kMagic, 4);
            memcpy(m_record.data() + 4, &m_seq, 4);
            memcpy(m_record.data() + 8, &now, 8);
            if (write(p.fd, m_record.data(), m_record.size()) != ssize_t(m_record.size()))
                ++m_shortWrites;
            m_cursor = (m_cursor + 1) % m_streams;
        }
    }

    // Progress lines for the caster: how many sources and clients got their answer.
    void report()
    {
        const std::string line = "READY " + std::to_string(m_sourcesReady) + " "
            + std::to_string(m_shared.clientsReady.load()) + " " + std::to_string(m_shared.closed.load()) + "\n";
        if (line != m_lastReport) {
            m_lastReport = line;
            fputs(line.c_str(), stdout);
            fflush(stdout);
        }
    }

    void finish()
    {
        // The last chunks in flight arrive before the figures are taken.
        m_sending = false;
        const double loadCpu = cpuSeconds() - m_cpuStart;
        const double sendSeconds = elapsed();
        usleep(300000);
        m_shared.measuring = false;
        m_shared.stop = true;
        std::vector<quint32> sorted;
        quint64 bytes = 0, records = 0, bad = 0;
        for (auto &r : m_readers) {
            r->join();
            sorted.insert(sorted.end(), r->latencies().begin(), r->latencies().end());
            bytes += r->bytes();
            records += r->records();
            bad += r->bad();
        }
        std::sort(sorted.begin(), sorted.end());
        auto pct = [&](double q) {
            return sorted.empty() ? 0u : sorted[std::min(sorted.size() - 1, size_t(q * sorted.size()))];
        };
        printf("RESULT %llu %llu %u %u %llu %llu %llu %.1f %u\n", static_cast<unsigned long long>(bytes),
               static_cast<unsigned long long>(records), pct(0.5), pct(0.99), static_cast<unsigned long long>(bad),
               static_cast<unsigned long long>(m_seq), static_cast<unsigned long long>(m_shortWrites),
               sendSeconds > 0 ? 100.0 * loadCpu / sendSeconds : 0.0, sorted.empty() ? 0u : sorted.back());
        fflush(stdout);
        for (Peer &p : m_peers)
            close(p.fd);
    }

    const int m_port, m_clients, m_streams, m_idle, m_stalled, m_chunk, m_rate;
    LoadShared m_shared;
    std::vector<std::unique_ptr<Reader>> m_readers;
    int m_ep = -1;
    std::vector<Peer> m_peers; // the sources, in order
    std::vector<epoll_event> m_events = std::vector<epoll_event>(64);
    bool m_sending = false;
    double m_nextDue = 0;
    int m_cursor = 0;
    double m_cpuStart = 0;
    std::vector<unsigned char> m_record;
    quint32 m_seq = 0;
    quint64 m_shortWrites = 0;
    int m_sourcesReady = 0;
    std::string m_lastReport;
};

// ---------------------------------------------------------------------------
// Caster side.

// The system clock, able to step forward once the listener has started: the
// caster delays clients during its first minute of listening.
class BenchClock : public Clock
{
public:
    qint64 monotonicMs() const override { return m_system.monotonicMs() + m_offsetMs.load(); }
    QDateTime nowUtc() const override { return m_system.nowUtc(); }
    void skipMs(qint64 ms) { m_offsetMs += ms; }

private:
    SystemClock m_system;
    std::atomic<qint64> m_offsetMs {0};
};

struct Scenario
{
    QString name;
    int streams;
    int clients;
    int idle;
    int stalled = 0;
};

// The last progress line of the load: sources answered, clients answered, closed.
struct Progress
{
    int sources = 0, clients = 0, closed = 0;
};

bool readProgress(QProcess &load, QByteArray *pending, Progress *progress, QByteArray *result)
{
    *pending += load.readAllStandardOutput();
    int eol;
    while ((eol = pending->indexOf('\n')) >= 0) {
        const QByteArray line = pending->left(eol).trimmed();
        pending->remove(0, eol + 1);
        const QList<QByteArray> f = line.split(' ');
        if (f.value(0) == "READY" && f.size() >= 4) {
            progress->sources = f.at(1).toInt();
            progress->clients = f.at(2).toInt();
            progress->closed = f.at(3).toInt();
        } else if (f.value(0) == "RESULT" && result) {
            *result = line;
        }
    }
    return load.state() != QProcess::NotRunning;
}

bool runScenario(const Scenario &sc, const QStringList &args, TheServer &server)
{
    const int seconds = argInt(args, "--seconds", 10);
    const int rate = argInt(args, "--rate", 1000);
    const int chunk = std::max(16, argInt(args, "--chunk", 100));
    const int sources = sc.streams + (sc.idle > 0 ? 1 : 0);

    QProcess load;
    load.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    load.start(QCoreApplication::applicationFilePath(),
               {"--load", "--port", QString::number(server.listeners().listeningPort(0)), "--clients", QString::number(sc.clients),
                "--streams", QString::number(sc.streams), "--idle", QString::number(sc.idle), "--stalled",
                QString::number(sc.stalled), "--chunk", QString::number(chunk), "--rate", QString::number(rate),
                "--load-cpus", argText(args, "--load-cpus", QString()), "--load-threads",
                QString::number(argInt(args, "--load-threads", 0))});
    if (!load.waitForStarted(10000))
        return false;
    QByteArray pending;
    Progress progress;
    auto waitUntil = [&](const std::function<bool()> &done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            runEvents(50);
            if (!readProgress(load, &pending, &progress, nullptr))
                return false;
        }
        return done();
    };
    auto fail = [&](const QString &why) {
        fprintf(stderr, "%s: %s\n", qPrintable(sc.name), qPrintable(why));
        load.kill();
        load.waitForFinished();
        return false;
    };

    // Every source pushed in and listed, then every client answered and filed.
    if (!waitUntil([&]() { return progress.sources >= sources && server.pushInHost().pushInSources().size() >= sources; }, 60000))
        return fail(QStringLiteral("%1 of %2 sources pushed in").arg(server.pushInHost().pushInSources().size()).arg(sources));
    load.write("C\n");
    const int total = sc.clients + sc.stalled + sc.idle;
    auto filed = [&]() {
        int n = 0;
        for (int m = 0; m < sc.streams; ++m)
            n += server.clients().clientsForMountPt(QStringLiteral("M%1").arg(m)).size();
        return n + (sc.idle > 0 ? server.clients().clientsForMountPt(QStringLiteral("IDLE")).size() : 0);
    };
    if (!waitUntil([&]() { return progress.clients >= total && filed() >= total; }, 180000))
        return fail(QStringLiteral("%1 of %2 clients answered, %3 filed, %4 closed")
                        .arg(progress.clients)
                        .arg(total)
                        .arg(filed())
                        .arg(progress.closed));

    load.write("G\n");
    load.waitForBytesWritten();
    const double cpuStart = cpuSeconds();
    const quint64 sentStart = server.clients().bytesSent(-1);
    QElapsedTimer run;
    run.start();
    runEvents(seconds * 1000);
    const double cpu = cpuSeconds() - cpuStart;
    const double elapsed = run.nsecsElapsed() / 1e9;
    const quint64 sent = server.clients().bytesSent(-1) - sentStart;
    // Resident memory with every client still connected.
    const double rss = residentMb();
    load.write("S\n");
    QByteArray result;
    QElapsedTimer end;
    end.start();
    while (result.isEmpty() && end.elapsed() < 20000) {
        runEvents(50);
        if (!readProgress(load, &pending, &progress, &result))
            break;
    }
    load.waitForFinished(10000);
    readProgress(load, &pending, &progress, &result);
    const QList<QByteArray> f = result.split(' ');
    if (f.size() < 10)
        return fail(QStringLiteral("no result from the load"));
    const double mb = f.at(1).toDouble() / 1e6;
    const double expected = double(f.at(6).toULongLong()) / sc.streams * sc.clients;
    printf("%-32s | delivered %6.2f MB/s (%5.1f %% of the chunks)  written %6.2f MB/s | latency p50 %7.2f ms  p99 %7.2f ms"
           "  max %7.2f ms | caster CPU %5.1f %%  %6.3f s/MB  RSS %6.1f MB | load CPU %5.1f %%%s\n",
           qPrintable(sc.name), mb / elapsed, expected > 0 ? 100.0 * f.at(2).toDouble() / expected : 0.0,
           sent / 1e6 / elapsed, f.at(3).toDouble() / 1000.0, f.at(4).toDouble() / 1000.0,
           f.at(9).toDouble() / 1000.0, 100.0 * cpu / elapsed, mb > 0 ? cpu / mb : 0.0, rss,
           f.at(8).toDouble(), f.at(5).toULongLong() || f.at(7).toULongLong() ? "  (damaged records!)" : "");
    fflush(stdout);

    // The load has closed its sockets; the caster lets its connections go
    // before the next scenario reuses the names.
    if (!waitUntil([&]() { return server.pushInHost().pushInSources().isEmpty() && server.clients().clientCount(-1) == 0; }, 60000))
        server.clients().CloseAllClients(nullptr, -1);
    runEvents(500);
    if (args.contains("--rounds")) {
        printf("    RSS with every connection gone: %.1f MB\n", residentMb());
        fflush(stdout);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    raiseDescriptorLimit();
    if (args.contains("--load"))
        return Load(args).run();
    // The caster's CPUs, before any of its threads starts (the load process
    // takes its own with --load-cpus).
    pinTo(cpuList(argText(args, "--caster-cpus", QString())));
    const QString dispatcher = argText(args, "--dispatcher", "epoll");
    if (dispatcher != "glib")
        qputenv("QT_NO_GLIB", "1");
    if (dispatcher == "epoll")
        QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication app(argc, argv);

    // Each named scenario runs in a caster of its own, so what one leaves
    // behind (ended streams, periodic work) never weighs on the next.
    const QString which = argText(args, "--scenario", "all");
    if (which == "all" && !args.contains("--clients") && !args.contains("--streams")) {
        bool ok = true;
        for (int i = 1; i <= 4; ++i) {
            QStringList one = args;
            one << "--scenario" << QString::number(i) << "--quiet";
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), one);
            ok = child.waitForFinished(-1) && child.exitCode() == 0 && ok;
        }
        return ok ? 0 : 1;
    }

    QTemporaryDir home, data;
    if (!prepareBenchFolders(home.path(), data.path()))
        return 1;
    // The writer threads of the fan-out (0: the program's default).
    AppSettings::instance()->setMisc(QStringLiteral("fanOutWriters"), argInt(args, "--writers", 0));

    BenchClock clock;
    Clock::setInstance(&clock);
    Console console;
    AClientFactory factory;
    TheServer server(nullptr, false, &console);
    server.setClock(&clock);
    if (!startBenchCaster(server, console, factory, kPassword))
        return 1;
    clock.skipMs(CasterListeners::kStartupPhaseMs + 1000);

    const int seconds = argInt(args, "--seconds", 10);
    if (!args.contains("--quiet") || which == "1") {
        const char *name = dispatcher == "glib" ? "GLib" : dispatcher == "epoll" ? "epoll" : "Qt UNIX (QT_NO_GLIB=1)";
        printf("Event dispatcher: %s; %d s per scenario, %d B/s per client, %d-byte chunks, writers setting %d\n", name,
               seconds, argInt(args, "--rate", 1000), argInt(args, "--chunk", 100), argInt(args, "--writers", 0));
        fflush(stdout);
    }

    QList<Scenario> scenarios = {{"1: S=1, N=1000", 1, 1000, 0},
                                 {"2: S=100, N=1000", 100, 1000, 0},
                                 {"3: S=1000, N=10000", 1000, 10000, 0},
                                 {"4: S=1, N=1000 + 9000 idle", 1, 1000, 9000}};
    if (args.contains("--clients") || args.contains("--streams")) {
        const int n = argInt(args, "--clients", 1000), s = std::max(1, argInt(args, "--streams", 1)),
                  idle = argInt(args, "--idle", 0), stalled = argInt(args, "--stalled", 0);
        scenarios = {{QStringLiteral("S=%1, N=%2%3%4")
                          .arg(s)
                          .arg(n)
                          .arg(idle ? QStringLiteral(" + %1 idle").arg(idle) : QString(),
                               stalled ? QStringLiteral(" + %1 stalled").arg(stalled) : QString()),
                      s, n, idle, stalled}};
    }
    // --rounds R repeats the scenario in the same caster: what the rovers
    // leave behind shows as resident memory growing from round to round.
    const int rounds = std::max(1, argInt(args, "--rounds", 1));
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < scenarios.size(); ++i) {
            if (scenarios.size() == 1 || which == "all" || which.toInt() == i + 1)
                ok = runScenario(scenarios.at(i), args, server) && ok;
        }
    }
    server.setQuitting(true);
    Clock::setInstance(nullptr);
    return ok ? 0 : 1;
}
