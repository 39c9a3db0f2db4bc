// The texts of a console's entries, oldest first, for comparing what a
// component reported with what a test expects.
#pragma once

#include "foundation/console.h"

#include <QStringList>

inline QStringList consoleTexts(const Console &console)
{
    QStringList out;
    for (const ConsoleEntry &e : console.snapshot())
        out << e.text;
    return out;
}
