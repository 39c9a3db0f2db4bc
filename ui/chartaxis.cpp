/*
 * Turns the chosen kind of axis, the data range and a pixel span into a ready scale each time
 * layout() runs.
 */
#include "ui/chartaxis.h"

#include <cmath>

void ChartAxis::layout(double dataLo, double dataHi, double pixA, double pixB)
{
    // 400 pixels at density 50 allow 8 ticks; a very short axis still gets 1.
    const int maxTicks = qMax(1, int(std::fabs(pixB - pixA) / m_density));
    m_scale.setLabelFormat(m_format);
    switch (m_kind) {
    case Fixed:
        m_scale.setFixed(m_lo, m_hi, m_step, maxTicks);
        break;
    case Date:
        if (m_hi > m_lo)
            m_scale.setDate(m_lo, m_hi, maxTicks);
        else
            m_scale.setDate(dataLo, dataHi, maxTicks);
        break;
    case Labels:
        m_scale.setLabels(m_labels);
        break;
    case Auto:
        m_scale.setLinear(dataLo, dataHi, maxTicks);
        break;
    }
    m_scale.setPixels(pixA, pixB);
}
