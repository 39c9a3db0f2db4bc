/*
 * Runs the caster: it opens and closes the listeners, takes in accepted sockets, hands stream data
 * to the clients of a mount point and sweeps out finished connections. An accepted socket becomes
 * a connection that is kept in a list and filed in an index by mount point name, which the fan-out
 * uses to find its receivers. A timer drives the sweep, and a full sweep also feeds the sandbox,
 * refreshes the display and starts the periodic tasks. Listener 0 is this object itself and the
 * further ones have their own server objects. The accounts and the connection factory must be set
 * before sockets are taken on.
 */
#include "caster/theserver.h"

#include "accounts/accountreview.h"
#include "caster/casterconnection.h"
#include "caster/castersettings.h"
#include "caster/castertablemanagement.h"
#include "caster/connectionaccounts.h"
#include "caster/connectionfactory.h"
#include "caster/connectionprotection.h"
#include "model/mountpt.h"
#include "caster/nearestview.h"
#include "caster/parsedstream.h"
#include "caster/pushedinreservations.h"
#include "caster/pushoutslotview.h"
#include "caster/rinexrunner.h"
#include "caster/serverdisplay.h"
#include "caster/serverstreams.h"
#include "caster/smserver.h"
#include "caster/streamsink.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "foundation/fileutils.h"
#include "foundation/netaddress.h"
#include "foundation/positions.h"
#include "foundation/timetexts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

// Qt's count of events posted and not yet delivered (exported by QtCore).
Q_CORE_EXPORT uint qGlobalPostedEventsCount();

namespace {
// Bounds one pass of a sweep loop, counting removed entries as well as kept ones, so the loop ends
// even if the list changes while it runs.
constexpr int kSweepStepLimit = 100000;
// Milliseconds per task, indexed by the task slots, so the order must match them: 1 minute, 5
// minutes plus 300 ms, 15 minutes plus 2.7 s, 4 hours and 12 hours. runScheduler() starts a task
// only when the elapsed time is greater than its entry.
constexpr qint64 kTaskPeriodMs[TheServer::TaskSlotCount] = {60000, 300300, 902700, 14400000, 43200000};

QString localTimeText(const char *format)
{
    return QDateTime::currentDateTime().toString(QLatin1String(format));
}

qint64 pendingEvents()
{
    return qint64(qGlobalPostedEventsCount());
}

// Closes a socket the server does not take on: the end of the connection
// goes out first, and what the peer already sent is read away, so the peer
// sees an orderly close rather than a reset.
void refuseDescriptor(qintptr descriptor)
{
    // The descriptor belongs to this function from here on and is closed on every path, so callers
    // must not touch it afterwards.
    const int fd = int(descriptor);
    ::shutdown(fd, SHUT_WR);
    char buffer[4096];
    // Closing a TCP socket with unread input makes the kernel send a reset, hence the reading.
    // MSG_DONTWAIT ends the loop as soon as nothing is waiting, so a slow peer cannot hold up the
    // event loop.
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
}
} // namespace

// Reads the settings, prepares the log and the sandbox filler, and starts the sweep timer last,
// when the state it works on is filled in. It opens no listener; that is left to ServerStartUp().
TheServer::TheServer(QObject *parent, bool verbose, Console *console)
    : QTcpServer(parent), m_verbose(verbose), m_console(console), m_clock(Clock::instance()),
      m_dataFilePath(DataFolder::path())
{
    CasterSettings::registerType();
    m_startMs = m_clock->monotonicMs();
    m_lastLabelUpdateMs = m_startMs;
    // All tasks count as run at start-up, so the first one-minute task comes after a minute and
    // the first twelve-hour task after twelve hours, not on the first sweep.
    m_taskLastRunMs.fill(m_startMs);
    m_clientVerbose = verbose;

    for (int i = 0; i < kListenerCount; ++i)
        m_listeners[size_t(i)].name = QStringLiteral("Caster-%1").arg(i + 1);
    loadListenerSettings();
    readSettings();

    m_connectionsLog.setOwner(console, m_logOwner, m_logTag, verbose);
    m_connectionsLog.setNaming(m_dataFilePath + QStringLiteral("VESKlogs/WklyConnections"),
                               QStringLiteral("csv"), true, 10);

    // Filler for sandboxed connections: 0x00-0x0A, "ABCD", CR LF and four
    // random characters.
    for (char c = 0; c <= 0x0A; ++c)
        m_sandboxFiller.append(c);
    // The control bytes before this were added one at a time because 0x00 would end a C string at
    // once; from here on ordinary text can be appended.
    m_sandboxFiller.append("ABCD\r\n");
    m_sandboxFiller.append(randomString(4).toLatin1().left(4));

    m_clients.reserve(1000);
    setMaxPendingConnections(30);

    m_tickTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_tickTimer, &QTimer::timeout, this, &TheServer::manageDeadClients);
    m_tickTimer.start(m_tickInterval);
    // This timer is only prepared here; setStartCount() starts it.
    m_promptTimer.setSingleShot(true);
    connect(&m_promptTimer, &QTimer::timeout, this, &TheServer::doNewUserPrompts);
}

// Shuts down in a fixed order: console link, stores, connections, listeners, owned stores,
// settings and at last the log file, which stays open so that the earlier steps can still write to
// it.
TheServer::~TheServer()
{
    // The console outlives the server and still takes its last log lines,
    // but must not ask a server that is winding down for its details.
    if (m_console && m_console->server() == this)
        m_console->setServer(nullptr);
    saveStoresAtExit();
    // Connections and listeners go first, then what the server owns.
    if (!m_quitting) {
        // Set before the connections are closed, so acceptSocket() refuses new sockets and a full
        // sweep stops early while the list is taken apart.
        m_quitting = true;
        m_tickTimer.stop();
    }
    // The loop works on a copy and the member is emptied first, because aborting a socket and
    // deleting a connection run handlers that may come back into this object. They then find an
    // empty list instead of one that is half deleted. The weak pointers in the copy skip a
    // connection that was deleted on the way.
    const QVector<QPointer<CasterConnection>> clients = m_clients;
    m_clients.clear();
    for (const QPointer<CasterConnection> &c : clients) {
        if (c) {
            if (QTcpSocket *s = c->socket())
                s->abort();
            delete c.data();
        }
    }
    // Counts down so that listener 0, which is this object, is closed last.
    for (int i = kListenerCount - 1; i >= 0; --i)
        stopListener(i);
    releaseStores();
    saveGeometries();
    // The window geometries have just been put into the settings, so the sync must follow them;
    // only after it does the status tell whether the write worked.
    AppSettings::instance()->sync();
    if (AppSettings::instance()->status() != QSettings::NoError)
        qWarning("The settings could not be saved at shut-down: %s",
                 qPrintable(AppSettings::instance()->fileName()));
    m_connectionsLog.closeFile(true);
}

void TheServer::loadListenerSettings()
{
    // Listener 0's network keys, as stored in group "Caster-Client".
    AppSettings *s = AppSettings::instance();
    const QString group = QStringLiteral("Caster-Client");
    // Trims each value, so a stray space around a stored address does not make the later parsing
    // fail.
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
    // A negative or unreadable mode becomes 0, for which the address methods use the local
    // address; 1 selects the public IP and 2 the public DNS name.
    l.ipMapMode = qMax(0, s->getGroupValue(group, QStringLiteral("TheIPmapMode"), 0).toInt());
}

// Fills the members from the settings, with a default for each absent key. It writes back only a
// newly made installation id. Changes made later go through the setters, which also reach the
// connections that already exist.
void TheServer::readSettings()
{
    AppSettings *s = AppSettings::instance();
    m_allowLooseNMEA = s->getMisc(QStringLiteral("allowLooseNMEA_GGA"), false).toBool();
    m_showPushIn = s->getPushed(QStringLiteral("showPUSHinConnections"), true).toBool();
    m_allowPushIn = s->getPushed(QStringLiteral("allowPUSHinConnections"), true).toBool();
    m_parsePushIn = s->getPushed(QStringLiteral("parsePUSHinConnections"), true).toBool();
    m_deleteExcessiveNMEA = s->getMisc(QStringLiteral("deleteExcessiveNMEA"), true).toBool();
    m_excessiveNMEAlimit = s->getMisc(QStringLiteral("excessiveNMEAlimit"), 50).toInt();
    m_lastBaseNum = s->getMisc(QStringLiteral("lastBaseNum"), 100).toInt();
    m_logInterval = s->getLog(QStringLiteral("logInterval"), 9).toInt();
    // One master password for the server and the reservations store: the
    // setting, its built-in value when absent; present but empty means none.
    m_pushInMasterPassword = PushedInReservations::masterPasswordSetting(s);
    m_autosortPushIn = s->getPushed(QStringLiteral("autosortPUSHinConnections"), false).toBool();
    m_autosortPushInOrder = s->getPushed(QStringLiteral("autosortPUSHinOrder"), 1).toInt();
    // The texts passed through fromBase64Text() are stored in Base64, so whatever writes these
    // keys must encode them the same way.
    m_userCasterHtml = fromBase64Text(s->getMisc(QStringLiteral("userProvidedCasterHtml"), QString()).toString());
    m_reportDecodeErrs = s->getMisc(QStringLiteral("reportDecodeErrs"), false).toBool();
    m_webApiState = s->getMisc(QStringLiteral("webApiState"), false).toBool();
    m_requireSecure = s->getMisc(QStringLiteral("requireSecure"), true).toBool();
    m_allowCustUse = s->getMisc(QStringLiteral("allowCustUse"), false).toBool();
    m_allowAdminStaffUse = s->getMisc(QStringLiteral("allowAdminStaffUse"), false).toBool();
    m_allowBetterMaps = s->getMisc(QStringLiteral("allowBetterMaps"), false).toBool();
    m_adminEmail = fromBase64Text(s->getMisc(QStringLiteral("adminEmail"), QString()).toString());
    m_adminRWPassword = fromBase64Text(s->getMisc(QStringLiteral("adminRWPassword"), QString()).toString());
    // The read-write password falls back to the key "adminPassword" when its own key is absent or
    // empty.
    if (m_adminRWPassword.isEmpty())
        m_adminRWPassword = fromBase64Text(s->getMisc(QStringLiteral("adminPassword"), QString()).toString());
    m_adminROPassword = fromBase64Text(s->getMisc(QStringLiteral("adminROPassword"), QString()).toString());
    m_allowFirstDigitUsers = s->getMisc(QStringLiteral("allowFirstDigit-Users"), false).toBool();
    m_allowFirstDigitBases = s->getMisc(QStringLiteral("allowFirstDigit-Bases"), false).toBool();
    m_useSatViewForMaps = s->getMisc(QStringLiteral("useSatViewForMaps"), false).toBool();
    m_useLargerViewForMaps = s->getMisc(QStringLiteral("useLargerViewForMaps"), false).toBool();
    m_userPathsInLine = s->getMisc(QStringLiteral("userPathsInLine"), true).toBool();
    m_usersWnmeaOnTop = s->getMisc(QStringLiteral("usersWnmeaOnTop"), true).toBool();
    // The same ten keys are listed in saveGeometries(); a key added to one list must go into the
    // other, or that window's geometry is not kept from run to run.
    for (const char *key : {"custAccountsGeometry", "custEditGeometry", "staffAccountListGeometry",
                            "staffEditGeometry", "userAccountsGeometry", "usedEditGeometry", "activeUsersGeometry",
                            "ipBanGeometry", "ipEditsGeometry", "pushResrvGeometry"})
        m_geometries.insert(QLatin1String(key),
                            s->getGroupValue(QStringLiteral("Mainwindow"), QLatin1String(key), QByteArray()).toByteArray());
    m_installId = s->getMisc(QStringLiteral("installId"), QString()).toString();
    // The id is made once, as a random 64-bit number in upper-case hexadecimal (at most 16
    // digits), and stored at once so that later runs report the same one. browserAgent() builds
    // its text from it.
    if (m_installId.isEmpty()) {
        m_installId = QString::number(QRandomGenerator::system()->generate64(), 16).toUpper();
        s->setMisc(QStringLiteral("installId"), m_installId);
    }
}

