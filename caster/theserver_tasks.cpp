// The server's periodic housekeeping, its weekly connections log, the memory
// and data-folder reports, the stream slot registry and the name checks.
#include "caster/theserver.h"

#include "accounts/accountmailer.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountstore.h"
#include "accounts/accountreview.h"
#include "caster/casterconnection.h"
#include "caster/castersettings.h"
#include "caster/castertablemanagement.h"
#include "caster/connectionprotection.h"
#include "caster/helppageviewer.h"
#include "model/mountpt.h"
#include "caster/nearestview.h"
#include "streams/processstreamview.h"
#include "caster/pushedinbounddata.h"
#include "caster/rinexrunner.h"
#include "caster/pushedinreservations.h"
#include "caster/serverdisplay.h"
#include "caster/slotfactory.h"
#include "caster/streamsink.h"
#include "caster/streamslotregistry.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "foundation/fileutils.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "streams/processstream.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QSysInfo>
#include <QThread>

#include <climits>
#include <cmath>

namespace {
// The kind names of the name checks, in check order.
struct KindName
{
    StreamSlotRegistry::Kind kind;
    bool target;
    const char *freeName;
    const char *usageName;
};
const KindName kNameKinds[] = {
    {StreamSlotRegistry::Serial, false, "Serial Stream", "Serial Stream"},
    {StreamSlotRegistry::Relay, false, "Remote-Relay Stream", "Remote-Relay Stream"},
    {StreamSlotRegistry::PushIn, false, "PUSH_In Stream", "PUSH_In Stream"},
    {StreamSlotRegistry::PushOut, false, "PUSH_Out Stream (in)", "PUSH_Out Stream"},
    {StreamSlotRegistry::PushOut, true, "PUSH_Out Stream (out)", "PUSH_Out Stream (out)"},
    {StreamSlotRegistry::RawTcp, false, "RAW TCP/IP Stream", "RAW TCP/IP Stream"},
    {StreamSlotRegistry::Near, false, "NEARest Stream", "NEARest Stream"},
};
} // namespace

// ---------------------------------------------------------------------------
// Slot registry on the server

StreamSlotRegistry *TheServer::slotRegistry()
{
    if (!m_slotRegistry) {
        m_slotRegistry = new StreamSlotRegistry(this);
        // A slot that leaves takes its ZIDE additions with it, so no entry
        // points at a released slot.
        connect(m_slotRegistry, &StreamSlotRegistry::slotRemoved, this,
                [this](StreamSlot *slot, QObject *object, bool destroyed) {
            m_slotGroups.remove(object);
            // A destroyed slot's record is gone too: its entries' guarded
            // targets are null already.
            const MountPt *mp = destroyed ? nullptr : slot->slotMountPt();
            for (int i = zideAddList().size() - 1; i >= 0; --i) {
                const ZideAddEntry &e = zideAddList().at(i);
                if (!e.target || e.target == mp)
                    zideAddList().remove(i);
            }
        });
    }
    return m_slotRegistry;
}

void TheServer::addRelayStation(StreamSlot *slot)
{
    if (!slot)
        return;
    MountPt *mp = slot->slotMountPt();
    mp->setSlotIndex(m_relaySlotCounter++);
    if (mp->baseNumber() <= 0)
        mp->setBaseNumber(nextBaseNumber());
    slot->slotObject()->setParent(this);
    slotRegistry()->append(slot);
}

void TheServer::addSerialStation(StreamSlot *slot)
{
    if (!slot)
        return;
    MountPt *mp = slot->slotMountPt();
    mp->setBaseNumber(nextBaseNumber());
    mp->setSlotIndex(m_serialSlotCounter++);
    slot->slotObject()->setParent(this);
    slotRegistry()->append(slot);
}

bool TheServer::addPushOutStream(StreamSlot *slot)
{
    if (!slot)
        return false;
    slot->slotMountPt()->setSlotIndex(m_pushOutSlotCounter++);
    if (MountPt *target = slot->targetMountPt())
        target->setBaseNumber(nextBaseNumber());
    slot->slotObject()->setParent(this);
    slotRegistry()->append(slot);
    return true;
}

