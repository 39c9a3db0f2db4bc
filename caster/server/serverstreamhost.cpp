/*
 * Answers what the data streams ask of the caster server and carries out what they request of it.
 * Most calls go straight to the part of the server that knows the answer, with a plain fallback
 * where that part may be absent. Two jobs are done here. One keeps the zide add list, which says
 * whose messages are added to which stream: it lives in the client registry and is rebuilt from
 * the status slots and the push-in processors, at once, after a delay or at a limited rate. The
 * other lists closed data logs and passes them to background file jobs, including those left over
 * from the last run.
 */
#include "caster/server/serverstreamhost.h"

#include "caster/sources/nearest.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/texthelpers.h"

#include "accounts/accountmailer.h"

#include "caster/connection/connectionprotection.h"

#include "accounts/useraccountstore.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/pushinreservation.h"
#include "caster/server/serverpushinhost.h"
#include "caster/server/statusslots.h"
#include "caster/server/serverstores.h"
#include "caster/server/serverstreams.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/theserver.h"
#include "datafiles/datafilejobs.h"
#include "datafiles/ftpmanagement.h"
#include "foundation/appsettings.h"
#include "foundation/datafilelist.h"
#include "foundation/console.h"
#include "foundation/openfileregistry.h"
#include "foundation/timelogfile.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "streams/streamsharedstate.h"

#include <QDir>
#include <QFileInfo>

ServerStreamHost::ServerStreamHost(TheServer &server) : m_server(server)
{
    // Single shot, so one request from scheduleZideAddRefresh leads to one rebuild and the timer
    // then rests until the next request.
    m_zideRefreshTimer.setSingleShot(true);
    connect(&m_zideRefreshTimer, &QTimer::timeout, this, &ServerStreamHost::listZideAddEntries);
}

ServerStreamHost::~ServerStreamHost()
{
    // Does nothing more if the state was released earlier, as the pointer is then null.
    releaseSharedState();
}

void ServerStreamHost::releaseSharedState()
{
    delete m_sharedState;
    // The null lets a second release pass, but it also means that a later sharedState() call makes
    // a new, empty state. Pointers handed out before are invalid from here on.
    m_sharedState = nullptr;
}

int ServerStreamHost::fanOutData(MountPt *mountPt, const QByteArray &data, ProcessStream *source)
{
    // The registry feeds the clients and every stream that adds this one's
    // messages, once each.
    return m_server.clients().fanOutData(mountPt, data, source);
}

bool ServerStreamHost::isQuitting() const
{
    return m_server.isQuitting();
}

qint64 ServerStreamHost::serverUptimeMs() const
{
    return m_server.serverUptimeMs();
}

bool ServerStreamHost::reportDecodeErrs() const
{
    return m_server.settings().reportDecodeErrs();
}

bool ServerStreamHost::acceptAllNMEA() const
{
    return m_server.settings().acceptAllNMEA();
}

StreamSharedState *ServerStreamHost::sharedState()
{
    // Made on first use and owned by this object; callers must not delete it.
    if (!m_sharedState)
        m_sharedState = new StreamSharedState;
    return m_sharedState;
}

StreamCasterTable *ServerStreamHost::streamTable() const
{
    return m_server.casterTable();
}

int ServerStreamHost::getLastStreamUserCount(const QString &name) const
{
    return m_server.counters().getLastStreamUserCount(name);
}

int ServerStreamHost::clientCountForMountPt(const QString &name) const
{
    return m_server.clients().clientCountForMountPt(name);
}

int ServerStreamHost::userCountForMountPt(const QString &displayName) const
{
    return m_server.clients().userCountForMountPt(displayName);
}

QString ServerStreamHost::nearStreamStatusText(const QString &name) const
{
    // The up time of the last NEAR stream of that name.
    QString text;
    // The registry may not exist yet; the text then stays empty.
    if (StreamSlotRegistry *reg = m_server.slotKeeper().existingSlotRegistry()) {
        for (StreamSlot *slot : reg->list(StreamSlotRegistry::Near)) {
            auto *near = qobject_cast<Nearest *>(slot->slotObject());
            // The loop runs on after a match, so with several streams of one name the last in the
            // list wins.
            if (near && near->nearMountPt()->name() == name)
                text = near->upTimeText();
        }
    }
    return text;
}

