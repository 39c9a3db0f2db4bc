// The files the caster's map pages load from the caster itself: the map
// libraries (pinned versions, compiled into the program), the project's own
// pins, icons, style thumbnails, logo and sample data, and the small script
// that lets the pages written for the web map service draw on the local
// library. A request gets one of them only when its path is exactly one of
// the fixed paths below; nothing is ever looked up by a path built from the
// request.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace MapAssets {

// Every path served, each starting with "/".
QStringList paths();
// True with the body and its Content-Type when the path is exactly one of
// paths() and the file is in the program.
bool find(const QString &path, QByteArray *body, QByteArray *contentType);
// The whole HTTP reply for a served path: 200, Content-Type, Content-Length,
// "Connection: close" and the body. Empty for any other path.
QByteArray reply(const QString &path);
// The bytes of a library file by its served path (used to copy a library
// next to the installed templates); empty when not served.
QByteArray fileBytes(const QString &path);

} // namespace MapAssets
