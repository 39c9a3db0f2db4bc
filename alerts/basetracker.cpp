#include "alerts/basetracker.h"

#include "alerts/alertengine.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/sources/relaybasestation.h"
#include "caster/server/servertablehost.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/htmlform.h"
#include "foundation/labels.h"
#include "foundation/listsetting.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "mail/mailclient.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "streams/streamcontent.h"
#include "streams/streamhealth.h"

#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include "foundation/texthelpers.h"

namespace {
const QString kSettingsNote = QStringLiteral(
    "<br><small>&nbsp;&nbsp;[Note: The operator can control the detection threshold and how often these eMails are "
    "sent.<br>&nbsp;&nbsp;In VESK, from the menu item: <i>Misc</i> -> <i>Auto Report Settings</i> press the "
    "<i>SetUp</i> button for the<br>&nbsp;&nbsp;<i>Base Station Offline</i> item. Set the Bases you wish to track and "
    "the offline threshold time.]<br>");
} // namespace

BaseTracker::BaseTracker(AlertEngine &engine, QObject *parent) : QObject(parent), m_engine(engine)
{
    m_startedAt = engine.now();
    m_longAgo = m_startedAt.addYears(-50);
    m_timer.setInterval(60000);
    connect(&m_timer, &QTimer::timeout, this, [this]() {
        TheServer *server = m_engine.server();
        if (m_engine.isBaseOfflineReportOn() && !m_monitored.isEmpty() && server
            && server->listeners().casterUpTime(0) > 15000)
            detectOffLineEvents();
    });
}

void BaseTracker::start()
{
    m_timer.start();
}

void BaseTracker::loadSettings()
{
    AppSettings *s = AppSettings::instance();
    m_thresholdSecs = s->getAutoReports(QStringLiteral("basesTimeOffLine"), 300).toInt();
    m_monitored.clear();
    for (const QString &part : listSettingItems(s->getAutoReports(QStringLiteral("monitoredBases"), QString()))) {
        const QString name = firstWord(part);
        if (!name.isEmpty())
            m_monitored << name;
    }
}

void BaseTracker::saveSettings()
{
    AppSettings *s = AppSettings::instance();
    s->setAutoReports(QStringLiteral("basesTimeOffLine"), m_thresholdSecs);
    s->setAutoReports(QStringLiteral("monitoredBases"),
                      listSettingValue(m_monitored, s->getAutoReports(QStringLiteral("monitoredBases"))));
}

void BaseTracker::log(const QString &html)
{
    if (m_engine.console())
        m_engine.console()->addEntry(QStringLiteral("ARpts"), QStringLiteral("ARpts"), html, false, 4, 0);
}

