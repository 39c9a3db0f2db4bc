/*
 * Turns the numbered child groups of the settings file into live stream slots and takes slots out
 * again. Loading runs one path for each kind: read the values by the kind's key list, settle a
 * base number, decide whether the group describes a slot, build it, set up its mount point, then
 * list it and remember its child group. The registry, the slot counters and the base number
 * counter belong to the server and are shared with the code that saves and sorts slots. That
 * remembered child group is what lets a relay be read again later from its own place, so it must
 * follow each load and save.
 */
#include "caster/slots/slotloader.h"

#include "foundation/admissionvalues.h"
#include "caster/server/theserver.h"

#include "accounts/customerdirectory.h"
#include "caster/server/castersettings.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "model/llh.h"
#include "model/mountpt.h"
#include "streams/processstreamview.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/registrationmailer.h"
#include "caster/sources/rinexrunner.h"
#include "caster/slots/slotfactory.h"
#include "caster/slots/slotsettings.h"
#include "caster/slots/pushinslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/slots/storedstreamslot.h"
#include "foundation/appsettings.h"
#include "foundation/listsetting.h"
#include "foundation/labels.h"
#include "foundation/validators.h"
#include "foundation/rtklibapi.h"

#include <cmath>

namespace {
// The relay values a reader takes as stored: a negative logging stage is 1 and
// the manual caster entry is folded to ASCII.
void normaliseRelayValues(QVariantMap *values)
{
    if ((*values)[QStringLiteral("loggingPt")].toInt() < 0)
        values->insert(QStringLiteral("loggingPt"), 1);
    values->insert(QStringLiteral("manCasterEntry"), asciiFold((*values)[QStringLiteral("manCasterEntry")].toString()));
}

// Reads just the keys that SlotSettings lists for the kind, so the map holds an entry for each of
// them, stored or default. Other stored keys are left out, which is why the serial port texts are
// fetched separately in loadSlotGroup. The prefix must end with a slash, as the key name is
// appended to it directly.
QVariantMap readGroupValues(AppSettings *s, int kind, const QString &prefix, int index)
{
    QVariantMap values;
    for (const SlotSettings::Key &k : SlotSettings::keys(kind, index)) {
        const QString key = QLatin1String(k.key);
        const QVariant v = s->value(prefix + key, k.value);
        // A text with commas typed in without quotes reads as a list.
        values.insert(key, k.value.type() == QVariant::String && v.type() == QVariant::StringList
                               ? QVariant(listSettingText(v)) : v);
    }
    return values;
}

// Reads the zero-filled text the files hold: "000000042" gives 42. Empty or unreadable text gives
// 0, which callers treat like a missing number because they accept only values from 1 on.
int storedBaseNumber(const QVariant &value)
{
    return value.toString().trimmed().toInt();
}
} // namespace

QString SlotLoader::slotSettingsGroup(StreamSlot *slot) const
{
    return m_server.slotKeeper().settingsGroupOf(slot);
}

