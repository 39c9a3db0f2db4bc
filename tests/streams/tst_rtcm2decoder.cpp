// RTCM 2 messages from the test encoder through the decoder: results,
// counts, description lines, CR LF handling, station check and chunks that
// split messages.
#include "foundation/console.h"
#include "streams/rtcm2decoder.h"
#include "support/rtcm2testencoder.h"

#include <QtTest>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

// Feeds a Rtcm2Decoder with messages that initTestCase builds once through a single encoder and
// keeps in member arrays. Each case hands one or more of these, or of its own, to consume(), which
// appends to parallel lists of raw frames, unpacked words, types and description lines and returns
// how many messages it finished. The case then compares the lists with the decoder's counters and
// state. Messages are joined in the order they were encoded, because a preamble's polarity depends
// on the word before it.
class TestRtcm2Decoder : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the other slots and then runs them in the order declared
    // here, so moving a slot changes which case sees a fresh heap.
    void initTestCase();
    // First: later cases leave freed heap that a new state could reuse.
    void withoutMemoryMessagesStillGoOn();
    void messagesOfEachKind();
    void splitChunksAndStationCheck();
    void readers();

private:
    // Gathers the output of several consume() calls on one decoder. The lists run in parallel:
    // entry i of each belongs to the same message.
    struct Consumed
    {
        // A frame holds bytes as received; its words entry holds the message unpacked, 6 header
        // bytes followed by the payload.
        QList<QByteArray> frames, words;
        QList<int> types;
        QList<QString> texts;
        int count = 0;
    };
    static Consumed consumeInChunks(Rtcm2Decoder &decoder, const QByteArray &stream, int size);

    QByteArray m_type3, m_type1, m_type17, m_type18, m_type42, m_type60, m_type1b;
};

TestRtcm2Decoder::Consumed TestRtcm2Decoder::consumeInChunks(Rtcm2Decoder &decoder, const QByteArray &stream,
                                                             int size)
{
    Consumed c;
    // mid() cuts the last piece short, so size need not divide the stream, and a size beyond its
    // length gives a single chunk.
    for (int pos = 0; pos < stream.size(); pos += size) {
        const int n = decoder.consume(stream.mid(pos, size), &c.frames, &c.words, &c.types, &c.texts);
        // consume() can return -1, which must not be taken off the sum.
        if (n > 0)
            c.count += n;
    }
    return c;
}

static QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

void TestRtcm2Decoder::initTestCase()
{
    Rtcm2TestEncoder enc;
    // Type 3: the station's ECEF position in centimetres.
    QByteArray pos;
    for (qint32 v : {433129735, 56755564, 463313373}) {
        // Highest byte first, 4 bytes a coordinate and 12 in all. 433129735 cm comes back from the
        // decoder as 4331297.35 m.
        for (int s = 24; s >= 0; s -= 8)
            pos.append(char((v >> s) & 0xFF));
    }
    m_type3 = enc.message(3, 100, 1000, 1, pos);
    // Type 1: two satellites (scale, UDRE, PRN, PRC, RRC, IOD: 40 bits each).
    m_type1 = enc.message(1, 100, 1001, 2, bytes({0x05, 0x00, 0x64, 0x02, 0x17, 0x0C, 0xFF, 0x9C, 0xFE, 0x21}));
    m_type17 = enc.message(17, 100, 1002, 3, QByteArray(60, '\0'));
    // Type 18 with no satellite records: RTKLIB decodes it to "nothing new".
    m_type18 = enc.message(18, 100, 1002, 3, QByteArray(3, '\0'));
    m_type42 = enc.message(42, 100, 1003, 4, QByteArray(6, '\x11'));
    m_type60 = enc.message(60, 100, 1004, 5, QByteArray(3, '\0'));
    m_type1b = enc.message(1, 100, 1005, 6, QByteArray(5, '\0'));
}