// Drops the entry when the console is gone. The console takes a plain-text flag, the opposite of
// this parameter, hence the negation; callers that pass HTML have to escape outside text
// themselves.
void TheServer::log(const QString &text, int level, int type, bool html) const
{
    if (m_console)
        m_console->addEntry(m_logOwner, m_logTag, text, !html, level, type);
}

// A monotonic reading, so ages and intervals do not jump when the wall clock is set. It can only
// be compared with other readings of the same clock.
qint64 TheServer::nowMs() const
{
    return m_clock->monotonicMs();
}

qint64 TheServer::serverUptimeMs() const
{
    return nowMs() - m_startMs;
}

// The line is written as Latin-1, so characters outside that set are lost.
void TheServer::writeConnectionsLog(const QString &text)
{
    m_connectionsLog.writeToLog(text.toLatin1(), true);
}

// ---------------------------------------------------------------------------
// Listeners

const CasterListenEntry &TheServer::listener(int i) const
{
    // An index out of range is clamped instead of refused: -1 gives listener 0 and a number too
    // high gives the last one. Callers that must tell a bad index apart have to check it first.
    return m_listeners[size_t(qBound(0, i, kListenerCount - 1))];
}

// Clamps like listener(), so a write with a bad index lands in the first or last entry.
CasterListenEntry &TheServer::listenerEntry(int i)
{
    return m_listeners[size_t(qBound(0, i, kListenerCount - 1))];
}

const CasterListenEntry &TheServer::listenerEntry(int i) const
{
    return listener(i);
}

// Unlike listener() this does not clamp: a bad index, or a further listener that has not been
// created, gives null, and callers have to check for it.
QTcpServer *TheServer::listenerServer(int i)
{
    if (i == 0)
        return this;
    if (i < 0 || i >= kListenerCount)
        return nullptr;
    return m_listeners[size_t(i)].server.data();
}

// Creates the acceptor on first use and keeps it for later starts, so its signals are connected
// only once. The index is not checked here and must be valid.
DescriptorAcceptor *TheServer::acceptorFor(int i)
{
    CasterListenEntry &l = m_listeners[size_t(i)];
    if (!l.acceptor) {
        l.acceptor = new DescriptorAcceptor(this);
        // The handlers capture the index and not the entry, so the listener's name is looked up
        // when the signal arrives and a renamed listener is reported by its present name.
        connect(l.acceptor, &DescriptorAcceptor::accepted, this, [this, i](qintptr descriptor) { acceptSocket(descriptor, i); });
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

// Stops accepting and closes the listening socket, and does no harm when either is absent.
// Connections already accepted are left alone.
void TheServer::stopListener(int i)
{
    // The acceptor works on the server's listening socket, so it has to stop before that socket is
    // closed.
    if (DescriptorAcceptor *a = m_listeners[size_t(i)].acceptor)
        a->stop();
    if (QTcpServer *srv = listenerServer(i))
        srv->close();
}

// Does nothing for listener 0, which is this object, or when the server object exists, so it can
// be called before every start.
void TheServer::createExtraListener(int i)
{
    if (i < 1 || i >= kListenerCount || m_listeners[size_t(i)].server)
        return;
    m_listeners[size_t(i)].server = new smServer(this, m_verbose, m_console, this, i);
}

// Gives the port really in use, or 0 when the listener does not exist or does not listen.
quint16 TheServer::listeningPort(int i) const
{
    if (i == 0)
        return serverPort();
    const QTcpServer *s = listener(i).server.data();
    return s ? s->serverPort() : 0;
}

// Starts one listener and reports the result: it settles the run time, checks the certificate
// files of a secure listener, opens the socket through ConnectionStart() and tells the protection
// about the machine's own address. The result is true only when the socket was opened.
bool TheServer::ServerStartUp(int i)
{
    if (i < 0 || i >= kListenerCount)
        return false;
    if (m_verbose)
        log(QStringLiteral("In TheServer::ServerStartUp( %1 )").arg(i), 4);
    CasterListenEntry &l = m_listeners[size_t(i)];
    const qint64 now = nowMs();
    // A negative start time means not running. If the listener is restarted without
    // ConnectionEnd(), the run so far is added to the total before the start time is overwritten;
    // otherwise that time would be lost.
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
        // Both files are checked even if the first is missing, so one attempt reports everything
        // that is absent.
        if (!QFile::exists(l.keyPath)) {
            log(QStringLiteral("<font color=red>ERROR, Starting Caster <b>%1</b> aborted.</font> The <b>KEY</b> "
                               "file not found at path: <br> &nbsp;&nbsp;%2 ")
                    .arg(l.name.toHtmlEscaped(), l.keyPath.toHtmlEscaped()),
                2);
            failed = true;
        }
    }
    if (!failed && !ConnectionStart(i, m_verbose)) {
        log(QStringLiteral("&nbsp;<font color=red><b>ERROR:</b></font> Opening server socket failed."), 2, 6);
        failed = true;
    }
    if (failed) {
        log(QStringLiteral("&nbsp;<font color=red><b>ERROR:</b></font> Unable to start Caster Service, check your "
                           "settings.[Is IP corrrect, is the cable plugged in?]"),
            2, 6);
        const int port = l.localPort.toInt();
        const QString service = tcpPortServiceName(port);
        // The hint that another service uses the port is left out for 2101, the default port of
        // loadListenerSettings().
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
                    .arg(l.name.toHtmlEscaped(), publicAddressText(i).toHtmlEscaped(), secure),
                4);
    } else {
        log(QStringLiteral("&nbsp;<b>NOTE:</b>  Not Currently Listening for NTRIP Client connections."), 2, 5);
    }
    if (m_protection) {
        // A temporary record that only carries the listener's own address to the protection, so it
        // can live on the stack.
        MountPt machine;
        machine.setType(MountPtType::Caster);
        machine.setName(QStringLiteral("VESK Caster IP"));
        machine.setIpAddress(l.localIP);
        machine.setPort(quint16(l.localPort.toUInt()));
        m_protection->addConnect(&machine, QStringLiteral("This is a Machine IP of your %1 VESK Caster").arg(l.name));
    }
    return true;
}

// Opens the listening socket: it creates the server object if needed, parses the address, closes a
// socket still open, listens and starts the acceptor. Success and failure are both logged with the
// local time.
bool TheServer::ConnectionStart(int i, bool trace)
{
    if (i < 0 || i >= kListenerCount)
        return false;
    if (trace)
        log(QStringLiteral("In TheServer::ConnectionStart()"), 4);
    CloseAllClients(nullptr, i);
    CasterListenEntry &l = m_listeners[size_t(i)];
    // This must come before listenerServer(), which gives null for a further listener that has no
    // object yet.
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
        // A QTcpServer that is already listening refuses another listen(), so a restart closes the
        // old socket first.
        if (srv->isListening())
            stopListener(i);
        ok = srv->listen(address, quint16(l.localPort.toUInt()));
        if (ok) {
            // Qt listens with a backlog of 50; bursts of connections need more.
            ::listen(int(srv->socketDescriptor()), 4096);
            // Starts only after listen() has worked, because before that there is no socket to
            // accept from.
            acceptorFor(i)->start(srv);
        }
    }

    QString message;
    if (ok) {
        // Reports the address and port read back from the socket, not the configured texts. They
        // differ for port 0, where the system picks a free port.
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
    // Leaves nothing half open after a failed start: the acceptor is stopped and the server
    // closed.
    if (!ok)
        stopListener(i);
    manageDeadClients();
    return ok;
}

// Stops a listener and returns two report lines for the caller, each ending in CR LF, or an empty
// text for a bad index. Run time and counts are read before the entry is reset.
QString TheServer::ConnectionEnd(int i)
{
    if (i < 0 || i >= kListenerCount)
        return QString();
    if (m_verbose)
        log(QStringLiteral("In TheServer::ConnectionEnd( %1 )").arg(i), 4);
    CloseAllClients(nullptr, i);
    CasterListenEntry &l = m_listeners[size_t(i)];
    // The value -1 stands for a listener that was not running, so that durationText() can tell
    // this from a run of 0 ms.
    const qint64 ranMs = l.uptimeStartMs >= 0 ? nowMs() - l.uptimeStartMs : -1;
    const QString line1 = QStringLiteral("&nbsp;%1 Caster: Disconnected, [%2:%3], ran for, %4\r\n")
                              .arg(l.name, l.localIP, l.localPort, durationText(ranMs, false, false));
    // The run's totals: streams that have ended count too.
    quint64 in = 0, out = 0;
    streamByteTotals(&in, &out);
    const QString line2 = QStringLiteral("# %1 Caster: Served, %2, clients, %3, of data from, %4, of input data\r\n")
                              .arg(l.name, QString::number(l.acceptedConnections), bytesText(in), bytesText(out));
    // The listening socket closes at once; connections already accepted are
    // handled by the sweep, so nothing waits here.
    stopListener(i);
    log(QStringLiteral("<font color=%1><b>%2</b></font> &nbsp;&nbsp; <nobr>at %3 (local machine time)</nobr><br>")
            .arg(QStringLiteral("blue"), line1.toHtmlEscaped(), localTimeText("ddd MMMM dd yyyy, hh:mm:ssAP")),
        2);
    // Adds the run to the total and sets the start time to -1, so a second call does not add the
    // same run again and casterUpTime() gives 0.
    if (l.uptimeStartMs >= 0) {
        l.totalRunMs += nowMs() - l.uptimeStartMs;
        l.uptimeStartMs = -1;
    }
    if (m_verbose)
        log(QStringLiteral("Updating internal DDNS entry, Caster is Offline()"), 4);
    manageDeadClients();
    return QStringLiteral("# ") + line1 + line2;
}

