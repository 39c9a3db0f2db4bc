#include "caster/network/smserver.h"

#include "caster/server/theserver.h"

smServer::smServer(QObject *parent, bool verbose, Console *console, TheServer *server, int listenerNumber)
    : QTcpServer(parent), m_verbose(verbose), m_console(console), m_server(server),
      m_listenerNumber(listenerNumber)
{
    setMaxPendingConnections(30);
}

smServer::~smServer()
{
    close();
}

void smServer::incomingConnection(qintptr descriptor)
{
    // Every port shares the server's one accept path; the extra ports trace
    // their clients as listener 0 does.
    m_server->acceptSocket(descriptor, m_server->listeners().listenerIndexOf(this));
}
