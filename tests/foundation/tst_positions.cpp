// Distances, areas and the texts of positions and NMEA fields, checked
// against published geodesic values and hand-built sentences.
#include "foundation/clock.h"
#include "foundation/positions.h"

#include <QtTest>

#include <cmath>

namespace {
// Feeds fixed inputs to the geodesy, angle-text, distance-text and NMEA functions and compares
// each result with a known number or an exact string. Where a test has a partner slot ending in
// _data, that slot fills a table, Qt Test calls the test once per row, and QFETCH reads the row's
// columns by name. The number tests allow a small tolerance, while the text tests need every
// character to match, including HTML entities and padding. Two things reach beyond a single test:
// the default locale, set before the first one, and the clock instance, which the UTC time test
// replaces and then clears.
const QString deg = QString(QChar(0x00B0));
}

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// table slot is tied to its test only by the name plus _data, so the two must be renamed together.
class TestPositions : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test reserves this name and calls the slot once before the others.
    void initTestCase();
    void vincenty_data();
    void vincenty();
    void haversine();
    void metresPerDegreeNeedsBothOutputs();
    void areas();
    void foldAndWrap_data();
    void foldAndWrap();
    void degreeTexts_data();
    void degreeTexts();
    void positionTexts();
    void distance_data();
    void distance();
    void degMinField_data();
    void degMinField();
    void latLonFields_data();
    void latLonFields();
    void utcTimeFieldFollowsTheClock();
    void sentence_data();
    void sentence();
    void timeText_data();
    void timeText();
};

