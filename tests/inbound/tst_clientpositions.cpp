// Positions reported by rovers: the GGA sentence sent with the request, the
// history and its bounds, heights in feet, the rebuilt list, and the geo
// fence of the account.
#include "support/inboundrig.h"

using namespace inbound;

class TestClientPositions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }

    void ggaHeaderCountsAtAcceptance();
    void ggaAfterTheStreamStartedIsRead_data();
    void ggaAfterTheStreamStartedIsRead();
    void historyIsBounded();
    void fieldsAndUnits_data();
    void fieldsAndUnits();
    void rebuiltListIsNewestFirst();
    void outsideGeoFenceIsRefused_data();
    void outsideGeoFenceIsRefused();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

static const QString kGga = QStringLiteral("$GPGGA,120000.00,4807.038,N,01131.000,E,4,10,0.9,545.4,M,46.9,M,1.0,0000*47");

static QString gga(const QString &lat, const QString &ns, const QString &lon, const QString &ew, const QString &alt,
                   const QString &unit)
{
    return QStringLiteral("$GPGGA,120000.00,%1,%2,%3,%4,4,10,0.9,%5,%6,0.0,M,1.0,0000*00").arg(lat, ns, lon, ew, alt, unit);
}

void TestClientPositions::ggaHeaderCountsAtAcceptance()
{
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray request = "GET /MNT HTTP/1.1\r\nUser-Agent: NTRIP test\r\nNtrip-Version: Ntrip/2.0\r\nNtrip-GGA: "
        + kGga.toLatin1() + "\r\nAuthorization: Basic " + Rig::basic("user", "pw") + "\r\n\r\n";
    QVERIFY(Rig::exchange(s, request, 15).startsWith("HTTP/1.1 200 OK"));
    aClient *c = rig.lastClient();
    QCOMPARE(c->nmeaCount(), Q_INT64_C(1));
    QCOMPARE(c->tracking().getLastGGA(), kGga);
    QCOMPARE(rig.avl.sentences, QStringList{kGga});
    QVERIFY(qAbs(c->tracking().getLatitude() - 48.1173) < 1e-4);
    QCOMPARE(c->tracking().getGgaSatCount(), QStringLiteral("10"));
}

// Once the stream flows a writer thread may hold the rover's writes, and the
// connection then reads the descriptor itself: positions sent later are
// still taken, and the rover's end is still seen and logged as Qt gives it.
void TestClientPositions::ggaAfterTheStreamStartedIsRead_data()
{
    QTest::addColumn<int>("writers");
    QTest::newRow("event loop") << 1;
    QTest::newRow("writer threads") << 2;
}

void TestClientPositions::ggaAfterTheStreamStartedIsRead()
{
    QFETCH(int, writers);
    AppSettings::instance()->setMisc(QStringLiteral("fanOutWriters"), writers);
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray request =
        "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic " + Rig::basic("user", "pw") + "\r\n\r\n";
    QCOMPARE(Rig::exchange(s, request, 12), QByteArray("ICY 200 OK\r\n"));
    QPointer<aClient> c = rig.lastClient();
    const QByteArray chunk("\xD3\x00\x01\xAA\x00\x00\x00", 7);
    QCOMPARE(rig.server->clients().fanOutData(chunk, &rig.stream), 1);
    QCOMPARE(Rig::exchange(s, QByteArray(), chunk.size()), chunk);
    QCOMPARE(bool(c->writerRover()), writers > 1);

    s->write(kGga.toLatin1() + "\r\n");
    QVERIFY(QTest::qWaitFor([&]() { return c->nmeaCount() == 1; }, 3000));
    QCOMPARE(c->tracking().getLastGGA(), kGga);
    QCOMPARE(rig.server->clients().fanOutData(chunk, &rig.stream), 1);
    QCOMPARE(Rig::exchange(s, QByteArray(), chunk.size()), chunk);

    s->disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&]() { return !c || c->peerState() == QAbstractSocket::UnconnectedState; }, 3000));
    QVERIFY2(rig.transcript().contains(QStringLiteral("The remote host closed the connection")), qPrintable(rig.transcript()));
    AppSettings::instance()->setMisc(QStringLiteral("fanOutWriters"), 0);
}

