// One inbound connection as the caster server sees it: the record of the
// peer and its request, the socket, the byte counts and the flags that the
// sweep and the fan-out read. The full connection (request parsing, replies,
// accounting) derives from it and overrides the hooks; the base does the
// plain socket work itself, so the server core runs without it.
#pragma once

#include "caster/network/epolleventdispatcher.h"
#include "caster/network/fanoutwriters.h"
#include "model/mountpt.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QTcpSocket>

#include <memory>

class ClientRegistry;

class CasterConnection : public QObject, private EpollEventDispatcher::ReadWatcher
{
    Q_OBJECT
public:
    explicit CasterConnection(QObject *parent = nullptr);
    ~CasterConnection() override;

    // Stores the instance and listener index into the record, restarts the
    // connection's age and takes the socket over from the descriptor. The
    // full connection adds TLS and the admission checks.
    virtual void setup(bool verbose, int instance, qintptr descriptor, int listener, bool flag);

    MountPt *mountPt() { return &m_mountPt; }
    const MountPt *mountPt() const { return &m_mountPt; }
    QTcpSocket *socket() const { return m_socket.data(); }
    // Takes a socket over (made a child of the connection).
    void setSocket(QTcpSocket *socket);
    // The registry that lists the connection; told when it goes.
    void setRegistry(ClientRegistry *registry);
    int listenerIndex() const { return m_listener; }
    void setListenerIndex(int index) { m_listener = index; }
    bool isVerbose() const { return m_verbose; }

    // Monotonic milliseconds (Clock) when the connection was set up.
    qint64 connectedAtMs() const { return m_connectedAtMs; }
    void setConnectedAtMs(qint64 ms) { m_connectedAtMs = ms; }

    qint64 bytesIn() const { return m_bytesIn; }
    void addBytesIn(qint64 n) { m_bytesIn += n; }
    qint64 bytesOut() const { return m_bytesOut; }
    void addBytesOut(qint64 n) { m_bytesOut += n; }
    // UTC time of the last data written by the fan-out (shown and logged).
    QDateTime lastSendTime() const { return m_lastSend; }
    // Stamps the last send with the wall clock and the last activity with
    // the monotonic clock (Clock).
    void touchLastSend();
    void setLastSendTime(const QDateTime &utc) { m_lastSend = utc; }
    // Monotonic milliseconds of the last request handled or data written;
    // -1 before any. The idle rule decides on it, never on the wall clock.
    qint64 lastActivityMs() const { return m_lastActivityMs; }
    void setLastActivityMs(qint64 ms) { m_lastActivityMs = ms; }
    void noteSent(const QDateTime &utc, qint64 monotonicMs)
    {
        m_lastSend = utc;
        m_lastActivityMs = monotonicMs;
    }
    // Monotonic milliseconds when the socket's waiting output last moved or
    // was found empty; the server keeps it.
    qint64 outputProgressMs() const { return m_outputProgressMs; }
    void setOutputProgressMs(qint64 ms) { m_outputProgressMs = ms; }
    // The socket carries plain TCP (no TLS), so its bytes may go to the
    // descriptor directly; set by whoever creates the socket.
    bool isPlainSocket() const { return m_plainSocket; }
    void setPlainSocket(bool on) { m_plainSocket = on; }
    // Writes bytes to the peer in order. On a plain socket with nothing
    // waiting in its buffer they go to the kernel at once with one send():
    // no copy into a Qt buffer, no notifier or signal; only what the kernel
    // does not take is queued in the socket's buffer (which then keeps the
    // order for what follows). Other sockets write through Qt and are
    // flushed. Returns the bytes taken or queued, -1 on failure.
    qint64 writeOut(const char *data, qint64 size);
    qint64 writeOut(const QByteArray &bytes);

