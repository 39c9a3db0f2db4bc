/*
 * Lists, numbers and releases the server's stream slots. A slot added here gets its numbers and
 * its parent before it is appended to the registry. Removal in these methods goes through the
 * registry's remove, whose slotRemoved signal clears the slot's settings group and ZIDE entries in
 * one place. Push-in streams have their own way out, which writes the log lines before unlisting,
 * and the silence sweep ends their connection first. The port test, the bulk PUSH-Out maker and
 * the client lookup work from the live lists.
 */
#include "caster/slots/slotkeeper.h"

#include "caster/connection/casterconnection.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/clientregistry.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/sources/relaybasestation.h"
#include "caster/server/serverpushinhost.h"
#include "caster/slots/pushinslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "streams/processstreamview.h"

#include <QPointer>

#include <climits>

StreamSlotRegistry *SlotKeeper::slotRegistry()
{
    // Methods that add or remove should come through here rather than use the member, since the
    // signal is connected only when the registry is made.
    if (!m_slotRegistry) {
        m_slotRegistry = new StreamSlotRegistry(&m_server);
        // A slot that leaves takes its ZIDE additions with it, so no entry
        // points at a released slot.
        // The server is the context and the capture: the connection ends
        // with the server, whatever becomes of this part.
        TheServer *server = &m_server;
        QObject::connect(m_slotRegistry, &StreamSlotRegistry::slotRemoved, server,
                         [server](StreamSlot *slot, QObject *object, bool destroyed) {
            // The object serves only as a hash key here, so this holds even when it is already
            // destroyed. Without it, a later object at the same address would inherit the group.
            server->slotKeeper().m_settingsGroups.remove(object);
            // A destroyed slot's record is gone too: its entries' guarded
            // targets are null already.
            const MountPt *mp = destroyed ? nullptr : slot->slotMountPt();
            QVector<ZideAddEntry> &adds = server->clients().zideAddList();
            // Runs backwards because remove shifts the later entries down; going forwards would
            // skip the entry after each one removed. Entries whose target vanished earlier go in
            // the same pass.
            for (int i = adds.size() - 1; i >= 0; --i) {
                const ZideAddEntry &e = adds.at(i);
                if (!e.target || e.target == mp)
                    adds.remove(i);
            }
        });
    }
    return m_slotRegistry;
}

QString SlotKeeper::settingsGroupOf(StreamSlot *slot) const
{
    return slot ? m_settingsGroups.value(slot->slotObject()) : QString();
}

void SlotKeeper::setSettingsGroup(StreamSlot *slot, const QString &group)
{
    if (slot)
        m_settingsGroups.insert(slot->slotObject(), group);
}

void SlotKeeper::addRelayStation(StreamSlot *slot)
{
    if (!slot)
        return;
    MountPt *mp = slot->slotMountPt();
    mp->setSlotIndex(m_server.counters().nextSlotIndex(MountPtType::Relay));
    // A relay that arrives with a base number keeps it, and no new one is drawn from the counter.
    if (mp->baseNumber() <= 0)
        mp->setBaseNumber(m_server.counters().nextBaseNumber());
    slot->slotObject()->setParent(&m_server);
    slotRegistry()->append(slot);
}

bool SlotKeeper::replaceRelayStation(StreamSlot *slot, int index, int baseNumber, const QString &accountName)
{
    StreamSlotRegistry *registry = slotRegistry();
    StreamSlot *old = registry->at(StreamSlotRegistry::Relay, index);
    // Replacing a slot by itself is refused, because the steps below would end by deleting the
    // slot just listed.
    if (!slot || !old || old == slot)
        return false;
    MountPt *mp = slot->slotMountPt();
    // The old slot index is taken over, so the relay counter does not advance for a replacement.
    mp->setSlotIndex(old->slotMountPt()->slotIndex());
    mp->setBaseNumber(baseNumber > 0 ? baseNumber : m_server.counters().nextBaseNumber());
    mp->setAccountName(accountName);
    slot->slotObject()->setParent(&m_server);
    // The new slot must be listed before the old one is touched: if the registry refuses it, the
    // old relay goes on running.
    if (!registry->append(slot))
        return false;
    // Example with relays A, B, C, index 1 and new slot N: append gave A, B, C, N; dropping the
    // last and setting place 1 gives A, N, C; adding B again gives A, N, C, B. The order then
    // names the same slots as the registry's list, and removing B leaves A, N, C.
    QVector<StreamSlot *> order = registry->list(StreamSlotRegistry::Relay);
    order.removeLast();
    order[index] = slot;
    order.append(old);
    registry->reorder(StreamSlotRegistry::Relay, order);
    if (auto *relay = qobject_cast<relayBaseStation *>(old->slotObject()))
        relay->stopConnection();
    // Unlisted while the old object still exists, so the slotRemoved handler can read its record
    // and drop the ZIDE entries that point at it.
    registry->remove(old);
    old->slotObject()->deleteLater();
    return true;
}

