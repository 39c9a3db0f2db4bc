/*
 * Passes termination signals from the handler, where little is allowed, to ordinary code: the
 * handler writes to one end of a process-wide socket pair, and a notifier owned by `app` reads the
 * other end and runs the callback.
 */
#include "foundation/terminationsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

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
} // namespace

void watchTerminationSignals(QCoreApplication &app, std::function<void()> onSignal)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [onSignal]() {
        char c;
        ssize_t n = ::read(g_signalPipe[1], &c, 1);
        (void)n;
        if (onSignal)
            onSignal();
    });
    // Installed only once the pair exists, so the handler has a descriptor to write to.
    struct sigaction sa = {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
