// The IP lists' look-ups and accessors, connection statistics and the
// texts of the lists.
#include "protection/iplist.h"

#include "foundation/credentialmask.h"
#include "foundation/netaddress.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "protection/ipkey.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>
#include "foundation/texthelpers.h"

// ---- look-ups and accessors ------------------------------------------------------

int IPlist::findBanIndex(const QString &ip) const
{
    const IpKey k = ipKeyOf(ip);
    if (!k.isValid() || isExemptIP(k.text))
        return -1;
    const qint64 now = m_bans.isEmpty() ? 0 : nowUtcSecs();
    for (int i = 0; i < m_bans.size(); ++i) {
        const BannedIpEntry &b = m_bans.at(i);
        // An entry whose time has passed waits only for its end to be run.
        if (!banHolds(b, now))
            continue;
        if (!k.isV4()) {
            if (b.ipText == k.text)
                return i;
        } else if (b.lastIp != 0 ? (b.firstIp <= k.v4 && k.v4 <= b.lastIp) : b.firstIp == k.v4) {
            return i;
        }
    }
    return -1;
}

int IPlist::findPriorQuickBan(const QString &ip) const
{
    const IpKey k = ipKeyOf(ip);
    if (!k.isValid() || isExemptIP(k.text))
        return -1;
    for (int i = 0; i < m_priorQuickBans.size(); ++i) {
        if (m_priorQuickBans.at(i).key == k.text)
            return i;
    }
    return -1;
}

int IPlist::findUsageEntry(const MountPt &peer, const QString &sentAgent, bool isPush, bool relaxedMount, bool checkPort,
                           bool activeOnly) const
{
    const IpKey k = ipKeyOf(peer.ipAddress());
    if (!k.isValid())
        return -1;
    QString name = peer.name();
    if (name.startsWith(QLatin1String("VESK::")))
        name = QStringLiteral("VESKcmd");
    else if (name.startsWith(QLatin1String("UNKNOWN_MT_PNT")))
        name = peer.alias();
    // Compared as the records keep them (addConnect).
    name = maskCredentials(name);
    const QString agent = maskAgentSecrets(sentAgent);
    const int port = peer.port();
    for (int i = 0; i < m_usage.size(); ++i) {
        const IpUsageEntry &e = m_usage.at(i);
        // The password is no part of the match: each new guess would start
        // a fresh record.
        if (e.ipText != k.text || e.agent != agent || e.isPush != isPush || e.userName != peer.userName())
            continue;
        if (relaxedMount ? !(e.mountName.contains(QLatin1String("Mixed")) || e.mountName.contains(name))
                         : e.mountName != name)
            continue;
        if (activeOnly && e.activeCount < 1)
            continue;
        if (checkPort && !(e.lowPort <= port && port <= e.highPort))
            continue;
        return i;
    }
    if (relaxedMount && checkPort && activeOnly && agent.isEmpty() && peer.displayName().isEmpty()) {
        for (int i = 0; i < m_usage.size(); ++i) {
            if (m_usage.at(i).ipText == k.text && m_usage.at(i).port == port)
                return i;
        }
    }
    return -1;
}

int IPlist::findUsageIndex(int start, const QString &ip) const
{
    const IpKey k = ipKeyOf(ip);
    if (!k.isValid())
        return -1;
    for (int i = qMax(0, start); i < m_usage.size(); ++i) {
        if (m_usage.at(i).ipText == k.text)
            return i;
    }
    return -1;
}

int IPlist::getTempBanCount() const
{
    return int(std::count_if(m_bans.begin(), m_bans.end(), [](const BannedIpEntry &b) { return !b.permanent; }));
}

int IPlist::getPermBanCount() const
{
    return m_bans.size() - getTempBanCount();
}

int IPlist::getQuickBanCount() const
{
    return int(std::count_if(m_bans.begin(), m_bans.end(),
                             [](const BannedIpEntry &b) { return !b.permanent && b.quickBan; }));
}

int IPlist::getSandboxCount() const
{
    return int(std::count_if(m_bans.begin(), m_bans.end(),
                             [](const BannedIpEntry &b) { return !b.permanent && b.sandboxed; }));
}

QString IPlist::getBanNote(int i) const
{
    return i >= 0 && i < m_bans.size() ? m_bans.at(i).note : QString();
}

QString IPlist::getBanMountPoint(int i) const
{
    return i >= 0 && i < m_bans.size() ? m_bans.at(i).mountName : QString();
}

