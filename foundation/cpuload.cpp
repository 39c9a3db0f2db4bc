/*
 * Turns cumulative kernel tick counters into percentages by keeping the last sample and dividing
 * differences. The machine's load and the process's share keep separate baselines, so reading one
 * never shortens the interval of the other. The free functions share one sampler, whose
 * construction takes the first baseline. The remaining helpers are independent of it; only the
 * marker spreading keeps state between calls.
 */
#include "foundation/cpuload.h"

#include "foundation/clock.h"

#include <QColor>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>

CpuLoad::CpuLoad(const QString &procDir)
    : m_procDir(procDir)
{
    m_systemValid = readTotals(&m_systemLast);
    // Both baselines start from the same sample; from here on each moves only with its own kind of
    // reading.
    m_processTotalsLast = m_systemLast;
    m_processValid = m_systemValid && readProcessTicks(&m_processTicksLast);
}

bool CpuLoad::readTotals(Totals *out) const
{
    QFile file(m_procDir + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // First line: "cpu  user nice system idle iowait irq softirq steal guest
    // guest_nice", in clock ticks summed over all processors. Guest time is
    // already counted in user and nice.
    const QList<QByteArray> fields = file.readLine().simplified().split(' ');
    // The label and four values are the minimum, so idle is present; later columns that are absent
    // count as zero.
    if (fields.size() < 5 || fields[0] != "cpu")
        return false;
    quint64 values[8] = {};
    // Stopping after eight values leaves out the two guest columns, which would otherwise be
    // counted twice in the total.
    for (int i = 0; i < 8 && i + 1 < fields.size(); ++i) {
        bool ok = false;
        values[i] = fields[i + 1].toULongLong(&ok);
        if (!ok)
            return false;
    }
    out->total = 0;
    for (quint64 v : values)
        out->total += v;
    // Values 3 and 4 are idle and iowait: time waiting for a disk counts as idle, not as load.
    out->idle = values[3] + values[4];
    return true;
}

bool CpuLoad::readProcessTicks(quint64 *out) const
{
    QFile file(m_procDir + QStringLiteral("/self/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    // The command name in parentheses may hold blanks and parentheses itself;
    // the fields after the last ")" start with field 3 (state).
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // Field 3 is at index 0 here, so utime (field 14) is at index 11 and stime (field 15) at index
    // 12.
    if (fields.size() < 13)
        return false;
    bool okUser = false;
    bool okSystem = false;
    const quint64 utime = fields[11].toULongLong(&okUser);
    const quint64 stime = fields[12].toULongLong(&okSystem);
    if (!okUser || !okSystem)
        return false;
    *out = utime + stime;
    return true;
}

double CpuLoad::systemLoad()
{
    Totals now;
    if (!readTotals(&now))
        return 0.0;
    // With no baseline there is no interval to measure; this sample becomes the baseline and the
    // result is still its initial 0.
    if (!m_systemValid) {
        m_systemLast = now;
        m_systemValid = true;
        return m_systemResult;
    }
    if (now.total <= m_systemLast.total) {
        // No tick has passed (or the counters went back): nothing to measure.
        if (now.total < m_systemLast.total)
            m_systemLast = now;
        return m_systemResult;
    }
    const double total = double(now.total - m_systemLast.total);
    // The counters are unsigned: if idle went back, a plain subtraction would wrap to a huge
    // number, so that interval counts as having no idle time.
    const double idle = now.idle >= m_systemLast.idle ? double(now.idle - m_systemLast.idle) : 0.0;
    m_systemLast = now;
    // With 400 ticks passed and 300 of them idle, this gives 25 percent.
    m_systemResult = qBound(0.0, (1.0 - idle / total) * 100.0, 100.0);
    return m_systemResult;
}

double CpuLoad::processLoad()
{
    Totals now;
    quint64 ticks = 0;
    // A failed read returns 0 but leaves the baseline alone, so the next good reading covers the
    // whole time since the last good one.
    if (!readTotals(&now) || !readProcessTicks(&ticks))
        return 0.0;
    // A counter that went back would wrap in the subtractions below; sampling restarts from here
    // and the previous result is repeated.
    if (!m_processValid || now.total < m_processTotalsLast.total || ticks < m_processTicksLast) {
        m_processTotalsLast = now;
        m_processTicksLast = ticks;
        m_processValid = true;
        return m_processResult;
    }
    // Avoids dividing by zero. The baseline stays, so process ticks used meanwhile count in the
    // next reading.
    if (now.total == m_processTotalsLast.total)
        return m_processResult;
    const double total = double(now.total - m_processTotalsLast.total);
    const double used = double(ticks - m_processTicksLast);
    m_processTotalsLast = now;
    m_processTicksLast = ticks;
    // The total sums all processors, so one fully busy thread on a four-processor machine reads
    // about 25, not 100.
    m_processResult = used / total * 100.0;
    return m_processResult;
}

static CpuLoad &processSampler()
{
    // Built on the first call, which is when the first interval starts; calling cpuLoadInit early
    // makes the first reading cover the time since then.
    static CpuLoad sampler;
    return sampler;
}

void cpuLoadInit()
{
    processSampler();
}

double systemCpuLoad()
{
    return processSampler().systemLoad();
}

double processCpuLoad()
{
    return processSampler().processLoad();
}

QString percentColour(float percent)
{
    // Tests run upwards and each bound belongs to the next colour: 94.9 is orange, 95 is
    // YellowGreen.
    if (percent < 1)
        return QStringLiteral("blue");
    if (percent < 90)
        return QStringLiteral("red");
    if (percent < 95)
        return QStringLiteral("orange");
    if (percent < 98)
        return QStringLiteral("YellowGreen");
    return QStringLiteral("green");
}

bool sameRgb(const QColor &a, const QColor &b)
{
    return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
}

int mapZoomLevel(double latitude, double longitude, double extentKm, bool ladder)
{
    // Bounds must ascend, because the search takes the first one above the extent; an extent equal
    // to a bound falls to the next step.
    struct Step
    {
        double bound;
        int level;
    };
    // Ladder A is scaled for one map provider's tiles; ladder B has no level 6.
    static const Step ladderA[] = {{0.01, 22}, {0.02, 21}, {0.05, 20}, {0.1, 19}, {0.23, 18}, {0.26, 17},
                                   {0.4, 16},  {1, 15},    {3, 14},    {6, 13},   {7, 12},    {10, 11},
                                   {50, 10},   {100, 9},   {500, 8},   {1000, 7}, {2000, 6},  {2500, 5},
                                   {4000, 4},  {8000, 3},  {10000, 2}};
    static const Step ladderB[] = {{0.01, 22}, {0.1, 21},  {0.12, 20}, {0.17, 19}, {0.23, 18}, {0.26, 17},
                                   {0.4, 16},  {1.5, 15},  {6, 14},    {7, 13},    {10, 12},   {50, 11},
                                   {100, 10},  {500, 9},   {1000, 8},  {2000, 7},  {2500, 5},  {4000, 4},
                                   {8000, 3},  {10000, 2}};
    // Exactly 0/0 is treated as no position and gets the widest view; the coordinates have no
    // other influence on the level.
    if (latitude == 0.0 && longitude == 0.0)
        return 1;
    double e = std::fabs(extentKm);
    if (ladder) {
        // Only ladder A is scaled: an extent of 0.9 becomes 1.035 and gives level 14, while ladder
        // B keeps 0.9 and gives level 15.
        e *= 1.15;
        for (const Step &s : ladderA) {
            if (e < s.bound)
                return s.level;
        }
    } else {
        for (const Step &s : ladderB) {
            if (e < s.bound)
                return s.level;
        }
    }
    // Reached when the extent is at or beyond the last bound, 10000 after scaling.
    return 1;
}

void spreadUnknownPosition(double *latitude, double *longitude, int markerNumber)
{
    // The angle carries over between calls, so markers have to come in ascending order after a
    // marker 0; a skipped or repeated number shifts the direction of those that follow.
    static double angle = 0.0;
    if (!latitude || !longitude)
        return;
    // Steps are in radians, about 72 degrees up to marker 4, 36 up to 24 and 14.4 beyond: the turn
    // shrinks as the radius grows.
    const double step = markerNumber <= 4 ? 1.2566 : (markerNumber <= 24 ? 0.6283 : 0.25132);
    // Marker 0 stays in place and restarts the spiral, so marker 1 leaves in
    // the direction of the first step.
    if (markerNumber == 0) {
        angle = 0.0;
        return;
    }
    // The distance grows by 0.05 degrees per marker: after a reset, marker 1 moves by about 0.048
    // in latitude and 0.015 in longitude.
    angle += step;
    *latitude += std::sin(angle) * markerNumber * 0.05;
    *longitude += std::cos(angle) * markerNumber * 0.05;
}
