// The records the IP lists keep: one usage record per address and
// connection kind, the ban counters of each address, ban and exempt entries,
// the short-lived per-minute, recent-disconnect and prior quick-ban records,
// and an address's geolocation.
#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

struct IpGeoRecord
{
    QString message; // an error or the local-range note; empty when located
    QString city;
    QString stateProv;
    QString district;
    QString countryName;
    QString countryCode3;
    QString continentName;
    QString isp;
    QString organization;
    QString countryFlag;
    double latitude = 0.0;
    double longitude = 0.0;
};

// Connections of one address under one agent, user and kind. No password is
// kept, only whether the credentials of the last connection passed.
struct IpUsageEntry
{
    QString ipText;     // the address key ("010.000.000.001" or IPv6 text)
    QString agent;      // "PERM_BANNED_IP" for the records of banned addresses
    QString mountName;  // "Mixed" when the address asks for several
    QString userName;
    bool credentialsOk = false;
    qint64 firstSeenUtc = 0; // epoch seconds; 0 for banned-address records
    qint64 lastSeenUtc = 0;
    qint64 firstSeenMs = 0;  // monotonic
    qint64 lastSeenMs = 0;
    QString slotLabel;
    int port = 0;
    int portCount = 0;
    int lowPort = 0;
    int highPort = 0;
    bool isPush = false;
    bool isRelay = false;
    bool isRawTcp = false;
    quint32 ipValue = 0;
    qint64 lastDurationSec = 0;
    qint64 reconnectGapMs = 0;
    qint64 connectedSec = 0;
    qint64 activeCount = 0;
    qint64 connectionCount = 0;
    qint64 badCount = 0;
    qint64 nmeaCount = 0;
    std::shared_ptr<IpGeoRecord> geo; // each record owns its copy
};

// The ban counters of one address, shared by all its usage records.
struct IpBanCounters
{
    qint64 badInRow = 0;
    qint64 quickBadCount = 0;
    qint64 banCount = 0;
    qint64 connections = 0;
    qint64 lastEventMs = 0;   // monotonic: last connect or disconnect
    qint64 reconnectGapMs = 0; // gap before the last connect
};

struct BannedIpEntry
{
    QString ipText;     // address key, or the first address of a range
    quint32 firstIp = 0;
    quint32 lastIp = 0; // 0 for a single address
    qint64 periodSec = 0;
    bool permanent = false;
    qint64 untilUtc = 0; // epoch seconds of the end; unused when permanent
    QString note;
    QString mountName;
    QString userName;
    bool isPush = false;
    bool sandboxed = false;
    bool quickBan = false;
};

struct RecentIpRecord
{
    QString key;
    qint64 minuteCount = 0;
    qint64 userCount = 0;
    qint64 lastSeenMs = 0; // monotonic
};

struct RecentDisconnect
{
    QString key;
    QString mountName;
    QString userName;
    qint64 lastSeenUtc = 0;
};

struct PriorQuickBan
{
    QString key;
    qint64 periodSec = 0;
    qint64 addedMs = 0; // monotonic
};
