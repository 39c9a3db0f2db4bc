/*
 * Judges the condition of one stream from the timers, byte counts and flags kept in the shared
 * StreamState. The staleness tests compare a silence with an allowance that grows with extraGapMs,
 * and they also write cautions to the log, held back by latches until the rearm methods open them
 * again. Push-in streams have a further limit of 90 seconds, after which declaredStale is set in
 * the state, where the report code reads it too. The bandwidth check derives a rate from two
 * successive calls and can disconnect a push-in stream that exceeds the limit, ban its address and
 * mail its owner.
 */
#include "streams/streamhealth.h"
#include "foundation/texthelpers.h"

#include "streams/processstream.h"
#include "streams/streamstate.h"
#include "streams/streamcastertable.h"
#include "model/mountpt.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "streams/ggadisplaysink.h"
#include "streams/pushinsourceview.h"
#include "streams/relaysourceview.h"
#include "streams/rtcmviewersink.h"
#include "streams/streamanalyser.h"
#include "streams/streamserver.h"
#include "streams/streamsharedstate.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Base of the silence allowance in isStale(). A stream with an extraGapMs of 10000 may be quiet
// for 22500 ms.
constexpr qint64 kHealthOutageMs = 12500;

// Each range includes both of its ends, so {1057, 1057} tests a single type. The search stops at
// the first type with a count above zero.
bool anyCountedForHealth(const Rtcm3Decoder &d, std::initializer_list<std::pair<int, int>> ranges)
{
    for (const auto &r : ranges)
        for (int t = r.first; t <= r.second; ++t)
            if (d.getMsgCount(t) > 0)
                return true;
    return false;
}

} // namespace

StreamHealth::StreamHealth(ProcessStream &stream, StreamState &state)
    : m_ps(stream)
    , m_state(state)
{
}

// Const for its callers, yet it can write to the log and to the peer, which is why the latches are
// mutable. Streams known to carry observations, corrections or ephemerides get a plain time test;
// the cautions further down are reached only by the rest.
bool StreamHealth::isStale() const
{
    const qint64 allowance = m_state.extraGapMs + kHealthOutageMs;
    const qint64 quiet = m_state.counters.chunkTimer.elapsed();
    if (!m_state.active)
        return true;
    // Without a decoded message the content test says nothing yet, so such a stream falls through
    // to the slower path below.
    if (m_state.isRtcm3 && m_state.msgsDecoded != 0 && m_ps.content().carriesObsOrSsr())
        return quiet > allowance;
    if (anyCountedForHealth(m_state.rtcm3, {{1019, 1020}, {1042, 1046}, {1057, 1057}, {1060, 1060}, {1063, 1063}, {1066, 1066}}))
        return quiet > allowance;
    // A silence exactly as long as the allowance passes on from here, while the two tests above
    // need a longer one.
    if (quiet < kHealthOutageMs || quiet < allowance)
        return false;
    // A stream that has brought 5000 bytes or less is reported stale without a caution.
    if (m_state.counters.bytesIn <= 5000)
        return true;
    // One caution until rearmObsCaution(). The latch and m_cautionMs are the ones isObsStale()
    // uses, so a caution written here also starts its repeat interval.
    if (!m_obsCautionLogged) {
        m_obsCautionLogged = true;
        m_cautionMs = Clock::instance()->monotonicMs();
        m_ps.log(QStringLiteral("<font color=orange><b>CAUTION:</b></font> Stream <b>%1</b> has not sent any data to the Caster "
                           "for over %2.")
                .arg(escHtml(m_ps.getMountPtName()), durationText(quiet, true, true)),
            4);
    }
    // The remote end is told once until rearmStaleCaution(), and only when the server recognises
    // its agent as a caster. The 90000 ms announced here must match the limit in isVeryStale().
    if (m_state.kind == MountPtType::PushIn && !m_staleCautionLogged && m_state.pushIn && m_state.server
        && m_state.server->isPeerCasterAgent(m_state.pushIn->agent())) {
        m_staleCautionLogged = true;
        m_state.pushIn->sendPeerError(
            QStringLiteral("<font color=orange><b>CAUTION:</b></font> The mountPt: <b>%1</b> has not sent any data to "
                           "the Caster for over %2.<br>&nbsp;&nbsp;&nbsp; Please correct this. <br>&nbsp;&nbsp;&nbsp; "
                           "After %3, you will be disconnected due to data starvation.")
                .arg(m_state.server->baseReportLink(m_ps.getMountPtName()), durationText(quiet, false, true),
                     durationText(90000, false, true)));
    }
    return true;
}

