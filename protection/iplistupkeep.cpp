// The IP lists' upkeep: bans that end, old and dangling records, the
// recent-connect rule's sweep and the memory report.
#include "protection/iplist.h"

#include "foundation/clock.h"
#include "foundation/netaddress.h"
#include "foundation/timetexts.h"
#include "protection/ipkey.h"
#include "protection/iplisthost.h"

#include <QLocale>

#include <algorithm>
#include "foundation/texthelpers.h"

// ---- upkeep ---------------------------------------------------------------------------

int IPlist::removeOldBanned(bool force)
{
    // The two clocks are not interchangeable: now is on the scale of addedMs and ages the prior
    // quick bans, while nowUtc is compared with untilUtc to decide which bans have ended.
    const qint64 now = nowMs();
    const qint64 nowUtc = nowUtcSecs();
    int expired = 0;
    // The whole list once the first end has passed: a ban's end is not left
    // to a later scan, and a cap on the passes would leave later bans in force.
    if (force || !endHolds(m_firstBanEndUtc, nowUtc)) {
        // Rebuilt during the pass from the temporary bans that stay. If none stays it keeps the
        // largest value, meaning that no end is due.
        qint64 firstEnd = std::numeric_limits<qint64>::max();
        // i moves on only past a ban that stays, because remove(i) shifts the next ban into the
        // same place.
        for (int i = 0; i < m_bans.size();) {
            const BannedIpEntry &b = m_bans.at(i);
            if (banHolds(b, nowUtc)) {
                if (!b.permanent)
                    firstEnd = qMin(firstEnd, b.untilUtc);
                ++i;
                continue;
            }
            if (m_cfg.showUNBANevents)
                log(QStringLiteral("The IP <b>%1</b> has just been <font size=4 color=green><b>UN-BANNED</b></font> and "
                                   "may now try to connect again.")
                        .arg(ipLink(b.ipText)),
                    4);
            // b refers to an entry inside m_bans, so everything that reads it has to come before
            // m_bans.remove(i) below.
            forgetRecentDisconnects(b);
            // An ended quick ban leaves a record behind under its address. An older record of the
            // same address is replaced and the longer period survives: 600 s now and 3600 s before
            // gives one record with 3600 s, stamped with the present time.
            if (b.quickBan) {
                PriorQuickBan p;
                p.key = b.ipText;
                p.periodSec = b.periodSec;
                p.addedMs = now;
                const int old = findPriorQuickBan(b.ipText);
                if (old >= 0) {
                    p.periodSec = qMax(p.periodSec, m_priorQuickBans.at(old).periodSec);
                    m_priorQuickBans.remove(old);
                }
                m_priorQuickBans.append(p);
                // New records are appended, so the first one is the oldest, and the list stays at
                // 25 entries or fewer.
                while (m_priorQuickBans.size() > 25) {
                    log(QStringLiteral("Removing oldest prior QB, %1, list full.").arg(escHtml(m_priorQuickBans.first().key)), 2);
                    m_priorQuickBans.removeFirst();
                }
            }
            m_bans.remove(i);
            ++expired;
        }
        // Set only after the full pass, when firstEnd has seen each ban that stays. Until that
        // time passes, calls without force skip the scan.
        m_firstBanEndUtc = firstEnd;
    }

    // This sweep has its own gate of 120 s and runs whether or not a ban has ended or force was
    // given.
    if (!m_priorQuickBans.isEmpty() && now - m_lastPriorSweepMs > 120000) {
        m_lastPriorSweepMs = now;
        const int size = m_priorQuickBans.size();
        for (int i = 0; i < m_priorQuickBans.size();) {
            const PriorQuickBan &p = m_priorQuickBans.at(i);
            const qint64 ageSec = (now - p.addedMs) / 1000;
            // A record has to outlive both limits and its address must not be banned at the
            // moment. With a period of 600 s the 3610 s decide, since 1.5 times 600 is only 900;
            // with 7200 s the record stays for 10800 s.
            if (ageSec > p.periodSec * 1.5 && ageSec > 3610 && findBanIndex(p.key) < 0) {
                log(QStringLiteral("&nbsp;&nbsp;Removed entry: %1 of %2, IP: <b>%3</b>, secOnList: %4")
                        .arg(i)
                        .arg(size)
                        .arg(escHtml(p.key))
                        .arg(ageSec),
                    2);
                m_priorQuickBans.remove(i);
            } else {
                ++i;
            }
        }
    }
    return expired;
}

