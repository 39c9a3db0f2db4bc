/*
 * Turns mouse and wheel events into view changes, signals and a repainted label. A mouse move
 * either goes straight to processMove() or is stored and flushed shortly after; press, release and
 * leave flush it first, so they act on the newest position. Zooms and scrolls end in
 * requestViewPortUpdate(), which emits viewPortChanged for the owner to supply a new chart through
 * setChart(). The m_deferral state ties this together: refreshDisplay() paints at once when idle,
 * and otherwise marks a paint for the end of the running handler.
 */
#include "ui/qchartviewer.h"

#include "foundation/clock.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QToolTip>
#include <QWheelEvent>

QChartViewer::QChartViewer(QWidget *parent) : QLabel(parent)
{
    // Without tracking, Qt delivers moves only while a button is held, and tips and cursor shapes
    // would not follow a free mouse.
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
    // The image's pixels are the chart's: mouse positions need no offset.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_updateTimer.setSingleShot(true);
    connect(&m_updateTimer, &QTimer::timeout, this, &QChartViewer::servePendingUpdate);
    m_moveTimer.setSingleShot(true);
    connect(&m_moveTimer, &QTimer::timeout, this, &QChartViewer::flushPendingMouseMove);
}

QChartViewer::~QChartViewer() = default;

// The old chart's hot spots go with it, so the owner calls setHotSpots() after this, not before.
// While painting is deferred, refreshDisplay() merely marks a paint as waiting, so the chart is
// laid out here without waiting for that paint.
void QChartViewer::setChart(XYChart *chart)
{
    m_chart = chart;
    setHotSpots({});
    if (chart && m_deferral != 0)
        chart->layout();
    refreshDisplay();
}

void QChartViewer::setHotSpots(const QVector<XYChart::HotSpot> &spots)
{
    m_spots = spots;
    m_currentSpot = -1;
}

// Does not repaint by itself. During a move the closing paint() draws nothing unless
// refreshDisplay() was called, so a slot that sets an overlay has to call that too.
void QChartViewer::setOverlay(const std::function<void(QPainter &)> &overlay)
{
    m_overlay = overlay;
}

void QChartViewer::paint()
{
    // State 1 means painting was deferred but nothing asked for it, so the deferral just ends.
    // State 2 goes on and draws.
    if (m_deferral == 1) {
        m_deferral = 0;
        return;
    }
    m_deferral = 0;
    if (!m_chart) {
        setPixmap(QPixmap());
        setChartMetrics(QRect());
        return;
    }
    const QImage img = m_overlay ? m_chart->imageWithOverlay(m_overlay) : m_chart->image();
    setPixmap(QPixmap::fromImage(img));
    resize(img.size());
    // Hands the drawn chart's plot area to the view-port base, against which later mouse positions
    // are tested.
    setChartMetrics(m_chart->plotArea());
}

void QChartViewer::refreshDisplay()
{
    if (m_deferral == 0)
        paint();
    else
        m_deferral = 2;
}

void QChartViewer::requestViewPortUpdate(bool chart, bool hotSpots)
{
    // A slot of viewPortChanged that asks for another update is ignored here, otherwise the signal
    // would recurse.
    if (m_inViewPortChanged)
        return;
    // The chart flag accumulates, so a held-back chart request survives a later one that does not
    // need the chart.
    m_wantChart = m_wantChart || chart;
    m_wantHotSpots = hotSpots;
    const qint64 now = Clock::instance()->monotonicMs();
    // With an interval of 20, a last update at 1000 and a request at 1012, the 12 ms elapsed are
    // too few and the timer runs for the remaining 8. A running timer is left alone, so a stream
    // of requests cannot keep pushing the update back.
    if (m_interval > 0 && now - m_lastUpdateMs < m_interval) {
        // Held back: served once when the interval has passed.
        if (!m_updateTimer.isActive())
            m_updateTimer.start(int(m_interval - (now - m_lastUpdateMs)));
        return;
    }
    // State 0 means this call owns the deferral and paints at the end. Called from processMove(),
    // the state is already non-zero and the paint is left to that method.
    const int state = m_deferral;
    if (state == 0)
        m_deferral = 1;
    validateViewPort();
    m_inViewPortChanged = true;
    emit viewPortChanged();
    m_inViewPortChanged = false;
    if (state == 0)
        paint();
    // Cleared after the signal, because slots read wantsChartUpdate() and wantsHotSpotUpdate()
    // while it is emitted.
    m_wantChart = m_wantHotSpots = false;
    m_lastUpdateMs = now;
}

