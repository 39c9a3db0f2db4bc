// The sortable form of IPv4 address texts.
#pragma once

#include <QString>

// An IPv4 text with its octets zero-padded to three digits so that addresses
// sort as text ("1.2.3.4" -> "001.002.003.004"); a host name or a text that is
// already 15 characters long comes back trimmed. Force skips the check of the
// dot positions.
QString padIpText(const QString &text, bool force = false);
// "address:port" with the address part padded.
QString padIpPortText(const QString &text);
