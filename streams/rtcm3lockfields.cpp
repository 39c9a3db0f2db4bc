/*
 * Finds the bit position of lock-time indicators in legacy and MSM4-7 frames and uses it in two
 * directions. After a decode, record files the decoder's lock values in state.lockind by satellite
 * and slot, each with its scale; patch later converts them and writes them into a re-encoded
 * frame. Both go through locate, which matches MSM signals against the observations in the decoder
 * state, so that state must still hold the epoch the frame belongs to.
 */
#include "streams/rtcm3lockfields.h"

#include "streams/rtcm3framer.h"
#include "streams/rtcmfieldformatter.h"

#include <cstring>

extern "C" {
extern const char *msm_sig_gps[32];
extern const char *msm_sig_glo[32];
extern const char *msm_sig_gal[32];
extern const char *msm_sig_qzs[32];
extern const char *msm_sig_sbs[32];
extern const char *msm_sig_cmp[32];
extern const char *msm_sig_irn[32];
}

namespace {

// Bit positions count from the preamble, so they include the 24 bits of the frame header.
struct LegacyLayout
{
    int msg;
    int firstBit;  // first satellite record
    int nsatBit;   // 5-bit satellite count in the header
    int recordBits;
    int l1Lock;    // offsets inside a record
    int l2Lock;    // -1 without L2
    bool glonass;
};

// GLONASS message headers are 3 bits shorter, hence 85 and 76 instead of 88 and 79. The L1 lock
// sits at the same offset in every type of a system; the L2 lock moves back in 1004 and 1012
// because their L1 part is longer.
const LegacyLayout kLegacy[] = {
    {1001, 88, 79, 58, 51, -1, false},  {1002, 88, 79, 74, 51, -1, false},
    {1003, 88, 79, 101, 51, 94, false}, {1004, 88, 79, 125, 51, 110, false},
    {1009, 85, 76, 64, 57, -1, true},   {1010, 85, 76, 79, 57, -1, true},
    {1011, 85, 76, 107, 57, 100, true}, {1012, 85, 76, 130, 57, 115, true},
};

const LegacyLayout *legacyLayout(int msg)
{
    for (const LegacyLayout &l : kLegacy) {
        if (l.msg == msg)
            return &l;
    }
    return nullptr;
}

int msmSystem(int msg)
{
    // Each system owns a block of ten numbers of which only 1 to 7 are MSM types: 1087 gives 8 and
    // so GLONASS, while 1080 and 1088 are rejected.
    if (msg < 1071 || msg > 1137 || msg % 10 < 1 || msg % 10 > 7)
        return SYS_NONE;
    switch ((msg - 1000) / 10) {
    case 7: return SYS_GPS;
    case 8: return SYS_GLO;
    case 9: return SYS_GAL;
    case 10: return SYS_SBS;
    case 11: return SYS_QZS;
    case 12: return SYS_CMP;
    case 13: return SYS_IRN;
    default: return SYS_NONE;
    }
}

const char **signalTable(int sys)
{
    switch (sys) {
    case SYS_GPS: return msm_sig_gps;
    case SYS_GLO: return msm_sig_glo;
    case SYS_GAL: return msm_sig_gal;
    case SYS_QZS: return msm_sig_qzs;
    case SYS_SBS: return msm_sig_sbs;
    case SYS_CMP: return msm_sig_cmp;
    case SYS_IRN: return msm_sig_irn;
    default: return nullptr;
    }
}

// The MSM signal id the encoder writes for an observation code (RTKLIB's
// encoder folds the GPS codes RTCM has no id for onto P).
int signalId(int sys, uint8_t code)
{
    if (sys == SYS_GPS) {
        if (code == CODE_L1Y || code == CODE_L1M || code == CODE_L1N)
            code = CODE_L1P;
        else if (code == CODE_L2D || code == CODE_L2Y || code == CODE_L2M || code == CODE_L2N)
            code = CODE_L2P;
    }
    const char *obs = code2obs(code);
    const char **table = signalTable(sys);
    if (!obs || !*obs || !table)
        return 0;
    for (int i = 0; i < 32; ++i) {
        if (std::strcmp(obs, table[i]) == 0)
            return i + 1;
    }
    return 0;
}

int slotOfSignal(const rtcm_t *rtcm, int sat, int sys, int sigId)
{
    // Without decoded observations no MSM cell can be given a slot; legacy frames do not come
    // through here and can still be located.
    if (!rtcm || !rtcm->obs.data)
        return -1;
    for (int i = 0; i < rtcm->obs.n; ++i) {
        const obsd_t &obs = rtcm->obs.data[i];
        if (obs.sat != sat)
            continue;
        for (int j = 0; j < NFREQ + NEXOBS; ++j) {
            if (obs.code[j] != CODE_NONE && signalId(sys, obs.code[j]) == sigId)
                return j;
        }
        return -1;
    }
    return -1;
}

void locateLegacy(const LegacyLayout &l, const unsigned char *buf, int bits,
                  QVector<Rtcm3LockField> *fields)
{
    // The satellite count lies before firstBit, so this test also covers reading it.
    if (bits < l.firstBit)
        return;
    const int nsat = int(getbitu(buf, l.nsatBit, 5));
    for (int j = 0; j < nsat; ++j) {
        const int rec = l.firstBit + j * l.recordBits;
        // A count larger than the payload can hold ends the walk at the last whole record.
        if (rec + l.recordBits > bits)
            break;
        int prn = int(getbitu(buf, rec, 6));
        int sys = SYS_GLO;
        if (!l.glonass) {
            // Numbers from 40 up in the GPS messages are SBAS satellites: 40 stands for PRN 120.
            sys = prn < 40 ? SYS_GPS : SYS_SBS;
            if (sys == SYS_SBS)
                prn += 80;
        }
        const int sat = satno(sys, prn);
        if (!sat)
            continue;
        // For the second satellite of a 1004, rec is 88 + 125 = 213, which puts the L1 lock at bit
        // 264 and the L2 lock at 323.
        fields->append({sat, 0, rec + l.l1Lock, 7});
        if (l.l2Lock >= 0)
            fields->append({sat, 1, rec + l.l2Lock, 7});
    }
}

void locateMsm(int msg, const unsigned char *buf, int bits, const rtcm_t *rtcm,
               QVector<Rtcm3LockField> *fields)
{
    const int sys = msmSystem(msg);
    const int kind = msg % 10;
    // The satellite mask starts at bit 97, the signal mask at 161 and the cell mask at 193, so 193
    // bits are needed before either of the first two may be read.
    if (sys == SYS_NONE || kind < 4 || bits < 193)
        return;
    int sats[64];
    int sigs[32];
    int nsat = 0;
    int nsig = 0;
    for (int i = 0; i < 64; ++i) {
        if (getbitu(buf, 97 + i, 1))
            sats[nsat++] = i + 1;
    }
    for (int i = 0; i < 32; ++i) {
        if (getbitu(buf, 161 + i, 1))
            sigs[nsig++] = i + 1;
    }
    if (nsat * nsig > 64 || 193 + nsat * nsig > bits)
        return;
    int ncell = 0;
    for (int i = 0; i < nsat * nsig; ++i)
        ncell += int(getbitu(buf, 193 + i, 1));
    const bool extended = kind >= 6;
    const int satBits = (kind == 5 || kind == 7) ? 36 : 18;
    const int width = extended ? 10 : 4;
    // MSM stores its data field by field, not cell by cell: the satellite block comes first, then
    // the fine pseudoranges and phases of all cells, then all locks. An MSM4 with 2 satellites, 2
    // signals and 4 set cells has its locks from 193 + 4 + 2 * 18 + 4 * 37 = 381 on, 4 bits apart.
    const int lockStart = 193 + nsat * nsig + nsat * satBits + ncell * (extended ? 44 : 37);
    if (lockStart + ncell * width > bits)
        return;
    int cell = 0;
    for (int s = 0; s < nsat; ++s) {
        int prn = sats[s];
        if (sys == SYS_QZS)
            prn += MINPRNQZS - 1;
        else if (sys == SYS_SBS)
            prn += MINPRNSBS - 1;
        const int sat = satno(sys, prn);
        for (int g = 0; g < nsig; ++g) {
            if (!getbitu(buf, 193 + s * nsig + g, 1))
                continue;
            const int bit = lockStart + cell * width;
            // Counted before any skip, because a set cell occupies a lock field even if its
            // satellite or slot is unknown; otherwise all later positions would shift.
            ++cell;
            if (!sat)
                continue;
            const int slot = slotOfSignal(rtcm, sat, sys, sigs[g]);
            if (slot >= 0)
                fields->append({sat, slot, bit, width});
        }
    }
}

// The message's own system, as the observation records label it.
int recordedSystems(int msg)
{
    // The GPS legacy messages can carry SBAS satellites too, so record has to clear both systems.
    if (msg >= 1001 && msg <= 1004)
        return SYS_GPS | SYS_SBS;
    if (msg >= 1009 && msg <= 1012)
        return SYS_GLO;
    return msmSystem(msg);
}

// Messages whose lock fields RTKLIB's decoder keeps (b34 reads 1001, 1003,
// 1009, 1011 and MSM1-3 as headers only).
bool isRecorded(int msg)
{
    return msg == 1002 || msg == 1004 || msg == 1010 || msg == 1012
        || (msmSystem(msg) != SYS_NONE && msg % 10 >= 4);
}

// Lower bound of the lock time in ms: 1 gives 32, 2 gives 64 and 15 gives 524288. Anything outside
// 1 to 15 gives 0.
int df402Ms(int indicator)
{
    return (indicator >= 1 && indicator <= 15) ? (1 << (indicator + 4)) : 0;
}

// The largest indicator whose lower bound does not exceed ms: 100 passes 32 and 64 but not 128, so
// it gives 2. Times under 32 give 0, and the result stops at 15.
int df402OfMs(qint64 ms)
{
    int indicator = 0;
    for (qint64 limit = 32; indicator < 15 && ms >= limit; limit *= 2)
        ++indicator;
    return indicator;
}

} // namespace