void QChartViewer::servePendingUpdate()
{
    if (!m_wantChart && !m_wantHotSpots)
        return;
    const qint64 now = Clock::instance()->monotonicMs();
    // The timer and the process clock can disagree; when the interval has not yet passed by the
    // clock, the rest is waited for.
    if (m_interval > 0 && now - m_lastUpdateMs < m_interval) {
        m_updateTimer.start(int(m_interval - (now - m_lastUpdateMs)));
        return;
    }
    m_updateTimer.stop();
    requestViewPortUpdate(m_wantChart, m_wantHotSpots);
}

bool QChartViewer::isMouseOverPlotArea() const
{
    return m_mouseInside && inExtendedPlotArea(chartMouseX(), chartMouseY());
}

int QChartViewer::chartMouseX() const
{
    // m_lastX is -1 until a first move is handled; the plot area's right edge stands in for it.
    return m_lastX >= 0 ? m_lastX : plotArea().left() + plotArea().width();
}

int QChartViewer::chartMouseY() const
{
    return m_lastY >= 0 ? m_lastY : plotArea().top() + plotArea().height();
}

int QChartViewer::plotAreaMouseX() const
{
    return qBound(plotArea().left(), chartMouseX(), plotArea().left() + plotArea().width());
}

int QChartViewer::plotAreaMouseY() const
{
    return qBound(plotArea().top(), chartMouseY(), plotArea().top() + plotArea().height());
}

// Axes 0 looks at the horizontal distance, 1 at the vertical, and other values accept either. With
// a minimum of 5, axes 0 and a press at x 100, 104 is still a click and 105 a drag, whatever y is.
bool QChartViewer::beyondMinimum(int axes, int x, int y) const
{
    return (axes != 1 && qAbs(x - m_pressX) >= m_minDrag) || (axes != 0 && qAbs(y - m_pressY) >= m_minDrag);
}

void QChartViewer::showRubberBand(const QRect &r)
{
    if (!m_band)
        m_band = new QRubberBand(QRubberBand::Rectangle, this);
    m_band->setGeometry(r.normalized());
    m_band->show();
}

void QChartViewer::mouseMoveEvent(QMouseEvent *event)
{
    m_mouseInside = true;
    emit mouseMove(event);
    const qint64 elapsed = Clock::instance()->monotonicMs() - m_lastMoveMs;
    // Moves within 10 ms of the last handled one are stored. While one is stored the limit grows
    // to 250 ms, after which a move is handled directly even if the timer never got its turn. With
    // the last handled at 1000, a move at 1005 is stored, one at 1040 replaces it if still
    // pending, and one at 1250 is processed.
    if ((m_pendingMove && elapsed < 250) || elapsed < 10) {
        // Coalesced: only the newest move is kept and handled shortly.
        const bool first = !m_pendingMove;
        // Qt's event is valid only during this handler, so a copy is kept.
        m_pendingMove.reset(new QMouseEvent(event->type(), event->localPos(), event->windowPos(), event->screenPos(),
                                            event->button(), event->buttons(), event->modifiers()));
        if (first)
            m_moveTimer.start(1);
    } else {
        processMove(event);
    }
    updateCursor();
}

