/*
 * Holds the basic life of one accepted connection: its slot identity, its socket, its age and its
 * request to be closed. The constructor leaves it without a socket; setup() then numbers it,
 * starts its age and adopts the descriptor. setDisconnect() merely stores the flag and reason,
 * while the socket is closed by closeSocket(), which the destructor also calls.
 */
#include "caster/aclient.h"

#include "accounts/useraccountstore.h"
#include "caster/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "foundation/labels.h"

aClient::aClient(TheServer *server)
    : QObject(server), m_server(server)
{
    if (server)
        m_console = server->console();
    m_mountPt.reset(true);
    m_mountPt.setType(MountPtType::Client);
    m_consoleOwner = m_mountPt.slotLabel();
}

aClient::~aClient()
{
    // Set before the socket closes, so that whatever runs on closing already finds the reason and
    // the flag.
    m_disconnectReason = QStringLiteral("distructor");
    m_disconnectRequested = true;
    closeSocket();
    const bool quitting = m_server && m_server->isQuitting();
    if (m_accounts && !quitting)
        m_accounts->removeConnection(this);
}

void aClient::setup(bool verbose, int clientNumber, qintptr descriptor, int listener, bool secureListener)
{
    m_verbose = verbose;
    m_mountPt.setInstance(listener);
    m_mountPt.setSlotIndex(clientNumber);
    m_consoleOwner = m_consoleTag = m_mountPt.slotLabel();
    // The age runs on the monotonic clock, so a change of the system time cannot bend it; the UTC
    // stamp below is kept apart for use-time booking.
    m_startMs = Clock::instance()->monotonicMs();
    m_started = true;
    if (secureListener) {
        m_mountPt.setSecure(true);
        m_mountPt.setRev2(true);
    }
    if (descriptor >= 0) {
        auto *s = new QSslSocket(this);
        if (s->setSocketDescriptor(descriptor)) {
            m_socket = s;
            m_mountPt.setIpAddress(s->peerAddress().toString());
            m_mountPt.setPort(s->peerPort());
        } else {
            // A descriptor the socket refuses leaves the connection without address and port.
            s->deleteLater();
        }
    }
    m_connectedAtMsecs = Clock::instance()->nowUtc().toMSecsSinceEpoch();
}

void aClient::setSocket(QSslSocket *socket)
{
    if (socket)
        socket->setParent(this);
    m_socket = socket;
}

void aClient::closeSocket()
{
    if (m_socket)
        m_socket->close();
}

qint64 aClient::getConnectedMsecs() const
{
    return m_started ? Clock::instance()->monotonicMs() - m_startMs : 0;
}

QString aClient::getConnectedTimeText() const
{
    return durationText(getConnectedMsecs(), false, true);
}

QString aClient::getConnectedTimeTextBare() const
{
    return durationText(getConnectedMsecs(), false, false);
}

void aClient::setDisconnect(bool on, const QString &reason)
{
    m_disconnectRequested = on;
    m_disconnectReason = reason;
}

QString aClient::getAgent(int maxLength) const
{
    // Any length below 5 means 200, so getAgent(0) asks for the default.
    return elideMiddle(m_agent, maxLength < 5 ? 200 : maxLength);
}

void aClient::connected()
{
    if (m_verbose && m_console)
        m_console->addEntry(m_consoleOwner, m_consoleTag, QStringLiteral("In Client::connected()"), false, 6, 0);
}
