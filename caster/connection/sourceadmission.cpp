#include "caster/connection/sourceadmission.h"

#include "caster/connection/aclient.h"
#include "caster/connection/webcommandrequest.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/namechecks.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/sources/pushoutmark.h"
#include "caster/server/serverstreams.h"
#include "caster/sourcetable/castertablemanagement.h"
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

// The name an ill-formed SOURCE line is recorded under: its one word between
// two '?', a password shown masked; empty for any other line.
QString illFormedSourceName(const QString &line)
{
    if (line.size() <= 6 || (line.at(6) != QLatin1Char(' ') && line.at(6) != QLatin1Char('\t')))
        return QString();
    const SourceLineParts parts = sourceLineParts(line, 6, line.size());
    if (parts.passwordFrom >= 0 && parts.mountFrom < 0)
        return QStringLiteral("?") + maskedSecret(line) + QLatin1Char('?');
    if (parts.mountFrom >= 0 && parts.passwordFrom < 0)
        return QLatin1Char('?') + line.mid(parts.mountFrom, parts.mountTo - parts.mountFrom) + QLatin1Char('?');
    return QString();
}

} // namespace

// The stream processor behind a push-in source, when the server made a real one.
static ProcessStream *processStreamOf(PushedInBoundData *source)
{
    auto *adapter = source ? dynamic_cast<ProcessStreamPushIn *>(source->getProcessStream()) : nullptr;
    return adapter ? adapter->processStream() : nullptr;
}

inline aClient &SourceAdmission::conn() const
{
    return *m_state.connection;
}

SourceAdmission::SourceAdmission(ConnectionState &state)
    : m_state(state)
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
                             .arg(conn().mountPt().slotLabel(), kind,
                                  conn().intake().localTimeText(QStringLiteral("ddd hh:mm:ss.zzz AP")),
                                  conn().mountPt().ipReportLink())
                             .arg(conn().mountPt().port());
    conn().log(text, 4);
    m_state.reportText += QStringLiteral("<br>") + text;
}

void SourceAdmission::handleSourceVerb()
{
    const QByteArray buffer = conn().inputBuffer();
    noteServerConnecting(QStringLiteral("Rev1 <b>NTRIP Server</b> connecting"));
    if (m_state.verbose)
        conn().log(QStringLiteral("An NTRIP Client/Server sent: ====================== (%L1 chars)<pre>%2</pre><p>&nbsp;&nbsp;="
                           "<b>END</b>=")
                .arg(buffer.size())
                .arg(conn().intake().maskedBuffer()),
            4);
    m_state.requestText = aClient::trimmedRequest(buffer);
    countServerRequest(false);
    takePushRequest(buffer, false);
}

void SourceAdmission::handlePostVerb()
{
    if (conn().firstLine().count(QLatin1Char('/')) > 2) {
        conn().writeToPeer(conn().replies().illFormedPostReplyText());
        conn().closeConnection();
        conn().setInputBuffer(QByteArray());
        conn().setBadConnection(true);
        conn().setDisconnect(true, QStringLiteral("bad POST request"));
        conn().closeExchange();
        return;
    }
    if (conn().firstLine().contains(QLatin1String(" /VESK::"))) {
        WebCommandRequest(m_state).handlePost();
        return;
    }
    const QByteArray buffer = conn().inputBuffer();
    m_state.requestText = aClient::trimmedRequest(buffer);
    noteServerConnecting(QStringLiteral("Rev2 <b>NTRIP Server</b>, connecting"));
    countServerRequest(true);
    if (m_state.verbose)
        conn().log(QStringLiteral("An NTRIP Client/Server sent: ====================== (%L1 chars, rev2 form)<pre>%2</pre><p>&nbsp;"
                           "&nbsp;=<b>END</b>=")
                .arg(buffer.size())
                .arg(conn().intake().maskedBuffer()),
            4);
    takePushRequest(buffer, true);
}

