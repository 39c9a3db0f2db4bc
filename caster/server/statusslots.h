// The stream slots as the server's status texts, pick lists and name checks
// see them: one record per slot. The slot registry provides the view; without
// one the server gives the empty answer.
#pragma once

#include "model/llh.h"
#include "model/mountpt.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

// One stream slot as the status texts see it.
struct StatusSlotInfo
{
    enum Kind { Serial = 0, Relay, PushIn, PushOut, RawTcp, Near };
    int kind = Serial;
    // The record of the slot's current processor; null when it has none.
    QPointer<MountPt> mountPt;
    // The slot's own record, kept also while it has no processor (a RAW
    // TCP/IP slot waiting for its source).
    QPointer<MountPt> ownMountPt;
    // Raw TCP: a source is connected.
    bool sourceConnected = false;
    // Raw TCP: the slot's server listens; its current source's client count.
    bool serverListening = false;
    int currentClients = 0;
    // Serial: the port exists and is open.
    bool portOpen = false;
    // Active, at least 1000 bytes and a session of at least 30 s.
    bool flowing = false;
    bool stale = false;
    LLH station;
    // The stream's summary line (for PUSH-Out, the one for its target).
    QString summaryLine;
    // PUSH-Out: the target name and the base-number text of the pushed stream.
    QString targetName;
    QString targetBaseText;
    // PUSH-In: the reservation gives an alternative name.
    bool hasAltName = false;
    // ZIDE additions of the stream.
    bool zideAddActive = false;
    QStringList zideAddNames;
    // NEAR: the bases of the USED pool, and the detailed report of the
    // stream with its users (table form when asked for).
    QStringList usedPoolNames;
    QString nearReport;
    QString nearTableReport;
    quint64 bytesIn = 0;
    quint64 bytesOut = 0;
    quint64 bytesLogged = 0;
    bool logging = false;
    // Relay and PUSH-Out connection state (3 connected, 4 reconnecting).
    int state = 0;
    // Relay status parts: state text and the seconds since the last event,
    // counted for the percentage, and connected since the last reset.
    QString stateText;
    qint64 s1 = 0, s2 = 0, s3 = 0;
};

class StatusSlots
{
public:
    virtual ~StatusSlots() = default;
    // Every slot, kind by kind in slot-list order.
    virtual QList<StatusSlotInfo> statusSlots() const = 0;
    virtual int slotsInUse() const = 0;
    // The off-line lines of one kind (Serial, Relay, PushOut or RawTcp); their number.
    virtual int offlineLines(int kind, QStringList *lines) const = 0;
};

// The slots of one kind that have a record; a RAW TCP/IP slot only while its
// source is connected. With idle ones, also the slots without a processor,
// described by their own record. Empty without a view.
inline QList<StatusSlotInfo> slotsOfKind(const StatusSlots *view, int kind, bool withIdle = false)
{
    QList<StatusSlotInfo> out;
    if (!view)
        return out;
    for (const StatusSlotInfo &s : view->statusSlots()) {
        if (s.kind != kind)
            continue;
        if (s.mountPt && (kind != StatusSlotInfo::RawTcp || s.sourceConnected)) {
            out << s;
        } else if (withIdle && (s.mountPt || s.ownMountPt)) {
            StatusSlotInfo idle = s;
            if (!idle.mountPt)
                idle.mountPt = idle.ownMountPt;
            out << idle;
        }
    }
    return out;
}
