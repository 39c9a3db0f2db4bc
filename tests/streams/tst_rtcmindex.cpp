// The RTCM message index: the mapped ranges, their boundaries and the
// listing of counted types.
#include "streams/rtcmindex.h"

#include <QtTest>

// Checks both directions of the mapping between RTCM message numbers and counter indexes, and the
// list built from nonzero counters. The table pins single numbers at the range edges, the round
// trip then walks the index range, and in both directions 0 is the answer for a value without a
// partner.
class TestRtcmIndex : public QObject
{
    Q_OBJECT
private slots:
    void mapping_data();
    void mapping();
    void roundTripsOnMappedRanges();
    void listsTypesInIndexOrder();
};

void TestRtcmIndex::mapping_data()
{
    QTest::addColumn<int>("msg");
    QTest::addColumn<int>("index");
    const QList<QPair<int, int>> rows = {
        {1001, 1}, {1299, 299}, {1, 301}, {63, 363}, {99, 399}, {4000, 400}, {4085, 485}, {4095, 495},
        {1000, 0}, {1300, 0}, {100, 0}, {0, 0}, {-5, 0}, {3999, 0}, {4096, 0}, {2065, 0},
    };
    for (const auto &r : rows)
        QTest::addRow("%d", r.first) << r.first << r.second;
}

void TestRtcmIndex::mapping()
{
    QFETCH(int, msg);
    QFETCH(int, index);
    QCOMPARE(rtcmMsgToIndex(msg), index);
}

void TestRtcmIndex::roundTripsOnMappedRanges()
{
    // Starts below 0 and ends past the last counter, so indexes outside the array are asked for
    // too.
    for (int index = -2; index < kRtcm3CounterCount + 3; ++index) {
        const int msg = rtcmIndexToMsg(index);
        // Index 300 belongs to no message: 299 is message 1299 and 301 is message 1.
        const bool mapped = (index >= 1 && index <= 299) || (index >= 301 && index <= 399)
            || (index >= 400 && index <= 495);
        if (mapped)
            QCOMPARE(rtcmMsgToIndex(msg), index);
        else
            QCOMPARE(msg, 0);
    }
    QCOMPARE(rtcmIndexToMsg(301), 1);
    QCOMPARE(rtcmIndexToMsg(363), 63);
    QCOMPARE(rtcmIndexToMsg(300), 0);
}

void TestRtcmIndex::listsTypesInIndexOrder()
{
    quint32 counters[kRtcm3CounterCount] = {};
    counters[0] = 7;
    QVERIFY(rtcmTypesCounted(counters).isEmpty());
    // Set in falling order, so the rising result comes from the index.
    counters[485] = 1;
    counters[363] = 2;
    counters[5] = 3;
    QCOMPARE(rtcmTypesCounted(counters), (QList<int>{1005, 63, 4085}));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRtcmIndex)
#include "tst_rtcmindex.moc"
