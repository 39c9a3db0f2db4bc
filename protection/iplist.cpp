
/*
 * Keeps account of connecting peers and decides which addresses are banned. addConnect and
 * addDisconnect update two tables: m_usage holds the entries that are reported on, m_counters one
 * record for each address, from which decideBan takes its trip counts before it calls the long
 * banIP. Quick bans and restored bans have methods of their own, but all three ways pass
 * makeRoomForBan before they append to m_bans. Gaps and idle times use the monotonic clock, ban
 * ends use UTC seconds. init() sets the size limit that the tables are trimmed by.
 */
#include "protection/iplist.h"
#include "protection/banalerts.h"

#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/netaddress.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "protection/ipgeolookup.h"
#include "protection/ipkey.h"
#include "protection/iplisthost.h"

#include <QHostAddress>
#include <QLocale>

#include <algorithm>
#include "foundation/texthelpers.h"

namespace {

const QString kIpListOwner = QStringLiteral("SYS");

} // namespace

// addConnect takes a record with this agent as standing for a ban, not for a connection: it counts
// nothing, leaves the first and last seen times at 0 and starts no look-up.
const QString IPlist::kPermAgent = QStringLiteral("PERM_BANNED_IP");

// Goes by way of the key, so the padded and the unpadded form of an address give the same link.
QString IPlist::ipLink(const QString &key)
{
    return ipEntryLink(ipKeyDisplay(ipKeyOf(key)));
}

bool IPlist::isLocalKey(const IpKey &key)
{
    if (!key.isValid())
        return false;
    // The two helpers are given different forms of the address, the padded and the unpadded one; a
    // yes from either is enough.
    if (key.isV4())
        return isLocalIp(key.text) || IPlist::isLocalIP(unpadIpText(key.text));
    const QHostAddress a(key.text);
    return a.isLoopback() || a.isLinkLocal() || a.isUniqueLocalUnicast() || a.isMulticast() || a.isSiteLocal();
}

IPlist::IPlist(Clock *clock, AppSettings *settings, QObject *parent)
    : QObject(parent), m_clock(clock ? clock : Clock::instance()), m_settings(settings ? settings : AppSettings::instance())
{
    // Null arguments were replaced by the shared instances above, so the clock can be read from
    // here on.
    m_lastPriorSweepMs = nowMs();
    m_monitorAgents = defaultMonitorAgents();
    resetBlockedEmails();
    mergeReservedMountNames();
    m_recent.reserve(100);
    // The look-up object is a child and goes with the list. Passing this as the context of the
    // connection ends it when the list is destroyed, so the lambda is not called on a dead object.
    m_geoLookup = new IpGeoLookup(this);
    connect(m_geoLookup, &IpGeoLookup::located, this,
            [this](const QString &key, const IpGeoRecord &rec, bool op) { attachGeo(key, rec, op); });
}

IPlist::~IPlist() = default;

QStringList IPlist::reservedMountNames()
{
    return {QStringLiteral("VESK"),        QStringLiteral("NTRIP"),     QStringLiteral("Ntrip"),
            QStringLiteral("AutoBan"),     QStringLiteral("unauthorized"), QStringLiteral("Unauthorized"),
            QStringLiteral("authorized"),  QStringLiteral("Authorized"), QStringLiteral("sitemap.xml"),
            QStringLiteral("index.php"),   QStringLiteral("index.asp"), QStringLiteral("xmlrpc.xml"),
            QStringLiteral("200"),         QStringLiteral("RTCM"),      QStringLiteral("RTCM2"),
            QStringLiteral("RTCM21"),      QStringLiteral("RTCM22"),    QStringLiteral("RTCM23"),
            QStringLiteral("RTCM3"),       QStringLiteral("RTCM31"),    QStringLiteral("RTCM32"),
            QStringLiteral("RTCM33"),      QStringLiteral("RTCM34"),    QStringLiteral("RTCM35"),
            QStringLiteral("CMR"),         QStringLiteral("UBX")};
}

QStringList IPlist::defaultBlockedEmails()
{
    return {QStringLiteral("none@none.com"), QStringLiteral("test@test.com"), QStringLiteral("a@a.com"),
            QStringLiteral("abc@abc.com"), QStringLiteral("no@email.com")};
}

QStringList IPlist::defaultMonitorAgents()
{
    return {QStringLiteral("VESK-Monitor/1."), QStringLiteral("VESK-Monitor/2."), QStringLiteral("vARIZErez/0."),
            QStringLiteral("vARIZErez/1."), QStringLiteral("vARIZErez/2.")};
}

