// Who may run which web command. Every "/VESK::" request is decided here
// before any page is built, and the page builders ask again for each record
// they touch. Rights come only from the session that the session table
// verified for this connection, recomputed from the logins as they are now;
// never from a request parameter or the caller's address.
#pragma once

#include <QString>

// The verified caller of one request.
struct WebRequester
{
    QString token;       // empty for an anonymous caller
    bool session = false;
    bool operatorSession = false; // the administrator, admin staff, the caster's own windows
    bool builtIn = false;         // the caster's own windows
    bool readWrite = false;
    bool reports = false;         // a customer's reports switch
    QString realm;                // "CA000000" for the operator, else the customer id

    bool isCustomer() const { return session && !operatorSession; }
};

class WebCommandAccess
{
public:
    enum class Verdict {
        Serve,            // the full page
        ServePublic,      // the public form: no people, addresses or tokens
        NotEnabled,       // the not-enabled refusal, marked bad
        Disabled,         // the not-enabled refusal, not marked bad
        Refused,          // the command's own refusal page, marked bad
        MethodNotAllowed, // a change asked for with a GET
        Unknown           // the ill-formed refusal, marked bad
    };

    // Who may run a command; the program's table of web commands gives each
    // command one of these.
    enum class Access {
        Table,     // the public sourcetable forms: everyone
        Status,    // status pages: the operator, else the public form when shown
        Operator,  // the operator's pages
        Reports,   // report and map pages: the operator, customers with reports
        Session,   // searches and record views: any session
        WriteStep, // the steps that lead to a change: read-write sessions
        Change,    // the changes themselves: read-write sessions
        Disabled   // known, never served
    };
    // The request methods a command is taken with.
    enum Method { Get = 1, Post = 2, AnyMethod = Get | Post };

    // The verdict on a command of that access and methods for the caller;
    // verb "GET" or "POST"; showStats: the public status pages switch.
    static Verdict authorize(Access access, int methods, const WebRequester &who, const QString &verb, bool showStats);
    // The forms (searches, record views and changes) answer a refused
    // session with the bad Web API page, the other pages with the
    // ill-formed page.
    static bool isForm(Access access);
    // May the caller see (write: change) a record of that owner? An empty
    // owner is a new record. The operator may touch all records; a customer
    // only its own, compared exactly.
    static bool mayTouch(const WebRequester &who, const QString &owner, bool write);
};
