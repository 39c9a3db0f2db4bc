#include "foundation/credentialmask.h"

#include "foundation/livesecrets.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVector>

#include <algorithm>

namespace {

const QString &maskText()
{
    static const QString kMask = QStringLiteral("****");
    return kMask;
}

// A stretch [from, to) of the text that shows as "****"; an empty one adds
// the mask where a secret's place is empty ("tk=" becomes "tk=****").
struct Secret
{
    int from;
    int to;
};

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Where a header value that starts at `at` ends: at the end of its line, or
// of the last line folded onto it (a line end followed by a blank or a tab
// continues the value, as old HTTP peers write long headers). Any of CR LF,
// LF or CR ends a line: a peer that sends a malformed request is read as
// loosely as a lenient reader would.
int valueEnd(const QString &text, int at)
{
    const int n = text.size();
    int i = at;
    for (;;) {
        while (i < n && !isLineEnd(text.at(i)))
            ++i;
        if (i >= n)
            return n;
        int next = i + 1;
        if (text.at(i) == QLatin1Char('\r') && next < n && text.at(next) == QLatin1Char('\n'))
            ++next;
        if (next < n && isBlank(text.at(next))) {
            i = next;
            continue;
        }
        return i;
    }
}

// "Authorization:" (also "Proxy-Authorization:", any case): what follows an
// optional scheme word, else the whole value.
void findAuthorization(const QString &text, QVector<Secret> *out)
{
    static const QRegularExpression name(QStringLiteral("authorization[ \\t]*:[ \\t]*"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]*\\s+(?=\\S)"));
    auto it = name.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int from = m.capturedEnd();
        const int to = valueEnd(text, from);
        if (to == from)
            continue;
        const QRegularExpressionMatch s = scheme.match(text.midRef(from, to - from));
        out->append({s.hasMatch() ? from + s.capturedEnd() : from, to});
    }
}

// A "Cookie:" line (also "Set-Cookie:") carries whatever a browser keeps for
// the host, a session token among it: every value is hidden, the names stay.
// The name is found wherever it stands, also after a line end shown as the
// two characters "\n".
void findCookies(const QString &text, QVector<Secret> *out)
{
    static const QRegularExpression name(QStringLiteral("cookie[ \\t]*:"), QRegularExpression::CaseInsensitiveOption);
    auto it = name.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int end = valueEnd(text, m.capturedEnd());
        int pieceStart = m.capturedEnd();
        while (pieceStart <= end) {
            int pieceEnd = text.indexOf(QLatin1Char(';'), pieceStart);
            if (pieceEnd < 0 || pieceEnd > end)
                pieceEnd = end;
            int s = pieceStart;
            int t = pieceEnd;
            while (s < t && text.at(s).isSpace())
                ++s;
            while (t > s && text.at(t - 1).isSpace())
                --t;
            if (s < t) {
                const int eq = text.indexOf(QLatin1Char('='), s);
                if (eq >= 0 && eq < t)
                    out->append({eq + 1, t});
                else
                    out->append({s, t});
            }
            pieceStart = pieceEnd + 1;
        }
    }
}

// The value of a "VESK-PushOut-Mark:" line (any case): the caster's own
// push-outs send it, and a live one tells the caster its own push-out came
// back.
void findPushOutMarks(const QString &text, QVector<Secret> *out)
{
    static const QRegularExpression name(QStringLiteral("vesk-pushout-mark[ \\t]*:[ \\t]*"),
                                         QRegularExpression::CaseInsensitiveOption);
    auto it = name.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int to = valueEnd(text, m.capturedEnd());
        if (to > m.capturedEnd())
            out->append({m.capturedEnd(), to});
    }
}

