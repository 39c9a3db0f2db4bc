// IPv4 numbers and texts, local ranges, the ARP table read from a proc
// fixture, port names, socket and TLS texts, PEM keys and file digests.
#include "foundation/netaddress.h"

#include <QAbstractSocket>
#include <QFile>
#include <QSsl>
#include <QTemporaryDir>
#include <QtTest>

class TestNetAddress : public QObject
{
    Q_OBJECT

private slots:
    void ipTextToInt_data();
    void ipTextToInt();
    void ipIntToText();
    void unpadIpText_data();
    void unpadIpText();
    void maskedIpText_data();
    void maskedIpText();
    void isLocalIp_data();
    void isLocalIp();
    void arpFromProcTable_data();
    void arpFromProcTable();
    void arpTableUnreadable();
    void tcpPortServiceName_data();
    void tcpPortServiceName();
    void socketAndTlsTexts();
    void pemPrivateKey_data();
    void pemPrivateKey();
    void fileSha256();

private:
    QTemporaryDir m_tmp;
    QString m_arpFile;
};

void TestNetAddress::ipTextToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("value");
    QTest::newRow("plain") << "1.2.3.4" << quint32(0x01020304);
    QTest::newRow("padded") << "001.002.003.004" << quint32(0x01020304);
    QTest::newRow("all ones") << "255.255.255.255" << quint32(0xFFFFFFFF);
    QTest::newRow("zero") << "000.000.000.000" << quint32(0);
    QTest::newRow("first over 255") << "256.1.1.1" << quint32(0);
    QTest::newRow("last over 255 no carry") << "1.2.3.256" << quint32(0);
    QTest::newRow("negative") << "1.-2.3.4" << quint32(0);
    QTest::newRow("two dots") << "1.2.3" << quint32(0);
    QTest::newRow("dots too close") << "1..2.3" << quint32(0);
    QTest::newRow("fourth holds a dot") << "1.2.3.4.5" << quint32(0x01020300);
    QTest::newRow("empty") << "" << quint32(0);
}

void TestNetAddress::ipTextToInt()
{
    QFETCH(QString, text);
    QTEST(::ipTextToInt(text), "value");
}

void TestNetAddress::ipIntToText()
{
    QCOMPARE(::ipIntToText(0), QStringLiteral("000.000.000.000"));
    QCOMPARE(::ipIntToText(0xC0A8010A), QStringLiteral("192.168.001.010"));
    QCOMPARE(::ipIntToText(0xFFFFFFFF), QStringLiteral("255.255.255.255"));
    for (quint32 v : {quint32(0x01020304), quint32(0x7F000001), quint32(0xE0000001)})
        QCOMPARE(::ipTextToInt(::ipIntToText(v)), v);
}

void TestNetAddress::unpadIpText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");
    QTest::newRow("padded") << "010.000.000.001" << "10.0.0.1";
    QTest::newRow("blanks") << " 192.168.001.020 " << "192.168.1.20";
    QTest::newRow("host") << " caster.example.org " << "caster.example.org";
    QTest::newRow("two dots") << " 1.2.3 " << "1.2.3";
    QTest::newRow("four dots") << "1.2.3.4.5" << "1.2.3.4.5";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("not a number") << "1.2.3.*" << "1.2.3.0";
}

void TestNetAddress::unpadIpText()
{
    QFETCH(QString, text);
    QTEST(::unpadIpText(text), "plain");
}

void TestNetAddress::maskedIpText_data()
{
    QTest::addColumn<QString>("padded");
    QTest::addColumn<QString>("masked");
    QTest::newRow("odd digits hide") << "192.168.001.010" << "192.xx8.0x1.010";
    QTest::newRow("few hidden") << "024.168.001.002" << "02x.xxx.001.002";
    QTest::newRow("short") << "1.2.3.4" << "1.2.3.4";
    QTest::newRow("long") << "192.168.001.0100" << "192.168.001.0100";
    QTest::newRow("ipv6") << "2001:db8:85a3::8a2e:370:7334" << "2001:db8:x:x:x:x:x:x";
    QTest::newRow("ipv6 short") << "::1" << "0:0:x:x:x:x:x:x";
    QTest::newRow("colons, no address") << "a:b:zz" << "a:b:zz";
}

