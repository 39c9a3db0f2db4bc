/*
 * Turns a value range into an axis: it picks a step, places the ticks with their labels and maps
 * between values and pixels. Each setter replaces the range, the step and the ticks together, and
 * the pixel mapping reads that range along with the ends given to setPixels. The label format is
 * read while linear ticks are made, so it has to be set before the range.
 */
#include "ui/chartscale.h"

#include "streams/charttime.h"
#include "ui/chartformat.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>

namespace {
const double kDay = 86400, kMonth = 30 * kDay, kYear = 365 * kDay;
const double kDateSteps[] = {1,    2,    5,     10,    15,    30,     60,     120,    300,    600,
                             900,  1800, 3600,  7200,  10800, 14400,  21600,  43200,  kDay,   2 * kDay,
                             7 * kDay, kMonth, 2 * kMonth, 3 * kMonth, 6 * kMonth, kYear, 2 * kYear, 5 * kYear, 10 * kYear};

QDateTime utcOf(double chartTime)
{
    return QDateTime::fromSecsSinceEpoch(unixSecondsOfChartTime(chartTime), Qt::UTC);
}

double chartOf(const QDateTime &t)
{
    return chartTimeOf(t.toSecsSinceEpoch());
}
} // namespace

double ChartScale::niceStep(double range, int maxTicks)
{
    // The negated test also catches a NaN range. A range of 7 with 5 ticks gives raw 1.4 and mag
    // 1, so the first multiple that is large enough is 2; the small tolerance keeps a raw value of
    // exactly 2 from slipping to 5.
    if (!(range > 0) || maxTicks < 1)
        return 1;
    const double raw = range / maxTicks;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * mag >= raw * (1 - 1e-9))
            return m * mag;
    return 10 * mag;
}

double ChartScale::dateStep(double span, int maxTicks)
{
    // The first step that needs no more than maxTicks intervals wins: one day with 8 ticks takes
    // 10800, since 7200 would need 12 intervals. Spans beyond the table get a multiple of ten
    // years.
    for (double s : kDateSteps)
        if (span / s <= maxTicks)
            return s;
    return 10 * kYear * std::ceil(span / (10 * kYear * qMax(1, maxTicks)));
}

void ChartScale::setLinear(double lo, double hi, int maxTicks)
{
    m_date = false;
    if (lo > hi)
        std::swap(lo, hi);
    if (hi - lo <= 0) {
        // A single value gets room on both sides: 50 becomes 45 to 55, and 0 becomes -1 to 1.
        const double pad = lo == 0 ? 1 : std::fabs(lo) * 0.1;
        lo -= pad;
        hi += pad;
    }
    // Rounding the ends out to whole steps may add intervals: then the next
    // nice step.
    double step = niceStep(hi - lo, maxTicks);
    for (int i = 0; i < 8; ++i) {
        m_lo = std::floor(lo / step + 1e-9) * step;
        m_hi = std::ceil(hi / step - 1e-9) * step;
        if ((m_hi - m_lo) / step <= qMax(1, maxTicks) + 1e-9)
            break;
        // The slight increase pushes niceStep past the present step. For 1 to 9 with 4 ticks, step
        // 2 rounds out to 0 to 10, which is 5 intervals; niceStep(2.0002, 1) then gives 5 and 2
        // intervals.
        step = niceStep(step * 1.0001, 1);
    }
    m_step = step;
    makeLinearTicks();
}

void ChartScale::setFixed(double lo, double hi, double step, int maxTicks)
{
    m_date = false;
    m_lo = lo;
    m_hi = hi > lo ? hi : lo + 1;
    m_step = step > 0 ? step : niceStep(m_hi - m_lo, maxTicks);
    makeLinearTicks();
}

void ChartScale::makeLinearTicks()
{
    m_ticks.clear();
    const double first = std::ceil(m_lo / m_step - 1e-9) * m_step;
    for (int i = 0;; ++i) {
        // Each tick is computed from the first one rather than from its neighbour, so rounding
        // errors do not add up along the axis.
        double v = first + i * m_step;
        if (v > m_hi + m_step * 1e-9 || i > 1000)
            break;
        // Rounding can leave a tiny remainder where zero belongs, and its label would show an
        // exponent instead of 0.
        if (std::fabs(v) < m_step * 1e-9)
            v = 0;
        Tick t;
        t.value = v;
        t.label = m_format.isEmpty() ? QString::number(v, 'g', 12) : ChartFormat::format(m_format, {{"value", v}});
        m_ticks.append(t);
    }
}

