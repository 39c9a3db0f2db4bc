/*
 * Applies a stream's filter, added-stream and translation settings to its decoder and to the
 * message lists of the chunk in hand. The settings are text lines such as "ECEF, Active:Y, X:1.5";
 * setupMsgTrans parses them into decoder switches and the station record, and may change the
 * filter list on the way. For each chunk, markFilteredMessages and insertGeneratedMessages then
 * set flags beside the message types and insert generated frames after a station position message.
 * A timer started by startTranslations repeats the load. Changes to the settings also schedule a
 * new count of the stream's message set through the shared StreamState.
 */
#include "streams/streamzide.h"
#include "foundation/texthelpers.h"

#include "streams/processstream.h"
#include "streams/streamstate.h"
#include "streams/streamcastertable.h"
#include "model/mountpt.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "streams/ggadisplaysink.h"
#include "streams/pushinsourceview.h"
#include "streams/relaysourceview.h"
#include "streams/rtcmviewersink.h"
#include "streams/streamanalyser.h"
#include "streams/streamserver.h"
#include "streams/streamsharedstate.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Stands for a station text that is to be blanked. It has to differ from an empty setting, which
// leaves the field as it is.
const QString kBlankMark = QStringLiteral("SETasBLANK_LINE$#@!");

// A decimal number of a translation setting: empty, malformed, infinite or
// not-a-number text reads as 0.
double settingReal(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// Reads a whole number, and falls back to the decimal reader for text such as "12.7", which gives
// 12, or "1e3", which gives 1000. Text that neither reader takes gives 0.
qint64 settingInteger(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (ok)
        return v;
    const double d = settingReal(text);
    // Converting a double outside the range of qint64 is undefined, so the value is limited first:
    // "1e30" becomes 9000000000000000.
    return d > 9.0e15 ? qint64(9.0e15) : d < -9.0e15 ? qint64(-9.0e15) : qint64(d);
}

// Whole seconds of a setting as milliseconds, within what an int holds.
int settingSecondsMs(const QString &text)
{
    // The upper limit gives 2000000 * 1000 = 2000000000, still below the int maximum of
    // 2147483647. Negative settings become 0.
    const qint64 s = std::clamp<qint64>(settingInteger(text), 0, 2000000);
    return int(s * 1000);
}

// A station text: at most 63 Latin-1 bytes (others become "?"), terminated.
void setStationText(char *field, const QString &value)
{
    // No setting means no override: the text already in the station record stays.
    if (value.isEmpty())
        return;
    // The blank mark leaves this array empty, so the field ends up all zero. Any other value is
    // Base64 text, cut one byte short of the field to leave room for the terminator.
    QByteArray bytes;
    if (value != kBlankMark)
        bytes = fromBase64Text(value).toLatin1().left(MAXANT - 1);
    // Clearing the whole field first supplies the terminator and removes the tail of a longer
    // earlier text.
    std::memset(field, 0, MAXANT);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

} // namespace

// Only connects the timer; it starts running in startTranslations. The stream is the context
// object of the connection, so the slot is dropped if the stream is destroyed.
StreamZide::StreamZide(ProcessStream &stream, StreamState &state)
    : m_ps(stream)
    , m_state(state)
{
    QObject::connect(&m_stationTimer, &QTimer::timeout, &m_ps, [this]() { updateTransStaData(); });
}

void StreamZide::startTranslations()
{
    // The flag is not reset in this class, so this start happens once per object. Later changes
    // reach the decoder through setZideTransActive, reloadTranslationsFor or the timer.
    if (isTranslating() && !m_stationTimerStarted) {
        // Loading before the flag is set matters: loadEcef resets stationLocated only while the
        // timer has not been started.
        setupMsgTrans(true);
        m_stationTimerStarted = true;
        m_stationTimer.start(30000);
    }
}

void StreamZide::reloadTranslationsFor(const sta_t *decoded)
{
    // Acts only if the last load found neither an antenna nor a receiver descriptor and the
    // decoded station now has at least one of them.
    if (m_transLoadedEmpty && isTranslating() && decoded && (decoded->antdes[0] || decoded->rectype[0])) {
        // Cleared before the load, because setupMsgTrans sets the flag anew from what the decoder
        // holds by then.
        m_transLoadedEmpty = false;
        setupMsgTrans(true);
    }
}

// Keeps a copy of the switch here because insertGeneratedMessages tests it before inserting the
// MT1230, while the decoder gets both its force and its create switch.
void StreamZide::setForceEmptyMT1230(bool on)
{
    m_forceEmptyMT1230 = on;
    m_state.rtcm3.setForceEmptyMT1230(on);
    m_state.rtcm3.setCreate1230(on);
}

QStringList StreamZide::getTransSettingsShown(bool skipInactive, bool highlight) const
{
    QStringList shown;
    for (QString s : m_zideTransList) {
        if (skipInactive && s.contains(QLatin1String("Active:N")))
            continue;
        // Escaping has to come before the colour tags are put in, or the tags themselves would be
        // shown as text. The loop works on copies, so the stored settings stay plain.
        s = s.toHtmlEscaped();
        if (highlight) {
            s.replace(QLatin1String("Active:Y"), QLatin1String("<font color=green><b>Active:Yes</b></font>"));
            s.replace(QLatin1String("Active:N"), QLatin1String("<font color=red><b>Active:No </b></font>"));
        }
        shown << s;
    }
    shown.sort(Qt::CaseSensitive);
    return shown;
}

// Differs from isPassedByFilter for types that the station translation generates itself. With 1008
// in both the filter and the keep list and the filter on, this returns true and isPassedByFilter
// returns false.
bool StreamZide::isPassedOrKept(int type) const
{
    if (!m_zideFilterActive || !m_zideFilterList.contains(type))
        return true;
    return m_msgSetKeep.contains(type);
}

void StreamZide::refreshZideMainDialog()
{
    // The guarded pointer becomes null when the dialog is destroyed. The slot is called by name,
    // so this class needs no dialog type, and it has finished when the call returns.
    if (m_zideDialog)
        QMetaObject::invokeMethod(m_zideDialog, "updateDisplay", Qt::DirectConnection);
}

QString StreamZide::getStationMsgTypesText() const
{
    if (m_stationMsgTypes.isEmpty())
        return QStringLiteral("None");
    QString text;
    for (int t : m_stationMsgTypes)
        text += QStringLiteral("MT%1,").arg(t);
    // Removes the comma after the last type, giving for example "MT1005,MT1033". The empty list
    // was answered above.
    text.chop(1);
    return text;
}

QByteArray StreamZide::getStationMsgBytes() const
{
    // Joins the frames in the order in which their types first arrived, since a newer frame
    // replaces the old one in place.
    QByteArray all;
    for (const QByteArray &f : m_stationMsgFrames)
        all += f;
    return all;
}

QString StreamZide::getZideFilterText() const
{
    return msgTypeListText(m_zideFilterList, false, false);
}

bool StreamZide::isFiltering() const
{
    return m_zideFilterActive && !m_zideFilterList.isEmpty();
}

bool StreamZide::isPassedByFilter(int type) const
{
    return !m_zideFilterActive || m_zideFilterList.isEmpty() || !m_zideFilterList.contains(type);
}

void StreamZide::setZideFilterActive(bool on)
{
    m_zideFilterActive = on;
    // Without parsing there is no message set to recompute, so only the switch is kept.
    if (!m_state.parsing)
        return;
    // The log line is asked for only when the server has been up for more than 30 seconds; without
    // a server the recompute is scheduled silently.
    scheduleMsgSetRecompute(m_state.server && m_state.server->serverUptimeMs() > 30000);
    // Drops the cached report text, which was built with the old filter state.
    m_state.toolTipText.clear();
}

void StreamZide::setZideFilterList(const QList<int> &list)
{
    m_zideFilterList = list;
    if (m_state.parsing)
        scheduleMsgSetRecompute(m_state.server && m_state.server->serverUptimeMs() > 30000);
}

void StreamZide::setZideFilterText(const QString &text)
{
    setZideFilterList(parseIntList(text));
}

void StreamZide::setZideAddActive(bool on)
{
    // While the server is quitting the call is ignored entirely, and the switch keeps its old
    // value.
    if (m_state.server && m_state.server->isQuitting())
        return;
    m_zideAddActive = on;
    if (!m_state.parsing)
        return;
    scheduleMsgSetRecompute(m_state.server && m_state.server->serverUptimeMs() > 30000);
    if (m_state.server) {
        if (m_state.verbose)
            m_state.server->listZideAddEntries();
        m_state.server->updateZideAddDetails();
    }
    m_state.toolTipText.clear();
}

void StreamZide::setZideAddList(const QStringList &list)
{
    m_zideAddList = list;
    if (!m_state.parsing)
        return;
    scheduleMsgSetRecompute(m_state.server && m_state.server->serverUptimeMs() > 30000);
    if (m_state.server) {
        if (m_state.verbose)
            m_state.server->listZideAddEntries();
        m_state.server->updateZideAddDetails();
    }
}

void StreamZide::setZideTransActive(bool on)
{
    // The switch is set before setupMsgTrans runs, whose trace asks isTransOn for the state. The
    // setting list should be in place by now too, since the load reads it.
    m_zideTransActive = on;
    // Types and frames are parallel lists and must be cleared together. Stored frames and counts
    // from before the switch would mix translated and untranslated messages.
    m_stationMsgTypes.clear();
    m_stationMsgFrames.clear();
    if (m_state.rtcm2)
        m_state.rtcm2->clearCounts();
    m_state.rtcm3.clearCounts();
    m_state.contentUpdateDue90 = true;
    if (m_state.server)
        m_state.server->reassignNearClients(m_ps.getMountPtName());
    setupMsgTrans(on);
    if (m_state.parsing)
        scheduleMsgSetRecompute(m_state.server && m_state.server->serverUptimeMs() > 30000);
}

void StreamZide::setZideTransList(const QStringList &list)
{
    // Only stores the list. The decoder takes the new settings at the next setupMsgTrans, from
    // setZideTransActive or the timer.
    m_zideTransList = list;
    if (m_state.parsing)
        scheduleMsgSetRecompute(m_state.server && m_state.server->serverUptimeMs() > 30000);
}

void StreamZide::setZideMainDialog(QObject *dialog)
{
    m_zideDialog = dialog;
}

QString StreamZide::transSettingFor(const QString &keyword) const
{
    // Matches by prefix and returns the first hit, so an empty keyword would match the first
    // setting in the list. A missing setting gives an empty string, which callers treat as not
    // configured.
    for (const QString &s : m_zideTransList)
        if (s.startsWith(keyword))
            return s;
    return QString();
}

bool StreamZide::isTransOn(const QString &keyword) const
{
    // Looks for the literal text, so the flag must be followed by another field: "ECEF, Active:Y,
    // X:1" counts as on.
    return m_zideTransActive && transSettingFor(keyword).contains(QLatin1String(", Active:Y,"));
}

bool StreamZide::isTransSettingActive(const QString &keyword) const
{
    if (keyword.isEmpty())
        return false;
    // Splitting at the comma alone leaves the blank at the start of each later field, which is why
    // the keys here and in the loaders begin with a space.
    const QStringList parts = transSettingFor(keyword).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return parts.size() >= 2 && valueAfterKey(parts, QStringLiteral(" Active:")) == QLatin1String("Y");
}

bool StreamZide::isTransActive(const QString &keyword) const
{
    // Combines the overall translation switch with the setting's own flag; isTransSettingActive
    // looks at the flag alone.
    return m_zideTransActive && isTransSettingActive(keyword);
}

QString StreamZide::transDisplayName(const QString &keyword)
{
    static const QList<QPair<QString, QString>> names = {
        {QStringLiteral("ECEF"), QStringLiteral("ECEF Offset")},
        {QStringLiteral("STATION"), QStringLiteral("Station Details")},
        {QStringLiteral("LASTOBS"), QStringLiteral("Last OBS flags")},
        {QStringLiteral("REMOVELEGL2"), QStringLiteral("Use L1 content only")},
        {QStringLiteral("LEGACYtoMSM"), QStringLiteral("Legacy msgs to MSM")},
        {QStringLiteral("MSMtoLEGACY"), QStringLiteral("MSM msgs to Legacy")},
        {QStringLiteral("USEMSM"), QStringLiteral("Use MSM msgs")},
        {QStringLiteral("MT1013"), QStringLiteral("Add MT1013")},
        {QStringLiteral("MT1029"), QStringLiteral("Add MT1029")},
        {QStringLiteral("MT1033"), QStringLiteral("Add MT1033")},
        {QStringLiteral("MT4079"), QStringLiteral("Add MT4079")},
        {QStringLiteral("test"), QStringLiteral("Testing")},
    };
    // A keyword without an entry in the table is shown as it is, so a new translation still
    // appears in lists before it has a display name.
    for (const auto &n : names)
        if (n.first == keyword)
            return n.second;
    return keyword;
}

QString StreamZide::getTranslationsText(const QStringList &list, const QString &separator, int *count) const
{
    // Returns before the count is written, so a caller that passes a count must set it beforehand.
    if (list.isEmpty())
        return QString();
    QStringList names;
    for (const QString &s : list) {
        const int c1 = s.indexOf(QLatin1Char(','));
        const int c2 = c1 >= 0 ? s.indexOf(QLatin1Char(','), c1 + 1) : -1;
        // Finds the state by position: the second field has to end in Y. In "ECEF, Active:Y, X:1"
        // the commas are at 4 and 14, and the character at 13 is the Y.
        if (c1 >= 0 && c2 > 9 && s.size() >= c2 + 1 && s.at(c2 - 1) == QLatin1Char('Y'))
            names << transDisplayName(s.left(c1).trimmed());
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    if (count)
        *count = names.size();
    return names.join(separator);
}

QString StreamZide::listTranslations(bool activeOnly) const
{
    QStringList names;
    for (const QString &s : m_zideTransList) {
        if (activeOnly) {
            const QStringList parts = s.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (parts.size() < 2 || valueAfterKey(parts, QStringLiteral(" Active:")) != QLatin1String("Y"))
                continue;
        }
        // The keyword ends at the first comma followed by a blank; a setting without one is used
        // whole. The name is escaped because the result is joined with HTML line breaks.
        const int c = s.indexOf(QLatin1String(", "));
        names << escHtml(transDisplayName(c >= 0 ? s.left(c) : s));
    }
    names.sort(Qt::CaseSensitive);
    return names.join(QLatin1String(",<br>"));
}

QList<int> StreamZide::computeMsgSet()
{
    // Starts from the types the decoder reports and takes out those on the filter list. The result
    // is kept in m_msgSet for getMsgSetText and the debug report.
    QList<int> set = m_state.rtcm3.getMsgTypes();
    for (int t : qAsConst(m_zideFilterList))
        set.removeAll(t);
    m_msgSet = set;
    return set;
}

QString StreamZide::getMsgSetText()
{
    bool recompute = m_msgSet.isEmpty() || !m_state.server;
    if (m_state.server) {
        StreamSharedState *shared = m_state.server->sharedState();
        // The call counter is shared by the streams of the server, so the cache is refreshed on
        // the eleventh call since the last recompute, whichever stream makes it. Without a server
        // each call recomputes.
        if (++shared->msgSetCalls > 10)
            recompute = true;
        if (recompute)
            shared->msgSetCalls = 0;
    }
    if (recompute)
        computeMsgSet();
    return msgTypeListText(m_msgSet, true, false);
}

void StreamZide::scheduleMsgSetRecompute(bool announce)
{
    if (m_state.mountPt) {
        // The old format texts are saved before mark blanks them, and only if none are saved yet.
        // Otherwise a second request in a row could save the pending texts over the real ones.
        if (m_state.savedEntryFormat.isEmpty())
            m_state.savedEntryFormat = m_state.mountPt->strFormat(true);
        if (m_state.savedEntryFormatDetails.isEmpty())
            m_state.savedEntryFormatDetails = m_state.mountPt->strFormatDetails(true);
        auto mark = [this]() {
            m_state.mountPt->setStrNavSystem(QString(), true);
            m_state.mountPt->setStrFormat(QString(), true);
            m_state.mountPt->setStrFormatDetails(QStringLiteral("PENDING"), true);
            m_state.mountPt->setStrCarrier(QString(), true);
        };
        // A mount point that is not filled automatically is marked at once; one that is gets
        // marked only if its format still reads AUTO.
        if (!m_state.mountPt->isAutoFill())
            mark();
        if (m_state.mountPt->strFormat(true) == QLatin1String("AUTO"))
            mark();
    }
    // Tested before the flag is set below, so repeated requests while a recompute is already due
    // add no further log lines.
    if (!m_state.contentUpdateDue90 && announce)
        m_ps.log(QStringLiteral("Will re-compute stream's message set after %1 seconds of data.").arg(90), 6);
    m_state.contentUpdateDue90 = true;
}

// Loads the settings into the decoder. The apply argument affects only the LASTOBS switches; the
// other settings are loaded from their own flags either way, and isTransOn adds the overall switch
// later when chunks are handled.
void StreamZide::setupMsgTrans(bool apply)
{
    RtcmState &st = m_state.rtcm3.state();
    // The translation record is renewed first and the loaders then write over it. In the other
    // order the configured values would be lost.
    st.loadTranslationStation();
    const sta_t *received = st.sta();
    // Remembers a load made before any descriptor had come, so that reloadTranslationsFor can
    // repeat it.
    m_transLoadedEmpty = !received || (!received->antdes[0] && !received->rectype[0]);
    auto parts = [](const QString &setting) { return setting.split(QLatin1Char(','), Qt::SkipEmptyParts); };
    auto trace = [this](const char *name, const QString &setting) {
        if (m_state.verbose)
            m_ps.log(QStringLiteral("In %1( %2 )").arg(QLatin1String(name), escHtml(setting)), 2);
    };

    const QString ecef = transSettingFor(QStringLiteral("ECEF"));
    trace("setupMsgTrans_ECEF", ecef);
    loadEcef(ecef);
    const QString station = transSettingFor(QStringLiteral("STATION"));
    trace("setupMsgTrans_STATION", station);
    loadStation(station);
    const QString lastObs = transSettingFor(QStringLiteral("LASTOBS"));
    trace("setupMsgTrans_LastObs", lastObs);
    loadLastObs(lastObs, apply);

    const QString removeL2 = transSettingFor(QStringLiteral("REMOVELEGL2"));
    trace("setupMsgTrans_RemoveL2", removeL2);
    // A missing setting splits into fewer than two parts, and the decoder then keeps the switch it
    // had. The same rule guards the settings below.
    if (parts(removeL2).size() >= 2)
        m_state.rtcm3.setRemoveL2(valueAfterKey(parts(removeL2), QStringLiteral(" Active:")) == QLatin1String("Y"));
    const QString toMsm = transSettingFor(QStringLiteral("LEGACYtoMSM"));
    trace("setupMsgTrans_LegacyToMSM", toMsm);
    if (parts(toMsm).size() >= 2) {
        m_state.rtcm3.setLegacyToMsm(valueAfterKey(parts(toMsm), QStringLiteral(" Active:")) == QLatin1String("Y"));
        m_state.rtcm3.setMsmKind(valueAfterKey(parts(toMsm), QStringLiteral(" MSMtype:")));
    }
    const QString toLegacy = transSettingFor(QStringLiteral("MSMtoLEGACY"));
    if (parts(toLegacy).size() >= 2) {
        m_state.rtcm3.setMsmToLegacy(valueAfterKey(parts(toLegacy), QStringLiteral(" Active:")) == QLatin1String("Y"));
        // Limiting the number before the cast keeps it within an int; missing or unreadable text
        // gives 0.
        m_state.rtcm3.setLegacyType(int(std::clamp<qint64>(settingInteger(valueAfterKey(parts(toLegacy), QStringLiteral(" MSGtype:"))),
                                                     -1, 100000)));
    }
    m_state.toolTipText.clear();
    if (m_state.verbose) {
        auto onOff = [this](const char *k) {
            return isTransOn(QLatin1String(k)) ? QStringLiteral("ON") : QStringLiteral("OFF");
        };
        m_ps.log(QStringLiteral("DEBUG REPORT OF TRANS STATE..."), 4);
        m_ps.log(QStringLiteral("The Transform ECEF is set: <b>%1</b>").arg(onOff("ECEF")), 4);
        m_ps.log(QStringLiteral("The Transform STATION is set: <b>%1</b>").arg(onOff("STATION")), 4);
        m_ps.log(QStringLiteral("The Transform LASTOBS is set: <b>%1</b>").arg(onOff("LASTOBS")), 4);
        m_ps.log(QStringLiteral("The Transform REMOVELEGL2 is set: <b>%1</b>").arg(onOff("REMOVELEGL2")), 4);
        m_ps.log(QStringLiteral("The Transform MSMtoLegacy is set: <b>%1</b>").arg(onOff("MSMtoLEGACY")), 4);
        m_ps.log(QStringLiteral("The Transform LegacyToMSM is set: <b>%1</b>").arg(onOff("LEGACYtoMSM")), 4);
        m_ps.log(QStringLiteral("The Msg Filter List is: <b>%1</b>").arg(msgTypeListText(m_zideFilterList, true, false)), 4);
        m_ps.log(QStringLiteral("The Msg Pass List is: <b>%1</b>").arg(msgTypeListText(m_msgSet, true, false)), 4);
    }
}

void StreamZide::loadEcef(const QString &setting)
{
    // A setting without fields leaves the record alone. Once there are fields, a missing
    // coordinate or height reads as 0 and a missing flag as off.
    const QStringList p = setting.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (p.size() < 2)
        return;
    RtcmState &st = m_state.rtcm3.state();
    auto v = [&p](const char *key) { return valueAfterKey(p, QLatin1String(key)); };
    auto flag = [&v](const char *key) { return quint8(v(key) == QLatin1String("Y") ? 1 : 0); };
    st.ecef_active = flag(" Active:");
    st.ecef_maxrate = settingSecondsMs(v(" MaxRate:"));
    st.tsta.pos[0] = settingReal(v(" X:"));
    st.tsta.pos[1] = settingReal(v(" Y:"));
    st.tsta.pos[2] = settingReal(v(" Z:"));
    st.tsta.hgt = settingReal(v(" AntHt:"));
    // The value is read as a decimal and limited before the cast, since a double too large for an
    // int has no defined conversion.
    st.tsta.itrf = int(std::clamp(settingReal(v(" Yr:")), -100000.0, 100000.0));
    st.tsta_ind.ind_gps = flag(" sGPS:");
    st.tsta_ind.ind_glo = flag(" sGLO:");
    st.tsta_ind.ind_gal = flag(" sGAL:");
    st.tsta_ind.ind_ref = flag(" sPhy:");
    st.tsta_ind.ind_osc = flag(" sOsc:");
    st.tsta_ind.quarter_cycle = qint32(std::clamp<qint64>(settingInteger(v(" sQC:")), 0, 3));
    // Only loads made before the timer starts ask for the station to be located again; the
    // periodic reloads leave the result alone.
    if (!m_stationTimerStarted)
        m_state.stationLocated = false;
}

void StreamZide::loadStation(const QString &setting)
{
    const QStringList p = setting.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (p.size() < 2)
        return;
    RtcmState &st = m_state.rtcm3.state();
    auto v = [&p](const char *key) { return valueAfterKey(p, QLatin1String(key)); };
    const bool active = v(" Active:") == QLatin1String("Y");
    st.station_active = active ? 1 : 0;
    setStationText(st.tsta.antdes, v(" AntDec:"));
    setStationText(st.tsta.antsno, v(" AntSerN:"));
    setStationText(st.tsta.rectype, v(" RecDec:"));
    setStationText(st.tsta.recver, v(" RecFirm:"));
    setStationText(st.tsta.recsno, v(" RecSerN:"));
    const QString setup = v(" AntSetUp:");
    if (!setup.isEmpty() && setup != kBlankMark) {
        const qint64 id = settingInteger(fromBase64Text(setup));
        // Numbers below 1 leave the received setup id in place, and larger ones are capped to what
        // one byte holds, so 300 becomes 255.
        if (id >= 1)
            st.tsta.antsetup = int(std::min<qint64>(id, 255));
    }
    // Generated messages are never asked for more often than every 5 seconds: a setting of 2 gives
    // 2000 ms and is raised to 5000, as is a missing one.
    m_state.rtcm3.setCreateSendInterval(std::max(5000, settingSecondsMs(v(" MinCreateSend:"))));

    // Works on copies and first removes the three types this setting governs. A reload after a
    // change from C to P thus leaves no old entry behind, while other types in the filter stay.
    QList<int> filter = m_zideFilterList;
    QList<int> keep = m_msgSetKeep;
    for (int t : {1007, 1008, 1033}) {
        filter.removeAll(t);
        keep.removeAll(t);
    }
    const QString letters[3] = {v(" MT1007:"), v(" MT1008:"), v(" MT1033:")};
    const int types[3] = {1007, 1008, 1033};
    auto setSwitches = [this](int type, bool filterOn, bool transOn, bool createOn) {
        if (type == 1007) {
            m_state.rtcm3.setFilter1007(filterOn);
            m_state.rtcm3.setTrans1007(transOn);
            m_state.rtcm3.setCreate1007(createOn);
        } else if (type == 1008) {
            m_state.rtcm3.setFilter1008(filterOn);
            m_state.rtcm3.setTrans1008(transOn);
            m_state.rtcm3.setCreate1008(createOn);
        } else {
            m_state.rtcm3.setFilter1033(filterOn);
            m_state.rtcm3.setTrans1033(transOn);
            m_state.rtcm3.setCreate1033(createOn);
        }
    };
    // F drops the received message, T translates it, and C drops it and generates a replacement.
    // The switches are set even for an inactive setting, but the filter and keep lists change only
    // for an active one.
    for (const QString &letter : {QStringLiteral("F"), QStringLiteral("T"), QStringLiteral("C")}) {
        for (int i = 0; i < 3; ++i) {
            if (letters[i] != letter)
                continue;
            const int t = types[i];
            if (letter == QLatin1String("F")) {
                setSwitches(t, true, false, false);
                if (active) {
                    if (!filter.contains(t))
                        filter << t;
                    m_zideFilterActive = true;
                }
            } else if (letter == QLatin1String("T")) {
                setSwitches(t, false, true, false);
            } else {
                // For an active "MT1008:C", type 1008 goes into both lists: the filter stops the
                // received message, and the keep list lets isPassedOrKept still report the type as
                // going out.
                setSwitches(t, true, false, true);
                if (active) {
                    if (!filter.contains(t))
                        filter << t;
                    if (!keep.contains(t))
                        keep << t;
                    m_zideFilterActive = true;
                }
            }
        }
    }
    m_zideFilterList = filter;
    m_msgSetKeep = keep;
    // Removing the governed types may have emptied the list, and a filter without types is then
    // switched off.
    if (m_zideFilterList.isEmpty())
        m_zideFilterActive = false;
    // P passes the message through untouched, so its three switches are turned off. A type with no
    // letter at all keeps its earlier switches.
    for (int i = 0; i < 3; ++i)
        if (letters[i] == QLatin1String("P"))
            setSwitches(types[i], false, false, false);
}

void StreamZide::loadLastObs(const QString &setting, bool apply)
{
    if (setting.isEmpty())
        return;
    // Both switches go off before any return below, so a call with apply false or an inactive
    // setting ends the marking, and at most one of the two is on afterwards.
    m_state.rtcm3.setLastObsGps(false);
    m_state.rtcm3.setLastObsGlo(false);
    if (!apply)
        return;
    const QStringList p = setting.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (p.size() < 2 || valueAfterKey(p, QStringLiteral(" Active:")) != QLatin1String("Y"))
        return;
    const QString last = valueAfterKey(p, QStringLiteral(" Last:"));
    if (last == QLatin1String("GPS"))
        m_state.rtcm3.setLastObsGps(true);
    else if (last == QLatin1String("GLO"))
        m_state.rtcm3.setLastObsGlo(true);
}

void StreamZide::markFilteredMessages()
{
    m_state.chunk.filteredFlags.clear();
    const bool filtering = isFiltering();
    // Appends one flag per message, false ones included, because the flags are read by the same
    // index as the types.
    for (int i = 0; i < m_state.chunk.types.size(); ++i)
        m_state.chunk.filteredFlags << (filtering && m_zideFilterList.contains(m_state.chunk.types.at(i)));
    // The station switches filter on their own, even if the general filter is off, but only while
    // the STATION translation is on.
    if (isTransOn(QStringLiteral("STATION"))) {
        for (int i = 0; i < m_state.chunk.types.size(); ++i) {
            const int t = m_state.chunk.types.at(i);
            if ((t == 1007 && m_state.rtcm3.getFilter1007()) || (t == 1008 && m_state.rtcm3.getFilter1008())
                || (t == 1033 && m_state.rtcm3.getFilter1033()))
                m_state.chunk.filteredFlags[i] = true;
        }
    }
}

void StreamZide::insertGeneratedMessages()
{
    // Refilled before the early return, so that an untranslated chunk also has a flag for each
    // message.
    m_state.chunk.translatedFlags.clear();
    for (int i = 0; i < m_state.chunk.types.size(); ++i)
        m_state.chunk.translatedFlags << false;
    if (!isTranslating())
        return;
    auto markTypes = [this](std::initializer_list<int> types) {
        for (int i = 0; i < m_state.chunk.types.size(); ++i)
            for (int t : types)
                if (m_state.chunk.types.at(i) == t)
                    m_state.chunk.translatedFlags[i] = true;
    };
    if (isTransOn(QStringLiteral("ECEF")))
        markTypes({1005, 1006});
    if (isTransOn(QStringLiteral("STATION"))) {
        for (int i = 0; i < m_state.chunk.types.size(); ++i) {
            const int t = m_state.chunk.types.at(i);
            if ((t == 1007 && m_state.rtcm3.getTrans1007()) || (t == 1008 && m_state.rtcm3.getTrans1008())
                || (t == 1033 && m_state.rtcm3.getTrans1033()))
                m_state.chunk.translatedFlags[i] = true;
        }
        // The first 1005 or 1006 is the trigger and the place for generated messages. A chunk with
        // neither gets none, even if their interval has passed.
        int d = -1;
        for (int i = 0; i < m_state.chunk.types.size() && d < 0; ++i)
            if (m_state.chunk.types.at(i) == 1005 || m_state.chunk.types.at(i) == 1006)
                d = i;
        if (d >= 0) {
            if (m_state.verbose)
                m_ps.log(QStringLiteral("Trigger message event (insert MT1007/8/33), at Index:%1, Msg Type:%2, Filter:%3, "
                                   "Trans:%4,<br>&nbsp;&nbsp;Msg Decode:&nbsp;%5")
                        .arg(d)
                        .arg(m_state.chunk.types.at(d))
                        .arg(m_state.chunk.isFilteredAt(d) ? QStringLiteral("Yes") : QStringLiteral("No"),
                             m_state.chunk.isTranslatedAt(d) ? QStringLiteral("Yes") : QStringLiteral("No"), escHtml(m_state.chunk.getTextAt(d))),
                    4);
            const qint64 interval = m_state.rtcm3.getCreateSendInterval();
            int pos = d;
            auto insert = [&](int type, const QByteArray &frame, qint64 clock, const QString &text) {
                if (m_state.verbose)
                    m_ps.log(QStringLiteral("Inserting MT%1 of %2 bytes, (time:%L3mSec) Content: %4<br>Msg Content in Hex: %5")
                            .arg(type)
                            .arg(frame.size())
                            .arg(clock)
                            .arg(escHtml(text), hexDumpHtml(frame, 32, false, true, true)),
                        4);
                // Advancing first puts each message behind the previous one: with 1005 at index 0,
                // 1008 goes to 1 and 1033 to 2, ahead of what followed the 1005.
                ++pos;
                insertMessageAt(pos, type, frame, text);
            };
            // 1008 carries the content of 1007 plus the antenna serial number, so with 1008
            // creation on, 1007 is not inserted, even when the 1008 is not due yet.
            if (m_state.rtcm3.getCreate1008()) {
                if (m_state.rtcm3.getMsg1008Len() > 0 && m_state.rtcm3.elapsed1008() > interval)
                    insert(1008, m_state.rtcm3.getMsg1008(), m_state.rtcm3.elapsed1008(), m_state.rtcm3.getMsg1008Text());
            } else if (m_state.rtcm3.getCreate1007() && m_state.rtcm3.getMsg1007Len() > 0 && m_state.rtcm3.elapsed1007() > interval) {
                insert(1007, m_state.rtcm3.getMsg1007(), m_state.rtcm3.elapsed1007(), m_state.rtcm3.getMsg1007Text());
            }
            if (m_state.rtcm3.getCreate1033() && m_state.rtcm3.getMsg1033Len() > 0 && m_state.rtcm3.elapsed1033() > interval)
                insert(1033, m_state.rtcm3.getMsg1033(), m_state.rtcm3.elapsed1033(), m_state.rtcm3.getMsg1033Text());
            if (m_forceEmptyMT1230 && m_state.rtcm3.getMsg1230Len() > 0 && m_state.rtcm3.elapsed1230() > interval)
                insert(1230, m_state.rtcm3.getMsg1230(), m_state.rtcm3.elapsed1230(), QStringLiteral("No decode of the Empty MT1230 yet"));
        }
    }
    if (isTransOn(QStringLiteral("REMOVELEGL2")))
        markTypes({1002, 1010});
    if (isTransOn(QStringLiteral("LEGACYtoMSM"))) {
        // The kind is the last digit of the GPS and GLONASS message numbers: kind 7 marks 1077 and
        // 1087.
        const int n = m_state.rtcm3.getMsmKind().toInt();
        markTypes({1070 + n, 1080 + n});
    }
    if (isTransOn(QStringLiteral("MSMtoLEGACY"))) {
        // The GLONASS observation types lie 8 above their GPS counterparts: 1004 marks 1012 as
        // well.
        const int t = m_state.rtcm3.getLegacyType();
        markTypes({t, t + 8});
    }
}

void StreamZide::insertMessageAt(int index, int type, const QByteArray &frame, const QString &text)
{
    // If the chunk refuses the message, it is neither counted nor is its clock restarted, so it
    // stays due for the next trigger.
    if (!m_state.chunk.insertGenerated(index, type, frame, text))
        return;
    m_state.rtcm3.addMsgCount(type);
    // Each inserted message restarts its own clock, the empty MT1230's too,
    // so every kind comes at most once per interval.
    if (type == 1007)
        m_state.rtcm3.restart1007Timer();
    else if (type == 1008)
        m_state.rtcm3.restart1008Timer();
    else if (type == 1033)
        m_state.rtcm3.restart1033Timer();
    else if (type == 1230)
        m_state.rtcm3.restart1230Timer();
}

void StreamZide::storeStationMessage(int type, const QByteArray &frame)
{
    // Types and frames share an index. A known type has its frame replaced in place, and a new one
    // is appended to both lists.
    const int i = m_stationMsgTypes.indexOf(type);
    if (i >= 0) {
        m_stationMsgFrames[i] = frame;
    } else {
        m_stationMsgTypes << type;
        m_stationMsgFrames << frame;
    }
    // The thirteenth distinct type empties the whole store, the frame just added included; it
    // fills again as messages arrive.
    if (m_stationMsgTypes.size() > 12) {
        m_ps.log(QStringLiteral("<b>ERROR:</b>&nbsp; The ECEFmsgStore for %1 was just purged, too many messages.")
                .arg(escHtml(m_ps.getMountPtName())),
            4);
        m_stationMsgTypes.clear();
        m_stationMsgFrames.clear();
    }
}

void StreamZide::updateTransStaData()
{
    // Passes the current switch, so that a tick while translations are off does not turn the
    // LASTOBS marking back on.
    setupMsgTrans(m_zideTransActive);
    // Once the session is older than 3 minutes the reload slows from 30 seconds to 5 minutes. The
    // interval is compared first so that later ticks do not restart the timer.
    if (m_state.counters.sessionTimer.elapsed() > 180000 && m_stationTimer.interval() != 300000)
        m_stationTimer.start(300000);
}
