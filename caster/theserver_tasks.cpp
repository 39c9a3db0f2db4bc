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
    // Names the slot list to search; a kind may fill more than one row of the table.
    StreamSlotRegistry::Kind kind;
    // Selects which mount point of the slot is compared: targetMountPt() when true, slotMountPt()
    // when false.
    bool target;
    // Handed out through kindText by isMountPtNameFree(), which stops at the first match.
    // usageName labels the lines that nameUsageText() appends.
    const char *freeName;
    const char *usageName;
};
// PushOut has two rows because such a slot is checked under its own name and under its target's.
// The order decides what isMountPtNameFree() reports when several kinds match: a name held by both
// a serial and a relay slot gives "Serial Stream".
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
    // The registry is created on first use. The const methods below read m_slotRegistry directly
    // and must therefore take a null pointer as "no slots yet".
    if (!m_slotRegistry) {
        m_slotRegistry = new StreamSlotRegistry(this);
        // A slot that leaves takes its ZIDE additions with it, so no entry
        // points at a released slot.
        connect(m_slotRegistry, &StreamSlotRegistry::slotRemoved, this,
                [this](StreamSlot *slot, QObject *object, bool destroyed) {
            // The object pointer serves only as a key here, so this works for a destroyed object
            // too.
            m_slotGroups.remove(object);
            // A destroyed slot's record is gone too: its entries' guarded
            // targets are null already.
            const MountPt *mp = destroyed ? nullptr : slot->slotMountPt();
            // Walks from the end so that a removal does not shift the entries still to be visited.
            // With entries 0 to 4, removing 3 moves the old 4 to 3, and that one was already
            // checked.
            for (int i = zideAddList().size() - 1; i >= 0; --i) {
                const ZideAddEntry &e = zideAddList().at(i);
                // An entry whose target is already null goes as well, whichever slot it belonged
                // to. For a destroyed slot this first test does all the work, since mp is null.
                if (!e.target || e.target == mp)
                    zideAddList().remove(i);
            }
        });
    }
    return m_slotRegistry;
}

// Index, base number and parent are set before append(), so a relay slot added here is never
// registered half prepared. A null slot is ignored and uses up no number.
void TheServer::addRelayStation(StreamSlot *slot)
{
    if (!slot)
        return;
    MountPt *mp = slot->slotMountPt();
    mp->setSlotIndex(m_relaySlotCounter++);
    // A base number above zero is kept, and only zero or less draws a new one. addSerialStation()
    // draws a new one in every case.
    if (mp->baseNumber() <= 0)
        mp->setBaseNumber(nextBaseNumber());
    // As a QObject child of the server, the slot's object is destroyed with the server at the
    // latest, even if removeSlot() is never called for it.
    slot->slotObject()->setParent(this);
    slotRegistry()->append(slot);
}

// Serial slots count their indexes separately from relay slots, so the same index can occur in
// both kinds.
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

// Returns false only for a null slot; the result says nothing about whether the stream can
// connect.
bool TheServer::addPushOutStream(StreamSlot *slot)
{
    if (!slot)
        return false;
    slot->slotMountPt()->setSlotIndex(m_pushOutSlotCounter++);
    // The base number goes to the target's mount point, not to the slot's own. A slot without a
    // target draws none.
    if (MountPt *target = slot->targetMountPt())
        target->setBaseNumber(nextBaseNumber());
    slot->slotObject()->setParent(this);
    slotRegistry()->append(slot);
    return true;
}

// Assigns neither a slot index nor a base number, so whatever the mount point already holds stays
// as it is.
void TheServer::addRawTcpServer(StreamSlot *slot)
{
    if (!slot)
        return;
    slot->slotObject()->setParent(this);
    slotRegistry()->append(slot);
}

// Leaves the object's parent alone, so the server does not take ownership here. This matches
// removeSlot(), which does not delete PUSH-In objects.
bool TheServer::addPushInStream(StreamSlot *slot)
{
    slotRegistry()->append(slot);
    return true;
}

bool TheServer::removeSlot(StreamSlot *slot)
{
    // The registry must confirm the removal before anything is deleted. A slot that is not
    // registered, or was removed earlier, gives false and is not scheduled for deletion.
    if (!slot || !slotRegistry()->remove(slot))
        return false;
    // deleteLater() keeps the object alive until control is back in the event loop, so callers
    // still on the stack can finish with it. PUSH-In objects are left to their owner.
    if (slot->slotKind() != MountPtType::PushIn)
        slot->slotObject()->deleteLater();
    return true;
}

// Logs why a PUSH-In stream ends, takes its mount point out of the caster table and then
// unregisters the slot. The slot's object is not deleted here. A slot missing from the PUSH-In
// list changes nothing and gives false.
bool TheServer::removePushInStream(StreamSlot *s)
{
    if (!s)
        return false;
    StreamSlotRegistry *reg = slotRegistry();
    // Compared with the count at the end, so the result reflects that the list really became
    // shorter.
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
    // The duplicate test comes first: a stream that is both stale and replaced is reported as
    // replaced.
    const QString reason = s->isDuplicate() ? QStringLiteral("replaced by new <font color=red><b>DUPLICATE</b></font> entry")
        : p && p->isStale()                 ? QStringLiteral("declared stale")
                                            : QStringLiteral("socket disconnected");
    // Here a short life comes before staleness. A stale stream that was up for 2000 ms gives
    // "ShortTime", while one up for 3000 ms or longer gives "Y" or "N".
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
    // A stream without a display name skips this second report but is still removed below.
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
        // The line was built with HTML tags for the display, so they are stripped for the plain
        // log.
        writeLogLatin1(htmlToPlainText(line + QStringLiteral("\r\n")));
    }
    reg->remove(s);
    return reg->count(StreamSlotRegistry::PushIn) < before;
}

