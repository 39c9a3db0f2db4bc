#include "caster/upkeep/processmemory.h"

#include <QFile>
#include <QList>

#include <climits>

namespace {
// A "Name:   123 kB" line of a /proc text, in bytes; 0 when absent.
quint64 kbField(const QByteArray &text, const char *name)
{
    const QByteArray key = QByteArray("\n") + name;
    int at = 0;
    if (!text.startsWith(name)) {
        at = text.indexOf(key);
        if (at < 0)
            return 0;
        at += 1;
    }
    const int start = at + int(qstrlen(name));
    const int end = text.indexOf('\n', start);
    QByteArray value = text.mid(start, end < 0 ? -1 : end - start).trimmed();
    const int blank = value.indexOf(' ');
    return (blank < 0 ? value : value.left(blank)).toULongLong() * 1024;
}

QByteArray readProc(const char *path, bool *ok)
{
    QFile f(QString::fromLatin1(path));
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}
} // namespace

void ProcessMemoryRecord::fill(const QByteArray &status, const QByteArray &stat)
{
    size = kbField(status, "VmSize:");
    peakWorkingSet = kbField(status, "VmHWM:");
    workingSet = kbField(status, "VmRSS:");
    pageFileUsage = kbField(status, "VmSwap:");
    peakPageFileUsage = qMax(peakPageFileUsage, pageFileUsage);
    privateBytes = kbField(status, "RssAnon:");
    // Fields after the command name (which may hold blanks): minflt is the
    // 10th field of the line, majflt the 12th.
    const int close = stat.lastIndexOf(')');
    if (close >= 0) {
        const QList<QByteArray> f = stat.mid(close + 2).trimmed().split(' ');
        if (f.size() > 9)
            pageFaultCount = f.at(7).toULongLong() + f.at(9).toULongLong();
    }
}

bool ProcessMemoryRecord::sample()
{
    bool ok = false;
    const QByteArray status = readProc("/proc/self/status", &ok);
    if (!ok)
        return false;
    if (firstValue == 0)
        firstValue = qint32(qMin<quint64>(privateBytes, quint64(INT_MAX)));
    bool statOk = false;
    const QByteArray stat = readProc("/proc/self/stat", &statOk);
    fill(status, stat);
    return true;
}

void SystemMemoryRecord::fill(const QByteArray &meminfo)
{
    totalPhysical = kbField(meminfo, "MemTotal:");
    availPhysical = kbField(meminfo, "MemAvailable:");
    totalVirtual = kbField(meminfo, "CommitLimit:");
    const quint64 committed = kbField(meminfo, "Committed_AS:");
    availVirtual = totalVirtual > committed ? totalVirtual - committed : 0;
    availExtendedVirtual = 0;
    loadPercent = totalPhysical > 0 ? int(100.0 * (1.0 - double(availPhysical) / double(totalPhysical))) : 0;
}

bool SystemMemoryRecord::sample()
{
    bool ok = false;
    const QByteArray text = readProc("/proc/meminfo", &ok);
    if (ok)
        fill(text);
    return ok;
}
