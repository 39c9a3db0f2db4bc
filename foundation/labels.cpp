/*
 * Converts between structured values and the short texts that stand for them: account labels,
 * lists of numbers and names, restriction modes, country names, folded or HTML text. The functions
 * can be called in any order, as nothing but constant tables and one per-thread pattern outlives a
 * call. A few build on each other: accountLabelText cleans its parts before formatAccountLabel
 * assembles them, asciiFold passes what decomposition leaves over to foldLatinLetter, and
 * countryName uses htmlNoBreak for its HTML form.
 */
#include "foundation/labels.h"

#include "foundation/countrycodetable.h"

#include "foundation/encoding.h"

#include <QFile>
#include <QRegExp>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

// Peels the label from both ends: the mail address after the last blank, then the code before the
// first one. "#CA000012 Name" gives code "CA000012" and name "Name". The outputs are cleared
// first, so a part that is not found comes back empty. For an empty label or "CA000000" the result
// is false, yet the code is still set.
bool parseAccountLabel(const QString &label, QString *code, QString *name, QString *email, QString *company)
{
    if (!code || !name || !email || !company)
        return false;
    code->clear();
    name->clear();
    email->clear();
    company->clear();
    if (label.isEmpty() || label == QLatin1String("CA000000")) {
        *code = QStringLiteral("CA000000");
        return false;
    }

    QString rest = label;
    const int lastBlank = label.lastIndexOf(QLatin1Char(' '));
    // The last word counts as a mail address only if it holds an "@"; otherwise it stays part of
    // the name.
    if (lastBlank >= 0 && label.indexOf(QLatin1Char('@'), lastBlank) > lastBlank) {
        QString mail = label.mid(lastBlank + 1).trimmed();
        mail.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
        *email = mail;
        rest = label.left(lastBlank);
    }

    const int open = rest.indexOf(QLatin1Char('['));
    const int close = open < 0 ? -1 : rest.indexOf(QLatin1Char(']'), open + 1);
    if (close > open)
        *company = rest.mid(open + 1, close - open - 1).trimmed();

    // Without a blank there is no code and the whole rest becomes the name.
    const int firstBlank = rest.indexOf(QLatin1Char(' '));
    if (firstBlank > 0) {
        QString c = rest.left(firstBlank).trimmed();
        c.replace(QLatin1String("#CA"), QLatin1String("CA"));
        c.remove(QLatin1Char(','));
        *code = c;
    }
    *name = (firstBlank >= 0 ? rest.mid(firstBlank + 1) : rest).trimmed();
    return true;
}

QString formatAccountLabel(const QString &code, const QString &name, const QString &email, const QString &company)
{
    QString c = code;
    if (!c.startsWith(QLatin1Char('#')))
        c.prepend(QLatin1Char('#'));
    // A code such as "C#0012" has just become "#C#0012"; this makes it "#CA0012".
    c.replace(QLatin1String("#C#"), QLatin1String("#CA"));
    // The multi-argument arg() fills all places in one pass, so a "%1" inside a name is not taken
    // for a placeholder.
    if (!company.isEmpty())
        return QStringLiteral("%1 %2 [%3] <%4> ").arg(c, name, company, email);
    return QStringLiteral("%1 %2 <%3> ").arg(c, name, email);
}

// Every "#" is removed from the code first, so formatAccountLabel puts back exactly one.
QString accountLabelText(const QString &code, const QString &name, const QString &email, const QString &company)
{
    QString c = code;
    c.remove(QLatin1Char('#'));
    QString n = name;
    n.remove(QLatin1String("#C#0000"));
    return formatAccountLabel(c.trimmed(), n.trimmed(), email.trimmed(), company.trimmed());
}

QString valueAfterKey(const QStringList &list, const QString &key)
{
    if (list.isEmpty() || key.isEmpty())
        return QString();
    // The first item that starts with the key wins. The test is a bare prefix match, so the key
    // should include its separator: "Port" would also match "Portal=1".
    for (const QString &item : list) {
        if (item.startsWith(key)) {
            QString v = item;
            return v.remove(key).trimmed();
        }
    }
    return QString();
}

