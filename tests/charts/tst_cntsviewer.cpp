// The run-count viewer offscreen on a real store: the loaded time axis and
// its breaks, jump removal and deltas, the legend names, the visible range,
// the overview's colours, and its save, print and renders.
#include "common/testkit.h"
#include "support/chartrenders.h"

#include "datafiles/runcounts.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/consoleentry.h"
#include "foundation/datafolder.h"
#include "streams/charttime.h"
#include "ui/chartmath.h"
#include "ui/cntsviewer.h"
#include "ui/qchartviewer.h"
#include "ui/qviewportcontrol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPrinter>
#include <QTreeWidget>

namespace {
// A fixed UTC start, so the dump test can spell out its date and time as literal text whatever the
// time zone of the machine.
const QDateTime kViewerStart(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

// Finds a report by the exact text of its first column among the top-level items. Gives nullptr
// when no title matches.
QTreeWidgetItem *report(CntsViewer &v, const QString &title)
{
    for (int i = 0; i < v.reportTree()->topLevelItemCount(); ++i)
        if (v.reportTree()->topLevelItem(i)->text(0) == title)
            return v.reportTree()->topLevelItem(i);
    return nullptr;
}

// Makes the item current and then calls the handler directly, because setCurrentItem does not emit
// itemClicked.
void click(CntsViewer &v, QTreeWidgetItem *item)
{
    v.reportTree()->setCurrentItem(item);
    v.onItemClicked(item);
}

// The text and the level must match in the same entry. A negated call therefore still allows the
// text to stand at another level.
bool loggedAtLevel(Console &c, const QString &text, int level)
{
    for (const ConsoleEntry &e : c.snapshot())
        if (e.text.contains(text) && e.level == level)
            return true;
    return false;
}
} // namespace

class TestCntsViewer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_data;
    // Handed to the stores, and not advanced in this class: the sample times come from the
    // arguments of fill, not from this clock.
    ManualClock m_clock;

    // Samples each minute with counter 26 = 10 + k, then one ten minutes later.
    void fill(RunCounts &rc, int samples)
    {
        // Counters other than 3 and 26 stay 0 in the samples added.
        std::array<quint32, 100> s {};
        for (int k = 0; k < samples; ++k) {
            // A different value per minute makes a shifted or lost sample show up: index 0 holds
            // 10, index 39 holds 49.
            s[26] = 10 + quint32(k);
            s[3] = 5;
            rc.Add(s.data(), 100, 60, kViewerStart.addSecs(60 * k), false, 0);
        }
        s[26] = 99;
        // The late sample comes 600 seconds after the last regular one. With 40 samples that is
        // minute 39 + 10 = 49, a gap wide enough for the viewer to put a break before it, so the
        // time axis has samples + 2 points.
        rc.Add(s.data(), 100, 60, kViewerStart.addSecs(60 * (samples - 1) + 600), false, 0);
    }

private slots:
    // Expected label size and angle for a given spacing of the points. The narrow spacings have
    // upright labels at 90 degrees, the wide ones flat labels at 0, and at 6 pixels the size 0
    // stands for no labels.
    void dataLabelsByDensity_data()
    {
        QTest::addColumn<double>("pixelsPerPoint");
        QTest::addColumn<double>("points");
        QTest::addColumn<double>("angle");
        QTest::newRow("dense") << 6.0 << 0.0 << 90.0;
        QTest::newRow("17 px") << 17.0 << 8.0 << 90.0;
        QTest::newRow("19 px") << 19.0 << 8.0 << 90.0;
        QTest::newRow("30 px") << 30.0 << 10.0 << 0.0;
        QTest::newRow("81 px") << 81.0 << 12.0 << 0.0;
    }

    void dataLabelsByDensity()
    {
        QFETCH(double, pixelsPerPoint);
        QFETCH(double, points);
        QFETCH(double, angle);
        // No row expects -1, so an output that dataLabelStyle leaves unwritten fails the
        // comparison.
        double p = -1, a = -1;
        CntsViewer::dataLabelStyle(pixelsPerPoint, &p, &a);
        QCOMPARE(p, points);
        QCOMPARE(a, angle);
    }

