/*
 * Passes a verbose flag on to the caster's stream objects and its table manager. Both functions
 * start from the server pointer and do nothing when it, or the part they need from it, is absent.
 * The flag reaches the objects registered at the moment of the call, so a stream added later does
 * not get it from here.
 */
#include "ui/verboseswitches.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sources/nearest.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/sources/relaybasestation.h"
#include "caster/serial/serialbasestation.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/pushinslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "streams/processstream.h"

void VerboseSwitches::setStreamsVerbose(TheServer *server, int kind, bool on)
{
    StreamSlotRegistry *registry = server ? server->slotKeeper().existingSlotRegistry() : nullptr;
    // kind is a plain int, so it is checked before the cast below: 0 to KindCount - 1 are
    // accepted.
    if (!registry || kind < 0 || kind >= StreamSlotRegistry::KindCount)
        return;
    const auto list = registry->list(StreamSlotRegistry::Kind(kind));
    for (StreamSlot *slot : list) {
        QObject *object = slot ? slot->slotObject() : nullptr;
        if (!object)
            continue;
        // The object's class decides which setVerbose is called. An object of none of these
        // classes is passed over here, though its processor may still get the flag below.
        if (auto *relay = qobject_cast<relayBaseStation *>(object))
            relay->setVerbose(on);
        else if (auto *serial = qobject_cast<serialBaseStation *>(object))
            serial->setVerbose(on);
        else if (auto *pushIn = qobject_cast<PushInSlot *>(object)) {
            if (pushIn->source())
                pushIn->source()->setVerbose(on);
        } else if (auto *raw = qobject_cast<RawTcpServer *>(object))
            raw->setVerbose(on);
        else if (auto *nearest = qobject_cast<Nearest *>(object))
            nearest->setVerbose(on);
        if (kind == StreamSlotRegistry::Relay || kind == StreamSlotRegistry::Serial
            || kind == StreamSlotRegistry::PushIn || kind == StreamSlotRegistry::PushOut) {
            if (auto *stream = dynamic_cast<ProcessStream *>(slot->processStream()))
                stream->setVerbose(on);
        }
    }
}

void VerboseSwitches::setCasterTableVerbose(TheServer *server, bool on)
{
    CasterTableManagement *table = server ? server->casterTable() : nullptr;
    if (!table)
        return;
    table->setVerbose(on);
    table->setVerboseAdds(on);
    table->setVerboseRemovals(on);
}
