// Colour codes of the charts: 0xAARRGGBB with the alpha byte inverted (00
// opaque, FF transparent), 0xFFFF0000 + k for entry k of the chart palette,
// 0xFF000000 for transparent, and dash colours made by dashColor(). The
// dialogs keep their colour numbers; the drawing takes QColor and QPen.
#pragma once

#include <QColor>
#include <QPen>
#include <QVector>

class ChartColor
{
public:
    static constexpr quint32 Transparent = 0xFF000000u;
    static constexpr quint32 PaletteBase = 0xFFFF0000u;
    static constexpr quint32 DashBase = 0xFFFE0000u;
    static constexpr quint32 NoColor = 0xFFFFFFFFu; // the code -1

    // The colour of a code (the colour of a dash code's line); transparent
    // for -1 and for fully transparent codes.
    static QColor toColor(quint32 code);
    // The code of a colour, its alpha byte inverted.
    static quint32 toCode(const QColor &color);
    // A line colour drawn with a dash pattern (Qt::DashLine, Qt::DotLine, ...).
    static quint32 dashColor(quint32 color, Qt::PenStyle style);
    // A pen for the code: its colour, dashed when the code is a dash colour.
    static QPen pen(quint32 code, double width = 1.0);
    static bool isVisible(quint32 code) { return toColor(code).alpha() > 0; }
    static const QVector<QColor> &palette();
};
