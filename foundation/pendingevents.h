// The number of events posted to the event loops and not yet delivered, as
// the status texts and the weekly log report it.
#pragma once

#include <QtGlobal>

qint64 pendingEvents();
