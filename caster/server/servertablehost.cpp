// The caster table's view of the server: the listener records, the stream
// slot lists and the pushed-in sources.
#include "caster/server/servertablehost.h"

#include "caster/server/theserver.h"

#include "model/mountpt.h"
#include "caster/sources/nearestview.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serverstreams.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "streams/processstream.h"
#include "streams/processstreampushin.h"

namespace {

// The stream record a slot is known by: its own record (a PUSH-Out slot is
// never searched here).
const MountPt *slotRecord(StreamSlot *slot)
{
    // A null slot and a slot without a record give the same null answer, so the callers need a
    // single test and skip both alike.
    return slot ? slot->slotMountPt() : nullptr;
}

} // namespace

// The one-line answers from here on are asked of the server at each call and nothing is kept in
// this object, so there is no copy to refresh when a setting or a listener changes.
bool ServerTableHost::acceptAllNMEA() const { return m_server.settings().acceptAllNMEA(); }
bool ServerTableHost::truncateCasterTables() const { return m_server.settings().truncateCasterTables(); }
bool ServerTableHost::supressNET() const { return m_server.settings().supressNET(); }
QString ServerTableHost::operatorName() const { return m_server.settings().operatorName(); }
QString ServerTableHost::operatorWebPage() const { return m_server.settings().operatorWebPage(); }
QString ServerTableHost::operatorEmail() const { return m_server.settings().operatorEmail(); }
QString ServerTableHost::operatorPhone() const { return m_server.settings().operatorPhone(); }
QString ServerTableHost::homeCountry() const { return m_server.settings().homeCountry(); }
bool ServerTableHost::useTableFormats() const { return m_server.settings().useHtmlTableReports(); }
QString ServerTableHost::casterAddress(int index, int mode) const { return m_server.casterAddress(index, mode); }
quint16 ServerTableHost::casterPort(int index, int mode) const { return m_server.casterPort(index, mode); }
QString ServerTableHost::advertisedHost(int index) const { return m_server.advertisedHost(index); }
QString ServerTableHost::advertisedPortText(int index) const { return m_server.listeners().advertisedPortText(index); }
QString ServerTableHost::casterHostPort(int index) const { return m_server.listeners().casterHostPort(index); }
qint64 ServerTableHost::casterUpTimeMs(int index) const { return m_server.listeners().casterUpTime(index); }
qint64 ServerTableHost::serverRunningMs() const { return m_server.serverUptimeMs(); }
QString ServerTableHost::mountPtDebugText(const MountPt *mp) const { return m_server.reports().mountPtDebugText(mp); }

int ServerTableHost::listenerPublicMode(int index) const
{
    // A negative index reads the entry of listener 0, here and in the three text getters below;
    // the forwarding calls above pass their index on as it is.
    const CasterListenEntry &l = m_server.listeners().listenerEntry(qMax(0, index));
    if (!l.useIPmapping)
        return 0;
    // Only modes 1 and 2 pass. A stored 3, for example, comes out as 0, the same answer as with
    // the mapping switched off, so callers have just three cases to handle.
    return l.ipMapMode == 1 || l.ipMapMode == 2 ? l.ipMapMode : 0;
}

QString ServerTableHost::listenerPublicIp(int index) const
{
    // The text comes back even while useIPmapping is off, so ask listenerPublicMode() whether the
    // address is advertised at all before showing it.
    return m_server.listeners().listenerEntry(qMax(0, index)).publicIP;
}

QString ServerTableHost::listenerPublicDns(int index) const
{
    return m_server.listeners().listenerEntry(qMax(0, index)).publicDNS;
}

QString ServerTableHost::listenerPublicPort(int index) const
{
    return m_server.listeners().listenerEntry(qMax(0, index)).publicPort;
}

ProcessStreamView *ServerTableHost::findProcessStream(const MountPt *mp) const
{
    if (!mp)
        return nullptr;
    // An empty key ends the search at once, since it would otherwise match the first slot whose
    // own name is empty.
    const QString key = mp->displayName(false);
    if (key.isEmpty())
        return nullptr;
    const int type = mp->type();
    // A client record names the stream it uses but not that stream's kind, so its type cannot pick
    // one list and all of them are searched.
    const bool all = type == MountPtType::Client;

    // The lists in search order; the first slot that carries the name decides.
    struct Row
    {
        int type;
        StreamSlotRegistry::Kind kind;
    };
    // The order matters for a client record only: of two slots with the same name, the one in the
    // earlier row wins, so a relay hides a serial stream. Other records reach at most the one row
    // of their own type.
    static const Row rows[] = {{MountPtType::Relay, StreamSlotRegistry::Relay},
                               {MountPtType::PushIn, StreamSlotRegistry::PushIn},
                               {MountPtType::Serial, StreamSlotRegistry::Serial},
                               {MountPtType::RawTcp, StreamSlotRegistry::RawTcp},
                               {MountPtType::Near, StreamSlotRegistry::Near}};
    for (const Row &row : rows) {
        if (!all && type != row.type)
            continue;
        // Without a registry the slot lists are passed over, yet the pushed-in sources below are
        // still searched.
        if (m_server.slotKeeper().existingSlotRegistry()) {
            for (StreamSlot *s : m_server.slotKeeper().existingSlotRegistry()->list(row.kind)) {
                const MountPt *own = slotRecord(s);
                if (!own)
                    continue;
                // A NEAR stream is known by its name, never its alias.
                const QString name = row.kind == StreamSlotRegistry::Near ? own->name() : own->displayName(false);
                // A match ends the search even if the processor is null. With a relay slot ABC
                // that has no processor and a pushed-in source ABC, a client record for ABC gets
                // null, not the pushed-in stream.
                if (name == key)
                    return s->processStream();
            }
        }
        // Pushed-in sources are searched within the PUSH-In row, after its slots. For a client
        // record they therefore come before the serial, raw TCP and NEAR lists.
        if (row.type != MountPtType::PushIn)
            continue;
        // A pushed-in source whose processor has gone answers null.
        for (PushedInBoundData *p : m_server.pushInHost().pushInSources()) {
            if (!p || p->mountPt()->displayName(false) != key)
                continue;
            PushInStream *stream = p->getProcessStream();
            // qobject_cast gives null for a null object and for one of another class, so both end
            // in the null answer as well.
            auto *pushIn = stream ? qobject_cast<ProcessStreamPushIn *>(stream->streamObject()) : nullptr;
            return pushIn ? pushIn->processStream() : nullptr;
        }
    }
    return nullptr;
}

