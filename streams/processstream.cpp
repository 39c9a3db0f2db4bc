/*
 * Takes the bytes of one mount point's stream, works out what they hold and passes them on to the
 * clients. A chunk enters at processData: with parsing off it leaves raw, otherwise it feeds a
 * StreamAnalyser until the format is settled, and from then on decodeChunk turns it into frames
 * for sendDecoded. Bytes from another source come in through processAddedData and share those ways
 * out. The format flags, counters, analysis flags and current chunk's results sit in m_state, so
 * clearing analysisStarted is enough to make the next parsed chunk begin a new analysis. init
 * supplies the server and mount point that sending depends on.
 */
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

// A gap between chunks longer than this, plus the stream's extraGapMs, counts as an outage. With
// an extra gap of 5000 the limit is 17500 ms.
constexpr qint64 kOutageMs = 12500;

// The analysis ends once the analyser has seen more bytes than this, however quickly they came.
constexpr qint64 kAnalysisBytes = 3000;

// A slow stream may end its analysis with this many bytes, but only when kSlowAnalysisMs has
// passed as well.
constexpr qint64 kSlowAnalysisBytes = 650;

constexpr qint64 kSlowAnalysisMs = 60000;

// Measured from the end of the analysis, not from the start of the session, as is kContentMs900.
constexpr qint64 kContentMs90 = 90000;

constexpr qint64 kContentMs900 = 900000;

// Marks a flag for the length of a scope, restoring its earlier value.
class FlagGuard
{
public:
    // Keeps the earlier value, so a guard nested inside another leaves the flag set when it ends
    // and only the outermost one clears it.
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

// Message types whose frames decodeChunk hands to storeStationMessage. Of these, only 1005 and
// 1006 also trigger locating the station.
bool isStationType(int t)
{
    return t == 1005 || t == 1006 || t == 1007 || t == 1008 || t == 1013 || t == 1014 || t == 1032 || t == 1033;
}

} // namespace

// The kind decides which view the parent is cast to. A parent that does not match the kind leaves
// that pointer null, which is why init tests m_state.relay before using it.
ProcessStream::ProcessStream(QObject *parent, int kind)
    : QObject(parent)
{
    m_state.kind = kind;
    if (kind == MountPtType::PushIn)
        m_state.pushIn = dynamic_cast<PushInSourceView *>(parent);
    else if (kind == MountPtType::Relay)
        m_state.relay = dynamic_cast<RelaySourceView *>(parent);
    m_state.connections = new ConnectionsList(this);
    m_dlog.closeDataLog();
    m_state.toolTipTime = Clock::instance()->nowUtc();
    std::memset(&m_state.station, 0, sizeof m_state.station);
}

// Pointers to objects that have already gone are nulled first, because the steps after that test
// and use them. Orbits are withdrawn even while quitting, since the shared state would otherwise
// still refer to this stream.
ProcessStream::~ProcessStream()
{
    if (!m_mountPtAlive)
        m_state.mountPt = nullptr; // its owner has already destroyed it
    if (m_serverIsObject && !m_serverObject)
        m_state.server = nullptr; // the server is being destroyed: it drops everything itself
    // Having no server counts as quitting, so the dialog is then left alone and the data log is
    // told that the program is ending.
    const bool quitting = !m_state.server || m_state.server->isQuitting();
    if (m_state.server) {
        m_state.server->sharedState()->withdrawOrbits(this);
        if (!quitting)
            m_state.server->dropZideAddEntries(this);
    }
    if (!quitting && m_zide.getZideMainDialog())
        m_zide.getZideMainDialog()->deleteLater();
    m_dlog.closeDataLog(quitting);
    // The chart goes before the filter it shows is released.
    m_nav.closeNavChart();
    m_nav.releaseNavFilter();
}

// Binds the stream to its server, mount point and viewer, and starts its counts afresh. The tags
// have to be rebuilt before the decoders are named, because they take ownerTag and mountTag as
// they stand at that moment.
void ProcessStream::init(bool verbose, Console *console, StreamServer *server, MountPt *mountPt,
                         RtcmViewerSink *rtcmViewer)
{
    m_state.verbose = verbose;
    m_state.console = console;
    m_state.server = server;
    // The server type need not be a QObject. Remembering whether it was one lets the destructor
    // tell a server that has been destroyed from one whose lifetime cannot be followed.
    m_serverObject = dynamic_cast<QObject *>(server);
    m_serverIsObject = !m_serverObject.isNull();
    m_state.mountPt = mountPt;
    m_mountPtAlive = mountPt;
    rebuildTags();
    m_state.viewer = rtcmViewer;
    m_state.viewerObject = dynamic_cast<QObject *>(rtcmViewer);
    m_state.stationLocated = m_state.contentUpdateDue90 = m_contentUpdateDue900 = false;
    m_state.msgsDecoded = 0;
    m_state.counters.boundAt = Clock::instance()->nowUtc();
    if (mountPt)
        m_dlog.setLogOwner(console, mountPt->slotLabel(), mountPt->displayName());
    m_state.connections->init(verbose, console, this);
    const QString name = getMountPtName();
    // The total carries on from the server's last user count for this name; a negative answer is
    // taken as 0.
    if (server)
        m_state.counters.totalSubscribers = quint64(qMax(0, server->getLastStreamUserCount(name)));
    m_state.rtcm3.init(console, verbose, name, this);
    m_state.rtcm3.setNames(m_state.ownerTag, m_state.mountTag);
    // The RTCM 2 decoder exists only after rtcm2Decoder has been called, which does this same
    // set-up when it creates one.
    if (m_state.rtcm2) {
        m_state.rtcm2->setUp(console, verbose, name);
        m_state.rtcm2->updateNames(m_state.ownerTag, m_state.mountTag);
    }
    m_nav.getSolutionStore()->setup(console, mountPt, verbose, SolutionSet::kLimit);
    m_state.isRtcm3 = m_state.isRtcm2 = m_state.isUblox = m_state.isNmea = m_state.isHemisphere = false;
    // A relay may pause longer by design, so its extra time widens the gap that processData
    // accepts before it counts an outage.
    if (mountPt && mountPt->type() == MountPtType::Relay && m_state.relay)
        m_state.extraGapMs = m_state.relay->getExtraTime();
}

