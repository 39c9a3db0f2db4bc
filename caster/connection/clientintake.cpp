#include "caster/connection/clientintake.h"

#include "caster/connection/aclient.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/connectionalerts.h"
#include "caster/server/mapassets.h"
#include "caster/connection/ntriprequest.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/server/theserver.h"
#include "caster/connection/webcommandhandler.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/encoding.h"
#include "foundation/nmeatime.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "protection/ipguard.h"
#include "protection/iplist.h"

#include <QLocale>
#include <QPointer>
#include <QUrl>

namespace {

bool isTlsHello(const QByteArray &block)
{
    // A TLS handshake record: content type 22, major version 3, minor 0 to 4.
    return block.size() >= 3 && quint8(block.at(0)) == 0x16 && quint8(block.at(1)) == 0x03 && quint8(block.at(2)) <= 0x04;
}

// Bytes as a console line shows them: control and 8-bit bytes as escapes.
QString visibleBytes(const QByteArray &bytes)
{
    QString out;
    for (const char c : bytes) {
        const uchar u = uchar(c);
        if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (u >= 0x20 && u < 0x7f)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// What the peer has sent, as a buffer of its own size. Taking the socket's
// whole read block (read() of exactly its size hands the block over instead
// of copying) leaves no read block allocated per connection while it idles,
// and the block is cut to its size because the input buffer may keep it.
QByteArray takeArrived(QTcpSocket *from)
{
    QByteArray block;
    while (from->bytesAvailable() > 0) {
        const QByteArray part = from->read(from->bytesAvailable());
        if (part.isEmpty())
            break;
        block += part;
    }
    block.squeeze();
    return block;
}
} // namespace

inline aClient &ClientIntake::conn() const
{
    return *m_state.connection;
}

ClientIntake::ClientIntake(ConnectionState &state)
    : m_state(state)
{
}

ConnectionAlerts *ClientIntake::connectionAlerts() const
{
    return m_state.server ? m_state.server->connectionAlerts() : nullptr;
}

void ClientIntake::tellAlerts(const QString &report)
{
    ConnectionAlerts *alerts = connectionAlerts();
    if (alerts && alerts->isPushInReportOn())
        alerts->onBadClientConnection(conn().mountPt(), maskCredentials(report), -1);
}

QString ClientIntake::localTimeText(const QString &format) const
{
    return QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(), format);
}

void ClientIntake::sendPeerErrorNote(const QString &note, bool pushIn)
{
    if (note.isEmpty())
        return;
    const QString head =
        QStringLiteral("\r\n%1 An attempt to connect to the <b>%2</b> <font color=blue><b>VESK</b></font> NTRIP Server "
                       "operating at: %3:%4 (%5) has failed or has issues.<br>\r\n")
            .arg(QStringLiteral("VESK::ERROR"), m_state.server ? m_state.server->settings().operatorName() : QString(),
                 m_state.server ? m_state.server->casterAddress(0, 0) : QString())
            .arg(m_state.server ? m_state.server->casterPort(0, 0) : 0)
            .arg(pushIn ? QStringLiteral("Inbound PUSH-In data") : QStringLiteral("Inbound Remote-Relay data"));
    conn().writeToPeer(head.toLatin1());
    conn().writeToPeer(maskCredentials(note).toLatin1());
    conn().writeToPeer(QStringLiteral("<br>%1\r\n").arg(QStringLiteral("VESK::END")).toLatin1());
    conn().touchLastSend();
}

QString ClientIntake::maskedBuffer() const
{
    return maskCredentials(QString::fromLatin1(conn().inputBuffer())).toHtmlEscaped();
}

void ClientIntake::quickBan(const QString &reason)
{
    IpGuard *guard = m_state.guard;
    const MountPt &mp = conn().mountPt();
    if (guard && guard->isQuickBanOn())
        guard->quickBan(mp.ipAddress(), mp.displayName(), mp.userName(), reason, conn().isPushInSource());
}

void ClientIntake::readyRead(bool addLineEnd)
{
    // A TLS socket that hands a reply to the kernel (a write flushes it)
    // decrypts what arrived meanwhile and signals it at once, inside this
    // call: handled there, the same buffer would be answered twice (a 431
    // per record of an oversize header). Such arrivals wait for this call
    // to end and are handled in turn.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    QPointer<aClient> self(m_state.connection);
    takeReadyRead(addLineEnd);
    while (self && m_readAgain) {
        m_readAgain = false;
        takeReadyRead(false);
    }
    if (self)
        m_reading = false;
}

void ClientIntake::takeReadyRead(bool addLineEnd)
{
    // A streaming rover whose Qt socket was let go reads its own descriptor.
    QTcpSocket *s = conn().socket();
    if (!s && !conn().isSocketReleased())
        return;
    notePeer(s);
    const bool firstData = conn().bytesIn() == 0;
    if (firstData)
        countConnect();
    if (conn().isSandboxed()) {
        answerSandboxed(firstData);
        return;
    }
    if (m_state.role == ConnectionRole::Closed) {
        // The connection has had its one reply; what else comes is dropped.
        conn().addBytesIn(takeArrivals().size());
        return;
    }
    if (m_state.ipBanned) {
        // Banned when it came, over TLS: answered now that it can read.
        conn().addBytesIn(takeArrivals().size());
        conn().answerBannedPeer();
        return;
    }
    if (firstData && m_state.guard && m_state.guard->isBanned(conn().mountPt().ipAddress())) {
        refuseBanned();
        return;
    }

    QByteArray block = takeArrivals();
    if (m_state.role == ConnectionRole::Source) {
        // Pushed-in data belongs to the push-in stream, unchanged and in order.
        conn().addBytesIn(block.size());
        conn().source().feedPushIn(block);
        return;
    }
    if (m_state.pushInAttempt) {
        // No longer a source: what still arrives is dropped, not parsed.
        conn().addBytesIn(block.size());
        return;
    }
    if (!takeBlock(&block, addLineEnd, firstData))
        return;
    if (m_state.role == ConnectionRole::Rover)
        takeRoverBlock(block);
    else
        collectRequest();
}

QByteArray ClientIntake::takeArrivals()
{
    // After the hand-over of the writes the connection reads the descriptor.
    return conn().writerRover() ? conn().takeDirectArrivals() : takeArrived(conn().socket());
}

void ClientIntake::notePeer(QTcpSocket *s)
{
    if (m_state.verbose) {
        conn().log(QStringLiteral("In Client::readyRead()"), 6);
        conn().log(QStringLiteral("\n\nIn aClient::readyRead(%L1 bytes, %2 in frame buffer)")
                .arg(s ? s->bytesAvailable() : 0)
                .arg(conn().inputBuffer().size()),
            4);
    }
    if (s && conn().mountPt().ipAddress().isEmpty()) {
        conn().mountPt().setIpAddress(s->peerAddress().toString());
        conn().mountPt().setPort(s->peerPort());
    }
}

void ClientIntake::countConnect()
{
    // Counted before the request is read; a request that proves to carry a
    // web session (or to be a session page's asset) is taken back out.
    if (!m_state.guard)
        return;
    const QString ip = conn().mountPt().ipAddress();
    const bool overConnected = m_state.guard->countConnect(ip);
    m_state.countedPerMinute = true;
    if (overConnected && m_state.guard->isExemptIP(ip)) {
        // The list says why nothing happens; the address is not banned.
        m_state.guard->banIP(ip, QStringLiteral("Too many rapid re-connections"), conn().mountPt().displayName(),
                                conn().mountPt().userName(), conn().isPushInSource(), false);
    } else if (overConnected) {
        conn().log(QStringLiteral("<font color==red><b>OVER CONNECTED</b></font>, The IP <b>%1</b> has reached the <b>MAX "
                           "CONNECTONS ALLOWED PER MINUTE</b>, banned. ")
                .arg(ip),
            2);
        conn().setDisconnect(true, QStringLiteral("Quick Ban because too many connects"));
        m_state.guard->banIP(ip, QStringLiteral("Too many rapid re-connections"), conn().mountPt().displayName(),
                       conn().mountPt().userName(), conn().isPushInSource(), false);
    }
}

void ClientIntake::answerSandboxed(bool firstData)
{
    const QByteArray block = takeArrivals();
    if (firstData && refuseSandboxedRequest(block))
        return;
    if (!m_state.sandboxGreeting.isEmpty()) {
        conn().writeToPeer(m_state.sandboxGreeting);
        m_state.sandboxGreeting.clear();
    }
    conn().addBytesIn(block.size());
    conn().mountPt().setAlias(QStringLiteral("DUMMY_SANDBOX"));
    // Once the sandbox of its address is over the connection only waits to
    // be closed: what it still sends must not ban the address anew.
    if (conn().endSandboxIfOver())
        return;
    quickBan(QStringLiteral("Quick Ban because sandboxed"));
}

void ClientIntake::refuseBanned()
{
    conn().setPushInSource(false);
    conn().setBadConnection(true);
    conn().setDisconnect(true, QStringLiteral("sandbox removal"));
    conn().addBytesIn(takeArrivals().size());
    conn().writeToPeer(bannedAnswer());
    conn().closeExchange();
    conn().closeConnection();
}

QByteArray ClientIntake::bannedAnswer() const
{
    if (m_state.server && m_state.server->settings().sendHTMLonBans() && conn().casterTable())
        return conn().bannedPage(conn().mountPt().ipAddress());
    return ClientReplies::bannedReplyText();
}

bool ClientIntake::takeBlock(QByteArray *block, bool addLineEnd, bool firstData)
{
    if (addLineEnd)
        *block += "\r\n";
    if (block->isEmpty())
        return false;
    if (firstData && !conn().mountPt().isSecure() && isTlsHello(*block)) {
        dropTlsHello(*block);
        return false;
    }
    conn().addBytesIn(block->size());
    if (conn().showClientData() && conn().getConnectedMsecs() > 3000) {
        // What the peer sent, with its credentials masked in both forms; a
        // secret cut by the split or folded onto this block's first line is
        // masked as in the whole request.
        const QString masked = maskCredentialsAfter(QString::fromLatin1(conn().inputBuffer()), QString::fromLatin1(*block));
        conn().log(QStringLiteral("<b>%1</b> has sent in %2, consisting of: <font color=red><b>[[</b></font><pre>%3</pre><font "
                           "color=red><b>]]</b></font> or in Hex: <pre>%4</pre>")
                .arg(conn().mountPt().userOrLabel().toHtmlEscaped(), bytesText(quint64(block->size())), masked.toHtmlEscaped(),
                     hexDumpHtml(masked.toLatin1(), 32)),
            4);
    }
    conn().setInputBuffer(conn().inputBuffer() + *block);
    return true;
}

void ClientIntake::dropTlsHello(const QByteArray &block)
{
    const QString ip = conn().mountPt().ipAddress();
    const QString hint = m_state.server ? m_state.server->listeners().secureCasterHint() : QString();
    conn().log(QStringLiteral("Unwanted/unsupported SSL/TLS header [frm: %1] was dropped, %2 bytes...%3")
            .arg(ip)
            .arg(block.size())
            .arg(hint),
        2);
    if (m_state.verbose)
        conn().log(QStringLiteral("DEBUG First %1 bytes were:<br><pre>%2</pre>").arg(block.size()).arg(hexDumpHtml(block, 16)), 4);
    conn().addBytesIn(block.size());
    m_state.tlsHelloDropped = true;
    if (conn().mountPt().name().isEmpty())
        conn().mountPt().setName(QStringLiteral("UnsupportedTLS-SSLreq(%1)").arg(ip));
    else
        conn().mountPt().setName(conn().mountPt().name() + QStringLiteral("-UnsupportedTLS-SSLreq"));
    conn().setPushInSource(false);
    conn().setBadConnection(true);
    conn().setDisconnect(true, QStringLiteral("UnsupportedTLS-SSLrequest"));
    conn().closeExchange();
    conn().closeConnection();
}

void ClientIntake::takeRoverBlock(const QByteArray &block)
{
    // A connection that receives a stream keeps that role: a further
    // request on it (another GET, or SOURCE or POST to turn a rover into
    // a source) is refused and the connection closed.
    if (NtripRequest::startsWithRequest(conn().inputBuffer()))
        refuseSecondRequest();
    else
        conn().laterData().handle(block);
}

void ClientIntake::collectRequest()
{
    if (refusesNmeaOnlyPeer())
        return;
    const bool undecided = m_state.role == ConnectionRole::Undecided && !m_state.requestAccepted;
    if (undecided)
        dropLeadingEmptyLines();
    const QByteArray buffer = conn().inputBuffer();
    const int eol = buffer.indexOf("\r\n");
    if (eol >= 0)
        conn().setFirstLine(QString::fromLatin1(buffer.left(eol)));

    // The bound holds for every header block, also one that came whole in a
    // single read; what follows a complete block (a POST body, pushed data)
    // does not count.
    if (NtripRequest::isOversize(buffer)) {
        refuseOversizeHeader();
        return;
    }
    if (undecided) {
        const QString why = NtripRequest::malformation(buffer);
        if (!why.isEmpty()) {
            refuseMalformedRequest(why);
            return;
        }
    }
    if (eol < 0)
        return;
    const NtripRequest request = NtripRequest::parse(buffer);
    if (refusesEarlyRequest(request))
        return;

    // A request is taken once its header block is complete, however it was
    // split; a device line once its line end has come.
    if (request.verb() != NtripRequest::Verb::DeviceLine && !request.isComplete())
        return;

    const QString name = request.mountName();
    if (!name.isEmpty() && m_state.guard && m_state.guard->isBlockedMountPt(name)) {
        refuseBlockedName(name);
        return;
    }

    conn().setRequest(request);
    dispatchRequest();
    // Once accepted onto a stream the role stays, whatever later data clears.
    if (m_state.requestAccepted && m_state.role == ConnectionRole::Undecided)
        m_state.role = ConnectionRole::Rover;
}

bool ClientIntake::refusesNmeaOnlyPeer()
{
    // A peer whose very first bytes are NMEA sentences or "$JROX," lines does
    // not speak NTRIP (the buffer still holds every byte it ever sent).
    if (m_state.requestAccepted || conn().bytesIn() != conn().inputBuffer().size())
        return false;
    const QByteArray b = conn().inputBuffer();
    if (b.startsWith("$GPGGA") || b.startsWith("$GNGGA")) {
        refuseNonNtrip(QStringLiteral("JUST_SENT_NMEA"),
                       QStringLiteral("A connection sending <font color=red><b>just NMEA</b></font>, not sending NTRIP "
                                      "(from %1:%2), was rejected, %3 (local)."),
                       QStringLiteral("Quick Ban because too much NMEA $GGA"), true);
        return true;
    }
    if (b.startsWith("$JROX,")) {
        refuseNonNtrip(QStringLiteral("JUST_SENT_$JROX"),
                       QStringLiteral("A connection sending <font color=red><b>just $JROX</b></font>, not sending "
                                      "NTRIP (from %1:%2), was rejected, %3 (local)."),
                       QStringLiteral("Quick Ban because sending $JROX"), false);
        return true;
    }
    return false;
}

void ClientIntake::dropLeadingEmptyLines()
{
    // Some clients end a previous exchange with one more line end before
    // their request; it is no request of its own.
    const QByteArray b = conn().inputBuffer();
    int from = 0;
    while (b.mid(from, 2) == "\r\n")
        from += 2;
    if (from > 0)
        conn().setInputBuffer(b.mid(from));
}

void ClientIntake::refuseMalformedRequest(const QString &why)
{
    // Masked while its line ends are still line ends: shown as text they
    // would no longer tell where a header's value ends.
    conn().log(QStringLiteral("Client dropped, sent a malformed request (%1): <br>&nbsp;&nbsp;%2")
                   .arg(why, visibleBytes(maskCredentials(QString::fromLatin1(conn().inputBuffer())).toLatin1().left(80)).toHtmlEscaped()),
               4);
    conn().writeToPeer(ClientReplies::malformedRequestReplyText());
    conn().setBadConnection(true);
    conn().setDisconnect(true, QStringLiteral("malformed request"));
    conn().setInputBuffer(QByteArray());
    conn().closeExchange();
    conn().closeConnection();
}

void ClientIntake::refuseOversizeHeader()
{
    conn().log(QStringLiteral("Request header from [%1] is larger than %L2 bytes, <b>dropped</b>.")
                     .arg(conn().mountPt().ipAddress())
                     .arg(NtripRequest::kMaxHeaderBytes),
                 2);
    // The peer is told why before the close.
    conn().writeToPeer(ClientReplies::headerTooLargeReplyText());
    conn().setBadConnection(true);
    conn().setDisconnect(true, QStringLiteral("request header too large"));
    conn().setInputBuffer(QByteArray());
    conn().closeExchange();
    conn().closeConnection();
}

bool ClientIntake::refusesEarlyRequest(const NtripRequest &request)
{
    if (request.verb() == NtripRequest::Verb::Get && m_state.server && m_state.server->listeners().inStartupPhase(conn().listenerIndex())) {
        conn().log(QStringLiteral("Client connections are <b>delayed</b> while starting, %1").arg(maskCredentials(conn().firstLine()).toHtmlEscaped()), 4);
        conn().writeToPeer(ClientReplies::startupReplyText());
        m_state.refused = false;
        conn().markStartupRefused();
        conn().setDisconnect(true, QStringLiteral("Caster Just Started"));
        conn().setInputBuffer(QByteArray());
        conn().closeExchange();
        // Closed at once: the sweep does not run in the caster's first
        // seconds, and rovers retrying through the minute would each hold a
        // descriptor meanwhile.
        conn().closeConnection();
        return true;
    }

    if (request.verb() == NtripRequest::Verb::Get && !conn().isPushInSource() && serveMapAsset(request))
        return true;

    if (!conn().isPushInSource() && !m_state.pushInAttempt && request.requestLine().count(QLatin1Char('/')) > 2
        && !request.requestLine().contains(QLatin1String("VESK::"))) {
        conn().setBadConnection(true);
        conn().setDisconnect(true, QStringLiteral("Ill-formed GET request"));
        conn().writeToPeer(ClientReplies::illFormedGetReplyText());
        conn().closeConnection();
        conn().setInputBuffer(QByteArray());
        conn().setDisconnect(true, QStringLiteral("sent an ill-formed GET"));
        conn().log(QStringLiteral("Client dropped, sent an ill-formed GET with too many '/' present, <br>&nbsp;&nbsp;%1")
                .arg(maskCredentials(conn().firstLine()).toHtmlEscaped()),
            4);
        conn().closeExchange();
        return true;
    }
    return false;
}

bool ClientIntake::refuseSandboxedRequest(const QByteArray &block)
{
    // A base station must learn that its stream is not taken; a sandbox
    // greeting would have it push into nothing. A browser (a web login
    // included) is told which rule keeps the address out and until when.
    // Any other client is held and fed like a rover, whatever its agent
    // says: refused, it would reconnect at once and count toward a ban.
    const bool source = block.startsWith("SOURCE ");
    // Only a whole header block tells a browser: a rover's request that
    // came in parts gets the greeting.
    const bool browser =
        block.contains("\r\n\r\n") && IPlist::isBrowserAgent(NtripRequest::parse(block).agentHeaderValue());
    if (!source && !block.startsWith("POST ") && !browser)
        return false;
    conn().addBytesIn(block.size());
    m_state.sandboxGreeting.clear();
    conn().setBadConnection(true);
    conn().writeToPeer(source ? QByteArrayLiteral("ICY 403 Forbidden\r\n\r\n") : bannedAnswer());
    conn().setDisconnect(true, QStringLiteral("sandbox"));
    conn().closeExchange();
    conn().closeConnection();
    return true;
}

bool ClientIntake::serveMapAsset(const NtripRequest &request)
{
    const QStringList words = request.words();
    if (words.size() < 2 || !words.at(1).startsWith(QLatin1Char('/')))
        return false;
    const QByteArray reply = MapAssets::reply(words.at(1));
    if (reply.isEmpty())
        return false;
    if (!request.isComplete())
        return true; // the rest of the header block is still on its way
    m_state.role = ConnectionRole::Web;
    conn().setBadConnection(false);
    conn().markAssetServed();
    conn().addBytesOut(conn().writeToPeer(reply));
    m_state.refused = false;
    conn().setInputBuffer(QByteArray());
    conn().setDisconnect(true, QStringLiteral("map file sent"));
    conn().closeConnection();
    conn().closeExchange();
    return true;
}

void ClientIntake::refuseSecondRequest()
{
    conn().log(QStringLiteral("Client [#%1] sent a further request [%2] on a connection that already receives the stream "
                       "<b>%3</b>; the request is refused and the connection closed.")
            .arg(conn().mountPt().slotLabel(), maskCredentials(QString::fromLatin1(conn().inputBuffer().left(conn().inputBuffer().indexOf('\n'))))
                                           .trimmed()
                                           .toHtmlEscaped(),
                 conn().mountPt().displayName().toHtmlEscaped()),
        4);
    conn().setInputBuffer(QByteArray());
    conn().setBadConnection(true);
    conn().setDisconnect(true, QStringLiteral("second request on a stream connection"));
    conn().closeExchange();
    conn().closeConnection();
    conn().releaseAccount();
}

void ClientIntake::translateDeviceLine()
{
    const QByteArray buffer = conn().inputBuffer();
    conn().log(QStringLiteral("Now Translating an inbound VESK# line to NTRIP: <br>&nbsp;&nbsp;&nbsp;[ <font "
                       "color=orange><b>%1</b></font> ] ")
            .arg(maskedBuffer()),
        4);
    const QString text = QString::fromLatin1(buffer);
    const int i = 5;
    const int j = text.indexOf(QLatin1String("^Basic^"), i);
    QString mount, credentials;
    if (j < 0) {
        mount = text.mid(i).trimmed();
    } else {
        mount = text.mid(i, j - i).trimmed();
        credentials = text.mid(j + 7).trimmed();
    }
    if (credentials.contains(QLatin1Char(' '))) {
        credentials = credentials.left(credentials.indexOf(QLatin1Char(' '))).trimmed();
    } else if (buffer.size() > 20 && credentials.contains(QLatin1Char('$'))) {
        const int at = credentials.indexOf(QLatin1Char('$'));
        credentials = credentials.left(at).trimmed();
        conn().log(QStringLiteral("The VESK# line holds an NMEA sentence at index %1; credentials kept: %2 characters.")
                .arg(at)
                .arg(credentials.size()),
            4);
    }
    // Only the first line names the mount point.
    mount = mount.section(QLatin1Char('\r'), 0, 0).section(QLatin1Char('\n'), 0, 0).trimmed();
    QString request;
    if (credentials.isEmpty()) {
        request = QStringLiteral("GET /%1 HTTP/1.0\r\nUser-Agent: NTRIP VESKtranslatorR1\r\n\r\n").arg(mount);
    } else {
        const int l = conn().listenerIndex();
        request = QStringLiteral("GET /%1 HTTP/1.0\r\nHost: %2:%3\r\nNtrip-Version: Ntrip/1.0\r\nUser-Agent: NTRIP "
                                 "VESKtranslatorR1\r\nAuthorization: Basic %4\r\nConnection: close\r\n\r\n")
                      .arg(mount, m_state.server ? m_state.server->casterAddress(l, 0) : QString(),
                           QString::number(m_state.server ? m_state.server->casterPort(l, 0) : 0), credentials);
    }
    conn().setInputBuffer(request.toLatin1());
    conn().setFirstLine(request.section(QLatin1String("\r\n"), 0, 0));
}

void ClientIntake::normaliseGetLine()
{
    QByteArray b = conn().inputBuffer();
    if (b.startsWith("GET HTTP/1.0"))
        b.replace("GET HTTP/1.0", "GET / HTTP/1.0");
    else if (b.startsWith("GET HTTP/1.1"))
        b.replace("GET HTTP/1.1", "GET / HTTP/1.1");
    else if (b.startsWith("GET HTTP/1."))
        b.replace("GET HTTP/1.", "GET / HTTP/1.");
    else if (b.startsWith("GET //"))
        b.replace("GET //", "GET /");
    conn().setInputBuffer(b);
    const int eol = b.indexOf("\r\n");
    if (eol >= 0)
        conn().setFirstLine(QString::fromLatin1(b.left(eol)));
    if (b.startsWith("GET / "))
        m_state.tableRequestLine = true;
}

void ClientIntake::dispatchRequest()
{
    if (conn().request().verb() == NtripRequest::Verb::DeviceLine && conn().inputBuffer().size() < NtripRequest::kMaxDeviceLineBytes)
        translateDeviceLine();
    normaliseGetLine();
    // A translated device line or a mended request line is a new text.
    if (conn().inputBuffer() != conn().request().text())
        conn().setRequest(NtripRequest::parse(conn().inputBuffer()));
    const NtripRequest::Verb verb = conn().request().verb();
    if (verb == NtripRequest::Verb::Get || verb == NtripRequest::Verb::Source || verb == NtripRequest::Verb::Post)
        parseAgent(conn().request().text(), &m_state.ntripAgent, false);
    if (refusesNonNtripDevice())
        return;
    // The header block is complete here, however short it is.
    switch (verb) {
    case NtripRequest::Verb::Get:
        if (conn().request().mentionsHttp()) {
            conn().roverAdmission().handleGetRequest();
            // An accepted rover needs its parsed request no more; at
            // thousands of rovers its pieces add up.
            if (m_state.requestAccepted && !conn().isWebCommand())
                conn().dropRequest();
        } else
            dropUnknownLines();
        break;
    case NtripRequest::Verb::Source:
        conn().source().handleSourceVerb();
        break;
    case NtripRequest::Verb::Post:
        conn().source().handlePostVerb();
        break;
    case NtripRequest::Verb::Head:
        handleHeadVerb();
        break;
    case NtripRequest::Verb::Other:
        handleOtherVerb(conn().request().verbText());
        break;
    default:
        dropUnknownLines();
        break;
    }
}

void ClientIntake::dropUnknownLines()
{
    // Bytes that are no request: complete lines are consumed; a partial line
    // waits, bounded like a request header.
    QByteArray b = conn().inputBuffer();
    const int end = b.lastIndexOf('\n');
    if (end >= 0)
        b.remove(0, end + 1);
    if (b.size() > NtripRequest::kMaxHeaderBytes)
        b.clear();
    conn().setInputBuffer(b);
}

// ---- Refusals on the first bytes ----------------------------------------------------

void ClientIntake::refuseBlockedName(const QString &name)
{
    m_state.requestText = aClient::trimmedRequest(conn().inputBuffer());
    conn().mountPt().setName(conn().mountPt().name() + QStringLiteral("-AutoBanned"));
    conn().setPushInSource(false);
    conn().setBadConnection(true);
    conn().setDisconnect(true, QStringLiteral("autonamned name"));
    if (m_state.guard)
        m_state.guard->addConnect(&conn().mountPt(), QStringLiteral("Blocked mountPt %1").arg(name), conn().isPushInSource(), true);
    conn().writeToPeer(ClientReplies::bannedReplyText());
    if (m_state.server && m_state.server->settings().sendHTMLonBans()) {
        const QString alert = QStringLiteral("Your mountPt [%1] has been banned for connection abuse (%2 has been made a "
                                             "forbidden mountPt name). <br>Stop connecting. Correct your log-in details "
                                             "(change the name), and try again. <br>Continued abuse can result in a "
                                             "permanent IP ban. ")
                                  .arg(name.toHtmlEscaped(), name.toHtmlEscaped());
        if (m_state.server->isPeerCasterAgent(conn().getAgent(0)))
            sendPeerErrorNote(alert, true);
        ConnectionAlerts *alerts = connectionAlerts();
        if (alerts && alerts->isPushInReportOn()) {
            conn().mountPt().setName(name);
            alerts->onBadClientConnection(conn().mountPt(), alert, -1);
        }
    }
    conn().closeConnection();
    conn().setInputBuffer(QByteArray());
    conn().closeExchange();
    conn().log(QStringLiteral("Auto-name-ban, the mountPt <font color=red><b>%1</b></font> a PUSH_In connection (from %2:%3), was "
                       "rejected, %4 (local).")
            .arg(name.toHtmlEscaped(), conn().mountPt().ipReportLink(), QString::number(conn().mountPt().port()),
                 localTimeText(QStringLiteral("ddd hh:mm:ss AP"))),
        4);
    quickBan(QStringLiteral("Quick Ban because Auto-Name ban"));
}

void ClientIntake::refuseNonNtrip(const QString &label, const QString &logText, const QString &banReason, bool nmea)
{
    conn().mountPt().setName(conn().mountPt().name() + QLatin1Char('-') + label);
    conn().setPushInSource(false);
    conn().setBadConnection(true);
    conn().setDisconnect(true, label);
    if (m_state.guard)
        m_state.guard->addConnect(&conn().mountPt(), QStringLiteral("Blocked mountPt %1").arg(label), conn().isPushInSource(), true);
    QByteArray reply;
    if (nmea) {
        reply = ClientReplies::nmeaReplyText();
    } else {
        // The header block stays a valid reply; only the body's line ends
        // are made visible to a device that shows what it receives.
        reply = conn().replies().nonsenseReplyText();
        const int end = reply.indexOf("\r\n\r\n") + 4;
        QByteArray body = reply.mid(end);
        body.replace('\r', "<br>");
        reply = reply.left(end) + body;
    }
    conn().writeToPeer(reply);
    conn().closeConnection();
    conn().setInputBuffer(QByteArray());
    conn().closeExchange();
    conn().log(logText.arg(conn().mountPt().ipReportLink(), QString::number(conn().mountPt().port()),
                           localTimeText(QStringLiteral("ddd hh:mm:ss AP"))),
        4);
    if (!banReason.isEmpty())
        quickBan(banReason);
}

bool ClientIntake::refusesNonNtripDevice()
{
    if (!m_state.server || !m_state.server->settings().dropNonNTRIP())
        return false;
    const QByteArray b = conn().inputBuffer();
    if (m_state.ntripAgent || b.startsWith("$G") || b.startsWith("SOURCE") || b.contains("VESK::")
        || (m_state.server->webSettings().allowBrowserCasterTblRequests() && b.startsWith("GET / ")))
        return false;
    refuseNonNtrip(QStringLiteral("Not_a_valid_NTRIP_device"),
                   QStringLiteral("A connection from a <font color=red><b>non-approved NTRIP device</b></font>, (from "
                                  "%1:%2), was rejected, %3 (local)."),
                   QString(), false);
    return true;
}

// ---- HEAD and the other verbs ------------------------------------------------------------

void ClientIntake::handleHeadVerb()
{
    if (m_state.showClientConnections) {
        const QString text = QStringLiteral("Client [#%1] is an html device making a HEAD request, %2 (local), from %3:%4 "
                                            "<pre>%5</pre>Sent Caster Table header back and connection closed.")
                                 .arg(conn().mountPt().slotLabel(), localTimeText(QStringLiteral("ddd hh:mm:ss.zzz AP")),
                                      conn().mountPt().ipReportLink())
                                 .arg(conn().mountPt().port())
                                 .arg(maskedBuffer());
        conn().log(text, 4);
        m_state.reportText += QStringLiteral("<br>") + text;
    }
    m_state.tableRequestLine = false;
    m_state.refused = false;
    conn().setBadConnection(false);
    conn().mountPt().setName(QStringLiteral("htmlHEAD"));
    conn().mountPt().setAlias(QStringLiteral("htmlHEAD"));
    m_state.requestText = aClient::trimmedRequest(conn().inputBuffer());
    CasterTableManagement *table = conn().casterTable();
    if (table)
        conn().writeToPeer(table->headReplyText(qBound(0, conn().listenerIndex(), TheServer::kListenerCount - 1)));
    conn().closeConnection();
    conn().setInputBuffer(QByteArray());
    conn().setDisconnect(true, QStringLiteral("HEAD request"));
    conn().closeExchange();
    if (m_state.console)
        m_state.console->noteClientUp(&conn().mountPt(), false, conn().isSandboxed());
}

void ClientIntake::handleOtherVerb(const QString &verb)
{
    const QByteArray buffer = conn().inputBuffer();
    m_state.requestText = aClient::trimmedRequest(buffer);
    if (m_state.showClientConnections) {
        conn().log(QStringLiteral("An New Connection sent: ====================== (%L1 chars)<pre>%2</pre><p>&nbsp;&nbsp;=<b>END</b>=")
                .arg(buffer.size())
                .arg(maskedBuffer()),
            6);
        conn().log(QStringLiteral("Client [#%1] appears to asking for html <b>%2</b> operation, connecting from %3:%4% (this verb "
                           "is not supported in NTRIP, returning table)")
                .arg(conn().mountPt().slotLabel(), verb, conn().mountPt().ipReportLink())
                .arg(conn().mountPt().port()),
            4);
    }
    m_state.tableRequestLine = false;
    m_state.refused = true;
    conn().setBadConnection(true);
    conn().mountPt().setName(conn().mountPt().name() + QStringLiteral("-UNKNOWN_MT_PNT"));
    conn().mountPt().setAlias(QStringLiteral("htmlBadVerb"));
    CasterTableManagement *table = conn().casterTable();
    if (table)
        conn().writeToPeer(table->rev1TableText(qBound(0, conn().listenerIndex(), TheServer::kListenerCount - 1)));
    conn().touchLastSend();
    conn().closeConnection();
    conn().setInputBuffer(QByteArray());
    conn().setDisconnect(true, QStringLiteral("bad VERB used"));
    conn().closeExchange();
}


// The agent headers and the Basic credential token, read as NtripRequest
// reads them.

QString ClientIntake::parseAgent(const QByteArray &request, bool *ntripAgent, bool strip)
{
    return NtripRequest::agentOf(request, ntripAgent, strip, &m_state.userAgentSeen);
}

QString ClientIntake::parseVeskAgent(const QByteArray &request)
{
    return NtripRequest::veskAgentOf(request);
}

bool ClientIntake::basicAuthToken(const QByteArray *request, QByteArray *token)
{
    return request && NtripRequest::basicAuthToken(*request, token);
}

bool ClientIntake::isOtherHttpVerb(const QByteArray *request, QString *verbOut)
{
    if (!request || !verbOut)
        return false;
    const QString verb = NtripRequest::otherHttpVerb(*request);
    verbOut->append(verb);
    return !verb.isEmpty();
}
