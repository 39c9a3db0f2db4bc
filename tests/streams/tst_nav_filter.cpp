// The in-stream navigation filter: orbits from the "RTCM3EPH" stream,
// observations of a known point from a second stream, both encoded with
// RTKLIB; fixes, modes, the chart window's life and the orbit stream going away.
#include "support/streamfixture.h"

#include "foundation/datafolder.h"
#include "streams/navchart.h"
#include "streams/streamsharedstate.h"

#include <QtTest>

#include <cstdlib>
#include <cstring>

namespace {

// A chart window without a window: the two boxes, counts of calls.
class TestNavChart : public NavChart
{
public:
    bool isPppMode() const override { return ppp; }
    bool isLogPosition() const override { return logPosition; }
    void refreshFromStore() override { ++refreshes; }
    void showChart() override { ++shows; }
    bool isChartHidden() const override { return hidden; }
    // The flag is set before the signal goes out, so a slot that closes the chart again finds it
    // closed and the signal is sent once.
    void closeChart() override
    {
        if (!closed) {
            closed = true;
            emit chartClosed(0);
        }
    }

    bool ppp = false;
    bool logPosition = false;
    bool hidden = false;
    bool closed = false;
    int refreshes = 0;
    int shows = 0;
};

// A GPS constellation of 32 satellites with broadcast ephemerides and the
// code ranges a receiver at a known point measures, with the satellite clock,
// broadcast ionosphere and Saastamoinen troposphere delays of the
// single-point model.
class Sky
{
public:
    // rtcm_t is a very large C structure, so it goes on the heap, zeroed. init_rtcm() then
    // allocates the arrays inside it. A constructor has no result to report a failure with, hence
    // the abort.
    Sky()
        : m_rtcm(static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t))))
    {
        if (!m_rtcm || !init_rtcm(m_rtcm))
            std::abort();
        // RTCM 3 messages carry a shortened week number and times within the week, which a decoder
        // completes from the current date. Orbits dated now therefore come out in the right week.
        gtime_t now = utc2gpst(timeget());
        int week = 0;
        const double tow = time2gpst(now, &week);
        // MT1019 sends the reference time in steps of 16 seconds. Rounded down first, it survives
        // encoding unchanged: 100,007 s of the week becomes 100,000 s.
        m_t0 = gpst2time(week, std::floor(tow / 16.0) * 16.0);
        for (int prn = 1; prn <= kSats; ++prn) {
            eph_t e;
            std::memset(&e, 0, sizeof e);
            e.sat = satno(SYS_GPS, prn);
            // Both issue numbers agree within a satellite's ephemeris, and the satellite number
            // keeps them within the 8 bits that the IODE has in the message.
            e.iode = prn;
            e.iodc = prn;
            e.week = week;
            e.toe = e.toc = e.ttr = m_t0;
            e.toes = time2gpst(m_t0, nullptr);
            e.code = 1;
            e.fit = 4;
            // The message carries the square root of the semi-major axis, 5153.7, which makes an
            // orbit radius of about 26,560 km.
            e.A = 5153.7 * 5153.7;
            e.e = 0.005;
            e.i0 = 55.0 * D2R;
            // Eight planes of four satellites. PRN 6 gets plane 1 and slot 1, so its node lies at
            // 45 - 180 = -135 degrees and its mean anomaly is 90 + 15 - 180 = -75 degrees.
            const int plane = (prn - 1) / 4, slot = (prn - 1) % 4;
            // Angles travel as signed semicircles: kept within -180..180 degrees.
            e.OMG0 = (plane * 45.0 - 180.0) * D2R;
            e.M0 = (std::fmod(slot * 90.0 + plane * 15.0, 360.0) - 180.0) * D2R;
            e.OMGd = -8e-9;
            // Clock offsets run from -20 to +20 microseconds, up to 6 km of range. A filter that
            // left the satellite clocks out would miss the test's limit by far.
            e.f0 = 1e-5 * (prn % 5 - 2);
            // RTKLIB satellite numbers start at 1, the array at 0.
            m_rtcm->nav.eph[e.sat - 1] = e;
        }
        // The receiver stands where most satellites are high at the start:
        // the test runs at any time of the week.
        int best = -1;
        // Tries 11 latitudes by 24 longitudes, 264 places. Since best starts at -1 the first place
        // is taken even with no satellite in view, so m_pos is set in any case. Of equal places
        // the first one stays.
        for (int lat = -50; lat <= 50; lat += 10) {
            for (int lon = -180; lon < 180; lon += 15) {
                // RTKLIB's order and units: latitude and longitude in radians, then height in
                // metres.
                const double pos[3] = {lat * D2R, lon * D2R, 400.0};
                const int n = highSatellites(pos, m_t0);
                if (n > best) {
                    best = n;
                    std::memcpy(m_pos, pos, sizeof pos);
                }
            }
        }
        pos2ecef(m_pos, m_rr);
    }
    ~Sky()
    {
        // free_rtcm() releases the arrays inside the structure and not the structure itself, so it
        // has to come before free().
        free_rtcm(m_rtcm);
        std::free(m_rtcm);
    }

    const double *truth() const { return m_rr; }
    static constexpr int kSats = 32;

    int highSatellites(const double *pos, gtime_t t) const
    {
        double rr[3];
        pos2ecef(pos, rr);
        int n = 0;
        for (int prn = 1; prn <= kSats; ++prn) {
            obsd_t o;
            std::memset(&o, 0, sizeof o);
            o.time = t;
            o.sat = uint8_t(satno(SYS_GPS, prn));
            // satposs() takes the signal's travel time from the pseudorange and gives no position
            // without one. A rough 22,000 km, about 0.07 s, is close enough for counting.
            o.P[0] = 2.2e7;
            double rs[6], dts[2], var, e[3], azel[2];
            int svh;
            satposs(t, &o, 1, &m_rtcm->nav, EPHOPT_BRDC, rs, dts, &var, &svh);
            geodist(rs, rr, e);
            satazel(pos, e, azel);
            // Five degrees stricter than the mask in epoch(), so a satellite counted here stays
            // usable for a while as the epochs move on.
            if (azel[1] > 25.0 * D2R)
                ++n;
        }
        return n;
    }

    QByteArray ephemerides()
    {
        QByteArray bytes;
        for (int prn = 1; prn <= kSats; ++prn) {
            // gen_rtcm3() encodes the ephemeris of the satellite named in ephsat, so each
            // satellite gets a frame of its own. The buffer is overwritten by the next call, hence
            // the copy into the byte array.
            m_rtcm->ephsat = satno(SYS_GPS, prn);
            if (gen_rtcm3(m_rtcm, 1019, 0, 0))
                bytes += QByteArray(reinterpret_cast<const char *>(m_rtcm->buff), m_rtcm->nbyte);
        }
        return bytes;
    }

    // One MT1004 epoch `second` seconds after the orbits' reference time.
    QByteArray epoch(int second)
    {
        const gtime_t t = timeadd(m_t0, second);
        obs_t &obs = m_rtcm->obs;
        // The observation array is reused from epoch to epoch; leaving the old count would append
        // to the previous epoch.
        obs.n = 0;
        for (int prn = 1; prn <= kSats; ++prn) {
            obsd_t o;
            std::memset(&o, 0, sizeof o);
            o.time = t;
            o.sat = uint8_t(satno(SYS_GPS, prn));
            o.code[0] = CODE_L1C;
            o.SNR[0] = uint16_t(45.0 / SNR_UNIT);
            o.P[0] = 2.2e7;
            double azel[2] = {0, 0};
            // The satellite's position depends on the travel time and so on the very range being
            // computed, and the delays depend on its elevation. Each pass starts from the last
            // range and leaves a far smaller error than the one before, so four passes are plenty.
            for (int iter = 0; iter < 4; ++iter) {
                double rs[6], dts[2], var;
                int svh;
                satposs(t, &o, 1, &m_rtcm->nav, EPHOPT_BRDC, rs, dts, &var, &svh);
                double e[3];
                const double r = geodist(rs, m_rr, e);
                satazel(m_pos, e, azel);
                // A satellite clock running ahead shortens the measured range, hence the minus
                // sign. No receiver clock error is added.
                o.P[0] = r - CLIGHT * dts[0] + ionmodel(t, m_rtcm->nav.ion_gps, m_pos, azel)
                    + tropmodel(t, m_pos, azel, 0.7);
            }
            if (azel[1] > 20.0 * D2R)
                obs.data[obs.n++] = o;
        }
        // Kept for the tests, which compare it with the number of satellites the filter says it
        // used.
        visible = obs.n;
        // The epoch time in the message header comes from this field and not from the
        // observations.
        m_rtcm->time = t;
        if (!gen_rtcm3(m_rtcm, 1004, 0, 0))
            return QByteArray();
        return QByteArray(reinterpret_cast<const char *>(m_rtcm->buff), m_rtcm->nbyte);
    }

    int visible = 0;

