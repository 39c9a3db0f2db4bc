// The chart widgets offscreen: clicks and drags, zooming, the wheel, the
// rate limit of viewPortChanged on the manual clock, and the overview
// rectangle that moves the view.
#include "common/testkit.h"

#include "foundation/clock.h"
#include "ui/qchartviewer.h"
#include "ui/qviewportcontrol.h"
#include "ui/xychart.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

namespace {
std::unique_ptr<XYChart> plainChart(int w = 400, int h = 300)
{
    auto c = std::make_unique<XYChart>(w, h);
    c->setPlotArea(50, 30, 300, 200);
    ChartLayer &l = c->addLayer(ChartLayer::Line);
    l.setXData({0, 1, 2, 3, 4});
    l.addDataSet({1, 3, 2, 5, 4}, 0xFF0000);
    return c;
}

void mouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton,
           Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

bool wheel(QWidget *w, QPoint at, int delta)
{
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    e.setAccepted(false);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}
} // namespace

class TestChartViewer : public QObject
{
    Q_OBJECT
    ManualClock m_clock;
    std::unique_ptr<XYChart> m_chart;

    // A viewer showing the plain chart; each move is 20 ms after the last.
    QChartViewer *viewer()
    {
        auto *v = new QChartViewer;
        m_chart = plainChart();
        v->setChart(m_chart.get());
        v->show();
        return v;
    }
    void moveTo(QChartViewer *v, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        m_clock.advanceMs(20);
        mouse(v, QEvent::MouseMove, at, Qt::NoButton, buttons);
    }

private slots:
    void initTestCase() { Clock::setInstance(&m_clock); }
    void cleanupTestCase() { Clock::setInstance(nullptr); }

    void clickVersusDrag()
    {
        std::unique_ptr<QChartViewer> v(viewer());
        QCOMPARE(v->plotArea(), QRect(50, 30, 300, 200));
        v->setMouseMode(QChartViewer::MouseScroll);
        v->setViewPortWidth(0.5);
        v->setViewPortLeft(0.25);
        int clicks = 0;
        connect(v.get(), &QChartViewer::clicked, [&clicks]() { ++clicks; });
        QSignalSpy changes(v.get(), &QChartViewer::viewPortChanged);
        // Under the minimum distance: a click, the view stays.
        mouse(v.get(), QEvent::MouseButtonPress, QPoint(200, 100));
        moveTo(v.get(), QPoint(203, 100));
        mouse(v.get(), QEvent::MouseButtonRelease, QPoint(203, 100));
        QCOMPARE(clicks, 1);
        QCOMPARE(v->viewPortLeft(), 0.25);
        // A drag scrolls by the distance moved, and is no click.
        mouse(v.get(), QEvent::MouseButtonPress, QPoint(200, 100));
        moveTo(v.get(), QPoint(230, 100));
        QVERIFY(std::fabs(v->viewPortLeft() - (0.25 - 30.0 / 300 * 0.5)) < 1e-9);
        mouse(v.get(), QEvent::MouseButtonRelease, QPoint(230, 100));
        QCOMPARE(clicks, 1);
        QVERIFY(changes.count() >= 1);
        // Any right-button release is a click.
        mouse(v.get(), QEvent::MouseButtonRelease, QPoint(100, 100), Qt::RightButton);
        QCOMPARE(clicks, 2);
    }

    void zoomInByClickAndRectangle()
    {
        std::unique_ptr<QChartViewer> v(viewer());
        v->setMouseMode(QChartViewer::MouseZoomIn);
        int clicks = 0;
        connect(v.get(), &QChartViewer::clicked, [&clicks]() { ++clicks; });
        // A click zooms by 2 around the point.
        mouse(v.get(), QEvent::MouseButtonPress, QPoint(200, 100));
        mouse(v.get(), QEvent::MouseButtonRelease, QPoint(200, 100));
        QCOMPARE(v->viewPortWidth(), 0.5);
        QCOMPARE(v->viewPortLeft(), 0.25);
        // A dragged rectangle from x 80 to 230: 0.1 .. 0.6 of the view.
        mouse(v.get(), QEvent::MouseButtonPress, QPoint(80, 100));
        moveTo(v.get(), QPoint(230, 150));
        mouse(v.get(), QEvent::MouseButtonRelease, QPoint(230, 150));
        QVERIFY(std::fabs(v->viewPortWidth() - 0.25) < 1e-9);
        QVERIFY(std::fabs(v->viewPortLeft() - 0.30) < 1e-9);
        QCOMPARE(clicks, 0);
        // At the zoom limit nothing changes and nothing is clicked.
        v->setZoomInWidthLimit(0.25);
        mouse(v.get(), QEvent::MouseButtonPress, QPoint(200, 100));
        mouse(v.get(), QEvent::MouseButtonRelease, QPoint(200, 100));
        QVERIFY(std::fabs(v->viewPortWidth() - 0.25) < 1e-9);
        QCOMPARE(clicks, 0);
    }

