// One stream under test: a manual clock installed for its lifetime, a
// console, a recording server and a MountPt, with helpers that feed chunks
// and make RTCM 3 epochs with RTKLIB's encoder.
#pragma once

#include "model/mountpt.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "streams/processstream.h"
#include "support/rtcm3testencoder.h"
#include "support/streamtestserver.h"

#include <QList>
#include <QString>

#include <memory>

class StreamFixture
{
public:
    explicit StreamFixture(int kind = MountPtType::RawTcp, const QString &name = QStringLiteral("BASE1"),
                           StreamTestServer *sharedServer = nullptr);
    ~StreamFixture();

    void advance(qint64 ms) { clock().advanceMs(ms); }
    static ManualClock &clock();
    // Console entries whose text contains the fragment.
    int logCount(const QString &fragment) const;
    QString logText(const QString &fragment) const;

    // One epoch's frames, in the order given.
    QByteArray epoch(int second, const QList<int> &types);
    // Feeds an epoch each second for `seconds` seconds, starting at second `from`.
    void feedEpochs(int from, int seconds, const QList<int> &types);

    StreamTestServer *server;
    std::unique_ptr<StreamTestServer> ownServer;
    Console console;
    MountPt mountPt;
    Rtcm3TestEncoder encoder;
    std::unique_ptr<ProcessStream> stream;
};

// Feeds the fixture's stream one epoch of `types` a second, from `second` on,
// until its analysis has started and ended; the next second is returned.
int finishAnalysis(StreamFixture &f, const QList<int> &types, int second = 0);

// A complete UBX frame (class 0x01, id 0x07, four payload bytes) with its
// checksum: binary receiver data that is not RTCM.
QByteArray ubxFrame();