bool ServerStreamHost::hasNearStreams() const
{
    ServerStreams *streams = m_server.serverStreams();
    // Without a streams object the answer is false, the same as for an empty list.
    return streams && !streams->nearStreams().isEmpty();
}

void ServerStreamHost::reassignNearClients(const QString &name)
{
    m_server.clients().reassignNearClients(name);
}

void ServerStreamHost::setSerialFormatText(const QString &alias, const QString &format)
{
    // There are no serial slots to store it in.
    Q_UNUSED(alias);
    Q_UNUSED(format);
}

// The stream's last chunk goes to the road-side units of every DSRC
// push-out of it whose connection to its remote caster is up.
void ServerStreamHost::sendDsrcMessages(ProcessStream *source)
{
    if (!source)
        return;
    const QString name = source->getMountPt() ? source->getMountPt()->displayName(false) : QString();
    // An empty name must stop here, or it would match push-outs whose mount point has no display
    // name either.
    if (name.isEmpty())
        return;
    // The search does not end at the first match, as several push-outs may carry the same stream,
    // each with its own targets.
    for (StreamSlot *slot : m_server.slotKeeper().slotRegistry()->list(StreamSlotRegistry::PushOut)) {
        auto *out = dynamic_cast<PushedOutBoundData *>(slot);
        if (out && out->connectionState() == StreamSlot::ConnectedWithData && out->isDsrcType()
            && out->udpTargetCount() > 0 && out->slotMountPt()->displayName(false) == name)
            out->sendDsrcDatagrams(source);
    }
}

QString ServerStreamHost::mountPtSourceText(const MountPt *mountPt) const
{
    return mountPt ? mountPt->connectionText(false, true, false, false) : QString();
}

GgaDisplaySink *ServerStreamHost::createGgaDisplay()
{
    // Null when no factory has been set, so the caller has to be ready to go without a display.
    return m_ggaDisplayFactory ? m_ggaDisplayFactory() : nullptr;
}

void ServerStreamHost::listZideAddEntries()
{
    // This is the registry's own list, refilled in place: entries that are not found again below
    // are gone afterwards, and references to old entries must not be kept across a rebuild.
    QVector<ZideAddEntry> &list = m_server.clients().zideAddList();
    list.resize(0);
    // Adds one entry for each source name that is not blank. The names "A", " " and "B " for
    // target T give two entries, A to T and B to T.
    auto add = [&list](MountPt *target, const QString &targetName, const QStringList &names) {
        for (const QString &name : names) {
            const QString source = name.trimmed();
            if (source.isEmpty())
                continue;
            ZideAddEntry e;
            e.sourceName = source;
            e.targetName = targetName;
            e.target = target;
            list.append(e);
        }
    };
    // Entries are grouped by kind in this order, whatever the order of the status slots. The tag
    // is used for the log line only.
    const struct
    {
        int kind;
        const char *tag;
    } order[] = {{StatusSlotInfo::Relay, "rr"},
                 {StatusSlotInfo::PushIn, "pi"},
                 {StatusSlotInfo::Serial, "ss"},
                 {StatusSlotInfo::RawTcp, "raw"}};
    // Collects the mount points met through the status slots, so that the loop over the push-in
    // processors does not add the same target twice.
    QList<const MountPt *> listed;
    const StatusSlots *view = m_server.statusSlots();
    // Without a status view the list is empty, and only the push-in processors further down supply
    // entries.
    const QList<StatusSlotInfo> all = view ? view->statusSlots() : QList<StatusSlotInfo>();
    for (const auto &k : order) {
        int i = -1;
        for (const StatusSlotInfo &s : all) {
            // A raw TCP slot counts only while its source is connected; the other kinds need just
            // a live mount point.
            if (s.kind != k.kind || !s.mountPt || (k.kind == StatusSlotInfo::RawTcp && !s.sourceConnected))
                continue;
            ++i;
            // Noted even if adding is off for the slot: the status slot then decides alone, and
            // the processor loop skips this mount point.
            listed << s.mountPt.data();
            if (m_server.isVerbose())
                m_server.log(QStringLiteral("In updatePFATaddDetails(%1), %2 [#%3] %4 %5")
                                 .arg(QLatin1String(k.tag))
                                 .arg(i)
                                 .arg(escHtml(s.mountPt->alias()), escHtml(s.mountPt->name()), escHtml(s.mountPt->slotLabel())),
                             6);
            if (s.zideAddActive)
                add(s.mountPt.data(), s.mountPt->displayName(false), s.zideAddNames);
        }
    }
    // Catches pushed-in streams whose mount point was not met in the status slots. Their names
    // come from the processor itself instead of a slot.
    for (ProcessStream *stream : m_server.pushInHost().knownStreams()) {
        MountPt *mp = stream->getMountPt();
        if (!mp || listed.contains(mp) || !stream->zide().isZideAddActive())
            continue;
        add(mp, stream->getMountPtName(), stream->zide().getZideAddList());
    }
}

