/*
 * Keeps the list of connections and sends each source chunk to the rovers filed under that
 * source's display name. A connection is held in three structures: the ordered list, a meta record
 * with a rising sequence number, and an index by display name whose buckets are sorted by that
 * number. fanOutData reads one bucket and writes through writer threads or straight to the socket;
 * bytes given to the writers are booked later from their counters. A failed write only marks the
 * connection. The sweeps and releaseEnded take it out afterwards, and releaseConnection lets
 * queued output drain before the object is deleted.
 */
#include "caster/connection/clientregistry.h"
#include "foundation/pendingevents.h"

#include "caster/connection/casterconnection.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/connectionaccounts.h"
#include "caster/connection/connectionprotection.h"
#include "caster/sources/nearestview.h"
#include "caster/sources/pushoutslotview.h"
#include "caster/server/serverstreams.h"
#include "caster/slots/streamsink.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "foundation/iptextpadding.h"
#include "foundation/netaddress.h"
#include "foundation/positions.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "streams/processstream.h"

#include <QDateTime>
#include <QDebug>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <cerrno>

#include <malloc.h>
#include <sys/socket.h>


namespace {
// Upper bound on the entries one sweep looks at. Every turn of the loop counts, whether the entry
// is kept, removed or null; what lies beyond the bound waits for the next sweep.
constexpr int kSweepStepLimit = 100000;

QString registryLocalTimeText(const char *format)
{
    return QDateTime::currentDateTime().toString(QLatin1String(format));
}


// The pointer test comes first, so a record compared with itself skips the field comparison.
// fanOutData has a lambda with the same name and the same rule that hides this one, so a change to
// the rule belongs in both.
bool sameRecord(const MountPt *target, const MountPt *source)
{
    return target == source || target->matches(source, nullptr, true, true, true);
}
} // namespace

// The server is stored as a plain pointer and used almost everywhere without a null test, so it
// must exist for as long as the registry does.
ClientRegistry::ClientRegistry(TheServer *server) : QObject(server), m_server(server)
{
    // Filler for sandboxed connections: 0x00-0x0A, "ABCD", CR LF and four
    // random characters.
    for (char c = 0; c <= 0x0A; ++c)
        m_sandboxFiller.append(c);
    m_sandboxFiller.append("ABCD\r\n");
    // The random tail is drawn once here and not per write, so all sandboxed connections get the
    // same filler. With four random characters it is 11 + 6 + 4 = 21 bytes long.
    m_sandboxFiller.append(randomString(4).toLatin1().left(4));
    // Room for the first thousand entries without moving the list; it is not a limit, the list
    // grows past it.
    m_clients.reserve(1000);
}

ClientRegistry::~ClientRegistry() = default;

// Texts are HTML for the console, so callers escape whatever came from a client before passing it
// in. Without a console the entry is dropped.
void ClientRegistry::log(const QString &text, int level) const
{
    if (Console *console = m_server->console())
        console->addEntry(m_server->logSource(), m_server->logTagText(), text, false, level, 0);
}

// Ages, stalls and delivery times are all differences of this monotonic value, so setting the
// system clock does not close connections. Only values from the same clock may be compared with
// it.
qint64 ClientRegistry::nowMs() const
{
    return m_server->clock()->monotonicMs();
}

void ClientRegistry::abortAll()
{
    // Works on a copy while the member list is already empty, so code that runs during an abort or
    // a deletion finds no clients to act on and cannot disturb the loop. The guarded pointers turn
    // null if one deletion takes another connection with it.
    const QVector<QPointer<CasterConnection>> clients = m_clients;
    m_clients.clear();
    for (const QPointer<CasterConnection> &c : clients) {
        if (c) {
            c->abortPeer();
            // Deleted at once and not through releaseConnection, so nothing waits for queued
            // output to drain.
            delete c.data();
        }
    }
}

// Whether m_meta knows the connection tells a first call from a later one. The first appends it
// and gives it a number; a later one only files it again under the mount point it now has.
// m_activeClients therefore counts admitted connections, not list entries.
void ClientRegistry::AddNewClient(QPointer<CasterConnection> client)
{
    if (!client)
        return;
    CasterConnection *c = client.data();
    if (m_meta.contains(c)) {
        if (c->bytesIn() == 0)
            log(QStringLiteral("###  DUPE Entry???  In AddNewClient(), Instance:%1    iStr:[%2]    MountPt:[%3]")
                    .arg(c->mountPt()->instance())
                    .arg(c->mountPt()->slotLabel().toHtmlEscaped(),
                         c->mountPt()->connectionText(false, true, false, false).toHtmlEscaped()),
                4);
        // The request parser hands a client in again once it knows what it
        // asks for: the rover is admitted, and one of the active clients
        // until it leaves.
        reindexClient(c);
        // The flag makes the count happen once however often the connection is handed in, and
        // noteClientLeaving takes back only what was counted here. One already on its way out is
        // not counted.
        ClientMeta &meta = m_meta[c];
        if (!meta.active && !c->isMarkedForDisconnect() && !c->isEndReported()) {
            meta.active = true;
            ++m_activeClients;
        }
    } else {
        m_clients.append(client);
        ClientMeta meta;
        // Numbers rise in the order of arrival and are not reused, so an index bucket sorted by
        // them has the same order as the client list.
        meta.seq = ++m_nextSeq;
        m_meta.insert(c, meta);
        // Starts the stall measurement at the moment of joining; sweepDead compares against this
        // value before any output has moved.
        c->setOutputProgressMs(nowMs());
        c->setRegistry(this);
        reindexClient(c);
    }
    if (m_server->serverStreams()) {
        if (StreamSink *stream = m_server->serverStreams()->findStreamSink(c->mountPt()))
            stream->addSubscriber();
    }
}

// Looks under the key stored when the client was filed, not under the mount point's present name,
// since that may have changed in between and would lead to the wrong bucket.
void ClientRegistry::unindex(CasterConnection *client)
{
    auto meta = m_meta.find(client);
    if (meta == m_meta.end() || meta->key.isNull())
        return;
    auto bucket = m_index.find(meta->key);
    if (bucket != m_index.end()) {
        QVector<IndexEntry> &entries = *bucket;
        // Buckets are sorted by sequence number, so the entry is found by binary search even under
        // a mount point with thousands of rovers. The number is compared again because the search
        // returns the next higher one when there is no exact match.
        auto at = std::lower_bound(entries.begin(), entries.end(), meta->seq,
                                   [](const IndexEntry &e, quint64 seq) { return e.seq < seq; });
        if (at != entries.end() && at->seq == meta->seq)
            entries.erase(at);
        // A bucket does not outlive its last entry, so the index holds no names without clients.
        // The reference to the entries is dead after this.
        if (entries.isEmpty())
            m_index.erase(bucket);
    }
    // A null key is the mark for "not filed", which the test at the top relies on.
    meta->key = QString();
}

