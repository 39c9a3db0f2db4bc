// The two pages the relay table dialog shows of a remote caster's table: the
// table as text and the table's stream entries with their positions. Any
// caster on the Internet writes these tables, so every text taken from one
// is escaped, and the pages load nothing from outside.
#pragma once

#include <QString>

namespace RelayDialogPages {

// The table text in a preformatted block under a heading of host and port.
QString tableTextPage(const QString &table, const QString &host, int port);
// One row per STR entry: mount point, identifier, format, country and
// position; ok is false when the table holds no text at all.
QString tableMapPage(const QString &table, const QString &title, bool *ok);

} // namespace RelayDialogPages
