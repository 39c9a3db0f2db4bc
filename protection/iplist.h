// The connection protection lists: one usage record per address and kind of
// connection, the ban counters of each address, the bans and exemptions, the
// per-minute and recent-disconnect records behind the fast rules, the blocked
// and exempt name lists and the thresholds of the group "IPbanSettings".
//
// Every operation that takes an address turns it into its key first
// (ipKeyOf): IPv4 and IPv4-mapped peers are one address, an IPv6 peer is one
// address of its own, and a text that is no address never matches, counts,
// bans or exempts anything. Ages, gaps and the expiry gate run on the
// monotonic clock; end times are epoch seconds. GUI thread only.
#pragma once

#include "protection/iprecords.h"
#include "protection/ipguard.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <limits>

class AppSettings;
class Clock;
class Console;
class IpGeoLookup;
class IpListHost;
struct IpKey;
struct LLH;
struct MountPtPosition;

class BanAlerts;

class IPlist : public QObject, public IpGuard
{
    Q_OBJECT
public:
    // The thresholds and switches, named after their settings keys.
    struct IpBanConfig
    {
        bool enableBanLogic = true;
        int firstTripCnt = 2500;
        int secondTripCnt = 1000;
        int banPeriod = 300;
        int forgivePeriod = 3;
        int pushInMult = 4;
        bool doShortChecks = false;
        int minKBin = 5;
        int minSecCon = 30;
        bool enableRepeatChecks = false;
        int repeatCnt = 5000;
        int repeatMult = 4;
        bool enableConnectionPerMinute = true;
        int ConnectionPerMinuteRate = 70;
        bool enableConnectionPerIP = true;
        int ConnectionPerIP = 25;
        bool enableBaseBandwidthLimit = true;
        int BaseBandwidthLimitRate = 40000;
        bool countCasterRequests = false;
        bool enableQuickSandBoxLogic = true;
        int qbBanPeriod = 600;
        bool enableSandBoxLogic = true;
        bool enableBanByName = true;
        bool enableBanByEmail = false;
        bool enableBanByUserAgent = false;
        bool showBANevents = true;
        bool showUNBANevents = true;
        bool showCasterRequests = true;
    };

    // `clock` and `settings` default to the process-wide ones.
    explicit IPlist(Clock *clock = nullptr, AppSettings *settings = nullptr, QObject *parent = nullptr);
    ~IPlist() override;

    // Loads the settings and lists; the host may be null.
    void init(bool verbose, Console *console, IpListHost *host);
    void setVerbose(bool on) { m_verbose = on; }
    bool isVerbose() const { return m_verbose; }
    IpListHost *host() const { return m_host; }
    Console *console() const { return m_console; }
    Clock *clock() const { return m_clock; }
    // Who mails the people concerned of a new ban (borrowed; may be null).
    void setBanAlerts(BanAlerts *alerts) { m_banAlerts = alerts; }
    BanAlerts *banAlerts() const { return m_banAlerts; }

    // Settings and stored lists ----------------------------------------------------
    bool loadBannedIPdetails(bool bansOnly, bool permanentOnly);
    // Writes every key and syncs; false (with a console entry) when the
    // store could not be written.
    bool saveBannedIPdetails();
    IpBanConfig &config() { return m_cfg; }
    const IpBanConfig &config() const { return m_cfg; }

    void setExemptAgents(const QStringList &agents);
    // Agents refused on an exact match.
    void setBlockedAgents(const QStringList &agents) { m_blockedAgents = agents; }
    void setExemptIPs(const QStringList &items);
    bool addExemptIP(const QString &first, const QString &last);
    void addBlockedEmails(const QStringList &items);
    void addBlockedMountNames(const QStringList &items);
    void clearBlockedMountNames();
    void mergeReservedMountNames();
    void resetBlockedEmails();
    // Fills firstIp/lastIp from ipText ("a.b.*.*", "a.b.c.*" or one address);
    // false when the text is no address.
    bool fillBanRange(BannedIpEntry *entry) const;
    void trimUsageEntries();
    int usageCap() const { return m_usageCap; }
    // The ban list holds at most four times the usage records.
    int maxBans() const { return 4 * m_usageCap; }