    // The write side handed to a writer thread (null while the connection
    // writes itself). After the hand-over every write goes through the
    // writer, in order, and the connection reads the descriptor itself
    // (takeDirectArrivals()). The writer sends on a descriptor of the
    // connection's own; once no call of the Qt socket's is under way, the
    // Qt socket object is let go (releaseSocketObject()): a streaming rover
    // keeps only that descriptor and a read notifier, its peer's record
    // being in the mount point record.
    const FanOutWriters::RoverRef &writerRover() const { return m_writerRover; }
    // Hands the write side of a plain socket with nothing waiting in its
    // buffers to the writers; false when it stays with the connection.
    bool handOffWrites(const std::shared_ptr<FanOutWriters> &writers);
    // Takes the write side back from the writer before the descriptor is
    // closed; done however the socket closes. With flush, what the writer
    // still holds gets one last try.
    void releaseWriter(bool flush = true);
    // What arrived since the last call, read by the connection itself after
    // the hand-over; empty before it.
    QByteArray takeDirectArrivals();
    // The Qt socket object was let go after the hand-over: socket() is null
    // while the connection keeps its descriptor.
    bool isSocketReleased() const { return !m_socket && m_ownFd >= 0 && !m_awaitingFirstBytes; }
    // An accepted plain connection whose peer has sent nothing yet: it holds
    // the descriptor and one read notifier, no Qt socket (socket() is null).
    // A crowd of rovers that connect at once and send their requests a
    // moment later, or peers that connect and never speak, then cost the
    // connection record only; and the Qt socket objects, made and let go
    // again within a few passes of the event loop, leave no holes between
    // the rovers that stay.
    bool isAwaitingFirstBytes() const { return m_awaitingFirstBytes; }
    // The link to the peer, whichever holds it: the Qt socket, or after its
    // release the connection's own descriptor (connected until it closes).
    bool hasPeer() const { return m_socket || m_ownFd >= 0; }
    QAbstractSocket::SocketState peerState() const;
    bool isPeerWritable() const;
    // The descriptor the writer sends on once it owns the output (the
    // connection's own), else the Qt socket's; -1 when there is none.
    qintptr peerDescriptor() const;
    // Ends the link as QAbstractSocket::disconnectFromHost() does (what the
    // writer still holds gets one last try) and, without a Qt socket,
    // reports the end (disconnected()) as its signal would.
    void disconnectPeer();
    // The same at once, dropping what waits (QAbstractSocket::abort()).
    void abortPeer();
    // The error that ended the socket: the one the connection saw on its
    // own read side after the hand-over, or the Qt socket's.
    QAbstractSocket::SocketError socketError() const;
    QString socketErrorString() const;
    // The writer's sent count as the sweep last saw it.
    quint64 writerSeenSent() const { return m_writerSeenSent; }
    void setWriterSeenSent(quint64 n) { m_writerSeenSent = n; }
    // Bytes through the writer already booked: what the fan-out booked
    // once sent, and replies their callers booked when handing them over.
    quint64 writerBooked() const { return m_writerBooked; }
    void setWriterBooked(quint64 n) { m_writerBooked = n; }

    bool isMarkedForDisconnect() const { return m_disconnectRequested; }
    QString disconnectReason() const { return m_disconnectReason; }
    void setDisconnect(const QString &reason, bool on);

