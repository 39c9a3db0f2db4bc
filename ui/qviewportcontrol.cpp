/*
 * Draws a chart with the viewer's visible range marked on it, and lets the mouse move or resize
 * that range. Mouse handlers convert pixels to fractions of the plot width, write them to the
 * viewer, validate them and request an update; the viewer's viewPortChanged signal then redraws
 * the mark here. Both a chart and a viewer must be set before the view can be shown or dragged.
 */
#include "ui/qviewportcontrol.h"

#include "ui/qchartviewer.h"
#include "ui/xychart.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

QViewPortControl::QViewPortControl(QWidget *parent) : QLabel(parent)
{
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void QViewPortControl::setChart(XYChart *chart)
{
    m_chart = chart;
    refreshDisplay();
}

void QViewPortControl::setChartViewer(QChartViewer *viewer)
{
    // Without this, a replaced viewer would go on triggering redraws here.
    if (m_viewer)
        disconnect(m_viewer, nullptr, this, nullptr);
    m_viewer = viewer;
    if (viewer)
        connect(viewer, &QChartViewer::viewPortChanged, this, &QViewPortControl::onViewPortChanged);
    refreshDisplay();
}

void QViewPortControl::onViewPortChanged()
{
    refreshDisplay();
}

// Scales the viewer's fractions to the plot area. With a plot at left 50 and width 400, a view
// from 0.25 with width 0.5 spans 150 to 350, and the last pixel is 349 because QRect corners are
// inclusive. The qMax keeps a very narrow view at least one pixel wide. Without a chart or viewer
// the result is an invalid rectangle, which callers test for.
QRect QViewPortControl::viewPortRect() const
{
    if (!m_chart || !m_viewer)
        return QRect();
    const QRect p = m_chart->plotArea();
    const int left = p.left() + int(m_viewer->viewPortLeft() * p.width());
    const int right = p.left() + int((m_viewer->viewPortLeft() + m_viewer->viewPortWidth()) * p.width());
    const int top = p.top() + int(m_viewer->viewPortTop() * p.height());
    const int bottom = p.top() + int((m_viewer->viewPortTop() + m_viewer->viewPortHeight()) * p.height());
    return QRect(QPoint(left, top), QPoint(qMax(left, right - 1), qMax(top, bottom - 1)));
}

void QViewPortControl::refreshDisplay()
{
    if (!m_chart) {
        setPixmap(QPixmap());
        return;
    }
    // The marks go on a copy, so the chart's own image stays unmarked for the next redraw.
    QImage img = m_chart->image().copy();
    const QRect r = viewPortRect();
    if (r.isValid()) {
        // Shade what lies outside the view and outline the view itself.
        QPainter p(&img);
        const QRect plot = m_chart->plotArea();
        const QColor shade(0, 0, 0, 60);
        // Shading covers the full plot height left and right of the view. When the view starts at
        // the plot's edge, this strip has zero width and draws nothing.
        p.fillRect(QRect(plot.topLeft(), QPoint(r.left() - 1, plot.bottom())), shade);
        p.fillRect(QRect(QPoint(r.right() + 1, plot.top()), plot.bottomRight()), shade);
        p.setPen(QPen(QColor(0xDD, 0, 0), 2));
        p.drawRect(r);
    }
    setPixmap(QPixmap::fromImage(img));
    resize(img.size());
}

// Edges can be grabbed within 3 pixels on either side, so a left edge at 150 answers from 147 to
// 153. Edges are tested before the inside, and on a very narrow view the left one wins.
QViewPortControl::Grab QViewPortControl::grabAt(int x, int y) const
{
    const QRect r = viewPortRect();
    if (!r.isValid() || y < r.top() - 3 || y > r.bottom() + 3)
        return None;
    if (qAbs(x - r.left()) <= 3)
        return LeftEdge;
    if (qAbs(x - r.right()) <= 3)
        return RightEdge;
    return r.contains(x, y) ? Move : None;
}

void QViewPortControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_viewer || !m_chart)
        return;
    m_pressX = event->pos().x();
    m_grab = grabAt(event->pos().x(), event->pos().y());
    if (m_grab == None && m_chart->plotArea().contains(event->pos())) {
        // A press beside the view centres the view there.
        const QRect p = m_chart->plotArea();
        // With a plot at left 50 and width 400, a press at 250 and a view width of 0.2 give 0.5 -
        // 0.1 = 0.4 as the new left.
        m_viewer->setViewPortLeft(double(event->pos().x() - p.left()) / p.width() - m_viewer->viewPortWidth() / 2);
        m_viewer->validateViewPort();
        m_viewer->requestViewPortUpdate(true, true);
        // The same press can go on as a drag of the centred view.
        m_grab = Move;
    }
    // Read after the validation above, so a drag starts from the range the viewer really has.
    m_pressLeft = m_viewer->viewPortLeft();
    m_pressWidth = m_viewer->viewPortWidth();
}

void QViewPortControl::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_viewer || !m_chart)
        return;
    const Grab over = m_grab != None ? m_grab : grabAt(event->pos().x(), event->pos().y());
    if (over == LeftEdge || over == RightEdge)
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
    if (m_grab == None || !(event->buttons() & Qt::LeftButton))
        return;
    // The shift is taken from the press position and applied to the values saved there, so
    // rounding does not build up over many moves.
    const double dx = double(event->pos().x() - m_pressX) / m_chart->plotArea().width();
    double left = m_pressLeft, width = m_pressWidth;
    if (m_grab == Move) {
        left += dx;
    } else if (m_grab == LeftEdge) {
        // The right edge stays fixed. With a left of 0.25, a width of 0.5 and a limit of 0.1, the
        // left edge stops at 0.65.
        left = qMin(m_pressLeft + dx, m_pressLeft + m_pressWidth - m_viewer->zoomInWidthLimit());
        width = m_pressLeft + m_pressWidth - left;
    } else {
        width = qMax(m_viewer->zoomInWidthLimit(), m_pressWidth + dx);
    }
    m_viewer->setViewPortLeft(left);
    m_viewer->setViewPortWidth(width);
    m_viewer->validateViewPort();
    m_viewer->requestViewPortUpdate(true, false);
    // The viewer may hold its signal back for its update interval; redrawing here keeps the mark
    // under the mouse meanwhile.
    refreshDisplay();
}

void QViewPortControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_viewer)
        return;
    // Hot spots were left out during the drag and are requested at its end.
    if (m_grab != None)
        m_viewer->requestViewPortUpdate(true, true);
    m_grab = None;
}

void QViewPortControl::wheelEvent(QWheelEvent *event)
{
    if (m_viewer && m_chart && m_chart->plotArea().contains(event->position().toPoint())) {
        // wheelZoom() expects the viewer's pixels, not this widget's, so the middle of the
        // viewer's plot area is passed and the zoom centres there wherever the mouse is.
        const QRect p = m_viewer->plotArea();
        if (m_viewer->wheelZoom(p.left() + p.width() / 2, p.top() + p.height() / 2, event->angleDelta().y())) {
            event->accept();
            return;
        }
    }
    event->ignore();
}
