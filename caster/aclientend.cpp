// The end of an inbound connection: what it was (a good client, a bad one, a
// table request, a pushing server, a peer that never spoke NTRIP), the
// hand-off of that verdict to the IP lists and of the accounting to the user
// account store, the record of the weekly connections log, the console lines,
// the connection-issue alert and the close of the data log. Runs once per
// connection; the server's sweep deletes the object later.
#include "caster/aclient.h"

#include "caster/castertablemanagement.h"
#include "caster/connectionalerts.h"
#include "streams/processstreamview.h"
#include "caster/pushedinbounddata.h"
#include "caster/pushedinreservations.h"
#include "streams/pushinstream.h"
#include "caster/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/fileutils.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "protection/ipguard.h"

#include <QFile>
#include <QRegularExpression>

namespace {

const QByteArray kTlsRecord("\x16\x03\x01", 3);
// The length is given because the second byte is zero: without it the array would end after the
// first byte and match far more than intended.
const QByteArray kRtcm3Start("\xD3\x00", 2);
const QByteArray kHttp2Preface("PRI *");

QString localStamp(const char *pattern)
{
    // The C locale keeps day names, month names and AM/PM in English whatever the system's
    // language is. The time comes from the Clock instance, so a manual clock also governs these
    // stamps.
    return QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(), QLatin1String(pattern));
}

// The bytes as text up to the first zero byte.
QString textUpToZero(const QByteArray &data)
{
    const int zero = data.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? data : data.left(zero));
}

} // namespace

// Logs under an owner and tag chosen by the caller; the push-in verdicts use it to appear under
// the stream's slot label and arrow name. Without a console the text is dropped.
void aClient::logAs(const QString &owner, const QString &tag, const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(owner, tag, text, false, level, 0);
}

