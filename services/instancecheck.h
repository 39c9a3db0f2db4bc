// Copies of the caster in the process table under /proc. A process counts
// when its command name is the program's name exactly; processes that have
// died (zombie or dead) and entries that cannot be read do not count, so
// test programs or tools whose names merely contain the word never count.
// The caster refuses a second copy on its data folder by the lock file in
// it; the watchdog lists the casters with this table and keeps those that
// hold the lock of its folder (or plainly work in it), by the same rule.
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

    // The lock file a running caster holds in its data folder.
    static QString lockFileName();

    // Running processes named `name` under `procRoot` (normally "/proc"),
    // with the pid and start time of each; the calling process counts
    // itself when it carries the name.
    static QVector<RunningCopy> listRunning(const QString &procRoot, const QString &name);

    // The pids that hold a lock on the file `path` now, from `procRoot`'s
    // "locks" table (any user's, read without touching the lock). Waiters
    // do not count, nor does a holder the table shows without a pid (one in
    // another PID namespace).
    static QVector<qint64> lockHolders(const QString &procRoot, const QString &path);

    // Reads /proc/<pid>/stat under `procRoot`; false when it is missing or
    // does not parse.
    static bool readStat(const QString &procRoot, qint64 pid, ProcessStat *out);
    // A state that no longer runs: zombie or dead.
    static bool hasEnded(char state);
    // The numeric entries of `procRoot`: the pids it lists.
    static QVector<qint64> pids(const QString &procRoot);
};
