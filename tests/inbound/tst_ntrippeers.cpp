// Real NTRIP clients against a listener on 127.0.0.1: Debian's str2str as an
// NTRIP 1 rover and curl as an NTRIP 2 rover, over TCP and TLS, each fed
// RTCM 3 frames through the stream of MNT once its connection is accepted.
#include "support/inboundrig.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>

using namespace inbound;

class TestNtripPeers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void str2strRoverGetsTheStream();
    void str2strWrongPasswordGetsNoData();
    void curlNtrip2Rover_data();
    void curlNtrip2Rover();
    void inboundSslErrorsAskNothing();

private:
    // Feeds the data to the stream once a client is accepted, in chunks.
    bool feedWhenAccepted(Rig &rig, QProcess &peer, const QByteArray &data);
    QByteArray rtcmData() const;

    QTemporaryDir m_home;
    QTemporaryDir m_data;
    QTemporaryDir m_certs;
};

void TestNtripPeers::initTestCase()
{
    setUpProgram(m_home, m_data);
    // A missing peer program fails the tests; it is part of the set-up.
    for (const char *program : {"str2str", "curl", "openssl"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
    QProcess openssl;
    openssl.setWorkingDirectory(m_certs.path());
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days",
                   "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
}

QByteArray TestNtripPeers::rtcmData() const
{
    // RTCM 3 frames with valid CRC-24Q: a 1005 station record repeated
    // with a changing station id, as a base sends.
    auto crc24 = [](const QByteArray &b) {
        quint32 crc = 0;
        for (const char ch : b) {
            crc ^= quint32(quint8(ch)) << 16;
            for (int i = 0; i < 8; ++i) {
                crc <<= 1;
                if (crc & 0x1000000)
                    crc ^= 0x1864CFB;
            }
        }
        return crc & 0xFFFFFF;
    };
    QByteArray out;
    for (int n = 0; n < 200; ++n) {
        QByteArray payload(19, '\0');
        payload[0] = char(1005 >> 4);
        payload[1] = char(((1005 & 0xF) << 4) | ((n >> 8) & 0x0F));
        payload[2] = char(n & 0xFF);
        for (int i = 3; i < payload.size(); ++i)
            payload[i] = char((n * 7 + i) & 0xFF);
        QByteArray frame;
        frame.append(char(0xD3));
        frame.append(char(0x00));
        frame.append(char(payload.size()));
        frame += payload;
        const quint32 crc = crc24(frame);
        frame.append(char((crc >> 16) & 0xFF));
        frame.append(char((crc >> 8) & 0xFF));
        frame.append(char(crc & 0xFF));
        out += frame;
    }
    return out;
}

bool TestNtripPeers::feedWhenAccepted(Rig &rig, QProcess &peer, const QByteArray &data)
{
    const bool accepted = QTest::qWaitFor(
        [&]() {
            aClient *c = rig.lastClient();
            return (c && c->role() == aClient::Role::Rover) || peer.state() == QProcess::NotRunning;
        },
        15000);
    aClient *c = rig.lastClient();
    if (!accepted || !c || c->role() != aClient::Role::Rover)
        return false;
    for (int at = 0; at < data.size(); at += 500) {
        rig.server->clients().fanOutData(data.mid(at, 500), &rig.stream);
        QTest::qWait(20);
    }
    // Everything written has left the caster.
    return QTest::qWaitFor([&]() { return !c || !c->socket() || c->socket()->bytesToWrite() == 0; }, 5000);
}

void TestNtripPeers::str2strRoverGetsTheStream()
{
    Rig rig;
    QVERIFY(rig.start());
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("out.bin"));
    QProcess peer;
    peer.start(QStringLiteral("str2str"),
               {QStringLiteral("-in"), QStringLiteral("ntrip://user:pw@127.0.0.1:%1/MNT").arg(rig.port()),
                QStringLiteral("-out"), QStringLiteral("file://") + file});
    QVERIFY(peer.waitForStarted());
    const QByteArray data = rtcmData();
    QVERIFY(feedWhenAccepted(rig, peer, data));
    QVERIFY(QTest::qWaitFor([&]() { return QFileInfo(file).size() >= data.size(); }, 10000));
    peer.terminate();
    peer.waitForFinished(5000);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), data);
}

