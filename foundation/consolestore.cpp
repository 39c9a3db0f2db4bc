#include "foundation/consolestore.h"

#include <QDateTime>

#include <cstring>
#include <limits>

namespace {

// A block is closed and compressed once its bytes pass this size; an entry
// larger than that fills a block of its own.
constexpr int kBlockBytes = 64 * 1024;
// Fast compression: a block is packed on the path that logs, and the
// lines compress well at any level.
constexpr int kPackLevel = 1;

// The fixed part of an entry; the owner, tag and text follow as UTF-8.
struct EntryHead
{
    qint64 msecs;
    qint32 level;
    qint32 type;
    quint32 ownerBytes;
    quint32 tagBytes;
    quint32 textBytes;
    quint8 plain;
};

} // namespace

void ConsoleStore::append(const ConsoleEntry &entry)
{
    if (m_blocks.empty() || m_blocks.back().raw.size() >= kBlockBytes) {
        closeOpenBlock();
        Block block;
        block.firstNumber = m_nextNumber;
        block.raw.reserve(kBlockBytes + 1024);
        m_blocks.push_back(std::move(block));
    }
    Block &block = m_blocks.back();

    const QByteArray owner = entry.owner.toUtf8();
    const QByteArray tag = entry.tag.toUtf8();
    const QByteArray text = entry.text.toUtf8();
    EntryHead head{};
    head.msecs = entry.time.isValid() ? entry.time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    head.level = entry.level;
    head.type = entry.type;
    head.ownerBytes = quint32(owner.size());
    head.tagBytes = quint32(tag.size());
    head.textBytes = quint32(text.size());
    head.plain = entry.plain ? 1 : 0;

    block.offsets.push_back(std::uint32_t(block.raw.size()));
    block.raw.append(reinterpret_cast<const char *>(&head), sizeof head);
    block.raw.append(owner);
    block.raw.append(tag);
    block.raw.append(text);
    ++m_nextNumber;
}

void ConsoleStore::closeOpenBlock()
{
    if (m_blocks.empty())
        return;
    Block &open = m_blocks.back();
    if (!open.packed.isEmpty() || open.raw.isEmpty())
        return;
    open.packed = qCompress(open.raw, kPackLevel);
    open.packed.squeeze();
    open.raw = QByteArray();
    open.offsets.shrink_to_fit();
}

const ConsoleStore::Block &ConsoleStore::blockOf(qint64 number) const
{
    // The last block whose first number is at most `number`.
    auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), number,
                               [](qint64 n, const Block &b) { return n < b.firstNumber; });
    return *(it - 1);
}

const QByteArray &ConsoleStore::rawOf(const Block &block) const
{
    if (block.packed.isEmpty())
        return block.raw;
    if (m_cachedBlock != block.firstNumber) {
        m_cache = qUncompress(block.packed);
        m_cachedBlock = block.firstNumber;
    }
    return m_cache;
}

ConsoleStore::View ConsoleStore::viewAt(int index) const
{
    const qint64 number = m_firstNumber + index;
    const Block &block = blockOf(number);
    const QByteArray &raw = rawOf(block);
    const char *p = raw.constData() + block.offsets.at(size_t(number - block.firstNumber));
    EntryHead head;
    std::memcpy(&head, p, sizeof head);
    p += sizeof head;
    View v;
    v.number = number;
    v.msecs = head.msecs;
    v.level = head.level;
    v.type = head.type;
    v.plain = head.plain != 0;
    v.owner = QByteArray::fromRawData(p, int(head.ownerBytes));
    p += head.ownerBytes;
    v.tag = QByteArray::fromRawData(p, int(head.tagBytes));
    p += head.tagBytes;
    v.text = QByteArray::fromRawData(p, int(head.textBytes));
    return v;
}

ConsoleEntry ConsoleStore::at(int index) const
{
    const View v = viewAt(index);
    ConsoleEntry e;
    if (v.msecs != std::numeric_limits<qint64>::min())
        e.time = QDateTime::fromMSecsSinceEpoch(v.msecs, Qt::UTC);
    e.number = v.number;
    e.level = v.level;
    e.type = v.type;
    e.plain = v.plain;
    e.owner = QString::fromUtf8(v.owner);
    e.tag = QString::fromUtf8(v.tag);
    e.text = QString::fromUtf8(v.text);
    return e;
}

QVector<ConsoleEntry> ConsoleStore::range(int from, int to) const
{
    QVector<ConsoleEntry> out;
    from = std::max(0, from);
    to = std::min(to, size());
    if (from >= to)
        return out;
    out.reserve(to - from);
    for (int i = from; i < to; ++i)
        out.append(at(i));
    return out;
}

void ConsoleStore::removeFirst(int count)
{
    count = std::min(std::max(0, count), size());
    m_firstNumber += count;
    // A block goes once the next one starts at or before the first kept
    // entry; the open block stays for the entries still to come.
    while (m_blocks.size() > 1 && m_blocks[1].firstNumber <= m_firstNumber) {
        if (m_cachedBlock == m_blocks.front().firstNumber) {
            m_cachedBlock = -1;
            m_cache = QByteArray();
        }
        m_blocks.pop_front();
    }
    if (isEmpty())
        clear();
}

void ConsoleStore::clear()
{
    m_blocks.clear();
    m_firstNumber = m_nextNumber;
    m_cachedBlock = -1;
    m_cache = QByteArray();
}

qint64 ConsoleStore::bytesHeld() const
{
    qint64 total = m_cache.capacity();
    for (const Block &b : m_blocks)
        total += b.raw.capacity() + b.packed.capacity() + qint64(b.offsets.capacity() * sizeof(std::uint32_t))
            + qint64(sizeof(Block));
    return total;
}
