// The GET branch of an inbound connection: the requested mount point, the
// credentials, web commands, the open or closed admission, the acceptance
// record, and the sourcetable reply for everything that is not accepted.
#include "caster/aclient.h"
#include "caster/ntriprequest.h"

#include "accounts/useraccountstore.h"
#include "caster/castertablemanagement.h"
#include "model/mountpt.h"
#include "caster/nearestview.h"
#include "caster/serverstreams.h"
#include "caster/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/encoding.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "protection/ipguard.h"
#include "caster/webcommandhandler.h"

#include <QLocale>
#include <QUrl>

namespace {

// Judges a GET request and either admits the client or answers with the sourcetable, a small file
// or an error. handleGetRequest() takes the mount point name and credentials from the input
// buffer, then branches to web commands, unknown names, the open caster or the login check. Those
// branches report through m_refused, which starts out true, and most of them end in
// finishGetRequest(), which counts the request and picks acceptanceRecord() or sendTableReply().
// The input buffer must stay filled until the acceptance has read any GGA from it.
// m_requestAccepted then marks later requests on the same connection as repeated.
bool isValidUserName(const QString &name)
{
    // An empty name is valid here; whether credentials are required is decided later, by the open
    // or closed admission.
    if (name.isEmpty())
        return true;
    // The first character is held to a stricter rule than the rest: "r2-d2" passes, "-r2" does
    // not. The letter test is Qt's Unicode one, so accented letters pass too.
    if (!name.at(0).isLetterOrNumber())
        return false;
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            continue;
        if (c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('@')
            || c == QLatin1Char('.') || c == QLatin1Char('*'))
            continue;
        return false;
    }
    return true;
}

} // namespace

bool aClient::isOpenCaster() const
{
    return m_accounts && m_accounts->isAnonymousAllowed();
}

// The password is shown as fixed stars, whatever its length. The detail is inserted as markup
// without escaping, so a caller has to escape text that came from the peer, as is done for the
// user agent.
QString aClient::failureAnalysisText(const QString &detail) const
{
    return QStringLiteral("User Login Attempt Failed, details follow.<br>&nbsp;&nbsp;&nbsp; Analysis of User: <b>%1</b> "
                          "and PW: <b>%2</b> connection failure is:<br>%3")
        .arg(mountPt().userName().toHtmlEscaped(), QStringLiteral("****"), detail);
}

