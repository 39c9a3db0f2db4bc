// What a relay stream's processor asks of its relay connection.
#pragma once

class RelaySourceView
{
public:
    virtual ~RelaySourceView() = default;
    // The slot's extra outage allowance, ms.
    virtual int getExtraTime() const = 0;
    // 0 Idle, 2 Connecting, 3 Connected w/Data, 4 ReConnecting, 5 Disabled.
    virtual int connectionState() const = 0;
};