void TestPositions::initTestCase()
{
    // Rows such as "1,234.6Km" expect a comma between thousands and a dot for decimals. Fixing the
    // default locale keeps those texts from depending on the machine's language settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestPositions::vincenty_data()
{
    QTest::addColumn<double>("lat1");
    QTest::addColumn<double>("lon1");
    QTest::addColumn<double>("lat2");
    QTest::addColumn<double>("lon2");
    // The type given here must be the one QFETCH asks for, and each row must stream its values in
    // the column order.
    QTest::addColumn<double>("metres"); // NaN: no convergence
    QTest::newRow("same point") << 47.3 << 8.5 << 47.3 << 8.5 << 0.0;
    // One degree along the WGS84 equator is 6378137 m × π / 180 = 111319.49 m. The meridian degree
    // in the next row is shorter because the ellipsoid is flattened.
    QTest::newRow("equator, one degree of longitude") << 0.0 << 0.0 << 0.0 << 1.0 << 111319.49;
    QTest::newRow("meridian, one degree of latitude") << 0.0 << 0.0 << 1.0 << 0.0 << 110574.39;
    // Vincenty's own test line, Flinders Peak to Buninyong.
    QTest::newRow("Flinders Peak to Buninyong") << -37.95103342 << 144.42486789 << -37.65282114 << 143.92649554
                                                << 54972.27;
    // Vincenty's inverse iteration can fail to settle for points almost opposite each other. The
    // function must report that as NaN, not as a plausible distance.
    QTest::newRow("nearly antipodal") << 0.0 << 0.0 << 0.5 << 179.7 << qQNaN();
}

void TestPositions::vincenty()
{
    QFETCH(double, lat1);
    QFETCH(double, lon1);
    QFETCH(double, lat2);
    QFETCH(double, lon2);
    QFETCH(double, metres);
    const double d = vincentyDistance(lat1, lon1, lat2, lon2);
    // NaN fails every comparison, so the tolerance check below could not pass for this row. It
    // needs its own test, and the return skips the reverse check as well.
    if (std::isnan(metres)) {
        QVERIFY2(std::isnan(d), qPrintable(QString::number(d, 'f', 3)));
        return;
    }
    // The expected values are rounded to two decimals, so they can themselves be off by up to
    // 0.005 m.
    QVERIFY2(std::fabs(d - metres) < 0.005, qPrintable(QString::number(d, 'f', 4)));
    // Swapping the two ends must give the same distance to within a millimetre.
    QVERIFY(std::fabs(vincentyDistance(lat2, lon2, lat1, lon1) - d) < 0.001);
}

void TestPositions::haversine()
{
    // This is a sphere of radius 6371000 m, not the ellipsoid: 6371000 × π / 180 = 111194.93 m,
    // about 125 m less than the Vincenty row for the same points.
    QVERIFY(std::fabs(haversineDistance(0, 0, 0, 1) - 111194.93) < 0.01);
    // QCOMPARE's fuzzy match of doubles is relative, so against 0.0 only an exact zero passes.
    QCOMPARE(haversineDistance(10, 20, 10, 20), 0.0);
    // Opposite points lie half a circumference apart. The spherical formula has an answer here,
    // where Vincenty's iteration may have none.
    QVERIFY(std::fabs(haversineDistance(0, 0, 0, 180) - 6371000.0 * M_PI) < 0.01);
}

void TestPositions::metresPerDegreeNeedsBothOutputs()
{
    // The start value -1 cannot be a real length, so it shows whether an output was written.
    double north = -1, east = -1;
    metresPerDegree(0, 0, 1, &north, &east);
    QVERIFY(std::fabs(north - 110574.39) < 0.005);
    QVERIFY(std::fabs(east - 111319.49) < 0.005);

    north = -1;
    // With one output pointer null the other must stay untouched too, hence the -1 expected below.
    metresPerDegree(0, 0, 1, &north, nullptr);
    QCOMPARE(north, -1.0);
}

void TestPositions::areas()
{
    double ha = 0, sqmi = 0, acres = 0;
    // The radius is in metres and the result in square kilometres: 1000 m gives π. The optional
    // outputs hold the same area in hectares (π × 100), square miles and acres.
    QVERIFY(std::fabs(circleArea(1000, &ha, &sqmi, &acres) - M_PI) < 1e-12);
    QVERIFY(std::fabs(ha - 314.159265) < 1e-5);
    QVERIFY(std::fabs(sqmi - 1.2129752) < 1e-6);
    QVERIFY(std::fabs(acres - 776.30445) < 1e-4);
    // Half the radius gives a quarter of the area, and the output pointers may be left out.
    QVERIFY(std::fabs(circleArea(500) - M_PI / 4) < 1e-12);

    // One degree square on the equator: the two published degree lengths.
    QVERIFY(std::fabs(boxArea(0.5, -0.5, -0.5, 0.5, &ha) - 12309.08) < 0.01);
    // 111.31949 km × 110.57439 km = 12309.08 km², and one km² is 100 ha.
    QVERIFY(std::fabs(ha - 1230908.46) < 1);

    // Reversed edges give 0 in the result and in every output.
    ha = sqmi = acres = 99;
    QCOMPARE(boxArea(1, 2, 0, 1, &ha, &sqmi, &acres), 0.0);
    // The outputs were preset to 99, so one left unwritten would show in the sum.
    QCOMPARE(ha + sqmi + acres, 0.0);
    ha = 99;
    // The valid box above falls from first to second argument and rises from third to fourth. The
    // call with 1, 2, 0, 1 breaks the first rule, this one the second.
    QCOMPARE(boxArea(2, 1, 1, 0, &ha), 0.0);
    QCOMPARE(ha, 0.0);
}

void TestPositions::foldAndWrap_data()
{
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("folded");
    QTest::addColumn<double>("wrapped");
    QTest::newRow("0") << 0.0 << 0.0 << 0.0;
    QTest::newRow("45") << 45.0 << 45.0 << 45.0;
    QTest::newRow("90") << 90.0 << 90.0 << 90.0;
    QTest::newRow("-90") << -90.0 << -90.0 << -90.0;
    QTest::newRow("100") << 100.0 << 80.0 << 100.0;
    QTest::newRow("-100") << -100.0 << -80.0 << -100.0;
    QTest::newRow("180") << 180.0 << 0.0 << 180.0;
    QTest::newRow("-180") << -180.0 << 0.0 << -180.0;
    // As a latitude, 190 runs over the pole and down the far side: 180 - 190 = -10. As a longitude
    // it loses a full turn: 190 - 360 = -170.
    QTest::newRow("190") << 190.0 << -10.0 << -170.0;
    QTest::newRow("-190") << -190.0 << 10.0 << 170.0;
    QTest::newRow("270") << 270.0 << -90.0 << -90.0;
    QTest::newRow("360") << 360.0 << 0.0 << 0.0;
    // 540 - 360 = 180, which as a longitude stays 180 and does not become -180. The -180 row
    // likewise keeps its sign.
    QTest::newRow("540") << 540.0 << 0.0 << 180.0;
    QTest::newRow("720.5") << 720.5 << 0.5 << 0.5;
}

void TestPositions::foldAndWrap()
{
    QFETCH(double, in);
    QFETCH(double, folded);
    QFETCH(double, wrapped);
    QVERIFY(std::fabs(foldLatitude(in) - folded) < 1e-9);
    QVERIFY(std::fabs(wrapLongitude(in) - wrapped) < 1e-9);
}

void TestPositions::degreeTexts_data()
{
    QTest::addColumn<bool>("dms");
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dm over 180") << false << 190.0 << 0 << "-170" + deg + "&nbsp;00&rsquo;";
    QTest::newRow("dm below -180") << false << -190.0 << 0 << "+170" + deg + "&nbsp;00&rsquo;";
    QTest::newRow("dm leading zeros") << false << 12.0008333 << 3 << "+12" + deg + "&nbsp;00.050&rsquo;";
    QTest::newRow("dm negative") << false << -33.5 << 1 << "-33" + deg + "&nbsp;30.0&rsquo;";
    // The double nearest 10.1 lies slightly below it, so the minutes come to just under 6.
    // Rounding gives 06.00, where cutting would give 05.99.
    QTest::newRow("dm carries into the minute") << false << 10.1 << 2 << "+10" + deg + "&nbsp;06.00&rsquo;";
    // The minutes are 59.999994, which round to 60.00. That must become 00.00 with one degree
    // more, never a printed 60.
    QTest::newRow("dm carries into the degree") << false << 10.9999999 << 2 << "+11" + deg + "&nbsp;00.00&rsquo;";
    QTest::newRow("dms") << true << 47.5 << 2 << "+47" + deg + "&nbsp;30&rsquo;&nbsp;00.00&quot;";
    // 0.515625 × 60 = 30.9375 minutes, and 0.9375 × 60 = 56.25 seconds, shown as 56.
    QTest::newRow("dms no decimals") << true << 8.515625 << 0 << "+8" + deg + "&nbsp;30&rsquo;&nbsp;56&quot;";
    QTest::newRow("dms carries into the degree") << true << 47.99999999 << 2
                                                 << "+48" + deg + "&nbsp;00&rsquo;&nbsp;00.00&quot;";
    // For a negative angle the carry must increase the size: 14 minutes 59.9999 seconds becomes 15
    // minutes, and the sign stays.
    QTest::newRow("dms carries into the minute") << true << -(8 + 14.0 / 60 + 59.9999 / 3600) << 2
                                                 << "-8" + deg + "&nbsp;15&rsquo;&nbsp;00.00&quot;";
}

void TestPositions::degreeTexts()
{
    QFETCH(bool, dms);
    QFETCH(double, angle);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(dms ? dmsText(angle, decimals) : degMinText(angle, decimals), expected);
}

// Chained QString::arg calls also replace markers inside text inserted earlier, so a prefix of "%2
// " would swallow a later value.
void TestPositions::positionTexts()
{
    // A prefix holding a placeholder must come through as it is.
    QCOMPARE(llhPositionHtml(47.5, -8.25, 5, QStringLiteral("%2 ")),
             "<nobr>%2 Pos&nbsp;in&nbsp;LLH:&nbsp;&nbsp;&nbsp;Lat:<b>+47.50000000" + deg
                 + "</b>,&nbsp;&nbsp;Long:<b>-8.25000000" + deg + "</b>,&nbsp;&nbsp;Ht:<b>+  5.000m</b></nobr>");
    // 8.2625 degrees is 15.75 minutes past 8, that is 15 minutes 45 seconds. The empty prefix adds
    // nothing before "Pos".
    QCOMPARE(dmsPositionHtml(47.5, 8.2625, -3, QString()),
             "<nobr>Pos&nbsp;in&nbsp;DMS:&nbsp;&nbsp;&nbsp;Lat:<b>+47" + deg
                 + "&nbsp;30&rsquo;&nbsp;00.000000&quot;</b>,&nbsp;&nbsp;Long:<b>+8" + deg
                 + "&nbsp;15&rsquo;&nbsp;45.000000&quot;</b>,&nbsp;&nbsp;Ht:<b> -3.000m</b></nobr>");
    // Zero in all three values counts as no position, so a real point at 0, 0 with height 0 gives
    // this text too.
    QCOMPARE(positionSummaryText(0, 0, 0, 1), QStringLiteral("No Lat, Long, or Height is present."));
    QCOMPARE(positionSummaryText(1.5, -2.25, 3, 1),
             "Lat: <b>+ 1.50000000</b>" + deg + ", &nbsp;Long: <b>  -2.25000000</b>" + deg
                 + ", &nbsp;Height: <b>  3.000</b>m");
    // Style 3 leaves the height out, while style 0 below shows it with two decimals.
    QCOMPARE(positionSummaryText(47.5, -8.25, 400, 3), "Lat:47.5000" + deg + ", Lon:-8.2500" + deg);
    QCOMPARE(positionSummaryText(47.5, -8.25, 400, 0),
             "Lat: <b>47.5000</b>" + deg + ", Long: <b>-8.2500</b>" + deg + ", Height: <b>400.00</b>m");
}

void TestPositions::distance_data()
{
    QTest::addColumn<double>("metres");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("preferCm");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QString>("expected");
    // The value -1 stands for no distance. The -1500 row shows that another negative value only
    // loses its sign.
    QTest::newRow("none") << -1.0 << 2 << false << false << "none";
    QTest::newRow("km compact") << 1500.0 << 1 << false << true << "1.5Km";
    QTest::newRow("km normal") << 1500.0 << 1 << false << false << "1.5&nbsp;Km";
    QTest::newRow("negative made positive") << -1500.0 << 1 << false << true << "1.5Km";
    QTest::newRow("km grouped") << 1234567.0 << 1 << false << true << "1,234.6Km";
    QTest::newRow("500 in metres") << 500.0 << 0 << false << true << "500m";
    QTest::newRow("0.75 in metres") << 0.75 << 2 << false << true << "0.75m";
    QTest::newRow("0.75 in cm when preferred") << 0.75 << 2 << true << true << "75.0cm";
    // 0.5 m already changes to centimetres, while 0.75 m stays in metres unless centimetres are
    // preferred.
    QTest::newRow("0.5 in cm") << 0.5 << 0 << false << true << "50cm";
    QTest::newRow("0.04 in mm") << 0.04 << 1 << false << true << "40.0mm";
    QTest::newRow("0.04 in cm when preferred") << 0.04 << 1 << true << false << "4.0&nbsp;cm";
    // 0.003 m is 3 mm, and the one-digit number gets a leading space to fill two places.
    QTest::newRow("padded to two") << 0.003 << 0 << false << true << " 3mm";
}

void TestPositions::distance()
{
    QFETCH(double, metres);
    QFETCH(int, decimals);
    QFETCH(bool, preferCm);
    QFETCH(bool, compact);
    QFETCH(QString, expected);
    QCOMPARE(distanceText(metres, decimals, preferCm, compact), expected);
}

void TestPositions::degMinField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("negate");
    QTest::addColumn<double>("degrees");
    // The two digits before the last dot begin the minutes and what precedes them is degrees: 48 +
    // 7.038 / 60 = 48.1173.
    QTest::newRow("latitude") << "4807.038" << false << 48.1173;
    QTest::newRow("western longitude") << "01131.000" << true << -(11 + 31.0 / 60);
    QTest::newRow("dd.mm.mmmm") << "48.07.038" << false << 48.1173;
    // Without a dot the last two digits are the minutes, 48 and 07.
    QTest::newRow("no dot") << "4807" << false << 48 + 7.0 / 60;
    QTest::newRow("minutes only") << "07.5" << false << 7.5 / 60;
    QTest::newRow("one minute digit") << "7.5" << false << 7.5 / 60;
    QTest::newRow("empty") << "" << true << 0.0;
    QTest::newRow("not a number") << "abc" << false << 0.0;
}

