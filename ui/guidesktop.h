// The desktop actions of a run with a window: the application's override
// cursor and the desktop's URL handler. On the offscreen and minimal
// platforms there is no desktop to hand a URL to: only URL handlers the
// program registered open anything there.
#pragma once

#include "caster/server/desktopactions.h"

class GuiDesktop : public DesktopActions
{
public:
    void setBusy(bool busy) override;
    bool openUrl(const QUrl &url) override;
    void showTimedError(const QString &title, const QString &html, int ms) override;
};
