// Tells whether another copy of the caster runs on this machine, from the
// process table under /proc. A process counts when its command name is the
// program's name exactly; processes that have died (zombie or dead) and
// entries that cannot be read do not count, so test programs or tools whose
// names merely contain the word never make the caster refuse to start.
#pragma once

#include <QString>

class InstanceCheck
{
public:
    // The program name as the kernel shows it in /proc/<pid>/comm.
    static QString programName();

    // Running processes named `name` under `procRoot` (normally "/proc");
    // the calling process counts itself when it carries the name.
    static int countRunning(const QString &procRoot, const QString &name);

    // True when two or more copies run, this one included.
    static bool anotherCopyRuns(const QString &procRoot = QStringLiteral("/proc"),
                                const QString &name = programName());
};
