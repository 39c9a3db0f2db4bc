// The window library's entry point: the one name the program looks up after
// loading it (WindowShell::load).
#include "services/windowshell.h"

#include "services/casterapp.h"
#include "ui/guieventdispatcher.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSplashScreen>
#include <QStyleFactory>

namespace {
class MainWindowShell final : public WindowShell
{
public:
    QCoreApplication *createApplication(int &argc, char **argv) override
    {
        // One loop for the caster's sockets and the display's events.
        QCoreApplication::setEventDispatcher(new GuiEventDispatcher);
        return new QApplication(argc, argv);
    }

    bool prepareDisplay(QString *why) override
    {
        // Qt cannot paint on a screen of fewer than 16 bits per pixel (an
        // 8-bit visual gives no paint engine and the first frame crashes):
        // the program says so and ends before any widget exists.
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (screen && screen->depth() < 16) {
            *why = QStringLiteral("the display's colour depth is %1 bits; the window needs at least 16 (24 is"
                                  " usual). With xvfb-run start it as"
                                  " xvfb-run -a -s \"-screen 0 1280x1024x24\" scripts/run.sh")
                       .arg(screen->depth());
            return false;
        }
        if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(style);
        return true;
    }

    void createWindow(CasterApp *caster) override { m_window.reset(new MainWindow(caster)); }

    void show() override
    {
        if (!m_window)
            return;
        QSplashScreen splash;
        const QPoint pos = m_window->pos();
        MainWindow::showSplashSequence(&splash, pos.x() != 0 ? pos.x() + m_window->width() / 2 : 0,
                                       pos.x() != 0 ? pos.y() + m_window->height() / 2 : 0);
        m_window->show();
        MainWindow::waitMsecs(1100);
        splash.finish(m_window.get());
    }

    void showViewerAtStart() override
    {
        // The viewer is a web view: only on a screen someone sees (the
        // offscreen platform gives the web engine no context to draw with).
        if (m_window && QGuiApplication::platformName() != QLatin1String("offscreen"))
            m_window->showDocumentViewer();
    }

    void closeWindow() override
    {
        if (m_window)
            m_window->close();
        m_window.reset();
    }

private:
    std::unique_ptr<MainWindow> m_window;
};
} // namespace

extern "C" Q_DECL_EXPORT WindowShell *veskCreateWindowShell()
{
    return new MainWindowShell;
}
