/*
 * Passes the questions and commands of a periodic task on to the account store. The store is held
 * by a guarded pointer: once it is gone, lookups answer as if no account existed and commands do
 * nothing. An index from findUserIndexByLabel() is a position in the store's list and holds only
 * until accounts are removed.
 */
#include "accounts/useraccountreview.h"

#include "accounts/useraccountstore.h"

UserAccountReview::UserAccountReview(UserAccountStore *store) : m_store(store) {}

bool UserAccountReview::isAnonymousAllowed() const
{
    // Without a store nobody is checked, as on an open caster.
    return !m_store || m_store->isAnonymousAllowed();
}

int UserAccountReview::findUserIndexByLabel(const QString &label) const
{
    return m_store ? m_store->findUserIndexByLabel(label) : -1;
}

QString UserAccountReview::userNameAt(int index) const
{
    return m_store ? m_store->getUserNameAt(index) : QString();
}

QDateTime UserAccountReview::restrictionEndAt(int index) const
{
    if (!m_store || !m_store->hasEndTimeRestriction(index))
        return QDateTime();
    return m_store->endTimeAt(index);
}

bool UserAccountReview::hasUseTimeRestriction(int index) const
{
    return m_store && m_store->hasUseTimeRestriction(index);
}

void UserAccountReview::checkUseTime(int index, QObject *connection)
{
    // Anything that is no AccountSession becomes null here and is passed over. The false below
    // tells the store that this is not the final booking.
    auto *client = dynamic_cast<AccountSession *>(connection);
    UserAccount *account = m_store ? m_store->getUserAt(index) : nullptr;
    if (client && account)
        m_store->checkUseTime(account, client, false);
}

void UserAccountReview::disableUserAt(int index)
{
    if (UserAccount *a = m_store ? m_store->getUserAt(index) : nullptr) {
        a->disabled = true;
        a->changed = true;
    }
}

void UserAccountReview::updateUserDetails()
{
    if (m_store)
        m_store->updateUserDetails();
}

void UserAccountReview::saveEndedBookings(qint64 nowMs)
{
    if (m_store)
        m_store->saveEndedBookings(nowMs);
}