// Must be called whenever a client's mount point may show a different display name, otherwise
// fanOutData keeps looking for it in the old bucket. Calling it without a change costs one lookup
// and a comparison.
void ClientRegistry::reindexClient(CasterConnection *client)
{
    auto meta = m_meta.find(client);
    if (meta == m_meta.end())
        return;
    // Pushed-in sources never receive stream data, and a connection that
    // asks for no mount point has nothing to be filed under.
    const MountPt *mp = client->mountPt();
    QString key;
    if (mp->type() != MountPtType::PushIn)
        key = mp->displayName(false);
    // An empty name is turned into a null one, so that there is a single value for a client
    // without a bucket.
    if (key.isEmpty())
        key = QString();
    // Qt treats a null and an empty string as equal, hence the extra comparison of isNull.
    if (key == meta->key && key.isNull() == meta->key.isNull())
        return;
    // The old entry goes before the key is overwritten, as unindex needs that key to find it. It
    // leaves the meta record in place, so the iterator stays good.
    unindex(client);
    if (key.isNull())
        return;
    meta->key = key;
    QVector<IndexEntry> &entries = m_index[key];
    IndexEntry entry;
    entry.seq = meta->seq;
    entry.client = client;
    // A client filed again goes to the place its number gives, not to the end: number 5 joining a
    // bucket with 3 and 9 lands between them. Appending would break the order that both binary
    // searches depend on.
    auto at = std::lower_bound(entries.begin(), entries.end(), meta->seq,
                               [](const IndexEntry &e, quint64 seq) { return e.seq < seq; });
    entries.insert(at, entry);
}

// The first two steps read the meta record, so it is removed last. The client list itself is not
// touched; removeAt and releaseEnded take the entry out of it beforehand.
void ClientRegistry::forgetClient(CasterConnection *client)
{
    noteClientLeaving(client);
    unindex(client);
    m_meta.remove(client);
}

// Returns a list of its own in order of arrival, so a caller may file clients again while walking
// it, as reassignNearClients does. The pointers are plain and hold only until a connection is
// deleted. An unknown name gives an empty list.
QVector<CasterConnection *> ClientRegistry::clientsForMountPt(const QString &displayName) const
{
    QVector<CasterConnection *> out;
    const auto bucket = m_index.constFind(displayName);
    if (bucket == m_index.constEnd())
        return out;
    for (const IndexEntry &e : *bucket) {
        if (e.client)
            out.append(e.client.data());
    }
    return out;
}

// Index -1 without a match addresses all clients; -1 with a match addresses only the rovers shown
// under that mount point. Pushed-in sources are counted in the first case and passed over in the
// second.
void ClientRegistry::CloseAllClients(const MountPt *match, int listenerIndex)
{
    if (m_server->isVerbose() && !m_clients.isEmpty())
        log(QStringLiteral("In CloseAllClients, with %2 active clients to shut down.").arg(m_clients.size()), 2);
    int pushIns = 0;
    if (listenerIndex == -1 && !match) {
        for (int i = 0; i < m_clients.size(); ++i) {
            CasterConnection *c = m_clients.at(i);
            if (!c || !c->hasPeer())
                continue;
            if (c->isPushInSource())
                ++pushIns;
            else
                c->disconnectPeer();
            c->setDisconnect(QStringLiteral("Close all"), true);
        }
    } else if (listenerIndex == -1 && match) {
        const QString name = match->displayName(false);
        // The index gives the clients by the name they were filed under; the name is compared
        // again because a mount point may have changed since then.
        for (CasterConnection *c : clientsForMountPt(name)) {
            if (!c->hasPeer() || c->isPushInSource() || c->mountPt()->type() != MountPtType::Client
                || c->mountPt()->displayName(false) != name)
                continue;
            c->disconnectPeer();
            c->setDisconnect(QStringLiteral("Close match"), true);
        }
        if (m_server->serverStreams()) {
            if (StreamSink *stream = m_server->serverStreams()->findStreamSink(match))
                stream->setCurrentClients(0);
        }
    }
    m_server->scheduler().manageDeadClients();
    // At the stop the clients just closed (their end records written) leave
    // the list at once, whatever the tick: the stop's counts block lists
    // those still connected, not them a second time.
    if (listenerIndex == -1 && !match && m_server->isQuitting())
        sweepEnded();
    if (pushIns > 0)
        log(QStringLiteral("Left active %1 <b>Ntrip Clients</b> who are providing <b>NTRIP Caster</b> PUSH-In data...")
                .arg(pushIns),
            6);
}

// Null means either an index out of range or an entry whose connection has already been deleted,
// so callers test the result in both cases.
CasterConnection *ClientRegistry::clientAt(int index) const
{
    if (index < 0 || index >= m_clients.size())
        return nullptr;
    return m_clients.at(index).data();
}

namespace {
// A connection whose peer is still there: one whose peer has gone waits in
// the list for the sweep, but it is no longer current; nor is one on its way out.
bool isLiveConnection(const CasterConnection *c)
{
    return c && !c->isMarkedForDisconnect() && !c->isEndReported()
        && c->peerState() != QAbstractSocket::UnconnectedState;
}
} // namespace

// Rovers and pushed-in sources are current, web requests are not. The liveness test has to come
// first, since it is also the null test for everything after it.
bool ClientRegistry::isCurrentConnection(const CasterConnection *c)
{
    if (!isLiveConnection(c) || c->isWebRequest())
        return false;
    const int type = c->mountPt()->type();
    return type == MountPtType::Client || type == MountPtType::PushIn;
}

// An index of 0 or more counts that listener alone; a negative one counts all whose index lies
// from 0 to kListenerCount - 1. A connection without a valid listener is in neither figure.
int ClientRegistry::clientCount(int listenerIndex) const
{
    int n = 0;
    for (const QPointer<CasterConnection> &c : m_clients) {
        if (!isCurrentConnection(c))
            continue;
        // The total is the sum of the listeners' counts.
        const int l = c->listenerIndex();
        if (listenerIndex >= 0 ? l == listenerIndex : (l >= 0 && l < TheServer::kListenerCount))
            ++n;
    }
    return n;
}

// Clearing the flag makes further calls do nothing, so the counter drops once per client even when
// its end is noted before forgetClient runs.
void ClientRegistry::noteClientLeaving(const CasterConnection *client)
{
    auto meta = m_meta.find(client);
    if (meta == m_meta.end() || !meta->active)
        return;
    meta->active = false;
    --m_activeClients;
}

// Compares the requested name, which can differ from the display name: a rover on a NEAR mount
// point keeps the NEAR name while it is shown under its base. The index is keyed by display name,
// so the whole list has to be walked.
int ClientRegistry::clientCountForMountPt(const QString &name) const
{
    int n = 0;
    for (const QPointer<CasterConnection> &c : m_clients) {
        if (isLiveConnection(c) && c->mountPt()->name() == name)
            ++n;
    }
    return n;
}