void aClient::handleGetRequest()
{
    const QByteArray buffer = inputBuffer();
    // A plain table request is logged only when the settings ask for it, which keeps routine table
    // polling out of the console.
    const bool quietTable = m_tableRequestLine && !showTableRequests();
    const QString ip = mountPt().ipAddress();
    // Read once at the start, because the acceptance further down sets m_requestAccepted and the
    // branches need to know how this request began.
    const bool repeated = m_requestAccepted;

    if (m_showClientConnections && !quietTable) {
        const bool threshold = false;
        log(QStringLiteral("New Connection [#%1] appears to %2 connecting, %3  %4 (local), from %5:%6 %7")
                .arg(mountPt().slotLabel(),
                     m_ntripAgent ? QStringLiteral("an <b>NTRIP Client</b>") : QStringLiteral("a <b>Browser</b>"),
                     repeated ? QStringLiteral("(yet again) ") : QString(),
                     QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(), QStringLiteral("ddd hh:mm:ss AP")),
                     ip)
                .arg(mountPt().port())
                .arg(threshold ? QStringLiteral("[<font color=green><b>HINT:</b></font> Set the log threshold to "
                                                "<i>Minor</i> to see details]")
                               : QStringLiteral("with:")),
            4);
        QString tls;
        if (mountPt().isSecure() && socket())
            tls = QStringLiteral(" <font color=blue>Using SSL: <b>%1</b></font>")
                      .arg(int(socket()->sessionProtocol()));
        // The request is logged through maskedBuffer(), not the raw buffer, since it may carry an
        // authorization header.
        log(QStringLiteral("%1 sent: ====================== (%L2 chars, frm: %3 %4)<pre>%5</pre><p>&nbsp;&nbsp;=<b>END</b>=")
                .arg(m_ntripAgent ? QStringLiteral("An NTRIP Device") : QStringLiteral("A Browser"))
                .arg(buffer.size())
                .arg(mountPt().ipPortText(false), tls, maskedBuffer()),
            6);
    }

    // A copy of the request that outlives the input buffer, which some branches clear before
    // finishGetRequest() runs.
    m_requestText = QString::fromLatin1(buffer).trimmed();
    m_agent.clear();
    // Refusal is the default: a branch that admits the client must clear this itself, so any early
    // exit ends in the table reply.
    m_refused = true;
    // Without a slash there is no name to look for. This path goes straight to the table and skips
    // finishGetRequest(), so it is neither reported to the guard nor counted as a Rev1 or Rev2
    // request.
    if (!buffer.contains('/')) {
        sendTableReply();
        return;
    }

    // A repeated request is judged like a first one; the account it was
    // counted at lets it go first, so it never counts twice.
    if (repeated)
        releaseAccount();
    // Results of an earlier request on this connection must not leak into the judgement of this
    // one.
    m_registeredUser = false;
    m_accountLimitReached = false;

    const QString text = QString::fromLatin1(buffer);
    const int slash = text.indexOf(QLatin1Char('/'));
    // The name runs from the slash to the next blank, or to the line end if no blank follows. In
    // "GET /BASE1 HTTP/1.1" the slash is at 4 and the blank at 10, so five characters from
    // position 5 give "BASE1". With neither found, the rest of the text is taken.
    int blank = text.indexOf(QLatin1Char(' '), slash);
    if (blank < 0)
        blank = text.indexOf(QLatin1Char('\r'), slash);
    const QString name = text.mid(slash + 1, blank < 0 ? -1 : blank - slash - 1).trimmed();
    m_requestedName = name;
    mountPt().setName(name);
    mountPt().setAlias(QString());
    if (QSslSocket *s = socket()) {
        mountPt().setPort(s->peerPort());
        bool v4 = false;
        // toIPv4Address() also converts an IPv4 address that arrives mapped into IPv6, so such a
        // peer is recorded in the plain dotted form rather than the IPv6 one.
        const quint32 a = s->peerAddress().toIPv4Address(&v4);
        mountPt().setIpAddress(v4 ? QHostAddress(a).toString() : s->peerAddress().toString());
    }

    // Name and password are emptied first, so a repeated request without credentials cannot go on
    // under the previous user.
    m_hasCredentials = false;
    mountPt().setUserName(QString());
    mountPt().setPassword(QString());
    if (m_request.hasBasicToken()) {
        m_hasCredentials = true;
        QString user, password;
        decodeBasicAuth(m_request.basicToken(), &user, &password, false, false);
        mountPt().setUserName(user);
        mountPt().setPassword(password);
        m_userNameValid = isValidUserName(user);
    } else if (m_accounts && m_accounts->autoCreateUsers()) {
        mountPt().setUserName(QStringLiteral("Empty"));
        mountPt().setPassword(QStringLiteral("none"));
        m_hasCredentials = true;
        m_userNameValid = true;
    } else {
        m_userNameValid = true;
    }

    // This block only collects parameters; it does not return. The request continues below and is
    // still matched as a web command or as a mount point name.
    if (buffer.startsWith("GET /?")) {
        if (m_verbose)
            log(QStringLiteral("Request [ %1 ] is passing a Caster query or command.").arg(name.toHtmlEscaped()), 4);
        const int q = text.indexOf(QLatin1Char('?'));
        const int end = text.indexOf(QLatin1Char(' '), q);
        QByteArray params = text.mid(q + 1, end < 0 ? -1 : end - q - 1).toLatin1();
        // Turns the command prefix into an ordinary key and value pair, so that
        // parseRequestParams() finds it under the key VESK.
        params.replace("VESK::CMDreq", "VESK=CMDreq");
        m_requestParamText += params;
        m_requestParams.clear();
        parseRequestParams();
        // Inserted after the parsing, so a "verb" sent by the peer is replaced.
        m_requestParams.insert(QStringLiteral("verb"), QStringLiteral("GET"));
        if (m_requestParams.contains(QStringLiteral("author")))
            quickBan(QStringLiteral("Quick Ban, seems to be seeking for WP authors"));
    }

    if (name.startsWith(QLatin1String("VESK::")) || name.startsWith(QLatin1String("?VESK::"))) {
        if (m_verbose)
            log(QStringLiteral("Got Web API CLIENT VESK CMD:: [%1]").arg(name.toHtmlEscaped()), 6);
        // With no web command handler the request stays refused and is answered with the table.
        if (!m_web) {
            finishGetRequest();
            return;
        }
        m_role = Role::Web;
        const int q = text.indexOf(QLatin1Char('?'), slash);
        // The question mark counts only when it lies before the blank that ends the request
        // target. One found further on belongs to the headers and must not be read as parameters.
        if (q >= 0 && (blank < 0 || q < blank)) {
            const int end = text.indexOf(QLatin1Char(' '), q);
            QByteArray params = text.mid(q + 1, end < 0 ? -1 : end - q - 1).toLatin1();
            params.replace("VESK::", "VESK=");
            m_requestParamText = params;
        }
        // The peer's own keys never override what the caster sets.
        m_requestParams.clear();
        parseRequestParams();
        // Skips the six characters of "VESK::" and cuts at a question mark: "VESK::Status?id=3"
        // gives the command "Status".
        const QString command = name.mid(name.indexOf(QLatin1String("VESK::")) + 6).section(QLatin1Char('?'), 0, 0);
        m_requestParams.insert(QStringLiteral("sourceIP"), ip);
        m_requestParams.insert(QStringLiteral("agent"), getAgent(60));
        m_requestParams.insert(QStringLiteral("VESK"), command);
        m_requestParams.insert(QStringLiteral("verb"), QStringLiteral("GET"));
        if (command.contains(QLatin1String("Login"), Qt::CaseInsensitive)) {
            // A login page that was sent finishes the exchange here. If it could not be sent, the
            // request is still refused and falls back to the table.
            if (m_web->sendLoginPage(this)) {
                setDisconnect(true, QStringLiteral("admin login attempt"));
                closeExchange();
                return;
            }
            finishGetRequest();
            return;
        }
        // The handler writes the reply itself and returns a byte count for the traffic total.
        // Clearing m_refused keeps finishGetRequest() from sending a table after it.
        addBytesOut(m_web->clientRequest(this));
        m_refused = false;
        finishGetRequest();
        return;
    }

    // The lookup is exact and case sensitive, and uses the name list held by this connection. A
    // near miss is therefore unknown, though handleUnmatchedName() may log a hint about it.
    if (!m_mountPtNamesSnapshot.contains(name)) {
        handleUnmatchedName(name);
        finishGetRequest();
        return;
    }
    QString label, arrowName;
    mountPt().labelAndArrowName(&label, &arrowName);

    const QString agent = getAgent(0);
    // The agent is judged before user name and password, so a blocked agent is turned away
    // whatever credentials it brings. Both the ban logic as a whole and the agent rule must be
    // switched on.
    if (m_guard && m_guard->isBanLogicEnabled() && m_guard->isBanByUserAgentOn() && m_guard->isBlockedAgent(agent)) {
        setBadConnection(true);
        setDisconnect(true, QStringLiteral("Bad NTRIP Agent Used"));
        if (m_showClientConnections) {
            log(QStringLiteral("Credentials for user [%1] Rejected, <b><font color=red>had a User Agent this caster does not "
                               "allow</font> (%2).</b> ")
                    .arg(mountPt().userName().toHtmlEscaped(), agent.toHtmlEscaped()),
                4);
            m_reportText = failureAnalysisText(
                QStringLiteral("Invalid/blocked User Agent used (%1).").arg(agent.toHtmlEscaped()));
            log(m_reportText, 4);
        }
        finishGetRequest();
        return;
    }
    // The flag was set where the token was decoded. A badly formed name stops here, before it
    // reaches the account store.
    if (!m_userNameValid) {
        if (m_showClientConnections) {
            log(QStringLiteral("Credentials for user [%1] <b>had a badly formed user name</b> not using valid chars,")
                    .arg(mountPt().userName().toHtmlEscaped()),
                4);
            m_reportText = failureAnalysisText(QStringLiteral("Invalid chars used in user name."));
            log(m_reportText, 4);
        }
        setBadConnection(true);
        finishGetRequest();
        return;
    }

    const int clientCount = m_server ? m_server->clients().clientCount(-1) : 0;
    if (isOpenCaster()) {
        if (m_accounts->isEmailRequiredForAnonymous()) {
            QString email = mountPt().userOrLabel();
            email.replace(QLatin1String("-at-"), QLatin1String("@"), Qt::CaseInsensitive);
            email.replace(QLatin1String("-d-"), QLatin1String("."), Qt::CaseInsensitive);
            email = email.trimmed();
            mountPt().setUserName(email);
            const bool valid = isValidEmail(email);
            // The block list is consulted only for a well formed address, so a malformed one is
            // reported as invalid, never as blocked.
            const bool blocked = valid && m_guard && m_guard->isBanLogicEnabled() && m_guard->isBlockedEmail(email);
            if (!valid || blocked) {
                if (m_showClientConnections)
                    log(QStringLiteral("The user name '%1' [ %2 ] %3 - Cannot allow connection to %4 (%5 active client "
                                       "on Caster).")
                            .arg(email.toHtmlEscaped(), mountPt().slotLabel(),
                                 blocked ? QStringLiteral("<font color=red><b>Is a Blocked/Bad eMail</b></font>")
                                         : QStringLiteral("is <font color=red><b>Not a Suitable Valid eMail</b></font>"),
                                 name.toHtmlEscaped(), ordinalText(clientCount)),
                        6);
                setBadConnection(true);
                // A Rev2 client gets a proper error reply and is closed at once. The input buffer
                // is emptied here, and finishGetRequest() then uses the saved request text to
                // count the revision.
                if (m_request.isNtrip2()) {
                    writeToPeer(badEmailReplyText(blocked));
                    closeConnection();
                    closeExchange();
                    setInputBuffer(QByteArray());
                    setDisconnect(true, blocked ? QStringLiteral("email not allowed") : QStringLiteral("bad user email"));
                } else if (blocked) {
                    setDisconnect(false, QStringLiteral("email not allowed"));
                    setEndReported(false);
                    m_refused = false;
                    m_logClientData = false;
                    writeToPeer(QByteArrayLiteral("200 Ok, its now sandbox time.\r\n\r\n"));
                    mountPt().setName(name);
                    mountPt().setAlias(QStringLiteral("DUMMY_SANDBOX"));
                    if (!m_guard->isExemptIP(ip) && m_guard->isSandboxOn())
                        setSandboxed(true);
                } else {
                    setDisconnect(true, QStringLiteral("bad user email"));
                }
                finishGetRequest();
                return;
            }
        }
        if (repeated) {
            finishGetRequest();
            return;
        }
        // An open caster serves a wrong password too, but never as the
        // account it names: the client is one of the anonymous users.
        if (m_hasCredentials && m_accounts->isWrongPassword(mountPt().userName(), mountPt().password())) {
            mountPt().setUserName(QString());
            mountPt().setPassword(QString());
            m_hasCredentials = false;
        }
        if (m_server)
            m_server->clients().AddNewClient(QPointer<CasterConnection>(this));
        // The account is created before addConnection(), so a new user already has one when the
        // connection is added.
        if (m_hasCredentials && m_accounts->autoCreateUsers())
            m_accounts->autoCreateUserAccount(&mountPt());
        m_refused = false;
        m_accounts->addConnection(this);
        sendOkReply(buffer);
        if (m_showClientConnections)
            log(QStringLiteral("Mount Pt [ %1 ] is a <b>match</b> - allow %2 connection (%3 active client on Caster).")
                    .arg(name.toHtmlEscaped(), mountPt().slotLabel(), ordinalText(clientCount)),
                6);
        finishGetRequest();
        return;
    }

    if (m_showClientConnections)
        log(QStringLiteral("Mount Pt [ %1 ] is a <b>match</b> - allow connection <b>IF</b> credentials match a user entry.")
                .arg(name.toHtmlEscaped()),
            6);
    if (m_hasCredentials) {
        QString analysis;
        // Zero or more means accepted; a negative result is a failure, and analysis then explains
        // it for the report.
        const int result = loginUser(&mountPt(), agent, &analysis);
        if (result >= 0) {
            if (m_server) {
                // Filed (again) under the name it asks for now.
                m_server->clients().AddNewClient(QPointer<CasterConnection>(this));
                m_server->clients().reindexClient(this);
            }
            // Cleared before finishGetRequest(), which would otherwise send the table behind the
            // OK reply.
            m_refused = false;
            sendOkReply(buffer);
            // Logging of client data needs the server setting, and users whose name starts with
            // "Eval" are left out of it.
            if (m_server && m_server->logNamedClientData() && !mountPt().userName().startsWith(QLatin1String("Eval")))
                m_logClientData = true;
            if (m_showClientConnections)
                log(QStringLiteral("%1Credentials for user [%2] <font color=green><b>Accepted</b></font>.")
                        .arg(repeated ? QStringLiteral("Repeated ") : QString(), mountPt().userName().toHtmlEscaped()),
                    6);
        } else {
            if (m_showClientConnections) {
                log(QStringLiteral("Credentials for user [%1] <b>did not match</b> any suitable entry,")
                        .arg(mountPt().userName().toHtmlEscaped()),
                    4);
                // The analysis passes through maskCredentials() because it may quote what the user
                // sent, and the report text is kept as well as logged.
                m_reportText = failureAnalysisText(maskCredentials(analysis));
                log(m_reportText, 4);
            }
            setBadConnection(true);
        }
    } else {
        // A closed caster cannot judge a request without credentials, so it is refused and
        // remembered as a case of its own in m_noCredentials, apart from a wrong password.
        m_refused = true;
        setBadConnection(true);
        m_noCredentials = true;
        if (m_showClientConnections) {
            m_reportText = QStringLiteral("<b>No credentials</b> were extracted from request (and Caster is closed), "
                                          "<b>Disconnected</b>.");
            log(m_reportText, 4);
        }
    }
    finishGetRequest();
}