// Listener 0 is recognised by being this object, the others by their stored server pointer. Null
// and unknown servers give -1.
int TheServer::listenerIndexOf(const QTcpServer *server) const
{
    if (!server)
        return -1;
    if (server == this)
        return 0;
    for (int i = 0; i < kListenerCount; ++i) {
        if (m_listeners[size_t(i)].server.data() == server)
            return i;
    }
    return -1;
}

// Answers false for a bad index and for a further listener that was never created, so callers need
// no check of their own.
bool TheServer::isCasterListening(int i) const
{
    if (i == 0)
        return isListening();
    if (i < 0 || i >= kListenerCount)
        return false;
    const QTcpServer *s = m_listeners[size_t(i)].server;
    return s && s->isListening();
}

// Milliseconds since the listener's start time, or 0 when none is set. A negative index counts as
// listener 0.
qint64 TheServer::casterUpTime(int i) const
{
    const CasterListenEntry &l = listener(qMax(0, i));
    return l.uptimeStartMs >= 0 ? nowMs() - l.uptimeStartMs : 0;
}

// True only while the listener is listening and its up time is below the start-up limit; a closed
// listener is never in this phase.
bool TheServer::inStartupPhase(int i) const
{
    if (i < 0 || i >= kListenerCount || !isCasterListening(i))
        return false;
    return casterUpTime(i) < kStartupPhaseMs;
}

// Compares without regard to case and leaves out entry i, so a listener may keep its own name:
// "caster-1" is free for listener 0 while that one is called "Caster-1". An index outside the
// range, such as -1, checks all names.
bool TheServer::isListenerNameTaken(const QString &name, int i) const
{
    const QString upper = name.toUpper();
    for (int k = 0; k < kListenerCount; ++k) {
        if (k != i && m_listeners[size_t(k)].name.toUpper() == upper)
            return true;
    }
    return false;
}

// Writes one passage per listener, placed between prefix and suffix. The mapping shows as T or F
// followed by the mode, so (T:2) means that mapping to the DNS name is on.
QString TheServer::listenersDescription(const QString &prefix, const QString &suffix) const
{
    // The listeners the installation runs: listener 0 and every further one
    // that has its listening object.
    QString text;
    for (int i = 0; i < kListenerCount; ++i) {
        const CasterListenEntry &l = m_listeners[size_t(i)];
        if (i > 0 && !l.server)
            continue;
        text += QStringLiteral("%1Local IP: %2:%3 Caster: %4 ").arg(prefix, l.localIP, l.localPort, l.name);
        text += QStringLiteral("  (%1:%2) Public IP: %3:%4  Public DNS: %5:%6 %7")
                    .arg(l.useIPmapping ? QStringLiteral("T") : QStringLiteral("F"), QString::number(l.ipMapMode),
                         l.publicIP, l.publicPort, l.publicDNS, l.publicPort, suffix);
    }
    return text;
}

// The address for display. The public host and port are used only with mapping on and mode 1 or 2;
// otherwise it is the local IP with the bound port. An empty public host is not replaced here,
// unlike in casterHostPort().
QString TheServer::listenerAddressText(int i) const
{
    const CasterListenEntry &l = listener(i);
    const bool mapped = l.useIPmapping && (l.ipMapMode == 1 || l.ipMapMode == 2);
    const QString host = !l.useIPmapping ? l.localIP
        : l.ipMapMode == 1               ? l.publicIP
        : l.ipMapMode == 2               ? l.publicDNS
                                         : l.localIP;
    // With host and port both empty only the colon is left, which becomes the note that the
    // address is not set.
    const QString text = QStringLiteral("%1:%2").arg(host, mapped ? l.publicPort : boundPortText(i));
    return text == QLatin1String(":") ? QStringLiteral("<i>is Not Set</i>") : text;
}

QString TheServer::casterHostPort(int i) const
{
    const CasterListenEntry &l = listener(i);
    if (l.useIPmapping && l.ipMapMode == 2 && !l.publicDNS.isEmpty())
        return QStringLiteral("%1:%2").arg(l.publicDNS, l.publicPort);
    if (l.useIPmapping && l.ipMapMode == 1 && !l.publicIP.isEmpty())
        return QStringLiteral("%1:%2").arg(l.publicIP, l.publicPort);
    return QStringLiteral("%1:%2").arg(l.localIP, boundPortText(i));
}

