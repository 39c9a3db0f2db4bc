#include "caster/server/serverstores.h"

#include "accounts/customerstore.h"
#include "accounts/useraccountreview.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/aclient.h"
#include "caster/connection/casterconnection.h"
#include "caster/connection/connectionaccounts.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serveraccountshost.h"
#include "caster/server/customerweblogins.h"
#include "caster/server/servercustomershost.h"
#include "caster/server/serverpushinhost.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/listsetting.h"
#include "foundation/datafolder.h"

#include <QTextStream>

namespace {
// The accept path's and the sweep's view of the user account store. A
// connection is counted by the store only when it is an aClient.
class StoreConnectionAccounts : public ConnectionAccounts
{
public:
    explicit StoreConnectionAccounts(UserAccountStore *store) : m_store(store) {}
    bool isBusy() const override { return m_store && m_store->isBusy(); }
    void removeConnection(CasterConnection *connection) override
    {
        if (!m_store || !connection)
            return;
        if (aClient *client = qobject_cast<aClient *>(static_cast<QObject *>(connection)))
            m_store->removeConnection(client);
    }

private:
    QPointer<UserAccountStore> m_store;
};
} // namespace

ServerStores::ServerStores(TheServer &server) : m_server(server) {}

ServerStores::~ServerStores() = default;

bool ServerStores::openUserAccounts()
{
    if (m_userAccounts)
        return true;
    m_userAccounts = new UserAccountStore(&m_server);
    m_userAccounts->setDialogHost(&m_server.accountsHost());
    const bool ok = m_userAccounts->init(&m_server.accountsHost(), m_server.console(), DataFolder::path(),
                                         QStringLiteral("NtripUserAccounts.ini"), QStringLiteral("ClientTable.txt"));
    // Without its file the store still answers from memory, so the caster
    // takes connections either way; the store has reported the failure.
    m_accountsAdapter.reset(new StoreConnectionAccounts(m_userAccounts));
    m_server.setAccounts(m_accountsAdapter.get());
    // The five-minute task checks the clients of time-restricted accounts
    // and saves the run-time details through the same store.
    m_reviewAdapter.reset(new UserAccountReview(m_userAccounts));
    m_server.setAccountReview(m_reviewAdapter.get());
    return ok;
}

bool ServerStores::openCustomers()
{
    if (m_customers)
        return true;
    m_customersHost.reset(new ServerCustomersHost(m_server));
    m_customers = new CustomerStore(&m_server);
    AppSettings *settings = AppSettings::instance();
    const bool ok = m_customers->openCustomerFile(
        m_customersHost.get(), m_server.console(), m_server.isVerbose(), DataFolder::path(),
        settings->getMisc(QStringLiteral("lastCAnum"), 3000).toInt(),
        listSettingText(settings->getMisc(QStringLiteral("adminStaffList"), QString())));
    m_webLogins.reset(new CustomerWebLogins(m_customers));
    m_server.setCustomerDirectory(m_customers);
    m_server.setWebLogins(m_webLogins.get());
    return ok;
}

CustomerStore *ServerStores::customers() const
{
    return m_customers.data();
}

void ServerStores::saveChangedCustomers()
{
    if (!m_customers)
        return;
    m_customers->saveAdminStaffIfChanged();
    m_customers->saveCustomers(false);
}

UserAccountStore *ServerStores::userAccounts() const
{
    return m_userAccounts.data();
}

void ServerStores::openReservations()
{
    if (m_ownReservations)
        return;
    m_ownReservations = new PushedInReservations(&m_server);
    m_ownReservations->init(m_server.isVerbose(), m_server.console(), &m_server.pushInHost(),
                            m_server.settings().pushInMasterPassword());
    m_server.setReservations(m_ownReservations);
}

void ServerStores::saveAtExit()
{
    // The reservations' use counts are written while the console still
    // takes entries; a failure during shut-down goes to stderr.
    if (m_ownReservations)
        m_ownReservations->saveReservations();
    // The accounts, with what the connections still open have used; a
    // failure goes to stderr as the console no longer records. A store
    // without a file said so at start.
    if (m_customers && !m_customers->saveCustomers(false) && !m_customers->lastWriteError().isEmpty())
        QTextStream(stderr) << "veskNTRIP: " << m_customers->lastWriteError() << '\n';
    if (m_userAccounts && !m_userAccounts->saveAtShutdown() && !m_userAccounts->lastWriteError().isEmpty())
        QTextStream(stderr) << "veskNTRIP: " << m_userAccounts->lastWriteError() << '\n';
}

void ServerStores::release()
{
    if (m_server.reservations() == m_ownReservations)
        m_server.setReservations(nullptr);
    delete m_ownReservations.data();
    if (m_server.accounts() == m_accountsAdapter.get())
        m_server.setAccounts(nullptr);
    m_accountsAdapter.reset();
    if (m_server.accountReview() == m_reviewAdapter.get())
        m_server.setAccountReview(nullptr);
    m_reviewAdapter.reset();
    delete m_userAccounts.data();
    if (m_customers) {
        m_server.setWebLogins(nullptr);
        m_server.setCustomerDirectory(nullptr);
        delete m_customers.data();
    }
    m_webLogins.reset();
    m_customersHost.reset();
}

void ServerStores::runMinuteTasks()
{
    if (PushedInReservations *reservations = m_server.reservations())
        reservations->saveDirtyReservationsIfDue();
}
