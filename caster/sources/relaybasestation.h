// A relay slot: one outgoing NTRIP client connection from this caster to a
// remote caster. It asks for one of the remote mount points, tells the
// remote answers apart (ICY and HTTP status lines, sourcetables, remote error
// texts, floods), and feeds the stream data into a processor of its own,
// which the server serves to local clients under the slot's local name.
//
// A single-shot retry timer is always running while the slot is active:
// before data flows it leads to the next attempt on a fixed schedule; while
// data flows every chunk restarts it, so that its expiry means the stream
// went quiet (data starvation) and a reconnection follows at once. Nothing
// here blocks: a certificate question is asked through the decider and
// answered later.
//
// Elapsed times come from the injected monotonic clock; byte counts are
// 64-bit. GUI thread only.
#pragma once

#include "caster/connection/casterconnectiondetails.h"
#include "caster/sources/connectionoutage.h"
#include "caster/slots/processstreamparsed.h"
#include "caster/slots/processstreamsink.h"
#include "caster/slots/streamslot.h"
#include "foundation/chunkeddecoder.h"
#include "model/mountpt.h"
#include "streams/relaysourceview.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>
#include <QVariantMap>

class Console;
class ProcessStream;
class QNetworkReply;
class QSslSocket;
class QTcpSocket;
class RelayTlsDecider;
class TheServer;

class relayBaseStation : public QObject, public StreamSlot, public RelaySourceView
{
    Q_OBJECT
public:
    // A millisecond stopwatch on the process clock; -1 while invalid.
    class MonoTimer
    {
    public:
        void start();
        void invalidate() { m_start = -1; }
        bool isValid() const { return m_start >= 0; }
        qint64 elapsed() const;

    private:
        qint64 m_start = -1;
    };

    explicit relayBaseStation(QObject *parent = nullptr);
    ~relayBaseStation() override;

    // Set-up, in this order: setUpSlot, setupSocket (TLS), loadSlotSettings,
    // then invokeRetryConnectLogic starts the slot.
    virtual void setUpSlot(Console *console, bool verbose, TheServer *server, int slotNumber, int logRate,
                           const QString &dataPath, int slotIndex, int baseNumber, const QString &accountName);
    void setupSocket(bool forceTls);
    void loadSlotSettings(int slotIndex, const QString &detailText, bool verbose, bool showReconnects, bool logFlag);
    // The same from the values of the slot's settings group.
    void loadSlotSettings(const QVariantMap &values, bool verbose, bool showReconnects, bool logFlag);
    // The folder of the stream's data log files.
    void setDataPath(const QString &path);
    // Where certificate questions go; without one a certificate that needs
    // a question is refused.
    void setTlsDecider(RelayTlsDecider *decider) { m_tlsDecider = decider; }
    // Echo the sourcetable the remote caster sends into the console.
    void setShowCasterTable(bool on) { showCasterTable = on; }
    bool showsCasterTable() const { return showCasterTable; }

    // Schedule and states.
    int nextRetryInterval();
    // Milliseconds until the retry timer makes the next attempt, the
    // server's first 10 s (no attempts then) included; -1 when none is planned.
    qint64 msToNextAttempt() const;
    // A wait as the console tells it, to the nearest whole second: a 2 s
    // wait read a moment after it began is still "02 seconds".
    static QString waitText(qint64 ms);
    void invokeRetryConnectLogic();
    void disableConnection();
    void stopConnection();
    void resetConnectionStats() override;
    int ForceDisconnectCaster(bool reset);
    virtual QString getShortStatusText();
    QString getConnectionsText() const;
    virtual int getConnectionAttempts() const { return m_outage.tries(); }
    float getPercentConnected() const;
    virtual QString getPercentConnectedText();
    QString stateName() const;
    static QString stateNameOf(int state);
    static QString httpStatusText(const QByteArray &reply);

    // One chunk as the socket delivered it (readyReadCaster reads it).
    void handleReply(QByteArray chunk);

