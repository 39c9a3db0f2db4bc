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

    // What turned a login away: its credentials, or a rule of the account
    // whose credentials were good.
    enum class Refusal { None, Credentials, Limit, Disabled, EndTime, UseTime, BaseList, AgentList, IpList, MacList };
    // How a connection's end line names a refusal by the account's rules
    // ("its account's base list"); empty for none and for the credentials.
    static QString refusalText(Refusal refusal);

    // What the login check finds for a client, touching neither the client
    // nor the account: the one answer to "would this login be served".
    struct LoginVerdict
    {
        bool pass = false;
        // The account (-1: no account of this name, or a built-in pair).
        int index = -1;
        bool builtIn = false;
        // Why not (empty when it passes).
        QString analysis;
        Refusal refusal = Refusal::None;
        // The password is right and the account below its limit: the client
        // carries the account's owner and key, whatever comes next.
        bool bindsAccount = false;
        // What the login makes of the account's end-time mark: its end
        // time has passed (Set), has not (Cleared), or was not looked at.
        enum class EndTimeMark { Unchanged, Cleared, Set };
        EndTimeMark timeDisabled = EndTimeMark::Unchanged;
        // The MAC found in the kernel table for a client that had none.
        QString macFound;
        QDateTime when;
        // The login step serves a client only as one of the store's accounts.
        static bool servedBy(bool pass, int index) { return pass && index >= 0; }
        bool served() const { return servedBy(pass, index); }
    };
    LoginVerdict judgeLogin(const MountPt &client, const QString &agent) const;
    // The verdict's answer alone: asked for a mount point that is down, so
    // that its clients' retries are judged as the login would judge them.
    bool wouldServe(const MountPt &client, const QString &agent) const;
    // The login check of a client that asks for a stream: the verdict, with
    // its marks on the client and the account (the owner and key, the
    // end-time mark, the refusal).
    // refusal (when given) receives what turned it away.
    bool checkUserLogin(MountPt *client, const QString &agent, QString *analysis, int *index,
                        Refusal *refusal = nullptr);
    bool checkCredentials(const QString &name, const QString &password) const;
    // True when the name is an account's (or, with the specialUser option, a
    // built-in one) and the password is not its own: such a client never
    // stands for that account.
    bool isWrongPassword(const QString &name, const QString &password) const;
    bool isBuiltInAccount(const QString &name, const QString &password) const;
    bool isBuiltInName(const QString &name) const;
    // Whether a NEAR mount point may serve the client's account the base:
    // the account's base lists hold for the base a NEAR mount point picks,
    // unless its operator asked for pass-through. Empty when it may, else
    // the refusal naming the base. An empty allow list (with its mode's
    // allow bit) leaves a NEAR mount point no base at all.
    QString nearBaseRefusal(const MountPt &client, const QString &base) const;
    // True when the account's base lists do not hold for a NEAR mount
    // point's choice: no account, lists off, or pass-through asked for.
    static bool nearPassThrough(const UserAccount *account);
    // The check of the base a NEAR mount point has just given the client;
    // a refusal is recorded on the account.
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