    // Accounting and bans ------------------------------------------------------------
    void addConnect(const MountPt *peer, const QString &agent, bool pushInAttempt, bool bad) override;
    bool addDisconnect(const MountPt *peer, const QString &agent, const QString &analysis, bool pushInAttempt,
                       bool bad, int nmeaCount, qint64 elapsedMs, int *entryIndex) override;
    bool decideBan(const QString &ip, const QString &mount, const QString &user, const QString &agent,
                   const QString &reason, bool isPush);
    // True only when the address was already banned (a second ban can only
    // make it a sandbox); a text that is no address is refused.
    bool banIP(const QString &ip, const QString &lastIp, const QString &mount, const QString &user,
               const QString &note, bool isPush, bool sandbox, bool permanent, bool longBan, bool silent,
               qint64 periodSec);
    void quickBanIP(const QString &ip, const QString &mount, const QString &user, const QString &note, bool isPush);
    bool noteRecentConnect(const QString &ip);
    void addRecentDisconnect(const QString &ip, const QString &mount, const QString &user, qint64 utcSecs);
    // A sandbox restored from the settings file stays a sandbox (sandboxed).
    void addTempBan(const QString &ip, const QString &lastIp, qint64 untilUtc, const QString &note,
                    const QString &mount, bool sandboxed = false);

    // Tests ----------------------------------------------------------------------------
    bool isBanned(const QString &ip, int *index) const;
    bool isExemptAgent(const QString &agent, const QString &ip) const;
    static bool isGoodIPstr(const QString &text);
    static bool isLocalIP(const QString &text);
    static bool isBrowserAgent(const QString &agent);
    // The note each listener's own machine address is recorded with in place
    // of an agent; no agent count or report counts it.
    static QString machineIpNote(const QString &listenerName);
    static bool isMachineIpNote(const QString &agent);
    // The notes the caster's own outgoing connections (a relay to its
    // remote caster, a push-out to its target) are recorded with: no agent
    // of any kind either.
    static QString relayConnectionNote(const QString &displayName);
    static QString pushOutConnectionNote(const QString &targetName);
    static bool isOwnConnectionNote(const QString &agent);
    bool isNearingBan(const QString &ip, const QString &name, int *worst, int *first, int *second) const override;

    // Upkeep ---------------------------------------------------------------------------
    // Ends the bans whose time has passed: the un-ban line, the address
    // started afresh (forgetRecentDisconnects), an ended quick ban
    // remembered. It scans only once the first end has passed (force: at
    // once); every question about a ban runs it first, so a ban's end takes
    // effect at the first question or one-second tick after it.
    int removeOldBanned(bool force);
    bool unbanIP(const QString &text);
    bool resetBanList();
    void clearLists();
    void clearOldEntries(qint64 ageSeconds);
    void removeDanglingEntries(int ageSeconds);
    void pruneRecentDisconnects(int ageSeconds);
    // A ban, quick ban or sandbox of the entry ended: the address starts
    // afresh. The quick ends that earned it and those of the connections it
    // refused are paid for, and so is its count in the current minute and
    // of bad connections in a row, so the clients that redialled through
    // it are served, not sandboxed or banned again at once.
    void forgetRecentDisconnects(const BannedIpEntry &ban);
    int checkRecentConnects();
    qint64 memoryUseReport(QString *out, bool log) const;