// The console is stored first because log() drops its text without one. A null host is allowed:
// credentials then never count as passed and the near-name check in addDisconnect is skipped.
void IPlist::init(bool verbose, Console *console, IpListHost *host)
{
    m_verbose = verbose;
    m_console = console;
    m_host = host;
    if (m_verbose)
        log(QStringLiteral("In IPlist::init()"), 6);
    loadBannedIPdetails(false, false);
    // The other tables take their limits from this one: 8000 usage entries mean 32000 counter
    // records, 333 mean 1332.
    m_usageCap = m_settings->getSwitch(QStringLiteral("Misc"), QStringLiteral("smMemory"), false) ? 333 : 8000;
    clearLists();
    // addConnect trims only once the size is above the cap, so the list can reach the cap plus
    // one; the spare places cover that.
    m_usage.reserve(m_usageCap + 10);
}

void IPlist::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(kIpListOwner, kIpListOwner, text, false, level, 0);
}

// For gaps, idle times and note intervals, which a change of the system time must not disturb.
qint64 IPlist::nowMs() const
{
    return m_clock->monotonicMs();
}

// For ban ends and seen times, which have to keep their meaning outside this run.
qint64 IPlist::nowUtcSecs() const
{
    return m_clock->nowUtc().toSecsSinceEpoch();
}

// ---- ban counters ------------------------------------------------------------------

IpBanCounters &IPlist::countersFor(const QString &key)
{
    auto it = m_counters.find(key);
    if (it != m_counters.end())
        return it.value();
    // Trimmed before the insertion, so the new record cannot be dropped at once. The returned
    // reference points into the table and a later call may trim it; take it anew after such a
    // call.
    if (m_counters.size() >= 4 * m_usageCap)
        trimCounters();
    return m_counters[key];
}

// Only looks: unlike countersFor it adds no record, and gives null for an unknown or invalid
// address.
const IpBanCounters *IPlist::countersOf(const QString &ip) const
{
    const IpKey k = ipKeyOf(ip);
    auto it = m_counters.constFind(k.text);
    return (k.isValid() && it != m_counters.constEnd()) ? &it.value() : nullptr;
}

void IPlist::trimCounters()
{
    // The oldest idle addresses that are not banned go first.
    QVector<QPair<qint64, QString>> idle;
    // Every address is collected here; bans are checked only at removal. Sorting the pairs puts
    // the oldest last event first.
    for (auto it = m_counters.constBegin(); it != m_counters.constEnd(); ++it)
        idle.append({it->lastEventMs, it.key()});
    std::sort(idle.begin(), idle.end());
    // Going down to nine tenths leaves room for many new addresses before the next sort: with a
    // cap of 8000, from 32000 to 28800.
    const int target = 4 * m_usageCap * 9 / 10;
    for (const auto &p : idle) {
        if (m_counters.size() <= target)
            break;
        if (findBanIndex(p.second) < 0)
            m_counters.remove(p.second);
    }
    // Reached with work left only when banned addresses fill the table. Then the oldest go whether
    // banned or not, so that the limit holds; a key removed above is simply not found.
    for (int i = 0; m_counters.size() >= 4 * m_usageCap && i < idle.size(); ++i)
        m_counters.remove(idle.at(i).second);
}

void IPlist::forgetIdleCounters()
{
    // The period is in hours. The 64-bit product matters, as a 32-bit one would overflow from 597
    // hours on.
    const qint64 limit = qint64(m_cfg.forgivePeriod) * 3600 * 1000;
    const qint64 now = nowMs();
    for (auto it = m_counters.begin(); it != m_counters.end();) {
        if (now - it->lastEventMs > limit && findBanIndex(it.key()) < 0)
            it = m_counters.erase(it);
        else
            ++it;
    }
}

// ---- accounting and bans --------------------------------------------------------

