/*
 * Runs an SMTP client session over TLS and sends queued mails through it one after another.
 * sendMail() adds to the queue and starts a connection when there is none; from then on socket
 * signals drive the work. onReadyRead() gathers bytes, takeReply() cuts them into replies, and
 * handleReply() picks the next step from m_state: greeting, EHLO, login, then the mails. The head
 * of the queue is the mail under way, and its progress and counters tell handleMailReply() what a
 * reply belongs to. A single deadline, checked by a one-second timer, covers the current wait.
 */
#include "mail/server.h"

#include "foundation/clock.h"
#include "mail/serverreply.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QSslSocket>
#include "foundation/texthelpers.h"

Q_LOGGING_CATEGORY(lcSmtpServer, "simplemail.server")

namespace SimpleMail {

namespace {
// An unfinished reply line longer than this, or a reply of more lines, is
// not SMTP: the connection is dropped.
constexpr int kMaxPendingBytes = 65536;
constexpr int kMaxReplyLines = 200;

// Names a command in timeout texts without its argument: "MAIL FROM:<a@b>" gives "MAIL FROM", and
// "DATA\r\n", which has no colon, gives "DATA".
QString commandName(const QByteArray &command)
{
    const int colon = command.indexOf(':');
    return QString::fromLatin1(colon > 0 ? command.left(colon) : command.trimmed());
}
} // namespace

Server::Server(QObject *parent) : QObject(parent), m_ehloName(QHostInfo::localHostName())
{
    // Deadlines are compared once a second, so one may be noticed up to about a second late.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &Server::checkTimers);
}

Server::~Server()
{
    m_log.rotateIfFull();
    if (m_socket) {
        // Our slots are cut off first; abort() emits state changes that would otherwise run
        // onStateChanged() during destruction.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    qDeleteAll(m_queue);
    m_queue.clear();
}

Clock *Server::clock() const
{
    return m_clock ? m_clock : Clock::instance();
}

void Server::setClock(Clock *clock)
{
    m_clock = clock;
    m_log.setClock(clock);
}

void Server::setTimeouts(int commandMs, int finalMs, int idleMs, int quitWaitMs)
{
    // A deadline already running keeps its end time; the new values count from the next
    // setDeadline() call.
    m_commandTimeoutMs = commandMs;
    m_finalTimeoutMs = finalMs;
    m_idleMs = idleMs;
    m_quitWaitMs = quitWaitMs;
}

void Server::setUsername(const QString &user)
{
    m_user = user;
    // Setting a name, even an empty one, also selects AUTH PLAIN for the next login().
    m_authMethod = AuthPlain;
}

void Server::setConnectionType(ConnectionType type)
{
    if (m_socket) {
        // With the slots cut off, abort() does not reach onStateChanged(), so no reconnect is
        // posted and the state is reset by hand below. deleteLater() allows a call from within one
        // of the socket's own signals.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_connectionType = type;
    m_state = Disconnected;
    m_inbox.clear();
    m_replyLines.clear();
    setDeadline(NoDeadline, 0);
    // Mails of the old connection start again on the new one.
    for (QueuedMail *mail : qAsConst(m_queue)) {
        if (!mail->refused && mail->progress != DataSent) {
            mail->progress = Queued;
            mail->sent = mail->outstanding = 0;
        }
    }
}

bool Server::isSafeAddress(const QString &address)
{
    if (address.isEmpty())
        return false;
    // The address goes between "<" and ">" in a command line. A CR or LF would end that line and
    // start another command, and a blank or bracket would end the address early: "a@b\r\nDATA" is
    // rejected at the CR (0x0D).
    for (const QChar c : address) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.isSpace() || c == QLatin1Char('<')
            || c == QLatin1Char('>') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

ServerReply *Server::sendMail(const MimeMessage &message)
{
    // A full queue is the one case without a reply object, so callers must check for null.
    if (m_queue.size() >= kQueueLimit) {
        logLine(QStringLiteral("<font color=red>Queue full (%1 mails waiting): mail not queued [Sub: %2]</font><br>")
                    .arg(m_queue.size())
                    .arg(escHtml(message.subject())));
        return nullptr;
    }
    auto *reply = new ServerReply(this);
    // Counted before the address check, so a mail with an invalid address counts too.
    m_log.countMail();
    bool safe = isSafeAddress(message.sender().address());
    const QList<QList<EmailAddress>> lists = {message.toRecipients(), message.ccRecipients(),
                                              message.bccRecipients()};
    for (const auto &list : lists)
        for (const EmailAddress &a : list)
            safe = safe && isSafeAddress(a.address());
    if (!safe) {
        // Nothing of it reaches the wire; the caller hears of it once it
        // has connected to finished().
        logLine(QStringLiteral("<font color=red>Invalid address: mail not sent [Sub: %1]</font><br>")
                    .arg(escHtml(message.subject())));
        // The reply is the context object: if the caller deletes it first, the posted call is
        // dropped.
        QMetaObject::invokeMethod(
            reply, [reply]() { reply->finish(true, -1, QStringLiteral("Invalid address")); }, Qt::QueuedConnection);
        return reply;
    }
    auto *mail = new QueuedMail;
    mail->message = message;
    mail->reply = reply;
    m_queue.append(mail);
    // In the other states the mail just waits: processNextMail() reaches it after the ones before
    // it, or the reconnect in onStateChanged() picks it up if the connection is closing.
    if (m_state == Disconnected)
        connectToServer();
    else if (m_state == Ready)
        processNextMail();
    return reply;
}

QList<MimeMessage> Server::queuedMessages() const
{
    QList<MimeMessage> out;
    for (const QueuedMail *mail : m_queue)
        out << mail->message;
    return out;
}

void Server::connectToServer()
{
    logLine(QStringLiteral("In eMail Server::connectToServer()<br>"));
    if (!m_socket)
        createSocket();
    logLine(QStringLiteral("Connecting to host encrypted: %1 : %2<br>").arg(escHtml(m_host)).arg(m_port));
    // Socket errors count against the first mail again; the flag may still be set from the last
    // QUIT.
    m_closingOnPurpose = false;
    // Half a line or half a reply left from the previous connection must not be joined to the new
    // greeting.
    m_inbox.clear();
    m_replyLines.clear();
    m_state = Connecting;
    setDeadline(ReplyDeadline, m_commandTimeoutMs, QStringLiteral("the connection"));
    m_socket->connectToHostEncrypted(m_host, m_port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void Server::createSocket()
{
    // The socket is kept for later connections, so the signals are connected here, once per
    // socket. Doing it in connectToServer() would run each slot several times after a reconnect.
    m_socket = new QSslSocket(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(config);
    m_socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
    connect(m_socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this, &Server::sslErrors);
    connect(m_socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        onStateChanged(int(s));
    });
    connect(m_socket, &QAbstractSocket::connected, this, &Server::onConnected);
    connect(m_socket, &QSslSocket::encrypted, this, &Server::onEncrypted);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        onSocketError(int(e));
    });
    connect(m_socket, &QIODevice::readyRead, this, &Server::onReadyRead);
}

void Server::onStateChanged(int socketState)
{
    logLine(QStringLiteral("StateChanged %1 %2<br>").arg(socketState).arg(QString()));
    if (socketState == QAbstractSocket::ClosingState) {
        m_state = Closing;
    } else if (socketState == QAbstractSocket::UnconnectedState) {
        m_state = Disconnected;
        setDeadline(NoDeadline, 0);
        // Mails that were under way on the lost connection start again.
        for (QueuedMail *mail : qAsConst(m_queue)) {
            mail->progress = Queued;
            mail->sent = mail->outstanding = 0;
        }
        // Posted, because the socket is still inside its own state change here. The state is
        // tested again when the call runs, since a sendMail() in between may already have started
        // a connection.
        if (!m_queue.isEmpty())
            QMetaObject::invokeMethod(
                this,
                [this]() {
                    if (m_state == Disconnected && !m_queue.isEmpty())
                        connectToServer();
                },
                Qt::QueuedConnection);
    }
}

void Server::onConnected()
{
    logLine(QStringLiteral("Connected %1 <br>").arg(QString()));
    m_state = WaitingForGreeting;
    // TCP is up but the handshake is not done. Connection, handshake and greeting each get the
    // full command timeout.
    setDeadline(ReplyDeadline, m_commandTimeoutMs, QStringLiteral("the TLS handshake"));
}

void Server::onEncrypted()
{
    setDeadline(ReplyDeadline, m_commandTimeoutMs, QStringLiteral("the greeting"));
}

void Server::onSocketError(int error)
{
    const QString text = m_socket ? m_socket->errorString() : QString();
    logLine(QStringLiteral("SocketError: %1 %2<br>").arg(error).arg(escHtml(text)));
    // After a QUIT or a deliberate abort, the closed connection is expected and must not fail a
    // mail that is still waiting.
    if (m_closingOnPurpose)
        return;
    // The first mail pays for the failed attempt, so an unreachable host is not tried without end:
    // three waiting mails mean at most three attempts.
    failHead(-1, text);
}

void Server::failHead(int code, const QString &text)
{
    if (m_queue.isEmpty())
        return;
    // Taken out before finish() runs, so that code called from there sees the queue without this
    // mail.
    QueuedMail *mail = m_queue.takeFirst();
    if (mail->reply)
        mail->reply->finish(true, code, text);
    delete mail;
}

void Server::write(const QByteArray &bytes)
{
    if (m_socket)
        m_socket->write(bytes);
}

void Server::setDeadline(DeadlineKind kind, int ms, const QString &what)
{
    m_deadlineKind = kind;
    m_deadlineWhat = what;
    // There is one deadline at a time: a new one replaces the old, and NoDeadline also stops the
    // timer.
    if (kind == NoDeadline) {
        m_tick.stop();
        return;
    }
    // Monotonic time, so setting the system clock neither fires nor delays a deadline. At 5000
    // with 30000 ms the end is 35000.
    m_deadlineMs = clock()->monotonicMs() + ms;
    if (!m_tick.isActive())
        m_tick.start();
}

void Server::checkTimers()
{
    if (m_deadlineKind == NoDeadline || clock()->monotonicMs() < m_deadlineMs)
        return;
    // Copied first, because setDeadline() overwrites both members. Clearing before the switch
    // makes a deadline fire once and lets a case such as quit() set its own.
    const DeadlineKind kind = m_deadlineKind;
    const QString what = m_deadlineWhat;
    setDeadline(NoDeadline, 0);
    switch (kind) {
    case IdleDeadline:
        if (m_state == Ready && m_queue.isEmpty())
            quit();
        break;
    case QuitDeadline:
        logLine(QStringLiteral("No reply to QUIT, closing<br>"));
        abortConnection();
        break;
    case ReplyDeadline: {
        const QString text = QStringLiteral("Timed out waiting for %1").arg(what);
        logLine(QStringLiteral("<font color=red>%1</font> (state %2)<br>").arg(escHtml(text)).arg(m_state));
        // The order matters: the error kind depends on m_state, which the abort changes, and the
        // mail must leave the queue before the abort, or onStateChanged() would set it back to
        // Queued and send it again.
        emit smtpError(m_state == SendingMail ? SendDataTimeoutError : ResponseTimeoutError, text);
        failHead(-1, text);
        abortConnection();
        break;
    }
    case NoDeadline:
        break;
    }
}

void Server::abortConnection()
{
    m_closingOnPurpose = true;
    if (m_socket)
        m_socket->abort();
    // abort() reports the state change itself when the socket was in use. With no socket, or one
    // already unconnected, nothing is emitted, and the state and deadline are reset through this
    // call.
    if (m_state != Disconnected)
        onStateChanged(QAbstractSocket::UnconnectedState);
}

void Server::quit()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        abortConnection();
        return;
    }
    logLine(QStringLiteral("Sending QUIT<br>"));
    // Set before the command goes out, as the server may close right after its reply.
    m_closingOnPurpose = true;
    write("QUIT\r\n");
    m_state = Quitting;
    setDeadline(QuitDeadline, m_quitWaitMs);
}

void Server::shutDown()
{
    // Before the handshake is complete no QUIT can be exchanged, so the connection is just
    // dropped.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || !m_socket->isEncrypted()) {
        abortConnection();
        return;
    }
    quit();
    m_socket->flush();
    // This loop blocks the event loop, so m_tick cannot fire and QuitDeadline has no effect; the
    // wait is measured here instead.
    QElapsedTimer waited;
    waited.start();
    while (m_state == Quitting && waited.elapsed() < m_quitWaitMs) {
        // At least 1 ms, because the time can run out between the loop test and this line, and -1
        // would mean waiting without limit.
        if (!m_socket->waitForReadyRead(int(qMax<qint64>(1, m_quitWaitMs - waited.elapsed()))))
            break;
        onReadyRead();
    }
    abortConnection();
}

bool Server::takeReply(int *code, QStringList *lines)
{
    for (;;) {
        const int nl = m_inbox.indexOf('\n');
        if (nl < 0) {
            // Only an unfinished line is measured; complete lines have been taken out by then. The
            // first mail is failed before the abort so that it is not queued again.
            if (m_inbox.size() > kMaxPendingBytes) {
                logLine(QStringLiteral("<font color=red>Reply line too long, closing</font><br>"));
                m_inbox.clear();
                failHead(-1, QStringLiteral("The server sent a reply line that is too long"));
                abortConnection();
            }
            return false;
        }
        const QString line = QString::fromUtf8(m_inbox.left(nl)).trimmed();
        m_inbox.remove(0, nl + 1);
        logLine(QStringLiteral("Got response: %1<br>").arg(escHtml(line)));
        // Kept in a member, so a reply whose lines arrive in several reads is continued by the
        // next call.
        m_replyLines.append(line);
        // A dash after the code announces more lines: "250-SIZE" goes on, "250 OK" ends the reply,
        // and so does a bare "250", which has no fourth character.
        const bool more = line.size() > 3 && line.at(3) == QLatin1Char('-');
        if (more && m_replyLines.size() < kMaxReplyLines)
            continue;
        *lines = m_replyLines;
        m_replyLines.clear();
        bool ok = false;
        *code = line.left(3).toInt(&ok);
        // A line without a number yields 0, which matches none of the expected codes and is
        // treated as a refusal where one is checked.
        if (!ok)
            *code = 0;
        return true;
    }
}

void Server::onReadyRead()
{
    // The socket is tested here and again in the loop, because code called through finish() or
    // smtpError() may call setConnectionType(), which sets it to null.
    if (!m_socket)
        return;
    logLine(QStringLiteral("ReadyRead: %1 bytes<br>").arg(m_socket->bytesAvailable()));
    m_inbox += m_socket->readAll();
    int code = 0;
    QStringList lines;
    // Every complete reply on hand is handled; a reply split over several
    // arrivals waits for its last line.
    while (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState && takeReply(&code, &lines))
        handleReply(code, lines);
    if (m_socket)
        logLine(QStringLiteral("ReadyRead: %1 bytes<br>").arg(m_inbox.size() + m_socket->bytesAvailable()));
}

void Server::handleReply(int code, const QStringList &lines)
{
    const QString last = lines.isEmpty() ? QString() : lines.last();
    // Drops the code and its separator: "550 No such user" leaves "No such user".
    const QString text = last.mid(4);
    const QString whole = lines.join(QLatin1Char(' '));
    // Emitted in whatever state the session is, before the state's own handling. A 535 during
    // login therefore gives ClientError first and AuthenticationFailedError after it.
    if (code >= 400 && code < 500)
        emit smtpError(ServerError, whole);
    else if (code >= 500)
        emit smtpError(ClientError, whole);
    auto unexpected = [&](int expected) {
        logLine(QStringLiteral("Unexpected server response: %1 -expected: %2<br>").arg(escHtml(last)).arg(expected));
    };
    switch (m_state) {
    case WaitingForGreeting:
        if (code != 220) {
            unexpected(220);
            refuseSession(code, text);
            return;
        }
        // What the last session offered does not hold for this one; the EHLO reply fills both
        // again.
        m_capabilities.clear();
        m_pipelining = false;
        write("EHLO " + m_ehloName.toLatin1() + "\r\n");
        m_state = WaitingForCapabilities;
        setDeadline(ReplyDeadline, m_commandTimeoutMs, QStringLiteral("the reply to EHLO"));
        return;
    case WaitingForCapabilities:
        if (code != 250) {
            logLine(QStringLiteral("Unexpected server caps: %1<br>").arg(escHtml(last)));
            refuseSession(code, text);
            return;
        }
        m_capabilities = lines;
        logLine(QStringLiteral("CAPS: %1 <br>").arg(escHtml(m_capabilities.join(QStringLiteral(", ")))));
        m_pipelining = m_capabilities.contains(QStringLiteral("250-PIPELINING"));
        login();
        return;
    case WaitingForAuthAccepted:
        if (code != 235) {
            unexpected(235);
            emit smtpError(AuthenticationFailedError, whole);
            refuseSession(code, text);
            return;
        }
        m_state = Ready;
        processNextMail();
        return;
    case Resetting:
        if (code != 250) {
            unexpected(250);
            // Without a confirmed reset the server may still hold the refused envelope. The
            // session is ended, and the remaining mails go over a new connection.
            quit();
            return;
        }
        logLine(QStringLiteral("Got NOOP/RSET OK<br>"));
        m_state = Ready;
        processNextMail();
        return;
    case SendingMail:
        handleMailReply(code, text);
        return;
    case Quitting:
        // The reply to QUIT: the server closes, and so do we.
        setDeadline(NoDeadline, 0);
        if (m_socket)
            m_socket->disconnectFromHost();
        return;
    default:
        logLine(QStringLiteral("readyRead unknown state: %1 , %2<br>").arg(escHtml(lines.join(QStringLiteral(" ")))).arg(m_state));
        return;
    }
}

void Server::refuseSession(int code, const QString &text)
{
    // One login serves the whole batch: a refused session fails every mail
    // that waits for it, instead of holding them.
    const QList<QueuedMail *> queue = m_queue;
    // Emptied before the calls to finish(): a mail added from there goes into the new queue, not
    // the list being walked, and is sent over the next connection.
    m_queue.clear();
    for (QueuedMail *mail : queue) {
        if (mail->reply)
            mail->reply->finish(true, code, text);
        delete mail;
    }
    quit();
}

void Server::login()
{
    logLine(QStringLiteral("LOGIN: %1 <br>").arg(int(m_authMethod)));
    if (m_authMethod == AuthPlain) {
        logLine(QStringLiteral("Sending authentication plain: %1 <br>").arg(m_state));
        QByteArray token;
        // The token is NUL, user, NUL, password. User "u" and password "p" are the bytes 00 75 00
        // 70 and encode to "AHUAcA==". Base64 hides nothing, so the token must stay out of the
        // log.
        token.append('\0').append(m_user.toUtf8()).append('\0').append(m_password.toUtf8());
        write("AUTH PLAIN " + token.toBase64() + "\r\n");
        m_state = WaitingForAuthAccepted;
        setDeadline(ReplyDeadline, m_commandTimeoutMs, QStringLiteral("the reply to AUTH"));
        return;
    }
    // Without AUTH there is no reply to wait for, and the first mail can start at once.
    m_state = Ready;
    processNextMail();
}

void Server::processNextMail()
{
    logLine(QStringLiteral("ProcessNextMail( Pending: <b>%1</b> )<br>").arg(m_queue.size()));
    if (m_queue.isEmpty()) {
        m_log.writeBatchLine();
    }
    // sendMail() gives each mail a reply; one that has none by now is dropped unsent.
    while (!m_queue.isEmpty() && !m_queue.first()->reply) {
        delete m_queue.takeFirst();
    }
    if (m_queue.isEmpty()) {
        m_state = Ready;
        // The connection stays open for a while, so a mail that follows soon needs no new
        // handshake and login.
        setDeadline(IdleDeadline, m_idleMs);
        return;
    }
    QueuedMail *mail = m_queue.first();
    // The first mail is already under way; sending its envelope twice would upset the count of
    // replies.
    if (mail->progress != Queued)
        return;
    mail->commands.clear();
    mail->expectedCodes.clear();
    mail->refused = false;
    // Commands and expected codes are built as a pair, one code for each command. One To and one
    // Bcc address give four commands and the codes 250, 250, 250, 354.
    mail->commands << "MAIL FROM:<" + mail->message.sender().address().toLatin1() + ">\r\n";
    mail->expectedCodes << 250;
    const QList<QList<EmailAddress>> lists = {mail->message.toRecipients(), mail->message.ccRecipients(),
                                              mail->message.bccRecipients()};
    // Bcc recipients are named only here, in the envelope; the header block leaves them out.
    for (const auto &list : lists) {
        for (const EmailAddress &a : list) {
            mail->commands << "RCPT TO:<" + a.address().toLatin1() + ">\r\n";
            mail->expectedCodes << 250;
        }
    }
    mail->commands << "DATA\r\n";
    mail->expectedCodes << 354;
    QStringList shown;
    // Escaped first, then the line ends replaced; the other way round the inserted tags would be
    // escaped as well.
    for (const QByteArray &c : qAsConst(mail->commands))
        shown << QString::fromLatin1(c).toHtmlEscaped().replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    QString codes = QStringLiteral("Reply Codes:");
    for (int c : qAsConst(mail->expectedCodes))
        codes += QLatin1Char(' ') + QString::number(c);
    // The last two values go into one arg() call, so a "%4" inside an address is not taken for a
    // place marker.
    logLine(QStringLiteral("Sending MAIL commands: %1 Cmd Count:%2 <br>%3 %4<br>")
                .arg(m_pipelining ? QStringLiteral("Pipelining,") : QStringLiteral(" "))
                .arg(mail->commands.size())
                .arg(shown.join(QStringLiteral("&nbsp;&nbsp;&nbsp;")), codes));
    m_state = SendingMail;
    mail->progress = CommandsSent;
    mail->sent = mail->outstanding = 0;
    if (m_pipelining) {
        // The envelope goes in one burst; DATA only once every part of it
        // was accepted, so a refusal never lets message text in as commands.
        QByteArray burst;
        for (int i = 0; i < mail->commands.size() - 1; ++i)
            burst += mail->commands.at(i);
        // With four commands, three are sent and three replies are due. DATA, at index 3, follows
        // through writeNextCommand() when the third reply has come.
        mail->sent = mail->outstanding = mail->commands.size() - 1;
        write(burst);
        setDeadline(ReplyDeadline, m_commandTimeoutMs, QStringLiteral("the reply to MAIL FROM and RCPT TO"));
    } else {
        writeNextCommand(mail);
    }
}

void Server::writeNextCommand(QueuedMail *mail)
{
    // Steps sent and outstanding together; handleMailReply() relies on both to know whether
    // replies are due and commands are left.
    const QByteArray command = mail->commands.at(mail->sent);
    ++mail->sent;
    ++mail->outstanding;
    write(command);
    setDeadline(ReplyDeadline, m_commandTimeoutMs, QStringLiteral("the reply to %1").arg(commandName(command)));
}

void Server::handleMailReply(int code, const QString &text)
{
    if (m_queue.isEmpty()) {
        m_state = Ready;
        return;
    }
    QueuedMail *mail = m_queue.first();
    // The message text is out, so this reply decides the mail: 250 is success, and another code
    // fails it. No RSET is needed, as the transaction is over either way.
    if (mail->progress == DataSent) {
        m_queue.removeFirst();
        if (mail->reply)
            mail->reply->finish(code != 250, code, text);
        delete mail;
        const QString result = code == 250 ? QStringLiteral("<font color=green><b>250 Msg Sent Ok</b></font>")
                                           : QString::number(code);
        logLine(QStringLiteral("# <b>MAIL FINISHED</b> Code:%1 with %2 more to go, %3<br><br>")
                    .arg(result)
                    .arg(m_queue.size())
                    .arg(m_inbox.contains('\n') ? 1 : 0));
        processNextMail();
        return;
    }
    if (mail->progress != CommandsSent || mail->expectedCodes.isEmpty())
        return;
    // Replies come in the order of the commands, so the first remaining code belongs to this one.
    const int expected = mail->expectedCodes.takeFirst();
    --mail->outstanding;
    // One wrong code refuses the whole mail, even if other recipients were accepted. Only the
    // first is reported, so finish() is not called again for later ones.
    if (code != expected && !mail->refused) {
        mail->refused = true;
        if (mail->reply)
            mail->reply->finish(true, code, text);
        logLine(QStringLiteral("Mail error %1 <br>").arg(escHtml(QString::number(code) + QLatin1Char(' ') + text)));
    }
    if (mail->refused) {
        // The replies to commands already sent come first; then RSET.
        if (mail->outstanding > 0)
            return;
        m_queue.removeFirst();
        delete mail;
        // commandReset() does nothing unless the state is Ready.
        m_state = Ready;
        commandReset();
        return;
    }
    if (mail->outstanding > 0)
        return;
    // Without pipelining this sends the commands one by one; with it, only DATA is left here.
    if (mail->sent < mail->commands.size()) {
        writeNextCommand(mail);
        return;
    }
    // 354: the message text.
    mail->progress = DataSent;
    // The server now takes what it gets as message text, so after a failure an RSET would be read
    // as part of the mail. Closing the connection is the way out.
    if (!mail->message.write(m_socket)) {
        qCWarning(lcSmtpServer) << "Error writing mail";
        m_queue.removeFirst();
        if (mail->reply)
            mail->reply->finish(true, -1, QStringLiteral("Error sending mail DATA"));
        delete mail;
        // Keeps the coming socket error from failing the next mail, which is sent over a new
        // connection.
        m_closingOnPurpose = true;
        m_socket->disconnectFromHost();
        return;
    }
    logLine(QStringLiteral("Mail sent<br>"));
    // The server answers only after taking in the whole message, so this wait has its own limit.
    setDeadline(ReplyDeadline, m_finalTimeoutMs, QStringLiteral("the reply to the message"));
}

void Server::commandReset()
{
    if (m_state != Ready)
        return;
    logLine(QStringLiteral("Sending RESET<br>"));
    // Makes the server forget the refused sender and recipients, so the next MAIL FROM starts a
    // new transaction in the same session.
    write("RSET\r\n");
    m_state = Resetting;
    setDeadline(ReplyDeadline, m_commandTimeoutMs, QStringLiteral("the reply to RSET"));
}

} // namespace SimpleMail