// Measures the gap in observations, not in data: a stream that still sends other messages can fail
// here while isStale() is content. The allowance is 5500 ms plus extraGapMs.
bool StreamHealth::isObsStale()
{
    const qint64 allowance = m_state.extraGapMs + 5500;
    const qint64 quiet = m_state.counters.obsTimer.elapsed();
    if (!m_state.active)
        return true;
    // No observations can be told apart in other formats, so those streams are never reported.
    if (!m_state.isRtcm3)
        return false;
    const qint64 now = Clock::instance()->monotonicMs();
    if (quiet > allowance && m_state.server) {
        StreamSharedState *shared = m_state.server->sharedState();
        // The stamp lives in the state shared through the server, so streams share one interval
        // between notes. The first slow stream only starts the interval; a note follows when a
        // call finds more than 60000 ms gone.
        if (shared->slowNoteMs < 0)
            shared->slowNoteMs = now;
        if (now - shared->slowNoteMs > 60000) {
            m_ps.log(QStringLiteral("NOTE Slow Stream: <b>%1</b>, In: %L2 bytes, Elapsed Time: %3, Stale Time: %4")
                    .arg(escHtml(m_ps.getMountPtName()))
                    .arg(m_state.counters.bytesIn)
                    .arg(quiet)
                    .arg(allowance),
                4);
            shared->slowNoteMs = now;
        }
    }
    if (quiet < allowance)
        return false;
    if (m_state.counters.bytesIn <= 5000)
        return true;
    if (!m_obsCautionLogged) {
        m_obsCautionLogged = true;
        m_cautionMs = now;
        m_ps.log(QStringLiteral("<font color=orange><b>CAUTION:</b></font> Stream %1 has not sent any <b>OBS</b> data to the "
                           "Caster for over %2. (%L3 restarts, last data %4 ago)")
                .arg(escHtml(m_ps.getMountPtName()), durationText(quiet, true, true))
                .arg(m_state.counters.dataOutages)
                .arg(durationText(m_state.counters.chunkTimer.elapsed(), true, true)),
            4);
        return true;
    }
    // While the gap lasts, the warning is repeated when a call comes more than a minute after the
    // last caution or warning.
    if (m_cautionMs >= 0 && now - m_cautionMs > 60000) {
        m_cautionMs = now;
        m_ps.log(QStringLiteral("<font color=red><b>WARNING:</b></font> Repeat Warning! Stream %1 has not sent any <b>OBS</b> "
                           "data to the Caster for over %2 (last data of any sort %3 ago)")
                .arg(escHtml(m_ps.getMountPtName()), durationText(quiet, true, true), durationText(m_state.counters.chunkTimer.elapsed(), true, true)),
            4);
    }
    return true;
}

// The final verdict, for push-in streams alone. Once declaredStale is set the answer stays true
// until something else clears the flag.
bool StreamHealth::isVeryStale()
{
    const int type = m_state.mountPt ? m_state.mountPt->type() : m_state.kind;
    if (type != MountPtType::PushIn)
        return false;
    // A stream that had data and is no longer active is very stale at once, but that case does not
    // set the flag.
    if (m_state.declaredStale || (m_state.counters.bytesIn > 0 && !m_state.active))
        return true;
    // Without a valid chunk timer there is no silence to measure, so the stream is left alone.
    if (!m_state.counters.chunkTimer.isValid() || m_state.counters.chunkTimer.elapsed() < 90000)
        return false;
    m_state.declaredStale = true;
    return true;
}

