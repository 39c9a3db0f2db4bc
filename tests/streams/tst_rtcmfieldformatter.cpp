// The message-family tests and the lock-time indicator tables of the field
// formatter, which the translation stage relies on.
#include "streams/rtcmfieldformatter.h"

#include <QtTest>

using F = RtcmFieldFormatter;

// The functions under test are called directly on the class and the tests share no state, so there
// is no fixture. Numbers are written out where they pin a table down; elsewhere the tests check
// that a table and its inverse agree.
class TestRtcmFieldFormatter : public QObject
{
    Q_OBJECT
private slots:
    void families_data();
    void families();
    void legacyTable();
    void extendedTable();
    void conversions_data();
    void conversions();
    void extendedLockText_data();
    void extendedLockText();
    void operatorTexts();
    void satelliteCounts();
};

// The numbers sit inside, at the edges of and between the ranges. For example, 1080 lies between
// the GPS and GLONASS MSM numbers: it counts as an observation but belongs to no constellation,
// and 1128 belongs to nothing.
void TestRtcmFieldFormatter::families_data()
{
    QTest::addColumn<int>("msg");
    QTest::addColumn<QString>("families");
    // Letters: G gps, R glonass, E galileo, J qzss, S sbas, C beidou, X ssr,
    // N ephemeris, O observation, L gps legacy, K glonass legacy,
    // M gps msm, Q glonass msm, 6 msm6/7.
    QTest::newRow("1001") << 1001 << "GOL";
    QTest::newRow("1004") << 1004 << "GOL";
    QTest::newRow("1005") << 1005 << "";
    QTest::newRow("1009") << 1009 << "ROK";
    QTest::newRow("1012") << 1012 << "ROK";
    QTest::newRow("1019") << 1019 << "GN";
    QTest::newRow("1020") << 1020 << "RN";
    QTest::newRow("1042") << 1042 << "CN";
    QTest::newRow("1044") << 1044 << "JN";
    QTest::newRow("1045") << 1045 << "EN";
    QTest::newRow("1057") << 1057 << "X";
    QTest::newRow("1068") << 1068 << "X";
    QTest::newRow("1071") << 1071 << "GOM";
    QTest::newRow("1075") << 1075 << "GOM";
    QTest::newRow("1077") << 1077 << "GOM6";
    QTest::newRow("1080") << 1080 << "O";
    QTest::newRow("1086") << 1086 << "ROQ6";
    QTest::newRow("1096") << 1096 << "EO6";
    QTest::newRow("1105") << 1105 << "SO";
    QTest::newRow("1117") << 1117 << "JO6";
    QTest::newRow("1127") << 1127 << "CO6";
    QTest::newRow("1128") << 1128 << "";
    QTest::newRow("1230") << 1230 << "R";
}

// Runs all fourteen tests on one number and collects the letters of those that say yes. A wrong
// yes adds a letter and a wrong no drops one, so both kinds of error show. Both strings are sorted
// because the table lists its letters in free order: "GOM6" and the collected letters both become
// "6GMO".
void TestRtcmFieldFormatter::families()
{
    QFETCH(int, msg);
    QFETCH(QString, families);
    QString got;
    const QList<QPair<QChar, bool>> tests = {
        {'G', F::isGpsMsg(msg)},          {'R', F::isGlonassMsg(msg)},     {'E', F::isGalileoMsg(msg)},
        {'J', F::isQzssMsg(msg)},         {'S', F::isSbasMsg(msg)},        {'C', F::isBeidouMsg(msg)},
        {'X', F::isSsrMsg(msg)},          {'N', F::isEphemerisMsg(msg)},   {'O', F::isObservationMsg(msg)},
        {'L', F::isGpsLegacyObs(msg)},    {'K', F::isGlonassLegacyObs(msg)}, {'M', F::isGpsMsm(msg)},
        {'Q', F::isGlonassMsm(msg)},      {'6', F::isMsm6or7(msg)},
    };
    for (const auto &t : tests) {
        if (t.second)
            got += t.first;
    }
    QString expected = families;
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    QCOMPARE(got, expected);
}

