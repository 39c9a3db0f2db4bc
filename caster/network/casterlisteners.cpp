/*
 * Runs the caster's listening ports: it loads the settings of the first, opens and closes each
 * port, and answers what address and port a listener is bound to or advertises. ServerStartUp
 * checks the TLS files and calls ConnectionStart, which binds the socket and starts an acceptor;
 * accepted descriptors go to the server with the listener's index. ConnectionEnd closes the port
 * and returns a report of the run. All of this shares the m_listeners array, in which index 0
 * stands for the server object itself, so code must reach sockets through listenerServer or treat
 * 0 apart. The remaining methods choose between local and public texts, or tell whether a target
 * leads back to this caster.
 */
#include "caster/network/casterlisteners.h"

#include "caster/connection/clientregistry.h"
#include "caster/connection/connectionprotection.h"
#include "caster/network/descriptoracceptor.h"
#include "caster/network/smserver.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/netaddress.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "protection/iplist.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

#include <cstring>

#include <sys/socket.h>

namespace {
QString localTimeText(const char *format)
{
    return QDateTime::currentDateTime().toString(QLatin1String(format));
}
} // namespace

CasterListeners::CasterListeners(TheServer *server) : QObject(server), m_server(server)
{
    // Names count from 1 while indexes count from 0: index 0 is "Caster-1".
    for (int i = 0; i < kCount; ++i)
        m_listeners[size_t(i)].name = QStringLiteral("Caster-%1").arg(i + 1);
}

CasterListeners::~CasterListeners() = default;

void CasterListeners::log(const QString &text, int level, int type) const
{
    // Without a console the message is dropped, so callers need no check of their own.
    if (Console *console = m_server->console())
        console->addEntry(m_server->logSource(), m_server->logTagText(), text, false, level, type);
}

qint64 CasterListeners::nowMs() const
{
    return m_server->clock()->monotonicMs();
}

QString CasterListeners::boundPortText(int i) const
{
    // The live port wins over the stored text. If the setting was edited to "2102" while the
    // socket still runs on 2101, this returns "2101"; once the port is closed it returns "2102".
    const int index = qBound(0, i, kCount - 1);
    const quint16 port = isCasterListening(index) ? listeningPort(index) : 0;
    return port ? QString::number(port) : listenerEntry(index).localPort;
}

void CasterListeners::loadListenerSettings()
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
    l.useIPmapping = s->getSwitch(group, QStringLiteral("UseIPmapping"), false);
    // A negative stored mode becomes 0, which stands for the local address.
    l.ipMapMode = qMax(0, s->getGroupValue(group, QStringLiteral("TheIPmapMode"), 0).toInt());
}


CasterListenEntry &CasterListeners::listenerEntry(int i)
{
    // An index out of range is clamped, not refused: -1 gives the first entry and one past the end
    // gives the last. Callers that must reject a bad index have to check it before they come here.
    return m_listeners[size_t(qBound(0, i, kCount - 1))];
}

const CasterListenEntry &CasterListeners::listenerEntry(int i) const
{
    return m_listeners[size_t(qBound(0, i, kCount - 1))];
}

QTcpServer *CasterListeners::listenerServer(int i)
{
    // Entry 0 holds no server pointer, because the caster server is that listener itself. Unlike
    // listenerEntry, a bad index gives null here.
    if (i == 0)
        return m_server;
    if (i < 0 || i >= kCount)
        return nullptr;
    return m_listeners[size_t(i)].server.data();
}

