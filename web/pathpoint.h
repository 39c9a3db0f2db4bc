// One coloured point of a rover's path on the user map: its index in the
// kept $GGA sentences, its value under the colour theme and its colour.
#pragma once

#include <QString>

struct PathPoint
{
    int index = 0;
    double value = 0.0;
    QString color;
};
