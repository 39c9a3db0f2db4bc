// One part of a MIME body: its header lines and its content, read from a
// device the part owns. Parts are used through pointers and never copied.
#pragma once

#include "mail/mimelinewrapper.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

namespace SimpleMail {

class MimePart
{
public:
    enum Encoding { SevenBit = 0, EightBit = 1, Base64 = 2, QuotedPrintable = 3 };

    MimePart();
    virtual ~MimePart();
    MimePart(const MimePart &) = delete;
    MimePart &operator=(const MimePart &) = delete;

    // Replaces the content by the text's UTF-8 bytes in memory.
    void setContent(const QString &text);
    // Header block, then the body; false at the first short write.
    bool write(QIODevice *device);
    // The body alone, ending with "\r\n"; false on a short write or when the
    // content cannot be read.
    virtual bool writeData(QIODevice *device);

    QByteArray contentType() const { return m_contentType; }
    void setContentType(const QByteArray &type) { m_contentType = type; }
    void setContentName(const QByteArray &name) { m_contentName = name; }
    void setCharset(const QByteArray &charset) { m_charset = charset; }
    void setEncoding(Encoding encoding) { m_encoding = encoding; }
    Encoding encoding() const { return m_encoding; }

protected:
    void setContentDevice(QIODevice *device);
    QByteArray m_boundary;

private:
    std::unique_ptr<QIODevice> m_content;
    QByteArray m_contentName;
    QByteArray m_contentType;
    QByteArray m_charset;
    MimeLineWrapper m_wrapper;
    Encoding m_encoding = SevenBit;
};

// True when the whole block went to the device.
bool writeAll(QIODevice *device, const QByteArray &bytes);

} // namespace SimpleMail
