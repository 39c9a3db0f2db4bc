// The end of a connection is judged from everything it did: bytes each way,
// its age, its role, what its request asked for. The verdict feeds the IP
// lists, so a peer that never spoke NTRIP counts towards its ban.
#include "caster/connection/clientend.h"

#include "caster/connection/aclient.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/clientregistry.h"
#include "caster/connection/connectionalerts.h"
#include "streams/processstreamview.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "streams/pushinstream.h"
#include "caster/server/namechecks.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/socketerrortext.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "foundation/texthelpers.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "protection/ipguard.h"

#include <QFile>
#include <QRegularExpression>

namespace {

const QByteArray kTlsRecord("\x16\x03\x01", 3);
// The explicit length matters: the second byte is zero, and a constructor that measured the text
// itself would stop after the first byte and match far more input.
const QByteArray kRtcm3Start("\xD3\x00", 2);
const QByteArray kHttp2Preface("PRI *");
const QString kSuggestion = QStringLiteral("<br><b>Suggestion:</b>: ");

// Formats the current time in local time with the C locale, so day names and the AM/PM mark read
// the same whatever language the host is set to.
QString localStamp(const char *pattern)
{
    return QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(), QLatin1String(pattern));
}

// The bytes as text up to the first zero byte.
QString textUpToZero(const QByteArray &data)
{
    // Without a zero byte indexOf() gives -1 and the whole array is used; "abc", a zero and "def"
    // give just "abc".
    const int zero = data.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? data : data.left(zero));
}

} // namespace

// Dereferences without a test, so the state must hold a live connection for as long as any method
// here runs.
inline aClient &ClientEnd::conn() const
{
    return *m_state.connection;
}

ClientEnd::ClientEnd(ConnectionState &state)
    : m_state(state)
{
}

// Writes to the console under an owner and tag the caller names, which lets the push-in verdicts
// appear under the source's slot rather than the connection's own label. Without a console the
// line is dropped.
void ClientEnd::logAs(const QString &owner, const QString &tag, const QString &text, int level) const
{
    if (m_state.console)
        m_state.console->addEntry(owner, tag, text, false, level, 0);
}

// Runs the whole end of a connection once: judge it, pass the verdict on, write the report that
// fits its role, then close the data log and drop the buffers.
void ClientEnd::disconnected()
{
    if (m_endHandled)
        return;
    // Set before any of the work, so that a second call, even one made while this one is still
    // running, returns at once; otherwise the counters, the IP lists and the end record would take
    // the same end twice.
    m_endHandled = true;

    if (m_state.verbose)
        conn().log(QStringLiteral("In Client::disconnected()"), 6);
    // The order is fixed. handOff() needs the finished verdict, and it fills in wasBanned and
    // entryIndex, which the end reports below read.
    EndVerdict verdict = classify();
    handOff(verdict);
    QString endLine;
    // For a banned address the verdict has still been handed off above, but no end report is made
    // and the end line stays empty.
    if (!m_state.ipBanned) {
        if (verdict.source) {
            // endPushIn() closes the data log itself, so this path must return before the close
            // below.
            endPushIn(verdict);
            return;
        }
        endLine = endClient(verdict);
    }

    conn().laterData().closeDataLog(!m_state.ipBanned, endLine);
    // Must come after endClient(), which can still raise the suspicious flag for a quiet peer. An
    // address the guard already lists is not looked up again.
    if (verdict.suspicious && m_state.guard && m_state.guard->indexOfIp(verdict.ip) == -1)
        m_state.guard->lookUpIP(verdict.ip);
    // The buffers go last because reportQuietPeer(), reached through endClient(), still quotes the
    // peer's bytes from them.
    conn().setInputBuffer(QByteArray());
    m_state.requestText.clear();
}

// Gathers the facts of the end first and then lets the two judge methods add to them. The local
// name bad is a reference into the verdict, so each step works on the same flag and can see what
// an earlier one decided.
ClientEnd::EndVerdict ClientEnd::classify()
{
    EndVerdict v;
    v.elapsed = conn().getConnectedMsecs();
    v.quitting = m_state.server && m_state.server->isQuitting();
    v.ip = conn().mountPt().ipAddress();
    v.user = conn().mountPt().userName();
    bool &bad = v.bad;
    // The verdict starts from what was decided during the connection's life. Just these earlier
    // markings raise the bad connection counter here; ends judged bad further down do not.
    bad = conn().isBadConnection();
    if (bad && m_state.server)
        m_state.server->counters().countBadConnection();
    // A peer that sent nothing is bad from the outset, unless the server is quitting and closes
    // connections itself. The guard gets its connect entry here, before handOff() reports the
    // disconnect.
    if (conn().bytesIn() == 0 && !v.quitting) {
        bad = true;
        if (m_state.guard)
            m_state.guard->addConnect(&conn().mountPt(), QString(), false, true);
    }
    // Asking for the caster table is held against a peer only when the guard is set to count such
    // requests.
    if (!bad && conn().isTableRequest() && m_state.guard && m_state.guard->countCasterRequests())
        bad = true;

    // Null for everything that is not a push-in with its own data object; the pointer also decides
    // in disconnected() which of the two end reports runs.
    PushedInBoundData *source = v.source = conn().pushInData();
    if (source && source->isReplySent() && m_state.server)
        m_state.server->clients().reassignNearClients(source->mountPt()->displayName());
    PushInStream *stream = source ? source->getProcessStream() : nullptr;
    // The stream may be absent or of another class than the view, and in both cases flowing stays
    // false. It is read now, while the source is still up, because endPushIn() later disconnects
    // that stream.
    const ProcessStreamView *view = stream ? dynamic_cast<const ProcessStreamView *>(stream) : nullptr;
    v.flowing = view && view->isFlowing();

    // The client tests come second, as several of them skip an end that is already bad. The
    // exemption that follows clears just the bad flag: suspicious stays as set, so the address may
    // still be looked up.
    judgePushInEnd(v);
    judgeClientEnd(v);
    // Turned away because the caster had just started, or asked for a
    // set-up mount point that is down: whatever the request looked like
    // (a short one), it counts toward no ban.
    if (m_state.startupRefused || m_state.mountPtDown)
        bad = false;
    return v;
}

