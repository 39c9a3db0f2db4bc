/*
 * Pushes one local stream to a remote NTRIP caster and, when switched on, wraps its RTCM messages
 * into records sent as UDP datagrams. setUpPushOut must come before establishConnection, as it
 * supplies the server and console. Source chunks enter through ConsumeData, pass the slot's own
 * ProcessStream and leave through writeOut once the remote end has accepted the request. m_state
 * and one single-shot retry timer drive the connection: the timer both plans the next try and ends
 * an attempt that hangs. A target that leads back into this caster is held back and not retried.
 */
#include "caster/sources/pushedoutbounddata.h"

#include "foundation/admissionvalues.h"
#include "caster/connection/asn1handler.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/connectionprotection.h"
#include "caster/sources/pushoutmark.h"
#include "caster/sources/relaybasestation.h"
#include "caster/sources/relaytlsdecider.h"
#include "caster/server/servertablehost.h"
#include "caster/network/casterlisteners.h"
#include "caster/server/namechecks.h"
#include "caster/server/theserver.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/encoding.h"
#include "foundation/remoteerrorblock.h"
#include "foundation/netaddress.h"
#include "foundation/timetexts.h"
#include "streams/processstream.h"
#include "protection/iplist.h"

#include <QDir>
#include <QLocale>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUdpSocket>

namespace {
// The most a reply may grow without a line end: beyond 16384 bytes readyReadCaster stops waiting
// and treats the attempt as refused.
constexpr int kMaxStatusBytes = 16 * 1024;
// Bounds the explanation a remote caster may send between its error markers, so that a long one
// cannot grow m_errorText without limit.
constexpr int kMaxErrorChars = 10000;
// How many times SetCasterString may put a start off while the source's entry still reads PENDING.
// After that the entry is sent as it stands.
constexpr unsigned kMaxPendingDelays = 25;
// Lower bound for the time one attempt gets before the retry timer ends it, also when the outage's
// schedule gives a shorter wait.
constexpr int kMinAttemptMs = 10000;
// How long an attempt's mark may come back: through a forward it comes
// back within moments; the bound also ends the mark of a skip-OK
// connection, which no reply ends.
constexpr qint64 kMarkLifeMs = 30000;
constexpr int kSourceNoteMs = 60000;
// Limit on the summed size of a chunk's messages before any stripping or padding. A chunk of
// exactly 1400 bytes still goes out; one of 1401 is dropped whole.
constexpr int kMaxDsrcBytes = 1400;
constexpr int kMaxPairMessages = 10;
// %8 (extra header lines) and %9 (the Ntrip-STR line) have no line break of their own here, so
// both values must end with one. An empty %8 leaves no blank line, which would end the HTTP head
// too early.
const char kRev2Template[] = "POST /%1 HTTP/1.1\r\nHost: %2:%3\r\nNtrip-Version: Ntrip/2.0\r\nAuthorization: Basic %4\r\n"
                             "User-Agent: NTRIP veskNTRIP/%5%6\r\nVESK-Agent: %7\r\nVESK-AccountId: OPEN\r\n%8%9"
                             "Accept: */*\r\nCache-Control: no-store, no-cache, max-age=0\r\nConnection: close\r\n\r\n";
// The placeholders are numbered differently from the Rev2 template: the password comes first and
// there is no user name at all. As above, %8 and %9 must bring their own line ends.
const char kRev1Template[] = "SOURCE %1 /%2\r\nHost: %3:%4\r\nSource-Agent: NTRIP veskNTRIP/%5%6\r\nVESK-Agent: %7\r\n"
                             "VESK-AccountId: OPEN\r\n%8%9Accept: */*\r\nConnection: close\r\n\r\n";
const char kPushOutVersion[] = "3.19.00";

// One counter for every push-out of the process.
int g_messageCounter = 0;

// The C locale keeps the AM/PM text the same whatever language the system uses.
QString pushOutLocalTime()
{
    return QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(), QStringLiteral("hh:mm:ss AP"));
}

// Keeps the text up to the first blank: " RTK1 old " gives "RTK1". An empty or all-blank text
// gives an empty string.
QString firstWordTrimmed(const QString &text)
{
    const QString t = text.trimmed();
    const int blank = t.indexOf(QLatin1Char(' '));
    return (blank < 0 ? t : t.left(blank)).trimmed();
}

// Used on values that are written into the request head, where a CR or LF would end the line early
// and turn the rest of the value into a header line of its own.
bool hasControlChar(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// A folder name part from a target name: only characters safe in a path.
QString safeName(const QString &name)
{
    QString out;
    // Other characters are dropped, not replaced: "RTK/Base 1" becomes "RTKBase1", so two
    // different names can lead to the same folder part. Letters outside ASCII are dropped too.
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '.'
            || u == '@' || u == '+' || u == '-')
            out += c;
    }
    return out;
}

// Remote bytes are shown in a console that renders HTML, so markup in a reply must be escaped to
// appear as text.
QString escapedReply(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toHtmlEscaped();
}
} // namespace

PushedOutBoundData::PushedOutBoundData(QObject *parent, const QString &sourceName, const QString &sourceBaseText)
    : QObject(parent)
{
    // Two forms of the name are kept: m_sourceName holds the first word and serves the caster
    // table lookups, while the own record takes the whole trimmed text.
    m_sourceName = firstWordTrimmed(sourceName);
    m_sourceBaseText = sourceBaseText;
    m_own.reset(true);
    m_own.setName(sourceName.trimmed());
    m_own.setType(MountPtType::Client);
    // toInt gives 0 for a text that is no number; the text itself stays in m_sourceBaseText and is
    // what settingsValues writes out.
    m_own.setBaseNumber(sourceBaseText.toInt());
    m_target.setType(MountPtType::PushOut);
    m_stream = new ProcessStream(this, MountPtType::PushOut);
    m_retryTimer.setSingleShot(true);
    // Holds only until the first armRetry, since starting a QTimer with a time replaces its
    // interval. The log texts rely on that when they read interval() for the wait just planned.
    m_retryTimer.setInterval(10000);
    connect(&m_retryTimer, &QTimer::timeout, this, &PushedOutBoundData::onRetryTimerTimeout);
    // While the source is away the console hears of it once a minute, also
    // when the next try is minutes off.
    m_sourceNoteTimer.setInterval(kSourceNoteMs);
    // The tick itself decides whether the note is still due. Once the slot is idle, the server is
    // gone or the source is found again, sourceBack stops this timer, so it does not run on for
    // nothing.
    connect(&m_sourceNoteTimer, &QTimer::timeout, this, [this] {
        if (m_state != StreamSlot::Idle && m_server && m_serverObject && !m_server->tableHost().findProcessStream(&m_own))
            noteSourceMissing();
        else
            sourceBack();
    });
    makeSocket();
}

PushedOutBoundData::~PushedOutBoundData()
{
    m_retryTimer.stop();
    if (m_stream && m_server && m_serverObject)
        m_server->counters().setLastStreamUserCount(getTargetName(), int(m_stream->getTotalSubscribers()));
    m_payloadLog.closeFile(false);
    // The UDP sockets are created without a parent, so Qt does not delete them with this object;
    // this call has to.
    clearUdpTargets();
    // Deleting a connected socket reports a disconnection: a slot that is
    // going plans no retry from it, and asks no half-destroyed server.
    if (m_socket)
        m_socket->disconnect(this);
    delete m_socket;
    m_socket = nullptr;
    delete m_stream;
    m_stream = nullptr;
}

void PushedOutBoundData::log(int level, const QString &text, int type) const
{
    // Nothing is logged until setUpPushOut has handed over a console. The owner and tag are cached
    // texts, kept up by refreshTags.
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, level, type);
}

void PushedOutBoundData::setSlotIndex(int index)
{
    // The target carries the label the tables and the console show, so it
    // takes the number too, not only the own record.
    m_own.setSlotIndex(index);
    m_target.setSlotIndex(index);
    refreshTags();
}

// log() puts these two texts on its lines, so this must run after a change of the target's name or
// slot index. With a target named RTK1 the tag starts with "RTK1_Out", without a name it starts
// with "Pending_Out".
void PushedOutBoundData::refreshTags()
{
    m_owner = m_target.slotLabel();
    const QString target = m_target.displayName(false);
    if (!target.isEmpty())
        m_tag = target + QStringLiteral("_Out") + m_own.typeName();
    else
        m_tag = QStringLiteral("Pending_Out") + m_own.typeName();
}

// The result is already HTML-escaped as a whole; a caller that escapes it again would show the
// entities as text.
QString PushedOutBoundData::targetText() const
{
    return QStringLiteral("%1:%2/%3")
        .arg(m_host)
        .arg(m_target.port())
        .arg(m_target.displayName(false))
        .toHtmlEscaped();
}

