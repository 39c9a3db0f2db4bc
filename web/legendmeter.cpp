#include "web/legendmeter.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <cmath>

namespace {

// The look of the meter: light ground, grey edge, a rounded frame whose
// outside is transparent, the bar at a fixed place with the scale to its
// right.
constexpr QRgb kBackground = 0xEEEEEE;
constexpr QRgb kEdge = 0xCCCCCC;
constexpr int kCornerRadius = 10;
constexpr int kFrameWidth = 3;
constexpr int kBarLeft = 20, kBarTop = 18, kBarWidth = 20, kBarHeight = 205;
constexpr int kAxisOffset = 6;

// Digits of 3 x 5 cells, one row per 3 bits (high bit left).
const unsigned char kGlyphs[][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
constexpr int kCell = 2; // pixels per glyph cell
constexpr int kGlyphWidth = 3 * kCell;
constexpr int kGlyphHeight = 5 * kCell;

// Draws a number text of digits, "." and "-" with its left edge at x and
// its middle at y.
void drawNumber(QPainter &p, const QString &text, int x, int y)
{
    const int top = y - kGlyphHeight / 2;
    for (const QChar c : text) {
        if (c.isDigit()) {
            const unsigned char *g = kGlyphs[c.digitValue()];
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (g[row] & (4 >> col))
                        p.fillRect(x + col * kCell, top + row * kCell, kCell, kCell, Qt::black);
            x += kGlyphWidth + 1;
        } else if (c == QLatin1Char('.')) {
            p.fillRect(x, top + 4 * kCell, kCell, kCell, Qt::black);
            x += kCell + 1;
        } else if (c == QLatin1Char('-')) {
            p.fillRect(x, top + 2 * kCell, 2 * kCell, kCell, Qt::black);
            x += 2 * kCell + 1;
        }
    }
}

QString tickLabel(double v)
{
    // Up to two decimals, without trailing zeros.
    QString t = QString::number(v, 'f', 2);
    while (t.contains(QLatin1Char('.')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char('.'))))
        t.chop(1);
    return t == QLatin1String("-0") ? QStringLiteral("0") : t;
}

} // namespace

void LegendMeter::setScale(double lower, double upper, double majorTick)
{
    m_lower = lower;
    m_upper = upper;
    m_majorTick = majorTick;
}

QList<double> LegendMeter::tickValues() const
{
    QList<double> ticks;
    if (!(m_majorTick > 0) || !(m_upper >= m_lower))
        return ticks;
    // A step that does not divide the span leaves the upper limit unticked.
    for (int k = 0; k <= 1000; ++k) {
        const double v = m_lower + k * m_majorTick;
        if (v > m_upper + m_majorTick * 1e-9)
            break;
        ticks << v;
    }
    return ticks;
}

void LegendMeter::addPointer(double value, int rgb)
{
    m_hasPointer = true;
    m_pointerValue = value;
    m_pointerColour = rgb;
}

double LegendMeter::yOf(double value) const
{
    const double span = m_upper - m_lower;
    const double f = span > 0 ? (value - m_lower) / span : 0.0;
    // The lower limit is at the bottom of the bar.
    return kBarTop + kBarHeight - qBound(0.0, f, 1.0) * kBarHeight;
}

QImage LegendMeter::image() const
{
    QImage image(m_width, m_height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const qreal half = kFrameWidth / 2.0;
    QPainterPath frame;
    frame.addRoundedRect(QRectF(half, half, m_width - kFrameWidth, m_height - kFrameWidth), kCornerRadius, kCornerRadius);
    p.setPen(QPen(QColor(kEdge), kFrameWidth));
    p.setBrush(QColor(kBackground));
    p.drawPath(frame);

    // The bar: a gradient through the stops inside the limits.
    const QRectF bar(kBarLeft, kBarTop, kBarWidth, kBarHeight);
    const double span = m_upper - m_lower;
    if (!m_stops.isEmpty() && span > 0) {
        QLinearGradient g(bar.bottomLeft(), bar.topLeft());
        for (const auto &s : m_stops)
            g.setColorAt(qBound(0.0, (s.first - m_lower) / span, 1.0), QColor(QRgb(s.second)));
        p.fillRect(bar, g);
    } else {
        p.fillRect(bar, Qt::white);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(0x888888), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(bar);

    const int axisX = kBarLeft + kBarWidth + kAxisOffset;
    p.setPen(QPen(Qt::black, 1));
    for (const double v : tickValues()) {
        const int y = int(std::lround(yOf(v)));
        p.drawLine(kBarLeft + kBarWidth, y, axisX - 2, y);
        drawNumber(p, tickLabel(v), axisX, y);
    }

    if (m_hasPointer) {
        p.setRenderHint(QPainter::Antialiasing);
        const double y = yOf(m_pointerValue);
        const QPolygonF arrow({QPointF(kBarLeft - 10, y - 5), QPointF(kBarLeft - 1, y), QPointF(kBarLeft - 10, y + 5)});
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(QRgb(m_pointerColour)));
        p.drawPolygon(arrow);
    }
    p.end();
    return image;
}

QByteArray LegendMeter::png() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image().save(&buffer, "PNG"))
        return QByteArray();
    return bytes;
}

bool LegendMeter::save(const QString &path) const
{
    const QByteArray bytes = png();
    if (bytes.isEmpty())
        return false;
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}