void TestRtcm2Decoder::messagesOfEachKind()
{
    Console console;
    Rtcm2Decoder decoder;
    decoder.setUp(&console, false, QStringLiteral("127.0.0.1"));
    // setUp() alone creates no rtcm_t; the first chunk with data does.
    QVERIFY(!decoder.state().hasRtcm());
    const QByteArray stream =
        m_type3 + "\r\n" + m_type1 + "\r\n" + m_type17 + m_type18 + m_type42 + m_type60 + m_type1b;
    QList<QByteArray> frames, words;
    QList<int> types;
    QList<QString> texts;
    // Seven messages go in and six come out, since type 60 is refused.
    QCOMPARE(decoder.consume(stream, &frames, &words, &types, &texts), 6);
    QVERIFY(decoder.state().hasRtcm());
    QCOMPARE(types, (QList<int>{3, 1, 17, 18, 42, 1}));
    // CR LF between messages is not part of either frame; the refused type 60
    // leads the frame of the next good message.
    QCOMPARE(frames.at(0), m_type3);
    QCOMPARE(frames.at(1), m_type1);
    QCOMPARE(frames.at(2), m_type17);
    QCOMPARE(frames.at(3), m_type18);
    QCOMPARE(frames.at(4), m_type42);
    QCOMPARE(frames.at(5), m_type60 + m_type1b);
    // A 30-bit RTCM 2 word carries 24 data bits, or 3 bytes: the two header words give 6, the type
    // 3 payload 12.
    QCOMPARE(words.at(0).size(), 6 + 12);
    QCOMPARE(words.at(2).size(), 6 + 60);
    // The number in brackets is the unpacked length, 6 + 12 = 18. The time is the raw Z-count
    // times 0.6 s: 1000 gives 600.0, and 1003 below gives 601.8.
    QCOMPARE(texts.at(0), QStringLiteral("RTCM  3 (  18) zCnt=  600.0 staID=100 seqNo=1"));
    QCOMPARE(texts.at(4), QStringLiteral("RTCM 42 (  12) zCnt=  601.8 staID=100 seqNo=4"));
    // The type 1 that follows type 42 in the stream leaves this text in place.
    QCOMPARE(QString::fromLatin1(decoder.state().rtcm()->msg), QStringLiteral("Type 42, not decoded."));
    QVERIFY(qAbs(decoder.state().rtcm()->sta.pos[0] - 4331297.35) < 1e-6);
    QCOMPARE(decoder.getMsgCount(1), 2);
    QCOMPARE(decoder.getMsgCount(3), 1);
    QCOMPARE(decoder.getMsgCount(17), 1);
    QCOMPARE(decoder.getMsgCount(18), 1);
    QCOMPARE(decoder.getMsgCount(42), 1);
    QCOMPARE(decoder.getMsgCount(60), 0);
    QCOMPARE(decoder.getMsgCount(0), 0);
    QCOMPARE(decoder.sizeInMemory(), int(sizeof(Rtcm2Decoder) + sizeof(rtcm_t)));

    decoder.clearCounts();
    QCOMPARE(decoder.getMsgCount(1), 0);
    // An empty chunk gives -1 rather than 0, and the lists keep the six entries they had.
    QCOMPARE(decoder.consume(QByteArray(), &frames, &words, &types, &texts), -1);
    QCOMPARE(frames.size(), 6);
}

void TestRtcm2Decoder::splitChunksAndStationCheck()
{
    const QByteArray stream = m_type3 + m_type1 + m_type17 + m_type18 + m_type42;
    // A 30-bit word travels as 5 bytes of 6 bits each. None of these sizes is a multiple of 5, so
    // the cuts fall at changing places inside the words.
    for (int size : {1, 2, 7, 23, 64}) {
        Rtcm2Decoder decoder;
        const Consumed c = consumeInChunks(decoder, stream, size);
        QCOMPARE(c.count, 5);
        QCOMPARE(c.types, (QList<int>{3, 1, 17, 18, 42}));
    }
    // A frame holds only the bytes of the chunk in which it completed.
    Rtcm2Decoder split;
    // 1000 exceeds the length, so this is one call: it completes the type 3 and leaves 7 bytes of
    // the type 1 pending in the decoder.
    Consumed first = consumeInChunks(split, m_type3 + m_type1.left(7), 1000);
    QCOMPARE(first.frames, (QList<QByteArray>{m_type3}));
    Consumed second = consumeInChunks(split, m_type1.mid(7), 1000);
    QCOMPARE(second.frames, (QList<QByteArray>{m_type1.mid(7)}));
    QCOMPARE(second.types, (QList<int>{1}));
    // Preambles arrive plain and inverted, depending on the word before.
    Rtcm2TestEncoder chain;
    QByteArray run = chain.message(3, 100, 0, 0, QByteArray(12, '\0'));
    int inverted = 0;
    for (int i = 0; i < 12; ++i) {
        // A different fill byte for each message varies the parity bits, and with them the
        // polarity of the next preamble.
        run += chain.message(1, 100, i + 1, i, QByteArray(5, char(i * 37)));
        inverted += chain.lastPreambleInverted() ? 1 : 0;
    }
    // Both polarities must occur among the 12 type 1 messages, or the run would prove nothing
    // about one of them.
    QVERIFY(inverted > 0 && inverted < 12);
    Rtcm2Decoder chained;
    QCOMPARE(consumeInChunks(chained, run, 5).count, 13);

    // Once a type 3 has set the station, another station's messages are refused.
    Rtcm2TestEncoder enc;
    const QByteArray own = enc.message(3, 100, 10, 0, QByteArray(12, '\0'));
    const QByteArray foreign = enc.message(1, 200, 11, 1, QByteArray(6, '\0'));
    Rtcm2Decoder decoder;
    const Consumed c = consumeInChunks(decoder, own + foreign, 1000);
    QCOMPARE(c.types, (QList<int>{3}));
    QCOMPARE(decoder.getMsgCount(1), 0);
    // Neither the accepted type 3 nor the refused message changes last_type from its starting
    // value.
    QCOMPARE(decoder.state().last_type, -1);
}

