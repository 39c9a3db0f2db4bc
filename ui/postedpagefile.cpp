/*
 * Moves the query items of an address into hidden form fields of a local page whose script submits
 * them at once, and has the desktop open that page. A failed write or a refused open removes the
 * file straight away; a successful open leaves that to a timer.
 */
#include "ui/postedpagefile.h"

#include "caster/server/desktopactions.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "foundation/filewriting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrlQuery>

QString PostedPageFile::write(const QUrl &target)
{
    if (!target.isValid())
        return QString();
    QUrl action(target);
    action.setQuery(QString());
    QString inputs;
    // An item x%26y is decoded to x&y and then escaped for the attribute, so a quote in a value
    // cannot end it; the browser encodes it anew when posting.
    for (const auto &item : QUrlQuery(target).queryItems(QUrl::FullyDecoded))
        inputs += QStringLiteral("<input type=hidden name=\"%1\" value=\"%2\">\n")
                      .arg(item.first.toHtmlEscaped(), item.second.toHtmlEscaped());
    const QString page =
        QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
                       "<title>Opening the caster page</title></head>\n<body>\n"
                       "<form id=go method=post action=\"%1\">\n%2<input type=submit value=\"Open the page\"></form>\n"
                       "<script>document.getElementById('go').submit();</script>\n</body></html>\n")
            .arg(action.toString(QUrl::FullyEncoded).toHtmlEscaped(), inputs);
    const QString folder = DataFolder::filePath(QStringLiteral("map"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/open-") + randomString(16) + QStringLiteral(".html");
    // It holds a session: owner-only from its first byte.
    prepareOwnerOnlyFile(path);
    if (writeTextFile(path, page) < 0) {
        QFile::remove(path);
        return QString();
    }
    return path;
}

bool PostedPageFile::open(DesktopActions *desktop, const QUrl &target, int keepMs)
{
    if (!desktop)
        return false;
    const QString path = write(target);
    if (path.isEmpty())
        return false;
    const bool taken = desktop->openUrl(QUrl::fromLocalFile(path));
    if (!taken) {
        QFile::remove(path);
        return false;
    }
    // The lambda holds its own copy of the path and has no context object, so it does not depend
    // on the caller still existing, only on a running event loop.
    QTimer::singleShot(keepMs, [path]() { QFile::remove(path); });
    return true;
}
