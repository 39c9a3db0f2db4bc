// The DSRC output of a connected push-out, through the program's path (the
// source stream's processor hands each decoded chunk to the server's DSRC
// hook): RSU records received by two UDP targets on 127.0.0.1, decoded back
// to the source's RTCM frames; the grouping of a chunk's messages into
// items and records; the process-wide message counter; target lists; the
// test-messages mode.
#include "support/pushoutrig.h"

#include "caster/connection/asn1handler.h"
#include "common/testkit.h"
#include "foundation/rtklibapi.h"
#include "streams/j2735uper.h"
#include "streams/support/rtcm2testencoder.h"

#include <QUdpSocket>

#include <cstring>

using namespace pushouttest;

namespace {

QList<int> sizesOf(int count, int size)
{
    QList<int> out;
    for (int i = 0; i < count; ++i)
        out << size;
    return out;
}

// An RTCM 3 frame of a proprietary message type holding `size` bytes in all,
// checksummed by RTKLIB.
QByteArray frameOfSize(int size, int fill)
{
    const int payload = size - 6;
    QByteArray frame(size, char(fill));
    auto *b = reinterpret_cast<uint8_t *>(frame.data());
    setbitu(b, 0, 8, 0xD3);
    setbitu(b, 8, 6, 0);
    setbitu(b, 14, 10, uint32_t(payload));
    setbitu(b, 24, 12, 4094);
    setbitu(b, 36, 4, 0);
    setbitu(b, (3 + payload) * 8, 24, rtk_crc24q(b, 3 + payload));
    return frame;
}

QByteArray framesOf(const QList<int> &sizes)
{
    QByteArray out;
    for (int i = 0; i < sizes.size(); ++i)
        out += frameOfSize(sizes.at(i), 0x10 + i);
    return out;
}

QString rsuRecord(const QByteArray &payload)
{
    return QStringLiteral("Version=0.7\nType=RTCM\nPSID=0x8000\nPriority=0\nTxMode=CONT\nTxChannel=180\nTxInterval=0\n"
                          "DeliveryStart=\nDeliveryStop=\nSignature=False\nEncryption=False\nPayload=%1\r\n")
        .arg(QString::fromLatin1(payload.toHex()));
}

struct Target
{
    QUdpSocket socket;
    Target() { socket.bind(QHostAddress(QHostAddress::LocalHost), 0); }
    QList<QByteArray> take()
    {
        QList<QByteArray> out;
        while (socket.hasPendingDatagrams()) {
            QByteArray d(int(socket.pendingDatagramSize()), '\0');
            socket.readDatagram(d.data(), d.size());
            out << d;
        }
        return out;
    }
};

J2735Uper::Corrections decodeRecord(const QByteArray &datagram)
{
    J2735Uper::Corrections c;
    const int at = datagram.indexOf("Payload=");
    const QByteArray hex = datagram.mid(at + 8, datagram.size() - at - 8 - 2);
    const QByteArray frame = QByteArray::fromHex(hex);
    const int e = J2735Uper::decode(frame, &c);
    if (e != 0)
        c.msgCnt = e;
    return c;
}

// A rig whose source parses RTCM 3, a remote caster that accepts, and a
// connected DSRC push-out to the given UDP targets.
struct DsrcRig
{
    Rig rig;
    RemoteCaster remote;
    PushedOutBoundData *out = nullptr;

    bool start(const QString &udpList, const QVariantMap &extra = {})
    {
        rig.source->getProcessStream()->setParsing(true, false, true, true);
        QVariantMap values{{QStringLiteral("isDSRCtype"), true},
                           {QStringLiteral("udpActive"), true},
                           {QStringLiteral("udpList"), udpList}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            values.insert(it.key(), it.value());
        out = rig.makePushOut(remote.port(), values);
        return connect(out);
    }
    bool connect(PushedOutBoundData *slot)
    {
        slot->establishConnection(false, 9, false, 1);
        // The source's analysis: frames sent raw, no record yet.
        rig.feed(framesOf(sizesOf(40, 100)));
        slot->onRetryTimerTimeout();
        return waitFor([&] { return slot->connectionState() == StreamSlot::ConnectedWithData; }, 5000);
    }
};

} // namespace

class TestDsrc : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }

    void recordsReachBothTargets();
    void grouping_data();
    void grouping();
    void counterIsSharedAndWraps();
    void targetListKeepsItsSockets();
    void testMessagesMode();
    void rtcm2PayloadLog_data();
    void rtcm2PayloadLog();

