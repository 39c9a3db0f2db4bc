// A chunked request body (a POST source's data) as it arrives: the decoder
// gets the bytes in reads of any size. The same bytes fed all at once must
// give the same data and end in the same state, whatever the split.
#include "fuzzsupport.h"

#include "foundation/chunkeddecoder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> reads = fuzz::splitReads(data, size);
    ChunkedDecoder split;
    QByteArray splitOut;
    QByteArray all;
    for (const QByteArray &read : reads) {
        all += read;
        const bool failedBefore = split.hasError();
        const bool finishedBefore = split.isFinished();
        const QByteArray out = split.feed(read);
        // Nothing is decoded after an error or after the last chunk.
        if ((failedBefore || finishedBefore) && !out.isEmpty())
            abort();
        splitOut += out;
    }
    ChunkedDecoder whole;
    const QByteArray wholeOut = whole.feed(all);
    if (whole.hasError() != split.hasError() || whole.isFinished() != split.isFinished())
        abort();
    // An error stops the decoder where it was found, so only a clean pass
    // must give the same data.
    if (!whole.hasError() && wholeOut != splitOut)
        abort();
    if (splitOut.size() > all.size())
        abort();
    return 0;
}
