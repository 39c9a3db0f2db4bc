// Durations, sizes and numbers as operators read them: exact texts, band
// limits, and the 64-bit ranges a year of running reaches.
#include "foundation/clock.h"
#include "foundation/timetexts.h"

#include <QtTest>

// Compares the helpers of timetexts.h with literal strings and numbers, so a change in padding,
// rounding, grouping or a trailing blank fails a test. QtTest pairs a slot with its _data slot by
// name and runs it once for each row, and QFETCH reads the columns by name. The tests share two
// process-wide settings, the default QLocale and the Clock instance. initTestCase sets the US
// locale before the first test; cleanup restores it and removes the clock after each test or row,
// so a test may change both.
class TestTimeTexts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void duration_data();
    void duration();
    void secondsTextFormsProductIn64Bits();
    void shortDuration_data();
    void shortDuration();
    void bytes_data();
    void bytes();
    void bytesFollowTheDefaultLocale();
    void ordinal_data();
    void ordinal();
    void buildDateIsAnUsDate();
    void daysSinceReferenceFollowTheClock();
    void signedTexts();
    void roundToStep_data();
    void roundToStep();
    void labels();
};

void TestTimeTexts::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestTimeTexts::cleanup()
{
    // QtTest calls cleanup after a failed test too, whereas a reset at the end of a test body
    // would be passed over when QCOMPARE returns early.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The ManualClock a test registers is a local variable, so its address must not stay
    // registered once that test has ended.
    Clock::setInstance(nullptr);
}

void TestTimeTexts::duration_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("showMs");
    QTest::addColumn<bool>("longUnits");
    QTest::addColumn<QString>("expected");

    const qint64 day = 86400000;
    // The casts matter: QtTest checks each value against the type of its column, and a plain int
    // does not match qint64.
    QTest::newRow("negative") << qint64(-1) << true << true << "None";
    QTest::newRow("zero") << qint64(0) << true << true << "~1 mSec";
    // Without showMs the part below a second is cut off, not rounded: 999 ms give 0.
    QTest::newRow("under a second, short") << qint64(999) << false << false << "0 s";
    QTest::newRow("under a second, long") << qint64(999) << false << true << "0 seconds";
    QTest::newRow("under a second, ms") << qint64(999) << true << false << "999 mSec";
    QTest::newRow("45 ms padded") << qint64(45) << true << true << "045 mSec";
    QTest::newRow("seconds") << qint64(7000) << false << true << "07 seconds";
    QTest::newRow("seconds with ms") << qint64(7123) << true << false << "07.123 s";
    QTest::newRow("one minute") << qint64(60000) << false << false << "01:00 M:S";
    QTest::newRow("minutes with ms") << qint64(65432) << true << false << "01:05.432 M:S";
    QTest::newRow("minutes long") << qint64(65432) << false << true << "01:05 MIN:SEC";
    // 3,723,456 ms are 1 h, 2 min, 3 s and 456 ms; the hour form leaves out the milliseconds
    // although showMs is true.
    QTest::newRow("hours") << qint64(3723456) << true << true << "01:02:03 (H:M:S)";
    QTest::newRow("hours, trailing blank") << qint64(3723456) << true << false << "01:02:03 ";
    QTest::newRow("one day, trailing blank") << day << false << false << "1 Day 00:00:00 ";
    QTest::newRow("one day and more") << qint64(90061000) << false << true << "1 Day 01:01:01 (HH:MM)";
    QTest::newRow("365 days") << 365 * day << false << true << "365 Days 00:00:00 (HH:MM)";
    // 365 days still read as days. Beyond that a year counts as 365 days, so 366 days leave 1, 400
    // leave 35, and 3652 leave 2 after ten years.
    QTest::newRow("366 days") << 366 * day << false << true << "1 Year 1 Days";
    QTest::newRow("400 days") << 400 * day << false << true << "1 Year 35 Days";
    QTest::newRow("730 days") << 730 * day << false << true << "2 Years 0 Days";
    QTest::newRow("ten years past 2^32 ms") << 3652 * day + 5000 << true << true << "10 Years 2 Days";
}

void TestTimeTexts::duration()
{
    QFETCH(qint64, ms);
    QFETCH(bool, showMs);
    QFETCH(bool, longUnits);
    QFETCH(QString, expected);
    QCOMPARE(durationText(ms, showMs, longUnits), expected);
}

