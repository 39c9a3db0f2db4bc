// Outside peers on a raw TCP slot: Debian's str2str pushes its standard
// input into the slot as a bare TCP client, and str2str and curl take the
// stream from the caster as NTRIP clients. Warm-up frames flow until both
// clients have bytes; then an RTKLIB-made RTCM 3 sample: each client holds
// whole warm-up frames followed by exactly the sample.
#include "inbound/support/inboundrig.h"

#include "caster/sources/rawtcpserver.h"
#include "caster/slots/slotkeeper.h"
#include "foundation/rtklibapi.h"

#include <QFile>
#include <QProcess>

#include <cstdlib>

using namespace inbound;

namespace {

// Makes RTCM 3 frames with RTKLIB, feeds them through a str2str process into a raw TCP slot and
// compares the files two client processes write with the bytes sent. The slot listens and has its
// source before the clients start. Warm-up frames are repeated while fileBytes polls both files,
// and the sample is written once, after both have data. The caster runs in the test's own process,
// so the waits must keep the event loop turning.
QByteArray rtcmFrames(int type, int count, int firstStation)
{
    // The structure is large, so it goes on the heap, and calloc leaves each field that is not set
    // below at zero.
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    if (!rtcm || !init_rtcm(rtcm))
        return QByteArray();
    QByteArray out;
    for (int k = 0; k < count; ++k) {
        // The station number makes each frame of a run different, so a lost or swapped frame shows
        // up in the comparison. The sample uses 100 to 299; the modulo keeps the number within the
        // 12 bits RTCM has for it.
        rtcm->staid = (firstStation + k) % 4096;
        rtcm->sta.pos[0] = -2700000.0 + k;
        rtcm->sta.pos[1] = -4300000.0;
        rtcm->sta.pos[2] = 3850000.0;
        rtcm->sta.hgt = 1.5;
        if (gen_rtcm3(rtcm, type, 0, 0))
            out += QByteArray(reinterpret_cast<const char *>(rtcm->buff), rtcm->nbyte);
    }
    free_rtcm(rtcm);
    std::free(rtcm);
    return out;
}

void stopPeer(QProcess &peer)
{
    peer.closeWriteChannel();
    peer.terminate();
    // A peer that has not ended 5 seconds after the request is killed, so that no process outlives
    // the test.
    if (!QTest::qWaitFor([&]() { return peer.state() == QProcess::NotRunning; }, 5000)) {
        peer.kill();
        peer.waitForFinished(5000);
    }
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file that does not exist yet reads as empty, which the warm-up loop takes as a client
    // still without data.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestRawTcpPeers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void str2strSourceReachesStr2strAndCurlClients();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
    QTemporaryDir m_files;
};

void TestRawTcpPeers::initTestCase()
{
    setUpProgram(m_home, m_data);
    for (const char *program : {"str2str", "curl"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
}

void TestRawTcpPeers::str2strSourceReachesStr2strAndCurlClients()
{
    const QByteArray warmUp = rtcmFrames(1005, 1, 1);
    const QByteArray sample = rtcmFrames(1006, 200, 100);
    // A 1006 frame takes 27 bytes, 21 of message and 6 of framing, so 200 of them give 5400. A
    // smaller result means that frames could not be made.
    QVERIFY(!warmUp.isEmpty() && sample.size() > 4000);

    Rig rig(true);
    auto *slot = new RawTcpServer;
    // Unparsed: the clients get the very bytes the source sent.
    slot->loadValues(&rig.console, false, rig.server.data(), 0, 9, QString(),
                     {{QStringLiteral("name"), QStringLiteral("OLDRX")}, {QStringLiteral("parsing"), false}});
    rig.server->slotKeeper().addRawTcpServer(slot);
    QVERIFY(slot->startServer(QStringLiteral("127.0.0.1"), 0));
    QVERIFY(rig.start());

    QProcess source;
    source.start(QStringLiteral("str2str"), {"-out", QStringLiteral("tcpcli://127.0.0.1:%1").arg(slot->serverPort())});
    QVERIFY(source.waitForStarted());
    QVERIFY(QTest::qWaitFor([&]() { return slot->isConnected(); }, 15000));

    const QString ntripOut = m_files.filePath(QStringLiteral("str2str.rtcm3"));
    const QString curlOut = m_files.filePath(QStringLiteral("curl.rtcm3"));
    const QString url = QStringLiteral("127.0.0.1:%1/OLDRX").arg(rig.port());
    QProcess ntripClient;
    ntripClient.start(QStringLiteral("str2str"), {"-in", "ntrip://" + url, "-out", "file://" + ntripOut});
    QProcess curl;
    // The -N option turns off curl's output buffering; without it the file could stay empty long
    // after the first bytes arrived.
    curl.start(QStringLiteral("curl"), {"-sS", "-N", "-A", "NTRIP test", "-H", "Ntrip-Version: Ntrip/2.0", "-o", curlOut,
                                        "http://" + url});
    QVERIFY(ntripClient.waitForStarted() && curl.waitForStarted());

    // Warm-up until both clients have written something.
    QElapsedTimer t;
    t.start();
    while ((fileBytes(ntripOut).isEmpty() || fileBytes(curlOut).isEmpty()) && t.elapsed() < 20000) {
        source.write(warmUp);
        // qWait runs the event loop, which both the write to the source and the caster need to
        // move any bytes.
        QTest::qWait(50);
    }
    QVERIFY2(!fileBytes(ntripOut).isEmpty() && !fileBytes(curlOut).isEmpty(), qPrintable(rig.transcript()));
    source.write(sample);
    for (const QString &path : {ntripOut, curlOut}) {
        QVERIFY2(QTest::qWaitFor([&]() { return fileBytes(path).endsWith(sample); }, 15000), qPrintable(path));
        const QByteArray got = fileBytes(path);
        const QByteArray head = got.left(got.size() - sample.size());
        QVERIFY(!head.isEmpty());
        // The division rounds down, so a cut frame makes the lengths differ: 75 bytes of 25-byte
        // frames compare with 3 copies, but 60 bytes would compare with only 50 and fail.
        QCOMPARE(head, warmUp.repeated(head.size() / warmUp.size()));
    }
    stopPeer(ntripClient);
    stopPeer(curl);
    stopPeer(source);
    QVERIFY(QTest::qWaitFor([&]() { return !slot->isConnected(); }, 5000));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRawTcpPeers)
#include "tst_rawtcppeers.moc"