// Looks only at this server's own use of ports and does not try to bind. True therefore does not
// rule out that another program holds the port.
bool TheServer::isPortFree(int port) const
{
    if (port < 1)
        return false;
    for (int i = 0; i < kListenerCount; ++i) {
        // A listener that is set up but not listening does not block its port.
        if (isCasterListening(i) && m_casterListeners->listeningPort(i) == port)
            return false;
    }
    // Zero stands for no port in use here.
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

// Makes up to count push-out slots, one for each existing source, going through relay, serial, raw
// TCP and PUSH-In in that order. True means the wanted number was reached; on false, the slots
// made so far stay registered.
bool TheServer::addBulkPushOutStreams(int count, const QString &host, quint16 port, const QString &user,
                                      const QString &password,
                                      const std::function<StreamSlot *(StreamSlot *, const QString &)> &make)
{
    Q_UNUSED(user);
    if (count < 1 || host.isEmpty() || password.isEmpty() || port == 0 || !make)
        return false;
    // Pushing to the caster's own advertised address halves the request with integer division: 5
    // becomes 2, and 1 becomes 0, which makes no slot and returns true.
    if (host == m_casterListeners->advertisedAddress(0))
        count /= 2;
    StreamSlotRegistry *reg = slotRegistry();
    int made = 0;
    for (StreamSlotRegistry::Kind kind : {StreamSlotRegistry::Relay, StreamSlotRegistry::Serial,
                                           StreamSlotRegistry::RawTcp, StreamSlotRegistry::PushIn}) {
        // A copy of the list, so appending to the registry inside the loop cannot disturb the
        // iteration.
        const QVector<StreamSlot *> sources = reg->list(kind);
        for (StreamSlot *source : sources) {
            if (made >= count)
                return true;
            const QString name = source->slotMountPt()->displayName(false);
            // Only a relay source passes its name on unchanged. A serial source named BASE1 is
            // offered to make as BASE1p.
            const QString target = kind == StreamSlotRegistry::Relay ? name : name + QLatin1Char('p');
            StreamSlot *slot = make(source, target);
            // A source for which make returns null is not counted, so later sources can still fill
            // the number.
            if (!slot)
                continue;
            // The same steps as addPushOutStream(), except that the target gets no base number
            // here.
            slot->slotMountPt()->setSlotIndex(m_pushOutSlotCounter++);
            slot->slotObject()->setParent(this);
            reg->append(slot);
            ++made;
        }
    }
    return made >= count;
}

// Appends one item to each list per match, so index i describes the same client in all three. The
// lists are not cleared first.
void TheServer::clientsOfMountPt(const QString &name, QStringList *users, QStringList *ips, QStringList *ports) const
{
    if (name.isEmpty() || !users || !ips || !ports)
        return;
    for (const QPointer<CasterConnection> &c : m_clientRegistry->list()) {
        // The guarded pointer turns null once its connection is destroyed, while the entry can
        // still be in the list.
        if (!c)
            continue;
        const MountPt *mp = c->mountPt();
        // The match is on the whole display name, including case. PUSH-In connections deliver data
        // to a mount point rather than read it, so they are not clients.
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
    // Trimmed before the test, so a name of blanks only counts as not free.
    const QString name = nameIn.trimmed();
    if (name.isEmpty())
        return false;
    if (!m_slotRegistry)
        return true;
    for (const KindName &k : kNameKinds) {
        // Leaves out both PushOut rows, the slots' own names and their targets'.
        if (skipPushOut && k.kind == StreamSlotRegistry::PushOut)
            continue;
        for (StreamSlot *s : m_slotRegistry->list(k.kind)) {
            const MountPt *mp = k.target ? s->targetMountPt() : s->slotMountPt();
            // A slot can lack a target mount point, hence the null test. kindText is written only
            // on a match and otherwise keeps its old content.
            if (mp && mp->hasName(name, caseSensitive)) {
                if (kindText)
                    *kindText = QString::fromLatin1(k.freeName);
                return false;
            }
        }
    }
    return true;
}

// Returns true when nothing was found, and appends one HTML line to out for each match. False also
// covers a null out or an empty text, where nothing is searched.
bool TheServer::nameUsageText(const QString &textIn, QString *out, bool skipPushOut, bool withReservations) const
{
    if (!out || textIn.isEmpty())
        return false;
    const QString text = textIn.trimmed();
    // out may already hold text from an earlier check. Comparing sizes makes the result depend
    // only on lines added here.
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
            // Part of a name is enough and case is ignored: "base" finds a reservation for
            // MYBASE1.
            if (n.contains(text, Qt::CaseInsensitive))
                out->append(QStringLiteral("<nobr>&nbsp;&nbsp;Push-In Reservations: <font color=blue><b>%1</b>"
                                           "</font></nobr><br>")
                                .arg(n.toHtmlEscaped()));
        }
    }
    return out->size() == before;
}

// Compares whole reservation names, unlike nameUsageText(), which also finds parts. True means no
// match; exact decides whether case counts.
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
        // An exact search ends at its first match. Otherwise the loop goes on and lists every
        // spelling: Base1 finds both BASE1 and base1.
        if (exact)
            return false;
    }
    return none;
}