void ProcessStream::rebuildTags()
{
    if (m_state.mountPt)
        m_state.mountPt->labelAndArrowName(&m_state.ownerTag, &m_state.mountTag);
}

// Moves the stream to another mount point without touching its counters or its analysis. The new
// names must reach the log, both decoders and the analyser, each of which was given the old ones.
// A null mount point is accepted: the tags and the log owner then stay as they were.
void ProcessStream::setMountPt(MountPt *mountPt)
{
    m_state.mountPt = mountPt;
    m_mountPtAlive = mountPt;
    rebuildTags();
    if (mountPt)
        m_dlog.setLogOwner(m_state.console, mountPt->slotLabel(), mountPt->displayName());
    m_state.rtcm3.setNames(m_state.ownerTag, m_state.mountTag);
    if (m_state.rtcm2)
        m_state.rtcm2->updateNames(m_state.ownerTag, m_state.mountTag);
    if (m_state.analyser)
        m_state.analyser->setMountPt(mountPt);
}

// A partial reset clears only the counters and the connection list, so decoding goes on
// undisturbed. A full one also resets the mount point and the decoders and forgets the format, so
// the stream is as if newly bound, with parsing off until it is set again.
void ProcessStream::resetStats(bool full)
{
    // Comes before the counters are cleared, so the server can still take their values.
    if (m_state.server)
        m_state.server->takeStreamRecords(this);
    m_state.counters.lastChunkMs = 0;
    m_state.counters.meanChunkMs = 0;
    m_state.counters.gapMs = m_state.counters.sendMs = 0;
    m_state.counters.bytesLogged = m_state.counters.bytesOut = m_state.counters.bytesUsed = m_state.counters.bytesIn = m_state.counters.bytesInAtAnalysisEnd = 0;
    m_state.counters.currentClients = m_state.counters.clientsShown = 0;
    m_state.counters.totalSubscribers = 0;
    m_state.msgsDecoded = 0;
    m_health.resetRate();
    m_state.stationLocated = false;
    m_state.counters.sessionTimer.start();
    m_state.counters.dataOutages = 0;
    m_state.counters.chunkTimer.start();
    m_health.rearmStaleCaution();
    m_state.connections->clearEntries();
    m_state.connections->AddRecord(true, 1, QStringLiteral("Stats_Reset"));
    if (!full)
        return;
    if (m_state.mountPt) {
        // reset would lose the type, so it is carried over the call.
        const int type = m_state.mountPt->type();
        m_state.mountPt->reset(true);
        m_state.mountPt->setType(type);
    }
    std::memset(&m_state.station, 0, sizeof m_state.station);
    if (sta_t *sta = m_state.rtcm3.state().sta())
        std::memset(sta, 0, sizeof *sta);
    m_state.rtcm3.init(m_state.console, m_state.verbose, getMountPtName(), this);
    m_state.rtcm3.setNames(m_state.ownerTag, m_state.mountTag);
    if (m_state.rtcm2) {
        m_state.rtcm2->setUp(m_state.console, m_state.verbose, getMountPtName());
        m_state.rtcm2->updateNames(m_state.ownerTag, m_state.mountTag);
        m_state.rtcm2->clearCounts();
    }
    // With analysisStarted cleared, the next chunk that arrives with parsing on starts an
    // analysis.
    m_state.analysisStarted = m_state.analysisRunning = false;
    m_state.active = false;
    m_state.counters.upTimeMs = 0;
    m_dlog.closeDataLog();
    m_state.contentUpdateDue90 = m_contentUpdateDue900 = false;
    m_state.parsing = m_parseSetting = false;
    m_chunkForwarded = false;
    m_state.sendDuringAnalysis = false;
    m_state.isRtcm3 = m_state.isRtcm2 = m_state.isUblox = m_state.isNmea = m_state.isHemisphere = false;
    m_dlog.hideRawViews();
    m_state.sendToClients = true;
}

