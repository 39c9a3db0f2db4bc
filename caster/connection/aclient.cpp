/*
 * Carries one accepted connection from its raw descriptor to its close. setup() numbers the
 * connection, starts its age and passes the descriptor to setupSocket(), which screens the address
 * and then leaves a plain descriptor waiting, builds the Qt socket, or prepares the answer to a
 * refused peer. A waiting descriptor gets its socket later in firstBytesArrived(); from then on
 * the socket's signals drive the intake and the end handling. Connection and parts share m_state,
 * whose role changes to Closed while closedRole keeps what the peer had been. The IP guard has to
 * be set before setup(), because the screening there reads it.
 */
#include "caster/connection/aclient.h"

#include "accounts/useraccountstore.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/iptextpadding.h"
#include "foundation/netaddress.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "protection/ipguard.h"
#include "protection/peerscreen.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QSet>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The server's settings are copied here once, so a setting changed later does not reach a
// connection that already exists through this path. Without a server the defaults stay, and
// console and accounts remain unset until someone supplies them.
aClient::aClient(TheServer *server)
    : CasterConnection(server)
{
    m_state.server = server;
    mountPt().reset(true);
    mountPt().setType(MountPtType::Client);
    // A provisional label: setup() assigns the listener and the slot number and then takes the
    // label again.
    m_state.consoleOwner = mountPt().slotLabel();
    if (server) {
        m_state.console = server->console();
        m_state.accounts = server->stores().userAccounts();
        // Called for its effect: it fills the cached list of names, and the returned reference is
        // not needed here.
        mountPtNamesSnapshot();
        m_state.showClientConnections = server->settings().showClientConnectionDetails();
        setShowClientData(server->settings().showClientData());
        setLooseNmeaChecking(server->settings().allowLooseNMEA_GGA());
        setShowTableRequests(server->settings().showCasterTableRequests());
        setParsePushIn(server->settings().parsePUSHinConnections());
        m_state.logClientData = server->settings().logAllClientData();
    }
}

aClient::~aClient()
{
    setDisconnect(true, QStringLiteral("distructor"));
    closeSocket();
    // With no server this is false, so the account is still released; while a server is quitting,
    // the account store is left untouched.
    const bool quitting = m_state.server && m_state.server->isQuitting();
    if (!quitting)
        releaseAccount();
}

CasterTableManagement *aClient::casterTable() const
{
    return m_state.server ? m_state.server->casterTable() : nullptr;
}

void aClient::closeExchange()
{
    // The test keeps a second call from overwriting closedRole with Closed. A push-in that ends
    // goes from Source to Closed with closedRole Source, so hadRole(Role::Source) stays true.
    if (m_state.role != Role::Closed) {
        m_state.closedRole = m_state.role;
        m_state.role = Role::Closed;
    }
}

void aClient::setPushInSource(bool on)
{
    // The connection's own flag is what the server reads of any connection.
    CasterConnection::setPushInSource(on);
    // Switching off takes back the Source role and no other: a Web connection keeps its role.
    // After the close the role itself stays Closed and closedRole is cleared instead, so that
    // isPushInSource() turns false in that case too.
    if (on)
        m_state.role = Role::Source;
    else if (m_state.role == Role::Source)
        m_state.role = Role::Undecided;
    else if (m_state.role == Role::Closed && m_state.closedRole == Role::Source)
        m_state.closedRole = Role::Undecided;
}

void aClient::releaseAccount()
{
    if (m_state.accounts)
        m_state.accounts->removeConnection(this);
}

namespace {
// The peer's address and port of an accepted descriptor.
bool peerOfDescriptor(int fd, QHostAddress *address, quint16 *port)
{
    // sockaddr_storage is large enough for either address family; ss_family tells which layout the
    // kernel filled in.
    sockaddr_storage peer {};
    socklen_t size = sizeof peer;
    // This fails, for example, when the peer is already gone. The caller then builds the Qt socket
    // at once and takes the address from there.
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0)
        return false;
    // The port arrives in network byte order: the bytes 0x1F 0x90 become 8080 through ntohs() on
    // any machine.
    if (peer.ss_family == AF_INET)
        *port = ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port);
    else if (peer.ss_family == AF_INET6)
        *port = ntohs(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port);
    else
        return false;
    address->setAddress(reinterpret_cast<const sockaddr *>(&peer));
    return true;
}

