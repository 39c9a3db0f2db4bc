// What the server's accept path and sweep need of the user account store:
// whether it is busy (its table is being filled or an import runs) and the
// closing of a connection's accounting.
#pragma once

class CasterConnection;

class ConnectionAccounts
{
public:
    virtual ~ConnectionAccounts() = default;
    virtual bool isBusy() const = 0;
    virtual void removeConnection(CasterConnection *connection) = 0;
};
