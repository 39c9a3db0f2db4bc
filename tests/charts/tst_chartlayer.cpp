// The chart layer: scales, ticks and labels, look-ups, colour codes, the
// numeric helpers, and a chart rendered offscreen and saved in every type.
#include "common/testkit.h"
#include "support/chartrenders.h"

#include "streams/charttime.h"
#include "ui/chartcolor.h"
#include "ui/chartformat.h"
#include "ui/chartmath.h"
#include "ui/chartscale.h"
#include "ui/charttext.h"
#include "ui/xychart.h"

#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>

namespace {
// Dates are built in UTC, so the expected tick and label values do not shift with the time zone of
// the machine running the test.
double at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return chartTimeOf(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch());
}

// Compares each channel on its own and ignores alpha. A difference of 39 passes and 40 fails,
// which leaves room for blending at line edges while still telling the chart's plain colours
// apart.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

// A plot of 0..10 by 0..100 with a red line that misses x = 2, a blue line
// that misses x = 5 (its gap bridged in green), a step line and a yellow
// band between the red and blue lines.
std::unique_ptr<XYChart> sampleChart()
{
    auto c = std::make_unique<XYChart>(400, 300);
    c->setTitle(QStringLiteral("Sample <*font=bold*>chart"));
    c->setPlotArea(50, 30, 300, 200, 0xFFFFFF, ChartColor::Transparent, 0x000000, ChartColor::Transparent,
                   ChartColor::Transparent);
    c->xAxis().setLinearScale(0, 10, 1);
    c->yAxis().setLinearScale(0, 100, 20);
    QVector<double> x;
    // Gives the eleven values 0 to 10, so each data set below also lists eleven, matched by
    // position: the NV at index 2 is the gap at x = 2.
    for (int i = 0; i <= 10; ++i)
        x << i;
    ChartLayer &lines = c->addLayer(ChartLayer::Line);
    lines.setXData(x);
    lines.setLineWidth(3);
    lines.addDataSet({20, 20, NV, 20, 20, 20, 20, 20, 20, 20, 20}, 0xFF0000, QStringLiteral("low"));
    // The reference to the first layer is still used after three more calls of addLayer, so the
    // chart has to keep its layers at fixed addresses as the list grows.
    ChartLayer &upper = c->addLayer(ChartLayer::Line);
    upper.setXData(x);
    upper.setLineWidth(3);
    upper.setGapColor(0x00C000);
    upper.addDataSet({80, 80, 80, 80, 80, NV, 80, 80, 80, 80, 80}, 0x0000FF, QStringLiteral("high"));
    ChartLayer &step = c->addLayer(ChartLayer::StepLine);
    step.setXData(x);
    step.setLineWidth(3);
    // The value changes from 40 to 60 at index 2, which puts the vertical part of the step at x =
    // 2, where renderedChart() probes it.
    step.addDataSet({40, 40, 60, 60, 60, 60, 60, 60, 60, 60, 60}, 0xFF00FF, QStringLiteral("step"));
    ChartLayer &band = c->addLayer(ChartLayer::InterLine);
    // The band takes the addresses of two layers. Returning the chart as a unique_ptr moves only
    // the pointer, so those addresses stay good for the caller.
    band.setBand(&lines, 0, &upper, 0, 0xFFFF00);
    c->addLegend(360, 40);
    return c;
}
} // namespace