void IPlist::addConnect(const MountPt *peer, const QString &sentAgent, bool pushInAttempt, bool bad)
{
    if (!peer)
        return;
    // The records keep what a client sent with its secrets masked: every
    // page, link, report and file that shows a record reads it from here.
    const QString agent = maskAgentSecrets(sentAgent);
    const IpKey key = ipKeyOf(peer->ipAddress());
    if (!key.isValid())
        return;
    const MountPt &m = *peer;
    if (m_verbose)
        log(QStringLiteral("In TheServer::addConnect (%1:%2, Is Push:%3, MountPt:<b>%4</b>, Agent:%5, [%6:%7]) IsBad:%8")
                .arg(escHtml(key.text))
                .arg(m.port())
                .arg(pushInAttempt ? QStringLiteral("True") : QStringLiteral("False"), escHtml(maskCredentials(m.name())),
                     escHtml(agent), escHtml(m.userName()), m.shownPassword(),
                     bad ? QStringLiteral("Yes") : QStringLiteral("No")),
            6);
    QString name = m.name();
    // Each command with the "VESK::" prefix is recorded under one name, whatever follows the
    // prefix. Masking comes after the choice so that it covers the alias too.
    if (name.contains(QLatin1String("UNKNOWN_MT_PNT")))
        name = m.alias();
    else if (name.startsWith(QLatin1String("VESK::")))
        name = QStringLiteral("VESKcmd");
    name = maskCredentials(name);
    // Done before the entry is searched for, since trimming could move entries and spoil the index
    // and reference used below.
    if (m_usage.size() > m_usageCap)
        trimUsageEntries();

    const bool bannedRecord = agent == kPermAgent;
    const qint64 now = nowMs();
    const qint64 nowUtc = nowUtcSecs();
    if (!bannedRecord) {
        IpBanCounters &c = countersFor(key.text);
        // After a quiet time longer than the forgive period the streaks start over, but
        // connections and banCount stay, so decideBan still knows an address that was banned
        // before.
        if (c.lastEventMs > 0 && now - c.lastEventMs > qint64(m_cfg.forgivePeriod) * 3600 * 1000) {
            c.badInRow = 0;
            c.quickBadCount = 0;
        }
        // lastEventMs is also set by addDisconnect, so after an ended connection this is the pause
        // before the reconnect. 0 stands for a first contact.
        c.reconnectGapMs = c.lastEventMs > 0 ? now - c.lastEventMs : 0;
        c.lastEventMs = now;
        ++c.connections;
    }
    const bool credentialsOk = m_host && !bannedRecord && m_host->credentialsPass(*peer, pushInAttempt);

    const int i = findUsageEntry(m, agent, pushInAttempt, true, false, false);
    if (i >= 0) {
        IpUsageEntry &e = m_usage[i];
        e.reconnectGapMs = e.lastSeenMs > 0 ? now - e.lastSeenMs : 0;
        e.lastSeenMs = now;
        e.lastSeenUtc = nowUtc;
        // Back to 0 so that addDisconnect accepts the duration of this connection even when it is
        // very short.
        e.lastDurationSec = 0;
        if (!bannedRecord) {
            ++e.activeCount;
            ++e.connectionCount;
        }
        e.credentialsOk = credentialsOk;
        // portCount counts changes, not different ports: 5000, 5001 and 5000 again give 3, with a
        // range of 5000 to 5001.
        if (e.port != m.port()) {
            const int port = m.port();
            if (port < e.lowPort)
                e.lowPort = port;
            else if (port > e.highPort)
                e.highPort = port;
            e.port = port;
            ++e.portCount;
            e.slotLabel = m.slotLabel();
        }
        // Folds the names used under one entry. "A" followed by "B" becomes "Mixed" and stays so.
        // A "Table_Request" mark is taken off for the comparison and put back: "Table_Request"
        // followed by "A" gives "Table_Request,A", and a following "B" gives
        // "Table_Request,Mixed".
        if (e.mountName != name) {
            const QString trimmed = name.trimmed();
            QString t = e.mountName;
            const bool table = t.contains(QLatin1String("Table_Request"));
            if (table)
                t.remove(QLatin1Char(',')).remove(QLatin1String("Table_Request"));
            if (t.isEmpty())
                t = trimmed;
            t = t == trimmed ? trimmed : QStringLiteral("Mixed");
            if (table)
                t.prepend(QStringLiteral("Table_Request,"));
            e.mountName = t;
        }
        // Takes over a location already known from another entry of the address. It is copied, so
        // the entries do not share one record.
        const int j = findUsageIndex(0, key.text);
        if (!e.geo && j >= 0 && j != i && m_usage.at(j).geo)
            e.geo = std::make_shared<IpGeoRecord>(*m_usage.at(j).geo);
        return;
    }

    IpUsageEntry e;
    e.ipText = key.text;
    e.ipValue = key.v4;
    e.agent = agent;
    e.mountName = name;
    e.userName = m.userName();
    e.credentialsOk = credentialsOk;
    e.slotLabel = m.slotLabel();
    // Both ends of the port range start at this port, which the update above relies on when it
    // widens only one of them.
    e.port = e.lowPort = e.highPort = m.port();
    e.portCount = 1;
    e.isPush = pushInAttempt;
    e.isRelay = m.type() == MountPtType::Relay;
    e.isRawTcp = m.type() == MountPtType::RawTcp;
    if (bannedRecord) {
        e.firstSeenUtc = e.lastSeenUtc = 0;
    } else {
        e.firstSeenUtc = e.lastSeenUtc = nowUtc;
        e.firstSeenMs = e.lastSeenMs = now;
        e.activeCount = 1;
        e.connectionCount = 1;
    }
    const int j = findUsageIndex(0, key.text);
    if (j >= 0 && m_usage.at(j).geo)
        e.geo = std::make_shared<IpGeoRecord>(*m_usage.at(j).geo);
    m_usage.append(e);
    // A look-up is asked for only when no location could be taken over, and never for a ban's own
    // record.
    if (!e.geo && !bannedRecord) {
        if (m_verbose)
            log(QStringLiteral("DEBUG NOTE: Starting request for IP data on [%1] here").arg(escHtml(key.text)), 2);
        lookUpIP(key.text);
    }
}

