/*
 * Packs colours, palette entries and dashed line styles into one 32-bit code and unpacks them for
 * drawing. dashColor() records a colour and style in a shared table and returns a code holding the
 * position, which toColor() and pen() look up again. Entries are not removed, so a code stays
 * valid for the whole run; g_dashLock guards the table.
 */
#include "ui/chartcolor.h"

#include <QMutex>

namespace {
struct Dash
{
    quint32 color;
    Qt::PenStyle style;
};
QVector<Dash> &dashes()
{
    static QVector<Dash> d;
    return d;
}
QMutex g_dashLock;
} // namespace

const QVector<QColor> &ChartColor::palette()
{
    // Background, grid, text and line colours, then the series colours.
    static const QVector<QColor> p = {QColor(0xff, 0xff, 0xff), QColor(0, 0, 0), QColor(0, 0, 0),
                                      QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80), QColor(0, 0, 0),
                                      QColor(0xff, 0, 0),       QColor(0, 0xff, 0),       QColor(0, 0, 0xff),
                                      QColor(0xff, 0xff, 0),    QColor(0xff, 0, 0xff),    QColor(0x66, 0xff, 0xff),
                                      QColor(0x7f, 0xff, 0xd4), QColor(0xff, 0xa5, 0),    QColor(0x80, 0, 0x80),
                                      QColor(0x80, 0x80, 0),    QColor(0, 0x80, 0x80),    QColor(0xa5, 0x2a, 0x2a)};
    return p;
}

QColor ChartColor::toColor(quint32 code)
{
    // NoColor lies above PaletteBase, so it has to be tested first; the ranges are then tried from
    // the highest down.
    if (code == NoColor || code == Transparent)
        return QColor(0, 0, 0, 0);
    if (code >= PaletteBase) {
        const int k = int(code - PaletteBase);
        return k < palette().size() ? palette().at(k) : QColor(0, 0, 0);
    }
    if (code >= DashBase) {
        QMutexLocker lock(&g_dashLock);
        const int k = int(code - DashBase);
        return k < dashes().size() ? toColor(dashes().at(k).color) : QColor(0, 0, 0);
    }
    // The top byte is transparency: 0x80FF0000 gives alpha 127, a half-clear red.
    const int alpha = 255 - int(code >> 24);
    return QColor(int((code >> 16) & 0xff), int((code >> 8) & 0xff), int(code & 0xff), alpha);
}

quint32 ChartColor::toCode(const QColor &color)
{
    return (quint32(255 - color.alpha()) << 24) | (quint32(color.red()) << 16) | (quint32(color.green()) << 8)
        | quint32(color.blue());
}

quint32 ChartColor::dashColor(quint32 color, Qt::PenStyle style)
{
    QMutexLocker lock(&g_dashLock);
    QVector<Dash> &d = dashes();
    // An equal pair gets its earlier code back, so repeated calls do not grow the table.
    for (int i = 0; i < d.size(); ++i)
        if (d[i].color == color && d[i].style == style)
            return DashBase + quint32(i);
    d.append({color, style});
    return DashBase + quint32(d.size() - 1);
}

QPen ChartColor::pen(quint32 code, double width)
{
    // For a dash code toColor() takes g_dashLock itself, so it must finish before the lock below
    // is taken; the mutex is not recursive.
    QPen p(toColor(code), width);
    if (code >= DashBase && code < PaletteBase) {
        QMutexLocker lock(&g_dashLock);
        const int k = int(code - DashBase);
        if (k < dashes().size())
            p.setStyle(dashes().at(k).style);
    }
    return p;
}
