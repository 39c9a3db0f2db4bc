/*
 * Enrols streams in the caster table, takes them out again and keeps the served tables in step
 * with the list. Enrolment settles a unique alias, completes the caster entry and only then
 * appends the record; removal finds a record by pointer, index, name or identity. Both end in
 * registryChanged(), which marks the table changed and the built replies stale. Edits to a listed
 * entry set those marks themselves, as no record comes or goes. The records are used through plain
 * pointers and are not deleted here.
 */
#include "caster/sourcetable/castertablemanagement.h"
#include "foundation/texthelpers.h"

#include "caster/sourcetable/castertablehost.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"

#include <QLocale>
#include <QMutexLocker>

CasterTableManagement::CasterTableManagement(QObject *parent)
    : QObject(parent),
      m_registry(&m_context),
      m_resolver(&m_context, &m_registry),
      m_texts(&m_context, &m_registry, &m_resolver),
      m_json(&m_context, &m_registry),
      m_pages(&m_context, &m_texts),
      m_nearPool(&m_context, &m_registry),
      m_prior(&m_context, &m_registry)
{
    // A stream object destroyed while listed drops out of the table like a removal.
    m_registry.setOnDestroyed([this] { registryChanged(); });
}

CasterTableManagement::~CasterTableManagement() = default;

// Must run after the list has been altered, not before, so that whatever reacts to the new token
// or rebuilds a table finds the new list.
void CasterTableManagement::registryChanged()
{
    m_tableChanged = true;
    m_registry.raiseChangeToken();
    invalidateTables();
}

// ------------------------------------------------------- enrolment and removal

bool CasterTableManagement::AddUniqueMountPt(MountPt *mp)
{
    // The refusals below (null, already listed, position out of range, empty display name) all
    // come before the first setter call, so a refused record keeps its names and entry.
    if (!mp)
        return false;
    if (m_registry.isListed(mp))
        return false; // already listed; a second entry for one record would never be removed
    if (m_context.verbose()) {
        m_context.log(6, QStringLiteral("In addMountPt(%1 <b>%2</b>) names: (%3 / %4 / %5), caster entry:<br>&nbsp;&nbsp; %6")
                   .arg(escHtml(mp->slotLabel()), escHtml(mp->displayName()), escHtml(mp->name()), escHtml(mp->alias()),
                        escHtml(mp->vName()), escHtml(mp->publishedStrLine())));
    }
    if (MountPt::isLongitudeOutOfRange(mp->latitude(true)) || MountPt::isLongitudeOutOfRange(mp->longitude(true)))
        return false;

    QString search, candidate;
    // A NEAR mount point is checked for clashes under its own name, while its candidate alias
    // comes from the display name; for other streams both are the display name.
    if (mp->isNear()) {
        mp->setAlias(QString());
        search = mp->name();
        candidate = mp->displayName();
    } else {
        search = mp->displayName();
        if (search.isEmpty()) {
            m_context.log(2, QStringLiteral("ERROR: Passed empty mountPt in CasterTableManagement::AddUniqueMountPt(), abort."));
            return false;
        }
        mp->setAlias(search);
        candidate = search;
    }

    // Aliases are searched first, then names, then virtual names, and the first hit decides. A
    // negative index means no match, so each later search runs only if the earlier ones failed.
    int clash = indexOfMountPt(search, true, false);
    if (clash < 0)
        clash = indexOfMountPt(search, false, false);
    if (clash < 0)
        clash = indexOfMountPt(search, false, true);
    if (clash >= 0) {
        candidate = m_registry.uniqueCandidate(mp, candidate, clash);
        // A NEAR record takes the new name as its name too, since that is what the clash search
        // above looks at for it.
        if (mp->isNear())
            mp->setName(candidate);
    }
    mp->setAlias(candidate);
    // Read before setStrMountpoint() writes to the entry, so that this write cannot pass for an
    // entry the stream brought along.
    const bool ownEntry = !mp->publishedStrLine().isEmpty();
    // The entry is listed under the name requests reach it by, so a renamed
    // duplicate never shows its first stream's name.
    mp->setStrMountpoint(mp->displayName(), true);

    const bool required = m_context.authenticationRequired();
    if (!ownEntry) {
        if (mp->isPushIn()) {
            m_resolver.fillEntryWithoutPosition(mp);
        } else {
            m_resolver.fillEntryFromTemplate(mp);
            // The flag is raised for template entries but not for the PUSH-In ones above.
            m_resolver.setPendingEntries(true);
        }
    } else {
        mp->setStrMountpointFromAlias();
        // A known position replaces the coordinates the stream's own entry came with; without one
        // they stay.
        if (mp->hasPosition(true))
            mp->setStrLatLonFromPosition(true);
        mp->setStrAuthentication(required, true);
        if (m_context.host()->acceptAllNMEA())
            mp->setStrNmea(true, true);
        // Read again after the edits above, so only placeholders that are still there count. The
        // semicolons make the match cover a whole field: ";XXX;" is found, a name such as "XXX1"
        // is not. The flag is only raised here, never lowered, because other records may still be
        // waiting.
        const QString published = mp->publishedStrLine();
        if (published.contains(QLatin1String(";PENDING;")) || published.contains(QLatin1String(";XXX;")))
            m_resolver.setPendingEntries(true);
    }

    m_context.host()->checkInactiveNameConflict(mp);
    m_registry.append(mp);
    if (m_context.verboseAdds()) {
        m_context.log(4, QStringLiteral("### CTM Added(%1 items present): %2").arg(QString::number(mountPtCount()), m_context.host()->mountPtDebugText(mp)));
        m_context.log(4, QStringLiteral("&nbsp;&nbsp;Caster Entry: %1").arg(escHtml(mp->publishedStrLine())));
    }
    registryChanged();
    recordPriorMountPt(mp->displayName());
    return true;
}