// Lets const readers see a list without ended bans. The cast is valid only while the IPlist object
// itself is not declared const, and a caller must not hold references into m_bans across this
// call, as entries may be removed.
void IPlist::endPassedBans() const
{
    if (!endHolds(m_firstBanEndUtc, nowUtcSecs()))
        const_cast<IPlist *>(this)->removeOldBanned(false);
}

// Has to be told of a new temporary ban, or removeOldBanned(false) could skip its end. The value
// is only lowered here; if the ban with the earliest end is lifted by hand, it stays too early,
// which costs one extra scan that then sets it right.
void IPlist::noteBanEnd(const BannedIpEntry &ban)
{
    if (!ban.permanent)
        m_firstBanEndUtc = qMin(m_firstBanEndUtc, ban.untilUtc);
}

// Takes one address, or a range written as the first address, "to" with a line break, and the last
// address. Returns false when no ban in force matches. A range must match both ends of a ban
// exactly; a part of a banned range is not lifted.
bool IPlist::unbanIP(const QString &text)
{
    // A ban whose time has passed has had its end already, not a second one.
    endPassedBans();
    int i = -1;
    if (text.contains(QLatin1String("to\n"))) {
        const int at = text.indexOf(QLatin1String("to\n"));
        const quint32 first = ipKeyOf(text.left(at).trimmed()).v4;
        const quint32 last = ipKeyOf(text.mid(at + 3).trimmed()).v4;
        for (int j = 0; j < m_bans.size() && i < 0; ++j) {
            if (first && m_bans.at(j).firstIp == first && m_bans.at(j).lastIp == last)
                i = j;
        }
    } else {
        i = findBanIndex(text);
    }
    if (i < 0)
        return false;
    // A copy, since the entry leaves the list here while the counters, the log and the save below
    // still need its data.
    const BannedIpEntry b = m_bans.takeAt(i);
    forgetRecentDisconnects(b);
    if (m_cfg.showUNBANevents)
        log(QStringLiteral("The IP <b>%1</b> has just been <font size=4 color=green><b>UN-BANNED</b></font> and may now "
                           "try to connect again.")
                .arg(b.lastIp ? escHtml(ipIntToText(b.firstIp) + QLatin1Char('~') + ipIntToText(b.lastIp)) : ipLink(b.ipText)),
            4);
    // Only lifting a permanent ban changes what is saved; a temporary one goes without a write.
    if (b.permanent)
        saveBannedIPdetails();
    return true;
}

// Drops the temporary bans as well as the permanent ones before loading, so what is in force
// afterwards is what loadBannedIPdetails puts back.
bool IPlist::resetBanList()
{
    m_bans.clear();
    return loadBannedIPdetails(true, true);
}

// Empties the usage records only. Bans, counters and the recent-disconnect lists stay as they are.
void IPlist::clearLists()
{
    if (m_verbose)
        log(QStringLiteral("In TheServer::clearLists()"), 6);
    m_usage.clear();
}