// One socket at a time, plain or TLS as the target asks; every socket
// reports its errors here, so a refused connect always leads to a retry.
void PushedOutBoundData::makeSocket()
{
    // The signals are cut before abort(), or onDisconnected would see this deliberate end and
    // could plan a retry for a socket that is being replaced. deleteLater allows the call to come
    // from within one of the old socket's own signals.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (m_target.isSecure()) {
        auto *ssl = new QSslSocket(this);
        ssl->setProtocol(QSsl::TlsV1_2OrLater);
        connect(ssl, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                [this, ssl](const QList<QSslError> &errors) {
                    const QSslCertificate cert = ssl->peerCertificate();
                    // An exception counts for this host, port and certificate together.
                    // ignoreSslErrors has to be called while sslErrors is being handled; after the
                    // handler returns, the handshake has already failed.
                    if (m_tlsDecider && m_tlsDecider->hasException(m_host, m_target.port(), cert)) {
                        ssl->ignoreSslErrors();
                        return;
                    }
                    QString list;
                    for (const QSslError &e : errors)
                        list += e.errorString().toHtmlEscaped() + QStringLiteral("<br>");
                    log(4, QStringLiteral("PUSH-Out [%1] refused the certificate of %2: <br>%3")
                               .arg(m_target.slotLabel().toHtmlEscaped(), targetText(), list));
                    // One question at a time; the attempt fails and retries,
                    // and a refused certificate stops the slot.
                    if (m_tlsDecider && !m_tlsQuestion) {
                        m_tlsQuestion = true;
                        const QList<QSslCertificate> chain = ssl->peerCertificateChain();
                        // The answer may arrive after the slot was deleted; the QPointer is then
                        // null and the callback does nothing.
                        QPointer<PushedOutBoundData> self(this);
                        m_tlsDecider->requestDecision(
                            m_host, m_target.port(), errors, chain.isEmpty() ? QList<QSslCertificate>{cert} : chain,
                            [self](bool accepted) {
                                if (!self)
                                    return;
                                self->m_tlsQuestion = false;
                                // An acceptance just frees the question flag. The attempt that
                                // raised the question has failed by its own path, and the retry
                                // timer brings the next one.
                                if (!accepted) {
                                    // Sets the slot idle and stops the timer, so a late error from
                                    // the socket finds Idle in errorHandler and plans no further
                                    // try.
                                    self->disconnectStream(nullptr);
                                    self->log(2, QStringLiteral("The certificate of %1 port %2 was <b>refused</b>; the "
                                                                "PUSH-Out slot [#%3] is stopped.")
                                                     .arg(self->m_host.toHtmlEscaped())
                                                     .arg(self->m_target.port())
                                                     .arg(self->m_target.slotLabel().toHtmlEscaped()));
                                }
                            });
                    }
                });
        m_socket = ssl;
    } else {
        m_socket = new QTcpSocket(this);
    }
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // On a TLS socket this signal comes before the handshake is finished. What onConnected writes
    // is queued by QSslSocket and leaves encrypted once the handshake succeeds.
    connect(m_socket, &QAbstractSocket::connected, this, &PushedOutBoundData::onConnected);
    connect(m_socket, &QAbstractSocket::disconnected, this, &PushedOutBoundData::onDisconnected);
    connect(m_socket, &QIODevice::readyRead, this, &PushedOutBoundData::readyReadCaster);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &PushedOutBoundData::errorHandler);
}

// The number is the QAbstractSocket::SocketState value; 0 is UnconnectedState, so a slot without a
// socket reads as unconnected.
int PushedOutBoundData::getSocketState() const
{
    return m_socket ? int(m_socket->state()) : 0;
}

// The moments kept here (source missing, mark sent, stream accepted) are compared with this clock,
// so a value from the wall clock must not be mixed in.
qint64 PushedOutBoundData::nowMs() const
{
    return Clock::instance()->monotonicMs();
}

// Not a plain getter: it also sets m_state to Reconnecting. Code that has to know the former
// state, such as onDisconnected, must test it before this call. Without a server the slow rate
// falls back to 3600012 ms, about one hour.
int PushedOutBoundData::nextRetryInterval()
{
    const int slow = m_server && m_serverObject ? m_server->settings().slowRetryConnectRate() : 3600012;
    m_state = StreamSlot::Reconnecting;
    return m_outage.nextWait(slow);
}

// Starting a running QTimer restarts it, so the wait planned last replaces an earlier one and
// there is one pending timeout at most. What the timeout does is decided by m_state when it fires.
void PushedOutBoundData::armRetry(int ms)
{
    m_retryTimer.start(ms);
}

// The record carries the try count of the moment, so it must be added before that count is changed
// by a reset.
void PushedOutBoundData::addEvent(bool connected, const QString &text)
{
    if (m_stream && m_stream->getConnectionsList())
        m_stream->getConnectionsList()->AddRecord(connected, m_outage.tries(), text);
}

// ---------------------------------------------------------------------------
// Set-up

void PushedOutBoundData::setUpPushOut(Console *console, bool verbose, TheServer *server, int slotIndex, int baseNumber)
{
    // Until this has run there is no console and no server: lookups of the source fail and
    // establishConnection cannot start. The server is stored before SetCasterString below, which
    // needs it to reach the caster table.
    m_console = console;
    m_verbose = verbose;
    m_server = server;
    m_serverObject = server;
    m_own.setSlotIndex(slotIndex);
    // The own stream is never served to clients nor published: it only
    // decides what this connection writes.
    m_stream->init(verbose, console, nullptr, &m_own);
    SetCasterString();
    m_target.setSlotIndex(slotIndex);
    m_target.setType(MountPtType::PushOut);
    m_target.setBaseNumber(baseNumber);
    refreshTags();
    m_stream->setSendToClients(false);
    m_stream->setParsing(false, false, true, true);
    m_stream->dataLog().setDataFilePath(QString());
    m_payloadLog.setOwner(console, QStringLiteral("DSRCx"), QStringLiteral("DSRCx"), verbose);
    // With m_hasData false, startConnection waits for the first chunk of the source instead of
    // opening a connection that has nothing to carry.
    m_bytesConsumed = 0;
    m_hasData = false;
    // The source's slot leaving (a base gone) is said at once, not only at
    // the next try, which may be minutes away.
    if (server) {
        // A second set-up would otherwise leave the earlier watch in place, and one leaving slot
        // would be handled twice.
        disconnect(m_sourceWatch);
        // Runs when any slot leaves, so the lookup decides whether it was this one's source. A
        // source that has given no data yet is not reported here, nor are the slots that leave
        // while the server is quitting.
        m_sourceWatch = connect(server->slotKeeper().slotRegistry(), &StreamSlotRegistry::slotRemoved, this, [this] {
            if (m_state != StreamSlot::Idle && m_hasData && m_server && m_serverObject && !m_server->isQuitting()
                && !m_server->tableHost().findProcessStream(&m_own))
                noteSourceMissing();
        });
    }
}

// These texts go into the request lines as they are. Rev2 encodes user and password, but Rev1
// writes the password in plain form into its first line, so all four are checked for both forms.
bool PushedOutBoundData::targetHasControlChars() const
{
    return hasControlChar(m_target.name()) || hasControlChar(m_host) || hasControlChar(m_target.userName())
        || hasControlChar(m_target.password());
}

void PushedOutBoundData::setTarget(const QString &mountPt, const QString &host, quint16 port, const QString &user,
                                   const QString &password, bool rev2, bool secure, bool skipOk)
{
    // A live slot ends its connection; the retry timer then connects to
    // the new target.
    const bool live = m_state == StreamSlot::Connecting || m_state == StreamSlot::ConnectedWithData || m_state == StreamSlot::Reconnecting;
    // "live" had to be read before this call, because disconnectStream sets the state to Idle.
    if (live)
        disconnectStream(nullptr);
    m_target.setName(mountPt);
    m_host = host;
    m_mark.clear();
    m_target.setIpAddress(host);
    m_target.setPort(port);
    m_target.setPassword(password);
    m_target.setUserName(user);
    m_target.setRev2(rev2);
    m_target.setSecure(secure);
    m_skipOk = skipOk;
    // Must follow setSecure, as the choice between a plain and a TLS socket is made when the
    // socket is created.
    makeSocket();
    refreshTags();
    // An idle slot, also one held back as a self-push, stays idle with its new target until
    // establishConnection is called. A live one goes on through the timer, whose start repeats the
    // self-push check for the new target.
    if (live) {
        m_state = StreamSlot::Reconnecting;
        armRetry(nextRetryInterval());
    }
}

void PushedOutBoundData::setupSourceMountPt(const QString &name, const QString &baseText)
{
    m_sourceName = firstWordTrimmed(name);
    m_sourceBaseText = baseText;
    SetCasterString();
    if (m_verbose)
        log(4, QStringLiteral("On setup, [") + m_sourceName.toHtmlEscaped()
                   + QStringLiteral("] and outMountPt Caster string: ") + m_entry.toHtmlEscaped());
}

// Turns a sourcetable line into the line a pushing server announces: the record type and the mount
// point name are cut off, as the request names the mount point itself. "STR;RTK1;City;RTCM 3"
// becomes "STR: City;RTCM 3" with a CR LF at its end. A line with no semicolon after the name
// leaves just the prefix and the line end.
QString PushedOutBoundData::makeStrColonLine(const QString &strLine)
{
    QStringList fields = strLine.split(QLatin1Char(';'));
    // Field 11, counted from 0, is the NMEA flag of an NTRIP STR record; 0 says that clients need
    // not send their position. Lines of 12 fields or fewer are left as they are.
    if (fields.size() > 12)
        fields[11] = QStringLiteral("0");
    QString text = fields.join(QLatin1Char(';'));
    if (!text.isEmpty()) {
        // The search starts at 4 to pass over "STR;" at positions 0 to 3. In "STR;RTK1;City" it
        // finds the semicolon at 8, so the text from 9 on is kept.
        const int at = text.indexOf(QLatin1Char(';'), 4);
        text = at >= 1 ? text.mid(at + 1) : QString();
    }
    if (!text.startsWith(QLatin1String("STR: ")))
        text.prepend(QStringLiteral("STR: "));
    if (!text.endsWith(QLatin1String("\r\n")))
        text += QStringLiteral("\r\n");
    return text;
}

