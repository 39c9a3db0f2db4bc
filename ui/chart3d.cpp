/*
 * Draws points with three coordinates onto the flat canvas. addScatterGroup() keeps the points and
 * works out a range per axis; project() scales values by those ranges to box coordinates, and
 * projectUnit() turns box coordinates into a pixel. render() uses projectUnit() for walls, grid
 * and labels and project() for the points, so they all follow the same region and angles. The
 * order of steps inside render() is the stacking order, since later drawing covers earlier.
 */
#include "ui/chart3d.h"

#include "ui/chartformat.h"
#include "ui/chartscale.h"
#include "ui/charttext.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// The default gradient of the colour axis: blue, cyan, green, yellow, red.
QColor gradientAt(double t)
{
    static const QColor stops[] = {QColor(0, 0, 0xFF), QColor(0, 0xCC, 0xFF), QColor(0, 0xCC, 0),
                                   QColor(0xFF, 0xFF, 0), QColor(0xFF, 0, 0)};
    t = qBound(0.0, t, 1.0) * 4;
    // The cap at 3 keeps stops[i + 1] inside the array when t is 1. For t = 0.375 the scaled value
    // is 1.5, so i = 1, f = 0.5 and the colour is (0, 204, 127), halfway from cyan to green.
    const int i = qMin(3, int(t));
    const double f = t - i;
    const QColor &a = stops[i], &b = stops[i + 1];
    return QColor(int(a.red() + (b.red() - a.red()) * f), int(a.green() + (b.green() - a.green()) * f),
                  int(a.blue() + (b.blue() - a.blue()) * f));
}

QString axisLabel(double v, double span)
{
    // Small spans get more decimals: 100 gives 0, 5 gives 2 and 0.05 gives 4, within 0 to 8. A
    // span of 0 has no logarithm, hence the fixed 2.
    const int decimals = span <= 0 ? 2 : qBound(0, int(std::ceil(-std::log10(span))) + 2, 8);
    return QString::number(v, 'f', decimals);
}
} // namespace

ThreeDScatterChart::ThreeDScatterChart(int width, int height, quint32 background, quint32 edge)
    : XYChart(width, height, background, edge)
{
    setPlotArea(0, 0, width, height, ChartColor::Transparent, ChartColor::Transparent, ChartColor::Transparent,
                ChartColor::Transparent, ChartColor::Transparent);
    xAxis().setVisible(false);
    yAxis().setVisible(false);
}

void ThreeDScatterChart::setPlotRegion(int cx, int cy, int xWidth, int yDepth, int zHeight)
{
    m_cx = cx;
    m_cy = cy;
    m_w = xWidth;
    m_d = yDepth;
    m_h = zHeight;
    invalidate();
}

void ThreeDScatterChart::setViewAngle(double elevation, double rotation, double twist)
{
    m_elevation = elevation;
    m_rotation = rotation;
    m_twist = twist;
    invalidate();
}

ThreeDScatterChart::Range ThreeDScatterChart::rangeOf(const QVector<double> &v) const
{
    Range r;
    if (v.isEmpty())
        return r;
    const auto mm = std::minmax_element(v.begin(), v.end());
    r.lo = *mm.first;
    r.hi = *mm.second;
    // Equal or nearly equal values would leave project() a zero or tiny span to divide by. If all
    // values are 5 the range reaches 0.000005 to either side, if all are 0 it becomes -1 to 1, and
    // the points land in the middle of the box.
    if (r.hi - r.lo <= std::abs(r.lo) * 1e-12 || r.hi == r.lo) {
        const double pad = r.lo == 0 ? 1 : std::abs(r.lo) * 1e-6;
        r.lo -= pad;
        r.hi += pad;
    }
    return r;
}

void ThreeDScatterChart::addScatterGroup(const QVector<double> &x, const QVector<double> &y, const QVector<double> &z,
                                         int symbolSize, quint32 fill, quint32 dropLine)
{
    // Arrays of unequal length are cut to the shortest, so an index is valid in all three. The
    // call replaces the points held before, and the ranges follow the new ones.
    const int n = qMin(x.size(), qMin(y.size(), z.size()));
    m_x = x.mid(0, n);
    m_y = y.mid(0, n);
    m_z = z.mid(0, n);
    m_rx = rangeOf(m_x);
    m_ry = rangeOf(m_y);
    m_rz = rangeOf(m_z);
    m_symbolSize = symbolSize;
    m_fill = fill;
    m_dropLine = dropLine;
    invalidate();
}

