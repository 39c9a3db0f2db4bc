#include "caster/theserver.h"

#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"

TheServer::TheServer(QObject *parent, bool verbose, Console *console)
    : QTcpServer(parent), m_verbose(verbose), m_console(console),
      m_dataFilePath(DataFolder::path())
{
    loadListenerSettings();

    m_connectionsLog.setOwner(console, QStringLiteral("SVR"), QStringLiteral("SVR"), verbose);
    m_connectionsLog.setNaming(m_dataFilePath + QStringLiteral("VESKlogs/WklyConnections"),
                               QStringLiteral("csv"), true, 10);
}

TheServer::~TheServer()
{
    m_connectionsLog.closeFile(true);
}

void TheServer::loadListenerSettings()
{
    // Listener 0's network keys, as stored in group "Caster-Client".
    AppSettings *s = AppSettings::instance();
    const QString group = QStringLiteral("Caster-Client");
    auto text = [&](const char *key, const char *def) {
        return s->getGroupValue(group, QLatin1String(key), QLatin1String(def)).toString().trimmed();
    };
    CasterListenEntry &l = m_listeners[0];
    l.localIP = text("IP", "127.0.0.1");
    l.localPort = text("Port", "2101");
    l.publicIP = text("PublicIP", "");
    l.publicDNS = text("PublicDNS", "");
    l.publicPort = text("PublicPort", "2101");
    l.useIPmapping = s->getGroupValue(group, QStringLiteral("UseIPmapping"), false).toBool();
    l.ipMapMode = qMax(0, s->getGroupValue(group, QStringLiteral("TheIPmapMode"), 0).toInt());
}

void TheServer::writeConnectionsLog(const QString &text)
{
    m_connectionsLog.writeToLog(text.toLatin1(), true);
}

const CasterListenEntry &TheServer::listener(int i) const
{
    return m_listeners[size_t(qBound(0, i, kListenerCount - 1))];
}

QString TheServer::casterAddress(int i, int mode) const
{
    const CasterListenEntry &l = listener(i);
    if (mode == -1)
        mode = l.useIPmapping ? l.ipMapMode : 0;
    if (mode == 1)
        return l.publicIP;
    if (mode == 2)
        return l.publicDNS;
    return l.localIP;
}

quint16 TheServer::casterPort(int i, int mode) const
{
    const CasterListenEntry &l = listener(i);
    bool usePublic = mode == 1 || mode == 2;
    if (mode == -1)
        usePublic = l.useIPmapping && (l.ipMapMode == 1 || l.ipMapMode == 2);
    return quint16((usePublic ? l.publicPort : l.localPort).toUInt());
}

QString TheServer::advertisedHost(int i) const
{
    // A public text that is empty falls back to the local address.
    const CasterListenEntry &l = listener(i);
    if (l.useIPmapping && l.ipMapMode == 2 && !l.publicDNS.isEmpty())
        return l.publicDNS;
    if (l.useIPmapping && l.ipMapMode == 1 && !l.publicIP.isEmpty())
        return l.publicIP;
    return l.localIP;
}

quint16 TheServer::advertisedPort(int i) const
{
    const CasterListenEntry &l = listener(i);
    const bool usePublic = l.useIPmapping && (l.ipMapMode == 1 || l.ipMapMode == 2)
        && !l.publicPort.isEmpty();
    return quint16((usePublic ? l.publicPort : l.localPort).toUInt());
}

bool TheServer::isCasterListening(int i) const
{
    if (i == 0)
        return isListening();
    if (i < 0 || i >= kListenerCount)
        return false;
    const QTcpServer *s = m_listeners[size_t(i)].server;
    return s && s->isListening();
}

void TheServer::setQuitting(bool quitting)
{
    m_quitting = quitting;
    if (m_console)
        m_console->suspendLogging(quitting);
}
