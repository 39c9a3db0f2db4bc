#include "ui/relaydialogpages.h"

#include <QStringList>

namespace RelayDialogPages {

QString tableTextPage(const QString &table, const QString &host, int port)
{
    return QStringLiteral("<h2>Caster table for %1 : %2</h2><pre>%3</pre>")
        .arg(host.toHtmlEscaped())
        .arg(port)
        .arg(table.toHtmlEscaped());
}

QString tableMapPage(const QString &table, const QString &title, bool *ok)
{
    if (ok)
        *ok = !table.trimmed().isEmpty();
    QString rows;
    int count = 0;
    const QStringList lines = table.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (!line.startsWith(QLatin1String("STR;")))
            continue;
        const QStringList f = line.split(QLatin1Char(';'));
        auto field = [&f](int i) { return i < f.size() ? f.at(i).toHtmlEscaped() : QString(); };
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>\n")
                    .arg(field(1), field(2), field(3), field(8), field(9), field(10));
        ++count;
    }
    const QString t = title.toHtmlEscaped();
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head><body>"
                          "<h2>Stream entries of %1 (%2)</h2><table border=1 cellpadding=3>"
                          "<tr><th>Mount point</th><th>Identifier</th><th>Format</th><th>Country</th>"
                          "<th>Latitude</th><th>Longitude</th></tr>\n%3</table></body></html>")
        .arg(t)
        .arg(count)
        .arg(rows);
}

} // namespace RelayDialogPages
