// The web login checks: the operator's own admin login, the admin staff and
// customer logins of the web login directory, the customer found by an
// e-mail and the index of an authentication realm.
#pragma once

#include <QString>

class TheServer;

class LoginChecks
{
public:
    explicit LoginChecks(TheServer &server) : m_server(server) {}

    bool findCustomerByEmail(const QString &email, int *index) const;
    int realmIndex(const QString &realm) const;
    bool findLoginIndex(const QString &email, int customerIndex, int *staffIndex) const;
    bool checkAdminWebLogin(const QString &email, const QString &password, int customerIndex, int *staffIndex,
                            bool *readOnly, bool *reports) const;
    bool checkCustomerWebLogin(const QString &email, const QString &password, int customerIndex, int staffIndex,
                               bool *readOnly, bool *reports) const;

private:
    TheServer &m_server;
};
