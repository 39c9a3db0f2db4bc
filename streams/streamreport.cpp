/*
 * Turns the state of one stream into text for the console, tool tips and web pages: short cells
 * such as status and up time, user lists, and the full station report. The report is built by a
 * chain of section functions that append to one StationReportText; each writes either table rows
 * or plain lines, and some open a table that the next section closes, so their order matters.
 * Station data comes from the decoder, either as received or as translated by ZIDE, while the
 * caster table entry fills in the rest. Text from outside is escaped before it is joined with
 * HTML.
 */
#include "streams/streamreport.h"
#include "foundation/texthelpers.h"

#include "streams/processstream.h"
#include "streams/streamstate.h"

#include "model/mountpt.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "foundation/positions.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "streams/antennatable.h"
#include "streams/pushinsourceview.h"
#include "streams/relaysourceview.h"
#include "streams/stationreporthost.h"
#include "streams/streamanalyser.h"
#include "streams/streamserver.h"

#include <QChar>

#include <algorithm>
#include <cmath>

namespace {

const QChar kReportDegree(0x00B0);

// For the fixed char arrays of the decoder's station record, which must be zero-terminated. The
// content comes from the stream, hence the escaping.
QString escField(const char *field)
{
    return QString::fromLatin1(field).toHtmlEscaped();
}

// The width is a minimum that counts the sign, the point and the decimals. A value of 7.5 with
// width 7 and 3 decimals gives two blanks and 7.500, while 5.1 with width 2 and 2 decimals gives
// 5.10 with no padding at all.
QString reportFixed(double value, int width, int decimals, QChar fill = QLatin1Char(' '))
{
    return QStringLiteral("%1").arg(value, width, 'f', decimals, fill);
}

// True when the decoder has counted at least one message in any of the ranges, both ends included.
bool anyCount(const Rtcm3Decoder &decoder, const QList<QPair<int, int>> &ranges)
{
    for (const auto &r : ranges)
        for (int m = r.first; m <= r.second; ++m)
            if (decoder.getMsgCount(m) > 0)
                return true;
    return false;
}

} // namespace

StreamReport::StreamReport(ProcessStream &stream, StreamState &state)
    : m_ps(stream)
    , m_state(state)
{
}

// Any of the three pointers may be null. A translated position wins over the one in the caster
// table; with neither, all values are zero. Angles are in degrees, the height in metres.
void StreamReport::getStationLLH(double *latitude, double *longitude, double *height) const
{
    const RtcmState &st = m_state.rtcm3.state();
    double llh[3] = {0, 0, 0};
    if (st.ecef_active && m_ps.zide().isTranslating()) {
        ecef2pos(st.tsta.pos, llh);
        // ecef2pos() returns radians, while the table position is already in degrees. The height
        // needs no conversion.
        llh[0] *= R2D;
        llh[1] *= R2D;
    } else if (m_state.mountPt) {
        llh[0] = m_state.mountPt->latitude(true);
        llh[1] = m_state.mountPt->longitude(true);
        llh[2] = m_state.mountPt->height(true);
    }
    if (latitude)
        *latitude = llh[0];
    if (longitude)
        *longitude = llh[1];
    if (height)
        *height = llh[2];
}

// Without a table entry the text is empty, even when a translated position exists.
QString StreamReport::getLocationText(int style) const
{
    if (!m_state.mountPt)
        return QString();
    const RtcmState &st = m_state.rtcm3.state();
    if (st.ecef_active && m_ps.zide().isTranslating()) {
        // A temporary entry carries the translated position, so both cases get their wording from
        // the same positionText().
        MountPt translated;
        copyTransPositionToMountPt(&translated, true);
        return QStringLiteral("[Trans] %1, AntHt: <b>%2</b>m ")
            .arg(translated.positionText(true, style))
            .arg(st.tsta.hgt, 0, 'f', 4);
    }
    return m_state.mountPt->positionText(true, style);
}

// Returns false and leaves the target untouched when it is null or no translated ECEF position is
// active. Whether ZIDE is translating at the moment is for the caller to test, as
// getLocationText() does.
bool StreamReport::copyTransPositionToMountPt(MountPt *mountPt, bool first) const
{
    const RtcmState &st = m_state.rtcm3.state();
    if (!mountPt || !st.ecef_active)
        return false;
    double llh[3];
    ecef2pos(st.tsta.pos, llh);
    // The factor is 180 divided by pi: 0.785398 radians become 45 degrees.
    mountPt->setLatitude(llh[0] * 57.29577951308232, first);
    mountPt->setLongitude(llh[1] * 57.29577951308232, first);
    mountPt->setHeight(llh[2], first);
    return true;
}

// The tests run from the most special case to the most general: a near stream takes the server's
// wording, a dead push-in is settled next, then active streams, then silent ones.
QString StreamReport::getStatusText() const
{
    const int type = m_state.mountPt ? m_state.mountPt->type() : m_state.kind;
    if (type == MountPtType::Near) {
        const QString text = m_state.server ? m_state.server->nearStreamStatusText(m_ps.getMountPtName()) : QString();
        return text.isEmpty() ? QStringLiteral("Offline") : text;
    }
    if (type == MountPtType::PushIn) {
        // The same rule as StreamHealth::isVeryStale(), including the lasting declaredStale flag.
        // The method is const but writes through the state reference, so merely showing the status
        // can declare a stream dead. Change the 90000 ms in both places together.
        if (m_state.declaredStale || (m_state.counters.bytesIn > 0 && !m_state.active))
            return QStringLiteral("Dead");
        if (m_state.counters.chunkTimer.isValid() && m_state.counters.chunkTimer.elapsed() >= 90000) {
            m_state.declaredStale = true;
            return QStringLiteral("Dead");
        }
    }
    if (m_state.active) {
        // isStale() may also write a caution to the log. The duration shown depends on its answer:
        // time since the last chunk when down, length of the session when up.
        const bool stale = m_ps.health().isStale();
        QString label = stale ? QStringLiteral("Dwn") : QStringLiteral("Up");
        const QString duration = durationText(stale ? m_state.counters.chunkTimer.elapsed() : m_state.counters.sessionTimer.elapsed(), false, false);
        // With no duration to show, the word is dropped, but a count of outages may still follow.
        if (duration.contains(QLatin1String("None")))
            label.clear();
        if (m_state.counters.dataOutages > 0) {
            // A push-in shows two numbers, outages and uses of its reservation, as in (3/12);
            // other streams show the outages alone.
            if (type == MountPtType::PushIn)
                label += QStringLiteral("(%L1/%L2)")
                             .arg(m_state.counters.dataOutages)
                             .arg(m_state.server ? m_state.server->pushInReservationUseCount(m_ps.getMountPtName()) : 0);
            else
                label += QStringLiteral("(%L1)").arg(m_state.counters.dataOutages);
        }
        return QStringLiteral("%1 %2").arg(duration, label);
    }
    // Either nothing ever came or the timer has only just started, so there is no age worth
    // printing.
    if (!m_state.counters.chunkTimer.isValid() || m_state.counters.chunkTimer.elapsed() == 0)
        return QStringLiteral("No Data");
    const QString d = durationText(m_state.counters.chunkTimer.elapsed(), false, false);
    // A relay with an allowed gap and a connection that is not in state 0 is pausing rather than
    // down, so it is worded as a wait.
    if (m_state.extraGapMs > 0 && m_state.relay && m_state.relay->connectionState() != 0)
        return QStringLiteral("Awaiting Data \n%1 Pause").arg(d);
    return QStringLiteral("No Data \n%1 Dwn").arg(d);
}

// Share of the time since boundAt in which data flowed, as a percentage coloured by its value. The
// compact form is for table cells; the other also includes the status text.
QString StreamReport::getUpTimePercentText(bool compact) const
{
    qint64 up = m_state.counters.upTimeMs;
    // Adds the current session only up to its last chunk, so a silence in progress does not count
    // as up time. With upTimeMs at 3600000, a session of 600000 and a last chunk 2000 ms ago, up
    // is 4198000.
    if (m_state.counters.sessionTimer.isValid() && m_state.counters.chunkTimer.isValid())
        up += m_state.counters.sessionTimer.elapsed() - m_state.counters.chunkTimer.elapsed();
    // Measured in UTC, so a clock set back could make it zero or negative; the next line then
    // gives 0 instead of dividing. For the 4198000 ms above and two hours bound, the result is
    // 58.3%.
    const qint64 bound = m_state.counters.boundAt.msecsTo(Clock::instance()->nowUtc());
    const double percent = bound > 0 ? std::max(0.0, double(up) * 100.0 / double(bound)) : 0.0;
    const QString colour = percentColour(float(percent));
    const QString value = QStringLiteral("%1").arg(percent, 2, 'f', 1, QLatin1Char('0'));
    const QString duration = htmlNoBreak(durationText(up, false, true), false);
    if (compact)
        return QStringLiteral("%1&nbsp;(%2)&nbsp;<font color=%3><b>%4%</b></font>")
            .arg(duration)
            .arg(m_state.counters.dataOutages)
            .arg(colour, value);
    return QStringLiteral("<span style=white-space: nowrap>%1&nbsp;(%2&nbsp;&nbsp;<font color=%3><b>%4%</b></font>"
                          "&nbsp;overall)</span>")
        .arg(getStatusText(), duration, colour, value);
}

// A stream that never had data added gets a full day from getMsSinceLastAdd(), so it carries the
// stale mark as well.
QString StreamReport::getLastAddText() const
{
    const qint64 ms = m_ps.health().getMsSinceLastAdd();
    return QStringLiteral("%1 ago %2")
        .arg(durationText(ms, true, false),
             ms > 15500 ? QStringLiteral("<br><font color=orange><b>Stale?</b><font>") : QString());
}

QString StreamReport::getParseTimeText() const
{
    // The letter tells the two cases apart: A while the analysis is running, P otherwise. The time
    // is counted from analysisEndTimer in both.
    return QString::fromLatin1(m_state.analysisRunning ? "%1 (A)" : "%1 (P)").arg(durationText(m_state.counters.analysisEndTimer.elapsed(), false, false));
}

