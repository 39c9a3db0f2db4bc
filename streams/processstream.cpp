#include "streams/processstream.h"
#include "foundation/texthelpers.h"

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

const QString kNbsp3 = QStringLiteral("&nbsp;&nbsp;&nbsp; ");

constexpr qint64 kOutageMs = 12500;

constexpr qint64 kAnalysisBytes = 3000;

constexpr qint64 kSlowAnalysisBytes = 650;

constexpr qint64 kSlowAnalysisMs = 60000;

constexpr qint64 kContentMs90 = 90000;

constexpr qint64 kContentMs900 = 900000;

// Marks a flag for the length of a scope, restoring its earlier value.
class FlagGuard
{
public:
    explicit FlagGuard(bool &flag)
        : m_flag(flag)
        , m_old(flag)
    {
        m_flag = true;
    }
    ~FlagGuard() { m_flag = m_old; }

private:
    bool &m_flag;
    bool m_old;
};

bool isStationType(int t)
{
    return t == 1005 || t == 1006 || t == 1007 || t == 1008 || t == 1013 || t == 1014 || t == 1032 || t == 1033;
}

} // namespace

ProcessStream::ProcessStream(QObject *parent, int kind)
    : QObject(parent)
    , m_kind(kind)
{
    if (kind == MountPtType::PushIn)
        m_pushIn = dynamic_cast<PushInSourceView *>(parent);
    else if (kind == MountPtType::Relay)
        m_relay = dynamic_cast<RelaySourceView *>(parent);
    m_connections = new ConnectionsList(this);
    m_dlog.m_dataLog.closeFile(false);
    m_toolTipTime = Clock::instance()->nowUtc();
    std::memset(&m_station, 0, sizeof m_station);
}

ProcessStream::~ProcessStream()
{
    if (!m_mountPtAlive)
        m_mountPt = nullptr; // its owner has already destroyed it
    if (m_serverIsObject && !m_serverObject)
        m_server = nullptr; // the server is being destroyed: it drops everything itself
    const bool quitting = !m_server || m_server->isQuitting();
    if (m_server) {
        m_server->sharedState()->withdrawOrbits(this);
        if (!quitting)
            m_server->dropZideAddEntries(this);
    }
    if (!quitting && m_zide.m_zideDialog)
        m_zide.m_zideDialog->deleteLater();
    m_dlog.m_dataLog.closeFile(quitting);
    m_nav.closeNavChart();
    m_nav.releaseNavFilter();
}

void ProcessStream::init(bool verbose, Console *console, StreamServer *server, MountPt *mountPt,
                         RtcmViewerSink *rtcmViewer)
{
    m_verbose = verbose;
    m_console = console;
    m_server = server;
    m_serverObject = dynamic_cast<QObject *>(server);
    m_serverIsObject = !m_serverObject.isNull();
    m_mountPt = mountPt;
    m_mountPtAlive = mountPt;
    rebuildTags();
    m_viewer = rtcmViewer;
    m_viewerObject = dynamic_cast<QObject *>(rtcmViewer);
    m_stationLocated = m_contentUpdateDue90 = m_contentUpdateDue900 = false;
    m_msgsDecoded = 0;
    m_counters.m_boundAt = Clock::instance()->nowUtc();
    if (mountPt)
        m_dlog.m_dataLog.setOwner(console, mountPt->slotLabel(), mountPt->displayName(), true);
    m_connections->init(verbose, console, this);
    const QString name = getMountPtName();
    if (server)
        m_counters.m_totalSubscribers = quint64(qMax(0, server->getLastStreamUserCount(name)));
    m_rtcm3.init(console, verbose, name, this);
    m_rtcm3.setNames(m_ownerTag, m_mountTag);
    if (m_rtcm2) {
        m_rtcm2->setUp(console, verbose, name);
        m_rtcm2->updateNames(m_ownerTag, m_mountTag);
    }
    m_nav.m_solutions.setup(console, mountPt, verbose, SolutionSet::kLimit);
    m_isRtcm3 = m_isRtcm2 = m_isUblox = m_isNmea = m_isHemisphere = false;
    if (mountPt && mountPt->type() == MountPtType::Relay && m_relay)
        m_extraGapMs = m_relay->getExtraTime();
}

