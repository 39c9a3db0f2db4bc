// IPv4 address texts and numbers, local address ranges, the MAC address of a
// peer on the local network, well-known port names, socket state and TLS
// texts, PEM private-key recognition and file digests.
//
// An IPv4 number has the first octet in its most significant byte; 0 means
// no address. The padded text form is "000.000.000.000" (sorts as text).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The 32-bit value of a dotted text (padded or not); 0 when malformed or
// when an octet is negative or above 255.
quint32 ipTextToInt(const QString &text);
// The padded text of a value.
QString ipIntToText(quint32 value);
// A dotted text without the zero padding; host names and other texts come
// back trimmed.
QString unpadIpText(const QString &text);

// The one link to an address's IP report, opened by the window's document
// viewer (the web console turns it into a page address):
// "<a href=s-REPORT://ip_Entry/IP/?zm=10 target=_blank rel=noopener>" and
// the given HTML, else the address, then "</a>". Only an address that
// starts with a digit and holds nothing but hex digits, dots and colons is
// linked (it then needs no quoting); any other text comes back escaped.
QString ipEntryLink(const QString &ip, const QString &innerHtml = QString());
// A padded text with some digits of its first three octets hidden; an IPv6
// address keeps its first two groups (":x" for each other one).
QString maskedIpText(const QString &padded);
// Loop-back, private, link-local, multicast and 255.x addresses.
bool isLocalIp(const QString &text);

// The MAC address ("AA:BB:CC:DD:EE:FF") the table holds for the address
// (padded or not); empty for an invalid address, an unknown or incomplete
// entry or an unreadable table.
QString arpMacAddress(const QString &ip, const QString &arpFile = QStringLiteral("/proc/net/arp"));

// The well-known service of a TCP port, the reservation note below 1024, or
// empty.
QString tcpPortServiceName(int port);
// Texts of QAbstractSocket::SocketState, QSsl::SslProtocol,
// QSsl::KeyAlgorithm and QSsl::KeyType values.
QString socketStateText(int state);
QString sslProtocolText(int protocol);
QString keyAlgorithmText(int algorithm);
QString keyTypeText(int type);

// True when the text begins with a PEM private-key block; sets *encrypted
// (when given) for an encrypted one and leaves it alone otherwise.
bool isPemPrivateKey(const QString &text, bool *encrypted);
// The SHA-256 digest (32 bytes) of the file, or the bytes of
// "Unable to open file".
QByteArray fileSha256(const QString &path);
