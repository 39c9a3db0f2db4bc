// A pushed-in source as one of the server's stream slots: the registry's
// PUSH-In list is the one list of live pushed-in sources. The slot is a child
// of its source and goes with it. The fan-out, the client list and the
// five-minute task reach the stream's processor through the slot's sink and
// parse views, which follow the processor while it lasts.
#pragma once

#include "caster/slots/streamslot.h"
#include "caster/slots/processstreamparsed.h"
#include "caster/slots/processstreamsink.h"

#include <QObject>
#include <QPointer>

class ProcessStream;
class PushedInBoundData;

class PushInSlot : public QObject, public StreamSlot
{
    Q_OBJECT
public:
    explicit PushInSlot(PushedInBoundData *source);

    PushedInBoundData *source() const { return m_source; }

    QObject *slotObject() override { return this; }
    int slotKind() const override;
    MountPt *slotMountPt() override;
    ProcessStreamView *processStream() const override;
    void resetConnectionStats() override;
    void forceParsing() override;
    void runMinuteChecks() override;
    QString agentText() const override;
    bool isDuplicate() const override;
    int currentClients() const override;
    qint64 totalClients() const override;
    bool isLogging() const override;
    quint64 bytesIn() const override;
    quint64 bytesOut() const override;
    StreamSink *streamSink() override;
    ParsedStream *parsedStream() override;
    // The push-in's own count of forced parse overrides is its connection
    // count; the outages and the ZIDE switch are its processor's.
    int connectionCount() const override;
    void setConnectionCount(int count) override;
    int dataOutages() const override;
    bool isZideActive() const override;

private:
    ProcessStream *stream() const;

    QPointer<PushedInBoundData> m_source;
    // The record of a slot whose source is gone.
    MountPt *m_spare = nullptr;
    ProcessStreamSink m_sink;
    ProcessStreamParsed m_parsed;
};
