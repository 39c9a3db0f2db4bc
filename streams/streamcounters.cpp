#include "streams/streamcounters.h"

#include "foundation/clock.h"

StreamCounters::StreamCounters()
{
    chunkTimer.start();
    analysisEndTimer.start();
    createdAt = boundAt = Clock::instance()->nowUtc();
    lastAddTimer.start();
}

void StreamCounters::stopClocks()
{
    sessionTimer.invalidate();
    createdAt = Clock::instance()->nowUtc();
    chunkTimer.invalidate();
    analysisEndTimer.invalidate();
}

qint64 StreamCounters::getAnalysisOffsetMs() const
{
    if (!analysisEndTimer.isValid() || !sessionTimer.isValid())
        return 0;
    return analysisEndTimer.elapsed() - sessionTimer.elapsed();
}
