/*
 * Finds complete UBX messages in receiver bytes and lists them by class, id and payload length.
 * decode() turns hexadecimal text into bytes for messagesText(), which formats the spans that
 * scan() returns; all framing and checking happens in scan(). No bytes are kept between calls, so
 * a message split over two blocks must be passed again from the offset given in tail.
 */
#include "streams/ubxreplydecoder.h"

#include <QStringList>

UbxReplyDecoder::UbxReplyDecoder(bool verbose, Console *console, MountPt *mountPt, int)
    : m_verbose(verbose)
    , m_console(console)
    , m_mountPt(mountPt)
{
}

QString UbxReplyDecoder::decode(const QString &hexText)
{
    QString digits = hexText;
    digits.remove(QLatin1Char(' '));
    return messagesText(QByteArray::fromHex(digits.toLatin1()));
}

QVector<UbxReplyDecoder::Span> UbxReplyDecoder::scan(const QByteArray &bytes, int *tail)
{
    QVector<Span> found;
    const auto *b = reinterpret_cast<const quint8 *>(bytes.constData());
    const int n = bytes.size();
    int open = -1; // the first unfinished message after the last complete one
    int i = 0;
    while (i < n) {
        // A lone B5 as the last byte gets past this test too, as it may begin a message.
        if (b[i] != 0xB5 || (i + 1 < n && b[i + 1] != 0x62)) {
            ++i;
            continue;
        }
        if (i + 8 > n) {
            if (open < 0)
                open = i;
            ++i;
            continue;
        }
        // Length bytes 02 01 give 0x0102 = 258, so the whole message takes 266 bytes.
        const int len = b[i + 4] | (b[i + 5] << 8);
        const int end = i + 6 + len + 2; // one past the second check byte
        // B5 62 can occur by chance and claim a length past the end. Its offset is noted, but the
        // scan moves on by one byte, and a complete message found later clears the note.
        if (end > n) {
            if (open < 0)
                open = i;
            ++i;
            continue;
        }
        quint8 a = 0, c = 0;
        for (int k = i + 2; k < i + 6 + len; ++k) {
            a = quint8(a + b[k]);
            c = quint8(c + a);
        }
        if (a != b[end - 2] || c != b[end - 1]) {
            ++i;
            continue;
        }
        found.append({i, end - i});
        open = -1;
        i = end;
    }
    if (tail)
        *tail = open >= 0 ? open : n;
    return found;
}

QString UbxReplyDecoder::messagesText(const QByteArray &bytes)
{
    QStringList found;
    const auto *b = reinterpret_cast<const quint8 *>(bytes.constData());
    for (const Span &s : scan(bytes)) {
        const int i = s.start;
        found << QStringLiteral("UBX-%1-%2(%3)")
                     .arg(b[i + 2], 2, 16, QLatin1Char('0'))
                     .arg(b[i + 3], 2, 16, QLatin1Char('0'))
                     .arg(s.size - 8)
                     .toUpper();
    }
    return found.join(QLatin1String(", "));
}