private:
    rtcm_t *m_rtcm;
    gtime_t m_t0 {};
    double m_pos[3];
    double m_rr[3];
};

// Feeds the chunk until the stream has finished its format analysis.
void pastAnalysisOnChunks(StreamFixture &f, const std::function<QByteArray()> &chunk)
{
    // A stream that has had no data is not in analysis either, so both states are asked. The chunk
    // comes from a function because observations need a new epoch at each turn. After 200 chunks
    // the loop gives up and the checks below fail.
    for (int i = 0; i < 200 && (f.stream->isInAnalysis() || !f.stream->isAnalysisStarted()); ++i) {
        f.stream->processData(chunk());
        f.advance(1000);
    }
    QVERIFY(!f.stream->isInAnalysis());
    QVERIFY(f.stream->isRtcm3());
}

void flushDeletes()
{
    // deleteLater() takes effect in an event loop, which these tests do not run. The null receiver
    // means pending deletions of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const QString kWaiting = QStringLiteral("awaiting parsed ephemeris data.");

} // namespace

// The test functions share the server, the list of charts and the epoch counter, while each builds
// its own sky and streams. Counts of charts are therefore taken relative to the number already
// there.
class TestNavFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void singlePointFixAndModes();
    void orbitStreamGetsNoChart();
    void glonassOnlyMsmRunsNothing();
    void closingTheChartEndsTheFilter();
    void orbitStreamGoingAway();
    void headlessRunsWithoutChart();

