// The colour themes of the user path map: colours for values on a scale,
// the legend meter (limits, ticks, width, a PNG drawn without a display),
// the legend scripts, the cutting of a path into runs of one colour, and
// the filled user map template, whose scripts compile with names made of
// markup.
#include "support/maprig.h"

#include "caster/connection/aclient.h"
#include "web/legendmeter.h"
#include "web/maptemplates.h"
#include "web/reportschartcolor.h"
#include "web/reportshtml.h"

#include <QImage>
#include <QJSEngine>
#include <QRegularExpression>
#include <QtTest>

using namespace webtest;
using namespace maprig;

namespace {

// A $GPGGA sentence at a point east of a start, with fix quality, SV count,
// HDOP, height and age.
QString ggaText(int step, int quality, int svs = 10, double hdop = 0.9, double height = 545.4, double age = 1.0)
{
    // The step is the last digit of the longitude minutes (step 2 gives 01132.000, which is 11°
    // 32'), so it must stay within 0 to 9 or the field grows by a digit. Latitude and time are
    // fixed. The checksum is a constant 47 whatever the fields hold, so these sentences suit only
    // code that does not verify it.
    return QStringLiteral("$GPGGA,120000.00,4807.038,N,0113%1.000,E,%2,%3,%4,%5,M,46.9,M,%6,0000*47")
        .arg(step)
        .arg(quality)
        .arg(svs)
        .arg(hdop)
        .arg(height)
        .arg(age);
}

// Keeps the sentences as a rover's history in the given order (index 0
// first).
void keep(aClient *rover, const QStringList &sentences)
{
    // The track counts from the newest sentence, so the list is added backwards: its first entry
    // goes in last and ends up at index 0. themeValues relies on this when a later add pushes the
    // kept points to index 1 and up.
    for (int i = sentences.size() - 1; i >= 0; --i)
        rover->tracking().track().add(sentences.at(i));
}

// Passing the text to the Function constructor parses it without running it, so page scripts can
// be checked although the engine has no document, map or google object. The script travels as a
// property and needs no quoting of its own. A failure returns from this helper alone; the calling
// test goes on but is marked failed.
void verifyCompiles(const QString &script)
{
    QJSEngine engine;
    engine.globalObject().setProperty(QStringLiteral("src"), script);
    const QJSValue f = engine.evaluate(QStringLiteral("new Function(src)"));
    QVERIFY2(!f.isError(), qPrintable(f.toString() + "\n" + script.left(2000)));
}

void verifyPageScripts(const QString &page)
{
    // The lazy match ends at the first closing tag, as a browser would. A name that smuggles such
    // a tag into a string therefore cuts the script short, and the remainder fails to compile.
    // Script elements with attributes, such as those loading a library, do not match.
    const QRegularExpression re(QStringLiteral("<script>(.*?)</script>"), QRegularExpression::DotMatchesEverythingOption);
    int scripts = 0;
    for (auto it = re.globalMatch(page); it.hasNext(); ++scripts)
        verifyCompiles(it.next().captured(1));
    // Without this a page holding no inline script would pass with nothing checked.
    QVERIFY(scripts > 0);
}

} // namespace

