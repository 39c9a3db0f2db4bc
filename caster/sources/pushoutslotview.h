// A PUSH-Out slot as the fan-out sees it: the stream it is fed by, the
// record of the remote target and its connection state.
#pragma once

#include <QByteArray>
#include <QString>

class MountPt;

class PushOutSlotView
{
public:
    // Connection states that take data.
    enum State { Idle = 0, Connecting = 2, Connected = 3, Reconnecting = 4, Disabled = 5 };

    virtual ~PushOutSlotView() = default;
    // Display name of the stream that feeds the slot.
    virtual QString sourceMountPtName() const = 0;
    virtual const MountPt *targetMountPt() const = 0;
    virtual int connectionState() const = 0;
    virtual void consumeData(const QByteArray &chunk) = 0;
};
