/*
 * Settles what a stream is once its analysis window closes, then answers questions about its
 * content for as long as it runs. The verdicts of the analyser are copied into the shared
 * StreamState, which decides about parsing and updates the caster entry; once a station has been
 * decoded, its position goes into the same entry. The remaining queries read that state: message
 * counts of the RTCM 3 decoder for the whole stream, or the chunk lists for the messages just
 * decoded. Variants that take the filter into account ask the stream's zide() object, so their
 * answers can change while the counts stay. Results appear as HTML console lines, as texts for
 * entries and displays, or as plain yes/no answers.
 */
#include "streams/streamcontent.h"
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

const QString kContentNbsp3 = QStringLiteral("&nbsp;&nbsp;&nbsp; ");

bool inRange(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

// Both ends of a range are included. A pair such as {0, -1} is an empty range: the inner loop
// tests 0 <= -1 and never runs, so tables can use it as a filler.
bool anyCounted(const Rtcm3Decoder &d, std::initializer_list<std::pair<int, int>> ranges)
{
    for (const auto &r : ranges)
        for (int t = r.first; t <= r.second; ++t)
            if (d.getMsgCount(t) > 0)
                return true;
    return false;
}

// Whether the bytes start an RTCM 3 frame and end inside it (a frame that is
// whole belongs to the analysed bytes).
bool isCutFrame(const QByteArray &bytes)
{
    // RTCM 3 frames start with the preamble byte 0xD3; anything else, including no bytes at all,
    // is not a frame that could be continued.
    if (bytes.isEmpty() || quint8(bytes.at(0)) != 0xD3)
        return false;
    // The length sits in bytes 1 and 2, so with one or two bytes held the frame cannot be complete
    // yet.
    if (bytes.size() < 3)
        return true;
    // The length has 10 bits: the low two bits of byte 1 and the whole of byte 2. The upper six
    // bits of byte 1 are reserved, and a value of 4 or more means one of them is set, so the bytes
    // are not taken for a frame.
    const int high = quint8(bytes.at(1));
    // The 6 stands for the three header bytes and the three CRC bytes around the payload. D3 00 13
    // announces 19 payload bytes, 25 in all: with 24 bytes held the frame is cut, with 25 it is
    // whole.
    return high < 4 && bytes.size() < 6 + ((high << 8) | quint8(bytes.at(2)));
}

} // namespace

// Recognises the spellings found in entries by dropping underscores, hyphens and spaces after the
// first four letters. "RTCM 3.2", "rtcm_3" and "RTCM-3" all leave a rest that begins with 3; plain
// "RTCM" leaves an empty rest and matches no version.
static bool isRtcmFormatText(const QString &text, QChar version)
{
    if (!text.startsWith(QLatin1String("RTCM"), Qt::CaseInsensitive))
        return false;
    QString rest = text.mid(4);
    rest.remove(QLatin1Char('_'));
    rest.remove(QLatin1Char('-'));
    rest.remove(QLatin1Char(' '));
    return rest.trimmed().startsWith(version);
}

namespace {

using Ranges = std::initializer_list<std::pair<int, int>>;

} // namespace

// The first type of the ranges, in order, that the stream carries decides.
static int firstCarried(const Rtcm3Decoder &d, Ranges ranges)
{
    // The order of the ranges is a priority, so reordering a caller's list can change its answer.
    // Callers treat the returned 0 as "none carried", hence no range passed here may include type
    // 0.
    for (const auto &r : ranges)
        for (int t = r.first; t <= r.second; ++t)
            if (d.getMsgCount(t) > 0)
                return t;
    return 0;
}

// Observation types by constellation: row 0 GPS, 1 GLONASS, 2 Galileo, 3 QZSS, 4 SBAS, 5 BeiDou.
// The first two rows have a legacy range besides the MSM one; the others are padded with an empty
// range. The row numbers are written out in the has...Obs and filters...Obs methods and in
// navSystemText(), so rows cannot be moved alone.
static const std::pair<int, int> kConstellationObs[6][2] = {
    {{1001, 1004}, {1071, 1077}}, {{1009, 1012}, {1081, 1087}}, {{1091, 1097}, {0, -1}},
    {{1111, 1117}, {0, -1}},      {{1101, 1107}, {0, -1}},      {{1121, 1127}, {0, -1}},
};

static bool hasObs(const Rtcm3Decoder &d, int system)
{
    const auto &r = kConstellationObs[system];
    return anyCounted(d, {r[0], r[1]});
}

// Tells whether the filter list names at least one observation type of the constellation,
// regardless of what the stream carries. An inactive filter or an empty list names nothing.
static bool filtersObs(bool active, const QList<int> &list, int system)
{
    if (!active || list.isEmpty())
        return false;
    for (int t : list)
        for (const auto &r : kConstellationObs[system])
            if (t >= r.first && t <= r.second)
                return true;
    return false;
}

StreamContent::StreamContent(ProcessStream &stream, StreamState &state)
    : m_ps(stream)
    , m_state(state)
{
}