// The tests share only the two temporary folders and what initTestCase sets up. Each test that
// needs a rover builds its own WebRig, so histories and request parameters do not leak from one
// test or data row to the next.
class TestUserPathPlot : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private Q_SLOTS:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
        // templateWithHostileNames reads UserView.html from the installed templates. A failure
        // here makes Qt Test skip the remaining tests.
        QVERIFY(installMapTemplates());
    }

    void colorForValue_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("color");
        // Stops: 0 (10, 0, 0), 5 (0, 0, 255), 10 (0, 255, 0).
        QTest::newRow("first stop") << 0.0 << "#0A0000";
        QTest::newRow("middle stop") << 5.0 << "#0000FF";
        QTest::newRow("last stop is its colour, not red") << 10.0 << "#00FF00";
        // 2.75 lies 0.55 of the way from 0 to 5. Red changes by -5.5, cut to -5, giving 10 - 5 =
        // 5; cutting after the addition would give 4. Blue is 140.25 cut to 140, which is 8C.
        QTest::newRow("blend, the step cut before adding") << 2.75 << "#05008C";
        // Halfway from blue to green, each step of 127.5 is cut to 127: green rises to 127 (7F)
        // and blue falls from 255 to 128 (80).
        QTest::newRow("blend upper half") << 7.5 << "#007F80";
        QTest::newRow("below the scale") << -0.1 << "#FF0000";
        QTest::newRow("above the scale") << 10.1 << "#FF0000";
        // NaN compares false with every bound, so it is not caught as out of range like the two
        // rows above; the expected result is the colour of the last stop.
        QTest::newRow("not a number") << qQNaN() << "#00FF00";
    }
    void colorForValue()
    {
        QFETCH(double, value);
        QFETCH(QString, color);
        ColorScale scale;
        ReportsChartColor::clearScale(&scale);
        scale.addStop(0, 10, 0, 0);
        scale.addStop(5, 0, 0, 255);
        scale.addStop(10, 0, 255, 0);
        QCOMPARE(ReportsChartColor::colorForValue(value, &scale), color);
    }

    void scaleEdges()
    {
        // A missing scale and an empty one are told apart: null gives white, while a scale without
        // stops gives the same red as a value out of range.
        QCOMPARE(ReportsChartColor::colorForValue(1, nullptr), QStringLiteral("#FFFFFF"));
        ColorScale scale;
        ReportsChartColor::clearScale(&scale);
        QCOMPARE(ReportsChartColor::colorForValue(1, &scale), QStringLiteral("#FF0000"));
        for (int i = 0; i < ColorScale::kMaxStops; ++i)
            QVERIFY(scale.addStop(i, 0, 0, 0));
        // A full scale refuses a further stop by returning false and leaves its count alone, so
        // callers can see the loss.
        QVERIFY(!scale.addStop(99, 0, 0, 0));
        QCOMPARE(scale.count, ColorScale::kMaxStops);
        ReportsChartColor::clearScale(&scale);
        QCOMPARE(scale.count, 0);
        // The loop above stored 7 in this stop. Reading 0 shows that clearing wipes the entries as
        // well as the count.
        QCOMPARE(scale.stops[7].value, 0.0);
    }

    void legendMeter_data()
    {
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("tick");
        QTest::addColumn<int>("width");
        // In these rows each limit is the next whole number strictly outside the range: 0.4 and
        // 10.2 give 0 and 11, and a whole 1.0 still moves down to 0. The tick is the span divided
        // by five here, 11 / 5 = 2.2.
        QTest::newRow("height 0.4 to 10.2") << 0.4 << 10.2 << 0.0 << 11.0 << 2.2 << 70;
        // The limits 0 and 95 are split into ten ticks of 9.5, while the span of 90 in the next
        // row gets five of 18. The two rows pin the change between them.
        QTest::newRow("span 95: ten ticks") << 1.0 << 94.0 << 0.0 << 95.0 << 9.5 << 70;
        QTest::newRow("span 90: five ticks") << 1.0 << 89.0 << 0.0 << 90.0 << 18.0 << 70;
        QTest::newRow("upper 101: wide") << 20.0 << 100.0 << 19.0 << 101.0 << 16.4 << 90;
        // The limits move outwards for negative heights too, to -431 and -419, so the lower one
        // stays the smaller and the tick stays positive: 12 / 5 = 2.4.
        QTest::newRow("below sea level keeps its order") << -430.4 << -420.0 << -431.0 << -419.0 << 2.4 << 70;
    }
    void legendMeter()
    {
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(double, tick);
        QFETCH(int, width);
        ReportsChartColor chart(nullptr);
        ColorScale scale;
        ReportsChartColor::clearScale(&scale);
        // The scale is an output as well: it goes in empty and comes back with the meter's stops,
        // which the checks below feed to colorForValue. Path colours and legend agree because both
        // read the same stops.
        const LegendMeter meter = chart.buildLegendMeter(QString(), 1, maximum, minimum, maximum, &scale);
        QCOMPARE(meter.lowerLimit(), lower);
        QCOMPARE(meter.upperLimit(), upper);
        // Ticks such as 2.2 have no exact binary form, hence the tolerance; the limits are whole
        // numbers and can be compared directly.
        QVERIFY(qAbs(meter.majorTick() - tick) < 1e-9);
        // The four stops from the lower to the upper limit.
        QCOMPARE(scale.count, 4);
        QCOMPARE(scale.stops[0].value, lower);
        QCOMPARE(scale.stops[3].value, upper);
        QCOMPARE(ReportsChartColor::colorForValue(lower, &scale), QStringLiteral("#6666FF"));
        QCOMPARE(ReportsChartColor::colorForValue(upper, &scale), QStringLiteral("#FF0000"));
        QCOMPARE(meter.colorScale().size(), 4);
        QCOMPARE(meter.colorScale().at(2).second, 0x00FF00);
        // Drawn without a display, as a PNG of the meter's size.
        const QImage image = QImage::fromData(meter.png(), "PNG");
        // Data that fails to decode gives a null image of size 0 by 0, so this also proves that
        // the PNG is readable.
        QCOMPARE(image.size(), QSize(width, 240));
        // The bar shows the scale: red at its top, blue at its bottom.
        QVERIFY(image.pixelColor(30, 20).red() > 200 && image.pixelColor(30, 20).blue() < 80);
        QVERIFY(image.pixelColor(30, 221).blue() > 200);
    }

    void legendScripts()
    {
        ReportsChartColor chart(nullptr);
        ColorScale scale;
        // The starting texts show what a call touches: theme 0 must empty the script but leave the
        // title, while theme 6 empties the script and sets a title. The same two strings are
        // reused below, so each later call has to replace the script.
        QString script = QStringLiteral("old"), title = QStringLiteral("kept");
        chart.legendScript(&script, &title, 0, 5, 1, 3, &scale);
        QVERIFY(script.isEmpty());
        QCOMPARE(title, QStringLiteral("kept"));
        chart.legendScript(&script, &title, 6, 5, 1, 3, &scale);
        QVERIFY(script.isEmpty());
        QCOMPARE(title, QStringLiteral("Stationary"));

        chart.legendScript(&script, &title, 2, 5, 1, 3, &scale);
        QCOMPARE(title, QStringLiteral("GNSS Fix State"));
        QVERIFY(script.contains(QLatin1String("FFltgreen.png")));
        QVERIFY(script.contains(QLatin1String("map.controls[google.maps.ControlPosition.LEFT_BOTTOM].push(legend);")));
        verifyCompiles(script);

        // All points at one height; the SV count has no span row.
        chart.legendScript(&script, &title, 1, 545.4, 545.4, 545.4, &scale);
        QCOMPARE(title, QStringLiteral("Height"));
        QVERIFY(script.contains(QLatin1String("No Changes?")));
        QVERIFY(script.contains(QLatin1String("Max Ht: <b>545.40</b> m")));
        // The image source is written without quotes, so the base64 text runs from its marker to
        // the next closing angle bracket.
        const QString png = script.section(QLatin1String("base64,"), 1).section(QLatin1Char('>'), 0, 0);
        QCOMPARE(QImage::fromData(QByteArray::fromBase64(png.toLatin1()), "PNG").size(), QSize(90, 240));
        verifyCompiles(script);
        chart.legendScript(&script, &title, 4, 12, 7, 9, &scale);
        QVERIFY(script.contains(QLatin1String("<b>12</b> SVs Max")) && !script.contains(QLatin1String("Span")));
        // The maximum is rounded to four decimals, 1.23456 to 1.2346, while the span, 1.23456 - 0,
        // keeps all five.
        chart.legendScript(&script, &title, 5, 1.23456, 0, 1, &scale);
        QVERIFY(script.contains(QLatin1String("Max Move: <b>1.2346</b> m")) && script.contains(QLatin1String("Span: <b>1.23456</b> m")));
        verifyCompiles(script);
    }

    // Points coloured by theme 2, cut into runs that share their end points.
    void runSplitting_data()
    {
        // The first run is expected apart from the others because the template holds it in its own
        // placeholders. For 4, 4, 5, 5, 5 it covers points 0 to 2 and the extra run points 2 to 4:
        // three points each, with point 2 in both.
        QTest::addColumn<QList<int>>("qualities");
        QTest::addColumn<QString>("firstColor");
        QTest::addColumn<int>("firstRunPoints");
        QTest::addColumn<QList<int>>("runPoints");
        QTest::addColumn<QStringList>("runColors");
        QTest::newRow("one colour") << QList<int> {4, 4, 4} << "#00AA00" << 3 << QList<int> {} << QStringList {};
        QTest::newRow("one change") << QList<int> {4, 4, 5, 5, 5} << "#00AA00" << 3 << QList<int> {3}
                                    << QStringList {"#CCCC66"};
        // After points 0 and 1 the extra runs cover points 1 to 3, 3 to 5 and 5 to 7. Each has the
        // colour of its first point, a state 5; the state 4 points inside them start no run.
        QTest::newRow("alternating") << QList<int> {4, 5, 4, 5, 4, 5, 4, 5} << "#00AA00" << 2 << QList<int> {3, 3, 3}
                                     << QStringList {"#CCCC66", "#CCCC66", "#CCCC66"};
        // States 6 and 0 both map to black, so no colour change is seen between them and the two
        // points form a single run.
        QTest::newRow("unknown state is black") << QList<int> {6, 0} << "#000000" << 2 << QList<int> {} << QStringList {};
    }
    void runSplitting()
    {
        QFETCH(QList<int>, qualities);
        QFETCH(QString, firstColor);
        QFETCH(int, firstRunPoints);
        QFETCH(QList<int>, runPoints);
        QFETCH(QStringList, runColors);
        WebRig w;
        aClient *rover = w.peer(QStringLiteral("127.0.0.9"));
        QStringList sentences;
        for (int i = 0; i < qualities.size(); ++i)
            sentences << ggaText(i, qualities.at(i));
        keep(rover, sentences);
        ReportsHtml &plot = *w.reports.reportsHtml();
        // A miniature template with just the placeholders under test. The bars let the filled text
        // be split into first colour, first run and further runs.
        QString page = QStringLiteral("$$pathColor$$|$$pathSet$$|$$polySets$$");
        QVERIFY(plot.plotUserPath(&page, nullptr, rover, true, 2));
        QVERIFY(plot.pathPoints().isEmpty()); // cleared once the page is done
        const QStringList parts = page.split(QLatin1Char('|'));
        QCOMPARE(parts.at(0), firstColor);
        QCOMPARE(parts.at(1).count(QLatin1String("{ lat:")), firstRunPoints);
        // Captures the run's number, its list of points and its colour. The spaces and line breaks
        // must match the generated script exactly; if that layout changes, nothing matches and the
        // rows expecting further runs fail with empty lists.
        const QRegularExpression run(QStringLiteral("pathCoordinates(\\d+) = \\[ \\r\\n    (.*?) \\r\\n    \\];.*?strokeColor: \"(#[0-9A-F]{6})\""),
                                     QRegularExpression::DotMatchesEverythingOption);
        QList<int> points;
        QStringList colors, ends;
        // Field -1 is the text after the last point marker. In the loop, field 1 is the first
        // point, since field 0 is whatever precedes the first marker.
        QString previousEnd = parts.at(1).section(QLatin1String("{ lat:"), -1);
        for (auto it = run.globalMatch(parts.at(2)); it.hasNext();) {
            const auto m = it.next();
            // Checked before the run is appended, so the numbers must go 1, 2, 3 without gaps.
            QCOMPARE(m.captured(1).toInt(), points.size() + 1);
            points << m.captured(2).count(QLatin1String("{ lat:"));
            colors << m.captured(3);
            // Each run starts where the one before ended.
            QCOMPARE(m.captured(2).section(QLatin1String("{ lat:"), 1, 1), previousEnd);
            previousEnd = m.captured(2).section(QLatin1String("{ lat:"), -1);
        }
        QCOMPARE(points, runPoints);
        QCOMPARE(colors, runColors);
        // The legend follows the runs.
        QVERIFY(parts.at(2).contains(QLatin1String("var icons")));
    }

    // The value a theme takes from a sentence, and the colours by the scale.
    void themeValues()
    {
        WebRig w;
        aClient *rover = w.peer(QStringLiteral("127.0.0.9"));
        keep(rover, {ggaText(0, 4, 12, 0.8, 500, 2.5), ggaText(1, 4, 7, 2.4, 510, 0.5), ggaText(2, 4, 9, 1.0, 505, 1.5)});
        ReportsHtml &plot = *w.reports.reportsHtml();
        // Expected first value, maximum and minimum per theme, taken from the three sentences:
        // theme 1 reads heights 500, 510, 505, theme 3 the HDOP, theme 4 the SV count and theme 7
        // the age. Theme 6 yields zeros.
        struct Case { int theme; double first, maximum, minimum; } cases[] = {
            {1, 500, 510, 500}, {3, 0.8, 2.4, 0.8}, {4, 12, 12, 7}, {7, 2.5, 2.5, 0.5}, {6, 0, 0, 0}};
        for (const Case &c : cases) {
            QString script, title;
            // Preset to -1 so that the zeros expected for theme 6 must have been written by the
            // call.
            double maximum = -1, minimum = -1;
            plot.buildPathColors(c.theme, 3, rover, &script, &title, &maximum, &minimum);
            // Unlike plotUserPath, buildPathColors leaves its points in place for reading. Each
            // call starts them afresh, or the size would grow past three in the second round.
            QCOMPARE(plot.pathPoints().size(), 3);
            QCOMPARE(plot.pathPoints().first().value, c.first);
            QCOMPARE(maximum, c.maximum);
            QCOMPARE(minimum, c.minimum);
            for (const PathPoint &p : plot.pathPoints())
                QVERIFY2(QRegularExpression(QStringLiteral("^#[0-9A-F]{6}$")).match(p.color).hasMatch(), qPrintable(p.color));
        }
        // Movement: metres from the first kept point.
        QString script, title;
        double maximum = 0, minimum = 0;
        plot.buildPathColors(5, 3, rover, &script, &title, &maximum, &minimum);
        QCOMPARE(plot.pathPoints().first().value, 0.0);
        // A minute of longitude at latitude 48.1 is about 1.24 km, so the third point, two minutes
        // east of the first, lies near 2.47 km.
        QVERIFY(plot.pathPoints().at(2).value > 2000 && plot.pathPoints().at(2).value < 3000);
        // A sentence without a position is skipped.
        rover->tracking().track().add(QStringLiteral("$GPGGA,120001.00,,,,,0,00,,,M,,M,,*66"));
        // The empty sentence is now the newest, at index 0, so four sentences must be asked for to
        // reach the older three. The points keep their index in the track, which is why the first
        // one reports 1.
        plot.buildPathColors(1, 4, rover, &script, &title, &maximum, &minimum);
        QCOMPARE(plot.pathPoints().size(), 3);
        QCOMPARE(plot.pathPoints().first().index, 1);
    }

    // The user map template filled for a rover whose names are markup: every
    // script compiles and no name leaves its string or its escaping.
    void templateWithHostileNames()
    {
        WebRig w;
        MapSettings maps;
        w.rig.server->setMapSetupDialog(&maps);
        aClient *rover = w.peer(QStringLiteral("127.0.0.9"));
        rover->mountPt().setUserName(kHostile);
        keep(rover, {ggaText(0, 4, 10, 0.9, 500), ggaText(1, 5, 10, 0.9, 505), ggaText(2, 1, 10, 0.9, 501)});
        aClient *requester = w.peer(QStringLiteral("127.0.0.1"));
        RequestParams &params = requester->requestParams();
        params.setRequestParam(QStringLiteral("userName"), kHostile);
        params.setRequestParam(QStringLiteral("baseName"), kHostile);
        params.setRequestParam(QStringLiteral("tk"), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        // The request says theme 2 while the loop below passes its own theme to the plot. The
        // count of seven theme fields would rise if the buttons copied this parameter along with
        // the others.
        params.setRequestParam(QStringLiteral("theme"), QStringLiteral("2"));
        QFile f(mapTemplatePath(QStringLiteral("UserView.html")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString view = QString::fromUtf8(f.readAll());
        ReportsHtml &plot = *w.reports.reportsHtml();
        for (const int theme : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
            // The plot fills the page in place, so every round needs an unfilled copy of the
            // template.
            QString page = view;
            QVERIFY(plot.plotUserPath(&page, requester, rover, false, theme));
            QVERIFY2(!page.contains(QLatin1String("$$")) || page.contains(QLatin1String("$$IP$$")), qPrintable(page));
            QVERIFY(!page.contains(QLatin1String("<img/src=x")));
            // The title is checked in its escaped form: the double quote and angle brackets become
            // entities, and the apostrophe stays as it is.
            QVERIFY(page.contains(QLatin1String("<title>'&quot;;&lt;/script&gt;")));
            verifyPageScripts(page);
            // Seven theme buttons, none carrying the request's own theme.
            QCOMPARE(page.count(QLatin1String("name=theme value=")), 7);
        }
        QString page = view;
        QVERIFY(plot.plotUserAddressPosition(&page, rover, nullptr));
        QVERIFY(page.contains(QLatin1String("$$NMEA_CNT$$")) == false);
        verifyPageScripts(page);
        // Without a rover: the example path, reported as not drawn.
        page = view;
        // False does not mean an untouched page: the template is still filled, with the example
        // path, so a caller has to look at the result to tell it from a real plot.
        QVERIFY(!plot.plotUserPath(&page, requester, nullptr, false, 0));
        QVERIFY(page.contains(QLatin1String("Example Path Data")));
        QCOMPARE(page.count(QLatin1String("{ lat:")), 29 + 2); // and the centre and last point
        verifyPageScripts(page);
        // The settings object is declared after the rig and is destroyed before it, so the server
        // must let go of its address first.
        w.rig.server->setMapSetupDialog(nullptr);
    }

    void themeButtons()
    {
        WebRig w;
        ReportsHtml &plot = *w.reports.reportsHtml();
        aClient *requester = w.peer(QStringLiteral("127.0.0.1"));
        QVERIFY(plot.plotThemeButtons(nullptr, QStringLiteral("x")).isEmpty());
        // The buttons re-post the parameters of the request. With a single one there is nothing
        // but the label; they appear once more are added below.
        requester->requestParams().setRequestParam(QStringLiteral("userName"), QStringLiteral("u"));
        // One parameter: the label alone.
        QCOMPARE(plot.plotThemeButtons(requester, QStringLiteral("Plot&nbsp;Themes:")),
                 QStringLiteral("&nbsp;&nbsp;Plot&nbsp;Themes:&nbsp;&nbsp;"));
        requester->requestParams().setRequestParam(QStringLiteral("pw"), QStringLiteral("secret"));
        requester->requestParams().setRequestParam(QStringLiteral("ip"), QStringLiteral("\"><b>x"));
        // Parameter names come from the request just as the values do, so markup in a name has to
        // be escaped too.
        requester->requestParams().setRequestParam(QStringLiteral("k><b>y"), QStringLiteral("v"));
        const QString buttons = plot.plotThemeButtons(requester, QStringLiteral("Plot&nbsp;Themes:"));
        QVERIFY(!buttons.contains(QLatin1String("secret")));
        QVERIFY(!buttons.contains(QLatin1String("\"><b>x")) && !buttons.contains(QLatin1String("<b>y")));
        for (const char *label : {"None", "Height", "GNSS\u00a0State", "DOP", "SV\u00a0Count", "Movement", "Age"})
            QVERIFY2(buttons.contains(QStringLiteral("value=\"%1\"").arg(QString::fromUtf8(label))), label);
        QVERIFY(buttons.contains(QStringLiteral("http://127.0.0.1:%1/VESK::USERMAP").arg(w.rig.port()))
                || buttons.contains(QLatin1String("/VESK::USERMAP")));
        // Theme 6 is known to the legend and the colouring but is not offered as a button; both
        // ways of writing the attribute are ruled out.
        QVERIFY(!buttons.contains(QLatin1String("value=6")) && !buttons.contains(QLatin1String("value=\"6\"")));
    }
};

#include "common/testmain.h"
// The moc output is included after this because the Q_OBJECT class is defined in this source file
// and not in a header.
VESK_TEST_GUILESS_MAIN(TestUserPathPlot)
#include "tst_userpathplot.moc"
