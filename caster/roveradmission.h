// The admission of a rover: the GET of a stream. It reads the requested
// mount point and the credentials, hands web pages and commands on, admits
// the rover to an open caster or after the login check against its user
// account, writes the acceptance record, and answers everything that is not
// accepted with the sourcetable. The connection owns one and forwards to it;
// the socket, the role and the reported positions stay with the connection.
#pragma once

#include <QString>

class aClient;
struct ConnectionState;
class MountPt;

class RoverAdmission
{
public:
    RoverAdmission(aClient &client, ConnectionState &state);

    // A GET whose header block is complete.
    void handleGetRequest();
    // Answers with the sourcetable in the client's form and closes.
    void sendTableReply();

    // -3 without a record; -1 refused; -2 no free connection on the account;
    // otherwise the store's result of counting the connection.
    int loginUser(MountPt *mp, const QString &agent, QString *analysis);
    // A note that the named stream was connected here before; empty when it
    // never was.
    QString priorStreamNote(const QString &name, bool lineBreak);

    bool isUserNameValid() const { return m_userNameValid; }

private:
    void finishGetRequest();
    void handleUnmatchedName(const QString &name);
    void acceptanceRecord();
    void takeRequestGga();
    QString failureAnalysisText(const QString &detail) const;
    bool isOpenCaster() const;

    aClient &m_client;
    ConnectionState &m_state;
    QString m_requestedName;
    bool m_userNameValid = true;
};