void TheServer::addRawTcpServer(StreamSlot *slot)
{
    if (!slot)
        return;
    slot->slotObject()->setParent(this);
    slotRegistry()->append(slot);
}

bool TheServer::addPushInStream(StreamSlot *slot)
{
    slotRegistry()->append(slot);
    return true;
}

bool TheServer::removeSlot(StreamSlot *slot)
{
    if (!slot || !slotRegistry()->remove(slot))
        return false;
    if (slot->slotKind() != MountPtType::PushIn)
        slot->slotObject()->deleteLater();
    return true;
}

bool TheServer::removePushInStream(StreamSlot *s)
{
    if (!s)
        return false;
    StreamSlotRegistry *reg = slotRegistry();
    const int before = reg->count(StreamSlotRegistry::PushIn);
    const int i = reg->list(StreamSlotRegistry::PushIn).indexOf(s);
    MountPt *mp = s->slotMountPt();
    const QString name = mp->displayName(false);
    if (i < 0) {
        if (m_verbose)
            log(QStringLiteral("ERR?, Matching PUSH-In Server stream not found, %1 [%2] from %3 ")
                    .arg(name.toHtmlEscaped(), mp->slotLabel().toHtmlEscaped(), mp->ipPortText(false)),
                4);
        return false;
    }
    ProcessStreamView *p = s->processStream();
    const QString reason = s->isDuplicate() ? QStringLiteral("replaced by new <font color=red><b>DUPLICATE</b></font> entry")
        : p && p->isStale()                 ? QStringLiteral("declared stale")
                                            : QStringLiteral("socket disconnected");
    const QString stale = !p                    ? QStringLiteral("Gone")
        : p->getUpTimeMs() < 3000               ? QStringLiteral("ShortTime")
        : p->isStale()                          ? QStringLiteral("Y")
                                                : QStringLiteral("N");
    const QString address = QStringLiteral("%1:%2/%3").arg(mp->ipAddress()).arg(mp->port()).arg(mp->name().toHtmlEscaped());
    log(QStringLiteral("PUSH-In Server stream <b>%1</b> [#%2] was <font color=blue><b>Removed</b></font>, %3: %4 "
                       "[Stale:%5]")
            .arg(name.toHtmlEscaped(), mp->slotLabel().toHtmlEscaped(), reason, address, stale),
        6);
    if (m_casterTable)
        m_casterTable->removeMountPt2(mp);
    if (!name.isEmpty()) {
        QString line = QStringLiteral("Removed PUSH-In stream <b>%1</b> [frm: %2] %3, (at %4 UTC)")
                           .arg(name.toHtmlEscaped(), mp->slotLabel().toHtmlEscaped(), mp->ipPortText(false),
                                m_clock->nowUtc().toString(QStringLiteral("hh:mm:ss.zzz")));
        if (s->isDuplicate())
            line += QStringLiteral(" IsDupe");
        if (s->bytesIn() > 0)
            line += QStringLiteral(" Read %1").arg(bytesText(s->bytesIn()));
        else
            line += QStringLiteral(" NoPostOkData");
        log(line, 2);
        writeLogLatin1(htmlToPlainText(line + QStringLiteral("\r\n")));
    }
    reg->remove(s);
    return reg->count(StreamSlotRegistry::PushIn) < before;
}

bool TheServer::isPortFree(int port) const
{
    if (port < 1)
        return false;
    for (int i = 0; i < kListenerCount; ++i) {
        if (isCasterListening(i) && m_casterListeners->listeningPort(i) == port)
            return false;
    }
    if (m_avlPort != 0 && m_avlPort == port)
        return false;
    if (m_slotRegistry) {
        for (StreamSlot *s : m_slotRegistry->list(StreamSlotRegistry::RawTcp)) {
            if (s->listenPort() == port)
                return false;
        }
    }
    return true;
}