void ThreeDScatterChart::setColorAxis(int x, int y, int length)
{
    m_colorAxis = true;
    m_axisX = x;
    m_axisY = y;
    m_axisLength = length;
    invalidate();
}

void ThreeDScatterChart::setAxisTitles(const QString &x, const QString &y, const QString &z, const QString &font,
                                       double points, quint32 color)
{
    m_titles[0] = x;
    m_titles[1] = y;
    m_titles[2] = z;
    m_titleFont = font;
    m_titlePoints = points;
    m_titleColor = color;
    invalidate();
}

QPointF ThreeDScatterChart::projectUnit(double ux, double uy, double uz) const
{
    // Box coordinates in pixels around the centre, then turned about the
    // vertical by the rotation, tilted by the elevation and twisted in the
    // picture plane; the depth is dropped (orthographic).
    const double x = ux * m_w, y = uy * m_d, z = uz * m_h;
    const double r = m_rotation * kDeg, e = m_elevation * kDeg, t = m_twist * kDeg;
    const double xr = x * std::cos(r) - y * std::sin(r);
    const double depth = x * std::sin(r) + y * std::cos(r);
    // Depth grows away from the viewer. At elevation 0 only z moves a point up the picture, a view
    // from the side; at 90 only depth does, a view from above.
    const double up = z * std::cos(e) + depth * std::sin(e);
    const double sx = xr * std::cos(t) - up * std::sin(t);
    const double sy = xr * std::sin(t) + up * std::cos(t);
    return QPointF(m_cx + sx, m_cy - sy);
}

QPointF ThreeDScatterChart::project(double x, double y, double z) const
{
    // Maps the low end to -0.5 and the high end to 0.5: in a range of 10 to 20, 15 becomes 0.
    // rangeOf() keeps the divisor from being zero.
    auto unit = [](double v, const Range &r) { return (v - r.lo) / (r.hi - r.lo) - 0.5; };
    return projectUnit(unit(x, m_rx), unit(y, m_ry), unit(z, m_rz));
}

QColor ThreeDScatterChart::colorOfZ(double z) const
{
    return gradientAt((z - m_rz.lo) / (m_rz.hi - m_rz.lo));
}

