#include "caster/connection/casterconnection.h"

#include "caster/connection/clientregistry.h"
#include "foundation/clock.h"
#include "foundation/timetexts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Qt's read notifier of the descriptor, held by the socket's engine.
QSocketNotifier *qtReadNotifier(QTcpSocket *io, int fd)
{
    const auto notifiers = io->findChildren<QSocketNotifier *>();
    for (QSocketNotifier *n : notifiers)
        if (n->type() == QSocketNotifier::Read && int(n->socket()) == fd)
            return n;
    return nullptr;
}
} // namespace

// The connection's own read notifier: its events go straight to the
// connection. An event filter would do the same, at the cost of the block
// in which Qt keeps an object's filters, for every rover.
class CasterConnection::OwnReadNotifier : public QSocketNotifier
{
public:
    OwnReadNotifier(int fd, CasterConnection *owner) : QSocketNotifier(fd, QSocketNotifier::Read, owner), m_owner(owner) {}

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::SockAct)
            return QSocketNotifier::event(event);
        m_owner->ownReadEvent();
        return true;
    }

private:
    CasterConnection *m_owner; // the parent
};

CasterConnection::CasterConnection(QObject *parent) : QObject(parent)
{
    m_mountPt.setType(MountPtType::Client);
    m_connectedAtMs = Clock::instance()->monotonicMs();
}

CasterConnection::~CasterConnection()
{
    // A call rather than a connection to destroyed(): that costs a
    // connection and the sender's signal table, a quarter of a kilobyte for
    // every rover.
    if (m_registry)
        m_registry->forgetClient(this);
    releaseWriter();
}

void CasterConnection::setup(bool verbose, int instance, qintptr descriptor, int listener, bool flag)
{
    Q_UNUSED(flag);
    m_verbose = verbose;
    m_listener = listener;
    m_mountPt.setInstance(instance);
    m_connectedAtMs = Clock::instance()->monotonicMs();
    if (!adoptPlainSocket(descriptor))
        return;
    bool isV4 = false;
    const quint32 v4 = m_socket->peerAddress().toIPv4Address(&isV4);
    m_mountPt.setIpAddress(isV4 ? QHostAddress(v4).toString() : m_socket->peerAddress().toString());
    m_mountPt.setPort(m_socket->peerPort());
}

bool CasterConnection::adoptPlainSocket(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        // The descriptor was not taken over: close it, or it would leak.
        delete socket;
        ::close(int(descriptor));
        return false;
    }
    setSocket(socket);
    setPlainSocket(true);
    return true;
}

void CasterConnection::awaitFirstBytes(int descriptor)
{
    m_ownFd = descriptor;
    m_awaitingFirstBytes = true;
    startOwnRead(descriptor);
}

void CasterConnection::startOwnRead(int fd)
{
    if (auto *loop = qobject_cast<EpollEventDispatcher *>(QAbstractEventDispatcher::instance(thread()))) {
        loop->watchRead(fd, this);
        m_ownWatchFd = fd;
        return;
    }
    m_directRead = new OwnReadNotifier(fd, this);
}

void CasterConnection::stopOwnRead()
{
    if (m_ownWatchFd >= 0) {
        // At the end of the program the loop may be gone already.
        if (auto *loop = qobject_cast<EpollEventDispatcher *>(QAbstractEventDispatcher::instance(thread())))
            loop->unwatchRead(m_ownWatchFd, this);
        m_ownWatchFd = -1;
    }
    // An own notifier may be the one whose event is being handled: switched
    // off now, deleted later.
    if (m_directRead && m_directRead->parent() == this) {
        m_directRead->setEnabled(false);
        m_directRead->deleteLater();
        m_directRead = nullptr;
    }
}

void CasterConnection::firstBytesArrived(qintptr descriptor)
{
    if (adoptPlainSocket(descriptor))
        connect(m_socket, &QIODevice::readyRead, this, [this]() { readyRead(false); });
}