// True means there is an entry to announce. It is more than a test: it invalidates the caster
// tables, may copy the source's record into m_own and may use up one of the pending delays.
bool PushedOutBoundData::SetCasterString()
{
    if (m_verbose)
        log(4, QStringLiteral("In PushedOutBoundData::SetCasterString()"));
    CasterTableManagement *table = m_server && m_serverObject ? m_server->casterTable() : nullptr;
    if (table)
        table->invalidateTables();
    // An entry that is complete is kept and not looked up again; an empty or pending one is. That
    // is why establishConnection clears m_entry after a failed start. Of the two lookups, the
    // first hit wins.
    if (m_entry.isEmpty() || m_entry.contains(QLatin1String(";PENDING;"))) {
        MountPt *found = table ? table->findMountPt(m_sourceName, false) : nullptr;
        if (!found && table)
            found = table->findMountPt(m_sourceName, true);
        if (found && !found->strLine(true, false).isEmpty()) {
            // The type is set after the copy, so that the own record stays a Client whatever the
            // copy brought with it; startConnection finds the source through this record.
            m_own.copyFrom(found);
            m_own.setType(MountPtType::Client);
            m_entry = makeStrColonLine(found->strLine(true, false));
        } else {
            m_entry.clear();
        }
    }
    if (m_entry.isEmpty())
        return false;
    // The first 25 calls that meet a pending entry return false, logged as the 1st to the 25th
    // delay. The 26th falls through and returns true with the entry still pending, so a source
    // whose fields are not filled in cannot hold the push back for good. established() sets the
    // count back to 0.
    if (m_entry.contains(QLatin1String(";PENDING;")) && m_pendingDelays < kMaxPendingDelays) {
        ++m_pendingDelays;
        log(4, QStringLiteral("PUSH_Out Connection [%1, %2] Start up delayed for %3 time while awaiting a suitable "
                              "Caster Table Entry to send.")
                   .arg(m_target.slotLabel().toHtmlEscaped(), getTargetName().toHtmlEscaped(),
                        ordinalText(int(m_pendingDelays))));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Connection

void PushedOutBoundData::establishConnection(bool logging, int rateCode, bool verbose, int logFlag)
{
    if (m_verbose)
        log(4, QStringLiteral("In PushedOutBoundData::establishConnection()"));
    m_verbose = verbose;
    // Reset for each start, not for each retry: readyReadCaster records "Initial Data" once, and
    // onDisconnected uses the flag to choose between its two records.
    m_firstData = false;
    // holdBack has already set the slot idle and stopped the timer, so nothing may be armed after
    // this return.
    if (holdsBackSelfPush())
        return;
    const bool ready = SetCasterString();
    m_stream->setStationLocated(false);
    const QString folder = m_server && m_serverObject ? m_server->dataFilePath() : QString();
    // The log name is the data path plus the cleaned source name and "_Out"; the cleaning keeps a
    // slash in the name from pointing into another folder.
    m_stream->dataLog().setUpLogging(logging, folder + safeName(m_sourceName) + QStringLiteral("_Out"),
                                     QStringLiteral("dat"), logFlag != 0, rateCode, 6);
    // Set up, not connected: "Established" is recorded when the remote
    // caster accepts the stream.
    if (ConnectionsList *events = m_stream->getConnectionsList())
        events->addSetUpRecord(m_outage.tries());
    const bool started = ready && startConnection();
    // A start that was held back must stay idle, so it is told apart from an ordinary failure,
    // which gets a retry. After a successful start the timer already runs, armed by
    // startConnection as the limit of the attempt.
    if (!started && !m_heldBack) {
        // The first retry after a failed start gets 15 seconds on top of the schedule: a planned
        // wait of 10000 ms becomes 25000 ms, which gives the source time to appear and settle.
        const int interval = nextRetryInterval() + 15000;
        armRetry(interval);
        // Emptied so that the next SetCasterString looks the source up afresh instead of keeping
        // this line.
        m_entry.clear();
        m_state = StreamSlot::Reconnecting;
        if (m_verbose)
            log(6, QStringLiteral("PUSH-Out stream, unable to start at this time pending stable data, will retry"));
    }
}

// True means that a connect is under way and the timer guards it. On false the caller plans the
// next try, unless m_heldBack says that there must be none.
bool PushedOutBoundData::startConnection()
{
    if (m_verbose)
        log(4, QStringLiteral("In PushedOutBoundData::startConnection()"));
    // Checked here as well as in establishConnection, because retries come straight from the timer
    // and the target may have changed since.
    if (holdsBackSelfPush())
        return false;
    if (!SetCasterString())
        return false;
    // QAbstractSocket refuses a second connect while it is busy. The timer's handler therefore
    // aborts an old connection first, which brings the socket back to this state at once.
    if (!m_socket || m_socket->state() != QAbstractSocket::UnconnectedState) {
        log(4, m_target.isSecure()
                   ? QStringLiteral("SSL Socket state is not correctly managed, perhaps disconect before a retry?")
                   : QStringLiteral("Socket state is not correctly managed, perhaps disconect before a retry?"));
        return false;
    }
    // The lookup below goes by the own record, which has to be of type Client for it.
    m_own.setType(MountPtType::Client);
    ProcessStreamView *source = m_server && m_serverObject ? m_server->tableHost().findProcessStream(&m_own) : nullptr;
    if (!source) {
        noteSourceMissing();
        return false;
    }
    sourceBack();
    const QString pair = QStringLiteral("PUSH-Out connection [<b>%1</b> -> %2]")
                             .arg(m_own.displayName(false).toHtmlEscaped(), getTargetName().toHtmlEscaped());
    // No chunk has come yet. A connection opened now would have nothing to send, so the slot waits
    // and the caller retries.
    if (!m_hasData) {
        ++m_firstDataWaits;
        if (m_bytesConsumed == 0) {
            // Limits the repetition in the console: waits 1 to 19 are each logged, after that just
            // the 20th, 40th and so on. From the 11th on the text is stressed. onConnected sets
            // the count back to 0.
            if (m_firstDataWaits < 20 || m_firstDataWaits % 20 == 0)
                log(4, QStringLiteral("%1 Is %2awaiting first data from source (%3 time)")
                           .arg(pair, m_firstDataWaits > 10 ? QStringLiteral("<b>STIILL </b>") : QString(),
                                ordinalText(int(m_firstDataWaits))));
        } else if (source->isStale()) {
            log(6, pair + QStringLiteral(" Is awaiting a flow of data from source before first connection."));
        }
        return false;
    }
    // A source that has fallen silent does not justify a new connection either; the try ends here
    // and the schedule goes on.
    if (source->isStale()) {
        log(6, pair + QStringLiteral(" Is awaiting a flow of data from source before re-connect."));
        return false;
    }
    // An incomplete target ends the try without a message.
    if (m_host.isEmpty() || m_target.port() == 0)
        return false;
    // The caller still plans a retry, so this message returns with each try until the target is
    // corrected.
    if (targetHasControlChars()) {
        log(2, QStringLiteral("PUSH-Out [%1] not started: the target's mount point, host, user or password holds a "
                              "control character.")
                   .arg(m_target.slotLabel().toHtmlEscaped()));
        return false;
    }
    // The state and the fields of the attempt are set before the connect call, so that an error or
    // reply of this attempt meets Connecting and empty buffers, not what the last one left behind.
    // -1 in m_acceptedAtMs stands for "not accepted yet".
    m_state = StreamSlot::Connecting;
    m_mark.clear();
    m_accepted = false;
    m_acceptedAtMs = -1;
    m_outage.connectionStarted();
    m_replyJudged = false;
    m_statusBuf.clear();
    m_connectionBytes = 0;
    m_collectingError = false;
    const QString host = unpadIpText(m_host);
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket))
        ssl->connectToHostEncrypted(host, m_target.port(), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    else
        m_socket->connectToHost(host, m_target.port(), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    // An attempt that neither connects nor fails is ended by the retry timer.
    armRetry(qMax(kMinAttemptMs, ConnectionOutage::scheduleFor(
                                      m_outage.tries(), m_server && m_serverObject ? m_server->settings().slowRetryConnectRate()
                                                                             : 3600012)));
    // A text that begins with a digit is taken for an IP address; targets given by a name that
    // starts with a letter are not noted with the protection.
    if (!m_target.ipAddress().isEmpty() && m_target.ipAddress().at(0).isDigit() && m_server && m_serverObject
        && m_server->protection())
        m_server->protection()->addConnect(&m_target, IPlist::pushOutConnectionNote(getTargetName()));
    return true;
}

// Uses m_mark and m_entry as they are at the moment, so the mark has to be drawn and the entry
// brought up to date before the call, as onConnected does.
QByteArray PushedOutBoundData::buildRequest() const
{
    const QString agent = m_server && m_serverObject ? m_server->agentText(&m_target) : QString();
    // The attempt's mark goes with its request, so that the push is known
    // as this caster's own should it come back in through a forward.
    const QString extra = m_extraHeader + (m_mark.isEmpty() ? QString() : QString::fromLatin1(PushOutMark::headerLine(m_mark)));
    // The five characters of "STR: " come off because the two forms label the line differently:
    // Rev2 puts "Ntrip-STR: " before the same body, Rev1 "STR: ".
    QString body = m_entry;
    if (body.startsWith(QLatin1String("STR: ")))
        body = body.mid(5);
    if (!body.endsWith(QLatin1String("\r\n")))
        body += QStringLiteral("\r\n");
    QString request;
    // All nine values go into a single arg() call, which replaces them in one pass. With chained
    // calls a "%2" inside a password would itself be taken for a placeholder.
    if (m_target.isRev2()) {
        request = QString::fromLatin1(kRev2Template)
                      .arg(m_target.name(), m_host, QString::number(m_target.port()),
                           QString::fromLatin1(basicAuthToken(m_target.userName(), m_target.password())),
                           QString::fromLatin1(kPushOutVersion), QString(), agent, extra,
                           QStringLiteral("Ntrip-STR: ") + body);
    } else {
        request = QString::fromLatin1(kRev1Template)
                      .arg(m_target.password(), m_target.name(), m_host, QString::number(m_target.port()),
                           QString::fromLatin1(kPushOutVersion), QString(), agent, extra,
                           QStringLiteral("STR: ") + body);
    }
    return request.toUtf8();
}

void PushedOutBoundData::onConnected()
{
    if (m_verbose)
        log(4, QStringLiteral("In PushedOutBoundData::onConnected()"));
    // Puts the connected form of the labels into the cached log texts; they hold until refreshTags
    // runs again.
    m_target.labelAndArrowName(&m_owner, &m_tag);
    // Must come before the first write: a connection that turns out to reach this caster ends
    // without a byte sent.
    if (refusesConnectedSelfPush())
        return;
    // The abort makes onDisconnected run at once, while the state is still Connecting; in that
    // state it plans no retry, so the one armed below is the only one.
    if (!SetCasterString()) {
        // No entry to announce: this attempt ends here.
        m_socket->abort();
        m_state = StreamSlot::Reconnecting;
        armRetry(nextRetryInterval());
        return;
    }
    CasterTableManagement *table = m_server && m_serverObject ? m_server->casterTable() : nullptr;
    if (MountPt *found = table ? table->findMountPt(m_sourceName, true) : nullptr) {
        // The registry's own line, as it stands.
        QString line = found->strLine(true, false);
        // Line ends are stripped first so that exactly one CR LF follows the entry; a second one
        // would end the request head before its remaining lines.
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The same cut as in makeStrColonLine, but field 11 is left as listed instead of being set
        // to 0. A line without a semicolon after the name leaves the entry from SetCasterString in
        // place.
        const int at = line.indexOf(QLatin1Char(';'), 4);
        if (at >= 1)
            m_entry = QStringLiteral("STR: ") + line.mid(at + 1) + QStringLiteral("\r\n");
    }
    // A value of its own for each attempt: one seen before tells nothing.
    m_mark = m_server && m_serverObject ? PushOutMark::draw() : QByteArray();
    // Start of the mark's lifetime, which waitsWithMark measures. Taken before the request is
    // written, so the mark cannot come back earlier than this moment.
    m_markSentAtMs = nowMs();
    const QByteArray request = buildRequest();
    m_firstDataWaits = 0;
    // The request holds the login, so it is masked before it is shown, and escaped after that
    // because the console renders HTML.
    if (AppSettings::instance()->getSwitch(QStringLiteral("Pushed-Out"), QStringLiteral("showPushedOutConnections"), true))
        log(4, QStringLiteral("Sending <b>%1 %2</b> PUSH-Out Connection [%3-%4] to <b>%5:%6</b> with: <pre>%7</pre>")
                   .arg(m_target.isRev2() ? QStringLiteral("Rev2") : QStringLiteral("Rev1"),
                        m_target.isSecure() ? QStringLiteral("<font color=blue>SECURE</font>") : QString(),
                        m_target.slotLabel().toHtmlEscaped(), getTargetName().toHtmlEscaped(),
                        m_host.toHtmlEscaped(), QString::number(m_target.port()),
                        maskCredentials(QString::fromUtf8(request)).toHtmlEscaped()));
    // The request head counts as output too, so the slot's byte total is a little higher than the
    // stream data alone.
    if (m_socket->write(request) > 0)
        countBytesOut(request.size());
    if (m_skipOk) {
        // No acceptance line comes: the stream flows at once (its next
        // chunk makes the own stream active, see established()).
        m_state = StreamSlot::ConnectedWithData;
        // Set here because established() runs for such a target only when a reply arrives, if one
        // does; it then keeps this earlier time.
        m_acceptedAtMs = nowMs();
        m_retryTimer.stop();
        // Counted now, so established(true) must not count the same connection again.
        ++m_connections;
    }
}

void PushedOutBoundData::readyReadCaster()
{
    if (!m_socket)
        return;
    const QByteArray reply = m_socket->readAll();
    if (reply.isEmpty())
        return;
    m_connectionBytes += reply.size();
    // The reply has come: the attempt no longer waits, its mark is spent.
    m_mark.clear();
    if (m_verbose)
        log(4, QStringLiteral("In PushedOutBoundData::readyReadCaster(%1:%2) with:&nbsp;<pre>%3</pre>&nbsp; &nbsp; at %4 (local)")
                   .arg(m_host.toHtmlEscaped())
                   .arg(m_target.port())
                   .arg(escapedReply(reply), pushOutLocalTime()));
    // The first bytes from the remote end are recorded whatever they say, also when they turn out
    // to be a refusal.
    if (!m_firstData) {
        m_firstData = true;
        addEvent(true, QStringLiteral("%1 (%L2 Bytes)").arg(QStringLiteral("Initial Data")).arg(reply.size()));
    }
    // Runs for later replies too, since an explanation may follow the status line in a packet of
    // its own.
    collectErrorText(reply);
    if (m_replyJudged) {
        // A reply after the first status line: skip-OK's first reply marks
        // the raw connection, anything else is only shown.
        return;
    }
    // TCP may split the status line: "ICY 200" and " OK" can come in two reads. The bytes are
    // gathered until a CR LF is in, and the line is judged once.
    m_statusBuf += reply;
    const int eol = m_statusBuf.indexOf("\r\n");
    // With skip-OK the content is not judged; any reply confirms the raw connection.
    if (m_skipOk) {
        m_replyJudged = true;
        established(true);
        return;
    }
    if (eol < 0) {
        // Without a line end the sender does not look like a caster, and waiting on would let the
        // buffer grow. The first 200 bytes are enough for the message.
        if (m_statusBuf.size() > kMaxStatusBytes) {
            m_replyJudged = true;
            refuse(m_statusBuf.left(200));
        }
        return;
    }
    m_replyJudged = true;
    judgeReply(m_statusBuf.left(eol), m_statusBuf);
}

// Accepts "ICY 200 OK" as an exact line, or an HTTP line whose second word is 200. "HTTP/1.1 200
// OK" passes, "HTTP/1.1 401 Unauthorized" and "ERROR - Bad Password" do not. A second blank before
// the code makes the second word empty, so such a line is refused.
void PushedOutBoundData::judgeReply(const QByteArray &statusLine, const QByteArray &reply)
{
    Q_UNUSED(reply);
    bool ok = false;
    if (statusLine == "ICY 200 OK") {
        ok = true;
    } else if (statusLine.startsWith("HTTP/1.1 ") || statusLine.startsWith("HTTP/1.0 ")
               || statusLine.startsWith("HTTP/2.0 ")) {
        const QList<QByteArray> parts = statusLine.split(' ');
        ok = parts.size() >= 2 && parts.at(1) == "200";
    }
    if (ok)
        established(false);
    else
        refuse(statusLine);
}

// raw is true for a skip-OK target, whose first reply was not judged. m_accepted then stays false,
// and ConsumeData lets its data through by the skip-OK flag and the state instead.
void PushedOutBoundData::established(bool raw)
{
    m_state = StreamSlot::ConnectedWithData;
    // The own stream turns active with the next chunk of the source, whose
    // processing starts its read clock: made active here, after a pause of
    // the slot, it would read as silent for all of that pause.
    if (m_console)
        m_console->noteStreamUp(&m_target, 0);
    // A raw connection of a skip-OK slot was already counted in onConnected, when its data began
    // to flow.
    if (!raw || !m_skipOk)
        ++m_connections;
    m_pendingDelays = 0;
    if (!raw)
        m_accepted = true;
    // Keeps the time onConnected set for a skip-OK target, so the connected time is measured from
    // when its stream could flow.
    if (m_acceptedAtMs < 0)
        m_acceptedAtMs = nowMs();
    // Left running, the timer could fire in the middle of a good connection, find the entry
    // pending and turn the state back to Reconnecting.
    m_retryTimer.stop();
    addEvent(true, QStringLiteral("Established"));
    log(4, QStringLiteral("<font color=blue><b>NTRIP PUSH-Out Server%1</b></font> [#%2, <b>%3</b>] connection established "
                          "at %4 (local)")
               .arg(raw ? QStringLiteral(" RAW") : QString(), m_target.slotLabel().toHtmlEscaped(),
                    getTargetName().toHtmlEscaped(), pushOutLocalTime()));
}

// A refused attempt: nothing is forwarded, and the retry timer ends this
// socket (unless the remote closes it first) and tries again.
void PushedOutBoundData::refuse(const QByteArray &statusLine)
{
    log(4, QStringLiteral("PUSH-Out [#%1, <b>%2</b>] was refused by %3:%4 with: <b>%5</b>")
               .arg(m_target.slotLabel().toHtmlEscaped(), getTargetName().toHtmlEscaped(),
                    m_host.toHtmlEscaped(), QString::number(m_target.port()),
                    escapedReply(statusLine)));
    m_stream->setActive(false);
    m_accepted = false;
    // The state leaves Connecting with this call, so when the remote end closes the socket
    // afterwards neither errorHandler nor onDisconnected plans a second retry.
    armRetry(nextRetryInterval());
    m_state = StreamSlot::Reconnecting;
}

// Called from the retry path, the slot watch and the minute timer alike, so it limits itself. A
// note at 0 ms silences a call at 30000 ms; the timer's tick near 60000 ms passes, as the limit is
// 59000 ms.
void PushedOutBoundData::noteSourceMissing()
{
    const qint64 now = nowMs();
    // Keeps the first moment of the absence, so that later notes can tell how long it has lasted;
    // the duration is left out while it is under a second.
    if (m_sourceMissingSinceMs < 0)
        m_sourceMissingSinceMs = now;
    if (!m_sourceNoteTimer.isActive())
        m_sourceNoteTimer.start();
    // A little short of the minute, so that the timer's own tick is never
    // taken for one too soon.
    if (m_sourceNotedAtMs >= 0 && now - m_sourceNotedAtMs < kSourceNoteMs - 1000)
        return;
    m_sourceNotedAtMs = now;
    const qint64 missing = now - m_sourceMissingSinceMs;
    log(4, QStringLiteral("PUSH-Out connection [<b>%1</b> -> %2] Is awaiting its source, which is not on this caster now%3; "
                          "nothing is sent to %4:%5 until it returns.")
               .arg(m_sourceName.toHtmlEscaped(), getTargetName().toHtmlEscaped(),
                    missing >= 1000 ? QStringLiteral(" (missing for %1)").arg(relayBaseStation::waitText(missing)) : QString(),
                    m_host.toHtmlEscaped(), QString::number(m_target.port())));
}

// Both times go back to -1, so that the next absence is reported at once and counted from its own
// beginning.
void PushedOutBoundData::sourceBack()
{
    m_sourceNoteTimer.stop();
    m_sourceMissingSinceMs = m_sourceNotedAtMs = -1;
}

// Gathers a remote explanation that may spread over several reads: m_collectingError carries the
// "inside the block" state from one call to the next. The text is logged when the end marker comes
// in, then cleared for the next block.
void PushedOutBoundData::collectErrorText(const QByteArray &reply)
{
    const bool hasError = reply.contains("VESK::ERROR");
    if (hasError)
        m_errorText.clear();
    if (hasError || m_collectingError) {
        // Only the text between the markers: what comes before the start
        // marker is the reply's head, not the remote caster's explanation.
        m_errorText += errorBlockText(reply, &m_collectingError);
        // The text is cut at the limit and gathering stops, but what has been kept is still shown
        // when the end marker arrives.
        if (m_errorText.size() > kMaxErrorChars) {
            m_errorText.truncate(kMaxErrorChars);
            m_collectingError = false;
        }
    }
    if (reply.contains("VESK::END")) {
        m_collectingError = false;
        log(4, QStringLiteral("Connection <font color=red><b>PROBLEMS</b></font>. The Remote Caster has provided you with "
                              "these details: <br>%1")
                   .arg(m_errorText.toHtmlEscaped()),
            3);
        m_errorText.clear();
    }
}

// Takes a chunk of the source whether or not the remote end is connected: the own stream keeps
// parsing, and the output is dropped until the connection is accepted. The result is true on each
// path.
bool PushedOutBoundData::ConsumeData(const QByteArray &chunk)
{
    if (!m_stream)
        return true;
    if (m_verbose)
        log(4, QStringLiteral("In PushedOutBoundData::ConsumeData(%1 bytes)").arg(chunk.size()));
    // From here on startConnection may open the connection; before the first chunk it just waits.
    m_hasData = true;
    if (m_sourceMissingSinceMs >= 0)
        sourceBack();
    m_bytesConsumed += chunk.size();
    m_stream->processData(chunk, true);
    // The own stream can hold a chunk back during processing; nothing of it may be written then.
    if (!m_stream->reachedSendStage())
        return true;
    // Nothing may follow the request before the remote end has said yes. A skip-OK target gets no
    // such answer, so there the state set in onConnected stands in for it.
    if (!(m_accepted || (m_skipOk && m_state == StreamSlot::ConnectedWithData)))
        return true;
    // Without parsing, or for data that is not RTCM 3, there are no single messages to pick from,
    // so the chunk goes out unchanged.
    if (!m_stream->isParsing() || !m_stream->isRtcm3()) {
        writeOut(chunk);
        return true;
    }
    const int n = m_stream->messageCount();
    // An empty message is one the filter removed; the others are written one by one in their
    // order.
    for (int i = 0; i < n; ++i) {
        const QByteArray msg = m_stream->messageAt(i);
        if (!msg.isEmpty())
            writeOut(msg);
    }
    return true;
}

void PushedOutBoundData::writeOut(const QByteArray &bytes)
{
    // A chunk for a socket that is not connected is dropped; the attempt
    // under way, or the retry timer, brings the connection back.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || !m_socket->isWritable()
        || m_socket->peerPort() == 0)
        return;
    // write() only queues the bytes in Qt's buffer. A count here means accepted for sending, not
    // received by the remote caster.
    const qint64 n = m_socket->write(bytes);
    // No retry is planned from here; a broken connection reports itself through the socket's error
    // or disconnect signal.
    if (n < 0) {
        if (m_verbose)
            log(4, m_target.isSecure() ? QStringLiteral("Pushed out data:  Failed to write to Secure Socket.")
                                       : QStringLiteral("Pushed out data:  Failed to write to Socket."));
        return;
    }
    countBytesOut(n);
    // The remote caster takes the stream: once it has flowed a while, the
    // tries that led here end with this outage, and the next one starts the
    // schedule from its first try. A target that takes a write and drops
    // the connection goes on with its outage's schedule.
    m_outage.flowed(nowMs());
}

void PushedOutBoundData::countBytesOut(qint64 n)
{
    m_bytesOut += n;
    // The own stream's output is what this slot wrote: the stream tables
    // and the status views read it there.
    StreamCounters &c = m_stream->counters();
    // The running total is assigned, not added, and replaces whatever the own stream counted for
    // itself.
    c.bytesOut = c.bytesUsed = quint64(m_bytesOut);
}

void PushedOutBoundData::errorHandler(QAbstractSocket::SocketError error)
{
    m_mark.clear();
    // A close while Connecting is a failed attempt, a caster that hung up without an answer, and
    // goes on below to plan a retry. In the other states onDisconnected decides, and handling it
    // here too would plan the retry twice.
    if (error == QAbstractSocket::RemoteHostClosedError && m_state != StreamSlot::Connecting)
        return; // the close is handled by onDisconnected
    // A slot stopped meanwhile (its certificate refused, say) tries no more.
    log(4, QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=red><b>NOTE:</b> </font> PUSH-Out [as %1] did not connect to "
                          "<b>%2</b> :%3, [Err %4, %5], %6.")
               .arg(getTargetName().toHtmlEscaped(), m_host.toHtmlEscaped(),
                    QStringLiteral("%1").arg(m_target.port(), 2, 10, QLatin1Char('0')))
               .arg(int(error))
               .arg(m_socket ? m_socket->errorString().toHtmlEscaped() : QString(),
                    m_state == StreamSlot::Idle ? QStringLiteral("the slot is stopped and does not retry")
                                                : QStringLiteral("will begin retrying in a few seconds")));
    if (m_own.displayName(false).isEmpty())
        log(4, QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=red>DEBUG: </font> Why are we trying to connect before we have "
                              "a valid input stream to use?"));
    if (getTargetName().isEmpty() || m_target.port() == 0)
        log(4, QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=red>DEBUG: </font> Why are we trying to connect to an empty "
                              "mountPt, need connection details."));
    if (m_state == StreamSlot::Idle)
        return;
    // Other errors on a running connection take this path as well. The state is then no longer
    // ConnectedWithData, so the disconnect that follows adds no second retry.
    armRetry(nextRetryInterval());
    m_state = StreamSlot::Reconnecting;
}