void ServerStreamHost::updateZideAddDetails()
{
    // Rebuilds at once and leaves the time stamp of updatePFATaddDetails alone, so that method may
    // rebuild again right after.
    listZideAddEntries();
}

void ServerStreamHost::scheduleZideAddRefresh()
{
    // A running timer is not restarted, since steady requests would then put the rebuild off again
    // and again. Requests at 0, 400 and 900 ms lead to one rebuild at about 1000 ms.
    if (!m_zideRefreshTimer.isActive())
        m_zideRefreshTimer.start(1000);
}

void ServerStreamHost::dropZideAddEntries(ProcessStream *stream)
{
    if (!stream)
        return;
    const MountPt *mp = stream->getMountPt();
    const QString name = stream->getMountPtName();
    QVector<ZideAddEntry> &list = m_server.clients().zideAddList();
    // Runs from the end because remove() moves the later entries down; going forward would skip
    // the one after each removal.
    for (int i = list.size() - 1; i >= 0; --i) {
        const ZideAddEntry &e = list.at(i);
        // Three kinds of entry go: those whose target no longer exists, those that add to this
        // stream, and those that take from it by name. The test for an empty name keeps an unnamed
        // stream from matching by name.
        if (!e.target || (mp && e.target == mp) || (!name.isEmpty() && e.sourceName == name))
            list.remove(i);
    }
}

int ServerStreamHost::updatePFATaddDetails()
{
    const QVector<ZideAddEntry> &list = m_server.clients().zideAddList();
    // While quitting, the list is left as it stands and only its size is returned.
    if (m_server.isQuitting())
        return list.size();
    if (m_server.isVerbose())
        m_server.log(QStringLiteral("In TheServer::updatePFATaddDetails()"), 6);
    const qint64 now = m_server.nowMs();
    // At most one rebuild in 5 s through this method: after one at 20000, a call at 24999 returns
    // the present size and a call at 25000 rebuilds. A negative stamp lets the call through
    // whatever the time.
    if (m_lastPfatRebuildMs >= 0 && now - m_lastPfatRebuildMs < 5000)
        return list.size();
    m_lastPfatRebuildMs = now;
    listZideAddEntries();
    if (m_server.isVerbose())
        m_server.log(dumpZideAddList(), 6);
    return list.size();
}

QString ServerStreamHost::dumpZideAddList() const
{
    const QVector<ZideAddEntry> &list = m_server.clients().zideAddList();
    if (list.isEmpty())
        return QStringLiteral("The zideAddList() is empty.");
    QString out = QStringLiteral("######################<br>The zideAddList() for all slots contains %1 entries:<br>")
                      .arg(list.size());
    // The names are escaped because the text is HTML. Both go into one arg() call, so that a "%3"
    // inside the first name is not taken for a place marker.
    for (int i = 0; i < list.size(); ++i)
        out += QStringLiteral("&nbsp;&nbsp;&nbsp;Index%1,&nbsp;Slot:<b>%2</b> will get <b>%3</b> added to it.<br>")
                   .arg(i)
                   .arg(escHtml(list.at(i).targetName), escHtml(list.at(i).sourceName));
    return out + QStringLiteral("######################");
}

