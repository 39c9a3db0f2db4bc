/*
 * Keeps a bounded history of position fixes in parallel columns, one index per fix, and derives
 * from it offsets in centimetres, extents, averages and text for pages and maps. setup() chooses
 * the capacity, init() allocates the columns, and addSolution() calls init() itself when they are
 * absent. A new fix is converted, stored at m_count, measured against a reference point and folded
 * into the extents; a full store then drops about the oldest fifth. The reference begins as the
 * first fix and is later replaced by the mean of the stored fixes, after which the stored offsets
 * are computed again.
 */
#include "streams/solutionset.h"

#include "model/mountpt.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/positions.h"
#include "streams/charttime.h"
#include "streams/rtcmstate.h"

#include <QChar>

#include <algorithm>
#include <cmath>

namespace {
const QChar kSolutionDegree(0x00B0);
constexpr double kRadToDeg = 180.0 / M_PI;

// The width pads on the left and never cuts: 51.5 at width 11 with 8 decimals gives 51.50000000,
// while a longer number simply takes more room.
QString solutionFixed(double value, int width, int decimals)
{
    return QStringLiteral("%1").arg(value, width, 'f', decimals);
}

// Moves count entries starting at index n to the front and blanks the rest. The forward move is
// valid on overlapping ranges because the destination lies before the source; n + count must not
// exceed the column's size.
template <typename T>
void shiftColumn(std::vector<T> &column, int n, int count)
{
    std::move(column.begin() + n, column.begin() + n + count, column.begin());
    std::fill(column.begin() + count, column.end(), T());
}
} // namespace

SolutionSet::SolutionSet() = default;

// Chooses sizes and names only. Columns that already exist keep their old size until init() runs,
// so init() has to follow a change of capacity.
bool SolutionSet::setup(Console *console, MountPt *mountPt, bool verbose, int requested)
{
    m_console = console;
    m_mountPt = mountPt;
    m_verbose = verbose;
    if (mountPt)
        mountPt->labelAndArrowName(&m_ownerTag, &m_mountTag);
    // A request below 2 means the limit. The smMemory switch then divides by ten: a request of 30
    // within the limit gives 3, which the minimum below raises to 5.
    int capacity = requested < 2 ? kLimit : std::min(requested, kLimit);
    if (AppSettings::instance()->getSwitch(QStringLiteral("Misc"), QStringLiteral("smMemory"), false))
        capacity /= 10;
    // Below 5 the drop count would be 0 and a full store would write past
    // its columns.
    m_capacity = std::max(capacity, 5);
    // A capacity of 5 gives int(1.1) = 1, and 100 gives int(20.1) = 20.
    m_dropCount = int((m_capacity + 0.5) / 5);
    return true;
}

// Calling it on a filled store blanks it: assign() overwrites the columns, and the count and the
// reference start anew.
bool SolutionSet::init()
{
    const size_t n = size_t(m_capacity);
    try {
        m_spare.assign(n, 0);
        for (auto *column : {&m_latitude, &m_longitude, &m_height, &m_chartTime, &m_fractionNs, &m_offsetNorth,
                             &m_offsetEast, &m_offsetUp, &m_status, &m_sdNorth, &m_sdEast, &m_sdUp, &m_age,
                             &m_ratio, &m_observations, &m_satellites})
            column->assign(n, 0.0);
        m_seconds.assign(n, 0);
    } catch (const std::bad_alloc &) {
        // Some columns may have been allocated before memory ran out. Swapping with an empty
        // vector gives their memory back, which a plain clear() of the vector need not do, and
        // leaves no half-built set.
        for (auto *column : {&m_latitude, &m_longitude, &m_height, &m_chartTime, &m_fractionNs, &m_offsetNorth,
                             &m_offsetEast, &m_offsetUp, &m_status, &m_sdNorth, &m_sdEast, &m_sdUp, &m_age,
                             &m_ratio, &m_observations, &m_satellites})
            std::vector<double>().swap(*column);
        std::vector<qint32>().swap(m_spare);
        std::vector<qint64>().swap(m_seconds);
        log(QStringLiteral("<b>WARNING:</b> Unable to create arrays in SolutionSet::init() callfor <b>%1</b>")
                .arg(displayName()),
            4);
        return false;
    }
    m_count = 0;
    m_needsReference = true;
    return true;
}