void TestTimeTexts::secondsTextFormsProductIn64Bits()
{
    // 3,000,000 s are 3,000,000,000 ms, more than the 2,147,483,647 a signed 32-bit int holds. 34
    // days take 2,937,600 s; the remaining 62,400 s are 17:20:00.
    QCOMPARE(secondsText(3000000), QStringLiteral("34 Days 17:20:00 (HH:MM)"));
    QCOMPARE(secondsText(-5), QStringLiteral("None"));
}

void TestTimeTexts::shortDuration_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("negative") << -1 << "None";
    // Zero takes the clock form, while 7 and 59 take the "sec" form.
    QTest::newRow("zero") << 0 << "00:00:00";
    QTest::newRow("7") << 7 << "07 sec";
    QTest::newRow("59") << 59 << "59 sec";
    QTest::newRow("61") << 61 << "01:01 min";
    QTest::newRow("3600") << 3600 << "01:00:00";
    // 90,000 s are 86,400 + 3,600, one day and one hour. The day form drops seconds, so the 59 of
    // the next row vanish.
    QTest::newRow("90000") << 90000 << "1 D 01:00";
    QTest::newRow("many days unpadded") << 100 * 86400 + 59 << "100 D 00:00";
}

void TestTimeTexts::shortDuration()
{
    QFETCH(int, seconds);
    QFETCH(QString, expected);
    QCOMPARE(shortDurationText(seconds), expected);
}

void TestTimeTexts::bytes_data()
{
    QTest::addColumn<quint64>("n");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << quint64(0) << "0 Bytes";
    QTest::newRow("1022 grouped") << quint64(1022) << "1,022 Bytes";
    // KB begins one byte before 1024: 1023 / 1024 = 0.999, which two decimals round to 1.00.
    QTest::newRow("1023") << quint64(1023) << "1.00 KB";
    QTest::newRow("1,000,000") << quint64(1000000) << "976.56 KB";
    QTest::newRow("1,022,975") << quint64(1022975) << "999.00 KB";
    // MB takes over at 999 * 1024 bytes, so its first values lie below one: 1,022,976 / 1,048,576
    // = 0.976.
    QTest::newRow("1,022,976") << quint64(1022976) << "0.976 MB";
    // 1851 KB are 1.808 MB, not 1.851.
    QTest::newRow("1851 KB") << quint64(1851 * 1024) << "1.808 MB";
    QTest::newRow("2^30") << (quint64(1) << 30) << "1.000 GB";
    // Minus binds tighter than <<, so 1 is subtracted before the value is streamed. The result
    // rounds up to 2,048 GB; one byte more moves to TB.
    QTest::newRow("2^41 - 1 grouped") << (quint64(1) << 41) - 1 << "2,048.000 GB";
    QTest::newRow("2^41") << (quint64(1) << 41) << "2.0000 TB";
    QTest::newRow("2^64 - 1") << ~quint64(0) << "16,777,216.0000 TB";
}

void TestTimeTexts::bytes()
{
    QFETCH(quint64, n);
    QFETCH(QString, expected);
    QCOMPARE(bytesText(n), expected);
    // replace() changes the string it is called on, hence the temporary copy.
    QCOMPARE(bytesHtml(n), QString(expected).replace(QLatin1Char(' '), QStringLiteral("&nbsp;")));
}

void TestTimeTexts::bytesFollowTheDefaultLocale()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(bytesText(1000000), QStringLiteral("976,56 KB"));
    QCOMPARE(ordinalText(1001), QStringLiteral("1.001st"));
}

void TestTimeTexts::ordinal_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    // The text doubles as row name. 11 to 13 take "th" against the last-digit rule, also within
    // 111 to 113, and -1 does not take the "st" of 1.
    const QList<QPair<int, const char *>> rows = {
        {0, "0th"},     {1, "1st"},     {2, "2nd"},     {3, "3rd"},     {4, "4th"},     {11, "11th"},
        {12, "12th"},   {13, "13th"},   {21, "21st"},   {22, "22nd"},   {23, "23rd"},   {111, "111th"},
        {112, "112th"}, {113, "113th"}, {121, "121st"}, {1001, "1,001st"}, {-1, "-1th"},
    };
    for (const auto &row : rows)
        QTest::newRow(row.second) << row.first << QString::fromLatin1(row.second);
}

void TestTimeTexts::ordinal()
{
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(ordinalText(n), expected);
}

