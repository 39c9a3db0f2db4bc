// What the IP lists ask of the caster they protect: whether it is closing,
// its clients per address, its console switch for address traces, its NEAR
// mount point names and whether a connection's credentials passed. The
// server side implements it; without one the lists answer for themselves.
#pragma once

#include <QString>

class MountPt;

class IpListHost
{
public:
    virtual ~IpListHost() = default;
    virtual bool isQuitting() const = 0;
    // Clients connected from the address key.
    virtual int countClientsWithIp(const QString &key) const = 0;
    // Disconnects every client of the address key; the number removed.
    virtual int removeClientsWithIp(const QString &key, const QString &reason) = 0;
    virtual bool isShowIpUses() const = 0;
    virtual bool isNearMountPtName(const QString &name) const = 0;
    // The connection's user and password (or, for a push-in, its mount
    // point password) are accepted by the caster.
    virtual bool credentialsPass(const MountPt &peer, bool pushIn) const = 0;
    // The ban windows' help pages, opened by the caster (nothing without one).
    virtual void openHelpPage(const QString &path) { Q_UNUSED(path) }
};