// The order matters: the format flags come first because formatName() and entryFormatMatches()
// read them, then the parsing decision, then the entry, which depends on both. With quiet set the
// decision is the same, but no content update is marked as due.
void StreamContent::endAnalysis(bool quiet)
{
    // Whether the analysed bytes went out raw, as processData sends them.
    const bool sentRaw = m_state.sendToClients && m_state.sendDuringAnalysis && !m_ps.zide().isFiltering() && !m_ps.zide().isTranslating();
    m_state.isRtcm3 = m_state.analyser->isRtcm3Decoded();
    m_state.isRtcm2 = m_state.analyser->isRtcm2Decoded();
    m_state.isUblox = m_state.analyser->isUbloxDecoded();
    m_state.isNmea = m_state.analyser->isNmeaDecoded();
    m_state.isHemisphere = m_state.analyser->isHemisphereDecoded();
    // The bytes of the window were counted by the analyser, so they are added here, before
    // bytesInAtAnalysisEnd is taken; that mark therefore includes them.
    m_state.counters.bytesIn += quint64(m_state.analyser->getBytesSeen());
    m_state.analysisRunning = false;
    if (!quiet)
        m_state.contentUpdateDue90 = true;
    // The message intervals in rtcm3ContentText() and rtcm2ContentText() are worked out from this
    // moment.
    m_state.counters.analysisEndTimer.start();
    m_state.counters.bytesInAtAnalysisEnd = m_state.counters.bytesIn;
    QString decision;
    // NMEA and Hemisphere do not count as formats for this decision. RTCM 3 with NMEA sentences in
    // between gives 1 and is parsed, RTCM 3 with u-blox gives 2 and is not, and NMEA alone gives 0
    // and is reported as unsupported.
    const int n = int(m_state.isRtcm2) + int(m_state.isRtcm3) + int(m_state.isUblox);
    // u-blox alone also gives 1, but it is passed on without parsing and needs its entry restored,
    // so it falls through to the last branch.
    if (n == 1 && !m_state.isUblox) {
        m_ps.setParsing(true, false, true, false);
        decision = QStringLiteral("Parsing is <b>Enabled</b> for one format.");
    } else if (n == 0) {
        m_ps.setParsing(false, false, true, false);
        decision = QStringLiteral("Unknown or unsupported format, parsing is <b>Disabled</b>.");
    } else if (n > 1) {
        m_ps.setParsing(false, false, true, false);
        decision = QStringLiteral("Mutiple supported formats, parsing is <b>Disabled</b>.");
        // Details still marked as pending are emptied here because this stream will not be parsed,
        // and the served tables are invalidated so that they no longer show the mark.
        if (m_state.mountPt && m_state.mountPt->strFormatDetails(true) == QLatin1String("PENDING")) {
            m_state.mountPt->setStrFormatDetails(QString(), true);
            if (m_state.server && m_state.server->streamTable())
                m_state.server->streamTable()->invalidateTables();
        }
    } else {
        handleUbloxOnly(&decision);
    }
    // The window ends where a chunk ends, mostly inside a frame. The decoder
    // would take the rest of that frame for junk and drop it: when its start
    // went out raw, its rest goes out raw as well; else the decoder gets the
    // whole frame.
    m_state.straddleSent.clear();
    // Both buffers are emptied first, so at most one holds bytes afterwards. A stream that is not
    // parsed as RTCM 3, or whose window ended between two frames, leaves both empty.
    m_state.straddleUnsent.clear();
    if (m_state.parsing && m_state.isRtcm3 && isCutFrame(m_state.analyser->rtcm3Tail()))
        (sentRaw ? m_state.straddleSent : m_state.straddleUnsent) = m_state.analyser->rtcm3Tail();

    QString caution;
    // The entry is compared before it is rewritten further down; later the format just found would
    // be compared with itself.
    if (m_state.mountPt && !entryFormatMatches(m_state.mountPt->strFormat(true)))
        caution = QStringLiteral("<br>&nbsp;&nbsp;&nbsp; <font color=orange><b>CAUTION:</b></font> It's Caster Entry "
                                 "claims the format is [<b>%1</b>]")
                      .arg(escHtml(m_state.mountPt->strFormat(true)));
    m_ps.log(QStringLiteral("&nbsp;&nbsp;&nbsp; Stream analysis completed... %1 &nbsp;&nbsp;[Detected <b>%2</b>, "
                       "Decoded: <b>%3</b>] %4")
            .arg(decision, m_state.analyser->detectedText(), m_state.analyser->decodedText(), caution),
        6);

    if (m_state.mountPt) {
        if (m_state.parsing) {
            // An auto-filled entry does not get its format text from here, while the serial port's
            // format text below is set in either case.
            if (!m_state.mountPt->isAutoFill())
                m_state.mountPt->setStrFormat(formatName(), true);
            if (m_state.mountPt->type() == MountPtType::Serial && m_state.server)
                m_state.server->setSerialFormatText(m_state.mountPt->alias(), formatName());
        } else if (m_state.analyser->decodedText() == QLatin1String("Nothing")
                   && m_state.mountPt->strFormat(true) == QLatin1String("RTCM 3")) {
            // The entry claimed RTCM 3 but nothing could be decoded, so the claim and the details
            // belonging to it are withdrawn together.
            m_state.mountPt->setStrFormat(QString(), true);
            m_state.mountPt->setStrFormatDetails(QString(), true);
        } else if (m_state.analyser->decodedText() == QLatin1String("uBlox")) {
            m_state.mountPt->setStrFormat(QStringLiteral("uBlox"), true);
            // Details that somebody filled in are kept; the general text replaces just an empty or
            // pending one.
            const QString details = m_state.mountPt->strFormatDetails(true);
            if (details.isEmpty() || details.contains(QLatin1String("PENDING")))
                m_state.mountPt->setStrFormatDetails(QStringLiteral("uBlox binary msgs"), true);
            m_state.mountPt->fillStrAccessDefaults(true);
        }
        m_ps.updateCasterEntry(false);
    }
    m_ps.clearToolTip();

    const QString parse = m_state.parsing ? QStringLiteral("1") : QStringLiteral("0");
    if (m_state.verbose)
        m_ps.log(QStringLiteral("Filter Parse:%1, Active:%2, cnt:%3").arg(parse).arg(int(m_ps.zide().isZideFilterActive())).arg(m_ps.zide().getZideFilterList().size()), 6);
    if (m_state.parsing && m_ps.zide().isZideFilterActive() && !m_ps.zide().getZideFilterList().isEmpty())
        m_ps.log(kContentNbsp3 + QStringLiteral("<font color=green><b>Filtering</b></font> these message types from the stream: <b>%1</b> ")
                         .arg(m_ps.zide().getZideFilterText()),
            6);
    if (m_state.verbose)
        m_ps.log(QStringLiteral("ADD Parse:%1, Active:%2, cnt:%3").arg(parse).arg(int(m_ps.zide().isZideAddActive())).arg(m_ps.zide().getZideAddList().size()), 6);
    if (m_state.parsing && m_ps.zide().isZideAddActive() && !m_ps.zide().getZideAddList().isEmpty()) {
        // Stream names go into an HTML console line, so each is escaped before they are joined.
        QStringList names;
        for (const QString &n : m_ps.zide().getZideAddList())
            names << escHtml(n);
        m_ps.log(kContentNbsp3 + QStringLiteral("<font color=green><b>Adding</b></font> messages from the following streams: <b>%1</b> ")
                         .arg(names.join(QLatin1String(", "))),
            6);
    }
    if (m_state.verbose)
        m_ps.log(QStringLiteral("TRANS Parse:%1, Active:%2, cnt:%3").arg(parse).arg(int(m_ps.zide().isZideTransActive())).arg(m_ps.zide().getZideTransList().size()), 6);
    if (m_state.parsing && m_ps.zide().isZideTransActive() && !m_ps.zide().getZideTransList().isEmpty())
        m_ps.log(kContentNbsp3 + QStringLiteral("These <font color=green><b>Translations</b></font> will be performed: <b>%1</b> ")
                         .arg(m_ps.zide().listTranslations(true).replace(QLatin1String("<br>"), QLatin1String(" "))),
            6);
    m_ps.clearToolTip();
}