void TestTimeTexts::buildDateIsAnUsDate()
{
    // With a German default, a month name formatted by the default locale could not pass for the
    // US one all year.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = buildDateText();
    // The day needs two digits, so a one-digit day must be padded with a zero; a blank fails.
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} \\d{2} \\d{4}$")).match(text).hasMatch(),
             qPrintable(text));
    // The US locale is named here because the default is German at this point, and MMM would then
    // expect German month names.
    const QDate date = QLocale(QLocale::English, QLocale::UnitedStates).toDate(text, QStringLiteral("MMM dd yyyy"));
    QVERIFY(date.isValid());
    QVERIFY(date.year() >= 2024);
}

void TestTimeTexts::daysSinceReferenceFollowTheClock()
{
    ManualClock clock(QDateTime(QDate(2018, 12, 2), QTime(12, 0), Qt::UTC));
    Clock::setInstance(&clock);
    QCOMPARE(daysSinceReferenceDate(), qint64(1));
    // One minute before the reference day already counts as -1: calendar days are subtracted, not
    // spans of 24 hours.
    clock.setWallClock(QDateTime(QDate(2018, 11, 30), QTime(23, 59), Qt::UTC));
    QCOMPARE(daysSinceReferenceDate(), qint64(-1));
    clock.setWallClock(QDateTime(QDate(2024, 12, 1), QTime(0, 0), Qt::UTC));
    // Six years of 365 days plus two leap days make 2192.
    QCOMPARE(daysSinceReferenceDate(), qint64(2192));
}

void TestTimeTexts::signedTexts()
{
    // The plus sign stands before the padded field, giving 1 + 6 characters, while a minus sign
    // counts within the 6. Zero gets no sign.
    QCOMPARE(signedFixedText(1.5, 6, 2), QStringLiteral("+  1.50"));
    QCOMPARE(signedFixedText(-1.5, 6, 2), QStringLiteral(" -1.50"));
    QCOMPARE(signedFixedText(0, 4, 1), QStringLiteral(" 0.0"));
    QCOMPARE(signedNumberText(-2), QStringLiteral("-2"));
    QCOMPARE(signedNumberText(1234567.0), QStringLiteral("+1.23457e+06"));
    QCOMPARE(signedNumberText(0), QStringLiteral("0"));
    QCOMPARE(plusSignText(0.001), QStringLiteral("+"));
    QCOMPARE(plusSignText(-0.001), QString());
}

void TestTimeTexts::roundToStep_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("expected");
    QTest::newRow("nearest") << 2.4 << 0.5 << 2.5;
    // Ties go upwards on the number line: 2.25 / 0.5 = 4.5 becomes 5 steps, and -4.5 becomes -4
    // steps, not -5.
    QTest::newRow("half up") << 2.25 << 0.5 << 2.5;
    QTest::newRow("negative half up") << -2.25 << 0.5 << -2.0;
    QTest::newRow("whole steps") << 17.0 << 5.0 << 15.0;
    // A step of zero or less returns the value unchanged.
    QTest::newRow("zero step") << 7.3 << 0.0 << 7.3;
    QTest::newRow("negative step") << 7.3 << -1.0 << 7.3;
}

void TestTimeTexts::roundToStep()
{
    QFETCH(double, value);
    QFETCH(double, step);
    QFETCH(double, expected);
    // The :: is required, since the test slot of the same name hides the free function inside the
    // class.
    QCOMPARE(::roundToStep(value, step), expected);
}

void TestTimeTexts::labels()
{
    QCOMPARE(ggaQualityText(1, false), QStringLiteral("(1)&nbsp;Anon&nbsp;GPS "));
    QCOMPARE(ggaQualityText(4, true), QStringLiteral("<font color=green>(4)&nbsp;RTK&nbsp;Fixed</font>"));
    // Asking for colour adds no font tag for this quality, unlike quality 4 above.
    QCOMPARE(ggaQualityText(9, true), QStringLiteral("(9)&nbsp;MixedUse"));
    QCOMPARE(gnssSystemLetter(QStringLiteral("BeiDou")), QStringLiteral("C"));
    QCOMPARE(gnssSystemLetter(QStringLiteral("Compass")), QStringLiteral("C"));
    // Lower case "gps" is not recognised and gives the placeholder "#".
    QCOMPARE(gnssSystemLetter(QStringLiteral("gps")), QStringLiteral("#"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestTimeTexts)
#include "tst_timetexts.moc"
