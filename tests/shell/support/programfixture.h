// The pieces every offscreen window test opens its program with: settings
// that start nothing by themselves, and the options that point the program
// at its data folder and clock.
#pragma once

#include "services/casterapp.h"
#include "foundation/clock.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace programfixture {

// Casters, serial ports, relays and push-outs stay off at opening.
inline void startNothing(QSettings *s)
{
    for (const char *key : {"Misc/autoStartCaster", "Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
        s->setValue(QLatin1String(key), false);
}

inline ShellOptions options(const QString &data, ManualClock *clock)
{
    ShellOptions o;
    o.dataDir = data;
    o.clock = clock;
    return o;
}

} // namespace programfixture
