// The parameter side of an open serial port, as the serial source sets it
// up: one call per parameter, each refused with the port's error text.
#pragma once

#include <QString>

struct SerialPortSettings;

class SerialPortControl
{
public:
    virtual ~SerialPortControl() = default;
    virtual bool setBaudRate(int baud) = 0;
    virtual bool setDataBits(int bits) = 0;
    virtual bool setParity(int parity) = 0;
    virtual bool setStopBits(int stopBits) = 0;
    virtual bool setFlowControl(int flow) = 0;
    virtual QString errorString() const = 0;

    // Baud rate, data bits, parity, stop bits and flow control, in that
    // order, stopping at the first the port refuses; false then.
    static bool applySettings(SerialPortControl *port, const SerialPortSettings &settings);
};
