#include "foundation/remoteerrorblock.h"

QString errorBlockText(const QByteArray &chunk, bool *inBlock)
{
    if (!inBlock)
        return QString();
    static const QString startMark = QStringLiteral("VESK::ERROR");
    static const QString endMark = QStringLiteral("VESK::END");
    const int zero = chunk.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? chunk : chunk.left(zero));

    int start = 0;
    if (!*inBlock) {
        const int at = text.indexOf(startMark);
        if (at < 0)
            return QString();
        start = at + startMark.length();
        *inBlock = true;
    }
    // The end marker counts only behind the start: an end marker left over
    // from an earlier block must not close the one that opens here.
    int end = text.indexOf(endMark, start);
    if (end < 0)
        end = text.length();
    else
        *inBlock = false;
    return text.mid(start, end - start);
}
