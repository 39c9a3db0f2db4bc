// A reservation's stream settings on a real push-in: Debian's str2str pushes
// RTKLIB-made RTCM 3 frames into a reservation whose filter drops message
// 1004, and curl as an NTRIP 2 client gets the other frames but no 1004.
#include "inbound/support/inboundrig.h"

#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serverpushinhost.h"
#include "caster/server/serverstores.h"
#include "foundation/rtklibapi.h"

#include <QFile>
#include <QProcess>

#include <cstdlib>

using namespace inbound;

namespace {

// Has RTKLIB encode the frames one by one and joins their bytes. A frame it cannot encode is
// skipped and a failed set-up gives no bytes, so the caller checks for an empty result.
QByteArray rtcmFrames(int type, int count, int station)
{
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    if (!rtcm || !init_rtcm(rtcm))
        return QByteArray();
    QByteArray out;
    for (int k = 0; k < count; ++k) {
        rtcm->staid = station;
        // Position moves by 1 m and time by 1 s per frame, so the frames of one call are not all
        // alike.
        rtcm->sta.pos[0] = -2700000.0 + k;
        rtcm->sta.pos[1] = -4300000.0;
        rtcm->sta.pos[2] = 3850000.0;
        rtcm->time = gpst2time(2300, 3600.0 + k);
        if (gen_rtcm3(rtcm, type, 0, 0))
            out += QByteArray(reinterpret_cast<const char *>(rtcm->buff), rtcm->nbyte);
    }
    free_rtcm(rtcm);
    std::free(rtcm);
    return out;
}

// The message types of the whole, checked frames in the bytes.
QList<int> frameTypes(const QByteArray &bytes)
{
    QList<int> types;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    int i = 0;
    // The smallest frame has 6 bytes: 3 of header and 3 of checksum.
    while (i + 6 <= bytes.size()) {
        // The length is 10 bits wide and counts the payload only. For message 1005 the two bytes
        // are 00 13, giving 19, so the whole frame takes 25 bytes.
        const int length = ((p[i + 1] & 0x03) << 8) | p[i + 2];
        if (p[i] != 0xD3 || i + 3 + length + 3 > bytes.size()
            || rtk_crc24q(p + i, 3 + length) != unsigned((p[i + 3 + length] << 16) | (p[i + 4 + length] << 8) | p[i + 5 + length])) {
            // Moves on by a single byte, so a good frame after stray bytes is still found; a frame
            // cut off at the end is not counted.
            ++i;
            continue;
        }
        // The type is the first 12 bits of the payload: 3E D0 gives 3ED, which is 1005.
        types << ((p[i + 3] << 4) | (p[i + 4] >> 4));
        i += 3 + length + 3;
    }
    return types;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file not there yet reads as empty, which the wait for curl's first bytes relies on.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Asks the program to end and kills it after 5 seconds, so that a hanging one cannot outlive the
// test.
void stopPeer(QProcess &peer)
{
    peer.closeWriteChannel();
    peer.terminate();
    if (!QTest::qWaitFor([&]() { return peer.state() == QProcess::NotRunning; }, 5000)) {
        peer.kill();
        peer.waitForFinished(5000);
    }
}

} // namespace

class TestReservationPeers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void reservationFilterDropsMessage1004();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
    QTemporaryDir m_files;
};

void TestReservationPeers::initTestCase()
{
    setUpProgram(m_home, m_data);
    for (const char *program : {"str2str", "curl"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
}

void TestReservationPeers::reservationFilterDropsMessage1004()
{
    const QByteArray station = rtcmFrames(1005, 1, 7);
    const QByteArray observations = rtcmFrames(1004, 1, 7);
    // Type 1006 is sent once, after everything else, so its arrival at curl shows that all earlier
    // frames have been through the filter.
    const QByteArray endMark = rtcmFrames(1006, 1, 99);
    QVERIFY(!station.isEmpty() && !observations.isEmpty() && !endMark.isEmpty());
    QCOMPARE(frameTypes(observations), QList<int>{1004});

    Rig rig(true);
    rig.server->stores().openReservations();
    PushInReservation r;
    r.mountPt = QStringLiteral("ZFILT");
    r.password = QStringLiteral("zpw9");
    r.oneIp = false;
    r.parsing = true;
    r.casterEntry = QStringLiteral("STR;ZFILT;Here;RTCM 3.2;1004(1),1005(1);2;GPS;VESK;CHE;47.00;8.00;0;0;kNTRIP;none;B;N;0;none");
    r.zideFilterActive = true;
    r.zideFilter = {1004};
    rig.server->reservations()->addReservation(r);
    QVERIFY(rig.start());

    QProcess source;
    // Without an input option str2str reads its standard input, so what the test writes to the
    // process is what gets pushed.
    source.start(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:zpw9@127.0.0.1:%1/ZFILT").arg(rig.port())});
    QVERIFY(source.waitForStarted());
    // The stream is listed once the server is admitted and sends.
    QElapsedTimer t;
    t.start();
    while (!rig.server->pushInHost().pushInSourceByName(QStringLiteral("ZFILT")) && t.elapsed() < 20000) {
        source.write(station);
        QTest::qWait(100);
    }
    QVERIFY2(rig.server->pushInHost().pushInSourceByName(QStringLiteral("ZFILT")), qPrintable(rig.transcript()));
    const QString curlOut = m_files.filePath(QStringLiteral("curl.rtcm3"));
    QProcess curl;
    // With -N curl writes data as it arrives; the file has to grow while the stream is still
    // running.
    curl.start(QStringLiteral("curl"), {"-sS", "-N", "-A", "NTRIP test", "-H", "Ntrip-Version: Ntrip/2.0", "-o", curlOut,
                                        QStringLiteral("http://127.0.0.1:%1/ZFILT").arg(rig.port())});
    QVERIFY(curl.waitForStarted());
    t.restart();
    while (fileBytes(curlOut).isEmpty() && t.elapsed() < 20000) {
        // Frames sent before curl is connected may be lost to it, so both types are repeated until
        // something arrives.
        source.write(station + observations);
        QTest::qWait(100);
    }
    QVERIFY2(!fileBytes(curlOut).isEmpty(), qPrintable(rig.transcript()));
    // Curl is known to be receiving by now, so these 20 station frames must all reach it.
    for (int k = 0; k < 20; ++k)
        source.write(observations + station);
    source.write(endMark);
    QVERIFY2(QTest::qWaitFor([&]() { return frameTypes(fileBytes(curlOut)).contains(1006); }, 15000),
             qPrintable(rig.transcript()));
    const QList<int> types = frameTypes(fileBytes(curlOut));
    // Makes the next check count: a missing 1004 proves nothing unless the frames sent along with
    // it came through.
    QVERIFY(types.count(1005) >= 20);
    QVERIFY2(!types.contains(1004), "the reservation's filter let message 1004 through");
    stopPeer(curl);
    stopPeer(source);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestReservationPeers)
#include "tst_reservationpeers.moc"
