// A small overview chart of the whole range with a rectangle that marks the
// part the viewer shows; dragging the rectangle moves the viewer's view,
// dragging an edge changes its span, the wheel zooms the viewer.
#pragma once

#include "ui/qchartviewer.h"

#include <QLabel>
#include <QPointer>

class XYChart;

class QViewPortControl : public QLabel
{
    Q_OBJECT
public:
    explicit QViewPortControl(QWidget *parent = nullptr);

    void setChart(XYChart *chart);
    XYChart *chart() const { return m_chart; }
    void setChartViewer(QChartViewer *viewer);
    QChartViewer *chartViewer() const { return m_viewer; }
    void refreshDisplay();
    // The rectangle of the viewer's view port in this control's pixels.
    QRect viewPortRect() const;

public slots:
    void onViewPortChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // What a press grabbed: the whole rectangle or one of its side edges.
    enum Grab { None, Move, LeftEdge, RightEdge };
    Grab grabAt(int x, int y) const;

    XYChart *m_chart = nullptr;
    QPointer<QChartViewer> m_viewer;
    Grab m_grab = None;
    int m_pressX = 0;
    double m_pressLeft = 0, m_pressWidth = 1;
};
