// The program's maker of saved stream slots: a raw TCP slot becomes a live
// RawTcpServer (listening once started); every kind whose stream class the
// program does not have stays a StoredStreamSlot that keeps its values.
#pragma once

#include "caster/slotfactory.h"

#include <QPointer>

class Console;
class IpGuard;
class TheServer;

class StreamSlotFactory : public SlotFactory
{
public:
    StreamSlotFactory(TheServer *server, Console *console, IpGuard *guard, bool verbose);

    StreamSlot *createSlot(int kind, int slotNumber, int baseNumber, const QVariantMap &values) override;

    // Starts the raw TCP slots that were listening when saved, when the
    // group's "autoStart" allows, on the caster's own listening address.
    static void startSavedRawTcpSlots(TheServer *server);

private:
    TheServer *m_server = nullptr;
    QPointer<Console> m_console;
    IpGuard *m_guard = nullptr;
    bool m_verbose = false;
};
