// The server's periodic housekeeping, its weekly connections log, the memory
// and data-folder reports, the stream slot registry and the name checks.
#include "caster/theserver.h"

#include "accounts/accountmailer.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountstore.h"
#include "accounts/accountreview.h"
#include "caster/casterconnection.h"
#include "caster/castersettings.h"
#include "caster/castertablemanagement.h"
#include "caster/connectionprotection.h"
#include "caster/helppageviewer.h"
#include "model/mountpt.h"
#include "caster/nearestview.h"
#include "streams/processstreamview.h"
#include "caster/pushedinbounddata.h"
#include "caster/rinexrunner.h"
#include "caster/pushedinreservations.h"
#include "caster/serverdisplay.h"
#include "caster/slotfactory.h"
#include "caster/streamsink.h"
#include "caster/streamslotregistry.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "foundation/fileutils.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "streams/processstream.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QSysInfo>
#include <QThread>

#include <climits>
#include <cmath>

namespace {
const char *const kVersion = VESK_RELEASE;
const char *const kUtcStamp = "yyyy-MM-dd,HH:mm:ss.zzz";
// The five-minute task closes a client that has had nothing for longer.
constexpr qint64 kIdleClientMs = 200000;

qint32 clamp32(qint64 v)
{
    return qint32(qBound<qint64>(INT_MIN, v, INT_MAX));
}

// Months, days and hours of a number of hours, for the reminder texts.
QString hoursText(int hours)
{
    if (hours >= 720)
        return QStringLiteral("<b>%L1</b> months <b>%L2</b> days").arg(hours / 720).arg((hours % 720) / 24);
    if (hours >= 24)
        return QStringLiteral("<b>%L1</b> days <b>%L2</b> hours").arg(hours / 24).arg(hours % 24);
    return QStringLiteral("<b>%L1</b> hours").arg(hours);
}

QString utcStamp()
{
    return Clock::instance()->nowUtc().toString(QLatin1String(kUtcStamp));
}

// The kind names of the name checks, in check order.
struct KindName
{
    StreamSlotRegistry::Kind kind;
    bool target;
    const char *freeName;
    const char *usageName;
};
const KindName kNameKinds[] = {
    {StreamSlotRegistry::Serial, false, "Serial Stream", "Serial Stream"},
    {StreamSlotRegistry::Relay, false, "Remote-Relay Stream", "Remote-Relay Stream"},
    {StreamSlotRegistry::PushIn, false, "PUSH_In Stream", "PUSH_In Stream"},
    {StreamSlotRegistry::PushOut, false, "PUSH_Out Stream (in)", "PUSH_Out Stream"},
    {StreamSlotRegistry::PushOut, true, "PUSH_Out Stream (out)", "PUSH_Out Stream (out)"},
    {StreamSlotRegistry::RawTcp, false, "RAW TCP/IP Stream", "RAW TCP/IP Stream"},
    {StreamSlotRegistry::Near, false, "NEARest Stream", "NEARest Stream"},
};
} // namespace

// ---------------------------------------------------------------------------
// Slot registry on the server

StreamSlotRegistry *TheServer::slotRegistry()
{
    if (!m_slotRegistry) {
        m_slotRegistry = new StreamSlotRegistry(this);
        // A slot that leaves takes its ZIDE additions with it, so no entry
        // points at a released slot.
        connect(m_slotRegistry, &StreamSlotRegistry::slotRemoved, this,
                [this](StreamSlot *slot, QObject *object, bool destroyed) {
            m_slotGroups.remove(object);
            // A destroyed slot's record is gone too: its entries' guarded
            // targets are null already.
            const MountPt *mp = destroyed ? nullptr : slot->slotMountPt();
            for (int i = zideAddList().size() - 1; i >= 0; --i) {
                const ZideAddEntry &e = zideAddList().at(i);
                if (!e.target || e.target == mp)
                    zideAddList().remove(i);
            }
        });
    }
    return m_slotRegistry;
}

void TheServer::addRelayStation(StreamSlot *slot)
{
    if (!slot)
        return;
    MountPt *mp = slot->slotMountPt();
    mp->setSlotIndex(m_relaySlotCounter++);
    if (mp->baseNumber() <= 0)
        mp->setBaseNumber(nextBaseNumber());
    slot->slotObject()->setParent(this);
    slotRegistry()->append(slot);
}

void TheServer::addSerialStation(StreamSlot *slot)
{
    if (!slot)
        return;
    MountPt *mp = slot->slotMountPt();
    mp->setBaseNumber(nextBaseNumber());
    mp->setSlotIndex(m_serialSlotCounter++);
    slot->slotObject()->setParent(this);
    slotRegistry()->append(slot);
}

bool TheServer::addPushOutStream(StreamSlot *slot)
{
    if (!slot)
        return false;
    slot->slotMountPt()->setSlotIndex(m_pushOutSlotCounter++);
    if (MountPt *target = slot->targetMountPt())
        target->setBaseNumber(nextBaseNumber());
    slot->slotObject()->setParent(this);
    slotRegistry()->append(slot);
    return true;
}

void TheServer::addRawTcpServer(StreamSlot *slot)
{
    if (!slot)
        return;
    slot->slotObject()->setParent(this);
    slotRegistry()->append(slot);
}

bool TheServer::addPushInStream(StreamSlot *slot)
{
    slotRegistry()->append(slot);
    return true;
}

bool TheServer::removeSlot(StreamSlot *slot)
{
    if (!slot || !slotRegistry()->remove(slot))
        return false;
    if (slot->slotKind() != MountPtType::PushIn)
        slot->slotObject()->deleteLater();
    return true;
}

bool TheServer::removePushInStream(StreamSlot *s)
{
    if (!s)
        return false;
    StreamSlotRegistry *reg = slotRegistry();
    const int before = reg->count(StreamSlotRegistry::PushIn);
    const int i = reg->list(StreamSlotRegistry::PushIn).indexOf(s);
    MountPt *mp = s->slotMountPt();
    const QString name = mp->displayName(false);
    if (i < 0) {
        if (m_verbose)
            log(QStringLiteral("ERR?, Matching PUSH-In Server stream not found, %1 [%2] from %3 ")
                    .arg(name.toHtmlEscaped(), mp->slotLabel().toHtmlEscaped(), mp->ipPortText(false)),
                4);
        return false;
    }
    ProcessStreamView *p = s->processStream();
    const QString reason = s->isDuplicate() ? QStringLiteral("replaced by new <font color=red><b>DUPLICATE</b></font> entry")
        : p && p->isStale()                 ? QStringLiteral("declared stale")
                                            : QStringLiteral("socket disconnected");
    const QString stale = !p                    ? QStringLiteral("Gone")
        : p->getUpTimeMs() < 3000               ? QStringLiteral("ShortTime")
        : p->isStale()                          ? QStringLiteral("Y")
                                                : QStringLiteral("N");
    const QString address = QStringLiteral("%1:%2/%3").arg(mp->ipAddress()).arg(mp->port()).arg(mp->name().toHtmlEscaped());
    log(QStringLiteral("PUSH-In Server stream <b>%1</b> [#%2] was <font color=blue><b>Removed</b></font>, %3: %4 "
                       "[Stale:%5]")
            .arg(name.toHtmlEscaped(), mp->slotLabel().toHtmlEscaped(), reason, address, stale),
        6);
    if (m_casterTable)
        m_casterTable->removeMountPt2(mp);
    if (!name.isEmpty()) {
        QString line = QStringLiteral("Removed PUSH-In stream <b>%1</b> [frm: %2] %3, (at %4 UTC)")
                           .arg(name.toHtmlEscaped(), mp->slotLabel().toHtmlEscaped(), mp->ipPortText(false),
                                m_clock->nowUtc().toString(QStringLiteral("hh:mm:ss.zzz")));
        if (s->isDuplicate())
            line += QStringLiteral(" IsDupe");
        if (s->bytesIn() > 0)
            line += QStringLiteral(" Read %1").arg(bytesText(s->bytesIn()));
        else
            line += QStringLiteral(" NoPostOkData");
        log(line, 2);
        writeLogLatin1(htmlToPlainText(line + QStringLiteral("\r\n")));
    }
    reg->remove(s);
    return reg->count(StreamSlotRegistry::PushIn) < before;
}

bool TheServer::isPortFree(int port) const
{
    if (port < 1)
        return false;
    for (int i = 0; i < kListenerCount; ++i) {
        if (isCasterListening(i) && m_casterListeners->listeningPort(i) == port)
            return false;
    }
    if (m_avlPort != 0 && m_avlPort == port)
        return false;
    if (m_slotRegistry) {
        for (StreamSlot *s : m_slotRegistry->list(StreamSlotRegistry::RawTcp)) {
            if (s->listenPort() == port)
                return false;
        }
    }
    return true;
}