// Handles a stream in which u-blox was the one counted format. The entry goes back to the format
// it had been given, a push-in reservation may then replace its line, and last the listed entry of
// the same name is completed from the result. That order lets the listed entry receive the
// restored values.
void StreamContent::handleUbloxOnly(QString *decision)
{
    m_ps.setParsing(false, false, true, false);
    *decision = QStringLiteral("Parsing is <b>Disabled</b>.");
    // The decision text is set before this check, so the caller has something to log even for a
    // stream without an entry.
    if (!m_state.mountPt)
        return;
    MountPt *mp = m_state.mountPt;
    const QString details = mp->strFormatDetails(true);
    if (details.contains(QLatin1String("PENDING")) || details.contains(QLatin1String("Unknown")))
        mp->setStrFormatDetails(QString(), true);
    // With a saved format of "RAW" and a present one of "RTCM 3", "RAW" is put back first and then
    // turned into "uBlox" by the check that follows. The saved details return just where the
    // present ones are empty, which includes those whose pending or unknown mark was removed
    // above.
    if (m_state.savedEntryFormat != mp->strFormat(true)) {
        mp->setStrFormat(m_state.savedEntryFormat, true);
        *decision += QStringLiteral(" %1 restored.").arg(escHtml(m_state.savedEntryFormat));
        if (mp->strFormatDetails(true).isEmpty())
            mp->setStrFormatDetails(m_state.savedEntryFormatDetails, true);
    }
    if (mp->strFormat(true).isEmpty() || mp->strFormat(true).contains(QLatin1String("RAW")))
        mp->setStrFormat(QStringLiteral("uBlox"), true);
    const QString name = m_ps.getMountPtName();
    if (m_state.kind == MountPtType::PushIn && m_state.server && m_state.server->hasPushInReservation(name)) {
        const QString line = m_state.server->pushInReservationStrLine(name);
        if (!line.isEmpty()) {
            mp->setStrLine(line, true);
            // Authentication and NMEA follow the server's present settings, so they are set after
            // the reservation line has been put in, not before.
            mp->setStrAuthentication(m_state.server->isEmailRequiredForAnonymous() || !m_state.server->isAnonymousAllowed(), true);
            mp->setStrNmea(m_state.server->acceptAllNMEA(), true);
            *decision += QStringLiteral(" reservation string restored.");
        }
    }
    StreamCasterTable *table = m_state.server ? m_state.server->streamTable() : nullptr;
    // An entry can be found only through a table, and the table comes from the server, so the
    // server is not null inside this block.
    if (MountPt *entry = table ? table->findMountPt(name, false) : nullptr) {
        // Copies a field through the given setter only where the listed entry has none, so values
        // already entered there survive. Authentication and NMEA below are no such fields: they
        // are overwritten from the server settings.
        auto fill = [&](const QString &current, const QString &mine, auto setter) {
            if (current.isEmpty())
                (entry->*setter)(mine, true);
        };
        fill(entry->strIdentifier(true), mp->strIdentifier(true), &MountPt::setStrIdentifier);
        fill(entry->strCountry(true), mp->strCountry(true), &MountPt::setStrCountry);
        fill(entry->strCarrier(true), mp->strCarrier(true), &MountPt::setStrCarrier);
        fill(entry->strNavSystem(true), mp->strNavSystem(true), &MountPt::setStrNavSystem);
        fill(entry->strFormatDetails(true), mp->strFormatDetails(true), &MountPt::setStrFormatDetails);
        fill(entry->strSolution(true), mp->strSolution(true), &MountPt::setStrSolution);
        if (entry->strCompression(true).isEmpty())
            entry->setStrCompression(QStringLiteral("none"), true);
        entry->setStrAuthentication(!m_state.server->isAnonymousAllowed(), true);
        entry->setStrNmea(m_state.server->acceptAllNMEA(), true);
        // The fee is read as text but set as a flag, so "Y" becomes true and every other text, an
        // empty one too, becomes false.
        if (entry->strFee(true).isEmpty())
            entry->setStrFee(mp->strFee(true) == QLatin1String("Y"), true);
        fill(entry->strBitrate(true), mp->strBitrate(true), &MountPt::setStrBitrate);
    }
    // The saved details or the reservation line may have brought the pending mark back after it
    // was removed above, so it is looked for once more.
    if (mp->strFormatDetails(true) == QLatin1String("PENDING"))
        mp->setStrFormatDetails(QString(), true);
}