void SlotKeeper::addSerialStation(StreamSlot *slot)
{
    if (!slot)
        return;
    MountPt *mp = slot->slotMountPt();
    // Unlike a relay, a serial slot gets a new base number whatever its record already holds.
    mp->setBaseNumber(m_server.counters().nextBaseNumber());
    mp->setSlotIndex(m_server.counters().nextSlotIndex(MountPtType::Serial));
    slot->slotObject()->setParent(&m_server);
    slotRegistry()->append(slot);
}


bool SlotKeeper::addPushOutStream(StreamSlot *slot)
{
    if (!slot)
        return false;
    slot->setSlotIndex(m_server.counters().nextSlotIndex(MountPtType::PushOut));
    // The base number belongs to the target record, so a slot without one draws none from the
    // counter.
    if (MountPt *target = slot->targetMountPt())
        target->setBaseNumber(m_server.counters().nextBaseNumber());
    slot->slotObject()->setParent(&m_server);
    slotRegistry()->append(slot);
    return true;
}


void SlotKeeper::addRawTcpServer(StreamSlot *slot)
{
    if (!slot)
        return;
    // Neither an index nor a base number is assigned here; the slot is listed with the numbers it
    // brought.
    slot->slotObject()->setParent(&m_server);
    slotRegistry()->append(slot);
}


bool SlotKeeper::addPushInStream(StreamSlot *slot)
{
    slotRegistry()->append(slot);
    return true;
}


bool SlotKeeper::removeSlot(StreamSlot *slot)
{
    // Only a slot the registry really gave up goes further, so one that was not listed is neither
    // counted into the weekly log nor deleted.
    if (!slot || !slotRegistry()->remove(slot))
        return false;
    // A push-in slot is a child of its source and is freed with it, so here it is only unlisted.
    // For the other kinds the records are taken while the processor still exists, and deletion
    // waits for the event loop.
    if (slot->slotKind() != MountPtType::PushIn) {
        // Its last events and its counts stay in the weekly log's totals.
        if (auto *stream = dynamic_cast<ProcessStream *>(slot->processStream()))
            m_server.weeklyLog().takeStreamRecords(stream);
        slot->slotObject()->deleteLater();
    }
    return true;
}


// A pushed-in stream's record is cleared as the stream stops, which comes
// before its removal; the removal is told from the record taken when the
// stream was admitted. Other slots (and a push-in that never got that far)
// are told from their own record.
const MountPt *SlotKeeper::admittedMountPt(StreamSlot *s)
{
    auto *pushIn = qobject_cast<PushInSlot *>(s->slotObject());
    PushedInBoundData *source = pushIn ? pushIn->source() : nullptr;
    const MountPt *admitted = source ? source->admittedMountPt() : nullptr;
    return admitted && !admitted->name().isEmpty() ? admitted : s->slotMountPt();
}


