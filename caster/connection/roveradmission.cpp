/*
 * Judges a GET request and decides whether the peer gets a stream, a web command's reply or the
 * caster table. handleGetRequest() resets the state of the request, cuts out the requested name,
 * takes the credentials and then sends a web command, an unmatched name or a mount point its own
 * way. The verdict travels in m_state.refused, which starts as true and is cleared where a client
 * is let in. finishGetRequest() then records the request and either sends the table or calls
 * acceptanceRecord(). Credentials must be taken before the name is judged, because the checks that
 * follow read them and m_userNameValid.
 */
#include "caster/connection/roveradmission.h"

#include "caster/connection/aclient.h"
#include "caster/connection/ntriprequest.h"

#include "accounts/useraccount.h"
#include "accounts/useraccountlogin.h"
#include "accounts/useraccountstore.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "model/mountpt.h"
#include "caster/sources/nearestview.h"
#include "caster/server/serverstreams.h"
#include "caster/connection/tablereply.h"
#include "caster/connection/webcommandrequest.h"
#include "caster/server/theserver.h"
#include "foundation/netaddress.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/encoding.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "protection/ipguard.h"
#include "caster/connection/webcommandhandler.h"

#include <QLocale>
#include <QUrl>

namespace {

// An empty name passes, so Basic credentials without a user are not turned away as badly formed.
// Any other name must begin with a letter or digit of any script and go on with those or the six
// signs below: "rover_1" passes, "_rover" and "rover 1" do not.
bool isValidUserName(const QString &name)
{
    if (name.isEmpty())
        return true;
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

// The state must already hold its connection when the admission runs, as the pointer is
// dereferenced as it stands.
inline aClient &RoverAdmission::conn() const
{
    return *m_state.connection;
}

RoverAdmission::RoverAdmission(ConnectionState &state)
    : m_state(state)
{
}

// Without an account store the caster counts as closed: the request goes to admitByLogin(), which
// refuses it for want of credentials or because loginUser() gives -1. A true result therefore also
// tells the open-caster steps that m_state.accounts is not null.
bool RoverAdmission::isOpenCaster() const
{
    return m_state.accounts && m_state.accounts->isAnonymousAllowed();
}

// The user name is escaped here, but the detail goes in as it is, so callers escape or mask what
// the peer sent before they pass it. The one arg() call fills all three places in a single pass,
// so a "%3" inside a user name stays plain text.
QString RoverAdmission::failureAnalysisText(const QString &detail) const
{
    return QStringLiteral("User Login Attempt Failed, details follow.<br>&nbsp;&nbsp;&nbsp; Analysis of User: <b>%1</b> "
                          "and PW: <b>%2</b> connection failure is:<br>%3")
        .arg(conn().mountPt().userName().toHtmlEscaped(), conn().mountPt().shownPassword(), detail);
}

// Two ways out skip finishGetRequest(): a request without a slash, answered with the table at
// once, and a web command whose handleGet() returns false. The others end there, so a new branch
// has to call it too, or the request goes unrecorded and m_state.refused is not acted on.
void RoverAdmission::handleGetRequest()
{
    const QByteArray buffer = conn().inputBuffer();
    const bool quietTable = m_state.tableRequestLine && !conn().showTableRequests();
    // The address as the request came, before the socket's own form below.
    const QString ip = conn().mountPt().ipAddress();
    // True once acceptanceRecord() has run for an earlier request on this connection. The flag is
    // not cleared here, so the later steps can still tell a repeated request from a first one.
    const bool repeated = m_state.requestAccepted;
    if (m_state.showClientConnections && !quietTable)
        noteNewRequest(buffer, ip, repeated);

    m_state.requestText = aClient::trimmedRequest(buffer);
    m_state.agent.clear();
    // Refusal is the default: a branch that merely returns leaves the peer with the table, and a
    // stream needs a step that clears this on purpose.
    m_state.refused = true;
    if (!buffer.contains('/')) {
        TableReply(m_state).send();
        return;
    }

    // A repeated request is judged like a first one; the account it was
    // counted at lets it go first, so it never counts twice.
    if (repeated)
        conn().releaseAccount();
    // These belong to one request. Left over from an earlier one on the same connection, they
    // would report a registered user or a login refusal that this request did not have.
    m_state.registeredUser = false;
    m_state.accountLimitReached = false;
    m_state.loginRefusedBy.clear();

    const QString text = QString::fromLatin1(buffer);
    // The name runs from the first slash to the next blank, or to the carriage return if no blank
    // follows, or else to the end. For "GET /BASEF HTTP/1.1" the slash is at 4 and the blank at
    // 10, so mid(5, 5) gives "BASEF".
    const int slash = text.indexOf(QLatin1Char('/'));
    int blank = text.indexOf(QLatin1Char(' '), slash);
    if (blank < 0)
        blank = text.indexOf(QLatin1Char('\r'), slash);
    const QString name = text.mid(slash + 1, blank < 0 ? -1 : blank - slash - 1).trimmed();
    // The name as sent, unmasked and with its query, is kept for acceptanceRecord(), which tells a
    // report from a stream by it.
    m_requestedName = name;
    // What the caster keeps of a name that is none of its mount points (its
    // records, logs and pages) shows a secret in it masked.
    const QString keptName = maskQuerySecrets(name);
    conn().mountPt().setName(keptName);
    conn().mountPt().setAlias(QString());
    // A dual-stack socket can report an IPv4 peer as a mapped IPv6 address. toIPv4Address()
    // succeeds for that form as well, so the plain dotted text is stored and one peer does not
    // appear under two spellings. Without a socket the earlier port and address stay.
    if (QTcpSocket *s = conn().socket()) {
        conn().mountPt().setPort(s->peerPort());
        bool v4 = false;
        const quint32 a = s->peerAddress().toIPv4Address(&v4);
        conn().mountPt().setIpAddress(v4 ? QHostAddress(a).toString() : s->peerAddress().toString());
    }
    takeCredentials();
    if (buffer.startsWith("GET /?"))
        takeQueryParams(text, name);

    if (name.startsWith(QLatin1String("VESK::")) || name.startsWith(QLatin1String("?VESK::"))) {
        // handleGet() also receives the positions of the slash and the blank, which are offsets
        // into text, so they must not be worked out on another string.
        if (WebCommandRequest(m_state).handleGet(name, text, slash, blank, ip))
            finishGetRequest();
        return;
    }

    // A query on a mount point's request is no part of its name:
    // "BASEF?foo=1" asks for BASEF.
    const int query = name.indexOf(QLatin1Char('?'));
    // The test is for more than 0, so a name that is nothing but a query, such as "?foo=1", stays
    // whole instead of shrinking to an empty name, which would be taken for a plain table request.
    const QString mount = query > 0 ? name.left(query) : name;
    if (!conn().mountPtNamesSnapshot().contains(mount)) {
        handleUnmatchedName(keptName);
        finishGetRequest();
        return;
    }
    // Replaces the kept name, which still carries the masked query, with the bare mount point, so
    // that the login and the client lists work with the name that was matched.
    if (mount != name)
        conn().mountPt().setName(mount);
    QString label, arrowName;
    conn().mountPt().labelAndArrowName(&label, &arrowName);

    const QString agent = conn().getAgent(0);
    // The agent and the form of the user name are judged before any account is looked at. A
    // refusal here needs no further step, since m_state.refused is still true.
    if (!refusesAgentOrUserName(agent)) {
        if (isOpenCaster())
            admitToOpenCaster(buffer, mount, ip, repeated);
        else
            admitByLogin(buffer, mount, agent, repeated);
    }
    finishGetRequest();
}

// Writes two entries: a summary at level 4 and the request itself at level 6. It runs before the
// credentials of this request are taken and before the address is replaced, so it shows the
// address as it stood when the request came.
void RoverAdmission::noteNewRequest(const QByteArray &buffer, const QString &ip, bool repeated)
{
    // The console keeps every level; the window's view filters them, so the
    // line ends in "with:" and the request follows at the minor level.
    conn().log(QStringLiteral("New Connection [#%1] appears to %2 connecting, %3  %4 (local), from %5:%6 with:")
            .arg(conn().mountPt().slotLabel(),
                 m_state.ntripAgent ? QStringLiteral("an <b>NTRIP Client</b>") : QStringLiteral("a <b>Browser</b>"),
                 repeated ? QStringLiteral("(yet again) ") : QString(),
                 QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(), QStringLiteral("ddd hh:mm:ss AP")),
                 ip)
            .arg(conn().mountPt().port()),
        4);
    QString tls;
    // Both a plain connection and a missing TLS socket give null here, and the protocol note then
    // stays empty.
    if (QSslSocket *secure = conn().mountPt().isSecure() ? conn().sslSocket() : nullptr)
        tls = QStringLiteral(" <font color=blue>Using SSL: <b>%1</b></font>")
                  .arg(sslProtocolText(int(secure->sessionProtocol())));
    // The peer's text goes in with the last arg() call, so percent signs in it are not taken for
    // places still to be filled. The text is the masked form, while the character count is that of
    // the buffer as received.
    conn().log(QStringLiteral("%1 sent: ====================== (%L2 chars, frm: %3 %4)<pre>%5</pre><p>&nbsp;&nbsp;=<b>END</b>=")
            .arg(m_state.ntripAgent ? QStringLiteral("An NTRIP Device") : QStringLiteral("A Browser"))
            .arg(buffer.size())
            .arg(conn().mountPt().ipPortText(false), tls, conn().intake().maskedBuffer()),
        6);
}

// Starts from empty credentials, so those of an earlier request on the connection do not carry
// over. Each of the three branches sets m_userNameValid, because refusesAgentOrUserName() and
// awaitsDownMountPt() read it whichever way the request came.
void RoverAdmission::takeCredentials()
{
    m_state.hasCredentials = false;
    conn().mountPt().setUserName(QString());
    conn().mountPt().setPassword(QString());
    if (conn().request().hasBasicToken()) {
        m_state.hasCredentials = true;
        QString user, password;
        decodeBasicAuth(conn().request().basicToken(), &user, &password, false, false);
        conn().mountPt().setUserName(user);
        conn().mountPt().setPassword(password);
        // Only a name decoded from the peer needs the check; the other two branches use a fixed
        // name or none.
        m_userNameValid = isValidUserName(user);
    } else if (m_state.accounts && m_state.accounts->autoCreateUsers()) {
        // Where accounts are created on demand, a request without a token still counts as having
        // credentials. Without this pair admitByLogin() would stop at its "No credentials" branch
        // and never reach loginUser().
        conn().mountPt().setUserName(QStringLiteral("Empty"));
        conn().mountPt().setPassword(QStringLiteral("none"));
        m_state.hasCredentials = true;
        m_userNameValid = true;
    } else {
        m_userNameValid = true;
    }

}

// Merges the query into the request's parameters. For "GET /?foo=1 HTTP/1.1" the question mark is
// at 5 and the blank at 11, so mid(6, 5) gives "foo=1". The caller has checked that the text
// starts with "GET /?", so the first question mark is the one that opens the query.
void RoverAdmission::takeQueryParams(const QString &text, const QString &name)
{
    if (m_state.verbose)
        conn().log(QStringLiteral("Request [ %1 ] is passing a Caster query or command.").arg(name.toHtmlEscaped()), 4);
    const int q = text.indexOf(QLatin1Char('?'));
    const int end = text.indexOf(QLatin1Char(' '), q);
    QByteArray params = text.mid(q + 1, end < 0 ? -1 : end - q - 1).toLatin1();
    // The command form has no equals sign, so the query parser would make all of it a key with an
    // empty value. Rewritten, it gives the key VESK with the value CMDreq.
    params.replace("VESK::CMDreq", "VESK=CMDreq");
    m_state.params.appendText(params);
    // Reparses instead of relying on the first read, since a map that already holds something
    // would hide the text just appended. Keys set by hand are lost in this, which is why the verb
    // is inserted afterwards.
    m_state.params.reparse();
    m_state.params.insert(QStringLiteral("verb"), QStringLiteral("GET"));
    // The key is matched exactly and in lower case. The ban does not end the request here; the
    // caller goes on with it.
    if (m_state.params.contains(QStringLiteral("author")))
        conn().intake().quickBan(QStringLiteral("Quick Ban, seems to be seeking for WP authors"));
}

// All four conditions have to hold, so a missing guard, or either of the two switches turned off,
// lets an agent through even if it is on the list.
bool RoverAdmission::isRefusedAgent(const QString &agent) const
{
    return m_state.guard && m_state.guard->isBanLogicEnabled() && m_state.guard->isBanByUserAgentOn()
        && m_state.guard->isBlockedAgent(agent);
}

// True means the request is refused and the connection marked as bad, which finishGetRequest()
// passes on to the guard. Only the agent case also asks for a disconnect here. The report text is
// composed just when client connections are shown, so m_state.reportText may stay as it was.
bool RoverAdmission::refusesAgentOrUserName(const QString &agent)
{
    if (isRefusedAgent(agent)) {
        conn().setBadConnection(true);
        conn().setDisconnect(true, QStringLiteral("Bad NTRIP Agent Used"));
        if (m_state.showClientConnections) {
            conn().log(QStringLiteral("Credentials for user [%1] Rejected, <b><font color=red>had a User Agent this caster does not "
                               "allow</font> (%2).</b> ")
                    .arg(conn().mountPt().userName().toHtmlEscaped(), agent.toHtmlEscaped()),
                4);
            m_state.reportText = failureAnalysisText(
                QStringLiteral("Invalid/blocked User Agent used (%1).").arg(agent.toHtmlEscaped()));
            conn().log(m_state.reportText, 4);
        }
        return true;
    }
    if (!m_userNameValid) {
        if (m_state.showClientConnections) {
            conn().log(QStringLiteral("Credentials for user [%1] <b>had a badly formed user name</b> not using valid chars,")
                    .arg(conn().mountPt().userName().toHtmlEscaped()),
                4);
            m_state.reportText = failureAnalysisText(QStringLiteral("Invalid chars used in user name."));
            conn().log(m_state.reportText, 4);
        }
        conn().setBadConnection(true);
        return true;
    }
    return false;
}

QString RoverAdmission::anonymousEmail() const
{
    QString email = conn().mountPt().userOrLabel();
    email.replace(QLatin1String("-at-"), QLatin1String("@"), Qt::CaseInsensitive);
    email.replace(QLatin1String("-d-"), QLatin1String("."), Qt::CaseInsensitive);
    return email.trimmed();
}

// With the ban logic switched off no e-mail counts as blocked, listed or not. A true result also
// proves that the guard exists.
bool RoverAdmission::isBlockedEmail(const QString &email) const
{
    return m_state.guard && m_state.guard->isBanLogicEnabled() && m_state.guard->isBlockedEmail(email);
}

// Needs the account store, which callers make sure of through isOpenCaster(). If no e-mail is
// required, it returns false and leaves both outputs untouched, so callers initialise them.
bool RoverAdmission::refusesAnonymousEmail(QString *email, bool *blocked) const
{
    if (!m_state.accounts->isEmailRequiredForAnonymous())
        return false;
    *email = anonymousEmail();
    // The block list is asked only about a well-formed address. A refusal with blocked false
    // therefore means bad form, and one with blocked true a listed address; the texts and the
    // handling in admitToOpenCaster() rest on that.
    const bool valid = isValidEmail(*email);
    *blocked = valid && isBlockedEmail(*email);
    return !valid || *blocked;
}

// Runs only where isOpenCaster() held, so the account store is not null. A refused e-mail ends in
// one of three ways: an NTRIP 2 client gets an error reply and is closed, a blocked one of
// revision 1 is greeted as if admitted, and a malformed one of revision 1 is disconnected.
void RoverAdmission::admitToOpenCaster(const QByteArray &buffer, const QString &name, const QString &ip, bool repeated)
{
    const int clientCount = activeClientCount();
    QString email;
    bool blocked = false;
    const bool refused = refusesAnonymousEmail(&email, &blocked);
    if (m_state.accounts->isEmailRequiredForAnonymous()) {
        conn().mountPt().setUserName(email);
        if (refused) {
            if (m_state.showClientConnections)
                conn().log(QStringLiteral("The user name '%1' [ %2 ] %3 - Cannot allow connection to %4 (%5 active client "
                                   "on Caster).")
                        .arg(email.toHtmlEscaped(), conn().mountPt().slotLabel(),
                             blocked ? QStringLiteral("<font color=red><b>Is a Blocked/Bad eMail</b></font>")
                                     : QStringLiteral("is <font color=red><b>Not a Suitable Valid eMail</b></font>"),
                             name.toHtmlEscaped(), ordinalText(clientCount)),
                    6);
            conn().setBadConnection(true);
            if (conn().request().isNtrip2()) {
                // The reply has to be written before the connection is closed, or the client would
                // not learn why it was turned away.
                conn().writeToPeer(conn().replies().badEmailReplyText(blocked));
                conn().closeConnection();
                conn().closeExchange();
                // With the buffer emptied, finishGetRequest() falls back on m_state.requestText to
                // tell the NTRIP revision of this request.
                conn().setInputBuffer(QByteArray());
                conn().setDisconnect(true, blocked ? QStringLiteral("email not allowed") : QStringLiteral("bad user email"));
            } else if (blocked) {
                conn().setDisconnect(false, QStringLiteral("email not allowed"));
                conn().setEndReported(false);
                // Clearing the flag sends this client through acceptanceRecord() instead of the
                // table, so to the peer it looks connected. The bad-connection mark set above
                // stays and still reaches the guard.
                m_state.refused = false;
                m_state.logClientData = false;
                conn().writeToPeer(ClientReplies::sandboxGreetingText());
                conn().mountPt().setName(name);
                conn().mountPt().setAlias(QStringLiteral("DUMMY_SANDBOX"));
                // The guard needs no null test here: blocked can be true only if isBlockedEmail()
                // found one. An exempt address, or a sandbox that is switched off, leaves the
                // client unsandboxed.
                if (!m_state.guard->isExemptIP(ip) && m_state.guard->isSandboxOn())
                    conn().setSandboxed(true);
            } else {
                conn().setDisconnect(true, QStringLiteral("bad user email"));
            }
            return;
        }
    }
    if (repeated)
        return;
    // An open caster serves a wrong password too, but never as the
    // account it names: the client is one of the anonymous users.
    if (m_state.hasCredentials && m_state.accounts->isWrongPassword(conn().mountPt().userName(), conn().mountPt().password())) {
        conn().mountPt().setUserName(QString());
        conn().mountPt().setPassword(QString());
        // Clearing this also keeps the step below from creating an account for a name whose
        // password was wrong.
        m_state.hasCredentials = false;
    }
    // The list is handed a QPointer, which turns null by itself when the connection object is
    // destroyed, so it is not left with a dangling address.
    if (m_state.server)
        m_state.server->clients().AddNewClient(QPointer<CasterConnection>(&conn()));
    if (m_state.hasCredentials && m_state.accounts->autoCreateUsers())
        m_state.accounts->autoCreateUserAccount(&conn().mountPt());
    m_state.refused = false;
    m_state.accounts->addConnection(&conn());
    conn().replies().sendOkReply(buffer);
    // The count is read again here, after the client was added, while the one taken at the top
    // serves the refusal line.
    if (m_state.showClientConnections)
        conn().log(QStringLiteral("Mount Pt [ %1 ] is a <b>match</b> - allow %2 connection (%3 active client on Caster).")
                .arg(name.toHtmlEscaped(), conn().mountPt().slotLabel(), ordinalText(activeClientCount())),
            6);
}

void RoverAdmission::admitByLogin(const QByteArray &buffer, const QString &name, const QString &agent, bool repeated)
{
    if (m_state.showClientConnections)
        conn().log(QStringLiteral("Mount Pt [ %1 ] is a <b>match</b> - allow connection <b>IF</b> credentials match a user entry.")
                .arg(name.toHtmlEscaped()),
            6);
    if (m_state.hasCredentials) {
        QString analysis;
        const int result = loginUser(&conn().mountPt(), agent, &analysis);
        if (result >= 0) {
            if (m_state.server) {
                // Filed (again) under the name it asks for now.
                m_state.server->clients().AddNewClient(QPointer<CasterConnection>(&conn()));
                m_state.server->clients().reindexClient(&conn());
            }
            m_state.refused = false;
            conn().replies().sendOkReply(buffer);
            // Data logging needs the server's setting and a user name that does not begin with
            // "Eval", in exactly that case. The flag is only ever raised here, not lowered.
            if (m_state.server && m_state.server->settings().logNamedClientData() && !conn().mountPt().userName().startsWith(QLatin1String("Eval")))
                m_state.logClientData = true;
            if (m_state.showClientConnections)
                conn().log(QStringLiteral("%1Credentials for user [%2] <font color=green><b>Accepted</b></font>.")
                        .arg(repeated ? QStringLiteral("Repeated ") : QString(), conn().mountPt().userName().toHtmlEscaped()),
                    6);
        } else {
            if (m_state.showClientConnections) {
                conn().log(QStringLiteral("Credentials for user [%1] <b>did not match</b> any suitable entry,")
                        .arg(conn().mountPt().userName().toHtmlEscaped()),
                    4);
                // The analysis comes from the login check and may quote what the client sent, so
                // it is masked before it enters the report and the log.
                m_state.reportText = failureAnalysisText(maskCredentials(analysis));
                conn().log(m_state.reportText, 4);
            }
            conn().setBadConnection(true);
        }
    } else {
        m_state.refused = true;
        conn().setBadConnection(true);
        m_state.noCredentials = true;
        if (m_state.showClientConnections) {
            m_state.reportText = QStringLiteral("<b>No credentials</b> were extracted from request (and Caster is closed), "
                                          "<b>Disconnected</b>.");
            conn().log(m_state.reportText, 4);
        }
    }
}

// Common end of a judged request. The order matters: the guard and the revision counters are
// served first, so that a refused or already closed connection is still counted, and only then is
// the reply chosen.
void RoverAdmission::finishGetRequest()
{
    if (m_state.requestText.isEmpty())
        m_state.requestText = aClient::trimmedRequest(conn().inputBuffer());
    // A retry for a set-up mount point that is down is not recorded with the
    // IP lists (its end is not either): it neither adds to the address's bad
    // connections in a row nor clears them.
    if (m_state.guard && !m_state.mountPtDown)
        m_state.guard->addConnect(&conn().mountPt(), conn().getAgent(0), m_state.pushInAttempt, conn().isBadConnection());
    if (m_state.server) {
        // An earlier step may have emptied the input buffer; the saved text then stands in, or a
        // revision 2 request would be counted as revision 1.
        const QByteArray request = conn().inputBuffer().isEmpty() ? m_state.requestText : conn().inputBuffer();
        if (NtripRequest::requestedNtrip2(request))
            m_state.server->counters().countRev2ClientRequest();
        else
            m_state.server->counters().countRev1ClientRequest();
    }
    // A connection closed while its request was judged has no peer to answer, so it gets neither
    // the table nor an acceptance record.
    if (m_state.role == aClient::Role::Closed)
        return;
    if (m_state.refused) {
        // A refused repeated request no longer gets the stream.
        if (m_state.requestAccepted && m_state.server)
            m_state.server->clients().reindexClient(&conn());
        TableReply(m_state).send();
        return;
    }
    acceptanceRecord();
}

int RoverAdmission::activeClientCount() const
{
    return m_state.server ? m_state.server->clients().activeClientCount() : 0;
}

// Completes an admitted request. The log line and the position in the request must be dealt with
// before the buffer is emptied, and m_state.requestAccepted is set after the log line, which would
// otherwise say "is already" for a first request.
void RoverAdmission::acceptanceRecord()
{
    // Written at once, so that a session the process does not live to end
    // (a kill, a crash) still has its line in the weekly log.
    conn().statusTexts().writeRecord(QStringLiteral("Connecting"));
    const QString user = conn().mountPt().userName();
    const bool report = m_requestedName.contains(QLatin1String("VESK::"));
    const QString what = report ? QStringLiteral("Making a <font color=green><b>Report</b></font> request")
                                : QStringLiteral("Connected to <b>%1</b>").arg(m_requestedName.toHtmlEscaped());
    // A web request is no client of the streams, served or refused: the
    // count of active clients is the rovers', and its line claims no place
    // among them.
    const QString count = report ? QString()
                                 : QStringLiteral(" (%1 active client on Caster)").arg(ordinalText(activeClientCount()));
    conn().log(QStringLiteral("Client <font color=blue><b>%1 #%2</b></font> [%3:%4] %5 %6%7 at %8 (local)")
            .arg(user.isEmpty() ? QString() : QStringLiteral("'%1'").arg(user.toHtmlEscaped()), conn().mountPt().slotLabel(),
                 conn().mountPt().ipAddress(), QString::number(conn().mountPt().port()),
                 m_state.requestAccepted ? QStringLiteral("is already") : QString(), what, count,
                 QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(), QStringLiteral("hh:mm:ss.zzz AP"))),
        4);
    if (m_state.console)
        m_state.console->noteClientUp(&conn().mountPt(), false, conn().isSandboxed());
    // A web command has no position to follow. For a stream, the sentence is taken first, because
    // the choice of a near base that comes next is made from it.
    if (!conn().isWebCommand()) {
        takeRequestGga();
        conn().tracking().chooseNearBaseFromRequestGga();
    }
    if (m_state.verbose)
        conn().log(QStringLiteral("Client #%1, Current buffer of %2 bytes, cleared now that connected.")
                .arg(conn().mountPt().slotLabel())
                .arg(conn().inputBuffer().size()),
            4);
    // From here on takeRequestGga() would find nothing; bytes that arrive later start a fresh
    // buffer and are not mixed with the request.
    conn().setInputBuffer(QByteArray());
    m_state.requestAccepted = true;
    // The writes of a stream go to a writer thread now, with the reply out,
    // and not with the first chunk, when every rover of a mount would be
    // handed over in the one pass that chunk takes.
    if (!conn().isWebCommand()) {
        conn().releaseNamesSnapshot();
        if (m_state.server)
            m_state.server->clients().handOffWrites(&conn());
    }
}

