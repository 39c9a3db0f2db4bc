/*
 * Finds running copies of a program through the proc tree, ends them together with their
 * descendants, and starts a new one detached. A process is identified by its pid and start time
 * together: listCopies and terminate record the pair, and isRunning compares it again before
 * signalProcess sends anything. terminate only asks with SIGTERM and returns its targets at once,
 * without waiting; forceKill sends SIGKILL to one process. With a data folder set, listCopies
 * leaves out copies that belong to other folders.
 */
#include "watchdog/linuxprocesstools.h"

#include "services/instancecheck.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>

#include <cerrno>
#include <csignal>

LinuxProcessTools::LinuxProcessTools(const QString &procRoot, const QString &name)
    : m_procRoot(procRoot)
    , m_name(name)
{
}

void LinuxProcessTools::setDataFolder(const QString &dir)
{
    // Kept absolute and cleaned because listCopies compares it as plain text with a working
    // folder: "/srv/data/" becomes "/srv/data".
    m_dataFolder = dir.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
}

QVector<ProcessTools::Process> LinuxProcessTools::listCopies()
{
    QVector<Process> out;
    const QVector<qint64> holders = m_dataFolder.isEmpty()
        ? QVector<qint64>()
        : InstanceCheck::lockHolders(m_procRoot, m_dataFolder + QLatin1Char('/') + InstanceCheck::lockFileName());
    for (const InstanceCheck::RunningCopy &c : InstanceCheck::listRunning(m_procRoot, m_name)) {
        if (!m_dataFolder.isEmpty() && !holders.contains(c.pid)) {
            const QString cwd = QFileInfo(QStringLiteral("%1/%2/cwd").arg(m_procRoot).arg(c.pid)).symLinkTarget();
            // An empty link target means that the link could not be read, so a copy without the
            // lock is left out rather than guessed to be on this folder.
            if (cwd.isEmpty() || QDir::cleanPath(cwd) != m_dataFolder)
                continue;
        }
        out.append({c.pid, c.startTime});
    }
    return out;
}

QVector<ProcessTools::KillTarget> LinuxProcessTools::terminate(const QVector<Process> &copies)
{
    // The tree is taken before any signal: a descendant whose parent ends
    // is handed to another parent and could no longer be found.
    QHash<qint64, QVector<Process>> children;
    for (const qint64 pid : InstanceCheck::pids(m_procRoot)) {
        InstanceCheck::ProcessStat stat;
        // A process may end between the listing and this read; it is then simply left out of the
        // tree.
        if (InstanceCheck::readStat(m_procRoot, pid, &stat) && !InstanceCheck::hasEnded(stat.state))
            children[stat.parentPid].append({pid, stat.startTime});
    }
    QVector<KillTarget> targets;
    QSet<qint64> taken;
    for (const Process &copy : copies) {
        if (taken.contains(copy.pid))
            continue;
        taken.insert(copy.pid);
        targets.append({copy, true, 0});
        // The list grows while it is walked, so grandchildren are reached too: for copy 100 with
        // child 200, whose child is 300, the targets become 100, 200, 300. Starting at the last
        // entry avoids walking the trees of earlier copies again.
        for (int i = targets.size() - 1; i < targets.size(); ++i) {
            for (const Process &child : children.value(targets.at(i).process.pid)) {
                if (taken.contains(child.pid))
                    continue;
                taken.insert(child.pid);
                targets.append({child, false, 0});
            }
        }
    }
    for (KillTarget &t : targets)
        t.error = signalProcess(t.process, SIGTERM);
    return targets;
}

void LinuxProcessTools::forceKill(const Process &process)
{
    signalProcess(process, SIGKILL);
}

bool LinuxProcessTools::isRunning(const Process &process)
{
    InstanceCheck::ProcessStat stat;
    // A pid can be reused, so a different start time means that the process asked about is gone.
    return InstanceCheck::readStat(m_procRoot, process.pid, &stat) && stat.startTime == process.startTime
        && !InstanceCheck::hasEnded(stat.state);
}

qint64 LinuxProcessTools::startCaster(const QString &program, const QString &dataDir, QString *error)
{
    // Detached, and with no pipe to this program: a caster tied to the
    // watchdog by a pipe would die of it once the watchdog ends.
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("--data-dir"), dataDir});
    process.setWorkingDirectory(dataDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = -1;
    if (!process.startDetached(&pid)) {
        // A failed detached start leaves no reason in the process object
        // ("Unknown error"): name the file, and what is wrong with it.
        if (error) {
            const QFileInfo info(program);
            if (!info.exists())
                *error = QStringLiteral("%1 is missing").arg(program);
            else if (!info.isFile() || !info.isExecutable())
                *error = QStringLiteral("%1 is not an executable file").arg(program);
            else
                *error = QStringLiteral("%1: %2").arg(program, process.errorString());
        }
        return -1;
    }
    return pid;
}

bool LinuxProcessTools::programUsable(const QString &program)
{
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable();
}

int LinuxProcessTools::signalProcess(const Process &process, int sig)
{
    if (!isRunning(process))
        return 0;
    // ESRCH means the process ended after the check above, which is the wanted result and so no
    // error.
    if (::kill(pid_t(process.pid), sig) == 0 || errno == ESRCH)
        return 0;
    return errno;
}
