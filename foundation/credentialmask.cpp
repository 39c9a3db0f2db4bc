#include "foundation/credentialmask.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// A "Cookie:" line (also "Set-Cookie:") carries whatever a browser keeps for
// the host, a session token among it: every value is hidden, the names stay.
QString maskCookieValues(const QString &text)
{
    if (!text.contains(QLatin1String("ookie"), Qt::CaseInsensitive))
        return text;
    static const QRegularExpression cookie(QStringLiteral("(\\bcookie:[ \\t]*)([^\\r\\n]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out;
    int last = 0;
    auto it = cookie.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(last, m.capturedStart() - last);
        out += m.captured(1);
        QStringList pieces;
        for (const QString &piece : m.captured(2).split(QLatin1Char(';'))) {
            const QString p = piece.trimmed();
            const int eq = p.indexOf(QLatin1Char('='));
            if (eq >= 0)
                pieces << p.left(eq + 1) + QStringLiteral("****");
            else if (!p.isEmpty())
                pieces << QStringLiteral("****");
        }
        out += pieces.join(QStringLiteral("; "));
        last = m.capturedEnd();
    }
    out += text.midRef(last);
    return out;
}

} // namespace

QString maskCredentials(const QString &text)
{
    static const QString kMask = QStringLiteral("****");
    // "Authorization:" with an optional scheme word, then the secret to the
    // end of the line.
    static const QRegularExpression auth(QStringLiteral("(authorization:[ \\t]*)(?:([A-Za-z][A-Za-z0-9_-]*)([ \\t]+))?([^\\r\\n]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression source(QStringLiteral("(^|[\\r\\n])(SOURCE[ \\t]+)([^ \\t\\r\\n/]+)"));
    static const QRegularExpression vesk(QStringLiteral("(\\^Basic\\^)([^\\r\\n]*)"), QRegularExpression::CaseInsensitiveOption);

    QString out;
    out.reserve(text.size());
    int last = 0;
    auto it = auth.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(last, m.capturedStart() - last);
        out += m.captured(1);
        const QString scheme = m.captured(2);
        const QString rest = m.captured(4);
        if (!scheme.isEmpty() && !rest.trimmed().isEmpty())
            out += scheme + m.captured(3) + kMask;
        else if (!scheme.isEmpty() || !rest.isEmpty())
            out += kMask; // a lone word is the secret itself
        last = m.capturedEnd();
    }
    out += text.midRef(last);
    out = maskCookieValues(out);
    out.replace(source, QStringLiteral("\\1\\2") + kMask);
    out.replace(vesk, QStringLiteral("\\1") + kMask);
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
