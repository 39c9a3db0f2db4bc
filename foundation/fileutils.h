// Paths and folders, waits that keep the event loop running, the sortable
// form of IPv4 address texts, socket error texts, e-mail recipient texts, the
// names of secret web form parameters and the error block a remote caster of
// our kind sends.
// None keeps state between calls.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>

class QSettings;

// The text from the last "/" on, the "/" included; the whole text when there
// is none. Backslashes count as "/".
QString fileNameOfPath(const QString &path);
// The last path component; one trailing "/" is ignored.
QString pathLeafName(const QString &path);
// The text before the last "/"; the whole text when there is none.
QString dirOfPath(const QString &path);

// Replaces the file with the text in UTF-8, atomically. Returns the bytes
// written, or -1 when the text is absent or anything fails.
qint64 writeTextFile(const QString &path, const QString *text);
// Makes the file owner-only before anything is written to it: a new file is
// created with mode 0600, and a regular file found open to others is closed
// to them. Devices such as /dev/null are left alone.
void prepareOwnerOnlyFile(const QString &path);
qint64 writeTextFile(const QString &path, const QString &text);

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

// Files and folders in the folder, hidden entries (leading ".") and special
// files (sockets, pipes, devices, broken links) not counted; 0 when missing.
int countDirEntries(const QString &folder);
// Bytes in the folder's visible files; fileCount (when given) grows by the
// number of files summed. Recursive sums visible sub-folders too but never
// follows a symlinked folder. Processes no events, so it may run on a worker.
qint64 folderSize(const QString &folder, int *fileCount = nullptr, bool recursive = false);

// Both waits run nested event loops on the calling thread until the time has
// passed on the monotonic clock: slots and timers run meanwhile, so callers
// must expect the objects they use to change. Never call them while
// iterating over anything a socket handler can change.
void waitSeconds(int seconds);
void waitMilliseconds(int ms, int sliceMs);

// An IPv4 text with its octets zero-padded to three digits so that addresses
// sort as text ("1.2.3.4" -> "001.002.003.004"); a host name or a text that is
// already 15 characters long comes back trimmed. Force skips the check of the
// dot positions.
QString padIpText(const QString &text, bool force = false);
// "address:port" with the address part padded.
QString padIpPortText(const QString &text);

// "code, explanation" of a QAbstractSocket::SocketError code.
QString socketErrorText(int code, bool secureWanted = false);

// "Some Name <who@example.org>" -> address and name. False (outputs untouched)
// for an empty text or an absent output.
bool splitNameAndAddress(const QString &text, QString *address, QString *name);

// The part of a reply chunk inside a "VESK::ERROR" ... "VESK::END" block,
// which may span several reads; inBlock carries the state between calls.
QString errorBlockText(const QByteArray &chunk, bool *inBlock);
