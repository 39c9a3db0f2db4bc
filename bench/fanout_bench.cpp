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
//                      [--program build/app/veskNTRIP [--relay] [--wrap "heaptrack -o F"]
//                       [--setting Group/key=value ...] [--floor [PATH] --runs 3]] [--rtcm]
//
// Each scenario runs in a fresh caster process.
// Scenarios: 1 (S=1, N=1000), 2 (S=100, N=1000), 3 (S=1000, N=10000),
// 4 (S=1, N=1000) with 9000 idle clients on a mount point whose source sends
// nothing; 5 (S=100) and 6 (S=1000) with no client, the sources sending
// station data (RTCM 3 and RTCM 2, stationfeed.h) that the caster parses,
// measuring the memory a mount point takes ("all" runs 1 to 4).
// --clients/--streams/--idle run one scenario of that size instead; --rtcm
// gives it station data (the clients then count bytes only).
// --floor with --program runs the floor program (floorcaster, built beside
// this program from ../shared/bench/floorcaster.c) and the program in turn
// on the same scenario, --runs times each, and prints both with their ratio.
// The event loop runs on the caster's epoll dispatcher by default; "unix" is
// Qt's own UNIX dispatcher (QT_NO_GLIB=1) and "glib" Qt's GLib one.
// The load reads its clients on T threads (default: one per CPU it may run
// on), each with an epoll of its own. --stalled K adds K clients on the
// first mount point that stop reading once answered (their latency is not
// counted). --rounds R runs the scenario R times in the same caster and
// gives its resident memory after each round's connections are gone.
//
// --program PATH measures the real program instead: started headless with
// a data folder of its own (ban logic off, pushed-in streams unparsed), its
// CPU time and memory read from /proc. --relay adds a second copy: the
// sources push into the core, the clients ask the copy that relays the
// core's mount points. --wrap "CMD ARGS" starts the program under CMD (a
// heap profiler); --setting Misc/smMemory=true adds a setting to the
// caster's settings file. Run it in a PID namespace of its own, where no other copy
// of the program runs.
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/aclientfactory.h"
#include "caster/network/epolleventdispatcher.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "benchcaster.h"
#include "stationfeed.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include <csignal>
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

// A memory line of /proc/self/status in MB.
double selfStatusMb(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    char line[256];
    double kb = 0;
    const size_t n = strlen(field);
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0)
            kb = atof(line + n);
    if (f)
        fclose(f);
    return kb / 1000.0;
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
    // With station data (--rtcm): the kind of station and its next second.
    int kind = 0;
    int second = 0;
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
    // The sources send station data, not timed records: the clients only
    // count the bytes.
    bool rtcm = false;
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
            if (m_shared.rtcm) {
                if (size_t(r) < m_buffer.size())
                    break;
                continue;
            }
            // Only each record's first 16 bytes are read; the rest is
            // skipped in one step, so the load's own work per chunk does
            // not delay its reading of the next socket.
            const int chunk = m_shared.chunk;
            while (at < r) {
                if (p.headerLen < 16) {
                    // The header is the record's start (recordPos ==
                    // headerLen), and a record is at least 16 bytes.
                    const int take = int(std::min<ssize_t>(16 - p.headerLen, r - at));
                    memcpy(p.header + p.headerLen, m_buffer.data() + at, size_t(take));
                    p.headerLen += take;
                    p.recordPos += take;
                    at += take;
                    if (p.headerLen == 16 && measuring) {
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
                } else {
                    const int skip = int(std::min<ssize_t>(chunk - p.recordPos, r - at));
                    p.recordPos += skip;
                    at += skip;
                }
                if (p.recordPos == chunk) {
                    p.recordPos = 0;
                    p.headerLen = 0;
                }
            }
            // A short read emptied the socket; were more to come meanwhile,
            // the level-triggered epoll reports it again. A read to learn
            // that nothing is left would double the load's system calls.
            if (size_t(r) < m_buffer.size())
                break;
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
        // Sources may push into another caster than the one the clients ask
        // (the relay case: into A, the clients on B).
        m_sourceAddr = m_shared.addr;
        m_sourceAddr.sin_port = htons(quint16(argInt(args, "--source-port", m_port)));
        m_shared.chunk = m_chunk;
        m_shared.rtcm = args.contains("--rtcm");
        // A minute of each kind of station, sent in a loop; the sources of
        // one kind share it.
        if (m_shared.rtcm)
            for (int kind = 0; kind < stationfeed::kKinds; ++kind)
                m_feeds.push_back(stationfeed::seconds(kind, 100 + kind, 60));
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
            if (!m_shared.measuring.load())
                report();
        }
    }

