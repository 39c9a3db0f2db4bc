/*
 * Gives the PUSH-In code its access to the server and keeps track of the stream processors it
 * creates. Two collections are involved: m_processors holds weak pointers to processors made by
 * createPushInStream, while the slot registry holds one PushInSlot per source added. Lookups by
 * stream name search the first, lookups of sources search the second, so a base can be found in
 * one and not yet, or no longer, in the other.
 */
#include "caster/server/serverpushinhost.h"

#include "caster/pushin/pushedinbounddata.h"
#include "caster/server/serverstreamhost.h"
#include "caster/slots/pushinslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "streams/processstream.h"
#include "streams/processstreampushin.h"

#include <limits>

namespace {
// Matches by pointer, not by name, so two sources with equal names stay distinct. The registry is
// used without a check and must not be null.
PushInSlot *slotOfSource(StreamSlotRegistry *reg, const PushedInBoundData *source)
{
    for (StreamSlot *s : reg->list(StreamSlotRegistry::PushIn)) {
        auto *p = dynamic_cast<PushInSlot *>(s);
        if (p && p->source() == source)
            return p;
    }
    return nullptr;
}
} // namespace

QObject *ServerPushInHost::hostObject()
{
    return &m_server;
}

Console *ServerPushInHost::console() const
{
    return m_server.console();
}

QString ServerPushInHost::consoleOwnerTag() const
{
    return m_server.logSource();
}

QString ServerPushInHost::consoleMountTag() const
{
    return m_server.logTagText();
}

bool ServerPushInHost::isQuitting() const
{
    return m_server.isQuitting();
}

QString ServerPushInHost::nextBaseNumberText()
{
    return m_server.counters().nextBaseNumberText();
}

bool ServerPushInHost::isCasterSecure(int listenerIndex) const
{
    return m_server.listeners().isCasterSecure(listenerIndex);
}

QString ServerPushInHost::customerDisplayName(const QString &code) const
{
    // Without customer accounts a code has no other name.
    return code;
}

CasterTableManagement *ServerPushInHost::casterTable() const
{
    return m_server.casterTable();
}

PushedInReservations *ServerPushInHost::reservations() const
{
    return m_server.reservations();
}

// The first match in order of creation wins. Entries whose processor has been deleted read as null
// and are skipped, as are processors that have no process stream yet.
PushInStream *ServerPushInHost::findProcessStreamByName(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    for (const QPointer<ProcessStreamPushIn> &p : m_processors) {
        if (p && p->processStream() && p->processStream()->getMountPtName() == name)
            return p.data();
    }
    return nullptr;
}

// A source is matched just while it has a connection, since its mount point is read for the name.
// One that has a slot but no connection is therefore not found.
PushedInBoundData *ServerPushInHost::pushInSourceByName(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    for (PushedInBoundData *source : pushInSources()) {
        if (source->hasConnection() && source->mountPt()->displayName() == name)
            return source;
    }
    return nullptr;
}

// Does nothing when no connected source has the name, so the mark is not remembered for a base
// that connects later.
void ServerPushInHost::setReservationMark(const QString &name, bool reserved, int index)
{
    if (PushedInBoundData *source = pushInSourceByName(name))
        source->setReservationMark(reserved, index);
}

// Returns null without an owner or once the server is quitting, so callers must check the result.
// The list keeps a weak pointer and does not keep the stream alive.
PushInStream *ServerPushInHost::createPushInStream(QObject *owner)
{
    if (!owner || m_server.isQuitting())
        return nullptr;
    ProcessStreamPushIn *stream = ProcessStreamPushIn::create(owner, &m_server.streamHost(), m_server.rtcmViewer());
    // Dead entries are dropped before the new one is added, so the list does not grow with each
    // reconnection. Going backwards keeps the remaining indexes valid: with 1 and 2 dead out of
    // four, 2 is removed first and 1 has not moved.
    for (int i = m_processors.size() - 1; i >= 0; --i) {
        if (!m_processors.at(i))
            m_processors.removeAt(i);
    }
    m_processors.append(stream);
    return stream;
}

int ServerPushInHost::nextPushInIndex()
{
    return m_server.counters().nextPushInSlotNumber();
}

// Adding a source that already has a slot changes nothing, which keeps it to one slot per source
// and lets slotOfSource stop at its first match.
void ServerPushInHost::addPushInStream(PushedInBoundData *source)
{
    if (!source || slotOfSource(m_server.slotKeeper().slotRegistry(), source))
        return;
    m_server.slotKeeper().addPushInStream(static_cast<StreamSlot *>(new PushInSlot(source)));
}

void ServerPushInHost::removePushInStream(PushedInBoundData *source)
{
    PushInSlot *slot = source ? slotOfSource(m_server.slotKeeper().slotRegistry(), source) : nullptr;
    if (!slot)
        return;
    // The slot leaves the keeper before its deletion is requested, so the list is not left
    // pointing at it. deleteLater waits for the event loop, which lets code still running on the
    // slot finish.
    m_server.slotKeeper().removePushInStream(static_cast<StreamSlot *>(slot));
    slot->deleteLater();
}

void ServerPushInHost::reassignNearClients(const QString &name)
{
    m_server.clients().reassignNearClients(name);
}

// The count is clamped before it is narrowed to int: 3000000000 is stored as 2147483647 and -5 as
// 0, where a bare cast could turn a large count negative.
void ServerPushInHost::setLastStreamUserCount(const QString &name, qint64 count)
{
    m_server.counters().setLastStreamUserCount(name, int(qBound<qint64>(0, count, std::numeric_limits<int>::max())));
}

QString ServerPushInHost::dataFilePath() const
{
    return m_server.dataFilePath();
}

int ServerPushInHost::dataLogRateCode() const
{
    return m_server.settings().logInterval();
}

bool ServerPushInHost::pushInStartsLogging() const
{
    return AppSettings::instance()->getSwitch(QStringLiteral("Pushed"), QStringLiteral("startAsLogging"), false);
}

// Slots without a source are left out, so callers such as pushInSourceByName can use the entries
// without a null check. Without a registry the list is empty.
QList<PushedInBoundData *> ServerPushInHost::pushInSources() const
{
    QList<PushedInBoundData *> list;
    StreamSlotRegistry *reg = m_server.slotKeeper().existingSlotRegistry();
    if (!reg)
        return list;
    for (StreamSlot *s : reg->list(StreamSlotRegistry::PushIn)) {
        auto *p = dynamic_cast<PushInSlot *>(s);
        if (p && p->source())
            list.append(p->source());
    }
    return list;
}

// Collected from the processors, not from the slots, so a stream is included whether or not its
// source has a slot.
QList<ProcessStream *> ServerPushInHost::knownStreams() const
{
    QList<ProcessStream *> list;
    for (const QPointer<ProcessStreamPushIn> &p : m_processors) {
        if (p && p->processStream())
            list.append(p->processStream());
    }
    return list;
}
