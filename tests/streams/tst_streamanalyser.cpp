// The format analyser: signatures and decoders per format, the incremental
// RTCM 3 scan against a scan of the whole buffer, bounded memory, CMR frames
// that lie about their size, and escaping of stream text.
#include "streams/streamanalyser.h"

#include "model/mountpt.h"
#include "foundation/console.h"
#include "foundation/consoleentry.h"
#include "streams/processstream.h"
#include "support/rtcm3testencoder.h"
#include "support/streamfixture.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

QByteArray ggaSentence()
{
    return QByteArrayLiteral("$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
}

QByteArray rtcm3Frames()
{
    Rtcm3TestEncoder enc;
    QByteArray all;
    for (int s = 0; s < 3; ++s) {
        enc.setEpoch(s);
        all += enc.frame(1004) + enc.frame(1012) + enc.frame(1005);
    }
    return all;
}

QByteArray rtcm2Bytes()
{
    QByteArray b;
    for (int i = 0; b.size() < 1001; ++i)
        b.append(char(0x40 + (i % 0x3F)));
    b[10] = 0x66;
    b[20] = 0x59;
    b[1000] = 0x66;
    return b;
}

// A CMR+ page: STX, status, type, length, station, page, pages, data, sum, ETX.
QByteArray cmrPlusPage(int page, int pages, const QByteArray &data)
{
    QByteArray f("\x02\x00\x94", 3);
    f.append(char(3 + data.size()));
    f.append(char(7));
    f.append(char(page));
    f.append(char(pages));
    f += data;
    f.append(char(0x55));
    f.append(char(0x03));
    return f;
}

// A reference station block: type 2, length 21, X/Y/Z in millimetres, then
// height, east and north in millimetres as 14-bit fields.
QByteArray stationBlock(qint64 xmm, qint64 ymm, qint64 zmm, int hmm, int emm, int nmm)
{
    BitWriter w;
    w.put(8, 2);
    w.put(8, 21);
    for (qint64 v : {xmm, ymm, zmm}) {
        w.putSigned(32, v >> 2);
        w.put(8, quint64(v & 3));
    }
    w.putSigned(14, hmm);
    w.putSigned(14, emm);
    w.putSigned(14, nmm);
    w.put(6, 0);
    return w.bytes();
}

QByteArray navComBytes()
{
    return QByteArray("\x02\x99\x66\x10\x20\x30\x03", 7);
}

// The RTCM 3 frame count of a scan over the whole buffer at once.
int wholeBufferCount(const QByteArray &b, QSet<int> *numbers)
{
    int count = 0;
    int p = b.indexOf('\xD3');
    while (p >= 0 && b.size() - p - 1 > 6) {
        const quint8 b1 = quint8(b.at(p + 1));
        if (b1 < 4) {
            const int len = ((b1 * 256) & 0x3FF) | quint8(b.at(p + 2));
            const int q = p + len + 6;
            if (q < b.size() && (quint8(b.at(q)) == 0xD3 || quint8(b.at(q)) == 0x0D)) {
                ++count;
                numbers->insert(quint8(b.at(p + 3)) * 16 + quint8(b.at(p + 4)) / 16);
            }
            p = b.indexOf('\xD3', q);
        } else {
            p = b.indexOf('\xD3', p + 1);
        }
    }
    return count;
}

} // namespace

class TestStreamAnalyser : public QObject
{
    Q_OBJECT

private slots:
    void formatsDetectedAndDecoded_data();
    void formatsDetectedAndDecoded();
    void rtcm2NeedsSevenBitHistory();
    void rtcm3ScanEqualsWholeBufferInAnySplit();
    void memoryStaysFlat();
    void cmrPlusPagesDecodeTheStation();
    void lyingCmrFramesRunClean();
    void ubitnStaysInsideItsBuffer();
    void streamTextIsEscaped();
};

