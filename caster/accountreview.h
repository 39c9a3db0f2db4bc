// What the periodic tasks need of the user account store: the accounts with
// time restrictions, disabling an account, the use-time check of one
// connection, the run-time save and the account summary mailed to owners.
// The account store's wiring implements it; absent, no account is reviewed.
#pragma once

#include <QDateTime>
#include <QString>

class CasterConnection;

class AccountReview
{
public:
    virtual ~AccountReview() = default;
    virtual bool isAnonymousAllowed() const = 0;
    virtual int userCount() const = 0;
    // -1 when no account has the label.
    virtual int findUserIndexByLabel(const QString &label) const = 0;
    virtual QString userNameAt(int index) const = 0;
    virtual QString ownerAt(int index) const = 0;
    // The end of the date/time restriction; invalid when the account has none.
    virtual QDateTime restrictionEndAt(int index) const = 0;
    virtual bool hasUseTimeRestriction(int index) const = 0;
    // Checks the account's remaining use time for the connection (may warn,
    // mail and disconnect).
    virtual void checkUseTime(int index, CasterConnection *connection) = 0;
    virtual void disableUserAt(int index) = 0;
    // Writes the run-time details of all accounts to the accounts file.
    virtual void updateUserDetails() = 0;
    // The account's summary page, its password shown as "****".
    virtual QString userSummaryHtml(int index) const = 0;
    // Account option "emCCadmin": mails go with a copy to the default address.
    virtual bool ccAdmin() const = 0;
};