// Includes the legacy types that record ignores, since a re-encoded frame of such a type can still
// be the target of patch.
RtcmLockScale Rtcm3LockFields::scaleOf(int msg)
{
    if (legacyLayout(msg))
        return RtcmLockScale::Df013;
    if (msmSystem(msg) != SYS_NONE && msg % 10 >= 4)
        return msg % 10 >= 6 ? RtcmLockScale::Df407 : RtcmLockScale::Df402;
    return RtcmLockScale::None;
}

QVector<Rtcm3LockField> Rtcm3LockFields::locate(const QByteArray &frame, const rtcm_t *rtcm)
{
    QVector<Rtcm3LockField> fields;
    const int msg = Rtcm3Framer::messageNumber(frame);
    const auto *buf = reinterpret_cast<const unsigned char *>(frame.constData());
    // Leaves out the CRC. A frame too short for a message number gets number 0, which locateMsm
    // turns away before it reads any bit.
    const int bits = (frame.size() - 3) * 8;
    if (const LegacyLayout *l = legacyLayout(msg))
        locateLegacy(*l, buf, bits, &fields);
    else
        locateMsm(msg, buf, bits, rtcm, &fields);
    return fields;
}

void Rtcm3LockFields::record(RtcmState &state, const QByteArray &frame)
{
    const rtcm_t *rtcm = state.rtcm();
    const int msg = Rtcm3Framer::messageNumber(frame);
    if (!rtcm || !isRecorded(msg))
        return;
    const int systems = recordedSystems(msg);
    for (int sat = 1; sat <= MAXSAT; ++sat) {
        if (satsys(sat, nullptr) & systems) {
            for (RtcmLockIndicator &cell : state.lockind[sat - 1])
                cell = RtcmLockIndicator();
        }
    }
    const RtcmLockScale scale = scaleOf(msg);
    // The frame only tells which cells were sent; the values are taken from rtcm->lock, so this
    // must run while the state is still as this frame's decoding left it.
    for (const Rtcm3LockField &f : locate(frame, rtcm)) {
        if (f.slot < RtcmState::kLockSlots)
            state.lockind[f.sat - 1][f.slot] = RtcmLockIndicator::make(rtcm->lock[f.sat - 1][f.slot], scale);
    }
}

