// Makes the connection object for an accepted socket. The program installs
// the full inbound connection; tests install small ones of their own.
#pragma once

class CasterConnection;
class TheServer;

class ConnectionFactory
{
public:
    virtual ~ConnectionFactory() = default;
    // A new connection owned by the server; it is set up by the caller.
    virtual CasterConnection *createConnection(TheServer *server) = 0;
};
