// Status texts are built on demand from the connection's current state, so
// they never go stale; peer texts are escaped wherever they enter HTML.
#include "caster/connection/clientstatustexts.h"

#include "caster/connection/aclient.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/credentialmask.h"
#include "foundation/labels.h"
#include "foundation/positions.h"
#include "foundation/texthelpers.h"
#include "foundation/timetexts.h"
#include "foundation/timelogfile.h"
#include "protection/ipguard.h"

#include <QLocale>

namespace {

// Prints fixed-point with eight decimals and pads with blanks on the left up to width; a longer
// number is not cut. At width 11 a value of 51.5 gives "51.50000000", which fills it exactly, and
// at width 13 the same value gets two leading blanks.
QString coord(double value, int width)
{
    return QStringLiteral("%1").arg(value, width, 'f', 8);
}

// Begins with a line break, so each piece put behind it opens its own indented line and the pieces
// can be joined without separators.
const QString kIndent = QStringLiteral("<br>  &nbsp; &nbsp; &nbsp; &nbsp; &nbsp; &nbsp; ");

QString dashIfEmpty(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("-") : s;
}

} // namespace

// The state is held by reference, so a const method here still gets a connection it may change;
// the const texts rely on this.
inline aClient &ClientStatusTexts::conn() const
{
    return *m_state.connection;
}

ClientStatusTexts::ClientStatusTexts(ConnectionState &state)
    : m_state(state)
{
}

const ClientPositions &ClientStatusTexts::track() const
{
    return conn().tracking().track();
}

// Shortens before it cuts, so more of the agent fits into the 25 characters: "NTRIP Rover/1.0"
// becomes "N Rover/1.0". The replacement is case-sensitive and takes each occurrence. The trim
// comes before the cut, so a cut just behind a blank leaves that blank at the end.
QString ClientStatusTexts::agentRecordText()
{
    QString agent = conn().getAgent(0);
    agent.replace(QLatin1String("NTRIP"), QLatin1String("N"));
    return agent.trimmed().left(25);
}

