// GGA sentences read against RTKLIB's real geoid model, GGA sentences
// written at a manual clock, and the date texts of HTTP replies whatever the
// machine's locale.
#include "foundation/clock.h"
#include "foundation/nmeatime.h"
#include "foundation/positions.h"
#include "foundation/rtklibapi.h"

#include <QtTest>

#include <cmath>

namespace {

double geoidAt(double lat, double lon)
{
    const double pos[3] = {lat * D2R, lon * D2R, 0};
    return geoidh(pos);
}

QString padFields(QString sentence, int fields)
{
    while (sentence.count(QLatin1Char(',')) + 1 < fields)
        sentence += QLatin1Char(',');
    return sentence;
}

} // namespace

class TestNmeaTime : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void geoidModelIsReal();
    void ggaPosition_data();
    void ggaPosition();
    void parseGgaGivesAllSixOrNothing();
    void missingOutputWritesNothing();
    void hasPosition_data();
    void hasPosition();
    void ggaSentenceAtTheClock();
    void ggaSentenceReadsBack();
    void ggaWithCurrentTime_data();
    void ggaWithCurrentTime();
    void httpDates_data();
    void httpDates();
    void serverLine();
    void localTexts();
    void hoursSpan_data();
    void hoursSpan();

private:
    ManualClock m_clock{QDateTime(QDate(2024, 3, 5), QTime(8, 30, 15), Qt::UTC)};
};

void TestNmeaTime::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(opengeoid(0, ""));
    Clock::setInstance(&m_clock);
}

void TestNmeaTime::cleanup()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    m_clock.setWallClock(QDateTime(QDate(2024, 3, 5), QTime(8, 30, 15), Qt::UTC));
}

void TestNmeaTime::geoidModelIsReal()
{
    QVERIFY2(std::fabs(geoidAt(47, 8) - 48.39) < 0.05, qPrintable(QString::number(geoidAt(47, 8))));
}

void TestNmeaTime::ggaPosition_data()
{
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("height"); // before any geoid separation
    QTest::addColumn<bool>("plusGeoid");

    const QString base = QStringLiteral("$GPGGA,123519,4700.000,N,00800.000,E,4,10,1.0,500.0,M,");
    QTest::newRow("separation given") << "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47" << true
                                      << 48.1173 << 11 + 31.0 / 60 << 592.3 << false;
    QTest::newRow("empty separation uses the geoid") << base + ",M,,*5D" << true << 47.0 << 8.0 << 500.0 << true;
    QTest::newRow("zero separation") << base + "0.0,M,," << true << 47.0 << 8.0 << 500.0 << false;
    QTest::newRow("south and west") << "$GNGGA,123519,3330.000,S,07030.000,w,4,10,1.0,100.0,M,20.0,M,," << true
                                    << -33.5 << -70.5 << 120.0 << false;
    QTest::newRow("blanks and line end around") << "  " + base + "1.5,M,,*7A\r\n" << true << 47.0 << 8.0 << 501.5
                                                << false;
    QTest::newRow("exactly 6 fields: geoid only") << "$GPGGA,123519,4700.000,N,00800.000,E" << true << 47.0 << 8.0
                                                  << 0.0 << true;
    QTest::newRow("30 fields") << padFields(base + "1.5,M", 30) << true << 47.0 << 8.0 << 501.5 << false;
    QTest::newRow("31 fields") << padFields(base + "1.5,M", 31) << false << 0.0 << 0.0 << 0.0 << false;
    QTest::newRow("5 fields") << "$GPGGA,123519,4700.000,N,00800.000" << false << 0.0 << 0.0 << 0.0 << false;
    QTest::newRow("lower-case identifier") << "$gpgga,123519,4700.000,N,00800.000,E,4,10,1.0,500.0,M,0.0,M,,"
                                           << false << 0.0 << 0.0 << 0.0 << false;
    QTest::newRow("not a GGA") << "$GPRMC,123519,A,4700.000,N,00800.000,E,022.4,084.4,230394,003.1,W" << false
                               << 0.0 << 0.0 << 0.0 << false;
    QTest::newRow("empty") << "" << false << 0.0 << 0.0 << 0.0 << false;
    // Number fields that read as not-a-number or infinite hold no position;
    // the first once crashed the geoid look-up.
    QTest::newRow("latitude nan, geoid") << "$GPGGA,120000,nan07.038,N,011.31~0000,E,2,5,,,,,,,,E,2,5,,,,,,N,,,*00\r\n"
                                         << false << 0.0 << 0.0 << 0.0 << false;
    QTest::newRow("altitude inf") << "$GPGGA,123519,4700.000,N,00800.000,E,4,10,1.0,inf,M,0.0,M,," << false << 0.0 << 0.0 << 0.0 << false;
    QTest::newRow("separation nan") << base + "nan,M,," << false << 0.0 << 0.0 << 0.0 << false;
}