    // Runs once before the other tests. The data folder has to be established before filePath is
    // asked for the store's path and before a store is set up.
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        QVERIFY(DataFolder::establish(m_data.path()));
    }

    void jumpsAndDeltas()
    {
        QVector<double> flat(50, 10);
        // The order of the two inserts matters: the 1000 goes in at index 20, then the 0 at index
        // 5 pushes it on to index 21, where it is looked for below.
        flat.insert(20, 1000);
        flat.insert(5, 0);
        CntsViewer::removeJumps(flat);
        // The jump is replaced by the no-value mark rather than erased, so the other values keep
        // their index and stay in step with the time axis. The 0 is not taken for a jump, and the
        // 50 tens survive.
        QVERIFY(ChartMath::isNoValue(flat[21]));
        QCOMPARE(flat[5], 0.0);
        QCOMPARE(flat.count(10.0), 50);
        // Too few values for a level: nothing goes.
        for (QVector<double> few : {QVector<double>{0, 0, 7, 0}, QVector<double>{10, 1000, 0}}) {
            // removeJumps works in place, so the comparison needs a copy made beforehand.
            const QVector<double> before = few;
            CntsViewer::removeJumps(few);
            QCOMPARE(few, before);
        }
        // The first value has no predecessor and becomes 0, then 7 - 5 = 2. A missing value spoils
        // two deltas, its own and the next one, so the 10 ends up without a value too.
        QVector<double> d {5, 7, NV, 10};
        CntsViewer::makeDeltas(d);
        QCOMPARE(d[0], 0.0);
        QCOMPARE(d[1], 2.0);
        QVERIFY(ChartMath::isNoValue(d[2]) && ChartMath::isNoValue(d[3]));
        QCOMPARE(CntsViewer::seriesColor(0), 0xFF1111u);
        QCOMPARE(CntsViewer::seriesColor(18), 0xFFFFFFFFu);
    }

    void loadsTheStoreAndCharts()
    {
        // A store file left in the folder is removed first, because the point counts below rest on
        // the 41 samples of fill alone.
        QFile::remove(DataFolder::filePath(QStringLiteral("RunCounts.dat")));
        Console console;
        RunCounts rc(nullptr, &m_clock);
        rc.init(false, &console, true);
        fill(rc, 40);
        CntsViewer v(&console, false, m_data.path(), QByteArray(), nullptr, &rc, nullptr);
        QVERIFY(loggedAtLevel(console, QStringLiteral("please select a report type."), 6));
        // Shown and resized, it redraws; the usage text is in the console once.
        v.show();
        v.resize(v.width() + 40, v.height() + 30);
        // Lets the pending show, resize and paint events run, so that the redraws they cause have
        // happened before the usage texts are counted.
        QCoreApplication::processEvents();
        int usages = 0;
        for (const ConsoleEntry &e : console.snapshot())
            usages += e.text.count(QLatin1String("USAGE:"));
        QCOMPARE(usages, 1);
        v.hide();
        saveRender(v.chart(), QStringLiteral("runcounts-placeholder.png"));
        // With jump removal off the raw values are charted, and the 99 of the late sample can be
        // compared below.
        v.removeJumpsBox()->setChecked(false);
        click(v, report(v, QStringLiteral("Basic Caster Use")));
        // 40 samples, a break marker, and the late sample; times ascend.
        const QVector<double> &t = v.timeAxis();
        QCOMPARE(t.size(), 42);
        QCOMPARE(t.first(), chartTimeOf(kViewerStart.toSecsSinceEpoch()));
        for (int i = 1; i < t.size(); ++i)
            QVERIFY(t[i] > t[i - 1]);
        // The break marker sits one regular step of 60 seconds after the last sample before the
        // gap. It has a time but no value, which interrupts the line there.
        QCOMPARE(t[40], chartTimeOf(kViewerStart.addSecs(60 * 40).toSecsSinceEpoch()));
        QVERIFY(ChartMath::isNoValue(v.series().at(0)[40]));
        QCOMPARE(v.series().at(0)[0], 10.0); // counter 26 is the report's first
        QCOMPARE(v.series().at(0)[41], 99.0);
        // The newest quarter of the range is in view.
        XYChart *c = v.chart();
        QVERIFY(c);
        // A width of 0.25 starting at 0.75 ends at 1.0, the newest point.
        QCOMPARE(v.viewer()->viewPortWidth(), 0.25);
        QCOMPARE(v.viewer()->viewPortLeft(), 0.75);
        // The main chart holds just the points around the view, not the whole axis. The axis spans
        // 49 minutes, 2940 seconds, and the view starts at 2205; the check accepts a first point
        // from 0.7 x 2940 - 120 = 1938 on.
        QVERIFY(c->layer(0).xData().first() >= t.first() + 0.7 * (t.last() - t.first()) - 120);
        QCOMPARE(c->layer(0).xData().last(), t.last());
        saveRender(c, QStringLiteral("runcounts-main.png"));
        saveRender(v.overviewChart(), QStringLiteral("runcounts-overview.png"));
        // Four ticked counters: a black overview.
        QCOMPARE(v.overviewChart()->layer(0).dataSets().first().color, 0x000000u);
        // At full scale the chart takes the 42 points of the whole axis instead of the newest
        // quarter.
        v.startFullScaleBox()->setChecked(true);
        v.redoChart();
        QCOMPARE(v.chart()->layer(0).xData().size(), t.size());
    }

    // Verbose viewers dump every loaded point (one entry) and the chart's
    // sizing with each track line; quiet ones write neither.
    void verboseDumps()
    {
        for (const bool verbose : {false, true}) {
            Console console;
            RunCounts rc(nullptr, &m_clock);
            rc.init(false, &console, false);
            fill(rc, 3);
            CntsViewer v(&console, verbose, m_data.path(), QByteArray(), nullptr, &rc, nullptr);
            click(v, report(v, QStringLiteral("Basic Caster Use")));
            // A text stays empty when no entry has both its opening words and its level, and that
            // emptiness is what the quiet run is checked for.
            QString points, sizing;
            for (const ConsoleEntry &e : console.snapshot()) {
                if (e.text.startsWith(QStringLiteral("The following ")) && e.level == 2)
                    points = e.text;
                if (e.text.startsWith(QStringLiteral("WindowSizing: ")) && e.level == 4)
                    sizing = e.text;
            }
            QCOMPARE(points.isEmpty(), !verbose);
            QCOMPARE(sizing.isEmpty(), !verbose);
            if (!verbose)
                continue;
            // 3 samples, a break, the late sample.
            QVERIFY2(points.startsWith(QStringLiteral("The following 5 time pts were loaded for data array index:0<br>"))
                         && points.count(QStringLiteral(" TimeIndex:")) == 5,
                     qPrintable(points));
            // The expected line is built from the same epoch seconds in two forms: TimeValue is
            // the chart time, cast to an integer for printing, and UtcValue the plain epoch
            // seconds.
            const qint64 first = kViewerStart.toSecsSinceEpoch();
            QVERIFY2(points.contains(QStringLiteral(" TimeIndex:0, TimeValue:%1, CdTime:03/01/2025 12:00:00, UtcValue:%2, "
                                                    "QtTime:Sat March 1 2025  12:00:00.00 pm UTC<br>")
                                         .arg(qint64(chartTimeOf(first)))
                                         .arg(first)),
                     qPrintable(points));
            QVERIFY2(sizing.contains(QStringLiteral("TimePoints: 5 pts loaded")) && sizing.contains(QStringLiteral("UTC"))
                         && sizing.contains(QStringLiteral("using dataset Index:<b>0</b>")) && sizing.contains(QStringLiteral("<pre>")),
                     qPrintable(sizing));
        }
    }

    void intervalNamesAndNoData()
    {
        Console console;
        RunCounts rc(nullptr, &m_clock);
        rc.init(false, &console, false);
        fill(rc, 30);
        CntsViewer v(&console, false, m_data.path(), QByteArray(), nullptr, &rc, nullptr);
        // The span is chosen before the report is clicked, so the chart is made from the second
        // set. Its interval shows up in the last legend name, "/5 minutes".
        v.spanCombo()->setCurrentIndex(1);
        QCOMPARE(v.spanCombo()->itemText(0), QStringLiteral(" 4 Hours /  1 minute"));
        click(v, report(v, QStringLiteral("Basic Caster Use")));
        QStringList names;
        for (const ChartLayer::DataSet &d : v.chart()->layer(0).dataSets())
            names << d.name;
        QCOMPARE(names, (QStringList{"Connected Clients", "Ave Data Received, KB-min", "Ave Data Sent, KB-min",
                                     "Current Tracked IPs", "Referral Links Created /5 minutes"}));
        // The week set is empty: the no-data message.
        v.spanCombo()->setCurrentIndex(7);
        // Changing the span is enough to load again, without another click on the report. The time
        // axis is emptied as well, so no points of the earlier set stay behind the message.
        QVERIFY(loggedAtLevel(console, QStringLiteral("cannot be displayed at this time"), 4));
        QCOMPARE(v.timeAxis().size(), 0);
    }

    void saveAndPrint()
    {
        Console console;
        RunCounts rc(nullptr, &m_clock);
        rc.init(false, &console, false);
        fill(rc, 20);
        CntsViewer v(&console, false, m_data.path(), QByteArray(), nullptr, &rc, nullptr);
        click(v, report(v, QStringLiteral("Memory Usage")));
        const QString png = m_data.filePath(QStringLiteral("chart.png"));
        QVERIFY(v.saveChartTo(png));
        // Reading the image back shows that the true result stands for a complete picture on disk.
        QVERIFY(!QImage(png).isNull());
        QVERIFY(loggedAtLevel(console, QStringLiteral("saved to: ") + png, 6));
        // The folder "missing" does not exist, so the file cannot be created.
        const QString bad = m_data.filePath(QStringLiteral("missing/chart.png"));
        QVERIFY(!v.saveChartTo(bad));
        QVERIFY(loggedAtLevel(console, QStringLiteral("could not be saved to: ") + bad, 2));
        // The level is what tells the two messages apart: "could not be saved to: " also contains
        // "saved to: ", so a search by text alone would find the failure entry.
        QVERIFY(!loggedAtLevel(console, QStringLiteral("saved to: ") + bad, 6));
        // Printing goes to a PDF printer without the dialog.
        QPrinter printer(QPrinter::ScreenResolution);
        // Format and file name are set on the printer beforehand, and printTo takes it as it is.
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = m_data.filePath(QStringLiteral("print.pdf"));
        printer.setOutputFileName(pdf);
        v.printTo(&printer);
        QVERIFY(readAll(pdf).startsWith("%PDF"));
    }
};

#include "common/testmain.h"
// A class with Q_OBJECT in a .cpp file needs its moc output included after the class, hence the
// last line.
VESK_TEST_MAIN(TestCntsViewer)
#include "tst_cntsviewer.moc"