// The observation count is read from the decoder as it stands at the call, so the call belongs
// before the decoder moves on to another epoch. Without a decoder state the count is 0.
void SolutionSet::addSolution(sol_t solution, const RtcmState *state)
{
    const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
    addSolution(solution, rtcm ? rtcm->obs.n : 0);
}

void SolutionSet::addSolution(const sol_t &solution, int observations)
{
    // Columns are allocated with the first fix if init() has not run yet. After a failure, each
    // further fix tries again.
    if (!hasColumns())
        init();
    if (!hasColumns()) {
        log(QStringLiteral("Error: Unable to add nav solution to array, key memory not established."), 4);
        return;
    }
    // The fix goes into the first free slot, but m_count rises only near the end, so the averaging
    // below sees just the earlier fixes.
    const int i = m_count;

    // Whole seconds rounded to the nearest, the rest kept in nanoseconds.
    qint64 whole = qint64(solution.time.time);
    // A time of 100 s and 0.75 s becomes 101 s and -250000000 ns; a fraction of exactly 0.5 is not
    // rounded up.
    double fraction = solution.time.sec;
    if (fraction > 0.5) {
        whole += 1;
        fraction -= 1.0;
    }
    m_chartTime[i] = chartTimeOf(whole);
    m_seconds[i] = whole;
    m_fractionNs[i] = fraction * 1e9;

    double pos[3] = {0.0, 0.0, 0.0};
    double sdN = 0, sdE = 0, sdU = 0;
    // A zero position vector has no latitude or longitude to convert; such a solution is stored
    // with zero coordinates and zero deviations.
    if (norm(solution.rr, 3) > 0.0) {
        ecef2pos(solution.rr, pos);
        // RTKLIB keeps the six covariance terms in the order xx, yy, zz, xy, yz, zx; here they are
        // spread into the full symmetric matrix that covenu() takes.
        const double p[9] = {solution.qr[0], solution.qr[3], solution.qr[5],
                             solution.qr[3], solution.qr[1], solution.qr[4],
                             solution.qr[5], solution.qr[4], solution.qr[2]};
        double q[9];
        covenu(pos, p, q);
        // The rotated matrix is ordered east, north, up, so north is q[4] and east is q[0]. A zero
        // or negative variance gives 0, which keeps NaN from the square root out of the columns.
        sdN = q[4] > 0 ? std::sqrt(q[4]) : 0.0;
        sdE = q[0] > 0 ? std::sqrt(q[0]) : 0.0;
        sdU = q[8] > 0 ? std::sqrt(q[8]) : 0.0;
    }
    m_latitude[i] = pos[0] * kRadToDeg;
    m_longitude[i] = pos[1] * kRadToDeg;
    m_height[i] = pos[2];
    m_sdNorth[i] = sdN;
    m_sdEast[i] = sdE;
    m_sdUp[i] = sdU;
    m_status[i] = solution.stat;
    m_satellites[i] = solution.ns;
    m_age[i] = solution.age;
    m_ratio[i] = solution.ratio;
    m_observations[i] = observations;

    // This check only reports; the fix stays in the store and is handed to the mount point like
    // any other.
    if (m_latitude[i] < -90 || m_latitude[i] > 90 || m_longitude[i] < -180 || m_longitude[i] > 180)
        log(QStringLiteral("ERROR: Bad LL data point sent into Solution set, addSolution()for <b>%1</b>")
                .arg(displayName()),
            4);
    if (m_mountPt) {
        m_mountPt->setLatitude(m_latitude[i], false);
        m_mountPt->setLongitude(m_longitude[i], false);
        m_mountPt->setHeight(m_height[i], false);
    }

    if (m_needsReference) {
        double north = 0, east = 0;
        // The step is 0.0001 degree. If that is 11.1 m northward, the factor is 11.1 * 1000000 =
        // 11100000 cm per degree, and a difference of 0.00001 degree becomes 111 cm. The factors
        // stay as this fix sets them when the reference later moves to the mean.
        metresPerDegree(m_latitude[i], m_longitude[i], 0.0001, &north, &east);
        m_scaleNorth = north * 1000000.0;
        m_scaleEast = east * 1000000.0;
        m_offsetNorth[i] = m_offsetEast[i] = m_offsetUp[i] = 0.0;
        m_refLatitude = m_latitude[i];
        m_refLongitude = m_longitude[i];
        m_refHeight = m_height[i];
        // The extents cover fixes 0..i, which here is this fix alone.
        m_count = i + 1;
        recomputePositionExtents();
        recomputeOffsetExtents();
        m_count = i;
        m_needsReference = false;
    } else {
        // With 60 fixes stored, i is 60 and the reference moves to their mean, the incoming fix
        // not included. This has to come before computeOffsets(), or the new offset would refer to
        // the old reference.
        if (i % 30 == 0)
            calculateLLHaverage(true);
        computeOffsets(i);
    }
    widenExtents(i);

    m_count = i + 1;
    // With a capacity of 100, the hundredth fix brings the count to 100 and then down to 80, which
    // leaves room for the next one. The count must fall first, because shiftDown() takes it as the
    // number to keep. The dropped fixes may have held the extremes, so the extents need a full
    // scan.
    if (m_count >= m_capacity) {
        m_count -= m_dropCount;
        shiftDown(m_dropCount);
        recomputePositionExtents();
        recomputeOffsetExtents();
    }
}

