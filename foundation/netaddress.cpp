#include "foundation/netaddress.h"

#include "foundation/validators.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>

quint32 ipTextToInt(const QString &text)
{
    const int p1 = text.indexOf(QLatin1Char('.'));
    const int p2 = p1 < 0 ? -1 : text.indexOf(QLatin1Char('.'), p1 + 1);
    const int p3 = p2 < 0 ? -1 : text.indexOf(QLatin1Char('.'), p2 + 1);
    if (p1 < 0 || p2 < 3 || p3 < 5)
        return 0;
    const QString octets[4] = {text.left(p1), text.mid(p1 + 1, p2 - p1 - 1),
                               text.mid(p2 + 1, p3 - p2 - 1), text.mid(p3 + 1)};
    quint32 value = 0;
    for (const QString &octet : octets) {
        // A part that is not a number reads as 0; one out of range spoils the
        // whole address rather than carrying into its neighbour.
        const int v = octet.toInt();
        if (v < 0 || v > 255)
            return 0;
        value = (value << 8) | quint32(v);
    }
    return value;
}

QString ipIntToText(quint32 value)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((value >> 24) & 0xFF, 3, 10, QLatin1Char('0'))
        .arg((value >> 16) & 0xFF, 3, 10, QLatin1Char('0'))
        .arg((value >> 8) & 0xFF, 3, 10, QLatin1Char('0'))
        .arg(value & 0xFF, 3, 10, QLatin1Char('0'));
}

QString unpadIpText(const QString &text)
{
    if (text.isEmpty())
        return QString();
    const QString trimmed = text.trimmed();
    for (const QChar c : trimmed) {
        if (c.isLetter())
            return trimmed;
    }
    if (trimmed.count(QLatin1Char('.')) == 3) {
        const QStringList parts = trimmed.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (parts.size() == 4) {
            return QStringLiteral("%1.%2.%3.%4")
                .arg(parts[0].toInt()).arg(parts[1].toInt()).arg(parts[2].toInt()).arg(parts[3].toInt());
        }
    }
    return trimmed;
}

QString maskedIpText(const QString &padded)
{
    // An IPv6 address keeps only its first two groups.
    if (padded.contains(QLatin1Char(':'))) {
        const QHostAddress address(padded.trimmed());
        if (address.protocol() != QAbstractSocket::IPv6Protocol)
            return padded;
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        return QStringLiteral("%1:%2:x:x:x:x:x:x")
            .arg((bytes[0] << 8) | bytes[1], 0, 16)
            .arg((bytes[2] << 8) | bytes[3], 0, 16);
    }
    if (padded.length() != 15)
        return padded;
    const auto isEvenDigit = [](QChar c) { return c.isDigit() && c.digitValue() % 2 == 0; };
    QString out = padded.left(4);
    int hidden = 0;
    for (int i = 0; i < 3; ++i) {
        if (isEvenDigit(padded.at(i))) {
            out += padded.at(4 + i);
        } else {
            out += QLatin1Char('x');
            ++hidden;
        }
    }
    out += QLatin1Char('.');
    for (int i = 0; i < 3; ++i) {
        if (isEvenDigit(padded.at(12 + i))) {
            out += padded.at(8 + i);
        } else {
            out += QLatin1Char('x');
            ++hidden;
        }
    }
    if (hidden > 2)
        return out + padded.right(4);
    return padded.left(2) + QLatin1String("x.xxx") + padded.right(8);
}

bool isLocalIp(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    const int a = parts[0].toInt();
    const int b = parts[1].toInt();
    switch (a) {
    case 10:
    case 127:
    case 255:
        return true;
    case 169:
        return b == 254;
    case 172:
        return b >= 16 && b <= 31;
    case 192:
        return b == 168;
    default:
        return a >= 224 && a <= 239;
    }
}

namespace {

// The lines of the kernel's address resolution table.
QStringList arpTableLines(const QString &arpFile)
{
    QFile file(arpFile);
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.isEmpty())
        return QStringList();
    return text.split(QLatin1Char('\n'));
}

} // namespace

