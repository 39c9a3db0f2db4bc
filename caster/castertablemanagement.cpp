/*
 * Keeps the registry of mount points that the caster offers and renders it as NTRIP sourcetables,
 * HTML and JSON. AddUniqueMountPt() enrols a stream under a unique alias with an STR line;
 * registry changes mark the cached tables stale, and a later request rebuilds the body after
 * trying to complete entries that lack a format or country. A Rev1 and a Rev2 body are cached per
 * table set, while reply headers are made afresh. The same registry feeds the NEAR logic, which
 * picks a base for a rover, and the history of mount points seen earlier.
 */
#include "caster/castertablemanagement.h"

#include "caster/accountswitches.h"
#include "caster/castertablehost.h"
#include "caster/iplocations.h"
#include "model/mountpt.h"
#include "caster/nearestview.h"
#include "streams/processstreamview.h"
#include "caster/remotetablelookup.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "foundation/nmeatime.h"
#include "foundation/positions.h"
#include "foundation/rtklibapi.h"
#include "foundation/timetexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMutexLocker>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

const QString kServerText = QStringLiteral("Tarvane Systems Corp VESK veskNTRIP_Caster_R" VESK_RELEASE);
// The product's web address is a build setting; without one the page's links
// stay empty rather than pointing back at the caster.
const QString kProductUrl = QStringLiteral(VESK_PRODUCT_URL);

QString productPage(const QString &path)
{
    return kProductUrl.isEmpty() ? QString() : kProductUrl + path;
}
const QString kUnknownBase = QStringLiteral("UNKNOWN_MT_PNT");

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

QString localNumber(qint64 n)
{
    return QLocale().toString(n);
}

// A name or value put into an STR line must not break the line or shift its fields.
QString strSafe(QString text)
{
    // So "A;B" followed by a line end becomes "A,B", which is still one field on one line.
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    return text;
}

bool lessIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// Monotonic time, used for the ages of tables, so that setting the system clock neither expires
// nor freezes them.
qint64 nowMs()
{
    return Clock::instance()->monotonicMs();
}

// Wall-clock seconds, used for the history of mount points, whose times are shown as dates.
qint64 nowSecs()
{
    return Clock::instance()->nowUtc().toSecsSinceEpoch();
}

// The answers of a caster without a server: nothing listens, nothing is set.
class DefaultHost : public CasterTableHost
{
public:
    bool acceptAllNMEA() const override { return false; }
    bool truncateCasterTables() const override { return false; }
    bool supressNET() const override { return false; }
    QString networkId() const override { return QStringLiteral("VESK"); }
    QString operatorName() const override { return QString(); }
    QString operatorWebPage() const override { return QString(); }
    QString operatorEmail() const override { return QStringLiteral("none"); }
    QString operatorPhone() const override { return QString(); }
    QString homeCountry() const override { return QStringLiteral("XXX"); }
    bool useTableFormats() const override { return false; }
    QString casterAddress(int, int) const override { return QString(); }
    quint16 casterPort(int, int) const override { return 0; }
    QString advertisedHost(int) const override { return QString(); }
    QString advertisedPortText(int) const override { return QString(); }
    QString casterHostPort(int) const override { return QString(); }
    int listenerPublicMode(int) const override { return 0; }
    QString listenerPublicIp(int) const override { return QString(); }
    QString listenerPublicDns(int) const override { return QString(); }
    QString listenerPublicPort(int) const override { return QString(); }
    qint64 casterUpTimeMs(int) const override { return 0; }
    qint64 serverRunningMs() const override { return 0; }
    // With no process stream to find, streamOf() gives null, so the steps that depend on a stream
    // fall away and tables are built from the entries' own data.
    ProcessStreamView *findProcessStream(const MountPt *) const override { return nullptr; }
    NearestView *nearStreamByName(const QString &) const override { return nullptr; }
    QList<NearestView *> nearStreams() const override { return {}; }
    QString mountPtDebugText(const MountPt *mp) const override
    {
        return mp ? mp->displayName().toHtmlEscaped() : QString();
    }
    void checkInactiveNameConflict(const MountPt *) override {}
};

// Used whenever no host is given, so the methods below can call m_host without a null test.
DefaultHost g_defaultHost;

} // namespace

// Exactly the 19 fields of an STR record: a trailing ";" would give clients
// that count the fields a twentieth, empty one.
const QString &CasterTableManagement::noContentStrOpen()
{
    // The N after the compression field says that no authentication is needed. The closed variant
    // differs in that one field, where B stands for Basic authentication.
    static const QString line = QStringLiteral(
        "STR;NONE;NONE;No Content Present;NONE;0;GPS;VESK;XXX;0.00;0.00;0;0;kNTRIP;none;N;N;0;none\r\n");
    return line;
}

const QString &CasterTableManagement::noContentStrClosed()
{
    static const QString line = QStringLiteral(
        "STR;NONE;NONE;No Content Present;NONE;0;GPS;VESK;XXX;0.00;0.00;0;0;kNTRIP;none;B;N;0;none\r\n");
    return line;
}

// The templates are filled by textual replacement, so a mark here and the replace() call that
// fills it must be spelled alike, SOLUTON included; a mark that nothing replaces would reach the
// clients.
CasterTableManagement::CasterTableManagement(QObject *parent)
    : QObject(parent),
      m_host(&g_defaultHost),
      m_fullTemplate(QStringLiteral(
          "STR;$$MOUNT_PT$$;$$CITY$$;$$FORMAT$$;$$MSG_LIST$$;$$SIGNAL_CNT$$;;$$NETWORK_ID$$;$$COUNTRY$$;$$LAT$$;"
          "$$LONG$$;$$NMEA$$;$$SOLUTON_TYPE$$;$$CASTER_TYPE$$;none;B;N;0;none;\r\n")),
      m_noPositionTemplate(QStringLiteral(
          "STR;$$MOUNT_PT$$;;$$FORMAT$$;$$MSG_LIST$$;$$SIGNAL_CNT$$;;$$NETWORK_ID$$;$$COUNTRY$$;;;$$NMEA$$;"
          "$$SOLUTON_TYPE$$;$$CASTER_TYPE$$;none;B;N;0;none;\r\n")),
      m_cityTemplate(QStringLiteral(
          "STR;$$MOUNT_PT$$;$$MOUNT_CITY$$;$$FORMAT$$;$$MSG_LIST$$;$$SIGNAL_CNT$$;$$GNSS_TYPE$$;$$NETWORK_ID$$;"
          "$$COUNTRY$$;$$LAT$$;$$LONG$$;$$NMEA$$;$$SOLUTON_TYPE$$;$$CASTER_TYPE$$;none;B;N;0;none;\r\n")),
      m_prior(kPriorListCap)
{
    // Gives the age queries a starting point before anything was built. The first build is forced
    // by the built flags and not by these times.
    const qint64 now = nowMs();
    for (CasterTableSet &set : m_tableSets) {
        set.rev1BuiltMs = now;
        set.rev2BuiltMs = now;
    }
}

CasterTableManagement::~CasterTableManagement() = default;

// May be called with a null host, which puts the default answers back. The host is not owned here
// and must stay alive as long as this object uses it.
void CasterTableManagement::init(bool verbose, Console *console, CasterTableHost *host)
{
    m_verbose = verbose;
    m_console = console;
    m_host = host ? host : &g_defaultHost;
    m_ownerTag = QStringLiteral("SVR");
    m_streamTag = QStringLiteral("SVR");
}

// Without a console the messages are dropped. Most callers pass HTML, so outside text has to go
// through esc() first.
void CasterTableManagement::log(int level, const QString &text, bool plain) const
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_streamTag, text, plain, level, 0);
}

// Returns a copy holding the living records in registry order. Indexes taken and accepted by the
// public methods count in this list, not in m_mountPts, which may hold cleared pointers. An index
// is therefore good only until the registry changes.
QList<MountPt *> CasterTableManagement::entries() const
{
    QList<MountPt *> out;
    out.reserve(m_mountPts.size());
    for (const QPointer<MountPt> &p : m_mountPts) {
        if (p)
            out.append(p.data());
    }
    return out;
}

// Connected to the destroyed signal of enrolled records. QObject clears its QPointers before it
// emits that signal, so the dying record is already null here and is found without its address.
// The tables are marked stale only if something was really taken out.
void CasterTableManagement::purgeDestroyed()
{
    const int before = m_mountPts.size();
    m_mountPts.erase(std::remove_if(m_mountPts.begin(), m_mountPts.end(),
                                    [](const QPointer<MountPt> &p) { return p.isNull(); }),
                     m_mountPts.end());
    if (m_mountPts.size() != before)
        registryChanged();
}

// To be called after each change of the list itself. The token grows by one each time, and
// listedEntryCount(-1) hands it out so that a caller can notice a change by comparing two values.
void CasterTableManagement::registryChanged()
{
    m_tableChanged = true;
    ++m_changeToken;
    invalidateTables();
}

// An index out of range falls back to the first set, so a wrong listener number yields the first
// listener's table instead of a read outside the array.
CasterTableSet &CasterTableManagement::tableSet(int index)
{
    return m_tableSets[(index < 0 || index >= kTableSetCount) ? 0 : index];
}

const CasterTableSet *CasterTableManagement::tableSetAt(int index) const
{
    return &m_tableSets[(index < 0 || index >= kTableSetCount) ? 0 : index];
}

// Listeners are numbered from 1 for display: index 0 gives "Caster-1", index 2 gives "Caster-3",
// and a negative index counts as 0.
QString CasterTableManagement::listenerName(int index) const
{
    return QStringLiteral("Caster-%1").arg(qMax(index, 0) + 1);
}

// Without account settings the answer is no, so a caster that is not fully set up announces itself
// as closed.
bool CasterTableManagement::anonymousAllowed() const
{
    return m_accounts && m_accounts->isAnonymousAllowed();
}

// Not the plain opposite of anonymousAllowed(): if anonymous users are admitted but must give an
// email address, both answer yes. Without account settings authentication is required.
bool CasterTableManagement::authenticationRequired() const
{
    return !m_accounts || m_accounts->isEmailRequiredForAnonymous() || !m_accounts->isAnonymousAllowed();
}

ProcessStreamView *CasterTableManagement::streamOf(const MountPt *mp) const
{
    return mp ? m_host->findProcessStream(mp) : nullptr;
}

bool CasterTableManagement::isListedName(const QString &name) const
{
    // Looks at alias and display name but not at vName, unlike isNameTaken(). Used to tell whether
    // a name in the history is enrolled at present.
    for (const MountPt *e : entries()) {
        if (e->alias() == name || e->displayName() == name)
            return true;
    }
    return false;
}

// ------------------------------------------------------------------ registry

bool CasterTableManagement::isNameTaken(const QString &name) const
{
    // Covers all three names by which an enrolled record may be found, since a new name equal to
    // any of them would again be ambiguous.
    for (const MountPt *e : entries()) {
        if (e->alias() == name || e->displayName() == name || e->vName() == name)
            return true;
    }
    return false;
}

