// What the server's status texts, pick lists and login checks read of other
// subsystems: a snapshot of the stream slots, the web login accounts of the
// customer store, the caster choice list and more. Each is absent until its
// subsystem provides it; the server then gives the empty answer.
#pragma once

#include "model/llh.h"
#include "model/mountpt.h"

#include <QDateTime>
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

struct WebStaffLogin
{
    bool active = false;
    QString name;
    QString loginEmail;
    bool rwOn = false;
    QString rwPassword;
    bool roOn = false;
    QString roPassword;
    bool isEmpty() const { return loginEmail.isEmpty(); }
};

struct WebCustomerLogin
{
    QString id;
    QString displayName;
    QString primaryEmail;
    bool roOn = false;
    bool rwOn = false;
    bool reports = false;
    QString roPassword;
    QString rwPassword;
    QList<WebStaffLogin> staff;
};

class WebLoginDirectory
{
public:
    virtual ~WebLoginDirectory() = default;
    virtual int customerCount() const = 0;
    // False for an index outside the list.
    virtual bool customerAt(int index, WebCustomerLogin *out) const = 0;
    virtual QList<WebStaffLogin> adminStaffList() const = 0;
};

// The main window's caster selection list, and the connected-users window
// that shows the same caster names.
class CasterChoiceList
{
public:
    virtual ~CasterChoiceList() = default;
    // The number of casters the window manages.
    virtual int managedCasterCount() const = 0;
    virtual int currentChoice() const = 0;
    virtual void setCurrentChoice(int index) = 0;
    // Replaces the entries; the style sheet sets the drop-down's width.
    virtual void setChoices(const QStringList &entries, const QString &styleSheet) = 0;
    // Refreshes the caster names of the connected-users window when it is open.
    virtual void refreshConnectedUsersCasterNames() {}
};

// A UART serial slot's copy of the caster's home location, which the slot
// puts into its station description.
class SerialHomeLocation
{
public:
    virtual ~SerialHomeLocation() = default;
    virtual void setHomeLocation(const QString &country, const QString &cityState, const QString &latitude,
                                 const QString &longitude) = 0;
};

// What the runtime report shows of the backups.
class BackupStatus
{
public:
    virtual ~BackupStatus() = default;
    // Invalid when no backup has run.
    virtual QDateTime lastRunTime() const = 0;
    // Hours between automatic backups; 0 when they are off.
    virtual int rateHours() const = 0;
    virtual bool isEncrypted() const = 0;
    // The backup set in use and the number of sets kept.
    virtual int setNumber() const = 0;
    virtual int setCount() const = 0;
    // The five-minute task's call: starts a backup when one is due.
    virtual void runIfDue(const QDateTime &nowUtc) = 0;
};
