// The visible part of a chart's full range, as fractions of it: left and top
// (0..1) and width and height (0..1]. Zooming and scrolling act on these
// fractions in the chart's plot-area pixels; the chart's owner turns them
// back into axis ranges (valueAtViewPort, syncDateAxis...) when it redraws.
// Axes: 0 horizontal only, 1 vertical only, 2 both.
#pragma once

#include <QHash>
#include <QPair>
#include <QRect>
#include <QString>

class ChartAxis;

class ViewPortManager
{
public:
    virtual ~ViewPortManager() = default;

    void setChartMetrics(const QRect &plotArea) { m_plot = plotArea; }
    QRect plotArea() const { return m_plot; }
    bool inPlotArea(int x, int y) const { return m_plot.isValid() && m_plot.contains(x, y); }
    // The plot area with a margin, where track cursors still follow the mouse.
    bool inExtendedPlotArea(int x, int y) const { return m_plot.isValid() && m_plot.adjusted(-5, -5, 5, 5).contains(x, y); }

    double viewPortLeft() const { return m_left; }
    double viewPortTop() const { return m_top; }
    double viewPortWidth() const { return m_width; }
    double viewPortHeight() const { return m_height; }
    void setViewPortLeft(double v) { m_left = v; }
    void setViewPortTop(double v) { m_top = v; }
    void setViewPortWidth(double v) { m_width = v; }
    void setViewPortHeight(double v) { m_height = v; }
    void setZoomInWidthLimit(double v) { m_minWidth = v; }
    void setZoomInHeightLimit(double v) { m_minHeight = v; }
    double zoomInWidthLimit() const { return m_minWidth; }

    void setFullRange(const QString &id, double lo, double hi) { m_ranges.insert(id, {lo, hi}); }
    // The axis value at a fraction of the full range (0 the start).
    double valueAtViewPort(const QString &id, double ratio) const;
    // Sets the axis to the visible part of the full range.
    void syncDateAxisWithViewPort(const QString &id, ChartAxis &axis) const;
    void syncLinearAxisWithViewPort(const QString &id, ChartAxis &axis) const;

    bool canZoomIn(int axes) const;
    bool canZoomOut(int axes) const;
    // Zooms by factor (2: in, 0.5: out) keeping the point under (x, y).
    bool zoomAt(int axes, int x, int y, double factor);
    bool zoomAround(int x, int y, double xFactor, double yFactor);
    // Zooms to the rectangle between the two points.
    bool zoomTo(int axes, int x1, int y1, int x2, int y2);
    void startDrag();
    // Scrolls by the mouse's movement since startDrag.
    bool dragTo(int axes, int dx, int dy);
    // Keeps the view port inside the full range and its limits.
    void validateViewPort();

private:
    bool changedFrom(double l, double t, double w, double h) const;

    QRect m_plot;
    double m_left = 0, m_top = 0, m_width = 1, m_height = 1;
    double m_minWidth = 0.0001, m_minHeight = 0.0001;
    double m_dragLeft = 0, m_dragTop = 0;
    QHash<QString, QPair<double, double>> m_ranges;
};