void SlotLoader::loadSlotGroup(const QString &group, int kind, int *counter)
{
    AppSettings *s = AppSettings::instance();
    // The record type is registered before the group is read, since a UART group may hold a
    // CasterSettings value.
    if (kind == MountPtType::Serial)
        CasterSettings::registerType();
    // The names come back in numeric order, so slots are listed as they were saved, with "2" ahead
    // of "10".
    const QStringList groups = SlotSettingsGroups::numberedGroups(group);
    for (int i = 0; i < groups.size(); ++i) {
        const QString prefix = group + QLatin1Char('/') + groups.at(i) + QLatin1Char('/');
        QVariantMap values = readGroupValues(s, kind, prefix, i);

        // The base number first (a skipped group may have taken one all the
        // same), then whether the group makes a slot at all.
        int base = 0;
        bool makesSlot = true;
        // A continue inside this switch moves on to the next child group, while a break goes on to
        // the makesSlot test below.
        switch (kind) {
        case MountPtType::Relay:
            if (values.value(QStringLiteral("mountPtDetail")).toString().isEmpty())
                continue; // no slot, no number
            normaliseRelayValues(&values);
            base = storedBaseNumber(values.value(QStringLiteral("baseNum")));
            if (base < 1)
                base = m_server.counters().nextBaseNumber();
            break;
        case MountPtType::PushOut: {
            // A stored empty source number takes a new one; a missing one reads "0".
            if (values.value(QStringLiteral("sourceBaseNum")).toString().isEmpty())
                values.insert(QStringLiteral("sourceBaseNum"), SlotSettings::baseNumberText(m_server.counters().nextBaseNumber()));
            base = storedBaseNumber(values.value(QStringLiteral("targetBaseNum")));
            if (base < 1)
                base = m_server.counters().nextBaseNumber();
            // The numbers are settled before this test, so a group without a source mount point
            // can still use up one or two new numbers.
            makesSlot = !values.value(QStringLiteral("sourceMountPt")).toString().isEmpty();
            break;
        }
        case MountPtType::Serial: {
            // Read without a default on purpose: the values map already holds an empty
            // CasterSettings when the key is missing, so only this raw value shows whether a
            // record was really stored.
            const QVariant stored = s->value(prefix + QStringLiteral("serialSettings"));
            base = storedBaseNumber(values.value(QStringLiteral("baseNum")));
            if (base < 1)
                base = m_server.counters().nextBaseNumber();
            // Only a readable port record makes a slot, and only with its
            // port name and entry text. The program writes it as plain text
            // (the port path and the caster entry "mount point;identifier;
            // country;..."), as an operator may too; files of older versions
            // hold it as one value of the program's own type.
            if (s->contains(prefix + QStringLiteral("port")) || stored.userType() != qMetaTypeId<CasterSettings>()) {
                // These texts are not in the serial key list, so they are read straight from the
                // settings. A text that was split at its commas is joined again before trimming.
                auto text = [&](const char *key) {
                    const QVariant v = s->value(prefix + QLatin1String(key));
                    return listSettingText(v).trimmed();
                };
                CasterSettings cs;
                cs.text1 = text("port");
                cs.text2 = text("casterEntry");
                cs.flag1 = switchValue(values.value(QStringLiteral("parsing"))).value_or(false);
                cs.flag2 = switchValue(values.value(QStringLiteral("logging"))).value_or(false);
                // Any stored stage other than 0 becomes 1 in the record.
                cs.number = values.value(QStringLiteral("loggingPt")).toInt() != 0 ? 1 : 0;
                cs.flag3 = false;
                cs.text3 = text("setUpFile");
                cs.text4 = text("tearDownFile");
                makesSlot = !cs.text1.isEmpty() && !cs.text2.isEmpty();
                // The record built from plain texts takes the place of the "serialSettings" value,
                // so slot creation finds a CasterSettings there whichever way the file stored it.
                if (makesSlot)
                    values.insert(QStringLiteral("serialSettings"), QVariant::fromValue(cs));
            } else {
                // Here the values map already carries the stored record, so it only needs
                // checking. The port name must hold more than blanks, and the entry text must not
                // be empty.
                const CasterSettings cs = stored.value<CasterSettings>();
                makesSlot = !cs.text1.trimmed().isEmpty() && !cs.text2.isEmpty();
            }
            break;
        }
        default:
            base = storedBaseNumber(values.value(QStringLiteral("baseNum")));
            if (base < 1)
                base = m_server.counters().nextBaseNumber();
            break;
        }
        if (!makesSlot)
            continue;

        // Without a factory the values are kept in a StoredStreamSlot. A factory may also answer
        // null, and then the group is passed over without using up an index.
        StreamSlot *slot = m_server.slotFactory() ? m_server.slotFactory()->createSlot(kind, *counter, base, values)
                                         : new StoredStreamSlot(kind, values);
        if (!slot)
            continue;
        // The index counts slots made, not groups read. With the counter at 0 and groups "0", "1"
        // and "2" where "1" makes no slot, the slots get indexes 0 and 1, but the second one
        // remembers group "2".
        slot->setSlotIndex(*counter);
        MountPt *mp = slot->slotMountPt();
        ++*counter;
        // A pushed-out slot's base number was read from "targetBaseNum", so it goes to the target
        // mount point, if there is one, and not to the slot's own.
        if (kind == MountPtType::PushOut) {
            if (MountPt *target = slot->targetMountPt())
                target->setBaseNumber(base);
        } else {
            mp->setBaseNumber(base);
        }
        if (kind == MountPtType::Relay) {
            mp->setHidden(switchValue(values.value(QStringLiteral("hidden"))).value_or(false));
            // A useSSL that does not read is never taken as plain: the
            // slot refuses to connect (it says so) rather than send its
            // credentials in clear.
            mp->setSecure(switchValue(values.value(QStringLiteral("useSSL"))).value_or(true));
            mp->setRev2(switchValue(values.value(QStringLiteral("useRev2"))).value_or(false));
            const bool manual = switchValue(values.value(QStringLiteral("useManCasterEntry"))).value_or(false);
            const QString entry = values.value(QStringLiteral("manCasterEntry")).toString();
            // The switch is passed on even when the entry text is empty, but an empty text never
            // replaces the mount point's line.
            mp->setAutoFill(manual);
            if (manual && !entry.isEmpty())
                mp->setStrLine(entry, true);
            mp->setVName(values.value(QStringLiteral("vanityName")).toString());
            // The stored coordinates are a fallback, used only when the mount point reports no
            // position by this step. The test therefore stays after the manual entry has been
            // applied.
            if (!mp->hasPosition(true))
                mp->setPosition(true, values.value(QStringLiteral("latitude")).toDouble(),
                                values.value(QStringLiteral("longitude")).toDouble(),
                                values.value(QStringLiteral("height")).toDouble(), 0.0);
            if (m_server.casterTable())
                m_server.casterTable()->fillEntryFromTemplate(mp);
        }
        // The key lists of these two kinds have no "CAnum", so there would be no stored account
        // name to apply.
        if (kind != MountPtType::Near && kind != MountPtType::PushOut)
            mp->setAccountName(values.value(QStringLiteral("CAnum")).toString());
        // The server becomes the Qt parent before the slot is listed, so the slot's object is
        // deleted with the server at the latest.
        slot->slotObject()->setParent(&m_server);
        m_server.slotKeeper().slotRegistry()->append(slot);
        // The child group's own name is stored rather than the loop position, because the two
        // differ as soon as the numbering in the file has a gap.
        m_server.slotKeeper().setSettingsGroup(slot, groups.at(i));
    }
}

