// The console's entries, packed. A caster that serves thousands of rovers
// writes a few lines for each one that joins or leaves, and the console
// keeps tens of thousands of them; held as one QString each, they took
// more memory than the rovers themselves and left holes in the heap that
// the next round of rovers did not fill. Here an entry is written as bytes
// (UTF-8 texts) one after another into blocks of about 64 kB, and a block
// that is full is compressed (the lines are HTML of a few shapes, so it
// shrinks several times). Entries come out as ConsoleEntry again, decoded
// on each read; only the open block and one block last read are kept
// uncompressed.
//
// Entries are numbered one after another; the oldest are removed from the
// front. Not thread-safe: the console holds its mutex around every call.
#pragma once

#include "foundation/consoleentry.h"

#include <QByteArray>
#include <QVector>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

class ConsoleStore
{
public:
    // Appends an entry; its number is the store's next (the one passed is
    // ignored: numbers rise by one from entry to entry).
    void append(const ConsoleEntry &entry);

    int size() const { return int(m_nextNumber - m_firstNumber); }
    bool isEmpty() const { return m_nextNumber == m_firstNumber; }
    // The number of the oldest entry held (the next number when empty).
    qint64 firstNumber() const { return m_firstNumber; }
    qint64 nextNumber() const { return m_nextNumber; }

    // The entry at `index`, 0 the oldest; index must be below size().
    ConsoleEntry at(int index) const;
    // The same entry undecoded: its texts as UTF-8 bytes, valid until the
    // next call on the store. For searches that need not decode every entry.
    struct View
    {
        qint64 number = 0;
        qint64 msecs = 0; // UTC; the lowest qint64 for an entry without time
        int level = 0;
        int type = 0;
        bool plain = false;
        QByteArray owner; // raw views (fromRawData) into the store's bytes
        QByteArray tag;
        QByteArray text;
    };
    View viewAt(int index) const;
    // Entries from index `from` (inclusive) to `to` (exclusive), oldest first.
    QVector<ConsoleEntry> range(int from, int to) const;
    // Calls visit(const ConsoleEntry &) for the entries from `from` to `to`,
    // oldest first, until it returns false.
    template <typename Visit>
    void forEach(int from, int to, Visit visit) const
    {
        for (int i = std::max(0, from); i < std::min(to, size()); ++i) {
            if (!visit(at(i)))
                return;
        }
    }

    // Drops the `count` oldest entries; blocks whose entries are all gone
    // are freed.
    void removeFirst(int count);

    // Bytes held for the entries: blocks (compressed or not), their
    // indexes and the block last read.
    qint64 bytesHeld() const;

private:
    struct Block
    {
        qint64 firstNumber = 0;
        std::vector<std::uint32_t> offsets; // where each entry starts in the raw bytes
        QByteArray raw;                     // the open block's bytes; empty once packed
        QByteArray packed;                  // the compressed bytes of a full block
        int count() const { return int(offsets.size()); }
    };

    // Drops every block; numbering goes on from the next number.
    void clear();
    const Block &blockOf(qint64 number) const;
    // The uncompressed bytes of a block (the open one's own, else the cache).
    const QByteArray &rawOf(const Block &block) const;
    void closeOpenBlock();

    std::deque<Block> m_blocks;
    qint64 m_firstNumber = 0;
    qint64 m_nextNumber = 0;
    // The block last decompressed, by its first number (-1: none).
    mutable qint64 m_cachedBlock = -1;
    mutable QByteArray m_cache;
};