void SolutionSet::computeOffsets(int i)
{
    // Degrees times centimetres per degree, and metres times 100: a height of 52.30 over a
    // reference of 52.10 gives 20 cm.
    m_offsetNorth[i] = (m_latitude[i] - m_refLatitude) * m_scaleNorth;
    m_offsetEast[i] = (m_longitude[i] - m_refLongitude) * m_scaleEast;
    m_offsetUp[i] = (m_height[i] - m_refHeight) * 100.0;
}

// Expects m_count already reduced to the number of fixes kept. All columns must move by the same
// n, since a shared index is all that ties a fix together; a new column has to be added here, in
// init() and in clear().
void SolutionSet::shiftDown(int n)
{
    shiftColumn(m_spare, n, m_count);
    for (auto *column : {&m_latitude, &m_longitude, &m_height, &m_chartTime, &m_fractionNs, &m_offsetNorth,
                         &m_offsetEast, &m_offsetUp, &m_status, &m_sdNorth, &m_sdEast, &m_sdUp, &m_age, &m_ratio,
                         &m_observations, &m_satellites})
        shiftColumn(*column, n, m_count);
    shiftColumn(m_seconds, n, m_count);
}

// Makes the plain mean of the stored fixes the new reference. With recompute false, the stored
// offsets and their extents still refer to the old one.
void SolutionSet::calculateLLHaverage(bool recompute)
{
    if (m_count <= 0 || !hasColumns()) {
        // With nothing to average, the next fix is made the reference.
        m_needsReference = true;
        m_refLatitude = m_refLongitude = m_refHeight = 0.0;
        return;
    }
    double sumLat = 0, sumLon = 0, sumHt = 0;
    for (int i = 0; i < m_count; ++i) {
        sumLat += m_latitude[i];
        sumLon += m_longitude[i];
        sumHt += m_height[i];
        if (m_verbose
            && (m_latitude[i] < -90 || m_latitude[i] > 90 || m_longitude[i] < -180 || m_longitude[i] > 180
                || m_height[i] < -1000 || m_height[i] > 1000))
            log(QStringLiteral("ERROR: Bad data point found in Solution set()for <b>%1</b>").arg(displayName()), 2);
    }
    const double lat = sumLat / m_count;
    const double lon = sumLon / m_count;
    const double ht = sumHt / m_count;
    if (m_verbose && (lat < -90 || lat > 90 || lon < -180 || lon > 180))
        log(QStringLiteral("ERROR: Bad data point sent into Solution set calculateLLHaverage()for <b>%1</b>")
                .arg(displayName()),
            2);
    // Kept for the report below: a mean height of 10.20 after a reference of 10.00 is logged as a
    // move of 20 cm.
    const double oldLat = m_refLatitude, oldLon = m_refLongitude, oldHt = m_refHeight;
    m_refLatitude = lat;
    m_refLongitude = lon;
    m_refHeight = ht;
    if (recompute) {
        recomputeLLHaverages();
        recomputePositionExtents();
        recomputeOffsetExtents();
    }
    if (m_verbose) {
        log(QStringLiteral("In SolutionSet::calculateLLHaverage(), new values %1, %2, %3")
                .arg(solutionFixed(lat, 11, 8), solutionFixed(lon, 13, 8), solutionFixed(ht, 7, 3)),
            6);
        log(QStringLiteral("These %1 pts moved the last average by Lat=%2, Lon=%3, Ht=%4  (all in cm)")
                .arg(QString::number(m_count), solutionFixed((lat - oldLat) * m_scaleNorth, 7, 3),
                     solutionFixed((lon - oldLon) * m_scaleEast, 7, 3), solutionFixed((ht - oldHt) * 100.0, 7, 3)),
            6);
    }
}

