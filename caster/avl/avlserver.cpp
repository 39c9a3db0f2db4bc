/*
 * Takes GGA positions and fans each one out to the subscribers of a TCP port, a log file and an
 * on-screen table. addPosition is the centre: it formats a sentence once, offers the line to the
 * admitted clients, logs it if asked and queues a table row. A one-second tick runs checkTimers,
 * which flushes queued rows, sends idle notices and lets clients check themselves for starvation.
 * New sockets are screened by IP before an AvlClient wraps them and joins m_clients, the list that
 * sending, access changes and stopping walk. Call setUp before starting, since it supplies the
 * caster, the console and the log file's naming.
 */
#include "caster/avl/avlserver.h"

#include "caster/avl/avlclient.h"
#include "caster/avl/avltable.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/nmeatime.h"
#include "foundation/texthelpers.h"
#include "foundation/positions.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "protection/ipguard.h"
#include "protection/peerscreen.h"

#include <QHostAddress>
#include <QLocale>
#include <QTcpSocket>

namespace {
const char kAvlServerVersion[] = VESK_RELEASE;
// These two work together in processPendingEntries: a flush that would pass 250 rows first drops
// at least 25 from the top, so a full table is not trimmed again for each new row.
constexpr int kMaxTableRows = 250;
constexpr int kForcedBatchRows = 25;

// Names come from rovers and operators: a line break or a control character
// in one must not start a line of its own at the subscriber.
QString oneLine(const QString &text)
{
    // Replaces rather than removes, so "A\nB" becomes "A B" and the two parts stay apart. Tabs
    // fall under 0x20 and become spaces too.
    QString out = text;
    for (QChar &c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return out;
}

QString xmlText(const QString &text)
{
    return oneLine(text).toHtmlEscaped();
}

// QString::number ignores the locale, so the decimal separator is a point and cannot be mistaken
// for the commas between fields. 47.5 with 3 decimals gives "47.500".
QString avlFixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}
} // namespace

// A null clock falls back to the shared instance. Prompts, table flushes and starvation checks all
// hang on the one m_tick timer started here, so their intervals are kept to about a second.
AvlServer::AvlServer(QObject *parent, Clock *clock)
    : QTcpServer(parent), m_clock(clock ? clock : Clock::instance()), m_logFile(new TimeLogFile(this))
{
    m_pendingRows.reserve(35);
    m_startMs = m_clock->monotonicMs();
    m_lastPendingMs = m_startMs;
    connect(this, &QTcpServer::newConnection, this, &AvlServer::onNewTcpConnected);
    connect(&m_tick, &QTimer::timeout, this, &AvlServer::checkTimers);
    m_tick.start(1000);
}

AvlServer::~AvlServer()
{
    m_tick.stop();
    // The list is emptied before the clients are deleted, so nothing that runs meanwhile can find
    // a half-destroyed client in m_clients.
    const QList<AvlClient *> clients = m_clients;
    m_clients.clear();
    qDeleteAll(clients);
    m_logFile->closeFile(true);
    if (m_server)
        m_server->slotKeeper().setAvlPort(0);
}

void AvlServer::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_entryTag, text, false, level, 0);
}

// Can run without a caster: then the console and the path come from the arguments, while with one
// its own data path wins over dataFilePath. m_server and m_console must be set before
// prepareLogFile, which reads the operator's details from the one and hands the other to the log
// file.
void AvlServer::setUp(TheServer *server, Console *console, bool verbose, const QString &dataFilePath)
{
    m_server = server;
    m_console = console ? console : (server ? server->console() : nullptr);
    m_verbose = verbose;
    resetTable();
    prepareLogFile(server ? server->dataFilePath() : dataFilePath);
}

