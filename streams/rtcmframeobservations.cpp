/*
 * Decodes one observation frame on a private state: what the frame lacks is copied from the
 * stream's state, the observation set is emptied, and only then is the frame decoded.
 */
#include "streams/rtcmframeobservations.h"

#include "streams/rtcm3codec.h"
#include "streams/rtcm3framer.h"
#include "streams/rtcmfieldformatter.h"

#include <algorithm>
#include <cstring>

bool RtcmFrameObservations::decode(const QByteArray &frame, const RtcmState *stream)
{
    // Cleared first, so that after a failure state() gives null and not the previous frame's rows.
    m_decoded = false;
    const int msg = Rtcm3Framer::messageNumber(frame);
    if (!RtcmFieldFormatter::isObservationMsg(msg) || !m_state.createRtcm("-EPHALL"))
        return false;
    rtcm_t *own = m_state.rtcm();
    const rtcm_t *lent = stream ? stream->rtcm() : nullptr;
    // Lent anew for each frame, since decoding can change the private copies.
    if (lent) {
        own->time = lent->time;
        std::memcpy(own->nav.glo_fcn, lent->nav.glo_fcn, sizeof own->nav.glo_fcn);
        std::copy(lent->nav.geph, lent->nav.geph + std::min(lent->nav.ng, own->nav.ng), own->nav.geph);
        if (RtcmFieldFormatter::isGpsLegacyObs(msg) || RtcmFieldFormatter::isGlonassLegacyObs(msg))
            std::memcpy(own->cp, lent->cp, sizeof own->cp);
    }
    // Only this frame's satellites: the set starts empty whatever epoch
    // the previous frame belonged to.
    own->obs.n = 0;
    own->obsflag = 0;
    m_decoded = Rtcm3Codec::decode(m_state, frame) >= 0;
    return m_decoded;
}
