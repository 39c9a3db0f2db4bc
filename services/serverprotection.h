// Joins the IP lists to the caster server: what the server reports to the
// lists (its own addresses, connections that ended badly, the regular
// upkeep) and reads of them (bandwidth limit, bans, IP locations), and what
// the lists ask of the server (clients per address, its switches, NEAR
// names, credential checks), and the run figures and web address the IP
// reports show.
#pragma once

#include "caster/connection/connectionprotection.h"
#include "caster/server/iplocations.h"
#include "protection/iplisthost.h"
#include "protection/ipreporthost.h"

class IPlist;
class TheServer;

class CasterConnection;

class ServerProtection : public ConnectionProtection, public IpLocations, public IpListHost, public IpReportHost
{
public:
    ServerProtection(TheServer *server, IPlist *list);

    IPlist *list() const { return m_list; }

    // ConnectionProtection
    void addConnect(const MountPt *peer, const QString &note) override;
    void addBadDisconnect(const MountPt *peer, const QString &reason, qint64 ageMs) override;
    void removeOldBanned() override;
    qint64 memoryUsed() const override;
    void clearAll() override;
    void purgeOlderThan(qint64 ageSeconds) override;
    void removeDanglingSockets(int ageSeconds) override;
    void trimRecentDisconnections(int ageSeconds) override;
    void expireQuickEntries() override;
    int getTempBanCount() const override;
    qint64 bannedAttemptCount() const override;
    int uniqueIpCount() const override;
    void knownIpsWithUsers(QStringList *ips, QStringList *details) const override;
    bool isBaseBandwidthLimitOn() const override;
    quint64 baseBandwidthLimitBps() const override;
    bool banIp(const QString &ip, const QString &name, const QString &kind, const QString &reason,
               int seconds) override;

    // IpLocations
    bool getIPLocation(const QString &ip, QString *city, QString *state, QString *country) override;
    bool hasIPLocation(const QString &ip) const override;
    QString getIPCountryCode(const QString &ip) const override;

    // IpListHost
    bool isQuitting() const override;
    int countClientsWithIp(const QString &key) const override;
    int removeClientsWithIp(const QString &key, const QString &reason) override;
    bool isShowIpUses() const override;
    bool isNearMountPtName(const QString &name) const override;
    void openHelpPage(const QString &path) override;
    bool credentialsPass(const MountPt &peer, bool pushIn) const override;

    // IpReportHost
    qint64 connectionCount() const override;
    qint64 relayCount() const override;
    qint64 pushInCount() const override;
    int relaySlotCount() const override;
    int pushInSlotCount() const override;
    qint64 serverUpTimeMs() const override;
    qint64 casterUpTimeMs() const override;
    bool useHtmlTableReports() const override;
    QString casterBaseUrl(bool secure) const override;
    qint64 liveNmeaCount(const QString &ipKey, int port, const QString &mountName) const override;
    bool liveClientPosition(const QString &ipKey, int port, const QString &mountName, double *lat,
                            double *lon) const override;
    bool streamOfMount(const QString &mountName, QString *displayName, bool *hasPosition, double *lat,
                       double *lon) const override;
    QString clientListHtml() const override;

private:
    // The live client of that address, port and mount point; null when none.
    CasterConnection *liveClient(const QString &ipKey, int port, const QString &mountName) const;

    TheServer *m_server;
    IPlist *m_list;
};
