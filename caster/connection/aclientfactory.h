// Makes the full inbound connection (aClient) for every accepted socket and
// hands it the neighbours it asks: the user account store, the IP lists, the
// AVL position server and the web command interface (each may be absent;
// without a store of its own the connection takes the server's).
#pragma once

#include "caster/connection/connectionfactory.h"

class AvlSink;
class IpGuard;
class UserAccountStore;
class WebCommandHandler;

class AClientFactory : public ConnectionFactory
{
public:
    AClientFactory(UserAccountStore *accounts = nullptr, IpGuard *guard = nullptr, AvlSink *avl = nullptr,
                   WebCommandHandler *web = nullptr);
    void setAccounts(UserAccountStore *accounts) { m_accounts = accounts; }
    void setIpGuard(IpGuard *guard) { m_guard = guard; }
    IpGuard *ipGuard() const { return m_guard; }
    void setAvlSink(AvlSink *avl) { m_avl = avl; }
    AvlSink *avlSink() const { return m_avl; }
    void setWebCommands(WebCommandHandler *web) { m_web = web; }
    CasterConnection *createConnection(TheServer *server) override;

private:
    UserAccountStore *m_accounts = nullptr;
    IpGuard *m_guard = nullptr;
    AvlSink *m_avl = nullptr;
    WebCommandHandler *m_web = nullptr;
};