// Makes a numbered name for a stream whose own name is taken. With no numbered sibling, "ABC"
// becomes "ABC_02"; if the last sibling in the registry is "ABC_02", the result is "ABC_03".
// clashIndex serves the log alone and must come from the registry as it is now, with mp not yet
// listed.
QString CasterTableManagement::uniqueCandidate(MountPt *mp, const QString &candidate, int clashIndex)
{
    const QList<MountPt *> list = entries();
    const QString prefix = candidate + QLatin1Char('_');
    const MountPt *sibling = nullptr;
    // Searched from the end, so the sibling enrolled last sets the number to continue from.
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
        // A tail that is no number, or one of a billion and more, cannot be continued; numbering
        // then starts at 999, as in "ABC_999".
        number = (ok && n >= 0 && n < 1000000000) ? n + 1 : 999;
    }
    // Pads to two digits: 3 gives "_03", while 12 and 120 stay as they are.
    auto withSuffix = [&](qint64 n) { return prefix + QString::number(n).rightJustified(2, QLatin1Char('0')); };
    QString renamed = withSuffix(number);
    // A numbered name may itself be taken (ABC_02 enrolled as a name of its own).
    while (isNameTaken(renamed))
        renamed = withSuffix(++number);

    const MountPt *clash = list.value(clashIndex);
    if (!sibling && mp->type() == MountPtType::RawTcp) {
        log(2, QStringLiteral("Dupe MountPt in Raw TCP/IP %1, The stream: <b>%2</b>, wnames: %3, %4, %5, renamed to <b>%6</b>")
                   .arg(esc(mp->slotLabel()), esc(mp->connectionText(false, true, false, false)), esc(mp->vName()),
                        esc(mp->alias()), esc(mp->name()), esc(renamed)));
    }
    log(6, QStringLiteral("To Resolve to a Unique MountPt, The stream: <b>%1</b>, was <b>changed</b> to be: "
                          "<b><font color=blue>%2</font></b> %3")
               .arg(esc(mp->alias()), esc(renamed), esc(mp->slotLabel())));
    if (clash) {
        log(6, QStringLiteral("&nbsp;&nbsp;&nbsp;The conflicting MountPt is from: <font color=blue><b>%1, %2 : %3</b></font> ")
                   .arg(esc(clash->slotLabel()), esc(clash->ipAddress()), clash->portText()));
    }
    return renamed;
}

// Enrols a stream in a fixed order: find a free name, write it to alias and STR record, complete
// the STR line, then append to the list and mark the tables stale. False means that nothing was
// enrolled: a null or already listed record, a position out of range, or an empty name. The record
// stays owned by the caller; the list holds guarded pointers.
bool CasterTableManagement::AddUniqueMountPt(MountPt *mp)
{
    if (!mp)
        return false;
    for (const QPointer<MountPt> &p : m_mountPts) {
        if (p == mp)
            return false; // already listed; a second entry for one record would never be removed
    }
    if (m_verbose) {
        log(6, QStringLiteral("In addMountPt(%1 <b>%2</b>) names: (%3 / %4 / %5), caster entry:<br>&nbsp;&nbsp; %6")
                   .arg(esc(mp->slotLabel()), esc(mp->displayName()), esc(mp->name()), esc(mp->alias()),
                        esc(mp->vName()), esc(mp->publishedStrLine())));
    }
    if (MountPt::isLongitudeOutOfRange(mp->latitude(true)) || MountPt::isLongitudeOutOfRange(mp->longitude(true)))
        return false;

    QString search, candidate;
    // A NEAR entry is searched by name(), because chooseNearBase() and isActiveNearMountPt() find
    // the NEAR stream by that name. Other streams are searched by display name, and an empty one
    // is refused since no client could request it.
    if (mp->isNear()) {
        mp->setAlias(QString());
        search = mp->name();
        candidate = mp->displayName();
    } else {
        search = mp->displayName();
        if (search.isEmpty()) {
            log(2, QStringLiteral("ERROR: Passed empty mountPt in CasterTableManagement::AddUniqueMountPt(), abort."));
            return false;
        }
        mp->setAlias(search);
        candidate = search;
    }

    // Compares with the aliases first, then with display names, then with vName. A hit in any of
    // the three leads to a numbered name; the index found is passed on for the log.
    int clash = indexOfMountPt(search, true, false);
    if (clash < 0)
        clash = indexOfMountPt(search, false, false);
    if (clash < 0)
        clash = indexOfMountPt(search, false, true);
    if (clash >= 0) {
        candidate = uniqueCandidate(mp, candidate, clash);
        if (mp->isNear())
            mp->setName(candidate);
    }
    mp->setAlias(candidate);
    // Has to be read before the mount point is written into the published record below, or a
    // record that came without a line could look as if it had brought its own.
    const bool ownEntry = !mp->publishedStrLine().isEmpty();
    // The entry is listed under the name requests reach it by, so a renamed
    // duplicate never shows its first stream's name.
    mp->setStrMountpoint(mp->displayName(), true);

    const bool required = authenticationRequired();
    if (!ownEntry) {
        // A push-in stream gets a line that does not wait for a lookup. The others set the pending
        // flag, so the next table build tries to complete them.
        if (mp->isPushIn()) {
            fillEntryWithoutPosition(mp);
        } else {
            fillEntryFromTemplate(mp);
            m_pendingEntries = true;
        }
    } else {
        mp->setStrMountpointFromAlias();
        if (mp->hasPosition(true))
            mp->setStrLatLonFromPosition(true);
        mp->setStrAuthentication(required, true);
        if (m_host->acceptAllNMEA())
            mp->setStrNmea(true, true);
        // A line supplied with the stream can carry the same marks for unknown values as the
        // template, and it then needs the same completion.
        const QString published = mp->publishedStrLine();
        if (published.contains(QLatin1String(";PENDING;")) || published.contains(QLatin1String(";XXX;")))
            m_pendingEntries = true;
    }

    m_host->checkInactiveNameConflict(mp);
    m_mountPts.append(QPointer<MountPt>(mp));
    // Lets the registry drop the record by itself if the stream is deleted without being removed
    // first. The unique connection keeps a record that is enrolled again from being connected
    // twice.
    connect(mp, &QObject::destroyed, this, &CasterTableManagement::purgeDestroyed, Qt::UniqueConnection);
    if (m_verboseAdds) {
        log(4, QStringLiteral("### CTM Added(%1 items present): %2").arg(QString::number(mountPtCount()), m_host->mountPtDebugText(mp)));
        log(4, QStringLiteral("&nbsp;&nbsp;Caster Entry: %1").arg(esc(mp->publishedStrLine())));
    }
    registryChanged();
    // The name enters the history on arrival, so the stream is remembered however it ends.
    recordPriorMountPt(mp->displayName());
    return true;
}

// Looks for this very record, not for one of the same name. The details text is built from mp
// before the result of the search is used, so mp must point to a living object even if it may not
// be listed.
bool CasterTableManagement::removeMountPt2(MountPt *mp)
{
    if (!m_verboseRemovals && mountPtCount() == 0)
        return false;
    if (!mp)
        return false;
    QMutexLocker lock(&m_registryMutex);
    int found = -1;
    for (int i = 0; i < m_mountPts.size(); ++i) {
        if (m_mountPts.at(i) == mp) {
            found = i;
            break;
        }
    }
    const QString details = QStringLiteral("[%1], %2").arg(esc(mp->slotLabel()), esc(mp->connectionText(false, true, false, false)));
    if (found < 0) {
        if (m_verboseRemovals) {
            log(4, QStringLiteral("CTM Remove removeMountPt2() for: %1  - has <b>FAILED</b>, Names: %2, %3 items in list")
                       .arg(details, esc(mp->namesText()), QString::number(mountPtCount())));
        }
        return false;
    }
    if (m_verboseRemovals)
        log(4, QStringLiteral("### CTM removeMountPt2-A: ") + m_host->mountPtDebugText(mp));
    m_mountPts.removeAt(found);
    // The record lives on after removal; without this its later destruction would still start a
    // purge of the registry.
    disconnect(mp, &QObject::destroyed, this, &CasterTableManagement::purgeDestroyed);
    registryChanged();
    if (m_verboseRemovals) {
        log(4, QStringLiteral("CTM Removed removeMountPt2() for: %1  - has <b>MATCHED</b>, Names: %2, %3 items in list")
                   .arg(details, esc(mp->namesText()), QString::number(mountPtCount())));
    }
    return true;
}

// The index counts living entries, as in mountPtAt(). The name is noted in the history before the
// entry goes, which sets the time it was last seen.
bool CasterTableManagement::removeMountPtByIndex(int index)
{
    const QList<MountPt *> list = entries();
    if (index < 0 || index >= list.size()) {
        if (m_verboseRemovals)
            log(4, QStringLiteral("CTM Remove removeMountPtByIndex() for: %1  - has failed").arg(index));
        return false;
    }
    MountPt *mp = list.at(index);
    recordPriorMountPt(mp->displayName());
    if (m_verboseRemovals)
        log(4, QStringLiteral("### CTM removeMountPtByIndex: ") + m_host->mountPtDebugText(mp));
    // Removed by pointer and not by index, because cleared pointers in m_mountPts would shift the
    // positions against the list used above.
    m_mountPts.removeAll(QPointer<MountPt>(mp));
    disconnect(mp, &QObject::destroyed, this, &CasterTableManagement::purgeDestroyed);
    registryChanged();
    return true;
}

// Matches display names alone; an alias that differs from the display name is not found here.
bool CasterTableManagement::removeMountPtByStr(const QString &name)
{
    const int index = indexOfMountPt(name, false, false);
    if (index < 0) {
        if (m_verboseRemovals)
            log(4, QStringLiteral("CTM Remove removeMountPtByStr() for: %1  - has failed").arg(esc(name)));
        return false;
    }
    if (m_verboseRemovals)
        log(4, QStringLiteral("CTM Remove4: ") + m_host->mountPtDebugText(mountPtAt(index)));
    recordPriorMountPt(name);
    removeMountPtByIndex(index);
    return true;
}

// Removes the first entry that isSameIdentity() accepts, which may be another record than mp
// itself, and then stops. Further matches stay listed.
bool CasterTableManagement::removeMountPtFromSameIP(MountPt *mp)
{
    if (!mp)
        return false;
    for (MountPt *e : entries()) {
        if (!e->isSameIdentity(mp))
            continue;
        if (m_verboseRemovals)
            log(4, QStringLiteral("### CTM Remove2: ") + m_host->mountPtDebugText(e));
        m_mountPts.removeAll(QPointer<MountPt>(e));
        disconnect(e, &QObject::destroyed, this, &CasterTableManagement::purgeDestroyed);
        registryChanged();
        return true;
    }
    if (m_verboseRemovals) {
        log(4, QStringLiteral("CTM Remove removeMountPtFromSameIP() for: %1  - has failed")
                   .arg(esc(mp->connectionText(false, true, false, false))));
    }
    return false;
}