// The common end of the branches above. Guard and revision counters are updated for refused and
// accepted requests alike, before anything is sent, and m_refused then decides between table and
// acceptance.
void aClient::finishGetRequest()
{
    if (m_requestText.isEmpty())
        m_requestText = QString::fromLatin1(inputBuffer()).trimmed();
    if (m_guard)
        m_guard->addConnect(&mountPt(), getAgent(0), m_pushInAttempt, isBadConnection());
    if (m_server) {
        // The buffer may already be empty if a branch replied and cleared it; the saved text then
        // still tells which protocol revision was asked for.
        const QByteArray request = inputBuffer().isEmpty() ? m_requestText.toLatin1() : inputBuffer();
        if (requestedNtrip2(request))
            m_server->countRev2ClientRequest();
        else
            m_server->countRev1ClientRequest();
    }
    // A connection that is already closed has been counted above but gets no table and no
    // acceptance record.
    if (m_role == Role::Closed)
        return;
    if (m_refused) {
        // A refused repeated request no longer gets the stream.
        if (m_requestAccepted && m_server)
            m_server->clients().reindexClient(this);
        sendTableReply();
        return;
    }
    acceptanceRecord();
}

// Completes an admission: logs it, tells the console, takes a position sent with the request and
// chooses a near base from it. The buffer is cleared only after that, since the position is read
// from it.
void aClient::acceptanceRecord()
{
    const int clientCount = m_server ? m_server->clients().clientCount(-1) : 0;
    const QString user = mountPt().userName();
    const QString what = m_requestedName.contains(QLatin1String("VESK::"))
        ? QStringLiteral("Making a <font color=green><b>Report</b></font> request")
        : QStringLiteral("Connected to <b>%1</b>").arg(m_requestedName.toHtmlEscaped());
    log(QStringLiteral("Client <font color=blue><b>%1 #%2</b></font> [%3:%4] %5 %6 (%7 active client on Caster) at %8 (local)")
            .arg(user.isEmpty() ? QString() : QStringLiteral("'%1'").arg(user.toHtmlEscaped()), mountPt().slotLabel(),
                 mountPt().ipAddress())
            .arg(mountPt().port())
            .arg(m_requestAccepted ? QStringLiteral("is already") : QString(), what, ordinalText(clientCount),
                 QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(), QStringLiteral("hh:mm:ss.zzz AP"))),
        4);
    if (m_console)
        m_console->noteClientUp(&mountPt(), false, isSandboxed());
    if (!isWebCommand()) {
        // The order matters: choosing a base needs the sentence count and the mount point position
        // that takeRequestGga() sets. Web commands have no rover position and skip both.
        takeRequestGga();
        chooseNearBaseFromRequestGga();
    }
    if (m_verbose)
        log(QStringLiteral("Client #%1, Current buffer of %2 bytes, cleared now that connected.")
                .arg(mountPt().slotLabel())
                .arg(inputBuffer().size()),
            4);
    setInputBuffer(QByteArray());
    // Set last, so the log entry above can still tell a first acceptance from a repeated one.
    m_requestAccepted = true;
}