// Counts by display name, so rovers that a NEAR mount point has placed on this base are included.
// Pushed-in sources are left out, as are connections waiting for the sweep.
int ClientRegistry::userCountForMountPt(const QString &displayName) const
{
    int n = 0;
    for (CasterConnection *c : clientsForMountPt(displayName)) {
        if (isLiveConnection(c) && !c->isPushInSource() && c->mountPt()->displayName(false) == displayName)
            ++n;
    }
    return n;
}

// Like clientCount(-1) but without the pushed-in sources. Index -1 stands for anything not
// current, so the pointer is used only after it was found to be set.
int ClientRegistry::userCount() const
{
    int n = 0;
    for (const QPointer<CasterConnection> &c : m_clients) {
        const int l = c && isCurrentConnection(c) ? c->listenerIndex() : -1;
        if (l >= 0 && l < TheServer::kListenerCount && !c->isPushInSource())
            ++n;
    }
    return n;
}

QStringList ClientRegistry::userNamesForMountPt(const QString &displayName) const
{
    QStringList names;
    for (CasterConnection *c : clientsForMountPt(displayName)) {
        if (isLiveConnection(c) && !c->isPushInSource() && c->mountPt()->displayName(false) == displayName)
            names.append(c->mountPt()->userOrLabel().replace(QLatin1Char(' '), QStringLiteral("&nbsp;")));
    }
    // Sorted without regard to case; names that differ only in case come in no fixed order.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// Fills parallel lists: entry k of each belongs to the same rover, so every rover kept must append
// to all of them. The lists are appended to, not cleared, and only baselines may be null. The
// result is the number of rovers added.
int ClientRegistry::connectedUserDetails(const QString &displayName, QStringList *users, QStringList *ips,
                                    QStringList *ports, QStringList *durations, QStringList *nmeaCounts,
                                    QStringList *fixes, QStringList *ages, QStringList *satellites,
                                    QStringList *baselines) const
{
    if (!users || !ips || !ports || !durations || !nmeaCounts || !fixes || !ages || !satellites)
        return 0;
    int n = 0;
    for (CasterConnection *c : clientsForMountPt(displayName)) {
        const MountPt *mp = c->mountPt();
        if (!isLiveConnection(c) || c->isPushInSource() || mp->displayName(false) != displayName)
            continue;
        users->append(mp->userOrLabel());
        ips->append(mp->ipAddress());
        ports->append(QString::number(mp->port()));
        durations->append(c->connectedTimeText());
        nmeaCounts->append(QStringLiteral("%L1").arg(c->nmeaCount()));
        fixes->append(c->nmeaCount() > 0 ? c->ggaFixQualityText() : QStringLiteral("-"));
        ages->append(c->ggaAgeOfCorrections());
        const QString sats = c->ggaSatCount();
        satellites->append(sats);
        if (baselines) {
            // A known baseline is reused. It is computed only when there is none and the rover
            // reports satellites; an empty count converts to 0, so a rover without a fix costs no
            // computation.
            double metres = c->baseline();
            if (metres <= 0 && sats.toInt() > 0)
                metres = c->computeBaseline();
            baselines->append(distanceText(metres, 2, false, false));
        }
        ++n;
    }
    return n;
}

// The user may be given as user name or as slot label. Both addresses pass through padIpText, so
// they are compared in one form. The first match in list order is returned, which is the
// connection longest in the list, and those marked for disconnect are skipped.
CasterConnection *ClientRegistry::findClient(const QString &user, const QString &ip, quint16 port, bool anyPort) const
{
    if (user.isEmpty() || ip.isEmpty())
        return nullptr;
    const QString wanted = padIpText(ip);
    for (const QPointer<CasterConnection> &c : m_clients) {
        if (!c || c->isMarkedForDisconnect())
            continue;
        const MountPt *mp = c->mountPt();
        if (padIpText(mp->ipAddress()) != wanted || (!anyPort && mp->port() != port))
            continue;
        if (mp->userName() == user || mp->slotLabel() == user)
            return c.data();
    }
    return nullptr;
}

// Unlike findClient this compares the address text as it stands and also returns a connection that
// is marked for disconnect.
CasterConnection *ClientRegistry::clientAtPeer(const MountPt *peer) const
{
    if (!peer)
        return nullptr;
    for (const QPointer<CasterConnection> &c : m_clients) {
        if (c && c->mountPt()->ipAddress() == peer->ipAddress() && c->mountPt()->port() == peer->port())
            return c.data();
    }
    return nullptr;
}

// Counts every entry with that address, also those that have ended and wait for the sweep, so the
// figure can be higher than the number of live connections.
int ClientRegistry::clientCountForIp(quint32 ip) const
{
    int n = 0;
    for (const QPointer<CasterConnection> &c : m_clients) {
        if (c && c->mountPt()->ipv4Number() == ip)
            ++n;
    }
    return n;
}

// Lists the raw entries by index, including null ones and ended ones, so the count shown can
// differ from clientCount.
QString ClientRegistry::clientListText() const
{
    QString text = QStringLiteral("<br><font color=green>The Current <b>ClientList array</b> has <b>%1</b> active "
                                  "members</font>, consisting of:")
                       .arg(m_clients.size());
    if (m_clients.isEmpty())
        return text + QStringLiteral("<br>&nbsp;&nbsp;List is empty.");
    for (int i = 0; i < m_clients.size(); ++i) {
        const CasterConnection *c = m_clients.at(i);
        if (!c) {
            text += QStringLiteral("&nbsp;&nbsp;Index %1 is a NULL pointer !!").arg(i);
            continue;
        }
        const MountPt *mp = c->mountPt();
        // The connection text with the password hidden.
        const QString connection = QStringLiteral("%1:****@%2:%3/%4")
                                       .arg(mp->userName(), mp->ipAddress(), QString::number(mp->port()), mp->name());
        // One arg() call with all the texts replaces the places in a single pass. Chained calls
        // would take a "%3" inside a user name for a place still to be filled.
        text += QStringLiteral("<br>&nbsp;&nbsp;Index %1:  User:<font color=blue><b>%2</b></font> "
                               "mountPt:<font color=blue><b>%3</b></font> [#%4], at [<b>%5</b>], PUSH-In:%6 "
                               "NEMAcnt:<b>%7</b>")
                    .arg(QString::number(i), mp->userOrLabel().toHtmlEscaped(), mp->name().toHtmlEscaped(),
                         mp->slotLabel().toHtmlEscaped(), connection.toHtmlEscaped(),
                         c->parsePushIn() ? QStringLiteral("YES") : QStringLiteral("NO"),
                         QString::number(c->nmeaCount()));
    }
    return text;
}

// The total is a counter of its own and not a sum over the listeners. Output handed to the writers
// appears in either figure only after bookWriterBytes has seen it sent.
quint64 ClientRegistry::bytesSent(int listenerIndex) const
{
    if (listenerIndex < 0)
        return m_bytesSentTotal;
    return m_server->listeners().listenerEntry(listenerIndex).bytesSent;
}

// The chunk goes first to the push-out slots, then to streams that add this one, and last to the
// rovers in the source's bucket. The result is the number of rovers written to or handed to a
// writer, 0 when nobody is served, and -1 without a source. A rover handed over counts even though
// its bytes are booked later.
int ClientRegistry::fanOutData(const QByteArray &chunk, const MountPt *source)
{
    const int entryCount = m_clients.size();
    if (!source)
        return -1;
    const QString name = source->displayName(false);
    auto sameRecord = [source](const MountPt *target) {
        return target == source || target->matches(source, nullptr, true, true, true);
    };

    if (m_server->serverStreams()) {
        for (PushOutSlotView *slot : m_server->serverStreams()->pushOutSlots()) {
            if (!slot || slot->sourceMountPtName() != name)
                continue;
            const MountPt *target = slot->targetMountPt();
            // A slot that points back at the source's own mount point is left out, otherwise the
            // stream would be fed to itself.
            if (target && sameRecord(target))
                continue;
            // Slots that are still connecting or reconnecting are given the chunk as well; in
            // other states they are passed over.
            const int state = slot->connectionState();
            if (state == PushOutSlotView::Connecting || state == PushOutSlotView::Connected
                || state == PushOutSlotView::Reconnecting)
                slot->consumeData(chunk);
        }
    }

    if (!m_zideAddList.isEmpty())
        forwardZideAdditions(chunk, source, name, true);

    bool listening = false;
    if (!chunk.isEmpty()) {
        // One open listener is enough. An empty chunk never enters this loop, so it takes the same
        // way out as a caster that is not listening.
        for (int i = 0; i < TheServer::kListenerCount && !listening; ++i)
            listening = m_server->isCasterListening(i);
    }
    if (!listening) {
        // Measures how long the scheduler's last label update is ago; beyond five seconds its work
        // is run from here.
        const qint64 since = nowMs() - m_server->scheduler().lastLabelUpdateMs();
        if (since > 5000) {
            if (m_server->isVerbose())
                log(QStringLiteral("Call manageDeadClients, (has not run for %L1 mSec)").arg(since), 4);
            log(QStringLiteral("## Force Label updates during heavy loading (%1, %L2mSec, %L3 pending events)")
                    .arg(registryLocalTimeText("hh:mm:ss.zzz"))
                    .arg(since)
                    .arg(pendingEvents()),
                2);
            m_server->scheduler().manageDeadClients();
        }
        return 0;
    }

    // Counts the chunk once, whatever the number of rovers: 500 bytes sent to 40 rovers add 500
    // here but 20000 to m_bytesSentTotal.
    m_fanOutBytes += chunk.size();
    m_lastChunkSize = chunk.size();
    if (entryCount == 0)
        return 0;
    const auto bucket = m_index.constFind(name);
    if (bucket == m_index.constEnd())
        return 0;
    // A shared copy: handlers that run during the writes may change the index.
    const QVector<IndexEntry> entries = *bucket;
    m_fanOutExamined += quint64(entries.size());
    const quint16 sourcePort = source->port();
    // Both times are taken once, so all rovers of this pass carry the same stamp and the clock is
    // not read for each of them.
    const qint64 now = nowMs();
    const QDateTime nowUtc = m_server->clock()->nowUtc();
    FanOutWriters *pool = writers();
    size_t handed = 0; // rovers given the chunk through the writers' pool
    int count = 0;
    for (const IndexEntry &e : entries) {
        CasterConnection *c = e.client.data();
        if (!c)
            continue;
        const MountPt *mp = c->mountPt();
        if (mp->type() == MountPtType::PushIn || mp->port() == sourcePort || !mp->isDisplayedAs(name))
            continue;
        // A streaming rover's Qt socket may have been let go: its writer
        // holds the descriptor.
        QTcpSocket *socket = c->socket();
        if (!socket && !c->isSocketReleased()) {
            // A dead client is left to the sweep; the others still get the chunk.
            c->setDisconnect(QStringLiteral("Dead socket"), true);
            continue;
        }
        // Not marked here: a socket on its way down just misses this chunk, and the sweep decides
        // about the connection.
        if (socket && (!socket->isWritable() || socket->peerPort() == 0))
            continue;
        // A rover already with a writer stays there; another is offered to the pool now. If it is
        // not taken, the code below writes to its socket directly.
        if (pool && (c->writerRover() || c->handOffWrites(m_writers))) {
            const FanOutWriters::RoverRef &rover = c->writerRover();
            // A relaxed read is enough, as nothing else is read on the strength of this flag. A
            // failure seen late is caught at the next chunk or by sweepDead.
            if (rover->failed.load(std::memory_order_relaxed)) {
                c->setDisconnect(QStringLiteral("unable to write to socket"), true);
                continue;
            }
            // Booked once the writer has sent it (bookWriterBytes), here
            // and by the sweep, not now: a rover that fails or stalls has
            // not been sent what it was handed.
            bookWriterBytes(c);
            // Rovers are collected by the writer that serves them. m_batches has one entry per
            // writer thread, so the writer's number is the index.
            std::vector<FanOutWriters::RoverRef> &batch = m_batches[size_t(rover->writer)];
            batch.push_back(rover);
            ++handed;
            // Handed over in parts, so the writers start while this pass
            // goes on through a long list.
            if (batch.size() >= kWriterBatch) {
                pool->send(rover->writer, chunk, std::move(batch));
                // A moved-from vector has unspecified contents; clearing it makes it empty again
                // for the rovers that follow.
                batch.clear();
            }
            // The time of sending is noted at the hand-over, while the bytes follow with the
            // booking.
            c->noteSent(nowUtc, now);
            ++count;
            continue;
        }
        // A rover whose Qt socket was released can only be served by its writer, so without one it
        // counts as a failed write.
        const qint64 written = socket ? writeChunk(c, socket, chunk, now) : -1;
        if (written < 0) {
            c->setDisconnect(QStringLiteral("unable to write to socket"), true);
            continue;
        }
        if (!e.client)
            continue; // its error handling released it
        m_bytesSentTotal += quint64(written);
        const int l = c->listenerIndex();
        if (l >= 0 && l < TheServer::kListenerCount)
            m_server->listeners().listenerEntry(l).bytesSent += quint64(written);
        c->addBytesOut(written);
        c->noteSent(nowUtc, now);
        ++count;
    }
    if (pool) {
        // One hand-over of the chunk per writer, all rovers of it at once;
        // a mount point with few rovers has them sent from here, which
        // costs less than waking the writers (most mount points are such).
        const bool here = handed <= kSendHereAtMost;
        // Sends what the batches still hold. All of them must be empty at the end, because the
        // next chunk appends to the same vectors and would otherwise reach leftover rovers twice.
        for (size_t w = 0; w < m_batches.size(); ++w) {
            std::vector<FanOutWriters::RoverRef> &batch = m_batches[w];
            if (batch.empty())
                continue;
            if (here)
                pool->sendHere(int(w), chunk, std::move(batch));
            else
                pool->send(int(w), chunk, std::move(batch));
            batch.clear();
        }
        // What was sent from here is booked at once. The pass goes over the
        // mount point's list again rather than keeping one of its own: a
        // rover that got nothing has nothing new to book.
        if (here) {
            for (const IndexEntry &e : entries)
                bookWriterBytes(e.client.data());
        }
    }
    // A pass that reached nobody leaves the time alone, so deliveredWithin reflects real
    // hand-overs.
    if (count > 0)
        m_lastDeliveryMs = now;
    return count;
}

// A negative time means that nothing was delivered yet. Without that test a monotonic clock that
// has just started would make it look like a recent delivery.
bool ClientRegistry::deliveredWithin(qint64 ms) const
{
    return m_lastDeliveryMs >= 0 && nowMs() - m_lastDeliveryMs <= ms;
}

// Sets up the pool on first use and returns null when output is to be written on the event loop's
// thread. The choice is made once, so a setting changed later has no effect on a running registry.
FanOutWriters *ClientRegistry::writers()
{
    if (!m_writersChosen) {
        // Set before the attempt, so a pool that could not start is reported once and not tried
        // again with every chunk.
        m_writersChosen = true;
        const int n = FanOutWriters::threadsFor(m_server->settings().fanOutWriters());
        if (n > 1) {
            auto pool = std::make_shared<FanOutWriters>(n, kMaxPendingOutput);
            if (pool->started()) {
                m_writers = std::move(pool);
                // The batches are sized together with the pool; fanOutData indexes them by writer
                // number without a check.
                m_batches.resize(size_t(n));
            } else {
                log(QStringLiteral("<font color=red><b>Note:</b></font> the %1 fan-out writer threads could not start "
                                   "(%2); stream data is sent on the event loop's thread.")
                        .arg(n)
                        .arg(QString::fromStdString(pool->startError()).toHtmlEscaped()),
                    2);
            }
        }
    }
    return m_writers.get();
}

// Moves a client's output to a writer ahead of its next chunk. This may be the call that creates
// the pool; without one nothing happens.
void ClientRegistry::handOffWrites(CasterConnection *client)
{
    if (client && writers())
        client->handOffWrites(m_writers);
}

// The writer keeps a running total, and only the part beyond what was booked is added. With 5000
// sent and 3200 booked, 1800 go to the total, the listener and the client, and a second call adds
// nothing. That is why the fan-out and the sweep may both call it.
qint64 ClientRegistry::bookWriterBytes(CasterConnection *client)
{
    if (!client || !client->writerRover())
        return 0;
    const FanOutWriters::RoverRef &rover = client->writerRover();
    const quint64 sent = rover->sent.load(std::memory_order_relaxed);
    if (sent <= client->writerBooked())
        return 0;
    const qint64 fresh = qint64(sent - client->writerBooked());
    // Takes the value read above, not a fresh read: bytes sent in between would be marked as
    // booked without having been added.
    client->setWriterBooked(sent);
    m_bytesSentTotal += quint64(fresh);
    const int l = client->listenerIndex();
    if (l >= 0 && l < TheServer::kListenerCount)
        m_server->listeners().listenerEntry(l).bytesSent += quint64(fresh);
    client->addBytesOut(fresh);
    return fresh;
}

// Answers 1 when there is no pool, for the event loop's own thread. Asking can create the pool.
int ClientRegistry::writerCount()
{
    return writers() ? m_writers->threadCount() : 1;
}

qint64 ClientRegistry::writeChunk(CasterConnection *client, QTcpSocket *socket, const QByteArray &chunk, qint64 now)
{
    // Has to happen before the write, which may leave bytes waiting. The time thus marks the last
    // moment the buffer was seen empty, and sweepDead measures a stall from there.
    if (socket->bytesToWrite() == 0)
        client->setOutputProgressMs(now);
    return client->writeOut(chunk);
}

// Sends the filler to each sandboxed connection that is due for it and returns how many got it.
// Noting the output also keeps them clear of the sweep's rule for connections that were never sent
// anything.
int ClientRegistry::feedSandbox()
{
    if (!m_server->isListening())
        return 0;
    int fed = 0;
    const QString sandbox = QStringLiteral("DUMMY_SANDBOX");
    const QDateTime nowUtc = m_server->clock()->nowUtc();
    const qint64 now = nowMs();
    for (int i = 0; i < m_clients.size(); ++i) {
        CasterConnection *c = m_clients.at(i);
        if (!c || c->mountPt()->alias() != sandbox || c->mountPt()->type() == MountPtType::PushIn)
            continue;
        // Filler for ever would keep a receiver from ever timing out and
        // reconnecting once its address is let go.
        if (c->endSandboxIfOver())
            continue;
        // The greeting comes first, once the request is read.
        if (c->awaitsSandboxGreeting())
            continue;
        QTcpSocket *socket = c->socket();
        if (!socket && !c->isSocketReleased()) {
            c->setDisconnect(QStringLiteral("Dead socket"), true);
            continue;
        }
        // Without a Qt socket the output goes through the client to its writer. A socket that
        // cannot be written to but still has a peer is left as it is.
        if (!socket || (socket->isWritable() && socket->peerPort() != 0)) {
            const qint64 written = socket ? socket->write(m_sandboxFiller) : c->writeOut(m_sandboxFiller);
            if (written < 0) {
                c->setDisconnect(QStringLiteral("unable to write to socket"), true);
                continue;
            }
            const int l = c->listenerIndex();
            if (l >= 0 && l < TheServer::kListenerCount)
                m_server->listeners().listenerEntry(l).bytesSent += quint64(written);
            c->addBytesOut(written);
            c->noteSent(nowUtc, now);
            ++fed;
        } else if (socket->peerPort() == 0) {
            c->setDisconnect(QStringLiteral("bad peer port"), true);
        }
    }
    // When more than 100 were fed, the front of the list is trimmed, so those longest connected go
    // first. The limit is tested before each mark: at 50 marks one more is made, so a pass marks
    // up to 51. The sweep removes them.
    if (fed > 100) {
        int marked = 0;
        for (int i = 0; i < m_clients.size() && marked <= 50; ++i) {
            CasterConnection *c = m_clients.at(i);
            if (!c || c->mountPt()->alias() != sandbox)
                continue;
            c->setDisconnect(QStringLiteral("sandbox trim / delete"), true);
            log(QStringLiteral("Sandboxed IP %1 removed, sandbox is full").arg(c->mountPt()->ipAddress()), 6);
            ++marked;
        }
    }
    return fed;
}

// An empty name is refused up front, so it cannot match a NEAR mount point without a name.
bool ClientRegistry::isNearStreamName(const QString &name) const
{
    if (!m_server->serverStreams() || name.isEmpty())
        return false;
    for (NearestView *near : m_server->serverStreams()->nearStreams()) {
        if (near && near->nearMountPt() && near->nearMountPt()->name() == name)
            return true;
    }
    return false;
}

// The index must be valid. The entry leaves the list before anything else runs, so code reached
// from the closing no longer finds it there. Without kill the object lives on and is the caller's
// to deal with.
void ClientRegistry::removeAt(int index, bool kill)
{
    QPointer<CasterConnection> client = m_clients.at(index);
    m_clients.remove(index);
    if (!client)
        return;
    forgetClient(client.data());
    if (kill) {
        client->closePushInSource();
        releaseConnection(client.data());
    }
}

// Deletion always goes through deleteLater, since this can be reached from a handler of the very
// client that is being released.
void ClientRegistry::releaseConnection(CasterConnection *client)
{
    // Close gently so that output already queued (a reply, a table) still
    // goes out; release the object once the peer is gone, at the latest
    // after the time-out.
    QTcpSocket *socket = client->socket();
    if (!socket) {
        // A streaming rover without its Qt socket: what its writer holds
        // gets one last try, its end is reported, and it goes.
        client->disconnectPeer();
        client->deleteLater();
        return;
    }
    // With the peer already gone the disconnected signal will not come again, so waiting for it
    // would only run into the time-out.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        client->deleteLater();
        return;
    }
    connect(socket, &QAbstractSocket::disconnected, client, &QObject::deleteLater);
    // Entries of objects deleted meanwhile have turned null and are dropped here, which keeps the
    // list from growing. It does not own the clients; peersClosing reads it.
    m_released.removeAll(QPointer<CasterConnection>());
    m_released.append(client);
    // The client is the timer's context object, so the call is dropped if the client is deleted
    // first. A second deleteLater after the signal does no harm.
    QTimer::singleShot(kReleaseTimeoutMs, client, [client]() {
        if (QTcpSocket *s = client->socket())
            s->abort();
        client->deleteLater();
    });
    // Comes last because a socket with nothing left to send may report its disconnect during this
    // call, and the connection made above must already be in place.
    socket->disconnectFromHost();
}

