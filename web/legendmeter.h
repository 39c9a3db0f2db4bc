// The small vertical colour bar that heads a rover path's legend: a value
// scale from a lower to an upper limit with major ticks, the bar coloured by
// (value, colour) stops, and a pointer at the latest value. Drawn on a QImage
// with QPainter alone (digits included, so no font is needed and a caster
// without a display draws it too); handed out as PNG bytes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

class LegendMeter
{
public:
    LegendMeter() = default;
    LegendMeter(int width, int height) : m_width(width), m_height(height) {}

    int width() const { return m_width; }
    int height() const { return m_height; }

    void setScale(double lower, double upper, double majorTick);
    double lowerLimit() const { return m_lower; }
    double upperLimit() const { return m_upper; }
    double majorTick() const { return m_majorTick; }
    // The tick values from the lower to the upper limit.
    QList<double> tickValues() const;

    // Colour stops as (value, 0xRRGGBB), in ascending value order.
    void setColorScale(const QList<QPair<double, int>> &stops) { m_stops = stops; }
    const QList<QPair<double, int>> &colorScale() const { return m_stops; }

    void addPointer(double value, int rgb);
    bool hasPointer() const { return m_hasPointer; }
    double pointerValue() const { return m_pointerValue; }

    QImage image() const;
    // PNG bytes of image(); empty when it cannot be made.
    QByteArray png() const;
    // Writes the PNG to the file (atomic replace); false when that fails.
    bool save(const QString &path) const;

private:
    double yOf(double value) const;

    int m_width = 70;
    int m_height = 240;
    double m_lower = 0, m_upper = 1, m_majorTick = 1;
    QList<QPair<double, int>> m_stops;
    bool m_hasPointer = false;
    double m_pointerValue = 0;
    int m_pointerColour = 0x0000CC;
};
