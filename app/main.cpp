// The caster program: picks its data folder, then runs until a signal or the
// window asks it to stop, leaving through the normal saving shut-down.
#include "foundation/datafolder.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char c = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    ssize_t n = ::write(g_signalPipe[0], &c, 1);
    (void)n;
}
}

int main(int argc, char *argv[])
{
    QApplication::setOrganizationName(QStringLiteral("TRVA"));
    QApplication::setApplicationName(QStringLiteral("veskNTRIP"));
    QApplication app(argc, argv);

    QString dir = DataFolder::fromArguments(app.arguments());
    if (dir.isEmpty())
        dir = DataFolder::defaultPath();
    QString error;
    if (!DataFolder::establish(dir, &error)) {
        QTextStream(stderr) << "veskNTRIP: " << error << '\n';
        return 1;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&]() {
            char c;
            ssize_t n = ::read(g_signalPipe[1], &c, 1);
            (void)n;
            app.quit();
        });
        struct sigaction sa = {};
        sa.sa_handler = onTerminate;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
    return app.exec();
}
