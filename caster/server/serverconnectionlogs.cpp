/*
 * Joins the connection logs of one kind of stream slot into a single HTML text. The public methods
 * differ just in the registry kind they hand to logsOfKind, which walks the slot list anew on each
 * call, so the text reflects the slots present at that moment.
 */
#include "caster/server/serverconnectionlogs.h"

#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/connectionslist.h"
#include "streams/processstream.h"

int ServerConnectionLogs::logsOfKind(int kind, QString *text) const
{
    // Cleared before the registry is looked up, so the early return below cannot leave the caller
    // with text from a previous call.
    if (text)
        text->clear();
    StreamSlotRegistry *registry = m_server ? m_server->slotKeeper().slotRegistry() : nullptr;
    if (!registry)
        return 0;
    const auto &list = registry->list(StreamSlotRegistry::Kind(kind));
    QString out;
    for (StreamSlot *slot : list) {
        // A slot whose processor is missing or is not a ProcessStream adds no text but still
        // counts in the result: three slots, one without a processor, give at most two logs and
        // return 3.
        auto *ps = slot ? dynamic_cast<ProcessStream *>(slot->processStream()) : nullptr;
        const ConnectionsList *log = ps ? ps->getConnectionsList() : nullptr;
        if (log)
            out += log->ReportAllEntries() + QStringLiteral("<br><br>");
    }
    if (text)
        *text = out;
    return list.size();
}

int ServerConnectionLogs::relayConnectionLogs(QString *text) const
{
    return logsOfKind(StreamSlotRegistry::Relay, text);
}

int ServerConnectionLogs::pushInConnectionLogs(QString *text) const
{
    return logsOfKind(StreamSlotRegistry::PushIn, text);
}

int ServerConnectionLogs::pushOutConnectionLogs(QString *text) const
{
    return logsOfKind(StreamSlotRegistry::PushOut, text);
}

int ServerConnectionLogs::serialConnectionLogs(QString *text) const
{
    return logsOfKind(StreamSlotRegistry::Serial, text);
}

int ServerConnectionLogs::rawTcpConnectionLogs(QString *text) const
{
    return logsOfKind(StreamSlotRegistry::RawTcp, text);
}
