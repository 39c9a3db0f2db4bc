// A 3D scatter chart drawn with QPainter: points in a box seen from a given
// elevation, rotation and twist (an orthographic projection), each point
// coloured by its height through a colour axis and dropped to the floor by a
// line. It shares the canvas, title, free texts and outputs of XYChart, so the
// chart viewer shows it like any other chart.
#pragma once

#include "ui/xychart.h"

#include <QPointF>
#include <QVector>

class ThreeDScatterChart : public XYChart
{
public:
    ThreeDScatterChart(int width, int height, quint32 background = 0xFFFFFF, quint32 edge = ChartColor::Transparent);

    // The box: its centre on the canvas, its width (x), depth (y) and height (z) in pixels.
    void setPlotRegion(int cx, int cy, int xWidth, int yDepth, int zHeight);
    // Degrees: elevation above the floor, rotation about the vertical, twist about the view.
    void setViewAngle(double elevation, double rotation, double twist);
    double elevation() const { return m_elevation; }
    double rotation() const { return m_rotation; }
    // The points; their colour comes from the colour axis unless fill is given.
    void addScatterGroup(const QVector<double> &x, const QVector<double> &y, const QVector<double> &z, int symbolSize,
                         quint32 fill = ChartColor::NoColor, quint32 dropLine = ChartColor::NoColor);
    // A vertical colour bar with the z range beside it; alignment 4 anchors its left middle.
    void setColorAxis(int x, int y, int length);
    void setAxisTitles(const QString &x, const QString &y, const QString &z, const QString &font, double points,
                       quint32 color);
    int pointCount() const { return m_x.size(); }

    // The pixel of a data point (for tests and hot spots).
    QPointF project(double x, double y, double z) const;
    // The colour of a height on the colour axis.
    QColor colorOfZ(double z) const;

    void render(QPainter &p) override;

private:
    struct Range
    {
        double lo = 0, hi = 1;
    };
    Range rangeOf(const QVector<double> &v) const;
    QPointF projectUnit(double ux, double uy, double uz) const;

    int m_cx = 0, m_cy = 0, m_w = 100, m_d = 100, m_h = 100;
    double m_elevation = 15, m_rotation = 30, m_twist = 0;
    QVector<double> m_x, m_y, m_z;
    Range m_rx, m_ry, m_rz;
    int m_symbolSize = 5;
    quint32 m_fill = ChartColor::NoColor, m_dropLine = ChartColor::NoColor;
    bool m_colorAxis = false;
    int m_axisX = 0, m_axisY = 0, m_axisLength = 100;
    QString m_titles[3];
    QString m_titleFont = QStringLiteral("arialbd.ttf");
    double m_titlePoints = 10;
    quint32 m_titleColor = 0;
};
