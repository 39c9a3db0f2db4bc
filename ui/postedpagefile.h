// A caster page that needs a session, opened in the desktop's own browser.
// A session must never be in an address: the browser keeps addresses in its
// history and hands them to proxies. So the browser gets a small local page
// that posts the request itself, as the web interface's own buttons do. The
// file is owner-only and is removed a minute later; the program removes every
// such file (map/open-*.html) when it starts and when it stops, so one never
// outlives its run, also when the run ends within the minute or is killed.
#pragma once

#include <QString>
#include <QUrl>

class DesktopActions;

class PostedPageFile
{
public:
    // How long the local page is kept for the browser to read it.
    static constexpr int kKeepMs = 60000;

    // Writes the page that posts the query of `target` (the session token
    // among its items) to `target` without its query; the file's path, or
    // an empty text when it could not be written.
    static QString write(const QUrl &target);
    // Writes that page and hands it to the desktop; true when the desktop
    // took it. The file is removed after `keepMs`.
    static bool open(DesktopActions *desktop, const QUrl &target, int keepMs = kKeepMs);
};
