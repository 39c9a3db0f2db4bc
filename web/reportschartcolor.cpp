/*
 * Turns numbers into path colours and builds the map legend that explains them. legendScript picks
 * the texts for a theme and, for the meter themes, calls buildLegendMeter, which derives the
 * limits from the value range, writes four stops into the caller's ColorScale and copies them to
 * the meter. No scale is kept in the object: the caller's ColorScale is the only link, so
 * colorForValue matches a legend only when it gets the same scale after that legend was built.
 */
#include "web/reportschartcolor.h"

#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/timetexts.h"
#include "web/legendmeter.h"

#include <QList>
#include <QPair>

#include <cmath>

// Stops are kept in call order, neither sorted nor clamped. Callers must add them by ascending
// value, because colorForValue searches neighbouring pairs; channels are limited to 0-255 only
// when a colour is read.
bool ColorScale::addStop(double value, int red, int green, int blue)
{
    // count is a public field, so a negative value is refused as well before it can index outside
    // the array.
    if (count < 0 || count >= kMaxStops)
        return false;
    ColorStop &s = stops[count++];
    s.value = value;
    s.red = red;
    s.green = green;
    s.blue = blue;
    return true;
}

// The console is looked up once, here. Without a server it stays null and log drops its messages.
ReportsChartColor::ReportsChartColor(TheServer *server, QObject *parent)
    : QObject(parent), m_server(server), m_console(server ? server->console() : nullptr)
{
}

ReportsChartColor::~ReportsChartColor() = default;

void ReportsChartColor::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, level, 0);
}

// Wipes the stops as well as the count, so no colour of an earlier theme stays behind in the
// table.
void ReportsChartColor::clearScale(ColorScale *scale)
{
    if (!scale)
        return;
    scale->count = 0;
    for (ColorStop &s : scale->stops)
        s = ColorStop();
}

QString ReportsChartColor::colorForValue(double value, const ColorScale *scale)
{
    if (!scale)
        return QStringLiteral("#FFFFFF");
    // The count is limited to the table size again, since anyone holding the struct can set it.
    const int count = qBound(0, int(scale->count), int(ColorScale::kMaxStops));
    // An empty scale (the themes without stops) draws like a plain path.
    if (count == 0)
        return QStringLiteral("#FF0000");
    const ColorStop *s = scale->stops;
    int found = -1;
    // Both ends of a pair are inclusive and the first match wins, so a value on an inner stop
    // belongs to the pair below it and gets that stop's exact colour with t = 1.
    for (int i = 0; i + 1 < count; ++i) {
        if (s[i].value <= value && value <= s[i + 1].value) {
            found = i;
            break;
        }
    }
    // Reached by a scale with a single stop, which has no pair to search.
    if (found < 0 && value == s[count - 1].value)
        found = count - 1;
    int r, g, b;
    if (found < 0) {
        if (value < s[0].value || value > s[count - 1].value)
            return QStringLiteral("#FF0000");
        // With ascending stops only a NaN gets here: each comparison with it is false, so it
        // counts neither as inside nor as outside.
        return QStringLiteral("#00FF00");
    }
    // On the first stop, or on a single one, the colour is taken directly. This also keeps two
    // equal first stops from dividing by zero below; equal stops further up are caught by the pair
    // before them.
    if ((found == 0 && value <= s[0].value) || found == count - 1) {
        r = s[found].red;
        g = s[found].green;
        b = s[found].blue;
    } else {
        const ColorStop &a = s[found], &z = s[found + 1];
        // t runs from 0 to 1 within the pair. Halfway from (102,102,255) to (0,187,187) the steps
        // are -51, 42 (from 42.5) and -34, which gives (51,144,221) or "#3390DD".
        const double t = (value - a.value) / (z.value - a.value);
        // The step is cut toward zero before it is added.
        r = a.red + int((z.red - a.red) * t);
        g = a.green + int((z.green - a.green) * t);
        b = a.blue + int((z.blue - a.blue) * t);
    }
    // Each channel becomes exactly two hex digits, so 0 gives "00" and the text keeps its seven
    // characters.
    auto hex = [](int c) { return QStringLiteral("%1").arg(qBound(0, c, 255), 2, 16, QLatin1Char('0')); };
    return QStringLiteral("#%1%2%3").arg(hex(r), hex(g), hex(b)).toUpper();
}

