// The program's slot factory: makes the stream slot of each kind that this
// program has a stream class for from its stored values, bound to the
// server; other kinds load as stored slots that keep their values. The relay
// slots share the run's accepted certificates; raw TCP slots record their
// peers in the IP lists; NEAR streams start active unless
// "Nearest/autoStart" is off. PUSH-Out slots push their source stream to
// a remote caster.
#pragma once

#include "caster/sources/relaytlsexceptions.h"
#include "caster/slots/slotfactory.h"

class IpGuard;
class TheServer;

class StreamSlotFactory : public SlotFactory
{
public:
    explicit StreamSlotFactory(TheServer &server) : m_server(server) {}
    StreamSlot *createSlot(int kind, int slotNumber, int baseNumber, const QVariantMap &values) override;
    RelayTlsExceptions &tlsExceptions() { return m_tls; }
    // The IP lists come after the server; slots made before have none.
    void setIpGuard(IpGuard *guard) { m_guard = guard; }
    IpGuard *ipGuard() const override { return m_guard; }

    // Starts the raw TCP slots that were listening when saved, when the
    // group's "autoStart" allows, on the caster's own listening address.
    static void startSavedRawTcpSlots(TheServer *server);
    // Starts every loaded PUSH-Out slot; each connects once its source
    // has data and an entry to announce.
    static void startSavedPushOutSlots(TheServer *server);

private:
    TheServer &m_server;
    RelayTlsExceptions m_tls;
    IpGuard *m_guard = nullptr;
};