BaseTracker::BaseLook BaseTracker::lookUp(const QString &name) const
{
    if (m_lookup)
        return m_lookup(name);
    BaseLook look;
    TheServer *server = m_engine.server();
    if (!server || name.isEmpty())
        return look;
    // A published stream: the caster table's entry (alias first) and its
    // processor. A relay that lost its remote or a raw TCP slot without a
    // source is no longer published, and is judged by its slot below.
    if (CasterTableManagement *table = server->casterTable()) {
        MountPt *mp = table->findMountPt(name, true);
        if (!mp)
            mp = table->findMountPt(name, false);
        if (auto *ps = mp ? dynamic_cast<ProcessStream *>(server->tableHost().findProcessStream(mp)) : nullptr) {
            look.kind = BaseLook::Live;
            look.flowing = ps->isFlowing();
            look.msSinceLastRead = ps->counters().getMsSinceLastRead();
            look.carriedObservations = ps->content().carriesObservations();
            look.msSinceLastObs = ps->counters().getMsSinceLastObs();
            look.msSinceDataBack = ps->counters().getMsSinceSessionStart();
            look.displayName = ps->getMountPt() ? ps->getMountPt()->displayName() : name;
            look.type = ps->getMountPt() ? ps->getMountPt()->type() : mp->type();
            return look;
        }
    }
    const StreamSlotRegistry *registry = server->slotKeeper().existingSlotRegistry();
    if (registry) {
        static const StreamSlotRegistry::Kind order[] = {StreamSlotRegistry::Serial, StreamSlotRegistry::Relay,
                                                         StreamSlotRegistry::PushIn, StreamSlotRegistry::PushOut,
                                                         StreamSlotRegistry::Near, StreamSlotRegistry::RawTcp};
        for (StreamSlotRegistry::Kind kind : order) {
            for (StreamSlot *slot : registry->list(kind)) {
                MountPt *mp = slot ? slot->slotMountPt() : nullptr;
                if (!mp || mp->displayName(false) != name)
                    continue;
                look.displayName = mp->displayName(false);
                if (auto *relay = mp->type() == MountPtType::Relay ? dynamic_cast<relayBaseStation *>(slot) : nullptr) {
                    look.kind = BaseLook::Relay;
                    look.relayState = relay->connectionState();
                    look.relayBytesIn = relay->bytesIn();
                    look.lossMs = relay->getConnectionLossTimerValue();
                    look.connectionsText = relay->getConnectionsText();
                } else if (auto *raw = mp->type() == MountPtType::RawTcp ? dynamic_cast<RawTcpServer *>(slot)
                                                                         : nullptr) {
                    look.kind = BaseLook::RawTcp;
                    look.listening = raw->isListening();
                    look.sourceConnected = raw->getProcessStream() != nullptr;
                    look.endedConnections = raw->getDisconnectCount();
                    look.listenerUpMs = server->listeners().casterUpTime(mp->instance());
                    look.lastDisconnectUtc = raw->getLastDisconnectTime();
                } else if (mp->type() == MountPtType::Serial) {
                    // Not published: its port went away, never opened, or
                    // was reopened and has not delivered yet.
                    look.kind = BaseLook::Serial;
                } else {
                    look.kind = BaseLook::Unknown; // a slot of a kind not judged here
                }
                return look;
            }
        }
    }
    look.kind = BaseLook::NoSlot;
    look.displayName = name;
    PushedInReservations *res = server->reservations();
    const int i = res ? res->indexOfMountPt(name) : -1;
    look.reservation = i >= 0;
    look.usedReservation = i >= 0 && res->reservationAt(i).useCount > 0;
    if (CasterTableManagement *table = server->casterTable())
        look.pushInEndedUtc = table->pushInEnd(name);
    if (StreamSlot *out = registry ? registry->byName(StreamSlotRegistry::PushOut, name) : nullptr) {
        look.pushOut = true;
        look.pushOutState = out->connectionState();
        look.pushOutBytesOut = out->bytesOut();
        auto *ps = dynamic_cast<ProcessStream *>(out->processStream());
        look.pushOutHasStream = ps != nullptr;
        look.pushOutMsSinceLastData = ps ? ps->health().getMsSinceLastData() : 0;
        look.pushOutTarget = out->targetMountPt() ? out->targetMountPt()->ipPortText(false) : QString();
    }
    return look;
}

namespace {
// The one-minute checks keep their schedule, so a check that ran late is
// followed by one a little less than a minute later: a base counted from
// its first detection is taken as away the whole threshold when it falls
// short of it by no more than this.
constexpr qint64 kCheckLatenessMs = 2000;
// A stream whose observations stopped this long ago while other frames
// still come is entered as off line.
constexpr qint64 kObsSilentMs = 8000;

const QString kStationLine =
    QStringLiteral("The Base Station <b>%1</b> has been offline for the past <b>%2</b>.<br>");
} // namespace

void BaseTracker::detectOffLineEvents()
{
    const QDateTime now = m_engine.now();
    const qint64 threshold = qint64(m_thresholdSecs) * 1000;
    for (const QString &entry : qAsConst(m_monitored)) {
        const QString name = firstWord(entry);
        const Finding found = judge(name, lookUp(name), now, threshold);
        if (found.state == Finding::Healthy)
            noteOnline(found.name, now, found.backForMs);
        else if (found.state == Finding::Away)
            reportAway(found, now, threshold);
    }
}

BaseTracker::Finding BaseTracker::away(const QString &name, int type, qint64 silentMs, qint64 outageMs,
                                       const QString &line, const QString &detail)
{
    Finding f;
    f.state = Finding::Away;
    f.name = name;
    f.type = type;
    f.silentMs = silentMs;
    f.outageMs = outageMs;
    f.line = line;
    f.detail = detail;
    return f;
}