void ReportsChartColor::addScaleToMeter(const ColorScale *scale, LegendMeter *meter)
{
    if (!scale || !meter)
        return;
    QList<QPair<double, int>> pairs;
    const int count = qBound(0, int(scale->count), int(ColorScale::kMaxStops));
    for (int i = 0; i < count; ++i) {
        const ColorStop &s = scale->stops[i];
        // Packs the colour as 0xRRGGBB, so (102,102,255) becomes 0x6666FF. Without the limits an
        // oversized channel would spill into its neighbour.
        pairs << qMakePair(s.value, (qBound(0, int(s.red), 255) << 16) | (qBound(0, int(s.green), 255) << 8)
                                        | qBound(0, int(s.blue), 255));
    }
    meter->setColorScale(pairs);
}

LegendMeter ReportsChartColor::buildLegendMeter(const QString &fileName, int theme, double maximum, double minimum,
                                                double pointer, ColorScale *scale) const
{
    // The extra unit on each side keeps the span above zero even when maximum and minimum are
    // equal: 5 and 5 give limits 6 and 4.
    const double upper = roundToStep(maximum + 1, 1);
    double lower = roundToStep(minimum - 1, 1);
    // Counts, DOP, ages and most heights start at 0; a height below sea
    // level keeps its own lower limit so the scale never turns upside down.
    if (lower < 0 && minimum >= 0)
        lower = 0;
    const double span = upper - lower;
    // Values from 0 to 199 give limits 0 and 200 and a tick of 20; values from 5 to 12 give 4 and
    // 13 and a tick of 1.8.
    double tick = span > 90 ? span / 10 : span / 5;
    // Written as a negation so that a NaN span also falls back to 1.
    if (!(tick > 0))
        tick = 1;
    LegendMeter meter(upper > 100 ? 90 : 70, 240);
    meter.setScale(lower, upper, tick);
    // Clearing first lets the caller reuse one scale for several legends without filling the
    // table. For limits 0 and 30 the stops lie at 0, 9.99, 19.98 and 30. For other themes the
    // scale goes to the meter as the caller passed it.
    if (scale && (theme == 1 || theme == 3 || theme == 4 || theme == 5 || theme == 7)) {
        clearScale(scale);
        scale->addStop(lower, 102, 102, 255);
        scale->addStop(lower + span * 0.333, 0, 187, 187);
        scale->addStop(lower + span * 0.666, 0, 255, 0);
        scale->addStop(upper, 255, 0, 0);
    }
    addScaleToMeter(scale, &meter);
    if (pointer > 0)
        meter.addPointer(pointer, 0x0000CC);
    // A failed write is only logged; the caller still gets the finished meter.
    if (!fileName.isEmpty() && !meter.save(fileName))
        log(QStringLiteral("The legend image could not be written."), 2);
    return meter;
}

namespace {

// The text lands inside a single-quoted script string, so it must hold no single quote and no line
// break.
QString row(const QString &html)
{
    return QStringLiteral("var div = document.createElement('div'); \r\ndiv.innerHTML = '%1'; \r\nlegend.appendChild(div); \r\n")
        .arg(html);
}

} // namespace

