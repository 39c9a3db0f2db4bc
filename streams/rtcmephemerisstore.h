// The ephemerides one stream has received, kept compact. RTKLIB's decoders
// write an ephemeris into a table indexed by satellite number (two sets,
// 442 records of 304 bytes); a station sends a few dozen satellites, which
// spread over most of the table's pages. This keeps only the records a
// stream received, each under the slot the library wrote it to
// (satellite - 1, plus MAXSAT for the second set), in slot order, so that
// the library's own readers, which search the records one after another,
// meet them in the order the table would give.
#pragma once

#include "foundation/rtklibapi.h"

#include <QtGlobal>

#include <vector>

class RtcmEphemerisStore
{
public:
    static constexpr int kSlots = MAXSAT * 2;
    // The slot of a satellite's record: set 1 holds Galileo F/NAV.
    static int slotOf(int sat, int set) { return sat - 1 + (set == 1 ? MAXSAT : 0); }

    // The record kept for a slot; null when none was received.
    const eph_t *find(int slot) const;
    // Keeps a record for a slot, replacing the one held. Slots outside the
    // table are ignored.
    void put(int slot, const eph_t &eph);
    void clear();

    // The records in slot order (what the library's nav_t points at).
    eph_t *records() { return m_records.empty() ? nullptr : m_records.data(); }
    int size() const { return int(m_records.size()); }
    int slotAt(int i) const { return m_slots[size_t(i)]; }

private:
    int position(int slot) const;

    std::vector<quint16> m_slots; // ascending, one per record
    std::vector<eph_t> m_records;
};
