// The IP lists' answers about one address, agent, mount point or e-mail:
// banned, sandboxed, exempt, blocked, nearing a ban.
#include "protection/iplist.h"

#include "foundation/timetexts.h"
#include "protection/ipkey.h"
#include "protection/iplisthost.h"

#include <QRegularExpression>

#include <climits>
#include "foundation/texthelpers.h"

// ---- tests ---------------------------------------------------------------------------

bool IPlist::isBanned(const QString &ip, int *index) const
{
    if ((m_host && m_host->isQuitting()) || !m_cfg.enableBanLogic)
        return false;
    if (m_verbose) {
        log(QStringLiteral("Ban testing: %1").arg(escHtml(ip)), 6);
        log(ipEntriesText(ip), 6);
    }
    endPassedBans();
    const int i = findBanIndex(ip);
    if (index)
        *index = i;
    if (i < 0)
        return false;
    if (m_verbose)
        log(QStringLiteral("<b>The IP: %1 is banned</b>").arg(ipLink(ip)), 6);
    return true;
}

bool IPlist::isSandboxed(const QString &ip) const
{
    if ((m_host && m_host->isQuitting()) || !m_cfg.enableBanLogic || !m_cfg.enableSandBoxLogic)
        return false;
    if (m_verbose) {
        log(QStringLiteral("Sandbox testing: %1").arg(escHtml(ip)), 6);
        log(ipEntriesText(ip), 6);
    }
    endPassedBans();
    const int i = findBanIndex(ip);
    const bool sandboxed = i >= 0 && m_bans.at(i).sandboxed;
    if (sandboxed && m_verbose)
        log(QStringLiteral("<b>The IP: %1 is sandboxed</b>").arg(ipLink(ip)), 6);
    return sandboxed;
}

bool IPlist::holdsSandbox(const QString &ip) const
{
    // The same answer as isSandboxed, but whatever the switches say now; a
    // sandbox whose time has passed ends here first (its un-ban line, its
    // recent ends forgotten), before the connections it held are let go.
    endPassedBans();
    const int i = findBanIndex(ip);
    return i >= 0 && m_bans.at(i).sandboxed;
}

QString IPlist::ipEntriesText(const QString &ip) const
{
    const IpKey k = ipKeyOf(QString(ip).replace(QLatin1Char('_'), QLatin1Char('.')).trimmed());
    const QString shown = k.isValid() ? escHtml(ipKeyDisplay(k)) : QStringLiteral("(invalid address)");
    auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    QString lines;
    int n = 0;
    for (int i = 0; k.isValid() && i < m_usage.size(); ++i) {
        const IpUsageEntry &e = m_usage.at(i);
        if (e.ipText != k.text)
            continue;
        const IpBanCounters *c = countersOf(e.ipText);
        lines += QStringLiteral("&nbsp;&nbsp; %1 &nbsp; Port:%2, Push-In:<b>%3</b>, Connects:%4, Bad:<b>%5</b>, "
                                "BadCnt:<b>%6</b>, BanCnt:%7, Active:%8<br>")
                     .arg(ordinalText(++n))
                     .arg(e.port)
                     .arg(e.isPush ? QStringLiteral("Y") : QStringLiteral("N"), two(e.connectionCount), two(e.badCount),
                          two(badInARowAt(i)), two(c ? c->banCount : 0),
                          e.activeCount > 0 ? QStringLiteral("<font color=green><b>Yes</b></font>")
                                            : QStringLiteral("<font color=red><b>No</b></font>"));
    }
    if (n == 0)
        return QStringLiteral("There are <b>No</b> IP table entries for: %1").arg(shown);
    return QStringLiteral("There are <b>%1</b> IP table entries for: %2<br>").arg(n).arg(shown) + lines;
}

bool IPlist::banDetails(const QString &ip, QString *rule, QDateTime *endsUtc) const
{
    endPassedBans();
    const int h = findBanIndex(ip);
    if (h < 0)
        return false;
    const BannedIpEntry &e = m_bans.at(h);
    const QString note = e.note.trimmed();
    QString text;
    if (note == QLatin1String("Too many rapid re-connections"))
        text = QStringLiteral("more than %L1 connections in one minute").arg(m_cfg.ConnectionPerMinuteRate);
    else if (note == QLatin1String("Too many quick reconnects"))
        text = QStringLiteral("30 or more connections ended within 5 minutes");
    else if (e.quickBan || e.permanent || note == QLatin1String("High Bandwidth")
             || note == QLatin1String("Excessive NMEA sent"))
        text = note.isEmpty() ? QStringLiteral("banned by the operator") : note;
    else if (note.contains(QLatin1Char('<')) || note.isEmpty())
        // Bans for failed connections carry the connection's whole report.
        text = QStringLiteral("more than %L1 failed connections in a row").arg(m_cfg.firstTripCnt);
    else
        text = note;
    if (rule)
        *rule = text;
    if (endsUtc)
        *endsUtc = e.permanent ? QDateTime() : QDateTime::fromSecsSinceEpoch(e.untilUtc, Qt::UTC);
    return true;
}

