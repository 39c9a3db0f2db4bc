/*
 * Turns saved slot values into a slot object: a live relay for the relay kind when there is a
 * server, otherwise a stored slot built from the kind and the values. Each relay is given the
 * address of the same m_tls, so the factory has to outlive their use of it.
 */
#include "caster/programslotfactory.h"

#include "caster/relaybasestation.h"
#include "caster/streamslotstored.h"
#include "caster/theserver.h"
#include "model/mountpt.h"

StreamSlot *ProgramSlotFactory::createSlot(int kind, int slotNumber, int baseNumber, const QVariantMap &values)
{
    if (kind != MountPtType::Relay || !m_server)
        return new StoredStreamSlot(kind, values);
    auto *relay = new relayBaseStation;
    relay->setTlsDecider(&m_tls);
    relay->setUpSlot(m_server->console(), m_server->isVerbose(), m_server, slotNumber, m_server->settings().logInterval(),
                     m_server->dataFilePath(), slotNumber, baseNumber, values.value(QStringLiteral("CAnum")).toString());
    relay->readStoredSettings(values);
    return relay;
}