void ChartScale::setLabels(const QStringList &labels)
{
    m_date = false;
    // Half a row of room at both ends keeps the outer rows off the border: three labels span -0.5
    // to 2.5.
    m_lo = -0.5;
    m_hi = qMax(0, labels.size() - 1) + 0.5;
    m_step = 1;
    m_ticks.clear();
    for (int i = 0; i < labels.size(); ++i)
        m_ticks.append({double(i), labels.at(i), false});
}

void ChartScale::setDate(double lo, double hi, int maxTicks)
{
    m_date = true;
    if (lo > hi)
        std::swap(lo, hi);
    if (hi - lo < 1)
        hi = lo + 60;
    m_lo = lo;
    m_hi = hi;
    m_step = dateStep(hi - lo, qMax(1, maxTicks));
    m_ticks.clear();
    const QDateTime start = utcOf(lo);
    auto add = [&](const QDateTime &t, bool major, const QString &majorFormat, const QString &minorFormat) {
        Tick tick;
        tick.value = chartOf(t);
        tick.major = major;
        tick.label = major ? QStringLiteral("<*font=bold*>") + ChartFormat::formatDate(tick.value, majorFormat)
                           : ChartFormat::formatDate(tick.value, minorFormat);
        m_ticks.append(tick);
    };
    if (m_step >= kMonth) {
        // Months and years start on the first of the month.
        const bool years = m_step >= kYear;
        const int every = years ? int(m_step / kYear) : int(m_step / kMonth);
        QDate d(start.date().year(), years ? 1 : start.date().month(), 1);
        // Moves on to the first boundary at or after the start. With three-month steps a start on
        // 15 February passes 1 February and 1 March and stops at 1 April, where (4 - 1) % 3 is 0.
        while (QDateTime(d, QTime(0, 0), Qt::UTC) < start || (years ? d.year() % every : (d.month() - 1) % every))
            d = years ? d.addYears(1) : d.addMonths(1);
        const int months = years ? 12 * every : every;
        for (int i = 0; i < 1000; ++i) {
            const QDateTime t(d, QTime(0, 0), Qt::UTC);
            if (chartOf(t) > hi)
                break;
            if (m_step >= kYear)
                add(t, false, QString(), QStringLiteral("yyyy"));
            else
                add(t, d.month() == 1, QStringLiteral("mmm<*br*>yyyy"), QStringLiteral("mmm dd"));
            d = d.addMonths(months);
        }
        return;
    }
    // Steps of seconds to weeks fall on whole multiples since 1970 (UTC).
    const qint64 step = qint64(m_step);
    qint64 t = unixSecondsOfChartTime(lo);
    if (step == 7 * qint64(kDay)) {
        // Weeks start on Mondays.
        t = (t + qint64(kDay) - 1) / qint64(kDay) * qint64(kDay);
        // 1 January 1970 was a Thursday, so multiples of seven days would not land on Mondays; the
        // day is searched for instead.
        while (QDateTime::fromSecsSinceEpoch(t, Qt::UTC).date().dayOfWeek() != 1)
            t += qint64(kDay);
    } else {
        t = (t + step - 1) / step * step;
    }
    for (int i = 0; i < 1000; ++i, t += step) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
        if (chartOf(at) > hi)
            break;
        if (step >= qint64(kDay))
            add(at, at.date().day() == 1, QStringLiteral("mmm dd<*br*>yyyy"), QStringLiteral("mmm dd"));
        else if (step >= 60)
            add(at, at.time() == QTime(0, 0), QStringLiteral("hh:nn<*br*>mmm dd"), QStringLiteral("hh:nn"));
        else
            add(at, at.time() == QTime(0, 0), QStringLiteral("hh:nn:ss<*br*>mmm dd"), QStringLiteral("hh:nn:ss"));
    }
}

double ChartScale::toPixel(double value) const
{
    if (m_hi == m_lo)
        return m_pixA;
    // Pixel a may be the larger one, as on an upward axis: 0 to 10 drawn from 300 to 100 puts 5 at
    // 200. Values outside the range are extrapolated, not clamped.
    return m_pixA + (value - m_lo) * (m_pixB - m_pixA) / (m_hi - m_lo);
}

double ChartScale::toValue(double pixel) const
{
    if (m_pixB == m_pixA)
        return m_lo;
    return m_lo + (pixel - m_pixA) * (m_hi - m_lo) / (m_pixB - m_pixA);
}
