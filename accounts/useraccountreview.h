// The user account store as the five-minute task sees it (AccountReview):
// the server installs one over its own store. Connections that are not
// sessions of an account have no use time to book.
#pragma once

#include "accounts/accountreview.h"

#include <QPointer>

class UserAccountStore;

class UserAccountReview : public AccountReview
{
public:
    explicit UserAccountReview(UserAccountStore *store);

    bool isAnonymousAllowed() const override;
    int findUserIndexByLabel(const QString &label) const override;
    QString userNameAt(int index) const override;
    QDateTime restrictionEndAt(int index) const override;
    bool hasUseTimeRestriction(int index) const override;
    void checkUseTime(int index, QObject *connection) override;
    void disableUserAt(int index) override;
    void updateUserDetails() override;
    void saveEndedBookings(qint64 nowMs) override;

private:
    QPointer<UserAccountStore> m_store;
};
