// What the five-minute task needs of the user account store for the clients
// of time-restricted accounts: the end time and use-time restriction of an
// account, disabling it, the use-time check of one connection and the
// run-time save. The account store's UserAccountReview implements it and the
// server installs that one when it opens its store; absent, no client is
// checked and nothing is saved.
#pragma once

#include <QDateTime>
#include <QString>

class QObject;

class AccountReview
{
public:
    virtual ~AccountReview() = default;
    virtual bool isAnonymousAllowed() const = 0;
    // -1 when no account has the label.
    virtual int findUserIndexByLabel(const QString &label) const = 0;
    virtual QString userNameAt(int index) const = 0;
    // The end of the date/time restriction; invalid when the account has none.
    virtual QDateTime restrictionEndAt(int index) const = 0;
    virtual bool hasUseTimeRestriction(int index) const = 0;
    // Books the connection's use time against the account (may warn, mail
    // and mark the connection for closing); nothing for a connection the
    // account does not count.
    virtual void checkUseTime(int index, QObject *connection) = 0;
    virtual void disableUserAt(int index) = 0;
    // Writes the run-time details of all accounts to the accounts file.
    virtual void updateUserDetails() = 0;
    // Writes what sessions that ended have booked, when it is due; run by
    // the one-second tick with the monotonic time in milliseconds.
    virtual void saveEndedBookings(qint64 nowMs) = 0;
};