// A push-in that ends before it sent enough is a bad connection.
void ClientEnd::judgePushInEnd(EndVerdict &v)
{
    PushedInBoundData *source = v.source;
    const qint64 elapsed = v.elapsed;
    bool &bad = v.bad;
    const QString suggestion = kSuggestion;
    // Judged only once the setup reply has gone out. With minimums of 10 KB and 30 seconds a
    // source needs both 10240 bytes and 30000 ms: 20000 bytes in 12 seconds is still bad, since
    // falling short of either is enough. The casts to qint64 keep the products from overflowing an
    // int.
    if (source && source->isReplySent()) {
        if (!source->isDataReceived()) {
            bad = true;
            const QString text = QStringLiteral("PUSH-IN disconnected, never sent ANY data AFTER the NTRIP setup string, "
                                                "<font color=red><b>marked as bad connection</b></font>.");
            logAs(source->getSlotLabel(), source->getArrowName(), text, 6);
            m_state.reportText += QStringLiteral("<br>") + text + suggestion
                + QStringLiteral("Ensure your GNSS is tracking before connecting.");
        } else if (m_state.guard && m_state.guard->doShortChecks()
                   && (conn().bytesIn() < qint64(m_state.guard->minKBin()) * 1024
                       || elapsed < qint64(m_state.guard->minSecCon()) * 1000)) {
            bad = true;
            // Both figures are cut to whole units by the integer division, so 2047 bytes in 1999
            // ms are shown as 1kb/1s.
            QString text =
                QStringLiteral("PUSH-IN disconnected, Did not sent enough data for long enough AFTER the NTRIP "
                               "setup string (%1kb/%2s), <font color=red><b>marked as bad connection</b></font>.")
                    .arg(conn().bytesIn() / 1024)
                    .arg(elapsed / 1000);
            logAs(source->getSlotLabel(), source->getArrowName(), text, 6);
            // Done after the console line was written: the console gets the sentence as it is,
            // while the report gets a line break after each comma.
            text.replace(QLatin1String(","), QLatin1String(",<br>"));
            m_state.reportText += QStringLiteral("<br>") + text + QStringLiteral("<br>") + suggestion
                + QStringLiteral("Ensure your GNSS is tracking before connecting.");
        }
    }
}

