/*
 * Moves single RTCM 3 frames into a stream's decoder state and builds frames from it. decode()
 * copies the frame into the state's buffer, picks the decoder by message number and, only on
 * success, updates counters, station indicators and lock fields. generate() goes the other way and
 * checks the result before handing it out. The class keeps no data of its own; RTKLIB encodes into
 * the same rtcm->buff that decode() fills, so a generated message may overwrite the frame last
 * decoded.
 */
#include "streams/rtcm3codec.h"

#include "streams/rtcm3framer.h"
#include "streams/rtcm3lockfields.h"
#include "streams/rtcmfieldformatter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

void writeHeadText(rtcm_t *rtcm, int msg)
{
    std::snprintf(rtcm->msgtype, sizeof rtcm->msgtype, "RTCM %4d (%4d):", msg, rtcm->len);
}

bool isObservationMsg(int msg)
{
    return (msg >= 1001 && msg <= 1004) || (msg >= 1009 && msg <= 1012)
        || (msg >= 1071 && msg <= 1137 && msg % 10 >= 1 && msg % 10 <= 7);
}

// Bit position of the synchronous GNSS flag.
int syncBit(int msg)
{
    // Header 24 bits, message number 12 and station id 12 come first, then the epoch time: 30 bits
    // here, which puts the flag at bit 78, but 27 bits in the legacy GLONASS messages, which puts
    // it at 75.
    if ((msg >= 1001 && msg <= 1004) || (msg >= 1071 && msg <= 1137 && msg % 10 >= 1 && msg % 10 <= 7))
        return 78;
    if (msg >= 1009 && msg <= 1012)
        return 75;
    return -1;
}

void readStationIndicators(RtcmState &state)
{
    // The offsets count from the start of the frame, its 24 header bits included. Bits 96 and 136
    // lie behind the 38-bit X and Y coordinates.
    const uint8_t *b = state.rtcm()->buff;
    RtcmStationIndicators &ind = state.sta_ind;
    ind.ind_gps = quint8(getbitu(b, 54, 1));
    ind.ind_glo = quint8(getbitu(b, 55, 1));
    ind.ind_gal = quint8(getbitu(b, 56, 1));
    ind.ind_ref = quint8(getbitu(b, 57, 1));
    ind.ind_osc = quint8(getbitu(b, 96, 1));
    ind.ind_res = quint8(getbitu(b, 97, 1));
    ind.quarter_cycle = qint32(getbitu(b, 136, 2));
}

} // namespace

int Rtcm3Codec::decode(RtcmState &state, const QByteArray &frame)
{
    rtcm_t *rtcm = state.rtcm();
    const int msg = Rtcm3Framer::messageNumber(frame);
    // Set before any check, so that the caller can still name and forward a frame that is refused.
    state.last_type = msg;
    if (!rtcm || frame.size() < 6 || frame.size() > int(sizeof rtcm->buff))
        return -1;
    std::memcpy(rtcm->buff, frame.constData(), size_t(frame.size()));
    // RTKLIB's length takes in the 3 header bytes but not the 3 CRC bytes.
    rtcm->len = frame.size() - 3;
    rtcm->nbyte = 0;

    int result;
    if (msg == 0) {
        writeHeadText(rtcm, msg);
        result = -1;
    } else if (msg == 1230) {
        result = decode1230(state);
    } else if (hasOverlongText(rtcm, msg)) {
        writeHeadText(rtcm, msg);
        result = -1;
    } else {
        RtcmState::EphemerisTable table(state, RtcmState::EphemerisTable::Decode);
        if (table.ready()) {
            result = decode_rtcm3(rtcm);
        } else {
            writeHeadText(rtcm, msg);
            result = -1;
        }
    }
    // A refused frame must leave counters, indicators and lock fields as they were.
    if (result < 0)
        return result;
    state.countDecoded(msg);
    if (msg == 1005 || msg == 1006)
        readStationIndicators(state);
    Rtcm3LockFields::record(state, frame);
    return result;
}

// Descriptor texts are at most 31 characters; RTKLIB copies the announced
// count into its 64-byte station fields without a bound, so a frame that
// claims more is refused before it reaches the library.
bool Rtcm3Codec::hasOverlongText(const rtcm_t *rtcm, int msg)
{
    const int bits = rtcm->len * 8;
    const uint8_t *b = rtcm->buff;
    int counts = 0;
    if (msg == 1007)
        counts = 1;
    else if (msg == 1008)
        counts = 2;
    else if (msg == 1033)
        counts = 5;
    int pos = 48; // first count, after the station id
    for (int i = 0; i < counts; ++i) {
        if (pos + 8 > bits)
            return false; // the library's own length check refuses it
        const int n = int(getbitu(b, pos, 8));
        if (n > 31)
            return true;
        // Steps over the count and its text. In an MT1008 with a 20-character descriptor, 48 + 8 +
        // 160 = 216, and the set-up id moves the next count to bit 224.
        pos += 8 + 8 * n;
        if (i == 0)
            pos += 8; // antenna set-up id
    }
    return false;
}