// Takes a position sent along with the request, so that a client need not wait for its first
// separate sentence. The header form is accepted only with a two-digit checksum; what it turns
// down may still be found by the looser search below.
void RoverAdmission::takeRequestGga()
{
    const QString b = QString::fromLatin1(conn().inputBuffer());
    // The header form first, else a sentence anywhere in the request.
    QString sentence = NtripRequest::headerGgaSentence(b);
    const bool headerForm = !sentence.isEmpty();
    if (sentence.isEmpty()) {
        // A $GPGGA is preferred even if a $GNGGA stands before it in the text.
        int i = b.indexOf(QLatin1String("$GPGGA"));
        if (i < 0)
            i = b.indexOf(QLatin1String("$GNGGA"));
        const int s = i < 0 ? -1 : b.indexOf(QLatin1Char('*'), i);
        if (i >= 0 && s > i) {
            int e = b.indexOf(QLatin1String("\r\n"), i);
            bool loose = false;
            // Without a line end the strict check gives up, as e stays -1. The loose one lets the
            // sentence run to the next "$" after the asterisk, or to the end of the buffer.
            if (e < 0 && conn().looseNmeaChecking()) {
                e = b.indexOf(QLatin1Char('$'), s);
                if (e < 0)
                    e = b.size();
                loose = true;
            }
            // The distance from the asterisk to the end of the sentence shows how the checksum
            // looks. For "*47" and a line end it is 3, the regular form. A distance of 2 means one
            // digit, 1 means none, and 4 to 17 means up to 14 extra characters; these need loose
            // checking. A line end that comes before the asterisk gives a negative distance and is
            // not taken.
            const int d = e - s;
            bool take = false;
            if (e >= 0) {
                if (d == 3)
                    take = true;
                else if (d == 2)
                    take = loose || conn().looseNmeaChecking();
                else if ((d >= 4 && d <= 17) || d == 1)
                    take = conn().looseNmeaChecking();
            }
            if (take) {
                sentence = b.mid(i, e - i).trimmed();
                // A sentence cut out by the loose rule had no line end of its own, so one is
                // added.
                if (loose)
                    sentence += QStringLiteral("\r\n");
            }
        }
    }
    if (sentence.isEmpty())
        return;
    conn().tracking().track().stamp(sentence, Clock::instance()->nowUtc());
    conn().tracking().handleGga(sentence);
    // Has to be read before addNmea(1) raises the count, or no sentence would ever be the first.
    const bool first = conn().nmeaCount() == 0;
    conn().addNmea(1);
    conn().mountPt().setPositionFromGga(sentence, true);
    if (first && headerForm)
        conn().log(QStringLiteral("&nbsp;&nbsp;&nbsp; 1st <b>NMEA-183 Sentence Detected</b> in initial connection frame (Client "
                           "[%1] is using NTRIP Rev2)<br>&nbsp;&nbsp;&nbsp; Was: [%2]")
                .arg(conn().mountPt().userOrLabel().toHtmlEscaped(), sentence.toHtmlEscaped()),
            6);
}

