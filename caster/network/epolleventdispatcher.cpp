#include "caster/network/epolleventdispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <ctime>
#include <vector>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

Q_CORE_EXPORT uint qGlobalPostedEventsCount();

class EpollEventDispatcher::WatchRelay : public QObject
{
public:
    using QObject::QObject;
    ReadWatcher *target = nullptr;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::SockAct)
            return QObject::event(event);
        if (ReadWatcher *w = target) {
            target = nullptr;
            w->descriptorReadable();
        }
        return true;
    }
};

EpollEventDispatcher::EpollEventDispatcher(QObject *parent) : QAbstractEventDispatcher(parent), m_relay(new WatchRelay(this))
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev {};
    ev.events = EPOLLIN;
    ev.data.fd = m_wake;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
}

EpollEventDispatcher::~EpollEventDispatcher()
{
    ::close(m_wake);
    ::close(m_epoll);
}

qint64 EpollEventDispatcher::nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    Watch &w = m_watches[fd];
    QSocketNotifier **slot = notifier->type() == QSocketNotifier::Read ? &w.read
        : notifier->type() == QSocketNotifier::Write                  ? &w.write
                                                                      : &w.exception;
    // Another notifier of the same kind still on this number means its
    // descriptor was closed without a word; the kernel dropped that entry.
    if (*slot && *slot != notifier)
        w.resync = true;
    *slot = notifier;
    m_changed.insert(fd);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    auto it = m_watches.find(fd);
    if (it == m_watches.end())
        return;
    if (it->read == notifier)
        it->read = nullptr;
    if (it->write == notifier)
        it->write = nullptr;
    if (it->exception == notifier)
        it->exception = nullptr;
    forgetIfEmpty(fd);
}

void EpollEventDispatcher::watchRead(int fd, ReadWatcher *watcher)
{
    Watch &w = m_watches[fd];
    // As for a notifier: another watch on this number means its descriptor
    // was closed without a word, and the kernel dropped that entry.
    if (w.watcher && w.watcher != watcher)
        w.resync = true;
    w.watcher = watcher;
    m_changed.insert(fd);
}

void EpollEventDispatcher::unwatchRead(int fd, ReadWatcher *watcher)
{
    auto it = m_watches.find(fd);
    if (it == m_watches.end() || it->watcher != watcher)
        return;
    it->watcher = nullptr;
    forgetIfEmpty(fd);
}

void EpollEventDispatcher::forgetIfEmpty(int fd)
{
    auto it = m_watches.find(fd);
    if (it == m_watches.end())
        return;
    if (!it->isEmpty()) {
        m_changed.insert(fd);
        return;
    }
    // The last notifier goes: sockets switch their notifiers off before they
    // close the descriptor, so it is still open and can be taken out now.
    // Waiting for the next pass would let a new descriptor of the same
    // number, accepted in between, inherit an entry the kernel dropped.
    if (it->added)
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    m_watches.erase(it);
    m_changed.remove(fd);
}

// Tells the kernel what to watch. The kernel forgets a descriptor when it is
// closed; our entry may still say "added" (or not) when the number came
// back, so a modification of an unknown entry becomes an addition and the
// reverse.
bool EpollEventDispatcher::control(int fd, Watch &w, quint32 events)
{
    epoll_event ev {};
    ev.events = events;
    ev.data.fd = fd;
    int op = w.added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    int rc = epoll_ctl(m_epoll, op, fd, &ev);
    if (rc != 0 && op == EPOLL_CTL_MOD && errno == ENOENT)
        rc = epoll_ctl(m_epoll, op = EPOLL_CTL_ADD, fd, &ev);
    else if (rc != 0 && op == EPOLL_CTL_ADD && errno == EEXIST)
        rc = epoll_ctl(m_epoll, op = EPOLL_CTL_MOD, fd, &ev);
    if (rc != 0) {
        qWarning("EpollEventDispatcher: cannot watch descriptor %d (errno %d)", fd, errno);
        w.added = false;
        return false;
    }
    w.added = true;
    w.active = events;
    w.resync = false;
    return true;
}

// Notifiers switched on and off within one pass (the write notifier of a
// socket that could send at once) cost no system call.
void EpollEventDispatcher::applyChanges()
{
    for (int fd : qAsConst(m_changed)) {
        auto it = m_watches.find(fd);
        if (it == m_watches.end())
            continue;
        quint32 want = 0;
        if (it->read || it->watcher)
            want |= EPOLLIN;
        if (it->write)
            want |= EPOLLOUT;
        if (it->exception)
            want |= EPOLLPRI;
        if (it->added && !it->resync && want == it->active)
            continue;
        control(fd, *it, want);
    }
    m_changed.clear();
}