bool TheServer::addBulkPushOutStreams(int count, const QString &host, quint16 port, const QString &user,
                                      const QString &password,
                                      const std::function<StreamSlot *(StreamSlot *, const QString &)> &make)
{
    Q_UNUSED(user);
    if (count < 1 || host.isEmpty() || password.isEmpty() || port == 0 || !make)
        return false;
    if (host == m_casterListeners->advertisedAddress(0))
        count /= 2;
    StreamSlotRegistry *reg = slotRegistry();
    int made = 0;
    for (StreamSlotRegistry::Kind kind : {StreamSlotRegistry::Relay, StreamSlotRegistry::Serial,
                                           StreamSlotRegistry::RawTcp, StreamSlotRegistry::PushIn}) {
        const QVector<StreamSlot *> sources = reg->list(kind);
        for (StreamSlot *source : sources) {
            if (made >= count)
                return true;
            const QString name = source->slotMountPt()->displayName(false);
            const QString target = kind == StreamSlotRegistry::Relay ? name : name + QLatin1Char('p');
            StreamSlot *slot = make(source, target);
            if (!slot)
                continue;
            slot->slotMountPt()->setSlotIndex(m_pushOutSlotCounter++);
            slot->slotObject()->setParent(this);
            reg->append(slot);
            ++made;
        }
    }
    return made >= count;
}

void TheServer::clientsOfMountPt(const QString &name, QStringList *users, QStringList *ips, QStringList *ports) const
{
    if (name.isEmpty() || !users || !ips || !ports)
        return;
    for (const QPointer<CasterConnection> &c : m_clientRegistry->list()) {
        if (!c)
            continue;
        const MountPt *mp = c->mountPt();
        if (mp->displayName(false) != name || mp->type() == MountPtType::PushIn)
            continue;
        users->append(mp->userOrLabel());
        ips->append(mp->ipAddress());
        ports->append(QString::number(mp->port()));
    }
}

// ---------------------------------------------------------------------------
// Name checks

bool TheServer::isMountPtNameFree(const QString &nameIn, bool skipPushOut, QString *kindText, bool caseSensitive) const
{
    const QString name = nameIn.trimmed();
    if (name.isEmpty())
        return false;
    if (!m_slotRegistry)
        return true;
    for (const KindName &k : kNameKinds) {
        if (skipPushOut && k.kind == StreamSlotRegistry::PushOut)
            continue;
        for (StreamSlot *s : m_slotRegistry->list(k.kind)) {
            const MountPt *mp = k.target ? s->targetMountPt() : s->slotMountPt();
            if (mp && mp->hasName(name, caseSensitive)) {
                if (kindText)
                    *kindText = QString::fromLatin1(k.freeName);
                return false;
            }
        }
    }
    return true;
}

bool TheServer::nameUsageText(const QString &textIn, QString *out, bool skipPushOut, bool withReservations) const
{
    if (!out || textIn.isEmpty())
        return false;
    const QString text = textIn.trimmed();
    const int before = out->size();
    if (m_slotRegistry) {
        for (const KindName &k : kNameKinds) {
            if (skipPushOut && k.kind == StreamSlotRegistry::PushOut)
                continue;
            for (StreamSlot *s : m_slotRegistry->list(k.kind)) {
                const MountPt *mp = k.target ? s->targetMountPt() : s->slotMountPt();
                QString field;
                if (mp && mp->findNameContaining(text, false, &field))
                    out->append(QStringLiteral("<nobr>&nbsp;&nbsp;%1: <font color=blue><b>%2</b></font></nobr><br>")
                                    .arg(QString::fromLatin1(k.usageName), field.toHtmlEscaped()));
            }
        }
    }
    if (withReservations && m_reservations) {
        for (int i = 0; i < m_reservations->getCount(); ++i) {
            const QString n = m_reservations->reservationAt(i).mountPt;
            if (n.contains(text, Qt::CaseInsensitive))
                out->append(QStringLiteral("<nobr>&nbsp;&nbsp;Push-In Reservations: <font color=blue><b>%1</b>"
                                           "</font></nobr><br>")
                                .arg(n.toHtmlEscaped()));
        }
    }
    return out->size() == before;
}

bool TheServer::reservationNameUsageText(const QString &name, QString *out, bool exact) const
{
    if (!out)
        return false;
    if (!m_reservations)
        return true;
    bool none = true;
    for (int i = 0; i < m_reservations->getCount(); ++i) {
        const QString n = m_reservations->reservationAt(i).mountPt;
        if (n.compare(name, exact ? Qt::CaseSensitive : Qt::CaseInsensitive) != 0)
            continue;
        out->append(QStringLiteral("<nobr>&nbsp;&nbsp;Push-In Reservation: <font color=blue><b>%1</b></font></nobr><br>")
                        .arg(n.toHtmlEscaped()));
        none = false;
        if (exact)
            return false;
    }
    return none;
}

// ---------------------------------------------------------------------------
// Periodic tasks

qint64 TheServer::writeLogLatin1(const QString &text)
{
    return m_connectionsLog.writeToLog(text.toLatin1(), true);
}

void TheServer::do1MinuteTasks(const QDateTime &now)
{
    refreshMemoryRecord(&m_memMinute);
    m_scheduler->recordTaskRun(TaskScheduler::Task1Minute);

    if (!m_initialTablesBuilt && m_scheduler->msSinceLastRun(TaskScheduler::Task5Minute) > 120000 && m_casterTable) {
        m_casterTable->setPendingEntries(true);
        log(QStringLiteral("Initial Caster Tables being created (%1 sets).").arg(1), 4);
        m_casterTable->buildRev1Table(0);
        m_casterTable->buildRev2Table(0);
        m_initialTablesBuilt = true;
    }

    takeSystemSample(now, false, 0);

    StreamSlotRegistry *reg = slotRegistry();
    // USED pools: a member that no longer passes leaves every pool and its
    // rovers choose again.
    for (NearestView *near : reg->nearStreams()) {
        if (!near->isActive() || near->getUsedPoolCount() <= 0)
            continue;
        const QStringList members = near->usedPool();
        for (const QString &member : members) {
            QString reason;
            if (near->isSuitableBase(member, &reason))
                continue;
            near->removeFromUsedPool(member);
            near->removeFromNotUsedPool(member);
            reassignNearClients(member);
            if (near->getVerboseReports())
                log(QStringLiteral("Base %1 in NEAR: %2, rejected from pool,<br>&nbsp;&nbsp;Err: %3")
                        .arg(member.toHtmlEscaped(), near->nearMountPt()->name().toHtmlEscaped(), reason.toHtmlEscaped()),
                    4);
        }
    }

    // Running streams: position and bandwidth checks.
    for (StreamSlotRegistry::Kind kind : {StreamSlotRegistry::Relay, StreamSlotRegistry::PushIn,
                                           StreamSlotRegistry::RawTcp, StreamSlotRegistry::Serial}) {
        const QVector<StreamSlot *> current = reg->list(kind);
        for (StreamSlot *s : current) {
            if (!reg->list(kind).contains(s))
                continue; // left during an earlier check
            const bool running = kind == StreamSlotRegistry::Relay
                ? s->connectionState() == StreamSlot::ConnectedWithData && s->processStream()
                : s->processStream() && s->streamSink() ? s->streamSink()->isActive() : s->processStream() != nullptr;
            if (running) {
                checkTranslatedPosition(s->slotMountPt(), s->processStream());
                s->runMinuteChecks();
            }
        }
    }

    // Not-USED pools: members that pass again may be admitted again.
    for (NearestView *near : reg->nearStreams()) {
        if (!near->isActive() || near->getNotUsedPoolCount() <= 0)
            continue;
        const QStringList members = near->notUsedPool();
        for (const QString &member : members) {
            QString reason;
            if (near->isSuitableBase(member, &reason)) {
                near->removeFromNotUsedPool(member);
                if (near->getVerboseReports())
                    log(QStringLiteral("Base %1 will ReEvalute for use in NEAR: %2")
                            .arg(member.toHtmlEscaped(), near->nearMountPt()->name().toHtmlEscaped()),
                        4);
            } else if (near->getVerboseReports()
                       && !reason.startsWith(QLatin1String("Cannot use a NEAR Stream inside"))) {
                log(QStringLiteral("Base <b>%1</b> in NEAR: <font color=blue><b>%2</b></font>, is not suitable for use "
                                   "in a NEAR pool,<br>&nbsp;&nbsp;Issue: %3")
                        .arg(member.toHtmlEscaped(), near->nearMountPt()->name().toHtmlEscaped(), reason.toHtmlEscaped()),
                    4);
            }
        }
    }

    // PUSH-In auto-sort: with the saved switch on, the slots are re-sorted by
    // the saved order once a minute, so newcomers take their place.
    if (m_autosortPushIn)
        sortPushInSlots(m_autosortPushInOrder);

    if (m_protection) {
        m_protection->removeDanglingSockets(10);
        m_protection->trimRecentDisconnections(300);
        m_protection->expireQuickEntries();
    }
    if (m_casterTable)
        m_casterTable->invalidateTables();
    runStoreMinuteTasks(); // the reservations marked changed, once 60 s have passed

    const int streams = reg->count(StreamSlotRegistry::Relay) + reg->count(StreamSlotRegistry::Serial)
        + reg->count(StreamSlotRegistry::PushIn) + reg->count(StreamSlotRegistry::RawTcp)
        + reg->count(StreamSlotRegistry::Near);
    const QString line = QStringLiteral("### One-Minute Tasks have been run, Up: %1, Clients: %L2 / %L3, Streams: %L4 \r\n")
                             .arg(durationText(m_casterListeners->casterUpTime(0), true, true))
                             .arg(m_clientRegistry->list().size())
                             .arg(m_connectionCount)
                             .arg(streams);
    if (m_connectionsLog.isOpen())
        m_connectionsLog.flush();
    if (m_connectionsLog.writeToLog(line.toUtf8(), true) == -1)
        log(QStringLiteral("<b>Error updating weekly log file at 1-miniute tasks [%1 (local)]</b>")
                .arg(now.toLocalTime().toString(QStringLiteral("ddd MMMM dd 'at' h:m:s ap"))),
            2);
}

