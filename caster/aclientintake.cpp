// Reading an inbound connection: the checks only the first bytes can
// trigger, the collection of the request until its header block is
// complete, the translation of "VESK#" device lines, and the dispatch.
#include "caster/aclient.h"

#include "caster/castertablemanagement.h"
#include "caster/theserver.h"
#include "foundation/clock.h"
#include "foundation/credentialmask.h"
#include "foundation/encoding.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "protection/ipguard.h"

namespace {

// At least three bytes are needed, so a shorter first read counts as plain text. Bytes 16 03 01
// match; "GET" (47 45 54) does not.
bool isTlsHello(const QByteArray &block)
{
    // A TLS handshake record: content type 22, major version 3, minor 0 to 4.
    return block.size() >= 3 && quint8(block.at(0)) == 0x16 && quint8(block.at(1)) == 0x03 && quint8(block.at(2)) <= 0x04;
}

} // namespace

// Masking runs on the raw text and escaping comes last, so the result can go straight into an HTML
// log line.
QString aClient::maskedBuffer() const
{
    return maskCredentials(QString::fromLatin1(inputBuffer())).toHtmlEscaped();
}

// Does nothing without a guard or with quick bans switched off, and it does not close the
// connection; callers do that themselves. Address, names and source flag are taken as they stand
// at the moment of the call.
void aClient::quickBan(const QString &reason)
{
    if (m_guard && m_guard->isQuickBanOn())
        m_guard->quickBan(mountPt().ipAddress(), mountPt().displayName(), mountPt().userName(), reason, isPushInSource());
}

