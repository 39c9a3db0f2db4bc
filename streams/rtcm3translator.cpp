/*
 * Rewrites one decoded RTCM 3 message at a time, driven by switches in the shared RtcmState:
 * station messages are regenerated from tsta, observations move between legacy and MSM form or
 * lose L2, and sync flags are adjusted. translate runs these steps in a fixed order and relies on
 * the state still holding what the message was decoded into. Steps that re-encode work on a local
 * frame and replace the message's frame only on success. Additional station messages go to the
 * state's insert buffers, not into the message.
 */
#include "streams/rtcm3translator.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "streams/rtcm3codec.h"
#include "streams/rtcm3lockfields.h"
#include "streams/rtcmfieldformatter.h"
#include "streams/rtcmstreamhost.h"

#include <memory>

namespace {

// A station message passes this long before the ECEF rate limit is due.
constexpr qint64 kEcefMarginMs = 250;

} // namespace

void Rtcm3Translator::Timer::start()
{
    m_startMs = Clock::instance()->monotonicMs();
}

qint64 Rtcm3Translator::Timer::elapsed() const
{
    // A timer that was never started reads 0, so callers that must tell the two apart ask isValid
    // first.
    return isValid() ? Clock::instance()->monotonicMs() - m_startMs : 0;
}

Rtcm3Translator::Rtcm3Translator(RtcmState &state)
    : m_state(state)
{
}

void Rtcm3Translator::setLog(Console *console, const QString &owner, const QString &tag, bool verbose)
{
    m_console = console;
    m_owner = owner;
    m_tag = tag;
    m_verbose = verbose;
}

void Rtcm3Translator::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, level, 0);
}

bool Rtcm3Translator::passes(int msgNo) const
{
    // Without a host there is no filter and every message passes.
    return !m_host || m_host->isMsgPassed(msgNo);
}

void Rtcm3Translator::translate(Message *msg)
{
    if (!m_state.hasRtcm())
        return;
    // Read first, because the steps below may replace the frame and its flag with it.
    const int receivedSync = Rtcm3Codec::syncFlag(msg->frame);
    translateEcef(msg);
    translateStation(msg);
    int produced = 0;
    legacyToMsm(msg, receivedSync, &produced);
    msmToLegacy(msg, receivedSync, &produced);
    // A translated observation already got its final sync flag from gpsSync or glonassSync, so
    // both steps below are only for messages that kept their form.
    if (!produced) {
        removeLegacyL2(msg, receivedSync);
        // Last, so that a re-encoding above cannot undo the flag it sets.
        applyLastObs(msg);
    }
}

bool Rtcm3Translator::reencode(int msgNo, int sync, bool stationFromTsta, QByteArray *frame)
{
    rtcm_t *rtcm = m_state.rtcm();
    // The encoder reads the station from rtcm->sta, so tsta takes its place for the length of the
    // call. It is put back after a failure as well, so that later readers of the state find the
    // received station again.
    sta_t received;
    if (stationFromTsta) {
        received = rtcm->sta;
        rtcm->sta = m_state.tsta;
    }
    const bool ok = m_encoder ? m_encoder(m_state, msgNo, sync, frame)
                              : Rtcm3Codec::generate(m_state, msgNo, sync, frame);
    if (stationFromTsta)
        rtcm->sta = received;
    return ok;
}

void Rtcm3Translator::translateEcef(Message *msg)
{
    RtcmState &st = m_state;
    if (!st.ecef_active || (msg->type != 1005 && msg->type != 1006))
        return;
    if (st.ecef_maxrate >= 1) {
        if (!m_ecefTimer.isValid())
            m_ecefTimer.start();
        // With a limit of 10000 a message is held back until 9750 ms have passed; then it goes out
        // and the timer restarts. The first message merely starts the timer, so it is held back
        // too if the limit exceeds the margin. A held message is still translated below.
        if (st.ecef_maxrate - m_ecefTimer.elapsed() - kEcefMarginMs > 0)
            msg->heldBack = true;
        else
            m_ecefTimer.start();
    } else {
        m_ecefTimer.start();
    }
    // Only 1006 has a field for the antenna height, so a positive height in tsta decides the type,
    // whichever of the two was received.
    const int target = st.tsta.hgt > 0.0 ? 1006 : 1005;
    QByteArray frame;
    if (!reencode(target, 0, true, &frame)) {
        log(QStringLiteral("Error when creating RTCM3 MT%1 translated msg").arg(target), 6);
        return;
    }
    st.minusMsgCount(msg->type);
    st.addMsgCount(target);
    if (target != msg->type) {
        // The decoder's text names the type and the length without CRC, 22 bytes for 1005 and 24
        // for 1006, so both must follow the change.
        msg->text.replace(QString::number(msg->type), QString::number(target));
        if (target == 1005)
            msg->text.replace(QLatin1String("24):"), QLatin1String("22):"));
        else
            msg->text.replace(QLatin1String("22):"), QLatin1String("24):"));
    }
    msg->frame = frame;
    msg->type = target;
    st.last_type = target;
}

