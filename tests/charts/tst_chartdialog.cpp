// The live position chart offscreen on a real solution store: every chart
// kind drawn at 0, 1, 2 and 50 fixes (renders kept), the y axis texts on the
// chart, the layout sizes of the kinds, the 3D view-angle steps, the
// auto-close, the map links without a session token, the checked save and
// printing to a PDF printer.
#include "common/testkit.h"
#include "support/chartrenders.h"

#include "common/recordingdesktop.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "model/mountpt.h"
#include "streams/solutionset.h"
#include "ui/chart3d.h"
#include "ui/chartscale.h"
#include "ui/charttext.h"
#include "ui/chartdialog.h"
#include "ui/consoleview.h"
#include "ui/qchartviewer.h"
#include "ui/qviewportcontrol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPrinter>
#include <QUrlQuery>

#include <cstring>

namespace {
// Builds a solution from degrees, metres and seconds after 14:00 on 12 December 2026. Zeroing the
// struct leaves type at 0, which in RTKLIB marks rr as Earth-centred coordinates, hence
// pos2ecef(); the covariances stay 0 too. The variances of 4 square metres mean a standard
// deviation of 2 m on each axis.
sol_t fixAt(double lat, double lon, double ht, double seconds)
{
    sol_t sol;
    std::memset(&sol, 0, sizeof(sol));
    const double pos[3] = {lat * D2R, lon * D2R, ht};
    pos2ecef(pos, sol.rr);
    const double ep[6] = {2026, 12, 12, 14, 0, 0};
    sol.time = timeadd(epoch2time(ep), seconds);
    sol.qr[0] = sol.qr[1] = sol.qr[2] = 4.0f;
    sol.stat = SOLQ_SINGLE;
    sol.ns = 7;
    return sol;
}

} // namespace

