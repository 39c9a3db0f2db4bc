// Settings keys named by a serial port: "/dev/ttyUSB0" as a key would become
// nested groups, which the serial slot loader would count as slots and the
// saver would delete. "/" and "%" are percent-encoded, so a name such as
// "COM3" stays as it is and every name comes back unchanged.
#pragma once

#include <QString>

QString serialPortKey(const QString &portName);
QString serialPortFromKey(const QString &key);