// Sets up the names and marks of a request that matched no mount point; the reply itself follows
// in finishGetRequest(), since m_state.refused stays true. An empty name is a plain table request
// and is not marked as bad here. The name comes in already masked, so it can go into records and
// logs.
void RoverAdmission::handleUnmatchedName(const QString &name)
{
    if (name.isEmpty()) {
        conn().mountPt().setName(QStringLiteral("Table_Request"));
        conn().mountPt().setAlias(QStringLiteral("Table_Request"));
        conn().setTableRequest(true);
        if (m_state.showClientConnections) {
            const QString listener = conn().listenerLabel(conn().listenerIndex(), false, true, true);
            if (conn().isBrowser())
                conn().log(QStringLiteral("No mount point requested, [The Device at %1 is a browser], Sending Caster Table %2 "
                                   "and disconnecting.")
                        .arg(conn().mountPt().ipAddress(), listener.toHtmlEscaped()),
                    4);
            else if (NtripRequest::requestedNtrip2(conn().inputBuffer()) && conn().showTableRequests())
                conn().log(QStringLiteral("No mount point requested (was a Rev2 request). Sending Caster Table %1 and "
                                   "disconnecting.")
                        .arg(listener.toHtmlEscaped()),
                    4);
            else if (conn().showTableRequests())
                conn().log(QStringLiteral("No mount point requested. Sending (Rev 1) Caster Table %1 and disconnecting.")
                        .arg(listener.toHtmlEscaped()),
                    4);
        }
        return;
    }
    // The name shown tells that the mount point is unknown, for instance "UNKNOWN_MT_PNT(BASEX)",
    // while the alias keeps the bare name for the lookup of prior streams below.
    conn().mountPt().setName(QStringLiteral("%1(%2)").arg(QStringLiteral("UNKNOWN_MT_PNT"), name));
    conn().mountPt().setAlias(name);
    // Only a browser gets the icon; the same name from any other client is treated as an unknown
    // mount point.
    if (name == QLatin1String("favicon.ico") && conn().isBrowser()) {
        if (m_state.showClientConnections)
            conn().log(QStringLiteral("This Device is a browser, asking for a site icon. Sending VESK favicon,  disconnecting."), 4);
        conn().setBadConnection(false);
        m_state.iconRequest = true;
        conn().mountPt().setName(QStringLiteral("favicon.ico"));
        conn().mountPt().setAlias(QStringLiteral("Table_Request"));
        return;
    }
    // Only the shown name changes. The request still runs through the steps for an unknown mount
    // point and is normally marked as a bad connection.
    if (name == QLatin1String("robots.txt"))
        conn().mountPt().setName(QStringLiteral("robots.txt"));
    // Its clients retry until the stream is back; that is no abuse.
    m_state.mountPtDown = awaitsDownMountPt(name);
    const QString listener = conn().listenerLabel(conn().listenerIndex(), false, true, true);
    if (m_state.showClientConnections) {
        const bool peer = m_state.server && m_state.server->isPeerCasterAgent(conn().getAgent(0));
        QString text = (peer ? QStringLiteral("No matching mount point, requested: [%1], sending Caster Table, %2 (and "
                                              "<b>VESK help note</b>), and disconnecting.")
                             : QStringLiteral("No matching mount point, requested: [%1], sending Caster Table %2 and "
                                              "disconnecting."))
                           .arg(QStringLiteral("<font color=red><b>%1</b></font>").arg(name.toHtmlEscaped()),
                                listener.toHtmlEscaped());
        const QString prior = priorStreamNote(conn().mountPt().alias(), true);
        if (!prior.isEmpty())
            text += QStringLiteral("<br>") + prior;
        if (m_state.mountPtDown)
            text += QStringLiteral("<br>The mount point is set up here but down for now: the request counts toward "
                                   "no sandbox and no ban.");
        m_state.reportText = text;
        conn().log(text, 4);
    }
    // Its clients retry until the stream is back: only the per-minute rate
    // counts those retries.
    conn().setBadConnection(!m_state.mountPtDown);

    // Collects the mount points that contain the requested text in any case, for a hint in the
    // log: "base" finds both "BASEF" and "MYBASE".
    QStringList hits;
    for (const QString &n : conn().mountPtNamesSnapshot()) {
        if (n.contains(name, Qt::CaseInsensitive))
            hits << n;
    }
    // More than two hits are narrowed to names at most two characters longer. For "BASE" that
    // keeps "BASEF" and "MYBASE" but drops "BASE_NORTH". If nothing is left, no hint is logged.
    if (hits.size() > 2) {
        QStringList kept;
        for (const QString &n : qAsConst(hits)) {
            if (n.size() >= name.size() && n.size() <= name.size() + 2)
                kept << n;
        }
        hits = kept;
    }
    if (!hits.isEmpty() && m_state.showClientConnections) {
        const QString hint = hits.join(QLatin1String(", or "));
        conn().log(QStringLiteral("<font color=green><b>NOTE:</b></font> The mountPt requested: [ %1 ], almost matches a valid "
                           "entry [ %2 ] but differs in <b>%3</b>.")
                .arg(name.toHtmlEscaped(), hint.toHtmlEscaped(),
                     hint.size() != name.size() ? QStringLiteral("length") : QStringLiteral("capitalization")),
            4);
    }
}