bool TheServer::addBulkPushOutStreams(int count, const QString &host, quint16 port, const QString &user,
                                      const QString &password,
                                      const std::function<StreamSlot *(StreamSlot *, const QString &)> &make)
{
    Q_UNUSED(user);
    if (count < 1 || host.isEmpty() || password.isEmpty() || port == 0 || !make)
        return false;
    if (host == m_casterListeners->advertisedAddress(0))
        count /= 2;
    StreamSlotRegistry *reg = slotRegistry();
    int made = 0;
    for (StreamSlotRegistry::Kind kind : {StreamSlotRegistry::Relay, StreamSlotRegistry::Serial,
                                           StreamSlotRegistry::RawTcp, StreamSlotRegistry::PushIn}) {
        const QVector<StreamSlot *> sources = reg->list(kind);
        for (StreamSlot *source : sources) {
            if (made >= count)
                return true;
            const QString name = source->slotMountPt()->displayName(false);
            const QString target = kind == StreamSlotRegistry::Relay ? name : name + QLatin1Char('p');
            StreamSlot *slot = make(source, target);
            if (!slot)
                continue;
            slot->slotMountPt()->setSlotIndex(m_pushOutSlotCounter++);
            slot->slotObject()->setParent(this);
            reg->append(slot);
            ++made;
        }
    }
    return made >= count;
}

void TheServer::clientsOfMountPt(const QString &name, QStringList *users, QStringList *ips, QStringList *ports) const
{
    if (name.isEmpty() || !users || !ips || !ports)
        return;
    for (const QPointer<CasterConnection> &c : m_clientRegistry->list()) {
        if (!c)
            continue;
        const MountPt *mp = c->mountPt();
        if (mp->displayName(false) != name || mp->type() == MountPtType::PushIn)
            continue;
        users->append(mp->userOrLabel());
        ips->append(mp->ipAddress());
        ports->append(QString::number(mp->port()));
    }
}

// ---------------------------------------------------------------------------
// Name checks

bool TheServer::isMountPtNameFree(const QString &nameIn, bool skipPushOut, QString *kindText, bool caseSensitive) const
{
    const QString name = nameIn.trimmed();
    if (name.isEmpty())
        return false;
    if (!m_slotRegistry)
        return true;
    for (const KindName &k : kNameKinds) {
        if (skipPushOut && k.kind == StreamSlotRegistry::PushOut)
            continue;
        for (StreamSlot *s : m_slotRegistry->list(k.kind)) {
            const MountPt *mp = k.target ? s->targetMountPt() : s->slotMountPt();
            if (mp && mp->hasName(name, caseSensitive)) {
                if (kindText)
                    *kindText = QString::fromLatin1(k.freeName);
                return false;
            }
        }
    }
    return true;
}

bool TheServer::nameUsageText(const QString &textIn, QString *out, bool skipPushOut, bool withReservations) const
{
    if (!out || textIn.isEmpty())
        return false;
    const QString text = textIn.trimmed();
    const int before = out->size();
    if (m_slotRegistry) {
        for (const KindName &k : kNameKinds) {
            if (skipPushOut && k.kind == StreamSlotRegistry::PushOut)
                continue;
            for (StreamSlot *s : m_slotRegistry->list(k.kind)) {
                const MountPt *mp = k.target ? s->targetMountPt() : s->slotMountPt();
                QString field;
                if (mp && mp->findNameContaining(text, false, &field))
                    out->append(QStringLiteral("<nobr>&nbsp;&nbsp;%1: <font color=blue><b>%2</b></font></nobr><br>")
                                    .arg(QString::fromLatin1(k.usageName), field.toHtmlEscaped()));
            }
        }
    }
    if (withReservations && m_reservations) {
        for (int i = 0; i < m_reservations->getCount(); ++i) {
            const QString n = m_reservations->reservationAt(i).mountPt;
            if (n.contains(text, Qt::CaseInsensitive))
                out->append(QStringLiteral("<nobr>&nbsp;&nbsp;Push-In Reservations: <font color=blue><b>%1</b>"
                                           "</font></nobr><br>")
                                .arg(n.toHtmlEscaped()));
        }
    }
    return out->size() == before;
}

bool TheServer::reservationNameUsageText(const QString &name, QString *out, bool exact) const
{
    if (!out)
        return false;
    if (!m_reservations)
        return true;
    bool none = true;
    for (int i = 0; i < m_reservations->getCount(); ++i) {
        const QString n = m_reservations->reservationAt(i).mountPt;
        if (n.compare(name, exact ? Qt::CaseSensitive : Qt::CaseInsensitive) != 0)
            continue;
        out->append(QStringLiteral("<nobr>&nbsp;&nbsp;Push-In Reservation: <font color=blue><b>%1</b></font></nobr><br>")
                        .arg(n.toHtmlEscaped()));
        none = false;
        if (exact)
            return false;
    }
    return none;
}

