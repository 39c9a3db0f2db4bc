/*
 * Turns a connection record into a relay slot. slotValues flattens the record into a map of stored
 * settings, makeSlot passes that map to the server's slot factory and then sets the slot's mount
 * point from the same record. The caller owns the slot it gets back and has to delete it or hand
 * it to the server.
 */
#include "ui/relaydialogslot.h"

#include "caster/sources/relaybasestation.h"
#include "caster/sources/relaycastermanagement.h"
#include "caster/slots/slotfactory.h"
#include "caster/slots/slotsettings.h"
#include "caster/server/theserver.h"
#include "model/mountpt.h"

namespace RelayDialogSlot {

QVariantMap slotValues(const CasterConnectionDetails &r, const QVariantMap &kept)
{
    QVariantMap values;
    // Inserting an existing key replaces its value, so the order of the inserts is the order of
    // precedence: defaults, the account, `kept`, then the record. A CAnum in `kept` replaces
    // CA000000, while a "logging" in it would lose to the record's.
    for (const SlotSettings::Key &k : SlotSettings::keys(MountPtType::Relay, 0))
        values.insert(QLatin1String(k.key), k.value);
    values.insert(QStringLiteral("CAnum"), QStringLiteral("CA000000"));
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        values.insert(it.key(), it.value());
    values.insert(QStringLiteral("mountPtDetail"), RelayCasterManagement::detailText(r));
    values.insert(QStringLiteral("extraTime"), r.extraTime);
    values.insert(QStringLiteral("parsing"), r.parsing);
    values.insert(QStringLiteral("logging"), r.logging);
    values.insert(QStringLiteral("loggingPt"), 1);
    values.insert(QStringLiteral("hidden"), r.hidden);
    values.insert(QStringLiteral("useSSL"), r.useSSL);
    values.insert(QStringLiteral("useRev2"), r.useRev2);
    values.insert(QStringLiteral("useManCasterEntry"), r.useManCasterEntry);
    values.insert(QStringLiteral("manCasterEntry"), r.manCasterEntry);
    values.insert(QStringLiteral("vanityName"), r.vanityName);
    values.insert(QStringLiteral("sendNMEA"), r.sendNMEA);
    values.insert(QStringLiteral("latitude"), r.latitude);
    values.insert(QStringLiteral("longitude"), r.longitude);
    values.insert(QStringLiteral("height"), r.height);
    values.insert(QStringLiteral("NMEArate"), r.NMEArate);
    values.insert(QStringLiteral("description"), r.description);
    return values;
}

relayBaseStation *makeSlot(TheServer *server, const CasterConnectionDetails &r, int baseNumber,
                           const QVariantMap &kept)
{
    if (!server || !server->slotFactory())
        return nullptr;
    StreamSlot *made =
        server->slotFactory()->createSlot(MountPtType::Relay, 0, baseNumber, slotValues(r, kept));
    // A slot that is not a relay is destroyed here, so the caller gets either a usable relay or
    // null and nothing to clean up.
    auto *relay = made ? qobject_cast<relayBaseStation *>(made->slotObject()) : nullptr;
    if (!relay) {
        delete made;
        return nullptr;
    }
    MountPt *mp = relay->slotMountPt();
    mp->setAutoFill(r.useManCasterEntry);
    // The mount point holds two entry lines, chosen by the flag, and the manual entry goes into
    // both. With the option off or no text, both stay as the factory made them.
    if (r.useManCasterEntry && !r.manCasterEntry.isEmpty()) {
        mp->setStrLine(r.manCasterEntry, true);
        mp->setStrLine(r.manCasterEntry, false);
    }
    mp->setHidden(r.hidden);
    mp->setSecure(r.useSSL);
    mp->setRev2(r.useRev2);
    mp->setVName(r.vanityName);
    mp->setPosition(true, r.latitude, r.longitude, r.height, 0.0);
    relay->setPendingTlsQuestion(false);
    return relay;
}

} // namespace RelayDialogSlot