bool IPlist::isPermanentBanAt(int i) const
{
    return i >= 0 && i < m_bans.size()
        && (m_bans.at(i).permanent || m_bans.at(i).mountName == QLatin1String("perm"));
}

int IPlist::getUniqueIPCount() const
{
    const qint64 now = nowMs();
    if (m_uniqueCount != 0 && now - m_uniqueCountMs <= 5000)
        return m_uniqueCount;
    m_uniqueCount = getKnownIPs().size();
    m_uniqueCountMs = now;
    return m_uniqueCount;
}

QStringList IPlist::getKnownIPs() const
{
    QSet<QString> seen;
    for (const IpUsageEntry &e : m_usage)
        seen.insert(e.ipText);
    QStringList list(seen.begin(), seen.end());
    list.sort(Qt::CaseSensitive);
    return list;
}

int IPlist::countRecentDisconnects(const QString &ip) const
{
    const IpKey k = ipKeyOf(ip);
    // The sandbox it leads to is a ban rule: the master switch holds it too.
    if (!m_cfg.enableBanLogic || !m_cfg.enableQuickSandBoxLogic || !k.isValid())
        return 0;
    // The ends before a ban whose time has passed are forgotten first.
    endPassedBans();
    // The address's own ends within the window, whenever the minute task
    // last aged the list.
    const qint64 now = nowUtcSecs();
    const QVector<RecentDisconnect> ends = m_recentDisconnects.value(k.text);
    const int n = int(std::count_if(ends.begin(), ends.end(),
                                    [now](const RecentDisconnect &r) { return now - r.lastSeenUtc <= kRecentEndSec; }));
    if (m_verbose)
        log(QStringLiteral("Matched %1, %2 times").arg(escHtml(k.text)).arg(n), 2);
    return n;
}

int IPlist::badInARowAt(int entryIndex) const
{
    if (entryIndex < 0 || entryIndex >= m_usage.size())
        return -1;
    const IpBanCounters *c = countersOf(m_usage.at(entryIndex).ipText);
    return c ? int(qMin<qint64>(c->badInRow, INT_MAX)) : 0;
}

QString IPlist::entryReport(int entryIndex) const
{
    return ipEntryReportLine(entryIndex);
}

QString IPlist::ipEntryReportLine(int i) const
{
    if (i < 0)
        return QStringLiteral("Report Request, what the heck??");
    if (i >= m_usage.size())
        return QString();
    const IpUsageEntry &e = m_usage.at(i);
    const QString kind = e.isPush ? QStringLiteral("<font color=orange><b>PUSH_In:</b></font>")
                                  : QStringLiteral("MountPt:");
    QString status;
    if (!e.credentialsOk) {
        if (e.isPush)
            status = QStringLiteral(" is <font color=red><b>BAD PASSWORD!</b></font>");
        else if (!e.isRelay && !e.isRawTcp && e.mountName != QLatin1String("VESKcmd")
                 && e.mountName != QLatin1String("Table_Request"))
            status = QStringLiteral(" is <font color=red><b>NOT VALID</b></font>");
    }
    // A browser asking for no mount point is labelled in this line only.
    const QString mount = e.mountName.isEmpty() && !e.isPush && isBrowserAgent(e.agent)
        ? QStringLiteral("is a <font color=blue><b>Browser</b></font>")
        : escHtml(e.mountName);
    const double share = e.connectionCount > 0 ? e.badCount * 100.0 / e.connectionCount : 0.0;
    const QString failed = share > 35.0 && e.connectionCount > 4
        ? QStringLiteral(" <font color=red><b>[%1%]</b></font>").arg(share, 2, 'f', 1, QLatin1Char(' '))
        : QString();
    QString agent = e.agent;
    if (agent.size() > 32) {
        agent = agent.left(agent.contains(QLatin1String("NTRIP"), Qt::CaseInsensitive) ? 64 : 48);
        agent += QStringLiteral("...");
    }
    const QString format = QStringLiteral("ddd, d MMMM yyyy hh:mm:ss");
    auto when = [&format](qint64 utcSecs) {
        return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(utcSecs).toLocalTime(), format);
    };
    const int count = int(qMin<qint64>(e.connectionCount, INT_MAX));
    QString text = QStringLiteral("<br>&nbsp;&nbsp;<b>%1</b> : %2 [Agent: %3] has Connected: <b>%L4</b> times, "
                                  "Failed: <b>%L5</b>(%6) times%7, Sent NMEA: <b>%L8</b> times, [User: <font "
                                  "color=blue><b>%9</b></font>")
                       .arg(escHtml(ipKeyDisplay(ipKeyOf(e.ipText))), portRangeText(i), escHtml(agent),
                            localNumber(e.connectionCount), localNumber(e.badCount), QString::number(badInARowAt(i)),
                            failed, localNumber(e.nmeaCount), escHtml(e.userName));
    text += QStringLiteral("%1] %2 <b>%3</b><br> &nbsp;&nbsp;&nbsp;&nbsp;The 1st connection: <b>%4</b>, the %5: "
                           "<b>%6</b>, ")
                .arg(status, kind, mount, when(e.firstSeenUtc), ordinalText(count), when(e.lastSeenUtc));
    if (e.activeCount > 0)
        text += QStringLiteral("has been <font color=green><b><u>Connected</u></b></font> for: <font "
                               "color=green><b>%1</b></font> ")
                    .arg(durationText(qMax<qint64>(0, nowMs() - e.lastSeenMs), false, true));
    else
        text += QStringLiteral("Last connection lasted: <b>%1</b>").arg(durationText(e.lastDurationSec * 1000, false, true));
    text += QStringLiteral(" (%1 overall)").arg(durationText(e.connectedSec * 1000, false, true));
    if (findBanIndex(e.ipText) >= 0)
        text += QStringLiteral(" new connections <font color=red><b><u>BANNED</u></b></font>");
    return text;
}

