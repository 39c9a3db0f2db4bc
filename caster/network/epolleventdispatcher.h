// An event dispatcher for the GUI thread built on epoll. Qt's own UNIX
// dispatcher hands every socket to poll() on every pass of the event loop,
// so a pass grows with the number of connections even when most are idle;
// here a pass costs only the sockets that are ready. Still one thread.
//
// Install it before the application object is made:
//   QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
#pragma once

#include <QAbstractEventDispatcher>
#include <QHash>
#include <QSet>

#include <atomic>

class EpollEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT
public:
    explicit EpollEventDispatcher(QObject *parent = nullptr);
    ~EpollEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    bool hasPendingEvents() override;

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;

    void registerTimer(int timerId, int interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;
    void flush() override;

    // A read watch without a QSocketNotifier: for the thousands of
    // connections that each read one descriptor of their own, the
    // notifier's object and its bookkeeping would be most of what the watch
    // costs. The watcher is called when the descriptor can be read (or has
    // ended); it is unwatched before the descriptor closes and before the
    // watcher goes.
    class ReadWatcher
    {
    public:
        virtual void descriptorReadable() = 0;

    protected:
        ~ReadWatcher() = default;
    };
    void watchRead(int fd, ReadWatcher *watcher);
    void unwatchRead(int fd, ReadWatcher *watcher);

private:
    // The notifiers of one descriptor and what the kernel holds for it. The
    // entry lives exactly as long as one of its notifiers is registered, so
    // a descriptor number that is closed and handed out again starts afresh.
    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
        QSocketNotifier *exception = nullptr;
        ReadWatcher *watcher = nullptr;
        quint32 active = 0; // the events epoll watches for now
        bool added = false;
        bool resync = false; // the kernel's entry may be stale: tell it again
        bool isEmpty() const { return !read && !write && !exception && !watcher; }
    };
    struct Timer
    {
        int interval = 0;
        Qt::TimerType type = Qt::CoarseTimer;
        QObject *object = nullptr;
        qint64 dueNs = 0;
        bool firing = false;
    };

    static qint64 nowNs();
    void applyChanges();
    // Takes out the entry of a descriptor whose last watch went.
    void forgetIfEmpty(int fd);
    bool control(int fd, Watch &w, quint32 events);
    bool fireTimers();
    int waitTimeoutMs() const;

    // Takes a watcher's events through Qt's event delivery, as a
    // notifier's go, so that what the watcher does (deleteLater above all)
    // behaves as it would in a notifier's handler.
    class WatchRelay;
    WatchRelay *m_relay = nullptr;
    int m_epoll = -1;
    int m_wake = -1;
    std::atomic<bool> m_interrupted{false};
    QHash<int, Watch> m_watches;
    QSet<int> m_changed;
    QHash<int, Timer> m_timers;
};
