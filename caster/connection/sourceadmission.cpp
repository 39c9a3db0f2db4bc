#include "caster/connection/sourceadmission.h"

#include "caster/connection/aclient.h"
#include "caster/connection/webcommandrequest.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/servertablehost.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/encoding.h"
#include "foundation/nmeatime.h"
#include "protection/ipguard.h"
#include "streams/processstream.h"
#include "streams/processstreampushin.h"

namespace {

QString requestHeaderBlock(const QByteArray &request)
{
    const int end = request.indexOf("\r\n\r\n");
    return QString::fromLatin1(end >= 0 ? request.left(end + 4) : request);
}

bool headerSays(const QByteArray &request, const QByteArray &name, const QByteArray &word)
{
    const int end = request.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = (end >= 0 ? request.left(end) : request).split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().toLower() != name.toLower())
            continue;
        if (line.mid(colon + 1).toLower().contains(word.toLower()))
            return true;
    }
    return false;
}

// A bare NTRIP 2 refusal: the status line and the Date line every reply carries.
QByteArray httpStatusReply(const char *status)
{
    return QByteArrayLiteral("HTTP/1.1 ") + status + "\r\n" + dateHeaderLine() + "\r\n";
}

QString localNowText(const QString &format)
{
    return Clock::instance()->nowUtc().toLocalTime().toString(format);
}

// A caster-table entry sent as a header: "STR:" and more than five ";".
bool isStrText(const QString &text)
{
    if (!text.contains(QLatin1String("STR:")) || text.count(QLatin1Char(';')) <= 5)
        return false;
    QString tail = text;
    const int at = text.indexOf(QLatin1String("Str: "));
    if (at > 1)
        tail = text.mid(at - 4);
    return !tail.remove(QLatin1Char(';')).trimmed().isEmpty();
}

bool isStrLine(const QString &line)
{
    return line.startsWith(QLatin1String("STR;")) && line.count(QLatin1Char(';')) >= 17;
}

} // namespace

// The stream processor behind a push-in source, when the server made a real one.
static ProcessStream *processStreamOf(PushedInBoundData *source)
{
    auto *adapter = source ? dynamic_cast<ProcessStreamPushIn *>(source->getProcessStream()) : nullptr;
    return adapter ? adapter->processStream() : nullptr;
}

SourceAdmission::SourceAdmission(aClient &client, ConnectionState &state)
    : m_client(client)
    , m_state(state)
{
}

void SourceAdmission::countServerRequest(bool ntrip2)
{
    if (!m_state.server)
        return;
    if (ntrip2)
        m_state.server->counters().countRev2ServerConnection();
    else
        m_state.server->counters().countRev1ServerConnection();
}

void SourceAdmission::noteServerConnecting(const QString &kind)
{
    if (!m_state.showClientConnections)
        return;
    const QString text = QStringLiteral("Client [%1] appears to be a %2, %3 (local), from %4:%5 ")
                             .arg(m_client.mountPt().slotLabel(), kind,
                                  m_client.intake().localTimeText(QStringLiteral("ddd hh:mm:ss.zzz AP")),
                                  m_client.mountPt().ipReportLink())
                             .arg(m_client.mountPt().port());
    m_client.log(text, 4);
    m_state.reportText += QStringLiteral("<br>") + text;
}

void SourceAdmission::handleSourceVerb()
{
    const QByteArray buffer = m_client.inputBuffer();
    noteServerConnecting(QStringLiteral("Rev1 <b>NTRIP Server</b> connecting"));
    if (m_state.verbose)
        m_client.log(QStringLiteral("An NTRIP Client/Server sent: ====================== (%L1 chars)<pre>%2</pre><p>&nbsp;&nbsp;="
                           "<b>END</b>=")
                .arg(buffer.size())
                .arg(m_client.intake().maskedBuffer()),
            4);
    m_state.requestText = aClient::trimmedRequest(buffer);
    countServerRequest(false);
    takePushRequest(buffer, false);
}

