// Processes through /proc and kill(2): no shell, no process-killing tools.
// Copies are the processes named as the caster (InstanceCheck's rule) that
// run in the watchdog's data folder: the caster makes its data folder its
// working folder, and runs one copy per folder, so casters on other folders
// are none of the watchdog's business. A copy whose working folder cannot be
// read (another user's) counts, as the safe side.
#pragma once

#include "watchdog/processtools.h"

class LinuxProcessTools : public ProcessTools
{
public:
    LinuxProcessTools(const QString &procRoot, const QString &name);
    // Counts only copies working in `dir` from now on; empty: every copy.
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
