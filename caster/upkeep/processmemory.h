// Readings of the caster process's and the machine's memory counters, from
// /proc. The process fields follow the extended counters the memory reports
// show; counters the system does not keep stay 0. The parsers take the file
// texts, so tests can hand them fixture copies.
#pragma once

#include <QByteArray>
#include <QtGlobal>

struct ProcessMemoryRecord
{
    quint64 size = 0;             // virtual size
    quint64 pageFaultCount = 0;   // minor and major faults
    quint64 peakWorkingSet = 0;   // VmHWM
    quint64 workingSet = 0;       // VmRSS
    quint64 peakPagedPool = 0;
    quint64 pagedPool = 0;
    quint64 peakNonPagedPool = 0;
    quint64 nonPagedPool = 0;
    quint64 pageFileUsage = 0;    // swapped out
    quint64 peakPageFileUsage = 0;
    quint64 privateBytes = 0;     // RssAnon
    qint32 firstValue = 0;        // private bytes of an earlier sample, kept once set

    // Keeps the private bytes held so far as the first value (once), then
    // reads the counters. False when /proc could not be read.
    bool sample();
    // Fills the counters from the texts of /proc/self/status and /proc/self/stat.
    void fill(const QByteArray &status, const QByteArray &stat);
};

// The machine's memory, from /proc/meminfo.
struct SystemMemoryRecord
{
    int loadPercent = 0;          // 100 * (1 - MemAvailable / MemTotal)
    quint64 totalPhysical = 0;    // MemTotal
    quint64 availPhysical = 0;    // MemAvailable
    quint64 totalVirtual = 0;     // CommitLimit
    quint64 availVirtual = 0;     // CommitLimit - Committed_AS, 0 when over-committed
    quint64 availExtendedVirtual = 0;

    bool sample();
    void fill(const QByteArray &meminfo);
};
