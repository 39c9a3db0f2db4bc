/*
 * Turns the stored values of one settings group into a slot object of the matching kind and starts
 * the saved slots afterwards. createSlot builds the object, binds it to the server and then hands
 * it its values; only NEAR streams can become active at this point. PUSH-Out and raw TCP slots
 * wait for the two start functions, which walk the server's registry and so find only slots that
 * have been listed there by then.
 */
#include "caster/slots/streamslotfactory.h"

#include "foundation/admissionvalues.h"
#include "caster/server/castersettings.h"
#include "caster/sources/nearest.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/sources/relaybasestation.h"
#include "caster/sources/relaycastermanagement.h"
#include "caster/serial/serialbasestation.h"
#include "caster/server/serverpushinhost.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/slots/storedstreamslot.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "model/mountpt.h"

// The slot is returned without a QObject parent from here, so the caller has to list or release
// it. Null is returned only for a serial slot without usable settings.
StreamSlot *StreamSlotFactory::createSlot(int kind, int slotNumber, int baseNumber, const QVariantMap &values)
{
    if (kind == MountPtType::Serial) {
        // The settings must arrive as a CasterSettings inside the variant. With the key missing
        // the variant is invalid, its type does not match and no slot is made.
        const QVariant stored = values.value(QStringLiteral("serialSettings"));
        if (stored.userType() != qMetaTypeId<CasterSettings>())
            return nullptr;
        auto *source = new serialBaseStation(stored.value<CasterSettings>());
        source->Init(m_server.console(), m_server.isVerbose(), &m_server, m_server.rtcmViewer(),
                     m_server.pushInHost().dataLogRateCode(), m_server.dataFilePath(), slotNumber, baseNumber,
                     values.value(QStringLiteral("CAnum")).toString());
        source->loadSlotSettings(values);
        return source;
    }
    if (kind == MountPtType::Relay) {
        auto *relay = new relayBaseStation;
        // Relay and PUSH-Out slots get the address of the same member, so they share one set of
        // certificate decisions and the factory has to outlive their use of it.
        relay->setTlsDecider(&m_tls);
        relay->setUpSlot(m_server.console(), m_server.isVerbose(), &m_server, slotNumber,
                         m_server.settings().logInterval(), m_server.dataFilePath(), slotNumber, baseNumber,
                         values.value(QStringLiteral("CAnum")).toString());
        relay->readStoredSettings(values);
        return relay;
    }
    if (kind == MountPtType::Near) {
        auto *near = new Nearest(&m_server);
        near->setUp(m_server.isVerbose(), m_server.console(), slotNumber, baseNumber, &m_server,
                    values.value(QStringLiteral("poolType")).toInt(), values.value(QStringLiteral("name")).toString(),
                    values.value(QStringLiteral("hystersis")).toDouble());
        // The stored values go in before the stream is activated below, so it does not start on
        // the settings of a bare object.
        near->applyStoredValues(values);
        if (AppSettings::instance()->getSwitch(QStringLiteral("Nearest"), QStringLiteral("autoStart"), true))
            near->setActive(true);
        return near;
    }
    if (kind == MountPtType::RawTcp) {
        auto *slot = new RawTcpServer;
        // The guard is null for slots made before setIpGuard was called; setting it later does not
        // reach them from here.
        slot->setIpGuard(m_guard);
        slot->loadValues(m_server.console(), m_server.isVerbose(), &m_server, slotNumber, baseNumber,
                         values.value(QStringLiteral("CAnum")).toString(), values);
        return slot;
    }
    if (kind == MountPtType::PushOut) {
        const auto v = [&values](const char *key) { return values.value(QLatin1String(key)); };
        // Checked before any connecting object exists, because switchValue with value_or(false)
        // further down would turn a doubtful text into a plain "off".
        if (tlsSwitchInDoubt(v("useSSL"))) {
            // Read as off it would send the account's credentials in clear:
            // the slot is kept as written, idle, and never connects.
            if (Console *console = m_server.console())
                console->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"),
                                  QStringLiteral("PUSH-Out slot #%1 [<b>%2</b> -> %3:%4/%5] does <b>not connect</b>: its "
                                                 "<b>useSSL</b> setting reads \"%6\", neither true nor false, and its "
                                                 "credentials must not go out in clear. Set useSSL to true or false in "
                                                 "the Pushed-Out group of the settings file while the caster is stopped.")
                                      .arg(QString::number(slotNumber), v("sourceMountPt").toString().toHtmlEscaped(),
                                           v("host").toString().toHtmlEscaped(), v("port").toString().toHtmlEscaped(),
                                           v("targetMountPt").toString().toHtmlEscaped(),
                                           v("useSSL").toString().left(40).toHtmlEscaped()),
                                  false, 2, 0);
            // This object is not a PushedOutBoundData, so the cast in startSavedPushOutSlots
            // passes over it. It still appears in the PUSH-Out list and is saved with its text
            // unchanged.
            return new StoredStreamSlot(kind, values);
        }
        auto *out = new PushedOutBoundData(nullptr, v("sourceMountPt").toString(), v("sourceBaseNum").toString());
        out->setTlsDecider(&m_tls);
        out->setUpPushOut(m_server.console(), m_server.isVerbose(), &m_server, slotNumber, baseNumber);
        out->setTarget(v("targetMountPt").toString(), v("host").toString(), quint16(v("port").toUInt()),
                       v("user").toString(), v("password").toString(), switchValue(v("useRev2")).value_or(false), switchValue(v("useSSL")).value_or(false),
                       switchValue(v("skipOk")).value_or(false));
        out->readStoredSettings(values);
        return out;
    }
    // Reached by the kinds without a branch above, which are kept as data only.
    return new StoredStreamSlot(kind, values);
}

void StreamSlotFactory::startSavedPushOutSlots(TheServer *server)
{
    if (!server)
        return;
    for (StreamSlot *s : server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::PushOut))
        if (auto *out = dynamic_cast<PushedOutBoundData *>(s))
            out->establishConnection(false, 9, server->isVerbose(), 1);
}

void StreamSlotFactory::startSavedRawTcpSlots(TheServer *server)
{
    // A missing autoStart setting counts as on, so only an explicit "off" keeps the saved slots
    // closed.
    if (!server || !AppSettings::instance()->getSwitch(QStringLiteral("RawTcp"), QStringLiteral("autoStart"), true))
        return;
    // All raw TCP slots listen on the local address of the caster's first listener, each on its
    // own port.
    const QString address = server->listeners().listenerEntry(0).localIP;
    for (StreamSlot *s : server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::RawTcp)) {
        auto *slot = dynamic_cast<RawTcpServer *>(s);
        // Only slots that were running when saved are started, and one that already listens is
        // left alone, so a repeated call does not start it twice.
        if (slot && slot->wasStarted() && !slot->isListening())
            slot->startServer(address, slot->getPort());
    }
}
