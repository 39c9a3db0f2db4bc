#include "services/theservercontrol.h"

#include "caster/theserver.h"
#include "foundation/clock.h"

#include <QHostAddress>
#include <QLocale>

// Until the server core offers its own run clock, listener start and the
// stream shut-down, this adapter keeps the run clock and the listen times
// itself and starts listener 0 on the server object. Places marked
// "SERVER-WIRING" are where the server's own members take over.

TheServerControl::TheServerControl(TheServer *server, Clock *clock)
    : m_server(server), m_clock(clock)
{
    m_constructedMs = this->clock()->monotonicMs();
    m_listenStartMs.fill(-1);
}

Clock *TheServerControl::clock() const
{
    return m_clock ? m_clock : Clock::instance();
}

qint64 TheServerControl::runClockMs() const
{
    // SERVER-WIRING: TheServer::runClock
    return clock()->monotonicMs() - m_constructedMs;
}

qint64 TheServerControl::listenerUptimeMs(int i) const
{
    if (i < 0 || i >= int(m_listenStartMs.size()) || m_listenStartMs[size_t(i)] < 0)
        return -1;
    return clock()->monotonicMs() - m_listenStartMs[size_t(i)];
}

bool TheServerControl::isCasterListening(int i) const
{
    return m_server && m_server->isCasterListening(i);
}

bool TheServerControl::startListener(int i, const ListenerSettings &l, QString *error)
{
    if (!m_server) {
        *error = QStringLiteral("no caster server");
        return false;
    }
    // SERVER-WIRING: TheServer::ServerStartUp(i), which also serves TLS and
    // listeners 1 to 7.
    if (i != 0) {
        *error = QStringLiteral("listener %1 cannot be started by this build").arg(i + 1);
        return false;
    }
    if (m_server->isListening())
        return true;
    bool portOk = false;
    const uint port = l.localPort.toUInt(&portOk);
    QHostAddress address;
    if (!portOk || port == 0 || port > 65535) {
        *error = QStringLiteral("the port \"%1\" is not valid").arg(l.localPort);
        return false;
    }
    if (!address.setAddress(l.localIP)) {
        *error = QStringLiteral("the address \"%1\" is not valid").arg(l.localIP);
        return false;
    }
    if (!m_server->listen(address, quint16(port))) {
        *error = m_server->errorString();
        return false;
    }
    m_listenStartMs[0] = clock()->monotonicMs();
    return true;
}

void TheServerControl::stopListener(int i)
{
    if (m_server && i == 0)
        m_server->close();
}

UsageCounters TheServerControl::usage() const
{
    UsageCounters c;
    c.runClockMs = runClockMs();
    c.startCount = m_startCount;
    c.listener0Up = isCasterListening(0);
    // SERVER-WIRING: clientCount, connectionCount, bannedListSize, banCount,
    // slotsInUse, bytesReceived, bytesSent and the slot counts per kind. The
    // server core has no client or stream lists yet, so all are zero.
    return c;
}

void TheServerControl::setLifetimeTotals(quint64 connections, quint64 bytesIn, quint64 bytesOut)
{
    // SERVER-WIRING: TheServer::setLifetimeTotals
    m_lifetime[0] = connections;
    m_lifetime[1] = bytesIn;
    m_lifetime[2] = bytesOut;
}

void TheServerControl::setStartCount(quint32 count)
{
    // SERVER-WIRING: TheServer::setStartCount
    m_startCount = count;
}

void TheServerControl::setDataFilePath(const QString &path)
{
    // SERVER-WIRING: TheServer::setDataFilePath. Until the server takes the
    // data folder itself, its weekly connections log is pointed into it here.
    if (m_server && !path.isEmpty())
        m_server->connectionsLog()->setPrefix(path + QStringLiteral("VESKlogs/WklyConnections"));
}

void TheServerControl::setQuitting(bool quitting)
{
    if (m_server)
        m_server->setQuitting(quitting);
}

void TheServerControl::closeAllClients()
{
    // SERVER-WIRING: TheServer::CloseAllClients; no client list yet.
}

void TheServerControl::writeConnectionRecords(bool withCounts)
{
    // SERVER-WIRING: TheServer::writeConnectionRecords; no stream records yet.
    Q_UNUSED(withCounts);
}

void TheServerControl::shutDownAllStreams()
{
    // SERVER-WIRING: TheServer::shutDownAllStreams; listener 0 is the one
    // thing open so far, and it stops here.
    if (m_server)
        m_server->close();
}

void TheServerControl::writeShutdownLog()
{
    // SERVER-WIRING: TheServer::writeShutdownLog (same line).
    writeConnectionsLog(QStringLiteral("# VESK: Shutting Down, [Ver %1],at,%2 \r\n")
                            .arg(QStringLiteral(VESK_RELEASE),
                                 QLocale::c().toString(clock()->nowUtc(),
                                                       QStringLiteral("yyyy-MM-dd,HH:mm:ss.zzz"))));
}

void TheServerControl::writeConnectionsLog(const QString &text)
{
    if (m_server)
        m_server->writeConnectionsLog(text);
}
