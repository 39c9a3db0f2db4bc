// One axis of an XY chart: its scale (automatic, fixed, date or named rows),
// its title, label format and density, and its marks (a line across the plot
// at a value, with a text that may be turned).
#pragma once

#include "ui/chartscale.h"

#include <QStringList>
#include <QVector>

class ChartAxis
{
public:
    enum Kind { Auto, Fixed, Date, Labels };
    struct Mark
    {
        double value;
        quint32 color;
        QString text;
        double angle;
        double width;
    };

    void setAutoScale() { m_kind = Auto; }
    void setLinearScale(double lo, double hi, double step = 0)
    {
        m_kind = Fixed;
        m_lo = lo;
        m_hi = hi;
        m_step = step;
    }
    // A date axis; lo == hi takes the range of the data.
    void setDateScale(double lo = 0, double hi = 0)
    {
        m_kind = Date;
        m_lo = lo;
        m_hi = hi;
    }
    void setLabels(const QStringList &labels)
    {
        m_kind = Labels;
        m_labels = labels;
    }
    void setTitle(const QString &title) { m_title = title; }
    void setLabelFormat(const QString &format) { m_format = format; }
    // Pixels per label: the larger, the fewer ticks.
    void setTickDensity(int pixels) { m_density = qMax(10, pixels); }
    void setVisible(bool on) { m_visible = on; }
    void addMark(double value, quint32 color, const QString &text = QString(), double angle = 0, double width = 1)
    {
        m_marks.append({value, color, text, angle, width});
    }
    void clearMarks() { m_marks.clear(); }

    Kind kind() const { return m_kind; }
    double fixedLow() const { return m_lo; }
    double fixedHigh() const { return m_hi; }
    double fixedStep() const { return m_step; }
    const QStringList &labels() const { return m_labels; }
    const QString &title() const { return m_title; }
    const QString &labelFormat() const { return m_format; }
    int tickDensity() const { return m_density; }
    bool isVisible() const { return m_visible; }
    const QVector<Mark> &marks() const { return m_marks; }

    // Sets the scale for the data range [lo, hi] over length pixels.
    void layout(double dataLo, double dataHi, double pixA, double pixB);
    ChartScale &scale() { return m_scale; }
    const ChartScale &scale() const { return m_scale; }

private:
    Kind m_kind = Auto;
    double m_lo = 0, m_hi = 0, m_step = 0;
    QStringList m_labels;
    QString m_title, m_format;
    int m_density = 50;
    bool m_visible = true;
    QVector<Mark> m_marks;
    ChartScale m_scale;
};
