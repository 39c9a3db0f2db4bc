// A stream processor as a caster runs it for one source: bound to a console,
// a recording fan-out and a mount point, first fed real frames until its
// format analysis has decided the format, then fed the input in reads of
// any size with the clock moving on between them, so that the summaries
// and content checks that run after 90 and 900 seconds also see the input.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace fuzz {

enum class StreamFormat { Rtcm3, Rtcm2 };

// Real frames of the format, enough to end the analysis.
QByteArray primingBytes(StreamFormat format);

void runStream(StreamFormat format, const uint8_t *data, size_t size);

} // namespace fuzz
