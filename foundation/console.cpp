#include "foundation/console.h"

#include "foundation/clock.h"

Console::Console(QObject *parent)
    : QObject(parent)
{
}

Console::~Console() = default;

void Console::addEntry(const QString &owner, const QString &tag, const QString &text,
                       bool plain, int level, int type)
{
    if (m_suspended.load())
        return;
    ConsoleEntry e;
    e.time = Clock::instance()->nowUtc();
    e.level = level;
    e.type = type;
    e.plain = plain;
    e.owner = owner;
    e.tag = tag;
    e.text = text;
    QMutexLocker lock(&m_mutex);
    e.number = m_nextNumber++;
    m_entries.append(std::move(e));
}

void Console::suspendLogging(bool suspend)
{
    m_suspended.store(suspend);
}

int Console::entryCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

QVector<ConsoleEntry> Console::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}
