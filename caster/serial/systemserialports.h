// The serial ports the serial port library lists on this machine.
#pragma once

#include "caster/serial/serialportprovider.h"

class SystemSerialPorts : public SerialPortProvider
{
public:
    QList<SerialPortEntry> ports() const override;
};
