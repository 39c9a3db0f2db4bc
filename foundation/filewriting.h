// Whole text files written atomically, and files made owner-only before
// anything is written to them.
#pragma once

#include <QString>
#include <QtGlobal>

// Replaces the file with the text in UTF-8, atomically. Returns the bytes
// written, or -1 when the text is absent or anything fails.
qint64 writeTextFile(const QString &path, const QString *text);
qint64 writeTextFile(const QString &path, const QString &text);
// Makes the file owner-only before anything is written to it: a new file is
// created with mode 0600, and a regular file found open to others is closed
// to them. Devices such as /dev/null are left alone.
void prepareOwnerOnlyFile(const QString &path);
