// With parsing on and nothing filtered, the clients of a stream get exactly
// the bytes its base sent, wherever the chunks split around the end of the
// format analysis: the frame cut by the end of the window must not lose its
// rest to the decoder's hunt for the next preamble.
#include "support/rtcm2testencoder.h"
#include "support/streamfixture.h"

#include "streams/rtcm3framer.h"

#include <QtTest>

namespace {

const QList<int> kTypes = {1006, 1004, 1012, 1033};

// Whole epochs until the stream holds at least `bytes`; the start of every
// frame goes to `starts`.
QByteArray rtcm3Stream(StreamFixture &f, int bytes, QList<int> *starts)
{
    QByteArray all;
    for (int second = 0; all.size() < bytes; ++second) {
        f.encoder.setEpoch(second);
        for (int type : kTypes) {
            const QByteArray frame = f.encoder.frame(type, 0);
            if (frame.isEmpty())
                continue;
            starts->append(all.size());
            all += frame;
        }
    }
    return all;
}

QByteArray fannedOut(const StreamTestServer &server)
{
    QByteArray out;
    for (const StreamTestServer::Call &call : server.calls)
        out += call.data;
    return out;
}

// Feeds bytes [from, to) in chunks of `size` bytes.
void feed(StreamFixture &f, const QByteArray &all, int from, int to, int size)
{
    for (int i = from; i < to; i += size) {
        f.stream->processData(all.mid(i, std::min(size, to - i)));
        f.advance(50);
    }
}

// Where a chunk ends relative to the frame starting at `start` (of
// `length` bytes): `at` bytes in, or -at bytes before its end.
int splitAt(int start, int length, int at)
{
    return at >= 0 ? start + at : start + length + at;
}

void addSplitRows()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("nextChunk");
    const QList<QPair<const char *, int>> places = {
        {"on a frame boundary", 0}, {"after the preamble", 1},  {"inside the length", 2},
        {"after the length", 3},    {"inside the number", 4},   {"after 8 bytes", 8},
        {"mid frame", 20},          {"before the CRC", -3},     {"one byte short", -1},
        {"one byte over", -1000},
    };
    for (const auto &place : places) {
        for (int next : {1, 2, 7, 4096})
            QTest::newRow(qPrintable(QStringLiteral("%1, then %2-byte chunks").arg(place.first).arg(next)))
                << place.second << next;
    }
}

// The chunk ending the window: first frame start past `minimum`, then the
// split place. "One byte over" is one byte into the frame after it.
int windowEnd(const QByteArray &all, const QList<int> &starts, int minimum, int at)
{
    int k = 0;
    while (starts.at(k) < minimum)
        ++k;
    const int length = (k + 1 < starts.size() ? starts.at(k + 1) : all.size()) - starts.at(k);
    if (at == -1000)
        return starts.at(k) + length + 1;
    return splitAt(starts.at(k), length, at);
}

} // namespace

class TestProcessStreamPassThrough : public QObject
{
    Q_OBJECT

private slots:
    void rtcm3BytesSurviveTheAnalysisEnd_data() { addSplitRows(); }
    void rtcm3BytesSurviveTheAnalysisEnd();
    void rtcm3BytesSurviveALaterAnalysisEnd_data() { addSplitRows(); }
    void rtcm3BytesSurviveALaterAnalysisEnd();
    void rerunWhileDecodingKeepsTheHeldFrame();
    void cutFrameIsDecodedWhenNothingWentOutRaw();
    void rtcm2BytesSurviveTheAnalysisEnd_data();
    void rtcm2BytesSurviveTheAnalysisEnd();
};

void TestProcessStreamPassThrough::rtcm3BytesSurviveTheAnalysisEnd()
{
    QFETCH(int, at);
    QFETCH(int, nextChunk);
    StreamFixture f;
    f.stream->setSendDuringUDecode(true);
    QList<int> starts;
    const QByteArray all = rtcm3Stream(f, 9000, &starts);
    const int end = windowEnd(all, starts, 3100, at);

    f.stream->processData(all.left(end));
    QVERIFY(!f.stream->isInAnalysis());
    QVERIFY(f.stream->isRtcm3());
    feed(f, all, end, end + 1500, nextChunk);
    feed(f, all, end + 1500, all.size(), 500);

    const QByteArray out = fannedOut(*f.server);
    QCOMPARE(out.size(), all.size());
    QVERIFY(out == all);
    // The frames after the cut one are decoded, not passed through raw.
    int after = 0;
    for (int start : starts)
        after += start >= end ? 1 : 0;
    QVERIFY2(f.stream->getMsgsDecoded() >= after - 1, qPrintable(QString::number(f.stream->getMsgsDecoded())));
}