// Purges usage records without an active connection that were last seen longer ago than the limit.
// An age below 1 does nothing and does not start the gate either.
void IPlist::clearOldEntries(qint64 ageSeconds)
{
    if (m_verbose)
        log(QStringLiteral("In TheServer::clearOldEntries()"), 6);
    if (ageSeconds < 1)
        return;
    const qint64 now = nowMs();
    // At most one pass in 300 s; the first call only starts the gate.
    if (!m_purgeGateSet) {
        m_purgeGateSet = true;
        m_lastPurgeMs = now;
        return;
    }
    if (now - m_lastPurgeMs < 300000)
        return;
    m_lastPurgeMs = now;
    // An age under 300 s is raised to it: 60 gives a limit of 300000 ms.
    const qint64 limitMs = qMax<qint64>(ageSeconds, 300) * 1000;
    const int had = m_usage.size();
    // Called with no text target and no log, memoryUseReport serves purely as a gauge for the log
    // line below.
    const qint64 before = memoryUseReport(nullptr, false);
    // remove_if moves the kept records to the front in their old order, and the distance to the
    // returned position is their number. The rest is leftover until resize(kept) cuts it off.
    const int kept = int(std::remove_if(m_usage.begin(), m_usage.end(),
                                        [&](const IpUsageEntry &e) { return e.activeCount == 0 && now - e.lastSeenMs > limitMs; })
                         - m_usage.begin());
    m_purgedRecords += had - kept;
    m_usage.resize(kept);
    // Comes before the second measurement, which includes m_counters, so that after reflects this
    // step too.
    forgetIdleCounters();
    ++m_purgeRuns;
    const qint64 after = memoryUseReport(nullptr, false);
    log(QStringLiteral("IPlist, stale entries purged for %1 time [%2] (had %L3 entries (%4), %L5 were preserved (%6)) %L7 "
                       "purged items since start")
            .arg(ordinalText(int(m_purgeRuns)),
                 QLocale::c().toString(m_clock->nowUtc().toLocalTime(), QStringLiteral("hh:mm:ss.zzz")))
            .arg(had)
            .arg(bytesText(before))
            .arg(kept)
            .arg(bytesText(after))
            .arg(m_purgedRecords),
        6);
}

// Looks for records that count as connected but never gained a mount point or an agent, and are at
// least ageSeconds old since first seen. One connection is taken off per record and call, so a
// record with three needs three calls to reach zero.
void IPlist::removeDanglingEntries(int ageSeconds)
{
    const qint64 now = nowMs();
    for (IpUsageEntry &e : m_usage) {
        if (!e.mountName.isEmpty() || !e.agent.isEmpty() || e.activeCount <= 0 || now - e.firstSeenMs < qint64(ageSeconds) * 1000)
            continue;
        // c refers to the counters of the address, so the failure also counts towards the other
        // usage records of that address.
        IpBanCounters &c = countersFor(e.ipText);
        --e.activeCount;
        ++c.badInRow;
        ++e.badCount;
        // The record counts as seen now, so clearOldEntries measures its idle time from this
        // moment on.
        e.lastSeenMs = now;
        e.lastSeenUtc = nowUtcSecs();
        log(QStringLiteral("Removed dangling socket entry: %1:%2 Active Cnt %3:%4 Bad Cnt: %5 ")
                .arg(escHtml(e.ipText))
                .arg(e.port)
                .arg(e.activeCount)
                .arg(c.badInRow)
                .arg(e.badCount),
            4);
    }
}

void IPlist::pruneRecentDisconnects(int ageSeconds)
{
    // The age is held between one minute and half an hour: 10 becomes 60, and 7200 becomes 1800.
    const qint64 limit = qBound(60, ageSeconds, 1800);
    const qint64 now = nowUtcSecs();
    for (auto it = m_recentDisconnects.begin(); it != m_recentDisconnects.end();) {
        ageOut(&it.value(), now, limit);
        // Addresses without any end left are dropped, which trimRecentDisconnects relies on when
        // it reads the last element of each list.
        if (it.value().isEmpty())
            it = m_recentDisconnects.erase(it);
        else
            ++it;
    }
}