void ProcessStream::rebuildTags()
{
    if (m_mountPt)
        m_mountPt->labelAndArrowName(&m_ownerTag, &m_mountTag);
}

void ProcessStream::setMountPt(MountPt *mountPt)
{
    m_mountPt = mountPt;
    m_mountPtAlive = mountPt;
    rebuildTags();
    if (mountPt)
        m_dlog.m_dataLog.setOwner(m_console, mountPt->slotLabel(), mountPt->displayName(), true);
    m_rtcm3.setNames(m_ownerTag, m_mountTag);
    if (m_rtcm2)
        m_rtcm2->updateNames(m_ownerTag, m_mountTag);
    if (m_analyser)
        m_analyser->setMountPt(mountPt);
}

void ProcessStream::resetStats(bool full)
{
    if (m_server)
        m_server->takeStreamRecords(this);
    m_counters.m_lastChunkMs = 0;
    m_counters.m_meanChunkMs = 0;
    m_counters.m_gapMs = m_counters.m_sendMs = 0;
    m_counters.m_bytesLogged = m_counters.m_bytesOut = m_counters.m_bytesUsed = m_counters.m_bytesIn = m_counters.m_bytesInAtAnalysisEnd = 0;
    m_counters.m_currentClients = m_counters.m_clientsShown = 0;
    m_counters.m_totalSubscribers = 0;
    m_msgsDecoded = 0;
    m_health.m_rateBytesMark = m_health.m_measuredBps = 0;
    m_stationLocated = false;
    m_counters.m_sessionTimer.start();
    m_counters.m_dataOutages = 0;
    m_counters.m_chunkTimer.start();
    m_health.m_staleCautionLogged = false;
    m_connections->clearEntries();
    m_connections->AddRecord(true, 1, QStringLiteral("Stats_Reset"));
    if (!full)
        return;
    if (m_mountPt) {
        const int type = m_mountPt->type();
        m_mountPt->reset(true);
        m_mountPt->setType(type);
    }
    std::memset(&m_station, 0, sizeof m_station);
    if (sta_t *sta = m_rtcm3.state().sta())
        std::memset(sta, 0, sizeof *sta);
    m_rtcm3.init(m_console, m_verbose, getMountPtName(), this);
    m_rtcm3.setNames(m_ownerTag, m_mountTag);
    if (m_rtcm2) {
        m_rtcm2->setUp(m_console, m_verbose, getMountPtName());
        m_rtcm2->updateNames(m_ownerTag, m_mountTag);
        m_rtcm2->clearCounts();
    }
    m_analysisStarted = m_analysisRunning = false;
    m_active = false;
    m_counters.m_upTimeMs = 0;
    m_dlog.m_dataLog.closeFile(false);
    m_contentUpdateDue90 = m_contentUpdateDue900 = false;
    m_parsing = m_parseSetting = false;
    m_chunkForwarded = false;
    m_sendDuringAnalysis = false;
    m_isRtcm3 = m_isRtcm2 = m_isUblox = m_isNmea = m_isHemisphere = false;
    m_dlog.m_showRawData = m_dlog.m_showAscii = m_dlog.m_showHex = false;
    m_dlog.m_showMsgTypes = m_dlog.m_showInRtcmViewer = false;
    m_sendToClients = true;
}

