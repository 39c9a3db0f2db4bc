// The data a map page of the document viewer shows, and the calls that hand
// it to the page's map script. The records are plain values read from the
// caster; the calls are built by DocViewer::scriptCall only, so names, IPs
// and GGA texts reach the page as string data, never as script.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class CasterApp;
class IPlist;

namespace DocViewer {

struct MapStation
{
    QString name;
    double latitude = 0, longitude = 0, height = 0;
    bool isNear = false;
    // The navigation solution of the station's stream, when it has one.
    bool hasSolution = false;
    double solLatitude = 0, solLongitude = 0, solHeight = 0;
};

struct MapClient
{
    QString name; // user name, else slot label
    QString mountName;
    QString ip;
    double latitude = 0, longitude = 0, height = 0;
    int fixQuality = 0;
    QString hdop = QStringLiteral("-");
    QString satellites = QStringLiteral("-");
    QString ageOfCorrections = QStringLiteral("-");
    qint64 ggaCount = 0;
};

struct MapIp
{
    QString city;
    QString country;
    QString ip;
    double latitude = 0, longitude = 0;
    int usageCount = 0;
};

struct MapNearCircle
{
    QString region;
    double latitude = 0, longitude = 0, radiusMetres = 0;
};

struct MapData
{
    QVector<MapStation> stations;
    QVector<MapClient> clients;
    QVector<MapIp> ips;
    QVector<MapNearCircle> nearCircles;
};

// The IP list's map records: one per address of the usage list, with its
// place and number of uses. Once there are more than 10 they are rebuilt at
// most every 15 s, so a map with many addresses does not re-read the whole
// list on every update.
class MapIpRecords
{
public:
    static constexpr qint64 kRebuildMs = 15000;
    static constexpr int kFewRecords = 10;
    const QVector<MapIp> &records(IPlist *list);
    int rebuildCount() const { return m_rebuilds; }

private:
    QVector<MapIp> m_records;
    qint64 m_builtMs = 0;
    bool m_built = false;
    int m_rebuilds = 0;
};

// The whole update: clearMarkers, stations, solutions, clients, IPs, NEAR
// circles, then (for at most 400 stations) sortMarkers and buildCombo.
QStringList fullMapCalls(const MapData &data);
// The 5-second refresh: solutions, then clients, without clearing.
QStringList refreshMapCalls(const MapData &data);

// Reads the caster's present state; `withIps` adds the IP list's records,
// taken from `ipRecords`.
MapData collectMapData(CasterApp *app, bool withIps, MapIpRecords *ipRecords);

} // namespace DocViewer