private:
    static constexpr quint32 kStdin = 0xffffffffu;

    double elapsed() const { return double(monotonicNs() - m_shared.startNs.load()) / 1e9; }

    void open(const QString &name)
    {
        Peer p = openPeer(m_sourceAddr, true, name);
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

    // Commands from the caster: C connect the clients, W start sending, G
    // start (again) sending and measuring, S stop and print the figures.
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
        // W sends without measuring (a relay lists a stream once data flows).
        const bool warm = memchr(cmd, 'W', size_t(r)) != nullptr;
        if (warm || memchr(cmd, 'G', size_t(r))) {
            m_sending = true;
            m_shared.startNs = monotonicNs();
            m_shared.measuring = !warm;
            m_seq = 0;
            // Spread the streams' chunks over the first chunk period.
            const double period = this->period();
            for (int s = 0; s < m_streams; ++s) {
                m_peers[size_t(s)].due = period * s / m_streams;
                m_peers[size_t(s)].kind = s % stationfeed::kKinds;
            }
            m_cursor = 0;
            m_nextDue = 0;
            m_cpuStart = cpuSeconds();
        }
        return true;
    }

    // The sources share one period and start spread in their order, so they
    // fall due in turn: a cursor walks them.
    // Station data goes out once a second, as stations send it.
    double period() const { return m_shared.rtcm ? 1.0 : double(m_chunk) / m_rate; }

    void sendDue()
    {
        const double period = this->period();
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
            if (m_shared.rtcm) {
                const std::vector<QByteArray> &feed = m_feeds[size_t(p.kind)];
                const QByteArray &bytes = feed[size_t(p.second++) % feed.size()];
                if (write(p.fd, bytes.constData(), size_t(bytes.size())) != ssize_t(bytes.size()))
                    ++m_shortWrites;
                m_cursor = (m_cursor + 1) % m_streams;
                continue;
            }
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
    sockaddr_in m_sourceAddr {};
    std::vector<std::unique_ptr<Reader>> m_readers;
    int m_ep = -1;
    std::vector<Peer> m_peers; // the sources, in order
    std::vector<epoll_event> m_events = std::vector<epoll_event>(64);
    bool m_sending = false;
    double m_nextDue = 0;
    int m_cursor = 0;
    double m_cpuStart = 0;
    std::vector<unsigned char> m_record;
    std::vector<std::vector<QByteArray>> m_feeds; // a minute of each kind of station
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
    // The sources send station data (RTCM 3 and RTCM 2), parsed by the caster.
    bool rtcm = false;
};

// The figures of one scenario's run.
struct Figures
{
    double p50Ms = 0, p99Ms = 0, maxMs = 0, cpuPercent = 0, rssMb = 0, peakMb = 0;
};

// The scenarios the arguments name: 1 to 4 measure the fan-out; 5 and 6
// the memory of many parsed mount points with no rover.
QList<Scenario> scenarioList(const QStringList &args)
{
    const bool rtcm = args.contains("--rtcm");
    if (args.contains("--clients") || args.contains("--streams")) {
        const int n = argInt(args, "--clients", 1000), s = std::max(1, argInt(args, "--streams", 1)),
                  idle = argInt(args, "--idle", 0), stalled = argInt(args, "--stalled", 0);
        return {{QStringLiteral("S=%1, N=%2%3%4%5")
                     .arg(s)
                     .arg(n)
                     .arg(idle ? QStringLiteral(" + %1 idle").arg(idle) : QString(),
                          stalled ? QStringLiteral(" + %1 stalled").arg(stalled) : QString(),
                          rtcm ? QStringLiteral(", RTCM") : QString()),
                 s, n, idle, stalled, rtcm}};
    }
    return {{"1: S=1, N=1000", 1, 1000, 0},
            {"2: S=100, N=1000", 100, 1000, 0},
            {"3: S=1000, N=10000", 1000, 10000, 0},
            {"4: S=1, N=1000 + 9000 idle", 1, 1000, 9000},
            {"5: S=100 RTCM, no rover", 100, 0, 0, 0, true},
            {"6: S=1000 RTCM, no rover", 1000, 0, 0, 0, true}};
}

