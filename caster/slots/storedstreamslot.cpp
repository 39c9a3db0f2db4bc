/*
 * Keeps a configured slot as plain data: a value map of its settings and the mount point records
 * the server looks slots up by, with no connection behind them. The constructor copies the values
 * the kind needs from the map into the records. settingsValues later builds the kind's key list
 * again, taking some values from the records and the others from the map, so a value held in both
 * is saved from the one that the kind's branch reads. Base numbers are not set here; the loader
 * must put them on the record before a save.
 */
#include "caster/slots/storedstreamslot.h"

#include "foundation/admissionvalues.h"
#include "caster/server/castersettings.h"
#include "caster/slots/slotsettings.h"

namespace {
using Values = QList<QPair<QString, QVariant>>;

// Writing order shared by the raw TCP, relay and serial branches of settingsValues. The PUSH-Out
// branch spells out its own order, with zide_ForceEmptyMT1230 after zide_Trans, so a change here
// does not reach it.
const char *const kZideOrder[] = {"zide_FilterActive", "zide_Filter",     "zide_ForceEmptyMT1230", "zide_AddActive",
                                  "zide_Add",          "zide_TransActive", "zide_Trans"};
} // namespace

// The whole map stays in m_values, so a key without a record field is still there to be saved. A
// kind without a case below gets only its type, hidden flag and account name.
StoredStreamSlot::StoredStreamSlot(int kind, const QVariantMap &values, QObject *parent)
    : QObject(parent), m_kind(kind), m_values(values)
{
    m_own.setType(kind);
    m_own.setHidden(switchValue(values.value(QStringLiteral("hidden"))).value_or(false));
    m_own.setAccountName(values.value(QStringLiteral("CAnum")).toString());
    switch (kind) {
    case MountPtType::Near:
    case MountPtType::RawTcp:
        m_own.setName(values.value(QStringLiteral("name")).toString());
        m_own.setPort(quint16(values.value(QStringLiteral("port")).toInt()));
        break;
    case MountPtType::Relay:
        m_own.setName(SlotSettings::relayMountName(values.value(QStringLiteral("mountPtDetail")).toString()));
        m_own.setVName(values.value(QStringLiteral("vanityName")).toString());
        break;
    // Two records are filled: m_own names the local source stream and m_target describes the
    // remote end. The registry's byName compares the target for this kind, so the target name must
    // be set.
    case MountPtType::PushOut:
        m_own.setName(values.value(QStringLiteral("sourceMountPt")).toString());
        m_target.setType(kind);
        m_target.setName(values.value(QStringLiteral("targetMountPt")).toString());
        m_target.setIpAddress(values.value(QStringLiteral("host")).toString());
        m_target.setPort(quint16(values.value(QStringLiteral("port")).toInt()));
        m_target.setUserName(values.value(QStringLiteral("user")).toString());
        // A useSSL text that is neither true nor false gives false here. The save writes useSSL
        // from the map instead, so such a text comes back as it was written.
        m_target.setSecure(switchValue(values.value(QStringLiteral("useSSL"))).value_or(false));
        m_target.setRev2(switchValue(values.value(QStringLiteral("useRev2"))).value_or(false));
        break;
    case MountPtType::Serial: {
        const CasterSettings cs = values.value(QStringLiteral("serialSettings")).value<CasterSettings>();
        m_own.setSerialPortName(cs.text1.trimmed());
        // The items are read with at(), which needs the index to exist: item 0 here, items 7, 8
        // and 11 in settingsValues. serialEntryItems must therefore give at least twelve items,
        // for an empty text2 too.
        const QStringList items = SlotSettings::serialEntryItems(cs.text2);
        m_own.setName(items.at(0));
        // The alias is what the registry's byName compares for serial slots, so it has to follow
        // the name.
        m_own.setAlias(items.at(0));
        m_own.setVName(values.value(QStringLiteral("vanityName")).toString());
        break;
    }
    default:
        break;
    }
}

void StoredStreamSlot::readStoredSettings(const QVariantMap &values)
{
    // Merges instead of replacing: a key missing from the new values keeps its old one.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_values.insert(it.key(), it.value());
}

int StoredStreamSlot::connectionState() const
{
    // Idle is the only state such a slot can report, as nothing here ever connects; -1 tells
    // callers that the kind has no connection state.
    return m_kind == MountPtType::Relay || m_kind == MountPtType::PushOut ? int(Idle) : -1;
}

bool StoredStreamSlot::isZideActive() const
{
    // One switch that reads as on is enough. The filter, add and translation texts do not count by
    // themselves, and a missing or unreadable switch counts as off.
    return switchValue(m_values.value(QStringLiteral("zide_FilterActive"))).value_or(false)
        || switchValue(m_values.value(QStringLiteral("zide_AddActive"))).value_or(false)
        || switchValue(m_values.value(QStringLiteral("zide_TransActive"))).value_or(false);
}

