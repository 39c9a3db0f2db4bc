/*
 * Cuts a stream into chunks for the decoder and gathers its output in one DecodeRun, whose count
 * adds up only the positive results.
 */
#include "decoderun.h"

#include "streams/rtcm3decoder.h"

DecodeRun decodeInChunks(Rtcm3Decoder &decoder, const QByteArray &stream, int chunkSize, bool translate)
{
    DecodeRun run;
    const int step = chunkSize > 0 ? chunkSize : qMax(1, stream.size());
    for (int pos = 0; pos < stream.size(); pos += step) {
        const int n = decoder.decode(stream.mid(pos, step), &run.frames, &run.types, &run.texts, translate);
        if (n > 0)
            run.count += n;
    }
    return run;
}
