// What NEAR mount points ask of the caster table: which listed streams may
// join a NEAR pool, the distances from a rover to the listed bases, and the
// choice of the base a rover is served from.
#pragma once

#include "caster/sources/nearestview.h"
#include "model/llh.h"

#include <QSet>
#include <QString>

class CasterTableContext;
class MountPt;
class MountPtRegistry;

class NearPoolSupport
{
public:
    // A stream must have been up this long to join a NEAR pool.
    static constexpr qint64 kNearReadyUpTimeMs = 90000;
    static constexpr qint64 kNearReadyMessages = 100;
    // The effective distance of a current base that has stopped (before weighting).
    static constexpr double kStoppedBaseDistance = 1000010000.0;

    NearPoolSupport(const CasterTableContext *context, const MountPtRegistry *registry);

    bool offerToNearPool(MountPt *entry, NearestView *near);
    void refreshNearPool(NearestView *near);
    // Only bases mayServe admits are chosen; a current base it refuses is
    // given up at once, like one beyond the baseline limit.
    bool chooseNearBase(MountPt *rover, double *current, double *best, double *weight, double *offset,
                        const NearBaseFilter &mayServe = NearBaseFilter());
    // The rover's current base's effective distance and, in currentRaw, its
    // true one (both -1 when unknown); the best other base within the
    // baseline limit that mayServe admits. False when there is none.
    bool evaluateNearBases(NearestView *near, MountPt *rover, double *current, double *best, int *bestIndex,
                           double *currentRaw = nullptr, const NearBaseFilter &mayServe = NearBaseFilter());
    // Metres; -1 when no distance can be measured.
    double distanceToMountPt(const LLH &pos, const QString &name);
    bool isActiveNearMountPt(const QString &name) const;
    QString nearPoolSummary() const;
    QString ReportDistances(const LLH &pos) const;
    // A base that is leaving: while its rovers choose again it counts as
    // stopped and may not rejoin a pool, though it is still listed. Empty
    // when no base is leaving.
    void setDepartingBase(const QString &name);

private:
    const CasterTableContext *m_context;
    const MountPtRegistry *m_registry;
    QString m_departing;
    // "NEAR name\nbase name" of the waiting bases whose reason was told.
    QSet<QString> m_waitingTold;
};
