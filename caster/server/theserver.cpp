/*
 * Takes on the sockets of the caster's ports as clients and holds the clock, log, folders and
 * settings that the server's parts share. The constructor builds the listeners, client registry
 * and scheduler; the borrowed neighbours arrive later through setters, and sockets are refused
 * until the accounts and the connection factory are known. An accepted socket passes through
 * acceptSocket(), which makes, configures and registers its connection. Changes to data folders
 * and log rates are carried from here to the streams in the slot registry. At the end, m_quitting
 * stops new clients, and the destructor saves first, then ends connections, listeners and stores
 * in that order.
 */
#include "caster/server/theserver.h"
#include "foundation/pendingevents.h"

#include "caster/connection/asn1handler.h"

#include "datafiles/datafilejobs.h"
#include "datafiles/runcounts.h"

#include "accounts/accountreview.h"
#include "caster/connection/casterconnection.h"
#include "caster/server/castersettings.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/connectionaccounts.h"
#include "caster/connection/connectionfactory.h"
#include "caster/connection/connectionprotection.h"
#include "model/mountpt.h"
#include "caster/sources/nearestview.h"
#include "caster/slots/parsedstream.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/sources/pushoutslotview.h"
#include "caster/sources/rinexrunner.h"
#include "caster/server/serverdisplay.h"
#include "caster/server/serverstreams.h"
#include "caster/network/smserver.h"
#include "caster/slots/streamsink.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "foundation/netaddress.h"
#include "foundation/positions.h"
#include "foundation/timetexts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QHostAddress>

#include <algorithm>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>
#include "accounts/accountmailer.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountstore.h"
#include "caster/server/helppageviewer.h"
#include "streams/processstreamview.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/slots/slotfactory.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/sources/relaybasestation.h"
#include "caster/slots/pushinslot.h"
#include "caster/slots/streamslot.h"
#include "foundation/connectionslist.h"
#include "foundation/cpuload.h"
#include "foundation/labels.h"
#include "foundation/validators.h"
#include "streams/processstream.h"
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QStorageInfo>
#include <QThread>
#include <climits>
#include <cmath>


namespace {


// Closes a socket the server does not take on: the end of the connection
// goes out first, and what the peer already sent is read away, so the peer
// sees an orderly close rather than a reset.
void refuseDescriptor(qintptr descriptor)
{
    const int fd = int(descriptor);
    ::shutdown(fd, SHUT_WR);
    char buffer[4096];
    // MSG_DONTWAIT makes each read return at once. The loop ends at 0, when the peer has closed,
    // or at -1, when nothing is waiting or the read failed.
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
}
} // namespace

TheServer::TheServer(QObject *parent, bool verbose, Console *console)
    : QTcpServer(parent), m_verbose(verbose), m_console(console), m_clock(Clock::instance()),
      m_dataFilePath(DataFolder::path())
{
    // The parts held by value or made by in-class initialisers already exist here, each with a
    // reference to this server, so the body can use m_settings and m_counters at once. The
    // raw-pointer children are made below.
    CasterSettings::registerType();
    m_startMs = m_clock->monotonicMs();
    m_settings.setClientVerbose(verbose);

    m_casterListeners = new CasterListeners(this);
    m_casterListeners->loadListenerSettings();
    m_settings.readSettings();
    m_webSettings.readSettings();
    m_counters.readSettings();

    m_connectionsLog.setOwner(console, m_logOwner, m_logTag, verbose);
    m_connectionsLog.setMasksSecrets(true);
    m_connectionsLog.setNaming(m_dataFilePath + QStringLiteral("VESKlogs/WklyConnections"),
                               QStringLiteral("csv"), true, 10);

    m_clientRegistry = new ClientRegistry(this);
    // The lambda asks the push-in host each time it is called, so the registry sees the streams
    // known at that moment rather than a list fixed at start-up.
    m_clientRegistry->setAddedStreamSource([this]() { return m_pushInHost->knownStreams(); });
    setMaxPendingConnections(30);

    m_runCounts.reset(new RunCounts(nullptr, m_clock));

    m_scheduler = new TaskScheduler(this);
    m_scheduler->start();
    // One arming gives one round of prompts; the timer has to be started again for the next.
    m_promptTimer.setSingleShot(true);
    connect(&m_promptTimer, &QTimer::timeout, this, [this]() { m_periodicTasks->doNewUserPrompts(); });
}

