// One axis scale of a chart: the value range, its ticks and labels, and the
// mapping between values and pixels. Linear scales get "nice" steps (1, 2,
// 5 times a power of ten); date scales (chart time, seconds since
// 0001-01-01 UTC) step in seconds, minutes, hours, days, months or years,
// and a tick that starts a larger unit (a new day, month or year) is a major
// tick whose label carries that unit too. All times are UTC.
#pragma once

#include <QString>
#include <QVector>

class ChartScale
{
public:
    struct Tick
    {
        double value = 0;
        QString label;    // with <*br*> line breaks and <*font=bold*> for major ticks
        bool major = false;
    };

    // Linear: a nice range around [lo, hi] with at most maxTicks intervals;
    // lo == hi widens to a unit range.
    void setLinear(double lo, double hi, int maxTicks);
    // A fixed linear range, ticks every step (0: nice steps inside it).
    void setFixed(double lo, double hi, double step = 0, int maxTicks = 8);
    // Date: ticks for [lo, hi] (chart time) with at most maxTicks intervals.
    void setDate(double lo, double hi, int maxTicks);
    // Text labels at 0, 1, 2, ... (an axis of named rows).
    void setLabels(const QStringList &labels);
    // The label format of linear ticks ("{value|2}" and the like).
    void setLabelFormat(const QString &format) { m_format = format; }

    double minimum() const { return m_lo; }
    double maximum() const { return m_hi; }
    double step() const { return m_step; }
    bool isDate() const { return m_date; }
    const QVector<Tick> &ticks() const { return m_ticks; }

    // Value <-> pixel for a scale drawn from pixel a (the minimum) to b.
    void setPixels(double a, double b) { m_pixA = a; m_pixB = b; }
    double toPixel(double value) const;
    double toValue(double pixel) const;

    // The nice step for a range split into at most maxTicks intervals.
    static double niceStep(double range, int maxTicks);
    // The date step (seconds; 30-day and 365-day steps stand for months and
    // years) for a span split into at most maxTicks intervals.
    static double dateStep(double span, int maxTicks);

private:
    void makeLinearTicks();

    double m_lo = 0, m_hi = 1, m_step = 1;
    double m_pixA = 0, m_pixB = 1;
    bool m_date = false;
    QString m_format;
    QVector<Tick> m_ticks;
};