// Builds either form from the same connection. The state word and local matter only to the record
// form, because the HTML block names its user through userOrLabel() and prints no state;
// qualityPrefix works on both.
QString ClientStatusTexts::connectionText(bool html, const QString &state, bool qualityPrefix, bool local, const QString &token,
                                int webParam)
{
    Q_UNUSED(token)
    Q_UNUSED(webParam)
    QString user = conn().mountPt().userName();
    // The push-in test must come first: an admitted source also has pushInAttempt to consider, and
    // a name it gave must not hide that it is a base. What is left with pushInAttempt set is then
    // a push that was not admitted.
    if (local) {
        // A base whose stream has already stopped (at a shut-down the
        // streams stop first) is still the push-in its records named. A
        // push the caster refused is no session of the account whose name
        // it gave: it is recorded as any refused request without an account.
        if (conn().isPushInSource() || m_state.admittedPushIn)
            user = QStringLiteral("Push_In");
        else if (user.isEmpty() || m_state.pushInAttempt)
            user = QStringLiteral("Anonymous");
    }
    QString mount = conn().mountPt().displayName();
    QString text;
    if (!html) {
        QString word = state;
        // Without a word from the caller the socket decides: connected gives "SteadyConnection",
        // unconnected gives "Disconnected", and the states between, such as closing, give
        // "StateChange".
        if (word.isEmpty()) {
            const QAbstractSocket::SocketState s = conn().peerState();
            word = s == QAbstractSocket::ConnectedState  ? QStringLiteral("SteadyConnection")
                : s == QAbstractSocket::UnconnectedState ? QStringLiteral("Disconnected")
                                                         : QStringLiteral("StateChange");
        }
        user += QStringLiteral(" - ") + agentRecordText();
        // Both conditions must hold before the alias replaces the display name; a returned table
        // with any other mount name keeps that name.
        if (word == QLatin1String("TableReturned") && mount.contains(QLatin1String("UNKNOWN_MT_PNT")))
            mount = conn().mountPt().alias();
        // Joined, not filled into a format: a "%1" the peer sent stays text,
        // and what it sent stays in its own field, its secrets masked.
        const QDateTime now = Clock::instance()->nowUtc();
        // The C locale keeps the date and time digits the same on every host. Both fields come
        // from the one value of now, so a record written around midnight cannot pair the old date
        // with the new time.
        const QLocale c = QLocale::c();
        // The order of this list is the order of the record's columns. User and agent share one
        // column, and masking runs before csvField() so that the finished field is built from
        // masked text. The byte column is out/in as seen from the caster: "1200/85" means 1200
        // sent and 85 received.
        const QStringList fields = {
            QStringLiteral("# C:") + conn().mountPt().slotLabel(),
            csvField(maskCredentials(user)),
            word,
            c.toString(now, QStringLiteral("yyyy-MM-dd")),
            c.toString(now, QStringLiteral("HH:mm:ss.zzz")),
            csvField(maskCredentials(mount)),
            conn().mountPt().ipAddress() + QLatin1Char(':') + QString::number(conn().mountPt().port()),
            QString::number(conn().bytesOut()) + QLatin1Char('/') + QString::number(conn().bytesIn()),
            durationText(conn().getConnectedMsecs(), false, true),
            QString::number(conn().nmeaCount()),
            coord(conn().mountPt().latitude(true), 11),
            coord(conn().mountPt().longitude(true), 11)};
        // The line end belongs to the text, so writeRecord() and the callers of recordLine() get a
        // complete line.
        text = fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    } else {
        QString mountHtml;
        // With no mount name the first request line tells a VESK command from a plain table
        // request.
        if (mount.isEmpty())
            mountHtml = conn().firstLine().contains(QLatin1String("/VESK::")) ? QStringLiteral("[VESKcmd]")
                                                                                : QStringLiteral("[Table]");
        else
            mountHtml = mount.toHtmlEscaped();
        const QString who = conn().mountPt().userOrLabel().toHtmlEscaped();
        QString agent = conn().getAgent(0);
        if (agent.isEmpty())
            agent = QStringLiteral("None");
        QString note;
        // A missing server counts as not quitting. During a quit the ban lookup is skipped, and a
        // source still gets its note. Otherwise the ban outranks the source note, so a banned
        // source shows only the ban.
        const bool quitting = m_state.server && m_state.server->isQuitting();
        if (!quitting && m_state.guard && m_state.guard->isBanned(conn().mountPt().ipAddress()))
            note = QStringLiteral("This <b>IP is <font color=red>Banned</font></b> and not processed. ");
        else if (conn().isPushInSource())
            note = QStringLiteral("is an <font color=orange><b>NTRIP Server</b></font> connection. ");
        // Both values go in with one arg() call, which fills in a single pass: a "%2" inside the
        // peer's agent stays text and does not swallow the note. Splitting this into chained calls
        // would lose that.
        const QString agentLine =
            kIndent + QStringLiteral("User Agent: &nbsp; %1 &nbsp;&nbsp; %2").arg(agent.toHtmlEscaped(), note);
        const QString vesk = conn().getVeskAgentHeader();
        const QString veskLine =
            vesk.isEmpty() ? QString() : kIndent + QStringLiteral("VESK Agent: &nbsp; %1 ").arg(vesk.toHtmlEscaped());
        QString nmeaLines;
        if (!track().lastGga().isEmpty()) {
            QString tail;
            const double baseline = conn().tracking().computeBaseline();
            // A baseline of 0 is still printed; -1 or less leaves the tail empty. The base is
            // named only for a mount point of type Near.
            if (baseline > -1)
                tail =
                    QStringLiteral("[ %L1m to Base %2]")
                        .arg(baseline, 2, 'f', 2)
                        .arg(conn().mountPt().type() == MountPtType::Near ? conn().mountPt().vName().toHtmlEscaped()
                                                                            : QString());
            // The markers start at %2, which works because arg() fills the lowest-numbered markers
            // first: the sentence goes to %2 and the ordinal to %3. In the location text the first
            // call takes %1 to %4, the height takes %5, and the last call fills %6 and %7, so the
            // base name in the tail is not scanned for markers.
            nmeaLines = kIndent
                + QStringLiteral("Last NMEA: &nbsp; %2 (<b>%3</b> msg)")
                      .arg(track().lastGga().toHtmlEscaped(), ordinalText(int(conn().nmeaCount())))
                + kIndent
                + QStringLiteral(
                      "Location: &nbsp; Lat: %1 (%2), &nbsp; Lon: %3 (%4), &nbsp; Ht: %5 (m) &nbsp; &nbsp; %6 %7")
                      .arg(coord(conn().mountPt().latitude(true), 11), QString(QChar(0xB0)),
                           coord(conn().mountPt().longitude(true), 13), QString(QChar(0xB0)))
                      .arg(conn().mountPt().height(true), 7, 'f', 3)
                      .arg(track().fixQuality().isEmpty() ? QString()
                                                          : ggaQualityText(track().fixQuality().toInt(), true),
                           tail);
        }
        // A source's traffic is what came in, any other connection's is what went out; only that
        // one direction is shown.
        const QString sent = conn().isPushInSource()
            ? QStringLiteral("VESK received: %1").arg(bytesText(quint64(conn().bytesIn())))
            : QStringLiteral("VESK sent: %1").arg(bytesText(quint64(conn().bytesOut())));
        // All nine values are filled in one pass, so percent signs in the mount or user name stay
        // text. The agent, VESK and NMEA lines are joined into the single marker %9, and the last
        // two may be empty.
        text = QStringLiteral(
                   "<br>  &nbsp;  &nbsp; MountPt: <b>%1</b> &nbsp; %2 : %3 [#%4]&nbsp;&nbsp; '<font "
                   "color=blue><b>%5</b></font>' &nbsp; %6 %7 Connected for: <font color=green><b>%8</b></font>%9")
                   .arg(mountHtml, conn().mountPt().ipReportLink(), QString::number(conn().mountPt().port()),
                        conn().mountPt().slotLabel(), who, conn().peerAddressText(), sent,
                        durationText(conn().getConnectedMsecs(), true, true), agentLine + veskLine + nmeaLines);
    }
    // Puts the fix quality in front as an extra first column: quality 4 turns "# C:..." into "4,#
    // C:...", and an unknown quality gives "-,".
    if (qualityPrefix)
        text.prepend(
            QStringLiteral("%1,").arg(track().fixQuality().isEmpty() ? QStringLiteral("-") : track().fixQuality()));
    return text;
}

