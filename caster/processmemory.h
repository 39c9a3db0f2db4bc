// One reading of the caster process's memory counters, from /proc. The
// fields follow the extended counters the memory reports show; counters the
// system does not keep stay 0.
#pragma once

#include <QtGlobal>

struct ProcessMemoryRecord
{
    quint64 size = 0;             // virtual size
    quint64 pageFaultCount = 0;   // major and minor faults
    quint64 peakWorkingSet = 0;   // peak resident set
    quint64 workingSet = 0;       // resident set
    quint64 peakPagedPool = 0;
    quint64 pagedPool = 0;
    quint64 peakNonPagedPool = 0;
    quint64 nonPagedPool = 0;
    quint64 pageFileUsage = 0;    // swapped out
    quint64 peakPageFileUsage = 0;
    quint64 privateBytes = 0;     // data and stack
    qint32 firstValue = 0;        // private bytes of an earlier sample, kept once set

    // Keeps the private bytes held so far as the first value (once), then
    // reads the counters. False when /proc could not be read.
    bool sample();
};