// Drops ends older than limitSec; one exactly at the limit stays. What remains is then cut to the
// newest kRecentEndsPerAddress, which counts on the ends being stored oldest first.
void IPlist::ageOut(QVector<RecentDisconnect> *ends, qint64 nowUtc, qint64 limitSec)
{
    ends->erase(std::remove_if(ends->begin(), ends->end(),
                               [&](const RecentDisconnect &r) { return nowUtc - r.lastSeenUtc > limitSec; }),
                ends->end());
    if (ends->size() > kRecentEndsPerAddress)
        ends->remove(0, ends->size() - kRecentEndsPerAddress);
}

// Holds the number of addresses below four times m_usageCap, first by age alone and then, if that
// is not enough, by dropping those quiet the longest.
void IPlist::trimRecentDisconnects()
{
    pruneRecentDisconnects(int(kRecentEndSec));
    if (m_recentDisconnects.size() < 4 * m_usageCap)
        return;
    // Still full of addresses that ended connections within the window: the
    // tenth whose last end is oldest goes, so a flood of new addresses does
    // not cost a scan each.
    QVector<QPair<qint64, QString>> last;
    last.reserve(m_recentDisconnects.size());
    // constLast() needs a list with at least one element; the prune above has removed the empty
    // ones.
    for (auto it = m_recentDisconnects.constBegin(); it != m_recentDisconnects.constEnd(); ++it)
        last.append({it.value().constLast().lastSeenUtc, it.key()});
    // Pairs compare by their first member, so the addresses whose last end is oldest come first.
    std::sort(last.begin(), last.end());
    // With a cap of 1000 the limit is 4000 addresses and the target 3600, so about 400 new ones
    // fit before the next sort.
    const int target = 4 * m_usageCap * 9 / 10;
    for (int i = 0; m_recentDisconnects.size() > target && i < last.size(); ++i)
        m_recentDisconnects.remove(last.at(i).second);
}

// Counts the stored ends, not the addresses: two addresses with three ends each give 6.
int IPlist::recentDisconnectCount() const
{
    int n = 0;
    for (const QVector<RecentDisconnect> &ends : m_recentDisconnects)
        n += ends.size();
    return n;
}

// An IPv6 key matches only a ban with the same text. For IPv4 a range includes both of its ends,
// and lastIp 0 means that firstIp alone is compared.
bool IPlist::banCovers(const BannedIpEntry &ban, const IpKey &key)
{
    if (!key.isV4())
        return key.isValid() && key.text == ban.ipText;
    return ban.lastIp != 0 ? (ban.firstIp <= key.v4 && key.v4 <= ban.lastIp) : ban.firstIp == key.v4;
}

// Gives the addresses of an ended ban a fresh start: their recent disconnects go, and their minute
// count, failures in a row and quick failures return to zero.
void IPlist::forgetRecentDisconnects(const BannedIpEntry &ban)
{
    // One address is found by its key; a range is looked for in every list.
    const bool single = ban.lastIp == 0;
    const auto covers = [&ban, single](const QString &key) {
        return single ? key == ban.ipText : banCovers(ban, ipKeyOf(key));
    };
    if (single) {
        m_recentDisconnects.remove(ban.ipText);
    } else {
        for (auto it = m_recentDisconnects.begin(); it != m_recentDisconnects.end();) {
            if (covers(it.key()))
                it = m_recentDisconnects.erase(it);
            else
                ++it;
        }
    }
    for (RecentIpRecord &r : m_recent) {
        if (covers(r.key))
            r.minuteCount = 0;
    }
    // banCount and connections are left alone, so the history of the address outlives the ban.
    const auto clear = [](IpBanCounters &c) {
        c.badInRow = 0;
        c.quickBadCount = 0;
    };
    if (single) {
        const auto it = m_counters.find(ban.ipText);
        if (it != m_counters.end())
            clear(it.value());
    } else {
        for (auto it = m_counters.begin(); it != m_counters.end(); ++it) {
            if (covers(it.key()))
                clear(it.value());
        }
    }
}