void Rtcm3Translator::translateStation(Message *msg)
{
    RtcmState &st = m_state;
    if (!st.station_active)
        return;
    const int type = msg->type;
    if ((type == 1007 && st.trans_1007) || (type == 1008 && st.trans_1008)
        || (type == 1033 && st.trans_1033)) {
        QByteArray frame;
        if (reencode(type, 0, true, &frame))
            msg->frame = frame;
        else
            log(QStringLiteral("Error when creating RTCM3 MT%1 translated msg").arg(type), 6);
    }
    // A station position message, translated or not, is the trigger for the additional messages.
    if (type == 1005 || type == 1006) {
        generateInsert(RtcmState::Ins1008, 1008, st.create_1008);
        generateInsert(RtcmState::Ins1007, 1007, st.create_1007);
        generateInsert(RtcmState::Ins1033, 1033, st.create_1033);
        generateInsert(RtcmState::Ins1230, 1230, st.create_1230);
    }
}

void Rtcm3Translator::generateInsert(int index, int msgNo, bool create)
{
    RtcmInsertBuffer &buffer = m_state.ins[index];
    // A filled buffer is left alone, so a message is built once and not again until its buffer has
    // been emptied.
    if (!create || buffer.len() >= 1)
        return;
    if (m_verbose || msgNo == 1230)
        log(QStringLiteral("Create the new MT%1 here..").arg(msgNo), 6);
    QByteArray frame;
    if (!reencode(msgNo, 0, true, &frame)) {
        log(QStringLiteral("Error when creating new RTCM3 %1 msg").arg(msgNo), 6);
        return;
    }
    buffer.frame = frame;
    m_insertTimers[index].start();
    buffer.text = describe(frame);
}

// Generated messages are described by a state of their own, so the stream's
// epoch and station are never disturbed; it lives only for this call.
QString Rtcm3Translator::describe(const QByteArray &frame) const
{
    auto secondary = std::make_unique<RtcmState>();
    if (!secondary->createRtcm("-EPHALL"))
        return QString();
    // Both stations are copied over before decoding, so that the text is built on the same station
    // data as the stream's.
    RtcmState::dupStation(secondary->sta(), &secondary->sta_ind, *m_state.sta(), m_state.sta_ind);
    RtcmState::dupStation(&secondary->tsta, &secondary->tsta_ind, m_state.tsta, m_state.tsta_ind);
    if (Rtcm3Codec::decode(*secondary, frame) > 0)
        return QString::fromLatin1(secondary->rtcm()->msgtype);
    return QString();
}

// Sync 0 tells the receiver that the epoch ends with this message. If GPS is configured as the
// last system that is forced and the epoch marked complete; otherwise the received flag is kept,
// with a negative value counting as 0.
int Rtcm3Translator::gpsSync(int receivedSync)
{
    if (m_lastObsGps) {
        m_epochComplete = true;
        return 0;
    }
    return receivedSync > 0 ? 1 : 0;
}

int Rtcm3Translator::glonassSync(int receivedSync)
{
    if (m_lastObsGlo) {
        m_epochComplete = true;
        return 0;
    }
    return receivedSync > 0 ? 1 : 0;
}

// Re-encodes the observations held in the state as the target type. On failure the message and the
// counters stay untouched, and the caller can go on with the received form.
bool Rtcm3Translator::translateObservations(Message *msg, int target, int sync, const QString &errorText)
{
    QByteArray frame;
    if (!reencode(target, sync, false, &frame)) {
        log(errorText.arg(target), 6);
        return false;
    }
    // Has to come before the type is overwritten, and on the new frame, since the encoder has just
    // filled in lock values of its own.
    translateLockValue(msg->type, target, &frame);
    m_state.minusMsgCount(msg->type);
    m_state.addMsgCount(target);
    msg->frame = frame;
    msg->type = target;
    m_state.last_type = target;
    return true;
}

// RTKLIB b34 decodes 1001, 1003, 1009 and 1011 as headers only, so only the
// extended legacy messages have observations to re-encode.
void Rtcm3Translator::legacyToMsm(Message *msg, int receivedSync, int *produced)
{
    if (!m_state.leg2msm_active)
        return;
    const int type = msg->type;
    bool done = false;
    if ((type == 1002 || type == 1004) && passes(type)) {
        done = translateObservations(msg, msmTypeFor(m_state, type), gpsSync(receivedSync),
                                     QStringLiteral("Error when creating RTCM3 MT%1 GPS translated msg"));
    } else if ((type == 1010 || type == 1012) && passes(type)) {
        done = translateObservations(msg, msmTypeFor(m_state, type), glonassSync(receivedSync),
                                     QStringLiteral("Error when creating RTCM3 MT%1 GLO translated msg"));
    }
    // Set only on success, so after a failed encoding translate still applies the L2 removal and
    // the sync flag to the received message.
    if (done)
        *produced = msg->type;
}

