// A stream's processor as the server core's fan-out and client list reach it.
// Bytes another stream adds through ZIDE go in as additions
// (ProcessStream::processAddedData): they reach the stream's clients but never
// its own counters, clocks or framing. Each new client of the stream raises
// its total of subscribers.
//
// The sink follows its processor by guarded pointer: once the processor is
// gone it reads inactive and every call does nothing. Slots own one and point
// it at their present processor.
#pragma once

#include "caster/slots/streamsink.h"

#include <QPointer>

class ProcessStream;

class ProcessStreamSink : public StreamSink
{
public:
    explicit ProcessStreamSink(ProcessStream *stream = nullptr);

    void setStream(ProcessStream *stream);
    ProcessStream *stream() const;

    bool isActive() const override;
    void processData(const QByteArray &chunk, bool quiet) override;
    void restartZideAddTimer() override;
    void addSubscriber() override;
    void setCurrentClients(int count) override;

private:
    QPointer<ProcessStream> m_stream;
};