// Whether the run parses its pushed-in streams (station data is parsed).
bool parsesStreams(const QStringList &args)
{
    if (args.contains("--rtcm"))
        return true;
    const QString which = argText(args, "--scenario", "all");
    return !args.contains("--clients") && !args.contains("--streams") && (which == "5" || which == "6");
}

// The mount points the run's scenarios push (the largest of them).
int scenarioStreams(const QStringList &args)
{
    const QString which = argText(args, "--scenario", "all");
    const QList<Scenario> list = scenarioList(args);
    int streams = 1;
    for (int i = 0; i < list.size(); ++i)
        if (list.size() == 1 || which == "all" || which.toInt() == i + 1)
            streams = std::max(streams, list.at(i).streams);
    return streams;
}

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

// The caster a scenario measures: the one in this process or the real
// program in processes of its own.
class Target
{
public:
    virtual ~Target() = default;
    // Where the clients ask and where the sources push in.
    virtual quint16 clientPort() const = 0;
    virtual quint16 sourcePort() const { return clientPort(); }
    // Every mount point of the scenario is served.
    virtual bool mountPtsServed(const Scenario &sc) = 0;
    // The mount points are served only once their sources send.
    virtual bool servesOnceDataFlows() const { return false; }
    // Every client the load got an answer for is filed with the caster.
    virtual bool clientsFiled(const Scenario &, int) { return true; }
    // CPU seconds and resident memory (MB) of the caster that serves the
    // clients; bytes it wrote (-1 when it cannot tell).
    virtual double cpuSeconds() = 0;
    virtual double residentMb() = 0;
    // Its anonymous resident memory (heap, stacks) and peak resident memory, MB.
    virtual double anonymousMb() { return 0; }
    virtual double peakMb() { return 0; }
    virtual qint64 bytesWritten() { return -1; }
    // The clients and sources of a finished scenario are gone.
    virtual bool connectionsGone() = 0;
    virtual void dropConnections() {}
    // A line about the other processes of the scenario (empty when none).
    virtual QString extraFigures() { return QString(); }
    // What the resident memory is made of (empty when not told).
    virtual QString memoryDetail() { return QString(); }
    // The highest resident memory so far, the end of the connections
    // included (empty when not told).
    virtual QString peakSoFar() { return QString(); }
};

class InProcessTarget : public Target
{
public:
    explicit InProcessTarget(TheServer &server) : m_server(server) {}
    quint16 clientPort() const override { return m_server.listeners().listeningPort(0); }
    bool mountPtsServed(const Scenario &sc) override
    {
        return m_server.pushInHost().pushInSources().size() >= sc.streams + (sc.idle > 0 ? 1 : 0);
    }
    bool clientsFiled(const Scenario &sc, int total) override
    {
        int n = 0;
        for (int m = 0; m < sc.streams; ++m)
            n += m_server.clients().clientsForMountPt(QStringLiteral("M%1").arg(m)).size();
        if (sc.idle > 0)
            n += m_server.clients().clientsForMountPt(QStringLiteral("IDLE")).size();
        return n >= total;
    }
    double cpuSeconds() override { return ::cpuSeconds(); }
    double residentMb() override { return ::residentMb(); }
    double anonymousMb() override { return selfStatusMb("RssAnon:"); }
    double peakMb() override { return selfStatusMb("VmHWM:"); }
    qint64 bytesWritten() override { return qint64(m_server.clients().bytesSent(-1)); }
    bool connectionsGone() override
    {
        return m_server.pushInHost().pushInSources().isEmpty() && m_server.clients().entryCount() == 0;
    }
    void dropConnections() override { m_server.clients().CloseAllClients(nullptr, -1); }

private:
    TheServer &m_server;
};

// ---------------------------------------------------------------------------
// The real program as the caster: started in a data folder of its own with a
// settings file (headless, the ban logic off, pushed-in streams unparsed,
// the master push-in password), measured from /proc.

// A port of 127.0.0.1 nobody listens on now.
quint16 freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    quint16 port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// Sends a request and returns what comes back until the peer closes or ms pass.
QByteArray exchange(quint16 port, const QByteArray &request, int ms)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return QByteArray();
    timeval tv {ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray got;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && write(fd, request.constData(), size_t(request.size())) == request.size()) {
        char buffer[4096];
        ssize_t n;
        while (got.size() < (1 << 20) && (n = read(fd, buffer, sizeof buffer)) > 0)
            got.append(buffer, int(n));
    }
    close(fd);
    return got;
}

