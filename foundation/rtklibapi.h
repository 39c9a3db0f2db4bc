// The one way into RTKLIB: its header plus the functions the library exports
// without declaring them. The build gives every includer the definitions the
// library itself was compiled with (see cmake/rtklib.cmake). Include this
// instead of rtklib.h everywhere.
#pragma once

// rtklib.h defines function-like macros named lock, unlock and initlock, which
// would rewrite std::lock and every QMutex::lock()/unlock() that follows: the
// standard headers come first and the macros are dropped afterwards.
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <rtklib.h>

#undef lock
#undef unlock
#undef initlock

extern "C" {
int decode_rtcm2(rtcm_t *rtcm);
int decode_rtcm3(rtcm_t *rtcm);
int encode_rtcm3(rtcm_t *rtcm, int type, int subtype, int sync);
}