// Takes the decoded station into the entry, warns about impossible places and passes the position
// on to the listed entry and the push-in reservation. Without a decoded station or an entry it
// returns early and stationLocated stays as it was.
void StreamContent::locateStation()
{
    const sta_t *sta = m_state.rtcm3.state().sta();
    if (!sta || !m_state.mountPt)
        return;
    // The state keeps the station as it was received. Where a translated ECEF position is active,
    // the entry and the log use that one instead, so the two can differ.
    m_state.station = *sta;
    const bool transEcef = m_ps.zide().isTranslating() && m_state.rtcm3.state().ecef_active;
    const sta_t &source = transEcef ? m_state.rtcm3.state().tsta : *sta;
    double llh[3] = {0, 0, 0};
    // An ECEF position of zeros is the centre of the Earth, not a pole.
    if (source.pos[0] != 0.0 || source.pos[1] != 0.0 || source.pos[2] != 0.0) {
        // ecef2pos gives latitude and longitude in radians and the height in metres, so the first
        // two are converted to degrees and the third is left alone. When all coordinates are zero
        // the conversion is skipped and llh stays 0, 0, 0, which isZeroPosition() can recognise
        // below.
        ecef2pos(source.pos, llh);
        llh[0] *= R2D;
        llh[1] *= R2D;
    }
    m_state.mountPt->setPosition(true, llh[0], llh[1], llh[2], 0);
    m_state.mountPt->setPositionSource(100, true);
    // Derives the entry's latitude and longitude texts from the position, so it has to come after
    // setPosition().
    m_state.mountPt->setStrLatLonFromPosition(true);
    QString note;
    double height = sta->hgt;
    if (m_ps.zide().isTranslating() && (m_state.rtcm3.state().ecef_active || m_state.rtcm3.state().station_active))
        note = QStringLiteral("<font color=orange>[Translations applied to this as well]</font>");
    if (transEcef)
        height = m_state.rtcm3.state().tsta.hgt;
    const QString h = QStringLiteral("%1").arg(height, 0, 'f', 4, QLatin1Char('0'));
    const QString name = escHtml(m_ps.getMountPtName());
    m_ps.log(QStringLiteral("Station location for <b>%1</b> has been loaded from ECEF msg: %2<br>&nbsp;&nbsp;&nbsp;In   ECEF&nbsp; "
                       "X:<b>%3</b>, Y:<b>%4</b>, Z:<b>%5</b> &nbsp;&nbsp;Antenna Offset Height: %6m<br>&nbsp;&nbsp;&nbsp;"
                       "In DD.ddd&nbsp; %7, &nbsp;&nbsp;Antenna Offset Height: %8m<br>&nbsp;&nbsp;&nbsp;In DMS.ss&nbsp; "
                       "%9, &nbsp;&nbsp;Antenna Offset Height: %10m")
            .arg(name, note)
            .arg(source.pos[0], 0, 'f', 4)
            .arg(source.pos[1], 0, 'f', 4)
            .arg(source.pos[2], 0, 'f', 4)
            .arg(h, m_state.mountPt->positionText(true, 1), h, m_state.mountPt->positionText(true, 2), h),
        6);

    const double lat = m_state.mountPt->latitude(true);
    QString caution;
    QString place;
    // A thousandth of a degree of latitude is about 111 m, so these limits catch positions within
    // that distance of a pole, as results from X and Y of zero. An all-zero position has latitude
    // 0, passes both pole checks and is caught by the third.
    if (lat > 89.999) {
        caution = QStringLiteral("<font color=red><b>CAUTION:</b></font> The <b>North Pole</b> is not a valid location.");
        place = QStringLiteral("the North pole");
    } else if (lat < -89.999) {
        caution = QStringLiteral("<font color=red><b>CAUTION:</b></font> The <b>South Pole</b> is not a valid location.");
        place = QStringLiteral("the South pole");
    } else if (MountPt::isZeroPosition(m_state.mountPt->llh(true))) {
        caution = QStringLiteral("<font color=red><b>CAUTION:</b></font> <b>This is not a valid location</b>.");
        place = QStringLiteral("the center of the Earth");
    }
    if (!caution.isEmpty()) {
        // Only a pushing caster of this product gets the note, on its own connection.
        if (m_state.kind == MountPtType::PushIn && m_state.pushIn && m_state.pushIn->hasConnection() && !m_state.pushIn->isMarkedForDisconnect()
            && m_state.server && m_state.server->isPeerCasterAgent(m_state.pushIn->agent())) {
            // Added before the caution is logged, so the console line also says that a note goes
            // back to the source.
            caution += QStringLiteral("&nbsp;&nbsp; Sending a <b>VESK help note</b> back to source.");
            m_state.pushIn->sendNote(QStringLiteral("<font color=red><b>CAUTION:</b></font>  Issues with: <b>%1</b> <br>&nbsp;&nbsp;"
                                              "You are sending in a bad <b>ECEF position</b> in Message Type 1005/1006<br>"
                                              "&nbsp;&nbsp;And unless you happen to be at %2, this value is wrong.<br>"
                                              "&nbsp;&nbsp;In RTK the rover devices <b>MUST</b> know the accurate location of "
                                              "your Base Station.<br>&nbsp;&nbsp;Others will not be able to use this data "
                                              "stream until you correctly set this value.")
                                   .arg(name, place));
        }
        m_ps.log(caution, 4, 3);
    }

    StreamCasterTable *table = m_state.server ? m_state.server->streamTable() : nullptr;
    MountPt *entry = nullptr;
    if (table) {
        // The name is tried before the alias, so an entry whose own name fits wins over one that
        // merely has it as an alias.
        entry = table->findMountPt(m_ps.getMountPtName(), false);
        if (!entry)
            entry = table->findMountPt(m_ps.getMountPtName(), true);
        if (entry && entry != m_state.mountPt) {
            // The old line is taken before copyFrom() overwrites the entry. If the copied details
            // are still pending, the line is put back, so an unfinished description does not
            // replace the listed one.
            const QString kept = entry->strLine(true, false);
            entry->copyFrom(m_state.mountPt);
            table->setTableChanged(true);
            if (entry->isFormatDetailsPending(true))
                entry->setStrLine(kept, true);
        }
        table->invalidateTables();
    }
    // Without a listed entry the stream's own entry serves as the target, so the reservation can
    // be updated in both cases.
    MountPt *target = entry ? entry : m_state.mountPt;
    if (target->isPushIn() && !MountPt::isZeroPosition(target->llh(true))) {
        // A push-in entry with a real position writes it into its texts and then hands its line to
        // the reservation. handleUbloxOnly() reads the reservation line back, so the order of
        // these two steps decides what is restored later.
        target->setStrLatLon(target->latitude(true), target->longitude(true), true);
        if (m_state.server)
            m_state.server->updatePushInReservationStrLine(m_ps.getMountPtName(), target->strLine(true, false));
    }
    if (m_state.mountPt->isFormatDetailsPending(true))
        m_ps.zide().scheduleMsgSetRecompute(true);
    m_state.stationLocated = true;
    m_ps.clearToolTip();
}

// Gives the short names written into entries; endAnalysis() compares entry texts with exactly
// "RTCM 3", so a changed spelling must be changed there too. getFormatName() has its own wording
// for display. Empty when no format flag is set.
QString StreamContent::formatName() const
{
    if (m_state.isRtcm2)
        return QStringLiteral("RTCM 2");
    if (m_state.isRtcm3)
        return QStringLiteral("RTCM 3");
    if (m_state.isUblox)
        return QStringLiteral("uBlox");
    return QString();
}