// Released clients have left the list but may still be sending their last output, so both lists
// are asked.
bool ClientRegistry::peersClosing() const
{
    const auto closing = [](const CasterConnection *c) {
        return c && c->peerState() == QAbstractSocket::ClosingState;
    };
    return std::any_of(m_clients.begin(), m_clients.end(), closing)
        || std::any_of(m_released.begin(), m_released.end(), closing);
}

// The index always moves on to an entry not yet seen. After a removal the next one slides into the
// same place, so it stays; when the removal is put off the entry remains, and the index steps past
// it.
void ClientRegistry::sweepRemove(int &index, CasterConnection *client)
{
    if (m_server->accounts()->isBusy()) {
        // While the accounts table is being updated the client is only marked and passed to the
        // accounts.
        client->setDisconnect(QStringLiteral("removed during manage dead clients"), true);
        m_server->accounts()->removeConnection(client);
        qDebug("Manage client removal defered due to active users table update");
        ++index;
        return;
    }
    removeAt(index, true);
}

// A listed client goes through removeAt. One that is not listed is logged, then either closed and
// released here or just marked.
void ClientRegistry::RemoveClient(CasterConnection *client, bool kill)
{
    if (!client)
        return;
    const int n = m_clients.size();
    int found = -1;
    for (int i = 0; i < n; ++i) {
        if (m_clients.at(i).data() == client) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        removeAt(found, kill);
        return;
    }
    log(QStringLiteral("###  WAS NOT FOUND IN In RemoveClient(%1), Instance:%2 iStr:[%3] MountPt:%4")
            .arg(kill ? QStringLiteral("KILL") : QStringLiteral("DELAY"))
            .arg(client->mountPt()->instance())
            .arg(client->mountPt()->slotLabel().toHtmlEscaped(),
                 client->mountPt()->connectionText(false, true, false, false).toHtmlEscaped()),
        4);
    if (kill) {
        client->closePushInSource();
        releaseConnection(client);
    } else {
        client->setDisconnect(QStringLiteral("Not in client lists"), true);
    }
}

