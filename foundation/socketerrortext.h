// The explanation of a socket error code.
#pragma once

#include <QString>

// "code, explanation" of a QAbstractSocket::SocketError code.
QString socketErrorText(int code, bool secureWanted = false);