bool StreamContent::isRtcm2FormatText(const QString &text)
{
    return isRtcmFormatText(text, QLatin1Char('2'));
}

bool StreamContent::isRtcm3FormatText(const QString &text)
{
    return isRtcmFormatText(text, QLatin1Char('3'));
}

// The name may stand anywhere in the text and in any case, whereas the RTCM checks need it at the
// start.
bool StreamContent::isUbloxFormatText(const QString &text)
{
    const QString t = text.toUpper();
    return t.contains(QLatin1String("UBLOX")) || t.contains(QLatin1String("UBLX")) || t.contains(QLatin1String("UBX"));
}

// Only a text that names another known format is a mismatch. For an RTCM 3 stream "RTCM 2.3" gives
// false and leads to the caution, while an empty text or "RAW" claims nothing that conflicts and
// gives true.
bool StreamContent::entryFormatMatches(const QString &f) const
{
    if (m_state.isRtcm2)
        return !(isRtcm3FormatText(f) || isUbloxFormatText(f));
    if (m_state.isRtcm3)
        return !(isRtcm2FormatText(f) || isUbloxFormatText(f));
    if (m_state.isUblox)
        return !(isRtcm2FormatText(f) || isRtcm3FormatText(f));
    return true;
}

// Builds a list such as "1005(10), 1077(1)", where the bracket holds the average seconds between
// two messages. Empty when no types were counted or the stream is stale. extraRanges adds types 1
// to 99 before and 4000 to 4094 after the usual ones; onlyPassing leaves out what the filter holds
// back.
QString StreamContent::rtcm3ContentText(bool extraRanges, bool onlyPassing) const
{
    if (m_state.rtcm3.getMsgTypes().isEmpty() || m_ps.health().isStale())
        return QString();
    // An analysis that has not ended leaves the timer invalid; 0 seconds then yields the list
    // without intervals.
    const qint64 seconds = m_state.counters.analysisEndTimer.isValid() ? m_state.counters.analysisEndTimer.elapsed() / 1000 : 0;
    QString text;
    qint64 h = 0, l = 0;
    auto add = [&](int from, int to) {
        for (int t = from; t <= to; ++t) {
            const qint64 count = m_state.rtcm3.getMsgCount(t);
            if (count <= 0 || (onlyPassing && !m_ps.zide().isPassedOrKept(t)))
                continue;
            // In the first minute the averages would rest on too few messages, so the types stand
            // alone until 59 seconds have passed.
            if (seconds >= 59) {
                // Rounded to whole seconds: 300 s with 300 messages gives 1. With 900 messages
                // 0.33 rounds to 0, which is raised to 1, so a fast message never shows an
                // interval of 0.
                qint64 i = qint64(std::floor(double(seconds) / double(count) + 0.5));
                if (i < 1)
                    i = 1;
                // Values next to ten seconds are shown as 10: 120 s with 13 messages is 9.2,
                // rounds to 9 and appears as 10.
                if (i == 9 || i == 11)
                    i = 10;
                text += QStringLiteral("%1(%2), ").arg(t).arg(i);
                if (t == 1005)
                    h = i;
                if (t == 1006)
                    l = i;
            } else {
                text += QStringLiteral("%1, ").arg(t);
            }
        }
    };
    if (extraRanges)
        add(1, 99);
    add(1001, 1299);
    if (extraRanges)
        add(4000, 4094);
    // Both are above 0 only if 1005 and 1006 were listed with intervals. They both carry the
    // station position, so a much rarer one is left out: with 1005(10) and 1006(30) the entry for
    // 1006 goes.
    if (h > 0 && l > 0) {
        if (double(l / h) > 2.1)
            text = removeFirstItemStartingWith(text, QStringLiteral("1006"));
        else if (double(h / l) > 2.1)
            text = removeFirstItemStartingWith(text, QStringLiteral("1005"));
    }
    // Cuts the separator after the last item. The removal above keeps it, as the empty item at the
    // end survives splitting and joining; on an empty text nothing is cut.
    text.chop(2);
    return text;
}

QString StreamContent::rtcm2ContentText() const
{
    bool any = false;
    for (int t = 1; t <= 63 && !any; ++t)
        any = m_ps.rtcm2MsgCount(t) > 0;
    if (!any || m_ps.health().isStale())
        return QString();
    const qint64 seconds = m_state.counters.analysisEndTimer.isValid() ? m_state.counters.analysisEndTimer.elapsed() / 1000 : 0;
    QString text;
    for (int t = 1; t <= 63; ++t) {
        const qint64 count = m_ps.rtcm2MsgCount(t);
        if (count <= 0)
            continue;
        // Same average as for RTCM 3 with a floor of 1 second, but 9 and 11 are shown as they are.
        if (seconds >= 59)
            text += QStringLiteral("%1(%2), ").arg(t).arg(std::max<qint64>(1, qint64(std::floor(double(seconds) / double(count) + 0.5))));
        else
            text += QStringLiteral("%1, ").arg(t);
    }
    text.chop(2);
    return text;
}

// The loop runs upwards, so the list is sorted and each type appears once.
QList<int> StreamContent::rtcm3TypeList(bool onlyPassing) const
{
    QList<int> list;
    for (int t = 1001; t <= 1299; ++t)
        if (m_state.rtcm3.getMsgCount(t) > 0 && (!onlyPassing || m_ps.zide().isPassedOrKept(t)))
            list << t;
    return list;
}

// Gives the number of carrier phases, 0 to 3, of the best-equipped satellite in the decoder's
// current observations. It is 0 while the stream is not parsed as RTCM 3.
int StreamContent::carrierCount() const
{
    const rtcm_t *rtcm = m_state.rtcm3.state().rtcm();
    if (!m_state.parsing || !m_state.isRtcm3 || !rtcm)
        return 0;
    int best = 0;
    for (int i = 0; i < rtcm->obs.n; ++i) {
        int n = 0;
        // A phase of 0.0 means that none was measured. NFREQ is the library's size of the array,
        // so the second limit keeps the index inside it when fewer than three frequencies are
        // built in.
        for (int f = 0; f < 3 && f < NFREQ; ++f)
            if (rtcm->obs.data[i].L[f] != 0.0)
                ++n;
        // Three is the highest possible result, so the remaining satellites need not be looked at.
        if (n == 3)
            return 3;
        best = std::max(best, n);
    }
    return best;
}