bool SlotKeeper::removePushInStream(StreamSlot *s)
{
    if (!s)
        return false;
    StreamSlotRegistry *reg = slotRegistry();
    // Kept for the return value, which compares the list's length before and after.
    const int before = reg->count(StreamSlotRegistry::PushIn);
    const int i = reg->list(StreamSlotRegistry::PushIn).indexOf(s);
    MountPt *mp = s->slotMountPt();
    const MountPt *named = admittedMountPt(s);
    const QString name = named->displayName(false);
    // An unlisted stream ends here with at most a verbose log line: the caster table and the
    // connections log stay untouched, so a second call for the same stream does not report its
    // removal twice.
    if (i < 0) {
        if (m_server.isVerbose())
            m_server.log(QStringLiteral("ERR?, Matching PUSH-In Server stream not found, %1 [%2] from %3 ")
                    .arg(name.toHtmlEscaped(), named->slotLabel().toHtmlEscaped(), named->ipPortText(false)),
                4);
        return false;
    }
    ProcessStreamView *p = s->processStream();
    // A duplicate is named first, so a replaced stream that is also stale is logged as replaced.
    const QString reason = s->isDuplicate() ? QStringLiteral("replaced by new <font color=red><b>DUPLICATE</b></font> entry")
        : p && p->isStale()                 ? QStringLiteral("declared stale")
                                            : QStringLiteral("socket disconnected");
    // Up time is tested before staleness: a stream that ran 2500 ms reads ShortTime even when it
    // is stale, one that ran 3000 ms reads Y or N.
    const QString stale = !p                    ? QStringLiteral("Gone")
        : p->getUpTimeMs() < 3000               ? QStringLiteral("ShortTime")
        : p->isStale()                          ? QStringLiteral("Y")
                                                : QStringLiteral("N");
    // The name goes in last because chained arg calls search the text again each time; a "%3"
    // within a name put in earlier would be replaced.
    const QString address = QStringLiteral("%1:%2/%3").arg(named->ipAddress()).arg(named->port()).arg(named->name().toHtmlEscaped());
    m_server.log(QStringLiteral("PUSH-In Server stream <b>%1</b> [#%2] was <font color=blue><b>Removed</b></font>, %3: %4 "
                       "[Stale:%5]")
            .arg(name.toHtmlEscaped(), named->slotLabel().toHtmlEscaped(), reason, address, stale),
        6);
    // The table entry is removed by the live record, while the log texts use the record from
    // admission.
    if (m_server.casterTable())
        m_server.casterTable()->removeMountPt2(mp);
    if (!name.isEmpty()) {
        QString line = QStringLiteral("Removed PUSH-In stream <b>%1</b> [frm: %2] %3, (at %4 UTC)")
                           .arg(name.toHtmlEscaped(), named->slotLabel().toHtmlEscaped(), named->ipPortText(false),
                                m_server.clock()->nowUtc().toString(QStringLiteral("hh:mm:ss.zzz")));
        if (s->isDuplicate())
            line += QStringLiteral(" IsDupe");
        // The stream's counts are cleared as it stops (at a shut-down,
        // before this removal): what the connection handed in still tells.
        quint64 read = s->bytesIn();
        // Falls back to the source's received count only when the slot's own reads 0; if both are
        // 0 the line ends in NoPostOkData.
        if (read == 0) {
            auto *pushIn = qobject_cast<PushInSlot *>(s->slotObject());
            if (PushedInBoundData *source = pushIn ? pushIn->source() : nullptr)
                read = quint64(qMax<qint64>(0, source->bytesReceived()));
        }
        if (read > 0)
            line += QStringLiteral(" Read %1").arg(bytesText(read));
        else
            line += QStringLiteral(" NoPostOkData");
        m_server.log(line, 2);
        // The connections log gets the same line without its markup, ended by CR LF.
        m_server.writeConnectionsLog(htmlToPlainText(line + QStringLiteral("\r\n")));
    }
    // Comes after the texts are built, since they read the slot and its processor, and the handler
    // of slotRemoved runs during this call.
    reg->remove(s);
    return reg->count(StreamSlotRegistry::PushIn) < before;
}


bool SlotKeeper::isPortFree(int port) const
{
    if (port < 1)
        return false;
    // A listener that is not listening does not hold its port, even if one is set for it.
    for (int i = 0; i < TheServer::kListenerCount; ++i) {
        if (m_server.isCasterListening(i) && m_server.listeners().listeningPort(i) == port)
            return false;
    }
    // Zero means that no AVL port is set.
    if (m_avlPort != 0 && m_avlPort == port)
        return false;
    if (m_slotRegistry) {
        // Reads the member directly, so asking about a port does not create the registry. A slot
        // that is not listening reports 0 and cannot match, as ports below 1 were refused above.
        for (StreamSlot *s : m_slotRegistry->list(StreamSlotRegistry::RawTcp)) {
            if (s->listenPort() == port)
                return false;
        }
    }
    return true;
}


