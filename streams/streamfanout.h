// Where a stream processor hands the bytes its rovers get. The caster
// server implements it (its fan-out writes one shared buffer to every client
// of the stream and to the push-outs the stream feeds, then offers the bytes
// to the streams that add this one through ZIDE, calling their
// processAddedData); tests implement it with a recorder or real sockets.
#pragma once

#include <QByteArray>

class MountPt;
class ProcessStream;

class StreamFanOut
{
public:
    virtual ~StreamFanOut() = default;
    // One call per chunk; returns the number of clients written. Failed
    // clients are the fan-out's business; -1 only for a null source.
    virtual int fanOutData(MountPt *mountPt, const QByteArray &data, ProcessStream *source) = 0;
};
