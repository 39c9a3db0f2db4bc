/*
 * Makes a live pushed-in source look like any other stream slot: each question is handed to the
 * source, or to the parsing view behind its process stream. The source is held by a weak pointer,
 * so when it is gone the answers turn neutral (null, false, 0 or empty text) and commands do
 * nothing.
 */
#include "caster/streamslotpushin.h"

#include "caster/mountpt.h"
#include "caster/pushedinbounddata.h"
#include "streams/processstream.h"
#include "streams/processstreampushin.h"

PushInSlot::PushInSlot(PushedInBoundData *source) : QObject(source), m_source(source)
{
    // The spare is a child of the slot and carries the PushIn type, so slotMountPt() returns a
    // usable record even without a source.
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

ProcessStreamView *PushInSlot::processStream() const
{
    // The cast gives null when the process stream is of another kind, so both steps are checked
    // before use.
    auto *p = m_source ? dynamic_cast<ProcessStreamPushIn *>(m_source->getProcessStream()) : nullptr;
    return p ? p->processStream() : nullptr;
}

void PushInSlot::resetConnectionStats()
{
    if (m_source)
        m_source->resetConnectionStats();
}

void PushInSlot::forceParsing()
{
    auto *p = m_source ? dynamic_cast<ProcessStreamPushIn *>(m_source->getProcessStream()) : nullptr;
    if (p && p->processStream())
        p->processStream()->setParsing(true, true, true, true);
}

void PushInSlot::runMinuteChecks()
{
    auto *p = m_source ? dynamic_cast<ProcessStreamPushIn *>(m_source->getProcessStream()) : nullptr;
    if (p && p->processStream())
        p->processStream()->checkBandwidth();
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
    // The clamp comes before the unsigned cast, because -1 would otherwise read as
    // 18446744073709551615.
    return m_source ? quint64(qMax<qint64>(0, m_source->getBytesIn())) : 0;
}

quint64 PushInSlot::bytesOut() const
{
    return m_source ? quint64(qMax<qint64>(0, m_source->getBytesOut())) : 0;
}
