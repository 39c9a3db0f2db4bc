// The per-stream processor. Every source of the caster (serial receiver,
// relay and push-out, push-in, raw TCP, NEAR pool) owns one and hands it each
// chunk it reads. The processor analyses the stream's format, decodes and
// counts RTCM messages, applies the ZIDE filter and translations, inserts
// generated station messages, locates the station, keeps the stream's
// caster-table entry and health up to date and hands the bytes to the
// server's fan-out, one call per chunk with one shared buffer.
//
// The processor owns the chunk path and the stream's state; its parts with
// a job of their own work on that state beside it: the ZIDE stages
// (StreamZide), what the stream carries (StreamContent), its health
// (StreamHealth), the navigation filter (StreamNavFilter), the texts and
// reports about it (StreamReport) and its data log and raw views
// (StreamDataLog). The state they share (StreamState: the binding, the
// decoders, what the stream counts and times in StreamCounters, its flags
// and the messages of the chunk it decoded last in ChunkMessages) is the
// processor's, handed to each part by reference; the parts reach each
// other and the processor through their public interfaces.
//
// Every elapsed-time decision reads the injectable monotonic clock; byte
// counts, marks, rates and totals are 64-bit. GUI thread only.
#pragma once

#include "streams/processstreamview.h"
#include "foundation/connectionsource.h"
#include "streams/chunkmessages.h"
#include "streams/rtcm2decoder.h"
#include "streams/rtcm3decoder.h"
#include "streams/rtcm3translator.h"
#include "streams/rtcmstreamhost.h"
#include "streams/streamcontent.h"
#include "streams/streamcounters.h"
#include "streams/streamdatalog.h"
#include "streams/streamhealth.h"
#include "streams/streamnavfilter.h"
#include "streams/streamreport.h"
#include "streams/streamstate.h"
#include "streams/streamzide.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class Console;
class ConnectionsList;
class GgaDisplaySink;
class MountPt;
class StationReportHost;
class PushInSourceView;
class RelaySourceView;
class RtcmViewerSink;
class StreamAnalyser;
class StreamServer;

