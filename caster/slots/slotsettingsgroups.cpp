/*
 * Writes the live slots of a kind back to their numbered child groups and sorts the slot lists. A
 * save drops the numbered children and writes the registry's list afresh, so a slot's position in
 * the list becomes its child group name. Sorting gives each slot a key, reorders the registry and,
 * for some orders, saves so that the new sequence lasts. Loading is handed on to the slot loader,
 * which takes its child names from here. The registry's order is the state these steps share, so a
 * reorder must come before the save that is to keep it.
 */
#include "caster/slots/slotsettingsgroups.h"

#include "foundation/settingssync.h"

#include "caster/server/theserver.h"

#include "accounts/accountmailer.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountstore.h"
#include "accounts/accountreview.h"
#include "caster/connection/casterconnection.h"
#include "caster/server/castersettings.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/connectionprotection.h"
#include "caster/server/helppageviewer.h"
#include "model/mountpt.h"
#include "caster/sources/nearestview.h"
#include "streams/processstreamview.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/sources/rinexrunner.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serverdisplay.h"
#include "caster/slots/slotfactory.h"
#include "caster/slots/streamsink.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "streams/processstream.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>

// Finds the children that stand for slots. A name counts only if it is exactly how its number is
// printed: "7" passes, while "07", "+7", "-1" and "abc" are left out. Saving removes just the
// names found here, so other children of the group survive it.
QStringList SlotSettingsGroups::numberedGroups(const QString &group)
{
    AppSettings *s = AppSettings::instance();
    s->beginGroup(group);
    const QStringList children = s->childGroups();
    s->endGroup();
    QList<QPair<qint64, QString>> numbered;
    for (const QString &name : children) {
        bool ok = false;
        const qint64 n = name.toLongLong(&ok);
        if (ok && n >= 0 && QString::number(n) == name)
            numbered.append({n, name});
    }
    // Sorted by number and not by text, which would put "10" before "2".
    std::sort(numbered.begin(), numbered.end());
    QStringList out;
    for (const auto &p : numbered)
        out.append(p.second);
    return out;
}

void SlotSettingsGroups::loadNearSettings()
{
    m_server.slotLoader().loadSlotGroup(QStringLiteral("Nearest"), MountPtType::Near, m_server.counters().slotCounter(MountPtType::Near));
}

void SlotSettingsGroups::loadRawTcpSettings()
{
    m_server.slotLoader().loadSlotGroup(QStringLiteral("RawTcp"), MountPtType::RawTcp, m_server.counters().slotCounter(MountPtType::RawTcp));
}

// Rewrites a kind's whole group from the registry. The old children are removed first, because
// after going from five slots to three the groups "3" and "4" would otherwise stay and come back
// as slots at the next load.
void SlotSettingsGroups::saveSlotGroup(const QString &group, int kind, bool renumber)
{
    AppSettings *s = AppSettings::instance();
    // Fetched before beginGroup, as numberedGroups opens and closes the same group itself.
    const QStringList old = numberedGroups(group);
    s->beginGroup(group);
    for (const QString &child : old)
        s->remove(child);
    // The registry has its own numbering of kinds, so the mount point type is translated before it
    // is used for a lookup.
    const int k = StreamSlotRegistry::kindOfType(kind);
    const QVector<StreamSlot *> list = m_server.slotKeeper().slotRegistry()->list(StreamSlotRegistry::Kind(k));
    for (int i = 0; i < list.size(); ++i) {
        StreamSlot *slot = list.at(i);
        // Only the raw TCP save asks for this. For the other kinds the slot index may differ from
        // the child group number after a save.
        if (renumber)
            slot->setSlotIndex(i);
        // The slot's group from now on, for a later re-read.
        m_server.slotKeeper().setSettingsGroup(slot, QString::number(i));
        for (const auto &kv : slot->settingsValues())
            s->setValue(QString::number(i) + QLatin1Char('/') + kv.first, kv.second);
    }
    // The group is closed before syncing, so the shared settings object is back at its former
    // level even when the save fails. A failure is only logged, and callers are not told.
    s->endGroup();
    if (!syncSettings(s))
        m_server.log(QStringLiteral("<font color=red><b>ERROR:</b></font> The %1 slot settings could not be saved.").arg(group), 2);
}

void SlotSettingsGroups::saveNearSettings()
{
    saveSlotGroup(QStringLiteral("Nearest"), MountPtType::Near, false);
}

