/*
 * Describes how the configured slots are laid out in the settings file and converts the few texts
 * found there. The key lists drive loading: the loader asks for a kind's list, reads each key with
 * the default given here, and uses the type of that default to tell text values from others. The
 * functions keep no state, so they can be called in any order. What one side writes with these
 * helpers, such as a padded base number or the serial port texts, the loader must be able to read
 * back.
 */
#include "caster/slots/slotsettings.h"

#include "caster/server/castersettings.h"
#include "model/mountpt.h"

#include <QStringList>

namespace SlotSettings {

namespace {
// The ZIDE keys of a stream's processor, as every stored kind but NEAR has them.
void appendZide(QVector<Key> *keys, bool withSendDuring)
{
    if (withSendDuring)
        keys->append({"zide_SendDuringUDecode", true});
    keys->append({"zide_FilterActive", false});
    keys->append({"zide_Filter", QString()});
    keys->append({"zide_ForceEmptyMT1230", false});
    keys->append({"zide_AddActive", false});
    keys->append({"zide_Add", QString()});
    keys->append({"zide_TransActive", false});
    keys->append({"zide_Trans", QString()});
}
} // namespace

// These names must match the ones the load and save methods pass as literals, or a slot would be
// looked for in a different group from the one it was saved in.
QString groupOf(int kind)
{
    switch (kind) {
    case MountPtType::Near:
        return QStringLiteral("Nearest");
    case MountPtType::RawTcp:
        return QStringLiteral("RawTcp");
    case MountPtType::Relay:
        return QStringLiteral("Relay");
    case MountPtType::PushOut:
        return QStringLiteral("Pushed-Out");
    case MountPtType::Serial:
        return QStringLiteral("UART");
    default:
        return QString();
    }
}

// The type of a default matters as much as its value: a QString default marks a key as text, and
// the loader then joins a value that was split at its commas. A base number default of 0 is below
// 1 and so makes the loader draw a new one. An unknown kind gives an empty list.
QVector<Key> keys(int kind, int index)
{
    QVector<Key> k;
    switch (kind) {
    case MountPtType::Near:
        // For index 2 the default name is "NEARmntPt2".
        k = {{"name", QStringLiteral("NEARmntPt%1").arg(index)},
             {"active", false},
             {"poolType", 0},
             {"useRegion", false},
             {"regionPtLat", 0.0},
             {"regionPtLon", 0.0},
             {"regionPtRadius", 100000.0},
             {"maxBaseLine", 60000.0},
             {"hystersis", 2000.0},
             {"contentTypes", 81},
             {"useParse", true},
             {"maxSpan", 999000.0},
             {"regionStr", QString()},
             {"sendECEFmsg", true},
             {"hidden", false},
             {"verboseRpts", false},
             {"baseNum", 0},
             {"minGPS", 6},
             {"minGLO", 3},
             {"minGAL", 3},
             {"minCompass", 3},
             {"useStationList", false},
             {"stationList", QString()}};
        break;
    case MountPtType::RawTcp:
        k = {{"name", QStringLiteral("RAWtcp")},
             {"port", 3000},
             {"singleIP", false},
             {"remoteHost", QString()},
             {"parsing", true},
             {"logging", false},
             {"loggingPt", 1},
             {"hidden", false},
             {"started", false},
             {"baseNum", 0},
             {"CAnum", QString()},
             {"caster", QString()}};
        appendZide(&k, true);
        break;
    case MountPtType::Relay:
        k = {{"mountPtDetail", QString()},
             {"baseNum", 0},
             {"CAnum", QString()},
             {"extraTime", 0},
             {"parsing", true},
             {"logging", false},
             {"loggingPt", 1},
             {"hidden", false},
             {"useSSL", false},
             {"useRev2", false},
             {"useManCasterEntry", false},
             {"manCasterEntry", QString()},
             {"vanityName", QString()},
             {"sendNMEA", false},
             {"latitude", 0.0},
             {"longitude", 0.0},
             {"height", 0.0},
             {"NMEArate", 0},
             {"description", QString()}};
        appendZide(&k, true);
        break;
    case MountPtType::PushOut:
        // "sourceBaseNum" defaults to the text "0" rather than to an empty one, because the loader
        // draws a new number only when the stored text is empty.
        k = {{"sourceMountPt", QString()},
             {"sourceBaseNum", QStringLiteral("0")},
             {"targetMountPt", QString()},
             {"targetBaseNum", 0},
             {"host", QString()},
             {"port", 0},
             {"user", QString()},
             {"password", QString()},
             {"useRev2", false},
             {"useSSL", false},
             {"skipOk", false},
             {"parsing", false},
             {"zide_SendDuringUDecode", true},
             {"logging", false},
             {"loggingPt", 1},
             {"hidden", false}};
        appendZide(&k, false);
        k.append({"isDSRCtype", false});
        k.append({"udpActive", false});
        k.append({"filterRTCM2", false});
        k.append({"filterLFCR", false});
        k.append({"testMsgsOnly", false});
        k.append({"stripRTCM2Msgs", false});
        k.append({"padRTCM2Msgs", false});
        k.append({"udpList", QString()});
        break;
    case MountPtType::Serial:
        // The default is an empty record, so a missing value looks like a record without port or
        // entry. The loader therefore checks the raw setting as well.
        k = {{"serialSettings", QVariant::fromValue(CasterSettings())},
             {"baseNum", 0},
             {"CAnum", QString()},
             {"parsing", true},
             {"zide_SendDuringUDecode", true},
             {"logging", false},
             {"loggingPt", 0},
             {"hidden", false},
             {"latitude", 0.0},
             {"longitude", 0.0},
             {"height", 0.0},
             {"vanityName", QString()}};
        appendZide(&k, false);
        break;
    default:
        break;
    }
    return k;
}

// Both searches start from the end, so an "@" or "/" inside the password does no harm. In
// "user:[p/w]@host:2101/ABC" the "@" is at 10 and the last "/" at 20, which gives "ABC". Without
// "/ABC" the last "/" is at 7, ahead of the "@", and the result is empty. A text with no "@" still
// gives what follows its last "/".
QString relayMountName(const QString &detail)
{
    const int at = detail.lastIndexOf(QLatin1Char('@'));
    const int slash = detail.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash < at)
        return QString();
    return detail.mid(slash + 1).trimmed();
}

QStringList serialEntryItems(const QString &details)
{
    QStringList items = details.split(QLatin1Char(';'));
    for (QString &s : items)
        s = s.trimmed();
    // Callers can read items 0 to 12 without checking the size. "ABC; Town ;DEU" gives three
    // trimmed items and ten empty ones. A text with more than 13 items keeps the extra ones, as
    // nothing is cut off.
    while (items.size() < 13)
        items.append(QString());
    return items;
}

// The four key names must stay the same as those loadSlotGroup reads back. The record's switches
// are not among them, as the loader takes those from the "parsing", "logging" and "loggingPt"
// keys.
QList<QPair<QString, QVariant>> serialRecordValues(const CasterSettings &record)
{
    return {{QStringLiteral("port"), record.text1.trimmed()},
            {QStringLiteral("casterEntry"), record.text2},
            {QStringLiteral("setUpFile"), record.text3},
            {QStringLiteral("tearDownFile"), record.text4}};
}

// The number 42 becomes "000000042". Nine is a minimum width, so a longer number is written in
// full, and reading the text as a decimal number gives the same value back.
QString baseNumberText(int number)
{
    return QStringLiteral("%1").arg(number, 9, 10, QLatin1Char('0'));
}

} // namespace SlotSettings
