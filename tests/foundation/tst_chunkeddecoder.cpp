// The incremental chunked-transfer decoder: the same body split at every
// position gives the same data, and malformed framing stops it.
#include "foundation/chunkeddecoder.h"

#include <QtTest>

class TestChunkedDecoder : public QObject
{
    Q_OBJECT
private slots:
    void everySplitGivesTheSameData();
    void framingErrors_data();
    void framingErrors();
};

void TestChunkedDecoder::everySplitGivesTheSameData()
{
    // Size lines in both cases, an extension, data holding CR LF and a
    // trailer after the last chunk.
    const QByteArray data1("ab\r\ncd\r\n\xD3\x00", 10);
    const QByteArray body = QByteArray("a;ext=1\r\n") + data1 + "\r\n" + "1A\r\n" + QByteArray(26, 'x') + "\r\n"
        + "1a\r\n" + QByteArray(26, 'y') + "\r\n0\r\nX-Trailer: 1\r\n\r\nignored";
    const QByteArray expected = data1 + QByteArray(26, 'x') + QByteArray(26, 'y');
    for (int a = 0; a <= body.size(); ++a) {
        for (int b = a; b <= body.size(); b += 7) {
            ChunkedDecoder d;
            QByteArray out = d.feed(body.left(a));
            out += d.feed(body.mid(a, b - a));
            out += d.feed(body.mid(b));
            QCOMPARE(out, expected);
            QVERIFY(d.isFinished());
            QVERIFY(!d.hasError());
        }
    }
    // Byte by byte, and a 5-digit size.
    ChunkedDecoder d;
    const QByteArray big(0x10000, '\n');
    const QByteArray bigBody = "10000\r\n" + big + "\r\n0\r\n\r\n";
    QByteArray out;
    for (const char ch : bigBody)
        out += d.feed(QByteArray(1, ch));
    QCOMPARE(out, big);
    QVERIFY(d.isFinished());
}

void TestChunkedDecoder::framingErrors_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("not hex") << QByteArray("zz\r\nabc\r\n") << QByteArray();
    QTest::newRow("empty size") << QByteArray("\r\nabc\r\n") << QByteArray();
    QTest::newRow("negative") << QByteArray("-5\r\nabcde\r\n") << QByteArray();
    QTest::newRow("data longer than size") << QByteArray("2\r\nabc\r\n") << QByteArray("ab");
    QTest::newRow("endless size line") << QByteArray(ChunkedDecoder::kMaxLineBytes + 10, '1') << QByteArray();
}

void TestChunkedDecoder::framingErrors()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, before);
    ChunkedDecoder d;
    QCOMPARE(d.feed(body), before);
    QVERIFY(d.hasError());
    QVERIFY(!d.errorText().isEmpty());
    // Nothing more is decoded after an error.
    QCOMPARE(d.feed("3\r\nabc\r\n"), QByteArray());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestChunkedDecoder)
#include "tst_chunkeddecoder.moc"