void SourceAdmission::handlePostVerb()
{
    if (m_client.firstLine().count(QLatin1Char('/')) > 2) {
        m_client.writeToPeer(m_client.replies().illFormedPostReplyText());
        m_client.closeConnection();
        m_client.setInputBuffer(QByteArray());
        m_client.setBadConnection(true);
        m_client.setDisconnect(true, QStringLiteral("bad POST request"));
        m_client.closeExchange();
        return;
    }
    if (m_client.firstLine().contains(QLatin1String(" /VESK::"))) {
        WebCommandRequest(m_client, m_state).handlePost();
        return;
    }
    const QByteArray buffer = m_client.inputBuffer();
    m_state.requestText = aClient::trimmedRequest(buffer);
    noteServerConnecting(QStringLiteral("Rev2 <b>NTRIP Server</b>, connecting"));
    countServerRequest(true);
    if (m_state.verbose)
        m_client.log(QStringLiteral("An NTRIP Client/Server sent: ====================== (%L1 chars, rev2 form)<pre>%2</pre><p>&nbsp;"
                           "&nbsp;=<b>END</b>=")
                .arg(buffer.size())
                .arg(m_client.intake().maskedBuffer()),
            4);
    takePushRequest(buffer, true);
}

void SourceAdmission::takePushRequest(const QByteArray &buffer, bool ntrip2)
{
    QString report;
    m_pushIllFormed = false;
    const bool accepted = ntrip2 ? handlePostRequest(buffer, &report) : handleSourceRequest(buffer, &report);
    m_state.reportText += report;
    m_client.setInputBuffer(QByteArray());
    if (accepted) {
        // Bytes read together with the header are the stream's first.
        feedPushIn(buffer.mid(buffer.indexOf("\r\n\r\n") + 4));
        return;
    }
    if (m_pushIllFormed)
        m_client.setDisconnect(true, ntrip2 ? QStringLiteral("bad Rev2 connection") : QStringLiteral("bad Rev1 connection try"));
    m_client.intake().tellAlerts(m_state.reportText);
}

QString SourceAdmission::strHeaderEntry(const QByteArray &request) const
{
    const int end = request.indexOf("\r\n\r\n");
    const QStringList lines = QString::fromLatin1(end >= 0 ? request.left(end) : request).split(QStringLiteral("\r\n"));
    const QString name = m_client.mountPt().displayName();
    for (const QString &line : lines) {
        QString entry;
        if (line.startsWith(QLatin1String("STR: ")))
            entry = QStringLiteral("STR;%1;").arg(name) + line.mid(5);
        else if (line.startsWith(QLatin1String("Ntrip-STR: ")))
            entry = QStringLiteral("STR;%1;").arg(name) + line.mid(11);
        else
            continue;
        if (isStrText(line.startsWith(QLatin1String("Ntrip-")) ? line.mid(6) : line) && isStrLine(entry))
            return entry + QStringLiteral("\r\n");
    }
    return QString();
}

PushedInBoundData *SourceAdmission::pushInData() const
{
    return qobject_cast<PushedInBoundData *>(m_pushInData.data());
}

