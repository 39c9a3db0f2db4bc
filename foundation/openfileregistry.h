// The paths of the log files that are open for writing right now. Linux lets
// a program unlink a file another part still writes to, and the data would
// silently go nowhere: every delete of a data file asks here first and leaves
// a registered path alone. Safe from any thread.
#pragma once

#include <QString>

namespace OpenFileRegistry {
// Adds or removes one holder of the path (absolute form).
void add(const QString &path);
void remove(const QString &path);
// True while some log file holds the path open.
bool isOpen(const QString &path);
} // namespace OpenFileRegistry