// Exact, case-sensitive search that gives the first match or -1. byAlias takes precedence if both
// flags are set, and with neither the display name is compared. An empty name finds nothing, so
// entries with an empty alias or vName cannot match by accident.
int CasterTableManagement::indexOfMountPt(const QString &name, bool byAlias, bool byVName) const
{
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

MountPt *CasterTableManagement::findMountPt(const QString &name, bool byAlias) const
{
    return mountPtAt(indexOfMountPt(name, byAlias, false));
}

bool CasterTableManagement::containsMountPt(const QString &name, bool byAlias) const
{
    return indexOfMountPt(name, byAlias, false) != -1;
}

// Wider than findMountPt(), which respects case: here "base1" matches an entry shown as "BASE1".
bool CasterTableManagement::hasNameIgnoringCase(const QString &name) const
{
    for (const MountPt *e : entries()) {
        if (e->displayName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool CasterTableManagement::hasSameTypeAndName(const MountPt *mp) const
{
    if (!mp)
        return false;
    for (const MountPt *e : entries()) {
        if (e->type() == mp->type() && e->displayName() == mp->displayName())
            return true;
    }
    return false;
}

MountPt *CasterTableManagement::mountPtAt(int index) const
{
    const QList<MountPt *> list = entries();
    return (index >= 0 && index < list.size()) ? list.at(index) : nullptr;
}

int CasterTableManagement::mountPtCount() const
{
    return entries().size();
}

QList<MountPt *> CasterTableManagement::mountPtList() const
{
    return entries();
}

int CasterTableManagement::hiddenMountPtCount() const
{
    int n = 0;
    for (const MountPt *e : entries())
        n += e->isHidden() ? 1 : 0;
    return n;
}

// Mode 0 gives name(), mode 1 gives vName, and any other value gives the name clients ask for:
// name() for NEAR entries, the display name for the rest. Unsorted names keep the registry order,
// so positions match the indexes of mountPtAt().
QStringList CasterTableManagement::mountPtNames(int mode, bool sorted)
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
    m_tableChanged = true;
    invalidateTables();
    return names;
}

void CasterTableManagement::setMountPtPosition(const QString &name, const MountPtPosition &pos)
{
    MountPt *mp = findMountPt(name, true);
    if (!mp)
        return;
    mp->setLatitude(pos.position.latitude, true);
    mp->setLongitude(pos.position.longitude, true);
    mp->setHeight(pos.position.height, true);
    mp->setStrLatLon(pos.position.latitude, pos.position.longitude, true);
    m_tableChanged = true;
}

// The name is compared with the aliases, and an unknown one changes nothing. The line goes into
// the published record, so the tables are marked stale to bring it into the next build.
void CasterTableManagement::setMountPtStrLine(const QString &name, const QString &line)
{
    MountPt *mp = findMountPt(name, true);
    if (!mp)
        return;
    mp->setStrLine(line, true);
    m_tableChanged = true;
    invalidateTables();
}

// A table build writes this flag again from authenticationRequired(), so a value that disagrees
// with the account settings lasts only until then.
void CasterTableManagement::setAuthenticationAll(bool required)
{
    for (MountPt *e : entries())
        e->setStrAuthentication(required, true);
    invalidateTables();
}

bool CasterTableManagement::isConsoleFilteredAt(int index) const
{
    const MountPt *mp = mountPtAt(index);
    return mp && mp->isConsoleFiltered();
}

void CasterTableManagement::toggleConsoleFilter(int index)
{
    MountPt *mp = mountPtAt(index);
    if (!mp)
        return;
    mp->toggleConsoleFiltered();
    log(6, QStringLiteral("<br><font color=green><b>Filter change</b></font>, Log entries for Stream <b>%1</b> %2")
               .arg(esc(mp->alias()), mp->isConsoleFiltered()
                                          ? QStringLiteral("<u>will</u> be filtered (not shown in console).")
                                          : QStringLiteral("will <u>not</u> be filtered.")));
}

// Returns the number of entries that were set, whether or not their filter state was different
// before.
int CasterTableManagement::setConsoleFilterAll(bool on)
{
    const QList<MountPt *> list = entries();
    for (MountPt *e : list)
        e->setConsoleFiltered(on);
    return list.size();
}

// ------------------------------------------------------- sourcetable replies

CasterTableManagement::BuiltTable CasterTableManagement::buildTableBody(int index, bool rev2)
{
    // Makes the body for both protocol revisions; rev2 changes only the log texts. The build also
    // edits the published STR records, and those edits have to be finished before the lines are
    // collected further down.
    const QString rev = rev2 ? QStringLiteral("Rev2") : QStringLiteral("Rev1");
    const bool truncate = m_host->truncateCasterTables();
    if (m_verbose) {
        log(4, QStringLiteral("\nCreating the web page used for Caster Table use... <b>%1</b> type, Index:%2, '<b>%3</b>'")
                   .arg(rev, QString::number(index), listenerName(index)));
    }
    // Comes first because it can complete records that the later steps read. The location step
    // then deals with countries that are still unknown.
    if (m_pendingEntries)
        ResolvePendingCasterEntries();
    fillLocationFromIp();

    const QList<MountPt *> list = entries();
    const bool acceptAll = m_host->acceptAllNMEA();
    for (MountPt *e : list) {
        // If the caster accepts all NMEA, every entry asks its clients for it. Otherwise the
        // published flag follows the working record of the process stream's mount point, and an
        // entry without a stream keeps the flag it has.
        if (acceptAll) {
            e->setStrNmea(true, true);
        } else if (const ProcessStreamView *stream = streamOf(e)) {
            if (const MountPt *own = stream->getMountPt())
                e->setStrNmea(own->strNmea(false) == QLatin1String("1"), true);
        }
    }
    const bool open = anonymousAllowed();
    const bool required = authenticationRequired();
    for (MountPt *e : list) {
        e->setStrAuthentication(required, true);
        // With anonymous access on, a fee mark of Y is taken back, since an entry open to unknown
        // users cannot charge them. The authentication flag is set separately and may still be on,
        // if an email address is demanded.
        if (open && e->strFee(true) == QLatin1String("Y"))
            e->setStrFee(false, true);
        const QString line = e->strLine(true, truncate);
        // Such a line has an empty mount point field, so a client could not request the stream.
        // The display name is filled in before the line is collected.
        if (line.startsWith(QLatin1String("STR;;"))) {
            if (m_verbose) {
                log(4, QStringLiteral("### The %1 mountPt%1 has %2 [is missing mountPt Name]")
                           .arg(esc(e->displayName()), esc(line)));
            }
            e->setStrMountpoint(e->displayName(false), true);
        }
    }
    if (m_verbose)
        log(4, QStringLiteral("There are %1 mountPts").arg(list.size()));

    QStringList lines;
    for (int i = 0; i < list.size(); ++i) {
        const MountPt *e = list.at(i);
        // Hidden entries are left out of the table only; the lookups above still find them by
        // name.
        if (e->isHidden() || !isListedInTableSet(e, index))
            continue;
        QString line = e->strLine(true, truncate);
        // The lines are joined without a separator, so one that lacks its line end would run into
        // the next record.
        if (!line.endsWith(QLatin1String("\r\n")))
            line += QLatin1String("\r\n");
        lines.append(line);
        if (m_verbose) {
            log(4, QStringLiteral("%1 Public Caster Line: %2 is:       [%3]")
                       .arg(ordinalText(i + 1), e->displayName(), line), true);
        }
    }
    if (m_verbose) {
        log(4, QStringLiteral("There are %1 hidden mountPts").arg(list.size() - lines.size()));
        log(4, QStringLiteral("%1 Global Values are; OpenAccess:<b>%2</b> SetWantNMEA:<b>%3</b>")
                   .arg(rev, open ? QStringLiteral("YES") : QStringLiteral("NO"),
                        acceptAll ? QStringLiteral("YES") : QStringLiteral("NO")));
    }
    std::stable_sort(lines.begin(), lines.end(), lessIgnoringCase);

    // An empty table still carries one STR record, so that clients have something to parse. It is
    // not part of lines, so it adds neither to the listed count nor to the fee summary.
    QString body = lines.isEmpty() ? (open ? noContentStrOpen() : noContentStrClosed()) : lines.join(QString());
    body += netLine(lines, index);
    body += QLatin1String("ENDSOURCETABLE\r\n");
    // The two fill methods replace this mark themselves; the pass over the whole body covers lines
    // that arrive with the mark still in them.
    body.replace(QLatin1String("$$CASTER_TYPE$$"), QLatin1String("kNTRIP"));

    BuiltTable built;
    built.body = body.toUtf8();
    built.listed = lines.size();
    if (m_verbose && lines.size() < 30) {
        const QByteArray reply = rev2 ? assembleRev2(built.body) : assembleRev1(built.body);
        log(6, QStringLiteral("Generated %1 Caster Table:\r\n[\r\n<pre>%2</pre>]").arg(rev, esc(QString::fromUtf8(reply))));
    }
    return built;
}

// Stores the body without headers. The listed count is taken here alone; buildRev2Table() leaves
// it untouched, so the count may be older than the latest Rev2 table.
void CasterTableManagement::buildRev1Table(int index)
{
    const BuiltTable built = buildTableBody(index, false);
    CasterTableSet &set = tableSet(index);
    set.rev1Body = built.body;
    set.rev1Stale = false;
    set.rev1Built = true;
    set.rev1BuiltMs = nowMs();
    set.listedCount = built.listed;
}

void CasterTableManagement::buildRev2Table(int index)
{
    const BuiltTable built = buildTableBody(index, true);
    CasterTableSet &set = tableSet(index);
    set.rev2Body = built.body;
    set.rev2Stale = false;
    set.rev2Built = true;
    set.rev2BuiltMs = nowMs();
}

bool CasterTableManagement::servedTableNeedsBuild(bool stale, bool built, qint64 builtMs) const
{
    // Three cases in order: nothing built yet means build now; with entries pending, age alone
    // decides; otherwise the stale flag does. While entries are pending a registry change
    // therefore shows up once the table is kPendingRebuildMs old.
    if (!built)
        return true;
    // Pending entries wait for decoded values; rebuilding for every request
    // while they wait costs a whole table build each time.
    if (m_pendingEntries)
        return nowMs() - builtMs >= kPendingRebuildMs;
    return stale;
}

QByteArray CasterTableManagement::serverLine() const
{
    return (QStringLiteral("Server: ") + kServerText + QStringLiteral("/of:") + buildDateText()
            + QStringLiteral("\r\n")).toUtf8();
}

// Headers are put together for each reply, so Date gives the time of the answer while the body may
// come from an earlier build. body.size() counts UTF-8 bytes, as Content-Length requires; the
// extra 200 bytes reserved leave room for the headers.
QByteArray CasterTableManagement::assembleRev1(const QByteArray &body) const
{
    QByteArray reply;
    reply.reserve(body.size() + 200);
    reply += "SOURCETABLE 200 OK\r\n";
    reply += serverLine();
    reply += "Date: " + httpDateText().toUtf8() + "\r\n";
    reply += "Content-Type: text/plain\r\n";
    reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    reply += body;
    return reply;
}

// The HTTP form for NTRIP 2 clients. It announces Connection: close, so whoever sends this reply
// is expected to end the connection after it.
QByteArray CasterTableManagement::assembleRev2(const QByteArray &body) const
{
    QByteArray reply;
    reply.reserve(body.size() + 260);
    reply += "HTTP/1.1 200 OK\r\n";
    reply += "Ntrip-Version: Ntrip/2.0\r\n";
    reply += "Ntrip-Flags: \r\n";
    reply += serverLine();
    reply += "Date: " + httpDateText().toUtf8() + "\r\n";
    reply += "Connection: close\r\n";
    reply += "Content-Type: gnss/sourcetable\r\n";
    reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    reply += body;
    return reply;
}

// The complete reply to a Rev1 request. The request is counted even if the cached body is used,
// and the HTML page, which calls this too, adds to the same counter.
QByteArray CasterTableManagement::rev1TableText(int index)
{
    ++m_tableRequests;
    CasterTableSet &set = tableSet(index);
    if (servedTableNeedsBuild(set.rev1Stale, set.rev1Built, set.rev1BuiltMs))
        buildRev1Table(index);
    return assembleRev1(set.rev1Body);
}

QByteArray CasterTableManagement::rev2TableText(int index)
{
    ++m_tableRequests;
    CasterTableSet &set = tableSet(index);
    if (servedTableNeedsBuild(set.rev2Stale, set.rev2Built, set.rev2BuiltMs))
        buildRev2Table(index);
    return assembleRev2(set.rev2Body);
}

// The bare body without headers, and not counted as a request. It is stricter than
// rev1TableText(): any pending entry causes a build whatever the table's age, so frequent calls in
// that state cost a whole build each.
QByteArray CasterTableManagement::rev1TableRawText(int index)
{
    CasterTableSet &set = tableSet(index);
    if (!set.rev1Built || set.rev1Stale || m_pendingEntries)
        buildRev1Table(index);
    return set.rev1Body;
}

// Adds the request to the statistics; headReplyHeader() gives the same bytes without counting.
// Neither of them builds a table.
QByteArray CasterTableManagement::headReplyText(int index)
{
    ++m_headRequests;
    return headReplyHeader(index);
}

QByteArray CasterTableManagement::headReplyHeader(int index)
{
    if (m_verbose) {
        log(4, QStringLiteral("\nCreating the HEADER used for Caster Table use... <b>Rev2</b> type, Index:%1, '<b>%2</b>'")
                   .arg(QString::number(index), listenerName(index)));
    }
    QByteArray reply;
    reply += "HTTP/1.1 200 OK\r\n";
    reply += "Ntrip-Version: Ntrip/2.0\r\n";
    reply += "Ntrip-Flags: \r\n";
    reply += serverLine();
    reply += "Date: " + httpDateText().toUtf8() + "\r\n";
    reply += "Connection: close\r\n";
    reply += "Content-Type: gnss/sourcetable\r\n";
    reply += "Content-Length: 0\r\n\r\n";
    if (m_verbose)
        log(6, QStringLiteral("Generated Caster Table Header:\r\n[\r\n<pre>%1</pre>]").arg(esc(QString::fromUtf8(reply))));
    return reply;
}

QString CasterTableManagement::netLine(const QStringList &lines, int index)
{
    // lines must be the lines of this same table, since the fee field sums up what they charge. A
    // host that suppresses the NET record gets an empty text, and the body then goes straight on
    // to its end mark.
    if (m_host->supressNET())
        return QString();
    // The fee field is N or Y, never empty: a table that lists nothing (or
    // only entries without a fee field) charges nothing.
    QString fee = feeSummary(lines);
    if (fee.isEmpty())
        fee = QStringLiteral("N");
    return fillNetLine(m_host->networkId(), m_host->operatorName(),
                       anonymousAllowed() ? QStringLiteral("N") : QStringLiteral("B"), fee,
                       m_host->operatorWebPage(), m_host->casterHostPort(index), m_host->operatorEmail(), QString());
}

// Empty web, caster and contact values become "None". Network id, operator, fee and misc go in as
// they are, so those fields may stay empty.
QString CasterTableManagement::fillNetLine(const QString &networkId, const QString &operatorName,
                                           const QString &authentication, const QString &fee, const QString &webUrl,
                                           const QString &casterUrl, const QString &contact, const QString &misc)
{
    auto orNone = [](const QString &v) { return v.isEmpty() ? QStringLiteral("None") : v; };
    QString line = QStringLiteral("NET;$$NETWORK_ID$$;$$OPERATOR$$;$$AUTHENTICATION$$;$$FEE$$;$$WEB_URL$$;"
                                  "$$CASTER_URL$$;$$CONTACT$$;$$MISC$$;\r\n");
    line.replace(QLatin1String("$$NETWORK_ID$$"), networkId);
    line.replace(QLatin1String("$$OPERATOR$$"), operatorName);
    line.replace(QLatin1String("$$AUTHENTICATION$$"), authentication);
    line.replace(QLatin1String("$$FEE$$"), fee);
    line.replace(QLatin1String("$$WEB_URL$$"), orNone(webUrl));
    line.replace(QLatin1String("$$CASTER_URL$$"), orNone(casterUrl));
    line.replace(QLatin1String("$$CONTACT$$"), orNone(contact));
    line.replace(QLatin1String("$$MISC$$"), misc);
    if (m_verbose)
        log(6, QStringLiteral("New NET Entry: %1").arg(esc(line)));
    return line;
}

// Gathers the distinct fee values in sorted order: lines with Y, N and Y give "N,Y", free lines
// alone give "N". No usable line gives an empty text, which netLine() turns into N.
QString CasterTableManagement::feeSummary(const QStringList &lines)
{
    QStringList values;
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(';'));
        // The fee is field 16, with "STR" as field 0. Shorter lines are passed over instead of
        // being read beyond their end.
        if (parts.size() <= 17)
            continue;
        // Lines can spell the mark in several ways. "0", "no" and "N" all end as N; "1", "yes" and
        // "Y" end as Y, so different spellings do not appear as different fees.
        QString fee = parts.at(16).toUpper().trimmed();
        fee.replace(QLatin1Char('0'), QLatin1Char('N'));
        fee.replace(QLatin1Char('1'), QLatin1Char('Y'));
        fee.replace(QLatin1String("NO"), QLatin1String("N"));
        fee.replace(QLatin1String("YES"), QLatin1String("Y"));
        if (!fee.isEmpty() && !values.contains(fee))
            values.append(fee);
    }
    values.sort(Qt::CaseSensitive);
    return values.join(QLatin1Char(','));
}

bool CasterTableManagement::isListedInTableSet(const MountPt *mp, int index) const
{
    Q_UNUSED(index)
    // Every listener lists every entry that is not hidden.
    return mp != nullptr;
}

// Only marks the bodies as outdated. They stay in memory, and the build happens when a table is
// next asked for.
void CasterTableManagement::invalidateTables()
{
    for (CasterTableSet &set : m_tableSets) {
        set.rev1Stale = true;
        set.rev2Stale = true;
    }
}

bool CasterTableManagement::isRev1Stale(int index) const
{
    return tableSetAt(index)->rev1Stale;
}

bool CasterTableManagement::isRev2Stale(int index) const
{
    return tableSetAt(index)->rev2Stale;
}

// Before the first build this is the time since construction, not an age of any table.
qint64 CasterTableManagement::msecsSinceRev1Build(int index) const
{
    return nowMs() - tableSetAt(index)->rev1BuiltMs;
}

qint64 CasterTableManagement::msecsSinceRev2Build(int index) const
{
    return nowMs() - tableSetAt(index)->rev2BuiltMs;
}

void CasterTableManagement::countListenerConnection(int index)
{
    ++tableSet(index).connectionCount;
}

QString CasterTableManagement::listenerConnectionsText(int index) const
{
    return localNumber(tableSetAt(index)->connectionCount);
}

// Index -1 is a special request for the change token. Any other index gives the number of lines in
// the last Rev1 build, which is not brought up to date by asking.
qint64 CasterTableManagement::listedEntryCount(int index) const
{
    if (index == -1)
        return m_changeToken;
    return tableSetAt(index)->listedCount;
}

// ----------------------------------------------------- JSON and HTML forms

QByteArray CasterTableManagement::htmlReply(const QString &body) const
{
    // Converted before the header is filled, because Content-Length counts bytes: an "é" is one
    // character in the QString but two bytes in UTF-8.
    const QByteArray bodyBytes = body.toUtf8();
    QString header = QStringLiteral("HTTP/1.1 200 OK\r\nDate: $$DATE_TIME$$\r\nServer: $$VESK$$\r\n"
                                    "Last-Modified: $$DATE_TIME$$\r\nContent-Length: $$BODY_LEN$$\r\n"
                                    "Content-Type: text/html\r\nConnection: close\r\n\r\n");
    header.replace(QLatin1String("$$DATE_TIME$$"), httpDateText());
    header.replace(QLatin1String("$$VESK$$"), kServerText);
    header.replace(QLatin1String("$$BODY_LEN$$"), QString::number(bodyBytes.size()));
    return header.toUtf8() + bodyBytes;
}

// Wraps the complete Rev1 reply, its headers included, in a page for browsers. It fetches that
// reply through rev1TableText(), so it shares the cached body and its rules for rebuilding.
QByteArray CasterTableManagement::htmlTablePage(int index)
{
    QString body = QStringLiteral("<html> <body> <h1>NTRIP Caster Table Contents, at $$IP_PORT$$</h1>\r\n"
                                  "<p>$$SUMMARY_TEXT$$<p>\r\n<pre>$$CASTER_TABLE$$</pre>\r\n<p>$$FINAL_TEXT$$</p>\r\n"
                                  "</body> </html>\r\n\r\n");
    QString address;
    switch (m_host->listenerPublicMode(0)) {
    case 2:
        address = QStringLiteral("%1:%2").arg(m_host->listenerPublicDns(index), m_host->listenerPublicPort(index));
        break;
    case 1:
        address = QStringLiteral("%1:%2").arg(m_host->listenerPublicIp(index), m_host->listenerPublicPort(index));
        break;
    default:
        address = QStringLiteral("%1:%2").arg(m_host->casterAddress(index, -1),
                                              QString::number(m_host->casterPort(index, -1)));
        break;
    }
    body.replace(QLatin1String("$$IP_PORT$$"), esc(address));
    body.replace(QLatin1String("$$SUMMARY_TEXT$$"),
                 QStringLiteral("<h3>Below is the current <b>Caster Table</b> for this NTRIP Server.</h3><p>Because you "
                                "requested the table using a <b>browser</b> (rather then an NTRIP Client) it has been "
                                "returned to you as an HTML page.</p><br>"));
    const QString decoderPage = productPage(QStringLiteral("/CasterTableDecoder.html"));
    QString final;
    if (isLocalIp(m_host->advertisedHost(0))) {
        final += QStringLiteral("<p>This Caster is being hosted on a private IP. <br>For Casters on a public IP, you can "
                                "decode them with <a href='")
            + esc(decoderPage)
            + QStringLiteral("'>VESK's NTRIP Caster Table Decoder page</a><br>[You can press the 'View All' button "
                             "to see the Base Stations displayed on a map.]</p>");
    } else {
        final += QStringLiteral("<p>If this Caster is on a public IP, your can decode it at <a href='")
            + esc(decoderPage)
            + QStringLiteral("?hostUrl=%1&port=%2'>VESK's NTRIP Caster Table Decoder page</a><br>[You can press the "
                             "'View All' button to see the Base Stations displayed on a map.]</p>")
                  .arg(esc(m_host->advertisedHost(0)), esc(m_host->advertisedPortText(0)));
    }
    if (!anonymousAllowed()) {
        final += QStringLiteral("<p>This is a CLOSED NTRIP Caster, you must has a user account and password to "
                                "access it.</p>");
    }
    final += m_userCasterHtml;
    final += QStringLiteral("<br> This is a <a href=") + esc(kProductUrl)
        + QStringLiteral("><font color=blue><b>VESK</b></font></a> NTRIP Caster, learn more about it at our <a href=")
        + esc(productPage(QStringLiteral("/kb"))) + QStringLiteral(">Knowledge Base/kb</a> ");
    body.replace(QLatin1String("$$FINAL_TEXT$$"), final);
    // The table holds outside text (STR fields): it goes in escaped and last,
    // so nothing in it is taken for a placeholder.
    body.replace(QLatin1String("$$CASTER_TABLE$$"), esc(QString::fromUtf8(rev1TableText(index))));
    const QByteArray reply = htmlReply(body);
    if (m_verbose) {
        log(4, QStringLiteral("### DEBUG Returning this as the html summary of the current <b>Caster Table</b>:<br><br>"
                              "<pre>%1</pre>").arg(esc(QString::fromUtf8(reply))));
    }
    return reply;
}

// Built anew on each call from the published records, without the completing steps of
// buildTableBody(); entries still pending appear as they stand. STR is left out if nothing is
// listed, while NET is present in either case.
QByteArray CasterTableManagement::jsonTable(int index)
{
    QJsonArray strs;
    for (const MountPt *e : entries()) {
        if (!e->isHidden() && isListedInTableSet(e, index))
            strs.append(e->strJson(true));
    }
    QJsonObject net;
    net.insert(QStringLiteral("identifier"), m_host->networkId());
    net.insert(QStringLiteral("operator"), m_host->operatorName());
    net.insert(QStringLiteral("web-net"), m_host->operatorWebPage());
    net.insert(QStringLiteral("web-str"), QStringLiteral("http://") + m_host->casterHostPort(0) + QStringLiteral("/VESK::STATUS"));
    net.insert(QStringLiteral("p_ContactEmail"), m_host->operatorEmail());
    net.insert(QStringLiteral("p_ContactPhone"), m_host->operatorPhone());
    QJsonObject top;
    if (!strs.isEmpty())
        top.insert(QStringLiteral("STR"), strs);
    top.insert(QStringLiteral("NET"), QJsonArray{net});
    const QByteArray doc = QJsonDocument(top).toJson(QJsonDocument::Indented);

    QByteArray reply;
    reply += "HTTP/1.1 200 OK\r\n";
    reply += "Ntrip-Version: Ntrip/2.2\r\n";
    reply += "Ntrip-Flags: tbd\r\n";
    reply += (QStringLiteral("Server: ") + kServerText + QStringLiteral("/of:") + buildDateText() + QStringLiteral(" \r\n")).toUtf8();
    reply += "Date: " + httpDateText().toUtf8() + " \r\n";
    reply += "Note: DRAFT, This format is NOT part of the approved NTRIP standard \r\n";
    reply += "Content-Type: application/json; charset=utf-8 \r\n";
    reply += "Content-Length: " + QByteArray::number(doc.size()) + "\r\n\r\n";
    reply += doc;
    if (m_verbose)
        log(4, QStringLiteral("<pre>") + esc(QString::fromUtf8(reply)) + QStringLiteral("</pre>"));
    return reply;
}

// Fields 0 to 17 get the keys above, and whatever follows is joined again as Misc, so a semicolon
// in that text is kept. The padding makes a short line such as "STR;ABC" give ABC as MountPt and
// empty texts for the rest.
QJsonObject CasterTableManagement::strLineJson(const QString &line)
{
    static const char *const keys[] = {"STR", "MountPt", "City", "Format", "MsgList", "Carriers",
                                       "GNSS", "NetworkID", "Country", "Lat", "Long", "NMEA",
                                       "SolType", "Generator", "Compression", "Authenication", "Fee", "BitRate"};
    QStringList parts = line.split(QLatin1Char(';'));
    while (parts.size() < 19)
        parts.append(QString());
    QJsonObject o;
    for (int i = 0; i < 18; ++i)
        o.insert(QLatin1String(keys[i]), parts.at(i));
    o.insert(QStringLiteral("Misc"), parts.mid(18).join(QLatin1Char(';')));
    return o;
}

// Entries are keyed by display name here instead of forming an array. Equal names would replace
// each other, so this form relies on the unique names given by AddUniqueMountPt(). The lines are
// taken in full, even if the host truncates its tables.
QByteArray CasterTableManagement::jsonTableWithHelp(int index)
{
    QJsonObject strs;
    for (const MountPt *e : entries()) {
        if (!e->isHidden() && isListedInTableSet(e, index))
            strs.insert(e->displayName(false), strLineJson(e->strLine(true, false)));
    }
    QJsonObject netDetails;
    netDetails.insert(QStringLiteral("NetworkID"), m_host->networkId());
    netDetails.insert(QStringLiteral("CasterName"), m_host->operatorName());
    netDetails.insert(QStringLiteral("AUTHENTICATION"), QString());
    netDetails.insert(QStringLiteral("Fee"), QString());
    netDetails.insert(QStringLiteral("Web_URL"), m_host->operatorWebPage());
    netDetails.insert(QStringLiteral("Caster_URL"), m_host->casterHostPort(0));
    netDetails.insert(QStringLiteral("Contact"), m_host->operatorEmail());
    netDetails.insert(QStringLiteral("Misc"), QString());
    QJsonObject net;
    net.insert(m_host->operatorName(), netDetails);
    QJsonObject help;
    help.insert(QStringLiteral("01"), QStringLiteral("Text to go here"));
    help.insert(QStringLiteral("02"), QStringLiteral("Text to go here"));
    help.insert(QStringLiteral("03"), QStringLiteral("Last line here"));

    QJsonObject top;
    top.insert(QStringLiteral("AAA_Help_Details"), help);
    top.insert(QStringLiteral("Ntrip-Version"), QStringLiteral("Ntrip/2.0"));
    top.insert(QStringLiteral("Ntrip-Flags"), QString());
    top.insert(QStringLiteral("Server"), kServerText + QStringLiteral("/of:") + buildDateText());
    top.insert(QStringLiteral("Date"), httpDateText());
    top.insert(QStringLiteral("Note"), QStringLiteral("This format is NOT part of the approved NTRIP standard"));
    top.insert(QStringLiteral("STR"), strs);
    top.insert(QStringLiteral("NET"), net);
    top.insert(QStringLiteral("CAS"), QJsonObject());
    const QByteArray doc = QJsonDocument(top).toJson(QJsonDocument::Indented);
    return "HTTP/1.1 200 OK\r\nContent-Type:application/json; charset=utf-8 \r\nContent-Length: "
        + QByteArray::number(doc.size()) + "\r\n\r\n" + doc;
}

QByteArray CasterTableManagement::bannedIpPage(const QString &ip, int count)
{
    QString body = QStringLiteral("<html> <body> <h1>The NTRIP Caster has banned your IP:</h1>\r\n<h3>$$SUMMARY_TEXT$$"
                                  "</h3>\r\n<p>$$FINAL_TEXT$$</p>\r\n</body> </html>\r\n\r\n");
    // Both marks must be filled before htmlReply(), which measures the finished body for
    // Content-Length.
    body.replace(QLatin1String("$$SUMMARY_TEXT$$"),
                 QStringLiteral("The IP address <b>%1</b> has been <b>Banned</b> from connecting to the Caster.").arg(esc(ip)));
    body.replace(QLatin1String("$$FINAL_TEXT$$"),
                 QStringLiteral("This IP has failed to connect over <b>%1</b> times in a row without success. <br>Once "
                                "the ban period has lapsed you will be permitted to try and log on again. <br><br>During "
                                "the ban period all IP requests (including obtaining a Caster Table) are denied. <br>"
                                "Please check your <i>log-on details</i> and the <i>mountPt</i> string you are sending. "
                                "<br>This event most often occurs due to incorrect user settings with sustained rapid "
                                "retries. <br>Please take a look at your NTRIP Client settings before contacting the "
                                "operator. <br>")
                     .arg(localNumber(count)));
    const QByteArray reply = htmlReply(body);
    if (m_verbose) {
        log(4, QStringLiteral("### DEBUG Returning this as the banned html:<br><pre>%1</pre>")
                   .arg(esc(QString::fromUtf8(reply))));
    }
    return reply;
}

// ------------------------------------------------------------------- reports

int CasterTableManagement::priorStreamsHtml(QString *out, bool withoutCommands)
{
    // Appends one block to *out and returns the number of streams in it. On 0 nothing was
    // appended, so the caller needs no heading for an empty section.
    if (!out)
        return 0;
    const QStringList prior = priorNotListed(withoutCommands);
    if (prior.isEmpty())
        return 0;
    QString content;
    if (m_host->useTableFormats()) {
        const QString rows = priorTableRows(&prior);
        if (rows.isEmpty())
            return 0;
        content = QStringLiteral("<table id=btbl><tr><th style=width:150px>&nbsp;MountPt&nbsp;</th>    <th "
                                 "style=width:50px>&nbsp;Connection<br>Cnt&nbsp;</th>    <th style=width:150px>&nbsp;"
                                 "Last&nbsp;Seen&nbsp;</th>    <th style=width:10px>&nbsp;&nbsp;</th>    <th "
                                 "style=width:150px>&nbsp;MountPt&nbsp;</th>    <th style=width:50px>&nbsp;Connection"
                                 "<br>Cnt&nbsp;</th>    <th style=width:250px>&nbsp;Last&nbsp;Seen&nbsp;</th></tr>")
            + rows + QStringLiteral("</table>");
    } else {
        // priorEntryTexts() rewrites its list in place, so it gets a copy; prior keeps the raw
        // records.
        QStringList texts = prior;
        priorEntryTexts(&texts);
        const QString indent = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
        content = indent;
        int lastIndent = 0;
        bool wrapped = false;
        for (const QString &t : texts) {
            content += QStringLiteral("<nobr>") + t + QStringLiteral("</nobr>");
            // The limit of 240 counts markup as well as visible text. lastIndent is taken before
            // the new indent is appended, so the indent already uses up part of the next row.
            if (content.size() - lastIndent > 240) {
                content += QStringLiteral("<br>");
                lastIndent = content.size();
                content += indent;
                wrapped = true;
            } else {
                content += QStringLiteral(",&nbsp;&nbsp;&nbsp;");
            }
        }
        if (wrapped) {
            content += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;But were active at least once since startup.");
        } else {
            content += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp; But were active at least once since startup, "
                                      "&nbsp; %1 ago.").arg(durationText(m_host->casterUpTimeMs(0), false, true));
        }
    }
    const QDateTime now = Clock::instance()->nowUtc();
    QString block = QStringLiteral("<br><nobr>These streams are no longer connected: [<b>%1</b> items,</nobr> <nobr>"
                                   "Below times in local time zone: <b>%2</b>]</nobr><br>")
                        .arg(localNumber(prior.size()),
                             esc(QTimeZone::systemTimeZone().displayName(now, QTimeZone::LongName)));
    block += QStringLiteral("Besides Base Station data streams, <nobr>other web requests are also shown here.</nobr><br>");
    block += QStringLiteral("A high connection count below <nobr>indicates an unreliable data stream.</nobr><br>");
    if (!withoutCommands)
        block += QStringLiteral("Various requested <font color=blue><b>VESK</b></font> commands are also shown.<br>");
    block += content;
    out->append(block);
    return prior.size();
}

