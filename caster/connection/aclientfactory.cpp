/*
 * Builds an aClient for each call from the neighbours held at that moment, so a later setter call
 * does not reach connections already made.
 */
#include "caster/connection/aclientfactory.h"

#include "caster/connection/aclient.h"

AClientFactory::AClientFactory(UserAccountStore *accounts, IpGuard *guard, AvlSink *avl, WebCommandHandler *web)
    : m_accounts(accounts), m_guard(guard), m_avl(avl), m_web(web)
{
}

CasterConnection *AClientFactory::createConnection(TheServer *server)
{
    auto *c = new aClient(server);
    if (m_accounts)
        c->setAccounts(m_accounts); // else the server's own store
    // Unlike the store, these three are handed over even when null.
    c->setIpGuard(m_guard);
    c->setAvlSink(m_avl);
    c->setWebCommands(m_web);
    return c;
}