void TheServer::checkTimeRestrictedClients(const QDateTime &now)
{
    if (!m_accountReview || m_accountReview->isAnonymousAllowed())
        return;
    QStringList disconnected;
    const QVector<QPointer<CasterConnection>> clients = m_clientRegistry->list();
    for (const QPointer<CasterConnection> &c : clients) {
        if (!c || c->isTableRequest() || c->isPushInSource())
            continue;
        const int index = m_accountReview->findUserIndexByLabel(c->mountPt()->userName());
        if (index < 0)
            continue;
        const QDateTime end = m_accountReview->restrictionEndAt(index);
        if (end.isValid()) {
            const qint64 secs = now.secsTo(end);
            const QString user = m_accountReview->userNameAt(index);
            if (m_verbose)
                log(QStringLiteral("### Time Testing user %1, with %L2 sec (%3 hrs)<br><br>")
                        .arg(user.toHtmlEscaped())
                        .arg(secs)
                        .arg(double(secs) / 3600.0),
                    4);
            if (secs < 0) {
                c->setDisconnect(QStringLiteral("Removed, expired time resctiction"), true);
                if (QTcpSocket *s = c->socket()) {
                    s->close();
                    s->disconnectFromHost();
                }
                m_accountReview->disableUserAt(index);
                const QString mount = c->mountPt()->displayName(false).toHtmlEscaped();
                log(QStringLiteral("<font color=red><b>NOTE:</b></font> The user <b>%1</b>, was connected to <b>%2</b> "
                                   "and has been disconnected.<br>&nbsp;&nbsp;And is <b>disabled</b>, the user's account "
                                   "connect time is now past for this user.<br>")
                        .arg(user.toHtmlEscaped(), mount),
                    4);
                disconnected.append(QStringLiteral("User: %1, connected to %2").arg(user.toHtmlEscaped(), mount));
            }
        }
        if (c && m_accountReview->hasUseTimeRestriction(index))
            m_accountReview->checkUseTime(index, c);
    }
    if (disconnected.size() > 1)
        log(QStringLiteral("<font color=red><b>NOTE:</b></font> Multiple Connect Time Disconnects Just Occurred:<br>"
                           "&nbsp;&nbsp;%1<br>")
                .arg(disconnected.join(QStringLiteral("<br>&nbsp;&nbsp;"))),
            4);
}

void TheServer::do5MinuteTasks(const QDateTime &now)
{
    m_casterListeners->pauseAcceptingAll();
    refreshMemoryRecord(&m_memMinute);
    if (m_casterTable) {
        m_casterTable->setPendingEntries(true);
        m_casterTable->buildRev1Table(0);
        m_casterTable->buildRev2Table(0);
    }

    // Idle clients: the last activity is the last request handled or data
    // written, on the monotonic clock, so a step of the wall clock idles no one.
    const qint64 nowMonotonic = nowMs();
    const QVector<QPointer<CasterConnection>> clients = m_clientRegistry->list();
    for (const QPointer<CasterConnection> &c : clients) {
        if (!c || c->isPushInSource())
            continue;
        const qint64 last = c->lastActivityMs();
        if (last >= 0 && nowMonotonic - last > kIdleClientMs)
            c->setDisconnect(QStringLiteral("removed at 5min tasks"), true);
    }

    checkTimeRestrictedClients(now);
    if (m_accountReview)
        m_accountReview->updateUserDetails();

    StreamSlotRegistry *reg = slotRegistry();
    bool cleared = false, anyVerbose = false;
    for (NearestView *near : reg->nearStreams()) {
        anyVerbose = anyVerbose || near->getVerboseReports();
        if (near->isActive() && near->poolUseTimeMs() > 300300 && near->getNotUsedPoolCount() > 0) {
            near->clearNotUsedPool();
            cleared = true;
        }
    }
    if (cleared && anyVerbose)
        log(QStringLiteral("NEAR Management; Any Non-used Near Stream Pool members will now be reevaluated for possible "
                           "use."),
            6);

    restartStalledParsing();
    for (const QString &name : qAsConst(m_autoReParsingList))
        forceParseOverride(name);

    AppSettings *settings = AppSettings::instance();
    settings->setMisc(QStringLiteral("ltimeClnt"), lifetimeConnectionsTotal());
    settings->setMisc(QStringLiteral("ltimeIn"), lifetimeBytesInTotal());
    settings->setMisc(QStringLiteral("ltimeOut"), lifetimeBytesOutTotal());

    m_scheduler->recordTaskRun(TaskScheduler::Task5Minute);

    // The timed RINEX conversion: the paths come from the settings only.
    const bool runRinex = settings->getLog(QStringLiteral("runRINEX"), false).toBool();
    const int rinexRate = settings->getLog(QStringLiteral("RINEXrunRate"), 14400).toInt();
    if (runRinex) {
        RinexRunner *rinex = rinexRunner();
        const qint64 since = rinex->secondsSinceLastRun();
        if (!rinex->isRunning() && (since < 0 || since >= rinexRate))
            rinex->runNow(settings->getLog(QStringLiteral("RINEXinputPath"), QString()).toString(),
                          settings->getLog(QStringLiteral("RINEXoutputPath"), QString()).toString(),
                          settings->getLog(QStringLiteral("RINEXsctriptPath"), QString()).toString(), false, rinexRate);
    }
}

void TheServer::do15MinuteTasks(const QDateTime &now)
{
    Q_UNUSED(now);
    m_casterListeners->pauseAcceptingAll();
    refreshMemoryRecord(&m_scheduler->memorySample(15));
    m_scheduler->recordTaskRun(TaskScheduler::Task15Minute);
}

void TheServer::do4HourTasks(const QDateTime &now)
{
    log(QStringLiteral("in do4HourTasks()"), 2);
    m_casterListeners->pauseAcceptingAll();
    if (m_console)
        m_console->trimEntries();
    dataFolderSize(false);
    ++m_timeReviewCount;
    log(QStringLiteral("Reviewing  <font color=blue><b>%L1</b></font> User Accounts for any with expiring time "
                       "restrictions. [%2 run at %3 (local time)]")
            .arg(statusAccountStore() ? statusAccountStore()->getUserCount() : 0)
            .arg(ordinalText(m_timeReviewCount), now.toLocalTime().toString(QStringLiteral("ddd 'at' hh:mm ap"))),
        4);
    reviewTimeRestrictedUsers(nullptr); // sends the reminders; the report is not kept
    m_scheduler->recordTaskRun(TaskScheduler::Task4Hour);
}

void TheServer::do12HourTasks(const QDateTime &now, long age, bool flag)
{
    Q_UNUSED(now);
    log(QStringLiteral("in do12HourTasks()"), 2);
    m_casterListeners->pauseAcceptingAll();
    auto tableReport = [this]() {
        if (!m_casterTable)
            return;
        QString text;
        m_casterTable->memoryReport(&text, true);
        log(QStringLiteral("Current Entries in Caster Table pMntPts=%L1, in streamNames=%L2")
                .arg(m_casterTable->mountPtCount())
                .arg(m_casterTable->mountPtNames(0, false).size()),
            2);
    };
    tableReport();
    refreshMemoryRecord(&m_memTwelveHour);
    const qint64 purgeAge = age > 0 ? qint64(age) : 259200;
    purgeIPlists(purgeAge, false, flag);
    if (m_casterTable)
        m_casterTable->purgeStalePriorMountPts(purgeAge * 1000, flag);
    m_scheduler->recordTaskRun(TaskScheduler::Task12Hour);
    log(QStringLiteral("Bi-daily clean up completed (%1 local time).")
            .arg(m_clock->nowUtc().toLocalTime().toString(QStringLiteral("ddd HH:mm:ss"))),
        6);
    if (serverUptimeMs() > 604800000)
        resetSkippedUpdateVersion();
    tableReport();
}

