/*
 * Runs an RTKLIB positioning filter on the observations of one stream, using the orbits decoded by
 * another stream that the server's shared state names. Each call for a chunk opens the chart if
 * needed, sets up the filter state on first use, waits for orbits, and computes one position when
 * the chunk completes an epoch. Positions go to the solution store, which the chart draws from.
 * The chart's signals lead back here to change the mode or stop the filter. Switching off only
 * closes the chart; the state itself is freed by the release call that follows.
 */
#include "streams/streamnavfilter.h"

#include "streams/processstream.h"
#include "streams/streamstate.h"

#include "model/mountpt.h"
#include "streams/navchart.h"
#include "streams/streamserver.h"
#include "streams/streamsharedstate.h"

#include <cstring>
#include <new>

// The filter state and its two option sets; allocated when the filter
// starts, freed when it is released.
struct NavFilterState
{
    // runNavFilter() clears the whole struct with memset, so its members must remain plain C data.
    rtk_t rtk;
    prcopt_t singleOptions;
    prcopt_t pppOptions;
};

namespace {

const QString kOrbitStreamName = QStringLiteral("RTCM3EPH");
// A public caster offering a free stream of broadcast orbits, named in the hint.
const QString kOrbitStreamHint = QStringLiteral("products.igs-ip.net:2101");

// Single point positioning from GPS code, with broadcast orbits, the broadcast ionosphere model
// and the Saastamoinen troposphere. Angles are in radians, so the 15 degree mask is stored as
// about 0.262.
void buildSingleOptions(prcopt_t *o)
{
    *o = prcopt_default;
    o->mode = PMODE_SINGLE;
    o->soltype = 0;
    o->nf = 2;
    o->navsys = SYS_GPS;
    o->elmin = 15.0 * D2R;
    o->sateph = EPHOPT_BRDC;
    o->ionoopt = IONOOPT_BRDC;
    o->tropopt = TROPOPT_SAAS;
    o->dynamics = 0;
    o->tidecorr = 0;
    o->codesmooth = 5;
}

// Static PPP, again with GPS and broadcast orbits. Nearly every field is set here, so the result
// depends little on the library's defaults.
void buildPppOptions(prcopt_t *o)
{
    *o = prcopt_default;
    o->mode = PMODE_PPP_STATIC;
    o->soltype = 0;
    o->nf = 2;
    o->navsys = SYS_GPS;
    o->elmin = 15.0 * D2R;
    o->snrmask.ena[0] = o->snrmask.ena[1] = 0;
    for (auto &row : o->snrmask.mask)
        for (double &v : row)
            v = 0.0;
    o->sateph = EPHOPT_BRDC;
    o->ionoopt = IONOOPT_OFF;
    o->tropopt = TROPOPT_OFF;
    o->dynamics = 0;
    o->tidecorr = 0;
    o->codesmooth = 0;
    o->niter = 1;
    o->modear = 1;
    o->glomodear = 1;
    o->maxout = 5;
    o->minlock = 0;
    o->minfix = 10;
    o->armaxiter = 0;
    o->intpref = 0;
    o->sbascorr = 0;
    o->sbassatsel = 0;
    o->rovpos = 0;
    o->refpos = 0;
    // The code to phase error ratio: with the 0.003 m phase error below, code is weighted at about
    // 0.3 m.
    o->eratio[0] = o->eratio[1] = o->eratio[2] = 100.0;
    const double err[5] = {0.0, 0.003, 0.003, 0.0, 1.0};
    for (int i = 0; i < 5; ++i)
        o->err[i] = err[i];
    o->std[0] = 30.0;
    o->std[1] = 0.03;
    o->std[2] = 0.3;
    o->prn[0] = 1e-4;
    o->prn[1] = 1e-3;
    o->prn[2] = 1e-4;
    o->prn[3] = 10.0;
    o->prn[4] = 10.0;
    o->sclkstab = 5e-12;
    o->thresar[0] = o->thresar[1] = o->thresar[2] = 0.1;
    o->elmaskar = 0.0;
    o->elmaskhold = 0.0;
    o->thresslip = 0.05;
    o->maxtdiff = 30.0;
    o->maxinno = 30.0;
    o->maxgdop = 30.0;
    o->baseline[0] = o->baseline[1] = 0.0;
    for (int i = 0; i < 3; ++i)
        o->ru[i] = o->rb[i] = 0.0;
    for (int &v : o->posopt)
        v = 0;
    // Cleared in full first, so the text that starts with the newline is terminated.
    std::memset(o->pppopt, 0, sizeof(o->pppopt));
    o->pppopt[0] = '\n';
}

} // namespace

