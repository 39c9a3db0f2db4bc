/*
 * Takes the last space-separated word as the address, whatever it looks like, and joins the words
 * before it as the name.
 */
#include "foundation/recipientaddress.h"

#include <QStringList>

bool splitNameAndAddress(const QString &text, QString *address, QString *name)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !address || !name)
        return false;
    QStringList words = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString last = words.takeLast();
    last.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    *address = last;
    // A lone address leaves the caller's name unchanged.
    if (!words.isEmpty())
        *name = words.join(QLatin1Char(' '));
    return true;
}
