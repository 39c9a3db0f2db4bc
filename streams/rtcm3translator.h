// The translate stage of ZIDE for one RTCM 3 stream: per decoded message,
// in this order, ECEF (station position from the translation station record,
// with a rate limit), STATION (re-encoded descriptors and the generated
// MT1007/1008/1033/1230 held for insertion), LEGACYtoMSM, MSMtoLEGACY,
// REMOVELEGL2 and LASTOBS. Every re-encoding starts from a copy of the
// received frame and replaces it only when the encoder built a valid frame;
// observation frames carry the received lock-time indicators.
#pragma once

#include "streams/rtcmstate.h"

#include <QByteArray>
#include <QString>

#include <functional>

class Console;
class RtcmStreamHost;

class Rtcm3Translator
{
public:
    // Builds one message from the state; the codec's generate() unless a
    // test puts another in its place.
    using Encoder = std::function<bool(RtcmState &state, int msg, int sync, QByteArray *frame)>;

    // One message on its way through the stage.
    struct Message
    {
        QByteArray frame;      // the frame that goes on
        int type = 0;          // its message number
        QString text;          // its description line
        bool heldBack = false; // the ECEF rate limit keeps it back
    };

    // A millisecond timer on the injectable monotonic clock.
    class Timer
    {
    public:
        bool isValid() const { return m_startMs >= 0; }
        void start();
        void invalidate() { m_startMs = -1; }
        qint64 elapsed() const; // 0 while invalid
    private:
        qint64 m_startMs = -1;
    };

    explicit Rtcm3Translator(RtcmState &state);

    void setHost(RtcmStreamHost *host) { m_host = host; }
    void setLog(Console *console, const QString &owner, const QString &tag, bool verbose);
    void setEncoder(Encoder encoder) { m_encoder = std::move(encoder); }

    // Runs every translation on a message the state has just decoded.
    void translate(Message *msg);

    // Puts the received lock-time indicators, on the target's scale, into a
    // re-encoded observation frame. True when at least one was written.
    bool translateLockValue(int fromMsg, int toMsg, QByteArray *frame);

    // The MSM number LEGACYtoMSM makes of a message, by msm_kind.
    static int msmTypeFor(const RtcmState &state, int msg);
    // The legacy number MSMtoLEGACY makes of a message, by leg_type.
    static int legacyTypeFor(const RtcmState &state, int msg);

    void setLastObsGps(bool on) { m_lastObsGps = on; }
    void setLastObsGlo(bool on) { m_lastObsGlo = on; }
    bool epochComplete() const { return m_epochComplete; }
    void setEpochComplete(bool complete) { m_epochComplete = complete; }
    Timer &insertTimer(int index) { return m_insertTimers[index]; }
    const Timer &insertTimer(int index) const { return m_insertTimers[index]; }
    Timer &ecefTimer() { return m_ecefTimer; }

private:
    void translateEcef(Message *msg);
    void translateStation(Message *msg);
    void generateInsert(int index, int msgNo, bool create);
    QString describe(const QByteArray &frame) const;
    void legacyToMsm(Message *msg, int receivedSync, int *produced);
    void msmToLegacy(Message *msg, int receivedSync, int *produced);
    void removeLegacyL2(Message *msg, int receivedSync);
    void applyLastObs(Message *msg);
    bool translateObservations(Message *msg, int target, int sync, const QString &errorText);
    bool reencode(int msgNo, int sync, bool stationFromTsta, QByteArray *frame);
    int gpsSync(int receivedSync);
    int glonassSync(int receivedSync);
    bool glonassChannelsKnown() const;
    bool passes(int msgNo) const;
    void log(const QString &text, int level) const;

    RtcmState &m_state;
    RtcmStreamHost *m_host = nullptr;
    Console *m_console = nullptr;
    QString m_owner;
    QString m_tag;
    bool m_verbose = false;
    Encoder m_encoder;
    bool m_lastObsGps = false;
    bool m_lastObsGlo = false;
    bool m_epochComplete = false;
    Timer m_insertTimers[4];
    Timer m_ecefTimer;
};