    // Look-ups and accessors ---------------------------------------------------------
    // A ban holds while its time has not passed: a permanent one always, a
    // temporary one up to and including its end second. Every question
    // about a ban (banned, sandboxed, a sandbox holding, until when) asks
    // it, and the bans it no longer holds for are the ones that end.
    static bool banHolds(const BannedIpEntry &ban, qint64 nowUtc) { return ban.permanent || endHolds(ban.untilUtc, nowUtc); }
    // The entry of a ban that holds for the address; -1 when none does.
    int findBanIndex(const QString &ip) const;
    int findPriorQuickBan(const QString &ip) const;
    int findUsageEntry(const MountPt &peer, const QString &agent, bool isPush, bool relaxedMount, bool checkPort,
                       bool activeOnly) const;
    int findUsageIndex(int start, const QString &ip) const;
    const QVector<IpUsageEntry> &usageEntries() const { return m_usage; }
    const QVector<BannedIpEntry> &banList() const { return m_bans; }
    const QVector<BannedIpEntry> &exemptList() const { return m_exempt; }
    const QVector<PriorQuickBan> &priorQuickBans() const { return m_priorQuickBans; }
    const QVector<RecentIpRecord> &recentIPlist() const { return m_recent; }
    // The recent ends held, of all addresses together.
    int recentDisconnectCount() const;
    const QStringList &banEventLines() const { return m_banEventLines; }
    // The ban counters of an address; null when it has none.
    const IpBanCounters *countersOf(const QString &ip) const;
    int countersSize() const { return m_counters.size(); }
    int getUsageEntryCount() const { return m_usage.size(); }
    int getBannedListSize() const { return m_bans.size(); }
    int getTempBanCount() const;
    int getPermBanCount() const;
    int getQuickBanCount() const;
    int getSandboxCount() const;
    qint64 getBanCount() const { return m_bansIssued; }
    qint64 getBannedAttemptCount() const { return m_bannedAttempts; }
    qint64 getSandboxedCount() const { return m_sandboxedCount; }
    qint64 getQuickBansIssued() const { return m_quickBansIssued; }
    // Purges of old usage records and the records they removed.
    qint64 purgeRuns() const { return m_purgeRuns; }
    qint64 purgedRecords() const { return m_purgedRecords; }
    QString getBanNote(int i) const;
    QString getBanMountPoint(int i) const;
    bool isPermanentBanAt(int i) const;
    int getUniqueIPCount() const;
    QStringList getKnownIPs() const;
    QStringList getBlockedMountNames() const { return m_blockedNames; }
    QStringList getBlockedMountPatterns() const { return m_blockedPatterns; }
    QStringList getBlockedEmails() const { return m_blockedEmails; }
    QStringList getBlockedEmailPatterns() const { return m_blockedEmailPatterns; }
    QStringList getBlockedAgents() const { return m_blockedAgents; }
    QStringList getExemptAgents() const { return m_exemptAgents; }
    QStringList monitorAgents() const { return m_monitorAgents; }
    // Statistics and list texts for the reports and dialogs.
    // Highest three connection counts, mean, deviation and variance of all.
    void getConnectionStats(int *h1, int *h2, int *h3, double *mean, double *stdDev, double *variance) const;
    int countDistinctAgents() const;
    void getAgentCounts(int *entries, int *agents, int *ntrip, int *own, int *browsers) const;
    int countAgentUses(const QString &agent) const;
    QStringList ipsUsingAgent(const QString &text) const;
    QString nextHigherIP(const QString &ip) const;
    QString nextLowerIP(const QString &ip) const;
    // "0123" or "[0123~4567]"; "IndexTooGreat" out of range.
    QString portRangeText(int i) const;
    QStringList temporaryBanIPs() const { return banTexts(0); }
    QStringList permanentBanIPs() const { return banTexts(1); }
    QStringList quickBanIPs() const { return banTexts(2); }
    QStringList sandboxIPs() const { return banTexts(3); }
    int getRecentIPCount() const { return m_recent.size(); }
    QStringList recentIPs() const;
    QStringList pushInBanLines() const;
    QStringList userBanLines() const;
    QStringList exemptIPTexts() const;
    bool getIPPosition(const QString &ip, LLH *position) const;
    void setPositionFromIP(const QString &ip, MountPtPosition *position) const;
    QString getIPLocationText(const QString &ip) const;
    QString getIPCityCountry(const QString &ip) const;
    static QStringList reservedMountNames();
    static QStringList defaultBlockedEmails();
    static QStringList defaultMonitorAgents();