// The password of a "SOURCE" line (sourceLineParts) and the credentials of
// a "VESK#...^Basic^..." line. A line is read as loosely as any peer may
// write it: the verb in any case and after blanks.
void findLineSecrets(const QString &text, QVector<Secret> *out)
{
    static const QRegularExpression source(QStringLiteral("(?:^|[\\r\\n])[ \\t]*source[ \\t]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression vesk(QStringLiteral("\\^Basic\\^([^\\r\\n]*)"), QRegularExpression::CaseInsensitiveOption);
    auto it = source.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        int lineEnd = m.capturedEnd();
        while (lineEnd < text.size() && !isLineEnd(text.at(lineEnd)))
            ++lineEnd;
        const SourceLineParts parts = sourceLineParts(text, m.capturedEnd(), lineEnd);
        if (parts.passwordFrom >= 0)
            out->append({parts.passwordFrom, parts.passwordTo});
    }
    it = vesk.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out->append({m.capturedStart(1), m.capturedEnd(1)});
    }
}

// The length of the character reference at `at` that stands for a character
// of a value in HTML text ("&lt;", "&gt;", "&quot;", "&#39;"), 0 for any
// other "&": one that separates parameters, "&amp;" included.
int valueEntityLength(const QString &text, int at)
{
    for (const char *entity : {"&lt;", "&gt;", "&quot;", "&#39;", "&#x27;", "&apos;"}) {
        const QLatin1String e(entity);
        if (text.midRef(at, e.size()).compare(e, Qt::CaseInsensitive) == 0)
            return e.size();
    }
    return 0;
}