// An estimate for display. The text goes to the console, to *out, to both or to neither, and the
// total is returned in any case.
qint64 CasterTableManagement::memoryReport(QString *out, bool logIt)
{
    qint64 entriesBytes = 0;
    const QList<MountPt *> list = entries();
    for (const MountPt *e : list)
        entriesBytes += e->memoryUsed();
    qint64 priorBytes = 0;
    // Two bytes for each UTF-16 unit and 4 per record: a text of 20 characters counts as 44 bytes.
    for (const QString &t : m_prior.texts())
        priorBytes += 2 * t.size() + 4;
    qint64 templates = 0;
    const QString *templateTexts[] = {&m_fullTemplate, &m_noPositionTemplate, &m_cityTemplate, &noContentStrOpen(),
                                      &noContentStrClosed(), &m_userCasterHtml};
    for (const QString *t : templateTexts) {
        if (t->capacity() > 0)
            templates += 2 * (t->capacity() - 1);
    }
    qint64 cached = 0;
    for (const QByteArray *b : {&m_tableSets[0].rev1Body, &m_tableSets[0].rev2Body}) {
        if (b->capacity() > 0)
            cached += 16 * (b->capacity() - 1);
    }
    const qint64 thisSize = sizeof(*this);
    const qint64 lists = 724;
    const qint64 members = list.size() + m_prior.size();
    const qint64 total = entriesBytes + priorBytes + templates + cached + thisSize + lists;
    // With neither entries nor history there is nothing to divide by.
    const qint64 perMember = members > 0 ? total / members : 0;
    const QString text = QStringLiteral("Memory use for %1 instance").arg(QStringLiteral("CasterTableManagement()"))
        + QStringLiteral("&nbsp; This %1, Lists %2, Members %3 items of %4")
              .arg(localNumber(thisSize), localNumber(lists), localNumber(members),
                   localNumber(entriesBytes + priorBytes))
        + QStringLiteral("&nbsp;&nbsp; Total size: <b>%1</b> bytes [%2 per member]")
              .arg(localNumber(total), bytesText(quint64(perMember)));
    if (logIt)
        log(4, text);
    if (out)
        out->append(QStringLiteral("<br>") + text);
    return total;
}

