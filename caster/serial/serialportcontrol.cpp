/*
 * Applies a parameter record through the && chain: parameters accepted before a refusal stay set,
 * and a null control gives false.
 */
#include "caster/serial/serialportcontrol.h"

#include "caster/serial/serialportsettings.h"

bool SerialPortControl::applySettings(SerialPortControl *port, const SerialPortSettings &s)
{
    return port && port->setBaudRate(s.baudRate) && port->setDataBits(s.dataBits) && port->setParity(s.parity)
        && port->setStopBits(s.stopBits) && port->setFlowControl(s.flowControl);
}
