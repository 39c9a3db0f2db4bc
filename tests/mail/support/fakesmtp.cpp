/*
 * Each accepted socket goes straight into a server-side TLS handshake, and the greeting follows
 * once that completes. Incoming bytes gather in a buffer per socket, which one loop splits into
 * command lines or, after DATA is accepted, into a message. Replies are looked up as each command
 * arrives, so changes to the tables affect the next command.
 */
#include "fakesmtp.h"

FakeSmtp::FakeSmtp(const QSslCertificate &cert, const QSslKey &key) : m_cert(cert), m_key(key)
{
    replies.insert(QStringLiteral("EHLO"), "250-fake greets you\r\n250-PIPELINING\r\n250 AUTH PLAIN\r\n");
    replies.insert(QStringLiteral("AUTH"), "235 2.7.0 Authentication successful\r\n");
    replies.insert(QStringLiteral("MAIL"), "250 2.1.0 Ok\r\n");
    replies.insert(QStringLiteral("RCPT"), "250 2.1.5 Ok\r\n");
    replies.insert(QStringLiteral("DATA"), "354 End data with <CR><LF>.<CR><LF>\r\n");
    replies.insert(QStringLiteral("."), "250 2.0.0 Ok: queued\r\n");
    replies.insert(QStringLiteral("RSET"), "250 2.0.0 Ok\r\n");
    replies.insert(QStringLiteral("QUIT"), "221 2.0.0 Bye\r\n<close>");
}

int FakeSmtp::openSockets() const
{
    int n = 0;
    for (const auto &s : m_sockets)
        if (s && s->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

QStringList FakeSmtp::verbs() const
{
    QStringList out;
    for (const QString &l : lines)
        out << l.section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
    return out;
}

void FakeSmtp::incomingConnection(qintptr handle)
{
    ++connections;
    auto *s = new QSslSocket(this);
    if (!s->setSocketDescriptor(handle)) {
        delete s;
        return;
    }
    m_sockets << s;
    s->setLocalCertificate(m_cert);
    s->setPrivateKey(m_key);
    connect(s, &QSslSocket::encrypted, this, [this, s]() {
        ++handshakes;
        if (!greeting.isEmpty())
            s->write(greeting);
    });
    connect(s, &QIODevice::readyRead, this, [this, s]() { onReadyRead(s); });
    connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
    s->startServerEncryption();
}

void FakeSmtp::reply(QSslSocket *s, const QString &verb, const QByteArray &bytes)
{
    QByteArray out = bytes;
    // "<close>" is 7 bytes; on its own it closes without sending anything.
    const bool close = out.endsWith("<close>");
    if (close)
        out.chop(7);
    if (!out.isEmpty())
        s->write(out);
    // Qt writes out pending data before disconnecting, so the reply still goes first.
    if (close)
        s->disconnectFromHost();
    Q_UNUSED(verb);
}

void FakeSmtp::onReadyRead(QSslSocket *s)
{
    QByteArray &buf = m_buffers[s];
    buf += s->readAll();
    // One read may hold several pipelined commands or half of one; an incomplete rest stays in the
    // buffer.
    for (;;) {
        if (m_inData.value(s)) {
            const int end = buf.indexOf("\r\n.\r\n");
            if (end < 0)
                return;
            // For "Hi\r\n.\r\n", end is 2: "Hi\r\n" is kept and 7 bytes are removed.
            messages << buf.left(end + 2);
            buf.remove(0, end + 5);
            m_inData[s] = false;
            lines << QStringLiteral(".");
            reply(s, QStringLiteral("."), replies.value(QStringLiteral(".")));
            continue;
        }
        const int nl = buf.indexOf("\r\n");
        if (nl < 0)
            return;
        const QString line = QString::fromLatin1(buf.left(nl));
        buf.remove(0, nl + 2);
        lines << line;
        const QString verb = line.section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0).toUpper();
        // A missing verb gets the 500, an empty entry silence.
        QByteArray r = replies.value(verb, "500 5.5.2 unknown\r\n");
        if (verb == QLatin1String("RCPT")) {
            const QString addr = line.section(QLatin1Char('<'), 1).section(QLatin1Char('>'), 0, 0);
            r = rcptReplies.value(addr, r);
        }
        // After any other reply to DATA, the following lines are still read as commands.
        if (verb == QLatin1String("DATA") && r.startsWith("354"))
            m_inData[s] = true;
        reply(s, verb, r);
    }
}
