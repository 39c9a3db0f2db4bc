// RTKLIB leaves these to the program that links it. The caster shows progress
// and time spans through its own console, so the library's calls are no-ops.
// Compiled into every program (see the vesk target's interface sources).
#include "foundation/rtklibapi.h"

extern "C" {
int showmsg(const char *format, ...) { (void)format; return 0; }
void settspan(gtime_t ts, gtime_t te) { (void)ts; (void)te; }
void settime(gtime_t time) { (void)time; }
}
