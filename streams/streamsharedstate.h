// The values every stream processor of the process shares, owned by the
// caster server: the time of the last slow-stream note, the call counter of
// the message-set texts and the orbit source (the navigation data of the
// stream that publishes broadcast ephemerides).
#pragma once

#include <QPointer>
#include <QtGlobal>

class ProcessStream;

class StreamSharedState
{
public:
    // Monotonic milliseconds of the last slow-stream note; -1 before the first use.
    qint64 slowNoteMs = -1;
    // Calls of the message-set text since the set was last recomputed.
    int msgSetCalls = 0;

    // The orbit source: the stream whose decoder holds the shared ephemerides.
    void publishOrbits(ProcessStream *stream) { m_orbitSource = stream; m_orbitsReady = stream != nullptr; }
    // Withdraws the stream's orbits (when it is the publisher).
    void withdrawOrbits(ProcessStream *stream)
    {
        if (m_orbitSource == stream) {
            m_orbitSource.clear();
            m_orbitsReady = false;
        }
    }
    ProcessStream *orbitSource() const { return m_orbitSource.data(); }
    bool orbitsReady() const { return m_orbitsReady && !m_orbitSource.isNull(); }

private:
    QPointer<ProcessStream> m_orbitSource;
    bool m_orbitsReady = false;
};
