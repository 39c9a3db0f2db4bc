// The stores the caster server owns: the user account store and the push-in
// reservations. Each is made once in the data folder; at the end the
// reservations and the accounts are saved first, while the connections still
// run, and then released.
#pragma once

#include <QPointer>

#include <memory>

class AccountReview;
class CustomerStore;
class ServerCustomersHost;
class CustomerWebLogins;
class ConnectionAccounts;
class PushedInReservations;
class TheServer;
class UserAccountStore;

class ServerStores
{
public:
    explicit ServerStores(TheServer &server);
    ~ServerStores();

    // Makes the user account store in the data folder ("NtripUserAccounts.ini",
    // an older "ClientTable.txt" converted once) and sets it as the accept
    // path's account store: sockets are taken from then on. Once only; the
    // result of the store's start-up (false: it runs without a file).
    bool openUserAccounts();
    UserAccountStore *userAccounts() const;
    // Makes the customer store on "NtripCustomerAccounts.ini" in the data
    // folder, with the counter "lastCAnum" and the administrator's staff list
    // of the settings, and sets it as the server's customer directory and
    // web logins. Before the user accounts, which name it as their owners.
    // Once only; false when the file could not be read completely.
    bool openCustomers();
    CustomerStore *customers() const;
    // Writes the changed customers and the administrator's staff list (the
    // five-minute task).
    void saveChangedCustomers();
    // Makes the push-in reservations store (file "reservations" in the data
    // folder) with the server's master password. Once only.
    void openReservations();
    // The one-minute work of the stores.
    void runMinuteTasks();
    // Saves the reservations and the user accounts (first, while the stores
    // and the connections still run).
    void saveAtExit();
    // Releases both stores and unhooks them from the server.
    void release();

private:
    TheServer &m_server;
    QPointer<UserAccountStore> m_userAccounts;
    std::unique_ptr<ConnectionAccounts> m_accountsAdapter;
    std::unique_ptr<AccountReview> m_reviewAdapter;
    QPointer<PushedInReservations> m_ownReservations;
    QPointer<CustomerStore> m_customers;
    std::unique_ptr<ServerCustomersHost> m_customersHost;
    std::unique_ptr<CustomerWebLogins> m_webLogins;
};
