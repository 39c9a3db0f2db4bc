/*
 * Reduces the spellings of a peer address to one key, so that lists can compare plain text.
 */
#include "protection/ipkey.h"

#include "foundation/netaddress.h"
#include "foundation/validators.h"

#include <QHostAddress>

IpKey ipKeyOf(const QHostAddress &address)
{
    IpKey key;
    if (address.isNull())
        return key;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        if (v4 != 0) {
            key.v4 = v4;
            key.text = ipIntToText(v4);
        }
        return key;
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol || address == QHostAddress(QHostAddress::AnyIPv6))
        return key;
    // The scope is dropped from a copy, so "fe80::1%eth0" and "fe80::1" share one key.
    QHostAddress plain(address);
    plain.setScopeId(QString());
    key.text = plain.toString().toLower();
    return key;
}

IpKey ipKeyOf(const QString &address)
{
    const QString t = address.trimmed();
    if (t.isEmpty())
        return IpKey();
    if (t.contains(QLatin1Char(':')))
        return ipKeyOf(QHostAddress(t));
    // Dotted IPv4, padded or not; leading zeros are no octal here.
    if (t.count(QLatin1Char('.')) != 3 || !isValidIpv4(t))
        return IpKey();
    IpKey key;
    key.v4 = ipTextToInt(t);
    if (key.v4 != 0)
        key.text = ipIntToText(key.v4);
    return key;
}

QString ipKeyDisplay(const IpKey &key)
{
    return key.isV4() ? unpadIpText(key.text) : key.text;
}