// Returns one sum of two things: the per-minute records dropped and the clients disconnected for
// exceeding the limit per address.
int IPlist::checkRecentConnects()
{
    const qint64 now = nowMs();
    // Stands before the early return, so the session pages also age out while m_recent is empty.
    for (auto it = m_sessionPages.begin(); it != m_sessionPages.end();) {
        if (now - it.value() > kSessionAssetMs)
            it = m_sessionPages.erase(it);
        else
            ++it;
    }
    if (m_recent.isEmpty())
        return 0;
    int result = 0;
    for (int i = 0; i < m_recent.size();) {
        // A record seen within the last 15 minutes stays and its minute count starts again at 1;
        // an older one is removed, and i stays put for the record that moves up.
        if (now - m_recent.at(i).lastSeenMs <= 900000) {
            m_recent[i].minuteCount = 1;
            ++i;
        } else {
            m_recent.remove(i);
            ++result;
        }
    }
    for (RecentIpRecord &r : m_recent) {
        r.userCount = m_host ? m_host->countClientsWithIp(r.key) : 0;
        // The limit itself is still allowed: with ConnectionPerIP at 5 the sixth connection
        // triggers the removal. Exempt addresses are passed over, and without a host no client can
        // be counted or removed.
        if (m_host && m_cfg.enableBanLogic && m_cfg.enableConnectionPerIP && r.userCount > m_cfg.ConnectionPerIP
            && !isExemptIP(r.key)) {
            const int removed = m_host->removeClientsWithIp(r.key, QStringLiteral("Too Many Connections from one IP, presumed to be a jammer"));
            if (removed > 0)
                result += removed;
        }
    }
    return result;
}

// An estimate built from structure sizes and text lengths over bans, usage records and counters.
// The result includes the IPlist object itself; out and the log are optional extras, and out is
// appended to rather than replaced.
qint64 IPlist::memoryUseReport(QString *out, bool logIt) const
{
    // Two bytes per character and a flat 24 for the text's own block: ten characters count as 44
    // bytes.
    const auto textBytes = [](const QString &t) { return qint64(t.size()) * 2 + 24; };
    qint64 total = 0;
    for (const BannedIpEntry &b : m_bans)
        total += qint64(sizeof(BannedIpEntry)) + textBytes(b.ipText) + textBytes(b.note) + textBytes(b.mountName)
            + textBytes(b.userName);
    for (const IpUsageEntry &e : m_usage) {
        total += qint64(sizeof(IpUsageEntry)) + textBytes(e.ipText) + textBytes(e.agent) + textBytes(e.mountName)
            + textBytes(e.userName) + textBytes(e.slotLabel);
        if (e.geo)
            total += qint64(sizeof(IpGeoRecord)) + 10 * 24 + 2 * (e.geo->city.size() + e.geo->countryName.size()
                + e.geo->stateProv.size() + e.geo->isp.size() + e.geo->organization.size());
    }
    // The added 64 bytes are a flat allowance per entry for the key and the map's own needs.
    total += qint64(m_counters.size()) * qint64(sizeof(IpBanCounters) + 64);
    const int records = m_bans.size() + m_usage.size() + m_counters.size();
    const qint64 all = total + qint64(sizeof(IPlist));
    const QString text = QStringLiteral("Memory use for %1 instance").arg(QStringLiteral("IPlist()"))
        + QStringLiteral("&nbsp; This %L1, Lists %L2, Members %L3 items of %L4")
              .arg(qint64(sizeof(IPlist)))
              .arg(0)
              .arg(records)
              .arg(total)
        + QStringLiteral("&nbsp;&nbsp; Total size: <b>%L1</b> bytes [%2 per IP]")
              .arg(all)
              .arg(records > 0 ? bytesText(all / records) : QStringLiteral("0"));
    if (logIt)
        log(text, 4);
    if (out)
        *out += QStringLiteral("<br>") + text;
    return all;
}