// Switches decoding on or off while the stream runs. With store false the change is temporary:
// m_parseSetting keeps the earlier wish. Switching on may rerun a finished analysis or only reset
// the decoders; switching off drops the decoder state, the format and any analysis under way.
void ProcessStream::setParsing(bool on, bool rerunAnalysis, bool resetDecoders, bool store)
{
    const bool old = m_state.parsing;
    m_state.parsing = on;
    if (store)
        m_parseSetting = on;
    const QString rerunNote = QStringLiteral(" &nbsp;&nbsp;&nbsp;(Stream Analysis will be re-run.)");
    QString message;
    // During the first 30 seconds of a session the change itself is not reported, though a note
    // about a rerun analysis still is.
    if (m_state.console && m_state.counters.sessionTimer.isValid() && m_state.counters.sessionTimer.elapsed() > 30000 && !m_state.mountTag.isEmpty())
        message = QStringLiteral("Parsing for this stream is: <b>%1</b> ")
                      .arg(on ? QStringLiteral("ENABLED") : QStringLiteral("DISABLED"));
    auto restartAnalysis = [&]() {
        m_state.analysisStarted = m_state.analysisRunning = false;
        m_state.msgsDecoded = 0;
        m_state.isRtcm3 = m_state.isRtcm2 = m_state.isUblox = m_state.isNmea = m_state.isHemisphere = false;
        clearToolTip();
    };
    if (on) {
        // An analysis still running is left to finish, since it will settle the format anyway.
        if (rerunAnalysis && m_state.analyser && m_state.analysisStarted && !m_state.analysisRunning) {
            m_state.analyser.reset();
            restartAnalysis();
            message += rerunNote;
        }
        if (resetDecoders && m_state.mountPt) {
            this->resetDecoders();
            // Resets that follow one another within 10 seconds do not schedule the recompute
            // again.
            if (m_state.counters.analysisEndTimer.elapsed() > 10000)
                m_zide.scheduleMsgSetRecompute(true);
            m_state.counters.analysisEndTimer.start();
            // Moves the starting point of the rate measurement along with the timer. The content
            // updates divide the bytes since this mark by the time since the timer started, so the
            // two must be set together.
            m_state.counters.bytesInAtAnalysisEnd = m_state.counters.bytesIn;
            clearToolTip();
        }
    } else {
        // Must come before the decoders are reset, while the held start of a frame can still be
        // taken and sent; the raw chunks that follow then complete it for the clients.
        releaseHeldFrame(m_state.sendToClients);
        this->resetDecoders();
        m_state.counters.analysisEndTimer.invalidate();
        m_state.isRtcm3 = m_state.isRtcm2 = m_state.isUblox = m_state.isNmea = m_state.isHemisphere = false;
        m_state.msgsDecoded = 0;
        clearToolTip();
        if (m_state.analysisRunning) {
            m_state.analyser.reset();
            m_state.analysisStarted = m_state.analysisRunning = false;
        }
    }
    if (!old && on) {
        m_state.counters.analysisEndTimer.start();
        // Switching parsing off forgets the format; a stream switched on again
        // without one would decode and send nothing, so it is analysed again.
        const bool formatKnown = m_state.isRtcm3 || m_state.isRtcm2 || m_state.isUblox;
        if (!m_state.analyser || !formatKnown) {
            m_state.analyser.reset();
            restartAnalysis();
            // The rerun branch above may have added the note already, so it is added only when
            // missing.
            if (!message.endsWith(rerunNote))
                message += rerunNote;
        }
    }
    // Whether a stream is parsed affects which one NEAR clients are given, so they are assigned
    // again only on a real change.
    if (old != on && m_state.server) {
        m_state.server->reassignNearClients(getMountPtName());
        if (m_state.verbose)
            log(QStringLiteral("Remapping NEAR stream use for %1 due to parse change.").arg(escHtml(getMountPtName())), 6);
    }
    if (!message.isEmpty())
        log(message, 6);
}

void ProcessStream::log(const QString &text, int level, int type) const
{
    if (m_state.console)
        m_state.console->addEntry(m_state.ownerTag, m_state.mountTag, text, false, level, type);
}

void ProcessStream::toLog(const QString &text)
{
    log(text, 6);
}

QString ProcessStream::getMountPtName() const
{
    return m_state.mountPt ? m_state.mountPt->displayName() : QString();
}

bool ProcessStream::reportDecodeErrs() const
{
    return m_state.server && m_state.server->reportDecodeErrs();
}

QString ProcessStream::mountPtSlotLabel() const
{
    return m_state.mountPt ? m_state.mountPt->slotLabel() : QString();
}

QString ProcessStream::mountPtAlias() const
{
    return m_state.mountPt ? m_state.mountPt->alias() : QString();
}

QString ProcessStream::mountPtHostPortNameText() const
{
    return m_state.mountPt ? m_state.mountPt->hostPortNameText() : QString();
}

void ProcessStream::mountPtLabelAndArrowName(QString *label, QString *name) const
{
    if (m_state.mountPt)
        m_state.mountPt->labelAndArrowName(label, name);
}

