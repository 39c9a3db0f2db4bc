/*
 * Presents one pushed-in source through the StreamSlot interface. Traffic, client and log figures
 * come from the source itself, while parsing, outages and ZIDE state come from the processor that
 * stream() looks up on each call. Nothing is cached, so a source that changes its processor is
 * followed at once.
 */
#include "caster/slots/pushinslot.h"

#include "model/mountpt.h"
#include "caster/pushin/pushedinbounddata.h"
#include "streams/processstream.h"
#include "streams/processstreampushin.h"

PushInSlot::PushInSlot(PushedInBoundData *source) : QObject(source), m_source(source)
{
    // As a child of the slot the spare record is freed with it, and its type keeps a slot without
    // a source reading as PUSH-In.
    m_spare = new MountPt(this);
    m_spare->setType(MountPtType::PushIn);
}

int PushInSlot::slotKind() const
{
    return MountPtType::PushIn;
}

MountPt *PushInSlot::slotMountPt()
{
    return m_source ? m_source->mountPt() : m_spare;
}

ProcessStream *PushInSlot::stream() const
{
    // The source hands out a wrapper; the cast gives null for a missing or different one, so
    // callers must test the result.
    auto *p = m_source ? dynamic_cast<ProcessStreamPushIn *>(m_source->getProcessStream()) : nullptr;
    return p ? p->processStream() : nullptr;
}

ProcessStreamView *PushInSlot::processStream() const
{
    return stream();
}

void PushInSlot::resetConnectionStats()
{
    if (m_source)
        m_source->resetConnectionStats();
}

void PushInSlot::forceParsing()
{
    if (ProcessStream *p = stream())
        p->setParsing(true, true, true, true);
}

void PushInSlot::runMinuteChecks()
{
    if (ProcessStream *p = stream())
        p->health().checkBandwidth();
}

QString PushInSlot::agentText() const
{
    return m_source ? m_source->getAgent() : QString();
}

bool PushInSlot::isDuplicate() const
{
    return m_source && m_source->isReplaced();
}

int PushInSlot::currentClients() const
{
    return m_source ? m_source->getCurrentClients() : 0;
}

qint64 PushInSlot::totalClients() const
{
    return m_source ? m_source->getTotalSubscribers() : 0;
}

bool PushInSlot::isLogging() const
{
    return m_source && m_source->isLogging();
}

quint64 PushInSlot::bytesIn() const
{
    // A negative count must be cut to 0 before the cast, or -1 would become 18446744073709551615.
    return m_source ? quint64(qMax<qint64>(0, m_source->getBytesIn())) : 0;
}

quint64 PushInSlot::bytesOut() const
{
    return m_source ? quint64(qMax<qint64>(0, m_source->getBytesOut())) : 0;
}

StreamSink *PushInSlot::streamSink()
{
    ProcessStream *p = stream();
    if (!p)
        return nullptr;
    // Aimed again on each request, so the one sink the slot owns serves its present processor;
    // callers must not delete it.
    m_sink.setStream(p);
    return &m_sink;
}

ParsedStream *PushInSlot::parsedStream()
{
    ProcessStream *p = stream();
    if (!p)
        return nullptr;
    m_parsed.setStream(p);
    return &m_parsed;
}

int PushInSlot::connectionCount() const
{
    return m_source ? m_source->getParseOverrideCount() : 0;
}

void PushInSlot::setConnectionCount(int count)
{
    if (m_source)
        m_source->setParseOverrideCount(count);
}

int PushInSlot::dataOutages() const
{
    const ProcessStream *p = stream();
    return p ? p->counters().getDataOutages() : 0;
}

bool PushInSlot::isZideActive() const
{
    const ProcessStream *p = stream();
    return p && p->zide().isZideActive();
}