StreamSlot *TheServer::relayByStreamName(const QString &name) const
{
    return m_slotRegistry ? m_slotRegistry->relayByStreamName(name) : nullptr;
}

bool TheServer::forceParseOverride(const QString &name)
{
    auto reset = [this](StreamSlot *s, const char *format) {
        ProcessStreamView *p = s->processStream();
        const int count = s->connectionCount();
        log(QString::fromLatin1(format)
                .arg(p->getMountPt() ? p->getMountPt()->displayName(false).toHtmlEscaped() : QString(),
                     p->isParsing() ? QStringLiteral("ACTIVE") : QStringLiteral("Off"))
                .arg(count),
            4);
        s->forceParsing();
        s->resetConnectionStats();
        s->setConnectionCount(count + 1);
        return true;
    };
    StreamSlot *relay = relayByStreamName(name);
    if (relay && relay->processStream() && relay->processStream()->getUpTimeMs() > 180000)
        return reset(relay, "Forced ON override, reset parse state for <b>%1</b> was: <b>%2</b>, %3");
    StreamSlot *push = m_slotRegistry ? m_slotRegistry->byName(StreamSlotRegistry::PushIn, name) : nullptr;
    if (push && push->processStream() && push->processStream()->getUpTimeMs() > 180000)
        return reset(push, "Forced ON override, Parse state for %1 was: <b>%2</b>, %3");
    return false;
}

void TheServer::forceEarlyReconnect()
{
    int forced = 0;
    const QVector<StreamSlot *> relays = slotRegistry()->list(StreamSlotRegistry::Relay);
    for (StreamSlot *s : relays) {
        if (s->connectionState() != StreamSlot::Reconnecting)
            continue;
        log(QStringLiteral("Stream [#%1] <b>%2</b>, forced early reconnect.")
                .arg(s->slotMountPt()->slotLabel().toHtmlEscaped(), s->slotMountPt()->displayName(false).toHtmlEscaped()),
            2);
        s->retryConnectLogic();
        ++forced;
    }
    if (forced > 1)
        log(QStringLiteral("&nbsp;&nbsp;&nbsp; %1 Pending streams were forced to early reconnect.").arg(forced), 2);
}

int TheServer::countBaseNumberUses(int number) const
{
    int n = 0;
    if (m_slotRegistry) {
        for (int k = 0; k < StreamSlotRegistry::KindCount; ++k) {
            for (StreamSlot *s : m_slotRegistry->list(StreamSlotRegistry::Kind(k))) {
                if (s->slotMountPt()->baseNumber() == number)
                    ++n;
                if (s->targetMountPt() && s->targetMountPt()->baseNumber() == number)
                    ++n;
            }
        }
    }
    if (m_reservations) {
        for (int i = 0; i < m_reservations->getCount(); ++i) {
            if (m_reservations->reservationAt(i).baseNum.toInt() == number)
                ++n;
        }
    }
    return n;
}

int TheServer::highestBaseNumber() const
{
    int high = 100;
    if (m_slotRegistry) {
        for (int k = 0; k < StreamSlotRegistry::KindCount; ++k) {
            for (StreamSlot *s : m_slotRegistry->list(StreamSlotRegistry::Kind(k)))
                high = qMax(high, s->slotMountPt()->baseNumber());
        }
    }
    if (m_reservations) {
        for (int i = 0; i < m_reservations->getCount(); ++i)
            high = qMax(high, m_reservations->reservationAt(i).baseNum.toInt());
    }
    return high;
}

bool TheServer::checkBaseNumbers(bool)
{
    bool changed = false;
    const int high = highestBaseNumber();
    if (high > m_lastBaseNum) {
        const int old = m_lastBaseNum;
        m_lastBaseNum = high + 1;
        log(QStringLiteral("<b><font color=blue>NOTE:</font></b> The last saved base index number <b>%1</b> has been "
                           "changed to <b>%2</b>")
                .arg(old)
                .arg(m_lastBaseNum),
            2);
    }
    const char *const note = "<b><font color=blue>NOTE:</font></b> The %1 <b>%2</b> had an indexing conflict. Changed "
                             "from %3 to now be %4,<br>&nbsp;&nbsp; Any other stream that used this as an input for "
                             "ZIDE may need to be edited.";
    struct Pass
    {
        StreamSlotRegistry::Kind kind;
        const char *words;
    };
    const Pass passes[] = {{StreamSlotRegistry::Serial, "Serial stream"},
                           {StreamSlotRegistry::Relay, "Remote-Relay stream"},
                           {StreamSlotRegistry::PushIn, "PUSH_In stream"},
                           {StreamSlotRegistry::RawTcp, "RAW TCP/IP stream"},
                           {StreamSlotRegistry::PushOut, "PUSH_Out stream"},
                           {StreamSlotRegistry::Near, "NEAR stream"}};
    StreamSlotRegistry *reg = slotRegistry();
    for (const Pass &pass : passes) {
        if (pass.kind == StreamSlotRegistry::RawTcp && m_reservations) {
            for (int i = 0; i < m_reservations->getCount(); ++i) {
                int number = m_reservations->reservationAt(i).baseNum.toInt();
                if (number == 0) {
                    number = ++m_lastBaseNum;
                    m_reservations->setBaseNumAt(i, number);
                }
                if (countBaseNumberUses(number) > 1) {
                    const int now = ++m_lastBaseNum;
                    m_reservations->setBaseNumAt(i, now);
                    changed = true;
                    log(QString::fromLatin1(note)
                            .arg(QStringLiteral("PUSH_In reservation"),
                                 m_reservations->reservationAt(i).mountPt.toHtmlEscaped())
                            .arg(number)
                            .arg(now),
                        2);
                }
            }
        }
        for (int i = 0; i < reg->count(pass.kind); ++i) {
            MountPt *mp = reg->at(pass.kind, i)->slotMountPt();
            const int old = mp->baseNumber();
            // A record without a number (a push-out's own) conflicts with nothing.
            if (old < 1 || countBaseNumberUses(old) <= 1)
                continue;
            mp->setBaseNumber(++m_lastBaseNum);
            changed = true;
            log(QString::fromLatin1(note)
                    .arg(QString::fromLatin1(pass.words), mp->displayName(false).toHtmlEscaped())
                    .arg(old)
                    .arg(m_lastBaseNum),
                2);
        }
    }
    AppSettings::instance()->setMisc(QStringLiteral("lastBaseNum"), m_lastBaseNum);
    return changed;
}

QString TheServer::siteLink(const QString &address, bool addSlash) const
{
    if (addSlash && !address.endsWith(QLatin1Char('/')))
        return address + QLatin1Char('/');
    return address;
}

void TheServer::doNewUserPrompts()
{
    if (m_promptState > 0) {
        m_promptState = 0;
        m_promptTimer.stop();
        return;
    }
    // The help pages live on a site the operator names; only https opens.
    const QString site = AppSettings::instance()->getMisc(QStringLiteral("helpSiteUrl"), QString()).toString().trimmed();
    const QUrl base(site);
    const bool canOpen = m_helpViewer && !site.isEmpty() && base.isValid() && base.scheme() == QLatin1String("https");
    auto open = [&](const QString &title, const char *path) {
        if (canOpen)
            m_helpViewer->openPage(title, QUrl(siteLink(site, false) + QLatin1String(path)));
    };
    if (m_startCount < 2) {
        open(QStringLiteral("Welcome"), "/newusers/welcome.html");
    } else if (m_startCount < 100) {
        const bool casterSetup = m_casterListeners->advertisedAddress(0) == QLatin1String("127.0.0.1");
        const bool baseSetup = m_relaySlotCounter <= 4 && m_pushInConnectionCounter == 0 && m_serialSlotCounter == 0
            && (!m_reservations || m_reservations->getCount() == 0);
        const bool welcome = casterSetup || baseSetup || m_connectionCount == 0;
        if (welcome)
            open(QStringLiteral("Welcome"), "/newusers/welcome.html");
        if (casterSetup)
            open(QStringLiteral("Caster Setup"), "/newusers/caster_setup.html");
        if (baseSetup)
            open(QStringLiteral("Base Station Setup"), "/newusers/base_setup.html");
        if (m_connectionCount == 0)
            open(QStringLiteral("User Setup"), "/newusers/user_setup.html");
        open(QStringLiteral("Other Topics"), "/newusers/other_topics.html");
        if (welcome)
            open(QStringLiteral("Welcome"), "/newusers/welcome.html");
    }
    m_promptState = 1;
    m_promptTimer.start(30000);
}