// Closes the books on a connection: finds its usage entry, adds up the time, updates the streaks
// of the address and then lets decideBan judge them. The index is -1 when no entry was found; then
// nothing is counted and the result is just whether the address is banned now. A null entryIndex
// ends the call before anything is recorded.
bool IPlist::addDisconnect(const MountPt *peer, const QString &sentAgent, const QString &analysis, bool pushInAttempt,
                           bool bad, int nmeaCount, qint64 elapsedMs, int *entryIndex)
{
    const QString agent = maskAgentSecrets(sentAgent); // as addConnect keeps it
    if (!entryIndex)
        return false;
    *entryIndex = -1;
    if (!peer)
        return false;
    const IpKey key = ipKeyOf(peer->ipAddress());
    if (!key.isValid())
        return false;
    if (m_verbose)
        log(QStringLiteral("In addDisconnect( %1 : %2 ) <br>&nbsp;&nbsp;&nbsp;Name:[%3], <br>&nbsp;&nbsp;&nbsp;Agent:[%4], "
                           "<br>&nbsp;&nbsp;&nbsp;User:[%5:%6], Push:%7, IsBad:%8, NMEAcnt:%9")
                .arg(escHtml(key.text), QString::number(peer->port()), escHtml(maskCredentials(peer->name())), escHtml(agent),
                     escHtml(peer->userName()), peer->shownPassword(),
                     pushInAttempt ? QStringLiteral("True") : QStringLiteral("False"),
                     bad ? QStringLiteral("Yes") : QStringLiteral("No"), QString::number(nmeaCount)),
            6);
    int i = findUsageEntry(*peer, agent, pushInAttempt, false, true, true);
    // The second search, with one flag changed, runs only when the first finds nothing.
    if (i < 0)
        i = findUsageEntry(*peer, agent, pushInAttempt, true, true, true);
    bool result = false;
    if (i >= 0) {
        IpUsageEntry &e = m_usage[i];
        // An end of 2 seconds or less is left out when a duration is already noted since the last
        // connect. Time is added in whole seconds, so 2500 ms count as 2.
        if (e.lastDurationSec == 0 || elapsedMs > 2000) {
            e.lastDurationSec = elapsedMs / 1000;
            e.connectedSec += e.lastDurationSec;
        }
        // Turned to good before the counters are touched, so an exempt agent never builds up a
        // streak.
        if (bad && isExemptAgent(agent, key.text))
            bad = false;
        const qint64 now = nowMs();
        e.lastSeenMs = now;
        e.lastSeenUtc = nowUtcSecs();
        e.nmeaCount += nmeaCount;
        IpBanCounters &c = countersFor(key.text);
        c.lastEventMs = now;
        if (bad) {
            ++e.badCount;
            ++c.badInRow;
            // The gap is the one addConnect measured when the address last connected. 0 means
            // there was no earlier event, so it does not count as quick. Twenty quick ones make
            // decideBan choose a sandbox.
            if (c.reconnectGapMs >= 1 && c.reconnectGapMs <= 899)
                ++c.quickBadCount;
        } else if (!(m_host && m_host->isNearMountPtName(peer->displayName()))) {
            c.badInRow = 0;
            c.quickBadCount = 0;
        }
        if (e.activeCount > 0)
            --e.activeCount;
        // Called after the counters are updated, so that this end counts towards the trip.
        result = decideBan(key.text, e.mountName, e.userName, e.agent, analysis, pushInAttempt);
        if (result) {
            // Fetched again because decideBan also calls countersFor, which may have trimmed the
            // table. The streak restarts at 0, and with banCount above 0 secondTripCnt applies
            // next time.
            IpBanCounters &after = countersFor(key.text);
            after.badInRow = 0;
            after.quickBadCount = 0;
            ++after.banCount;
        }
    } else {
        result = isBanned(key.text, nullptr);
    }
    if (m_verbose)
        log(QStringLiteral("In addDisconnect( result: %1 on active count is: %2) ")
                .arg(i >= 0 ? QStringLiteral("Match found, Disconnected") : QStringLiteral("No Match Found"))
                .arg(i >= 0 ? m_usage.at(i).activeCount : -1),
            6);
    *entryIndex = i;
    return result;
}

