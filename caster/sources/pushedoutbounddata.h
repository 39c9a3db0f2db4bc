// A PUSH-Out slot: sends one local stream to a mount point of a remote
// caster, acting there as an NTRIP server (NTRIP 1 SOURCE or NTRIP 2 POST,
// plain or TLS). Nothing is forwarded before the remote caster has accepted
// the stream (or, with skip-OK, before the connection exists); a refused or
// failed attempt retries on the relay schedule. A DSRC slot also hands the
// source stream's RTCM messages to road-side units as J2735 RTCMcorrections
// records over UDP while its push-out is connected.
//
// The slot keeps a processor of its own (never serving clients) so that its
// parsing and ZIDE filter decide what is written. GUI thread only.
#pragma once

#include "caster/sources/connectionoutage.h"
#include "caster/sources/pushoutslotview.h"
#include "caster/slots/streamslot.h"
#include "foundation/timelogfile.h"
#include "model/mountpt.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

class Console;
class ProcessStream;
class QUdpSocket;
class RelayTlsDecider;
class TheServer;

class PushedOutBoundData : public QObject, public StreamSlot, public PushOutSlotView
{
    Q_OBJECT
public:
    PushedOutBoundData(QObject *parent, const QString &sourceName, const QString &sourceBaseText);
    ~PushedOutBoundData() override;

    // Set-up, in this order: setUpPushOut, setTarget, setSkipOk, the stored
    // values (readStoredSettings), then establishConnection starts it.
    void setUpPushOut(Console *console, bool verbose, TheServer *server, int slotIndex, int baseNumber);
    void setTarget(const QString &mountPt, const QString &host, quint16 port, const QString &user,
                   const QString &password, bool rev2, bool secure, bool skipOk);
    void setSkipOk(bool on) { m_skipOk = on; }
    bool getSkipOk() const { return m_skipOk; }
    void setTlsDecider(RelayTlsDecider *decider) { m_tlsDecider = decider; }

    void establishConnection(bool logging, int rateCode, bool verbose, int logFlag);
    bool startConnection();
    // Refuses (logged, the slot stopped) a connection into this caster:
    // a PUSH-Out never sends its stream back into its own caster. A DSRC
    // PUSH-Out is the one that may: its records reach the road-side units
    // only while it is connected, and its target is this caster by design;
    // the push-in admission gives it only a name nobody owns.
    bool holdsBackSelfPush();
    bool isHeldBack() const { return m_heldBack; }
    bool SetCasterString();
    bool ConsumeData(const QByteArray &chunk);
    void writeOut(const QByteArray &bytes);
    // The STR line as announced to the remote caster: "STR: " and the
    // fields after the mount point, NMEA field 0, ending CR LF.
    static QString makeStrColonLine(const QString &strLine);

    // DSRC output.
    void setUdpSettings(const QString &targets, bool dsrc, bool udpActive, bool filterRtcm2, bool filterLfCr,
                        bool testMsgsOnly, bool debugPayloads, bool stripRtcm2, bool padRtcm2);
    void sendDsrcDatagrams(ProcessStream *stream);
    bool isDsrcType() const { return m_dsrc; }
    bool isUdpActive() const { return m_udpActive; }
    QString getUdpList() const { return m_udpList; }
    // RTCM 2 messages go out without their 6-of-8 framing; CR LF follows each.
    bool isStrippingRtcm2() const { return m_stripRtcm2; }
    bool isAddingLfCr() const { return m_padRtcm2; }
    int udpTargetCount() const;
    int udpSocketCount() const { return m_udpSockets.size(); }
    qint64 firstTargetBytesSent() const { return m_udpBytes.isEmpty() ? 0 : m_udpBytes.first(); }
    int firstTargetDatagrams() const { return m_udpDatagrams.isEmpty() ? 0 : m_udpDatagrams.first(); }
    void setShowMsgTypes(bool on) { m_showMsgTypes = on; }
    void appendDebugFile(int counter, const QList<QByteArray> &items);
    // The process-wide message counter of the RTCMcorrections records.
    static int messageCounter();
    static void setMessageCounter(int value);