// Finds a GGA sentence sent along with the request, so a rover can be placed without waiting for
// its next report. If nothing acceptable is found, the track and the mount point are left
// unchanged.
void aClient::takeRequestGga()
{
    const QString b = QString::fromLatin1(inputBuffer());
    // The header form first, else a sentence anywhere in the request.
    QString sentence = NtripRequest::headerGgaSentence(b);
    const bool headerForm = !sentence.isEmpty();
    if (sentence.isEmpty()) {
        int i = b.indexOf(QLatin1String("$GPGGA"));
        if (i < 0)
            i = b.indexOf(QLatin1String("$GNGGA"));
        // The star that starts the checksum must follow the sentence start; without one the text
        // is not taken as a sentence.
        const int s = i < 0 ? -1 : b.indexOf(QLatin1Char('*'), i);
        if (i >= 0 && s > i) {
            int e = b.indexOf(QLatin1String("\r\n"), i);
            bool loose = false;
            // With loose checking a missing line end is tolerated: the sentence then ends at the
            // next dollar sign or at the end of the buffer.
            if (e < 0 && looseNmeaChecking()) {
                e = b.indexOf(QLatin1Char('$'), s);
                if (e < 0)
                    e = b.size();
                loose = true;
            }
            // Distance from the star to the end of the sentence. "*5A" directly before the line
            // end gives 3, the regular form, and is always taken. One digit gives 2, no digit
            // gives 1, and up to 17 allows for trailing characters; these pass only with loose
            // checking. A line end before the star gives a negative distance and is rejected.
            const int d = e - s;
            bool take = false;
            if (e >= 0) {
                if (d == 3)
                    take = true;
                else if (d == 2)
                    take = loose || looseNmeaChecking();
                else if ((d >= 4 && d <= 17) || d == 1)
                    take = looseNmeaChecking();
            }
            if (take) {
                sentence = b.mid(i, e - i).trimmed();
                // Restores the line end that the loose form lacked. A sentence cut at a regular
                // line end is passed on without it.
                if (loose)
                    sentence += QStringLiteral("\r\n");
            }
        }
    }
    if (sentence.isEmpty())
        return;
    m_track.stamp(sentence, Clock::instance()->nowUtc());
    handleGga(sentence);
    // Read before the count is raised, or no sentence would ever be the first.
    const bool first = nmeaCount() == 0;
    addNmea(1);
    // Stores the position in the mount point too; the near base choice that follows checks for it
    // there, not only in the track.
    mountPt().setPositionFromGga(sentence, true);
    if (first && headerForm)
        log(QStringLiteral("&nbsp;&nbsp;&nbsp; 1st <b>NMEA-183 Sentence Detected</b> in initial connection frame (Client "
                           "[%1] is using NTRIP Rev2)<br>&nbsp;&nbsp;&nbsp; Was: [%2]")
                .arg(mountPt().userOrLabel().toHtmlEscaped(), sentence.toHtmlEscaped()),
            6);
}