// Weighs the bad ends in a row against the trip count. Exemption by address or agent is settled
// before any counting, and an address below the trip count gets its present ban state as the
// answer.
bool IPlist::decideBan(const QString &ip, const QString &mount, const QString &user, const QString &agent,
                       const QString &reason, bool isPush)
{
    const IpKey key = ipKeyOf(ip);
    if (!m_cfg.enableBanLogic || !key.isValid() || isExemptIP(key.text) || isExemptAgent(agent, key.text))
        return false;
    // A copy, so nothing that banIP does can change the figures while they are being weighed.
    const IpBanCounters c = countersFor(key.text);
    qint64 a = c.badInRow;
    qint64 n = c.connections;
    // Push-in connections weigh more by this factor. With a firstTripCnt of 10 a client trips at
    // the 11th bad end in a row; a factor of 2 makes it the 6th, as 12 is above 10.
    if (isPush) {
        a *= m_cfg.pushInMult;
        n *= m_cfg.pushInMult;
    }
    const bool trip = c.banCount == 0 ? a > m_cfg.firstTripCnt : (c.banCount > 0 && a > m_cfg.secondTripCnt);
    if (!trip)
        return isBanned(key.text, nullptr);
    const bool sandbox = c.quickBadCount >= 20;
    // Needs at least two earlier bans as well as more connections than repeatCnt.
    const bool longBan = m_cfg.enableRepeatChecks && c.banCount > 1 && n > m_cfg.repeatCnt;
    banIP(key.text, QString(), mount, user, reason, isPush, sandbox, false, longBan, false, 0);
    if (m_verbose)
        log(QStringLiteral("The IP: %1 has just been <b>%2</b> for %L3 seconds.")
                .arg(escHtml(key.text), longBan ? QStringLiteral("LONG banned") : QStringLiteral("banned"))
                .arg(qint64(m_cfg.banPeriod) * (longBan ? m_cfg.repeatMult : 1)),
            6);
    return true;
}

void IPlist::banIP(const QString &ip, const QString &reason, const QString &name, const QString &user, bool pushIn,
                   bool sandbox)
{
    // The set-up's sandbox is a plain one; the rate and NMEA bans are long.
    banIP(ip, QString(), name, user, reason, pushIn, sandbox, false, !sandbox, false, 0);
}

// Bans one address or an IPv4 range. The steps depend on their order: the address is checked, a
// standing ban is looked for, exemption is tested, the end is set, and only then is room made and
// the entry appended. silent leaves out the alert and the saving; a periodSec of 0 means the
// configured period.
bool IPlist::banIP(const QString &ip, const QString &lastIp, const QString &mount, const QString &user,
                   const QString &note, bool isPush, bool sandbox, bool permanent, bool longBan, bool silent,
                   qint64 periodSec)
{
    if (!m_cfg.enableBanLogic)
        return false;
    // A ban whose time has passed ends first: a new one is a new ban.
    endPassedBans();
    BannedIpEntry e;
    e.ipText = ip;
    if (!fillBanRange(&e)) {
        log(QStringLiteral("The text \"%1\" is no valid address; nothing was banned.").arg(escHtml(ip)), 4);
        return false;
    }
    if (!lastIp.isEmpty() && lastIp != QLatin1String("0")) {
        const IpKey last = ipKeyOf(lastIp);
        // A range needs an IPv4 start and an IPv4 end that is not below it. An end equal to the
        // start is stored as 0, which marks a single address.
        if (!e.firstIp || !last.isV4() || last.v4 < e.firstIp) {
            log(QStringLiteral("The range \"%1 ~ %2\" is no valid range; nothing was banned.").arg(escHtml(ip), escHtml(lastIp)), 4);
            return false;
        }
        e.lastIp = last.v4 == e.firstIp ? 0 : last.v4;
    }
    const int h = findBanIndex(e.ipText);
    // An address that is already banned keeps its end and note; it is only counted and, if asked
    // for, marked as sandboxed. Ranges skip this test and are added as entries of their own.
    if (h >= 0 && e.lastIp == 0) {
        ++m_bansIssued;
        if (sandbox) {
            ++m_sandboxedCount;
            m_bans[h].sandboxed = true;
            if (m_cfg.showBANevents)
                log(QStringLiteral("The IP %1 [%2] has now been sandboxed.")
                        .arg(escHtml(m_bans.at(h).ipText), escHtml(m_bans.at(h).mountName)),
                    4);
        }
        return true;
    }
    const qint64 period = periodSec > 0 ? periodSec : m_cfg.banPeriod;
    // With a period of 600 and a repeatMult of 24 a long ban lasts 14400 seconds. The entry's
    // periodSec keeps the plain 600; only the end time shows the longer term.
    const qint64 length = longBan ? period * m_cfg.repeatMult : period;
    // Only a single address is tested for exemption here; a range is taken as given.
    if (e.lastIp == 0 && isExemptIP(e.ipText)) {
        // Not a ban: no count, and said once for as long as the ban would
        // have lasted, however often the address trips the rule meanwhile.
        if (exemptNoteDue(e.ipText, sandbox ? SparedRule::Sandbox : SparedRule::Ban, permanent ? 0 : length))
            log(QStringLiteral("Sorry, the IP %1 [%2] is exempt from being banned, skipping ban step.")
                    .arg(escHtml(ipKeyDisplay(ipKeyOf(e.ipText))), escHtml(mount)),
                2);
        return false;
    }
    ++m_bansIssued;
    e.periodSec = period;
    e.note = note.trimmed();
    e.permanent = permanent;
    // Has to be set before makeRoomForBan, which compares this end with those already in the list.
    if (!permanent)
        e.untilUtc = nowUtcSecs() + length;
    e.mountName = mount;
    e.userName = user;
    e.isPush = isPush;
    e.sandboxed = sandbox;
    if (!makeRoomForBan(e))
        return false;
    if (sandbox) {
        ++m_sandboxedCount;
        log(QStringLiteral("The IP %1 [%2] has been sandboxed.").arg(escHtml(e.ipText), escHtml(mount)), 4);
    }
    m_bans.append(e);
    noteBanEnd(e);
    if (!silent)
        alertBan(e, note);
    if (m_cfg.showBANevents) {
        QString d;
        if (permanent) {
            d = QStringLiteral("<b>EVER again</b>");
        } else {
            // Below one day the clock time is enough; a longer ban also shows the weekday and
            // date.
            const QDateTime end = QDateTime::fromSecsSinceEpoch(e.untilUtc).toLocalTime();
            d = QStringLiteral("for the next ~<b>%1</b> until %2")
                    .arg(durationText(length * 1000, false, true),
                         QLocale::c().toString(end, length < 86400 ? QStringLiteral("hh:mm ap")
                                                                   : QStringLiteral("ddd MMMM d hh:mm ap")));
        }
        log(QStringLiteral("The IP <b>%1</b> has just been <font size=4 color=red><b>BANNED</b></font> from connecting %2")
                .arg(ipLink(e.ipText), d),
            4);
    }
    removeOldBanned(true);
    // Only permanent bans are written out at this point.
    if (permanent && !silent)
        saveBannedIPdetails();
    noteBanEvent(QStringLiteral("Banned <font color=red><b>%1</b></font> &nbsp;&nbsp; [<b>%2</b>] &nbsp;&nbsp;&nbsp; at %3 (localtime)")
                     .arg(ipLink(e.ipText), escHtml(mount),
                          QLocale::c().toString(m_clock->nowUtc().toLocalTime(), QStringLiteral("h:mm:ss AP on ddd MMM dd"))),
                 150);
    return false;
}

