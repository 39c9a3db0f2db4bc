// One of the two position blocks of a mount point record.
#pragma once

#include "model/llh.h"

struct MountPtPosition
{
    // Where a position came from.
    enum Source {
        Initial = 1,
        DecodedStream = 100, // the station position decoded from the stream
        IpLocation = 103     // estimated from the connection's IP location
    };

    LLH position;
    double reservedValue = 0.0; // written only by MountPt::setPosition
    int reservedInt = 0;        // cleared whenever the position is set
    int sourceCode = Initial;
};