void AvlServer::prepareLogFile(const QString &dataFilePath)
{
    m_logFile->setOwner(m_console, QStringLiteral("AVL"), QStringLiteral("AVL"), false);
    m_logFile->setNaming(dataFilePath + QStringLiteral("VESKlogs/AVL_log"), QStringLiteral("csv"), true, 8);
    QString name, email, phone;
    if (m_server) {
        name = m_server->settings().operatorName();
        email = m_server->settings().operatorEmail();
        phone = m_server->settings().operatorPhone();
    }
    // The texts go through one arg() call with many arguments, which fills all places in a single
    // pass; chained calls would replace a "%4" inside an operator's name. oneLine keeps each
    // detail on its own "#" line.
    const QString header =
        QStringLiteral("# VESK NTRIP Caster,Client AVL Log file \r\n"
                       "# First started, %1 (UTC), Use file name for time stamp \r\n"
                       "# Format,1.0,NMEA-183 \r\n"
                       "# CSVorder,UserName:C###,IP:Port,NMEA-GGA <cr><lf>\r\n"
                       "# VESK_revision,%2 \r\n"
                       "# Operator,%3,%4,%5 \r\n"
                       "# \r\n"
                       "\r\n")
            .arg(QLocale::c().toString(m_clock->nowUtc(), QStringLiteral("yyyy-MM-dd,HH:mm:ss.zzz")),
                 QLatin1String(kAvlServerVersion), oneLine(name), oneLine(email), oneLine(phone));
    m_logFile->setHeader(header.toLatin1());
}

// Marks the header dirty so the new table gets freshly built labels. Rows still queued are kept
// and go to the new table at the next flush. A null table is accepted; rows then wait in
// m_pendingRows.
void AvlServer::setTable(AvlTable *table)
{
    m_table = table;
    m_headerDirty = true;
    resetTable();
}

// Switching this off does not stop a running server. The result tells whether the server listens
// now, not whether the setting was taken.
bool AvlServer::setAutoStart(bool on)
{
    m_autoStart = on;
    // A disabled server serves nothing, so it does not listen either (the
    // switch that disables it stops one already listening).
    if (on && m_enabled && !isListening())
        startServer();
    return isListening();
}

// Enabling again starts the server only under auto start; one that was started by hand stays off
// after a disable and enable.
void AvlServer::setEnabled(bool on)
{
    m_enabled = on;
    log(QStringLiteral("AVL widget and server set to: %1")
            .arg(on ? QStringLiteral("<b>Enabled</b>.")
                    : QStringLiteral("<b>Disabled</b> (no NMEA sentences will be listed or served).")),
        6);
    if (!on && isListening())
        stopServer();
    else if (on && m_autoStart && !isListening())
        startServer();
}

// The flag is stored as well as applied, because resetTable puts the column choices back after
// each reset. The column numbers in these four setters follow the order of cells in tableRow.
void AvlServer::setShowNumber(bool on)
{
    m_showNumber = on;
    if (m_table)
        m_table->setColumnShown(0, on);
}

void AvlServer::setShowName(bool on)
{
    m_showName = on;
    if (m_table)
        m_table->setColumnShown(1, on);
}

void AvlServer::setShowRemoteIP(bool on)
{
    m_showRemoteIP = on;
    if (m_table)
        m_table->setColumnShown(2, on);
}

void AvlServer::setShowMountPt(bool on)
{
    m_showMountPt = on;
    if (m_table)
        m_table->setColumnShown(3, on);
}

// Rows made from now on use the new form, while those already shown keep theirs. The column title
// follows at the next resetTable, which sees the dirty flag.
void AvlServer::setShowAsLLH(bool on)
{
    m_showAsLLH = on;
    m_headerDirty = true;
}

// The indexes are those of the switch in formatLine; a new format needs a case in both. The name
// also reaches subscribers in the reply head that AvlClient writes.
QString AvlServer::outputFormatName(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("NMEA-183 $GGA Sentences");
    case 1:
        return QStringLiteral("Latitude, Longitude, Height - in a DD.dddd format");
    case 2:
        return QStringLiteral("Streaming KML");
    case 3:
        return QStringLiteral("Streaming GeoJSON");
    default:
        return QStringLiteral("Unknown");
    }
}

// The trimmed form is the one that counts everywhere: clients search the received bytes for it,
// and a password of blanks alone is the same as an empty one, which admits nobody while a password
// is required.
QByteArray AvlServer::passwordBytes() const
{
    return m_password.trimmed().toUtf8();
}