void ThreeDScatterChart::render(QPainter &p)
{
    renderFrame(p);
    // The floor and two back walls with a grid of five lines each way.
    const QPen gridPen(QColor(0xC0, 0xC0, 0xC0), 1);
    const QPen boxPen(QColor(0x80, 0x80, 0x80), 1);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i <= 4; ++i) {
        const double f = -0.5 + i * 0.25;
        p.setPen(i == 0 || i == 4 ? boxPen : gridPen);
        p.drawLine(projectUnit(f, -0.5, -0.5), projectUnit(f, 0.5, -0.5));
        p.drawLine(projectUnit(-0.5, f, -0.5), projectUnit(0.5, f, -0.5));
        p.drawLine(projectUnit(f, 0.5, -0.5), projectUnit(f, 0.5, 0.5));
        p.drawLine(projectUnit(-0.5, 0.5, f), projectUnit(0.5, 0.5, f));
        p.drawLine(projectUnit(-0.5, f, -0.5), projectUnit(-0.5, f, 0.5));
        p.drawLine(projectUnit(-0.5, -0.5, f), projectUnit(-0.5, 0.5, f));
    }
    // Axis labels at the ends of the front edges, and the titles.
    const QFont labelFont = ChartText::font(QStringLiteral("arial.ttf"), 7);
    const QColor text(0, 0, 0);
    auto label = [&](const QPointF &at, int align, const QString &s) { ChartText::draw(p, at, align, s, labelFont, text); };
    // Without points the ranges are only the default 0 to 1, so no numbers are shown. Steps 0, 2
    // and 4 label the low end, the middle and the high end.
    if (!m_x.isEmpty()) {
        for (int i = 0; i <= 4; i += 2) {
            const double f = -0.5 + i * 0.25;
            label(projectUnit(f, -0.5, -0.5) + QPointF(0, 4), 8, axisLabel(m_rx.lo + (f + 0.5) * (m_rx.hi - m_rx.lo), m_rx.hi - m_rx.lo));
            label(projectUnit(0.5, f, -0.5) + QPointF(4, 0), 4, axisLabel(m_ry.lo + (f + 0.5) * (m_ry.hi - m_ry.lo), m_ry.hi - m_ry.lo));
            label(projectUnit(-0.5, -0.5, f) + QPointF(-4, 0), 6, axisLabel(m_rz.lo + (f + 0.5) * (m_rz.hi - m_rz.lo), m_rz.hi - m_rz.lo));
        }
    }
    const QFont titleFont = ChartText::font(m_titleFont, m_titlePoints);
    const QColor titleColor = ChartColor::toColor(m_titleColor == 0 ? 0x000000 : m_titleColor);
    if (!m_titles[0].isEmpty())
        ChartText::draw(p, projectUnit(0, -0.5, -0.5) + QPointF(0, 18), 8, m_titles[0], titleFont, titleColor);
    if (!m_titles[1].isEmpty())
        ChartText::draw(p, projectUnit(0.5, 0, -0.5) + QPointF(40, 14), 8, m_titles[1], titleFont, titleColor);
    if (!m_titles[2].isEmpty())
        ChartText::draw(p, projectUnit(-0.5, -0.5, 0) + QPointF(-50, 0), 5, m_titles[2], titleFont, titleColor, 90);

    // Points from the farthest to the nearest, each with its drop line.
    QVector<int> order(m_x.size());
    std::iota(order.begin(), order.end(), 0);
    const double r = m_rotation * kDeg;
    // This is the depth computed in projectUnit(), so a change to the rotation there must be made
    // here too. A larger value is farther away and sorts first, which lets nearer points cover it.
    auto depthOf = [&](int i) {
        const double ux = (m_x[i] - m_rx.lo) / (m_rx.hi - m_rx.lo) - 0.5, uy = (m_y[i] - m_ry.lo) / (m_ry.hi - m_ry.lo) - 0.5;
        return ux * m_w * std::sin(r) + uy * m_d * std::cos(r);
    };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return depthOf(a) > depthOf(b); });
    for (int i : order) {
        const QPointF at = project(m_x[i], m_y[i], m_z[i]);
        // The line ends at the lowest z, the floor of the box, and is drawn before the symbol so
        // that the symbol covers its upper end.
        if (ChartColor::isVisible(m_dropLine)) {
            p.setPen(ChartColor::pen(m_dropLine, 1));
            p.drawLine(at, project(m_x[i], m_y[i], m_rz.lo));
        }
        // A fill from 0xFFFF0000 up, NoColor included, means colour by height; 0xFFFF0006, for
        // instance, is not looked up in the palette here.
        const QColor c = m_fill == ChartColor::NoColor || (m_fill & 0xFFFF0000u) == ChartColor::PaletteBase
            ? colorOfZ(m_z[i])
            : ChartColor::toColor(m_fill);
        p.setPen(QPen(c.darker(130), 1));
        p.setBrush(c);
        p.drawEllipse(at, m_symbolSize / 2.0, m_symbolSize / 2.0);
    }
    if (m_colorAxis) {
        // m_axisY is the middle of the bar: length 100 at y 200 spans 150 to 250. The gradient
        // starts at the bottom, so its low colour sits beside the low label.
        const QRectF bar(m_axisX, m_axisY - m_axisLength / 2.0, 12, m_axisLength);
        QLinearGradient g(bar.bottomLeft(), bar.topLeft());
        for (int i = 0; i <= 4; ++i)
            g.setColorAt(i / 4.0, gradientAt(i / 4.0));
        p.setPen(QPen(QColor(0, 0, 0), 1));
        p.setBrush(g);
        p.drawRect(bar);
        if (!m_z.isEmpty()) {
            label(QPointF(bar.right() + 4, bar.bottom()), 4, axisLabel(m_rz.lo, m_rz.hi - m_rz.lo));
            label(QPointF(bar.right() + 4, bar.top()), 4, axisLabel(m_rz.hi, m_rz.hi - m_rz.lo));
        }
    }
    renderTexts(p);
}
