// The IP geolocation records of the connection protection lists, as the
// caster table reads them.
#pragma once

#include <QString>

class IpLocations
{
public:
    virtual ~IpLocations() = default;
    // City, state or province and the three-letter country code of the IP;
    // false when the IP has no record or its record holds an error.
    virtual bool getIPLocation(const QString &ip, QString *city, QString *state, QString *country) = 0;
    virtual bool hasIPLocation(const QString &ip) const = 0;
    // "XXX" when there is none.
    virtual QString getIPCountryCode(const QString &ip) const = 0;
};