void StreamHealth::addPeriodicRecord()
{
    // A stream that never sent a byte gets no record, neither up nor stale.
    if (m_state.counters.bytesIn == 0)
        return;
    if (isStale())
        m_state.connections->AddRecord(false, 1, QStringLiteral("Periodic, Stale"));
    else
        m_state.connections->AddRecord(true, 1, QStringLiteral("Periodic"));
}

// Needs two calls for a rate: one sets the byte mark and the time stamp, a later one measures
// against them. Measuring goes on even when no limit is set, since the reports show the rate.
void StreamHealth::checkBandwidth()
{
    const qint64 s = m_state.counters.sessionTimer.elapsed();
    qint64 dt = 60000;
    if (!m_rateStamped) {
        m_rateStamped = true;
        m_rateStampMs = s;
    } else {
        dt = s - m_rateStampMs;
    }
    // With 750000 bytes in 61000 ms the rate is 98360 bps. The first call has dt at exactly 60000
    // and a mark of zero, so it measures nothing. A session timer that restarted gives a negative
    // dt, which is skipped as well.
    if (m_rateBytesMark != 0 && dt > 60000)
        m_measuredBps = quint64(double(m_state.counters.bytesIn - m_rateBytesMark) * 8.0 / (double(dt) / 1000.0));
    // Mark and stamp move on at every call, so calls 60 seconds or less apart leave the earlier
    // rate standing.
    m_rateBytesMark = m_state.counters.bytesIn;
    m_rateStampMs = s;

    if (!m_state.server || !m_state.server->isBaseBandwidthLimitOn())
        return;
    const quint64 limit = m_state.server->baseBandwidthLimitBps();
    if (m_measuredBps <= limit)
        return;
    const int type = m_state.mountPt ? m_state.mountPt->type() : m_state.kind;
    const QString name = m_ps.getMountPtName();
    // A relay is this caster's own connection, so excess is only logged.
    if (type == MountPtType::Relay) {
        m_ps.log(QStringLiteral("<font color=red><b>FYI Bandwidth Caution</b></font> The Remote-Relay Station <b>%1</b> is sendng "
                           "more data (%L2&nbsp;bps) then the limit you have set for Push-In bases.")
                .arg(escHtml(name))
                .arg(m_measuredBps),
            2);
        return;
    }
    if (type != MountPtType::PushIn || !m_state.pushIn || !m_state.pushIn->hasConnection())
        return;
    m_state.pushIn->setDisconnect(QStringLiteral("Excessive Bandwidth use (%1)").arg(m_measuredBps));
    m_state.pushIn->setBadConnection(true);
    m_state.pushIn->setSourceRefused(true);
    m_ps.log(QStringLiteral("<font color=red><b>Bandwidth</b></font> Push_In Base Station <b>%1</b> removed for excessive "
                       "bandwidth use (%L2&nbsp;bps used, %L3 allowed).")
            .arg(escHtml(name))
            .arg(m_measuredBps)
            .arg(limit),
        2);
    // The ban and the mail below need a reservation, through which the owner's address is found.
    if (!m_state.pushIn->hasReservation())
        return;
    QString code, owner, email, company;
    parseAccountLabel(m_state.server->pushInReservationOwner(name).trimmed(), &code, &owner, &email, &company);
    if (!isValidEmail(email))
        return;
    const QString ip = m_state.pushIn->peerAddress();
    // Banned before the text is built, because the result decides whether the mail mentions an
    // earlier block. The 1800 seconds are repeated in the mail and must agree.
    const bool listedBefore = m_state.server->banIp(ip, name, QStringLiteral("Push-In"), QStringLiteral("High Bandwidth"), 1800);
    // Each arg() call fills the lowest markers left: four texts, then the rate as %L5, the limit
    // as %L6, and six texts for %7 to %12. Keep the calls in this order.
    const QString body =
        QStringLiteral("<br>Dear: %1 at &lt;%2&gt; <br><br>Your Base Station <b>%3</b> has just been disconnected from the "
                       "<br>NTRIP Caster found at %4 <br>for sending Excessive amounts of data (too much Bandwidth use). "
                       "<br><br>You have been sending data in at a rate of about <b>%L5</b> bps</b>.<br>Reduce the data "
                       "rate to below %L6 bps to avoid being repeatedly disconnected.<br>This connection came from IP:%7 "
                       "which has just been blocked for %8.%9<br><br>This limit is easily meet if you ensure that you: "
                       "<br>&nbsp;&nbsp;&nbsp;Send Obs message no more often than at a 1Hz rate (RTK works best with a 1Hz "
                       "rate).<br>&nbsp;&nbsp;&nbsp;Do not send multiple OBS messages of the same type (such as MT1074 "
                       "and MT1075 etc.)<br>&nbsp;&nbsp;&nbsp;Do not send extraneous message such as orbital message data"
                       "<br>&nbsp;&nbsp;&nbsp;<b>Only</b> send one format of messages in the stream.<br>&nbsp;&nbsp;&nbsp;"
                       "Do not send NMEA sentences, or UBX or other non-RTCM content<br>&nbsp;&nbsp;&nbsp;Just send RTCM "
                       "messages (your rover can't use the other formats).<br><br>Doing the above will ensure your data "
                       "is useful to rovers and is within the allowed limits.<br>Thank you for your prompt attention to "
                       "correcting this.<br><br>Regards, <br>%10<br>%11<br>%12<br><br>")
            .arg(escHtml(owner.isEmpty() ? QStringLiteral("Base Station Owner") : owner), escHtml(email), escHtml(name),
                 escHtml(m_state.server->publicAddressText(m_state.pushIn->listenerIndex())))
            .arg(m_measuredBps)
            .arg(limit)
            .arg(escHtml(ip), secondsText(1800),
                 listedBefore ? QStringLiteral("<br>This IP has been blocked before.") : QString(),
                 escHtml(m_state.server->operatorName()), escHtml(m_state.server->operatorEmail()), escHtml(m_state.server->operatorPhone()));
    if (m_state.server->sendMail(email, owner.isEmpty() ? QStringLiteral("Base Station Owner") : owner,
                           QStringLiteral("Excessive Bandwidth from your Base: %1").arg(name), body))
        m_ps.log(QStringLiteral("A bandwidth warning email has been queued for <b>%1</b> at &lt;%2&gt; about <b>%3</b>")
                .arg(escHtml(owner), escHtml(email), escHtml(name)),
            2);
}

qint64 StreamHealth::getMsSinceLastData() const
{
    // Before the first chunk the age of the stream stands in for the silence. That fallback uses
    // UTC time, so it follows clock changes, unlike the timer.
    if (m_state.counters.chunkTimer.isValid())
        return m_state.counters.chunkTimer.elapsed();
    return m_state.counters.createdAt.msecsTo(Clock::instance()->nowUtc());
}

qint64 StreamHealth::getMsSinceLastAdd() const
{
    // One day stands for never, which puts it beyond the 15500 ms mark in
    // StreamReport::getLastAddText().
    return m_state.counters.lastAddTimer.isValid() ? m_state.counters.lastAddTimer.elapsed() : 86400000;
}

bool StreamHealth::isSteadyUp() const
{
    return m_state.active && m_state.counters.sessionTimer.elapsed() >= 30000 && !m_state.declaredStale;
}

double StreamHealth::getDataWaitPercent() const
{
    // Share of the 90 second limit still left: 100 just after a chunk, 50 after 45000 ms, and held
    // at 0 from 90000 ms on.
    return std::max(0.0, (90000.0 - double(m_state.counters.chunkTimer.elapsed())) / 90000.0 * 100.0);
}
