#include "streams/processstream.h"

#include "streams/streamtable.h"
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
const QString kBlankMark = QStringLiteral("SETasBLANK_LINE$#@!");

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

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

bool inRange(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

// A decimal number of a translation setting: empty, malformed, infinite or
// not-a-number text reads as 0.
double settingReal(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

qint64 settingInteger(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (ok)
        return v;
    const double d = settingReal(text);
    return d > 9.0e15 ? qint64(9.0e15) : d < -9.0e15 ? qint64(-9.0e15) : qint64(d);
}

// Whole seconds of a setting as milliseconds, within what an int holds.
int settingSecondsMs(const QString &text)
{
    const qint64 s = std::clamp<qint64>(settingInteger(text), 0, 2000000);
    return int(s * 1000);
}

// A station text: at most 63 Latin-1 bytes (others become "?"), terminated.
void setStationText(char *field, const QString &value)
{
    if (value.isEmpty())
        return;
    QByteArray bytes;
    if (value != kBlankMark)
        bytes = fromBase64Text(value).toLatin1().left(MAXANT - 1);
    std::memset(field, 0, MAXANT);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

bool anyCounted(const Rtcm3Decoder &d, std::initializer_list<std::pair<int, int>> ranges)
{
    for (const auto &r : ranges)
        for (int t = r.first; t <= r.second; ++t)
            if (d.getMsgCount(t) > 0)
                return true;
    return false;
}

// Whether the bytes start an RTCM 3 frame and end inside it (a frame that is
// whole belongs to the analysed bytes).
bool isCutFrame(const QByteArray &bytes)
{
    if (bytes.isEmpty() || quint8(bytes.at(0)) != 0xD3)
        return false;
    if (bytes.size() < 3)
        return true;
    const int high = quint8(bytes.at(1));
    return high < 4 && bytes.size() < 6 + ((high << 8) | quint8(bytes.at(2)));
}

} // namespace

// ---------------------------------------------------------------------------
// Construction, binding and resets

ProcessStream::ProcessStream(QObject *parent, int kind)
    : QObject(parent)
    , m_kind(kind)
{
    if (kind == MountPtType::PushIn)
        m_pushIn = dynamic_cast<PushInSourceView *>(parent);
    else if (kind == MountPtType::Relay)
        m_relay = dynamic_cast<RelaySourceView *>(parent);
    m_connections = new ConnectionsList(this);
    m_dataLog.closeFile(false);
    m_chunkTimer.start();
    m_analysisEndTimer.start();
    m_createdAt = m_boundAt = m_toolTipTime = Clock::instance()->nowUtc();
    m_lastAddTimer.start();
    std::memset(&m_station, 0, sizeof m_station);
    connect(&m_stationTimer, &QTimer::timeout, this, &ProcessStream::updateTransStaData);
}

ProcessStream::~ProcessStream()
{
    if (m_serverIsObject && !m_serverObject)
        m_server = nullptr; // the server is being destroyed: it drops everything itself
    const bool quitting = !m_server || m_server->isQuitting();
    if (m_server) {
        m_server->sharedState()->withdrawOrbits(this);
        if (!quitting)
            m_server->dropZideAddEntries(this);
    }
    if (!quitting && m_zideDialog)
        m_zideDialog->deleteLater();
    m_dataLog.closeFile(quitting);
    closeNavChart();
    releaseNavFilter();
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
    rebuildTags();
    m_viewer = rtcmViewer;
    m_viewerObject = dynamic_cast<QObject *>(rtcmViewer);
    m_stationLocated = m_contentUpdateDue90 = m_contentUpdateDue900 = false;
    m_msgsDecoded = 0;
    m_boundAt = Clock::instance()->nowUtc();
    if (mountPt)
        m_dataLog.setOwner(console, mountPt->slotLabel(), mountPt->displayName(), true);
    m_connections->init(verbose, console, this);
    const QString name = getMountPtName();
    if (server)
        m_totalSubscribers = quint64(qMax(0, server->getLastStreamUserCount(name)));
    m_rtcm3.init(console, verbose, name, this);
    m_rtcm3.setNames(m_ownerTag, m_mountTag);
    m_rtcm2.setUp(console, verbose, name);
    m_rtcm2.updateNames(m_ownerTag, m_mountTag);
    m_solutions.setup(console, mountPt, verbose, SolutionSet::kLimit);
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
    rebuildTags();
    if (mountPt)
        m_dataLog.setOwner(m_console, mountPt->slotLabel(), mountPt->displayName(), true);
    m_rtcm3.setNames(m_ownerTag, m_mountTag);
    m_rtcm2.updateNames(m_ownerTag, m_mountTag);
    if (m_analyser)
        m_analyser->setMountPt(mountPt);
}

void ProcessStream::resetStats(bool full)
{
    if (m_server)
        m_server->takeStreamRecords(this);
    m_lastChunkMs = 0;
    m_meanChunkMs = 0;
    m_gapMs = m_sendMs = 0;
    m_bytesLogged = m_bytesOut = m_bytesUsed = m_bytesIn = m_bytesInAtAnalysisEnd = 0;
    m_currentClients = m_clientsShown = 0;
    m_totalSubscribers = 0;
    m_msgsDecoded = 0;
    m_rateBytesMark = m_measuredBps = 0;
    m_stationLocated = false;
    m_sessionTimer.start();
    m_dataOutages = 0;
    m_chunkTimer.start();
    m_staleCautionLogged = false;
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
    m_rtcm2.setUp(m_console, m_verbose, getMountPtName());
    m_rtcm2.updateNames(m_ownerTag, m_mountTag);
    m_rtcm2.clearCounts();
    m_analysisStarted = m_analysisRunning = false;
    m_active = false;
    m_upTimeMs = 0;
    m_dataLog.closeFile(false);
    m_contentUpdateDue90 = m_contentUpdateDue900 = false;
    m_parsing = m_parseSetting = false;
    m_chunkForwarded = false;
    m_sendDuringAnalysis = false;
    m_isRtcm3 = m_isRtcm2 = m_isUblox = m_isNmea = m_isHemisphere = false;
    m_showRawData = m_showAscii = m_showHex = false;
    m_showMsgTypes = m_showInRtcmViewer = false;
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
    if (m_console && m_sessionTimer.isValid() && m_sessionTimer.elapsed() > 30000 && !m_mountTag.isEmpty())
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
            if (m_analysisEndTimer.elapsed() > 10000)
                scheduleMsgSetRecompute(true);
            m_analysisEndTimer.start();
            m_bytesInAtAnalysisEnd = m_bytesIn;
            clearToolTip();
        }
    } else {
        releaseHeldFrame(m_sendToClients);
        this->resetDecoders();
        m_analysisEndTimer.invalidate();
        m_isRtcm3 = m_isRtcm2 = m_isUblox = m_isNmea = m_isHemisphere = false;
        m_msgsDecoded = 0;
        clearToolTip();
        if (m_analysisRunning) {
            m_analyser.reset();
            m_analysisStarted = m_analysisRunning = false;
        }
    }
    if (!old && on) {
        m_analysisEndTimer.start();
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
            log(QStringLiteral("Remapping NEAR stream use for %1 due to parse change.").arg(esc(getMountPtName())), 6);
    }
    if (!message.isEmpty())
        log(message, 6);
}

void ProcessStream::setLogging(bool on)
{
    if (m_logging && !on)
        m_dataLog.closeFile(false);
    m_logging = on;
}

int ProcessStream::getLoggingPt()
{
    m_loggingPt = std::clamp(m_loggingPt, 0, 6);
    return m_loggingPt;
}

void ProcessStream::setLoggingPt(int stage)
{
    if (stage >= 2 && stage <= 5) {
        m_loggingPt = 6;
        log(QStringLiteral("Logging at ZIDE mid-process steps not yet enabled, selection moved to output"), 6);
        return;
    }
    m_loggingPt = stage;
}

void ProcessStream::setUpLogging(bool on, const QString &prefix, const QString &extension, bool reportEvents,
                                 int rate, int stage)
{
    m_logging = on;
    m_loggingPt = stage;
    m_logExtension = extension;
    m_logReportEvents = reportEvents;
    m_dataLog.setNaming(prefix, extension, reportEvents, rate);
}

// The folder of the data log files; the file name base stays.
void ProcessStream::setDataFilePath(const QString &path)
{
    m_dataFilePath = path;
    const QString base = QFileInfo(m_dataLog.prefix()).fileName();
    if (!base.isEmpty())
        m_dataLog.setPrefix(QDir(path).filePath(base));
}

void ProcessStream::setLogRate(int rate)
{
    m_dataLog.setNaming(m_dataLog.prefix(), m_logExtension, m_logReportEvents, rate);
}

void ProcessStream::setShowInRtcmViewer(bool on)
{
    m_showInRtcmViewer = on;
    if (on && m_viewer && m_viewerObject)
        m_viewer->showViewer();
}