bool CasterTableManagement::removeMountPt2(MountPt *mp)
{
    // With removal tracing on, an empty table does not end the call here, so that the failed
    // attempt still gets its trace entry.
    if (!m_context.verboseRemovals() && mountPtCount() == 0)
        return false;
    if (!mp)
        return false;
    // Held until the method returns, so the look-up, the removal and registryChanged() form one
    // step for others that take this mutex.
    QMutexLocker lock(m_registry.mutex());
    const QString details =
        QStringLiteral("[%1], %2").arg(escHtml(mp->slotLabel()), escHtml(mp->connectionText(false, true, false, false)));
    if (!m_registry.isListed(mp)) {
        if (m_context.verboseRemovals()) {
            m_context.log(4, QStringLiteral("CTM Remove removeMountPt2() for: %1  - has <b>FAILED</b>, Names: %2, %3 items in list")
                       .arg(details, escHtml(mp->namesText()), QString::number(mountPtCount())));
        }
        return false;
    }
    if (m_context.verboseRemovals())
        m_context.log(4, QStringLiteral("### CTM removeMountPt2-A: ") + m_context.host()->mountPtDebugText(mp));
    // The record must outlive its removal from the list: its names are read once more for the
    // trace entry below.
    m_registry.remove(mp);
    registryChanged();
    if (m_context.verboseRemovals()) {
        m_context.log(4, QStringLiteral("CTM Removed removeMountPt2() for: %1  - has <b>MATCHED</b>, Names: %2, %3 items in list")
                   .arg(details, escHtml(mp->namesText()), QString::number(mountPtCount())));
    }
    return true;
}

bool CasterTableManagement::removeMountPtByIndex(int index)
{
    const QList<MountPt *> list = m_registry.entries();
    if (index < 0 || index >= list.size()) {
        if (m_context.verboseRemovals())
            m_context.log(4, QStringLiteral("CTM Remove removeMountPtByIndex() for: %1  - has failed").arg(index));
        return false;
    }
    MountPt *mp = list.at(index);
    // Noted as a prior mount point while the record is still listed; removeMountPt2() and
    // removeMountPtFromSameIP() make no such note.
    recordPriorMountPt(mp->displayName());
    if (m_context.verboseRemovals())
        m_context.log(4, QStringLiteral("### CTM removeMountPtByIndex: ") + m_context.host()->mountPtDebugText(mp));
    m_registry.remove(mp);
    registryChanged();
    return true;
}

bool CasterTableManagement::removeMountPtByStr(const QString &name)
{
    const int index = indexOfMountPt(name, false, false);
    if (index < 0) {
        if (m_context.verboseRemovals())
            m_context.log(4, QStringLiteral("CTM Remove removeMountPtByStr() for: %1  - has failed").arg(escHtml(name)));
        return false;
    }
    if (m_context.verboseRemovals())
        m_context.log(4, QStringLiteral("CTM Remove4: ") + m_context.host()->mountPtDebugText(mountPtAt(index)));
    // Records the name as given; removeMountPtByIndex() then records the display name, so both are
    // remembered if they differ.
    recordPriorMountPt(name);
    removeMountPtByIndex(index);
    return true;
}

