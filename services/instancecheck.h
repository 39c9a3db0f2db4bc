// Copies of the caster in the process table under /proc. A process counts
// when its command name is the program's name exactly; processes that have
// died (zombie or dead) and entries that cannot be read do not count, so
// test programs or tools whose names merely contain the word never count.
// The watchdog lists the casters it looks after with it (keeping those of
// its own data folder); the caster itself refuses a second copy by the lock
// in its data folder, not by this table.
#pragma once

#include <QString>
#include <QVector>

class InstanceCheck
{
public:
    // The fields of /proc/<pid>/stat that tell a process apart and place it
    // in the process tree.
    struct ProcessStat
    {
        char state = 0;         // one letter: R, S, D, Z, X, ...
        qint64 parentPid = 0;
        quint64 startTime = 0;  // clock ticks after boot; a reused pid has another
    };
    // One running copy of the program.
    struct RunningCopy
    {
        qint64 pid = 0;
        quint64 startTime = 0;
    };

    // The program name as the kernel shows it in /proc/<pid>/comm.
    static QString programName();

    // Running processes named `name` under `procRoot` (normally "/proc");
    // the calling process counts itself when it carries the name.
    static int countRunning(const QString &procRoot, const QString &name);
    // The same processes, with the pid and start time of each.
    static QVector<RunningCopy> listRunning(const QString &procRoot, const QString &name);

    // True when two or more copies run, this one included.
    static bool anotherCopyRuns(const QString &procRoot = QStringLiteral("/proc"),
                                const QString &name = programName());

    // Reads /proc/<pid>/stat under `procRoot`; false when it is missing or
    // does not parse.
    static bool readStat(const QString &procRoot, qint64 pid, ProcessStat *out);
    // A state that no longer runs: zombie or dead.
    static bool hasEnded(char state);
    // The numeric entries of `procRoot`: the pids it lists.
    static QVector<qint64> pids(const QString &procRoot);
};