    // Reads.
    const CasterConnectionDetails &connectionDetails() const { return details; }
    int getRetryInterval() const { return retryTimer.interval(); }
    bool isRetryTimerActive() const { return retryTimer.isActive(); }
    int getRetryRemaining() const { return retryTimer.remainingTime(); }
    int socketState() const;
    bool isConnectedWithData() const { return connectionState_ == 3; }
    bool isIdle() const { return connectionState_ == 0; }
    bool isNotListed() const { return m_outage.isNotListed(); }
    bool isServerNotReady() const { return serverNotReady; }
    bool isDataStarved() const { return m_outage.isStarved(); }
    bool hasPendingTlsQuestion() const { return pendingTlsQuestion; }
    qint64 getPreConnectBytes() const { return preConnectBytes; }
    QString getLastNote() const { return lastNote; }
    ProcessStream *getProcessStream() const { return m_stream; }
    void setExtraTime(int ms) { extraTime = ms; }
    void setShowReconnects(bool on) { showReconnects = on; }
    void setShowConnectionDetails(bool on) { showConnectionDetails = on; }
    void setPendingTlsQuestion(bool on) { pendingTlsQuestion = on; }
    void setVerbose(bool on);
    // Test seams: the state and the attempt count the schedule reads.
    void setConnectionState(int state) { connectionState_ = state; }
    void setConnectionAttempts(int attempts) { m_outage.setTries(attempts); }
    void setDataStarved(bool on) { m_outage.setStarved(on); }
    void setNotListed(bool on) { m_outage.setNotListed(on); }
    void setServerNotReady(bool on) { serverNotReady = on; }

    // StreamSlot.
    QObject *slotObject() override { return this; }
    int slotKind() const override { return MountPtType::Relay; }
    MountPt *slotMountPt() override { return &mountPt; }
    ProcessStreamView *processStream() const override;
    int connectionState() const override { return connectionState_; }
    int connectionCount() const override { return connectionCount_; }
    void setConnectionCount(int count) override { connectionCount_ = count; }
    void forceParsing() override;
    void runMinuteChecks() override;
    StreamSink *streamSink() override;
    ParsedStream *parsedStream() override;
    float percentConnected() const override { return getPercentConnected(); }
    int dataOutages() const override;
    int currentClients() const override;
    qint64 totalClients() const override;
    bool isLogging() const override;
    bool isZideActive() const override;
    QList<QPair<QString, QVariant>> settingsValues() const override;
    void readStoredSettings(const QVariantMap &values) override;
    // A slot that is removed ends its connection as at the shut-down.
    void closeSource() override { disableConnection(); }
    // Takes the running stream's parse, log and ZIDE settings as the slot's
    // stored ones, so that saving keeps what the operator set on the stream.
    void keepSettingsOf(const ProcessStream &stream);
    quint64 bytesIn() const override;
    quint64 bytesOut() const override;

    // RelaySourceView.
    int getExtraTime() const override { return extraTime; }

public slots:
    void hostIsFound();
    void closeSocket();
    void connect2Caster();
    void retryConnectLogic() override;
    void stopAllTimers();
    void sendGGARequest();
    void stopLocationTimer() { ggaTimer.stop(); }
    bool isConnectingToSelf() const;
    bool clearEntry(CasterConnectionDetails *record);
    qint64 getConnectionLossTimerValue() const { return lossTimer.elapsed(); }
    QSslCertificate getPeerCert() const;
    QList<QSslCertificate> getPeerCertChain() const;
    virtual void onConnected();
    virtual void onDisconnected();
    virtual void readyReadCaster();
    virtual void errorHandler(QAbstractSocket::SocketError error);
    void onEncryptWorked();
    void onSslErrors(const QList<QSslError> &errors);
    void onStateChanged(QAbstractSocket::SocketState state);
    void bytesWritten(qint64 count);

private:
    void log(int level, const QString &text, int type = 0) const;
    // The server while it exists: its destruction clears the guard, and a
    // slot it deletes must not call into it.
    TheServer *liveServer() const { return m_serverObject ? server : nullptr; }
    void refreshTags();
    void applySlotSettings(bool verbose, bool showReconnects, bool logFlag);
    QAbstractSocket *activeSocket() const;
    void abortSockets();
    void addEvent(bool connected, const QString &text);
    void removeFromTable();
    QString connectionText() const;
    QString displayName() const { return mountPt.displayName(false); }
    void refuseCertificate(const QSslCertificate &cert);
    // The header stage of a connection: what reaches the reply phases.
    bool takeHeader(QByteArray *chunk);
    bool finishHeaderFields(QByteArray *chunk);
    // The reply phases of one chunk after the header stage.
    void handleChunk(QByteArray chunk);
    void errorReply(const QByteArray &statusLine, const QString &explanation);
    void refuseUnknownReply(const QByteArray &reply);
    void noteRefusal(const QByteArray &more);
    // The end of a connection the remote caster had accepted: its weekly
    // log line, and the next try on the outage's schedule.
    void acceptedConnectionEnded();
    static bool isStartUpRefusal(const QByteArray &reply);
    // The local time in the given format, for the slot's event lines.
    static QString relayLocalTime(const QString &format);