// A client that ends too soon, without the GGA its NEAR stream needs, or
// without ever sending a byte or an agent is a bad connection.
void ClientEnd::judgeClientEnd(EndVerdict &v)
{
    // The tests run from the most specific to the most general. The two time limits skip an end
    // that is already bad, so that it is not explained twice; the tests for silent peers at the
    // end ignore the flag and may add a further reason.
    PushedInBoundData *source = v.source;
    const qint64 elapsed = v.elapsed;
    const QString &ip = v.ip;
    const QString &user = v.user;
    bool &bad = v.bad;
    bool &suspicious = v.suspicious;
    const QString suggestion = kSuggestion;
    // Turned away on start-up or for a set-up mount point that is down: the
    // end counts toward no ban (classify), so it is not said to be bad.
    const bool counted = !m_state.startupRefused && !m_state.mountPtDown;
    // Kept in the verdict for handOff() and clientEndText(). It may be null, in which case no
    // mount point counts as NEAR and needsGga is false.
    CasterTableManagement *table = v.table = conn().casterTable();
    const bool needsGga = v.needsGga = table && table->isActiveNearMountPt(conn().mountPt().name());
    // A client of a NEAR stream is judged by the GGA it sent and not by time: needsGga also takes
    // it out of both time limits and out of the test for silent peers below.
    if (needsGga) {
        if (conn().nmeaCount() == 0) {
            bad = true;
            // Assigned and not appended, so this error takes the place of whatever the report held
            // before; the texts after it are added.
            m_state.reportText =
                QStringLiteral("<br>Error: The stream <b>%1</b> requires that a valid NMEA $GGA sentence be "
                               "sent, <font color=red>none was ever sent.</font>")
                    .arg(conn().mountPt().displayName().toHtmlEscaped());
            if (conn().laterData().nmeaClutterCount() > 0)
                m_state.reportText +=
                    QStringLiteral("<br>However, other NMEA content was present (which is not needed or wanted).");
            // Masked first and escaped second, so that the masking sees the request as the peer
            // sent it and not its HTML form.
            m_state.reportText += QStringLiteral("<br><br>The last NTRIP Client Connection was:<pre>%1</pre></br>")
                                         .arg(maskCredentials(conn().requestText()).toHtmlEscaped());
        } else {
            // Having sent GGA does not clear an earlier verdict; it only leaves a forced-off NEAR
            // choice as a further ground.
            bad = bad || conn().tracking().isNearForcedOff();
        }
    }
    const QString shortSuggestion =
        suggestion + QStringLiteral("Check that your connection timeouts are at least >10sec.");
    // A fixed limit of ten seconds that applies even without a guard: 9999 ms is caught, 10000 ms
    // is left to the guard's own limit below. Web commands, push-ins, HEAD requests and NEAR
    // clients are exempt, since a short connection is normal for them or judged elsewhere.
    if (!conn().isWebCommand() && !source && elapsed < 10000 && !bad && conn().isUnclassifiedRequest() && !needsGga
        && !conn().firstLine().startsWith(QLatin1String("HEAD"))) {
        // Raised before the exceptions are looked at, so a client that escapes the bad mark here
        // is still suspicious and its address can be looked up.
        suspicious = true;
        if (conn().disconnectReason() != QLatin1String("Caster Just Started")
            && !conn().firstLine().contains(QLatin1String("VESK::"))) {
            bad = true;
            const QString text = QStringLiteral("NTRIP Client (%1:%2) [User:%3] disconnected (very <b>short</b> time), "
                                                "<font color=red><b>marked as bad connection</b></font>.")
                                     .arg(ip)
                                     .arg(conn().mountPt().port())
                                     .arg(user.toHtmlEscaped());
            // The flag is set either way and classify() clears it again for those turned away;
            // this test only keeps them from being told that they were marked as bad.
            if (counted) {
                conn().log(text, 6);
                m_state.reportText += QStringLiteral("<br>") + text + shortSuggestion;
            }
        }
    }
    // The guard's configured limit, which matters when it is longer than the fixed one. With a
    // minimum of 30 seconds, a client that stays 12 seconds passes the test above and is caught
    // here, as 12000 is below 30000.
    if (m_state.guard && m_state.guard->doShortChecks() && !bad && !conn().isWebCommand() && !source
        && elapsed < qint64(m_state.guard->minSecCon()) * 1000
        && !conn().firstLine().startsWith(QLatin1String("HEAD")) && conn().isUnclassifiedRequest() && !needsGga) {
        bad = true;
        suspicious = true;
        const QString text =
            QStringLiteral("NTRIP Client (%1:%2) [User:%3] disconnected (connection <b>shorter</b> than "
                           "normal), <font color=red><b>marked as bad connection</b></font>.")
                .arg(ip)
                .arg(conn().mountPt().port())
                .arg(user.toHtmlEscaped());
        if (counted) {
            conn().log(text, 6);
            m_state.reportText += QStringLiteral("<br>") + text + shortSuggestion;
        }
    }
    // Does not ask whether the end is already bad: classify() has normally marked a silent peer by
    // now, and this adds the explanation. At 2000 ms or less the mark stands without this text.
    if (conn().bytesIn() == 0 && elapsed > 2000 && !needsGga) {
        bad = true;
        suspicious = true;
        const QString text = QStringLiteral("TCP/IP (%1:%2) disconnected, never sent ANY data (including NTRIP setup), "
                                            "<font color=red><b>marked as bad connection</b></font>.")
                                 .arg(ip)
                                 .arg(conn().mountPt().port());
        if (counted) {
            conn().log(text, 6);
            m_state.reportText += QStringLiteral("<br>") + text + suggestion
                + QStringLiteral("This does not appear to be a valid NTRIP connection.");
        }
    }
    // Adds to the report alone; no console line is written for it.
    if (conn().bytesIn() == 0 && conn().getAgent(0).isEmpty()) {
        bad = true;
        suspicious = true;
        m_state.reportText +=
            QStringLiteral("<br><b>Error:</b>: No agent found, this does not appear to be a valid NTRIP connection.");
    }
}

// The verdict goes to the IP lists, the caster table's prior names and the
// connection-issue alert.
void ClientEnd::handOff(EndVerdict &v)
{
    // Uses the verdict as input and also completes it: addDisconnect() supplies wasBanned and the
    // index of the address's entry. Both keep their initial values when that call is skipped, that
    // is while quitting, without a guard or for a connection that was turned away.
    const QString &ip = v.ip;
    const QString &user = v.user;
    const bool quitting = v.quitting;
    const bool bad = v.bad;
    const bool needsGga = v.needsGga;
    CasterTableManagement *table = v.table;
    const qint64 elapsed = v.elapsed;
    bool &wasBanned = v.wasBanned;
    int &entryIndex = v.entryIndex;
    const QString agent = conn().getAgent(0);
    // Zero stands for "nothing was ever sent", because an invalid date has no usable seconds
    // value.
    if (m_state.guard && conn().countsAsQuickReconnect())
        m_state.guard->noteBannedAttempt(
            ip, conn().mountPt().displayName(), conn().mountPt().userOrLabel(),
            conn().lastSendTime().isValid() ? conn().lastSendTime().toSecsSinceEpoch() : 0);
    // The report can quote parts of the client's request, and this copy leaves the connection for
    // the IP lists and the alert, so it is masked as a whole.
    const QString analysis = maskCredentials(m_state.reportText);
    if (!quitting) {
        // A connection turned away because the caster had just started was
        // never recorded as a connect; its end must not count as a good one
        // either, which would clear the bad-in-a-row counts other
        // connections of the address built.
        // Nor was a retry for a set-up mount point that is down (see
        // RoverAdmission::finishGetRequest); and such a retry does not make
        // the name look freshly connected.
        if (m_state.guard && !m_state.startupRefused && !m_state.mountPtDown)
            wasBanned = m_state.guard->addDisconnect(&conn().mountPt(), agent, analysis, m_state.pushInAttempt,
                                                        bad, int(conn().nmeaCount()), elapsed, &entryIndex);
        // Only names used by a connection that ended well are remembered, so a bad peer cannot
        // fill the list of prior names with whatever it asked for.
        if (!bad && table && !m_state.mountPtDown) {
            QString name = conn().mountPt().displayName();
            // A web API post has no mount point name of its own, so all such posts share one fixed
            // entry.
            if (name.isEmpty() && conn().firstLine().startsWith(QLatin1String("POST /VESK::")))
                name = QStringLiteral("VESK::WebAPI");
            if (!name.isEmpty())
                table->recordPriorMountPt(name);
        }
    }
    // Alerts wait until the listener has been up for a while, so that the reconnects after a start
    // do not raise them. The index may be negative, and qMax() then falls back to the first
    // listener.
    if (bad && !conn().mountPt().displayName().isEmpty() && m_state.server
        && m_state.server->listeners().casterUpTime(qMax(0, conn().listenerIndex())) > 180000) {
        if (m_state.verbose && m_state.guard)
            conn().log(QStringLiteral("DEBUG: In Test disconnect %1 / %2 for any client threshold triggers %3<br>")
                             .arg(conn().mountPt().displayName().toHtmlEscaped(), user.toHtmlEscaped(),
                                  m_state.guard->entryReport(entryIndex)),
                         2);
        ConnectionAlerts *alerts = m_state.server ? m_state.server->connectionAlerts() : nullptr;
        // Silent for an address the guard reports as banned and for an end already reported. This
        // has to be read here, before endClient() sets the reported flag for its own line.
        if (!wasBanned && !conn().isEndReported() && alerts)
            alerts->onClientDisconnected(&conn().mountPt(), analysis, -1, needsGga);
    }
}