void PushedOutBoundData::onDisconnected()
{
    if (m_verbose)
        log(4, QStringLiteral("In PushedOutBoundData::onDisconnected()"));
    m_mark.clear();
    // Both values are read before the stream is set inactive further down, so the console is told
    // how things stood when the connection broke.
    const bool flowing = m_stream && m_stream->isFlowing();
    const qint64 upMs = m_stream ? m_stream->getUpTimeMs() : 0;
    // A caster that refuses often sends its reason and closes at once. Those last bytes may still
    // be unread here and would be lost with the socket.
    if (m_socket && m_socket->isOpen() && !m_accepted
        && AppSettings::instance()->getSwitch(QStringLiteral("Pushed-Out"), QStringLiteral("showPushedOutConnections"), true)) {
        const QByteArray rest = m_socket->readAll();
        if (!rest.isEmpty()) {
            collectErrorText(rest);
            log(4, QStringLiteral("Remote Caster at %1:%2 replies with:<br>&nbsp;&nbsp; <pre>%3</pre> &nbsp; (%L4 bytes) at "
                                  "%5 (local)")
                       .arg(m_host.toHtmlEscaped())
                       .arg(m_target.port())
                       .arg(escapedReply(rest))
                       .arg(rest.size())
                       .arg(pushOutLocalTime()));
        }
    }
    m_stream->setActive(false);
    // From the acceptance: the records of the periodic counts are no
    // connection of their own.
    const qint64 connectedMs = m_acceptedAtMs < 0 ? 0 : nowMs() - m_acceptedAtMs;
    m_acceptedAtMs = -1;
    // Without a reply the end of the attempt is recorded only in verbose mode, so a target that is
    // down does not fill the list with entries.
    if (m_firstData)
        addEvent(false, QStringLiteral("%1; after %2").arg(QStringLiteral("Disconnected"), bytesText(quint64(m_connectionBytes))));
    else if (m_verbose)
        addEvent(false, QStringLiteral("%1; no reply").arg(QStringLiteral("Disconnected")));
    if (m_console)
        m_console->noteStreamDown(&m_target, upMs, flowing);
    m_accepted = false;
    // Only a running connection is re-armed here. In Connecting and Reconnecting the timer already
    // runs, and in Idle the slot was stopped on purpose. The state has to be tested before
    // nextRetryInterval changes it.
    if (m_state == StreamSlot::ConnectedWithData) {
        // The remote end closed a running connection: connect again on the
        // schedule, and say so, as the remote caster gave no reason.
        armRetry(nextRetryInterval());
        m_state = StreamSlot::Reconnecting;
        log(4, QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=red><b>NOTE:</b> </font> PUSH-Out [#%1, <b>%2</b>] was "
                              "disconnected by %3:%4 after %5 at %6 (local), will retry in: %7")
                   .arg(m_target.slotLabel().toHtmlEscaped(), getTargetName().toHtmlEscaped(), m_host.toHtmlEscaped(),
                        QString::number(m_target.port()), durationText(connectedMs, false, true), pushOutLocalTime(),
                        relayBaseStation::waitText(m_retryTimer.interval())));
    }
}