void TestPositions::degMinField()
{
    QFETCH(QString, field);
    QFETCH(bool, negate);
    QFETCH(double, degrees);
    QVERIFY(std::fabs(nmeaDegMinToDegrees(field, negate) - degrees) < 1e-12);
}

void TestPositions::latLonFields_data()
{
    QTest::addColumn<bool>("latitude");
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lat") << true << 48.1173 << 4 << "4807.0380";
    // The field carries no sign; NMEA gives the hemisphere in a separate letter field.
    QTest::newRow("lat south") << true << -33.5 << 8 << "3330.00000000";
    // The minutes are 59.99999994. Rounded to four decimals they would read 60.0000, which is no
    // valid minute, so the digits are cut.
    QTest::newRow("lat cut, not rounded") << true << 1.999999999 << 4 << "0159.9999";
    QTest::newRow("lat over the pole folds") << true << 100.0 << 4 << "8000.0000";
    QTest::newRow("lon cut, not rounded") << false << 11.516666 << 4 << "01130.9999";
    QTest::newRow("lon 190 wraps") << false << 190.0 << 4 << "17000.0000";
    QTest::newRow("lon -190 wraps") << false << -190.0 << 2 << "17000.00";
    QTest::newRow("lon 180") << false << 180.0 << 2 << "18000.00";
}