    // Reads.
    const MountPt &getTargetMountPt() const { return m_target; }
    QString getTargetName() const { return m_target.displayName(false); }
    QString getTargetHost() const { return m_host; }
    // The local port of the connection to the target; 0 without one.
    quint16 localSocketPort() const;
    // Whether the present attempt waits for its reply and sent this value
    // in its mark (PushOutMark): only then is a push that carries the value
    // this PUSH-Out come back into its own caster.
    bool waitsWithMark(const QByteArray &value) const;
    // This caster's push-in admission refused the attempt's own push, come
    // back from peerIp:peerPort: the attempt ends and the next one follows
    // on the retry schedule, with a mark of its own.
    void cameBackIntoThisCaster(const QString &peerIp, quint16 peerPort);
    // A DSRC PUSH-Out's own push, come back: the admission has judged it by
    // the attempt's mark, which no later push may use again.
    void spendMark() { m_mark.clear(); }
    QString getSourceMountPt() const { return m_sourceName; }
    QString getSourceBaseNumber() const { return m_sourceBaseText; }
    int getSocketState() const;
    bool isAccepted() const { return m_accepted; }
    qint64 getBytesOut() const { return m_bytesOut; }
    int getConnectionAttempts() const { return m_outage.tries(); }
    int getRetryInterval() const { return m_retryTimer.interval(); }
    bool isRetryTimerActive() const { return m_retryTimer.isActive(); }
    // Milliseconds left before the next attempt; -1 while none is planned.
    int retryTimeRemaining() const { return m_retryTimer.isActive() ? m_retryTimer.remainingTime() : -1; }
    void startRetryTimer(int ms) { m_retryTimer.start(ms); }
    // The connections text ("3rd" while connected, else attempts/connections)
    // with the UDP target count of a DSRC slot sending UDP.
    QString getConnectionsUdpText() const;
    // "\r\nUDP: <bytes>" sent to all UDP targets together; empty without UDP.
    QString getUdpBytesText() const;
    ProcessStream *getProcessStream() const { return m_stream; }
    QString payloadLogFile() const { return m_payloadLog.currentFileName(); }

    // StreamSlot.
    QObject *slotObject() override { return this; }
    int slotKind() const override { return MountPtType::PushOut; }
    MountPt *slotMountPt() override { return &m_own; }
    void setSlotIndex(int index) override;
    MountPt *targetMountPt() override { return &m_target; }
    ProcessStreamView *processStream() const override;
    int connectionState() const override { return m_state; }
    int connectionCount() const override { return m_connections; }
    void setConnectionCount(int count) override { m_connections = count; }
    void resetConnectionStats() override;
    PushOutSlotView *pushOutView() override { return this; }
    bool isLogging() const override;
    bool isZideActive() const override;
    QList<QPair<QString, QVariant>> settingsValues() const override;
    void readStoredSettings(const QVariantMap &values) override;
    quint64 bytesOut() const override { return quint64(m_bytesOut); }
    // The share of the time since set-up (or the last statistics reset) that
    // the remote caster had the stream.
    float percentConnected() const override;