DescriptorAcceptor *CasterListeners::acceptorFor(int i)
{
    CasterListenEntry &l = m_listeners[size_t(i)];
    // The acceptor is made once and kept over restarts of the port, so its signals are connected
    // only once. The index is captured by value, which lets one handler serve each listener. The
    // index is not checked here; the caller must have done so.
    if (!l.acceptor) {
        l.acceptor = new DescriptorAcceptor(m_server);
        connect(l.acceptor, &DescriptorAcceptor::accepted, m_server, [this, i](qintptr descriptor) { m_server->acceptSocket(descriptor, i); });
        connect(l.acceptor, &DescriptorAcceptor::shortageBegan, this, [this, i](int error, int waitMs) {
            log(QStringLiteral("<font color=red><b>WARNING:</b></font> Out of file descriptors (%1) while accepting on "
                               "<b>%2</b> Caster; new connections wait in the queue, accepting is tried again after %L3 "
                               "ms and then at most every second.")
                    .arg(QString::fromLocal8Bit(std::strerror(error)).toHtmlEscaped(),
                         m_listeners[size_t(i)].name.toHtmlEscaped())
                    .arg(waitMs),
                2);
        });
        connect(l.acceptor, &DescriptorAcceptor::shortageEnded, this, [this, i](int failures) {
            log(QStringLiteral("<b>%1</b> Caster accepts connections again, after %L2 attempts that found no free "
                               "file descriptor.")
                    .arg(m_listeners[size_t(i)].name.toHtmlEscaped())
                    .arg(failures),
                2);
        });
    }
    return l.acceptor;
}

void CasterListeners::stopListener(int i)
{
    // The acceptor stops first, while the socket it was started on is still open. Either part may
    // be absent, so this can also be called for a port that never opened.
    if (DescriptorAcceptor *a = m_listeners[size_t(i)].acceptor)
        a->stop();
    if (QTcpServer *srv = listenerServer(i))
        srv->close();
}

void CasterListeners::createExtraListener(int i)
{
    // Index 0 is excluded because it needs no object of its own. An object that exists is kept, so
    // a restart reuses it; only a null pointer leads to a new one, which the server owns as
    // parent.
    if (i < 1 || i >= kCount || m_listeners[size_t(i)].server)
        return;
    m_listeners[size_t(i)].server = new smServer(m_server, m_server->isVerbose(), m_server->console(), m_server, i);
}

// Tells whether a host text names this computer, in three steps: loopback and any-addresses, then
// the addresses of its network interfaces, then its own names. A text that parses as an address
// never reaches the name comparison.
bool CasterListeners::isThisMachine(const QString &hostIn)
{
    QString host = hostIn.trimmed().toLower();
    // Brings the different spellings to one form: "LocalHost." becomes "localhost", and "[::1]"
    // becomes "::1", which setAddress can read.
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return false;
    QHostAddress address;
    if (address.setAddress(host)) {
        // Connecting to the any-address reaches this machine too.
        if (address.isLoopback() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6)
            return true;
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped && (v4 == 0 || (v4 >> 24) == 127))
            return true;
        for (const QHostAddress &own : QNetworkInterface::allAddresses()) {
            // The tolerant comparison treats an IPv4 address and its IPv6-mapped form as equal,
            // which a plain comparison would not.
            if (own.isEqual(address, QHostAddress::TolerantConversion))
                return true;
        }
        return false;
    }
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))
        || host == QLatin1String("localhost.localdomain"))
        return true;
    // This machine's names as it knows them itself, never asked of a DNS.
    const QString name = QHostInfo::localHostName().toLower();
    // With an empty name the comparisons below would have nothing valid to match against.
    if (name.isEmpty())
        return false;
    const QString shortName = name.section(QLatin1Char('.'), 0, 0);
    const QString domain = QHostInfo::localDomainName().toLower();
    // Accepts the full name, the part before its first dot, and that short part with the domain
    // added. The domain must not be empty, or "name." with nothing after the dot would be
    // compared.
    return host == name || host == shortName || (!domain.isEmpty() && host == shortName + QLatin1Char('.') + domain);
}

