/*
 * Answers the log view's questions from the server and the IP lists. Both are held by QPointer,
 * which turns null when the object is destroyed, so each query tests its pointer first and
 * otherwise gives its fallback value.
 */
#include "ui/serverconsolehost.h"

#include "caster/server/theserver.h"
#include "protection/iplist.h"

ServerConsoleHost::ServerConsoleHost(TheServer *server, IPlist *ipList, const QDateTime &startTimeUtc)
    : m_server(server), m_ipList(ipList), m_startTimeUtc(startTimeUtc)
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

qint64 ServerConsoleHost::banCount() const
{
    return m_ipList ? m_ipList->getBanCount() : 0;
}

qint64 ServerConsoleHost::bannedAttemptCount() const
{
    return m_ipList ? m_ipList->getBannedAttemptCount() : 0;
}