void EpollEventDispatcher::registerTimer(int timerId, int interval, Qt::TimerType timerType, QObject *object)
{
    Timer t;
    t.interval = interval;
    t.type = timerType;
    t.object = object;
    t.dueNs = nowNs() + qint64(interval) * 1000000;
    m_timers.insert(timerId, t);
}

bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    return m_timers.remove(timerId) > 0;
}

bool EpollEventDispatcher::unregisterTimers(QObject *object)
{
    bool any = false;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->object == object) {
            it = m_timers.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject *object) const
{
    QList<TimerInfo> list;
    for (auto it = m_timers.constBegin(); it != m_timers.constEnd(); ++it) {
        if (it->object == object)
            list.append(TimerInfo(it.key(), it->interval, it->type));
    }
    return list;
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    const auto it = m_timers.constFind(timerId);
    if (it == m_timers.constEnd())
        return -1;
    return int(qMax<qint64>(0, (it->dueNs - nowNs()) / 1000000));
}

int EpollEventDispatcher::waitTimeoutMs() const
{
    if (m_timers.isEmpty())
        return -1;
    qint64 next = -1;
    for (const Timer &t : m_timers) {
        if (!t.firing && (next < 0 || t.dueNs < next))
            next = t.dueNs;
    }
    if (next < 0)
        return -1;
    const qint64 wait = next - nowNs();
    return wait <= 0 ? 0 : int((wait + 999999) / 1000000);
}

bool EpollEventDispatcher::fireTimers()
{
    const qint64 now = nowNs();
    std::vector<int> due;
    for (auto it = m_timers.constBegin(); it != m_timers.constEnd(); ++it) {
        if (!it->firing && it->dueNs <= now)
            due.push_back(it.key());
    }
    for (int id : due) {
        auto it = m_timers.find(id);
        if (it == m_timers.end() || it->firing)
            continue;
        // The next due time follows the interval; a timer that fell behind
        // starts again from now rather than firing in a burst.
        it->dueNs += qint64(it->interval) * 1000000;
        if (it->dueNs <= now)
            it->dueNs = now + qint64(it->interval) * 1000000;
        it->firing = true;
        QObject *object = it->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        it = m_timers.find(id); // the handler may have stopped or restarted it
        if (it != m_timers.end())
            it->firing = false;
    }
    return !due.empty();
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupted.store(false);
    emit awake();
    QCoreApplication::sendPostedEvents();

    const bool wait = (flags & QEventLoop::WaitForMoreEvents) && !m_interrupted.load();
    applyChanges();
    int timeout = 0;
    // Not the count of queued events: a deletion Qt holds back for an outer
    // loop stays queued through a nested one and would make this loop spin.
    // Every post wakes the eventfd, so whatever can run now ends the wait.
    if (wait) {
        timeout = waitTimeoutMs();
        emit aboutToBlock();
    }
    epoll_event events[512];
    int n = epoll_wait(m_epoll, events, 512, timeout);
    if (n < 0)
        n = 0;
    bool handled = false;
    for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == m_wake) {
            quint64 value;
            while (::read(m_wake, &value, sizeof value) > 0) {
            }
            continue;
        }
        if (flags & QEventLoop::ExcludeSocketNotifiers)
            continue;
        const quint32 got = events[i].events;
        QEvent event(QEvent::SockAct);
        // Look the watch up before each notifier: a handler may close sockets.
        auto it = m_watches.constFind(fd);
        if (it != m_watches.constEnd() && it->read && (got & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
            QCoreApplication::sendEvent(it->read, &event);
            handled = true;
        }
        it = m_watches.constFind(fd);
        if (it != m_watches.constEnd() && it->watcher && (got & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
            m_relay->target = it->watcher;
            QCoreApplication::sendEvent(m_relay, &event);
            handled = true;
        }
        it = m_watches.constFind(fd);
        if (it != m_watches.constEnd() && it->write && (got & (EPOLLOUT | EPOLLHUP | EPOLLERR))) {
            QCoreApplication::sendEvent(it->write, &event);
            handled = true;
        }
        it = m_watches.constFind(fd);
        if (it != m_watches.constEnd() && it->exception && (got & EPOLLPRI)) {
            QCoreApplication::sendEvent(it->exception, &event);
            handled = true;
        }
    }
    if (fireTimers())
        handled = true;
    return handled;
}

bool EpollEventDispatcher::hasPendingEvents()
{
    return qGlobalPostedEventsCount() > 0;
}

void EpollEventDispatcher::wakeUp()
{
    const quint64 one = 1;
    const ssize_t written = ::write(m_wake, &one, sizeof one);
    Q_UNUSED(written);
}

void EpollEventDispatcher::interrupt()
{
    m_interrupted.store(true);
    wakeUp();
}

void EpollEventDispatcher::flush() {}
