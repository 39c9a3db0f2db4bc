// The observations of one RTCM 3 observation frame, decoded from that frame
// alone on a decoder state of their own.
//
// A stream hands its viewers the decoder state as it stands after the whole
// chunk. When a chunk holds the last message of one epoch and the first of
// the next (a 1087 and then the next second's 1077), the state's observation
// set already holds the next epoch: read from there, the 1087's rows would be
// another message's, or none. The rows a viewer shows for a message are
// therefore decoded here from the message itself.
#pragma once

#include "streams/rtcmstate.h"

#include <QByteArray>

class RtcmFrameObservations
{
public:
    // Decodes one whole observation frame (header to CRC). The stream's state
    // lends what a frame alone may lack: the GLONASS frequency channels, the
    // time that resolves the frame's week or day, and the carrier-phase
    // history that unwraps a legacy phase range. False, with nothing
    // decoded, for any other message or a frame that does not decode.
    bool decode(const QByteArray &frame, const RtcmState *stream);
    // The state holding only the last decoded frame's observations, its
    // station id and their received lock-time indicators; null before the
    // first decoded frame.
    const RtcmState *state() const { return m_decoded ? &m_state : nullptr; }

private:
    RtcmState m_state;
    bool m_decoded = false;
};
