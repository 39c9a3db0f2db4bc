/*
 * Fills a small HTML page with a caster's table, escaping host and table so that markup shows as
 * text.
 */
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

} // namespace RelayDialogPages