private:
    QTemporaryDir m_home;
    StreamTestServer m_server;
    // Guarded pointers, which turn null when the filter's side deletes a chart. The newest chart
    // is last.
    QList<QPointer<TestNavChart>> m_charts;
    // Goes on counting through the test functions, so that no stream is given an epoch older than
    // its last one.
    int m_epoch = 0;
};

void TestNavFilter::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The folders have to be redirected before DataFolder::establish(), or the test would work in
    // the user's own home.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_home.filePath(QStringLiteral("data"))));
    m_server.chartFactory = [this](ProcessStream *, SolutionSet *) {
        auto *chart = new TestNavChart;
        m_charts.append(chart);
        return chart;
    };
}

void TestNavFilter::singlePointFixAndModes()
{
    Sky sky;
    // This stream is set up before any orbit stream exists, since the first half looks at the
    // filter while it waits for orbits.
    StreamFixture base(MountPtType::RawTcp, QStringLiteral("BASE1"), &m_server);
    pastAnalysisOnChunks(base, [&] { return sky.epoch(m_epoch++); });
    base.stream->navFilter().setNavFilterOn(true);

    // Before any orbits: the chart opens and the three waiting lines are
    // written once, not with every chunk; a chart opened again tells them again.
    const QStringList waitingLines {kWaiting, QStringLiteral("Need to have a source of orbital data"),
                                    QStringLiteral("New User Hint:")};
    const int chartsBefore = m_charts.size();
    for (int opening = 1; opening <= 2; ++opening) {
        if (opening == 2) {
            // Closing the chart switches the filter off through the chartClosed signal, so it has
            // to be switched on again for the second opening.
            m_charts.last()->closeChart();
            QVERIFY(!base.stream->navFilter().isNavFilterOn());
            base.stream->navFilter().setNavFilterOn(true);
        }
        for (int i = 0; i < 4; ++i)
            base.stream->processData(sky.epoch(m_epoch++));
        // Four chunks went in per opening, yet charts and lines grow by one: one of each after
        // four chunks, two after eight.
        QCOMPARE(m_charts.size(), chartsBefore + opening);
        for (const QString &line : waitingLines)
            QCOMPARE(base.logCount(line), opening);
    }
    QVERIFY(base.stream->navFilter().getSolutionStore()->isEmpty());
    QCOMPARE(base.stream->navFilter().getNavFilterRunningMode(), int(PMODE_SINGLE));
    QVERIFY(base.logText(QStringLiteral("Changed the active navigation filter")).contains(QLatin1String("Simple Least-Squares")));

    StreamFixture orbits(MountPtType::Relay, QStringLiteral("RTCM3EPH"), &m_server);
    pastAnalysisOnChunks(orbits, [&] { return sky.ephemerides(); });
    // A full set of orbits goes in once more after the analysis, when the stream is certain to be
    // parsing, and only then is the shared state asked.
    orbits.stream->processData(sky.ephemerides());
    QVERIFY(m_server.shared.orbitsReady());

    QVERIFY(sky.visible == 0 || sky.visible >= 5);
    for (int i = 0; i < 3; ++i)
        base.stream->processData(sky.epoch(m_epoch++));
    // Position and receiver clock make four unknowns, so five satellites leave one measurement to
    // spare.
    QVERIFY2(sky.visible >= 5, qPrintable(QString::number(sky.visible)));
    SolutionSet *store = base.stream->navFilter().getSolutionStore();
    QCOMPARE(store->count(), 3);
    QCOMPARE(store->statusAt(2), double(SOLQ_SINGLE));
    QCOMPARE(store->observationsAt(2), double(sky.visible));
    double ct, lat, lon, ht;
    store->getLastSolution(&ct, &lat, &lon, &ht);
    // The store gives degrees, pos2ecef() takes radians.
    const double pos[3] = {lat * D2R, lon * D2R, ht};
    double rr[3];
    pos2ecef(pos, rr);
    double d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = rr[k] - sky.truth()[k];
    // The ranges hold no noise and use the delay models of the filter itself, so the result has to
    // land close to the true point. The distance is taken in three dimensions.
    QVERIFY2(norm(d, 3) < 5.0, qPrintable(QString::number(norm(d, 3))));
    TestNavChart *chart = m_charts.last();
    // Refreshes follow solutions, three of them. The chart was shown at least five times, so
    // showing it does not depend on a solution: this chart has also lived through the four waiting
    // chunks.
    QCOMPARE(chart->refreshes, 3);
    QVERIFY(chart->shows >= 5);

    // The PPP box: PPP-static, store emptied, the mode-change line.
    chart->ppp = true;
    emit chart->filterModeChanged(true);
    QCOMPARE(base.stream->navFilter().getNavFilterMode(), int(PMODE_PPP_STATIC));
    QCOMPARE(base.stream->navFilter().getNavFilterRunningMode(), int(PMODE_PPP_STATIC));
    QVERIFY(store->isEmpty());
    QCOMPARE(base.logCount(QStringLiteral("<font color=blue><b>PPP-Static</b></font> type.")), 1);
    base.stream->processData(sky.epoch(m_epoch++));
    // One and not four, because the change of mode emptied the store. The PPP run starts a new
    // series.
    QCOMPARE(store->count(), 1);
    chart->ppp = false;
    emit chart->filterModeChanged(false);
    QCOMPARE(base.stream->navFilter().getNavFilterRunningMode(), int(PMODE_SINGLE));
    QCOMPARE(base.logCount(QStringLiteral("Simple Least-Squares")), 2);

    // The log-position box dumps the chunk's messages before each run.
    chart->logPosition = true;
    base.stream->processData(sky.epoch(m_epoch++));
    QVERIFY(base.logCount(QStringLiteral("Running Nav filter with:")) >= 1);
}