// Tells whether a connection to the host text would arrive at a socket bound to the given address.
// It compares texts and addresses only and asks no DNS, so it is meant to follow isThisMachine,
// which settles whether the host is local at all.
bool CasterListeners::reachesBoundAddress(const QString &hostIn, const QString &boundText)
{
    QHostAddress bound;
    // An unset or unreadable address is taken as every address: the early
    // check then refuses rather than lets a push back in.
    if (!bound.setAddress(boundText.trimmed()) || bound == QHostAddress::AnyIPv4 || bound == QHostAddress::AnyIPv6
        || bound == QHostAddress::Any)
        return true;
    QString host = hostIn.trimmed().toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    QHostAddress address;
    if (!address.setAddress(host)) {
        // "localhost" is the loopback address; any other name of this
        // machine may stand for an address of it the text does not show.
        const bool loopbackName = host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))
            || host == QLatin1String("localhost.localdomain");
        return loopbackName && (bound.isEqual(QHostAddress(QHostAddress::LocalHost), QHostAddress::TolerantConversion)
                                || bound == QHostAddress(QHostAddress::LocalHostIPv6));
    }
    // A connection to the any-address goes to the loopback address.
    if (address == QHostAddress::AnyIPv4)
        address = QHostAddress(QHostAddress::LocalHost);
    else if (address == QHostAddress::AnyIPv6)
        address = QHostAddress(QHostAddress::LocalHostIPv6);
    return address.isEqual(bound, QHostAddress::TolerantConversion);
}

// Tells whether host and port lead back to one of this caster's listeners, which would make a push
// feed itself. A listener matches either by its bound address, when the host is this machine, or
// by one of the addresses it advertises.
bool CasterListeners::reachesOwnListener(const QString &hostIn, quint16 port) const
{
    const QString host = hostIn.trimmed();
    if (host.isEmpty() || port == 0)
        return false;
    const bool local = isThisMachine(host);
    for (int i = 0; i < kCount; ++i) {
        const CasterListenEntry &l = listenerEntry(i);
        const bool listening = isCasterListening(i);
        if (local && reachesBoundAddress(host, l.localIP)) {
            const quint16 bound = listening ? listeningPort(i) : 0;
            // The stored port also counts for listener 0 and for auto-start listeners that are not
            // running yet, since they may open it later. For a running listener both ports count,
            // so a port edited in the settings is covered before the restart.
            const quint16 stored = (listening || i == 0 || l.autoStart) ? quint16(l.localPort.toUInt()) : 0;
            // A missing port is 0 here and cannot match, because a requested port of 0 was turned
            // away at the top.
            if (port == bound || port == stored)
                return true;
        }
        // Advertised addresses count only for a listener that is running.
        if (!listening)
            continue;
        // Tries the local address, the public IP and the public DNS name, each with the port
        // belonging to that mode, whether or not the mapping is switched on. This finds a way back
        // through a router, where the host is not an address of this machine.
        for (int mode : {0, 1, 2}) {
            const QString advertised = casterAddress(i, mode);
            if (!advertised.isEmpty() && advertised.compare(host, Qt::CaseInsensitive) == 0
                && getListenerText(i, mode).toUInt() == port)
                return true;
        }
    }
    return false;
}

quint16 CasterListeners::listeningPort(int i) const
{
    if (i == 0)
        return m_server->serverPort();
    const QTcpServer *s = listenerEntry(i).server.data();
    return s ? s->serverPort() : 0;
}

