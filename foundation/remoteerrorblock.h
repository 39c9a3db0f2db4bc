// The error block a remote caster of our kind sends in its reply.
#pragma once

#include <QByteArray>
#include <QString>

// The part of a reply chunk inside a "VESK::ERROR" ... "VESK::END" block,
// which may span several reads; inBlock carries the state between calls.
QString errorBlockText(const QByteArray &chunk, bool *inBlock);
