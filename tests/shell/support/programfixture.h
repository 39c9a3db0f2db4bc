// The pieces every offscreen window test opens its program with: a process
// table that shows this program alone, settings that start nothing by
// themselves, and the options that point the program at both.
#pragma once

#include "services/casterapp.h"
#include "foundation/clock.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace programfixture {

// A process table under `tmp` naming only this program, so the
// single-instance check lets it open; returns its root.
inline QString fakeProcRoot(const QTemporaryDir &tmp)
{
    const QString root = tmp.filePath(QStringLiteral("proc"));
    QDir().mkpath(root + QStringLiteral("/10"));
    for (const auto &[name, text] : {std::pair{"comm", "veskNTRIP\n"}, std::pair{"stat", "10 (veskNTRIP) S 1 1 1\n"}}) {
        QFile f(root + QStringLiteral("/10/") + QLatin1String(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
    return root;
}

// Casters, serial ports, relays and push-outs stay off at opening.
inline void startNothing(QSettings *s)
{
    for (const char *key : {"Misc/autoStartCaster", "Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
        s->setValue(QLatin1String(key), false);
}

inline ShellOptions options(const QString &data, const QString &procRoot, ManualClock *clock)
{
    ShellOptions o;
    o.dataDir = data;
    o.procRoot = procRoot;
    o.clock = clock;
    return o;
}

} // namespace programfixture
