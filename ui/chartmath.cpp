/*
 * Finds where a value falls between the points of a sorted series, and smooths a series by fitting
 * a straight line around each of its points. Both work on plain vectors and keep no state between
 * calls.
 */
#include "ui/chartmath.h"

#include <algorithm>
#include <cmath>

double ChartMath::bSearch(const QVector<double> &a, double x)
{
    if (a.isEmpty())
        return -1;
    if (x <= a.first())
        return 0;
    if (x >= a.last())
        return a.size() - 1;
    // Past the two clamps x lies strictly inside the series, so hi is at least 1 and at most size
    // - 1. In {10, 20, 40} the value 25 gives hi 2, lo 1 and 1 + 5 / 20 = 1.25.
    const auto it = std::upper_bound(a.begin(), a.end(), x);
    const int hi = int(it - a.begin());
    const int lo = hi - 1;
    const double span = a[hi] - a[lo];
    return lo + (span > 0 ? (x - a[lo]) / span : 0.0);
}

QVector<double> ChartMath::lowess(const QVector<double> &x, const QVector<double> &y, double span)
{
    QVector<int> valid;
    for (int i = 0; i < qMin(x.size(), y.size()); ++i)
        if (!isNoValue(x[i]) && !isNoValue(y[i]))
            valid.append(i);
    QVector<double> out(y.size(), NoValue);
    const int n = valid.size();
    if (n == 0)
        return out;
    // With a span of 0.36, 20 points use ceil(7.2) = 8 neighbours, and 5 points use 3 instead of
    // 2.
    const int k = qMin(n, qMax(3, int(std::ceil(span * n))));
    QVector<double> dist(n);
    for (int a = 0; a < n; ++a) {
        const double xi = x[valid[a]];
        for (int b = 0; b < n; ++b)
            dist[b] = std::fabs(x[valid[b]] - xi);
        QVector<double> sorted = dist;
        std::nth_element(sorted.begin(), sorted.begin() + (k - 1), sorted.end());
        const double h = sorted[k - 1];
        double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int b = 0; b < n; ++b) {
            double w;
            if (h <= 0)
                w = dist[b] == 0 ? 1.0 : 0.0;
            else {
                const double u = dist[b] / h;
                w = u < 1 ? std::pow(1 - u * u * u, 3) : 0.0;
            }
            if (w <= 0)
                continue;
            const double xb = x[valid[b]], yb = y[valid[b]];
            sw += w;
            sx += w * xb;
            sy += w * yb;
            sxx += w * xb * xb;
            sxy += w * xb * yb;
        }
        const double mx = sx / sw, my = sy / sw;
        const double var = sxx / sw - mx * mx;
        // Neighbours that share nearly one x define no slope, so the fit falls back to their
        // weighted mean.
        const double slope = var > 1e-12 * (1 + mx * mx) ? (sxy / sw - mx * my) / var : 0.0;
        out[valid[a]] = my + slope * (xi - mx);
    }
    return out;
}
