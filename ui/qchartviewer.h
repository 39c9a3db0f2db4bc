// Shows one chart and makes it interactive: tool tips over hot spots,
// zooming by click, by a dragged rectangle and by the wheel, scrolling by
// dragging, a throttled stream of mouse moves and a rate-limited
// viewPortChanged signal that tells the owner to redraw for the new range.
// Painting is deferred while a mouse move or a view-port change is handled,
// so each event draws the chart at most once. Elapsed time comes from the
// process clock (Clock::monotonicMs).
#pragma once

#include "ui/viewportmanager.h"
#include "ui/xychart.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <memory>

class QMouseEvent;
class QRubberBand;
class QWheelEvent;

class QChartViewer : public QLabel, public ViewPortManager
{
    Q_OBJECT
public:
    enum MouseMode { MouseNone = 0, MouseScroll = 1, MouseZoomIn = 3, MouseZoomOut = 4 };

    explicit QChartViewer(QWidget *parent = nullptr);
    ~QChartViewer() override;

    // The chart shown (not owned; the owner keeps it until it sets another).
    void setChart(XYChart *chart);
    XYChart *chart() const { return m_chart; }
    void setHotSpots(const QVector<XYChart::HotSpot> &spots);
    void setDefaultTip(const QString &tip) { m_defaultTip = tip; }
    void setMouseMode(int mode) { m_mouseMode = mode; }
    int mouseMode() const { return m_mouseMode; }
    void setZoomAxes(int axes) { m_zoomAxes = axes; }
    int zoomAxes() const { return m_zoomAxes; }
    void setScrollAxes(int axes) { m_scrollAxes = axes; }
    int scrollAxes() const { return m_scrollAxes; }
    void setZoomInFactor(double f) { m_zoomIn = f; }
    void setZoomOutFactor(double f) { m_zoomOut = f; }
    void setWheelZoomFactor(double f) { m_wheelFactor = f; }
    double wheelZoomFactor() const { return m_wheelFactor; }
    void setMinDragDistance(int px) { m_minDrag = px; }
    int minDragDistance() const { return m_minDrag; }
    void setViewPortUpdateInterval(int ms) { m_interval = ms; }

    bool wantsChartUpdate() const { return m_wantChart; }
    bool wantsHotSpotUpdate() const { return m_wantHotSpots; }
    bool inMouseMoveHandling() const { return m_inMove; }
    bool inViewPortChangedHandling() const { return m_inViewPortChanged; }
    bool isDraggingMouse() const { return m_dragging; }
    bool isMouseOverPlotArea() const;
    int chartMouseX() const;
    int chartMouseY() const;
    int plotAreaMouseX() const;
    int plotAreaMouseY() const;

    void requestViewPortUpdate(bool chart, bool hotSpots);
    void refreshDisplay();
    bool wheelZoom(int x, int y, int delta);
    // A transient drawing over the chart (track cursors), removed at the
    // named event ("mouseleaveplotarea", "mouseleavechart", "now").
    void setOverlay(const std::function<void(QPainter &)> &overlay);
    void setDynamicLayerClearEvent(const QString &event);
    void flushPendingMouseMove();

public slots:
    // Serves update requests held back by the update interval.
    void servePendingUpdate();

signals:
    void viewPortChanged();
    void clicked(QMouseEvent *event);
    void mouseMove(QMouseEvent *event);
    void mouseWheel(QWheelEvent *event);
    void mouseMoveChart(QMouseEvent *event);
    void mouseLeaveChart(QEvent *event);
    void mouseMovePlotArea(QMouseEvent *event);
    void mouseLeavePlotArea(QEvent *event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void processMove(QMouseEvent *event);
    void paint();
    void applyClearEvent(const QString &event);
    bool beyondMinimum(int axes, int x, int y) const;
    void showRubberBand(const QRect &r);
    void updateCursor();

    XYChart *m_chart = nullptr;
    QVector<XYChart::HotSpot> m_spots;
    QString m_defaultTip;
    int m_mouseMode = 0, m_zoomAxes = 0, m_scrollAxes = 0;
    double m_zoomIn = 2.0, m_zoomOut = 0.5, m_wheelFactor = 1.0;
    int m_minDrag = 5, m_interval = 20;
    bool m_wantChart = false, m_wantHotSpots = false;
    int m_currentSpot = -1;
    bool m_inMove = false, m_inViewPortChanged = false, m_dragging = false, m_dragScrolled = false;
    bool m_mouseInside = false, m_inExtended = false;
    int m_pressX = 0, m_pressY = 0, m_lastX = -1, m_lastY = -1;
    QRubberBand *m_band = nullptr;
    qint64 m_lastUpdateMs = -1000000, m_lastMoveMs = -1000000;
    QTimer m_updateTimer, m_moveTimer;
    int m_deferral = 0; // 0 idle, 1 deferring, 2 a paint is waiting
    std::unique_ptr<QMouseEvent> m_pendingMove;
    std::function<void(QPainter &)> m_overlay;
    QString m_clearEvent;
};
