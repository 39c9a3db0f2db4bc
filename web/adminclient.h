// The web management requests on the caster ports: the login page, a posted
// login of the administrator, an admin staff member, a customer or a
// customer's staff member (which opens a web session and answers with the
// welcome page), and every other form posted under "/VESK::", whose session
// token is checked before the command dispatcher sees it.
//
// Every reply is one whole HTTP response; the connection closes after it.
// A refusal marks the connection bad. The login password goes nowhere but to
// the password checks and the session table.
#pragma once

#include <QByteArray>
#include <QString>

class aClient;
class Reports;
class TheServer;
class WebSessionTable;

class AdminClient
{
public:
    // The fixed refusal pages; they go out in the page frame's HTTP head
    // with their own status line (400, 400 and 401).
    static const QString kEmptyRequestPage;
    static const QString kBadLoginPage;
    static const QString kRejectedPage;

    AdminClient(TheServer *server, WebSessionTable *sessions, Reports *reports);

    // The login page; false without a client. The bytes go to the
    // connection's outgoing count.
    bool sendLoginPage(aClient *client);
    // A form posted to "/VESK::..."; returns the bytes written.
    qint64 processRequest(aClient *client);
    // The account description of the welcome page.
    QString ownerText(const QString &name, int staffIndex, int customerIndex) const;
    // The page of links of the welcome page.
    QString createTopPageLinks(const QString &token, aClient *client) const;
    // The rovers that report positions, as rows of report buttons (at most
    // kPositionRows; the session's own rovers unless root); empty without any.
    QString positionTable(const QString &token, aClient *client, const QString &owner, bool root) const;
    static constexpr int kPositionRows = 350;

private:
    qint64 login(aClient *client);
    qint64 send(aClient *client, const QByteArray &reply);
    qint64 refuse(aClient *client, const QString &page, const QString &status, const QString &reason);
    qint64 reject(aClient *client, const QString &user, const QString &why);
    // Logs a refused log-in (level 2) and refuses it.
    qint64 failedLogin(aClient *client, const QString &email, const QString &why);
    QString welcomeReply(aClient *client, const QString &email, const QString &token, const QString &name,
                         int staffIndex, int customerIndex, bool readOnly, bool reports, qint64 renderMs) const;
    QString baseUrl(aClient *client) const;
    // Secure log-ins are required and the client came to a plain listener.
    bool plainWhileSecureRequired(aClient *client) const;
    // Where to log in instead: the running TLS listeners' login pages.
    QString secureLoginText() const;
    void log(aClient *client, const QString &text) const;

    TheServer *m_server;
    WebSessionTable *m_sessions;
    Reports *m_reports;
};