void SourceAdmission::takePushRequest(const QByteArray &buffer, bool ntrip2)
{
    QString report;
    m_pushIllFormed = false;
    const bool accepted = ntrip2 ? handlePostRequest(buffer, &report) : handleSourceRequest(buffer, &report);
    m_state.reportText += report;
    conn().setInputBuffer(QByteArray());
    if (accepted) {
        // Bytes read together with the header are the stream's first.
        feedPushIn(buffer.mid(buffer.indexOf("\r\n\r\n") + 4));
        return;
    }
    if (m_pushIllFormed)
        conn().setDisconnect(true, ntrip2 ? QStringLiteral("bad Rev2 connection") : QStringLiteral("bad Rev1 connection try"));
    conn().intake().tellAlerts(m_state.reportText);
}

QString SourceAdmission::strHeaderEntry(const QByteArray &request) const
{
    const int end = request.indexOf("\r\n\r\n");
    const QStringList lines = QString::fromLatin1(end >= 0 ? request.left(end) : request).split(QStringLiteral("\r\n"));
    const QString name = conn().mountPt().displayName();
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
        conn().log(text, 4);
    if (report)
        *report += QStringLiteral("<br>") + text;
    m_state.useRev2Reply = false;
    m_pushRequest = request;

    const NtripRequest parsed = request == conn().request().text() ? conn().request() : NtripRequest::parse(request);
    // Every word before the mount point is the password ("(empty)" for
    // "SOURCE  /name"); without one the line names no mount point.
    const QString password = parsed.sourcePassword();
    const QString name = parsed.mountName();
    if (name.isEmpty() || MountPt::hasUnsafeNameChar(name)) {
        m_state.pushInAttempt = true;
        m_pushIllFormed = true;
        refusePushIn(QByteArrayLiteral("ICY 406 Not Acceptable\r\n"), QStringLiteral("bad inputs"), report,
                     QStringLiteral("In-Bound (PUSH-In) Connections was <b>ill-formed</b> and rejected."));
        conn().mountPt().setName(illFormedSourceName(parsed.requestLine()));
        if (m_state.guard)
            m_state.guard->addConnect(&conn().mountPt(), conn().getAgent(0), true, true);
        return false;
    }
    conn().mountPt().setName(name);
    conn().mountPt().setUserName(QString());
    conn().mountPt().setPassword(password);
    conn().mountPt().setRev2(false);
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
        conn().log(text, 4);
        if (report)
            *report += QStringLiteral("<br>") + text;
    }
    // The reply form follows the request: a POST is answered in NTRIP 2.
    m_state.useRev2Reply = true;
    m_pushRequest = request;
    const NtripRequest parsed = request == conn().request().text() ? conn().request() : NtripRequest::parse(request);
    const QStringList parts = parsed.words();
    QString name;
    if (parts.size() >= 2) {
        name = parts.at(1).trimmed().remove(QLatin1Char('/'));
        conn().mountPt().setName(name);
    }
    const QByteArray token = parsed.basicToken();
    bool illFormed = parts.size() < 2 || !MountPt::isValidNameText(name) || !parsed.hasBasicToken();
    QString user, password;
    if (!illFormed) {
        decodeBasicAuth(token.trimmed(), &user, &password, false, false);
        conn().mountPt().setUserName(user);
        conn().mountPt().setPassword(password);
        conn().mountPt().setRev2(true);
    }
    if (m_state.verbose)
        conn().log(QStringLiteral("Rev2: %1, User:[%2], PW:[%3], isIllformed:%4")
                .arg(name.toHtmlEscaped(), user.toHtmlEscaped(), conn().mountPt().shownPassword(),
                     illFormed ? QStringLiteral("Yes") : QStringLiteral("No")),
            4);
    if (illFormed) {
        m_state.pushInAttempt = true;
        m_pushIllFormed = true;
        refusePushIn(httpStatusReply("406 Not Acceptable"), QStringLiteral("is Illformed"), report,
                     QStringLiteral("In-Bound (PUSH-In) Connections was <b>ill-formed</b> and rejected."));
        if (m_state.guard)
            m_state.guard->addConnect(&conn().mountPt(), conn().getAgent(0), true, true);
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
    conn().writeToPeer(reply);
    // Another caster of this kind is told why, in its error-note frame.
    if (m_state.server && m_state.server->isPeerCasterAgent(conn().getAgent(0)))
        conn().sendPeerErrorNote(note, true);
    conn().setPushInSource(false);
    conn().setEndReported(true);
    conn().setBadConnection(true);
    conn().setInputBuffer(QByteArray());
    conn().setDisconnect(true, reason);
    conn().closeExchange();
    conn().touchLastSend();
    conn().closeConnection();
}

