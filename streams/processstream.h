// The per-stream processor. Every source of the caster (serial receiver,
// relay and push-out, push-in, raw TCP, NEAR pool) owns one and hands it each
// chunk it reads. The processor analyses the stream's format, decodes and
// counts RTCM messages, applies the ZIDE filter and translations, inserts
// generated station messages, locates the station, keeps the stream's
// caster-table entry and health up to date and hands the bytes to the
// server's fan-out, one call per chunk with one shared buffer.
//
// Every elapsed-time decision reads the injectable monotonic clock; byte
// counts, marks, rates and totals are 64-bit. GUI thread only.
#pragma once

#include "streams/processstreamview.h"
#include "foundation/connectionsource.h"
#include "foundation/timelogfile.h"
#include "streams/rtcm2decoder.h"
#include "streams/rtcm3decoder.h"
#include "streams/rtcm3translator.h"
#include "streams/rtcmstreamhost.h"
#include "streams/solutionset.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class Console;
class ConnectionsList;
class GgaDisplaySink;
class MountPt;
class NavChart;
struct NavFilterState;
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
    void setPushInSource(PushInSourceView *source) { m_pushIn = source; }
    void setRelaySource(RelaySourceView *source) { m_relay = source; }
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
    MountPt *getMountPt() const override { return m_mountPt; }
    StreamServer *getServer() const { return m_server; }
    ConnectionsList *getConnectionsList() const { return m_connections; }
    QString getMountPtName() const override;
    QString getLogOwnerTag() const { return m_ownerTag; }
    QString getLogMountTag() const { return m_mountTag; }
    quint64 getBytesIn() const override { return m_bytesIn; }
    quint64 getBytesOut() const override { return m_bytesOut; }
    quint64 getBytesUsed() const { return m_bytesUsed; }
    quint64 getBytesLogged() const { return m_bytesLogged; }
    quint64 getBytesAdded() const { return m_bytesAdded; }
    QString getLoggedText() const;
    QString getOutputText() const;
    QString getUsedText() const;
    QString getInputText() const;
    QString getClientsText();
    quint32 getCurrentClients() const override { return quint32(qMax(0, m_currentClients)); }
    quint64 getTotalSubscribers() const override { return m_totalSubscribers; }
    void addSubscriber() override { ++m_totalSubscribers; }
    int getMeanChunkMs() const { return int(m_meanChunkMs); }
    qint64 getMsSinceLastData() const;
    QDateTime getCreatedAt() const { return m_createdAt; }
    QDateTime getBoundAt() const { return m_boundAt; }
    void setActive(bool on) { m_active = on; }
    bool isActive() const { return m_active; }
    void setDataOutages(int n) { m_dataOutages = n; }
    int getDataOutages() const { return m_dataOutages; }
    void setCurrentClients(int n) { m_currentClients = n; }
    bool isDeclaredStale() const { return m_declaredStale; }
    void setDeclaredStale(bool on) { m_declaredStale = on; }
    bool isStationLocated() const override { return m_stationLocated; }
    void setStationLocated(bool on) { m_stationLocated = on; }
    bool isChunkForwarded() const { return m_chunkForwarded; }
    bool isParsing() const override { return m_parsing; }
    bool getParseSetting() const { return m_parseSetting; }
    bool isRtcm3() const override { return m_isRtcm3; }
    bool isRtcm2() const { return m_isRtcm2; }
    bool isUblox() const { return m_isUblox; }
    bool isNmea() const { return m_isNmea; }
    bool isHemisphere() const { return m_isHemisphere; }
    bool isLogging() const { return m_logging; }
    void setLogging(bool on);
    int getLoggingPt();
    void setLoggingPt(int stage);
    void setUpLogging(bool on, const QString &prefix, const QString &extension, bool reportEvents, int rate,
                      int stage);
    void setDataFilePath(const QString &path);
    QString getDataFilePath() const { return m_dataFilePath; }
    void setLogRate(int rate);
    void closeDataLog() { m_dataLog.closeFile(false); }
    void setNavFilterOn(bool on) { m_navFilterOn = on; }
    bool isNavFilterOn() const { return m_navFilterOn; }

    // Navigation filter ------------------------------------------------------------
    NavChart *getNavChart() const;
    SolutionSet *getSolutionStore() { return &m_solutions; }
    // Once per decoded RTCM 3 chunk while the filter is switched on.
    void runNavFilter();
    // Once per decoded chunk while it is not: closes a shown chart and frees
    // the filter state.
    void releaseNavFilter();
    void setNavFilterMode(int mode);
    int getNavFilterMode() const { return m_navFilterMode; }
    bool isNavFilterInitialised() const { return m_rtkInitialised; }
    // The running filter's positioning mode; -1 without a filter state.
    int getNavFilterRunningMode() const;
    void closeNavChart();
    bool hasLegacyObservations() const;
    bool hasGpsMsm() const;
    bool hasGpsOrGlonassMsm() const;
    static QString navFilterModeName(int mode);
    void setSendToClients(bool on) { m_sendToClients = on; }
    bool getSendToClients() const { return m_sendToClients; }
    void setSendDuringUDecode(bool on) { m_sendDuringAnalysis = on; }
    bool getSendDuringUDecode() const { return m_sendDuringAnalysis; }
    void setShowRawData(bool on) { m_showRawData = m_showAscii = m_showHex = on; }
    void setShowAscii(bool on) { m_showAscii = on; }
    bool isShowingAscii() const { return m_showAscii; }
    void setShowHex(bool on) { m_showHex = on; }
    bool isShowingHex() const { return m_showHex; }
    void setShowMsgTypes(bool on) { m_showMsgTypes = on; }
    bool isShowingMsgTypes() const { return m_showMsgTypes; }
    void setShowInRtcmViewer(bool on);
    bool isShowingInRtcmViewer() const { return m_showInRtcmViewer; }
    void setForceEmptyMT1230(bool on);
    bool getForceEmptyMT1230() const { return m_forceEmptyMT1230; }
    void setVerbose(bool on) { m_verbose = on; }
    bool isFlowing() const override;
    int getMsgsInChunk() const { return m_msgsInChunk; }
    qint64 getMsgsDecoded() const override { return m_msgsDecoded; }
    bool stationEcef(double ecef[3]) const override;
    Rtcm3Decoder &rtcm3Decoder() { return m_rtcm3; }
    Rtcm2Decoder &rtcm2Decoder() { return m_rtcm2; }
    const StreamAnalyser *analyser() const { return m_analyser.get(); }

    // Per-chunk lists of the last decoded chunk.
    QByteArray getMessageAt(int i) const;
    int getMessageTypeAt(int i) const;
    bool isFilteredAt(int i) const { return i >= 0 && i < m_filteredFlags.size() && m_filteredFlags.at(i); }
    bool isTranslatedAt(int i) const { return i >= 0 && i < m_translatedFlags.size() && m_translatedFlags.at(i); }
    QString getTextAt(int i) const { return i >= 0 && i < m_texts.size() ? m_texts.at(i) : QString(); }

    // Station message store.
    QString getStationMsgTypesText() const;
    QByteArray getStationMsgBytes() const;
    int getStationMsgCount() const { return m_stationMsgFrames.size(); }
    // The station messages prime a rover that a NEAR mount point moves here.
    QByteArray cachedMessages() const override { return getStationMsgBytes(); }
    int cachedMessageCount() const override { return getStationMsgCount(); }
    QList<int> cachedMessageTypes() const override { return m_stationMsgTypes; }

    // Satellites of the last observation set, by system.
    int getGpsSatCount();
    int getGlonassSatCount();
    int getGalileoSatCount();
    int getQzssSatCount();
    int getBeiDouSatCount();
    int getSbasSatCount();
    void refreshSvCounts();

    // Content predicates on the decoder's counts.
    bool carriesObservations() const;
    bool carriesObsOrSsr() const;
    bool carriesMsm() const;
    bool carriesLegacyObs() const;
    bool carriesGlonass() const;
    bool carriesGps() const;
    bool carriesDualFreqObs() const;
    // For the first listed type the stream carries: whether it passes the filter.
    bool carriesGpsFiltered() const;
    bool carriesGlonassFiltered() const;
    bool carriesGalileoFiltered() const;
    bool carriesBeiDouFiltered() const;
    bool carriesDualFreqFiltered() const;
    bool carriesObsFiltered() const;
    bool carriesOrbitsFiltered() const;
    bool carriesSsrFiltered() const;
    bool isPassedOrKept(int type) const;
    // Counted observations of a constellation, and whether the filter removes them.
    bool hasGpsObs() const;
    bool hasGlonassObs() const;
    bool hasGalileoObs() const;
    bool hasQzssObs() const;
    bool hasSbasObs() const;
    bool hasBeiDouObs() const;
    bool filtersGpsObs() const;
    bool filtersGlonassObs() const;
    bool filtersGalileoObs() const;
    bool filtersQzssObs() const;
    bool filtersSbasObs() const;
    bool filtersBeiDouObs() const;

    // Station position: the translated one while the ECEF translation is on.
    void getStationLLH(double *latitude, double *longitude, double *height) const;
    QString getLocationText(int style) const;
    bool copyTransPositionToMountPt(MountPt *mountPt, bool first) const;
    bool isHidden() const;
    void setHidden(bool on);
    int getLogRate() const { return m_dataLog.rate(); }
    QString getLogRateName() const { return m_dataLog.rateName(); }

    // Format and content texts ------------------------------------------------------
    QString formatName() const;
    bool entryFormatMatches(const QString &entryFormat) const;
    static bool isRtcm2FormatText(const QString &text);
    static bool isRtcm3FormatText(const QString &text);
    static bool isUbloxFormatText(const QString &text);
    QString rtcm3ContentText(bool extraRanges, bool onlyPassing) const;
    QString rtcm2ContentText() const;
    QList<int> rtcm3TypeList(bool onlyPassing) const;
    int carrierCount() const;
    // The systems whose observation messages the stream passes on, joined
    // by "+" ("GPS+GLO+BDS"); empty before any were decoded.
    QString navSystemText() const;
    bool hasObservationMsgs() const;
    bool hasEphemerisMsgs() const;

    // Health --------------------------------------------------------------------------
    QString getStatusText() const override;
    QString getUpTimePercentText(bool compact) const;
    qint64 getClosedUpTimeMs() const { return m_upTimeMs; }
    bool isStale() const override;
    bool isObsStale();
    bool isVeryStale();
    void addPeriodicRecord();
    void checkBandwidth();
    quint64 getMeasuredBps() const { return m_measuredBps; }
    QString getLastAddText() const;
    QString getFormatName() const;
    QString getParseTimeText() const;
    qint64 getAnalysisOffsetMs() const;

    // Status queries, clocks and resets -----------------------------------------------
    qint64 getUpTimeMs() const override { return m_sessionTimer.elapsed(); }
    qint64 getMsSinceLastRead() const { return m_chunkTimer.elapsed(); }
    qint64 getMsSinceLastObs() const { return m_obsTimer.elapsed(); }
    qint64 getMsSinceLastAdd() const;
    bool isAnalysisStarted() const { return m_analysisStarted; }
    bool isInAnalysis() const { return m_analysisRunning; }
    bool isContentUpdatePending() const { return m_contentUpdateDue90; }
    bool isSteadyUp() const;
    double getDataWaitPercent() const;
    int getStationId() const;
    qint64 getMemoryUse() const;
    void startUpTimeClock() { m_sessionTimer.start(); }
    void restartContentClock() { m_analysisEndTimer.start(); }
    void markAddedData() { m_lastAddTimer.start(); }
    void stopClocks();
    void resetDecoders();
    void clearToolTip();
    void refreshZideMainDialog();
    void resetLoggingAndAnalysis();
    void closeGgaDisplay();
    void setShowGga(bool on) { m_showGga = on; }
    bool isShowingGga() const { return m_showGga; }

    // ZIDE ------------------------------------------------------------------------------
    bool isZideFilterActive() const { return m_zideFilterActive; }
    QList<int> getZideFilterList() const { return m_zideFilterList; }
    int getZideFilterCount() const { return m_zideFilterList.size(); }
    QString getZideFilterText() const;
    QList<int> getMsgSetKeep() const { return m_msgSetKeep; }
    bool isZideAddActive() const { return m_zideAddActive; }
    QStringList getZideAddList() const { return m_zideAddList; }
    QString getZideAddText() const { return m_zideAddList.join(QLatin1String(",<br>")); }
    int getZideAddCount() const { return m_zideAddList.size(); }
    QString getZideAddAt(int i) const { return m_zideAddList.value(i); }
    int getZideTransCount() const { return m_zideTransList.size(); }
    QString getZideTransText() const { return m_zideTransList.join(QLatin1String(",<br>")); }
    QStringList getTransSettingsShown(bool skipInactive, bool highlight) const;
    bool isZideTransActive() const { return m_zideTransActive; }
    QStringList getZideTransList() const { return m_zideTransList; }
    void setZideFilterActive(bool on);
    void setZideFilterList(const QList<int> &list);
    void setZideFilterText(const QString &text);
    void setZideAddActive(bool on);
    void setZideAddList(const QStringList &list);
    void setZideTransActive(bool on);
    void setZideTransList(const QStringList &list);
    void setZideMainDialog(QObject *dialog);
    QObject *getZideMainDialog() const { return m_zideDialog.data(); }
    bool isFiltering() const override;
    bool isAddingStreams() const { return m_zideAddActive && !m_zideAddList.isEmpty(); }
    bool isTranslating() const { return m_zideTransActive && !m_zideTransList.isEmpty(); }
    bool isZideActive() const { return isFiltering() || isAddingStreams() || isTranslating(); }
    bool isPassedByFilter(int type) const;
    QString transSettingFor(const QString &keyword) const;
    bool isTransOn(const QString &keyword) const;
    bool isTransSettingActive(const QString &keyword) const;
    bool isTransActive(const QString &keyword) const;
    static QString transDisplayName(const QString &keyword);
    QString getTranslationsText(const QStringList &list, const QString &separator, int *count) const;
    QString listTranslations(bool activeOnly) const;
    QString getMsgSetText();
    QList<int> computeMsgSet();
    void scheduleMsgSetRecompute(bool announce);
    void setupMsgTrans(bool apply);
    void markFilteredMessages();
    void insertGeneratedMessages();
    void insertMessageAt(int index, int type, const QByteArray &frame, const QString &text);
    void storeStationMessage(int type, const QByteArray &frame);
    void forwardToRtcmViewer();

    // Station and stream reports --------------------------------------------------------
    // The outside map search the location links point to.
    static const QString kMapSearchAddress;
    QString buildStationReport(const MountPt *pushedMp, bool trusted, bool htmlHeadings, bool asTable, bool showUsers,
                               const QString &token, bool namesOnly, bool mapLink, bool usedFor);
    QString getStationReport(const MountPt *pushedMp, bool trusted, bool htmlHeadings, bool asTable);
    QString getStationHighlights(const sta_t *record) const;
    QString getSummaryLine() const;
    QString getSummaryLineFor(const QString &name) const;
    // viewAsAdmin comes from a checked admin session; host grants nothing.
    QString getStreamsSummaryRow(bool asRow, bool viewAsAdmin, bool postForm, const QString &token,
                                 const QString &host) const;
    void getLocationTexts(const MountPt *mountPt, QString *location, QString *countryName,
                          QString *countryCode) const;
    QString getConnectedUserDetails(const QString &name, const QString &token, bool htmlHeadings, bool asTable) const;
    QString getConnectedUserNames(const QString &name) const;
    static void splitVeskAgentHeader(const QString &value, QString *connection, QString *contact);
    QString getConnectionOrdinalText() const;
    static bool hasAntennaInfo(const sta_t *record);

    // Summaries ---------------------------------------------------------------------------
    void logRtcm3Summary();
    void logRtcm2Summary();
    void logCurrentMsgList(const QString &label);
    QString getMsgTypesAndRatesText() const;
    static QString removeFirstItemStartingWith(const QString &list, const QString &prefix);

    // RtcmStreamHost / ConnectionSource.
    bool isMsgPassed(int msg) const override { return isPassedOrKept(msg); }
    bool reportDecodeErrs() const override;
    QString mountPtSlotLabel() const override;
    QString mountPtAlias() const override;
    QString mountPtHostPortNameText() const override;
    void mountPtLabelAndArrowName(QString *label, QString *name) const override;