// Looks at the messages of the current chunk alone; carriesObservationMsgs() asks the same about
// everything counted so far. The two lists of types agree and have to be changed together. The
// loop stops at the shorter of the message count and the type list.
bool StreamContent::hasObservationMsgs() const
{
    for (int i = 0; i < m_state.chunk.msgsInChunk && i < m_state.chunk.types.size(); ++i) {
        const int t = m_state.chunk.types.at(i);
        if (inRange(t, 1001, 1004) || inRange(t, 1009, 1012) || t == 1030 || t == 1031 || inRange(t, 1057, 1068)
            || inRange(t, 1071, 1077) || inRange(t, 1081, 1087) || inRange(t, 1091, 1097) || inRange(t, 1101, 1107)
            || inRange(t, 1111, 1117) || inRange(t, 1121, 1127))
            return true;
    }
    return false;
}

bool StreamContent::carriesObservationMsgs() const
{
    return anyCounted(m_state.rtcm3, {{1001, 1004}, {1009, 1012}, {1030, 1031}, {1057, 1068}, {1071, 1077}, {1081, 1087},
                                     {1091, 1097}, {1101, 1107}, {1111, 1117}, {1121, 1127}});
}

bool StreamContent::hasEphemerisMsgs() const
{
    for (int i = 0; i < m_state.chunk.msgsInChunk && i < m_state.chunk.types.size(); ++i) {
        const int t = m_state.chunk.types.at(i);
        if (t == 63 || t == 1019 || t == 1020 || inRange(t, 1044, 1046))
            return true;
    }
    return false;
}

bool StreamContent::carriesObservations() const
{
    return anyCounted(m_state.rtcm3, {{1001, 1004}, {1009, 1012}, {1071, 1306}});
}

bool StreamContent::carriesObsOrSsr() const
{
    return anyCounted(m_state.rtcm3, {{1001, 1004}, {1071, 1077}, {1009, 1012}, {1081, 1087}, {1091, 1097},
                                {1111, 1117}, {1101, 1107}, {1121, 1127}, {1057, 1068}});
}

bool StreamContent::carriesMsm() const
{
    return anyCounted(m_state.rtcm3, {{1071, 1307}});
}

bool StreamContent::carriesLegacyObs() const
{
    return anyCounted(m_state.rtcm3, {{1001, 1004}, {1009, 1012}});
}

// Any GLONASS message is enough, not just observations: a stream with nothing but ephemerides of
// type 1020 gives true here and false from hasGlonassObs().
bool StreamContent::carriesGlonass() const
{
    return anyCounted(m_state.rtcm3, {{1009, 1012}, {1020, 1020}, {1031, 1031}, {1035, 1035}, {1037, 1039}, {1063, 1068},
                                {1081, 1087}});
}

bool StreamContent::carriesGps() const
{
    return anyCounted(m_state.rtcm3, {{1001, 1004}, {1015, 1017}, {1019, 1019}, {1030, 1030}, {1034, 1034}, {1057, 1062},
                                {1071, 1077}});
}

// Among the legacy types, 1003, 1004, 1011 and 1012 are defined for L1 and L2, so the number alone
// is proof. An MSM number does not tell which signals are inside, so the decoder must also have
// seen an L2 phase.
bool StreamContent::carriesDualFreqObs() const
{
    return anyCounted(m_state.rtcm3, {{1004, 1004}, {1012, 1012}, {1003, 1003}, {1011, 1011}})
        || (anyCounted(m_state.rtcm3, {{1071, 1307}}) && m_state.rtcm3.hasL2Phase());
}

bool StreamContent::carriesGpsFiltered() const
{
    // One type stands for the whole constellation: with 1004 and 1077 carried, the filter is asked
    // about 1004 and its answer is final. If none is carried, t is 0 and the filter is not asked.
    // The other constellation variants work the same way.
    const int t = firstCarried(m_state.rtcm3, {{1004, 1004}, {1003, 1003}, {1002, 1002}, {1001, 1001}, {1015, 1017},
                                         {1030, 1030}, {1034, 1034}, {1057, 1062}, {1071, 1077}});
    return t && m_ps.zide().isPassedByFilter(t);
}

bool StreamContent::carriesGlonassFiltered() const
{
    const int t = firstCarried(m_state.rtcm3, {{1012, 1012}, {1011, 1011}, {1010, 1010}, {1009, 1009}, {1031, 1031},
                                         {1035, 1035}, {1037, 1039}, {1063, 1068}, {1081, 1087}});
    return t && m_ps.zide().isPassedByFilter(t);
}

bool StreamContent::carriesGalileoFiltered() const
{
    const int t = firstCarried(m_state.rtcm3, {{1091, 1097}});
    return t && m_ps.zide().isPassedByFilter(t);
}

bool StreamContent::carriesBeiDouFiltered() const
{
    const int t = firstCarried(m_state.rtcm3, {{63, 63}, {1121, 1127}});
    return t && m_ps.zide().isPassedByFilter(t);
}

bool StreamContent::carriesDualFreqFiltered() const
{
    int t = firstCarried(m_state.rtcm3, {{1004, 1004}, {1012, 1012}, {1003, 1003}, {1011, 1011}});
    // MSM types are considered only when no dual-frequency legacy type is carried and an L2 phase
    // has been decoded.
    if (!t && m_state.rtcm3.hasL2Phase())
        t = firstCarried(m_state.rtcm3, {{1071, 1306}});
    return t && m_ps.zide().isPassedByFilter(t);
}

bool StreamContent::carriesObsFiltered() const
{
    const int t = firstCarried(m_state.rtcm3, {{1004, 1004}, {1012, 1012}, {1075, 1075}, {1003, 1003}, {1002, 1002},
                                         {1001, 1001}, {1011, 1011}, {1010, 1010}, {1009, 1009}});
    if (t)
        return m_ps.zide().isPassedByFilter(t);
    return anyCounted(m_state.rtcm3, {{1071, 1306}});
}

bool StreamContent::carriesOrbitsFiltered() const
{
    // Besides the ephemerides, the four single types are the SSR messages that contain orbits:
    // 1057 and 1060 for GPS, 1063 and 1066 for GLONASS. The SSR types between them carry clocks,
    // biases or accuracy and do not count.
    const int t = firstCarried(m_state.rtcm3, {{1019, 1020}, {1042, 1046}, {1057, 1057}, {1060, 1060}, {1063, 1063},
                                         {1066, 1066}});
    return t && m_ps.zide().isPassedByFilter(t);
}

