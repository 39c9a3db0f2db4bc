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
};