public slots:
    void toLog(const QString &text);
    void onNavFilterModeChanged(bool pppMode);
    void stopSolution();
    void updateTransStaData();

private:
    void log(const QString &text, int level, int type = 0) const;
    void rebuildTags();
    void writeDataLog(const QByteArray &chunk);
    void logRawData(const QByteArray &chunk);
    void endAnalysis(bool quiet);
    void handleUbloxOnly(QString *decision);
    void decodeChunk(const QByteArray &chunk, bool quiet);
    int takeStraddlingBytes(const QByteArray &chunk);
    void releaseHeldFrame(bool send);
    void locateStation();
    void contentUpdate90(bool quiet);
    void contentUpdate900();
    void sendDecoded(const QByteArray &chunk);
    void sendUnparsed(const QByteArray &chunk, const QString &errorText);
    int fanOut(const QByteArray &data);
    void updateCasterEntry(bool keepPlaceholderLine);
    void clearChunkLists();
    int countSats(int system);
    void loadEcef(const QString &setting);
    void loadStation(const QString &setting);
    void loadLastObs(const QString &setting, bool apply);
    void publishOrbits();
    void echoGga(const QByteArray &chunk);

    // Binding.
    Console *m_console = nullptr;
    StreamServer *m_server = nullptr;
    // The server as a QObject, when it is one: cleared as its destruction
    // begins, so a stream destroyed with it never calls into it.
    QPointer<QObject> m_serverObject;
    bool m_serverIsObject = false;
    MountPt *m_mountPt = nullptr;
    PushInSourceView *m_pushIn = nullptr;
    RelaySourceView *m_relay = nullptr;
    RtcmViewerSink *m_viewer = nullptr;
    ConnectionsList *m_connections = nullptr;
    QString m_ownerTag;
    QString m_mountTag;
    bool m_verbose = false;
    int m_kind = 0;

    TimeLogFile m_dataLog;
    Rtcm2Decoder m_rtcm2;
    Rtcm3Decoder m_rtcm3;
    std::unique_ptr<StreamAnalyser> m_analyser;
    // The RTCM 3 frame that was cut by the end of the analysis: the bytes of
    // it that went out raw, while its rest still has to pass through raw.
    QByteArray m_straddleSent;
    // Its bytes when nothing went out raw: the decoder gets them first.
    QByteArray m_straddleUnsent;
    // The RTCM 3 decoder has been fed since the last release of its held bytes.
    bool m_rtcm3Fed = false;

    // Clocks.
    StreamTimer m_sessionTimer;
    StreamTimer m_chunkTimer;
    StreamTimer m_obsTimer;
    StreamTimer m_analysisEndTimer;
    StreamTimer m_lastAddTimer;
    QDateTime m_createdAt;
    QDateTime m_boundAt;
    QDateTime m_toolTipTime;
    QString m_toolTipText;
    StreamTimer m_toolTipTimer; // age of the report cache
    StationReportHost *reportHost() const;

    // Health.
    mutable bool m_staleCautionLogged = false;
    mutable bool m_obsCautionLogged = false;
    mutable qint64 m_cautionMs = -1;
    mutable bool m_declaredStale = false;
    qint64 m_upTimeMs = 0;
    int m_dataOutages = 0;
    bool m_active = false;
    qint64 m_lastChunkMs = 0;
    double m_meanChunkMs = 0;
    qint64 m_gapMs = 0;
    qint64 m_sendMs = 0;
    qint64 m_extraGapMs = 0;
    qint64 m_rateStampMs = 0;
    bool m_rateStamped = false;
    quint64 m_rateBytesMark = 0;
    quint64 m_measuredBps = 0;

    // Counters.
    quint64 m_bytesLogged = 0;
    quint64 m_bytesOut = 0;
    quint64 m_bytesIn = 0;
    quint64 m_bytesUsed = 0;
    quint64 m_bytesAdded = 0;
    quint64 m_bytesInAtAnalysisEnd = 0;
    int m_currentClients = 0;
    int m_clientsShown = 0;
    quint64 m_totalSubscribers = 0;
    qint64 m_msgsDecoded = 0;
    int m_msgsInChunk = -1;

    // Switches and states.
    bool m_stationLocated = false;
    sta_t m_station;
    bool m_contentUpdateDue90 = false;
    bool m_contentUpdateDue900 = false;
    bool m_parsing = true;
    bool m_parseSetting = true;
    bool m_sendToClients = true;
    bool m_chunkForwarded = false;
    bool m_sendDuringAnalysis = true;
    bool m_isRtcm3 = false, m_isRtcm2 = false, m_isUblox = false, m_isNmea = false, m_isHemisphere = false;
    QString m_savedEntryFormat;
    QString m_savedEntryFormatDetails;
    bool m_showRawData = false, m_showAscii = false, m_showHex = false;
    bool m_showMsgTypes = false;
    bool m_showInRtcmViewer = false;
    bool m_logging = false;
    int m_loggingPt = 6;
    QString m_logExtension = QStringLiteral("dat");
    bool m_logReportEvents = true;
    bool m_navFilterOn = false;
    QString m_dataFilePath;
    bool m_analysisStarted = false;
    bool m_analysisRunning = false;
    bool m_processing = false;

    // Per-chunk lists.
    QList<QByteArray> m_frames;
    QList<QByteArray> m_rtcm2Extra;
    QList<int> m_types;
    QList<bool> m_filteredFlags;
    QList<bool> m_translatedFlags;
    QList<QString> m_texts;

    // Station message store.
    QList<int> m_stationMsgTypes;
    QList<QByteArray> m_stationMsgFrames;

    // ZIDE.
    bool m_zideFilterActive = false;
    QList<int> m_zideFilterList;
    QList<int> m_msgSetKeep;
    QList<int> m_msgSet;
    bool m_zideAddActive = false;
    QStringList m_zideAddList;
    bool m_zideTransActive = false;
    QStringList m_zideTransList;
    bool m_stationTimerStarted = false;
    bool m_transLoadedEmpty = false; // the last load found no received station descriptors
    QTimer m_stationTimer;
    bool m_forceEmptyMT1230 = false;
    QPointer<QObject> m_zideDialog;
    QPointer<QObject> m_viewerObject;

    int m_svCountCache[6] = {0, 0, 0, 0, 0, 0};

    // Navigation filter: the state (about 210 KB) exists only while it runs.
    SolutionSet m_solutions;
    int m_navFilterMode = 0;
    bool m_rtkInitialised = false;
    QPointer<NavChart> m_navChart;
    struct NavStateDeleter
    {
        void operator()(NavFilterState *state) const;
    };
    std::unique_ptr<NavFilterState, NavStateDeleter> m_navState;
    bool chunkHasType(int from, int to) const;
    static qint64 navFilterStateSize();

    // GGA echo of serial receivers: 0 idle, 1 collecting, 2 complete.
    int m_ggaState = 0;
    quint64 m_ggaMark = 0;
    QByteArray m_ggaText;
    std::unique_ptr<GgaDisplaySink> m_ggaWindow;
    bool m_showGga = false;
};
