#include "caster/network/fanoutwriters.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}
} // namespace

struct FanOutWriters::Writer
{
    struct Command
    {
        enum Kind { Send, Release } kind = Send;
        QByteArray data;
        std::vector<RoverRef> rovers;
    };

    explicit Writer(qint64 maxQueued) : maxQueued(maxQueued) {}

    // Opens the writer's epoll set and wake-up descriptor and starts its
    // thread. Near the descriptor limit any of it can fail: then no thread
    // runs (none that is never woken, no join that waits for ever) and the
    // reason is given.
    bool start(std::string *why)
    {
        const auto failed = [why](const char *call) {
            *why = std::string(call) + ": " + std::strerror(errno);
            return false;
        };
        ep = epoll_create1(EPOLL_CLOEXEC);
        if (ep < 0)
            return failed("epoll_create1");
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0)
            return failed("eventfd");
        epoll_event ev {};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr; // the wake-up descriptor
        if (epoll_ctl(ep, EPOLL_CTL_ADD, wake, &ev) != 0)
            return failed("epoll_ctl");
        try {
            thread = std::thread([this]() { run(); });
        } catch (const std::system_error &e) {
            *why = std::string("thread: ") + e.what();
            return false;
        }
        return true;
    }

    ~Writer()
    {
        if (thread.joinable()) {
            post(Command {}, true);
            thread.join();
        }
        // Duplicates of rovers released but not yet carried out.
        for (Command &c : inbox)
            if (c.kind == Command::Release)
                for (const RoverRef &r : c.rovers)
                    if (r->ownsFd)
                        ::close(r->fd);
        if (wake >= 0)
            ::close(wake);
        if (ep >= 0)
            ::close(ep);
    }

    // Hands a command over; the writer is woken only when its inbox was
    // empty, so a burst of chunks costs one wake-up.
    void post(Command &&command, bool stopping = false)
    {
        bool wasEmpty;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                stop = true;
            else
                inbox.push_back(std::move(command));
            wasEmpty = inbox.size() <= 1;
        }
        if (wasEmpty || stopping) {
            const quint64 one = 1;
            while (::write(wake, &one, sizeof one) < 0 && errno == EINTR) {
            }
        }
    }

    void run()
    {
        std::vector<epoll_event> events(256);
        std::vector<Command> work;
        for (;;) {
            const int n = epoll_wait(ep, events.data(), int(events.size()), -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // The set cannot be waited on (it never recovers from
                // that): the writer stops rather than spin. Its rovers are
                // not failed here: each is failed, and its connection
                // closed, when the next chunk is sent to it (send()), and
                // adopt() hands this writer no new ones.
                why = std::string("epoll_wait: ") + std::strerror(errno);
                broken.store(true, std::memory_order_release);
                return;
            }
            bool woken = false;
            for (int i = 0; i < n; ++i) {
                auto *rover = static_cast<Rover *>(events[size_t(i)].data.ptr);
                if (!rover) {
                    woken = true;
                } else {
                    // Alive: its entry leaves the set before its last
                    // reference can go (release), and a wait that still
                    // reports it ends before the release is carried out.
                    std::lock_guard<std::mutex> lock(rover->gate);
                    drain(*rover);
                }
            }
            if (!woken)
                continue;
            quint64 count;
            while (::read(wake, &count, sizeof count) < 0 && errno == EINTR) {
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop)
                    return;
                work.swap(inbox);
            }
            for (Command &c : work)
                execute(c);
            work.clear();
        }
    }

    void execute(Command &c)
    {
        switch (c.kind) {
        case Command::Send:
            for (const RoverRef &r : c.rovers) {
                std::lock_guard<std::mutex> lock(r->gate);
                deliver(*r, c.data, maxQueued);
                r->done.fetch_add(1, std::memory_order_release);
            }
            break;
        case Command::Release:
            for (const RoverRef &r : c.rovers) {
                std::lock_guard<std::mutex> lock(r->gate);
                drain(*r);
                if (r->ownsFd)
                    ::close(r->fd);
                r->fd = -1;
                r->ownsFd = false;
                r->queue.clear();
                r->head = 0;
                r->offset = 0;
            }
            break;
        }
    }

    static void fail(Rover &r)
    {
        r.failed.store(true);
        r.queue.clear();
        r.head = 0;
        r.offset = 0;
        r.pending.store(0);
    }

    static void deliver(Rover &r, const QByteArray &chunk, qint64 maxQueued)
    {
        if (r.fd < 0 || r.failed.load() || r.overflow.load())
            return;
        const qint64 size = chunk.size();
        if (r.head < r.queue.size()) {
            // Older bytes wait: this chunk follows them, as a reference.
            if (r.pending.load() + size > maxQueued) {
                r.overflow.store(true);
                return;
            }
            r.queue.push_back(chunk);
            r.pending.fetch_add(size);
            return;
        }
        const ssize_t n = ::send(r.fd, chunk.constData(), size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && !wouldBlock(errno)) {
            fail(r);
            return;
        }
        const qint64 taken = n > 0 ? qint64(n) : 0;
        if (taken > 0)
            r.sent.fetch_add(quint64(taken));
        if (taken == size)
            return;
        r.queue.clear();
        r.head = 0;
        r.queue.push_back(chunk);
        r.offset = taken;
        r.pending.fetch_add(size - taken);
    }

    void drain(Rover &r)
    {
        if (r.fd < 0 || r.failed.load())
            return;
        while (r.head < r.queue.size()) {
            const QByteArray &chunk = r.queue[r.head];
            const qint64 left = chunk.size() - r.offset;
            const ssize_t n = ::send(r.fd, chunk.constData() + r.offset, size_t(left), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (!wouldBlock(errno))
                    fail(r);
                return;
            }
            r.sent.fetch_add(quint64(n));
            r.pending.fetch_sub(n);
            if (n < left) {
                r.offset += n;
                return;
            }
            r.queue[r.head] = QByteArray(); // drop the reference at once
            ++r.head;
            r.offset = 0;
        }
        r.queue.clear();
        r.head = 0;
    }

    const qint64 maxQueued;
    int ep = -1;
    int wake = -1;
    std::mutex mutex;
    std::vector<Command> inbox;
    bool stop = false;
    std::thread thread;
    // Set by the thread when it had to stop; `why` is written before.
    std::atomic<bool> broken {false};
    std::string why;
    bool brokenReported = false; // loop thread only
    // Rovers whose entry could not be taken out of the set: the set may
    // still name them, so they live as long as the writer.
    std::vector<RoverRef> kept;
};

