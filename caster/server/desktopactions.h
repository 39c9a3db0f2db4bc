// What the server asks of the desktop it may run on: a wait cursor around
// slow list building and opening a file or web page in the user's own
// application. Absent in a run without a window, where nothing is opened.
#pragma once

#include <QString>
#include <QUrl>

class DesktopActions
{
public:
    virtual ~DesktopActions() = default;
    // Shows (true) or takes away (false) the busy cursor.
    virtual void setBusy(bool busy) = 0;
    // True when the desktop took the address.
    virtual bool openUrl(const QUrl &url) = 0;
    // A non-modal error box (rich text) that closes itself after `ms`
    // milliseconds; never blocks. Nothing without a window.
    virtual void showTimedError(const QString &title, const QString &html, int ms)
    {
        Q_UNUSED(title);
        Q_UNUSED(html);
        Q_UNUSED(ms);
    }
};