void QChartViewer::flushPendingMouseMove()
{
    if (!m_pendingMove)
        return;
    // Taking ownership first keeps the event alive through processMove(), which resets
    // m_pendingMove, and lets a nested flush find nothing to do.
    std::unique_ptr<QMouseEvent> e = std::move(m_pendingMove);
    processMove(e.get());
}

void QChartViewer::processMove(QMouseEvent *event)
{
    const int x = event->pos().x(), y = event->pos().y();
    m_lastX = x;
    m_lastY = y;
    // From here to the closing paint(), refresh requests only mark a paint as waiting.
    m_deferral = 1;
    m_inMove = true;
    if (m_dragging) {
        if (m_mouseMode == MouseScroll) {
            // Once scrolling has begun it stays on, so dragging back near the press point still
            // moves the view. Distances count from the press, not from the previous move.
            if (m_dragScrolled || beyondMinimum(m_scrollAxes, x, y)) {
                m_dragScrolled = true;
                if (dragTo(m_scrollAxes, x - m_pressX, y - m_pressY))
                    requestViewPortUpdate(true, false);
            }
        } else if (m_mouseMode == MouseZoomIn) {
            if (canZoomIn(m_zoomAxes) && beyondMinimum(m_zoomAxes, x, y)) {
                const QRect p = plotArea();
                // A one-axis zoom spans the whole plot area in the other direction.
                if (m_zoomAxes == 0)
                    showRubberBand(QRect(QPoint(x, p.top()), QPoint(m_pressX, p.bottom())));
                else if (m_zoomAxes == 1)
                    showRubberBand(QRect(QPoint(p.left(), y), QPoint(p.right(), m_pressY)));
                else
                    showRubberBand(QRect(QPoint(x, y), QPoint(m_pressX, m_pressY)));
            } else if (m_band) {
                m_band->hide();
            }
        }
    }
    emit mouseMoveChart(event);
    if (inExtendedPlotArea(x, y)) {
        m_inExtended = true;
        emit mouseMovePlotArea(event);
    } else if (m_inExtended) {
        m_inExtended = false;
        emit mouseLeavePlotArea(event);
        applyClearEvent(QStringLiteral("mouseleaveplotarea"));
    }
    if (event->buttons() != Qt::NoButton) {
        QToolTip::hideText();
    } else {
        int spot = -1;
        for (int i = 0; i < m_spots.size(); ++i)
            if (m_spots[i].rect.contains(x, y)) {
                spot = i;
                break;
            }
        // The tip changes only when the spot under the mouse does; where spots overlap, the first
        // in the list wins.
        if (spot != m_currentSpot) {
            m_currentSpot = spot;
            if (spot < 0) {
                if (!m_defaultTip.isEmpty())
                    QToolTip::showText(event->globalPos(), m_defaultTip, this);
                else
                    QToolTip::hideText();
            } else {
                QToolTip::showText(event->globalPos(), m_spots[spot].tip, this);
            }
        }
    }
    m_pendingMove.reset();
    m_moveTimer.stop();
    paint();
    m_inMove = false;
    // Read after the work, so the time spent drawing does not count towards the 10 ms pause.
    m_lastMoveMs = Clock::instance()->monotonicMs();
}

void QChartViewer::mousePressEvent(QMouseEvent *event)
{
    // The stored move predates the press and must be handled before m_dragging is set, or it would
    // count as part of the drag.
    flushPendingMouseMove();
    if (event->button() != Qt::LeftButton)
        return;
    if (inPlotArea(event->pos().x(), event->pos().y()) && m_mouseMode != MouseNone) {
        m_dragging = true;
        m_pressX = event->pos().x();
        m_pressY = event->pos().y();
        startDrag();
    }
}