TheServer::~TheServer()
{
    // The console outlives the server and still takes its last log lines,
    // but must not ask a server that is winding down for its details.
    if (m_console && m_console->server() == this)
        m_console->setServer(nullptr);
    // The reservations and the user accounts are saved first, while the
    // stores and the connections still run; both stores go last.
    m_stores->saveAtExit();
    // The run's last sample and the whole run-count file, while every
    // counter the sample reads still exists.
    if (!m_quitting)
        takeFinalRunSample();
    // Comes after the final sample, so the file written includes it.
    if (m_runCounts->isInitialised())
        m_runCounts->writeFile();
    // Connections and listeners go first, then what the server owns.
    if (!m_quitting) {
        // From here acceptSocket() refuses new sockets, so none joins the list while it is being
        // emptied. If setQuitting(true) ran earlier, the flag is set and the scheduler stopped
        // already.
        m_quitting = true;
        m_scheduler->stop();
    }
    m_clientRegistry->abortAll();
    // Connections that already left the registry (their deleteLater() not
    // yet run) or never joined it are still children: they end here, while
    // the server they ask on their way out is whole, not in ~QObject after.
    const QList<CasterConnection *> rest = findChildren<CasterConnection *>(QString(), Qt::FindDirectChildrenOnly);
    // Deleting one connection may take another with it. The QPointer of the second then reads
    // null, and deleting null does nothing.
    QVector<QPointer<CasterConnection>> left;
    left.reserve(rest.size());
    for (CasterConnection *c : rest)
        left.append(c);
    for (const QPointer<CasterConnection> &c : left)
        delete c.data();
    // Counts down so that listener 0, which is this server itself, stops last.
    for (int i = kListenerCount - 1; i >= 0; --i)
        m_casterListeners->stopListener(i);
    m_stores->release();
    m_streamHost->releaseSharedState();
    m_settings.saveGeometries();
    // The geometries must be stored before this call. sync() writes pending values to disk, so the
    // status read next can show a failed write.
    AppSettings::instance()->sync();
    if (AppSettings::instance()->status() != QSettings::NoError)
        qWarning("The settings could not be saved at shut-down: %s",
                 qPrintable(AppSettings::instance()->fileName()));
    // Closed at the very end, so lines logged while the connections and stores wind down can still
    // reach the file.
    m_connectionsLog.closeFile(true);
}

void TheServer::log(const QString &text, int level, int type, bool html) const
{
    // The console's flag has the opposite sense to this parameter, hence the negation. Without a
    // console the line is dropped.
    if (m_console)
        m_console->addEntry(m_logOwner, m_logTag, text, !html, level, type);
}

qint64 TheServer::nowMs() const
{
    return m_clock->monotonicMs();
}

qint64 TheServer::serverUptimeMs() const
{
    return nowMs() - m_startMs;
}

QString TheServer::agentText(const MountPt *mountPt) const
{
    // The same text goes out for every mount point, so a null one is fine here.
    Q_UNUSED(mountPt);
    return QStringLiteral("VESK veskNTRIP_Caster_[" VESK_RELEASE "]");
}

void TheServer::writeConnectionsLog(const QString &text)
{
    // The log file takes Latin-1 bytes; characters outside that set do not survive the conversion.
    m_connectionsLog.writeToLog(text.toLatin1(), true);
}

// ---------------------------------------------------------------------------
// Accepting and the client list

void TheServer::incomingConnection(qintptr descriptor)
{
    // Qt calls this for sockets of the server's own port, which is listener 0. Overriding it hands
    // the raw descriptor to the accept path instead of QTcpServer's queue of pending sockets.
    acceptSocket(descriptor, 0);
}

