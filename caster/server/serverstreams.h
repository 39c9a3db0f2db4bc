// What the server's fan-out, sweep and counters need of the stream slots:
// the PUSH-Out slots, the processor of a stream, NEAR names, the slot load
// and the byte counts of the sources. The slot registry implements it.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

class MountPt;
class NearestView;
class ParsedStream;
class PushOutSlotView;
class StreamSink;

class ServerStreams
{
public:
    struct SourceBytes
    {
        quintptr id = 0;     // identifies the source across calls
        int listener = 0;    // the listener index of the source's record
        quint64 bytes = 0;   // bytes received by the source so far
    };

    virtual ~ServerStreams() = default;
    virtual QList<PushOutSlotView *> pushOutSlots() const = 0;
    // The stream the record names, by the name the stream is served under
    // (a relay's local name, not its remote one), searched in the list of
    // the record's type; every list for a client record.
    virtual StreamSink *findStreamSink(const MountPt *mp) const = 0;
    virtual QList<NearestView *> nearStreams() const = 0;
    // A relay, serial, PUSH-In, raw TCP or NEAR slot would list its stream
    // under the name, whether or not its source is up now.
    virtual bool hasSourceSlotNamed(const QString &name) const
    {
        Q_UNUSED(name)
        return false;
    }
    // A relay, serial, raw TCP or NEAR slot set up here would list its
    // stream under the name: a name no push may take, whatever its password.
    virtual bool hasFixedSlotNamed(const QString &name) const
    {
        Q_UNUSED(name)
        return false;
    }
    // Raw TCP, NEAR, PUSH-In, serial and relay slots plus half the PUSH-Out slots.
    virtual int slotLoad() const = 0;
    virtual int pushInSlotCount() const = 0;
    // Every relay, serial, PUSH-In and raw TCP source with its count.
    virtual QList<SourceBytes> sourceByteCounts() const = 0;
    // The processors of the relay, serial and PUSH-In slots, and of the raw
    // TCP slots whose source is connected and whose stream has an active
    // ZIDE stage.
    virtual QList<ParsedStream *> parseCandidates() const = 0;
    // Bytes in and out summed over the relay, serial, PUSH-In and raw TCP kinds:
    // those whose events the weekly connections log holds.
    virtual void kindByteTotals(quint64 *in, quint64 *out) const = 0;
};
