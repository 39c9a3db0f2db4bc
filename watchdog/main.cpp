// VESKserviceMon: the second program, which keeps the caster running.
// Every check it counts the running copies of veskNTRIP by the caster's own
// single-instance rule, starts the caster (from this program's own folder,
// with --data-dir DIR, in DIR) when none runs, ends extra copies, and ends
// and restarts a caster whose settings file went stale. What it does goes to
// a weekly log in the data folder and to standard output.
//
//   VESKserviceMon [--data-dir DIR]
//
// Without --data-dir it watches the caster's default data folder. One
// watchdog per data folder (a lock file in it); SIGTERM and SIGINT end it
// with its closing log lines, and a caster it started keeps running.
// Qt Core only: it shares the data-folder and single-instance code with the
// caster, nothing else.
#include "foundation/datafolder.h"
#include "foundation/terminationsignals.h"
#include "services/instancecheck.h"
#include "watchdog/linuxprocesstools.h"
#include "watchdog/timerhandler.h"
#include "watchdog/watchdogclock.h"
#include "watchdog/watchdogintervals.h"
#include "watchdog/watchdoglog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTextStream>
#include <QTimer>


int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The caster's names: the default data folder is the caster's, never one
    // named after this program.
    QCoreApplication::setOrganizationName(QStringLiteral("TRVA"));
    QCoreApplication::setApplicationName(QStringLiteral("veskNTRIP"));
    QTextStream err(stderr);

    const QStringList args = app.arguments();
    WatchdogIntervals intervals;
    const int testIntervals = args.indexOf(QStringLiteral("--test-intervals"));
    if (testIntervals > 0
        && (testIntervals + 1 >= args.size() || !WatchdogIntervals::parse(args.at(testIntervals + 1), &intervals))) {
        err << "VESKserviceMon: --test-intervals needs six positive millisecond values\n";
        return 2;
    }

    QString dataDir = DataFolder::fromArguments(args);
    if (dataDir.isEmpty())
        dataDir = DataFolder::defaultPath();
    QString error;
    if (!DataFolder::establish(dataDir, &error)) {
        err << "VESKserviceMon: " << error << '\n';
        return 1;
    }
    const QString workingDir = QDir::cleanPath(QDir::currentPath());

    QFile console;
    console.open(stdout, QIODevice::WriteOnly);

    WatchdogClock clock;
    // Two watchdogs on one folder would start and end each other's casters.
    const QString lockPath = DataFolder::filePath(QStringLiteral("VESKserviceMon.lock"));
    QLockFile lock(lockPath);
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError) {
            err << "VESKserviceMon: cannot create " << lockPath << '\n';
            return 1;
        }
        qint64 pid = 0;
        QString host;
        QString appName;
        lock.getLockInfo(&pid, &host, &appName);
        WatchdogLog log(&console);
        log.open(WatchdogLog::fileName(workingDir, WatchdogLog::weekNumber(clock.nowUtc().date())));
        log.writeLine(QStringLiteral("# Another monitoring service (pid %1) already watches %2; this one ends.")
                          .arg(pid)
                          .arg(workingDir));
        return 1;
    }
    // Only the owner of the data folder has any business with the lock.
    QFile::setPermissions(lockPath, QFile::ReadOwner | QFile::WriteOwner);

    // The signal ends the event loop, so the closing lines reach the log.
    watchTerminationSignals(app, [] { QCoreApplication::quit(); });

    TimerHandler::Setup setup;
    setup.workingDir = workingDir;
    setup.settingsFile = DataFolder::settingsFile();
    setup.program = QCoreApplication::applicationDirPath() + QLatin1Char('/') + InstanceCheck::programName();
    setup.intervals = intervals;
    LinuxProcessTools tools(QStringLiteral("/proc"), InstanceCheck::programName());
    tools.setDataFolder(workingDir);
    TimerHandler handler(setup, &tools, &clock, &console);

    QTimer timer;
    timer.setInterval(int(intervals.checkMs));
    QObject::connect(&timer, &QTimer::timeout, &handler, &TimerHandler::performCheck);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &handler, &TimerHandler::lastGasp);
    timer.start();
    return app.exec();
}
