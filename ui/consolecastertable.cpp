/*
 * Passes the log view's questions about streams on to the caster table. The table is held by a
 * guarded pointer that turns null when the table is deleted, so each query tests it first and
 * otherwise gives a neutral answer: index -1, not filtered, count 0 or an empty name.
 */
#include "ui/consolecastertable.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "model/mountpt.h"

ConsoleCasterTable::ConsoleCasterTable(CasterTableManagement *table) : m_table(table) {}

int ConsoleCasterTable::indexOfStream(const QString &name) const
{
    return m_table ? m_table->indexOfMountPt(name, false, false) : -1;
}

bool ConsoleCasterTable::isFilteredAt(int index) const
{
    return m_table && m_table->isConsoleFilteredAt(index);
}

int ConsoleCasterTable::streamCount() const
{
    return m_table ? m_table->mountPtCount() : 0;
}

QString ConsoleCasterTable::streamDisplayName(int index) const
{
    const MountPt *mp = m_table ? m_table->mountPtAt(index) : nullptr;
    return mp ? mp->displayName() : QString();
}

void ConsoleCasterTable::setAllFiltered(bool on)
{
    if (m_table)
        m_table->setConsoleFilterAll(on);
}

qint64 ConsoleCasterTable::tableRequestCount() const
{
    return m_table ? m_table->tableRequestCount() : 0;
}