// Takes one chunk through logging, sending, analysis or decoding, and returns true on each path,
// also for an empty chunk, which changes no counter. quiet is passed on to the content updates,
// where it holds back the rearming of the 90-second update and the 900-second one.
bool ProcessStream::processData(QByteArray chunk, bool quiet)
{
    m_chunkForwarded = false;
    if (chunk.isEmpty())
        return true;
    // While this is set, processAddedData turns its bytes away, so added data cannot get into a
    // chunk that is half processed or overwrite m_state.chunk.
    FlagGuard busy(m_processing);
    if (!m_state.counters.sessionTimer.isValid()) {
        m_state.counters.sessionTimer.start();
        resetDecoders();
    }
    m_state.counters.lastChunkMs = m_state.counters.sendMs = 0;
    // The gap has to be read before the timer restarts. From the restart on, the same timer
    // measures how long this chunk takes to send and process.
    m_state.counters.gapMs = m_state.counters.chunkTimer.elapsed();
    m_state.counters.chunkTimer.start();
    m_health.rearmStaleCaution();
    m_state.active = true;

    if (m_state.counters.gapMs > m_state.extraGapMs + kOutageMs) {
        // Up time gains the session's length without the silent gap. A session of 60000 ms that
        // ended in a gap of 20000 ms adds 40000 ms; then a new session starts. The lower bound of
        // 0 covers a session timer restarted during the gap.
        m_state.counters.upTimeMs += std::max<qint64>(0, m_state.counters.sessionTimer.elapsed() - m_state.counters.gapMs);
        m_state.counters.sessionTimer.start();
        ++m_state.counters.dataOutages;
    }
    // A tag of one character has no real name in it yet, so it is built again in case the mount
    // point has been named since.
    if (m_state.mountTag.size() == 1)
        rebuildTags();

    bool logged = false;
    // At this level the chunk is logged before it is handled. The logged flag keeps the analysis
    // branch from writing it a second time.
    if (m_dlog.logsAt(1)) {
        m_dlog.writeDataLog(chunk);
        logged = true;
    }
    if (m_dlog.isShowingHex() || m_dlog.isShowingAscii())
        m_dlog.logRawData(chunk);

    // With parsing off the bytes go out untouched. The analyser is used here only to show what the
    // chunk holds, after it has been sent, so a slow or failed scan does not hold up the clients.
    if (!m_state.parsing) {
        m_chunkForwarded = true;
        if (m_state.sendToClients)
            sendUnparsed(chunk, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1"));
        m_state.counters.sendMs = m_state.counters.chunkTimer.elapsed();
        if (m_dlog.isShowingMsgTypes()) {
            const QString port = m_state.mountPt && !m_state.mountPt->serialPortName().isEmpty()
                ? QStringLiteral("On Port %1, ").arg(escHtml(m_state.mountPt->serialPortName()))
                : QString();
            log(QStringLiteral("%1MountPt <font color=blue><b>%2</b></font>  has sent %3 [#%4]. A summary decoding may follow.")
                    .arg(port, escHtml(getMountPtName()), bytesText(quint64(chunk.size())), escHtml(mountPtSlotLabel())),
                4);
            if (!m_state.analyser)
                m_state.analyser.reset(new StreamAnalyser(this, m_state.verbose, m_state.console, m_state.mountPt));
            if (!m_state.analyser->scan(chunk, true, true))
                log(kNbsp3 + QStringLiteral("Nothing was decoded from these bytes."), 6);
        }
    } else {
        // Results of the previous chunk must not linger, or sendDecoded could send its frames
        // again.
        m_state.chunk.clear();
        if (!m_state.analysisStarted) {
            if (!m_state.analyser)
                m_state.analyser.reset(new StreamAnalyser(this, m_state.verbose, m_state.console, m_state.mountPt));
            else
                m_state.analyser->bind(m_state.mountPt);
            // Clients have so far received whole frames only. If the raw chunks are going out
            // during the analysis, the start held in the decoder must precede them; otherwise it
            // is taken out and dropped.
            releaseHeldFrame(m_state.sendToClients && m_state.sendDuringAnalysis && !m_zide.isFiltering() && !m_zide.isTranslating());
            m_state.analysisStarted = m_state.analysisRunning = true;
            // Remains of an earlier analysis belong to bytes long past and would be joined to the
            // wrong frame.
            m_state.straddleSent.clear();
            m_state.straddleUnsent.clear();
            log(QStringLiteral("Analysis of Stream Format and Contents started... [%1]").arg(escHtml(m_state.savedEntryFormat)), 6);
            m_state.isRtcm3 = m_state.isRtcm2 = m_state.isUblox = m_state.isNmea = m_state.isHemisphere = false;
        }
        if (m_state.analysisRunning) {
            m_chunkForwarded = true;
            // Raw bytes bypass the filter and the translations, so they go
            // out during the analysis only when neither is set.
            if (m_state.sendToClients && m_state.sendDuringAnalysis && !m_zide.isFiltering() && !m_zide.isTranslating())
                sendUnparsed(chunk, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1 "
                                                   "during Analysis Period."));
            m_state.counters.sendMs = m_state.counters.chunkTimer.elapsed();
            m_state.analyser->scan(chunk, false, false);
            const qint64 seen = m_state.analyser->getBytesSeen();
            // 3001 bytes end the analysis at once. With 700 bytes it goes on after 30 seconds but
            // ends after 61, so a slow stream does not wait for the full amount.
            if (seen > kAnalysisBytes || (seen > kSlowAnalysisBytes && m_state.analyser->getElapsedMs() > kSlowAnalysisMs))
                m_content.endAnalysis(quiet);
            if (m_dlog.isLogging() && !logged)
                m_dlog.writeDataLog(chunk);
            // Chunks scanned by the analysis leave here and so skip the decoding, the GGA echo and
            // the counter updates at the end of this method.
            return true;
        }
        decodeChunk(chunk, quiet);
    }

    if (m_dlog.isShowingGga() && m_state.mountPt && m_state.mountPt->type() == MountPtType::Serial)
        m_dlog.echoGga(chunk);
    if (m_dlog.logsAt(6))
        m_dlog.writeDataLog(chunk);
    m_state.counters.bytesIn += quint64(chunk.size());
    m_state.counters.lastChunkMs = m_state.counters.chunkTimer.elapsed();
    // A running mean in which the newest chunk weighs one thirtieth: a mean of 3 ms followed by a
    // chunk of 33 ms gives (3 * 29 + 33) / 30 = 4 ms. Values under 0.01 are cut to 0, as the mean
    // would otherwise only creep towards it.
    m_state.counters.meanChunkMs = (m_state.counters.meanChunkMs * 29 + double(m_state.counters.lastChunkMs)) / 30;
    if (m_state.counters.meanChunkMs < 0.01)
        m_state.counters.meanChunkMs = 0;
    return true;
}

