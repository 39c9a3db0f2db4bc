// A relay slot's replies: the status line and header of the remote caster's
// answer, refusals, sourcetables, remote error texts, floods, then the data.
#include "caster/sources/relaybasestation.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sourcetable/remotetablelookup.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/remoteerrorblock.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "streams/processstream.h"

namespace {
const QByteArray kIcyOk = QByteArrayLiteral("ICY 200 OK\r\n");
constexpr int kFloodBytes = 250000;
constexpr int kConnectedBytes = 450;
constexpr int kMaxHeaderBytes = 16 * 1024;
constexpr int kMaxTableChars = 4 * 1024 * 1024;
constexpr int kRelayMaxErrorChars = 10000;

// A caster of this kind greets an address it holds in its sandbox with one
// of these lines and then feeds it filler: a refusal, though it reads "200".
const QByteArray kSandboxHead = QByteArrayLiteral("200 Ok, ");

bool isSandboxGreeting(const QByteArray &line)
{
    return line.startsWith(kSandboxHead) && line.contains("sandbox time");
}

// Whether the bytes may still grow into a status line worth waiting for (the
// sandbox greeting too, so that the console can name it).
bool mayBeStatusLine(const QByteArray &bytes)
{
    for (const char *word : {"ICY ", "HTTP/1.", "SOURCETABLE", kSandboxHead.constData()}) {
        const QByteArray w(word);
        const int n = qMin(w.size(), bytes.size());
        if (bytes.left(n) == w.left(n))
            return true;
    }
    return false;
}

// A reply line as the console shows it: bounded, control and other
// non-ASCII bytes as dots.
QString printableLine(const QByteArray &line)
{
    QByteArray shown = line.left(120);
    for (char &c : shown) {
        if (uchar(c) < 0x20 || uchar(c) > 0x7e)
            c = '.';
    }
    return QString::fromLatin1(shown).trimmed().toHtmlEscaped();
}

} // namespace

QString relayBaseStation::httpStatusText(const QByteArray &reply)
{
    if (reply.isEmpty())
        return QString();
    if (!reply.startsWith("HTTP/1.1 ") && !reply.startsWith("HTTP/1.0 ") && !reply.startsWith("ICY "))
        return QString();
    const int first = reply.indexOf(' ');
    const int second = reply.indexOf(' ', first + 1);
    if (second < 0)
        return QString();
    const int code = reply.mid(first + 1, second - first - 1).trimmed().toInt();
    if (code >= 100 && code <= 199)
        return QStringLiteral("<br>The 1xx class of codes indicates an informational message, <br>It is not used in NTRIP. Is this an NTRIP Caster?");
    if (code >= 200 && code <= 299)
        return QStringLiteral("<br>The 2xx class of codes indicates a successful reply, <br>It is used in NTRIP, but you should not be seeing it.");
    if (code >= 300 && code <= 399)
        return QStringLiteral("<br>The 3xx class of codes indicates a redirection message, <br>It is not used in NTRIP (yet). Is this the right endpoint?");
    if (code >= 400 && code <= 499) {
        QString text = QStringLiteral("<br>The 4xx class of codes indicates a client error of some sort. ");
        switch (code) {
        case 401:
            text += QStringLiteral("<br>Your account is not allowed to request this resource (mountPt).");
            break;
        case 402:
            text += QStringLiteral("<br>A prior fee payment is required to use this resource.");
            break;
        case 403:
            text += QStringLiteral("<br>Forbidden, the Caster does not state why.");
            break;
        case 404:
            text += QStringLiteral("<br>Not found, the requested mountPt is not present at this time.");
            break;
        default:
            break;
        }
        return text;
    }
    if (code >= 500 && code <= 599)
        return QStringLiteral("<br>The 5xx class of codes indicates a server error of some sort. ");
    return QStringLiteral("<br>Returned a <b>%1</b> error.").arg(code);
}

void relayBaseStation::readyReadCaster()
{
    QAbstractSocket *sock = activeSocket();
    const QByteArray chunk = sock ? sock->readAll() : QByteArray();
    if (!chunk.isEmpty())
        handleReply(chunk);
}