// ------------------------------------------------------------ caster entries

void CasterTableManagement::fillEntryFromTemplate(MountPt *mp)
{
    if (!mp)
        return;
    // Without auto fill the line starts with RAW, PENDING and XXX. The last two are signals for
    // ResolvePendingCasterEntries(): PENDING asks for the message list, XXX for the country. With
    // auto fill the values come from the published record, so they have to be read before
    // setStrLine() replaces it.
    QString line = m_fullTemplate;
    line.replace(QLatin1String("$$MOUNT_PT$$"), strSafe(mp->displayName(false)));
    const bool autoFill = mp->isAutoFill();
    const StrRecord &pub = mp->strRecord(true);
    line.replace(QLatin1String("$$FORMAT$$"), autoFill ? strSafe(pub.format()) : QStringLiteral("RAW"));
    line.replace(QLatin1String("$$MSG_LIST$$"), autoFill ? strSafe(pub.formatDetails()) : QStringLiteral("PENDING"));
    line.replace(QLatin1String("$$SIGNAL_CNT$$"), autoFill ? strSafe(pub.carrier()) : QString());
    line.replace(QLatin1String("$$COUNTRY$$"), autoFill ? strSafe(pub.country()) : QStringLiteral("XXX"));
    line.replace(QLatin1String("$$CITY$$"), autoFill ? strSafe(pub.identifier()) : QString());
    line.replace(QLatin1String("$$LAT$$"), autoFill ? strSafe(pub.latitude()) : QStringLiteral("0.0"));
    line.replace(QLatin1String("$$LONG$$"), autoFill ? strSafe(pub.longitude()) : QStringLiteral("0.0"));
    line.replace(QLatin1String("$$NETWORK_ID$$"), QLatin1String("VESK"));
    line.replace(QLatin1String("$$CASTER_TYPE$$"), QLatin1String("kNTRIP"));
    line.replace(QLatin1String("$$NMEA$$"), QLatin1String("0"));
    line.replace(QLatin1String("$$SOLUTON_TYPE$$"), QLatin1String("0"));
    // Written to both records: with true it is the published line that clients get, with false the
    // working line that the resolver examines for PENDING.
    mp->setStrLine(line, true);
    mp->setStrLine(line, false);
    mp->setStrAuthentication(authenticationRequired(), true);
    // Has to follow setStrLine(), which would otherwise put the template's 0.0 over a known
    // position.
    if (mp->hasPosition(true))
        mp->setStrLatLonFromPosition(true);
}