// One timeout serves several cases, chosen by m_state. No entry: wait longer. Connecting: the
// attempt ran out of time and is ended. Reconnecting: the next attempt starts. An idle or
// connected slot with an entry is left alone.
void PushedOutBoundData::onRetryTimerTimeout()
{
    const bool ready = SetCasterString();
    if (!ready) {
        // No entry to announce: its source is not listed (gone, or not yet
        // come), unless it only waits for its entry's pending fields.
        CasterTableManagement *table = m_server && m_serverObject ? m_server->casterTable() : nullptr;
        if (table && !table->findMountPt(m_sourceName, false) && !table->findMountPt(m_sourceName, true))
            noteSourceMissing();
        // Without an entry a connection is impossible, so the wait is 10 seconds longer than the
        // schedule: 10000 ms becomes 20000 ms.
        armRetry(nextRetryInterval() + 10000);
        m_state = StreamSlot::Reconnecting;
    } else if (m_state == StreamSlot::Connecting) {
        // Neither an answer nor an error: the attempt has failed (it was
        // counted when it began).
        if (m_socket)
            m_socket->abort();
        // The next attempt does not start right here; it begins with the following timeout, which
        // finds Reconnecting.
        armRetry(nextRetryInterval());
        m_state = StreamSlot::Reconnecting;
    } else if (m_state == StreamSlot::Reconnecting) {
        // startConnection insists on an unconnected socket, so a socket left open by a refusal has
        // to be aborted first.
        if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort(); // a refused connection still open
        // Counted before the start, because startConnection derives the time limit of the attempt
        // from the number of tries.
        m_outage.countTry();
        // A held-back slot has just been set idle by startConnection; arming the timer here would
        // start it again.
        if (!startConnection() && !m_heldBack) {
            armRetry(nextRetryInterval());
            m_state = StreamSlot::Reconnecting;
        }
    }
    if (m_verbose) {
        log(4, QStringLiteral("In onRetryTimerTimeout() setCasterReturn:%1, STATE:%2 attempts:%3")
                   .arg(ready ? 1 : 0)
                   .arg(m_state)
                   .arg(m_outage.tries()));
        log(4, QStringLiteral("On retry, outMountPt Caster string is: ") + m_entry.toHtmlEscaped());
    }
}