// Starts or restarts one listener and logs the outcome. It returns false on a bad index, a missing
// TLS file or a socket that did not open; the TLS files are only checked for existence here, not
// loaded.
bool CasterListeners::ServerStartUp(int i)
{
    if (i < 0 || i >= kCount)
        return false;
    if (m_server->isVerbose())
        log(QStringLiteral("In TheServer::ServerStartUp( %1 )").arg(i), 4);
    CasterListenEntry &l = m_listeners[size_t(i)];
    const qint64 now = nowMs();
    // A restart without a ConnectionEnd in between books the earlier period first. Started at 1000
    // ms and restarted at 61000 ms, the listener gets 60000 ms added to its total before the new
    // period begins.
    if (l.uptimeStartMs >= 0)
        l.totalRunMs += now - l.uptimeStartMs;
    l.uptimeStartMs = now;

    bool failed = false;
    if (l.secure) {
        if (!QFile::exists(l.certPath)) {
            log(QStringLiteral("<font color=red>ERROR, Starting Caster <b>%1</b> aborted.</font> The <b>CERT</b> "
                               "file not found at path: <br> &nbsp;&nbsp;%2 ")
                    .arg(l.name.toHtmlEscaped(), l.certPath.toHtmlEscaped()),
                2);
            failed = true;
        }
        // Checked even when the certificate is missing, so that one attempt reports both files.
        if (!QFile::exists(l.keyPath)) {
            log(QStringLiteral("<font color=red>ERROR, Starting Caster <b>%1</b> aborted.</font> The <b>KEY</b> "
                               "file not found at path: <br> &nbsp;&nbsp;%2 ")
                    .arg(l.name.toHtmlEscaped(), l.keyPath.toHtmlEscaped()),
                2);
            failed = true;
        }
    }
    if (!failed && !ConnectionStart(i, m_server->isVerbose())) {
        log(QStringLiteral("&nbsp;<font color=red><b>ERROR:</b></font> Opening server socket failed."), 2, 6);
        failed = true;
    }
    if (failed) {
        log(QStringLiteral("&nbsp;<font color=red><b>ERROR:</b></font> Unable to start Caster Service, check your "
                           "settings.[Is IP corrrect, is the cable plugged in?]"),
            2, 6);
        const int port = l.localPort.toInt();
        const QString service = tcpPortServiceName(port);
        // 2101 is the usual NTRIP port and the default here, so only another port gets the hint
        // that some other service may be using it.
        if (port != 2101 && !service.isEmpty())
            log(QStringLiteral("<b>FYI:</b> That port is also known to be used for: ") + service, 6);
        return false;
    }
    if (isCasterListening(i)) {
        const QString secure =
            l.secure ? QStringLiteral("[<font color=blue><b>Secure Connection</b></font>]") : QString();
        if (i == 0)
            log(QStringLiteral("&nbsp;&nbsp;&nbsp; <font size=4 color=blue><b>VESK Prime Caster is now "
                               "On-Line</b></font>, &nbsp;&nbsp;%1 Waiting to service inbound NTCIP Client "
                               "connections...<br>")
                    .arg(secure),
                4);
        else
            log(QStringLiteral("&nbsp;&nbsp;&nbsp; <font size=4 color=blue><b>VESK is now On-Line</b></font>, "
                               "&nbsp;&nbsp;Caster <b><i>%1</i></b>&nbsp; %2 %3 Waiting to service inbound NTCIP "
                               "Client connections...<br>")
                    .arg(l.name.toHtmlEscaped(), listenerAddressText(i), secure),
                4);
    } else {
        log(QStringLiteral("&nbsp;<b>NOTE:</b>  Not Currently Listening for NTRIP Client connections."), 2, 5);
    }
    if (m_server->protection()) {
        // A temporary record on the stack carries the caster's own address and port into the
        // protection list, marked by its note as belonging to this machine. It ends with this
        // block.
        MountPt machine;
        machine.setType(MountPtType::Caster);
        machine.setName(QStringLiteral("VESK Caster IP"));
        machine.setIpAddress(l.localIP);
        machine.setPort(quint16(l.localPort.toUInt()));
        m_server->protection()->addConnect(&machine, IPlist::machineIpNote(l.name));
    }
    return true;
}