void TestNetAddress::maskedIpText()
{
    QFETCH(QString, padded);
    QTEST(::maskedIpText(padded), "masked");
}

void TestNetAddress::isLocalIp_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("local");
    QTest::newRow("10") << "10.1.2.3" << true;
    QTest::newRow("loop-back") << "127.0.0.1" << true;
    QTest::newRow("link-local") << "169.254.1.1" << true;
    QTest::newRow("169 other") << "169.253.1.1" << false;
    QTest::newRow("172.31") << "172.31.0.1" << true;
    QTest::newRow("172.32") << "172.32.0.1" << false;
    QTest::newRow("172.15") << "172.15.0.1" << false;
    QTest::newRow("192.168") << "192.168.0.1" << true;
    QTest::newRow("192.169") << "192.169.0.1" << false;
    QTest::newRow("multicast low") << "224.0.0.1" << true;
    QTest::newRow("multicast high") << "239.255.255.255" << true;
    QTest::newRow("240") << "240.0.0.1" << false;
    QTest::newRow("broadcast") << "255.255.255.255" << true;
    QTest::newRow("zero net") << "0.1.2.3" << false;
    QTest::newRow("public") << "8.8.8.8" << false;
    QTest::newRow("three parts") << "10.1.2" << false;
    QTest::newRow("padded") << "010.001.002.003" << true;
}

void TestNetAddress::isLocalIp()
{
    QFETCH(QString, text);
    QTEST(::isLocalIp(text), "local");
}

void TestNetAddress::arpFromProcTable_data()
{
    QVERIFY(m_tmp.isValid());
    m_arpFile = m_tmp.filePath(QStringLiteral("arp"));
    QFile f(m_arpFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("IP address       HW type     Flags       HW address            Mask     Device\n"
            "192.168.1.1      0x1         0x2         aa:bb:cc:dd:ee:ff     *        eth0\n"
            "192.168.1.10     0x1         0x2         11:22:33:44:55:66     *        eth0\n"
            "192.168.1.20     0x1         0x0         00:00:00:00:00:00     *        eth0\n"
            "10.0.0.5         0x1         0x6         0a-0b-0c-0d-0e-0f     *        eth1\n");
    f.close();

    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mac");
    QTest::newRow("complete") << "192.168.1.1" << "AA:BB:CC:DD:EE:FF";
    QTest::newRow("padded looks up plain") << "192.168.001.001" << "AA:BB:CC:DD:EE:FF";
    QTest::newRow("no prefix match") << "192.168.1.10" << "11:22:33:44:55:66";
    QTest::newRow("incomplete") << "192.168.1.20" << "";
    QTest::newRow("dashes") << "10.0.0.5" << "0A:0B:0C:0D:0E:0F";
    QTest::newRow("absent") << "192.168.1.2" << "";
    QTest::newRow("header word") << "IP" << "";
    QTest::newRow("prefix only") << "192.168.1" << "";
    QTest::newRow("empty") << "" << "";
}

void TestNetAddress::arpFromProcTable()
{
    QFETCH(QString, ip);
    QTEST(arpMacAddress(ip, m_arpFile), "mac");
}

void TestNetAddress::arpTableUnreadable()
{
    const QString missing = m_tmp.filePath(QStringLiteral("no-such-arp"));
    QVERIFY(arpMacAddress(QStringLiteral("192.168.1.1"), missing).isEmpty());
}

void TestNetAddress::tcpPortServiceName_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    const QString reserved = QStringLiteral("Unassigned, but reserved by IANA");
    QTest::newRow("0") << 0 << reserved;
    QTest::newRow("negative") << -5 << reserved;
    QTest::newRow("1") << 1 << "TCP Port Service Multiplexer";
    QTest::newRow("18 trailing blank") << 18 << "Message Send Protocol ";
    QTest::newRow("80") << 80 << "Hypertext Transfer Protocol (HTTP)";
    QTest::newRow("not listed") << 3 << reserved;
    QTest::newRow("1010") << 1010 << "ThinLinc web-based administration interface";
    QTest::newRow("1023") << 1023 << reserved;
    QTest::newRow("1024") << 1024 << "";
    QTest::newRow("2101") << 2101 << "NTRIP Caster default port";
    QTest::newRow("65535") << 65535 << "";
}

void TestNetAddress::tcpPortServiceName()
{
    QFETCH(int, port);
    QTEST(::tcpPortServiceName(port), "name");
}