void TestNtripPeers::str2strWrongPasswordGetsNoData()
{
    Rig rig;
    QVERIFY(rig.start());
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("out.bin"));
    QProcess peer;
    peer.start(QStringLiteral("str2str"),
               {QStringLiteral("-in"), QStringLiteral("ntrip://user:bad@127.0.0.1:%1/MNT").arg(rig.port()),
                QStringLiteral("-out"), QStringLiteral("file://") + file});
    QVERIFY(peer.waitForStarted());
    QVERIFY(QTest::qWaitFor([&]() { aClient *c = rig.lastClient(); return c && c->bytesOut() > 0 && c->isDisconnectRequested(); },
                            15000));
    aClient *c = rig.lastClient();
    QVERIFY(!c->hadRole(aClient::Role::Rover)); // the table, not the stream
    rig.server->clients().fanOutData(rtcmData(), &rig.stream);
    QTest::qWait(300);
    peer.terminate();
    peer.waitForFinished(5000);
    QCOMPARE(QFileInfo(file).size(), qint64(0));
}

void TestNtripPeers::curlNtrip2Rover_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void TestNtripPeers::curlNtrip2Rover()
{
    QFETCH(bool, tls);
    Rig rig;
    if (tls)
        QVERIFY(rig.useTls(m_certs.path()));
    QVERIFY(rig.start());
    QTemporaryDir out;
    const QString body = out.filePath(QStringLiteral("out.bin"));
    const QString headers = out.filePath(QStringLiteral("hdr.txt"));
    QStringList args = {"-sN", "-A", "NTRIP test", "-H", "Ntrip-Version: Ntrip/2.0", "-u", "user:pw", "-D", headers,
                        "--max-time", "5", QStringLiteral("%1://127.0.0.1:%2/MNT").arg(tls ? "https" : "http").arg(rig.port()),
                        "-o", body};
    if (tls)
        args << "--cacert" << m_certs.filePath("cert.pem");
    QProcess peer;
    peer.start(QStringLiteral("curl"), args);
    QVERIFY(peer.waitForStarted());
    const QByteArray data = rtcmData();
    QVERIFY2(feedWhenAccepted(rig, peer, data), peer.readAllStandardError().constData());
    // The caster closes the stream; curl ends at its time limit at the latest.
    QTest::qWait(200);
    rig.lastClient()->closeSocket();
    QVERIFY(peer.waitForFinished(10000));
    QFile h(headers);
    QVERIFY(h.open(QIODevice::ReadOnly));
    QCOMPARE(h.readAll(), QByteArray("HTTP/1.1 200 OK\r\nDate: Tue, 05 Mar 2024 14:04:10 GMT\r\nServer: Tarvane Systems "
                                     "Corp VESK veskNTRIP_Caster_R3.19.00\r\nNtrip-Version: Ntrip/2.0\r\nCache-Control: "
                                     "no-store, no-cache, max-age=0\r\nPragma: no-cache\r\nConnection: close\r\n"
                                     "Content-Type: gnss/data\r\n\r\n"));
    QFile b(body);
    QVERIFY(b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), data);
}

void TestNtripPeers::inboundSslErrorsAskNothing()
{
    Rig rig;
    aClient c(rig.server.data());
    c.setVerbose(true);
    QElapsedTimer t;
    t.start();
    c.onSslErrors({QSslError(QSslError::SelfSignedCertificate)});
    QVERIFY(t.elapsed() < 1000);
    QVERIFY(rig.transcript().contains(QStringLiteral("onSslErrors")));
    // No exception is stored anywhere: nothing was written to the data folder.
    QVERIFY(QDir(m_data.path()).entryList({"*cert*", "*exception*"}, QDir::Files).isEmpty());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestNtripPeers)
#include "tst_ntrippeers.moc"