void QChartViewer::mouseReleaseEvent(QMouseEvent *event)
{
    flushPendingMouseMove();
    const int x = event->pos().x(), y = event->pos().y();
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        if (m_band)
            m_band->hide();
        bool changed = false;
        if (m_mouseMode == MouseZoomIn) {
            if (canZoomIn(m_zoomAxes))
                changed = beyondMinimum(m_zoomAxes, x, y) ? zoomTo(m_zoomAxes, m_pressX, m_pressY, x, y)
                                                          : zoomAt(m_zoomAxes, x, y, m_zoomIn);
        } else if (m_mouseMode == MouseZoomOut) {
            if (canZoomOut(m_zoomAxes))
                changed = zoomAt(m_zoomAxes, x, y, m_zoomOut);
        } else if (m_dragScrolled) {
            // Scrolling asked for chart updates without hot spots; they are requested once now
            // that the drag is over.
            requestViewPortUpdate(false, true);
        } else {
            emit clicked(event);
        }
        m_dragScrolled = false;
        if (changed)
            requestViewPortUpdate(true, true);
    } else {
        emit clicked(event);
    }
    updateCursor();
}

void QChartViewer::wheelEvent(QWheelEvent *event)
{
    const bool listened = receivers(SIGNAL(mouseWheel(QWheelEvent *))) > 0;
    if (listened) {
        flushPendingMouseMove();
        emit mouseWheel(event);
    }
    bool handled = false;
    if (isMouseOverPlotArea())
        handled = wheelZoom(plotAreaMouseX(), plotAreaMouseY(), event->angleDelta().y());
    if (!listened && !handled)
        event->ignore();
    else
        event->accept();
}

bool QChartViewer::wheelZoom(int x, int y, int delta)
{
    // A factor of 1.0 turns wheel zooming off. Otherwise the result is true even if the view did
    // not change, so the wheel event is still consumed.
    if (m_wheelFactor == 1.0)
        return false;
    // A factor of 1.25 gives 1.25 for a positive delta and 0.8 for a negative one; an axis
    // excluded by m_zoomAxes gets 1.0.
    const double f = delta > 0 ? m_wheelFactor : 1 / m_wheelFactor;
    if (zoomAround(x, y, m_zoomAxes == 1 ? 1.0 : f, m_zoomAxes == 0 ? 1.0 : f))
        requestViewPortUpdate(true, true);
    return true;
}

void QChartViewer::leaveEvent(QEvent *event)
{
    flushPendingMouseMove();
    m_mouseInside = false;
    if (m_inExtended) {
        m_inExtended = false;
        emit mouseLeavePlotArea(event);
        applyClearEvent(QStringLiteral("mouseleaveplotarea"));
    }
    emit mouseLeaveChart(event);
    applyClearEvent(QStringLiteral("mouseleavechart"));
}

void QChartViewer::setDynamicLayerClearEvent(const QString &event)
{
    m_clearEvent = event.toLower();
    if (event == QLatin1String("now"))
        applyClearEvent(QStringLiteral("now"));
}

// Works once per setting: the name is cleared with the overlay, so a later overlay needs its clear
// event set again.
void QChartViewer::applyClearEvent(const QString &event)
{
    if (m_clearEvent != event)
        return;
    m_overlay = nullptr;
    m_clearEvent.clear();
    refreshDisplay();
}

void QChartViewer::updateCursor()
{
    // A running scroll comes first, so its cursor stays even when the mouse leaves the plot area.
    if (m_dragScrolled) {
        setCursor(m_scrollAxes == 0 ? Qt::SizeHorCursor : m_scrollAxes == 1 ? Qt::SizeVerCursor : Qt::SizeAllCursor);
    } else if (isMouseOverPlotArea() && m_mouseMode == MouseZoomIn) {
        setCursor(canZoomIn(m_zoomAxes) ? Qt::CrossCursor : Qt::ForbiddenCursor);
    } else if (isMouseOverPlotArea() && m_mouseMode == MouseZoomOut) {
        setCursor(canZoomOut(m_zoomAxes) ? Qt::CrossCursor : Qt::ForbiddenCursor);
    } else if (m_currentSpot >= 0) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}
