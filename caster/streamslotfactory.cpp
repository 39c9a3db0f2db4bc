/*
 * Turns a kind and a map of stored values into a stream slot: a live RawTcpServer for raw TCP, a
 * StoredStreamSlot for other kinds. Slots that were running before can then be started again from
 * the server's slot registry.
 */
#include "caster/streamslotfactory.h"

#include "caster/rawtcpserver.h"
#include "caster/streamslotregistry.h"
#include "caster/streamslotstored.h"
#include "caster/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "model/mountpt.h"

StreamSlotFactory::StreamSlotFactory(TheServer *server, Console *console, IpGuard *guard, bool verbose)
    : m_server(server), m_console(console), m_guard(guard), m_verbose(verbose)
{
}

StreamSlot *StreamSlotFactory::createSlot(int kind, int slotNumber, int baseNumber, const QVariantMap &values)
{
    if (kind == MountPtType::RawTcp) {
        auto *slot = new RawTcpServer;
        slot->setIpGuard(m_guard);
        // The factory keeps no pointer to the slot, so the caller must take it over.
        slot->loadValues(m_console, m_verbose, m_server, slotNumber, baseNumber,
                         values.value(QStringLiteral("CAnum")).toString(), values);
        return slot;
    }
    return new StoredStreamSlot(kind, values);
}

void StreamSlotFactory::startSavedRawTcpSlots(TheServer *server)
{
    if (!server || !AppSettings::instance()->getRawTcp(QStringLiteral("autoStart"), true).toBool())
        return;
    const QString address = server->listeners().listenerEntry(0).localIP;
    for (StreamSlot *s : server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::RawTcp)) {
        auto *slot = dynamic_cast<RawTcpServer *>(s);
        // The first listener's local address is used for each slot started here. Slots already
        // listening are skipped, so a repeated call doesn't start them twice.
        if (slot && slot->wasStarted() && !slot->isListening())
            slot->startServer(address, slot->getPort());
    }
}
