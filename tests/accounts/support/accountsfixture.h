// The world around the user account store in tests: a data folder under a
// temporary home, a console to read back, a server that records what the
// store asks of it, a mail queue, customers and web sessions, and connection
// objects made up the way a login leaves them.
#pragma once

#include "accounts/accountmailer.h"
#include "accounts/accountsserver.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountaccounting.h"
#include "accounts/useraccountform.h"
#include "accounts/useraccountimport.h"
#include "accounts/useraccountlogin.h"
#include "accounts/useraccountpages.h"
#include "accounts/useraccountstore.h"
#include "accounts/websessions.h"
#include "caster/connection/aclient.h"
#include "foundation/console.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

struct SentMail
{
    QString address, name, subject, body;
    bool html = false;
    bool cc = false;
};

class RecordingMailer : public AccountMailer
{
public:
    QList<SentMail> sent;
    // The server's answer to each mail: refused with a reason, or taken.
    bool refuse = false;
    // Answers held back until answer() (a slow server) when set.
    bool slow = false;
    QList<Outcome> unanswered;
    bool sendMail(const QString &address, const QString &name, const QString &subject, const QString &body, bool html,
                  bool ccAdmin) override
    {
        sent.append({address, name, subject, body, html, ccAdmin});
        return true;
    }
    bool sendMailReported(const QString &address, const QString &name, const QString &subject, const QString &body,
                          bool html, bool ccAdmin, Outcome outcome) override
    {
        sendMail(address, name, subject, body, html, ccAdmin);
        unanswered.append(outcome);
        if (!slow)
            answer();
        return true;
    }
    // The server answers every mail it holds, as `refuse` says.
    void answer()
    {
        const QList<Outcome> outcomes = std::exchange(unanswered, {});
        for (const Outcome &outcome : outcomes) {
            if (outcome)
                outcome(!refuse, refuse ? QStringLiteral("535 login refused") : QString());
        }
    }
};

class TestCustomers : public CustomerDirectory
{
public:
    QHash<QString, CustomerContact> customers;
    bool findCustomer(const QString &id, CustomerContact *out) const override;
    QString ownerSummaryHtml(const QString &id) const override;
    QString ownerDetailsHtml(const QString &id) const override;
    QStringList customerChoices() const override;
};

class TestSessions : public WebSessions
{
public:
    QHash<QString, QString> owners; // token -> owner id
    QString adminToken = QStringLiteral("ADMINTOKEN");
    bool isAdminNonce(const QString &token) const override { return token == adminToken; }
    QString ownerOfNonce(const QString &token) const override;
};

class TestServer : public AccountsServer
{
public:
    QString hostPorts[8];
    bool secure[8] = {};
    QString opName = QStringLiteral("Olive Operator");
    QString opEmail = QStringLiteral("operator@example.org");
    QStringList connectionsLog;
    QStringList aborted;
    RecordingMailer mail;
    TestCustomers customerStore;
    TestSessions sessionStore;
    bool withMailer = true;

    TestServer();
    QString casterName(int i) const override { return QStringLiteral("Caster-%1").arg(i + 1); }
    QString casterHost(int i) const override { return hostPorts[i].section(QLatin1Char(':'), 0, 0); }
    QString casterAddressText(int i) const override { return casterHost(i); }
    QString casterHostPort(int i) const override { return hostPorts[i]; }
    bool isCasterSecure(int i) const override { return secure[i]; }
    QString operatorName() const override { return opName; }
    QString operatorEmail() const override { return opEmail; }
    QString operatorPhone() const override { return QStringLiteral("+1 555 0100"); }
    void writeConnectionsLog(const QString &text) override { connectionsLog.append(text); }
    void abortClientsOfUser(const QString &userName) override { aborted.append(userName); }
    AccountMailer *mailer() override { return withMailer ? &mail : nullptr; }
    CustomerDirectory *customers() override { return &customerStore; }
    WebSessions *sessions() override { return &sessionStore; }
};

// Points HOME, XDG_* and the data folder at a temporary folder; once per
// test program.
void establishTestDataFolder(QTemporaryDir *home);
// Every console entry's text, joined by newlines.
QString consoleTranscript(const Console &console);
// A connection as a login leaves it: user, password, requested mount point,
// peer address; counted by nobody yet. Owned by the caller.
aClient *makeClient(UserAccountStore *store, const QString &user, const QString &password,
                    const QString &mount = QStringLiteral("BASE1"), int number = 1);
