/*
 * Keeps one relay slot connected to a remote NTRIP caster and hands its state, events and
 * statistics to the rest of the server. Settings pass through loadSlotSettings into
 * applySlotSettings, which fills the mount point, the stream and the choice of plain or TLS
 * socket. From there retryConnectLogic, woken by retryTimer, drives the slot: it drops a
 * connection that went quiet, calls connect2Caster and starts the timer again, while onConnected
 * sends the request. Ends of connections arrive in errorHandler and onDisconnected, and
 * nextRetryInterval supplies the next wait. These methods share connectionState_ and m_outage, so
 * the order in which they write them matters. setUpSlot has to run before any attempt, since
 * nothing connects without a console.
 */
#include "caster/sources/relaybasestation.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/connectionprotection.h"
#include "caster/sources/relaycastermanagement.h"
#include "caster/sources/relaytlsdecider.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/encoding.h"
#include "foundation/socketerrortext.h"
#include "foundation/netaddress.h"
#include "foundation/nmeatime.h"
#include "foundation/texthelpers.h"
#include "foundation/timetexts.h"
#include "streams/processstream.h"
#include "protection/iplist.h"

#include <QHostAddress>
#include <QLocale>
#include <QMetaObject>
#include <QNetworkInterface>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

// The file name part of a data log: the display name with only safe
// characters, since a remote mount point may hold "/" and worse.
QString safeFileName(const QString &name)
{
    // Each character outside the allowed set becomes one underscore, so the length stays the same:
    // "A/B:1" gives "A_B_1". Letters with accents are replaced too.
    QString out = name;
    for (QChar &c : out) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
            || u == '.' || u == '@' || u == '+' || u == '-';
        if (!ok)
            c = QLatin1Char('_');
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------

QString relayBaseStation::relayLocalTime(const QString &format)
{
    // The C locale keeps day names such as "Mon" in English whatever language the system uses.
    return QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(), format);
}

// Takes its reading from the monotonic counter, so a change of the wall clock during a connection
// does not distort the measured time.
void relayBaseStation::MonoTimer::start()
{
    m_start = Clock::instance()->monotonicMs();
}

// Gives -1 while no start is stored. A test such as elapsed() > 60000 is then simply false, and
// code that turns the value into a duration text first raises it to 0.
qint64 relayBaseStation::MonoTimer::elapsed() const
{
    return m_start < 0 ? -1 : Clock::instance()->monotonicMs() - m_start;
}

relayBaseStation::relayBaseStation(QObject *parent) : QObject(parent)
{
    mountPt.reset(true);
    mountPt.setIdentity(MountPtType::Relay, -1, -1, 0, QString(), 2101, QString(), QString(), QString(), QString(),
                        QString(), QString(), QString(), false);
    // Each wait is planned anew with start(nextRetryInterval()), because the length depends on how
    // the outage has gone so far.
    retryTimer.setSingleShot(true);
    // The wait the console tells is the wait kept: a coarse timer would move
    // a 300 s wait to a whole second of its own choosing.
    retryTimer.setTimerType(Qt::PreciseTimer);
    connect(&retryTimer, &QTimer::timeout, this, &relayBaseStation::retryConnectLogic);
    ggaTimer.setInterval(3000);
    connect(&ggaTimer, &QTimer::timeout, this, &relayBaseStation::sendGGARequest);
    // Runs after the mount point got its first identity, because setupSocket asks mountPt whether
    // the slot is secure.
    setupSocket(false);
    // The handlers connected above use m_stream without a check. That holds because no timer or
    // connection has been started yet, so none of them can run before the stream exists.
    m_stream = new ProcessStream(this, MountPtType::Relay);
}

relayBaseStation::~relayBaseStation()
{
    retryTimer.stop();
    ggaTimer.stop();
    if (m_stream) {
        addEvent(false, QStringLiteral("Shut Down"));
        // Saves the subscriber count under the display name while the stream still exists; after
        // the deletes below there is nothing left to ask.
        if (TheServer *s = liveServer())
            s->counters().setLastStreamUserCount(displayName(), int(m_stream->getTotalSubscribers()));
    }
    // A socket that is deleted while connected says it is disconnected: that
    // must not plan a next try of a slot that is going (nor ask a server
    // that may be half destroyed around it).
    for (QObject *sock : {static_cast<QObject *>(tcpSocket), static_cast<QObject *>(sslSocket)}) {
        if (sock)
            sock->disconnect(this);
    }
    // The sockets go before the stream, as their handlers work on m_stream. Both are also children
    // of this object, but deleting a child removes it from its parent, so neither is deleted
    // twice, and deleting a null pointer does nothing.
    delete tcpSocket;
    delete sslSocket;
    delete m_stream;
    m_stream = nullptr;
}

// Without a console the entry is dropped, so callers may log at any time, even before setUpSlot.
void relayBaseStation::log(int level, const QString &text, int type) const
{
    if (console)
        console->addEntry(ownerTag, logTag, text, false, level, type);
}

// The tags are copies made from the mount point, so this has to run again after its slot index or
// identity changes; otherwise new log entries would still carry the old label.
void relayBaseStation::refreshTags()
{
    mountPt.labelAndArrowName(&ownerTag, &logTag);
}

// Stores the present number of tries with the event. An event recorded before m_outage is changed
// therefore carries the old count.
void relayBaseStation::addEvent(bool connected, const QString &text)
{
    if (m_stream && m_stream->getConnectionsList())
        m_stream->getConnectionsList()->AddRecord(connected, m_outage.tries(), text);
}

// Several paths may call this for the same ending, for example ForceDisconnectCaster, then
// onDisconnected during its abort, then disableConnection.
void relayBaseStation::removeFromTable()
{
    if (server && m_serverObject && server->casterTable())
        server->casterTable()->removeMountPt2(&mountPt);
}

// The text is already escaped for HTML. Callers put it into log entries as it is; escaping it once
// more would show the entities to the reader.
QString relayBaseStation::connectionText() const
{
    return mountPt.connectionText(false, true, false, true).toHtmlEscaped();
}

// Binds the slot to its console, server and stream. The slot index is set before refreshTags,
// which builds the log label from it, and the stream's init comes last because it is given the
// finished mount point and console. The server may be null; the stream then gets neither a host
// nor a viewer.
void relayBaseStation::setUpSlot(Console *c, bool v, TheServer *s, int number, int logRate, const QString &path,
                                 int slotIndex, int baseNumber, const QString &accountName)
{
    verbose = v;
    console = c;
    mountPt.setType(MountPtType::Relay);
    mountPt.setSlotIndex(slotIndex);
    refreshTags();
    server = s;
    m_serverObject = s;
    dataPath = path;
    slotNumber = number;
    showConnectionDetails = s && s->settings().showClientConnectionDetails();
    mountPt.setBaseNumber(baseNumber);
    mountPt.setAccountName(accountName);
    // A base number below 1 means that none was assigned, so 0 takes the next number from the
    // server. Without a server the given value stays.
    if (baseNumber < 1 && s)
        mountPt.setBaseNumber(s->counters().nextBaseNumber());
    m_stream->dataLog().setLogRate(logRate);
    m_stream->init(verbose, console, s ? &s->streamHost() : nullptr, &mountPt, s ? s->rtcmViewer() : nullptr);
}

