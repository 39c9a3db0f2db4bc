// Stored values that only a process with a display can read. An INI value
// "@Variant(...)" names its type in its first four bytes; for the display
// types (pixmaps, bitmaps, cursors, icons, brushes, fonts, ...) Qt builds the
// object as it reads the file, and without a display application that
// aborts the process. None of our stores writes such a value, so one in a
// file is damage; a caster without a display must still start. The
// program's own value types (a serial slot's port settings) are kept.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A value type of the program's own that the stores save: its values stay.
// Registered before the first store opens its file.
void keepStoredValueType(const char *name);

// The lines of an INI text whose value (or one of whose list items) is a
// "@Variant(...)" of a type other than the plain data types, removed; the
// rest stays byte for byte. (Values of the other non-plain types go too:
// a list of byte arrays with a damaged count also aborts the reader.) `removed` counts the lines dropped;
// `keys` gets their keys ("group/key").
QByteArray withoutDisplayValues(const QByteArray &iniText, int *removed, QStringList *keys = nullptr);

// Without a display application: drops those lines from the file before a
// store opens it, keeping the file as it was in a copy "<path>.bad-<time>"
// (owner-only). Returns the number of lines dropped; 0 leaves the file alone.
// `keys` gets the keys of the lines dropped.
int dropDisplayValues(const QString &path, QString *keptCopy = nullptr, QStringList *keys = nullptr);

// A value written by hand without quotes ends at its first ";" for the
// settings reader (the rest reads as a comment), so a sourcetable line or a
// serial port's parameters come back cut. Each such entry (a value with a
// ";", no quote and not a stored "@" value) gets its value quoted, the rest
// staying byte for byte. `quoted` counts them; `keys` gets their keys.
QByteArray withQuotedCutValues(const QByteArray &iniText, int *quoted, QStringList *keys = nullptr);

// The same on the file before a store opens it. Returns the number of
// values quoted; 0 leaves the file alone.
int quoteCutValues(const QString &path, QStringList *keys = nullptr);
