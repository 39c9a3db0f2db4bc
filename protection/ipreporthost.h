// What the IP reports read of the caster they describe: its run counts and
// times, its report form and the addresses its report links point to. The
// server side implements it; without one the reports show zero counts and
// links on the local host.
#pragma once

#include <QString>
#include <QtGlobal>

class IpReportHost
{
public:
    virtual ~IpReportHost() = default;
    // Inbound connections accepted since start.
    virtual qint64 connectionCount() const = 0;
    // Relay and push-out stations set up since start.
    virtual qint64 relayCount() const = 0;
    virtual qint64 pushInCount() const = 0;
    virtual int relaySlotCount() const = 0;
    virtual int pushInSlotCount() const = 0;
    // Time since the server was made and since the first listener opened.
    virtual qint64 serverUpTimeMs() const = 0;
    virtual qint64 casterUpTimeMs() const = 0;
    virtual bool useHtmlTableReports() const = 0;
    // "scheme://host:port" of the caster's public web address.
    virtual QString casterBaseUrl(bool secure) const = 0;

    // The live side of the reports; a host without live connections keeps
    // these answers.
    // NMEA sentences received so far by the live client of that address,
    // port and mount point; 0 when there is none.
    virtual qint64 liveNmeaCount(const QString &ipKey, int port, const QString &mountName) const
    {
        Q_UNUSED(ipKey) Q_UNUSED(port) Q_UNUSED(mountName)
        return 0;
    }
    // The last position that live client reported; false when none.
    virtual bool liveClientPosition(const QString &ipKey, int port, const QString &mountName, double *lat,
                                    double *lon) const
    {
        Q_UNUSED(ipKey) Q_UNUSED(port) Q_UNUSED(mountName) Q_UNUSED(lat) Q_UNUSED(lon)
        return false;
    }
    // The running stream of that mount point name: its display name and,
    // when it has one, its position. False when no stream runs under it.
    virtual bool streamOfMount(const QString &mountName, QString *displayName, bool *hasPosition, double *lat,
                               double *lon) const
    {
        Q_UNUSED(mountName) Q_UNUSED(displayName) Q_UNUSED(hasPosition) Q_UNUSED(lat) Q_UNUSED(lon)
        return false;
    }
    // The live client list for the verbose console (passwords hidden).
    virtual QString clientListHtml() const { return QString(); }
};
