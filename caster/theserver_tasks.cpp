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
    memory().refreshMemoryRecord(&m_memMinute);
    m_scheduler->recordTaskRun(TaskScheduler::Task1Minute);

    if (!m_initialTablesBuilt && m_scheduler->msSinceLastRun(TaskScheduler::Task5Minute) > 120000 && m_casterTable) {
        m_casterTable->setPendingEntries(true);
        log(QStringLiteral("Initial Caster Tables being created (%1 sets).").arg(1), 4);
        m_casterTable->buildRev1Table(0);
        m_casterTable->buildRev2Table(0);
        m_initialTablesBuilt = true;
    }

    memory().takeSystemSample(now, false, 0);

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
    memory().refreshMemoryRecord(&m_memMinute);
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
    memory().refreshMemoryRecord(&m_scheduler->memorySample(15));
    m_scheduler->recordTaskRun(TaskScheduler::Task15Minute);
}

void TheServer::do4HourTasks(const QDateTime &now)
{
    log(QStringLiteral("in do4HourTasks()"), 2);
    m_casterListeners->pauseAcceptingAll();
    if (m_console)
        m_console->trimEntries();
    memory().dataFolderSize(false);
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
    memory().refreshMemoryRecord(&m_memTwelveHour);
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
