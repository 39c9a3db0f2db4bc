// Checks of a proposed name against the user accounts, the base stations
// and the PUSH-In reservations; the cross-check report of an account; the
// pick lists of stream and account names; the stations near a position; and
// the devices of the local network from the kernel's neighbour table.
#pragma once

#include <QString>
#include <QStringList>

struct LLH;
class TheServer;

class NameChecks
{
public:
    explicit NameChecks(TheServer &server) : m_server(server) {}

    // A name is free when no stream slot of any kind (PUSH-Out ones
    // optionally skipped) carries it; kind names the slot kind that does.
    bool isMountPtNameFree(const QString &name, bool skipPushOut, QString *kind, bool caseSensitive) const;
    // Appends a line per slot (and reservation) whose names contain the
    // text; true when none was found.
    bool nameUsageText(const QString &text, QString *out, bool skipPushOut, bool withReservations) const;
    bool reservationNameUsageText(const QString &name, QString *out, bool exact) const;

    // Kinds: 1 user account, 2 base station, 3 PUSH-In reservation.
    bool validateNewName(const QString &name, int kind, bool checkUsers, bool checkBases, bool checkReservations,
                         QString *title, QString *details) const;
    // The password section is built only for the operator or an admin web
    // session; no report ever holds a password text.
    QString crossCheckReport(int index, const QString &customerId, const QString &mountPt, const QString &user,
                             const QString &email, const QString &phone, const QString &password,
                             bool adminCaller) const;

    QStringList relayStreamNames(bool withArrow) const;
    QStringList serialStreamNames(bool withArrow) const;
    QStringList pushInStreamNames(bool withArrow) const;
    QStringList pushOutStreamNames(bool withArrow) const;
    QStringList rawTcpStreamNames(bool withArrow) const;
    QStringList nearStreamNames(bool withArrow) const;
    QStringList serialAccountNames() const;
    QStringList relayAccountNames() const;
    QStringList rawTcpAccountNames() const;
    QStringList nearAccountNames() const;
    // Entry i of the three lists always describes one stream.
    void collectMountPtNames(QStringList *picks, QStringList *details, QStringList *bases, bool withPushOut,
                             bool withReservations, bool withNear) const;

    QStringList nearbyBaseNames(const LLH *position, int radiusKm, bool nearFlag, bool includeIdle,
                                const QStringList &names) const;
    static QStringList ownerLabels(const QStringList &accountNames);
    // The kernel's neighbour table is read from the path the server holds
    // (setArpTablePath; tests point it at a file).
    QStringList arpNeighbours(QStringList *ips) const;
    void arpDeviceLists(QStringList *macs, QStringList *ips) const;

private:
    TheServer &m_server;
};