    // The connection has been classed as bad (garbage, refused handshake).
    bool isBadConnection() const { return m_bad; }
    void setBadConnection(bool on) { m_bad = on; }
    // The refusal or the end of the connection has been reported.
    bool isEndReported() const { return m_endReported; }
    void setEndReported(bool on);
    bool isSandboxed() const { return m_sandboxed; }
    void setSandboxed(bool on) { m_sandboxed = on; }
    // The sandbox of the connection's address is over: the connection is
    // marked for closing (once, with a console line), so its client
    // reconnects and is served. A connection put in the sandbox for its
    // name rather than its address stays. True once it is marked.
    virtual bool endSandboxIfOver() { return false; }
    // A sandboxed connection whose greeting still waits for its request: it
    // gets no filler before it (a browser would take filler for its reply).
    virtual bool awaitsSandboxGreeting() const { return false; }
    bool isTableRequest() const { return m_tableRequest; }
    void setTableRequest(bool on) { m_tableRequest = on; }
    bool isPushInSource() const { return m_pushInSource; }
    void setPushInSource(bool on) { m_pushInSource = on; }
    // What the web session table found for a token presented on this
    // connection: a token at all, a verified session, a refused token.
    void noteWebToken(bool verified)
    {
        m_presentedToken = true;
        (verified ? m_webSession : m_badToken) = true;
    }
    bool presentedToken() const { return m_presentedToken; }
    bool hasWebSession() const { return m_webSession; }
    bool presentedBadToken() const { return m_badToken; }
    // A web page or command request rather than NTRIP traffic.
    virtual bool isWebRequest() const { return m_presentedToken; }
    // A user of the caster's streams: neither a stream's source nor a web
    // request (the connection reports and user counts list only these).
    bool isUserConnection() const { return !m_pushInSource && !isWebRequest(); }
    // The connection closes once its reply (table, page, refusal) has gone
    // out; such a connection is never judged a slow stream reader.
    bool closesAfterReply() const { return m_closesAfterReply; }
    void setClosesAfterReply(bool on) { m_closesAfterReply = on; }
    int nmeaCount() const { return m_nmeaCount; }
    void setNmeaCount(int n) { m_nmeaCount = n; }
    // The copy of the server's parse-push-in switch taken at creation.
    bool parsePushIn() const { return m_parsePushIn; }
    void setParsePushIn(bool on) { m_parsePushIn = on; }
    QString firstLine() const { return m_firstLine; }
    void setFirstLine(const QString &line) { m_firstLine = line; }
    QByteArray inputBuffer() const { return m_inputBuffer; }
    void setInputBuffer(const QByteArray &bytes) { m_inputBuffer = bytes; }

    // Display switches the server passes on to every connection.
    bool looseNmeaChecking() const { return m_looseNmea; }
    void setLooseNmeaChecking(bool on) { m_looseNmea = on; }
    bool showClientData() const { return m_showClientData; }
    void setShowClientData(bool on) { m_showClientData = on; }
    bool showTableRequests() const { return m_showTableRequests; }
    void setShowTableRequests(bool on) { m_showTableRequests = on; }