void TestStreamAnalyser::formatsDetectedAndDecoded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("detected");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("GGA") << ggaSentence() << "NMEA" << "NMEA";
    QTest::newRow("GGA without checksum") << QByteArray("$GPGGA,120000.00,4807.038,N\r\n") << "Nothing" << "Nothing";
    QTest::newRow("UBX") << ubxFrame() << "uBlox" << "uBlox";
    QTest::newRow("UBX and RTCM 3") << ubxFrame() + rtcm3Frames() << "uBlox, RTCM3" << "uBlox, RTCM3";
    QTest::newRow("RTCM 3") << rtcm3Frames() << "RTCM3" << "RTCM3";
    QTest::newRow("RTCM 2") << rtcm2Bytes() << "RTCM2" << "RTCM2";
    const QByteArray station = stationBlock(4331297348LL, 567555639, 4633133728LL, 1234, -56, 78);
    QTest::newRow("CMR+ pages") << cmrPlusPage(0, 1, station.left(12)) + cmrPlusPage(1, 1, station.mid(12))
                                << "CMR/CMR+" << "CMR/CMR+";
    QTest::newRow("NavCom") << navComBytes() << "NCT/JohnD" << "Nothing";
    QTest::newRow("nothing") << QByteArray(500, 'z') << "Nothing" << "Nothing";
}

void TestStreamAnalyser::formatsDetectedAndDecoded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, detected);
    QFETCH(QString, decoded);
    MountPt mp;
    mp.setName(QStringLiteral("AN1"));
    StreamAnalyser analyser(nullptr, false, nullptr, &mp);
    analyser.scan(bytes, false, false);
    QCOMPARE(analyser.detectedText(), detected);
    QCOMPARE(analyser.decodedText(), decoded);
    QCOMPARE(analyser.getBytesSeen(), qint64(bytes.size()));
}

void TestStreamAnalyser::rtcm2NeedsSevenBitHistory()
{
    MountPt mp;
    StreamAnalyser analyser(nullptr, false, nullptr, &mp);
    const QByteArray b = rtcm2Bytes();
    analyser.scan(b.left(1000), false, false);
    QVERIFY(!analyser.isRtcm2Decoded()); // not before 1,001 bytes
    analyser.scan(b.mid(1000), false, false);
    QVERIFY(analyser.isRtcm2Decoded());

    StreamAnalyser spoilt(nullptr, false, nullptr, &mp);
    spoilt.scan(QByteArray(1, char(0x80)), false, false); // one high byte anywhere rules it out
    spoilt.scan(b, false, false);
    QVERIFY(!spoilt.isRtcm2Decoded());
}

void TestStreamAnalyser::rtcm3ScanEqualsWholeBufferInAnySplit()
{
    QByteArray stream = rtcm3Frames();
    stream.insert(0, QByteArray("\xD3\x05junk", 6));                  // a false preamble (length byte >= 4)
    stream.insert(40, QByteArray("\xD3\x00\x02\x12", 4));             // a short frame in the middle
    stream += QByteArray("\r\n") + rtcm3Frames() + QByteArray(1, '\r'); // CR ends the last frame
    QSet<int> numbers;
    const int expected = wholeBufferCount(stream, &numbers);
    QVERIFY(expected > 10);
    QRandomGenerator rng(7);
    for (int round = 0; round < 50; ++round) {
        MountPt mp;
        StreamAnalyser analyser(nullptr, false, nullptr, &mp);
        for (int p = 0; p < stream.size();) {
            const int n = 1 + int(rng.bounded(200));
            analyser.scan(stream.mid(p, n), false, false);
            p += n;
        }
        int count = 0;
        const QString text = analyser.rtcm3FramesText(QByteArray(), &count);
        QCOMPARE(count, expected);
        for (int n : numbers)
            QVERIFY(text.contains(QString::number(n)));
    }
}

void TestStreamAnalyser::memoryStaysFlat()
{
    MountPt mp;
    StreamAnalyser analyser(nullptr, false, nullptr, &mp);
    QByteArray chunk = rtcm3Frames() + ggaSentence() + ubxFrame() + QByteArray("$GPGSV,partial");
    chunk = chunk.leftJustified(1024, 'x');
    qint64 early = 0;
    for (int i = 0; i < 50 * 1024; ++i) {
        analyser.scan(chunk, true, true);
        if (i == 1024)
            early = analyser.getMemoryUse();
    }
    QVERIFY(analyser.getMemoryUse() <= early + 2048);
    QCOMPARE(analyser.getBytesSeen(), qint64(50) * 1024 * 1024);
}