    // Geolocation ------------------------------------------------------------------------
    // The service URL ("https://...%1..."); empty: no look-ups.
    QString geoLookupUrl() const { return m_geoLookupUrl; }
    IpGeoLookup *geoLookup() const { return m_geoLookup; }
    // An operator's look-up: may create one zero-count record for a valid
    // address not yet known.
    void lookUpIPForOperator(const QString &ip) override;
    bool getIPLocation(const QString &ip, QString *city, QString *state, QString *country) const;
    bool hasIPLocation(const QString &ip) const;
    QString getIPCountryCode(const QString &ip) const;

    // IpGuard ----------------------------------------------------------------------------
    bool isBanned(const QString &ip) const override { return isBanned(ip, nullptr); }
    bool isSandboxed(const QString &ip) const override;
    bool holdsSandbox(const QString &ip) const override;
    bool isExemptIP(const QString &ip) const override;
    void countBannedAttempt() override { ++m_bannedAttempts; }
    int countRecentDisconnects(const QString &ip) const override;
    bool countConnect(const QString &ip) override { return noteRecentConnect(ip); }
    void forgiveConnect(const QString &ip) override;
    void noteSessionPage(const QString &ip) override;
    bool hadSessionPage(const QString &ip) const override;
    void banIP(const QString &ip, const QString &reason, const QString &name, const QString &user, bool pushIn,
               bool sandbox) override;
    bool exemptNoteDue(const QString &ip, SparedRule rule, qint64 periodSec) override;
    qint64 sandboxPeriodSec() const override { return m_cfg.banPeriod; }
    bool isQuickBanOn() const override { return m_cfg.enableBanLogic && m_cfg.enableQuickSandBoxLogic; }
    void quickBan(const QString &ip, const QString &name, const QString &user, const QString &reason,
                  bool pushIn) override
    {
        quickBanIP(ip, name, user, reason, pushIn);
    }
    bool isBanLogicEnabled() const override { return m_cfg.enableBanLogic; }
    bool isBanByUserAgentOn() const override { return m_cfg.enableBanByUserAgent; }
    bool isSandboxOn() const override { return m_cfg.enableBanLogic && m_cfg.enableSandBoxLogic; }
    bool isBlockedAgent(const QString &agent) const override { return m_blockedAgents.contains(agent); }
    bool isBlockedEmail(const QString &email) const override;
    bool isBlockedMountPt(const QString &name) const override;
    bool showCasterRequests() const override { return m_cfg.showCasterRequests; }
    int getFirstTripCount(const QString &) const override { return m_cfg.firstTripCnt; }
    bool banDetails(const QString &ip, QString *rule, QDateTime *endsUtc) const override;
    void noteBannedAttempt(const QString &ip, const QString &name, const QString &user, qint64 epochSecs) override
    {
        addRecentDisconnect(ip, name, user, epochSecs);
    }
    int badInARowAt(int entryIndex) const override;
    QString entryReport(int entryIndex) const override;
    // The usage entries of one address, one line each (verbose ban tests).
    QString ipEntriesText(const QString &ip) const;
    // Entry i as one report line: kind, status, counts, times and state.
    QString ipEntryReportLine(int i) const;
    int indexOfIp(const QString &ip) const override { return findUsageIndex(0, ip); }
    void lookUpIP(const QString &ip) override;
    void usageTotals(const QString &name, const QString &ip, const QString &agent, const QString &user, int *count,
                     qint64 *seconds) const override;
    bool doShortChecks() const override { return m_cfg.doShortChecks; }
    int minKBin() const override { return m_cfg.minKBin; }
    int minSecCon() const override { return m_cfg.minSecCon; }
    bool countCasterRequests() const override { return m_cfg.countCasterRequests; }

private:
    void log(const QString &text, int level) const;
    // A ban with this end second still holds at nowUtc: the one rule of
    // banHolds, and of whether the first end among the bans has passed.
    static bool endHolds(qint64 endUtc, qint64 nowUtc) { return endUtc >= nowUtc; }
    // removeOldBanned once a ban's time has passed; for the questions.
    void endPassedBans() const;
    // A temporary ban was added: the expiry scan is due at its end.
    void noteBanEnd(const BannedIpEntry &ban);
    qint64 nowMs() const;
    qint64 nowUtcSecs() const;
    bool isMonitorAgent(const QString &agent) const;
    IpBanCounters &countersFor(const QString &key);
    void trimCounters();
    // Makes room for the recent ends of one more address.
    void trimRecentDisconnects();
    // Drops an address's ends older than limitSec and all but its newest
    // kRecentEndsPerAddress.
    static void ageOut(QVector<RecentDisconnect> *ends, qint64 nowUtc, qint64 limitSec);
    // The ban entry covers the address key.
    static bool banCovers(const BannedIpEntry &ban, const IpKey &key);
    void forgetIdleCounters();
    void noteBanEvent(const QString &line, int cap);
    // False when the list is full of bans that outlast the new one.
    bool makeRoomForBan(const BannedIpEntry &entry);
    // Hands a new ban to the ban mails when they are on for its kind.
    void alertBan(const BannedIpEntry &ban, const QString &reason);
    void attachGeo(const QString &key, const IpGeoRecord &geo, bool operatorLookUp);
    void startLookUp(const IpKey &key, bool operatorLookUp);
    // 0 temporary, 1 permanent, 2 temporary quick bans, 3 sandboxes.
    QStringList banTexts(int kind) const;
    // An address's link to its record, for console and ban lines.
    static QString ipLink(const QString &key);
    // Loop-back, private, link-local and multicast addresses of either family.
    static bool isLocalKey(const IpKey &key);

