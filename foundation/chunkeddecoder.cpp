/*
 * Walks each piece of input through a state machine: size line, data, the line end after the data,
 * then the next size line, until a zero size leads to the trailers and an empty line finishes. An
 * unfinished line waits in m_line and the rest of a chunk in m_remaining, so the next call resumes
 * where the bytes ran out. Finished and Failed are left only through reset().
 */
#include "foundation/chunkeddecoder.h"

#include <cctype>

void ChunkedDecoder::reset()
{
    m_state = State::SizeLine;
    m_line.clear();
    m_remaining = 0;
    m_error.clear();
}

void ChunkedDecoder::fail(const QString &text)
{
    m_state = State::Failed;
    m_error = text;
    m_line.clear();
}

bool ChunkedDecoder::takeLine(const QByteArray &bytes, int *pos, QByteArray *line)
{
    const int end = bytes.indexOf('\n', *pos);
    if (end < 0) {
        m_line += bytes.mid(*pos);
        *pos = bytes.size();
        if (m_line.size() > kMaxLineBytes)
            fail(QStringLiteral("chunk line longer than %1 bytes").arg(kMaxLineBytes));
        return false;
    }
    m_line += bytes.mid(*pos, end - *pos);
    *pos = end + 1;
    if (m_line.size() > kMaxLineBytes) {
        fail(QStringLiteral("chunk line longer than %1 bytes").arg(kMaxLineBytes));
        return false;
    }
    // Checked on the joined line, so a CR that ended the previous piece is still removed when the
    // LF opens this one.
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    *line = m_line;
    m_line.clear();
    return true;
}

QByteArray ChunkedDecoder::feed(const QByteArray &bytes)
{
    QByteArray out;
    int pos = 0;
    while (pos < bytes.size() && m_state != State::Finished && m_state != State::Failed) {
        QByteArray line;
        switch (m_state) {
        case State::SizeLine: {
            if (!takeLine(bytes, &pos, &line))
                break;
            const int ext = line.indexOf(';');
            const QByteArray digits = (ext >= 0 ? line.left(ext) : line).trimmed();
            // Fifteen hex digits stay below 2^60, so the value fits a qint64. For "1A;x=1" the
            // extension is cut off, digits is "1A" and the size is 26.
            bool ok = !digits.isEmpty() && digits.size() <= 15;
            for (const char ch : digits) {
                if (!std::isxdigit(static_cast<unsigned char>(ch)))
                    ok = false;
            }
            const qint64 size = ok ? digits.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0) {
                fail(QStringLiteral("malformed chunk size line [%1]").arg(QString::fromLatin1(line.left(40))));
                break;
            }
            m_remaining = size;
            m_state = size == 0 ? State::Trailer : State::Data;
            break;
        }
        case State::Data: {
            // Bounded by the bytes left in this piece, so the int cast holds even for a huge chunk
            // size.
            const int n = int(qMin<qint64>(m_remaining, bytes.size() - pos));
            out += bytes.mid(pos, n);
            pos += n;
            m_remaining -= n;
            if (m_remaining == 0)
                m_state = State::DataEnd;
            break;
        }
        case State::DataEnd:
            if (!takeLine(bytes, &pos, &line))
                break;
            if (!line.isEmpty())
                fail(QStringLiteral("chunk data not followed by a line end"));
            else
                m_state = State::SizeLine;
            break;
        case State::Trailer:
            if (!takeLine(bytes, &pos, &line))
                break;
            if (line.isEmpty())
                m_state = State::Finished;
            break;
        case State::Finished:
        case State::Failed:
            break;
        }
    }
    return out;
}
