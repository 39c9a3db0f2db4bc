// A geodetic position: latitude and longitude in decimal degrees (north and
// east positive) and height in metres.
#pragma once

struct LLH
{
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;
};
