// The in-stream navigation filter of one stream: positions of the stream's
// base station from its own RTCM 3 observations and the broadcast orbits of
// the orbit stream, one fix per complete epoch, into the solution store and
// the chart window. The filter state (about 210 KB) exists only while it runs.
#pragma once

#include "streams/solutionset.h"

#include <QPointer>
#include <QString>

#include <memory>

class NavChart;
class ProcessStream;
struct StreamState;
struct NavFilterState;

class StreamNavFilter
{
public:
    StreamNavFilter(ProcessStream &stream, StreamState &state);

    void setNavFilterOn(bool on) { m_navFilterOn = on; }
    bool isNavFilterOn() const { return m_navFilterOn; }
    NavChart *getNavChart() const;
    SolutionSet *getSolutionStore() { return &m_solutions; }
    // Once per decoded RTCM 3 chunk while the filter is switched on.
    void runNavFilter();
    // Once per decoded chunk while it is not: closes a shown chart and frees
    // the filter state.
    void releaseNavFilter();
    void setNavFilterMode(int mode);
    int getNavFilterMode() const { return m_navFilterMode; }
    bool isNavFilterInitialised() const { return m_rtkInitialised; }
    // The running filter's positioning mode; -1 without a filter state.
    int getNavFilterRunningMode() const;
    void closeNavChart();
    bool hasLegacyObservations() const;
    bool hasGpsMsm() const;
    bool hasGpsOrGlonassMsm() const;
    static QString navFilterModeName(int mode);
    // The chart window's PPP box changed.
    void onNavFilterModeChanged(bool pppMode);
    // The chart window was closed: the filter stops.
    void stopSolution();
    static qint64 navFilterStateSize();
    // The solutions kept and, while it runs, the filter's state.
    qint64 getMemoryUse() const { return m_solutions.getMemoryUse() + (m_navState ? navFilterStateSize() : 0); }

private:
    bool chunkHasType(int from, int to) const;

    ProcessStream &m_ps;
    StreamState &m_state;
    bool m_navFilterOn = false;
    SolutionSet m_solutions;
    int m_navFilterMode = 0;
    bool m_rtkInitialised = false;
    // The console was told that the filter waits for an orbit stream.
    bool m_orbitWaitTold = false;
    QPointer<NavChart> m_navChart;
    struct NavStateDeleter
    {
        void operator()(NavFilterState *state) const;
    };
    std::unique_ptr<NavFilterState, NavStateDeleter> m_navState;
};
