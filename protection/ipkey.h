// The identity of a peer address in the IP lists. IPv4 peers, also those
// that reach an IPv6 listener as "::ffff:a.b.c.d", are one address: their
// key is the zero-padded dotted text and their 32-bit value. An IPv6 peer is
// keyed by its canonical lower-case text and has no 32-bit value; it is
// counted, banned and exempted as a single address. Texts that are no
// address, 0.0.0.0 and :: give an invalid key, which nothing may match.
#pragma once

#include <QString>
#include <QtGlobal>

class QHostAddress;

struct IpKey
{
    QString text;      // "010.000.000.001" or "2001:db8::1"; empty when invalid
    quint32 v4 = 0;    // the IPv4 value; 0 for IPv6 and invalid keys
    bool isValid() const { return !text.isEmpty(); }
    bool isV4() const { return v4 != 0; }
};

IpKey ipKeyOf(const QString &address);
IpKey ipKeyOf(const QHostAddress &address);
// The key's text in the form people read: unpadded IPv4, IPv6 as is.
QString ipKeyDisplay(const IpKey &key);