bool SourceAdmission::matchPushInReservation(PushInMatch *match)
{
    m_byReservation = false;
    m_heldByOther = false;
    PushedInReservations *reservations = m_state.server ? m_state.server->reservations() : nullptr;
    if (!reservations)
        return false;
    const bool admitted = reservations->matchPushIn(conn().mountPt().userName(), conn().mountPt().password(), conn().mountPt().name(),
                                                    conn().mountPt().ipAddress(), m_state.useRev2Reply, conn().listenerIndex(), match);
    m_byReservation = match->reserved;
    if (!admitted)
        return false;
    if (m_ownPushOut) {
        // Right credentials and the live mark of a waiting attempt: this is
        // that PUSH-Out come back, and no stream of the name is touched.
        m_ownPushOutProved = true;
        return false;
    }
    // Two push-ins never live under one name: a newer server of the name
    // replaces the older one from the same address (master password), or
    // every older one when its reservation says so. One from another address
    // is listed under a name of its own when it is enrolled.
    const QString name = conn().mountPt().name();
    const QList<PushedInBoundData *> sources = m_state.server->pushInHost().pushInSources();
    // A stream is replaced only by its own owner's: another owner's base
    // would take its name and its rovers.
    for (PushedInBoundData *old : sources) {
        if (!old || old == pushInData())
            continue;
        MountPt *mp = old->mountPt();
        if (mp->name() != name && mp->displayName() != name)
            continue;
        // The caster's own DSRC copy holds no name: it makes way for any
        // owner's base.
        if (old->isOwnDsrcCopy() || NameChecks::ownerId(mp->accountName()) == NameChecks::ownerId(match->owner))
            continue;
        const bool sameIp = mp->ipAddress() == conn().mountPt().ipAddress();
        if (match->reserved ? match->replaceExisting : sameIp) {
            m_heldByOther = true;
            return false;
        }
    }
    for (PushedInBoundData *old : sources) {
        if (!old || old == pushInData())
            continue;
        MountPt *mp = old->mountPt();
        if (mp->name() != name && mp->displayName() != name)
            continue;
        if (old->isOwnDsrcCopy()) {
            // Its PUSH-Out sees its connection end and tries again on its
            // schedule, when the name is taken.
            conn().log(QStringLiteral("PUSH-In <b>%1</b> [#%2], the copy a DSRC PUSH-Out of this caster sends, makes way for a "
                                      "base station of the name's owner, from IP:%3 Port:%4; the DSRC PUSH-Out tries again "
                                      "on its schedule.")
                           .arg(name.toHtmlEscaped(), old->getSlotLabel().toHtmlEscaped(), conn().mountPt().ipReportLink())
                           .arg(conn().mountPt().port()),
                       4);
            old->setReplaced(true);
            QString text;
            old->disconnectStream(&text);
            continue;
        }
        const bool sameIp = mp->ipAddress() == conn().mountPt().ipAddress();
        if (match->reserved ? !match->replaceExisting : !sameIp)
            continue;
        if (m_state.verbose)
            conn().log(QStringLiteral("%1: <b>%2</b>")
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
    const QString where = QStringLiteral("from IP:%1 Port:%2").arg(conn().mountPt().ipReportLink()).arg(conn().mountPt().port());
    if (refusesOwnPushOut(conn().mountPt().name(), where, report))
        return false;
    m_state.pushInAttempt = true;
    if (!m_ownDsrc.isEmpty()) {
        // The caster's own doing, not a peer's: neither its refusal nor its
        // end (replaced by an owner's base, say) counts toward any
        // protection rule or usage record of the address.
        conn().markStartupRefused();
    } else if (m_state.guard) {
        m_state.guard->addConnect(&conn().mountPt(), conn().getAgent(0), true, conn().isBadConnection());
    }
    const QByteArray notAcceptable = m_state.useRev2Reply ? httpStatusReply("406 Not Acceptable")
                                                    : QByteArrayLiteral("ICY 406 Not Acceptable\r\n");
    const QString name = conn().mountPt().name();
    const QString slot = conn().mountPt().slotLabel().toHtmlEscaped();

    // The caster's own DSRC copy hears why a name is not its to take, first.
    if (!m_ownDsrc.isEmpty() && refusesOwnedNameForDsrc(name, where, report))
        return false;
    if (refusesPushInEarly(name, slot, where, notAcceptable, report))
        return false;

    if (m_state.verbose)
        conn().log(QStringLiteral("<nobr>A remote NTRIP <b>Server</b> (was a Client) sent us: (new slot is allowed)</nobr><pre>%1</pre>"
                           "<p>&nbsp;&nbsp;=<b>END</b>= (an inbound PUSH-In data connection attempt)")
                .arg(maskCredentials(requestHeaderBlock(m_pushRequest)).toHtmlEscaped()),
            4);
    PushInMatch match;
    if (!matchPushInReservation(&match)) {
        if (m_ownPushOutProved)
            refuseOwnPushOut(m_ownPushOut, name, where, report);
        else if (m_heldByOther)
            refuseHeldName(name, slot, where, report, QStringLiteral("a base station of another owner is pushing to it now"));
        else
            refuseUnmatched(match, name, slot, where, report);
        return false;
    }
    return startPushIn(match, name, notAcceptable);
}

bool SourceAdmission::refusesOwnPushOut(const QString &name, const QString &where, QString *report)
{
    if (!m_state.server)
        return false;
    const NameChecks &names = m_state.server->nameChecks();
    const QString ip = conn().mountPt().ipAddress();
    const quint16 port = conn().mountPt().port();
    // Its peer may be a port forward, a proxy or any address: the mark of
    // an attempt that waits for its reply says it is one of this caster's
    // own PUSH-Outs come back. A value no attempt waits with (a copy seen
    // on the way, a spent one) says nothing: the push is judged as any
    // other, and no PUSH-Out hears of it.
    m_ownDsrc.clear();
    m_ownPushOut.clear();
    m_ownPushOutProved = false;
    PushedOutBoundData *out = names.pushOutWaitingWith(PushOutMark::carriedValue(m_pushRequest));
    if (!out && !names.isOwnPushOutConnection(ip, port))
        return false;
    if (out && out->isDsrcType()) {
        // A DSRC PUSH-Out sends its records to the road-side units only
        // while connected, and its target is this caster by design: it
        // comes in, judged as any base is, under a name nobody owns. Its
        // mark counts once: a copy that follows is judged as any push.
        out->spendMark();
        m_ownDsrc = QStringLiteral("DSRC PUSH-Out [%1] of source [%2]")
                        .arg(out->getTargetMountPt().slotLabel().toHtmlEscaped(), out->getSourceMountPt().toHtmlEscaped());
        return false;
    }
    if (out && !names.isOwnPushOutConnection(ip, port)) {
        // Anyone who saw the request head on its way may send the mark: it
        // is judged when the push has shown the right credentials for the
        // name, and until then no PUSH-Out hears of it.
        m_ownPushOut = out;
        return false;
    }
    refuseOwnPushOut(out, name, where, report);
    return true;
}

void SourceAdmission::refuseOwnPushOut(QObject *pushOut, const QString &name, const QString &where, QString *report)
{
    auto *out = qobject_cast<PushedOutBoundData *>(pushOut);
    const QString ip = conn().mountPt().ipAddress();
    const quint16 port = conn().mountPt().port();
    // A PUSH-Out never sends into its own caster, under no name: its stream
    // would come in as a second copy of itself, and a name an owner's base
    // may need would be taken.
    const QString who = out ? QStringLiteral("PUSH-Out [%1] of source [%2]")
                                  .arg(out->getTargetMountPt().slotLabel().toHtmlEscaped(),
                                       out->getSourceMountPt().toHtmlEscaped())
                            : QStringLiteral("a PUSH-Out of this caster");
    const QString text = QStringLiteral("<font color=red><b>NOTE:</b></font> PUSH-In %1 to mountPt [%2] <u>Rejected - it is "
                                        "%3, come back into this caster</u>; a PUSH-Out never sends into its own caster.")
                             .arg(where, name.toHtmlEscaped(), who);
    conn().log(text, 2);
    if (report)
        *report += QStringLiteral("<br>") + text;
    // The caster's own doing, not the peer's: no protection rule counts it.
    conn().markStartupRefused();
    const QString note = QStringLiteral("This caster takes no PUSH-Out of its own back; push to another caster.");
    refusePushIn(m_state.useRev2Reply ? httpStatusReply("406 Not Acceptable") : QByteArrayLiteral("ICY 406 Not Acceptable\r\n"),
                 QStringLiteral("own PUSH-Out come back"), nullptr, note);
    if (out)
        out->cameBackIntoThisCaster(ip, port);
}

bool SourceAdmission::refusesOwnedNameForDsrc(const QString &name, const QString &where, QString *report)
{
    const QString why = m_state.server ? m_state.server->nameChecks().dsrcPushInRefusal(name) : QString();
    if (why.isEmpty())
        return false;
    // Every owner's name comes first: the caster's own copy takes none.
    const QString text = QStringLiteral("<font color=red><b>NOTE:</b></font> PUSH-In %1 to mountPt [%2] <u>Rejected - it is "
                                        "%3, come back into this caster under a name it does not own</u>: %4. It tries "
                                        "again on its schedule.")
                             .arg(where, name.toHtmlEscaped(), m_ownDsrc, why);
    conn().log(text, 2);
    if (report)
        *report += QStringLiteral("<br>") + text;
    const QString note = QStringLiteral("The mountPt [%1] is not free: %2; a DSRC PUSH-Out of this caster takes only a "
                                        "name nobody owns.")
                             .arg(name.toHtmlEscaped(), why);
    refusePushIn(m_state.useRev2Reply ? httpStatusReply("406 Not Acceptable") : QByteArrayLiteral("ICY 406 Not Acceptable\r\n"),
                 QStringLiteral("name owned, own DSRC PUSH-Out"), nullptr, note);
    return true;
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
            conn().log(text, 4);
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
            conn().log(text, 4);
            if (report)
                *report += QStringLiteral("<br>") + text;
        }
        refusePushIn(notAcceptable, QStringLiteral("Not accepting connections"), nullptr, note);
        return true;
    }

    // A relay, serial or raw TCP slot's name is its stream's, up or down: a
    // push under it would feed the slot's rovers.
    if (m_state.server && m_state.server->serverStreams() && m_state.server->serverStreams()->hasFixedSlotNamed(name)
        && !m_state.server->tableHost().nearStreamByName(name)) {
        refuseHeldName(name, slot, where, report, QStringLiteral("it is the name of a relay, serial or raw TCP stream of this Caster"));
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
            conn().log(text, 4);
        if (report)
            *report += QStringLiteral("<br>") + text;
        refusePushIn(notAcceptable, QStringLiteral("NEAR mountPt name"), nullptr, note);
        return true;
    }
    return false;
}