// A name counts as set up if a server stream slot, a push-in reservation or the caster table's
// push-in entries know it. Without a server or an account store the answer is false, and the
// request then counts as a bad connection.
bool RoverAdmission::awaitsDownMountPt(const QString &name) const
{
    if (name.isEmpty() || !m_state.server || !m_state.accounts)
        return false;
    const ServerStreams *streams = m_state.server->serverStreams();
    const PushedInReservations *reservations = m_state.server->reservations();
    const CasterTableManagement *table = conn().casterTable();
    const bool setUp = (streams && streams->hasSourceSlotNamed(name))
        || (reservations && reservations->indexOfNameOrAlt(name) >= 0) || (table && table->isMasterPushIn(name));
    if (!setUp)
        return false;
    // Only a request the stream would serve once it is back: the refusals
    // it would meet then (a blocked agent or e-mail name, a login the
    // account's own check refuses) count as always.
    const QString agent = conn().getAgent(0);
    // Applies the same two tests as refusesAgentOrUserName(), but without marking the connection
    // or writing to the log, since this is only a question.
    if (isRefusedAgent(agent) || !m_userNameValid)
        return false;
    if (isOpenCaster()) {
        QString email;
        bool blocked = false;
        return !refusesAnonymousEmail(&email, &blocked);
    }
    // Asks the login instead of calling loginUser(), which would add the connection to an account
    // although there is no stream to serve.
    return m_state.hasCredentials && m_state.accounts->login().wouldServe(conn().mountPt(), agent);
}