FanOutWriters::FanOutWriters(int threads, qint64 maxQueued) : m_maxQueued(maxQueued)
{
    const int n = std::max(1, threads);
    for (int i = 0; i < n; ++i) {
        m_threads.push_back(std::make_unique<Writer>(maxQueued));
        if (!m_threads.back()->start(&m_startError)) {
            // All or none: the writers that did start are stopped again.
            m_threads.clear();
            return;
        }
    }
    // Each writer on a core of its own when the cores this thread may run
    // on are at least as many as the writers (always so for the default
    // count, which is their number); with fewer, none is pinned. The event
    // loop's thread stays free to run anywhere. Left to itself the
    // scheduler tends to wake the writers of one chunk on the core of the
    // thread that woke them, and they then take turns there.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < n)
        return;
    int cpu = 0;
    for (auto &writer : m_threads) {
        while (!CPU_ISSET(cpu, &allowed))
            ++cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(writer->thread.native_handle(), sizeof one, &one);
        ++cpu;
    }
}

FanOutWriters::~FanOutWriters() = default;

int FanOutWriters::threadsFor(int setting)
{
    if (setting > 0)
        return std::min(setting, 8);
    // The cores this process may run on, not those of the machine.
    int cores = int(std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    return std::max(1, std::min(cores, 8));
}

FanOutWriters::RoverRef FanOutWriters::adopt(int descriptor)
{
    if (descriptor < 0 || m_threads.empty())
        return nullptr;
    // A writer that had to stop takes no more rovers.
    for (int tries = 0; m_threads[size_t(m_next)]->broken.load(std::memory_order_acquire); ++tries) {
        if (tries == threadCount())
            return nullptr;
        m_next = (m_next + 1) % threadCount();
    }
    auto rover = std::make_shared<Rover>();
    rover->fd = descriptor;
    rover->writer = m_next;
    epoll_event ev {};
    // Registered once for the rover's life, here and not by the writer, so
    // that it happens while the descriptor is surely open: edge-triggered,
    // it reports each time a full socket has room again.
    ev.events = EPOLLOUT | EPOLLET;
    ev.data.ptr = rover.get();
    if (epoll_ctl(m_threads[size_t(rover->writer)]->ep, EPOLL_CTL_ADD, descriptor, &ev) != 0)
        return nullptr;
    rover->watched = true;
    m_next = (m_next + 1) % threadCount();
    return rover;
}

void FanOutWriters::send(int writer, const QByteArray &chunk, std::vector<RoverRef> &&rovers)
{
    if (rovers.empty() || writer < 0 || writer >= threadCount())
        return;
    Writer &w = *m_threads[size_t(writer)];
    if (w.broken.load(std::memory_order_acquire)) {
        // Nobody would send it: the rovers are failed and their
        // connections closed, and they come back on another writer.
        for (const RoverRef &r : rovers) {
            std::lock_guard<std::mutex> lock(r->gate);
            Writer::fail(*r);
        }
        return;
    }
    for (const RoverRef &r : rovers)
        ++r->posted;
    Writer::Command c;
    c.kind = Writer::Command::Send;
    c.data = chunk;
    c.rovers = std::move(rovers);
    w.post(std::move(c));
}

void FanOutWriters::sendHere(int writer, const QByteArray &chunk, std::vector<RoverRef> &&rovers)
{
    if (rovers.empty() || writer < 0 || writer >= threadCount())
        return;
    std::vector<RoverRef> behind;
    for (RoverRef &r : rovers) {
        std::unique_lock<std::mutex> lock(r->gate);
        // Something handed over earlier is still with the writer: this
        // chunk follows it there.
        if (r->done.load(std::memory_order_acquire) != r->posted) {
            lock.unlock();
            behind.push_back(std::move(r));
            continue;
        }
        Writer::deliver(*r, chunk, m_maxQueued);
    }
    send(writer, chunk, std::move(behind));
}

void FanOutWriters::sendOne(const RoverRef &rover, const QByteArray &bytes)
{
    if (!rover)
        return;
    send(rover->writer, bytes, std::vector<RoverRef> {rover});
}

void FanOutWriters::release(const RoverRef &rover, bool flush)
{
    if (!rover)
        return;
    Writer &w = *m_threads[size_t(rover->writer)];
    {
        std::lock_guard<std::mutex> lock(rover->gate);
        // Not in the set (ENOENT) is what was wanted. Any other failure may
        // leave the entry there, naming this rover: it is kept alive so that
        // a late event finds it (with no descriptor, nothing is done).
        if (rover->watched && epoll_ctl(w.ep, EPOLL_CTL_DEL, rover->fd, nullptr) != 0 && errno != ENOENT)
            w.kept.push_back(rover);
        rover->watched = false;
        // Something still to send: the writer gets a descriptor of its own
        // for it; otherwise (or when none can be had) it stops at once.
        const bool waiting = rover->done.load(std::memory_order_acquire) != rover->posted
            || rover->pending.load() > 0;
        // A writer that stopped sends nothing more: no duplicate for it.
        const bool stopped = w.broken.load(std::memory_order_acquire);
        int own = -1;
        if (flush && waiting && rover->fd >= 0 && !rover->failed.load() && !stopped)
            own = fcntl(rover->fd, F_DUPFD_CLOEXEC, 0);
        rover->fd = own;
        rover->ownsFd = own >= 0;
        if (stopped) {
            rover->queue.clear();
            rover->head = 0;
            rover->offset = 0;
            return;
        }
    }
    Writer::Command c;
    c.kind = Writer::Command::Release;
    c.rovers.push_back(rover);
    w.post(std::move(c));
}

std::string FanOutWriters::takeStopReport()
{
    for (auto &w : m_threads) {
        if (!w->brokenReported && w->broken.load(std::memory_order_acquire)) {
            w->brokenReported = true;
            return w->why;
        }
    }
    return std::string();
}
