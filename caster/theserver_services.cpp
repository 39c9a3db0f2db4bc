// The caster server as the host of what it owns and serves: the user account
// store and the push-in reservations (made here, released at the end), the
// push-in sources and their stream processors, and the questions a stream
// processor asks. Where a service the caster does not have yet is asked for
// (mail, customers, web sessions, bans, display windows), the answer is the
// documented "none": a null pointer, an empty text or false.
#include "caster/theserver.h"

#include "accounts/useraccountreview.h"
#include "accounts/useraccountstore.h"
#include "caster/aclient.h"
#include "caster/casterconnection.h"
#include "caster/connectionaccounts.h"
#include "model/mountpt.h"
#include "caster/nearestview.h"
#include "caster/pushedinbounddata.h"
#include "caster/pushedinreservations.h"
#include "caster/serverstreams.h"
#include "caster/streamsink.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/datafolder.h"
#include "streams/processstream.h"
#include "streams/processstreampushin.h"
#include "streams/streamsharedstate.h"

#include <QTextStream>

#include <limits>

namespace {
// The accept path's and the sweep's view of the user account store. A
// connection is counted by the store only when it is an aClient.
class StoreConnectionAccounts : public ConnectionAccounts
{
public:
    explicit StoreConnectionAccounts(UserAccountStore *store) : m_store(store) {}
    bool isBusy() const override { return m_store && m_store->isBusy(); }
    void removeConnection(CasterConnection *connection) override
    {
        if (!m_store || !connection)
            return;
        if (aClient *client = qobject_cast<aClient *>(static_cast<QObject *>(connection)))
            m_store->removeConnection(client);
    }

private:
    QPointer<UserAccountStore> m_store;
};
} // namespace

// ---------------------------------------------------------------------------
// The stores

bool TheServer::openUserAccounts()
{
    if (m_userAccounts)
        return true;
    m_userAccounts = new UserAccountStore(this);
    m_userAccounts->setDialogHost(this);
    const bool ok = m_userAccounts->init(this, m_console, DataFolder::path(), QStringLiteral("NtripUserAccounts.ini"),
                                         QStringLiteral("ClientTable.txt"));
    // Without its file the store still answers from memory, so the caster
    // takes connections either way; the store has reported the failure.
    m_accountsAdapter.reset(new StoreConnectionAccounts(m_userAccounts));
    setAccounts(m_accountsAdapter.get());
    // The five-minute task checks the clients of time-restricted accounts
    // and saves the run-time details through the same store.
    m_reviewAdapter.reset(new UserAccountReview(m_userAccounts));
    setAccountReview(m_reviewAdapter.get());
    return ok;
}

UserAccountStore *TheServer::userAccounts() const
{
    return m_userAccounts.data();
}

void TheServer::openReservations()
{
    if (m_ownReservations)
        return;
    m_ownReservations = new PushedInReservations(this);
    m_ownReservations->init(m_verbose, m_console, this, m_pushInMasterPassword);
    setReservations(m_ownReservations);
}

void TheServer::saveStoresAtExit()
{
    // The reservations' use counts are written while the console still
    // takes entries; a failure during shut-down goes to stderr.
    if (m_ownReservations)
        m_ownReservations->saveReservations();
    // The accounts, with what the connections still open have used; a
    // failure goes to stderr as the console no longer records. A store
    // without a file said so at start.
    if (m_userAccounts && !m_userAccounts->saveAtShutdown() && !m_userAccounts->lastWriteError().isEmpty())
        QTextStream(stderr) << "veskNTRIP: " << m_userAccounts->lastWriteError() << '\n';
}

void TheServer::releaseStores()
{
    if (m_reservations == m_ownReservations)
        m_reservations = nullptr;
    delete m_ownReservations.data();
    if (m_accounts == m_accountsAdapter.get())
        m_accounts = nullptr;
    m_accountsAdapter.reset();
    if (m_accountReview == m_reviewAdapter.get())
        m_accountReview = nullptr;
    m_reviewAdapter.reset();
    delete m_userAccounts.data();
    delete m_sharedState;
    m_sharedState = nullptr;
}

void TheServer::runStoreMinuteTasks()
{
    if (m_reservations)
        m_reservations->saveDirtyReservationsIfDue();
}

