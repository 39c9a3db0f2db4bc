#include "foundation/credentialmask.h"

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

// The password word of a "SOURCE" line and the credentials of a
// "VESK#...^Basic^..." line.
void findLineSecrets(const QString &text, QVector<Secret> *out)
{
    static const QRegularExpression source(QStringLiteral("(?:^|[\\r\\n])SOURCE[ \\t]+([^ \\t\\r\\n/]+)"));
    static const QRegularExpression vesk(QStringLiteral("\\^Basic\\^([^\\r\\n]*)"), QRegularExpression::CaseInsensitiveOption);
    for (const QRegularExpression *re : {&source, &vesk}) {
        auto it = re->globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            out->append({m.capturedStart(1), m.capturedEnd(1)});
        }
    }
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

QString maskCredentialsAfter(const QString &before, const QString &text)
{
    const QString combined = before.midRef(lastLineStart(before)) + text;
    const int offset = combined.size() - text.size();
    QVector<Secret> secrets;
    if (combined.contains(QLatin1String("uthorization"), Qt::CaseInsensitive))
        findAuthorization(combined, &secrets);
    if (combined.contains(QLatin1String("ookie"), Qt::CaseInsensitive))
        findCookies(combined, &secrets);
    if (combined.contains(QLatin1String("SOURCE")) || combined.contains(QLatin1String("^basic^"), Qt::CaseInsensitive))
        findLineSecrets(combined, &secrets);
    if (secrets.isEmpty())
        return maskQuerySecrets(text);

    std::sort(secrets.begin(), secrets.end(),
              [](const Secret &a, const Secret &b) { return a.from != b.from ? a.from < b.from : a.to > b.to; });
    QString out;
    out.reserve(text.size());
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
    return maskQuerySecrets(out);
}

bool isSecretParameterName(const QString &name)
{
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

QString maskQuerySecrets(const QString &text)
{
    // Cheap test first: most texts hold no parameter at all.
    if (!text.contains(QLatin1Char('=')))
        return text;
    // A pair starts a text or line, or follows a query's or form's separator.
    static const QRegularExpression pair(QStringLiteral("(^|&amp;|[?&;])([A-Za-z0-9_.-]+)=([^&;\\s#\"'<>]*)"),
                                         QRegularExpression::MultilineOption);
    QString out;
    int last = 0;
    auto it = pair.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength(3) == 0 || !isSecretParameterName(m.captured(2)))
            continue;
        out += text.midRef(last, m.capturedStart(3) - last);
        out += QLatin1String("****");
        last = m.capturedEnd(3);
    }
    if (last == 0)
        return text;
    out += text.midRef(last);
    return out;
}

QString maskedSecret(const QString &secret)
{
    return secret.isEmpty() ? QString() : QStringLiteral("****");
}