void AvlServer::setAccess(bool passwordRequired, const QString &password)
{
    // Only a change that could shut someone out triggers the recheck. Going from "abc" to " abc "
    // is no change after trimming, and lifting the requirement with the same password is none
    // either. Both flags must be worked out before the members are overwritten.
    const bool tighter = (passwordRequired && !m_passwordRequired) || password.trimmed() != m_password.trimmed();
    const bool wasLocked = m_passwordRequired && passwordBytes().isEmpty();
    m_passwordRequired = passwordRequired;
    m_password = password;
    if (passwordRequired && passwordBytes().isEmpty() && !wasLocked)
        log(QStringLiteral("AVL server: password access is set and the password is empty, so no subscriber is "
                           "served until a password is set."),
            4);
    if (!tighter)
        return;
    // The new values are already stored, as isAdmitted compares each client's admitting password
    // with the present one. Under open access each recheck returns at once.
    const QList<AvlClient *> clients = m_clients;
    for (AvlClient *c : clients)
        c->recheckAdmission();
}

void AvlServer::addEntry(const MountPt *client, const QString &gga)
{
    addPosition(client, gga);
}

// Expects a sentence without its line end, since each format adds its own "\r\n". Only formats 1
// to 3 need the parsed values; format 0 passes the sentence on as it came.
QString AvlServer::formatLine(int format, const MountPt &client, const QString &sentence)
{
    const QString user = oneLine(client.userOrLabel());
    const QString slot = oneLine(client.slotLabel());
    const QString ip = oneLine(client.ipAddress());
    const QString port = QString::number(client.port());
    const QString name = oneLine(client.displayName());
    double lat = 0, lon = 0, height = 0;
    QString time;
    if (format >= 1 && format <= 3) {
        int satellites = 0, quality = 0;
        parseGga(sentence, &lat, &lon, &height, &time, &satellites, &quality);
    }
    switch (format) {
    case 0:
        return QStringLiteral("%1:%2,%3:%4,%5,%6").arg(user, slot, ip, port, name, sentence + QStringLiteral("\r\n"));
    case 1:
        return QStringLiteral("%1:%2,%3:%4,%5,%6,%7,%8,%9\r\n")
            .arg(user, slot, ip, port, name, time, avlFixed(lat, 9), avlFixed(lon, 9), avlFixed(height, 3));
    // KML and GeoJSON give longitude first, as both standards require.
    case 2:
        // Starts from the client's raw texts, not the locals above, so that xmlText both flattens
        // and escapes them: a user "A&B" becomes "A&amp;B" and cannot break the element. The port
        // is a plain number and needs neither.
        return QStringLiteral("<Placemark><name>%1,%2</name><description>Base:%3,Source:%4:%5</description><Point>"
                              "<coordinates>%6,%7,%8</coordinates></Point></Placemark>\r\n")
            .arg(xmlText(client.userOrLabel()), xmlText(client.slotLabel()), xmlText(client.displayName()),
                 xmlText(client.ipAddress()), port, avlFixed(lon, 9), avlFixed(lat, 9), avlFixed(height, 3));
    case 3:
        return QStringLiteral("{ type: Feature, geometry: { type: Point, coordinates: [%1, %2, %3] }, properties: { "
                              "user: %4, IStr: %5, MountPt: %6, UtcTime: %7, Source: %8:%9 }\r\n")
            .arg(avlFixed(lon, 9), avlFixed(lat, 9), avlFixed(height, 3), user, slot, name, time, ip, port);
    default:
        // The "##" makes this a comment line by the rules announced in the reply head, so a
        // subscriber that skips comments does not take it for a position.
        return QStringLiteral("## %1:%2,%3:%4,%5,Unknown Format Selected\r\n").arg(user, slot, ip, port, name);
    }
}

// Relies on addPosition having raised m_entryCount first, so the first row is "0001"; numbers past
// 9999 simply grow wider. In the LLH form the time is read from the sentence but the coordinates
// come from the client record.
QStringList AvlServer::tableRow(const MountPt &client, const QString &sentence) const
{
    QStringList row;
    row << QStringLiteral("%1").arg(m_entryCount, 4, 10, QLatin1Char('0'));
    row << QStringLiteral("%1:%2").arg(client.userOrLabel(), client.slotLabel());
    row << QStringLiteral("%1:%2").arg(client.ipAddress()).arg(client.port());
    row << client.displayName();
    if (!m_showAsLLH) {
        QString s = sentence;
        row << s.remove(m_lineEnd);
    } else {
        row << QStringLiteral("Time: %1 Lat: %2, Lon: %3, Ht: %4 ")
                   .arg(nmeaTimeText(sentence))
                   .arg(client.latitude(true), 11, 'f', 8)
                   .arg(client.longitude(true), 13, 'f', 8)
                   .arg(client.height(true), 7, 'f', 4);
    }
    return row;
}