QByteArray sourcetable(quint16 port)
{
    return exchange(port, "GET / HTTP/1.0\r\nUser-Agent: NTRIP fanout_bench\r\n\r\n", 5000);
}

QByteArray procFile(qint64 pid, const char *name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parent pid of a process; -1 when it is gone.
qint64 parentOf(qint64 pid)
{
    const QByteArray stat = procFile(pid, "stat");
    const int close = stat.lastIndexOf(')');
    return close < 0 ? -1 : stat.mid(close + 2).split(' ').value(1).toLongLong();
}

// The program under a wrapper (heaptrack) runs as a descendant of the
// process started: the first one whose name begins with the program's.
qint64 programPid(qint64 started, const QByteArray &name)
{
    if (procFile(started, "comm").trimmed() == name)
        return started;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &e : entries) {
        bool numeric = false;
        const qint64 pid = e.toLongLong(&numeric);
        if (!numeric || procFile(pid, "comm").trimmed() != name)
            continue;
        for (qint64 up = parentOf(pid); up > 1; up = parentOf(up))
            if (up == started)
                return pid;
    }
    return -1;
}

// The CPU time of a process (all its threads), in seconds.
double processCpuSeconds(qint64 pid)
{
    const QByteArray stat = procFile(pid, "stat");
    const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line (11 and 12 here).
    return double(f.value(11).toLongLong() + f.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// A memory line of /proc/PID/status in MB.
double processStatusMb(qint64 pid, const char *field)
{
    for (const QByteArray &line : procFile(pid, "status").split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toDouble() / 1000.0;
    return 0;
}

// One copy of the program.
class Program
{
public:
    // The settings file's text is given; the program runs under `name` (a
    // link to it), so that two copies do not take each other for a second
    // copy of the same caster.
    bool start(const QString &program, const QString &name, const QString &ini, const QStringList &wrapper)
    {
        if (!m_dir.isValid())
            return false;
        m_name = name.toUtf8();
        const QString data = m_dir.filePath(QStringLiteral("data")), home = m_dir.filePath(QStringLiteral("home"));
        const QString link = m_dir.filePath(name);
        if (!QDir().mkpath(data) || !QDir().mkpath(home) || !QFile::link(QFileInfo(program).absoluteFilePath(), link))
            return false;
        QFile f(data + QStringLiteral("/veskNTRIP.ini"));
        if (!f.open(QIODevice::WriteOnly) || f.write(ini.toUtf8()) < 0)
            return false;
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(v));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        QStringList command = wrapper;
        // The test-only option shortens the program's first minute, in
        // which it turns clients away, to 2 s; it changes nothing else.
        command << link << QStringLiteral("--data-dir") << data << QStringLiteral("--test-startup-phase-ms")
                << QStringLiteral("2000");
        m_process.start(command.takeFirst(), command);
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (m_pid < 0 && t.elapsed() < 10000) {
            m_pid = programPid(m_process.processId(), m_name.left(15));
            if (m_pid < 0)
                usleep(50000);
        }
        return m_pid > 0;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_pid), SIGTERM);
        if (!m_process.waitForFinished(120000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    ~Program() { stop(); }

    bool running() const { return m_process.state() != QProcess::NotRunning; }

    double cpuSeconds() const { return processCpuSeconds(m_pid); }
    // A memory line of /proc/PID/status in MB.
    double statusMb(const char *field) const { return processStatusMb(m_pid, field); }

    int descriptors() const
    {
        return QDir(QStringLiteral("/proc/%1/fd").arg(m_pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size();
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_name;
    QProcess m_process;
    qint64 m_pid = -1;
};

QString programSettings(quint16 port, int writers, bool parse)
{
    return QStringLiteral("[Caster-Client]\nIP=127.0.0.1\nPort=%1\n\n"
                          "[Misc]\nautoStartCaster=true\nautoStartUARTs=false\nautoStartRemotes=true\n"
                          "autoStartPushedOut=false\nfanOutWriters=%2\n\n"
                          "[Pushed]\nallowPUSHinConnections=true\nparsePUSHinConnections=%4\npassword=%3\n\n"
                          "[IPbanSettings]\nenableBanLogic=false\n")
        .arg(port)
        .arg(writers)
        .arg(QLatin1String(kPassword), parse ? QStringLiteral("true") : QStringLiteral("false"));
}

// The program serving the clients; with a relay, a second copy (A) takes
// the sources and the first (B) relays each of A's mount points under the
// same name.
class ProgramTarget : public Target
{
public:
    bool start(const QStringList &args, int streams)
    {
        m_program = argText(args, "--program", QString());
        const QString wrap = argText(args, "--wrap", QString());
        m_wrapper = wrap.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const int writers = argInt(args, "--writers", 0);
        m_relay = args.contains("--relay");
        m_streams = streams;
        m_port = freePort();
        m_edgeSettings = programSettings(m_port, writers, parsesStreams(args));
        // --setting Group/key=value (repeated) adds a setting of the caster's.
        for (int i = args.indexOf("--setting"); i >= 0 && i + 1 < args.size(); i = args.indexOf("--setting", i + 1)) {
            const QString item = args.at(i + 1);
            const int slash = item.indexOf(QLatin1Char('/'));
            if (slash > 0)
                m_edgeSettings += QStringLiteral("\n[%1]\n%2\n").arg(item.left(slash), item.mid(slash + 1));
        }
        if (!m_relay)
            return startEdge();
        // The relay asks the core at once when it starts, and a caster that
        // is turned away waits minutes before it asks again: the relaying
        // copy starts once the core serves the scenario's mount points.
        m_corePort = freePort();
        m_edgeSettings += QStringLiteral("\n[Relay]\n");
        for (int s = 0; s < streams; ++s)
            m_edgeSettings += QStringLiteral("%1\\mountPtDetail=\":[]@127.0.0.1:%2/M%1\"\n"
                                             "%1\\vanityName=M%1\n%1\\useRev2=false\n%1\\logging=false\n"
                                             "%1\\parsing=false\n")
                                  .arg(s)
                                  .arg(m_corePort);
        return m_core.start(m_program, QStringLiteral("veskNTRIP-core"), programSettings(m_corePort, writers, parsesStreams(args)), {})
            && waitForTable(m_core, m_corePort);
    }

    // Waits out a copy's first minute, in which it turns clients away.
    bool waitForTable(const Program &copy, quint16 port)
    {
        printf("Waiting for the program on port %d to serve the sourcetable (its first minute)\n", port);
        fflush(stdout);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 180000 && copy.running() && !sourcetable(port).startsWith("SOURCETABLE 200 OK"))
            runEvents(1000);
        return sourcetable(port).startsWith("SOURCETABLE 200 OK");
    }

    bool startEdge()
    {
        m_edgeStarted = true;
        if (!m_edge.start(m_program, QStringLiteral("veskNTRIP"), m_edgeSettings, m_wrapper)
            || !waitForTable(m_edge, m_port))
            return false;
        m_baseDescriptors = m_edge.descriptors();
        return true;
    }

    void stop()
    {
        m_edge.stop();
        m_core.stop();
    }

    quint16 clientPort() const override { return m_port; }
    quint16 sourcePort() const override { return m_relay ? m_corePort : m_port; }
    bool servesOnceDataFlows() const override { return m_relay; }
    bool mountPtsServed(const Scenario &sc) override
    {
        // Asked at most every half second: each ask is a connection.
        if (m_lastAsk.isValid() && m_lastAsk.elapsed() < 500)
            return m_served;
        m_lastAsk.start();
        if (!m_edgeStarted) {
            const QByteArray core = sourcetable(m_corePort);
            for (int m = 0; m < sc.streams; ++m)
                if (!core.contains(QStringLiteral("STR;M%1;").arg(m).toUtf8()))
                    return false;
            if (!startEdge())
                return false;
        }
        const QByteArray table = sourcetable(m_port);
        m_served = sc.idle == 0 || table.contains("STR;IDLE;");
        for (int m = 0; m < sc.streams && m_served; ++m)
            m_served = table.contains(QStringLiteral("STR;M%1;").arg(m).toUtf8());
        return m_served;
    }
    double cpuSeconds() override { return m_edge.cpuSeconds(); }
    double residentMb() override { return m_edge.statusMb("VmRSS:"); }
    double anonymousMb() override { return m_edge.statusMb("RssAnon:"); }
    double peakMb() override { return m_edge.statusMb("VmHWM:"); }
    // Anonymous pages (heap, stacks) are what the rovers cost; the file
    // pages are the program's and the libraries' code and data, the same
    // whatever it serves.
    QString memoryDetail() override
    {
        return QStringLiteral(" (anonymous %1 MB, files %2 MB)")
            .arg(m_edge.statusMb("RssAnon:"), 0, 'f', 1)
            .arg(m_edge.statusMb("RssFile:"), 0, 'f', 1);
    }
    QString peakSoFar() override
    {
        return QStringLiteral("; peak so far %1 MB").arg(m_edge.statusMb("VmHWM:"), 0, 'f', 1);
    }
    bool connectionsGone() override
    {
        // The relay keeps its connection to the core.
        return m_edge.descriptors() <= m_baseDescriptors + (m_relay ? m_streams : 0);
    }
    QString extraFigures() override
    {
        QString text = QStringLiteral("program peak RSS %1 MB%2").arg(m_edge.statusMb("VmHWM:"), 0, 'f', 1).arg(memoryDetail());
        if (m_relay)
            text += QStringLiteral("; core caster (A): CPU %1 s so far, RSS %2 MB")
                        .arg(m_core.cpuSeconds(), 0, 'f', 1)
                        .arg(m_core.statusMb("VmRSS:"), 0, 'f', 1);
        return text;
    }

private:
    Program m_core, m_edge;
    QString m_program, m_edgeSettings;
    QStringList m_wrapper;
    bool m_relay = false, m_edgeStarted = false;
    quint16 m_port = 0, m_corePort = 0;
    int m_baseDescriptors = 0;
    int m_streams = 0;
    QElapsedTimer m_lastAsk;
    bool m_served = false;
};

// The floor of a fan-out on this machine (floorcaster, built from
// ../shared/bench/floorcaster.c beside this program): it takes the same
// sources and clients and does nothing but one non-blocking send per client
// and chunk on its sender threads. It keeps no sourcetable; its connections
// end with it.
class FloorTarget : public Target
{
public:
    bool start(const QString &path, int threads)
    {
        m_port = freePort();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(path, {QString::number(m_port), QString::number(threads)});
        if (!m_process.waitForStarted(10000))
            return false;
        m_pid = m_process.processId();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && !listening())
            usleep(50000);
        return listening();
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_pid), SIGTERM);
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    ~FloorTarget() override { stop(); }

    quint16 clientPort() const override { return m_port; }
    bool mountPtsServed(const Scenario &) override { return true; }
    double cpuSeconds() override { return processCpuSeconds(m_pid); }
    double residentMb() override { return processStatusMb(m_pid, "VmRSS:"); }
    double anonymousMb() override { return processStatusMb(m_pid, "RssAnon:"); }
    double peakMb() override { return processStatusMb(m_pid, "VmHWM:"); }
    bool connectionsGone() override { return true; }

private:
    bool listening() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (fd >= 0)
            close(fd);
        return ok;
    }

    QProcess m_process;
    qint64 m_pid = -1;
    quint16 m_port = 0;
};

bool runScenario(const Scenario &sc, const QStringList &args, Target &target, Figures *figures = nullptr)
{
    const int seconds = argInt(args, "--seconds", 10);
    const int rate = argInt(args, "--rate", 1000);
    const int chunk = std::max(16, argInt(args, "--chunk", 100));
    const int sources = sc.streams + (sc.idle > 0 ? 1 : 0);
    // The caster before this scenario's connections: what each mount point
    // adds is measured from here.
    const double idleMb = target.residentMb(), idleAnonMb = target.anonymousMb();

    QProcess load;
    load.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList loadArgs = {"--load", "--port", QString::number(target.clientPort()), "--source-port",
                            QString::number(target.sourcePort()), "--clients", QString::number(sc.clients),
                            "--streams", QString::number(sc.streams), "--idle", QString::number(sc.idle), "--stalled",
                            QString::number(sc.stalled), "--chunk", QString::number(chunk), "--rate", QString::number(rate),
                            "--load-cpus", argText(args, "--load-cpus", QString()), "--load-threads",
                            QString::number(argInt(args, "--load-threads", 0))};
    if (sc.rtcm)
        loadArgs << "--rtcm";
    load.start(QCoreApplication::applicationFilePath(), loadArgs);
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
    if (target.servesOnceDataFlows()) {
        if (!waitUntil([&]() { return progress.sources >= sources; }, 60000))
            return fail(QStringLiteral("%1 of %2 sources pushed in").arg(progress.sources).arg(sources));
        load.write("W\n");
    }
    if (!waitUntil([&]() { return progress.sources >= sources && target.mountPtsServed(sc); }, 300000))
        return fail(QStringLiteral("%1 of %2 sources pushed in, or not served").arg(progress.sources).arg(sources));
    load.write("C\n");
    const int total = sc.clients + sc.stalled + sc.idle;
    if (!waitUntil([&]() { return progress.clients >= total && target.clientsFiled(sc, total); }, 180000))
        return fail(QStringLiteral("%1 of %2 clients answered, %3 closed")
                        .arg(progress.clients)
                        .arg(total)
                        .arg(progress.closed));

    load.write("G\n");
    load.waitForBytesWritten();
    const double cpuStart = target.cpuSeconds();
    const qint64 sentStart = target.bytesWritten();
    QElapsedTimer run;
    run.start();
    runEvents(seconds * 1000);
    const double cpu = target.cpuSeconds() - cpuStart;
    const double elapsed = run.nsecsElapsed() / 1e9;
    const qint64 sent = target.bytesWritten() - sentStart;
    // Resident memory with every client still connected.
    const double rss = target.residentMb();
    const double anonMb = target.anonymousMb();
    const QString extra = target.extraFigures();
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
    const QString written = sentStart >= 0 ? QStringLiteral("%1 MB/s").arg(sent / 1e6 / elapsed, 6, 'f', 2)
                                           : QStringLiteral("   n/a   ");
    printf("%-32s | delivered %6.2f MB/s (%5.1f %% of the chunks)  written %s | latency p50 %7.2f ms  p99 %7.2f ms"
           "  max %7.2f ms | caster CPU %5.1f %%  %6.3f s/MB  RSS %6.1f MB | load CPU %5.1f %%%s\n",
           qPrintable(sc.name), mb / elapsed, expected > 0 ? 100.0 * f.at(2).toDouble() / expected : 0.0,
           qPrintable(written), f.at(3).toDouble() / 1000.0, f.at(4).toDouble() / 1000.0,
           f.at(9).toDouble() / 1000.0, 100.0 * cpu / elapsed, mb > 0 ? cpu / mb : 0.0, rss,
           f.at(8).toDouble(), f.at(5).toULongLong() || f.at(7).toULongLong() ? "  (damaged records!)" : "");
    if (!extra.isEmpty())
        printf("    %s\n", qPrintable(extra));
    if (sc.clients == 0 && sc.streams > 0)
        printf("    %d mount points, no rover: RSS %.1f MB before the sources, %.1f MB with them (anonymous %.1f -> "
               "%.1f MB): %.1f kB a mount point (%.1f kB anonymous)\n",
               sc.streams, idleMb, rss, idleAnonMb, anonMb, (rss - idleMb) * 1000.0 / sc.streams,
               (anonMb - idleAnonMb) * 1000.0 / sc.streams);
    fflush(stdout);
    if (figures) {
        figures->p50Ms = f.at(3).toDouble() / 1000.0;
        figures->p99Ms = f.at(4).toDouble() / 1000.0;
        figures->maxMs = f.at(9).toDouble() / 1000.0;
        figures->cpuPercent = 100.0 * cpu / elapsed;
        figures->rssMb = rss;
        figures->peakMb = target.peakMb();
    }

    // The load has closed its sockets; the caster lets its connections go
    // before the next scenario reuses the names.
    if (!waitUntil([&]() { return target.connectionsGone(); }, 60000))
        target.dropConnections();
    runEvents(args.contains("--program") ? 2000 : 500);
    if (args.contains("--rounds") || sc.clients == 0) {
        printf("    RSS with every connection gone: %.1f MB%s%s\n", target.residentMb(), qPrintable(target.memoryDetail()),
               qPrintable(target.peakSoFar()));
        fflush(stdout);
    }
    return true;
}

// The scenarios the arguments name, each run --rounds times in the same caster.
// The figures of each run go to `figures` when given.
bool runRounds(const QStringList &args, Target &target, std::vector<Figures> *figures = nullptr)
{
    const QString which = argText(args, "--scenario", "all");
    const QList<Scenario> scenarios = scenarioList(args);
    // --rounds R repeats the scenario in the same caster: what the rovers
    // leave behind shows as resident memory growing from round to round.
    const int rounds = std::max(1, argInt(args, "--rounds", 1));
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < scenarios.size(); ++i) {
            if (scenarios.size() == 1 || which == "all" || which.toInt() == i + 1) {
                Figures f;
                ok = runScenario(scenarios.at(i), args, target, &f) && ok;
                if (figures)
                    figures->push_back(f);
            }
        }
    }
    return ok;
}

