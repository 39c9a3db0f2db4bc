// Small real neighbours of the caster server for its tests: a connection
// that reads "GET /name" and files itself under that mount point, the account
// store's busy switch, stream slots, PUSH-Out slots and streams that take
// ZIDE additions, and a fixture that sets up a temporary data folder, a
// manual clock and a server.
#pragma once

#include "caster/connection/casterconnection.h"
#include "caster/connection/connectionaccounts.h"
#include "caster/connection/connectionfactory.h"
#include "caster/connection/connectionprotection.h"
#include "model/mountpt.h"
#include "caster/sources/nearestview.h"
#include "caster/slots/parsedstream.h"
#include "caster/sources/pushoutslotview.h"
#include "caster/server/serverdisplay.h"
#include "caster/server/serverstreams.h"
#include "caster/slots/streamsink.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"

#include <QScopedPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace kit {

// The fan-out's writer-thread setting for the servers made while it lives
// (1: the event loop writes itself).
struct WriterSetting
{
    // The number goes into the process-wide settings store, so the object has to be made before
    // the server that should read it.
    explicit WriterSetting(int writers) { AppSettings::instance()->setMisc(QStringLiteral("fanOutWriters"), writers); }
    // Puts back 0, not the value found before, so an inner object that ends early also undoes the
    // setting of an outer one.
    ~WriterSetting() { AppSettings::instance()->setMisc(QStringLiteral("fanOutWriters"), 0); }
};

// Output waiting for a client: in its writer's queue or its socket's buffer.
inline qint64 waitingOutput(const CasterConnection *c)
{
    // The two places are alternatives: once the connection has a writer rover, its pending count
    // is the answer and the socket's own buffer is not added. A connection with neither counts as
    // 0 bytes.
    if (const FanOutWriters::RoverRef &rover = c->writerRover())
        return rover->pending.load();
    return c->socket() ? c->socket()->bytesToWrite() : 0;
}

// Whether any console entry holds the text.
inline bool consoleHas(Console &console, const QString &text)
{
    // The match is a case-sensitive substring search over a snapshot, so text logged after the
    // call starts may be missed; wait for the event first.
    for (const ConsoleEntry &e : console.snapshot()) {
        if (e.text.contains(text))
            return true;
    }
    return false;
}

// Reads what arrives; a first line "GET /name ..." asks for mount point name.
class TestConnection : public CasterConnection
{
public:
    explicit TestConnection(TheServer *server) : CasterConnection(server), m_server(server) {}

    void setup(bool verbose, int instance, qintptr descriptor, int listener, bool flag) override
    {
        // The base setup must run first, because the socket is asked for right after it. Without a
        // socket nothing is connected and the object just stays silent.
        CasterConnection::setup(verbose, instance, descriptor, listener, flag);
        if (QTcpSocket *s = socket())
            QObject::connect(s, &QIODevice::readyRead, this, [this]() { readyRead(false); });
    }

    void readyRead(bool) override
    {
        QTcpSocket *s = socket();
        if (!s)
            return;
        const QByteArray bytes = s->readAll();
        addBytesIn(bytes.size());
        // Collected over all reads, so a request line that arrives in pieces is still recognised
        // once its line feed is there.
        m_received += bytes;
        // A first line that has been stored blocks this branch, so later data is counted and kept
        // but does not file the connection a second time.
        if (firstLine().isEmpty() && m_received.contains('\n')) {
            const QString line = QString::fromLatin1(m_received.left(m_received.indexOf('\n'))).trimmed();
            setFirstLine(line);
            const QStringList parts = line.split(QLatin1Char(' '));
            // "GET /ABC HTTP/1.0" splits into three parts, and the second, "/ABC", gives the name
            // "ABC". For "GET / HTTP/1.0" the second part has length 1, so the line is stored but
            // the connection is not filed.
            if (parts.size() >= 2 && parts.at(0) == QLatin1String("GET") && parts.at(1).size() > 1) {
                // Name and type are set before AddNewClient is called, so the connection is
                // already a client of that mount point when it is filed.
                mountPt()->setName(parts.at(1).mid(1));
                mountPt()->setType(MountPtType::Client);
                m_server->clients().AddNewClient(this); // as the request parser does
            }
        }
    }

private:
    TheServer *m_server;
    QByteArray m_received;
};

class TestFactory : public ConnectionFactory
{
public:
    CasterConnection *createConnection(TheServer *server) override { return new TestConnection(server); }
};

class TestAccounts : public ConnectionAccounts
{
public:
    // Read afresh at each isBusy() call, so a test can switch it while the server runs.
    bool busy = false;
    // Holds bare pointers for comparing and counting. Nothing here keeps the connections alive, so
    // they must not be followed later.
    QList<CasterConnection *> removed;
    bool isBusy() const override { return busy; }
    void removeConnection(CasterConnection *c) override { removed.append(c); }
};

