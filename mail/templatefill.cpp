/*
 * Walks the template once, left to right, and appends to the output either the character or, for a
 * marker it knows, the value; the read position moves over the template alone.
 */
#include "mail/templatefill.h"

QString fillTemplate(const QString &tpl, const QStringList &args, const QHash<QString, QString> &markers)
{
    QString out;
    out.reserve(tpl.size() * 2);
    for (int i = 0; i < tpl.size();) {
        const QChar c = tpl.at(i);
        if (c == QLatin1Char('%') && i + 1 < tpl.size() && tpl.at(i + 1).isDigit()) {
            // The longest number that names an argument.
            int n = tpl.at(i + 1).digitValue();
            int len = 2;
            // With 12 arguments "%12" takes args[11]; with 3 the second digit stays text, so "%12"
            // gives args[0] followed by "2".
            if (i + 2 < tpl.size() && tpl.at(i + 2).isDigit()) {
                const int two = n * 10 + tpl.at(i + 2).digitValue();
                if (two >= 1 && two <= args.size()) {
                    n = two;
                    len = 3;
                }
            }
            if (n >= 1 && n <= args.size()) {
                out += args.at(n - 1);
                i += len;
                continue;
            }
        } else if (c == QLatin1Char('$') && tpl.midRef(i, 2) == QLatin1String("$$")) {
            const int end = tpl.indexOf(QLatin1String("$$"), i + 2);
            // An empty name, as in "$$$$", is no marker and is copied as typed.
            if (end > i + 2) {
                const QString name = tpl.mid(i + 2, end - i - 2);
                const auto it = markers.constFind(name);
                if (it != markers.constEnd()) {
                    out += it.value();
                    i = end + 2;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}