// The load average of the machine, for the record of a run.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// --floor: the floor program and the real program in turn on the same
// scenario, cores and load, --runs times each, then both with their ratio.
int runAgainstFloor(const QStringList &args)
{
    QString path = argText(args, "--floor", QString());
    if (path.isEmpty() || path.startsWith(QLatin1String("--")))
        path = QCoreApplication::applicationDirPath() + QStringLiteral("/floorcaster");
    if (!QFileInfo(path).isExecutable()) {
        fprintf(stderr,
                "No floor program at %s: build it with `cmake --build build --target floorcaster` "
                "(from ../shared/bench/floorcaster.c beside the clone)\n",
                qPrintable(path));
        return 1;
    }
    const int runs = std::max(1, argInt(args, "--runs", 3));
    // As many sender threads as the program has writers.
    const int threads = argInt(args, "--writers", 0) > 0 ? argInt(args, "--writers", 0) : allowedCpus();
    std::vector<Figures> floorFigures, programFigures;
    bool ok = true;
    for (int run = 1; run <= runs && ok; ++run) {
        printf("Run %d of %d, the floor (%d sender threads), load average %s\n", run, runs, threads,
               qPrintable(loadAverage()));
        fflush(stdout);
        {
            FloorTarget floor;
            ok = floor.start(path, threads) && runRounds(args, floor, &floorFigures);
            floor.stop();
        }
        printf("Run %d of %d, the program, load average %s\n", run, runs, qPrintable(loadAverage()));
        fflush(stdout);
        ProgramTarget program;
        ok = ok && program.start(args, scenarioStreams(args)) && runRounds(args, program, &programFigures);
        program.stop();
    }
    if (!ok || floorFigures.empty() || programFigures.empty()) {
        fprintf(stderr, "A run failed\n");
        return 1;
    }
    auto column = [](const std::vector<Figures> &runs, double Figures::*field) {
        std::vector<double> v;
        for (const Figures &f : runs)
            v.push_back(f.*field);
        return v;
    };
    auto list = [](const std::vector<double> &v) {
        QStringList parts;
        for (double x : v)
            parts << QString::number(x, 'f', 2);
        return parts.join(QStringLiteral(" / "));
    };
    printf("\n%-8s | %-28s | %-28s | %s\n", "", "floor", "program", "program / floor (medians)");
    const struct
    {
        const char *name;
        double Figures::*field;
    } rows[] = {{"p50 ms", &Figures::p50Ms}, {"p99 ms", &Figures::p99Ms}, {"CPU %", &Figures::cpuPercent},
                {"RSS MB", &Figures::rssMb}};
    for (const auto &row : rows) {
        const std::vector<double> f = column(floorFigures, row.field), p = column(programFigures, row.field);
        const double mf = median(f), mp = median(p);
        printf("%-8s | %-28s | %-28s | %.2f (%.2f against %.2f)\n", row.name, qPrintable(list(f)),
               qPrintable(list(p)), mf > 0 ? mp / mf : 0.0, mp, mf);
    }
    fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    raiseDescriptorLimit();
    if (args.contains("--load")) {
        // A caster that ends mid-run closes the sources' sockets: the load
        // still reports what it measured.
        signal(SIGPIPE, SIG_IGN);
        return Load(args).run();
    }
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

    if (args.contains("--floor") && args.contains("--program"))
        return runAgainstFloor(args);
    if (args.contains("--program")) {
        // The real program; the scenario's mount points are known before it starts.
        ProgramTarget program;
        const bool started = program.start(args, scenarioStreams(args));
        const bool ok = started && runRounds(args, program);
        if (!started)
            fprintf(stderr, "The program did not start or serve its sourcetable\n");
        program.stop();
        return ok ? 0 : 1;
    }

    QTemporaryDir home, data;
    if (!prepareBenchFolders(home.path(), data.path()))
        return 1;
    // The writer threads of the fan-out (0: the program's default).
    AppSettings::instance()->setMisc(QStringLiteral("fanOutWriters"), argInt(args, "--writers", 0));
    if (parsesStreams(args))
        AppSettings::instance()->setPushed(QStringLiteral("parsePUSHinConnections"), true);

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

    InProcessTarget target(server);
    const bool ok = runRounds(args, target);
    server.setQuitting(true);
    Clock::setInstance(nullptr);
    return ok ? 0 : 1;
}