private:
    QTemporaryDir m_home, m_data;
};

void TestDsrc::recordsReachBothTargets()
{
    Target a, b;
    DsrcRig d;
    QVERIFY(d.start(QStringLiteral("127.0.0.1:%1,127.000.000.001:%2").arg(a.socket.localPort()).arg(b.socket.localPort())));
    a.take();
    b.take();
    PushedOutBoundData::setMessageCounter(9);
    const QByteArray chunk = framesOf({30, 40});
    d.rig.feed(chunk);
    QList<QByteArray> got;
    QVERIFY(waitFor([&] { return (got = a.take()).size() == 1; }, 3000));
    QList<QByteArray> other;
    QVERIFY(waitFor([&] { return (other = b.take()).size() == 1; }, 3000));
    QCOMPARE(got.first(), other.first());

    int e = 1;
    const QByteArray frame = J2735Uper::encode(9, J2735Uper::RevRtcm3, {chunk.left(30), chunk.mid(30)}, &e);
    QCOMPARE(e, 0);
    QCOMPARE(QString::fromUtf8(got.first()), rsuRecord(frame));
    QCOMPARE(got.first().size(), 156 + 2 * frame.size());
    QCOMPARE(PushedOutBoundData::messageCounter(), 10);
    QCOMPARE(d.out->firstTargetDatagrams(), 1);

    // Each frame decodes to source frames that RTKLIB accepts.
    const J2735Uper::Corrections c = decodeRecord(got.first());
    rtcm_t *rtcm = static_cast<rtcm_t *>(calloc(1, sizeof(rtcm_t)));
    QVERIFY(init_rtcm(rtcm));
    for (const QByteArray &item : c.items) {
        int last = -2;
        for (char ch : item)
            last = input_rtcm3(rtcm, uint8_t(ch));
        QVERIFY(last >= 0);
        QCOMPARE(rtcm->len + 3, item.size());
    }
    free_rtcm(rtcm);
    free(rtcm);
}

void TestDsrc::grouping_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<QList<int>>>("records"); // item sizes per record
    QTest::addColumn<bool>("filtered");
    QTest::newRow("3 singles") << QList<int>{100, 100, 100} << QList<QList<int>>{{100, 100, 100}} << false;
    QTest::newRow("7 x 100: 4 items") << sizesOf(7, 100) << QList<QList<int>>{{200, 200, 200, 100}} << false;
    QTest::newRow("10 in pairs") << sizesOf(10, 100) << QList<QList<int>>{{200, 200, 200, 200, 200}} << false;
    QTest::newRow("12 over two records") << sizesOf(12, 100) << QList<QList<int>>{{200, 200, 200, 200, 200}, {200}}
                                       << false;
    QTest::newRow("a 1,100-byte pair splits") << QList<int>{550, 550, 50, 50, 50, 50}
                                            << QList<QList<int>>{{550, 550, 100, 100}} << false;
    QTest::newRow("over 1,400 bytes") << QList<int>{500, 500, 500} << QList<QList<int>>{} << false;
    QTest::newRow("all filtered") << QList<int>{100, 100} << QList<QList<int>>{} << true;
}