// Works as a chain of gates: connection count, sandbox, closed role, ban, push-in data and TLS
// come before any text is parsed, and a gate that takes the data returns. What remains is
// collected in the input buffer over as many reads as it needs, then handed to dispatchRequest().
void aClient::readyRead(bool addLineEnd)
{
    QSslSocket *s = socket();
    if (!s)
        return;
    if (m_verbose) {
        log(QStringLiteral("In Client::readyRead()"), 6);
        log(QStringLiteral("\n\nIn aClient::readyRead(%L1 bytes, %2 in frame buffer)")
                .arg(s->bytesAvailable())
                .arg(inputBuffer().size()),
            4);
    }
    // Filled in once, while still empty, and ahead of the guard calls below, which need the
    // address.
    if (mountPt().ipAddress().isEmpty()) {
        mountPt().setIpAddress(s->peerAddress().toString());
        mountPt().setPort(s->peerPort());
    }
    // Must be sampled before any addBytesIn() call in this pass, because a count of zero is what
    // marks the first data.
    const bool firstData = bytesIn() == 0;
    const QString ip = mountPt().ipAddress();

    // The test on firstData comes first, so later reads of a running connection do not reach
    // countConnect(). There is no return here: control goes on to the sandbox and ban checks,
    // which run after banIP().
    if (firstData && m_guard && m_guard->countConnect(mountPt().ipv4Number())) {
        log(QStringLiteral("<font color==red><b>OVER CONNECTED</b></font>, The IP <b>%1</b> has reached the <b>MAX "
                           "CONNECTONS ALLOWED PER MINUTE</b>, banned. ")
                .arg(ip),
            2);
        setDisconnect(true, QStringLiteral("Quick Ban because too many connects"));
        m_guard->banIP(ip, QStringLiteral("Too many rapid re-connections"), mountPt().displayName(),
                       mountPt().userName(), isPushInSource(), false);
    }

    // Sandboxed data is drained and counted but gets no reply and never reaches the parser.
    if (isSandboxed()) {
        addBytesIn(s->readAll().size());
        mountPt().setAlias(QStringLiteral("DUMMY_SANDBOX"));
        quickBan(QStringLiteral("Quick Ban because sandboxed"));
        return;
    }
    if (m_role == Role::Closed) {
        // The connection has had its one reply; what else comes is dropped.
        addBytesIn(s->readAll().size());
        return;
    }
    if (firstData && m_guard && m_guard->isBanned(ip)) {
        setPushInSource(false);
        setBadConnection(true);
        setDisconnect(true, QStringLiteral("sandbox removal"));
        addBytesIn(s->readAll().size());
        // The HTML page needs a server, its setting and a caster table; if one of them is missing,
        // the short text reply is sent.
        if (m_server && m_server->settings().sendHTMLonBans() && casterTable())
            writeToPeer(casterTable()->bannedIpPage(ip, m_guard->getFirstTripCount(ip)));
        else
            writeToPeer(bannedReplyText());
        closeExchange();
        closeConnection();
        return;
    }

    // This empties the socket, so each path below that uses or drops the block has to add its size
    // to the byte count itself.
    QByteArray block = s->readAll();
    if (isPushInSource()) {
        // Pushed-in data belongs to the push-in stream, unchanged and in order.
        addBytesIn(block.size());
        m_source.feedPushIn(block);
        return;
    }
    if (m_pushInAttempt) {
        // No longer a source: what still arrives is dropped, not parsed.
        addBytesIn(block.size());
        return;
    }
    // Added only after the push-in branches, so stream data is never altered, and before the empty
    // test, so an empty read with addLineEnd still yields a two-byte block that is parsed.
    if (addLineEnd)
        block += "\r\n";
    if (block.isEmpty())
        return;

    if (firstData && !mountPt().isSecure() && isTlsHello(block)) {
        QString hint;
        if (m_server) {
            // Only ports that are both secure and currently listening are named. With none the
            // hint stays empty and the log line simply ends after the byte count.
            for (int i = 0; i < TheServer::kListenerCount; ++i) {
                if (m_server->listeners().isCasterSecure(i) && m_server->isCasterListening(i))
                    hint += QStringLiteral(" TLS is served on port %1.").arg(m_server->listeners().listeningPort(i));
            }
        }
        log(QStringLiteral("Unwanted/unsupported SSL/TLS header [frm: %1] was dropped, %2 bytes...%3")
                .arg(ip)
                .arg(block.size())
                .arg(hint),
            2);
        if (m_verbose)
            log(QStringLiteral("DEBUG First %1 bytes were:<br><pre>%2</pre>").arg(block.size()).arg(hexDumpHtml(block, 16)), 4);
        addBytesIn(block.size());
        m_tlsHelloDropped = true;
        if (mountPt().name().isEmpty())
            mountPt().setName(QStringLiteral("UnsupportedTLS-SSLreq(%1)").arg(ip));
        else
            mountPt().setName(mountPt().name() + QStringLiteral("-UnsupportedTLS-SSLreq"));
        setPushInSource(false);
        setBadConnection(true);
        setDisconnect(true, QStringLiteral("UnsupportedTLS-SSLrequest"));
        closeExchange();
        closeConnection();
        return;
    }

    // The count and the buffer must grow by the same amount, including an added line end, because
    // the NMEA test below compares the two totals.
    addBytesIn(block.size());
    if (showClientData() && getConnectedMsecs() > 3000) {
        // What the peer sent, with its credentials masked in both forms.
        const QString masked = maskCredentials(QString::fromLatin1(block));
        log(QStringLiteral("<b>%1</b> has sent in %2, consisting of: <font color=red><b>[[</b></font><pre>%3</pre><font "
                           "color=red><b>]]</b></font> or in Hex: <pre>%4</pre>")
                .arg(mountPt().userOrLabel().toHtmlEscaped(), bytesText(quint64(block.size())), masked.toHtmlEscaped(),
                     hexDumpHtml(masked.toLatin1(), 32)),
            4);
    }
    // A request may be split over several reads, so the tests below look at everything collected
    // so far rather than at the new block.
    setInputBuffer(inputBuffer() + block);
    if (m_role == Role::Rover) {
        // A connection that receives a stream keeps that role: a further
        // request on it (another GET, or SOURCE or POST to turn a rover into
        // a source) is refused and the connection closed.
        if (NtripRequest::startsWithRequest(inputBuffer()))
            refuseSecondRequest();
        else
            handleLaterData(block);
        return;
    }
    // A peer whose very first bytes are NMEA sentences or "$JROX," lines does
    // not speak NTRIP (the buffer still holds every byte it ever sent).
    if (!m_requestAccepted && bytesIn() == inputBuffer().size()) {
        // A start too short to decide, such as "$GPG", matches neither test and stays in the
        // buffer; the next read tries again with the longer text.
        const QByteArray b = inputBuffer();
        if (b.startsWith("$GPGGA") || b.startsWith("$GNGGA")) {
            refuseNonNtrip(QStringLiteral("JUST_SENT_NMEA"),
                           QStringLiteral("A connection sending <font color=red><b>just NMEA</b></font>, not sending NTRIP "
                                          "(from %1:%2), was rejected, %3 (local)."),
                           QStringLiteral("Quick Ban because too much NMEA $GGA"), true);
            return;
        }
        if (b.startsWith("$JROX,")) {
            refuseNonNtrip(QStringLiteral("JUST_SENT_$JROX"),
                           QStringLiteral("A connection sending <font color=red><b>just $JROX</b></font>, not sending "
                                          "NTRIP (from %1:%2), was rejected, %3 (local)."),
                           QStringLiteral("Quick Ban because sending $JROX"), false);
            return;
        }
    }
    // The first line is stored as soon as its line end is in, since the refusals below quote it in
    // their log lines.
    const QByteArray buffer = inputBuffer();
    const int eol = buffer.indexOf("\r\n");
    if (eol >= 0)
        setFirstLine(QString::fromLatin1(buffer.left(eol)));

    // The bound holds for every header block, also one that came whole in a
    // single read; what follows a complete block (a POST body, pushed data)
    // does not count.
    if (NtripRequest::isOversize(buffer)) {
        log(QStringLiteral("Request header from [%1] is larger than %L2 bytes, <b>dropped</b>.").arg(ip).arg(kMaxHeaderBytes), 2);
        setBadConnection(true);
        setDisconnect(true, QStringLiteral("request header too large"));
        setInputBuffer(QByteArray());
        closeExchange();
        closeConnection();
        return;
    }
    // The bytes stay buffered for the next read. The size check stands before this return so that
    // a line which never ends is bounded too.
    if (eol < 0)
        return;
    // Parsed afresh from the whole buffer on each read, so no parser state has to survive between
    // reads.
    const NtripRequest request = NtripRequest::parse(buffer);

    // Answered once the request line is in, without waiting for the remaining headers. Other verbs
    // are not held back here.
    if (request.verb() == NtripRequest::Verb::Get && m_server && m_server->listeners().inStartupPhase(listenerIndex())) {
        log(QStringLiteral("Client connections are <b>delayed</b> while starting, %1").arg(maskCredentials(firstLine()).toHtmlEscaped()), 4);
        writeToPeer(startupReplyText());
        m_refused = false;
        setDisconnect(true, QStringLiteral("Caster Just Started"));
        closeExchange();
        return;
    }

    // "GET /BASE1 HTTP/1.0" has two slashes, one in the path and one in the version, and passes;
    // "GET /a/b HTTP/1.0" has three and is refused. The verb is not looked at, so the limit also
    // holds for SOURCE and POST lines.
    if (!isPushInSource() && !m_pushInAttempt && request.requestLine().count(QLatin1Char('/')) > 2
        && !request.requestLine().contains(QLatin1String("VESK::"))) {
        setBadConnection(true);
        setDisconnect(true, QStringLiteral("Ill-formed GET request"));
        writeToPeer(illFormedGetReplyText());
        closeConnection();
        // The log call below reads the separately stored first line, so the buffer can be emptied
        // before it.
        setInputBuffer(QByteArray());
        setDisconnect(true, QStringLiteral("sent an ill-formed GET"));
        log(QStringLiteral("Client dropped, sent an ill-formed GET with too many '/' present, <br>&nbsp;&nbsp;%1")
                .arg(maskCredentials(firstLine()).toHtmlEscaped()),
            4);
        closeExchange();
        return;
    }

    // A request is taken once its header block is complete, however it was
    // split; a device line once its line end has come.
    if (request.verb() != NtripRequest::Verb::DeviceLine && !request.isComplete())
        return;

    // Looked up before the request is stored or dispatched, so a blocked name reaches no verb
    // handler. An empty name is not looked up.
    const QString name = request.mountName();
    if (!name.isEmpty() && m_guard && m_guard->isBlockedMountPt(name)) {
        refuseBlockedName(name);
        return;
    }

    // Must be set before the dispatch, which works on the member and may replace it with a
    // re-parsed request.
    m_request = request;
    // The handlers run before the role is settled. If the request was accepted and the role is
    // still undecided, it becomes Rover, and later reads then end in the rover branch above.
    dispatchRequest();
    // Once accepted onto a stream the role stays, whatever later data clears.
    if (m_requestAccepted && m_role == Role::Undecided)
        m_role = Role::Rover;
}

