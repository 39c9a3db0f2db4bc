/*
 * Lists the machine's serial ports by asking QSerialPortInfo afresh on every call, so a port
 * plugged in later appears with the next call.
 */
#include "caster/serial/systemserialports.h"

#include <QSerialPortInfo>

QList<SerialPortEntry> SystemSerialPorts::ports() const
{
    QList<SerialPortEntry> out;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        SerialPortEntry e;
        e.name = info.portName();
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        e.location = info.systemLocation();
        // A missing or zero id leaves the field unset; others become hex without padding, so
        // 0x0403 reads "403".
        if (info.hasVendorIdentifier() && info.vendorIdentifier() != 0)
            e.vendorId = QString::number(info.vendorIdentifier(), 16);
        if (info.hasProductIdentifier() && info.productIdentifier() != 0)
            e.productId = QString::number(info.productIdentifier(), 16);
        e.busy = info.isBusy();
        out.append(e);
    }
    return out;
}
