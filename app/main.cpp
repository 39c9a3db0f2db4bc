// The caster program. It assembles and runs CasterApp; with a display it
// adds the main window on a QApplication, without one (no DISPLAY,
// WAYLAND_DISPLAY or QT_QPA_PLATFORM) it runs on a QCoreApplication and
// creates no widget at all. The data folder comes from --data-dir (else the
// usual per-user folder). SIGTERM and SIGINT end it through the same saving
// shut-down as closing the window. A second copy ends at once with exit
// code 0 and touches nothing.
#include "caster/network/epolleventdispatcher.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/terminationsignals.h"
#include "foundation/tlsversion.h"
#include "foundation/rtklibapi.h"
#include "services/casterapp.h"
#include "services/shellsettings.h"
#include "services/startupenvironment.h"
#include "services/windowshell.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextCodec>
#include <QTextStream>

#include <memory>
#include <unistd.h>

namespace {
QPointer<CasterApp> g_caster;

// The hidden test-only option --test-startup-phase-ms MS (or =MS): how long
// the listeners turn clients away after they start. Tests of the real
// program pass it; the watchdog never does, and no setting or environment
// variable reaches it. -1 when absent, -2 when its value is not a count of
// milliseconds.
qint64 testStartupPhaseMs(const QStringList &args)
{
    static const QString name = QStringLiteral("--test-startup-phase-ms");
    for (int i = 1; i < args.size(); ++i) {
        QString value;
        if (args.at(i) == name)
            value = args.value(i + 1);
        else if (args.at(i).startsWith(name + QLatin1Char('=')))
            value = args.at(i).mid(name.size() + 1);
        else
            continue;
        bool ok = false;
        const qint64 ms = value.toLongLong(&ok);
        return ok && ms >= 0 ? ms : -2;
    }
    return -1;
}
} // namespace

int main(int argc, char *argv[])
{
    // While the process has one thread.
    probeTlsLibraryVersion();
    const bool withWindow = StartupEnvironment::hasDisplay();
    const bool headless = StartupEnvironment::selectPlatform();
    // The window and the widget libraries are loaded only with a display.
    std::unique_ptr<WindowShell> shell;
    if (withWindow) {
        QString error;
        shell = WindowShell::load(&error);
        if (!shell) {
            QTextStream(stderr) << "veskNTRIP: the window's library " << WindowShell::libraryPath()
                                << " cannot be loaded: " << error << '\n';
            return 1;
        }
    }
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
    std::unique_ptr<QCoreApplication> app;
    if (shell) {
        app.reset(shell->createApplication(argc, argv));
        QString why;
        if (!shell->prepareDisplay(&why)) {
            QTextStream(stderr) << "veskNTRIP: " << why << '\n';
            return 1;
        }
    } else {
        QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
        app.reset(new QCoreApplication(argc, argv));
    }
    QCoreApplication::setOrganizationDomain(QStringLiteral("veskntrip.invalid"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VESK_RELEASE));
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
    options.testStartupPhaseMs = testStartupPhaseMs(app->arguments());
    if (options.testStartupPhaseMs == -2) {
        QTextStream(stderr) << "veskNTRIP: --test-startup-phase-ms needs a number of milliseconds (0 or more)\n";
        return 1;
    }

    // The program first, the window on top of it; they end in the reverse
    // order: the window, then the program, then the settings reach the disk.
    auto caster = std::make_unique<CasterApp>(options);
    g_caster = caster.get();
    if (shell)
        shell->createWindow(caster.get());
    const auto end = [&](int rc) {
        if (shell)
            shell->closeWindow();
        caster.reset();
        return rc;
    };

    if (!caster->open() || caster->isQuitting())
        return end(caster->startFailed() ? 1 : 0);
    if (!localeNote.isEmpty())
        caster->console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), localeNote, false, 4, 0);

    if (shell)
        shell->show();
    if (caster->isQuitting())
        return end(0);

    QObject::connect(app.get(), &QCoreApplication::aboutToQuit, caster.get(), &CasterApp::aboutToQuit);
    caster->start();
    if (shell && !caster->isQuitting() && caster->showsViewerAtStart())
        shell->showViewerAtStart();
    const int rc = app->exec();
    if (shell)
        shell->closeWindow();
    caster.reset();

    // What the server wrote while it was destroyed must reach the disk too.
    QString error;
    if (!ShellSettings::syncChecked(AppSettings::instance(), &error))
        QTextStream(stderr) << "veskNTRIP: " << error << '\n';
    closegeoid();
    return rc;
}
