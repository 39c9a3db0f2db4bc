// The time scale of the chart windows: seconds since 0001-01-01 00:00:00 of
// the proleptic Gregorian calendar, as a double. Whole Unix seconds map onto
// it without loss for every date a stream can carry.
#pragma once

#include <QtGlobal>

// Seconds from 0001-01-01 to 1970-01-01.
constexpr qint64 kChartEpochOffsetSeconds = 62135596800LL;

inline double chartTimeOf(qint64 unixSeconds)
{
    return double(unixSeconds + kChartEpochOffsetSeconds);
}

inline qint64 unixSecondsOfChartTime(double chartTime)
{
    return qint64(chartTime) - kChartEpochOffsetSeconds;
}