// Returns what addConnection() gives for an accepted login, -1 if the login fails or there is no
// account store, and -3 without a mount point. A -2 from addConnection() means the account is
// full. Callers need only test for 0 or more.
int RoverAdmission::loginUser(MountPt *mp, const QString &agent, QString *analysis)
{
    if (!mp)
        return -3;
    if (!m_state.accounts)
        return -1;
    // Callers may pass null for the analysis; the login check then writes into a local text that
    // is dropped.
    QString scratch;
    QString *text = analysis ? analysis : &scratch;
    int index = -1;
    UserAccountLogin::Refusal refusal = UserAccountLogin::Refusal::None;
    const bool pass = m_state.accounts->login().checkUserLogin(mp, agent, text, &index, &refusal);
    m_state.loginRefusedBy = UserAccountLogin::refusalText(refusal);
    int result = -1;
    // The index may stay negative if no account matched, so the account can be null from here on.
    UserAccount *account = index >= 0 ? m_state.accounts->getUserAt(index) : nullptr;
    if (UserAccountLogin::LoginVerdict::servedBy(pass, index)) {
        m_state.registeredUser = true;
        mp->setAccountName(m_state.accounts->getOwnerOfUser(mp->userName()));
        // The login check alone does not count the connection. This call does, so it can still
        // refuse a good login with -2 when the account is full.
        result = m_state.accounts->addConnection(&conn());
        if (result == -2)
            noteAccountLimit(account, mp->userName());
    } else if (account && account->activeCount() >= account->connectionLimit
               && m_state.accounts->login().checkCredentials(mp->userName(), mp->password())) {
        // The login turns an account at its limit away before anything
        // else it checks: the credentials were good, the account full.
        noteAccountLimit(account, mp->userName());
    }
    if (m_state.verbose && result == -1)
        conn().log(QStringLiteral("The set %1 and %2 failed.... add details here").arg(mp->userName().toHtmlEscaped(),
                                                                               mp->shownPassword()),
            4);
    return result;
}