void TestClientPositions::historyIsBounded()
{
    Rig rig;
    aClient c(rig.server.data());
    for (int i = 0; i < aClient::kMaxPositions + 1; ++i)
        c.tracking().handleGga(gga(QStringLiteral("48%1.000").arg(i % 60, 2, 10, QLatin1Char('0')), "N", "01131.000", "E", "1", "M"));
    QCOMPARE(c.tracking().ggaHistory().size(), aClient::kMaxPositions);
    QVERIFY(c.tracking().positions().size() <= aClient::kMaxPositions);
}

void TestClientPositions::fieldsAndUnits_data()
{
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("height");
    QTest::newRow("feet") << gga("4800.000", "N", "01100.000", "E", "100.0", "F") << 48.0 << 30.48;
    QTest::newRow("metres") << gga("4800.000", "N", "01100.000", "E", "100.0", "M") << 48.0 << 100.0;
    QTest::newRow("south") << gga("4800.000", "S", "01100.000", "E", "1", "M") << -48.0 << 1.0;
    QTest::newRow("lower-case north") << gga("4800.000", "n", "01100.000", "E", "1", "M") << 48.0 << 1.0;
}

void TestClientPositions::fieldsAndUnits()
{
    QFETCH(QString, sentence);
    QFETCH(double, latitude);
    QFETCH(double, height);
    Rig rig;
    aClient c(rig.server.data());
    c.tracking().handleGga(sentence);
    QVERIFY(qAbs(c.tracking().getLatitude() - latitude) < 1e-9);
    QVERIFY(qAbs(c.tracking().getHeight() - height) < 1e-6);
}

void TestClientPositions::rebuiltListIsNewestFirst()
{
    Rig rig;
    aClient c(rig.server.data());
    c.tracking().handleGga(gga("4800.000", "N", "01100.000", "E", "100.0", "F"));
    c.tracking().handleGga(gga("4900.000", "N", "01100.000", "E", "10.0", "M"));
    QCOMPARE(c.tracking().rebuildPositions(), 2);
    QCOMPARE(c.tracking().positions().size(), 2);
    QCOMPARE(c.tracking().positions().at(0).latitude, 49.0);
    QCOMPARE(c.tracking().positions().at(1).latitude, 48.0);
    // The same height rule as the sentences had when they came.
    QVERIFY(qAbs(c.tracking().positions().at(1).height - 30.48) < 1e-6);
    QVERIFY(c.tracking().positions().at(0).distance > 100000.0);
}

void TestClientPositions::outsideGeoFenceIsRefused_data()
{
    QTest::addColumn<bool>("ntrip2");
    QTest::addColumn<QByteArray>("refusal");
    QTest::newRow("NTRIP 1") << false << QByteArray("ICY 401 Unauthorized, Outside allowed area\r\n\r\n");
    QTest::newRow("NTRIP 2") << true << QByteArray("HTTP/1.1 401 Unauthorized\r\nDate: ");
}

void TestClientPositions::outsideGeoFenceIsRefused()
{
    QFETCH(bool, ntrip2);
    QFETCH(QByteArray, refusal);
    Rig rig;
    UserAccount *fenced = rig.addAccount(QStringLiteral("fenced"), QStringLiteral("pw"), 3);
    fenced->byGeo.mode = 1;
    fenced->geoActive = true;
    fenced->geoIsRect = true;
    fenced->geoNorthWest.latitude = 10.0;
    fenced->geoNorthWest.longitude = 10.0;
    fenced->geoSouthEast.latitude = 9.0;
    fenced->geoSouthEast.longitude = 11.0;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray ok = ntrip2 ? QByteArray("HTTP/1.1 200 OK") : QByteArray("ICY 200 OK\r\n");
    const QByteArray request = "GET /MNT HTTP/1.1\r\nUser-Agent: NTRIP test\r\n"
        + (ntrip2 ? QByteArray("Ntrip-Version: Ntrip/2.0\r\nNtrip-GGA: ") + kGga.toLatin1() + "\r\n" : QByteArray())
        + "Authorization: Basic " + Rig::basic("fenced", "pw") + "\r\n\r\n" + (ntrip2 ? QByteArray() : kGga.toLatin1() + "\r\n");
    const QByteArray got = Rig::exchange(s, request, -1, 3000);
    QVERIFY2(got.startsWith(ok), got.constData());
    QVERIFY2(got.contains(refusal), got.constData());
    QVERIFY2(got.endsWith(ntrip2 ? QByteArray("GMT\r\n\r\nOutside allowed area\r\n") : refusal), got.constData());
    aClient *c = rig.lastClient();
    QCOMPARE(c->disconnectReason(), QStringLiteral("outside Geo bounds"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestClientPositions)
#include "tst_clientpositions.moc"