void TestPositions::latLonFields()
{
    QFETCH(bool, latitude);
    QFETCH(double, angle);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(latitude ? nmeaLatField(angle, decimals) : nmeaLonField(angle, decimals), expected);
}

void TestPositions::utcTimeFieldFollowsTheClock()
{
    // A clock given in another zone still yields UTC.
    ManualClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 30, 15), Qt::OffsetFromUTC, 7200));
    // nmeaUtcTimeField takes no argument, so the test time can reach it only through the shared
    // clock instance.
    Clock::setInstance(&clock);
    // 10:30:15 at 7200 seconds ahead of UTC is 08:30:15.
    QCOMPARE(nmeaUtcTimeField(), QStringLiteral("083015.0"));
    Clock::setInstance(nullptr);
}

void TestPositions::sentence_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    // The checksum is the XOR of the characters between $ and *: 0x41 ^ 0x42 = 0x03, which must be
    // written as two hex digits.
    QTest::newRow("checksum below 16 keeps its zero") << "AB" << "$AB*03\r\n";
    QTest::newRow("plain") << "GPGLL,4916.45,N" << "$GPGLL,4916.45,N*3B\r\n";
    QTest::newRow("dollars and old checksum dropped") << "$$GPGLL,4916.45,N*7F\r\n" << "$GPGLL,4916.45,N*3B\r\n";
    QTest::newRow("checksum over the upper-cased body") << "gpgll,4916.45,n" << "$GPGLL,4916.45,N*3B\r\n";
}

void TestPositions::sentence()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QCOMPARE(nmeaSentence(body), expected);
}

void TestPositions::timeText_data()
{
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("expected");
    QTest::newRow("six digits") << "$GPGGA,123519,4807.038,N" << "12:35:19";
    QTest::newRow("hundredths") << "$GPGGA,123519.00,4807.038,N" << "12:35:19.00";
    QTest::newRow("empty field") << "$GPGGA,,4807.038,N" << "00:00:00.00";
    // The colons go in at fixed places, after two and four digits, so a field without seconds ends
    // in a colon.
    QTest::newRow("short field") << "$GPGGA,1235,x" << "12:35:";
    // Eleven characters are refused and give the zero time, the same text as an empty or absent
    // field.
    QTest::newRow("too long") << "$GPGGA,12345678901,x" << "00:00:00.00";
    // The field may also end with the sentence instead of a comma.
    QTest::newRow("no second comma") << "$GPGGA,123519" << "12:35:19";
    QTest::newRow("no comma") << "$GPGGA" << "00:00:00.00";
}

void TestPositions::timeText()
{
    QFETCH(QString, sentence);
    QFETCH(QString, expected);
    QCOMPARE(nmeaTimeText(sentence), expected);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestPositions)
#include "tst_positions.moc"
