/*
 * Encodes port names as single-level settings keys and decodes them again.
 */
#include "caster/serial/serialportkey.h"

QString serialPortKey(const QString &portName)
{
    QString key;
    key.reserve(portName.size());
    for (const QChar c : portName) {
        // "%" is encoded too, or a name holding "%2F" would come back with a slash.
        if (c == QLatin1Char('%'))
            key += QLatin1String("%25");
        else if (c == QLatin1Char('/'))
            key += QLatin1String("%2F");
        else
            key += c;
    }
    return key;
}

QString serialPortFromKey(const QString &key)
{
    QString name;
    name.reserve(key.size());
    for (int i = 0; i < key.size(); ++i) {
        // Near the end this is shorter than three characters and matches neither code, so a stray
        // "%" is copied unchanged.
        const QStringRef code = key.midRef(i, 3);
        if (code.compare(QLatin1String("%2F"), Qt::CaseInsensitive) == 0) {
            name += QLatin1Char('/');
            i += 2;
        } else if (code == QLatin1String("%25")) {
            name += QLatin1Char('%');
            i += 2;
        } else {
            name += key.at(i);
        }
    }
    return name;
}
