#include "streams/rtcmstate.h"

#include <cstring>
#include <limits>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr quint32 kCounterMax = quint32(std::numeric_limits<int>::max());
constexpr int kPhaseCells = MAXSAT * (NFREQ + NEXOBS);

// Where each part of a state lies in its pages. The GLONASS ephemerides
// (24 satellites fit in one page) and the lock-time cells (under a page)
// start on a page of their own, so a stream fills one page of each.
constexpr size_t alignUp(size_t n) { return (n + 63) & ~size_t(63); }
constexpr size_t pageUp(size_t n) { return (n + 4095) & ~size_t(4095); }
constexpr size_t kObsAt = alignUp(sizeof(rtcm_t));
constexpr size_t kEphAt = alignUp(kObsAt + sizeof(obsd_t) * MAXOBS);
constexpr size_t kGephAt = pageUp(kEphAt + sizeof(eph_t) * MAXSAT * 2);
constexpr size_t kLockAt = pageUp(kGephAt + sizeof(geph_t) * MAXPRNGLO);
constexpr size_t kPhaseAt = alignUp(kLockAt + sizeof(RtcmLockIndicator) * MAXSAT * RtcmState::kLockSlots);
constexpr size_t kEnd = kPhaseAt + sizeof(double) * kPhaseCells;

// Read by a record without a library state: every indicator empty.
RtcmLockIndicator kNoLockIndicators[MAXSAT][RtcmState::kLockSlots];

// The whole ephemeris table the library decodes into, one per thread that
// decodes, blank between calls. Mapped when the thread first needs it (a
// thread-local array would be set up for every thread the program starts)
// and given back when the thread ends.
constexpr size_t kScratchBytes = sizeof(eph_t) * RtcmEphemerisStore::kSlots;

struct ScratchTable
{
    eph_t *records = nullptr;
    ~ScratchTable()
    {
        if (records)
            munmap(records, kScratchBytes);
    }
};

eph_t *threadScratchTable()
{
    thread_local ScratchTable scratch;
    if (!scratch.records) {
        void *pages = mmap(nullptr, kScratchBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages != MAP_FAILED)
            scratch.records = static_cast<eph_t *>(pages);
    }
    return scratch.records;
}

} // namespace

size_t RtcmState::mappedSize()
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (kEnd + page - 1) / page * page;
}

RtcmState::RtcmState()
    : lockind(kNoLockIndicators)
{
    std::memset(&tsta, 0, sizeof tsta);
    std::memset(nmsg3, 0, sizeof nmsg3);
    std::memset(nmsg2, 0, sizeof nmsg2);
}

RtcmState::~RtcmState()
{
    releaseRtcm();
}