void TestStreamAnalyser::cmrPlusPagesDecodeTheStation()
{
    MountPt mp;
    Console console;
    StreamAnalyser analyser(nullptr, false, &console, &mp);
    const QByteArray station = stationBlock(4331297348LL, 567555639, 4633133728LL, 1234, -56, 78);
    analyser.scan(cmrPlusPage(0, 1, station.left(12)), false, true);
    analyser.scan(cmrPlusPage(1, 1, station.mid(12)), false, true);
    const StreamAnalyser::Station &s = analyser.station();
    QVERIFY(s.valid);
    QCOMPARE(s.x, 4331297.348);
    QCOMPARE(s.y, 567555.639);
    QCOMPARE(s.z, 4633133.728);
    QCOMPARE(s.height, 1.234);
    QCOMPARE(s.east, -0.056);
    QCOMPARE(s.north, 0.078);
    bool done = false;
    for (const ConsoleEntry &e : console.snapshot())
        done = done || e.text.contains(QLatin1String("Msg Frame Done"));
    QVERIFY(done);
}

// Frames whose length bytes lie, frames cut short, CMR+ blocks that claim more
// than was assembled: every read stays within the bytes present.
void TestStreamAnalyser::lyingCmrFramesRunClean()
{
    MountPt mp;
    Console console;
    StreamAnalyser analyser(nullptr, true, &console, &mp);
    QList<QByteArray> cases = {
        QByteArray("\x02\x00\x93\xFF\x20\x20", 6),                    // CMR claiming 255 bytes
        QByteArray("\x02\x00\x93", 3),                                // nothing after the type
        QByteArray("\x02\x00\x94\x01\x07", 5),                        // CMR+ under 7 bytes
        cmrPlusPage(0, 0, QByteArray("\x02\xF0\x01\x02", 4)),         // block claims 240 bytes
        QByteArray("\x02\x00\x93\x18") + QByteArray(8, '\x20') + QByteArray(1, '\x03'), // type 1, cut short
    };
    QByteArray type1("\x02\x00\x93\x19", 4);
    type1.append(char(0x20)).append(char(0x20)); // version 1, message type 1
    type1 += QByteArray(18, '\x7F');
    cases << type1;
    QRandomGenerator rng(3);
    for (int i = 0; i < 200; ++i) {
        QByteArray junk(int(rng.bounded(60)), '\0');
        for (char &c : junk)
            c = char(rng.bounded(256));
        junk.prepend(QByteArray("\x02\x00", 2).append(char(0x93 + rng.bounded(2))));
        cases << junk;
    }
    for (const QByteArray &c : qAsConst(cases))
        analyser.scan(c, true, true);
    QVERIFY(analyser.isCmrDecoded());
}

void TestStreamAnalyser::ubitnStaysInsideItsBuffer()
{
    const QByteArray b("\x12\x34\x56\x78", 4);
    QCOMPARE(StreamAnalyser::ubitn(b, 3, 0, 32), 0x12345678u);
    QCOMPARE(StreamAnalyser::ubitn(b, 3, 4, 8), 0x67u);
    QCOMPARE(StreamAnalyser::ubitn(b, 3, 0, 33), 0u);
    QCOMPARE(StreamAnalyser::ubitn(b, 3, 32, 1), 0u);
    QCOMPARE(StreamAnalyser::ubitn(b, 1, 0, 32), 0u); // would read before the buffer
    QCOMPARE(StreamAnalyser::ubitn(b, 4, 0, 8), 0u);  // past its end
}

void TestStreamAnalyser::streamTextIsEscaped()
{
    StreamFixture f;
    f.stream->setParsing(false, false, false, true);
    f.stream->dataLog().setShowAscii(true);
    f.stream->dataLog().setShowMsgTypes(true);
    f.stream->processData(QByteArrayLiteral("$GPTXT,<script>alert(1)</script>*00\r\n"));
    bool asciiSeen = false, nmeaSeen = false;
    for (const ConsoleEntry &e : f.console.snapshot()) {
        QVERIFY2(!e.text.contains(QLatin1String("<script>")), qPrintable(e.text));
        asciiSeen = asciiSeen || e.text.contains(QLatin1String("&lt;script&gt;alert(1)"));
        nmeaSeen = nmeaSeen || e.text.contains(QLatin1String("NMEA-183 msgs, found"));
    }
    QVERIFY(asciiSeen);
    QVERIFY(nmeaSeen);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestStreamAnalyser)
#include "tst_streamanalyser.moc"
