// The admission of a rover: the GET of a stream. It reads the requested
// mount point and the credentials, hands web commands on (WebCommandRequest), admits
// the rover to an open caster or after the login check against its user
// account, writes the acceptance record, and answers everything that is not
// accepted with the sourcetable (TableReply). The connection owns one and
// forwards to it; the socket and the reported positions stay with the
// connection, the role and the request state are in its ConnectionState.
#pragma once

#include <QString>

class aClient;
struct ConnectionState;
class MountPt;
struct UserAccount;

class RoverAdmission
{
public:
    explicit RoverAdmission(ConnectionState &state);

    // A GET whose header block is complete.
    void handleGetRequest();

    // -3 without a record; -1 refused; -2 no free connection on the account;
    // otherwise the store's result of counting the connection.
    int loginUser(MountPt *mp, const QString &agent, QString *analysis);
    // A note that the named stream was connected here before; empty when it
    // never was.
    QString priorStreamNote(const QString &name, bool lineBreak);

    bool isUserNameValid() const { return m_userNameValid; }

private:
    // The parts of a GET: the console lines of a new request, the
    // credentials, the query of "GET /?", the refusals by agent and user
    // name, and the admission to an open caster or by the account's login.
    void noteNewRequest(const QByteArray &buffer, const QString &ip, bool repeated);
    void takeCredentials();
    void takeQueryParams(const QString &text, const QString &name);
    bool refusesAgentOrUserName(const QString &agent);
    void admitToOpenCaster(const QByteArray &buffer, const QString &name, const QString &ip, bool repeated);
    void admitByLogin(const QByteArray &buffer, const QString &name, const QString &agent, bool repeated);
    // The login was refused for the account's connection limit alone.
    void noteAccountLimit(UserAccount *account, const QString &user);
    // Counts the request and answers a refused one with the table.
    void finishGetRequest();
    void handleUnmatchedName(const QString &name);
    // The name is a mount point this caster has set up (a relay, serial,
    // raw TCP, NEAR or PUSH-In slot, a push-in reservation, or a name a base
    // pushed in by the master password carried in this run) that is not
    // listed now, and the request would be served once it is back.
    bool awaitsDownMountPt(const QString &name) const;
    // The agent is one the caster refuses (ban by user agent).
    bool isRefusedAgent(const QString &agent) const;
    // An open caster that asks anonymous users for their e-mail address
    // reads it from the user name ("-at-" for "@", "-d-" for ".").
    QString anonymousEmail() const;
    bool isBlockedEmail(const QString &email) const;
    // True when the open caster asks for an e-mail name and this one is no
    // valid address or a blocked one; *email gets the name read.
    bool refusesAnonymousEmail(QString *email, bool *blocked) const;
    void acceptanceRecord();
    // The caster's active clients now, this one included once admitted.
    int activeClientCount() const;
    void takeRequestGga();
    QString failureAnalysisText(const QString &detail) const;
    bool isOpenCaster() const;

    // The connection this part belongs to (the state knows it: one
    // reference less in each part of every connection).
    inline aClient &conn() const;
    ConnectionState &m_state;
    QString m_requestedName;
    bool m_userNameValid = true;
};
