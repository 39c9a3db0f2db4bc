// What the user account store and its dialog ask of the caster server: the
// listeners' names and addresses, the operator's contact, the weekly
// connections log, closing a user's connections, the report pages folder,
// the document viewer and the dialog's saved geometry. Where a service the
// caster does not have yet is asked for (mail, customers, web sessions), the
// answer is null.
#pragma once

#include "accounts/accountsserver.h"
#include "accounts/accountsview.h"

class TheServer;

class ServerAccountsHost : public AccountsServer, public AccountsDialogHost
{
public:
    explicit ServerAccountsHost(TheServer &server) : m_server(server) {}

    // AccountsServer
    QString casterName(int i) const override;
    QString casterHost(int i) const override;
    QString casterAddressText(int i) const override;
    QString casterHostPort(int i) const override;
    bool isCasterSecure(int i) const override;
    QString operatorName() const override;
    QString operatorEmail() const override;
    QString operatorPhone() const override;
    void writeConnectionsLog(const QString &text) override;
    void abortClientsOfUser(const QString &userName) override;
    QString baseReportLink(const QString &mountName) const override;
    AccountMailer *mailer() override;
    CustomerDirectory *customers() override;
    WebSessions *sessions() override;

    // AccountsDialogHost. Without a viewer a page is only written.
    int clientCount() const override;
    bool allowFirstDigitBases() const override;
    QString reportPagesPath() const override;
    bool showPage(const QString &title, const QString &fileName) override;
    bool editCustomerById(const QString &id) override;
    QByteArray usersDialogGeometry() const override;
    void setUsersDialogGeometry(const QByteArray &geometry) override;
    void collectBaseNames(QStringList *names, QStringList *details, bool withPushOut, bool withReservations,
                          bool withNear) const override;
    QStringList knownAgentNames() const override;
    void knownIpAddresses(QStringList *ips, QStringList *details) const override;
    void knownMacAddresses(QStringList *macs, QStringList *details) const override;
    void openKnowledgeBasePage(const QString &path) override;
    CustomerStore *customerStore() const override;

private:
    TheServer &m_server;
};