// Sends bytes that did not come from the stream itself. They count in bytesAdded, not in bytesIn,
// so they do not disturb the measured rate, and they neither restart the gap timer nor feed the
// analysis. Bytes arriving while another call is at work are dropped, not queued.
void ProcessStream::processAddedData(const QByteArray &data)
{
    if (data.isEmpty() || m_processing)
        return;
    FlagGuard busy(m_processing);
    m_state.counters.bytesAdded += quint64(data.size());
    m_state.counters.markAddedData();
    if (!m_state.sendToClients)
        return;
    if (!m_state.parsing) {
        sendUnparsed(data, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1"));
        return;
    }
    // Until the format is known the bytes can only go out raw, under the same conditions as the
    // stream's own chunks during the analysis.
    if (!m_state.analysisStarted || m_state.analysisRunning) {
        if (m_state.sendDuringAnalysis && !m_zide.isFiltering() && !m_zide.isTranslating())
            sendUnparsed(data, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1 "
                                              "during Analysis Period."));
        return;
    }
    if (!m_state.isRtcm3) {
        sendUnparsed(data, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1"));
        return;
    }
    m_state.chunk.clear();
    // Uses decodeWholeFrames instead of decode, as added data is a unit of its own and not a
    // continuation of the stream's bytes. A result of -1 sends nothing.
    m_state.chunk.msgsInChunk = m_state.rtcm3.decodeWholeFrames(data, &m_state.chunk.frames, &m_state.chunk.types, &m_state.chunk.texts, m_zide.isZideTransActive(), &m_state.chunk.ephs);
    if (m_state.chunk.msgsInChunk == -1)
        return;
    m_state.msgsDecoded += m_state.chunk.msgsInChunk;
    m_zide.markFilteredMessages();
    m_zide.insertGeneratedMessages();
    // sendDecoded reads its argument only for RTCM 2, and this path is RTCM 3, so the frames in
    // m_state.chunk are all it needs.
    sendDecoded(QByteArray());
}

// Gives the number of clients served; callers treat a negative result as a failure. Without a
// server nobody is served, which is 0 and no error.
int ProcessStream::fanOut(const QByteArray &data)
{
    if (!m_state.server)
        return 0;
    return m_state.server->fanOutData(m_state.mountPt, data, this);
}

// errorText must contain %1, which is filled with the escaped mount point name. On failure the
// client count falls to 0 and no bytes are counted; otherwise a chunk of 200 bytes sent to 3
// clients adds 600.
void ProcessStream::sendUnparsed(const QByteArray &chunk, const QString &errorText)
{
    const int n = fanOut(chunk);
    if (n < 0) {
        m_state.counters.currentClients = 0;
        log(errorText.arg(escHtml(getMountPtName())), 2);
        return;
    }
    m_state.counters.currentClients = n;
    m_state.counters.bytesOut += quint64(n) * quint64(chunk.size());
    m_state.counters.bytesUsed += quint64(n) * quint64(chunk.size());
}

// Copies the mount point's details into the caster table's entry of the same name, looked up in
// two ways. Nothing is copied when the entry is the mount point itself, but the tables are
// invalidated in that case too, since its fields may have changed.
void ProcessStream::updateCasterEntry(bool keepPlaceholderLine)
{
    StreamCasterTable *table = m_state.server ? m_state.server->streamTable() : nullptr;
    if (!table || !m_state.mountPt)
        return;
    MountPt *entry = table->findMountPt(getMountPtName(), false);
    if (!entry)
        entry = table->findMountPt(getMountPtName(), true);
    if (entry && entry != m_state.mountPt) {
        // Saved before copyFrom overwrites it, so the old line can be put back while the new
        // details are still pending.
        const QString kept = entry->strLine(true, false);
        entry->copyFrom(m_state.mountPt);
        table->setTableChanged(true);
        if (keepPlaceholderLine && entry->isFormatDetailsPending(true))
            entry->setStrLine(kept, true);
    }
    table->invalidateTables();
}

// Decodes one chunk after the analysis and sends the result. Marking, inserting and the content
// updates come before sendDecoded, because it sends m_state.chunk as it finds it; summaries,
// orbits and the navigation filter follow, so clients do not wait for them.
void ProcessStream::decodeChunk(const QByteArray &chunk, bool quiet)
{
    // The translations are loaded before the first decoded chunk, so no
    // decoded message leaves untranslated.
    m_zide.startTranslations();
    if (m_state.isRtcm3) {
        QByteArray input = chunk;
        // The clients already have the start of this frame, so its remaining bytes go out raw and
        // are kept from the decoder, which could not make a frame of them.
        if (!m_state.straddleSent.isEmpty()) {
            const int rest = takeStraddlingBytes(chunk);
            if (rest > 0) {
                m_chunkForwarded = true;
                if (m_state.sendToClients)
                    sendUnparsed(chunk.left(rest), QStringLiteral("Error: Problems in sending bulk data to clients in stream %1"));
                input = chunk.mid(rest);
            }
        }
        // The opposite case: this start was never sent, so it is put in front and the frame is
        // decoded and sent whole.
        if (!m_state.straddleUnsent.isEmpty()) {
            input.prepend(m_state.straddleUnsent);
            m_state.straddleUnsent.clear();
        }
        // Tells releaseHeldFrame that the decoder may now be holding part of a frame.
        m_rtcm3Fed = true;
        m_state.chunk.msgsInChunk = m_state.rtcm3.decode(input, &m_state.chunk.frames, &m_state.chunk.types, &m_state.chunk.texts, m_zide.isZideTransActive(), &m_state.chunk.ephs);
        // Loaded before any station data had come, the translated record
        // lacked every received field: load it again once they are here (the
        // generated messages are then built anew from it).
        const sta_t *sta = m_state.rtcm3.state().sta();
        m_zide.reloadTranslationsFor(sta);
    } else if (m_state.isRtcm2) {
        m_state.chunk.msgsInChunk = rtcm2Decoder().consume(chunk, &m_state.chunk.frames, &m_state.chunk.rtcm2Extra, &m_state.chunk.types, &m_state.chunk.texts);
    }
    // -1 means the decoder gave no usable count; adding it would lower msgsDecoded.
    if (m_state.chunk.msgsInChunk != -1) {
        m_state.msgsDecoded += m_state.chunk.msgsInChunk;
        // Filter marks are set before generated messages are inserted, in the same order as
        // processAddedData uses.
        m_zide.markFilteredMessages();
        if (m_state.isRtcm3)
            m_zide.insertGeneratedMessages();
        else
            m_state.chunk.translatedFlags = QList<bool>(); // RTCM 2 messages are never translated
    }
    // While the entry's details are still pending the update is armed again with each chunk, so
    // one that could not fill them is repeated.
    if (!quiet && m_state.isRtcm3 && !m_state.contentUpdateDue90 && m_state.mountPt && m_state.mountPt->isFormatDetailsPending(true))
        m_state.contentUpdateDue90 = true;
    if (m_state.isRtcm3) {
        // Stops at the shorter of the two lists, since frames and types are read by the same
        // index.
        for (int i = 0; i < m_state.chunk.frames.size() && i < m_state.chunk.types.size(); ++i)
            if (isStationType(m_state.chunk.types.at(i)))
                m_zide.storeStationMessage(m_state.chunk.types.at(i), m_state.chunk.frames.at(i));
    }
    // Waits until 90 seconds after the analysis, and looks only in chunks that hold a 1005 or
    // 1006. One such message is enough, so the search stops there; while stationLocated stays
    // false a later chunk tries again.
    if (m_state.isRtcm3 && !m_state.stationLocated && m_state.counters.analysisEndTimer.elapsed() > kContentMs90 && m_state.chunk.msgsInChunk > 0) {
        for (int i = 0; i < m_state.chunk.msgsInChunk && i < m_state.chunk.types.size(); ++i) {
            if (m_state.chunk.types.at(i) == 1005 || m_state.chunk.types.at(i) == 1006) {
                m_content.locateStation();
                break;
            }
        }
    }
    // Comes before the 900-second test because contentUpdate90 is what arms it.
    if (m_state.isRtcm3 && m_state.contentUpdateDue90 && m_state.counters.analysisEndTimer.elapsed() > kContentMs90)
        contentUpdate90(quiet);
    if (!quiet && m_state.isRtcm3 && m_contentUpdateDue900 && m_state.counters.analysisEndTimer.elapsed() > kContentMs900)
        contentUpdate900();
    if (m_state.isRtcm3 && m_content.hasObservationMsgs()) {
        m_state.counters.obsTimer.start();
        m_health.rearmObsCaution();
    }
    sendDecoded(chunk);
    m_state.counters.sendMs = m_state.counters.chunkTimer.elapsed();
    if (m_dlog.isShowingMsgTypes() && m_state.chunk.msgsInChunk > 0) {
        if (m_state.isRtcm3)
            m_content.logRtcm3Summary();
        if (m_state.isRtcm2)
            m_content.logRtcm2Summary();
    }
    // Only mount points with RTCM3EPH in their name share their orbits, and only for chunks that
    // bring ephemerides.
    if (m_state.isRtcm3 && m_state.chunk.msgsInChunk > 0 && getMountPtName().contains(QLatin1String("RTCM3EPH")) && m_content.hasEphemerisMsgs())
        publishOrbits();
    // Also how the filter is freed after it has been switched off: the next decoded chunk releases
    // it.
    if (m_state.isRtcm3 && m_nav.isNavFilterOn())
        m_nav.runNavFilter();
    else
        m_nav.releaseNavFilter();
    if (m_state.isRtcm3 && m_dlog.isShowingInRtcmViewer())
        m_dlog.forwardToRtcmViewer();
}

// How many leading bytes of the chunk complete the frame whose start went
// out raw at the end of the analysis. A start that is no frame header
// completes nothing.
int ProcessStream::takeStraddlingBytes(const QByteArray &chunk)
{
    int used = 0;
    while (!m_state.straddleSent.isEmpty() && used < chunk.size()) {
        // The length is in the second and third bytes, so the header is completed byte by byte
        // before anything is computed. These bytes count as used, as they go out raw too.
        if (m_state.straddleSent.size() < 3) {
            m_state.straddleSent.append(chunk.at(used++));
            continue;
        }
        const auto byte = [this](int i) { return int(quint8(m_state.straddleSent.at(i))); };
        // An RTCM 3 frame is a 3-byte header, the message and a 3-byte CRC, with the length in ten
        // bits. D3 00 13 gives 19 + 6 = 25 bytes, so if 10 have been sent, 15 are still to come. A
        // second byte of 4 or more has reserved bits set and yields 0.
        const int frameBytes = byte(1) < 4 ? 6 + (((byte(1) & 3) << 8) | byte(2)) : 0;
        // Limited to what this chunk holds. If the frame needs 15 bytes and only 8 are here, the
        // start grows by 8 and the next chunk supplies the other 7. A frame length of 0 makes this
        // negative and ends the search.
        const int take = std::min(frameBytes - int(m_state.straddleSent.size()), int(chunk.size()) - used);
        if (byte(0) != 0xD3 || take <= 0) {
            m_state.straddleSent.clear();
            break;
        }
        m_state.straddleSent.append(chunk.constData() + used, take);
        used += take;
        if (m_state.straddleSent.size() >= frameBytes)
            m_state.straddleSent.clear();
    }
    return used;
}

// The decoder holds the start of a frame until it is whole; when the stream
// goes out raw from here on (parsing off, a new analysis), that start goes
// first, or clients would get the frame cut.
void ProcessStream::releaseHeldFrame(bool send)
{
    // Nothing has been decoded since the last release, so nothing of this stream can be held.
    if (!m_rtcm3Fed)
        return;
    m_rtcm3Fed = false;
    // The bytes are taken out even when they are not sent, so they cannot be joined to data that
    // comes later.
    const QByteArray held = m_state.rtcm3.takeHeldBytes();
    if (send && !held.isEmpty())
        sendUnparsed(held, QStringLiteral("Error: Problems in sending bulk data to clients in stream %1"));
}

void ProcessStream::publishOrbits()
{
    if (m_state.server)
        m_state.server->sharedState()->publishOrbits(this);
}

// One fan-out call per chunk: the unfiltered frames joined in order, or
// the RTCM 2 chunk whole. Every client gets the same bytes in the same
// order as one call per frame would give.
void ProcessStream::sendDecoded(const QByteArray &chunk)
{
    if (m_state.isRtcm3 && !m_state.chunk.frames.isEmpty()) {
        // Set even when sending is switched off or everything is filtered: the chunk has been
        // dealt with either way.
        m_chunkForwarded = true;
        if (!m_state.sendToClients)
            return;
        QByteArray joined;
        for (int i = 0; i < m_state.chunk.frames.size(); ++i)
            if (!m_state.chunk.isFilteredAt(i))
                joined += m_state.chunk.frames.at(i);
        // With all frames filtered there is no fan-out, and currentClients keeps its last value.
        if (joined.isEmpty())
            return;
        // Counts the joined frames once, whatever the number of clients, while bytesOut below
        // counts them per client: 500 bytes for 4 clients add 500 here and 2000 there.
        m_state.counters.bytesUsed += quint64(joined.size());
        const int n = fanOut(joined);
        if (n < 0) {
            m_state.counters.currentClients = 0;
            log(QStringLiteral("Error: Problems in sending data to clients in stream [%1, %2](per msg)")
                    .arg(escHtml(mountPtSlotLabel()), escHtml(m_state.mountPt ? m_state.mountPt->name() : QString())),
                4);
        } else {
            m_state.counters.currentClients = n;
            m_state.counters.bytesOut += quint64(n) * quint64(joined.size());
        }
        if (m_state.server)
            m_state.server->sendDsrcMessages(this);
    } else if (m_state.isRtcm2) {
        m_chunkForwarded = true;
        if (!m_state.sendToClients || chunk.isEmpty())
            return;
        const int n = fanOut(chunk);
        if (n < 0) {
            m_state.counters.currentClients = 0;
            log(QStringLiteral("Error: Problems in sending RTCM2 data to clients in stream %1").arg(escHtml(getMountPtName())), 2);
        } else {
            m_state.counters.currentClients = n;
            m_state.counters.bytesOut += quint64(n) * quint64(chunk.size());
            m_state.counters.bytesUsed += quint64(chunk.size());
        }
        if (m_state.server)
            m_state.server->sendDsrcMessages(this);
    }
}

// First measured description of the stream. Entries that are not filled automatically are
// overwritten with the findings; the others are completed only where details are empty or pending,
// apart from a carrier count that is already there and gets corrected.
void ProcessStream::contentUpdate90(bool quiet)
{
    // Cleared first, so the update runs once per arming.
    m_state.contentUpdateDue90 = false;
    const QString content = m_content.rtcm3ContentText(true, true);
    const qint64 bytes = qint64(m_state.counters.bytesIn - m_state.counters.bytesInAtAnalysisEnd);
    const qint64 seconds = m_state.counters.analysisEndTimer.elapsed() / 1000;
    // Bits per second in whole numbers, then rounded in steps of 20: 45000 bytes in 90 seconds
    // give 360020 / 90 = 4000. Less than one second gives 0, which avoids a division by zero.
    const qint64 rate = seconds > 0 ? qint64(roundToStep(double((bytes * 8 + 20) / seconds), 20)) : 0;
    const QString upTime = durationText(m_state.counters.sessionTimer.elapsed() / 1000 * 1000, false, false);
    MountPt *mp = m_state.mountPt;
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
            // Past 250000 bytes in total the automatic entry's details are left as they are; only
            // the format version is still written.
            if (m_state.counters.bytesIn < 250000) {
                mp->setStrFormatDetails(content, true);
                log(QStringLiteral("Initial Message Stream Content Updated/Added: <b>%1</b><br>&nbsp;&nbsp;&nbsp;Initial "
                                   "Stream Rate: <b>%L2</b> bps (measured), up time: %3")
                        .arg(content)
                        .arg(rate)
                        .arg(upTime),
                    6);
            }
            mp->setStrFormat(MountPt::rtcm3VersionText(mp->strFormat(true), m_content.rtcm3TypeList(true)), true);
        } else if (m_state.counters.bytesIn < 250000 && !mp->strCarrier(true).isEmpty() && m_content.carrierCount() > 0) {
            mp->setStrCarrier(QString::number(m_content.carrierCount()), true);
        }
    }
    clearToolTip();
    // The later update is armed only if a rate could be measured, so a stream without one is not
    // described again.
    if (rate > 0 && !quiet)
        m_contentUpdateDue900 = true;
    updateCasterEntry(false);
    if (m_state.server)
        m_state.server->scheduleZideAddRefresh();
    clearToolTip();
}