bool SourceAdmission::handleSourceRequest(const QByteArray &request, QString *report)
{
    const QString masked = maskCredentials(requestHeaderBlock(request)).toHtmlEscaped();
    const QString text = QStringLiteral("<nobr>A remote NTRIP <b>Server</b> (was a Client) sent us: ====================== "
                                        "(%L1 chars)</nobr><pre>%2</pre><p>&nbsp;&nbsp;=<b>END</b>= (an inbound PUSH-In data "
                                        "connection attempt using the Rev1 form)")
                             .arg(request.size())
                             .arg(masked);
    if (m_state.server && m_state.server->settings().showPUSHinConnections())
        m_client.log(text, 4);
    if (report)
        *report += QStringLiteral("<br>") + text;
    m_state.useRev2Reply = false;
    m_pushRequest = request;

    const NtripRequest parsed = request == m_client.request().text() ? m_client.request() : NtripRequest::parse(request);
    const QStringList parts = parsed.words();
    const QString password = parts.size() > 2 ? parts.at(1).trimmed() : parsed.sourcePassword();
    QString name;
    if (parts.size() > 2) {
        name = parts.at(2).trimmed().remove(QLatin1Char('/'));
    } else if (!password.isEmpty()) {
        // "SOURCE  /name": the password left empty.
        name = parts.at(1).trimmed().remove(QLatin1Char('/'));
    }
    if (name.isEmpty() || MountPt::hasUnsafeNameChar(name)) {
        m_state.pushInAttempt = true;
        m_pushIllFormed = true;
        refusePushIn(QByteArrayLiteral("ICY 406 Not Acceptable\r\n"), QStringLiteral("bad inputs"), report,
                     QStringLiteral("In-Bound (PUSH-In) Connections was <b>ill-formed</b> and rejected."));
        m_client.mountPt().setName(parts.size() == 2 && name.isEmpty() ? QStringLiteral("?%1?").arg(parts.at(1).trimmed())
                                                                        : QString());
        if (m_state.guard)
            m_state.guard->addConnect(&m_client.mountPt(), m_client.getAgent(0), true, true);
        return false;
    }
    m_client.mountPt().setName(name);
    m_client.mountPt().setUserName(QString());
    m_client.mountPt().setPassword(password);
    m_client.mountPt().setRev2(false);
    return acceptPushIn(report);
}

bool SourceAdmission::handlePostRequest(const QByteArray &request, QString *report)
{
    const QString masked = maskCredentials(requestHeaderBlock(request)).toHtmlEscaped();
    if (m_state.server && m_state.server->settings().showPUSHinConnections()) {
        const QString text = QStringLiteral("<nobr>A remote NTRIP <b>Server</b> (was a Client) sent us: "
                                            "====================== (%L1 chars)</nobr><pre>%2</pre><p>&nbsp;&nbsp;=<b>END</b>= "
                                            "(an inbound %3 connection attempt using the Rev2 form)")
                                 .arg(request.size())
                                 .arg(masked, request.contains("VESK::") ? QStringLiteral("VESK API")
                                                                         : QStringLiteral("PUSH-In data"));
        m_client.log(text, 4);
        if (report)
            *report += QStringLiteral("<br>") + text;
    }
    // The reply form follows the request: a POST is answered in NTRIP 2.
    m_state.useRev2Reply = true;
    m_pushRequest = request;
    const NtripRequest parsed = request == m_client.request().text() ? m_client.request() : NtripRequest::parse(request);
    const QStringList parts = parsed.words();
    QString name;
    if (parts.size() >= 2) {
        name = parts.at(1).trimmed().remove(QLatin1Char('/'));
        m_client.mountPt().setName(name);
    }
    const QByteArray token = parsed.basicToken();
    bool illFormed = parts.size() < 2 || !MountPt::isValidNameText(name) || !parsed.hasBasicToken();
    QString user, password;
    if (!illFormed) {
        decodeBasicAuth(token.trimmed(), &user, &password, false, false);
        m_client.mountPt().setUserName(user);
        m_client.mountPt().setPassword(password);
        m_client.mountPt().setRev2(true);
    }
    if (m_state.verbose)
        m_client.log(QStringLiteral("Rev2: %1, User:[%2], PW:[%3], isIllformed:%4")
                .arg(name.toHtmlEscaped(), user.toHtmlEscaped(), m_client.mountPt().shownPassword(),
                     illFormed ? QStringLiteral("Yes") : QStringLiteral("No")),
            4);
    if (illFormed) {
        m_state.pushInAttempt = true;
        m_pushIllFormed = true;
        refusePushIn(httpStatusReply("406 Not Acceptable"), QStringLiteral("is Illformed"), report,
                     QStringLiteral("In-Bound (PUSH-In) Connections was <b>ill-formed</b> and rejected."));
        if (m_state.guard)
            m_state.guard->addConnect(&m_client.mountPt(), m_client.getAgent(0), true, true);
        return false;
    }
    m_chunkedPushIn = headerSays(request, "Transfer-Encoding", "chunked");
    m_chunkDecoder.reset();
    return acceptPushIn(report);
}

