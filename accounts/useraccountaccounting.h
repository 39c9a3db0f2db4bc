// The accounting of the user account store: which connections count against
// which account (and the connection limit), what they have used (bytes, NMEA
// sentences, connected time, live and booked), and the use-time restriction:
// booking used time, the percentage alerts and mails, the automatic top-up
// and the drop of a connection whose time has run out.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class UserAccountStore;
class AccountSession;
struct UserAccount;

class UserAccountAccounting
{
public:
    explicit UserAccountAccounting(UserAccountStore &store) : m_store(store) {}

    // Counting ----------------------------------------------------------------
    // The number of connections now counted at the account; 0 when the
    // client stands for no account, -1 for an unknown name on a closed
    // caster, -2 at the connection limit, -3 without a client.
    int addConnection(AccountSession *client);
    // Books what the connection used since its last booking and stops
    // counting it; returns what remains counted (codes as addConnection).
    int removeConnection(AccountSession *client);
    qint64 liveBytesIn(UserAccount *account) const;
    qint64 liveBytesOut(UserAccount *account) const;
    qint64 liveNmeaCount(UserAccount *account) const;
    qint64 activeConnectedSeconds(UserAccount *account) const;
    qint64 liveConnectedSeconds(UserAccount *account) const;
    qint64 activeConnectedSeconds64(UserAccount *account) const;
    int totalActiveConnections() const;
    int connectedAccountCount() const;
    int activeCountAt(int index) const;
    QList<int> inactiveAccountIndexes() const;
    QStringList activeMountPointNames(int index) const;
    // Console display threshold that decides the short form of the report.
    QString connectedUsersReport(int displayThreshold) const;

    // Use time ----------------------------------------------------------------
    bool checkUseTime(UserAccount *account, AccountSession *client, bool final);
    void setUseTimeValues(UserAccount *account, qint64 purchased, qint64 used);
    // Books the time held back while the account was being edited.
    void bookPendingUseTime(UserAccount *account);

private:
    bool isConnectionCounted(const UserAccount *account, const AccountSession *client) const;
    bool bookUseTime(UserAccount *account, AccountSession *client, bool final);
    // The owner's mail of a mark (UserAccount::UseMark), unless that mark's
    // mail is on its way, waits for its retry or was accepted less than the
    // spacing ago.
    void sendUseMail(UserAccount *account, AccountSession *client, int mark, double percentUsed, bool dropped);
    void sendOwnerUseMail(UserAccount *account, AccountSession *client, int mark, double percentUsed, bool dropped);
    void sendTopUpMail(UserAccount *account, AccountSession *client);
    // False when nothing was queued.
    bool mailWithOutcome(const QString &email, const QString &name, const QString &subject, const QString &body,
                         std::function<void(bool accepted)> answered = {});

    UserAccountStore &m_store;
};