// Works out the stored offsets again from the current reference; the averages themselves are not
// changed here.
void SolutionSet::recomputeLLHaverages()
{
    bool warned = false;
    for (int i = 0; i < m_count && hasColumns(); ++i) {
        computeOffsets(i);
        // Offsets are in centimetres, so the limit is 50 m. The flag holds this to one warning a
        // pass.
        if (!warned && m_offsetNorth[i] > 5000.0) {
            warned = true;
            log(QStringLiteral("Warning: Large delta data sets in recomputeLLHaverages() for <b>%1</b>, is "
                               "solution unstable?")
                    .arg(displayName()),
                2);
        }
    }
}

// Starts from fix 0 instead of a made-up bound, so the results are values really stored. An empty
// set leaves the previous extents standing.
void SolutionSet::recomputePositionExtents()
{
    if (!hasColumns() || m_count <= 0)
        return;
    m_minLat = m_maxLat = m_latitude[0];
    m_minLon = m_maxLon = m_longitude[0];
    m_minHt = m_maxHt = m_height[0];
    for (int i = 1; i < m_count; ++i) {
        m_minLat = std::min(m_minLat, m_latitude[i]);
        m_maxLat = std::max(m_maxLat, m_latitude[i]);
        m_minLon = std::min(m_minLon, m_longitude[i]);
        m_maxLon = std::max(m_maxLon, m_longitude[i]);
        m_minHt = std::min(m_minHt, m_height[i]);
        m_maxHt = std::max(m_maxHt, m_height[i]);
    }
}

// Has to run after the offsets were rewritten for a new reference, otherwise it would collect
// extremes measured from the old one.
void SolutionSet::recomputeOffsetExtents()
{
    if (!hasColumns() || m_count <= 0)
        return;
    m_minN = m_maxN = m_offsetNorth[0];
    m_minE = m_maxE = m_offsetEast[0];
    m_minU = m_maxU = m_offsetUp[0];
    for (int i = 1; i < m_count; ++i) {
        m_minN = std::min(m_minN, m_offsetNorth[i]);
        m_maxN = std::max(m_maxN, m_offsetNorth[i]);
        m_minE = std::min(m_minE, m_offsetEast[i]);
        m_maxE = std::max(m_maxE, m_offsetEast[i]);
        m_minU = std::min(m_minU, m_offsetUp[i]);
        m_maxU = std::max(m_maxU, m_offsetUp[i]);
    }
}

// Takes in one fix without scanning the store. The extents must already cover at least one fix, so
// that lo <= hi and a value can pass only one of the two bounds.
void SolutionSet::widenExtents(int i)
{
    auto widen = [](double v, double &lo, double &hi) {
        if (v < lo)
            lo = v;
        else if (v > hi)
            hi = v;
    };
    widen(m_latitude[i], m_minLat, m_maxLat);
    widen(m_longitude[i], m_minLon, m_maxLon);
    widen(m_height[i], m_minHt, m_maxHt);
    widen(m_offsetNorth[i], m_minN, m_maxN);
    widen(m_offsetEast[i], m_minE, m_maxE);
    widen(m_offsetUp[i], m_minU, m_maxU);
}

