#include "services/theservercontrol.h"

#include "caster/serial/serialbasestation.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"

#include "accounts/useraccountstore.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "caster/upkeep/statuslabels.h"
#include "foundation/clock.h"

#include <QSsl>

#include <limits>

// The shell's view of the caster server: the run clock is the server's age,
// listeners start through ServerStartUp and stop through ConnectionEnd, the
// counters are the server's own.

TheServerControl::TheServerControl(TheServer *server, Clock *clock)
    : m_server(server)
{
    m_listenStartMs.fill(-1);
    if (m_server && clock)
        m_server->setClock(clock);
}

qint64 TheServerControl::runClockMs() const
{
    if (m_server)
        m_runClockAtEnd = m_server->serverUptimeMs();
    return m_runClockAtEnd;
}

qint64 TheServerControl::listenerUptimeMs(int i) const
{
    if (i < 0 || i >= int(m_listenStartMs.size()) || m_listenStartMs[size_t(i)] < 0)
        return -1;
    return runClockMs() - m_listenStartMs[size_t(i)];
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
    if (i < 0 || i >= TheServer::kListenerCount) {
        *error = QStringLiteral("there is no listener %1").arg(i + 1);
        return false;
    }
    if (m_server->isCasterListening(i))
        return true;
    bool portOk = false;
    const uint port = l.localPort.toUInt(&portOk);
    if (!portOk || port == 0 || port > 65535) {
        *error = QStringLiteral("the port \"%1\" is not valid").arg(l.localPort);
        return false;
    }
    if (l.secureInDoubt) {
        // Neither TLS nor plain was asked for with certainty: plain would
        // carry passwords in clear on the port meant for TLS.
        *error = QStringLiteral("its UseSecure reads \"%1\", neither true nor false")
                     .arg(l.secureWritten.type() == QVariant::StringList
                              ? l.secureWritten.toStringList().join(QStringLiteral(", "))
                              : l.secureWritten.toString());
        return false;
    }
    CasterListenEntry &e = m_server->listeners().listenerEntry(i);
    l.applyTo(e);
    e.autoStart = l.autoStart;
    if (l.secure) {
        QString why;
        if (!e.installCertificate(&why, l.certPath, QSsl::Pem)
            || !e.installKey(&why, l.keyPath, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, l.keyPassphrase)) {
            *error = why.isEmpty() ? QStringLiteral("the certificate or key could not be loaded") : why;
            return false;
        }
    }
    if (!m_server->listeners().ServerStartUp(i) || !m_server->isCasterListening(i)) {
        *error = QStringLiteral("it could not listen on %1:%2").arg(l.localIP, l.localPort);
        return false;
    }
    m_listenStartMs[size_t(i)] = runClockMs();
    return true;
}

void TheServerControl::stopListener(int i)
{
    if (!m_server || !m_server->isCasterListening(i))
        return;
    const QString lines = m_server->listeners().ConnectionEnd(i);
    if (!lines.isEmpty())
        m_server->writeConnectionsLog(lines);
}

UsageCounters TheServerControl::usage() const
{
    UsageCounters c;
    c.runClockMs = runClockMs();
    if (!m_server)
        return c;
    c.startCount = quint32(qMax(0, m_server->settings().startCount()));
    c.listener0Up = isCasterListening(0);
    c.clients = m_server->clients().clientCount(-1);
    c.users = m_server->clients().userCount();
    c.servedStreams = m_server->labels().servedStreamCount();
    c.connections = m_server->counters().connectionCount();
    c.bytesReceived = m_server->counters().bytesReceivedRunTotal();
    c.bytesSent = m_server->clients().bytesSent(-1);
    const StreamSlotRegistry *reg = m_server->slotKeeper().slotRegistry();
    c.serialSlots = reg->count(StreamSlotRegistry::Serial);
    c.relaySlots = reg->count(StreamSlotRegistry::Relay);
    c.pushOutSlots = reg->count(StreamSlotRegistry::PushOut);
    c.nearSlots = reg->count(StreamSlotRegistry::Near);
    c.rawTcpSlots = reg->count(StreamSlotRegistry::RawTcp);
    // Live pushed-in sources are listed by the server itself; a source in
    // both lists counts once.
    c.pushInSlots = qMax(reg->count(StreamSlotRegistry::PushIn), m_server->pushInHost().pushInSources().size());
    c.slotsInUse = c.serialSlots + c.relaySlots + c.pushInSlots + c.pushOutSlots + c.nearSlots + c.rawTcpSlots;
    // No ban list yet: its counts stay zero.
    return c;
}

void TheServerControl::setLifetimeTotals(quint64 connections, quint64 bytesIn, quint64 bytesOut)
{
    if (m_server)
        m_server->counters().setLifetimeTotals(qint64(connections), qint64(bytesIn), qint64(bytesOut));
}

void TheServerControl::setStartCount(quint32 count)
{
    if (m_server)
        m_server->settings().setStartCount(int(qMin<quint32>(count, quint32(std::numeric_limits<int>::max()))));
}

void TheServerControl::setDataFilePath(const QString &path)
{
    if (m_server && !path.isEmpty())
        m_server->setDataFilePath(path);
}

void TheServerControl::openConnectionsLog(const QString &extraStartText)
{
    if (m_server)
        m_server->weeklyLog().openConnectionsLog(extraStartText);
}

void TheServerControl::writeCountsBlock()
{
    if (m_server)
        m_server->weeklyLog().writeCountsBlock(m_server->connectionsLog());
}

void TheServerControl::setQuitting(bool quitting)
{
    if (m_server)
        m_server->setQuitting(quitting);
}

void TheServerControl::closeAllClients()
{
    if (!m_server)
        return;
    // A client that the quitting caster closes does not book its own use:
    // the account store books what every counted connection used and writes
    // the whole file. The clients are closed first: a rover served by a
    // writer thread counts what that thread sent only when its writer is
    // let go at the close, and its end record carries that count, so the
    // account books the same bytes as the end records.
    m_server->clients().CloseAllClients(nullptr, -1);
    if (UserAccountStore *store = m_server->stores().userAccounts())
        store->saveAtShutdown();
}

void TheServerControl::writeConnectionRecords(bool withCounts)
{
    if (m_server)
        m_server->weeklyLog().writeStreamRecords(withCounts);
}

void TheServerControl::shutDownAllStreams()
{
    if (m_server)
        m_server->streamShutdown().shutDownStreams();
}

bool TheServerControl::serialSendsPending() const
{
    if (!m_server)
        return false;
    for (StreamSlot *slot : m_server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::Serial)) {
        auto *source = dynamic_cast<serialBaseStation *>(slot);
        if (source && source->isTearingDown())
            return true;
    }
    return false;
}

bool TheServerControl::peersClosing() const
{
    return m_server && m_server->clients().peersClosing();
}

void TheServerControl::writeShutdownLog()
{
    if (m_server)
        m_server->weeklyLog().closeConnectionsLog();
}

void TheServerControl::writeConnectionsLog(const QString &text)
{
    if (m_server)
        m_server->writeConnectionsLog(text);
}