// False means that the position was dropped before being counted. True means it was taken in, not
// that a subscriber received it.
bool AvlServer::addPosition(const MountPt *client, const QString &gga)
{
    if (!m_enabled || !client || gga.isEmpty())
        return false;
    ++m_entryCount;
    QString sentence = gga;
    sentence.remove(m_lineEnd);
    if (m_verbose)
        log(QStringLiteral("AVL entry = %L1, User:<b>%2</b>:%3&nbsp;at&nbsp;%4:%5,&nbsp;is:&nbsp;&nbsp;%6")
                .arg(localNumber(m_entryCount), client->userOrLabel().toHtmlEscaped(), client->slotLabel().toHtmlEscaped(),
                     client->ipAddress().toHtmlEscaped(), QString::number(client->port()), sentence.toHtmlEscaped()),
            6);
    const QString line = formatLine(m_outputFormat, *client, sentence);
    if (m_verbose && (m_outputFormat == 2 || m_outputFormat == 3))
        log(QStringLiteral("<pre>%1</pre>").arg(line.toHtmlEscaped()), 4);
    if (isListening()) {
        const QByteArray bytes = line.toUtf8();
        // Counts the admitted clients the line was offered to, whatever sendData returned: 3
        // clients and an 80-byte line add 240 to m_sentBytes. What was really written is kept by
        // each client in its own bytesSent().
        quint64 reached = 0;
        const QList<AvlClient *> clients = m_clients;
        for (AvlClient *c : clients) {
            if (c && c->isAdmitted()) {
                c->sendData(bytes);
                ++reached;
            }
        }
        // Moves the idle notice away even when no client was admitted: it is due only after
        // kPromptMs without a position.
        m_lastPromptMs = m_clock->monotonicMs();
        m_sentBytes += reached * quint64(bytes.size());
    }
    // A negative result from the log is raised to 0 first; cast directly to quint64, -1 would add
    // an enormous number to the total.
    if (m_logData)
        m_loggedBytes += quint64(qMax<qint64>(0, m_logFile->writeToLog(line.toLatin1(), true)));
    m_pendingRows.append(tableRow(*client, gga));
    // Under heavy traffic the rows are flushed here in batches of 25 instead of waiting for the
    // timer. The timer takes care of smaller remainders.
    if (m_pendingRows.size() >= kForcedBatchRows) {
        if (m_verbose)
            log(QStringLiteral("Forced call to processPendingEntries()"), 6);
        processPendingEntries();
    }
    return true;
}

QString AvlServer::listenAddressText() const
{
    return m_server ? m_server->casterAddress(0, 0) : QString();
}

// Check isListening() first, as setAutoStart and setEnabled do: QTcpServer refuses a second
// listen(), and listenOn answers a refusal with close(). Port 0 stands for kDefaultPort.
bool AvlServer::startServer()
{
    if (m_port == 0)
        m_port = kDefaultPort;
    const bool free = m_server ? m_server->slotKeeper().isPortFree(m_port) : m_port > 0;
    if (!free) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> The AVL Server port (<b>%1</b>) is a conflict with "
                           "other <font color=red><b>VESK</b></font> ports, no start.")
                .arg(m_port),
            4);
        return false;
    }
    return listenOn(quint16(m_port));
}

bool AvlServer::listenOn(quint16 port)
{
    // Without caster 1's own address the server listens on every address.
    const QString addressText = listenAddressText().trimmed();
    QHostAddress address(addressText);
    // A text that QHostAddress cannot parse, such as a host name, gives a null address and is
    // treated like an empty one.
    if (addressText.isEmpty() || address.isNull())
        address = QHostAddress::Any;
    if (!listen(address, port)) {
        close();
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> AVL Server socket at <b>%1:%2</b> failed to start.")
                .arg(addressText.toHtmlEscaped())
                .arg(port),
            4);
        return false;
    }
    // Reads the port back from the socket, since for port 0 the system picks one. The slot keeper
    // is told only after listen() succeeded, so a failed start claims no port.
    m_port = serverPort();
    if (m_server)
        m_server->slotKeeper().setAvlPort(quint16(m_port));
    log(QStringLiteral("AVL Server socket at: <b>%1:%2</b> is <font color=green><b>ACTIVE</b></font>.")
            .arg(addressText.toHtmlEscaped())
            .arg(m_port),
        4);
    m_lastPromptMs = m_clock->monotonicMs();
    return true;
}