void ProcessStream::setParsing(bool on, bool rerunAnalysis, bool resetDecoders, bool store)
{
    const bool old = m_parsing;
    m_parsing = on;
    if (store)
        m_parseSetting = on;
    const QString rerunNote = QStringLiteral(" &nbsp;&nbsp;&nbsp;(Stream Analysis will be re-run.)");
    QString message;
    if (m_console && m_counters.m_sessionTimer.isValid() && m_counters.m_sessionTimer.elapsed() > 30000 && !m_mountTag.isEmpty())
        message = QStringLiteral("Parsing for this stream is: <b>%1</b> ")
                      .arg(on ? QStringLiteral("ENABLED") : QStringLiteral("DISABLED"));
    auto restartAnalysis = [&]() {
        m_analysisStarted = m_analysisRunning = false;
        m_msgsDecoded = 0;
        m_isRtcm3 = m_isRtcm2 = m_isUblox = m_isNmea = m_isHemisphere = false;
        clearToolTip();
    };
    if (on) {
        if (rerunAnalysis && m_analyser && m_analysisStarted && !m_analysisRunning) {
            m_analyser.reset();
            restartAnalysis();
            message += rerunNote;
        }
        if (resetDecoders && m_mountPt) {
            this->resetDecoders();
            if (m_counters.m_analysisEndTimer.elapsed() > 10000)
                m_zide.scheduleMsgSetRecompute(true);
            m_counters.m_analysisEndTimer.start();
            m_counters.m_bytesInAtAnalysisEnd = m_counters.m_bytesIn;
            clearToolTip();
        }
    } else {
        releaseHeldFrame(m_sendToClients);
        this->resetDecoders();
        m_counters.m_analysisEndTimer.invalidate();
        m_isRtcm3 = m_isRtcm2 = m_isUblox = m_isNmea = m_isHemisphere = false;
        m_msgsDecoded = 0;
        clearToolTip();
        if (m_analysisRunning) {
            m_analyser.reset();
            m_analysisStarted = m_analysisRunning = false;
        }
    }
    if (!old && on) {
        m_counters.m_analysisEndTimer.start();
        // Switching parsing off forgets the format; a stream switched on again
        // without one would decode and send nothing, so it is analysed again.
        const bool formatKnown = m_isRtcm3 || m_isRtcm2 || m_isUblox;
        if (!m_analyser || !formatKnown) {
            m_analyser.reset();
            restartAnalysis();
            if (!message.endsWith(rerunNote))
                message += rerunNote;
        }
    }
    if (old != on && m_server) {
        m_server->reassignNearClients(getMountPtName());
        if (m_verbose)
            log(QStringLiteral("Remapping NEAR stream use for %1 due to parse change.").arg(escHtml(getMountPtName())), 6);
    }
    if (!message.isEmpty())
        log(message, 6);
}

void ProcessStream::log(const QString &text, int level, int type) const
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, type);
}

void ProcessStream::toLog(const QString &text)
{
    log(text, 6);
}

QString ProcessStream::getMountPtName() const
{
    return m_mountPt ? m_mountPt->displayName() : QString();
}

bool ProcessStream::reportDecodeErrs() const
{
    return m_server && m_server->reportDecodeErrs();
}

QString ProcessStream::mountPtSlotLabel() const
{
    return m_mountPt ? m_mountPt->slotLabel() : QString();
}

QString ProcessStream::mountPtAlias() const
{
    return m_mountPt ? m_mountPt->alias() : QString();
}

QString ProcessStream::mountPtHostPortNameText() const
{
    return m_mountPt ? m_mountPt->hostPortNameText() : QString();
}

void ProcessStream::mountPtLabelAndArrowName(QString *label, QString *name) const
{
    if (m_mountPt)
        m_mountPt->labelAndArrowName(label, name);
}