// Thousands of rovers name a handful of agents: each connection keeps a
// shared copy of the text instead of one of its own. The pool stops taking
// new texts once it holds kMaxSharedAgents; later ones are kept per
// connection as before.
QString sharedAgentText(const QString &agent)
{
    constexpr int kMaxSharedAgents = 512;
    static QMutex lock;
    static QSet<QString> pool;
    if (agent.isEmpty())
        return agent;
    // Pool and lock are static and so shared by all connections; the lock has to cover the lookup
    // and the insertion together.
    QMutexLocker locked(&lock);
    const auto it = pool.constFind(agent);
    // Returning the pool's own QString shares its character data; returning the argument would
    // keep a second copy of the same text alive.
    if (it != pool.constEnd())
        return *it;
    if (pool.size() < kMaxSharedAgents)
        pool.insert(agent);
    return agent;
}
} // namespace

void aClient::setup(bool verbose, int clientNumber, qintptr descriptor, int listener, bool secureListener)
{
    m_state.verbose = verbose;
    setListenerIndex(listener);
    mountPt().setInstance(listener);
    mountPt().setSlotIndex(clientNumber);
    // The label is built from the listener and the slot number, so it has to be read after both
    // are set: client 7 on listener 2 is "C007-3".
    m_state.consoleOwner = m_state.consoleTag = mountPt().slotLabel();
    // The age runs on the monotonic clock, so a change of the system time cannot make it jump or
    // turn negative.
    m_state.startMs = Clock::instance()->monotonicMs();
    setConnectedAtMs(m_state.startMs);
    m_state.started = true;
    // The range test comes before the lookup, so an index outside the listeners is not looked up;
    // such a connection can be secure through the flag alone.
    const bool secure = secureListener || (m_state.server && listener >= 0 && listener < TheServer::kListenerCount
                                           && m_state.server->listeners().isCasterSecure(listener));
    // This has to precede setupSocket(): attachSocket() picks the socket class by isSecure(), and
    // setupSocket() uses it to decide whether the descriptor may wait.
    if (secure) {
        mountPt().setSecure(true);
        mountPt().setRev2(true);
        m_state.secureOnly = true;
        m_state.useRev2Reply = true;
    }
    if (descriptor >= 0)
        setupSocket(descriptor);
    // Wall-clock time, unlike startMs, and taken after the screening: it is the starting point for
    // booking use time, not for the connection's age.
    m_state.connectedAtMsecs = Clock::instance()->nowUtc().toMSecsSinceEpoch();
}

bool aClient::attachSocket(qintptr descriptor)
{
    // A plain listener's connection never turns to TLS: a plain socket
    // spares it the TLS socket's second socket, state and connections.
    QSslSocket *tls = mountPt().isSecure() ? new QSslSocket(this) : nullptr;
    QTcpSocket *s = tls ? tls : new QTcpSocket(this);
    if (m_state.verbose)
        log(QStringLiteral("A new socket is being created..."), 4);
    // The signals are connected before the descriptor is handed over, so nothing the socket
    // reports from then on is missed.
    const bool ok = connect(s, &QAbstractSocket::connected, this, &aClient::connected)
        && connect(s, &QAbstractSocket::disconnected, this, [this]() { disconnected(); })
        && connect(s, &QIODevice::readyRead, this, [this]() { readyRead(false); });
    if (!ok)
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> Fatal problem in socket signal/slot setup calls"), 2);
    if (!s->setSocketDescriptor(descriptor)) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> Call to setSocketDescriptor(%1) failed, bad Descriptor, %2")
                .arg(listenerIndex())
                .arg(qint64(descriptor)),
            2);
        // On failure both the socket object and the descriptor are gone, so a caller that gets
        // false must not use the descriptor again.
        delete s;
        ::close(int(descriptor));
        return false;
    }
    setSocket(s);
    // Without TLS its bytes may go to the descriptor directly.
    setPlainSocket(!tls);
    if (tls && m_state.server) {
        // A negative listener index falls back to entry 0, so -1 reads the first listener's
        // certificate and key.
        const CasterListenEntry &entry = m_state.server->listeners().listenerEntry(qMax(0, listenerIndex()));
        tls->setLocalCertificate(entry.certificate.value_or(QSslCertificate()));
        tls->setPrivateKey(entry.key.value_or(QSslKey()));
        // Older protocol versions are refused whatever the system's OpenSSL
        // policy would allow; Qt's default ciphers stay.
        tls->setProtocol(QSsl::TlsV1_2OrLater);
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        connect(tls, &QAbstractSocket::stateChanged, this, &aClient::onStateChanged);
        connect(tls, &QAbstractSocket::errorOccurred, this, &aClient::errorHandler);
        connect(tls, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this, &aClient::onSslErrors);
        // Counted when the handshake has completed, not when the connection is accepted, so a peer
        // that stalls or fails in it is not included.
        connect(tls, &QSslSocket::encrypted, this, [this]() {
            if (m_state.server)
                m_state.server->counters().countTlsConnection();
        });
        // Has to come last: the handshake runs with the certificate, key and protocol set above,
        // and its errors need the handlers already connected.
        tls->startServerEncryption();
    }
    return true;
}