// The name is another stream's: the push is refused whatever its password.
void SourceAdmission::refuseHeldName(const QString &name, const QString &slot, const QString &where, QString *report,
                                     const QString &why)
{
    const QString note = QStringLiteral("The mountPt [%1] is not free: %2; push to another name.").arg(name.toHtmlEscaped(), why);
    const QString text = QStringLiteral("<font color=red><b>NOTE:</b></font> NTRIP Server  #%1 %2, mountPt [%3] <u>Rejected - "
                                        "%4</u>.")
                             .arg(slot, where, name.toHtmlEscaped(), why);
    if (!m_state.server || m_state.server->settings().warnOnFailedPushIn())
        conn().log(text, 4);
    if (report)
        *report += QStringLiteral("<br>") + text;
    // Answered as a NEAR mount point's name is: the peer is told to go elsewhere.
    const QByteArray refused = m_state.useRev2Reply ? httpStatusReply("406 Not Acceptable")
                                                    : QByteArrayLiteral("ICY 406 Not Acceptable\r\n");
    refusePushIn(refused, QStringLiteral("mountPt held by another stream"), nullptr, note);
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
                                 .arg(slot, where, name.toHtmlEscaped(), conn().mountPt().userName().toHtmlEscaped(), when);
        conn().log(text, 4);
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
                             .arg(name.toHtmlEscaped(), conn().mountPt().userName().toHtmlEscaped(),
                                  m_state.useRev2Reply ? QStringLiteral("2") : QStringLiteral("1"), conn().mountPt().ipAddress(),
                                  QString::number(conn().mountPt().port()), when);
    refusePushIn(m_state.useRev2Reply ? httpStatusReply("401 Unauthorized")
                                : QByteArrayLiteral("ICY 401 Unauthorized\r\n"),
                 QStringLiteral("zud not sure cause"), nullptr, note);
}