void TestNmeaTime::ggaPosition()
{
    QFETCH(QString, sentence);
    QFETCH(bool, parsed);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, height);
    QFETCH(bool, plusGeoid);

    const double untouched = -999;
    double gotLat = untouched, gotLon = untouched, gotHeight = untouched;
    parseGgaLLH(sentence, &gotLat, &gotLon, &gotHeight);
    if (!parsed) {
        QCOMPARE(gotLat, untouched);
        QCOMPARE(gotLon, untouched);
        QCOMPARE(gotHeight, untouched);
        return;
    }
    const double expectedHeight = height + (plusGeoid ? geoidAt(lat, lon) : 0.0);
    QVERIFY(std::fabs(gotLat - lat) < 1e-9);
    QVERIFY(std::fabs(gotLon - lon) < 1e-9);
    QVERIFY2(std::fabs(gotHeight - expectedHeight) < 1e-9, qPrintable(QString::number(gotHeight, 'f', 4)));
}

void TestNmeaTime::parseGgaGivesAllSixOrNothing()
{
    double lat = 0, lon = 0, height = 0;
    QString time;
    int satellites = -1, quality = -1;
    parseGga(QStringLiteral(" $GPGGA,123519.50,4807.038,N,01131.000,E,4,08,0.9,545.4,M,46.9,M,,*47\n"), &lat, &lon,
             &height, &time, &satellites, &quality);
    QCOMPARE(time, QStringLiteral("12:35:19.50"));
    QCOMPARE(satellites, 8);
    QCOMPARE(quality, 4);
    QVERIFY(std::fabs(height - 592.3) < 1e-9);

    parseGga(QStringLiteral("$GPGGA,,4700.000,N,00800.000,E,x,,1.0,500.0,M,0.0,M,,"), &lat, &lon, &height, &time,
             &satellites, &quality);
    QCOMPARE(time, QStringLiteral("00:00:00.00"));
    QCOMPARE(satellites, 0);
    QCOMPARE(quality, 0);
    QCOMPARE(lat, 47.0);

    time = QStringLiteral("kept");
    satellites = quality = 7;
    parseGga(QStringLiteral("$GPGGA,123519,4807.038,N"), &lat, &lon, &height, &time, &satellites, &quality);
    QCOMPARE(time, QStringLiteral("kept"));
    QCOMPARE(satellites, 7);
    QCOMPARE(quality, 7);
    QCOMPARE(lat, 47.0);
}

void TestNmeaTime::missingOutputWritesNothing()
{
    double lat = -1, lon = -1;
    parseGgaLLH(QStringLiteral("$GPGGA,123519,4700.000,N,00800.000,E"), &lat, &lon, nullptr);
    QCOMPARE(lat, -1.0);
    QString time;
    int satellites = -1;
    parseGga(QStringLiteral("$GPGGA,123519,4700.000,N,00800.000,E,4,10"), &lat, &lon, &lat, &time, &satellites,
             nullptr);
    QCOMPARE(lat, -1.0);
    QCOMPARE(satellites, -1);
}

void TestNmeaTime::hasPosition_data()
{
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("expected");
    QTest::newRow("zero position") << "$GPGGA,1,0000.000,N,00000.000,E" << false;
    QTest::newRow("latitude") << "$GPGGA,1,4700.000,N,,E" << true;
    QTest::newRow("longitude") << "$GPGGA,1,,N,00800.000,E" << true;
    QTest::newRow("identifier not examined") << "$GPRMC,1,4700.000,N,00800.000,E" << true;
    QTest::newRow("5 fields") << "$GPGGA,1,4700.000,N,00800.000" << false;
    QTest::newRow("31 fields") << padFields(QStringLiteral("$GPGGA,1,4700.000,N,00800.000,E"), 31) << false;
    QTest::newRow("empty") << "" << false;
}

void TestNmeaTime::hasPosition()
{
    QFETCH(QString, sentence);
    QFETCH(bool, expected);
    QCOMPARE(hasGgaPosition(sentence), expected);
}

void TestNmeaTime::ggaSentenceAtTheClock()
{
    QCOMPARE(ggaSentence(-33.5, 190, 12.3456),
             QStringLiteral("$GPGGA,083015.0,3330.00000000,S,17000.00000000,W,4,10,1.0,12.346,M,0.0,M,,*5E\r\n"));
    QVERIFY(ggaSentence(10, 180, 0).contains(QLatin1String(",18000.00000000,W,")));
    // Wrapped to 170 east, the hemisphere must follow.
    QVERIFY(ggaSentence(10, -190, 0).contains(QLatin1String(",17000.00000000,E,")));
    // Past a pole the latitude reflects and keeps its hemisphere.
    QVERIFY(ggaSentence(100, 0, 0).contains(QLatin1String(",8000.00000000,N,")));
    QVERIFY(ggaSentence(-100, 0, 0).contains(QLatin1String(",8000.00000000,S,")));
}

