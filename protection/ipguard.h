// What an inbound connection asks of the IP lists: bans, sandboxes and
// exemptions of peer addresses, the per-minute connection rate, blocked
// agents, e-mail names and mount point names, and the record of each
// connection. The IP lists implement it; without one nothing is banned.
#pragma once

#include <QDateTime>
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
    // A sandbox of the address is in force, whatever the switches say now:
    // its sandboxed connections are let go once it is not.
    virtual bool holdsSandbox(const QString &ip) const { return isSandboxed(ip); }
    virtual bool isExemptIP(const QString &ip) const = 0;
    // One more connection refused for a banned address.
    virtual void countBannedAttempt() = 0;
    // Entries for the address in the recent-disconnect list; 0 while the
    // quick-sandbox logic is off.
    virtual int countRecentDisconnects(const QString &ip) const = 0;
    // Counts a connection of the address (any form, IPv4 or IPv6) in the
    // per-minute rate; true when it exceeds it.
    virtual bool countConnect(const QString &ip) = 0;
    // Takes one counted connection of the address back out of the per-minute
    // count: it proved to be a web session's page or one of its assets.
    virtual void forgiveConnect(const QString &ip) { Q_UNUSED(ip) }
    // A page went to a valid web session of the address: the scripts,
    // styles, icons and map files its browser fetches next are the
    // session's too (they carry no token).
    virtual void noteSessionPage(const QString &ip) { Q_UNUSED(ip) }
    // A session page went to the address within the last minute.
    virtual bool hadSessionPage(const QString &ip) const
    {
        Q_UNUSED(ip)
        return false;
    }
    // The rule an exempt address was spared; each has its own console note.
    enum class SparedRule { Ban, Sandbox, QuickBan };
    // Whether to say (again) that the exempt address was spared a ban, a
    // sandbox or a quick ban of `periodSec` seconds: once per address, rule
    // and such a period, so an exempt site with many rovers does not fill
    // the console.
    virtual bool exemptNoteDue(const QString &ip, SparedRule rule, qint64 periodSec)
    {
        Q_UNUSED(ip) Q_UNUSED(rule) Q_UNUSED(periodSec)
        return true;
    }
    // The length of the sandbox a set-up gives an address with too many
    // quick reconnects.
    virtual qint64 sandboxPeriodSec() const { return 300; }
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
    // The rule that banned the address, as the banned-address page names it,
    // and when the ban ends (an invalid time: it has no end); false when no
    // ban covers the address.
    virtual bool banDetails(const QString &ip, QString *rule, QDateTime *endsUtc) const
    {
        Q_UNUSED(ip) Q_UNUSED(rule) Q_UNUSED(endsUtc)
        return false;
    }
    virtual void noteBannedAttempt(const QString &ip, const QString &name, const QString &user, qint64 epochSecs) = 0;
    // Records a request of a connection.
    virtual void addConnect(const MountPt *peer, const QString &agent, bool pushInAttempt, bool bad) = 0;

    // The end of a connection ---------------------------------------------------
    // Records an ended connection with its verdict; true when the address is
    // banned afterwards. *entryIndex gets the address's usage entry (-1: none).
    virtual bool addDisconnect(const MountPt *peer, const QString &agent, const QString &analysis, bool pushInAttempt,
                               bool bad, int nmeaCount, qint64 elapsedMs, int *entryIndex)
    {
        Q_UNUSED(peer) Q_UNUSED(agent) Q_UNUSED(analysis) Q_UNUSED(pushInAttempt) Q_UNUSED(bad)
        Q_UNUSED(nmeaCount) Q_UNUSED(elapsedMs)
        if (entryIndex)
            *entryIndex = -1;
        return false;
    }
    // Bad connections in a row of a usage entry.
    virtual int badInARowAt(int entryIndex) const { Q_UNUSED(entryIndex) return 0; }
    // A short HTML report of a usage entry.
    virtual QString entryReport(int entryIndex) const { Q_UNUSED(entryIndex) return QString(); }
    // True when the address's bad connections in a row come close to a ban.
    virtual bool isNearingBan(const QString &ip, const QString &name, int *inARow, int *firstTrip, int *secondTrip) const
    {
        Q_UNUSED(ip) Q_UNUSED(name) Q_UNUSED(inARow) Q_UNUSED(firstTrip) Q_UNUSED(secondTrip)
        return false;
    }
    // The address's usage entry; -1 when none.
    virtual int indexOfIp(const QString &ip) const { Q_UNUSED(ip) return -1; }
    // Starts a geolocation look-up of the address.
    virtual void lookUpIP(const QString &ip) { Q_UNUSED(ip) }
    // The same asked by the operator: the answer is kept even for an
    // address that never connected (no connection is counted).
    virtual void lookUpIPForOperator(const QString &ip) { lookUpIP(ip); }
    // Connections and their total seconds of one usage entry (display name,
    // address, agent, user); both left alone when the name, address or agent
    // is empty, both -1 when no entry matches.
    virtual void usageTotals(const QString &name, const QString &ip, const QString &agent, const QString &user,
                             int *count, qint64 *seconds) const
    {
        Q_UNUSED(user)
        if (name.isEmpty() || ip.isEmpty() || agent.isEmpty())
            return;
        *count = -1;
        *seconds = -1;
    }
    // Settings of the end-of-connection checks.
    virtual bool doShortChecks() const { return false; }
    virtual int minKBin() const { return 5; }
    virtual int minSecCon() const { return 30; }
    virtual bool countCasterRequests() const { return false; }
};
