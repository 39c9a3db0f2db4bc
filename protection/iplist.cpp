#include "protection/iplist.h"
#include "protection/banalerts.h"

#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/fileutils.h"
#include "foundation/listsetting.h"
#include "foundation/netaddress.h"
#include "foundation/timetexts.h"
#include "model/llh.h"
#include "model/mountpt.h"
#include "model/mountptposition.h"
#include "protection/ipbanitems.h"
#include "protection/ipgeolookup.h"
#include "protection/ipkey.h"
#include "protection/iplisthost.h"

#include <QHostAddress>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>
#include "foundation/texthelpers.h"

namespace {

const QString kIpListOwner = QStringLiteral("SYS");

} // namespace

const QString IPlist::kPermAgent = QStringLiteral("PERM_BANNED_IP");

QString IPlist::ipLink(const QString &key)
{
    return ipEntryLink(ipKeyDisplay(ipKeyOf(key)));
}

bool IPlist::isLocalKey(const IpKey &key)
{
    if (!key.isValid())
        return false;
    if (key.isV4())
        return isLocalIp(key.text) || IPlist::isLocalIP(unpadIpText(key.text));
    const QHostAddress a(key.text);
    return a.isLoopback() || a.isLinkLocal() || a.isUniqueLocalUnicast() || a.isMulticast() || a.isSiteLocal();
}

IPlist::IPlist(Clock *clock, AppSettings *settings, QObject *parent)
    : QObject(parent), m_clock(clock ? clock : Clock::instance()), m_settings(settings ? settings : AppSettings::instance())
{
    m_nextExpiryCheckMs = nowMs();
    m_lastPriorSweepMs = nowMs();
    m_monitorAgents = defaultMonitorAgents();
    resetBlockedEmails();
    mergeReservedMountNames();
    m_recent.reserve(100);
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

void IPlist::init(bool verbose, Console *console, IpListHost *host)
{
    m_verbose = verbose;
    m_console = console;
    m_host = host;
    if (m_verbose)
        log(QStringLiteral("In IPlist::init()"), 6);
    loadBannedIPdetails(false, false);
    m_usageCap = m_settings->getMisc(QStringLiteral("smMemory"), false).toBool() ? 333 : 8000;
    clearLists();
    m_usage.reserve(m_usageCap + 10);
}

void IPlist::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(kIpListOwner, kIpListOwner, text, false, level, 0);
}

qint64 IPlist::nowMs() const
{
    return m_clock->monotonicMs();
}

qint64 IPlist::nowUtcSecs() const
{
    return m_clock->nowUtc().toSecsSinceEpoch();
}

// ---- settings and stored lists --------------------------------------------------