void TestNavFilter::orbitStreamGetsNoChart()
{
    Sky sky;
    StreamFixture orbits(MountPtType::Relay, QStringLiteral("RTCM3EPH"), &m_server);
    pastAnalysisOnChunks(orbits, [&] { return sky.ephemerides(); });
    orbits.stream->navFilter().setNavFilterOn(true);
    const int chartsBefore = m_charts.size();
    // Being switched on is not enough: on the orbit stream itself the chunk brings one refusal in
    // the log, no chart and no filter state.
    orbits.stream->processData(sky.ephemerides());
    QCOMPARE(m_charts.size(), chartsBefore);
    QCOMPARE(orbits.logCount(QStringLiteral("Cannot run a navigation filter on the orbital data stream")), 1);
    QVERIFY(!orbits.stream->navFilter().isNavFilterInitialised());

    // A name that only contains it gets a chart but never a fix.
    StreamFixture copy(MountPtType::Relay, QStringLiteral("RTCM3EPH_COPY"), &m_server);
    pastAnalysisOnChunks(copy, [&] { return sky.epoch(m_epoch++); });
    copy.stream->navFilter().setNavFilterOn(true);
    copy.stream->processData(sky.epoch(m_epoch++));
    QCOMPARE(m_charts.size(), chartsBefore + 1);
    QVERIFY(copy.stream->navFilter().getSolutionStore()->isEmpty());
}

