// PUSH-Out slots made in bulk: one slot to the same remote caster for each
// local stream the server offers, built and started like a slot the
// operator adds one at a time.
#pragma once

#include <QString>
#include <QtGlobal>

class TheServer;

struct BulkPushOutTarget
{
    QString host;
    quint16 port = 0;
    // Empty: an NTRIP 1 connection with the remote caster's shared password.
    QString user;
    QString password;
    bool rev2 = false;
    bool secure = false;
    bool skipOk = false;
};

// Makes the slots (at most `limit`; INT_MAX for no limit), saves the
// PUSH-Out settings when any was made and, with `autoStart`, starts each.
// False when the target is incomplete, or when a stream got no slot (with
// no limit) or fewer than `limit` were made. `made` receives the count.
bool addBulkPushOuts(TheServer *server, int limit, const BulkPushOutTarget &target, bool autoStart,
                     int *made = nullptr);
