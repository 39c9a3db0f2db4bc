// Checks of a proposed name against the user accounts, the base stations
// and the PUSH-In reservations; the cross-check report of an account; the
// pick lists of stream and account names; the stations near a position; and
// the devices of the local network from the kernel's neighbour table.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct LLH;
class PushedOutBoundData;
class StreamSlot;
class TheServer;

class NameChecks
{
public:
    explicit NameChecks(TheServer &server) : m_server(server) {}

    // The owner a stream or record stands for: a customer id, else the
    // operator ("CA000000", also for an empty realm and "CAroot").
    static QString ownerId(const QString &realm);

    // A name is free when no stream slot of any kind (PUSH-Out ones
    // optionally skipped) carries it; kind names the slot kind that does.
    bool isMountPtNameFree(const QString &name, bool skipPushOut, QString *kind, bool caseSensitive) const;
    // Appends a line per slot (and reservation) whose names contain the
    // text; true when none was found.
    bool nameUsageText(const QString &text, QString *out, bool skipPushOut, bool withReservations) const;
    bool reservationNameUsageText(const QString &name, QString *out, bool exact) const;

    // A stream name stays its owner's. Why a customer (its id) may not
    // reserve the name, as an HTML sentence; empty when it may. Held are: a
    // relay, serial, raw TCP or NEAR slot's name, the name of a base another
    // owner pushes now, and
    // a name a base let in by the master password carried while the caster
    // keeps it (its base away). Reservations are checked by their forms. A
    // PUSH-Out holds no name here, its DSRC copy neither.
    QString reservationRefusal(const QString &name, const QString &customer) const;
    // A DSRC PUSH-Out of this caster pushes back into it only under a name
    // nobody owns. Why it may not push under the name, as an HTML phrase:
    // a stream is live under it or a slot carries it, it is a reservation's
    // name or alternative name (in use, or left out), or the master password
    // keeps it for a base that is away; empty when nobody owns it.
    QString dsrcPushInRefusal(const QString &name) const;
    // The PUSH-Out whose present attempt waits for its reply with this
    // mark (PushOutMark); null for any other value, a spent one included.
    PushedOutBoundData *pushOutWaitingWith(const QByteArray &mark) const;
    // Whether a connection from peerIp:peerPort is one of this caster's own
    // PUSH-Outs (a local address and the local port of a PUSH-Out socket).
    bool isOwnPushOutConnection(const QString &peerIp, quint16 peerPort) const;

    // Kinds: 1 user account, 2 base station, 3 PUSH-In reservation.
    bool validateNewName(const QString &name, int kind, bool checkUsers, bool checkBases, bool checkReservations,
                         QString *title, QString *details) const;
    // The password section is built only for the operator or an admin web
    // session; no report ever holds a password text.
    QString crossCheckReport(int index, const QString &customerId, const QString &mountPt, const QString &user,
                             const QString &email, const QString &phone, const QString &password,
                             bool adminCaller) const;

    // The name and account-name lists hold the running streams; with idle
    // ones also the slots without a processor (an owner may be given a
    // station before its source first connects).
    QStringList relayStreamNames(bool withArrow, bool withIdle = false) const;
    QStringList serialStreamNames(bool withArrow, bool withIdle = false) const;
    QStringList rawTcpStreamNames(bool withArrow, bool withIdle = false) const;
    QStringList nearStreamNames(bool withArrow, bool withIdle = false) const;
    QStringList serialAccountNames(bool withIdle = false) const;
    QStringList relayAccountNames(bool withIdle = false) const;
    QStringList rawTcpAccountNames(bool withIdle = false) const;
    QStringList nearAccountNames(bool withIdle = false) const;
    // Entry i of the three lists always describes one stream.
    void collectMountPtNames(QStringList *picks, QStringList *details, QStringList *bases, bool withPushOut,
                             bool withReservations, bool withNear) const;

    QStringList nearbyBaseNames(const LLH *position, int radiusKm, bool nearFlag, bool includeIdle,
                                const QStringList &names) const;
    static QStringList ownerLabels(const QStringList &accountNames);
    // The kernel's neighbour table; tests point it at a file.
    void setArpTablePath(const QString &path) { m_arpTablePath = path; }
    const QString &arpTablePath() const { return m_arpTablePath; }
    QStringList arpNeighbours(QStringList *ips) const;
    void arpDeviceLists(QStringList *macs, QStringList *ips) const;

private:
    QStringList streamNames(int kind, bool withArrow, bool withIdle) const;
    QStringList accountNames(int kind, bool withIdle) const;

    TheServer &m_server;
    QString m_arpTablePath = QStringLiteral("/proc/net/arp");
};