void SourceAdmission::refusePushIn(const QByteArray &reply, const QString &reason, QString *report, const QString &note)
{
    if (report && !note.isEmpty())
        *report += QStringLiteral("<br>") + note;
    m_client.writeToPeer(reply);
    // Another caster of this kind is told why, in its error-note frame.
    if (m_state.server && m_state.server->isPeerCasterAgent(m_client.getAgent(0)))
        m_client.sendPeerErrorNote(note, true);
    m_client.setPushInSource(false);
    m_client.setEndReported(true);
    m_client.setBadConnection(true);
    m_client.setInputBuffer(QByteArray());
    m_client.setDisconnect(true, reason);
    m_client.closeExchange();
    m_client.touchLastSend();
    m_client.closeConnection();
}

bool SourceAdmission::matchPushInReservation(PushInMatch *match)
{
    m_byReservation = false;
    PushedInReservations *reservations = m_state.server ? m_state.server->reservations() : nullptr;
    if (!reservations)
        return false;
    const bool admitted = reservations->matchPushIn(m_client.mountPt().userName(), m_client.mountPt().password(), m_client.mountPt().name(),
                                                    m_client.mountPt().ipAddress(), m_state.useRev2Reply, m_client.listenerIndex(), match);
    m_byReservation = match->reserved;
    if (!admitted)
        return false;
    // Two push-ins never live under one name: a newer server of the name
    // replaces the older one from the same address (master password), or
    // every older one when its reservation says so. One from another address
    // is listed under a name of its own when it is enrolled.
    const QString name = m_client.mountPt().name();
    const QList<PushedInBoundData *> sources = m_state.server->pushInHost().pushInSources();
    for (PushedInBoundData *old : sources) {
        if (!old || old == pushInData())
            continue;
        MountPt *mp = old->mountPt();
        if (mp->name() != name && mp->displayName() != name)
            continue;
        const bool sameIp = mp->ipAddress() == m_client.mountPt().ipAddress();
        if (match->reserved ? !match->replaceExisting : !sameIp)
            continue;
        if (m_state.verbose)
            m_client.log(QStringLiteral("%1: <b>%2</b>")
                    .arg(match->reserved ? QStringLiteral("Now Removing reserved dupe mountPt")
                                         : QStringLiteral("Now Removing dupe mountPt"),
                         name.toHtmlEscaped()),
                4);
        // The newcomer carries the outage count on, so a flapping server
        // shows in the count instead of starting at 0 each time.
        if (ProcessStream *stream = processStreamOf(old))
            m_dataOutageBase = qMax(m_dataOutageBase, stream->counters().getDataOutages());
        old->setReplaced(true);
        QString text;
        old->disconnectStream(&text);
    }
    return true;
}

bool SourceAdmission::acceptPushIn(QString *report)
{
    m_state.pushInAttempt = true;
    if (m_state.guard)
        m_state.guard->addConnect(&m_client.mountPt(), m_client.getAgent(0), true, m_client.isBadConnection());
    const QByteArray notAcceptable = m_state.useRev2Reply ? httpStatusReply("406 Not Acceptable")
                                                    : QByteArrayLiteral("ICY 406 Not Acceptable\r\n");
    const QString name = m_client.mountPt().name();
    const QString slot = m_client.mountPt().slotLabel().toHtmlEscaped();
    const QString where = QStringLiteral("from IP:%1 Port:%2").arg(m_client.mountPt().ipReportLink()).arg(m_client.mountPt().port());

    if (refusesPushInEarly(name, slot, where, notAcceptable, report))
        return false;

    if (m_state.verbose)
        m_client.log(QStringLiteral("<nobr>A remote NTRIP <b>Server</b> (was a Client) sent us: (new slot is allowed)</nobr><pre>%1</pre>"
                           "<p>&nbsp;&nbsp;=<b>END</b>= (an inbound PUSH-In data connection attempt)")
                .arg(maskCredentials(requestHeaderBlock(m_pushRequest)).toHtmlEscaped()),
            4);
    PushInMatch match;
    if (!matchPushInReservation(&match)) {
        refuseUnmatched(match, name, slot, where, report);
        return false;
    }
    return startPushIn(match, name, notAcceptable);
}