void aClient::firstBytesArrived(qintptr descriptor)
{
    if (!attachSocket(descriptor))
        disconnected(); // the end the socket would have reported
}

void aClient::setupSocket(qintptr descriptor)
{
    touchLastSend();
    // A plain connection waits for its peer's first bytes before it takes a
    // Qt socket (see CasterConnection::isAwaitingFirstBytes()); TLS starts
    // its handshake at once.
    QHostAddress peer;
    quint16 peerPort = 0;
    // The order matters: for a secure connection the descriptor is not queried at all. False
    // therefore means either TLS or a peer address that could not be read, and in both cases the
    // Qt socket is made now and asked for the address.
    const bool awaitable = !mountPt().isSecure() && peerOfDescriptor(int(descriptor), &peer, &peerPort);
    if (!awaitable) {
        if (!attachSocket(descriptor))
            return;
        peer = socket()->peerAddress();
        peerPort = socket()->peerPort();
    }
    // Address and port go into the mount point record before the screening, which is given that
    // record.
    mountPt().setIpAddress(PeerScreen::peerIpText(peer));
    mountPt().setPort(peerPort);
    const QString ip = mountPt().ipAddress();
    // The one check of every door: bans, sandboxes, exemptions and the
    // quick ends of the address.
    const PeerScreen::Verdict verdict =
        PeerScreen::screen(m_state.guard, mountPt(), Clock::instance()->nowUtc().toSecsSinceEpoch());
    // For a waiting candidate the choice of socket was put off until the verdict. Open leaves the
    // descriptor waiting; every other verdict, ExemptSpared included, takes the Qt socket now.
    if (awaitable) {
        // A banned or sandboxed address is answered before it says anything.
        const bool answerNow = verdict != PeerScreen::Verdict::Open;
        if (!answerNow)
            awaitFirstBytes(int(descriptor));
        else if (!attachSocket(descriptor))
            return;
    }

    if (m_state.verbose)
        log(QStringLiteral("Client #%1 %2Connecting %3from [%4:%5] at: %6 (local)")
                .arg(mountPt().slotLabel(), mountPt().userOrLabel().toHtmlEscaped(), QString(), ip,
                     QString::number(mountPt().port()),
                     QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(), QStringLiteral("yyyy/MM/dd hh:mm:ss AP"))),
            6);

    QString note;
    switch (verdict) {
    case PeerScreen::Verdict::Sandboxed:
        note = QStringLiteral("- <b>This IP is <font color=red>BANNED</font>, disconnecting</b>.");
        setBadConnection(true);
        // The mark for closing is cleared, not set: a sandboxed peer is kept connected, and
        // endSandboxIfOver() ends it once the guard lets the address go.
        setDisconnect(false, QStringLiteral("sandbox"));
        setSandboxed(true);
        // endSandboxIfOver() needs this flag and the DUMMY_SANDBOX alias below; without either the
        // connection would not be released when the sandbox ends.
        m_state.sandboxForAddress = true;
        setEndReported(false);
        m_state.refused = false;
        m_state.logClientData = false;
        // The greeting waits for the request: a push gets a refusal instead.
        m_state.sandboxGreeting = ClientReplies::sandboxGreetingText();
        mountPt().setName(QStringLiteral("DUMMY_SANDBOX"));
        mountPt().setAlias(QStringLiteral("DUMMY_SANDBOX"));
        break;
    case PeerScreen::Verdict::Banned:
        note = QStringLiteral("- <b>This IP is <font color=red>BANNED</font>, disconnecting</b>.");
        m_state.ipBanned = true;
        m_state.logClientData = false;
        // A TLS peer can read nothing before its handshake: its answer
        // waits for its request.
        if (mountPt().isSecure())
            awaitBannedPeerRequest();
        else
            answerBannedPeer();
        break;
    // Milder than Sandboxed: the connection is not set bad, and its mount point name and data
    // logging setting stay as they were. The flag and alias that let the sandbox end are the same.
    case PeerScreen::Verdict::QuickSandboxed:
        setSandboxed(true);
        m_state.sandboxForAddress = true;
        // Passing the present reason back clears the mark while leaving the reason text unchanged.
        setDisconnect(false, disconnectReason());
        m_state.refused = false;
        mountPt().setAlias(QStringLiteral("DUMMY_SANDBOX"));
        m_state.sandboxGreeting = ClientReplies::sandboxGreetingText();
        note = QStringLiteral("- <b>This IP is <font color=red>SANDBOXED</font>, too many quick connecitons.</b>.");
        break;
    case PeerScreen::Verdict::ExemptSpared:
        if (m_state.guard->exemptNoteDue(ip, IpGuard::SparedRule::Sandbox, m_state.guard->sandboxPeriodSec()))
            log(QStringLiteral("Sorry, the IP %1 [%2] is exempt from being banned, skipping ban/sandbox steps.")
                    .arg(ip, mountPt().displayName().toHtmlEscaped()),
                4);
        break;
    case PeerScreen::Verdict::Open:
        break;
    }
    const QString event = QStringLiteral("Inbound client connection event (%L1 clients), from IP:%2 Port:%3 %4 %5")
                              .arg(m_state.server ? m_state.server->clients().activeClientCount() : 0)
                              .arg(ip)
                              .arg(mountPt().port())
                              .arg(QString(), note);
    // ipBanned is tested separately because a banned TLS peer is not marked for closing yet; a
    // banned plain peer was already marked by answerBannedPeer().
    if ((isDisconnectRequested() || m_state.ipBanned) && m_state.guard && m_state.guard->showCasterRequests())
        log(event, isSandboxed() ? 2 : 4);
    else if (m_state.verbose)
        log(event, 6);
}

