// Decoding and encoding of single RTCM 3 frames on an RtcmState, built on
// RTKLIB's exported decode_rtcm3 and gen_rtcm3 with the caster's additions:
// MT1230 in both directions, the MT1005/MT1006 indicator bits, the received
// lock-time indicators, the caster's own counters and MT1005's Galileo bit.
#pragma once

#include "streams/rtcmstate.h"

#include <QByteArray>

class Rtcm3Codec
{
public:
    // Decodes one whole, CRC-checked frame. The state must hold its rtcm_t.
    // Sets last_type to the frame's number, leaves the description line in
    // the state's msgtype and counts the message unless the result is -1.
    // Results: -1 ill-formed (or refused), 0 nothing new, positive as RTKLIB.
    static int decode(RtcmState &state, const QByteArray &frame);

    // Builds one message from the state (station id, station record,
    // observations of the epoch, cpb_out). False, with the frame untouched,
    // when the encoder fails or what it built is not a valid frame.
    static bool generate(RtcmState &state, int msg, int sync, QByteArray *frame);

    // MT1230 from a bias record: 18 bytes, signal mask 15, each bias in
    // units of 2 cm truncated towards zero.
    static QByteArray encode1230(int staid, const RtcmCodePhaseBias &bias);

    // The synchronous GNSS flag of a legacy or MSM observation frame, -1 for others.
    static int syncFlag(const QByteArray &frame);
    // Sets that flag and renews the CRC.
    static void setSyncFlag(QByteArray *frame, int value);

private:
    static int decode1230(RtcmState &state);
    static bool hasOverlongText(const rtcm_t *rtcm, int msg);
};