// Client and push-in bans have separate switches and separate calls. For a permanent ban endsUtc
// stays an invalid time, so the receiver must check it before showing an end.
void IPlist::alertBan(const BannedIpEntry &ban, const QString &reason)
{
    if (!m_banAlerts || !(ban.isPush ? m_banAlerts->isPushInReportOn() : m_banAlerts->isClientReportOn()))
        return;
    BanRecord record;
    record.ip = ipKeyDisplay(ipKeyOf(ban.ipText));
    if (!ban.permanent)
        record.endsUtc = QDateTime::fromSecsSinceEpoch(ban.untilUtc, Qt::UTC);
    record.reason = reason;
    record.mountPt = ban.mountName;
    record.userName = ban.userName;
    record.pushIn = ban.isPush;
    record.useReport = entryReport(indexOfIp(ban.ipText));
    if (ban.isPush)
        m_banAlerts->onBaseIpBanEvent(record);
    else
        m_banAlerts->onIpBanEvent(record);
}

bool IPlist::makeRoomForBan(const BannedIpEntry &entry)
{
    if (m_bans.size() < maxBans())
        return true;
    // A full list gives up the temporary ban that ends first; permanent
    // bans are the operator's and stay.
    int first = -1;
    for (int i = 0; i < m_bans.size(); ++i) {
        if (!m_bans.at(i).permanent && (first < 0 || m_bans.at(i).untilUtc < m_bans.at(first).untilUtc))
            first = i;
    }
    // The new ban must last at least as long as the one it replaces. With bans ending at 1000 and
    // 2000 in a full list, a new one ending at 1500 replaces the first, and one ending at 900 is
    // refused. A permanent ban displaces any temporary one, but is refused when all entries are
    // permanent.
    if (first >= 0 && (entry.permanent || m_bans.at(first).untilUtc <= entry.untilUtc)) {
        m_bans.remove(first);
        return true;
    }
    log(QStringLiteral("The ban list is full (%L1 entries); the IP %2 was not banned.").arg(m_bans.size()).arg(escHtml(entry.ipText)), 2);
    return false;
}

// Newest line first. The caller's cap must be at least 1, and it is applied to the shared list:
// after quick bans have filled it to 200 lines, one call from banIP cuts it to 150.
void IPlist::noteBanEvent(const QString &line, int cap)
{
    while (m_banEventLines.size() >= cap)
        m_banEventLines.removeLast();
    m_banEventLines.prepend(line);
}