// The check before connecting, by the configured host and port. On a match it stops the slot
// through holdBack and returns true. Slots with the DSRC flag are exempt.
bool PushedOutBoundData::holdsBackSelfPush()
{
    // Cleared on each check, so a slot held back once can start again when its target has changed.
    m_heldBack = false;
    if (!m_server || !m_serverObject || m_dsrc || !m_server->listeners().reachesOwnListener(m_host, m_target.port()))
        return false;
    holdBack(QStringLiteral("%1 : %2").arg(m_host.toHtmlEscaped(), QString::number(m_target.port())));
    return true;
}

// The second check, once connected, for targets whose name does not show that it leads here. Like
// the first it skips slots with the DSRC flag and ends in holdBack.
bool PushedOutBoundData::refusesConnectedSelfPush()
{
    if (!m_server || !m_serverObject || !m_socket || m_dsrc)
        return false;
    // The host's text may be any name of this machine (an alias, a public
    // DNS name): the peer the connection reached is what it is.
    const QString peerText = m_socket->peerAddress().toString();
    // Address and port have to be read before the abort below, which clears them.
    const quint16 peerPort = m_socket->peerPort();
    if (!m_server->listeners().reachesOwnListener(peerText, peerPort))
        return false;
    // onDisconnected runs during this call with the state still Connecting, so it plans nothing;
    // holdBack then stops the timer that guarded the attempt.
    m_socket->abort(); // nothing has been sent
    holdBack(QStringLiteral("%1 : %2 (%3 : %4)")
                 .arg(m_host.toHtmlEscaped(), QString::number(m_target.port()), peerText.toHtmlEscaped(),
                      QString::number(peerPort)));
    return true;
}

// Answers whether a mark seen on an incoming connection is the one this slot is waiting on. It
// matches up to and including 30000 ms after the request, and not once a reply, an error, a
// disconnect or a stop has cleared the mark.
bool PushedOutBoundData::waitsWithMark(const QByteArray &value) const
{
    // Bounded in time as well, for a skip-OK connection that no reply ends.
    return !m_mark.isEmpty() && m_socket && m_socket->state() == QAbstractSocket::ConnectedState
        && m_markSentAtMs >= 0 && nowMs() - m_markSentAtMs <= kMarkLifeMs && PushOutMark::sameValue(m_mark, value);
}

void PushedOutBoundData::cameBackIntoThisCaster(const QString &peerIp, quint16 peerPort)
{
    // Spent: the same value never counts twice.
    m_mark.clear();
    m_accepted = false;
    // Set before the abort: a skip-OK slot is already ConnectedWithData, and onDisconnected would
    // otherwise plan a retry of its own and report that the remote end had closed the connection.
    m_state = StreamSlot::Reconnecting;
    if (m_socket)
        m_socket->abort();
    m_stream->setActive(false);
    armRetry(nextRetryInterval());
    m_state = StreamSlot::Reconnecting;
    // Unlike a slot in holdBack, this one goes on retrying. The wait is read from the timer, so
    // the message has to come after armRetry.
    log(2, QStringLiteral("<font color=red><b>NOTE:</b></font> PUSH-Out [%1] to %2 : %3 came back into this caster (from "
                          "%4 : %5) and was refused: a PUSH-Out never sends its stream back into its own caster. Give "
                          "the PUSH-Out another target; it retries in %6.")
               .arg(m_target.slotLabel().toHtmlEscaped(), m_host.toHtmlEscaped(), QString::number(m_target.port()),
                    peerIp.toHtmlEscaped(), QString::number(peerPort), relayBaseStation::waitText(m_retryTimer.interval())));
}

// The text in "where" goes into the message as it is; the callers have to escape it beforehand.
// m_heldBack tells them that the false result they get wants no retry.
void PushedOutBoundData::holdBack(const QString &where)
{
    // Pushed back into this caster its stream would come in as a second
    // copy of itself, under a name a base of an owner may need: a PUSH-Out
    // never sends into its own caster. It is not started until its target
    // changes.
    m_heldBack = true;
    m_retryTimer.stop();
    m_state = StreamSlot::Idle;
    m_accepted = false;
    log(2, QStringLiteral("<font color=red><b>NOTE:</b></font> PUSH-Out [%1] to %2 was <b>not started</b>: that is "
                          "this caster, and a PUSH-Out never sends its stream (here as <b>%3</b>) back into its own "
                          "caster. Give the PUSH-Out another target.")
               .arg(m_target.slotLabel().toHtmlEscaped(), where, getTargetName().toHtmlEscaped()));
}

quint16 PushedOutBoundData::localSocketPort() const
{
    return m_socket && m_socket->state() != QAbstractSocket::UnconnectedState ? m_socket->localPort() : 0;
}

// Stops the slot for good: the timer is off and the state Idle until something starts it again.
// The result does not report success. It is false when no reason text was asked for, although the
// slot has been stopped all the same.
bool PushedOutBoundData::disconnectStream(QString *reason)
{
    // Read before the stream is set inactive below, for the same reason as in onDisconnected.
    const bool flowing = m_stream && m_stream->isFlowing();
    m_mark.clear();
    m_retryTimer.stop();
    sourceBack(); // a stopped slot waits for nothing
    // Must be Idle before the abort, because onDisconnected runs inside that call and would plan a
    // retry for a slot still marked as connected.
    m_state = StreamSlot::Idle;
    if (m_socket)
        m_socket->abort();
    if (m_console)
        m_console->noteStreamDown(&m_target, m_stream ? m_stream->getUpTimeMs() : 0, flowing);
    if (m_stream)
        m_stream->setActive(false);
    m_accepted = false;
    if (!reason)
        return false;
    // Without a target name the caller's text is left as it was, yet the result is still true.
    if (!getTargetName().isEmpty())
        *reason = QStringLiteral("<font color=blue><b>PUSH-Out [%1]</b></font> Disconnected source [<font color=blue><b>%2</b>"
                                 "</font>] from &nbsp;&nbsp; %3 : %4 ")
                      .arg(getTargetName().toHtmlEscaped(), m_own.displayName(false).toHtmlEscaped(),
                           m_host.toHtmlEscaped(), QString::number(m_target.port()));
    return true;
}

void PushedOutBoundData::resetConnectionStats()
{
    // A connection that is up counts as the first of the new period, so both counts start at 1;
    // otherwise they start at 0. m_hasData is not touched, so the slot need not wait for a first
    // chunk again.
    m_connections = m_state == StreamSlot::ConnectedWithData ? 1 : 0;
    m_outage.setTries(m_connections);
    m_bytesOut = m_bytesConsumed = 0;
    if (m_stream) {
        m_stream->resetStats(false);
        if (m_stream->getConnectionsList())
            m_stream->getConnectionsList()->clearEntries();
    }
}

float PushedOutBoundData::percentConnected() const
{
    const ConnectionsList *list = m_stream ? m_stream->getConnectionsList() : nullptr;
    return list ? list->percentConnected() : 0.0f;
}

// ---------------------------------------------------------------------------
// Slot record

ProcessStreamView *PushedOutBoundData::processStream() const
{
    return m_stream;
}

bool PushedOutBoundData::isLogging() const
{
    return m_stream && m_stream->dataLog().isLogging();
}

bool PushedOutBoundData::isZideActive() const
{
    // Reads the stored settings, not the stream's filter object. A switch that is missing or
    // unreadable counts as off.
    return switchValue(m_values.value(QStringLiteral("zide_FilterActive"))).value_or(false) || switchValue(m_values.value(QStringLiteral("zide_AddActive"))).value_or(false)
        || switchValue(m_values.value(QStringLiteral("zide_TransActive"))).value_or(false);
}

// The new values are merged into those already held, and then the whole set is applied; a key that
// is not passed keeps its earlier value. Host, port and login are not applied here but through
// setTarget.
void PushedOutBoundData::readStoredSettings(const QVariantMap &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_values.insert(it.key(), it.value());
    auto b = [&](const char *key) { return switchValue(m_values.value(QLatin1String(key))).value_or(false); };
    auto s = [&](const char *key) { return m_values.value(QLatin1String(key)).toString(); };
    m_own.setHidden(b("hidden"));
    m_target.setHidden(b("hidden"));
    m_stream->setParsing(b("parsing"), false, false, true);
    m_stream->setSendDuringUDecode(b("zide_SendDuringUDecode"));
    m_stream->dataLog().setLoggingPt(m_values.value(QStringLiteral("loggingPt")).toInt());
    StreamZide &z = m_stream->zide();
    z.setZideFilterText(s("zide_Filter"));
    z.setZideFilterActive(b("zide_FilterActive"));
    // A list is stored as one text with ",<br>" between its entries: "1005,<br>1230" gives two
    // entries. Empty parts are dropped, so an empty text gives an empty list and not one blank
    // entry.
    z.setZideAddList(s("zide_Add").split(QStringLiteral(",<br>"), Qt::SkipEmptyParts));
    z.setZideAddActive(b("zide_AddActive"));
    z.setZideTransList(s("zide_Trans").split(QStringLiteral(",<br>"), Qt::SkipEmptyParts));
    z.setZideTransActive(b("zide_TransActive"));
    z.setForceEmptyMT1230(b("zide_ForceEmptyMT1230"));
    setUdpSettings(s("udpList"), b("isDSRCtype"), b("udpActive"), b("filterRTCM2"), b("filterLFCR"), b("testMsgsOnly"),
                   false, b("stripRTCM2Msgs"), b("padRTCM2Msgs"));
}

