/*
 * Writes its parts in the order they were added, each after a boundary line, and finishes with the
 * closing boundary.
 */
#include "mail/mimemultipart.h"

#include <QUuid>

namespace SimpleMail {

MimeMultiPart::MimeMultiPart(MultiPartType type) : m_type(type)
{
    // Indexed by the enum value, so both must keep the same order.
    static const char *const types[] = {"multipart/mixed",   "multipart/digest", "multipart/alternative",
                                        "multipart/related", "multipart/report", "multipart/signed",
                                        "multipart/encrypted"};
    setContentType(types[type]);
    setEncoding(EightBit);
    // 16 bytes become 32 hex digits, which need no quotes in the Content-Type line.
    m_boundary = QUuid::createUuid().toRfc4122().toHex();
}

MimeMultiPart::~MimeMultiPart() = default;

void MimeMultiPart::addPart(MimePart *part)
{
    m_parts.emplace_back(part);
}

bool MimeMultiPart::writeData(QIODevice *device)
{
    for (const auto &part : m_parts) {
        if (!writeAll(device, "--" + m_boundary + "\r\n") || !part->write(device))
            return false;
    }
    return writeAll(device, "--" + m_boundary + "--\r\n");
}

} // namespace SimpleMail
