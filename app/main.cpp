// The caster program. Without a display it selects Qt's offscreen platform;
// the data folder comes from --data-dir (else the usual per-user folder).
// SIGTERM and SIGINT end it through the same saving shut-down as closing the
// window. A second copy ends at once with exit code 0 and touches nothing.
#include "caster/epolleventdispatcher.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/rtklibapi.h"
#include "services/shellsettings.h"
#include "services/startupenvironment.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QStyleFactory>
#include <QTextCodec>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};
QPointer<MainWindow> g_window;
bool g_terminationBeforeWindow = false;

void onTerminate(int)
{
    const char c = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    ssize_t n = ::write(g_signalPipe[0], &c, 1);
    (void)n;
}

// A signal is read on the event loop (or in the waits of the start-up) and
// handed to the window.
void watchTerminationSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, []() {
        char c;
        ssize_t n = ::read(g_signalPipe[1], &c, 1);
        (void)n;
        if (g_window)
            g_window->requestTermination();
        else
            g_terminationBeforeWindow = true;
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
} // namespace

int main(int argc, char *argv[])
{
    const bool headless = StartupEnvironment::selectPlatform();
    StartupEnvironment::prepareWebEngine(::geteuid() == 0);

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The settings file is chosen by these names; set before anything reads.
    QCoreApplication::setOrganizationName(QStringLiteral("TRVA"));
    QCoreApplication::setApplicationName(QStringLiteral("veskNTRIP"));
    // Thousands of sockets: the caster's event loop waits on epoll, not poll.
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationDomain(QStringLiteral("veskntrip.invalid"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VESK_RELEASE));
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    // The application object took the C library's locale from the
    // environment; numbers go back to C here.
    const QString localeNote = StartupEnvironment::applyLocale();
    watchTerminationSignals(app);

    ShellOptions options;
    options.dataDir = DataFolder::fromArguments(app.arguments());
    options.headless = headless;

    auto *window = new MainWindow(options);
    g_window = window;
    if (window->isDuplicate() || window->startFailed() || window->isQuitting()) {
        const int rc = window->startFailed() ? 1 : 0;
        window->close();
        delete window;
        return rc;
    }
    if (!localeNote.isEmpty())
        window->consoleLog()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), localeNote, false, 4, 0);
    if (g_terminationBeforeWindow)
        window->requestTermination();

    {
        QSplashScreen splash;
        const QPoint pos = window->pos();
        MainWindow::showSplashSequence(&splash, pos.x() != 0 ? pos.x() + window->width() / 2 : 0,
                                       pos.x() != 0 ? pos.y() + window->height() / 2 : 0);
        window->show();
        MainWindow::waitMsecs(1100);
        splash.finish(window);
    }
    if (window->isQuitting()) {
        window->close();
        delete window;
        return 0;
    }

    QObject::connect(&app, &QCoreApplication::aboutToQuit, window, &MainWindow::on_aboutToQuit);
    window->startCaster();
    const int rc = app.exec();
    delete window;

    // What the server wrote while it was destroyed must reach the disk too.
    QString error;
    if (!ShellSettings::syncChecked(AppSettings::instance(), &error))
        QTextStream(stderr) << "veskNTRIP: " << error << '\n';
    closegeoid();
    return rc;
}