class TestProtection : public ConnectionProtection
{
public:
    QStringList reasons;
    QStringList notes;
    int banSweeps = 0;
    // The three amounts differ on purpose of telling them apart: 5000 at the start, 100 after
    // clearAll() and 2000 after purgeOlderThan(). A test can read from memoryUsed() which of the
    // two ran last.
    qint64 memory = 5000;
    // Stays -1 until a purge is asked for, so an age of 0 would still show as a call.
    qint64 purgedAge = -1;
    void addConnect(const MountPt *, const QString &note) override { notes << note; }
    qint64 memoryUsed() const override { return memory; }
    void clearAll() override { memory = 100; }
    void purgeOlderThan(qint64 ageSeconds) override
    {
        purgedAge = ageSeconds;
        memory = 2000;
    }
    void addBadDisconnect(const MountPt *, const QString &reason, qint64) override { reasons << reason; }
    void removeOldBanned() override { ++banSweeps; }
};

class TestDisplay : public ServerDisplay
{
public:
    // The counters start at 0, but badCount starts at -1, so that a reported count of 0 differs
    // from no report.
    int lines = 0, labels = 0, resumes = 0, badCount = -1;
    void refreshStatusLine() override { ++lines; }
    void refreshStatusLabels() override { ++labels; }
    QString casterLabel, connectionsLabel;
    QStringList listenerLabels;
    void showStatusTexts(const QString &caster, const QStringList &listeners, const QString &connections) override
    {
        casterLabel = caster;
        listenerLabels = listeners;
        connectionsLabel = connections;
    }
    QVector<ListenerActivity> activity;
    void showListenerActivity(const QVector<ListenerActivity> &listeners) override { activity = listeners; }
    void showBadConnectionCount(int count) override { badCount = count; }
    void resumeAccepting() override { ++resumes; }
    QStringList pauses;
    void pauseAccepting(bool, const QString &reason) override { pauses << reason; }
};

class TestPushOut : public PushOutSlotView
{
public:
    QString source;
    MountPt target;
    int state = Connected;
    // One list entry per consumeData() call, so a test can check the chunk borders as well as the
    // bytes.
    QList<QByteArray> got;
    QString sourceMountPtName() const override { return source; }
    // Points into this object, so the target is valid just as long as the slot is.
    const MountPt *targetMountPt() const override { return &target; }
    int connectionState() const override { return state; }
    void consumeData(const QByteArray &chunk) override { got.append(chunk); }
};

// A stream that passes what it is given to the fan-out under its own name,
// as a stream processor does.
class TestSink : public StreamSink
{
public:
    TestSink(TheServer *server, const QString &name) : m_server(server)
    {
        // This name does double duty: TestStreams::findStreamSink() finds the sink by it, and the
        // fan-out gets it with each chunk.
        record.setName(name);
        record.setType(MountPtType::Relay);
        record.setPort(0);
    }
    MountPt record;
    bool active = true;
    int received = 0;
    int subscribers = 0;
    int currentClients = -1;
    int zideRestarts = 0;
    bool isActive() const override { return active; }
    void processData(const QByteArray &chunk, bool) override
    {
        // Counts and forwards even when active is false; that flag is just what isActive()
        // reports, and heeding it is up to the caller.
        ++received;
        m_server->clients().fanOutData(chunk, &record);
    }
    void restartZideAddTimer() override { ++zideRestarts; }
    void addSubscriber() override { ++subscribers; }
    void setCurrentClients(int count) override { currentClients = count; }

private:
    TheServer *m_server;
};

class TestParsed : public ParsedStream
{
public:
    QString name;
    // Starts as a flowing stream that is meant to be parsed but is not yet. setParsing() writes
    // the field that isParsing() reads, so a switch made by the server shows at the next question.
    bool flowing = true, parsing = false, setting = true;
    qint64 flow = 0;
    QString displayName() const override { return name; }
    bool isFlowing() const override { return flowing; }
    bool isParsing() const override { return parsing; }
    bool parseSetting() const override { return setting; }
    qint64 flowMs() const override { return flow; }
    void setParsing(bool on) override { parsing = on; }
};

class TestStreams : public ServerStreams
{
public:
    // These lists do not own their entries. The test that fills them must keep the objects alive
    // while the server may still ask for them.
    QList<PushOutSlotView *> pushOuts;
    QList<TestSink *> sinks;
    QList<NearestView *> nears;
    QList<ParsedStream *> parsed;
    int load = 0;
    int pushIns = 0;
    QList<SourceBytes> sources;
    quint64 inTotal = 0, outTotal = 0;

