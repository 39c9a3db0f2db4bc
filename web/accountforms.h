// The user account web forms: the new-name form (for accounts and, handing
// on, for reservations), the account form, its update, and the two-step
// delete. Every record is checked against the verified caller: a customer
// reaches only the accounts it owns, and another owner's account reads as
// unknown.
#pragma once

#include "web/webcommandaccess.h"

#include <QString>

class aClient;
class CustomerStore;
class Reports;
class TheServer;
class UserAccountStore;
struct UserAccount;

class AccountForms
{
public:
    AccountForms(Reports *reports, aClient *client, const WebRequester &who);

    QString selectNewNamePage();
    QString userAccountPage(bool showOnly);
    QString updateUserAccount();
    QString removeUserAccountPage();
    QString removeUserAccountConfirmed();

    // The quota a customer may not pass with a new record of that kind
    // (1 accounts, 2 and 3 base stations): "" when it may create one, else
    // the warning. The operator has none.
    static QString quotaWarning(const WebRequester &who, CustomerStore *customers, int kind, QString *quotaText);

private:
    QString param(const char *key) const;
    // The index of an account the caller may see; -1 otherwise.
    int visibleAccount(const QString &name) const;
    QString ownerOf(const UserAccount *account) const;

    Reports *m_reports;
    aClient *m_client;
    WebRequester m_who;
    TheServer *m_server;
    UserAccountStore *m_store;
    CustomerStore *m_customers;
};