// Renames the mount point to show why no stream matched, and sendTableReply() later picks its
// answer by that name. An empty name is an ordinary table request and is not marked as a bad
// connection; an unknown name is, except for a browser's icon request.
void aClient::handleUnmatchedName(const QString &name)
{
    if (name.isEmpty()) {
        mountPt().setName(QStringLiteral("Table_Request"));
        mountPt().setAlias(QStringLiteral("Table_Request"));
        setTableRequest(true);
        if (m_showClientConnections) {
            const QString listener = listenerLabel(listenerIndex(), false, true, true);
            if (isBrowser())
                log(QStringLiteral("No mount point requested, [The Device at %1 is a browser], Sending Caster Table %2 "
                                   "and disconnecting.")
                        .arg(mountPt().ipAddress(), listener.toHtmlEscaped()),
                    4);
            else if (requestedNtrip2(inputBuffer()) && showTableRequests())
                log(QStringLiteral("No mount point requested (was a Rev2 request). Sending Caster Table %1 and "
                                   "disconnecting.")
                        .arg(listener.toHtmlEscaped()),
                    4);
            else if (showTableRequests())
                log(QStringLiteral("No mount point requested. Sending (Rev 1) Caster Table %1 and disconnecting.")
                        .arg(listener.toHtmlEscaped()),
                    4);
        }
        return;
    }
    // The name becomes, for example, "UNKNOWN_MT_PNT(BASE1)", while the alias keeps the plain
    // "BASE1" for looking up notes on an earlier stream.
    mountPt().setName(QStringLiteral("%1(%2)").arg(QStringLiteral("UNKNOWN_MT_PNT"), name));
    mountPt().setAlias(name);
    if (name == QLatin1String("favicon.ico") && isBrowser()) {
        if (m_showClientConnections)
            log(QStringLiteral("This Device is a browser, asking for a site icon. Sending VESK favicon,  disconnecting."), 4);
        // Browsers ask for the icon on their own, so this is not held against the peer. The flag
        // is needed with the name, because the reply checks both before sending the icon.
        setBadConnection(false);
        m_iconRequest = true;
        mountPt().setName(QStringLiteral("favicon.ico"));
        mountPt().setAlias(QStringLiteral("Table_Request"));
        return;
    }
    // Unlike the icon, this does not return: the name selects the robots reply, but the request is
    // still logged and marked as bad below.
    if (name == QLatin1String("robots.txt"))
        mountPt().setName(QStringLiteral("robots.txt"));
    const QString listener = listenerLabel(listenerIndex(), false, true, true);
    if (m_showClientConnections) {
        const bool peer = m_server && m_server->isPeerCasterAgent(getAgent(0));
        QString text = (peer ? QStringLiteral("No matching mount point, requested: [%1], sending Caster Table, %2 (and "
                                              "<b>VESK help note</b>), and disconnecting.")
                             : QStringLiteral("No matching mount point, requested: [%1], sending Caster Table %2 and "
                                              "disconnecting."))
                           .arg(QStringLiteral("<font color=red><b>%1</b></font>").arg(name.toHtmlEscaped()),
                                listener.toHtmlEscaped());
        const QString prior = priorStreamNote(mountPt().alias(), true);
        if (!prior.isEmpty())
            text += QStringLiteral("<br>") + prior;
        m_reportText = text;
        log(text, 4);
    }
    setBadConnection(true);

    // Collects names that contain the requested text, ignoring case, purely for the hint in the
    // log. Nothing is matched or redirected by it.
    QStringList hits;
    for (const QString &n : qAsConst(m_mountPtNamesSnapshot)) {
        if (n.contains(name, Qt::CaseInsensitive))
            hits << n;
    }
    // A short request can occur in many names. With more than two hits, only those at most two
    // characters longer are kept: for "BASE", names of four to six characters.
    if (hits.size() > 2) {
        QStringList kept;
        for (const QString &n : qAsConst(hits)) {
            if (n.size() >= name.size() && n.size() <= name.size() + 2)
                kept << n;
        }
        hits = kept;
    }
    if (!hits.isEmpty() && m_showClientConnections) {
        const QString hint = hits.join(QLatin1String(", or "));
        log(QStringLiteral("<font color=green><b>NOTE:</b></font> The mountPt requested: [ %1 ], almost matches a valid "
                           "entry [ %2 ] but differs in <b>%3</b>.")
                .arg(name.toHtmlEscaped(), hint.toHtmlEscaped(),
                     hint.size() != name.size() ? QStringLiteral("length") : QStringLiteral("capitalization")),
            4);
    }
}