// A blocked name, push-ins turned off, or a NEAR mount point's name: refused
// before the reservations are looked at.
bool SourceAdmission::refusesPushInEarly(const QString &name, const QString &slot, const QString &where,
                                         const QByteArray &notAcceptable, QString *report)
{
    if (m_state.guard && m_state.guard->isBlockedMountPt(name)) {
        const QString text = QStringLiteral("<font color=red><b>NOTE:</b></font> NTRIP Server  #%1 %2, mountPt [%3] <u>Rejected - "
                                            "this mountPt is NEVER allowed to connect</u>.")
                                 .arg(slot, where, name.toHtmlEscaped());
        if (!m_state.server || m_state.server->settings().warnOnFailedPushIn())
            m_client.log(text, 4);
        if (report)
            *report += QStringLiteral("<br>") + text;
        refusePushIn(m_state.useRev2Reply ? notAcceptable : QByteArrayLiteral("ICY 406 Not Acceptable, mountPt is banned.\r\n"),
                     QStringLiteral("Perm banned mountPt"), nullptr, QString());
        return true;
    }
    if (!m_state.server || !m_state.server->settings().allowPUSHinConnections()) {
        const QString note = QStringLiteral("In-Bound (PUSH-In) Connections are <b>not being accepted</b> at this time.");
        if (!m_state.server || m_state.server->settings().warnOnFailedPushIn()) {
            const QString text = QStringLiteral("<font color=red><b>NOTE:</b></font> NTRIP Server  #%1 %2, mountPt [%3] "
                                                "<u>rejected</u>, <br>&nbsp;&nbsp;&nbsp;PUSH-In Connections <b>are not being "
                                                "accepted</b> at this time, at: %4")
                                     .arg(slot, where, name.toHtmlEscaped(),
                                          localNowText(QStringLiteral("yyyy/MM/dd hh:mm:ss AP")));
            m_client.log(text, 4);
            if (report)
                *report += QStringLiteral("<br>") + text;
        }
        refusePushIn(notAcceptable, QStringLiteral("Not accepting connections"), nullptr, note);
        return true;
    }

    // A NEAR mount point's name is taken whether or not it is listed yet:
    // a stream under it would be listed beside the NEAR point and its rovers
    // would get the NEAR reply, never its data.
    if (m_state.server && m_state.server->tableHost().nearStreamByName(name)) {
        const QString note = QStringLiteral("The mountPt [%1] is the name of a <b>NEAR</b> mount point of this Caster; "
                                            "push to another name.")
                                 .arg(name.toHtmlEscaped());
        const QString text = QStringLiteral("<font color=red><b>NOTE:</b></font> NTRIP Server  #%1 %2, mountPt [%3] <u>Rejected - "
                                            "the name is taken by a NEAR mount point</u>.")
                                 .arg(slot, where, name.toHtmlEscaped());
        if (m_state.server->settings().warnOnFailedPushIn())
            m_client.log(text, 4);
        if (report)
            *report += QStringLiteral("<br>") + text;
        refusePushIn(notAcceptable, QStringLiteral("NEAR mountPt name"), nullptr, note);
        return true;
    }
    return false;
}

