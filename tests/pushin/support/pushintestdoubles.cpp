/*
 * Builds the fixtures for the push-in tests: a server with its own console and caster table, a
 * connection that takes over an accepted socket, and a socket pair that makes real loop-back
 * connections. The server keeps the sources as guarded pointers, so its searches pass over those
 * already destroyed. A test gets a server-side socket from the pair and hands it to a connection,
 * which copies the peer's address and port into its record.
 */
#include "support/pushintestdoubles.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/pushin/pushedinbounddata.h"
#include "foundation/console.h"
#include "foundation/iptextpadding.h"

#include <QHostAddress>
#include <QSignalSpy>

TestServer::TestServer()
{
    noNet = true;
    opName.clear();
    opWeb.clear();
    opEmail.clear();
    home = QStringLiteral("CHE");
    upTimeMs = 0;
    // The console comes first because the table is given it in init.
    consoleObject = new Console(this);
    table = new CasterTableManagement(this);
    table->init(false, consoleObject, this);
}

TestServer::~TestServer()
{
    // The table goes first: no stream may reach it while it is torn down.
    quitting = true;
}

QStringList TestServer::consoleTexts() const
{
    QStringList out;
    for (const ConsoleEntry &e : consoleObject->snapshot())
        out.append(e.text);
    return out;
}

// Looks the name up in the caster table first, then finds the source by the identity of its record
// and not by its own name.
PushedInBoundData *TestServer::listedSource(const QString &name) const
{
    MountPt *mp = table->findMountPt(name, true);
    for (const QPointer<PushedInBoundData> &p : pushIns) {
        if (p && p->mountPt() == mp)
            return p;
    }
    return nullptr;
}

QString TestServer::nextBaseNumberText()
{
    ++lastBaseNumber;
    // Counts up first, then pads to nine digits: after 100 the next text is 000000101.
    return QStringLiteral("%1").arg(lastBaseNumber, 9, 10, QLatin1Char('0'));
}

PushInStream *TestServer::createPushInStream(QObject *owner)
{
    return makeStreams ? new RecordingStream(owner) : nullptr;
}

PushedInBoundData *TestServer::pushInSourceByName(const QString &name) const
{
    for (const QPointer<PushedInBoundData> &p : pushIns) {
        if (p && p->hasConnection() && p->mountPt()->displayName() == name)
            return p.data();
    }
    return nullptr;
}

void TestServer::setReservationMark(const QString &name, bool reserved, int index)
{
    if (PushedInBoundData *source = pushInSourceByName(name))
        source->setReservationMark(reserved, index);
}

void TestServer::addPushInStream(PushedInBoundData *source)
{
    pushIns.append(QPointer<PushedInBoundData>(source));
}

void TestServer::removePushInStream(PushedInBoundData *source)
{
    // Runs from the end so that removing an entry does not shift those still to be visited.
    // Entries whose source is gone are dropped as well.
    for (int i = pushIns.size() - 1; i >= 0; --i) {
        if (!pushIns.at(i) || pushIns.at(i) == source)
            pushIns.removeAt(i);
    }
}

TestConnection::TestConnection(QTcpSocket *s, const QString &mountPt, QObject *parent)
    : QObject(parent), socket(s)
{
    // The connection becomes the owner of the socket and deletes it with itself. Without a socket,
    // the record gets no address or port.
    if (s)
        s->setParent(this);
    record.setType(MountPtType::Client);
    record.setSlotIndex(7);
    record.setName(mountPt);
    if (s) {
        record.setIpAddress(padIpText(s->peerAddress().toString()));
        record.setPort(s->peerPort());
    }
}

TestConnection::~TestConnection() = default;

SocketPair::SocketPair()
{
    // Port 0 lets the system choose a free port, so test runs do not collide.
    m_server.listen(QHostAddress::AnyIPv4, 0);
}

SocketPair::~SocketPair()
{
    qDeleteAll(clients);
}

QTcpSocket *SocketPair::connectFrom(const QString &localAddress)
{
    auto *client = new QTcpSocket;
    // Stored before anything can fail, so the destructor frees the socket on the error paths too.
    clients.append(client);
    // The address bound here is the one the server sees as the peer, which lets a test appear as
    // several hosts.
    if (!client->bind(QHostAddress(localAddress), 0))
        return nullptr;
    client->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
    if (!client->waitForConnected(5000))
        return nullptr;
    // The connection may already be queued, so the queue is checked before waiting for a new one.
    if (!m_server.hasPendingConnections() && !m_server.waitForNewConnection(5000))
        return nullptr;
    return m_server.nextPendingConnection();
}