// Sends the one reply that suits the request, then builds an explanation for the report and for a
// peer caster, and closes. The reply goes first, so the note follows the table on the wire.
void aClient::sendTableReply()
{
    CasterTableManagement *table = casterTable();
    // The index is clamped because it selects a table per listener: -1 becomes 0 and a value past
    // the end becomes the last listener.
    const int l = qBound(0, listenerIndex(), TheServer::kListenerCount - 1);
    const QByteArray buffer = inputBuffer();
    QByteArray reply;
    // The order sets the priority: the two fixed files come first, then the HTML page for browsers
    // if enabled, then the table in the revision asked for. Without a caster table the reply stays
    // empty, but the closing steps still run.
    if (mountPt().name() == QLatin1String("robots.txt"))
        reply = robotsReplyText();
    else if (mountPt().name() == QLatin1String("favicon.ico") && m_iconRequest)
        reply = StatusReports::faviconReply();
    else if (table && isBrowser() && m_server && m_server->useBrowserFriendlyTables())
        reply = table->htmlTablePage(l);
    else if (table && requestedNtrip2(buffer))
        reply = table->rev2TableText(l);
    else if (table)
        reply = table->rev1TableText(l);
    writeToPeer(reply);
    touchLastSend();

    const QString display = mountPt().displayName();
    QString note;
    // Both name and alias must match, so this is true only for a request that named no mount
    // point. It needs no explanation.
    const bool plainTable = mountPt().name() == QLatin1String("Table_Request") && mountPt().alias() == QLatin1String("Table_Request");
    if (plainTable) {
        // no note
    } else if (!isOpenCaster()) {
        note = QStringLiteral("This was not a good connection attempt... <br>&nbsp;&nbsp;Your logon on details for the mount "
                              "point that you requested [<font color=red><b>%1</b></font>] <br>&nbsp;&nbsp;were <b>NOT "
                              "CORRECT</b> for this Caster. <br>&nbsp;&nbsp;Look carefully at your settings before "
                              "connecting again.<br>&nbsp;&nbsp;After a period of time the Caster Operator may take offense "
                              "at these connections.")
                   .arg(display.toHtmlEscaped());
    } else if (m_accounts && m_accounts->isEmailRequiredForAnonymous() && !isValidEmail(mountPt().userName())) {
        note = QStringLiteral("This was not a good connection attempt... <br>&nbsp;&nbsp;Your logon on details for the mount "
                              "point that you requested [<font color=red><b>%1</b></font>] <br>&nbsp;&nbsp;were <b>NOT "
                              "CORRECT</b> for this Caster. <br>&nbsp;&nbsp;A valid email is <b>REQUIRED</b> for the user "
                              "name, but you sent: [<font color=red><b>%2</b></font>]<br>&nbsp;&nbsp;Correct your settings "
                              "before connecting again.<br>&nbsp;&nbsp;After a period of time the Caster Operator may take "
                              "offense at these connections.")
                   .arg(display.toHtmlEscaped(), mountPt().userName().toHtmlEscaped());
    } else {
        QString past = priorStreamNote(mountPt().alias(), true);
        // Only when there is no note about an earlier stream is a pending near stream of this name
        // looked for, so the user learns that trying again later may help.
        if (past.isEmpty() && m_server && m_server->serverStreams()) {
            for (NearestView *near : m_server->serverStreams()->nearStreams()) {
                if (near && near->nearMountPt() && near->nearMountPt()->name() == mountPt().name()
                    && near->getState() == NearestView::Pending)
                    past = QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;However, a <font color=blue>NEAR</font> stream by "
                                          "this name <b>is pending</b> to start, Please try again in a few minutes. ");
            }
        }
        note = QStringLiteral("<br>You were sent the Caster Table because the mount point that you requested [<font "
                              "color=red><b>%1</b></font>]<br> &nbsp;&nbsp;is <b>NOT PRESENT</b> on <i>this</i> Caster at "
                              "<i>this</i> moment in time. %2<br>---<br>&nbsp;&nbsp;Data streams often are off-line for few "
                              "moments every day, <br>&nbsp;&nbsp;But if this persists it is very likely that you are asking "
                              "for a stream that does not exist.<br>&nbsp;&nbsp;After a period of time the Caster Operator "
                              "may take offense at these connections.")
                   .arg(display.toHtmlEscaped(), past);
        // The report is taken before the note is reworded, so it holds the plain text plus the
        // origin and the masked request. The suggestions added below go only to a peer caster.
        m_reportText = note
            + QStringLiteral("<br>&nbsp;&nbsp;The NTRIP Client connection originated from: %1<br>&nbsp;&nbsp;The NTRIP "
                             "Client connection exchange was:<pre>%2</pre>")
                  .arg(mountPt().ipPortText(false), maskedBuffer());
        note = QStringLiteral("Here are few suggestions on what may have gone wrong... <bt>") + note;
        // The three dashes in the note are a placeholder, replaced here by the advice. Changing
        // them in the text above would silently drop that advice.
        note.replace(QLatin1String("---"),
                     QStringLiteral("<br>&nbsp;&nbsp;Look carefully to see what is wrong. Do the names differ in small ways?    "
                                    "&nbsp;&nbsp;You can see the full Caster Table as follows:  <br>&nbsp;&nbsp;&nbsp;&nbsp;a) "
                                    "Go to the <b>Relay Streams</b> tab and check the box marked 'Caster Tables'<br>&nbsp;"
                                    "&nbsp;&nbsp;&nbsp;b) Be sure that the Log Threshold is set to <i>minor</i>."));
    }
    // Another caster of this kind gets the reason with the table.
    if (!note.isEmpty() && m_server && m_server->isPeerCasterAgent(getAgent(0)))
        sendPeerErrorNote(note, false);
    // Closing comes after the reply and the note, since nothing more can be sent afterwards. The
    // reason separates an ordinary table request from a refused one.
    closeExchange();
    setDisconnect(true, isTableRequest() ? QStringLiteral("table request") : QStringLiteral("sent caster table"));
    setClosesAfterReply(true);
    closeSocket();
}