// The end report of a pushing server.
void ClientEnd::endPushIn(const EndVerdict &v)
{
    // Everything that reads the source or its mount point is done first; disconnecting the source
    // comes near the end.
    PushedInBoundData *source = v.source;
    const qint64 elapsed = v.elapsed;
    const bool flowing = v.flowing;
        MountPt *sm = source->mountPt();
    // Fills the state's console owner and tag from the source's mount point, before the lines
    // below are logged.
    sm->labelAndArrowName(&m_state.consoleOwner, &m_state.consoleTag);
    QString text = QStringLiteral("%1<font color=blue><b>NTRIP PUSH-In Server </b></font> [#%2, <b>%3</b>] "
                                  "disconnecting from its slot, <br>%4 in, %5 out, connected: <b>%6</b> ")
                       .arg(QString(), source->getSlotLabel(), sm->displayName().toHtmlEscaped(),
                            bytesText(quint64(conn().bytesIn())), bytesText(quint64(conn().bytesOut())),
                            durationText(elapsed, false, true));
    // The peer closing the link is the ordinary end, and UnknownSocketError is the value held when
    // no error was seen, so neither is worth showing.
    const QAbstractSocket::SocketError lastError = conn().socketError();
    if (lastError != QAbstractSocket::RemoteHostClosedError && lastError != QAbstractSocket::UnknownSocketError)
        text += QStringLiteral("(Last Err:%1)").arg(int(lastError));
    // Elapsed time is in milliseconds: a session of more than one hour also gets the local time of
    // its end, a shorter one just its duration.
    if (elapsed > 3600000)
        text += QStringLiteral(" at %1 (local)").arg(localStamp("yyyy/MM/dd hh:mm:ss AP"));
    conn().log(text, 6);
    if (m_state.console)
        m_state.console->noteStreamDown(sm, elapsed, flowing);
    if (m_state.server && m_state.server->reservations())
        m_state.server->reservations()->recordUse(sm->displayName(), false, sm->isHidden(),
                                                     sm->ipPortText(false));
    // The connection's own record ends too: the last one written
    // must not stay the steady one of the counts block.
    conn().statusTexts().writeRecord(QStringLiteral("Disconnected"));
    // Takes the entry out of the caster table and declares the processor stale.
    QString removed;
    // From here on the source and its mount point must not be used again; the line after it needs
    // nothing but the connection's own data.
    source->disconnectStream(&removed);
    conn().laterData().closeDataLog(false);
    return;
}