// Works in a fixed order: section A settles the verdict and the report text, B passes them on, C
// or D writes the end of a server or a client, E explains a peer that got almost no reply, and F
// closes the log and frees the buffers. The later sections read what the earlier ones found, so
// they cannot be swapped freely.
void aClient::disconnected()
{
    if (m_endHandled)
        return;
    // Set before any other work, so a repeated or nested call returns at once and nothing is
    // counted, recorded or logged twice.
    m_endHandled = true;

    // A. Classification -----------------------------------------------------------
    if (m_verbose)
        log(QStringLiteral("In Client::disconnected()"), 6);
    // Taken once, so that all the time limits and texts below work with the same age even if the
    // clock moves on meanwhile.
    const qint64 elapsed = getConnectedMsecs();
    const bool quitting = m_server && m_server->isQuitting();
    const QString ip = mountPt().ipAddress();
    const QString suggestion = QStringLiteral("<br><b>Suggestion:</b>: ");
    bool bad = isBadConnection();
    // Separate from the bad verdict: it decides only whether the address is looked up at the very
    // end. A connection can be suspicious without being bad, as with the excused short ones below.
    bool suspicious = false;
    // Counts only connections that were already bad on arrival here; a verdict reached further
    // down does not raise this counter.
    if (bad && m_server)
        m_server->counters().countBadConnection();
    // While the server quits, silence is not held against the peer at this point, since the caster
    // itself may be what ended the connection.
    if (bytesIn() == 0 && !quitting) {
        bad = true;
        if (m_guard)
            m_guard->addConnect(&mountPt(), QString(), false, true);
    }
    // Fetching the sourcetable counts against a peer only when the guard is set to count such
    // requests; without a guard it never does.
    if (!bad && isTableRequest() && m_guard && m_guard->countCasterRequests())
        bad = true;

    // The presence of this object, not the role, separates a pushing server from a client in most
    // tests below. Once its setup reply went out, its NEAR clients are reassigned here, before
    // section C takes the stream down.
    PushedInBoundData *source = pushInData();
    if (source && source->isReplySent() && m_server)
        m_server->clients().reassignNearClients(source->mountPt()->displayName());
    PushInStream *stream = source ? source->getProcessStream() : nullptr;
    // A processor that does not offer the ProcessStreamView interface gives null and counts as not
    // flowing. The state is read now because section C makes the processor stale, and the console
    // note of the stream's end needs it.
    const ProcessStreamView *view = stream ? dynamic_cast<const ProcessStreamView *>(stream) : nullptr;
    const bool flowing = view && view->isFlowing();

    if (source && source->isReplySent()) {
        // A source that got its setup reply but sent nothing afterwards is bad whatever the
        // guard's settings are. The size and time limits in the other branch apply only with the
        // short checks switched on.
        if (!source->isDataReceived()) {
            bad = true;
            const QString text = QStringLiteral("PUSH-IN disconnected, never sent ANY data AFTER the NTRIP setup string, "
                                                "<font color=red><b>marked as bad connection</b></font>.");
            logAs(source->getSlotLabel(), source->getArrowName(), text, 6);
            m_reportText += QStringLiteral("<br>") + text + suggestion + QStringLiteral("Ensure your GNSS is tracking before connecting.");
        } else if (m_guard && m_guard->doShortChecks()
                   && (bytesIn() < qint64(m_guard->minKBin()) * 1024 || elapsed < qint64(m_guard->minSecCon()) * 1000)) {
            // Missing either limit is enough. With minKBin 10 and minSecCon 30, a source that sent
            // 10,239 bytes in an hour is bad (10 * 1024 = 10,240), and so is one that sent a
            // megabyte but ended after 29,999 ms. Exactly 10,240 bytes and 30,000 ms pass. The
            // casts to 64 bits keep large settings from overflowing.
            bad = true;
            QString text = QStringLiteral("PUSH-IN disconnected, Did not sent enough data for long enough AFTER the NTRIP "
                                          "setup string (%1kb/%2s), <font color=red><b>marked as bad connection</b></font>.")
                               .arg(bytesIn() / 1024)
                               .arg(elapsed / 1000);
            logAs(source->getSlotLabel(), source->getArrowName(), text, 6);
            // The line breaks are put in after logging, so the console gets the text in one piece
            // and only the report is broken at its commas.
            text.replace(QLatin1String(","), QLatin1String(",<br>"));
            m_reportText += QStringLiteral("<br>") + text + QStringLiteral("<br>") + suggestion
                + QStringLiteral("Ensure your GNSS is tracking before connecting.");
        }
    }

    CasterTableManagement *table = casterTable();
    // False without a caster table. A NEAR mount point picks its base from the rover's position,
    // so a client there is judged by its GGA sentences and is left out of the short-connection
    // tests.
    const bool needsGga = table && table->isActiveNearMountPt(mountPt().name());
    if (needsGga) {
        if (nmeaCount() == 0) {
            bad = true;
            // Assigned, not appended: this explanation replaces what the report text held so far.
            // The sentences that follow are added to it.
            m_reportText = QStringLiteral("<br>Error: The stream <b>%1</b> requires that a valid NMEA $GGA sentence be "
                                          "sent, <font color=red>none was ever sent.</font>")
                               .arg(mountPt().displayName().toHtmlEscaped());
            if (m_nmeaClutterCount > 0)
                m_reportText += QStringLiteral("<br>However, other NMEA content was present (which is not needed or wanted).");
            // The request is masked first and escaped second: it may carry a login, and it comes
            // from the peer and goes into HTML.
            m_reportText += QStringLiteral("<br><br>The last NTRIP Client Connection was:<pre>%1</pre></br>")
                                .arg(maskCredentials(m_requestText).toHtmlEscaped());
        } else {
            // With at least one GGA counted, an earlier bad verdict stands, and being forced off
            // NEAR adds one of its own.
            bad = bad || m_nearForcedOff;
        }
    }
    const QString user = mountPt().userName();
    const QString shortSuggestion = suggestion + QStringLiteral("Check that your connection timeouts are at least >10sec.");
    // Judges a client that left within 10 seconds, whether or not the guard's short checks are on.
    // Web commands, pushing servers, HEAD requests and NEAR clients are left out because a short
    // life is normal for them or they are judged elsewhere.
    if (!isWebCommand() && !source && elapsed < 10000 && !bad && isUnclassifiedRequest() && !needsGga
        && !firstLine().startsWith(QLatin1String("HEAD"))) {
        suspicious = true;
        // A client cut off because the caster had just started, or one with a VESK:: request line,
        // stays suspicious but is not marked bad by this test.
        if (disconnectReason() != QLatin1String("Caster Just Started") && !firstLine().contains(QLatin1String("VESK::"))) {
            bad = true;
            const QString text = QStringLiteral("NTRIP Client (%1:%2) [User:%3] disconnected (very <b>short</b> time), "
                                                "<font color=red><b>marked as bad connection</b></font>.")
                                     .arg(ip)
                                     .arg(mountPt().port())
                                     .arg(user.toHtmlEscaped());
            log(text, 6);
            m_reportText += QStringLiteral("<br>") + text + shortSuggestion;
        }
    }
    // The adjustable limit can reach further than the fixed one above: with minSecCon 30, a client
    // that leaves after 12,000 ms passes the 10-second test and is caught here. Because bad must
    // still be false, a client marked above does not get a second text.
    if (m_guard && m_guard->doShortChecks() && !bad && !isWebCommand() && !source
        && elapsed < qint64(m_guard->minSecCon()) * 1000 && !firstLine().startsWith(QLatin1String("HEAD"))
        && isUnclassifiedRequest() && !needsGga) {
        bad = true;
        suspicious = true;
        const QString text = QStringLiteral("NTRIP Client (%1:%2) [User:%3] disconnected (connection <b>shorter</b> than "
                                            "normal), <font color=red><b>marked as bad connection</b></font>.")
                                 .arg(ip)
                                 .arg(mountPt().port())
                                 .arg(user.toHtmlEscaped());
        log(text, 6);
        m_reportText += QStringLiteral("<br>") + text + shortSuggestion;
    }
    // Outside a shutdown, a silent peer is already bad from the first zero-byte test. This adds
    // the explanation, and only after more than 2 seconds, so a quick connect and close gets no
    // such text here.
    if (bytesIn() == 0 && elapsed > 2000 && !needsGga) {
        bad = true;
        suspicious = true;
        const QString text = QStringLiteral("TCP/IP (%1:%2) disconnected, never sent ANY data (including NTRIP setup), "
                                            "<font color=red><b>marked as bad connection</b></font>.")
                                 .arg(ip)
                                 .arg(mountPt().port());
        log(text, 6);
        m_reportText += QStringLiteral("<br>") + text + suggestion
            + QStringLiteral("This does not appear to be a valid NTRIP connection.");
    }
    // getAgent() may still have to parse the agent from the request, so it must be called before
    // the request text is cleared at the end of this method.
    if (bytesIn() == 0 && getAgent(0).isEmpty()) {
        bad = true;
        suspicious = true;
        m_reportText += QStringLiteral("<br><b>Error:</b>: No agent found, this does not appear to be a valid NTRIP connection.");
    }

    // B. Hand-off -------------------------------------------------------------------
    const QString agent = getAgent(0);
    // A connection that was never sent anything has no valid send time, and 0 is passed in its
    // place.
    if (m_guard)
        m_guard->noteBannedAttempt(ip, mountPt().displayName(), mountPt().userOrLabel(),
                                   lastSendTime().isValid() ? lastSendTime().toSecsSinceEpoch() : 0);
    bool wasBanned = false;
    // Filled in by addDisconnect(). It stays -1 while the server quits, because that call is then
    // skipped, and entryReport() below can receive this value.
    int entryIndex = -1;
    // A snapshot with the logins masked, shared by the IP list and the alert. What section E adds
    // to the report text later reaches neither of them.
    const QString analysis = maskCredentials(m_reportText);
    if (!quitting) {
        // The answer steers much of what follows: a banned peer raises no alert, gets no ban
        // warning, and has its end logged only when caster requests are shown.
        if (m_guard)
            wasBanned = m_guard->addDisconnect(&mountPt(), agent, analysis, m_pushInAttempt, bad, int(nmeaCount()),
                                               elapsed, &entryIndex);
        if (!bad && table) {
            // Only a connection that ended well makes its mount point a known earlier one. A later
            // request for the same name, once it is gone from the table, can then be reported as
            // "No Longer" instead of "Never" in the table.
            QString name = mountPt().displayName();
            if (name.isEmpty() && firstLine().startsWith(QLatin1String("POST /VESK::")))
                name = QStringLiteral("VESK::WebAPI");
            if (!name.isEmpty())
                table->recordPriorMountPt(name);
        }
    }
    // Alerts wait until the listener's up time is above 180000, so the disorder right after a
    // start raises none. A negative listener index is read as listener 0. A peer that named no
    // mount point raises no alert either.
    if (bad && !mountPt().displayName().isEmpty() && m_server && m_server->listeners().casterUpTime(qMax(0, listenerIndex())) > 180000) {
        if (m_verbose && m_guard)
            log(QStringLiteral("DEBUG: In Test disconnect %1 / %2 for any client threshold triggers %3<br>")
                    .arg(mountPt().displayName().toHtmlEscaped(), user.toHtmlEscaped(), m_guard->entryReport(entryIndex)),
                2);
        ConnectionAlerts *alerts = m_server ? m_server->connectionAlerts() : nullptr;
        // Must run before section D, which sets the end-reported mark tested here.
        if (!wasBanned && !isEndReported() && alerts)
            alerts->onClientDisconnected(&mountPt(), analysis, -1, needsGga);
    }

    // Filled in section D and read again in F for the data log. It stays empty for a connection
    // with m_ipBanned set.
    QString endLine;
    // With this flag set, sections C to E are passed over and the method goes straight to the
    // closing steps, so no console line or record is written for the end.
    if (!m_ipBanned) {
        // C. A pushing server ends ----------------------------------------------------
        if (source) {
            MountPt *sm = source->mountPt();
            // The console owner and tag of this connection are overwritten with those of the
            // stream, so the end line below is logged under the stream's name.
            sm->labelAndArrowName(&m_consoleOwner, &m_consoleTag);
            // The strings go in through one arg() call, which fills all places at once; a "%4"
            // inside a mount point name is therefore not taken for a place to fill.
            QString text = QStringLiteral("%1<font color=blue><b>NTRIP PUSH-In Server </b></font> [#%2, <b>%3</b>] "
                                          "disconnecting from its slot, <br>%4 in, %5 out, connected: <b>%6</b> ")
                               .arg(QString(), source->getSlotLabel(), sm->displayName().toHtmlEscaped(),
                                    bytesText(quint64(bytesIn())), bytesText(quint64(bytesOut())),
                                    durationText(elapsed, false, true));
            // A peer closing the connection is the ordinary end, and UnknownSocketError is what a
            // Qt socket reports when no error has occurred, so neither is worth a note.
            if (socket() && socket()->error() != QAbstractSocket::RemoteHostClosedError
                && socket()->error() != QAbstractSocket::UnknownSocketError)
                text += QStringLiteral("(Last Err:%1)").arg(int(socket()->error()));
            // After more than an hour the duration alone no longer makes the moment easy to place,
            // so the full local date is added.
            if (elapsed > 3600000)
                text += QStringLiteral(" at %1 (local)").arg(localStamp("yyyy/MM/dd hh:mm:ss AP"));
            log(text, 6);
            if (m_console)
                m_console->noteStreamDown(sm, elapsed, flowing);
            // The reservation record and the console note read the stream's mount point, so both
            // come before disconnectStream() takes the stream down.
            if (m_server && m_server->reservations())
                m_server->reservations()->recordUse(sm->displayName(), false, sm->isHidden(), sm->ipPortText(false));
            // Takes the entry out of the caster table and declares the processor stale.
            QString removed;
            source->disconnectStream(&removed);
            if (m_dataLogFile)
                m_dataLogFile->close();
            // A pushing server is finished here. The client record, the account release and the
            // closing text of the data log belong to the sections below and are not run for it.
            return;
        }

        // D. A client ends ----------------------------------------------------------------
        const bool showRequests = !m_guard || m_guard->showCasterRequests();
        // Refused connections are left out here because section D words their end separately.
        // Without a guard, showRequests is true and nobody is banned, so the line is logged unless
        // the server quits.
        if ((!wasBanned || showRequests) && !quitting && !m_refused) {
            QString detail;
            const QAbstractSocket::SocketError err = socket() ? socket()->error() : QAbstractSocket::UnknownSocketError;
            // A missing GGA takes precedence over the socket's own error, which would hide the
            // real cause from the reader.
            if (needsGga && nmeaCount() == 0) {
                detail = QStringLiteral("<br>Error: The stream <b>%1</b> requires that a valid NMEA $GGA sentence be sent, "
                                        "<font color=red>none was ever sent.</font>")
                             .arg(mountPt().displayName().toHtmlEscaped());
                // The count is shown from the second failure in a row onwards; %L1 writes it with
                // the locale's digit grouping, such as 1,200.
                if (m_guard && m_guard->badInARowAt(entryIndex) > 1)
                    detail += QStringLiteral(" (<b>%L1</b> times in a row)").arg(m_guard->badInARowAt(entryIndex));
                if (m_nmeaClutterCount > 0)
                    detail += QStringLiteral("<br>However, other NMEA content was present (which is not needed or wanted).");
            } else if (err != QAbstractSocket::UnknownSocketError && socket()) {
                detail = socket()->errorString().toHtmlEscaped();
            }
            log(QStringLiteral("Disconnecting client '<font color=blue><b>%1 #%2</b></font>' from: %3:%4 at %5 (local) %6")
                    .arg(user.toHtmlEscaped(), mountPt().slotLabel(), mountPt().ipReportLink())
                    .arg(mountPt().port())
                    .arg(localStamp("hh:mm:ss.zzz AP"), detail),
                6);
        }
        if (!quitting) {
            // Record and account release are both skipped while the server quits, in step with the
            // destructor, which then leaves the account store alone too. Releasing twice does no
            // harm, since a second call changes nothing.
            writeRecord(m_refused ? QStringLiteral("TableReturned") : QStringLiteral("Disconnected"));
            releaseAccount();
        }

        // The internal name tells the cases apart, while the display name holds what is shown to
        // the reader. A failed request can have a name starting with UNKNOWN_MT_PNT and the
        // display name BASE1.
        const QString name = mountPt().name();
        const QString display = mountPt().displayName().toHtmlEscaped();
        QString endText;
        bool lastRow = false;
        // The first match wins, so the order matters. Special names come before the ban and login
        // cases: a banned peer that asked for an unknown mount point is described by that mount
        // point, not by its ban.
        if (name == QLatin1String("Table_Request")) {
            endText = m_iconRequest ? QStringLiteral("(FavIcon Request)") : QStringLiteral("(Caster Table Request)");
        } else if (name == QLatin1String("JUST_SENT_NMEA")) {
            endText = QStringLiteral("(<b>NO</b> NTRIP or mountPt was provided, just NMEA Data)");
        } else if (name.startsWith(QLatin1String("UNKNOWN_MT_PNT")) && mountPt().displayName().isEmpty()) {
            endText = QStringLiteral("(<b>NO</b> mountPt was provided)");
        } else if (name.startsWith(QLatin1String("UNKNOWN_MT_PNT"))
                   && (m_requestedPriorStream || (table && table->isPriorMountPt(mountPt().displayName())))) {
            // Asking for BASE1 gives this text if an earlier good connection recorded the name
            // through recordPriorMountPt(), or if the request was already flagged as one for a
            // former stream.
            endText = QStringLiteral("(tried to mount <b>%1</b>, is <u>No Longer</u> in table)").arg(display);
        } else if (name.startsWith(QLatin1String("UNKNOWN_MT_PNT"))) {
            endText = QStringLiteral("(tried to mount <b>%1</b>, was <u>Never</u> in table)").arg(display);
        } else if (wasBanned) {
            endText = m_guard && m_guard->isSandboxed(ip) ? QStringLiteral("<font color=red><b>IP BANNED/SANDBOX</b></font>")
                                                          : QStringLiteral("<font color=red><b>IP BANNED</b></font>");
        } else if (m_hasCredentials && !m_registeredUser && !(m_accounts && m_accounts->isAnonymousAllowed())) {
            // A login that matches no account is called bad only where anonymous use is not
            // allowed; no account store counts as not allowed. Where anonymous use is allowed, the
            // case falls through to the plain name further down.
            endText = QStringLiteral("(tried to mount <b>%1</b>, using <b>bad credentials</b>)").arg(display);
        } else if (m_hasCredentials && m_accountLimitReached) {
            endText = QStringLiteral("(tried to mount <b>%1</b>, <b> - but too many connection for account</b>)").arg(display);
        } else if (m_hasCredentials) {
            endText = name.toHtmlEscaped();
        } else {
            endText = QStringLiteral("from <b>") + name.toHtmlEscaped() + QStringLiteral("</b>");
            // Marks the case without credentials, the only one that gets the bracketed reason
            // below when the connection was refused.
            lastRow = true;
        }
        if (lastRow && m_refused) {
            if (m_noCredentials)
                endText += QStringLiteral("<br>&nbsp;&nbsp;[no User Credentials Provided]");
            else if (name == QLatin1String("favicon.ico"))
                endText += QStringLiteral("<br>&nbsp;&nbsp;[This was a icon request from a browser]");
            else if (isWebCommand())
                endText += QStringLiteral("<br>&nbsp;&nbsp;[This was a simple API request, with reduced data returned]");
            else
                endText += QStringLiteral("<br>&nbsp;&nbsp;[no such entry]");
            if (!(m_server && m_server->settings().hideBadConnections()))
                log(endText, 4);
        }
        if (endText.contains(QLatin1String("VESK::"))) {
            // The name of a VESK:: request gives way to its outcome. From here on endText no
            // longer holds "VESK::", which is why the console test below looks at the name
            // instead.
            if (isWebCommand())
                endText = isBadConnection() ? QStringLiteral("after <font color=red><b>Cmd Request Rejected</b></font>")
                                            : QStringLiteral("after <font color=green><b>Cmd Reply Sent</b></font>");
            else
                endText = QStringLiteral("after <font color=green><b>Report</b></font> reply");
        }
        if (isPushInSource()) {
            // Reached when the role is Source but no push-in object exists, since a connection
            // with one has returned above. disconnectStream() did not run for it, so its table
            // entry is removed here.
            endText = QStringLiteral(" NTRIP <u>Server</u> mountPt: <b>%1</b>").arg(display);
            if (table)
                table->removeMountPt2(&mountPt());
        }
        QString userText;
        if (!user.isEmpty()) {
            userText = QStringLiteral("'%1'").arg(user.toHtmlEscaped());
            // Set before the mount point is passed to noteClientDown() below, so the account's
            // owner is in place by then.
            if (m_accounts)
                mountPt().setAccountName(m_accounts->getOwnerOfUser(user));
        }
        bool caution = false;
        int inARow = 0, firstTrip = 0, secondTrip = 0;
        QString tail;
        // Warns a peer that left within 2.5 seconds and is close to a ban. The warning takes the
        // place of the connected time and lowers the level of the end line from 6 to 4.
        if (!wasBanned && elapsed < 2500 && m_guard
            && m_guard->isNearingBan(ip, mountPt().displayName(), &inARow, &firstTrip, &secondTrip)) {
            tail = QStringLiteral("<br> &nbsp;&nbsp;&nbsp; <font color=red><b>CAUTION:</b></font> The <i>Bad Connections in "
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
        // Chained arg() calls each fill the lowest numbers left, so the order of the calls has to
        // follow the numbering: %1 to %3, then the port as %4, then %5 to %8.
        endLine = QStringLiteral("Client <font color=blue><b>%1 #%2</b></font> [%3:%4] Disconnect %5, %6 in, %7 out, %8")
                      .arg(userText, mountPt().slotLabel(), mountPt().ipReportLink())
                      .arg(mountPt().port())
                      .arg(endText, bytesText(quint64(bytesIn())), bytesText(quint64(bytesOut())), tail);
        // Web commands, table and icon requests are not clients of a stream and would distort the
        // console's account of clients coming and going.
        if (!name.contains(QLatin1String("VESK::")) && !endText.contains(QLatin1String("(Caster Table Request)"))
            && !endText.contains(QLatin1String("(FavIcon Request)")) && !endText.contains(QLatin1String("htmlHEAD"))
            && !quitting && m_console) {
            // A push-in that was tried but never got its stream object still ends as a stream, not
            // as a client; flowing is false in this case.
            if (m_pushInAttempt)
                m_console->noteStreamDown(&mountPt(), elapsed, flowing);
            else
                m_console->noteClientDown(&mountPt(), elapsed, isBadConnection(), true, isSandboxed());
        }
        // Plain table requests are kept out of the log unless they are to be shown or the peer
        // sent no agent header, which is unusual enough to report.
        if (!isEndReported() && (!wasBanned || showRequests) && !quitting
            && !(m_server && m_server->settings().hideBadConnections())
            && (!m_tableRequestLine || showTableRequests() || lacksAgentHeader()))
            log(endLine, caution ? 4 : 6);
        // Set even when the line above was held back, so the end counts as reported either way.
        setEndReported(true);

        // E. A peer that received almost nothing --------------------------------------------
        if (bytesOut() <= 12 && !quitting) {
            suspicious = true;
            // Falls back on the stored request text when the input buffer is already empty, so the
            // tests on the first bytes still have something to look at.
            const QByteArray data = inputBuffer().isEmpty() ? m_requestText.toLatin1() : inputBuffer();
            const auto hexTail = [&]() {
                return QStringLiteral(" (Total:%1, NMEA $GGA cnt::%L2)").arg(bytesText(quint64(bytesIn()))).arg(nmeaCount());
            };
            QString text;
            int level = 6;
            if (bytesIn() == 0) {
                if (m_tlsHelloDropped) {
                    text = QStringLiteral("The remote device at <b>%1</b> attempted an unwanted TLS/SSL connection, was "
                                          "dropped.")
                               .arg(ip);
                } else {
                    // The kernel's table, by the unpadded address: no process, no wait.
                    const QString mac = arpMacAddress(unpadIpText(ip), m_arpTablePath);
                    // Empty when the table has no entry, as for a peer behind a router: the kernel
                    // resolves hardware addresses only for neighbours on the local network.
                    const QString macText = mac.isEmpty() ? QString() : QStringLiteral("[MAC: <b>%1</b>]").arg(mac);
                    const int l = qMax(0, listenerIndex());
                    const QString listener = m_server ? m_server->listeners().casterName(l).toHtmlEscaped() : QString();
                    if (m_secureOnly)
                        text = (m_server && m_server->listeners().isCasterSecure(l))
                            ? QStringLiteral("Device at <b>%1</b> wanted a <b>SECURE</b> TCP/IP connection on <b>%2</b>, but "
                                             "this was not granted. %3 ")
                            : QStringLiteral("Device at <b>%1</b> wanted a <b>SECURE</b> TCP/IP connection on <b>%2</b>, but "
                                             "this is <b>NOT</b> a secure Caster port. %3 ");
                    else
                        text = QStringLiteral("Device at <b>%1</b> made an unsecured TCP/IP connection on <b>%2</b>, but "
                                              "never sent <b>any</b> data. %3 ");
                    // The three templates above number their places alike (address, listener, MAC
                    // text), so one call serves whichever was chosen.
                    text = text.arg(ip, listener, macText);
                    level = 2;
                }
            } else if (!m_requestText.contains(QLatin1String("Ntrip-Version: Ntrip/2"))
                       && !m_requestText.contains(QLatin1String("NTRIP"), Qt::CaseInsensitive)) {
                // Limits the hex dumps that use it: of 500 bytes, 128 are dumped and the text
                // gives both figures. The secure-connection case dumps all the data instead.
                const QByteArray head = data.left(128);
                if (data.startsWith(kTlsRecord)) {
                    // Counts the attempt and returns the new total in one call, so it must run
                    // once per connection. Without a server the text speaks of the first attempt.
                    const int n = m_server ? m_server->counters().countSecureAttempt() : 1;
                    if (mountPt().isSecure())
                        text = QStringLiteral("<font color=red><b>NOTE</b>:</font> Appears to be a secure connection using "
                                              "<b>TLS 1.x or SSL 3.x</b>,<br>&nbsp;&nbsp;(which IS supported) <br>but was "
                                              "<b>Ill-formed</b>. (<b>%1</b> secure attempts to far)<br>First %2 bytes "
                                              "were:<br><pre>%3</pre>")
                                   .arg(ordinalText(n))
                                   .arg(data.size())
                                   .arg(hexDumpHtml(data, 16));
                    else
                        text = QStringLiteral("<font color=red><b>NOTE</b>:</font> This appears to be a secure connection "
                                              "using <b>TLS 1.x or SSL 3.x</b>,<br>&nbsp;&nbsp;which is <b>NOT</b> supported "
                                              "on this machine and port (<b>%1</b> secure attempts to far)%2")
                                   .arg(ordinalText(n), m_server ? m_server->listeners().secureListenersHint() : QString());
                } else if (data.startsWith(kHttp2Preface)) {
                    text = QStringLiteral("Sent a Rev2 http2 request [%1] (is not supported by NTRIP), Sent us:<br>[<pre>%2"
                                          "</pre>]<br>In Hex form (first %3 bytes of %L4 total) :[<pre>%5</pre>]")
                               .arg(endText, maskCredentials(textUpToZero(data)).toHtmlEscaped())
                               .arg(head.size())
                               .arg(data.size())
                               .arg(hexDumpHtml(head, 32))
                        + hexTail();
                } else if (data.startsWith(kRtcm3Start)) {
                    // Joined with + and not with arg(), because raw binary data may contain
                    // something like "%1", which a following arg() would fill in.
                    text = QStringLiteral("No NTRIP Rev 1.x or 2.x protocol header present, ") + mountPt().ipReportLink()
                        + QStringLiteral(" is just sending raw RTCM3? <br>[You might want to allow this as a RAW/TCP-IP "
                                         "type.] Sent us:<br>[<pre>")
                        + QString::fromLatin1(data).toHtmlEscaped() + QStringLiteral("</pre>]<br>In Hex form (first ")
                        + QString::number(head.size()) + QStringLiteral(" bytes of ")
                        + QStringLiteral("%L1").arg(data.size()) + QStringLiteral(" total) :[<pre>")
                        + hexDumpHtml(head, 32) + QStringLiteral("</pre>]");
                } else {
                    // The last resort, when none of the known beginnings match. Here the hex dump
                    // is made from the masked text as well, since a login could otherwise be read
                    // back from its hex form.
                    text = QStringLiteral("Very Odd, Did not seem to be an NTRIP Rev 1.x or 2.x connection [%1], Sent "
                                          "us:<br>[<pre>%2</pre>]<br>In Hex form (first %3 bytes of %L4 total) :[<pre>%5</pre>]")
                               .arg(endText, maskCredentials(textUpToZero(data)).toHtmlEscaped())
                               .arg(head.size())
                               .arg(data.size())
                               .arg(hexDumpHtml(maskCredentials(QString::fromLatin1(head)).toLatin1(), 32))
                        + hexTail();
                }
            }
            // Stays empty when bytes came in and the request mentions NTRIP: such a peer spoke the
            // right protocol and needs no explanation. The addition to the report text is for
            // later readers of reportText(), as the IP list already has its copy.
            if (!text.isEmpty()) {
                log(text, level);
                m_reportText += QStringLiteral("<br>") + text;
            }
        }
        if (endText.contains(QLatin1String("favicon.ico")) && (caution || !quitting))
            log(QStringLiteral("<b>NOTE</b>: This seems to be a browser, not an NTRIP Caster"), caution ? 4 : 6);
        if (endText.contains(QLatin1String("robots.txt"), Qt::CaseInsensitive))
            log(QStringLiteral("<b>NOTE</b>: This seems to be a web search robot, not an NTRIP Caster"), caution ? 4 : 6);
        if (bytesIn() == 0) {
            // Read from the socket while it still exists; without one the message simply ends
            // after "Error string:".
            const QString error = socket() ? socket()->errorString().toHtmlEscaped() : QString();
            if (mountPt().isSecure())
                log(QStringLiteral("Secure Connection attempt, No client data ever; Error string: ") + error, 2);
            else if (!wasBanned && !endLine.contains(QLatin1String("ping")) && lacksAgentHeader() && !m_tlsHelloDropped)
                log(QStringLiteral("ERROR?, PING?, No client data ever; Error string: ") + error, caution ? 4 : 6);
            else
                suspicious = true;
        }
    }

    // F. Closing ------------------------------------------------------------------------
    if (m_dataLogFile && m_dataLogFile->isOpen()) {
        // Only clients get here with an open log, as a pushing server's log was closed in section
        // C. With m_ipBanned set the log is closed without a final text, there being no end line
        // to write.
        if (!m_ipBanned) {
            QString plain = endLine;
            static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
            // The end line was built as HTML for the console, so "<b>5 min</b>" becomes "5 min" in
            // the file. Only tags are removed; entities such as &nbsp; stay as they are.
            plain.remove(tags);
            // Written as a frame from "TXT:" to ":END", the same form as the text frames a framed
            // device sends.
            QByteArray out = "TXT:\r\nClient is disconnecting...\r\n";
            out += plain.toLocal8Bit();
            out += "\r\n";
            out += QStringLiteral("Ended at local Time: %1").arg(localStamp("ddd MMMM d yyyy hh:mm:ss:z AP  t")).toLocal8Bit();
            out += "\r\n:END\r\n";
            m_dataLogFile->write(out);
        }
        m_dataLogFile->close();
    }
    // The lookup is made only for an address the guard has no entry for, so one that is already
    // listed, perhaps since addDisconnect() above, is not looked up again.
    if (suspicious && m_guard && m_guard->indexOfIp(ip) == -1)
        m_guard->lookUpIP(ip);
    // Freed last, because the agent, the report text and section E all read from them. The object
    // itself lives on until the server's sweep, so this gives the memory back early.
    setInputBuffer(QByteArray());
    m_requestText.clear();
}

// Only reports the error: it neither marks the connection for closing nor calls disconnected(), so
// the end is still handled by the usual path.
void aClient::errorHandler(QAbstractSocket::SocketError error)
{
    const qint64 elapsed = getConnectedMsecs();
    if (m_verbose)
        log(QStringLiteral("In aClient::errorHandler(<b>%1</b>) Times: Connect:%L2mS ").arg(mountPt().slotLabel()).arg(elapsed), 4);
    QSslSocket *s = socket();
    if (s) {
        // This empties the socket, so bytes still waiting go to the log alone and no longer to the
        // intake. They are masked first, as they may contain a login.
        const QByteArray waiting = s->readAll();
        if (!waiting.isEmpty())
            log(QStringLiteral("Raw reply: <pre>%1</pre>").arg(maskCredentials(QString::fromLatin1(waiting)).toHtmlEscaped()), 6);
    }
    // Works without a socket too, leaving the error string empty. The attempt and retry places, %7
    // to %9, are filled with empty strings, since an accepted connection is not dialled again from
    // this side.
    log(QStringLiteral("<font color=red><b>ERROR</b></font> [#%1, %2], %3 <br>&nbsp;&nbsp;(Err# %4) <br>at %5 (Local) Active "
                       "%6, the <font color=blue><b>%7<b></font> attempt, will retry in: %8 %9")
            .arg(mountPt().slotLabel(), mountPt().displayName().toHtmlEscaped(),
                 s ? s->errorString().toHtmlEscaped() : QString(), socketErrorText(int(error), mountPt().isSecure()),
                 localStamp("ddd hh:mm:ss AP"), durationText(elapsed, false, true), QString(), QString(), QString()),
        4);
}
