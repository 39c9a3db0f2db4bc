// One repeated connection failure: the same IP address, mount point and
// user name failing again and again, with its mail history.
#pragma once

#include "model/mountpt.h"

#include <QDateTime>
#include <QString>

#include <memory>

struct AlertEvent
{
    int count = 0;
    // count when the last mail was made due; 0 = never.
    int countAtLastMail = 0;
    QDateTime firstTime;
    QDateTime lastTime;
    QDateTime lastMailTime;
    // The engine's own copy of the connection's record.
    std::unique_ptr<MountPt> mountPt;
    QString transcript;
    // Resolved when the event was first made; empty when none.
    QString recipientAddress;
};
