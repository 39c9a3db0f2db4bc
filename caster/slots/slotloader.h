// The configured stream slots in the settings file: loading every kind's
// group ("Relay", "Pushed-Out", "UART", "Nearest", "RawTcp"; one child group
// per slot, named by its decimal list index), the relay re-read at start,
// and removing slots of one kind. A loaded slot remembers its child group;
// the relay re-read applies each slot's own group and leaves slots added
// since the last save alone.
#pragma once

#include <QString>

class StreamSlot;
class TheServer;

class SlotLoader
{
public:
    explicit SlotLoader(TheServer &server) : m_server(server) {}

    // Makes a slot of the kind from every child group of the settings group
    // that describes one, numbering them from *counter on.
    void loadSlotGroup(const QString &group, int kind, int *counter);
    void loadRelaySettings();
    bool reloadRelaySettings(bool startConnections);
    // One relay slot re-reads its own group (and with start, connects);
    // false when it has none.
    bool reloadRelaySlot(StreamSlot *slot, bool startConnection);
    void loadPushOutSettings();
    void loadSerialCasterSettings();
    // The child group a slot was loaded from or last saved as; empty when none.
    QString slotSettingsGroup(StreamSlot *slot) const;

    // Removing slots of one kind; each saves its kind's group except the relay.
    bool removeNearStream(int index);
    bool removeRawTcpServer(int index);
    bool removeRelaySlot(int index);
    bool removeSerialSlot(int index);
    bool removePushOutSlot(StreamSlot *slot);
    void removeAllPushOutSlots();
    // Makes the server the NEAR slot's parent, lists it and saves every NEAR
    // slot's settings; false for a slot that is not a NEAR one.
    bool addNearStream(StreamSlot *slot);
    // Loads the serial slots and, with start, opens their ports.
    void establishSerialSlots(bool start);

private:
    TheServer &m_server;
};