// Defined here because the header only declares NavFilterState, and delete needs the complete
// type. It does not free what rtkinit() allocated; rtkfree() has to run before.
void StreamNavFilter::NavStateDeleter::operator()(NavFilterState *state) const
{
    delete state;
}

StreamNavFilter::StreamNavFilter(ProcessStream &stream, StreamState &state)
    : m_ps(stream)
    , m_state(state)
{
}

// Counts the struct alone, not the arrays that rtkinit() allocates for it.
qint64 StreamNavFilter::navFilterStateSize()
{
    return qint64(sizeof(NavFilterState));
}

NavChart *StreamNavFilter::getNavChart() const
{
    return m_navChart.data();
}

QString StreamNavFilter::navFilterModeName(int mode)
{
    switch (mode) {
    case PMODE_SINGLE:
        return QStringLiteral("Simple Least-Squares");
    case PMODE_DGPS:
        return QStringLiteral("Code DGPS/DGNSS");
    case PMODE_KINEMA:
        return QStringLiteral("Kinematic RTK");
    case PMODE_STATIC:
        return QStringLiteral("Static RTK");
    case PMODE_MOVEB:
        return QStringLiteral("Moving-Base RTK");
    case PMODE_FIXED:
        return QStringLiteral("Fixed");
    case PMODE_PPP_KINEMA:
        return QStringLiteral("PPP-Kinemaric");
    case PMODE_PPP_STATIC:
        return QStringLiteral("PPP-Static");
    case PMODE_PPP_FIXED:
        return QStringLiteral("PPP-Fixed");
    default:
        return QStringLiteral("Unknown");
    }
}

// Reads the mode from the filter itself, which can differ from m_navFilterMode while no filter is
// set up.
int StreamNavFilter::getNavFilterRunningMode() const
{
    return m_navState && m_rtkInitialised ? m_navState->rtk.opt.mode : -1;
}

bool StreamNavFilter::chunkHasType(int from, int to) const
{
    // The message count may exceed the list of stored types, so the smaller of the two bounds the
    // loop.
    const int n = qMin(m_state.chunk.msgsInChunk, m_state.chunk.types.size());
    for (int i = 0; i < n; ++i)
        if (m_state.chunk.types.at(i) >= from && m_state.chunk.types.at(i) <= to)
            return true;
    return false;
}

bool StreamNavFilter::hasLegacyObservations() const
{
    return chunkHasType(1001, 1004) || chunkHasType(1009, 1012);
}

bool StreamNavFilter::hasGpsMsm() const
{
    return chunkHasType(1071, 1077);
}

bool StreamNavFilter::hasGpsOrGlonassMsm() const
{
    return chunkHasType(1071, 1077) || chunkHasType(1081, 1087);
}

