/*
 * Fills a memory record from the text files Linux keeps under /proc/self. sample() picks fields
 * out of the status file with kbField() and adds the fault counts if the stat file opens too.
 */
#include "caster/processmemory.h"

#include <QFile>
#include <QList>

#include <climits>

namespace {
// Gives the value after a label in bytes: "VmRSS: 2048 kB" becomes 2048 * 1024 = 2097152. A
// missing label gives 0.
quint64 kbField(const QByteArray &status, const char *name)
{
    const int at = status.indexOf(name);
    if (at < 0)
        return 0;
    const int end = status.indexOf('\n', at);
    QByteArray value = status.mid(at + int(qstrlen(name)), end < 0 ? -1 : end - at - int(qstrlen(name)));
    value = value.trimmed();
    const int blank = value.indexOf(' ');
    return (blank < 0 ? value : value.left(blank)).toULongLong() * 1024;
}
}

bool ProcessMemoryRecord::sample()
{
    QFile statusFile(QStringLiteral("/proc/self/status"));
    if (!statusFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray status = statusFile.readAll();
    // Taken before the new reading, so the first call sees 0 and the second stores what the first
    // one read. Capped because firstValue has 32 bits.
    if (firstValue == 0)
        firstValue = qint32(qMin<quint64>(privateBytes, quint64(INT_MAX)));
    size = kbField(status, "VmSize:");
    peakWorkingSet = kbField(status, "VmHWM:");
    workingSet = kbField(status, "VmRSS:");
    pageFileUsage = kbField(status, "VmSwap:");
    peakPageFileUsage = qMax(peakPageFileUsage, pageFileUsage);
    privateBytes = kbField(status, "VmData:") + kbField(status, "VmStk:");
    QFile statFile(QStringLiteral("/proc/self/stat"));
    if (statFile.open(QIODevice::ReadOnly)) {
        // Fields after the command name: minflt is the 10th, majflt the 12th.
        const QByteArray stat = statFile.readAll();
        // Split after the last ')' because the command name may itself hold spaces or brackets.
        // f.at(0) is then field 3, so minflt, field 10, is f.at(7).
        const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 9)
            pageFaultCount = f.at(7).toULongLong() + f.at(9).toULongLong();
    }
    return true;
}