// Parsing switched off and on again analyses the stream anew, starting
// mid-frame: the end of that window passes the cut frame through too.
void TestProcessStreamPassThrough::rtcm3BytesSurviveALaterAnalysisEnd()
{
    QFETCH(int, at);
    QFETCH(int, nextChunk);
    StreamFixture f;
    f.stream->setSendDuringUDecode(true);
    QList<int> starts;
    const QByteArray all = rtcm3Stream(f, 16000, &starts);

    feed(f, all, 0, 4000, 1000);
    QVERIFY(f.stream->isRtcm3());
    feed(f, all, 4000, 4420, 420);
    f.stream->setParsing(false, false, false, true);
    feed(f, all, 4420, 5037, 617);
    f.stream->setParsing(true, false, false, true);
    feed(f, all, 5037, 6500, 731); // starts inside a frame
    QVERIFY(f.stream->isInAnalysis());
    const int end = windowEnd(all, starts, 8200, at);
    feed(f, all, 6500, end, end - 6500);
    QVERIFY(!f.stream->isInAnalysis());
    QVERIFY(f.stream->isRtcm3());
    feed(f, all, end, end + 1500, nextChunk);
    feed(f, all, end + 1500, all.size(), 500);

    const QByteArray out = fannedOut(*f.server);
    QCOMPARE(out.size(), all.size());
    QVERIFY(out == all);
}

// An analysis run again while the decoder holds half a frame: that half
// goes out before the raw bytes of the new window.
void TestProcessStreamPassThrough::rerunWhileDecodingKeepsTheHeldFrame()
{
    StreamFixture f;
    f.stream->setSendDuringUDecode(true);
    QList<int> starts;
    const QByteArray all = rtcm3Stream(f, 12000, &starts);
    feed(f, all, 0, 4000, 1000);
    feed(f, all, 4000, 4420, 420);
    QVERIFY(!starts.contains(4420));
    f.stream->setParsing(true, true, false, true);
    feed(f, all, 4420, all.size(), 613);
    QVERIFY(f.stream->isRtcm3());
    QCOMPARE(fannedOut(*f.server).size(), all.size());
    QVERIFY(fannedOut(*f.server) == all);
}

// With a filter set nothing goes out during the analysis; the frame cut by
// its end is then decoded whole instead of being dropped.
void TestProcessStreamPassThrough::cutFrameIsDecodedWhenNothingWentOutRaw()
{
    StreamFixture f;
    f.stream->setSendDuringUDecode(true);
    f.stream->zide().setZideFilterList({1033});
    f.stream->zide().setZideFilterActive(true);
    QList<int> starts;
    const QByteArray all = rtcm3Stream(f, 8000, &starts);
    // Cut an observation frame, which the filter passes.
    int cutFrame = 0;
    while (starts.at(cutFrame) < 3100 || Rtcm3Framer::messageNumber(all.mid(starts.at(cutFrame), 8)) != 1004)
        ++cutFrame;
    const int end = starts.at(cutFrame) + 10;

    f.stream->processData(all.left(end));
    QVERIFY(!f.stream->isInAnalysis());
    QVERIFY(f.server->calls.isEmpty());
    feed(f, all, end, all.size(), 300);

    QByteArray expected;
    for (int k = cutFrame; k < starts.size(); ++k) {
        const QByteArray frame = all.mid(starts.at(k), (k + 1 < starts.size() ? starts.at(k + 1) : all.size()) - starts.at(k));
        if (Rtcm3Framer::messageNumber(frame) != 1033)
            expected += frame;
    }
    QCOMPARE(fannedOut(*f.server).size(), expected.size());
    QVERIFY(fannedOut(*f.server) == expected);
}

void TestProcessStreamPassThrough::rtcm2BytesSurviveTheAnalysisEnd_data()
{
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("nextChunk");
    for (int end : {3001, 3002, 3005, 3010, 3017})
        for (int next : {1, 5, 4096})
            QTest::newRow(qPrintable(QStringLiteral("window to %1, then %2-byte chunks").arg(end).arg(next))) << end << next;
}

void TestProcessStreamPassThrough::rtcm2BytesSurviveTheAnalysisEnd()
{
    QFETCH(int, end);
    QFETCH(int, nextChunk);
    StreamFixture f;
    f.stream->setSendDuringUDecode(true);
    Rtcm2TestEncoder enc;
    QByteArray pos;
    for (qint32 v : {433129735, 56755564, 463313373})
        for (int s = 24; s >= 0; s -= 8)
            pos.append(char((v >> s) & 0xFF));
    const QByteArray corrections("\x05\x00\x64\x02\x17\x0C\xFF\x9C\xFE\x21", 10);
    QByteArray all;
    for (int i = 0; all.size() < 7000; ++i) {
        all += enc.message(3, 100, i * 2, i % 8, pos);
        all += enc.message(1, 100, i * 2 + 1, (i + 1) % 8, corrections);
    }

    f.stream->processData(all.left(end));
    QVERIFY(!f.stream->isInAnalysis());
    QVERIFY(f.stream->isRtcm2());
    feed(f, all, end, end + 600, nextChunk);
    feed(f, all, end + 600, all.size(), 400);

    QCOMPARE(fannedOut(*f.server).size(), all.size());
    QVERIFY(fannedOut(*f.server) == all);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestProcessStreamPassThrough)
#include "tst_processstream_passthrough.moc"