// Replaces whatever socket the slot has by one of the needed kind, so at most one of tcpSocket and
// sslSocket is set afterwards. The old socket is deleted at once, not with deleteLater(), so this
// must not be called from a handler of that socket's own signals.
void relayBaseStation::setupSocket(bool forceTls)
{
    delete tcpSocket;
    delete sslSocket;
    tcpSocket = nullptr;
    sslSocket = nullptr;
    QAbstractSocket *sock = nullptr;
    if (mountPt.isSecure() || forceTls) {
        sslSocket = new QSslSocket(this);
        sslSocket->setProtocol(QSsl::TlsV1_2OrLater);
        connect(sslSocket, &QSslSocket::encrypted, this, &relayBaseStation::onEncryptWorked);
        connect(sslSocket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                &relayBaseStation::onSslErrors);
        sock = sslSocket;
    } else {
        tcpSocket = new QTcpSocket(this);
        sock = tcpSocket;
    }
    sock->setSocketOption(QAbstractSocket::LowDelayOption, 0);
    sock->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Both kinds are wired through their common base class, so a plain and a TLS slot run through
    // the same handlers. For a TLS socket "connected" means that TCP is up; the handshake ends
    // later, with "encrypted".
    connect(sock, &QAbstractSocket::hostFound, this, &relayBaseStation::hostIsFound);
    connect(sock, &QAbstractSocket::connected, this, &relayBaseStation::onConnected);
    connect(sock, &QAbstractSocket::disconnected, this, &relayBaseStation::onDisconnected);
    connect(sock, &QIODevice::readyRead, this, &relayBaseStation::readyReadCaster);
    connect(sock, &QIODevice::bytesWritten, this, &relayBaseStation::bytesWritten);
    connect(sock, &QAbstractSocket::stateChanged, this, &relayBaseStation::onStateChanged);
    // Every kind reports its errors, plain slots too.
    connect(sock, &QAbstractSocket::errorOccurred, this, &relayBaseStation::errorHandler);
}

// Lets readConnectionDetails fetch the slot's values by its index. It leaves m_tlsInDoubt as it
// was; the form below, which gets the values themselves, decides that flag.
void relayBaseStation::loadSlotSettings(int slotIndex, const QString &detailText, bool v, bool reconnects,
                                        bool logFlag)
{
    readConnectionDetails(slotIndex, QString(), detailText, &details, true);
    applySlotSettings(v, reconnects, logFlag);
}

void relayBaseStation::loadSlotSettings(const QVariantMap &values, bool v, bool reconnects, bool logFlag)
{
    readConnectionDetails(values, values.value(QStringLiteral("mountPtDetail")).toString(), &details, true);
    // A useSSL that does not read keeps the slot from connecting; were it
    // to connect all the same, it would be over TLS, never in clear.
    const QVariant tls = values.value(QStringLiteral("useSSL"));
    // The flag and the written text are set on every load, so a corrected value also lifts an
    // earlier refusal. The text is kept for the message in refusesForTlsDoubt.
    m_tlsInDoubt = tlsSwitchInDoubt(tls);
    m_tlsWritten = m_tlsInDoubt ? tls.toString() : QString();
    if (m_tlsInDoubt)
        details.useSSL = true;
    applySlotSettings(v, reconnects, logFlag);
}

// A slot whose useSSL does not read stays idle, and says why each time it
// is asked to connect.
bool relayBaseStation::refusesForTlsDoubt()
{
    // Returning true tells the caller to give up the attempt. retryConnectLogic asks this before
    // it does anything else with the slot.
    if (!m_tlsInDoubt)
        return false;
    // With the timer stopped and the state back at 0 nothing wakes the slot by itself; it stays
    // idle until it is asked to connect again, and then gives the message again.
    retryTimer.stop();
    ForceDisconnectCaster(false);
    log(2, QStringLiteral("Remote-Relay [#%1] %2 does <b>not connect</b>: its <b>useSSL</b> setting reads "
                          "\"%3\", neither true nor false, and its credentials must not go out in clear. "
                          "Set useSSL to true or false in the Relay group of the settings file.")
               .arg(mountPt.slotLabel().toHtmlEscaped(), displayName().toHtmlEscaped(),
                    m_tlsWritten.left(40).toHtmlEscaped()));
    return true;
}

// Carries the values in details over to the mount point, the stream, the data log and the table
// entry. The identity comes first, because the tags, the display name and with it the log's file
// name are made from it.
void relayBaseStation::applySlotSettings(bool v, bool reconnects, bool logFlag)
{
    tableText.clear();
    errorText.clear();
    hostFound = firstData = false;
    m_outage.setStarved(false);
    connectTimer.start();
    verbose = v;
    showReconnects = reconnects;
    // Type, slot index, base number and instance are handed back unchanged, since setUpSlot gave
    // them; the remote caster's address, name and login come from the details. Host and user are
    // trimmed, the password is not, as a space may belong to it.
    mountPt.setIdentity(mountPt.type(), mountPt.slotIndex(), mountPt.baseNumber(), mountPt.instance(),
                        details.host.trimmed(), details.port, QString(), details.mountPt, details.vanityName,
                        QString(), details.user.trimmed(), details.password, QString(), details.hidden);
    mountPt.setSecure(details.useSSL);
    mountPt.setRev2(details.useRev2);
    mountPt.setHeight(0.0, true);
    refreshTags();
    m_stream->setMountPt(&mountPt);
    m_stream->setStationLocated(false);
    extraTime = details.extraTime;
    sendNMEA = details.sendNMEA;
    NMEArate = details.NMEArate;
    latitude = details.latitude;
    longitude = details.longitude;
    height = details.height;
    description = details.description;
    StreamDataLog &dl = m_stream->dataLog();
    // The path and the file name are joined without a separator, so dataPath has to end with one.
    // Without a live server the log keeps the rate it already has.
    dl.setUpLogging(details.logging, dataPath + safeFileName(displayName()), QStringLiteral("dat"), logFlag,
                    liveServer() ? liveServer()->settings().logInterval() : dl.getLogRate(), 6);
    dl.setLoggingPt(details.loggingPt);
    m_stream->setParsing(details.parsing, false, false, true);
    m_stream->setSendDuringUDecode(details.zide_SendDuringUDecode);
    StreamZide &z = m_stream->zide();
    z.setZideFilterList(details.zide_Filter);
    z.setZideFilterActive(details.zide_FilterActive);
    z.setZideAddList(details.zide_Add);
    z.setZideAddActive(details.zide_AddActive);
    z.setZideTransList(details.zide_Trans);
    z.setZideTransActive(details.zide_TransActive);
    z.setForceEmptyMT1230(details.zide_ForceEmptyMT1230);
    // The settings are read again when the slot starts: that is the same
    // slot set-up, not a second one. The record says the slot is set up:
    // nothing is connected yet ("Initial Data" tells when the remote caster
    // first sent its stream).
    if (ConnectionsList *events = m_stream->getConnectionsList())
        events->addSetUpRecord(m_outage.tries());
    // An entry that is filled automatically and already has its table line is left alone; in all
    // other cases the template fills it again.
    if (server && m_serverObject && server->casterTable()) {
        if (!(mountPt.isAutoFill() && !mountPt.strLine(true, false).isEmpty()))
            server->casterTable()->fillEntryFromTemplate(&mountPt);
        server->casterTable()->setPendingEntries(true);
    }
    // A TLS slot needs its secure socket, a plain one its plain socket.
    if (details.useSSL != (sslSocket != nullptr))
        setupSocket(false);
}

// The path is kept as well as passed on, because applySlotSettings builds the full log name from
// dataPath at the next load.
void relayBaseStation::setDataPath(const QString &path)
{
    dataPath = path;
    m_stream->dataLog().setDataFilePath(path);
}

void relayBaseStation::setVerbose(bool on)
{
    verbose = on;
    m_stream->setVerbose(on);
}

bool relayBaseStation::clearEntry(CasterConnectionDetails *record)
{
    return resetConnectionDetails(record);
}

// ---------------------------------------------------------------------------
// Schedule and states

