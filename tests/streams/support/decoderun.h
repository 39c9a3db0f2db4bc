// Feeding a stream to the RTCM 3 decoder in chunks and collecting what goes
// on, and a stream host whose filter and error switch a test sets.
#pragma once

#include "streams/rtcmstreamhost.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

class Rtcm3Decoder;

struct DecodeRun
{
    QList<QByteArray> frames;
    QList<int> types;
    QList<QString> texts;
    int count = 0; // sum of the decoder's results
};

// Feeds `stream` in chunks of `chunkSize` bytes (all at once for 0).
DecodeRun decodeInChunks(Rtcm3Decoder &decoder, const QByteArray &stream, int chunkSize = 0,
                         bool translate = true);

class TestStreamHost : public RtcmStreamHost
{
public:
    bool isMsgPassed(int msg) const override { return !filtered.contains(msg); }
    bool reportDecodeErrs() const override { return reportErrors; }

    QSet<int> filtered;
    bool reportErrors = true;
};
