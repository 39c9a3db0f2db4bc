#include "foundation/listsetting.h"

QString listSettingText(const QVariant &value)
{
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

QStringList listSettingItems(const QVariant &value)
{
    QStringList out;
    for (const QString &item : listSettingText(value).split(QLatin1Char(','))) {
        const QString t = item.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

QVariant listSettingValue(const QStringList &items, const QVariant &current, const QString &separator)
{
    if (items.isEmpty())
        return QString();
    // One item is one text in either form; a list of one would read back as
    // a text anyway.
    if (current.type() == QVariant::StringList && items.size() > 1)
        return items;
    return items.join(separator);
}