QString StreamReport::getLoggedText() const
{
    return bytesText(m_state.counters.bytesLogged);
}

QString StreamReport::getOutputText() const
{
    return bytesText(m_state.counters.bytesOut);
}

QString StreamReport::getUsedText() const
{
    return bytesText(m_state.counters.bytesUsed);
}

// During an analysis the analyser's own byte count is shown. The rate is added only once
// checkBandwidth() has measured one, since zero means not measured yet.
QString StreamReport::getInputText() const
{
    if (m_state.analysisRunning && m_state.analyser)
        return QStringLiteral("Analysis... \r%1").arg(bytesText(quint64(m_state.analyser->getBytesSeen())));
    if (m_ps.health().getMeasuredBps() == 0)
        return bytesText(m_state.counters.bytesIn);
    return QStringLiteral("%1 \r[~%2bps]").arg(bytesText(m_state.counters.bytesIn)).arg(m_ps.health().getMeasuredBps());
}

// Not const by design of its counters: for a near stream the client count is fetched from the
// server and stored in the state before it is shown.
QString StreamReport::getClientsText()
{
    const int type = m_state.mountPt ? m_state.mountPt->type() : m_state.kind;
    if (type == MountPtType::Near && m_state.server)
        m_state.counters.currentClients = m_state.server->clientCountForMountPt(m_ps.getMountPtName());
    QString mark;
    if (type == MountPtType::PushIn) {
        // The first match wins, so a reserved connection shows [R] even when it is marked for
        // disconnection. Without a source or a live connection the mark is [?].
        if (!m_state.pushIn || !m_state.pushIn->hasConnection())
            mark = QStringLiteral(" [?]");
        else if (m_state.pushIn->isReserved())
            mark = QStringLiteral(" [R]");
        else if (m_state.pushIn->isMarkedForDisconnect())
            mark = QStringLiteral(" [X]");
        else
            mark = QStringLiteral(" [U]");
    }
    return QStringLiteral("%L1 / %L2%3").arg(m_state.counters.currentClients).arg(m_state.counters.totalSubscribers).arg(mark);
}

// Base of the map links built here and in the station report; the query with latitude and
// longitude is appended to it.
const QString StreamReport::kMapSearchAddress = QStringLiteral("https://www.google.com/maps/search/");

// Null when the stream has no server, and the server may return null as well, so every user of it
// tests the result.
StationReportHost *StreamReport::reportHost() const
{
    return m_state.server ? m_state.server->reportHost() : nullptr;
}

// A null record has no antenna. The setup number and the receiver fields do not count: a record
// with nothing but those gets no antenna section on its own account.
bool StreamReport::hasAntennaInfo(const sta_t *record)
{
    if (!record)
        return false;
    return record->antdes[0] || record->antsno[0] || record->del[0] != 0.0 || record->del[1] != 0.0
        || record->del[2] != 0.0 || record->hgt != 0.0;
}

// Takes the texts in two bracket pairs apart. For "[tcp/eth0] [Base crew]" the connection becomes
// tcp&nbsp;eth0 and the contact Base&nbsp;crew. The outputs are left as they were when the header
// does not have exactly two of each bracket.
void StreamReport::splitVeskAgentHeader(const QString &value, QString *connection, QString *contact)
{
    if (!connection || !contact)
        return;
    if (value.count(QLatin1Char('[')) != 2 || value.count(QLatin1Char(']')) != 2)
        return;
    const int i = value.indexOf(QLatin1Char('['));
    const int j = value.indexOf(QLatin1Char(']'));
    // Brackets in the wrong order, as in "][", are refused before anything is written.
    if (i >= j)
        return;
    *connection = value.mid(i + 1, j - i - 1);
    // Searched from the first closing bracket on. Nested pairs such as "[[a]b]" have no further
    // opening bracket there, so k is -1 and the contact is not taken.
    const int k = value.indexOf(QLatin1Char('['), j);
    const int l = k >= 0 ? value.indexOf(QLatin1Char(']'), k) : -1;
    if (k >= 0 && k < l)
        *contact = value.mid(k + 1, l - k - 1);
    // The bracket tests ran on the raw value; the parts are escaped before
    // their blanks and slashes become HTML.
    *connection = escHtml(*connection).replace(QLatin1Char('/'), QLatin1String("&nbsp;"));
    // Blanks around two slashes with nothing between them show that the fields were sent empty, so
    // no contact is shown.
    if (contact->contains(QLatin1String(" /  / ")))
        contact->clear();
    else
        *contact = escHtml(*contact).replace(QLatin1Char(' '), QLatin1String("&nbsp;"));
}

// Returns an empty text for a first connection or an unknown count; the ordinal appears from the
// second connection on.
QString StreamReport::getConnectionOrdinalText() const
{
    int n = 0;
    const QString name = m_ps.getMountPtName();
    // The count has a different source for each kind: relays ask the report host, push-ins use the
    // count of their reservation. Other kinds stay at 0 and give no text.
    if (m_state.mountPt && m_state.mountPt->type() == MountPtType::Relay) {
        if (StationReportHost *host = reportHost())
            n = host->relayConnectionAttempts(name);
    } else if (m_state.mountPt && m_state.mountPt->type() == MountPtType::PushIn) {
        // Shown whenever the pushing connection holds a reservation.
        if (m_state.pushIn && m_state.pushIn->isReserved() && m_state.server)
            n = m_state.server->pushInReservationUseCount(name);
    }
    if (n <= 1)
        return QString();
    return QStringLiteral(" is <b>%1</b> connection").arg(ordinalText(n));
}

// Fills all three texts or, if any pointer is null, none of them. The location is returned as
// plain text and has to be escaped by the caller, while the country name may hold HTML, which is
// why getStreamsSummaryRow() converts it for a button label.
void StreamReport::getLocationTexts(const MountPt *mountPt, QString *location, QString *countryNameText,
                                     QString *countryCode) const
{
    if (!mountPt || !location || !countryNameText || !countryCode)
        return;
    // Three sources in turn: the two forms of the entry's own country, then a lookup by its IP
    // address. The lookup's XXX stands for no result and is turned into an empty code.
    QString code = mountPt->strCountry(false);
    if (code.isEmpty())
        code = mountPt->strCountry(true);
    if (code.isEmpty()) {
        if (StationReportHost *host = reportHost())
            code = host->ipCountryCode(mountPt->ipAddress());
        if (code == QLatin1String("XXX"))
            code.clear();
    }
    *countryCode = code;
    *countryNameText = countryName(code, true);
    *location = mountPt->strIdentifier(true);
    // The name and the location get a word to show, while an unknown country code stays empty for
    // callers that test it.
    if (countryNameText->isEmpty())
        *countryNameText = QStringLiteral("Unknown");
    if (location->isEmpty())
        *location = QStringLiteral("Unknown");
}

// Names of the users on a stream, sorted without regard to case and limited to 100. Empty without
// a report host or without users.
QString StreamReport::getConnectedUserNames(const QString &name) const
{
    StationReportHost *host = reportHost();
    if (!host)
        return QString();
    QStringList names = host->userNamesForMountPt(name);
    // Sorted before escaping and before the cut, so entities do not disturb the order and the 100
    // names kept are the first ones alphabetically.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (QString &n : names)
        n = htmlNoBreak(escHtml(n), false);
    if (names.size() > 100) {
        names = names.mid(0, 100);
        // Appended after the cut, so a longer list ends in dots as its 101st entry.
        names.append(QStringLiteral("..."));
    }
    if (names.isEmpty())
        return QString();
    return QStringLiteral("&nbsp;&nbsp;User&nbsp;Names:<br>&nbsp;&nbsp;<b>%1</b>")
        .arg(joinList(&names, QStringLiteral(",&nbsp;&nbsp;"), 5, QStringLiteral("<br>&nbsp;&nbsp;")));
}

