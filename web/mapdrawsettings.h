// What one map page is drawn with: the station it is about, its position,
// the four coverage circles with their colours, the zoom and the switches for
// what is drawn. A builder makes one per page with these defaults, fills the
// circles from the map settings (ReportsHtml::loadMapDrawSettings) and adjusts
// single fields.
#pragma once

#include <QString>

#include <array>

struct MapDrawSettings
{
    QString name;
    double latitude = 0;  // degrees
    double longitude = 0; // degrees
    double height = 0;    // metres
    // 100 an RTCM position message, 101 the caster table, 103 a geolocation
    // of the source address.
    int positionSource = 1;
    bool useOsm = false;
    // Metres; 0: the circle is not drawn.
    std::array<int, 4> radius {{10, 10000, 50000, 100000}};
    int rangeKm = 250; // 90000: the whole world
    int activeRadius = 0;
    std::array<QString, 4> lineColor {{QStringLiteral("Red"), QStringLiteral("Red"), QStringLiteral("Red"),
                                       QStringLiteral("Red")}};
    std::array<QString, 4> lineWidth {{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                                       QStringLiteral("1")}};
    std::array<QString, 4> fillColor {{QStringLiteral("Red"), QStringLiteral("Red"), QStringLiteral("Red"),
                                       QStringLiteral("Red")}};
    std::array<QString, 4> fillOpacity {{QStringLiteral("0.08"), QStringLiteral("0.05"), QStringLiteral("0.01"),
                                         QStringLiteral("0.01")}};
    int zoom = 1;
    bool isNear = false;
    bool withBasesInRange = true;
    bool showUsers = false;
    bool showBases = true;
};