    // The agent text of a permanent ban's usage record.
    static const QString kPermAgent;
    // How long after a session page the address's page assets (scripts, styles,
    // icons, map files) count as that page's: a map page fetches them at once.
    static constexpr qint64 kSessionAssetMs = 60000;
    // The quick-reconnect rule looks back this far over an address's own
    // ends, and keeps at most so many of them for each address.
    static constexpr qint64 kRecentEndSec = 300;
    static constexpr int kRecentEndsPerAddress = 300;

    Clock *m_clock;
    AppSettings *m_settings;
    Console *m_console = nullptr;
    IpListHost *m_host = nullptr;
    BanAlerts *m_banAlerts = nullptr;
    bool m_verbose = false;
    IpBanConfig m_cfg;
    int m_usageCap = 8000;

    QVector<IpUsageEntry> m_usage;
    QHash<QString, IpBanCounters> m_counters;
    QVector<BannedIpEntry> m_bans;
    QVector<BannedIpEntry> m_exempt;
    QVector<PriorQuickBan> m_priorQuickBans;
    QVector<RecentIpRecord> m_recent;
    // When a page last went to a valid web session of an address (monotonic
    // ms), by address key; forgotten a minute later by the minute task.
    QHash<QString, qint64> m_sessionPages;
    // Each address's own recent ends, oldest first: what other addresses
    // do never pushes them out, and an exempt address's are not kept.
    QHash<QString, QVector<RecentDisconnect>> m_recentDisconnects;
    QStringList m_banEventLines;
    QStringList m_blockedNames;
    QStringList m_blockedPatterns;
    QStringList m_blockedEmails;
    QStringList m_blockedEmailPatterns;
    QStringList m_blockedAgents;
    QStringList m_exemptAgents;
    QStringList m_monitorAgents;

    // Per address and kind of spared ban: until when an exempt address's
    // note is not repeated (monotonic ms).
    QHash<QString, qint64> m_exemptNotedUntilMs;
    // No temporary ban ends before this UTC second (exact after each
    // expiry scan, earlier only after a ban went otherwise).
    qint64 m_firstBanEndUtc = std::numeric_limits<qint64>::max();
    qint64 m_lastPriorSweepMs = 0;
    bool m_purgeGateSet = false;
    qint64 m_lastPurgeMs = 0;
    mutable int m_uniqueCount = 0;
    mutable qint64 m_uniqueCountMs = 0;

    qint64 m_sandboxedCount = 0;
    qint64 m_bansIssued = 0;
    qint64 m_bannedAttempts = 0;
    qint64 m_quickBansIssued = 0;
    qint64 m_purgeRuns = 0;
    qint64 m_purgedRecords = 0;

    QString m_geoLookupUrl;
    IpGeoLookup *m_geoLookup = nullptr;
};