void TheServer::setClock(Clock *clock)
{
    if (!clock || clock == m_clock)
        return;
    m_clock = clock;
    m_startMs = clock->monotonicMs();
    m_scheduler->restart(m_startMs);
}

void TheServer::setDataFilePath(const QString &path)
{
    m_dataFilePath = path;
    m_connectionsLog.setPrefix(path + QStringLiteral("VESKlogs/WklyConnections"));
}

void TheServer::setDataAndBackupFolders(const QString &dataPath, const QString &backupPath)
{
    setDataFilePath(dataPath);
    m_backupFolder = backupPath;
}

QString TheServer::backupFolder() const
{
    return m_backupFolder;
}

// ---------------------------------------------------------------------------
// The account store's questions

QString TheServer::casterHost(int i) const
{
    return advertisedHost(i);
}

QString TheServer::casterAddressText(int i) const
{
    return casterAddress(i, -1);
}

void TheServer::abortClientsOfUser(const QString &userName)
{
    m_clientRegistry->removeClientsByUser(userName);
}

QString TheServer::baseReportLink(const QString &mountName) const
{
    // No report pages are served yet: the name stands alone.
    return mountName.toHtmlEscaped();
}

AccountMailer *TheServer::mailer()
{
    return nullptr; // no mail client
}

CustomerDirectory *TheServer::customers()
{
    return nullptr; // no customer accounts
}

WebSessions *TheServer::sessions()
{
    return nullptr; // no web sessions
}

// ---------------------------------------------------------------------------
// Push-in sources

QObject *TheServer::hostObject()
{
    return this;
}

QString TheServer::consoleOwnerTag() const
{
    return m_logOwner;
}

QString TheServer::consoleMountTag() const
{
    return m_logTag;
}

QString TheServer::customerDisplayName(const QString &code) const
{
    // Without customer accounts a code has no other name.
    return code;
}

PushInStream *TheServer::findProcessStreamByName(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    for (const QPointer<ProcessStreamPushIn> &p : m_pushInProcessors) {
        if (p && p->processStream() && p->processStream()->getMountPtName() == name)
            return p.data();
    }
    return nullptr;
}

PushInStream *TheServer::createPushInStream(QObject *owner)
{
    if (!owner || m_quitting)
        return nullptr;
    ProcessStreamPushIn *stream = ProcessStreamPushIn::create(owner, this);
    for (int i = m_pushInProcessors.size() - 1; i >= 0; --i) {
        if (!m_pushInProcessors.at(i))
            m_pushInProcessors.removeAt(i);
    }
    m_pushInProcessors.append(stream);
    return stream;
}

int TheServer::nextPushInIndex()
{
    return nextPushInSlotNumber();
}

void TheServer::setLastStreamUserCount(const QString &name, qint64 count)
{
    setLastStreamUserCount(name, int(qBound<qint64>(0, count, std::numeric_limits<int>::max())));
}

int TheServer::dataLogRateCode() const
{
    return m_logInterval;
}

bool TheServer::pushInStartsLogging() const
{
    return AppSettings::instance()->getPushed(QStringLiteral("startAsLogging"), false).toBool();
}

// ---------------------------------------------------------------------------
// Stream processors

QList<ProcessStream *> TheServer::knownStreams() const
{
    QList<ProcessStream *> list;
    for (const QPointer<ProcessStreamPushIn> &p : m_pushInProcessors) {
        if (p && p->processStream())
            list.append(p->processStream());
    }
    return list;
}

int TheServer::fanOutData(MountPt *mountPt, const QByteArray &data, ProcessStream *source)
{
    return m_clientRegistry->fanOutData(mountPt, data, source);
}

StreamSharedState *TheServer::sharedState()
{
    if (!m_sharedState)
        m_sharedState = new StreamSharedState;
    return m_sharedState;
}

QString TheServer::nearStreamStatusText(const QString &name) const
{
    // NEAR streams keep no status text of their own yet.
    Q_UNUSED(name);
    return QString();
}

bool TheServer::hasNearStreams() const
{
    return m_streams && !m_streams->nearStreams().isEmpty();
}

void TheServer::setSerialFormatText(const QString &alias, const QString &format)
{
    // There are no serial slots to store it in.
    Q_UNUSED(alias);
    Q_UNUSED(format);
}