void TestRtcmFieldFormatter::legacyTable()
{
    // Band edges of RTCM 10403's DF013 table.
    const QList<QPair<int, int>> seconds = {{0, 0}, {23, 23}, {24, 24}, {30, 36}, {47, 70}, {48, 72},
                                            {71, 164}, {72, 168}, {96, 360}, {120, 744}, {126, 936},
                                            {127, 937}};
    // The pairs fix the step size within each band: 24 gives 24 s and 30 gives 36 s, so one
    // indicator is worth 2 s there, while 48 gives 72 s and 71 gives 164 s, which is 4 s each.
    for (const auto &s : seconds)
        QCOMPARE(F::legacyLockSeconds(s.first), s.second);
    // The indicator of every table value is the indicator itself, and
    // seconds between two steps belong to the lower one.
    for (int i = 0; i <= 127; ++i)
        QCOMPARE(F::legacyLockIndicator(F::legacyLockSeconds(i)), i);
    // Each second must lie between its indicator's value and the next one's: 25 s belongs to
    // indicator 24, since indicator 25 already means 26 s. The range runs past 937 s to cover the
    // open end at 127.
    for (int s = 0; s < 2000; ++s) {
        const int i = F::legacyLockIndicator(s);
        QVERIFY2(F::legacyLockSeconds(i) <= s, qPrintable(QString::number(s)));
        // Indicator 127 is the last one and has no next step to compare with.
        if (i < 127)
            QVERIFY2(F::legacyLockSeconds(i + 1) > s, qPrintable(QString::number(s)));
    }
}

// Up to 64 the indicator is the time in milliseconds itself; after that the steps grow, so 96
// already means 128 ms. 704 is the highest value and 705 gives 0, which is why the loop stops at
// 704. Rising strictly up to there is what makes the inverse unique.
void TestRtcmFieldFormatter::extendedTable()
{
    QCOMPARE(F::msmExtLockMs(63), 63);
    QCOMPARE(F::msmExtLockMs(64), 64);
    QCOMPARE(F::msmExtLockMs(96), 128);
    QCOMPARE(F::msmExtLockMs(300), 11264);
    QCOMPARE(F::msmExtLockMs(500), 851968);
    QCOMPARE(F::msmExtLockMs(600), 7340032);
    QCOMPARE(F::msmExtLockMs(608), 8388608);
    // Checks the seam between two bands. Each step below 608 is 131072 ms, and 8257536 for 607
    // plus one such step gives the 8388608 expected for 608, so there is no gap or jump.
    QCOMPARE(F::msmExtLockMs(608), F::msmExtLockMs(607) + (F::msmExtLockMs(607) - F::msmExtLockMs(606)));
    QCOMPARE(F::msmExtLockMs(704), 67108864);
    QCOMPARE(F::msmExtLockMs(705), 0);
    for (int i = 0; i <= 704; ++i) {
        QCOMPARE(F::msmExtLockIndicator(F::msmExtLockMs(i)), i);
        if (i > 0)
            QVERIFY(F::msmExtLockMs(i) > F::msmExtLockMs(i - 1));
    }
    // Times beyond the table stay at the top indicator and do not run on to 705, which has no
    // value.
    QCOMPARE(F::msmExtLockIndicator(100000000), 704);
    QCOMPARE(F::msmExtLockIndicator(129), 96); // between two steps: the lower one
}

// A conversion goes through the time: the source's minimum lock time is looked up, then the
// highest target indicator that does not exceed it is taken. Indicator 24 means 24000 ms, which
// lies between 16384 ms (10) and 32768 ms (11), so 10 results.
void TestRtcmFieldFormatter::conversions_data()
{
    QTest::addColumn<QString>("conversion");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::newRow("DF013 24 s to DF402") << "legacyToMsm" << 24 << 10;
    QTest::newRow("DF013 0 to DF402") << "legacyToMsm" << 0 << 0;
    QTest::newRow("DF013 1 s to DF402") << "legacyToMsm" << 1 << 5;
    QTest::newRow("DF013 127 to DF402") << "legacyToMsm" << 127 << 15;
    // Legacy indicators count whole seconds, and fractions are dropped: 5 means 512 ms and gives
    // 0, while 6 means 1024 ms and gives 1. Rounding up would claim a longer lock than was
    // reported.
    QTest::newRow("DF402 5 to DF013") << "msmToLegacy" << 5 << 0;
    QTest::newRow("DF402 6 to DF013") << "msmToLegacy" << 6 << 1;
    QTest::newRow("DF402 12 to DF013") << "msmToLegacy" << 12 << F::legacyLockIndicator(65);
    QTest::newRow("DF402 15 to DF013") << "msmToLegacy" << 15 << F::legacyLockIndicator(524);
    QTest::newRow("DF013 10 s to DF407") << "legacyToMsmExt" << 10 << F::msmExtLockIndicator(10000);
    QTest::newRow("DF013 127 to DF407") << "legacyToMsmExt" << 127 << F::msmExtLockIndicator(937000);
    QTest::newRow("DF407 999 ms to DF013") << "msmExtToLegacy" << F::msmExtLockIndicator(999) << 0;
    QTest::newRow("DF407 704 to DF013") << "msmExtToLegacy" << 704 << 127;
    QTest::newRow("DF407 300 to DF013") << "msmExtToLegacy" << 300 << 11;
}