void SlotSettingsGroups::saveRawTcpSettings()
{
    if (m_server.isVerbose())
        m_server.log(QStringLiteral("In SlotSettingsGroups::saveRawTcpSettings()"), 4);
    saveSlotGroup(QStringLiteral("RawTcp"), MountPtType::RawTcp, true);
}

void SlotSettingsGroups::saveRelaySettings()
{
    saveSlotGroup(QStringLiteral("Relay"), MountPtType::Relay, false);
}

void SlotSettingsGroups::savePushOutSettings()
{
    saveSlotGroup(QStringLiteral("Pushed-Out"), MountPtType::PushOut, false);
}

void SlotSettingsGroups::saveSerialCasterSettings()
{
    // Same step as before loading the UART group, done before the slots' values are written.
    CasterSettings::registerType();
    saveSlotGroup(QStringLiteral("UART"), MountPtType::Serial, false);
}

void SlotSettingsGroups::saveGroupOf(int mountPtType)
{
    switch (mountPtType) {
    case MountPtType::Relay:
        saveRelaySettings();
        break;
    case MountPtType::RawTcp:
        saveRawTcpSettings();
        break;
    case MountPtType::Serial:
        saveSerialCasterSettings();
        break;
    case MountPtType::Near:
        saveNearSettings();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Sorting

QString SlotSettingsGroups::sortOrderName(int order)
{
    // The position in this table is the order number, so the texts must stay in step with the
    // cases of sortKey and with the upper bound of 12 below.
    static const char *const names[] = {"not sorted",
                                        "by MountPt Name",
                                        "by Connection State",
                                        "by Percentage of Time Connected",
                                        "by UpTime",
                                        "by Connect count (retries)",
                                        "by Total Input Data Received",
                                        "by Total Output Data Served",
                                        "by Current Connected Clients",
                                        "by Total count of Connected Clients",
                                        "by Stations with active data logging",
                                        "by Stations with active ZIDE settings",
                                        "by Port used"};
    return order >= 0 && order <= 12 ? QString::fromLatin1(names[order]) : QStringLiteral("Unknown");
}

namespace {
// The key of a slot for an order; ascending keys. Descending orders negate
// the number, switches that sort "on first" too.
bool sortKey(int kind, int order, StreamSlot *s, double *number, QString *text)
{
    // A slot may have no processor. Its uptime then counts as 0, which puts it last in the uptime
    // order.
    ProcessStreamView *p = s->processStream();
    const qint64 up = p ? p->getUpTimeMs() : 0;
    switch (order) {
    // Upper case on both sides makes the name order ignore case.
    case 1:
        *text = s->slotMountPt()->displayName(false).toUpper();
        return true;
    case 2:
        if (kind == MountPtType::Serial)
            return false;
        // Smaller keys come first, so a stale PUSH-In slot (1) goes behind the others, and a raw
        // TCP slot with a processor (1) goes behind those without.
        if (kind == MountPtType::PushIn)
            *number = p && p->isStale() ? 1 : 0;
        else if (kind == MountPtType::RawTcp)
            *number = p ? 1 : 0;
        else
            *number = s->connectionState();
        return true;
    // Negating turns the ascending sort around: 90 percent becomes -90 and comes before 50 percent
    // at -50. PUSH-In slots use their outage count as it is, so the fewest outages come first.
    case 3:
        if (kind == MountPtType::Serial || kind == MountPtType::RawTcp)
            return false;
        *number = kind == MountPtType::PushIn ? s->dataOutages() : -double(s->percentConnected());
        return true;
    case 4:
        *number = -double(up);
        return true;
    case 5:
        // Serial slots share the key 0 here, so this order does not tell them apart.
        if (kind == MountPtType::RawTcp)
            return false;
        *number = kind == MountPtType::Serial ? 0 : s->connectionCount();
        return true;
    case 6:
        *number = -double(s->bytesIn());
        return true;
    case 7:
        *number = -double(s->bytesOut());
        return true;
    case 8:
        *number = -double(s->currentClients());
        return true;
    case 9:
        *number = double(s->totalClients());
        return true;
    case 10:
        *number = s->isLogging() ? 0 : 1;
        return true;
    // The comparison gives 1 when its two sides agree. A relay with ZIDE on gets 1 and goes last,
    // while a slot of another kind with ZIDE on gets 0 and goes first.
    case 11:
        // Relays put the slots without ZIDE first, every other kind those with.
        *number = s->isZideActive() == (kind == MountPtType::Relay) ? 1 : 0;
        return true;
    case 12:
        if (kind != MountPtType::RawTcp)
            return false;
        *number = s->slotMountPt()->port();
        return true;
    default:
        return false;
    }
}
} // namespace

// The label is a format text and needs a %1 for the count and a %2 for the order's name.
void SlotSettingsGroups::sortSlots(int kind, int order, const char *label, bool saveAfterAnyOrder)
{
    StreamSlotRegistry *reg = m_server.slotKeeper().slotRegistry();
    const StreamSlotRegistry::Kind k = StreamSlotRegistry::Kind(StreamSlotRegistry::kindOfType(kind));
    QVector<StreamSlot *> list = reg->list(k);
    // Order 0 or a list of fewer than two slots ends here, so nothing is logged or saved, even
    // when saveAfterAnyOrder is set.
    if (order == 0 || list.size() < 2)
        return;
    m_server.log(QString::fromLatin1(label).arg(list.size()).arg(sortOrderName(order)), 6);
    struct Keyed
    {
        // Starts at 0 because name orders fill only the text. The comparison below can then look
        // at both fields whatever the order was.
        double number = 0;
        QString text;
        StreamSlot *slot;
    };
    QVector<Keyed> keyed;
    bool hasKey = true;
    for (StreamSlot *s : list) {
        Keyed e;
        e.slot = s;
        // sortKey stands on the left of the && so that it runs for each slot, even after an
        // earlier one had no key. One failure is enough to keep the list unsorted.
        hasKey = sortKey(kind, order, s, &e.number, &e.text) && hasKey;
        keyed.append(e);
    }
    if (hasKey) {
        // Texts decide first and numbers only when the texts are equal, which they are in the
        // numeric orders, where they stay empty. Slots with equal keys may change places, as
        // std::sort does not keep their sequence.
        std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
            return a.text != b.text ? a.text < b.text : a.number < b.number;
        });
        list.clear();
        for (const Keyed &e : keyed)
            list.append(e.slot);
        // Hands back the same slots in a new sequence. Their remembered child groups do not change
        // here, so until the next save a re-read still finds the right one.
        reg->reorder(k, list);
    }
    // The name order is saved for the stored kinds, while other orders last only for this run
    // unless the caller asks for a save. This stands outside the hasKey block, so with
    // saveAfterAnyOrder the group is written even if the order did not apply.
    if (saveAfterAnyOrder || order == 1) {
        switch (kind) {
        case MountPtType::RawTcp:
            saveRawTcpSettings();
            break;
        case MountPtType::Relay:
            saveRelaySettings();
            break;
        case MountPtType::PushOut:
            savePushOutSettings();
            break;
        case MountPtType::Serial:
            saveSerialCasterSettings();
            break;
        default:
            break; // PUSH-In slots are not stored
        }
    }
}