// A caster of this kind refuses every request with a 406 page for its first
// minute; that refusal is retried on the short schedule, as the remote will
// serve in moments. Every other refusal waits the long interval.
bool relayBaseStation::isStartUpRefusal(const QByteArray &reply)
{
    return (reply.startsWith("HTTP/1.1 406 ") || reply.startsWith("HTTP/1.0 406 "))
        && reply.contains("The NTRIP Caster has just started");
}

void relayBaseStation::noteRefusal(const QByteArray &more)
{
    // The page of the refusal may come after its status line; a bounded
    // part of it is enough to know it.
    if (m_refusal.size() < 4096)
        m_refusal += more.left(4096 - m_refusal.size());
    const bool was = m_startingUp;
    m_startingUp = isStartUpRefusal(m_refusal);
    // The next try was planned when this one began: it comes sooner now.
    if (m_startingUp && !was) {
        const int slow = liveServer() ? liveServer()->settings().slowRetryConnectRate() : 3600012;
        retryTimer.start(ConnectionOutage::scheduleFor(1, slow));
    }
}

void relayBaseStation::errorReply(const QByteArray &statusLine, const QString &explanation)
{
    serverNotReady = true;
    m_head = Head::Refused;
    m_refusal.clear();
    m_startingUp = false;
    noteRefusal(m_headBuf);
    const int slow = liveServer() ? liveServer()->settings().slowRetryConnectRate() : 3600012;
    // The wait the slot really keeps: the attempt already planned (at the
    // 10 s mark in the server's first seconds) comes first; the longer
    // wait after a refusal applies from the attempt after it.
    const qint64 planned = msToNextAttempt();
    log(4, QStringLiteral("Remote Caster <font color=red><b>ERROR</b></font> (will delay for %1), Replied with: <pre>%2</pre>%3")
               .arg(waitText(planned >= 0 ? planned : (m_startingUp ? ConnectionOutage::scheduleFor(1, slow) : serverNotReadyInterval)),
                    printableLine(statusLine), explanation));
}

// A reply that does not open with an NTRIP success or error status line (a
// sandbox greeting, bare data, another protocol) is a refusal like an error
// status: nothing of the connection reaches the stream, and it is closed, as
// a sandbox would otherwise feed it filler for as long as it stays.
void relayBaseStation::refuseUnknownReply(const QByteArray &reply)
{
    const int eol = reply.indexOf("\r\n");
    const QByteArray line = eol < 0 ? reply : reply.left(eol);
    errorReply(line, isSandboxGreeting(line)
                         ? QStringLiteral("<br>The Remote Caster holds this address in its <b>sandbox</b>; "
                                          "nothing of this connection is relayed.")
                         : QStringLiteral("<br>The reply has no NTRIP status line (ICY 200 OK or HTTP/1.x 200); "
                                          "nothing of this connection is relayed."));
    m_headBuf.clear();
    abortSockets();
}

