/*
 * Turns one remote-caster target into PUSH-Out slots. The slot keeper is handed a callback that
 * builds one slot for a given source and target name, and the callback collects its slots in
 * madeSlots. After the keeper returns, that list decides the count, whether the settings are saved
 * and what is started.
 */
#include "caster/sources/bulkpushouts.h"

#include "caster/sources/pushedoutbounddata.h"
#include "caster/slots/slotfactory.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/slotsettings.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/slots/streamslot.h"
#include "caster/server/theserver.h"
#include "model/mountpt.h"
#include "streams/processstreamview.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>

bool addBulkPushOuts(TheServer *server, int limit, const BulkPushOutTarget &target, bool autoStart, int *made)
{
    if (made)
        *made = 0;
    if (!server || !server->slotFactory())
        return false;
    // Guarded pointers: a slot destroyed before the start loop reads as null there and is passed
    // over, though it stays in the count.
    QList<QPointer<PushedOutBoundData>> madeSlots;
    auto make = [&](StreamSlot *source, const QString &targetName) -> StreamSlot * {
        // The stream's own record when it runs, as the single-slot dialog offers it.
        const MountPt *mp = source->processStream() ? source->processStream()->getMountPt() : nullptr;
        if (!mp)
            mp = source->slotMountPt();
        QVariantMap values;
        // The stored defaults go in first, because each later insert under the same key replaces
        // its default; the other way round they would overwrite the target.
        for (const SlotSettings::Key &k : SlotSettings::keys(MountPtType::PushOut, 0))
            values.insert(QLatin1String(k.key), k.value);
        values.insert(QStringLiteral("sourceMountPt"), mp->displayName(false));
        // Name and base number joined by a colon, as in BASE1:000000012.
        values.insert(QStringLiteral("sourceBaseNum"),
                      QStringLiteral("%1:%2").arg(mp->displayName(false), mp->baseNumberText()));
        values.insert(QStringLiteral("targetMountPt"), targetName);
        values.insert(QStringLiteral("host"), target.host);
        values.insert(QStringLiteral("port"), target.port);
        values.insert(QStringLiteral("user"), target.user);
        values.insert(QStringLiteral("password"), target.password);
        values.insert(QStringLiteral("useRev2"), target.rev2);
        values.insert(QStringLiteral("useSSL"), target.secure);
        values.insert(QStringLiteral("skipOk"), target.skipOk);
        StreamSlot *slot = server->slotFactory()->createSlot(MountPtType::PushOut, 0, 0, values);
        auto *out = slot ? qobject_cast<PushedOutBoundData *>(slot->slotObject()) : nullptr;
        if (!out) {
            // Deleting a null slot does nothing, so this covers both a failed creation and an
            // object of another class.
            delete slot;
            return nullptr;
        }
        madeSlots << out;
        return out;
    };
    const bool ok = server->slotKeeper().addBulkPushOutStreams(limit, target.host, target.port, target.user,
                                                               target.password, make);
    if (made)
        *made = madeSlots.size();
    // Nothing was made, so the stored settings are left untouched.
    if (madeSlots.isEmpty())
        return ok;
    // Kept at once: a slot made here is not lost when the program ends without saving.
    server->slotGroups().savePushOutSettings();
    if (autoStart) {
        for (const QPointer<PushedOutBoundData> &out : madeSlots)
            if (out)
                out->establishConnection(false, 9, server->isVerbose(), 1);
    }
    return ok;
}
