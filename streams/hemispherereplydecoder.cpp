/*
 * Scans a chunk for Hemisphere binary messages and command replies and returns them as text.
 * Nothing is carried over between calls, so a message split across two chunks is not recognised.
 */
#include "streams/hemispherereplydecoder.h"

#include <QStringList>

HemisphereReplyDecoder::HemisphereReplyDecoder(bool verbose, Console *console, MountPt *mountPt, void *)
    : m_verbose(verbose)
    , m_console(console)
    , m_mountPt(mountPt)
{
}

QString HemisphereReplyDecoder::decodeBin(const QByteArray &chunk) const
{
    QStringList found;
    const auto *b = reinterpret_cast<const quint8 *>(chunk.constData());
    const int n = chunk.size();
    int i = chunk.indexOf("$BIN");
    while (i >= 0) {
        // After a failed check the search resumes one byte on, so a message starting inside a
        // damaged one is still found. A good message is skipped whole, so "$BIN" within its data
        // is not taken for a start.
        int next = i + 1;
        if (i + 8 <= n) {
            const int id = b[i + 4] | (b[i + 5] << 8);
            const int len = b[i + 6] | (b[i + 7] << 8);
            // With 16 data bytes the message takes 8 + 16 + 4 = 28 bytes.
            const int end = i + 8 + len + 4; // data, sum, CR LF
            if (end <= n) {
                quint16 sum = 0;
                for (int k = i + 8; k < i + 8 + len; ++k)
                    sum = quint16(sum + b[k]);
                const quint16 given = quint16(b[i + 8 + len] | (b[i + 9 + len] << 8));
                if (sum == given && b[end - 2] == '\r' && b[end - 1] == '\n') {
                    found << QStringLiteral("BIN%1(%2)").arg(id).arg(len);
                    next = end;
                }
            }
        }
        i = chunk.indexOf("$BIN", next);
    }
    return found.join(QLatin1String(", "));
}

QString HemisphereReplyDecoder::decodeReplies(const QByteArray &chunk) const
{
    QStringList found;
    int i = chunk.indexOf("$>");
    while (i >= 0) {
        const int e = chunk.indexOf("\r\n", i);
        // Without CR LF the line is incomplete, and no later one can be complete either.
        if (e < 0)
            break;
        found << QString::fromLatin1(chunk.mid(i, e - i)).toHtmlEscaped();
        i = chunk.indexOf("$>", e);
    }
    return found.join(QLatin1String("<br>"));
}
