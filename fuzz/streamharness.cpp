#include "streamharness.h"

#include "fuzzsupport.h"

#include "foundation/console.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "support/rtcm2testencoder.h"
#include "support/rtcm3testencoder.h"
#include "support/streamtestserver.h"

#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {

QByteArray makeRtcm3()
{
    Rtcm3TestEncoder encoder;
    encoder.setStation(4075580.0, 931854.0, 4801568.0, 1.5);
    encoder.setDescriptors("TRM59800.00     NONE", "1440", "TRIMBLE NETR9", "4.85", "5048K", 1);
    encoder.addQzssAndBeiDou();
    QByteArray bytes;
    for (int s = 0; bytes.size() < 4000; ++s) {
        encoder.setEpoch(s);
        for (int type : {1004, 1012, 1074, 1084, 1094, 1124, 1005, 1033})
            bytes += encoder.frame(type, 0);
    }
    return bytes;
}

QByteArray makeRtcm2()
{
    Rtcm2TestEncoder encoder;
    QByteArray position;
    for (qint32 v : {433129735, 56755564, 463313373})
        for (int s = 24; s >= 0; s -= 8)
            position.append(char((v >> s) & 0xFF));
    const QByteArray corrections("\x05\x00\x64\x02\x17\x0C\xFF\x9C\xFE\x21", 10);
    QByteArray bytes;
    for (int i = 0; bytes.size() < 4000; ++i) {
        bytes += encoder.message(3, 100, i * 2, i % 8, position);
        bytes += encoder.message(1, 100, i * 2 + 1, (i + 1) % 8, corrections);
    }
    return bytes;
}

} // namespace

QByteArray primingBytes(StreamFormat format)
{
    static const QByteArray rtcm3 = makeRtcm3();
    static const QByteArray rtcm2 = makeRtcm2();
    return format == StreamFormat::Rtcm3 ? rtcm3 : rtcm2;
}

namespace {

// One processor per format, kept between inputs: bringing a fresh one
// through its analysis costs far more than an input. It is made anew now and
// then so that what it accumulates stays small.
struct Station
{
    explicit Station(StreamFormat format)
        : stream(nullptr, MountPtType::RawTcp)
    {
        mountPt.setIdentity(MountPtType::RawTcp, 1, 100, 0, QStringLiteral("127.0.0.1"), 2101, QString(),
                            QStringLiteral("FUZZ"), QString(), QString(), QString(), QString(), QString(), false);
        stream.init(false, &console, &server, &mountPt);
        stream.processData(primingBytes(format));
        const bool decided = format == StreamFormat::Rtcm3 ? stream.isRtcm3() : stream.isRtcm2();
        if (!decided || !stream.isParsing())
            abort(); // the harness no longer reaches the decoders
    }

    Console console;
    StreamTestServer server;
    MountPt mountPt;
    ProcessStream stream;
    int inputs = 0;
};

} // namespace

void runStream(StreamFormat format, const uint8_t *data, size_t size)
{
    static std::unique_ptr<Station> stations[2];
    std::unique_ptr<Station> &station = stations[format == StreamFormat::Rtcm3 ? 0 : 1];
    if (!station || station->inputs >= 5000) {
        station.reset();
        flushDeletions();
        station.reset(new Station(format));
    }
    ++station->inputs;
    for (const QByteArray &read : splitReads(data, size)) {
        advanceMs(20000);
        station->stream.processData(read);
        station->server.calls.clear();
    }
    // Longer than the longest frame: whatever the input left half-framed is
    // dropped, so the next input starts in sync.
    station->stream.processData(QByteArray(1100, '\0'));
    station->server.calls.clear();
    flushDeletions();
}

} // namespace fuzz
