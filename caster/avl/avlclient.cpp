#include "caster/avl/avlclient.h"

#include "caster/avl/avlserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/nmeatime.h"
#include "foundation/timetexts.h"

#include <QHostAddress>
#include <QLocale>
#include <QTcpSocket>

namespace {
const char kAvlClientVersion[] = VESK_RELEASE;

// Requests of web crawlers that try every open port; such bytes never reach
// the password check.
const char *const kProbes[] = {"GET /favicon.ico", "GET /index", "GET /sitemap.xml", "GET /xmlrpc.xml",
                               "GET /robots.txt"};
} // namespace

AvlClient::AvlClient(AvlServer *server, QTcpSocket *socket, bool verbose)
    : QObject(server), m_server(server), m_socket(socket), m_console(server->console()), m_verbose(verbose)
{
    m_lastActivityMs = m_server->clock()->monotonicMs();
    if (!socket)
        return;
    m_peerAddress = socket->peerAddress().toString();
    m_peerPort = socket->peerPort();
    connect(socket, &QTcpSocket::readyRead, this, &AvlClient::onSocketReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &AvlClient::onSocketDisconnected);
    // Only bytes that actually left count as activity, not queued ones.
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64) { touch(); });
}

AvlClient::~AvlClient()
{
    // Closing lets the last comment go out first; the socket then goes.
    if (m_socket) {
        m_socket->disconnect(this);
        if (m_socket->state() == QAbstractSocket::ConnectedState) {
            QTcpSocket *socket = m_socket;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
        } else {
            m_socket->deleteLater();
        }
    }
}

void AvlClient::log(const QString &text, int level)
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_entryTag, text, false, level, 0);
}

void AvlClient::touch()
{
    m_lastActivityMs = m_server->clock()->monotonicMs();
}

bool AvlClient::isAdmitted() const
{
    if (!m_server->isPasswordChecked())
        return true;
    return m_admitted && !m_admittedWith.isEmpty() && m_admittedWith == m_server->passwordBytes();
}

void AvlClient::recheckAdmission()
{
    if (m_badConnection || !m_socket || isAdmitted())
        return;
    log(QStringLiteral("AVL client at %1:%2 disconnected, not admitted under the new access password.")
            .arg(m_peerAddress.toHtmlEscaped())
            .arg(m_peerPort),
        4);
    m_badConnection = true;
    disconnectClient();
}

namespace {
// A request's head ends with an empty line; a subscriber that types its
// password by hand ends it the same way (or waits for kLineWaitMs).
bool headEnded(const QByteArray &bytes)
{
    return bytes.startsWith("\r\n") || bytes.startsWith('\n') || bytes.contains("\n\r\n") || bytes.contains("\n\n");
}

bool isProbe(const QByteArray &bytes)
{
    for (const char *probe : kProbes) {
        if (bytes.startsWith(probe))
            return true;
    }
    return false;
}
} // namespace

void AvlClient::onSocketReadyRead()
{
    if (!m_socket)
        return;
    touch();
    const QByteArray bytes = m_socket->readAll();
    if (m_server->isPasswordChecked()) {
        // Once admitted, what else the subscriber sends is no new request.
        if (m_admitted && isAdmitted()) {
            m_bytesReceived += quint64(bytes.size());
            return;
        }
        // The head may come in any number of reads: it is judged whole, once
        // it has ended, grown past its bound, waited kLineWaitMs or been cut
        // off by its subscriber's leaving.
        if (m_pending.isEmpty())
            m_pendingSinceMs = m_lastActivityMs;
        m_pending += bytes;
        // What holds the password, or is a crawler's probe, is judged at
        // once, as a subscriber that sends its password alone expects; what
        // lacks it may still be on its way.
        const QByteArray password = m_server->passwordBytes();
        const bool decided = (!password.isEmpty() && m_pending.contains(password)) || isProbe(m_pending);
        if (!decided && !headEnded(m_pending) && m_pending.size() < kMaxHeadBytes)
            return;
        const QByteArray head = m_pending;
        m_pending.clear();
        judge(head);
        return;
    }
    judge(bytes);
}

void AvlClient::judge(const QByteArray &bytes)
{
    const QByteArray password = m_server->passwordBytes();
    if (m_verbose) {
        QByteArray shown = bytes;
        if (!password.isEmpty())
            shown.replace(password, QByteArrayLiteral("****"));
        log(QStringLiteral("AVL ReadyRead() got %L1 bytes: %2")
                .arg(bytes.size())
                .arg(QString::fromUtf8(shown).toHtmlEscaped()),
            4);
    }
    if (isProbe(bytes)) {
        disconnectBadClient();
        return;
    }
    if (m_server->isPasswordChecked() && (password.isEmpty() || !bytes.contains(password))) {
        disconnectBadPW();
        return;
    }
    m_admitted = true;
    // Only a read that passed the check admits under a password; one served
    // in open access is not admitted once a password is asked for.
    m_admittedWith = m_server->isPasswordChecked() ? password : QByteArray();
    if (m_headerText.isEmpty()) {
        QString version = QString::fromLatin1(kAvlClientVersion);
        if (version.endsWith(QLatin1String(".00")))
            version.chop(3);
        m_headerText = QByteArrayLiteral("## VESK NTRIP Caster, AVL server output, [") + version.toLatin1()
                       + QByteArrayLiteral("]\n\r");
    }
    QByteArray head = QByteArrayLiteral("200 OK\r\nContent-Type: text/plain\n\r");
    head += m_headerText;
    head += QByteArrayLiteral("## AVL data streaming will follow next.\n\r");
    head += QStringLiteral("## Format: UserName / Connection , RemoteIP:Port , %1 <cr><lf>\n\r")
                .arg(m_server->outputFormatName())
                .toLatin1();
    head += QByteArrayLiteral("## Lines starting with '##' are comments\n\r"
                              "## Formats are subject to further change as new styles are added.\n\r"
                              "## \n\r\n\r");
    m_socket->write(head);
    m_bytesReceived += quint64(bytes.size());
}

