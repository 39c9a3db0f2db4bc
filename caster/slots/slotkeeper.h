// The stream slots of every kind as the server keeps them: the slot
// registry (made on first use), adding slots with their numbers, removing
// them, the ports they take and the clients of a mount point.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class MountPt;
class QObject;
class StreamSlot;
class StreamSlotRegistry;
class TheServer;

class SlotKeeper
{
public:
    explicit SlotKeeper(TheServer &server) : m_server(server) {}

    // The stream slots of every kind; made on first use, owned by the server.
    StreamSlotRegistry *slotRegistry();
    // The slot registry when one has been made; null before.
    StreamSlotRegistry *existingSlotRegistry() const { return m_slotRegistry; }

    // The settings group each loaded or saved slot was written under; empty
    // for a slot added since the last save. A slot that leaves the registry
    // leaves this list too.
    QString settingsGroupOf(StreamSlot *slot) const;
    void setSettingsGroup(StreamSlot *slot, const QString &group);

    // Adding slots: each is numbered from its kind's counter (serial and
    // PUSH-Out slots also take a new base number) and becomes a child of the
    // server, except PUSH-In slots, which their connection owns.
    void addRelayStation(StreamSlot *slot);
    void addSerialStation(StreamSlot *slot);
    bool addPushOutStream(StreamSlot *slot);
    // Puts the new relay slot in the place of the relay at the index (same
    // list position and slot index, the given base number and account) and
    // releases the old one: stopped, unlisted, deleteLater. False, with
    // nothing changed, when no relay is at the index or the slot is null.
    bool replaceRelayStation(StreamSlot *slot, int index, int baseNumber, const QString &accountName);
    void addRawTcpServer(StreamSlot *slot);
    bool addPushInStream(StreamSlot *slot);
    // Unlists the PUSH-In stream with its log lines; true when the list became shorter.
    bool removePushInStream(StreamSlot *slot);
    // Push-in streams that stay connected but fell silent long ago (very
    // stale: 90 s without data, counted from their acceptance for one that
    // never sent a byte) are removed, once the caster has run 240 s; part of
    // the caster's own tick, with or without a window.
    void sweepSilentPushIns(qint64 runMs);
    // Unlists a slot of any kind, drops its ZIDE additions and releases it
    // (deleteLater) unless a connection owns it.
    bool removeSlot(StreamSlot *slot);

    // False for ports below 1 and for a port listener 0, another listening
    // listener, the AVL server (setAvlPort) or a raw TCP slot uses.
    bool isPortFree(int port) const;
    void setAvlPort(quint16 port) { m_avlPort = port; }
    // Bulk PUSH-Out slots to one remote caster from the local streams.
    bool addBulkPushOutStreams(int count, const QString &host, quint16 port, const QString &user,
                               const QString &password, const std::function<StreamSlot *(StreamSlot *source,
                                                                                         const QString &target)> &make);
    void clientsOfMountPt(const QString &name, QStringList *users, QStringList *ips, QStringList *ports) const;

private:
    static const MountPt *admittedMountPt(StreamSlot *s);

    TheServer &m_server;
    StreamSlotRegistry *m_slotRegistry = nullptr; // a child of the server
    quint16 m_avlPort = 0;
    QHash<QObject *, QString> m_settingsGroups;
};