// Admitted: the new push-in stream, its caster-table entry, the reply.
bool SourceAdmission::startPushIn(const PushInMatch &match, const QString &name, const QByteArray &notAcceptable)
{
    // Admitted: the connection becomes the source of a new push-in stream.
    if (!match.altName.isEmpty())
        conn().mountPt().setAlias(match.altName);
    conn().mountPt().setAccountName(match.owner);
    conn().mountPt().setBaseNumber(match.baseNum.toInt());
    // The caster-table entry: the reservation's own, else the one the
    // server sent in its headers, else the defaults.
    QString entry = strHeaderEntry(m_pushRequest);
    if (match.reserved) {
        conn().mountPt().setHidden(match.hidden);
        const QString reserved = m_state.server->reservations() ? m_state.server->reservations()->getCasterEntry(name) : QString();
        if (isStrLine(reserved))
            entry = reserved;
    }
    if (!entry.isEmpty()) {
        conn().mountPt().setStrLine(entry, true);
        conn().mountPt().setStrLine(entry, false);
    }
    // Streams need a login unless anonymous users come in without an e-mail address.
    const bool loginRequired = m_state.accounts && (!m_state.accounts->isAnonymousAllowed() || m_state.accounts->isEmailRequiredForAnonymous());
    conn().mountPt().setStrAuthentication(loginRequired, true);
    const QString formerLabel = conn().mountPt().slotLabel();
    Console *console = m_state.console ? m_state.console : (m_state.server ? m_state.server->console() : nullptr);
    releaseOtherOwnersRovers(match);
    auto *source = new PushedInBoundData(this, m_state.server ? &m_state.server->pushInHost() : nullptr);
    m_pushInData = source;
    source->setOwnDsrcCopy(!m_ownDsrc.isEmpty());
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
    conn().setPushInSource(true);
    m_state.admittedPushIn = true;
    m_state.consoleOwner = source->getSlotLabel();
    m_state.consoleTag = source->getArrowName();
    conn().log(QStringLiteral("Initial caster entry: %1")
            .arg(source->mountPt()->strLine(true, false).section(QLatin1Char(';'), 0, 18).toHtmlEscaped()),
        6);
    if (ProcessStream *stream = processStreamOf(source))
        stream->counters().setDataOutages(m_dataOutageBase + 1);
    if (match.reserved)
        if (PushedInReservations *reservations = m_state.server ? m_state.server->reservations() : nullptr)
            reservations->applyToStream(source);
    if (match.reserved && m_state.server->reservations())
        m_state.server->reservations()->recordUse(name, true, match.hidden,
                                            QStringLiteral("%1 : %2").arg(conn().mountPt().ipAddress()).arg(conn().mountPt().port()));
    const QByteArray reply = m_state.useRev2Reply ? conn().replies().ntrip2OkReplyText() : QByteArrayLiteral("ICY 200 OK\r\n");
    if (m_state.useRev2Reply || !source->isReplySent())
        conn().writeToPeer(reply);
    source->setReplySent(true);
    source->setDataReceived(false);
    conn().touchLastSend();
    m_state.server->clients().reindexClient(&conn());
    conn().log(QStringLiteral("New <font color=blue><b>PUSH-In</b></font> Stream &nbsp;&nbsp; <b>%1</b> &nbsp; [<b>#%2</b> started "
                       "from <b>#%3</b>] connected, at %4 (Local)")
            .arg(source->mountPt()->displayName().toHtmlEscaped(), source->getSlotLabel().toHtmlEscaped(),
                 formerLabel.toHtmlEscaped(), localNowText(QStringLiteral("ddd hh:mm:ss AP"))),
        4);
    conn().log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;NTRIP Client [#%1] becomes an NTRIP Server PUSH-In stream <b>[#%2, %3]</b>")
            .arg(formerLabel.toHtmlEscaped(), source->getSlotLabel().toHtmlEscaped(),
                 source->mountPt()->displayName().toHtmlEscaped()),
        6);
    conn().log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;Is now awaiting first data from [<b>%1 : %2</b>] ")
            .arg(conn().mountPt().ipReportLink())
            .arg(conn().mountPt().port()),
        6);
    if (console)
        console->noteStreamUp(source->mountPt(), 0);
    return true;
}