void aClient::answerBannedPeer()
{
    setBadConnection(true);
    setDisconnect(true, QStringLiteral("is banned IP"));
    // The HTML page is built by the caster table, so without a table the short text is sent even
    // when the setting asks for the page.
    if (m_state.server && m_state.server->settings().sendHTMLonBans() && casterTable())
        writeToPeer(bannedPage(mountPt().ipAddress()));
    else
        writeToPeer(ClientReplies::bannedReplyText());
    // The reply is written first, while the peer can still be written to. The role closes before
    // the socket, so an end reported during the close already finds the exchange finished.
    closeExchange();
    closeConnection();
}

void aClient::awaitBannedPeerRequest()
{
    // Until then the connection is neither bad nor marked: the sweep would
    // close it before a browser's handshake is done. A peer that has not
    // asked by the deadline (a stalled handshake included) is closed
    // without an answer.
    QTimer::singleShot(kBannedTlsAnswerMs, this, [this]() {
        // A peer answered in time has the role Closed, and the timer then does nothing. With the
        // connection as its context, the timer also does not fire into a deleted object.
        if (m_state.role == Role::Closed)
            return;
        setBadConnection(true);
        setDisconnect(true, QStringLiteral("is banned IP"));
        closeExchange();
        closeConnection();
    });
}

