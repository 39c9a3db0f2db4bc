// What every fuzz target shares: a Qt application object made once, a manual
// clock (the parsers read the time, and a fuzz run must not depend on when it
// ran), a data folder of its own, and a way to cut an input into the reads a
// socket could have delivered.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Makes the application object, installs the clock and establishes a fresh
// data folder under the system's temporary folder; safe to call again.
void setUp();

// The data folder setUp established.
QString dataFolder();

// Moves the installed clock on.
void advanceMs(qint64 ms);

// Cuts `data` into pieces whose sizes the first byte chooses (1 to 256 bytes
// after a small step, or all at once for 0), so that one input also tries
// the splits a network read may make. The first byte is not part of the
// bytes handed on.
QList<QByteArray> splitReads(const uint8_t *data, size_t size);

// Writes `bytes` to `path`, replacing what was there.
void writeFile(const QString &path, const QByteArray &bytes);

// Runs the deletions that objects asked for with deleteLater(), so that no
// object an input made outlives it.
void flushDeletions();

} // namespace fuzz