bool CasterListeners::ConnectionStart(int i, bool trace)
{
    if (i < 0 || i >= kCount)
        return false;
    if (trace)
        log(QStringLiteral("In TheServer::ConnectionStart()"), 4);
    // The listener's present clients are closed before its socket is replaced, on a first start as
    // on a restart.
    m_server->clients().CloseAllClients(nullptr, i);
    CasterListenEntry &l = m_listeners[size_t(i)];
    // Must come before listenerServer: on a first start the entry has no object yet, and the
    // pointer fetched below would be null.
    if (i > 0)
        createExtraListener(i);
    QTcpServer *srv = listenerServer(i);

    bool ok = false;
    QHostAddress address;
    if (!address.setAddress(l.localIP)) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to set IP Address: [") + l.localIP.toHtmlEscaped()
                + QStringLiteral("] <br><font color=red><b>ERROR:</b></font> &nbsp;&nbsp;&nbsp;  ...is this a valid "
                                 "IPV4/6 address? "),
            2);
    } else {
        log(QStringLiteral("Opening %1socket using: <b>%2</b> on port: <b>%3</b>")
                .arg(l.secure ? QStringLiteral("secure ") : QString(), l.localIP.toHtmlEscaped(),
                     l.localPort.toHtmlEscaped()),
            6);
        // QTcpServer refuses to listen while it is already listening, so a restart has to close
        // the old socket first.
        if (srv->isListening())
            stopListener(i);
        ok = srv->listen(address, quint16(l.localPort.toUInt()));
        if (ok) {
            // Qt listens with a backlog of 50; bursts of connections need more.
            ::listen(int(srv->socketDescriptor()), 4096);
            // Started only after listen has succeeded, because the acceptor needs an open
            // listening descriptor.
            acceptorFor(i)->start(srv);
        }
    }

    QString message;
    if (ok) {
        // Shows the address and port read back from the socket, while the failure message can only
        // show the stored texts.
        message = QStringLiteral("&nbsp;<b><font color=blue>%1 Caster: Was started, </font></b> -  <nobr>Listening "
                                 "on IP:<b>%2</b> &nbsp; Port:<b>%3</b></nobr> ")
                      .arg(l.name.toHtmlEscaped(), srv->serverAddress().toString(),
                           QString::number(srv->serverPort()));
        if (trace)
            log(QStringLiteral("Updating internal DDNS entry, Caster Online()"), 4);
    } else {
        message = QStringLiteral("&nbsp;<b><font color=red>ERROR:</font> %1 Caster not started! </b> - <nobr>Attempt "
                                 "was on IP:%2 &nbsp; Port:%3</nobr> <br>&nbsp;&nbsp;&nbsp;Err: [%4] %5")
                      .arg(l.name.toHtmlEscaped(), l.localIP.toHtmlEscaped(), l.localPort.toHtmlEscaped(),
                           QString::number(int(srv->serverError())), srv->errorString().toHtmlEscaped());
    }
    log(QStringLiteral("%1 &nbsp;&nbsp; at %2 (local time)<br>")
            .arg(message, localTimeText("ddd MMMM dd yyyy, hh:mm:ssAP")),
        2);
    // After a failure the acceptor and the socket are both brought to the stopped state, so that
    // no acceptor stays behind without a port.
    if (!ok)
        stopListener(i);
    m_server->scheduler().manageDeadClients();
    return ok;
}