// No reservation (and not the master password) matches the request.
void SourceAdmission::refuseUnmatched(const PushInMatch &match, const QString &name, const QString &slot,
                                      const QString &where, QString *report)
{
    const QString when = localNowText(QStringLiteral("yyyy/MM/dd hh:mm:ss AP"));
    if (!m_state.server || m_state.server->settings().warnOnFailedPushIn()) {
        const QString text = QStringLiteral("<nobr><font color=red><b>NOTE:</b></font> NTRIP Server Connection Attempt %1 %2 "
                                            "was <font color=red><b>Rejected</b></font>.</nobr><br>&nbsp;&nbsp;&nbsp;&nbsp; "
                                            "<nobr>The mountPt [%3] was <u>Rejected</u> due to a <b>BAD MountPt, User or "
                                            "Password</b> [%4 : ****] at: %5</nobr>")
                                 .arg(slot, where, name.toHtmlEscaped(), m_client.mountPt().userName().toHtmlEscaped(), when);
        m_client.log(text, 4);
        if (report)
            *report += QStringLiteral("<br>") + text;
        if (m_byReservation)
            refusalHints(match, report);
    }
    const QString note = QStringLiteral("<br>&nbsp;&nbsp;<nobr>The mountPt [%1] was <u>Rejected</u> due to a <b>BAD MountPt, "
                                        "User or Password</b> [you sent: <b>%2:****</b> in an NTRIP <b>Rev%3</b> format]</nobr> "
                                        "<br>&nbsp;&nbsp;<nobr>You connected from IP: %4:%5 at %6 (local Caster time)<nobr><br>"
                                        "&nbsp;&nbsp;<nobr>Please re-check the userName/password you are using. The Caster "
                                        "will not accept this connection.<nobr>")
                             .arg(name.toHtmlEscaped(), m_client.mountPt().userName().toHtmlEscaped(),
                                  m_state.useRev2Reply ? QStringLiteral("2") : QStringLiteral("1"), m_client.mountPt().ipAddress())
                             .arg(m_client.mountPt().port())
                             .arg(when);
    refusePushIn(m_state.useRev2Reply ? httpStatusReply("401 Unauthorized")
                                : QByteArrayLiteral("ICY 401 Unauthorized\r\n"),
                 QStringLiteral("zud not sure cause"), nullptr, note);
}

