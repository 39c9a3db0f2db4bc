/*
 * Sets up a mail client whose SMTP server is a local port, and turns the client's queue into plain
 * records. The constructor listens first, because the settings need the port number, and hands the
 * settings over before the client loads them. mails() serialises each queued message and decodes
 * its body, leaving the queue as it was, so a later call returns the earlier mails again.
 */
#include "mailcapture.h"

#include "foundation/encoding.h"
#include "mail/mimemessage.h"
#include "mail/mimemultipart.h"
#include "mail/server.h"

#include <QBuffer>

namespace {
// Soft line breaks go first, so the loop meets only escapes: "=C3=A9" becomes two bytes, which the
// caller reads as UTF-8.
QByteArray qpDecode(const QByteArray &in)
{
    QByteArray text = in;
    text.replace("=\r\n", "");
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == '=' && i + 2 < text.size()) {
            out.append(char(text.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else {
            out.append(text.at(i));
        }
    }
    return out;
}

QStringList addresses(const QList<SimpleMail::EmailAddress> &list)
{
    QStringList out;
    for (const auto &a : list)
        out << a.address();
    return out;
}
} // namespace

MailCapture::MailCapture()
{
    // Port 0 lets the system pick a free port.
    m_silent.listen(QHostAddress::LocalHost, 0);
    m_settings = std::make_unique<AppSettings>(m_dir.filePath(QStringLiteral("capture.ini")), QString());
    m_settings->setEmailService(QStringLiteral("smtp/host"), QStringLiteral("127.0.0.1"));
    m_settings->setEmailService(QStringLiteral("smtp/port"), m_silent.serverPort());
    m_settings->setEmailService(QStringLiteral("smtp/user"), QStringLiteral("box@example.org"));
    m_settings->setEmailService(QStringLiteral("smtp/pw"), toBase64Text(QStringLiteral("pw-1234")));
    m_settings->setEmailService(QStringLiteral("defaultCCAddr"), QStringLiteral("admin@example.org"));
    m_settings->setEmailService(QStringLiteral("defaultCCName"), QStringLiteral("Admin"));
    client.setSettings(m_settings.get());
    client.loadSettings();
}

QList<CapturedMail> MailCapture::mails() const
{
    QList<CapturedMail> out;
    for (const SimpleMail::MimeMessage &m : client.sender()->queuedMessages()) {
        CapturedMail c;
        c.to = addresses(m.toRecipients());
        c.cc = addresses(m.ccRecipients());
        c.bcc = addresses(m.bccRecipients());
        c.subject = m.subject();
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        m.content()->write(&b);
        const QByteArray data = b.data();
        const int start = data.indexOf("quoted-printable\r\n\r\n");
        const int end = data.indexOf("\r\n--", start);
        // 20 is the length of the marker found above: 16 characters and two line ends.
        c.body = QString::fromUtf8(qpDecode(data.mid(start + 20, end - start - 20)));
        out << c;
    }
    return out;
}