// Closes one listener and returns two report lines, each starting with "# " and ending with CR LF;
// a bad index gives an empty text. Only the first line also goes to the console log.
QString CasterListeners::ConnectionEnd(int i)
{
    if (i < 0 || i >= kCount)
        return QString();
    if (m_server->isVerbose())
        log(QStringLiteral("In TheServer::ConnectionEnd( %1 )").arg(i), 4);
    m_server->clients().CloseAllClients(nullptr, i);
    CasterListenEntry &l = m_listeners[size_t(i)];
    // Taken before the port closes; -1 tells the text function that no listening period was
    // running.
    const qint64 ranMs = l.uptimeStartMs >= 0 ? nowMs() - l.uptimeStartMs : -1;
    // The port the listener ran on: the settings may name a new one by now.
    const QString ranPort = boundPortText(i);
    const QString line1 = QStringLiteral("%1 Caster: Disconnected, [%2:%3], ran for, %4\r\n")
                              .arg(l.name, l.localIP, ranPort, durationText(ranMs, false, false));
    // The run's totals: streams that have ended count too. The line reads
    // "served <what went out> of data from <what came in> of input data".
    quint64 in = 0, out = 0;
    m_server->weeklyLog().streamByteTotals(&in, &out);
    const QString line2 = QStringLiteral("# %1 Caster: Served, %2, clients, %3, of data from, %4, of input data\r\n")
                              .arg(l.name, QString::number(l.acceptedConnections), bytesText(out), bytesText(in));
    // The listening socket closes at once; connections already accepted are
    // handled by the sweep, so nothing waits here.
    stopListener(i);
    // Logged after stopListener, but built from texts collected before it, since boundPortText
    // would now return the stored port.
    log(QStringLiteral("&nbsp;<font color=%1><b>%2</b></font> &nbsp;&nbsp; <nobr>at %3 (local machine time)</nobr><br>")
            .arg(QStringLiteral("blue"), line1.toHtmlEscaped(), localTimeText("ddd MMMM dd yyyy, hh:mm:ssAP")),
        2);
    if (l.uptimeStartMs >= 0) {
        l.totalRunMs += nowMs() - l.uptimeStartMs;
        // Marks the period as booked, so a second call cannot add the same time again.
        l.uptimeStartMs = -1;
    }
    if (m_server->isVerbose())
        log(QStringLiteral("Updating internal DDNS entry, Caster is Offline()"), 4);
    m_server->scheduler().manageDeadClients();
    return QStringLiteral("# ") + line1 + line2;
}

int CasterListeners::listenerIndexOf(const QTcpServer *server) const
{
    // Needed before the loop: entry 0 holds a null server pointer, and a null argument would
    // otherwise match it and be reported as listener 0.
    if (!server)
        return -1;
    if (server == m_server)
        return 0;
    for (int i = 0; i < kCount; ++i) {
        if (m_listeners[size_t(i)].server.data() == server)
            return i;
    }
    return -1;
}

bool CasterListeners::isCasterListening(int i) const
{
    if (i == 0)
        return m_server->isListening();
    // A bad index is answered with false instead of being clamped; otherwise it would report the
    // state of the last listener.
    if (i < 0 || i >= kCount)
        return false;
    const QTcpServer *s = m_listeners[size_t(i)].server;
    return s && s->isListening();
}

qint64 CasterListeners::casterUpTime(int i) const
{
    const CasterListenEntry &l = listenerEntry(qMax(0, i));
    // Covers the present period only; earlier ones are in totalRunMs. Without a running period the
    // result is 0.
    return l.uptimeStartMs >= 0 ? nowMs() - l.uptimeStartMs : 0;
}

bool CasterListeners::inStartupPhase(int i) const
{
    if (i < 0 || i >= kCount || !isCasterListening(i))
        return false;
    // The limit itself is outside the phase: with a phase of 5000 ms, an uptime of 4999 is inside
    // and 5000 is not. A phase of 0 therefore switches it off.
    return casterUpTime(i) < startupPhaseMs();
}

namespace {
// One value for the whole process, shared by the static getter and setter below.
qint64 g_startupPhaseMs = CasterListeners::kStartupPhaseMs;
} // namespace

qint64 CasterListeners::startupPhaseMs()
{
    return g_startupPhaseMs;
}

void CasterListeners::setStartupPhaseMs(qint64 ms)
{
    // Zero is a valid setting; a negative value restores the built-in default.
    g_startupPhaseMs = ms >= 0 ? ms : kStartupPhaseMs;
}

bool CasterListeners::isListenerNameTaken(const QString &name, int i) const
{
    const QString upper = name.toUpper();
    for (int k = 0; k < kCount; ++k) {
        // The listener's own entry is skipped, so it can keep its name or change only its letter
        // case. An index of -1 skips none and checks the name against all listeners.
        if (k != i && m_listeners[size_t(k)].name.toUpper() == upper)
            return true;
    }
    return false;
}