bool relayBaseStation::takeHeader(QByteArray *chunk)
{
    switch (m_head) {
    case Head::Refused:
        if (serverNotReady)
            noteRefusal(*chunk);
        return false;
    case Head::Body:
        return true;
    case Head::IcyBlank:
        // The acceptance line may come with one empty line of its own, in a
        // read of its own: a lone CR waits for the next read to tell.
        m_headBuf += *chunk;
        if (m_headBuf == "\r")
            return false;
        *chunk = m_headBuf;
        m_headBuf.clear();
        if (chunk->startsWith("\r\n"))
            chunk->remove(0, 2);
        m_head = Head::Body;
        return !chunk->isEmpty();
    case Head::Status: {
        m_headBuf += *chunk;
        const int eol = m_headBuf.indexOf("\r\n");
        if (eol < 0) {
            if (!mayBeStatusLine(m_headBuf)) {
                refuseUnknownReply(m_headBuf);
                return false;
            }
            if (m_headBuf.size() > kMaxHeaderBytes) {
                log(4, QStringLiteral("The reply of <b>%1</b> holds no line end after %L2 bytes; the connection is closed.")
                           .arg(displayName().toHtmlEscaped())
                           .arg(m_headBuf.size()));
                m_head = Head::Refused;
                abortSockets();
            }
            return false;
        }
        const QByteArray line = m_headBuf.left(eol);
        if (line.startsWith("SOURCETABLE ")) {
            // The table reply of NTRIP 1: the table phases take it whole.
            *chunk = m_headBuf;
            m_headBuf.clear();
            m_head = Head::Body;
            m_tableReply = true;
            m_openingRead = true;
            return true;
        }
        const bool icy = line.startsWith("ICY ");
        const bool http = line.startsWith("HTTP/1.0 ") || line.startsWith("HTTP/1.1 ");
        if (!icy && !http) {
            refuseUnknownReply(m_headBuf);
            return false;
        }
        const int code = line.mid(line.indexOf(' ') + 1).trimmed().split(' ').value(0).toInt();
        if (code != 200) {
            errorReply(line, httpStatusText(line));
            m_headBuf.clear();
            return false;
        }
        if (icy) {
            // Whatever the acceptance line's words, the stream's bytes
            // follow it (after its one empty line, if it has one).
            m_accepted = true;
            m_openingRead = true;
            QByteArray rest = m_headBuf.mid(eol + 2);
            m_headBuf.clear();
            if (rest.isEmpty() || rest == "\r") {
                // The empty line may still come, or its CR came alone: the
                // next read tells.
                m_head = Head::IcyBlank;
                m_headBuf = rest;
                rest.clear();
            } else {
                m_head = Head::Body;
                if (rest.startsWith("\r\n"))
                    rest.remove(0, 2);
            }
            *chunk = kIcyOk + rest;
            return true;
        }
        m_head = Head::Fields;
        return finishHeaderFields(chunk);
    }
    case Head::Fields:
        m_headBuf += *chunk;
        return finishHeaderFields(chunk);
    }
    return false;
}

bool relayBaseStation::finishHeaderFields(QByteArray *chunk)
{
    const int end = m_headBuf.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_headBuf.size() > kMaxHeaderBytes) {
            log(4, QStringLiteral("The reply header of <b>%1</b> is longer than %L2 bytes; the connection is closed.")
                       .arg(displayName().toHtmlEscaped())
                       .arg(kMaxHeaderBytes));
            m_head = Head::Refused;
            abortSockets();
        }
        return false;
    }
    const QByteArray header = m_headBuf.left(end).toLower();
    QByteArray body = m_headBuf.mid(end + 4);
    m_headBuf.clear();
    m_head = Head::Body;
    bool table = false;
    for (const QByteArray &field : header.split('\n')) {
        const QByteArray f = field.trimmed();
        if (f.startsWith("transfer-encoding:") && f.contains("chunked"))
            m_chunked = true;
        if (f.startsWith("content-type:") && f.contains("gnss/sourcetable"))
            table = true;
    }
    if (m_chunked) {
        body = m_decoder.feed(body);
        if (m_decoder.hasError()) {
            log(4, QStringLiteral("The chunked reply of <b>%1</b> is malformed (%2); the connection is closed.")
                       .arg(displayName().toHtmlEscaped(), m_decoder.errorText().toHtmlEscaped()));
            m_head = Head::Refused;
            abortSockets();
            return false;
        }
    }
    // The header reads as the ICY success line, or as the sourcetable's:
    // its content type, not the body's words, tells a table.
    m_accepted = !table;
    m_tableReply = table;
    m_openingRead = true;
    *chunk = (table ? QByteArrayLiteral("SOURCETABLE 200 OK\r\n") : kIcyOk) + body;
    return true;
}