int Rtcm3LockFields::patch(const RtcmState &state, QByteArray *frame)
{
    const RtcmLockScale target = scaleOf(Rtcm3Framer::messageNumber(*frame));
    if (target == RtcmLockScale::None)
        return 0;
    int written = 0;
    auto *buf = reinterpret_cast<unsigned char *>(frame->data());
    for (const Rtcm3LockField &f : locate(*frame, state.rtcm())) {
        if (f.slot >= RtcmState::kLockSlots)
            continue;
        const RtcmLockIndicator &received = state.lockind[f.sat - 1][f.slot];
        if (received.scale() == RtcmLockScale::None)
            continue;
        setbitu(buf, f.bit, f.width, uint32_t(convert(received.value, received.scale(), target)));
        ++written;
    }
    if (written)
        Rtcm3Framer::updateCrc(frame);
    return written;
}

// DF402 and DF407 are converted into each other by way of milliseconds, so the result reflects the
// lower bound of the received range: a DF402 value of 5 goes on as 512 ms. The target must be a
// real scale, which patch ensures by returning early on None; a source of None hands the value
// back unchanged.
int Rtcm3LockFields::convert(int value, RtcmLockScale from, RtcmLockScale to)
{
    using F = RtcmFieldFormatter;
    if (from == to)
        return value;
    switch (from) {
    case RtcmLockScale::Df013:
        return to == RtcmLockScale::Df402 ? F::legacyToMsmLock(value) : F::legacyToMsmExtLock(value);
    case RtcmLockScale::Df402:
        return to == RtcmLockScale::Df013 ? F::msmToLegacyLock(value)
                                          : F::msmExtLockIndicator(df402Ms(value));
    case RtcmLockScale::Df407:
        return to == RtcmLockScale::Df013 ? F::msmExtToLegacyLock(value)
                                          : df402OfMs(F::msmExtLockMs(value));
    case RtcmLockScale::None:
        break;
    }
    return value;
}
