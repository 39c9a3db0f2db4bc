// The one list of the caster's connections, of every port, and the fan-out
// of stream data to them.
//
// Clients are indexed by the display name of the mount point they ask for, so
// a chunk costs the clients of its own stream only. Every change of a
// client's requested mount point or type goes through reindexClient().
//
// The fan-out also feeds the push-outs of the stream and the streams that
// add the stream's messages (ZIDE additions). The registry sweeps the list
// too: connections that ended, went silent, stalled or fell behind are
// taken out and released.
#pragma once

#include "caster/network/fanoutwriters.h"
#include "streams/streamfanout.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class CasterConnection;
class MountPt;
class ProcessStream;
class QTcpSocket;
class TheServer;

// One ZIDE addition: the stream whose messages are added, the slot that
// receives them and that slot's record.
struct ZideAddEntry
{
    QString sourceName;
    QString targetName;
    QPointer<MountPt> target;
};

class ClientRegistry : public QObject, public StreamFanOut
{
    Q_OBJECT
public:
    // The connection is being destroyed: its entries go.
    void forgetClient(CasterConnection *client);
    // Stream clients with more output waiting are closed; so are those whose
    // waiting output has not moved for the stall time.
    static constexpr qint64 kMaxPendingOutput = 1024 * 1024;
    static constexpr qint64 kOutputStallMs = 60000;
    // Rovers of one writer handed a chunk at a time during the fan-out pass.
    static constexpr size_t kWriterBatch = 512;
    // A chunk for at most this many rovers is sent on the event loop's
    // thread. Below kWriterBatch, so none of them was handed over early.
    static constexpr size_t kSendHereAtMost = 64;
    static_assert(kSendHereAtMost < kWriterBatch, "a small fan-out is never handed over in parts");
    // A removed connection is released at the latest this long after it was
    // asked to disconnect.
    static constexpr int kReleaseTimeoutMs = 30000;
    // Freed memory goes back to the system (at the sweep after) each time at
    // least this many connections left since the list was last at its largest.
    static constexpr int kTrimAfterLeaving = 1000;

    explicit ClientRegistry(TheServer *server);
    ~ClientRegistry() override;

    // The processors that are not in the stream slot registry (pushed-in
    // sources) and may receive ZIDE additions.
    void setAddedStreamSource(const std::function<QList<ProcessStream *>()> &source)
    {
        m_addedStreams = source;
    }

    // The list -------------------------------------------------------------------
    void AddNewClient(QPointer<CasterConnection> client);
    // Re-files a client whose requested mount point or type has changed.
    void reindexClient(CasterConnection *client);
    // Every entry, in acceptance order; an entry may be null until the sweep.
    const QVector<QPointer<CasterConnection>> &list() const { return m_clients; }
    // The clients filed under a requested display name, in acceptance order.
    QVector<CasterConnection *> clientsForMountPt(const QString &displayName) const;
    void CloseAllClients(const MountPt *match, int listener);
    CasterConnection *clientAt(int index) const;
    // Entries in the list, ended ones waiting for the sweep included: the
    // bound for walking it with clientAt().
    int entryCount() const { return m_clients.size(); }
    // The current clients and pushed-in sources of a listener; with -1 of
    // all listeners (the sum of theirs). Connections whose peer has gone
    // are left out, also before the sweep takes them out of the list.
    int clientCount(int listener) const;
    // The rovers admitted to a stream and not gone yet, for the lines logged
    // at every connection ("Nth active client"): kept as rovers are admitted
    // (handed in again by the request parser) and as they leave (marked for
    // disconnection, their end reported, or out of the list), so a burst of
    // joins costs nothing per rover and each rover gets its own number.
    // Pushed-in sources, web requests and connections whose request is still
    // being read are not counted.
    int activeClientCount() const { return m_activeClients; }
    // The connection is on its way out: it no longer counts as active.
    void noteClientLeaving(const CasterConnection *client);
    // What clientCount() counts: a live rover or pushed-in source.
    static bool isCurrentConnection(const CasterConnection *c);
    // The current connections that asked for that mount point name.
    int clientCountForMountPt(const QString &name) const;
    // The current users of a stream: its clients, not the base that feeds it.
    int userCountForMountPt(const QString &displayName) const;
    // The current users of all streams: what clientCount(-1) counts less
    // the pushed-in sources.
    int userCount() const;
    QStringList userNamesForMountPt(const QString &displayName) const;
    // The clients of a mount point, one entry per client in each of the nine
    // lists: user or label, address, port, duration, NMEA count, fix
    // quality, age of corrections, satellites and baseline. Nothing without
    // the first eight lists.
    int connectedUserDetails(const QString &displayName, QStringList *users, QStringList *ips, QStringList *ports,
                             QStringList *durations, QStringList *nmeaCounts, QStringList *fixes,
                             QStringList *ages, QStringList *satellites, QStringList *baselines) const;
    CasterConnection *findClient(const QString &user, const QString &ip, quint16 port, bool anyPort) const;
    CasterConnection *clientAtPeer(const MountPt *peer) const;
    int clientCountForIp(quint32 ip) const;
    QString clientListText() const;
    // Bytes written to the clients (of one listener with l >= 0).
    quint64 bytesSent(int listener) const;
    // Closes and releases every connection at once (the server is going away).
    void abortAll();
    // Whether a connection asked to close still sends what was queued to it
    // (a reply, a table, the last stream bytes) before its socket closes. The stop waits for this, not for a fixed time.
    bool peersClosing() const;

