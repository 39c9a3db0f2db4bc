// The slot lists' settings groups ("Nearest", "RawTcp", "Relay", "UART",
// "Pushed-Out": one child group per slot, named by its decimal list index)
// and the sorting of the slot lists, which saves the new order.
#pragma once

#include <QString>
#include <QStringList>

class TheServer;

class SlotSettingsGroups
{
public:
    explicit SlotSettingsGroups(TheServer &server) : m_server(server) {}

    void loadNearSettings();
    void loadRawTcpSettings();
    void saveNearSettings();
    void saveRawTcpSettings();
    void saveRelaySettings();
    void savePushOutSettings();
    void saveSerialCasterSettings();
    // Saves the group of a stored slot's mount point type (relay, raw TCP,
    // serial or NEAR); other types keep no slot group.
    void saveGroupOf(int mountPtType);
    // The child groups of a settings group whose names are decimal numbers,
    // in numeric order.
    static QStringList numberedGroups(const QString &group);

    // Sorting the slot lists (orders 0 to 12 of the stream tables' sort lists).
    void sortPushInSlots(int order);
    void sortPushOutSlots(int order);
    void sortRawTCPSlots(int order);
    void sortRelaySlots(int order);
    void sortSerialSlots(int order);
    static QString sortOrderName(int order);

private:
    void saveSlotGroup(const QString &group, int kind, bool renumber);
    void sortSlots(int kind, int order, const char *label, bool saveAfterAnyOrder);

    TheServer &m_server;
};