BaseTracker::Finding BaseTracker::judge(const QString &name, const BaseLook &look, const QDateTime &now,
                                        qint64 threshold)
{
    switch (look.kind) {
    case BaseLook::Live:
        return judgeLive(name, look, threshold);
    case BaseLook::Relay:
        return judgeRelay(look, threshold);
    case BaseLook::RawTcp:
        return judgeRawTcp(name, look, now);
    case BaseLook::Serial:
        // Not published: its port went away, never opened, or was reopened
        // and has not delivered yet.
        return away(name, MountPtType::Serial, -1, -1,
                    QStringLiteral("The serial mountPt <b>%1</b> has been offline for the past <b>%2</b>, its port "
                                   "delivers nothing.<br>"));
    case BaseLook::NoSlot:
        return judgeNoSlot(name, look, threshold, now);
    case BaseLook::Unknown:
        break;
    }
    return Finding();
}

BaseTracker::Finding BaseTracker::judgeLive(const QString &name, const BaseLook &look, qint64 threshold)
{
    if (look.type == MountPtType::PushIn)
        m_seenPushIns.insert(name);
    const QString &shown = look.displayName;
    // Silent for the whole threshold, also a source that stays connected
    // without ever delivering enough to be flowing.
    if (look.msSinceLastRead >= threshold)
        return away(shown, look.type, look.msSinceLastRead, look.msSinceLastRead, kStationLine);
    // Connected but not delivering, as a hung pusher is once the caster
    // swept it and it came back: its silence restarts with each
    // connection, so it counts from its first detection like a base
    // without a stream.
    if (!look.flowing && look.msSinceLastRead >= 8000)
        return away(shown, look.type, -1, look.msSinceLastRead, kStationLine);
    if (!look.flowing)
        return Finding(); // data has just begun to come
    if (look.carriedObservations && look.msSinceLastObs >= kObsSilentMs) {
        // Observations stopped while other frames still come: of no use to
        // rovers. A base that sends nothing at all waits for the threshold
        // above.
        if (look.msSinceLastRead >= kObsSilentMs)
            return Finding();
        return away(shown, look.type, look.msSinceLastObs, look.msSinceLastObs,
                    QStringLiteral("The Base Station <b>%1</b> has been offline for the past <b>%2</b>: it sends no "
                                   "observations, only other messages.<br>"));
    }
    Finding healthy;
    healthy.state = Finding::Healthy;
    healthy.name = shown;
    healthy.backForMs = look.msSinceDataBack;
    return healthy;
}

BaseTracker::Finding BaseTracker::judgeRelay(const BaseLook &look, qint64 threshold) const
{
    const QString line = QStringLiteral("The remote-relay mountPt <b>%1</b> has been offline for the past <b>%2</b>, "
                                        "have tried to reconnect %3 times.<br>");
    if (look.relayState == StreamSlot::Reconnecting && look.relayBytesIn > 1000 && look.lossMs >= threshold)
        return away(look.displayName, MountPtType::Relay, look.lossMs, look.lossMs, line, look.connectionsText);
    // Trying, but its remote has not delivered in this run (down before
    // the start, or since its counts were reset): its loss timer runs from
    // the first try or the last data.
    if (look.relayBytesIn <= 1000
        && (look.relayState == StreamSlot::Connecting || look.relayState == StreamSlot::Reconnecting))
        return away(look.displayName, MountPtType::Relay, -1, look.lossMs, line, look.connectionsText);
    return Finding();
}

BaseTracker::Finding BaseTracker::judgeRawTcp(const QString &name, const BaseLook &look, const QDateTime &now) const
{
    // Also a slot whose source has not come in this run.
    if (!look.listening || look.listenerUpMs <= 60000 || look.sourceConnected)
        return Finding();
    const QDateTime since =
        look.endedConnections >= 1 && look.lastDisconnectUtc.isValid() ? look.lastDisconnectUtc : m_startedAt;
    return away(name, MountPtType::RawTcp, -1, since.msecsTo(now),
                QStringLiteral("The RAW_TCP_IP mountPt <b>%1</b> has been offline for the past <b>%2</b>, still "
                               "waiting for a connection to the Caster.<br>"));
}

