// The serial ports the serial port library lists on this machine.
#pragma once

#include "caster/serialportprovider.h"

class SystemSerialPorts : public SerialPortProvider
{
public:
    QList<SerialPortEntry> ports() const override;
};
