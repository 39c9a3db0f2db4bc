// The RTCM 3 side of one stream: frames each chunk, decodes every frame on
// the stream's decoder state, runs the translate stage on it and hands the
// messages that go on (frame, number, description line) to the stream
// processor. It also keeps the per-type counts, the generated messages
// waiting for insertion and the translation settings that the stream
// processor and the ZIDE dialogs read and change.
//
// The 1 MB RTKLIB state is created with the first chunk; the record beside
// it (state()) exists from construction, so settings made earlier are kept.
#pragma once

#include "streams/rtcm3framer.h"
#include "streams/rtcm3translator.h"
#include "streams/rtcmfieldformatter.h"
#include "streams/rtcmstate.h"
#include "streams/satellitetally.h"
#include "streams/rtcmviewersink.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class Console;
class RtcmStreamHost;

class Rtcm3Decoder : public QObject
{
    Q_OBJECT
public:
    explicit Rtcm3Decoder(QObject *parent = nullptr);
    ~Rtcm3Decoder() override;

    // Binds the decoder to its stream; owner and tag become "VIEW" and the
    // counters are cleared.
    void init(Console *console, bool verbose, const QString &tagText, RtcmStreamHost *host);
    // Owner and tag of console entries: the stream's slot label and display name.
    void setNames(const QString &owner, const QString &tag);

    // One chunk: appends every message that goes on to the three lists and
    // returns their number; -1 for an empty chunk.
    int decode(const QByteArray &chunk, QList<QByteArray> *frames, QList<int> *types,
               QList<QString> *texts, bool translate,
               QList<RtcmEphRef> *ephs = nullptr);
    // Bytes added from another stream: only the whole, CRC-checked frames
    // among them are decoded, through a framer of their own, so a frame this
    // stream's framer holds half-read stays untouched; other bytes are
    // dropped. Same lists and result as decode().
    int decodeWholeFrames(const QByteArray &bytes, QList<QByteArray> *frames, QList<int> *types,
                          QList<QString> *texts, bool translate,
               QList<RtcmEphRef> *ephs = nullptr);
    // The bytes the framer holds towards a frame not yet whole, handed
    // back; framing starts afresh with the next chunk.
    QByteArray takeHeldBytes() { return m_framer.takePending(); }
    int memoryUsed() const;
    static RtcmEphRef ephemerisOf(int msg, const QByteArray &frame);

    // The record the stream processor and the dialogs read and write
    // directly (tsta, ecef_active, ecef_maxrate, station_active, ...).
    RtcmState &state() { return m_state; }
    const RtcmState &state() const { return m_state; }

    // Per-type counts through the message index.
    int getMsgCount(int msg) const;
    QList<int> getMsgTypes() const;
    void addMsgCount(int msg) { m_state.addMsgCount(msg); }
    void minusMsgCount(int msg) { m_state.minusMsgCount(msg); }
    void resetMsgCount(int msg) { m_state.resetMsgCount(msg); }
    void clearCounts()
    {
        m_state.clearCounts();
        m_satellites.clear();
    }
    // The satellites the observations carry, per system, over a window.
    const SatelliteTally &satellites() const { return m_satellites; }
    bool hasL2Phase() const;

    // Generated messages waiting for insertion.
    QByteArray getMsg1007() const { return m_state.ins[RtcmState::Ins1007].frame; }
    QByteArray getMsg1008() const { return m_state.ins[RtcmState::Ins1008].frame; }
    QByteArray getMsg1033() const { return m_state.ins[RtcmState::Ins1033].frame; }
    QByteArray getMsg1230() const { return m_state.ins[RtcmState::Ins1230].frame; }
    QString getMsg1007Text() const { return m_state.ins[RtcmState::Ins1007].text; }
    QString getMsg1008Text() const { return m_state.ins[RtcmState::Ins1008].text; }
    QString getMsg1033Text() const { return m_state.ins[RtcmState::Ins1033].text; }
    QString getMsg1230Text() const { return m_state.ins[RtcmState::Ins1230].text; }
    int getMsg1007Len() const { return m_state.ins[RtcmState::Ins1007].len(); }
    int getMsg1008Len() const { return m_state.ins[RtcmState::Ins1008].len(); }
    int getMsg1033Len() const { return m_state.ins[RtcmState::Ins1033].len(); }
    int getMsg1230Len() const { return m_state.ins[RtcmState::Ins1230].len(); }
    qint64 elapsed1007() const;
    qint64 elapsed1008() const;
    qint64 elapsed1033() const;
    qint64 elapsed1230() const;
    void restart1007Timer() { m_translator.insertTimer(RtcmState::Ins1007).start(); }
    void restart1008Timer() { m_translator.insertTimer(RtcmState::Ins1008).start(); }
    void restart1033Timer() { m_translator.insertTimer(RtcmState::Ins1033).start(); }
    void restart1230Timer() { m_translator.insertTimer(RtcmState::Ins1230).start(); }
    int getCreateSendInterval() const { return m_createSendIntervalMs; }
    void setCreateSendInterval(int ms) { m_createSendIntervalMs = ms; }

