// SIGTERM and SIGINT handed to the event loop: the signal handler only
// writes a byte to a socket pair (async-signal-safe); the loop reads it and
// calls onSignal, where any work is allowed.
#pragma once

#include <functional>

class QCoreApplication;

void watchTerminationSignals(QCoreApplication &app, std::function<void()> onSignal);
