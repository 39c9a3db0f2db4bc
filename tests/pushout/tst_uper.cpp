// The RTCMcorrections frame in unaligned PER: the two known vectors byte for
// byte, the encode error table, the open-type length at its 127/128
// boundary and the largest frame, each decoded back.
#include "caster/connection/asn1handler.h"
#include "streams/j2735uper.h"

#include <QtTest>

// Encodes correction frames from lists of byte strings and checks size, header octets and content,
// then decodes them back through a shared helper. Expected sizes follow from the bit count of the
// value, rounded up to whole bytes, plus two bytes of message id and one or two length octets.
// Damaged frames go to the decoder directly and then to asn1handler, which reports the outcome as
// text instead of a code.
class TestUper : public QObject
{
    Q_OBJECT
private:
    // The fixed text has 66 characters, so a one-digit n gives 67 bytes; a longer number would
    // change the sizes checked in knownVectors.
    static QByteArray sampleItem(int n)
    {
        return QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz-300") + QByteArray::number(n);
    }
    // Takes the counter as passed to encode and reduces it itself. A failed QCOMPARE leaves this
    // helper but not its caller, so the calling test runs on with the failure recorded.
    static void roundTrip(const QByteArray &frame, int counter, int rev, const QList<QByteArray> &items)
    {
        J2735Uper::Corrections c;
        QCOMPARE(J2735Uper::decode(frame, &c), 0);
        QCOMPARE(c.msgCnt, counter % 128);
        QCOMPARE(c.rev, rev);
        QCOMPARE(c.items, items);
    }

private slots:
    void knownVectors()
    {
        const QList<QByteArray> three{sampleItem(0), sampleItem(1), sampleItem(2)};
        QCOMPARE(three.at(0).size(), 67);
        // Starts at a non-zero value, so the check for 0 shows that encode writes the code on
        // success too.
        int e = 1;
        const QByteArray sample = J2735Uper::encode(1, J2735Uper::RevUnknown, three, &e);
        QCOMPARE(e, 0);
        // 18 + 3 * (10 + 67 * 8) = 1656 bits are 207 bytes; with two id bytes and two length
        // octets that makes 211. 207 is 0xcf, shown as 80 cf in the header.
        QCOMPARE(sample.size(), 211);
        QCOMPARE(sample, asn1handler::samplePayload());
        QCOMPARE(sample.left(4).toHex(' '), QByteArray("00 1c 80 cf"));
        roundTrip(sample, 1, 0, three);

        const QList<QByteArray> one{QByteArray::fromHex("d3000047")};
        const QByteArray small = J2735Uper::encode(5, J2735Uper::RevRtcm3, one, &e);
        QCOMPARE(e, 0);
        // 18 + 10 + 32 = 60 bits fill 8 bytes, the 08 in third place. The 10-bit length field
        // holds 3, one less than the item's 4 bytes, and the last 4 bits are padding.
        QCOMPARE(small.toHex(' '), QByteArray("00 1c 08 00 54 00 3d 30 00 04 70"));
        roundTrip(small, 5, 2, one);
        // The counter is carried modulo 128.
        roundTrip(J2735Uper::encode(128 + 7, J2735Uper::RevRtcm2, one, &e), 7, 1, one);
    }

    // The rows step just outside the limits: no item and six where 1 to 5 fit, and an empty and a
    // 1024-byte item where 1 to 1023 bytes fit.
    void encodeErrors_data()
    {
        QTest::addColumn<QList<QByteArray>>("items");
        QTest::addColumn<int>("error");
        QTest::newRow("no item") << QList<QByteArray>{} << int(J2735Uper::NoItem);
        QTest::newRow("six items") << QList<QByteArray>{"a", "b", "c", "d", "e", "f"} << int(J2735Uper::TooManyItems);
        QTest::newRow("empty item") << QList<QByteArray>{QByteArray("a"), QByteArray()} << int(J2735Uper::EmptyItem);
        QTest::newRow("1024 bytes") << QList<QByteArray>{QByteArray(1024, 'a')} << int(J2735Uper::ItemTooLong);
    }
    void encodeErrors()
    {
        QFETCH(QList<QByteArray>, items);
        QFETCH(int, error);
        // Starts at 0, the success value, so a code that was not written would fail the
        // comparison.
        int e = 0;
        QVERIFY(J2735Uper::encode(3, J2735Uper::RevRtcm3, items, &e).isEmpty());
        QCOMPARE(e, error);
        QVERIFY(e < 0);
        QVERIFY(!J2735Uper::errorText(e).isEmpty());
    }

