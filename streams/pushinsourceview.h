// What a push-in stream's processor asks of its source and the connection
// that carries it. The push-in source implements it and holds its connection
// by a guarded pointer: every call is safe once the connection is gone.
#pragma once

#include <QString>

class PushInSourceView
{
public:
    virtual ~PushInSourceView() = default;
    virtual bool hasConnection() const = 0;
    virtual bool isReserved() const = 0;              // the connection matched a reservation
    virtual bool hasReservation() const = 0;          // the mount point has a reservation
    virtual bool isMarkedForDisconnect() const = 0;
    virtual QString agent() const = 0;                // the pushing server's agent text
    // The raw value of the pushing server's VESK-Agent header; empty when none.
    virtual QString veskAgentHeader() const { return QString(); }
    virtual QString peerAddress() const = 0;
    virtual int listenerIndex() const = 0;
    virtual void setDisconnect(const QString &reason) = 0;
    virtual void setBadConnection(bool on) = 0;
    virtual void setSourceRefused(bool on) = 0;
    // In-band notes to a pushing caster.
    virtual void sendPeerError(const QString &text) = 0;
    virtual void sendNote(const QString &html) = 0;
};
