// The secrets the caster holds right now that a peer may send in any shape
// (a web session token as a bare path, inside an agent, anywhere in a line):
// the masker hides every place their text stands, whatever surrounds it.
// A holder publishes its whole current set whenever it changes and withdraws
// it when it ends (the web session table publishes its live tokens); a
// lower folder thus masks what a higher one knows without including it.
// Any thread may read; the set is guarded.
#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class LiveSecrets
{
public:
    // Texts shorter than this are never taken: a short one would hide
    // ordinary words.
    static constexpr int kMinimumLength = 8;

    // Replaces what `holder` published before with `secrets`.
    static void publish(const void *holder, const QStringList &secrets);
    static void withdraw(const void *holder);

    // Every place [from, to) in `text` where a published secret stands.
    static QVector<QPair<int, int>> find(const QString &text);
    static bool any();
};