bool TheServer::sendAccountExpiryNotice(int index, int hoursLeft, const QDateTime &end)
{
    CustomerDirectory *directory = m_customers ? m_customers : m_accountsHost->customers();
    UserAccountStore *store = statusAccountStore();
    if (!store || index < 0 || index >= store->getUserCount() || !directory)
        return false;
    const QString user = store->getUserNameAt(index);
    const QString hours = hoursText(hoursLeft);
    CustomerContact customer;
    if (!directory->findCustomer(store->getOwnerAt(index), &customer)) {
        log(QStringLiteral("<font color=red><b>WARNING:</b></font> The user account <b>%1</b>, will not be able to "
                           "connect in another <b>%2</b> due to a Time restriction.<br>&nbsp;&nbsp;ERROR: But there is "
                           "no owner data assigned to it. &nbsp;&nbsp;Unable to send a warning email to the owner.<br>")
                .arg(user.toHtmlEscaped(), hours),
            4);
        return false;
    }
    if (!isValidEmail(customer.primaryEmail)) {
        log(QStringLiteral("<font color=red><b>WARNING:</b></font> The user account <b>%1</b>, will not be able to "
                           "connect in another <b>%2</b> due to a Time restriction.<br>&nbsp;&nbsp;Unable to send a "
                           "warning email to the user %3 because of a <b>invalid email</b> [%4].<br>")
                .arg(user.toHtmlEscaped(), hours, customer.fullName.toHtmlEscaped(), customer.primaryEmail.toHtmlEscaped()),
            4);
        return false;
    }
    if (!m_mailer) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to create eMail handler."), 4);
        return false;
    }
    const QString casterName = m_casterListeners->listenerEntry(0).name == QLatin1String("Prime") ? QString() : m_casterListeners->listenerEntry(0).name;
    const QString lead =
        QStringLiteral("<font color=blue><b>Note:</b></font> Your User Account registration on the NTRIP Caster "
                       "<b>%1</b> <br>located at %2 will expire in about <b>%3</b>.<br>Caster access will lapse at: "
                       "<b>%4</b> <br>Please contact us to renew your license and avoid any service interruption.<br>"
                       "<small>[Ref#-%5-%6]</small>")
            .arg(casterName.toHtmlEscaped(), m_casterListeners->publicAddressText(0).toHtmlEscaped(), hours,
                 end.toString(QStringLiteral("dddd MMMM dd yyyy 'at' hh:mm A t")),
                 m_installId + QLatin1Char('/') + QSysInfo::machineHostName().toHtmlEscaped())
            .arg(m_mailCount);
    const QString tail = QStringLiteral("<br>You can reach us at:<br>&nbsp;&nbsp;&nbsp;<b>%1</b> &nbsp;&nbsp;&nbsp; %2<br>"
                                        "&nbsp;&nbsp;&nbsp;email:&nbsp; %3<br>&nbsp;&nbsp;&nbsp;Phone:&nbsp; %4<br>"
                                        "&nbsp;&nbsp;&nbsp;Please contact us soon to renew your license.<br>")
                             .arg(m_operatorName.toHtmlEscaped(), m_operatorWebPage.toHtmlEscaped(),
                                  m_operatorEmail.toHtmlEscaped(), m_operatorPhone.toHtmlEscaped());
    // The summary never shows the password.
    const QString body =
        lead + store->getUserSummaryHtml(index, nullptr, true, true, false, true, false, nullptr) + tail;
    const bool sent = m_mailer->sendMail(customer.primaryEmail, customer.fullName,
                                         QStringLiteral("NTRIP User Account: %1 Expiring").arg(user), body, true,
                                         store->emCCadmin());
    if (sent)
        ++m_mailCount;
    log(QStringLiteral("<font color=blue><b>NOTE:</b></font> The user account <b>%1</b>, will not be able to connect in "
                       "another <font color=red><b>%2</b></font> due to a Time restriction.<br>&nbsp;&nbsp;A reminder "
                       "email has been sent to the owner <font color=blue><b>%3</b></font> at <font color=green><b>&lt;"
                       "%4&gt;</b></font> to renew the account.<br>")
            .arg(user.toHtmlEscaped(), hours, customer.fullName.toHtmlEscaped(), customer.primaryEmail.toHtmlEscaped()),
        4);
    return sent;
}

// ---------------------------------------------------------------------------
// The weekly connections log

QString TheServer::connectionsLogHeader() const
{
    QString t = QStringLiteral("###\r\n### VESK, Vesk NTRIP Connections Log \r\n### %1/%2/%3   %4/%5/%6/%7 \r\n"
                               "### The Caster IPs values are:\r\n")
                    .arg(m_installId, QSysInfo::machineHostName(), QLatin1String(kVersion))
                    .arg(quint64(m_lifetimeBytesOut))
                    .arg(quint64(m_lifetimeBytesIn))
                    .arg(quint64(m_lifetimeConnections))
                    .arg(m_connectionCount);
    t += m_casterListeners->listenersDescription(QStringLiteral("### "), QStringLiteral("\r\n"));
    t += QStringLiteral(
        "###\r\n"
        "# A Weekly log listing all VESK status and caster stream connections\r\n"
        "# In a comma separated format for each records type\r\n"
        "# Some start with '#' and some do not.  \r\n"
        "# The Format for caster streams:\r\n"
        "# user:pw@casterURL:PORT/MountPt, slotID, state, Date, Time, Bytes Read, Bytes Sent,  Retries,  "
        "CurrentUsers/AllUsers, Comment\r\n"
        "# The Format for client connection records: \r\n"
        "# # C: iStr, user, state, Date, Time, mountPt, ip:port, out/in, connect time, NMEAcnt, whereLat, whereLon \r\n"
        "# Some start with '<' which are html comments, generally can ignore\r\n"
        "\r\n");
    return t;
}

void TheServer::openConnectionsLog(const QString &extraStartText)
{
    m_connectionsLog.setOwner(m_console, m_logOwner, m_logTag, m_verbose);
    m_connectionsLog.setHeader(connectionsLogHeader().toUtf8());
    QDir(m_dataFilePath).mkpath(QStringLiteral("VESKlogs"));
    m_connectionsLog.setNaming(QDir(m_dataFilePath).filePath(QStringLiteral("VESKlogs/WklyConnections")),
                               QStringLiteral("csv"), true, 10);
    writeLogLatin1(QStringLiteral("\r\n\r\n##\r\n## VESK: Started, [Ver %1 of %2],at,%3 \r\n")
                       .arg(QLatin1String(kVersion), buildDateText(), utcStamp()));
    writeLogLatin1(extraStartText);
    m_connectionsLog.flush();
}

void TheServer::writeCountsBlock(TimeLogFile *file)
{
    if (!file)
        return;
    file->writeToLog(QStringLiteral("#\r\n# C:Counts,%1,%2,%3,%4\r\n")
                         .arg(m_clientRegistry->list().size())
                         .arg(m_connectionCount)
                         .arg(utcStamp(), durationText(m_casterListeners->casterUpTime(0), true, true))
                         .toLatin1(),
                     true);
    for (const QPointer<CasterConnection> &c : m_clientRegistry->list()) {
        const QString line = c ? c->recordLine() : QString();
        if (!line.isEmpty())
            file->writeToLog(line.toLatin1(), true);
    }
}

void TheServer::writeStreamRecords(bool withCounts)
{
    // Push-out and NEAR streams keep no lines of their own in this log.
    const StreamSlotRegistry *reg = slotRegistry();
    for (StreamSlotRegistry::Kind kind :
         {StreamSlotRegistry::Relay, StreamSlotRegistry::Serial, StreamSlotRegistry::PushIn, StreamSlotRegistry::RawTcp}) {
        const QVector<StreamSlot *> kindSlots = reg->list(kind);
        for (StreamSlot *slot : kindSlots) {
            auto *stream = dynamic_cast<ProcessStream *>(slot ? slot->processStream() : nullptr);
            if (stream && stream->getConnectionsList())
                stream->getConnectionsList()->writeLogEntries(&m_connectionsLog);
        }
    }
    if (withCounts)
        writeCountsBlock(&m_connectionsLog);
}

void TheServer::takeStreamRecords(ProcessStream *stream)
{
    if (!stream)
        return;
    // Its last events carry the counts it ends with: they are written before
    // the stream forgets them.
    if (ConnectionsList *events = stream->getConnectionsList())
        events->writeLogEntries(&m_connectionsLog);
    const MountPt *mp = stream->getMountPt();
    const int kind = mp ? mp->type() : MountPtType::Unknown;
    if (kind == MountPtType::Serial || kind == MountPtType::Relay || kind == MountPtType::PushIn
        || kind == MountPtType::PushOut) {
        m_endedStreamBytesIn += stream->getBytesIn();
        m_endedStreamBytesOut += stream->getBytesOut();
    }
}

