// Colour scales and legends of the user path map's colour themes: a value
// becomes a colour by blending between the stops of a scale, and a theme's
// legend is a small meter image (PNG, embedded as base64) with its maximum,
// minimum and span rows, or the fix-state icon list, as page script.
#pragma once

#include <QObject>
#include <QString>

class Console;
class LegendMeter;
class TheServer;

// One stop of a colour scale: a value and its colour (0-255 per channel).
struct ColorStop
{
    double value = 0.0;
    qint32 red = 0;
    qint32 green = 0;
    qint32 blue = 0;
};

// A fixed table of stops in ascending value order.
struct ColorScale
{
    static constexpr int kMaxStops = 50;
    ColorStop stops[kMaxStops];
    qint32 count = 0;
    // Appends a stop; false when the table is full.
    bool addStop(double value, int red, int green, int blue);
};

class ReportsChartColor : public QObject
{
public:
    explicit ReportsChartColor(TheServer *server, QObject *parent = nullptr);
    ~ReportsChartColor() override;

    static void clearScale(ColorScale *scale);
    // "#RRGGBB" (upper case) for the value: the colour of the stop it lies
    // on, or the blend between the two stops around it; red outside the
    // scale and for an empty scale, white without one.
    static QString colorForValue(double value, const ColorScale *scale);
    static void addScaleToMeter(const ColorScale *scale, LegendMeter *meter);
    // The meter of a theme: limits one unit outside the values (the lower
    // one not below 0 for values that are not negative), five major ticks
    // (ten above a span of 90), a pointer at a value above 0. The meter
    // themes (1, 3, 4, 5, 7) get their four-stop scale written into `scale`.
    // With a file name the image is written there as well.
    LegendMeter buildLegendMeter(const QString &fileName, int theme, double maximum, double minimum, double pointer,
                                 ColorScale *scale) const;
    // The script that fills the page's `legend` element for the theme, and
    // the legend's title. Theme 0 (and unknown ones) leave the title as it
    // was.
    void legendScript(QString *script, QString *title, int theme, double maximum, double minimum, double pointer,
                      ColorScale *scale) const;

private:
    void log(const QString &text, int level) const;

    TheServer *m_server;
    Console *m_console;
    const QString m_owner = QStringLiteral("SVR");
    const QString m_tag = QStringLiteral("SVR");
};