void ReportsChartColor::legendScript(QString *script, QString *title, int theme, double maximum, double minimum,
                                     double pointer, ColorScale *scale) const
{
    if (!script || !title)
        return;
    // Cleared before the theme is looked at, so themes without a legend leave an empty script, not
    // the previous one.
    script->clear();
    // The rows go into the page's legend element, which the page holds only
    // with its text under the map.
    const QString open = QStringLiteral("var legend = document.getElementById('legend'); \r\nif (legend) { \r\n");
    // The closing brace here ends the "if (legend)" block that the opening text starts; each
    // script has to use both parts.
    const QString place = QStringLiteral("map.controls[google.maps.ControlPosition.LEFT_BOTTOM].push(legend); \r\n}\r\n");
    if (theme == 6) {
        *title = QStringLiteral("Stationary");
        return;
    }
    if (theme == 2) {
        *title = QStringLiteral("GNSS Fix State");
        // The icons are the caster's own, on the listener the page came from.
        *script = open
            + QStringLiteral("var iconBase = 'http://$$IP$$:$$PORT$$/maps/legend/'; \r\n"
                             "var icons = { \r\n"
                             "  isFixed: { name: 'Fixed', icon: iconBase + 'FFgreen.png' }, \r\n"
                             "  isFloat: { name: 'Float', icon: iconBase + 'FFltgreen.png' }, \r\n"
                             "  isSingle: { name: 'Autonomous', icon: iconBase + 'FFblue.png' }, \r\n"
                             "  isInvalid: { name: 'Invalid', icon: iconBase + 'FFred.png' }, \r\n"
                             "  isOther: { name: 'Other', icon: iconBase + 'FFblack.png' } \r\n"
                             "}; \r\n"
                             "for (var key in icons) { \r\n"
                             "  var type = icons[key]; \r\n"
                             "  var div = document.createElement('div'); \r\n"
                             "  var img = document.createElement('img'); \r\n"
                             "  img.src = type.icon; \r\n"
                             "  img.alt = type.name; \r\n"
                             "  div.appendChild(img); \r\n"
                             "  div.appendChild(document.createTextNode(' ' + type.name)); \r\n"
                             "  legend.appendChild(div); \r\n"
                             "} \r\n")
            + place;
        return;
    }
    // Each template holds one marker: %2 for the maximum, %3 for the minimum, %1 for the span. An
    // empty span template means no span row.
    QString maxRow, minRow, spanRow;
    int decimals = 2;
    switch (theme) {
    case 1:
        *title = QStringLiteral("Height");
        maxRow = QStringLiteral("Max Ht: <b>%2</b> m");
        minRow = QStringLiteral("Min Ht: <b>%3</b> m");
        spanRow = QStringLiteral("Span: <b>%1</b> m");
        break;
    case 3:
        *title = QStringLiteral("D.O.P.");
        maxRow = QStringLiteral("Max: <b>%2</b> ");
        minRow = QStringLiteral("Min: <b>%3</b> ");
        spanRow = QStringLiteral("Span: <b>%1</b> ");
        break;
    case 4:
        *title = QStringLiteral("SV count");
        maxRow = QStringLiteral("<b>%2</b> SVs Max");
        minRow = QStringLiteral("<b>%3</b> SVs Min");
        decimals = 0;
        break;
    case 5:
        *title = QStringLiteral("Movement");
        maxRow = QStringLiteral("Max Move: <b>%2</b> m");
        minRow = QStringLiteral("Min Move: <b>%3</b> m");
        spanRow = QStringLiteral("Span: <b>%1</b> m");
        decimals = 4;
        break;
    case 7:
        *title = QStringLiteral("Age");
        maxRow = QStringLiteral("Max: <b>%2</b> sec");
        minRow = QStringLiteral("Min: <b>%3</b> sec");
        spanRow = QStringLiteral("Span: <b>%1</b> m");
        break;
    default:
        return;
    }
    // The empty file name keeps the meter in memory only. This call also fills the caller's scale.
    const LegendMeter meter = buildLegendMeter(QString(), theme, maximum, minimum, pointer, scale);
    const QByteArray png = meter.png();
    if (png.isEmpty())
        log(QStringLiteral("The legend image could not be made."), 2);
    // The span of the real values, not of the widened meter limits.
    const double span = maximum - minimum;
    QString spanLine;
    // Equal values replace the span row for each meter theme, also for theme 4, which otherwise
    // has none.
    if (span == 0)
        spanLine = row(QStringLiteral("<font color=green><b>No Changes?</b></font>"));
    else if (!spanRow.isEmpty())
        spanLine = row(spanRow.arg(QString::number(span)));
    // An infinite or NaN limit is shown as "0" so that no "inf" or "nan" reaches the page.
    const auto number = [decimals](double v) { return std::isfinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("0"); };
    *script = open + row(QStringLiteral("<img alt=Legend charset=utf-8 src=data:image/png;base64,%1>").arg(QString::fromLatin1(png.toBase64())))
        + row(QString(maxRow).replace(QLatin1String("%2"), number(maximum)))
        + row(QString(minRow).replace(QLatin1String("%3"), number(minimum))) + spanLine + place;
}
