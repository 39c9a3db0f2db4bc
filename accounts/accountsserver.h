// What the user account store needs of the caster server: listener texts for
// pages and mails, the operator's contact settings, the weekly connections
// log, the closing of a user's connections and the services the server owns.
// The caster server implements it; tests fill it with their own.
#pragma once

#include <QString>

class AccountMailer;
class CustomerDirectory;
class WebSessions;

class AccountsServer
{
public:
    virtual ~AccountsServer() = default;

    // Listener `i`: its name ("Caster-%1" unless set), the host text it
    // advertises, its address text in its own address mode, its advertised
    // "host:port", and whether it serves TLS.
    virtual QString casterName(int i) const = 0;
    virtual QString casterHost(int i) const = 0;
    virtual QString casterAddressText(int i) const = 0;
    virtual QString casterHostPort(int i) const = 0;
    virtual bool isCasterSecure(int i) const = 0;

    virtual QString operatorName() const = 0;
    virtual QString operatorEmail() const = 0; // "none" when not set
    virtual QString operatorPhone() const = 0;

    // Appends a line to the weekly connections log (Latin-1).
    virtual void writeConnectionsLog(const QString &text) = 0;
    // Closes every connection logged in under the user name.
    virtual void abortClientsOfUser(const QString &userName) = 0;
    // The HTML link to a base station's report; the escaped name when there
    // is no report service.
    virtual QString baseReportLink(const QString &mountName) const { return mountName.toHtmlEscaped(); }

    // The web forms page template with its "$$...$$" markers; empty for the
    // store's own plain page.
    virtual QString formTemplate() const { return QString(); }

    // The services; null when not made (no mails, no customers, no sessions).
    virtual AccountMailer *mailer() = 0;
    virtual CustomerDirectory *customers() = 0;
    virtual WebSessions *sessions() = 0;
};
