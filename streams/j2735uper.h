// The one J2735 message this caster sends to road-side units: a
// MessageFrame (messageId 28) carrying RTCMcorrections, in unaligned PER.
// Only the fields the caster fills are written: no time stamp, anchor
// point, RTCM header or regional extension. Bits go most significant first,
// with no padding between fields; the RTCMcorrections value is padded to an
// octet inside its open type, and the frame to an octet at its end.
//
// The decoder reads back exactly that form (any of the four optional
// fields present is reported as not understood) so that an encoding can be
// checked and shown.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class J2735Uper
{
public:
    // Encode errors (the result is then empty).
    enum Error {
        NoItem = -101,       // nothing to carry
        TooManyItems = -102, // more than 5 items
        EmptyItem = -103,    // an item of 0 bytes
        ItemTooLong = -104,  // an item of more than 1023 bytes
        BadRevision = -105,  // rev outside 0..3
    };
    // Decode errors.
    enum DecodeError {
        Truncated = -201,     // the bytes end inside a field
        NotRtcm = -202,       // another messageId
        Extended = -203,      // an extension bit set
        OptionalField = -204, // an optional field present
        LengthMismatch = -205 // the open type's length disagrees with its content
    };

    static constexpr int kMessageId = 28;
    static constexpr int kMaxItems = 5;
    static constexpr int kMaxItemBytes = 1023;
    // RTCM revisions of the rev field.
    enum Revision { RevUnknown = 0, RevRtcm2 = 1, RevRtcm3 = 2, RevReserved = 3 };

    struct Corrections
    {
        int msgCnt = 0; // 0..127
        int rev = 0;
        QList<QByteArray> items;
    };

    // The MessageFrame for the counter (taken modulo 128), the revision and
    // the items; empty with *error set on failure, else *error is 0.
    static QByteArray encode(int counter, int revision, const QList<QByteArray> &items, int *error);
    // Reads a MessageFrame back; returns 0 or a DecodeError.
    static int decode(const QByteArray &bytes, Corrections *out);
    // A readable form of a decoded frame (plain text, several lines).
    static QString printed(const Corrections &c);
    // A short English text for an encode or decode error code.
    static QString errorText(int code);
};
