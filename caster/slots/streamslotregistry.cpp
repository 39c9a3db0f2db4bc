/*
 * Holds the slots in one ordered list per kind and answers searches by name, base number or
 * position, as well as totals over the lists. append lists a slot and watches its QObject. remove
 * and forget are the two ways out, for a slot that still exists and for one being destroyed, and
 * both announce it with slotRemoved; no slot is deleted here. The searches differ in the record
 * they compare: the slot's own, a PUSH-Out target, or the one reached through the processor, which
 * a slot without a processor lacks.
 */
#include "caster/slots/streamslotregistry.h"

#include "model/mountpt.h"
#include "streams/processstreamview.h"

StreamSlotRegistry::StreamSlotRegistry(QObject *parent) : QObject(parent) {}

// Maps a MountPtType value to the index of its list. Types without a list, such as Client, give
// -1, which callers must check before indexing m_lists.
int StreamSlotRegistry::kindOfType(int mountPtType)
{
    switch (mountPtType) {
    case MountPtType::Relay:
        return Relay;
    case MountPtType::Serial:
        return Serial;
    case MountPtType::PushIn:
        return PushIn;
    case MountPtType::PushOut:
        return PushOut;
    case MountPtType::Near:
        return Near;
    case MountPtType::RawTcp:
        return RawTcp;
    default:
        return -1;
    }
}

bool StreamSlotRegistry::append(StreamSlot *slot)
{
    // A slot is listed at most once over all kinds; a second append returns false and leaves the
    // lists as they are.
    if (!slot || !slot->slotObject() || indexOf(slot) >= 0)
        return false;
    const int kind = kindOfType(slot->slotKind());
    if (kind < 0)
        return false;
    m_lists[size_t(kind)].append(slot);
    QObject *object = slot->slotObject();
    // The object is remembered beside the slot because forget receives only the QObject pointer,
    // at a time when the slot can no longer be asked for anything.
    m_objects.insert(object, slot);
    connect(object, &QObject::destroyed, this, &StreamSlotRegistry::forget, Qt::UniqueConnection);
    return true;
}

bool StreamSlotRegistry::remove(StreamSlot *slot)
{
    if (!slot)
        return false;
    for (QVector<StreamSlot *> &l : m_lists) {
        const int i = l.indexOf(slot);
        if (i >= 0) {
            l.remove(i);
            // Found by value in the map instead of through slot->slotObject(), so the slot itself
            // is not called here.
            QObject *object = m_objects.key(slot, nullptr);
            if (object) {
                m_objects.remove(object);
                // Without this the later deletion of a removed slot would still call forget.
                disconnect(object, &QObject::destroyed, this, &StreamSlotRegistry::forget);
            }
            // The last argument is false for a slot taken out while it exists and true when it is
            // being destroyed.
            emit slotRemoved(slot, object, false);
            return true;
        }
    }
    return false;
}

// Runs from QObject's destructor, after the derived parts are gone. The slot pointer may only be
// compared here, and receivers of slotRemoved with true must not call into it either.
void StreamSlotRegistry::forget(QObject *object)
{
    StreamSlot *slot = m_objects.take(object);
    if (!slot)
        return;
    for (QVector<StreamSlot *> &l : m_lists) {
        if (l.removeOne(slot)) {
            emit slotRemoved(slot, object, true);
            return;
        }
    }
}

// Takes over a sorted copy of the list. An order of another length, or one naming a slot that is
// not in the list, is ignored without notice, for example when a slot left while the copy was
// being sorted.
void StreamSlotRegistry::reorder(Kind kind, const QVector<StreamSlot *> &order)
{
    QVector<StreamSlot *> &l = m_lists[size_t(kind)];
    if (order.size() != l.size())
        return;
    for (StreamSlot *s : order) {
        if (!l.contains(s))
            return;
    }
    l = order;
}

StreamSlot *StreamSlotRegistry::at(Kind kind, int index) const
{
    const QVector<StreamSlot *> &l = m_lists[size_t(kind)];
    return index >= 0 && index < l.size() ? l.at(index) : nullptr;
}

// The result is the position within the slot's own kind, so slots of different kinds can share an
// index.
int StreamSlotRegistry::indexOf(const StreamSlot *slot) const
{
    for (const QVector<StreamSlot *> &l : m_lists) {
        const int i = l.indexOf(const_cast<StreamSlot *>(slot));
        if (i >= 0)
            return i;
    }
    return -1;
}