QString ClientStatusTexts::recordLine()
{
    if (m_endRecorded)
        return QString();
    // An ended connection waits in the client list for the sweep; the
    // counts block that finds it there writes its end unless its end
    // handling already has.
    if (conn().peerState() == QAbstractSocket::UnconnectedState)
        m_endRecorded = true;
    // The empty state makes connectionText() read the socket itself, so the line that set the flag
    // above also carries the word "Disconnected".
    return connectionText(false, QString(), false, true);
}

void ClientStatusTexts::writeRecord(const QString &state, bool atStop)
{
    // This test stands before the flag is touched. A record dropped during a quit therefore leaves
    // the end unrecorded, and a later call with atStop can still write it.
    if (!m_state.server || (m_state.server->isQuitting() && !atStop))
        return;
    // The two end words share one flag with recordLine(): after "TableReturned" a following
    // "Disconnected" is dropped. Other words neither read nor set the flag.
    if (state == QLatin1String("Disconnected") || state == QLatin1String("TableReturned")) {
        if (m_endRecorded)
            return;
        m_endRecorded = true;
    }
    // The log takes Latin-1 bytes, so characters outside that set do not survive in the record.
    m_state.server->connectionsLog()->writeToLog(connectionText(false, state, false, true).toLatin1(), true);
}

QString ClientStatusTexts::connectedForText() const
{
    // Both times are UTC milliseconds since the epoch. The start is connectedAtMsecs from the
    // state, whereas the other texts here take getConnectedMsecs().
    return durationText(Clock::instance()->nowUtc().toMSecsSinceEpoch() - m_state.connectedAtMsecs, true, true);
}

QString ClientStatusTexts::ggaHistoryHtml() const
{
    QString text;
    for (const QString &s : track().history())
        text += s.toHtmlEscaped() + QStringLiteral("<br>");
    return text;
}

// Hands out the sentence as received, without the escaping ggaHistoryHtml() does, so a caller that
// puts it into HTML must escape it. An index out of range gives an empty string.
QString ClientStatusTexts::ggaHistoryAt(int index) const
{
    return index >= 0 && index < track().history().size() ? track().history().at(index) : QString();
}

// Rebuilds the positions on demand when the list is empty, then returns a pointer into the
// tracking's own list. The caller must not delete it or keep it past a change of that list. A
// negative or too large index gives nullptr.
const NmeaPosition *ClientStatusTexts::positionAt(int index)
{
    if (track().positions().isEmpty())
        conn().tracking().rebuildPositions();
    return index >= 0 && index < track().positions().size() ? &track().positions().at(index) : nullptr;
}

QString ClientStatusTexts::movedText(int index)
{
    // Tested before positionAt(), so an index past the position limit cannot start a rebuild. A
    // negative index passes here and ends as "NA" through the null pointer.
    if (index > ClientPositions::kMaxPositions - 1)
        return QStringLiteral("NA");
    const NmeaPosition *p = positionAt(index);
    return p ? distanceText(p->distance, 3, true, false) : QStringLiteral("NA");
}

