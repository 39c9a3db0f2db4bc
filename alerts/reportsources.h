// What the system report reads of other subsystems: the run counters that
// the caster samples, the active IP bans, and the monitored base stations.
// Each is absent until its subsystem provides it; the report then says so.
#pragma once

#include <QStringList>

class RunCountSource
{
public:
    virtual ~RunCountSource() = default;
    // Samples taken since start; the host checks wait for the first ones.
    virtual int runCountSamples() const = 0;
    virtual double runCountValue(int counter) const = 0;
};

class BanLines
{
public:
    virtual ~BanLines() = default;
    // "IP,mount point,end" per active ban of client connections.
    virtual QStringList userBanLines() const = 0;
    // The same for bans of push-in connections.
    virtual QStringList pushInBanLines() const = 0;
};

class MonitoredBases
{
public:
    virtual ~MonitoredBases() = default;
    virtual int monitoredCount() const = 0;
    virtual int offlineCount() const = 0;
    // HTML lines of the stations now off-line.
    virtual QString offlineReport() const = 0;
};