// Admitted: the new push-in stream, its caster-table entry, the reply.
bool SourceAdmission::startPushIn(const PushInMatch &match, const QString &name, const QByteArray &notAcceptable)
{
    // Admitted: the connection becomes the source of a new push-in stream.
    if (!match.altName.isEmpty())
        m_client.mountPt().setAlias(match.altName);
    m_client.mountPt().setAccountName(match.owner);
    m_client.mountPt().setBaseNumber(match.baseNum.toInt());
    // The caster-table entry: the reservation's own, else the one the
    // server sent in its headers, else the defaults.
    QString entry = strHeaderEntry(m_pushRequest);
    if (match.reserved) {
        m_client.mountPt().setHidden(match.hidden);
        const QString reserved = m_state.server->reservations() ? m_state.server->reservations()->getCasterEntry(name) : QString();
        if (isStrLine(reserved))
            entry = reserved;
    }
    if (!entry.isEmpty()) {
        m_client.mountPt().setStrLine(entry, true);
        m_client.mountPt().setStrLine(entry, false);
    }
    // Streams need a login unless anonymous users come in without an e-mail address.
    const bool loginRequired = m_state.accounts && (!m_state.accounts->isAnonymousAllowed() || m_state.accounts->isEmailRequiredForAnonymous());
    m_client.mountPt().setStrAuthentication(loginRequired, true);
    const QString formerLabel = m_client.mountPt().slotLabel();
    Console *console = m_state.console ? m_state.console : (m_state.server ? m_state.server->console() : nullptr);
    auto *source = new PushedInBoundData(this, m_state.server ? &m_state.server->pushInHost() : nullptr);
    m_pushInData = source;
    if (!source->establish(m_state.verbose, console)) {
        const QString note = source->getStatusText().isEmpty()
            ? QStringLiteral("Unable to create this PUSH-In stream due to error, sorry.")
            : source->getStatusText().toHtmlEscaped();
        source->deleteLater();
        m_pushInData = nullptr;
        refusePushIn(m_state.useRev2Reply ? notAcceptable : QByteArrayLiteral("ICY 406 Not Acceptable\r\n\r\n"),
                     QStringLiteral("Err, unable to create slot"), nullptr, note);
        return false;
    }
    m_client.setPushInSource(true);
    m_state.consoleOwner = source->getSlotLabel();
    m_state.consoleTag = source->getArrowName();
    m_client.log(QStringLiteral("Initial caster entry: %1")
            .arg(source->mountPt()->strLine(true, false).section(QLatin1Char(';'), 0, 18).toHtmlEscaped()),
        6);
    if (ProcessStream *stream = processStreamOf(source))
        stream->counters().setDataOutages(m_dataOutageBase + 1);
    if (match.reserved)
        if (PushedInReservations *reservations = m_state.server ? m_state.server->reservations() : nullptr)
            reservations->applyToStream(source);
    if (match.reserved && m_state.server->reservations())
        m_state.server->reservations()->recordUse(name, true, match.hidden,
                                            QStringLiteral("%1 : %2").arg(m_client.mountPt().ipAddress()).arg(m_client.mountPt().port()));
    const QByteArray reply = m_state.useRev2Reply ? m_client.replies().ntrip2OkReplyText() : QByteArrayLiteral("ICY 200 OK\r\n");
    if (m_state.useRev2Reply || !source->isReplySent())
        m_client.writeToPeer(reply);
    source->setReplySent(true);
    source->setDataReceived(false);
    m_client.touchLastSend();
    m_state.server->clients().reindexClient(&m_client);
    m_client.log(QStringLiteral("New <font color=blue><b>PUSH-In</b></font> Stream &nbsp;&nbsp; <b>%1</b> &nbsp; [<b>#%2</b> started "
                       "from <b>#%3</b>] connected, at %4 (Local)")
            .arg(source->mountPt()->displayName().toHtmlEscaped(), source->getSlotLabel().toHtmlEscaped(),
                 formerLabel.toHtmlEscaped(), localNowText(QStringLiteral("ddd hh:mm:ss AP"))),
        4);
    m_client.log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;NTRIP Client [#%1] becomes an NTRIP Server PUSH-In stream <b>[#%2, %3]</b>")
            .arg(formerLabel.toHtmlEscaped(), source->getSlotLabel().toHtmlEscaped(),
                 source->mountPt()->displayName().toHtmlEscaped()),
        6);
    m_client.log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;Is now awaiting first data from [<b>%1 : %2</b>] ")
            .arg(m_client.mountPt().ipReportLink())
            .arg(m_client.mountPt().port()),
        6);
    if (console)
        console->noteStreamUp(source->mountPt(), 0);
    return true;
}

void SourceAdmission::feedPushIn(const QByteArray &bytes)
{
    PushedInBoundData *source = pushInData();
    if (!source || bytes.isEmpty())
        return;
    if (!m_chunkedPushIn) {
        source->processData(bytes);
        return;
    }
    const QByteArray data = m_chunkDecoder.feed(bytes);
    if (!data.isEmpty())
        source->processData(data);
    if (m_chunkDecoder.hasError()) {
        m_client.log(QStringLiteral("PUSH-In <b>%1</b>: the chunked data is malformed (%2), connection closed.")
                .arg(source->mountPt()->displayName().toHtmlEscaped(), m_chunkDecoder.errorText().toHtmlEscaped()),
            2);
        endPushIn(QStringLiteral("malformed chunked data"));
    } else if (m_chunkDecoder.isFinished()) {
        endPushIn(QStringLiteral("end of chunked data"));
    }
}

void SourceAdmission::endPushIn(const QString &reason)
{
    PushedInBoundData *source = pushInData();
    m_client.setPushInSource(false);
    // The stream's end drops the socket at once; the reply that admitted it
    // (the whole body may have come with the request) must reach the peer
    // first.
    if (QTcpSocket *s = m_client.socket())
        s->flush();
    if (source) {
        QString text;
        source->disconnectStream(&text);
    }
    m_client.setDisconnect(true, reason);
    m_client.closeConnection();
}

