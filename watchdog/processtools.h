// The watchdog's view of the machine's processes, behind an interface so the
// decisions can be tested with a fake. LinuxProcessTools is the real one.
// A process is named by its pid and its start time together, so a pid that
// the system has handed to another process meanwhile is never signalled.
#pragma once

#include <QString>
#include <QVector>

class ProcessTools
{
public:
    struct Process
    {
        qint64 pid = 0;
        quint64 startTime = 0;
    };
    // One process a kill reached for: a caster copy or one of its descendants.
    struct KillTarget
    {
        Process process;
        bool isCopy = false;
        int error = 0; // errno of the SIGTERM; 0 when it was sent
    };

    virtual ~ProcessTools() = default;

    // The running copies of the caster, by the caster's own single-instance
    // rule.
    virtual QVector<Process> listCopies() = 0;
    // First step of a kill: SIGTERM to every copy and each of its
    // descendants, as the process tree stands now.
    virtual QVector<KillTarget> terminate(const QVector<Process> &copies) = 0;
    // Last step of a kill: SIGKILL to one process that outlived its SIGTERM.
    virtual void forceKill(const Process &process) = 0;
    // True while the process runs (not zombie or dead) with its start time.
    virtual bool isRunning(const Process &process) = 0;
    // Starts the caster detached, in `dataDir`, with `--data-dir dataDir`;
    // the pid, or -1 with a reason in `error`.
    virtual qint64 startCaster(const QString &program, const QString &dataDir, QString *error) = 0;
    // The caster's program file exists and may be run.
    virtual bool programUsable(const QString &program) = 0;
};