void IPlist::usageTotals(const QString &name, const QString &ip, const QString &agent, const QString &user, int *count,
                         qint64 *seconds) const
{
    if (name.isEmpty() || ip.isEmpty() || agent.isEmpty() || !count || !seconds)
        return;
    *count = -1;
    *seconds = -1;
    const IpKey k = ipKeyOf(ip);
    const QString keptName = maskCredentials(name);
    const QString keptAgent = maskAgentSecrets(agent);
    for (const IpUsageEntry &e : m_usage) {
        if (!e.isPush && e.mountName == keptName && e.ipText == k.text && e.userName == user && e.agent == keptAgent) {
            *count = int(qMin<qint64>(e.connectionCount, INT_MAX));
            *seconds = e.connectedSec;
            return;
        }
    }
}

// ---- statistics, list texts and location accessors ---------------------------------

void IPlist::getConnectionStats(int *h1, int *h2, int *h3, double *mean, double *stdDev, double *variance) const
{
    if (!h1 || !h2 || !h3 || !mean || !stdDev || !variance)
        return;
    *h1 = *h2 = *h3 = 0;
    *mean = *stdDev = *variance = 0.0;
    const int n = m_usage.size();
    // No records: every figure stays 0 (no 0/0 reaches a caller).
    if (n == 0)
        return;
    double sum = 0.0;
    for (const IpUsageEntry &e : m_usage) {
        const int c = int(qMin<qint64>(e.connectionCount, INT_MAX));
        sum += c;
        if (c > *h1) {
            *h3 = *h2;
            *h2 = *h1;
            *h1 = c;
        } else if (c > *h2) {
            *h3 = *h2;
            *h2 = c;
        } else if (c > *h3) {
            *h3 = c;
        }
    }
    *mean = sum / n;
    double squares = 0.0;
    for (const IpUsageEntry &e : m_usage)
        squares += (e.connectionCount - *mean) * (e.connectionCount - *mean);
    *variance = squares / n;
    *stdDev = std::sqrt(*variance);
}

int IPlist::countDistinctAgents() const
{
    QSet<QString> agents;
    for (const IpUsageEntry &e : m_usage) {
        if (e.agent != QLatin1String("PERMANENTLY BANNED IP") && e.agent != kPermAgent && !isMachineIpNote(e.agent)
            && !isOwnConnectionNote(e.agent))
            agents.insert(e.agent);
    }
    return agents.size();
}

