/*
 * Carries one raw TCP source from its accepted socket to its end. The constructor only takes the
 * socket over; start() connects its signals, so data reaches the stream processor only after that
 * call. From then on non-empty chunks flow from the socket to processData(), while a timer watches
 * for silence and calls dropConnection(). A drop sets m_dropped, which makes later reads and timer
 * ticks return early. Socket, slot, server, console and stream are held in guarded pointers,
 * because each may go before this object does.
 */
#include "caster/sources/rawtcpdata.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/server/serverstreamhost.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/iptextpadding.h"
#include "foundation/textlists.h"
#include "foundation/texthelpers.h"
#include "foundation/timetexts.h"
#include "streams/processstream.h"

#include <QLocale>
#include <QTcpSocket>

namespace {
const QByteArray kReply("ICY 200 OK\r\n");
// The first chunk's console view shows at most this much of it.
constexpr int kFirstDataShown = 500;
} // namespace

RawTcpData::RawTcpData(QTcpSocket *socket, RawTcpServer *slot) : QObject(slot), m_socket(socket), m_slot(slot)
{
    if (socket) {
        m_peer = socket->peerAddress();
        m_peerPort = socket->peerPort();
    }
    m_stream = new ProcessStream(this, MountPtType::RawTcp);
    m_startMs = m_lastDataMs = Clock::instance()->monotonicMs();
}

RawTcpData::~RawTcpData()
{
    // The stream is deleted here rather than left to the QObject parent, which deletes its
    // children only after the members are gone: init() was given the address of m_mountPt. The
    // user count has to be read before the delete.
    if (ProcessStream *s = m_stream.data()) {
        if (m_server)
            m_server->counters().setLastStreamUserCount(m_mountPt.displayName(),
                                                        int(qMin<quint64>(s->getTotalSubscribers(), INT_MAX)));
        delete s;
    }
}

void RawTcpData::log(int level, const QString &text)
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, 0);
}

ProcessStream *RawTcpData::stream() const
{
    return m_stream.data();
}

QTcpSocket *RawTcpData::socket() const
{
    return m_socket.data();
}

QHostAddress RawTcpData::peerAddress() const
{
    return m_peer;
}

QString RawTcpData::peerAddressText() const
{
    bool ok = false;
    // An IPv4 peer reported in IPv4-mapped IPv6 form also converts, and so shows as plain dotted
    // text; other IPv6 peers keep their IPv6 text.
    const quint32 v4 = m_peer.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : m_peer.toString();
}

quint16 RawTcpData::peerPort() const
{
    return m_peerPort;
}

qint64 RawTcpData::upMs() const
{
    return Clock::instance()->monotonicMs() - m_startMs;
}

qint64 RawTcpData::msSinceLastData() const
{
    return Clock::instance()->monotonicMs() - m_lastDataMs;
}

void RawTcpData::start(bool verbose, Console *console, TheServer *server, const MountPt *slotMountPt, bool parsing,
                       bool logging, bool hidden)
{
    m_verbose = verbose;
    m_console = console;
    m_server = server;
    if (slotMountPt)
        m_mountPt.copyFrom(slotMountPt);
    if (!m_mountPt.hasAlias())
        m_mountPt.setAlias(m_mountPt.displayName());
    if (m_mountPt.ipAddress().isEmpty() && server)
        m_mountPt.setIpAddress(padIpText(server->casterAddress(-1, -1)));
    // Taken after the alias and address fallbacks have filled the record; log() puts both tags on
    // its entries.
    m_mountPt.labelAndArrowName(&m_ownerTag, &m_mountTag);

    ProcessStream *s = m_stream.data();
    if (m_socket) {
        connect(m_socket.data(), &QTcpSocket::readyRead, this, &RawTcpData::onSocketReadyRead);
        connect(m_socket.data(), &QTcpSocket::disconnected, this, &RawTcpData::socketDisconnected);
    }
    m_starvationTimer.setInterval(kStarvationMs);
    connect(&m_starvationTimer, &QTimer::timeout, this, &RawTcpData::onResetTimeout, Qt::UniqueConnection);
    m_starvationTimer.start();
    // Both times start again here, so a wait between construction and start() does not count as
    // silence.
    m_startMs = m_lastDataMs = Clock::instance()->monotonicMs();
    if (!s)
        return;
    s->init(verbose, console, server ? &server->streamHost() : nullptr, &m_mountPt, server ? server->rtcmViewer() : nullptr);
    s->setParsing(parsing, false, true, true);
    s->dataLog().setLogging(logging);
    m_mountPt.setHidden(hidden);
    s->setStationLocated(false);
    // The display name names the data log only when it is safe as a file name.
    const QString name = MountPt::isValidNameText(m_mountPt.displayName()) ? m_mountPt.displayName()
                                                                           : m_mountPt.slotLabel();
    StreamDataLog &dlog = s->dataLog();
    dlog.setUpLogging(logging, (server ? server->dataFilePath() : QString()) + name, QStringLiteral("dat"), true,
                      dlog.getLogRate(), 6);
    s->resetDecoders();
    // The slot's filter settings are copied into the stream once, at this point, after its
    // decoders have been reset.
    if (RawTcpServer *slot = m_slot.data()) {
        s->setSendDuringUDecode(slot->isSendDuringUDecode());
        s->zide().setZideFilterActive(slot->isZideFilterActive());
        s->zide().setZideFilterList(slot->getZideFilterList());
        s->zide().setZideAddActive(slot->isZideAddActive());
        s->zide().setZideAddList(slot->getZideAddList());
        s->zide().setZideTransActive(slot->isZideTransActive());
        s->zide().setZideTransList(slot->getZideTransList());
    }
    if (ConnectionsList *c = s->getConnectionsList())
        c->AddRecord(true, 1, QStringLiteral("Established"));
    if (console)
        console->noteStreamUp(&m_mountPt, 0);
    m_replySent = false;
}