void TestNavFilter::glonassOnlyMsmRunsNothing()
{
    Sky sky;
    StreamFixture orbits(MountPtType::Relay, QStringLiteral("RTCM3EPH"), &m_server);
    pastAnalysisOnChunks(orbits, [&] { return sky.ephemerides(); });
    orbits.stream->processData(sky.ephemerides());
    StreamFixture base(MountPtType::RawTcp, QStringLiteral("BASE2"), &m_server);
    // These epochs come from the fixture's encoder and not from the sky. GPS and GLONASS MSM4
    // together carry the stream through its analysis.
    pastAnalysisOnChunks(base, [&] { return base.epoch(m_epoch++, {1074, 1084}); });
    base.stream->navFilter().setNavFilterOn(true);
    // GLONASS messages alone: the filter gets set up but must not produce a solution.
    base.stream->processData(base.epoch(m_epoch++, {1084}));
    base.stream->processData(base.epoch(m_epoch++, {1084}));
    QVERIFY(base.stream->navFilter().isNavFilterInitialised());
    QVERIFY(base.stream->navFilter().getSolutionStore()->isEmpty());
    // The cross-check: GPS messages in the same setting do give a solution, so the empty store
    // above was due to the message type and not to missing orbits.
    base.stream->processData(base.epoch(m_epoch++, {1074}));
    QVERIFY(!base.stream->navFilter().getSolutionStore()->isEmpty());
}

void TestNavFilter::closingTheChartEndsTheFilter()
{
    Sky sky;
    StreamFixture orbits(MountPtType::Relay, QStringLiteral("RTCM3EPH"), &m_server);
    pastAnalysisOnChunks(orbits, [&] { return sky.ephemerides(); });
    orbits.stream->processData(sky.ephemerides());
    StreamFixture base(MountPtType::RawTcp, QStringLiteral("BASE3"), &m_server);
    pastAnalysisOnChunks(base, [&] { return sky.epoch(m_epoch++); });
    base.stream->navFilter().setNavFilterOn(true);
    base.stream->processData(sky.epoch(m_epoch++));
    QCOMPARE(base.stream->navFilter().getSolutionStore()->count(), 1);
    QPointer<TestNavChart> chart = m_charts.last();
    QCOMPARE(base.stream->navFilter().getNavChart(), chart.data());

    // The end comes in two steps. The signal at once switches the filter off, empties the store
    // and lets go of the chart, which is deleted later. The filter state itself stays until the
    // next chunk arrives.
    chart->closeChart(); // the user closes the window
    QVERIFY(!base.stream->navFilter().isNavFilterOn());
    QVERIFY(base.stream->navFilter().getSolutionStore()->isEmpty());
    QVERIFY(!base.stream->navFilter().getNavChart());
    flushDeletes();
    QVERIFY(chart.isNull());
    QVERIFY(base.stream->navFilter().isNavFilterInitialised()); // until the next chunk
    // Taken while the state still exists. The next chunk must bring the figure down by more than
    // the size of one rtk_t.
    const qint64 running = base.stream->getMemoryUse();
    base.stream->processData(sky.epoch(m_epoch++));
    QVERIFY(!base.stream->navFilter().isNavFilterInitialised());
    QVERIFY(base.stream->getMemoryUse() < running - qint64(sizeof(rtk_t))); // the filter state is freed
    // Without filter state the running mode reads -1.
    QCOMPARE(base.stream->navFilter().getNavFilterRunningMode(), -1);

    // Switched off with the chart still open: the next chunk closes it and frees the state.
    base.stream->navFilter().setNavFilterOn(true);
    base.stream->processData(sky.epoch(m_epoch++));
    QPointer<TestNavChart> second = m_charts.last();
    // The first pointer is null by now, so this makes sure that a second chart has really been
    // opened.
    QVERIFY(second != chart);
    QCOMPARE(base.stream->navFilter().getSolutionStore()->count(), 1);
    base.stream->navFilter().setNavFilterOn(false);
    base.stream->processData(sky.epoch(m_epoch++));
    QVERIFY(second->closed);
    QVERIFY(!base.stream->navFilter().getNavChart());
    QVERIFY(!base.stream->navFilter().isNavFilterInitialised());
    QVERIFY(base.stream->navFilter().getSolutionStore()->isEmpty());
    flushDeletes();
    QVERIFY(second.isNull());
}

