#include "streams/rtcmephemerisstore.h"

#include <algorithm>

namespace {

// Records are added a few at a time as a station's satellites come, so the
// store grows by small steps instead of doubling.
constexpr size_t kGrowth = 8;

} // namespace

int RtcmEphemerisStore::position(int slot) const
{
    return int(std::lower_bound(m_slots.begin(), m_slots.end(), quint16(slot)) - m_slots.begin());
}

const eph_t *RtcmEphemerisStore::find(int slot) const
{
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    const int at = position(slot);
    if (at < size() && m_slots[size_t(at)] == slot)
        return &m_records[size_t(at)];
    return nullptr;
}

void RtcmEphemerisStore::put(int slot, const eph_t &eph)
{
    if (slot < 0 || slot >= kSlots)
        return;
    const int at = position(slot);
    if (at < size() && m_slots[size_t(at)] == slot) {
        m_records[size_t(at)] = eph;
        return;
    }
    if (m_records.size() == m_records.capacity()) {
        m_records.reserve(m_records.size() + kGrowth);
        m_slots.reserve(m_slots.size() + kGrowth);
    }
    m_slots.insert(m_slots.begin() + at, quint16(slot));
    m_records.insert(m_records.begin() + at, eph);
}

void RtcmEphemerisStore::clear()
{
    std::vector<quint16>().swap(m_slots);
    std::vector<eph_t>().swap(m_records);
}