void RawTcpData::onSocketReadyRead()
{
    QTcpSocket *sock = m_socket.data();
    if (!sock || m_dropped)
        return;
    const QByteArray chunk = sock->readAll();
    // An empty read must neither refresh the time of the last data nor trigger the reply.
    if (chunk.isEmpty())
        return;
    m_lastDataMs = Clock::instance()->monotonicMs();
    ProcessStream *s = m_stream.data();
    if (!m_replySent) {
        sock->write(kReply);
        m_replySent = true;
        // The byte count is tested before processData() gets this chunk, so zero still means that
        // nothing came earlier.
        if (s && s->getBytesIn() == 0) {
            const QByteArray head = chunk.left(kFirstDataShown);
            // The size goes in first, then one arg() call fills the four texts in a single pass,
            // so a "%3" among the source's own bytes stays plain text.
            log(6, QStringLiteral("RawTcpData::onSocketReadyRead(%L1) New Data................................<br>"
                                  "<b>Reply Sent:</b>  %2 <br><b>First Incoming Data, in Hex:</b> <pre>%3</pre> <br>"
                                  "<b>in Base64:</b> <br> %4 <br><b>in Text:</b> <br> <pre>%5</pre> <br>---")
                       .arg(chunk.size())
                       .arg(escHtml(QString::fromLatin1(kReply)), hexDumpHtml(head),
                            QString::fromLatin1(head.toBase64()), escHtml(QString::fromLatin1(head))));
        }
    }
    if (s)
        s->processData(chunk);
}

void RawTcpData::onResetTimeout()
{
    ProcessStream *s = m_stream.data();
    if (!s || m_dropped)
        return;
    const qint64 quiet = msSinceLastData();
    // The timer ticks every 12.5 s, so the end comes at a tick and not at the limit itself. With
    // the last data at 30 s, the tick at 37.5 s sees 7.5 s of quiet and keeps the source; the one
    // at 50 s sees 20 s and drops it.
    if (upMs() <= 2 * kStarvationMs || quiet < kStarvationMs)
        return;
    const QString when = QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime().time(),
                                               QStringLiteral("hh:mm:ss.zzz AP"));
    log(6, QStringLiteral("Raw TCP/IP forced <b>disconnect</b> due to data starvation at %1 Last Data %2 ago, %3")
               .arg(when, durationText(quiet, true, true),
                    s->isDeclaredStale() ? QString() : QStringLiteral("Very Stale")));
    QString message;
    dropConnection(&message);
    if (!message.isEmpty())
        log(6, message);
}

bool RawTcpData::dropConnection(QString *message)
{
    // Without a holder nothing is torn down, so a caller that wants the drop must pass one even if
    // it ignores the text.
    if (!message)
        return false;
    *message = QStringLiteral("<font color=blue><b>RAW-TCP/IP </b></font> Disconnected, stream "
                              "[<font color=blue><b>%1</b></font>] from %2 and removed from caster table.")
                   .arg(escHtml(m_mountPt.displayName()), escHtml(m_mountPt.ipAddress()));
    // The message is already filled at this point, so a repeated call still gets its text and
    // true, but runs no step twice.
    if (m_dropped)
        return true;
    // Set before the socket is touched: abort() can emit disconnected() at once, and a call that
    // comes back in through that signal must find the drop already made.
    m_dropped = true;
    m_starvationTimer.stop();
    ProcessStream *s = m_stream.data();
    // Whether the stream was flowing is asked before endStream() makes it inactive.
    if (m_console)
        m_console->noteStreamDown(&m_mountPt, 0, s && s->isFlowing());
    if (m_server)
        m_server->clients().reassignNearClients(m_mountPt.displayName());
    RawTcpServer *slot = m_slot.data();
    if (slot) {
        // The disconnect is recorded on a copy that carries the peer's real address and port,
        // leaving m_mountPt as it was.
        MountPt peer;
        peer.copyFrom(&m_mountPt);
        peer.setIpAddress(peerAddressText());
        peer.setPort(m_peerPort);
        slot->recordDisconnect(&peer, slot->getConnectedMs());
    }
    // The socket goes without relying on its signal: the slot's disconnect
    // handling runs here at the latest, once.
    if (QTcpSocket *sock = m_socket.data()) {
        // abort() closes at once without waiting for unsent bytes. Deletion is deferred because
        // this may run inside one of the socket's own signals.
        sock->abort();
        sock->deleteLater();
    }
    if (slot)
        slot->sourceGone(this);
    endStream();
    return true;
}

void RawTcpData::endStream()
{
    ProcessStream *s = m_stream.data();
    // The flag is separate from m_dropped, so the stream can also be ended without a drop, and a
    // later drop then skips these steps.
    if (m_streamEnded || !s)
        return;
    m_streamEnded = true;
    s->setActive(false);
    s->dataLog().closeDataLog();
    // The reset hands the events and the counts to the server's log first.
    s->resetStats(true);
}