// Qt Test runs these slots in the order of declaration, and a slot ending in _data supplies the
// rows for the slot of the same name without that ending. The scale, number, colour and text
// checks work on plain values. The last three slots each build their own sampleChart(), so nothing
// drawn in one can affect another; they share only the temporary folder, which is removed with the
// object.
class TestChartLayer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void niceTicks_data()
    {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<int>("maxTicks");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::newRow("0..97") << 0.0 << 97.0 << 10 << 10.0 << 0.0 << 100.0;
        // A step of 0.2 would need five intervals to cover 0 to 1, one more than the 4 allowed, so
        // 0.5 is expected. In the same way the next row cannot use 2, since -4 to 8 takes six
        // intervals where 5 are allowed.
        QTest::newRow("fractions") << 0.13 << 0.87 << 4 << 0.5 << 0.0 << 1.0;
        QTest::newRow("negative") << -3.0 << 7.0 << 5 << 5.0 << -5.0 << 10.0;
        QTest::newRow("ends on steps") << 0.0 << 8.0 << 4 << 2.0 << 0.0 << 8.0;
        QTest::newRow("thousands") << 1234.0 << 5678.0 << 8 << 1000.0 << 1000.0 << 6000.0;
        // A range without width has to be opened up on both sides, otherwise the step would be
        // zero. The value 5 becomes 4.5 to 5.5, and zero gets -1 to 1.
        QTest::newRow("one value") << 5.0 << 5.0 << 4 << 0.5 << 4.5 << 5.5;
        QTest::newRow("zero only") << 0.0 << 0.0 << 4 << 0.5 << -1.0 << 1.0;
    }
    void niceTicks()
    {
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(int, maxTicks);
        QFETCH(double, step);
        QFETCH(double, min);
        QFETCH(double, max);
        ChartScale s;
        s.setLinear(lo, hi, maxTicks);
        QVERIFY(qFuzzyCompare(s.step(), step));
        // qFuzzyCompare() is relative and useless against zero, which is the expected minimum in
        // several rows, so both sides are shifted by one. In the "zero only" row the shift itself
        // gives 0, so that minimum must be exactly -1. No row expects a maximum of zero, so the
        // next line needs no shift.
        QVERIFY(qFuzzyCompare(1 + s.minimum(), 1 + min));
        QVERIFY(qFuzzyCompare(s.maximum(), max));
        // Both ends carry a tick, hence the extra one: 0 to 100 by 10 gives 11. Rounding absorbs
        // the floating-point error of dividing by a step such as 0.5.
        QCOMPARE(s.ticks().size(), int(std::round((max - min) / step)) + 1);
        // The limit counts the intervals, not the ticks, so 11 ticks are fine for a maxTicks of
        // 10.
        QVERIFY(s.ticks().size() - 1 <= maxTicks);
    }

    void dateTicks_data()
    {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<int>("maxTicks");
        QTest::addColumn<double>("step");
        QTest::addColumn<QStringList>("labels"); // the first ones
        // The range starts at second 3, and the first tick is the next full ten, 10:00:10. The
        // range itself is not widened to 10:00:00.
        QTest::newRow("seconds") << at(2025, 3, 1, 10, 0, 3) << at(2025, 3, 1, 10, 0, 53) << 5 << 10.0
                                 << QStringList{"10:00:10", "10:00:20"};
        // The tick that falls on midnight is set in bold and carries the date on a second line;
        // the others show only the time.
        QTest::newRow("hours over midnight")
            << at(2025, 3, 1, 22) << at(2025, 3, 2, 4) << 6 << 3600.0
            << QStringList{"22:00", "23:00", "<*font=bold*>00:00<*br*>Mar 02", "01:00"};
        QTest::newRow("half days") << at(2025, 3, 1) << at(2025, 3, 4) << 6 << 43200.0
                                   << QStringList{"<*font=bold*>00:00<*br*>Mar 01", "12:00",
                                                  "<*font=bold*>00:00<*br*>Mar 02"};
        // The step is a nominal 30 days, yet the ticks sit on the first of each month, so their
        // real spacing varies: 31 days from Dec 01 to Jan 01. The January tick shows the year in
        // place of the day. The two-year row works likewise, with a step of 730 days and ticks at
        // the turn of the year.
        QTest::newRow("months over new year")
            << at(2025, 11, 15) << at(2026, 2, 12) << 6 << 30 * 86400.0
            << QStringList{"Dec 01", "<*font=bold*>Jan<*br*>2026", "Feb 01"};
        QTest::newRow("two years") << at(2019, 6, 1) << at(2025, 6, 1) << 6 << 2 * 365 * 86400.0
                                   << QStringList{"2020", "2022", "2024"};
    }
    void dateTicks()
    {
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(int, maxTicks);
        QFETCH(double, step);
        QFETCH(QStringList, labels);
        ChartScale s;
        s.setDate(lo, hi, maxTicks);
        QCOMPARE(s.step(), step);
        // Checked first so that indexing the ticks in the loop below cannot run past the end.
        QVERIFY(s.ticks().size() >= labels.size());
        for (int i = 0; i < labels.size(); ++i)
            QCOMPARE(s.ticks()[i].label, labels[i]);
        // Unlike the linear scale, which moves its ends out to full steps, the date scale keeps
        // the given ends and places ticks only within them.
        for (const ChartScale::Tick &t : s.ticks())
            QVERIFY(t.value >= lo && t.value <= hi);
    }

    void valueAndPixel()
    {
        ChartScale x;
        x.setFixed(0, 100, 20);
        x.setPixels(50, 250);
        // The 200 pixels from 50 to 250 stand for 100 units, so 25 lies at 50 + 25 * 2 = 100, and
        // pixel 200 is (200 - 50) / 2 = 75.
        QCOMPARE(x.toPixel(25), 100.0);
        QCOMPARE(x.toValue(200), 75.0);
        ChartScale y; // drawn upwards
        y.setFixed(0, 100, 20);
        // A start pixel above the end pixel reverses the direction: 25 lies at 300 - 25 * 2 = 250.
        y.setPixels(300, 100);
        QCOMPARE(y.toPixel(25), 250.0);
        QCOMPARE(y.toValue(150), 75.0);
        // Works only if pixels keep their fraction: 33.3 lies at 233.4, and rounding that to 233
        // would come back as 33.5.
        QCOMPARE(y.toValue(y.toPixel(33.3)), 33.3);
    }

    void bSearch_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("index");
        QTest::newRow("below") << 0.0 << 0.0;
        QTest::newRow("first") << 1.0 << 0.0;
        // The result is a fractional index into {1, 2, 4, 8}. Here 3 is halfway from the 2 at
        // index 1 to the 4 at index 2, giving 1.5; below, 5 is a quarter of the way from 4 to 8,
        // giving 2.25. Values outside the list are held at the first or last index.
        QTest::newRow("between") << 3.0 << 1.5;
        QTest::newRow("exact") << 4.0 << 2.0;
        QTest::newRow("quarter") << 5.0 << 2.25;
        QTest::newRow("above") << 9.0 << 3.0;
    }
    void bSearch()
    {
        QFETCH(double, x);
        QFETCH(double, index);
        QCOMPARE(ChartMath::bSearch({1, 2, 4, 8}, x), index);
        // An empty list has no index at all, and -1 tells this apart from a value held at index 0.
        QCOMPARE(ChartMath::bSearch({}, x), -1.0);
    }

    void colourCodes_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QColor>("color");
        QTest::newRow("opaque red") << 0x00FF0000u << QColor(255, 0, 0, 255);
        // The top byte is transparency, the reverse of Qt's alpha: 0x80 is 128, so alpha is 255 -
        // 128 = 127, and a top byte of 0 is opaque.
        QTest::newRow("half blue") << 0x800000FFu << QColor(0, 0, 255, 127);
        QTest::newRow("transparent") << 0xFF000000u << QColor(0, 0, 0, 0);
        QTest::newRow("none (-1)") << 0xFFFFFFFFu << QColor(0, 0, 0, 0);
        QTest::newRow("palette 6") << 0xFFFF0006u << ChartColor::palette().at(6);
        QTest::newRow("palette 0") << 0xFFFF0000u << ChartColor::palette().at(0);
    }
    void colourCodes()
    {
        QFETCH(quint32, code);
        QFETCH(QColor, color);
        QCOMPARE(ChartColor::toColor(code), color);
        // Going back from colour to code is checked only where it has one answer. The codes
        // 0xFF000000 and 0xFFFFFFFF both give the same fully transparent colour, so that colour
        // cannot tell which it came from.
        if (code < ChartColor::DashBase && color.alpha() > 0)
            QCOMPARE(ChartColor::toCode(color), code);
    }
    void dashColours()
    {
        const quint32 dash = ChartColor::dashColor(0x00FF00, Qt::DashLine);
        // Asking again for the same colour and style must give the same code, while another style
        // of the same colour must give a different one.
        QCOMPARE(ChartColor::dashColor(0x00FF00, Qt::DashLine), dash);
        QVERIFY(ChartColor::dashColor(0x00FF00, Qt::DotLine) != dash);
        const QPen pen = ChartColor::pen(dash, 2);
        QCOMPARE(pen.style(), Qt::DashLine);
        QCOMPARE(pen.color(), QColor(0, 255, 0));
        QCOMPARE(ChartColor::pen(0x00FF00).style(), Qt::SolidLine);
    }

    // x = 0..9, y = x^2: each inner point is fitted from its 4 nearest
    // points, whose farthest weighs 0: its neighbours at distance 1 weigh
    // (1 - (1/2)^3)^3 = (7/8)^3 each, so the fit is x^2 + 2w / (1 + 2w).
    void lowessByHand()
    {
        QVector<double> x, y;
        for (int i = 0; i < 10; ++i) {
            x << i;
            y << i * i;
        }
        // The missing value must stay missing in the result. It is far enough away to leave the
        // points checked below alone: the four nearest points of x = 4 reach no further than 6.
        y[7] = NV;
        const QVector<double> fit = ChartMath::lowess(x, y);
        QVERIFY(ChartMath::isNoValue(fit[7]));
        // The two neighbours lie evenly around the point, so the fitted line passes through the
        // weighted mean there. With w about 0.670 the excess 2w / (1 + 2w) is about 0.573, so the
        // fit at x = 2 is about 4.573 instead of 4.
        const double w = std::pow(7.0 / 8.0, 3);
        for (int i : {1, 2, 3, 4})
            QVERIFY2(std::fabs(fit[i] - (i * i + 2 * w / (1 + 2 * w))) < 1e-9, qPrintable(QString::number(fit[i])));
        // A straight line stays itself.
        const QVector<double> line = ChartMath::lowess(x, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19});
        // Whatever the weights, a straight line fits points on a line exactly, so here the end
        // points are checked too, although their neighbours lie on one side only.
        for (int i = 0; i < 10; ++i)
            QVERIFY(std::fabs(line[i] - (2 * i + 1)) < 1e-9);
    }

    void formats_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("decimals") << "{value|2} m" << 3.14159 << "3.14 m";
        QTest::newRow("significant") << "{value|P4}" << 0.0123456 << "0.01235";
        // P4 asks for four significant digits but never rounds away whole-number digits: 0.0123456
        // becomes 0.01235, while 123456 stays as it is.
        QTest::newRow("significant large") << "{value|P4}" << 123456.0 << "123456";
        // The digit gives the decimals, the next character the thousands separator and the last
        // the decimal point, so 1234567.89 is rounded to 1,234,567.9.
        QTest::newRow("thousands") << "{value|1,.} BPS" << 1234567.89 << "1,234,567.9 BPS";
        QTest::newRow("negative thousands") << "{value|0,.}" << -98765.0 << "-98,765";
        QTest::newRow("time") << "{value|hh:nn<*br*>mmm dd}" << at(2025, 3, 1, 13, 5) << "13:05<*br*>Mar 01";
        // The "a" turns hh into a 12-hour value, so 13 is written 01 with pm. The case of the
        // month letters carries over to the result: MMM gives MAR where mmm gives Mar.
        QTest::newRow("tool tip") << "at {x|hh:nn:ss a - w dd MMM yyyy}" << at(2025, 3, 1, 13, 5, 9)
                                  << "at 01:05:09 pm - Sat 01 MAR 2025";
    }
    void formats()
    {
        QFETCH(QString, pattern);
        QFETCH(double, value);
        QFETCH(QString, text);
        // The same number is bound to both names, because most rows refer to it as value and the
        // tool tip row as x.
        QCOMPARE(ChartFormat::format(pattern, {{"value", value}, {"x", value}}), text);
    }

    void markup()
    {
        QCOMPARE(ChartText::plain(QStringLiteral("<*block,bgColor=FFFFDD,margin=3*><*font=bold*>A<*br*>b<*/*>")),
                 QStringLiteral("A\nb"));
        const QFont f = ChartText::font(QStringLiteral("arialbd.ttf"), 8);
        QVERIFY(f.bold());
        QCOMPARE(f.family(), QStringLiteral("Liberation Sans"));
        QVERIFY(ChartText::font(QStringLiteral("timesbi.ttf"), 8).italic());
        const QSizeF one = ChartText::size(QStringLiteral("Ab"), f);
        const QSizeF two = ChartText::size(QStringLiteral("Ab<*br*>Ab"), f);
        // The factor is a little under 2, so that spacing or rounding between the two lines does
        // not matter.
        QVERIFY(two.height() > 1.9 * one.height());
    }

    // Pixel probes at known points of the rendered chart.
    void renderedChart()
    {
        auto c = sampleChart();
        const QImage img = c->image();
        QCOMPARE(img.size(), QSize(400, 300));
        // Turns chart values into the nearest whole pixel, so the probes below follow the plot
        // area and scales if these are changed.
        auto px = [&](double x, double y) { return img.pixelColor(int(std::lround(c->xCoor(x))), int(std::lround(c->yCoor(y)))); };
        QVERIFY(near(px(0.5, 20), Qt::red));
        QVERIFY(near(px(1.5, 80), Qt::blue));
        // The red line's gap is left open, the blue one's bridged in green.
        QVERIFY(!near(px(1.5, 20), Qt::red));
        // Only the stretch across the missing x = 5 takes the gap colour; x = 4.5 lies between the
        // last point before the gap and the missing one.
        QVERIFY(near(px(4.5, 80), QColor(0, 0xC0, 0)));
        // The step runs flat to the next x, then up.
        QVERIFY(near(px(1.5, 40), QColor(255, 0, 255)));
        QVERIFY(!near(px(1.5, 60), QColor(255, 0, 255)));
        QVERIFY(near(px(2, 50), QColor(255, 0, 255)));
        // The band fills between the lines only where both have values.
        QVERIFY(near(px(6.5, 30), Qt::yellow));
        // The red line has no value at x = 2, so the band has no lower edge between 1 and 2 and
        // the white background shows.
        QVERIFY(near(px(1.5, 30), Qt::white));
        // Look-ups: pixel to value and the nearest point.
        QVERIFY(std::fabs(c->xValue(c->xCoor(3.3)) - 3.3) < 1e-9);
        QCOMPARE(c->nearestXValue(c->xCoor(6.4)), 6.0);
        QCOMPARE(c->hotSpots(QStringLiteral("{dataSetName}: {value|0}")).first().tip, QStringLiteral("low: 20"));
        QDir().mkpath(QStringLiteral(VESK_BINARY_DIR "/chart-renders"));
        // Written to the build folder rather than m_dir, so the picture remains after the test for
        // looking at. A failed check above returns early and leaves it unwritten.
        QVERIFY(img.save(QStringLiteral(VESK_BINARY_DIR "/chart-renders/sample-chart.png")));
    }

    void overlayLeavesTheBase()
    {
        auto c = sampleChart();
        const QImage base = c->image();
        const QImage over = c->imageWithOverlay([](QPainter &p) { p.fillRect(QRect(0, 0, 10, 10), Qt::black); });
        QCOMPARE(over.pixelColor(5, 5), QColor(Qt::black));
        // The overlay has to be painted on a copy: a later call of image() must still give the
        // picture without the black square.
        QCOMPARE(c->image(), base);
    }

    void savedInEveryType()
    {
        auto c = sampleChart();
        for (const char *ext : {"png", "jpg", "bmp"}) {
            const QString path = m_dir.filePath(QStringLiteral("chart.") + ext);
            QVERIFY(c->saveAs(path));
            QCOMPARE(QImage(path).size(), QSize(400, 300));
        }
        const QString svg = m_dir.filePath(QStringLiteral("chart.svg"));
        QVERIFY(c->saveAs(svg));
        QSvgRenderer renderer(svg);
        QVERIFY(renderer.isValid());
        const QString pdf = m_dir.filePath(QStringLiteral("chart.pdf"));
        QVERIFY(c->saveAs(pdf));
        QProcess pdftoppm;
        // At 72 dots per inch one PDF point becomes one pixel, so the page width can be set
        // against the chart's 400. The option -singlefile keeps a page number out of the output
        // name, which the test relies on when it opens frompdf.png.
        pdftoppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                                                    m_dir.filePath(QStringLiteral("frompdf"))});
        QVERIFY(pdftoppm.waitForFinished(30000));
        QCOMPARE(pdftoppm.exitCode(), 0);
        const QImage page(m_dir.filePath(QStringLiteral("frompdf.png")));
        QVERIFY(!page.isNull());
        QVERIFY(qAbs(page.width() - 400) < 60);
        // GIF is not offered, and asked for it fails without a file.
        QVERIFY(!XYChart::saveFilter().contains(QLatin1String("gif"), Qt::CaseInsensitive));
        QString error;
        QVERIFY(!c->saveAs(m_dir.filePath(QStringLiteral("chart.gif")), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("chart.gif"))));
        // An unwritable place is reported.
        QVERIFY(!c->saveAs(m_dir.filePath(QStringLiteral("missing/chart.png")), &error));
        QVERIFY(c->pngBytes().startsWith("\x89PNG"));
    }
};

#include "common/testmain.h"
// The class is declared in a .cpp file, so the generated .moc has to be included after it; without
// it the Q_OBJECT parts would not link.
VESK_TEST_MAIN(TestChartLayer)
#include "tst_chartlayer.moc"
