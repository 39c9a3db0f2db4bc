// Writer threads for stream data to plain-TCP rovers.
//
// With one thread the server writes every chunk to every rover itself, one
// socket after another; at thousands of rovers that single pass is what
// delays the last rover. With a pool, a rover's write side is handed to one
// writer once the rover gets stream data, and the event-loop thread hands
// each chunk once, as one shared buffer, to every writer with the list of
// its rovers that get it. Each writer sends with non-blocking send() in the
// order it was given, keeps what a socket did not take as references to the
// chunks, and waits for the socket to drain with edge-triggered EPOLLOUT
// registered once.
//
// A chunk for a few rovers is sent by the calling thread itself (sendHere):
// a writer's wake-up costs more than a few sends, and most mount points have
// few rovers. The rover's gate orders it with its writer: a rover whose
// writer still has an earlier chunk for it gets this one through the writer,
// and what the socket does not take waits in the same queue, drained by the
// writer when the socket has room again.
//
// Only plain sockets are handed over: a TLS rover's bytes go through its
// QSslSocket's encryption, which lives on the event-loop thread, so TLS
// rovers stay on the single-threaded path.
//
// The writer sends on the connection's own descriptor, so a rover takes one
// descriptor. Every use of it by the writer happens under the rover's gate,
// and the connection closes the gate (release) before the descriptor can be
// closed: from then on the writer works on a duplicate it closes itself (to
// send what it was still given) or, when nothing is left to send or no
// duplicate can be made, not at all. A descriptor number is therefore never
// written to after it was closed and perhaps reused. The epoll entry is
// added and removed by the event-loop thread while the descriptor is open.
#pragma once

#include <QByteArray>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FanOutWriters
{
public:
    // A rover's state shared by the event-loop thread and its writer. Both
    // touch the descriptor and the queue under the gate only: the loop
    // thread to send a small fan-out and to release; otherwise it reads the
    // atomics (backlog, progress, failure).
    struct Rover
    {
        std::mutex gate;
        int fd = -1;        // under the gate; -1 once nothing is to be sent
        bool ownsFd = false; // under the gate: fd is the writer's duplicate
        int writer = 0;
        // Loop thread only: in the writer's epoll set; hand-overs made.
        bool watched = false;
        quint64 posted = 0;
        // Hand-overs the writer has carried out.
        std::atomic<quint64> done {0};
        // Bytes handed over and not yet taken by the kernel.
        std::atomic<qint64> pending {0};
        // Bytes the kernel has taken; a change means the output moves.
        std::atomic<quint64> sent {0};
        // send() failed (the peer is gone): the connection is to be closed.
        std::atomic<bool> failed {false};
        // More than the queue limit waits: further chunks are not queued.
        std::atomic<bool> overflow {false};
        // Under the gate: what the socket did not take yet, in order.
        std::vector<QByteArray> queue;
        size_t head = 0;    // first chunk of the queue still waiting
        qint64 offset = 0;  // bytes of queue[head] already sent
    };
    using RoverRef = std::shared_ptr<Rover>;

    // Starts `threads` writers (at least 1); maxQueued bounds the bytes one
    // rover may have waiting before it is marked as overflowing. When a
    // writer's descriptors or thread cannot be had, none runs: started() is
    // false and startError() says why; the caller then sends on its own
    // thread.
    FanOutWriters(int threads, qint64 maxQueued);
    ~FanOutWriters();
    FanOutWriters(const FanOutWriters &) = delete;
    FanOutWriters &operator=(const FanOutWriters &) = delete;

    int threadCount() const { return int(m_threads.size()); }
    bool started() const { return !m_threads.empty(); }
    const std::string &startError() const { return m_startError; }

    // Hands the write side of the socket descriptor to a writer (chosen in
    // turn); null when the writer cannot watch it.
    RoverRef adopt(int descriptor);
    // Queues the chunk for every rover of the list, which must all belong
    // to writer `writer`; one hand-over per writer and chunk.
    void send(int writer, const QByteArray &chunk, std::vector<RoverRef> &&rovers);
    // The same for a small fan-out, sent on the calling thread: a writer's
    // wake-up costs more than a few sends. A rover with earlier bytes still
    // with its writer gets the chunk through the writer, in order.
    void sendHere(int writer, const QByteArray &chunk, std::vector<RoverRef> &&rovers);
    // Queues bytes for one rover (a reply or note after the hand-over).
    void sendOne(const RoverRef &rover, const QByteArray &bytes);
    // Ends the writer's use of the rover's descriptor; called on the loop
    // thread while the descriptor is still open. With flush, what was
    // handed over and not sent yet gets one last try on a duplicate that the
    // writer then closes; without (the peer is gone) it is dropped. When
    // this returns the writer no longer touches the descriptor.
    void release(const RoverRef &rover, bool flush = true);

    // Why a writer had to stop (its epoll set could not be waited on), once
    // per writer; empty when none stopped since the last call. Its rovers
    // are failed, and it takes no new ones.
    std::string takeStopReport();

    // The number of writers for the writer-count setting: 0 or below means
    // the number of cores, at most 8.
    static int threadsFor(int setting);

private:
    struct Writer;
    std::vector<std::unique_ptr<Writer>> m_threads;
    qint64 m_maxQueued;
    int m_next = 0;
    std::string m_startError;
};
