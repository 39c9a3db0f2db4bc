// The login checks of the user account store: credentials (and the built-in
// accounts), the restrictions an account sets on a connection (end time, use
// time left, base station, agent, IP and MAC address, connection limit), the
// base station check of a NEAR request and the geo fence. A refused login
// leaves its analysis on the account; no password is ever shown in it.
#pragma once

#include "model/llh.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class MountPt;
class UserAccountStore;
struct UserAccount;

class UserAccountLogin
{
public:
    explicit UserAccountLogin(UserAccountStore &store) : m_store(store) {}

    bool checkUserLogin(MountPt *client, const QString &agent, QString *analysis, int *index);
    bool checkCredentials(const QString &name, const QString &password) const;
    // True when the name is an account's (or, with the specialUser option, a
    // built-in one) and the password is not its own: such a client never
    // stands for that account.
    bool isWrongPassword(const QString &name, const QString &password) const;
    bool isBuiltInAccount(const QString &name, const QString &password) const;
    bool isBuiltInName(const QString &name) const;
    bool checkNearBaseAllowed(MountPt *client, QString *message);
    static bool matchesAgentPrefix(const QString &agent, const QStringList &entries, bool caseSensitive);
    // The kernel table the MAC look-up reads (tests point it at a file).
    void setArpFile(const QString &path) { m_arpFile = path; }

    // True (with the reason) when the position lies outside the account's
    // geo fence; a rover without a fix yet is judged on its first position.
    bool checkGeoFence(const UserAccount *account, const LLH &position, QString *reason) const;
    static bool isZeroLLH(const LLH &llh);

private:
    static void recordRefusal(UserAccount *account, const QString &analysis, const QDateTime &when);

    UserAccountStore &m_store;
    QString m_arpFile = QStringLiteral("/proc/net/arp");
};
