/*
 * Draws an XY chart with a QPainter, either into a cached image or into an image, SVG or PDF file.
 * The setters store the chart's parts and call invalidate(), and image() renders again when the
 * cache is null. Each render first runs layout(), which fits the axes to the data and the plot
 * rectangle, and then paints from back to front. The conversions between values and pixels, and
 * with them hotSpots and nearestXValue, use the scales that layout() set, so a layout must have
 * run before they are called.
 */
#include "ui/xychart.h"

#include "ui/chartformat.h"
#include "ui/chartmath.h"
#include "ui/charttext.h"

#include <QBuffer>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <cmath>

namespace {
QColor colorOf(quint32 code)
{
    return ChartColor::toColor(code);
}

// size is the full width of the symbol and r half of it, so a size of 7 reaches 3.5 pixels to each
// side of the point. The default branch draws a filled circle.
void drawSymbol(QPainter &p, const QPointF &at, ChartLayer::Symbol symbol, int size, const QColor &color)
{
    const double r = size / 2.0;
    p.setPen(QPen(color, 1));
    p.setBrush(color);
    switch (symbol) {
    case ChartLayer::Square:
        p.drawRect(QRectF(at.x() - r, at.y() - r, size, size));
        break;
    case ChartLayer::Diamond:
        p.drawPolygon(QPolygonF({QPointF(at.x(), at.y() - r), QPointF(at.x() + r, at.y()), QPointF(at.x(), at.y() + r),
                                 QPointF(at.x() - r, at.y())}));
        break;
    case ChartLayer::Ring:
        // The ring's pen is 4 pixels wide and centred on the outline, so it reaches 2 pixels
        // beyond r.
        p.setPen(QPen(color, 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(at, r, r);
        break;
    case ChartLayer::Cross:
        p.drawLine(QPointF(at.x() - r, at.y() - r), QPointF(at.x() + r, at.y() + r));
        p.drawLine(QPointF(at.x() - r, at.y() + r), QPointF(at.x() + r, at.y() - r));
        break;
    default:
        p.drawEllipse(at, r, r);
        break;
    }
}
} // namespace

// Sizes are raised to at least 1, so the image and the plot are never empty. The default plot
// leaves 50 pixels on the left and 30 at the top; for 400 by 300 it is 320 by 230, which leaves 30
// on the right and 40 at the bottom.
XYChart::XYChart(int width, int height, quint32 background, quint32 edge)
    : m_width(qMax(1, width)), m_height(qMax(1, height)), m_background(background), m_edge(edge),
      m_plot(50, 30, qMax(1, width - 80), qMax(1, height - 70))
{
}

XYChart::~XYChart() = default;

void XYChart::setTitle(const QString &text, const QString &font, double points, quint32 color, quint32 background)
{
    m_title = {m_width / 2.0, 4, text, font, points, color, 8, 0};
    m_titleBackground = background;
    m_hasTitle = true;
    invalidate();
}

void XYChart::addText(double x, double y, const QString &text, const QString &font, double points, quint32 color,
                      int alignment, double angle)
{
    m_texts.append({x, y, text, font, points, color, alignment, angle});
    invalidate();
}

void XYChart::setPlotArea(int x, int y, int w, int h, quint32 background, quint32 alternate, quint32 edge,
                          quint32 hGrid, quint32 vGrid)
{
    m_plot = QRect(x, y, qMax(1, w), qMax(1, h));
    m_plotBg = background;
    m_plotAlt = alternate;
    m_plotEdge = edge;
    m_hGrid = hGrid;
    m_vGrid = vGrid;
    invalidate();
}

void XYChart::setPlotGradient(quint32 top, quint32 bottom)
{
    m_gradTop = top;
    m_gradBottom = bottom;
    invalidate();
}

void XYChart::setQuadrants(double x0, double y0, const QList<quint32> &colors)
{
    // Only a list of exactly four colours turns the quadrants on; another count turns them off.
    // The order is upper right, upper left, lower left, lower right, as drawPlotBackground reads
    // them.
    m_quadrants = colors.size() == 4;
    m_qx = x0;
    m_qy = y0;
    m_quadColors = colors;
    invalidate();
}

void XYChart::addLegend(int x, int y, bool vertical, const QString &font, double points)
{
    m_legend = true;
    m_legendX = x;
    m_legendY = y;
    m_legendVertical = vertical;
    m_legendFont = font;
    m_legendPoints = points;
    invalidate();
}

// The first axis added here has index 1 for ChartLayer::yAxis, as 0 is the main y axis. The axes
// are held by pointer, so a returned reference stays valid when more are added.
ChartAxis &XYChart::addAxis()
{
    m_extra.push_back(std::make_unique<ChartAxis>());
    invalidate();
    return *m_extra.back();
}

ChartLayer &XYChart::addLayer(ChartLayer::Type type)
{
    m_layers.push_back(std::make_unique<ChartLayer>(type));
    // Runs before the caller has filled the returned layer. Data added after an image was cached
    // does not pass through this call.
    invalidate();
    return *m_layers.back();
}

// Finds the smallest and largest x over the layers, or the y values of the layers on one axis. A
// point without a value is left out of both, so it does not widen the x range either: values 3,
// none, 7 give 3 to 7.
void XYChart::dataRange(bool xRange, int axisIndex, double *lo, double *hi) const
{
    // Starting with the bounds the wrong way round makes the first value replace both. If they are
    // still reversed at the end there was no data, and the range becomes 0 to 0.
    double a = HUGE_VAL, b = -HUGE_VAL;
    for (const auto &l : m_layers) {
        if (!xRange && l->yAxis() != axisIndex)
            continue;
        for (const ChartLayer::DataSet &d : l->dataSets()) {
            for (int i = 0; i < d.values.size(); ++i) {
                const double v = xRange ? l->xAt(i) : d.values[i];
                if (ChartMath::isNoValue(d.values[i]) || ChartMath::isNoValue(v))
                    continue;
                a = qMin(a, v);
                b = qMax(b, v);
            }
        }
    }
    if (a > b)
        a = b = 0;
    *lo = a;
    *hi = b;
}

// Must run before any conversion between values and pixels, since it gives the scales their range
// and pixel span.
void XYChart::layout()
{
    double lo, hi;
    dataRange(true, 0, &lo, &hi);
    m_x.layout(lo, hi, m_plot.left(), m_plot.right());
    dataRange(false, 0, &lo, &hi);
    // The bottom pixel is passed first because pixel y grows downwards, so larger values land
    // higher up.
    m_y.layout(lo, hi, m_plot.bottom(), m_plot.top());
    for (size_t i = 0; i < m_extra.size(); ++i) {
        // The extra axis at position i serves the layers whose yAxis is i + 1.
        dataRange(false, int(i) + 1, &lo, &hi);
        m_extra[i]->layout(lo, hi, m_plot.bottom(), m_plot.top());
    }
}

// An index of 0 or less, or one beyond the extra axes, means the main y axis. With one extra axis,
// 1 picks it and 2 falls back to the main one.
double XYChart::yCoor(double value, int axisIndex) const
{
    const ChartAxis &a = axisIndex <= 0 || size_t(axisIndex) > m_extra.size() ? m_y : *m_extra[size_t(axisIndex - 1)];
    return a.scale().toPixel(value);
}

double XYChart::yValue(double pixel, int axisIndex) const
{
    const ChartAxis &a = axisIndex <= 0 || size_t(axisIndex) > m_extra.size() ? m_y : *m_extra[size_t(axisIndex - 1)];
    return a.scale().toValue(pixel);
}

// Returns the data x closest to a pixel, or NoValue when no layer has points. Each layer's first
// data set sets how many x values are tried, whether or not a point has a y value.
double XYChart::nearestXValue(double pixel) const
{
    const double target = xValue(pixel);
    double best = ChartMath::NoValue, bestDistance = HUGE_VAL;
    for (const auto &l : m_layers) {
        const int n = l->dataSets().isEmpty() ? 0 : l->dataSets().first().values.size();
        for (int i = 0; i < n; ++i) {
            const double d = std::fabs(l->xAt(i) - target);
            // The strict comparison keeps the first of two equally near values: between 10 and 20,
            // a target of 15 gives 10.
            if (d < bestDistance) {
                bestDistance = d;
                best = l->xAt(i);
            }
        }
    }
    return best;
}

// Keeps one entry per data value, so index i here is index i in the data. A missing value gives an
// empty point, and callers must check present before using it.
QPolygonF XYChart::points(const ChartLayer &layer, int set, QVector<bool> *present) const
{
    const ChartLayer::DataSet &d = layer.dataSets().at(set);
    QPolygonF pts(d.values.size());
    present->resize(d.values.size());
    for (int i = 0; i < d.values.size(); ++i) {
        const bool ok = !ChartMath::isNoValue(d.values[i]);
        (*present)[i] = ok;
        pts[i] = ok ? QPointF(xCoor(layer.xAt(i)), yCoor(d.values[i], layer.yAxis())) : QPointF();
    }
    return pts;
}

// Lists the tooltip areas for points inside the plot. InterLine layers are left out, as they fill
// between other layers' lines. Positions come from the raw values, also for a Lowess layer.
QVector<XYChart::HotSpot> XYChart::hotSpots(const QString &tipTemplate) const
{
    QVector<HotSpot> spots;
    for (const auto &l : m_layers) {
        if (l->type() == ChartLayer::InterLine)
            continue;
        for (int s = 0; s < l->dataSets().size(); ++s) {
            QVector<bool> present;
            const QPolygonF pts = points(*l, s, &present);
            for (int i = 0; i < pts.size(); ++i) {
                if (!present[i] || !m_plot.contains(pts[i].toPoint()))
                    continue;
                const double x = l->xAt(i);
                const QString xLabel = m_x.kind() == ChartAxis::Date ? ChartFormat::formatDate(x, QStringLiteral("hh:nn:ss "))
                                                                     : ChartFormat::formatNumber(x, QString()) + QLatin1Char(' ');
                // A 7 by 7 square centred on the point: one at (100, 50) covers 97 to 103 across
                // and 47 to 53 down.
                spots.append({QRect(pts[i].toPoint() - QPoint(3, 3), QSize(7, 7)),
                              ChartFormat::format(tipTemplate, {{"x", x}, {"value", l->dataSets()[s].values[i]}},
                                                  {{"dataSetName", l->dataSets()[s].name}, {"xLabel", xLabel}})});
            }
        }
    }
    return spots;
}

// Paints the gradient or the flat colour first, then the alternate bands and the quadrants over
// it, so an opaque quadrant colour hides what is below.
void XYChart::drawPlotBackground(QPainter &p)
{
    if (m_gradTop != ChartColor::NoColor) {
        QLinearGradient g(m_plot.topLeft(), m_plot.bottomLeft());
        g.setColorAt(0, colorOf(m_gradTop));
        g.setColorAt(1, colorOf(m_gradBottom));
        p.fillRect(m_plot, g);
    } else {
        p.fillRect(m_plot, colorOf(m_plotBg));
    }
    if (ChartColor::isVisible(m_plotAlt)) {
        // Every second band between the y ticks.
        const QVector<ChartScale::Tick> &t = m_y.scale().ticks();
        // Steps by two, so ticks 0, 10, 20, 30 shade 0 to 10 and 20 to 30. The test on i + 1 drops
        // a last tick that has no partner.
        for (int i = 0; i + 1 < t.size(); i += 2) {
            const double a = yCoor(t[i].value), b = yCoor(t[i + 1].value);
            p.fillRect(QRectF(m_plot.left(), qMin(a, b), m_plot.width(), std::fabs(b - a)), colorOf(m_plotAlt));
        }
    }
    if (m_quadrants) {
        // The crossing is clamped to the plot, so a point outside it gives two of the quadrants no
        // area instead of painting over the margins. The + 1 is needed because QRect::right() and
        // bottom() lie one short of the real edge.
        const double cx = qBound<double>(m_plot.left(), xCoor(m_qx), m_plot.right() + 1);
        const double cy = qBound<double>(m_plot.top(), yCoor(m_qy), m_plot.bottom() + 1);
        p.fillRect(QRectF(QPointF(cx, m_plot.top()), QPointF(m_plot.right() + 1, cy)), colorOf(m_quadColors[0]));
        p.fillRect(QRectF(QPointF(m_plot.left(), m_plot.top()), QPointF(cx, cy)), colorOf(m_quadColors[1]));
        p.fillRect(QRectF(QPointF(m_plot.left(), cy), QPointF(cx, m_plot.bottom() + 1)), colorOf(m_quadColors[2]));
        p.fillRect(QRectF(QPointF(cx, cy), QPointF(m_plot.right() + 1, m_plot.bottom() + 1)), colorOf(m_quadColors[3]));
    }
}

void XYChart::drawGrid(QPainter &p)
{
    QPen h = ChartColor::pen(m_hGrid), v = ChartColor::pen(m_vGrid);
    // A solid grid pen is drawn dotted, while a pen that already has a pattern keeps it.
    h.setStyle(h.style() == Qt::SolidLine ? Qt::DotLine : h.style());
    v.setStyle(v.style() == Qt::SolidLine ? Qt::DotLine : v.style());
    if (ChartColor::isVisible(m_hGrid)) {
        p.setPen(h);
        for (const ChartScale::Tick &t : m_y.scale().ticks())
            p.drawLine(QPointF(m_plot.left(), yCoor(t.value)), QPointF(m_plot.right(), yCoor(t.value)));
    }
    if (ChartColor::isVisible(m_vGrid)) {
        p.setPen(v);
        for (const ChartScale::Tick &t : m_x.scale().ticks())
            p.drawLine(QPointF(xCoor(t.value), m_plot.top()), QPointF(xCoor(t.value), m_plot.bottom()));
    }
}

// Gives the pixel where the axes meet: the plot's lower left corner, or the origin if so
// configured. When 0 is out of range the clamp holds the axis at the nearest plot edge.
QPointF XYChart::axesCrossing() const
{
    if (!m_axisAtOrigin)
        return QPointF(m_plot.left(), m_plot.bottom());
    return QPointF(qBound<double>(m_plot.left(), xCoor(0), m_plot.right()),
                   qBound<double>(m_plot.top(), yCoor(0), m_plot.bottom()));
}

// Works out where the rotated y title goes, clear of the tick labels. With the axis at x 50 and
// labels up to 20 wide, its right edge is 50 - 20 - 8 = 22. With an axis crossing at 200 and the
// plot starting at 50, the plot edge decides: 50 - 8 = 42.
QRectF XYChart::yTitleRect() const
{
    const QFont labelFont = ChartText::font(QStringLiteral("arial.ttf"), 8);
    // Transposed because the title is drawn turned by 90 degrees, so its text height becomes the
    // width it takes up.
    const QSizeF upright = ChartText::size(m_y.title(), ChartText::font(QStringLiteral("arialbd.ttf"), 9)).transposed();
    const QPointF crossing = axesCrossing();
    double widest = 0;
    for (const ChartScale::Tick &t : m_y.scale().ticks())
        widest = qMax(widest, ChartText::size(t.label, labelFont).width());
    // An axis crossing inside the plot keeps its title outside, left of
    // the plot, where it does not cover the data.
    double right = qMin(crossing.x() - widest, m_axisAtOrigin ? m_plot.left() : crossing.x() - widest) - 8;
    const double top = m_plot.center().y() - upright.height() / 2;
    // An x axis crossing the plot's middle has its first label under the
    // title, half of it left of the plot: the title stands clear of it.
    for (const ChartScale::Tick &t : m_x.scale().ticks()) {
        const QSizeF s = ChartText::size(t.label, labelFont);
        const QRectF label(xCoor(t.value) - s.width() / 2, crossing.y() + 4, s.width(), s.height());
        // Tests only the vertical overlap, so once the labels share the title's height the
        // leftmost of them decides how far the title moves.
        if (m_x.isVisible() && label.bottom() > top && label.top() < top + upright.height())
            right = qMin(right, label.left() - 8);
    }
    return QRectF(QPointF(right - upright.width(), top), upright);
}

// Draws the axes with ticks, labels and titles, and then the marks. It runs after the layers, so
// the marks lie over the data.
void XYChart::drawAxes(QPainter &p)
{
    const QFont labelFont = ChartText::font(QStringLiteral("arial.ttf"), 8);
    const QFont titleFont = ChartText::font(QStringLiteral("arialbd.ttf"), 9);
    const QColor black(0, 0, 0);
    const double xAxisY = axesCrossing().y(), yAxisX = axesCrossing().x();
    p.setPen(QPen(black, 1));
    if (m_x.isVisible()) {
        p.drawLine(QPointF(m_plot.left(), xAxisY), QPointF(m_plot.right(), xAxisY));
        for (const ChartScale::Tick &t : m_x.scale().ticks()) {
            const double x = xCoor(t.value);
            // Set again for each tick, so its colour does not depend on the pen that drawing the
            // label leaves behind.
            p.setPen(QPen(black, 1));
            p.drawLine(QPointF(x, xAxisY), QPointF(x, xAxisY + 3));
            ChartText::draw(p, QPointF(x, xAxisY + 4), 8, t.label, labelFont, black);
        }
        if (!m_x.title().isEmpty())
            ChartText::draw(p, QPointF(m_plot.center().x(), m_height - 2), 2, m_x.title(), titleFont, black);
    }
    // Shared by the main axis on the left and the extra ones on the right; left decides to which
    // side ticks, labels and title go.
    auto yAxis = [&](const ChartAxis &a, double x, bool left) {
        if (!a.isVisible())
            return;
        p.setPen(QPen(black, 1));
        p.drawLine(QPointF(x, m_plot.top()), QPointF(x, m_plot.bottom()));
        double widest = 0;
        for (const ChartScale::Tick &t : a.scale().ticks()) {
            const double y = a.scale().toPixel(t.value);
            p.setPen(QPen(black, 1));
            p.drawLine(QPointF(x, y), QPointF(left ? x - 3 : x + 3, y));
            const QRectF box = ChartText::draw(p, QPointF(left ? x - 4 : x + 4, y), left ? 6 : 4, t.label, labelFont, black);
            widest = qMax(widest, box.width());
        }
        // On the right the title is placed past the widest label, which is known only after the
        // loop has drawn them. The left title uses yTitleRect, which also avoids the x labels.
        const double titleX = left ? yTitleRect().right() : x + widest + 8;
        if (!a.title().isEmpty())
            ChartText::draw(p, QPointF(titleX, m_plot.center().y()), left ? 2 : 8, a.title(), titleFont, black,
                            left ? 90 : 270);
    };
    yAxis(m_y, yAxisX, true);
    for (size_t i = 0; i < m_extra.size(); ++i)
        yAxis(*m_extra[i], m_plot.right() + 40.0 * i, false);
    // Marks: a line across the plot with its text.
    auto marks = [&](const ChartAxis &a, bool vertical) {
        for (const ChartAxis::Mark &m : a.marks()) {
            p.setPen(ChartColor::pen(m.color, m.width));
            if (vertical) {
                const double x = a.scale().toPixel(m.value);
                p.drawLine(QPointF(x, m_plot.top()), QPointF(x, m_plot.bottom()));
                if (!m.text.isEmpty())
                    ChartText::draw(p, QPointF(x + 2, m_plot.top() + 2), m.angle == 0 ? 7 : 9, m.text, labelFont,
                                    colorOf(m.color), m.angle);
            } else {
                const double y = a.scale().toPixel(m.value);
                p.drawLine(QPointF(m_plot.left(), y), QPointF(m_plot.right(), y));
                if (!m.text.isEmpty())
                    ChartText::draw(p, QPointF(m_plot.right() - 2, y - 1), 3, m.text, labelFont, colorOf(m.color), m.angle);
            }
        }
    };
    // Marks are drawn for the x axis and the main y axis; those of extra axes are not.
    marks(m_x, true);
    marks(m_y, false);
}

// Draws one layer. An InterLine layer fills the area between one data set of each of two other
// layers; the other types draw their own sets as lines, symbols and value labels.
void XYChart::drawLayer(QPainter &p, const ChartLayer &layer)
{
    if (layer.type() == ChartLayer::InterLine) {
        const ChartLayer *a = layer.bandA(), *b = layer.bandB();
        // A band with a missing layer or a set index past the end draws nothing.
        if (!a || !b || layer.bandSetA() >= a->dataSets().size() || layer.bandSetB() >= b->dataSets().size())
            return;
        QVector<bool> pa, pb;
        const QPolygonF qa = points(*a, layer.bandSetA(), &pa), qb = points(*b, layer.bandSetB(), &pb);
        p.setPen(Qt::NoPen);
        if (a->type() == ChartLayer::StepLine) {
            // Steps: one rectangle per interval, coloured by which line is on top.
            const QVector<double> &va = a->dataSets()[layer.bandSetA()].values;
            const QVector<double> &vb = b->dataSets()[layer.bandSetB()].values;
            const int n = qMin(qa.size(), qb.size());
            for (int i = 0; i + 1 < n; ++i) {
                // Equal values enclose no area, and a missing value on either line leaves the
                // interval empty.
                if (!pa[i] || !pb[i] || va[i] == vb[i])
                    continue;
                // With a at 5 and b at 3 the interval takes fillColor; with a at 3 and b at 5 it
                // takes fillBelowColor.
                const quint32 code = va[i] > vb[i] ? layer.fillColor() : layer.fillBelowColor();
                if (!ChartColor::isVisible(code))
                    continue;
                p.setBrush(colorOf(code));
                // The right edge comes from the x value, not from qa[i + 1], which is an empty
                // point when the next value is missing. normalized() handles b lying above a,
                // where the height would be negative.
                p.drawRect(QRectF(QPointF(qa[i].x(), qa[i].y()), QPointF(xCoor(a->xAt(i + 1)), qb[i].y())).normalized());
            }
            return;
        }
        // One band per run of points that both lines have.
        p.setBrush(colorOf(layer.fillColor()));
        const int n = qMin(qa.size(), qb.size());
        for (int i = 0; i < n;) {
            if (!pa[i] || !pb[i]) {
                ++i;
                continue;
            }
            int j = i;
            // Extends the run while both lines have a value. Four points with the third missing
            // give the runs 0 to 1 and 3 to 3; the latter has no area to fill.
            while (j + 1 < n && pa[j + 1] && pb[j + 1])
                ++j;
            QPolygonF band;
            for (int k = i; k <= j; ++k)
                band << qa[k];
            // Goes back along b in reverse, so the outline runs out on one line, returns on the
            // other and does not cross itself at the ends.
            for (int k = j; k >= i; --k)
                band << qb[k];
            p.drawPolygon(band);
            i = j + 1;
        }
        return;
    }
    for (int s = 0; s < layer.dataSets().size(); ++s) {
        const ChartLayer::DataSet &d = layer.dataSets()[s];
        // A set with an invisible colour and no symbol is skipped as a whole, value labels
        // included.
        if (!ChartColor::isVisible(d.color) && d.symbol == ChartLayer::NoSymbol)
            continue;
        QVector<bool> present;
        QPolygonF pts;
        if (layer.type() == ChartLayer::Lowess) {
            QVector<double> x(d.values.size());
            for (int i = 0; i < x.size(); ++i)
                x[i] = layer.xAt(i);
            // The smoothed values replace the raw ones for position only; d.values is not changed.
            const QVector<double> smooth = ChartMath::lowess(x, d.values);
            pts.resize(smooth.size());
            present.resize(smooth.size());
            for (int i = 0; i < smooth.size(); ++i) {
                present[i] = !ChartMath::isNoValue(smooth[i]);
                pts[i] = present[i] ? QPointF(xCoor(x[i]), yCoor(smooth[i], layer.yAxis())) : QPointF();
            }
        } else {
            pts = points(layer, s, &present);
        }
        // A negative width on the set means the layer's width. A width of 0 draws no line but
        // still allows symbols and labels.
        const double width = d.width >= 0 ? d.width : layer.lineWidth();
        const QPen pen = ChartColor::pen(d.color, width);
        const QPen gap = ChartColor::pen(layer.gapColor(), width);
        if (layer.type() != ChartLayer::Scatter && width > 0) {
            // prev is the last point that had a value. With points 1 and 3 present and 2 missing,
            // i - prev is 2, so the piece between them is a bridge and takes the gap colour.
            int prev = -1;
            for (int i = 0; i < pts.size(); ++i) {
                if (!present[i])
                    continue;
                if (prev >= 0) {
                    const bool bridged = i - prev > 1;
                    if (bridged && !ChartColor::isVisible(layer.gapColor())) {
                        // Without a visible gap colour the line breaks here, and the next piece
                        // starts from this point.
                        prev = i;
                        continue;
                    }
                    p.setPen(bridged ? gap : pen);
                    if (layer.type() == ChartLayer::StepLine) {
                        // A step holds the previous value up to the new x and then jumps, which
                        // matches the rectangles filled for a band between step lines.
                        p.drawLine(pts[prev], QPointF(pts[i].x(), pts[prev].y()));
                        p.drawLine(QPointF(pts[i].x(), pts[prev].y()), pts[i]);
                    } else {
                        p.drawLine(pts[prev], pts[i]);
                    }
                }
                prev = i;
            }
        }
        if (d.symbol != ChartLayer::NoSymbol || layer.type() == ChartLayer::Scatter) {
            // A scatter layer has no line to show its points, so a set without a symbol gets
            // circles.
            const ChartLayer::Symbol sym = d.symbol == ChartLayer::NoSymbol ? ChartLayer::Circle : d.symbol;
            for (int i = 0; i < pts.size(); ++i)
                if (present[i])
                    drawSymbol(p, pts[i], sym, d.symbolSize, colorOf(d.color));
        }
        if (!layer.valueLabels().isEmpty() && layer.valueLabelPoints() > 0) {
            const QFont f = ChartText::font(QStringLiteral("arial.ttf"), layer.valueLabelPoints());
            // The text shows the raw value, also on a Lowess layer, where its position follows the
            // smoothed curve.
            for (int i = 0; i < pts.size(); ++i)
                if (present[i])
                    ChartText::draw(p, pts[i], 5, ChartFormat::format(layer.valueLabels(), {{"value", d.values[i]}}), f,
                                    QColor(0, 0, 0), layer.valueLabelAngle());
        }
    }
}

// Lists the named, visible data sets from the legend's corner, downwards or to the right.
// InterLine layers have no entry.
void XYChart::drawLegend(QPainter &p)
{
    if (!m_legend)
        return;
    const QFont f = ChartText::font(m_legendFont, m_legendPoints);
    double x = m_legendX, y = m_legendY;
    for (const auto &l : m_layers) {
        if (!l->legendVisible() || l->type() == ChartLayer::InterLine)
            continue;
        for (const ChartLayer::DataSet &d : l->dataSets()) {
            if (d.name.isEmpty() || !ChartColor::isVisible(d.color))
                continue;
            const QSizeF s = ChartText::size(d.name, f);
            // The 8 by 8 colour box is centred on the height of the text beside it.
            p.fillRect(QRectF(x, y + s.height() / 2 - 4, 8, 8), colorOf(d.color));
            ChartText::draw(p, QPointF(x + 12, y), 7, d.name, f, QColor(0, 0, 0));
            if (m_legendVertical)
                y += s.height() + 2;
            else
                x += s.width() + 24;
        }
    }
}

void XYChart::renderFrame(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRect(0, 0, m_width, m_height), colorOf(m_background));
    if (ChartColor::isVisible(m_edge)) {
        p.setPen(ChartColor::pen(m_edge));
        p.setBrush(Qt::NoBrush);
        // The half pixel offset puts a line one pixel wide on pixel centres, so antialiasing does
        // not smear it over two rows.
        p.drawRect(QRectF(0.5, 0.5, m_width - 1, m_height - 1));
    }
}

void XYChart::renderTexts(QPainter &p)
{
    if (m_hasTitle) {
        const QFont f = ChartText::font(m_title.font, m_title.points);
        if (ChartColor::isVisible(m_titleBackground)) {
            const QSizeF s = ChartText::size(m_title.text, f);
            // The title starts at y 4, so adding 8 to its height leaves 4 pixels of the band above
            // and below it.
            p.fillRect(QRectF(0, 0, m_width, s.height() + 8), colorOf(m_titleBackground));
        }
        ChartText::draw(p, QPointF(m_title.x, m_title.y), 8, m_title.text, f, colorOf(m_title.color));
    }
    for (const Text &t : m_texts)
        ChartText::draw(p, QPointF(t.x, t.y), t.alignment, t.text, ChartText::font(t.font, t.points), colorOf(t.color),
                        t.angle);
}

// The one drawing path for the screen image and the vector files. The order of the calls sets what
// covers what.
void XYChart::render(QPainter &p)
{
    layout();
    renderFrame(p);
    drawPlotBackground(p);
    drawGrid(p);
    p.save();
    // Clipping holds for the layers only and ends with restore(), since axis labels and titles lie
    // outside the plot. The extra pixel keeps the right and bottom edges inside the clip.
    if (m_clip)
        p.setClipRect(m_plot.adjusted(0, 0, 1, 1));
    // Bands are drawn in a first pass whatever the order they were added in, so their fill stays
    // behind the lines.
    for (const auto &l : m_layers)
        if (l->type() == ChartLayer::InterLine)
            drawLayer(p, *l);
    for (const auto &l : m_layers)
        if (l->type() != ChartLayer::InterLine)
            drawLayer(p, *l);
    p.restore();
    if (ChartColor::isVisible(m_plotEdge)) {
        p.setPen(ChartColor::pen(m_plotEdge));
        p.setBrush(Qt::NoBrush);
        p.drawRect(m_plot);
    }
    drawAxes(p);
    drawLegend(p);
    renderTexts(p);
}

// Renders only when the cache is null. Otherwise it still runs layout(), so that the coordinate
// methods work on current scales even if nothing is drawn.
QImage XYChart::image()
{
    if (m_cache.isNull()) {
        m_cache = QImage(m_width, m_height, QImage::Format_ARGB32_Premultiplied);
        // White lies underneath, so a translucent background colour blends with it.
        m_cache.fill(Qt::white);
        QPainter p(&m_cache);
        render(p);
    } else {
        layout();
    }
    return m_cache;
}

QImage XYChart::imageWithOverlay(const std::function<void(QPainter &)> &overlay)
{
    // Painting on a deep copy keeps the overlay out of the cached image, so the next call starts
    // again from the plain chart.
    QImage copy = image().copy();
    QPainter p(&copy);
    p.setRenderHint(QPainter::Antialiasing, true);
    overlay(p);
    return copy;
}

QByteArray XYChart::pngBytes()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image().save(&buffer, "PNG");
    return bytes;
}