bool StreamContent::carriesSsrFiltered() const
{
    const int t = firstCarried(m_state.rtcm3, {{1057, 1068}});
    return t && m_ps.zide().isPassedByFilter(t);
}

// Names the constellations whose observations still pass the filter. Types 1077, 1087 and 1127
// give "GPS+GLO+BDS"; the order comes from kSystems, not from the stream. Empty when no
// observation type passes.
QString StreamContent::navSystemText() const
{
    // Index into kConstellationObs, in the order the STR entries name them.
    static const struct
    {
        const char *name;
        int system;
    } kSystems[] = {{"GPS", 0}, {"GLO", 1}, {"GAL", 2}, {"BDS", 5}, {"QZS", 3}, {"SBAS", 4}};
    const QList<int> passing = rtcm3TypeList(true);
    QStringList names;
    for (const auto &sys : kSystems) {
        const auto &ranges = kConstellationObs[sys.system];
        const bool present = std::any_of(passing.begin(), passing.end(), [&](int t) {
            return std::any_of(std::begin(ranges), std::end(ranges),
                               [t](const std::pair<int, int> &r) { return t >= r.first && t <= r.second; });
        });
        if (present)
            names << QLatin1String(sys.name);
    }
    return names.join(QLatin1Char('+'));
}

bool StreamContent::hasGpsObs() const { return hasObs(m_state.rtcm3, 0); }

bool StreamContent::hasGlonassObs() const { return hasObs(m_state.rtcm3, 1); }

bool StreamContent::hasGalileoObs() const { return hasObs(m_state.rtcm3, 2); }

bool StreamContent::hasQzssObs() const { return hasObs(m_state.rtcm3, 3); }

bool StreamContent::hasSbasObs() const { return hasObs(m_state.rtcm3, 4); }

bool StreamContent::hasBeiDouObs() const { return hasObs(m_state.rtcm3, 5); }

bool StreamContent::filtersGpsObs() const { return filtersObs(m_ps.zide().isZideFilterActive(), m_ps.zide().getZideFilterList(), 0); }

bool StreamContent::filtersGlonassObs() const { return filtersObs(m_ps.zide().isZideFilterActive(), m_ps.zide().getZideFilterList(), 1); }

bool StreamContent::filtersGalileoObs() const { return filtersObs(m_ps.zide().isZideFilterActive(), m_ps.zide().getZideFilterList(), 2); }

bool StreamContent::filtersQzssObs() const { return filtersObs(m_ps.zide().isZideFilterActive(), m_ps.zide().getZideFilterList(), 3); }

bool StreamContent::filtersSbasObs() const { return filtersObs(m_ps.zide().isZideFilterActive(), m_ps.zide().getZideFilterList(), 4); }

bool StreamContent::filtersBeiDouObs() const { return filtersObs(m_ps.zide().isZideFilterActive(), m_ps.zide().getZideFilterList(), 5); }

// "none" means that the stream is not being parsed, even if its format is known: a pure u-blox
// stream has parsing switched off and gets this answer.
QString StreamContent::getFormatName() const
{
    if (!m_state.parsing)
        return QStringLiteral("none");
    if (m_state.isRtcm3)
        return QStringLiteral("RTCM 3.x");
    if (m_state.isRtcm2)
        return QStringLiteral("RTCM 2.x");
    if (m_state.isUblox)
        return QStringLiteral("uBlox");
    return m_state.msgsDecoded != 0 ? QStringLiteral("unknown") : QStringLiteral("No Msgs Decoded");
}

// -1 stands for a decoder without RTCM state, to keep it apart from real station numbers, which
// start at 0.
int StreamContent::getStationId() const
{
    const rtcm_t *rtcm = m_state.rtcm3.state().rtcm();
    return rtcm ? rtcm->staid : -1;
}

// Satellites are counted by their system, so the counts follow the library's
// own numbering; per epoch, over the decoder's window.
int StreamContent::countSats(int system)
{
    return m_state.rtcm3.satellites().tracked(system);
}

int StreamContent::getGpsSatCount()
{
    // Counts afresh on each call and keeps the result in the cache as a side effect. The six slots
    // follow the row order of kConstellationObs.
    return m_svCountCache[0] = countSats(SYS_GPS);
}

int StreamContent::getGlonassSatCount()
{
    return m_svCountCache[1] = countSats(SYS_GLO);
}

int StreamContent::getGalileoSatCount()
{
    return m_svCountCache[2] = countSats(SYS_GAL);
}

int StreamContent::getQzssSatCount()
{
    return m_svCountCache[3] = countSats(SYS_QZS);
}

int StreamContent::getSbasSatCount()
{
    return m_svCountCache[4] = countSats(SYS_SBS);
}

int StreamContent::getBeiDouSatCount()
{
    // SYS_CMP is the library's name for BeiDou, from its earlier name Compass.
    return m_svCountCache[5] = countSats(SYS_CMP);
}

// Brings four cache slots up to date, and only while the server has near streams. The QZSS and
// SBAS slots keep the value of their last direct call.
void StreamContent::refreshSvCounts()
{
    if (!m_state.server || !m_state.server->hasNearStreams())
        return;
    getGpsSatCount();
    getGlonassSatCount();
    getGalileoSatCount();
    getBeiDouSatCount();
}

