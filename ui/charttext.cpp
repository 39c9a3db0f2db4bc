/*
 * Measures and draws chart text that carries inline markup. The string is parsed into one block of
 * lines, each a row of text or image runs, and plain, size and draw all start from that same
 * parse, so the measured box and the drawn text agree. Nothing is cached, so each call parses the
 * string again.
 */
#include "ui/charttext.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>

namespace {
// A piece of a line in one style. A run with an image path is measured and drawn as a picture, and
// its text stays empty.
struct Run
{
    QString text;
    bool bold = false;
    QString image;
};
struct Line
{
    QVector<Run> runs;
};
// One string gives one block, so its colours and margin apply to the whole text wherever their tag
// stands. A colour that was not set stays invalid, which draw takes as no fill or no edge.
struct Block
{
    QVector<Line> lines;
    QColor background, edge;
    double margin = 0;
};

Block parse(const QString &text)
{
    Block b;
    b.lines.append(Line());
    bool bold = false;
    static const QRegularExpression tag(QStringLiteral("<\\*([^*]*)\\*>"));
    int last = 0;
    auto addText = [&](const QString &t) {
        if (!t.isEmpty())
            b.lines.last().runs.append({t, bold, QString()});
    };
    auto it = tag.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The text before a tag is added first, because addText reads the current bold state and
        // the tag may change it. In "a<*font=bold*>b" the a stays regular and the b turns bold.
        addText(text.mid(last, m.capturedStart() - last));
        last = m.capturedEnd();
        const QString t = m.captured(1).trimmed();
        if (t == QLatin1String("br")) {
            b.lines.append(Line());
        } else if (t == QLatin1String("/")) {
            // The closing tag ends bold type only; the colours and margin of the block remain in
            // force.
            bold = false;
        } else if (t.startsWith(QLatin1String("img="))) {
            b.lines.last().runs.append({QString(), bold, t.mid(4)});
        } else {
            for (const QString &part : t.split(QLatin1Char(','))) {
                // A word without an equals sign, such as "block", becomes a key that matches none
                // of the cases and has no effect of its own.
                const QString key = part.section(QLatin1Char('='), 0, 0).trimmed();
                const QString value = part.section(QLatin1Char('='), 1).trimmed();
                if (key == QLatin1String("font"))
                    bold = value.contains(QLatin1String("bold"), Qt::CaseInsensitive) || value.contains(QLatin1String("bd"));
                else if (key == QLatin1String("bgColor"))
                    b.background = QColor(QLatin1Char('#') + value.right(6));
                else if (key == QLatin1String("edgeColor"))
                    b.edge = QColor(QLatin1Char('#') + value.right(6));
                else if (key == QLatin1String("margin"))
                    b.margin = value.toDouble();
            }
        }
    }
    addText(text.mid(last));
    return b;
}

QFont runFont(const QFont &base, bool bold)
{
    QFont f = base;
    if (bold)
        f.setBold(true);
    return f;
}

double runWidth(const Run &r, const QFont &base, double lineHeight)
{
    // An image takes a square as high as the line, whatever the size of the picture, and draw
    // scales it to fit.
    if (!r.image.isEmpty())
        return lineHeight;
    return QFontMetricsF(runFont(base, r.bold)).horizontalAdvance(r.text);
}
} // namespace

QFont ChartText::font(const QString &fileName, double points)
{
    const QString name = fileName.toLower();
    QFont f(name.startsWith(QLatin1String("times")) ? QStringLiteral("Liberation Serif") : QStringLiteral("Liberation Sans"));
    f.setPointSizeF(points > 0 ? points : 8);
    // The style is read from the end of the stem: "timesbi" is bold and italic, "arialbd" bold,
    // "ariali" italic and "arial" plain.
    const QString stem = name.section(QLatin1Char('.'), 0, 0);
    f.setBold(stem.endsWith(QLatin1String("bd")) || stem.endsWith(QLatin1String("bi")));
    f.setItalic(stem.endsWith(QLatin1Char('i')));
    return f;
}

QString ChartText::plain(const QString &text)
{
    QString out;
    const Block b = parse(text);
    for (int i = 0; i < b.lines.size(); ++i) {
        if (i)
            out += QLatin1Char('\n');
        for (const Run &r : b.lines[i].runs)
            out += r.text;
    }
    return out;
}

QSizeF ChartText::size(const QString &text, const QFont &font)
{
    const Block b = parse(text);
    const double lh = QFontMetricsF(font).height();
    double w = 0;
    for (const Line &l : b.lines) {
        double lw = 0;
        for (const Run &r : l.runs)
            lw += runWidth(r, font, lh);
        w = qMax(w, lw);
    }
    return QSizeF(w + 2 * b.margin, lh * b.lines.size() + 2 * b.margin);
}

QRectF ChartText::draw(QPainter &p, const QPointF &anchor, int alignment, const QString &text, const QFont &font,
                       const QColor &color, double angle)
{
    const Block b = parse(text);
    const QSizeF s = size(text, font);
    // Code 8 gives column 1 and row 2, so the box is centred on the anchor and hangs below it.
    // Codes outside 1 to 9 are treated as 5, the middle.
    const int a = alignment >= 1 && alignment <= 9 ? alignment : 5;
    const int col = (a - 1) % 3, row = (a - 1) / 3; // row 0 bottom, 1 middle, 2 top
    const double x = -s.width() * col / 2.0;
    const double y = row == 0 ? -s.height() : row == 1 ? -s.height() / 2 : 0;
    const QRectF box(x, y, s.width(), s.height());
    p.save();
    p.translate(anchor);
    // QPainter turns clockwise for positive angles, hence the minus sign. The origin is already at
    // the anchor, so the box turns around that point.
    p.rotate(-angle);
    if (b.background.isValid() || b.edge.isValid()) {
        p.setPen(b.edge.isValid() ? QPen(b.edge) : Qt::NoPen);
        p.setBrush(b.background.isValid() ? QBrush(b.background) : Qt::NoBrush);
        p.drawRect(box);
    }
    const double lh = QFontMetricsF(font).height();
    double ly = y + b.margin;
    for (const Line &l : b.lines) {
        double lw = 0;
        for (const Run &r : l.runs)
            lw += runWidth(r, font, lh);
        // Lines narrower than the widest one follow the same column: they start at the left, are
        // centred or end at the right of the inner box.
        double lx = x + b.margin + (s.width() - 2 * b.margin - lw) * col / 2.0;
        for (const Run &r : l.runs) {
            if (!r.image.isEmpty()) {
                p.drawImage(QRectF(lx, ly, lh, lh), QImage(r.image));
            } else {
                p.setFont(runFont(font, r.bold));
                p.setPen(color);
                // drawText expects the baseline, so the ascent is added to the top of the line.
                p.drawText(QPointF(lx, ly + QFontMetricsF(runFont(font, r.bold)).ascent()), r.text);
            }
            lx += runWidth(r, font, lh);
        }
        ly += lh;
    }
    p.restore();
    return box.translated(anchor);
}