bool aClient::endSandboxIfOver()
{
    // Once over, it stays over: later calls return true without a second mark or log line.
    if (m_state.sandboxOver)
        return true;
    // Sandboxed for its e-mail name, not its address: nothing ends.
    if (!m_state.guard || !m_state.sandboxForAddress || mountPt().alias() != QLatin1String("DUMMY_SANDBOX")
        || isMarkedForDisconnect())
        return false;
    const QString ip = mountPt().ipAddress();
    if (m_state.guard->holdsSandbox(ip))
        return false;
    // This also makes countsAsQuickReconnect() false, so the reconnect that the caster causes here
    // does not push the address back into a sandbox.
    m_state.sandboxOver = true;
    // The caster ends it, not the client: no bad connection, no quick end.
    setBadConnection(false);
    // Only a mark: the socket is left open here, and the server's sweep does the closing.
    setDisconnect(true, QStringLiteral("sandbox ended"));
    log(QStringLiteral("The sandbox of IP %1 is over: its sandboxed connection (port %2) is closed, so its client "
                       "reconnects and is served.")
            .arg(ip)
            .arg(mountPt().port()),
        4);
    return true;
}

void aClient::markSessionPage()
{
    markPageServed();
    if (!m_state.guard)
        return;
    const QString ip = mountPt().ipAddress();
    // The connect is taken back at most once. The flag is cleared below, so an asset served later
    // on the same connection does not lower the count a second time.
    if (m_state.countedPerMinute)
        m_state.guard->forgiveConnect(ip);
    m_state.countedPerMinute = false;
    // Remembered for the address, not the connection: markAssetServed() asks for it when the
    // browser fetches the page's files over other connections.
    m_state.guard->noteSessionPage(ip);
}

void aClient::markStartupRefused()
{
    // Set even without a guard, since countsAsQuickReconnect() reads it on its own.
    m_state.startupRefused = true;
    if (m_state.guard && m_state.countedPerMinute)
        m_state.guard->forgiveConnect(mountPt().ipAddress());
    m_state.countedPerMinute = false;
}

void aClient::markAssetServed()
{
    markPageServed();
    const QString ip = mountPt().ipAddress();
    // Without an earlier session page from the address, the asset still marks the connection as a
    // served page, but the connect stays in the per-minute count.
    if (m_state.guard && m_state.countedPerMinute && m_state.guard->hadSessionPage(ip)) {
        m_state.guard->forgiveConnect(ip);
        m_state.countedPerMinute = false;
    }
}

const NtripRequest &aClient::request() const
{
    // Stands in when no request is held, before parsing or after dropRequest(), so callers get an
    // empty request instead of a null one. Do not keep the reference across dropRequest(), which
    // destroys the held object.
    static const NtripRequest none;
    return m_state.request ? *m_state.request : none;
}

void aClient::setRequest(const NtripRequest &request)
{
    // Assigning in place keeps references handed out by request() valid; they then show the new
    // request.
    if (m_state.request)
        *m_state.request = request;
    else
        m_state.request = std::make_unique<NtripRequest>(request);
}

SourceAdmission &aClient::source()
{
    // Created on first use. pushInData() does not come through here, so asking for a stream
    // creates nothing and yields null until a push was attempted.
    if (!m_source)
        m_source = std::make_unique<SourceAdmission>(m_state);
    return *m_source;
}

const QStringList &aClient::mountPtNamesSnapshot()
{
    if (!m_state.namesSnapshotTaken && m_state.server) {
        if (CasterTableManagement *table = m_state.server->casterTable())
            m_state.mountPtNamesSnapshot = table->mountPtNames(2, false);
        // The flag, not an empty list, tells that the names were taken. A table without names, or
        // no table at all, is therefore not asked again on each call.
        m_state.namesSnapshotTaken = true;
    }
    return m_state.mountPtNamesSnapshot;
}

void aClient::releaseNamesSnapshot()
{
    // With many mount points the list would be a good part of what each
    // streaming rover keeps.
    m_state.mountPtNamesSnapshot = QStringList();
    // Clearing the flag lets a later call take a fresh list. A reference obtained earlier refers
    // to the same member and now sees it empty.
    m_state.namesSnapshotTaken = false;
}

QByteArray aClient::bannedPage(const QString &ip) const
{
    QString rule;
    QDateTime ends;
    // Without a recorded ban the rule is worded from the guard's trip count: a count of 5 gives
    // "more than 5 failed connections in a row".
    if (!m_state.guard->banDetails(ip, &rule, &ends))
        rule = QStringLiteral("more than %L1 failed connections in a row").arg(m_state.guard->getFirstTripCount(ip));
    return casterTable()->bannedIpPage(ip, rule, ends);
}

