#include "ui/serverconsolehost.h"

#include "caster/server/theserver.h"

ServerConsoleHost::ServerConsoleHost(TheServer *server, const QDateTime &startTimeUtc)
    : m_server(server), m_startTimeUtc(startTimeUtc)
{
}

bool ServerConsoleHost::isQuitting() const
{
    return !m_server || m_server->isQuitting();
}

int ServerConsoleHost::newUserPromptStage() const
{
    return m_server ? m_server->tasks().promptState() : 0;
}

qint64 ServerConsoleHost::runningMs() const
{
    return m_server ? m_server->serverUptimeMs() : 0;
}