// The end report of a client: a rover, a web command or page, a table
// request, or a peer that asked for nothing usable. Returns the end line
// (also the last frame of the data log).
QString ClientEnd::endClient(EndVerdict &v)
{
    // The steps share the flags of the verdict: a banned address is mostly kept quiet, a quitting
    // server logs no end lines, and the end text chosen on the way steers several of the later
    // decisions.
    const qint64 elapsed = v.elapsed;
    const bool quitting = v.quitting;
    const QString &ip = v.ip;
    const QString &user = v.user;
    const bool wasBanned = v.wasBanned;
    const bool flowing = v.flowing;
    // Without a guard nothing restricts the output, so requests are shown. With one, its setting
    // decides whether banned clients still get their lines.
    const bool showRequests = !m_state.guard || m_state.guard->showCasterRequests();
    if ((!wasBanned || showRequests) && !quitting && !m_state.refused)
        logClientDisconnecting(v);
    if (!quitting) {
        // The record's type tells a refused request from a session that really ran.
        conn().statusTexts().writeRecord(m_state.refused ? QStringLiteral("TableReturned")
                                                        : QStringLiteral("Disconnected"));
        conn().releaseAccount();
    } else if (conn().hadRole(aClient::Role::Rover)) {
        // A rover the stop closes gets its end record too: what it carried
        // up to the stop. (Its use is booked by the account store's own
        // save at the stop.)
        conn().statusTexts().writeRecord(QStringLiteral("Disconnected"), true);
    }

    const QString name = conn().mountPt().name();
    // Called just once, because it does more than build a text: it may log a refusal and may take
    // a mount point out of the caster table.
    QString endText = clientEndText(v);
    QString userText;
    if (!user.isEmpty()) {
        userText = QStringLiteral("'%1'").arg(user.toHtmlEscaped());
        if (m_state.accounts)
            conn().mountPt().setAccountName(m_state.accounts->getOwnerOfUser(user));
    }
    bool caution = false;
    int inARow = 0, firstTrip = 0, secondTrip = 0;
    QString tail;
    // Asked after handOff() has reported this end to the guard. The warning is limited to
    // connections shorter than 2500 ms; it replaces the connected time in the end line and raises
    // the importance of the lines below from level 6 to 4.
    if (!wasBanned && elapsed < 2500 && m_state.guard
        && m_state.guard->isNearingBan(ip, conn().mountPt().displayName(), &inARow, &firstTrip, &secondTrip)) {
        tail = QStringLiteral(
                   "<br> &nbsp;&nbsp;&nbsp; <font color=red><b>CAUTION:</b></font> The <i>Bad Connections in "
                   "a Row</i> counter has risen to <b>%L1</b> for this IP, ban/block trips past %L2 / %L3")
                   .arg(inARow)
                   .arg(firstTrip)
                   .arg(secondTrip);
        caution = true;
    } else {
        tail = QStringLiteral("Connected: <b>%1</b>").arg(durationText(elapsed, false, true));
        if (elapsed > 3600000)
            tail += QStringLiteral(" at %1 (local)").arg(localStamp("yyyy/MM/dd hh:mm:ss AP"));
    }
    // All eight values go in through a single arg() call, which replaces them in one pass; a user
    // name containing "%2" is therefore printed as it stands and not taken for a placeholder.
    const QString endLine =
        QStringLiteral("Client <font color=blue><b>%1 #%2</b></font> [%3:%4] Disconnect %5, %6 in, %7 out, %8")
            .arg(userText, conn().mountPt().slotLabel(), conn().mountPt().ipReportLink(),
                 QString::number(conn().mountPt().port()), endText, bytesText(quint64(conn().bytesIn())),
                 bytesText(quint64(conn().bytesOut())), tail);
    // Table, icon, HEAD and web requests are not counted as streams or clients going down. The
    // test searches the wording made by clientEndText(), so a change to those phrases there must
    // be repeated here. The web marker is looked for in the name, as clientEndText() replaces it
    // in the text.
    if (!name.contains(QLatin1String("VESK::")) && !endText.contains(QLatin1String("(Caster Table Request)"))
        && !endText.contains(QLatin1String("(FavIcon Request)")) && !endText.contains(QLatin1String("htmlHEAD"))
        && !quitting && m_state.console) {
        // A push-in that never got a data object ends up here and not in endPushIn(), and must
        // still be counted as a stream and not as a client.
        if (m_state.pushInAttempt)
            m_state.console->noteStreamDown(&conn().mountPt(), elapsed, flowing);
        else
            m_state.console->noteClientDown(&conn().mountPt(), elapsed, conn().isBadConnection(), true,
                                               conn().isSandboxed());
    }
    // Ordinary table requests would flood the log, so they are shown only when asked for or when
    // the request lacked an agent header.
    if (!conn().isEndReported() && (!wasBanned || showRequests) && !quitting
        && !(m_state.server && m_state.server->settings().hideBadConnections())
        && (!m_state.tableRequestLine || conn().showTableRequests() || conn().lacksAgentHeader()))
        conn().log(endLine, caution ? 4 : 6);
    // Set whether or not the line was shown, so that no other part reports the same end again.
    conn().setEndReported(true);
    if (m_state.server)
        m_state.server->clients().releaseEndedSoon();

    // A peer that was sent 12 bytes or fewer got no real reply, so its own bytes are examined for
    // an explanation. The flag set here is read by disconnected() once this method returns.
    if (conn().bytesOut() <= 12 && !quitting) {
        v.suspicious = true;
        reportQuietPeer(v, endText);
    }
    if (endText.contains(QLatin1String("favicon.ico")) && (caution || !quitting))
        conn().log(QStringLiteral("<b>NOTE</b>: This seems to be a browser, not an NTRIP Caster"),
                     caution ? 4 : 6);
    if (endText.contains(QLatin1String("robots.txt"), Qt::CaseInsensitive))
        conn().log(QStringLiteral("<b>NOTE</b>: This seems to be a web search robot, not an NTRIP Caster"),
                     caution ? 4 : 6);
    // A silent peer on a secure connection has its socket error logged, which tells a failed
    // handshake from a plain disconnect. Elsewhere it is taken for a possible ping, unless a TLS
    // hello was dropped, for which reportQuietPeer() has its own text. Those that fit neither case
    // are only marked suspicious.
    if (conn().bytesIn() == 0) {
        const QString error = conn().socketErrorString().toHtmlEscaped();
        if (conn().mountPt().isSecure())
            conn().log(QStringLiteral("Secure Connection attempt, No client data ever; Error string: ") + error,
                         2);
        else if (!wasBanned && !endLine.contains(QLatin1String("ping")) && conn().lacksAgentHeader()
                 && !m_state.tlsHelloDropped)
            conn().log(QStringLiteral("ERROR?, PING?, No client data ever; Error string: ") + error,
                         caution ? 4 : 6);
        else
            v.suspicious = true;
    }
    return endLine;
}