QString ClientStatusTexts::repeatCountText(int index)
{
    if (index > ClientPositions::kMaxPositions - 1)
        return QStringLiteral(" ");
    const NmeaPosition *p = positionAt(index);
    // A count of 0 shows as a blank, the same as a missing position.
    return p && p->repeatCount > 0 ? QStringLiteral("%L1").arg(p->repeatCount) : QStringLiteral(" ");
}

QString ClientStatusTexts::ggaTableHtml(bool table, bool repeatColumn)
{
    if (track().history().isEmpty())
        return QStringLiteral("There are no NMEA $GGA sentences to report.<br>");
    QString text;
    if (table)
        text = repeatColumn
            ? QStringLiteral("<table id=btbl2><tr><th style=min-width:25px>&nbsp;Cnt&nbsp;</th>    <th "
                             "style=min-width:150px>&nbsp;NMEA $GGA&nbsp;</th>    <th style=min-width:50px>&nbsp;Moved&nbsp;"
                             "</th>    <th style=min-width:50px>&nbsp;Repeat&nbsp;Cnt&nbsp;</th></tr>")
            : QStringLiteral("<table id=btbl2><tr><th style=min-width:25px>&nbsp;Cnt&nbsp;</th>    <th "
                             "style=min-width:150px>&nbsp;NMEA $GGA&nbsp;</th>    <th style=min-width:50px>&nbsp;Moved&nbsp;"
                             "</th></tr>");
    // At most 50 rows are shown, starting at index 0, which is printed as row 1. Rows past the
    // position limit still show their sentence, with "NA" as the distance.
    const int rows = qMin(track().history().size(), 50);
    for (int i = 0; i < rows; ++i) {
        QString s = track().history().at(i);
        // The sentence's own line end goes before the text is set into the row.
        s.remove(QLatin1String("\r\n"));
        s = s.toHtmlEscaped();
        const int n = i + 1;
        if (table && repeatColumn)
            text += QStringLiteral("<tr><td>#%1</td><td>%2</td><td>&Delta;%3</td><td>%4</td></tr>")
                        .arg(QString::number(n), s, movedText(i), repeatCountText(i));
        else if (table)
            text += QStringLiteral("<tr><td>#%1</td><td>%2</td><td>%3</td></tr>").arg(QString::number(n), s, movedText(i));
        else
            text += QStringLiteral("#%1,&nbsp;&nbsp;%2&nbsp;&nbsp;%3&nbsp;&nbsp;%4<br>")
                        .arg(QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')), s, movedText(i), repeatCountText(i));
    }
    if (table)
        text += QStringLiteral("</table><br>");
    return text;
}

// A given ipLocation selects the form for a rover without GGA data; null selects the form with
// position, quality and baseline. Both share the user, base and agent prepared first.
QString ClientStatusTexts::getTooltip(const LLH *ipLocation, double grossBaseline, bool withAddress)
{
    QString baseInfo;
    if (m_state.server) {
        if (CasterTableManagement *table = conn().casterTable()) {
            // The base's identifier and country come from its entry in the caster's table. Without
            // a server, a table or an entry, baseInfo stays empty and the tooltip shows the bare
            // mount name.
            if (const MountPt *base = table->findMountPt(conn().mountPt().displayName(), false)) {
                const QString id = base->strIdentifier(true);
                QString country = base->strCountry(true);
                if (!country.isEmpty())
                    country = countryName(country, true);
                // Both parts give "(ABC, Norway)", one alone gives "(ABC)" or "(Norway)", and with
                // neither there are no brackets.
                baseInfo = !id.isEmpty() && !country.isEmpty() ? id.toHtmlEscaped() + QStringLiteral(", ") + country
                                                               : (!id.isEmpty() ? id.toHtmlEscaped() : country);
                if (!baseInfo.isEmpty())
                    baseInfo = QStringLiteral("(") + baseInfo + QStringLiteral(")");
            }
        }
    }
    const QString who = conn().mountPt().userOrLabel().toHtmlEscaped();
    const QString base = conn().mountPt().displayName().toHtmlEscaped();
    const QString agent = conn().getAgent(100).toHtmlEscaped();
    QString text;
    if (ipLocation) {
        // Only a value above 0 and below 100000 earns this line; both limits themselves leave it
        // out.
        const QString grossLine = grossBaseline > 0 && grossBaseline < 100000
            ? QStringLiteral("<nobr>Gross&nbsp;Baseline:&nbsp;<b>%1</b>&nbsp;(an&nbsp;est.&nbsp;do&nbsp;not&nbsp;rely&nbsp;on&"
                             "nbsp;this&nbsp;value)<nobr><br>")
                  .arg(distanceText(grossBaseline, 2, false, false))
            : QString();
        text = QStringLiteral("<h3>User:&nbsp;&nbsp;%1</h3><nobr>The Gross IP location,&nbsp;&nbsp;%2</nobr><br><nobr>"
                              "Connected&nbsp;to&nbsp;Base:&nbsp;<b>%3</b>&nbsp;&nbsp;%4</nobr><br>%5<nobr>Using&nbsp;Client:&"
                              "nbsp;<b>%6</b></nobr><br><nobr>Has sent no NMEA GGA data in to plot.</nobr>")
                   .arg(who, llhPositionHtml(ipLocation->latitude, ipLocation->longitude, ipLocation->height, QString()),
                        base, baseInfo, grossLine, agent);
    } else {
        const double baseline = conn().tracking().computeBaseline();
        // Unlike the HTML block of connectionText(), a baseline of exactly 0 is left out here.
        const QString baselineLine = baseline > 0
            ? QStringLiteral("<nobr>Baseline:&nbsp;<b>%1</b><nobr><br>").arg(distanceText(baseline, 4, false, false))
            : QString();
        double lat = track().latitude(), lon = track().longitude(), height = track().height();
        QString ipNote;
        // With this source value the track's position is replaced as a whole by the mount point
        // record's, and the note tells the reader it is an estimate.
        if (conn().mountPt().positionSource(true) == 103) {
            lat = conn().mountPt().latitude(true);
            lon = conn().mountPt().longitude(true);
            height = conn().mountPt().height(true);
            ipNote = QStringLiteral("&nbsp;(<b>Location is just an IP estimate</b>)");
        }
        // The first template uses up nine markers in one pass; the sentence count and the agent go
        // into a second template with its own numbering.
        text =
            QStringLiteral(
                "<h3>User:&nbsp;&nbsp;%1</h3><nobr>%2</nobr><br><nobr>Fix&nbsp;Quality:&nbsp;<b>%3</b>&nbsp;&"
                "nbsp;Tracking&nbsp;<b>%4</b>&nbsp;SVs&nbsp;&nbsp;HDOP:&nbsp;<b>%5</b>&nbsp;&nbsp;Age:&nbsp;<b>%6"
                "</b>&nbsp;sec</nobr><br><nobr>Connected&nbsp;to&nbsp;Base:&nbsp;<b>%7</b>&nbsp;&nbsp;%8<nobr><br>%9")
                .arg(who, llhPositionHtml(lat, lon, height, QString()),
                     track().fixQuality().isEmpty() ? QStringLiteral("-")
                                                    : ggaQualityText(track().fixQuality().toInt(), false),
                     dashIfEmpty(track().satCount()).toHtmlEscaped(), dashIfEmpty(track().hdop()).toHtmlEscaped(),
                     dashIfEmpty(track().ageOfCorrections()).toHtmlEscaped(), base, baseInfo, baselineLine)
            + QStringLiteral(
                  "<nobr>And&nbsp;has&nbsp;sent:&nbsp;<b>%L1</b>&nbsp;NMEA&nbsp;sentences%2</nobr><br><nobr>Using&"
                  "nbsp;Client:&nbsp;<b>%3</b></nobr>")
                  .arg(conn().nmeaCount())
                  .arg(ipNote, agent);
    }
    if (withAddress)
        text += QStringLiteral("<br><nobr>From&nbsp;IP:&nbsp;<b>%1</b>:%2</nobr>")
                    .arg(conn().mountPt().ipAddress())
                    .arg(conn().mountPt().port());
    return text;
}

QString ClientStatusTexts::streamUserLine(MountPt *stream, bool details)
{
    // An empty result means the connection does not belong to this stream, so a caller can ask
    // each connection and skip the empty answers.
    if (!stream || stream->displayName() != conn().mountPt().displayName())
        return QString();
    QString sent = QStringLiteral("was Sent:%1").arg(bytesText(quint64(conn().bytesOut())));
    QString who =
        QStringLiteral("<font color=blue><b>%1</b></font>").arg(conn().mountPt().userName().toHtmlEscaped());
    bool pushedIn = false;
    if (conn().mountPt().userName().isEmpty()) {
        // Looked at only when the connection has no user name. The ports must match as well, which
        // ties the connection to this very stream; then the bytes received are shown instead of
        // those sent.
        if (stream->type() == MountPtType::PushIn && conn().isPushInSource()
            && conn().mountPt().port() == stream->port()) {
            pushedIn = true;
            who = QStringLiteral("<font color=orange><b>PUSH-In</b></font>");
            sent = QStringLiteral("have Sent:%1").arg(bytesText(quint64(conn().bytesIn())));
        } else {
            who = QStringLiteral("<b>none</b>");
        }
    }
    // The port is padded with zeros to five digits, so 2101 reads "02101".
    QString line =
        QStringLiteral(
            "%1:%2 &nbsp;&nbsp;&nbsp; [From:<b>%3</b>:%4] %5, Connected for:<font color=green><b>%6</b></font>")
            .arg(who, conn().mountPt().slotLabel(), conn().mountPt().ipReportLink(),
                 QStringLiteral("%1").arg(conn().mountPt().port(), 5, 10, QLatin1Char('0')), sent,
                 durationText(conn().getConnectedMsecs(), false, true));
    if (details) {
        line += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; Details: ");
        // Without a guard both stay 0, and the bracket below then reports 0 connections and the
        // running session's time.
        int count = 0;
        qint64 seconds = 0;
        if (m_state.guard)
            m_state.guard->usageTotals(conn().mountPt().displayName(), conn().mountPt().ipAddress(),
                                          conn().getAgent(0), conn().mountPt().userName(), &count, &seconds);
        // A count of -1 means none is known. For a pushed-in stream the reservations are asked
        // instead; seconds is reset because they supply no duration. If the count is still -1, the
        // bracket is left out.
        if (count == -1 && pushedIn && m_state.server && m_state.server->reservations()) {
            count = m_state.server->reservations()->getUseCount(stream->displayName());
            seconds = 0;
        }
        if (count != -1) {
            // Adds the running session to the total in whole seconds: 59999 ms adds 59.
            seconds += conn().getConnectedMsecs() / 1000;
            line += QStringLiteral(" [%L1 Connections since start, Total duration %2]")
                        .arg(count)
                        .arg(shortDurationText(int(seconds)));
        }
        if (conn().nmeaCount() > 0)
            line += QStringLiteral(" [%1 NMEA, At: %2]")
                        .arg(ordinalText(int(conn().nmeaCount())), conn().mountPt().positionText(true, 3));
        line += QStringLiteral(" Agent:%1").arg(conn().getAgent(40).toHtmlEscaped());
        const QString vesk = conn().getVeskAgentHeader();
        if (!vesk.isEmpty())
            line += QStringLiteral(" Sagent:%1").arg(vesk.toHtmlEscaped());
    }
    return line;
}

// The background pointer may be null. It is reset to the invalid colour first, set to transparent
// when there is no quality to show, and otherwise receives the colour chosen below.
QString ClientStatusTexts::fixQualityCellText(QColor *background)
{
    if (background)
        *background = QColor();
    if (conn().nmeaCount() <= 0 || track().fixQuality().isEmpty()) {
        if (background)
            *background = QColor(Qt::transparent);
        return QString();
    }
    // Text that is no number converts to 0 and so shows as "Bad".
    const int q = track().fixQuality().toInt();
    QString text;
    QColor colour;
    // Qualities 2, 3 and those without a case of their own leave the colour invalid; a quality of
    // 7 shows as "7". The fourth colour number is the opacity out of 255.
    switch (q) {
    case 0: text = QStringLiteral("Bad"); colour = QColor(50, 10, 10, 80); break;
    case 1: text = QStringLiteral("Anon"); colour = QColor(50, 80, 250, 80); break;
    case 2: text = QStringLiteral("DGPS"); break;
    case 3: text = QStringLiteral("PPP"); break;
    case 4: text = QStringLiteral("Fixed"); colour = QColor(0, 128, 20, 80); break;
    case 5: text = QStringLiteral("Float"); colour = QColor(255, 160, 122, 90); break;
    default: text = QString::number(q); break;
    }
    if (conn().casterTable()) {
        const double d = conn().tracking().computeGgaBaseline();
        // The distance goes on a second line of the cell, and only for a value strictly between
        // the two limits.
        if (d > 0 && d < 1000000000)
            text += QStringLiteral("\r\n") + distanceText(d, 2, false, false);
    }
    if (background)
        *background = colour;
    return text;
}
