// One layer of an XY chart: lines, step lines, a filled band between two
// lines, scatter symbols or a LOWESS trend line, over shared x values. Data
// sets hold y values; ChartMath::NoValue leaves a gap, drawn in the layer's
// gap colour (a dash colour draws it dashed) or left open.
#pragma once

#include "ui/chartcolor.h"

#include <QString>
#include <QVector>

class ChartLayer
{
public:
    enum Type { Line, StepLine, Scatter, InterLine, Lowess };
    // Ring: a hollow circle with a 4-pixel edge (marks the newest point).
    enum Symbol { NoSymbol, Circle, Square, Diamond, Cross, Ring };

    struct DataSet
    {
        QVector<double> values;
        quint32 color = 0;
        QString name;
        double width = -1; // -1: the layer's width
        Symbol symbol = NoSymbol;
        int symbolSize = 5;
    };

    explicit ChartLayer(Type type) : m_type(type) {}

    Type type() const { return m_type; }
    DataSet &addDataSet(const QVector<double> &values, quint32 color, const QString &name = QString())
    {
        DataSet d;
        d.values = values;
        d.color = color;
        d.name = name;
        m_sets.append(d);
        return m_sets.last();
    }
    QVector<DataSet> &dataSets() { return m_sets; }
    const QVector<DataSet> &dataSets() const { return m_sets; }
    void setXData(const QVector<double> &x) { m_x = x; }
    const QVector<double> &xData() const { return m_x; }
    // The x of point i: the x data, or i itself without them.
    double xAt(int i) const { return i < m_x.size() ? m_x[i] : double(i); }
    void setLineWidth(double w) { m_width = w; }
    double lineWidth() const { return m_width; }
    void setGapColor(quint32 code) { m_gapColor = code; }
    quint32 gapColor() const { return m_gapColor; }
    // Which y axis: 0 the left one, 1.. the extra axes.
    void setYAxis(int index) { m_yAxis = index; }
    int yAxis() const { return m_yAxis; }
    // The band between set a of layer la and set b of layer lb (InterLine):
    // `fill` where a lies above b, `fillBelow` where it lies below. Between
    // step lines the band steps with them.
    void setBand(const ChartLayer *la, int a, const ChartLayer *lb, int b, quint32 fill)
    {
        setBand(la, a, lb, b, fill, fill);
    }
    void setBand(const ChartLayer *la, int a, const ChartLayer *lb, int b, quint32 fill, quint32 fillBelow)
    {
        m_bandA = la;
        m_bandB = lb;
        m_setA = a;
        m_setB = b;
        m_fill = fill;
        m_fillBelow = fillBelow;
    }
    const ChartLayer *bandA() const { return m_bandA; }
    const ChartLayer *bandB() const { return m_bandB; }
    int bandSetA() const { return m_setA; }
    int bandSetB() const { return m_setB; }
    quint32 fillColor() const { return m_fill; }
    quint32 fillBelowColor() const { return m_fillBelow; }
    // Each point's value written beside it, in this format.
    void setValueLabels(const QString &format) { m_valueFormat = format; }
    const QString &valueLabels() const { return m_valueFormat; }
    // Size (points, 0: none) and angle of the value labels, centred on the point.
    void setValueLabelStyle(double points, double angle)
    {
        m_valuePoints = points;
        m_valueAngle = angle;
    }
    double valueLabelPoints() const { return m_valuePoints; }
    double valueLabelAngle() const { return m_valueAngle; }
    void setLegendVisible(bool on) { m_legend = on; }
    bool legendVisible() const { return m_legend; }

private:
    Type m_type;
    QVector<DataSet> m_sets;
    QVector<double> m_x;
    double m_width = 1;
    quint32 m_gapColor = ChartColor::Transparent;
    int m_yAxis = 0;
    const ChartLayer *m_bandA = nullptr, *m_bandB = nullptr;
    int m_setA = 0, m_setB = 0;
    quint32 m_fill = ChartColor::Transparent;
    quint32 m_fillBelow = ChartColor::Transparent;
    QString m_valueFormat;
    double m_valuePoints = 7, m_valueAngle = 0;
    bool m_legend = true;
};