// ---------------------------------------------------------------------------
// Slot settings groups

QStringList TheServer::numberedGroups(const QString &group)
{
    AppSettings *s = AppSettings::instance();
    s->beginGroup(group);
    const QStringList children = s->childGroups();
    s->endGroup();
    QList<QPair<qint64, QString>> numbered;
    for (const QString &name : children) {
        bool ok = false;
        const qint64 n = name.toLongLong(&ok);
        if (ok && n >= 0 && QString::number(n) == name)
            numbered.append({n, name});
    }
    std::sort(numbered.begin(), numbered.end());
    QStringList out;
    for (const auto &p : numbered)
        out.append(p.second);
    return out;
}

void TheServer::loadNearSettings()
{
    loadSlotGroup(QStringLiteral("Nearest"), MountPtType::Near, &m_nextNearPool);
}

void TheServer::loadRawTcpSettings()
{
    loadSlotGroup(QStringLiteral("RawTcp"), MountPtType::RawTcp, &m_nextRawTcpSlot);
}

void TheServer::saveSlotGroup(const QString &group, int kind, bool renumber)
{
    AppSettings *s = AppSettings::instance();
    const QStringList old = numberedGroups(group);
    s->beginGroup(group);
    for (const QString &child : old)
        s->remove(child);
    const int k = StreamSlotRegistry::kindOfType(kind);
    const QVector<StreamSlot *> list = slotRegistry()->list(StreamSlotRegistry::Kind(k));
    for (int i = 0; i < list.size(); ++i) {
        StreamSlot *slot = list.at(i);
        if (renumber)
            slot->slotMountPt()->setSlotIndex(i);
        // The slot's group from now on, for a later re-read.
        m_slotGroups.insert(slot->slotObject(), QString::number(i));
        for (const auto &kv : slot->settingsValues())
            s->setValue(QString::number(i) + QLatin1Char('/') + kv.first, kv.second);
    }
    s->endGroup();
    s->sync();
    if (s->status() != QSettings::NoError)
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> The %1 slot settings could not be saved.").arg(group), 2);
}

void TheServer::saveNearSettings()
{
    saveSlotGroup(QStringLiteral("Nearest"), MountPtType::Near, false);
}

void TheServer::saveRawTcpSettings()
{
    if (m_verbose)
        log(QStringLiteral("In TheServer::saveRawTcpSettings()"), 4);
    saveSlotGroup(QStringLiteral("RawTcp"), MountPtType::RawTcp, true);
}

void TheServer::saveRelaySettings()
{
    saveSlotGroup(QStringLiteral("Relay"), MountPtType::Relay, false);
}

void TheServer::savePushOutSettings()
{
    saveSlotGroup(QStringLiteral("Pushed-Out"), MountPtType::PushOut, false);
}

void TheServer::saveSerialCasterSettings()
{
    CasterSettings::registerType();
    saveSlotGroup(QStringLiteral("UART"), MountPtType::Serial, false);
}

// ---------------------------------------------------------------------------
// Sorting

QString TheServer::sortOrderName(int order)
{
    static const char *const names[] = {"not sorted",
                                        "by MountPt Name",
                                        "by Connection State",
                                        "by Percentage of Time Connected",
                                        "by UpTime",
                                        "by Connect count (retries)",
                                        "by Total Input Data Received",
                                        "by Total Output Data Served",
                                        "by Current Connected Clients",
                                        "by Total count of Connected Clients",
                                        "by Stations with active data logging",
                                        "by Stations with active ZIDE settings",
                                        "by Port used"};
    return order >= 0 && order <= 12 ? QString::fromLatin1(names[order]) : QStringLiteral("Unknown");
}