// Mixes two sources: fields held as members are written from their current value, the rest from
// the stored map through "put". A key the map lacks is written with an invalid QVariant.
QList<QPair<QString, QVariant>> PushedOutBoundData::settingsValues() const
{
    QList<QPair<QString, QVariant>> out;
    auto put = [&](const char *key) {
        const QString k = QLatin1String(key);
        out.append({k, m_values.value(k)});
    };
    // The stored text comes first, because m_sourceName keeps only the first word of the name.
    out.append({QStringLiteral("sourceMountPt"), m_values.value(QStringLiteral("sourceMountPt"), m_sourceName)});
    out.append({QStringLiteral("sourceBaseNum"), m_sourceBaseText});
    out.append({QStringLiteral("targetMountPt"), m_target.displayName(false)});
    out.append({QStringLiteral("targetBaseNum"), m_target.baseNumberText()});
    // The password is replayed to the remote caster, so it stays readable
    // (the settings file is owner-only).
    out.append({QStringLiteral("host"), m_host});
    out.append({QStringLiteral("port"), m_target.port()});
    out.append({QStringLiteral("user"), m_target.userName()});
    out.append({QStringLiteral("password"), m_target.password()});
    put("parsing");
    put("logging");
    out.append({QStringLiteral("useRev2"), m_target.isRev2()});
    out.append({QStringLiteral("useSSL"), m_target.isSecure()});
    out.append({QStringLiteral("skipOk"), m_skipOk});
    for (const char *key : {"loggingPt", "zide_SendDuringUDecode", "zide_FilterActive", "zide_Filter", "zide_AddActive",
                            "zide_Add", "zide_TransActive", "zide_Trans", "zide_ForceEmptyMT1230"})
        put(key);
    out.append({QStringLiteral("filterRTCM2"), m_filterRtcm2});
    out.append({QStringLiteral("filterLFCR"), m_filterLfCr});
    out.append({QStringLiteral("testMsgsOnly"), m_testMsgsOnly});
    out.append({QStringLiteral("stripRTCM2Msgs"), m_stripRtcm2});
    out.append({QStringLiteral("padRTCM2Msgs"), m_padRtcm2});
    out.append({QStringLiteral("udpActive"), m_udpActive});
    out.append({QStringLiteral("isDSRCtype"), m_dsrc});
    out.append({QStringLiteral("udpList"), m_udpList});
    return out;
}

// ---------------------------------------------------------------------------
// DSRC output

int PushedOutBoundData::messageCounter()
{
    return g_messageCounter;
}

// The counter belongs to the whole process, so setting it here changes the numbering for the other
// push-outs too.
void PushedOutBoundData::setMessageCounter(int value)
{
    g_messageCounter = value;
}

void PushedOutBoundData::setUdpSettings(const QString &targets, bool dsrc, bool udpActive, bool filterRtcm2,
                                        bool filterLfCr, bool testMsgsOnly, bool debugPayloads, bool stripRtcm2,
                                        bool padRtcm2)
{
    m_udpList = targets;
    // This flag does more than select the DSRC output: it also switches off both self-push checks.
    m_dsrc = dsrc;
    m_udpActive = udpActive;
    m_filterRtcm2 = filterRtcm2;
    m_filterLfCr = filterLfCr;
    m_testMsgsOnly = testMsgsOnly;
    m_debugPayloads = debugPayloads;
    m_stripRtcm2 = stripRtcm2;
    m_padRtcm2 = padRtcm2;
    // The old sockets go with their counts. The next datagram finds no sockets and builds them
    // from the new list.
    clearUdpTargets();
}

// Skips blank parts by the same rule as rebuildUdpTargets, so the number shown matches the sockets
// that will be made. "a:5000, ,b:5001" counts 2.
int PushedOutBoundData::udpTargetCount() const
{
    int n = 0;
    for (const QString &part : m_udpList.split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())
            ++n;
    return n;
}

// The five lists are parallel: index i is the same target in each. They must be cleared and filled
// together.
void PushedOutBoundData::clearUdpTargets()
{
    for (QUdpSocket *s : qAsConst(m_udpSockets)) {
        s->abort();
        delete s;
    }
    m_udpSockets.clear();
    m_udpAddresses.clear();
    m_udpPorts.clear();
    m_udpDatagrams.clear();
    m_udpBytes.clear();
    m_udpListBuilt.clear();
}

void PushedOutBoundData::rebuildUdpTargets()
{
    clearUdpTargets();
    for (const QString &raw : m_udpList.split(QLatin1Char(','))) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        // An entry is "address:port". Without a colon the whole text is the address and the port
        // is 0, as it also is when the part after the colon is no number.
        const int colon = entry.indexOf(QLatin1Char(':'));
        const QString host = colon < 0 ? entry : entry.left(colon);
        const quint16 port = colon < 0 ? 0 : quint16(entry.mid(colon + 1).toUInt());
        // Created without a parent; clearUdpTargets owns the deletion.
        auto *socket = new QUdpSocket;
        connect(socket, &QAbstractSocket::errorOccurred, this, &PushedOutBoundData::onUdpSocketError);
        m_udpSockets.append(socket);
        // QHostAddress parses numeric addresses and looks up no names, so the list has to hold IP
        // addresses.
        m_udpAddresses.append(QHostAddress(unpadIpText(host)));
        m_udpPorts.append(port);
        m_udpDatagrams.append(0);
        m_udpBytes.append(0);
    }
    // The text the sockets were built from; sendDatagram compares it with the current list to see
    // whether they are out of date.
    m_udpListBuilt = m_udpList;
}

// The items of one record: up to 5 messages one by one; 6 to 10 in pairs
// (a pair over 1023 bytes is carried as two items); a message over 1023
// bytes cannot be carried and is left out.
QList<QByteArray> PushedOutBoundData::dsrcItems(ProcessStream *stream, bool rtcm2, bool *tooLarge) const
{
    const int n = stream->messageCount();
    const QByteArray crlf("\r\n", 2);
    QList<QByteArray> messages;
    int total = 0;
    for (int i = 0; i < n; ++i) {
        // Stripping applies to RTCM 2 alone. Whether a message was filtered is judged by its full
        // form, so the inner form of a filtered one is thrown away as well.
        QByteArray m = rtcm2 && m_stripRtcm2 ? stream->innerMessageAt(i) : stream->messageAt(i);
        if (stream->messageAt(i).isEmpty())
            m.clear(); // filtered
        // Sums the full messages, without regard to stripping or padding; filtered ones add 0. The
        // caller drops the whole chunk when tooLarge is set.
        total += stream->messageAt(i).size();
        // The two extra bytes count towards the item limit: a message of 1022 bytes grows to 1024
        // and is then left out by "add".
        if (!m.isEmpty() && rtcm2 && m_padRtcm2)
            m += crlf;
        messages.append(m);
    }
    *tooLarge = total > kMaxDsrcBytes;
    QList<QByteArray> items;
    auto add = [&](const QByteArray &item) {
        if (item.isEmpty())
            return;
        if (item.size() > 1023) {
            log(4, QStringLiteral("[DSRC translate->] A message of %1 bytes is too large for an RTCMcorrections record, "
                                  "was left out.")
                       .arg(item.size()));
            return;
        }
        items.append(item);
    };
    // n includes filtered messages, so a chunk of six with two filtered out still takes the
    // pairing path below.
    if (n <= 5) {
        for (const QByteArray &m : messages)
            add(m);
        return items;
    }
    // Seven messages give the pairs 0+1, 2+3 and 4+5, and message 6 goes alone: four items. The
    // order of the messages is kept.
    for (int i = 0; i < n; i += 2) {
        const QByteArray a = messages.at(i);
        const QByteArray b = i + 1 < n ? messages.at(i + 1) : QByteArray();
        // 600 and 423 bytes make exactly 1023 and are joined; 600 and 500 would make 1100 and go
        // as two items.
        if (a.size() + b.size() <= 1023) {
            add(a + b);
        } else {
            add(a);
            add(b);
        }
    }
    return items;
}

// The sizes listed are those of the full messages, also when the stripped form is what gets sent.
// Filtered messages are left out of both the list and the sum.
QString PushedOutBoundData::dsrcContentSummary(ProcessStream *stream, const QString &label, bool rtcm2, bool strip) const
{
    QString s = QStringLiteral("Sending <b>%1</b> consisting of: <br>").arg(label);
    if (rtcm2) {
        s += strip ? QStringLiteral("Note: Messages are stripped of 6of8 and parity (only <b>inner msgs</b> present)")
                   : QStringLiteral("Note: Messages are <b>NOT</b> stripped of 6of8 and parity (full raw msgs)");
        s += m_padRtcm2 ? QStringLiteral("(and &lt;cr&gt;&lt;lf&gt; added)<br>") : QStringLiteral("<br>");
    }
    int total = 0;
    for (int i = 0; i < stream->messageCount(); ++i) {
        const QByteArray m = stream->messageAt(i);
        if (m.isEmpty())
            continue;
        total += m.size();
        // The type is padded to two digits for RTCM 2 and four for RTCM 3, so type 3 shows as
        // MT03.
        s += QStringLiteral("&nbsp;&nbsp; MT%1 (%2 bytes),<br>")
                 .arg(stream->messageType(i), rtcm2 ? 2 : 4, 10, QLatin1Char('0'))
                 .arg(m.size(), 3, 10, QLatin1Char('0'));
    }
    s += QStringLiteral(" Msg Content Size: <b>%1 bytes</b> ").arg(total);
    return s;
}