// Chooses the host like listenerAddressText(), without a fall-back for an empty public host, but
// the port passes through a number.
QString TheServer::advertisedAddress(int i) const
{
    const CasterListenEntry &l = listener(i);
    const bool mapped = l.useIPmapping && (l.ipMapMode == 1 || l.ipMapMode == 2);
    const QString host = !l.useIPmapping ? l.localIP
        : l.ipMapMode == 1               ? l.publicIP
        : l.ipMapMode == 2               ? l.publicDNS
                                         : l.localIP;
    // A port text that is not a number turns into 0, so the result always ends in digits.
    const quint16 port = quint16((mapped ? l.publicPort : boundPortText(i)).toUInt());
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

// Mode -1 follows the listener's own mapping; 1 asks for the public IP and 2 for the DNS name
// whatever the mapping says. Other values give the local IP. An empty public text is returned as
// it is.
QString TheServer::casterAddress(int i, int mode) const
{
    const CasterListenEntry &l = listener(qMax(0, i));
    if (mode == -1)
        mode = l.useIPmapping ? l.ipMapMode : 0;
    if (mode == 1)
        return l.publicIP;
    if (mode == 2)
        return l.publicDNS;
    return l.localIP;
}

// Returns the port that belongs to casterAddress() with the same mode: the public port for 1 and
// 2, the bound port otherwise, and for -1 whichever the mapping selects.
QString TheServer::getListenerText(int i, int mode) const
{
    const CasterListenEntry &l = listener(qMax(0, i));
    bool usePublic = mode == 1 || mode == 2;
    if (mode == -1)
        usePublic = l.useIPmapping && (l.ipMapMode == 1 || l.ipMapMode == 2);
    return usePublic ? l.publicPort : boundPortText(i);
}

// Gives 0 when the chosen port text is empty or not a number.
quint16 TheServer::casterPort(int i, int mode) const
{
    return quint16(getListenerText(i, mode).toUInt());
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

// Decided apart from the host: only an empty public port leads back to the bound port, whether or
// not advertisedHost() fell back to the local address.
QString TheServer::advertisedPortText(int i) const
{
    const CasterListenEntry &l = listener(i);
    const bool usePublic = l.useIPmapping && (l.ipMapMode == 1 || l.ipMapMode == 2) && !l.publicPort.isEmpty();
    return usePublic ? l.publicPort : boundPortText(i);
}

quint16 TheServer::advertisedPort(int i) const
{
    return quint16(advertisedPortText(i).toUInt());
}

// Built from the public fields alone, even when mapping is off. A DNS name comes first, as in
// "name at ip:port".
QString TheServer::publicAddressText(int i) const
{
    const CasterListenEntry &l = listener(i);
    if (!l.publicDNS.isEmpty())
        return QStringLiteral("%1 at %2:%3").arg(l.publicDNS, l.publicIP, l.publicPort);
    return QStringLiteral("%1:%2").arg(l.publicIP, l.publicPort);
}

// Holds accepting on every listener that has an acceptor; the listening sockets stay open, so it
// must be undone by resumeAcceptingAll() or by the display.
void TheServer::pauseAcceptingAll()
{
    for (const CasterListenEntry &l : m_listeners) {
        if (l.acceptor)
            l.acceptor->setPaused(true);
    }
}

// The counterpart of pauseAcceptingAll(). Setting the flag to false twice changes nothing, so
// runScheduler() may call it after every pass.
void TheServer::resumeAcceptingAll()
{
    for (const CasterListenEntry &l : m_listeners) {
        if (l.acceptor)
            l.acceptor->setPaused(false);
    }
}

// ---------------------------------------------------------------------------
// Accepting and the client list

void TheServer::incomingConnection(qintptr descriptor)
{
    // Qt calls this for sockets it accepts on this object, which is listener 0.
    acceptSocket(descriptor, 0);
}

// Turns an accepted descriptor into a connection: refuse or go on, bring old tables up to date,
// create and set up the object, then register it. Until setup() receives the descriptor this
// method must dispose of it, which is why both early returns refuse it.
void TheServer::acceptSocket(qintptr descriptor, int listenerIndex)
{
    QTcpServer *srv = listenerServer(listenerIndex);
    // Without accounts or a factory no connection can be served, and a socket that was accepted
    // just before its listener closed, or during shut-down, is turned away too.
    if (!m_accounts || !m_factory || !srv || !srv->isListening() || m_quitting) {
        // Refused sockets are closed at once, so the peer learns it now.
        refuseDescriptor(descriptor);
        return;
    }
    // A connection on listener 0 may ask for a table, so stale ones are rebuilt first. The rebuild
    // is limited to once in 15 s, or in 60 s when there are more than 25 pushed-in slots. A table
    // that is not stale is left alone however old it is.
    if (listenerIndex == 0 && m_casterTable) {
        const qint64 limit = (m_streams && m_streams->pushInSlotCount() > 25) ? 60000 : 15000;
        if (m_casterTable->msecsSinceRev1Build(0) > limit && m_casterTable->isRev1Stale(0))
            m_casterTable->buildRev1Table(0);
        if (m_casterTable->msecsSinceRev2Build(0) > limit && m_casterTable->isRev2Stale(0))
            m_casterTable->buildRev2Table(0);
    }
    QPointer<CasterConnection> client = m_factory->createConnection(this);
    if (!client) {
        refuseDescriptor(descriptor);
        return;
    }
    // Makes sure that the connection has an owner, but respects a parent already given by the
    // factory.
    if (!client->parent())
        client->setParent(this);
    const int instance = nextConnectionNumber(listenerIndex);
    // Each connection keeps its own copy of these flags. The setters further down pass later
    // changes on to the connections that are already in the list.
    client->setParsePushIn(m_parsePushIn);
    client->setLooseNmeaChecking(m_allowLooseNMEA);
    client->setShowClientData(m_showClientData);
    client->setShowTableRequests(m_showTableRequests);
    // Every port hands on the client-trace setting of listener 0.
    client->setup(m_clientVerbose, instance, descriptor, listenerIndex, false);
    // This has to come after setup(), which received the descriptor: AddNewClient() watches the
    // socket's writes only if the connection has a socket by then.
    AddNewClient(client);
    if (m_casterTable)
        m_casterTable->countListenerConnection(listenerIndex);
}

// Counts the connection for its listener as well, but the number returned runs over all listeners,
// so it is unique within the run. A bad index only skips the listener's count.
int TheServer::nextConnectionNumber(int i)
{
    if (i >= 0 && i < kListenerCount)
        ++m_listeners[size_t(i)].acceptedConnections;
    return ++m_connectionCount;
}

// Called first when a connection is accepted, and again once its request is known. The first call
// adds it to the list and connects the signals; a later one only files it again in the index under
// the mount point it now has.
void TheServer::AddNewClient(QPointer<CasterConnection> client)
{
    if (!client)
        return;
    CasterConnection *c = client.data();
    if (m_meta.contains(c)) {
        if (c->bytesIn() == 0)
            log(QStringLiteral("###  DUPE Entry???  In AddNewClient(), Instance:%1    iStr:[%2]    MountPt:[%3]")
                    .arg(c->mountPt()->instance())
                    .arg(c->mountPt()->slotLabel().toHtmlEscaped(),
                         c->mountPt()->connectionText(false, true, false, false).toHtmlEscaped()),
                4);
        // The request parser hands a client in again once it knows what it
        // asks for.
        reindexClient(c);
    } else {
        m_clients.append(client);
        ClientMeta meta;
        // The sequence number grows with every new client and does not change afterwards. The
        // index buckets are sorted by it, so clients are served in the order they arrived.
        meta.seq = ++m_nextSeq;
        m_meta.insert(c, meta);
        c->setOutputProgressMs(nowMs());
        // By the time destroyed() is emitted the connection part of the object is gone, so the
        // pointer serves only as a key for the lookups and must not be followed.
        connect(c, &QObject::destroyed, this, [this, c]() { forgetClient(c); });
        if (QTcpSocket *s = c->socket()) {
            // True only for an exact QTcpSocket. A derived class such as QSslSocket has its own
            // meta object, and writeChunk() must not bypass it with a raw send.
            c->setPlainSocket(s->metaObject() == &QTcpSocket::staticMetaObject);
            // Every write the socket completes renews the progress time, which the sweep uses to
            // find receivers that have stopped taking data. The handler checks its weak pointer
            // because the socket may signal after the connection is gone.
            connect(s, &QIODevice::bytesWritten, this, [this, client]() {
                if (client)
                    client->setOutputProgressMs(nowMs());
            });
        }
        reindexClient(c);
    }
    if (m_streams) {
        if (StreamSink *stream = m_streams->findStreamSink(c->mountPt()))
            stream->addSubscriber();
    }
}

// Takes the client out of its bucket, drops the bucket once it is empty and marks the client as
// not filed. A null key means that it is in no bucket.
void TheServer::unindex(CasterConnection *client)
{
    auto meta = m_meta.find(client);
    if (meta == m_meta.end() || meta->key.isNull())
        return;
    auto bucket = m_index.find(meta->key);
    if (bucket != m_index.end()) {
        QVector<IndexEntry> &entries = *bucket;
        // The bucket is sorted by sequence number, so a binary search finds the entry. This works
        // even when the weak pointer in the entry has already been cleared.
        auto at = std::lower_bound(entries.begin(), entries.end(), meta->seq,
                                   [](const IndexEntry &e, quint64 seq) { return e.seq < seq; });
        if (at != entries.end() && at->seq == meta->seq)
            entries.erase(at);
        if (entries.isEmpty())
            m_index.erase(bucket);
    }
    meta->key = QString();
}

// Files the client under its present display name and moves it when that name has changed. It must
// be called after every change of a connection's mount point, or the fan-out will not find the
// client under its new name.
void TheServer::reindexClient(CasterConnection *client)
{
    auto meta = m_meta.find(client);
    if (meta == m_meta.end())
        return;
    // Pushed-in sources never receive stream data, and a connection that
    // asks for no mount point has nothing to be filed under.
    const MountPt *mp = client->mountPt();
    QString key;
    if (mp->type() != MountPtType::PushIn)
        key = mp->displayName(false);
    // An empty name is turned into a null string, the one form that stands for not filed.
    if (key.isEmpty())
        key = QString();
    // Qt treats a null and an empty string as equal, so the null state is compared as well as the
    // text.
    if (key == meta->key && key.isNull() == meta->key.isNull())
        return;
    unindex(client);
    if (key.isNull())
        return;
    meta->key = key;
    QVector<IndexEntry> &entries = m_index[key];
    IndexEntry entry;
    entry.seq = meta->seq;
    entry.client = client;
    // Inserting at the sorted position keeps a client that moves between mount points in its place
    // by age: number 7 goes between 5 and 9 even if 9 was filed earlier. The binary search in
    // unindex() relies on this order.
    auto at = std::lower_bound(entries.begin(), entries.end(), meta->seq,
                               [](const IndexEntry &e, quint64 seq) { return e.seq < seq; });
    entries.insert(at, entry);
}

// The key in the record is needed to find the bucket, so the index entry goes first and the record
// after it. A second call for the same client finds nothing and returns.
void TheServer::forgetClient(CasterConnection *client)
{
    unindex(client);
    m_meta.remove(client);
}

// Returns a list of its own, so callers may reindex clients while walking it. It can still hold a
// client whose name has changed since it was filed, which is why callers compare the display name
// again.
QVector<CasterConnection *> TheServer::clientsForMountPt(const QString &displayName) const
{
    QVector<CasterConnection *> out;
    const auto bucket = m_index.constFind(displayName);
    if (bucket == m_index.constEnd())
        return out;
    for (const IndexEntry &e : *bucket) {
        if (e.client)
            out.append(e.client.data());
    }
    return out;
}

void TheServer::CloseAllClients(const MountPt *match, int listenerIndex)
{
    if (m_verbose && !m_clients.isEmpty())
        log(QStringLiteral("In CloseAllClients, with %2 active clients to shut down.").arg(m_clients.size()), 2);
    int pushIns = 0;
    if (listenerIndex == -1 && !match) {
        for (int i = 0; i < m_clients.size(); ++i) {
            CasterConnection *c = m_clients.at(i);
            if (!c || !c->socket())
                continue;
            if (c->isPushInSource())
                ++pushIns;
            else
                c->socket()->disconnectFromHost();
            c->setDisconnect(QStringLiteral("Close all"), true);
        }
    } else if (listenerIndex == -1 && match) {
        // Only ordinary clients of exactly this display name are closed; the pushed-in source that
        // feeds the stream is passed over.
        const QString name = match->displayName(false);
        for (CasterConnection *c : clientsForMountPt(name)) {
            if (!c->socket() || c->isPushInSource() || c->mountPt()->type() != MountPtType::Client
                || c->mountPt()->displayName(false) != name)
                continue;
            c->socket()->disconnectFromHost();
            c->setDisconnect(QStringLiteral("Close match"), true);
        }
        if (m_streams) {
            if (StreamSink *stream = m_streams->findStreamSink(match))
                stream->setCurrentClients(0);
        }
    }
    manageDeadClients();
    if (pushIns > 0)
        log(QStringLiteral("Left active %1 <b>Ntrip Clients</b> who are providing <b>NTRIP Caster</b> PUSH-In data...")
                .arg(pushIns),
            6);
}

// Null means either an index out of range or an entry whose connection has already been deleted.
CasterConnection *TheServer::clientAt(int index) const
{
    if (index < 0 || index >= m_clients.size())
        return nullptr;
    return m_clients.at(index).data();
}

// A negative index gives the plain length of the list, including entries that are dead or marked.
// For a listener only unmarked connections of type Client or PushIn count, so the counts of all
// listeners need not add up to that length.
int TheServer::clientCount(int listenerIndex) const
{
    if (listenerIndex < 0)
        return m_clients.size();
    int n = 0;
    for (const QPointer<CasterConnection> &c : m_clients) {
        if (!c || c->isMarkedForDisconnect() || c->listenerIndex() != listenerIndex)
            continue;
        const int type = c->mountPt()->type();
        if (type == MountPtType::Client || type == MountPtType::PushIn)
            ++n;
    }
    return n;
}

// Walks the whole list and compares name(), not the display name of the index. The two can differ:
// a client of a near stream keeps the near name while its display name is the base that serves it.
int TheServer::clientCountForMountPt(const QString &name) const
{
    int n = 0;
    for (const QPointer<CasterConnection> &c : m_clients) {
        if (c && c->mountPt()->name() == name)
            ++n;
    }
    return n;
}

// Counts the receivers of a stream through the index and leaves out the source itself.
int TheServer::userCountForMountPt(const QString &displayName) const
{
    int n = 0;
    for (CasterConnection *c : clientsForMountPt(displayName)) {
        if (!c->isPushInSource() && c->mountPt()->displayName(false) == displayName)
            ++n;
    }
    return n;
}

// The names are sorted without regard to case, and their spaces become non-breaking ones for HTML.
// The rest of the text is not escaped here.
QStringList TheServer::userNamesForMountPt(const QString &displayName) const
{
    QStringList names;
    for (CasterConnection *c : clientsForMountPt(displayName)) {
        if (!c->isPushInSource() && c->mountPt()->displayName(false) == displayName)
            names.append(c->mountPt()->userOrLabel().replace(QLatin1Char(' '), QStringLiteral("&nbsp;")));
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// Adds one entry per user to each list, so the same position in all of them belongs to the same
// user. Every list except baselines is required; if one is missing nothing is filled in and the
// result is 0.
int TheServer::connectedUserDetails(const QString &displayName, QStringList *users, QStringList *ips,
                                    QStringList *ports, QStringList *durations, QStringList *nmeaCounts,
                                    QStringList *fixes, QStringList *ages, QStringList *satellites,
                                    QStringList *baselines) const
{
    if (!users || !ips || !ports || !durations || !nmeaCounts || !fixes || !ages || !satellites)
        return 0;
    int n = 0;
    for (CasterConnection *c : clientsForMountPt(displayName)) {
        const MountPt *mp = c->mountPt();
        if (c->isPushInSource() || mp->displayName(false) != displayName)
            continue;
        users->append(mp->userOrLabel());
        ips->append(mp->ipAddress());
        ports->append(QString::number(mp->port()));
        durations->append(c->connectedTimeText());
        nmeaCounts->append(QStringLiteral("%L1").arg(c->nmeaCount()));
        fixes->append(c->nmeaCount() > 0 ? c->ggaFixQualityText() : QStringLiteral("-"));
        ages->append(c->ggaAgeOfCorrections());
        const QString sats = c->ggaSatCount();
        satellites->append(sats);
        if (baselines) {
            double metres = c->baseline();
            // The baseline is worked out anew only when the stored one is not positive and the
            // last position had satellites.
            if (metres <= 0 && sats.toInt() > 0)
                metres = c->computeBaseline();
            baselines->append(distanceText(metres, 2, false, false));
        }
        ++n;
    }
    return n;
}

// Finds a live connection by address and by user name or slot label, passing over those marked for
// disconnect. The port must match unless anyPort is set. The first match in list order is
// returned.
CasterConnection *TheServer::findClient(const QString &user, const QString &ip, quint16 port, bool anyPort) const
{
    if (user.isEmpty() || ip.isEmpty())
        return nullptr;
    // Both addresses go through padIpText(), so they are compared in one written form.
    const QString wanted = padIpText(ip);
    for (const QPointer<CasterConnection> &c : m_clients) {
        if (!c || c->isMarkedForDisconnect())
            continue;
        const MountPt *mp = c->mountPt();
        if (padIpText(mp->ipAddress()) != wanted || (!anyPort && mp->port() != port))
            continue;
        if (mp->userName() == user || mp->slotLabel() == user)
            return c.data();
    }
    return nullptr;
}

// Matches the exact address text and port of the peer. Unlike findClient() it also returns a
// connection that is already marked for disconnect.
CasterConnection *TheServer::clientAtPeer(const MountPt *peer) const
{
    if (!peer)
        return nullptr;
    for (const QPointer<CasterConnection> &c : m_clients) {
        if (c && c->mountPt()->ipAddress() == peer->ipAddress() && c->mountPt()->port() == peer->port())
            return c.data();
    }
    return nullptr;
}

// Compares the numeric IPv4 address over the whole list, so marked connections count until the
// sweep has removed them.
int TheServer::clientCountForIp(quint32 ip) const
{
    int n = 0;
    for (const QPointer<CasterConnection> &c : m_clients) {
        if (c && c->mountPt()->ipv4Number() == ip)
            ++n;
    }
    return n;
}

QString TheServer::clientListText() const
{
    QString text = QStringLiteral("<br><font color=green>The Current <b>ClientList array</b> has <b>%1</b> active "
                                  "members</font>, consisting of:")
                       .arg(m_clients.size());
    if (m_clients.isEmpty())
        return text + QStringLiteral("<br>&nbsp;&nbsp;List is empty.");
    for (int i = 0; i < m_clients.size(); ++i) {
        const CasterConnection *c = m_clients.at(i);
        if (!c) {
            text += QStringLiteral("&nbsp;&nbsp;Index %1 is a NULL pointer !!").arg(i);
            continue;
        }
        const MountPt *mp = c->mountPt();
        // The connection text with the password hidden.
        const QString connection = QStringLiteral("%1:****@%2:%3/%4")
                                       .arg(mp->userName(), mp->ipAddress(), QString::number(mp->port()), mp->name());
        text += QStringLiteral("<br>&nbsp;&nbsp;Index %1:  User:<font color=blue><b>%2</b></font> "
                               "mountPt:<font color=blue><b>%3</b></font> [#%4], at [<b>%5</b>], PUSH-In:%6 "
                               "NEMAcnt:<b>%7</b>")
                    .arg(QString::number(i), mp->userOrLabel().toHtmlEscaped(), mp->name().toHtmlEscaped(),
                         mp->slotLabel().toHtmlEscaped(), connection.toHtmlEscaped(),
                         c->parsePushIn() ? QStringLiteral("YES") : QStringLiteral("NO"),
                         QString::number(c->nmeaCount()));
    }
    return text;
}

quint64 TheServer::bytesSent(int listenerIndex) const
{
    if (listenerIndex < 0)
        return m_bytesSentTotal;
    return listener(listenerIndex).bytesSent;
}

// Adds up what the current sources have received and, on the same pass, updates the run total. The
// sum covers only sources that exist now and falls when one ends; the run total does not fall.
quint64 TheServer::bytesReceived(int listenerIndex)
{
    const qint64 now = nowMs();
    // The cached sum is used only for the total (-1), when it is less than 2 s old and above
    // 50,000 bytes. At 1,999 ms the division gives 1 and the cache holds; at 2,000 ms it gives 2
    // and the sources are read again.
    const bool fresh = listenerIndex != -1 || m_bytesReceivedMarkMs < 0
        || (now - m_bytesReceivedMarkMs) / 1000 > 1 || m_bytesReceivedTotal <= 50000;
    if (!fresh)
        return m_bytesReceivedTotal;
    m_bytesReceivedMarkMs = now;
    quint64 total = 0, ofListener = 0;
    QHash<quintptr, quint64> seen;
    if (m_streams) {
        for (const ServerStreams::SourceBytes &s : m_streams->sourceByteCounts()) {
            total += s.bytes;
            if (s.listener == listenerIndex)
                ofListener += s.bytes;
            // The run total takes every source's growth; a count that went
            // down has restarted, and all of it is new.
            const auto last = m_sourceLast.constFind(s.id);
            if (last == m_sourceLast.constEnd())
                m_bytesReceivedRun += s.bytes;
            else
                m_bytesReceivedRun += s.bytes >= *last ? s.bytes - *last : s.bytes;
            seen.insert(s.id, s.bytes);
        }
    }
    // Replacing the whole map drops sources that have ended, so it does not grow over the run; an
    // id that comes back later counts from zero.
    m_sourceLast = seen;
    m_bytesReceivedTotal = total;
    if (listenerIndex >= 0 && listenerIndex < kListenerCount) {
        m_listeners[size_t(listenerIndex)].bytesReceived = ofListener;
        return ofListener;
    }
    return total;
}

quint64 TheServer::bytesReceivedRunTotal()
{
    // Any index other than -1 goes past the cache, so this call brings the run total up to date
    // first.
    bytesReceived(0);
    return m_bytesReceivedRun;
}

// Stretches the refresh interval as the load grows, taking the larger of the slot load and the
// number of clients. With 250 slots and 40 clients the load is 250 and the interval 1,500 ms; up
// to 20 it is 650 ms.
int TheServer::loadBasedIntervalMs() const
{
    if (m_verbose)
        log(QStringLiteral("Pending events: <b>%L1</b>").arg(pendingEvents()), 6);
    const int load = qMax(m_streams ? m_streams->slotLoad() : 0, m_clients.size());
    if (load > 900)
        return 4000;
    if (load > 700)
        return 3500;
    if (load > 500)
        return 3000;
    if (load > 400)
        return 2500;
    if (load > 300)
        return 2000;
    if (load > 200)
        return 1500;
    if (load > 50)
        return 1200;
    if (load > 20)
        return 800;
    return 650;
}

// ---------------------------------------------------------------------------
// Fan-out

int TheServer::fanOutData(const QByteArray &chunk, const MountPt *source)
{
    // Delivers one chunk of a stream in three steps: to push-out slots, to streams that add this
    // one's data, and to the connected clients. The result is the number of clients written to, or
    // -1 without a source. The first two steps come before the check for an open listener, so they
    // work even when no listener is open.
    const int entryCount = m_clients.size();
    if (!source)
        return -1;
    const QString name = source->displayName(false);
    auto sameRecord = [source](const MountPt *target) {
        return target == source || target->matches(source, nullptr, true, true, true);
    };

    if (m_streams) {
        for (PushOutSlotView *slot : m_streams->pushOutSlots()) {
            // A slot is passed over if it sends another stream, or if its target is the source's
            // own record, which would send the data back to where it came from.
            if (!slot || slot->sourceMountPtName() != name)
                continue;
            const MountPt *target = slot->targetMountPt();
            if (target && sameRecord(target))
                continue;
            const int state = slot->connectionState();
            if (state == PushOutSlotView::Connecting || state == PushOutSlotView::Connected
                || state == PushOutSlotView::Reconnecting)
                slot->consumeData(chunk);
        }
    }

    if (m_streams && !m_zideAddList.isEmpty()) {
        // A quick look first, so that chunks of streams which no entry names do not pay for
        // copying the list.
        bool any = false;
        for (const ZideAddEntry &e : qAsConst(m_zideAddList)) {
            if (e.sourceName == name) {
                any = true;
                break;
            }
        }
        if (any) {
            // A target already on the present chain of additions is skipped,
            // so streams that add each other's data end instead of looping.
            m_zideChain.append(name);
            // If A adds to B and B to A, a chunk of A sets the chain to [A] and goes to B. Should
            // B fan it out within the same call, the chain is [A, B] and A is skipped. The list is
            // copied because processing a chunk may change it.
            const QVector<ZideAddEntry> entries = m_zideAddList;
            for (const ZideAddEntry &e : entries) {
                const MountPt *target = e.target.data();
                if (!target || e.sourceName != name || sameRecord(target)
                    || m_zideChain.contains(target->displayName(false)))
                    continue;
                StreamSink *stream = m_streams->findStreamSink(target);
                if (stream && stream->isActive()) {
                    stream->processData(chunk, false);
                    stream->restartZideAddTimer();
                }
            }
            // Removes the name added above; each level of nesting takes back just its own entry,
            // so the chain is empty again when the outermost call ends.
            m_zideChain.removeLast();
        }
    }

    bool listening = false;
    // An empty chunk leaves the flag false and so takes the same way out as a caster without an
    // open listener.
    if (!chunk.isEmpty()) {
        for (int i = 0; i < kListenerCount && !listening; ++i)
            listening = isCasterListening(i);
    }
    if (!listening) {
        const qint64 since = nowMs() - m_lastLabelUpdateMs;
        // Under heavy load the timer may not get its turn, so after 5 s without a label update the
        // sweep is run from here.
        if (since > 5000) {
            if (m_verbose)
                log(QStringLiteral("Call manageDeadClients, (has not run for %L1 mSec)").arg(since), 4);
            log(QStringLiteral("## Force Label updates during heavy loading (%1, %L2mSec, %L3 pending events)")
                    .arg(localTimeText("hh:mm:ss.zzz"))
                    .arg(since)
                    .arg(pendingEvents()),
                2);
            manageDeadClients();
        }
        return 0;
    }

    m_fanOutBytes += chunk.size();
    m_lastChunkSize = chunk.size();
    if (entryCount == 0)
        return 0;
    // The index limits the work to the clients filed under this name, whatever the total number of
    // connections.
    const auto bucket = m_index.constFind(name);
    if (bucket == m_index.constEnd())
        return 0;
    // A shared copy: handlers that run during the writes may change the index.
    const QVector<IndexEntry> entries = *bucket;
    m_fanOutExamined += quint64(entries.size());
    const quint16 sourcePort = source->port();
    const qint64 now = nowMs();
    const QDateTime nowUtc = m_clock->nowUtc();
    int count = 0;
    for (const IndexEntry &e : entries) {
        CasterConnection *c = e.client.data();
        if (!c)
            continue;
        const MountPt *mp = c->mountPt();
        // The index tells only where a client was last filed, so type and name are checked again
        // on the live record before anything is sent.
        if (mp->type() == MountPtType::PushIn || mp->port() == sourcePort || mp->displayName(false) != name)
            continue;
        QTcpSocket *socket = c->socket();
        if (!socket) {
            // A dead client is left to the sweep; the others still get the chunk.
            c->setDisconnect(QStringLiteral("Dead socket"), true);
            continue;
        }
        // A socket that cannot be written to at present is passed over without a mark; the sweep
        // decides whether the connection has to go.
        if (!socket->isWritable() || socket->peerPort() == 0)
            continue;
        const qint64 written = writeChunk(c, socket, chunk, now);
        if (written < 0) {
            c->setDisconnect(QStringLiteral("unable to write to socket"), true);
            continue;
        }
        if (!e.client)
            continue; // its error handling released it
        // The bytes are counted for the whole caster, for the listener and for the client. What is
        // queued counts as sent, because writeChunk() reports the full size once it has taken the
        // chunk.
        m_bytesSentTotal += quint64(written);
        const int l = c->listenerIndex();
        if (l >= 0 && l < kListenerCount)
            m_listeners[size_t(l)].bytesSent += quint64(written);
        c->addBytesOut(written);
        c->noteSent(nowUtc, now);
        ++count;
    }
    return count;
}

// Hands one chunk to a socket and returns the number of bytes taken, or a negative value on
// failure. The direct send is allowed only with an empty buffer, since it would otherwise overtake
// data already queued and break the order of the stream.
qint64 TheServer::writeChunk(CasterConnection *client, QTcpSocket *socket, const QByteArray &chunk, qint64 now)
{
    const qint64 size = chunk.size();
    // An empty buffer means that the peer has taken everything so far, so the stall time starts
    // again from now.
    if (socket->bytesToWrite() == 0)
        client->setOutputProgressMs(now);
    if (client->isPlainSocket() && socket->bytesToWrite() == 0) {
        // Nothing waits in the socket's buffer, so the bytes go to the kernel
        // straight away: one system call, no buffering and no pass of the
        // event loop; only what the kernel does not take is queued.
        const ssize_t sent = ::send(int(socket->socketDescriptor()), chunk.constData(), size_t(size),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full kernel buffer or an interrupted call is no failure: nothing was taken, and the
        // whole chunk is queued below. MSG_NOSIGNAL makes a closed peer show up as an error here
        // instead of raising SIGPIPE.
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;
        // If the kernel takes 600 of 1,000 bytes, the other 400 are queued in the socket and 1,000
        // is returned. Leaving them out would cut a message in the middle of the stream.
        const qint64 taken = sent > 0 ? qint64(sent) : 0;
        if (taken < size && socket->write(chunk.constData() + taken, size - taken) < 0)
            return -1;
        return size;
    }
    const qint64 written = socket->write(chunk);
    if (written >= 0)
        socket->flush(); // hand the bytes to the kernel now, not on a later pass
    return written;
}

// Sends the filler to every connection whose alias marks it as sandboxed, on each full sweep and
// only while listener 0 is open. The result is the number of connections fed.
int TheServer::feedSandbox()
{
    if (!isListening())
        return 0;
    int fed = 0;
    const QString sandbox = QStringLiteral("DUMMY_SANDBOX");
    const QDateTime nowUtc = m_clock->nowUtc();
    const qint64 now = nowMs();
    for (int i = 0; i < m_clients.size(); ++i) {
        CasterConnection *c = m_clients.at(i);
        if (!c || c->mountPt()->alias() != sandbox || c->mountPt()->type() == MountPtType::PushIn)
            continue;
        QTcpSocket *socket = c->socket();
        if (!socket) {
            c->setDisconnect(QStringLiteral("Dead socket"), true);
            continue;
        }
        if (socket->isWritable() && socket->peerPort() != 0) {
            const qint64 written = socket->write(m_sandboxFiller);
            if (written < 0) {
                c->setDisconnect(QStringLiteral("unable to write to socket"), true);
                continue;
            }
            const int l = c->listenerIndex();
            if (l >= 0 && l < kListenerCount)
                m_listeners[size_t(l)].bytesSent += quint64(written);
            c->addBytesOut(written);
            c->noteSent(nowUtc, now);
            // Only a successful write counts, and this count decides below whether the sandbox has
            // to be trimmed.
            ++fed;
        } else if (socket->peerPort() == 0) {
            c->setDisconnect(QStringLiteral("bad peer port"), true);
        }
    }
    if (fed > 100) {
        int marked = 0;
        for (int i = 0; i < m_clients.size() && marked <= 50; ++i) {
            CasterConnection *c = m_clients.at(i);
            if (!c || c->mountPt()->alias() != sandbox)
                continue;
            // The connections are marked here and not taken out, so the indexes stay valid in this
            // loop; a later sweep removes them.
            c->setDisconnect(QStringLiteral("sandbox trim / delete"), true);
            log(QStringLiteral("Sandboxed IP %1 removed, sandbox is full").arg(c->mountPt()->ipAddress()), 6);
            ++marked;
        }
    }
    return fed;
}

bool TheServer::isPeerCasterAgent(const QString &agent) const
{
    // Recognises another caster by its agent text, and only while the option for it is on.
    return m_vesk2vesk && agent.contains(QLatin1String("kNTRIP"));
}

// ---------------------------------------------------------------------------
// Sweep and scheduler

bool TheServer::isNearStreamName(const QString &name) const
{
    // An empty name is refused at once, so a connection that has not asked for a mount point yet
    // does not count as a near client.
    if (!m_streams || name.isEmpty())
        return false;
    for (NearestView *near : m_streams->nearStreams()) {
        if (near && near->nearMountPt() && near->nearMountPt()->name() == name)
            return true;
    }
    return false;
}

// Takes an entry out of the list and the index, and closes the connection when kill is set.
// Without kill the object lives on and is left to whoever holds it. The index must be valid, and
// the entries after it move down by one.
void TheServer::removeAt(int index, bool kill)
{
    QPointer<CasterConnection> client = m_clients.at(index);
    m_clients.remove(index);
    if (!client)
        return;
    // Done before the connection is released, because it may linger while its queued output drains
    // and must receive no more stream data in that time.
    forgetClient(client.data());
    if (kill) {
        client->closePushInSource();
        releaseConnection(client.data());
    }
}

// Lets the connection delete itself later, so it is fit for use from within one of its own
// handlers.
void TheServer::releaseConnection(CasterConnection *client)
{
    // Close gently so that output already queued (a reply, a table) still
    // goes out; release the object once the peer is gone, at the latest
    // after the time-out.
    QTcpSocket *socket = client->socket();
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState) {
        client->deleteLater();
        return;
    }
    connect(socket, &QAbstractSocket::disconnected, client, &QObject::deleteLater);
    // The connection is the context object of the timer, so nothing runs if it has been deleted by
    // then. A second deleteLater() on an object that is already waiting for deletion does no harm.
    QTimer::singleShot(kReleaseTimeoutMs, client, [client]() {
        if (QTcpSocket *s = client->socket())
            s->abort();
        client->deleteLater();
    });
    socket->disconnectFromHost();
}

// Removes the client at the index, or puts it off while the accounts are busy. A removal leaves
// the index alone, since the next entry moves into its place; a deferral advances it, or the loop
// would stay on the same client. The mark brings the client up again in a later sweep.
void TheServer::sweepRemove(int &index, CasterConnection *client)
{
    if (m_accounts->isBusy()) {
        client->setDisconnect(QStringLiteral("removed during manage dead clients"), true);
        m_accounts->removeConnection(client);
        qDebug("Manage client removal defered due to active users table update");
        ++index;
        return;
    }
    removeAt(index, true);
}

// Runs on the timer and is also called after listeners start or stop and by the fan-out under
// load. In the first 10 s it only updates the display. After that, calls within the tick interval
// do a quick sweep and the others a full one, so extra calls cost little.
void TheServer::manageDeadClients()
{
    if (!m_console || !m_accounts)
        return;
    if (!m_quitting && m_display) {
        m_display->refreshStatusLine();
        m_display->showBadConnectionCount(m_badConnections);
    }
    const qint64 up = serverUptimeMs();
    if (up < 10000)
        return;
    const qint64 delta = up - m_lastFullTick;
    if (delta <= m_tickInterval) {
        // Quick sweep: only connections that are finished and reported.
        int steps = 0;
        for (int i = 0; i < m_clients.size() && steps < kSweepStepLimit; ++steps) {
            CasterConnection *c = m_clients.at(i);
            if (!c) {
                m_clients.remove(i);
                continue;
            }
            if (c->isEndReported() && c->isMarkedForDisconnect())
                sweepRemove(i, c);
            else
                ++i;
        }
        return;
    }
    // With a tick of 1,000 ms, a gap of more than 2,750 ms counts as a catch-up. Such a pass still
    // sweeps, but leaves the labels and the periodic tasks to the next one, so a caster that lags
    // is not loaded further.
    const bool catchUp = double(delta) > 2.75 * m_tickInterval;
    if (catchUp)
        log(QStringLiteral("Running a <font color=green><b>Catch Up</b></font> call (last run %1 ago, (run rate %2) "
                           "time now %3, have %L4 pending events)")
                .arg(durationText(delta, true, false), durationText(m_tickInterval, true, false),
                     localTimeText("hh:mm:ss"))
                .arg(pendingEvents()),
            2);
    // Stamped before the work starts, so a call that comes back here during this pass soon after
    // takes the quick branch.
    m_lastFullTick = up;
    adjustTickInterval();
    if (m_verbose)
        log(m_quitting ? QStringLiteral("In TheServer::manageDeadClients(), quitNow=TRUE")
                       : QStringLiteral("In TheServer::manageDeadClients(), quitNow=FALSE"),
            4);
    // While quitting, the full sweep removes nothing more; the destructor closes the connections.
    if (m_quitting)
        return;

    const qint64 now = nowMs();
    int steps = 0;
    for (int i = 0; i < m_clients.size() && steps < kSweepStepLimit; ++steps) {
        CasterConnection *c = m_clients.at(i);
        if (!c) {
            qDebug() << "Found dead QPointer, index: " << i << " of " << m_clients.size();
            // The connection deleted itself, so only the empty entry goes. The index stays where
            // it is because the next entry moves up.
            m_clients.remove(i);
            continue;
        }
        const qint64 age = now - c->connectedAtMs();
        QTcpSocket *socket = c->socket();
        // A POST whose header ended in a single line end is pushed on.
        if (age > 30000 && c->bytesIn() > 50 && c->bytesOut() == 0
            && c->firstLine().startsWith(QLatin1String("POST")) && !c->inputBuffer().contains("\r\n\r\n")
            && c->inputBuffer().endsWith("\r\n"))
            c->readyRead(true);

        bool backlog = false;
        // Output is judged only on a valid socket, and not on connections that close after their
        // reply. Too much waiting data, or no progress for the allowed time, marks a receiver that
        // cannot keep up; otherwise its queue would go on growing in memory.
        if (socket && socket->isValid() && !c->closesAfterReply()) {
            const qint64 pending = socket->bytesToWrite();
            if (pending == 0)
                c->setOutputProgressMs(now);
            else
                backlog = pending > kMaxPendingOutput || now - c->outputProgressMs() > kOutputStallMs;
        }
        // Each reason has its own minimum age, so that a new connection has time to connect, send
        // its request and get an answer. A peer that sends nothing is removed after 10 s; one that
        // has been sent nothing goes after 60 s.
        const bool socketLost = age > 15000 && socket && socket->state() != QAbstractSocket::ConnectedState
            && socket->state() != QAbstractSocket::ConnectingState && socket->peerPort() == 0;
        const bool bad = c->isBadConnection() && !c->isSandboxed() && age > 350;
        const bool reported = c->isEndReported() && !c->isSandboxed() && age > 450;
        const bool silent = age > 10000 && c->bytesIn() == 0;
        const bool noOutput = age > 60000 && c->bytesOut() == 0;
        const bool marked = c->isMarkedForDisconnect();
        const bool invalid = age > 60000 && socket && !socket->isValid();
        // A client of a near stream needs a position before a base can be chosen, so it gets three
        // minutes to send its first NMEA sentence.
        const bool nearWithoutPosition =
            age > 180000 && c->nmeaCount() == 0 && isNearStreamName(c->mountPt()->name());
        if (!(socketLost || bad || reported || silent || noOutput || marked || backlog || invalid
              || nearWithoutPosition)) {
            ++i;
            continue;
        }
        // Only peers that never sent a byte are reported to the protection. The call comes before
        // the removal because it still needs the client's record.
        if (silent && m_protection)
            m_protection->addBadDisconnect(c->mountPt(), QStringLiteral("Opened the Socket, but never sent in any data"),
                                           age);
        sweepRemove(i, c);
    }

    for (int i = 0; i < m_clients.size(); ++i) {
        CasterConnection *c = m_clients.at(i);
        // Table requests are short, so one that is still open after 15 s is ended through its own
        // disconnect handler.
        if (c && c->isTableRequest() && now - c->connectedAtMs() > 15000)
            c->disconnected();
    }
    feedSandbox();
    if (m_protection)
        m_protection->removeOldBanned();

    if (!catchUp) {
        // The labels follow the load but are refreshed at most every 2 s: a load of 250 asks for
        // 1,500 ms and gets 2,000, one of 450 gets 2,500.
        const int interval = qMax(2000, loadBasedIntervalMs());
        const qint64 since = now - m_lastLabelUpdateMs;
        if (since > interval) {
            if (m_display)
                m_display->refreshStatusLabels();
            if (since > 5 * qint64(interval) && casterUpTime(0) > 300000)
                log(QStringLiteral("## Delayed Label update event during heavy loading (%1, %L2mSec, %L3 pending "
                                   "events)")
                        .arg(localTimeText("hh:mm:ss.zzz"))
                        .arg(since)
                        .arg(pendingEvents()),
                    2);
            m_lastLabelUpdateMs = now;
            ++m_labelRefreshCount;
        }
        runScheduler();
    }

    // Once per run, after ten minutes: the accounts whose end time comes
    // near get their reminders without waiting for the four-hour task.
    if (m_restrictionReviewCount == 0 && up > 600000) {
        log(QStringLiteral("Running initial checks for any Date/Time Restricted  User Accounts..."), 4);
        reviewTimeRestrictedUsers(nullptr);
        ++m_restrictionReviewCount;
    }
}

// Starts the tasks that are due and then makes sure that accepting goes on. The one-minute task
// has its own test; of the longer ones at most one starts per pass, the longest first, and the
// others wait for a later pass.
void TheServer::runScheduler()
{
    const qint64 now = nowMs();
    // All elapsed times are taken from one reading before any task runs, so a slow task does not
    // change what is due in this pass.
    for (int k = 0; k < TaskSlotCount; ++k)
        m_msSinceLastRun[size_t(k)] = now - m_taskLastRunMs[size_t(k)];

    const int minute = m_clock->nowUtc().toLocalTime().time().minute();
    // The minute of the local hour picks the record: 59 the hourly one, 0 and 30 the half-hourly,
    // 15 and 45 the quarter-hourly, and 10, 20, 40 and 50 the ten-minute one. The order of the
    // tests matters, since 30 can also be divided by 15 and by 10.
    ProcessMemoryRecord *record = minute == 59 ? &m_memSample60
        : minute % 30 == 0                     ? &m_memSample30
        : minute % 15 == 0                     ? &m_memSample15
        : minute % 10 == 0                     ? &m_memSample10
                                               : nullptr;
    if (record)
        record->sample();

    const QDateTime utc = m_clock->nowUtc();
    if (m_msSinceLastRun[Task1Minute] > kTaskPeriodMs[Task1Minute])
        do1MinuteTasks(utc);
    if (m_msSinceLastRun[Task12Hour] > kTaskPeriodMs[Task12Hour])
        do12HourTasks(utc, 0, false);
    else if (m_msSinceLastRun[Task4Hour] > kTaskPeriodMs[Task4Hour])
        do4HourTasks(utc);
    else if (m_msSinceLastRun[Task15Minute] > kTaskPeriodMs[Task15Minute])
        do15MinuteTasks(utc);
    else if (m_msSinceLastRun[Task5Minute] > kTaskPeriodMs[Task5Minute])
        do5MinuteTasks(utc);
    // The tasks above pause the listeners; without a window to take them
    // back, the server does, or no connection would be accepted again.
    if (m_display)
        m_display->resumeAccepting();
    else
        resumeAcceptingAll();
}

// Slows the sweep as more slots are in use, in steps of 100: up to 100 slots give 1,000 ms, 101 to
// 200 give 1,100, 1,300 give 2,200 and anything above gives 2,300.
void TheServer::adjustTickInterval()
{
    const int load = m_streams ? m_streams->slotLoad() : 0;
    int interval = 1000;
    if (load > 1300)
        interval = 2300;
    else if (load > 100)
        interval = 1000 + 100 * ((load - 1) / 100);
    m_tickInterval = interval;
    // Starting a stopped timer here would undo setQuitting(), so an idle timer only gets the new
    // interval.
    if (m_tickTimer.isActive())
        m_tickTimer.start(interval);
    else
        m_tickTimer.setInterval(interval);
}

// Takes the quarter-hour sample on request, outside the minutes at which runScheduler() takes it.
void TheServer::takeQuarterHourMemorySample()
{
    m_memSample15.sample();
}

const ProcessMemoryRecord &TheServer::memorySample(int minutes) const
{
    switch (minutes) {
    case 10:
        return m_memSample10;
    case 15:
        return m_memSample15;
    case 30:
        return m_memSample30;
    // Any number other than 10, 15 or 30 gives the hourly record, so the reference returned is
    // always valid.
    default:
        return m_memSample60;
    }
}

// ---------------------------------------------------------------------------
// Removal and periodic helpers

void TheServer::RemoveClient(CasterConnection *client, bool kill)
{
    // Finds the connection in the list and leaves the rest to removeAt(). One that is not listed
    // is logged, then closed when kill is set or only marked for disconnect.
    if (!client)
        return;
    const int n = m_clients.size();
    int found = -1;
    for (int i = 0; i < n; ++i) {
        if (m_clients.at(i).data() == client) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        removeAt(found, kill);
        return;
    }
    log(QStringLiteral("###  WAS NOT FOUND IN In RemoveClient(%1), Instance:%2 iStr:[%3] MountPt:%4")
            .arg(kill ? QStringLiteral("KILL") : QStringLiteral("DELAY"))
            .arg(client->mountPt()->instance())
            .arg(client->mountPt()->slotLabel().toHtmlEscaped(),
                 client->mountPt()->connectionText(false, true, false, false).toHtmlEscaped()),
        4);
    if (kill) {
        client->closePushInSource();
        releaseConnection(client);
    } else {
        client->setDisconnect(QStringLiteral("Not in client lists"), true);
    }
}

// Closes every connection from one IPv4 address and returns how many there were. The address 0 is
// refused with -1, so a caller can tell it from 0 for no match.
int TheServer::removeClientsByIP(quint32 ip, const QString &reason)
{
    if (ip == 0)
        return -1;
    int removed = 0;
    for (int i = 0; i < m_clients.size();) {
        CasterConnection *c = m_clients.at(i);
        if (c && c->mountPt()->ipv4Number() == ip) {
            // The index does not advance after a removal, as the next entry now has this position;
            // stepping on would skip it.
            removeAt(i, true);
            ++removed;
        } else {
            ++i;
        }
    }
    if (removed > 0)
        log(QStringLiteral("<font color=red><b>REMOVED IPs</b></font> Have removed <b>%L1</b> Connections with the IP "
                           "<b>%2</b><br>&nbsp;&nbsp;Reason: %3")
                .arg(removed)
                .arg(ipIntToText(ip), reason.toHtmlEscaped()),
            4);
    return removed;
}

// Works like removeClientsByIP(), but compares the user name exactly, including case. An empty
// name gives -1, so connections without a user are not swept away together.
int TheServer::removeClientsByUser(const QString &user)
{
    if (user.isEmpty())
        return -1;
    int removed = 0;
    for (int i = 0; i < m_clients.size();) {
        CasterConnection *c = m_clients.at(i);
        if (c && c->mountPt()->userName() == user) {
            removeAt(i, true);
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

// Removes every connection whose mount point has this name, not only those a near stream has
// already placed on a base.
int TheServer::removeNearClients(const QString &name)
{
    int removed = 0;
    for (int i = 0; i < m_clients.size();) {
        CasterConnection *c = m_clients.at(i);
        if (c && c->mountPt()->name() == name) {
            c->setDisconnect(QStringLiteral("Remove matching NEAR client"), true);
            removeAt(i, true);
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

// Moves the users of near streams away from a base: the base leaves each stream's pool first, and
// then each user is placed anew by its last position.
void TheServer::reassignNearClients(const QString &baseName)
{
    if (!m_streams)
        return;
    for (NearestView *near : m_streams->nearStreams()) {
        if (!near || !near->nearMountPt())
            continue;
        if (near->isInUsedPool(baseName)) {
            near->removeFromUsedPool(baseName);
            if (m_verbose && m_clients.isEmpty())
                log(QStringLiteral("In %1, have no NEAR clients to reassign.").arg(baseName.toHtmlEscaped()), 6);
        }
        const QString nearName = near->nearMountPt()->name();
        for (CasterConnection *c : clientsForMountPt(baseName)) {
            // A near user carries the near stream's name, while its display name is the base that
            // serves it. Both are compared, so users who asked for the base directly stay where
            // they are.
            if (c->mountPt()->name() == nearName && c->mountPt()->displayName(false) == baseName) {
                c->adjustMountPtWithLastNMEA();
                // Choosing a new base changes the display name, so the client must be filed again
                // to get that base's data. The list being walked is a copy and is not disturbed by
                // this.
                reindexClient(c);
            }
        }
    }
}

// Empties the stored positions of all clients. The two figures differ: the result counts the
// entries purged now, while the log also gives how many the present clients have sent in all.
int TheServer::purgeNmeaHistories()
{
    qint64 entries = 0, seen = 0;
    for (const QPointer<CasterConnection> &c : qAsConst(m_clients)) {
        if (c && c->nmeaCount() > 0) {
            seen += c->nmeaCount();
            entries += c->purgeNmeaHistory();
        }
    }
    log(QStringLiteral("Connected Client histories with <b>%L1</b> NMEA $GGA entries have been purged, have seen "
                       "<b>%L2</b> entries among current clients since start.")
            .arg(entries)
            .arg(seen),
        2);
    return int(entries);
}

// Restarts parsing only where data has flowed for at least three minutes, parsing is off and the
// stream's own setting asks for it, so streams set not to parse are left alone.
int TheServer::restartStalledParsing()
{
    if (!m_streams)
        return 0;
    QStringList names;
    for (ParsedStream *stream : m_streams->parseCandidates()) {
        if (stream && stream->isFlowing() && !stream->isParsing() && stream->parseSetting()
            && stream->flowMs() >= 180000) {
            stream->setParsing(true);
            names.append(stream->displayName());
        }
    }
    if (!names.isEmpty())
        log(QStringLiteral("Parsing restarted on the following %1 streams [%2]")
                .arg(names.size())
                .arg(names.join(QStringLiteral(" ,")).toHtmlEscaped()),
            6);
    return names.size();
}

void TheServer::purgeIPlists(qint64 ageSeconds, bool clearAll, bool report)
{
    if (m_verbose)
        log(QStringLiteral("In call TheServer::purgeIPlists"), 4);
    if (!m_protection)
        return;
    const qint64 before = m_protection->memoryUsed();
    if (clearAll)
        m_protection->clearAll();
    else
        m_protection->purgeOlderThan(ageSeconds);
    // Measured before the old bans are removed, so the memory figures in the log cover only the
    // purge itself.
    const qint64 after = m_protection->memoryUsed();
    m_protection->removeOldBanned();
    if (report)
        log(QStringLiteral("The IP record tables have been purged, (Memory Reduction:, Pre:%1, Post:%2)")
                .arg(bytesText(quint64(qMax<qint64>(0, before))), bytesText(quint64(qMax<qint64>(0, after)))),
            6);
}

void TheServer::resetSkippedUpdateVersion()
{
    // There is no update checker on Linux, so there is no skipped version to reset.
}

// ---------------------------------------------------------------------------
// Settings and counters

void TheServer::setQuitting(bool quitting)
{
    // Once set, new sockets are refused and the sweep timer stands still. The console's logging is
    // held back for as long as the flag is set.
    m_quitting = quitting;
    if (quitting)
        m_tickTimer.stop();
    if (m_console)
        m_console->suspendLogging(quitting);
}

void TheServer::setStartCount(int count)
{
    m_startCount = count;
    // Prompts for new users come 10 s after the call, and only while the program has been started
    // fewer than 25 times.
    if (count < 25)
        m_promptTimer.start(10000);
}

// Rounds down to a full 100 ms and adds 12, so 5,000 and 5,099 both give 5,012. The log line
// appears only after 50 s of up time, so values applied during start-up pass silently.
void TheServer::setSlowRetryConnectRate(int ms)
{
    m_slowRetryConnectRate = (ms / 100) * 100 + 12;
    if (serverUptimeMs() > 50000)
        log(QStringLiteral("The slow retry rate for remote caster connections has been set to %1")
                .arg(durationText(m_slowRetryConnectRate, false, true)),
            6);
}

void TheServer::setUseHtmlTableReports(bool on)
{
    m_useHtmlTableReports = on;
    if (m_console && serverUptimeMs() > 50000)
        log(QStringLiteral("Reports <b>%1</b> use an HTML table style layout.")
                .arg(on ? QStringLiteral("will") : QStringLiteral("will not")),
            4);
}

void TheServer::setTruncateCasterTables(bool on)
{
    m_truncateCasterTables = on;
    if (m_console && serverUptimeMs() > 50000)
        log(QStringLiteral("Caster Tables <b>%1</b> be truncated to only the first 18 required items.")
                .arg(on ? QStringLiteral("will") : QStringLiteral("will not")),
            4);
}

void TheServer::setAcceptAllNMEA(bool on)
{
    m_acceptAllNMEA = on;
    // The tables built so far no longer match the setting, so they are discarded and built again.
    if (m_casterTable)
        m_casterTable->invalidateTables();
}

// New connections get the flag in acceptSocket(); the loop brings those already connected into
// line.
void TheServer::setAllowLooseNMEA_GGA(bool on)
{
    m_allowLooseNMEA = on;
    for (const QPointer<CasterConnection> &c : qAsConst(m_clients)) {
        if (c)
            c->setLooseNmeaChecking(on);
    }
}

void TheServer::setShowClientData(bool on)
{
    m_showClientData = on;
    for (const QPointer<CasterConnection> &c : qAsConst(m_clients)) {
        if (c)
            c->setShowClientData(on);
    }
}

void TheServer::setShowCasterTableRequests(bool on)
{
    m_showTableRequests = on;
    for (const QPointer<CasterConnection> &c : qAsConst(m_clients)) {
        if (c)
            c->setShowTableRequests(on);
    }
}

void TheServer::setPushInPassword(const QString &password, bool warnOnFailure)
{
    m_pushInMasterPassword = password;
    m_warnOnFailedPushIn = warnOnFailure;
    // The reservations store keeps its own copy of the master password, so both must be changed
    // together.
    if (m_reservations)
        m_reservations->setMasterPassword(password);
}

void TheServer::setReservations(PushedInReservations *reservations)
{
    m_reservations = reservations;
}

bool TheServer::isReservationInUse(const QString &name) const
{
    return m_reservations && m_reservations->getUseCount(name) >= 1;
}

// Takes the next base number and pads it with zeros to nine digits, so 101 becomes 000000101. The
// call uses the number up, so it is not a way to look ahead.
QString TheServer::nextBaseNumberText()
{
    return QStringLiteral("%1").arg(qint64(nextBaseNumber()), 9, 10, QLatin1Char('0'));
}

void TheServer::setLastStreamUserCount(const QString &name, int count)
{
    if (m_quitting)
        return;
    if (m_verbose)
        log(QStringLiteral("In call TheServer::setLastStreamUserCount(%1,%L2)").arg(name.toHtmlEscaped()).arg(count),
            6);
    if (name.isEmpty())
        return;
    m_lastStreamUserCounts.insert(name, count);
    // The size is checked after the insert, so the 5,001st name empties the whole map, its own
    // entry included. This keeps the memory bounded when sources come in under ever new names.
    if (m_lastStreamUserCounts.size() > 5000) {
        m_lastStreamUserCounts.clear();
        log(QStringLiteral("<b>NOTE</b>: The list of prior PUSH-In connection counts has been restarted due to size."),
            6);
    }
}

// Sets the totals of earlier runs. The three methods below add this run's counts to them, so this
// run's figures must not be contained in them already.
void TheServer::setLifetimeTotals(qint64 connections, qint64 bytesIn, qint64 bytesOut)
{
    m_lifetimeConnections = connections;
    m_lifetimeBytesIn = bytesIn;
    m_lifetimeBytesOut = bytesOut;
}

qint64 TheServer::lifetimeConnectionsTotal() const
{
    return m_lifetimeConnections + m_connectionCount;
}

qint64 TheServer::lifetimeBytesInTotal()
{
    // Reading the run total goes through the sources again, which is why this method cannot be
    // const as its two neighbours are.
    return m_lifetimeBytesIn + qint64(bytesReceivedRunTotal());
}

qint64 TheServer::lifetimeBytesOutTotal() const
{
    return m_lifetimeBytesOut + qint64(m_bytesSentTotal);
}

// Built on the first call and then kept. It contains the installation id, which readSettings() has
// set by then.
QString TheServer::browserAgent()
{
    if (m_browserAgent.isEmpty())
        m_browserAgent = QStringLiteral("VESKbrwsr_%1_%2_%3")
                             .arg(QStringLiteral(VESK_RELEASE), m_installId, QSysInfo::productType());
    return m_browserAgent;
}

void TheServer::setCasterTable(CasterTableManagement *table)
{
    m_casterTable = table;
    // The table gets the HTML that readSettings() decoded, so the settings have to be read before
    // a table is attached.
    if (table)
        table->setUserCasterHtml(m_userCasterHtml);
}

void TheServer::setHomeLocation(const QString &cityState, const QString &country, const QString &lat,
                                const QString &lon)
{
    m_homeCityState = cityState;
    m_homeCountry = country.toUpper();
    m_homeLat = lat;
    m_homeLon = lon;
}

void TheServer::setOperator(const QString &name, const QString &webPage, const QString &email, const QString &phone)
{
    m_operatorName = name;
    m_operatorWebPage = webPage;
    m_operatorEmail = email;
    m_operatorPhone = phone;
}

// Writes back the geometries under the keys that readSettings() loads. A key without a value in
// the map is stored as an empty array.
void TheServer::saveGeometries()
{
    AppSettings *s = AppSettings::instance();
    for (const char *key : {"custAccountsGeometry", "custEditGeometry", "staffAccountListGeometry",
                            "staffEditGeometry", "userAccountsGeometry", "usedEditGeometry", "activeUsersGeometry",
                            "ipBanGeometry", "ipEditsGeometry", "pushResrvGeometry"})
        s->setGroupValue(QStringLiteral("Mainwindow"), QLatin1String(key), m_geometries.value(QLatin1String(key)));
}

void TheServer::restartRefreshTimer(QTimer *timer, int slotCapacity)
{
    if (timer) {
        // Setting the interval also restarts a timer that is running, so the next refresh comes
        // one full interval from now.
        timer->setInterval(loadBasedIntervalMs());
        if (!timer->isActive())
            timer->start();
    }
    // Tool tips are switched off once a table has more than 500 slots, and a later call with fewer
    // does not bring them back.
    if (slotCapacity > 500)
        m_skipTableToolTips = true;
}

StreamTable *TheServer::streamTable() const
{
    return m_casterTable;
}

// ---------------------------------------------------------------------------
// Clock and data folders

void TheServer::setClock(Clock *clock)
{
    // Starts all time keeping over on the new clock, because readings of two monotonic clocks
    // cannot be compared. Null or the present clock changes nothing.
    if (!clock || clock == m_clock)
        return;
    m_clock = clock;
    m_startMs = clock->monotonicMs();
    m_lastLabelUpdateMs = m_startMs;
    // This value is an up time and not a clock reading, so it goes back to 0 while the others take
    // the new start time.
    m_lastFullTick = 0;
    m_taskLastRunMs.fill(m_startMs);
}

void TheServer::setDataFilePath(const QString &path)
{
    m_dataFilePath = path;
    // The folder name is joined without a separator, so the path must end in a slash: "data/"
    // gives "data/VESKlogs/WklyConnections".
    m_connectionsLog.setPrefix(path + QStringLiteral("VESKlogs/WklyConnections"));
}

void TheServer::setDataAndBackupFolders(const QString &dataPath, const QString &backupPath)
{
    setDataFilePath(dataPath);
    m_backupFolder = backupPath;
}

RinexRunner *TheServer::rinexRunner()
{
    // Created on first use and owned by the server. It gets the clock in use at that moment, so
    // setClock() has to be called earlier if it is to apply here.
    if (!m_rinexRunner)
        m_rinexRunner = new RinexRunner(m_console, m_clock, this);
    return m_rinexRunner;
}
