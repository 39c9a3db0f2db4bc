#include "ui/guieventdispatcher.h"

#include <QCoreApplication>
#include <qpa/qplatformintegration.h>
#include <qpa/qwindowsysteminterface.h>
#include <QtGui/private/qguiapplication_p.h>

GuiEventDispatcher::GuiEventDispatcher(QObject *parent) : EpollEventDispatcher(parent) {}

// One turn of the plugin's own dispatcher that never waits: it reads what
// the display sent, delivers the window-system queue and writes out what
// painting queued for the display.
bool GuiEventDispatcher::windowSystemTurn(QEventLoop::ProcessEventsFlags flags)
{
    QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration();
    if (!platform) {
        // Before the application object is made or after it is gone.
        delete m_platform.data();
        m_platformMade = false;
        return false;
    }
    if (!m_platformMade) {
        m_platformMade = true;
        // The plugin's glib variant only reads the display after its own
        // wakeUp(), which the reader thread never calls on it (it wakes the
        // application's dispatcher, this one); the plain variant reads it on
        // every turn.
        const QByteArray noGlib = qgetenv("QT_NO_GLIB");
        const bool hadNoGlib = qEnvironmentVariableIsSet("QT_NO_GLIB");
        qputenv("QT_NO_GLIB", "1");
        QAbstractEventDispatcher *made = platform->createEventDispatcher();
        if (hadNoGlib)
            qputenv("QT_NO_GLIB", noGlib);
        else
            qunsetenv("QT_NO_GLIB");
        if (made)
            made->setParent(this);
        m_platform = made;
    }
    const QEventLoop::ProcessEventsFlags once = flags & ~QEventLoop::ProcessEventsFlags(QEventLoop::WaitForMoreEvents);
    if (m_platform)
        return m_platform->processEvents(once);
    return QWindowSystemInterface::sendWindowSystemEvents(once);
}

// The display's turn comes first, so what the last pass painted reaches the
// display before epoll may block. Whatever the display sends meanwhile wakes
// the wait (the reader thread and every queued window-system event call
// wakeUp()), and its turn comes again at once.
bool GuiEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    const bool before = windowSystemTurn(flags);
    const bool sockets = EpollEventDispatcher::processEvents(flags);
    return before || sockets;
}

bool GuiEventDispatcher::hasPendingEvents()
{
    return EpollEventDispatcher::hasPendingEvents() || QWindowSystemInterface::windowSystemEventsQueued();
}

void GuiEventDispatcher::flush()
{
    QCoreApplication::sendPostedEvents();
}