// Returns a list of pairs, not a map, because the order of the keys is the writing order. A kind
// without a case gives an empty list.
QList<QPair<QString, QVariant>> StoredStreamSlot::settingsValues() const
{
    Values out;
    // A key missing from the map is still listed, with an invalid QVariant as its value.
    auto put = [&](const char *key) {
        const QString k = QLatin1String(key);
        out.append({k, m_values.value(k)});
    };
    auto putZide = [&]() {
        for (const char *key : kZideOrder)
            put(key);
    };
    // Read from the record and not from the map, since the loader sets the number on the record
    // after construction.
    const QString base = m_own.baseNumberText();
    switch (m_kind) {
    case MountPtType::Near: {
        out.append({QStringLiteral("name"), m_own.name()});
        // The spelling "hystersis" is the stored key, and the slot factory reads it in the same
        // form; respelling it in one place would lose the value.
        for (const char *key : {"regionStr", "poolType", "maxBaseLine", "hystersis", "maxSpan", "useRegion",
                                "regionPtLat", "regionPtLon", "regionPtRadius", "useParse", "contentTypes",
                                "sendECEFmsg"})
            put(key);
        out.append({QStringLiteral("hidden"), m_own.isHidden()});
        put("verboseRpts");
        out.append({QStringLiteral("baseNum"), base});
        for (const char *key : {"minGPS", "minGLO", "minGAL", "minCompass"})
            put(key);
        // The switch is never stored on with an empty list.
        const QString list = m_values.value(QStringLiteral("stationList")).toString();
        out.append({QStringLiteral("useStationList"),
                    !list.isEmpty() && switchValue(m_values.value(QStringLiteral("useStationList"))).value_or(false)});
        out.append({QStringLiteral("stationList"), list});
        break;
    }
    case MountPtType::RawTcp:
        out.append({QStringLiteral("name"), m_own.name()});
        out.append({QStringLiteral("port"), m_own.port()});
        for (const char *key : {"singleIP", "remoteHost", "parsing", "logging", "loggingPt", "zide_SendDuringUDecode"})
            put(key);
        out.append({QStringLiteral("hidden"), m_own.isHidden()});
        put("started");
        out.append({QStringLiteral("baseNum"), base});
        out.append({QStringLiteral("CAnum"), m_own.accountName()});
        putZide();
        put("caster");
        break;
    case MountPtType::Relay: {
        for (const char *key : {"mountPtDetail", "parsing", "logging", "loggingPt", "extraTime"})
            put(key);
        out.append({QStringLiteral("hidden"), m_own.isHidden()});
        out.append({QStringLiteral("useSSL"), m_own.isSecure()});
        out.append({QStringLiteral("useRev2"), m_own.isRev2()});
        put("sendNMEA");
        out.append({QStringLiteral("vanityName"), m_own.vName()});
        for (const char *key : {"latitude", "longitude", "height", "NMEArate", "description"})
            put(key);
        out.append({QStringLiteral("baseNum"), base});
        out.append({QStringLiteral("CAnum"), m_own.accountName()});
        const QString entry = m_values.value(QStringLiteral("manCasterEntry")).toString();
        // This must come before the flag is read below, so that manual entry is never saved as on
        // with an empty text.
        if (entry.isEmpty())
            m_own.setAutoFill(false);
        out.append({QStringLiteral("useManCasterEntry"), m_own.isAutoFill()});
        out.append({QStringLiteral("manCasterEntry"), entry});
        putZide();
        put("zide_SendDuringUDecode");
        break;
    }
    case MountPtType::PushOut:
        put("sourceMountPt");
        put("sourceBaseNum");
        out.append({QStringLiteral("targetMountPt"), m_target.displayName(false)});
        out.append({QStringLiteral("targetBaseNum"), m_target.baseNumberText()});
        // The password is replayed to the remote caster, so it stays readable.
        for (const char *key : {"host", "port", "user", "password", "parsing", "logging", "useRev2", "useSSL", "skipOk",
                                "loggingPt", "zide_SendDuringUDecode", "zide_FilterActive", "zide_Filter",
                                "zide_AddActive", "zide_Add", "zide_TransActive", "zide_Trans", "zide_ForceEmptyMT1230",
                                "filterRTCM2", "filterLFCR", "testMsgsOnly", "stripRTCM2Msgs", "padRTCM2Msgs",
                                "udpActive", "isDSRCtype", "udpList"})
            put(key);
        break;
    case MountPtType::Serial: {
        // Works on a copy: the port name comes from the record and the switches from their own
        // keys, so the serial record written out agrees with the single keys that follow it.
        CasterSettings cs = m_values.value(QStringLiteral("serialSettings")).value<CasterSettings>();
        cs.text1 = m_own.serialPortName().trimmed();
        cs.flag1 = switchValue(m_values.value(QStringLiteral("parsing"))).value_or(false);
        cs.flag2 = switchValue(m_values.value(QStringLiteral("logging"))).value_or(false);
        // Reduced to 0 or 1 in the serial record: a loggingPt of 3 gives 1 here, while the
        // separate loggingPt key below still writes 3.
        cs.number = m_values.value(QStringLiteral("loggingPt")).toInt() != 0 ? 1 : 0;
        cs.flag3 = false;
        out.append(SlotSettings::serialRecordValues(cs));
        putZide();
        put("parsing");
        out.append({QStringLiteral("hidden"), m_own.isHidden()});
        put("logging");
        put("loggingPt");
        out.append({QStringLiteral("vanityName"), m_own.vName()});
        put("zide_SendDuringUDecode");
        out.append({QStringLiteral("baseNum"), base});
        out.append({QStringLiteral("CAnum"), m_own.accountName()});
        const QStringList items = SlotSettings::serialEntryItems(cs.text2);
        out.append({QStringLiteral("sendNMEA"), items.at(11)});
        // The rate and, below, the height are written as fixed texts for this kind, whatever the
        // map holds.
        out.append({QStringLiteral("NMEArate"), QStringLiteral("0")});
        out.append({QStringLiteral("latitude"), items.at(7)});
        out.append({QStringLiteral("longitude"), items.at(8)});
        out.append({QStringLiteral("height"), QStringLiteral("0.0")});
        break;
    }
    default:
        break;
    }
    return out;
}
