// The lock-time indicators of RTCM 3 observation frames: where they sit in a
// frame, which satellite and observation slot each belongs to, and how a
// value moves between the DF013, DF402 and DF407 scales. RTKLIB's encoder
// derives lock times from its own bookkeeping, which starts afresh when a
// stream is translated; carrying the received indicators into the re-encoded
// frame keeps the rovers' lock continuous.
#pragma once

#include "streams/rtcmstate.h"

#include <QByteArray>
#include <QVector>

struct Rtcm3LockField
{
    int sat = 0;   // RTKLIB satellite number
    int slot = -1; // observation slot (frequency index)
    int bit = 0;   // position in the frame, from the preamble
    int width = 0; // 7 (DF013), 4 (DF402) or 10 (DF407)
};

class Rtcm3LockFields
{
public:
    // The scale of a message's lock fields; None for messages without them.
    static RtcmLockScale scaleOf(int msg);
    // The lock fields of a legacy (1001-1004, 1009-1012) or MSM4-7 frame.
    // MSM cells get their slot from the observation of the decoder state
    // that holds their signal; cells without one are left out.
    static QVector<Rtcm3LockField> locate(const QByteArray &frame, const rtcm_t *rtcm);
    // After a decoded observation message: the indicators of its system as
    // received (cells of that system not in the message are forgotten).
    static void record(RtcmState &state, const QByteArray &frame);
    // Writes the received indicators, converted to the frame's scale, into
    // its lock fields and renews its CRC; cells without a received value
    // keep the encoder's. Returns the number of fields written.
    static int patch(const RtcmState &state, QByteArray *frame);
    static int convert(int value, RtcmLockScale from, RtcmLockScale to);
};