    // PushOutSlotView.
    QString sourceMountPtName() const override { return m_sourceName; }
    const MountPt *targetMountPt() const override { return &m_target; }
    void consumeData(const QByteArray &chunk) override { ConsumeData(chunk); }

public slots:
    bool disconnectStream(QString *reason = nullptr);
    void setupSourceMountPt(const QString &name, const QString &baseText);
    void onRetryTimerTimeout();
    void readyReadCaster();
    void onConnected();
    void onDisconnected();
    void errorHandler(QAbstractSocket::SocketError error);
    void onUdpSocketError(QAbstractSocket::SocketError error);

private:
    void log(int level, const QString &text, int type = 0) const;
    void refreshTags();
    void makeSocket();
    int nextRetryInterval();
    void armRetry(int ms);
    void countBytesOut(qint64 n);
    void addEvent(bool connected, const QString &text);
    // The same refusal once connected, decided from the peer's real
    // address and port (a host name is then resolved): closes the
    // connection before anything is sent.
    bool refusesConnectedSelfPush();
    void holdBack(const QString &where);
    void judgeReply(const QByteArray &statusLine, const QByteArray &reply);
    void collectErrorText(const QByteArray &reply);
    void established(bool raw);
    void refuse(const QByteArray &statusLine);
    // Says that the source stream is not on this caster: at its first miss,
    // then once a minute while it stays away.
    void noteSourceMissing();
    void sourceBack();
    qint64 nowMs() const;
    QByteArray buildRequest() const;
    bool targetHasControlChars() const;
    void clearUdpTargets();
    void rebuildUdpTargets();
    QList<QByteArray> dsrcItems(ProcessStream *stream, bool rtcm2, bool *tooLarge) const;
    QString dsrcContentSummary(ProcessStream *stream, const QString &label, bool rtcm2, bool strip) const;
    void sendDatagram(const QByteArray &datagram);
    QString targetText() const;

    TheServer *m_server = nullptr;
    QPointer<QObject> m_serverObject;
    QPointer<Console> m_console;
    bool m_verbose = false;
    QString m_owner, m_tag;
    RelayTlsDecider *m_tlsDecider = nullptr;
    bool m_tlsQuestion = false;

    MountPt m_own;
    MountPt m_target;
    // The target host as configured (the record pads IP texts).
    QString m_host;
    QString m_extraHeader;
    QString m_sourceName;
    QString m_sourceBaseText;
    // The entry announced to the remote caster, as its "STR: " line; empty
    // while none is ready.
    QString m_entry;
    QVariantMap m_values;

    QAbstractSocket *m_socket = nullptr;
    ProcessStream *m_stream = nullptr;
    QTimer m_retryTimer;
    int m_state = 0;
    int m_connections = 0;
    qint64 m_bytesOut = 0;
    qint64 m_bytesConsumed = 0;
    qint64 m_connectionBytes = 0;
    unsigned m_pendingDelays = 0;
    // The tries of the present outage: they stop counting once the stream
    // has flowed to the remote caster for a while.
    ConnectionOutage m_outage;
    // When the remote caster took the present connection (monotonic ms, -1
    // while it has not).
    qint64 m_acceptedAtMs = -1;
    // Since when the source has been missing, and when that was last said.
    qint64 m_sourceMissingSinceMs = -1;
    qint64 m_sourceNotedAtMs = -1;
    QMetaObject::Connection m_sourceWatch;
    QTimer m_sourceNoteTimer;
    unsigned m_firstDataWaits = 0;
    bool m_hasData = false;
    bool m_heldBack = false;
    // The present attempt's mark and when it was sent (monotonic ms);
    // empty once the attempt has its reply or has ended.
    QByteArray m_mark;
    qint64 m_markSentAtMs = -1;
    bool m_accepted = false;
    bool m_skipOk = false;
    bool m_firstData = false;
    bool m_replyJudged = false;
    QByteArray m_statusBuf;
    bool m_collectingError = false;
    QString m_errorText;

    // DSRC.
    QString m_udpList;
    bool m_udpActive = false, m_filterRtcm2 = false, m_filterLfCr = false, m_debugPayloads = false;
    bool m_stripRtcm2 = false, m_testMsgsOnly = false, m_dsrc = false, m_showMsgTypes = false, m_padRtcm2 = false;
    QString m_udpListBuilt;
    QList<QUdpSocket *> m_udpSockets;
    QList<QHostAddress> m_udpAddresses;
    QList<quint16> m_udpPorts;
    QList<int> m_udpDatagrams;
    QList<qint64> m_udpBytes;
    TimeLogFile m_payloadLog;
};
