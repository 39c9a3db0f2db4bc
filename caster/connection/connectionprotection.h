// What the server reports to the IP lists: its own listening addresses,
// connections that ended badly, and the regular dropping of expired bans;
// and what it reads of them: the base station rate limit and its bans.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class MountPt;

class ConnectionProtection
{
public:
    virtual ~ConnectionProtection() = default;
    // Records an address as one of the caster's own, with a note.
    virtual void addConnect(const MountPt *peer, const QString &note) = 0;
    virtual void addBadDisconnect(const MountPt *peer, const QString &reason, qint64 ageMs) = 0;
    virtual void removeOldBanned() = 0;
    // Approximate bytes the IP record tables hold.
    virtual qint64 memoryUsed() const = 0;
    // Empties the IP record tables, or drops the records older than the age.
    virtual void clearAll() = 0;
    virtual void purgeOlderThan(qint64 ageSeconds) = 0;
    // The minute upkeep of the IP records; no-ops where nothing is kept.
    virtual void removeDanglingSockets(int ageSeconds) { Q_UNUSED(ageSeconds); }
    virtual void trimRecentDisconnections(int ageSeconds) { Q_UNUSED(ageSeconds); }
    virtual void expireQuickEntries() {}
    // Bans that carry an end time (temporary ones); 0 where nothing is banned.
    virtual int getTempBanCount() const { return 0; }
    // Attempts refused for a ban since start, and the distinct addresses seen.
    virtual qint64 bannedAttemptCount() const { return 0; }
    virtual int uniqueIpCount() const { return 0; }
    // The input rate limit of base stations (bytes per second, one-minute
    // average) and whether it is on.
    virtual bool isBaseBandwidthLimitOn() const { return false; }
    virtual quint64 baseBandwidthLimitBps() const { return 0; }
    // Bans the address for the seconds given; true when it was banned before.
    virtual bool banIp(const QString &ip, const QString &name, const QString &kind, const QString &reason,
                       int seconds)
    {
        Q_UNUSED(ip) Q_UNUSED(name) Q_UNUSED(kind) Q_UNUSED(reason) Q_UNUSED(seconds)
        return false;
    }
    // The distinct addresses of the IP usage records, zero-padded and sorted,
    // each with a text naming the user accounts seen from it ("No User
    // Accounts" when none) at the same position in details.
    virtual void knownIpsWithUsers(QStringList *ips, QStringList *details) const
    {
        Q_UNUSED(ips) Q_UNUSED(details)
    }
};
