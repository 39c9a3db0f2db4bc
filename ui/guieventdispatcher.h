// The epoll dispatcher of the program with its window. The window system's
// plugin keeps its own queue (the X connection's events, read by its own
// thread) and leaves it to the GUI dispatcher it would have made to turn
// that queue into expose, input and close events. Here the plugin's
// dispatcher is made but never waited on: each pass hands it one turn that
// does not block, and the caster's sockets and timers stay on epoll. The
// plugin's reader thread wakes this dispatcher (the application's one)
// whenever the display has news.
//
// Install it instead of the plain one when a window will be shown:
//   QCoreApplication::setEventDispatcher(new GuiEventDispatcher);
#pragma once

#include "caster/network/epolleventdispatcher.h"

#include <QPointer>

class GuiEventDispatcher : public EpollEventDispatcher
{
    Q_OBJECT
public:
    explicit GuiEventDispatcher(QObject *parent = nullptr);

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    bool hasPendingEvents() override;
    void flush() override;

private:
    bool windowSystemTurn(QEventLoop::ProcessEventsFlags flags);

    QPointer<QAbstractEventDispatcher> m_platform;
    bool m_platformMade = false;
};