namespace {
// The key of a slot for an order; ascending keys. Descending orders negate
// the number, switches that sort "on first" too.
bool sortKey(int kind, int order, StreamSlot *s, double *number, QString *text)
{
    ProcessStreamView *p = s->processStream();
    const qint64 up = p ? p->getUpTimeMs() : 0;
    switch (order) {
    case 1:
        *text = s->slotMountPt()->displayName(false).toUpper();
        return true;
    case 2:
        if (kind == MountPtType::Serial)
            return false;
        if (kind == MountPtType::PushIn)
            *number = p && p->isStale() ? 1 : 0;
        else if (kind == MountPtType::RawTcp)
            *number = p ? 1 : 0;
        else
            *number = s->connectionState();
        return true;
    case 3:
        if (kind == MountPtType::Serial || kind == MountPtType::RawTcp)
            return false;
        *number = kind == MountPtType::PushIn ? s->dataOutages() : -double(s->percentConnected());
        return true;
    case 4:
        *number = -double(up);
        return true;
    case 5:
        if (kind == MountPtType::RawTcp)
            return false;
        *number = kind == MountPtType::Serial ? 0 : s->connectionCount();
        return true;
    case 6:
        *number = -double(s->bytesIn());
        return true;
    case 7:
        *number = -double(s->bytesOut());
        return true;
    case 8:
        *number = -double(s->currentClients());
        return true;
    case 9:
        *number = double(s->totalClients());
        return true;
    case 10:
        *number = s->isLogging() ? 0 : 1;
        return true;
    case 11:
        // Relays put the slots without ZIDE first, every other kind those with.
        *number = s->isZideActive() == (kind == MountPtType::Relay) ? 1 : 0;
        return true;
    case 12:
        if (kind != MountPtType::RawTcp)
            return false;
        *number = s->slotMountPt()->port();
        return true;
    default:
        return false;
    }
}
} // namespace

void TheServer::sortSlots(int kind, int order, const char *label, bool saveAfterAnyOrder)
{
    StreamSlotRegistry *reg = slotRegistry();
    const StreamSlotRegistry::Kind k = StreamSlotRegistry::Kind(StreamSlotRegistry::kindOfType(kind));
    QVector<StreamSlot *> list = reg->list(k);
    if (order == 0 || list.size() < 2)
        return;
    log(QString::fromLatin1(label).arg(list.size()).arg(sortOrderName(order)), 6);
    struct Keyed
    {
        double number = 0;
        QString text;
        StreamSlot *slot;
    };
    QVector<Keyed> keyed;
    bool hasKey = true;
    for (StreamSlot *s : list) {
        Keyed e;
        e.slot = s;
        hasKey = sortKey(kind, order, s, &e.number, &e.text) && hasKey;
        keyed.append(e);
    }
    if (hasKey) {
        std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
            return a.text != b.text ? a.text < b.text : a.number < b.number;
        });
        list.clear();
        for (const Keyed &e : keyed)
            list.append(e.slot);
        reg->reorder(k, list);
    }
    if (saveAfterAnyOrder || order == 1) {
        switch (kind) {
        case MountPtType::RawTcp:
            saveRawTcpSettings();
            break;
        case MountPtType::Relay:
            saveRelaySettings();
            break;
        case MountPtType::PushOut:
            savePushOutSettings();
            break;
        case MountPtType::Serial:
            saveSerialCasterSettings();
            break;
        default:
            break; // PUSH-In slots are not stored
        }
    }
}

void TheServer::sortPushInSlots(int order)
{
    sortSlots(MountPtType::PushIn, order, "Sorted the %1 Push_In Slot items... (%2)", false);
}

void TheServer::sortPushOutSlots(int order)
{
    sortSlots(MountPtType::PushOut, order, "Sorted the %1 Push-Out Slot items... (%2)", false);
}

void TheServer::sortRawTCPSlots(int order)
{
    if (m_verbose)
        log(QStringLiteral("In method TheServer::sortRawTCPSlots( ") + sortOrderName(order) + QStringLiteral(" )"), 4);
    sortSlots(MountPtType::RawTcp, order, "Sorted the %1 Raw TCP/IP Slot items... (%2)", true);
}

void TheServer::sortRelaySlots(int order)
{
    sortSlots(MountPtType::Relay, order, "Sorted the %1 Remote-Relay Slot items... (%2)", false);
}

void TheServer::sortSerialSlots(int order)
{
    sortSlots(MountPtType::Serial, order, "Sorted the %1 Serial Slot items... (%2)", false);
}