void AvlClient::onSocketDisconnected()
{
    // A head cut off by the subscriber's leaving is judged as one that
    // ended, with no one left to answer: a guess that was not the password
    // is a wrong one.
    if (!m_badConnection && !m_pending.isEmpty() && m_server->isPasswordChecked() && !isAdmitted()) {
        const QByteArray head = m_pending;
        m_pending.clear();
        const QByteArray password = m_server->passwordBytes();
        if (!isProbe(head) && (password.isEmpty() || !head.contains(password))) {
            m_badConnection = true;
            noteWrongPassword();
        }
    }
    emit socketDisconnected();
}

void AvlClient::rejectWith(const QByteArray &statusLine)
{
    m_badConnection = true;
    if (!m_socket)
        return;
    m_socket->write(statusLine + dateHeaderLine() + serverHeaderLine() + QByteArrayLiteral("\r\n"));
    m_socket->close();
}

void AvlClient::disconnectBadClient()
{
    rejectWith(QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\n"));
}

void AvlClient::disconnectBadPW()
{
    noteWrongPassword();
    rejectWith(QByteArrayLiteral("401 Unauthorized\r\n"));
}

void AvlClient::noteWrongPassword()
{
    log(QStringLiteral("Attempt to log into AVL server without correct password, from IP %1:%2")
            .arg(m_peerAddress.toHtmlEscaped())
            .arg(m_peerPort),
        4);
    m_server->countFailedLogin(QHostAddress(m_peerAddress), m_peerPort);
}

bool AvlClient::sendData(const QByteArray &data)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const qint64 written = m_socket->write(data);
    if (written > 0)
        m_bytesSent += quint64(written);
    if (written != data.size()) {
        log(QStringLiteral("Error in AVL_Client::sendData(), write count mis-match, connection closed?"), 4);
        if (written == -1)
            log(QStringLiteral("Error in AVL_Client::sendData() socket returned -1"), 4);
        return false;
    }
    if (m_socket->bytesToWrite() > kMaxPendingBytes) {
        // A subscriber that does not read would hold an ever growing queue.
        log(QStringLiteral("AVL client at %1:%2 disconnected, over %3 waiting to be sent (not reading).")
                .arg(m_peerAddress.toHtmlEscaped())
                .arg(m_peerPort)
                .arg(bytesText(quint64(m_socket->bytesToWrite()))),
            4);
        m_badConnection = true;
        m_socket->abort();
        return false;
    }
    return true;
}

bool AvlClient::disconnectClient()
{
    if (m_socket && m_socket->isOpen()) {
        m_socket->write(QByteArrayLiteral("## Socket disconnecting."));
        m_socket->disconnectFromHost();
    }
    return true;
}

bool AvlClient::reportAndDisconnect(QString *text)
{
    if (!text)
        return false;
    *text = QStringLiteral("<font color=blue><b>AVL server</b></font> Disconnected, client "
                           "[<font color=blue><b>%1:%2</b></font>], have nothing to send.")
                .arg(m_peerAddress.toHtmlEscaped())
                .arg(m_peerPort);
    disconnectClient();
    return true;
}

void AvlClient::checkStarvation(qint64 nowMs)
{
    if (!m_pending.isEmpty() && !m_badConnection && nowMs - m_pendingSinceMs >= kLineWaitMs
        && m_server->isPasswordChecked() && !isAdmitted()) {
        // A head that never ended is judged as it stands.
        const QByteArray head = m_pending;
        m_pending.clear();
        judge(head);
        return;
    }
    if (!m_socket || nowMs - m_lastActivityMs < kStarvationMs)
        return;
    const int state = int(m_socket->state());
    log(QStringLiteral("AVL server forcing <b>disconnect</b> from %1:%2 (%3)due to data starvation at %4 Last Data "
                       "over %5 ago.")
            .arg(m_peerAddress.toHtmlEscaped())
            .arg(m_peerPort)
            .arg(state)
            .arg(QLocale::c().toString(m_server->clock()->nowUtc().toLocalTime(),
                                       QStringLiteral("ddd hh:mm:ss.zzz AP")),
                 durationText(kStarvationMs, false, false)),
        4);
    m_lastActivityMs = nowMs;
    if (state != QAbstractSocket::UnconnectedState)
        disconnectClient();
}