void TestRtcm2Decoder::readers()
{
    Rtcm2Decoder decoder;
    QList<QByteArray> frames, words;
    QList<int> types;
    QList<QString> texts;
    Rtcm2TestEncoder enc;
    decoder.consume(enc.message(1, 100, 1001, 2, QByteArray(5, '\0')), &frames, &words, &types, &texts);
    QCOMPARE(words.size(), 1);
    // Raw Z-count 1001 times 0.6 s is 600.6; the product is a double, hence the tolerance.
    QVERIFY(qAbs(Rtcm2Decoder::getZCount(words.at(0)) - 600.6) < 1e-9);
    QCOMPARE(Rtcm2Decoder::getSeqNo(words.at(0)), 2);
    // The low six bits of a byte carry data. 0x66 holds 100110; inverted that is 011001, which
    // under the same top bits 01 reads 0x59.
    const unsigned char e = 0x66, o = 0x59, z = 0x00;
    QCOMPARE(Rtcm2Decoder::getPreambleLetter(&e), QStringLiteral("E"));
    QCOMPARE(Rtcm2Decoder::getPreambleLetter(&o), QStringLiteral("O"));
    QCOMPARE(Rtcm2Decoder::getPreambleLetter(&z), QStringLiteral("?"));
    QCOMPARE(Rtcm2Decoder::getPreambleLetter(nullptr), QStringLiteral("x"));
}

// With the address space capped below what a decoder state needs, the
// state cannot be created: one entry says so, and the messages go on as
// received so the stream keeps flowing.
void TestRtcm2Decoder::withoutMemoryMessagesStillGoOn()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves the address space this test caps");
#endif
    Console console;
    Rtcm2Decoder decoder;
    decoder.setUp(&console, false, QStringLiteral("127.0.0.1"));
    const QByteArray stream = m_type3 + m_type1 + m_type17;
    Consumed first, second;
    // Space for the results is set aside before the cap, so that growing these lists does not
    // compete for the little memory left under it.
    first.frames.reserve(8); first.words.reserve(8); first.types.reserve(8); first.texts.reserve(8);
    second.frames.reserve(8); second.words.reserve(8); second.types.reserve(8); second.texts.reserve(8);
    // Gives free heap back to the system before the size is measured; otherwise the state might
    // fit into memory the process already holds.
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    QVERIFY(statm.open(QIODevice::ReadOnly));
    // The first field of statm is the total virtual size in pages, the quantity that RLIMIT_AS
    // limits.
    const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
    QVERIFY(pages > 0);
    rlimit saved {};
    QVERIFY(getrlimit(RLIMIT_AS, &saved) == 0);
    rlimit capped = saved;
    // Leaves 256 KiB for small allocations. Only the soft limit is lowered, so the process may
    // raise it again without privileges.
    capped.rlim_cur = rlim_t(pages * sysconf(_SC_PAGESIZE) + 256 * 1024);
    QVERIFY(setrlimit(RLIMIT_AS, &capped) == 0);
    first.count = decoder.consume(stream, &first.frames, &first.words, &first.types, &first.texts);
    second.count = decoder.consume(m_type18, &second.frames, &second.words, &second.types, &second.texts);
    // Stored now and checked later: a failing QVERIFY returns from the function at once and would
    // leave the cap on for the cases that follow.
    const bool created = decoder.state().hasRtcm();
    QVERIFY(setrlimit(RLIMIT_AS, &saved) == 0);

    QVERIFY(!created);
    QCOMPARE(first.count, 3);
    QCOMPARE(first.frames, (QList<QByteArray>{m_type3, m_type1, m_type17}));
    QCOMPARE(first.types, (QList<int>{3, 1, 17}));
    QCOMPARE(first.words.at(0).size(), 6 + 12);
    // Without a state the line stops after type and length; the Z-count, station and sequence
    // number are missing.
    QCOMPARE(first.texts.at(0), QStringLiteral("RTCM  3 (  18):"));
    QCOMPARE(second.count, 1);
    QCOMPARE(second.types, (QList<int>{18}));
    const QVector<ConsoleEntry> entries = console.snapshot();
    // Two consume() calls ran without a state, yet the notice is written once.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).level, 2);
    QVERIFY(entries.at(0).text.contains("Unable to allocate memory for this stream"));

    // Memory back: the next chunk creates the state and decodes.
    QCOMPARE(decoder.consume(m_type42, &second.frames, &second.words, &second.types, &second.texts), 1);
    QVERIFY(decoder.state().hasRtcm());
    QCOMPARE(decoder.getMsgCount(42), 1);
}

#include "common/testmain.h"
// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included here, after
// the class.
VESK_TEST_GUILESS_MAIN(TestRtcm2Decoder)
#include "tst_rtcm2decoder.moc"