// Only notes and logs the limit; the refusal comes from the negative result of loginUser(). The
// user name is passed separately because the account may be null, in which case the count is shown
// as 0.
void RoverAdmission::noteAccountLimit(UserAccount *account, const QString &user)
{
    m_state.accountLimitReached = true;
    conn().log(QStringLiteral("The user %1 has %2 current connections; has reached the account limit, <b>dropped</b>.")
            .arg(user.toHtmlEscaped(), QString::number(account ? account->activeCount() : 0)),
        4);
}

// Gives an empty text if there is no table or the name was never a mount point here. Otherwise it
// also sets m_state.requestedPriorStream, so calling it does more than build the note.
QString RoverAdmission::priorStreamNote(const QString &name, bool lineBreak)
{
    CasterTableManagement *table = conn().casterTable();
    if (!table || !table->isPriorMountPt(name))
        return QString();
    m_state.requestedPriorStream = true;
    const QString br = QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;");
    QString note = (lineBreak ? br : QString())
        + QStringLiteral("However, the stream <b>%1</b> was connected in the past to this Caster.").arg(name.toHtmlEscaped());
    QDateTime first, last;
    // The times are added only if the last one is known; a missing first time shows as an uptime
    // of 0. With a first time of 10:00, a last of 12:30 and now 13:00, the note is built from 1800
    // seconds ago and 9000 seconds up. Negative spans, as after the clock was set back, are raised
    // to 0.
    if (table->priorMountPtTimes(name, &first, &last) && last.isValid()) {
        const QDateTime now = Clock::instance()->nowUtc();
        note += br
            + QStringLiteral("Last connection was around %1 (%2 ago, up for %3)")
                  .arg(QLocale::c().toString(last.toLocalTime(), QStringLiteral("ddd, MMMM dd, 'at' hh:mm:ss ap t")),
                       shortDurationText(int(qMax<qint64>(0, last.secsTo(now)))),
                       shortDurationText(first.isValid() ? int(qMax<qint64>(0, first.secsTo(last))) : 0));
    }
    return note;
}