void TheServer::streamByteTotals(quint64 *in, quint64 *out) const
{
    quint64 liveIn = 0, liveOut = 0;
    if (m_streams)
        m_streams->kindByteTotals(&liveIn, &liveOut);
    if (in)
        *in = liveIn + m_endedStreamBytesIn;
    if (out)
        *out = liveOut + m_endedStreamBytesOut;
}

void TheServer::shutDownStreams()
{
    shutDownNearStreams();
    shutDownRelayStreams();
    shutDownSerialStreams();
    shutDownPushInStreams();
    shutDownPushOutStreams();
    shutDownRawTcpStreams();
    writeStreamRecords(true);
}

// NEAR, relay and push-out slots have no stream classes in this program yet:
// there is nothing running to stop, and their slots stay as they are.
void TheServer::shutDownNearStreams()
{
    log(QStringLiteral("<br>Shutting down the <b>NEARest</b> streams (shutdown)..."), 4);
    if (m_console)
        log(QStringLiteral("&nbsp;&nbsp;&nbsp; NEARest streams shut down."), 4);
}

void TheServer::shutDownRelayStreams()
{
    log(QStringLiteral("<br>Shutting down the <b>Remote TCP/IP</b> streams (shutdown)..."), 4);
    if (m_console)
        log(QStringLiteral("&nbsp;&nbsp;&nbsp; Remote TCP/IP streams shut down."), 4);
}

void TheServer::shutDownSerialStreams()
{
    log(QStringLiteral("<br>Shutting down the <b>UART</b> serial streams..."), 4);
    const QVector<StreamSlot *> kindSlots = slotRegistry()->list(StreamSlotRegistry::Serial);
    for (StreamSlot *slot : kindSlots) {
        if (slot)
            slot->closeSource();
    }
    if (m_console)
        log(QStringLiteral("&nbsp;&nbsp;&nbsp; UART serial streams shut down."), 4);
}

void TheServer::shutDownPushInStreams()
{
    log(QStringLiteral("<br>Shutting down the <b>Pushed-In</b> streams..."), 4);
    // From the end, one at a time: a source's end takes it off the list.
    for (;;) {
        const QList<PushedInBoundData *> sources = pushInSources();
        if (sources.isEmpty())
            break;
        QPointer<PushedInBoundData> source = sources.last();
        QString text;
        if (source)
            source->disconnectStream(&text);
        if (source)
            delete source.data();
        if (!text.isEmpty())
            log(QStringLiteral("&nbsp;&nbsp;&nbsp;") + text, 6);
        if (pushInSources().size() >= sources.size())
            break; // it would not leave the list
    }
    if (m_console)
        log(QStringLiteral("&nbsp;&nbsp;&nbsp; PUSH-In streams shut down."), 4);
}

void TheServer::shutDownPushOutStreams()
{
    log(QStringLiteral("<br>Shutting down the <b>Pushed-Out</b> streams..."), 4);
    if (m_console)
        log(QStringLiteral("&nbsp;&nbsp;&nbsp; Pushed-Out streams shut down."), 4);
}

void TheServer::shutDownRawTcpStreams()
{
    log(QStringLiteral("<br>Shutting down the <b>RAW TCP/IP</b> streams..."), 4);
    const QVector<StreamSlot *> kindSlots = slotRegistry()->list(StreamSlotRegistry::RawTcp);
    if (kindSlots.isEmpty() && m_console)
        log(QStringLiteral("Empty list for rawTcpServerList()"), 2);
    for (StreamSlot *slot : kindSlots) {
        if (slot)
            slot->closeSource();
    }
    if (m_console)
        log(QStringLiteral("&nbsp;&nbsp;&nbsp; RAW TCP/IP streams shut down."), 4);
}

void TheServer::closeConnectionsLog()
{
    writeLogLatin1(QStringLiteral("# VESK: Shutting Down, [Ver %1],at,%2 \r\n").arg(QLatin1String(kVersion), utcStamp()));
    for (int i = 0; i < kListenerCount; ++i) {
        if (isCasterListening(i)) {
            const QString text = m_casterListeners->ConnectionEnd(i);
            if (!text.isEmpty())
                writeLogLatin1(text);
        }
    }
    if (m_connectionsLog.isOpen()) {
        const qint64 up = qMax<qint64>(1, serverUptimeMs());
        for (int i = 0; i < kListenerCount; ++i) {
            const CasterListenEntry &e = m_casterListeners->listenerEntry(i);
            const qint64 listened = e.totalRunMs + m_casterListeners->casterUpTime(i);
            if (i > 0 && listened == 0)
                continue;
            writeLogLatin1(QStringLiteral("# Caster: %1:%2 Active overall for:, %3, which is, %4%, percent of entire App "
                                          "time\r\n")
                               .arg(i)
                               .arg(e.name, durationText(listened, false, true))
                               .arg(double(listened) * 100.0 / double(up), 2, 'f', 2, QLatin1Char('0')));
        }
        writeLogLatin1(QStringLiteral("# VESK: Ran for:, %1, stopping:, %2 \r\n")
                           .arg(durationText(serverUptimeMs(), false, true), utcStamp()));
        writeLogLatin1(QStringLiteral("# VESK: Ended, [Ver %1 of %2],at,%3 \r\n")
                           .arg(QLatin1String(kVersion), buildDateText(), utcStamp()));
        writeLogLatin1(QStringLiteral("### File closed.\r\n#\r\n#\r\n#\r\n\r\n\r\n\r\n"));
        log(QStringLiteral("<font color=blue><b>Connections Log file</b></font> [") + m_connectionsLog.currentFileName()
                + QStringLiteral("] has been closed."),
            2);
    }
    if (m_console && m_console->autoSave())
        m_console->saveToFile(false);
}

// ---------------------------------------------------------------------------
// Memory and data-folder reports

void TheServer::setMemorySource(const std::function<void(ProcessMemoryRecord *, SystemMemoryRecord *)> &source)
{
    m_memorySource = source;
}

void TheServer::refreshMemoryRecord(ProcessMemoryRecord *record)
{
    if (!record)
        return;
    if (m_memorySource) {
        if (record->firstValue == 0)
            record->firstValue = qint32(qMin<quint64>(record->privateBytes, quint64(INT_MAX)));
        m_memorySource(record, nullptr);
    } else {
        record->sample();
    }
}

int TheServer::systemSample(int index) const
{
    return index >= 0 && index < int(m_systemSamples.size()) ? m_systemSamples[size_t(index)] : 0;
}