bool ServerStreamHost::isPeerCasterAgent(const QString &agent) const
{
    return m_server.isPeerCasterAgent(agent);
}

bool ServerStreamHost::hasPushInReservation(const QString &name) const
{
    PushedInReservations *r = m_server.reservations();
    // An alternative name of a reservation counts as well; a negative index means that none was
    // found.
    return r && r->indexOfNameOrAlt(name) >= 0;
}

int ServerStreamHost::pushInReservationUseCount(const QString &name) const
{
    PushedInReservations *r = m_server.reservations();
    return r ? r->getUseCount(name) : 0;
}

QString ServerStreamHost::pushInReservationStrLine(const QString &name) const
{
    PushedInReservations *r = m_server.reservations();
    return r ? r->getCasterEntry(name) : QString();
}

void ServerStreamHost::updatePushInReservationStrLine(const QString &name, const QString &line)
{
    if (PushedInReservations *r = m_server.reservations())
        r->setCasterEntry(name, line);
}

QString ServerStreamHost::pushInReservationOwner(const QString &name) const
{
    PushedInReservations *r = m_server.reservations();
    if (!r)
        return QString();
    // The index is used right away and not kept, as it is only good while the reservations stay
    // unchanged. No match gives an empty text, just as a missing store does.
    const int i = r->indexOfNameOrAlt(name);
    return i >= 0 ? r->reservationAt(i).contact : QString();
}

bool ServerStreamHost::isAnonymousAllowed() const
{
    UserAccountStore *store = m_server.stores().userAccounts();
    // Without an account store, anonymous use is refused.
    return store && store->isAnonymousAllowed();
}

bool ServerStreamHost::isEmailRequiredForAnonymous() const
{
    UserAccountStore *store = m_server.stores().userAccounts();
    return store && store->isEmailRequiredForAnonymous();
}

bool ServerStreamHost::isBaseBandwidthLimitOn() const
{
    if (const ConnectionProtection *p = m_server.protection())
        return p->isBaseBandwidthLimitOn();
    // Without the IP lists the stored ban settings still hold.
    AppSettings *s = AppSettings::instance();
    // Both switches have to be on. A missing one counts as on, so with neither stored the limit
    // applies.
    return s->getSwitch(QStringLiteral("IPbanSettings"), QStringLiteral("enableBanLogic"), true)
        && s->getSwitch(QStringLiteral("IPbanSettings"), QStringLiteral("enableBaseBandwidthLimit"), true);
}

quint64 ServerStreamHost::baseBandwidthLimitBps() const
{
    if (const ConnectionProtection *p = m_server.protection())
        return p->baseBandwidthLimitBps();
    const qint64 bps = AppSettings::instance()->getIPbanSettings(QStringLiteral("BaseBandwidthLimitRate"), 40000).toLongLong();
    // Negative values become 0 before the cast; otherwise -1 would turn into 18446744073709551615,
    // which is no limit in practice. Text that is not a number also ends as 0.
    return quint64(qMax<qint64>(0, bps));
}

bool ServerStreamHost::banIp(const QString &ip, const QString &name, const QString &kind, const QString &reason,
                             int seconds)
{
    ConnectionProtection *p = m_server.protection();
    // False also when there is no protection object, in which case nothing is banned.
    return p && p->banIp(ip, name, kind, reason, seconds);
}

bool ServerStreamHost::sendMail(const QString &address, const QString &name, const QString &subject,
                                const QString &bodyHtml)
{
    AccountMailer *mailer = m_server.mailer();
    return mailer && mailer->sendMail(address, name, subject, bodyHtml, true, false);
}

QString ServerStreamHost::publicAddressText(int listener) const
{
    return m_server.listeners().publicAddressText(listener);
}

QString ServerStreamHost::operatorName() const
{
    return m_server.settings().operatorName();
}

QString ServerStreamHost::operatorEmail() const
{
    return m_server.settings().operatorEmail();
}

QString ServerStreamHost::operatorPhone() const
{
    return m_server.settings().operatorPhone();
}