void CasterConnection::takeAwaitedDescriptor()
{
    const int fd = m_ownFd;
    m_awaitingFirstBytes = false;
    m_ownFd = -1;
    stopOwnRead();
    firstBytesArrived(fd);
    // What the peer sent is read now. Left to the socket's own notifier, on
    // a later pass of the event loop, a crowd's requests would wait behind
    // the first bytes of all the others, each peer holding its socket.
    if (QTcpSocket *socket = m_socket.data(); socket && m_plainSocket) {
        if (QSocketNotifier *read = qtReadNotifier(socket, fd)) {
            QEvent activated(QEvent::SockAct);
            QCoreApplication::sendEvent(read, &activated);
        }
    }
}

qint64 CasterConnection::writeOut(const QByteArray &bytes)
{
    if (m_writerRover) {
        // The caller books these now; the fan-out's booking of what the
        // writer sent does not count them again.
        m_writers->sendOne(m_writerRover, bytes);
        m_writerBooked += quint64(bytes.size());
        return bytes.size();
    }
    return writeOut(bytes.constData(), bytes.size());
}

qint64 CasterConnection::writeOut(const char *data, qint64 size)
{
    if (m_writerRover) {
        m_writers->sendOne(m_writerRover, QByteArray(data, int(size)));
        m_writerBooked += quint64(size);
        return size;
    }
    QTcpSocket *socket = m_socket.data();
    if (!socket)
        return -1;
    if (!m_plainSocket || socket->bytesToWrite() > 0) {
        const qint64 written = socket->write(data, size);
        if (written >= 0)
            socket->flush(); // hand the bytes to the kernel now, not on a later pass
        return written;
    }
    const ssize_t sent = ::send(int(socket->socketDescriptor()), data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return -1;
    const qint64 taken = sent > 0 ? qint64(sent) : 0;
    if (taken < size && socket->write(data + taken, size - taken) < 0)
        return -1;
    return size;
}

void CasterConnection::setRegistry(ClientRegistry *registry)
{
    m_registry = registry;
}

void CasterConnection::setSocket(QTcpSocket *socket)
{
    if (socket) {
        socket->setParent(this);
        // The sweep judges a slow reader by when its waiting output last moved.
        connect(socket, &QIODevice::bytesWritten, this,
                [this]() { m_outputProgressMs = Clock::instance()->monotonicMs(); });
    }
    m_socket = socket;
}

bool CasterConnection::handOffWrites(const std::shared_ptr<FanOutWriters> &writers)
{
    QTcpSocket *socket = m_socket.data();
    if (m_writerRover || !writers || !m_plainSocket || !socket || socket->bytesToWrite() > 0
        || socket->bytesAvailable() > 0 || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const int fd = int(socket->socketDescriptor());
    // Qt would close the descriptor itself, inside its read, when the peer
    // ends, with no word beforehand: the writer could then send on a number
    // already reused. So the connection takes the read events of Qt's own
    // notifier and reads for it.
    QSocketNotifier *qtRead = qtReadNotifier(socket, fd);
    if (fd < 0 || !qtRead)
        return false;
    // The writer sends on a descriptor of the connection's own, which stays
    // open when the Qt socket object goes.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    FanOutWriters::RoverRef rover = writers->adopt(own);
    if (!rover) {
        ::close(own);
        return false;
    }
    m_ownFd = own;
    m_writers = writers;
    m_writerRover = std::move(rover);
    m_writerSeenSent = 0;
    m_writerBooked = 0;
    m_directRead = qtRead;
    qtRead->installEventFilter(this);
    // Every way Qt closes the descriptor from now on (close, abort, the
    // end of a disconnect, the socket's destruction) says so first.
    connect(socket, &QIODevice::aboutToClose, this, [this]() { releaseWriter(); });
    connect(socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::ClosingState || state == QAbstractSocket::UnconnectedState)
            releaseWriter();
    });
    // The hand-over may run inside one of the socket's own signals (the
    // request that was just accepted): the socket goes once that has
    // returned.
    QMetaObject::invokeMethod(this, [this]() { releaseSocketObject(); }, Qt::QueuedConnection);
    return true;
}