// The list is taken by value, so sorting leaves the caller's order alone. 1077 and 1005 with both
// flags set give "MT1005, MT1077".
QString msgTypeListText(QList<int> numbers, bool sort, bool prefix)
{
    if (numbers.isEmpty())
        return QString();
    if (sort)
        std::sort(numbers.begin(), numbers.end());
    QStringList parts;
    parts.reserve(numbers.size());
    for (int n : numbers)
        parts.append(prefix ? QStringLiteral("MT%1").arg(n) : QString::number(n));
    return parts.join(QLatin1String(", "));
}

QString joinList(const QStringList *list, const QString &separator, int groupSize, const QString &lineBreak)
{
    if (!list || list->isEmpty())
        return QString();
    // A size below 1 would otherwise never describe a group; it now means a break after each item.
    // Items a, b, c with size 2, ", " and "<br>" give "a, b, <br>c": the separator stays in front
    // of an inner break.
    groupSize = qMax(groupSize, 1);
    QString out;
    int inGroup = 0;
    for (const QString &item : *list) {
        out += item + separator;
        if (++inGroup >= groupSize) {
            out += lineBreak;
            inGroup = 0;
        }
    }
    if (out.endsWith(separator))
        out.chop(separator.length());
    else if (out.endsWith(lineBreak))
        out.chop(lineBreak.length());
    return out;
}

// Blank parts are skipped, but a part that is no number is kept as 0, as toInt returns that on
// failure: "1, ,x,3" gives 1, 0, 3.
QList<int> parseIntList(const QString &text)
{
    QList<int> out;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out.append(t.toInt());
    }
    return out;
}

void rewriteListItems(QStringList &list, const QString &marker, const QString &prefix, bool keepBefore)
{
    // An empty marker is found at position 0 of any text, so without this check each item would
    // get the prefix.
    if (marker.isEmpty())
        return;
    for (QString &item : list) {
        const int at = item.indexOf(marker);
        if (at < 0)
            continue;
        // Only the kept part is trimmed, so blanks in the prefix survive. Item "a: b" with marker
        // ":" and prefix "x " becomes "x b", or "x a" with keepBefore.
        item = prefix + (keepBefore ? item.left(at) : item.mid(at + marker.length())).trimmed();
    }
}

QStringList namesBeforeParen(const QStringList &list)
{
    // The result has one entry per input item, so indexes still match; an item that begins with
    // "(" gives an empty entry.
    QStringList out;
    out.reserve(list.size());
    for (const QString &item : list) {
        const int open = item.indexOf(QLatin1Char('('));
        out.append((open < 0 ? item : item.left(open)).trimmed());
    }
    return out;
}

QString firstWord(const QString &text)
{
    // The cut comes before the trim, so a text with a leading blank gives an empty word.
    const int blank = text.indexOf(QLatin1Char(' '));
    return (blank < 0 ? text : text.left(blank)).trimmed();
}

namespace {

// The texts follow the mode bits: 1 active, 2 allow list, 4 prevent list.
const char *const modeWords[] = {"Off", "Active", "Allow", "Active+Allow", "Prevent",
                                 "Active+Prevent", "Allow+Prevent", "Active+Allow+Prevent"};

} // namespace

// The mode is the index into modeWords, so the order of that table must follow the bit sum: 1 + 4
// = 5 is "Active+Prevent".
QString restrictionModeText(int mode)
{
    if (mode < 0 || mode > 7)
        return QStringLiteral("??");
    return QLatin1String(modeWords[mode]);
}

int restrictionModeFromText(const QString &word)
{
    if (word.isEmpty())
        return 0;
    for (int i = 0; i < 8; ++i) {
        if (word == QLatin1String(modeWords[i]))
            return i;
    }
    return 255;
}

// Serves letters that Unicode decomposition does not split into a base letter and a mark. An empty
// result makes asciiFold drop the character.
QString foldLatinLetter(QChar c)
{
    switch (c.unicode()) {
    case 0x00C6: return QStringLiteral("AE");
    case 0x00D0:
    case 0x0110: return QStringLiteral("D");
    case 0x00D7: return QStringLiteral("x");
    case 0x00D8: return QStringLiteral("O");
    case 0x00DE: return QStringLiteral("TH");
    case 0x00DF: return QStringLiteral("ss");
    case 0x00E6: return QStringLiteral("ae");
    case 0x00F0:
    case 0x00F8: return QStringLiteral("o");
    case 0x00F7: return QStringLiteral("/");
    case 0x00FE: return QStringLiteral("th");
    case 0x0111: return QStringLiteral("d");
    case 0x0126: return QStringLiteral("H");
    case 0x0127: return QStringLiteral("h");
    case 0x0131: return QStringLiteral("i");
    case 0x0138: return QStringLiteral("k");
    case 0x0141: return QStringLiteral("L");
    case 0x0142: return QStringLiteral("l");
    case 0x014A: return QStringLiteral("N");
    case 0x014B: return QStringLiteral("n");
    case 0x0152: return QStringLiteral("OE");
    case 0x0153: return QStringLiteral("oe");
    case 0x0166: return QStringLiteral("T");
    case 0x0167: return QStringLiteral("t");
    case 0x0192: return QStringLiteral("f");
    case 0x01B5: return QStringLiteral("Z");
    case 0x0237: return QStringLiteral("j");
    default: return QString();
    }
}

