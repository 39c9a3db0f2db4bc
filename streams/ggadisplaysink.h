// A window that shows the last GGA sentence of a serial receiver.
#pragma once

#include <QString>

class GgaDisplaySink
{
public:
    virtual ~GgaDisplaySink() = default;
    // Titles the window "Last $GPGGA for: <name>", shows "Starting..." and the window.
    virtual void start(const QString &name) = 0;
    virtual void showGga(const QString &sentence) = 0;
};
