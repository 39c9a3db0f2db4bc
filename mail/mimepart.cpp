/*
 * Writes a part as header lines, a blank line and the encoded content. write() is the shared
 * entry; it calls the virtual writeData(), which a subclass can replace to produce another body
 * under the same header. The content is read in chunks, so a large device is not loaded whole.
 */
#include "mail/mimepart.h"

#include "mail/mimeencoding.h"

#include <QBuffer>
#include <QIODevice>

namespace SimpleMail {

bool writeAll(QIODevice *device, const QByteArray &bytes)
{
    return device->write(bytes) == bytes.size();
}

MimePart::MimePart() = default;
MimePart::~MimePart() = default;

void MimePart::setContentDevice(QIODevice *device)
{
    m_content.reset(device);
}

void MimePart::setContent(const QString &text)
{
    auto *buffer = new QBuffer;
    // The buffer stays open with its position at the end; writeData() goes back to the start,
    // which also lets a part be written more than once.
    buffer->open(QIODevice::ReadWrite);
    buffer->write(text.toUtf8());
    setContentDevice(buffer);
}

bool MimePart::write(QIODevice *device)
{
    QByteArray head = "Content-Type: " + m_contentType;
    if (!m_contentName.isEmpty())
        head += "; name=\"" + m_contentName + '"';
    if (!m_charset.isEmpty())
        head += "; charset=" + m_charset;
    if (!m_boundary.isEmpty())
        head += "; boundary=" + m_boundary;
    head += "\r\n";
    switch (m_encoding) {
    case SevenBit:
        head += "Content-Transfer-Encoding: 7bit\r\n";
        break;
    case EightBit:
        head += "Content-Transfer-Encoding: 8bit\r\n";
        break;
    case Base64:
        head += "Content-Transfer-Encoding: base64\r\n";
        break;
    case QuotedPrintable:
        head += "Content-Transfer-Encoding: quoted-printable\r\n";
        break;
    }
    head += "\r\n";
    if (!writeAll(device, head))
        return false;
    return writeData(device);
}

bool MimePart::writeData(QIODevice *device)
{
    if (!m_content)
        return false;
    if (m_content->isOpen()) {
        if (!m_content->seek(0))
            return false;
    } else if (!m_content->open(QIODevice::ReadOnly)) {
        return false;
    }
    m_wrapper.reset();
    // 6000 divides by 3, so a full chunk gives 8000 base64 characters without "=" padding in the
    // middle of the body.
    const int chunk = m_encoding == Base64 ? 6000 : 4096;
    while (!m_content->atEnd()) {
        const QByteArray data = m_content->read(chunk);
        if (data.isEmpty())
            break;
        QByteArray out;
        if (m_encoding == Base64)
            out = m_wrapper.base64Lines(data.toBase64());
        else if (m_encoding == QuotedPrintable)
            out = m_wrapper.softWrap(quotedPrintableEncode(data, false));
        else
            out = data;
        if (!writeAll(device, out))
            return false;
    }
    // Ends the last line, so that a boundary written next starts on a line of its own.
    return writeAll(device, "\r\n");
}

} // namespace SimpleMail