    // Hooks the full connection fills in ----------------------------------
    // The awaited peer has sent its first bytes (or ended): the descriptor
    // is handed back for a Qt socket to take, whose reads then start with
    // what is waiting. The base takes a plain socket.
    virtual void firstBytesArrived(qintptr descriptor);
    // Reads what has arrived; with addLineEnd a request that ended in a
    // single line end is completed first.
    virtual void readyRead(bool addLineEnd);
    // Ends the pushed-in source side of the connection, if any.
    virtual void closePushInSource();
    // The end-of-connection handling.
    virtual void disconnected();
    // Chooses the NEAR base again from the last NMEA position.
    virtual void adjustMountPtWithLastNMEA();
    // The connection's line of the weekly log's counts block, in the client
    // record format ("# C:...\r\n"); empty where none is kept and once the
    // session's end record is written.
    virtual QString recordLine() { return QString(); }
    // Empties the NMEA position history; returns the entries it held.
    virtual int purgeNmeaHistory();
    // How long the connection has lasted, as text.
    virtual QString connectedTimeText() const;
    // Of the last $GGA received: the fix quality's name, the age of
    // corrections and the satellite count; "-" when there is none.
    virtual QString ggaFixQualityText() const;
    virtual QString ggaAgeOfCorrections() const;
    virtual QString ggaSatCount() const;
    // The agent text the request named, cut to maxLength characters.
    void setAgent(const QString &agent) { m_agent = agent; }
    virtual QString getAgent(int maxLength = 200) const { return m_agent.left(maxLength); }
    // Field 6 (fix quality) of the last $GGA; "-" when there is none.
    virtual QString ggaFixField() const { return QStringLiteral("-"); }
    // One description of the connection for the status summaries; with
    // fixPrefix it begins with ggaFixField() and a comma.
    virtual QString describeConnection(bool html, const QString &extra, bool fixPrefix, bool adminView,
                                       const QString &token, int linkOption) const;
    // The distance held from the client to its base, metres; 0 or less when none.
    virtual double baseline() const;
    // Computes that distance afresh; -1 without a position.
    virtual double computeBaseline();

protected:
    // Holds the accepted descriptor with a read notifier of its own until
    // the peer first sends; then firstBytesArrived().
    void awaitFirstBytes(int descriptor);
    // Takes a plain Qt socket over from the descriptor; on failure the
    // descriptor is closed.
    bool adoptPlainSocket(qintptr descriptor);

private:
    MountPt m_mountPt;
    QPointer<QTcpSocket> m_socket;
    QPointer<ClientRegistry> m_registry;
    qint64 m_connectedAtMs = 0;
    qint64 m_bytesIn = 0;
    qint64 m_bytesOut = 0;
    QDateTime m_lastSend;
    qint64 m_lastActivityMs = -1;
    qint64 m_outputProgressMs = 0;
    // Reads the descriptor after the hand-over; on the peer's end closes
    // the socket as Qt would have.
    void readDirect();
    // Takes the read events of Qt's notifier after the hand-over.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The read events of the connection's own notifier: the first bytes of
    // an awaited peer, or what a streaming rover sends.
    class OwnReadNotifier;
    void ownReadEvent();
    // Reads `fd` by a watch of the event loop's own where it offers one,
    // else by an OwnReadNotifier; and stops that.
    void startOwnRead(int fd);
    void stopOwnRead();
    void descriptorReadable() override { ownReadEvent(); }
    // Lets the Qt socket go once the writer owns the output: every signal of
    // it is dropped, its own descriptor closed, and the connection reads its
    // own descriptor through a notifier of its own. Posted by the hand-over,
    // which may run inside one of the socket's own signals.
    void releaseSocketObject();
    // Closes the connection's own descriptor (after the writer let it go).
    void closeOwnDescriptor();
    // The awaited peer spoke: the notifier goes and the descriptor is handed on.
    void takeAwaitedDescriptor();

    std::shared_ptr<FanOutWriters> m_writers;
    FanOutWriters::RoverRef m_writerRover;
    // The read notifier the connection reads the descriptor by: Qt's, whose
    // events it takes over after the hand-over (Qt reads no more, and so
    // never closes the descriptor on its own when the peer ends), or its own
    // (an OwnReadNotifier) once the Qt socket is gone or before it came.
    QPointer<QSocketNotifier> m_directRead;
    QByteArray m_arrived;
    QString m_directErrorText;
    quint64 m_writerSeenSent = 0;
    quint64 m_writerBooked = 0;
    QString m_disconnectReason;
    QString m_firstLine;
    QByteArray m_inputBuffer;
    QString m_agent;

    // The small fields stand together: one connection object is kept for
    // each rover, and fields scattered between the larger ones left some
    // 50 bytes of padding in each.
    int m_listener = 0;
    // The descriptor the event loop watches for the connection itself, in
    // place of an own notifier; -1 when none.
    int m_ownWatchFd = -1;
    // The connection's own duplicate of the descriptor, which the writer
    // sends on; -1 before the hand-over and once closed.
    int m_ownFd = -1;
    int m_nmeaCount = 0;
    QAbstractSocket::SocketError m_directError = QAbstractSocket::UnknownSocketError;
    bool m_verbose = false;
    bool m_plainSocket = false;
    // m_ownFd and m_directRead wait for the peer's first bytes.
    bool m_awaitingFirstBytes = false;
    bool m_disconnectRequested = false;
    bool m_bad = false;
    bool m_endReported = false;
    bool m_sandboxed = false;
    bool m_tableRequest = false;
    bool m_pushInSource = false;
    bool m_presentedToken = false;
    bool m_webSession = false;
    bool m_badToken = false;
    bool m_closesAfterReply = false;
    bool m_parsePushIn = true;
    bool m_looseNmea = false;
    bool m_showClientData = false;
    bool m_showTableRequests = false;
};