void relayBaseStation::handleReply(QByteArray chunk)
{
    const int received = chunk.size();
    // A table may be long; a stream's read is judged whatever it spells.
    const bool mayBeTable = m_tableReply || (m_head != Head::Body && chunk.contains("SOURCETABLE"));
    if (received > kFloodBytes && !mayBeTable) {
        log(4, QStringLiteral("BAD DATA -- %1 is Data flooding, have %L2 bytes, %L3 try, %4 prior connections, now dropping connection.")
                   .arg(displayName().toHtmlEscaped())
                   .arg(preConnectBytes)
                   .arg(ordinalText(m_outage.tries()))
                   .arg(connectionCount_));
        if (verbose)
            log(4, QStringLiteral("In relayBaseStation::closeSocket() for instance #") + mountPt.slotLabel().toHtmlEscaped());
        m_head = Head::Refused;
        abortSockets();
        return;
    }
    const bool wasBody = m_head == Head::Body;
    if (!takeHeader(&chunk))
        return;
    bool endOfBody = false;
    if (m_chunked && wasBody) {
        chunk = m_decoder.feed(chunk);
        if (m_decoder.hasError()) {
            log(4, QStringLiteral("The chunked reply of <b>%1</b> is malformed (%2); the connection is closed.")
                       .arg(displayName().toHtmlEscaped(), m_decoder.errorText().toHtmlEscaped()));
            m_head = Head::Refused;
            abortSockets();
            return;
        }
    }
    if (m_chunked && m_decoder.isFinished())
        endOfBody = true;
    if (!chunk.isEmpty())
        handleChunk(chunk);
    if (endOfBody)
        abortSockets(); // the last chunk ends the stream like a remote close
}