void CasterConnection::releaseSocketObject()
{
    QTcpSocket *socket = m_socket.data();
    // Only a connection still streaming through its writer, with nothing
    // left in the Qt socket's buffers.
    if (!socket || !m_writerRover || m_ownFd < 0 || socket->state() != QAbstractSocket::ConnectedState
        || socket->bytesToWrite() > 0 || socket->bytesAvailable() > 0)
        return;
    if (m_directRead)
        m_directRead->removeEventFilter(this);
    m_directRead = nullptr;
    // No signal of the socket reaches anyone from here on, not even the end
    // its destruction reports. It closes its own descriptor (a close, no
    // shutdown), so the connection's stays connected.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    m_socket = nullptr;
    delete socket;
    // Its read events come to ownReadEvent(), as Qt's notifier's did.
    startOwnRead(m_ownFd);
}

void CasterConnection::closeOwnDescriptor()
{
    // The connection's own watch ends before its descriptor closes.
    stopOwnRead();
    if (m_ownFd >= 0)
        ::close(m_ownFd);
    m_ownFd = -1;
    m_awaitingFirstBytes = false;
}

QAbstractSocket::SocketState CasterConnection::peerState() const
{
    if (m_socket)
        return m_socket->state();
    return m_ownFd >= 0 ? QAbstractSocket::ConnectedState : QAbstractSocket::UnconnectedState;
}

qintptr CasterConnection::peerDescriptor() const
{
    if (m_ownFd >= 0)
        return m_ownFd;
    return m_socket ? m_socket->socketDescriptor() : -1;
}

bool CasterConnection::isPeerWritable() const
{
    if (m_socket)
        return m_socket->isOpen() && m_socket->isWritable();
    return m_ownFd >= 0;
}

void CasterConnection::disconnectPeer()
{
    if (m_socket) {
        m_socket->disconnectFromHost();
        return;
    }
    if (m_ownFd < 0)
        return;
    releaseWriter(true);
    disconnected();
}

void CasterConnection::abortPeer()
{
    if (m_socket) {
        m_socket->abort();
        return;
    }
    if (m_ownFd < 0)
        return;
    releaseWriter(false);
    disconnected();
}

void CasterConnection::releaseWriter(bool flush)
{
    if (!m_writerRover) {
        closeOwnDescriptor();
        return;
    }
    // Qt's notifier is Qt's again; it is switched off before the close.
    if (m_directRead && m_directRead->parent() != this) {
        m_directRead->removeEventFilter(this);
        m_directRead = nullptr;
    }
    // What the writer sent up to now; the last try after the release is
    // not waited for.
    if (m_registry)
        m_registry->bookWriterBytes(this);
    m_writers->release(m_writerRover, flush);
    m_writerRover.reset();
    m_writers.reset();
    closeOwnDescriptor();
}

bool CasterConnection::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::SockAct && m_directRead && watched == m_directRead.data()) {
        readDirect();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void CasterConnection::ownReadEvent()
{
    if (m_awaitingFirstBytes)
        takeAwaitedDescriptor();
    else
        readDirect();
}

void CasterConnection::readDirect()
{
    if (!m_writerRover || (!m_directRead && m_ownWatchFd < 0))
        return;
    // Qt's descriptor until the Qt socket goes, then the connection's own.
    const int fd = m_directRead ? int(m_directRead->socket()) : m_ownWatchFd;
    bool ended = false;
    char buffer[4096];
    // At most 64 KiB a turn, so one talkative peer cannot hold the loop.
    for (int turn = 0; turn < 16; ++turn) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            m_arrived.append(buffer, int(n));
            if (size_t(n) < sizeof buffer)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The same errors Qt would have given.
        m_directError = n == 0 ? QAbstractSocket::RemoteHostClosedError : QAbstractSocket::NetworkError;
        m_directErrorText = n == 0 ? QStringLiteral("The remote host closed the connection")
                                   : QString::fromLocal8Bit(strerror(errno));
        ended = true;
        break;
    }
    QPointer<CasterConnection> self(this);
    if (!m_arrived.isEmpty())
        readyRead(false);
    if (!self || !ended)
        return;
    // The peer is gone: nothing more goes to it.
    releaseWriter(false);
    if (m_socket) {
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->disconnectFromHost();
    } else {
        // The end the Qt socket's signal would have reported.
        disconnected();
    }
}

