// What the server's sweep reports to the IP lists: connections that ended
// badly, and the regular dropping of expired bans.
#pragma once

#include <QString>
#include <QtGlobal>

class MountPt;

class ConnectionProtection
{
public:
    virtual ~ConnectionProtection() = default;
    virtual void addBadDisconnect(const MountPt *peer, const QString &reason, qint64 ageMs) = 0;
    virtual void removeOldBanned() = 0;
};
