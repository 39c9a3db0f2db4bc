// The stream tests' RTCM 2 encoder (words with parity, 6-of-8 bytes), built
// into this folder's programs as well.
#include "streams/support/rtcm2testencoder.cpp"