// The columns keep their size, so later fixes need no allocation. Reference and extents are not
// touched here; m_needsReference makes the next fix set both.
void SolutionSet::clear()
{
    m_count = 0;
    m_needsReference = true;
    std::fill(m_spare.begin(), m_spare.end(), 0);
    for (auto *column : {&m_latitude, &m_longitude, &m_height, &m_chartTime, &m_fractionNs, &m_offsetNorth,
                         &m_offsetEast, &m_offsetUp, &m_status, &m_sdNorth, &m_sdEast, &m_sdUp, &m_age, &m_ratio,
                         &m_observations, &m_satellites})
        std::fill(column->begin(), column->end(), 0.0);
    std::fill(m_seconds.begin(), m_seconds.end(), 0);
}

// A caller passes null for the values it does not want. With no fix stored, the accessors are
// asked for index -1.
void SolutionSet::getLastSolution(double *chartTime, double *latitude, double *longitude, double *height) const
{
    const int i = m_count - 1;
    if (chartTime)
        *chartTime = chartTimeAt(i);
    if (latitude)
        *latitude = latitudeAt(i);
    if (longitude)
        *longitude = longitudeAt(i);
    if (height)
        *height = heightAt(i);
}

void SolutionSet::getLastOffsets(double *north, double *east, double *up) const
{
    const int i = m_count - 1;
    if (north)
        *north = offsetNorthAt(i);
    if (east)
        *east = offsetEastAt(i);
    if (up)
        *up = offsetUpAt(i);
}

qint64 SolutionSet::getLastTime() const
{
    return secondsAt(m_count - 1);
}

// Unlike in getLastSolution(), all pointers must be valid here.
void SolutionSet::getPositionExtents(double *minLat, double *maxLat, double *minLon, double *maxLon,
                                     double *minHt, double *maxHt) const
{
    *minLat = m_minLat;
    *maxLat = m_maxLat;
    *minLon = m_minLon;
    *maxLon = m_maxLon;
    *minHt = m_minHt;
    *maxHt = m_maxHt;
}

void SolutionSet::getOffsetExtents(double *minN, double *maxN, double *minE, double *maxE, double *minU,
                                   double *maxU) const
{
    *minN = m_minN;
    *maxN = m_maxN;
    *minE = m_minE;
    *maxE = m_maxE;
    *minU = m_minU;
    *maxU = m_maxU;
}

void SolutionSet::getAverages(int *spare, double *chartTime, double *latitude, double *longitude,
                              double *height) const
{
    qint64 s = 0;
    double t = 0, lat = 0, lon = 0, ht = 0;
    for (int i = 0; i < m_count && hasColumns(); ++i) {
        s += m_spare[i];
        t += m_chartTime[i];
        lat += m_latitude[i];
        lon += m_longitude[i];
        ht += m_height[i];
    }
    // An empty set yields zeros instead of a division by zero. The mean of m_spare is an integer
    // division and drops its remainder.
    const bool any = m_count > 0 && hasColumns();
    *spare = any ? int(s / m_count) : 0;
    *chartTime = any ? t / m_count : 0.0;
    *latitude = any ? lat / m_count : 0.0;
    *longitude = any ? lon / m_count : 0.0;
    *height = any ? ht / m_count : 0.0;
}

void SolutionSet::getReference(double *latitude, double *longitude, double *height) const
{
    *latitude = m_refLatitude;
    *longitude = m_refLongitude;
    *height = m_refHeight;
}

