/*
 * Breaks encoded text into lines, with soft breaks for quoted-printable and plain CRLF for base64.
 * The column survives between softWrap() calls, so text may arrive in pieces.
 */
#include "mail/mimelinewrapper.h"

namespace SimpleMail {

QByteArray MimeLineWrapper::softWrap(const QByteArray &encoded)
{
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 24 + 4);
    for (const char c : encoded) {
        ++m_position;
        if (c == '\n') {
            out.append(c);
            m_position = 0;
            continue;
        }
        // With a line length of 76, column 75 is the last for text, leaving room for the soft
        // break's "=". An escape may start no later than column 73, so =XX is never split.
        if (m_position > m_lineLength - 1 || (c == '=' && m_position > m_lineLength - 3)) {
            out.append("=\r\n");
            m_position = 1;
        }
        out.append(c);
    }
    return out;
}

QByteArray MimeLineWrapper::base64Lines(const QByteArray &encoded) const
{
    QByteArray out;
    out.reserve(encoded.size() + (encoded.size() / m_lineLength + 1) * 2);
    for (int i = 0; i < encoded.size(); i += m_lineLength) {
        out.append(encoded.mid(i, m_lineLength));
        out.append("\r\n");
    }
    return out;
}

} // namespace SimpleMail