int StreamSlotRegistry::slotsInUse() const
{
    int n = 0;
    for (const QVector<StreamSlot *> &l : m_lists)
        n += l.size();
    return n;
}

namespace {
// The record of the slot's stream, reached through its processor.
MountPt *streamRecord(const StreamSlot *slot)
{
    ProcessStreamView *p = slot ? slot->processStream() : nullptr;
    return p ? p->getMountPt() : nullptr;
}
} // namespace

// Compares the nine-digit text. PUSH-Out looks at the target or the source record as asked, and
// raw TCP at the slot's own record, since it has no processor without a connected source. For the
// other kinds a slot without a processor cannot be found.
int StreamSlotRegistry::indexOfBaseNumber(Kind kind, const QString &text, bool target) const
{
    if (text.isEmpty())
        return -1;
    const QVector<StreamSlot *> &l = m_lists[size_t(kind)];
    for (int i = 0; i < l.size(); ++i) {
        StreamSlot *s = l.at(i);
        if (!s)
            continue;
        MountPt *mp = nullptr;
        switch (kind) {
        case RawTcp:
            mp = s->slotMountPt();
            break;
        case PushOut:
            mp = target ? s->targetMountPt() : s->slotMountPt();
            break;
        default:
            mp = streamRecord(s);
            break;
        }
        if (mp && mp->baseNumberText() == text)
            return i;
    }
    return -1;
}

// The compared name depends on the kind: the alias for serial, the plain name for NEAR, the
// displayed name for the rest. PUSH-Out slots are found by their target's name, not their
// source's.
StreamSlot *StreamSlotRegistry::byName(Kind kind, const QString &name) const
{
    StreamSlot *found = nullptr;
    for (StreamSlot *s : m_lists[size_t(kind)]) {
        const MountPt *mp = kind == PushOut ? s->targetMountPt() : s->slotMountPt();
        if (!mp)
            continue;
        switch (kind) {
        case Serial:
            if (mp->alias() == name)
                found = s; // the last match counts
            break;
        case Near:
            if (mp->name() == name)
                return s;
            break;
        default:
            if (mp->displayName(false) == name)
                return s;
            break;
        }
    }
    return found;
}

// Takes the first relay whose stream record shows this name; relays without a processor are
// skipped.
int StreamSlotRegistry::relayIndexByName(const QString &name) const
{
    const QVector<StreamSlot *> &l = m_lists[Relay];
    for (int i = 0; i < l.size(); ++i) {
        const MountPt *mp = streamRecord(l.at(i));
        if (mp && mp->displayName(false) == name)
            return i;
    }
    return -1;
}

// Unlike relayIndexByName, this compares the record's plain name and returns the last match.
StreamSlot *StreamSlotRegistry::relayByStreamName(const QString &name) const
{
    StreamSlot *found = nullptr;
    for (StreamSlot *s : m_lists[Relay]) {
        const MountPt *mp = streamRecord(s);
        if (mp && mp->name() == name)
            found = s;
    }
    return found;
}

// A client record is searched in every kind listed below, so with equal names a relay wins over a
// PUSH-In. A record of another type is searched only in its own kind; a PUSH-Out record therefore
// gives null.
StreamSlot *StreamSlotRegistry::streamSlotOf(const MountPt *mp) const
{
    if (!mp)
        return nullptr;
    const QString key = mp->displayName(false);
    if (key.isEmpty())
        return nullptr;
    static const Kind order[] = {Relay, PushIn, Serial, RawTcp, Near};
    const int type = mp->type();
    for (Kind kind : order) {
        if (type != MountPtType::Client && kindOfType(type) != kind)
            continue;
        for (StreamSlot *s : m_lists[size_t(kind)]) {
            const MountPt *own = s->slotMountPt();
            if (!own)
                continue;
            const QString name = kind == Near ? own->name() : own->displayName(false);
            if (name == key)
                return s;
        }
    }
    return nullptr;
}

ProcessStreamView *StreamSlotRegistry::findProcessStream(const MountPt *mp) const
{
    const StreamSlot *s = streamSlotOf(mp);
    return s ? s->processStream() : nullptr;
}

// The array sets which kind wins when names are equal: serial first, raw TCP last. PUSH-Out slots
// are included and match by their source record.
MountPt *StreamSlotRegistry::findStreamMountPt(const QString &text) const
{
    static const Kind order[] = {Serial, Relay, PushIn, PushOut, Near, RawTcp};
    for (Kind kind : order) {
        for (StreamSlot *s : m_lists[size_t(kind)]) {
            MountPt *mp = s->slotMountPt();
            if (mp && mp->displayName(false) == text)
                return mp;
        }
    }
    return nullptr;
}