NearestView *ServerTableHost::nearStreamByName(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    for (NearestView *near : nearStreams()) {
        const MountPt *mp = near ? near->nearMountPt() : nullptr;
        if (mp && mp->name() == name)
            return near;
    }
    return nullptr;
}

QList<NearestView *> ServerTableHost::nearStreams() const
{
    // The server's stream view goes first and the registry is the fall-back. With neither, the
    // list is empty, so callers can loop over it without a check.
    if (m_server.serverStreams())
        return m_server.serverStreams()->nearStreams();
    return m_server.slotKeeper().existingSlotRegistry() ? m_server.slotKeeper().existingSlotRegistry()->nearStreams() : QList<NearestView *>();
}

void ServerTableHost::checkInactiveNameConflict(const MountPt *mp)
{
    // A client record shares its name with the stream it uses, so checking it would report that
    // stream as a conflict.
    if (!mp || mp->isClient())
        return;
    const QString key = mp->displayName(false);
    const int type = mp->type();
    QString other;
    // Call this with a non-empty list only, as first() needs an element; the isEmpty() tests below
    // see to that. Any slot of the list will do for the type name, since a list holds one kind.
    auto firstTypeName = [](const QVector<StreamSlot *> &list) {
        const MountPt *first = slotRecord(list.first());
        return first ? first->typeName() : QString();
    };
    if (m_server.slotKeeper().existingSlotRegistry()) {
        const QVector<StreamSlot *> &nears = m_server.slotKeeper().existingSlotRegistry()->list(StreamSlotRegistry::Near);
        const QVector<StreamSlot *> &raws = m_server.slotKeeper().existingSlotRegistry()->list(StreamSlotRegistry::RawTcp);
        const QVector<StreamSlot *> &serials = m_server.slotKeeper().existingSlotRegistry()->list(StreamSlotRegistry::Serial);
        auto uses = [&](const QVector<StreamSlot *> &list, bool byName) {
            for (StreamSlot *s : list) {
                const MountPt *own = slotRecord(s);
                if (own && (byName ? own->name() : own->displayName(false)) == key)
                    return true;
            }
            return false;
        };
        // At most one conflict is reported, NEAR before raw TCP before serial. The record's own
        // type is left out because its own slot would match. A relay record ABC with both a NEAR
        // and a serial slot ABC is told of the NEAR one only.
        if (!nears.isEmpty() && type != MountPtType::Near && uses(nears, true))
            other = firstTypeName(nears);
        else if (!raws.isEmpty() && type != MountPtType::RawTcp && uses(raws, false))
            other = firstTypeName(raws);
        else if (!serials.isEmpty() && type != MountPtType::Serial && uses(serials, false))
            other = firstTypeName(serials);
    }
    // Reservations are looked at only when no slot list gave a type name. A PUSH-In record is
    // exempt, as its name may well be the reserved one. Index 0 is a hit too, hence the test for
    // >= 0.
    if (other.isEmpty() && m_server.reservations() && m_server.reservations()->getCount() > 0 && type != MountPtType::PushIn
        && m_server.reservations()->indexOfMountPt(key) >= 0) {
        other = QStringLiteral("Reservation for PUSH-In");
    }
    if (other.isEmpty())
        return;
    // The check only logs; the record is neither changed nor refused. The name is escaped because
    // the text is HTML, and the three values go into one arg() call, which replaces in a single
    // pass, so a name containing %2 stays as it is.
    m_server.log(QStringLiteral("<font color=ORANGE><b>&nbsp;&nbsp;CAUTION:&nbsp;&nbsp;&nbsp;</b></font>The mountPt name "
                       "<b>%1</b> (a <font color=BLUE><b>%2</b></font> Stream) may cause conflicts with an "
                       "<b><i>inactive</i></b>&nbsp;&nbsp;<font color=BLUE><b>%3</b></font> Stream type entry "
                       "using the same name.<br>")
            .arg(key.toHtmlEscaped(), mp->typeName(), other),
        2, 8);
}
