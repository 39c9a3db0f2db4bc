// What the off-line reports of a running caster said on its console.
#pragma once

#include "foundation/console.h"
#include "services/casterapp.h"

#include <QStringList>

// The text of every "ARpts" entry of `app`'s console so far, one a line.
inline QString reportConsoleText(const CasterApp &app)
{
    QStringList lines;
    for (const ConsoleEntry &e : app.console()->entriesFrom(0))
        if (e.tag == QLatin1String("ARpts"))
            lines << e.text;
    return lines.join(QLatin1Char('\n'));
}
