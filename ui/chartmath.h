// Numeric helpers of the charts: the fractional position of a value in a
// sorted series, and the LOWESS smoothing of the trend lines.
#pragma once

#include <QVector>

class ChartMath
{
public:
    // The value that marks a missing point in a series.
    static constexpr double NoValue = 1.7e308;
    static bool isNoValue(double v) { return v >= 1.7e308; }

    // The fractional index of x in the ascending series a: 2.5 lies halfway
    // between a[2] and a[3]; clamped to 0 and size - 1; -1 for an empty series.
    static double bSearch(const QVector<double> &a, double x);
    // A locally weighted linear fit of y over x (x ascending): each point is
    // fitted from its ceil(span * n) nearest neighbours (at least 3) with
    // tricube weights; no robustness iterations. Missing points stay missing.
    static QVector<double> lowess(const QVector<double> &x, const QVector<double> &y, double span = 0.36);
};
