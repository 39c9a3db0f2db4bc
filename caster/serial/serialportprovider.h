// Where the port dialogs get their list of serial ports: name, description
// texts and whether another program holds the port. The system's list
// comes from the serial port library; tests hand in their own.
#pragma once

#include <QList>
#include <QString>

struct SerialPortEntry
{
    QString name;
    QString description;
    QString manufacturer;
    QString location;
    QString vendorId;  // lower-case hex without prefix; empty when unknown
    QString productId; // the same
    bool busy = false;
};

class SerialPortProvider
{
public:
    virtual ~SerialPortProvider() = default;
    virtual QList<SerialPortEntry> ports() const = 0;
};
