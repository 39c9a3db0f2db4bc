/*
 * Cuts path texts at their last slash, working on the text alone.
 */
#include "foundation/pathnames.h"

QString fileNameOfPath(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    // Starting at the slash keeps it: "/a/b.txt" gives "/b.txt".
    return p.mid(slash);
}

QString pathLeafName(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    // Without a slash, lastIndexOf gives -1, so mid(0) returns the whole text.
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString dirOfPath(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    return path.left(slash);
}