    // Translation settings; every flag is stored as 0 or 1. Setting a create
    // flag empties that message's buffer, so it is generated anew.
    void setCreate1007(bool on) { setCreate(RtcmState::Ins1007, &m_state.create_1007, on); }
    void setCreate1008(bool on) { setCreate(RtcmState::Ins1008, &m_state.create_1008, on); }
    void setCreate1033(bool on) { setCreate(RtcmState::Ins1033, &m_state.create_1033, on); }
    void setCreate1230(bool on) { setCreate(RtcmState::Ins1230, &m_state.create_1230, on); }
    bool getCreate1007() const { return m_state.create_1007; }
    bool getCreate1008() const { return m_state.create_1008; }
    bool getCreate1033() const { return m_state.create_1033; }
    void setFilter1007(bool on) { m_state.filter_1007 = on; }
    void setFilter1008(bool on) { m_state.filter_1008 = on; }
    void setFilter1033(bool on) { m_state.filter_1033 = on; }
    bool getFilter1007() const { return m_state.filter_1007; }
    bool getFilter1008() const { return m_state.filter_1008; }
    bool getFilter1033() const { return m_state.filter_1033; }
    void setTrans1007(bool on) { m_state.trans_1007 = on; }
    void setTrans1008(bool on) { m_state.trans_1008 = on; }
    void setTrans1033(bool on) { m_state.trans_1033 = on; }
    bool getTrans1007() const { return m_state.trans_1007; }
    bool getTrans1008() const { return m_state.trans_1008; }
    bool getTrans1033() const { return m_state.trans_1033; }
    void setForceEmptyMT1230(bool on) { m_state.force_empty_1230 = on; }
    bool getForceEmptyMT1230() const { return m_state.force_empty_1230; }
    void setRemoveL2(bool on) { m_state.rmvl2_active = on; }
    bool getRemoveL2() const { return m_state.rmvl2_active; }
    void setLegacyToMsm(bool on) { m_state.leg2msm_active = on; }
    bool getLegacyToMsm() const { return m_state.leg2msm_active; }
    void setMsmToLegacy(bool on) { m_state.msm2leg_active = on; }
    bool getMsmToLegacy() const { return m_state.msm2leg_active; }
    // "5", "6" or "7" select that kind, anything else "4".
    void setMsmKind(const QString &kind);
    QString getMsmKind() const { return QString(QLatin1Char(m_state.msm_kind)); }
    // 1001..1004 are kept, anything else gives 1004.
    void setLegacyType(int msg);
    int getLegacyType() const { return m_state.leg_type; }
    void setLastObsGps(bool on) { m_translator.setLastObsGps(on); }
    void setLastObsGlo(bool on) { m_translator.setLastObsGlo(on); }
    void setEpochComplete(bool complete) { m_translator.setEpochComplete(complete); }
    bool getEpochComplete() const { return m_translator.epochComplete(); }
    // Set when a decoded message completes an observation epoch; only the
    // navigation filter clears it.
    bool epochLatch() const { return m_epochLatch; }
    void setEpochLatch(bool on) { m_epochLatch = on; }
    // Kept for the MT1013 dialog; decoding never reads them.
    void setMT1013Setting(const QByteArray &setting) { m_mt1013Setting = setting; }
    QByteArray getMT1013Setting() const { return m_mt1013Setting; }
    void setMT1013Active(bool on) { m_mt1013Active = on; }
    bool getMT1013Active() const { return m_mt1013Active; }

    // Translation targets.
    int getLegacyTypeFor(int msg) const { return Rtcm3Translator::legacyTypeFor(m_state, msg); }
    int getMsmTypeFor(int msg) const { return Rtcm3Translator::msmTypeFor(m_state, msg); }
    bool translateLockValue(int fromMsg, int toMsg, QByteArray *frame)
    {
        return m_translator.translateLockValue(fromMsg, toMsg, frame);
    }

    // Replaces the encoder of the translate stage (tests force failures with it).
    void setEncoder(Rtcm3Translator::Encoder encoder) { m_translator.setEncoder(std::move(encoder)); }

private:
    bool m_epochLatch = false;
    void setCreate(int index, quint8 *flag, bool on);
    bool ensureState();
    void handleFrame(const QByteArray &frame, QList<QByteArray> *frames, QList<int> *types,
                     QList<QString> *texts, bool translate, int *count, QList<RtcmEphRef> *ephs);
    void passUnchanged(const QByteArray &frame, QList<QByteArray> *frames, QList<int> *types,
                       QList<QString> *texts, int *count, QList<RtcmEphRef> *ephs);
    void log(const QString &text, int level, int type = 0) const;
    void updateTranslatorLog();

    RtcmState m_state;
    SatelliteTally m_satellites;
    Rtcm3Framer m_framer;
    Rtcm3Translator m_translator;
    RtcmFieldFormatter m_classifier;
    RtcmStreamHost *m_host = nullptr;
    Console *m_console = nullptr;
    QString m_tagText = QStringLiteral("127.0.0.1");
    QString m_owner = QStringLiteral("VIEW");
    QString m_tag = QStringLiteral("VIEW");
    bool m_verbose = false;
    bool m_allocationFailureReported = false;
    int m_createSendIntervalMs = 5000;
    QByteArray m_mt1013Setting;
    bool m_mt1013Active = false;
};
