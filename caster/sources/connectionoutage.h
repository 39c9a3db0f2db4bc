// The tries of one outage of an outgoing connection (a relay pulling a
// stream, a push-out pushing one) and the wait before the next try.
//
// An outage runs from the loss of a connection until the stream has flowed
// again for kSettledFlowMs; then its tries stop counting and the next
// outage starts the schedule from its first try, however long this one
// took. A connection that brought its stream that long has served its
// rovers, also when the peer ends it soon after: a peer that serves in
// spells of 25 s is asked again within seconds of each end, not every 5
// minutes. The tries before the slot's very first connection (a remote
// caster that refuses everyone through its first minute, a target not yet
// up) never count toward a later outage. A peer that takes the connection
// and drops it sooner leaves the count going on, so that it is not asked
// again every 2 s.
//
// Plain values: the owner passes the monotonic time in, so that the rules
// can be tested without a clock.
#pragma once

#include <QtGlobal>

class ConnectionOutage
{
public:
    // How long a stream must flow before the outage it came back from ends:
    // a connection that served this long is no failed try.
    static constexpr qint64 kSettledFlowMs = 20000;
    // Added to each wait while the remote caster's table lacks the mount
    // point.
    static constexpr int kNotListedExtraMs = 15000;

    // The schedule by tries: 2 s after the 1st and 2nd, 3 s after the 3rd
    // to 6th, 5 s, 15 s, 30 s, 60 s, from the 51st every 5 minutes and after
    // the 194th the slow interval.
    static int scheduleFor(int tries, int slowMs);
    // The waits while the peer accepts without a lasting stream: 10 s up
    // to the 20th try, 5 minutes up to the 400th, then the slow interval.
    static int starvedWaitFor(int tries, int slowMs);

    int tries() const { return m_tries; }
    // What an operator's statistics reset leaves (and a test's set-up).
    void setTries(int tries) { m_tries = qMax(0, tries); }
    // One more try of this outage.
    void countTry() { ++m_tries; }
    // A new connection begins: it has not flowed yet.
    void connectionStarted() { m_flowSinceMs = -1; }
    // The stream of the present connection went through at nowMs. The first
    // time the slot is ever served, the tries before it are forgotten; a
    // flow of kSettledFlowMs ends the outage. Returns whether the count
    // went back to 0.
    bool flowed(qint64 nowMs);
    // The peer took the connection and ended it without a lasting stream:
    // from the outage's second try on the slot waits the starved waits.
    void acceptedWithoutStream();
    // A new start: no tries, never served.
    void reset();

    // The peer accepts without a lasting stream (the data watchdog ran out,
    // or it closed an accepted connection).
    bool isStarved() const { return m_starved; }
    void setStarved(bool on) { m_starved = on; }
    // The remote caster answered with a table that lacks the mount point.
    bool isNotListed() const { return m_notListed; }
    void setNotListed(bool on) { m_notListed = on; }
    bool hasBeenServed() const { return m_served; }

    // The wait after the present try by the rules above.
    int nextWait(int slowMs) const;

private:
    int m_tries = 0;
    qint64 m_flowSinceMs = -1;
    bool m_served = false;
    bool m_starved = false;
    bool m_notListed = false;
};