namespace {

QStringList splitIpList(const QString &text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// A list setting as the settings file holds it: written by the program it is
// one quoted text; typed in by hand without quotes, the settings reader
// already split it at its commas.
QStringList splitIpList(const QVariant &value)
{
    return splitIpList(listSettingText(value));
}

void dedupe(QStringList *list)
{
    list->removeDuplicates();
}

// An item's address (and range end) as the lists take it; false, with the
// reason, for an address that is none or a range that ends before it starts.
bool checkItemRange(const QString &first, const QString &last, QString *why)
{
    const IpKey a = ipKeyOf(first);
    if (!a.isValid()) {
        *why = QStringLiteral("invalid address");
        return false;
    }
    if (last.isEmpty() || last == QLatin1String("0"))
        return true;
    const IpKey b = ipKeyOf(last);
    if (!a.isV4() || !b.isV4()) {
        *why = QStringLiteral("invalid range end");
        return false;
    }
    if (b.v4 < a.v4) {
        *why = QStringLiteral("range ends before it starts");
        return false;
    }
    return true;
}

} // namespace

bool IPlist::loadBannedIPdetails(bool bansOnly, bool permanentOnly)
{
    AppSettings *s = m_settings;
    const auto skipped = [this](const QString &key, const QString &item, const QString &why) {
        log(QStringLiteral("IP lists: skipped the %1 item \"%2\": %3.").arg(key, escHtml(item), why), 4);
    };
    if (!bansOnly) {
        const auto readInt = [s](const char *key, int def) {
            return s->getIPbanSettings(QLatin1String(key), def).toInt();
        };
        const auto readBool = [s](const char *key, bool def) {
            return s->getIPbanSettings(QLatin1String(key), def).toBool();
        };
        IpBanConfig &c = m_cfg;
        const IpBanConfig d;
        c.enableBanLogic = readBool("enableBanLogic", d.enableBanLogic);
        c.firstTripCnt = readInt("firstTripCnt", d.firstTripCnt);
        c.secondTripCnt = readInt("secondTripCnt", d.secondTripCnt);
        c.banPeriod = readInt("banPeriod", d.banPeriod);
        c.forgivePeriod = readInt("forgivePeriod", d.forgivePeriod);
        c.pushInMult = readInt("pushInMult", d.pushInMult);
        c.doShortChecks = readBool("doShortChecks", d.doShortChecks);
        c.minKBin = readInt("minKBin", d.minKBin);
        c.minSecCon = readInt("minSecCon", d.minSecCon);
        c.enableRepeatChecks = readBool("enableRepeatChecks", d.enableRepeatChecks);
        c.repeatCnt = readInt("repeatCnt", d.repeatCnt);
        c.repeatMult = readInt("repeatMult", d.repeatMult);
        c.enableConnectionPerMinute = readBool("enableConnectionPerMinute", d.enableConnectionPerMinute);
        c.ConnectionPerMinuteRate = readInt("ConnectionPerMinuteRate", d.ConnectionPerMinuteRate);
        c.enableConnectionPerIP = readBool("enableConnectionPerIP", d.enableConnectionPerIP);
        c.ConnectionPerIP = readInt("ConnectionPerIP", d.ConnectionPerIP);
        c.enableBaseBandwidthLimit = readBool("enableBaseBandwidthLimit", d.enableBaseBandwidthLimit);
        c.BaseBandwidthLimitRate = readInt("BaseBandwidthLimitRate", d.BaseBandwidthLimitRate);
        c.countCasterRequests = readBool("countCasterRequests", d.countCasterRequests);
        c.enableQuickSandBoxLogic = readBool("enableQuickSandBoxLogic", d.enableQuickSandBoxLogic);
        c.qbBanPeriod = readInt("qbBanPeriod", d.qbBanPeriod);
        c.enableSandBoxLogic = readBool("enableSandBoxLogic", d.enableSandBoxLogic);
        c.enableBanByName = readBool("enableBanByName", d.enableBanByName);
        c.enableBanByEmail = readBool("enableBanByEmail", d.enableBanByEmail);
        c.enableBanByUserAgent = readBool("enableBanByUserAgent", d.enableBanByUserAgent);
        c.showBANevents = readBool("showBANevents", d.showBANevents);
        c.showUNBANevents = readBool("showUNBANevents", d.showUNBANevents);
        c.showCasterRequests = readBool("showCasterRequests", d.showCasterRequests);

        m_monitorAgents = splitIpList(s->getIPbanSettings(QStringLiteral("monitorAgents"),
                                                        defaultMonitorAgents().join(QLatin1Char(','))));
        for (QString &a : m_monitorAgents)
            a = a.trimmed();
        m_monitorAgents.removeAll(QString());
        dedupe(&m_monitorAgents);
        m_geoLookupUrl = s->getIPbanSettings(QStringLiteral("geoLookupUrl"), QStringLiteral(VESK_IP_SERVICE_URL))
                             .toString()
                             .trimmed();
        m_geoLookup->setUrl(m_geoLookupUrl);

        addBlockedMountNames(splitIpList(s->getIPbanSettings(QStringLiteral("pushInBanNames"))));
        m_blockedNames += reservedMountNames();
        dedupe(&m_blockedNames);
        dedupe(&m_blockedPatterns);

        resetBlockedEmails();
        addBlockedEmails(splitIpList(s->getIPbanSettings(QStringLiteral("emailBanNames"))));
        dedupe(&m_blockedEmails);
        dedupe(&m_blockedEmailPatterns);

        m_blockedAgents += splitIpList(s->getIPbanSettings(QStringLiteral("userAgentsBanNames")));
        dedupe(&m_blockedAgents);

        // Older saves merged the monitor prefixes into the operator's list;
        // they are a setting of their own now.
        QStringList exemptAgents = splitIpList(s->getIPbanSettings(QStringLiteral("exemptAgents")));
        const QStringList monitors = defaultMonitorAgents() + m_monitorAgents;
        exemptAgents.erase(std::remove_if(exemptAgents.begin(), exemptAgents.end(),
                                          [&monitors](const QString &a) { return monitors.contains(a); }),
                           exemptAgents.end());
        dedupe(&exemptAgents);
        m_exemptAgents = exemptAgents;

        m_exempt.clear();
        QStringList items = splitIpList(s->getIPbanSettings(QStringLiteral("exemptIPs")));
        items.removeDuplicates();
        for (const QString &raw : items) {
            // Each item in its own form: "first~last#note#" as the program
            // writes it, or an address or wildcard as typed in.
            const QString item = raw.trimmed();
            const bool current = item.contains(QLatin1Char('#')) || item.contains(QLatin1Char('~'));
            const IpBanItems::Item it = current ? IpBanItems::parseAddressItem(item) : IpBanItems::parseWildcard(item);
            QString why;
            if (!checkItemRange(it.first, it.last, &why) || !addExemptIP(it.first, it.last))
                skipped(QStringLiteral("exemptIPs"), item, why.isEmpty() ? QStringLiteral("not added") : why);
        }

        if (c.firstTripCnt < 2)
            c.firstTripCnt = 10;
        if (c.secondTripCnt < 2)
            c.secondTripCnt = 10;
        if (c.banPeriod < 10)
            c.banPeriod = 10;
        if (c.forgivePeriod < 1)
            c.forgivePeriod = 1;
        if (c.repeatCnt < c.firstTripCnt)
            c.repeatCnt = 2 * c.firstTripCnt;
    }

    const bool showBans = m_cfg.showBANevents;
    m_cfg.showBANevents = false;

    for (const QString &raw : splitIpList(s->getIPbanSettings(QStringLiteral("permBannedIPs")))) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        const bool currentForm = item.contains(QLatin1Char('~')) || item.contains(QLatin1Char('#'));
        IpBanItems::Item it = currentForm ? IpBanItems::parseAddressItem(item) : IpBanItems::parseWildcard(item);
        if (!currentForm)
            it.mountName = QStringLiteral("perm");
        QString why;
        if (!checkItemRange(it.first, it.last, &why)) {
            skipped(QStringLiteral("permBannedIPs"), item, why);
            continue;
        }
        banIP(it.first, it.last, it.mountName, QString(), it.note, false, false, true, true, true, 0);
    }