// The order matters: farewell lines are written, flushed, and only then are the clients deleted,
// whose destructor closes the connection. m_clients is emptied first, so a queued
// onTcpDisconnected finds none of them. While the caster is quitting, the closing summary lines
// are left out.
void AvlServer::stopServer()
{
    const bool quitting = m_server && m_server->isQuitting();
    const QList<AvlClient *> clients = m_clients;
    m_clients.clear();
    for (AvlClient *c : clients) {
        if (!c)
            continue;
        c->sendData(QStringLiteral("## Disconnecting AVL client at: %1:%2 after Input:%3 Output:%4 ")
                        .arg(c->peerAddress())
                        .arg(c->peerPort())
                        .arg(bytesText(c->bytesReceived()), bytesText(c->bytesSent()))
                        .toLatin1());
        // Reached when the peer had already gone but onTcpDisconnected had not yet run, or when
        // sendData just aborted a client that was too far behind.
        if (c->socket() && c->socket()->state() == QAbstractSocket::UnconnectedState) {
            QString text;
            if (c->reportAndDisconnect(&text))
                log(text, 4);
        }
    }
    for (AvlClient *c : clients) {
        if (c && c->socket())
            c->socket()->flush();
    }
    qDeleteAll(clients);
    if (!quitting)
        log(QStringLiteral("All <b>%1</b> AVL Clients disconnected.").arg(clients.size()), 4);
    m_connectedCount = 0;
    // Must be read before close(), after which serverPort() returns 0; m_port covers a server that
    // was not listening.
    const int port = serverPort() ? serverPort() : m_port;
    close();
    if (m_server)
        m_server->slotKeeper().setAvlPort(0);
    if (!quitting)
        log(QStringLiteral("AVL Server socket at: <b>%1:%2</b> is <font color=red><b>Off-Line</b></font>.")
                .arg(listenAddressText().toHtmlEscaped())
                .arg(port),
            4);
}

namespace {
// The record the IP lists keep of a subscriber's address.
void fillPeerRecord(MountPt *record, const QHostAddress &peer, quint16 port)
{
    // Shared by the screening and the failed-login count, so both know an address by the same
    // text.
    record->setIpAddress(PeerScreen::peerIpText(peer));
    record->setPort(port);
    record->setName(QStringLiteral("AVL"));
}
} // namespace

// On true the socket is still the caller's to wrap. On false it has been answered and deletes
// itself once disconnected, so the caller must not use it again.
bool AvlServer::admitPeer(QTcpSocket *socket)
{
    MountPt record;
    fillPeerRecord(&record, socket->peerAddress(), socket->peerPort());
    const PeerScreen::Verdict verdict = PeerScreen::screen(m_guard, record, m_clock->nowUtc().toSecsSinceEpoch());
    const QString ip = record.ipAddress();
    if (verdict == PeerScreen::Verdict::ExemptSpared
        && m_guard->exemptNoteDue(ip, IpGuard::SparedRule::Sandbox, m_guard->sandboxPeriodSec()))
        log(QStringLiteral("Sorry, the IP %1 [AVL] is exempt from being banned, skipping ban/sandbox steps.").arg(ip), 4);
    if (!PeerScreen::isRefused(verdict))
        return true;
    log(QStringLiteral("An <b>AVL Client</b> connection request from: %1:%2 (refused, this IP is <font "
                       "color=red><b>%3</b></font>)")
            .arg(socket->peerAddress().toString())
            .arg(socket->peerPort())
            .arg(verdict == PeerScreen::Verdict::Banned ? QStringLiteral("BANNED") : QStringLiteral("SANDBOXED")),
        4);
    // Refused before it says anything, as the caster's listeners refuse
    // such a push; the socket goes once the reply has left.
    socket->write(QByteArrayLiteral("403 Forbidden\r\n") + dateHeaderLine() + serverHeaderLine()
                  + QByteArrayLiteral("\r\n"));
    // Connected before disconnectFromHost(), which may emit disconnected at once when nothing is
    // left to send; the socket would then miss its deleteLater.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    return false;
}