void StreamContent::logRtcm3Summary()
{
    // The smaller of the two sizes limits the loops, so a message count beyond the type list
    // cannot lead to a read past its end.
    const int n = std::min<int>(m_state.chunk.msgsInChunk, m_state.chunk.types.size());
    QString text = QStringLiteral("MountPt <b>%1</b> [%2], %3 RTCM3 messages decoded, of %L4 so far.")
                       .arg(escHtml(m_ps.getMountPtName()), escHtml(m_ps.mountPtSlotLabel()))
                       .arg(m_state.chunk.msgsInChunk)
                       .arg(m_state.msgsDecoded);
    for (int i = 0; i < n; ++i) {
        const int t = m_state.chunk.types.at(i);
        // The counter already includes the whole chunk, so messages of the same type that follow
        // are taken off again. With 1077, 1005, 1077 in the chunk and a count of 10 for 1077, the
        // first is shown as the 9th and the last as the 10th.
        int later = 0;
        for (int j = i + 1; j < n; ++j)
            if (m_state.chunk.types.at(j) == t)
                ++later;
        text += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;RTCM3 Type <b>%1</b>&nbsp;(%2 bytes), the %3 message of this type "
                               "found so far. %4 %5")
                    .arg(t, 4, 10, QLatin1Char('0'))
                    .arg(m_state.chunk.frames.value(i).size(), 3, 10, QLatin1Char('0'))
                    .arg(ordinalText(m_state.rtcm3.getMsgCount(t) - later),
                         m_state.chunk.isFilteredAt(i) ? QStringLiteral("[Is Filtered]") : QString(),
                         m_state.chunk.isTranslatedAt(i) ? QStringLiteral("[Is Translated]") : QString());
    }
    m_ps.log(text, 4);
}

void StreamContent::logRtcm2Summary()
{
    const int n = std::min<int>(m_state.chunk.msgsInChunk, m_state.chunk.types.size());
    QString text = QStringLiteral("MountPt <b>%1</b> [%2], %3 RTCM2 messages decoded, of %L4 so far.")
                       .arg(escHtml(m_ps.getMountPtName()), escHtml(m_ps.mountPtSlotLabel()))
                       .arg(m_state.chunk.msgsInChunk)
                       .arg(m_state.msgsDecoded);
    for (int i = 0; i < n; ++i) {
        const int t = m_state.chunk.types.at(i);
        int later = 0;
        for (int j = i + 1; j < n; ++j)
            if (m_state.chunk.types.at(j) == t)
                ++later;
        // value() gives an empty array for an index past the end, so a message without stored
        // bytes is listed with a size of 0 instead of stopping the program.
        const QByteArray frame = m_state.chunk.frames.value(i);
        const QByteArray inner = m_state.chunk.rtcm2Extra.value(i);
        // The preamble letter is read through a bare pointer that carries no length, so an empty
        // frame gets "x" without a call.
        const QString mark = frame.isEmpty() ? QStringLiteral("x")
                                             : Rtcm2Decoder::getPreambleLetter(reinterpret_cast<const unsigned char *>(frame.constData()));
        text += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;RTCM2 Type <b>%1</b>&nbsp; (%2 full bytes (%3 inner bytes) at z=%4 s=%5, "
                               "p=%6), the %7 message of this type found so far. %8 %9")
                    .arg(t, 2, 10, QLatin1Char('0'))
                    .arg(frame.size(), 3, 10, QLatin1Char('0'))
                    .arg(inner.size(), 3, 10, QLatin1Char('0'))
                    .arg(Rtcm2Decoder::getZCount(inner), 6, 'f', 1)
                    .arg(Rtcm2Decoder::getSeqNo(inner))
                    .arg(mark, ordinalText(m_ps.rtcm2MsgCount(t) + 1 - later),
                         m_state.chunk.isFilteredAt(i) ? QStringLiteral("[Is Filtered]") : QString(),
                         m_state.chunk.isTranslatedAt(i) ? QStringLiteral("[Is Trans]") : QString());
    }
    m_ps.log(text, 4);
}

void StreamContent::logCurrentMsgList(const QString &label)
{
    // Flags belong to frames by position, so they mean something only if both lists have the same
    // length. Otherwise "--" is shown, which keeps "not decided yet" apart from "No".
    const bool flagsFit = m_state.chunk.filteredFlags.size() == m_state.chunk.frames.size();
    const bool transFit = m_state.chunk.translatedFlags.size() == m_state.chunk.frames.size();
    auto mark = [](bool fits, bool on) {
        if (!fits)
            return QStringLiteral("--");
        return on ? QStringLiteral("<font color=blue><b>Yes</b></font>") : QStringLiteral("No");
    };
    QString text = QStringLiteral("Current msg list at point: &nbsp;&nbsp;&nbsp;&nbsp;<colorblue><b>%1</b></font>").arg(escHtml(label));
    for (int i = 0; i < m_state.chunk.frames.size(); ++i)
        text += QStringLiteral("<br>Msg %1/%2, is a MType <b>%3</b> message (Filtered:%4, Trans:%5, is %L6 bytes) "
                               "&nbsp;&nbsp;&nbsp;&nbsp;decode as: %7")
                    .arg(i + 1)
                    .arg(m_state.chunk.frames.size())
                    .arg(m_state.chunk.types.value(i))
                    .arg(mark(flagsFit, m_state.chunk.isFilteredAt(i)), mark(transFit, m_state.chunk.isTranslatedAt(i)))
                    .arg(m_state.chunk.frames.at(i).size(), 3, 10, QLatin1Char('0'))
                    .arg(escHtml(m_state.chunk.getTextAt(i)));
    m_ps.log(text, 6);
}

// Unlike the other content queries this one reports both RTCM generations, each with its own
// heading and a line break between them. The RTCM 3 list covers the extra type ranges but leaves
// out types the filter holds back.
QString StreamContent::getMsgTypesAndRatesText() const
{
    QString text;
    bool rtcm2 = false;
    for (int t = 0; t < 100 && !rtcm2; ++t)
        rtcm2 = m_ps.rtcm2MsgCount(t) > 0;
    if (rtcm2)
        text += QStringLiteral("&nbsp;&nbsp;<b>RTCM2.x</b> messages (and rates) were: %1").arg(rtcm2ContentText());
    if (!m_state.rtcm3.getMsgTypes().isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1String("<br>");
        text += QStringLiteral("&nbsp;&nbsp;<b>RTCM3.x</b> messages (and rates) were: %1").arg(rtcm3ContentText(true, true));
    }
    return text;
}

QString StreamContent::removeFirstItemStartingWith(const QString &list, const QString &prefix)
{
    // Every text starts with an empty prefix, so without this check the first item would be
    // removed.
    if (prefix.isEmpty())
        return list;
    // Items are compared by their start, so "1006" finds "1006(30)" whatever its interval. One
    // item at most is removed, and a list without a match comes back unchanged.
    QStringList items = list.split(QLatin1String(", "));
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).startsWith(prefix)) {
            items.removeAt(i);
            break;
        }
    }
    return items.join(QLatin1String(", "));
}
