// What the caster table uses of a NEAR mount point: its two pools of base
// names, its settings and its admission test. The NEAR mount point implements it.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class MountPt;

// Whether a rover may be served a base (by its name): a NEAR choice passes
// over the bases it refuses. An empty filter refuses none.
using NearBaseFilter = std::function<bool(const QString &base)>;

class NearestView
{
public:
    virtual ~NearestView() = default;

    // The NEAR mount point's own record (its name and display name).
    virtual const MountPt *nearMountPt() const = 0;
    virtual bool isActive() const = 0;
    // The NEAR stream's state; pending while the caster starts up.
    enum State { Inactive = 0, Active = 1, Pending = 2 };
    virtual int getState() const { return isActive() ? Active : Inactive; }
    virtual bool isInUsedPool(const QString &name) const = 0;
    virtual bool isInNotUsedPool(const QString &name) const = 0;
    virtual void addToUsedPool(const QString &name) = 0;
    virtual void addToNotUsedPool(const QString &name) = 0;
    virtual void removeFromUsedPool(const QString &name) = 0;
    virtual int getUsedPoolCount() const = 0;
    virtual int getNotUsedPoolCount() const = 0;
    // Pool members must be parsed.
    virtual bool getUseParse() const = 0;
    // Rejections are reported on the console.
    virtual bool getVerboseReports() const = 0;
    // The admission test of one base; false with the reason when it fails.
    virtual bool isSuitableBase(const QString &name, QString *reason) = 0;
    // Weight 0.5 to 2 (default 1) and offset in metres (default 0) from the station list.
    virtual double getStationWeight(const QString &name) const = 0;
    virtual double getStationOffset(const QString &name) const = 0;
    // Metres, at least 1.
    virtual double getHysteresis() const = 0;
    // Metres, at most 250,000.
    virtual double getMaxBaseLine() const = 0;
    virtual bool getUseRegion() const = 0;
    virtual double getRegionRadius() const = 0;
    // The least effective distance over the USED pool, the rover's current base
    // and the bases mayServe refuses excluded; bestIndex is the winner's
    // registry index, left at -1 when none.
    virtual void pickNearestBase(const MountPt *rover, double *best, int *bestIndex,
                                 const NearBaseFilter &mayServe) = 0;

    // The pools as lists, for the periodic re-evaluation; the defaults
    // suit a NEAR point that keeps no pools.
    virtual QStringList usedPool() const { return QStringList(); }
    virtual QStringList notUsedPool() const { return QStringList(); }
    virtual void removeFromNotUsedPool(const QString &name) { Q_UNUSED(name); }
    virtual void clearNotUsedPool() {}
    // Milliseconds since the USED pool last got its first member; 0 unless active.
    virtual qint64 poolUseTimeMs() const { return 0; }
    // A rover moved to another base is first sent that base's latest messages.
    virtual bool isSpinUpOn() const { return false; }
    // An admission pass over the registry begins and ends: what follows from
    // the pool's members is worked out once at the end.
    virtual void beginPoolPass() {}
    virtual void endPoolPass() {}
};
