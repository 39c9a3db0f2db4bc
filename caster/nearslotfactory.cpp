/*
 * Builds a NEAR stream in a fixed order: set up from pool type, name and hysteresis, then the
 * remaining stored values, then activation. Other kinds pass along the chain of factories.
 */
#include "caster/nearslotfactory.h"

#include "caster/nearest.h"
#include "caster/streamslotstored.h"
#include "caster/theserver.h"
#include "foundation/appsettings.h"

StreamSlot *NearSlotFactory::createSlot(int kind, int slotNumber, int baseNumber, const QVariantMap &values)
{
    if (kind != MountPtType::Near)
        return m_next ? m_next->createSlot(kind, slotNumber, baseNumber, values) : new StoredStreamSlot(kind, values);
    auto *near = new Nearest(m_server);
    near->setUp(m_server->isVerbose(), m_server->console(), slotNumber, baseNumber, m_server,
                values.value(QStringLiteral("poolType")).toInt(), values.value(QStringLiteral("name")).toString(),
                values.value(QStringLiteral("hystersis")).toDouble());
    near->applyStoredValues(values);
    // Activation comes last, so the stream starts with its stored values in place; without a
    // stored setting it starts automatically.
    if (AppSettings::instance()->value(QStringLiteral("Nearest/autoStart"), true).toBool())
        near->setActive(true);
    return near;
}