QString asciiFold(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // Decomposition turns "é" into "e" plus a combining accent; the loop below keeps the "e" and
    // drops the accent, which has no entry in foldLatinLetter. "Ærø" becomes "AEro".
    QString decomposed = text.normalized(QString::NormalizationForm_KD);

    // This pattern has always been applied here. Its character set ends at
    // the first "]", which leaves a stray "]" behind: QRegExp rejects the
    // pattern as invalid, and an invalid pattern removes nothing. Names
    // folded so far went through exactly that, so it stays as it is rather
    // than being "fixed" into a filter that would change them.
    // QRegExp keeps match state in the object: one per thread.
    thread_local QRegExp quirk(QStringLiteral("[ A-Za-z0-9,;:'!@#$%^&*()_{}[]:<>?\\s-]"),
                               Qt::CaseSensitive, QRegExp::RegExp);
    decomposed.remove(quirk);

    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const ushort u = c.unicode();
        if (u >= 1 && u <= 127)
            out += c;
        else if (u != 0 && c.isPrint())
            out += foldLatinLetter(c);
    }
    return out;
}

QString stripLineBreaks(const QString &text)
{
    // Checked before the removal, as the ending is gone afterwards. "a\r\nb\r\n" becomes "ab\r\n",
    // while a lone final "\n" is not put back.
    const bool endsWithBreak = text.endsWith(QLatin1String("\r\n"));
    QString out = text;
    out.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    if (endsWithBreak)
        out += QLatin1String("\r\n");
    return out;
}

QString htmlToPlainText(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString out = html;
    // Must run before the tags are removed, or the line breaks would vanish with them. Only this
    // exact spelling gives a break.
    out.replace(QLatin1String("<br>"), QLatin1String("\r\n"));
    out.remove(tag);
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    return out;
}

// "&" is left alone, so entities already in the text survive and a second pass changes nothing.
// Blanks and hyphens inside a tag would be replaced too, so pass text rather than markup.
QString htmlNoBreak(const QString &text, bool escapeAngles)
{
    QString out = text;
    out.replace(QLatin1Char(' '), QLatin1String("&nbsp;"));
    out.replace(QLatin1Char('-'), QLatin1String("&#8209;"));
    if (escapeAngles) {
        out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
        out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    }
    return out;
}

QString countryName(const QString &code, bool html)
{
    QString name;
    if (code.trimmed().compare(QLatin1String("XXX"), Qt::CaseInsensitive) == 0)
        name = QStringLiteral("Unknown");
    else
        name = CountryCodeTable::builtIn().nameOf(code.trimmed(), true);
    // A code without a name comes back just as it was passed, untrimmed.
    if (name.isEmpty())
        return code;
    return html ? htmlNoBreak(name, false) : name;
}

// Builds "code/name" texts, the option form that formAddSelect takes; entries without a code and
// marked ones are left out.
QStringList countryCodeEntries()
{
    QStringList out;
    for (const CountryCodeTable::Entry &e : CountryCodeTable::builtIn().entries())
        if (!e.code.isEmpty() && !e.marked)
            out.append(e.code + QLatin1Char('/') + e.name);
    return out;
}

QString randomPassword(int length)
{
    // Leaves out I, L, O, l, 0 and 1, which are easily misread. The 56 in the draw below is the
    // count of these characters and must change with them.
    static const char alphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    // A length outside 4 to 32 falls back to 8 instead of being clamped to the nearer limit.
    if (length < 4 || length > 32)
        length = 8;
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out.append(QLatin1Char(alphabet[randomDraw() % 56]));
    return out;
}
