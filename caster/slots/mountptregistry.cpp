/*
 * Holds guarded pointers to stream records in the order they were appended, and answers by name or
 * position which of them are listed. The lookups go through one filtered view of the live records,
 * and the positions handed out and taken count in that view, so a position holds only until the
 * list next changes. The registry does not delete the records it holds: an entry goes when it is
 * removed or when its record is destroyed. It also finds a free numbered name for a record whose
 * name clashes, and switches the console filter of listed records.
 */
#include "caster/slots/mountptregistry.h"
#include "foundation/texthelpers.h"

#include "caster/sourcetable/castertablecontext.h"
#include "model/mountpt.h"

#include <algorithm>

MountPtRegistry::MountPtRegistry(const CasterTableContext *context, QObject *parent)
    : QObject(parent),
      m_context(context)
{
}

// Skips pointers whose record is gone, so callers need no null check and a position here can
// differ from the one in m_mountPts.
QList<MountPt *> MountPtRegistry::entries() const
{
    QList<MountPt *> out;
    out.reserve(m_mountPts.size());
    for (const QPointer<MountPt> &p : m_mountPts) {
        if (p)
            out.append(p.data());
    }
    return out;
}

bool MountPtRegistry::isListed(const MountPt *mp) const
{
    for (const QPointer<MountPt> &p : m_mountPts) {
        if (p == mp)
            return true;
    }
    return false;
}

// The list itself does not refuse a duplicate. The unique connection only keeps a record appended
// twice from triggering the purge twice.
void MountPtRegistry::append(MountPt *mp)
{
    m_mountPts.append(QPointer<MountPt>(mp));
    connect(mp, &QObject::destroyed, this, &MountPtRegistry::purgeDestroyed, Qt::UniqueConnection);
}

// Drops every entry of the record and gives false when it had none. The m_onDestroyed hook is not
// called on this path.
bool MountPtRegistry::remove(MountPt *mp)
{
    const int before = m_mountPts.size();
    m_mountPts.removeAll(QPointer<MountPt>(mp));
    disconnect(mp, &QObject::destroyed, this, &MountPtRegistry::purgeDestroyed);
    return m_mountPts.size() != before;
}

// Qt clears guarded pointers before it emits destroyed(), so the dying record already reads as
// null here and the sweep needs no argument. The hook runs after the erase, and only if an entry
// went.
void MountPtRegistry::purgeDestroyed()
{
    const int before = m_mountPts.size();
    m_mountPts.erase(std::remove_if(m_mountPts.begin(), m_mountPts.end(),
                                    [](const QPointer<MountPt> &p) { return p.isNull(); }),
                     m_mountPts.end());
    if (m_mountPts.size() != before && m_onDestroyed)
        m_onDestroyed();
}

// The first match in list order wins, and case counts. byAlias takes precedence over byVName; with
// neither set, the display name is compared.
int MountPtRegistry::indexOfMountPt(const QString &name, bool byAlias, bool byVName) const
{
    // Without this, an empty name would match the first record whose compared field is empty.
    if (name.isEmpty())
        return -1;
    const QList<MountPt *> list = entries();
    for (int i = 0; i < list.size(); ++i) {
        const MountPt *e = list.at(i);
        const QString value = byAlias ? e->alias() : (byVName ? e->vName() : e->displayName());
        if (value == name)
            return i;
    }
    return -1;
}

MountPt *MountPtRegistry::findMountPt(const QString &name, bool byAlias) const
{
    // A miss passes -1 on, which mountPtAt turns into null.
    return mountPtAt(indexOfMountPt(name, byAlias, false));
}

bool MountPtRegistry::containsMountPt(const QString &name, bool byAlias) const
{
    return indexOfMountPt(name, byAlias, false) != -1;
}