void TestRtcmFieldFormatter::conversions()
{
    QFETCH(QString, conversion);
    QFETCH(int, in);
    QFETCH(int, out);
    // No expected value is negative, so a row with a misspelt conversion name fails and cannot
    // pass by chance.
    int got = -1;
    if (conversion == "legacyToMsm")
        got = F::legacyToMsmLock(in);
    else if (conversion == "msmToLegacy")
        got = F::msmToLegacyLock(in);
    else if (conversion == "legacyToMsmExt")
        got = F::legacyToMsmExtLock(in);
    else if (conversion == "msmExtToLegacy")
        got = F::msmExtToLegacyLock(in);
    QCOMPARE(got, out);
}

// The unit changes with the length of the lock: seconds with two decimals, then minutes, then
// hours. Parts of a second are cut off in the longer forms: 500 means 851968 ms, which is 851 s or
// 14m11s. 703 means 66060288 ms, or 18h21m00s, and the next indicator has the fixed text.
void TestRtcmFieldFormatter::extendedLockText_data()
{
    QTest::addColumn<int>("indicator");
    QTest::addColumn<QString>("text");
    QTest::newRow("704 caps the range") << 704 << QStringLiteral("18+ hrs");
    QTest::newRow("705 is no value") << 705 << QStringLiteral("No Lock");
    QTest::newRow("0") << 0 << QStringLiteral("No Lock");
    QTest::newRow("64 ms") << 64 << QStringLiteral(">0.06 sec");
    QTest::newRow("128 ms") << 96 << QStringLiteral(">0.13 sec");
    QTest::newRow("11264 ms") << 300 << QStringLiteral(">11.26 sec");
    QTest::newRow("minutes") << 500 << QStringLiteral(">14m11s");
    QTest::newRow("hours") << 600 << QStringLiteral(">2h02m20s");
    QTest::newRow("last band") << 703 << QStringLiteral(">18h21m00s");
}

void TestRtcmFieldFormatter::extendedLockText()
{
    QFETCH(int, indicator);
    QFETCH(QString, text);
    QCOMPARE(RtcmFieldFormatter::msmExtLockText(indicator), text);
}

// The message number decides how an indicator is read: 30 is 36 s in a 1004 but no valid lock time
// in a 1077.
void TestRtcmFieldFormatter::operatorTexts()
{
    QCOMPARE(RtcmFieldFormatter::lockTimeText(127, 1004), QStringLiteral("15+ min"));
    QCOMPARE(RtcmFieldFormatter::lockTimeText(0, 1012), QStringLiteral("No Lock"));
    QCOMPARE(RtcmFieldFormatter::lockTimeText(30, 1004), QStringLiteral(">36 sec"));
    QCOMPARE(RtcmFieldFormatter::lockTimeText(30, 1077), QStringLiteral("Bad LL"));
    // 15 means 524288 ms, which is 8.7 minutes. It is the highest indicator of this table, so 16
    // is reported as bad.
    QCOMPARE(RtcmFieldFormatter::msmLockText(15), QStringLiteral(">8.7 min"));
    QCOMPARE(RtcmFieldFormatter::msmLockText(16), QStringLiteral("Bad Lock"));
    // The library's own code table, whatever its length.
    QCOMPARE(RtcmFieldFormatter::signalCodeText(0), QStringLiteral("None"));
    QCOMPARE(RtcmFieldFormatter::signalCodeText(CODE_L1C), QStringLiteral("L1C"));
    QCOMPARE(RtcmFieldFormatter::signalCodeText(CODE_L2W), QStringLiteral("L2W"));
    // The expected text is taken from the library's table, so the check holds for any table
    // length, and the code after the last one must give the placeholder.
    QCOMPARE(RtcmFieldFormatter::signalCodeText(MAXCODE), QStringLiteral("L") + QString::fromLatin1(code2obs(MAXCODE)));
    QCOMPARE(RtcmFieldFormatter::signalCodeText(MAXCODE + 1), QStringLiteral("--"));

    QVERIFY(RtcmFieldFormatter::stationLlhText(nullptr).isEmpty());
    // Starts with all fields zero. The height must be zero for the first text, because the antenna
    // height is left out in that case.
    sta_t sta {};
    sta.pos[0] = 4331297.3480;
    sta.pos[1] = 567555.6390;
    sta.pos[2] = 4633133.7280;
    const QString llh = RtcmFieldFormatter::stationLlhText(&sta);
    QVERIFY2(llh.startsWith(QStringLiteral("Lat:&nbsp;46.")), qPrintable(llh));
    QVERIFY(!llh.contains(QStringLiteral("AntHt")));
    sta.hgt = 1.5;
    QVERIFY(RtcmFieldFormatter::stationLlhText(&sta).endsWith(QStringLiteral("AntHt:&nbsp;1.5000(m)")));
}

