/*
 * Turns the registry's live slots into plain StatusSlotInfo values for display. Both statusSlots
 * and offlineLines walk the registry's list of a kind and pass each slot through infoOf, which
 * first fills the fields common to all kinds and then lets a switch on the kind add or overwrite
 * some. That order matters, because the later step replaces general values with more exact ones.
 * Nothing is kept between calls.
 */
#include "caster/slots/registrystatusslots.h"

#include "caster/sources/nearest.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/sources/relaybasestation.h"
#include "caster/serial/serialbasestation.h"
#include "caster/slots/pushinslot.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/connectionslist.h"
#include "model/mountpt.h"
#include "streams/processstream.h"

namespace {
// The registry's list of each StatusSlotInfo kind, in the status order.
const StreamSlotRegistry::Kind kListOfKind[] = {StreamSlotRegistry::Serial, StreamSlotRegistry::Relay,
                                                StreamSlotRegistry::PushIn, StreamSlotRegistry::PushOut,
                                                StreamSlotRegistry::RawTcp, StreamSlotRegistry::Near};

// The target record comes first, so a slot that sends elsewhere is listed under the name it has
// there; a slot with neither record gets an empty name.
QString slotName(StreamSlot *slot)
{
    if (MountPt *target = slot->targetMountPt())
        return target->displayName(false);
    MountPt *own = slot->slotMountPt();
    return own ? own->displayName(false) : QString();
}
} // namespace

RegistryStatusSlots::RegistryStatusSlots(StreamSlotRegistry *registry) : m_registry(registry) {}

StatusSlotInfo RegistryStatusSlots::infoOf(StreamSlot *slot, int kind)
{
    StatusSlotInfo s;
    s.kind = kind;
    // A null slot still gives a usable snapshot, with its kind set and the other fields at their
    // defaults.
    if (!slot)
        return s;
    ProcessStreamView *view = slot->processStream();
    // The cast gives null for no view and also for a view that is not a ProcessStream. Such a view
    // still supplies its record and the flow flags below, but no counters, report or ZIDE fields.
    ProcessStream *stream = dynamic_cast<ProcessStream *>(view);
    // A PUSH-Out slot is shown by its own record while it has a source stream.
    if (view)
        s.mountPt = kind == StatusSlotInfo::PushOut ? slot->slotMountPt() : view->getMountPt();
    s.ownMountPt = slot->slotMountPt();
    s.bytesIn = slot->bytesIn();
    s.bytesOut = slot->bytesOut();
    s.logging = slot->isLogging();
    s.currentClients = slot->currentClients();
    // Negative states are shown as 0, so -1 and 0 look the same in the snapshot.
    s.state = qMax(0, slot->connectionState());
    if (view) {
        s.flowing = view->isFlowing();
        s.stale = view->isStale();
    }
    if (stream) {
        s.bytesLogged = stream->counters().getBytesLogged();
        s.summaryLine = stream->report().getSummaryLine();
        s.zideAddActive = stream->zide().isAddingStreams();
        s.zideAddNames = stream->zide().getZideAddList();
    }
    // The station position as the processor decodes it (translated when
    // the stream translates), else the one its record holds.
    if (stream)
        stream->report().getStationLLH(&s.station.latitude, &s.station.longitude, &s.station.height);
    else if (s.mountPt)
        s.station = s.mountPt->llh(true);

    QObject *object = slot->slotObject();
    // Each case casts the slot's object to the class it expects; when the cast fails, the fields
    // filled from that class keep the values they had before the switch.
    switch (kind) {
    case StatusSlotInfo::Serial:
        if (auto *serial = qobject_cast<serialBaseStation *>(object))
            s.portOpen = serial->isPortOpen();
        break;
    case StatusSlotInfo::Relay:
        if (auto *relay = qobject_cast<relayBaseStation *>(object)) {
            s.stateText = relay->stateName();
            // The times need both a processor and its connection list. Whole seconds are kept and
            // the rest is dropped, so 61500 ms gives 61.
            if (ConnectionsList *list = stream ? stream->getConnectionsList() : nullptr) {
                s.s1 = list->currentConnectedMs() / 1000;
                s.s2 = list->totalConnectedMs() / 1000;
                s.s3 = list->elapsedSinceFirstEventMs() / 1000;
            }
        }
        break;
    case StatusSlotInfo::PushIn:
        if (auto *push = qobject_cast<PushInSlot *>(object)) {
            if (PushedInBoundData *source = push->source()) {
                // Replaces the processor's logged count taken above with the source's own, which
                // is there even without a processor; a negative count becomes 0 before the
                // unsigned cast.
                s.bytesLogged = quint64(qMax<qint64>(0, source->getLoggedBytes()));
                QString alt;
                s.hasAltName = source->reservationAltName(&alt) && !alt.isEmpty();
            }
        }
        break;
    case StatusSlotInfo::PushOut:
        if (auto *out = qobject_cast<PushedOutBoundData *>(object)) {
            s.targetName = out->getTargetName();
            s.targetBaseText = out->getTargetMountPt().baseNumberText();
            // The processor belongs to the source stream, so its general summary line gives way to
            // the one for this slot's target.
            if (stream)
                s.summaryLine = stream->report().getSummaryLineFor(s.targetName);
        }
        break;
    case StatusSlotInfo::RawTcp:
        // The slot has a processor only while a source is connected.
        s.sourceConnected = view != nullptr;
        s.serverListening = slot->listenPort() != 0;
        // The server's own ZIDE switch and names replace those read from the processor, so they
        // show while no source is connected too.
        if (auto *raw = qobject_cast<RawTcpServer *>(object)) {
            s.zideAddActive = raw->isZideAddActive();
            s.zideAddNames = raw->getZideAddList();
        }
        break;
    case StatusSlotInfo::Near:
        if (auto *near = qobject_cast<Nearest *>(object)) {
            s.usedPoolNames = near->getUsedPoolNames();
            s.nearReport = near->reportHtml(true, false);
            s.nearTableReport = near->reportHtml(true, true);
            // A NEAR stream is named by its own record, processor or not.
            s.mountPt = near->slotMountPt();
        }
        break;
    default:
        break;
    }
    return s;
}

