// The status texts' snapshot of the server's stream slots, read from the
// slot registry each time it is asked: one StatusSlotInfo per listed slot,
// kind by kind (serial, relay, PUSH-In, PUSH-Out, raw TCP, NEAR) in list
// order. The program installs it on the server (TheServer::setStatusSlots),
// so the status lines, reports and pick lists show the live slots.
#pragma once

#include "caster/server/statusslots.h"

#include <QPointer>

class StreamSlot;
class StreamSlotRegistry;

class RegistryStatusSlots : public StatusSlots
{
public:
    // The registry is watched: once it is gone every answer is empty.
    explicit RegistryStatusSlots(StreamSlotRegistry *registry);

    QList<StatusSlotInfo> statusSlots() const override;
    int slotsInUse() const override;
    // Serial: a port that is not open; relay and PUSH-Out: not connected
    // with data; raw TCP: no source connected. One line per slot: its name
    // and its state.
    int offlineLines(int kind, QStringList *lines) const override;

    // The snapshot of one slot of the given StatusSlotInfo kind.
    static StatusSlotInfo infoOf(StreamSlot *slot, int kind);

private:
    QPointer<StreamSlotRegistry> m_registry;
};
