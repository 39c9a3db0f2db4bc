// Takes the connections of one listening socket in place of QTcpServer's own
// accepting. When the process (or the system) is out of descriptors, Qt's
// accepting keeps its notifier on and retries the failing accept on every
// pass of the event loop, a busy loop for as long as the shortage lasts.
// Here a shortage stops accepting for a back-off, 100 ms at first and
// doubling up to 1 s, after which the next accept is tried; the waiting
// connections stay in the kernel's queue meanwhile. Each shortage is
// reported once when it begins and once when accepting works again.
//
// The QTcpServer still binds and listens; start() hands its descriptor to
// this object after every successful listen, stop() before the server closes.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QSocketNotifier;
class QTcpServer;

class DescriptorAcceptor : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstBackoffMs = 100;
    static constexpr int kMaxBackoffMs = 1000;
    // Connections taken in one go before other events get their turn.
    static constexpr int kMaxPerPass = 512;

    explicit DescriptorAcceptor(QObject *parent = nullptr);
    ~DescriptorAcceptor() override;

    // Accepts on the server's listening descriptor from now on.
    void start(QTcpServer *server);
    // Stops watching the descriptor (before the server closes it).
    void stop();
    // Accepting is held back while the periodic tasks run; a back-off in
    // progress keeps its own time.
    void setPaused(bool paused);

    bool isRunning() const { return m_notifier != nullptr; }
    bool isBackingOff() const { return m_retry.isActive(); }
    // The wait after the next shortage, ms.
    int nextBackoffMs() const { return m_backoffMs; }

signals:
    // A connection was accepted; the receiver owns the descriptor.
    void accepted(qintptr descriptor);
    // A shortage began: the accept failed with `error` (errno); accepting
    // waits `waitMs`.
    void shortageBegan(int error, int waitMs);
    // Accepting works again after `failures` failed attempts.
    void shortageEnded(int failures);

private:
    void acceptPending();
    void resume();
    void updateNotifier();

    QPointer<QTcpServer> m_server;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_retry;
    int m_backoffMs = kFirstBackoffMs;
    bool m_paused = false;
    bool m_inShortage = false;
    int m_failures = 0;
};