// Builds one table row for each connection. Only the table form exists: asking for lines gives an
// empty text. The token is passed on to the links and forms, so callers should hand over one that
// is already checked, as addUsers() does with ownToken.
QString StreamReport::getConnectedUserDetails(const QString &name, const QString &token, bool htmlHeadings,
                                               bool asTable) const
{
    StationReportHost *host = reportHost();
    if (!host || !host->hasReportLinks())
        return QStringLiteral("Err: getConnectedUserDetails() bad class ptr.");
    if (!asTable)
        return QString();
    const QString cellHead = QStringLiteral("<td><nobr>&nbsp;%1&nbsp;<nobr></b></td>");
    QString text = QStringLiteral("<table id=btbl><tr><td><nobr>&nbsp;User&nbsp;Account&nbsp;<nobr></td><td><nobr>"
                                  "&nbsp;Owner&nbsp;<nobr></td>");
    for (const char *h : {"Connect&nbsp;Time", "NMEA&nbsp;Cnt", "GNSS&nbsp;Fix", "NMEA&nbsp;Age", "SV&nbsp;Cnt",
                          "Baseline", "Map&nbsp;View"})
        text += cellHead.arg(QLatin1String(h));
    text += QStringLiteral("</tr>");
    const bool secure = m_state.mountPt && m_state.mountPt->isSecure();
    const int listener = m_state.pushIn ? m_state.pushIn->listenerIndex() : 0;
    QStringList rows;
    // Each record is a list by position: user, address, port, connect time, NMEA count, fix, NMEA
    // age, satellites and baseline. A record with fewer than these nine fields is skipped, since
    // the code below reads up to index 8.
    for (const QStringList &c : host->connectedUserDetails(name)) {
        if (c.size() < 9)
            continue;
        const QString user = c.at(0), ip = c.at(1), port = c.at(2);
        QString owner = host->ownerOfUser(user);
        // Two fixed phrases from the host mean that there is no owner. They are matched word for
        // word, so they must change here whenever the host's wording does.
        if (owner == QLatin1String("No Owner assigned"))
            owner = QStringLiteral("None");
        else if (owner == QLatin1String("No Customer match found"))
            owner.clear();
        QString map;
        if (htmlHeadings) {
            // The count is text with thousands separators: "1,234" is read as 1234. A rover that
            // sent positions gets a path map, one that did not gets a map by its address if that
            // is public and known, and the rest get a dash.
            if (QString(c.at(4)).remove(QLatin1Char(',')).toLongLong() > 0)
                map = host->userPathPostForm(user, ip, port, name, token, QStringLiteral(" Map\u00A0Path "));
            else if (!isLocalIp(ip) && host->knowsIpPosition(ip))
                map = host->userPathPostForm(user, ip, port, name, token, QStringLiteral(" Map\u00A0IP "));
            else
                map = QStringLiteral(" - ");
        }
        QString row = QStringLiteral("<tr><td><nobr>&nbsp;%1&nbsp;</nobr></td>")
                          .arg(host->userReportLink(user, name, listener, ip, port, QStringLiteral("4M"), token, secure));
        row += QStringLiteral("<td><nobr>&nbsp;%1&nbsp;</nobr></td>").arg(escHtml(owner));
        // The connect time, fix and baseline are the caster's own HTML; the
        // count, age and satellites are the rover's NMEA text.
        for (int k = 3; k <= 8; ++k) {
            // Columns 3, 5 and 8 are passed through as HTML; escaping them would show their tags.
            // A new column must be put on the right side of this test.
            const bool own = k == 3 || k == 5 || k == 8;
            row += QStringLiteral("<td><nobr>&nbsp;%1&nbsp;</nobr></td>").arg(own ? c.at(k) : escHtml(c.at(k)));
        }
        row += QStringLiteral("<td>%1</td></tr>").arg(map);
        rows << row;
    }
    // The rows are compared as finished HTML. They all begin with the same markup, so the user
    // link in the first cell decides the order.
    std::sort(rows.begin(), rows.end());
    text += QStringLiteral("%1</table>").arg(rows.join(QLatin1Char(' ')));
    text += QStringLiteral("(Click&nbsp;a&nbsp;user&nbsp;to&nbsp;view&nbsp;details)");
    return text;
}

// The console's account of who receives the stream now: a count line, then
// one line per client (user, address, time connected, NMEA sent), sorted.
QString StreamReport::connectedUsersText(const QString &name) const
{
    // May be null; the loop below then runs over an empty list and the text still reports the
    // counts.
    StationReportHost *host = reportHost();
    const QString separator = QStringLiteral("<br>&nbsp;&nbsp; ");
    QString text = QStringLiteral("There are <b>%L1</b> users connected to the stream: <b>%2</b>, there have been "
                                  "<b>%L3</b> user connections from last restart.")
                       .arg(m_ps.getCurrentClients())
                       .arg(escHtml(name))
                       .arg(m_ps.getTotalSubscribers());
    // The clients of a push-out are connected to the remote caster, so the count above would
    // mislead without this note.
    if (m_state.kind == MountPtType::PushOut)
        text += QStringLiteral("<br>Note: <b>PUSH-Out</b> streams have connections at the remote Caster, not here.");
    QStringList lines;
    for (const QStringList &c : host ? host->connectedUserDetails(name) : QList<QStringList>()) {
        // Five fields are enough here, because the fix, age, satellites and baseline are not
        // shown.
        if (c.size() < 5)
            continue;
        lines << QStringLiteral("<b>%1</b> from %2:%3, connected %4, NMEA sent: %5")
                     .arg(escHtml(c.at(0)), escHtml(c.at(1)), escHtml(c.at(2)), c.at(3), escHtml(c.at(4)));
    }
    if (lines.isEmpty()) {
        lines << QStringLiteral("There are no active connections at this time");
    } else {
        // Only real entries are sorted; each starts with the user name, so that is the order.
        std::sort(lines.begin(), lines.end());
    }
    return text + separator + lines.join(separator);
}

// An empty text while no log is open, so it can be appended to a report without a test. The file
// size covers the current log alone, the other figure everything logged so far.
QString StreamReport::dataLogLineText() const
{
    const StreamDataLog &log = m_ps.dataLog();
    if (!log.isDataLogOpen())
        return QString();
    return QStringLiteral("<br>&nbsp;&nbsp; <b>LOG</b>: Current log is: %1 (size: <b>%2</b>, with %3 logged overall)")
        .arg(escHtml(log.dataLogFileName()), bytesText(log.dataLogFileBytes()),
             bytesText(m_ps.counters().getBytesLogged()));
}

// The short way in for callers without a web session: no token, user names instead of the full
// table, no extra map link, and the antenna's uses included. The trusted flag serves as the wish
// to see users too.
QString StreamReport::getStationReport(const MountPt *pushedMp, bool trusted, bool htmlHeadings, bool asTable)
{
    // During shutdown the server's tables are not consulted any more; a fixed text is returned
    // instead.
    if (m_state.server && m_state.server->isQuitting())
        return QStringLiteral("Quiting...");
    return buildStationReport(pushedMp, trusted, htmlHeadings, asTable, trusted, QString(), true, false, true);
}

namespace {

// One station report as it is written: the stream it reports on, what the
// caller asked for, the stream's record, the station data in use, and the
// text so far. Each section below adds to it, in the report's order.
struct StationReportText
{
    // buildStationReport() fills these members by position, so a member added here needs its value
    // at the same place there. The references tie the object to one call; it must not outlive the
    // stream. The pointers pushedMp, mp, host, details and position may each be null, and the
    // sections test them.
    ProcessStream &stream;
    StreamState &state;
    const StreamReport &report;
    bool asTable;
    bool htmlHeadings;
    const MountPt *pushedMp;
    const MountPt *mp;
    QString name;
    StationReportHost *host;
    QString ownToken;
    // The station descriptors and position shown: the translated ones while
    // those translation steps are on.
    const sta_t *details;
    // Chosen separately from details, since the two translation steps can be switched on
    // independently.
    const sta_t *position;
    const RtcmStationIndicators &ind;
    // Zero means that no identity is known, and the row is then left out.
    int stationId;
    QString text;
    // A row has been written since the last heading that clears this.
    bool rows = false;