bool ProcessStream::processData(QByteArray chunk, bool quiet)
{
    m_chunkForwarded = false;
    if (chunk.isEmpty())
        return true;
    FlagGuard busy(m_processing);
    if (!m_counters.m_sessionTimer.isValid()) {
        m_counters.m_sessionTimer.start();
        resetDecoders();
    }
    m_counters.m_lastChunkMs = m_counters.m_sendMs = 0;
    m_counters.m_gapMs = m_counters.m_chunkTimer.elapsed();
    m_counters.m_chunkTimer.start();
    m_health.m_staleCautionLogged = false;
    m_active = true;

    if (m_counters.m_gapMs > m_extraGapMs + kOutageMs) {
        m_counters.m_upTimeMs += std::max<qint64>(0, m_counters.m_sessionTimer.elapsed() - m_counters.m_gapMs);
        m_counters.m_sessionTimer.start();
        ++m_counters.m_dataOutages;
    }
    if (m_mountTag.size() == 1)
        rebuildTags();

    bool logged = false;
    if (m_dlog.m_logging && m_dlog.m_loggingPt == 1) {
        m_dlog.writeDataLog(chunk);
        logged = true;
    }
    if (m_dlog.m_showHex || m_dlog.m_showAscii)
        m_dlog.logRawData(chunk);

    if (!m_parsing) {
        m_chunkForwarded = true;
        if (m_sendToClients)
            sendUnparsed(chunk, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1"));
        m_counters.m_sendMs = m_counters.m_chunkTimer.elapsed();
        if (m_dlog.m_showMsgTypes) {
            const QString port = m_mountPt && !m_mountPt->serialPortName().isEmpty()
                ? QStringLiteral("On Port %1, ").arg(escHtml(m_mountPt->serialPortName()))
                : QString();
            log(QStringLiteral("%1MountPt <font color=blue><b>%2</b></font>  has sent %3 [#%4]. A summary decoding may follow.")
                    .arg(port, escHtml(getMountPtName()), bytesText(quint64(chunk.size())), escHtml(mountPtSlotLabel())),
                4);
            if (!m_analyser)
                m_analyser.reset(new StreamAnalyser(this, m_verbose, m_console, m_mountPt));
            if (!m_analyser->scan(chunk, true, true))
                log(kNbsp3 + QStringLiteral("Nothing was decoded from these bytes."), 6);
        }
    } else {
        m_chunk.clear();
        if (!m_analysisStarted) {
            if (!m_analyser)
                m_analyser.reset(new StreamAnalyser(this, m_verbose, m_console, m_mountPt));
            else
                m_analyser->bind(m_mountPt);
            releaseHeldFrame(m_sendToClients && m_sendDuringAnalysis && !m_zide.isFiltering() && !m_zide.isTranslating());
            m_analysisStarted = m_analysisRunning = true;
            m_straddleSent.clear();
            m_straddleUnsent.clear();
            log(QStringLiteral("Analysis of Stream Format and Contents started... [%1]").arg(escHtml(m_savedEntryFormat)), 6);
            m_isRtcm3 = m_isRtcm2 = m_isUblox = m_isNmea = m_isHemisphere = false;
        }
        if (m_analysisRunning) {
            m_chunkForwarded = true;
            // Raw bytes bypass the filter and the translations, so they go
            // out during the analysis only when neither is set.
            if (m_sendToClients && m_sendDuringAnalysis && !m_zide.isFiltering() && !m_zide.isTranslating())
                sendUnparsed(chunk, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1 "
                                                   "during Analysis Period."));
            m_counters.m_sendMs = m_counters.m_chunkTimer.elapsed();
            m_analyser->scan(chunk, false, false);
            const qint64 seen = m_analyser->getBytesSeen();
            if (seen > kAnalysisBytes || (seen > kSlowAnalysisBytes && m_analyser->getElapsedMs() > kSlowAnalysisMs))
                m_content.endAnalysis(quiet);
            if (m_dlog.m_logging && !logged)
                m_dlog.writeDataLog(chunk);
            return true;
        }
        decodeChunk(chunk, quiet);
    }

    if (m_dlog.m_showGga && m_mountPt && m_mountPt->type() == MountPtType::Serial)
        m_dlog.echoGga(chunk);
    if (m_dlog.m_logging && m_dlog.m_loggingPt == 6)
        m_dlog.writeDataLog(chunk);
    m_counters.m_bytesIn += quint64(chunk.size());
    m_counters.m_lastChunkMs = m_counters.m_chunkTimer.elapsed();
    m_counters.m_meanChunkMs = (m_counters.m_meanChunkMs * 29 + double(m_counters.m_lastChunkMs)) / 30;
    if (m_counters.m_meanChunkMs < 0.01)
        m_counters.m_meanChunkMs = 0;
    return true;
}