void TheServer::acceptSocket(qintptr descriptor, int listenerIndex)
{
    // Until the client's setup() receives the descriptor, this method must close it itself on each
    // early return.
    if (!m_accounts || !m_factory || !m_casterListeners->isCasterListening(listenerIndex) || m_quitting) {
        // Refused sockets are closed at once, so the peer learns it now.
        refuseDescriptor(descriptor);
        return;
    }
    if (listenerIndex == 0 && m_casterTable) {
        // Rebuilding is tied to connections on listener 0 and held back by age. With 26 push-in
        // slots a stale table must be over 60 seconds old, with 25 or fewer over 15 seconds. It
        // happens before the client is made, so a table request finds the fresh build.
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
    // Parenting gives the server ownership and lets the destructor find connections that are not
    // in the registry.
    if (!client->parent())
        client->setParent(this);
    const int instance = m_counters.nextConnectionNumber(listenerIndex);
    // These options go in before setup(), so the connection already has them when it gets its
    // socket.
    client->setParsePushIn(m_settings.parsePUSHinConnections());
    client->setLooseNmeaChecking(m_settings.allowLooseNMEA_GGA());
    client->setShowClientData(m_settings.showClientData());
    client->setShowTableRequests(m_settings.showCasterTableRequests());
    // Every port hands on the client-trace setting of listener 0.
    client->setup(m_settings.clientVerbose(), instance, descriptor, listenerIndex, false);
    m_clientRegistry->AddNewClient(client);
    if (m_casterTable)
        m_casterTable->countListenerConnection(listenerIndex);
}

int TheServer::loadBasedIntervalMs() const
{
    if (m_verbose)
        log(QStringLiteral("Pending events: <b>%L1</b>").arg(pendingEvents()), 6);
    // The busier side decides: 120 slots and 250 clients give a load of 250, hence 1500 ms. The
    // limits are exclusive, so a load of exactly 200 still gives 1200 ms. Without streams only the
    // clients count.
    const int load = qMax(m_streams ? m_streams->slotLoad() : 0, m_clientRegistry->list().size());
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

bool TheServer::isPeerCasterAgent(const QString &agent) const
{
    // A case-sensitive match on part of the name, which this caster's own agentText() also
    // contains. With the setting off, no agent counts as a peer.
    return m_settings.vesk2vesk() && agent.contains(QLatin1String("kNTRIP"));
}

// ---------------------------------------------------------------------------
// Removal and periodic helpers

int TheServer::restartStalledParsing()
{
    if (!m_streams)
        return 0;
    QStringList names;
    for (ParsedStream *stream : m_streams->parseCandidates()) {
        // Picks streams that have data and should be parsed but are not. The 180000 ms of flow
        // leave a newly started stream time to begin parsing by itself.
        if (stream && stream->isFlowing() && !stream->isParsing() && stream->parseSetting()
            && stream->flowMs() >= 180000) {
            stream->setParsing(true);
            names.append(stream->displayName());
        }
    }
    // The names are escaped because log() treats its text as HTML by default; a "<" in a name
    // would otherwise be read as markup.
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
    // With clearAll the age is ignored.
    if (clearAll)
        m_protection->clearAll();
    else
        m_protection->purgeOlderThan(ageSeconds);
    // Measured before the expired bans are removed, so the reported reduction covers the record
    // tables only.
    const qint64 after = m_protection->memoryUsed();
    m_protection->removeOldBanned();
    // A negative size is raised to 0 before the unsigned cast, which would otherwise turn -1 into
    // an enormous number.
    if (report)
        log(QStringLiteral("The IP record tables have been purged, (Memory Reduction:, Pre:%1, Post:%2)")
                .arg(bytesText(quint64(qMax<qint64>(0, before))), bytesText(quint64(qMax<qint64>(0, after)))),
            6);
}

// ---------------------------------------------------------------------------
// Settings and counters

void TheServer::setQuitting(bool quitting)
{
    // Only the change from running to quitting takes the sample, and it must come before the flag
    // is set. A repeated call, or the destructor later, then finds the flag and does not record
    // the run's end twice.
    if (quitting && !m_quitting)
        takeFinalRunSample();
    m_quitting = quitting;
    if (quitting)
        m_scheduler->stop();
    if (m_console)
        m_console->suspendLogging(quitting);
}

void TheServer::setReservations(PushedInReservations *reservations)
{
    m_reservations = reservations;
}

void TheServer::setCasterTable(CasterTableManagement *table)
{
    m_casterTable = table;
    // The HTML is handed over once, as it stands at this call. A null table is allowed:
    // acceptSocket() then skips the rebuilds and the listener count.
    if (table)
        table->setUserCasterHtml(m_webSettings.userProvidedCasterHtml());
}

void TheServer::restartRefreshTimer(QTimer *timer, int slotCapacity)
{
    if (timer) {
        // Setting the interval of a running QTimer re-times it, so only a stopped one needs
        // start().
        timer->setInterval(loadBasedIntervalMs());
        if (!timer->isActive())
            timer->start();
    }
    // This only ever switches the tooltips off, from 501 slots up; a smaller capacity later leaves
    // the setting as it is.
    if (slotCapacity > 500)
        m_settings.setSkipTableToolTips(true);
}

StreamCasterTable *TheServer::streamTable() const
{
    // The conversion to the base type needs the full class definition, which the header only
    // declares, so this getter cannot be inline there.
    return m_casterTable;
}

// ---------------------------------------------------------------------------
// Clock and data folders

void TheServer::setClock(Clock *clock)
{
    // Setting the same clock again must not reset the uptime, and null keeps the present clock.
    if (!clock || clock == m_clock)
        return;
    m_clock = clock;
    // Monotonic clocks need not share a zero point. With an old start of 5000 and a new clock at
    // 100, the uptime would read -4900, so the start is taken again and the scheduler begins from
    // the same reading.
    m_startMs = clock->monotonicMs();
    m_scheduler->restart(m_startMs);
}

void TheServer::setDataFilePath(const QString &path)
{
    m_dataFilePath = path;
    // The parts are joined without a separator, so the path has to end in "/": "data/" gives
    // "data/VESKlogs/WklyConnections".
    m_connectionsLog.setPrefix(path + QStringLiteral("VESKlogs/WklyConnections"));
}

void TheServer::setDataAndBackupFolders(const QString &dataPath, const QString &backupPath)
{
    setDataFilePath(dataPath);
    m_backupFolder = backupPath;
}

void TheServer::moveStreamDataFiles(const QString &path)
{
    // Uses only a registry that already exists; without one there are no streams to move.
    StreamSlotRegistry *registry = m_slotKeeper.existingSlotRegistry();
    if (!registry)
        return;
    for (StreamSlot *slot : registry->list(StreamSlotRegistry::Relay)) {
        if (auto *relay = slot ? qobject_cast<relayBaseStation *>(slot->slotObject()) : nullptr)
            relay->setDataPath(path);
    }
    for (StreamSlot *slot : registry->list(StreamSlotRegistry::Serial)) {
        if (auto *stream = slot ? dynamic_cast<ProcessStream *>(slot->processStream()) : nullptr)
            stream->dataLog().setDataFilePath(path);
    }
    for (StreamSlot *slot : registry->list(StreamSlotRegistry::PushIn)) {
        auto *pushIn = slot ? qobject_cast<PushInSlot *>(slot->slotObject()) : nullptr;
        // A push-in slot may have no source at the moment, and then there is no data log to
        // redirect.
        if (pushIn && pushIn->source())
            pushIn->source()->setDataFilePath(path);
    }
}

void TheServer::setDataFileRate(int code, bool apply)
{
    // The code is stored even when apply is false; the streams present then keep their current
    // rate.
    m_settings.setLogInterval(code);
    StreamSlotRegistry *registry = m_slotKeeper.existingSlotRegistry();
    if (!apply || !registry)
        return;
    for (StreamSlotRegistry::Kind kind : {StreamSlotRegistry::Relay, StreamSlotRegistry::Serial, StreamSlotRegistry::PushIn}) {
        for (StreamSlot *slot : registry->list(kind)) {
            if (auto *stream = slot ? dynamic_cast<ProcessStream *>(slot->processStream()) : nullptr)
                stream->dataLog().setLogRate(code);
        }
    }
}

DataFileJobs *TheServer::dataFileJobs()
{
    // The first call makes the object and later calls return the same one, so callers share it. As
    // a child of the server it must not be deleted by them.
    if (!m_dataFileJobs)
        m_dataFileJobs = new DataFileJobs(this);
    return m_dataFileJobs;
}

asn1handler *TheServer::asn1Handler()
{
    // The verbose flag is read at the first call only; a later setVerbose() does not reach the
    // handler from here.
    if (!m_asn1Handler)
        m_asn1Handler = new asn1handler(this, m_verbose, m_console, QStringLiteral("asn"), QStringLiteral("asn"));
    return m_asn1Handler;
}

RinexRunner *TheServer::rinexRunner()
{
    if (!m_rinexRunner)
        m_rinexRunner = new RinexRunner(m_console, m_clock, this);
    return m_rinexRunner;
}



ProcessStream *TheServer::findProcessStreamByName(const QString &name) const
{
    const StreamSlotRegistry *registry = m_slotKeeper.existingSlotRegistry();
    // An empty name is turned away, so it cannot match a stream that has no name yet.
    if (!registry || name.isEmpty())
        return nullptr;
    // Kinds are searched in enum order and the first match wins, so of two streams with the same
    // name the one in the earlier kind is returned.
    for (int kind = 0; kind < StreamSlotRegistry::KindCount; ++kind) {
        for (StreamSlot *slot : registry->list(StreamSlotRegistry::Kind(kind))) {
            // A null slot, or one whose processor is missing or of another type, gives null and is
            // skipped.
            auto *stream = slot ? dynamic_cast<ProcessStream *>(slot->processStream()) : nullptr;
            if (stream && stream->getMountPtName() == name)
                return stream;
        }
    }
    return nullptr;
}

// Does not look at m_quitting itself: setQuitting() and the destructor test the flag, so between
// them a run gets one final sample. The run's length goes in as whole seconds, so 90500 ms is
// recorded as 90.
void TheServer::takeFinalRunSample()
{
    // Only the run-count store takes this sample; before its start-up there
    // is nothing to record.
    if (m_runCounts && m_runCounts->isInitialised())
        m_memoryReports->takeSystemSample(m_clock->nowUtc(), true, int(serverUptimeMs() / 1000));
}
