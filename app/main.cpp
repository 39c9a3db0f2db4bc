// The caster program: picks its data folder, opens the settings and the
// console, then runs until a signal or the window asks it to stop, leaving
// through the normal saving shut-down.
#include "caster/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/rtklibapi.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTextCodec>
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

// SIGTERM and SIGINT quit the event loop, so that they leave through the
// same shut-down as closing the window.
void quitOnTermination(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app]() {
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
}

int main(int argc, char *argv[])
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QApplication::setOrganizationName(QStringLiteral("TRVA"));
    QApplication::setApplicationName(QStringLiteral("veskNTRIP"));
    QApplication app(argc, argv);
    quitOnTermination(app);

    QString dir = DataFolder::fromArguments(app.arguments());
    if (dir.isEmpty())
        dir = DataFolder::defaultPath();
    QString error;
    if (!DataFolder::establish(dir, &error)) {
        QTextStream(stderr) << "veskNTRIP: " << error << '\n';
        return 1;
    }

    AppSettings *settings = AppSettings::instance();
    Console console;
    TheServer server(nullptr, false, &console);
    console.setUp(&server);
    console.setAutoSave(settings->getMisc(QStringLiteral("autoSaveConsole"), false).toBool());
    server.setQuitting(false);
    if (!QDir().mkpath(DataFolder::filePath(QStringLiteral("VESKlogs"))))
        console.addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"),
                         QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to create the log folder %1")
                             .arg(DataFolder::filePath(QStringLiteral("VESKlogs")).toHtmlEscaped()),
                         false, 2, 0);

    console.addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"),
                     QStringLiteral("veskNTRIP %1 started with the data folder %2")
                         .arg(QStringLiteral(VESK_RELEASE), DataFolder::path().toHtmlEscaped()),
                     false, 4, 0);
    if (!settings->openingError().isEmpty()) {
        QTextStream(stderr) << "veskNTRIP: " << settings->openingError() << '\n';
        console.addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"),
                         QStringLiteral("<font color=red><b>ERROR:</b></font> ")
                             + settings->openingError().toHtmlEscaped(),
                         false, 2, 0);
    }
    // The embedded geoid model; without it heights above the geoid read as
    // ellipsoidal heights.
    if (!opengeoid(0, ""))
        console.addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"),
                         QStringLiteral("Note: Unable to setup the Geoid Model (%1)").arg(0), false, 2, 0);

    const int rc = app.exec();

    server.setQuitting(true);
    if (console.autoSave())
        console.saveToFile(false);
    settings->sync();
    closegeoid();
    return rc;
}