BaseTracker::Finding BaseTracker::judgeNoSlot(const QString &name, const BaseLook &look, qint64 threshold,
                                              const QDateTime &now) const
{
    if (look.pushOut && look.pushOutState != StreamSlot::Idle && look.pushOutBytesOut > 1000
        && look.pushOutHasStream && look.pushOutMsSinceLastData >= threshold)
        return away(name, MountPtType::PushOut, look.pushOutMsSinceLastData, look.pushOutMsSinceLastData,
                    QStringLiteral("The PUSH_Out mountPt <b>%1</b> has been offline for the past <b>%2</b>, not "
                                   "connecting to the remote Caster at: %3 <br>"),
                    look.pushOutTarget);
    // A push-in that has left is away since its session ended, as the
    // caster recorded that end; one not seen in this run has been away
    // since the start.
    const bool left = look.pushInEndedUtc.isValid() && look.pushInEndedUtc <= now;
    const bool seen = left || m_seenPushIns.contains(name);
    const bool pushIn = seen || look.reservation || look.usedReservation;
    if (!pushIn && look.pushOut)
        return Finding(); // a push-out, judged by its source's data
    const qint64 outage = left ? look.pushInEndedUtc.msecsTo(now) : seen ? -1 : m_startedAt.msecsTo(now);
    if (pushIn)
        return away(name, MountPtType::PushIn, -1, outage,
                    QStringLiteral("The PUSH_In mountPt <b>%1</b> has been offline for the past <b>%2</b>, still "
                                   "waiting for it to connect to the Caster.<br>"));
    // Nothing carries the name: a mistyped name, a slot removed, or a base
    // let in by the master password that has not come since the start.
    return away(name, MountPtType::PushIn, -1, outage,
                QStringLiteral("The Base Station <b>%1</b> has been offline for the past <b>%2</b>: no stream, slot "
                               "or reservation of this name exists on the Caster.<br>"));
}

void BaseTracker::reportAway(const Finding &found, const QDateTime &now, qint64 threshold)
{
    bool due = noteOffline(found.name, found.type, now);
    const int i = indexOfStale(found.name);
    StaleBase &entry = m_stale[size_t(i)];
    if (found.outageMs > 0)
        entry.since = std::min(entry.since, now.addMSecs(-found.outageMs));
    const qint64 listedMs = entry.first.msecsTo(now);
    const bool awayLongEnough =
        found.silentMs >= 0 ? found.silentMs >= threshold : listedMs + kCheckLatenessMs >= threshold;
    if (due && !awayLongEnough) {
        // Listed, and mailed once it has been away the whole threshold. A
        // base already mailed for this outage keeps its mail clock.
        resetEmailClock(i);
        due = false;
    }
    if (!due)
        return;
    m_alertSubject = QStringLiteral("%1 warning, the Base: '%2' is offline").arg(m_engine.casterLabel(), found.name);
    const QString outage = durationText(entry.since.msecsTo(now), false, true);
    m_alertBody = found.line.contains(QLatin1String("%3"))
        ? found.line.arg(escHtml(found.name), outage, escHtml(found.detail))
        : found.line.arg(escHtml(found.name), outage);
    sendOfflineAlert(found.name, now);
}

void BaseTracker::resetEmailClock(int index)
{
    m_stale[size_t(index)].emailCnt = 0;
    m_stale[size_t(index)].lastEmail = m_longAgo;
}

void BaseTracker::syncTrackedList()
{
    m_stale.erase(std::remove_if(m_stale.begin(), m_stale.end(),
                                 [this](const StaleBase &e) { return !m_monitored.contains(e.mountPt); }),
                  m_stale.end());
}

int BaseTracker::indexOfStale(const QString &name) const
{
    if (name.isEmpty())
        return -1;
    for (size_t i = 0; i < m_stale.size(); ++i)
        if (m_stale[i].mountPt == name)
            return int(i);
    return -1;
}

bool BaseTracker::noteOffline(const QString &name, int type, const QDateTime &now)
{
    const int i = indexOfStale(name);
    if (i >= 0) {
        StaleBase &e = m_stale[size_t(i)];
        ++e.rptCnt;
        e.last = now;
        e.resumed = QDateTime();
        if (e.lastEmail.secsTo(now) >= 14400) {
            ++e.emailCnt;
            e.lastEmail = now;
            e.pending = false;
            return true;
        }
        return false;
    }
    StaleBase e;
    e.mountPt = name;
    e.type = type;
    e.rptCnt = 1;
    e.first = e.since = e.last = e.lastEmail = now;
    e.emailCnt = 1;
    m_stale.push_back(e);
    return true;
}