void SourceAdmission::refusalHints(const PushInMatch &match, QString *report)
{
    PushedInReservations *reservations = m_state.server ? m_state.server->reservations() : nullptr;
    if (!reservations)
        return;
    const QString name = m_client.mountPt().name();
    const QString ip = reservations->singleIpFor(name);
    const QString user = reservations->userNameFor(name);
    const bool rev2 = reservations->isRev2For(name);
    const QString ipNote = ip.isEmpty() ? QString() : QStringLiteral("(and the IP must be: <b>%1</b>) ").arg(ip);
    const QString userNote = rev2 && !user.isEmpty()
        ? QStringLiteral("(and the User must be: <b>%1</b> in Rev2) ").arg(user.toHtmlEscaped())
        : QString();
    QStringList lines;
    // The reservation's password is a secret like any other: it shows masked.
    if (rev2) {
        lines << QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp; <nobr>The mountPt [%1] has a <b>Prior Rev2 Reservation</b> and it "
                                "<u>must</u> use the user & password: [<font color=blue><b>%2 : %3</b></font>] %4 %5</nobr>")
                     .arg(name.toHtmlEscaped(), user.toHtmlEscaped(), maskedSecret(reservations->passwordFor(name)), ipNote,
                          userNote);
        if (match.useSSL) {
            QString hint;
            if (m_state.server) {
                for (int i = 0; i < TheServer::kListenerCount; ++i) {
                    if (m_state.server->listeners().isCasterSecure(i) && m_state.server->isCasterListening(i))
                        hint += QStringLiteral(" TLS is served on port %1.").arg(m_state.server->listeners().listeningPort(i));
                }
            }
            lines << QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp; <nobr>And the Reservation <font color=red><b>REQUIRES</b></font> "
                                    "that the connection be made over a <font color=blue><b>TLS/SSL secure</b></font> "
                                    "socket.</nobr><br>")
                    + (hint.isEmpty() ? QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;Enable your secure Caster to allow such "
                                                       "connections.")
                                      : hint);
        }
    } else {
        lines << QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp; <nobr>The mountPt [%1] has a <b>Prior Rev 1 Reservation</b> and it "
                                "<u>must</u> use the private password: [<font color=blue><b>%2</b></font>] %3 %4</nobr>")
                     .arg(name.toHtmlEscaped(), maskedSecret(reservations->passwordFor(name)), ipNote, userNote);
    }
    for (const QString &line : qAsConst(lines)) {
        m_client.log(line, 6);
        if (report)
            *report += QStringLiteral("<br>") + line;
    }
}

void SourceAdmission::setReservationMark(bool reserved, int index)
{
    // The connection finds its reservation by name whenever it needs it:
    // only the mark itself is kept.
    Q_UNUSED(index)
    m_byReservation = reserved;
}

QObject *SourceAdmission::connectionObject()
{
    return &m_client;
}

MountPt *SourceAdmission::connectionMountPt()
{
    return m_client.CasterConnection::mountPt();
}

QAbstractSocket *SourceAdmission::connectionSocket()
{
    return m_client.CasterConnection::socket();
}

void SourceAdmission::setDisconnect(bool on, const QString &reason)
{
    m_client.setDisconnect(on, reason);
}

void SourceAdmission::setPushInSource(bool on)
{
    m_client.setPushInSource(on);
}

bool SourceAdmission::isPushInSource() const
{
    return m_client.isPushInSource();
}

bool SourceAdmission::isParsePushIn() const
{
    return m_client.parsePushIn();
}

QString SourceAdmission::getAgent() const
{
    return static_cast<const aClient &>(m_client).getAgent(0);
}

bool SourceAdmission::isMarkedForDisconnect() const
{
    return m_client.isMarkedForDisconnect();
}

void SourceAdmission::setBadConnection(bool on)
{
    m_client.setBadConnection(on);
}

void SourceAdmission::setSourceRefused(bool on)
{
    m_client.setRefused(on);
}

void SourceAdmission::sendPeerNote(const QString &text)
{
    m_client.sendPeerErrorNote(text, true);
}