class ProcessStream : public QObject,
                      public ProcessStreamView,
                      public ConnectionSource,
                      public RtcmStreamHost
{
    Q_OBJECT
public:
    // A millisecond clock on the injectable monotonic clock; reads 0 while
    // not running.
    using StreamTimer = Rtcm3Translator::Timer;

    ProcessStream(QObject *parent, int kind);
    ~ProcessStream() override;

    // Binding --------------------------------------------------------------------
    void init(bool verbose, Console *console, StreamServer *server, MountPt *mountPt,
              RtcmViewerSink *rtcmViewer = nullptr);
    void setMountPt(MountPt *mountPt);
    // The source objects (found from the parent at construction when it
    // implements them); tests and sources may set them explicitly.
    void setPushInSource(PushInSourceView *source) { m_state.pushIn = source; }
    void setRelaySource(RelaySourceView *source) { m_state.relay = source; }
    void resetStats(bool full);
    void setParsing(bool on, bool rerunAnalysis, bool resetDecoders, bool store);

    // The chunk path ----------------------------------------------------------------
    // Every source calls it with each chunk it reads; quiet is true only for
    // a push-out connection. Always true.
    bool processData(QByteArray chunk, bool quiet = false);
    // Bytes another stream adds to this one through ZIDE; the fan-out's
    // ZIDE pass calls it instead of processData. Dropped while this stream
    // is itself processing (so cycles end after one pass).
    void processAddedData(const QByteArray &data);

    // Simple state ---------------------------------------------------------------
    MountPt *getMountPt() const override { return m_state.mountPt; }
    StreamServer *getServer() const { return m_state.server; }
    ConnectionsList *getConnectionsList() const { return m_state.connections; }
    QString getMountPtName() const override;
    QString getLogOwnerTag() const { return m_state.ownerTag; }
    QString getLogMountTag() const { return m_state.mountTag; }
    Console *getConsole() const { return m_state.console; }
    bool isVerbose() const { return m_state.verbose; }
    quint64 getBytesIn() const override { return m_state.counters.bytesIn; }
    quint64 getBytesOut() const override { return m_state.counters.bytesOut; }
    quint32 getCurrentClients() const override { return quint32(qMax(0, m_state.counters.currentClients)); }
    quint64 getTotalSubscribers() const override { return m_state.counters.totalSubscribers; }
    void addSubscriber() override { ++m_state.counters.totalSubscribers; }
    void setActive(bool on) { m_state.active = on; }
    bool isActive() const { return m_state.active; }
    bool isDeclaredStale() const { return m_state.declaredStale; }
    void setDeclaredStale(bool on) { m_state.declaredStale = on; }
    bool isStationLocated() const override { return m_state.stationLocated; }
    void setStationLocated(bool on) { m_state.stationLocated = on; }
    bool isChunkForwarded() const { return m_chunkForwarded; }
    bool isParsing() const override { return m_state.parsing; }
    bool getParseSetting() const { return m_parseSetting; }
    bool isRtcm3() const override { return m_state.isRtcm3; }
    bool isRtcm2() const { return m_state.isRtcm2; }
    bool isUblox() const { return m_state.isUblox; }
    bool isNmea() const { return m_state.isNmea; }
    bool isHemisphere() const { return m_state.isHemisphere; }
    void setSendToClients(bool on) { m_state.sendToClients = on; }
    bool getSendToClients() const { return m_state.sendToClients; }
    void setSendDuringUDecode(bool on) { m_state.sendDuringAnalysis = on; }
    bool getSendDuringUDecode() const { return m_state.sendDuringAnalysis; }
    void setVerbose(bool on) { m_state.verbose = on; }
    bool isFlowing() const override;
    qint64 getMsgsDecoded() const override { return m_state.msgsDecoded; }
    bool stationEcef(double ecef[3]) const override;
    Rtcm3Decoder &rtcm3Decoder() { return m_state.rtcm3; }
    // The RTCM 2 side is made when first needed: most streams never carry
    // RTCM 2. Asking for it makes it.
    Rtcm2Decoder &rtcm2Decoder();
    // RTCM 2 messages of a type counted so far (0 before any RTCM 2).
    int rtcm2MsgCount(int type) const { return m_state.rtcm2 ? m_state.rtcm2->getMsgCount(type) : 0; }
    const StreamAnalyser *analyser() const { return m_state.analyser.get(); }

    // The station messages prime a rover that a NEAR mount point moves here.
    QByteArray cachedMessages() const override { return m_zide.getStationMsgBytes(); }
    int cachedMessageCount() const override { return m_zide.getStationMsgCount(); }
    QList<int> cachedMessageTypes() const override { return m_zide.stationMsgTypes(); }
    QString getLocationText(int style) const override { return m_report.getLocationText(style); }
    bool isHidden() const;
    void setHidden(bool on);

    // Health --------------------------------------------------------------------------
    QString getStatusText() const override { return m_report.getStatusText(); }
    bool isStale() const override { return m_health.isStale(); }
    // Has data, has run 30 s since it started or came back from an outage,
    // and is not declared stale: worth listing to the operator.
    bool isSettled() const
    {
        return m_state.counters.bytesIn > 0 && m_state.counters.sessionTimer.isValid()
            && m_state.counters.sessionTimer.elapsed() >= 30000 && !m_state.declaredStale;
    }

    // Status queries, clocks and resets -----------------------------------------------
    qint64 getUpTimeMs() const override { return m_state.counters.sessionTimer.elapsed(); }
    // The running mean of the time one chunk spends in the processor, ZIDE
    // stages included (the last 30 chunks: half a minute at 1 Hz), in ms.
    double getZideTimeMs() const { return m_state.counters.meanChunkMs; }
    // When the stream was first bound to its source (UTC); statistics resets
    // keep it.
    QDateTime firstSeen() const { return m_state.counters.getBoundAt(); }
    // The roll-over period of the data log, as text.
    QString logPeriodText() const { return m_dlog.getLogRateName(); }
    bool isAnalysisStarted() const { return m_state.analysisStarted; }
    bool isInAnalysis() const { return m_state.analysisRunning; }
    // A change of the ZIDE settings has the message rates counted again
    // once 90 s of data have passed.
    bool isRecountingRates() const { return m_state.contentUpdateDue90; }
    qint64 getMemoryUse() const;
    void resetDecoders();
    void clearToolTip();
    void resetLoggingAndAnalysis();

    // ZIDE: what the caster table reads of the stages.
    bool isFiltering() const override { return m_zide.isFiltering(); }
    bool isTranslating() const override { return m_zide.isTranslating(); }

    // The parts ------------------------------------------------------------------------------
    StreamZide &zide() { return m_zide; }
    const StreamZide &zide() const { return m_zide; }
    StreamContent &content() { return m_content; }
    const StreamContent &content() const { return m_content; }
    StreamHealth &health() { return m_health; }
    const StreamHealth &health() const { return m_health; }
    StreamNavFilter &navFilter() { return m_nav; }
    const StreamNavFilter &navFilter() const { return m_nav; }
    StreamReport &report() { return m_report; }
    StreamDataLog &dataLog() { return m_dlog; }
    const StreamDataLog &dataLog() const { return m_dlog; }
    const StreamReport &report() const { return m_report; }
    StreamCounters &counters() { return m_state.counters; }
    const StreamCounters &counters() const { return m_state.counters; }
    // The messages of the last decoded chunk.
    const ChunkMessages &chunkMessages() const { return m_state.chunk; }
    // The messages of the chunk just processed, filtered ones included:
    // their count, type, frame (empty when filtered) and, for RTCM 2, the
    // inner form (the data words without the 6-of-8 framing and parity).
    int messageCount() const { return m_state.chunk.frames.size(); }
    int messageType(int i) const { return m_state.chunk.getMessageTypeAt(i); }
    QByteArray messageAt(int i) const { return m_state.chunk.getMessageAt(i); }
    QByteArray innerMessageAt(int i) const
    {
        return i >= 0 && i < m_state.chunk.rtcm2Extra.size() && !m_state.chunk.isFilteredAt(i) ? m_state.chunk.rtcm2Extra.at(i)
                                                                                   : QByteArray();
    }
    // Whether the chunk just processed reached the stage that sends it on.
    bool reachedSendStage() const { return m_chunkForwarded; }

    // RtcmStreamHost / ConnectionSource.
    bool isMsgPassed(int msg) const override { return m_zide.isPassedOrKept(msg); }
    bool reportDecodeErrs() const override;
    QString mountPtSlotLabel() const override;
    QString mountPtAlias() const override;
    QString mountPtHostPortNameText() const override;
    void mountPtLabelAndArrowName(QString *label, QString *name) const override;

    // The parts log as the stream and refresh its caster-table entry.
    void log(const QString &text, int level, int type = 0) const;
    void updateCasterEntry(bool keepPlaceholderLine);

public slots:
    void toLog(const QString &text);

private:
    void rebuildTags();
    void decodeChunk(const QByteArray &chunk, bool quiet);
    int takeStraddlingBytes(const QByteArray &chunk);
    void releaseHeldFrame(bool send);
    void contentUpdate90(bool quiet);
    void contentUpdate900();
    void sendDecoded(const QByteArray &chunk);
    void sendUnparsed(const QByteArray &chunk, const QString &errorText);
    int fanOut(const QByteArray &data);
    void publishOrbits();

    // What the processor and its parts share.
    StreamState m_state;

    // The server as a QObject, when it is one: cleared as its destruction
    // begins, so a stream destroyed with it never calls into it.
    QPointer<QObject> m_serverObject;
    bool m_serverIsObject = false;
    // The record is its owner's: an owner that destroys its members before
    // its children leaves the stream with a dead record, which this notices.
    QPointer<MountPt> m_mountPtAlive;
    // The RTCM 3 decoder has been fed since the last release of its held bytes.
    bool m_rtcm3Fed = false;
    bool m_contentUpdateDue900 = false;
    bool m_parseSetting = true;
    bool m_chunkForwarded = false;
    bool m_processing = false;

    // The parts, last: each keeps a reference to the processor and to the
    // shared state.
    StreamZide m_zide{*this, m_state};
    StreamContent m_content{*this, m_state};
    StreamHealth m_health{*this, m_state};
    StreamNavFilter m_nav{*this, m_state};
    StreamReport m_report{*this, m_state};
    StreamDataLog m_dlog{*this, m_state};
};