// What init_rtcm leaves is zero but for the ephemeris issues (-1, "none
// yet"), which only an RTCM 3 decoder that skips repeated ephemerides reads;
// the pages come zero-filled, so nothing else is written and the pages a
// stream never fills are never made resident. Every other state keeps its
// ephemerides in its store, and its part of the mapping for the table stays
// untouched. The buffers are not the library's own heap blocks, so free_rtcm
// must never see this state.
bool RtcmState::createRtcm(const char *option, Decodes decodes)
{
    if (m_rtcm)
        return true;
    void *pages = mmap(nullptr, mappedSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return false;
    auto *base = static_cast<char *>(pages);
    auto *state = reinterpret_cast<rtcm_t *>(base);
    state->obs.data = reinterpret_cast<obsd_t *>(base + kObsAt);
    state->nav.eph = reinterpret_cast<eph_t *>(base + kEphAt);
    state->nav.geph = reinterpret_cast<geph_t *>(base + kGephAt);
    state->obs.n = 0;
    state->obs.nmax = 0;
    state->nav.n = MAXSAT * 2;
    state->nav.ng = MAXPRNGLO;
    m_storesEphemerides = decodes == Decodes::Rtcm2 || std::strstr(option, "-EPHALL") != nullptr;
    if (!m_storesEphemerides) {
        for (int i = 0; i < MAXSAT * 2; ++i)
            state->nav.eph[i].iode = state->nav.eph[i].iodc = -1;
        for (int i = 0; i < MAXPRNGLO; ++i)
            state->nav.geph[i].iode = -1;
    }
    std::strncpy(state->opt, option, sizeof state->opt - 1);
    state->outtype = 1;
    m_rtcm = state;
    if (m_storesEphemerides)
        showStoredEphemerides();
    m_encoderPhase = reinterpret_cast<double *>(base + kPhaseAt);
    lockind = reinterpret_cast<RtcmLockIndicator(*)[kLockSlots]>(base + kLockAt);
    return true;
}

void RtcmState::releaseRtcm()
{
    if (!m_rtcm)
        return;
    munmap(m_rtcm, mappedSize());
    m_rtcm = nullptr;
    m_encoderPhase = nullptr;
    lockind = kNoLockIndicators;
    m_storesEphemerides = false;
    m_ephemerides.clear();
}

void RtcmState::showStoredEphemerides()
{
    m_rtcm->nav.eph = m_ephemerides.records();
    m_rtcm->nav.n = m_ephemerides.size();
}

const eph_t *RtcmState::ephemeris(int sat, int set) const
{
    if (!m_rtcm || sat < 1 || sat > MAXSAT)
        return nullptr;
    const int slot = RtcmEphemerisStore::slotOf(sat, set);
    const eph_t *record = m_storesEphemerides ? m_ephemerides.find(slot)
                                              : (slot < m_rtcm->nav.n ? &m_rtcm->nav.eph[slot] : nullptr);
    return record && record->sat == sat ? record : nullptr;
}

RtcmState::EphemerisTable::EphemerisTable(RtcmState &state, Use use)
    : m_state(state)
    , m_use(use)
{
    if (!state.m_rtcm || !state.m_storesEphemerides)
        return;
    m_scratch = threadScratchTable();
    if (!m_scratch) {
        m_ready = false;
        return;
    }
    if (use == Encode) {
        const RtcmEphemerisStore &store = state.m_ephemerides;
        for (int i = 0; i < store.size(); ++i)
            m_scratch[store.slotAt(i)] = state.m_rtcm->nav.eph[i];
    }
    state.m_rtcm->nav.eph = m_scratch;
    state.m_rtcm->nav.n = RtcmEphemerisStore::kSlots;
}

// The library names the satellite of the ephemeris it wrote (ephsat), but
// not always the set: both slots of that satellite are looked at, and only
// a written one (a satellite number in it) is kept. The scratch is blank
// before every call, so a slot left from an earlier message never counts.
RtcmState::EphemerisTable::~EphemerisTable()
{
    if (!m_scratch)
        return;
    RtcmEphemerisStore &store = m_state.m_ephemerides;
    if (m_use == Encode) {
        for (int i = 0; i < store.size(); ++i)
            std::memset(static_cast<void *>(&m_scratch[store.slotAt(i)]), 0, sizeof(eph_t));
    } else {
        const int sat = m_state.m_rtcm->ephsat;
        if (sat >= 1 && sat <= MAXSAT) {
            for (int set = 0; set < 2; ++set) {
                eph_t &written = m_scratch[RtcmEphemerisStore::slotOf(sat, set)];
                if (written.sat == 0)
                    continue;
                store.put(RtcmEphemerisStore::slotOf(sat, set), written);
                std::memset(static_cast<void *>(&written), 0, sizeof written);
            }
        }
    }
    m_state.showStoredEphemerides();
}

void RtcmState::dupStation(sta_t *target, RtcmStationIndicators *targetInd,
                           const sta_t &source, const RtcmStationIndicators &sourceInd)
{
    if (target)
        std::memcpy(target, &source, sizeof source);
    if (targetInd)
        *targetInd = sourceInd;
}

void RtcmState::loadTranslationStation()
{
    if (m_rtcm)
        dupStation(&tsta, &tsta_ind, m_rtcm->sta, sta_ind);
    else
        std::memset(&tsta, 0, sizeof tsta);
}

void RtcmState::countDecoded(int msg)
{
    quint32 &c = nmsg3[rtcmMsgToIndex(msg)];
    if (c < kCounterMax)
        ++c;
}

void RtcmState::addMsgCount(int msg)
{
    const int index = rtcmMsgToIndex(msg);
    if (index != 0 && nmsg3[index] < kCounterMax)
        ++nmsg3[index];
}

void RtcmState::minusMsgCount(int msg)
{
    const int index = rtcmMsgToIndex(msg);
    if (index != 0 && nmsg3[index] > 0)
        --nmsg3[index];
}

void RtcmState::resetMsgCount(int msg)
{
    nmsg3[rtcmMsgToIndex(msg)] = 0;
}

void RtcmState::clearCounts()
{
    std::memset(nmsg3, 0, sizeof nmsg3);
    std::memset(nmsg2, 0, sizeof nmsg2);
}

void RtcmState::countRtcm2(int type)
{
    quint32 &c = nmsg2[(type >= 1 && type <= 99) ? type : 0];
    if (c < kCounterMax)
        ++c;
}

void RtcmState::swapEncoderPhase()
{
    if (!m_rtcm)
        return;
    double *library = &m_rtcm->cp[0][0];
    double *own = m_encoderPhase;
    for (int i = 0; i < kPhaseCells; ++i)
        std::swap(library[i], own[i]);
}