void CasterTableManagement::fillEntryWithoutPosition(MountPt *mp)
{
    if (!mp)
        return;
    // Used for push-in streams. The message list says Unknown instead of PENDING, and only the
    // published record is written, so this line does not itself ask for a lookup. The country is
    // the caster's own, and latitude and longitude stay empty until a position is known.
    const bool acceptAll = m_host->acceptAllNMEA();
    QString line = m_noPositionTemplate;
    line.replace(QLatin1String("$$MOUNT_PT$$"), strSafe(mp->displayName(false)));
    line.replace(QLatin1String("$$FORMAT$$"), QLatin1String("RAW"));
    line.replace(QLatin1String("$$MSG_LIST$$"), QLatin1String("Unknown"));
    line.replace(QLatin1String("$$SIGNAL_CNT$$"), QString());
    line.replace(QLatin1String("$$NETWORK_ID$$"), QLatin1String("VESK"));
    line.replace(QLatin1String("$$COUNTRY$$"), strSafe(m_host->homeCountry()));
    line.replace(QLatin1String("$$CASTER_TYPE$$"), QLatin1String("kNTRIP"));
    line.replace(QLatin1String("$$NMEA$$"), acceptAll ? QLatin1String("1") : QLatin1String("0"));
    line.replace(QLatin1String("$$SOLUTON_TYPE$$"), QLatin1String("0"));
    mp->setStrLine(line, true);
    if (mp->hasPosition(true))
        mp->setStrLatLonFromPosition(true);
    if (acceptAll)
        mp->setStrNmea(true, true);
    mp->setStrAuthentication(authenticationRequired(), true);
}

// Tries to complete entries that still lack values, in two passes: the first takes lines from
// remote tables, the second replaces unknown country codes by the location of the IP address. It
// runs inside a table build, so time spent here delays that reply. m_pendingEntries afterwards
// tells whether another try is needed.
void CasterTableManagement::ResolvePendingCasterEntries()
{
    const bool truncate = m_host->truncateCasterTables();
    const bool acceptAll = m_host->acceptAllNMEA();
    const bool required = authenticationRequired();
    if (m_verbose)
        log(4, QStringLiteral("In CasterTableManagement::ResolvePendingCasterEntries()"));
    int pending = 0;
    bool flag = false;
    const QList<MountPt *> list = entries();
    for (int i = 0; i < list.size(); ++i) {
        MountPt *e = list.at(i);
        const QString working = e->strLine(false, truncate);
        const int kind = e->type();
        const bool autoFill = e->isAutoFill();
        const bool hasPending = working.contains(QLatin1String(";PENDING;"));
        // Push-in, raw TCP and serial streams are not looked up on account of PENDING. A relay
        // whose working line mentions CMR is looked up even without that mark, and auto-filled
        // entries are left alone altogether.
        const bool lookUp = !autoFill
            && ((hasPending && kind != MountPtType::PushIn && kind != MountPtType::RawTcp && kind != MountPtType::Serial)
                || (kind == MountPtType::Relay && working.contains(QLatin1String("CMR"))));
        if (lookUp) {
            if (m_verbose) {
                log(4, QStringLiteral("For %1 %2 Caster Line: %3")
                           .arg(ordinalText(i), esc(e->displayName()), esc(working)));
            }
            QString fetched;
            const int result = m_reader ? m_reader->GetMountPtEntry(&fetched, e) : -1;
            if (result == RemoteTableLookup::Found) {
                if (m_verbose) {
                    log(4, QStringLiteral("For %1 <br> Line &nbsp;&nbsp;&nbsp;%2<br> Became: &nbsp;&nbsp;&nbsp;%3")
                               .arg(esc(e->displayName()), esc(working), esc(fetched)));
                }
                // The fetched line replaces the working one, so unless it carries PENDING itself
                // that mark is gone and no longer leads to a lookup. The alias is written
                // afterwards, because the remote line names the mount point as the remote caster
                // does.
                e->setStrLine(fetched, false);
                e->setStrMountpointFromAlias();
                e->setStrGenerator(false);
                // The table's position is a fallback for entries that have none; a known position
                // is not overwritten by it.
                if (!e->hasPosition(true)) {
                    e->setPositionFromStr(true);
                    log(6, QStringLiteral("<b>Note:</b> Loaded LLH from Caster Table values, %1 [stream: <b>%2</b>], "
                                          "Perhaps a NEAR or VRS stream, or only has orbital data?")
                               .arg(e->positionText(true, 1), esc(e->displayName())));
                }
                if (acceptAll)
                    e->setStrNmea(true, true);
                e->setStrAuthentication(required, true);
                if (const ProcessStreamView *stream = streamOf(e)) {
                    const MountPt *own = stream->getMountPt();
                    // A position found in the stream's own data comes last and so wins over the
                    // one from the remote table.
                    if (stream->isStationLocated() && own) {
                        const LLH p = own->llh(true);
                        e->setPosition(true, p.latitude, p.longitude, p.height, 0);
                        e->setStrLatLon(p.latitude, p.longitude, true);
                    }
                    // A filtered stream no longer carries what the remote table describes. The
                    // signal and format fields are emptied and the published message list goes
                    // back to PENDING; flag keeps the resolver active although this entry is not
                    // counted in pending.
                    if (stream->isFiltering()) {
                        e->setStrNavSystem(QString(), true);
                        e->setStrCarrier(QString(), true);
                        e->setStrFormat(QString(), true);
                        e->setStrFormatDetails(QStringLiteral("PENDING"), true);
                        flag = true;
                    }
                }
            } else if (result == RemoteTableLookup::NotLoadedYet) {
                // The remote table is still being loaded. Counting the entry makes a later build
                // ask again.
                ++pending;
                flag = true;
            } else if (m_verbose) {
                log(4, QStringLiteral("ERROR: Caster Line Lookup Error for %1")
                           .arg(esc(e->connectionText(false, true, false, false))));
            }
        }
        // Serial and push-in streams are not looked up but counted as pending for as long as their
        // working line has the mark. If the published format is not RTCM, the published message
        // list is emptied so that clients do not see the mark.
        if (hasPending && (kind == MountPtType::Serial || kind == MountPtType::PushIn)) {
            ++pending;
            flag = true;
            e->setStrGenerator(true);
            if (kind == MountPtType::Serial && acceptAll)
                e->setStrNmea(true, true);
            if (!e->strFormat(true).contains(QLatin1String("RTCM"))) {
                e->setStrFormatDetails(QString(), true);
                flag = false;
            }
        } else if (hasPending && kind == MountPtType::RawTcp) {
            ++pending;
            flag = true;
            if (!e->strFormat(true).contains(QLatin1String("RTCM"))) {
                e->setStrFormatDetails(QString(), true);
                flag = false;
            }
        }
    }
    // The second pass reads the published lines, which the first may just have changed. Lines
    // still PENDING are left for a later build, and serial and raw TCP streams keep their country
    // as it is.
    for (MountPt *e : list) {
        const QString published = e->strLine(true, truncate);
        const int kind = e->type();
        if (e->isAutoFill() || published.contains(QLatin1String(";PENDING;"))
            || !published.contains(QLatin1String(";XXX;")) || kind == MountPtType::Serial
            || kind == MountPtType::RawTcp)
            continue;
        if (!m_ipLocations || !m_ipLocations->hasIPLocation(e->ipAddress()))
            continue;
        if (m_verbose)
            log(6, QStringLiteral("### Swap the Public Country code<br>###&nbsp;&nbsp;Was:&nbsp;%1").arg(esc(published)));
        // An empty answer is written as XXX, so the field keeps its mark for unknown instead of
        // becoming blank.
        QString code = m_ipLocations->getIPCountryCode(e->ipAddress());
        if (code.isEmpty())
            code = QStringLiteral("XXX");
        e->setStrCountry(code, true);
        if (m_verbose)
            log(6, QStringLiteral("### &nbsp;&nbsp;Now:&nbsp;%1").arg(esc(e->strLine(true, truncate))));
    }
    if (m_verbose)
        log(4, QStringLiteral("There are %1 Caster entries still pending.").arg(pending));
    // Stays set if any entry was counted, and also for a filtered stream that raised flag without
    // being counted. As long as it is set, served tables are rebuilt by age.
    m_pendingEntries = pending > 0 ? true : flag;
}

