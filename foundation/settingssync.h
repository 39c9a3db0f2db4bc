// The settings file written and checked as a whole: a write that a full
// disk cut short puts the file as it was back.
#pragma once

#include <QString>
#include <QVariant>

class QSettings;

// The INI file written by QSettings holds keyCount keys, each on a line of
// its own that ends in a newline: a file cut short by a failed write has
// fewer. A missing file holds none.
bool settingsFileComplete(const QString &path, int keyCount);
// Writes the settings to their file (call it outside any group) and checks
// that the file holds every key. When it does not, the file as it was before
// is put back and false is returned. The settings object still holds the new
// values then, but its next sync reads the file again: the caller writes its
// records again (or the whole object through another one) before that.
bool syncSettingsChecked(QSettings *settings);
// QSettings::sync for code that holds the settings as a plain QSettings:
// a settings store that holds its file (AppSettings::mayWrite) writes
// nothing. False when nothing was written or the write failed.
bool syncSettings(QSettings *settings);
// A file another hand damaged can hold what Qt cannot write back (a stored
// time naming no real zone crashes the write) and keys no read reaches.
// Mends the values in place and, outside any group, drops those keys; the
// sync functions above call it, so only code that copies values from one
// settings object into another or calls QSettings::sync needs it.
void mendUnwritableSettings(QSettings *settings);
// The value as it can be written: a stored time naming no real zone keeps
// its date and time, in UTC (lists and maps are looked into).
QVariant writableSettingsValue(QVariant value);