// The tests share the temporary home, the mount point and the parent window. Console, store and
// dialog are made anew by the tests, the dialog after the other two, so that it is destroyed
// before the objects it points to.
class TestChartDialog : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    MountPt m_mountPt;
    QMainWindow m_window;

    // Adds n fixes one second apart in a small pattern: fix 9 is at 45.000002, -74.999996 and
    // 100.00 m. Pairs of latitude and longitude repeat after 35 fixes, so 50 fixes hold repeated
    // points, yet the tests expect all 50 to be drawn. Each call starts again at second 0.
    void fill(SolutionSet &s, int n)
    {
        for (int i = 0; i < n; ++i)
            s.addSolution(fixAt(45.0 + 1e-6 * (i % 7), -75.0 + 1e-6 * (i % 5), 100 + 0.01 * (i % 3), i), 9);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The environment is changed before the data folder and the settings are used, so that
        // paths derived from these variables land in the temporary folder.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
        QVERIFY(DataFolder::establish(m_home.filePath(QStringLiteral("data"))));
        AppSettings::instance()->setMisc(QStringLiteral("smMemory"), false);
        m_mountPt.setIdentity(MountPtType::RawTcp, 0, 1, 0, QStringLiteral("127.0.0.1"), 2101, QString(),
                              QStringLiteral("BASE1"), QString(), QString(), QString(), QString(), QString(), false);
    }

    void layoutAtStart()
    {
        Console console;
        SolutionSet store;
        QVERIFY(store.setup(&console, &m_mountPt, false, 0));
        ChartDialog d(&m_window, nullptr, &console, false, &m_mountPt, m_home.path(), &store);
        // The side panel is at least 140 px wide and as wide and tall as its
        // controls need at the font; the chart follows it.
        const QWidget *panel = d.panel();
        QVERIFY(panel && panel->layout());
        // The chart begins 8 px right of the panel, so the panel width is worked out from the
        // chart's position and then compared with the panel itself.
        const int side = d.viewer()->geometry().left() - 8;
        QVERIFY(side >= 140 && side >= panel->layout()->totalMinimumSize().width());
        QCOMPARE(panel->width(), side);
        auto panelFits = [&]() { return panel->height() >= panel->layout()->totalMinimumSize().height(); };
        QVERIFY(panelFits());
        // A panel 600 px high makes the dialog 608 px high; up to 510 px it stays at 518.
        QCOMPARE(d.size(), QSize(side + 512, qMax(518, panel->height() + 8)));
        QCOMPARE(d.viewer()->geometry().topLeft(), QPoint(side + 8, 4));
        QCOMPARE(d.latitudeLabel()->text(), QStringLiteral("0.0"));
        // first() relies on the elevation box coming first among the combo boxes of the dialog.
        auto *elevation = d.findChildren<QComboBox *>().first();
        QCOMPARE(elevation->currentText(), QStringLiteral("15 Deg"));
        QVERIFY(!elevation->isEnabled());
        QCOMPARE(d.chartCombo()->count(), 20);
        QCOMPARE(d.getDataFormat(), QStringLiteral("{value|8} deg"));
        QVERIFY(d.autoCloseTimer().isActive());
        QCOMPARE(d.autoCloseTimer().interval(), 3600000);

        // A kind's default size on a chart-type change, even after enlarging.
        d.resize(900, 700);
        d.chartCombo()->setCurrentIndex(6);
        QCOMPARE(d.width(), side + 652);
        // Only a lower bound, since the panel may need more height at the current font than the
        // default of this kind.
        QVERIFY(d.height() >= 410 && panelFits());
        d.chartCombo()->setCurrentIndex(3);
        QCOMPARE(d.width(), side + 732);
        QVERIFY(d.height() >= 528 && panelFits());
        d.chartCombo()->setCurrentIndex(0);
        QCOMPARE(d.size(), QSize(side + 512, qMax(518, panel->height() + 8)));
        // Index 2 is among the 20 entries of the combo box but names no chart.
        QCOMPARE(ChartDialog::chartTitle(2), QStringLiteral("Unknown Chart Type"));
        d.chartCombo()->setCurrentIndex(16);
        QCOMPARE(d.getDataFormat(), QStringLiteral("{value|8}"));
    }

    void viewAngles()
    {
        Console console;
        SolutionSet store;
        QVERIFY(store.setup(&console, &m_mountPt, false, 0));
        ChartDialog d(&m_window, nullptr, &console, false, &m_mountPt, m_home.path(), &store);
        d.chartCombo()->setCurrentIndex(3);
        QList<double> tilts;
        // From 15 degrees each step adds 5 up to 45, and the next goes straight to 90: six steps
        // and one jump make seven calls.
        for (int i = 0; i < 7; ++i) {
            d.tiltUp();
            tilts << d.elevation();
        }
        QCOMPARE(tilts, (QList<double>{20, 25, 30, 35, 40, 45, 90}));
        d.tiltDown(); // 85 is above 45: back to 90
        QCOMPARE(d.elevation(), 90.0);
        // Eleven steps of 5 from the starting 30 end at 85.
        for (int i = 0; i < 11; ++i)
            d.rotateLeft();
        QCOMPARE(d.rotation(), 85.0);
        d.rotateLeft();
        QCOMPARE(d.rotation(), 90.0);
        d.rotateRight();
        QCOMPARE(d.rotation(), 85.0);
        d.resetRotation();
        QCOMPARE(d.elevation(), 15.0);
        QCOMPARE(d.rotation(), 30.0);
        // The angle is read from the chart as well, so the reset must have reached the drawing and
        // not just the dialog.
        auto *three = dynamic_cast<ThreeDScatterChart *>(d.chart());
        QVERIFY(three);
        QCOMPARE(three->rotation(), 30.0);
    }

    void rendersAtFixCounts_data()
    {
        QTest::addColumn<int>("fixes");
        for (int n : {0, 1, 2, 50})
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }

    void rendersAtFixCounts()
    {
        QFETCH(int, fixes);
        Console console;
        SolutionSet store;
        QVERIFY(store.setup(&console, &m_mountPt, false, 0));
        ChartDialog d(&m_window, nullptr, &console, false, &m_mountPt, m_home.path(), &store);
        // The store is filled first and the dialog told once, so a single showNewSolution() call
        // has to bring in all stored fixes.
        fill(store, fixes);
        d.showNewSolution(&store);
        d.keepAllInViewBox()->setChecked(true);
        // setCurrentIndex() signals only a real change; coming from 1, the step to 0 makes the
        // dialog switch to chart 0.
        for (int code : {1, 0, 3, 4, 6, 8, 12, 15, 17, 18, 19}) {
            d.chartCombo()->setCurrentIndex(code);
            QVERIFY(d.chart());
            saveRender(d.chart(), QStringLiteral("position-%1-fixes%2.png").arg(code).arg(fixes));
            const ChartDialog::Kind kind = ChartDialog::kindOf(code);
            if (kind == ChartDialog::Time) {
                // Every stored fix in view; one series per data set.
                const int expected = fixes >= 2 ? fixes : 0;
                // A time series needs two fixes: with one fix the line is empty, with two it holds
                // 2 values.
                QCOMPARE(d.chart()->layer(0).dataSets().first().values.size(), expected);
                if (code == 15)
                    QCOMPARE(d.chart()->layer(1).dataSets().size(), 3);
            } else if (kind == ChartDialog::ThreeD) {
                auto *three = dynamic_cast<ThreeDScatterChart *>(d.chart());
                QVERIFY(three);
                QCOMPARE(three->pointCount(), fixes >= 2 ? fixes : 0);
            } else {
                // The track of all fixes and, with one, the ring on the newest.
                QCOMPARE(d.chart()->layer(0).dataSets().first().values.size(), fixes);
                QCOMPARE(d.chart()->layerCount(), fixes > 0 ? 2 : 1);
                QVERIFY(d.overviewChart());
                saveRender(d.overviewChart(), QStringLiteral("position-overview-%1-fixes%2.png").arg(code).arg(fixes));
            }
        }
        if (fixes == 50) {
            // One code of each kind: 0 is a track, 3 a 3D chart and 15 a time chart. grab() draws
            // the whole dialog without showing it.
            for (int code : {0, 3, 15}) {
                d.chartCombo()->setCurrentIndex(code);
                d.grab().save(QStringLiteral(VESK_BINARY_DIR "/chart-renders/dialog-position-%1.png").arg(code));
            }
            // The newest of the 50 fixes, number 49, lies at latitude 45.000000, since 49 is
            // divisible by 7.
            QVERIFY(d.latitudeLabel()->text().startsWith(QStringLiteral("45.000")));
            // The scatter axes span the fixes, not the whole globe.
            d.chartCombo()->setCurrentIndex(0);
            // -75 is the smallest longitude fill() makes, so it must not fall left of the plot; 1
            // px of slack is allowed. QTRY_VERIFY keeps events running while it waits, so a view
            // that is updated later still passes.
            QTRY_VERIFY(d.chart()->xAxis().scale().toPixel(-75.0) > d.chart()->plotArea().left() - 1);
            // An axis starting at -180 would miss this by 105 degrees.
            QVERIFY(std::abs(d.chart()->xValue(d.chart()->plotArea().left()) + 75.0) < 0.001);
        }
    }

    // Left of the plot there is room for the widest y label and the upright
    // y title, whatever the values: fixed margins cut the minus sign of
    // "-75.000004" and put the track's "Lat" title off the chart.
    void yAxisTextsStayOnTheChart()
    {
        Console console;
        SolutionSet store;
        QVERIFY(store.setup(&console, &m_mountPt, false, 0));
        ChartDialog d(&m_window, nullptr, &console, false, &m_mountPt, m_home.path(), &store);
        fill(store, 50);
        d.showNewSolution(&store);
        // These have to be the fonts the chart uses for its axis texts, or the measured sizes say
        // nothing about the picture.
        const QFont labels = ChartText::font(QStringLiteral("arial.ttf"), 8);
        const QFont title = ChartText::font(QStringLiteral("arialbd.ttf"), 9);
        for (int code : {0, 1, 6, 7, 15, 18}) {
            d.chartCombo()->setCurrentIndex(code);
            XYChart *c = d.chart();
            QVERIFY(c);
            // Has to run before the ticks and the plot area are read, so that the values belong to
            // the finished layout.
            c->layout();
            double widest = 0;
            for (const ChartScale::Tick &t : c->yAxis().scale().ticks())
                widest = qMax(widest, ChartText::size(t.label, labels).width());
            // The 4 is the gap beside the labels. An upright title takes up its text height in
            // width, plus another gap: labels 60 px wide and a title 14 px high need 60 + 4 + 4 +
            // 14 = 82 px.
            double need = widest + 4;
            if (!c->yAxis().title().isEmpty())
                need += 4 + ChartText::size(c->yAxis().title(), title).height();
            QVERIFY2(c->plotArea().left() >= need,
                     qPrintable(QStringLiteral("type %1: plot at %2 px, its y texts need %3").arg(code).arg(c->plotArea().left()).arg(need)));
        }
    }

    // The upright y title stands clear of every axis label and on the chart,
    // also when the x axis crosses the middle of the plot (the empty track
    // spans -180 to 180, the offsets cross at zero): there the first x label
    // reaches left of the plot, where "Lat (°)" was drawn over it.
    void yTitleClearsTheAxisLabels()
    {
        Console console;
        SolutionSet store;
        QVERIFY(store.setup(&console, &m_mountPt, false, 0));
        ChartDialog d(&m_window, nullptr, &console, false, &m_mountPt, m_home.path(), &store);
        const QFont labels = ChartText::font(QStringLiteral("arial.ttf"), 8);
        // The empty pass has to come first, because fill() only adds to the store and both passes
        // use the same one.
        for (int fixes : {0, 50}) {
            fill(store, fixes);
            d.showNewSolution(&store);
            for (int code : {0, 1, 6, 10}) {
                const QString label = QStringLiteral("type %1, %2 fixes").arg(code).arg(fixes);
                d.chartCombo()->setCurrentIndex(code);
                XYChart *c = d.chart();
                QVERIFY(c);
                c->layout();
                if (c->yAxis().title().isEmpty())
                    continue;
                const QRectF title = c->yTitleRect();
                QVERIFY2(title.left() >= 0, qPrintable(QStringLiteral("%1: title at %2").arg(label).arg(title.left())));
                const QRect plot = c->plotArea();
                // Fits the four codes of this list only: 6 and 10 are taken as time charts, 0 and
                // 1 are not.
                const bool time = code >= 6;
                // On the other charts the labels follow the zero lines, held within the plot. With
                // an axis from -180 to 180 that is the middle; with the view around longitude -75,
                // zero lies to the right of it and x0 becomes the right edge.
                const double x0 = time ? plot.left() : qBound<double>(plot.left(), c->xCoor(0), plot.right());
                const double y0 = time ? plot.bottom() : qBound<double>(plot.top(), c->yCoor(0), plot.bottom());
                // The boxes work out where the labels are expected: x labels centred 4 px below
                // their axis, y labels ending 4 px left of theirs.
                QList<QRectF> boxes;
                for (const ChartScale::Tick &t : c->xAxis().scale().ticks()) {
                    const QSizeF s = ChartText::size(t.label, labels);
                    boxes << QRectF(c->xCoor(t.value) - s.width() / 2, y0 + 4, s.width(), s.height());
                }
                for (const ChartScale::Tick &t : c->yAxis().scale().ticks()) {
                    const QSizeF s = ChartText::size(t.label, labels);
                    boxes << QRectF(x0 - 4 - s.width(), c->yCoor(t.value) - s.height() / 2, s.width(), s.height());
                }
                for (const QRectF &box : qAsConst(boxes))
                    QVERIFY2(!title.intersects(box), qPrintable(QStringLiteral("%1: title %2,%3 %4x%5 over a label at %6,%7")
                                                                    .arg(label).arg(title.x()).arg(title.y()).arg(title.width())
                                                                    .arg(title.height()).arg(box.x()).arg(box.y())));
            }
        }
    }

    void actions()
    {
        QTemporaryDir dir;
        Console console;
        SolutionSet store;
        QVERIFY(store.setup(&console, &m_mountPt, false, 0));
        fill(store, 20);
        ChartDialog d(&m_window, nullptr, &console, false, &m_mountPt, m_home.path(), &store);
        d.showNewSolution(&store);
        d.chartCombo()->setCurrentIndex(10);
        QVERIFY(d.saveChartTo(dir.filePath("chart.pdf")));
        QVERIFY(QFile(dir.filePath("chart.pdf")).size() > 500);
        // The folder none does not exist, so saving must return false and leave a level 2 console
        // entry that names the path.
        QVERIFY(!d.saveChartTo(dir.filePath("none/chart.png")));
        bool reported = false;
        for (const ConsoleEntry &e : console.snapshot())
            reported |= e.level == 2 && e.text.contains("none/chart.png");
        QVERIFY(reported);
        QPrinter printer(QPrinter::ScreenResolution);
        // Printing into a PDF file lets the print path run on a machine without a printer.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("print.pdf"));
        d.printTo(&printer);
        QVERIFY(QFile(dir.filePath("print.pdf")).size() > 1000);

        // Closing emits chartClosed(1).
        QSignalSpy closed(&d, &ChartDialog::chartClosed);
        d.show();
        // The timeout slot is called directly instead of waiting for the one-hour timer.
        d.onChartTimeout();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.first().first().toInt(), 1);

        // Escape ends the chart as the close box does, once, so the
        // solution stops instead of showing the window again.
        closed.clear();
        d.show();
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isHidden());
        QCOMPARE(closed.count(), 1);
        // Emptied before the next way of closing, so that a count of 1 means this way alone
        // emitted the signal once.
        closed.clear();
        d.show();
        d.close();
        QCOMPARE(closed.count(), 1);
    }

    // Ticking the box lifts a threshold below 6 to 6 and notes the change; 6 and 8 stay as they
    // are, without a note.
    void logPositionRaisesTheThreshold_data()
    {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("noted");
        QTest::newRow("2") << 2 << 6 << true;
        QTest::newRow("4") << 4 << 6 << true;
        QTest::newRow("6") << 6 << 6 << false;
        QTest::newRow("8") << 8 << 8 << false;
    }

    void logPositionRaisesTheThreshold()
    {
        QFETCH(int, threshold);
        QFETCH(int, after);
        QFETCH(bool, noted);
        Console console;
        ConsoleView view(&console);
        view.setLogThreshold(threshold);
        SolutionSet store;
        QVERIFY(store.setup(&console, &m_mountPt, false, 0));
        ChartDialog d(&m_window, nullptr, &console, false, &m_mountPt, m_home.path(), &store, &view);
        d.logPositionBox()->setChecked(true);
        QCOMPARE(view.logThreshold(), after);
        bool logged = false;
        for (const ConsoleEntry &e : console.snapshot())
            logged |= e.text.contains(QStringLiteral("Log threshold adjusted"));
        QCOMPARE(logged, noted);
        // With the box ticked each fix writes its position line.
        fill(store, 3);
        d.showNewSolution(&store);
        bool line = false;
        // BASE1 is the name m_mountPt got in initTestCase(); one matching entry is enough.
        for (const ConsoleEntry &e : console.snapshot())
            line |= e.text.startsWith(QStringLiteral("<code>")) && e.text.contains(QStringLiteral("[BASE1]"));
        QVERIFY(line);
    }

    void mapLinksCarryNoToken()
    {
        QUrl base(QStringLiteral("http://127.0.0.1:2101"));
        // mapLinks() is static, so the links are checked without a dialog or a server.
        const QList<QUrl> links = ChartDialog::mapLinks(QStringLiteral("BASE1"), base);
        QCOMPARE(links.size(), 2);
        QCOMPARE(links[0].path(), QStringLiteral("/VESK::BASEandUSERMAP"));
        QCOMPARE(links[1].path(), QStringLiteral("/VESK::NAVSOLUTION"));
        for (const QUrl &u : links) {
            QVERIFY(!u.toString().contains(QStringLiteral("tk=")));
            QCOMPARE(QUrlQuery(u).queryItemValue(QStringLiteral("baseName")), QStringLiteral("BASE1"));
        }

        // The web interface off: a note, and nothing opens.
        Console console;
        TheServer server(nullptr, false, &console);
        RecordingDesktop desktop;
        // Has to be set before onMap(), so that a link opened by mistake shows up in the recorded
        // list.
        server.setDesktopActions(&desktop);
        SolutionSet store;
        QVERIFY(store.setup(&console, &m_mountPt, false, 0));
        ChartDialog d(&m_window, &server, &console, false, &m_mountPt, m_home.path(), &store);
        d.onMap();
        QVERIFY(desktop.opened.isEmpty());
        bool noted = false;
        for (const ConsoleEntry &e : console.snapshot())
            noted |= e.text.contains(QStringLiteral("needs the web interface, which is switched off"));
        QVERIFY(noted);
    }
};

#include "common/testmain.h"
// m_window is a widget and a member, so the application object has to exist before the test object
// is made; a main without a GUI application would not do here.
VESK_TEST_MAIN(TestChartDialog)
#include "tst_chartdialog.moc"