// Called by AvlClient for a wrong password. It passes the time in seconds since the epoch, as
// admitPeer does when it screens the next connection.
void AvlServer::countFailedLogin(const QHostAddress &peer, quint16 port)
{
    MountPt record;
    fillPeerRecord(&record, peer, port);
    PeerScreen::countFailedLogin(m_guard, record, m_clock->nowUtc().toSecsSinceEpoch());
}

void AvlServer::onNewTcpConnected()
{
    // Takes sockets until none is pending. A refused one is skipped before the counters, so it
    // appears neither in m_connectedCount nor in m_acceptedCount.
    while (QTcpSocket *socket = nextPendingConnection()) {
        if (!admitPeer(socket))
            continue;
        ++m_connectedCount;
        ++m_acceptedCount;
        if (m_verbose)
            log(QStringLiteral("In AVL_Server::onNewTcpConnected(), IP:%1, Port:%2")
                    .arg(socket->peerAddress().toString())
                    .arg(socket->peerPort()),
                6);
        log(QStringLiteral("A new (%1) <b>AVL Client</b> connection request from: %2:%3 (accepted)")
                .arg(ordinalText(m_connectedCount), socket->peerAddress().toString())
                .arg(socket->peerPort()),
            6);
        auto *client = new AvlClient(this, socket, m_verbose);
        m_clients.append(client);
        // Queued on purpose: sendData can abort a socket in the middle of a walk over the clients,
        // and a direct call would then remove and schedule deletion of the very client still
        // running.
        connect(client, &AvlClient::socketDisconnected, this, &AvlServer::onTcpDisconnected, Qt::QueuedConnection);
    }
}

// Searches the whole list instead of asking who sent the signal, so one call clears several
// departed clients and a late call finds nothing to do. A client marked bad is removed even if its
// socket is not yet unconnected.
void AvlServer::onTcpDisconnected()
{
    for (int i = 0; i < m_clients.size();) {
        AvlClient *c = m_clients.at(i);
        const bool gone = !c->socket() || c->socket()->state() == QAbstractSocket::UnconnectedState;
        if (!gone && !c->isBadConnection()) {
            ++i;
            continue;
        }
        // The subscriber's own counts: the server's totals say nothing of it.
        log(QStringLiteral("Disconnected %1:%2 after %3 / %4 %5")
                .arg(c->peerAddress())
                .arg(c->peerPort())
                .arg(bytesText(c->bytesReceived()), bytesText(c->bytesSent()),
                     c->isBadConnection() ? QStringLiteral("- Was bad connection attempt") : QString()),
            6);
        if (c->socket())
            c->socket()->close();
        c->deleteLater();
        // The index stays put after a removal: with A, B, C and B gone, C slides to index 1 and is
        // looked at next.
        m_clients.removeAt(i);
    }
    m_connectedCount = m_clients.size();
}

// Sends a comment line when no position came for a while. Bytes that leave also refresh the
// client's activity time, which holds off its starvation check; clients not admitted get no such
// line.
void AvlServer::onPromptTimeOut()
{
    if (!isListening() || m_clients.isEmpty())
        return;
    if (m_verbose)
        log(QStringLiteral("In AVL_Server::onPromptTimeOut()"), 6);
    const QByteArray line = QStringLiteral("## No new data to report [Time %1 (UTC time)] \r\n")
                                .arg(QLocale::c().toString(m_clock->nowUtc(), QStringLiteral("hh:mm:ss ddd MMMM d yyyy")))
                                .toUtf8();
    const QList<AvlClient *> clients = m_clients;
    for (AvlClient *c : clients) {
        if (c && c->isAdmitted())
            c->sendData(line);
    }
}

void AvlServer::onPendingTimeOut()
{
    if (m_verbose)
        log(QStringLiteral("Time reached to call processPendingEntries()"), 6);
    processPendingEntries();
    // The table updates at its first interval until two minutes of run time, then every 30
    // seconds, and never goes back. With a caster its uptime decides, so a server created later
    // may slow down at its first flush.
    const qint64 runMs = m_server ? m_server->serverUptimeMs() : m_clock->monotonicMs() - m_startMs;
    if (m_pendingIntervalMs < 30000 && runMs > 120000) {
        m_pendingIntervalMs = 30000;
        if (m_verbose)
            log(QStringLiteral("Now moving to slow AVL table update rate."), 6);
    }
}