QString ServerStreamHost::baseReportLink(const QString &name) const
{
    // No report pages are served yet: the name stands alone.
    return name.toHtmlEscaped();
}

// A rolled-over data log goes to a job of its own: zipped and/or sent as
// the Log settings say, at the lowest priority so the streams come first.
void ServerStreamHost::handOffDataFile(const QString &path, const QString &ownerTag, const QString &mountTag)
{
    AppSettings *settings = AppSettings::instance();
    const QString listFile = DataFileList::listFileIn(m_server.dataFilePath());
    // Both settings groups are read here, before the job starts on its own thread.
    auto *job = new FtpManagement(settings->groupSnapshot(QStringLiteral("Log")),
                                  settings->groupSnapshot(QStringLiteral("FTP")), listFile);
    job->setOwner(m_server.console(), ownerTag, mountTag, m_server.isVerbose());
    // The list is keyed by absolute path, and handOnLeftDataFiles compares the folder of each
    // entry with the absolute data folder. A relative name would depend on the working folder.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    job->setFileName(absolute);
    // Listed as completed before the job starts. If the program ends before the job has dealt with
    // the file, the entry is still there for handOnLeftDataFiles in the next run. Writing it after
    // the start could overwrite what the job itself records in the same list.
    DataFileList(listFile, m_server.console(), ownerTag, mountTag, m_server.isVerbose())
        .writeToFileList(absolute, TimeLogFile::eCompleted);
    m_server.dataFileJobs()->start(job, &FtpManagement::handleFile, QThread::LowestPriority);
}

int ServerStreamHost::handOnLeftDataFiles()
{
    AppSettings *settings = AppSettings::instance();
    // With neither zipping nor sending switched on there is nothing to hand on. The entries stay
    // in the list, so a later call can still take them once a switch is on.
    if (!settings->getSwitch(QStringLiteral("Log"), QStringLiteral("compressFile"), false)
        && !settings->getSwitch(QStringLiteral("Log"), QStringLiteral("sendFile"), false))
        return 0;
    const QString owner = QStringLiteral("LOG");
    const QString folder = QDir(m_server.dataFilePath()).absolutePath();
    DataFileList list(DataFileList::listFileIn(m_server.dataFilePath()), m_server.console(), owner, QString(),
                      m_server.isVerbose());
    // A copy of the list: handOffDataFile writes to the list file inside the loop, and that must
    // not disturb the iteration.
    const QMap<QString, int> entries = list.entries();
    // The name ending of the period running now at the streams' rate: a log
    // of that name is the one its stream writes on in. (At another rate a
    // name can read as a running period: "_1150" is also 11:50 to 11:55.)
    const QString runningPeriod =
        TimeLogFile::fileNameFor(QString(), QStringLiteral("dat"), m_server.settings().logInterval(), true);
    int handed = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QFileInfo file(it.key());
        // Takes only completed logs ending in "dat" that lie directly in the data folder, still
        // exist and are not open in this process. Files in subfolders, and entries whose file has
        // been deleted, are passed over.
        if (it.value() != TimeLogFile::eCompleted || file.suffix() != QLatin1String("dat")
            || file.absolutePath() != folder || !file.isFile() || OpenFileRegistry::isOpen(file.absoluteFilePath()))
            continue;
        const QString leaf = file.fileName();
        // Only the ending is compared, so the test works for any stream name in front of it. Such
        // a file is neither handed on nor counted.
        if (leaf.endsWith(runningPeriod))
            continue;
        if (m_server.console())
            m_server.console()->addEntry(owner, QString(),
                                         QStringLiteral("&nbsp;&nbsp;Log file: <b>%1</b> was closed by the last run "
                                                        "and not handed on yet: it is handed on now.")
                                             .arg(leaf.toHtmlEscaped()),
                                         false, 4, 0);
        handOffDataFile(file.absoluteFilePath(), owner, QString());
        // Counts the jobs started, not those finished; they run on after this method returns.
        ++handed;
    }
    return handed;
}

void ServerStreamHost::takeStreamRecords(ProcessStream *stream)
{
    m_server.weeklyLog().takeStreamRecords(stream);
}
