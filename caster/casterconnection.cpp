/*
 * Carries bytes to one accepted TCP peer and keeps the record that describes it. setup() takes
 * over the descriptor and fills in the peer's address. Output then goes straight to the kernel,
 * through the QTcpSocket's queue or, once handOffWrites() has succeeded, to the shared
 * FanOutWriters; m_writerRover decides between the last and the other two, and it is set and
 * cleared together with m_writers. Several queries answer with fixed neutral values such as "-" or
 * 0.
 */
#include "caster/casterconnection.h"

#include "foundation/clock.h"
#include "foundation/timetexts.h"

#include <QHostAddress>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

CasterConnection::CasterConnection(QObject *parent) : QObject(parent)
{
    m_mountPt.setType(MountPtType::Client);
    m_connectedAtMs = Clock::instance()->monotonicMs();
}

CasterConnection::~CasterConnection()
{
    releaseWriter();
}

// The descriptor belongs to this object whether or not the takeover succeeds. After a failure
// there is no socket, so writeOut() answers -1 and handOffWrites() refuses.
void CasterConnection::setup(bool verbose, int instance, qintptr descriptor, int listener, bool flag)
{
    Q_UNUSED(flag);
    m_verbose = verbose;
    m_listener = listener;
    m_mountPt.setInstance(instance);
    m_connectedAtMs = Clock::instance()->monotonicMs();
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        // The descriptor was not taken over: close it, or it would leak.
        delete socket;
        ::close(int(descriptor));
        return;
    }
    // On a dual-stack listener an IPv4 peer shows up as a mapped IPv6 address; the conversion
    // gives it the plain dotted form.
    bool isV4 = false;
    const quint32 v4 = socket->peerAddress().toIPv4Address(&isV4);
    m_mountPt.setIpAddress(isV4 ? QHostAddress(v4).toString() : socket->peerAddress().toString());
    m_mountPt.setPort(socket->peerPort());
    setSocket(socket);
    setPlainSocket(true);
}

qint64 CasterConnection::writeOut(const QByteArray &bytes)
{
    if (m_writerRover) {
        m_writers->sendOne(m_writerRover, bytes);
        return bytes.size();
    }
    return writeOut(bytes.constData(), bytes.size());
}

// Sends directly while nothing is queued and queues what the kernel does not take: if it accepts
// 600 of 1000 bytes, the other 400 go to the socket's buffer and 1000 is returned. The result
// means accepted for sending, not delivered.
qint64 CasterConnection::writeOut(const char *data, qint64 size)
{
    if (m_writerRover) {
        m_writers->sendOne(m_writerRover, QByteArray(data, int(size)));
        return size;
    }
    QTcpSocket *socket = m_socket.data();
    if (!socket)
        return -1;
    // Bytes already queued must leave first; a direct send would overtake them and scramble the
    // stream.
    if (!m_plainSocket || socket->bytesToWrite() > 0) {
        const qint64 written = socket->write(data, size);
        if (written >= 0)
            socket->flush(); // hand the bytes to the kernel now, not on a later pass
        return written;
    }
    const ssize_t sent = ::send(int(socket->socketDescriptor()), data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full send buffer or an interrupted call is no failure: nothing was taken, and the whole
    // block is queued below.
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return -1;
    const qint64 taken = sent > 0 ? qint64(sent) : 0;
    if (taken < size && socket->write(data + taken, size - taken) < 0)
        return -1;
    return size;
}

void CasterConnection::setSocket(QTcpSocket *socket)
{
    if (socket)
        socket->setParent(this);
    m_socket = socket;
}

// Moves the output to the shared writers. It refuses while the socket still has queued bytes,
// since the writer's data would overtake them. After a refusal nothing has changed and writeOut()
// goes on using the socket.
bool CasterConnection::handOffWrites(const std::shared_ptr<FanOutWriters> &writers)
{
    QTcpSocket *socket = m_socket.data();
    if (m_writerRover || !writers || !m_plainSocket || !socket || socket->bytesToWrite() > 0
        || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    FanOutWriters::RoverRef rover = writers->adopt(int(socket->socketDescriptor()));
    if (!rover)
        return false;
    m_writers = writers;
    m_writerRover = std::move(rover);
    m_writerSeenSent = 0;
    // However the socket ends (closed here, by the sweep or by the peer),
    // the writer lets its descriptor go after what it was given.
    connect(socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::ClosingState || state == QAbstractSocket::UnconnectedState)
            releaseWriter();
    });
    return true;
}

// May run more than once, from the state signal and from the destructor; the first call clears the
// reference that the later ones test.
void CasterConnection::releaseWriter()
{
    if (!m_writerRover)
        return;
    m_writers->release(m_writerRover);
    m_writerRover.reset();
    m_writers.reset();
}

void CasterConnection::touchLastSend()
{
    noteSent(Clock::instance()->nowUtc(), Clock::instance()->monotonicMs());
}

void CasterConnection::setDisconnect(const QString &reason, bool on)
{
    // Withdrawing the request leaves the last reason text in place.
    m_disconnectRequested = on;
    if (on)
        m_disconnectReason = reason;
}

void CasterConnection::readyRead(bool addLineEnd)
{
    Q_UNUSED(addLineEnd);
    if (m_socket)
        m_bytesIn += m_socket->readAll().size();
}

void CasterConnection::closePushInSource()
{
    m_pushInSource = false;
}

void CasterConnection::disconnected()
{
    m_endReported = true;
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
