// The caster as the customer store sees it: web login settings, the owners
// kept in the user accounts, the stream slots and the reservations, the
// report pages and viewer, the mail service and the program settings.
#pragma once

#include "accounts/customerhost.h"

class TheServer;

class ServerCustomersHost : public CustomerHost
{
public:
    explicit ServerCustomersHost(TheServer &server) : m_server(server) {}

    bool webApiEnabled() const override;
    bool customerUseAllowed() const override;
    void syncUserOwners(const QString &customerId, const QStringList &userEntries) override;
    void releaseUserOwners(const QString &customerId) override;
    void assignBaseOwners(const QString &customerId, const QString &shortName, const QStringList &bases) override;
    void releaseBaseOwners(const QString &customerId, const QStringList &bases) override;
    QString userReportBlock(const QString &userId, const QString &userName) const override;
    QString baseStateText(const QString &mountName) const override;
    QString baseReportLink(const QString &mountName) const override;
    QString reportPagesPath() const override;
    QString casterName() const override;
    bool reservationOwnerAt(int index, QString *baseName, QString *owner) const override;
    void setReservationOwner(int index, const QString &owner) override;
    bool showPage(const QString &title, const QString &fileName) override;
    AccountMailer *mailer() override;
    QString operatorEmail() const override;
    void storeLastCustomerNumber(int number) override;
    void storeAdminStaffList(const QString &text) override;
    void openHelpPage(const QString &path) override;
    QByteArray windowGeometry(const QString &key) const override;
    void setWindowGeometry(const QString &key, const QByteArray &geometry) override;

private:
    TheServer &m_server;
};
