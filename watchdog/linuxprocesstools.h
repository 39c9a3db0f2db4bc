// Processes through /proc and kill(2): no shell, no process-killing tools.
// Copies are the processes named as the caster (InstanceCheck's rule) that
// run on the watchdog's data folder. The caster tells that by the lock file
// it holds there, and so does the watchdog: a copy that holds the folder's
// lock is on it, whoever runs it. A copy that runs there without the lock
// (its lock file was removed under it) is found by its working folder, as
// the caster makes its data folder its working folder. A copy whose working
// folder cannot be read (another user's) and that holds no lock of this
// folder works on another folder: casters of other folders and other users
// are none of the watchdog's business.
#pragma once

#include "watchdog/processtools.h"

class LinuxProcessTools : public ProcessTools
{
public:
    LinuxProcessTools(const QString &procRoot, const QString &name);
    // Counts only copies on the data folder `dir` from now on; empty: every
    // copy.
    void setDataFolder(const QString &dir);

    QVector<Process> listCopies() override;
    QVector<KillTarget> terminate(const QVector<Process> &copies) override;
    void forceKill(const Process &process) override;
    bool isRunning(const Process &process) override;
    qint64 startCaster(const QString &program, const QString &dataDir, QString *error) override;
    bool programUsable(const QString &program) override;

private:
    // Sends `sig` when the pid still carries the start time; 0 or errno.
    int signalProcess(const Process &process, int sig);

    QString m_procRoot;
    QString m_name;
    QString m_dataFolder;
};
