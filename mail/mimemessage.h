// One outgoing e-mail: envelope recipients, header block and a
// "multipart/related" body, written as the text that follows SMTP DATA.
// Copies share one message; a message is not changed once a copy is queued.
#pragma once

#include "mail/emailaddress.h"

#include <QList>
#include <QString>

#include <memory>

class QIODevice;

namespace SimpleMail {

class MimePart;
class MimeMultiPart;

class MimeMessage
{
public:
    MimeMessage();
    virtual ~MimeMessage();
    MimeMessage(const MimeMessage &other);
    MimeMessage &operator=(const MimeMessage &other);

    void setSender(const EmailAddress &sender);
    void addTo(const EmailAddress &address);
    void addCc(const EmailAddress &address);
    void addBcc(const EmailAddress &address);
    void setSubject(const QString &subject);
    QString subject() const;
    // The content takes ownership.
    void addPart(MimePart *part);

    EmailAddress sender() const;
    QList<EmailAddress> toRecipients() const;
    QList<EmailAddress> ccRecipients() const;
    QList<EmailAddress> bccRecipients() const;
    MimeMultiPart *content() const;

    // The whole DATA text, ending with "\r\n.\r\n"; lines that begin with
    // "." get a second one. False when a write was short.
    bool write(QIODevice *device) const;

    // Simplified header text: bytes as they stand when ASCII, else one RFC
    // 2047 word (Q when at least 80 % stays readable, else B) with a
    // leading blank; a text longer than one word of 75 characters goes into
    // several, folded onto lines of their own.
    static QByteArray encodeHeaderText(const QString &text);
    // "<random@sender's domain>", new for every call.
    QByteArray messageId() const;
    // "To: " + the list + "\r\n"; nothing for an empty list.
    static QByteArray encodeAddressList(const QByteArray &header, const QList<EmailAddress> &list);

private:
    struct Data;
    std::shared_ptr<Data> d;
};

} // namespace SimpleMail