int relayBaseStation::nextRetryInterval()
{
    // Not a plain getter: apart from a disabled slot it moves connectionState_ to 4, and it may
    // take the slot out of the table or clear preConnectBytes. Callers rely on this, so do not
    // call it just to show a value.
    const int a = m_outage.tries();
    TheServer *live = liveServer();
    const int slow = live ? live->settings().slowRetryConnectRate() : 3600012;
    // Returns before the state is touched, so a late error or a late timer cannot turn a disabled
    // slot back into a retrying one.
    if (connectionState_ == 5)
        return 300012;
    connectionState_ = 4;
    // While the server is not ready the outage's own schedule is not asked. During start-up the
    // wait is that of a first try, later a fixed interval.
    if (serverNotReady)
        return m_startingUp ? ConnectionOutage::scheduleFor(1, slow) : serverNotReadyInterval;
    const int interval = m_outage.nextWait(slow);
    if (m_outage.isStarved()) {
        // The note is written as the slot enters the slow rate. Once retryTimer already has the
        // slow interval the comparison fails, so the same note does not come back with each
        // further try.
        if (a > 400) {
            if (slow != retryTimer.interval())
                log(4, QStringLiteral("<font color=blue><b>NOTE:</b></font> &nbsp;At %1 &nbsp; &nbsp; the mount pt <b>%2</b> "
                                      "was declared <font color=red><u><b>DATA STARVED</b></u></font> after the %3 retry "
                                      "attempt, <br> &nbsp;&nbsp;&nbsp; Will now retry <u>slowly</u>, only once every <b>%4</b>")
                           .arg(relayLocalTime(QStringLiteral("ddd hh:mm:ss")), connectionText(), ordinalText(a),
                                durationText(slow, false, true)));
        }
        // A starved slot has nothing to offer, so clients should no longer find it in the table.
        // This also happens below 400 tries, when no note is written.
        removeFromTable();
        mountPt.setAlias(QString());
    } else {
        // disableConnection later reads this count to tell whether the slot ever had data, so a
        // slot that is merely reconnecting starts it from zero here.
        preConnectBytes = 0;
        if (a > 194) {
            if (slow != retryTimer.interval())
                log(4, QStringLiteral("<font color=blue><b>NOTE:</b></font> &nbsp;At %1 &nbsp; &nbsp; the mount pt <b>%2</b> "
                                      "was declared <font color=red><u><b>SLOW RECONNECT</b></u></font> after the %3 retry "
                                      "attempt, <br> &nbsp;&nbsp;&nbsp; Will now retry slowly, only once every <b>%4</b>")
                           .arg(relayLocalTime(QStringLiteral("ddd hh:mm:ss")), connectionText(), ordinalText(a),
                                durationText(slow, false, true)));
        }
    }
    return interval;
}

// The call is queued, so the logic runs from the event loop after the caller has returned, and a
// socket's handler can ask for it without having that socket aborted under it. The call goes by
// name, so retryConnectLogic must stay a slot or be invokable.
void relayBaseStation::invokeRetryConnectLogic()
{
    QMetaObject::invokeMethod(this, "retryConnectLogic", Qt::QueuedConnection);
}

// Tells how long it really takes until the next attempt, or -1 when none is planned. With 2000 ms
// left on the timer and a server that is up for 3000 ms the answer is 7000, as the 10 s mark comes
// later than the timer.
qint64 relayBaseStation::msToNextAttempt() const
{
    if (!retryTimer.isActive())
        return -1;
    qint64 wait = qMax(0, retryTimer.remainingTime());
    // The rule of retryConnectLogic(): a timer that runs out in the first
    // 10 s only wakes the slot again at the 10 s mark.
    if (server && m_serverObject) {
        const qint64 up = server->serverUptimeMs();
        if (up >= 0 && up < 10000)
            wait = qMax(wait, 10000 - up);
    }
    return wait;
}

// Rounds to the nearest second, so a wait of 300012 ms is shown as 300 s and 1499 ms as 1 s. Below
// 500 ms the seconds would be 0, so the milliseconds themselves are passed on.
QString relayBaseStation::waitText(qint64 ms)
{
    const qint64 seconds = (ms + 500) / 1000;
    return seconds > 0 ? durationText(seconds * 1000, false, true) : durationText(ms, true, true);
}

// One run of the slot's cycle: end a connection that is still open though its wait has run out,
// open a new one, count the try and start the timer for the next. The same timer thus serves as
// the pause between tries and as the limit for data on an open connection.
void relayBaseStation::retryConnectLogic()
{
    const int interval = retryTimer.interval();
    // An expired timer is no longer active, so its whole interval counts as elapsed. When the call
    // comes early only the part used is taken: an interval of 15000 with 5000 left gives 10000.
    const qint64 elapsed = retryTimer.isActive() ? interval - retryTimer.remainingTime() : interval + 1;
    if (!console)
        return;
    if (refusesForTlsDoubt())
        return;
    // No attempts in the server's first 10 s, the slot's first one included;
    // the slot wakes at the 10 s mark instead of losing the expiry.
    if (server && m_serverObject) {
        // A server that is up for 4000 ms gives a timer of 6000. The run ends before anything is
        // counted, so this waiting does not lengthen the outage. A negative uptime does not hold
        // the slot back.
        const qint64 up = server->serverUptimeMs();
        if (up >= 0 && up < 10000) {
            retryTimer.start(int(10000 - up));
            return;
        }
    }
    // A connection ended here is followed by this run's own attempt.
    m_inRetryLogic = true;
    // Clears the flag on each way out, early returns included. An abort in this run calls
    // onDisconnected before it returns, and acceptedConnectionEnded reads the flag there so as not
    // to plan a second try beside this one.
    struct Leave
    {
        bool &flag;
        ~Leave() { flag = false; }
    } leave{m_inRetryLogic};
    if (verbose)
        log(4, QStringLiteral("Inside relayBaseStation::RetryConnectLogic() for instance #%1 %2 interval:%3, attempts:%4")
                   .arg(mountPt.slotLabel().toHtmlEscaped(), displayName().toHtmlEscaped())
                   .arg(interval)
                   .arg(m_outage.tries()));
    // The first try of an outage. The call of nextRetryInterval does more than set the timer: it
    // moves an idle slot from state 0 to 4, which lets it pass the test below. A disabled slot
    // stays at 5.
    if (m_outage.tries() <= 1) {
        lossTimer.start();
        retryTimer.start(nextRetryInterval());
        if (verbose)
            log(4, QStringLiteral("In connectionAttempts <= 1, just restart, interval is: %1").arg(retryTimer.interval()));
    }
    // Reached with 0 when the slot was put to idle after more than one try, and with 5 when it is
    // disabled. Stopping the timer ends the cycle until someone starts it again.
    if (connectionState_ == 0 || connectionState_ == 5) {
        retryTimer.stop();
        return;
    }
    // The socket is still connected although the timer has run out, so the remote caster did not
    // keep the stream going in time.
    if (socketState() == QAbstractSocket::ConnectedState) {
        if (mountPt.isSecure()) {
            if (sslSocket && elapsed > 3000) {
                // ForceDisconnectCaster leaves the state at 0, and nextRetryInterval then puts it
                // to 4. The try is counted before the interval is asked, because the length of the
                // wait follows from the count.
                m_outage.countTry();
                ForceDisconnectCaster(false);
                retryTimer.start(nextRetryInterval());
            }
        } else if (!m_outage.isStarved()) {
            const QString text = QStringLiteral("<font color=orange>Stream has now become <b>data starved</b></font> after "
                                                "%1 and %2 at local time: %3")
                                     .arg(durationText(qMax<qint64>(0, connectTimer.elapsed()), false, true),
                                          bytesText(quint64(m_connectionBytes)), relayLocalTime(QStringLiteral("ddd hh:mm:ssAP")));
            // The starvation goes into the slot's events in any case, but into the log only when
            // the connection had lasted more than a minute, which keeps short failed tries from
            // filling it.
            addEvent(false, text);
            if (connectTimer.elapsed() > 60000)
                log(6, text);
        }
        if (m_outage.tries() > 1) {
            // Set before the disconnect, because onDisconnected runs during the abort and reads
            // this flag when it chooses which event to record.
            m_outage.setStarved(true);
            ForceDisconnectCaster(false);
        }
    }
    if (connectionState_ != 5) {
        connect2Caster();
        // Counted after connect2Caster, so the texts written there still give the count before
        // this attempt, while the interval asked next already includes it. An attempt skipped for
        // a pending certificate question counts too, and the timer keeps asking.
        m_outage.countTry();
        retryTimer.start(nextRetryInterval());
    }
}

