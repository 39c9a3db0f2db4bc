/*
 * Keeps a window of fractions over a chart's full range and moves it for zooming and dragging.
 * Those moves convert plot pixels to fractions, so the plot area must be set first; while it is
 * invalid they return false and change nothing. Otherwise they end in validateViewPort and report
 * through changedFrom whether the window really moved. The axis methods apply the fractions to the
 * ranges stored by id.
 */
#include "ui/viewportmanager.h"

#include "ui/chartaxis.h"

#include <cmath>

double ViewPortManager::valueAtViewPort(const QString &id, double ratio) const
{
    // An unknown id gets the range 0 to 1, so the ratio comes back unchanged. With a range of 100
    // to 300, ratio 0.25 gives 150.
    const QPair<double, double> r = m_ranges.value(id, {0.0, 1.0});
    return r.first + ratio * (r.second - r.first);
}

void ViewPortManager::syncDateAxisWithViewPort(const QString &id, ChartAxis &axis) const
{
    axis.setDateScale(valueAtViewPort(id, m_left), valueAtViewPort(id, m_left + m_width));
}

void ViewPortManager::syncLinearAxisWithViewPort(const QString &id, ChartAxis &axis) const
{
    // Vertical ranges run upwards: the top of the view port is the high end.
    const bool vertical = id.startsWith(QLatin1Char('y'));
    // With top 0.1 and height 0.3, a vertical axis shows 0.6 to 0.9 of its range.
    const double a = vertical ? 1 - m_top - m_height : m_left;
    const double b = vertical ? 1 - m_top : m_left + m_width;
    axis.setLinearScale(valueAtViewPort(id, a), valueAtViewPort(id, b));
}

bool ViewPortManager::changedFrom(double l, double t, double w, double h) const
{
    return std::fabs(l - m_left) > 1e-12 || std::fabs(t - m_top) > 1e-12 || std::fabs(w - m_width) > 1e-12
        || std::fabs(h - m_height) > 1e-12;
}

bool ViewPortManager::canZoomIn(int axes) const
{
    // The small margin keeps rounding noise from reporting room to zoom when the width already
    // sits at its limit.
    return (axes != 1 && m_width > m_minWidth * 1.0000001) || (axes != 0 && m_height > m_minHeight * 1.0000001);
}

bool ViewPortManager::canZoomOut(int axes) const
{
    return (axes != 1 && m_width < 0.9999999) || (axes != 0 && m_height < 0.9999999);
}

void ViewPortManager::validateViewPort()
{
    // Sizes are settled first because the room for left and top depends on them: with width 0.4, a
    // left of 0.8 is pulled back to 0.6.
    m_width = qBound(qMin(m_minWidth, 1.0), m_width, 1.0);
    m_height = qBound(qMin(m_minHeight, 1.0), m_height, 1.0);
    m_left = qBound(0.0, m_left, 1.0 - m_width);
    m_top = qBound(0.0, m_top, 1.0 - m_height);
}

bool ViewPortManager::zoomAround(int x, int y, double xFactor, double yFactor)
{
    if (!m_plot.isValid())
        return false;
    const double l = m_left, t = m_top, w = m_width, h = m_height;
    const double fx = qBound(0.0, double(x - m_plot.left()) / m_plot.width(), 1.0);
    const double fy = qBound(0.0, double(y - m_plot.top()) / m_plot.height(), 1.0);
    // The point under the mouse, taken before the size changes. From the full view with fx 0.5,
    // factor 2 gives width 0.5 and left 0.25, so that point stays put.
    const double vx = m_left + fx * m_width, vy = m_top + fy * m_height;
    m_width = qBound(m_minWidth, m_width / xFactor, 1.0);
    m_height = qBound(m_minHeight, m_height / yFactor, 1.0);
    m_left = vx - fx * m_width;
    m_top = vy - fy * m_height;
    validateViewPort();
    return changedFrom(l, t, w, h);
}

bool ViewPortManager::zoomAt(int axes, int x, int y, double factor)
{
    return zoomAround(x, y, axes == 1 ? 1.0 : factor, axes == 0 ? 1.0 : factor);
}

bool ViewPortManager::zoomTo(int axes, int x1, int y1, int x2, int y2)
{
    if (!m_plot.isValid())
        return false;
    const double l = m_left, t = m_top, w = m_width, h = m_height;
    if (axes != 1) {
        const double a = qBound(0.0, double(qMin(x1, x2) - m_plot.left()) / m_plot.width(), 1.0);
        const double b = qBound(0.0, double(qMax(x1, x2) - m_plot.left()) / m_plot.width(), 1.0);
        const double newWidth = qMax(m_minWidth, (b - a) * m_width);
        // A selection narrower than the limit is widened evenly about its middle. From the full
        // view with limit 0.2, a = 0.5 and b = 0.6 give left 0.45 and width 0.2. This needs the
        // old m_width, so it comes before the assignment.
        m_left = m_left + a * m_width - (newWidth - (b - a) * m_width) / 2;
        m_width = newWidth;
    }
    if (axes != 0) {
        const double a = qBound(0.0, double(qMin(y1, y2) - m_plot.top()) / m_plot.height(), 1.0);
        const double b = qBound(0.0, double(qMax(y1, y2) - m_plot.top()) / m_plot.height(), 1.0);
        const double newHeight = qMax(m_minHeight, (b - a) * m_height);
        m_top = m_top + a * m_height - (newHeight - (b - a) * m_height) / 2;
        m_height = newHeight;
    }
    validateViewPort();
    return changedFrom(l, t, w, h);
}

void ViewPortManager::startDrag()
{
    m_dragLeft = m_left;
    m_dragTop = m_top;
}

bool ViewPortManager::dragTo(int axes, int dx, int dy)
{
    if (!m_plot.isValid())
        return false;
    const double l = m_left, t = m_top, w = m_width, h = m_height;
    // dx counts from startDrag, not from the last call, so the saved position is the base. On a
    // plot 500 pixels wide showing width 0.5, dx = 100 moves left down by 0.1.
    if (axes != 1)
        m_left = m_dragLeft - double(dx) / m_plot.width() * m_width;
    if (axes != 0)
        m_top = m_dragTop - double(dy) / m_plot.height() * m_height;
    validateViewPort();
    return changedFrom(l, t, w, h);
}