void TheServer::sendDsrcMessages(ProcessStream *source)
{
    // No push-out has a DSRC output yet.
    Q_UNUSED(source);
}

QString TheServer::mountPtSourceText(const MountPt *mountPt) const
{
    return mountPt ? mountPt->connectionText(false, true, false, false) : QString();
}

GgaDisplaySink *TheServer::createGgaDisplay()
{
    return nullptr; // the server opens no windows
}

// listZideAddEntries() is built with the other ZIDE add list texts in
// theserver_status.cpp.

void TheServer::updateZideAddDetails()
{
    listZideAddEntries();
}

void TheServer::scheduleZideAddRefresh()
{
    m_zideRefreshTimer.setSingleShot(true);
    connect(&m_zideRefreshTimer, &QTimer::timeout, this, &TheServer::listZideAddEntries, Qt::UniqueConnection);
    if (!m_zideRefreshTimer.isActive())
        m_zideRefreshTimer.start(1000);
}

void TheServer::dropZideAddEntries(ProcessStream *stream)
{
    if (!stream)
        return;
    const MountPt *mp = stream->getMountPt();
    const QString name = stream->getMountPtName();
    for (int i = zideAddList().size() - 1; i >= 0; --i) {
        const ZideAddEntry &e = zideAddList().at(i);
        if (!e.target || (mp && e.target == mp) || (!name.isEmpty() && e.sourceName == name))
            zideAddList().remove(i);
    }
}

bool TheServer::hasPushInReservation(const QString &name) const
{
    return m_reservations && m_reservations->indexOfNameOrAlt(name) >= 0;
}

int TheServer::pushInReservationUseCount(const QString &name) const
{
    return m_reservations ? m_reservations->getUseCount(name) : 0;
}

QString TheServer::pushInReservationStrLine(const QString &name) const
{
    return m_reservations ? m_reservations->getCasterEntry(name) : QString();
}

void TheServer::updatePushInReservationStrLine(const QString &name, const QString &line)
{
    if (m_reservations)
        m_reservations->setCasterEntry(name, line);
}

QString TheServer::pushInReservationOwner(const QString &name) const
{
    if (!m_reservations)
        return QString();
    const int i = m_reservations->indexOfNameOrAlt(name);
    return i >= 0 ? m_reservations->reservationAt(i).contact : QString();
}

bool TheServer::isAnonymousAllowed() const
{
    return m_userAccounts && m_userAccounts->isAnonymousAllowed();
}

bool TheServer::isEmailRequiredForAnonymous() const
{
    return m_userAccounts && m_userAccounts->isEmailRequiredForAnonymous();
}

// The limit belongs to the ban settings ("IPbanSettings"); it is read when a
// check runs, so a changed setting applies from the next minute on.
bool TheServer::isBaseBandwidthLimitOn() const
{
    AppSettings *s = AppSettings::instance();
    return s->getIPbanSettings(QStringLiteral("enableBanLogic"), true).toBool()
        && s->getIPbanSettings(QStringLiteral("enableBaseBandwidthLimit"), true).toBool();
}

quint64 TheServer::baseBandwidthLimitBps() const
{
    const qint64 bps = AppSettings::instance()->getIPbanSettings(QStringLiteral("BaseBandwidthLimitRate"), 40000).toLongLong();
    return quint64(qMax<qint64>(0, bps));
}

bool TheServer::banIp(const QString &ip, const QString &name, const QString &kind, const QString &reason, int seconds)
{
    // There is no ban list to add to; the address is not listed.
    Q_UNUSED(ip);
    Q_UNUSED(name);
    Q_UNUSED(kind);
    Q_UNUSED(reason);
    Q_UNUSED(seconds);
    return false;
}

bool TheServer::sendMail(const QString &address, const QString &name, const QString &subject, const QString &bodyHtml)
{
    // No mail client: nothing is queued.
    Q_UNUSED(address);
    Q_UNUSED(name);
    Q_UNUSED(subject);
    Q_UNUSED(bodyHtml);
    return false;
}

void TheServer::handOffDataFile(const QString &path, const QString &ownerTag, const QString &mountTag)
{
    // No compress/send job exists: the closed file stays where it is.
    Q_UNUSED(path);
    Q_UNUSED(ownerTag);
    Q_UNUSED(mountTag);
}