QString CasterListeners::listenersDescription(const QString &prefix, const QString &suffix) const
{
    // The listeners the installation runs: listener 0 and every further one
    // that has its listening object.
    QString text;
    for (int i = 0; i < kCount; ++i) {
        const CasterListenEntry &l = m_listeners[size_t(i)];
        // The test is for the object, not for an open port, so a further listener that was stopped
        // is still described.
        if (i > 0 && !l.server)
            continue;
        // What the listener is reached at: without a mapping (or its public
        // values) that is its own address and port, not a stored default.
        const QString port = boundPortText(i);
        // Each public value falls back on its own: with the mapping on and only a public port
        // stored, the text shows the local IP with that public port, and "none" for the DNS name.
        const QString publicIp = l.useIPmapping && !l.publicIP.isEmpty() ? l.publicIP : l.localIP;
        const QString publicPort = l.useIPmapping && !l.publicPort.isEmpty() ? l.publicPort : port;
        const QString publicDns = l.useIPmapping && !l.publicDNS.isEmpty()
            ? QStringLiteral("%1:%2").arg(l.publicDNS, publicPort)
            : QStringLiteral("none");
        text += QStringLiteral("%1Local IP: %2:%3 Caster: %4 ").arg(prefix, l.localIP, port, l.name);
        text += QStringLiteral("  (%1:%2) Public IP: %3:%4  Public DNS: %5 %6")
                    .arg(l.useIPmapping ? QStringLiteral("T") : QStringLiteral("F"), QString::number(l.ipMapMode),
                         publicIp, publicPort, publicDns, suffix);
    }
    return text;
}

QString CasterListeners::listenerAddressText(int i) const
{
    const CasterListenEntry &l = listenerEntry(i);
    // Public texts are used only with the mapping on and mode 1 or 2; another mode means the local
    // address with the bound port. There is no fallback for an empty public text here, so mode 1
    // with neither public IP nor public port stored gives ":", shown as the note below.
    const bool mapped = l.useIPmapping && (l.ipMapMode == 1 || l.ipMapMode == 2);
    const QString host = !l.useIPmapping ? l.localIP
        : l.ipMapMode == 1               ? l.publicIP
        : l.ipMapMode == 2               ? l.publicDNS
                                         : l.localIP;
    const QString text = QStringLiteral("%1:%2").arg(host, mapped ? l.publicPort : boundPortText(i));
    // Shown in HTML labels and pages: the address is escaped here, the note is
    // markup of its own.
    return text == QLatin1String(":") ? QStringLiteral("<i>is Not Set</i>") : text.toHtmlEscaped();
}

QString CasterListeners::casterHostPort(int i) const
{
    // Host and port change over together: when the public host of the chosen mode is empty, the
    // result is the local address with the bound port. The text is not escaped, so a caller that
    // puts it into HTML must do that.
    const CasterListenEntry &l = listenerEntry(i);
    if (l.useIPmapping && l.ipMapMode == 2 && !l.publicDNS.isEmpty())
        return QStringLiteral("%1:%2").arg(l.publicDNS, l.publicPort);
    if (l.useIPmapping && l.ipMapMode == 1 && !l.publicIP.isEmpty())
        return QStringLiteral("%1:%2").arg(l.publicIP, l.publicPort);
    return QStringLiteral("%1:%2").arg(l.localIP, boundPortText(i));
}

