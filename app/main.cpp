// The caster program. It assembles and runs CasterApp; with a display it
// adds the main window on a QApplication, without one (no DISPLAY,
// WAYLAND_DISPLAY or QT_QPA_PLATFORM) it runs on a QCoreApplication and
// creates no widget at all. The data folder comes from --data-dir (else the
// usual per-user folder). SIGTERM and SIGINT end it through the same saving
// shut-down as closing the window. A second copy ends at once with exit
// code 0 and touches nothing.
#include "caster/epolleventdispatcher.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/terminationsignals.h"
#include "foundation/rtklibapi.h"
#include "services/casterapp.h"
#include "services/shellsettings.h"
#include "services/startupenvironment.h"
#include "ui/guieventdispatcher.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QScreen>
#include <QSplashScreen>
#include <QStyleFactory>
#include <QTextCodec>
#include <QTextStream>

#include <memory>
#include <unistd.h>

namespace {
QPointer<CasterApp> g_caster;
} // namespace

int main(int argc, char *argv[])
{
    const bool withWindow = StartupEnvironment::hasDisplay();
    const bool headless = StartupEnvironment::selectPlatform();
    // The web engine itself is loaded only when a document viewer is first
    // opened (DocumentViewerLoader); its environment and the shared OpenGL
    // contexts it needs are set here, before the application object.
    if (withWindow)
        StartupEnvironment::prepareWebEngine(::geteuid() == 0);

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    if (withWindow) {
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    // The settings file is chosen by these names; set before anything reads.
    QCoreApplication::setOrganizationName(QStringLiteral("TRVA"));
    QCoreApplication::setApplicationName(QStringLiteral("veskNTRIP"));
    // Thousands of sockets: the caster's event loop waits on epoll, not poll.
    // With a window the same loop also delivers the display's events.
    QCoreApplication::setEventDispatcher(withWindow ? new GuiEventDispatcher : new EpollEventDispatcher);
    std::unique_ptr<QCoreApplication> app(withWindow ? new QApplication(argc, argv)
                                                     : new QCoreApplication(argc, argv));
    if (withWindow) {
        // Qt cannot paint on a screen of fewer than 16 bits per pixel (an
        // 8-bit visual gives no paint engine and the first frame crashes);
        // say so and end before any widget exists.
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (screen && screen->depth() < 16) {
            QTextStream(stderr) << "veskNTRIP: the display's colour depth is " << screen->depth()
                                << " bits; the window needs at least 16 (24 is usual). With xvfb-run start it as"
                                   " xvfb-run -a -s \"-screen 0 1280x1024x24\" scripts/run.sh\n";
            return 1;
        }
    }
    QCoreApplication::setOrganizationDomain(QStringLiteral("veskntrip.invalid"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VESK_RELEASE));
    if (withWindow) {
        if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(style);
    }
    // The application object took the C library's locale from the
    // environment; numbers go back to C here.
    const QString localeNote = StartupEnvironment::applyLocale();
    // A signal is read on the event loop (or in the waits of the start-up)
    // and handed to the program, which acts on it once start-up is over.
    watchTerminationSignals(*app, [] {
        if (g_caster)
            g_caster->requestTermination();
    });

    ShellOptions options;
    options.dataDir = DataFolder::fromArguments(app->arguments());
    options.headless = headless;

    // The program first, the window on top of it; they end in the reverse
    // order: the window, then the program, then the settings reach the disk.
    auto caster = std::make_unique<CasterApp>(options);
    g_caster = caster.get();
    std::unique_ptr<MainWindow> window(withWindow ? new MainWindow(caster.get()) : nullptr);
    const auto end = [&](int rc) {
        if (window)
            window->close();
        window.reset();
        caster.reset();
        return rc;
    };

    if (!caster->open() || caster->isQuitting())
        return end(caster->startFailed() ? 1 : 0);
    if (!localeNote.isEmpty())
        caster->console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), localeNote, false, 4, 0);

    if (window) {
        QSplashScreen splash;
        const QPoint pos = window->pos();
        MainWindow::showSplashSequence(&splash, pos.x() != 0 ? pos.x() + window->width() / 2 : 0,
                                       pos.x() != 0 ? pos.y() + window->height() / 2 : 0);
        window->show();
        MainWindow::waitMsecs(1100);
        splash.finish(window.get());
    }
    if (caster->isQuitting())
        return end(0);

    QObject::connect(app.get(), &QCoreApplication::aboutToQuit, caster.get(), &CasterApp::aboutToQuit);
    caster->start();
    // The viewer is a web view: only on a screen someone sees (the
    // offscreen platform gives the web engine no context to draw with).
    if (window && !caster->isQuitting() && caster->showsViewerAtStart()
        && QGuiApplication::platformName() != QLatin1String("offscreen"))
        window->showDocumentViewer();
    const int rc = app->exec();
    window.reset();
    caster.reset();

    // What the server wrote while it was destroyed must reach the disk too.
    QString error;
    if (!ShellSettings::syncChecked(AppSettings::instance(), &error))
        QTextStream(stderr) << "veskNTRIP: " << error << '\n';
    closegeoid();
    return rc;
}
