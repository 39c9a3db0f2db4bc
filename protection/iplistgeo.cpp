// The IP lists' geolocation: look-ups of an address and the location
// and position read from its record.
#include "protection/iplist.h"

#include "model/llh.h"
#include "model/mountptposition.h"
#include "protection/ipgeolookup.h"
#include "protection/ipkey.h"

#include "foundation/texthelpers.h"

// ---- geolocation ----------------------------------------------------------------------

void IPlist::lookUpIP(const QString &ip)
{
    startLookUp(ipKeyOf(ip), false);
}

void IPlist::lookUpIPForOperator(const QString &ip)
{
    startLookUp(ipKeyOf(ip), true);
}

void IPlist::startLookUp(const IpKey &key, bool operatorLookUp)
{
    if (!key.isValid())
        return;
    const int i = findUsageIndex(0, key.text);
    if (i >= 0 && m_usage.at(i).geo)
        return;
    if (isLocalKey(key)) {
        if (i >= 0) {
            IpGeoRecord local;
            local.message = QStringLiteral("Internal IP range");
            attachGeo(key.text, local, false);
        }
        return;
    }
    if (m_geoLookup->request(key.text, ipKeyDisplay(key), operatorLookUp) && m_verbose)
        log(QStringLiteral("### IPlist::lookUpIP(%1) request ").arg(escHtml(key.text)), 2);
}

void IPlist::attachGeo(const QString &key, const IpGeoRecord &geo, bool operatorLookUp)
{
    IpGeoRecord rec = geo;
    if (!m_geoLookupUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        rec.countryFlag.clear();
    bool found = false;
    for (IpUsageEntry &e : m_usage) {
        if (e.ipText == key) {
            e.geo = std::make_shared<IpGeoRecord>(rec);
            found = true;
        }
    }
    // Only an operator's look-up makes a record of its own, with no
    // connections counted.
    if (found || !operatorLookUp || m_usage.size() >= m_usageCap)
        return;
    const IpKey k = ipKeyOf(key);
    if (!k.isValid())
        return;
    IpUsageEntry e;
    e.ipText = k.text;
    e.ipValue = k.v4;
    e.firstSeenUtc = e.lastSeenUtc = nowUtcSecs();
    e.firstSeenMs = e.lastSeenMs = nowMs();
    e.geo = std::make_shared<IpGeoRecord>(rec);
    m_usage.append(e);
}

bool IPlist::getIPLocation(const QString &ip, QString *city, QString *state, QString *country) const
{
    if (!city || !state || !country)
        return false;
    const int i = findUsageIndex(0, ip);
    if (i < 0 || !m_usage.at(i).geo || !m_usage.at(i).geo->message.isEmpty())
        return false;
    const IpGeoRecord &g = *m_usage.at(i).geo;
    *city = g.city;
    *state = g.stateProv;
    *country = g.countryCode3;
    return true;
}

bool IPlist::hasIPLocation(const QString &ip) const
{
    const int i = findUsageIndex(0, ip);
    return i >= 0 && m_usage.at(i).geo;
}

QString IPlist::getIPCountryCode(const QString &ip) const
{
    QString city, state, country;
    return getIPLocation(ip, &city, &state, &country) ? country : QStringLiteral("XXX");
}

bool IPlist::getIPPosition(const QString &ip, LLH *position) const
{
    if (!position)
        return false;
    position->height = 0.0;
    QString city, state, country;
    if (!getIPLocation(ip, &city, &state, &country)) {
        position->latitude = position->longitude = 0.0;
        return false;
    }
    const IpGeoRecord &g = *m_usage.at(findUsageIndex(0, ip)).geo;
    position->latitude = g.latitude;
    position->longitude = g.longitude;
    return true;
}

void IPlist::setPositionFromIP(const QString &ip, MountPtPosition *position) const
{
    if (!position || ip.isEmpty())
        return;
    const int i = findUsageIndex(0, ip);
    if (i < 0 || !m_usage.at(i).geo)
        return;
    position->position.latitude = m_usage.at(i).geo->latitude;
    position->position.longitude = m_usage.at(i).geo->longitude;
    position->sourceCode = MountPtPosition::IpLocation;
}

QString IPlist::getIPLocationText(const QString &ip) const
{
    const int i = findUsageIndex(0, ip);
    if (i < 0 || !m_usage.at(i).geo || !m_usage.at(i).geo->message.isEmpty())
        return QStringLiteral("none");
    const IpGeoRecord &g = *m_usage.at(i).geo;
    return QStringLiteral("%1, %2, %3").arg(g.city, g.countryCode3, g.countryName);
}

QString IPlist::getIPCityCountry(const QString &ip) const
{
    const int i = findUsageIndex(0, ip);
    if (i < 0 || !m_usage.at(i).geo || !m_usage.at(i).geo->message.isEmpty())
        return QStringLiteral("none");
    return QStringLiteral("%1, %2").arg(m_usage.at(i).geo->city, m_usage.at(i).geo->countryCode3);
}