void AvlServer::checkTimers()
{
    const qint64 now = m_clock->monotonicMs();
    if (now - m_lastPromptMs >= kPromptMs) {
        m_lastPromptMs = now;
        onPromptTimeOut();
    }
    if (now - m_lastPendingMs >= m_pendingIntervalMs) {
        m_lastPendingMs = now;
        onPendingTimeOut();
    }
    // A copy is walked because checkStarvation may judge a waiting head or disconnect the client.
    const QList<AvlClient *> clients = m_clients;
    for (AvlClient *c : clients)
        c->checkStarvation(now);
}

// False means there is no table yet; the rows stay queued for a later call. An empty queue counts
// as success.
bool AvlServer::processPendingEntries()
{
    if (m_pendingRows.isEmpty())
        return true;
    if (!m_table)
        return false;
    if (m_verbose)
        log(QStringLiteral("Appending %L1 new AVL entries to table...").arg(m_pendingRows.size()), 6);
    const int rows = m_table->rowCount();
    // With 240 rows and 25 waiting, 265 is over 250, so 25 go and the table ends at 240. With 250
    // rows and 3 waiting, 25 still go, leaving 228. qMin keeps the removal within what the table
    // holds.
    if (rows + m_pendingRows.size() > kMaxTableRows)
        m_table->removeTopRows(qMin(rows, qMax(kForcedBatchRows, m_pendingRows.size())));
    m_table->appendRows(m_pendingRows);
    m_pendingRows.resize(0);
    // Comes after the queue is emptied, so the counts show no rows waiting.
    m_table->setCountsText(countsText());
    return true;
}

// Labels are rebuilt only when dirty, and their order must match tableRow. Without a table the
// flag stays set for the next one. Column 4, the position itself, has no switch.
void AvlServer::resetTable()
{
    if (!m_table)
        return;
    if (m_headerDirty) {
        m_headerLabels = QStringList{QStringLiteral("#"), QStringLiteral("User"), QStringLiteral("Remote IP"),
                                     QStringLiteral("MountPt"),
                                     m_showAsLLH ? QStringLiteral("Time, Lat, Long, Height")
                                                 : QStringLiteral("NMEA $GGA Sentence Contents")};
        m_headerDirty = false;
    }
    m_table->reset(m_headerLabels);
    m_table->setColumnShown(0, m_showNumber);
    m_table->setColumnShown(1, m_showName);
    m_table->setColumnShown(2, m_showRemoteIP);
    m_table->setColumnShown(3, m_showMountPt);
}

// Leaves m_entryCount and the queued rows alone: numbering goes on, and rows still waiting appear
// at the next flush.
void AvlServer::clearTable()
{
    log(QStringLiteral("AVL table entries cleared."), 6);
    resetTable();
}

// The number in brackets is the total accepted since this object was made: "Connected: 2, (17)"
// means two are here now out of seventeen.
QString AvlServer::statusText() const
{
    if (m_clients.isEmpty())
        return QStringLiteral("No connections (%L1)").arg(m_acceptedCount);
    return QStringLiteral("Connected: %L1, (%L2)").arg(m_connectedCount).arg(m_acceptedCount);
}

QString AvlServer::connectionsText() const
{
    if (m_clients.isEmpty())
        return QStringLiteral("<nobr>No active connnections at the time</nobr>");
    QString text = QStringLiteral("<nobr>The active connection are:</nobr><br>");
    for (const AvlClient *c : m_clients)
        text += QStringLiteral("<nobr>&nbsp;&nbsp;&nbsp;%1:%2 &nbsp;(%3 sent)</nobr><br>")
                    .arg(c->peerAddress())
                    .arg(c->peerPort())
                    .arg(bytesText(c->bytesSent()));
    return text;
}

// Entries counted so far, then rows not yet in the table: 120 entries with 3 waiting read
// "(120/3)".
QString AvlServer::countsText() const
{
    return QStringLiteral("(%L1/%L2)").arg(m_entryCount).arg(m_pendingRows.size());
}