// Address 0 is refused with -1, which tells a useless request from one that found nobody and
// returns 0.
int ClientRegistry::removeClientsByIP(quint32 ip, const QString &reason)
{
    if (ip == 0)
        return -1;
    int removed = 0;
    for (int i = 0; i < m_clients.size();) {
        CasterConnection *c = m_clients.at(i);
        if (c && c->mountPt()->ipv4Number() == ip) {
            // The index stays where it is after a removal, because the next entry has moved into
            // this place.
            removeAt(i, true);
            ++removed;
        } else {
            ++i;
        }
    }
    if (removed > 0)
        log(QStringLiteral("<font color=red><b>REMOVED IPs</b></font> Have removed <b>%L1</b> Connections with the IP "
                           "<b>%2</b><br>&nbsp;&nbsp;Reason: %3")
                .arg(removed)
                .arg(ipIntToText(ip), reason.toHtmlEscaped()),
            4);
    return removed;
}

// An empty name is refused with -1, as it would match every connection that gave no user name.
int ClientRegistry::removeClientsByUser(const QString &user)
{
    if (user.isEmpty())
        return -1;
    int removed = 0;
    for (int i = 0; i < m_clients.size();) {
        CasterConnection *c = m_clients.at(i);
        if (c && c->mountPt()->userName() == user) {
            removeAt(i, true);
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

// Matches the name that was asked for and not the display name, so rovers of a NEAR mount point
// are found whichever base they are on.
int ClientRegistry::removeNearClients(const QString &name)
{
    int removed = 0;
    for (int i = 0; i < m_clients.size();) {
        CasterConnection *c = m_clients.at(i);
        if (c && c->mountPt()->name() == name) {
            // Marked first, so that the reason is set before the connection is closed.
            c->setDisconnect(QStringLiteral("Remove matching NEAR client"), true);
            removeAt(i, true);
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

// Moves the NEAR rovers off a base that is going away. For each NEAR stream the base leaves both
// pools, then every rover shown under it picks a new one from its last position.
void ClientRegistry::reassignNearClients(const QString &baseName)
{
    if (!m_server->serverStreams())
        return;
    // The base is still listed while it leaves; its rovers must not be
    // given it back.
    CasterTableManagement *table = m_server->casterTable();
    if (table)
        table->nearPool().setDepartingBase(baseName);
    for (NearestView *near : m_server->serverStreams()->nearStreams()) {
        if (!near || !near->nearMountPt())
            continue;
        near->removeFromNotUsedPool(baseName);
        if (near->isInUsedPool(baseName)) {
            near->removeFromUsedPool(baseName);
            if (m_server->isVerbose() && m_clients.isEmpty())
                log(QStringLiteral("In %1, have no NEAR clients to reassign.").arg(baseName.toHtmlEscaped()), 6);
        }
        const QString nearName = near->nearMountPt()->name();
        for (CasterConnection *c : clientsForMountPt(baseName)) {
            // A base has rovers of its own and of several NEAR streams; only those of the present
            // stream are moved.
            if (c->mountPt()->name() == nearName && c->mountPt()->displayName(false) == baseName) {
                c->adjustMountPtWithLastNMEA();
                // The display name may just have changed, and until the client is filed again the
                // new base's chunks do not reach it.
                reindexClient(c);
            }
        }
    }
    // Lifts the exclusion again. Nothing may return between setting and clearing it, or the base
    // would stay barred after it comes back.
    if (table)
        table->nearPool().setDepartingBase(QString());
}

// Reports two sums: the entries dropped now and the sentences received. The histories are bounded,
// so the second can be much larger.
int ClientRegistry::purgeNmeaHistories()
{
    qint64 entries = 0, seen = 0;
    for (const QPointer<CasterConnection> &c : qAsConst(m_clients)) {
        if (c && c->nmeaCount() > 0) {
            seen += c->nmeaCount();
            entries += c->purgeNmeaHistory();
        }
    }
    log(QStringLiteral("Connected Client histories with <b>%L1</b> NMEA $GGA entries have been purged, have seen "
                       "<b>%L2</b> entries among current clients since start.")
            .arg(entries)
            .arg(seen),
        2);
    return int(entries);
}


// Entry point for a stream's own data. The other overload serves slots, registry streams and
// rovers; the second round of additions below is for the pushed-in processors. Without a stream or
// mount point the result is -1.
int ClientRegistry::fanOutData(MountPt *mountPt, const QByteArray &data, ProcessStream *source)
{
    if (!source || !mountPt)
        return -1;
    const int written = fanOutData(data, mountPt);
    // The pushed-in processors are not in the slot registry; they take the
    // additions after the clients had the chunk.
    if (!m_zideAddList.isEmpty() && m_addedStreams)
        forwardZideAdditions(data, mountPt, mountPt->displayName(false), false);
    return qMax(0, written);
}

// Hands a chunk on to the streams that add this source's data. It runs in two rounds: with
// registryOnly the targets that have a stream sink, without it the processors whose target has
// none, so no target is served in both.
void ClientRegistry::forwardZideAdditions(const QByteArray &chunk, const MountPt *source, const QString &name,
                                          bool registryOnly)
{
    // Looks for a matching entry first, so that a source nobody adds costs no copy of the list and
    // no call for the processors.
    bool any = false;
    for (const ZideAddEntry &e : qAsConst(m_zideAddList)) {
        if (e.sourceName == name) {
            any = true;
            break;
        }
    }
    if (!any)
        return;
    ServerStreams *streams = m_server->serverStreams();
    QList<ProcessStream *> processors;
    if (!registryOnly)
        processors = m_addedStreams();
    // A stream never adds to itself, and a target already on the present
    // chain of additions is skipped, so streams that add each other's data
    // end instead of looping.
    m_zideChain.append(name);
    // A copy, because processing the data can run code that changes the list.
    const QVector<ZideAddEntry> entries = m_zideAddList;
    for (const ZideAddEntry &e : entries) {
        const MountPt *target = e.target.data();
        // Example: A adds to B and B adds to A. A chunk of A puts A on the chain and goes to B. If
        // B's processing fans out in turn, the chain holds A and B, and the entry back to A is
        // skipped here.
        if (!target || e.sourceName != name || sameRecord(target, source)
            || m_zideChain.contains(target->displayName(false)))
            continue;
        StreamSink *sink = streams ? streams->findStreamSink(target) : nullptr;
        if (registryOnly) {
            if (sink && sink->isActive()) {
                sink->processData(chunk, false);
                sink->restartZideAddTimer();
            }
            continue;
        }
        if (sink)
            continue; // the registry's streams had it with the clients
        for (ProcessStream *stream : qAsConst(processors)) {
            if (stream->getMountPt() == target)
                stream->processAddedData(chunk);
        }
    }
    // Undoes the append made before the loop. An early return in between would leave the name on
    // the chain and bar it as a target from then on.
    m_zideChain.removeLast();
}

// A light sweep that takes out only clients both marked and reported as ended, with no look at
// ages or backlogs.
void ClientRegistry::sweepEnded()
{
    int steps = 0;
    for (int i = 0; i < m_clients.size() && steps < kSweepStepLimit; ++steps) {
        CasterConnection *c = m_clients.at(i);
        if (!c) {
            m_clients.remove(i);
            continue;
        }
        if (c->isEndReported() && c->isMarkedForDisconnect())
            sweepRemove(i, c);
        else
            ++i;
    }
}

// Judges each connection once by age, traffic and socket state and removes those that meet at
// least one reason. Table requests, sandbox filler and the return of memory follow on the list
// that is left.
void ClientRegistry::sweepDead()
{
    if (m_writers) {
        // An empty text means no report is left, so several stopped writers are all logged in the
        // same sweep.
        for (std::string why = m_writers->takeStopReport(); !why.empty(); why = m_writers->takeStopReport())
            log(QStringLiteral("<font color=red><b>Note:</b></font> a fan-out writer thread had to stop (%1); its "
                               "rovers are closed and reconnect to the others.")
                    .arg(QString::fromStdString(why).toHtmlEscaped()),
                2);
    }
    ConnectionProtection *protection = m_server->protection();
    const qint64 now = nowMs();
    int steps = 0;
    for (int i = 0; i < m_clients.size() && steps < kSweepStepLimit; ++steps) {
        CasterConnection *c = m_clients.at(i);
        if (!c) {
            qDebug() << "Found dead QPointer, index: " << i << " of " << m_clients.size();
            m_clients.remove(i);
            continue;
        }
        const qint64 age = now - c->connectedAtMs();
        QTcpSocket *socket = c->socket();
        // A POST whose header ended in a single line end is pushed on.
        if (age > 30000 && c->bytesIn() > 50 && c->bytesOut() == 0
            && c->firstLine().startsWith(QLatin1String("POST")) && !c->inputBuffer().contains("\r\n\r\n")
            && c->inputBuffer().endsWith("\r\n"))
            c->readyRead(true);

        bool backlog = false;
        if (const FanOutWriters::RoverRef &rover = c->writerRover()) {
            // The writer holds the waiting output: judged by the same rule.
            const qint64 pending = rover->pending.load();
            const quint64 sent = rover->sent.load();
            bookWriterBytes(c);
            // Progress means that nothing is waiting or that the sent total moved since the last
            // sweep. With 9000 sent against 8000 seen, a slow rover is not stalled however much
            // still waits.
            if (pending == 0 || sent != c->writerSeenSent())
                c->setOutputProgressMs(now);
            c->setWriterSeenSent(sent);
            // Evaluated after the progress time was brought up to date, so a rover that moved in
            // this sweep has a stall of 0 and can only fail on overflow or on too much waiting.
            backlog = rover->overflow.load() || pending > kMaxPendingOutput
                || (pending > 0 && now - c->outputProgressMs() > kOutputStallMs);
            if (rover->failed.load())
                c->setDisconnect(QStringLiteral("unable to write to socket"), true);
        } else if (socket && socket->isValid() && !c->closesAfterReply()) {
            // There is no running total of sent bytes to compare here, so only an empty buffer
            // counts as progress, as in writeChunk.
            const qint64 pending = socket->bytesToWrite();
            if (pending == 0)
                c->setOutputProgressMs(now);
            else
                backlog = pending > kMaxPendingOutput || now - c->outputProgressMs() > kOutputStallMs;
        }
        // Connecting sockets are spared, and the first 15 seconds are left for the connection to
        // settle.
        const bool socketLost = age > 15000 && socket && socket->state() != QAbstractSocket::ConnectedState
            && socket->state() != QAbstractSocket::ConnectingState && socket->peerPort() == 0;
        // Refused connections go after 350 ms, while sandboxed ones are kept to be fed.
        const bool bad = c->isBadConnection() && !c->isSandboxed() && age > 350;
        const bool reported = isEndedForRelease(c, age);
        const bool silent = age > 10000 && c->bytesIn() == 0;
        const bool noOutput = age > 60000 && c->bytesOut() == 0;
        const bool marked = c->isMarkedForDisconnect();
        const bool invalid = age > 60000 && socket && !socket->isValid();
        // A NEAR rover gets its base from its position, so one that sent no GGA sentence in three
        // minutes cannot be placed.
        const bool nearWithoutPosition =
            age > 180000 && c->nmeaCount() == 0 && isNearStreamName(c->mountPt()->name());
        if (!(socketLost || bad || reported || silent || noOutput || marked || backlog || invalid
              || nearWithoutPosition)) {
            ++i;
            continue;
        }
        // Reported before the removal, as the mount point record passed on belongs to the client.
        if (silent && protection)
            protection->addBadDisconnect(c->mountPt(), QStringLiteral("Opened the Socket, but never sent in any data"),
                                           age);
        // This moves the index itself, so the loop must not advance it as well.
        sweepRemove(i, c);
    }

    // A separate pass over those that stayed: table requests older than 15 seconds are treated as
    // disconnected.
    for (int i = 0; i < m_clients.size(); ++i) {
        CasterConnection *c = m_clients.at(i);
        if (c && c->isTableRequest() && now - c->connectedAtMs() > 15000)
            c->disconnected();
    }
    // Comes after the removals, so no filler goes to connections that were just taken out.
    feedSandbox();
    returnFreedMemory();
}

// Used by sweepDead and releaseEnded alike, so both let an ended connection go by the same rule.
bool ClientRegistry::isEndedForRelease(const CasterConnection *client, qint64 ageMs)
{
    // A sandboxed connection is kept on to be fed; a very young one is left
    // to the sweep so that its last reply has time to go out.
    return client->isEndReported() && !client->isSandboxed() && ageMs > 450;
}

// Many ends close together share one timer: the first call starts it, and the others find the flag
// set and return.
void ClientRegistry::releaseEndedSoon()
{
    if (m_releasePending)
        return;
    m_releasePending = true;
    QTimer::singleShot(kReleaseEndedMs, this, &ClientRegistry::releaseEnded);
}

void ClientRegistry::releaseEnded()
{
    // Cleared before the work, so an end reported during this pass can ask for another one.
    m_releasePending = false;
    if (m_server->isQuitting() || (m_server->accounts() && m_server->accounts()->isBusy()))
        return; // the sweep deals with them
    // One pass that keeps the order of the rest: thousands of ends at once
    // would otherwise shift the list once per end.
    const qint64 now = nowMs();
    // Entries to keep are moved down in place while the ended ones are collected. From A, ended B,
    // C, null, D the list becomes A, C, D with kept at 3, and the resize cuts off the rest. Null
    // entries are dropped on the way.
    QVector<QPointer<CasterConnection>> ended;
    int kept = 0;
    for (int i = 0; i < m_clients.size(); ++i) {
        CasterConnection *c = m_clients.at(i);
        if (!c)
            continue;
        // A peer that never sent a byte is left to the sweep, which records
        // it with the protection as silent.
        if (c->bytesIn() > 0 && isEndedForRelease(c, now - c->connectedAtMs())) {
            ended.append(m_clients.at(i));
            continue;
        }
        if (kept != i)
            m_clients[kept] = m_clients.at(i);
        ++kept;
    }
    m_clients.resize(kept);
    // Released after the list is whole again: a release may reach back into it.
    for (const QPointer<CasterConnection> &c : qAsConst(ended)) {
        // Releasing one connection may have deleted another that was collected with it.
        if (!c)
            continue;
        forgetClient(c.data());
        c->closePushInSource();
        // Tested again, because closing the pushed-in source may have led to the deletion of the
        // connection.
        if (c)
            releaseConnection(c.data());
    }
}

void ClientRegistry::returnFreedMemory()
{
    // Thousands of connections that ended leave their memory in the heap's
    // free lists, scattered between what is still in use, so the process
    // would keep it. Once the list has shrunk by many connections, the free
    // pages go back to the system at the next sweep, when the connections
    // taken out now have been released. Each thousand that left is enough:
    // while many leave at once, what their ending allocates (records, console
    // lines) would otherwise take fresh pages on top of all that was freed.
    if (m_trimDue) {
        // Handled before the measurement below, so a trim asked for in this sweep runs in the next
        // one.
        m_trimDue = false;
        malloc_trim(0);
    }
    const int count = m_clients.size();
    // Follows the list upwards, so the drop is measured from the largest size since the last trim
    // was asked for.
    m_clientsHighWater = std::max(m_clientsHighWater, count);
    if (m_clientsHighWater - count < kTrimAfterLeaving)
        return;
    m_trimDue = true;
    // Starts the next measurement from the present size. Without it the same drop would ask for a
    // trim at every sweep.
    m_clientsHighWater = count;
}
