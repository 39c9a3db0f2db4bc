// The program's slot factory: makes the stream slot of each kind that this
// program has a stream class for from its stored values, bound to the
// server; other kinds load as stored slots that keep their values. The relay
// slots share the run's accepted certificates.
#pragma once

#include "caster/relaytlsexceptions.h"
#include "caster/slotfactory.h"

class TheServer;

class StreamSlotFactory : public SlotFactory
{
public:
    explicit StreamSlotFactory(TheServer &server) : m_server(server) {}
    StreamSlot *createSlot(int kind, int slotNumber, int baseNumber, const QVariantMap &values) override;
    RelayTlsExceptions &tlsExceptions() { return m_tls; }

private:
    TheServer &m_server;
    RelayTlsExceptions m_tls;
};