// The log call has to come first because it quotes the first line of the buffer that is emptied
// next. Nothing is written to the peer; the account is released last, after the close.
void aClient::refuseSecondRequest()
{
    log(QStringLiteral("Client [#%1] sent a further request [%2] on a connection that already receives the stream "
                       "<b>%3</b>; the request is refused and the connection closed.")
            .arg(mountPt().slotLabel(), maskCredentials(QString::fromLatin1(inputBuffer().left(inputBuffer().indexOf('\n'))))
                                           .trimmed()
                                           .toHtmlEscaped(),
                 mountPt().displayName().toHtmlEscaped()),
        4);
    setInputBuffer(QByteArray());
    setBadConnection(true);
    setDisconnect(true, QStringLiteral("second request on a stream connection"));
    closeExchange();
    closeConnection();
    releaseAccount();
}

// Rewrites the buffer as an ordinary GET request, so device lines share the path of other clients.
// "VESK#BASE1^Basic^TOKEN" becomes "GET /BASE1 HTTP/1.0" with "Authorization: Basic TOKEN"; the
// token is copied, not encoded here.
void aClient::translateDeviceLine()
{
    const QByteArray buffer = inputBuffer();
    log(QStringLiteral("Now Translating an inbound VESK# line to NTRIP: <br>&nbsp;&nbsp;&nbsp;[ <font "
                       "color=orange><b>%1</b></font> ] ")
            .arg(maskedBuffer()),
        4);
    const QString text = QString::fromLatin1(buffer);
    // The length of "VESK#". In the example "^Basic^" is found at 10, so the mount is the 5
    // characters from 5, and the credentials start at 10 + 7 = 17.
    const int i = 5;
    const int j = text.indexOf(QLatin1String("^Basic^"), i);
    QString mount, credentials;
    // Without the marker the whole rest is the mount name, and the request is built without an
    // Authorization header.
    if (j < 0) {
        mount = text.mid(i).trimmed();
    } else {
        mount = text.mid(i, j - i).trimmed();
        credentials = text.mid(j + 7).trimmed();
    }
    // The credentials end at the first space, which also cuts off a sentence sent after it.
    if (credentials.contains(QLatin1Char(' '))) {
        credentials = credentials.left(credentials.indexOf(QLatin1Char(' '))).trimmed();
    } else if (buffer.size() > 20 && credentials.contains(QLatin1Char('$'))) {
        // With no space in between, "TOKEN$GPGGA,..." is cut at the dollar sign and leaves
        // "TOKEN". The Base64 alphabet has no dollar sign, so an encoded token is not shortened.
        const int at = credentials.indexOf(QLatin1Char('$'));
        credentials = credentials.left(at).trimmed();
        log(QStringLiteral("The VESK# line holds an NMEA sentence at index %1; credentials kept: %2 characters.")
                .arg(at)
                .arg(credentials.size()),
            4);
    }
    // Only the first line names the mount point.
    mount = mount.section(QLatin1Char('\r'), 0, 0).section(QLatin1Char('\n'), 0, 0).trimmed();
    QString request;
    if (credentials.isEmpty()) {
        // Both forms end with an empty line, so the translated text is a complete header block
        // when dispatchRequest() parses it again.
        request = QStringLiteral("GET /%1 HTTP/1.0\r\nUser-Agent: NTRIP VESKtranslatorR1\r\n\r\n").arg(mount);
    } else {
        const int l = listenerIndex();
        request = QStringLiteral("GET /%1 HTTP/1.0\r\nHost: %2:%3\r\nNtrip-Version: Ntrip/1.0\r\nUser-Agent: NTRIP "
                                 "VESKtranslatorR1\r\nAuthorization: Basic %4\r\nConnection: close\r\n\r\n")
                      .arg(mount, m_server ? m_server->casterAddress(l, 0) : QString())
                      .arg(m_server ? m_server->casterPort(l, 0) : 0)
                      .arg(credentials);
    }
    // Buffer and first line are replaced together so they keep describing the same request. The
    // changed buffer is also what makes dispatchRequest() parse again.
    setInputBuffer(request.toLatin1());
    setFirstLine(request.section(QLatin1String("\r\n"), 0, 0));
}