void IPlist::getAgentCounts(int *entries, int *agents, int *ntrip, int *own, int *browsers) const
{
    if (!entries || !agents || !ntrip || !own || !browsers)
        return;
    *entries = m_usage.size();
    *agents = countDistinctAgents();
    *ntrip = *own = *browsers = 0;
    for (const IpUsageEntry &e : m_usage) {
        if (e.agent == QLatin1String("PERMANENTLY BANNED IP") || e.agent == kPermAgent || isMachineIpNote(e.agent)
            || isOwnConnectionNote(e.agent))
            continue;
        if (e.agent.contains(QLatin1String("NTRIP"), Qt::CaseInsensitive))
            ++*ntrip;
        if (e.agent.contains(QLatin1String("VESK"), Qt::CaseInsensitive))
            ++*own;
        if (isBrowserAgent(e.agent))
            ++*browsers;
    }
}

int IPlist::countAgentUses(const QString &agent) const
{
    return int(std::count_if(m_usage.begin(), m_usage.end(), [&](const IpUsageEntry &e) { return e.agent == agent; }));
}

QStringList IPlist::ipsUsingAgent(const QString &text) const
{
    QSet<QString> ips;
    for (const IpUsageEntry &e : m_usage) {
        if (e.agent.contains(text))
            ips.insert(e.ipText);
    }
    QStringList list(ips.begin(), ips.end());
    list.sort(Qt::CaseSensitive);
    return list;
}

QString IPlist::nextHigherIP(const QString &ip) const
{
    const IpKey k = ipKeyOf(ip);
    if (!k.isV4())
        return QString();
    const IpUsageEntry *best = nullptr;
    for (const IpUsageEntry &e : m_usage) {
        if (e.ipValue > k.v4 && (!best || e.ipValue < best->ipValue))
            best = &e;
    }
    return best ? best->ipText : QString();
}

QString IPlist::nextLowerIP(const QString &ip) const
{
    const IpKey k = ipKeyOf(ip);
    if (!k.isV4())
        return QString();
    const IpUsageEntry *best = nullptr;
    for (const IpUsageEntry &e : m_usage) {
        if (e.ipValue != 0 && e.ipValue < k.v4 && (!best || e.ipValue > best->ipValue))
            best = &e;
    }
    return best ? best->ipText : QString();
}

QString IPlist::portRangeText(int i) const
{
    if (i < 0 || i >= m_usage.size())
        return QStringLiteral("IndexTooGreat");
    const IpUsageEntry &e = m_usage.at(i);
    const auto port = [](int p) { return QStringLiteral("%1").arg(p, 4, 10, QLatin1Char('0')); };
    return e.lowPort == e.highPort ? port(e.port) : QStringLiteral("[%1~%2]").arg(port(e.lowPort), port(e.highPort));
}

QStringList IPlist::banTexts(int kind) const
{
    QStringList out;
    for (const BannedIpEntry &b : m_bans) {
        const bool take = kind == 0 ? !b.permanent
                        : kind == 1 ? b.permanent
                        : kind == 2 ? (!b.permanent && b.quickBan)
                                    : b.sandboxed;
        if (take)
            out << (b.firstIp ? ipIntToText(b.firstIp) : b.ipText);
    }
    return out;
}

QStringList IPlist::recentIPs() const
{
    QStringList out;
    for (const RecentIpRecord &r : m_recent)
        out << r.key;
    return out;
}

QStringList IPlist::pushInBanLines() const
{
    QStringList out;
    for (const BannedIpEntry &b : m_bans) {
        if (!b.permanent && b.isPush)
            out << QStringLiteral("%1,%2,%3").arg(b.ipText, b.mountName,
                                                   QLocale::c().toString(QDateTime::fromSecsSinceEpoch(b.untilUtc).toLocalTime(),
                                                                         QStringLiteral("ddd MMMM d 'at' hh:mm a t")));
    }
    out.sort();
    return out;
}

QStringList IPlist::userBanLines() const
{
    QStringList out;
    for (const BannedIpEntry &b : m_bans) {
        if (!b.permanent && !b.isPush)
            out << QStringLiteral("%1,%2,%3").arg(b.ipText, b.mountName,
                                                   QLocale::c().toString(QDateTime::fromSecsSinceEpoch(b.untilUtc).toLocalTime(),
                                                                         QStringLiteral("ddd MMMM d 'at' hh:mm:ss")));
    }
    return out;
}

QStringList IPlist::exemptIPTexts() const
{
    QStringList out;
    for (const BannedIpEntry &e : m_exempt) {
        if (e.lastIp == 0)
            out << e.ipText;
        else
            out << QStringLiteral("%1 ~ %2  [%L3 values]").arg(ipIntToText(e.firstIp), ipIntToText(e.lastIp)).arg(e.lastIp - e.firstIp);
    }
    return out;
}
