// What an inbound connection asks of the IP lists: bans, sandboxes and
// exemptions of peer addresses, the per-minute connection rate, blocked
// agents, e-mail names and mount point names, and the record of each
// connection. The IP lists implement it; without one nothing is banned.
#pragma once

#include <QString>
#include <QtGlobal>

class MountPt;

class IpGuard
{
public:
    virtual ~IpGuard() = default;

    // Addresses are in the zero-padded form "127.000.000.001".
    virtual bool isBanned(const QString &ip) const = 0;
    virtual bool isSandboxed(const QString &ip) const = 0;
    virtual bool isExemptIP(const QString &ip) const = 0;
    // One more connection refused for a banned address.
    virtual void countBannedAttempt() = 0;
    // Entries for the address in the recent-disconnect list; 0 while the
    // quick-sandbox logic is off.
    virtual int countRecentDisconnects(const QString &ip) const = 0;
    // Counts a connection in the per-minute rate; true when it exceeds it.
    virtual bool countConnect(quint32 ip) = 0;
    // Bans (or, with sandbox, sandboxes) an address; an exempt one is not.
    virtual void banIP(const QString &ip, const QString &reason, const QString &name, const QString &user,
                       bool pushIn, bool sandbox) = 0;
    // The ban logic and the quick-sandbox logic are both on.
    virtual bool isQuickBanOn() const = 0;
    virtual void quickBan(const QString &ip, const QString &name, const QString &user, const QString &reason,
                          bool pushIn) = 0;
    virtual bool isBanLogicEnabled() const = 0;
    virtual bool isBanByUserAgentOn() const = 0;
    virtual bool isSandboxOn() const = 0;
    virtual bool isBlockedAgent(const QString &agent) const = 0;
    virtual bool isBlockedEmail(const QString &email) const = 0;
    virtual bool isBlockedMountPt(const QString &name) const = 0;
    // Requests are logged (connection events of banned or marked peers).
    virtual bool showCasterRequests() const = 0;
    // The count shown on the banned-address page.
    virtual int getFirstTripCount(const QString &ip) const = 0;
    virtual void noteBannedAttempt(const QString &ip, const QString &name, const QString &user, qint64 epochSecs) = 0;
    // Records a request of a connection.
    virtual void addConnect(const MountPt *peer, const QString &agent, bool pushInAttempt, bool bad) = 0;
};
