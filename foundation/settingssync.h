// The settings file written and checked as a whole: a write that a full
// disk cut short puts the file as it was back.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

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
// Mends the values in place and, outside any group, drops those keys once
// the file is kept (keepUnreachableKeysInCopy); the sync functions above
// call it, so only code that copies values from one settings object into
// another or calls QSettings::sync needs it. False when the file holds such
// keys and no copy of it could be made: nothing may be written over it.
bool mendUnwritableSettings(QSettings *settings);
// The value as it can be written: a stored time naming no real zone keeps
// its date and time, in UTC (lists and maps are looked into).
QVariant writableSettingsValue(QVariant value);

// QSettings finds a key by its normal form, without a leading, trailing or
// doubled slash. A damaged file can hold keys of another form (a group line
// "[a/]" then "k=x" is the key "a//k", "[a]" then "=x" is "a/"): no read
// reaches them (nor an empty key), yet every write copies them out as they
// are.
bool isReachableSettingsKey(const QString &key);
// The key a read reaches for `key`: its stray slashes dropped ("a//k" gives
// "a/k", "/k" gives "k"); empty when nothing is left.
QString reachableSettingsKey(const QString &key);
// The keys of `settings` (outside any group) that no read reaches, each with
// the value its file holds for it.
QVariantMap unreachableSettingsValues(QSettings *settings);
// The one rule for keys no read reaches, for every stored settings file: a
// write cannot keep them as they are, so before the first write that would
// drop or change them, the file as it is is kept in a dated copy
// "<file>.damaged-yyyyMMdd_hhmmss" (UTC; a copy of the same bytes made
// before serves), then they are dropped from `settings` (a later call finds
// none). The sentence naming the file, the keys and the copy goes to `note`,
// or without one to stderr. False, `settings` unchanged and `note` empty,
// when no copy could be made: the file must be left as it is. Outside any
// group only; true when there is nothing to do.
bool keepUnreachableKeysInCopy(QSettings *settings, QString *note = nullptr);