QString CasterListeners::advertisedAddress(int i) const
{
    const CasterListenEntry &l = listenerEntry(i);
    const bool mapped = l.useIPmapping && (l.ipMapMode == 1 || l.ipMapMode == 2);
    const QString host = !l.useIPmapping ? l.localIP
        : l.ipMapMode == 1               ? l.publicIP
        : l.ipMapMode == 2               ? l.publicDNS
                                         : l.localIP;
    // The port passes through a number, so a text that is not numeric comes out as 0.
    const quint16 port = quint16((mapped ? l.publicPort : boundPortText(i)).toUInt());
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

QString CasterListeners::casterAddress(int i, int mode) const
{
    const CasterListenEntry &l = listenerEntry(qMax(0, i));
    // Mode -1 means whatever the listener is configured to advertise. Modes 1 and 2 ask for one
    // public text even with the mapping off, and it may be empty; another value gives the local
    // address.
    if (mode == -1)
        mode = l.useIPmapping ? l.ipMapMode : 0;
    if (mode == 1)
        return l.publicIP;
    if (mode == 2)
        return l.publicDNS;
    return l.localIP;
}

QString CasterListeners::getListenerText(int i, int mode) const
{
    const CasterListenEntry &l = listenerEntry(qMax(0, i));
    bool usePublic = mode == 1 || mode == 2;
    // The modes must keep the meaning they have in casterAddress, because reachesOwnListener pairs
    // the address from there with the port from here.
    if (mode == -1)
        usePublic = l.useIPmapping && (l.ipMapMode == 1 || l.ipMapMode == 2);
    return usePublic ? l.publicPort : boundPortText(i);
}

quint16 CasterListeners::casterPort(int i, int mode) const
{
    return quint16(getListenerText(i, mode).toUInt());
}

QString CasterListeners::advertisedHost(int i) const
{
    // A public text that is empty falls back to the local address.
    const CasterListenEntry &l = listenerEntry(i);
    if (l.useIPmapping && l.ipMapMode == 2 && !l.publicDNS.isEmpty())
        return l.publicDNS;
    if (l.useIPmapping && l.ipMapMode == 1 && !l.publicIP.isEmpty())
        return l.publicIP;
    return l.localIP;
}

QString CasterListeners::advertisedPortText(int i) const
{
    const CasterListenEntry &l = listenerEntry(i);
    // The port falls back when its own text is empty, independently of the host chosen by
    // advertisedHost.
    const bool usePublic = l.useIPmapping && (l.ipMapMode == 1 || l.ipMapMode == 2) && !l.publicPort.isEmpty();
    return usePublic ? l.publicPort : boundPortText(i);
}

quint16 CasterListeners::advertisedPort(int i) const
{
    return quint16(advertisedPortText(i).toUInt());
}

QString CasterListeners::publicAddressText(int i) const
{
    // Shows the stored public values whether or not the mapping is on; with a DNS name the IP is
    // added after "at".
    const CasterListenEntry &l = listenerEntry(i);
    if (!l.publicDNS.isEmpty())
        return QStringLiteral("%1 at %2:%3").arg(l.publicDNS, l.publicIP, l.publicPort);
    return QStringLiteral("%1:%2").arg(l.publicIP, l.publicPort);
}

void CasterListeners::pauseAcceptingAll()
{
    for (const CasterListenEntry &l : m_listeners) {
        // A listener that was never started has no acceptor and is passed over. The listening
        // sockets are not closed, so resuming needs no new bind.
        if (l.acceptor)
            l.acceptor->setPaused(true);
    }
}

void CasterListeners::resumeAcceptingAll()
{
    for (const CasterListenEntry &l : m_listeners) {
        if (l.acceptor)
            l.acceptor->setPaused(false);
    }
}


QString CasterListeners::secureCasterHint() const
{
    QString found;
    int count = 0;
    for (int i = 0; i < kCount; ++i) {
        // Only a listener that is both secure and open is worth naming to a client that came to
        // the wrong port.
        if (!isCasterSecure(i) || !isCasterListening(i))
            continue;
        found += QStringLiteral("&nbsp;The Secure Caster found at: <font color=blue><b>%1</b></font>")
                     .arg(casterHostPort(i).toHtmlEscaped());
        ++count;
    }
    // An empty result lets the caller append the hint without a test of its own. Otherwise the
    // count picks the singular or the plural opening for the collected addresses.
    if (count == 0)
        return QString();
    return (count == 1 ? QStringLiteral("<br>&nbsp;&nbsp;Perhaps Client needs to connect to ")
                       : QStringLiteral("<br>&nbsp;&nbsp;Perhaps Client needs to connect one of these secure sockets:<br>"))
        + found;
}