void ProcessStream::processAddedData(const QByteArray &data)
{
    if (data.isEmpty() || m_processing)
        return;
    FlagGuard busy(m_processing);
    m_counters.m_bytesAdded += quint64(data.size());
    m_counters.markAddedData();
    if (!m_sendToClients)
        return;
    if (!m_parsing) {
        sendUnparsed(data, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1"));
        return;
    }
    if (!m_analysisStarted || m_analysisRunning) {
        if (m_sendDuringAnalysis && !m_zide.isFiltering() && !m_zide.isTranslating())
            sendUnparsed(data, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1 "
                                              "during Analysis Period."));
        return;
    }
    if (!m_isRtcm3) {
        sendUnparsed(data, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1"));
        return;
    }
    m_chunk.clear();
    m_chunk.m_msgsInChunk = m_rtcm3.decodeWholeFrames(data, &m_chunk.m_frames, &m_chunk.m_types, &m_chunk.m_texts, m_zide.m_zideTransActive, &m_chunk.m_ephs);
    if (m_chunk.m_msgsInChunk == -1)
        return;
    m_msgsDecoded += m_chunk.m_msgsInChunk;
    m_zide.markFilteredMessages();
    m_zide.insertGeneratedMessages();
    sendDecoded(QByteArray());
}

int ProcessStream::fanOut(const QByteArray &data)
{
    if (!m_server)
        return 0;
    return m_server->fanOutData(m_mountPt, data, this);
}

void ProcessStream::sendUnparsed(const QByteArray &chunk, const QString &errorText)
{
    const int n = fanOut(chunk);
    if (n < 0) {
        m_counters.m_currentClients = 0;
        log(errorText.arg(escHtml(getMountPtName())), 2);
        return;
    }
    m_counters.m_currentClients = n;
    m_counters.m_bytesOut += quint64(n) * quint64(chunk.size());
    m_counters.m_bytesUsed += quint64(n) * quint64(chunk.size());
}

void ProcessStream::updateCasterEntry(bool keepPlaceholderLine)
{
    StreamCasterTable *table = m_server ? m_server->streamTable() : nullptr;
    if (!table || !m_mountPt)
        return;
    MountPt *entry = table->findMountPt(getMountPtName(), false);
    if (!entry)
        entry = table->findMountPt(getMountPtName(), true);
    if (entry && entry != m_mountPt) {
        const QString kept = entry->strLine(true, false);
        entry->copyFrom(m_mountPt);
        table->setTableChanged(true);
        if (keepPlaceholderLine && entry->isFormatDetailsPending(true))
            entry->setStrLine(kept, true);
    }
    table->invalidateTables();
}

void ProcessStream::decodeChunk(const QByteArray &chunk, bool quiet)
{
    // The translations are loaded before the first decoded chunk, so no
    // decoded message leaves untranslated.
    if (m_zide.isTranslating() && !m_zide.m_stationTimerStarted) {
        m_zide.setupMsgTrans(true);
        m_zide.m_stationTimerStarted = true;
        m_zide.m_stationTimer.start(30000);
    }
    if (m_isRtcm3) {
        QByteArray input = chunk;
        if (!m_straddleSent.isEmpty()) {
            const int rest = takeStraddlingBytes(chunk);
            if (rest > 0) {
                m_chunkForwarded = true;
                if (m_sendToClients)
                    sendUnparsed(chunk.left(rest), QStringLiteral("Error: Problems in sending bulk data to clients in stream %1"));
                input = chunk.mid(rest);
            }
        }
        if (!m_straddleUnsent.isEmpty()) {
            input.prepend(m_straddleUnsent);
            m_straddleUnsent.clear();
        }
        m_rtcm3Fed = true;
        m_chunk.m_msgsInChunk = m_rtcm3.decode(input, &m_chunk.m_frames, &m_chunk.m_types, &m_chunk.m_texts, m_zide.m_zideTransActive, &m_chunk.m_ephs);
        // Loaded before any station data had come, the translated record
        // lacked every received field: load it again once they are here (the
        // generated messages are then built anew from it).
        const sta_t *sta = m_rtcm3.state().sta();
        if (m_zide.m_transLoadedEmpty && m_zide.isTranslating() && sta && (sta->antdes[0] || sta->rectype[0])) {
            m_zide.m_transLoadedEmpty = false;
            m_zide.setupMsgTrans(true);
        }
    } else if (m_isRtcm2) {
        m_chunk.m_msgsInChunk = rtcm2Decoder().consume(chunk, &m_chunk.m_frames, &m_chunk.m_rtcm2Extra, &m_chunk.m_types, &m_chunk.m_texts);
    }
    if (m_chunk.m_msgsInChunk != -1) {
        m_msgsDecoded += m_chunk.m_msgsInChunk;
        m_zide.markFilteredMessages();
        if (m_isRtcm3)
            m_zide.insertGeneratedMessages();
        else
            m_chunk.m_translatedFlags = QList<bool>(); // RTCM 2 messages are never translated
    }
    if (!quiet && m_isRtcm3 && !m_contentUpdateDue90 && m_mountPt && m_mountPt->isFormatDetailsPending(true))
        m_contentUpdateDue90 = true;
    if (m_isRtcm3) {
        for (int i = 0; i < m_chunk.m_frames.size() && i < m_chunk.m_types.size(); ++i)
            if (isStationType(m_chunk.m_types.at(i)))
                m_zide.storeStationMessage(m_chunk.m_types.at(i), m_chunk.m_frames.at(i));
    }
    if (m_isRtcm3 && !m_stationLocated && m_counters.m_analysisEndTimer.elapsed() > kContentMs90 && m_chunk.m_msgsInChunk > 0) {
        for (int i = 0; i < m_chunk.m_msgsInChunk && i < m_chunk.m_types.size(); ++i) {
            if (m_chunk.m_types.at(i) == 1005 || m_chunk.m_types.at(i) == 1006) {
                m_content.locateStation();
                break;
            }
        }
    }
    if (m_isRtcm3 && m_contentUpdateDue90 && m_counters.m_analysisEndTimer.elapsed() > kContentMs90)
        contentUpdate90(quiet);
    if (!quiet && m_isRtcm3 && m_contentUpdateDue900 && m_counters.m_analysisEndTimer.elapsed() > kContentMs900)
        contentUpdate900();
    if (m_isRtcm3 && m_content.hasObservationMsgs()) {
        m_counters.m_obsTimer.start();
        m_health.m_obsCautionLogged = false;
    }
    sendDecoded(chunk);
    m_counters.m_sendMs = m_counters.m_chunkTimer.elapsed();
    if (m_dlog.m_showMsgTypes && m_chunk.m_msgsInChunk > 0) {
        if (m_isRtcm3)
            m_content.logRtcm3Summary();
        if (m_isRtcm2)
            m_content.logRtcm2Summary();
    }
    if (m_isRtcm3 && m_chunk.m_msgsInChunk > 0 && getMountPtName().contains(QLatin1String("RTCM3EPH")) && m_content.hasEphemerisMsgs())
        publishOrbits();
    if (m_isRtcm3 && m_nav.m_navFilterOn)
        m_nav.runNavFilter();
    else
        m_nav.releaseNavFilter();
    if (m_isRtcm3 && m_dlog.m_showInRtcmViewer)
        m_dlog.forwardToRtcmViewer();
}

// How many leading bytes of the chunk complete the frame whose start went
// out raw at the end of the analysis. A start that is no frame header
// completes nothing.
int ProcessStream::takeStraddlingBytes(const QByteArray &chunk)
{
    int used = 0;
    while (!m_straddleSent.isEmpty() && used < chunk.size()) {
        if (m_straddleSent.size() < 3) {
            m_straddleSent.append(chunk.at(used++));
            continue;
        }
        const auto byte = [this](int i) { return int(quint8(m_straddleSent.at(i))); };
        const int frameBytes = byte(1) < 4 ? 6 + (((byte(1) & 3) << 8) | byte(2)) : 0;
        const int take = std::min(frameBytes - int(m_straddleSent.size()), int(chunk.size()) - used);
        if (byte(0) != 0xD3 || take <= 0) {
            m_straddleSent.clear();
            break;
        }
        m_straddleSent.append(chunk.constData() + used, take);
        used += take;
        if (m_straddleSent.size() >= frameBytes)
            m_straddleSent.clear();
    }
    return used;
}

// The decoder holds the start of a frame until it is whole; when the stream
// goes out raw from here on (parsing off, a new analysis), that start goes
// first, or clients would get the frame cut.
void ProcessStream::releaseHeldFrame(bool send)
{
    if (!m_rtcm3Fed)
        return;
    m_rtcm3Fed = false;
    const QByteArray held = m_rtcm3.takeHeldBytes();
    if (send && !held.isEmpty())
        sendUnparsed(held, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1"));
}

void ProcessStream::publishOrbits()
{
    if (m_server)
        m_server->sharedState()->publishOrbits(this);
}

// One fan-out call per chunk: the unfiltered frames joined in order, or
// the RTCM 2 chunk whole. Every client gets the same bytes in the same
// order as one call per frame would give.
void ProcessStream::sendDecoded(const QByteArray &chunk)
{
    if (m_isRtcm3 && !m_chunk.m_frames.isEmpty()) {
        m_chunkForwarded = true;
        if (!m_sendToClients)
            return;
        QByteArray joined;
        for (int i = 0; i < m_chunk.m_frames.size(); ++i)
            if (!m_chunk.isFilteredAt(i))
                joined += m_chunk.m_frames.at(i);
        if (joined.isEmpty())
            return;
        m_counters.m_bytesUsed += quint64(joined.size());
        const int n = fanOut(joined);
        if (n < 0) {
            m_counters.m_currentClients = 0;
            log(QStringLiteral("Error: Problems in sending data to clients in stream [%1, %2](per msg)")
                    .arg(escHtml(mountPtSlotLabel()), escHtml(m_mountPt ? m_mountPt->name() : QString())),
                4);
        } else {
            m_counters.m_currentClients = n;
            m_counters.m_bytesOut += quint64(n) * quint64(joined.size());
        }
        if (m_server)
            m_server->sendDsrcMessages(this);
    } else if (m_isRtcm2) {
        m_chunkForwarded = true;
        if (!m_sendToClients || chunk.isEmpty())
            return;
        const int n = fanOut(chunk);
        if (n < 0) {
            m_counters.m_currentClients = 0;
            log(QStringLiteral("Error: Problems in sending RTCM2 data to clients in stream %1").arg(escHtml(getMountPtName())), 2);
        } else {
            m_counters.m_currentClients = n;
            m_counters.m_bytesOut += quint64(n) * quint64(chunk.size());
            m_counters.m_bytesUsed += quint64(chunk.size());
        }
        if (m_server)
            m_server->sendDsrcMessages(this);
    }
}

void ProcessStream::contentUpdate90(bool quiet)
{
    m_contentUpdateDue90 = false;
    const QString content = m_content.rtcm3ContentText(true, true);
    const qint64 bytes = qint64(m_counters.m_bytesIn - m_counters.m_bytesInAtAnalysisEnd);
    const qint64 seconds = m_counters.m_analysisEndTimer.elapsed() / 1000;
    const qint64 rate = seconds > 0 ? qint64(roundToStep(double((bytes * 8 + 20) / seconds), 20)) : 0;
    const QString upTime = durationText(m_counters.m_sessionTimer.elapsed() / 1000 * 1000, false, false);
    MountPt *mp = m_mountPt;
    if (mp && !mp->isAutoFill()) {
        mp->setStrBitrate(QString::number(rate), true);
        mp->setStrFormatDetails(content, true);
        // The entries this caster writes leave carrier and systems empty
        // until the stream has shown them, so they are filled here, not
        // only corrected.
        if (m_content.carrierCount() > 0)
            mp->setStrCarrier(QString::number(m_content.carrierCount()), true);
        const QString systems = m_content.navSystemText();
        if (!systems.isEmpty())
            mp->setStrNavSystem(systems, true);
        mp->setStrFormat(MountPt::rtcm3VersionText(mp->strFormat(true), m_content.rtcm3TypeList(true)), true);
        log(QStringLiteral("Message Stream Format: <b>%1</b><br>&nbsp;&nbsp;&nbsp;Initial Message Stream Content Updated/Added: "
                           "<b>%2</b><br>&nbsp;&nbsp;&nbsp;Initial Stream Rate: <b>%L3</b> bps (measured), up time: %4")
                .arg(escHtml(mp->strFormat(true)), content)
                .arg(rate)
                .arg(upTime),
            6);
    } else if (mp) {
        const QString details = mp->strFormatDetails(true);
        if (details.contains(QLatin1String("PENDING")) || details.isEmpty()) {
            if (m_counters.m_bytesIn < 250000) {
                mp->setStrFormatDetails(content, true);
                log(QStringLiteral("Initial Message Stream Content Updated/Added: <b>%1</b><br>&nbsp;&nbsp;&nbsp;Initial "
                                   "Stream Rate: <b>%L2</b> bps (measured), up time: %3")
                        .arg(content)
                        .arg(rate)
                        .arg(upTime),
                    6);
            }
            mp->setStrFormat(MountPt::rtcm3VersionText(mp->strFormat(true), m_content.rtcm3TypeList(true)), true);
        } else if (m_counters.m_bytesIn < 250000 && !mp->strCarrier(true).isEmpty() && m_content.carrierCount() > 0) {
            mp->setStrCarrier(QString::number(m_content.carrierCount()), true);
        }
    }
    clearToolTip();
    if (rate > 0 && !quiet)
        m_contentUpdateDue900 = true;
    updateCasterEntry(false);
    if (m_server)
        m_server->scheduleZideAddRefresh();
    clearToolTip();
}

// The rate is measured over the time since the analysis ended; the session
// clock restarts at every outage and would overstate it.
void ProcessStream::contentUpdate900()
{
    m_contentUpdateDue900 = false;
    const QString content = m_content.rtcm3ContentText(true, true);
    const double seconds = double(m_counters.m_analysisEndTimer.elapsed() / 1000);
    const qint64 rate = seconds != 0.0
        ? qint64(roundToStep((double(qint64(m_counters.m_bytesIn - m_counters.m_bytesInAtAnalysisEnd)) * 8 + 40) / seconds, 20))
        : 0;
    if (m_mountPt) {
        const bool write = !m_mountPt->isAutoFill() || m_mountPt->strFormatDetails(true).contains(QLatin1String(";PENDING;"));
        if (!m_mountPt->isAutoFill())
            m_mountPt->setStrBitrate(QString::number(rate), true);
        if (write) {
            m_mountPt->setStrFormatDetails(content, true);
            log(QStringLiteral("Message Stream Contents Updated: <b>%1</b> &nbsp;&nbsp;&nbsp;Stream Rate Updated: <b>%L2</b> "
                               "bps (measured)")
                    .arg(content)
                    .arg(rate),
                6);
        }
    }
    clearToolTip();
    updateCasterEntry(false);
}

bool ProcessStream::isHidden() const
{
    return m_mountPt && m_mountPt->isHidden();
}

void ProcessStream::setHidden(bool on)
{
    if (m_mountPt)
        m_mountPt->setHidden(on);
}

bool ProcessStream::isFlowing() const
{
    return m_active && m_counters.m_bytesIn >= 1000 && m_counters.m_sessionTimer.elapsed() >= 30000;
}

bool ProcessStream::stationEcef(double ecef[3]) const
{
    const RtcmState &st = m_rtcm3.state();
    if (!st.hasRtcm())
        return false;
    const double *pos = (m_zide.isTranslating() && st.ecef_active) ? st.tsta.pos : st.sta()->pos;
    for (int i = 0; i < 3; ++i)
        ecef[i] = pos[i];
    return true;
}

qint64 ProcessStream::getMemoryUse() const
{
    qint64 use = qint64(sizeof(*this)) + m_rtcm3.memoryUsed() + (m_rtcm2 ? m_rtcm2->sizeInMemory() : 0);
    if (m_mountPt)
        use += m_mountPt->memoryUsed();
    if (m_analyser)
        use += m_analyser->getMemoryUse();
    if (m_connections)
        use += m_connections->memoryUse();
    use += m_nav.m_solutions.getMemoryUse();
    if (m_nav.m_navState)
        use += m_nav.navFilterStateSize();
    return use;
}

void ProcessStream::resetDecoders()
{
    if (m_rtcm2)
        m_rtcm2->clearCounts();
    m_rtcm3.clearCounts();
}

Rtcm2Decoder &ProcessStream::rtcm2Decoder()
{
    if (!m_rtcm2) {
        m_rtcm2 = std::make_unique<Rtcm2Decoder>();
        m_rtcm2->setUp(m_console, m_verbose, getMountPtName());
        m_rtcm2->updateNames(m_ownerTag, m_mountTag);
    }
    return *m_rtcm2;
}

void ProcessStream::clearToolTip()
{
    m_toolTipText.clear();
    m_toolTipTime = Clock::instance()->nowUtc();
    if (m_zide.m_zideDialog)
        QMetaObject::invokeMethod(m_zide.m_zideDialog, "updateStaticText", Qt::DirectConnection);
}

void ProcessStream::resetLoggingAndAnalysis()
{
    if (m_dlog.m_logging)
        m_dlog.m_dataLog.closeFile(false);
    m_dlog.m_logging = false;
    m_dlog.m_dataLog.setReportEvents(false);
    m_dlog.m_showRawData = m_dlog.m_showAscii = m_dlog.m_showHex = m_dlog.m_showMsgTypes = m_dlog.m_showInRtcmViewer = m_nav.m_navFilterOn = false;
    m_zide.m_stationMsgTypes.clear();
    m_zide.m_stationMsgFrames.clear();
    m_analysisStarted = m_analysisRunning = false;
}
