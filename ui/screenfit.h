// Keeps a top-level window whole on the screen it opens on. A geometry saved
// on a larger screen (or a size taken from another window) can put the
// window's close box, lower edge and status bar out of reach; Qt's own
// restore only moves a window that would be lost entirely.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

class ScreenFit
{
public:
    // The frame a window manager adds around a window not yet shown: the
    // same room the first start leaves.
    static QMargins assumedFrame();

    // The window geometry (client area) for `window` (client area, its frame
    // `frame`) on a screen whose free area is `available`: as large as it
    // was but no larger than the free area less the frame, and moved so that
    // the frame lies inside it. A window that fits is left where it is.
    static QRect fitted(const QRect &window, const QMargins &frame, const QRect &available);

    // Fits `window` to the free area of the screen under its centre (the
    // primary screen when none is), using its real frame once it has one.
    // Before its first show a window that was never placed keeps the window
    // manager's placement, and one never sized is fitted from its size hint.
    // A maximised or full-screen window is left to the window manager.
    static void fit(QWidget *window);
};