// Gives a GET without a path the root path: "GET HTTP/1.1" becomes "GET / HTTP/1.1". A doubled
// leading slash is reduced, and text with another start is stored back unchanged.
void aClient::normaliseGetLine()
{
    QByteArray b = inputBuffer();
    if (b.startsWith("GET HTTP/1.0"))
        b.replace("GET HTTP/1.0", "GET / HTTP/1.0");
    else if (b.startsWith("GET HTTP/1.1"))
        b.replace("GET HTTP/1.1", "GET / HTTP/1.1");
    else if (b.startsWith("GET HTTP/1."))
        b.replace("GET HTTP/1.", "GET / HTTP/1.");
    else if (b.startsWith("GET //"))
        b.replace("GET //", "GET /");
    setInputBuffer(b);
    const int eol = b.indexOf("\r\n");
    if (eol >= 0)
        setFirstLine(QString::fromLatin1(b.left(eol)));
    // Tested after the mending, so a GET that came without a path counts as well, while "GET
    // /BASE1 HTTP/1.0" does not. The flag is only set here, never cleared.
    if (b.startsWith("GET / "))
        m_tableRequestLine = true;
}

// The order matters: translate, mend, parse again, read the agent, then choose the handler. Each
// step works on the text the previous one left.
void aClient::dispatchRequest()
{
    // A device line at or above the limit is not translated; it keeps its verb and ends in the
    // default branch, where its complete lines are dropped.
    if (m_request.verb() == NtripRequest::Verb::DeviceLine && inputBuffer().size() < NtripRequest::kMaxDeviceLineBytes)
        translateDeviceLine();
    normaliseGetLine();
    // A translated device line or a mended request line is a new text.
    if (inputBuffer() != m_request.text())
        m_request = NtripRequest::parse(inputBuffer());
    // Read only after the second parse, so a translated device line is handled as a GET.
    const NtripRequest::Verb verb = m_request.verb();
    // The returned text is not needed; the call is made for the flags it sets, which must be in
    // place before the device check and the handlers run.
    if (verb == NtripRequest::Verb::Get || verb == NtripRequest::Verb::Source || verb == NtripRequest::Verb::Post)
        parseAgent(m_request.text(), &m_ntripAgent, false);
    if (refusesNonNtripDevice())
        return;
    // The header block is complete here, however short it is.
    switch (verb) {
    case NtripRequest::Verb::Get:
        // A GET line without HTTP in it is treated like any other unknown line.
        if (m_request.mentionsHttp())
            m_rover.handleGetRequest();
        else
            dropUnknownLines();
        break;
    case NtripRequest::Verb::Source:
        m_source.handleSourceVerb();
        break;
    case NtripRequest::Verb::Post:
        m_source.handlePostVerb();
        break;
    case NtripRequest::Verb::Head:
        handleHeadVerb();
        break;
    case NtripRequest::Verb::Other:
        handleOtherVerb(m_request.verbText());
        break;
    default:
        dropUnknownLines();
        break;
    }
}

void aClient::dropUnknownLines()
{
    // Bytes that are no request: complete lines are consumed; a partial line
    // waits, bounded like a request header.
    QByteArray b = inputBuffer();
    // Searching from the end removes all complete lines at once: "abc\r\nGE" leaves "GE", which
    // the next read can complete to a GET.
    const int end = b.lastIndexOf('\n');
    if (end >= 0)
        b.remove(0, end + 1);
    if (b.size() > kMaxHeaderBytes)
        b.clear();
    // Once a line has been removed, the buffer is smaller than the byte count, so the NMEA test in
    // readyRead() no longer applies to this connection.
    setInputBuffer(b);
}