// The console line of a client that disconnects (why, when known).
void ClientEnd::logClientDisconnecting(const EndVerdict &v)
{
        QString detail;
        const QAbstractSocket::SocketError err = conn().socketError();
        // A missing GGA takes precedence over the socket error, since it explains the end better
        // than the way the link was closed.
        if (v.needsGga && conn().nmeaCount() == 0) {
            detail =
                QStringLiteral("<br>Error: The stream <b>%1</b> requires that a valid NMEA $GGA sentence be sent, "
                               "<font color=red>none was ever sent.</font>")
                    .arg(conn().mountPt().displayName().toHtmlEscaped());
            // The entry index comes from addDisconnect(), so handOff() must have run. A count of
            // one is left out because it adds nothing; a count of three reads "3 times in a row".
            if (m_state.guard && m_state.guard->badInARowAt(v.entryIndex) > 1)
                detail +=
                    QStringLiteral(" (<b>%L1</b> times in a row)").arg(m_state.guard->badInARowAt(v.entryIndex));
            if (conn().laterData().nmeaClutterCount() > 0)
                detail +=
                    QStringLiteral("<br>However, other NMEA content was present (which is not needed or wanted).");
        } else if (err != QAbstractSocket::UnknownSocketError) {
            detail = conn().socketErrorString().toHtmlEscaped();
        }
        conn().log(
            QStringLiteral(
                "Disconnecting client '<font color=blue><b>%1 #%2</b></font>' from: %3:%4 at %5 (local) %6")
                .arg(v.user.toHtmlEscaped(), conn().mountPt().slotLabel(), conn().mountPt().ipReportLink(),
                     QString::number(conn().mountPt().port()), localStamp("hh:mm:ss.zzz AP"), detail),
            6);
}

// What the end line says the client was, by its role and request.
QString ClientEnd::clientEndText(const EndVerdict &v)
{
    // The first branch that matches wins, so their order is part of the meaning: a banned address
    // asking for an unknown mount point is described by the mount point, and credentials are
    // looked at only after the ban. endClient() searches the resulting phrases.
    const QString &ip = v.ip;
    const bool wasBanned = v.wasBanned;
    CasterTableManagement *table = v.table;
    const QString name = conn().mountPt().name();
    const QString display = conn().mountPt().displayName().toHtmlEscaped();
    QString endText;
    bool lastRow = false;
    // "GET /" names no mount point: it asks for the sourcetable.
    if (name == QLatin1String("Table_Request") || name.isEmpty()) {
        endText =
            m_state.iconRequest ? QStringLiteral("(FavIcon Request)") : QStringLiteral("(Caster Table Request)");
    } else if (name == QLatin1String("JUST_SENT_NMEA")) {
        endText = QStringLiteral("(<b>NO</b> NTRIP or mountPt was provided, just NMEA Data)");
    } else if (name.startsWith(QLatin1String("UNKNOWN_MT_PNT")) && conn().mountPt().displayName().isEmpty()) {
        endText = QStringLiteral("(<b>NO</b> mountPt was provided)");
    } else if (name.startsWith(QLatin1String("UNKNOWN_MT_PNT"))
               && (m_state.requestedPriorStream
                   || (table && table->isPriorMountPt(conn().mountPt().displayName())))) {
        // The internal name carries only the unknown marker, while the display name still holds
        // what the peer asked for; that is the one quoted, and the one looked up among the prior
        // names.
        endText = QStringLiteral("(tried to mount <b>%1</b>, is <u>No Longer</u> in table)").arg(display);
    } else if (name.startsWith(QLatin1String("UNKNOWN_MT_PNT"))) {
        endText = QStringLiteral("(tried to mount <b>%1</b>, was <u>Never</u> in table)").arg(display);
    } else if (wasBanned) {
        endText = m_state.guard && m_state.guard->isSandboxed(ip)
            ? QStringLiteral("<font color=red><b>IP BANNED/SANDBOX</b></font>")
            : QStringLiteral("<font color=red><b>IP BANNED</b></font>");
    } else if (m_state.hasCredentials && m_state.accountLimitReached) {
        // Good credentials of a full account, also on a closed caster.
        endText = QStringLiteral("(tried to mount <b>%1</b>, <b> - but too many connection for account</b>)")
                      .arg(display);
    } else if (m_state.hasCredentials && !m_state.registeredUser
               && !(m_state.accounts && m_state.accounts->isAnonymousAllowed())) {
        // Reached only when anonymous use is not allowed; where it is, an unregistered user falls
        // through to the plain name below. A named refusal, if one was recorded, replaces the
        // general wording.
        endText = m_state.loginRefusedBy.isEmpty()
            ? QStringLiteral("(tried to mount <b>%1</b>, using <b>bad credentials</b>)").arg(display)
            : QStringLiteral("(tried to mount <b>%1</b>, %2)").arg(display, m_state.loginRefusedBy);
    } else if (m_state.hasCredentials) {
        endText = name.toHtmlEscaped();
    } else {
        endText = QStringLiteral("from <b>") + name.toHtmlEscaped() + QStringLiteral("</b>");
        // Marks the one branch without any credentials, the only one to which the reason for a
        // refusal is appended below.
        lastRow = true;
    }
    if (lastRow && m_state.refused) {
        if (m_state.noCredentials)
            endText += QStringLiteral("<br>&nbsp;&nbsp;[no User Credentials Provided]");
        else if (name == QLatin1String("favicon.ico"))
            endText += QStringLiteral("<br>&nbsp;&nbsp;[This was a icon request from a browser]");
        else if (conn().isWebCommand())
            endText +=
                QStringLiteral("<br>&nbsp;&nbsp;[This was a simple API request, with reduced data returned]");
        else
            endText += QStringLiteral("<br>&nbsp;&nbsp;[no such entry]");
        // This detailed refusal is a line of its own, in addition to the end line, and follows the
        // same setting for hiding bad connections.
        if (!(m_state.server && m_state.server->settings().hideBadConnections()))
            conn().log(endText, 4);
    }
    // The text is replaced as a whole, so the internal name of a web request is never shown, just
    // how it turned out.
    if (endText.contains(QLatin1String("VESK::"))) {
        if (conn().isWebCommand())
            endText = conn().isBadConnection()
                ? QStringLiteral("after <font color=red><b>Cmd Request Rejected</b></font>")
                : QStringLiteral("after <font color=green><b>Cmd Reply Sent</b></font>");
        else
            endText = QStringLiteral("after <font color=green><b>Report</b></font> reply");
    }
    // Connections with a push-in data object never get here, as disconnected() sends them to
    // endPushIn(). What remains is one flagged as a source without that object, so its table entry
    // has to be removed here.
    if (conn().isPushInSource()) {
        endText = QStringLiteral(" NTRIP <u>Server</u> mountPt: <b>%1</b>").arg(display);
        if (table)
            table->removeMountPt2(&conn().mountPt());
    }
    return endText;
}