QString arpMacAddress(const QString &ip, const QString &arpFile)
{
    const QString address = unpadIpText(ip);
    if (!isValidIpv4(address))
        return QString();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList lines = arpTableLines(arpFile);
    // Columns: IP address, HW type, Flags, HW address, Mask, Device.
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cols = lines[i].split(blanks, Qt::SkipEmptyParts);
        if (cols.size() < 4 || cols[0] != address)
            continue;
        bool ok = false;
        const uint flags = cols[2].toUInt(&ok, 16);
        const bool complete = ok && (flags & 0x2); // ATF_COM: the address was resolved
        QString mac = cols[3];
        mac.replace(QLatin1Char('-'), QLatin1Char(':'));
        mac = mac.toUpper();
        if (!complete || mac == QLatin1String("00:00:00:00:00:00"))
            return QString();
        return mac;
    }
    return QString();
}

namespace {

struct PortName
{
    int port;
    const char *name;
};

// Sorted by port. Some texts end with a blank; they are kept as they are.
const PortName portNames[] = {
    {1, "TCP Port Service Multiplexer"},
    {5, "Remote job entry"},
    {7, "Echo Protocol"},
    {9, "Wake-on-LAN"},
    {11, "Active Users (systat service)"},
    {13, "Daytime Protocol"},
    {15, "Previously netstat service"},
    {17, "Quote of the Day (QOTD)"},
    {18, "Message Send Protocol "},
    {19, "Character Generator Protocol (CHARGEN)"},
    {20, "File Transfer Protocol (FTP) data transfer"},
    {21, "File Transfer Protocol (FTP) control (command)"},
    {22, "Secure Shell (SSH)"},
    {23, "Telnet protocol"},
    {25, "Simple Mail Transfer Protocol (SMTP)"},
    {37, "Time Protocol"},
    {38, "Route Access Protocol (RAP)"},
    {39, "Resource Location Protocol (RLP)"},
    {42, "Host Name Server Protocol"},
    {43, "WHOIS protocol"},
    {49, "TACACS+ Login Host protocol"},
    {50, "Remote Mail Checking Protocol"},
    {51, "Interface Message Processor logical address management"},
    {52, "Xerox Network Systems (XNS) Time Protocol"},
    {53, "Domain Name System (DNS)"},
    {54, "Xerox Network Systems (XNS)"},
    {56, "Xerox Network Systems (XNS)"},
    {57, "Private terminal access"},
    {58, "Xerox Network Systems (XNS)"},
    {67, "Bootstrap Protocol (BOOTP)"},
    {68, "Bootstrap Protocol (BOOTP)"},
    {69, "Trivial File Transfer Protocol (TFTP)"},
    {70, "Gopher protocol"},
    {71, "NETRJS protocol"},
    {72, "NETRJS protocol"},
    {73, "NETRJS protocol"},
    {74, "NETRJS protocol"},
    {75, "Private dial out service"},
    {77, "Private Remote job entry"},
    {79, "Finger protocol"},
    {80, "Hypertext Transfer Protocol (HTTP)"},
    {81, "TorPark onion routing"},
    {82, "TorPark control"},
    {87, "Private terminal link"},
    {88, "Kerberos authentication system"},
    {90, "dnsix (DoD Network Security for Information Exchange)"},
    {99, "WIP message protocol"},
    {101, "NIC host name"},
    {102, "ISO Transport Service Access Point (TSAP)"},
    {104, "Digital Imaging and Communications in Medicine (DICOM)"},
    {105, "CCSO Nameserver"},
    {107, "Remote User Telnet Service (RTelnet)"},
    {108, "IBM Systems Network Architecture (SNA)"},
    {109, "Post Office Protocol,(POP2)"},
    {110, "Post Office Protocol,(POP3)"},
    {111, "Open Network Computing Remote Procedure Call (ONC RPC)"},
    {112, "Virtual Router Redundancy Protocol (VRRP)"},
    {113, "Authentication Service"},
    {115, "Simple File Transfer Protocol"},
    {117, "UUCP Mapping Project"},
    {118, "Structured Query Language (SQL)"},
    {119, "Network News Transfer Protocol (NNTP)"},
    {123, "Network Time Protocol (NTP)"},
    {126, "Unisys to NXEdit"},
    {135, "DCE endpoint resolution, DCOM"},
    {137, "NetBIOS Name Service"},
    {138, "NetBIOS Datagram Service"},
    {139, "NetBIOS Session Service"},
    {143, "Internet Message Access Protocol (IMAP)"},
    {152, "Background File Transfer Program (BFTP)"},
    {153, "Simple Gateway Monitoring Protocol (SGMP)"},
    {156, "Structured Query Language (SQL) Service"},
    {158, "Distributed Mail System Protocol (DMSP,)"},
    {161, "Simple Network Management Protocol (SNMP)"},
    {162, "Simple Network Management Protocol Trap (SNMPTRAP)"},
    {170, "Print servers"},
    {177, "X Display Manager Control Protocol (XDMCP)"},
    {179, "Border Gateway Protocol (BGP)"},
    {194, "Internet Relay Chat (IRC)"},
    {199, "SNMP multiplexing protocol (SMUX)"},
    {201, "AppleTalk Routing Maintenance"},
    {209, "Quick Mail Transfer Protocol"},
    {210, "ANSI Z39.50"},
    {213, "Internetwork Packet Exchange (IPX)"},
    {218, "Message posting protocol (MPP)"},
    {220, "Internet Message Access Protocol (IMAP)"},
    {259, "Efficient Short Remote Operations (ESRO)"},
    {262, "Arcisdms"},
    {264, "Border Gateway Multicast Protocol (BGMP)"},
    {280, "http-mgmt"},
    {300, "ThinLinc Web Access"},
    {308, "Novastor Online Backup"},
    {311, "Mac OS X Server Admin"},
    {318, "PKIX Time Stamp Protocol (TSP)"},
    {319, "Precision Time Protocol (PTP)"},
    {320, "Precision Time Protocol (PTP)"},
    {350, "Mapping of Airline Traffic over Internet Protocol (MATIP)"},
    {351, "MATIP type B"},
    {356, "cloanto-net-1 (used by Cloanto Amiga Explorer and VMs)"},
    {366, "On-Demand Mail Relay (ODMR)"},
    {369, "Rpc2portmap"},
    {370, "codaauth2, Coda authentication server"},
    {371, "ClearCase"},
    {383, "HP data alarm manager"},
    {384, "Remote Network Server System"},
    {387, "AURP (AppleTalk Update-based Routing Protocol)"},
    {389, "Lightweight Directory Access Protocol (LDAP)"},
    {399, "Digital Equipment Corporation DECnet over TCP/IP"},
    {401, "Uninterruptible power supply (UPS)"},
    {427, "Service Location Protocol (SLP)"},
    {433, "Network News Transfer Protocol"},
    {434, "Mobile IP Agent"},
    {443, "Hypertext Transfer Protocol over TLS/SSL (HTTPS)"},
    {444, "Simple Network Paging Protocol (SNPP)"},
    {445, "Microsoft-DS SMB, Windows shares"},
    {464, "Kerberos Change/Set password"},
    {465, "Authenticated SMTP[11] over TLS/SSL (SMTPS)"},
    {475, "tcpnethaspsrv, Aladdin Knowledge Systems Hasp services"},
    {491, "GO-Global remote access and application publishing software"},
    {497, "Dantz Retrospect"},
    {500, "Internet Security Association and Key Management Protocol (ISAKMP)"},
    {502, "Modbus Protocol"},
    {504, "Citadel, multiservice protocol"},
    {510, "FirstClass Protocol (FCP)"},
    {512, "Rexec, Remote Process Execution"},
    {513, "rlogin, Who"},
    {514, "Remote Shell"},
    {515, "Line Printer Daemon (LPD)"},
    {517, "Talk"},
    {518, "NTalk"},
    {520, "Routing Information Protocol (RIP)"},
    {521, "Routing Information Protocol Next Generation (RIPng)"},
    {524, "NetWare Core Protocol (NCP)"},
    {525, "Timed, Timeserver"},
    {530, "Remote procedure call (RPC)"},
    {531, "AOL Instant Messenger"},
    {532, "Netnews"},
    {533, "Netwall, For Emergency Broadcasts"},
    {540, "Unix-to-Unix Copy Protocol (UUCP)"},
    {542, "Commerce Applications"},
    {543, "Kerberos login"},
    {544, "Kerberos Remote shell"},
    {545, "OSIsoft PI (VMS)"},
    {546, "DHCPv6 client"},
    {547, "DHCPv6 server"},
    {548, "Apple Filing Protocol (AFP) over TCP "},
    {550, "new-rwho, new-who"},
    {554, "Real Time Streaming Protocol (RTSP)"},
    {556, "Remotefs"},
    {560, "Remote Monitor"},
    {561, "monitor"},
    {563, "NNTP over TLS/SSL (NNTPS)"},
    {564, "Plan 9 (P9)"},
    {585, "Legacy use of Internet Message Access Protocol over TLS/SSL (IMAPS)"},
    {587, "email message submission"},
    {591, "FileMaker 6.0 Web Sharing"},
    {593, "HTTP RPC Ep Map"},
    {601, "Reliable Syslog Service"},
    {604, "TUNNEL profile,"},
    {623, "ASF Remote Management and Control Protocol (ASF-RMCP)"},
    {625, "Open Directory Proxy (ODProxy)"},
    {631, "Internet Printing Protocol (IPP, CUPS)"},
    {635, "RLZ DBase"},
    {636, "Lightweight Directory Access Protocol over TLS/SSL (LDAPS)"},
    {639, "MSDP, Multicast Source Discovery Protocol"},
    {641, "SupportSoft Nexus Remote Command"},
    {643, "SANity"},
    {646, "Label Distribution Protocol (LDP)"},
    {647, "DHCP Failover protocol"},
    {648, "Registry Registrar Protocol (RRP)"},
    {651, "IEEE-MMS"},
    {653, "SupportSoft Nexus Remote Command"},
    {654, "Media Management System (MMS)"},
    {655, "Tinc VPN daemon"},
    {657, "IBM RMC (Remote monitoring and Control) protocol"},
    {660, "Mac OS X Server administration"},
    {666, "Doom, online first-person shooter"},
    {674, "Application Configuration Access Protocol (ACAP)"},
    {688, "REALM-RUSD"},
    {690, "Velneo Application Transfer Protocol (VATP)"},
    {691, "MS Exchange Routing"},
    {694, "Linux-HA high-availability heartbeat"},
    {695, "IEEE Media Management System over SSL (IEEE-MMS-SSL)"},
    {698, "Optimized Link State Routing (OLSR)"},
    {700, "Extensible Provisioning Protocol (EPP)"},
    {701, "Link Management Protocol (LMP)"},
    {702, "IRIS (Internet Registry Information Service)"},
    {706, "Secure Internet Live Conferencing (SILC)"},
    {711, "Cisco Tag Distribution Protocol "},
    {712, "Topology Broadcast based on Reverse-Path Forwarding"},
    {749, "Kerberos (protocol) administration"},
    {750, "kerberos-iv, Kerberos version IV "},
    {751, "kerberos_master, Kerberos authentication"},
    {752, "passwd_server, Kerberos password (kpasswd) server"},
    {753, "Reverse Routing Header (RRH)"},
    {754, "krb5_prop, Kerberos v5 slave propagation"},
    {760, "krbupdate [kreg], Kerberos registration"},
    {782, "Conserver serial-console management server"},
    {783, "SpamAssassin spamd daemon"},
    {800, "mdbs-daemon"},
    {808, "Microsoft Net.TCP Port Sharing Service"},
    {829, "Certificate Management Protocol"},
    {830, "NETCONF over SSH"},
    {831, "NETCONF over BEEP"},
    {832, "NETCONF for SOAP over HTTPS"},
    {833, "NETCONF for SOAP over BEEP"},
    {843, "Adobe Flash"},
    {847, "DHCP Failover protocol"},
    {848, "Group Domain Of Interpretation (GDOI)"},
    {853, "DNS over TLS"},
    {860, "iSCSI"},
    {861, "OWAMP control"},
    {862, "TWAMP control"},
    {873, "rsync file synchronization protocol"},
    {888, "IBM Endpoint Manager Remote Control"},
    {897, "Brocade SMI-S RPC"},
    {898, "Brocade SMI-S RPC SSL"},
    {902, "VMware ESXi"},
    {903, "VMware ESXi"},
    {944, "Network File System Service"},
    {953, "BIND remote name daemon control (RNDC)"},
    {981, "Remote HTTPS management"},
    {987, "Microsoft Windows SBS SharePoint"},
    {989, "FTPS Protocol (data), FTP over TLS/SSL"},
    {990, "FTPS Protocol (control), FTP over TLS/SSL"},
    {991, "Netnews Administration System (NAS)"},
    {992, "Telnet protocol over TLS/SSL"},
    {993, "Internet Message Access Protocol over TLS/SSL (IMAPS)"},
    {994, "Internet Relay Chat over TLS/SSL (IRCS)"},
    {995, "Post Office Protocol 3 over TLS/SSL (POP3S)"},
    {999, "ScimoreDB Database System"},
    {1010, "ThinLinc web-based administration interface"},
    {2101, "NTRIP Caster default port"},
};

} // namespace