bool MountPtRegistry::hasNameIgnoringCase(const QString &name) const
{
    for (const MountPt *e : entries()) {
        if (e->displayName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A record that is itself listed matches itself, so ask before appending it.
bool MountPtRegistry::hasSameTypeAndName(const MountPt *mp) const
{
    if (!mp)
        return false;
    for (const MountPt *e : entries()) {
        if (e->type() == mp->type() && e->displayName() == mp->displayName())
            return true;
    }
    return false;
}

MountPt *MountPtRegistry::mountPtAt(int index) const
{
    const QList<MountPt *> list = entries();
    return (index >= 0 && index < list.size()) ? list.at(index) : nullptr;
}

int MountPtRegistry::mountPtCount() const
{
    return entries().size();
}

int MountPtRegistry::hiddenMountPtCount() const
{
    int n = 0;
    for (const MountPt *e : entries())
        n += e->isHidden() ? 1 : 0;
    return n;
}

// Mode 0 gives name(), 1 gives vName(), and other values the display name, except for near
// streams, which give name(). Unsorted, the positions agree with mountPtAt; sorted, they no longer
// do.
QStringList MountPtRegistry::mountPtNames(int mode, bool sorted) const
{
    QStringList names;
    for (const MountPt *e : entries()) {
        if (mode == 0)
            names.append(e->name());
        else if (mode == 1)
            names.append(e->vName());
        else
            names.append(e->isNear() ? e->name() : e->displayName());
    }
    if (sorted)
        std::stable_sort(names.begin(), names.end(), lessIgnoringCase);
    return names;
}

bool MountPtRegistry::isListedName(const QString &name) const
{
    for (const MountPt *e : entries()) {
        if (e->alias() == name || e->displayName() == name)
            return true;
    }
    return false;
}

// Wider than isListedName: a vName also counts as taken.
bool MountPtRegistry::isNameTaken(const QString &name) const
{
    for (const MountPt *e : entries()) {
        if (e->alias() == name || e->displayName() == name || e->vName() == name)
            return true;
    }
    return false;
}

// Only returns the new name; storing it in the record is left to the caller.
QString MountPtRegistry::uniqueCandidate(MountPt *mp, const QString &candidate, int clashIndex) const
{
    const QList<MountPt *> list = entries();
    const QString prefix = candidate + QLatin1Char('_');
    const MountPt *sibling = nullptr;
    // Searches from the end, so the number continues from the latest listed relative, which need
    // not have the highest number.
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list.at(i)->alias().contains(prefix)) {
            sibling = list.at(i);
            break;
        }
    }
    qint64 number = 2;
    if (sibling) {
        const QString alias = sibling->alias();
        QString tail = alias.mid(alias.lastIndexOf(QLatin1Char('_')) + 1);
        tail.remove(QLatin1Char('-'));
        bool ok = false;
        const qint64 n = tail.toLongLong(&ok);
        // With ABC_04 as the relative, ABC becomes ABC_05; a tail such as "x" is no number and
        // gives ABC_999. With no relative the result starts at ABC_02.
        number = (ok && n >= 0 && n < 1000000000) ? n + 1 : 999;
    }
    auto withSuffix = [&](qint64 n) { return prefix + QString::number(n).rightJustified(2, QLatin1Char('0')); };
    QString renamed = withSuffix(number);
    // A numbered name may itself be taken (ABC_02 enrolled as a name of its own).
    while (isNameTaken(renamed))
        renamed = withSuffix(++number);

    // value() gives null for a position outside the list, and the line about the conflicting
    // stream is then left out.
    const MountPt *clash = list.value(clashIndex);
    if (!sibling && mp->type() == MountPtType::RawTcp) {
        m_context->log(2, QStringLiteral("Dupe MountPt in Raw TCP/IP %1, The stream: <b>%2</b>, wnames: %3, %4, %5, renamed to <b>%6</b>")
                              .arg(escHtml(mp->slotLabel()), escHtml(mp->connectionText(false, true, false, false)), escHtml(mp->vName()),
                                   escHtml(mp->alias()), escHtml(mp->name()), escHtml(renamed)));
    }
    m_context->log(6, QStringLiteral("To Resolve to a Unique MountPt, The stream: <b>%1</b>, was <b>changed</b> to be: "
                                     "<b><font color=blue>%2</font></b> %3")
                          .arg(escHtml(mp->alias()), escHtml(renamed), escHtml(mp->slotLabel())));
    if (clash) {
        m_context->log(6, QStringLiteral("&nbsp;&nbsp;&nbsp;The conflicting MountPt is from: <font color=blue><b>%1, %2 : %3</b></font> ")
                              .arg(escHtml(clash->slotLabel()), escHtml(clash->ipAddress()), clash->portText()));
    }
    return renamed;
}

bool MountPtRegistry::isConsoleFilteredAt(int index) const
{
    const MountPt *mp = mountPtAt(index);
    return mp && mp->isConsoleFiltered();
}

void MountPtRegistry::toggleConsoleFilter(int index)
{
    MountPt *mp = mountPtAt(index);
    if (!mp)
        return;
    // Toggled before logging, so the message tells the new state.
    mp->toggleConsoleFiltered();
    m_context->log(6, QStringLiteral("<br><font color=green><b>Filter change</b></font>, Log entries for Stream <b>%1</b> %2")
                          .arg(escHtml(mp->alias()), mp->isConsoleFiltered()
                                                     ? QStringLiteral("<u>will</u> be filtered (not shown in console).")
                                                     : QStringLiteral("will <u>not</u> be filtered.")));
}

// Returns how many records are listed, not how many changed.
int MountPtRegistry::setConsoleFilterAll(bool on)
{
    const QList<MountPt *> list = entries();
    for (MountPt *e : list)
        e->setConsoleFiltered(on);
    return list.size();
}
