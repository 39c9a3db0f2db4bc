/*
 * Applies the settings one by one and stops at the first refusal; those already set stay in force.
 */
#include "caster/serialportcontrol.h"

#include "caster/serialportsettings.h"

bool SerialPortControl::applySettings(SerialPortControl *port, const SerialPortSettings &s)
{
    return port && port->setBaudRate(s.baudRate) && port->setDataBits(s.dataBits) && port->setParity(s.parity)
        && port->setStopBits(s.stopBits) && port->setFlowControl(s.flowControl);
}