void TheServer::takeSystemSample(const QDateTime &at, bool stop, int seconds)
{
    Q_UNUSED(at);
    Q_UNUSED(stop);
    Q_UNUSED(seconds);
    std::array<qint32, 100> &e = m_systemSamples;
    e.fill(0);
    StreamSlotRegistry *reg = slotRegistry();
    e[1] = m_connectionCount;
    e[2] = m_illFormedTls;
    e[3] = clamp32(qint64(m_clientRegistry->bytesSent(-1) / 10240));
    e[4] = clamp32(qint64(bytesReceived(-1) / 10240));
    if (m_casterTable)
        e[5] = clamp32(m_casterTable->tableRequestCount());
    e[9] = clamp32(m_lifetimeConnections / 10240);
    e[10] = clamp32(m_lifetimeBytesIn / 10240);
    e[11] = clamp32(m_lifetimeBytesOut / 10240);
    e[12] = m_rev1ClientRequests;
    e[13] = m_rev2ClientRequests;
    e[14] = m_rev1ServerConnections;
    e[15] = m_rev2ServerConnections;
    e[16] = m_startCount;
    e[18] = int(QRandomGenerator::global()->bounded(1, 101));
    e[19] = int(QRandomGenerator::global()->bounded(1, 201));
    e[25] = 9999;
    e[26] = m_clientRegistry->list().size();
    auto kindTotals = [&](StreamSlotRegistry::Kind kind, int first) {
        quint64 in = 0, out = 0;
        for (StreamSlot *s : reg->list(kind)) {
            in += s->bytesIn();
            out += s->bytesOut();
        }
        e[size_t(first)] = clamp32(qint64(in / 10240));
        e[size_t(first + 1)] = clamp32(qint64(out / 10240));
    };
    e[27] = reg->count(StreamSlotRegistry::Relay);
    e[28] = m_relaySlotCounter;
    kindTotals(StreamSlotRegistry::Relay, 29);
    e[32] = reg->count(StreamSlotRegistry::PushIn);
    e[33] = m_pushInConnectionCounter;
    kindTotals(StreamSlotRegistry::PushIn, 34);
    e[37] = reg->count(StreamSlotRegistry::PushOut);
    e[38] = m_pushOutSlotCounter;
    kindTotals(StreamSlotRegistry::PushOut, 39);
    e[42] = reg->count(StreamSlotRegistry::RawTcp);
    int rawConnected = 0;
    for (StreamSlot *s : reg->list(StreamSlotRegistry::RawTcp))
        rawConnected += s->processStream() ? 1 : 0;
    e[43] = rawConnected;
    e[44] = m_nextRawTcpSlot;
    kindTotals(StreamSlotRegistry::RawTcp, 45);
    e[48] = reg->count(StreamSlotRegistry::Serial);
    e[49] = m_serialSlotCounter;
    kindTotals(StreamSlotRegistry::Serial, 50);
    e[53] = reg->count(StreamSlotRegistry::Near);
    e[54] = m_nextNearPool;
    e[59] = clamp32(m_lifetimeConnections + m_connectionCount);

    // Station states per kind: inactive, stale, with clients.
    static const StreamSlotRegistry::Kind stateOrder[] = {StreamSlotRegistry::Relay, StreamSlotRegistry::PushIn,
                                                          StreamSlotRegistry::PushOut, StreamSlotRegistry::RawTcp,
                                                          StreamSlotRegistry::Serial, StreamSlotRegistry::Near};
    int totals[3] = {0, 0, 0};
    for (int k = 0; k < 6; ++k) {
        int counts[3] = {0, 0, 0};
        for (StreamSlot *s : reg->list(stateOrder[k])) {
            ProcessStreamView *p = s->processStream();
            const int state = s->connectionState();
            if (stateOrder[k] != StreamSlotRegistry::PushIn && ((state >= 0 && state == StreamSlot::Idle) || !p))
                ++counts[0];
            if (p && p->isStale())
                ++counts[1];
            if (StreamSink *sink = s->streamSink())
                Q_UNUSED(sink);
        }
        for (int j = 0; j < 3; ++j) {
            e[size_t(63 + 3 * k + j)] = counts[j];
            totals[j] += counts[j];
        }
    }
    e[60] = totals[0];
    e[61] = totals[1];
    e[62] = totals[2];

    // New connections since the previous sample.
    const int previous = m_prevSampleConnections == 0 ? m_connectionCount : m_prevSampleConnections;
    e[92] = qMax(0, m_connectionCount - previous);
    m_prevSampleConnections = m_connectionCount;
    // Connections per minute of listener 0: none under a minute.
    const qint64 minutes = m_casterListeners->casterUpTime(0) / 60000;
    e[93] = minutes > 0 ? clamp32(qint64(double(m_connectionCount) / (double(m_casterListeners->casterUpTime(0)) / 60000.0))) : 0;

    const double in = double(m_bytesReceivedTotal), out = double(m_clientRegistry->bytesSent(-1));
    if (m_firstSample) {
        m_prevBytesIn = in;
        m_prevBytesOut = out;
        m_firstSample = false;
    }
    e[20] = clamp32(qint64((in - m_prevBytesIn) / 1024.0));
    e[21] = clamp32(qint64((out - m_prevBytesOut) / 1024.0));
    m_prevBytesIn = in;
    m_prevBytesOut = out;

    SystemMemoryRecord system;
    if (m_memorySource) {
        m_memorySource(&m_memReport, &system);
    } else {
        m_memReport.sample();
        system.sample();
    }
    e[22] = clamp32(qint64(m_memReport.privateBytes >> 20));
    e[23] = clamp32(qint64(m_memReport.workingSet >> 20));
    e[24] = clamp32(qint64(m_memReport.pageFaultCount / 10240));
    if (m_verbose)
        log(QStringLiteral("&nbsp;&nbsp;<font color=blue><b>VESK</b></font> Process Memory: Private:<b>%1</b>, Working "
                           "Set:<b>%2</b>, FaultCnt:<b>%L3</b><br>")
                .arg(bytesText(m_memReport.privateBytes), bytesText(m_memReport.workingSet))
                .arg(m_memReport.pageFaultCount),
            2);
    e[81] = clamp32(qint64(processCpuLoad() * 10));
    e[82] = clamp32(qint64(systemCpuLoad() * 10));
    e[83] = m_mailCount;
    if (m_verbose) {
        log(QStringLiteral("Total <b>Physical</b> System Memory: <b>%1%</b> Used, %2 Avail, %3 Total")
                .arg(system.loadPercent)
                .arg(bytesText(system.availPhysical), bytesText(system.totalPhysical)),
            2);
        log(QStringLiteral("Total <b>Virtual</b> System Memory: <b>%1%</b> Used, %2 Avail, %3 Total and %4 "
                           "ExtendTotal<br>")
                .arg(system.loadPercent)
                .arg(bytesText(system.availVirtual), bytesText(system.totalVirtual),
                     bytesText(system.availExtendedVirtual)),
            2);
    }
    e[85] = system.loadPercent;
    e[86] = clamp32(qint64(system.availPhysical >> 20));
    e[87] = clamp32(qint64(system.availVirtual >> 20));
    auto freeMb = [](const QString &path) {
        QStorageInfo info(path);
        return info.isValid() && info.isReady() ? clamp32(info.bytesAvailable() / 1048576) : -1;
    };
    e[88] = freeMb(QCoreApplication::applicationDirPath());
    e[89] = freeMb(m_dataFilePath);
    e[90] = clamp32(qint64(dataFolderSize(false) / 1048576));
    e[91] = clamp32(dataFolderFileCount(false));

    if (serverUptimeMs() > 1200000) {
        const QString when = m_clock->nowUtc().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        auto note = [&](double now, double before, const char *format) {
            const double d = now - before;
            if (std::fabs(d) <= 3.0)
                return;
            const QString text = QString::fromLatin1(format)
                                     .arg(d > 0 ? QStringLiteral("INCREASED") : QStringLiteral("DECREASED"))
                                     .arg(d, 0, 'f', 2)
                                     .arg(qint64(now))
                                     .arg(when);
            writeLogLatin1(text);
            QString shown = text;
            shown.replace(QStringLiteral("# Note:"), QStringLiteral("<font color=blue><b>Note:</b></font>"));
            log(shown, 2);
        };
        note(e[22], m_prevPrivateMb,
             "## Note: Private memory use has <b>%1</b> by <b>%2 MB</b> in the last minute of use, now <b>%3 MB</b> "
             "(%4 UTC)\r\n");
        note(e[23], m_prevWorkingMb,
             "## Note: Working memory use has <b>%1</b> by <b>%2 MB</b> in the last minute of use, now <b>%3 MB</b> "
             "(%4 UTC)\r\n");
    }
    m_prevPrivateMb = e[22];
    m_prevWorkingMb = e[23];
}

qint64 TheServer::dataFolderFileCount(bool force)
{
    if (force)
        startFolderScan();
    else if (m_dataFolderEntries == 0 && !m_folderScanRunning)
        startFolderScan();
    return m_dataFolderEntries;
}

quint64 TheServer::dataFolderSize(bool force)
{
    if (force || (m_dataFolderBytes == 0 && !m_folderScanRunning))
        startFolderScan();
    return m_dataFolderBytes;
}

namespace {
struct FolderScan
{
    quint64 bytes = 0;
    int files = 0;
    qint64 entries = 0;
    qint64 elapsedMs = 0;
};

FolderScan scanDataFolder(const QString &root)
{
    QElapsedTimer timer;
    timer.start();
    FolderScan r;
    const QDir base(root);
    for (const QString &sub : {QString(), QStringLiteral("VESKlogs"), QStringLiteral("VESKpages")}) {
        const QDir dir(sub.isEmpty() ? base : QDir(base.filePath(sub)));
        if (!dir.exists())
            continue;
        const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
        r.entries += entries.size();
        for (const QFileInfo &fi : entries) {
            if (fi.isFile()) {
                r.bytes += quint64(fi.size());
                ++r.files;
            }
        }
    }
    r.elapsedMs = timer.elapsed();
    return r;
}
} // namespace