void SlotLoader::loadRelaySettings()
{
    loadSlotGroup(QStringLiteral("Relay"), MountPtType::Relay, m_server.counters().slotCounter(MountPtType::Relay));
}

void SlotLoader::loadPushOutSettings()
{
    loadSlotGroup(QStringLiteral("Pushed-Out"), MountPtType::PushOut, m_server.counters().slotCounter(MountPtType::PushOut));
}

void SlotLoader::loadSerialCasterSettings()
{
    loadSlotGroup(QStringLiteral("UART"), MountPtType::Serial, m_server.counters().slotCounter(MountPtType::Serial));
}

// Walks a copy of the relay list, because re-reading one slot may remove others. Each pointer is
// looked up in the live list before it is used, so a slot that has gone is never touched. A slot
// without a child group is passed over and does not change the result.
bool SlotLoader::reloadRelaySettings(bool startConnections)
{
    const QVector<StreamSlot *> relays = m_server.slotKeeper().slotRegistry()->list(StreamSlotRegistry::Relay);
    for (StreamSlot *slot : relays) {
        if (!m_server.slotKeeper().slotRegistry()->list(StreamSlotRegistry::Relay).contains(slot))
            continue; // left while an earlier one was re-read
        reloadRelaySlot(slot, startConnections);
    }
    return true;
}

bool SlotLoader::reloadRelaySlot(StreamSlot *slot, bool startConnection)
{
    // Each slot re-reads the group it came from; one added since the last
    // save has none yet and keeps what it has.
    const QString group = m_server.slotKeeper().settingsGroupOf(slot);
    if (group.isEmpty())
        return false;
    const QString prefix = QStringLiteral("Relay/") + group + QLatin1Char('/');
    // The group number is passed as the index, though the relay key list does not depend on it.
    QVariantMap values = readGroupValues(AppSettings::instance(), MountPtType::Relay, prefix, group.toInt());
    // The same folding as at load time, so a re-read slot sees values in the form the loader gave
    // it.
    normaliseRelayValues(&values);
    slot->readStoredSettings(values);
    if (startConnection)
        slot->retryConnectLogic();
    MountPt *mp = slot->slotMountPt();
    mp->setHidden(switchValue(values.value(QStringLiteral("hidden"))).value_or(false));
    // Only a real stored number replaces the one the loader gave.
    const int base = storedBaseNumber(values.value(QStringLiteral("baseNum")));
    if (base >= 1)
        mp->setBaseNumber(base);
    mp->setSecure(switchValue(values.value(QStringLiteral("useSSL"))).value_or(true)); // a doubt is never plain
    mp->setRev2(switchValue(values.value(QStringLiteral("useRev2"))).value_or(false));
    mp->setAutoFill(switchValue(values.value(QStringLiteral("useManCasterEntry"))).value_or(false));
    m_server.scheduler().manageDeadClients();
    return true;
}