bool BaseTracker::noteOnline(const QString &name, const QDateTime &now, qint64 backForMs)
{
    const int i = indexOfStale(name);
    if (i < 0)
        return false;
    StaleBase &e = m_stale[size_t(i)];
    if (!e.resumed.isValid()) {
        // The data came back after the last run that found the base away
        // and at the latest now; its session clock tells when in between
        // (a base whose observations alone had stopped has kept its
        // session, and is taken as back at that last run).
        const QDateTime back = now.addMSecs(-qMax<qint64>(0, backForMs));
        e.resumed = qBound(e.last, back, now);
    }
    if (!m_stale[size_t(i)].pending) {
        m_stale[size_t(i)].pending = true;
        return false;
    }
    // Only an outage that was mailed is followed by a notice.
    if (m_resumeNotice && m_stale[size_t(i)].emailCnt > 0)
        sendResumedNotice(i, now);
    m_stale.erase(m_stale.begin() + i);
    return true;
}

QString BaseTracker::ownerNote(const StaleBase &entry, QString *address) const
{
    address->clear();
    if (entry.type != MountPtType::PushIn)
        return entry.type == MountPtType::Relay ? QStringLiteral("Remote-Relay") : QStringLiteral("None");
    PushedInReservations *res = m_engine.server() ? m_engine.server()->reservations() : nullptr;
    const int i = res ? res->indexOfMountPt(entry.mountPt) : -1;
    if (i < 0)
        return entry.emailTo;
    QString last = res->reservationAt(i).contact.split(QRegularExpression(QStringLiteral("\\s+"))).last();
    last.remove(QLatin1Char('<'));
    last.remove(QLatin1Char('>'));
    if (!isValidEmail(last))
        return entry.emailTo;
    *address = last;
    return last;
}

QString BaseTracker::ownerAddressFor(StaleBase &entry) const
{
    QString address;
    entry.emailTo = ownerNote(entry, &address);
    return address;
}

QString BaseTracker::header(const QDateTime &now, bool notice) const
{
    TheServer *server = m_engine.server();
    return QStringLiteral("<br>This is an automatic report from the <b>%1</b> NTRIP Caster machine <b>%2</b><br><br>%3"
                          "<br>Issued at %4<br>")
        .arg(escHtml(m_engine.casterLabel()), escHtml(server ? server->listeners().publicAddressText(0) : QString()),
             notice ? QStringLiteral("<font color=green><b>NOTICE:</b></font>")
                    : QStringLiteral("<font color=red><b>WARNING:</b></font>"),
             QLocale::c().toString(now.toLocalTime(), QStringLiteral("ddd MMMM d yyyy 'at' hh:mm:ss t")));
}

void BaseTracker::sendOfflineAlert(const QString &name, const QDateTime &now)
{
    MailClient *mail = m_engine.mailClient();
    TheServer *server = m_engine.server();
    if (!m_engine.isBaseOfflineReportOn() || !mail)
        return;
    const QString body = header(now, false) + m_alertBody + offlineReport(name) + kSettingsNote;
    const QString subject = m_alertSubject.isEmpty()
        ? QStringLiteral("%1 warning, Base Offline Report").arg(m_engine.casterLabel())
        : m_alertSubject;
    QString address;
    const int i = indexOfStale(name);
    if (i >= 0 && m_stale[size_t(i)].emailTo.isEmpty())
        address = ownerAddressFor(m_stale[size_t(i)]);
    QString toName;
    bool copy = false;
    if (!address.isEmpty()) {
        copy = true;
    } else {
        address = server ? server->settings().operatorEmail() : QString();
        toName = server ? server->settings().operatorName() : QString();
    }
    const QString note = copy ? QStringLiteral("[CC to Caster admin]") : QString();
    const QString who = QStringLiteral("<font color=green><b>%1  &lt;%2&gt;</b></font> %3")
                            .arg(escHtml(toName), escHtml(address), note);
    // "Sent" only once the SMTP server took it; a mail that fails is tried
    // again at the next run that finds the base off line.
    QPointer<BaseTracker> self(this);
    const bool queued = mail->sendMailReported(
        address, toName, subject, body, true, copy, [self, name, who](bool accepted, const QString &why) {
            if (!self)
                return;
            if (accepted) {
                self->log(QStringLiteral("An eMail with the <font color=red><b>Offline Report</b></font> for <b>%1</b> "
                                         "was sent to: ")
                              .arg(escHtml(name))
                          + who);
                return;
            }
            self->log(QStringLiteral("<font color=red><b>Error!</b></font> eMail Failed! The offline report for "
                                     "<b>%1</b> could not be sent (%2) to: ")
                          .arg(escHtml(name), escHtml(why))
                      + who + QStringLiteral(" It is tried again at the next check."));
            self->alertFailed(name);
        });
    if (queued) {
        log(QStringLiteral("An eMail with the <font color=red><b>Offline Report</b></font> for <b>%1</b> was queued "
                           "for: ")
                .arg(escHtml(name))
            + who);
    } else {
        // Not even queued (no mail account): as before, the next try comes
        // with the next alert period.
        log(QStringLiteral("<font color=red><b>Error!</b></font> eMail Failed! The offline report for <b>%1</b> "
                           "could not be sent to: ")
                .arg(escHtml(name))
            + who);
    }
}

