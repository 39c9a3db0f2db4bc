// What the chart tests share: the chart's "no value" mark and a place to
// keep the pictures they draw, for a look by eye after the run.
#pragma once

#include "ui/chartmath.h"
#include "ui/qchartviewer.h"

#include <QDir>
#include <QString>

inline const double NV = ChartMath::NoValue;

inline void saveRender(XYChart *c, const QString &name)
{
    QDir().mkpath(QStringLiteral(VESK_BINARY_DIR "/chart-renders"));
    if (c)
        c->image().save(QStringLiteral(VESK_BINARY_DIR "/chart-renders/") + name);
}