// ---------------------------------------------------------------------------
// Removing slots

bool SlotLoader::removeNearStream(int index)
{
    // The lookup may give null, which ends the call before anything is changed or saved.
    StreamSlot *slot = m_server.slotKeeper().slotRegistry()->at(StreamSlotRegistry::Near, index);
    if (!slot)
        return false;
    // The name is copied while the slot still exists. The source table and the rovers are dealt
    // with before removeSlot, since both steps need the mount point or its name. Saving comes last
    // so that the rewritten group no longer lists the slot.
    const QString name = slot->slotMountPt()->name();
    if (m_server.casterTable())
        m_server.casterTable()->removeMountPt2(slot->slotMountPt());
    // The pool's rovers go with it.
    m_server.clients().removeNearClients(name);
    m_server.slotKeeper().removeSlot(slot);
    m_server.slotGroups().saveNearSettings();
    return true;
}

bool SlotLoader::removeRawTcpServer(int index)
{
    StreamSlot *slot = m_server.slotKeeper().slotRegistry()->at(StreamSlotRegistry::RawTcp, index);
    if (!slot) {
        m_server.log(QStringLiteral("Bad index in TheServer::removeRawTcpServer()"), 4);
        return false;
    }
    // The source is closed while the slot is still listed, then the slot is removed, and only then
    // are the remaining ones saved and renumbered from 0.
    slot->closeSource();
    m_server.slotKeeper().removeSlot(slot);
    m_server.slotGroups().saveRawTcpSettings();
    return true;
}

bool SlotLoader::removeRelaySlot(int index)
{
    return m_server.slotKeeper().removeSlot(m_server.slotKeeper().slotRegistry()->at(StreamSlotRegistry::Relay, index));
}

bool SlotLoader::removeSerialSlot(int index)
{
    // A failed removal returns before the save, so the stored UART group stays as it is.
    if (!m_server.slotKeeper().removeSlot(m_server.slotKeeper().slotRegistry()->at(StreamSlotRegistry::Serial, index)))
        return false;
    m_server.slotGroups().saveSerialCasterSettings();
    return true;
}

bool SlotLoader::removePushOutSlot(StreamSlot *slot)
{
    // The pointer is only compared with the listed ones and not followed, so a caller may pass one
    // that is no longer listed and get false.
    if (!slot || !m_server.slotKeeper().slotRegistry()->list(StreamSlotRegistry::PushOut).contains(slot))
        return false;
    m_server.slotKeeper().removeSlot(slot);
    m_server.slotGroups().savePushOutSettings();
    return true;
}

void SlotLoader::removeAllPushOutSlots()
{
    StreamSlotRegistry *reg = m_server.slotKeeper().slotRegistry();
    // Runs from the last index down, because removing a slot shifts those behind it. With three
    // slots it removes 2, 1, 0, while counting upwards would skip one. The group is written once
    // at the end instead of after each removal.
    for (int i = reg->count(StreamSlotRegistry::PushOut) - 1; i >= 0; --i)
        m_server.slotKeeper().removeSlot(reg->at(StreamSlotRegistry::PushOut, i));
    m_server.slotGroups().savePushOutSettings();
}

void SlotLoader::establishSerialSlots(bool start)
{
    loadSerialCasterSettings();
    if (!start)
        return;
    // The list is taken after loading, so it holds the new slots along with serial slots that were
    // listed before. Ports are opened only once the whole group has been read.
    const QVector<StreamSlot *> serial = m_server.slotKeeper().slotRegistry()->list(StreamSlotRegistry::Serial);
    for (StreamSlot *slot : serial)
        slot->openSource();
}

bool SlotLoader::addNearStream(StreamSlot *slot)
{
    if (!slot || slot->slotKind() != MountPtType::Near)
        return false;
    slot->slotObject()->setParent(&m_server);
    // Only a slot the registry accepted leads to a save, so a refused one does not cause the group
    // to be rewritten.
    if (!m_server.slotKeeper().slotRegistry()->append(slot))
        return false;
    m_server.slotGroups().saveNearSettings();
    return true;
}
