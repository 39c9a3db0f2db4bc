/*
 * Forwards the StreamSink calls to one ProcessStream, testing the pointer afresh in each because
 * the processor may be deleted between two calls.
 */
#include "caster/slots/processstreamsink.h"

#include "streams/processstream.h"

ProcessStreamSink::ProcessStreamSink(ProcessStream *stream) : m_stream(stream) {}

void ProcessStreamSink::setStream(ProcessStream *stream)
{
    m_stream = stream;
}

ProcessStream *ProcessStreamSink::stream() const
{
    return m_stream.data();
}

bool ProcessStreamSink::isActive() const
{
    return m_stream && m_stream->isActive();
}

void ProcessStreamSink::processData(const QByteArray &chunk, bool quiet)
{
    // The processor's path for added data takes no such flag, so both values of it act alike here.
    Q_UNUSED(quiet);
    if (m_stream)
        m_stream->processAddedData(chunk);
}

void ProcessStreamSink::restartZideAddTimer()
{
    if (m_stream)
        m_stream->counters().markAddedData();
}

void ProcessStreamSink::addSubscriber()
{
    if (m_stream)
        m_stream->addSubscriber();
}

void ProcessStreamSink::setCurrentClients(int count)
{
    if (m_stream)
        m_stream->counters().setCurrentClients(count);
}
