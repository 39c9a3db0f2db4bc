// The server's stream slots, one ordered list per kind, and the lookups
// through which the rest of the caster finds a slot, its record or its
// processor: by index, by base-number text, by name or from a record.
//
// Slots are not owned: each is a QObject whose destruction takes it out of
// its list at once. Indexes are valid only until the next change of a list.
// GUI thread only.
#pragma once

#include "caster/server/serverstreams.h"
#include "caster/slots/streamslot.h"

#include <QHash>
#include <QObject>
#include <QVector>

#include <array>
#include <initializer_list>

class StreamSlotRegistry : public QObject, public ServerStreams
{
    Q_OBJECT
public:
    // The lists, in the order the stream tables and reports walk them.
    enum Kind { Relay = 0, Serial, PushIn, PushOut, Near, RawTcp, KindCount };

    explicit StreamSlotRegistry(QObject *parent = nullptr);

    // The list of a MountPtType value; -1 for a type without one.
    static int kindOfType(int mountPtType);

    // Appends the slot to the list of its kind; false for a null slot, one
    // of no listed kind or one already listed.
    bool append(StreamSlot *slot);
    // Takes the slot out of its list; false when it was not listed.
    bool remove(StreamSlot *slot);
    // Moves list `kind` into the given order (the same slots).
    void reorder(Kind kind, const QVector<StreamSlot *> &order);

    const QVector<StreamSlot *> &list(Kind kind) const { return m_lists[size_t(kind)]; }
    int count(Kind kind) const { return m_lists[size_t(kind)].size(); }
    // The slot at the index; null outside the list.
    StreamSlot *at(Kind kind, int index) const;
    int indexOf(const StreamSlot *slot) const;
    // Sum of the six list sizes.
    int slotsInUse() const;

    // By base-number text (nine digits): the first slot whose record carries
    // it; -1 when none or for an empty text. Relay, serial and PUSH-In slots
    // are compared through their processor and skipped without one; PUSH-Out
    // slots by their target record with `target`, else by their own.
    int indexOfBaseNumber(Kind kind, const QString &text, bool target = false) const;

    // By name (exact): PUSH-In and raw TCP by the display name of their
    // record, PUSH-Out by that of the target, NEAR by the record's name;
    // serial by alias, the last one that matches.
    StreamSlot *byName(Kind kind, const QString &name) const;
    // The index of the relay whose stream's display name is the name; -1.
    int relayIndexByName(const QString &name) const;
    // The last relay whose stream's mount point name is the name.
    StreamSlot *relayByStreamName(const QString &name) const;

    // The processor of a record, looked up by the list of its type (every
    // list for a client record); null for a PUSH-Out record, an empty name or
    // a matching slot without a processor.
    ProcessStreamView *findProcessStream(const MountPt *mp) const;
    // The own record of the first slot, in the order serial, relay, PUSH-In,
    // PUSH-Out, NEAR, raw TCP, whose display name is the text.
    MountPt *findStreamMountPt(const QString &text) const;
    // PUSH-In sources that are casters of this product.
    int pushInPeerCasterCount() const;

    // ServerStreams
    QList<PushOutSlotView *> pushOutSlots() const override;
    StreamSink *findStreamSink(const MountPt *mp) const override;
    QList<NearestView *> nearStreams() const override;
    bool hasSourceSlotNamed(const QString &name) const override;
    bool hasFixedSlotNamed(const QString &name) const override;
    int slotLoad() const override;
    int pushInSlotCount() const override { return count(PushIn); }
    QList<SourceBytes> sourceByteCounts() const override;
    QList<ParsedStream *> parseCandidates() const override;
    void kindByteTotals(quint64 *in, quint64 *out) const override;

signals:
    // A slot left its list: removed (`object` is the live slot object), or
    // destroyed (`object` is being destroyed: only its address may be used,
    // and `slot` must not be called).
    void slotRemoved(StreamSlot *slot, QObject *object, bool destroyed);

private:
    void forget(QObject *object);
    bool hasSlotNamed(const QString &name, std::initializer_list<Kind> kinds) const;
    // The slot whose stream the record names: looked up by the list of its
    // type (every list for a client record) by the name it is served under,
    // NEAR slots by their record's name; the first match ends the search.
    StreamSlot *streamSlotOf(const MountPt *mp) const;

    std::array<QVector<StreamSlot *>, KindCount> m_lists;
    QHash<QObject *, StreamSlot *> m_objects;
};