bool CasterTableManagement::fillLocationFromIp()
{
    bool result = false;
    if (!m_ipLocations)
        return result;
    // Entries with a real country are passed over, so a value from a remote table or from the
    // resolver is not replaced by a guess from the address. Empty and XXX both count as unknown,
    // and the texts are folded to ASCII for the STR line.
    for (MountPt *e : entries()) {
        const QString country = e->strCountry(true);
        if (!country.isEmpty() && country != QLatin1String("XXX"))
            continue;
        QString city, state, code;
        result = m_ipLocations->getIPLocation(e->ipAddress(), &city, &state, &code);
        if (!result)
            continue;
        const QString identifier = e->strRecord(true).identifier().isEmpty()
            ? QStringLiteral("Is near: %1, %2").arg(asciiFold(city), asciiFold(state))
            : city;
        e->setStrIdentifier(asciiFold(identifier), true);
        e->setStrCountry(asciiFold(code), true);
        if (m_verbose)
            log(6, QStringLiteral("&nbsp;&nbsp;Now:&nbsp;%1").arg(esc(e->workingStrLine())));
    }
    return result;
}

// --------------------------------------------------------- NEAR pool support

bool CasterTableManagement::offerToNearPool(MountPt *entry, NearestView *near)
{
    // Sorts one entry into the used or the not-used pool. True means that a base stream was
    // judged; false means a null argument, a NEAR entry or a stream that cannot be judged yet. An
    // entry left in neither pool is offered again by refreshNearPool() and evaluateNearBases().
    if (!entry || !near)
        return false;
    const QString name = entry->displayName();
    // A NEAR entry must not become the base of a NEAR stream. Placing it in the not-used pool also
    // spares it from being offered on each refresh.
    if (entry->isNear()) {
        if (!near->isInNotUsedPool(name))
            near->addToNotUsedPool(name);
        return false;
    }
    const ProcessStreamView *stream = streamOf(entry);
    // old is true only if a stream exists, and the tests below rely on that to use the pointer. A
    // younger stream is not judged at all, since its position and message count may still be
    // missing.
    const bool old = stream && stream->getUpTimeMs() > kNearReadyUpTimeMs;
    const bool ready = old && !stream->isStale()
        && (!near->getUseParse() || stream->getMsgsDecoded() > kNearReadyMessages)
        && !entry->publishedStrLine().contains(QLatin1String(";PENDING;")) && entry->hasPosition(true);
    const QString nearName = near->nearMountPt() ? near->nearMountPt()->displayName() : QString();
    // The pool is tested first, so a stream already rejected is neither added nor logged a second
    // time.
    auto reject = [&](const QString &reason) {
        if (near->isInNotUsedPool(name))
            return;
        near->addToNotUsedPool(name);
        if (near->getVerboseReports()) {
            log(6, QStringLiteral("The stream <font color=blue><b>%1</b></font> rejected from NEAR pool <b>%2</b>, reason: %3")
                       .arg(esc(name), esc(nearName), reason));
        }
    };
    if (ready) {
        // The time and data checks only make a stream eligible; the pool has the last word and
        // supplies the reason for the log.
        QString reason;
        if (near->isSuitableBase(name, &reason)) {
            if (!near->isInUsedPool(name))
                near->addToUsedPool(name);
        } else {
            reject(reason);
        }
        return true;
    }
    // The pool wants parsed streams and this one is not being parsed, so it is refused now instead
    // of staying undecided.
    if (old && near->getUseParse() && !stream->isParsing()) {
        reject(QStringLiteral("This stream is not parsed (parsing is required to join)."));
        return true;
    }
    return false;
}

// Looks only at names found in neither pool. A stream rejected once is therefore not reconsidered
// here unless its name is taken out of the not-used pool.
void CasterTableManagement::refreshNearPool(NearestView *near)
{
    if (!near)
        return;
    for (MountPt *e : entries()) {
        const QString name = e->displayName();
        if (!near->isInUsedPool(name) && !near->isInNotUsedPool(name))
            offerToNearPool(e, near);
    }
}

double CasterTableManagement::distanceToMountPt(const LLH &pos, const QString &name)
{
    // Distance in metres from pos to an enrolled stream, or -1 if it cannot be given: no position
    // on either side, unknown name, no station decoded yet, or a calculation that yields NaN.
    // Callers must test for -1 before comparing, or the unknown base would look like the nearest.
    if (MountPt::isZeroPosition(pos) || name.isEmpty())
        return -1;
    // The display name is tried before the alias, so an alias counts only if no entry shows that
    // name.
    int index = indexOfMountPt(name, false, false);
    if (index < 0)
        index = indexOfMountPt(name, true, false);
    const MountPt *e = mountPtAt(index);
    if (!e || !e->hasPosition(true))
        return -1;
    LLH base = e->llh(true);
    if (const ProcessStreamView *stream = streamOf(e)) {
        // For RTCM 3 the station coordinates decoded from the stream are preferred to the entry's
        // position, and until they can be given there is no distance. All zeros would mean the
        // centre of the Earth, so the entry's position is kept then. ecef2pos() gives radians,
        // hence the factor R2D.
        if (stream->isRtcm3()) {
            double ecef[3] = {0, 0, 0};
            if (!stream->stationEcef(ecef))
                return -1;
            if (ecef[0] != 0.0 || ecef[1] != 0.0 || ecef[2] != 0.0) {
                double geodetic[3] = {0, 0, 0};
                ecef2pos(ecef, geodetic);
                base.latitude = geodetic[0] * R2D;
                base.longitude = geodetic[1] * R2D;
            }
        }
    }
    const double d = vincentyDistance(base.latitude, base.longitude, pos.latitude, pos.longitude);
    return std::isnan(d) ? -1 : d;
}

// Measures the rover's present base, known by the rover's vName, and asks the pool for the best
// one. True means that a pool base was found. *current can hold a usable distance even if the
// result is false, and chooseNearBase() makes use of that.
bool CasterTableManagement::evaluateNearBases(NearestView *near, MountPt *rover, double *current, double *best,
                                              int *bestIndex)
{
    if (!near || !near->isActive() || !rover || !rover->hasPosition(true) || !current || !best || !bestIndex)
        return false;
    const QString base = rover->vName();
    *current = -1;
    const ProcessStreamView *stream = indexOfMountPt(base, false, false) >= 0 ? streamOf(findMountPt(base, false)) : nullptr;
    // A base that has stopped or gone stale leaves the used pool at once and is rated with
    // kStoppedBaseDistance, not with its real distance, since being near is no merit without data.
    if (stream && (!stream->isFlowing() || stream->isStale())) {
        near->removeFromUsedPool(base);
        *current = kStoppedBaseDistance;
    } else {
        *current = distanceToMountPt(rover->llh(true), base);
    }
    // The offset is taken off and the rest divided by the weight: 12000 m with offset 2000 and
    // weight 2 counts as 5000. A larger weight thus makes a base look nearer. A weight of zero or
    // less is replaced by 1, which avoids dividing by zero or turning the sign.
    if (*current != -1) {
        double weight = near->getStationWeight(base);
        if (weight <= 0)
            weight = 1;
        *current = (*current - near->getStationOffset(base)) / weight;
    }
    // Undecided streams are offered before the choice, so a base that has just become ready can be
    // picked in the same call.
    for (MountPt *e : entries()) {
        const QString name = e->displayName();
        if (!near->isInUsedPool(name) && !near->isInNotUsedPool(name))
            offerToNearPool(e, near);
    }
    *bestIndex = -1;
    // chooseNearBase() uses the resulting index with mountPtAt(), so the registry must not change
    // between the two.
    near->pickNearestBase(rover, best, bestIndex);
    if (*bestIndex > -1)
        return true;
    *best = -1;
    *bestIndex = -1;
    return false;
}

// Decides whether a rover on a NEAR stream should move. True means that its vName was set to the
// chosen base; false covers both staying where it is and finding no base.
bool CasterTableManagement::chooseNearBase(MountPt *rover, double *current, double *best, double *weight,
                                           double *offset)
{
    if (!rover || !current || !best || !weight || !offset)
        return false;
    *current = 0;
    *best = 0;
    *weight = 1;
    // The stream is found by the rover's name(), while vName holds the base it is using. Without a
    // position there is nothing to measure, so the rover is left as it is.
    NearestView *near = m_host->nearStreamByName(rover->name());
    if (!near || !rover->hasPosition(true))
        return false;
    int bestIndex = -1;
    if (evaluateNearBases(near, rover, current, best, &bestIndex)) {
        MountPt *chosen = mountPtAt(bestIndex);
        if (!chosen)
            return false;
        const QString name = chosen->displayName();
        *weight = near->getStationWeight(name);
        *offset = near->getStationOffset(name);
        // The margin keeps a rover from jumping between two bases at similar distances. With 10000
        // now, 9500 for the best and a hysteresis of 1000 it stays, because 10000 is less than
        // 10500; at 10600 it moves. An unknown present distance (-1) lets it move at once.
        if (*current != -1 && *current < *best + near->getHysteresis())
            return false;
        rover->setVName(name);
        if (ProcessStreamView *stream = streamOf(chosen))
            stream->addSubscriber();
        return true;
    }
    // No pool base was found. The rover loses its present base only if that distance is unknown or
    // beyond the longest permitted baseline; otherwise it keeps the base it has.
    if (*current == -1 || *current > near->getMaxBaseLine())
        rover->setVName(kUnknownBase);
    return false;
}

// The entry is found by its display name but the NEAR stream by the entry's name(); the two can
// differ.
bool CasterTableManagement::isActiveNearMountPt(const QString &name) const
{
    const MountPt *e = findMountPt(name, false);
    if (!e)
        return false;
    const NearestView *near = m_host->nearStreamByName(e->name());
    return near && near->isActive();
}

// Young and old are divided at kNearReadyUpTimeMs, the limit offerToNearPool() applies, so with no
// old stream the pool cannot take in a base yet. NEAR entries are in neither class. In the text, G
// is the used pool and B the not-used one.
QString CasterTableManagement::nearPoolSummary() const
{
    const QList<MountPt *> list = entries();
    int nearCount = 0, young = 0, old = 0;
    for (const MountPt *e : list) {
        const ProcessStreamView *stream = streamOf(e);
        if (!stream)
            continue;
        if (e->isNear())
            ++nearCount;
        else if (stream->getUpTimeMs() > kNearReadyUpTimeMs)
            ++old;
        else
            ++young;
    }
    QString text = QStringLiteral("Pool Summary: Of %1 active streams, classed: Young:%2/Old:%3 ")
                       .arg(list.size()).arg(young).arg(old);
    for (const NearestView *near : m_host->nearStreams()) {
        if (!near)
            continue;
        const int used = near->getUsedPoolCount();
        const int notUsed = near->getNotUsedPoolCount();
        text += QStringLiteral(" NEAR: <b>%1</b>, G%2/B%3/P%4")
                    .arg(esc(near->nearMountPt() ? near->nearMountPt()->name() : QString()))
                    .arg(used)
                    .arg(notUsed)
                    .arg(list.size() - nearCount - used - notUsed);
    }
    if (old == 0)
        text += QStringLiteral(" - is <b>Still Too Young </b>to use.");
    return text;
}

