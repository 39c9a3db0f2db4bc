#include "streams/rtcmstate.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr quint32 kCounterMax = quint32(std::numeric_limits<int>::max());
constexpr int kPhaseCells = MAXSAT * (NFREQ + NEXOBS);

} // namespace

void RtcmState::RtcmDeleter::operator()(rtcm_t *rtcm) const
{
    free_rtcm(rtcm);
    std::free(rtcm);
}

RtcmState::RtcmState()
{
    std::memset(&tsta, 0, sizeof tsta);
    std::memset(nmsg3, 0, sizeof nmsg3);
    std::memset(nmsg2, 0, sizeof nmsg2);
}

RtcmState::~RtcmState() = default;

bool RtcmState::createRtcm(const char *option)
{
    if (m_rtcm)
        return true;
    auto *raw = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    if (!raw)
        return false;
    if (!init_rtcm(raw)) { // frees its own allocations on failure
        std::free(raw);
        return false;
    }
    std::unique_ptr<rtcm_t, RtcmDeleter> state(raw);
    std::unique_ptr<double[]> phase(new (std::nothrow) double[kPhaseCells]());
    if (!phase)
        return false;
    std::strncpy(state->opt, option, sizeof state->opt - 1);
    state->outtype = 1;
    m_rtcm = std::move(state);
    m_encoderPhase = std::move(phase);
    return true;
}

void RtcmState::releaseRtcm()
{
    m_rtcm.reset();
    m_encoderPhase.reset();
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
    double *own = m_encoderPhase.get();
    for (int i = 0; i < kPhaseCells; ++i)
        std::swap(library[i], own[i]);
}
