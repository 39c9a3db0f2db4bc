// An XY chart drawn with QPainter: canvas, titles and free texts, a plot area
// (plain, gradient, alternating bands or quadrant backgrounds, dashed grid),
// x and y axes plus extra y axes, layers, a legend and marks. It lays itself
// out, answers value <-> pixel look-ups, lists hot spots for tool tips, and
// renders to a QImage for the screen, PNG bytes for printing and mail, and
// files by extension (PNG, JPG, BMP, SVG, PDF). Everything draws offscreen.
#pragma once

#include "ui/chartaxis.h"
#include "ui/chartlayer.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QRect>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QPaintDevice;
class QPainter;

class XYChart
{
public:
    struct HotSpot
    {
        QRect rect;
        QString tip;
    };

    XYChart(int width, int height, quint32 background = 0xFFFFFF, quint32 edge = ChartColor::Transparent);
    virtual ~XYChart();

    int width() const { return m_width; }
    int height() const { return m_height; }

    void setTitle(const QString &text, const QString &font = QStringLiteral("arialbd.ttf"), double points = 10,
                  quint32 color = 0x000000, quint32 background = ChartColor::Transparent);
    void addText(double x, double y, const QString &text, const QString &font = QStringLiteral("arial.ttf"),
                 double points = 8, quint32 color = 0x000000, int alignment = 7, double angle = 0);
    void setPlotArea(int x, int y, int w, int h, quint32 background = 0xFFFFFF,
                     quint32 alternate = ChartColor::Transparent, quint32 edge = 0x000000,
                     quint32 hGrid = 0xC0C0C0, quint32 vGrid = 0xC0C0C0);
    void setPlotGradient(quint32 top, quint32 bottom);
    // Four backgrounds around (x0, y0) in data values: upper right, upper
    // left, lower left, lower right.
    void setQuadrants(double x0, double y0, const QList<quint32> &colors);
    QRect plotArea() const { return m_plot; }
    void setClipping(bool on) { m_clip = on; }
    void addLegend(int x, int y, bool vertical = true, const QString &font = QStringLiteral("arial.ttf"),
                   double points = 8);
    // Both axes cross at the data origin instead of the plot's edges.
    void setAxisAtOrigin(bool on) { m_axisAtOrigin = on; }

    ChartAxis &xAxis() { return m_x; }
    ChartAxis &yAxis() { return m_y; }
    // An extra y axis on the right of the plot (index 1, 2, ...).
    ChartAxis &addAxis();
    ChartAxis &axis(int index) { return index <= 0 ? m_y : *m_extra.at(size_t(index - 1)); }

    ChartLayer &addLayer(ChartLayer::Type type);
    int layerCount() const { return int(m_layers.size()); }
    ChartLayer &layer(int i) { return *m_layers.at(size_t(i)); }

    // Fits the axes to the data and the plot; drawing does it too.
    void layout();
    double xCoor(double value) const { return m_x.scale().toPixel(value); }
    double yCoor(double value, int axisIndex = 0) const;
    double xValue(double pixel) const { return m_x.scale().toValue(pixel); }
    double yValue(double pixel, int axisIndex = 0) const;
    // The x value of the data point nearest to the pixel, over all layers.
    double nearestXValue(double pixel) const;
    // The box the y axis title fills, upright left of the plot (after layout).
    QRectF yTitleRect() const;

    // One hot spot per data point, its tip from the template with {x},
    // {value}, {dataSetName} and {xLabel} filled in.
    QVector<HotSpot> hotSpots(const QString &tipTemplate) const;

    virtual void render(QPainter &p);
    // The chart as an image, kept until the chart changes (the overlay of
    // track cursors is drawn on a copy).
    QImage image();
    QImage imageWithOverlay(const std::function<void(QPainter &)> &overlay);
    // PNG bytes (printing, mail attachments).
    QByteArray pngBytes();
    // Writes the chart in the type of the path's extension; the file is
    // replaced only when complete. False with a reason otherwise.
    bool saveAs(const QString &path, QString *error = nullptr);
    // The save dialog's filter: the types saveAs writes.
    static QString saveFilter();
    // Drops the cached image after a change of data or look.
    void invalidate() { m_cache = QImage(); }

protected:
    // The canvas with its edge; the title and free texts on top.
    void renderFrame(QPainter &p);
    void renderTexts(QPainter &p);

private:
    struct Text
    {
        double x, y;
        QString text, font;
        double points;
        quint32 color;
        int alignment;
        double angle;
    };
    void drawPlotBackground(QPainter &p);
    void drawGrid(QPainter &p);
    // Where the x and the y axis are drawn.
    QPointF axesCrossing() const;
    void drawAxes(QPainter &p);
    void drawLayer(QPainter &p, const ChartLayer &layer);
    void drawLegend(QPainter &p);
    void dataRange(bool xRange, int axisIndex, double *lo, double *hi) const;
    QPolygonF points(const ChartLayer &layer, int set, QVector<bool> *present) const;

    int m_width, m_height;
    quint32 m_background, m_edge;
    Text m_title {};
    quint32 m_titleBackground = ChartColor::Transparent;
    bool m_hasTitle = false;
    QVector<Text> m_texts;
    QRect m_plot;
    quint32 m_plotBg = 0xFFFFFF, m_plotAlt = ChartColor::Transparent, m_plotEdge = 0, m_hGrid = 0xC0C0C0,
            m_vGrid = 0xC0C0C0;
    quint32 m_gradTop = ChartColor::NoColor, m_gradBottom = ChartColor::NoColor;
    bool m_quadrants = false;
    double m_qx = 0, m_qy = 0;
    QList<quint32> m_quadColors;
    bool m_clip = true;
    bool m_legend = false, m_legendVertical = true;
    int m_legendX = 0, m_legendY = 0;
    QString m_legendFont;
    double m_legendPoints = 8;
    bool m_axisAtOrigin = false;
    ChartAxis m_x, m_y;
    std::vector<std::unique_ptr<ChartAxis>> m_extra;
    std::vector<std::unique_ptr<ChartLayer>> m_layers;
    QImage m_cache;
};
