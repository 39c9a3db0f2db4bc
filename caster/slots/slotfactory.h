// Makes the stream slot of a kind from the values its settings group holds
// (every key of the kind with its default filled in). The slot classes'
// wiring implements it; without one, no slot is loaded.
#pragma once

#include <QVariantMap>

class IpGuard;
class StreamSlot;

class SlotFactory
{
public:
    virtual ~SlotFactory() = default;
    // A new slot of the MountPtType kind, set up from the values (its base
    // number and slot number already decided); null when the values make no slot.
    virtual StreamSlot *createSlot(int kind, int slotNumber, int baseNumber, const QVariantMap &values) = 0;
    // The IP lists the slots record their peers in (which also place an
    // address on request); null when there are none.
    virtual IpGuard *ipGuard() const { return nullptr; }
};
