#include "caster/sources/connectionoutage.h"

int ConnectionOutage::scheduleFor(int tries, int slowMs)
{
    if (tries <= 2)
        return 2000;
    if (tries <= 6)
        return 3000;
    if (tries <= 10)
        return 5000;
    if (tries <= 20)
        return 15000;
    if (tries <= 30)
        return 30000;
    if (tries <= 50)
        return 60000;
    if (tries <= 194)
        return 300000;
    return slowMs;
}

int ConnectionOutage::starvedWaitFor(int tries, int slowMs)
{
    // These end in 12: a retry after them is told as one after starvation.
    if (tries > 400)
        return slowMs;
    return tries <= 20 ? 10012 : 300012;
}

bool ConnectionOutage::flowed(qint64 nowMs)
{
    if (m_flowSinceMs < 0)
        m_flowSinceMs = nowMs;
    bool ended = false;
    if (!m_served) {
        // The tries that led to the first connection ever (a peer still
        // starting, a target not yet up) belong to no outage of the stream.
        m_served = true;
        ended = m_tries > 0;
        m_tries = 0;
    }
    if (nowMs - m_flowSinceMs >= kSettledFlowMs) {
        ended = ended || m_tries > 0;
        m_tries = 0;
        m_starved = false;
    }
    return ended;
}

void ConnectionOutage::acceptedWithoutStream()
{
    m_flowSinceMs = -1;
    if (m_tries > 1)
        m_starved = true;
}

void ConnectionOutage::reset()
{
    *this = ConnectionOutage();
}

int ConnectionOutage::nextWait(int slowMs) const
{
    const int wait = m_starved ? starvedWaitFor(m_tries, slowMs) : scheduleFor(m_tries, slowMs);
    return m_notListed ? wait + kNotListedExtraMs : wait;
}