// A diagnostic listing that changes no pool. Weight and offset come from the first NEAR stream and
// only affect the figures shown; the nearest entry named at the end is chosen by plain distance,
// so it may differ from the base a rover would be given.
QString CasterTableManagement::ReportDistances(const LLH &pos) const
{
    if (MountPt::isZeroPosition(pos))
        return QStringLiteral("No LLH provided in CasterTableManagement::ReportDistances()");
    const QList<MountPt *> list = entries();
    const QList<NearestView *> nears = m_host->nearStreams();
    const NearestView *near = nears.isEmpty() ? nullptr : nears.first();
    const QChar degree(0x00B0);
    QString text = QStringLiteral("Distances from Lat:%1%2, Long:%3%4 to each of <b>%5</b> ALL possible caster entries "
                                  "(no pool filtering is used) <br>")
                       .arg(QStringLiteral("%1").arg(pos.latitude, 11, 'f', 8), degree,
                            QStringLiteral("%1").arg(pos.longitude, 13, 'f', 8), degree, QString::number(list.size()));
    // Longer than any way over the Earth's surface, which is about 20000 km at most, so the first
    // measured entry replaces it.
    double least = 100000.0; // km
    QString leastName;
    int considered = 0;
    for (int i = 0; i < list.size(); ++i) {
        const MountPt *e = list.at(i);
        const QString name = e->displayName();
        const double metres = vincentyDistance(pos.latitude, pos.longitude, e->latitude(true), e->longitude(true));
        // A distance that came out as NaN is shown as -1 km and is kept out of the search for the
        // nearest.
        const bool measured = !std::isnan(metres);
        const double km = measured ? metres / 1000.0 : -1.0;
        ++considered;
        double weight = 1.0, offset = 0.0;
        QString region;
        if (near) {
            weight = near->getStationWeight(name);
            offset = near->getStationOffset(name);
            if (weight <= 0)
                weight = 1;
            if (near->getUseRegion()) {
                region = (measured && km > near->getRegionRadius() / 1000.0)
                    ? QStringLiteral("<b>Outside</b> Region Radius")
                    : QStringLiteral("<font color=blue><b>INSIDE</b></font>");
            }
        }
        const QString weightText = weight == 1.0 ? QStringLiteral("100%")
                                                 : QStringLiteral("<b>%1%</b>").arg(weight * 100, 0, 'f', 0);
        const QString offsetText = offset == 0.0 ? QStringLiteral("0m") : QStringLiteral("<b>%1m</b>").arg(offset, 0, 'f', 0);
        QString effective;
        // The same formula as in evaluateNearBases(), shown in kilometres: 12000 m with offset
        // 2000 and weight 2 reads 5.0000 km. It is left out if weight and offset change nothing.
        if ((weight != 1.0 || offset != 0.0) && measured)
            effective = QStringLiteral("(is now %1 km)").arg((metres - offset) / weight / 1000.0, 0, 'f', 4);
        text += QStringLiteral("&nbsp;&nbsp; Index: %1: &nbsp;&nbsp; %2, &nbsp;&nbsp; <b>%3 km</b> away,  "
                               "&nbsp;&nbsp;Weight:%4&nbsp;&nbsp;Offset:%5 %6&nbsp;&nbsp; %7<br>")
                    .arg(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')), esc(name),
                         QLocale().toString(km, 'f', 4), weightText, offsetText, effective, region);
        if (measured && km < least) {
            least = km;
            leastName = name;
        }
    }
    if (leastName.isEmpty()) {
        text += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; No suitable streams where found to consider.");
    } else {
        text += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; The Least Distance is <font color=blue><b>%1 "
                               "meters</b></font> to mountPt: <b>%2</b> - having considered %3 of %4 streams.<br>")
                    .arg(QLocale().toString(least * 1000.0, 'f', 2), esc(leastName), QString::number(considered),
                         QString::number(list.size()));
    }
    return text;
}

// ------------------------------------------------------- prior mount points

void CasterTableManagement::recordPriorMountPt(const QString &name)
{
    QString n = name;
    // Cuts off a query part: "BASE?x=1" is recorded as "BASE". A question mark among the first
    // four characters is left, so "AB?x" stays whole.
    const int question = n.indexOf(QLatin1Char('?'));
    if (question > 3)
        n.truncate(question);
    // The test for enrolled names is passed in because the list itself does not know the registry.
    m_prior.record(n, nowSecs(), [this](const QString &candidate) { return isListedName(candidate); });
}

bool CasterTableManagement::isPriorMountPt(const QString &name) const
{
    return m_prior.contains(name);
}

// True only for a known name whose last use is not in the future, which can happen after the
// system clock was set back. Otherwise the first time becomes the epoch, and the last one is the
// recorded future time or the epoch. Either pointer may be null.
bool CasterTableManagement::priorMountPtTimes(const QString &name, QDateTime *first, QDateTime *last) const
{
    const PriorMountPtList::Entry *e = m_prior.find(name.trimmed());
    const qint64 now = nowSecs();
    if (e && e->lastSeen <= now) {
        if (last)
            *last = QDateTime::fromSecsSinceEpoch(e->lastSeen, Qt::UTC);
        if (first)
            *first = QDateTime::fromSecsSinceEpoch(e->firstSeen, Qt::UTC);
        return true;
    }
    if (first)
        *first = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    if (last)
        *last = QDateTime::fromSecsSinceEpoch(e ? e->lastSeen : 0, Qt::UTC);
    return false;
}

// Drops names not used for longer than maxAgeMs, then trims the list if it is still above its cap.
// In the first step an enrolled name stays whatever its age.
void CasterTableManagement::purgeStalePriorMountPts(qint64 maxAgeMs, bool verbose)
{
    const qint64 now = nowSecs();
    // The history counts whole seconds: 3600000 ms becomes 3600, and an entry exactly 3600 s old
    // is still kept.
    const qint64 threshold = maxAgeMs / 1000;
    int examined = 0;
    const auto listed = [this](const QString &name) { return isListedName(name); };
    for (const PriorMountPtList::Entry &e : m_prior.entries()) {
        // Bounds the work of one call. What this loop has examined is taken off the allowance
        // given to trimToCap(), so a long list may need several calls.
        if (examined >= kPriorPurgeExamineLimit)
            break;
        ++examined;
        const qint64 age = now - e.lastSeen;
        const bool stale = age > threshold;
        if (verbose) {
            log(4, QStringLiteral("Stream:%1 last used: %2, value:%3 threshold:%4 trigger:%5 diff:%6 %7")
                       .arg(esc(e.text()), priorTimeText(e.lastSeen, true), localNumber(e.lastSeen), localNumber(now),
                            localNumber(threshold), localNumber(age),
                            stale ? QStringLiteral("<b>STALE</b>") : QStringLiteral(".")));
        }
        if (!stale || listed(e.name))
            continue;
        m_prior.remove(e.name);
        if (m_verbose || verbose)
            log(4, QStringLiteral("Stream: %1 removed from list of prior mountPts. ").arg(esc(e.name)));
    }
    if (m_prior.size() > m_prior.cap()) {
        const QStringList removed = m_prior.trimToCap(listed, kPriorPurgeExamineLimit - examined);
        if (m_verbose || verbose) {
            for (const QString &name : removed)
                log(4, QStringLiteral("Stream: %1 removed from list of prior mountPts to reduce size. ").arg(esc(name)));
        }
    }
}

// The history without the streams that are enrolled now, as raw record texts sorted without regard
// to case. These texts are what entryText() takes apart again.
QStringList CasterTableManagement::priorNotListed(bool withoutCommands) const
{
    if (m_prior.isEmpty())
        return QStringList();
    QList<PriorMountPtList::Entry> list = m_prior.entries();
    for (const MountPt *e : entries()) {
        const QString name = e->displayName();
        // Leaving the loop after the removal is needed, as the index no longer fits the shortened
        // list; it also means that one entry takes out one record.
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).name == name) {
                list.removeAt(i);
                break;
            }
        }
    }
    QStringList out;
    for (const PriorMountPtList::Entry &e : list) {
        // Names with this prefix are requested commands and not data streams, and some reports
        // leave them out.
        if (withoutCommands && e.name.startsWith(QLatin1String("VESK:")))
            continue;
        out.append(e.text());
    }
    std::stable_sort(out.begin(), out.end(), lessIgnoringCase);
    return out;
}

// Local time with English day and month names from the C locale, whatever language the system
// uses. The long form depends on how long the server has been running: 604800000 ms is one week,
// and within it the weekday alone is clear; after that, month and day are added.
QString CasterTableManagement::priorTimeText(qint64 secs, bool shortForm) const
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toLocalTime();
    QString format;
    if (shortForm)
        format = QStringLiteral("ddd HH:mm:ss");
    else if (m_host->serverRunningMs() < 604800000LL)
        format = QStringLiteral("ddd HH:mm:ss AP");
    else
        format = QStringLiteral("MMM dd, ddd HH:mm:ss");
    return QLocale::c().toString(local, format);
}

QString CasterTableManagement::entryText(const QString &priorEntry, bool *ok, QString *name, QString *count,
                                         qint64 *last) const
{
    // The record reads name, count, first and last time, divided by "#": "BASE#12#1000#2000" gives
    // BASE, 12 and 2000. With three parts the last time is 0. With fewer, *ok is false and the
    // other results stay untouched, so callers must test it first.
    const QStringList parts = priorEntry.split(QLatin1Char('#'));
    *ok = parts.size() >= 3;
    if (!*ok)
        return QString();
    *name = parts.at(0);
    *count = parts.at(1);
    *last = parts.size() >= 4 ? parts.at(3).toLongLong() : 0;
    return *name;
}

// Builds the rows for priorStreamsHtml(), two streams side by side in each. position counts only
// the records that could be read, so one that is skipped does not disturb the change between left
// and right half.
QString CasterTableManagement::priorTableRows(const QStringList *list) const
{
    if (!list || list->isEmpty())
        return QString();
    QString rows;
    int position = 0;
    for (const QString &entry : *list) {
        bool ok = false;
        QString name, count;
        qint64 last = 0;
        entryText(entry, &ok, &name, &count, &last);
        if (!ok)
            continue;
        // Even positions open a row and odd ones close it.
        const QString tmpl = (position % 2 == 0)
            ? QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></td>&nbsp;<td>")
            : QStringLiteral("<td>%1</td><td>%2</td><td>%3</td></tr>");
        rows += tmpl.arg(esc(name), localNumber(count.toLongLong()), priorTimeText(last, false));
        ++position;
    }
    // With an odd number of streams the last row has only its left half and is still open.
    if (!rows.endsWith(QLatin1String("</tr>")))
        rows += QStringLiteral("</tr>");
    return rows;
}

void CasterTableManagement::priorEntryTexts(QStringList *list) const
{
    if (!list)
        return;
    // Changes the list in place, record by record, into ready HTML. A record that cannot be taken
    // apart keeps its raw text, so the length and order of the list stay the same.
    for (QString &entry : *list) {
        bool ok = false;
        QString name, count;
        qint64 last = 0;
        entryText(entry, &ok, &name, &count, &last);
        if (!ok)
            continue;
        entry = QStringLiteral("<b>%1</b>&nbsp;&nbsp;connected&nbsp;<b>%2</b>&nbsp;times,&nbsp;&nbsp;last&nbsp;seen"
                               "&nbsp;<i>%3</i>")
                    .arg(esc(name), count, htmlNoBreak(priorTimeText(last, true), false));
    }
}