// Called for each chunk, so it must return cheaply at every stage that is not ready. A chart is
// optional: without one the filter runs in single mode and still fills the store.
void StreamNavFilter::runNavFilter()
{
    const QString name = m_ps.getMountPtName();
    if (!m_navChart) {
        if (name == kOrbitStreamName) {
            m_ps.log(QStringLiteral("<font color=blue><b>NOTE: </b></font>Cannot run a navigation filter on the "
                               "orbital data stream"),
                4);
            return;
        }
        // The server may supply the chart; the registered display factory is asked only when it
        // gives none.
        NavChart *chart = m_state.server ? m_state.server->createNavChart(&m_ps, &m_solutions) : nullptr;
        if (!chart && NavChart::displayFactory())
            chart = NavChart::displayFactory()(&m_ps, &m_solutions);
        if (chart) {
            m_navChart = chart;
            // Connected with m_ps as the context, so that closeNavChart() can cut both connections
            // in one call.
            QObject::connect(chart, &NavChart::chartClosed, &m_ps, [this]() { stopSolution(); });
            QObject::connect(chart, &NavChart::filterModeChanged, &m_ps,
                             [this](bool pppMode) { onNavFilterModeChanged(pppMode); });
        }
    }
    if (m_navChart)
        m_navChart->showChart();
    const bool ppp = m_navChart && m_navChart->isPppMode();

    if (!m_rtkInitialised) {
        if (!m_navState) {
            // Zero-filled before rtkinit, as the library expects.
            m_navState.reset(new (std::nothrow) NavFilterState);
            if (!m_navState) {
                m_ps.log(QStringLiteral("<b>WARNING:</b> Unable to create the navigation filter for <b>%1</b>").arg(name), 4);
                return;
            }
            std::memset(static_cast<void *>(m_navState.get()), 0, sizeof(NavFilterState));
        }
        resetsysopts();
        // Both option sets must be filled before setNavFilterMode(), which hands one of them to
        // rtkinit().
        buildPppOptions(&m_navState->pppOptions);
        buildSingleOptions(&m_navState->singleOptions);
        setNavFilterMode(ppp ? PMODE_PPP_STATIC : PMODE_SINGLE);
        if (ppp)
            m_ps.log(QStringLiteral("&nbsp;&nbsp;&nbsp; <font color=red><b>NewPPP mode not yet ready for use"), 2);
    }

    StreamSharedState *shared = m_state.server ? m_state.server->sharedState() : nullptr;
    if (!shared || !shared->orbitsReady()) {
        // Chunks come several times a second: the wait is told once for each
        // opening of the chart, and again only after orbits came and went.
        if (m_orbitWaitTold)
            return;
        m_orbitWaitTold = true;
        m_ps.log(QStringLiteral("Unable to run a Navigation filter on this stream, awaiting parsed ephemeris data."), 4);
        m_ps.log(QStringLiteral("Need to have a source of orbital data to use such as the <b>RTCM3EPH</b> stream."), 6);
        m_ps.log(QStringLiteral("&nbsp;&nbsp;&nbsp; <font color=green><b>New User Hint:</b></font><br>&nbsp;&nbsp;&nbsp; "
                           "Use the <b>Relay Streams</b> tab to connect to any RTCM3EPH stream.<br>&nbsp;&nbsp;&nbsp; "
                           "A free one is offered by the public caster <b>%1</b>.<br>")
                .arg(kOrbitStreamHint),
            6);
        return;
    }
    m_orbitWaitTold = false;
    ProcessStream *orbitStream = shared->orbitSource();
    rtcm_t *orbitRtcm = orbitStream ? orbitStream->rtcm3Decoder().state().rtcm() : nullptr;
    nav_t *nav = orbitRtcm ? &orbitRtcm->nav : nullptr;
    rtcm_t *rtcm = m_state.rtcm3.state().rtcm();
    // Orbits alone are not enough: this stream must have decoded messages and a state of its own.
    // Any stream whose name contains the orbit stream's name is left out too.
    if (m_state.chunk.msgsInChunk <= 0 || !nav || !rtcm || !m_navState || name.contains(kOrbitStreamName))
        return;
    const bool legacy = hasLegacyObservations();
    // An MSM epoch needs a GPS message in the chunk: 1077 qualifies, 1087 alone does not. Legacy
    // observations count once the decoder flags the epoch as complete or has latched it.
    const bool epoch = (hasGpsOrGlonassMsm() && hasGpsMsm()) || (legacy && rtcm->obsflag == 1)
        || (legacy && m_state.rtcm3.epochLatch());
    if (!epoch)
        return;

    // Uses up the latch, so the same legacy epoch does not trigger a second fix.
    if (legacy)
        m_state.rtcm3.setEpochLatch(false);
    if (m_navChart && m_navChart->isLogPosition())
        m_ps.content().logCurrentMsgList(QStringLiteral("Running Nav filter with:"));
    obs_t &obs = rtcm->obs;
    // rtkpos() takes observations of receiver 1 as the rover; the base station is the one being
    // positioned here.
    for (int i = 0; i < obs.n; ++i)
        obs.data[i].rcv = 1;
    rtkpos(&m_navState->rtk, obs.data, obs.n, nav);
    // This is the orbit stream's own data, not a copy. The broadcast counts n and ng are left
    // alone, as the next fix needs them.
    nav->ns = 0;
    nav->ne = 0;
    rtcm->obsflag = 0;

    m_solutions.addSolution(m_navState->rtk.sol, &m_state.rtcm3.state());
    if (m_navChart)
        m_navChart->refreshFromStore();
}

