// The health of one stream: whether it is stale (no data, no observations
// for long), its periodic up-time records, the measured input rate and the
// bandwidth limit of pushed-in streams.
#pragma once

#include <QtGlobal>

class ProcessStream;
struct StreamState;

class StreamHealth
{
public:
    StreamHealth(ProcessStream &stream, StreamState &state);

    // Active but silent for longer than its allowance.
    bool isStale() const;
    bool isObsStale();
    bool isVeryStale();
    void addPeriodicRecord();
    void checkBandwidth();
    quint64 getMeasuredBps() const { return m_measuredBps; }
    // Forgets the measured rate (a statistics reset).
    void resetRate() { m_rateBytesMark = m_measuredBps = 0; }
    // Data came in: the next silence, or the next gap in observations,
    // is noted again.
    void rearmStaleCaution() { m_staleCautionLogged = false; }
    void rearmObsCaution() { m_obsCautionLogged = false; }
    qint64 getMsSinceLastData() const;
    qint64 getMsSinceLastAdd() const;
    bool isSteadyUp() const;
    double getDataWaitPercent() const;

private:
    ProcessStream &m_ps;
    StreamState &m_state;
    mutable bool m_staleCautionLogged = false;
    mutable bool m_obsCautionLogged = false;
    mutable qint64 m_cautionMs = -1;
    qint64 m_rateStampMs = 0;
    bool m_rateStamped = false;
    quint64 m_rateBytesMark = 0;
    quint64 m_measuredBps = 0;
};
