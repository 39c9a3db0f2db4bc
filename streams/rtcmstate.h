// One RTCM decoding context: RTKLIB's decoder state (created only once the
// stream carries RTCM) and, beside it, every field the caster adds:
// the translation station record and its settings, the generated messages,
// the GLONASS code-phase biases, the station indicator bits, the counters and
// the lock-time indicators as received. The library's own counters are not
// used. The stream processor, the ZIDE dialogs and the viewer read and write
// these fields directly; everything runs on the GUI thread.
//
// The library's state is about 1.2 MB with its buffers, sized for every
// satellite of every system and for tables a caster never fills (SSR, DGPS,
// antenna models), while a station fills a few tens of kB of it. It lives in
// pages of its own, mapped zero-filled, beside the lock-time indicators and
// the encoder's phases: only the pages a stream writes take memory, and all
// of them go back to the system when the state is released.
//
// A state whose decoder never reads the ephemeris it holds before writing
// a new one (RTCM 3 with -EPHALL, which is every state the program makes,
// and RTCM 2) keeps its GPS, Galileo, BeiDou and QZSS ephemerides in a
// compact store of its own instead of the library's table: the library
// decodes into the thread's scratch table (EphemerisTable), and the record
// it wrote is moved to the store. Outside those calls the library's nav_t
// points at the store's records, which its positioning code searches one
// after another; everything else reads them through ephemeris().
#pragma once

#include "foundation/rtklibapi.h"
#include "streams/rtcmephemerisstore.h"
#include "streams/rtcmindex.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The MT1005/MT1006 bits that RTKLIB's station record does not keep.
struct RtcmStationIndicators
{
    quint8 ind_gps = 0;       // DF022
    quint8 ind_glo = 0;       // DF023
    quint8 ind_gal = 0;       // DF024
    quint8 ind_ref = 0;       // DF141
    quint8 ind_osc = 0;       // DF142
    quint8 ind_res = 0;       // the reserved bit after DF142
    qint32 quarter_cycle = 0; // DF364
};

// A generated message waiting to be inserted into the stream.
struct RtcmInsertBuffer
{
    QByteArray frame; // the whole frame, preamble to CRC; empty when nothing is buffered
    QString text;     // the decoder's description line of the frame
    int len() const { return frame.size(); }
    void clear()
    {
        frame.clear();
        text.clear();
    }
};

// The content of one MT1230.
struct RtcmCodePhaseBias
{
    static constexpr double kNotAvailable = -655.36;
    quint8 indicator = 1;                  // DF421
    double bias[4] = {0.0, 0.0, 0.0, 0.0}; // metres: L1 C/A, L1 P, L2 C/A, L2 P
};

// The scale a lock-time indicator was received on.
enum class RtcmLockScale : quint8 {
    None,  // nothing received for this cell
    Df013, // legacy observations (DF013, DF019)
    Df402, // MSM1-5, 4 bits
    Df407, // MSM6/7, 10 bits
};

// Two bytes a cell: the widest indicator (DF407) has 10 bits. All bits
// zero is an empty cell, so a zero-filled table needs no set-up.
struct RtcmLockIndicator
{
    quint16 value : 14;
    quint16 scaleBits : 2;

    RtcmLockScale scale() const { return RtcmLockScale(scaleBits); }
    static RtcmLockIndicator make(int value, RtcmLockScale scale)
    {
        RtcmLockIndicator cell {};
        cell.value = quint16(qBound(0, value, 0x3FFF));
        cell.scaleBits = quint16(scale);
        return cell;
    }
};
static_assert(sizeof(RtcmLockIndicator) == 2, "a lock-time cell takes two bytes");

class RtcmState
{
public:
    enum InsertIndex { Ins1007 = 0, Ins1008 = 1, Ins1033 = 2, Ins1230 = 3 };
    static constexpr int kLockSlots = NFREQ + NEXOBS;

    // What a state decodes. RTKLIB's RTCM 3 decoder, unless told -EPHALL,
    // passes over an ephemeris whose issue equals the one it holds, so the
    // held ones start as "none" (-1) for it; RTCM 2 decoding never compares.
    enum class Decodes { Rtcm3, Rtcm2 };

    RtcmState();
    ~RtcmState();
    RtcmState(const RtcmState &) = delete;
    RtcmState &operator=(const RtcmState &) = delete;

    // The library's state; null until createRtcm() succeeded.
    rtcm_t *rtcm() const { return m_rtcm; }
    bool hasRtcm() const { return m_rtcm != nullptr; }
    // The state as init_rtcm leaves it, the option text and description
    // lines on, in zero-filled pages of its own. Keeps every field of this
    // record. False when memory is short.
    bool createRtcm(const char *option = "", Decodes decodes = Decodes::Rtcm3);
    void releaseRtcm();
    static size_t rtcmSize() { return sizeof(rtcm_t); }
    // The bytes mapped for one state: the library's state, its observation
    // and ephemeris buffers, the lock-time indicators and the encoder's phases.
    static size_t mappedSize();

