// The program's slot factory: makes the stream slot of each kind that this
// program has a stream class for from its stored values, bound to the
// server; other kinds load as stored slots that keep their values.
#pragma once

#include "caster/slotfactory.h"

class TheServer;

class StreamSlotFactory : public SlotFactory
{
public:
    explicit StreamSlotFactory(TheServer &server) : m_server(server) {}
    StreamSlot *createSlot(int kind, int slotNumber, int baseNumber, const QVariantMap &values) override;

private:
    TheServer &m_server;
};
