/*
 * Ends the caster's streams kind by kind and leaves a pair of console lines around each kind.
 * shutDownStreams() runs the six kind methods in turn and writes the stream records afterwards.
 * NEAR, relay, serial, push-out and raw TCP streams are reached through the slot registry, while
 * pushed-in sources come from the push-in host. The classes share no state of their own here: what
 * is stopped, logged and recorded is reached through m_server.
 */
#include "caster/server/streamshutdown.h"

#include "caster/sources/nearest.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/sources/relaybasestation.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "streams/processstreamview.h"

#include <QPointer>

void StreamShutdown::shutDownStreams()
{
    shutDownNearStreams();
    shutDownRelayStreams();
    shutDownSerialStreams();
    shutDownPushInStreams();
    shutDownPushOutStreams();
    shutDownRawTcpStreams();
    // Written after the six kinds have been told to stop, so the records are not taken while those
    // calls are still ahead.
    m_server.weeklyLog().writeStreamRecords(true);
}

void StreamShutdown::shutDownNearStreams()
{
    m_server.log(QStringLiteral("<br>Shutting down the <b>NEARest</b> streams (shutdown)..."), 4);
    // Without a registry there are no slots to stop, and the closing console line is still
    // written.
    if (StreamSlotRegistry *reg = m_server.slotKeeper().existingSlotRegistry()) {
        for (StreamSlot *slot : reg->list(StreamSlotRegistry::Near)) {
            if (auto *near = qobject_cast<Nearest *>(slot->slotObject())) {
                near->setEnabled(false);
                near->setActive(false);
            }
        }
    }
    if (m_server.console())
        m_server.log(QStringLiteral("&nbsp;&nbsp;&nbsp; NEARest streams shut down."), 4);
}

void StreamShutdown::shutDownRelayStreams()
{
    m_server.log(QStringLiteral("<br>Shutting down the <b>Remote TCP/IP</b> streams (shutdown)..."), 4);
    // Each relay writes its end ("Disabled") with the counts it ends with;
    // the slots stay in the list.
    if (StreamSlotRegistry *reg = m_server.slotKeeper().existingSlotRegistry()) {
        for (StreamSlot *slot : reg->list(StreamSlotRegistry::Relay)) {
            // A null slot becomes a null object, which qobject_cast passes through, so the entry
            // is skipped.
            if (auto *relay = qobject_cast<relayBaseStation *>(slot ? slot->slotObject() : nullptr))
                relay->disableConnection();
        }
    }
    if (m_server.console())
        m_server.log(QStringLiteral("&nbsp;&nbsp;&nbsp; Remote TCP/IP streams shut down."), 4);
}

void StreamShutdown::shutDownSerialStreams()
{
    m_server.log(QStringLiteral("<br>Shutting down the <b>UART</b> serial streams..."), 4);
    // The local copy keeps the loop on an unchanging list even if closing a source alters the
    // registry's own.
    const QVector<StreamSlot *> kindSlots = m_server.slotKeeper().slotRegistry()->list(StreamSlotRegistry::Serial);
    for (StreamSlot *slot : kindSlots) {
        if (slot)
            slot->closeSource();
    }
    if (m_server.console())
        m_server.log(QStringLiteral("&nbsp;&nbsp;&nbsp; UART serial streams shut down."), 4);
}

void StreamShutdown::shutDownPushInStreams()
{
    m_server.log(QStringLiteral("<br>Shutting down the <b>Pushed-In</b> streams..."), 4);
    // From the end, one at a time: a source's end takes it off the list.
    for (;;) {
        // Fetched anew each round, because ending one source changes the host's list. This copy
        // keeps the old size for the check below.
        const QList<PushedInBoundData *> sources = m_server.pushInHost().pushInSources();
        if (sources.isEmpty())
            break;
        // Disconnecting may already destroy the source. The QPointer then turns null, and the
        // delete below is skipped.
        QPointer<PushedInBoundData> source = sources.last();
        QString text;
        if (source)
            source->disconnectStream(&text);
        if (source)
            delete source.data();
        if (!text.isEmpty())
            m_server.log(QStringLiteral("&nbsp;&nbsp;&nbsp;") + text, 6);
        // Guards against an endless loop: with 3 sources, a round must leave 2 or fewer. If there
        // are still 3, the next round would pick the same last entry again.
        if (m_server.pushInHost().pushInSources().size() >= sources.size())
            break; // it would not leave the list
    }
    if (m_server.console())
        m_server.log(QStringLiteral("&nbsp;&nbsp;&nbsp; PUSH-In streams shut down."), 4);
}

void StreamShutdown::shutDownPushOutStreams()
{
    m_server.log(QStringLiteral("<br>Shutting down the <b>Pushed-Out</b> streams..."), 4);
    if (StreamSlotRegistry *reg = m_server.slotKeeper().existingSlotRegistry()) {
        for (StreamSlot *slot : reg->list(StreamSlotRegistry::PushOut))
            if (auto *out = dynamic_cast<PushedOutBoundData *>(slot))
                out->disconnectStream(nullptr);
    }
    if (m_server.console())
        m_server.log(QStringLiteral("&nbsp;&nbsp;&nbsp; Pushed-Out streams shut down."), 4);
}

void StreamShutdown::shutDownRawTcpStreams()
{
    m_server.log(QStringLiteral("<br>Shutting down the <b>RAW TCP/IP</b> streams..."), 4);
    const QVector<StreamSlot *> kindSlots = m_server.slotKeeper().slotRegistry()->list(StreamSlotRegistry::RawTcp);
    // Only a notice: with an empty list the loop below does nothing and the closing line still
    // follows.
    if (kindSlots.isEmpty() && m_server.console())
        m_server.log(QStringLiteral("Empty list for rawTcpServerList()"), 2);
    for (StreamSlot *slot : kindSlots) {
        if (slot)
            slot->closeSource();
    }
    if (m_server.console())
        m_server.log(QStringLiteral("&nbsp;&nbsp;&nbsp; RAW TCP/IP streams shut down."), 4);
}