void TestDsrc::grouping()
{
    QFETCH(QList<int>, sizes);
    QFETCH(QList<QList<int>>, records);
    QFETCH(bool, filtered);
    Target a;
    DsrcRig d;
    QVERIFY(d.start(QStringLiteral("127.0.0.1:%1").arg(a.socket.localPort())));
    a.take();
    if (filtered) {
        StreamZide &z = d.rig.source->getProcessStream()->zide();
        z.setZideFilterList(QList<int>{4094});
        z.setZideFilterActive(true);
    }
    const int before = PushedOutBoundData::messageCounter();
    const QByteArray chunk = framesOf(sizes);
    d.rig.feed(chunk);
    QTest::qWait(200);
    const QList<QByteArray> got = a.take();
    QCOMPARE(got.size(), records.size());
    QCOMPARE(PushedOutBoundData::messageCounter(), before + records.size());
    QByteArray carried;
    for (int r = 0; r < got.size(); ++r) {
        const J2735Uper::Corrections c = decodeRecord(got.at(r));
        QCOMPARE(c.msgCnt, (before + r) % 128);
        QList<int> itemSizes;
        for (const QByteArray &item : c.items) {
            itemSizes << item.size();
            carried += item;
        }
        QCOMPARE(itemSizes, records.at(r));
    }
    if (!records.isEmpty())
        QCOMPARE(carried, chunk);
    if (sizes.size() == 3 && sizes.first() == 500)
        QVERIFY(consoleText(&d.rig.console).contains(QLatin1String("Message backup, too large for UDP sending, was dropped.")));
}

