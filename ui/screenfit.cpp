#include "ui/screenfit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QMargins ScreenFit::assumedFrame()
{
    return QMargins(8, 40, 8, 8);
}

QRect ScreenFit::fitted(const QRect &window, const QMargins &frame, const QRect &available)
{
    const QRect room = available.marginsRemoved(frame);
    QRect r(window.topLeft(), window.size().boundedTo(room.size()));
    // Left and top edges win when the window is still larger than the room.
    r.moveLeft(qMax(room.left(), qMin(r.left(), room.right() - r.width() + 1)));
    r.moveTop(qMax(room.top(), qMin(r.top(), room.bottom() - r.height() + 1)));
    return r;
}

void ScreenFit::fit(QWidget *window)
{
    if (!window || window->isMaximized() || window->isFullScreen())
        return;
    QRect client = window->geometry();
    // Not shown yet and never sized: show will take the size hint.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized))
        client.setSize(window->sizeHint().expandedTo(window->minimumSizeHint()));
    QScreen *screen = QGuiApplication::screenAt(client.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frameRect = window->frameGeometry();
    QMargins frame(client.left() - frameRect.left(), client.top() - frameRect.top(),
                   frameRect.right() - client.right(), frameRect.bottom() - client.bottom());
    if (!window->isVisible() || frame.isNull())
        frame = assumedFrame();
    const QRect r = fitted(client, frame, screen->availableGeometry());
    if (r.size() != client.size())
        window->resize(r.size());
    // A window not shown yet and never placed is placed by the window
    // manager; only its size is fitted now.
    const bool placed = window->isVisible() || window->testAttribute(Qt::WA_Moved);
    if (placed && r.topLeft() != client.topLeft())
        window->move(r.topLeft() - QPoint(frame.left(), frame.top()));
}
