// The file name, last component and folder parts of a path text. None
// touches the file system.
#pragma once

#include <QString>

// The text from the last "/" on, the "/" included; the whole text when there
// is none. Backslashes count as "/".
QString fileNameOfPath(const QString &path);
// The last path component; one trailing "/" is ignored.
QString pathLeafName(const QString &path);
// The text before the last "/"; the whole text when there is none.
QString dirOfPath(const QString &path);