void TheServer::startFolderScan()
{
    if (m_folderScanRunning) {
        m_folderScanAgain = true;
        return;
    }
    m_folderScanRunning = true;
    log(QStringLiteral("Computing current size of the data folder (%1)").arg(m_dataFilePath.toHtmlEscaped()), 4);
    const QString root = m_dataFilePath;
    QPointer<TheServer> self(this);
    QThread *worker = QThread::create([root, self]() {
        const FolderScan r = scanDataFolder(root);
        // Hand the result to the GUI thread; dropped when the server is gone.
        QMetaObject::invokeMethod(qApp, [r, self]() {
            if (!self)
                return;
            self->m_dataFolderBytes = r.bytes;
            self->m_dataFolderFiles = r.files;
            self->m_dataFolderEntries = r.entries;
            self->m_folderScanRunning = false;
            const double secs = double(r.elapsedMs) / 1000.0;
            self->log(QStringLiteral("Current size of data storage folder: %1 in %L2 files (took ~%3 seconds)<br>")
                          .arg(bytesText(r.bytes))
                          .arg(r.files)
                          .arg(secs, 2, 'f', 2, QLatin1Char('0')),
                      4);
            if (secs > 4.0)
                self->log(QStringLiteral("<font color=red><b>WARNING</b>:</font> You should reduce the number of files "
                                         "kept in this folder."),
                          4);
            else if (secs > 2.0)
                self->log(QStringLiteral("<b>Suggestion</b>: Consider reducing the number of files kept in this "
                                         "folder."),
                          4);
            if (self->m_folderScanAgain) {
                self->m_folderScanAgain = false;
                self->startFolderScan();
            }
        });
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// ---------------------------------------------------------------------------
// Slot settings groups

QStringList TheServer::numberedGroups(const QString &group)
{
    AppSettings *s = AppSettings::instance();
    s->beginGroup(group);
    const QStringList children = s->childGroups();
    s->endGroup();
    QList<QPair<qint64, QString>> numbered;
    for (const QString &name : children) {
        bool ok = false;
        const qint64 n = name.toLongLong(&ok);
        if (ok && n >= 0 && QString::number(n) == name)
            numbered.append({n, name});
    }
    std::sort(numbered.begin(), numbered.end());
    QStringList out;
    for (const auto &p : numbered)
        out.append(p.second);
    return out;
}

void TheServer::loadNearSettings()
{
    loadSlotGroup(QStringLiteral("Nearest"), MountPtType::Near, &m_nextNearPool);
}

void TheServer::loadRawTcpSettings()
{
    loadSlotGroup(QStringLiteral("RawTcp"), MountPtType::RawTcp, &m_nextRawTcpSlot);
}

void TheServer::saveSlotGroup(const QString &group, int kind, bool renumber)
{
    AppSettings *s = AppSettings::instance();
    const QStringList old = numberedGroups(group);
    s->beginGroup(group);
    for (const QString &child : old)
        s->remove(child);
    const int k = StreamSlotRegistry::kindOfType(kind);
    const QVector<StreamSlot *> list = slotRegistry()->list(StreamSlotRegistry::Kind(k));
    for (int i = 0; i < list.size(); ++i) {
        StreamSlot *slot = list.at(i);
        if (renumber)
            slot->slotMountPt()->setSlotIndex(i);
        // The slot's group from now on, for a later re-read.
        m_slotGroups.insert(slot->slotObject(), QString::number(i));
        for (const auto &kv : slot->settingsValues())
            s->setValue(QString::number(i) + QLatin1Char('/') + kv.first, kv.second);
    }
    s->endGroup();
    s->sync();
    if (s->status() != QSettings::NoError)
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> The %1 slot settings could not be saved.").arg(group), 2);
}

void TheServer::saveNearSettings()
{
    saveSlotGroup(QStringLiteral("Nearest"), MountPtType::Near, false);
}

void TheServer::saveRawTcpSettings()
{
    if (m_verbose)
        log(QStringLiteral("In TheServer::saveRawTcpSettings()"), 4);
    saveSlotGroup(QStringLiteral("RawTcp"), MountPtType::RawTcp, true);
}

void TheServer::saveRelaySettings()
{
    saveSlotGroup(QStringLiteral("Relay"), MountPtType::Relay, false);
}

void TheServer::savePushOutSettings()
{
    saveSlotGroup(QStringLiteral("Pushed-Out"), MountPtType::PushOut, false);
}

void TheServer::saveSerialCasterSettings()
{
    CasterSettings::registerType();
    saveSlotGroup(QStringLiteral("UART"), MountPtType::Serial, false);
}

// ---------------------------------------------------------------------------
// Sorting

QString TheServer::sortOrderName(int order)
{
    static const char *const names[] = {"not sorted",
                                        "by MountPt Name",
                                        "by Connection State",
                                        "by Percentage of Time Connected",
                                        "by UpTime",
                                        "by Connect count (retries)",
                                        "by Total Input Data Received",
                                        "by Total Output Data Served",
                                        "by Current Connected Clients",
                                        "by Total count of Connected Clients",
                                        "by Stations with active data logging",
                                        "by Stations with active ZIDE settings",
                                        "by Port used"};
    return order >= 0 && order <= 12 ? QString::fromLatin1(names[order]) : QStringLiteral("Unknown");
}

namespace {
// The key of a slot for an order; ascending keys. Descending orders negate
// the number, switches that sort "on first" too.
bool sortKey(int kind, int order, StreamSlot *s, double *number, QString *text)
{
    ProcessStreamView *p = s->processStream();
    const qint64 up = p ? p->getUpTimeMs() : 0;
    switch (order) {
    case 1:
        *text = s->slotMountPt()->displayName(false).toUpper();
        return true;
    case 2:
        if (kind == MountPtType::Serial)
            return false;
        if (kind == MountPtType::PushIn)
            *number = p && p->isStale() ? 1 : 0;
        else if (kind == MountPtType::RawTcp)
            *number = p ? 1 : 0;
        else
            *number = s->connectionState();
        return true;
    case 3:
        if (kind == MountPtType::Serial || kind == MountPtType::RawTcp)
            return false;
        *number = kind == MountPtType::PushIn ? s->dataOutages() : -double(s->percentConnected());
        return true;
    case 4:
        *number = -double(up);
        return true;
    case 5:
        if (kind == MountPtType::RawTcp)
            return false;
        *number = kind == MountPtType::Serial ? 0 : s->connectionCount();
        return true;
    case 6:
        *number = -double(s->bytesIn());
        return true;
    case 7:
        *number = -double(s->bytesOut());
        return true;
    case 8:
        *number = -double(s->currentClients());
        return true;
    case 9:
        *number = double(s->totalClients());
        return true;
    case 10:
        *number = s->isLogging() ? 0 : 1;
        return true;
    case 11:
        // Relays put the slots without ZIDE first, every other kind those with.
        *number = s->isZideActive() == (kind == MountPtType::Relay) ? 1 : 0;
        return true;
    case 12:
        if (kind != MountPtType::RawTcp)
            return false;
        *number = s->slotMountPt()->port();
        return true;
    default:
        return false;
    }
}
} // namespace

void TheServer::sortSlots(int kind, int order, const char *label, bool saveAfterAnyOrder)
{
    StreamSlotRegistry *reg = slotRegistry();
    const StreamSlotRegistry::Kind k = StreamSlotRegistry::Kind(StreamSlotRegistry::kindOfType(kind));
    QVector<StreamSlot *> list = reg->list(k);
    if (order == 0 || list.size() < 2)
        return;
    log(QString::fromLatin1(label).arg(list.size()).arg(sortOrderName(order)), 6);
    struct Keyed
    {
        double number = 0;
        QString text;
        StreamSlot *slot;
    };
    QVector<Keyed> keyed;
    bool hasKey = true;
    for (StreamSlot *s : list) {
        Keyed e;
        e.slot = s;
        hasKey = sortKey(kind, order, s, &e.number, &e.text) && hasKey;
        keyed.append(e);
    }
    if (hasKey) {
        std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
            return a.text != b.text ? a.text < b.text : a.number < b.number;
        });
        list.clear();
        for (const Keyed &e : keyed)
            list.append(e.slot);
        reg->reorder(k, list);
    }
    if (saveAfterAnyOrder || order == 1) {
        switch (kind) {
        case MountPtType::RawTcp:
            saveRawTcpSettings();
            break;
        case MountPtType::Relay:
            saveRelaySettings();
            break;
        case MountPtType::PushOut:
            savePushOutSettings();
            break;
        case MountPtType::Serial:
            saveSerialCasterSettings();
            break;
        default:
            break; // PUSH-In slots are not stored
        }
    }
}

void TheServer::sortPushInSlots(int order)
{
    sortSlots(MountPtType::PushIn, order, "Sorted the %1 Push_In Slot items... (%2)", false);
}

void TheServer::sortPushOutSlots(int order)
{
    sortSlots(MountPtType::PushOut, order, "Sorted the %1 Push-Out Slot items... (%2)", false);
}

void TheServer::sortRawTCPSlots(int order)
{
    if (m_verbose)
        log(QStringLiteral("In method TheServer::sortRawTCPSlots( ") + sortOrderName(order) + QStringLiteral(" )"), 4);
    sortSlots(MountPtType::RawTcp, order, "Sorted the %1 Raw TCP/IP Slot items... (%2)", true);
}

void TheServer::sortRelaySlots(int order)
{
    sortSlots(MountPtType::Relay, order, "Sorted the %1 Remote-Relay Slot items... (%2)", false);
}

void TheServer::sortSerialSlots(int order)
{
    sortSlots(MountPtType::Serial, order, "Sorted the %1 Serial Slot items... (%2)", false);
}
