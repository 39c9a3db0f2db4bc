// The obfuscation of the customer file's billing and note values: a random
// prefix, two byte-group reversals and two tables of byte shifts, then
// Base64. It keeps the values from being read at a glance; the file's
// owner-only mode is what protects them. The tables must never change once
// files exist, or stored values no longer read back.
#pragma once

#include <QByteArray>
#include <QString>

// The UTF-8 bytes of the value behind a random prefix, scrambled, in Base64;
// the same value gives a different text each time.
QByteArray scrambleValue(const QByteArray &value);
// The bytes after the prefix; empty for a text that was not scrambled.
QByteArray unscrambleValue(const QByteArray &stored);
// The unscrambled bytes up to the first zero byte as UTF-8, or as Latin-1
// when they are not valid UTF-8 (values written by older programs).
QString unscrambleText(const QByteArray &stored);
