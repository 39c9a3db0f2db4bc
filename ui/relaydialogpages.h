// The text page the relay table dialog shows of a remote caster's table (its
// map is MapPages::casterTableMapPage). Any caster on the Internet writes
// these tables, so every text taken from one is escaped.
#pragma once

#include <QString>

namespace RelayDialogPages {

// The table text in a preformatted block under a heading of host and port.
QString tableTextPage(const QString &table, const QString &host, int port);

} // namespace RelayDialogPages