void BaseTracker::alertFailed(const QString &name)
{
    const int i = indexOfStale(name);
    if (i < 0)
        return;
    StaleBase &e = m_stale[size_t(i)];
    e.emailCnt = qMax(0, e.emailCnt - 1);
    e.lastEmail = m_longAgo;
    // The owner of a push-in is asked again, not the operator instead.
    e.emailTo.clear();
}

namespace {
// From the outage's earliest known start to the return of its data (to now
// while it has not returned).
qint64 outageMs(const BaseTracker::StaleBase &e, const QDateTime &now)
{
    return qMax<qint64>(0, e.since.msecsTo(e.resumed.isValid() ? e.resumed : now));
}
} // namespace

void BaseTracker::sendResumedNotice(int index, const QDateTime &now)
{
    MailClient *mail = m_engine.mailClient();
    TheServer *server = m_engine.server();
    if (index < 0 || !m_engine.isBaseOfflineReportOn() || !mail || !server)
        return;
    const StaleBase &e = m_stale[size_t(index)];
    const QString subject =
        QStringLiteral("%1 Notice, the Base: '%2' has resumed sending").arg(m_engine.casterLabel(), e.mountPt);
    QString body = header(now, true)
        + QStringLiteral("The Base Station <b>%1</b> has <font color=green><b>resumed sending data</b></font> to the "
                         "Caster.<br><br>The Base Station was first declared offline at: %2<br>The outage lasted for "
                         "about: <b>%3</b><br><br>")
              .arg(escHtml(e.mountPt),
                   QLocale::c().toString(e.first.toLocalTime(), QStringLiteral("ddd MMMM d yyyy 'at' hh:mm:ss t")),
                   durationText(outageMs(e, now), false, true));
    if (server->webSettings().webShowStreamStats())
        body += QStringLiteral("<br>When the Base is operational, you can review the current status with the below "
                               "link:<br>&nbsp;&nbsp;&nbsp;<a href= http://%1/VESK::MOUNTPT?NAME=%2>%3 Current Status</a> "
                               "<br><br>")
                    .arg(escHtml(server->listeners().casterHostPort(0)),
                         QString::fromLatin1(QUrl::toPercentEncoding(e.mountPt)), escHtml(e.mountPt));
    body += QStringLiteral("If the Base Station goes offline for more than <b>%L1</b> seconds, you will be sent a new "
                           "alert email.<br>")
                .arg(m_thresholdSecs)
        + kSettingsNote;
    const QString opName = server->settings().operatorName();
    const QString opEmail = server->settings().operatorEmail();
    const QString who =
        QStringLiteral("<font color=green><b>%1  &lt;%2&gt;</b></font> ").arg(escHtml(opName), escHtml(opEmail));
    const QString base = e.mountPt;
    QPointer<BaseTracker> self(this);
    const bool queued = mail->sendMailReported(
        opEmail, opName, subject, body, true, false, [self, base, who](bool accepted, const QString &why) {
            if (!self)
                return;
            self->log(accepted ? QStringLiteral("An eMail noting that <b>%1</b> has resumed was sent to: ")
                                         .arg(escHtml(base))
                                   + who
                               : QStringLiteral("<font color=red><b>Error!</b></font> eMail Failed! The notice that "
                                                "<b>%1</b> has resumed could not be sent (%2) to: ")
                                         .arg(escHtml(base), escHtml(why))
                                   + who);
        });
    log(queued ? QStringLiteral("An eMail noting that <b>%1</b> has resumed was queued for: ").arg(escHtml(base)) + who
               : QStringLiteral("<font color=red><b>Error!</b></font> eMail Failed! The notice that <b>%1</b> has "
                                "resumed could not be sent to: ")
                         .arg(escHtml(base))
                   + who);
}

