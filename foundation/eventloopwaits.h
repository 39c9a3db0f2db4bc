// Waits that keep the event loop of the calling thread running.
#pragma once

// Both waits run nested event loops on the calling thread until the time has
// passed on the monotonic clock: slots and timers run meanwhile, so callers
// must expect the objects they use to change. Never call them while
// iterating over anything a socket handler can change.
void waitSeconds(int seconds);
void waitMilliseconds(int ms, int sliceMs);