void TestNmeaTime::ggaSentenceReadsBack()
{
    const QString sentence = ggaSentence(47.123456, 8.654321, 500);
    QVERIFY2(sentence.startsWith(QLatin1String("$GPGGA,083015.0,4707.4073")), qPrintable(sentence));
    double lat = 0, lon = 0, height = 0;
    QString time;
    int satellites = 0, quality = 0;
    parseGga(sentence, &lat, &lon, &height, &time, &satellites, &quality);
    QVERIFY(std::fabs(lat - 47.123456) < 1e-9);
    QVERIFY(std::fabs(lon - 8.654321) < 1e-9);
    QCOMPARE(height, 500.0);
    QCOMPARE(time, QStringLiteral("08:30:15.0"));
    QCOMPARE(satellites, 10);
    QCOMPARE(quality, 4);
    // The checksum is the one nmeaSentence gives its body.
    QCOMPARE(nmeaSentence(sentence), sentence);
}

void TestNmeaTime::ggaWithCurrentTime_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("keeps GNGGA") << "$GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
                                 << "$GNGGA,083015.0,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*45\r\n";
    QTest::newRow("no checksum but a line end") << "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\r\n"
                                                << "$GPGGA,083015.0,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*5B\r\n";
    QTest::newRow("text before the identifier dropped") << "xx$GPGGA,1,2" << "$GPGGA,083015.0,2*75\r\n";
    QTest::newRow("no identifier") << "$GPRMC,123519,A" << "$GPRMC,123519,A";
    QTest::newRow("lower case is no identifier") << "$gpgga,123519,x" << "$gpgga,123519,x";
}

void TestNmeaTime::ggaWithCurrentTime()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QCOMPARE(::ggaWithCurrentTime(stored), expected);
}

void TestNmeaTime::httpDates_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");
    QTest::newRow("clock in another zone") << QDateTime(QDate(2024, 3, 5), QTime(10, 30, 15), Qt::OffsetFromUTC, 7200)
                                           << "Tue, 05 Mar 2024 08:30:15 GMT";
    QTest::newRow("december sunday") << QDateTime(QDate(2024, 12, 1), QTime(0, 0, 9), Qt::UTC)
                                     << "Sun, 01 Dec 2024 00:00:09 GMT";
    QTest::newRow("may, midnight crossing") << QDateTime(QDate(2025, 5, 1), QTime(1, 0, 0), Qt::OffsetFromUTC, 3 * 3600)
                                            << "Wed, 30 Apr 2025 22:00:00 GMT";
}

void TestNmeaTime::httpDates()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    m_clock.setWallClock(now);
    QCOMPARE(httpDateText(), expected);
    QCOMPARE(dateHeaderLine(), QByteArray("Date: " + expected.toLatin1() + "\r\n"));
    QCOMPARE(QDateTime::fromString(httpDateText(), Qt::RFC2822Date), now.toUTC());
}

void TestNmeaTime::serverLine()
{
    QCOMPARE(serverHeaderLine(), QByteArray("Server: VESK veskNTRIP_Caster_[3.19.00]\r\n"));
}

void TestNmeaTime::localTexts()
{
    // The tests run with TZ=UTC.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(localDateTimeText(), QStringLiteral("Tue, 05 March 2024 08:30:15 (UTC)"));
    QCOMPARE(localTimeText(), QStringLiteral("08:30:15 (UTC)"));
}

void TestNmeaTime::hoursSpan_data()
{
    QTest::addColumn<int>("hours");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0 << "<b>0</b> hours";
    QTest::newRow("30") << 30 << "<b>30</b> hours";
    QTest::newRow("31") << 31 << "<b>1</b> day, <b>7</b> hours";
    QTest::newRow("-31") << -31 << "<b>1</b> day, <b>7</b> hours";
    QTest::newRow("48") << 48 << "<b>2</b> days, <b>0</b> hours";
    QTest::newRow("49") << 49 << "<b>2</b> days, <b>1</b> hour";
    QTest::newRow("336") << 336 << "<b>14</b> days, <b>0</b> hours";
    QTest::newRow("337") << 337 << "<b>14</b> days";
    QTest::newRow("720") << 720 << "<b>1</b> month, <b>0</b> days";
    QTest::newRow("1500") << 1500 << "<b>2</b> months <b>2</b> days";
    QTest::newRow("grouped") << 720 * 1500 << "<b>1,500</b> months <b>0</b> days";
    QTest::newRow("int minimum") << std::numeric_limits<int>::min() << "<b>2,982,616</b> months <b>5</b> days";
}

void TestNmeaTime::hoursSpan()
{
    QFETCH(int, hours);
    QFETCH(QString, expected);
    QCOMPARE(hoursSpanText(hours), expected);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestNmeaTime)
#include "tst_nmeatime.moc"
