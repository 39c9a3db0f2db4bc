// Where an inbound connection reports a bad end so that the connection-issue
// e-mail alerts can be sent (to the account's addresses and the operator, as
// configured there). The alert service implements it.
#pragma once

#include <QString>

class MountPt;

class ConnectionIssueAlerts
{
public:
    virtual ~ConnectionIssueAlerts() = default;
    // One bad connection: its record, the failure analysis (HTML, secrets
    // already masked), a count (-1: not counted) and whether the stream
    // needed $GGA sentences.
    virtual void onClientDisconnected(const MountPt *client, const QString &analysis, int count, bool needsGga) = 0;
};