    // Adds a table row or a line, as the report is written.
    void row(const QString &tableForm, const QString &lineForm)
    {
        // The caller builds both forms and one of them is dropped. A call may pass an empty text
        // for a form it does not use; rows is set all the same.
        text += asTable ? tableForm : lineForm;
        rows = true;
    }
    // Adds a section heading, only below rows written before it.
    bool label(const QString &heading, bool clears)
    {
        // Avoids a heading directly under the title when nothing has been written yet. With clears
        // set, the next heading in turn needs a row of its own before it. The result tells the
        // caller whether the heading was written, which addAntenna() uses.
        if (!rows)
            return false;
        text += heading;
        if (clears)
            rows = false;
        return true;
    }
};

// The title: the stream, or the pushed stream, where it comes from and where it goes.
void addHeader(StationReportText &out)
{
    // A report about a push-out names the pushed stream first and then the source and destination;
    // otherwise the title is the stream itself with its hidden and secure marks.
    if (!out.pushedMp) {
        out.text += QStringLiteral("<nobr>Station details for stream:&nbsp;&nbsp;&nbsp;<font color==blue><b>%1</b></font>&nbsp;%2&nbsp;%3%4</nobr>")
                 .arg(htmlNoBreak(escHtml(out.name), false), out.mp ? out.mp->instanceText() : QString(),
                      out.mp && out.mp->isHidden() ? QStringLiteral("&nbsp;[H]") : QString(),
                      out.mp && out.mp->isSecure() ? QStringLiteral("&nbsp;[S]") : QString());
    } else {
        out.text += QStringLiteral("<nobr>Station details for PUSHED stream: &nbsp;&nbsp; <font color==blue><b>%1</b></font></nobr>&nbsp;%2")
                 .arg(escHtml(out.pushedMp->displayName()), out.mp ? out.mp->instanceText() : QString());
        out.text += QStringLiteral("<br><nobr>&nbsp;&nbsp;This stream is from: %1</nobr>")
                 .arg(out.name.isEmpty() ? QStringLiteral("[Offline]") : escHtml(out.name));
        out.text += QStringLiteral("<br><nobr>&nbsp;&nbsp;And sent to: %1:%2 using: %3</nobr>")
                 .arg(escHtml(out.pushedMp->ipAddress()), QString::number(out.pushedMp->port()),
                      out.pushedMp->isRev2() ? QStringLiteral("NTRIP <b>Rev2</b>")
                                         : (out.pushedMp->type() == MountPtType::RawTcp ? QStringLiteral("Raw <b>TCP/IP</b>")
                                                                                    : QStringLiteral("NTRIP <b>Rev1</b>")));
    }
}

// For a stream that is not parsed, what its caster-table entry states; opens the first table.
void addParseState(StationReportText &out)
{
    // An unparsed stream has no decoded station data, so the table entry is all there is to show.
    // When a table is wanted, both branches leave it open for addStreamRows() to continue and
    // close.
    if (!out.state.parsing) {
        // Set by hand because the lines below are appended directly; later headings then know that
        // there is something above them.
        out.rows = true;
        const QString note = out.pushedMp ? QStringLiteral("<nobr>(no need w/PUSH-Out)</nobr>") : QString();
        QString format;
        // The detected format is quoted only after an analysis that has started and is finished.
        // If it detected nothing, the brackets are left out as well.
        if (out.state.analyser && out.state.analysisStarted && !out.state.analysisRunning)
            format = QLatin1Char('[') + escHtml(out.state.analyser->detectedText()) + QLatin1Char(']');
        if (format.contains(QLatin1String("Nothing")))
            format.clear();
        if (out.mp && out.mp->isSecure())
            out.text += QStringLiteral("<br><nobr>&nbsp;&nbsp;The connection is <font color=blue><b>Secure</b></font> ");
        out.text += QStringLiteral("<br><nobr>&nbsp;&nbsp;This stream is <font color=red><b>NOT</b></font> Parsed, %1%2</nobr>").arg(note, format);
        out.text += QStringLiteral("<br><nobr>&nbsp;&nbsp;Caster Table Entry states these details:</nobr>");
        if (out.asTable)
            out.text += QStringLiteral("<table id=twoColTbl>");
        const QString fmt = out.mp ? escHtml(out.mp->strFormat(true)) : QString();
        const QString det = out.mp ? escHtml(out.mp->strFormatDetails(true)) : QString();
        const QString nav = out.mp ? escHtml(out.mp->strNavSystem(true)) : QString();
        // Without an entry a default position is used, so the rows can still be formatted.
        const LLH llh = out.mp ? out.mp->strPosition(true) : LLH();
        const QString lat = plusSignText(llh.latitude) + reportFixed(llh.latitude, 2, 2, QLatin1Char('0'));
        const QString lon = plusSignText(llh.longitude) + reportFixed(llh.longitude, 2, 2, QLatin1Char('0'));
        out.row(QStringLiteral("<tr><td>Message&nbsp;Format&nbsp;</td><td><b>%1</b></td></tr>").arg(fmt),
            QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Message format: [<b>%1</b>]</nobr>").arg(fmt));
        // The line form breaks the list at every 8th comma, closing and reopening the nobr element
        // so that each part stays on one line. The table form lets the cell wrap.
        out.row(QStringLiteral("<tr><td>Message&nbsp;List&nbsp;</td><td>%1</td></tr>").arg(det),
            QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Message List: [%1]</nobr>")
                .arg(insertEveryNth(det, QStringLiteral(","),
                                    QStringLiteral("<br></nobr><nobr>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"), 8)));
        out.row(QStringLiteral("<tr><td>GNSS&nbsp;Types&nbsp;</td><td>%1</td></tr>").arg(nav),
            QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;GNSS Types: [%1]</nobr>").arg(nav));
        out.row(QStringLiteral("<tr><td>Gross&nbsp;Location&nbsp;</td><td>Lat:&nbsp;%1&nbsp;&nbsp;Long:&nbsp;%2</td></tr>").arg(lat, lon),
            QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Gross Location: [Lat:&nbsp;%1&nbsp;&nbsp;Long:&nbsp;%2]</nobr>").arg(lat, lon));
    } else if (out.asTable) {
        out.text += QStringLiteral("<table id=twoColTbl>");
    }
}

// Where the stream is, how it connects, and the station's names, receiver and identity.
void addStreamRows(StationReportText &out)
{
    if (out.mp) {
        QString city = out.mp->strIdentifier(true);
        // Many entries repeat the stream's name as their identifier; then the row would say
        // nothing new and is left out.
        if (!city.isEmpty() && city != out.name) {
            QString located = escHtml(city);
            const QString code = out.mp->strCountry(true);
            if (!code.isEmpty())
                located += QStringLiteral(",&nbsp;%1").arg(countryName(code, true));
            out.row(QStringLiteral("<tr><td>Located&nbsp;at&nbsp;</td><td><b>%1</b></td></tr>").arg(located),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Located at:&nbsp;&nbsp;    <b>%1</b></nobr>").arg(located));
        }
        // A pushed stream's report leaves this out, as its title already concerns another entry.
        if (out.mp->isHidden() && !out.pushedMp)
            out.row(QStringLiteral("<tr><td>Stream is </td><td><b>Hidden</b> in the Tables</td></tr>"),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Stream is &nbsp;&nbsp;    <b>Hidden</b> in the Tables </nobr>"));
        if (out.mp->isSecure())
            out.row(QStringLiteral("<tr><td>SSL </td><td>Stream connects with a secure socket</td></tr>"),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Stream connects with a secure socket</nobr>"));
        if (out.mp->type() == MountPtType::PushIn && out.state.pushIn && out.state.pushIn->hasConnection()) {
            // Escaped before the blanks are replaced, so the agent stays one unbroken word in the
            // cell.
            const QString agent = escHtml(out.state.pushIn->agent()).replace(QLatin1Char(' '), QLatin1Char('_'));
            if (!agent.isEmpty())
                out.row(QStringLiteral("<tr><td>NTRIP Agent </td><td><b>%1</b></td></tr>").arg(agent),
                    QStringLiteral("<br><nobr>&nbsp;&nbsp;NTRIP Agent:&nbsp;&nbsp;    <b>%1</b></nobr>").arg(agent));
            const QString header = out.state.pushIn->veskAgentHeader();
            if (!header.isEmpty()) {
                QString connection, contact;
                // Both texts start empty and stay so when the header is malformed, in which case
                // neither row is written.
                StreamReport::splitVeskAgentHeader(header, &connection, &contact);
                if (!connection.isEmpty())
                    out.row(QStringLiteral("<tr><td>Connection </td><td><b>%1</b></td></tr>").arg(connection),
                        QStringLiteral("<br><nobr>&nbsp;&nbsp;Connection:&nbsp;&nbsp;    <b>%1</b></nobr>").arg(connection));
                if (!contact.isEmpty())
                    out.row(QStringLiteral("<tr><td>Contact </td><td>%1</b></td></tr>").arg(contact),
                        QStringLiteral("<br><nobr>&nbsp;&nbsp;Contact:&nbsp;&nbsp;    %1</nobr>").arg(contact));
            }
        }
    }
    // The record exists only when the decoder has a state. Each row inside tests its own field
    // again, so one field that is set does not bring out empty rows for the others.
    if (out.details && (out.details->name[0] || out.details->marker[0] || out.details->rectype[0] || out.details->recver[0]
                    || out.details->recsno[0] || out.ind.ind_ref > 0)) {
        if (out.details->name[0])
            out.row(QStringLiteral("<tr><td>Name&nbsp;</td><td><b>%1</b></td></tr>").arg(escField(out.details->name)),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Name:&nbsp;&nbsp;    <b>%1</b></nobr>").arg(escField(out.details->name)));
        if (out.details->marker[0])
            out.row(QStringLiteral("<tr><td>Marker&nbsp;</td><td><b>%1</b></td></tr>").arg(escField(out.details->marker)),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Marker:&nbsp;&nbsp;  <b>%1</b></nobr>").arg(escField(out.details->marker)));
        if (out.details->rectype[0])
            out.row(QStringLiteral("<tr><td>Receiver&nbsp;Type&nbsp;</td><td><b>%1</b></td></tr>").arg(escField(out.details->rectype)),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Receiver Type:&nbsp;&nbsp; <b>%1</b></nobr>").arg(escField(out.details->rectype)));
        if (out.details->recver[0] || out.details->recsno[0])
            out.row(QStringLiteral("<tr><td>Receiver&nbsp;Firmware&nbsp;&nbsp;</td><td><b>%1</b>&nbsp;&nbsp;SerialNo:  <b>%2</b></td></tr>")
                    .arg(escField(out.details->recver), escField(out.details->recsno)),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Receiver Firmware:&nbsp;&nbsp; <b>%1</b>&nbsp;&nbsp;SerialNo:  <b>%2</b></nobr>")
                    .arg(escField(out.details->recver), escField(out.details->recsno)));
    }
    if (out.stationId > 0)
        out.row(QStringLiteral("<tr><td>Station&nbsp;Identity&nbsp;</td><td><b>%1</b></td></tr>").arg(out.stationId),
            QStringLiteral("<br><nobr>&nbsp;&nbsp;Station Identity:&nbsp;&nbsp; <b>%1</b></nobr>").arg(out.stationId));
    // Ends the table opened by addParseState() and starts the one for the antenna, which
    // addAntenna() closes even when it adds no rows.
    if (out.asTable)
        out.text += QStringLiteral("</table><table id=twoColTbl>");
}

// The antenna: its description, the names the antenna table knows for it, serial number, delta and height.
void addAntenna(StationReportText &out, bool usedFor)
{
    const QString antennaLabel = out.htmlHeadings ? QStringLiteral("<br><h4><i>Antenna</i></h4>") : QStringLiteral("<br>---- Antenna");
    // The description and the position may come from different records, one translated and one
    // not, so information in either is enough for the section.
    if (StreamReport::hasAntennaInfo(out.details) || StreamReport::hasAntennaInfo(out.position)) {
        // label() has to run in any case, so it stands first in the test. The translation note is
        // added only beneath a heading that was really written.
        if (out.label(antennaLabel, true) && out.state.rtcm3.state().station_active)
            out.row(QStringLiteral("<tr><td>ZIDE&nbsp;Active&nbsp;</td><td>Station Details Translated</td></tr>"),
                QStringLiteral(" [Station Details Translated]"));
        if (out.details && out.details->antdes[0]) {
            const QString raw = QString::fromLatin1(out.details->antdes);
            const QString shown = escHtml(raw);
            out.row(QStringLiteral("<tr><td>Antenna&nbsp;Description&nbsp;</td><td><b>%1</b></td></tr>").arg(shown),
                QStringLiteral("<nobr>&nbsp;&nbsp;Antenna Description:&nbsp;&nbsp;  <b>%1</b></nobr>").arg(shown));
            const AntennaTable *table = out.host ? out.host->antennaTable() : nullptr;
            if (table) {
                // Looked up with the raw text, not the escaped one, since entities would not match
                // the table.
                QStringList names = table->namesFor(raw, true);
                names.removeDuplicates();
                // Drops the radome word NONE and the padding, so that "ANT1    NONE" becomes
                // "ANT1" for the comparison below.
                const QString bare = QString(raw).remove(QStringLiteral(" NONE")).simplified();
                const QString joined = escHtml(names.join(QStringLiteral(", ")));
                // Two to nine names are listed as similar. A single name is offered as the
                // preferred one only if it does not contain the bare description already. Ten or
                // more are too many to help and are not shown.
                if (names.size() >= 2 && names.size() <= 9)
                    out.row(QStringLiteral("<tr><td><i>Similar&nbsp;Text</i>&nbsp;</td><td><b>%1</b></td></tr>").arg(joined),
                        QStringLiteral("<br><nobr>&nbsp;&nbsp;[<i>Similar&nbsp;Text</i>:]&nbsp;&nbsp;  <b>%1</b></nobr>").arg(joined));
                else if (names.size() == 1 && !names.first().contains(bare))
                    out.row(QStringLiteral("<tr><td><i>Preferred&nbsp;Text</i>&nbsp;</td><td><b>%1</b></td></tr>").arg(joined),
                        QStringLiteral("<br><nobr>&nbsp;&nbsp;[<i>Preferred&nbsp;Text</i>:]&nbsp;&nbsp;  <b>%1</b></nobr>").arg(joined));
                if (usedFor) {
                    QStringList uses = table->descriptionsFor(raw, true);
                    uses.removeDuplicates();
                    const QString used = escHtml(uses.join(QStringLiteral(", ")));
                    // The same idea as above with a limit of 11, and only for callers that asked
                    // for it.
                    if (!uses.isEmpty() && uses.size() <= 11)
                        out.row(QStringLiteral("<tr><td><i>Used&nbsp;For</i>&nbsp;</td><td><b>%1</b></td></tr>").arg(used),
                            QStringLiteral("<br><nobr>&nbsp;&nbsp;[<i>Used For</i>:]&nbsp;&nbsp;  <b>%1</b></nobr>").arg(used));
                }
            }
        }
        if (out.details && out.details->antsno[0])
            out.row(QStringLiteral("<tr><td>Antenna&nbsp;SerialNo&nbsp;</td><td><b>%1</b>&nbsp;&nbsp;Setup: <b>%2</b></td></tr>")
                    .arg(escField(out.details->antsno)).arg(out.details->antsetup),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Antenna SerialNo:&nbsp;&nbsp;  <b>%1</b>&nbsp;&nbsp;Setup: <b>%2</b></nobr>")
                    .arg(escField(out.details->antsno)).arg(out.details->antsetup));
        // A delta of all zeros means that none was sent. Type 0 gives the offsets as east, north
        // and up; any other type is labelled XYZ.
        if (out.position && (out.position->del[0] != 0.0 || out.position->del[1] != 0.0 || out.position->del[2] != 0.0)) {
            const QString d = QStringLiteral("%1, %2, %3 in %4")
                                  .arg(QString::number(out.position->del[0], 'g', 6), QString::number(out.position->del[1], 'g', 6),
                                       QString::number(out.position->del[2], 'g', 6),
                                       out.position->deltype == 0 ? QStringLiteral("ENU") : QStringLiteral("XYZ"));
            out.row(QStringLiteral("<tr><td>Ant&nbsp;Delta&nbsp;</td><td><b>%1</b></td></tr>").arg(d),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Ant&nbsp;Delta:&nbsp;&nbsp; <b>%1</b></nobr>").arg(d));
        }
        if (out.position && out.position->hgt != 0.0)
            out.row(QStringLiteral("<tr><td>Ant&nbsp;Height&nbsp;</td><td><b>%1</b> m</td></tr>").arg(out.position->hgt, 0, 'f', 4),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Ant&nbsp;Height:&nbsp;&nbsp; <b>%1</b> m</nobr>").arg(out.position->hgt, 0, 'f', 4));
    }
    // Closes the table whether or not there was an antenna, because addStreamRows() has opened it
    // in either case.
    if (out.asTable)
        out.text += QStringLiteral("</table>");
}

// The antenna's position in several forms, with a map link in the heading.
void addLocation(StationReportText &out, bool mapLink)
{
    // The position is computed once and then written in up to four notations. The heading goes
    // straight into the text instead of through label(), because its place must be known for the
    // map link.
    const QString locationLabel = out.htmlHeadings ? QStringLiteral("<br><h4><i>Ant. Location</i></h4>")
                                               : QStringLiteral("<br>---- Ant. Location ");
    // The centre of the earth stands for an unset position. A record that has an ITRF year but no
    // position still gets the section, with None in place of the coordinates.
    const bool zeroPos = !out.position || (out.position->pos[0] == 0.0 && out.position->pos[1] == 0.0 && out.position->pos[2] == 0.0);
    if (out.position && (out.position->itrf != 0 || !zeroPos)) {
        // Remembered so that the link can be put into the heading after the rows have been
        // written.
        const int labelAt = out.text.size();
        out.text += locationLabel;
        if (out.asTable)
            out.text += QStringLiteral("<table id=twoColTbl>");
        if (out.state.rtcm3.state().ecef_active)
            out.row(QStringLiteral("<tr><td> </td><td>[ECEF Translated]</td></tr>"), QStringLiteral(" [ECEF Translated]"));
        if (out.position->itrf != 0)
            out.row(QStringLiteral("<tr><td>ITRF Year &nbsp;&nbsp;</td><td><b>%1</b></td></tr>").arg(out.position->itrf, 4, 10, QLatin1Char('0')),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;ITRF Year:&nbsp;&nbsp; <b>%1</b></nobr>").arg(out.position->itrf, 4, 10, QLatin1Char('0')));
        if (zeroPos) {
            out.row(QStringLiteral("<tr><td>Pos in ECEF/LLH </td><td><b>None</b></td></tr>"),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Pos in ECEF/LLH:&nbsp;&nbsp; <b>None</b></nobr>"));
        } else {
            double llh[3];
            ecef2pos(out.position->pos, llh);
            const double lat = llh[0] * R2D, lon = llh[1] * R2D, h = llh[2];
            // With 8 decimals every angle is longer than the width of 9, so no padding appears in
            // latitude and longitude. The height is padded to 7 characters.
            const QString latT = reportFixed(lat, 9, 8), lonT = reportFixed(lon, 9, 8), hT = reportFixed(h, 7, 3);
            const QString sLat = plusSignText(lat), sLon = plusSignText(lon), sH = plusSignText(h);
            auto ecef = [&](int k) { return plusSignText(out.position->pos[k]) + reportFixed(out.position->pos[k], 2, 4); };
            if (out.asTable) {
                // Each row() call in this branch leaves the line form empty, and the other branch
                // leaves the table form empty, since the two layouts differ too much to be written
                // in pairs.
                out.row(QStringLiteral("<tr><td> </td><td text-align=center><b>Latitude</b></td><td text-align: center;><b>Longitude</b></td><td style=centered><b>Height</b></td></tr>"), QString());
                out.row(QStringLiteral("<tr><td><nobr>Pos in LLH &nbsp;&nbsp;</nobr></td><td><nobr><b>%1%2%3</b></nobr></td><td><nobr><b>%4%5%6</b></nobr></td><td><b>%7%8</b>&nbsp;(m)</td></tr>")
                        .arg(sLat, latT, kReportDegree, sLon, lonT, kReportDegree, sH, hT), QString());
                out.row(QStringLiteral("<tr><td><nobr>Pos in DMS.sss &nbsp;&nbsp;</nobr></td><td><b>%1</b></td><td><b>%2</b></td><td><b>%3%4</b>&nbsp;(m)</td></tr>")
                        .arg(dmsText(lat, 6), dmsText(lon, 6), sH, hT), QString());
                out.row(QStringLiteral("<tr><td><nobr>Pos in DDMM.m &nbsp;&nbsp;</nobr></td><td><b>%1</b>&nbsp;</td><td><b>%2</b>&nbsp;</td><td><b>%3%4</b>&nbsp;(m)</td></tr>")
                        .arg(degMinText(lat, 6), degMinText(lon, 6), sH, hT), QString());
                out.row(QStringLiteral("<tr><td>&nbsp;</td>    <td><b>X</b></td>    <td><b>Y</b></td>    <td><b>Z</b></td></tr>"), QString());
                out.row(QStringLiteral("<tr><td><nobr>Pos in ECEF &nbsp;&nbsp;</nobr></td><td><b>%1</b>&nbsp;(m)</td><td><b>%2</b>&nbsp;(m)</td><td><b>%3</b>&nbsp;(m)</td></tr>")
                        .arg(ecef(0), ecef(1), ecef(2)), QString());
            } else {
                out.row(QString(), QStringLiteral("<br><nobr>&nbsp;&nbsp;Pos in LLH:&nbsp;&nbsp;  <b>%1%2%3, %4%5%6, %7%8m</b></nobr>")
                                   .arg(sLat, latT, kReportDegree, sLon, lonT, kReportDegree, sH, hT));
                out.row(QString(), QStringLiteral("<br><nobr>&nbsp;&nbsp;Pos in DMS:&nbsp;&nbsp; <b>%1</b>,&nbsp;&nbsp;<b>%2</b>,&nbsp;&nbsp;<b>%3</b>m</nobr>")
                                   .arg(dmsText(lat, 6), dmsText(lon, 6), hT));
                out.row(QString(), QStringLiteral("<br><nobr>&nbsp;&nbsp;Pos in DDMM.m:&nbsp;&nbsp; <b>%1</b>,&nbsp;&nbsp;<b>%2</b>,&nbsp;&nbsp;<b>%3</b>m</nobr>")
                                   .arg(degMinText(lat, 6), degMinText(lon, 6), hT));
                out.row(QString(), QStringLiteral("<br><nobr>&nbsp;&nbsp;Pos in ECEF:&nbsp;&nbsp; <b>%1, %2, %3 (m)</b></nobr>")
                                   .arg(ecef(0), ecef(1), ecef(2)));
            }
            // Reached only for a real position. A link is given in web reports, or when the caller
            // asks for one, and only if the host has its maps set up.
            if ((out.htmlHeadings || mapLink) && out.host && out.host->hasMapSetup()) {
                QString link;
                if (out.host->isOsmDefault())
                    link = out.host->osmMapLink(out.mp, lat, lon, 18, out.ownToken, QStringLiteral("Map-in-OSM"));
                else
                    link = QStringLiteral(" ( <a href=%1?api=1&query=%2,%3 rel=noopener>%4</a> ) ")
                               .arg(StreamReport::kMapSearchAddress, reportFixed(lat, 2, 9, QLatin1Char('0')),
                                    reportFixed(lon, 2, 9, QLatin1Char('0')), QStringLiteral("Map-in-Google"));
                // Puts the link inside the heading when it is an HTML one, otherwise right behind
                // it. The web heading is 33 characters long: starting at 1000 it ends at 1033, and
                // the search finds its closing tag at 1028.
                int at = labelAt + locationLabel.size();
                const int h4 = out.text.lastIndexOf(QLatin1String("</h4>"), at - 1);
                // A match before labelAt belongs to the heading of an earlier section, so the link
                // then stays behind the plain label.
                if (h4 >= labelAt)
                    at = h4;
                out.text.insert(at, link);
            }
        }
        if (out.asTable)
            out.text += QStringLiteral("</table>");
    }
}

// The format, messages, counts, signals and satellites, and the station indicators.
void addMessages(StationReportText &out)
{
    // The web form uses words with fixed blanks; the other uses a tick, which takes less room in a
    // tool tip.
    const QString yes = out.htmlHeadings ? QStringLiteral(" Yes&nbsp;&nbsp;&nbsp;") : QString(QChar(0x2713));
    const QString no = out.htmlHeadings ? QStringLiteral(" No&nbsp;&nbsp;&nbsp;") : QStringLiteral("no");
    const QString messagesLabel = out.htmlHeadings ? QStringLiteral("<br><h4><i>Messages</i></h4>")
                                               : QStringLiteral("<br>---- Messages<br>");
    const QString pubFormat = out.mp ? out.mp->strFormat(true) : QString();
    // The section needs a decoder state and a table entry, and at least one thing to say. A stream
    // with only a format in the table qualifies before any message is decoded.
    if (out.position && out.mp
        && (!pubFormat.isEmpty() || !out.mp->strFormatDetails(true).isEmpty() || out.state.msgsDecoded > 0 || out.ind.ind_ref > 0
            || out.ind.ind_osc > 0 || out.ind.quarter_cycle > 0)) {
        out.label(messagesLabel, true);
        if (out.asTable)
            out.text += QStringLiteral("<table id=twoColTbl>");
        if (!pubFormat.isEmpty())
            out.row(QStringLiteral("<tr><td>Msg&nbsp;Format&nbsp;</td><td><b>%1</b></td></tr>").arg(escHtml(pubFormat)),
                QStringLiteral("<nobr>&nbsp;&nbsp;Msg&nbsp;Format:&nbsp;&nbsp; <b>%1</b></nobr>").arg(escHtml(pubFormat)));
        QString content = out.stream.content().rtcm3ContentText(true, false);
        // PENDING means that the content is not known yet, so the row is left out until it is.
        if (content == QLatin1String("PENDING"))
            content.clear();
        if (!content.isEmpty()) {
            // A blank is added after each comma first, then a break at every 8th comma, so that
            // long lists do not stretch the cell.
            content = insertEveryNth(content.replace(QLatin1String(","), QLatin1String(", ")), QStringLiteral(","),
                                     QStringLiteral("<br>"), 8);
            out.row(QStringLiteral("<tr><td>Messages&nbsp;</td><td><b>%1</b></td></tr>").arg(content),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Messages:&nbsp;&nbsp; <b>%1</b></nobr>").arg(content));
        }
        if (out.state.msgsDecoded > 0) {
            QString c = out.asTable ? QStringLiteral("<tr><td>Count&nbsp;</td><td><b>%L1</b>&nbsp;total&nbsp;msgs").arg(out.state.msgsDecoded)
                                : QStringLiteral("<br><nobr>&nbsp;&nbsp;Count:&nbsp;&nbsp; <b>%L1</b>&nbsp;total&nbsp;msgs ").arg(out.state.msgsDecoded);
            // The rate needs more than 60 messages and at least a second of session, which keeps
            // the divisor away from zero and the figure meaningful. For example, 1200 messages in
            // 240000 ms give 5.0 a second.
            if (out.state.msgsDecoded > 60 && out.state.counters.sessionTimer.isValid() && out.state.counters.sessionTimer.elapsed() >= 1000)
                c += QStringLiteral("&nbsp;&nbsp;<b>~%L1</b>&nbsp;(msg/sec)")
                         .arg(double(out.state.msgsDecoded) / (out.state.counters.sessionTimer.elapsed() / 1000.0), 0, 'f', 1);
            c += out.asTable ? QStringLiteral("</td></tr>") : QStringLiteral("</nobr>");
            // The text was already built for the chosen layout, so it is passed as both forms.
            out.row(c, c);
        }
        QString version = pubFormat;
        // Accepts "RTCM 3.2" and "RTCM3" alike: the word is removed, the rest trimmed, and what
        // remains must begin with 3. "RTCM 2.3" fails, as these counts apply to version 3
        // messages. The removal changes the local copy only.
        if (version.startsWith(QLatin1String("RTCM")) && version.remove(QStringLiteral("RTCM")).trimmed().startsWith(QLatin1Char('3'))) {
            auto mark = [&](bool on) { return on ? yes + QLatin1Char(' ') : no; };
            const QString gps = mark(out.stream.content().carriesGps()), glo = mark(out.stream.content().carriesGlonass());
            // A system counts as present when its ephemeris or its MSM observations have been
            // counted. SBAS is recognised by MSM alone.
            const QString qzs = mark(anyCount(out.state.rtcm3, {{1044, 1044}, {1111, 1117}}));
            const QString gal = mark(anyCount(out.state.rtcm3, {{1045, 1046}, {1091, 1097}}));
            const QString bds = mark(anyCount(out.state.rtcm3, {{63, 63}, {1042, 1042}, {1121, 1127}}));
            const QString sbs = mark(anyCount(out.state.rtcm3, {{1101, 1107}}));
            out.row(QStringLiteral("<tr><td>Signals&nbsp;</td><td>GPS:<b>%1</b>&nbsp;&nbsp;GLO:<b>%2</b>&nbsp;&nbsp;QZSS:<b>%3</b>  GAL:<b>%4</b>&nbsp;&nbsp;BeiD:<b>%5</b>&nbsp;&nbsp;WAAS:<b>%6</b></td></tr>")
                    .arg(gps, glo, qzs, gal, bds, sbs),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Signals&nbsp;&nbsp;  GPS:<b>%1</b>  GLO:<b>%2</b>  QZSS:<b>%3</b>  GAL:<b>%4</b>  BeiD:<b>%5</b>  WAAS:<b>%6</b></nobr>")
                    .arg(gps, glo, qzs, gal, bds, sbs));
            // These are satellites, not messages, so a system can be marked Yes above from its
            // ephemeris and still show 0 here.
            const int g = out.stream.content().getGpsSatCount(), r = out.stream.content().getGlonassSatCount(), q = out.stream.content().getQzssSatCount(), e = out.stream.content().getGalileoSatCount(),
                      b = out.stream.content().getBeiDouSatCount(), s = out.stream.content().getSbasSatCount();
            out.row(QStringLiteral("<tr><td>SV&nbsp;Counts&nbsp;</td><td>GPS:<b>%1</b>&nbsp;&nbsp;GLO:<b>%2</b>&nbsp;&nbsp;QZSS:<b>%3</b>  GAL:<b>%4</b>&nbsp;&nbsp;BeiD:<b>%5</b>&nbsp;&nbsp;WASS:<b>%6</b></td></tr>")
                    .arg(g).arg(r).arg(q).arg(e).arg(b).arg(s),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;SV&nbsp;cnts:&nbsp;&nbsp;  GPS:<b>%1</b>  GLO:<b>%2</b>  QZSS:<b>%3</b>  GAL:<b>%4</b>  BeiD:<b>%5</b></nobr>")
                    .arg(g).arg(r).arg(q).arg(e).arg(b));
        }
        if (out.ind.ind_ref > 0)
            out.row(QStringLiteral("<tr><td>Station&nbsp;Type&nbsp;</td><td><b>Non-Physical</b></td></tr>"),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Station Type:&nbsp;&nbsp; <b>Non-Physical</b></nobr>"));
        if (out.ind.ind_osc > 0)
            out.row(QStringLiteral("<tr><td>Common&nbsp;GNSS&nbsp;Osc.&nbsp;</td><td><b>Yes</b></td></tr>"),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Common GNSS Osc:&nbsp;&nbsp; <b>Yes</b></nobr>"));
        if (out.ind.quarter_cycle > 0) {
            // Zero means that the state is unknown, and the row is left out; 1 reads as corrected
            // and higher values as not corrected.
            const QString v = QStringLiteral("<b>%1</b>, %2").arg(out.ind.quarter_cycle)
                                  .arg(out.ind.quarter_cycle == 1 ? QStringLiteral("Corrected") : QStringLiteral("Not&nbsp;corrected"));
            out.row(QStringLiteral("<tr><td>Quarter&nbsp;Cycle&nbsp;Value</td><td>%1</td></tr>").arg(v),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Quarter Cycle Value:&nbsp;&nbsp; %1</nobr>").arg(v));
        }
        if (out.asTable)
            out.text += QStringLiteral("</table>");
    }
}

// The ZIDE stages in use: filtering, streams added and translations.
void addZide(StationReportText &out)
{
    // An unparsed stream can still have its stages configured. They are listed, and the heading
    // says that they are not applied.
    const QString zideLabel = out.state.parsing
        ? (out.htmlHeadings ? QStringLiteral("<br><h4><i>ZIDE</i></h4>") : QStringLiteral("<br>---- ZIDE"))
        : (out.htmlHeadings ? QStringLiteral("<br><h4><i>ZIDE</i> [Disabled because NON-Parsed]</h4>")
                        : QStringLiteral("<br>---- ZIDE [Disabled because NON-Parsed]"));
    // A stage that is switched on with an empty list does nothing, so it is not reported. The
    // section appears when at least one stage passes this test.
    const bool filterOn = out.stream.zide().isZideFilterActive() && !out.stream.zide().getZideFilterList().isEmpty();
    const bool addOn = out.stream.zide().isZideAddActive() && !out.stream.zide().getZideAddList().isEmpty();
    const bool transOn = out.stream.zide().isZideTransActive() && !out.stream.zide().getZideTransList().isEmpty();
    if (filterOn || addOn || transOn) {
        // The flag is not cleared here, so a heading that follows this section can still be
        // written.
        out.label(zideLabel, false);
        if (out.asTable)
            out.text += QStringLiteral("<table id=twoColTbl>");
        auto unit = [](int n, const char *one, const char *many) { return QLatin1String(n == 1 ? one : many); };
        if (filterOn) {
            const int n = out.stream.zide().getZideFilterList().size();
            const QString list = msgTypeListText(out.stream.zide().getZideFilterList(), true, false);
            out.row(QStringLiteral("<tr><td>Msg&nbsp;Filtering&nbsp;<td></td><td><b>%1</b>&nbsp;%2:</td><td><b>%3</b></td></tr>").arg(n).arg(unit(n, "msg type", "msg types"), list),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Filtering:&nbsp;&nbsp; <b>%1</b> %2: <b>%3</b></nobr>").arg(n).arg(unit(n, "msg type", "msg types"), list));
            // The types that still get through, worked out by the ZIDE code; shown beside the
            // filter list so that the effect can be checked.
            const QList<int> set = out.stream.zide().computeMsgSet();
            const int p = set.size();
            const QString passing = msgTypeListText(set, true, false);
            out.row(QStringLiteral("<tr><td>Msg&nbsp;Passing&nbsp;<td></td><td><b>%1</b>&nbsp;%2:&nbsp;</td><td><b>%3</b></td></tr>").arg(p).arg(unit(p, "msg type", "msg types"), passing),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Passing:&nbsp;&nbsp; <b>%1</b> %2: <b>%3</b></nobr>").arg(p).arg(unit(p, "msg type", "msg types"), passing));
            if (!out.stream.zide().getMsgSetKeep().isEmpty()) {
                const int k = out.stream.zide().getMsgSetKeep().size();
                const QString kept = msgTypeListText(out.stream.zide().getMsgSetKeep(), true, false);
                out.row(QStringLiteral("<tr><td>Msgs&nbsp;Added&nbsp;<td></td><td><b>%1</b>&nbsp;%2:&nbsp;</td><td><b>%3</b></td></tr>").arg(k).arg(unit(k, "msg type", "msg types"), kept),
                    QStringLiteral("<br><nobr>&nbsp;&nbsp;Msgs&nbsp;Added:&nbsp;&nbsp; <b>%1</b> %2: <b>%3</b></nobr>").arg(k).arg(unit(k, "msg type", "msg types"), kept));
            }
        }
        if (addOn) {
            const int n = out.stream.zide().getZideAddList().size();
            const QString names = escHtml(out.stream.zide().getZideAddList().join(QStringLiteral(", ")));
            out.row(QStringLiteral("<tr><td>Streams&nbsp;Added&nbsp;<td></td><td><b>%1</b>&nbsp;%2:&nbsp;</td><td><b>%3</b></td></tr>").arg(n).arg(unit(n, "stream", "streams"), names),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Streams&nbsp;Added:&nbsp;&nbsp; <b>%1</b> %2: <b>%3</b></nobr>").arg(n).arg(unit(n, "stream", "streams"), names));
        }
        if (transOn) {
            int n = 0;
            // This call also sets n, so it has to come before the row that prints the number of
            // steps.
            const QString steps = out.stream.zide().getTranslationsText(out.stream.zide().getZideTransList(), QStringLiteral(", "), &n);
            out.row(QStringLiteral("<tr><td>Msg&nbsp;Translations&nbsp;<td></td><td><b>%1</b>&nbsp;%2:</td><td><b>%3</b></td></tr>").arg(n).arg(unit(n, "step", "steps"), steps),
                QStringLiteral("<br><nobr>&nbsp;&nbsp;Translation:&nbsp;&nbsp; <b>%1</b> %2: &nbsp;&nbsp;<b>%3</b></nobr>").arg(n).arg(unit(n, "step", "steps"), steps));
        }
        if (out.asTable)
            out.text += QStringLiteral("</table>");
    }
}

// A pushed stream's DSRC loopback and its road-side units.
void addDsrc(StationReportText &out)
{
    const QString dsrcLabel = out.htmlHeadings ? QStringLiteral("<br><h4><i>DSRC Use</i></h4>")
                                           : QStringLiteral("<br><br>---- DSRC Use<br>");
    DsrcReportInfo dsrc;
    // Only a pushed stream can have this section. The host fills the record and reports whether
    // there is one; without an active UDP loopback nothing is written.
    if (out.pushedMp && out.host && out.host->pushOutDsrc(out.pushedMp->displayName(), &dsrc) && dsrc.udpActive) {
        out.label(dsrcLabel, false);
        if (out.asTable)
            out.text += QStringLiteral("<table id=twoColTbl>");
        if (!dsrc.udpSendEnabled) {
            out.text += QStringLiteral("<br><nobr>&nbsp;&nbsp;DSRC is present but disabled&nbsp;&nbsp;</nobr>");
        } else if (out.asTable) {
            out.text += QStringLiteral("<tr><td>Content&nbsp;Still&nbsp;<td></td><td><b>Unused style, Todo</b>&nbsp;Yet:&nbsp;</td><td><b>Okay?</b></td></tr>");
        } else {
            out.text += QStringLiteral("<nobr>&nbsp;&nbsp;Loopback As:&nbsp;&nbsp; <b>%1</b></nobr>").arg(escHtml(out.pushedMp->displayName()));
            out.text += QStringLiteral("<br><nobr>&nbsp;&nbsp;Data Summary:&nbsp;&nbsp; <b>~%L1 msgs, ~%2 </b>/per RSU</nobr>")
                     .arg(dsrc.messagesPerRsu).arg(bytesText(dsrc.bytesPerRsu));
            if (dsrc.sourceIsRtcm2)
                out.text += QStringLiteral("<br><nobr>&nbsp;&nbsp;RTCM2 Format:&nbsp;&nbsp; %1&nbsp;%2</nobr>")
                         .arg(dsrc.rtcm2Stripped ? QStringLiteral("<b>Msgs Stripped</b> (6of8 removed, Parity=E)")
                                                 : QStringLiteral("<b>Raw Msgs</b> (not stripped)"),
                              dsrc.crLfAdded ? QStringLiteral("(&lt;cr&gt;&lt;lf&gt;added)") : QString());
            QString dest = escHtml(dsrc.destinations);
            dest.replace(QLatin1String(" : "), QLatin1String(":"));
            dest.replace(QLatin1String(","), QLatin1String(",<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"));
            out.text += QStringLiteral("<br><nobr>&nbsp;&nbsp;Sent to RSUs at:&nbsp;&nbsp; <b>%1</b></nobr>")
                     .arg(dest.isEmpty() ? QStringLiteral("No UDP destination set.") : dest);
        }
        if (out.asTable)
            out.text += QStringLiteral("</table>");
    }
}

// Users: lists of other users only for a caller the server checked
// (trusted, showUsers); a merely valid token never shows them.
void addUsers(StationReportText &out, bool trusted, bool showUsers, bool namesOnly, bool tokenValid)
{
    const QString usersLabel = out.htmlHeadings ? QStringLiteral("<br><h4><i>Users</i></h4>") : QStringLiteral("<br>---- Users<br>");
    // Zero without a server, and then the whole section is left out, heading included.
    const int users = out.state.server ? out.state.server->userCountForMountPt(out.name) : 0;
    if (users > 0) {
        out.text += usersLabel;
        out.text += QStringLiteral("<nobr>&nbsp;&nbsp;Connected&nbsp;Users:&nbsp;&nbsp; <b>%L1</b>&nbsp;&nbsp;Connections:&nbsp;&nbsp;<b>%L2</b>&nbsp;over&nbsp;lifetime</nobr>")
                 .arg(users).arg(out.state.counters.totalSubscribers);
        // The form for the map of base and users needs a web page, a live token and a host. With
        // any of these absent it is an empty text that can be appended freely.
        const QString form = out.htmlHeadings && !out.ownToken.isEmpty() && out.host
            ? QStringLiteral("&nbsp;&nbsp;&nbsp;%1<br><br>")
                  .arg(out.host->baseUsersPostForm(out.name, QStringLiteral("Display Base and Users in a Map"), out.ownToken))
            : QString();
        if (trusted) {
            out.text += form;
            // Callers choose between the short list of names and the full table; the map form is
            // offered above either.
            if (showUsers)
                out.text += namesOnly ? out.report.getConnectedUserNames(out.name) : out.report.getConnectedUserDetails(out.name, out.ownToken, out.htmlHeadings, out.asTable);
        } else if (namesOnly) {
            if (showUsers && out.htmlHeadings && tokenValid)
                out.text += out.report.getConnectedUserNames(out.name);
        } else if (showUsers) {
            out.text += form;
            if (out.htmlHeadings && tokenValid)
                out.text += out.report.getConnectedUserDetails(out.name, out.ownToken, out.htmlHeadings, out.asTable);
        }
    }
}

} // namespace

// Picks the data for the report, then lets the sections write it. Reports that are not for the web
// may be answered from a text kept for a few seconds. The token is checked once here, and the
// sections get either a valid one or an empty text.
QString StreamReport::buildStationReport(const MountPt *pushedMp, bool trusted, bool htmlHeadings, bool asTable,
                                          bool showUsers, const QString &token, bool namesOnly, bool mapLink,
                                          bool usedFor)
{
    StationReportHost *host = reportHost();
    // Without a host no token can be checked, so none is accepted.
    const bool tokenValid = !token.isEmpty() && host && host->isValidNonce(token);
    // A token reaches links and forms only when it is the caller's live one.
    const QString ownToken = tokenValid ? token : QString();
    const bool effShowUsers = htmlHeadings ? showUsers : true;

    // The cache, on the stream's monotonic clock: a clock step never keeps a stale text.
    if (!m_state.toolTipText.isEmpty() && m_state.toolTipTimer.isValid() && m_state.toolTipTimer.elapsed() / 1000 <= 4
        && !htmlHeadings && (!m_state.counters.sessionTimer.isValid() || m_state.counters.sessionTimer.elapsed() >= 90000))
        return m_state.toolTipText;

    const sta_t *decoded = m_state.rtcm3.state().sta();
    const bool hasState = m_state.rtcm3.state().hasRtcm();
    // Names and position are chosen separately: with only the STATION step on, the descriptors
    // come from the translated record and the position from the decoded one. Both are null until
    // the decoder has a state, and the sections rely on that to leave out their rows.
    const sta_t *details = hasState ? (m_ps.zide().isTransActive(QStringLiteral("STATION")) ? &m_state.rtcm3.state().tsta : decoded) : nullptr;
    const bool ecefTrans = m_ps.zide().isTransActive(QStringLiteral("ECEF"));
    const sta_t *position = hasState ? (ecefTrans ? &m_state.rtcm3.state().tsta : decoded) : nullptr;
    // Follows the ECEF step, not the STATION step, so the indicators belong to the same record as
    // the position.
    const RtcmStationIndicators &ind = ecefTrans ? m_state.rtcm3.state().tsta_ind : m_state.rtcm3.state().sta_ind;
    const int stationId = hasState ? m_state.rtcm3.state().rtcm()->staid : 0;

    StationReportText out{m_ps, m_state, *this, asTable, htmlHeadings, pushedMp, m_state.mountPt,
                          m_ps.getMountPtName(), host, ownToken, details, position, ind, stationId, QString(), false};
    // The order is fixed by the tables as well as by the layout: addParseState() opens one that
    // addStreamRows() closes, and addStreamRows() opens another that addAntenna() closes. The
    // later sections open and close their own.
    addHeader(out);
    addParseState(out);
    addStreamRows(out);
    addAntenna(out, usedFor);
    addLocation(out, mapLink);
    addMessages(out);
    addZide(out);
    addDsrc(out);
    addUsers(out, trusted, effShowUsers, namesOnly, tokenValid);

    m_state.toolTipText = out.text;
    m_state.toolTipTime = Clock::instance()->nowUtc();
    // Started together with storing the text, as the age test at the top of this method reads this
    // timer. The UTC time beside it is not used for that test.
    m_state.toolTipTimer.start();
    return out.text;
}

// A few lines about one station record for the console. The record is passed in, so it can be the
// decoded or the translated one; null gives an empty text. Only the source line comes from the
// table entry.
QString StreamReport::getStationHighlights(const sta_t *record) const
{
    if (!record)
        return QString();
    double llh[3] = {0, 0, 0};
    // The record holds ECEF metres; latitude and longitude come back in radians and are converted
    // where they are printed.
    ecef2pos(record->pos, llh);
    const QString source = m_state.mountPt ? escHtml(m_state.mountPt->connectionText(true, true, false, false)) : QString();
    return QStringLiteral("<font color=blue><b>%1</b></font> Station Highlights:").arg(escHtml(m_ps.getMountPtName()))
        + QStringLiteral("<br> &nbsp;&nbsp; Caster Source: %1<br> &nbsp;&nbsp; Receiver: <b>%2</b> &nbsp;&nbsp;&nbsp; Ver:<b>%3</b> &nbsp;&nbsp;&nbsp; Ser#<b>%4</b>")
              .arg(source, escField(record->rectype), escField(record->recver), escField(record->recsno))
        + QStringLiteral("<br> &nbsp;&nbsp; Antenna:  <b>%1</b> &nbsp;&nbsp;&nbsp; Ser#:<b>%2</b> SetUp#:<b>%3</b> &nbsp;&nbsp;&nbsp; AntHt:<b>%4</b>m")
              .arg(escField(record->antdes), escField(record->antsno), QString::number(record->antsetup),
                   QString::number(record->hgt, 'f', 4))
        + QStringLiteral("<br> &nbsp;&nbsp; Position  LLH: <b>%1</b>%2 &nbsp; <b>%3</b>%4 &nbsp; <b>%5</b>m")
              .arg(reportFixed(llh[0] * R2D, 11, 8), kReportDegree, reportFixed(llh[1] * R2D, 13, 8), kReportDegree, reportFixed(llh[2], 7, 3))
        + QStringLiteral("<br> &nbsp;&nbsp; Position ECEF: <b>%1</b> &nbsp; <b>%2</b> &nbsp; <b>%3</b> (m)")
              .arg(QString::number(record->pos[0], 'f', 4), QString::number(record->pos[1], 'f', 4),
                   QString::number(record->pos[2], 'f', 4));
}

QString StreamReport::getSummaryLine() const
{
    return getSummaryLineFor(m_ps.getMountPtName());
}

// The name is used for the title alone. Format, messages, place and staleness are those of this
// stream, so a caller may show them under another name.
QString StreamReport::getSummaryLineFor(const QString &name) const
{
    const MountPt *mp = m_state.mountPt;
    return QStringLiteral("%1:<nobr>Sending:&nbsp;<b>%2</b>&nbsp;%3</nobr><br><nobr>Msgs:&nbsp;<b>%4</b></nobr><br><nobr>From:&nbsp;%5,&nbsp;%6</nobr>")
        .arg(escHtml(name), mp ? escHtml(mp->strFormat(true)) : QString(), m_ps.health().isStale() ? QStringLiteral(" Stale") : QString(),
             mp ? escHtml(mp->strFormatDetails(true)) : QString(), mp ? escHtml(mp->strIdentifier(true)) : QString(),
             mp ? countryName(mp->strCountry(true), true) : QString());
}

// One stream's entry in the public list, either as a table row or as two lines of text. Inactive
// streams and those without a table entry give an empty text and so drop out of the list.
QString StreamReport::getStreamsSummaryRow(bool asRow, bool viewAsAdmin, bool postForm, const QString &token,
                                            const QString &host) const
{
    Q_UNUSED(host) // the caller's address grants nothing: only a checked admin session does
    if (!m_ps.isActive() || !m_state.mountPt)
        return QString();
    StationReportHost *links = reportHost();
    // Checked here again, because the token decides below whether forms and links with a session
    // are written.
    const bool tokenValid = !token.isEmpty() && links && links->isValidNonce(token);
    const MountPt *mp = m_state.mountPt;
    const QString name = m_ps.getMountPtName();
    // The stale test may log a caution, so building the web page can have that side effect too.
    const QString state = m_ps.health().isStale() ? QStringLiteral("<font color=red><b>Dw</b></font>")
                                    : QStringLiteral("<font color=green><b>Up</b></font>");
    const QString hidden = mp->isHidden() ? QStringLiteral("<font color=orange><b>[H]</b></font>") : QString();
    QString location, country, code;
    getLocationTexts(mp, &location, &country, &code);
    QString where = QStringLiteral("%1, %2").arg(escHtml(location), country);
    if (mp->hasPosition(true)) {
        // A button's label is plain text (the form builder escapes it); a
        // link's text is HTML.
        const QString label = QStringLiteral("%1, %2").arg(location, htmlToPlainText(country)).replace(QLatin1Char(' '), QChar(0x00A0));
        // Three ways to link the place: a post form for administrators or callers that want one, a
        // get form if the host allows the better maps, and otherwise a plain map link that needs
        // no token. The first two carry the token, so they need a valid one.
        if (tokenValid && (viewAsAdmin || postForm))
            where = links->baseUsersPostForm(name, label, token);
        else if (tokenValid && links->allowBetterMaps())
            where = links->baseUsersGetForm(name, label, token);
        else
            where = QStringLiteral("<a href=") + kMapSearchAddress
                + QStringLiteral("?api=1&query=%1,%2 target=_blank rel=noopener>%3</a>")
                      .arg(reportFixed(mp->latitude(true), 2, 9, QLatin1Char('0')), reportFixed(mp->longitude(true), 2, 9, QLatin1Char('0')),
                           htmlNoBreak(where, false));
    }
    // The text form has no column heading, so the origin is introduced in words.
    if (!asRow)
        where = QStringLiteral("From: ") + where;
    QString nameText;
    // The name becomes a link to the station report only if the host shows stream statistics and
    // has report links. An invalid token is replaced by an empty one, so it never travels on in
    // the link.
    if (links && links->webShowStreamStats() && links->hasReportLinks())
        nameText = QStringLiteral("<nobr><font color=blue><b>%1</b></font></nobr>")
                       .arg(links->baseReportLink(name, tokenValid ? token : QString(), viewAsAdmin));
    else
        nameText = QStringLiteral("<nobr><font color=green><b>%1</b></font></nobr>").arg(escHtml(name));
    const QString format = htmlNoBreak(escHtml(mp->strFormat(true)), false);
    const QString input = htmlNoBreak(getInputText(), false);
    QString result;
    if (asRow)
        result = QStringLiteral("<tr><td>%1&nbsp;%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td></tr>")
                     .arg(nameText, hidden, state, getUpTimePercentText(true), format, input, where);
    else
        result = QStringLiteral("<br>&nbsp;&nbsp;Stream:&nbsp;%1&nbsp;%2&nbsp;&nbsp;%3&nbsp;is&nbsp;%4&nbsp; <br><span style=white-space: nowrap>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Providing:&nbsp;<b>%5</b>&nbsp;&nbsp;%6&nbsp;&nbsp;&nbsp;%7 </span>")
                     .arg(nameText, hidden, state, getUpTimePercentText(false), format, input, where);
    // In verbose mode the finished HTML also goes to the console, wrapped in xmp so that its tags
    // appear as text instead of being rendered.
    if (m_state.verbose && m_state.console)
        m_state.console->addEntry(m_state.ownerTag, m_state.mountTag,
                            QStringLiteral("<br><code><pre><xmp>") + result + QStringLiteral("</xmp></pre></code>"), false, 4, 0);
    return result;
}