// The codec numbers BeiDou, IRNSS and SBAS after QZSS; counts follow the
// codec's own classification.
void TestRtcmFieldFormatter::satelliteCounts()
{
    QVERIFY(RtcmFieldFormatter::satIndexesForMessage(nullptr, 1004).isEmpty());
    QCOMPARE(RtcmFieldFormatter::countGpsSats(nullptr), 0);
    // The structure is too large to put on the stack with confidence, and calloc() clears it
    // before init_rtcm() allocates the arrays it points to.
    auto *rtcm = static_cast<rtcm_t *>(calloc(1, sizeof(rtcm_t)));
    QVERIFY(rtcm && init_rtcm(rtcm));
    const int sats[] = {satno(SYS_GPS, 5), satno(SYS_SBS, 123), satno(SYS_SBS, 136), satno(SYS_CMP, 20),
                        satno(SYS_CMP, 40), satno(SYS_IRN, 5)};
    for (int sat : sats) {
        QVERIFY(sat > 0);
        rtcm->obs.data[rtcm->obs.n++].sat = uint8_t(sat);
    }
    QCOMPARE(RtcmFieldFormatter::countGpsSats(rtcm), 1);
    // GPS 5 and the two SBAS satellites. The sum further down uses this combined count alone,
    // since adding the separate GPS and SBAS counts would count them twice.
    QCOMPARE(RtcmFieldFormatter::countGpsSbasSats(rtcm), 3);
    QCOMPARE(RtcmFieldFormatter::countSbasSats(rtcm), 2);
    QCOMPARE(RtcmFieldFormatter::countBeidouSats(rtcm), 2);
    QCOMPARE(RtcmFieldFormatter::countQzssSats(rtcm), 0);
    QCOMPARE(RtcmFieldFormatter::countGlonassSats(rtcm), 0);
    QCOMPARE(RtcmFieldFormatter::countGalileoSats(rtcm), 0);
    // I05 belongs to no counted constellation.
    const int counted = RtcmFieldFormatter::countGpsSbasSats(rtcm) + RtcmFieldFormatter::countBeidouSats(rtcm)
        + RtcmFieldFormatter::countGlonassSats(rtcm) + RtcmFieldFormatter::countGalileoSats(rtcm)
        + RtcmFieldFormatter::countQzssSats(rtcm);
    QCOMPARE(counted, rtcm->obs.n - 1);
    // The results are positions in obs.data, in the order the satellites were stored. SBAS
    // satellites are included for a GPS legacy message, so 1004 gives the first three.
    QCOMPARE(RtcmFieldFormatter::satIndexesForMessage(rtcm, 1004), (QList<int> {0, 1, 2}));
    QCOMPARE(RtcmFieldFormatter::satIndexesForMessage(rtcm, 1124), (QList<int> {3, 4}));
    QVERIFY(RtcmFieldFormatter::satIndexesForMessage(rtcm, 1107).isEmpty());
    QCOMPARE(RtcmFieldFormatter::countCorrectionSats(rtcm, 1005), rtcm->obs.n);
    // GLONASS SSR counts the first 24 slots only.
    rtcm->ssr[satno(SYS_GLO, 3) - 1].update = 1;
    rtcm->ssr[satno(SYS_GLO, 25) - 1].update = 1;
    QCOMPARE(RtcmFieldFormatter::countCorrectionSats(rtcm, 1065), 1);
    QCOMPARE(RtcmFieldFormatter::satelliteLabel(satno(SYS_SBS, 123)), QStringLiteral("S23"));
    QCOMPARE(RtcmFieldFormatter::satelliteLabel(satno(SYS_CMP, 40)), QStringLiteral("C40"));
    // free_rtcm() releases the arrays the structure points to but not the structure itself, so it
    // must come before free().
    free_rtcm(rtcm);
    free(rtcm);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRtcmFieldFormatter)
#include "tst_rtcmfieldformatter.moc"
