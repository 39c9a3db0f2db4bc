// What the RTCM decoders ask of the stream that owns them: its filter test
// and the server setting that asks for decode errors on the console. The
// stream processor implements it; a decoder without a host passes every
// message and reports no decode errors.
#pragma once

class RtcmStreamHost
{
public:
    virtual ~RtcmStreamHost() = default;
    // False when the stream's filter removes this message number.
    virtual bool isMsgPassed(int msg) const = 0;
    // The server's reportDecodeErrs setting.
    virtual bool reportDecodeErrs() const = 0;
};
