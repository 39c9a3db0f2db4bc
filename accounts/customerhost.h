// What the customer store needs of the caster around it: the web login
// switches and the administrator's login, the owners kept in the user
// accounts, the stream slots and the push-in reservations, the user and
// base station lines of the report, the report pages, the document viewer,
// the mail service and the program settings the store keeps there. The
// caster server implements it; tests fill it with their own.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class AccountMailer;

class CustomerHost
{
public:
    virtual ~CustomerHost() = default;

    // Web logins: the global switches, which the customer editor shows.
    virtual bool webApiEnabled() const = 0;
    virtual bool customerUseAllowed() const = 0;

    // Ownership kept by the other stores. The customer's accounts go back to
    // the caster, then every listed one ("name (UAnnnnnn)") becomes its own.
    virtual void syncUserOwners(const QString &customerId, const QStringList &userEntries) = 0;
    // Every account of the customer goes back to the caster.
    virtual void releaseUserOwners(const QString &customerId) = 0;
    // The listed base stations become the customer's.
    virtual void assignBaseOwners(const QString &customerId, const QString &shortName, const QStringList &bases) = 0;
    // The customer's reservations, and the stream slots of its listed bases,
    // go back to the caster.
    virtual void releaseBaseOwners(const QString &customerId, const QStringList &bases) = 0;

    // The report block of a user account, found by its id and else by its
    // name; empty when there is no such account. It shows no password.
    virtual QString userReportBlock(const QString &userId, const QString &userName) const = 0;
    // What carries a mount point name now: "Push-Out Stream", "Raw TCP/IP
    // Stream", "Serial Stream", "Active NEAR NetworkRTK Stream", "Active
    // Stream", "Offline Push_In type" or "Offline".
    virtual QString baseStateText(const QString &mountName) const = 0;
    // The link to a carried stream's base station report (no session token,
    // the caster's outside address); empty when there is no link builder.
    virtual QString baseReportLink(const QString &mountName) const
    {
        Q_UNUSED(mountName)
        return QString();
    }

    // The name of the caster's first listener.
    virtual QString casterName() const { return QString(); }
    // A push-in reservation's base name and owner text; false for an index
    // outside the list.
    virtual bool reservationOwnerAt(int index, QString *baseName, QString *owner) const
    {
        Q_UNUSED(index)
        Q_UNUSED(baseName)
        Q_UNUSED(owner)
        return false;
    }
    // Gives the reservation that owner text and writes the reservation.
    virtual void setReservationOwner(int index, const QString &owner)
    {
        Q_UNUSED(index)
        Q_UNUSED(owner)
    }

    virtual QString reportPagesPath() const = 0;
    // Opens a written page in the document viewer; false without one.
    virtual bool showPage(const QString &title, const QString &fileName) = 0;
    // Null while there is no mail service.
    virtual AccountMailer *mailer() = 0;
    virtual QString operatorEmail() const = 0;

    // The program settings the store keeps: the last customer number handed
    // out and the administrator's staff list in its stored form.
    virtual void storeLastCustomerNumber(int number) = 0;
    virtual void storeAdminStaffList(const QString &text) = 0;

    // The customer windows: their help pages, and the size and place of a
    // window by its settings key (kept under "Mainwindow"; empty: none yet).
    virtual void openHelpPage(const QString &path) { Q_UNUSED(path) }
    virtual QByteArray windowGeometry(const QString &key) const
    {
        Q_UNUSED(key)
        return QByteArray();
    }
    virtual void setWindowGeometry(const QString &key, const QByteArray &geometry)
    {
        Q_UNUSED(key)
        Q_UNUSED(geometry)
    }
};