    // Fan-out -----------------------------------------------------------------
    // The chunk to the push-outs the stream feeds, the registry's streams that
    // add it, and the stream's clients; the number of clients the chunk was
    // written to or handed to a writer thread for.
    int fanOutData(const QByteArray &chunk, const MountPt *source);
    // StreamFanOut: the above, then the pushed-in processors that add the
    // stream; never below 0 for a stream with a record.
    int fanOutData(MountPt *mountPt, const QByteArray &data, ProcessStream *source) override;
    int feedSandbox();
    QVector<ZideAddEntry> &zideAddList() { return m_zideAddList; }
    const QVector<ZideAddEntry> &zideAddList() const { return m_zideAddList; }
    qint64 fanOutBytes() const { return m_fanOutBytes; }
    // Whether stream data went out to at least one client in the last ms
    // milliseconds (sandbox filler is no stream data).
    bool deliveredWithin(qint64 ms) const;
    qint64 lastChunkSize() const { return m_lastChunkSize; }
    // The writer threads stream data goes out on (1: the event loop only).
    int writerCount();
    // Hands an admitted rover's writes to a writer thread where there are
    // writers; the fan-out tries again with each chunk until it is done.
    void handOffWrites(CasterConnection *client);
    // Books what the client's writer thread has sent since the last call
    // (the totals, its listener's and its own count); bytes handed to a
    // writer count once the kernel took them, not before. Returns them.
    qint64 bookWriterBytes(CasterConnection *client);
    // Client entries the fan-out has looked at since start.
    quint64 fanOutExamined() const { return m_fanOutExamined; }
    QByteArray sandboxFiller() const { return m_sandboxFiller; }

    // Sweep and removal -------------------------------------------------------------
    // Quick sweep: only connections that are finished and reported.
    void sweepEnded();
    // Full sweep: every connection that is dead, silent, backlogged or
    // marked; table requests older than 15 s are ended; the sandbox is fed.
    void sweepDead();
    void RemoveClient(CasterConnection *client, bool kill);
    // A connection has reported its end: within kReleaseEndedMs the
    // connections whose end is reported (and whose peer sent anything) are
    // taken out and released, as the full sweep would, instead of holding
    // their memory until it runs. Many rovers leaving at once (a network
    // outage) then cost less. The ends of that time share one pass over
    // the list.
    void releaseEndedSoon();
    static constexpr int kReleaseEndedMs = 100;
    int removeClientsByIP(quint32 ip, const QString &reason);
    int removeClientsByUser(const QString &user);
    int removeNearClients(const QString &name);
    void reassignNearClients(const QString &baseName);
    int purgeNmeaHistories();

private:
    struct IndexEntry
    {
        quint64 seq = 0;
        QPointer<CasterConnection> client;
    };
    struct ClientMeta
    {
        quint64 seq = 0;
        QString key; // the display name it is filed under
        bool active = false; // counted in m_activeClients
    };

    void log(const QString &text, int level) const;
    qint64 nowMs() const;
    void unindex(CasterConnection *client);
    // Takes entry i out of the list and releases its connection.
    void removeAt(int index, bool kill);
    void releaseConnection(CasterConnection *client);
    void sweepRemove(int &index, CasterConnection *client);
    // The end was reported and the connection may go (the rule of both sweeps).
    static bool isEndedForRelease(const CasterConnection *client, qint64 ageMs);
    void releaseEnded();
    void returnFreedMemory();
    bool isNearStreamName(const QString &name) const;
    // Writes a chunk to one client; the bytes taken or queued, -1 on failure.
    qint64 writeChunk(CasterConnection *client, QTcpSocket *socket, const QByteArray &chunk, qint64 now);
    // The writers, started at the first fan-out from the writer setting;
    // null with one writer.
    FanOutWriters *writers();
    // Offers the chunk to every stream that adds the named one's messages.
    void forwardZideAdditions(const QByteArray &chunk, const MountPt *source, const QString &name, bool registryOnly);

    TheServer *m_server;
    std::function<QList<ProcessStream *>()> m_addedStreams;

    QVector<QPointer<CasterConnection>> m_clients;
    // Connections taken out of the list and closed gently: each goes once its
    // peer has gone (or at the release time-out).
    QVector<QPointer<CasterConnection>> m_released;
    QHash<const CasterConnection *, ClientMeta> m_meta;
    QHash<QString, QVector<IndexEntry>> m_index;
    quint64 m_nextSeq = 0;

    QVector<ZideAddEntry> m_zideAddList;
    // The display names on the present chain of ZIDE additions.
    QStringList m_zideChain;
    quint64 m_bytesSentTotal = 0;
    qint64 m_fanOutBytes = 0;
    // Monotonic time a stream chunk last reached a client; -1: never.
    qint64 m_lastDeliveryMs = -1;
    int m_activeClients = 0;
    qint64 m_lastChunkSize = 0;
    quint64 m_fanOutExamined = 0;
    int m_clientsHighWater = 0;
    bool m_trimDue = false;
    bool m_releasePending = false;
    QByteArray m_sandboxFiller;
    std::shared_ptr<FanOutWriters> m_writers;
    bool m_writersChosen = false;
    // Per writer, the rovers of the chunk being fanned out.
    std::vector<std::vector<FanOutWriters::RoverRef>> m_batches;
};