int Rtcm3Codec::decode1230(RtcmState &state)
{
    rtcm_t *rtcm = state.rtcm();
    const int bits = rtcm->len * 8;
    // The fixed part ends at bit 56: header 24, number 12, station 12, indicator 1, reserved 3,
    // mask 4.
    if (bits < 56) {
        writeHeadText(rtcm, 1230);
        return -1;
    }
    const uint8_t *b = rtcm->buff;
    const int staid = int(getbitu(b, 36, 12));
    const int indicator = int(getbitu(b, 48, 1));
    const int mask = int(getbitu(b, 52, 4));
    std::snprintf(rtcm->msgtype, sizeof rtcm->msgtype, "RTCM %4d (%4d): staid=%4d align=%d mask=0x%X",
                  1230, rtcm->len, staid, indicator, mask);

    RtcmCodePhaseBias &cpb = state.cpb_in;
    cpb.indicator = quint8(indicator);
    for (double &bias : cpb.bias)
        bias = RtcmCodePhaseBias::kNotAvailable;
    // The biases follow in mask order; a short frame ends the list early.
    int pos = 56;
    // The highest mask bit belongs to bias 0. With mask 0xA, bias 0 is read at bit 56 and bias 2
    // at bit 72, while 1 and 3 stay not available. A raw 150 becomes 3.00 m.
    for (int j = 0; j < 4; ++j) {
        if (!(mask & (1 << (3 - j))))
            continue;
        if (pos + 16 > bits)
            break;
        const int value = getbits(b, pos, 16);
        if (value != -32768)
            cpb.bias[j] = value * 0.02;
        pos += 16;
    }
    return 0;
}

bool Rtcm3Codec::generate(RtcmState &state, int msg, int sync, QByteArray *frame)
{
    rtcm_t *rtcm = state.rtcm();
    if (!rtcm)
        return false;
    QByteArray built;
    if (msg == 1230) {
        built = encode1230(rtcm->staid, state.cpb_out);
    } else {
        // The phase swap has to enclose the encoder call. The second swap comes before the failure
        // return, so a failed encode is swapped back as well.
        const bool observations = isObservationMsg(msg);
        if (observations)
            state.swapEncoderPhase();
        int ok = 0;
        if (RtcmFieldFormatter::isEphemerisMsg(msg)) {
            RtcmState::EphemerisTable table(state, RtcmState::EphemerisTable::Encode);
            ok = table.ready() && gen_rtcm3(rtcm, msg, 0, sync);
        } else {
            ok = gen_rtcm3(rtcm, msg, 0, sync);
        }
        if (observations)
            state.swapEncoderPhase();
        if (!ok || rtcm->nbyte < 6)
            return false;
        built = QByteArray(reinterpret_cast<const char *>(rtcm->buff), rtcm->nbyte);
        if (msg == 1005) {
            // The caster announces Galileo in its MT1005, whatever RTKLIB writes.
            setbitu(reinterpret_cast<uint8_t *>(built.data()), 56, 1, 1);
            // The changed bit makes the CRC written by RTKLIB wrong, so it is computed again
            // before the check below.
            Rtcm3Framer::updateCrc(&built);
        }
    }
    if (!Rtcm3Framer::isValidFrame(built) || Rtcm3Framer::messageNumber(built) != msg)
        return false;
    *frame = built;
    return true;
}

QByteArray Rtcm3Codec::encode1230(int staid, const RtcmCodePhaseBias &bias)
{
    // 3 header bytes, 12 bytes of payload (32 fixed bits and four 16-bit biases) and 3 bytes of
    // CRC.
    QByteArray frame(18, '\0');
    auto *b = reinterpret_cast<uint8_t *>(frame.data());
    setbitu(b, 0, 8, 0xD3);
    setbitu(b, 8, 6, 0);
    setbitu(b, 14, 10, 12);
    setbitu(b, 24, 12, 1230);
    setbitu(b, 36, 12, uint32_t(staid));
    setbitu(b, 48, 1, bias.indicator ? 1 : 0);
    setbitu(b, 49, 3, 0);
    setbitu(b, 52, 4, 15);
    for (int j = 0; j < 4; ++j) {
        // For example, -0.05 m is -2.5 units and is sent as -2. The clamp keeps the value within
        // 16 signed bits; its lower end, -32768, is what decode1230() reads as not available.
        double units = std::trunc(bias.bias[j] / 0.02);
        units = qBound(-32768.0, units, 32767.0);
        setbits(b, 56 + 16 * j, 16, int32_t(units));
    }
    Rtcm3Framer::updateCrc(&frame);
    return frame;
}

int Rtcm3Codec::syncFlag(const QByteArray &frame)
{
    const int bit = syncBit(Rtcm3Framer::messageNumber(frame));
    // The flag must lie before the CRC: bit 78 needs at least 10 bytes there, so a frame of 13
    // bytes or more.
    if (bit < 0 || (frame.size() - 3) * 8 <= bit)
        return -1;
    return int(getbitu(reinterpret_cast<const uint8_t *>(frame.constData()), bit, 1));
}

void Rtcm3Codec::setSyncFlag(QByteArray *frame, int value)
{
    const int bit = syncBit(Rtcm3Framer::messageNumber(*frame));
    if (bit < 0 || (frame->size() - 3) * 8 <= bit)
        return;
    setbitu(reinterpret_cast<uint8_t *>(frame->data()), bit, 1, value ? 1 : 0);
    Rtcm3Framer::updateCrc(frame);
}