bool IPlist::isExemptIP(const QString &ip) const
{
    if (!m_cfg.enableBanLogic || m_exempt.isEmpty())
        return false;
    const IpKey k = ipKeyOf(ip);
    if (!k.isValid())
        return false;
    for (const BannedIpEntry &e : m_exempt) {
        if (!k.isV4()) {
            if (e.ipText == k.text)
                return true;
        } else if (e.lastIp != 0 ? (e.firstIp <= k.v4 && k.v4 <= e.lastIp) : e.firstIp == k.v4) {
            return true;
        }
    }
    return false;
}

bool IPlist::isMonitorAgent(const QString &agent) const
{
    for (const QString &m : m_monitorAgents) {
        if (!m.isEmpty() && agent.startsWith(m))
            return true;
    }
    return false;
}

bool IPlist::isExemptAgent(const QString &agent, const QString &ip) const
{
    if (!m_cfg.enableBanLogic || agent.isEmpty())
        return false;
    for (const QString &a : m_exemptAgents) {
        if (!a.isEmpty() && agent.contains(a))
            return true;
    }
    // The caster's own monitors are trusted only from where they run.
    if (isMonitorAgent(agent)) {
        const IpKey k = ipKeyOf(ip);
        return isLocalKey(k) || isExemptIP(k.text);
    }
    return false;
}

bool IPlist::isBlockedMountPt(const QString &name) const
{
    if (!m_cfg.enableBanLogic || !m_cfg.enableBanByName)
        return false;
    if (m_blockedNames.isEmpty())
        const_cast<IPlist *>(this)->mergeReservedMountNames();
    if (m_blockedNames.contains(name))
        return true;
    for (const QString &p : m_blockedPatterns) {
        if (name.contains(p))
            return true;
    }
    return false;
}

bool IPlist::isBlockedEmail(const QString &email) const
{
    if (!m_cfg.enableBanByEmail)
        return false;
    if (m_blockedEmails.contains(email, Qt::CaseInsensitive))
        return true;
    for (const QString &p : m_blockedEmailPatterns) {
        QString q = p;
        q.remove(QLatin1Char('*'));
        if (p.startsWith(QLatin1Char('*'))) {
            if (email.endsWith(q, Qt::CaseInsensitive))
                return true;
        } else if (p.endsWith(QLatin1Char('*'))) {
            if (email.startsWith(q, Qt::CaseInsensitive))
                return true;
        } else if (email.contains(q, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

bool IPlist::isGoodIPstr(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() > 15 || t.count(QLatin1Char('.')) != 3)
        return false;
    static const QRegularExpression re(QStringLiteral(
        "^([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?"
        "\\d\\d?|2[0-4]\\d|25[0-5])$"));
    return re.match(t).hasMatch();
}

bool IPlist::isLocalIP(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    const int a = parts.at(0).toInt();
    const int b = parts.at(1).toInt();
    return a == 10 || a == 127 || (a >= 224 && a <= 239) || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31)
        || (a == 192 && b == 168);
}

bool IPlist::isBrowserAgent(const QString &agent)
{
    if (agent.isEmpty() || agent.contains(QLatin1String("NTRIP")))
        return false;
    return agent.contains(QLatin1String("Mozilla/")) || agent.contains(QLatin1String("Firefox/"))
        || agent.contains(QLatin1String("Chrome/")) || agent.contains(QLatin1String("foo"));
}

QString IPlist::machineIpNote(const QString &listenerName)
{
    return QStringLiteral("This is a Machine IP of your %1 VESK Caster").arg(listenerName);
}

QString IPlist::relayConnectionNote(const QString &displayName)
{
    return QStringLiteral("Local Remote relay connection to: %1").arg(displayName);
}

QString IPlist::pushOutConnectionNote(const QString &targetName)
{
    return QStringLiteral("PUSH-Out connection sending: %1").arg(targetName);
}

bool IPlist::isOwnConnectionNote(const QString &agent)
{
    return agent.startsWith(QLatin1String("Local Remote relay connection to"))
        || agent.startsWith(QLatin1String("PUSH-Out connection sending:"));
}

bool IPlist::isMachineIpNote(const QString &agent)
{
    // Records kept from earlier runs may carry the older wording.
    return agent.startsWith(QLatin1String("This is a Machine IP of your"))
        || agent.startsWith(QLatin1String("This is the Machine IP of your"));
}

bool IPlist::isNearingBan(const QString &ip, const QString &name, int *worst, int *first, int *second) const
{
    Q_UNUSED(name)
    if (!m_cfg.enableBanLogic)
        return false;
    const IpBanCounters *c = countersOf(ip);
    const qint64 w = c && c->badInRow > 3 ? c->badInRow : 0;
    const bool bannedBefore = c && c->banCount > 0;
    if (worst)
        *worst = int(qMin<qint64>(w, INT_MAX));
    if (first)
        *first = m_cfg.firstTripCnt;
    if (second)
        *second = m_cfg.secondTripCnt;
    // The same trip as the ban decision: the first for an address never banned.
    const int trip = bannedBefore ? m_cfg.secondTripCnt : m_cfg.firstTripCnt;
    return w > qint64(trip * 0.333);
}