QList<StatusSlotInfo> RegistryStatusSlots::statusSlots() const
{
    QList<StatusSlotInfo> out;
    if (!m_registry)
        return out;
    // The kind is also the index into kListOfKind, so a new kind needs its entry there at the same
    // position.
    for (int kind = StatusSlotInfo::Serial; kind <= StatusSlotInfo::Near; ++kind) {
        for (StreamSlot *slot : m_registry->list(kListOfKind[kind]))
            out << infoOf(slot, kind);
    }
    return out;
}

int RegistryStatusSlots::slotsInUse() const
{
    return m_registry ? m_registry->slotsInUse() : 0;
}

int RegistryStatusSlots::offlineLines(int kind, QStringList *lines) const
{
    // Cleared before any early return, so the caller never sees lines left from a former call.
    if (lines)
        lines->clear();
    // The range test protects the array index below, since the kind comes from the caller.
    if (!m_registry || kind < StatusSlotInfo::Serial || kind > StatusSlotInfo::Near)
        return 0;
    int n = 0;
    for (StreamSlot *slot : m_registry->list(kListOfKind[kind])) {
        const StatusSlotInfo s = infoOf(slot, kind);
        QString state;
        // An empty state means the slot is in order. PUSH-In and NEAR have no case here, so their
        // count is 0 and they give no lines.
        switch (kind) {
        case StatusSlotInfo::Serial:
            if (!s.portOpen)
                state = QStringLiteral("port closed");
            break;
        case StatusSlotInfo::Relay:
            if (s.state != StreamSlot::ConnectedWithData)
                state = s.stateText.isEmpty() ? QStringLiteral("not connected") : s.stateText;
            break;
        case StatusSlotInfo::PushOut:
            if (s.state != StreamSlot::ConnectedWithData)
                state = QStringLiteral("not connected");
            break;
        case StatusSlotInfo::RawTcp:
            if (!s.sourceConnected)
                state = s.serverListening ? QStringLiteral("awaiting a source") : QStringLiteral("not listening");
            break;
        default:
            break;
        }
        if (state.isEmpty())
            continue;
        // Counted before the list is tested, so a caller that wants the number alone can pass
        // null.
        ++n;
        // Name and state go into HTML text and are escaped; passing both to one arg call keeps a
        // "%2" inside a name from being taken for a placeholder.
        if (lines)
            *lines << QStringLiteral("<b>%1</b> (%2)").arg(slotName(slot).toHtmlEscaped(), state.toHtmlEscaped());
    }
    return n;
}
