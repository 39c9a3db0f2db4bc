/*
 * Keeps a bounded list of names in memory that can be read in two orders, by first insertion and
 * by last sighting. One counter numbers both entries and touches: an entry keeps its insertion
 * number for life, while each repeated record gives it a new touch number and so moves it to the
 * back of the seen order. The two maps and two hashes describe the same entries, so an insertion
 * or removal has to change all four together.
 */
#include "caster/slots/priormountptlist.h"

QString PriorMountPtList::Entry::text() const
{
    // The four-argument form of arg fills all places in one pass, so a percent sign in the name is
    // not taken for a place marker. A name seen 3 times gives, say, BASE1#3#100#250.
    return QStringLiteral("%1#%2#%3#%4").arg(name, QString::number(count), QString::number(firstSeen),
                                             QString::number(lastSeen));
}

// A smaller cap is raised to 500: asking for 100 gives 500, asking for 2000 gives 2000.
PriorMountPtList::PriorMountPtList(int cap)
    : m_cap(qMax(500, cap))
{
}

bool PriorMountPtList::isRecordable(const QString &name)
{
    if (name.isEmpty() || name.size() > 100 || name.contains(QLatin1Char('#')))
        return false;
    for (QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool PriorMountPtList::record(const QString &name, qint64 nowSecs, const Protected &isProtected)
{
    if (!isRecordable(name))
        return false;
    const auto found = m_bySeq.constFind(name);
    if (found != m_bySeq.constEnd()) {
        const quint64 seq = *found;
        Entry &e = m_entries[seq];
        ++e.count;
        e.lastSeen = nowSecs;
        m_seenOrder.remove(m_touchOf.value(seq));
        const quint64 touch = m_nextSeq++;
        m_seenOrder.insert(touch, seq);
        m_touchOf.insert(seq, touch);
        return true;
    }
    // At most one entry makes way, the longest unseen that is not protected. When every entry is
    // protected the new name is still added, so the list can exceed the cap until trimToCap runs.
    if (m_entries.size() >= m_cap) {
        for (auto it = m_seenOrder.constBegin(); it != m_seenOrder.constEnd(); ++it) {
            const QString &oldest = m_entries.value(it.value()).name;
            if (!isProtected || !isProtected(oldest)) {
                removeAt(it.value());
                // The removal erases the node the iterator stands on, so the loop must not go on.
                break;
            }
        }
    }
    Entry e;
    e.name = name;
    e.count = 1;
    e.firstSeen = nowSecs;
    e.lastSeen = nowSecs;
    const quint64 seq = m_nextSeq++;
    m_entries.insert(seq, e);
    m_bySeq.insert(name, seq);
    const quint64 touch = m_nextSeq++;
    m_seenOrder.insert(touch, seq);
    m_touchOf.insert(seq, touch);
    return true;
}

bool PriorMountPtList::markMasterPushIn(const QString &name)
{
    const auto found = m_bySeq.constFind(name);
    if (found == m_bySeq.constEnd())
        return false;
    m_entries[*found].masterPushIn = true;
    return true;
}

bool PriorMountPtList::markPushInEnd(const QString &name, qint64 endedMs)
{
    const auto found = m_bySeq.constFind(name);
    if (found == m_bySeq.constEnd())
        return false;
    m_entries[*found].pushInEndedMs = endedMs;
    return true;
}

bool PriorMountPtList::markPushInOwner(const QString &name, const QString &owner)
{
    const auto found = m_bySeq.constFind(name);
    if (found == m_bySeq.constEnd())
        return false;
    m_entries[*found].pushInOwner = owner;
    return true;
}

const PriorMountPtList::Entry *PriorMountPtList::find(const QString &name) const
{
    const auto found = m_bySeq.constFind(name);
    if (found == m_bySeq.constEnd())
        return nullptr;
    const auto it = m_entries.constFind(*found);
    return it == m_entries.constEnd() ? nullptr : &it.value();
}

bool PriorMountPtList::remove(const QString &name)
{
    const auto found = m_bySeq.constFind(name);
    if (found == m_bySeq.constEnd())
        return false;
    removeAt(*found);
    return true;
}

void PriorMountPtList::removeAt(quint64 seq)
{
    const auto it = m_entries.find(seq);
    if (it == m_entries.end())
        return;
    // The entry still holds the name needed as key here, so it is erased last.
    m_bySeq.remove(it->name);
    m_seenOrder.remove(m_touchOf.take(seq));
    m_entries.erase(it);
}

QList<PriorMountPtList::Entry> PriorMountPtList::entries() const
{
    return m_entries.values();
}

QStringList PriorMountPtList::texts() const
{
    QStringList out;
    out.reserve(m_entries.size());
    for (const Entry &e : m_entries)
        out.append(e.text());
    return out;
}

QStringList PriorMountPtList::namesBySeenOrder() const
{
    QStringList out;
    out.reserve(m_seenOrder.size());
    for (quint64 seq : m_seenOrder)
        out.append(m_entries.value(seq).name);
    return out;
}

QStringList PriorMountPtList::trimToCap(const Protected &isProtected, int examineLimit)
{
    QStringList removed;
    int examined = 0;
    auto it = m_seenOrder.begin();
    while (m_entries.size() > m_cap && it != m_seenOrder.end() && examined < examineLimit) {
        ++examined;
        const quint64 seq = it.value();
        const QString name = m_entries.value(seq).name;
        if (isProtected && isProtected(name)) {
            ++it;
            continue;
        }
        // Erased step by step instead of through removeAt, because erase hands back the next valid
        // iterator to walk on with.
        it = m_seenOrder.erase(it);
        m_touchOf.remove(seq);
        m_bySeq.remove(name);
        m_entries.remove(seq);
        removed.append(name);
    }
    return removed;
}
