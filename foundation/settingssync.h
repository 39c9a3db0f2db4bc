// The settings file written and checked as a whole: a write that a full
// disk cut short puts the file as it was back.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class HeldFile;
class QSettings;

// Takes a key as a read names it ("UA000002/name"): whether a store uses it.
using KeyFilter = std::function<bool(const QString &key)>;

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
// Mends the values in place and, outside any group, reads those keys under
// the names a read reaches once the file is kept (copyThenRenameStrayKeys);
// the sync functions above call it, so only code that copies values from
// one settings object into another or calls QSettings::sync needs it. False
// when the file holds such keys and no copy of it could be made: nothing
// may be written over it.
bool mendUnwritableSettings(QSettings *settings);
// The value as it can be written: a stored time naming no real zone keeps
// its date and time, in UTC (lists and maps are looked into).
QVariant writableSettingsValue(QVariant value);

// QSettings finds a key by its normal form, without a leading, trailing or
// doubled slash. A file written by hand can hold keys of another form (a
// group line "[a/]" then "k=x" is the key "a//k", "[a]" then "=x" is "a/"):
// no read reaches them (nor an empty key). Qt's own write carries them over
// under the same names, but the program reads and writes its files through
// reads, so left as they are they would mean nothing, and a rewrite of the
// file would lose them or write them as invalid values.
bool isReachableSettingsKey(const QString &key);
// The key a read reaches for `key`: its stray slashes dropped ("a//k" gives
// "a/k", "/k" gives "k"); empty when nothing is left.
QString reachableSettingsKey(const QString &key);
// What the keys no read reaches of the current group of `settings` (or of
// the whole file, outside any group) say, as a read would take them: each
// value under the key a read reaches for it (relative to that group),
// unless that name is taken, by a key the group sets as written or by one
// of its groups (a line "=x" has no name of its own: "[a]" then "=x" would
// be read as "a", a group), or by an earlier such key, or `usedKey` (when
// given) does not take it (named with the group). The keys whose name is
// taken or not used mean nothing: they go to `meaningless` (named as in the
// file). The values are read from the file itself.
QVariantMap unreachableValuesReadAs(QSettings *settings, QStringList *meaningless = nullptr,
                                    const KeyFilter &usedKey = {});
// The current group's keys of `settings`, each with its value, the keys no
// read reaches under the names they are read as (unreachableValuesReadAs):
// a group kept aside as it was read, for a store that cannot use it.
QVariantMap groupValuesAsRead(QSettings *settings);
// Why a store leaves out the current group of `settings` while the keys no
// read reaches are still in its file, unread (no copy of the file could be
// made, so the file is left as it is); empty when the group has none.
QString unreadKeysDamage(QSettings *settings);
// The one rule for keys no read reaches, for every stored settings file:
// before the first write, the file as it is is kept in a dated copy
// "<file>.damaged-yyyyMMdd_hhmmss" (UTC; a copy of the same bytes made before
// serves), then each such key is renamed to the name a read reaches for it
// (unreachableValuesReadAs) and the keys that mean nothing are left out, so
// the file is written with names a read reaches (a later call finds none).
// The sentence naming the file, the keys and the copy goes to `note`, or
// without one to stderr. When no copy can be made, false and `note` says
// so: with LeaveAsIs `settings` stays unchanged and the file must be left as
// it is; with RenameAnyway (a store that writes nothing until that copy is
// made) the keys are renamed all the same. Outside any group only; true
// when there is nothing to do.
enum class WithoutCopy { LeaveAsIs, RenameAnyway };
bool copyThenRenameStrayKeys(QSettings *settings, QString *note = nullptr,
                             WithoutCopy withoutCopy = WithoutCopy::LeaveAsIs, const KeyFilter &usedKey = {});
// The step every store takes for such keys as it opens its file:
// copyThenRenameStrayKeys, and when no copy could be made the store's file
// is held (`held`, when the store holds its file: nothing is written until
// that copy is made). A store of records (LeaveAsIs) leaves a file already
// held alone and the records of such keys out. `renamed` tells whether keys
// were renamed (the file must be written so). Returns the note for the
// operator; empty when there was nothing to do.
QString strayKeysAtOpening(QSettings *settings, HeldFile *held, WithoutCopy withoutCopy, bool *renamed = nullptr,
                           const KeyFilter &usedKey = {});

// The key the last line of a cut file set (HeldFile::checkCut) set again,
// so that the next write gives that line its line end (a key no read
// reaches counts under the name a read reaches for it). False when the
// settings hold no such key.
bool writeCutLineBack(QSettings *settings, const QString &cutKey);
