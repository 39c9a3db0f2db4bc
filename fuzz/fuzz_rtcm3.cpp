// An RTCM 3 source's data through the stream processor's decode of a chunk.
#include "fuzzsupport.h"
#include "streamharness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::runStream(fuzz::StreamFormat::Rtcm3, data, size);
    return 0;
}
