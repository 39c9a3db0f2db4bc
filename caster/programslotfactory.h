// The program's maker of saved stream slots: a relay slot becomes a live
// relay connection; the kinds this program has no class for are kept as
// stored slots. The relay slots share the run's accepted certificates.
#pragma once

#include "caster/relaytlsexceptions.h"
#include "caster/slotfactory.h"

class TheServer;

class ProgramSlotFactory : public SlotFactory
{
public:
    explicit ProgramSlotFactory(TheServer *server) : m_server(server) {}

    StreamSlot *createSlot(int kind, int slotNumber, int baseNumber, const QVariantMap &values) override;
    RelayTlsExceptions &tlsExceptions() { return m_tls; }

private:
    TheServer *m_server;
    RelayTlsExceptions m_tls;
};