// Takes the slot out of service: it ends the connection, writes the slot's events to the
// connections log and leaves state 5, which blocks further attempts. A slot without a display name
// does this without events or log entries.
void relayBaseStation::disableConnection()
{
    if (connectionState_ != 5) {
        const bool named = !displayName().isEmpty();
        if (named)
            addEvent(false, QStringLiteral("Disabled"));
        ForceDisconnectCaster(false);
        // Only a slot that never had data says so: a relay that carried its
        // stream and waits between tries ends with "Disabled" alone.
        if (preConnectBytes == 0 && m_stream->getBytesIn() == 0 && named)
            addEvent(false, QStringLiteral("Forced Disconnect - no data obtained."));
        if (server && m_serverObject && m_stream->getConnectionsList())
            m_stream->getConnectionsList()->writeLogEntries(server->connectionsLog());
        // Has to follow ForceDisconnectCaster, which sets the state to 0; set any earlier, the
        // lock would be lost.
        connectionState_ = 5;
        connectTimer.invalidate();
        lossTimer.invalidate();
        removeFromTable();
        if (named)
            log(6, QStringLiteral("Remote-Relay TCP/IP stream [#%1], %2 <b>disabled</b>.")
                       .arg(mountPt.slotLabel().toHtmlEscaped(), connectionText()));
    }
    // Done even if the slot was disabled before, so that clients served by nearest station are
    // moved off this mount point in either case.
    if (server && m_serverObject)
        server->streamHost().reassignNearClients(displayName());
}

// Uses disableConnection for the disconnect and its records, then replaces state 5 by 0. The slot
// ends idle instead of locked, so a later retryConnectLogic can start it again. Last, the clients
// of this mount point are closed.
void relayBaseStation::stopConnection()
{
    m_outage.reset();
    disableConnection();
    connectionState_ = 0;
    m_stream->setActive(false);
    m_stream->dataLog().closeDataLog();
    // This also invalidates connectTimer and lossTimer, so both are started again right after it
    // and then measure the time since the stop.
    stopAllTimers();
    connectTimer.start();
    lossTimer.start();
    if (server && m_serverObject)
        server->clients().CloseAllClients(&mountPt, -1);
}

// A connection that is running now counts as the first, so state 3 gives 1 and any other state
// gives 0. The tries get the same number, which makes the next run of retryConnectLogic treat the
// slot as one at its first try.
void relayBaseStation::resetConnectionStats()
{
    connectionCount_ = connectionState_ == 3 ? 1 : 0;
    m_outage.setTries(connectionCount_);
    m_stream->resetStats(false);
}

// An invalid attemptTimer makes the next connect2Caster fall back on the planned interval in its
// text, since no real wait was measured. ggaTimer is not among these timers; onDisconnected stops
// it.
void relayBaseStation::stopAllTimers()
{
    retryTimer.stop();
    connectTimer.invalidate();
    lossTimer.invalidate();
    attemptTimer.invalidate();
}

// Ends the connection at once and leaves the slot idle, without planning a next try; a caller that
// wants one starts retryTimer itself. Returns -1 without a console, when nothing but the state has
// been changed. With reset the mount point's data is cleared too, so its settings have to be
// applied again.
int relayBaseStation::ForceDisconnectCaster(bool reset)
{
    // Set before the abort on purpose: the abort runs onDisconnected, and acceptedConnectionEnded
    // plans no retry while the state is 0.
    connectionState_ = 0;
    if (!console)
        return -1;
    if (verbose)
        log(4, QStringLiteral("Inside relayBaseStation::ForceDisconnectCaster() for instance #") + mountPt.slotLabel().toHtmlEscaped());
    abortSockets();
    m_stream->setActive(false);
    removeFromTable();
    if (reset)
        mountPt.reset(true);
    connectTimer.start();
    lossTimer.start();
    return 0;
}

// Lists the values that connectionState_ takes in this class. The number 1 has no meaning here and
// falls to the default text.
QString relayBaseStation::stateNameOf(int state)
{
    switch (state) {
    case 0:
        return QStringLiteral("Idle State");
    case 2:
        return QStringLiteral("Connecting to Caster");
    case 3:
        return QStringLiteral("Connected w/Data");
    case 4:
        return QStringLiteral("ReConnecting to Caster");
    case 5:
        return QStringLiteral("Connection Disabled");
    default:
        return QStringLiteral("Unknown connection state");
    }
}

QString relayBaseStation::stateName() const
{
    return stateNameOf(connectionState_);
}

QString relayBaseStation::getShortStatusText()
{
    switch (connectionState_) {
    case 2:
        return QStringLiteral("Connecting...");
    case 4:
        // State 4 covers two situations, because retryConnectLogic asks for the next interval
        // right after connecting. With the socket connected the slot is waiting for data,
        // otherwise it is waiting for its next try.
        if (serverNotReady)
            return QStringLiteral("Svr Not Ready, Retrying...");
        return socketState() == QAbstractSocket::ConnectedState ? QStringLiteral("Waiting...")
                                                                : QStringLiteral("Retrying...");
    case 0:
        return QStringLiteral("Idle");
    default:
        // Reached in state 3 and also in state 5: a disabled slot still shows its percentage until
        // the stream counts as stale.
        if (!m_stream->isStale())
            return getPercentConnectedText();
        return connectionState_ == 5 ? QStringLiteral("Offline") : QStringLiteral("Data Starved");
    }
}

QString relayBaseStation::getConnectionsText() const
{
    // With data flowing the text is the number of the connection, such as 3rd. Otherwise it is
    // tries and connections: 7 tries after 2 connections give "7/2".
    if (connectionState_ == 3)
        return ordinalText(connectionCount_);
    return QStringLiteral("%L1/%L2").arg(m_outage.tries()).arg(connectionCount_);
}

float relayBaseStation::getPercentConnected() const
{
    const ConnectionsList *list = m_stream->getConnectionsList();
    return list ? list->percentConnected() : 0.0f;
}

// Also keeps the figure in lastPercentConnected, so calling it changes the slot although it looks
// like a plain getter.
QString relayBaseStation::getPercentConnectedText()
{
    lastPercentConnected = getPercentConnected();
    return ConnectionsList::percentText(float(lastPercentConnected));
}

// ---------------------------------------------------------------------------
// Connection

QAbstractSocket *relayBaseStation::activeSocket() const
{
    // Goes by the mount point's secure setting, not by which socket exists. The result is
    // therefore null while the slot only has a socket of the other kind, and callers have to check
    // it.
    if (mountPt.isSecure())
        return sslSocket;
    return tcpSocket;
}

// The value 0 is Qt's UnconnectedState, so a slot without a matching socket reads as not
// connected.
int relayBaseStation::socketState() const
{
    const QAbstractSocket *s = activeSocket();
    return s ? int(s->state()) : 0;
}

// An abort throws away unsent data and emits "disconnected" before it returns if the socket was
// connected. Whatever onDisconnected reads must be in order before this is called.
void relayBaseStation::abortSockets()
{
    if (tcpSocket)
        tcpSocket->abort();
    if (sslSocket)
        sslSocket->abort();
}