bool SlotKeeper::addBulkPushOutStreams(int count, const QString &host, quint16 port, const QString &user,
                                      const QString &password,
                                      const std::function<StreamSlot *(StreamSlot *, const QString &)> &make)
{
    Q_UNUSED(user);
    if (count < 1 || host.isEmpty() || password.isEmpty() || port == 0 || !make)
        return false;
    // INT_MAX asks for no limit: success then means every source got its
    // slot, since no pass can make INT_MAX of them.
    const bool unlimited = count == INT_MAX;
    // For a host equal to the server's own advertised address the limit is halved, rounding down:
    // 10 becomes 5 and 7 becomes 3. An unlimited request is left as it is.
    if (!unlimited && host == m_server.listeners().advertisedAddress(0))
        count /= 2;
    int missed = 0;
    StreamSlotRegistry *reg = slotRegistry();
    int made = 0;
    for (StreamSlotRegistry::Kind kind : {StreamSlotRegistry::Relay, StreamSlotRegistry::Serial,
                                           StreamSlotRegistry::RawTcp, StreamSlotRegistry::PushIn}) {
        // New slots join the PUSH-Out list, which is not among the kinds walked here, so a slot
        // made by this loop never becomes a source itself.
        const QVector<StreamSlot *> sources = reg->list(kind);
        for (StreamSlot *source : sources) {
            if (made >= count)
                return true;
            const QString name = source->slotMountPt()->displayName(false);
            // A relay's stream keeps its name at the target; the other kinds get a "p" added, so
            // BASE1 is sent as BASE1p.
            const QString target = kind == StreamSlotRegistry::Relay ? name : name + QLatin1Char('p');
            StreamSlot *slot = make(source, target);
            // A source that make turns down uses up nothing of the limit, and the next source is
            // tried in its place.
            if (!slot) {
                ++missed;
                continue;
            }
            slot->setSlotIndex(m_server.counters().nextSlotIndex(MountPtType::PushOut));
            slot->slotObject()->setParent(&m_server);
            reg->append(slot);
            ++made;
        }
    }
    // Reached when the sources run out. With a limit of 5 and 3 slots made the result is false,
    // though those 3 stay listed.
    return unlimited ? missed == 0 : made >= count;
}


void SlotKeeper::clientsOfMountPt(const QString &name, QStringList *users, QStringList *ips, QStringList *ports) const
{
    // The three lists are filled in step, one entry each per client, so equal positions belong
    // together. They are appended to, not cleared.
    if (name.isEmpty() || !users || !ips || !ports)
        return;
    for (const QPointer<CasterConnection> &c : m_server.clients().list()) {
        if (!c)
            continue;
        const MountPt *mp = c->mountPt();
        // A push-in connection can carry the same name as the stream it feeds; it is the source,
        // not a client.
        if (mp->displayName(false) != name || mp->type() == MountPtType::PushIn)
            continue;
        users->append(mp->userOrLabel());
        ips->append(mp->ipAddress());
        ports->append(QString::number(mp->port()));
    }
}


void SlotKeeper::sweepSilentPushIns(qint64 runMs)
{
    StreamSlotRegistry *registry = m_slotRegistry;
    if (!registry || runMs <= 240000)
        return;
    // By index: a removed stream's place is examined again.
    int i = 0;
    // The count is read again on each pass because removals shorten the list. With 3 streams and i
    // at 1, a removal leaves 2 and i stays at 1, now the former third stream. Each pass either
    // shortens the list or advances i, so the loop ends.
    while (i < registry->count(StreamSlotRegistry::PushIn)) {
        StreamSlot *slot = registry->at(StreamSlotRegistry::PushIn, i);
        // A slot without a processor has no health to judge and is passed over too.
        auto *stream = slot ? dynamic_cast<ProcessStream *>(slot->processStream()) : nullptr;
        // One that never sent a byte goes after the same silence (its quiet
        // time counts from its acceptance): a listed name without data is
        // a fault, not a stream.
        if (!stream || !stream->health().isVeryStale()) {
            ++i;
            continue;
        }
        auto *pushIn = qobject_cast<PushInSlot *>(slot->slotObject());
        const int before = registry->count(StreamSlotRegistry::PushIn);
        if (pushIn && pushIn->source()) {
            // Its connection ends too: a base that is still connected learns
            // of it and may come again (the end of the connection may already
            // unlist the stream).
            QPointer<PushedInBoundData> source = pushIn->source();
            QString text;
            source->disconnectStream(&text);
            // Ending the connection may already have deleted the source or unlisted the slot, so
            // both are tested before the host is asked to remove it.
            if (source && registry->count(StreamSlotRegistry::PushIn) >= before)
                m_server.pushInHost().removePushInStream(source);
        } else {
            // With no source there is no connection to end, so unlisting the slot is enough.
            removePushInStream(slot);
        }
        // A stream that would not go is passed over rather than tried forever.
        if (registry->count(StreamSlotRegistry::PushIn) >= before)
            ++i;
    }
}