// A short ban with a period of its own. It raises no mail and saves nothing, and an address that
// is already banned is only counted, without a longer term.
void IPlist::quickBanIP(const QString &ip, const QString &mount, const QString &user, const QString &note, bool isPush)
{
    if (!m_cfg.enableBanLogic)
        return;
    endPassedBans();
    const IpKey key = ipKeyOf(ip);
    if (!key.isValid()) {
        log(QStringLiteral("The text \"%1\" is no valid address; nothing was quick banned.").arg(escHtml(ip)), 4);
        return;
    }
    if (findBanIndex(key.text) >= 0) {
        ++m_bansIssued;
        ++m_quickBansIssued;
        return;
    }
    if (isExemptIP(key.text)) {
        if (exemptNoteDue(key.text, SparedRule::QuickBan, m_cfg.qbBanPeriod))
            log(QStringLiteral("Sorry, the IP %1 [%2] is exempt from being quick banned, skipping ban step.")
                    .arg(escHtml(key.text), escHtml(mount)),
                4);
        return;
    }
    ++m_bansIssued;
    ++m_quickBansIssued;
    BannedIpEntry e;
    e.ipText = key.text;
    // The result needs no check here, because the key was found valid above.
    fillBanRange(&e);
    e.note = note.trimmed();
    qint64 period = m_cfg.qbBanPeriod;
    const int prior = findPriorQuickBan(key.text);
    // A repeat lasts a fifth longer than the earlier quick ban on record: 300 seconds become 360.
    // Fractions of a second are cut off.
    if (prior >= 0)
        period = qint64(m_priorQuickBans.at(prior).periodSec * 1.2);
    e.periodSec = period;
    e.untilUtc = nowUtcSecs() + period;
    e.mountName = mount;
    e.userName = user;
    e.isPush = isPush;
    e.quickBan = true;
    if (!makeRoomForBan(e))
        return;
    m_bans.append(e);
    noteBanEnd(e);
    if (m_cfg.showBANevents)
        log(QStringLiteral("The IP <b>%1</b> [User:%2] has just been <font size=4 color=red><b>Quick&nbsp;BANNED</b></font> "
                           "from&nbsp;connecting&nbsp;[Mpt:%3]&nbsp;for&nbsp;next&nbsp;%L4&nbsp;sec.")
                .arg(ipLink(key.text), escHtml(user), escHtml(mount), localNumber(period)),
            2);
    noteBanEvent(QStringLiteral("Quick Banned <font color=red><b>%1</b></font> &nbsp;&nbsp; [<b>%2</b>] &nbsp;&nbsp;&nbsp; at %3 (localtime)")
                     .arg(ipLink(key.text), escHtml(mount),
                          QLocale::c().toString(m_clock->nowUtc().toLocalTime(), QStringLiteral("h:mm:ss AP on ddd MMM dd"))),
                 200);
}

bool IPlist::exemptNoteDue(const QString &ip, SparedRule rule, qint64 periodSec)
{
    const IpKey key = ipKeyOf(ip);
    // The rule is part of the id, so a note about a spared ban does not silence one about a quick
    // ban. Text that is no address is used as it stands.
    const QString id = QString::number(int(rule)) + QLatin1Char('|') + (key.isValid() ? key.text : ip);
    const qint64 now = nowMs();
    const auto it = m_exemptNotedUntilMs.constFind(id);
    if (it != m_exemptNotedUntilMs.constEnd() && now < it.value())
        return false;
    // A permanent ban spared is said once an hour.
    m_exemptNotedUntilMs.insert(id, now + 1000 * (periodSec > 0 ? periodSec : 3600));
    // Beyond 256 notes the expired ones are dropped. The one just added ends in the future and
    // stays, as do others still running, so 256 is not a hard limit.
    if (m_exemptNotedUntilMs.size() > 256) {
        for (auto e = m_exemptNotedUntilMs.begin(); e != m_exemptNotedUntilMs.end();)
            e = e.value() <= now ? m_exemptNotedUntilMs.erase(e) : e + 1;
    }
    return true;
}

// Counts the connection whether or not the rate check is on; the settings decide only the verdict.
// The limit itself is still allowed: at a rate of 60 the 61st connection is the first to return
// true.
bool IPlist::noteRecentConnect(const QString &ip)
{
    const IpKey key = ipKeyOf(ip);
    if (!key.isValid())
        return false;
    const bool show = m_host && m_host->isShowIpUses();
    const qint64 now = nowMs();
    for (RecentIpRecord &r : m_recent) {
        if (r.key != key.text)
            continue;
        ++r.minuteCount;
        r.lastSeenMs = now;
        if (show)
            log(QStringLiteral("The IP <b>%1</b> has been <b>UPDATED</b> in the recentIPlist with %2 connections (~%3 users)")
                    .arg(ipLink(key.text))
                    .arg(r.minuteCount)
                    .arg(r.userCount),
                2);
        if (m_cfg.enableBanLogic && m_cfg.enableConnectionPerMinute && r.minuteCount > m_cfg.ConnectionPerMinuteRate) {
            if (show)
                log(QStringLiteral("<font color==red><b>OVER CONNECTED</b></font>, The IP <b>%1</b> has reached the "
                                   "<b>MAX_CONNECTONS_PER_MINUTE</b> with %2 connections.")
                        .arg(ipLink(key.text))
                        .arg(r.minuteCount),
                    2);
            return true;
        }
        return false;
    }
    RecentIpRecord r;
    r.key = key.text;
    r.minuteCount = 1;
    r.userCount = 1;
    r.lastSeenMs = now;
    m_recent.append(r);
    if (show)
        log(QStringLiteral("The IP <b>%1</b> has been <b>Added</b> to the recentIPlist ").arg(ipLink(key.text)), 2);
    return false;
}