QByteArray CasterConnection::takeDirectArrivals()
{
    QByteArray out;
    out.swap(m_arrived);
    return out;
}

QAbstractSocket::SocketError CasterConnection::socketError() const
{
    if (m_directError != QAbstractSocket::UnknownSocketError)
        return m_directError;
    return m_socket ? m_socket->error() : QAbstractSocket::UnknownSocketError;
}

QString CasterConnection::socketErrorString() const
{
    if (m_directError != QAbstractSocket::UnknownSocketError)
        return m_directErrorText;
    return m_socket ? m_socket->errorString() : QString();
}

void CasterConnection::touchLastSend()
{
    noteSent(Clock::instance()->nowUtc(), Clock::instance()->monotonicMs());
}

void CasterConnection::setDisconnect(const QString &reason, bool on)
{
    m_disconnectRequested = on;
    if (on) {
        m_disconnectReason = reason;
        if (m_registry)
            m_registry->noteClientLeaving(this);
    }
}

void CasterConnection::setEndReported(bool on)
{
    m_endReported = on;
    if (on && m_registry)
        m_registry->noteClientLeaving(this);
}

void CasterConnection::readyRead(bool addLineEnd)
{
    Q_UNUSED(addLineEnd);
    if (m_writerRover)
        m_bytesIn += takeDirectArrivals().size();
    else if (m_socket)
        m_bytesIn += m_socket->readAll().size();
}

void CasterConnection::closePushInSource()
{
    m_pushInSource = false;
}

void CasterConnection::disconnected()
{
    setEndReported(true);
}

void CasterConnection::adjustMountPtWithLastNMEA() {}

int CasterConnection::purgeNmeaHistory()
{
    return 0;
}

QString CasterConnection::connectedTimeText() const
{
    return durationText(Clock::instance()->monotonicMs() - m_connectedAtMs, false, false);
}

QString CasterConnection::ggaFixQualityText() const
{
    return QStringLiteral("-");
}

QString CasterConnection::ggaAgeOfCorrections() const
{
    return QStringLiteral("-");
}

QString CasterConnection::ggaSatCount() const
{
    return QStringLiteral("-");
}

double CasterConnection::baseline() const
{
    return 0;
}

double CasterConnection::computeBaseline()
{
    return -1;
}

QString CasterConnection::describeConnection(bool html, const QString &extra, bool fixPrefix, bool, const QString &,
                                             int) const
{
    const QString user = m_mountPt.userOrLabel();
    QString text = html ? QStringLiteral("<br>&nbsp;&nbsp;&nbsp;<b>%1</b> at %2 on <b>%3</b>, for %4%5")
                              .arg(user.toHtmlEscaped(), m_mountPt.ipAddress().toHtmlEscaped(),
                                   m_mountPt.displayName(false).toHtmlEscaped(), connectedTimeText(),
                                   extra.toHtmlEscaped())
                        : QStringLiteral("%1 at %2 on %3, for %4%5")
                              .arg(user, m_mountPt.ipAddress(), m_mountPt.displayName(false), connectedTimeText(), extra);
    if (fixPrefix)
        text.prepend(ggaFixField() + QLatin1Char(','));
    return text;
}
