// Processes through /proc and kill(2): no shell, no process-killing tools.
// Copies are counted by InstanceCheck's rule, the one the caster uses to
// refuse a second copy, so the watchdog never sees none where the caster
// sees one (a caster of another user or folder counts too).
#pragma once

#include "watchdog/processtools.h"

class LinuxProcessTools : public ProcessTools
{
public:
    LinuxProcessTools(const QString &procRoot, const QString &name);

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
};