    QList<PushOutSlotView *> pushOutSlots() const override { return pushOuts; }
    StreamSink *findStreamSink(const MountPt *mp) const override
    {
        // Compares names alone, not type or port, and the first match in list order wins. A null
        // mount point matches nothing and gives nullptr.
        for (TestSink *s : sinks) {
            if (mp && s->record.name() == mp->name())
                return s;
        }
        return nullptr;
    }
    QList<NearestView *> nearStreams() const override { return nears; }
    QList<ParsedStream *> parseCandidates() const override { return parsed; }
    int slotLoad() const override { return load; }
    int pushInSlotCount() const override { return pushIns; }
    QList<SourceBytes> sourceByteCounts() const override { return sources; }
    void kindByteTotals(quint64 *in, quint64 *out) const override
    {
        *in = inTotal;
        *out = outTotal;
    }
};

// One data folder, settings store and HOME per test program.
inline void setUpProgram(QTemporaryDir &home, QTemporaryDir &data)
{
    // A failing QVERIFY leaves just this function; the caller goes on, so it has to look at
    // QTest::currentTestFailed() if it wants to stop.
    QVERIFY(home.isValid() && data.isValid());
    // The environment is redirected before the data folder and the settings store are first
    // touched, so paths derived from it fall inside the temporary home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    QVERIFY(DataFolder::establish(data.path()));
    QVERIFY(AppSettings::instance());
}

// A server on a manual clock with every neighbour attached; listener 0 on
// 127.0.0.1 with a port the system picks.
struct Rig
{
    // The clock and the neighbours are declared before the server, which gets plain pointers to
    // them, and so they exist before it and outlast it.
    ManualClock clock;
    Console console;
    TestFactory factory;
    TestAccounts accounts;
    TestStreams streams;
    TestDisplay display;
    TestProtection protection;
    QScopedPointer<TheServer> server;

    Rig()
    {
        // The manual clock is installed before the server is made, so that its constructor already
        // sees this time and not the real one.
        Clock::setInstance(&clock);
        server.reset(new TheServer(nullptr, false, &console));
        server->setConnectionFactory(&factory);
        server->setAccounts(&accounts);
        server->setStreams(&streams);
        server->setDisplay(&display);
        server->setProtection(&protection);
        // Prepares all listeners, not just listener 0, so start(i) works for each index. With port
        // 0 the real port is known only after the start, through listeningPort(i).
        for (int i = 0; i < TheServer::kListenerCount; ++i) {
            server->listeners().listenerEntry(i).localIP = QStringLiteral("127.0.0.1");
            server->listeners().listenerEntry(i).localPort = QStringLiteral("0");
        }
    }
    ~Rig()
    {
        // The server goes first, while the clock is still installed and the neighbours it points
        // to still exist.
        server.reset();
        Clock::setInstance(nullptr);
    }

    bool start(int i = 0) { return server->listeners().ServerStartUp(i); }

    // Connects a client to listener i and waits until the server has it;
    // with a name it asks for that mount point and waits until it is filed.
    QTcpSocket *connectClient(const QString &name = QString(), int i = 0)
    {
        // The server is the parent of the socket and deletes it, so tests must not, and the
        // returned pointer ends with the server.
        auto *socket = new QTcpSocket(server.data());
        sockets.push_back(socket);
        // Taken before connecting, since the wait below looks for a rise above this count. The
        // system can complete a connection before the server's event loop has accepted it, so
        // waitForConnected() alone is not enough.
        const int before = server->clients().entryCount();
        socket->connectToHost(QHostAddress::LocalHost, server->listeners().listeningPort(i));
        if (!socket->waitForConnected(5000))
            return nullptr;
        if (!QTest::qWaitFor([&]() { return server->clients().entryCount() > before; }, 5000))
            return nullptr;
        if (!name.isEmpty()) {
            // A name with a space would be cut at it by TestConnection and would never equal the
            // name waited for, so the call would end in nullptr after 5 s.
            socket->write(QStringLiteral("GET /%1 HTTP/1.0\r\n\r\n").arg(name).toLatin1());
            // Takes the last entry as the new connection, which holds as long as clients are
            // connected one at a time.
            CasterConnection *c = server->clients().clientAt(server->clients().entryCount() - 1);
            if (!QTest::qWaitFor([&]() { return c && c->mountPt()->name() == name; }, 5000))
                return nullptr;
        }
        return socket;
    }

    // Advances the clock and runs one sweep.
    void tick(qint64 ms)
    {
        // The clock moves before the sweep, so the sweep already sees the new time. Tasks that
        // need a regular pace want many small ticks, not one long one.
        clock.advanceMs(ms);
        server->scheduler().manageDeadClients();
    }

    // Filled before the connection attempt, so it also holds sockets for which connectClient()
    // returned nullptr.
    std::vector<QTcpSocket *> sockets;
};

} // namespace kit
