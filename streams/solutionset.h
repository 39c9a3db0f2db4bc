// The recent navigation fixes of one stream's navigation filter: parallel
// columns allocated on the first fix, a reference point (first the first fix,
// later the running average), each fix's offsets from it in centimetres and
// the extents the chart scales to. Each fix's position also goes into the
// stream's second position block. GUI thread only.
#pragma once

#include "foundation/rtklibapi.h"

#include <QString>
#include <QtGlobal>

#include <vector>

class Console;
class MountPt;
class RtcmState;

class SolutionSet
{
public:
    static constexpr int kLimit = 900;

    SolutionSet();

    // Binds the store and sizes it: at most 900 fixes (a tenth with the
    // small-memory setting); a request below 2 means the limit; the capacity
    // is never below 5, so at least one fix is dropped when the columns fill.
    bool setup(Console *console, MountPt *mountPt, bool verbose, int requested);
    // (Re)creates the columns zero-filled and empties the store.
    bool init();
    // Appends one fix; only the observation count is read from the state.
    void addSolution(sol_t solution, const RtcmState *state);
    // Appends one fix with the given observation count.
    void addSolution(const sol_t &solution, int observations);
    void calculateLLHaverage(bool recompute);
    void recomputeLLHaverages();
    void clear();

    int count() const { return m_count; }
    int capacity() const { return m_capacity; }
    int dropCount() const { return m_dropCount; }
    bool isEmpty() const { return m_needsReference; }

    // The newest fix; zeros for an empty store.
    void getLastSolution(double *chartTime, double *latitude, double *longitude, double *height) const;
    void getLastOffsets(double *north, double *east, double *up) const;
    qint64 getLastTime() const;
    void getPositionExtents(double *minLat, double *maxLat, double *minLon, double *maxLon, double *minHt,
                            double *maxHt) const;
    void getOffsetExtents(double *minN, double *maxN, double *minE, double *maxE, double *minU,
                          double *maxU) const;
    void getAverages(int *spare, double *chartTime, double *latitude, double *longitude, double *height) const;
    void getReference(double *latitude, double *longitude, double *height) const;

    // Column access for the chart and tests; index 0 is the oldest fix.
    double latitudeAt(int i) const { return valid(i) ? m_latitude[i] : 0.0; }
    double longitudeAt(int i) const { return valid(i) ? m_longitude[i] : 0.0; }
    double heightAt(int i) const { return valid(i) ? m_height[i] : 0.0; }
    double chartTimeAt(int i) const { return valid(i) ? m_chartTime[i] : 0.0; }
    qint64 secondsAt(int i) const { return valid(i) ? m_seconds[i] : 0; }
    double fractionNsAt(int i) const { return valid(i) ? m_fractionNs[i] : 0.0; }
    double offsetNorthAt(int i) const { return valid(i) ? m_offsetNorth[i] : 0.0; }
    double offsetEastAt(int i) const { return valid(i) ? m_offsetEast[i] : 0.0; }
    double offsetUpAt(int i) const { return valid(i) ? m_offsetUp[i] : 0.0; }
    double statusAt(int i) const { return valid(i) ? m_status[i] : 0.0; }
    double sdNorthAt(int i) const { return valid(i) ? m_sdNorth[i] : 0.0; }
    double sdEastAt(int i) const { return valid(i) ? m_sdEast[i] : 0.0; }
    double sdUpAt(int i) const { return valid(i) ? m_sdUp[i] : 0.0; }
    double observationsAt(int i) const { return valid(i) ? m_observations[i] : 0.0; }
    double satellitesAt(int i) const { return valid(i) ? m_satellites[i] : 0.0; }

    QString toHtmlTable(bool asTable) const;
    QString toMapPoints(bool lonLatPairs) const;
    int getMemoryUse() const;

private:
    bool valid(int i) const { return i >= 0 && i < m_count && !m_latitude.empty(); }
    bool hasColumns() const { return !m_latitude.empty(); }
    void recomputePositionExtents();
    void recomputeOffsetExtents();
    void widenExtents(int i);
    void computeOffsets(int i);
    void shiftDown(int n);
    void log(const QString &text, int level) const;
    QString displayName() const;

    std::vector<qint32> m_spare;
    std::vector<double> m_latitude;
    std::vector<double> m_longitude;
    std::vector<double> m_height;
    std::vector<double> m_chartTime;
    std::vector<qint64> m_seconds;
    std::vector<double> m_fractionNs;
    std::vector<double> m_offsetNorth;
    std::vector<double> m_offsetEast;
    std::vector<double> m_offsetUp;
    std::vector<double> m_status;
    std::vector<double> m_sdNorth;
    std::vector<double> m_sdEast;
    std::vector<double> m_sdUp;
    std::vector<double> m_age;
    std::vector<double> m_ratio;
    std::vector<double> m_observations;
    std::vector<double> m_satellites;

    bool m_verbose = false;
    Console *m_console = nullptr;
    QString m_ownerTag;
    QString m_mountTag;
    MountPt *m_mountPt = nullptr;
    int m_capacity = kLimit;
    int m_dropCount = 180;
    int m_count = 0;
    bool m_needsReference = true;
    double m_refLatitude = 0, m_refLongitude = 0, m_refHeight = 0;
    double m_scaleNorth = 1.0, m_scaleEast = 1.0;
    double m_minLat = 0, m_maxLat = 0, m_minLon = 0, m_maxLon = 0, m_minHt = 0, m_maxHt = 0;
    double m_minN = 0, m_maxN = 0, m_minE = 0, m_maxE = 0, m_minU = 0, m_maxU = 0;
};
