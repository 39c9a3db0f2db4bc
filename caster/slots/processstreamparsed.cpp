/*
 * Passes each ParsedStream question straight to the processor set last and stores no answer, so
 * callers read its present state and setStream may switch processors between calls.
 */
#include "caster/slots/processstreamparsed.h"

#include "model/mountpt.h"
#include "streams/processstream.h"

ProcessStreamParsed::ProcessStreamParsed(ProcessStream *stream) : m_stream(stream) {}

void ProcessStreamParsed::setStream(ProcessStream *stream)
{
    m_stream = stream;
}

ProcessStream *ProcessStreamParsed::stream() const
{
    return m_stream.data();
}

QString ProcessStreamParsed::displayName() const
{
    // Either the processor or its record can be absent; both cases give an empty name.
    const MountPt *mp = m_stream ? m_stream->getMountPt() : nullptr;
    return mp ? mp->displayName(false) : QString();
}

bool ProcessStreamParsed::isFlowing() const
{
    return m_stream && m_stream->isFlowing();
}

bool ProcessStreamParsed::isParsing() const
{
    return m_stream && m_stream->isParsing();
}

bool ProcessStreamParsed::parseSetting() const
{
    return m_stream && m_stream->getParseSetting();
}

qint64 ProcessStreamParsed::flowMs() const
{
    // Zero for a missing processor keeps it below any positive limit on flow time.
    return m_stream ? m_stream->getUpTimeMs() : 0;
}

void ProcessStreamParsed::setParsing(bool on)
{
    // A restart forgets the stalled decoder state and analyses the format
    // again, as switching parsing on by hand does.
    if (m_stream)
        m_stream->setParsing(on, true, true, true);
}