void TestNetAddress::socketAndTlsTexts()
{
    QCOMPARE(socketStateText(QAbstractSocket::ConnectedState), QStringLiteral("Socket connection is established"));
    QCOMPARE(socketStateText(QAbstractSocket::ClosingState),
             QStringLiteral("Socket is about to close (data may be pending)"));
    QCOMPARE(socketStateText(-1), QStringLiteral("Unknown Socket state"));
    QCOMPARE(socketStateText(7), QStringLiteral("Unknown Socket state"));

    const QList<QPair<int, QString>> protocols = {
        {QSsl::SslV3, QStringLiteral("SSLv3.")},          {QSsl::SslV2, QStringLiteral("SSLv2")},
        {QSsl::TlsV1_0, QStringLiteral("TLSv1.0")},       {QSsl::TlsV1_1, QStringLiteral("TLSv1.1.")},
        {QSsl::TlsV1_2, QStringLiteral("TLSv1.2")},       {QSsl::AnyProtocol, QStringLiteral("SSL-Any")},
        {QSsl::TlsV1SslV3, QString()},                    {QSsl::SecureProtocols, QString()},
        {QSsl::TlsV1_0OrLater, QStringLiteral("TLSv1.0+")}, {QSsl::TlsV1_2OrLater, QStringLiteral("TLSv1.2+")},
        {QSsl::DtlsV1_0OrLater, QStringLiteral("DTLSv1.0+")}, {QSsl::DtlsV1_2, QStringLiteral("DTLSv1.2")},
        {QSsl::TlsV1_3, QStringLiteral("TLSv1.3")},       {QSsl::TlsV1_3OrLater, QStringLiteral("TLSv1.3+")},
        {QSsl::UnknownProtocol, QStringLiteral("SSL-Unkwn")},
    };
    for (const auto &p : protocols)
        QCOMPARE(sslProtocolText(p.first), p.second);

    QCOMPARE(keyAlgorithmText(QSsl::Opaque), QStringLiteral("Opaque"));
    QCOMPARE(keyAlgorithmText(QSsl::Rsa), QStringLiteral("RSA"));
    QCOMPARE(keyAlgorithmText(QSsl::Ec), QStringLiteral("EC"));
    QCOMPARE(keyAlgorithmText(QSsl::Dh), QStringLiteral("unknown"));
    QCOMPARE(keyTypeText(QSsl::PrivateKey), QStringLiteral("Private-Key"));
    QCOMPARE(keyTypeText(QSsl::PublicKey), QStringLiteral("Public-Key"));
    QCOMPARE(keyTypeText(5), QStringLiteral("unknown"));
}

void TestNetAddress::pemPrivateKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("flagBefore");
    QTest::addColumn<bool>("key");
    QTest::addColumn<bool>("flagAfter");
    QTest::newRow("pkcs8") << "-----BEGIN PRIVATE KEY-----\nMIIE" << false << true << false;
    QTest::newRow("rsa") << "-----BEGIN RSA PRIVATE KEY-----\nMIIE" << false << true << false;
    QTest::newRow("rsa flag untouched") << "-----BEGIN RSA PRIVATE KEY-----\n" << true << true << true;
    QTest::newRow("encrypted") << "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIF" << false << true << true;
    QTest::newRow("leading blank") << " -----BEGIN PRIVATE KEY-----" << false << false << false;
    QTest::newRow("certificate") << "-----BEGIN CERTIFICATE-----\n" << false << false << false;
    QTest::newRow("lower case") << "-----begin private key-----\n" << false << false << false;
}

void TestNetAddress::pemPrivateKey()
{
    QFETCH(QString, text);
    QFETCH(bool, flagBefore);
    bool encrypted = flagBefore;
    QTEST(isPemPrivateKey(text, &encrypted), "key");
    QTEST(encrypted, "flagAfter");
    isPemPrivateKey(text, nullptr); // no flag to set: must not crash
}

void TestNetAddress::fileSha256()
{
    const QString path = m_tmp.filePath(QStringLiteral("abc.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    QCOMPARE(::fileSha256(path).toHex(),
             QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QCOMPARE(::fileSha256(m_tmp.filePath(QStringLiteral("missing"))), QByteArray("Unable to open file"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestNetAddress)
#include "tst_netaddress.moc"
