// SerialPortControl on a QSerialPort (not owned).
#pragma once

#include "caster/serial/serialportcontrol.h"

class QSerialPort;

class QSerialPortControl : public SerialPortControl
{
public:
    // The port must not be null and must outlive this object, since every method works directly on
    // it.
    explicit QSerialPortControl(QSerialPort *port) : m_port(port) {}
    bool setBaudRate(int baud) override;
    bool setDataBits(int bits) override;
    bool setParity(int parity) override;
    bool setStopBits(int stopBits) override;
    bool setFlowControl(int flow) override;
    QString errorString() const override;

private:
    // Set once by the constructor and not deleted here.
    QSerialPort *m_port;
};
