// The entries and the bytes a folder holds.
#pragma once

#include <QString>
#include <QtGlobal>

// Files and folders in the folder, hidden entries (leading ".") and special
// files (sockets, pipes, devices, broken links) not counted; 0 when missing.
int countDirEntries(const QString &folder);
// Bytes in the folder's visible files; fileCount (when given) grows by the
// number of files summed. Recursive sums visible sub-folders too but never
// follows a symlinked folder. Processes no events, so it may run on a worker.
qint64 folderSize(const QString &folder, int *fileCount = nullptr, bool recursive = false);