void SourceAdmission::releaseOtherOwnersRovers(const PushInMatch &match)
{
    CasterTableManagement *table = conn().casterTable();
    if (!table || !m_state.server)
        return;
    const QString shown = conn().mountPt().displayName();
    const QString last = table->pushInOwner(shown);
    if (last.isEmpty() || last == NameChecks::ownerId(match.owner) || table->findMountPt(shown, false) || table->findMountPt(shown, true))
        return;
    // The rovers still on the name were given another owner's stream, now
    // gone: they are closed, not handed this one's data.
    MountPt gone;
    gone.setName(shown);
    m_state.server->clients().CloseAllClients(&gone, -1);
    conn().log(QStringLiteral("The rovers of <b>%1</b> were closed: its last stream was another owner's.").arg(shown.toHtmlEscaped()), 4);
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
        conn().log(QStringLiteral("PUSH-In <b>%1</b>: the chunked data is malformed (%2), connection closed.")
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
    conn().setPushInSource(false);
    // The stream's end drops the socket at once; the reply that admitted it
    // (the whole body may have come with the request) must reach the peer
    // first.
    if (QTcpSocket *s = conn().socket())
        s->flush();
    if (source) {
        QString text;
        source->disconnectStream(&text);
    }
    conn().setDisconnect(true, reason);
    conn().closeConnection();
}

void SourceAdmission::refusalHints(const PushInMatch &match, QString *report)
{
    PushedInReservations *reservations = m_state.server ? m_state.server->reservations() : nullptr;
    if (!reservations)
        return;
    const QString name = conn().mountPt().name();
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
        conn().log(line, 6);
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
    return &conn();
}

MountPt *SourceAdmission::connectionMountPt()
{
    return conn().CasterConnection::mountPt();
}

QAbstractSocket *SourceAdmission::connectionSocket()
{
    return conn().CasterConnection::socket();
}

void SourceAdmission::setDisconnect(bool on, const QString &reason)
{
    conn().setDisconnect(on, reason);
}

void SourceAdmission::setPushInSource(bool on)
{
    conn().setPushInSource(on);
}

bool SourceAdmission::isPushInSource() const
{
    return conn().isPushInSource();
}

bool SourceAdmission::isParsePushIn() const
{
    return conn().parsePushIn();
}

QString SourceAdmission::getAgent() const
{
    return static_cast<const aClient &>(conn()).getAgent(0);
}

bool SourceAdmission::isMarkedForDisconnect() const
{
    return conn().isMarkedForDisconnect();
}

void SourceAdmission::setBadConnection(bool on)
{
    conn().setBadConnection(on);
}

void SourceAdmission::setSourceRefused(bool on)
{
    conn().setRefused(on);
}

void SourceAdmission::sendPeerNote(const QString &text)
{
    conn().sendPeerErrorNote(text, true);
}