void aClient::closeSocket()
{
    // There may be no Qt socket although the peer is connected: before its first bytes, or once a
    // streaming rover's socket was released. The base class then ends the peer.
    if (QTcpSocket *s = socket())
        s->close();
    else
        disconnectPeer();
}

void aClient::closeConnection()
{
    if (QTcpSocket *s = socket()) {
        // Qt sends what is still in its write buffer before it disconnects, so a reply written
        // just before is not cut off.
        s->close();
        s->disconnectFromHost();
    } else {
        disconnectPeer();
    }
    setClosesAfterReply(true);
}

qint64 aClient::writeToPeer(const QByteArray &bytes)
{
    if (!isPeerWritable())
        return 0;
    // The stream reply of a rover goes out like its stream data: straight
    // to the kernel on a plain socket, so no Qt write buffer is set up for
    // the connection's life.
    const qint64 n = writeOut(bytes);
    // Only bytes really taken are counted. A result of 120 adds 120 and is returned; an error of
    // -1 adds nothing and is returned as 0.
    if (n > 0)
        addBytesOut(n);
    return qMax<qint64>(0, n);
}

qint64 aClient::addBytesIn(qint64 count)
{
    // The base class keeps the counter; the result is the new total, not the amount added: 200 on
    // top of 300 returns 500.
    CasterConnection::addBytesIn(count);
    return bytesIn();
}

qint64 aClient::addBytesOut(qint64 count)
{
    CasterConnection::addBytesOut(count);
    return bytesOut();
}

qint64 aClient::getConnectedMsecs() const
{
    return m_state.started ? Clock::instance()->monotonicMs() - m_state.startMs : 0;
}

QString aClient::getConnectedTimeText() const
{
    return durationText(getConnectedMsecs(), false, true);
}

QString aClient::getConnectedTimeTextBare() const
{
    return durationText(getConnectedMsecs(), false, false);
}

QString aClient::getAgent(int maxLength) const
{
    // A const object cannot parse the request, so this shows the agent as far as it is known,
    // possibly empty. A maxLength of 0 means 200 characters.
    return elideMiddle(m_state.agent, maxLength < 5 ? 200 : maxLength);
}

QString aClient::getAgent(int maxLength)
{
    // An empty agent stands for "not parsed yet", so a request without an agent is parsed again on
    // each call. Parsing also updates ntripAgent through the pointer.
    if (m_state.agent.isEmpty() && !m_state.requestText.isEmpty()) {
        m_state.agent = sharedAgentText(m_intake.parseAgent(m_state.requestText, &m_state.ntripAgent, false));
        m_state.veskAgent = ClientIntake::parseVeskAgent(m_state.requestText);
    }
    return elideMiddle(m_state.agent, maxLength < 5 ? 200 : maxLength);
}

QString aClient::getVeskAgentHeader()
{
    if (m_state.agent.isEmpty() && !m_state.requestText.isEmpty()) {
        m_state.agent = sharedAgentText(htmlNoBreak(m_intake.parseAgent(m_state.requestText, &m_state.ntripAgent, false), false));
        m_state.veskAgent = htmlNoBreak(ClientIntake::parseVeskAgent(m_state.requestText), false);
    }
    return m_state.veskAgent;
}

bool aClient::hasVeskAgent()
{
    return !getVeskAgentHeader().isEmpty();
}

bool aClient::lacksAgentHeader()
{
    // Called for its side effect: it parses a request not yet looked at, which settles ntripAgent
    // before the next line reads it.
    getAgent(0);
    return !m_state.ntripAgent;
}

QByteArray aClient::trimmedRequest(const QByteArray &bytes)
{
    // Latin-1's next line (0x85) and no-break space (0xA0) are white space
    // to a text trim, as are the ASCII ones.
    const auto space = [](char c) { return QChar(QLatin1Char(c)).isSpace(); };
    // For the nine bytes " GET / \r\n", begin stops at 1 and end at 6, leaving "GET /". When all
    // bytes are white space the two meet and the result is empty.
    int begin = 0, end = bytes.size();
    while (begin < end && space(bytes.at(begin)))
        ++begin;
    while (end > begin && space(bytes.at(end - 1)))
        --end;
    // A copy of its own: the input buffer it comes from may be far larger.
    return QByteArray(bytes.constData() + begin, end - begin);
}

