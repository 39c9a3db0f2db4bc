// Text of the charts with its small markup: <*font=bold*>, <*br*> (line
// break), <*block,bgColor=RRGGBB,margin=N,edgeColor=RRGGBB*>...<*/*> (a boxed
// block) and <*img=PATH*> (an inline icon). Fonts named by their Windows file
// names ("arial.ttf", "arialbd.ttf", "timesbi.ttf") map to the Liberation
// families. Alignment codes: 1-3 bottom left/centre/right, 4-6 middle,
// 7-9 top; the anchor is that point of the text's box.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

class ChartText
{
public:
    static QFont font(const QString &fileName, double points);
    // The box the text fills, with its top left at (0, 0).
    static QSizeF size(const QString &text, const QFont &font);
    // Draws the text at the anchor, turned by angle degrees (counter-clockwise)
    // around it; returns the box it filled (before turning).
    static QRectF draw(QPainter &p, const QPointF &anchor, int alignment, const QString &text, const QFont &font,
                       const QColor &color, double angle = 0);
    // The text without markup (for tool tips and tests).
    static QString plain(const QString &text);
};