// A peer that received almost nothing: what it was, as far as its bytes tell.
void ClientEnd::reportQuietPeer(const EndVerdict &v, const QString &endText)
{
    // The input buffer holds what was not yet consumed; if it is empty, the stored request is
    // quoted instead.
    const QByteArray data = conn().inputBuffer().isEmpty() ? m_state.requestText : conn().inputBuffer();
    QString text;
    int level = 6;
    if (conn().bytesIn() == 0) {
        // The byte count is zero here although the peer did speak: its hello was dropped, so
        // calling it silent would be wrong.
        if (m_state.tlsHelloDropped) {
            text = QStringLiteral("The remote device at <b>%1</b> attempted an unwanted TLS/SSL connection, was "
                                  "dropped.")
                       .arg(v.ip);
        } else {
            text = silentPeerText(v.ip);
            level = 2;
        }
    } else if (!m_state.requestText.contains("Ntrip-Version: Ntrip/2")
               && !conn().requestText().contains(QLatin1String("NTRIP"), Qt::CaseInsensitive)) {
        // Built only when neither the version header nor the word NTRIP in any case appears in the
        // request. Otherwise the text stays empty and nothing is logged, since the peer did at
        // least speak the protocol.
        text = nonNtripText(data, endText);
    }
    if (!text.isEmpty()) {
        conn().log(text, level);
        m_state.reportText += QStringLiteral("<br>") + text;
    }
}

// A peer that never sent a byte: where it connected, and its MAC when the
// kernel knows it.
QString ClientEnd::silentPeerText(const QString &ip)
{
    // Besides building the text, this may raise the counter of ill-formed TLS attempts, so it
    // should run once for each connection that ends.
    QString text;
    // The kernel's table, by the unpadded address: no process, no wait.
    const QString mac = arpMacAddress(unpadIpText(ip), m_state.server ? m_state.server->nameChecks().arpTablePath()
                                                                       : QStringLiteral("/proc/net/arp"));
    // An address the table does not know yields an empty string, so the sentence has no empty
    // bracket in it.
    const QString macText = mac.isEmpty() ? QString() : QStringLiteral("[MAC: <b>%1</b>]").arg(mac);
    const int l = qMax(0, conn().listenerIndex());
    const QString listener =
        m_state.server ? m_state.server->listeners().casterName(l).toHtmlEscaped() : QString();
    const bool secureListener = m_state.server && m_state.server->listeners().isCasterSecure(l);
    // A handshake the TLS listener did not accept: one more
    // ill-formed TLS attempt, quoted here.
    const int illFormedTls = m_state.secureOnly && secureListener
            && conn().socketError() == QAbstractSocket::SslHandshakeFailedError
        ? m_state.server->counters().nextIllFormedTlsAttempt()
        : 0;
    // Each wording keeps the same three placeholders in the same order, which lets the one arg()
    // call below fill whichever was chosen.
    if (m_state.secureOnly)
        text = secureListener
            ? QStringLiteral(
                "Device at <b>%1</b> wanted a <b>SECURE</b> TCP/IP connection on <b>%2</b>, but "
                "this was not granted. %3 ")
            : QStringLiteral(
                "Device at <b>%1</b> wanted a <b>SECURE</b> TCP/IP connection on <b>%2</b>, but "
                "this is <b>NOT</b> a secure Caster port. %3 ");
    else
        text = QStringLiteral("Device at <b>%1</b> made an unsecured TCP/IP connection on <b>%2</b>, but "
                              "never sent <b>any</b> data. %3 ");
    text = text.arg(ip, listener, macText);
    // Zero means that no failed handshake was counted for this peer. The sentence is added after
    // the call above, so that its own placeholder is filled separately.
    if (illFormedTls > 0)
        text += QStringLiteral("Its TLS handshake was ill-formed (<b>%1</b> ill-formed TLS attempts so "
                               "far). ")
                    .arg(illFormedTls);
    return text;
}