    if (!permanentOnly) {
        const qint64 now = nowUtcSecs();
        for (const QString &raw : splitIpList(s->getIPbanSettings(QStringLiteral("tempBannedIPs")))) {
            const QString item = raw.trimmed();
            IpBanItems::Item it;
            if (!IpBanItems::parseTempItem(item, &it))
                continue;
            if (it.untilUtc <= now)
                continue;
            QString why;
            if (!checkItemRange(it.first, it.last, &why)) {
                skipped(QStringLiteral("tempBannedIPs"), item, why);
                continue;
            }
            const QString end = QLocale::c().toString(QDateTime::fromSecsSinceEpoch(it.untilUtc).toLocalTime(),
                                                      QStringLiteral("ddd MMMM d  h:m:s ap"));
            if (!it.last.isEmpty())
                log(QStringLiteral("Reloading Temp Ban IP:%1 to %2 will expire at: %3, Note:%4")
                        .arg(escHtml(it.first), escHtml(it.last), end, escHtml(it.note)),
                    4);
            else
                log(QStringLiteral("Reloading Temp Ban IP:%1 will expire at: %2, Note:%3")
                        .arg(escHtml(it.first), end, escHtml(it.note)),
                    4);
            addTempBan(it.first, it.last, it.untilUtc, it.note, it.mountName);
        }
    }
    m_cfg.showBANevents = showBans;

    m_banEventLines.clear();
    MountPt banned;
    banned.setName(kPermAgent);
    for (const BannedIpEntry &b : QVector<BannedIpEntry>(m_bans)) {
        banned.setIpAddress(ipKeyDisplay(ipKeyOf(b.ipText)));
        addConnect(&banned, kPermAgent, false, true);
    }
    return true;
}

bool IPlist::saveBannedIPdetails()
{
    AppSettings *s = m_settings;
    if (m_verbose)
        log(QStringLiteral("IPlist::savePermBannedList()"), 4);
    const IpBanConfig &c = m_cfg;
    const auto put = [s](const char *key, const QVariant &v) { s->setIPbanSettings(QLatin1String(key), v); };
    // The lists go back in the form the operator wrote them (quoted or not).
    const auto putList = [s](const char *key, const QStringList &items, const QString &separator) {
        const QString k = QLatin1String(key);
        s->setIPbanSettings(k, listSettingValue(items, s->getIPbanSettings(k), separator));
    };
    put("firstTripCnt", c.firstTripCnt);
    put("secondTripCnt", c.secondTripCnt);
    put("banPeriod", c.banPeriod);
    put("qbBanPeriod", c.qbBanPeriod);
    put("forgivePeriod", c.forgivePeriod);
    put("enableBanLogic", c.enableBanLogic);
    put("enableSandBoxLogic", c.enableSandBoxLogic);
    put("enableQuickSandBoxLogic", c.enableQuickSandBoxLogic);
    put("countCasterRequests", c.countCasterRequests);
    put("showCasterRequests", c.showCasterRequests);
    put("showBANevents", c.showBANevents);
    put("showUNBANevents", c.showUNBANevents);
    put("pushInMult", c.pushInMult);
    put("minKBin", c.minKBin);
    put("minSecCon", c.minSecCon);
    put("doShortChecks", c.doShortChecks);
    put("enableConnectionPerMinute", c.enableConnectionPerMinute);
    put("enableConnectionPerIP", c.enableConnectionPerIP);
    put("enableBaseBandwidthLimit", c.enableBaseBandwidthLimit);
    put("ConnectionPerMinuteRate", c.ConnectionPerMinuteRate);
    put("ConnectionPerIP", c.ConnectionPerIP);
    put("BaseBandwidthLimitRate", c.BaseBandwidthLimitRate);

    QStringList patterns;
    for (const QString &p : m_blockedPatterns)
        patterns << p + QLatin1Char('*');
    putList("pushInBanNames", m_blockedNames + patterns, QStringLiteral(","));
    putList("emailBanNames", m_blockedEmails + m_blockedEmailPatterns, QStringLiteral(","));
    put("repeatCnt", c.repeatCnt);
    put("repeatMult", c.repeatMult);
    put("enableRepeatChecks", c.enableRepeatChecks);
    put("enableBanByName", c.enableBanByName);
    put("enableBanByEmail", c.enableBanByEmail);
    putList("exemptAgents", m_exemptAgents, QStringLiteral(","));
    putList("monitorAgents", m_monitorAgents, QStringLiteral(","));
    put("enableBanByUserAgent", c.enableBanByUserAgent);
    putList("userAgentsBanNames", m_blockedAgents, QStringLiteral(","));

    QStringList exempt;
    for (const BannedIpEntry &e : m_exempt)
        exempt << IpBanItems::formatItem(e.lastIp ? ipIntToText(e.firstIp) : e.ipText,
                                         e.lastIp ? ipIntToText(e.lastIp) : QStringLiteral("0"), false, 0, e.note,
                                         e.mountName);
    putList("exemptIPs", exempt, QStringLiteral(","));

    QStringList perm;
    QStringList temp;
    for (const BannedIpEntry &b : m_bans) {
        const QString first = b.lastIp ? ipIntToText(b.firstIp) : b.ipText;
        const QString last = b.lastIp ? ipIntToText(b.lastIp) : QString();
        if (b.permanent)
            perm << IpBanItems::formatItem(first, last, false, 0, b.note, b.mountName);
        else
            temp << IpBanItems::formatItem(first, last, true, b.untilUtc, b.note, b.mountName);
    }
    perm.sort(Qt::CaseSensitive);
    temp.sort(Qt::CaseSensitive);
    putList("permBannedIPs", perm, QStringLiteral(", "));
    putList("tempBannedIPs", temp, QStringLiteral(", "));

    if (!syncSettingsChecked(s)) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> The IP ban lists could not be saved to %1.")
                .arg(escHtml(s->fileName())),
            2);
        return false;
    }
    return true;
}