void IPlist::forgiveConnect(const QString &ip)
{
    const IpKey key = ipKeyOf(ip);
    if (!key.isValid())
        return;
    for (RecentIpRecord &r : m_recent) {
        if (r.key == key.text) {
            // Stops at 0, so forgiving more than was counted cannot give the address credit for
            // later connections.
            if (r.minuteCount > 0)
                --r.minuteCount;
            return;
        }
    }
}

void IPlist::noteSessionPage(const QString &ip)
{
    const IpKey key = ipKeyOf(ip);
    // A newer page overwrites the older time, so the window that hadSessionPage tests runs from
    // the latest page.
    if (key.isValid())
        m_sessionPages.insert(key.text, nowMs());
}

bool IPlist::hadSessionPage(const QString &ip) const
{
    const IpKey key = ipKeyOf(ip);
    if (!key.isValid())
        return false;
    const auto it = m_sessionPages.constFind(key.text);
    return it != m_sessionPages.constEnd() && nowMs() - it.value() <= kSessionAssetMs;
}

void IPlist::addRecentDisconnect(const QString &ip, const QString &mount, const QString &user, qint64 utcSecs)
{
    const IpKey key = ipKeyOf(ip);
    // An exempt address is never sandboxed for its ends: they are not kept.
    if (!key.isValid() || isExemptIP(key.text))
        return;
    RecentDisconnect r;
    r.key = key.text;
    r.mountName = maskCredentials(mount);
    r.userName = user;
    r.lastSeenUtc = utcSecs;
    auto it = m_recentDisconnects.find(key.text);
    if (it == m_recentDisconnects.end()) {
        // Trimmed before the insertion, so the new empty list is not at risk and the iterator
        // stays good.
        if (m_recentDisconnects.size() >= 4 * m_usageCap)
            trimRecentDisconnects();
        it = m_recentDisconnects.insert(key.text, {});
    }
    QVector<RecentDisconnect> &ends = it.value();
    ends.append(r);
    if (m_verbose)
        log(QStringLiteral("Adding: %1 %2 %3 at %4").arg(escHtml(ipKeyDisplay(key)), escHtml(r.mountName), escHtml(user),
                                                         QString::number(utcSecs)),
            2);
    // The address's own ends age out here; the minute task ages the others'.
    ageOut(&ends, nowUtcSecs(), kRecentEndSec);
    // An end reported with an old time can age out as soon as it is added. The address is then
    // removed, so no empty list stays behind.
    if (ends.isEmpty())
        m_recentDisconnects.erase(it);
}

// Puts back a temporary ban whose end is already fixed. Unlike banIP it does not ask whether the
// ban logic is on, adds to no counter and sends no alert. A single address that is already banned
// keeps its standing entry.
void IPlist::addTempBan(const QString &ip, const QString &lastIp, qint64 untilUtc, const QString &note,
                        const QString &mount, bool sandboxed)
{
    BannedIpEntry e;
    e.ipText = ip;
    if (!fillBanRange(&e)) {
        log(QStringLiteral("The text \"%1\" is no valid address; the temporary ban was not restored.").arg(escHtml(ip)), 4);
        return;
    }
    if (!lastIp.isEmpty() && lastIp != QLatin1String("0")) {
        const IpKey last = ipKeyOf(lastIp);
        if (!e.firstIp || !last.isV4() || last.v4 < e.firstIp) {
            log(QStringLiteral("The range \"%1 ~ %2\" is no valid range; the temporary ban was not restored.")
                    .arg(escHtml(ip), escHtml(lastIp)),
                4);
            return;
        }
        e.lastIp = last.v4 == e.firstIp ? 0 : last.v4;
    }
    if (e.lastIp == 0 && findBanIndex(e.ipText) >= 0)
        return;
    if (e.lastIp == 0 && isExemptIP(e.ipText)) {
        log(QStringLiteral("Sorry, the IP %1 [%2] cannot be temp banned, skipping ban step.").arg(escHtml(e.ipText), escHtml(mount)), 4);
        return;
    }
    e.untilUtc = untilUtc;
    e.note = note.trimmed();
    e.mountName = mount.trimmed();
    // The sandbox mark is kept for single addresses only; a range comes back as a plain ban.
    e.sandboxed = sandboxed && e.lastIp == 0;
    if (makeRoomForBan(e)) {
        m_bans.append(e);
        noteBanEnd(e);
    }
}
