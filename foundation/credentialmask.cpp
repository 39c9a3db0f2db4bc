#include "foundation/credentialmask.h"

#include <QRegularExpression>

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
    out.replace(source, QStringLiteral("\\1\\2") + kMask);
    out.replace(vesk, QStringLiteral("\\1") + kMask);
    return maskQuerySecrets(out);
}

QString maskQuerySecrets(const QString &text)
{
    // Cheap test first: most texts hold no query at all.
    if (!text.contains(QLatin1Char('=')))
        return text;
    static const QRegularExpression query(
        QStringLiteral("([?&;](?:amp;)?(?:tk|pw|[A-Za-z0-9_]*pass(?:word|wd)[A-Za-z0-9_]*)=)([^&;\\s#\"'<>]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(query, QStringLiteral("\\1****"));
    return out;
}
