/*
 * Reads and writes single ban and exempt items as text. The address parsers cut at the first "#"
 * before they look for "~" or "-", so these signs inside a note or mount point stay plain text,
 * and the two tail fields are unescaped only after the cuts.
 */
#include "protection/ipbanitems.h"

// "%" is replaced first, or it would escape the codes added after it, and "^" must be gone before
// it can stand for a comma. "a,b#c^d" becomes "a^b^!^c%5Ed".
QString IpBanItems::escapeField(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('%'), QLatin1String("%25"));
    t.replace(QLatin1Char('^'), QLatin1String("%5E"));
    t.replace(QLatin1Char(','), QLatin1Char('^'));
    t.replace(QLatin1Char('#'), QLatin1String("^!^"));
    return t;
}

QString IpBanItems::unescapeField(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("^!^"), QLatin1String("#"));
    t.replace(QLatin1Char('^'), QLatin1Char(','));
    t.replace(QLatin1String("%5E"), QLatin1String("^"), Qt::CaseInsensitive);
    // "%25" comes last: the stored "%255E" has to read back as the text "%5E", not as "^".
    t.replace(QLatin1String("%25"), QLatin1String("%"));
    return t;
}

namespace {

// Note and mount point after the head: "head#note#mount".
void readTail(const QString &item, int h1, IpBanItems::Item *out)
{
    if (h1 < 0)
        return;
    // Without a second "#" the whole rest is the note and the mount point stays empty.
    const int h2 = item.indexOf(QLatin1Char('#'), h1 + 1);
    out->note = IpBanItems::unescapeField(h2 < 0 ? item.mid(h1 + 1) : item.mid(h1 + 1, h2 - h1 - 1));
    if (h2 >= 0)
        out->mountName = IpBanItems::unescapeField(item.mid(h2 + 1)).trimmed();
}

void splitRange(const QString &head, IpBanItems::Item *out)
{
    const int t = head.indexOf(QLatin1Char('~'));
    if (t < 0) {
        out->first = head.trimmed();
        return;
    }
    out->first = head.left(t).trimmed();
    out->last = head.mid(t + 1).trimmed();
    if (out->last == out->first)
        out->last.clear();
}

} // namespace

IpBanItems::Item IpBanItems::parseAddressItem(const QString &item)
{
    Item out;
    const int h1 = item.indexOf(QLatin1Char('#'));
    // Only the head before the first "#" holds the address; a "~" there is
    // a range.
    splitRange(h1 < 0 ? item : item.left(h1), &out);
    readTail(item, h1, &out);
    return out;
}

bool IpBanItems::parseTempItem(const QString &item, Item *out)
{
    const int h1 = item.indexOf(QLatin1Char('#'));
    const QString head = h1 < 0 ? item : item.left(h1);
    const int g = head.indexOf(QLatin1Char('-'));
    if (g < 0)
        return false;
    *out = Item();
    splitRange(head.left(g), out);
    out->hasUntil = true;
    // An end that is no number reads as 0, still with hasUntil set.
    out->untilUtc = head.mid(g + 1).trimmed().toLongLong();
    readTail(item, h1, out);
    return true;
}

IpBanItems::Item IpBanItems::parseWildcard(const QString &item)
{
    Item out;
    const QString t = item.trimmed();
    if (t.endsWith(QLatin1String(".*.*"))) {
        const QString base = t.left(t.size() - 4);
        out.first = base + QLatin1String(".0.0");
        out.last = base + QLatin1String(".255.255");
    } else if (t.endsWith(QLatin1String(".*"))) {
        const QString base = t.left(t.size() - 2);
        out.first = base + QLatin1String(".0");
        out.last = base + QLatin1String(".255");
    } else {
        out.first = t;
    }
    return out;
}

QString IpBanItems::formatItem(const QString &first, const QString &last, bool hasUntil, qint64 untilUtc,
                               const QString &note, const QString &mountName)
{
    QString head = first;
    if (!last.isEmpty())
        head += QLatin1Char('~') + last;
    if (hasUntil)
        head += QLatin1Char('-') + QString::number(untilUtc);
    // One arg call with three texts fills all places in a single pass, so a "%25" made by the
    // escape is not taken for a place marker.
    return QStringLiteral("%1#%2#%3").arg(head, escapeField(note), escapeField(mountName));
}