// MSM1-3 are headers only in b34; GLONASS goes to legacy form only when the
// channel of every satellite is known, else the legacy encoder would drop
// satellites.
void Rtcm3Translator::msmToLegacy(Message *msg, int receivedSync, int *produced)
{
    if (!m_state.msm2leg_active)
        return;
    const int type = msg->type;
    bool done = false;
    if (type >= 1074 && type <= 1077 && passes(type)) {
        done = translateObservations(msg, legacyTypeFor(m_state, type), gpsSync(receivedSync),
                                     QStringLiteral("Error when creating MSM to RTCM3 MT%1 GPS translated msg"));
    } else if (type >= 1084 && type <= 1087 && passes(type) && glonassChannelsKnown()) {
        done = translateObservations(msg, legacyTypeFor(m_state, type), glonassSync(receivedSync),
                                     QStringLiteral("Error when creating MSM to RTCM3 MT%1 GLO translated msg"));
    }
    if (done)
        *produced = msg->type;
}

void Rtcm3Translator::removeLegacyL2(Message *msg, int receivedSync)
{
    if (!m_state.rmvl2_active)
        return;
    // Keeps the received flag; applyLastObs may still change it afterwards.
    const int sync = receivedSync > 0 ? 1 : 0;
    if (msg->type == 1004 && passes(1004)) {
        translateObservations(msg, 1002, sync, QStringLiteral("Error when creating RTCM3 MT%1 GPS translated msg"));
    } else if (msg->type == 1012 && passes(1012)) {
        translateObservations(msg, 1010, sync, QStringLiteral("Error when creating RTCM3 MT%1 GLO translated msg"));
    }
}

void Rtcm3Translator::applyLastObs(Message *msg)
{
    const bool gps = RtcmFieldFormatter::isGpsLegacyObs(msg->type);
    const bool glo = RtcmFieldFormatter::isGlonassLegacyObs(msg->type);
    if (!gps && !glo)
        return;
    auto mark = [this, msg](bool last) {
        Rtcm3Codec::setSyncFlag(&msg->frame, last ? 0 : 1);
        if (m_verbose) {
            log(last ? QStringLiteral("Msg MT%1 will be set as <b>LAST</b> msg in obs set").arg(msg->type)
                     : QStringLiteral("Msg MT%1 will be set as <b>NOT</b> LAST msg in obs set").arg(msg->type),
                4);
        }
    };
    // If GPS is last, a 1004 gets sync 0 and a 1012 gets sync 1; if GLONASS is last, it is the
    // other way round. With neither set the flags stay as they are, and with both set the second
    // call decides.
    if (m_lastObsGps)
        mark(gps);
    if (m_lastObsGlo)
        mark(glo);
}

// The source type serves only the log text; the scale of each received value comes from the state.
// False also means that no lock field was written, which is no failure of the translation.
bool Rtcm3Translator::translateLockValue(int fromMsg, int toMsg, QByteArray *frame)
{
    using F = RtcmFieldFormatter;
    if (!F::isGpsLegacyObs(toMsg) && !F::isGlonassLegacyObs(toMsg) && !F::isGpsMsm(toMsg)
        && !F::isGlonassMsm(toMsg)) {
        log(QStringLiteral("###<br>### In translateLockValue(), frm:MT%1 to:MT%2 NOT READY YET<br>")
                .arg(fromMsg)
                .arg(toMsg),
            6);
        return false;
    }
    if (!m_state.hasRtcm())
        return false;
    return Rtcm3LockFields::patch(m_state, frame) > 0;
}

bool Rtcm3Translator::glonassChannelsKnown() const
{
    const rtcm_t *rtcm = m_state.rtcm();
    for (int i = 0; i < rtcm->obs.n; ++i) {
        const int sat = rtcm->obs.data[i].sat;
        int prn = 0;
        if (satsys(sat, &prn) != SYS_GLO)
            continue;
        if (prn < 1 || prn > MAXPRNGLO)
            return false;
        // Either source is enough: an ephemeris stored for this very satellite, or an entry in
        // glo_fcn. RTKLIB keeps the channel there plus 8, so channel -7 is 1 and 0 means unknown.
        if (rtcm->nav.geph[prn - 1].sat != sat && rtcm->nav.glo_fcn[prn - 1] <= 0)
            return false;
    }
    return true;
}

// msm_kind is a digit character: '7' turns 1004 into 1077 and 1012 into 1087. Anything outside '5'
// to '7' gives MSM4.
int Rtcm3Translator::msmTypeFor(const RtcmState &state, int msg)
{
    int kind = 4;
    if (state.msm_kind >= '5' && state.msm_kind <= '7')
        kind = state.msm_kind - '0';
    if (RtcmFieldFormatter::isGpsMsg(msg))
        return 1070 + kind;
    if (RtcmFieldFormatter::isGlonassMsg(msg))
        return 1080 + kind;
    return 1074;
}

int Rtcm3Translator::legacyTypeFor(const RtcmState &state, int msg)
{
    const int legType = (state.leg_type >= 1001 && state.leg_type <= 1004) ? state.leg_type : 1004;
    if (RtcmFieldFormatter::isGpsMsm(msg))
        return legType;
    // The GLONASS types mirror the GPS ones 8 numbers higher, so a leg_type of 1003 gives 1011. An
    // unset or foreign leg_type has become 1004 by now and gives 1012.
    if (RtcmFieldFormatter::isGlonassMsm(msg))
        return legType + 8;
    return 1004;
}