QString XYChart::saveFilter()
{
    // Two semicolons separate the entries of a Qt file dialog filter. The suffixes must match
    // those saveAs accepts.
    return QStringLiteral("PNG (*.png);;JPG (*.jpg *.jpeg);;BMP (*.bmp);;SVG (*.svg);;PDF (*.pdf)");
}

// Picks the format from the file's suffix, in upper or lower case, and draws into memory before
// the target is touched. On failure it returns false and fills error if one was given.
bool XYChart::saveAs(const QString &path, QString *error)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool ok = true;
    if (ext == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(m_width, m_height));
        svg.setViewBox(QRect(0, 0, m_width, m_height));
        svg.setTitle(QStringLiteral("Chart"));
        QPainter p(&svg);
        render(p);
        // Ending the painter explicitly reports whether drawing worked and completes the output
        // before the bytes are used.
        ok = p.end();
    } else if (ext == QLatin1String("pdf")) {
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QSizeF(m_width, m_height), QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 72 dots per inch one unit is one point, and the page is sized in points, so a 400 by
        // 300 chart fills a page of 400 by 300 points exactly.
        pdf.setResolution(72);
        QPainter p(&pdf);
        render(p);
        ok = p.end();
    } else if (ext == QLatin1String("png") || ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")
               || ext == QLatin1String("bmp")) {
        QImage img = image();
        if (ext != QLatin1String("png"))
            img = img.convertToFormat(QImage::Format_RGB32);
        ok = img.save(&buffer, ext == QLatin1String("png") ? "PNG" : ext == QLatin1String("bmp") ? "BMP" : "JPG");
    } else {
        if (error)
            *error = QStringLiteral("Unsupported image type: %1").arg(ext);
        return false;
    }
    buffer.close();
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed write
    // leaves an existing file as it was.
    QSaveFile file(path);
    // Evaluated from left to right, so the file is not opened when drawing failed or gave no
    // bytes, and a short write counts as a failure.
    const bool written = ok && !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
        && file.flush();
    if (!written)
        file.cancelWriting();
    if (!written || !file.commit()) {
        if (error)
            *error = ok ? file.errorString() : QStringLiteral("The chart could not be drawn as %1").arg(ext);
        return false;
    }
    return true;
}