void SlotSettingsGroups::sortPushInSlots(int order)
{
    sortSlots(MountPtType::PushIn, order, "Sorted the %1 Push_In Slot items... (%2)", false);
}

void SlotSettingsGroups::sortPushOutSlots(int order)
{
    sortSlots(MountPtType::PushOut, order, "Sorted the %1 Push-Out Slot items... (%2)", false);
}

void SlotSettingsGroups::sortRawTCPSlots(int order)
{
    if (m_server.isVerbose())
        m_server.log(QStringLiteral("In method SlotSettingsGroups::sortRawTCPSlots( ") + sortOrderName(order) + QStringLiteral(" )"), 4);
    // Raw TCP is the one kind that passes true, so each order from 1 up is saved once there are
    // two slots or more, and the save also renumbers their indexes.
    sortSlots(MountPtType::RawTcp, order, "Sorted the %1 Raw TCP/IP Slot items... (%2)", true);
}

void SlotSettingsGroups::sortRelaySlots(int order)
{
    sortSlots(MountPtType::Relay, order, "Sorted the %1 Remote-Relay Slot items... (%2)", false);
}

void SlotSettingsGroups::sortSerialSlots(int order)
{
    sortSlots(MountPtType::Serial, order, "Sorted the %1 Serial Slot items... (%2)", false);
}