int StreamSlotRegistry::pushInPeerCasterCount() const
{
    int n = 0;
    for (StreamSlot *s : m_lists[PushIn]) {
        // The comparison is case-sensitive, and a slot adds at most one however often the text
        // occurs.
        if (s->agentText().contains(QLatin1String("kNTRIP")))
            ++n;
    }
    return n;
}

QList<PushOutSlotView *> StreamSlotRegistry::pushOutSlots() const
{
    QList<PushOutSlotView *> out;
    for (StreamSlot *s : m_lists[PushOut]) {
        if (PushOutSlotView *v = s->pushOutView())
            out.append(v);
    }
    return out;
}

StreamSink *StreamSlotRegistry::findStreamSink(const MountPt *mp) const
{
    // The stream a rover is served from: a relay's remote mount point name
    // is not the name it is served under here.
    StreamSlot *s = streamSlotOf(mp);
    return s ? s->streamSink() : nullptr;
}

QList<NearestView *> StreamSlotRegistry::nearStreams() const
{
    QList<NearestView *> out;
    for (StreamSlot *s : m_lists[Near]) {
        if (NearestView *v = s->nearView())
            out.append(v);
    }
    return out;
}

bool StreamSlotRegistry::hasSourceSlotNamed(const QString &name) const
{
    return hasSlotNamed(name, {Relay, Serial, PushIn, RawTcp, Near});
}

// Leaves out PUSH-In, the one difference from hasSourceSlotNamed, so a name used only by a pushed
// stream counts as free.
bool StreamSlotRegistry::hasFixedSlotNamed(const QString &name) const
{
    return hasSlotNamed(name, {Relay, Serial, RawTcp, Near});
}

bool StreamSlotRegistry::hasSlotNamed(const QString &name, std::initializer_list<Kind> kinds) const
{
    if (name.isEmpty())
        return false;
    for (Kind kind : kinds) {
        for (StreamSlot *s : m_lists[size_t(kind)]) {
            // The slot's own record, and its stream's where it has one: the
            // caster table lists NEAR mount points by name, others by the
            // name they show.
            const MountPt *own = s->slotMountPt();
            const MountPt *stream = streamRecord(s);
            // Either pointer may be null, the stream's whenever the slot has no processor.
            for (const MountPt *mp : {own, stream}) {
                if (mp && (kind == Near ? mp->name() : mp->displayName()) == name)
                    return true;
            }
        }
    }
    return false;
}

// PUSH-Out slots weigh half, rounded down: three relays and five PUSH-Outs give 3 + 5 / 2 = 5,
// where slotsInUse gives 8.
int StreamSlotRegistry::slotLoad() const
{
    return count(RawTcp) + count(Near) + count(PushIn) + count(Serial) + count(Relay) + count(PushOut) / 2;
}

QList<ServerStreams::SourceBytes> StreamSlotRegistry::sourceByteCounts() const
{
    QList<SourceBytes> out;
    for (Kind kind : {Relay, Serial, PushIn, RawTcp}) {
        for (StreamSlot *s : m_lists[size_t(kind)]) {
            SourceBytes b;
            // The address identifies the slot only as long as it exists; a later slot may get the
            // same one.
            b.id = quintptr(s);
            b.bytes = s->bytesIn();
            out.append(b);
        }
    }
    return out;
}

QList<ParsedStream *> StreamSlotRegistry::parseCandidates() const
{
    QList<ParsedStream *> out;
    for (Kind kind : {Relay, Serial, PushIn, RawTcp}) {
        for (StreamSlot *s : m_lists[size_t(kind)]) {
            // A raw TCP slot without a processor has no connected source, so it is left out before
            // its parsed stream is asked for.
            if (kind == RawTcp && !s->processStream())
                continue;
            if (ParsedStream *p = s->parsedStream())
                out.append(p);
        }
    }
    return out;
}

// Sums the source kinds only; NEAR and PUSH-Out slots are not counted. Either pointer may be null
// when the caller wants just one total.
void StreamSlotRegistry::kindByteTotals(quint64 *in, quint64 *out) const
{
    quint64 a = 0, b = 0;
    for (Kind kind : {Relay, Serial, PushIn, RawTcp}) {
        for (StreamSlot *s : m_lists[size_t(kind)]) {
            a += s->bytesIn();
            b += s->bytesOut();
        }
    }
    if (in)
        *in = a;
    if (out)
        *out = b;
}