void ProcessStream::setForceEmptyMT1230(bool on)
{
    m_forceEmptyMT1230 = on;
    m_rtcm3.setForceEmptyMT1230(on);
    m_rtcm3.setCreate1230(on);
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

// ---------------------------------------------------------------------------
// The chunk path

bool ProcessStream::processData(QByteArray chunk, bool quiet)
{
    m_chunkForwarded = false;
    if (chunk.isEmpty())
        return true;
    FlagGuard busy(m_processing);
    if (!m_sessionTimer.isValid()) {
        m_sessionTimer.start();
        resetDecoders();
    }
    m_lastChunkMs = m_sendMs = 0;
    m_gapMs = m_chunkTimer.elapsed();
    m_chunkTimer.start();
    m_staleCautionLogged = false;
    m_active = true;

    if (m_gapMs > m_extraGapMs + kOutageMs) {
        m_upTimeMs += std::max<qint64>(0, m_sessionTimer.elapsed() - m_gapMs);
        m_sessionTimer.start();
        ++m_dataOutages;
    }
    if (m_mountTag.size() == 1)
        rebuildTags();

    bool logged = false;
    if (m_logging && m_loggingPt == 1) {
        writeDataLog(chunk);
        logged = true;
    }
    if (m_showHex || m_showAscii)
        logRawData(chunk);

    if (!m_parsing) {
        m_chunkForwarded = true;
        if (m_sendToClients)
            sendUnparsed(chunk, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1"));
        m_sendMs = m_chunkTimer.elapsed();
        if (m_showMsgTypes) {
            const QString port = m_mountPt && !m_mountPt->serialPortName().isEmpty()
                ? QStringLiteral("On Port %1, ").arg(esc(m_mountPt->serialPortName()))
                : QString();
            log(QStringLiteral("%1MountPt <font color=blue><b>%2</b></font>  has sent %3 [#%4]. A summary decoding may follow.")
                    .arg(port, esc(getMountPtName()), bytesText(quint64(chunk.size())), esc(mountPtSlotLabel())),
                4);
            if (!m_analyser)
                m_analyser.reset(new StreamAnalyser(this, m_verbose, m_console, m_mountPt));
            if (!m_analyser->scan(chunk, true, true))
                log(kNbsp3 + QStringLiteral("Nothing was decoded from these bytes."), 6);
        }
    } else {
        clearChunkLists();
        if (!m_analysisStarted) {
            if (!m_analyser)
                m_analyser.reset(new StreamAnalyser(this, m_verbose, m_console, m_mountPt));
            else
                m_analyser->bind(m_mountPt);
            releaseHeldFrame(m_sendToClients && m_sendDuringAnalysis && !isFiltering() && !isTranslating());
            m_analysisStarted = m_analysisRunning = true;
            m_straddleSent.clear();
            m_straddleUnsent.clear();
            log(QStringLiteral("Analysis of Stream Format and Contents started... [%1]").arg(esc(m_savedEntryFormat)), 6);
            m_isRtcm3 = m_isRtcm2 = m_isUblox = m_isNmea = m_isHemisphere = false;
        }
        if (m_analysisRunning) {
            m_chunkForwarded = true;
            // Raw bytes bypass the filter and the translations, so they go
            // out during the analysis only when neither is set.
            if (m_sendToClients && m_sendDuringAnalysis && !isFiltering() && !isTranslating())
                sendUnparsed(chunk, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1 "
                                                   "during Analysis Period."));
            m_sendMs = m_chunkTimer.elapsed();
            m_analyser->scan(chunk, false, false);
            const qint64 seen = m_analyser->getBytesSeen();
            if (seen > kAnalysisBytes || (seen > kSlowAnalysisBytes && m_analyser->getElapsedMs() > kSlowAnalysisMs))
                endAnalysis(quiet);
            if (m_logging && !logged)
                writeDataLog(chunk);
            return true;
        }
        decodeChunk(chunk, quiet);
    }

    if (m_showGga && m_mountPt && m_mountPt->type() == MountPtType::Serial)
        echoGga(chunk);
    if (m_logging && m_loggingPt == 6)
        writeDataLog(chunk);
    m_bytesIn += quint64(chunk.size());
    m_lastChunkMs = m_chunkTimer.elapsed();
    m_meanChunkMs = (m_meanChunkMs * 29 + double(m_lastChunkMs)) / 30;
    if (m_meanChunkMs < 0.01)
        m_meanChunkMs = 0;
    return true;
}

void ProcessStream::processAddedData(const QByteArray &data)
{
    if (data.isEmpty() || m_processing)
        return;
    FlagGuard busy(m_processing);
    m_bytesAdded += quint64(data.size());
    markAddedData();
    if (!m_sendToClients)
        return;
    if (!m_parsing) {
        sendUnparsed(data, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1"));
        return;
    }
    if (!m_analysisStarted || m_analysisRunning) {
        if (m_sendDuringAnalysis && !isFiltering() && !isTranslating())
            sendUnparsed(data, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1 "
                                              "during Analysis Period."));
        return;
    }
    if (!m_isRtcm3) {
        sendUnparsed(data, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1"));
        return;
    }
    clearChunkLists();
    m_msgsInChunk = m_rtcm3.decodeWholeFrames(data, &m_frames, &m_types, &m_texts, m_zideTransActive);
    if (m_msgsInChunk == -1)
        return;
    m_msgsDecoded += m_msgsInChunk;
    markFilteredMessages();
    insertGeneratedMessages();
    sendDecoded(QByteArray());
}

void ProcessStream::clearChunkLists()
{
    m_types.clear();
    m_filteredFlags.clear();
    m_translatedFlags.clear();
    m_frames.clear();
    m_rtcm2Extra.clear();
    m_texts.clear();
    m_msgsInChunk = -1;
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
        m_currentClients = 0;
        log(errorText.arg(esc(getMountPtName())), 2);
        return;
    }
    m_currentClients = n;
    m_bytesOut += quint64(n) * quint64(chunk.size());
    m_bytesUsed += quint64(n) * quint64(chunk.size());
}

void ProcessStream::writeDataLog(const QByteArray &chunk)
{
    m_bytesLogged += quint64(chunk.size());
    const QString before = m_dataLog.currentFileName();
    bool rolledOver = false;
    m_dataLog.writeToLog(chunk, true, &rolledOver);
    if (!rolledOver || before == QLatin1String("None"))
        return;
    AppSettings *settings = AppSettings::instance();
    const bool compress = settings->getLog(QStringLiteral("compressFile"), false).toBool();
    const bool send = settings->getLog(QStringLiteral("sendFile"), false).toBool();
    if ((compress || send) && m_server)
        m_server->handOffDataFile(before, m_ownerTag, m_mountTag);
}

void ProcessStream::logRawData(const QByteArray &chunk)
{
    const QString port = m_mountPt && !m_mountPt->serialPortName().isEmpty()
        ? QStringLiteral("On Port %1, ").arg(esc(m_mountPt->serialPortName()))
        : QString();
    const QString name = esc(getMountPtName());
    const QString label = esc(mountPtSlotLabel());
    const QString size = bytesText(quint64(chunk.size()));
    QString text;
    if (m_showHex)
        text = QStringLiteral("%1MountPt <b>%2</b> %3 [#%4] Raw data in Hex format...").arg(port, name, size, label)
            + QStringLiteral("<pre>%1</pre>").arg(hexDumpHtml(chunk, 16, m_isRtcm2, m_isRtcm3, false));
    if (m_showAscii) {
        if (!text.isEmpty())
            text += QLatin1String("<br>");
        text += QStringLiteral("%1MountPt <b>%2</b> %3 [#%4] Raw data in ASCII... (if printable)<br>")
                    .arg(port, name, size, label);
        QString ascii = QString::fromLatin1(chunk.left(201)).toHtmlEscaped();
        ascii.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
        if (ascii.size() > 400)
            ascii = ascii.left(400) + QStringLiteral("    ... trimmed to the first 400 chars.");
        text += ascii + QLatin1String("<br>");
    }
    if (text.isEmpty())
        text = QStringLiteral("%1MountPt <b>%2</b> is %3 Bytes [#%4] (enable Hex or ASCII formats to see more.")
                   .arg(port, name)
                   .arg(chunk.size())
                   .arg(label);
    log(text, 4);
}

void ProcessStream::endAnalysis(bool quiet)
{
    // Whether the analysed bytes went out raw, as processData sends them.
    const bool sentRaw = m_sendToClients && m_sendDuringAnalysis && !isFiltering() && !isTranslating();
    m_isRtcm3 = m_analyser->isRtcm3Decoded();
    m_isRtcm2 = m_analyser->isRtcm2Decoded();
    m_isUblox = m_analyser->isUbloxDecoded();
    m_isNmea = m_analyser->isNmeaDecoded();
    m_isHemisphere = m_analyser->isHemisphereDecoded();
    m_bytesIn += quint64(m_analyser->getBytesSeen());
    m_analysisRunning = false;
    if (!quiet)
        m_contentUpdateDue90 = true;
    m_analysisEndTimer.start();
    m_bytesInAtAnalysisEnd = m_bytesIn;
    QString decision;
    const int n = int(m_isRtcm2) + int(m_isRtcm3) + int(m_isUblox);
    if (n == 1 && !m_isUblox) {
        setParsing(true, false, true, false);
        decision = QStringLiteral("Parsing is <b>Enabled</b> for one format.");
    } else if (n == 0) {
        setParsing(false, false, true, false);
        decision = QStringLiteral("Unknown or unsupported format, parsing is <b>Disabled</b>.");
    } else if (n > 1) {
        setParsing(false, false, true, false);
        decision = QStringLiteral("Mutiple supported formats, parsing is <b>Disabled</b>.");
        if (m_mountPt && m_mountPt->strFormatDetails(true) == QLatin1String("PENDING")) {
            m_mountPt->setStrFormatDetails(QString(), true);
            if (m_server && m_server->streamTable())
                m_server->streamTable()->invalidateTables();
        }
    } else {
        handleUbloxOnly(&decision);
    }
    // The window ends where a chunk ends, mostly inside a frame. The decoder
    // would take the rest of that frame for junk and drop it: when its start
    // went out raw, its rest goes out raw as well; else the decoder gets the
    // whole frame.
    m_straddleSent.clear();
    m_straddleUnsent.clear();
    if (m_parsing && m_isRtcm3 && isCutFrame(m_analyser->rtcm3Tail()))
        (sentRaw ? m_straddleSent : m_straddleUnsent) = m_analyser->rtcm3Tail();

    QString caution;
    if (m_mountPt && !entryFormatMatches(m_mountPt->strFormat(true)))
        caution = QStringLiteral("<br>&nbsp;&nbsp;&nbsp; <font color=orange><b>CAUTION:</b></font> It's Caster Entry "
                                 "claims the format is [<b>%1</b>]")
                      .arg(esc(m_mountPt->strFormat(true)));
    log(QStringLiteral("&nbsp;&nbsp;&nbsp; Stream analysis completed... %1 &nbsp;&nbsp;[Detected <b>%2</b>, "
                       "Decoded: <b>%3</b>] %4")
            .arg(decision, m_analyser->detectedText(), m_analyser->decodedText(), caution),
        6);

    if (m_mountPt) {
        if (m_parsing) {
            if (!m_mountPt->isAutoFill())
                m_mountPt->setStrFormat(formatName(), true);
            if (m_mountPt->type() == MountPtType::Serial && m_server)
                m_server->setSerialFormatText(m_mountPt->alias(), formatName());
        } else if (m_analyser->decodedText() == QLatin1String("Nothing")
                   && m_mountPt->strFormat(true) == QLatin1String("RTCM 3")) {
            m_mountPt->setStrFormat(QString(), true);
            m_mountPt->setStrFormatDetails(QString(), true);
        } else if (m_analyser->decodedText() == QLatin1String("uBlox")) {
            m_mountPt->setStrFormat(QStringLiteral("uBlox"), true);
            const QString details = m_mountPt->strFormatDetails(true);
            if (details.isEmpty() || details.contains(QLatin1String("PENDING")))
                m_mountPt->setStrFormatDetails(QStringLiteral("uBlox binary msgs"), true);
            m_mountPt->fillStrAccessDefaults(true);
        }
        updateCasterEntry(false);
    }
    clearToolTip();

    const QString parse = m_parsing ? QStringLiteral("1") : QStringLiteral("0");
    if (m_verbose)
        log(QStringLiteral("Filter Parse:%1, Active:%2, cnt:%3").arg(parse).arg(int(m_zideFilterActive)).arg(m_zideFilterList.size()), 6);
    if (m_parsing && m_zideFilterActive && !m_zideFilterList.isEmpty())
        log(kNbsp3 + QStringLiteral("<font color=green><b>Filtering</b></font> these message types from the stream: <b>%1</b> ")
                         .arg(getZideFilterText()),
            6);
    if (m_verbose)
        log(QStringLiteral("ADD Parse:%1, Active:%2, cnt:%3").arg(parse).arg(int(m_zideAddActive)).arg(m_zideAddList.size()), 6);
    if (m_parsing && m_zideAddActive && !m_zideAddList.isEmpty()) {
        QStringList names;
        for (const QString &n : m_zideAddList)
            names << esc(n);
        log(kNbsp3 + QStringLiteral("<font color=green><b>Adding</b></font> messages from the following streams: <b>%1</b> ")
                         .arg(names.join(QLatin1String(", "))),
            6);
    }
    if (m_verbose)
        log(QStringLiteral("TRANS Parse:%1, Active:%2, cnt:%3").arg(parse).arg(int(m_zideTransActive)).arg(m_zideTransList.size()), 6);
    if (m_parsing && m_zideTransActive && !m_zideTransList.isEmpty())
        log(kNbsp3 + QStringLiteral("These <font color=green><b>Translations</b></font> will be performed: <b>%1</b> ")
                         .arg(listTranslations(true).replace(QLatin1String("<br>"), QLatin1String(" "))),
            6);
    clearToolTip();
}

void ProcessStream::handleUbloxOnly(QString *decision)
{
    setParsing(false, false, true, false);
    *decision = QStringLiteral("Parsing is <b>Disabled</b>.");
    if (!m_mountPt)
        return;
    MountPt *mp = m_mountPt;
    const QString details = mp->strFormatDetails(true);
    if (details.contains(QLatin1String("PENDING")) || details.contains(QLatin1String("Unknown")))
        mp->setStrFormatDetails(QString(), true);
    if (m_savedEntryFormat != mp->strFormat(true)) {
        mp->setStrFormat(m_savedEntryFormat, true);
        *decision += QStringLiteral(" %1 restored.").arg(esc(m_savedEntryFormat));
        if (mp->strFormatDetails(true).isEmpty())
            mp->setStrFormatDetails(m_savedEntryFormatDetails, true);
    }
    if (mp->strFormat(true).isEmpty() || mp->strFormat(true).contains(QLatin1String("RAW")))
        mp->setStrFormat(QStringLiteral("uBlox"), true);
    const QString name = getMountPtName();
    if (m_kind == MountPtType::PushIn && m_server && m_server->hasPushInReservation(name)) {
        const QString line = m_server->pushInReservationStrLine(name);
        if (!line.isEmpty()) {
            mp->setStrLine(line, true);
            mp->setStrAuthentication(m_server->isEmailRequiredForAnonymous() || !m_server->isAnonymousAllowed(), true);
            mp->setStrNmea(m_server->acceptAllNMEA(), true);
            *decision += QStringLiteral(" reservation string restored.");
        }
    }
    StreamTable *table = m_server ? m_server->streamTable() : nullptr;
    if (MountPt *entry = table ? table->findMountPt(name, false) : nullptr) {
        auto fill = [&](const QString &current, const QString &mine, auto setter) {
            if (current.isEmpty())
                (entry->*setter)(mine, true);
        };
        fill(entry->strIdentifier(true), mp->strIdentifier(true), &MountPt::setStrIdentifier);
        fill(entry->strCountry(true), mp->strCountry(true), &MountPt::setStrCountry);
        fill(entry->strCarrier(true), mp->strCarrier(true), &MountPt::setStrCarrier);
        fill(entry->strNavSystem(true), mp->strNavSystem(true), &MountPt::setStrNavSystem);
        fill(entry->strFormatDetails(true), mp->strFormatDetails(true), &MountPt::setStrFormatDetails);
        fill(entry->strSolution(true), mp->strSolution(true), &MountPt::setStrSolution);
        if (entry->strCompression(true).isEmpty())
            entry->setStrCompression(QStringLiteral("none"), true);
        entry->setStrAuthentication(!m_server->isAnonymousAllowed(), true);
        entry->setStrNmea(m_server->acceptAllNMEA(), true);
        if (entry->strFee(true).isEmpty())
            entry->setStrFee(mp->strFee(true) == QLatin1String("Y"), true);
        fill(entry->strBitrate(true), mp->strBitrate(true), &MountPt::setStrBitrate);
    }
    if (mp->strFormatDetails(true) == QLatin1String("PENDING"))
        mp->setStrFormatDetails(QString(), true);
}

void ProcessStream::updateCasterEntry(bool keepPlaceholderLine)
{
    StreamTable *table = m_server ? m_server->streamTable() : nullptr;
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
    if (isTranslating() && !m_stationTimerStarted) {
        setupMsgTrans(true);
        m_stationTimerStarted = true;
        m_stationTimer.start(30000);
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
        m_msgsInChunk = m_rtcm3.decode(input, &m_frames, &m_types, &m_texts, m_zideTransActive);
        // Loaded before any station data had come, the translated record
        // lacked every received field: load it again once they are here (the
        // generated messages are then built anew from it).
        const sta_t *sta = m_rtcm3.state().sta();
        if (m_transLoadedEmpty && isTranslating() && sta && (sta->antdes[0] || sta->rectype[0])) {
            m_transLoadedEmpty = false;
            setupMsgTrans(true);
        }
    } else if (m_isRtcm2) {
        m_msgsInChunk = m_rtcm2.consume(chunk, &m_frames, &m_rtcm2Extra, &m_types, &m_texts);
    }
    if (m_msgsInChunk != -1) {
        m_msgsDecoded += m_msgsInChunk;
        markFilteredMessages();
        if (m_isRtcm3)
            insertGeneratedMessages();
        else
            m_translatedFlags = QList<bool>(); // RTCM 2 messages are never translated
    }
    if (!quiet && m_isRtcm3 && !m_contentUpdateDue90 && m_mountPt && m_mountPt->isFormatDetailsPending(true))
        m_contentUpdateDue90 = true;
    if (m_isRtcm3) {
        for (int i = 0; i < m_frames.size() && i < m_types.size(); ++i)
            if (isStationType(m_types.at(i)))
                storeStationMessage(m_types.at(i), m_frames.at(i));
    }
    if (m_isRtcm3 && !m_stationLocated && m_analysisEndTimer.elapsed() > kContentMs90 && m_msgsInChunk > 0) {
        for (int i = 0; i < m_msgsInChunk && i < m_types.size(); ++i) {
            if (m_types.at(i) == 1005 || m_types.at(i) == 1006) {
                locateStation();
                break;
            }
        }
    }
    if (m_isRtcm3 && m_contentUpdateDue90 && m_analysisEndTimer.elapsed() > kContentMs90)
        contentUpdate90(quiet);
    if (!quiet && m_isRtcm3 && m_contentUpdateDue900 && m_analysisEndTimer.elapsed() > kContentMs900)
        contentUpdate900();
    if (m_isRtcm3 && hasObservationMsgs()) {
        m_obsTimer.start();
        m_obsCautionLogged = false;
    }
    sendDecoded(chunk);
    m_sendMs = m_chunkTimer.elapsed();
    if (m_showMsgTypes && m_msgsInChunk > 0) {
        if (m_isRtcm3)
            logRtcm3Summary();
        if (m_isRtcm2)
            logRtcm2Summary();
    }
    if (m_isRtcm3 && m_msgsInChunk > 0 && getMountPtName().contains(QLatin1String("RTCM3EPH")) && hasEphemerisMsgs())
        publishOrbits();
    if (m_isRtcm3 && m_navFilterOn)
        runNavFilter();
    else
        releaseNavFilter();
    if (m_isRtcm3 && m_showInRtcmViewer)
        forwardToRtcmViewer();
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

// Collects the receiver's GGA sentence across chunks; a partial sentence is
// dropped after 200 bytes. The first complete sentence opens the window.
void ProcessStream::echoGga(const QByteArray &chunk)
{
    const int i = chunk.indexOf("$GPGGA");
    int e = -1;
    if (m_ggaState == 1 && m_bytesIn - m_ggaMark > 200) {
        m_ggaState = 0;
        m_ggaText.clear();
    }
    if (m_ggaState == 0 && i >= 0) {
        m_ggaState = 1;
        m_ggaMark = m_bytesIn + quint64(i);
    }
    if (m_ggaState == 1) {
        const int k = chunk.indexOf('*', i >= 0 ? i + 6 : 0);
        if (k >= 0) {
            e = chunk.indexOf("\r\n", k + 2);
            if (e >= 0)
                m_ggaState = 2;
        }
    }
    if (i >= 0)
        m_ggaText = e >= 0 ? chunk.mid(i, e + 2 - i) : chunk.mid(i);
    else if (e < 0 && m_ggaState == 1)
        m_ggaText += chunk;
    else if (e >= 0 && m_ggaState == 2)
        m_ggaText += chunk.left(e + 2);
    if (m_ggaState != 2)
        return;
    if (!m_ggaWindow) {
        m_ggaWindow.reset(m_server ? m_server->createGgaDisplay() : nullptr);
        if (m_ggaWindow)
            m_ggaWindow->start(getMountPtName());
    } else {
        m_ggaWindow->showGga(QString::fromLatin1(m_ggaText));
    }
    m_ggaState = 0;
    m_ggaText.clear();
}

void ProcessStream::closeGgaDisplay()
{
    m_ggaWindow.reset();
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
    if (m_isRtcm3 && !m_frames.isEmpty()) {
        m_chunkForwarded = true;
        if (!m_sendToClients)
            return;
        QByteArray joined;
        for (int i = 0; i < m_frames.size(); ++i)
            if (!isFilteredAt(i))
                joined += m_frames.at(i);
        if (joined.isEmpty())
            return;
        m_bytesUsed += quint64(joined.size());
        const int n = fanOut(joined);
        if (n < 0) {
            m_currentClients = 0;
            log(QStringLiteral("Error: Problems in sending data to clients in stream [%1, %2](per msg)")
                    .arg(esc(mountPtSlotLabel()), esc(m_mountPt ? m_mountPt->name() : QString())),
                4);
        } else {
            m_currentClients = n;
            m_bytesOut += quint64(n) * quint64(joined.size());
        }
        if (m_server)
            m_server->sendDsrcMessages(this);
    } else if (m_isRtcm2) {
        m_chunkForwarded = true;
        if (!m_sendToClients || chunk.isEmpty())
            return;
        const int n = fanOut(chunk);
        if (n < 0) {
            m_currentClients = 0;
            log(QStringLiteral("Error: Problems in sending RTCM2 data to clients in stream %1").arg(esc(getMountPtName())), 2);
        } else {
            m_currentClients = n;
            m_bytesOut += quint64(n) * quint64(chunk.size());
            m_bytesUsed += quint64(chunk.size());
        }
        if (m_server)
            m_server->sendDsrcMessages(this);
    }
}

void ProcessStream::locateStation()
{
    const sta_t *sta = m_rtcm3.state().sta();
    if (!sta || !m_mountPt)
        return;
    m_station = *sta;
    const bool transEcef = isTranslating() && m_rtcm3.state().ecef_active;
    const sta_t &source = transEcef ? m_rtcm3.state().tsta : *sta;
    double llh[3] = {0, 0, 0};
    // An ECEF position of zeros is the centre of the Earth, not a pole.
    if (source.pos[0] != 0.0 || source.pos[1] != 0.0 || source.pos[2] != 0.0) {
        ecef2pos(source.pos, llh);
        llh[0] *= R2D;
        llh[1] *= R2D;
    }
    m_mountPt->setPosition(true, llh[0], llh[1], llh[2], 0);
    m_mountPt->setPositionSource(100, true);
    m_mountPt->setStrLatLonFromPosition(true);
    QString note;
    double height = sta->hgt;
    if (isTranslating() && (m_rtcm3.state().ecef_active || m_rtcm3.state().station_active))
        note = QStringLiteral("<font color=orange>[Translations applied to this as well]</font>");
    if (transEcef)
        height = m_rtcm3.state().tsta.hgt;
    const QString h = QStringLiteral("%1").arg(height, 0, 'f', 4, QLatin1Char('0'));
    const QString name = esc(getMountPtName());
    log(QStringLiteral("Station location for <b>%1</b> has been loaded from ECEF msg: %2<br>&nbsp;&nbsp;&nbsp;In   ECEF&nbsp; "
                       "X:<b>%3</b>, Y:<b>%4</b>, Z:<b>%5</b> &nbsp;&nbsp;Antenna Offset Height: %6m<br>&nbsp;&nbsp;&nbsp;"
                       "In DD.ddd&nbsp; %7, &nbsp;&nbsp;Antenna Offset Height: %8m<br>&nbsp;&nbsp;&nbsp;In DMS.ss&nbsp; "
                       "%9, &nbsp;&nbsp;Antenna Offset Height: %10m")
            .arg(name, note)
            .arg(source.pos[0], 0, 'f', 4)
            .arg(source.pos[1], 0, 'f', 4)
            .arg(source.pos[2], 0, 'f', 4)
            .arg(h, m_mountPt->positionText(true, 1), h, m_mountPt->positionText(true, 2), h),
        6);

    const double lat = m_mountPt->latitude(true);
    QString caution;
    QString place;
    if (lat > 89.999) {
        caution = QStringLiteral("<font color=red><b>CAUTION:</b></font> The <b>North Pole</b> is not a valid location.");
        place = QStringLiteral("the North pole");
    } else if (lat < -89.999) {
        caution = QStringLiteral("<font color=red><b>CAUTION:</b></font> The <b>South Pole</b> is not a valid location.");
        place = QStringLiteral("the South pole");
    } else if (MountPt::isZeroPosition(m_mountPt->llh(true))) {
        caution = QStringLiteral("<font color=red><b>CAUTION:</b></font> <b>This is not a valid location<b>.");
        place = QStringLiteral("the center of the Earth");
    }
    if (!caution.isEmpty()) {
        // Only a pushing caster of this product gets the note, on its own connection.
        if (m_kind == MountPtType::PushIn && m_pushIn && m_pushIn->hasConnection() && !m_pushIn->isMarkedForDisconnect()
            && m_server && m_server->isPeerCasterAgent(m_pushIn->agent())) {
            caution += QStringLiteral("&nbsp;&nbsp; Sending a <b>VESK help note</b> back to source.");
            m_pushIn->sendNote(QStringLiteral("<font color=red><b>CAUTION:</b></font>  Issues with: <b>%1</b> <br>&nbsp;&nbsp;"
                                              "You are sending in a bad <b>ECEF position</b> in Message Type 1005/1006<br>"
                                              "&nbsp;&nbsp;And unless you happen to be at %2, this value is wrong.<br>"
                                              "&nbsp;&nbsp;In RTK the rover devices <b>MUST</b> know the accurate location of "
                                              "your Base Station.<br>&nbsp;&nbsp;Others will not be able to use this data "
                                              "stream until you correctly set this value.")
                                   .arg(name, place));
        }
        log(caution, 4, 3);
    }

    StreamTable *table = m_server ? m_server->streamTable() : nullptr;
    MountPt *entry = nullptr;
    if (table) {
        entry = table->findMountPt(getMountPtName(), false);
        if (!entry)
            entry = table->findMountPt(getMountPtName(), true);
        if (entry && entry != m_mountPt) {
            const QString kept = entry->strLine(true, false);
            entry->copyFrom(m_mountPt);
            table->setTableChanged(true);
            if (entry->isFormatDetailsPending(true))
                entry->setStrLine(kept, true);
        }
        table->invalidateTables();
    }
    MountPt *target = entry ? entry : m_mountPt;
    if (target->isPushIn() && !MountPt::isZeroPosition(target->llh(true))) {
        target->setStrLatLon(target->latitude(true), target->longitude(true), true);
        if (m_server)
            m_server->updatePushInReservationStrLine(getMountPtName(), target->strLine(true, false));
    }
    if (m_mountPt->isFormatDetailsPending(true))
        scheduleMsgSetRecompute(true);
    m_stationLocated = true;
    clearToolTip();
}

void ProcessStream::contentUpdate90(bool quiet)
{
    m_contentUpdateDue90 = false;
    const QString content = rtcm3ContentText(true, true);
    const qint64 bytes = qint64(m_bytesIn - m_bytesInAtAnalysisEnd);
    const qint64 seconds = m_analysisEndTimer.elapsed() / 1000;
    const qint64 rate = seconds > 0 ? qint64(roundToStep(double((bytes * 8 + 20) / seconds), 20)) : 0;
    const QString upTime = durationText(m_sessionTimer.elapsed() / 1000 * 1000, false, false);
    MountPt *mp = m_mountPt;
    if (mp && !mp->isAutoFill()) {
        mp->setStrBitrate(QString::number(rate), true);
        mp->setStrFormatDetails(content, true);
        // The entries this caster writes leave carrier and systems empty
        // until the stream has shown them, so they are filled here, not
        // only corrected.
        if (carrierCount() > 0)
            mp->setStrCarrier(QString::number(carrierCount()), true);
        const QString systems = navSystemText();
        if (!systems.isEmpty())
            mp->setStrNavSystem(systems, true);
        mp->setStrFormat(MountPt::rtcm3VersionText(mp->strFormat(true), rtcm3TypeList(true)), true);
        log(QStringLiteral("Message Stream Format: <b>%1</b><br>&nbsp;&nbsp;&nbsp;Initial Message Stream Content Updated/Added: "
                           "<b>%2</b><br>&nbsp;&nbsp;&nbsp;Initial Stream Rate: <b>%L3</b> bps (measured), up time: %4")
                .arg(esc(mp->strFormat(true)), content)
                .arg(rate)
                .arg(upTime),
            6);
    } else if (mp) {
        const QString details = mp->strFormatDetails(true);
        if (details.contains(QLatin1String("PENDING")) || details.isEmpty()) {
            if (m_bytesIn < 250000) {
                mp->setStrFormatDetails(content, true);
                log(QStringLiteral("Initial Message Stream Content Updated/Added: <b>%1</b><br>&nbsp;&nbsp;&nbsp;Initial "
                                   "Stream Rate: <b>%L2</b> bps (measured), up time: %3")
                        .arg(content)
                        .arg(rate)
                        .arg(upTime),
                    6);
            }
            mp->setStrFormat(MountPt::rtcm3VersionText(mp->strFormat(true), rtcm3TypeList(true)), true);
        } else if (m_bytesIn < 250000 && !mp->strCarrier(true).isEmpty() && carrierCount() > 0) {
            mp->setStrCarrier(QString::number(carrierCount()), true);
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
    const QString content = rtcm3ContentText(true, true);
    const double seconds = double(m_analysisEndTimer.elapsed() / 1000);
    const qint64 rate = seconds != 0.0
        ? qint64(roundToStep((double(qint64(m_bytesIn - m_bytesInAtAnalysisEnd)) * 8 + 40) / seconds, 20))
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

// ---------------------------------------------------------------------------
// Format and content texts

QString ProcessStream::formatName() const
{
    if (m_isRtcm2)
        return QStringLiteral("RTCM 2");
    if (m_isRtcm3)
        return QStringLiteral("RTCM 3");
    if (m_isUblox)
        return QStringLiteral("uBlox");
    return QString();
}

static bool isRtcmFormatText(const QString &text, QChar version)
{
    if (!text.startsWith(QLatin1String("RTCM"), Qt::CaseInsensitive))
        return false;
    QString rest = text.mid(4);
    rest.remove(QLatin1Char('_'));
    rest.remove(QLatin1Char('-'));
    rest.remove(QLatin1Char(' '));
    return rest.trimmed().startsWith(version);
}

bool ProcessStream::isRtcm2FormatText(const QString &text)
{
    return isRtcmFormatText(text, QLatin1Char('2'));
}

bool ProcessStream::isRtcm3FormatText(const QString &text)
{
    return isRtcmFormatText(text, QLatin1Char('3'));
}

bool ProcessStream::isUbloxFormatText(const QString &text)
{
    const QString t = text.toUpper();
    return t.contains(QLatin1String("UBLOX")) || t.contains(QLatin1String("UBLX")) || t.contains(QLatin1String("UBX"));
}

bool ProcessStream::entryFormatMatches(const QString &f) const
{
    if (m_isRtcm2)
        return !(isRtcm3FormatText(f) || isUbloxFormatText(f));
    if (m_isRtcm3)
        return !(isRtcm2FormatText(f) || isUbloxFormatText(f));
    if (m_isUblox)
        return !(isRtcm2FormatText(f) || isRtcm3FormatText(f));
    return true;
}

QString ProcessStream::rtcm3ContentText(bool extraRanges, bool onlyPassing) const
{
    if (m_rtcm3.getMsgTypes().isEmpty() || isStale())
        return QString();
    const qint64 seconds = m_analysisEndTimer.isValid() ? m_analysisEndTimer.elapsed() / 1000 : 0;
    QString text;
    qint64 h = 0, l = 0;
    auto add = [&](int from, int to) {
        for (int t = from; t <= to; ++t) {
            const qint64 count = m_rtcm3.getMsgCount(t);
            if (count <= 0 || (onlyPassing && !isPassedOrKept(t)))
                continue;
            if (seconds >= 59) {
                qint64 i = qint64(std::floor(double(seconds) / double(count) + 0.5));
                if (i < 1)
                    i = 1;
                if (i == 9 || i == 11)
                    i = 10;
                text += QStringLiteral("%1(%2), ").arg(t).arg(i);
                if (t == 1005)
                    h = i;
                if (t == 1006)
                    l = i;
            } else {
                text += QStringLiteral("%1, ").arg(t);
            }
        }
    };
    if (extraRanges)
        add(1, 99);
    add(1001, 1299);
    if (extraRanges)
        add(4000, 4094);
    if (h > 0 && l > 0) {
        if (double(l / h) > 2.1)
            text = removeFirstItemStartingWith(text, QStringLiteral("1006"));
        else if (double(h / l) > 2.1)
            text = removeFirstItemStartingWith(text, QStringLiteral("1005"));
    }
    text.chop(2);
    return text;
}

QString ProcessStream::rtcm2ContentText() const
{
    bool any = false;
    for (int t = 1; t <= 63 && !any; ++t)
        any = m_rtcm2.getMsgCount(t) > 0;
    if (!any || isStale())
        return QString();
    const qint64 seconds = m_analysisEndTimer.isValid() ? m_analysisEndTimer.elapsed() / 1000 : 0;
    QString text;
    for (int t = 1; t <= 63; ++t) {
        const qint64 count = m_rtcm2.getMsgCount(t);
        if (count <= 0)
            continue;
        if (seconds >= 59)
            text += QStringLiteral("%1(%2), ").arg(t).arg(std::max<qint64>(1, qint64(std::floor(double(seconds) / double(count) + 0.5))));
        else
            text += QStringLiteral("%1, ").arg(t);
    }
    text.chop(2);
    return text;
}

QList<int> ProcessStream::rtcm3TypeList(bool onlyPassing) const
{
    QList<int> list;
    for (int t = 1001; t <= 1299; ++t)
        if (m_rtcm3.getMsgCount(t) > 0 && (!onlyPassing || isPassedOrKept(t)))
            list << t;
    return list;
}

int ProcessStream::carrierCount() const
{
    const rtcm_t *rtcm = m_rtcm3.state().rtcm();
    if (!m_parsing || !m_isRtcm3 || !rtcm)
        return 0;
    int best = 0;
    for (int i = 0; i < rtcm->obs.n; ++i) {
        int n = 0;
        for (int f = 0; f < 3 && f < NFREQ; ++f)
            if (rtcm->obs.data[i].L[f] != 0.0)
                ++n;
        if (n == 3)
            return 3;
        best = std::max(best, n);
    }
    return best;
}

bool ProcessStream::hasObservationMsgs() const
{
    for (int i = 0; i < m_msgsInChunk && i < m_types.size(); ++i) {
        const int t = m_types.at(i);
        if (inRange(t, 1001, 1004) || inRange(t, 1009, 1012) || t == 1030 || t == 1031 || inRange(t, 1057, 1068)
            || inRange(t, 1071, 1077) || inRange(t, 1081, 1087) || inRange(t, 1091, 1097) || inRange(t, 1101, 1107)
            || inRange(t, 1111, 1117) || inRange(t, 1121, 1127))
            return true;
    }
    return false;
}

bool ProcessStream::hasEphemerisMsgs() const
{
    for (int i = 0; i < m_msgsInChunk && i < m_types.size(); ++i) {
        const int t = m_types.at(i);
        if (t == 63 || t == 1019 || t == 1020 || inRange(t, 1044, 1046))
            return true;
    }
    return false;
}

bool ProcessStream::carriesObservations() const
{
    return anyCounted(m_rtcm3, {{1001, 1004}, {1009, 1012}, {1071, 1306}});
}

bool ProcessStream::carriesObsOrSsr() const
{
    return anyCounted(m_rtcm3, {{1001, 1004}, {1071, 1077}, {1009, 1012}, {1081, 1087}, {1091, 1097},
                                {1111, 1117}, {1101, 1107}, {1121, 1127}, {1057, 1068}});
}

bool ProcessStream::carriesMsm() const
{
    return anyCounted(m_rtcm3, {{1071, 1307}});
}

namespace {

using Ranges = std::initializer_list<std::pair<int, int>>;

} // namespace

// The first type of the ranges, in order, that the stream carries decides.
static int firstCarried(const Rtcm3Decoder &d, Ranges ranges)
{
    for (const auto &r : ranges)
        for (int t = r.first; t <= r.second; ++t)
            if (d.getMsgCount(t) > 0)
                return t;
    return 0;
}

bool ProcessStream::carriesLegacyObs() const
{
    return anyCounted(m_rtcm3, {{1001, 1004}, {1009, 1012}});
}

bool ProcessStream::carriesGlonass() const
{
    return anyCounted(m_rtcm3, {{1009, 1012}, {1020, 1020}, {1031, 1031}, {1035, 1035}, {1037, 1039}, {1063, 1068},
                                {1081, 1087}});
}

bool ProcessStream::carriesGps() const
{
    return anyCounted(m_rtcm3, {{1001, 1004}, {1015, 1017}, {1019, 1019}, {1030, 1030}, {1034, 1034}, {1057, 1062},
                                {1071, 1077}});
}

bool ProcessStream::carriesDualFreqObs() const
{
    return anyCounted(m_rtcm3, {{1004, 1004}, {1012, 1012}, {1003, 1003}, {1011, 1011}})
        || (anyCounted(m_rtcm3, {{1071, 1307}}) && m_rtcm3.hasL2Phase());
}

bool ProcessStream::carriesGpsFiltered() const
{
    const int t = firstCarried(m_rtcm3, {{1004, 1004}, {1003, 1003}, {1002, 1002}, {1001, 1001}, {1015, 1017},
                                         {1030, 1030}, {1034, 1034}, {1057, 1062}, {1071, 1077}});
    return t && isPassedByFilter(t);
}

bool ProcessStream::carriesGlonassFiltered() const
{
    const int t = firstCarried(m_rtcm3, {{1012, 1012}, {1011, 1011}, {1010, 1010}, {1009, 1009}, {1031, 1031},
                                         {1035, 1035}, {1037, 1039}, {1063, 1068}, {1081, 1087}});
    return t && isPassedByFilter(t);
}

bool ProcessStream::carriesGalileoFiltered() const
{
    const int t = firstCarried(m_rtcm3, {{1091, 1097}});
    return t && isPassedByFilter(t);
}

bool ProcessStream::carriesBeiDouFiltered() const
{
    const int t = firstCarried(m_rtcm3, {{63, 63}, {1121, 1127}});
    return t && isPassedByFilter(t);
}

bool ProcessStream::carriesDualFreqFiltered() const
{
    int t = firstCarried(m_rtcm3, {{1004, 1004}, {1012, 1012}, {1003, 1003}, {1011, 1011}});
    if (!t && m_rtcm3.hasL2Phase())
        t = firstCarried(m_rtcm3, {{1071, 1306}});
    return t && isPassedByFilter(t);
}

bool ProcessStream::carriesObsFiltered() const
{
    const int t = firstCarried(m_rtcm3, {{1004, 1004}, {1012, 1012}, {1075, 1075}, {1003, 1003}, {1002, 1002},
                                         {1001, 1001}, {1011, 1011}, {1010, 1010}, {1009, 1009}});
    if (t)
        return isPassedByFilter(t);
    return anyCounted(m_rtcm3, {{1071, 1306}});
}

bool ProcessStream::carriesOrbitsFiltered() const
{
    const int t = firstCarried(m_rtcm3, {{1019, 1020}, {1042, 1046}, {1057, 1057}, {1060, 1060}, {1063, 1063},
                                         {1066, 1066}});
    return t && isPassedByFilter(t);
}

bool ProcessStream::carriesSsrFiltered() const
{
    const int t = firstCarried(m_rtcm3, {{1057, 1068}});
    return t && isPassedByFilter(t);
}

static const std::pair<int, int> kConstellationObs[6][2] = {
    {{1001, 1004}, {1071, 1077}}, {{1009, 1012}, {1081, 1087}}, {{1091, 1097}, {0, -1}},
    {{1111, 1117}, {0, -1}},      {{1101, 1107}, {0, -1}},      {{1121, 1127}, {0, -1}},
};

static bool hasObs(const Rtcm3Decoder &d, int system)
{
    const auto &r = kConstellationObs[system];
    return anyCounted(d, {r[0], r[1]});
}

static bool filtersObs(bool active, const QList<int> &list, int system)
{
    if (!active || list.isEmpty())
        return false;
    for (int t : list)
        for (const auto &r : kConstellationObs[system])
            if (t >= r.first && t <= r.second)
                return true;
    return false;
}

QString ProcessStream::navSystemText() const
{
    // Index into kConstellationObs, in the order the STR entries name them.
    static const struct
    {
        const char *name;
        int system;
    } kSystems[] = {{"GPS", 0}, {"GLO", 1}, {"GAL", 2}, {"BDS", 5}, {"QZS", 3}, {"SBAS", 4}};
    const QList<int> passing = rtcm3TypeList(true);
    QStringList names;
    for (const auto &sys : kSystems) {
        const auto &ranges = kConstellationObs[sys.system];
        const bool present = std::any_of(passing.begin(), passing.end(), [&](int t) {
            return std::any_of(std::begin(ranges), std::end(ranges),
                               [t](const std::pair<int, int> &r) { return t >= r.first && t <= r.second; });
        });
        if (present)
            names << QLatin1String(sys.name);
    }
    return names.join(QLatin1Char('+'));
}

bool ProcessStream::hasGpsObs() const { return hasObs(m_rtcm3, 0); }
bool ProcessStream::hasGlonassObs() const { return hasObs(m_rtcm3, 1); }
bool ProcessStream::hasGalileoObs() const { return hasObs(m_rtcm3, 2); }
bool ProcessStream::hasQzssObs() const { return hasObs(m_rtcm3, 3); }
bool ProcessStream::hasSbasObs() const { return hasObs(m_rtcm3, 4); }
bool ProcessStream::hasBeiDouObs() const { return hasObs(m_rtcm3, 5); }
bool ProcessStream::filtersGpsObs() const { return filtersObs(m_zideFilterActive, m_zideFilterList, 0); }
bool ProcessStream::filtersGlonassObs() const { return filtersObs(m_zideFilterActive, m_zideFilterList, 1); }
bool ProcessStream::filtersGalileoObs() const { return filtersObs(m_zideFilterActive, m_zideFilterList, 2); }
bool ProcessStream::filtersQzssObs() const { return filtersObs(m_zideFilterActive, m_zideFilterList, 3); }
bool ProcessStream::filtersSbasObs() const { return filtersObs(m_zideFilterActive, m_zideFilterList, 4); }
bool ProcessStream::filtersBeiDouObs() const { return filtersObs(m_zideFilterActive, m_zideFilterList, 5); }

void ProcessStream::getStationLLH(double *latitude, double *longitude, double *height) const
{
    const RtcmState &st = m_rtcm3.state();
    double llh[3] = {0, 0, 0};
    if (st.ecef_active && isTranslating()) {
        ecef2pos(st.tsta.pos, llh);
        llh[0] *= R2D;
        llh[1] *= R2D;
    } else if (m_mountPt) {
        llh[0] = m_mountPt->latitude(true);
        llh[1] = m_mountPt->longitude(true);
        llh[2] = m_mountPt->height(true);
    }
    if (latitude)
        *latitude = llh[0];
    if (longitude)
        *longitude = llh[1];
    if (height)
        *height = llh[2];
}

QString ProcessStream::getLocationText(int style) const
{
    if (!m_mountPt)
        return QString();
    const RtcmState &st = m_rtcm3.state();
    if (st.ecef_active && isTranslating()) {
        MountPt translated;
        copyTransPositionToMountPt(&translated, true);
        return QStringLiteral("[Trans] %1, AntHt: <b>%2</b>m ")
            .arg(translated.positionText(true, style))
            .arg(st.tsta.hgt, 0, 'f', 4);
    }
    return m_mountPt->positionText(true, style);
}

bool ProcessStream::copyTransPositionToMountPt(MountPt *mountPt, bool first) const
{
    const RtcmState &st = m_rtcm3.state();
    if (!mountPt || !st.ecef_active)
        return false;
    double llh[3];
    ecef2pos(st.tsta.pos, llh);
    mountPt->setLatitude(llh[0] * 57.29577951308232, first);
    mountPt->setLongitude(llh[1] * 57.29577951308232, first);
    mountPt->setHeight(llh[2], first);
    return true;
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

QStringList ProcessStream::getTransSettingsShown(bool skipInactive, bool highlight) const
{
    QStringList shown;
    for (QString s : m_zideTransList) {
        if (skipInactive && s.contains(QLatin1String("Active:N")))
            continue;
        s = s.toHtmlEscaped();
        if (highlight) {
            s.replace(QLatin1String("Active:Y"), QLatin1String("<font color=green><b>Active:Yes</b></font>"));
            s.replace(QLatin1String("Active:N"), QLatin1String("<font color=red><b>Active:No </b></font>"));
        }
        shown << s;
    }
    shown.sort(Qt::CaseSensitive);
    return shown;
}

bool ProcessStream::isPassedOrKept(int type) const
{
    if (!m_zideFilterActive || !m_zideFilterList.contains(type))
        return true;
    return m_msgSetKeep.contains(type);
}

// ---------------------------------------------------------------------------
// Health

QString ProcessStream::getStatusText() const
{
    const int type = m_mountPt ? m_mountPt->type() : m_kind;
    if (type == MountPtType::Near) {
        const QString text = m_server ? m_server->nearStreamStatusText(getMountPtName()) : QString();
        return text.isEmpty() ? QStringLiteral("Offline") : text;
    }
    if (type == MountPtType::PushIn) {
        if (m_declaredStale || (m_bytesIn > 0 && !m_active))
            return QStringLiteral("Dead");
        if (m_chunkTimer.isValid() && m_chunkTimer.elapsed() >= 90000) {
            m_declaredStale = true;
            return QStringLiteral("Dead");
        }
    }
    if (m_active) {
        const bool stale = isStale();
        QString label = stale ? QStringLiteral("Dwn") : QStringLiteral("Up");
        const QString duration = durationText(stale ? m_chunkTimer.elapsed() : m_sessionTimer.elapsed(), false, false);
        if (duration.contains(QLatin1String("None")))
            label.clear();
        if (m_dataOutages > 0) {
            if (type == MountPtType::PushIn)
                label += QStringLiteral("(%L1/%L2)")
                             .arg(m_dataOutages)
                             .arg(m_server ? m_server->pushInReservationUseCount(getMountPtName()) : 0);
            else
                label += QStringLiteral("(%L1)").arg(m_dataOutages);
        }
        return QStringLiteral("%1 %2").arg(duration, label);
    }
    if (!m_chunkTimer.isValid() || m_chunkTimer.elapsed() == 0)
        return QStringLiteral("No Data");
    const QString d = durationText(m_chunkTimer.elapsed(), false, false);
    if (m_extraGapMs > 0 && m_relay && m_relay->connectionState() != 0)
        return QStringLiteral("Awaiting Data \n%1 Pause").arg(d);
    return QStringLiteral("No Data \n%1 Dwn").arg(d);
}

QString ProcessStream::getUpTimePercentText(bool compact) const
{
    qint64 up = m_upTimeMs;
    if (m_sessionTimer.isValid() && m_chunkTimer.isValid())
        up += m_sessionTimer.elapsed() - m_chunkTimer.elapsed();
    const qint64 bound = m_boundAt.msecsTo(Clock::instance()->nowUtc());
    const double percent = bound > 0 ? std::max(0.0, double(up) * 100.0 / double(bound)) : 0.0;
    const QString colour = percentColour(float(percent));
    const QString value = QStringLiteral("%1").arg(percent, 2, 'f', 1, QLatin1Char('0'));
    const QString duration = htmlNoBreak(durationText(up, false, true), false);
    if (compact)
        return QStringLiteral("%1&nbsp;(%2)&nbsp;<font color=%3><b>%4%</b></font>")
            .arg(duration)
            .arg(m_dataOutages)
            .arg(colour, value);
    return QStringLiteral("<span style=white-space: nowrap>%1&nbsp;(%2&nbsp;&nbsp;<font color=%3><b>%4%</b></font>"
                          "&nbsp;overall)</span>")
        .arg(getStatusText(), duration, colour, value);
}

bool ProcessStream::isStale() const
{
    const qint64 allowance = m_extraGapMs + kOutageMs;
    const qint64 quiet = m_chunkTimer.elapsed();
    if (!m_active)
        return true;
    if (m_isRtcm3 && m_msgsDecoded != 0 && carriesObsOrSsr())
        return quiet > allowance;
    if (anyCounted(m_rtcm3, {{1019, 1020}, {1042, 1046}, {1057, 1057}, {1060, 1060}, {1063, 1063}, {1066, 1066}}))
        return quiet > allowance;
    if (quiet < kOutageMs || quiet < allowance)
        return false;
    if (m_bytesIn <= 5000)
        return true;
    if (!m_obsCautionLogged) {
        m_obsCautionLogged = true;
        m_cautionMs = Clock::instance()->monotonicMs();
        log(QStringLiteral("<font color=orange><b>CAUTION:</b></font> Stream <b>%1</b> has not sent any data to the Caster "
                           "for over %2.")
                .arg(esc(getMountPtName()), durationText(quiet, true, true)),
            4);
    }
    if (m_kind == MountPtType::PushIn && !m_staleCautionLogged && m_pushIn && m_server
        && m_server->isPeerCasterAgent(m_pushIn->agent())) {
        m_staleCautionLogged = true;
        m_pushIn->sendPeerError(
            QStringLiteral("<font color=orange><b>CAUTION:</b></font> The mountPt: <b>%1</b> has not sent any data to "
                           "the Caster for over %2.<br>&nbsp;&nbsp;&nbsp; Please correct this. <br>&nbsp;&nbsp;&nbsp; "
                           "After %3, you will be disconnected due to data starvation.")
                .arg(m_server->baseReportLink(getMountPtName()), durationText(quiet, false, true),
                     durationText(90000, false, true)));
    }
    return true;
}

bool ProcessStream::isObsStale()
{
    const qint64 allowance = m_extraGapMs + 5500;
    const qint64 quiet = m_obsTimer.elapsed();
    if (!m_active)
        return true;
    if (!m_isRtcm3)
        return false;
    const qint64 now = Clock::instance()->monotonicMs();
    if (quiet > allowance && m_server) {
        StreamSharedState *shared = m_server->sharedState();
        if (shared->slowNoteMs < 0)
            shared->slowNoteMs = now;
        if (now - shared->slowNoteMs > 60000) {
            log(QStringLiteral("NOTE Slow Stream: <b>%1</b>, In: %L2 bytes, Elapsed Time: %3, Stale Time: %4")
                    .arg(esc(getMountPtName()))
                    .arg(m_bytesIn)
                    .arg(quiet)
                    .arg(allowance),
                4);
            shared->slowNoteMs = now;
        }
    }
    if (quiet < allowance)
        return false;
    if (m_bytesIn <= 5000)
        return true;
    if (!m_obsCautionLogged) {
        m_obsCautionLogged = true;
        m_cautionMs = now;
        log(QStringLiteral("<font color=orange><b>CAUTION:</b></font> Stream %1 has not sent any <b>OBS</b> data to the "
                           "Caster for over %2. (%L3 restarts, last data %4 ago)")
                .arg(esc(getMountPtName()), durationText(quiet, true, true))
                .arg(m_dataOutages)
                .arg(durationText(m_chunkTimer.elapsed(), true, true)),
            4);
        return true;
    }
    if (m_cautionMs >= 0 && now - m_cautionMs > 60000) {
        m_cautionMs = now;
        log(QStringLiteral("<font color=red><b>WARNING:</b></font> Repeat Warning! Stream %1 has not sent any <b>OBS</b> "
                           "data to the Caster for over %2 (last data of any sort %3 ago)")
                .arg(esc(getMountPtName()), durationText(quiet, true, true), durationText(m_chunkTimer.elapsed(), true, true)),
            4);
    }
    return true;
}

bool ProcessStream::isVeryStale()
{
    const int type = m_mountPt ? m_mountPt->type() : m_kind;
    if (type != MountPtType::PushIn)
        return false;
    if (m_declaredStale || (m_bytesIn > 0 && !m_active))
        return true;
    if (!m_chunkTimer.isValid() || m_chunkTimer.elapsed() < 90000)
        return false;
    m_declaredStale = true;
    return true;
}

void ProcessStream::addPeriodicRecord()
{
    if (m_bytesIn == 0)
        return;
    if (isStale())
        m_connections->AddRecord(false, 1, QStringLiteral("Periodic, Stale"));
    else
        m_connections->AddRecord(true, 1, QStringLiteral("Periodic"));
}

void ProcessStream::checkBandwidth()
{
    const qint64 s = m_sessionTimer.elapsed();
    qint64 dt = 60000;
    if (!m_rateStamped) {
        m_rateStamped = true;
        m_rateStampMs = s;
    } else {
        dt = s - m_rateStampMs;
    }
    if (m_rateBytesMark != 0 && dt > 60000)
        m_measuredBps = quint64(double(m_bytesIn - m_rateBytesMark) * 8.0 / (double(dt) / 1000.0));
    m_rateBytesMark = m_bytesIn;
    m_rateStampMs = s;

    if (!m_server || !m_server->isBaseBandwidthLimitOn())
        return;
    const quint64 limit = m_server->baseBandwidthLimitBps();
    if (m_measuredBps <= limit)
        return;
    const int type = m_mountPt ? m_mountPt->type() : m_kind;
    const QString name = getMountPtName();
    if (type == MountPtType::Relay) {
        log(QStringLiteral("<font color=red><b>FYI Bandwidth Caution</b></font> The Remote-Relay Station <b>%1</b> is sendng "
                           "more data (%L2&nbsp;bps) then the limit you have set for Push-In bases.")
                .arg(esc(name))
                .arg(m_measuredBps),
            2);
        return;
    }
    if (type != MountPtType::PushIn || !m_pushIn || !m_pushIn->hasConnection())
        return;
    m_pushIn->setDisconnect(QStringLiteral("Excessive Bandwidth use (%1)").arg(m_measuredBps));
    m_pushIn->setBadConnection(true);
    m_pushIn->setSourceRefused(true);
    log(QStringLiteral("<font color=red><b>Bandwidth</b></font> Push_In Base Station <b>%1</b> removed for excessive "
                       "bandwidth use (%L2&nbsp;bps used, %L3 allowed).")
            .arg(esc(name))
            .arg(m_measuredBps)
            .arg(limit),
        2);
    if (!m_pushIn->hasReservation())
        return;
    QString code, owner, email, company;
    parseAccountLabel(m_server->pushInReservationOwner(name).trimmed(), &code, &owner, &email, &company);
    if (!isValidEmail(email))
        return;
    const QString ip = m_pushIn->peerAddress();
    const bool listedBefore = m_server->banIp(ip, name, QStringLiteral("Push-In"), QStringLiteral("High Bandwidth"), 1800);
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
            .arg(esc(owner.isEmpty() ? QStringLiteral("Base Station Owner") : owner), esc(email), esc(name),
                 esc(m_server->publicAddressText(m_pushIn->listenerIndex())))
            .arg(m_measuredBps)
            .arg(limit)
            .arg(esc(ip), secondsText(1800),
                 listedBefore ? QStringLiteral("<br>This IP has been blocked before.") : QString(),
                 esc(m_server->operatorName()), esc(m_server->operatorEmail()), esc(m_server->operatorPhone()));
    if (m_server->sendMail(email, owner.isEmpty() ? QStringLiteral("Base Station Owner") : owner,
                           QStringLiteral("Excessive Bandwidth from your Base: %1").arg(name), body))
        log(QStringLiteral("A bandwidth warning email has been sent to <b>%1</b> at &lt;%2&gt; about <b>%3</b>")
                .arg(esc(owner), esc(email), esc(name)),
            2);
}

QString ProcessStream::getLastAddText() const
{
    const qint64 ms = getMsSinceLastAdd();
    return QStringLiteral("%1 ago %2")
        .arg(durationText(ms, true, false),
             ms > 15500 ? QStringLiteral("<br><font color=orange><b>Stale?</b><font>") : QString());
}

QString ProcessStream::getFormatName() const
{
    if (!m_parsing)
        return QStringLiteral("none");
    if (m_isRtcm3)
        return QStringLiteral("RTCM 3.x");
    if (m_isRtcm2)
        return QStringLiteral("RTCM 2.x");
    if (m_isUblox)
        return QStringLiteral("uBlox");
    return m_msgsDecoded != 0 ? QStringLiteral("unknown") : QStringLiteral("No Msgs Decoded");
}

QString ProcessStream::getParseTimeText() const
{
    return QString::fromLatin1(m_analysisRunning ? "%1 (A)" : "%1 (P)").arg(durationText(m_analysisEndTimer.elapsed(), false, false));
}

qint64 ProcessStream::getAnalysisOffsetMs() const
{
    if (!m_analysisEndTimer.isValid() || !m_sessionTimer.isValid())
        return 0;
    return m_analysisEndTimer.elapsed() - m_sessionTimer.elapsed();
}

// ---------------------------------------------------------------------------
// Simple texts and queries

QString ProcessStream::getLoggedText() const
{
    return bytesText(m_bytesLogged);
}

QString ProcessStream::getOutputText() const
{
    return bytesText(m_bytesOut);
}

QString ProcessStream::getUsedText() const
{
    return bytesText(m_bytesUsed);
}

QString ProcessStream::getInputText() const
{
    if (m_analysisRunning && m_analyser)
        return QStringLiteral("Analysis... \r%1").arg(bytesText(quint64(m_analyser->getBytesSeen())));
    if (m_measuredBps == 0)
        return bytesText(m_bytesIn);
    return QStringLiteral("%1 \r[~%2bps]").arg(bytesText(m_bytesIn)).arg(m_measuredBps);
}

QString ProcessStream::getClientsText()
{
    const int type = m_mountPt ? m_mountPt->type() : m_kind;
    if (type == MountPtType::Near && m_server)
        m_currentClients = m_server->clientCountForMountPt(getMountPtName());
    QString mark;
    if (type == MountPtType::PushIn) {
        if (!m_pushIn || !m_pushIn->hasConnection())
            mark = QStringLiteral(" [?]");
        else if (m_pushIn->isReserved())
            mark = QStringLiteral(" [R]");
        else if (m_pushIn->isMarkedForDisconnect())
            mark = QStringLiteral(" [X]");
        else
            mark = QStringLiteral(" [U]");
    }
    return QStringLiteral("%L1 / %L2%3").arg(m_currentClients).arg(m_totalSubscribers).arg(mark);
}

qint64 ProcessStream::getMsSinceLastData() const
{
    if (m_chunkTimer.isValid())
        return m_chunkTimer.elapsed();
    return m_createdAt.msecsTo(Clock::instance()->nowUtc());
}

qint64 ProcessStream::getMsSinceLastAdd() const
{
    return m_lastAddTimer.isValid() ? m_lastAddTimer.elapsed() : 86400000;
}

bool ProcessStream::isFlowing() const
{
    return m_active && m_bytesIn >= 1000 && m_sessionTimer.elapsed() >= 30000;
}

bool ProcessStream::isSteadyUp() const
{
    return m_active && m_sessionTimer.elapsed() >= 30000 && !m_declaredStale;
}

double ProcessStream::getDataWaitPercent() const
{
    return std::max(0.0, (90000.0 - double(m_chunkTimer.elapsed())) / 90000.0 * 100.0);
}

int ProcessStream::getStationId() const
{
    const rtcm_t *rtcm = m_rtcm3.state().rtcm();
    return rtcm ? rtcm->staid : -1;
}

bool ProcessStream::stationEcef(double ecef[3]) const
{
    const RtcmState &st = m_rtcm3.state();
    if (!st.hasRtcm())
        return false;
    const double *pos = (isTranslating() && st.ecef_active) ? st.tsta.pos : st.sta()->pos;
    for (int i = 0; i < 3; ++i)
        ecef[i] = pos[i];
    return true;
}

qint64 ProcessStream::getMemoryUse() const
{
    qint64 use = qint64(sizeof(*this)) + m_rtcm3.memoryUsed() + m_rtcm2.sizeInMemory();
    if (m_mountPt)
        use += m_mountPt->memoryUsed();
    if (m_analyser)
        use += m_analyser->getMemoryUse();
    if (m_connections)
        use += m_connections->memoryUse();
    use += m_solutions.getMemoryUse();
    if (m_navState)
        use += navFilterStateSize();
    return use;
}

void ProcessStream::stopClocks()
{
    m_sessionTimer.invalidate();
    m_createdAt = Clock::instance()->nowUtc();
    m_chunkTimer.invalidate();
    m_analysisEndTimer.invalidate();
}

void ProcessStream::resetDecoders()
{
    m_rtcm2.clearCounts();
    m_rtcm3.clearCounts();
}

void ProcessStream::clearToolTip()
{
    m_toolTipText.clear();
    m_toolTipTime = Clock::instance()->nowUtc();
    if (m_zideDialog)
        QMetaObject::invokeMethod(m_zideDialog, "updateStaticText", Qt::DirectConnection);
}

void ProcessStream::refreshZideMainDialog()
{
    if (m_zideDialog)
        QMetaObject::invokeMethod(m_zideDialog, "updateDisplay", Qt::DirectConnection);
}

void ProcessStream::resetLoggingAndAnalysis()
{
    if (m_logging)
        m_dataLog.closeFile(false);
    m_logging = false;
    m_logReportEvents = false;
    m_dataLog.setNaming(m_dataLog.prefix(), m_logExtension, false, m_dataLog.rate());
    m_showRawData = m_showAscii = m_showHex = m_showMsgTypes = m_showInRtcmViewer = m_navFilterOn = false;
    m_stationMsgTypes.clear();
    m_stationMsgFrames.clear();
    m_analysisStarted = m_analysisRunning = false;
}

QByteArray ProcessStream::getMessageAt(int i) const
{
    if (i < 0 || i >= m_frames.size() || isFilteredAt(i))
        return QByteArray();
    return m_frames.at(i);
}

int ProcessStream::getMessageTypeAt(int i) const
{
    return i >= 0 && i < m_types.size() ? m_types.at(i) : -1;
}

QString ProcessStream::getStationMsgTypesText() const
{
    if (m_stationMsgTypes.isEmpty())
        return QStringLiteral("None");
    QString text;
    for (int t : m_stationMsgTypes)
        text += QStringLiteral("MT%1,").arg(t);
    text.chop(1);
    return text;
}

QByteArray ProcessStream::getStationMsgBytes() const
{
    QByteArray all;
    for (const QByteArray &f : m_stationMsgFrames)
        all += f;
    return all;
}

// Satellites are counted by their system, so the counts follow the library's
// own numbering.
int ProcessStream::countSats(int system)
{
    const rtcm_t *rtcm = m_rtcm3.state().rtcm();
    if (!rtcm)
        return 0;
    int n = 0;
    for (int i = 0; i < rtcm->obs.n; ++i)
        if (satsys(rtcm->obs.data[i].sat, nullptr) == system)
            ++n;
    return n;
}

int ProcessStream::getGpsSatCount()
{
    return m_svCountCache[0] = countSats(SYS_GPS);
}

int ProcessStream::getGlonassSatCount()
{
    return m_svCountCache[1] = countSats(SYS_GLO);
}

int ProcessStream::getGalileoSatCount()
{
    return m_svCountCache[2] = countSats(SYS_GAL);
}

int ProcessStream::getQzssSatCount()
{
    return m_svCountCache[3] = countSats(SYS_QZS);
}

int ProcessStream::getSbasSatCount()
{
    return m_svCountCache[4] = countSats(SYS_SBS);
}

int ProcessStream::getBeiDouSatCount()
{
    return m_svCountCache[5] = countSats(SYS_CMP);
}

void ProcessStream::refreshSvCounts()
{
    if (!m_server || !m_server->hasNearStreams())
        return;
    getGpsSatCount();
    getGlonassSatCount();
    getGalileoSatCount();
    getBeiDouSatCount();
}

// ---------------------------------------------------------------------------
// ZIDE settings

QString ProcessStream::getZideFilterText() const
{
    return msgTypeListText(m_zideFilterList, false, false);
}

bool ProcessStream::isFiltering() const
{
    return m_zideFilterActive && !m_zideFilterList.isEmpty();
}

bool ProcessStream::isPassedByFilter(int type) const
{
    return !m_zideFilterActive || m_zideFilterList.isEmpty() || !m_zideFilterList.contains(type);
}

void ProcessStream::setZideFilterActive(bool on)
{
    m_zideFilterActive = on;
    if (!m_parsing)
        return;
    scheduleMsgSetRecompute(m_server && m_server->serverUptimeMs() > 30000);
    m_toolTipText.clear();
}

void ProcessStream::setZideFilterList(const QList<int> &list)
{
    m_zideFilterList = list;
    if (m_parsing)
        scheduleMsgSetRecompute(m_server && m_server->serverUptimeMs() > 30000);
}

void ProcessStream::setZideFilterText(const QString &text)
{
    setZideFilterList(parseIntList(text));
}

void ProcessStream::setZideAddActive(bool on)
{
    if (m_server && m_server->isQuitting())
        return;
    m_zideAddActive = on;
    if (!m_parsing)
        return;
    scheduleMsgSetRecompute(m_server && m_server->serverUptimeMs() > 30000);
    if (m_server) {
        if (m_verbose)
            m_server->listZideAddEntries();
        m_server->updateZideAddDetails();
    }
    m_toolTipText.clear();
}

void ProcessStream::setZideAddList(const QStringList &list)
{
    m_zideAddList = list;
    if (!m_parsing)
        return;
    scheduleMsgSetRecompute(m_server && m_server->serverUptimeMs() > 30000);
    if (m_server) {
        if (m_verbose)
            m_server->listZideAddEntries();
        m_server->updateZideAddDetails();
    }
}

void ProcessStream::setZideTransActive(bool on)
{
    m_zideTransActive = on;
    m_stationMsgTypes.clear();
    m_stationMsgFrames.clear();
    m_rtcm2.clearCounts();
    m_rtcm3.clearCounts();
    m_contentUpdateDue90 = true;
    if (m_server)
        m_server->reassignNearClients(getMountPtName());
    setupMsgTrans(on);
    if (m_parsing)
        scheduleMsgSetRecompute(m_server && m_server->serverUptimeMs() > 30000);
}

void ProcessStream::setZideTransList(const QStringList &list)
{
    m_zideTransList = list;
    if (m_parsing)
        scheduleMsgSetRecompute(m_server && m_server->serverUptimeMs() > 30000);
}

void ProcessStream::setZideMainDialog(QObject *dialog)
{
    m_zideDialog = dialog;
}

QString ProcessStream::transSettingFor(const QString &keyword) const
{
    for (const QString &s : m_zideTransList)
        if (s.startsWith(keyword))
            return s;
    return QString();
}

bool ProcessStream::isTransOn(const QString &keyword) const
{
    return m_zideTransActive && transSettingFor(keyword).contains(QLatin1String(", Active:Y,"));
}

bool ProcessStream::isTransSettingActive(const QString &keyword) const
{
    if (keyword.isEmpty())
        return false;
    const QStringList parts = transSettingFor(keyword).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return parts.size() >= 2 && valueAfterKey(parts, QStringLiteral(" Active:")) == QLatin1String("Y");
}

bool ProcessStream::isTransActive(const QString &keyword) const
{
    return m_zideTransActive && isTransSettingActive(keyword);
}

QString ProcessStream::transDisplayName(const QString &keyword)
{
    static const QList<QPair<QString, QString>> names = {
        {QStringLiteral("ECEF"), QStringLiteral("ECEF Offset")},
        {QStringLiteral("STATION"), QStringLiteral("Station Details")},
        {QStringLiteral("LASTOBS"), QStringLiteral("Last OBS flags")},
        {QStringLiteral("REMOVELEGL2"), QStringLiteral("Use L1 content only")},
        {QStringLiteral("LEGACYtoMSM"), QStringLiteral("Legacy msgs to MSM")},
        {QStringLiteral("MSMtoLEGACY"), QStringLiteral("MSM msgs to Legacy")},
        {QStringLiteral("USEMSM"), QStringLiteral("Use MSM msgs")},
        {QStringLiteral("MT1013"), QStringLiteral("Add MT1013")},
        {QStringLiteral("MT1029"), QStringLiteral("Add MT1029")},
        {QStringLiteral("MT1033"), QStringLiteral("Add MT1033")},
        {QStringLiteral("MT4079"), QStringLiteral("Add MT4079")},
        {QStringLiteral("test"), QStringLiteral("Testing")},
    };
    for (const auto &n : names)
        if (n.first == keyword)
            return n.second;
    return keyword;
}

QString ProcessStream::getTranslationsText(const QStringList &list, const QString &separator, int *count) const
{
    if (list.isEmpty())
        return QString();
    QStringList names;
    for (const QString &s : list) {
        const int c1 = s.indexOf(QLatin1Char(','));
        const int c2 = c1 >= 0 ? s.indexOf(QLatin1Char(','), c1 + 1) : -1;
        if (c1 >= 0 && c2 > 9 && s.size() >= c2 + 1 && s.at(c2 - 1) == QLatin1Char('Y'))
            names << transDisplayName(s.left(c1).trimmed());
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    if (count)
        *count = names.size();
    return names.join(separator);
}

QString ProcessStream::listTranslations(bool activeOnly) const
{
    QStringList names;
    for (const QString &s : m_zideTransList) {
        if (activeOnly) {
            const QStringList parts = s.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (parts.size() < 2 || valueAfterKey(parts, QStringLiteral(" Active:")) != QLatin1String("Y"))
                continue;
        }
        const int c = s.indexOf(QLatin1String(", "));
        names << esc(transDisplayName(c >= 0 ? s.left(c) : s));
    }
    names.sort(Qt::CaseSensitive);
    return names.join(QLatin1String(",<br>"));
}

QList<int> ProcessStream::computeMsgSet()
{
    QList<int> set = m_rtcm3.getMsgTypes();
    for (int t : qAsConst(m_zideFilterList))
        set.removeAll(t);
    m_msgSet = set;
    return set;
}

QString ProcessStream::getMsgSetText()
{
    bool recompute = m_msgSet.isEmpty() || !m_server;
    if (m_server) {
        StreamSharedState *shared = m_server->sharedState();
        if (++shared->msgSetCalls > 10)
            recompute = true;
        if (recompute)
            shared->msgSetCalls = 0;
    }
    if (recompute)
        computeMsgSet();
    return msgTypeListText(m_msgSet, true, false);
}

void ProcessStream::scheduleMsgSetRecompute(bool announce)
{
    if (m_mountPt) {
        if (m_savedEntryFormat.isEmpty())
            m_savedEntryFormat = m_mountPt->strFormat(true);
        if (m_savedEntryFormatDetails.isEmpty())
            m_savedEntryFormatDetails = m_mountPt->strFormatDetails(true);
        auto mark = [this]() {
            m_mountPt->setStrNavSystem(QString(), true);
            m_mountPt->setStrFormat(QString(), true);
            m_mountPt->setStrFormatDetails(QStringLiteral("PENDING"), true);
            m_mountPt->setStrCarrier(QString(), true);
        };
        if (!m_mountPt->isAutoFill())
            mark();
        if (m_mountPt->strFormat(true) == QLatin1String("AUTO"))
            mark();
    }
    if (!m_contentUpdateDue90 && announce)
        log(QStringLiteral("Will re-compute stream's message set after %1 seconds of data.").arg(90), 6);
    m_contentUpdateDue90 = true;
}

void ProcessStream::setupMsgTrans(bool apply)
{
    RtcmState &st = m_rtcm3.state();
    st.loadTranslationStation();
    const sta_t *received = st.sta();
    m_transLoadedEmpty = !received || (!received->antdes[0] && !received->rectype[0]);
    auto parts = [](const QString &setting) { return setting.split(QLatin1Char(','), Qt::SkipEmptyParts); };
    auto trace = [this](const char *name, const QString &setting) {
        if (m_verbose)
            log(QStringLiteral("In %1( %2 )").arg(QLatin1String(name), esc(setting)), 2);
    };

    const QString ecef = transSettingFor(QStringLiteral("ECEF"));
    trace("setupMsgTrans_ECEF", ecef);
    loadEcef(ecef);
    const QString station = transSettingFor(QStringLiteral("STATION"));
    trace("setupMsgTrans_STATION", station);
    loadStation(station);
    const QString lastObs = transSettingFor(QStringLiteral("LASTOBS"));
    trace("setupMsgTrans_LastObs", lastObs);
    loadLastObs(lastObs, apply);

    const QString removeL2 = transSettingFor(QStringLiteral("REMOVELEGL2"));
    trace("setupMsgTrans_RemoveL2", removeL2);
    if (parts(removeL2).size() >= 2)
        m_rtcm3.setRemoveL2(valueAfterKey(parts(removeL2), QStringLiteral(" Active:")) == QLatin1String("Y"));
    const QString toMsm = transSettingFor(QStringLiteral("LEGACYtoMSM"));
    trace("setupMsgTrans_LegacyToMSM", toMsm);
    if (parts(toMsm).size() >= 2) {
        m_rtcm3.setLegacyToMsm(valueAfterKey(parts(toMsm), QStringLiteral(" Active:")) == QLatin1String("Y"));
        m_rtcm3.setMsmKind(valueAfterKey(parts(toMsm), QStringLiteral(" MSMtype:")));
    }
    const QString toLegacy = transSettingFor(QStringLiteral("MSMtoLEGACY"));
    if (parts(toLegacy).size() >= 2) {
        m_rtcm3.setMsmToLegacy(valueAfterKey(parts(toLegacy), QStringLiteral(" Active:")) == QLatin1String("Y"));
        m_rtcm3.setLegacyType(int(std::clamp<qint64>(settingInteger(valueAfterKey(parts(toLegacy), QStringLiteral(" MSGtype:"))),
                                                     -1, 100000)));
    }
    m_toolTipText.clear();
    if (m_verbose) {
        auto onOff = [this](const char *k) {
            return isTransOn(QLatin1String(k)) ? QStringLiteral("ON") : QStringLiteral("OFF");
        };
        log(QStringLiteral("DEBUG REPORT OF TRANS STATE..."), 4);
        log(QStringLiteral("The Transform ECEF is set: <b>%1</b>").arg(onOff("ECEF")), 4);
        log(QStringLiteral("The Transform STATION is set: <b>%1</b>").arg(onOff("STATION")), 4);
        log(QStringLiteral("The Transform LASTOBS is set: <b>%1</b>").arg(onOff("LASTOBS")), 4);
        log(QStringLiteral("The Transform REMOVELEGL2 is set: <b>%1</b>").arg(onOff("REMOVELEGL2")), 4);
        log(QStringLiteral("The Transform MSMtoLegacy is set: <b>%1</b>").arg(onOff("MSMtoLEGACY")), 4);
        log(QStringLiteral("The Transform LegacyToMSM is set: <b>%1</b>").arg(onOff("LEGACYtoMSM")), 4);
        log(QStringLiteral("The Msg Filter List is: <b>%1</b>").arg(msgTypeListText(m_zideFilterList, true, false)), 4);
        log(QStringLiteral("The Msg Pass List is: <b>%1</b>").arg(msgTypeListText(m_msgSet, true, false)), 4);
    }
}

void ProcessStream::loadEcef(const QString &setting)
{
    const QStringList p = setting.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (p.size() < 2)
        return;
    RtcmState &st = m_rtcm3.state();
    auto v = [&p](const char *key) { return valueAfterKey(p, QLatin1String(key)); };
    auto flag = [&v](const char *key) { return quint8(v(key) == QLatin1String("Y") ? 1 : 0); };
    st.ecef_active = flag(" Active:");
    st.ecef_maxrate = settingSecondsMs(v(" MaxRate:"));
    st.tsta.pos[0] = settingReal(v(" X:"));
    st.tsta.pos[1] = settingReal(v(" Y:"));
    st.tsta.pos[2] = settingReal(v(" Z:"));
    st.tsta.hgt = settingReal(v(" AntHt:"));
    st.tsta.itrf = int(std::clamp(settingReal(v(" Yr:")), -100000.0, 100000.0));
    st.tsta_ind.ind_gps = flag(" sGPS:");
    st.tsta_ind.ind_glo = flag(" sGLO:");
    st.tsta_ind.ind_gal = flag(" sGAL:");
    st.tsta_ind.ind_ref = flag(" sPhy:");
    st.tsta_ind.ind_osc = flag(" sOsc:");
    st.tsta_ind.quarter_cycle = qint32(std::clamp<qint64>(settingInteger(v(" sQC:")), 0, 3));
    if (!m_stationTimerStarted)
        m_stationLocated = false;
}

void ProcessStream::loadStation(const QString &setting)
{
    const QStringList p = setting.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (p.size() < 2)
        return;
    RtcmState &st = m_rtcm3.state();
    auto v = [&p](const char *key) { return valueAfterKey(p, QLatin1String(key)); };
    const bool active = v(" Active:") == QLatin1String("Y");
    st.station_active = active ? 1 : 0;
    setStationText(st.tsta.antdes, v(" AntDec:"));
    setStationText(st.tsta.antsno, v(" AntSerN:"));
    setStationText(st.tsta.rectype, v(" RecDec:"));
    setStationText(st.tsta.recver, v(" RecFirm:"));
    setStationText(st.tsta.recsno, v(" RecSerN:"));
    const QString setup = v(" AntSetUp:");
    if (!setup.isEmpty() && setup != kBlankMark) {
        const qint64 id = settingInteger(fromBase64Text(setup));
        if (id >= 1)
            st.tsta.antsetup = int(std::min<qint64>(id, 255));
    }
    m_rtcm3.setCreateSendInterval(std::max(5000, settingSecondsMs(v(" MinCreateSend:"))));

    QList<int> filter = m_zideFilterList;
    QList<int> keep = m_msgSetKeep;
    for (int t : {1007, 1008, 1033}) {
        filter.removeAll(t);
        keep.removeAll(t);
    }
    const QString letters[3] = {v(" MT1007:"), v(" MT1008:"), v(" MT1033:")};
    const int types[3] = {1007, 1008, 1033};
    auto setSwitches = [this](int type, bool filterOn, bool transOn, bool createOn) {
        if (type == 1007) {
            m_rtcm3.setFilter1007(filterOn);
            m_rtcm3.setTrans1007(transOn);
            m_rtcm3.setCreate1007(createOn);
        } else if (type == 1008) {
            m_rtcm3.setFilter1008(filterOn);
            m_rtcm3.setTrans1008(transOn);
            m_rtcm3.setCreate1008(createOn);
        } else {
            m_rtcm3.setFilter1033(filterOn);
            m_rtcm3.setTrans1033(transOn);
            m_rtcm3.setCreate1033(createOn);
        }
    };
    for (const QString &letter : {QStringLiteral("F"), QStringLiteral("T"), QStringLiteral("C")}) {
        for (int i = 0; i < 3; ++i) {
            if (letters[i] != letter)
                continue;
            const int t = types[i];
            if (letter == QLatin1String("F")) {
                setSwitches(t, true, false, false);
                if (active) {
                    if (!filter.contains(t))
                        filter << t;
                    m_zideFilterActive = true;
                }
            } else if (letter == QLatin1String("T")) {
                setSwitches(t, false, true, false);
            } else {
                setSwitches(t, true, false, true);
                if (active) {
                    if (!filter.contains(t))
                        filter << t;
                    if (!keep.contains(t))
                        keep << t;
                    m_zideFilterActive = true;
                }
            }
        }
    }
    m_zideFilterList = filter;
    m_msgSetKeep = keep;
    if (m_zideFilterList.isEmpty())
        m_zideFilterActive = false;
    for (int i = 0; i < 3; ++i)
        if (letters[i] == QLatin1String("P"))
            setSwitches(types[i], false, false, false);
}

void ProcessStream::loadLastObs(const QString &setting, bool apply)
{
    if (setting.isEmpty())
        return;
    m_rtcm3.setLastObsGps(false);
    m_rtcm3.setLastObsGlo(false);
    if (!apply)
        return;
    const QStringList p = setting.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (p.size() < 2 || valueAfterKey(p, QStringLiteral(" Active:")) != QLatin1String("Y"))
        return;
    const QString last = valueAfterKey(p, QStringLiteral(" Last:"));
    if (last == QLatin1String("GPS"))
        m_rtcm3.setLastObsGps(true);
    else if (last == QLatin1String("GLO"))
        m_rtcm3.setLastObsGlo(true);
}

void ProcessStream::markFilteredMessages()
{
    m_filteredFlags.clear();
    const bool filtering = isFiltering();
    for (int i = 0; i < m_types.size(); ++i)
        m_filteredFlags << (filtering && m_zideFilterList.contains(m_types.at(i)));
    if (isTransOn(QStringLiteral("STATION"))) {
        for (int i = 0; i < m_types.size(); ++i) {
            const int t = m_types.at(i);
            if ((t == 1007 && m_rtcm3.getFilter1007()) || (t == 1008 && m_rtcm3.getFilter1008())
                || (t == 1033 && m_rtcm3.getFilter1033()))
                m_filteredFlags[i] = true;
        }
    }
}

// ---------------------------------------------------------------------------
// Generated messages and station data

void ProcessStream::insertGeneratedMessages()
{
    m_translatedFlags.clear();
    for (int i = 0; i < m_types.size(); ++i)
        m_translatedFlags << false;
    if (!isTranslating())
        return;
    auto markTypes = [this](std::initializer_list<int> types) {
        for (int i = 0; i < m_types.size(); ++i)
            for (int t : types)
                if (m_types.at(i) == t)
                    m_translatedFlags[i] = true;
    };
    if (isTransOn(QStringLiteral("ECEF")))
        markTypes({1005, 1006});
    if (isTransOn(QStringLiteral("STATION"))) {
        for (int i = 0; i < m_types.size(); ++i) {
            const int t = m_types.at(i);
            if ((t == 1007 && m_rtcm3.getTrans1007()) || (t == 1008 && m_rtcm3.getTrans1008())
                || (t == 1033 && m_rtcm3.getTrans1033()))
                m_translatedFlags[i] = true;
        }
        int d = -1;
        for (int i = 0; i < m_types.size() && d < 0; ++i)
            if (m_types.at(i) == 1005 || m_types.at(i) == 1006)
                d = i;
        if (d >= 0) {
            if (m_verbose)
                log(QStringLiteral("Trigger message event (insert MT1007/8/33), at Index:%1, Msg Type:%2, Filter:%3, "
                                   "Trans:%4,<br>&nbsp;&nbsp;Msg Decode:&nbsp;%5")
                        .arg(d)
                        .arg(m_types.at(d))
                        .arg(isFilteredAt(d) ? QStringLiteral("Yes") : QStringLiteral("No"),
                             isTranslatedAt(d) ? QStringLiteral("Yes") : QStringLiteral("No"), esc(getTextAt(d))),
                    4);
            const qint64 interval = m_rtcm3.getCreateSendInterval();
            int pos = d;
            auto insert = [&](int type, const QByteArray &frame, qint64 clock, const QString &text) {
                if (m_verbose)
                    log(QStringLiteral("Inserting MT%1 of %2 bytes, (time:%L3mSec) Content: %4<br>Msg Content in Hex: %5")
                            .arg(type)
                            .arg(frame.size())
                            .arg(clock)
                            .arg(esc(text), hexDumpHtml(frame, 32, false, true, true)),
                        4);
                ++pos;
                insertMessageAt(pos, type, frame, text);
            };
            if (m_rtcm3.getCreate1008()) {
                if (m_rtcm3.getMsg1008Len() > 0 && m_rtcm3.elapsed1008() > interval)
                    insert(1008, m_rtcm3.getMsg1008(), m_rtcm3.elapsed1008(), m_rtcm3.getMsg1008Text());
            } else if (m_rtcm3.getCreate1007() && m_rtcm3.getMsg1007Len() > 0 && m_rtcm3.elapsed1007() > interval) {
                insert(1007, m_rtcm3.getMsg1007(), m_rtcm3.elapsed1007(), m_rtcm3.getMsg1007Text());
            }
            if (m_rtcm3.getCreate1033() && m_rtcm3.getMsg1033Len() > 0 && m_rtcm3.elapsed1033() > interval)
                insert(1033, m_rtcm3.getMsg1033(), m_rtcm3.elapsed1033(), m_rtcm3.getMsg1033Text());
            if (m_forceEmptyMT1230 && m_rtcm3.getMsg1230Len() > 0 && m_rtcm3.elapsed1230() > interval)
                insert(1230, m_rtcm3.getMsg1230(), m_rtcm3.elapsed1230(), QStringLiteral("No decode of the Empty MT1230 yet"));
        }
    }
    if (isTransOn(QStringLiteral("REMOVELEGL2")))
        markTypes({1002, 1010});
    if (isTransOn(QStringLiteral("LEGACYtoMSM"))) {
        const int n = m_rtcm3.getMsmKind().toInt();
        markTypes({1070 + n, 1080 + n});
    }
    if (isTransOn(QStringLiteral("MSMtoLEGACY"))) {
        const int t = m_rtcm3.getLegacyType();
        markTypes({t, t + 8});
    }
}

void ProcessStream::insertMessageAt(int index, int type, const QByteArray &frame, const QString &text)
{
    if (text.isNull() || frame.isEmpty())
        return;
    index = std::clamp(index, 0, int(m_types.size()));
    m_types.insert(index, type);
    m_translatedFlags.insert(index, true);
    m_filteredFlags.insert(index, false);
    m_frames.insert(index, frame);
    m_texts.insert(index, text);
    m_rtcm3.addMsgCount(type);
    // Each inserted message restarts its own clock, the empty MT1230's too,
    // so every kind comes at most once per interval.
    if (type == 1007)
        m_rtcm3.restart1007Timer();
    else if (type == 1008)
        m_rtcm3.restart1008Timer();
    else if (type == 1033)
        m_rtcm3.restart1033Timer();
    else if (type == 1230)
        m_rtcm3.restart1230Timer();
    ++m_msgsInChunk;
}

void ProcessStream::storeStationMessage(int type, const QByteArray &frame)
{
    const int i = m_stationMsgTypes.indexOf(type);
    if (i >= 0) {
        m_stationMsgFrames[i] = frame;
    } else {
        m_stationMsgTypes << type;
        m_stationMsgFrames << frame;
    }
    if (m_stationMsgTypes.size() > 12) {
        log(QStringLiteral("<b>ERROR:</b>&nbsp; The ECEFmsgStore for %1 was just purged, too many messages.")
                .arg(esc(getMountPtName())),
            4);
        m_stationMsgTypes.clear();
        m_stationMsgFrames.clear();
    }
}

void ProcessStream::updateTransStaData()
{
    setupMsgTrans(m_zideTransActive);
    if (m_sessionTimer.elapsed() > 180000 && m_stationTimer.interval() != 300000)
        m_stationTimer.start(300000);
}

void ProcessStream::forwardToRtcmViewer()
{
    if (!m_viewer || !m_viewerObject) {
        log(QStringLiteral("<b>ERROR:</b> No rtcm3Viewer is installed on %1").arg(esc(mountPtSlotLabel())), 2);
        return;
    }
    if (m_msgsInChunk <= 0)
        return;
    m_viewer->setScreenUpdates(false);
    const QString name = getMountPtName();
    for (int i = 0; i < m_msgsInChunk && i < m_frames.size() && !name.isEmpty(); ++i) {
        if (m_verbose)
            log(QStringLiteral("Stream#%1 <b>%2</b>, %3 msg in set, type:%4, forwarded to RTCM viewer.")
                    .arg(esc(mountPtSlotLabel()), esc(name), ordinalText(i + 1), esc(getTextAt(i).mid(5, 5))),
                4);
        m_viewer->addMessage(m_server ? m_server->mountPtSourceText(m_mountPt) : QString(), name, m_types.value(i),
                             isFilteredAt(i), isTranslatedAt(i), getTextAt(i), m_frames.at(i), &m_rtcm3.state());
    }
    m_viewer->setScreenUpdates(true);
}

// ---------------------------------------------------------------------------
// Summaries

void ProcessStream::logRtcm3Summary()
{
    const int n = std::min<int>(m_msgsInChunk, m_types.size());
    QString text = QStringLiteral("MountPt <b>%1</b> [%2], %3 RTCM3 messages decoded, of %L4 so far.")
                       .arg(esc(getMountPtName()), esc(mountPtSlotLabel()))
                       .arg(m_msgsInChunk)
                       .arg(m_msgsDecoded);
    for (int i = 0; i < n; ++i) {
        const int t = m_types.at(i);
        int later = 0;
        for (int j = i + 1; j < n; ++j)
            if (m_types.at(j) == t)
                ++later;
        text += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;RTCM3 Type <b>%1</b>&nbsp;(%2 bytes), the %3 message of this type "
                               "found so far. %4 %5")
                    .arg(t, 4, 10, QLatin1Char('0'))
                    .arg(m_frames.value(i).size(), 3, 10, QLatin1Char('0'))
                    .arg(ordinalText(m_rtcm3.getMsgCount(t) - later),
                         isFilteredAt(i) ? QStringLiteral("[Is Filtered]") : QString(),
                         isTranslatedAt(i) ? QStringLiteral("[Is Translated]") : QString());
    }
    log(text, 4);
}

void ProcessStream::logRtcm2Summary()
{
    const int n = std::min<int>(m_msgsInChunk, m_types.size());
    QString text = QStringLiteral("MountPt <b>%1</b> [%2], %3 RTCM2 messages decoded, of %L4 so far.")
                       .arg(esc(getMountPtName()), esc(mountPtSlotLabel()))
                       .arg(m_msgsInChunk)
                       .arg(m_msgsDecoded);
    for (int i = 0; i < n; ++i) {
        const int t = m_types.at(i);
        int later = 0;
        for (int j = i + 1; j < n; ++j)
            if (m_types.at(j) == t)
                ++later;
        const QByteArray frame = m_frames.value(i);
        const QByteArray inner = m_rtcm2Extra.value(i);
        const QString mark = frame.isEmpty() ? QStringLiteral("x")
                                             : Rtcm2Decoder::getPreambleLetter(reinterpret_cast<const unsigned char *>(frame.constData()));
        text += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;RTCM2 Type <b>%1</b>&nbsp; (%2 full bytes (%3 inner bytes) at z=%4 s=%5, "
                               "p=%6), the %7 message of this type found so far. %8 %9")
                    .arg(t, 2, 10, QLatin1Char('0'))
                    .arg(frame.size(), 3, 10, QLatin1Char('0'))
                    .arg(inner.size(), 3, 10, QLatin1Char('0'))
                    .arg(Rtcm2Decoder::getZCount(inner), 6, 'f', 1)
                    .arg(Rtcm2Decoder::getSeqNo(inner))
                    .arg(mark, ordinalText(m_rtcm2.getMsgCount(t) + 1 - later),
                         isFilteredAt(i) ? QStringLiteral("[Is Filtered]") : QString(),
                         isTranslatedAt(i) ? QStringLiteral("[Is Trans]") : QString());
    }
    log(text, 4);
}

void ProcessStream::logCurrentMsgList(const QString &label)
{
    const bool flagsFit = m_filteredFlags.size() == m_frames.size();
    const bool transFit = m_translatedFlags.size() == m_frames.size();
    auto mark = [](bool fits, bool on) {
        if (!fits)
            return QStringLiteral("--");
        return on ? QStringLiteral("<font color=blue><b>Yes</b></font>") : QStringLiteral("No");
    };
    QString text = QStringLiteral("Current msg list at point: &nbsp;&nbsp;&nbsp;&nbsp;<colorblue><b>%1</b></font>").arg(esc(label));
    for (int i = 0; i < m_frames.size(); ++i)
        text += QStringLiteral("<br>Msg %1/%2, is a MType <b>%3</b> message (Filtered:%4, Trans:%5, is %L6 bytes) "
                               "&nbsp;&nbsp;&nbsp;&nbsp;decode as: %7")
                    .arg(i + 1)
                    .arg(m_frames.size())
                    .arg(m_types.value(i))
                    .arg(mark(flagsFit, isFilteredAt(i)), mark(transFit, isTranslatedAt(i)))
                    .arg(m_frames.at(i).size(), 3, 10, QLatin1Char('0'))
                    .arg(esc(getTextAt(i)));
    log(text, 6);
}

QString ProcessStream::getMsgTypesAndRatesText() const
{
    QString text;
    bool rtcm2 = false;
    for (int t = 0; t < 100 && !rtcm2; ++t)
        rtcm2 = m_rtcm2.getMsgCount(t) > 0;
    if (rtcm2)
        text += QStringLiteral("&nbsp;&nbsp;<b>RTCM2.x</b> messages (and rates) were: %1").arg(rtcm2ContentText());
    if (!m_rtcm3.getMsgTypes().isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1String("<br>");
        text += QStringLiteral("&nbsp;&nbsp;<b>RTCM3.x</b> messages (and rates) were: %1").arg(rtcm3ContentText(true, true));
    }
    return text;
}

QString ProcessStream::removeFirstItemStartingWith(const QString &list, const QString &prefix)
{
    if (prefix.isEmpty())
        return list;
    QStringList items = list.split(QLatin1String(", "));
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).startsWith(prefix)) {
            items.removeAt(i);
            break;
        }
    }
    return items.join(QLatin1String(", "));
}