    // The decoded station record and its indicators; null without a state.
    sta_t *sta() const { return m_rtcm ? &m_rtcm->sta : nullptr; }
    // The ephemeris received for a satellite (set 1: Galileo F/NAV), null
    // when none was. GLONASS ones are the library's nav.geph, by number.
    const eph_t *ephemeris(int sat, int set = 0) const;
    // The ephemerides kept outside the library's table; empty for a state
    // that uses the table (RTCM 3 without -EPHALL).
    const RtcmEphemerisStore &ephemerides() const { return m_ephemerides; }

    // Lives around one call into the library that may write or read the
    // ephemeris table (decode_rtcm3, decode_rtcm2, encoding an ephemeris
    // message). For a state with its own store the library's nav_t holds
    // the thread's whole scratch table meanwhile, with the stored records
    // in it when encoding; when it ends, a record the call wrote goes into
    // the store and the scratch is blank again. Not ready (the call must
    // not be made) when the scratch table could not be mapped.
    class EphemerisTable
    {
    public:
        enum Use { Decode, Encode };
        EphemerisTable(RtcmState &state, Use use);
        ~EphemerisTable();
        EphemerisTable(const EphemerisTable &) = delete;
        EphemerisTable &operator=(const EphemerisTable &) = delete;
        bool ready() const { return m_ready; }

    private:
        RtcmState &m_state;
        Use m_use;
        eph_t *m_scratch = nullptr;
        bool m_ready = true;
    };

    // Copies a station record with its indicator bits.
    static void dupStation(sta_t *target, RtcmStationIndicators *targetInd,
                           const sta_t &source, const RtcmStationIndicators &sourceInd);
    // tsta := the decoded station (an empty record while nothing was decoded).
    void loadTranslationStation();

    // RTCM 3 counters by message number, through the message index; they
    // stop at the largest positive int instead of wrapping.
    quint32 msgCount(int msg) const { return nmsg3[rtcmMsgToIndex(msg)]; }
    void countDecoded(int msg);
    void addMsgCount(int msg);
    void minusMsgCount(int msg);
    void resetMsgCount(int msg);
    void clearCounts();
    void countRtcm2(int type);

    // The encoder keeps its own carrier-phase offsets: RTKLIB's encoder and
    // its legacy decoder share one array in rtcm_t, and re-encoding on the
    // decoding state would shift later decoded phases by whole cycles.
    void swapEncoderPhase();

    // --- translation station and settings ---
    sta_t tsta;                     // the station data translated and generated messages carry
    RtcmStationIndicators sta_ind;  // indicators of the last decoded MT1005/MT1006
    RtcmStationIndicators tsta_ind; // indicators set for tsta
    quint8 ecef_active = 0;
    qint32 ecef_maxrate = 0;        // ms between passed-on station messages, 0 = no limit
    quint8 station_active = 0;
    quint8 filter_1007 = 0, filter_1008 = 0, filter_1033 = 0;
    quint8 trans_1007 = 0, trans_1008 = 0, trans_1033 = 0;
    quint8 force_empty_1230 = 0;
    quint8 create_1007 = 0, create_1008 = 0, create_1033 = 0, create_1230 = 0;
    RtcmInsertBuffer ins[4];        // indexed by InsertIndex
    quint8 rmvl2_active = 0;
    quint8 msm2leg_active = 0;
    quint8 leg2msm_active = 0;
    char msm_kind = '4';            // MSM kind LEGACYtoMSM produces: '4'..'7'
    qint32 leg_type = 1004;         // legacy GPS message MSMtoLEGACY produces; GLONASS is +8
    RtcmCodePhaseBias cpb_in;       // biases of the last received MT1230
    RtcmCodePhaseBias cpb_out;      // biases a generated MT1230 carries

    // --- decoding ---
    qint32 last_type = -1;          // number of the message being handled, -1 before, 0 after
    quint32 nmsg3[kRtcm3CounterCount];
    quint32 nmsg2[kRtcm2CounterCount];
    // Lock-time indicators exactly as received, per satellite (number - 1)
    // and observation slot, refreshed by every decoded observation message.
    // They live with the library's state; without one every cell reads
    // empty (and nothing records any).
    RtcmLockIndicator (*lockind)[kLockSlots];

private:
    // Points the library's nav_t at the store's records.
    void showStoredEphemerides();

    rtcm_t *m_rtcm = nullptr;
    double *m_encoderPhase = nullptr; // MAXSAT x (NFREQ+NEXOBS), in the same pages
    bool m_storesEphemerides = false; // the store, not the table, holds them
    RtcmEphemerisStore m_ephemerides;
};