void IPlist::setExemptAgents(const QStringList &agents)
{
    m_exemptAgents = agents;
}

void IPlist::setExemptIPs(const QStringList &items)
{
    m_exempt.clear();
    for (const QString &item : items) {
        const int tilde = item.indexOf(QLatin1Char('~'));
        if (tilde < 0) {
            addExemptIP(item.trimmed(), QString());
            continue;
        }
        QString last = item.mid(tilde + 1);
        const int bracket = last.indexOf(QLatin1String(" ["));
        if (bracket >= 0)
            last = last.left(bracket);
        addExemptIP(item.left(tilde).trimmed(), last.trimmed());
    }
}

bool IPlist::addExemptIP(const QString &first, const QString &last)
{
    const IpKey a = ipKeyOf(first);
    QString why;
    if (!a.isValid() || !checkItemRange(first, last, &why)) {
        log(QStringLiteral("The text \"%1\" is no valid address; not exempted.").arg(escHtml(first)), 4);
        return false;
    }
    BannedIpEntry e;
    e.ipText = a.text;
    e.firstIp = a.v4;
    e.lastIp = (last.isEmpty() || last == QLatin1String("0")) ? 0 : ipKeyOf(last).v4;
    if (e.lastIp == e.firstIp)
        e.lastIp = 0;
    e.note = QStringLiteral("Exempt");
    m_exempt.append(e);
    return true;
}

void IPlist::addBlockedEmails(const QStringList &items)
{
    for (const QString &item : items) {
        QStringList &list = item.contains(QLatin1Char('*')) ? m_blockedEmailPatterns : m_blockedEmails;
        if (!list.contains(item, Qt::CaseInsensitive))
            list << item;
    }
}

void IPlist::addBlockedMountNames(const QStringList &items)
{
    for (const QString &raw : items) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        if (item.endsWith(QLatin1Char('*'))) {
            const QString p = item.left(item.size() - 1);
            if (!p.isEmpty() && !m_blockedPatterns.contains(p))
                m_blockedPatterns << p;
        } else if (!m_blockedNames.contains(item)) {
            m_blockedNames << item;
        }
    }
}

void IPlist::clearBlockedMountNames()
{
    m_blockedNames.clear();
    m_blockedPatterns.clear();
}

void IPlist::mergeReservedMountNames()
{
    addBlockedMountNames(reservedMountNames());
}

void IPlist::resetBlockedEmails()
{
    m_blockedEmails = defaultBlockedEmails();
    m_blockedEmailPatterns.clear();
}

bool IPlist::fillBanRange(BannedIpEntry *entry) const
{
    const QString t = entry->ipText.trimmed();
    const IpKey k = ipKeyOf(t);
    if (k.isValid()) {
        entry->ipText = k.text;
        entry->firstIp = k.v4;
        entry->lastIp = 0;
        return true;
    }
    if (!t.endsWith(QLatin1String(".*")))
        return false;
    const IpBanItems::Item w = IpBanItems::parseWildcard(t);
    const IpKey a = ipKeyOf(w.first);
    const IpKey b = ipKeyOf(w.last);
    if (!a.isV4() || !b.isV4())
        return false;
    entry->ipText = a.text;
    entry->firstIp = a.v4;
    entry->lastIp = b.v4;
    return true;
}

void IPlist::trimUsageEntries()
{
    const int t = m_usageCap / 10;
    const auto removeWhere = [this](const std::function<bool(const IpUsageEntry &)> &pred) {
        const int before = m_usage.size();
        m_usage.erase(std::remove_if(m_usage.begin(), m_usage.end(), pred), m_usage.end());
        return before - m_usage.size();
    };
    const int removed = removeWhere(
        [](const IpUsageEntry &e) { return isBrowserAgent(e.agent) && e.badCount == 0 && e.connectionCount == 1; });
    if (removed < t)
        removeWhere([](const IpUsageEntry &e) { return isBrowserAgent(e.agent); });
    if (m_usage.size() > t)
        removeWhere([](const IpUsageEntry &e) { return e.activeCount == 0; });
    if (m_usage.size() > m_usageCap)
        m_usage.erase(m_usage.begin(), m_usage.begin() + (m_usage.size() - m_usageCap));
}

// ---- ban counters ------------------------------------------------------------------

IpBanCounters &IPlist::countersFor(const QString &key)
{
    auto it = m_counters.find(key);
    if (it != m_counters.end())
        return it.value();
    if (m_counters.size() >= 4 * m_usageCap)
        trimCounters();
    return m_counters[key];
}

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
    for (auto it = m_counters.constBegin(); it != m_counters.constEnd(); ++it)
        idle.append({it->lastEventMs, it.key()});
    std::sort(idle.begin(), idle.end());
    const int target = 4 * m_usageCap * 9 / 10;
    for (const auto &p : idle) {
        if (m_counters.size() <= target)
            break;
        if (findBanIndex(p.second) < 0)
            m_counters.remove(p.second);
    }
    for (int i = 0; m_counters.size() >= 4 * m_usageCap && i < idle.size(); ++i)
        m_counters.remove(idle.at(i).second);
}

