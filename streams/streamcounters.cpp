#include "streams/streamcounters.h"

#include "foundation/clock.h"

StreamCounters::StreamCounters()
{
    m_chunkTimer.start();
    m_analysisEndTimer.start();
    m_createdAt = m_boundAt = Clock::instance()->nowUtc();
    m_lastAddTimer.start();
}

void StreamCounters::stopClocks()
{
    m_sessionTimer.invalidate();
    m_createdAt = Clock::instance()->nowUtc();
    m_chunkTimer.invalidate();
    m_analysisEndTimer.invalidate();
}

qint64 StreamCounters::getAnalysisOffsetMs() const
{
    if (!m_analysisEndTimer.isValid() || !m_sessionTimer.isValid())
        return 0;
    return m_analysisEndTimer.elapsed() - m_sessionTimer.elapsed();
}