QString tcpPortServiceName(int port)
{
    const auto end = std::end(portNames);
    const auto it = std::lower_bound(std::begin(portNames), end, port,
                                     [](const PortName &entry, int p) { return entry.port < p; });
    if (it != end && it->port == port)
        return QString::fromUtf8(it->name);
    if (port < 1024)
        return QStringLiteral("Unassigned, but reserved by IANA");
    return QString();
}

QString socketStateText(int state)
{
    switch (state) {
    case 0: return QStringLiteral("Socket is not connected");
    case 1: return QStringLiteral("Socket is performing a host name lookup");
    case 2: return QStringLiteral("Socket has started establishing a connection");
    case 3: return QStringLiteral("Socket connection is established");
    case 4: return QStringLiteral("Socket is bound to an address and port");
    case 5: return QStringLiteral("Socket internal use only (ListeningState)");
    case 6: return QStringLiteral("Socket is about to close (data may be pending)");
    default: return QStringLiteral("Unknown Socket state");
    }
}

QString sslProtocolText(int protocol)
{
    // Numeric cases: the SSL 2 and 3 enumerators vanish when deprecated API
    // is switched off.
    switch (protocol) {
    case 0: return QStringLiteral("SSLv3.");   // SslV3
    case 1: return QStringLiteral("SSLv2");    // SslV2
    case 2: return QStringLiteral("TLSv1.0");  // TlsV1_0
    case 3: return QStringLiteral("TLSv1.1."); // TlsV1_1
    case 4: return QStringLiteral("TLSv1.2");  // TlsV1_2
    case 5: return QStringLiteral("SSL-Any");  // AnyProtocol
    case 8: return QStringLiteral("TLSv1.0+"); // TlsV1_0OrLater
    case 9: return QStringLiteral("TLSv1.1+");
    case 10: return QStringLiteral("TLSv1.2+");
    case 11: return QStringLiteral("DTLSv1.0");
    case 12: return QStringLiteral("DTLSv1.0+");
    case 13: return QStringLiteral("DTLSv1.2");
    case 14: return QStringLiteral("DTLSv1.2+");
    case 15: return QStringLiteral("TLSv1.3");
    case 16: return QStringLiteral("TLSv1.3+");
    case -1: return QStringLiteral("SSL-Unkwn"); // UnknownProtocol
    default: return QString(); // TlsV1SslV3, SecureProtocols
    }
}

