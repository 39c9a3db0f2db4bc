// The web login checks' view of the customer store: each customer's own
// login and its staff logins, and the administrator's staff logins.
#pragma once

#include "caster/server/weblogindirectory.h"

#include <QPointer>

class CustomerStore;

class CustomerWebLogins : public WebLoginDirectory
{
public:
    explicit CustomerWebLogins(CustomerStore *store);
    int customerCount() const override;
    bool customerAt(int index, WebCustomerLogin *out) const override;
    QList<WebStaffLogin> adminStaffList() const override;

private:
    QPointer<CustomerStore> m_store;
};