// Opens one attempt: it refuses while the slot is locked or a certificate question is open, clears
// away a socket still in use, resets what belongs to a single connection and then starts
// connecting. It returns at once; the outcome arrives through the socket's signals.
void relayBaseStation::connect2Caster()
{
    if (!console)
        return;
    if (verbose)
        log(4, QStringLiteral("Inside relayBaseStation::Connect2Caster() for instance #") + mountPt.slotLabel().toHtmlEscaped());
    const QString label = mountPt.slotLabel().toHtmlEscaped();
    const QString host = mountPt.ipAddress().toHtmlEscaped();
    if (connectionState_ == 5) {
        if (verbose)
            log(2, QStringLiteral("Socket slot [#%1] in LOCK_OUT state, attempt to connect to %2: <b>%3</b> on port <b>%4</b> was skipped.")
                       .arg(label, host, mountPt.alias().toHtmlEscaped())
                       .arg(mountPt.port()));
        return;
    }
    // Leaves the state alone and opens nothing. The next run of the timer asks again, so the slot
    // goes on by itself once the question has been answered with yes.
    if (pendingTlsQuestion) {
        log(2, QStringLiteral("Secure Socket slot [#%1] not restarted, attempt to connect to %2: <b>%3</b> on port <b>%4</b> "
                              "was skipped. <br>There is a pending SSL exception request you need to reply to.")
                   .arg(label, host, mountPt.alias().toHtmlEscaped())
                   .arg(mountPt.port()));
        return;
    }
    connectionState_ = 2;
    // Read before the timer is started again, as it holds the true wait since the previous
    // attempt. The first attempt has none and gives -1.
    const qint64 waited = attemptTimer.isValid() ? attemptTimer.elapsed() : -1;
    attemptTimer.start();
    // connectToHost does nothing useful on a socket that is still looking up, connecting or
    // connected, so such a socket is aborted first. Both kinds are checked, not just the active
    // one.
    for (QAbstractSocket *s : {static_cast<QAbstractSocket *>(tcpSocket), static_cast<QAbstractSocket *>(sslSocket)}) {
        if (!s || s->state() == QAbstractSocket::UnconnectedState)
            continue;
        if (verbose)
            log(4, QStringLiteral("<font color=red><b>ERROR:</b></font> %1 slot [#%2] still in use!, attempt to connect to "
                                  "%3: <b>%4</b> on port <b>%5</b> was aborted.")
                       .arg(s == sslSocket ? QStringLiteral("Secure Relay Socket") : QStringLiteral("Relay Socket"), label,
                            host, displayName().toHtmlEscaped())
                       .arg(mountPt.port()));
        // From the fourth counted try on, and only if neither a source table nor data ever came,
        // the log suggests that the address or port may be wrong.
        if (tableText.isEmpty() && m_outage.tries() > 3 && !tableReceived && !firstData) {
            log(4, QStringLiteral("<font color=blue><b>NOTE: </b></font> Relay Socket [#%1] to <b>%2</b> after %3, did not "
                                  "reply (perhaps is a bad URL or Port?)")
                       .arg(label,
                            server && m_serverObject ? server->streamHost().mountPtSourceText(&mountPt).toHtmlEscaped()
                                                     : connectionText(),
                            durationText(retryTimer.interval(), false, true)));
            console->noteStreamDown(&mountPt, 0, false);
        }
        s->abort();
    }
    // The per-connection fields are cleared after the abort above, not before: onDisconnected may
    // have run inside it, and it still needs the old m_accepted and m_connectionBytes for the
    // event of the connection that ended.
    tableReceived = false;
    awaitingFirstReply = true;
    m_accepted = false;
    m_outage.connectionStarted();
    m_connectionBytes = 0;
    m_held.clear();
    // What this connection brings: the 450-byte gate and the end's record
    // count it alone, also between the tries of a starved slot.
    preConnectBytes = 0;
    connectTimer.start();
    // The reply is read from its status line again. Anything left from the previous reply, such as
    // half a header or a chunk in progress, would otherwise be joined to the new one.
    m_head = Head::Status;
    m_headBuf.clear();
    m_refusal.clear();
    m_chunked = false;
    m_decoder.reset();
    m_tableReply = false;
    m_openingRead = false;

    QString text;
    if (verbose)
        text = QStringLiteral("&nbsp;&nbsp;&nbsp;Connecting [#%1] to &nbsp; <b>%2</b> &nbsp; at %3 &nbsp; as user: [%4] pw: [****] &nbsp;")
                   .arg(label, connectionText(), relayLocalTime(QStringLiteral("ddd hh:mm:ss")),
                        mountPt.userName().toHtmlEscaped());
    else
        text = QStringLiteral("&nbsp;&nbsp;&nbsp;Connecting [#%1]&nbsp; to &nbsp; <b>%2</b> &nbsp; at: %3 &nbsp; ")
                   .arg(label, connectionText(), relayLocalTime(QStringLiteral("ddd hh:mm:ss AP")));
    if (connectionCount_ > 0) {
        // After an earlier connection this fixes the interval that the text below describes. It
        // also moves the state from 2 to 4 at once, and setting the interval of a running timer
        // starts its wait again.
        retryTimer.setInterval(nextRetryInterval());
        if (m_outage.tries() > 1) {
            qint64 tried = lossTimer.elapsed();
            if (m_stream->counters().getMsSinceLastRead() < 5)
                tried = m_stream->counters().getMsSinceLastRead();
            QString retry;
            // The remainder 12 serves as a mark of the starvation waits: 300012 and 3600012 both
            // leave 12 when divided by 10000. An interval without that remainder gets the ordinary
            // retry text. Changing such a number therefore changes the wording too.
            if (retryTimer.interval() % 10000 == 12) {
                retry = QStringLiteral(" after data starvation, %1 try, been trying for <b>%2</b>")
                            .arg(ordinalText(m_outage.tries()), durationText(qMax<qint64>(0, tried), false, true));
                if (m_outage.isStarved())
                    starvationReported = true;
            } else {
                retry = QStringLiteral(" <font color=blue><b>%1 retry</b></font> after a <b>%2</b> delay, trying for <b>%3</b> ")
                            .arg(ordinalText(m_outage.tries()), waitText(waited >= 0 ? waited : retryTimer.interval()),
                                 durationText(qMax<qint64>(0, tried), false, true));
            }
            text += retry;
            lastNote = QStringLiteral("Reconnecting, ") + retry;
        }
    }
    if (showReconnects)
        log(4, text);
    QAbstractSocket *sock = activeSocket();
    const QString target = unpadIpText(mountPt.ipAddress());
    // A secure slot without a TLS socket makes no connection at all; it does not fall back to the
    // plain one. Both calls return at once.
    if (mountPt.isSecure() && sslSocket)
        sslSocket->connectToHostEncrypted(target, mountPt.port(), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    else if (!mountPt.isSecure() && sock)
        sock->connectToHost(target, mountPt.port(), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    headerStripped = false;
}

// errorHandler reads hostFound: as long as it is false, a failure is answered with the hint to
// check the address. connect2Caster does not clear it, so after one successful lookup later errors
// come without that hint.
void relayBaseStation::hostIsFound()
{
    hostFound = true;
    if (verbose)
        log(4, QStringLiteral("In relayBaseStation::hostFound() for instance #%1, to host URL: %2")
                   .arg(mountPt.slotLabel().toHtmlEscaped(), mountPt.ipAddress().toHtmlEscaped()));
}

// Runs when TCP is up and sends the whole request in one write. On a TLS slot this is still before
// the handshake has finished.
void relayBaseStation::onConnected()
{
    QAbstractSocket *sock = activeSocket();
    if (!sock)
        return;
    if (verbose)
        log(6, QStringLiteral("In relayBaseStation::onConnected() for instance #%1, to mountPt: %2 resolved to: %3")
                   .arg(mountPt.slotLabel().toHtmlEscaped(), mountPt.name().toHtmlEscaped(),
                        sock->peerAddress().toString()));
    if (server && m_serverObject && server->protection()) {
        // The record gets a copy with the address and port really reached. The slot's own mount
        // point has to keep the configured host, since the next attempt looks it up again.
        MountPt peer;
        peer.copyFrom(&mountPt);
        peer.setIpAddress(sock->peerAddress().toString());
        peer.setPort(sock->peerPort());
        server->protection()->addConnect(&peer, IPlist::relayConnectionNote(displayName()));
    }
    // Starts the wait over from the moment of connecting, so that the remote caster has the full
    // interval to deliver data and the time spent on lookup and connecting is not taken from it.
    retryTimer.start(retryTimer.interval());

    const QString hostLine = QStringLiteral("Host: %1:%2\r\n").arg(mountPt.ipAddress()).arg(mountPt.port());
    // A TLS slot asks for version 2.0 even if its own Rev2 setting is off. A plain slot without
    // that setting sends no version line.
    const QString versionLine =
        mountPt.isSecure() || mountPt.isRev2() ? QStringLiteral("Ntrip-Version: Ntrip/2.0\r\n") : QString();
    QString ggaLine;
    if (sendNMEA) {
        ggaSentence = ::ggaSentence(latitude, longitude, height);
        // The line end is removed because the sentence becomes a header value, and a line break
        // inside it would end the header too early. sendGGARequest adds it back.
        ggaSentence.remove(QStringLiteral("\r\n"));
        ggaLine = QStringLiteral("Ntrip-GGA: %1\r\n").arg(ggaSentence);
        // With a rate of 0 or below the position goes out once, in the request, and is not
        // repeated from here.
        if (NMEArate > 0)
            ggaTimer.start(NMEArate);
    }
    const QString agent = server && m_serverObject ? server->agentText(&mountPt) : QString();
    QString request = QStringLiteral("GET /%1 HTTP/1.1\r\n").arg(mountPt.name()) + hostLine + versionLine
        + QStringLiteral("User-Agent: NTRIP veskNTRIP/3.19.00\r\n") + QStringLiteral("VESK-Agent: ") + agent
        + QStringLiteral("\r\nAccept: */*\r\n");
    // One of user name and password is enough for the login line, so a caster that wants just one
    // of them still gets it.
    if (!mountPt.userName().isEmpty() || !mountPt.password().isEmpty())
        request += QStringLiteral("Authorization: Basic ")
            + QString::fromLatin1(basicAuthToken(mountPt.userName(), mountPt.password())) + QStringLiteral("\r\n");
    else
        request += QStringLiteral("Connection: close\r\n");
    // The GGA line is either empty or ends with its own line break, so this last one always forms
    // the empty line that closes the request.
    request += ggaLine + QStringLiteral("\r\n");
    if (showConnectionDetails || verbose)
        log(4, QStringLiteral("Connection string for <b>[%1, %2]</b> (%3) is: <pre>%4</pre>")
                   .arg(mountPt.slotLabel().toHtmlEscaped(), connectionText(),
                        durationText(retryTimer.interval(), false, true),
                        maskCredentials(request.trimmed()).toHtmlEscaped()));
    // On a TLS socket the bytes are held back until the handshake is complete and then go out
    // encrypted, so the login is not sent in clear.
    sock->write(request.toUtf8());
    tableReceived = false;
    hostFound = true;
}

void relayBaseStation::onDisconnected()
{
    QAbstractSocket *sock = activeSocket();
    if (verbose) {
        log(4, QStringLiteral("In relayBaseStation::disconnected() for instance #") + mountPt.slotLabel().toHtmlEscaped());
        log(4, QStringLiteral("Last error:") + (sock ? sock->errorString().toHtmlEscaped() : QString()));
    }
    // Read before the stream is set inactive, because the note to the console at the end has to
    // tell whether data was flowing when the connection broke.
    const bool flowing = m_stream->isFlowing();
    m_stream->setActive(false);
    ggaTimer.stop();
    collectingError = false;
    awaitingFirstReply = true;
    const bool live = server && m_serverObject;
    if (live)
        server->counters().setLastStreamUserCount(displayName(), int(m_stream->getTotalSubscribers()));
    // A remote close usually passes through errorHandler first, which has then already recorded
    // the end and cleared m_accepted. In that case the next branch is tried, and its look at the
    // last event prevents a second "Disconnected" for the same connection.
    if (m_accepted) {
        acceptedConnectionEnded();
    } else if (firstData && !m_outage.isStarved()) {
        const ConnectionsList *list = m_stream->getConnectionsList();
        if (!list || list->count() == 0 || !list->at(list->count() - 1).comment.startsWith(QStringLiteral("Disconnected")))
            addEvent(false, QStringLiteral("%1; after %2").arg(QStringLiteral("Disconnected"), bytesText(quint64(m_connectionBytes))));
    } else if (tableReceived) {
        addEvent(false, QStringLiteral("Disconnected; got a CasterTable"));
    } else if (verbose) {
        addEvent(false, QStringLiteral("Disconnected; no reply"));
    }
    tableReceived = false;
    // While the server is quitting, the table entry is left alone and the console gets no note
    // about the stream going down.
    const bool quitting = live && server->isQuitting();
    if (!quitting) {
        removeFromTable();
        if (console)
            console->noteStreamDown(&mountPt, qMax<qint64>(0, m_stream->getUpTimeMs()), flowing);
    }
}

// Records the end of an accepted connection and plans the next try. Both errorHandler and
// onDisconnected call it; clearing m_accepted makes the second call for the same connection do
// nothing.
void relayBaseStation::acceptedConnectionEnded()
{
    if (!m_accepted)
        return;
    m_accepted = false;
    addEvent(false, QStringLiteral("%1; after %2").arg(QStringLiteral("Disconnected"), bytesText(quint64(m_connectionBytes))));
    // A slot whose server is going (or gone) plans nothing more.
    TheServer *live = liveServer();
    // No try is planned here if retryConnectLogic is about to make its own, if the slot was put to
    // idle or disabled, or if the server is gone or quitting.
    if (m_inRetryLogic || connectionState_ == 0 || connectionState_ == 5 || (server && !live) || (live && live->isQuitting()))
        return;
    // The remote caster took the request but gave no lasting stream (it
    // closed, or sent a block and closed): the outage goes on, and from its
    // second such try on the relay waits as for a remote caster that
    // accepts without data, so that it is not asked again every few seconds.
    // A starved slot's wait is under way from its try (each read of a
    // starved connection starts it again): a connection held through it,
    // or most of it, that the remote caster then closes does not start it
    // once more, and the next try comes when that wait ends. Otherwise the
    // timer ran as the data watchdog, and the wait starts now.
    const bool waiting = m_outage.isStarved() && retryTimer.isActive();
    m_outage.acceptedWithoutStream();
    const int wait = nextRetryInterval();
    // A starved slot with 200 s left keeps them instead of starting a new wait of 300 s. The
    // running wait is replaced only if it would last longer than the one just worked out.
    if (!waiting || retryTimer.remainingTime() > wait)
        retryTimer.start(wait);
}

// Plans the next try and writes one entry that names the error, the attempt and the wait. The
// socket is the sender of the signal; a direct call has none and uses the active socket.
void relayBaseStation::errorHandler(QAbstractSocket::SocketError error)
{
    QAbstractSocket *sock = qobject_cast<QAbstractSocket *>(sender());
    if (!sock)
        sock = activeSocket();
    // A remote close reaches here before the socket says it is disconnected:
    // the next try is planned first, so that the entry tells its wait.
    if (error == QAbstractSocket::RemoteHostClosedError)
        acceptedConnectionEnded();
    if (verbose)
        log(4, QStringLiteral("In relayBaseStation::errorHandler(<b>%1</b>)<br>Times: Connect:%L2mS  Loss:%L3mS  "
                              "RetryTimeRemains:%L4mS  streamState:%5")
                   .arg(mountPt.slotLabel().toHtmlEscaped())
                   .arg(connectTimer.elapsed())
                   .arg(lossTimer.elapsed())
                   .arg(retryTimer.remainingTime())
                   .arg(stateName()));
    if ((showConnectionDetails || verbose) && sock) {
        // Takes the unread bytes out of the socket to show them, so nothing is left there for a
        // later read. This happens only with connection details or verbose output on.
        const QByteArray rest = sock->readAll();
        if (!rest.isEmpty())
            log(6, QStringLiteral("Raw reply: <pre>%1</pre>").arg(QString::fromUtf8(rest).toHtmlEscaped()));
    }
    QString suggestion;
    QString second;
    if (!hostFound)
        suggestion = QStringLiteral("<br>&nbsp;&nbsp;<font color=green>SUGGESTION:</font> &nbsp;&nbsp; Check your web "
                                    "address, is the URL: [<font color=blue> %1 </font>] really valid?")
                         .arg(mountPt.ipAddress().toHtmlEscaped());
    else if (!errorText.isEmpty() && collectingError)
        second = QStringLiteral("Connection <font color=red><b>FAILED</b></font>. The Remote Caster has provided you with "
                                "these details: <br>%1")
                     .arg(errorText.toHtmlEscaped());
    // Asking for the next interval moves the slot to its waiting state; the
    // entry tells the wait the retry timer really keeps.
    const int interval = nextRetryInterval();
    // The timer's real remainder is preferred, since it may already be part used or stretched to
    // the server's 10 s mark. With no timer running the value is -1, and the text names the
    // interval instead.
    const qint64 planned = msToNextAttempt();
    // A slot disabled meanwhile (its certificate refused, say) tries no more.
    const QString next = connectionState_ == 5
        ? QStringLiteral("the slot is disabled and does not retry")
        : QStringLiteral("will retry in: %1").arg(waitText(planned >= 0 ? planned : interval));
    const QString entry =
        QStringLiteral("<font color=red><b>ERROR</b></font> [#%1, %2], %3 <br>&nbsp;&nbsp;(Err# %4) <br>at %5 (Local) "
                       "Active %6, the <font color=blue><b>%7</b></font> attempt, %8 %9")
            .arg(mountPt.slotLabel().toHtmlEscaped(), displayName().toHtmlEscaped(),
                 sock ? sock->errorString().toHtmlEscaped() : QString(), socketErrorText(int(error), mountPt.isSecure()),
                 relayLocalTime(QStringLiteral("ddd hh:mm:ss AP")),
                 durationText(qMax<qint64>(0, connectTimer.elapsed()), false, true), ordinalText(m_outage.tries()),
                 next, suggestion);
    // The first five tries report at level 4 and later ones at level 6. The fifth adds the note
    // that explains the change, so a long outage does not fill the log.
    if (m_outage.tries() <= 5) {
        log(4, entry);
        if (!second.isEmpty())
            log(3, second);
        if (m_outage.tries() == 5)
            log(4, QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=red>NOTE: </font> Further error reports from <b>[#%1, %2]</b> "
                                  "on this will only be shown as <u>minor</u> log entries to reduce clutter.")
                       .arg(mountPt.slotLabel().toHtmlEscaped(), displayName().toHtmlEscaped()));
    } else {
        log(6, entry);
        if (!second.isEmpty())
            log(6, second, 3);
    }
    tableReceived = false;
}

// Nothing is sent from here: onConnected has already queued the request, and the socket releases
// it by itself at this point.
void relayBaseStation::onEncryptWorked()
{
    log(6, QStringLiteral("Connection #%1 now <font color=blue><b>encrypted</b></font> to host URL: %2, Port: %3 [ %4 ]")
               .arg(mountPt.slotLabel().toHtmlEscaped(), mountPt.ipAddress().toHtmlEscaped())
               .arg(mountPt.port())
               .arg(sslSocket ? sslSocket->peerAddress().toString() : QString()));
}

// Decides about a certificate that did not verify. A known exception lets this handshake go on;
// otherwise the attempt is ended and either the question is put or, with nobody to ask, the
// certificate is refused.
void relayBaseStation::onSslErrors(const QList<QSslError> &errors)
{
    if (!sslSocket)
        return;
    if (verbose) {
        QString list;
        for (const QSslError &e : errors)
            list += e.errorString().toHtmlEscaped() + QStringLiteral(", <br>");
        log(4, QStringLiteral("In relayBaseStation::onSslErrors()<br>%1, and <br>%2")
                   .arg(QStringLiteral("SSL Errors: ") + list, displayName().toHtmlEscaped()));
    }
    const QSslCertificate cert = sslSocket->peerCertificate();
    const QString host = mountPt.ipAddress();
    const quint16 port = mountPt.port();
    if (m_tlsDecider && m_tlsDecider->hasException(host, port, cert)) {
        // Takes effect only while this handler runs. Called later, the socket would already have
        // given up the handshake.
        sslSocket->ignoreSslErrors();
        return;
    }
    // No nested loop: this attempt ends, the question stays open and holds
    // further attempts until it is answered.
    pendingTlsQuestion = true;
    // Read before the abort, so that the question can still show the chain of the connection that
    // is being ended.
    const QList<QSslCertificate> chain = sslSocket->peerCertificateChain();
    sslSocket->abort();
    if (!m_tlsDecider) {
        refuseCertificate(cert);
        return;
    }
    QPointer<relayBaseStation> self(this);
    // The answer may come long after this method has returned, even when the slot is gone; the
    // guarded pointer catches that case. If the remote side gave no chain, the single certificate
    // is passed instead.
    m_tlsDecider->requestDecision(host, port, errors, chain.isEmpty() ? QList<QSslCertificate>{cert} : chain,
                                  [self, cert](bool accepted) {
                                      if (!self)
                                          return;
                                      // A yes only lifts the block; it does not connect. The next
                                      // run of retryTimer makes the new attempt.
                                      if (accepted)
                                          self->pendingTlsQuestion = false;
                                      else
                                          self->refuseCertificate(cert);
                                  });
}

// Stops the slot and locks it. stopConnection ends with state 0, so 5 must be set after it. The
// question counts as answered, and the retry timer is already stopped, so the slot stays off until
// it is enabled again.
void relayBaseStation::refuseCertificate(const QSslCertificate &cert)
{
    stopConnection();
    pendingTlsQuestion = false;
    connectionState_ = 5;
    log(2, QStringLiteral("The certificate of %1 port %2 (SHA-256 %3) was <b>refused</b>; the relay slot [#%4] is disabled.")
               .arg(mountPt.ipAddress().toHtmlEscaped())
               .arg(mountPt.port())
               .arg(QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex(':').toUpper()),
                    mountPt.slotLabel().toHtmlEscaped()));
}

// Purely a report for verbose mode; no decision of the slot depends on it.
void relayBaseStation::onStateChanged(QAbstractSocket::SocketState state)
{
    if (!verbose)
        return;
    log(4, QStringLiteral("<font color=red><b>OnStateChanged</b></font> for <b>%1 %2</b>%3, is: (%4) <b>%5</b> <br>"
                          "&nbsp;&nbsp;&nbsp; Times: Connect:%L6mS LastData:%L7mS  RetryTimeRemains:%L8mS  our streamState:%9")
               .arg(mountPt.slotLabel().toHtmlEscaped(),
                    activeSocket() ? activeSocket()->peerAddress().toString() : QString(),
                    mountPt.isSecure() ? QStringLiteral(" [<font color=red>Secure]</b></font>") : QString())
               .arg(int(state))
               .arg(socketStateText(int(state)))
               .arg(connectTimer.elapsed())
               .arg(lossTimer.elapsed())
               .arg(retryTimer.remainingTime())
               .arg(stateName()));
}

void relayBaseStation::bytesWritten(qint64 count)
{
    if (verbose)
        log(4, QStringLiteral("%1 to relay caster <b>%2</b> [#%3] wrote %L4 bytes.")
                   .arg(sslSocket ? QStringLiteral("Secure Socket") : QStringLiteral("Socket"),
                        displayName().toHtmlEscaped(), mountPt.slotLabel().toHtmlEscaped())
                   .arg(count));
}

// Sends the position again, as casters that choose or compute a stream by place need it repeated.
// Each sending carries the current time, not that of the first request.
void relayBaseStation::sendGGARequest()
{
    if (ggaSentence.isEmpty())
        return;
    ggaSentence = ggaWithCurrentTime(ggaSentence);
    QString line = ggaSentence;
    if (!line.endsWith(QStringLiteral("\r\n")))
        line += QStringLiteral("\r\n");
    QAbstractSocket *sock = activeSocket();
    if (sock && sock->state() == QAbstractSocket::ConnectedState) {
        sock->write(line.toLatin1());
        if (connectionState_ != 3) {
            const int i = retryTimer.interval();
            // As long as no stream has come, each sentence gives the remote caster more time. An
            // interval of 20000 ms becomes 35000; from 30000 on it only starts over at the same
            // length, so it does not keep growing.
            retryTimer.start(i < 30000 ? i + 15000 : i);
        }
    }
    if (server && m_serverObject && server->settings().showClientConnectionDetails())
        log(6, QStringLiteral("NMEA sentence sent: <br>&nbsp;&nbsp; %1</b>").arg(line.trimmed().toHtmlEscaped()));
    // Without a positive rate the timer is stopped here, since it would otherwise go on at the
    // interval it was given in the constructor.
    if (NMEArate > 0)
        ggaTimer.start(NMEArate);
    else
        ggaTimer.stop();
}

// Unlike abortSockets this lets the socket send what is still waiting to be written before it
// disconnects.
void relayBaseStation::closeSocket()
{
    if (verbose)
        log(4, QStringLiteral("In relayBaseStation::closeSocket() for instance #") + mountPt.slotLabel().toHtmlEscaped());
    if (tcpSocket)
        tcpSocket->close();
    if (sslSocket)
        sslSocket->close();
}

// Tells whether the remote end of the connection is this very server, which would make the relay
// feed on itself. Two things must hold: the remote port is one of the server's own listening
// ports, and the address is a loopback address or belongs to a local network interface. Without a
// server or an open connection the answer is false.
bool relayBaseStation::isConnectingToSelf() const
{
    if (!server || !m_serverObject)
        return false;
    const QAbstractSocket *sock = activeSocket();
    if (!sock || sock->state() != QAbstractSocket::ConnectedState)
        return false;
    const quint16 port = sock->peerPort();
    bool listening = false;
    for (int i = 0; i < TheServer::kListenerCount; ++i) {
        if (server->listeners().isCasterListening(i) && server->listeners().listeningPort(i) == port)
            listening = true;
    }
    if (!listening)
        return false;
    QHostAddress peer = sock->peerAddress();
    bool ok = false;
    const quint32 v4 = peer.toIPv4Address(&ok);
    // An IPv4 address may arrive wrapped in IPv6 form. Turning it into plain IPv4 lets the
    // loopback test and the comparison below recognise it.
    if (ok)
        peer = QHostAddress(v4);
    if (peer.isLoopback())
        return true;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.isEqual(peer, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}

// A plain slot gives an empty certificate, so callers should test it with isNull().
QSslCertificate relayBaseStation::getPeerCert() const
{
    return mountPt.isSecure() && sslSocket ? sslSocket->peerCertificate() : QSslCertificate();
}

QList<QSslCertificate> relayBaseStation::getPeerCertChain() const
{
    return mountPt.isSecure() && sslSocket ? sslSocket->peerCertificateChain() : QList<QSslCertificate>();
}

// ---------------------------------------------------------------------------
// The slot as the server's registry sees it

ProcessStreamView *relayBaseStation::processStream() const
{
    return m_stream;
}

void relayBaseStation::forceParsing()
{
    m_stream->setParsing(true, true, true, true);
}

void relayBaseStation::runMinuteChecks()
{
    m_stream->health().checkBandwidth();
}

// Returns a member of this slot, pointed at the present stream on each call. The caller must not
// delete it or keep it longer than the slot.
StreamSink *relayBaseStation::streamSink()
{
    m_sink.setStream(m_stream);
    return &m_sink;
}

ParsedStream *relayBaseStation::parsedStream()
{
    m_parsed.setStream(m_stream);
    return &m_parsed;
}

int relayBaseStation::dataOutages() const
{
    return m_stream->counters().getDataOutages();
}

int relayBaseStation::currentClients() const
{
    return int(m_stream->getCurrentClients());
}

qint64 relayBaseStation::totalClients() const
{
    return qint64(m_stream->getTotalSubscribers());
}

bool relayBaseStation::isLogging() const
{
    return m_stream->dataLog().isLogging();
}

bool relayBaseStation::isZideActive() const
{
    return m_stream->zide().isZideActive();
}

quint64 relayBaseStation::bytesIn() const
{
    return m_stream->getBytesIn();
}

quint64 relayBaseStation::bytesOut() const
{
    return m_stream->getBytesOut();
}

// Copies the running stream's switches and lists into m_values under the same keys that
// settingsValues writes out. Without this step, saving would bring back the values of the last
// load. The stream itself is not changed.
void relayBaseStation::keepSettingsOf(const ProcessStream &stream)
{
    const StreamZide &z = stream.zide();
    m_values.insert(QStringLiteral("parsing"), stream.getParseSetting());
    m_values.insert(QStringLiteral("logging"), stream.dataLog().isLogging());
    m_values.insert(QStringLiteral("loggingPt"), const_cast<ProcessStream &>(stream).dataLog().getLoggingPt());
    m_values.insert(QStringLiteral("zide_SendDuringUDecode"), stream.getSendDuringUDecode());
    m_values.insert(QStringLiteral("zide_FilterActive"), z.isZideFilterActive());
    m_values.insert(QStringLiteral("zide_Filter"), z.getZideFilterText());
    m_values.insert(QStringLiteral("zide_ForceEmptyMT1230"), z.getForceEmptyMT1230());
    m_values.insert(QStringLiteral("zide_AddActive"), z.isZideAddActive());
    m_values.insert(QStringLiteral("zide_Add"), z.getZideAddText());
    m_values.insert(QStringLiteral("zide_TransActive"), z.isZideTransActive());
    m_values.insert(QStringLiteral("zide_Trans"), z.getZideTransText());
}

// The new values are laid over those already held, so a key that is absent keeps its earlier
// value. Then the whole set is loaded, not just the changed part.
void relayBaseStation::readStoredSettings(const QVariantMap &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_values.insert(it.key(), it.value());
    loadSlotSettings(m_values, verbose, showReconnects, true);
}

// Gives the keys in a fixed order. What can change while the slot runs, such as hidden or the base
// number, comes from the mount point; the rest comes from m_values.
QList<QPair<QString, QVariant>> relayBaseStation::settingsValues() const
{
    // The stored keys go back as they came; the record gives what the slot
    // owns itself.
    QList<QPair<QString, QVariant>> out;
    // A key that was never loaded gives an invalid QVariant here, not a default value.
    auto put = [&](const char *key) {
        const QString k = QLatin1String(key);
        out.append({k, m_values.value(k)});
    };
    for (const char *key : {"mountPtDetail", "parsing", "logging", "loggingPt", "extraTime"})
        put(key);
    out.append({QStringLiteral("hidden"), mountPt.isHidden()});
    // A value that does not read goes back as it was written.
    out.append({QStringLiteral("useSSL"), m_tlsInDoubt ? m_values.value(QStringLiteral("useSSL")) : QVariant(mountPt.isSecure())});
    out.append({QStringLiteral("useRev2"), mountPt.isRev2()});
    put("sendNMEA");
    out.append({QStringLiteral("vanityName"), mountPt.vName()});
    for (const char *key : {"latitude", "longitude", "height", "NMEArate", "description"})
        put(key);
    out.append({QStringLiteral("baseNum"), mountPt.baseNumberText()});
    out.append({QStringLiteral("CAnum"), mountPt.accountName()});
    const QString entry = m_values.value(QStringLiteral("manCasterEntry")).toString();
    // The switch is saved as true only together with an entry text, so that a later load does not
    // find it on with nothing to use.
    out.append({QStringLiteral("useManCasterEntry"), !entry.isEmpty() && mountPt.isAutoFill()});
    out.append({QStringLiteral("manCasterEntry"), entry});
    for (const char *key : {"zide_FilterActive", "zide_Filter", "zide_ForceEmptyMT1230", "zide_AddActive", "zide_Add",
                            "zide_TransActive", "zide_Trans", "zide_SendDuringUDecode"})
        put(key);
    return out;
}