bool CasterTableManagement::removeMountPtFromSameIP(MountPt *mp)
{
    if (!mp)
        return false;
    for (MountPt *e : m_registry.entries()) {
        if (!e->isSameIdentity(mp))
            continue;
        if (m_context.verboseRemovals())
            m_context.log(4, QStringLiteral("### CTM Remove2: ") + m_context.host()->mountPtDebugText(e));
        // Only the first match is removed. The return right after it matters, as the loop must not
        // go on over a list that has just changed.
        m_registry.remove(e);
        registryChanged();
        return true;
    }
    if (m_context.verboseRemovals()) {
        m_context.log(4, QStringLiteral("CTM Remove removeMountPtFromSameIP() for: %1  - has failed")
                   .arg(escHtml(mp->connectionText(false, true, false, false))));
    }
    return false;
}

QStringList CasterTableManagement::mountPtNames(int mode, bool sorted)
{
    const QStringList names = m_registry.mountPtNames(mode, sorted);
    m_tableChanged = true;
    invalidateTables();
    return names;
}

void CasterTableManagement::setMountPtPosition(const QString &name, const MountPtPosition &pos)
{
    // The look-up is by alias, the name that is unique in the table; an unknown one changes
    // nothing.
    MountPt *mp = findMountPt(name, true);
    if (!mp)
        return;
    mp->setLatitude(pos.position.latitude, true);
    mp->setLongitude(pos.position.longitude, true);
    mp->setHeight(pos.position.height, true);
    mp->setStrLatLon(pos.position.latitude, pos.position.longitude, true);
    m_tableChanged = true;
}

void CasterTableManagement::setMountPtStrLine(const QString &name, const QString &line)
{
    MountPt *mp = findMountPt(name, true);
    if (!mp)
        return;
    mp->setStrLine(line, true);
    m_tableChanged = true;
    invalidateTables();
}

void CasterTableManagement::setAuthenticationAll(bool required)
{
    // Overwrites the setting in each listed entry; streams enrolled later get theirs from
    // authenticationRequired() or the template.
    for (MountPt *e : m_registry.entries())
        e->setStrAuthentication(required, true);
    invalidateTables();
}

qint64 CasterTableManagement::memoryReport(QString *out, bool logIt)
{
    qint64 entriesBytes = 0;
    const QList<MountPt *> list = m_registry.entries();
    for (const MountPt *e : list)
        entriesBytes += e->memoryUsed();
    const qint64 priorBytes = m_prior.textBytes();
    qint64 templates = m_resolver.templateBytes();
    for (const QString *t : {&SourcetableTexts::noContentStrOpen(), &SourcetableTexts::noContentStrClosed(),
                            &m_pages.userCasterHtml()}) {
        // Counts two bytes per character, less one character: a capacity of 101 adds 200 bytes.
        // The test above keeps an empty text from adding -2.
        if (t->capacity() > 0)
            templates += 2 * (t->capacity() - 1);
    }
    const qint64 cached = m_texts.cachedBytes();
    const qint64 thisSize = sizeof(*this);
    const qint64 lists = 724;
    // A stream that is both listed and remembered as prior counts twice: 3 listed and 5 prior give
    // 8 members.
    const qint64 members = list.size() + m_prior.priorMountPtCount();
    const qint64 total = entriesBytes + priorBytes + templates + cached + thisSize + lists;
    // Whole-number division, so 1000 bytes over 3 members show as 333; with no members the result
    // is 0 rather than a division by zero.
    const qint64 perMember = members > 0 ? total / members : 0;
    const QString text = QStringLiteral("Memory use for %1 instance").arg(QStringLiteral("CasterTableManagement()"))
        + QStringLiteral("&nbsp; This %1, Lists %2, Members %3 items of %4")
              .arg(localNumber(thisSize), localNumber(lists), localNumber(members),
                   localNumber(entriesBytes + priorBytes))
        + QStringLiteral("&nbsp;&nbsp; Total size: <b>%1</b> bytes [%2 per member]")
              .arg(localNumber(total), bytesText(quint64(perMember)));
    if (logIt)
        m_context.log(4, text);
    // Appended, not assigned, so a caller can collect several reports in one string.
    if (out)
        out->append(QStringLiteral("<br>") + text);
    return total;
}