    // Settings and identity.
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    bool sendNMEA = false;
    int NMEArate = 12000;
    QString ggaSentence;
    QString description;
    MountPt mountPt;
    Console *console = nullptr;
    QString ownerTag, logTag;
    CasterConnectionDetails details;
    QVariantMap m_values;
    QString dataPath;
    QString lastNote;
    TheServer *server = nullptr;
    QPointer<QObject> m_serverObject;
    int slotNumber = 0;
    int connectionState_ = 0;
    bool verbose = false;
    bool pendingTlsQuestion = false;
    QTcpSocket *tcpSocket = nullptr;
    QSslSocket *sslSocket = nullptr;
    ProcessStream *m_stream = nullptr;
    int extraTime = 0;
    int serverNotReadyInterval = 300000;
    bool serverNotReady = false;
    // The refusal's reply so far, and whether it is a starting caster's.
    QByteArray m_refusal;
    bool m_startingUp = false;
    QTimer retryTimer;
    QTimer ggaTimer;
    MonoTimer connectTimer, lossTimer;
    // Started at every attempt: the wait before a retry is the time since
    // the attempt before it began.
    MonoTimer attemptTimer;
    // The tries of the present outage, and whether it waits as for a peer
    // without a lasting stream or for a table without the mount point.
    ConnectionOutage m_outage;
    // The stream's bytes this connection brought (its end's weekly line).
    qint64 m_connectionBytes = 0;
    // The try whose starved wait the console was last told, once per try.
    int m_starvedNoteTry = -1;
    // The stream's bytes of a connection that has not yet passed the gate.
    QByteArray m_held;
    // The remote caster accepted the present connection (a 200 status that
    // is no sourcetable); its end is a try of the outage that failed.
    bool m_accepted = false;
    // retryConnectLogic plans the next try itself when it ends a connection.
    bool m_inRetryLogic = false;
    int connectionCount_ = 0;
    qint64 preConnectBytes = 0;
    bool tableReceived = false;
    bool collectingError = false;
    bool firstData = false;
    bool starvationReported = false;
    bool showCasterTable = false;
    bool showReconnects = true;
    bool hostFound = false;
    QString errorText;
    QString tableText;
    bool awaitingFirstReply = false;
    bool showConnectionDetails = false;
    bool headerStripped = false;
    double lastPercentConnected = 0.0;

    // The header stage of the present connection.
    enum class Head { Status, Fields, IcyBlank, Body, Refused };
    Head m_head = Head::Status;
    QByteArray m_headBuf;
    bool m_chunked = false;
    ChunkedDecoder m_decoder;
    // The remote caster answered with its table (its status line or content
    // type says so): nothing of this connection is the stream.
    bool m_tableReply = false;
    // The stored useSSL reads neither on nor off: the slot does not connect.
    bool m_tlsInDoubt = false;
    QString m_tlsWritten;
    bool refusesForTlsDoubt();
    // The next body read is the first, with the acceptance (or table) line
    // the header stage put in front of it.
    bool m_openingRead = false;

    RelayTlsDecider *m_tlsDecider = nullptr;
    ProcessStreamSink m_sink;
    ProcessStreamParsed m_parsed;
};