QString keyAlgorithmText(int algorithm)
{
    switch (algorithm) {
    case 0: return QStringLiteral("Opaque");
    case 1: return QStringLiteral("RSA");
    case 2: return QStringLiteral("DSA");
    case 3: return QStringLiteral("EC");
    default: return QStringLiteral("unknown");
    }
}

QString keyTypeText(int type)
{
    switch (type) {
    case 0: return QStringLiteral("Private-Key");
    case 1: return QStringLiteral("Public-Key");
    default: return QStringLiteral("unknown");
    }
}

bool isPemPrivateKey(const QString &text, bool *encrypted)
{
    if (text.startsWith(QLatin1String("-----BEGIN PRIVATE KEY-----"))
        || text.startsWith(QLatin1String("-----BEGIN RSA PRIVATE KEY-----")))
        return true;
    if (text.startsWith(QLatin1String("-----BEGIN ENCRYPTED PRIVATE KEY-----"))) {
        if (encrypted)
            *encrypted = true;
        return true;
    }
    return false;
}

QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("Unable to open file");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

QString ipEntryLink(const QString &ip, const QString &innerHtml)
{
    static const QRegularExpression address(QStringLiteral("^[0-9][0-9A-Fa-f.:]*$"));
    if (!address.match(ip).hasMatch())
        return ip.toHtmlEscaped();
    return QStringLiteral("<a href=s-REPORT://ip_Entry/%1/?zm=10 target=_blank rel=noopener>%2</a>")
        .arg(ip, innerHtml.isEmpty() ? ip : innerHtml);
}