// A peer whose bytes were no NTRIP request: TLS on the wrong port, HTTP/2,
// raw RTCM or something else, quoted.
QString ClientEnd::nonNtripText(const QByteArray &data, const QString &endText)
{
    // The closing totals of the HTTP/2 and the unrecognised case; the other two branches do not
    // use it.
    const auto hexTail = [&]() {
        return QStringLiteral(" (Total:%1, NMEA $GGA cnt::%L2)")
            .arg(bytesText(quint64(conn().bytesIn())))
            .arg(conn().nmeaCount());
    };
    QString text;
    // Limits the hex dumps that use it: of 500 bytes received, the first 128 are shown and the
    // text names both numbers. The TLS case dumps all the data it has.
    const QByteArray head = data.left(128);
    if (data.startsWith(kTlsRecord)) {
        // Counts TLS openings on secure and plain ports alike, and the number is quoted in the
        // text; without a server this is simply the first.
        const int n = m_state.server ? m_state.server->counters().countSecureAttempt() : 1;
        // On a secure connection the attempt also counts as ill-formed, in the same counter that
        // silentPeerText() raises for a failed handshake.
        if (conn().mountPt().isSecure() && m_state.server)
            m_state.server->counters().nextIllFormedTlsAttempt();
        if (conn().mountPt().isSecure())
            text = QStringLiteral(
                       "<font color=red><b>NOTE</b>:</font> Appears to be a secure connection using "
                       "<b>TLS 1.x or SSL 3.x</b>,<br>&nbsp;&nbsp;(which IS supported) <br>but was "
                       "<b>Ill-formed</b>. (<b>%1</b> secure attempts to far)<br>First %2 bytes "
                       "were:<br><pre>%3</pre>")
                       .arg(ordinalText(n))
                       .arg(data.size())
                       .arg(hexDumpHtml(data, 16));
        else
            text = QStringLiteral(
                       "<font color=red><b>NOTE</b>:</font> This appears to be a secure connection "
                       "using <b>TLS 1.x or SSL 3.x</b>,<br>&nbsp;&nbsp;which is <b>NOT</b> supported "
                       "on this machine and port (<b>%1</b> secure attempts to far)%2")
                       .arg(ordinalText(n),
                            m_state.server ? m_state.server->listeners().secureCasterHint()
                                              : QString());
    } else if (data.startsWith(kHttp2Preface)) {
        // The readable part stops at the first zero byte and is masked before it is escaped,
        // because a request of this kind can carry credentials too.
        text = QStringLiteral(
                   "Sent a Rev2 http2 request [%1] (is not supported by NTRIP), Sent us:<br>[<pre>%2"
                   "</pre>]<br>In Hex form (first %3 bytes of %L4 total) :[<pre>%5</pre>]")
                   .arg(endText, maskCredentials(textUpToZero(data)).toHtmlEscaped(), QString::number(head.size()),
                        localNumber(data.size()), hexDumpHtml(head, 32))
            + hexTail();
    } else if (data.startsWith(kRtcm3Start)) {
        // The raw bytes are joined with plus signs and never pass through arg(), so a percent sign
        // followed by a digit in the data cannot be mistaken for a placeholder.
        text = QStringLiteral("No NTRIP Rev 1.x or 2.x protocol header present, ")
            + conn().mountPt().ipReportLink()
            + QStringLiteral(
                   " is just sending raw RTCM3? <br>[You might want to allow this as a RAW/TCP-IP "
                   "type.] Sent us:<br>[<pre>")
            + QString::fromLatin1(data).toHtmlEscaped() + QStringLiteral("</pre>]<br>In Hex form (first ")
            + QString::number(head.size()) + QStringLiteral(" bytes of ")
            + QStringLiteral("%L1").arg(data.size()) + QStringLiteral(" total) :[<pre>")
            + hexDumpHtml(head, 32) + QStringLiteral("</pre>]");
    } else {
        // Here the first bytes are masked before they are turned into hex as well; otherwise
        // credentials hidden in the readable part could be read back from the dump.
        text = QStringLiteral("Very Odd, Did not seem to be an NTRIP Rev 1.x or 2.x connection [%1], Sent "
                              "us:<br>[<pre>%2</pre>]<br>In Hex form (first %3 bytes of %L4 total) :[<pre>%5</pre>]")
                   .arg(endText, maskCredentials(textUpToZero(data)).toHtmlEscaped(), QString::number(head.size()),
                        localNumber(data.size()), hexDumpHtml(maskCredentials(QString::fromLatin1(head)).toLatin1(), 32))
            + hexTail();
    }
    return text;
}

// Reports a socket error and decides nothing: it does not close the connection or mark it as bad.
// The verdict is left to disconnected(), which reads the connection's error itself.
void ClientEnd::errorHandler(QAbstractSocket::SocketError error)
{
    const qint64 elapsed = conn().getConnectedMsecs();
    if (m_state.verbose)
        conn().log(QStringLiteral("In aClient::errorHandler(<b>%1</b>) Times: Connect:%L2mS ")
                         .arg(conn().mountPt().slotLabel())
                         .arg(elapsed),
                     4);
    // Null once the Qt socket has been let go or before it was made; the error is then logged
    // without the socket's own text.
    QTcpSocket *s = conn().socket();
    if (s) {
        // Reading empties the socket's buffer, so this line is where those bytes are shown;
        // credentials in them are masked first.
        const QByteArray waiting = s->readAll();
        if (!waiting.isEmpty())
            conn().log(QStringLiteral("Raw reply: <pre>%1</pre>")
                             .arg(maskCredentials(QString::fromLatin1(waiting)).toHtmlEscaped()),
                         6);
    }
    conn().log(
        QStringLiteral(
            "<font color=red><b>ERROR</b></font> [#%1, %2], %3 <br>&nbsp;&nbsp;(Err# %4) <br>at %5 (Local) Active "
            "%6, the <font color=blue><b>%7</b></font> attempt, will retry in: %8 %9")
            .arg(conn().mountPt().slotLabel(), conn().mountPt().displayName().toHtmlEscaped(),
                 s ? s->errorString().toHtmlEscaped() : QString(),
                 socketErrorText(int(error), conn().mountPt().isSecure()), localStamp("ddd hh:mm:ss AP"),
                 durationText(elapsed, false, true), QString(), QString(), QString()),
        4);
}