void relayBaseStation::handleChunk(QByteArray chunk)
{
    const int n = chunk.size();
    const QString label = mountPt.slotLabel().toHtmlEscaped();
    const QString remoteName = mountPt.name().toHtmlEscaped();
    const QString host = mountPt.ipAddress().toHtmlEscaped();
    const bool live = server && m_serverObject;
    // What the reply is was told by its status line and header: a table
    // (with a remote error text after it) is the remote caster's own text;
    // after an acceptance every byte is the stream's, from the first on,
    // whatever it spells.
    const bool replyText = m_tableReply;
    // The acceptance line the header stage put in front of the body.
    const bool accepted = m_openingRead && !m_tableReply;
    m_openingRead = false;
    if (verbose)
        log(4, QStringLiteral("In relayBaseStation::readyReadCaster(%L1 bytes) for instance #%2").arg(n).arg(label));
    if (accepted)
        retryTimer.start(extraTime + 10012);
    serverNotReady = false;
    if (starvationReported && m_stream->counters().getMsSinceLastRead() > 10000 && n > 200) {
        log(6, QStringLiteral("<font color=orange><b>Note:</b> Data is flowing again</font> after prior starvation of ~%1 ... %L2 bytes")
                   .arg(durationText(m_stream->counters().getMsSinceLastRead(), false, true))
                   .arg(n));
        starvationReported = false;
    }

    // Sourcetables.
    const bool head = replyText && chunk.contains("SOURCETABLE 200 OK");
    const bool end = replyText && chunk.contains("ENDSOURCETABLE");
    QString note;
    // A table ends what a try planned as a starved peer's wait.
    const bool starvedPlan = (head || end) && m_outage.isStarved();
    if (head || end) {
        tableReceived = true;
        note = QStringLiteral("&nbsp;&nbsp;&nbsp;Requesting Stream <b>%1</b> from %2 [slot #%3], but it replied with a "
                              "<b>Caster Table</b> (confirm your mount point).")
                   .arg(remoteName, host, label);
        m_outage.setStarved(false);
        if (head) {
            tableText.clear();
            preConnectBytes = 0;
            m_held.clear();
        }
    }
    const bool tableReply = tableReceived;
    if (tableReceived) {
        tableText += QString::fromUtf8(chunk);
        QString hint;
        m_outage.setNotListed(!mountPtTableNote(mountPt.name(), &tableText, &hint));
        if (m_outage.isNotListed() && (head || end))
            note += hint;
        if (head && showReconnects)
            log(6, note);
        if (tableText.size() > kMaxTableChars) {
            log(4, QStringLiteral("The caster table sent by %1 for <b>%2</b> passed %L3 characters; the connection is closed.")
                       .arg(host, remoteName)
                       .arg(kMaxTableChars));
            tableText.clear();
            m_head = Head::Refused;
            abortSockets();
            return;
        }
    } else if (!hostFound) {
        note = QStringLiteral("&nbsp;&nbsp;&nbsp;Requesting Stream <b>%1</b> from %2 [slot #%3], but unable to "
                              "confirm/resolve to <b>Remote Host</b> (confirm your URL).")
                   .arg(remoteName, host, label);
    }
    if (end) {
        if (showCasterTable) {
            log(6, note);
            log(6, QStringLiteral("<br>") + tableText.toHtmlEscaped().replace(QStringLiteral("\r\n"), QStringLiteral("<br>")));
            log(6, QStringLiteral("Above is Caster Table from Stream <b>%1</b> from <b>%2</b> - <u>Correct your mount point</u> and try again!")
                       .arg(remoteName, host));
        }
        tableReceived = false;
        lastNote = QStringLiteral("BAD_MOUNT_POINT, Caster Table was returned with host disconnect");
        preConnectBytes = 0;
        m_held.clear();
        // The table was the answer: nothing after it on this connection is
        // the stream.
        m_head = Head::Refused;
    }

    // Remote error texts.
    const bool hasError = replyText && chunk.contains("VESK::ERROR");
    const bool hasErrorEnd = replyText && chunk.contains("VESK::END");
    if (hasError)
        errorText.clear();
    if (hasError || collectingError) {
        errorText += errorBlockText(chunk, &collectingError);
        preConnectBytes = 0;
        m_held.clear();
        if (errorText.size() > kRelayMaxErrorChars)
            collectingError = false;
    }
    if (hasErrorEnd) {
        collectingError = false;
        preConnectBytes = 0;
        m_held.clear();
        log(4, QStringLiteral("Connection <font color=red><b>FAILED</b></font>. The Remote Caster has provided you with these details: <br>%1")
                   .arg(errorText.toHtmlEscaped()),
            3);
    }
    if (showConnectionDetails && !tableReceived && !end && !collectingError && !headerStripped && connectionState_ != 3)
        log(4, QStringLiteral("Raw reply (%1 bytes) from the remote Caster is:  <pre>%2</pre>")
                   .arg(n)
                   .arg(QString::fromUtf8(chunk).trimmed().toHtmlEscaped()));
    if ((tableReceived || end) && (hasErrorEnd || collectingError))
        return;
    // A table instead of the stream: nothing of it is data, and the next
    // try keeps the wait its try planned on the outage's schedule (15 s more
    // from the try after a table that lacks the mount point), neither the
    // data watchdog's 10 s nor a starved peer's 5 minutes.
    if (tableReply) {
        if (starvedPlan)
            retryTimer.start(nextRetryInterval());
        return;
    }

    // The data watchdog.
    const bool marker = head || end || hasError || hasErrorEnd;
    if (m_outage.isStarved()) {
        retryTimer.start(nextRetryInterval());
        if (retryTimer.interval() >= 300000 && m_starvedNoteTry != m_outage.tries()) {
            m_starvedNoteTry = m_outage.tries();
            log(6, QStringLiteral("Stream is Data starved, %1 try, %2 prior connections, at %3 using adaptive retry time of <b>%4</b>")
                       .arg(ordinalText(m_outage.tries()))
                       .arg(connectionCount_)
                       .arg(relayLocalTime(QStringLiteral("ddd hh:mm:ss AP")), durationText(retryTimer.interval(), false, true)));
        }
    } else {
        const int t = extraTime + 10012;
        if (!firstData)
            retryTimer.start(t);
        else if (retryTimer.interval() > t && headerStripped && !marker)
            retryTimer.start(t);
        else
            retryTimer.start(retryTimer.interval());
    }

    if (!firstData && awaitingFirstReply && isConnectingToSelf()) {
        QString text = QStringLiteral("<font color=orange><b>CAUTION:</b></font> The Stream <b>%1</b> at <b>%2:%3</b> [Slot %4] "
                                      "<font color=blue>just connected to <b>THIS</b> machine</font>.")
                           .arg(displayName().leftJustified(14).toHtmlEscaped(), host)
                           .arg(mountPt.port())
                           .arg(label);
        text += QStringLiteral("<br>&nbsp;&nbsp;&nbsp; This connection mode only has value when using <b>ZIDE</b> to create derivative streams.");
        if (!m_stream->isFiltering())
            text += QStringLiteral("<br>&nbsp;&nbsp;&nbsp; <font color=orange>But there DOES NOT appear to be any active <b>ZIDE Translations</b> present</font>.");
        log(2, text);
        if (accepted) {
            awaitingFirstReply = false;
            return;
        }
    }
    // The stream's bytes of this chunk: an acceptance line goes, what came
    // with it in the same read stays.
    if (accepted) {
        chunk.remove(0, kIcyOk.size());
        headerStripped = true;
        m_outage.setNotListed(false);
    }
    // A remote error text is the caster's, not the stream's.
    if (hasError || hasErrorEnd || collectingError)
        chunk.clear();
    if (!firstData) {
        log(6, QStringLiteral("&nbsp;&nbsp;&nbsp;Stream initial connection, now awaiting post-table data [#%1 / %L2B], at %3")
                   .arg(label)
                   .arg(n)
                   .arg(relayLocalTime(QStringLiteral("ddd hh:mm:ss AP"))));
        firstData = true;
        addEvent(true, QStringLiteral("%1 (%L2 Bytes)").arg(QStringLiteral("Initial Data")).arg(n));
        ++connectionCount_;
        // The remote caster answered with a stream: it is a known caster now,
        // whether or not its table was ever fetched.
        if (live && server->casterTable() && server->casterTable()->remoteTables())
            server->casterTable()->remoteTables()->addKnownCaster(&mountPt);
        refreshTags();
        m_stream->setMountPt(&mountPt);
    } else if (accepted && verbose) {
        log(4, QStringLiteral("%1 replies with: ICY 200 OK<crlf>  -- which was removed").arg(remoteName));
    }
    if (accepted)
        sendGGARequest();
    m_connectionBytes += chunk.size();
    preConnectBytes += chunk.size();
    if (connectionState_ != 3) {
        // Until the connection has brought more than the gate's bytes they
        // are held, then handed over together: a remote error text or table
        // that comes instead is never relayed, and nothing of the stream is
        // lost to the gate.
        m_held += chunk;
        chunk.clear();
        if (m_stream->getBytesIn() > 0 && preConnectBytes > kConnectedBytes && lossTimer.elapsed() > 10000
            && m_outage.tries() > 1 && !marker) {
            // The gap the rovers saw: since the last data before it.
            log(4, QStringLiteral("Stream &nbsp;&nbsp; <b>%1</b> &nbsp;&nbsp;&nbsp;&nbsp; connection <u>RESTORED</u> after a <b>%2</b> "
                                  "connection drop out [Slot #%3], %4 (Local)")
                       .arg(displayName().leftJustified(14).toHtmlEscaped(),
                            durationText(qMax<qint64>(0, m_stream->counters().getMsSinceLastRead()), false, true), label,
                            relayLocalTime(QStringLiteral("ddd hh:mm:ss AP"))));
            addEvent(true, QStringLiteral("Reconnect"));
            ++connectionCount_;
        }
    }

    if (preConnectBytes > kConnectedBytes && !collectingError) {
        const bool served = connectionState_ != 3;
        if (served) {
            if (live && server->casterTable())
                server->casterTable()->AddUniqueMountPt(&mountPt);
            refreshTags();
            m_stream->setMountPt(&mountPt);
        }
        m_outage.setStarved(false);
        if (connectionState_ != 3) {
            if (console)
                console->noteStreamUp(&mountPt, m_stream->health().getMsSinceLastData());
            connectionState_ = 3;
            m_stream->setActive(true);
            chunk = m_held;
            m_held.clear();
        }
        if (!hasError && !hasErrorEnd && !head)
            lossTimer.start();
        const ConnectionsList *list = m_stream->getConnectionsList();
        if (list && (list->count() == 0 || !list->at(list->count() - 1).connected)) {
            addEvent(true, QStringLiteral("%1 after %L2 Bytes").arg(QStringLiteral("Resumed")).arg(preConnectBytes));
            ++connectionCount_;
        }
        // The tries that brought the stream back (their number is in the
        // records above) end with this outage once it has flowed a while;
        // the next outage then starts the schedule from its first try,
        // however long the first connection or an earlier outage took.
        m_outage.flowed(Clock::instance()->monotonicMs());
    }
    if (connectionState_ == 3 && !collectingError && !chunk.isEmpty())
        m_stream->processData(chunk);
}
