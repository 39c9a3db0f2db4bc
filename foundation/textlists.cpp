/*
 * Turns bytes and strings into display text (hex dumps, shortened text, names with replaced
 * characters), tests text for forbidden characters and takes labels apart. The functions share no
 * state; results come back as return values, except where a list is edited in place or a pair is
 * written through pointers.
 */
#include "foundation/textlists.h"

// Only the low eight bits count: 10 gives "0A" and -1 gives "FF".
QString byteHexText(int value)
{
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

QString hexDumpHtml(const QByteArray &data, int bytesPerLine, bool markRtcm2, bool markRtcm3, bool html)
{
    if (bytesPerLine < 8 || bytesPerLine > 32)
        bytesPerLine = 16;
    // Only a null array stops here; an empty one that is not null still gives the "#0000" label
    // and a line end.
    if (data.isNull())
        return QStringLiteral("Empty Array");

    QString out = QStringLiteral("  #0000  0x ");
    out.reserve(data.size() * 3 + (data.size() / bytesPerLine + 1) * 16);
    const int n = data.size();
    for (int i = 0; i < n; ++i) {
        const int b = quint8(data.at(i));
        if (markRtcm2 && b == 0x66)
            out += QLatin1String("<b><u>66</u></b>");
        else if (markRtcm2 && b == 0x59)
            out += QLatin1String("<b><u><i>59</i></u></b>");
        else if (markRtcm3 && b == 0xD3)
            out += QLatin1String("<b><u>D3</u></b>");
        else
            out += byteHexText(b);
        out += QLatin1Char(' ');
        // Offsets are decimal: with 16 bytes a line, the second starts "#0016". No label follows
        // the last byte, so a full last line leaves no empty one behind it.
        if ((i + 1) % bytesPerLine == 0) {
            out += QLatin1String("\r\n");
            if (i + 1 < n)
                out += QStringLiteral("  #%1  0x ").arg(i + 1, 4, 10, QLatin1Char('0'));
        }
    }
    if (!out.endsWith(QLatin1String("\r\n")))
        out += QLatin1String("\r\n");
    if (html)
        out.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    return out;
}

QString elideMiddle(const QString &text, int n)
{
    if (n >= text.length() || n <= 10)
        return text;
    // The five characters of " ... " come off first: n = 20 keeps 7 on each side, 19 in all.
    const int k = (n - 5) / 2;
    return text.left(k) + QLatin1String(" ... ") + text.right(k);
}

QString identifierText(const QString &text)
{
    QString out = text.trimmed();
    for (QChar &c : out) {
        const ushort u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (!keep)
            c = QLatin1Char('_');
    }
    return out;
}

QString fileSafeName(const QString &title)
{
    QString out = title;
    out.replace(QLatin1Char('('), QLatin1String("Frm-"));
    for (const char c : {')', ':', ';', ',', '!', '@', '[', ']', '{', '}'})
        out.replace(QLatin1Char(c), QLatin1Char('-'));
    return out;
}

void noBreakHtmlList(QStringList &list)
{
    for (QString &item : list) {
        item = QLatin1String("<nobr>") + item + QLatin1String("</nobr>");
        // Runs over the whole item, so dashes and blanks inside tags it already holds are replaced
        // too.
        item.replace(QLatin1Char('-'), QLatin1String("&#8209;"));
        item.replace(QLatin1Char(' '), QLatin1String("&nbsp;"));
    }
}

QString insertEveryNth(const QString &text, const QString &separator, const QString &insertion, int n)
{
    // Exactly n separators also leave the text as it is; with n = 2, "a,b,c,d" gets one insertion,
    // before "c".
    if (separator.isEmpty() || n < 1 || text.count(separator) <= n)
        return text;
    QString out = text;
    int found = 0;
    int from = 1; // a separator that opens the text is not counted
    for (;;) {
        const int at = out.indexOf(separator, from);
        if (at < 0)
            break;
        from = at + separator.length();
        if (++found % n == 0) {
            // The search resumes behind the insertion, so separators within it are not counted.
            out.insert(from, insertion);
            from += insertion.length();
        }
    }
    return out;
}

bool forbiddenCharFound(const QString &text, bool comma, bool semicolon, bool colon,
                        bool parentheses, bool dot, bool underscore, bool dash, bool plus)
{
    const auto has = [&text](const char *chars) {
        for (const char *c = chars; *c; ++c) {
            if (text.contains(QLatin1Char(*c)))
                return true;
        }
        return false;
    };
    if (comma && has(","))
        return true;
    if (semicolon && has(";"))
        return true;
    if (colon && has(":"))
        return true;
    if (parentheses && has("()"))
        return true;
    if (dot) {
        const char *set = !dash ? ".+" : (!plus ? ".-" : ".+-");
        if (has(set))
            return true;
    }
    if (underscore && has("_"))
        return true;
    if (dash && has("-"))
        return true;
    // Checked whatever the flags say; a blank is not in the set, and empty text passes.
    return has("@%^#$&<>*!?\\/[]{}='");
}

// `inner` stays untouched unless a closed parenthesis is found, so the caller sets its default.
// "Base (north) x" gives "Base" and "north"; the rest is dropped.
void splitNameAndParen(const QString &text, QString *name, QString *inner)
{
    if (!name)
        return;
    const int open = text.indexOf(QLatin1Char('('));
    if (open < 0) {
        *name = text.trimmed();
        return;
    }
    *name = text.left(open).trimmed();
    const int close = text.indexOf(QLatin1Char(')'), open + 1);
    if (close >= 0 && inner)
        *inner = text.mid(open + 1, close - open - 1).trimmed();
}

int indexByPrefix(const QStringList &items, const QString &code)
{
    if (code.isEmpty())
        return -1;
    // The added blank keeps code "AB" from matching "ABC x"; an item that is just "AB" is not
    // found either.
    const QString head = code + QLatin1Char(' ');
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).startsWith(head))
            return i;
    }
    return -1;
}