void IPlist::forgetIdleCounters()
{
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

void IPlist::addConnect(const MountPt *peer, const QString &agent, bool pushInAttempt, bool bad)
{
    if (!peer)
        return;
    const IpKey key = ipKeyOf(peer->ipAddress());
    if (!key.isValid())
        return;
    const MountPt &m = *peer;
    if (m_verbose)
        log(QStringLiteral("In TheServer::addConnect (%1:%2, Is Push:%3, MountPt:<b>%4</b>, Agent:%5, [%6:%7]) IsBad:%8")
                .arg(escHtml(key.text))
                .arg(m.port())
                .arg(pushInAttempt ? QStringLiteral("True") : QStringLiteral("False"), escHtml(m.name()), escHtml(agent),
                     escHtml(m.userName()), m.shownPassword(),
                     bad ? QStringLiteral("Yes") : QStringLiteral("No")),
            6);
    QString name = m.name();
    if (name.contains(QLatin1String("UNKNOWN_MT_PNT")))
        name = m.alias();
    else if (name.startsWith(QLatin1String("VESK::")))
        name = QStringLiteral("VESKcmd");
    if (m_usage.size() > m_usageCap)
        trimUsageEntries();

    const bool bannedRecord = agent == kPermAgent;
    const qint64 now = nowMs();
    const qint64 nowUtc = nowUtcSecs();
    if (!bannedRecord) {
        IpBanCounters &c = countersFor(key.text);
        if (c.lastEventMs > 0 && now - c.lastEventMs > qint64(m_cfg.forgivePeriod) * 3600 * 1000) {
            c.badInRow = 0;
            c.quickBadCount = 0;
        }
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
        e.lastDurationSec = 0;
        if (!bannedRecord) {
            ++e.activeCount;
            ++e.connectionCount;
        }
        e.credentialsOk = credentialsOk;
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
    if (!e.geo && !bannedRecord) {
        if (m_verbose)
            log(QStringLiteral("DEBUG NOTE: Starting request for IP data on [%1] here").arg(escHtml(key.text)), 2);
        lookUpIP(key.text);
    }
}

bool IPlist::addDisconnect(const MountPt *peer, const QString &agent, const QString &analysis, bool pushInAttempt,
                           bool bad, int nmeaCount, qint64 elapsedMs, int *entryIndex)
{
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
                .arg(escHtml(key.text))
                .arg(peer->port())
                .arg(escHtml(peer->name()), escHtml(agent), escHtml(peer->userName()),
                     peer->shownPassword(),
                     pushInAttempt ? QStringLiteral("True") : QStringLiteral("False"),
                     bad ? QStringLiteral("Yes") : QStringLiteral("No"))
                .arg(nmeaCount),
            6);
    int i = findUsageEntry(*peer, agent, pushInAttempt, false, true, true);
    if (i < 0)
        i = findUsageEntry(*peer, agent, pushInAttempt, true, true, true);
    bool result = false;
    if (i >= 0) {
        IpUsageEntry &e = m_usage[i];
        if (e.lastDurationSec == 0 || elapsedMs > 2000) {
            e.lastDurationSec = elapsedMs / 1000;
            e.connectedSec += e.lastDurationSec;
        }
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
            if (c.reconnectGapMs >= 1 && c.reconnectGapMs <= 899)
                ++c.quickBadCount;
        } else if (!(m_host && m_host->isNearMountPtName(peer->displayName()))) {
            c.badInRow = 0;
            c.quickBadCount = 0;
        }
        if (e.activeCount > 0)
            --e.activeCount;
        result = decideBan(key.text, e.mountName, e.userName, e.agent, analysis, pushInAttempt);
        if (result) {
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

bool IPlist::decideBan(const QString &ip, const QString &mount, const QString &user, const QString &agent,
                       const QString &reason, bool isPush)
{
    const IpKey key = ipKeyOf(ip);
    if (!m_cfg.enableBanLogic || !key.isValid() || isExemptIP(key.text) || isExemptAgent(agent, key.text))
        return false;
    const IpBanCounters c = countersFor(key.text);
    qint64 a = c.badInRow;
    qint64 n = c.connections;
    if (isPush) {
        a *= m_cfg.pushInMult;
        n *= m_cfg.pushInMult;
    }
    const bool trip = c.banCount == 0 ? a > m_cfg.firstTripCnt : (c.banCount > 0 && a > m_cfg.secondTripCnt);
    if (!trip)
        return isBanned(key.text, nullptr);
    const bool sandbox = c.quickBadCount >= 20;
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

bool IPlist::banIP(const QString &ip, const QString &lastIp, const QString &mount, const QString &user,
                   const QString &note, bool isPush, bool sandbox, bool permanent, bool longBan, bool silent,
                   qint64 periodSec)
{
    if (!m_cfg.enableBanLogic)
        return false;
    BannedIpEntry e;
    e.ipText = ip;
    if (!fillBanRange(&e)) {
        log(QStringLiteral("The text \"%1\" is no valid address; nothing was banned.").arg(escHtml(ip)), 4);
        return false;
    }
    if (!lastIp.isEmpty() && lastIp != QLatin1String("0")) {
        const IpKey last = ipKeyOf(lastIp);
        if (!e.firstIp || !last.isV4() || last.v4 < e.firstIp) {
            log(QStringLiteral("The range \"%1 ~ %2\" is no valid range; nothing was banned.").arg(escHtml(ip), escHtml(lastIp)), 4);
            return false;
        }
        e.lastIp = last.v4 == e.firstIp ? 0 : last.v4;
    }
    ++m_bansIssued;
    const int h = findBanIndex(e.ipText);
    if (h >= 0 && e.lastIp == 0) {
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
    if (e.lastIp == 0 && isExemptIP(e.ipText)) {
        log(QStringLiteral("Sorry, the IP %1 [%2] is exempt from being banned, skipping ban step.")
                .arg(escHtml(ipKeyDisplay(ipKeyOf(e.ipText))), escHtml(mount)),
            2);
        return false;
    }
    const qint64 period = periodSec > 0 ? periodSec : m_cfg.banPeriod;
    e.periodSec = period;
    e.note = note.trimmed();
    e.permanent = permanent;
    const qint64 length = longBan ? period * m_cfg.repeatMult : period;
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
    if (!silent)
        alertBan(e, note);
    if (m_cfg.showBANevents) {
        QString d;
        if (permanent) {
            d = QStringLiteral("<b>EVER again</b>");
        } else {
            const QDateTime end = QDateTime::fromSecsSinceEpoch(e.untilUtc).toLocalTime();
            d = QStringLiteral("for the next ~<b>%1</b> until %2")
                    .arg(durationText(length * 1000, false, true),
                         QLocale::c().toString(end, length < 86400 ? QStringLiteral("hh:mm ap")
                                                                   : QStringLiteral("ddd MMMM hh:mm ap")));
        }
        log(QStringLiteral("The IP <b>%1</b> has just been <font size=4 color=red><b>BANNED</b></font> from connecting %2")
                .arg(ipLink(e.ipText), d),
            4);
    }
    removeOldBanned(true);
    if (permanent && !silent)
        saveBannedIPdetails();
    noteBanEvent(QStringLiteral("Banned <font color=red><b>%1</b></font> &nbsp;&nbsp; [<b>%2</b>] &nbsp;&nbsp;&nbsp; at %3 (localtime)")
                     .arg(ipLink(e.ipText), escHtml(mount),
                          QLocale::c().toString(m_clock->nowUtc().toLocalTime(), QStringLiteral("h:mm:ss AP on ddd MMM dd"))),
                 150);
    return false;
}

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
    if (first >= 0 && (entry.permanent || m_bans.at(first).untilUtc <= entry.untilUtc)) {
        m_bans.remove(first);
        return true;
    }
    log(QStringLiteral("The ban list is full (%L1 entries); the IP %2 was not banned.").arg(m_bans.size()).arg(escHtml(entry.ipText)), 2);
    return false;
}

void IPlist::noteBanEvent(const QString &line, int cap)
{
    while (m_banEventLines.size() >= cap)
        m_banEventLines.removeLast();
    m_banEventLines.prepend(line);
}

void IPlist::quickBanIP(const QString &ip, const QString &mount, const QString &user, const QString &note, bool isPush)
{
    if (!m_cfg.enableBanLogic)
        return;
    const IpKey key = ipKeyOf(ip);
    if (!key.isValid()) {
        log(QStringLiteral("The text \"%1\" is no valid address; nothing was quick banned.").arg(escHtml(ip)), 4);
        return;
    }
    ++m_bansIssued;
    ++m_quickBansIssued;
    if (findBanIndex(key.text) >= 0)
        return;
    if (isExemptIP(key.text)) {
        log(QStringLiteral("Sorry, the IP %1 [%2] is exempt from being quick banned, skipping ban step.")
                .arg(escHtml(key.text), escHtml(mount)),
            4);
        return;
    }
    BannedIpEntry e;
    e.ipText = key.text;
    fillBanRange(&e);
    e.note = note.trimmed();
    qint64 period = m_cfg.qbBanPeriod;
    const int prior = findPriorQuickBan(key.text);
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
    if (m_cfg.showBANevents)
        log(QStringLiteral("The IP <b>%1</b> [User:%2] has just been <font size=4 color=red><b>Quick&nbsp;BANNED</b></font> "
                           "from&nbsp;connecting&nbsp;[Mpt:%3]&nbsp;for&nbsp;next&nbsp;%L4&nbsp;sec.")
                .arg(ipLink(key.text), escHtml(user), escHtml(mount))
                .arg(period),
            2);
    noteBanEvent(QStringLiteral("Quick Banned <font color=red><b>%1</b></font> &nbsp;&nbsp; [<b>%2</b>] &nbsp;&nbsp;&nbsp; at %3 (localtime)")
                     .arg(ipLink(key.text), escHtml(mount),
                          QLocale::c().toString(m_clock->nowUtc().toLocalTime(), QStringLiteral("h:mm:ss AP on ddd MMM dd"))),
                 200);
}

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
            if (r.minuteCount > 0)
                --r.minuteCount;
            return;
        }
    }
}

void IPlist::noteSessionPage(const QString &ip)
{
    const IpKey key = ipKeyOf(ip);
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
    if (!key.isValid())
        return;
    RecentDisconnect r;
    r.key = key.text;
    r.mountName = mount;
    r.userName = user;
    r.lastSeenUtc = utcSecs;
    m_recentDisconnects.append(r);
    if (m_verbose)
        log(QStringLiteral("Adding: %1 %2 %3 at %4").arg(escHtml(ipKeyDisplay(key)), escHtml(mount), escHtml(user)).arg(utcSecs), 2);
    pruneRecentDisconnects(300);
}

void IPlist::addTempBan(const QString &ip, const QString &lastIp, qint64 untilUtc, const QString &note,
                        const QString &mount)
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
    if (makeRoomForBan(e))
        m_bans.append(e);
}