// Turns the messages of one chunk into records of up to five items and sends each record to all
// UDP targets. Independent of the TCP connection: neither m_state nor m_accepted is asked.
void PushedOutBoundData::sendDsrcDatagrams(ProcessStream *stream)
{
    if (!m_hasData || !m_udpActive || udpTargetCount() == 0)
        return;
    asn1handler *handler = m_server && m_serverObject ? m_server->asn1Handler() : nullptr;
    if (!handler)
        return;
    const QString source = getTargetName();
    // Test mode sends a fixed sample in place of the stream's data, but still only after the
    // source has delivered a first chunk.
    if (m_testMsgsOnly) {
        sendDatagram(handler->buildRtcmRsuMessage(asn1handler::samplePayloadHex(), handler->isVerbose()).toUtf8());
        return;
    }
    // A caller may pass null; the source is then looked up through the own record. The cast gives
    // null when the stream found is of another class, and the check below ends the call.
    if (!stream && m_server && m_serverObject)
        stream = dynamic_cast<ProcessStream *>(m_server->tableHost().findProcessStream(&m_own));
    if (!stream || stream->messageCount() <= 0)
        return;
    const bool rtcm3 = stream->isRtcm3();
    const bool rtcm2 = !rtcm3 && stream->isRtcm2();
    if (!rtcm3 && !rtcm2) {
        log(6, QStringLiteral("[DSRC translate->] Attempt to an send unknown message content type, (not supported by SAE "
                              "J2735), was ignored."));
        return;
    }
    bool tooLarge = false;
    const QList<QByteArray> items = dsrcItems(stream, rtcm2, &tooLarge);
    // The chunk is dropped as a whole, not in part, so a backlog of old messages does not go out
    // late.
    if (tooLarge) {
        log(6, QStringLiteral("Message backup, too large for UDP sending, was dropped."));
        return;
    }
    if (items.isEmpty()) {
        log(6, QStringLiteral("[DSRC translate->] No message of this chunk is left to send (all filtered or too large); "
                              "no datagram was sent."));
        return;
    }
    if (m_showMsgTypes)
        log(6, rtcm3 ? dsrcContentSummary(stream, QStringLiteral("RTCM 3x content"), false, m_stripRtcm2)
                     : dsrcContentSummary(stream,
                                          m_filterRtcm2 ? QStringLiteral("RTCM 2.x (with filtering)")
                                                        : QStringLiteral("RTCM 2.x (no filtering)"),
                                          true, m_stripRtcm2));
    // Payload debugging needs both switches, as its output only makes sense next to the message
    // lists.
    const bool debug = m_showMsgTypes && m_debugPayloads;
    // Records of at most 5 items, each with the next counter value.
    for (int start = 0; start < items.size(); start += 5) {
        // Seven items give one record of five and one of two; mid() stops at the end of the list
        // by itself.
        const QList<QByteArray> part = items.mid(start, 5);
        QString payload;
        if (rtcm3) {
            // The two branches count differently. Here the current value is used and then raised:
            // with the counter at 10 the record carries 10 and leaves 11.
            payload = handler->encodeRtcmCorrectionsHex(source, 2, g_messageCounter, part, debug);
            ++g_messageCounter;
        } else {
            // Here the counter is raised first, so that the debug file and the record carry the
            // same number: from 11 it goes to 12, and both show 12.
            ++g_messageCounter;
            appendDebugFile(g_messageCounter, part);
            payload = handler->encodeRtcmCorrectionsHex(source, 1, g_messageCounter, part, debug);
        }
        // The number is spent even so, and the remaining records of the chunk are still tried.
        if (payload.isEmpty()) {
            log(6, QStringLiteral("[DSRC translate->] The encode gave no payload; no datagram was sent."));
            continue;
        }
        sendDatagram(handler->buildRtcmRsuMessage(payload, handler->isVerbose()).toUtf8());
    }
}

void PushedOutBoundData::sendDatagram(const QByteArray &datagram)
{
    // Sockets are made on the first send and again when the list text has changed, which also
    // starts the counts of all targets from 0.
    if (m_udpListBuilt != m_udpList || m_udpSockets.isEmpty())
        rebuildUdpTargets();
    for (int i = 0; i < m_udpSockets.size(); ++i) {
        QUdpSocket *s = m_udpSockets.at(i);
        // Nothing is expected in return, but unread datagrams would pile up in the socket. One is
        // taken per send, and only after an earlier send has worked, since the socket has no local
        // port to receive on before that.
        if (m_udpDatagrams.at(i) > 0 && m_udpBytes.at(i) > 0 && s->hasPendingDatagrams()) {
            // pendingDatagramSize gives -1 when nothing waits, hence the floor of 0. Above 5000
            // bytes the rest of the datagram is discarded by the read.
            QByteArray in(qMin<qint64>(5000, qMax<qint64>(0, s->pendingDatagramSize())), '\0');
            QHostAddress from;
            quint16 fromPort = 0;
            const qint64 got = s->readDatagram(in.data(), in.size(), &from, &fromPort);
            if (got > 0)
                log(6, QStringLiteral("[DSRC translate->] Very odd, inbound UDP data on %1:%2 <br>&nbsp;&nbsp;There are %L3 "
                                      "bytes sent from: %4:%5, was ignored.")
                           .arg(from.toString().toHtmlEscaped())
                           .arg(fromPort)
                           .arg(got)
                           .arg(m_udpAddresses.at(i).toString())
                           .arg(m_udpPorts.at(i)));
        }
        const qint64 n = s->writeDatagram(datagram, m_udpAddresses.at(i), m_udpPorts.at(i));
        // Counts attempts, failed ones included, while the byte count grows only with what was
        // written. A failure at one target does not keep the others from getting the datagram.
        ++m_udpDatagrams[i];
        if (n > 0)
            m_udpBytes[i] += n;
        else
            log(4, QStringLiteral("[DSRC translate->] UDP Error reply: %1  %2, the datagram was not sent.")
                       .arg(int(s->error()))
                       .arg(s->errorString().toHtmlEscaped()));
        if (m_showMsgTypes)
            log(6, QStringLiteral("[DSRC translate->] Datagram sent to IP:%1 on Port:%2, wrote <b>%L3 bytes</b> (%4 DSRC "
                                  "msg, %5 sent)")
                       .arg(m_udpAddresses.at(i).toString())
                       .arg(m_udpPorts.at(i))
                       .arg(qMax<qint64>(0, n))
                       .arg(ordinalText(m_udpDatagrams.at(i)), bytesText(quint64(m_udpBytes.at(i)))));
    }
}

// Reached from the RTCM 2 branch of sendDsrcDatagrams, once per record. It writes whether or not
// payload debugging is on; that switch only adds the console text.
void PushedOutBoundData::appendDebugFile(int counter, const QList<QByteArray> &items)
{
    if (items.isEmpty())
        return;
    // Keeps the count within 0 to 127, so it fits the single byte in the record: counter 130 is
    // written as 2.
    const int cnt = counter % 128;
    if (m_debugPayloads)
        log(6, QStringLiteral("In DSRC push out appendDebugFile(msgCnt:%1, with:%2 msgs)").arg(cnt).arg(items.size()));
    // The file is set up on the first record, when the target's name is known; while it stays
    // open, a later change of name does not move it.
    if (!m_payloadLog.isOpen()) {
        const QString dataFolder = m_server && m_serverObject ? m_server->dataFilePath() : QString();
        const QString folder = QDir(dataFolder).filePath(safeName(getTargetName()) + QStringLiteral("_DBG"));
        QDir().mkpath(folder);
        m_payloadLog.setOwner(m_console, QStringLiteral("DSRCx"), QStringLiteral("DSRCx"), m_verbose);
        m_payloadLog.setNaming(QDir(folder).filePath(QStringLiteral("DSRCPayloads_")), QStringLiteral("dat"), true, 4);
        // The text has 45 characters and the 49 blanks bring the header to 94 bytes; changing the
        // text without the padding changes that length.
        QByteArray header("A binary file of the RTCM DSRC ASN.1 payloads");
        header += QByteArray(49, ' ');
        m_payloadLog.setHeader(header);
    }
    QByteArray record;
    // Five bytes go ahead of the items, with the count in the middle one. Item lengths are not
    // written: items of 10 and 20 bytes make a record of 35.
    record.append('\0').append('\0').append(char(cnt)).append('\0').append('\0');
    for (const QByteArray &item : items)
        record += item;
    m_payloadLog.writeToLog(record, true);
    if (m_debugPayloads) {
        QString text = QStringLiteral("DBG: Next DSRC File Payload: 00 00 <b>%1</b> 00 00")
                           .arg(cnt, 2, 16, QLatin1Char('0'));
        for (const QByteArray &item : items)
            text += QStringLiteral("<br>%1").arg(QString::fromLatin1(item.toHex(' ')));
        text += QStringLiteral("<br>");
        log(6, text);
    }
}

void PushedOutBoundData::onUdpSocketError(QAbstractSocket::SocketError error)
{
    QString text;
    // The cases are the numbers of QAbstractSocket::SocketError: 0 refused, 1 closed by the remote
    // host, 2 host not found. With UDP a refusal can show up when the peer's system answers an
    // earlier datagram with "port unreachable". Nothing is retried; the next datagram is simply
    // sent.
    switch (int(error)) {
    case 0:
        text = QStringLiteral("The connection was refused by the peer. Make sure the remote UDP host is running, "
                              "<br>&nbsp;&nbsp;and check that the IP and port settings are correct.");
        break;
    case 1:
        text = QStringLiteral("The remote host closed the connection.");
        break;
    case 2:
        text = QStringLiteral("The host was not found. Please check the IP and port settings.");
        break;
    default:
        text = QStringLiteral("A UDP Socket error has occurred, error code is: <b>%1</b>").arg(int(error));
        break;
    }
    log(4, QStringLiteral("DSRC UDP Socket <font color=red><b>Error</b></font><br>&nbsp;&nbsp;%1").arg(text));
}

// While connected it shows which connection this is; otherwise tries and connections, so "5/2"
// means five tries and two connections.
QString PushedOutBoundData::getConnectionsUdpText() const
{
    QString text = m_state == StreamSlot::ConnectedWithData ? ordinalText(m_connections)
                                                             : QStringLiteral("%L1/%L2").arg(m_outage.tries()).arg(m_connections);
    if (m_udpActive)
        text += QStringLiteral("\r\n UDP Cnt: %1").arg(udpTargetCount());
    return text;
}

// Starts with a line break because it is meant to follow another text in the same cell; it is
// empty when UDP is off. The sum restarts whenever the targets are rebuilt.
QString PushedOutBoundData::getUdpBytesText() const
{
    if (!m_udpActive)
        return QString();
    qint64 total = 0;
    for (qint64 b : m_udpBytes)
        total += b;
    return QStringLiteral("\r\nUDP: %1").arg(bytesText(quint64(total)));
}
