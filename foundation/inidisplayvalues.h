// Stored values that only a process with a display can read. An INI value
// "@Variant(...)" names its type in its first four bytes; for the display
// types (pixmaps, bitmaps, cursors, icons, brushes, fonts, ...) Qt builds the
// object as it reads the file, and without a display application that
// aborts the process. None of our stores writes such a value, so one in a
// file is damage; a caster without a display must still start.
#pragma once

#include <QByteArray>
#include <QString>

// The lines of an INI text whose value (or one of whose list items) is a
// "@Variant(...)" of a type other than the plain data types, removed; the
// rest stays byte for byte. (Values of the other non-plain types go too:
// a list of byte arrays with a damaged count also aborts the reader.) `removed` counts the lines dropped.
QByteArray withoutDisplayValues(const QByteArray &iniText, int *removed);

// Without a display application: drops those lines from the file before a
// store opens it, keeping the file as it was in a copy "<path>.bad-<time>"
// (owner-only). Returns the number of lines dropped; 0 leaves the file alone.
int dropDisplayValues(const QString &path, QString *keptCopy = nullptr);