// ---- tests ---------------------------------------------------------------------------

bool IPlist::isBanned(const QString &ip, int *index) const
{
    if ((m_host && m_host->isQuitting()) || !m_cfg.enableBanLogic)
        return false;
    if (m_verbose) {
        log(QStringLiteral("Ban testing: %1").arg(escHtml(ip)), 6);
        log(ipEntriesText(ip), 6);
    }
    if (m_nextExpiryCheckMs <= nowMs())
        const_cast<IPlist *>(this)->removeOldBanned(false);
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
    const int i = findBanIndex(ip);
    const bool sandboxed = i >= 0 && m_bans.at(i).sandboxed;
    if (sandboxed && m_verbose)
        log(QStringLiteral("<b>The IP: %1 is sandboxed</b>").arg(ipLink(ip)), 6);
    return sandboxed;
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

// ---- upkeep ---------------------------------------------------------------------------

int IPlist::removeOldBanned(bool force)
{
    const qint64 now = nowMs();
    const qint64 nowUtc = nowUtcSecs();
    int expired = 0;
    const bool due = force || m_nextExpiryCheckMs <= now;
    const bool scan = due && getTempBanCount() > 0;
    // The whole list: a cap on the passes would leave later bans in force.
    for (int i = 0; scan && i < m_bans.size();) {
        const BannedIpEntry &b = m_bans.at(i);
        if (b.permanent || b.untilUtc >= nowUtc) {
            ++i;
            continue;
        }
        if (m_cfg.showUNBANevents)
            log(QStringLiteral("The IP <b>%1</b> has just been <font size=4 color=green><b>UN-BANNED</b></font> and may "
                               "now try to connect again.")
                    .arg(ipLink(b.ipText)),
                4);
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
            while (m_priorQuickBans.size() > 25) {
                log(QStringLiteral("Removing oldest prior QB, %1, list full.").arg(escHtml(m_priorQuickBans.first().key)), 2);
                m_priorQuickBans.removeFirst();
            }
        }
        m_bans.remove(i);
        ++expired;
    }
    // The gate also holds while only permanent bans exist: the ban test of
    // every connection then skips the count.
    if (due)
        m_nextExpiryCheckMs = now + 15000;

    if (!m_priorQuickBans.isEmpty() && now - m_lastPriorSweepMs > 120000) {
        m_lastPriorSweepMs = now;
        const int size = m_priorQuickBans.size();
        for (int i = 0; i < m_priorQuickBans.size();) {
            const PriorQuickBan &p = m_priorQuickBans.at(i);
            const qint64 ageSec = (now - p.addedMs) / 1000;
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

bool IPlist::unbanIP(const QString &text)
{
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
    const BannedIpEntry b = m_bans.takeAt(i);
    if (m_cfg.showUNBANevents)
        log(QStringLiteral("The IP <b>%1</b> has just been <font size=4 color=green><b>UN-BANNED</b></font> and may now "
                           "try to connect again.")
                .arg(b.lastIp ? escHtml(ipIntToText(b.firstIp) + QLatin1Char('~') + ipIntToText(b.lastIp)) : ipLink(b.ipText)),
            4);
    if (b.permanent)
        saveBannedIPdetails();
    return true;
}

bool IPlist::resetBanList()
{
    m_bans.clear();
    return loadBannedIPdetails(true, true);
}

void IPlist::clearLists()
{
    if (m_verbose)
        log(QStringLiteral("In TheServer::clearLists()"), 6);
    m_usage.clear();
}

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
    const qint64 limitMs = qMax<qint64>(ageSeconds, 300) * 1000;
    const int had = m_usage.size();
    const qint64 before = memoryUseReport(nullptr, false);
    const int kept = int(std::remove_if(m_usage.begin(), m_usage.end(),
                                        [&](const IpUsageEntry &e) { return e.activeCount == 0 && now - e.lastSeenMs > limitMs; })
                         - m_usage.begin());
    m_purgedRecords += had - kept;
    m_usage.resize(kept);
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

void IPlist::removeDanglingEntries(int ageSeconds)
{
    const qint64 now = nowMs();
    for (IpUsageEntry &e : m_usage) {
        if (!e.mountName.isEmpty() || !e.agent.isEmpty() || e.activeCount <= 0 || now - e.firstSeenMs < qint64(ageSeconds) * 1000)
            continue;
        IpBanCounters &c = countersFor(e.ipText);
        --e.activeCount;
        ++c.badInRow;
        ++e.badCount;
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
    while (m_recentDisconnects.size() > 300)
        m_recentDisconnects.removeFirst();
    const qint64 limit = qBound(60, ageSeconds, 1800);
    const qint64 now = nowUtcSecs();
    m_recentDisconnects.erase(std::remove_if(m_recentDisconnects.begin(), m_recentDisconnects.end(),
                                             [&](const RecentDisconnect &r) { return now - r.lastSeenUtc > limit; }),
                              m_recentDisconnects.end());
}

int IPlist::checkRecentConnects()
{
    const qint64 now = nowMs();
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
        if (m_host && m_cfg.enableBanLogic && m_cfg.enableConnectionPerIP && r.userCount > m_cfg.ConnectionPerIP
            && !isExemptIP(r.key)) {
            const int removed = m_host->removeClientsWithIp(r.key, QStringLiteral("Too Many Connections from one IP, presumed to be a jammer"));
            if (removed > 0)
                result += removed;
        }
    }
    return result;
}

qint64 IPlist::memoryUseReport(QString *out, bool logIt) const
{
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

// ---- look-ups and accessors ------------------------------------------------------

int IPlist::findBanIndex(const QString &ip) const
{
    const IpKey k = ipKeyOf(ip);
    if (!k.isValid() || isExemptIP(k.text))
        return -1;
    for (int i = 0; i < m_bans.size(); ++i) {
        const BannedIpEntry &b = m_bans.at(i);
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

int IPlist::findUsageEntry(const MountPt &peer, const QString &agent, bool isPush, bool relaxedMount, bool checkPort,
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
    const int n = int(std::count_if(m_recentDisconnects.begin(), m_recentDisconnects.end(),
                                    [&k](const RecentDisconnect &r) { return r.key == k.text; }));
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
                       .arg(escHtml(ipKeyDisplay(ipKeyOf(e.ipText))), portRangeText(i), escHtml(agent))
                       .arg(e.connectionCount)
                       .arg(e.badCount)
                       .arg(badInARowAt(i))
                       .arg(failed)
                       .arg(e.nmeaCount)
                       .arg(escHtml(e.userName));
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
    for (const IpUsageEntry &e : m_usage) {
        if (!e.isPush && e.mountName == name && e.ipText == k.text && e.userName == user && e.agent == agent) {
            *count = int(qMin<qint64>(e.connectionCount, INT_MAX));
            *seconds = e.connectedSec;
            return;
        }
    }
}

// ---- geolocation ----------------------------------------------------------------------

void IPlist::lookUpIP(const QString &ip)
{
    startLookUp(ipKeyOf(ip), false);
}

void IPlist::lookUpIPForOperator(const QString &ip)
{
    startLookUp(ipKeyOf(ip), true);
}

void IPlist::startLookUp(const IpKey &key, bool operatorLookUp)
{
    if (!key.isValid())
        return;
    const int i = findUsageIndex(0, key.text);
    if (i >= 0 && m_usage.at(i).geo)
        return;
    if (isLocalKey(key)) {
        if (i >= 0) {
            IpGeoRecord local;
            local.message = QStringLiteral("Internal IP range");
            attachGeo(key.text, local, false);
        }
        return;
    }
    if (m_geoLookup->request(key.text, ipKeyDisplay(key), operatorLookUp) && m_verbose)
        log(QStringLiteral("### IPlist::lookUpIP(%1) request ").arg(escHtml(key.text)), 2);
}

void IPlist::attachGeo(const QString &key, const IpGeoRecord &geo, bool operatorLookUp)
{
    IpGeoRecord rec = geo;
    if (!m_geoLookupUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        rec.countryFlag.clear();
    bool found = false;
    for (IpUsageEntry &e : m_usage) {
        if (e.ipText == key) {
            e.geo = std::make_shared<IpGeoRecord>(rec);
            found = true;
        }
    }
    // Only an operator's look-up makes a record of its own, with no
    // connections counted.
    if (found || !operatorLookUp || m_usage.size() >= m_usageCap)
        return;
    const IpKey k = ipKeyOf(key);
    if (!k.isValid())
        return;
    IpUsageEntry e;
    e.ipText = k.text;
    e.ipValue = k.v4;
    e.firstSeenUtc = e.lastSeenUtc = nowUtcSecs();
    e.firstSeenMs = e.lastSeenMs = nowMs();
    e.geo = std::make_shared<IpGeoRecord>(rec);
    m_usage.append(e);
}

bool IPlist::getIPLocation(const QString &ip, QString *city, QString *state, QString *country) const
{
    if (!city || !state || !country)
        return false;
    const int i = findUsageIndex(0, ip);
    if (i < 0 || !m_usage.at(i).geo || !m_usage.at(i).geo->message.isEmpty())
        return false;
    const IpGeoRecord &g = *m_usage.at(i).geo;
    *city = g.city;
    *state = g.stateProv;
    *country = g.countryCode3;
    return true;
}

bool IPlist::hasIPLocation(const QString &ip) const
{
    const int i = findUsageIndex(0, ip);
    return i >= 0 && m_usage.at(i).geo;
}

QString IPlist::getIPCountryCode(const QString &ip) const
{
    QString city, state, country;
    return getIPLocation(ip, &city, &state, &country) ? country : QStringLiteral("XXX");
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
        if (e.agent != QLatin1String("PERMANENTLY BANNED IP") && e.agent != kPermAgent)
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
        if (e.agent == QLatin1String("PERMANENTLY BANNED IP") || e.agent == kPermAgent)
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

bool IPlist::getIPPosition(const QString &ip, LLH *position) const
{
    if (!position)
        return false;
    position->height = 0.0;
    QString city, state, country;
    if (!getIPLocation(ip, &city, &state, &country)) {
        position->latitude = position->longitude = 0.0;
        return false;
    }
    const IpGeoRecord &g = *m_usage.at(findUsageIndex(0, ip)).geo;
    position->latitude = g.latitude;
    position->longitude = g.longitude;
    return true;
}

void IPlist::setPositionFromIP(const QString &ip, MountPtPosition *position) const
{
    if (!position || ip.isEmpty())
        return;
    const int i = findUsageIndex(0, ip);
    if (i < 0 || !m_usage.at(i).geo)
        return;
    position->position.latitude = m_usage.at(i).geo->latitude;
    position->position.longitude = m_usage.at(i).geo->longitude;
    position->sourceCode = MountPtPosition::IpLocation;
}

QString IPlist::getIPLocationText(const QString &ip) const
{
    const int i = findUsageIndex(0, ip);
    if (i < 0 || !m_usage.at(i).geo || !m_usage.at(i).geo->message.isEmpty())
        return QStringLiteral("none");
    const IpGeoRecord &g = *m_usage.at(i).geo;
    return QStringLiteral("%1, %2, %3").arg(g.city, g.countryCode3, g.countryName);
}

QString IPlist::getIPCityCountry(const QString &ip) const
{
    const int i = findUsageIndex(0, ip);
    if (i < 0 || !m_usage.at(i).geo || !m_usage.at(i).geo->message.isEmpty())
        return QStringLiteral("none");
    return QStringLiteral("%1, %2").arg(m_usage.at(i).geo->city, m_usage.at(i).geo->countryCode3);
}