    // The value is 18 bits, then 10 bits and the octets per item: an item
    // of 123 bytes makes 127 octets (one length octet), 124 bytes 128 (two).
    void lengthBoundaryAndLargest_data()
    {
        QTest::addColumn<int>("itemBytes");
        QTest::addColumn<int>("itemCount");
        QTest::addColumn<int>("valueBytes");
        QTest::newRow("L=127") << 123 << 1 << 127;
        QTest::newRow("L=128") << 124 << 1 << 128;
        // 18 + 5 * 8194 = 40988 bits; adding 7 before the division rounds up to 5124 bytes.
        QTest::newRow("5 x 1023") << 1023 << 5 << (18 + 5 * (10 + 1023 * 8) + 7) / 8;
    }
    void lengthBoundaryAndLargest()
    {
        QFETCH(int, itemBytes);
        QFETCH(int, itemCount);
        QFETCH(int, valueBytes);
        QList<QByteArray> items;
        // The fill byte goes up from 0xa5 with the index, so swapped or repeated items fail the
        // round trip.
        for (int i = 0; i < itemCount; ++i)
            items.append(QByteArray(itemBytes, char(0xa5 + i)));
        int e = 1;
        const QByteArray frame = J2735Uper::encode(42, J2735Uper::RevRtcm3, items, &e);
        QCOMPARE(e, 0);
        // Up to 127 the length is one plain octet. From 128 it takes two with the top bit set: 128
        // becomes 80 80, and 5124 (0x1404) becomes 94 04.
        const int lengthOctets = valueBytes < 128 ? 1 : 2;
        QCOMPARE(frame.size(), 2 + lengthOctets + valueBytes);
        if (lengthOctets == 1)
            QCOMPARE(int(quint8(frame.at(2))), valueBytes);
        else
            QCOMPARE(((int(quint8(frame.at(2))) << 8) | quint8(frame.at(3))), 0x8000 | valueBytes);
        roundTrip(frame, 42, 2, items);
    }

    void decodeRefusesDamage()
    {
        int e = 0;
        const QByteArray good = J2735Uper::encode(5, 2, {QByteArray::fromHex("d3000047")}, &e);
        J2735Uper::Corrections c;
        // The length octet still announces 8 value bytes, but after the cut 6 are left.
        QCOMPARE(J2735Uper::decode(good.left(good.size() - 2), &c), int(J2735Uper::Truncated));
        QByteArray other = good;
        // The id fills the first two bytes, 00 1c for 28, so changing the low one makes a
        // different message of unchanged length.
        other[1] = char(0x1d); // messageId 29
        QCOMPARE(J2735Uper::decode(other, &c), int(J2735Uper::NotRtcm));

        asn1handler h(nullptr, false, nullptr, QStringLiteral("asn"), QStringLiteral("asn"));
        // The length is non-zero here and the pointer is valid in the next call, so each message
        // is tied to its own condition.
        QCOMPARE(h.decodeMessageFrame(nullptr, 3, false), QStringLiteral("Error: No pointer to message buffer."));
        QCOMPARE(h.decodeMessageFrame(good.constData(), 0, false), QStringLiteral("Error: Zero length message buffer."));
        QVERIFY(h.decodeMessageFrame(other.constData(), other.size(), false).startsWith(QLatin1String("WARNING: ASN.1 Decode")));
        const QString shown = h.decodeMessageFrame(good.constData(), good.size(), false);
        QVERIFY(shown.contains(QLatin1String("msgCnt: 5")));
        QVERIFY(shown.contains(QLatin1String("rtcmRev3")));
        QVERIFY(shown.contains(QLatin1String("d3 00 00 47")));
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestUper)
#include "tst_uper.moc"