// The byte two hex digits at `at` stand for, -1 where there are none.
int hexPairAt(const QString &text, int at)
{
    if (at + 1 >= text.size())
        return -1;
    int value = 0;
    for (int k = 0; k < 2; ++k) {
        const char c = text.at(at + k).toLatin1();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// One character of a text as a reader that decodes it again and again sees
// it: "%3F", "%253F", "%25253F" are a '?' as much as the '?' itself.
// `length` is what it takes of the text, `depth` how often it was encoded
// (0: the character as it stands).
struct Unit
{
    QChar c;
    int length;
    int depth;
};

Unit unitAt(const QString &text, int at)
{
    const QChar c = text.at(at);
    if (c != QLatin1Char('%'))
        return {c, 1, 0};
    int depth = 0;
    for (int j = at + 1;; j += 2) {
        const int value = hexPairAt(text, j);
        if (value < 0)
            break;
        ++depth;
        // "%25" is a '%' that starts another encoding when two hex digits follow.
        if (value != '%' || hexPairAt(text, j + 2) < 0)
            return {QChar(value), j + 2 - at, depth};
    }
    return {c, 1, 0};
}

// Where a parameter's value that starts at `from` ends. The caster cuts a
// query only at "&" and takes the word up to the blank: the value runs over
// ";", ",", "#", quotes and all. HTML markup ends it as well. A pair whose
// "=" came encoded ("pw%3D...") ends also at an "&", blank or line end
// encoded as deeply; one encoded deeper belongs to the value.
int queryValueEnd(const QString &text, int from, SecretText kind, int depth)
{
    const int n = text.size();
    int i = from;
    while (i < n) {
        const Unit u = unitAt(text, i);
        if (u.depth > 0) {
            if (u.depth <= depth && (u.c == QLatin1Char('&') || u.c == QLatin1Char(' ') || isLineEnd(u.c)))
                break;
            i += u.length;
            continue;
        }
        const QChar c = u.c;
        if (c == QLatin1Char(' ') || isLineEnd(c))
            break;
        if (c == QLatin1Char('&')) {
            const int entity = valueEntityLength(text, i);
            if (entity == 0)
                break;
            i += entity;
            continue;
        }
        if (kind == SecretText::Html
            && (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"') || c == QLatin1Char('\t')))
            break;
        ++i;
    }
    return i;
}

// What parts one parameter from the next, also encoded ("%26", "%253F", a
// line end "%0A"): a reader that decodes the text sees a new pair there. A
// '#' starts an address's fragment, where a client may put pairs as well
// ("GET /GMSD7#pw=...").
bool isPairSeparator(const Unit &u)
{
    return u.c == QLatin1Char('?') || u.c == QLatin1Char('&') || u.c == QLatin1Char(';') || u.c == QLatin1Char('#')
        || isLineEnd(u.c);
}

// The values of secret parameters: a pair starts the text or a line, or
// follows "?", "&" or ";" (so also "&amp;"), each also percent-encoded; its
// "=" may come encoded as well ("Tk%3D...", "GMSD7%3Fpw%3D..."). Before
// `requestLineEnd` (a request's first line) a pair also starts after a '/'
// or a blank: a rover may put its password anywhere in the target
// ("GET /MP/pw=..."), and a line without a verb is no longer read as one
// ("GARBAGE pw=...").
void findQuerySecrets(const QString &text, SecretText kind, QVector<Secret> *out, int requestLineEnd = 0)
{
    const int n = text.size();
    int nameFrom = 0; // where the current pair's name starts; -1 in a value or after a blank
    for (int i = 0; i < n;) {
        const Unit u = unitAt(text, i);
        const int next = i + u.length;
        if (u.c == QLatin1Char('=')) {
            if (nameFrom >= 0 && nameFrom < i && isSecretParameterName(text.mid(nameFrom, i - nameFrom))) {
                const int end = queryValueEnd(text, next, kind, u.depth);
                if (end > next) {
                    out->append({next, end});
                    nameFrom = -1;
                    i = end;
                    continue;
                }
            }
            // A value: a further "=" in it starts no pair.
            nameFrom = -1;
        } else if (isPairSeparator(u)) {
            nameFrom = next;
        } else if (i < requestLineEnd && u.depth == 0 && (u.c == QLatin1Char('/') || isBlank(u.c))) {
            nameFrom = next;
        } else if (u.depth == 0
                   && (isBlank(u.c)
                       || (kind == SecretText::Html
                           && (u.c == QLatin1Char('<') || u.c == QLatin1Char('>') || u.c == QLatin1Char('"'))))) {
            nameFrom = -1;
        }
        i = next;
    }
}

// A character an agent's parameter name is made of; anything else (a
// blank, a comma, a bracket, a slash) may stand before one.
bool isAgentNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('+')
        || c == QLatin1Char('%');
}

// What ends a value in an agent: a blank, a line end or the punctuation
// that parts an agent's items.
bool endsAgentValue(QChar c)
{
    switch (c.unicode()) {
    case ' ': case '\t': case '\r': case '\n': case ',': case ';': case '&': case '(': case ')': case '[': case ']':
    case '{': case '}': case '<': case '>': case '"': case '\'':
        return true;
    default:
        return false;
    }
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// The values of secret "name=value" pairs in an agent, text[from, to):
// a peer writes them wherever it likes ("NTRIP x pw=...", "NTRIP a,pw=...,b",
// "token=..." at the start), so a pair may start after any character that
// is no part of a name. A whole name may be followed by blanks or quotes,
// and by ':' instead of '=' ("tk:...", "pw = ...", "\"pw\":\"...\"").
void findAgentSecrets(const QString &text, int from, int to, QVector<Secret> *out)
{
    int nameFrom = from;
    for (int i = from; i < to;) {
        const Unit u = unitAt(text, i);
        const int next = qMin(i + u.length, to);
        if (isAgentNameChar(u.c)) {
            i = next;
            continue;
        }
        if (nameFrom >= 0 && nameFrom < i && isSecretParameterName(text.mid(nameFrom, i - nameFrom))) {
            // Blanks and quotes up to the '=' or ':', then up to the value.
            int sep = i;
            Unit s = u;
            while (s.depth == 0 && (isBlank(s.c) || isQuote(s.c)) && sep + s.length < to) {
                sep += s.length;
                s = unitAt(text, sep);
            }
            if (s.c == QLatin1Char('=') || s.c == QLatin1Char(':')) {
                int start = qMin(sep + s.length, to);
                QChar quote;
                while (start < to) {
                    const QChar c = text.at(start);
                    // A quote escaped with a backslash (`pw=\"two words\"`)
                    // opens the value as a plain one does.
                    if (c == QLatin1Char('\\') && start + 1 < to && isQuote(text.at(start + 1))) {
                        quote = text.at(start + 1);
                        start += 2;
                        continue;
                    }
                    if (!isBlank(c) && !isQuote(c))
                        break;
                    if (isQuote(c))
                        quote = c;
                    ++start;
                }
                int end = start;
                if (!quote.isNull()) {
                    // A quoted value is the value whole, blanks and all
                    // ("pw=\"two words\""); without its closing quote it
                    // runs to the end.
                    end = text.indexOf(quote, start);
                    if (end < 0 || end > to)
                        end = to;
                    else if (end > start && text.at(end - 1) == QLatin1Char('\\'))
                        --end; // the backslash of an escaped closing quote
                }
                while (quote.isNull() && end < to) {
                    const Unit v = unitAt(text, end);
                    if (v.depth <= s.depth && endsAgentValue(v.c))
                        break;
                    end = qMin(end + v.length, to);
                }
                if (end > start)
                    out->append({start, end});
                nameFrom = -1;
                i = qMax(end, next);
                continue;
            }
        }
        // After a plain value's "=" no pair starts until the value ends.
        nameFrom = u.c == QLatin1Char('=') ? -1 : next;
        i = next;
    }
}

// An address's "user:password@" in an agent, text[from, to): a word (up to
// a blank, a slash or an item's punctuation) that holds a ':' before its
// last '@', each also percent-encoded. The password is from the first ':'
// to that '@' ("NTRIP x rover1:secret@host"). A "mailto:" names no user.
void findAgentAddressPasswords(const QString &text, int from, int to, QVector<Secret> *out)
{
    int wordFrom = from;
    int colonEnd = -1;
    int atFrom = -1;
    auto close = [&]() {
        if (colonEnd >= 0 && colonEnd < atFrom
            && text.midRef(wordFrom, colonEnd - wordFrom).compare(QLatin1String("mailto:"), Qt::CaseInsensitive) != 0)
            out->append({colonEnd, atFrom});
        colonEnd = atFrom = -1;
    };
    for (int i = from; i < to;) {
        const Unit u = unitAt(text, i);
        const int next = qMin(i + u.length, to);
        if (u.depth == 0 && (u.c == QLatin1Char('/') || endsAgentValue(u.c))) {
            close();
            wordFrom = next;
        } else if (u.c == QLatin1Char(':') && colonEnd < 0) {
            colonEnd = next;
        } else if (u.c == QLatin1Char('@')) {
            atFrom = i;
        }
        i = next;
    }
    close();
}

// The value of every agent header ("User-Agent:", "Source-Agent:", any
// case), read as an agent.
void findAgentHeaders(const QString &text, QVector<Secret> *out)
{
    static const QRegularExpression name(QStringLiteral("agent[ \\t]*:"), QRegularExpression::CaseInsensitiveOption);
    auto it = name.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        findAgentSecrets(text, m.capturedEnd(), valueEnd(text, m.capturedEnd()), out);
        findAgentAddressPasswords(text, m.capturedEnd(), valueEnd(text, m.capturedEnd()), out);
    }
}

// The password of an address's "user:password@": after any slash
// ("http://u:pw@host/", "GET /u:pw@MP", "GET //u:pw@MP") and at the start
// of the text (a request's target kept without its slash, "u:pw@MP"). What
// follows the slash up to the next slash, blank or line end is read as the
// address: its user is up to its first ':', its password from there to its
// last '@', each also percent-encoded ("rover1%3APW%40MP").
void findAddressPasswords(const QString &text, SecretText kind, QVector<Secret> *out)
{
    const int n = text.size();
    for (int from = 0; from >= 0 && from < n; from = text.indexOf(QLatin1Char('/'), from)) {
        if (text.at(from) == QLatin1Char('/'))
            ++from;
        int colonEnd = -1;
        int atFrom = -1;
        bool inQuery = false;
        int end = from;
        while (end < n) {
            const Unit u = unitAt(text, end);
            const QChar c = u.c;
            if (u.depth == 0
                && (c == QLatin1Char('/') || isBlank(c) || isLineEnd(c)
                    || (kind == SecretText::Html && (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"')))))
                break;
            if (u.depth == 0 && c == QLatin1Char('?'))
                inQuery = true;
            // In a query an encoded '@' or ':' is a value's ("userName=me%40x"),
            // no address's.
            const bool counts = u.depth == 0 || !inQuery;
            if (counts && c == QLatin1Char(':') && colonEnd < 0)
                colonEnd = end + u.length;
            else if (counts && c == QLatin1Char('@'))
                atFrom = end;
            end += u.length;
        }
        if (colonEnd >= 0 && colonEnd < atFrom)
            out->append({colonEnd, atFrom});
    }
}

// Every secret of a text that a URL, a query or a form carries;
// text[0, requestLineEnd) is read as a request's first line.
void findUrlSecrets(const QString &text, SecretText kind, QVector<Secret> *out, int requestLineEnd = 0)
{
    const bool encoded = text.contains(QLatin1Char('%'));
    if (encoded || text.contains(QLatin1Char('=')))
        findQuerySecrets(text, kind, out, requestLineEnd);
    if (encoded || text.contains(QLatin1Char('@')))
        findAddressPasswords(text, kind, out);
}

// Every place a live secret (a session token the caster issued) stands,
// whatever surrounds it.
void findLiveSecrets(const QString &text, QVector<Secret> *out)
{
    for (const QPair<int, int> &place : LiveSecrets::find(text))
        out->append({place.first, place.second});
}

// The text with every secret shown as the mask; `offset` is where the part
// to return starts (the text before it is context only).
QString withSecretsMasked(const QString &combined, int offset, QVector<Secret> secrets)
{
    if (secrets.isEmpty())
        return offset == 0 ? combined : combined.mid(offset);
    std::sort(secrets.begin(), secrets.end(),
              [](const Secret &a, const Secret &b) { return a.from != b.from ? a.from < b.from : a.to > b.to; });
    QString out;
    out.reserve(combined.size() - offset);
    // Everything before pos is either the text before or already written
    // (a secret up to pos written as the mask).
    int pos = offset;
    for (const Secret &s : qAsConst(secrets)) {
        if (s.to < pos || (s.from < pos && s.to == pos))
            continue; // in the text before, or inside a secret already hidden
        if (s.from < pos) {
            // The text starts inside a secret, or this one overlaps the last.
            if (pos == offset)
                out += maskText();
        } else {
            out += combined.midRef(pos, s.from - pos);
            out += maskText();
        }
        pos = s.to;
    }
    out += combined.midRef(pos);
    return out;
}

// The start of the header line that `before` ends in (or that its last
// line end closes: the text may fold onto it), folded lines included: the
// context a text that follows it is read in.
int lastLineStart(const QString &before)
{
    int start = before.size();
    while (start > 0 && isLineEnd(before.at(start - 1)))
        --start;
    for (;;) {
        while (start > 0 && !isLineEnd(before.at(start - 1)))
            --start;
        if (start == 0 || !isBlank(before.at(start)))
            return start;
        // A folded line: its header starts on an earlier line.
        while (start > 0 && isLineEnd(before.at(start - 1)))
            --start;
    }
}

} // namespace

QString maskCredentials(const QString &text)
{
    return maskCredentialsAfter(QString(), text);
}

// maskCredentialsAfter; `requestLine` says whether a text read from its
// first line holds a request line there (an agent does not).
static QString maskedAfter(const QString &before, const QString &text, bool requestLine)
{
    const QString combined = before.midRef(lastLineStart(before)) + text;
    const int offset = combined.size() - text.size();
    QVector<Secret> secrets;
    if (combined.contains(QLatin1String("uthorization"), Qt::CaseInsensitive))
        findAuthorization(combined, &secrets);
    if (combined.contains(QLatin1String("ookie"), Qt::CaseInsensitive))
        findCookies(combined, &secrets);
    if (combined.contains(QLatin1String("pushout-mark"), Qt::CaseInsensitive))
        findPushOutMarks(combined, &secrets);
    if (combined.contains(QLatin1String("source"), Qt::CaseInsensitive) || combined.contains(QLatin1String("^basic^"), Qt::CaseInsensitive))
        findLineSecrets(combined, &secrets);
    if (combined.contains(QLatin1String("agent"), Qt::CaseInsensitive))
        findAgentHeaders(combined, &secrets);
    // The text is read from a line start: when that is its first line and
    // no header ("Name:"), it is a request line (or the console's copy of one).
    static const QRegularExpression header(QStringLiteral("^[A-Za-z0-9_-]+[ \\t]*:"));
    int requestLineEnd = 0;
    if (requestLine && lastLineStart(before) == 0 && !header.match(combined).hasMatch()) {
        while (requestLineEnd < combined.size() && !isLineEnd(combined.at(requestLineEnd)))
            ++requestLineEnd;
    }
    findUrlSecrets(combined, SecretText::Plain, &secrets, requestLineEnd);
    findLiveSecrets(combined, &secrets);
    return withSecretsMasked(combined, offset, secrets);
}

QString maskCredentialsAfter(const QString &before, const QString &text)
{
    return maskedAfter(before, text, true);
}

QString maskAgentSecrets(const QString &agent)
{
    QVector<Secret> secrets;
    findAgentSecrets(agent, 0, agent.size(), &secrets);
    findAgentAddressPasswords(agent, 0, agent.size(), &secrets);
    return maskedAfter(QString(), withSecretsMasked(agent, 0, secrets), false);
}

bool isSecretParameterName(const QString &sentName)
{
    // Decoded until it no longer changes: a name encoded twice ("t%256B")
    // is the name it stands for to a reader that decodes it twice.
    QString name = sentName;
    while (name.contains(QLatin1Char('%')) || name.contains(QLatin1Char('+'))) {
        QByteArray bytes = name.toUtf8();
        bytes.replace('+', ' ');
        const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
        if (decoded == name)
            break;
        name = decoded;
    }
    name = name.trimmed();
    // The web forms' password, session token and nonce fields.
    for (const char *exact : {"pw", "tk", "nonce"}) {
        if (name.compare(QLatin1String(exact), Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const char *mark : {"pass", "pwd", "token", "key", "secret", "auth"}) {
        if (name.contains(QLatin1String(mark), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString maskQuerySecrets(const QString &text, SecretText kind)
{
    QVector<Secret> secrets;
    findUrlSecrets(text, kind, &secrets);
    findLiveSecrets(text, &secrets);
    return withSecretsMasked(text, 0, secrets);
}

SourceLineParts sourceLineParts(const QString &text, int from, int to)
{
    // The words, parted by blanks and tabs.
    QVector<QPair<int, int>> words;
    for (int i = from; i < to;) {
        while (i < to && isBlank(text.at(i)))
            ++i;
        const int start = i;
        while (i < to && !isBlank(text.at(i)))
            ++i;
        if (i > start)
            words.append({start, i});
    }
    SourceLineParts parts;
    if (words.isEmpty())
        return parts;
    int mount = -1;
    for (int w = words.size() - 1; w >= 0 && mount < 0; --w) {
        if (text.at(words.at(w).first) == QLatin1Char('/'))
            mount = w;
    }
    // Without one, only "SOURCE password name" names a mount point: of more
    // words any may be the password's, and none is shown as a mount point.
    if (mount < 0 && words.size() == 2)
        mount = 1;
    if (mount >= 0) {
        parts.mountFrom = words.at(mount).first;
        parts.mountTo = words.at(mount).second;
    }
    // Every word before the mount point; every word where there is none.
    const int last = mount >= 0 ? mount - 1 : words.size() - 1;
    if (last >= 0) {
        parts.passwordFrom = words.first().first;
        parts.passwordTo = words.at(last).second;
    }
    return parts;
}

QString maskedSecret(const QString &secret)
{
    return secret.isEmpty() ? QString() : QStringLiteral("****");
}
