// What a reservation hands a stream pushed in under it. Kept apart from the
// store so the store alone does not drag the stream processor in.
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "streams/processstream.h"
#include "streams/processstreampushin.h"

void PushedInReservations::applyToStream(PushedInBoundData *source)
{
    if (!source)
        return;
    const int index = indexOfNameOrAlt(source->mountPt()->displayName());
    if (index < 0)
        return;
    const PushInReservation r = m_list.at(index);
    source->setParsing(r.parsing);
    source->setLogging(r.logging);
    MountPt *mp = source->mountPt();
    mp->setUserName(r.userName);
    mp->setPassword(r.password);
    mp->setRev2(r.useRev2);
    mp->setSecure(r.useSSL);
    mp->setHidden(r.hidden);
    auto *adapter = dynamic_cast<ProcessStreamPushIn *>(source->getProcessStream());
    if (ProcessStream *stream = adapter ? adapter->processStream() : nullptr) {
        stream->setParsing(r.parsing, false, false, true);
        stream->dataLog().setLogging(r.logging);
        stream->dataLog().setLoggingPt(r.loggingPt);
        stream->zide().setZideFilterActive(r.zideFilterActive);
        stream->zide().setZideFilterList(r.zideFilter);
        stream->zide().setZideAddActive(r.zideAddActive);
        stream->zide().setZideAddList(r.zideAdd);
        stream->zide().setZideTransActive(r.zideTransActive);
        stream->zide().setZideTransList(r.zideTrans);
    }
    // The processor's own set-up may have touched the flag.
    mp->setHidden(r.hidden);
}
