// Cuts encoded MIME bodies into lines: soft breaks for quoted-printable
// (a line position that carries over from chunk to chunk) and fixed slices
// for base64.
#pragma once

#include <QByteArray>

namespace SimpleMail {

class MimeLineWrapper
{
public:
    explicit MimeLineWrapper(int lineLength = 76) : m_lineLength(lineLength) {}

    // Inserts "=\r\n" before a byte that would pass column 75, and before an
    // "=" past column 73, so an "=XX" escape is never split.
    QByteArray softWrap(const QByteArray &encoded);
    // Slices of lineLength characters, each followed by "\r\n".
    QByteArray base64Lines(const QByteArray &encoded) const;
    void reset() { m_position = 0; }

private:
    int m_lineLength;
    int m_position = 0;
};

} // namespace SimpleMail