    void wheel()
    {
        std::unique_ptr<QChartViewer> v(viewer());
        moveTo(v.get(), QPoint(200, 100), Qt::NoButton);
        QVERIFY(v->isMouseOverPlotArea());
        // Factor 1.0: no zoom, and the event goes on to the parent.
        QVERIFY(!::wheel(v.get(), QPoint(200, 100), 120));
        QCOMPARE(v->viewPortWidth(), 1.0);
        v->setWheelZoomFactor(2.0);
        QVERIFY(::wheel(v.get(), QPoint(200, 100), 120));
        QCOMPARE(v->viewPortWidth(), 0.5);
    }

    // A request, then two more within 20 ms: one signal at once, one more
    // once 20 ms have passed, with the held requests' flags merged; a
    // request from inside the handler is dropped.
    void viewPortChangedIsRateLimited()
    {
        std::unique_ptr<QChartViewer> v(viewer());
        int signals_ = 0;
        bool chart = false, hotSpots = false;
        connect(v.get(), &QChartViewer::viewPortChanged, v.get(), [&]() {
            ++signals_;
            chart = v->wantsChartUpdate();
            hotSpots = v->wantsHotSpotUpdate();
            v->requestViewPortUpdate(true, true);
        });
        m_clock.advanceMs(100);
        v->requestViewPortUpdate(true, false);
        QCOMPARE(signals_, 1);
        m_clock.advanceMs(5);
        v->requestViewPortUpdate(true, false);
        m_clock.advanceMs(2);
        v->requestViewPortUpdate(false, true);
        QCOMPARE(signals_, 1);
        v->servePendingUpdate(); // too early still
        QCOMPARE(signals_, 1);
        m_clock.advanceMs(13);
        v->servePendingUpdate();
        QCOMPARE(signals_, 2);
        QVERIFY(chart && hotSpots);
        v->servePendingUpdate(); // nothing pending
        QCOMPARE(signals_, 2);
    }

    void mouseMovesAreCoalesced()
    {
        std::unique_ptr<QChartViewer> v(viewer());
        int plot = 0;
        connect(v.get(), &QChartViewer::mouseMovePlotArea, [&plot]() { ++plot; });
        moveTo(v.get(), QPoint(100, 100), Qt::NoButton);
        QCOMPARE(plot, 1);
        // Moves within 10 ms are held; only the newest is handled.
        m_clock.advanceMs(2);
        mouse(v.get(), QEvent::MouseMove, QPoint(110, 100));
        mouse(v.get(), QEvent::MouseMove, QPoint(120, 100));
        QCOMPARE(plot, 1);
        v->flushPendingMouseMove();
        QCOMPARE(plot, 2);
        QCOMPARE(v->chartMouseX(), 120);
        QCOMPARE(v->plotAreaMouseX(), 120);
        moveTo(v.get(), QPoint(390, 100), Qt::NoButton);
        QCOMPARE(v->plotAreaMouseX(), 350);
    }

    void overviewRectangleMovesTheView()
    {
        std::unique_ptr<QChartViewer> v(viewer());
        v->setViewPortWidth(0.25);
        v->setViewPortLeft(0.5);
        auto overview = plainChart(400, 90);
        overview->setPlotArea(50, 0, 300, 80);
        QViewPortControl control;
        control.setChart(overview.get());
        control.setChartViewer(v.get());
        const QRect r = control.viewPortRect();
        QCOMPARE(r.left(), 200);
        QSignalSpy changes(v.get(), &QChartViewer::viewPortChanged);
        mouse(&control, QEvent::MouseButtonPress, r.center());
        mouse(&control, QEvent::MouseMove, r.center() + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        mouse(&control, QEvent::MouseButtonRelease, r.center() + QPoint(30, 0));
        QVERIFY(std::fabs(v->viewPortLeft() - 0.6) < 1e-9);
        QCOMPARE(v->viewPortWidth(), 0.25);
        QVERIFY(changes.count() >= 1);
        QCOMPARE(control.viewPortRect().left(), 230);
    }
};

#include "common/testmain.h"
VESK_TEST_MAIN(TestChartViewer)
#include "tst_chartviewer.moc"