// The rate is measured over the time since the analysis ended; the session
// clock restarts at every outage and would overstate it.
void ProcessStream::contentUpdate900()
{
    // Second and last of the two updates, repeated only if contentUpdate90 arms it again. It
    // refines rate and content over a longer time and leaves carrier, systems and format as they
    // are.
    m_contentUpdateDue900 = false;
    const QString content = m_content.rtcm3ContentText(true, true);
    const double seconds = double(m_state.counters.analysisEndTimer.elapsed() / 1000);
    const qint64 rate = seconds != 0.0
        ? qint64(roundToStep((double(qint64(m_state.counters.bytesIn - m_state.counters.bytesInAtAnalysisEnd)) * 8 + 40) / seconds, 20))
        : 0;
    if (m_state.mountPt) {
        // An automatic entry gets new details only while its text still contains the pending mark;
        // its bitrate is not written here at all.
        const bool write = !m_state.mountPt->isAutoFill() || m_state.mountPt->strFormatDetails(true).contains(QLatin1String(";PENDING;"));
        if (!m_state.mountPt->isAutoFill())
            m_state.mountPt->setStrBitrate(QString::number(rate), true);
        if (write) {
            m_state.mountPt->setStrFormatDetails(content, true);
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
    return m_state.mountPt && m_state.mountPt->isHidden();
}

void ProcessStream::setHidden(bool on)
{
    if (m_state.mountPt)
        m_state.mountPt->setHidden(on);
}

// Needs 1000 bytes in total and 30 seconds of session. As an outage restarts the session timer, a
// stream that has just come back is reported as not flowing for its first 30 seconds.
bool ProcessStream::isFlowing() const
{
    return m_state.active && m_state.counters.bytesIn >= 1000 && m_state.counters.sessionTimer.elapsed() >= 30000;
}

// Gives the position that clients see: the translated one when a translation is set and active,
// else the received one. When it returns false the array has not been written, so callers must
// test the result.
bool ProcessStream::stationEcef(double ecef[3]) const
{
    const RtcmState &st = m_state.rtcm3.state();
    if (!st.hasRtcm())
        return false;
    const double *pos = (m_zide.isTranslating() && st.ecef_active) ? st.tsta.pos : st.sta()->pos;
    for (int i = 0; i < 3; ++i)
        ecef[i] = pos[i];
    return true;
}

// An estimate in bytes. Parts created on demand, such as the RTCM 2 decoder and the analyser,
// count only while they exist.
qint64 ProcessStream::getMemoryUse() const
{
    qint64 use = qint64(sizeof(*this)) + m_state.rtcm3.memoryUsed() + (m_state.rtcm2 ? m_state.rtcm2->sizeInMemory() : 0);
    if (m_state.mountPt)
        use += m_state.mountPt->memoryUsed();
    if (m_state.analyser)
        use += m_state.analyser->getMemoryUse();
    if (m_state.connections)
        use += m_state.connections->memoryUse();
    use += m_nav.getMemoryUse();
    return use;
}

// Clears the decoders' counts but not the format flags, so decoding goes on in the known format
// unless the caller clears those as well.
void ProcessStream::resetDecoders()
{
    if (m_state.rtcm2)
        m_state.rtcm2->clearCounts();
    m_state.rtcm3.clearCounts();
}

// Creates the decoder at first use, so streams in other formats do without it. It needs the names
// set here, because init and setMountPt pass them on only to a decoder that already exists.
Rtcm2Decoder &ProcessStream::rtcm2Decoder()
{
    if (!m_state.rtcm2) {
        m_state.rtcm2 = std::make_unique<Rtcm2Decoder>();
        m_state.rtcm2->setUp(m_state.console, m_state.verbose, getMountPtName());
        m_state.rtcm2->updateNames(m_state.ownerTag, m_state.mountTag);
    }
    return *m_state.rtcm2;
}

void ProcessStream::clearToolTip()
{
    m_state.toolTipText.clear();
    m_state.toolTipTime = Clock::instance()->nowUtc();
    // The slot is found by its name at run time, so renaming it in the dialog would still compile
    // but stop the refresh. The direct connection runs it before this call returns.
    if (QObject *dialog = m_zide.getZideMainDialog())
        QMetaObject::invokeMethod(dialog, "updateStaticText", Qt::DirectConnection);
}

// Stops logging and the navigation filter and forgets the stored station messages. Parsing and the
// format flags stay; the flags are cleared when the next parsed chunk starts the new analysis.
void ProcessStream::resetLoggingAndAnalysis()
{
    m_dlog.stopLogging();
    m_dlog.hideRawViews();
    m_nav.setNavFilterOn(false);
    m_zide.clearStationMessages();
    m_state.analysisStarted = m_state.analysisRunning = false;
}