void TestNavFilter::orbitStreamGoingAway()
{
    Sky sky;
    // Held by pointer so that the orbit stream can be taken away while the base stream lives on.
    auto orbits = std::make_unique<StreamFixture>(MountPtType::Relay, QStringLiteral("RTCM3EPH"), &m_server);
    pastAnalysisOnChunks(*orbits, [&] { return sky.ephemerides(); });
    orbits->stream->processData(sky.ephemerides());
    StreamFixture base(MountPtType::RawTcp, QStringLiteral("BASE4"), &m_server);
    pastAnalysisOnChunks(base, [&] { return sky.epoch(m_epoch++); });
    base.stream->navFilter().setNavFilterOn(true);
    base.stream->processData(sky.epoch(m_epoch++));
    QCOMPARE(base.stream->navFilter().getSolutionStore()->count(), 1);
    // The count so far is the starting point, as only lines added after the loss matter.
    const int waiting = base.logCount(kWaiting);

    // Destroys the processor alone; the fixture around it stays until the end.
    orbits->stream.reset(); // the orbit stream's processor goes
    base.stream->processData(sky.epoch(m_epoch++));
    base.stream->processData(sky.epoch(m_epoch++));
    // Two chunks, one new line: the wait is announced again after the loss, but not with each
    // chunk.
    QCOMPARE(base.logCount(kWaiting), waiting + 1);
    // The solution found before the loss is kept, and none is added without orbits.
    QCOMPARE(base.stream->navFilter().getSolutionStore()->count(), 1);
    orbits.reset();
}

// Without a display there is no chart: the filter runs single-point.
void TestNavFilter::headlessRunsWithoutChart()
{
    // A server of its own, because the shared one has a chart factory. With none set,
    // createNavChart() returns null.
    StreamTestServer server;
    Sky sky;
    StreamFixture orbits(MountPtType::Relay, QStringLiteral("RTCM3EPH"), &server);
    pastAnalysisOnChunks(orbits, [&] { return sky.ephemerides(); });
    orbits.stream->processData(sky.ephemerides());
    StreamFixture base(MountPtType::RawTcp, QStringLiteral("BASE5"), &server);
    pastAnalysisOnChunks(base, [&] { return sky.epoch(m_epoch++); });
    base.stream->navFilter().setNavFilterOn(true);
    base.stream->processData(sky.epoch(m_epoch++));
    QVERIFY(!base.stream->navFilter().getNavChart());
    QCOMPARE(base.stream->navFilter().getSolutionStore()->count(), 1);
    QCOMPARE(base.stream->navFilter().getNavFilterRunningMode(), int(PMODE_SINGLE));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestNavFilter)
#include "tst_nav_filter.moc"