QString BaseTracker::offlineReport(const QString &leaveOut) const
{
    QString out = QStringLiteral("<br>Tracking <b>%1</b> Base Stations for any offline status events.<br>")
                      .arg(m_monitored.size());
    if (m_stale.empty())
        return out + QStringLiteral("There are <font color=green><b>NO</b></font> offline events at this time.<br>");
    QStringList escaped;
    for (const QString &n : m_monitored)
        escaped << escHtml(n);
    out += joinWithBreaks(escaped, 6, QStringLiteral(",&nbsp;&nbsp;"), QStringLiteral("&nbsp;&nbsp;&nbsp;"))
        + QStringLiteral("<br>");
    const int k = indexOfStale(leaveOut);
    const int n = int(m_stale.size()) - (k >= 0 ? 1 : 0);
    if (k >= 0 && m_stale.size() >= 3)
        out += QStringLiteral("<br>There are <font color=red><b>%1</b></font> <b>OTHER</b> offline Base Stations besides "
                              "the above:<br>")
                   .arg(n);
    else
        out += QStringLiteral("<br>There are <font color=red><b>%1</b></font> other offline Base Stations%2")
                   .arg(n)
                   .arg(m_stale.size() <= 2 ? QStringLiteral(". <br>") : QStringLiteral(" as follows:<br>"));
    const QLocale c = QLocale::c();
    auto when = [&](const QDateTime &t) {
        return t == m_longAgo ? QStringLiteral("Never") : c.toString(t.toLocalTime(), QStringLiteral("ddd 'at' hh:mm:ss"));
    };
    QStringList rows;
    for (size_t i = 0; i < m_stale.size(); ++i) {
        if (int(i) == k)
            continue;
        const StaleBase &e = m_stale[i];
        QString unused;
        const QString to = e.emailTo.isEmpty() ? ownerNote(e, &unused) : e.emailTo;
        rows << QStringLiteral("<tr><td><b>%1</b></td><td>%2</td><td>%3<b>%4</b></td><td>%5</td><td>[%6]</td><td>%7</td>"
                               "<td>%8</td><td>%9</td></tr>")
                    .arg(escHtml(e.mountPt), MountPt::typeNameOf(e.type), QString::number(e.rptCnt),
                         e.pending ? QStringLiteral("-Pending Remove") : QString(), QString::number(e.emailCnt),
                         escHtml(to), when(e.first), when(e.last), when(e.lastEmail));
    }
    if (!rows.isEmpty()) {
        std::sort(rows.begin(), rows.end());
        out += QStringLiteral("<table id=btbl><tr><th style=min-width:150px>&nbsp;Base name&nbsp;</th>    <th "
                              "style=min-width:50px>&nbsp;Base<br>Type&nbsp;</th>    <th style=min-width:50px>&nbsp;Rpt"
                              "<br>Cnt&nbsp;</th>    <th style=min-width:50px>&nbsp;eMail<br>Cnt&nbsp;</th>    <th "
                              "style=min-width:50px>&nbsp;eMail To&nbsp;</th>    <th style=min-width:50px>&nbsp;First<br>"
                              "Detect Time&nbsp;</th>    <th style=min-width:50px>&nbsp;Last<br>Detect Time&nbsp;</th>"
                              "    <th style=min-width:50px>&nbsp;Last Sent<br>eMail Time&nbsp;</th></tr> %1 </table>")
                   .arg(rows.join(QLatin1Char(' ')));
    }
    return out;
}