// The table form adds the offsets from the reference; the other form lists positions only.
QString SolutionSet::toHtmlTable(bool asTable) const
{
    if (m_count <= 0 || !hasColumns())
        return QStringLiteral("The SolutionSet queue is empty. ");
    const QString eol = QStringLiteral("\n\r");
    QString text;
    if (asTable) {
        text = QStringLiteral("The SolutionSet has %1 entries.").arg(m_count) + eol;
        text += QStringLiteral(
                    "<table id=btbl><tr><th style=min-width:100px>&nbsp;Fix Count&nbsp;</th>    <th "
                    "style=min-width:150px>&nbsp;Latitude&nbsp;</th>    <th "
                    "style=min-width:150px>&nbsp;Longitude&nbsp;</th>    <th "
                    "style=min-width:120px>&nbsp;Height&nbsp;</th>    <th style=min-width:100px>&nbsp;Delta "
                    "Latitude&nbsp;</th>    <th style=min-width:100px>&nbsp;Delta Longitude&nbsp;</th>    <th "
                    "style=min-width:100px>&nbsp;Delta Height&nbsp;</th></tr>")
            + eol;
        const QString cell = QStringLiteral("<td align='center' valign='center'>");
        // The number shown is the slot, not a lasting identity: once 20 old fixes are dropped, the
        // fix in slot 20 appears as 0.
        for (int i = 0; i < m_count; ++i) {
            text += QStringLiteral("<tr>") + cell + QStringLiteral("&nbsp;%1&nbsp;</td>").arg(i, 2) + cell
                + solutionFixed(m_latitude[i], 11, 8) + QStringLiteral(" &deg;</td>") + cell + solutionFixed(m_longitude[i], 13, 8)
                + QStringLiteral(" &deg;</td>") + cell + solutionFixed(m_height[i], 7, 3) + QStringLiteral(" m;</td>")
                + cell + solutionFixed(m_offsetNorth[i], 4, 3) + QStringLiteral(" cm;</td>") + cell
                + solutionFixed(m_offsetEast[i], 4, 3) + QStringLiteral(" cm;</td>") + cell + solutionFixed(m_offsetUp[i], 4, 3)
                + QStringLiteral(" cm</td></tr>") + eol;
        }
        text += QStringLiteral("</table>") + eol;
        return text;
    }
    text = QStringLiteral("The SolutionSet has %1 entries.<pre>").arg(m_count);
    for (int i = 0; i < m_count; ++i)
        text += QStringLiteral("[%1] ").arg(i, 2) + solutionFixed(m_latitude[i], 11, 8) + kSolutionDegree + QStringLiteral(", ")
            + solutionFixed(m_longitude[i], 13, 8) + kSolutionDegree + QStringLiteral(", ") + solutionFixed(m_height[i], 7, 3)
            + QStringLiteral("m ") + eol;
    text += QStringLiteral("</pre>");
    return text;
}

// Pairs carry longitude first, while the object form names its two values. An empty set gives an
// empty string.
QString SolutionSet::toMapPoints(bool lonLatPairs) const
{
    QString text;
    if (m_count <= 0 || !hasColumns())
        return text;
    for (int i = 0; i < m_count; ++i) {
        if (lonLatPairs)
            text += QStringLiteral("          [%1, %2], \n").arg(solutionFixed(m_longitude[i], 13, 8), solutionFixed(m_latitude[i], 11, 8));
        else
            text += QStringLiteral("          { lat: %1, lng: %2 }, \n")
                        .arg(solutionFixed(m_latitude[i], 11, 8), solutionFixed(m_longitude[i], 13, 8));
    }
    // The last comma is the one after the final bracket, so cutting there also removes the space
    // and newline behind it. The object form keeps its trailing comma.
    if (lonLatPairs)
        text.truncate(text.lastIndexOf(QLatin1Char(',')));
    return text;
}

int SolutionSet::getMemoryUse() const
{
    // Follows from the capacity alone, so the figure does not change as fixes come and go.
    return m_capacity * 152 + 264;
}

void SolutionSet::log(const QString &text, int level) const
{
    // The tags are those setup() fetched, whereas displayName() asks the mount point each time.
    // Without a console the entry is dropped.
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, 0);
}

QString SolutionSet::displayName() const
{
    return m_mountPt ? m_mountPt->displayName() : QString();
}
