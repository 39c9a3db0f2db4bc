// A base station's RTCM 3 stream as RTKLIB encodes it: the station position
// (MT1005) and one GPS (MT1004) and GLONASS (MT1012) observation epoch per
// second, with as many GPS satellites as asked for.
#pragma once

#include <QByteArray>
#include <QList>

#include "foundation/rtklibapi.h"

class StationFeed
{
public:
    StationFeed(int staid, double latitude, double longitude, int gpsSatellites = 6);
    ~StationFeed();
    StationFeed(const StationFeed &) = delete;
    StationFeed &operator=(const StationFeed &) = delete;

    // How the epochs are sent: legacy MT1004 and MT1012 as one epoch (the
    // GPS message says more follows), legacy with each message an epoch of
    // its own, or MSM4 (MT1074 and MT1084).
    enum Style { LegacyJoined, LegacySeparate, Msm };
    void setStyle(Style style) { m_style = style; }
    // The frames of one second: MT1005 and the GPS and GLONASS observations.
    QByteArray second(int n);
    // A GPS and a GLONASS ephemeris (MT1019, MT1020).
    QByteArray ephemeris();
    int staid() const { return m_staid; }

private:
    QByteArray frame(int type, int sync);

    rtcm_t *m_rtcm = nullptr;
    int m_staid;
    int m_gps;
    Style m_style = LegacyJoined;
};

// The station IDs of the RTCM 3 frames in the bytes (MT1004, MT1005,
// MT1012 and the other observation and station messages); -1 for a frame
// whose ID could not be read.
QList<int> stationIdsIn(const QByteArray &bytes);
