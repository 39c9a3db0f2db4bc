/*
 * Passes line settings given as plain ints on to a QSerialPort, casting all but the baud rate to
 * the Qt enum, and returns Qt's own success flag. After a false, errorString gives the port's
 * reason.
 */
#include "caster/serial/qserialportcontrol.h"

#include <QSerialPort>

bool QSerialPortControl::setBaudRate(int baud)
{
    return m_port->setBaudRate(baud, QSerialPort::AllDirections);
}

bool QSerialPortControl::setDataBits(int bits)
{
    return m_port->setDataBits(QSerialPort::DataBits(bits));
}

bool QSerialPortControl::setParity(int parity)
{
    return m_port->setParity(QSerialPort::Parity(parity));
}

bool QSerialPortControl::setStopBits(int stopBits)
{
    return m_port->setStopBits(QSerialPort::StopBits(stopBits));
}

bool QSerialPortControl::setFlowControl(int flow)
{
    return m_port->setFlowControl(QSerialPort::FlowControl(flow));
}

QString QSerialPortControl::errorString() const
{
    return m_port->errorString();
}
