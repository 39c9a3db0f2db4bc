/*
 * Holds one outgoing mail in a data block that copies share, and turns it into the text that
 * follows SMTP DATA. write() builds the header lines in memory, lets the multipart content append
 * its own headers and body, doubles leading dots and only then hands the result to the device. A
 * setter called on one copy shows in the others. Bcc addresses are kept for the envelope and do
 * not appear in the header block.
 */
#include "mail/mimemessage.h"

#include "foundation/clock.h"
#include "mail/mimeencoding.h"
#include "mail/mimemultipart.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QUrl>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMimeMessage, "simplemail.mimemessage")

namespace SimpleMail {

struct MimeMessage::Data
{
    QList<EmailAddress> to;
    QList<EmailAddress> cc;
    QList<EmailAddress> bcc;
    QString subject;
    EmailAddress sender;
    // Lives as long as the last copy of the message, so the plain pointer from content() must not
    // outlast that copy.
    std::unique_ptr<MimeMultiPart> content = std::make_unique<MimeMultiPart>(MimeMultiPart::Related);
};

MimeMessage::MimeMessage() : d(std::make_shared<Data>()) {}
MimeMessage::~MimeMessage() = default;
MimeMessage::MimeMessage(const MimeMessage &other) = default;
MimeMessage &MimeMessage::operator=(const MimeMessage &other) = default;

void MimeMessage::setSender(const EmailAddress &sender) { d->sender = sender; }
void MimeMessage::addTo(const EmailAddress &address) { d->to.append(address); }
void MimeMessage::addCc(const EmailAddress &address) { d->cc.append(address); }
void MimeMessage::addBcc(const EmailAddress &address) { d->bcc.append(address); }
void MimeMessage::setSubject(const QString &subject) { d->subject = subject; }
QString MimeMessage::subject() const { return d->subject; }
void MimeMessage::addPart(MimePart *part) { d->content->addPart(part); }
EmailAddress MimeMessage::sender() const { return d->sender; }
QList<EmailAddress> MimeMessage::toRecipients() const { return d->to; }
QList<EmailAddress> MimeMessage::ccRecipients() const { return d->cc; }
QList<EmailAddress> MimeMessage::bccRecipients() const { return d->bcc; }
MimeMultiPart *MimeMessage::content() const { return d->content.get(); }

QByteArray MimeMessage::encodeHeaderText(const QString &text)
{
    // simplified() turns a run of white space, line breaks included, into one blank, so a subject
    // or name cannot start a new header line.
    const QString simple = text.simplified();
    const QByteArray utf8 = simple.toUtf8();
    // Equal only for pure ASCII: "é" is the byte E9 in Latin-1 but C3 A9 in UTF-8.
    if (utf8 == simple.toLatin1())
        return utf8;
    int printable = 0;
    int escaped = 0;
    quotedPrintableEncode(utf8, true, &printable, &escaped);
    // 8 printable and 2 escaped give 0.8 and choose Q; 7 and 3 give 0.7 and choose B.
    const bool useQ = printable + escaped > 0 && double(printable) / double(printable + escaped) >= 0.8;
    auto encode = [useQ](const QByteArray &bytes) {
        return useQ ? quotedPrintableEncode(bytes, true) : bytes.toBase64();
    };
    // Encoded words of at most 75 characters (RFC 2047), each holding whole
    // characters, a longer text folded over several lines.
    const QByteArray open = useQ ? QByteArrayLiteral("=?utf-8?Q?") : QByteArrayLiteral("=?utf-8?B?");
    // The opening takes 10 characters and the closing "?=" 2, which leaves 63. Base64 comes in
    // fours, so a B word uses at most 60 of them, or 45 bytes.
    const int maxPayload = 75 - open.size() - 2;
    QList<QByteArray> words;
    QByteArray chunk;
    for (int i = 0; i < simple.size();) {
        // A surrogate pair is taken as one unit; its halves alone are not valid UTF-8.
        const int n = simple.at(i).isHighSurrogate() && i + 1 < simple.size() ? 2 : 1;
        const QByteArray ch = simple.mid(i, n).toUtf8();
        i += n;
        // The encoded size is measured, since one character may grow to several escapes. The check
        // for an empty chunk keeps an empty word out of the list.
        if (!chunk.isEmpty() && encode(chunk + ch).size() > maxPayload) {
            words << encode(chunk);
            chunk.clear();
        }
        chunk += ch;
    }
    if (!chunk.isEmpty())
        words << encode(chunk);
    QByteArray out;
    for (int w = 0; w < words.size(); ++w)
        out += (w == 0 ? QByteArrayLiteral(" ") : QByteArrayLiteral("\r\n ")) + open + words.at(w) + "?=";
    return out;
}

QByteArray MimeMessage::messageId() const
{
    // Unique per mail; the sender's domain names where it was made.
    const QString address = d->sender.address();
    const int at = address.lastIndexOf(QLatin1Char('@'));
    QString domain = at >= 0 ? address.mid(at + 1).trimmed() : QString();
    if (domain.isEmpty() || domain.contains(QLatin1Char('>')) || domain.contains(QLatin1Char(' ')))
        domain = QStringLiteral("localhost");
    QRandomGenerator *random = QRandomGenerator::system();
    return "<" + QByteArray::number(random->generate64(), 16) + "." + QByteArray::number(random->generate64(), 16) + "@"
        + QUrl::toAce(domain) + ">";
}

QByteArray MimeMessage::encodeAddressList(const QByteArray &header, const QList<EmailAddress> &list)
{
    if (list.isEmpty())
        return QByteArray();
    QByteArray out = header;
    for (int i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        const EmailAddress &a = list.at(i);
        if (!a.name().isEmpty())
            out += encodeHeaderText(a.name()) + " <" + a.address().toLatin1() + '>';
        else
            out += '<' + a.address().toLatin1() + '>';
    }
    return out + "\r\n";
}

bool MimeMessage::write(QIODevice *device) const
{
    QBuffer text;
    text.open(QIODevice::WriteOnly);
    QByteArray head = encodeAddressList("From: ", {d->sender});
    head += encodeAddressList("To: ", d->to);
    head += encodeAddressList("Cc: ", d->cc);
    const QDateTime now = Clock::instance()->nowUtc().toLocalTime();
    head += "Date: " + now.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    head += "Message-ID: " + messageId() + "\r\n";
    head += "Subject: " + encodeHeaderText(d->subject);
    // No blank line follows here: the content's write() adds its Content-Type lines first and then
    // ends the header block.
    head += "\r\nMIME-Version: 1.0\r\n";
    text.write(head);
    // Nothing has reached the device yet, so a part that fails leaves no half-written mail there.
    if (!d->content->write(&text)) {
        qCWarning(lcMimeMessage) << "Failed to write MIME content";
        return false;
    }
    // RFC 5321 transparency: a line that begins with "." gets a second one.
    QByteArray data = text.data();
    data.replace("\n.", "\n..");
    if (data.startsWith('.'))
        data.prepend('.');
    // The end mark is written after the doubling; otherwise its own dot would be doubled and the
    // server would go on waiting for the end.
    return writeAll(device, data) && writeAll(device, "\r\n.\r\n");
}

} // namespace SimpleMail
