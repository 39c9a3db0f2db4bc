// What the account web form needs of the web session table: whether a
// session token belongs to an administrator, and the owner id of its session.
#pragma once

#include <QString>

class WebSessions
{
public:
    virtual ~WebSessions() = default;
    virtual bool isAdminNonce(const QString &token) const = 0;
    // "none" for an unknown token, "CAroot" for the administrator.
    virtual QString ownerOfNonce(const QString &token) const = 0;
    // Drops the sessions idle past their life; how many.
    virtual int purge() { return 0; }
};
