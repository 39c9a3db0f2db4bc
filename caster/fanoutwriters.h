// Writer threads for stream data to plain-TCP rovers.
//
// With one thread the server writes every chunk to every rover itself, one
// socket after another; at thousands of rovers that single pass is what
// delays the last rover. With a pool, a rover's write side is handed to one
// writer (its own duplicate of the socket descriptor) once the rover gets
// stream data, and the event-loop thread hands each chunk once, as one
// shared buffer, to every writer with the list of its rovers that get it.
// Each writer sends with non-blocking send() in the order it was given,
// keeps what a socket did not take as references to the chunks, and waits
// for the socket to drain with edge-triggered EPOLLOUT registered once.
//
// Only plain sockets are handed over: a TLS rover's bytes go through its
// QSslSocket's encryption, which lives on the event-loop thread, so TLS
// rovers stay on the single-threaded path.
//
// The writer closes its duplicate descriptor only when told to (release),
// so a descriptor number it writes to is never closed and reused under it;
// the connection's Qt socket may close its own descriptor at any time (Qt
// closes it itself when the peer goes), the TCP connection ends when both
// are closed. So each rover on a writer takes two descriptors; the
// duplicates take at most half the descriptor limit, and a rover whose
// duplicate cannot be made stays on the event-loop thread's path.
#pragma once

#include <QByteArray>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class FanOutWriters
{
public:
    // A rover's state shared by the event-loop thread and its writer. The
    // writer alone touches the descriptor and the queue; the loop thread
    // reads the atomics (backlog, progress, failure).
    struct Rover
    {
        int fd = -1;
        int writer = 0;
        // Bytes handed over and not yet taken by the kernel.
        std::atomic<qint64> pending {0};
        // Bytes the kernel has taken; a change means the output moves.
        std::atomic<quint64> sent {0};
        // send() failed (the peer is gone): the connection is to be closed.
        std::atomic<bool> failed {false};
        // More than the queue limit waits: further chunks are not queued.
        std::atomic<bool> overflow {false};
        // Writer-only: what the socket did not take yet, in order.
        std::vector<QByteArray> queue;
        size_t head = 0;    // first chunk of the queue still waiting
        qint64 offset = 0;  // bytes of queue[head] already sent
        bool watched = false;
    };
    using RoverRef = std::shared_ptr<Rover>;

    // Starts `threads` writers (at least 1); maxQueued bounds the bytes one
    // rover may have waiting before it is marked as overflowing.
    FanOutWriters(int threads, qint64 maxQueued);
    ~FanOutWriters();
    FanOutWriters(const FanOutWriters &) = delete;
    FanOutWriters &operator=(const FanOutWriters &) = delete;

    int threadCount() const { return int(m_threads.size()); }

    // Hands the write side of the socket descriptor to a writer (chosen in
    // turn); null when the descriptor cannot be duplicated below half the
    // descriptor limit.
    RoverRef adopt(int descriptor);
    // Queues the chunk for every rover of the list, which must all belong
    // to writer `writer`; one hand-over per writer and chunk.
    void send(int writer, const QByteArray &chunk, std::vector<RoverRef> &&rovers);
    // Queues bytes for one rover (a reply or note after the hand-over).
    void sendOne(const RoverRef &rover, const QByteArray &bytes);
    // Ends the writer's use of the rover after what was handed over before:
    // one last try to send what waits, then its descriptor is closed.
    void release(const RoverRef &rover);

    // The number of writers for the writer-count setting: 0 or below means
    // the number of cores, at most 8.
    static int threadsFor(int setting);

private:
    struct Writer;
    std::vector<std::unique_ptr<Writer>> m_threads;
    qint64 m_maxQueued;
    int m_next = 0;
};
