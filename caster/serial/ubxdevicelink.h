// The reply reader of u-blox receivers: lists the UBX messages of each read
// (acknowledgements green, refusals red, others by class) and counts them.
// A message cut by the end of one read waits here and is listed once, when
// the rest arrives with a later read of the same link.
#pragma once

#include "caster/serial/devicecommandfile.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

class Console;
class MountPt;

class UbxDeviceLink
{
public:
    UbxDeviceLink() = default;

    // The messages of the bytes (after the carried-over tail) as HTML list lines.
    QString parseUbx(const QByteArray &bytes, DeviceCommandFile::Counters *counters);
    // The same on upper-case hex text of the bytes.
    QString parseUbxHex(const QString &hexText, DeviceCommandFile::Counters *counters);
    static QString ubxClassName(int cls);

private:
    QByteArray m_carry;
};