// Ignored while the filter is off. Before the state exists it only records the mode and clears old
// solutions; after that it restarts the filter from nothing.
void StreamNavFilter::setNavFilterMode(int mode)
{
    if (!m_navFilterOn)
        return;
    m_ps.log(QStringLiteral("Changed the active navigation filter: [#%1], <b>%2</b> to be a: <font color=blue><b>%3</b></font> "
                       "type.")
            .arg(m_state.mountPt ? m_state.mountPt->slotLabel() : QString(), m_ps.getMountPtName(), navFilterModeName(mode)),
        4);
    m_navFilterMode = mode;
    m_solutions.clear();
    if (!m_navState)
        return; // initialised when the filter first runs
    // The arrays must be freed before the memset below wipes their pointers.
    if (m_rtkInitialised)
        rtkfree(&m_navState->rtk);
    m_rtkInitialised = true;
    // An open chart's PPP box decides, not the mode passed in. Without a chart every mode but
    // static PPP gets the single point options.
    const bool ppp = m_navChart ? m_navChart->isPppMode() : mode == PMODE_PPP_STATIC;
    std::memset(static_cast<void *>(&m_navState->rtk), 0, sizeof(rtk_t));
    rtkinit(&m_navState->rtk, ppp ? &m_navState->pppOptions : &m_navState->singleOptions);
    m_navState->rtk.opt.navsys = SYS_GPS;
}

// Stores the mode itself because setNavFilterMode() returns early, without storing it, while the
// filter is off.
void StreamNavFilter::onNavFilterModeChanged(bool pppMode)
{
    m_navFilterMode = pppMode ? PMODE_PPP_STATIC : PMODE_SINGLE;
    setNavFilterMode(m_navFilterMode);
}

// The filter state stays allocated until releaseNavFilter() runs.
void StreamNavFilter::stopSolution()
{
    m_navFilterOn = false;
    closeNavChart();
}

void StreamNavFilter::closeNavChart()
{
    NavChart *chart = m_navChart.data();
    // The pointer is cleared and the signals are cut before closeChart(), so a chartClosed signal
    // cannot come back into stopSolution(). deleteLater() is needed since this can run inside a
    // signal of the chart itself.
    m_navChart.clear();
    m_orbitWaitTold = false;
    if (chart) {
        QObject::disconnect(chart, nullptr, &m_ps, nullptr);
        chart->closeChart();
        chart->deleteLater();
    }
    m_solutions.clear();
}

// Harmless to repeat for every chunk: with nothing set up it changes nothing. A hidden chart is
// kept, and the solutions with it.
void StreamNavFilter::releaseNavFilter()
{
    if (m_navChart && !m_navChart->isChartHidden())
        closeNavChart();
    if (m_rtkInitialised && m_navState)
        rtkfree(&m_navState->rtk);
    m_rtkInitialised = false;
    m_navState.reset();
    m_orbitWaitTold = false;
}