bool aClient::isUnclassifiedRequest()
{
    if (!m_state.server || !m_state.server->settings().allowPUSHinConnections() || hasVeskAgent() || m_state.iconRequest)
        return false;
    // The space after the slash limits the first pattern to the root page: "GET / HTTP/1.1" gives
    // false, while "GET /BASE1 HTTP/1.1" matches none of them and gives true.
    for (const char *start : {"GET / ", "GET /VESK::", "HEAD /VESK::"}) {
        if (m_state.requestText.startsWith(start))
            return false;
    }
    return true;
}

QString aClient::peerAddressText() const
{
    if (QTcpSocket *s = socket())
        return s->peerAddress().toString();
    // A streaming rover keeps its peer's record once its Qt socket is gone,
    // a silent peer before it took one.
    return isSocketReleased() || isAwaitingFirstBytes() ? unpadIpText(mountPt().ipAddress()) : QString();
}

QString aClient::listenerLabel(int listener, bool emptyForFirst, bool useName, bool parentheses) const
{
    if (listener == 0 && emptyForFirst)
        return QString();
    QString text;
    if (useName && m_state.server && listener >= 0 && listener < TheServer::kListenerCount)
        text = m_state.server->listeners().casterName(listener);
    // A listener without a name, or an index out of range, is shown by its number: 2 with
    // parentheses gives "(2) ", trailing space included.
    if (text.isEmpty())
        text = QString::number(listener);
    return parentheses ? QStringLiteral("(%1) ").arg(text) : text;
}

void aClient::log(const QString &text, int level) const
{
    if (m_state.console)
        m_state.console->addEntry(m_state.consoleOwner, m_state.consoleTag, text, false, level, 0);
}

void aClient::connected()
{
    if (m_state.verbose)
        log(QStringLiteral("In Client::connected()"), 6);
}

void aClient::onSslErrors(const QList<QSslError> &errors)
{
    // An inbound peer is never trusted by exception: the errors are logged
    // and stand; no question is asked.
    if (!m_state.verbose)
        return;
    QString list = QStringLiteral("SSL Errors: ");
    // The texts are escaped because the console line itself is HTML; the <br> added here is meant
    // as markup.
    for (const QSslError &e : errors)
        list += e.errorString().toHtmlEscaped() + QStringLiteral(", <br>");
    log(QStringLiteral("In relayBaseStation::onSslErrors()<br>%1, and <br>%2")
            .arg(mountPt().displayName().toHtmlEscaped(), list),
        4);
}

void aClient::onSslFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    if (m_state.verbose)
        log(QStringLiteral("In aClient::onSslFinished()<br>%1").arg(reply->errorString().toHtmlEscaped()), 4);
    // Errors are logged whether verbose or not. The reply is only read here and not deleted, so
    // its owner still has to dispose of it.
    if (reply->error() != QNetworkReply::NoError)
        log(QStringLiteral("A Network Error occured: %1").arg(reply->errorString().toHtmlEscaped()), 4);
}

void aClient::onStateChanged(QAbstractSocket::SocketState state)
{
    if (!m_state.verbose)
        return;
    // The three texts are filled in by one arg() call, so a percent sign inside one of them is not
    // taken for a placeholder; the numbers follow in %4 and %L5.
    log(QStringLiteral("<font color=red><b>OnStateChanged</b></font> for <b>%1 %2</b>%3, state is: (%4) <br>&nbsp;&nbsp;&nbsp; "
                       "Connect Time:%L5mS ")
            .arg(mountPt().slotLabel(), peerAddressText(),
                 mountPt().isSecure() ? QStringLiteral(" [<font color=red>Secure]</b></font>") : QString())
            .arg(int(state))
            .arg(getConnectedMsecs()),
        4);
}
void aClient::closePushInSource()
{
    // The stream itself is ended before the base class does its own part. The call wants somewhere
    // to put a text, which is not used here; without a stream only the base class acts.
    if (PushedInBoundData *source = pushInData()) {
        QString text;
        source->disconnectStream(&text);
    }
    CasterConnection::closePushInSource();
}
