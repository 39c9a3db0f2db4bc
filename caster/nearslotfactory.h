// The program's maker of configured stream slots: NEAR streams become
// Nearest objects set up from their stored values; every other kind goes
// to the next factory, or is kept as a stored slot when there is none.
#pragma once

#include "caster/slotfactory.h"

class TheServer;

class NearSlotFactory : public SlotFactory
{
public:
    explicit NearSlotFactory(TheServer *server, SlotFactory *next = nullptr) : m_server(server), m_next(next) {}
    StreamSlot *createSlot(int kind, int slotNumber, int baseNumber, const QVariantMap &values) override;

private:
    TheServer *m_server;
    SlotFactory *m_next;
};