void TestDsrc::counterIsSharedAndWraps()
{
    Target a, b;
    DsrcRig d;
    QVERIFY(d.start(QStringLiteral("127.0.0.1:%1").arg(a.socket.localPort())));
    PushedOutBoundData *second = d.rig.makePushOut(
        d.remote.port(), {{QStringLiteral("isDSRCtype"), true},
                          {QStringLiteral("udpActive"), true},
                          {QStringLiteral("udpList"), QStringLiteral("127.0.0.1:%1").arg(b.socket.localPort())}});
    second->establishConnection(false, 9, false, 1);
    d.rig.feed(framesOf({50}));
    second->onRetryTimerTimeout();
    QVERIFY(waitFor([&] { return second->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    a.take();
    b.take();
    PushedOutBoundData::setMessageCounter(127);
    d.rig.feed(framesOf({60}));
    QList<QByteArray> fromA, fromB;
    QVERIFY(waitFor([&] { return (fromA += a.take()).size() == 1 && (fromB += b.take()).size() == 1; }, 3000));
    QList<int> counts{decodeRecord(fromA.first()).msgCnt, decodeRecord(fromB.first()).msgCnt};
    std::sort(counts.begin(), counts.end());
    QCOMPARE(counts, (QList<int>{0, 127}));
    QCOMPARE(PushedOutBoundData::messageCounter(), 129);
}

void TestDsrc::targetListKeepsItsSockets()
{
    Target a, b;
    DsrcRig d;
    QVERIFY(d.start(QStringLiteral("127.0.0.1:%1,127.0.0.1:%2,").arg(a.socket.localPort()).arg(b.socket.localPort())));
    QCOMPARE(d.out->udpTargetCount(), 2);
    a.take();
    b.take();
    QList<quint16> senders;
    for (int i = 0; i < 3; ++i) {
        d.rig.feed(framesOf({40}));
        QVERIFY(waitFor([&] { return a.socket.hasPendingDatagrams() && b.socket.hasPendingDatagrams(); }, 3000));
        QHostAddress from;
        quint16 port = 0;
        QByteArray buf(4096, '\0');
        a.socket.readDatagram(buf.data(), buf.size(), &from, &port);
        senders << port;
        b.take();
    }
    QCOMPARE(d.out->udpSocketCount(), 2);
    QCOMPARE(senders.at(0), senders.at(1));
    QCOMPARE(senders.at(1), senders.at(2));
}

void TestDsrc::testMessagesMode()
{
    Target a;
    DsrcRig d;
    QVERIFY(d.start(QStringLiteral("127.0.0.1:%1").arg(a.socket.localPort()), {{QStringLiteral("testMsgsOnly"), true}}));
    a.take();
    const int before = PushedOutBoundData::messageCounter();
    d.rig.feed(framesOf({80, 90}));
    QList<QByteArray> got;
    QVERIFY(waitFor([&] { return !(got = a.take()).isEmpty(); }, 3000));
    QCOMPARE(QString::fromUtf8(got.first()), rsuRecord(asn1handler::samplePayload()));
    QCOMPARE(got.first().size(), 156 + 2 * 211);
    QCOMPARE(PushedOutBoundData::messageCounter(), before);
}

void TestDsrc::rtcm2PayloadLog_data()
{
    QTest::addColumn<bool>("strip");
    QTest::addColumn<bool>("pad");
    QTest::newRow("inner words") << true << false;
    QTest::newRow("raw frames, padded") << false << true;
}

// An RTCM 2 source: each record goes to the payload log as 00 00, the
// counter, 00 00 and the items, inner words (3 bytes per word, no parity)
// or raw frames, with CR LF after each when padding is on.
void TestDsrc::rtcm2PayloadLog()
{
    QFETCH(bool, strip);
    QFETCH(bool, pad);
    Target a;
    DsrcRig d;
    d.rig.source->getProcessStream()->setParsing(true, false, true, true);
    d.out = d.rig.makePushOut(d.remote.port(), {{QStringLiteral("isDSRCtype"), true},
                                                {QStringLiteral("udpActive"), true},
                                                {QStringLiteral("stripRTCM2Msgs"), strip},
                                                {QStringLiteral("padRTCM2Msgs"), pad},
                                                {QStringLiteral("udpList"), QStringLiteral("127.0.0.1:%1").arg(a.socket.localPort())}});
    Rtcm2TestEncoder enc;
    QByteArray warm;
    for (int i = 0; warm.size() < 3200; ++i)
        warm += enc.message(16, 77, i * 10, i % 8, QByteArray("WARM UP TEXT"));
    d.out->establishConnection(false, 9, false, 1);
    d.rig.feed(warm);
    d.out->onRetryTimerTimeout();
    QVERIFY(waitFor([&] { return d.out->connectionState() == StreamSlot::ConnectedWithData; }, 5000));
    d.rig.feed(enc.message(16, 77, 500, 1, QByteArray("flush")));
    QVERIFY(d.rig.source->getProcessStream()->isRtcm2());
    a.take();

    const QByteArray data1("ABCDEF"), data2("GHI");
    const QByteArray m1 = enc.message(16, 77, 600, 2, data1);
    const QByteArray m2 = enc.message(16, 77, 610, 3, data2);
    PushedOutBoundData::setMessageCounter(40);
    d.rig.feed(m1 + m2);
    QList<QByteArray> got;
    QVERIFY(waitFor([&] { return !(got = a.take()).isEmpty(); }, 3000));
    const J2735Uper::Corrections c = decodeRecord(got.last());
    QCOMPARE(c.rev, int(J2735Uper::RevRtcm2));
    QCOMPARE(c.msgCnt, 41); // advanced before the send
    QCOMPARE(c.items.size(), 2);
    const QByteArray crlf = pad ? QByteArray("\r\n") : QByteArray();
    if (strip) {
        // Two header words and the data words, 3 bytes each, preamble first.
        QCOMPARE(c.items.at(0).size(), 3 * (2 + 2));
        QCOMPARE(quint8(c.items.at(0).at(0)), quint8(0x66));
        QVERIFY(c.items.at(0).endsWith(data1));
        QCOMPARE(c.items.at(1).size(), 3 * (2 + 1));
        QVERIFY(c.items.at(1).endsWith(data2));
    } else {
        QCOMPARE(c.items.at(0), m1 + crlf);
        QCOMPARE(c.items.at(1), m2 + crlf);
    }

    const QString file = d.out->payloadLogFile();
    QVERIFY2(file.contains(QLatin1String("TGT_DBG/DSRCPayloads_")), qPrintable(file));
    QVERIFY(file.endsWith(QLatin1String(".dat")));
    QByteArray record("\0\0", 2);
    record += char(41);
    record += QByteArray("\0\0", 2);
    record += c.items.at(0) + c.items.at(1);
    QFile log(file);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    QVERIFY(bytes.startsWith("A binary file of the RTCM DSRC ASN.1 payloads"));
    QVERIFY(bytes.endsWith(record));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestDsrc)
#include "tst_dsrc.moc"
